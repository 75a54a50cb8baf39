#include "tools/host_simulator/event_publisher.h"

#include "tools/host_simulator/read_back_file.h"

#include "events/event_db.h"
#include "events/eventing_settings.h"
#include "foundation/files/byte_array_file.h"
#include "platform/mfc/archive.h"
#include "setup/observations/buffer_objects.h"

#include "tools/host_simulator/proj_oracle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace host_sim {

namespace {

constexpr int32_t kEventObservationType = 75;
constexpr int32_t kEventRecordType = 87; // the ring block of event observations
constexpr int32_t kEventSlots = 256;
constexpr int32_t kEventSlotSize = 512;

std::vector<uint8_t> event_object_bytes(CObject& object)
{
    CByteArray bytes;
    StoreObjectToBytes(bytes, object, 1024);
    return std::vector<uint8_t>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// The eventing set's collections as published (and so as the database must hold them).
Vexlo::Event::CFireDefCollection published_fire_definitions()
{
    Vexlo::Event::CFireDefCollection definitions;
    Vexlo::Event::CFireDef definition;
    definition.id = kEventFireDefinitionId;
    definition.name = "Manual event";
    definitions.definitions.push_back(definition);
    return definitions;
}

Vexlo::Event::TemplateClassCollection published_classes()
{
    Vexlo::Event::TemplateClassCollection classes;
    Vexlo::Event::Class hazard;
    hazard.value1 = 1;
    hazard.text1 = "Hazard";
    classes.classes.push_back(hazard);
    return classes;
}

Vexlo::Event::TemplateCollection published_templates()
{
    Vexlo::Event::TemplateCollection templates;
    Vexlo::Event::Template buoy;
    buoy.id.text1 = "Buoy";
    buoy.properties.EnsureFixedProperties(0x01);
    templates.templates.push_back(buoy);
    return templates;
}

} // namespace

void AddEventObservation(SurveySetup& setup)
{
    sObsDef o{};
    o.nId = kEventObservationId;
    o.nNumber = kEventObservationId;
    o.nType = kEventObservationType;
    std::strncpy(o.szName, "Events", sizeof o.szName - 1);
    std::strncpy(o.szCode3, kEventBufferName, sizeof o.szCode3 - 1);
    o.dRatioBase = 1.0;
    o.dRatioNew = 1.0;
    setup.observations.AddCopy(o);
}

EventPublisher::EventPublisher(std::string database) : m_database(std::move(database))
{
    // The run's own mark in each event's comment: the process and the start time, so that an
    // earlier (killed) run's events in the same database are told from this run's.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    m_runTag = std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    m_startUnixSeconds = std::chrono::duration<double>(now).count();
    struct stat st {};
    m_databaseExisted = ::lstat(m_database.c_str(), &st) == 0;
}

std::string EventPublisher::comment_of(int64_t n) const
{
    return "Event " + std::to_string(n) + " of run " + m_runTag;
}

bool EventPublisher::Prepare(CIpcRecordBuffer& event_settings)
{
    EventSettingsRecord record{};
    // As a host's strncpy(field, path, 260): a path that does not fit fills the field without its end.
    std::memcpy(record.eventDatabasePath, m_database.data(),
                std::min(m_database.size(), sizeof record.eventDatabasePath));
    record.setCount = 1;
    record.writeMode = 1;
    record.changeCounter = 1;
    Vexlo::Event::CFireDefCollection definitions = published_fire_definitions();
    Vexlo::Event::TemplateClassCollection classes = published_classes();
    Vexlo::Event::TemplateCollection templates = published_templates();
    const int32_t id = kEventObservationId;

    if (!event_settings.Lock()) {
        return false;
    }
    bool ok = true;
    try {
        auto& m = event_settings.Buffer();
        m.TruncateBlocks(0);
        int32_t b = m.AddBlock(1, sizeof record, sizeof record);
        event_settings.WriteRecord(b + 1, 1, &record, sizeof record);
        m.SetRecordCount(b, 1);
        b = m.AddBlock(2, 4, 4);
        event_settings.WriteRecord(b + 1, 1, &id, 4);
        m.SetRecordCount(b, 1);
        for (CObject* object : std::initializer_list<CObject*>{&definitions, &classes, &templates}) {
            const std::vector<uint8_t> bytes = event_object_bytes(*object);
            b = m.AddBlock(3, static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size()));
            event_settings.WriteBlockData(b + 1, bytes.data(), static_cast<int>(bytes.size()));
            m.SetRecordCount(b, 1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host_simulator: the eventing settings cannot be written: %s\n", e.what());
        ok = false;
    }
    event_settings.Unlock();
    m_ring = std::make_unique<CIpcRecordBuffer>(CString(kEventBufferName), 1);
    if (!ok || !m_ring->Lock()) {
        return false;
    }
    try {
        m_ring->Buffer().TruncateBlocks(0);
        m_ring->Buffer().AddRingBlock(kEventRecordType, kEventSlots * kEventSlotSize, kEventSlotSize);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host_simulator: the event ring cannot be laid out: %s\n", e.what());
        ok = false;
    }
    m_ring->Unlock();
    return ok;
}

bool EventPublisher::Fire(int64_t n, double epoch_seconds)
{
    Vexlo::NIVRa::Data::GenericEventData e;
    e.id = kEventObservationId;
    e.fireDefinitionId = kEventFireDefinitionId;
    e.time = CVEXLOTime(epoch_seconds);
    e.positionKind = 1;
    // Beside the survey, east of the zone's central meridian, where the grid convergence is
    // about a tenth of a degree.
    e.x = 512000.0 + 1.5 * static_cast<double>(n);
    e.y = 5786000.0 + 2.25 * static_cast<double>(n);
    e.z = 0.125 * static_cast<double>(n);
    e.heading = std::fmod(7.5 * static_cast<double>(n), 360.0);
    e.auxNumber = static_cast<int32_t>(n);
    e.SetTextProperty(Vexlo::NIVRa::Data::kPropertyComment, comment_of(n), true);
    if (!m_ring || !m_ring->Lock()) {
        return false;
    }
    const bool written = WriteDataRingRecord(e, *m_ring, 1);
    m_ring->Unlock();
    if (written) {
        m_fired.push_back(e);
    }
    return written;
}


namespace {

// A text as a report shows it: in quotes, bytes outside printable ASCII as \xNN.
std::string event_shown_text(const std::string& text)
{
    std::string shown = "'";
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown + "'";
}

std::string event_shown_number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The first field in which a stored record differs from what it must hold; later differences
// of the same record are not looked at.
class EventFieldCheck {
public:
    // `source`: what the value is compared with ("published", or "expected" for a value the
    // field must hold whatever was published).
    void Whole(const std::string& field, int64_t stored, int64_t published, const char* source = "published")
    {
        if (stored != published) {
            note(field + " stored " + std::to_string(stored) + ", " + source + " " + std::to_string(published));
        }
    }
    // A double stored as it was handed over: bit for bit (0 and -0 differ).
    void Exact(const std::string& field, double stored, double published, const char* source = "published")
    {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, &stored, 8);
        std::memcpy(&b, &published, 8);
        if (a != b) {
            note(field + " stored " + event_shown_number(stored) + ", " + source + " " + event_shown_number(published));
        }
    }
    // A value the driver computes or converts: within `tolerance` of the oracle's.
    void Within(const std::string& field, double stored, double expected, double tolerance, const char* oracle)
    {
        if (!(std::fabs(stored - expected) <= tolerance)) {
            char apart[32];
            std::snprintf(apart, sizeof apart, "%g", tolerance);
            note(field + " stored " + event_shown_number(stored) + ", " + oracle + " " + event_shown_number(expected) +
                 " (more than " + apart + " apart)");
        }
    }
    void Text(const std::string& field, const std::string& stored, const std::string& published)
    {
        if (stored != published) {
            note(field + " stored " + event_shown_text(stored) + ", published " + event_shown_text(published));
        }
    }
    void Text(const std::string& field, const CString& stored, const CString& published)
    {
        Text(field, std::string(stored.GetString(), static_cast<size_t>(stored.GetLength())),
             std::string(published.GetString(), static_cast<size_t>(published.GetLength())));
    }
    void Bytes(const std::string& field, const CByteArray& stored, const CByteArray& published)
    {
        const std::string a(reinterpret_cast<const char*>(stored.GetData()), static_cast<size_t>(stored.GetSize()));
        const std::string b(reinterpret_cast<const char*>(published.GetData()),
                            static_cast<size_t>(published.GetSize()));
        Text(field, a, b);
    }
    // Anything else that differs, said as it is.
    void Note(const std::string& what) { note(what); }
    bool Differs() const { return !m_first.empty(); }
    const std::string& First() const { return m_first; }

private:
    void note(const std::string& what)
    {
        if (m_first.empty()) {
            m_first = what;
        }
    }
    std::string m_first;
};

// Where two serialisations part: empty when they are equal.
std::string event_bytes_difference(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& expected)
{
    if (stored == expected) {
        return {};
    }
    size_t k = 0;
    while (k < stored.size() && k < expected.size() && stored[k] == expected[k]) {
        ++k;
    }
    char where[96];
    if (k < stored.size() && k < expected.size()) {
        std::snprintf(where, sizeof where, "byte %zu stored 0x%02X, expected 0x%02X", k, stored[k], expected[k]);
    } else {
        std::snprintf(where, sizeof where, "the first %zu bytes equal", k);
    }
    return "payload of " + std::to_string(stored.size()) + " bytes where " + std::to_string(expected.size()) +
           " are expected: " + where;
}

// Where a fired event's payload that does not read parts from the serialisation of the event as
// fired, leaving out the bytes of the values the driver derives (latitude, longitude, heading):
// those are the bytes in which the serialisations with these values all zero bits and all one
// bits differ.
std::string fired_event_bytes_difference(const std::vector<uint8_t>& payload,
                                         const Vexlo::NIVRa::Data::GenericEventData& fired)
{
    Vexlo::Event::CFiredEvent zeros;
    zeros.eventData = fired;
    zeros.easting = fired.x;
    zeros.northing = fired.y;
    zeros.height = fired.z;
    Vexlo::Event::CFiredEvent ones = zeros;
    const uint64_t all_ones = ~uint64_t{0};
    for (double* v : {&ones.latitude, &ones.longitude, &ones.heading}) {
        std::memcpy(v, &all_ones, 8);
    }
    const std::vector<uint8_t> expected = event_object_bytes(zeros);
    const std::vector<uint8_t> other = event_object_bytes(ones);
    for (size_t k = 0; k < payload.size() && k < expected.size(); ++k) {
        if (payload[k] != expected[k] && (k >= other.size() || other[k] == expected[k])) {
            char where[64];
            std::snprintf(where, sizeof where, "byte %zu stored 0x%02X, expected 0x%02X", k, payload[k], expected[k]);
            return where;
        }
    }
    return payload.size() == expected.size()
               ? std::string("its bytes as fired")
               : std::to_string(payload.size()) + " bytes where " + std::to_string(expected.size()) + " are expected";
}

// The seconds of day of the clock reading to the millisecond nearest `seconds`, composed as the
// clock's time of day is: whole hours and minutes, then the seconds with the milliseconds.
double event_millisecond_reading(double seconds)
{
    if (!(seconds >= 0.0 && seconds < 86400.0)) {
        return 0.0;
    }
    const long long ms = std::llround(seconds * 1000.0);
    return static_cast<double>(ms / 3600000) * 3600.0 + static_cast<double>(ms / 60000 % 60) * 60.0 +
           (static_cast<double>(ms / 1000 % 60) + static_cast<double>(ms % 1000) * 0.001);
}

bool event_load(CObject& object, const std::vector<uint8_t>& payload)
{
    CByteArray bytes;
    bytes.SetSize(static_cast<INT_PTR>(payload.size()));
    if (!payload.empty()) {
        std::memcpy(bytes.GetData(), payload.data(), payload.size());
    }
    return LoadObjectFromBytes(object, bytes);
}

// A record of a key's chain: where it starts, its header and its payload.
struct StoredEventRecord {
    int64_t at;
    GenBin::RecordHeader header;
    std::vector<uint8_t> payload;
};

// The records of a key in chain order; false (with `damage`) when the chain does not read whole.
bool event_chain(Vexlo::Event::CDb& db, int32_t key1, int32_t key2, std::vector<StoredEventRecord>& out,
                 std::string& damage)
{
    const auto key = db.Keys().find(GenBin::File::MakeKey(key1, key2));
    int64_t at = key == db.Keys().end() ? -1 : key->second.first;
    return db.ReadKeyRecords(
        key1, key2,
        [&](const GenBin::RecordHeader& h, const std::vector<uint8_t>& payload) {
            out.push_back({at, h, payload});
            at = h.next;
        },
        &damage);
}

// The header fields every record of this run carries: its key, type and version, no unused
// bytes after the payload (every record here is written whole, and each collection is stored
// at the one length this simulator publishes it), zero padding and reserved bytes, and no
// record after the key's last.
void compare_event_header(EventFieldCheck& c, const GenBin::RecordHeader& h, int32_t key1, int32_t key2, int32_t type,
                          int32_t version, bool last)
{
    c.Whole("key 1 (eventing id)", h.key1, key1);
    c.Whole("key 2", h.key2, key2);
    c.Whole("record type", h.type, type);
    c.Whole("record version", h.version, version);
    c.Whole("unused bytes after the payload", h.free, 0, "expected");
    c.Whole("padding of the record time", h.time.zero, 0, "expected");
    for (size_t k = 0; k < sizeof h.zero; ++k) {
        c.Whole("reserved header byte " + std::to_string(56 + k), h.zero[k], 0, "expected");
    }
    if (last) {
        c.Whole("link to the next record (the key's last)", h.next, -1, "expected");
    }
}

void compare_event_symbol(EventFieldCheck& c, const std::string& at, const Vexlo::Event::CSymbol& s,
                          const Vexlo::Event::CSymbol& p)
{
    c.Whole(at + ".kind", s.kind, p.kind);
    c.Text(at + ".name", s.name, p.name);
    c.Bytes(at + ".data", s.data, p.data);
}

void compare_event_classes(EventFieldCheck& c, const Vexlo::Event::TemplateClassCollection& s,
                           const Vexlo::Event::TemplateClassCollection& p)
{
    c.Whole("collection value", s.value, p.value);
    c.Whole("number of classes", static_cast<int64_t>(s.classes.size()), static_cast<int64_t>(p.classes.size()));
    auto a = s.classes.begin();
    auto b = p.classes.begin();
    for (size_t i = 0; a != s.classes.end() && b != p.classes.end(); ++a, ++b, ++i) {
        const std::string at = "class " + std::to_string(i + 1);
        c.Whole(at + " value 1", a->value1, b->value1);
        c.Whole(at + " value 2", a->value2, b->value2);
        c.Text(at + " text 1", a->text1, b->text1);
        c.Text(at + " text 2", a->text2, b->text2);
        compare_event_symbol(c, at + " symbol", a->symbol, b->symbol);
    }
}

void compare_event_templates(EventFieldCheck& c, const Vexlo::Event::TemplateCollection& s,
                             const Vexlo::Event::TemplateCollection& p)
{
    c.Whole("collection value", s.value, p.value);
    c.Whole("number of templates", static_cast<int64_t>(s.templates.size()), static_cast<int64_t>(p.templates.size()));
    auto a = s.templates.begin();
    auto b = p.templates.begin();
    for (size_t i = 0; a != s.templates.end() && b != p.templates.end(); ++a, ++b, ++i) {
        const std::string at = "template " + std::to_string(i + 1);
        c.Whole(at + " id number 1", a->id.number1, b->id.number1);
        c.Whole(at + " id number 2", a->id.number2, b->id.number2);
        c.Text(at + " id text 1", a->id.text1, b->id.text1);
        c.Text(at + " id text 2", a->id.text2, b->id.text2);
        c.Text(at + " id text 3", a->id.text3, b->id.text3);
        c.Whole(at + " value 1", a->value1, b->value1);
        c.Whole(at + " value 2", a->value2, b->value2);
        c.Whole(at + " flag", a->flag, b->flag);
        const auto& sp = a->properties.properties;
        const auto& pp = b->properties.properties;
        c.Whole(at + " number of properties", static_cast<int64_t>(sp.size()), static_cast<int64_t>(pp.size()));
        for (size_t k = 0; k < sp.size() && k < pp.size(); ++k) {
            const std::string pat = at + " property " + std::to_string(k + 1);
            c.Whole(pat + " id", sp[k]->id, pp[k]->id);
            c.Text(pat + " name", sp[k]->name, pp[k]->name);
            c.Whole(pat + " flag 1", sp[k]->flag1, pp[k]->flag1);
            c.Whole(pat + " flag 2", sp[k]->flag2, pp[k]->flag2);
            c.Exact(pat + " number 1", sp[k]->number1, pp[k]->number1);
            c.Exact(pat + " number 2", sp[k]->number2, pp[k]->number2);
            c.Whole(pat + " number of texts", static_cast<int64_t>(sp[k]->texts.size()),
                    static_cast<int64_t>(pp[k]->texts.size()));
            for (size_t t = 0; t < sp[k]->texts.size() && t < pp[k]->texts.size(); ++t) {
                c.Text(pat + " text " + std::to_string(t + 1), sp[k]->texts[t], pp[k]->texts[t]);
            }
        }
        c.Whole(at + " type", a->type.value, b->type.value);
        c.Whole(at + " number of links", static_cast<int64_t>(a->links.links.size()),
                static_cast<int64_t>(b->links.links.size()));
        for (size_t k = 0; k < a->links.links.size() && k < b->links.links.size(); ++k) {
            c.Whole(at + " link " + std::to_string(k + 1), a->links.links[k], b->links.links[k]);
        }
        const Vexlo::Event::CDrawOptions& sd = a->drawOptions;
        const Vexlo::Event::CDrawOptions& pd = b->drawOptions;
        c.Whole(at + " draw option 1", sd.option1, pd.option1);
        c.Whole(at + " draw option 2", sd.option2, pd.option2);
        c.Whole(at + " draw option 3", sd.option3, pd.option3);
        c.Whole(at + " draw option 4", sd.option4, pd.option4);
        c.Exact(at + " draw option 5", sd.option5, pd.option5);
        c.Whole(at + " draw option 6", sd.option6, pd.option6);
        compare_event_symbol(c, at + " draw options' symbol", sd.symbol, pd.symbol);
        compare_event_symbol(c, at + " symbol", a->symbol, b->symbol);
    }
}

// Every field of a stored fired event's event data against the event as fired.
void compare_event_data(EventFieldCheck& c, const Vexlo::NIVRa::Data::GenericEventData& s,
                        const Vexlo::NIVRa::Data::GenericEventData& p)
{
    c.Whole("eventing id", s.id, p.id);
    c.Whole("fire definition id", s.fireDefinitionId, p.fireDefinitionId);
    c.Whole("event's node id", s.nodeId, p.nodeId);
    c.Whole("event time's day", s.time.GetDay(), p.time.GetDay());
    c.Exact("event time's seconds of day", s.time.GetSeconds(), p.time.GetSeconds());
    c.Whole("position kind", s.positionKind, p.positionKind);
    c.Exact("event x", s.x, p.x);
    c.Exact("event y", s.y, p.y);
    c.Exact("event z", s.z, p.z);
    c.Exact("event heading", s.heading, p.heading);
    c.Whole("aux byte", s.auxByte, p.auxByte);
    c.Whole("aux number", s.auxNumber, p.auxNumber);
    c.Whole("number of properties", static_cast<int64_t>(s.properties.size()),
            static_cast<int64_t>(p.properties.size()));
    for (size_t k = 0; k < s.properties.size() && k < p.properties.size(); ++k) {
        const std::string at = "property " + std::to_string(k + 1);
        c.Whole(at + " flag", s.properties[k].flag, p.properties[k].flag);
        c.Whole(at + " value type", s.properties[k].valueType, p.properties[k].valueType);
        c.Whole(at + " key", s.properties[k].key, p.properties[k].key);
        c.Text(at + " value", s.properties[k].value, p.properties[k].value);
    }
}

// A record time as seconds since 1970.
double event_unix_seconds(const GenBin::PackedTime& t)
{
    return (t.day - 40587.0) * 86400.0 + t.seconds;
}

// The file header's bytes after the directory offset, and the directory record, against what
// the driver leaves: its header (key 2/0, type 2, version 1, no links, its length, written at a
// millisecond clock reading within [start, now]), one entry per key with its chain's first and
// last record and the earliest and latest record time, zero padding and unused slots. In a
// database this run made the times are exact: the chain's earliest and latest record time, and
// for a collection the reading of its first write, no later than its record's; in an earlier
// run's database they need only span this run's records. `chains`: each key's record offsets
// and times as walked. Returns the first difference, or empty.
std::string event_directory_difference(const ReadBackFile& file,
                                       const std::map<GenBin::File::Key, std::vector<std::pair<int64_t, GenBin::PackedTime>>>& chains,
                                       bool fresh, double start, double now)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(GenBin::kFirstRecordOffset));
    if (!file.ReadAt(0, bytes.data(), bytes.size())) {
        return "the file header and the directory cannot be read";
    }
    for (size_t k = 36; k < GenBin::kFileHeaderSize; ++k) {
        if (bytes[k] != 0) {
            return "the file header's reserved byte " + std::to_string(k) + " stored " + std::to_string(bytes[k]) +
                   ", expected 0";
        }
    }
    EventFieldCheck c;
    GenBin::RecordHeader h{};
    std::memcpy(&h, bytes.data() + GenBin::kDirectoryOffset, sizeof h);
    compare_event_header(c, h, GenBin::kDirectoryKey1, 0, GenBin::kDirectoryType, 1, true);
    c.Whole("link to the previous record", h.previous, -1, "expected");
    c.Whole("length", h.length, GenBin::kDirectoryLength, "expected");
    const double written = event_unix_seconds(h.time);
    if (!(written >= start - 0.1 && written <= now + 0.1)) {
        c.Note("time " + event_shown_number(written) + " s since 1970, outside this run");
    }
    c.Exact("time's seconds of day", h.time.seconds, event_millisecond_reading(h.time.seconds),
            "a clock reading to the millisecond");
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + GenBin::kDirectoryOffset + 72, 4);
    c.Whole("number of keys", count, static_cast<int64_t>(chains.size()), "walked");
    const size_t entries = GenBin::kDirectoryOffset + 76;
    for (uint32_t i = 0; i < count && i < GenBin::kDirectorySlots && !c.Differs(); ++i) {
        GenBin::DirectoryEntry e{};
        std::memcpy(&e, bytes.data() + entries + 72 * i, sizeof e);
        const std::string at = "entry " + std::to_string(i + 1) + " (key " + std::to_string(e.key1) + "/" +
                               std::to_string(e.key2) + ")";
        const auto chain = chains.find(GenBin::File::MakeKey(e.key1, e.key2));
        if (chain == chains.end() || chain->second.empty()) {
            c.Note(at + ": a key without records");
            break;
        }
        const auto& records = chain->second;
        c.Whole(at + " first record", e.first, records.front().first, "walked");
        c.Whole(at + " last record", e.last, records.back().first, "walked");
        c.Whole(at + " padding of the earliest time", e.earliest.zero, 0, "expected");
        c.Whole(at + " padding of the latest time", e.latest.zero, 0, "expected");
        for (size_t k = 0; k < sizeof e.zero; ++k) {
            c.Whole(at + " reserved byte " + std::to_string(56 + k), e.zero[k], 0, "expected");
        }
        GenBin::PackedTime first_time = records.front().second;
        GenBin::PackedTime last_time = records.front().second;
        for (const auto& record : records) {
            if (event_unix_seconds(record.second) < event_unix_seconds(first_time)) {
                first_time = record.second;
            }
            if (event_unix_seconds(record.second) > event_unix_seconds(last_time)) {
                last_time = record.second;
            }
        }
        const double earliest = event_unix_seconds(first_time);
        const double latest = event_unix_seconds(last_time);
        const double listed_earliest = event_unix_seconds(e.earliest);
        const double listed_latest = event_unix_seconds(e.latest);
        if (e.key2 == Vexlo::Event::kTemplateKey2 || e.key2 == Vexlo::Event::kClassKey2) {
            // A collection's entry keeps the time of its first write; later copies replace the
            // record in place.
            c.Exact(at + " earliest time's seconds of day", e.earliest.seconds,
                    event_millisecond_reading(e.earliest.seconds), "a clock reading to the millisecond");
            c.Whole(at + " latest time's day", e.latest.day, e.earliest.day, "its earliest");
            c.Exact(at + " latest time's seconds of day", e.latest.seconds, e.earliest.seconds, "its earliest");
            if (!(listed_earliest <= latest) || (fresh && !(listed_earliest >= start - 0.1))) {
                c.Note(at + " time " + event_shown_number(listed_earliest) +
                       " s since 1970, not when this run first wrote the record (before " +
                       event_shown_number(latest) + ")");
            }
        } else if (fresh) {
            c.Whole(at + " earliest time's day", e.earliest.day, first_time.day, "its records'");
            c.Exact(at + " earliest time's seconds of day", e.earliest.seconds, first_time.seconds, "its records'");
            c.Whole(at + " latest time's day", e.latest.day, last_time.day, "its records'");
            c.Exact(at + " latest time's seconds of day", e.latest.seconds, last_time.seconds, "its records'");
        } else if (!(listed_earliest <= earliest) || !(listed_latest >= latest)) {
            c.Note(at + " times " + event_shown_number(listed_earliest) + " to " + event_shown_number(listed_latest) +
                   " s since 1970 do not span its records' (" + event_shown_number(earliest) + " to " +
                   event_shown_number(latest) + ")");
        }
    }
    for (size_t k = entries + 72 * std::min<uint32_t>(count, GenBin::kDirectorySlots); k < bytes.size() && !c.Differs();
         ++k) {
        if (bytes[k] != 0) {
            c.Note("unused slot byte " + std::to_string(k - entries) + " stored " + std::to_string(bytes[k]) +
                   ", expected 0");
        }
    }
    return c.Differs() ? "the directory (record at byte " + std::to_string(GenBin::kDirectoryOffset) + "): " + c.First()
                       : std::string();
}

} // namespace

int EventPublisher::Check() const
{
    using Vexlo::Event::CDb;
    using Vexlo::Event::CFiredEvent;
    int failures = 0;
    std::printf("\nEvent database %s:\n", m_database.c_str());
    // Through the regular-file open: a FIFO or a device in the database's place is named at once,
    // not waited on.
    const ReadBackFile file(m_database);
    if (!file.IsOpen()) {
        std::printf("  CHECK FAILED: %s\n", file.Refusal().c_str());
        return 1;
    }
    CDb db;
    if (!db.Open(CString(file.Path().c_str()), GenBin::kModeRead)) {
        std::printf("  CHECK FAILED: the event database cannot be opened\n");
        return 1;
    }
    const std::string name = m_database.substr(m_database.find_last_of('/') + 1);
    const auto fail = [&](const std::string& what) {
        std::printf("  CHECK FAILED: %s: %s\n", name.c_str(), what.c_str());
        ++failures;
    };
    const auto record_name = [](const char* what, int64_t at) {
        return std::string(what) + " (record at byte " + std::to_string(at) + ")";
    };

    // Only the keys this run writes: its template and class records and its fired events.
    for (const auto& [key, info] : db.Keys()) {
        if (key != GenBin::File::MakeKey(kEventObservationId, Vexlo::Event::kTemplateKey2) &&
            key != GenBin::File::MakeKey(kEventObservationId, Vexlo::Event::kClassKey2) &&
            key != GenBin::File::MakeKey(kEventObservationId, kEventFireDefinitionId)) {
            fail("the directory lists key (" + std::to_string(static_cast<int32_t>(key.first)) + ", " +
                 std::to_string(static_cast<int32_t>(key.second)) + "), which this run never writes");
        }
    }

    // The template and class records: one each, the published collection byte for byte, stored
    // during this run (their record time is the time of writing, in UTC).
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Vexlo::Event::TemplateClassCollection classes = published_classes();
    Vexlo::Event::TemplateCollection templates = published_templates();
    struct CollectionKey {
        const char* what;
        int32_t key2;
        int32_t type;
        CObject* published;
    };
    // Each key's records as walked (offset, record time), for the directory; false once a chain
    // does not read whole.
    std::map<GenBin::File::Key, std::vector<std::pair<int64_t, GenBin::PackedTime>>> walked;
    bool chains_whole = true;
    const auto note_walked = [&](int32_t key2, const std::vector<StoredEventRecord>& records) {
        auto& list = walked[GenBin::File::MakeKey(kEventObservationId, key2)];
        for (const StoredEventRecord& r : records) {
            list.emplace_back(r.at, r.header.time);
        }
    };
    for (const CollectionKey& k : {CollectionKey{"the class record", Vexlo::Event::kClassKey2,
                                                 Vexlo::Event::kClassRecordType, &classes},
                                   CollectionKey{"the template record", Vexlo::Event::kTemplateKey2,
                                                 Vexlo::Event::kTemplateRecordType, &templates}}) {
        std::vector<StoredEventRecord> records;
        std::string damage;
        if (!event_chain(db, kEventObservationId, k.key2, records, damage)) {
            fail(std::string(k.what) + " cannot be read: " + damage);
            chains_whole = false;
            continue;
        }
        note_walked(k.key2, records);
        if (records.size() != 1) {
            fail(std::to_string(records.size()) + " records under the key of " + k.what + ", one expected");
            continue;
        }
        const StoredEventRecord& r = records.front();
        EventFieldCheck c;
        compare_event_header(c, r.header, kEventObservationId, k.key2, k.type, 1, true);
        // The UTC clock's reading at the write, to the millisecond: within this run (a tenth of a
        // second's margin for the reading's truncation and the clock's slewing), and seconds of
        // day that such a reading gives.
        const double written = event_unix_seconds(r.header.time);
        if (!(written >= m_startUnixSeconds - 0.1 && written <= now + 0.1)) {
            c.Note("record time " + event_shown_number(written) + " s since 1970, outside this run (" +
                   event_shown_number(m_startUnixSeconds) + " to " + event_shown_number(now) + ")");
        }
        c.Exact("record time's seconds of day", r.header.time.seconds, event_millisecond_reading(r.header.time.seconds),
                "a clock reading to the millisecond");
        // Where the payload parts from the published collection's serialisation: what the fields
        // do not show (bytes after the collection, a schema number, a flag byte other than 0 or
        // 1), and where a payload that does not read goes wrong.
        const std::string bytes = event_bytes_difference(r.payload, event_object_bytes(*k.published));
        bool read = false;
        if (k.type == Vexlo::Event::kClassRecordType) {
            Vexlo::Event::TemplateClassCollection stored;
            read = event_load(stored, r.payload);
            if (read) {
                compare_event_classes(c, stored, classes);
            }
        } else {
            Vexlo::Event::TemplateCollection stored;
            read = event_load(stored, r.payload);
            if (read) {
                compare_event_templates(c, stored, templates);
            }
        }
        if (!read) {
            c.Note(std::string("the payload does not read as a ") +
                   (k.type == Vexlo::Event::kClassRecordType ? "class" : "template") + " collection: " + bytes +
                   " (the published collection's serialisation)");
        } else if (!bytes.empty()) {
            c.Note(bytes + " (the published collection's serialisation)");
        }
        if (c.Differs()) {
            fail(record_name(k.what, r.at) + ": " + c.First());
        }
    }

    // The fired events' chain. This run appended one record per fired event in the order fired,
    // behind any earlier run's records: the last records are this run's.
    std::vector<StoredEventRecord> chain;
    std::string damage;
    const bool has_events =
        db.Keys().count(GenBin::File::MakeKey(kEventObservationId, kEventFireDefinitionId)) != 0;
    // A survey too short to fire an event leaves the key out of the directory, which is whole.
    if (event_chain(db, kEventObservationId, kEventFireDefinitionId, chain, damage)) {
        note_walked(kEventFireDefinitionId, chain);
    } else if (has_events || !m_fired.empty()) {
        fail("the fired events cannot all be read: " + damage);
        chains_whole = false;
    }
    if (chains_whole) {
        const std::string directory = event_directory_difference(file, walked, !m_databaseExisted, m_startUnixSeconds, now);
        if (!directory.empty()) {
            fail(directory);
        }
    }
    const size_t earlier = chain.size() > m_fired.size() ? chain.size() - m_fired.size() : 0;
    const std::string mark = " of run " + m_runTag;
    const auto carries_mark = [&](const CFiredEvent& e) {
        const auto* comment = e.eventData.FindProperty(Vexlo::NIVRa::Data::kPropertyComment);
        return comment != nullptr && comment->value.size() >= mark.size() &&
               comment->value.compare(comment->value.size() - mark.size(), mark.size(), mark) == 0;
    };
    size_t earlier_unreadable = 0;
    size_t marked_earlier = 0;
    for (size_t i = 0; i < earlier; ++i) {
        CFiredEvent e;
        if (!event_load(e, chain[i].payload)) {
            ++earlier_unreadable;
        } else if (carries_mark(e)) {
            ++marked_earlier;
        }
    }
    if (marked_earlier != 0) {
        fail(std::to_string(marked_earlier) + " records of this run lie before its last " +
             std::to_string(m_fired.size()) + " (events written twice, or out of the order fired)");
    }
    if (chain.size() < m_fired.size()) {
        fail(std::to_string(chain.size()) + " fired events in the database, " + std::to_string(m_fired.size()) +
             " fired");
    }
    // The geographic position and heading each event must carry: PROJ's conversion of the
    // published grid position from the survey's system to WGS 84, and the published heading less
    // PROJ's grid convergence at that position.
    ProjOracle proj;
    if (!proj.Ready()) {
        fail("PROJ cannot convert from the survey's system: " + proj.Error());
    }
    double worst_position = 0.0; // degrees
    double worst_heading = 0.0;  // degrees
    size_t differing = 0;
    constexpr size_t kShownDifferences = 10;
    for (size_t i = earlier; i < chain.size(); ++i) {
        const StoredEventRecord& r = chain[i];
        const Vexlo::NIVRa::Data::GenericEventData& f = m_fired[i - earlier];
        EventFieldCheck c;
        compare_event_header(c, r.header, f.id, f.fireDefinitionId, Vexlo::Event::kFiredEventRecordType, 2,
                             i + 1 == chain.size());
        // The record time is the event's time taken through seconds since 1970 (MJD 40587) and
        // back, as the database keeps record times: the same day, its seconds rounded in the
        // last bits.
        const double unix_seconds = (static_cast<double>(f.time.GetDay()) - 40587.0) * 86400.0 + f.time.GetSeconds();
        const double unix_days = std::floor(unix_seconds / 86400.0);
        c.Whole("record time's day", r.header.time.day, static_cast<int64_t>(unix_days) + 40587, "published");
        c.Exact("record time's seconds of day", r.header.time.seconds, unix_seconds - unix_days * 86400.0,
                "published");
        CFiredEvent e;
        if (!event_load(e, r.payload)) {
            c.Note("the payload does not read as a fired event: " + fired_event_bytes_difference(r.payload, f) +
                   " (the event as fired, its latitude, longitude and heading left out)");
        } else {
            // Fired with a grid position of its own: no node, so no node status or quality.
            c.Whole("node status", e.nodeStatus, 0, "expected");
            c.Whole("node id", e.nodeId, 0, "expected");
            c.Exact("easting", e.easting, f.x);
            c.Exact("northing", e.northing, f.y);
            c.Exact("height", e.height, f.z);
            c.Exact("spare value 1", e.spare1, 0.0, "expected");
            c.Exact("spare value 2", e.spare2, 0.0, "expected");
            c.Exact("quality", e.quality, 0.0, "expected");
            compare_event_data(c, e.eventData, f);
            double lat = 0.0;
            double lon = 0.0;
            double convergence = 0.0;
            if (proj.Ready() && !proj.GridToWgs84(f.x, f.y, lat, lon, convergence)) {
                c.Note("PROJ gives no position for it");
            } else if (proj.Ready()) {
                const double heading = std::fmod(f.heading - convergence + 360.0, 360.0);
                // Headings are stored from 0 up to 360 degrees; the difference is taken round the
                // circle.
                double heading_error = std::fabs(e.heading - heading);
                heading_error = e.heading >= 0.0 && e.heading < 360.0 ? std::min(heading_error, 360.0 - heading_error)
                                                                     : HUGE_VAL;
                worst_position = std::max({worst_position, std::fabs(e.latitude - lat), std::fabs(e.longitude - lon)});
                worst_heading = std::max(worst_heading, heading_error);
                // 1e-7 degrees: about a centimetre.
                c.Within("latitude (WGS 84)", e.latitude, lat, 1e-7, "PROJ");
                c.Within("longitude (WGS 84)", e.longitude, lon, 1e-7, "PROJ");
                if (!(heading_error <= 1e-7)) {
                    c.Note("heading (true north) stored " + event_shown_number(e.heading) + ", PROJ " +
                           event_shown_number(heading) + " (the published heading less the grid convergence; "
                           "more than 1e-07 apart)");
                }
            }
            // What the fields do not show: bytes after the event, a version number, a flag
            // byte other than 0 or 1.
            const std::string bytes = event_bytes_difference(r.payload, event_object_bytes(e));
            if (!bytes.empty()) {
                c.Note(bytes + " (the serialisation of the fields read)");
            }
        }
        if (c.Differs()) {
            if (differing++ < kShownDifferences) {
                fail(record_name(("fired event " + std::to_string(f.auxNumber)).c_str(), r.at) + ": " + c.First());
            } else {
                ++failures;
            }
        }
    }
    if (differing > kShownDifferences) {
        std::printf("  CHECK FAILED: %s: %zu more fired events differ\n", name.c_str(), differing - kShownDifferences);
    }
    if (earlier != 0) {
        std::printf("  %zu events of earlier runs in the same database, not counted%s\n", earlier,
                    earlier_unreadable != 0 ? (" (" + std::to_string(earlier_unreadable) + " do not read)").c_str()
                                            : "");
    }
    if (!m_fired.empty() && proj.Ready()) {
        std::printf("  latitude and longitude (WGS 84) within %.1e degrees of PROJ's conversion from %s, headings "
                    "less the grid convergence within %.1e degrees\n",
                    worst_position, SurveyProjDefinition(), worst_heading);
    }
    std::printf("  %zu fired events of %zu\n", chain.size() - earlier, m_fired.size());
    std::printf("%s\n",
                failures == 0
                    ? "CHECK OK: the event database holds every fired event (every record of this run field by "
                      "field: the class and template records byte for byte as published; each fired event in the "
                      "order fired, its record header (key, type, version, time, links, reserved bytes), ids, "
                      "time, grid position, heading, aux number and properties as fired, its node, status, "
                      "quality and spare fields zero, its WGS 84 latitude, longitude and heading against PROJ; "
                      "the file header's reserved bytes and the directory: each key's entry with its chain's "
                      "ends and times, no other key)"
                    : "CHECK FAILED");
    return failures;
}

} // namespace host_sim
