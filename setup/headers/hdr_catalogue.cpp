/*
 * Answers questions about header records by numeric record id: name, size, key values, label,
 * category and matching event id. Constant tables and switches supply byte offsets, and the
 * lookups read int32 or text fields out of the raw record bytes the caller passes. Three functions
 * add last-used-id records to a header list that lacks them, two of them filling in the highest
 * ids found. The observation search turns an observation's type into a wanted record id plus a
 * test, then walks the header list for the first entry that passes. No changeable state is kept
 * between calls.
 */
#include "setup/headers/hdr_catalogue.h"

#include "setup/records/def_records.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

using namespace setup_record;

namespace {

// One row of kKinds. The row's position is the record id, so inserting, removing or swapping rows
// changes what the ids after it mean.
struct Kind {
    const char* identifier; // null: no entry
    // Fallback name for when a record carries no name text of its own. It is not unique: ids 6, 7
    // and 8 share "Contractor".
    const char* name;
    uint32_t size;          // 0: no header-record size
};

// RecIds 0 to 275.
const Kind kKinds[276] = {
    {"undef", "Undefined", 0},
    {"iHxxxx", "Line Name", 56},
    {"iH0001", "Project Name", 60},
    {"iH0002", "Project Data", 53},
    {"iH0003", "Media Format", 56},
    {"iH0004", "Client", 53},
    {"iH0005", "Contractor", 53},
    {"iH0006", "Contractor", 53},
    {"iH0007", "Contractor", 53},
    {"iH00n8", "Line Data", 80},
    {"iH00n9", "Waypoint Data", 56},
    {"iH0100", "Magnetic Variation", 84},
    {"iH0101", "Magnetic Variation", 64},
    {"iH011n", "Datum Ellipsoid", 72},
    {"iHx12x", "Datum Shift", 72},
    {"iH0130", "Datum Shift", 84},
    {"iH0140", "Projection", 80},
    {"iH0150", "Transverse Mercator", 64},
    {"iH0160", "Mercator", 56},
    {"iH0170", "Lambert", 88},
    {"iH0180", "Oblique Mercator", 104},
    {"iH0181", "Tangent Plane", 72},
    {"iH0190", "Stereographic", 72},
    {"iH0199", "Projection", 80},
    {"iH0200", "Summary", 28},
    {"iH021x", "Object", 2880},
    {"iH022x", "Streamer", 2872},
    {"iH023x", "Gun Array", 2868},
    {"iH024x", "Towed Buoy", 2864},
    {"iH10xx", "Reference Point", 80},
    {"iH11n0", "Steered Point", 80},
    {"iH12n0", "Navigation", 80},
    {"iH12n1", "Quality", 80},
    {"iH13n0", "Vessel Time", 16},
    {"iH14xx", "Singlebeam", 72},
    {"iH15x0", "Sound Velocity", 112},
    {"iH15x1", "Sound Velocity", 20},
    {"iH16x0", "USBL System", 40},
    {"iH16x1", "USBL System", 56},
    {"iH16n2", "USBL System", 84},
    {"iH17xx", "PRH Sensor", 96},
    {"iH17x1", "PRH Sensor", 84},
    {"iH21n0", "Streamer Geometry", 40},
    {"iH21n1", "Streamer Geometry", 60},
    {"iH21n2", "Streamer Compass", 80},
    {"iH21n3", "Streamer Depth", 80},
    {"iH22n0", "Compass Location", 40},
    {"iH2300", "Compass Correction", 75},
    {"iH23n0", "Compass Correction", 28},
    {"iH2301", "Compass Correction", 80},
    {"iH23n1", "Compass Correction", 28},
    {"iH24n0", "Seismic Receiver", 48},
    {"iH24n1", "Auxiliary Channel", 80},
    {"iH25n0", "Streamer Depth", 32},
    {"iH31n0", "Gun Array Geometry", 56},
    {"iH31n1", "Gun Definition", 28},
    {"iH32n0", "Gun Array Depth", 76},
    {"iH32n1", "Gun Array Depth", 36},
    {"iH32n2", "Gun Array Depth", 80},
    {"iH33n0", "Gun Firing Sequence", 100},
    {"iH34n0", "Gun Array Pressure", 28},
    {"iH34n1", "Gun Array Pressure", 80},
    {"iH41n0", "Towed Buoy", 56},
    {"iH5066", "Fixed Node", 96},
    {"iH5166", "Variable Node", 44},
    {"iH52nn", "Observation", 104},
    {"iH5306", "Observation", 72},
    {"iH5307", "Composite Range", 12},
    {"iH54nn", "Observation", 64},
    {"iH5500", "Quality", 76},
    {"iH56n0", "Corrections", 80},
    {"iH600n", "GNSS System", 84},
    {"iH610n", "DGPS Station", 84},
    {"iH620n", "GNSS Position", 72},
    {"iH6300", "GNSS Strategy", 3},
    {"iH6301", "DGPS Strategy", 20},
    {"iH65nx", "DGPS Source", 104},
    {"iH66nn", "DGPS Source", 84},
    {"iH67n0", "GNSS Height", 104},
    {"iH7000", "User Defined", 76},
    {"iH7010", "User Defined", 80},
    {"iH7020", "User Defined", 24},
    {"iH7021", "User Defined", 76},
    {"iE1xxx", "Fix", 0},
    {"iE12n0", "Navigation", 0},
    {"iE14n0", "Singlebeam", 0},
    {"iE16n0", "USBL", 0},
    {"iE17n0", "PRH Sensor", 0},
    {"iE22n0", "Compass Data", 0},
    {"iE24n1", "Auxiliary Data", 0},
    {"iE25n0", "Streamer Data", 0},
    {"iE32n0", "Gun Array Depth", 0},
    {"iE33n0", "Gun Firing Sequence", 0},
    {"iE34n0", "Gun Array Pressure", 0},
    {"iE52nn", "Observation", 0},
    {"iE54nn", "Observation", 0},
    {"iE55nn", "Quality", 0},
    {"iE55nn", "Corrections", 0},
    {"iE620n", "GNSS Position", 0},
    {"iE621n", "GNSS Position", 0},
    {"iE6303", "GNSS Data", 0},
    {"iE640n", "GNSS Data", 0},
    {"iE65nn", "DGPS Source", 0},
    {"iE7010", "User Defined", 0},
    {"iT1001", "Cycle", 0},
    {"iT14n0", "Singlebeam", 0},
    {"iT16n0", "USBL", 0},
    {"iT17n0", "PRH Sensor", 0},
    {"iT52nn", "Observation", 0},
    {"iT54nn", "Observation", 0},
    {"iT55nn", "Quality", 0},
    {"iT56nn", "Corrections", 0},
    {"iT620n", "GNSS Position", 0},
    {"iT621n", "GNSS Position", 0},
    {"iT6303", "GNSS Data", 0},
    {"iT631x", "GNSS Ephemeris", 0},
    {"iT632x", "GNSS UTC Iono", 0},
    {"iT6330", "GNSS Meteo", 0},
    {"iT640n", "GNSS Data", 0},
    {"iT65nn", "DGPS Source", 0},
    {"iT67n0", "GNSS Height", 0},
    {"iT7010", "User Defined", 0},
    {"iC0001", "Comment", 0},
    {"iC0002", "Comment", 0},
    {"iC0003", "Comment", 0},
    {"iS1xxx", "Fix", 4},
    {"iS1001", "Cycle", 4},
    {"iS12n0", "Navigation", 12},
    {"iS16n0", "USBL", 36},
    {"iS55nn", "Quality", 8},
    {"iS621n", "GNSS Position", 12},
    {"iS631x", "GNSS Ephemeris", 8},
    {"iS632x", "GNSS UTC Iono", 4},
    {"iS6330", "GNSS Meteo", 4},
    {"iS65nn", "DGPS Source", 12},
    {"iS0001", "Survey Comment", 1},
    {"iS0002", "Line Comment", 1},
    {"iS0003", "Event Comment", 1},
    {"iH8000", "Closure", 100},
    {"iH0020", "UTC to GPS", 4},
    {"iH8100", "Corrections", 40},
    {"iH81n0", "Corrections", 16},
    {"iS5066", "Fixed Node", 12},
    {"iS8600", "P5/94", 4},
    {"iH85x0", "Multibeam", 96},
    {"iE8500", "Multibeam", 0},
    {"iE8600", "P5/94", 0},
    {"iS8700", "Gun Controller", 4},
    {"iE8700", "Gun Controller", 0},
    {"iS1002", "Heartbeat", 4},
    {"iT1002", "Heartbeat", 0},
    {"iS1003", "Version", 8},
    {"iE8800", "Manual Layback", 0},
    {"iH0021", "Survey Unit", 48},
    {"iH17x2", "PRH Sensor", 12},
    {"iS8900", "Side Scan Sonar", 4},
    {"iE8900", "Side Scan Sonar", 0},
    {"iS9000", "Raw Data", 4},
    {"iE9000", "Raw Data", 0},
    {"iS1004", "Last ID", 20},
    {"iS1466", "Chart Datum", 16},
    {"iS1005", "Last ID", 20},
    {"iS10x1", "Squat Model", 32},
    {"iS10x2", "Squat Model", 24},
    {"iH6266", "GNSS Position", 72},
    {"iE62nn", "GNSS Position", 0},
    {"iH021n", "Object", 28080},
    {"iH022n", "Streamer", 28072},
    {"iH023n", "Gun Array", 28068},
    {"iH024n", "Towed Buoy", 28064},
    {"iH91x1", "Multitransducer", 104},
    {"iH9102", "Multitransducer", 32},
    {"iE9101", "Multitransducer", 0},
    {"iH9201", "Side Scan Sonar", 40},
    {"iH920n", "Side Scan Sonar", 52},
    {"iE9201", "Side Scan Sonar", 0},
    {"iH0000", "Line Name", 120},
    {"iS8601", "Eventing OLD", 4},
    {"iE8601", "Eventing OLD", 0},
    {"iS1470", "Chart Datum", 32},
    {"iH5070", "Fixed Node", 128},
    {"iH6270", "GNSS Position", 88},
    {"iH10x0", "Reference Point", 88},
    {"iH14nn", "Singlebeam", 108},
    {"iS1471", "Chart Datum", 56},
    {"iS9300", "Target", 24},
    {"iE9300", "Target", 0},
    {"iS9400", "SVP", 4},
    {"iS0120", "Datum Shift", 40},
    {"iH8200", "Output", 32},
    {"iH14nx", "Singlebeam", 184},
    {"iH8500", "Multibeam", 180},
    {"iH9101", "Multitransducer", 160},
    {"iH1500", "Sound Velocity", 136},
    {"iH1501", "Sound Velocity", 32},
    {"iH16n1", "USBL System", 72},
    {"iH17x0", "PRH Sensor", 120},
    {"iH10n0", "Reference Point", 104},
    {"iS1472", "Chart Datum", 72},
    {"iH6272", "GNSS Position", 104},
    {"iH65nn", "DGPS Source", 112},
    {"iH51n0", "Variable Node", 56},
    {"iH16n0", "USBL System", 52},
    {"iS1474", "Chart Datum", 1184},
    {"iH5000", "Fixed Node", 688},
    {"iH62nn", "GNSS Position", 664},
    {"iH0120", "Datum Shift", 88},
    {"iH9500", "Dredging", 552},
    {"iH9510", "Dredging", 112},
    {"iH9511", "Dredging", 296},
    {"iH951n", "Dredging", 64},
    {"iE9500", "Dredging", 0},
    {"iH9600", "Trigger", 112},
    {"iS10n1", "Squat Model", 32},
    {"iS10n2", "Squat Model", 48},
    {"iS1000", "Fix", 4},
    {"iE1000", "Fix", 0},
    {"iH9501", "Dredging", 200},
    {"iH17n0", "PRH Sensor", 248},
    {"iH1475", "Singlebeam", 352},
    {"iH8575", "Multibeam", 360},
    {"iH9175", "Multitransducer", 336},
    {"iE1475", "Singlebeam", 0},
    {"iE8575", "Multibeam", 0},
    {"iE9175", "Multitransducer", 0},
    {"iH9512", "Dredging", 368},
    {"iH1775", "PRH Sensor", 312},
    {"iE1775", "PRH Sensor", 0},
    {"iS0140", "Chart Datum", 1192},
    {"iH025n", "Pipe Bundle", 88},
    {"iH4200", "Node Link", 112},
    {"iH9700", "Control", 12},
    {"iT1003", "Event", 0},
    {"iH0010", "Meta Data", 1280},
    {"iH9800", "Raw Data", 176},
    {"iE9800", "Raw Data", 0},
    {"iH0141", "Local Grid", 176},
    {"iH0191", "Rectangular", 104},
    {"iS9001", "Raw Data", 88},
    {"iE9001", "Raw Data", 0},
    {"iS9002", "Water Column", 88},
    {"iS1006", "PPS", 72},
    {"iE1006", "PPS", 0},
    {"iS9003", "Snippets", 208},
    {"iH5900", "Simplified ATT", 376},
    {"iH59nn", "Full Harmonics ATT", 1608},
    {"iH0121", "Datum Epoch", 88},
    {"iS0121", "Datum Epoch", 40},
    {"iH8400", "Multibeam", 72},
    {"iS1007", "PPS Timetag", 80},
    {"iE1007", "PPS Timetag", 0},
    {"iS1008", "PPS Pulse", 80},
    {"iE1008", "PPS Pulse", 0},
    {"iH9103", "Bending Model", 48},
    {"iS8602", "Eventing", 88},
    {"iE8602", "Eventing", 0},
    {"iS0300", "Driver Setting", 152},
    {"iS9004", "Sub Bottom Profiling", 96},
    {"iH6282", "GNSS Position", 712},
    {"iE6282", "GNSS Position", 0},
    {"iS1682", "USBL", 72},
    {"iE1682", "USBL", 0},
    {"iH9900", "ADCP", 112},
    {nullptr, nullptr, 0}, // 263: no entry
    {"iH9520", "Dumping", 72},
    {"iS9005", "Sub Bottom Profiling", 96},
    {"iS9005n", "Sub Bottom Profiling", 24},
    {"iH021m", "Object", 76},
    {"iH021s", "Shape", 400},
    {"iH0400", "BLOB", 12},
    {"iH0401", "BLOB", 2060},
    {"iS1009", "Last ID", 32},
    {"iH0110", "WKT1", 4},
    {"iH9910", "FLS", 108},
    {"iE8596", "Multibeam", 0},
    {"iE9196", "Multitransducer", 0},
};

// Must stay one below the length of kKinds, because kind_of uses it as the upper bound before
// indexing. A new row means raising both numbers.
constexpr int32_t kLastRecId = 275;

// Gives null for an id outside the table and for the empty row 263, so callers test one pointer
// instead of two conditions. The result points into the constant table and is not to be freed.
const Kind* kind_of(int32_t rec_id)
{
    // The range tests stand first because || stops at the first true operand; a negative or too
    // large id therefore never reaches the array index.
    if (rec_id < 0 || rec_id > kLastRecId || !kKinds[rec_id].identifier) {
        return nullptr;
    }
    return &kKinds[rec_id];
}

// Ties a record id to the byte offset, counted from the start of the record, at which its text
// begins. The text's length limit is not stored here; text_in derives it from the kind's size.
struct NameText {
    int32_t rec_id;
    uint16_t offset;
};
// Kinds whose records keep a name text of their own.
constexpr NameText kNameTexts[] = {
    {2, 9},    {3, 0},    {4, 12},   {5, 0},    {6, 0},    {7, 0},    {8, 0},    {11, 20},  {13, 4},   {15, 16},
    {16, 16},  {23, 8},   {30, 4},   {31, 4},   {32, 8},   {34, 40},  {35, 80},  {39, 8},   {40, 68},  {41, 8},
    {65, 8},   {70, 24},  {71, 4},   {72, 8},   {73, 28},  {76, 8},   {153, 0},  {166, 4},  {167, 4},  {168, 4},
    {169, 4},  {176, 0},  {183, 40}, {190, 28}, {193, 100}, {196, 96}, {197, 32}, {200, 8},  {201, 8},  {204, 4},
    {205, 616}, {218, 152}, {219, 32}, {226, 72}, {229, 4}, {236, 16}, {256, 8}, {258, 632}, {267, 4},
};

// Texts used for labels, kept apart from kNameTexts because the two can differ for one id: 71 has
// its name text at 4 but its label text at 39. An id may also be in one table and not the other,
// as 58 is here.
constexpr NameText kLabelTexts[] = {
    {39, 8},  {58, 8},  {65, 8},   {72, 8},   {200, 8},  {201, 8},  {56, 12},  {66, 12},  {128, 12},
    {69, 4},  {204, 4}, {71, 39},  {77, 27},  {193, 100}, {219, 32}, {220, 16}, {260, 16}, {221, 20},
    {244, 20}, {245, 20}, {226, 72}, {258, 632},
};

// Linear search that returns the first row for the id, or null when the kind has no such text. The
// array length is deduced, so rows can be added to either table without touching this.
template <size_t N> const NameText* find_text(const NameText (&table)[N], int32_t rec_id)
{
    for (const NameText& t : table) {
        if (t.rec_id == rec_id) {
            return &t;
        }
    }
    return nullptr;
}

// The text at an offset of a record of the kind, bounded by the kind's size.
std::string text_in(int32_t rec_id, const void* data, size_t offset)
{
    const Kind* k = kind_of(rec_id);
    // The size is compared before subtracting because both values are unsigned and a larger offset
    // would wrap round. Id 2 has size 60 and its text at 9, leaving 51 bytes; an unknown id or a
    // kind of size 0 leaves 0 and gives an empty string. The limit comes from the table, so data
    // must be a full record of that kind.
    const size_t size = k && k->size > offset ? k->size - offset : 0;
    return size > 0 ? get_text(data, offset, size) : std::string();
}

// Byte offsets of up to three int32 keys. They are signed so that negative values can serve as
// markers instead of offsets.
struct Keys {
    int16_t first;
    int16_t second;
    int16_t third;
};

// Key-field offsets of a kind; -1 for a key it does not have, -2 for "the int32 at 32 plus 1".
Keys keys_of(int32_t r)
{
    // The common layouts are tested as groups first and the less regular ones follow in the
    // switch. An id belongs in one place, since a match here returns before the switch is reached.
    if (one_of(r, {12, 13, 30, 31, 32, 33, 66, 67, 69, 72, 126, 138, 143, 147, 155, 157, 173, 177, 185, 187, 189, 193,
                   194, 197, 207, 213, 214, 229, 256, 268, 269})) {
        return {0, -1, -1};
    }
    if (one_of(r, {39, 54, 55, 56, 57, 58, 59, 60, 61, 127, 129, 188, 195, 202, 206, 230, 246, 247, 248, 270})) {
        return {0, 4, -1};
    }
    if (one_of(r, {68, 77, 131, 171, 201, 208, 209, 210, 212, 220, 221, 225, 231, 238, 240, 243, 249, 251, 253, 254,
                   257, 262, 264, 265, 273})) {
        return {4, -1, -1};
    }
    if (one_of(r, {70, 174, 219, 226, 234, 241, 266})) {
        return {4, 8, -1};
    }
    switch (r) {
    case 65: return {4, 44, -1};
    case 71: return {0, 16, -1};
    case 78: return {8, 12, -1};
    case 128: return {0, 4, 8};
    case 134: return {0, 8, -1};
    case 166:
    case 167:
    case 168:
    case 169:
    case 267: return {40, -1, -1};
    case 200: return {4, 20, -1};
    // The second key is computed rather than stored as such: -2 makes key_at read the int32 at 32
    // and add 1, so a stored 2 comes out as key 3.
    case 204: return {0, -2, -1};
    case 217:
    case 228: return {8, -1, -1};
    case 244:
    case 245: return {16, 8, -1};
    case 258: return {8, 12, 16};
    case 260: return {4, 8, 12};
    default: return {-1, -1, -1};
    }
}

// Reads one key through its offset marker. A result of -1 means no such key or no data, and a
// stored -1 looks the same to the caller.
int32_t key_at(const void* data, int16_t offset)
{
    // This test has to precede the read below, where a marker of -1 cast to size_t would become a
    // huge offset.
    if (offset == -1 || !data) {
        return -1;
    }
    if (offset == -2) {
        return get_i32(data, 32) + 1;
    }
    return get_i32(data, static_cast<size_t>(offset));
}

int32_t largest_in(int32_t current, int32_t value) { return std::max(current, value); }

} // namespace

// With identifier set, the fixed table identifier is returned and data is ignored. Otherwise the
// record's own text is preferred, and the table name is used when data is null, the kind has no
// text, or the text is empty.
CString GetHeaderRecordName(int32_t rec_id, bool identifier, const void* data)
{
    if (rec_id == 0) {
        return identifier ? "undef" : "Undefined";
    }
    const Kind* k = kind_of(rec_id);
    if (!k) {
        // The number is put into the text so that unknown ids stay distinguishable: 263 gives
        // "Unsupported (263)", for the identifier and the name alike.
        return CString(("Unsupported (" + std::to_string(rec_id) + ")").c_str());
    }
    if (identifier) {
        return k->identifier;
    }
    if (data) {
        if (const NameText* t = find_text(kNameTexts, rec_id)) {
            const std::string text = text_in(rec_id, data, t->offset);
            // An empty text falls through to the table name, so a record of id 2 without text is
            // shown as "Project Name" rather than as a blank.
            if (!text.empty()) {
                return CString(text.c_str());
            }
        }
    }
    return k->name;
}

// A result of 0 has two meanings that the caller cannot tell apart: the id is unknown, or the kind
// has no header-record size.
uint32_t GetHeaderRecordSize(int32_t rec_id)
{
    const Kind* k = kind_of(rec_id);
    return k ? k->size : 0;
}

// Each output pointer may be null when that key is not wanted. A non-null one is always written,
// with -1 for a key the kind lacks or when data is null.
void GetHeaderRecordKeys(int32_t rec_id, const void* data, int32_t* first, int32_t* second, int32_t* third)
{
    const Keys k = keys_of(rec_id);
    if (first) {
        *first = key_at(data, k.first);
    }
    if (second) {
        *second = key_at(data, k.second);
    }
    if (third) {
        *third = key_at(data, k.third);
    }
}

// Chooses in order a fixed text, a text built from a field, the record's own label text, and
// finally the identifier from GetHeaderRecordName, which also covers unknown ids.
CString GetHeaderRecordLabel(int32_t rec_id, const void* data)
{
    switch (rec_id) {
    case 126: return "--- Cycle Record";
    case 149: return "--- Heartbeat";
    case 151: return "--- Version Info";
    case 159: return "--- Last Used ID's";
    case 161: return "--- Last Used ID's (extension)";
    case 215: return "--- Fix Info";
    case 241: return "--- PPS";
    case 271: return "--- Last Used ID's (extension 2)";
    case 195:
    case 202: return "-";
    case 249:
    case 251:
        // The number shown is the int32 at 4, which is also this kind's first key; id 249 with 7
        // there gives "PPS timetag 7". Without data the break leads to the identifier at the end.
        if (data) {
            const char* base = rec_id == 249 ? "PPS timetag " : "PPS pulse ";
            return CString((base + std::to_string(get_i32(data, 4))).c_str());
        }
        break;
    default:
        // Once a label offset and data are present the text is returned even if it is empty,
        // unlike GetHeaderRecordName, which falls back to the table name.
        if (const NameText* t = find_text(kLabelTexts, rec_id); t && data) {
            return CString(text_in(rec_id, data, t->offset).c_str());
        }
        break;
    }
    return GetHeaderRecordName(rec_id, true, nullptr);
}

bool IsGeodeticRecId(int32_t r)
{
    // The two ranges leave a gap at 14, so that id answers false.
    return in(r, 11, 13) || in(r, 15, 23) || one_of(r, {139, 153, 188, 206, 228, 236, 237, 246, 247, 272});
}

bool IsGnssPositionRecId(int32_t r) { return one_of(r, {71, 73, 78, 130, 164, 181, 199, 205, 258}); }

bool IsDgpsRecId(int32_t r) { return r == 72 || in(r, 74, 77) || r == 129 || in(r, 131, 134) || r == 200; }

// Resets a settings block and derives its codes from the type and from the geoid and level parts
// of the id. The block must be writable for kGnssSettingsBlockSize bytes, and the highest field
// written here is the double at 560, which ends at byte 568.
void InitGnssSettings(void* block, int32_t type, int32_t id, double first_value, double second_value)
{
    // The first 8 bytes are skipped because the next two writes set them. Everything from 8 on is
    // cleared first, so fields not assigned below end up as zero bytes.
    std::memset(static_cast<uint8_t*>(block) + 8, 0, kGnssSettingsBlockSize - 8);
    set_i32(block, 0, type);
    set_i32(block, 4, type);
    set_i32(block, 276, type);
    const int32_t geoid = GetGeoidModelIdPart(id);
    set_i32(block, 8, geoid);
    set_i32(block, 280, GetLevelModelIdPart(id));
    set_f64(block, 552, first_value);
    set_f64(block, 560, second_value);
    // The values written above are defaults that these cases overwrite. A geoid part of exactly 1
    // reaches the last test, while 0 or below and 2 or above are handled before it.
    if (geoid <= 0) {
        // The sum is formed in 64 bits so that the addition cannot overflow an int32. With type 2
        // and a geoid part of -5 the code is 3, stored at both 4 and 276.
        const int32_t code = static_cast<int32_t>(std::llabs(static_cast<long long>(type) + geoid));
        // In this case the level part and first_value written above are discarded; second_value at
        // 560 is kept.
        set_i32(block, 280, 1000);
        set_f64(block, 552, 0.0);
        set_i32(block, 4, code);
        set_i32(block, 276, code);
    } else if (geoid >= 2) {
        set_i32(block, 4, -2);
        set_i32(block, 276, -2);
    } else if (get_i32(block, 280) > 1000) {
        set_i32(block, 276, -2);
    }
}

// Reads the fields InitGnssSettings writes at 8, 280 and 552. The level test takes precedence over
// the geoid test, so a block that satisfies both counts as level.
int32_t ClassifyGnssHeight(const void* block, int32_t rec_id)
{
    // Id 204 uses its own result codes: 5 for level, 0 for geoid and 4 for neither, against 2, 1
    // and 0 for other ids. A result of 0 therefore cannot be read without knowing the record id.
    const bool fixed_node = rec_id == 204;
    if (get_f64(block, 552) != 0.0 || IsLevelModelId(get_i32(block, 280))) {
        return fixed_node ? 5 : 2;
    }
    if (IsGeoidModelId(get_i32(block, 8))) {
        return fixed_node ? 0 : 1;
    }
    return fixed_node ? 4 : 0;
}

// Changes just -1, the value key_at gives for a missing key; other negative values pass through
// unchanged.
int32_t NoneToZero(int32_t value) { return value == -1 ? 0 : value; }

// Builds record 159 from five maxima: object ids, node ids, observation ids, system ids and the
// ids in records of kind 200, in that order. An existing record is left as it is, even if higher
// ids have appeared since, so calling this again adds nothing.
void EnsureLastIdRecord(CHdrList& headers, const CObjDefList& objects, const CSysDefList& systems)
{
    if (headers.HasRecord(159)) {
        return;
    }
    // Starting from zero means that a slot with no candidates stays 0 and that negative ids never
    // show up in the record. The five int32 values make 20 bytes, the size the table gives for
    // 159.
    int32_t v[5] = {};
    for (POSITION p = objects.GetHeadPosition(); p;) {
        const int32_t id = objects.GetNextRecord(p)->nObjectId;
        // Object ids outside this range are ignored here; EnsureLastIdExtension deals with those
        // from 200 to 499.
        if (in(id, 1, 99)) {
            v[0] = largest_in(v[0], id);
        }
    }
    for (POSITION p = headers.GetHeadPosition(); p;) {
        const sHdrEntry* e = headers.GetNextEntry(p);
        // Size is checked before the read so that a short record is skipped: an int32 at 0 needs 4
        // bytes, one at 4 needs 8. The offsets are the first-key offsets from keys_of and must
        // change together with them. Kinds 204 and 201 share one slot, so it holds the higher of
        // both.
        if (e->RecId == 204 && e->Size >= 4) {
            v[1] = largest_in(v[1], get_i32(e->pData, 0));
        } else if (e->RecId == 201 && e->Size >= 8) {
            v[1] = largest_in(v[1], get_i32(e->pData, 4));
        } else if (e->RecId == 65 && e->Size >= 8) {
            v[2] = largest_in(v[2], get_i32(e->pData, 4));
        } else if (e->RecId == 200 && e->Size >= 8) {
            v[4] = largest_in(v[4], get_i32(e->pData, 4));
        }
    }
    for (POSITION p = systems.GetHeadPosition(); p;) {
        v[3] = largest_in(v[3], systems.GetNextRecord(p)->nSystemId);
    }
    headers.AddRecord(159, sizeof v, v, -1);
}

// Returns the record 161 already in the list, or adds one holding the highest object id of each
// hundred from 200 to 499. The last two of its five values stay 0.
void* EnsureLastIdExtension(CHdrList& headers, const CObjDefList& objects)
{
    if (uint8_t* r = headers.FindRecord(161, 1)) {
        return r;
    }
    int32_t v[5] = {};
    for (POSITION p = objects.GetHeadPosition(); p;) {
        const int32_t id = objects.GetNextRecord(p)->nObjectId;
        for (int k = 0; k < 3; ++k) {
            // The bounds move up by 100 with k: object 305 fails 200 to 299, fits 300 to 399 at k
            // = 1, and so raises v[1].
            if (in(id, 200 + 100 * k, 299 + 100 * k)) {
                v[k] = largest_in(v[k], id);
            }
        }
    }
    return headers.AddRecord(161, sizeof v, v, -1);
}

// Works like EnsureLastIdExtension but computes no values: it asks for 32 bytes, the table's size
// for 271, and passes no source data.
void* EnsureLastIdExtension2(CHdrList& headers)
{
    if (uint8_t* r = headers.FindRecord(271, 1)) {
        return r;
    }
    return headers.AddRecord(271, 32, nullptr, -1);
}

namespace {

// The satellite number of a node (its int32 at 8 when it is a satellite vehicle), -1 when
// missing or of another type, 0 for an id of 0 or below.
int32_t satellite_of(const CNodeDefList& nodes, int32_t id) { return nodes.SatelliteNumberOf(id); }

int32_t number_of(const CNodeDefList& nodes, int32_t id)
{
    const sNodeDef* n = nodes.Find(id);
    // INT32_MIN marks a missing node, because 0 and -1 could be taken for a node number or a key.
    return n ? n->nNumber : INT32_MIN;
}

} // namespace

// Finds the header entry an observation belongs to, or null when there is none. The observation
// must be readable up to byte 88, since its type is the int32 at 84. The result is the entry
// pointer the header list hands out, not a copy.
sHdrEntry* FindObservationHeaderRecord(const void* observation, CHdrList& headers, const CSysDefList& systems,
                                       const CNodeDefList& nodes)
{
    if (!observation) {
        return nullptr;
    }
    const int32_t type = get_i32(observation, 84);
    const int32_t number = get_i32(observation, 4);
    const int32_t system = get_i32(observation, 8);
    const int32_t from = get_i32(observation, 76);
    const int32_t to = get_i32(observation, 80);
    if (type == 0 || number < 0) {
        return nullptr;
    }
    // Bounds-checked read for header entries, whose size may be shorter than their kind suggests.
    // An int32 at 4 needs at least 8 bytes; a shorter entry yields INT32_MIN.
    auto i32 = [](const sHdrEntry& e, size_t offset) {
        return e.pData && offset + 4 <= e.Size ? get_i32(e.pData, offset) : INT32_MIN;
    };
    // Checks a run of adjacent int32 keys in one go: three keys from offset 8 need 20 bytes.
    auto keys_fit = [](const sHdrEntry& e, size_t offset, int count) {
        return e.pData && offset + 4 * static_cast<size_t>(count) <= e.Size;
    };
    // Translates the keys in a header entry into a system id, so that entries which do not store
    // that id can still be compared with the observation's system.
    auto system_of = [&](const sHdrEntry& e, size_t offset, int count, int32_t sys_type, int32_t other = -1) {
        return keys_fit(e, offset, count) ? systems.FindByKeys(e.pData, offset, count, sys_type, other) : -1;
    };

    // Each branch below sets the record id to look for and the test for it together. The search
    // itself is done once, at the end.
    int32_t wanted = 0;
    std::function<bool(const sHdrEntry&)> match;
    if (in(type, 1, 12) || one_of(type, {49, 51, 52, 56, 70, 77, 97}) || in(type, 59, 61) || in(type, 81, 88) ||
        in(type, 91, 95) || in(type, 99, 109)) {
        wanted = 65;
        match = [&](const sHdrEntry& e) { return i32(e, 4) == number; };
    } else if (in(type, 20, 23)) {
        wanted = 129;
        const int32_t satellite = satellite_of(nodes, to);
        // The satellite is captured by value because it goes out of scope with this branch, before
        // the search loop calls match. The names captured by reference live until the function
        // returns.
        match = [&, satellite](const sHdrEntry& e) { return i32(e, 0) == number && i32(e, 4) == satellite; };
    } else if (in(type, 30, 32) || type == 68 || type == 69) {
        wanted = 258;
        const int32_t from_number = number_of(nodes, from);
        match = [&, from_number](const sHdrEntry& e) {
            // The keys start at 8 and run on to 12 and 16, so the node number compared here is
            // also the second of the three keys used to find the system.
            return system_of(e, 8, 3, 12) == system && i32(e, 12) == from_number;
        };
    } else if (type == 33) {
        // A missing node has to end the search here: number_of would give INT32_MIN, the same
        // value i32 gives for an entry too short to hold the field, and the two would compare
        // equal.
        if (!nodes.Find(from)) {
            return nullptr;
        }
        wanted = 134;
        const int32_t from_number = number_of(nodes, from);
        const int32_t satellite = satellite_of(nodes, to);
        match = [&, from_number, satellite](const sHdrEntry& e) {
            return i32(e, 0) == from_number && i32(e, 8) == satellite;
        };
    } else if (in(type, 43, 45)) {
        const int32_t to_number = number_of(nodes, to);
        // These types can belong to either of two kinds, so they need a loop of their own. Both
        // kinds are tested in one pass, and whichever entry comes first in the list wins.
        for (POSITION p = headers.GetHeadPosition(); p;) {
            sHdrEntry* e = headers.GetNextEntry(p);
            if (e->RecId == 260 && system_of(*e, 4, 2, 2) == system && i32(*e, 12) == to_number) {
                return e;
            }
            // Same test as for 260 with each field 4 bytes earlier: system keys at 0 and 4 instead
            // of 4 and 8, node number at 8 instead of 12.
            if (e->RecId == 128 && system_of(*e, 0, 2, 2) == system && i32(*e, 8) == to_number) {
                return e;
            }
        }
        return nullptr;
    } else if (in(type, 46, 48)) {
        wanted = 226;
        match = [&](const sHdrEntry& e) { return system_of(e, 4, 2, 3) == system; };
    } else if (type == 50) {
        wanted = 219;
        match = [&](const sHdrEntry& e) { return system_of(e, 4, 2, 1, 35) == system; };
    } else if (one_of(type, {53, 55, 62, 76, 78, 79})) {
        // The final 185 serves both remaining types, 78 and 79.
        wanted = type == 53 ? 143 : type == 55 ? 147 : type == 62 ? 155 : type == 76 ? 207 : 185;
        // For kind 143 a system of -1 must not match, even if an entry holds -1 at offset 0. The
        // other kinds in this branch compare the values as they are.
        const bool not_minus_one = wanted == 143;
        match = [&, not_minus_one](const sHdrEntry& e) {
            return i32(e, 0) == system && !(not_minus_one && system == -1);
        };
    } else if (one_of(type, {54, 63, 73, 75, 96, 98}) || in(type, 110, 114)) {
        switch (type) {
        case 54: wanted = 220; break;
        case 63: wanted = 238; break;
        case 73: wanted = 221; break;
        case 75: wanted = 254; break;
        case 96: wanted = 240; break;
        case 98: wanted = 243; break;
        case 110: wanted = 249; break;
        case 111: wanted = 251; break;
        case 112: wanted = 257; break;
        case 113: wanted = 262; break;
        // Type 114 is the one value the branch condition lets through that has no case of its own.
        default: wanted = 273; break;
        }
        const bool not_minus_one = wanted == 220 || wanted == 221;
        match = [&, not_minus_one](const sHdrEntry& e) {
            return i32(e, 4) == system && !(not_minus_one && system == -1);
        };
    } else if (type == 74) {
        // A side-scan observation finds the side-scan record of its system.
        wanted = 173;
        match = [&](const sHdrEntry& e) { return i32(e, 0) == system; };
    } else if (type == 90) {
        wanted = 234;
        match = [&](const sHdrEntry& e) { return system_of(e, 4, 2, 1) == system; };
    }
    // Types that no branch handles arrive here with wanted still 0. Calling an empty std::function
    // would throw, so match is tested as well.
    if (wanted == 0 || !match) {
        return nullptr;
    }
    for (POSITION p = headers.GetHeadPosition(); p;) {
        sHdrEntry* e = headers.GetNextEntry(p);
        // The id is compared first so that match reads an entry with the offsets of its own kind.
        // If several entries pass, the first in list order is returned.
        if (e->RecId == wanted && match(*e)) {
            return e;
        }
    }
    return nullptr;
}

// Maps a header record id to the id of its event record, with 0 when it has none. The second
// argument matters just for the few ids whose event record comes in several forms; the others
// ignore it.
int32_t GetEventRecId(int32_t r, int32_t v)
{
    if (one_of(r, {34, 183, 190})) {
        return 85;
    }
    if (one_of(r, {40, 196, 218})) {
        return 87;
    }
    if (one_of(r, {144, 191})) {
        return 145;
    }
    if (one_of(r, {170, 192})) {
        return 172;
    }
    if (one_of(r, {240, 243, 257, 265, 273})) {
        return 239;
    }
    switch (r) {
    // Here v is compared with one particular value, not used as a level as in the cases below: 60
    // gives 152 and anything else 94.
    case 65: return v == 60 ? 152 : 94;
    case 125: return 83;
    case 126: return 104;
    case 128: return 86;
    case 129: return 96;
    case 131: return 115;
    case 132: return 116;
    case 133: return 117;
    case 134: return 102;
    case 143: return 146;
    case 147: return 148;
    case 149: return 150;
    case 151: return 232;
    case 155: return 156;
    case 157: return 158;
    case 173: return 175;
    case 177: return 178;
    case 185: return 186;
    case 207: return 211;
    case 215: return 216;
    case 219: return v <= 0 ? 85 : 222;
    // Three steps: 0 or below gives 145, the same event as for 144 and 191; 1 gives 223; 2 and
    // above give 274. Case 221 follows the same pattern.
    case 220: return v <= 0 ? 145 : v == 1 ? 223 : 274;
    case 221: return v <= 0 ? 172 : v == 1 ? 224 : 275;
    case 226: return v <= 0 ? 87 : 227;
    case 234: return 235;
    case 238: return v <= 0 ? 158 : 239;
    case 241: return 242;
    case 249: return 250;
    case 251: return 252;
    case 254: return v <= 0 ? 178 : 255;
    // Unlike the cases that test v <= 0, zero and negative values differ here: 0 gives 165, -1
    // gives 98 and 1 gives 259.
    case 258: return v == 0 ? 165 : v < 0 ? 98 : 259;
    case 260: return v <= 0 ? 86 : 261;
    case 262: return 263;
    default: return 0;
    }
}
