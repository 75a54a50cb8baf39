// Systems (the sensors of a vehicle): the abstract base that every kind shares, the name tables
// of the JSON form, the factory by type code and the container of systems by system id.
//
// Stored base part of every system (WriteBase, version 3, the only one-byte version of the
// survey configuration):
//   uint8 version 3, int32 system id, string name, int32 0 (reserved), int32 time-tag usage,
//   bool user system, int32 system type, bool use real-time standard deviations
// Version 1 lacks both bools, version 2 the last one. Slot and node belong to each kind's part.
//
// Stored container (version 1): int32 version 1, uint32 count, then per system in ascending id:
// int32 system type and the system's own stored form.
//
// JSON form of the base members ("id", "name", "time-tag-usage", "user-system",
// "use-real-time-sd", "type", "node", "slot"): a member is written only when it differs from its
// default, "type" always; kinds add their members after them.
#pragma once

#include "surveyconfig/setup_base.h"

#include <json/value.h>

struct sSysDef;

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace Vexlo::SurveyConfig {

// System type codes: those of the database setup plus two of the survey configuration's own.
namespace system_type {
constexpr int32_t kUndefined = 0;
constexpr int32_t kSingleBeam = 1;
constexpr int32_t kMotion = 3;
constexpr int32_t kPosition = 12;
constexpr int32_t kMultiBeam = 20;
constexpr int32_t kObservation = 23;
constexpr int32_t kMultiTransducer = 26;
constexpr int32_t kSideScan = 27;
constexpr int32_t kMagnetometer = 35;
constexpr int32_t kLaser = 1000;
constexpr int32_t kPipeTracker = 1001;
} // namespace system_type

// "single-beam-echosounder", "mru", ...; "unknown" for a code without a name.
std::string SystemTypeName(int32_t code);
// The code whose name equals the text exactly; 0 for any other text ("unknown" included).
int32_t SystemTypeFromName(const std::string& name);
// 0 "arrival-time", 1 "decoded-time", 2 "3rd-party-time", else "unknown".
std::string TimeTagUsageName(int32_t code);
// 0 and 2 for their names; 1 for "decoded-time" and every other text.
int32_t TimeTagUsageFromName(const std::string& name);

class SystemBase : public ISetupBase {
public:
    ~SystemBase() override = default;

    // Each kind writes WriteBase and then its own part; reads ReadBase and then its own part.
    // A kind's reader is all or nothing (setup_base.h).
    void serialize_to(IArchive& archive, int32_t version) const override = 0;
    void serialize_from(IArchive& archive) override = 0;

    virtual std::unique_ptr<SystemBase> Clone() const = 0;
    virtual int32_t GetSystemType() const = 0;
    // True for the kinds that own TPU parameters (multibeam, single-beam, XYZ kinds).
    virtual bool HasTpuParameters() const = 0;
    // Adds the base members to the object and returns it; kinds add theirs after them.
    virtual ::Json::Value& ToJson(::Json::Value& object) const;
    // Reads the base members ("type" is not read: the caller chose the kind). Kinds read theirs
    // after them; a kind that throws leaves the system as it was.
    virtual void FromJson(const ::Json::Value& object);
    // Compares the kind's own fields (the base fields are compared by operator==).
    virtual bool Equals(const SystemBase& other) const = 0;
    // Writes the kind's own fields.
    virtual void Print(std::ostream& out) const = 0;

    void WriteBase(IArchive& archive) const;
    // An unknown version fails with "class System Base Version unknown".
    void ReadBase(IArchive& archive);

    std::string m_sName;
    int32_t m_nSystemId = 0;        // id of the system in the database setup; the container's key
    int32_t m_TimeTagUsage = 1;     // 0 arrival time, 1 decoded time, 2 third-party time
    bool m_isUserSystem = false;
    bool m_useRealTimeSDs = true;   // the sensor's own standard deviations are used
    int32_t m_nSlotId = 0;
    int32_t m_nNodeId = 0;          // node (NodeDef id) the system is mounted at

protected:
    SystemBase() = default;
    SystemBase(int32_t node_id, int32_t slot_id) : m_nSlotId(slot_id), m_nNodeId(node_id) {}
    // Name (text at 80) and system id (int32 at 64) of a database setup's system definition,
    // slot 0 and the node; the other fields at their defaults.
    SystemBase(const sSysDef& definition, int32_t node_id);
    // Copies the seven base fields.
    SystemBase(const SystemBase&) = default;
    SystemBase& operator=(const SystemBase&) = default;

    // The base part of FromJson, for the kinds' own readers.
    void ReadBaseJson(const ::Json::Value& object);
};

// Same type, same base fields (name byte for byte) and the first's Equals of the second.
bool operator==(const SystemBase& a, const SystemBase& b);
inline bool operator!=(const SystemBase& a, const SystemBase& b) { return !(a == b); }
// "SystemBase(type=..., m_sName=..., ..., m_nNodeId=...<kind's fields> )"
std::ostream& operator<<(std::ostream& out, const SystemBase& system);

// A new system of the kind with its defaults; null for a code without a kind.
std::unique_ptr<SystemBase> CreateSystem(int32_t type);

// The systems of a vehicle by system id, in ascending id; owns them.
class SystemContainer : public ISetupBase {
public:
    using Map = std::map<int32_t, std::unique_ptr<SystemBase>>;

    SystemContainer() = default;
    // Clones every system.
    SystemContainer(const SystemContainer& other);
    SystemContainer& operator=(const SystemContainer& other);
    SystemContainer(SystemContainer&&) noexcept = default;
    SystemContainer& operator=(SystemContainer&&) noexcept = default;
    ~SystemContainer() override = default;

    // Same count and, pairwise in id order, equal systems.
    bool operator==(const SystemContainer& other) const;
    bool operator!=(const SystemContainer& other) const { return !(*this == other); }

    // Stores a clone under the system's id, replacing (and destroying) one stored there.
    void InsertSystem(const SystemBase& system);
    // Takes the system over under its id, replacing one stored there.
    void InsertSystem(std::unique_ptr<SystemBase> system);
    SystemBase* Find(int32_t system_id) const;
    // The first system in id order of that type and slot; end() when none.
    Map::const_iterator FindByTypeAndSlot(int32_t type, int32_t slot_id) const;
    // The n-th (from 0) system of that type in id order; end() when there are n or fewer.
    Map::const_iterator FindNthOfType(int32_t type, int32_t n) const;
    void Clear() { m_Systems.clear(); }
    size_t GetCount() const { return m_Systems.size(); }
    Map::const_iterator begin() const { return m_Systems.begin(); }
    Map::const_iterator end() const { return m_Systems.end(); }

    void serialize_to(IArchive& archive, int32_t version) const override;
    // Replaces the content. An unknown version fails with "SystemMeta Container - Version
    // unknown"; a stored type code without a kind with "SystemMeta Container - System type
    // unknown" (the stored form carries no length by which to step over it). A later system
    // with an id already read replaces the earlier one.
    void serialize_from(IArchive& archive) override;

private:
    Map m_Systems;
};

} // namespace Vexlo::SurveyConfig
