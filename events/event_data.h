// The data records of one event: the generic event data that the suite reports when an event
// fires (eventing set, fire definition, node, time, an optional position and heading of its
// own, keyed properties), and the fired event, which adds the position the monitor computed.
// Both travel through Vexlo::IArchive; a fired event is also a CObject whose Serialize carries
// the same bytes through a classic archive (its form in the event database).
#pragma once

#include "foundation/time/vexlo_time.h"
#include "platform/mfc/object.h"
#include "foundation/archive/archive.h"
#include "setup/observations/nivra_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vexlo::NIVRa::Data {

// Property keys that the system itself produces; also the ids of the fixed template properties.
constexpr int32_t kPropertyComment = 100;
constexpr int32_t kPropertyLength = 101;
constexpr int32_t kPropertyWidth = 102;
constexpr int32_t kPropertyHeight = 103;
constexpr int32_t kPropertyLocation = 104;

constexpr int32_t kPropertyText = 1;
constexpr int32_t kPropertyNumber = 3;

class GenericEventDataProperty : public Vexlo::ISerializable {
public:
    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    void serialize_from(Vexlo::IArchive& archive) override;
    bool operator==(const GenericEventDataProperty& o) const
    {
        return flag == o.flag && valueType == o.valueType && key == o.key && value == o.value;
    }

    bool flag = true;
    int32_t valueType = 0; // 1 text, 3 number; stored as one byte
    int32_t key = 0;
    std::string value;
};

class GenericEventData : public NIVRaData {
public:
    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    void serialize_from(Vexlo::IArchive& archive) override;
    void Clear() override { *this = GenericEventData(); }
    CVEXLOTime GetTime() const override { return time; }
    int32_t GetType() const override { return 0; }
    int32_t GetVersion() const override { return 1; }
    int32_t GetId() const override { return id; }

    // The first property with the key, or null.
    const GenericEventDataProperty* FindProperty(int32_t key) const;
    void SetTextProperty(int32_t key, const std::string& text, bool flag);
    // The number in fixed notation with 15 decimals.
    void SetNumberProperty(int32_t key, double number, bool flag);

    int32_t id = 0;               // eventing id (the eventing set)
    int32_t fireDefinitionId = 0; // fire definition that fired it
    int32_t nodeId = 0;           // node positioning an event without a position of its own
    CVEXLOTime time;              // unset by default
    double heading = 0.0;         // degrees
    int32_t positionKind = 0;     // 0 none, 1 grid, 2 geographic; stored as one byte
    double x = 0.0;               // easting, or longitude in degrees
    double y = 0.0;               // northing, or latitude in degrees
    double z = 0.0;               // height
    int32_t auxByte = 0;          // stored as one byte
    int32_t auxNumber = 0;
    std::vector<GenericEventDataProperty> properties;
};

} // namespace Vexlo::NIVRa::Data

namespace Vexlo::Event {

// The 312-byte fired-event record of the version-1 form (read only).
struct LegacyFiredEventRecord {
    uint16_t systemTime[8]; // year, month, day of week, day, hour, minute, second, milliseconds
    uint8_t unused1[4];
    int32_t fireDefinitionId;
    int32_t nodeId;
    char location[8];
    float length;
    float width;
    float height;
    char comment[200];
    int32_t positionFlags; // bit 0 grid, bit 1 geographic
    float heading;
    double first;
    double second;
    double z;
    uint8_t unused2[24];
    int32_t auxByte;
    int32_t auxNumber;
};
static_assert(sizeof(LegacyFiredEventRecord) == 312 && offsetof(LegacyFiredEventRecord, fireDefinitionId) == 20 &&
              offsetof(LegacyFiredEventRecord, location) == 28 && offsetof(LegacyFiredEventRecord, length) == 36 &&
              offsetof(LegacyFiredEventRecord, comment) == 48 && offsetof(LegacyFiredEventRecord, positionFlags) == 248 &&
              offsetof(LegacyFiredEventRecord, first) == 256 && offsetof(LegacyFiredEventRecord, z) == 272 &&
              offsetof(LegacyFiredEventRecord, auxByte) == 304);

constexpr int32_t kFiredEventRecordType = 333;

class CFiredEvent : public Vexlo::NIVRa::Data::NIVRaData, public CObject {
    DECLARE_DYNAMIC(CFiredEvent)

public:
    CFiredEvent() = default;
    CFiredEvent(const CFiredEvent&) = default;
    CFiredEvent& operator=(const CFiredEvent&) = default;
    ~CFiredEvent() override = default;

    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    void serialize_from(Vexlo::IArchive& archive) override;
    void Clear() override { *this = CFiredEvent(); }
    CVEXLOTime GetTime() const override { return eventData.GetTime(); }
    int32_t GetType() const override { return kFiredEventRecordType; }
    int32_t GetVersion() const override { return 2; }
    int32_t GetId() const override { return eventData.GetId(); }
    void Serialize(CArchive& ar) override;

    // Converts a version-1 record into the generic event data.
    static void FromLegacy(const LegacyFiredEventRecord& record, Vexlo::NIVRa::Data::GenericEventData& data);

    Vexlo::NIVRa::Data::GenericEventData eventData;
    int32_t nodeStatus = 0;
    int32_t nodeId = 0;
    double easting = 0.0;
    double northing = 0.0;
    double height = 0.0;
    double latitude = 0.0;  // degrees
    double longitude = 0.0; // degrees
    double heading = 0.0;   // degrees
    double spare1 = 0.0;
    double spare2 = 0.0;
    double quality = 0.0;
};

} // namespace Vexlo::Event
