/*
 * Keeps the lists of system ids and the scalar values of a computation, compares two such sets,
 * and stores them in a versioned archive. Systems looked up on a vehicle enter the lists by index,
 * which moves an id to the front, or by slot, which leaves an id already listed where it is. List
 * order is significant: equality depends on it and the archive preserves it. Reading accepts
 * several record layouts and passes each id through AppendUnique, while writing produces the
 * newest layout, so both sides must agree on field order.
 */
#include "surveyconfig/computation_settings.h"

#include "surveyconfig/system_base.h"
#include "surveyconfig/vehicle.h"

#include <algorithm>

namespace Vexlo::SurveyConfig {

namespace {

bool contains(const std::vector<int32_t>& list, int32_t id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

void append_if_absent(std::vector<int32_t>& list, int32_t id)
{
    if (!contains(list, id)) {
        list.push_back(id);
    }
}

void read_one_id(IArchive& archive, std::vector<int32_t>& list)
{
    int32_t id = 0;
    archive.read_int32(id);
    ComputationSettings::AppendUnique(list, id);
}

// Ids pass through AppendUnique, so a repeated id survives only at its last position: stored 4, 9,
// 4 loads as 9, 4. Lists without repeats keep their stored order.
void read_list(IArchive& archive, std::vector<int32_t>& list)
{
    const uint32_t count = ReadCount(archive, 4);
    for (uint32_t i = 0; i < count; ++i) {
        read_one_id(archive, list);
    }
}

void write_list(IArchive& archive, const std::vector<int32_t>& list)
{
    archive.write_uint32(static_cast<uint32_t>(list.size()));
    for (int32_t id : list) {
        archive.write_int32(id);
    }
}

} // namespace

// Vectors compare element by element, so the same ids in a different order count as unequal.
// Floating-point values must match exactly, with no tolerance. With compare_time false, m_Time is
// not examined.
bool ComputationSettings::IsEqualWithTime(const ComputationSettings& o, bool compare_time) const
{
    return m_nVehicleId == o.m_nVehicleId && m_PositionSystemIds == o.m_PositionSystemIds &&
           m_MotionSystemIdsA == o.m_MotionSystemIdsA && m_MotionSystemIdsB == o.m_MotionSystemIdsB &&
           m_IdList4 == o.m_IdList4 && m_nMode == o.m_nMode && m_dValue == o.m_dValue && m_nValue == o.m_nValue &&
           m_fValueA == o.m_fValueA && m_bFlag == o.m_bFlag && m_fValueB == o.m_fValueB &&
           m_nValue3 == o.m_nValue3 && (!compare_time || m_Time == o.m_Time);
}

// An id already in the list moves to the end: adding 5 to {3, 5, 7} gives {3, 7, 5} and returns
// false. True means the id was new, not that the list changed.
bool ComputationSettings::AppendUnique(std::vector<int32_t>& list, int32_t id)
{
    auto it = std::find(list.begin(), list.end(), id);
    // Must be evaluated before the erase, which invalidates the iterator.
    const bool absent = it == list.end();
    if (!absent) {
        list.erase(it);
    }
    list.push_back(id);
    return absent;
}

// Moving 7 in {3, 5, 7} gives {7, 3, 5} and returns false, since the id was already listed; an
// absent id returns true.
bool ComputationSettings::MoveToFront(std::vector<int32_t>& list, int32_t id)
{
    if (!list.empty() && list.front() == id) {
        return false;
    }
    auto it = std::find(list.begin(), list.end(), id);
    const bool absent = it == list.end();
    if (!absent) {
        list.erase(it);
    }
    list.insert(list.begin(), id);
    return absent;
}

// Each lookup is applied on its own, so a false result can still leave ids added or reordered.
// Note the crossing: index_b feeds the B list and index_c the A list.
bool ComputationSettings::AddSystemsByIndex(const Vehicle& vehicle, int32_t index_a, int32_t index_b,
                                            int32_t index_c)
{
    const SystemBase* position = vehicle.GetSystemByType(system_type::kPosition, index_a);
    const SystemBase* motion_b = vehicle.GetSystemByType(system_type::kMotion, index_b);
    const SystemBase* motion_a = vehicle.GetSystemByType(system_type::kMotion, index_c);
    if (position) {
        MoveToFront(m_PositionSystemIds, position->m_nSystemId);
    }
    if (motion_b) {
        MoveToFront(m_MotionSystemIdsB, motion_b->m_nSystemId);
    }
    if (motion_a) {
        MoveToFront(m_MotionSystemIdsA, motion_a->m_nSystemId);
    }
    return position && motion_b && motion_a;
}

// Unlike AddSystemsByIndex, an id already listed keeps its place and a new one goes to the end.
// False means at least one slot had no match, though the others were still added.
bool ComputationSettings::AddSystemsBySlot(const Vehicle& vehicle, int32_t slot_a, int32_t slot_b, int32_t slot_c)
{
    const auto end = vehicle.m_Systems.end();
    const auto position = vehicle.m_Systems.FindByTypeAndSlot(system_type::kPosition, slot_a);
    const auto motion_b = vehicle.m_Systems.FindByTypeAndSlot(system_type::kMotion, slot_b);
    const auto motion_a = vehicle.m_Systems.FindByTypeAndSlot(system_type::kMotion, slot_c);
    if (position != end) {
        append_if_absent(m_PositionSystemIds, position->second->m_nSystemId);
    }
    if (motion_b != end) {
        append_if_absent(m_MotionSystemIdsB, motion_b->second->m_nSystemId);
    }
    if (motion_a != end) {
        append_if_absent(m_MotionSystemIdsA, motion_a->second->m_nSystemId);
    }
    return position != end && motion_b != end && motion_a != end;
}

void ComputationSettings::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    // The leading number selects the branch in ReadStored, so a change of layout needs a new
    // number and a matching read path.
    archive.write_int32(5);
    m_Time.serialize_to(archive, 0);
    archive.write_int32(m_nVehicleId)
        .write_uint32(m_nMode)
        .write_double(m_dValue)
        .write_int32(m_nValue)
        .write_float(m_fValueA)
        .write_uint8(m_bFlag)
        .write_float(m_fValueB)
        .write_int32(m_nValue3);
    // This order must match the read_list calls in ReadStored, because the lists carry no tag,
    // only a count.
    for (const auto* list : {&m_PositionSystemIds, &m_MotionSystemIdsA, &m_MotionSystemIdsB, &m_IdList4, &m_IdList5}) {
        write_list(archive, *list);
    }
}

void ComputationSettings::serialize_from(IArchive& archive)
{
    ReadAtomically(*this, [&](ComputationSettings& copy) { copy.ReadStored(archive); });
}

void ComputationSettings::ReadStored(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version < 1 || version > 5) {
        FailVersion(archive, "ComputationSettings");
    }
    m_Time.serialize_from(archive);
    archive.read_int32(m_nVehicleId);
    int32_t mode = 0;
    // Up to version 3 each list was a single id without a count, stored ahead of the scalars. Even
    // an id of 0 becomes a list entry.
    if (version <= 3) {
        read_one_id(archive, m_PositionSystemIds);
        read_one_id(archive, m_MotionSystemIdsA);
        read_one_id(archive, m_MotionSystemIdsB);
        archive.read_int32(mode).read_double(m_dValue);
        m_nMode = static_cast<uint32_t>(mode);
        // Fields that an older record lacks keep the value the object already had; a version 1
        // record ends after m_dValue.
        if (version >= 2) {
            archive.read_int32(m_nValue).read_float(m_fValueA).read_uint8(m_bFlag).read_float(m_fValueB);
            read_one_id(archive, m_IdList4);
        }
        if (version >= 3) {
            archive.read_int32(m_nValue3);
        }
        return;
    }
    archive.read_int32(mode)
        .read_double(m_dValue)
        .read_int32(m_nValue)
        .read_float(m_fValueA)
        .read_uint8(m_bFlag)
        .read_float(m_fValueB)
        .read_int32(m_nValue3);
    // The mode is read through a signed local and converted back, so -1 becomes 4294967295.
    m_nMode = static_cast<uint32_t>(mode);
    read_list(archive, m_PositionSystemIds);
    read_list(archive, m_MotionSystemIdsA);
    read_list(archive, m_MotionSystemIdsB);
    read_list(archive, m_IdList4);
    // Version 4 records end after the fourth list, so reading a fifth would run into whatever
    // follows in the archive.
    if (version == 5) {
        read_list(archive, m_IdList5);
    }
}

} // namespace Vexlo::SurveyConfig
