/*
 * Implements concrete sensor kinds: their stored form, JSON, text output and equality, and for the
 * two echosounders also the conversion from setup records. The writers put the shared base part
 * first, then an int32 version of the kind, then fields without tags in an order that the matching
 * ReadOwn repeats. Loading runs ReadBase and ReadOwn on a copy that replaces the object only on
 * success. Newer versions append fields, which the readers take behind version tests. The motion,
 * observation and position kinds share their latency handling through LatencyProperty.
 */
#include "surveyconfig/system_kinds.h"

#include "serialization/json/json_helpers.h"
#include "setup/records/def_records.h"
#include "setup/records/record_bytes.h"

#include <ostream>

namespace Vexlo::SurveyConfig {

namespace {

const char* text(bool value)
{
    return value ? "true" : "false";
}

// The member when the object has it and it is not null; jsoncpp's own lookups throw for a value
// that is not an object.
const ::Json::Value* present(const ::Json::Value& object, const char* name)
{
    if (!object.isObject()) {
        return nullptr;
    }
    const ::Json::Value* m = object.find(name, name + std::char_traits<char>::length(name));
    return m != nullptr && !m->isNull() ? m : nullptr;
}

// Reads a whole system (base part, then the kind's part) on a copy: a stream that fails leaves
// the system as it was.
template <typename Kind, typename ReadOwn> void read_system(Kind& system, IArchive& archive, ReadOwn read_own)
{
    ReadAtomically(system, [&](Kind& copy) {
        // The base part comes first in the stream, so ReadBase has to run before the kind's
        // reader. Both can fail after some fields are set, which is why both work on the copy.
        copy.ReadBase(archive);
        (copy.*read_own)(archive);
    });
}

} // namespace

// Translates a setup unit code into the id used by the systems. Several codes share a result, for
// example 1, 4 and 21 all give 2, and a code that is not listed gives 0. The factor matters for
// code 25 alone.
int32_t GetSystemUnitId(int32_t setup_unit_type, double unit_factor)
{
    switch (setup_unit_type) {
    case 1: case 4: case 21: return 2;
    case 2: case 6: return 5;
    case 5: return 4;
    case 7: return 6;
    case 12: return 7;
    // The factor is compared exactly: 1.0 gives 1, the two listed fractions give 2 and anything
    // else gives 14. A caller that passes 0.0, as the single-beam constructor does, therefore gets
    // 14 for this code.
    case 25:
        if (unit_factor == 1.0) {
            return 1;
        }
        return unit_factor == 0.3048 || unit_factor == 0.304800609601219 ? 2 : 14;
    case 0: case 3: case 20: return 1;
    case 27: return 1001;
    case 28: return 1003;
    case 29: return 1002;
    case 30: return 1004;
    default: return 0;
    }
}

// ---- LatencyProperty ---------------------------------------------------------------------

void LatencyProperty::LatencyToJson(::Json::Value& object) const
{
    // Zero can be left out because LatencyFromJson assumes it for a missing member.
    if (m_dTotalLatency != 0.0) {
        object["latency"] = m_dTotalLatency;
    }
    if (m_dOnlineAppliedLatency != 0.0) {
        object["online-applied-latency"] = m_dOnlineAppliedLatency;
    }
}

// Assigns both fields even when the members are missing, so an earlier latency is reset to 0 and
// does not linger.
void LatencyProperty::LatencyFromJson(const ::Json::Value& object)
{
    m_dTotalLatency = Json::get_double_or(object, "latency", 0.0);
    m_dOnlineAppliedLatency = Json::get_double_or(object, "online-applied-latency", 0.0);
}

bool LatencyProperty::LatencyEquals(const LatencyProperty& other) const
{
    return m_dTotalLatency == other.m_dTotalLatency && m_dOnlineAppliedLatency == other.m_dOnlineAppliedLatency;
}

// ---- SystemMbe ---------------------------------------------------------------------------

SystemMbe::SystemMbe(const sSysDef& definition, const void* r, double f)
    : SystemBase(definition, setup_record::get_i32(r, 32))
{
    using namespace setup_record;
    // The numbers are byte offsets into the record. The base constructor has already taken the
    // first head's node id from offset 32 and set the slot to 0.
    m_nManufacturerId = get_i32(r, 212);
    m_nModelId = get_i32(r, 216);
    m_nMaxBeamCount = get_u16(r, 8);
    // Only the exact value 1 means combined, whereas the heave flag at 72 counts any non-zero
    // value as true.
    m_bUseCombinedNode = get_i32(r, 28) == 1;
    m_dPitchOffset[0] = get_f32(r, 56);
    m_dRollOffset[0] = get_f32(r, 48);
    m_dHeadingOffset[0] = get_f32(r, 40);
    m_TpuParameters = TpuParameters::FromMultibeamRecord(r, f);
    // The steering directions here and the two scales below are fixed values, not taken from the
    // record.
    m_bTxSteerPositiveForward = true;
    m_bRxSteerPositiveStarboard = true;
    // The sense is inverted: 0 in the record means sonar-relative.
    m_bTxSonarRelative = get_i32(r, 64) == 0;
    m_bRxSonarRelative = get_i32(r, 68) == 0;
    m_bIsHeaveCompensated = get_i32(r, 72) != 0;
    m_fBeamWidthAlong = get_f32(r, 84);
    m_fBeamWidthAcross = get_f32(r, 88);
    m_fSteeringAngle = get_f32(r, 92);
    m_fTravelTimeScale = 1.0f;
    m_fBeamAngleScale = 1.0f;
    // With a combined node both heads share the first head's mounting, and the record's second set
    // at 36, 44, 52 and 60 is ignored. If offset 48 holds a roll of 1.5, both heads get 1.5
    // whatever 52 holds. Otherwise the second head takes its own node and angles. This has to
    // follow the assignments of index 0 above, from which it copies.
    if (m_bUseCombinedNode) {
        m_nNodeIdAdditional = m_nNodeId;
        m_dPitchOffset[1] = m_dPitchOffset[0];
        m_dRollOffset[1] = m_dRollOffset[0];
        m_dHeadingOffset[1] = m_dHeadingOffset[0];
    } else {
        m_nNodeIdAdditional = get_i32(r, 36);
        m_dPitchOffset[1] = get_f32(r, 60);
        m_dRollOffset[1] = get_f32(r, 52);
        m_dHeadingOffset[1] = get_f32(r, 44);
    }
}

void SystemMbe::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    WriteBase(archive);
    // The 4 is the version of this kind's part, apart from the one-byte version in the base part.
    // The final 2 is the number of head blocks that follow.
    archive.write_int32(4)
        .write_int32(m_nManufacturerId)
        .write_int32(m_nModelId)
        .write_int32(m_nMaxBeamCount)
        .write_bool(m_bUseCombinedNode)
        .write_int32(m_nSlotId)
        .write_int32(2);
    // WriteBase does not store the node, so the first head block carries m_nNodeId and the second
    // the additional node.
    const int32_t nodes[2] = {m_nNodeId, m_nNodeIdAdditional};
    for (int head = 0; head < 2; ++head) {
        archive.write_int32(nodes[head])
            .write_double(m_dPitchOffset[head])
            .write_double(m_dRollOffset[head])
            .write_double(m_dHeadingOffset[head]);
    }
    archive.write_bool(m_bTxSteerPositiveForward)
        .write_bool(m_bRxSteerPositiveStarboard)
        .write_bool(m_bTxSonarRelative)
        .write_bool(m_bRxSonarRelative);
    m_TpuParameters.serialize_to(archive, 0);
    // The across width is stored before the along width. Both are floats, so swapping them on one
    // side only would go unnoticed by the reader and exchange the two values.
    archive.write_bool(m_bIsHeaveCompensated)
        .write_float(m_fBeamWidthAcross)
        .write_float(m_fBeamWidthAlong)
        .write_float(m_fSteeringAngle)
        .write_float(m_fTravelTimeScale)
        .write_float(m_fBeamAngleScale);
}

void SystemMbe::serialize_from(IArchive& archive)
{
    read_system(*this, archive, &SystemMbe::ReadOwn);
}

void SystemMbe::ReadOwn(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    // Version 0 is refused here, while the motion, observation and position readers accept it.
    if (version < 1 || version > 4) {
        FailVersion(archive, "SystemMbe");
    }
    // The base part holds neither slot nor node, so they are collected in locals and assigned at
    // the end. The slot is always stored; the node keeps -1 when the stream has no head block.
    int32_t slot = -1;
    int32_t node = -1;
    int32_t heads = 0;
    archive.read_int32(m_nManufacturerId)
        .read_int32(m_nModelId)
        .read_int32(m_nMaxBeamCount)
        .read_bool(m_bUseCombinedNode)
        .read_int32(slot)
        .read_int32(heads);
    // Head blocks beyond the second are not read.
    if (heads >= 1) {
        archive.read_int32(node).read_double(m_dPitchOffset[0]).read_double(m_dRollOffset[0]).read_double(
            m_dHeadingOffset[0]);
    }
    // With a single stored head, the additional node and the second set of angles keep the values
    // that the copy brought along.
    if (heads >= 2) {
        archive.read_int32(m_nNodeIdAdditional)
            .read_double(m_dPitchOffset[1])
            .read_double(m_dRollOffset[1])
            .read_double(m_dHeadingOffset[1]);
    }
    archive.read_bool(m_bTxSteerPositiveForward)
        .read_bool(m_bRxSteerPositiveStarboard)
        .read_bool(m_bTxSonarRelative)
        .read_bool(m_bRxSonarRelative);
    // The TPU parameters read their own stored form. They sit in the middle of the layout in every
    // version, so they must be consumed before the version-dependent fields can be reached.
    m_TpuParameters.serialize_from(archive);
    // The tests build on each other: a version 3 stream yields the heave flag and the beam widths
    // but no scales. Fields that are not stored keep the copy's values, which are the defaults for
    // a system fresh from CreateSystem.
    if (version >= 2) {
        archive.read_bool(m_bIsHeaveCompensated);
    }
    if (version >= 3) {
        archive.read_float(m_fBeamWidthAcross).read_float(m_fBeamWidthAlong).read_float(m_fSteeringAngle);
    }
    if (version >= 4) {
        archive.read_float(m_fTravelTimeScale).read_float(m_fBeamAngleScale);
    }
    m_nSlotId = slot;
    m_nNodeId = node;
}

::Json::Value& SystemMbe::ToJson(::Json::Value& object) const
{
    SystemBase::ToJson(object);
    object["TODO"] = true;
    return object;
}

void SystemMbe::FromJson(const ::Json::Value& object)
{
    ReadBaseJson(object);
}

bool SystemMbe::Equals(const SystemBase& other_system) const
{
    const auto* o = dynamic_cast<const SystemMbe*>(&other_system);
    // The cast also succeeds for a class derived from this one, so the type codes are compared as
    // well. The base fields are left to operator==.
    if (o == nullptr || other_system.GetSystemType() != GetSystemType()) {
        return false;
    }
    // Angles are compared exactly, without a tolerance like the one of NodeDef, so a rounding
    // difference in one angle makes the systems unequal.
    for (int h = 0; h < 2; ++h) {
        if (m_dPitchOffset[h] != o->m_dPitchOffset[h] || m_dRollOffset[h] != o->m_dRollOffset[h] ||
            m_dHeadingOffset[h] != o->m_dHeadingOffset[h]) {
            return false;
        }
    }
    return m_nNodeIdAdditional == o->m_nNodeIdAdditional && m_nManufacturerId == o->m_nManufacturerId &&
           m_nModelId == o->m_nModelId && m_nMaxBeamCount == o->m_nMaxBeamCount &&
           m_bUseCombinedNode == o->m_bUseCombinedNode && m_bTxSteerPositiveForward == o->m_bTxSteerPositiveForward &&
           m_bRxSteerPositiveStarboard == o->m_bRxSteerPositiveStarboard &&
           m_bTxSonarRelative == o->m_bTxSonarRelative && m_bRxSonarRelative == o->m_bRxSonarRelative &&
           m_bIsHeaveCompensated == o->m_bIsHeaveCompensated && m_fBeamWidthAlong == o->m_fBeamWidthAlong &&
           m_fBeamWidthAcross == o->m_fBeamWidthAcross && m_fSteeringAngle == o->m_fSteeringAngle &&
           m_TpuParameters == o->m_TpuParameters && m_fBeamAngleScale == o->m_fBeamAngleScale &&
           m_fTravelTimeScale == o->m_fTravelTimeScale;
}

void SystemMbe::Print(std::ostream& out) const
{
    // Begins with a comma because operator<< has just printed the base fields; it also adds the
    // closing bracket afterwards.
    out << ", m_dPitchOffset[0]=" << m_dPitchOffset[0] << ", m_dRollOffset[0]=" << m_dRollOffset[0]
        << ", m_dHeadingOffset[0]=" << m_dHeadingOffset[0] << ", m_nNodeIdAdditional=" << m_nNodeIdAdditional
        << ", m_dPitchOffset[1]=" << m_dPitchOffset[1] << ", m_dRollOffset[1]=" << m_dRollOffset[1]
        << ", m_dHeadingOffset[1]=" << m_dHeadingOffset[1] << ", m_nManufacturerId=" << m_nManufacturerId
        << ", m_nModelId=" << m_nModelId << ", m_nMaxBeamCount=" << m_nMaxBeamCount
        << ", m_bUseCombinedNode=" << text(m_bUseCombinedNode)
        << ", m_bTxSteerPositiveForward=" << text(m_bTxSteerPositiveForward)
        << ", m_bRxSteerPositiveStarboard=" << text(m_bRxSteerPositiveStarboard)
        << ", m_bTxSonarRelative=" << text(m_bTxSonarRelative) << ", m_bRxSonarRelative=" << text(m_bRxSonarRelative)
        << ", m_bIsHeaveCompensated=" << text(m_bIsHeaveCompensated) << ", m_fBeamWidthAcross=" << m_fBeamWidthAcross
        << ", m_fBeamWidthAlong=" << m_fBeamWidthAlong << ", m_fSteeringAngle=" << m_fSteeringAngle
        << ", m_fTravelTimeScale=" << m_fTravelTimeScale << ", m_fBeamAngleScale=" << m_fBeamAngleScale
        << ", TPUParameters: " << m_TpuParameters;
}

// ---- SystemMru ---------------------------------------------------------------------------

uint8_t SystemMru::SetUsage(bool heading, bool pitch, bool roll, bool heave)
{
    // Builds the whole mask anew, so a channel passed as false is switched off even if it was on
    // before.
    m_nUsage = static_cast<uint8_t>((heading ? kHeading : 0) | (pitch ? kPitch : 0) | (roll ? kRoll : 0) |
                                    (heave ? kHeave : 0));
    return m_nUsage;
}

void SystemMru::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    WriteBase(archive);
    // The two zeros after the rotation type are reserved places in the layout; ReadOwn reads them
    // and drops them.
    archive.write_int32(3)
        .write_uint8(m_nUsage)
        .write_int32(m_nSlotId)
        .write_int32(m_nNodeId)
        .write_bool(m_bRollHeelStarboard)
        .write_bool(m_bPitchBowUp)
        .write_bool(m_bHeaveUp)
        .write_int32(m_AngleRotationType)
        .write_int32(0)
        .write_int32(0)
        .write_double(m_dTotalLatency);
    // The order is the stored format. The first fourteen values belong to version 1, the two
    // conversion factors to version 2 and the online-applied latency to version 3. Pitch precedes
    // roll among the offsets, but roll precedes pitch among the offset deviations. A new value has
    // to go to the end together with a new version.
    for (double v : {m_dCmOPitch, m_dCmORoll, m_dCmOHeading, m_dCmOHeave, m_dYawOffset, m_dHeaveDelay, m_dSDRollPitch,
                     m_dSDHeading, m_dSDHeaveFixed, m_dSDHeaveVariable, m_dSDRollOffset, m_dSDPitchOffset,
                     m_dSDHeadingOffset, m_dSDHeaveOffset, m_dHeaveMeterConv, m_dAngleDegConv,
                     m_dOnlineAppliedLatency}) {
        archive.write_double(v);
    }
}

void SystemMru::serialize_from(IArchive& archive)
{
    read_system(*this, archive, &SystemMru::ReadOwn);
}

void SystemMru::ReadOwn(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    // Version 0 passes and stands for a part without further fields: nothing more is read, and
    // slot and node end up as -1.
    if (version > 3) {
        FailVersion(archive, "SystemMru");
    }
    int32_t slot = -1;
    int32_t node = -1;
    if (version >= 1) {
        int32_t reserved = 0;
        archive.read_uint8(m_nUsage)
            .read_int32(slot)
            .read_int32(node)
            .read_bool(m_bRollHeelStarboard)
            .read_bool(m_bPitchBowUp)
            .read_bool(m_bHeaveUp)
            .read_int32(m_AngleRotationType)
            .read_int32(reserved)
            .read_int32(reserved)
            .read_double(m_dTotalLatency);
        // Takes addresses so that one loop can fill the fields; the list must match the first
        // fourteen entries of serialize_to in order. The last three entries there are read below,
        // behind their versions.
        for (double* v : {&m_dCmOPitch, &m_dCmORoll, &m_dCmOHeading, &m_dCmOHeave, &m_dYawOffset, &m_dHeaveDelay,
                          &m_dSDRollPitch, &m_dSDHeading, &m_dSDHeaveFixed, &m_dSDHeaveVariable, &m_dSDRollOffset,
                          &m_dSDPitchOffset, &m_dSDHeadingOffset, &m_dSDHeaveOffset}) {
            archive.read_double(*v);
        }
        // Older writers stored the variable heave deviation as a percentage.
        if (m_dSDHeaveVariable >= 0.5) {
            // The size of the value decides, not the version: a stored 5.0 becomes 0.05, while
            // 0.05 stays as it is.
            m_dSDHeaveVariable /= 100.0;
        }
    }
    // An older stream ends before the conversion factors, so they keep the values the copy had.
    if (version >= 2) {
        archive.read_double(m_dHeaveMeterConv).read_double(m_dAngleDegConv);
    }
    if (version >= 3) {
        archive.read_double(m_dOnlineAppliedLatency);
    }
    m_nSlotId = slot;
    m_nNodeId = node;
}

::Json::Value& SystemMru::ToJson(::Json::Value& object) const
{
    SystemBase::ToJson(object);
    LatencyToJson(object);
    // SystemBase::ToJson has already added the node. The default node is taken out again, and
    // ReadJson puts it back when the member is missing.
    if (m_nNodeId == kDefaultNodeId) {
        object.removeMember("node");
    }
    // A setting is written only when a channel that needs it is in use. A heave delay of 0.2 on a
    // system without heave is therefore dropped and reads back as 0.
    if (m_dHeaveDelay != 0.0 && UsesHeave()) {
        object["heave-delay"] = m_dHeaveDelay;
    }
    if (UsesPitch() || UsesRoll() || UsesHeading()) {
        if (m_AngleRotationType != 0) {
            object["angle-rotation-type"] = m_AngleRotationType;
        }
        if (m_dAngleDegConv != 1.0) {
            object["angle-deg-conv"] = m_dAngleDegConv;
        }
    }
    if (m_dHeaveMeterConv != 1.0 && UsesHeave()) {
        object["heave-meter-conv"] = m_dHeaveMeterConv;
    }
    // Heading alone does not bring the yaw offset into the object, although it is enough for the
    // two angle members above.
    if (m_dYawOffset != 0.0 && (UsesPitch() || UsesRoll())) {
        object["yaw-offset"] = m_dYawOffset;
    }
    // The presence of a channel's block is what marks it as used, because the mask itself is not
    // written. The block is therefore written even when its values are all defaults. The same
    // holds for roll, heading and heave below.
    if (UsesPitch()) {
        ::Json::Value& pitch = object["pitch"];
        pitch["positive-bow-up"] = m_bPitchBowUp;
        pitch["offset"] = m_dCmOPitch;
        pitch["offset-sd"] = m_dSDPitchOffset;
    }
    if (UsesRoll()) {
        ::Json::Value& roll = object["roll"];
        // The key and the field are named differently, but the value passes without inversion here
        // and in ReadJson. Both sides have to change together.
        roll["positive-port-up"] = m_bRollHeelStarboard;
        roll["offset"] = m_dCmORoll;
        roll["offset-sd"] = m_dSDRollOffset;
    }
    if (UsesHeading()) {
        ::Json::Value& heading = object["heading"];
        heading["offset"] = m_dCmOHeading;
        heading["offset-sd"] = m_dSDHeadingOffset;
    }
    if (UsesHeave()) {
        ::Json::Value& heave = object["heave"];
        heave["positive-up"] = m_bHeaveUp;
        heave["offset"] = m_dCmOHeave;
        heave["offset-sd"] = m_dSDHeaveOffset;
    }
    ::Json::Value sd(::Json::objectValue);
    // Roll and pitch share one observation deviation, so either channel is enough to write it.
    if (UsesPitch() || UsesRoll()) {
        sd["roll-pitch"] = m_dSDRollPitch;
    }
    if (UsesHeading()) {
        sd["heading"] = m_dSDHeading;
    }
    if (UsesHeave()) {
        sd["heave-fixed"] = m_dSDHeaveFixed;
        sd["heave-variable"] = m_dSDHeaveVariable;
    }
    // Written even when it is empty, because ReadJson throws if the member is missing.
    object["observation-sd"] = sd;
    return object;
}

void SystemMru::FromJson(const ::Json::Value& object)
{
    // ReadJson may throw at the missing observation-sd, after it has set most of the fields.
    // Working on a copy keeps the system unchanged in that case.
    ReadAtomically(*this, [&](SystemMru& copy) { copy.ReadJson(object); });
}

void SystemMru::ReadJson(const ::Json::Value& object)
{
    ReadBaseJson(object);
    // The base reader gives 0 when there is no node member, which is how ToJson expresses the
    // default node.
    if (m_nNodeId == 0) {
        m_nNodeId = kDefaultNodeId;
    }
    LatencyFromJson(object);
    m_dHeaveDelay = Json::get_double_or(object, "heave-delay", 0.0);
    m_AngleRotationType = Json::get_int_or(object, "angle-rotation-type", 0);
    m_dAngleDegConv = Json::get_double_or(object, "angle-deg-conv", 1.0);
    m_dHeaveMeterConv = Json::get_double_or(object, "heave-meter-conv", 1.0);
    m_dYawOffset = Json::get_double_or(object, "yaw-offset", 0.0);
    // The mask is rebuilt from the blocks found. An empty "pitch": {} switches pitch on with
    // bow-up true, offset 0 and deviation 0.05, while a missing or null pitch leaves it off. A
    // channel that is off keeps the offset and deviation it had before the call.
    m_nUsage = 0;
    if (const ::Json::Value* pitch = present(object, "pitch")) {
        m_nUsage |= kPitch;
        m_bPitchBowUp = Json::get_bool_or(*pitch, "positive-bow-up", true);
        m_dCmOPitch = Json::get_double_or(*pitch, "offset", 0.0);
        m_dSDPitchOffset = Json::get_double_or(*pitch, "offset-sd", 0.05);
    }
    if (const ::Json::Value* roll = present(object, "roll")) {
        m_nUsage |= kRoll;
        m_bRollHeelStarboard = Json::get_bool_or(*roll, "positive-port-up", true);
        m_dCmORoll = Json::get_double_or(*roll, "offset", 0.0);
        m_dSDRollOffset = Json::get_double_or(*roll, "offset-sd", 0.05);
    }
    if (const ::Json::Value* heading = present(object, "heading")) {
        m_nUsage |= kHeading;
        m_dCmOHeading = Json::get_double_or(*heading, "offset", 0.0);
        m_dSDHeadingOffset = Json::get_double_or(*heading, "offset-sd", 0.05);
    }
    if (const ::Json::Value* heave = present(object, "heave")) {
        m_nUsage |= kHeave;
        m_bHeaveUp = Json::get_bool_or(*heave, "positive-up", true);
        m_dCmOHeave = Json::get_double_or(*heave, "offset", 0.0);
        m_dSDHeaveOffset = Json::get_double_or(*heave, "offset-sd", 0.05);
    }
    const ::Json::Value* sd = present(object, "observation-sd");
    // Required even when no channel is in use; an empty object is enough, since the single values
    // have defaults.
    if (sd == nullptr) {
        throw Json::Not_found("observation-sd");
    }
    // These tests depend on m_nUsage, so they have to follow the four channel blocks above.
    // Deviations of unused channels are not touched.
    if (UsesPitch() || UsesRoll()) {
        m_dSDRollPitch = Json::get_double_or(*sd, "roll-pitch", 0.01);
    }
    if (UsesHeading()) {
        m_dSDHeading = Json::get_double_or(*sd, "heading", 0.01);
    }
    if (UsesHeave()) {
        m_dSDHeaveFixed = Json::get_double_or(*sd, "heave-fixed", 0.05);
        m_dSDHeaveVariable = Json::get_double_or(*sd, "heave-variable", 0.05);
    }
}

bool SystemMru::Equals(const SystemBase& other_system) const
{
    const auto* o = dynamic_cast<const SystemMru*>(&other_system);
    if (o == nullptr || other_system.GetSystemType() != GetSystemType()) {
        return false;
    }
    // Fields of unused channels are compared too, so two systems that produce the same JSON can
    // still be unequal.
    return m_nUsage == o->m_nUsage && m_bRollHeelStarboard == o->m_bRollHeelStarboard &&
           m_bPitchBowUp == o->m_bPitchBowUp && m_bHeaveUp == o->m_bHeaveUp &&
           m_AngleRotationType == o->m_AngleRotationType && m_dHeaveMeterConv == o->m_dHeaveMeterConv &&
           m_dAngleDegConv == o->m_dAngleDegConv && LatencyEquals(*o) && m_dCmOPitch == o->m_dCmOPitch &&
           m_dCmORoll == o->m_dCmORoll && m_dCmOHeading == o->m_dCmOHeading && m_dCmOHeave == o->m_dCmOHeave &&
           m_dYawOffset == o->m_dYawOffset && m_dHeaveDelay == o->m_dHeaveDelay &&
           m_dSDRollPitch == o->m_dSDRollPitch && m_dSDHeading == o->m_dSDHeading &&
           m_dSDHeaveFixed == o->m_dSDHeaveFixed && m_dSDHeaveVariable == o->m_dSDHeaveVariable &&
           m_dSDRollOffset == o->m_dSDRollOffset && m_dSDPitchOffset == o->m_dSDPitchOffset &&
           m_dSDHeadingOffset == o->m_dSDHeadingOffset && m_dSDHeaveOffset == o->m_dSDHeaveOffset;
}

void SystemMru::Print(std::ostream& out) const
{
    // The cast makes the mask print as a number; a uint8_t would be printed as a character.
    out << ", m_nUsage=" << static_cast<int>(m_nUsage) << ", m_bRollHeelStarboard=" << text(m_bRollHeelStarboard)
        << ", m_bPitchBowUp=" << text(m_bPitchBowUp) << ", m_bHeaveUp=" << text(m_bHeaveUp)
        << ", m_AngleRotationType=" << m_AngleRotationType << ", m_dHeaveMeterConv=" << m_dHeaveMeterConv
        << ", m_dAngleDegConv=" << m_dAngleDegConv << ", m_dCmOPitch=" << m_dCmOPitch << ", m_dCmORoll=" << m_dCmORoll
        << ", m_dCmOHeading=" << m_dCmOHeading << ", m_dCmOHeave=" << m_dCmOHeave << ", m_dYawOffset=" << m_dYawOffset
        << ", m_dHeaveDelay=" << m_dHeaveDelay << ", m_dSDRollPitch=" << m_dSDRollPitch
        << ", m_dSDHeading=" << m_dSDHeading << ", m_dSDHeaveFixed=" << m_dSDHeaveFixed
        << ", m_dSDHeaveVariable=" << m_dSDHeaveVariable << ", m_dSDRollOffset=" << m_dSDRollOffset
        << ", m_dSDPitchOffset=" << m_dSDPitchOffset << ", m_dSDHeadingOffset=" << m_dSDHeadingOffset
        << ", m_dSDHeaveOffset=" << m_dSDHeaveOffset << ", m_dTotalLatency=" << m_dTotalLatency
        << ", m_dOnlineAppliedLatency=" << m_dOnlineAppliedLatency;
}

// ---- SystemObs ---------------------------------------------------------------------------

void SystemObs::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    WriteBase(archive);
    // The node is stored before the slot here, the reverse of SystemMru. The online-applied
    // latency stands apart from the total latency, at the end, because version 1 does not have it.
    archive.write_int32(2)
        .write_int32(m_nObsType)
        .write_int32(m_nUnitID)
        .write_double(m_dTotalLatency)
        .write_int32(m_nNodeId)
        .write_int32(m_nSlotId)
        .write_double(m_dCmO)
        .write_double(m_dScaleFactor)
        .write_double(m_dSD)
        .write_double(m_dOnlineAppliedLatency);
}

void SystemObs::serialize_from(IArchive& archive)
{
    read_system(*this, archive, &SystemObs::ReadOwn);
}

void SystemObs::ReadOwn(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    // Version 0 passes here as well and leaves only the base part read, with slot and node at -1.
    if (version > 2) {
        FailVersion(archive, "SystemObs");
    }
    int32_t slot = -1;
    int32_t node = -1;
    if (version >= 1) {
        archive.read_int32(m_nObsType)
            .read_int32(m_nUnitID)
            .read_double(m_dTotalLatency)
            .read_int32(node)
            .read_int32(slot)
            .read_double(m_dCmO)
            .read_double(m_dScaleFactor)
            .read_double(m_dSD);
    }
    // A version 1 stream ends before this value; reading it regardless would eat the first bytes
    // of whatever follows the system.
    if (version >= 2) {
        archive.read_double(m_dOnlineAppliedLatency);
    }
    m_nSlotId = slot;
    m_nNodeId = node;
}

::Json::Value& SystemObs::ToJson(::Json::Value& object) const
{
    SystemBase::ToJson(object);
    LatencyToJson(object);
    // Type, unit, offset and deviation are written whatever their value; only the scale factor is
    // left out at its default of 1.
    object["obs-type"] = m_nObsType;
    object["unit-id"] = m_nUnitID;
    if (m_dScaleFactor != 1.0) {
        object["scale-factor"] = m_dScaleFactor;
    }
    object["offset"] = m_dCmO;
    object["sd"] = m_dSD;
    return object;
}

void SystemObs::FromJson(const ::Json::Value& object)
{
    ReadAtomically(*this, [&](SystemObs& copy) {
        copy.ReadBaseJson(object);
        copy.LatencyFromJson(object);
        // The one member that is read without a default. The base fields and latencies are already
        // set at this point, so an exception from here must hit the copy and not the system
        // itself.
        copy.m_nObsType = Json::get_int(object, "obs-type");
        copy.m_nUnitID = Json::get_int_or(object, "unit-id", 0);
        copy.m_dScaleFactor = Json::get_double_or(object, "scale-factor", 1.0);
        copy.m_dCmO = Json::get_double_or(object, "offset", 0.0);
        copy.m_dSD = Json::get_double_or(object, "sd", 0.01);
    });
}

bool SystemObs::Equals(const SystemBase& other_system) const
{
    const auto* o = dynamic_cast<const SystemObs*>(&other_system);
    if (o == nullptr || other_system.GetSystemType() != GetSystemType()) {
        return false;
    }
    // LatencyEquals covers the two fields of the shared helper class, which the base comparison
    // does not know.
    return m_nObsType == o->m_nObsType && m_nUnitID == o->m_nUnitID && m_dCmO == o->m_dCmO &&
           m_dScaleFactor == o->m_dScaleFactor && m_dSD == o->m_dSD && LatencyEquals(*o);
}

void SystemObs::Print(std::ostream& out) const
{
    out << ", m_nObsType=" << m_nObsType << ", m_nUnitID=" << m_nUnitID << ", m_dCmO=" << m_dCmO
        << ", m_dScaleFactor=" << m_dScaleFactor << ", m_dSD=" << m_dSD << ", m_dTotalLatency=" << m_dTotalLatency
        << ", m_dOnlineAppliedLatency=" << m_dOnlineAppliedLatency;
}

// ---- SystemPos ---------------------------------------------------------------------------

void SystemPos::ScaleStandardDeviations(double factor)
{
    // Works on the stored values, so the effect adds up: deviations 1, 2, 3 scaled by 2 become 2,
    // 4, 6, and a second call makes them 4, 8, 12.
    for (double& sd : m_dSD) {
        sd *= factor;
    }
}

void SystemPos::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    WriteBase(archive);
    // The zero between node and slot is a reserved place that ReadOwn reads and drops; removing it
    // would shift the slot and all the doubles.
    archive.write_int32(2)
        .write_int32(m_nNodeId)
        .write_int32(0)
        .write_int32(m_nSlotId)
        .write_double(m_dTotalLatency)
        .write_double(m_dSD[0])
        .write_double(m_dSD[1])
        .write_double(m_dSD[2])
        .write_double(m_dOnlineAppliedLatency);
}

void SystemPos::serialize_from(IArchive& archive)
{
    read_system(*this, archive, &SystemPos::ReadOwn);
}

void SystemPos::ReadOwn(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version > 2) {
        FailVersion(archive, "SystemPos");
    }
    int32_t slot = -1;
    int32_t node = -1;
    // For version 0 this block is skipped: the deviations keep the copy's values, and slot and
    // node become -1.
    if (version >= 1) {
        int32_t reserved = 0;
        archive.read_int32(node)
            .read_int32(reserved)
            .read_int32(slot)
            .read_double(m_dTotalLatency)
            .read_double(m_dSD[0])
            .read_double(m_dSD[1])
            .read_double(m_dSD[2]);
    }
    if (version >= 2) {
        archive.read_double(m_dOnlineAppliedLatency);
    }
    m_nSlotId = slot;
    m_nNodeId = node;
}

::Json::Value& SystemPos::ToJson(::Json::Value& object) const
{
    SystemBase::ToJson(object);
    LatencyToJson(object);
    // The array is left out only when all three deviations are 0, which is also what FromJson sets
    // when it is missing.
    if (m_dSD[0] != 0.0 || m_dSD[1] != 0.0 || m_dSD[2] != 0.0) {
        ::Json::Value sd(::Json::arrayValue);
        // JSON holds the first two components in exchanged order: deviations 1, 2, 3 are written
        // as 2, 1, 3. The archive keeps the member order, so the exchange belongs to JSON alone
        // and FromJson has to undo it.
        sd.append(m_dSD[1]);
        sd.append(m_dSD[0]);
        sd.append(m_dSD[2]);
        object["sd"] = sd;
    }
    return object;
}

void SystemPos::FromJson(const ::Json::Value& object)
{
    ReadBaseJson(object);
    LatencyFromJson(object);
    const ::Json::Value* sd = present(object, "sd");
    // The array is taken whole or not at all: two entries, or a text among three, give zeros and
    // no error. jsoncpp's isDouble also accepts integers, so [1, 2, 3] is valid.
    if (sd != nullptr && sd->isArray() && sd->size() == 3 && (*sd)[0].isDouble() && (*sd)[1].isDouble() &&
        (*sd)[2].isDouble()) {
        // Exchanges the first two entries back: 2, 1, 3 from the array becomes 1, 2, 3 in the
        // member.
        m_dSD[0] = (*sd)[1].asDouble();
        m_dSD[1] = (*sd)[0].asDouble();
        m_dSD[2] = (*sd)[2].asDouble();
    } else {
        m_dSD[0] = m_dSD[1] = m_dSD[2] = 0.0;
    }
}

bool SystemPos::Equals(const SystemBase& other_system) const
{
    const auto* o = dynamic_cast<const SystemPos*>(&other_system);
    if (o == nullptr || other_system.GetSystemType() != GetSystemType()) {
        return false;
    }
    return m_dSD[0] == o->m_dSD[0] && m_dSD[1] == o->m_dSD[1] && m_dSD[2] == o->m_dSD[2] && LatencyEquals(*o);
}

void SystemPos::Print(std::ostream& out) const
{
    // Prints the deviations in the order of the JSON array, not of the member.
    out << ", m_dSD=" << m_dSD[1] << "," << m_dSD[0] << "," << m_dSD[2] << ", m_dTotalLatency=" << m_dTotalLatency
        << ", m_dOnlineAppliedLatency=" << m_dOnlineAppliedLatency;
}

// ---- SystemSbe ---------------------------------------------------------------------------

SystemSbe::SystemSbe(const sSysDef& definition, const void* r, double f)
    : SystemBase(definition, setup_record::get_i32(r, 12))
{
    using namespace setup_record;
    // Again byte offsets into the record, but with a layout of its own: the node comes from offset
    // 12, and none of the multibeam offsets can be reused.
    m_fSvpUsed = get_f32(r, 16);
    m_fSvpCalc = get_f32(r, 20);
    // The record's unit is translated without a factor; 0.0 only has an effect for code 25, which
    // then gives 14.
    m_eSvpUnit = GetSystemUnitId(get_i32(r, 24), 0.0);
    m_eDepthReference = get_u8(r, 28);
    // Roll lies before pitch in the record, at 76 and 80, and is stored before pitch in the
    // archive too.
    m_dPitchOffset = get_f32(r, 80);
    m_dRollOffset = get_f32(r, 76);
    m_bPitchStabilized = get_i32(r, 84) != 0;
    m_bRollStabilized = get_i32(r, 88) != 0;
    m_bIsHeaveCompensated = get_i32(r, 92) != 0;
    m_fBeamWidth = get_f32(r, 96);
    m_bBeamWidthApplied = get_i32(r, 100) != 0;
    m_fDraftCorrection = get_f32(r, 188);
    m_eProcessingMode = get_u8(r, 192);
    // The scales are not in the record, so a converted system starts with neutral factors.
    m_fTravelTimeScale = 1.0;
    m_fBeamAngleScale = 1.0;
    // The factor f is passed on to the TPU parameters only; the fields above are taken over
    // unscaled.
    m_TpuParameters = TpuParameters::FromSinglebeamRecord(r, f);
}

void SystemSbe::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    WriteBase(archive);
    // Slot comes before node here. The TPU parameters follow as the last item, after the two
    // scales, and not in the middle as in SystemMbe.
    archive.write_int32(1)
        .write_int32(m_nSlotId)
        .write_int32(m_nNodeId)
        .write_double(m_fSvpUsed)
        .write_double(m_fSvpCalc)
        .write_uint8(static_cast<uint8_t>(m_eSvpUnit))
        .write_uint8(m_eDepthReference)
        .write_double(m_dRollOffset)
        .write_double(m_dPitchOffset)
        .write_bool(m_bPitchStabilized)
        .write_bool(m_bRollStabilized)
        .write_bool(m_bIsHeaveCompensated)
        .write_double(m_fBeamWidth)
        .write_bool(m_bBeamWidthApplied)
        .write_double(m_fDraftCorrection)
        .write_uint8(m_eProcessingMode)
        .write_double(m_fTravelTimeScale)
        .write_double(m_fBeamAngleScale);
    m_TpuParameters.serialize_to(archive, 0);
}

void SystemSbe::serialize_from(IArchive& archive)
{
    read_system(*this, archive, &SystemSbe::ReadOwn);
}

void SystemSbe::ReadOwn(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    // There is just one layout, so no field is optional and any other version fails before a field
    // is read.
    if (version != 1) {
        FailVersion(archive, "SystemSbe");
    }
    int32_t slot = -1;
    int32_t node = -1;
    uint8_t unit = 0;
    archive.read_int32(slot)
        .read_int32(node)
        .read_double(m_fSvpUsed)
        .read_double(m_fSvpCalc)
        .read_uint8(unit)
        .read_uint8(m_eDepthReference)
        .read_double(m_dRollOffset)
        .read_double(m_dPitchOffset)
        .read_bool(m_bPitchStabilized)
        .read_bool(m_bRollStabilized)
        .read_bool(m_bIsHeaveCompensated)
        .read_double(m_fBeamWidth)
        .read_bool(m_bBeamWidthApplied)
        .read_double(m_fDraftCorrection)
        .read_uint8(m_eProcessingMode)
        .read_double(m_fTravelTimeScale)
        .read_double(m_fBeamAngleScale);
    m_TpuParameters.serialize_from(archive);
    // Unit, slot and node pass through locals and are assigned last, after the TPU parameters were
    // read; the values replace whatever the copy held.
    m_eSvpUnit = unit;
    m_nSlotId = slot;
    m_nNodeId = node;
}

::Json::Value& SystemSbe::ToJson(::Json::Value& object) const
{
    SystemBase::ToJson(object);
    object["TODO"] = true;
    return object;
}

void SystemSbe::FromJson(const ::Json::Value& object)
{
    ReadBaseJson(object);
}

bool SystemSbe::Equals(const SystemBase& other_system) const
{
    const auto* o = dynamic_cast<const SystemSbe*>(&other_system);
    if (o == nullptr || other_system.GetSystemType() != GetSystemType()) {
        return false;
    }
    return m_fSvpUsed == o->m_fSvpUsed && m_fSvpCalc == o->m_fSvpCalc && m_eSvpUnit == o->m_eSvpUnit &&
           m_eDepthReference == o->m_eDepthReference && m_dPitchOffset == o->m_dPitchOffset &&
           m_dRollOffset == o->m_dRollOffset && m_bPitchStabilized == o->m_bPitchStabilized &&
           m_bRollStabilized == o->m_bRollStabilized && m_bIsHeaveCompensated == o->m_bIsHeaveCompensated &&
           m_fBeamWidth == o->m_fBeamWidth && m_bBeamWidthApplied == o->m_bBeamWidthApplied &&
           m_fDraftCorrection == o->m_fDraftCorrection && m_eProcessingMode == o->m_eProcessingMode &&
           m_fTravelTimeScale == o->m_fTravelTimeScale && m_fBeamAngleScale == o->m_fBeamAngleScale;
}

void SystemSbe::Print(std::ostream& out) const
{
    out << ", m_fSvpUsed=" << m_fSvpUsed << ", m_fSvpCalc=" << m_fSvpCalc << ", m_eSvpUnit=" << m_eSvpUnit
        << ", m_eDepthReference=" << static_cast<int>(m_eDepthReference) << ", m_dRollOffset=" << m_dRollOffset
        << ", m_dPitchOffset=" << m_dPitchOffset << ", m_bPitchStabilized=" << text(m_bPitchStabilized)
        << ", m_bRollStabilized=" << text(m_bRollStabilized) << ", m_bIsHeaveCompensated=" << text(m_bIsHeaveCompensated)
        << ", m_fBeamWidth=" << m_fBeamWidth << ", m_bBeamWidthApplied=" << text(m_bBeamWidthApplied)
        << ", m_fDraftCorrection=" << m_fDraftCorrection << ", m_eProcessingMode=" << static_cast<int>(m_eProcessingMode)
        << ", m_fTravelTimeScale=" << m_fTravelTimeScale << ", m_fBeamAngleScale=" << m_fBeamAngleScale;
}

// ---- SystemXyz ---------------------------------------------------------------------------

SystemXyz::SystemXyz(const SystemMbe& multibeam)
    : SystemBase(multibeam),
      m_nMaxBeamCount(static_cast<uint32_t>(multibeam.m_nMaxBeamCount)),
      m_nManufacturerId(static_cast<uint32_t>(multibeam.m_nManufacturerId)),
      m_nModelId(static_cast<uint32_t>(multibeam.m_nModelId)),
      m_dPitchOffset(multibeam.m_dPitchOffset[0]),
      m_dRollOffset(multibeam.m_dRollOffset[0]),
      m_dHeadingOffset(multibeam.m_dHeadingOffset[0]),
      m_fBeamWidthAlong(multibeam.m_fBeamWidthAlong),
      m_fBeamWidthAcross(multibeam.m_fBeamWidthAcross),
      m_TpuParameters(multibeam.m_TpuParameters)
{
}

void SystemXyz::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    WriteBase(archive);
    // Node precedes slot, and across precedes along, as ReadOwn expects. The beam widths are
    // stored as doubles here, while SystemMbe stores floats, so the two layouts cannot be read by
    // each other's reader.
    archive.write_int32(1)
        .write_uint32(m_nMaxBeamCount)
        .write_uint32(m_nManufacturerId)
        .write_uint32(m_nModelId)
        .write_int32(m_nNodeId)
        .write_int32(m_nSlotId)
        .write_double(m_dPitchOffset)
        .write_double(m_dRollOffset)
        .write_double(m_dHeadingOffset)
        .write_double(m_fBeamWidthAcross)
        .write_double(m_fBeamWidthAlong);
    m_TpuParameters.serialize_to(archive, 0);
}

void SystemXyz::serialize_from(IArchive& archive)
{
    // The kind is abstract: the copy is a clone of the concrete kind.
    std::unique_ptr<SystemBase> copy = Clone();
    // Clone is virtual and yields the concrete kind of this object, which derives from SystemXyz,
    // so the unchecked cast holds.
    auto& xyz = static_cast<SystemXyz&>(*copy);
    // Same order as in read_system: base part first, then the kind's part. An exception from
    // either destroys the clone and leaves this object alone.
    xyz.ReadBase(archive);
    xyz.ReadOwn(archive);
    // Assigns through SystemXyz, so the base fields and the fields of this class are taken over
    // from the clone in one step, after all reading has succeeded.
    static_cast<SystemXyz&>(*this) = xyz;
}

void SystemXyz::ReadOwn(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    // As with SystemSbe, version 1 is the only layout, and the readers below have no version
    // tests.
    if (version != 1) {
        FailVersion(archive, "SystemXyz");
    }
    int32_t slot = -1;
    int32_t node = -1;
    archive.read_uint32(m_nMaxBeamCount)
        .read_uint32(m_nManufacturerId)
        .read_uint32(m_nModelId)
        .read_int32(node)
        .read_int32(slot)
        .read_double(m_dPitchOffset)
        .read_double(m_dRollOffset)
        .read_double(m_dHeadingOffset)
        .read_double(m_fBeamWidthAcross)
        .read_double(m_fBeamWidthAlong);
    // The parameters are the last item of this layout; they consume their own stored form, after
    // which the stream stands at the next system.
    m_TpuParameters.serialize_from(archive);
    m_nSlotId = slot;
    m_nNodeId = node;
}

::Json::Value& SystemXyz::ToJson(::Json::Value& object) const
{
    SystemBase::ToJson(object);
    object["TODO"] = true;
    return object;
}

void SystemXyz::FromJson(const ::Json::Value& object)
{
    ReadBaseJson(object);
}

bool SystemXyz::Equals(const SystemBase& other_system) const
{
    const auto* o = dynamic_cast<const SystemXyz*>(&other_system);
    // The concrete kinds share this class, so the cast alone cannot tell them apart; the type
    // codes do.
    if (o == nullptr || other_system.GetSystemType() != GetSystemType()) {
        return false;
    }
    // All values are compared exactly, the TPU parameters through their own operator.
    return m_nMaxBeamCount == o->m_nMaxBeamCount && m_nManufacturerId == o->m_nManufacturerId &&
           m_nModelId == o->m_nModelId && m_dPitchOffset == o->m_dPitchOffset && m_dRollOffset == o->m_dRollOffset &&
           m_dHeadingOffset == o->m_dHeadingOffset && m_fBeamWidthAlong == o->m_fBeamWidthAlong &&
           m_fBeamWidthAcross == o->m_fBeamWidthAcross && m_TpuParameters == o->m_TpuParameters;
}

void SystemXyz::Print(std::ostream& out) const
{
    out << ", m_nMaxBeamCount=" << m_nMaxBeamCount << ", m_nManufacturerId=" << m_nManufacturerId
        << ", m_nModelId=" << m_nModelId << ", m_dPitchOffset=" << m_dPitchOffset << ", m_dRollOffset=" << m_dRollOffset
        << ", m_dHeadingOffset=" << m_dHeadingOffset << ", m_fBeamWidthAcross=" << m_fBeamWidthAcross
        << ", m_fBeamWidthAlong=" << m_fBeamWidthAlong << ", m_TpuParameters=" << m_TpuParameters;
}

} // namespace Vexlo::SurveyConfig
