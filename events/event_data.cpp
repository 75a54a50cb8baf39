/*
 * Writes and reads event records as a fixed sequence of fields behind a version number, so the
 * write and read sides must keep the same order. A fired event writes its own fields and then its
 * generic event data, which in turn writes its properties behind a count. Reading also takes the
 * older version-1 form, whose fixed record FromLegacy turns into the same generic data and keyed
 * properties. Serialize wraps a classic archive and runs the same two methods.
 */
#include "events/event_data.h"

#include "foundation/base/format.h"
#include "foundation/time/time_conversions.h"
#include "platform/mfc/archive.h"
#include "serialization/mfc_archive_wrapper.h"

#include <cmath>
#include <cstring>

namespace Vexlo::NIVRa::Data {

void GenericEventDataProperty::serialize_to(Vexlo::IArchive& archive, int32_t /*version*/) const
{
    // The form's own version, which serialize_from checks; the version argument plays no part in
    // it.
    archive.write_uint8(1);
    archive.write_bool(flag);
    // Values 0 to 255 survive the single byte; 256 would read back as 0.
    archive.write_uint8(static_cast<uint8_t>(valueType));
    archive.write_int32(key);
    archive.write_string(value);
}

void GenericEventDataProperty::serialize_from(Vexlo::IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, "GenericEventDataProperty");
    }
    uint8_t type = 0;
    archive.read_bool(flag);
    archive.read_uint8(type);
    valueType = type;
    archive.read_int32(key);
    archive.read_string(value);
}

void GenericEventData::serialize_to(Vexlo::IArchive& archive, int32_t version) const
{
    archive.write_uint8(1);
    archive.write_int32(id);
    archive.write_int32(fireDefinitionId);
    archive.write_int32(nodeId);
    time.serialize_to(archive, 0);
    archive.write_uint8(static_cast<uint8_t>(positionKind));
    archive.write_double(x);
    archive.write_double(y);
    archive.write_double(z);
    archive.write_double(heading);
    archive.write_uint8(static_cast<uint8_t>(auxByte));
    archive.write_int32(auxNumber);
    archive.write_uint32(static_cast<uint32_t>(properties.size()));
    for (const GenericEventDataProperty& p : properties) {
        p.serialize_to(archive, version);
    }
}

void GenericEventData::serialize_from(Vexlo::IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, "GenericEventData");
    }
    uint8_t byte = 0;
    archive.read_int32(id);
    archive.read_int32(fireDefinitionId);
    archive.read_int32(nodeId);
    time.serialize_from(archive);
    archive.read_uint8(byte);
    positionKind = byte;
    archive.read_double(x);
    archive.read_double(y);
    archive.read_double(z);
    archive.read_double(heading);
    archive.read_uint8(byte);
    auxByte = byte;
    archive.read_int32(auxNumber);
    uint32_t count = 0;
    archive.read_uint32(count);
    // A property takes at least 8 bytes; a count beyond what the input holds is refused before
    // anything is allocated for it.
    if (archive.bytes_left() != UINT64_MAX && static_cast<uint64_t>(count) * 8 > archive.bytes_left()) {
        archive.fail(7, "GenericEventData");
    }
    // Properties left from an earlier read are reused, as reading a property sets all its fields.
    // With 5 held and a count of 3, two are dropped and three overwritten; with 2 held, two are
    // overwritten and one is appended.
    if (count < properties.size()) {
        properties.resize(count);
    }
    // The list grows one property at a time, so when the archive can't tell its bytes left, a
    // false count reserves nothing in advance.
    for (uint32_t i = 0; i < count; ++i) {
        if (i == properties.size()) {
            properties.emplace_back();
        }
        properties[i].serialize_from(archive);
    }
}

const GenericEventDataProperty* GenericEventData::FindProperty(int32_t key) const
{
    // Reading doesn't reject duplicate keys; the first in the list wins. The pointer leads into
    // the vector and must not be kept past a change to it.
    for (const GenericEventDataProperty& p : properties) {
        if (p.key == key) {
            return &p;
        }
    }
    return nullptr;
}

namespace {

// Finds the property to overwrite, so setting a key again keeps its place in the list. A new slot
// still has key 0 until the caller fills it in, and the reference holds until the vector next
// grows.
GenericEventDataProperty& event_property_slot(std::vector<GenericEventDataProperty>& properties, int32_t key)
{
    for (GenericEventDataProperty& p : properties) {
        if (p.key == key) {
            return p;
        }
    }
    return properties.emplace_back();
}

} // namespace

void GenericEventData::SetTextProperty(int32_t key, const std::string& text, bool flag)
{
    GenericEventDataProperty& p = event_property_slot(properties, key);
    p.value = text;
    p.valueType = kPropertyText;
    p.key = key;
    p.flag = flag;
}

void GenericEventData::SetNumberProperty(int32_t key, double number, bool flag)
{
    GenericEventDataProperty& p = event_property_slot(properties, key);
    p.value = to_string_fixed(number, 15);
    p.valueType = kPropertyNumber;
    p.key = key;
    p.flag = flag;
}

} // namespace Vexlo::NIVRa::Data

namespace Vexlo::Event {

IMPLEMENT_DYNAMIC(CFiredEvent, CObject)

void CFiredEvent::serialize_to(Vexlo::IArchive& archive, int32_t version) const
{
    archive.write_int32(2);
    archive.write_int32(nodeStatus);
    archive.write_int32(nodeId);
    // This order is the stored layout, and the version-2 read lists the same nine fields in the
    // same sequence.
    for (double v : {easting, northing, height, heading, spare1, spare2, quality, latitude, longitude}) {
        archive.write_double(v);
    }
    eventData.serialize_to(archive, version);
}

void CFiredEvent::serialize_from(Vexlo::IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version == 2) {
        archive.read_int32(nodeStatus);
        archive.read_int32(nodeId);
        for (double* v : {&easting, &northing, &height, &heading, &spare1, &spare2, &quality, &latitude, &longitude}) {
            archive.read_double(*v);
        }
        eventData.serialize_from(archive);
    } else if (version == 1) {
        // Version 1 puts the fixed record ahead of the status and node, and has seven doubles,
        // without the two spares. The record carries no eventing id, so eventData.id ends up 0.
        LegacyFiredEventRecord record{};
        archive.read_bytes(&record, sizeof record);
        FromLegacy(record, eventData);
        archive.read_int32(nodeStatus);
        archive.read_int32(nodeId);
        for (double* v : {&easting, &northing, &height, &heading, &quality, &latitude, &longitude}) {
            archive.read_double(*v);
        }
        // Set explicitly, since the object may hold values from an earlier read.
        spare1 = 0.0;
        spare2 = 0.0;
    } else {
        archive.fail(7, "FiredEvent");
    }
}

void CFiredEvent::Serialize(CArchive& ar)
{
    Vexlo::MFCArchiveWrapper wrapper(ar);
    if (ar.IsLoading()) {
        serialize_from(wrapper);
    } else {
        serialize_to(wrapper, 0);
    }
}

namespace {

// A fixed text field up to its first NUL, never beyond its width.
std::string fixed_field_text(const char* field, size_t width)
{
    // A field filled to its last byte has no NUL; a 200-byte comment then gives all 200
    // characters.
    return std::string(field, strnlen(field, width));
}

} // namespace

void CFiredEvent::FromLegacy(const LegacyFiredEventRecord& record, Vexlo::NIVRa::Data::GenericEventData& data)
{
    using namespace Vexlo::NIVRa::Data;
    // Whatever the record doesn't supply, such as a position when neither flag bit is set, keeps
    // its default from here.
    data.Clear();
    data.fireDefinitionId = record.fireDefinitionId;
    data.nodeId = record.nodeId;
    data.auxByte = record.auxByte;
    data.auxNumber = record.auxNumber;
    // Grid wins when both bits are set: flags of 3 give kind 1.
    if ((record.positionFlags & 1) != 0) {
        data.positionKind = 1;
        data.x = record.first;
        data.y = record.second;
        data.z = record.z;
    } else if ((record.positionFlags & 2) != 0) {
        data.positionKind = 2;
        // The geographic pair is stored latitude first, while x holds the longitude: first 52 and
        // second 4 become x 4 and y 52.
        data.x = record.second;
        data.y = record.first;
        data.z = record.z;
    }
    data.heading = record.heading;
    SYSTEMTIME st{};
    std::memcpy(&st, record.systemTime, sizeof st);
    // A zero date means that no time was recorded, whatever the hour fields hold, and leaves the
    // time unset.
    if (st.wYear == 0 && st.wMonth == 0 && st.wDay == 0) {
        data.time = CVEXLOTime();
    } else {
        data.time = CVEXLOTime(SystemTimeToTimeValue(st));
    }
    const std::string comment = fixed_field_text(record.comment, sizeof record.comment);
    // An empty text adds no property, so FindProperty answers null for it.
    if (!comment.empty()) {
        data.SetTextProperty(kPropertyComment, comment, false);
    }
    const std::string location = fixed_field_text(record.location, sizeof record.location);
    if (!location.empty()) {
        data.SetTextProperty(kPropertyLocation, location, false);
    }
    // A value that is not a number counts as not zero.
    auto nonzero = [](float v) { return !(v == 0.0f); };
    // The three sizes are stored together or not at all: a length of 12 with zero width and height
    // still adds all three properties.
    if (nonzero(record.length) || nonzero(record.width) || nonzero(record.height)) {
        data.SetNumberProperty(kPropertyLength, record.length, false);
        data.SetNumberProperty(kPropertyWidth, record.width, false);
        data.SetNumberProperty(kPropertyHeight, record.height, false);
    }
}

} // namespace Vexlo::Event
