/*
 * Turns the set-up's integer codes into names, default tolerances, unit types and yes/no
 * classifications. Observation types are looked up in one constant table through a range-checked
 * accessor, while the other code sets use switches or small name arrays. Predicates read their
 * codes straight from record bytes at fixed offsets and test them against number ranges that must
 * stay in step with the table's order. The functions keep no changing state, so they can be called
 * in any order; the bundle test and the unit conversion also consult the definition lists and the
 * units library.
 */
#include "setup/deflists/setup_enums.h"

#include "foundation/units/unit_types.h"
#include "foundation/units/units_library.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cctype>
#include <string>

using namespace setup_record;

namespace {

// One observation type's defaults. The row holds no type code of its own, because its position in
// the table is the code.
struct ObsTypeRow {
    // Null marks a code without a name; GetObservationTypeName then answers "Undefined", though
    // the row's unit and defaults still apply.
    const char* name;
    const char* group; // name of the three-component group, or null
    int32_t unit;      // unit type, -1 none
    float std_dev;
    // Seconds. A 0 here is a real table value, as for Multibeam, and is returned as such; the
    // fallback of 10 applies just to codes outside the table.
    float time_limit;
};

// Observation types 0 to 114. Types 14-19 and 24-29 have no name and no unit.
constexpr ObsTypeRow kUnnamed{nullptr, nullptr, -1, 1.0f, 10.0f};
// Indexed directly by type, so row order is part of the data: inserting or removing a row in the
// middle would shift every later type and break the numeric ranges in the predicates below. The
// unnamed rows hold places, which keeps GPS Pseudo-Range at 20 and Latitude at 30. New types go at
// the end, with the array size and the limit in obs_row raised together.
const ObsTypeRow kObsTypes[115] = {
    {"Undefined", nullptr, -1, 0.0f, 0.0f},
    {"Range", nullptr, 0, 0.1f, 5.0f},
    {"Hyperbolic (Phase Difference)", nullptr, 10, 1.0f, 10.0f},
    {"Hyperbolic (Time Difference)", nullptr, 8, 1.0f, 10.0f},
    {"Pseudo-Range (Common Clock Bias)", nullptr, 8, 1.0f, 10.0f},
    {"Pseudo-Range (Clock Bias per Range)", nullptr, 8, 1.0f, 10.0f},
    {"Differential Observation", nullptr, 0, 1.0f, 10.0f},
    {"Composite Observation", nullptr, 0, 1.0f, 10.0f},
    {"Angle", nullptr, 3, 0.1f, 5.0f},
    {"Direction", nullptr, 3, 0.1f, 5.0f},
    {"Bearing (Magnetic)", nullptr, 3, 0.5f, 5.0f},
    {"Bearing (True)", nullptr, 3, 0.5f, 5.0f},
    {"Differential Bearing (True)", nullptr, 3, 0.5f, 5.0f},
    {"Bearing (Grid)", nullptr, 3, 0.5f, 5.0f},
    kUnnamed, kUnnamed, kUnnamed, kUnnamed, kUnnamed, kUnnamed, // 14-19
    {"GPS Pseudo-Range", nullptr, 0, 0.7f, 5.0f},
    {"GPS Code Phase", nullptr, 0, 0.7f, 5.0f},
    {"GPS Carrier Phase", nullptr, 10, 1.0f, 5.0f},
    {"GPS Doppler Frequency", nullptr, 11, 1.0f, 5.0f},
    kUnnamed, kUnnamed, kUnnamed, kUnnamed, kUnnamed, kUnnamed, // 24-29
    {"Latitude", "Position", 3, 0.5f, 5.0f},
    {"Longitude", "Position", 3, 0.5f, 5.0f},
    {"Height", "Position", 0, 1.0f, 5.0f},
    {"Differential Correction", nullptr, 0, 0.7f, 10.0f},
    {"Fix Number", nullptr, 8, 0.0f, 0.0f},
    {"Ephemerides", nullptr, -1, 0.0f, 0.0f},
    {"Cycle Time", nullptr, 8, 0.0f, 0.0f},
    {"Offset (X)", "Offset (X, Y, Z)", 0, 0.01f, 0.0f},
    {"Offset (Y)", "Offset (X, Y, Z)", 0, 0.01f, 0.0f},
    {"Offset (Z)", "Offset (X, Y, Z)", 0, 0.01f, 0.0f},
    {"Height Aiding", nullptr, 0, 0.1f, 5.0f},
    {"Ionospheric Data", nullptr, -1, 0.0f, 0.0f},
    {"Meteo Data", nullptr, -1, 0.0f, 0.0f},
    {"USBL (dX)", "USBL (dX, dY, dZ)", 0, 1.0f, 10.0f},
    {"USBL (dY)", "USBL (dX, dY, dZ)", 0, 1.0f, 10.0f},
    {"USBL (dZ)", "USBL (dX, dY, dZ)", 0, 1.0f, 10.0f},
    {"Pitch", "Pitch, Roll and Heave", 3, 0.05f, 1.0f},
    {"Roll", "Pitch, Roll and Heave", 3, 0.05f, 1.0f},
    {"Heave", "Pitch, Roll and Heave", 0, 0.05f, 1.0f},
    {"Vertical Angle", nullptr, 3, 0.05f, 5.0f},
    {"Singlebeam", nullptr, 0, 0.1f, 0.0f},
    {"ROV Depth", nullptr, 0, 0.1f, 5.0f},
    {"ROV Altitude", nullptr, 0, 0.1f, 5.0f},
    {"P5/94 Code", nullptr, -1, 0.0f, 0.0f},
    {"Multibeam", nullptr, 0, 0.05f, 0.0f},
    {"Gun Control", nullptr, -1, 0.0f, 0.0f},
    {"Speed", nullptr, 20, 0.1f, 5.0f},
    {"Course", nullptr, 3, 1.0f, 0.0f},
    {"Heartbeat Time", nullptr, 8, 0.01f, 0.0f},
    {"Tide", nullptr, 0, 0.1f, 60.0f},
    {"Layback Old", nullptr, 0, 2.0f, 10.0f},
    {"Generic", nullptr, 26, 1.0f, 10.0f},
    {"Sidescan Old", nullptr, 0, 0.1f, 0.0f},
    {"Raw Data", nullptr, -1, 1.0f, 0.0f},
    {"Multibeam (dX)", nullptr, 0, 0.05f, 0.0f},
    {"Multibeam (dZ)", nullptr, 0, 0.05f, 0.0f},
    {"Delta Position", nullptr, 0, 0.1f, 5.0f},
    {"Position Speed", nullptr, 20, 0.1f, 5.0f},
    {"Easting", "Position", 0, 0.5f, 5.0f},
    {"Northing", "Position", 0, 0.5f, 5.0f},
    {"Revolution", nullptr, 12, 1.0f, 5.0f},
    {"Squat", nullptr, 0, 0.05f, 5.0f},
    {"Froude", nullptr, -1, 0.0f, 5.0f},
    {"Multi-Transducer", nullptr, 0, 0.1f, 0.0f},
    {"Sidescan", nullptr, 0, 0.1f, 0.0f},
    {"Generic Event", nullptr, -1, 0.0f, 0.0f},
    {"Dredging", nullptr, -1, 0.0f, 0.0f},
    {"Vertical Speed", nullptr, 20, 0.1f, 5.0f},
    {"AIS Target", nullptr, -1, 0.0f, 60.0f},
    {"ARPA Target", nullptr, -1, 0.0f, 60.0f},
    {"Magnetic Field", nullptr, 26, 0.001f, 0.0f},
    {"Sound Velocity", nullptr, 20, 0.05f, 5.0f},
    {"Density", nullptr, 13, 0.02f, 0.0f},
    {"Mixture Velocity", nullptr, 20, 0.05f, 0.0f},
    {"Status", nullptr, -1, 0.0f, 0.0f},
    {"Flag", nullptr, -1, 0.0f, 0.0f},
    {"Weight", nullptr, 14, 1.0f, 0.0f},
    {"Volume", nullptr, 15, 1.0f, 0.0f},
    {"Draft", nullptr, 0, 0.1f, 5.0f},
    {"Device Control", nullptr, -1, 0.0f, 0.0f},
    {"Echosounder Raw Samples", nullptr, -1, 0.0f, 0.0f},
    {"Pressure", nullptr, 27, 0.01f, 5.0f},
    {"Rotation (X)", "Rotation (X, Y, Z)", 3, 0.1f, 5.0f},
    {"Rotation (Y)", "Rotation (X, Y, Z)", 3, 0.1f, 5.0f},
    {"Rotation (Z)", "Rotation (X, Y, Z)", 3, 0.1f, 5.0f},
    {"Rate-of-Turn", nullptr, 18, 0.5f, 5.0f},
    {"Water Column Data", nullptr, -1, 0.0f, 0.0f},
    {"Layback", nullptr, 0, 1.0f, 10.0f},
    {"Multibeam Snippets", nullptr, -1, 0.0f, 0.0f},
    {"Acceleration (X)", nullptr, 31, 0.001f, 1.0f},
    {"Acceleration (Y)", nullptr, 31, 0.001f, 1.0f},
    {"Acceleration (Z)", nullptr, 31, 0.001f, 1.0f},
    {"Velocity (X)", nullptr, 20, 0.1f, 1.0f},
    {"Velocity (Y)", nullptr, 20, 0.1f, 1.0f},
    {"Velocity (Z)", nullptr, 20, 0.1f, 1.0f},
    {"Rate-of-Turn (X)", nullptr, 18, 0.001f, 1.0f},
    {"Rate-of-Turn (Y)", nullptr, 18, 0.001f, 1.0f},
    {"Rate-of-Turn (Z)", nullptr, 18, 0.001f, 1.0f},
    {"Easting Speed", nullptr, 20, 0.1f, 1.0f},
    {"Northing Speed", nullptr, 20, 0.1f, 1.0f},
    {"PPS Timetag", nullptr, -1, 0.001f, 0.0f},
    {"PPS Pulse", nullptr, -1, 0.001f, 0.0f},
    {"SBP Data", nullptr, -1, 0.0f, 0.0f},
    {"ADCP Speed", nullptr, 20, 0.1f, 0.0f},
    {"FLS Data", nullptr, -1, 0.0f, 0.0f},
};

// The sole gate to the table: a code outside 0 to 114 gives null instead of an out-of-bounds row,
// and each caller supplies its own fallback. The limit 114 must stay one below the array size.
const ObsTypeRow* obs_row(int32_t type) { return type >= 0 && type <= 114 ? &kObsTypes[type] : nullptr; }

// Neither reader checks for null, so callers test the pointer first. The untyped pointer also
// means the compiler can't catch a wrong record kind: offset 76 is the type in a node definition
// but a node id in an observation definition.
int32_t obs_type(const void* observation) { return get_i32(observation, 84); }
int32_t node_type(const void* node) { return get_i32(node, 76); }

// The text must not be null, since it initialises a std::string.
CString upper_if(const char* text, bool upper)
{
    std::string s = text;
    if (upper) {
        for (char& c : s) {
            // Going through unsigned char matters: std::toupper is undefined for negative values,
            // which a plain char above 127 can be.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return CString(s.c_str());
}

} // namespace

float GetDefaultObsStdDev(int32_t type)
{
    // Must come before the table lookup, which would treat -1 like any other unknown code and give
    // 1.
    if (type == -1) {
        return 999.0f;
    }
    const ObsTypeRow* r = obs_row(type);
    return r ? r->std_dev : 1.0f;
}

// Starts from the type's table default and converts it to the requested unit. The base unit is
// picked from the family of the requested unit, not from the type's row, so the caller has to pass
// a unit that suits the type: asking for an angular unit for a Range would scale its 0.1 as if it
// were an angle.
float GetDefaultObsStdDevInUnit(int32_t type, int32_t unit_type, double sound_velocity)
{
    const float b = GetDefaultObsStdDev(type);
    // Converts by way of the scales: default times base scale, divided by target scale. With a
    // base scale of 1 and a target scale of 0.001, a default of 0.1 becomes 100.
    auto scaled = [b](int32_t base, int32_t unit) {
        const double to = GetUnitScale(unit);
        // A target scale of 0 would make the division meaningless, so the default is returned
        // unconverted.
        if (to == 0.0) {
            return b;
        }
        // The product is rounded to single precision before the division; doing it all in double
        // could change the last digits of the result.
        const float product = static_cast<float>(static_cast<double>(b) * GetUnitScale(base));
        return static_cast<float>(static_cast<double>(product) / to);
    };
    // No unit requested: the default stays as it is. This is also the way to get the 999 of type
    // -1 unscaled, since the branches below would convert it like any other value.
    if (unit_type == -1) {
        return b;
    }
    // These units are converted from base unit 0, the next group from base 3 and the third from
    // base 27. The base units themselves match no group and reach the final return unchanged.
    if (unit_type == 1 || in(unit_type, 19, 25) || unit_type == 31) {
        return scaled(0, unit_type);
    }
    if (in(unit_type, 4, 7) || unit_type == 12 || unit_type == 17 || unit_type == 18) {
        return scaled(3, unit_type);
    }
    if (in(unit_type, 28, 30)) {
        return scaled(27, unit_type);
    }
    // A Range measured as travel time: the distance default is divided by the sound velocity. With
    // velocity 0 the default 0.1 becomes 0.1 / 1485, about 0.0000673 in unit 8, or 0.0673 in unit
    // 9, which is a thousand times larger. Other types asked for in units 8 or 9 keep their
    // default unconverted.
    if ((unit_type == 8 || unit_type == 9) && type == 1) {
        const double v = sound_velocity == 0.0 ? 1485.0 : UnitsToMeters(sound_velocity);
        const double seconds = static_cast<double>(b) / v;
        return static_cast<float>(unit_type == 9 ? seconds * 1000.0 : seconds);
    }
    return b;
}

float GetDefaultObsTimeLimit(int32_t type)
{
    const ObsTypeRow* r = obs_row(type);
    return r ? r->time_limit : 10.0f;
}

float GetDefaultObsSecondTimeLimit(int32_t) { return 0.0f; }

// Rows without a unit and codes outside the table both give -1, so the result can't tell an
// unknown type from a unitless one.
int32_t GetObsUnitType(int32_t type)
{
    const ObsTypeRow* r = obs_row(type);
    return r ? r->unit : -1;
}

bool IsBufferableObsType(int32_t type, bool exclude_bearings)
{
    // The four bearing types are settled here because they alone depend on the flag; they don't
    // appear in the list below, so the flag has no effect on other types.
    if (in(type, 10, 13)) {
        return !exclude_bearings;
    }
    return type == 1 || type == 8 || type == 9 || in(type, 46, 48) || type == 51 || type == 56 || type == 61 ||
           type == 77 || in(type, 81, 83) || in(type, 85, 88) || in(type, 91, 94) || type == 97 || in(type, 99, 109);
}

// Covers the angles, directions and bearings (8 to 13) and Course (57). The set doesn't overlap
// with the 180-degree one below, and Pitch and Roll belong to neither.
bool IsWrappedTo360ObsType(const void* o) { return o && (in(obs_type(o), 8, 13) || obs_type(o) == 57); }
bool IsWrappedTo180ObsType(const void* o) { return o && (obs_type(o) == 49 || in(obs_type(o), 92, 94)); }
bool IsPitchRollHeaveObs(const void* o) { return o && in(obs_type(o), 46, 48); }

// A result of 0 covers both a null record and a type without a sign, so a caller that multiplies
// by it must handle 0 separately.
int GetObsTypeSign(const void* o)
{
    if (!o) {
        return 0;
    }
    const int32_t t = obs_type(o);
    if (t == 32 || t == 40 || in(t, 46, 48) || t == 52 || t == 59) {
        return 1;
    }
    if (t == 50 || t == 51 || t == 73) {
        return -1;
    }
    return 0;
}

bool IsGpsObs(const void* o) { return o && in(obs_type(o), 20, 23); }
bool IsDifferentialCorrectionObs(const void* o) { return o && obs_type(o) == 33; }
bool IsOffsetObs(const void* o) { return o && in(obs_type(o), 37, 39); }
bool IsTideObs(const void* o) { return o && obs_type(o) == 59; }

bool IsPositioningObs(const void* o)
{
    if (!o) {
        return false;
    }
    // Types in this first group count as positioning whatever their nodes are.
    const int32_t t = obs_type(o);
    if (t == 1 || t == 20 || in(t, 30, 33) || in(t, 37, 40) || in(t, 43, 45) || t == 60 || t == 68 || t == 69 ||
        t == 97) {
        return true;
    }
    // Angular types count only when the to-node id at offset 80 is above 0: a Bearing (True), type
    // 11, with to-node 0 gives false, with to-node 5 true.
    if (t == 8 || in(t, 10, 13) || t == 49) {
        return get_i32(o, 80) > 0;
    }
    return false;
}

// Two independent routes, either of which is enough: the observation's node sits on a Pipe Bundle
// object (type 13), or its system is one of the bundle sensor types 37 to 39. Each list may be
// null, which skips its route; the first route needs both nodes and objects.
bool IsBundleObs(const void* o, const CNodeDefList* nodes, const CObjDefList* objects, const CSysDefList* systems)
{
    if (!o) {
        return false;
    }
    if (nodes && objects) {
        // An id that isn't found, or an object of another type, doesn't decide the answer; control
        // falls through to the system test.
        if (const sNodeDef* node = nodes->Find(get_i32(o, 76))) {
            if (const sObjDef* object = objects->Find(node->nObjectId); object && object->nType == 13) {
                return true;
            }
        }
    }
    if (systems) {
        if (const sSysDef* system = systems->Find(get_i32(o, 8))) {
            return in(system->nType, 37, 39);
        }
    }
    return false;
}

bool IsFixedNode(const void* n)
{
    if (!n) {
        return false;
    }
    // DCS Station, Fixed Node and Satellite Vehicle. Constrained and Variable Nodes answer to
    // IsObjectNode instead, and type 0 to neither.
    const int32_t t = node_type(n);
    return t == 1 || t == 2 || t == 5;
}

bool IsObjectNode(const void* n) { return n && (node_type(n) == 3 || node_type(n) == 4); }

// The comparison with zero is exact, without tolerance, so an offset of even a tiny fraction makes
// the result false. A null node is also false.
bool IsNodeAtOrigin(const void* n)
{
    return n && get_f64(n, 88) == 0.0 && get_f64(n, 96) == 0.0 && get_f64(n, 104) == 0.0;
}

CString GetObjectDefName(const void* object)
{
    return object ? CString(get_text(object, 12, 36).c_str()) : CString();
}

CString GetSystemDefName(const void* system)
{
    return system ? CString(get_text(system, 80, 76).c_str()) : CString();
}

CString GetCoordinateTypeName(int32_t code, bool upper)
{
    switch (code) {
    case 0: return upper_if("Geographic", upper);
    case 1: return upper_if("Local Grid", upper);
    case 2: return upper_if("ECEF X,Y,Z", upper);
    case 9: return upper_if("Projection", upper);
    default: return upper_if("Undefined", upper);
    }
}

CString GetCoordinateTypeShortName(int32_t code, bool upper)
{
    switch (code) {
    case 0: return upper_if("Geo", upper);
    case 1: return upper_if("Grid", upper);
    case 2: return upper_if("ECEF", upper);
    case 9: return upper_if("Proj", upper);
    default: return upper_if("???", upper);
    }
}

CString GetDatumReferenceName(int32_t code, bool upper)
{
    switch (code) {
    case -3: return upper_if("GRS80", upper);
    case -2: return upper_if("WGS84", upper);
    case -1: return upper_if("Auto", upper);
    case 0: return upper_if("Survey", upper);
    default:
        if (code >= 1) {
            // The number shown is one above the code, so code 1 reads "Datum2". Widening to 64
            // bits before adding keeps the largest 32-bit code from overflowing.
            return upper_if(("Datum" + std::to_string(static_cast<int64_t>(code) + 1)).c_str(), upper);
        }
        return upper_if("Undefined", upper);
    }
}

CString GetHeightReferenceName(int32_t code, bool upper)
{
    switch (code) {
    case 0: return upper_if("Datum", upper);
    case 1: return upper_if("Geoid", upper);
    case 2: return upper_if("Level", upper);
    case 9: return upper_if("Setup", upper);
    // Unlisted codes keep their number, negative ones included: 5 gives "Height5" and -1 gives
    // "Height-1".
    default: return upper_if(("Height" + std::to_string(code)).c_str(), upper);
    }
}

CString GetFilterKindName(int32_t code)
{
    switch (code) {
    case 0: return "Mean Filter";
    case 1: return "Median Filter";
    case 2: return "Gate Filter";
    default: return "Undefined";
    }
}

CString GetVesselObjectReferenceName(int32_t code)
{
    switch (code) {
    case -2: return "Mean of All Objects";
    case -1: return "Master Vessel Object";
    case 0: return "Own Vessel Object";
    case 1: return "Vessel Object Id";
    default:
        // Code 1 has been taken by the generic label above, so numbered names start at 2 here.
        // What remains is below -2 and has no name.
        if (code > 0) {
            return CString(("Vessel Object " + std::to_string(code)).c_str());
        }
        return "Undefined";
    }
}

CString GetObjectTypeName(int32_t code)
{
    switch (code) {
    case 0: return "Vessel";
    case 1: return "Streamer";
    case 2: return "Gun Array";
    case 3: return "Towed Object";
    case 10: return "Survey Vessel";
    case 11: return "ROV, AUV, Towhead";
    case 12: return "Dredging Tool";
    case 13: return "Pipe Bundle";
    case 14: return "Towed Fish";
    case 15: return "Link Tool";
    case 20: return "Benchmark";
    case 21: return "Anchor";
    case 101: return "Earth";
    case 102: return "Space";
    default: return "Undefined";
    }
}

CString GetSystemTypeName(int32_t code)
{
    static const char* const names[48] = {
        "Undefined", "Singlebeam Echosounder", "USBL System", "Pitch Roll Heave Sensor", "Streamer Compass",
        "Gyro Compass", "Auxiliary Seismic Channel", "Streamer Depth Sensor", "Gun Array Depth Sensor",
        "Gun Array Pressure Sensor", "Surface Navigation System", "Satellite Navigation System",
        "Position Navigation System", "Differential Corrections System", "External Header System", "Output System",
        "Offset System", "Closure Output System", "Time Synchronization System", "P5/94 Generator",
        "Multibeam Echosounder", "Gun Controller", "Tide Gauge", "Miscellaneous System", "Layback System",
        "Sidescan Sonar (old)", "Multi-Transducer Echosounder", "Sidescan Sonar", "Eventing System",
        "Dredging System", "Speed Log", "Underwater Sensor", "AIS System", "ARPA System",
        "Sound Velocity Profile System", "Magnetometer", "Dredging Sensor", "Bundle Gyro Compass",
        "Bundle Depth Sensor", "Bundle Auxiliary Sensor", "Rotation Angle Sensor", "Computed Attitude",
        "Acceleration Velocity Sensor", "PPS Pulse System", "Sub Bottom Profiling",
        "Acoustic Doppler Current Profiler", "Computed Height", "Forward Looking Sonar"};
    // The bounds must follow the array: a name added at the end stays unreachable until the upper
    // limit and the array size are raised.
    return in(code, 0, 47) ? CString(names[code]) : CString("Undefined");
}

CString GetNodeTypeName(int32_t code)
{
    static const char* const names[6] = {"Undefined",        "DCS Station",   "Fixed Node",
                                         "Constrained Node", "Variable Node", "Satellite Vehicle"};
    return in(code, 0, 5) ? CString(names[code]) : CString("Undefined");
}

CString GetVesselObjectLabel(int32_t reference, const void* own)
{
    if (!own) {
        return "???";
    }
    // The own vessel's id at offset 8 is compared before the general positive case, so a reference
    // to it by number shows its name rather than "Vessel Object" and the number.
    if (reference == 0 || reference == get_i32(own, 8)) {
        return GetObjectDefName(own);
    }
    // Taking all other positive references here means that reference 1 reads "Vessel Object 1" and
    // not the generic "Vessel Object Id". Just the negative codes go on to
    // GetVesselObjectReferenceName.
    if (reference > 0) {
        return CString(("Vessel Object " + std::to_string(reference)).c_str());
    }
    return GetVesselObjectReferenceName(reference);
}

CString GetObservationTypeName(int32_t type, bool grouped, int32_t system_type)
{
    const ObsTypeRow* r = obs_row(type);
    // Catches codes outside the table and the unnamed rows within it, before the null name could
    // be used.
    if (!r || !r->name) {
        return "Undefined";
    }
    // The system type overrides the table name for this one type, so the table's own text for 52
    // is never returned from here.
    if (type == 52) {
        return system_type == 36 ? "Hopper Level" : "ROV Altitude";
    }
    // Type 46 gives "Pitch, Roll and Heave" when grouped and "Pitch" otherwise; a type without a
    // group gives its own name either way.
    if (grouped && r->group) {
        return r->group;
    }
    return r->name;
}

// Unlisted codes share the id 20154. This code set and the next one are not interchangeable: 1
// gives 20100 here but 20082 there.
uint32_t GetResourceCodeId(int32_t code)
{
    switch (code) {
    case 0: return 20461;
    case 1: return 20100;
    case 2: return 20464;
    case -9: return 20115;
    case -3: return 20465;
    case -2: return 20101;
    case -1: return 20082;
    default: return 20154;
    }
}

uint32_t GetResourceCodeId2(int32_t code)
{
    // Codes 2 to 10 map to consecutive ids from 20466, so code 5 gives 20469. Codes 11 to 13 don't
    // continue that run and need their own cases.
    if (in(code, 2, 10)) {
        return static_cast<uint32_t>(20466 + code - 2);
    }
    switch (code) {
    case 0: return 20151;
    case 1: return 20082;
    case 11: return 20484;
    case 12: return 20482;
    case 13: return 20496;
    case -1: return 20157;
    default: return 20154;
    }
}

CString GetObservationDefName(const void* o) { return o ? CString(get_text(o, 12, 61).c_str()) : CString(); }
CString GetNodeDefName(const void* n) { return n ? CString(get_text(n, 12, 61).c_str()) : CString(); }
// The fallback replaces a missing record, not an empty name: a record whose name is blank still
// gives the blank text. The same holds for the system variant below.
CString GetDefinitionNameOr(const void* o, const CString& fallback) { return o ? GetObservationDefName(o) : fallback; }
CString GetSystemDefNameOr(const void* s, const CString& fallback) { return s ? GetSystemDefName(s) : fallback; }
