// The datum transformation's parameter lists, correction texts and shift-kind predicates.
#include "foundation/base/numeric_basics.h"
#include "foundation/text/coordinate_formats.h"
#include "foundation/text/text_fields.h"
#include "geodesy/datum_trafo.h"
#include "geodesy/core/ellipsoid.h"
#include "geodesy/core/geodetic_series.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "geodesy/trafo_text.h"

#include <algorithm>
#include <cmath>

namespace {

using NumericConstants::kDegPerRad;

// Trims the value at both ends and returns its length.
int32_t Finish(CString& value)
{
    // The row methods return this length, so a known row with an empty value gives 0, just as an
    // unknown row does.
    value.Trim();
    return value.GetLength();
}

// The value with that many decimals, signed on request, then the suffix.
CString Fixed(double v, int decimals, bool sign, const char* suffix = "")
{
    CString out;
    if (sign) {
        // The plus flag also marks positive numbers and zero: 1.5 with 6 decimals becomes
        // +1.500000.
        out.Format("%+.*f%s", decimals, v, suffix);
    } else {
        out.Format("%.*f%s", decimals, v, suffix);
    }
    return out;
}

CString AngleText(double radians, bool latitude)
{
    return FormatCoordinate(0, radians * kDegPerRad, latitude, false);
}

CString NameOrNoCorrection(CShiftList* catalogue, int32_t id)
{
    CString name = CatalogueName(catalogue, id);
    // An id for which the catalogue yields no name shows the "no correction" text, so the value is
    // not left blank.
    return name.IsEmpty() ? LoadStringResource(trafo_text::kNoCorrection) : name;
}

} // namespace

int32_t CDatumTrafo::GetEllipsoidParameterCount() const
{
    return IsSetUp() ? 6 : 0;
}

// Fills label and value for one row of datum 0 to 4 and returns the length of the value. Both
// texts are reset first, so a refused call does not leave the caller with those of an earlier row.
int32_t CDatumTrafo::GetEllipsoidParameter(int32_t index, int32_t row, CString& label, CString& value) const
{
    label = LoadStringResource(trafo_text::kNoValue);
    value.Empty();
    if (!IsSetUp() || index < 0 || index > 4) {
        return 0;
    }
    const sDatumRecord& datum = working_.datums[index];
    switch (row) {
    case 0:
        label = LoadStringResource(42179);
        // Only the first two datums have a title; for 2 to 4 the label is set but the value stays
        // empty and the result is 0.
        if (index <= 1) {
            value = LoadStringResource(index == 0 ? trafo_text::kSurveyDatum : trafo_text::kSecondDatum);
        }
        break;
    case 1:
        label = LoadStringResource(42181);
        value = GetDatumEntryText(&working_, index, catalogue_);
        break;
    case 2:
        label = LoadStringResource(42185);
        value = GetEllipsoidText(&datum, 0, false, catalogue_);
        if (value.IsEmpty()) {
            value = LoadStringResource(trafo_text::kNoValue);
        }
        break;
    case 3:
        label = LoadStringResource(42183);
        value = Fixed(datum.a, 3, false);
        break;
    case 4:
        label = LoadStringResource(42184);
        // The semi-minor axis is not stored but derived from a and the inverse flattening: 6378137
        // and 298.257223563 give 6356752.314.
        value = Fixed(SemiMinorAxis(datum.a, datum.inverse_flattening), 3, false);
        break;
    case 5:
        label = LoadStringResource(42180);
        value = Fixed(datum.inverse_flattening, 7, false);
        break;
    case 6:
        label = LoadStringResource(42178);
        value = Fixed(datum.unit, 14, false);
        break;
    case 7:
        // Type 8900 changes only the label; the name is looked up by shift_id in either case.
        label = LoadStringResource(datum.shift_type == 8900 ? 42854 : 42182);
        value = NameOrNoCorrection(catalogue_, datum.shift_id);
        break;
    default:
        return 0;
    }
    return Finish(value);
}

int32_t CDatumTrafo::GetShiftParameterCount() const
{
    if (GetSideState() != 2) {
        return 0;
    }
    // The tenth row is counted only when a shift object exists and its conversion path is 1.
    return Shift() != nullptr && Shift()->ConversionPath() == 1 ? 10 : 9;
}

// Serves both GetShiftParameter and GetEpochParameter, which pass a shift or a rate record of the
// same layout. It handles rows 0 to 10 and returns -1 for others, so the caller can tell "not
// mine" from a known row with an empty value, which gives 0. The number n counts from 1, while the
// slots count from 0.
int32_t CDatumTrafo::ShiftRows(const sDatumShiftRecord& shift, int32_t n, int32_t row, CString& label,
                               CString& value) const
{
    static constexpr uint32_t kTranslationLabels[] = {42228, 42231, 42234};
    static constexpr uint32_t kRotationLabels[] = {42226, 42229, 42232};
    switch (row) {
    case 0:
        label = LoadStringResource(42218);
        value = LoadStringResource(42218);
        break;
    case 1:
        label = LoadStringResource(42216);
        value = GetShiftSlotText(&working_, n - 1, catalogue_);
        break;
    case 2:
    case 3:
    case 4:
        // Rows 2 to 4 map to components 0 to 2, so row 3 shows translation[1]; the rotations in
        // rows 5 to 7 work the same way.
        label = LoadStringResource(kTranslationLabels[row - 2]);
        value = Fixed(shift.translation[row - 2], 6, true);
        break;
    case 5:
    case 6:
    case 7:
        label = LoadStringResource(kRotationLabels[row - 5]);
        // The number is printed as stored, with the arc-second mark appended; no unit is converted
        // here.
        value = Fixed(shift.rotation[row - 5], 8, true, " \"");
        break;
    case 8:
        label = LoadStringResource(42224);
        value = Fixed(shift.scale_ppm, 10, true, " ppm");
        break;
    case 9:
        label = LoadStringResource(42223);
        // Only bit 0 of convention selects the text; other bits have no effect on it.
        value = LoadStringResource((shift.convention & 1) != 0 ? 42215 : 42221);
        break;
    case 10:
        label = LoadStringResource(42220);
        value = NameOrNoCorrection(catalogue_, shift.shift_id);
        break;
    default:
        return -1;
    }
    return Finish(value);
}

// Rows 0 to 10 come from ShiftRows, and rows 11 to 14 describe the rotation centre of the same
// slot. Needs side state 2 and n from 1 to 3.
int32_t CDatumTrafo::GetShiftParameter(int32_t n, int32_t row, CString& label, CString& value) const
{
    label = LoadStringResource(trafo_text::kNoValue);
    value.Empty();
    if (GetSideState() != 2 || n < 1 || n > 3) {
        return 0;
    }
    const int32_t done = ShiftRows(working_.shifts[n - 1], n, row, label, value);
    // Zero must count as handled too; otherwise a shared row with an empty value would fall
    // through to the centre rows.
    if (done >= 0) {
        return done;
    }
    static constexpr uint32_t kCentreLabels[] = {42227, 42230, 42233};
    const sRotationCentreRecord& centre = working_.centres[n - 1];
    if (row == 11) {
        label = LoadStringResource(42222);
        // A mode other than 0 or 1 keeps the label but leaves the value empty, so the method
        // returns 0.
        if (centre.mode == 0 || centre.mode == 1) {
            value = LoadStringResource(centre.mode == 0 ? 42719 : 42623);
        }
    } else if (row >= 12 && row <= 14) {
        label = LoadStringResource(kCentreLabels[row - 12]);
        value = Fixed(centre.centre[row - 12], 6, true);
    } else {
        return 0;
    }
    return Finish(value);
}

// Built like GetShiftParameter, but ShiftRows receives the rates of the slot, and rows 11 to 14
// show its epochs.
int32_t CDatumTrafo::GetEpochParameter(int32_t n, int32_t row, CString& label, CString& value) const
{
    label = LoadStringResource(trafo_text::kNoValue);
    value.Empty();
    if (GetSideState() != 2 || n < 1 || n > 3) {
        return 0;
    }
    const int32_t done = ShiftRows(working_.rates[n - 1], n, row, label, value);
    if (done >= 0) {
        return done;
    }
    static constexpr uint32_t kEpochLabels[] = {42850, 42851, 42852};
    const sDatumEpochRecord& epochs = working_.epochs[n - 1];
    if (row == 11) {
        label = LoadStringResource(42850);
        if (epochs.kind >= 0 && epochs.kind <= 2) {
            // Kinds 1 and 2 reuse the labels of rows 13 and 14, so the text names the epoch row
            // that belongs to the kind.
            value = LoadStringResource(epochs.kind == 0 ? 42719 : epochs.kind == 1 ? 42851 : 42852);
        }
    } else if (row >= 12 && row <= 14) {
        // The three epochs are separate fields; gathering them in row order lets row - 12 pick
        // both label and value.
        const double values[3] = {epochs.epoch1, epochs.epoch2_kind1, epochs.epoch2_kind2};
        label = LoadStringResource(kEpochLabels[row - 12]);
        value = Fixed(values[row - 12], 4, false);
    } else {
        return 0;
    }
    return Finish(value);
}

// Kinds outside 1 to 22 have no rows. The count otherwise depends on the kind alone, except for
// kind 10.
int32_t CDatumTrafo::GetProjectionParameterCount() const
{
    const int32_t kind = working_.projection_kind;
    if (kind < 1 || kind > 22) {
        return 0;
    }
    switch (kind) {
    case 5:
    case 20:
        return 7;
    case 6:
    case 9:
    case 12:
    case 13:
    case 15:
    case 16:
    case 19:
    case 21:
    case 22:
        return 8;
    case 10:
        // Kind 10 gets its seventh row only when the sixth parameter is in use, that is, not zero.
        return working_.parameters[5] != 0.0 ? 7 : 6;
    default:
        return 6;
    }
}

// Rows 2 to 6 show P1 to P5 for every valid kind, while the meaning of rows 7 and 8 depends on the
// kind. The correction name takes the first row the kind has no parameter for: row 7 for kind 1,
// row 8 for kind 10, row 9 for kind 5. A new kind must therefore be placed in the lists of both
// rows and in GetProjectionParameterCount.
int32_t CDatumTrafo::GetProjectionParameter(int32_t row, CString& label, CString& value) const
{
    label = LoadStringResource(trafo_text::kNoValue);
    value.Empty();
    const int32_t kind = working_.projection_kind;
    if (kind < 1 || kind > 22) {
        return 0;
    }
    const double* p = working_.parameters; // P1..P7
    const auto is = [kind](std::initializer_list<int32_t> kinds) {
        for (int32_t k : kinds) {
            if (k == kind) {
                return true;
            }
        }
        return false;
    };
    // For these kinds P6 and P7 are both angles in radians and are shown as latitudes in rows 7
    // and 8.
    const bool lambert_family = is({5, 6, 8, 19, 20, 21, 22});
    // Shared by rows 7, 8 and 9, since the correction row moves up when a kind has fewer
    // parameters.
    const auto correction = [&] {
        label = LoadStringResource(42199);
        value = NameOrNoCorrection(catalogue_, working_.correction_id);
    };
    switch (row) {
    case 0:
        label = LoadStringResource(42194);
        break;
    case 1:
        label = LoadStringResource(42198);
        value = GetProjectionKindName(kind);
        break;
    case 2:
        label = LoadStringResource(42201);
        value = AngleText(p[0], true);
        break;
    case 3:
        label = LoadStringResource(42202);
        value = AngleText(p[1], false);
        break;
    case 4:
        label = LoadStringResource(42200);
        value = Fixed(p[2], 3, false);
        break;
    case 5:
        label = LoadStringResource(42203);
        value = Fixed(p[3], 3, false);
        break;
    case 6:
        // Only the label varies with the kind; the value is P5 throughout. Kind 3 takes 42208,
        // kind 10 takes 42209, kind 12 takes 42206, and kind 5 falls to 42210.
        label = LoadStringResource(kind <= 4                          ? 42208
                                   : is({9, 10, 13, 14, 15, 16, 18}) ? 42209
                                   : is({11, 12, 17})                ? 42206
                                                                      : 42210);
        value = Fixed(p[4], 6, false);
        break;
    case 7:
        if (lambert_family) {
            label = LoadStringResource(42196);
            value = AngleText(p[5], true);
        } else if (is({9, 13})) {
            label = LoadStringResource(42192);
            // Shown as plain decimal degrees, not through AngleText: 1 radian becomes
            // 57.295779513.
            value = Fixed(p[5] * kDegPerRad, 9, false);
        } else if (is({10, 14, 15, 16, 18})) {
            label = LoadStringResource(42195);
            value = AngleText(p[5], true);
        } else if (kind == 12) {
            label = LoadStringResource(42191);
            // Kind 12 mixes units: P6 is printed unconverted with three decimals here, while its
            // P7 in row 8 is converted from radians.
            value = Fixed(p[5], 3, false);
        } else {
            correction();
        }
        break;
    case 8:
        if (lambert_family) {
            label = LoadStringResource(42197);
            value = AngleText(p[6], true);
        } else if (is({9, 13})) {
            label = LoadStringResource(42205);
            value = Fixed(p[6] * kDegPerRad, 9, false);
        } else if (kind == 12) {
            label = LoadStringResource(42193);
            value = Fixed(p[6] * kDegPerRad, 9, false);
        } else if (is({15, 16})) {
            label = LoadStringResource(42204);
            value = Fixed(p[6], 3, false);
        } else {
            // Reached by kinds without a P7. Those that also lack a P6 have already shown the
            // correction in row 7 and repeat it here.
            correction();
        }
        break;
    case 9:
        correction();
        break;
    default:
        return 0;
    }
    return Finish(value);
}

// A negative slot, or side state 1, asks for the datum's own shift by index; otherwise the slot
// selects a pair shift and index is ignored.
CString CDatumTrafo::GetGridCorrectionName(int32_t index, int32_t slot) const
{
    CString name;
    if (slot < 0 || GetSideState() == 1) {
        if (index >= 0 && index < sGeodeticSetup::kDatumSlots) {
            const sDatumRecord& datum = working_.datums[index];
            // Only datum shifts of types 3 and 8900 are given a name here; other types end in the
            // fallback text below.
            if (datum.shift_type == 3 || datum.shift_type == 8900) {
                name = CatalogueName(catalogue_, datum.shift_id);
            }
        }
    } else if (slot < sGeodeticSetup::kPairSlots) {
        // This branch supplies its own text for a missing name, so the final fallback serves the
        // datum branch and slots past the end.
        name = NameOrNoCorrection(catalogue_, working_.shifts[slot].shift_id);
    }
    return name.IsEmpty() ? LoadStringResource(trafo_text::kNoCorrectionName) : name;
}

// Chooses between datum and pair slot as GetGridCorrectionName does, but names the type of the
// shift, not its catalogue entry.
CString CDatumTrafo::GetShiftTypeText(int32_t index, int32_t slot) const
{
    CString name;
    if (slot < 0 || GetSideState() == 1) {
        if (index >= 0 && index < sGeodeticSetup::kDatumSlots) {
            name = GetShiftTypeName(working_.datums[index].shift_type);
        }
    } else if (slot < sGeodeticSetup::kPairSlots) {
        name = GetShiftTypeName(working_.shifts[slot].shift_type);
        if (name.IsEmpty()) {
            name = LoadStringResource(trafo_text::kNoCorrection);
        }
    }
    return name.IsEmpty() ? LoadStringResource(trafo_text::kNoCorrectionName) : name;
}

// Common gate of the slot predicates. The index must be one of the two sides in use, but it does
// not influence the type, which is read from the slot alone. Slots out of range give false, so the
// array is not read past its end.
bool CDatumTrafo::SlotTypeIs(int32_t index, int32_t slot, std::initializer_list<int32_t> types) const
{
    if (!IsSetUp() || (index != index_[kA] && index != index_[kB]) || slot < 0 ||
        slot >= sGeodeticSetup::kPairSlots) {
        return false;
    }
    for (int32_t type : types) {
        if (working_.shifts[slot].shift_type == type) {
            return true;
        }
    }
    return false;
}

// Applies the test to the ellipsoid of the side that index names and calls it only with an
// existing ellipsoid. If both sides share the index, B is tried first and a pass on either is
// enough.
bool CDatumTrafo::SideEllipsoidPasses(int32_t index, const std::function<bool(const sDatumEllipsoid&)>& test) const
{
    if (!IsSetUp()) {
        return false;
    }
    if (index == index_[kB] && side_[kB].ellipsoid != nullptr && test(*side_[kB].ellipsoid)) {
        return true;
    }
    return index == index_[kA] && side_[kA].ellipsoid != nullptr && test(*side_[kA].ellipsoid);
}

// The type sets overlap on purpose of these predicates: type 20 is both time dependent and
// seven-parameter, type 30 both time dependent and ten-parameter, while 0 and 10 are their
// counterparts without time.
bool CDatumTrafo::IsTimeDependentSlot(int32_t index, int32_t slot) const { return SlotTypeIs(index, slot, {20, 30}); }
bool CDatumTrafo::IsSevenParameterSlot(int32_t index, int32_t slot) const { return SlotTypeIs(index, slot, {0, 20}); }
bool CDatumTrafo::IsTenParameterSlot(int32_t index, int32_t slot) const { return SlotTypeIs(index, slot, {10, 30}); }
bool CDatumTrafo::IsMeridianSlot(int32_t index, int32_t slot) const { return SlotTypeIs(index, slot, {8900}); }

// Type 1 alone is not enough; the side's ellipsoid must also match. The thresholds differ:
// International 1924 needs a class above 3, WGS84 one above 2.
bool CDatumTrafo::IsNorthSeaShift(int32_t index, int32_t slot) const
{
    return SlotTypeIs(index, slot, {1}) && SideEllipsoidPasses(index, [](const sDatumEllipsoid& e) {
               return ClassifyInternational1924(e) > 3 || ClassifyWgs84(e) > 2;
           });
}

bool CDatumTrafo::IsRdShift(int32_t index, int32_t slot, int32_t type) const
{
    // The caller names the expected type, which must be one of the four and equal the slot's:
    // asking for 4 on a slot of type 5 gives false.
    return (type == 4 || type == 5 || type == 8 || type == 9) && SlotTypeIs(index, slot, {type}) &&
           SideEllipsoidPasses(index, [](const sDatumEllipsoid& e) {
               return ClassifyGrs80(e) > 3 || ClassifyBessel1841(e) > 3;
           });
}

bool CDatumTrafo::IsOstnShift(int32_t index, int32_t slot, int32_t type) const
{
    // Works like IsRdShift with types 6 and 16, and accepts GRS80 or Airy 1830 as the ellipsoid of
    // the side.
    return (type == 6 || type == 16) && SlotTypeIs(index, slot, {type}) &&
           SideEllipsoidPasses(index, [](const sDatumEllipsoid& e) {
               return ClassifyGrs80(e) > 3 || ClassifyAiry1830(e) > 3;
           });
}

bool CDatumTrafo::IsIrishShift(int32_t index, int32_t slot) const
{
    // The type is fixed at 7, so no type argument is needed; either GRS80 or the modified Airy
    // ellipsoid qualifies.
    return SlotTypeIs(index, slot, {7}) && SideEllipsoidPasses(index, [](const sDatumEllipsoid& e) {
               return ClassifyGrs80(e) > 3 || ClassifyAiryModified1849(e) > 3;
           });
}

bool CDatumTrafo::IsGrs80WithCorrectionGrid(int32_t index) const
{
    return SideEllipsoidPasses(index, [](const sDatumEllipsoid& e) {
        // The pointer test must stay ahead of Kind(), because an ellipsoid may have no correction.
        return ClassifyGrs80(e) > 2 && e.correction != nullptr && e.correction->Kind() == 3;
    });
}

bool CDatumTrafo::IsNadconGridShift(int32_t index) const
{
    // Looks through all links, whichever side they serve; index restricts only the ellipsoid test.
    // Links without a shift are skipped before their grid set is asked for.
    return std::any_of(links_.begin(), links_.end(),
                       [](const Link& l) { return l.shift != nullptr && l.shift->GridSetKind() == 2; }) &&
           SideEllipsoidPasses(index, [](const sDatumEllipsoid& e) {
               return ClassifyClarke1866(e) > 3 || ClassifyGrs80(e) > 2;
           });
}

bool CDatumTrafo::IsEllipsoidClass(int32_t index, int32_t level) const
{
    // The level is inclusive, so level 3 accepts the same classes as the "> 2" tests above. An
    // index that is not a side in use gives false at any level.
    return SideEllipsoidPasses(index, [level](const sDatumEllipsoid& e) { return ClassifyWgs84(e) >= level; });
}

bool CDatumTrafo::IsEllipsoidClassGrs80(int32_t index, int32_t level) const
{
    return SideEllipsoidPasses(index, [level](const sDatumEllipsoid& e) { return ClassifyGrs80(e) >= level; });
}
