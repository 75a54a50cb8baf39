// The footprint of a dredge-head model placed in the world: one point per valid cell and the
// index of the point made from the model's centre cell.
#pragma once

#include "platform/mfc/afx.h"

#include <cstddef>
#include <cstdint>

namespace Vexlo::Dredging {

class CModelCalcResult : public CObject {
public:
    struct sFootPrint {
        double X;
        double Y;
        double Z;
    };

    CModelCalcResult() = default;
    ~CModelCalcResult() override = default;
    CModelCalcResult(const CModelCalcResult&) = default;
    CModelCalcResult& operator=(const CModelCalcResult&) = default;

    // No points, Valid 0, CentreIndex -1.
    void RemoveAll();
    // The point's coordinates; zeros for an index outside the points.
    void GetPoint(int32_t index, double& x, double& y, double& z) const;
    // The centre point and true; zeros and false when there are no points or CentreIndex is
    // -1 or beyond the last point. A CentreIndex below -1 raises the invalid-argument
    // exception.
    bool GetCentre(sFootPrint& point) const;
    bool GetCentre(double& x, double& y, double& z) const;
    // The points of lowest and highest Z, both starting at the centre point (first found on
    // ties); zeros and false under the same conditions as GetCentre.
    bool GetMinMax(sFootPrint& lowest, sFootPrint& highest) const;

    CArray<sFootPrint, sFootPrint&> Points;
    int32_t Valid = 0; // 1 after a volume distribution
    int32_t CentreIndex = -1;
};

static_assert(sizeof(CModelCalcResult::sFootPrint) == 24);
static_assert(offsetof(CModelCalcResult::sFootPrint, Y) == 8 && offsetof(CModelCalcResult::sFootPrint, Z) == 16);

} // namespace Vexlo::Dredging
