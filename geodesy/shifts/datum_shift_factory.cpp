// The factory of the datum shifts: it knows every kind, the polynomial shifts built on the
// datum shift among them, so it sits above both.
#include "geodesy/shifts/datum_shift.h"
#include "geodesy/shifts/polynomial_shifts.h"

#include <memory>

// The result is null when the type is unknown, when a grid type comes without a class source, or
// when that source makes nothing. The return codes of Configure, LoadGrids and Initialise are not
// checked, so a non-null shift may still refuse points later.
std::unique_ptr<CDatumShift> CDatumShift::Create(int32_t shift_id, int32_t shift_type, const sDatumShiftRecord& shift,
                                                 const sRotationCentreRecord* centre, const sDatumRecord* from,
                                                 const sDatumRecord* to, const sDatumEllipsoid* from_ellipsoid,
                                                 const sDatumEllipsoid* to_ellipsoid, const double parameters[7],
                                                 const CShiftClassSource* classes)
{
    std::unique_ptr<CDatumShift> made;
    switch (shift_type) {
    case 0:
    case 20:
    case 10:
    case 30:
    case 4:
    case 5:
    case 8:
    case 8900:
        made = std::make_unique<CDatumShift>();
        break;
    case 11:
        made = std::make_unique<CMolodensky>();
        break;
    case 19:
        made = std::make_unique<CFixedHeightShift>();
        break;
    case 1:
        made = std::make_unique<CED50WGS84Sea>();
        break;
    case 7:
        made = std::make_unique<COSIOSNIShift>();
        break;
    case 2:
    case 3:
    case 6:
    case 9:
    case 12:
    case 16:
        if (classes != nullptr) {
            made = classes->MakeShift(shift_id, shift_type, from, to, from_ellipsoid, to_ellipsoid);
        }
        break;
    default:
        break;
    }
    if (!made) {
        return nullptr;
    }
    // The order matters: COSTNShift::LoadGrids, for one, builds its projections from the two
    // ellipsoids and picks its grid by the variant that Configure has set.
    made->SetEllipsoids(from_ellipsoid, to_ellipsoid);
    // One datum record of shift type 3 on either side is enough. CGridShiftClasses::MakeShift
    // tests the same condition for type 3.
    if ((from != nullptr && from->shift_type == 3) || (to != nullptr && to->shift_type == 3)) {
        made->path_ = 1;
    }
    made->Configure(shift_id);
    made->SetParameters(shift);
    if (centre != nullptr) {
        made->SetRotationCentreFromRecord(*centre);
    }
    // Initialise comes last because CNTv2Shift compares the attached grid with the ellipsoids
    // there.
    made->LoadGrids(parameters);
    made->Initialise();
    return made;
}
