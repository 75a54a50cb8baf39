/*
 * Answers lookups on a list of placed points, with CentreIndex picking the reference point.
 * GetMinMax builds on GetCentre, so without a usable centre it returns false even when there are
 * points.
 */
#include "models/dredging/model_calc_result.h"

namespace Vexlo::Dredging {

void CModelCalcResult::RemoveAll()
{
    Points.RemoveAll();
    Valid = 0;
    CentreIndex = -1;
}

void CModelCalcResult::GetPoint(int32_t index, double& x, double& y, double& z) const
{
    if (index < 0 || index >= Points.GetSize()) {
        x = y = z = 0.0;
        return;
    }
    const sFootPrint& p = Points[index];
    x = p.X;
    y = p.Y;
    z = p.Z;
}

bool CModelCalcResult::GetCentre(sFootPrint& point) const
{
    point = {0.0, 0.0, 0.0};
    if (Points.GetSize() == 0 || CentreIndex == -1 || CentreIndex >= Points.GetSize()) {
        return false;
    }
    point = Points.GetAt(CentreIndex); // an index below -1 raises the invalid-argument exception
    return true;
}

bool CModelCalcResult::GetCentre(double& x, double& y, double& z) const
{
    sFootPrint p;
    const bool found = GetCentre(p);
    x = p.X;
    y = p.Y;
    z = p.Z;
    return found;
}

bool CModelCalcResult::GetMinMax(sFootPrint& lowest, sFootPrint& highest) const
{
    lowest = {0.0, 0.0, 0.0};
    highest = {0.0, 0.0, 0.0};
    sFootPrint centre;
    if (!GetCentre(centre)) {
        return false;
    }
    lowest = centre;
    highest = centre;
    // With Z values 2, 5, 5 and the centre at index 0, highest becomes index 1 and lowest stays
    // the centre. A centre Z of NaN fails each comparison, so both results then stay the centre.
    for (const sFootPrint& p : Points) {
        if (p.Z > highest.Z) {
            highest = p;
        }
        if (p.Z < lowest.Z) {
            lowest = p;
        }
    }
    return true;
}

} // namespace Vexlo::Dredging
