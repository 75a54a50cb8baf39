/*
 * Implements what the sensor kinds have in common and the container that owns them by system id.
 * The base class moves its shared fields to and from JSON and archives; a kind calls those helpers
 * first and then handles its own fields. To load, the container reads a type code, lets
 * CreateSystem make the matching kind with its defaults, has that object read itself and files it
 * under the id it has just read. Slot and node are not in the stored base part, so a kind has to
 * store them itself.
 */
#include "surveyconfig/system_base.h"

#include "serialization/json/json_helpers.h"
#include "setup/records/def_records.h"
#include "setup/records/record_bytes.h"
#include "surveyconfig/system_kinds.h"

#include <array>
#include <cstddef>
#include <ostream>
#include <utility>

namespace Vexlo::SurveyConfig {

namespace {

struct TypeName {
    int32_t code;
    const char* name;
};

// Searched in both directions, so one row serves writing and reading. The names are part of the
// JSON format: after a rename, SystemTypeFromName returns 0 for the old text. The undefined, mtx,
// sidescan and magnetometer rows have a name but no class in CreateSystem.
constexpr std::array kSystemTypeNames{
    TypeName{system_type::kUndefined, "undefined"},
    TypeName{system_type::kSingleBeam, "single-beam-echosounder"},
    TypeName{system_type::kMotion, "mru"},
    TypeName{system_type::kPosition, "position"},
    TypeName{system_type::kMultiBeam, "multi-beam-echosounder"},
    TypeName{system_type::kObservation, "observation"},
    TypeName{system_type::kMultiTransducer, "mtx"},
    TypeName{system_type::kSideScan, "sidescan"},
    TypeName{system_type::kMagnetometer, "magnetometer"},
    TypeName{system_type::kLaser, "laser"},
    TypeName{system_type::kPipeTracker, "pipe-tracker"},
};

// The index is the stored usage code, so the order must stay. TimeTagUsageFromName addresses
// entries 0 and 2 by position as well.
constexpr std::array kTimeTagUsageNames{"arrival-time", "decoded-time", "3rd-party-time"};

// The smallest stored system: its type code, a version-1 base part (version byte, id, a string
// of at least a one-byte prefix, reserved, usage, type) and a kind's version.
constexpr uint64_t kMinSystemBytes = 4 + (1 + 4 + 1 + 4 + 4 + 4) + 4;

} // namespace

std::string SystemTypeName(int32_t code)
{
    for (const TypeName& t : kSystemTypeNames) {
        if (t.code == code) {
            return t.name;
        }
    }
    return "unknown";
}

int32_t SystemTypeFromName(const std::string& name)
{
    for (const TypeName& t : kSystemTypeNames) {
        if (name == t.name) {
            return t.code;
        }
    }
    return system_type::kUndefined;
}

std::string TimeTagUsageName(int32_t code)
{
    // ReadBase takes the usage code without a range check, so both bounds are tested before it is
    // used as an index.
    return code >= 0 && code < static_cast<int32_t>(kTimeTagUsageNames.size()) ? kTimeTagUsageNames[code] : "unknown";
}

int32_t TimeTagUsageFromName(const std::string& name)
{
    if (name == kTimeTagUsageNames[0]) {
        return 0;
    }
    if (name == kTimeTagUsageNames[2]) {
        return 2;
    }
    return 1;
}

SystemBase::SystemBase(const sSysDef& definition, int32_t node_id)
    : m_sName(setup_record::get_text(&definition, offsetof(sSysDef, szName), sizeof definition.szName)),
      m_nSystemId(definition.nSystemId),
      m_nSlotId(0),
      m_nNodeId(node_id)
{
}

::Json::Value& SystemBase::ToJson(::Json::Value& object) const
{
    // Ids of 0 and below are left out; ReadBaseJson gives 0 for a missing id.
    if (m_nSystemId > 0) {
        object["id"] = m_nSystemId;
    }
    if (!m_sName.empty()) {
        object["name"] = m_sName;
    }
    if (m_TimeTagUsage != 1) {
        object["time-tag-usage"] = TimeTagUsageName(m_TimeTagUsage);
    }
    if (m_isUserSystem) {
        object["user-system"] = true;
    }
    // A missing member is read as false although a new system starts with true, so the flag is
    // written when it is set.
    if (m_useRealTimeSDs) {
        object["use-real-time-sd"] = true;
    }
    object["type"] = SystemTypeName(GetSystemType());
    if (m_nNodeId != 0) {
        object["node"] = m_nNodeId;
    }
    // A missing slot is read as -1, so only -1 may be left out; slot 0 does appear in the object.
    if (m_nSlotId != -1) {
        object["slot"] = m_nSlotId;
    }
    return object;
}

void SystemBase::FromJson(const ::Json::Value& object)
{
    ReadBaseJson(object);
}

// Assigns each of the seven base fields, using the default where a member is missing, so no
// earlier value survives the call. Being non-virtual, it can be called from a kind's own FromJson
// without recursion.
void SystemBase::ReadBaseJson(const ::Json::Value& object)
{
    m_nSystemId = Json::get_int_or(object, "id", 0);
    m_sName = Json::get_string_or(object, "name", "");
    m_TimeTagUsage = TimeTagUsageFromName(Json::get_string_or(object, "time-tag-usage", "decoded-time"));
    m_isUserSystem = Json::get_bool_or(object, "user-system", false);
    m_useRealTimeSDs = Json::get_bool_or(object, "use-real-time-sd", false);
    // The node may be a plain number or an object with an id: "node": 7 and "node": {"id": 7} both
    // give 7. The isObject test comes first because jsoncpp's isMember is not meant for other
    // value types.
    const bool node_is_object = object.isObject() && object.isMember("node") && object["node"].isObject();
    m_nNodeId = node_is_object ? Json::get_int_or(object["node"], "id", 0) : Json::get_int_or(object, "node", 0);
    m_nSlotId = Json::get_int_or(object, "slot", -1);
}

// The virtual GetSystemType puts the kind's code into the base part. The container writes the same
// code in front of the system, and that one selects the class on loading.
void SystemBase::WriteBase(IArchive& archive) const
{
    archive.write_uint8(3)
        .write_int32(m_nSystemId)
        .write_string(m_sName)
        .write_int32(0)
        .write_int32(m_TimeTagUsage)
        .write_bool(m_isUserSystem)
        .write_int32(GetSystemType())
        .write_bool(m_useRealTimeSDs);
}

// Writes straight into the fields, so a failure halfway would leave old and new values mixed. The
// kinds' readers therefore call it on a copy.
void SystemBase::ReadBase(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version < 1 || version > 3) {
        archive.fail(7, "class System Base Version unknown");
    }
    int32_t discarded = 0;
    archive.read_int32(m_nSystemId).read_string(m_sName).read_int32(discarded).read_int32(m_TimeTagUsage);
    // Older streams hold no bytes for the later flags; reading them anyway would shift every
    // following field. A flag that is not stored keeps the value the object already has.
    if (version >= 2) {
        archive.read_bool(m_isUserSystem);
    }
    archive.read_int32(discarded); // the type code: the caller has chosen the kind
    if (version >= 3) {
        archive.read_bool(m_useRealTimeSDs);
    }
}

bool operator==(const SystemBase& a, const SystemBase& b)
{
    // Equals comes last, so it runs only when the type codes and all base fields already match.
    return a.GetSystemType() == b.GetSystemType() && a.m_useRealTimeSDs == b.m_useRealTimeSDs &&
           a.m_nSystemId == b.m_nSystemId && a.m_sName == b.m_sName && a.m_TimeTagUsage == b.m_TimeTagUsage &&
           a.m_isUserSystem == b.m_isUserSystem && a.m_nSlotId == b.m_nSlotId && a.m_nNodeId == b.m_nNodeId &&
           a.Equals(b);
}

std::ostream& operator<<(std::ostream& out, const SystemBase& s)
{
    out << "SystemBase(type=" << SystemTypeName(s.GetSystemType()) << ", m_sName=" << s.m_sName
        << ", m_nSystemId=" << s.m_nSystemId << ", m_TimeTagUsage=" << TimeTagUsageName(s.m_TimeTagUsage)
        << ", m_isUserSystem=" << (s.m_isUserSystem ? "true" : "false")
        << ", m_useRealTimeSDs=" << (s.m_useRealTimeSDs ? "true" : "false") << ", m_nSlotId=" << s.m_nSlotId
        << ", m_nNodeId=" << s.m_nNodeId;
    // The kind's text goes between the base fields and the closing bracket, so Print has to start
    // with its own separator.
    s.Print(out);
    return out << " )";
}

std::unique_ptr<SystemBase> CreateSystem(int32_t type)
{
    switch (type) {
    case system_type::kSingleBeam: return std::make_unique<SystemSbe>();
    case system_type::kMotion: return std::make_unique<SystemMru>();
    case system_type::kPosition: return std::make_unique<SystemPos>();
    case system_type::kMultiBeam: return std::make_unique<SystemMbe>();
    case system_type::kObservation: return std::make_unique<SystemObs>();
    case system_type::kLaser: return std::make_unique<SystemLaser>();
    case system_type::kPipeTracker: return std::make_unique<SystemPipeTracker>();
    default: return nullptr;
    }
}

SystemContainer::SystemContainer(const SystemContainer& other)
{
    // The map holds unique_ptr values and cannot be copied; Clone keeps the concrete kind of each
    // system.
    for (const auto& [id, system] : other.m_Systems) {
        m_Systems.emplace(id, system->Clone());
    }
}

SystemContainer& SystemContainer::operator=(const SystemContainer& other)
{
    if (this != &other) {
        // Cloning into a local first means that a Clone that throws leaves this container
        // unchanged.
        SystemContainer copy(other);
        m_Systems = std::move(copy.m_Systems);
    }
    return *this;
}

bool SystemContainer::operator==(const SystemContainer& other) const
{
    if (m_Systems.size() != other.m_Systems.size()) {
        return false;
    }
    // The sizes are equal here, so both iterators reach the end together. Keys are not compared;
    // the system id, from which they are taken, is part of system equality.
    for (auto a = m_Systems.begin(), b = other.m_Systems.begin(); a != m_Systems.end(); ++a, ++b) {
        if (!(*a->second == *b->second)) {
            return false;
        }
    }
    return true;
}

void SystemContainer::InsertSystem(const SystemBase& system)
{
    InsertSystem(system.Clone());
}

void SystemContainer::InsertSystem(std::unique_ptr<SystemBase> system)
{
    // The pointer must not be null. The key is fixed at this moment: changing m_nSystemId later
    // through the pointer from Find does not move the entry.
    const int32_t id = system->m_nSystemId;
    m_Systems[id] = std::move(system);
}

// Hands out a mutable system although the method is const. The container stays the owner, so the
// pointer ends when the entry is replaced or cleared.
SystemBase* SystemContainer::Find(int32_t system_id) const
{
    auto it = m_Systems.find(system_id);
    return it == m_Systems.end() ? nullptr : it->second.get();
}

SystemContainer::Map::const_iterator SystemContainer::FindByTypeAndSlot(int32_t type, int32_t slot_id) const
{
    for (auto it = m_Systems.begin(); it != m_Systems.end(); ++it) {
        if (it->second->GetSystemType() == type && it->second->m_nSlotId == slot_id) {
            return it;
        }
    }
    return m_Systems.end();
}

SystemContainer::Map::const_iterator SystemContainer::FindNthOfType(int32_t type, int32_t n) const
{
    int32_t seen = 0;
    for (auto it = m_Systems.begin(); it != m_Systems.end(); ++it) {
        // The counter advances only on a type match because && stops early. With types 12, 3, 12
        // and n = 1, the first 12 is counted, the 3 is skipped and the last entry is returned.
        if (it->second->GetSystemType() == type && seen++ == n) {
            return it;
        }
    }
    return m_Systems.end();
}

void SystemContainer::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(1).write_uint32(static_cast<uint32_t>(m_Systems.size()));
    for (const auto& [id, system] : m_Systems) {
        archive.write_int32(system->GetSystemType());
        system->serialize_to(archive, 0);
    }
}

void SystemContainer::serialize_from(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1) {
        FailVersion(archive, "SystemMeta Container");
    }
    // A system takes at least 26 bytes, so with 100 bytes left a count of 4 fails before any
    // system is made.
    const uint32_t count = ReadCount(archive, kMinSystemBytes);
    Map systems;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        archive.read_int32(type);
        std::unique_ptr<SystemBase> system = CreateSystem(type);
        if (!system) {
            archive.fail(7, "SystemMeta Container - System type unknown");
        }
        // Reached only with a system, because fail does not return. The type code repeated in the
        // base part is read and dropped there.
        system->serialize_from(archive);
        const int32_t id = system->m_nSystemId;
        systems[id] = std::move(system);
    }
    // Until this line the old systems are untouched, so a failure at any earlier system keeps them
    // all.
    m_Systems = std::move(systems);
}

} // namespace Vexlo::SurveyConfig
