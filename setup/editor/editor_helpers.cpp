/*
 * Answers questions about set-up definition records from their type codes, converts the unit
 * fields of observation and node definitions, and builds the item trees the editors show. Fields
 * without a named member are reached by byte offset through typed get and set helpers, so the
 * offset and the width used must both match the record layout. Observation scales come from one
 * shared helper, which both the default filling and the scale query use. Tree building goes from
 * the lists through the insert functions to one append step, which stores a pointer to the record
 * and not a copy. No state is kept between calls.
 */
#include "setup/editor/editor_helpers.h"

#include "foundation/units/unit_types.h"
#include "foundation/units/units_library.h"
#include "foundation/time/vexlo_time.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sys_def_list.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

using namespace setup_record;

namespace {

// Observation definition fields by the meaning the editors give them.
constexpr size_t kObsId = 4;
constexpr size_t kObsUnitType = 88;
constexpr size_t kObsReferenceNode = 96;
constexpr size_t kObsSoundVelocity = 120;
constexpr size_t kObsLimit1 = 128;
constexpr size_t kObsLimit2 = 136;
constexpr size_t kObsUnitScale = 144;
constexpr size_t kObsVariance = 152;
constexpr size_t kObsStdDev = 160;
// Node definition unit bytes.
constexpr size_t kNodeSet = 73;
constexpr size_t kNodeUnitType = 74;
constexpr size_t kNodeCoordinateFlag = 75;

int32_t type_of(const sObsDef* o) { return o->nType; }
int32_t id_of(const sObsDef* o) { return get_i32(o, kObsId); }
// A to-node id of 0 or below counts as no to-node; the bearing, heading, free and computation
// predicates all depend on this test.
bool has_to_node(const sObsDef* o) { return o->nNodeB > 0; }

// The unit type's scale, times the sound velocity for a Range measured in time.
double unit_scale_of(const sObsDef& o)
{
    const int32_t unit = get_i32(&o, kObsUnitType);
    double s = GetUnitScale(unit);
    // A Range in a time unit becomes a length only when multiplied by the sound velocity: a unit
    // scale of 0.001 at 1500 m/s gives 1.5 per unit. Other types in units 8 or 9 keep the plain
    // unit scale.
    if (o.nType == 1 && (unit == 8 || unit == 9)) {
        s *= get_f64(&o, kObsSoundVelocity);
    }
    return s;
}

// The null test comes first, so every system predicate built on this returns false for a null
// system.
bool system_type_in(const sSysDef* s, std::initializer_list<int32_t> types) { return s && one_of(s->nType, types); }

// 51 is not a group head, so only codes from 51000000 to 51999999 match. A found code is above
// 1000000 and 0 means none, which makes the test against 0 sufficient.
bool has_rov_depth_code(const sObjDef* object) { return FindObjectObservationCode(object, 51) > 0; }

} // namespace

// ---- record helpers ----

int32_t CompleteObservationDefaults(sObsDef* o, bool fill)
{
    if (!o) {
        return 0;
    }
    const int32_t unit = get_i32(o, kObsUnitType);
    // The fill flag governs only the standard deviation; the scale and the node of reference below
    // are completed in either case. A value already above 0 is kept.
    if (fill && get_f32(o, kObsStdDev) <= 0.0f) {
        // A sound velocity of 0 selects 1485 m/s for time units of a Range.
        set_f32(o, kObsStdDev, GetDefaultObsStdDevInUnit(o->nType, unit, 0.0));
    }
    // Exactly 0 is the unset mark, so any other stored scale is kept. A Range in time whose sound
    // velocity is 0 yields 0 again and still counts as unset on the next call.
    if (get_f64(o, kObsUnitScale) == 0.0) {
        set_f64(o, kObsUnitScale, unit_scale_of(*o));
    }
    // An observation without its own node of reference refers to its from-node.
    if (get_i32(o, kObsReferenceNode) == 0) {
        set_i32(o, kObsReferenceNode, o->nNodeA);
    }
    return 1;
}

// Works the scale out afresh from the unit type and ignores the one stored in the record, so a
// stored scale that was set by hand does not show up here.
double GetObservationUnitScale(const sObsDef& o, bool to_metres, bool to_radians)
{
    const int32_t unit = get_i32(&o, kObsUnitType);
    double s = unit_scale_of(o);
    // The length and speed units tested here and the angle units below do not overlap, so at most
    // one conversion applies even with both flags set. A Range in time, unit 8 or 9, is in neither
    // group, and its scale times sound velocity is returned as it is.
    if (to_metres && (in(unit, 0, 1) || in(unit, 19, 25) || unit == 31)) {
        s = UnitsToMeters(1.0 * s);
    }
    if (to_radians && in(unit, 3, 7)) {
        // The scale of an angle unit is taken as degrees per unit: a scale of 1 becomes about
        // 0.01745 radians.
        s = s * std::numbers::pi / 180.0;
    }
    return s;
}

void CopyObservationDefInUnit(sObsDef& destination, const sObsDef& source, int32_t unit_type)
{
    // The whole record is copied before any test, so the early return below still leaves a
    // complete copy. memmove also allows source and destination to be the same record, which makes
    // conversion in place possible.
    std::memmove(&destination, &source, sizeof destination);
    const int32_t stored = get_i32(&destination, kObsUnitType);
    if (destination.nType == 89 || destination.nType == 110 || unit_type == stored) {
        return;
    }
    // The factor is what 1.0 in the stored unit becomes in the new one, so the stored unit must be
    // read before the field is overwritten. With a factor of 1000, a limit of 2.5 becomes 2500.
    const double f = ConvertUnits(1.0, stored, unit_type);
    set_i32(&destination, kObsUnitType, unit_type);
    for (size_t offset : {kObsUnitScale, kObsLimit1, kObsLimit2}) {
        // A scale of 0 stays 0 under the multiplication, so an unset scale is still recognised as
        // unset after the conversion.
        set_f64(&destination, offset, get_f64(&destination, offset) * f);
    }
    // A variance is in squared units and takes the factor twice: with a factor of 1000, a variance
    // of 0.01 becomes 10000 while a standard deviation of 0.1 becomes 100, which still agree as
    // square and root.
    set_f64(&destination, kObsVariance, get_f64(&destination, kObsVariance) * f * f);
    set_f32(&destination, kObsStdDev, static_cast<float>(get_f32(&destination, kObsStdDev) * f));
}

void CopyNodeDefInUnit(sNodeDef& destination, const sNodeDef& source, int32_t unit_type)
{
    std::memmove(&destination, &source, sizeof destination);
    const int32_t old_unit = get_u8(&destination, kNodeUnitType);
    if (unit_type == old_unit) {
        return;
    }
    // The unit type is kept in one byte, so only values from 0 to 255 survive the cast.
    set_u8(&destination, kNodeUnitType, static_cast<uint8_t>(unit_type));
    const double f = ConvertUnits(1.0, old_unit, unit_type);
    // With the flag clear X and Y are angles, to which a factor between length units does not
    // apply. Z is a length in both cases and is converted below without a test.
    if (get_u8(&destination, kNodeCoordinateFlag) != 0) {
        destination.dOffsetX *= f;
        destination.dOffsetY *= f;
    }
    destination.dOffsetZ *= f;
    for (float& sd : destination.afStdDev) {
        sd = static_cast<float>(sd * f);
    }
}

int32_t SetNodeUnitDefaults(sNodeDef* node)
{
    if (!node) {
        return 0;
    }
    // A node already marked as set keeps its unit and flag. The copy and position functions read
    // the unit byte without looking at the set byte, so a node that may be unset has to pass
    // through here before them.
    if (get_u8(node, kNodeSet) == 0) {
        set_u8(node, kNodeSet, 1);
        set_u8(node, kNodeUnitType, 25);
        set_u8(node, kNodeCoordinateFlag, 2);
    }
    return 1;
}

void GetNodePositionInSurveyUnit(double& x, double& y, double& z, const sNodeDef& node)
{
    // The conversion works on a local copy, so the node itself keeps its offsets and unit.
    double p[3] = {node.dOffsetX, node.dOffsetY, node.dOffsetZ};
    const int32_t unit = get_u8(&node, kNodeUnitType);
    if (unit != 25) {
        // X and Y are handed over as lengths whatever the node's coordinate flag says, unlike in
        // GetNodePositionInUnit, which passes the flag on.
        ConvertPositionUnits(p, true, unit, 25, 0, -1);
    }
    x = p[0];
    y = p[1];
    z = p[2];
}

void GetNodePositionInUnit(double& x, double& y, double& z, const sNodeDef& node, int32_t unit_type, int32_t option)
{
    double p[3] = {node.dOffsetX, node.dOffsetY, node.dOffsetZ};
    const int32_t unit = get_u8(&node, kNodeUnitType);
    if (unit != unit_type) {
        ConvertPositionUnits(p, get_u8(&node, kNodeCoordinateFlag) != 0, unit, unit_type, option, -1);
    }
    x = p[0];
    y = p[1];
    z = p[2];
}

int32_t GetNodeObjectIdOfObservation(const sSysDef* system, const CObsDefList* observations, const CNodeDefList* nodes)
{
    if (!system || !observations || !nodes) {
        return -1;
    }
    for (POSITION p = observations->GetHeadPosition(); p;) {
        const sObsDef* o = observations->GetNextRecord(p);
        // The first observation of the system decides: if its from-node is not in the list the
        // result is 0, and later observations of the same system are not tried.
        if (o->nSystemId == system->nSystemId) {
            const sNodeDef* node = nodes->Find(o->nNodeA);
            return node ? node->nObjectId : 0;
        }
    }
    return 0;
}

std::vector<std::pair<int32_t, int32_t>> CollectGnssPositionSystems(const CHdrList& headers, const CSysDefList& systems)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (POSITION p = headers.GetHeadPosition(); p;) {
        const sHdrEntry* e = headers.GetNextEntry(p);
        // Every record of the kind has its catalogue size (712 bytes) in the list.
        if (e->RecId != 258 || !e->pData || e->Size < 684 || get_i32(e->pData, 680) != 0) {
            continue;
        }
        // The three keys are the consecutive int32 at 8, 12 and 16. FindByKeys gives -1 for no
        // match, so a system id of 0 is accepted. Several records may name the same system, and
        // each adds its own pair.
        const int32_t system = systems.FindByKeys(e->pData, 8, 3, 12);
        if (system >= 0) {
            out.emplace_back(get_i32(e->pData, 20), system);
        }
    }
    return out;
}

bool IsTimeInsideRecordInterval(const void* record)
{
    if (!record) {
        return false;
    }
    const CVEXLOTime first(get<sDaySeconds>(record, 16));
    const CVEXLOTime second(get<sDaySeconds>(record, 32));
    const CVEXLOTime t(get<sDaySeconds>(record, 56));
    // A day number of 0 marks a time that was not set, and one such time makes the answer false
    // before any comparison.
    if (first.GetDay() == 0 || second.GetDay() == 0 || t.GetDay() == 0) {
        return false;
    }
    // Both ends are excluded: for an interval from 10:00 to 11:00, a time of exactly 10:00 gives
    // false. If the first time is not before the second, no time can pass.
    return t > first && t < second;
}

int32_t FindObjectObservationCode(const sObjDef* object, int32_t type)
{
    if (!object) {
        return 0;
    }
    for (int32_t code : object->anList3) {
        if (code <= 1000000) {
            continue;
        }
        // The millions give the type: 51000007 is type 51. For a group head the last digit selects
        // the member, so 30000002 is 30 + 2 = 32 and 46000001 is 47. A code of exactly 1000000 has
        // already been skipped.
        int32_t t = code / 1000000;
        if (one_of(t, {30, 37, 43, 46, 68})) {
            t += code % 10;
        }
        if (t == type) {
            return code;
        }
    }
    return 0;
}

// ---- observation predicates ----

bool IsBearingObs(const sObsDef* o) { return o && in(type_of(o), 10, 12); }
bool IsGridBearingOrCourseObs(const sObsDef* o) { return o && one_of(type_of(o), {13, 57}); }

// The size is given for the head of a group only, the same five types that
// FindObjectObservationCode treats as heads. Type 43 gives 3, but its members 44 and 45 give 0, as
// does any ungrouped type.
int32_t GetObsGroupSize(const sObsDef* o)
{
    if (!o) {
        return 0;
    }
    if (one_of(type_of(o), {30, 68})) {
        return 2;
    }
    return one_of(type_of(o), {37, 43, 46}) ? 3 : 0;
}

bool IsObservationRecordObs(const sObsDef* o)
{
    if (!o) {
        return false;
    }
    const int32_t t = type_of(o);
    return in(t, 1, 13) || one_of(t, {49, 51, 52, 56, 59, 61, 70, 77, 97}) || in(t, 81, 88) || in(t, 91, 95) ||
           in(t, 99, 109);
}

bool IsUsblObs(const sObsDef* o) { return o && in(type_of(o), 43, 45); }
bool IsPositionComponentObs(const sObsDef* o) { return o && (in(type_of(o), 30, 32) || one_of(type_of(o), {68, 69})); }
bool IsRotationObs(const sObsDef* o) { return o && in(type_of(o), 92, 94); }
bool IsHeaveObs(const sObsDef* o) { return o && type_of(o) == 48; }
bool IsRangeOrLaybackObs(const sObsDef* o) { return o && one_of(type_of(o), {1, 97}); }

bool IsAngularObs(const sObsDef* o)
{
    return o && (in(type_of(o), 8, 13) || one_of(type_of(o), {49, 57}) || in(type_of(o), 92, 94));
}

bool IsBearingToNodeObs(const sObsDef* o) { return o && in(type_of(o), 10, 13) && has_to_node(o); }
// For types 10 to 13 the to-node alone separates a heading from a bearing to a node, so each such
// observation satisfies just one of the two predicates. Type 57 counts as a heading when it has no
// to-node and is never a bearing to a node.
bool IsHeadingObs(const sObsDef* o) { return o && (in(type_of(o), 10, 13) || type_of(o) == 57) && !has_to_node(o); }

bool IsFreeAngleObs(const sObsDef* o)
{
    // Requiring an id above 0 leaves out the second observation of a pair, whose id is negative,
    // as well as id 0.
    return o && one_of(type_of(o), {8, 11, 13}) && !has_to_node(o) && id_of(o) > 0;
}

bool IsFreeSpeedObs(const sObsDef* o) { return o && one_of(type_of(o), {56, 67}) && !has_to_node(o) && id_of(o) > 0; }
bool IsFreeVerticalSpeedObs(const sObsDef* o) { return o && type_of(o) == 77 && !has_to_node(o) && id_of(o) > 0; }
bool IsFreeObs(const sObsDef* o) { return IsFreeAngleObs(o) || IsFreeSpeedObs(o) || IsFreeVerticalSpeedObs(o); }
bool IsHeadingOrRotationZObs(const sObsDef* o) { return IsHeadingObs(o) || (o && type_of(o) == 94); }
bool IsTiltObs(const sObsDef* o) { return o && one_of(type_of(o), {46, 92, 93}); }
bool IsHeaveOrRovDepthObs(const sObsDef* o) { return o && one_of(type_of(o), {48, 51}); }
bool IsHeightAidingObs(const sObsDef* o) { return o && one_of(type_of(o), {40, 71, 72}); }
bool IsLinkObs(const sObsDef* o) { return o && one_of(type_of(o), {45, 49, 60}); }
bool IsHeightObs(const sObsDef* o) { return o && one_of(type_of(o), {20, 32, 40}); }
bool IsGenericObs(const sObsDef* o) { return o && type_of(o) == 61; }
bool IsTargetObs(const sObsDef* o) { return o && one_of(type_of(o), {78, 79}); }
bool IsSounderObs(const sObsDef* o) { return o && one_of(type_of(o), {50, 54, 73, 76, 80, 113}); }
bool IsSidescanObs(const sObsDef* o) { return o && one_of(type_of(o), {62, 74}); }
// Narrower than IsSounderObs and IsSidescanObs together: types 76 and 80 satisfy IsSounderObs but
// not this test.
bool IsSounderOrSidescanObs(const sObsDef* o) { return o && one_of(type_of(o), {50, 54, 62, 73, 74, 113}); }
bool IsPpsObs(const sObsDef* o) { return o && one_of(type_of(o), {110, 111}); }
bool IsAdcpObs(const sObsDef* o) { return o && type_of(o) == 113; }
bool IsFlsObs(const sObsDef* o) { return o && type_of(o) == 114; }

bool IsAttitudeOrHeadingObs(const sObsDef* o)
{
    return IsHeadingObs(o) || (o && (in(type_of(o), 46, 48) || type_of(o) == 51 || in(type_of(o), 92, 94)));
}

int32_t GetObsNegativeIdFlag(const sObsDef* o)
{
    if (!o) {
        return 0;
    }
    const int32_t t = type_of(o);
    const bool typed = in(t, 10, 13) || in(t, 46, 48) || one_of(t, {51, 57, 88}) || in(t, 91, 94);
    // A negative id counts only for the listed types: type 12 with id -5 gives 1, type 1 with id
    // -5 gives 0.
    return typed && id_of(o) < 0 ? 1 : 0;
}

bool IsTideOrDraftObs(const sObsDef* o) { return o && one_of(type_of(o), {59, 88}); }

bool IsComputationObs(const sObsDef* o)
{
    if (!o) {
        return false;
    }
    const int32_t t = type_of(o);
    // For three types the to-node decides, and they must be settled before the list below, which
    // does not contain them. Types 8 and 49 need a to-node, while type 57 must not have one.
    if (t == 8 || t == 49) {
        return has_to_node(o);
    }
    if (t == 57) {
        return !has_to_node(o);
    }
    return one_of(t, {1, 20, 50, 51, 54, 60, 62, 68, 69, 73, 74, 76, 80, 97, 113}) || in(t, 10, 13) || in(t, 30, 33) ||
           in(t, 37, 40) || in(t, 43, 48) || in(t, 92, 94);
}

bool IsCode11Or12Or14(int32_t code) { return one_of(code, {11, 12, 14}); }
bool IsCode20Or22Or23(int32_t code) { return one_of(code, {20, 22, 23}); }
bool IsCode2Or3Or21(int32_t code) { return one_of(code, {2, 3, 21}); }
bool IsCode51(int32_t code) { return code == 51; }
bool AlwaysFalse() { return false; }
int32_t Identity(int32_t value) { return value; }
bool HasNegativeSecondField(const void* record) { return record && get_i32(record, 4) < 0; }
bool IsMidNodeType(const sNodeDef* node) { return node && in(node->nType, 2, 4); }

// ---- system predicates ----

bool IsComputedSystem(const sSysDef* s) { return system_type_in(s, {0, 16, 41, 46}); }
// The system families overlap, so a true answer here does not rule out another: types 41 and 46
// are also computed systems, and type 24 is also a position source. Code that picks one branch by
// these predicates depends on the order of its tests.
bool IsSensorSystem(const sSysDef* s)
{
    return system_type_in(s, {5, 10, 22, 23, 24, 30, 31, 36, 37, 38, 39, 40, 41, 42, 46});
}
bool IsPositionSourceSystem(const sSysDef* s) { return system_type_in(s, {2, 10, 11, 12, 24}); }
bool IsNavigationSystem(const sSysDef* s) { return system_type_in(s, {10, 11, 12, 31}); }
bool IsUsblOrLaybackSystem(const sSysDef* s) { return system_type_in(s, {2, 24}); }
bool IsPositionOrDepthSystem(const sSysDef* s) { return system_type_in(s, {10, 11, 12, 24, 31, 38}); }
bool IsAttitudeSystem(const sSysDef* s) { return system_type_in(s, {3, 5, 40}); }
bool IsBundleSystem(const sSysDef* s) { return system_type_in(s, {37, 38, 39}); }
bool IsSounderOrSidescanSystem(const sSysDef* s) { return system_type_in(s, {1, 20, 25, 26, 27}); }
bool IsSounderLikeSystem(const sSysDef* s) { return system_type_in(s, {1, 20, 26, 29, 35, 45}); }
bool IsSinglebeamSystem(const sSysDef* s) { return system_type_in(s, {1}); }
bool IsMultibeamSystem(const sSysDef* s) { return system_type_in(s, {20}); }
bool IsMagnetometerSystem(const sSysDef* s) { return system_type_in(s, {35}); }
bool IsDredgingSystem(const sSysDef* s) { return system_type_in(s, {29}); }
bool IsAdcpSystem(const sSysDef* s) { return system_type_in(s, {45}); }
bool IsFlsSystem(const sSysDef* s) { return system_type_in(s, {47}); }
bool IsOutputSystem(const sSysDef* s) { return system_type_in(s, {15}); }
bool IsComputedAttitudeSystem(const sSysDef* s) { return system_type_in(s, {41}); }
bool IsComputedHeightSystem(const sSysDef* s) { return system_type_in(s, {46}); }
bool IsSidescanSystem(const sSysDef* s) { return system_type_in(s, {25, 27}); }
bool IsTimeSyncOrPpsSystem(const sSysDef* s) { return system_type_in(s, {18, 43}); }
bool IsMultibeamOrMultiTransducerSystem(const sSysDef* s) { return system_type_in(s, {20, 26}); }

// ---- object predicates ----

bool IsEarthOrSpaceObject(int32_t t) { return one_of(t, {101, 102}); }
bool IsEarthOrSpaceObject(const sObjDef* o) { return o && IsEarthOrSpaceObject(o->nType); }
bool IsVesselObject(int32_t t) { return one_of(t, {0, 10}); }
bool IsVesselObject(const sObjDef* o) { return !o || IsVesselObject(o->nType); }
bool IsVesselOrTowedObject(int32_t t) { return one_of(t, {0, 3, 10}); }
bool IsVesselOrTowedObject(const sObjDef* o)
{
    if (!o) {
        return true;
    }
    // The observation code outweighs the type: an object of type 3 carrying code 51000000 is
    // refused here and accepted by IsDependentObject. The overload on the bare type cannot see the
    // codes and still returns true for 3.
    return IsVesselOrTowedObject(o->nType) && !has_rov_depth_code(o);
}
bool IsDependentObject(int32_t t) { return one_of(t, {1, 2, 11, 13, 14, 20, 21}); }
bool IsDependentObject(const sObjDef* o) { return o && (IsDependentObject(o->nType) || has_rov_depth_code(o)); }
bool IsPipeBundleObject(int32_t t) { return t == 13; }
bool IsPipeBundleObject(const sObjDef* o) { return o && IsPipeBundleObject(o->nType); }
bool IsStreamerOrPipeBundleObject(int32_t t) { return one_of(t, {1, 13}); }
bool IsStreamerOrPipeBundleObject(const sObjDef* o) { return o && IsStreamerOrPipeBundleObject(o->nType); }
bool IsAdmissibleObject(int32_t t) { return t != 1 && t != 13; }
// The exact opposite of IsStreamerOrPipeBundleObject for every input, null included, so a change
// to the types of one must be made in the other.
bool IsAdmissibleObject(const sObjDef* o) { return !o || IsAdmissibleObject(o->nType); }
bool IsMobileObject(int32_t t) { return in(t, 0, 3) || in(t, 10, 15); }
// A literal 0 selects the overload on the type and means type 0, which is true, whereas nullptr
// selects this one and gives false.
bool IsMobileObject(const sObjDef* o) { return o && IsMobileObject(o->nType); }
// Differs from IsMobileObject only in leaving out type 15.
bool IsMobileObjectExceptLinkTool(int32_t t) { return in(t, 0, 3) || in(t, 10, 14); }
bool IsMobileObjectExceptLinkTool(const sObjDef* o) { return o && IsMobileObjectExceptLinkTool(o->nType); }
bool IsPlacedObject(int32_t t) { return one_of(t, {0, 2, 3, 10, 11, 12, 14, 15, 20}); }
bool IsPlacedObject(const sObjDef* o) { return o && IsPlacedObject(o->nType); }
bool IsPhysicalObject(const sObjDef* o) { return o && o->nType != 101 && o->nType != 102; }
bool HasObjectValue312(const sObjDef* o) { return o && get_i32(o, 312) > 0; }

bool IsZeroOffset(const void* r)
{
    return r && get_i32(r, 32) == 0 && get_i32(r, 36) == 0 && get_i32(r, 40) == 0;
}
// Null is tested here as well because IsZeroOffset returns false for it; negating that result
// alone would report an offset for a missing record.
bool HasOffset(const void* r) { return r && !IsZeroOffset(r); }
bool HasNodeOffset(const sNodeDef* n) { return n && (n->dOffsetX != 0.0 || n->dOffsetY != 0.0 || n->dOffsetZ != 0.0); }

// ---- tree views ----

int32_t GetObservationImage(int32_t t)
{
    // Families of the editors' image list; 5 stands for every other observation.
    if (t == 1) {
        return 1;
    }
    if (in(t, 2, 3)) {
        return 2;
    }
    if (in(t, 4, 5)) {
        return 3;
    }
    if (in(t, 6, 7)) {
        return 4;
    }
    if (t == 8) {
        return 6;
    }
    if (t == 9) {
        return 7;
    }
    if (in(t, 10, 13)) {
        return 8;
    }
    if (in(t, 20, 23)) {
        return 9;
    }
    if (t == 49) {
        return 10;
    }
    if (t == 33) {
        return 11;
    }
    if (t == 30) {
        return 12;
    }
    if (t == 31) {
        return 13;
    }
    if (one_of(t, {32, 40})) {
        return 14;
    }
    if (in(t, 37, 39)) {
        return 15;
    }
    if (in(t, 43, 45)) {
        return 16;
    }
    if (in(t, 46, 48)) {
        return 17;
    }
    if (one_of(t, {50, 54, 64, 65, 73, 98})) {
        return 18;
    }
    if (one_of(t, {51, 52})) {
        return 19;
    }
    if (one_of(t, {56, 57, 67, 77, 95}) || in(t, 99, 109)) {
        return 20;
    }
    if (one_of(t, {59, 71, 88})) {
        return 21;
    }
    if (one_of(t, {60, 97})) {
        return 22;
    }
    if (one_of(t, {62, 74})) {
        return 23;
    }
    if (one_of(t, {68, 69})) {
        return 24;
    }
    if (in(t, 92, 94)) {
        return 25;
    }
    // The type groups above do not overlap, so the order of the tests has no effect on the result,
    // and a new type needs to be added to one group only.
    return 5;
}

int32_t GetNodeImage(int32_t node_type, bool object_node, bool fixed)
{
    switch (node_type) {
    case 1: return 3;
    // The fixed flag matters for type 2 only, and the object flag for types 3 and 4 only.
    case 2: return fixed ? 6 : 1;
    case 3:
    case 4: return object_node ? 5 : 2;
    case 5: return 4;
    default: return 0;
    }
}

int32_t GetObjectImage(int32_t object_type, int32_t object_id)
{
    switch (object_type) {
    case 0:
    // Types 0 and 10 share their images, and the object with id 1 is shown with one of its own.
    case 10: return object_id == 1 ? 7 : 3;
    case 1: return 4;
    case 2: return 5;
    case 3: return 6;
    case 11: return 10;
    case 12: return 8;
    case 13: return 11;
    case 14: return 9;
    case 15: return 14;
    case 20: return 12;
    case 21: return 13;
    case 101: return 1;
    case 102: return 2;
    default: return 0;
    }
}

namespace {

SetupTreeItem& append_item(SetupTreeItem& parent, CString label, int32_t image, const void* record)
{
    SetupTreeItem item;
    item.label = std::move(label);
    item.image = image;
    // Only the address is kept, so the record must stay in its list for as long as the tree item
    // is used.
    item.record = record;
    parent.children.push_back(std::move(item));
    // Growing the vector may move its elements, so a reference returned earlier for the same
    // parent must not be used after this call.
    return parent.children.back();
}

CString name_of(const void* record, size_t offset, size_t size)
{
    return CString(get_text(record, offset, size).c_str());
}

} // namespace

SetupTreeItem& InsertObservationTreeItem(SetupTreeItem& parent, const sObsDef& o, int32_t image_base)
{
    return append_item(parent, name_of(&o, 12, sizeof o.szName), image_base + GetObservationImage(o.nType), &o);
}

SetupTreeItem& InsertNodeTreeItem(SetupTreeItem& parent, const sNodeDef& n, int32_t image_base)
{
    static constexpr int32_t kOffsets[6] = {0, 3, 1, 2, 2, 4};
    // The range test guards the table index; other node types get the plain base image. The table
    // equals GetNodeImage with both flags false, so the two have to be changed together.
    const int32_t offset = in(n.nType, 1, 5) ? kOffsets[n.nType] : 0;
    return append_item(parent, name_of(&n, 12, sizeof n.szName), image_base + offset, &n);
}

SetupTreeItem& InsertObjectTreeItem(SetupTreeItem& parent, const sObjDef& o, int32_t image_base)
{
    return append_item(parent, name_of(&o, 12, sizeof o.szName), image_base + GetObjectImage(o.nType, o.nObjectId), &o);
}

SetupTreeItem& InsertSystemTreeItem(SetupTreeItem& parent, const sSysDef& s, int32_t image_base)
{
    // The type is added to the base directly. With the base of 40 used by FillSystemTree, type 47
    // gives 87, while type 49 would give 89, the image that a type 1 observation gets from base
    // 88.
    return append_item(parent, name_of(&s, 80, sizeof s.szName), image_base + s.nType, &s);
}

void InsertSystemObservations(SetupTreeItem& parent, const CObsDefList& observations, int32_t system_id,
                              int32_t image_base)
{
    for (POSITION p = observations.GetHeadPosition(); p;) {
        const sObsDef* o = observations.GetNextRecord(p);
        if (o->nSystemId == system_id) {
            InsertObservationTreeItem(parent, *o, image_base);
        }
    }
}

int32_t FillSystemTree(int32_t mode, SetupTreeItem& parent, const CObsDefList& observations,
                       bool exclude_offset_systems, const CSysDefList& systems)
{
    if (mode == 1) {
        for (POSITION p = observations.GetHeadPosition(); p;) {
            InsertObservationTreeItem(parent, *observations.GetNextRecord(p), 88);
        }
        return 0;
    }
    if (mode != 0) {
        // Nothing is appended for other modes: mode 3 returns 2, for example.
        return mode - 1;
    }
    for (POSITION p = systems.GetHeadPosition(); p;) {
        const sSysDef* s = systems.GetNextRecord(p);
        if (s->nType == 18 || (exclude_offset_systems && s->nType == 16)) {
            continue;
        }
        // The reference stays valid through the next call because observations are appended to the
        // item's own children and not to the parent's.
        SetupTreeItem& item = InsertSystemTreeItem(parent, *s, 40);
        InsertSystemObservations(item, observations, s->nSystemId, 88);
        if (item.children.empty()) {
            // The item is inserted first and removed again if no observation belongs to the
            // system. It is still the parent's last child at this point, so pop_back removes the
            // right one, and the reference must not be used afterwards.
            parent.children.pop_back();
        }
    }
    return 0;
}
