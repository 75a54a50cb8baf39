/*
 * Resolves datum-shift ids into entries and answers questions about shift types. A lookup through
 * CShiftList goes first to the entries the list already holds, then to the meridian codes and the
 * constant built-in table, and last to the model source. Whatever is found is kept, so later
 * lookups of that id return the same pointer until the list is emptied. The free functions keep no
 * state and work from the type, id or code alone. The warning texts sit in a second constant
 * table, indexed by code.
 */
#include "geodesy/shifts/shift_catalogue.h"

#include "geo2/items/datum_meridian.h"

namespace {

struct BuiltIn {
    int32_t id;
    int32_t type;
    int32_t count;
    int32_t source;
    int32_t target;
    int32_t projection_kind;
    int32_t kind;
    const char* name;
    const char* description;
    double accuracy;
};

// The searches take the first row with a matching id, so a second row with the same id would never
// be reached. The count in each row equals GetShiftParameterCount of its type (type 4 gives 10,
// type 11 gives 3, type 15 gives 0); keep the two in step when adding a row. New ids must stay
// clear of 1026 and 8901..8920, which are resolved as meridians before this table is read.
const BuiltIn kBuiltIn[] = {
    {0, 0, 7, 0, 0, -1, 1, "", "Helmert 7-Parameter Transformation", 0.0},
    {1, 1, 7, 7, 23, -1, 1, "", "WGS84 to ED50 via ED87 (Interpolation)", 1.28},
    {51, 4, 10, 2, 24, -1, 1, "", "ETRS89 to RD (RDNAPTRANS 2000)", 0.01},
    {52, 5, 10, 2, 24, -1, 1, "", "ETRS89 to RD (RDNAPTRANS 2004)", 0.01},
    {53, 6, 7, 1, 24, -1, 1, "", "ETRS89 to OSGB36 Grid (OSTN02)", 0.1},
    {54, 7, 7, 30, 24, -1, 1, "", "ETRS89 to Irish Grid (OSi/OSNI)", 0.4},
    {55, 16, 7, 1, 24, -1, 1, "", "ETRS89 to OSGB36 Grid (OSTN15)", 0.1},
    {58, 8, 10, 2, 24, -1, 1, "", "ETRS89 to RD (RDNAPTRANS 2008)", 0.01},
    {59, 9, 7, 2, 24, -1, 1, "", "ETRS89 to RD (RDNAPTRANS 2018)", 0.01},
    {60, 20, 7, 0, 0, -1, 1, "", "Time-dependent Helmert Transformation", 0.0},
    {61, 11, 3, 0, 0, -1, 1, "", "Abridged Molodensky Transformation", 0.0},
    {100, 10, 10, 0, 0, -1, 1, "", "Molodensky 10-Parameter Transformation", 0.0},
    {101, 1, 7, 7, 23, -1, 1, "", "WGS84 to ED50 via ED87 (South of 62N)", 1.28},
    {157, 15, 0, 7, 0, 6, 2, "BD72LB72", "BD72/LB72 correctiegrid (Belgium)", 0.01},
    {158, 15, 0, 2, 0, 14, 2, "RDNAPTRANS", "RDNAPTRANS correctiegrid", 0.01},
    {159, 19, 7, 2, 24, -1, 1, "", "ETRS89 to Pseudo-RD (2018)", 0.01},
    {201, 1, 7, 7, 23, -1, 1, "", "WGS84 to ED50 via ED87 (OGP S&P 10)", 4.6},
};

// The position is the key: entry i answers code 43000 + i, so inserting or reordering texts
// changes what existing codes say. Texts with %s are returned unfilled, and the caller has to
// supply as many strings as the text has places, in that order.
const char* const kWarnings[] = {
    "Please verify that Database Setup is using the correct geodetic datums and that the required geodetic files "
    "are found.\n\nFailure to do so may result in incorrect survey positioning.",
    "Please verify that Database Setup is using the correct vertical datums and that the required geoid model files "
    "are found.\n\nFailure to do so may result in incorrect survey positioning.",
    "Setup file %s was not found in the Nivra search paths.",
    "Geoid file %s was not found in the Nivra search paths. Download and place it in the following folder:\n%s",
    "Shift file %s was not found in the Nivra search paths.",
    "%s Files %s and %s were not found in the Nivra search paths.",
    "Geoid Model %s could not be found in the %s in the Nivra search paths.\n\n[%s]\n",
    "Level Model %s could not be found in the %s in the Nivra search paths.\n\n[%s]\n",
    "Survey Datum will be used for Chart Datum or Water Level Reference Model.",
    "Geoid Model will be used for Chart Datum or Water Level Reference Model.",
    "No height model files available",
    "No height datum model available",
    "No geoid height model available",
    "No height level model available",
    "Vertical model file not defined",
    "Vertical model file not linked",
    "Absolute geoid model file not defined",
    "Relative level model file not defined",
    "Vertical models do not use TerraModel project files (*.pro) anymore.",
    "Create a new SGF model file or convert old model file to *.sgfvom file.",
    "No Survey Datum defined",
    "No Survey Datum ellipsoid available",
    "Invalid map projection defined",
    "Invalid geoid model defined",
    "Invalid shift model defined",
    "No Chart Datum defined",
    "Chart Datum selection requires WGS84 datum or GRS80 datum and datum transformation between WGS84 or GRS80 "
    "datum and Survey Datum.",
    "Water Level Reference Model requires WGS84 datum or GRS80 datum and datum transformation between WGS84 or "
    "GRS80 datum and Survey Datum.",
    "GNSS system requires WGS84 datum and datum transformation between WGS84 datum and Survey Datum.",
    "\n--File Found--\n%s\n\n--File(s) Not Found--\n%s",
};
// Adjacent string literals join, so a lost comma would merge two messages and move all later ones
// down by one code. The count catches that, and it also keeps the range test in
// GetGeodeticSetupWarning within the array.
static_assert(sizeof kWarnings / sizeof kWarnings[0] == 30);

} // namespace

bool CShiftInfo::Matches(int32_t spheroid1, int32_t spheroid2, int32_t id_) const
{
    // The comparison is literal: a spheroid id of 0 in the entry is no wildcard here and matches
    // only a 0 passed in.
    const bool spheroids = (spheroid1 == source_spheroid && spheroid2 == target_spheroid) ||
                           (spheroid1 == target_spheroid && spheroid2 == source_spheroid);
    return spheroids && id_ == id;
}

const char* GetShiftTypeName(int32_t type)
{
    switch (type) {
    case 0:
    case 20:
        return "7-Parameter";
    case 1:
        return "North Sea";
    case 2:
        return "NADCON";
    case 3:
        return "HARN";
    case 4:
    case 5:
    case 8:
    case 9:
    case 19:
        return "RDNAPTRANS";
    case 6:
        return "OSTN02";
    case 7:
        return "OSI/OSNI";
    case 10:
    case 30:
        return "10-Parameter";
    case 11:
        return "Molodensky";
    case 12:
        return "NTv2 Shift";
    case 13:
    case 15:
        return "Grid Shift";
    case 14:
        return "GR3D Shift";
    case 16:
        return "OSTN15";
    case 8900:
        return "Meridian";
    default:
        return "";
    }
}

// Unknown types, -1 included, fall to the default of 7; FindDetails relies on this for an id it
// cannot resolve.
int32_t GetShiftParameterCount(int32_t type)
{
    switch (type) {
    case 2:
    case 3:
    case 12:
    case 13:
    case 14:
    case 15:
        return 0;
    case 4:
    case 5:
    case 8:
    case 10:
    case 30:
        return 10;
    case 11:
        return 3;
    case 8900:
        return 1;
    default:
        return 7;
    }
}

bool IsHarnOrMeridianShiftType(int32_t type) { return type == 3 || type == 8900; }

// Types 3, 15 and 8900 have names but are left out here, as are the unused numbers 17 and 18.
bool IsDatumTransformationShiftType(int32_t type)
{
    return (type >= 0 && type <= 2) || (type >= 4 && type <= 14) || type == 16 || type == 19 || type == 20 ||
           type == 30;
}

bool IsProjectionGridShiftType(int32_t type) { return type == 15; }
bool IsMeridianShiftType(int32_t type) { return type == 8900; }
bool IsTimeDependentShiftType(int32_t type) { return type == 20 || type == 30; }
bool IsGreenwichMeridianShift(int32_t type, int32_t id) { return type == 8900 && id == 8901; }
// Code 1026 lies outside the contiguous range and needs its own test.
bool IsMeridianShiftId(int32_t id) { return (id >= 8901 && id <= 8920) || id == 1026; }

bool IsPredefinedShiftId(int32_t id)
{
    for (const BuiltIn& b : kBuiltIn) {
        if (b.id == id) {
            return true;
        }
    }
    return false;
}

CShiftInfo MakeMeridianShiftInfo(int32_t code)
{
    CShiftInfo e;
    // A code that is no meridian gives the default entry, whose id of -1 tells the caller that
    // nothing was found.
    if (!IsMeridianShiftId(code)) {
        return e;
    }
    const Vexlo::geo2::datum_meridian m = Vexlo::geo2::datum_meridian::from_epsg_code(code);
    e.id = code;
    e.type = 8900;
    e.kind = 1;
    e.parameter_count = 1;
    e.source_spheroid = 0;
    e.target_spheroid = 0;
    e.projection_kind = 0;
    e.description = m.name;
    // The factor is 180/pi: the longitude arrives in radians and is stored in degrees, so 0.5 rad
    // becomes about 28.65. For this type the accuracy field is therefore not an error estimate.
    e.accuracy = m.longitude * 57.29577951308232;
    return e;
}

CShiftInfo MakePredefinedShiftInfo(int32_t id)
{
    // Meridian codes have no rows in the table, so they are handed on before the search.
    if (IsMeridianShiftId(id)) {
        return MakeMeridianShiftInfo(id);
    }
    CShiftInfo e;
    for (const BuiltIn& b : kBuiltIn) {
        if (b.id == id) {
            e.id = b.id;
            e.type = b.type;
            e.kind = b.kind;
            e.parameter_count = b.count;
            e.source_spheroid = b.source;
            e.target_spheroid = b.target;
            e.projection_kind = b.projection_kind;
            e.name = b.name;
            e.description = b.description;
            e.accuracy = b.accuracy;
            break;
        }
    }
    return e;
}

const char* GetGeodeticSetupWarning(int32_t code)
{
    if (code < 43000 || code > 43029) {
        return "";
    }
    return kWarnings[code - 43000];
}

const CShiftInfo* CShiftList::Find(int32_t id)
{
    for (const auto& e : entries_) {
        if (e->id == id) {
            return e.get();
        }
    }
    CShiftInfo entry;
    if (IsMeridianShiftId(id) || IsPredefinedShiftId(id)) {
        entry = MakePredefinedShiftInfo(id);
    } else if (models_ == nullptr || !models_->Find(id, entry)) {
        // A failure is not recorded, so a later call with the same id asks the model source again.
        return nullptr;
    }
    // The vector holds pointers to separately allocated entries, so an address returned earlier
    // stays valid when the vector grows. RemoveAll ends the life of all of them.
    entries_.push_back(std::make_unique<CShiftInfo>(std::move(entry)));
    return entries_.back().get();
}

int CShiftList::FindIdAndType(int32_t id, int32_t& out_id, int32_t& out_type)
{
    const CShiftInfo* e = Find(id);
    out_id = e ? e->id : -1;
    out_type = e ? e->type : -1;
    return e ? 1 : 0;
}

int CShiftList::FindDetails(int32_t id, int32_t& out_id, int32_t& out_type, int32_t& out_kind, int32_t& out_count)
{
    const CShiftInfo* e = Find(id);
    out_id = e ? e->id : -1;
    out_type = e ? e->type : -1;
    out_kind = e ? e->kind : -1;
    // Type -1 takes the default of GetShiftParameterCount, which gives the 7 promised for an
    // unresolved id.
    out_count = e ? e->parameter_count : GetShiftParameterCount(-1);
    return e ? 1 : 0;
}
