/*
 * Answers questions about the size, time stamp and clearing of event records from one constant
 * table. The functions look up the row of an event kind with layout_of and then read or write the
 * record at the offsets in that row, so a further kind needs only a row unless its length follows
 * a new rule. A kind without a row gives size 0, the invalid time or no write at all. Apart from
 * that table, two lists and a switch tell which header kinds carry a version, which kinds are
 * device events and what a version is called.
 */
#include "setup/headers/event_records.h"

#include "foundation/time/time_conversions.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"

#include <array>
#include <cstring>
#include <limits>

using namespace setup_record;

namespace {

// How the variable part's length follows from the record.
enum class Rule {
    None,
    U16Times,  // uint16 at `at` x `factor` + `base`
    I32Plus,   // int32 at `at` + `base`
    Kind148,   // (int32 at 80 x 9 + int32 at 76) x 4 + 136
};

// The columns at, factor and base count only under a rule that reads them: I32Plus ignores factor,
// and Kind148 has its offsets and constants in GetEventRecordTotalSize, so its row holds zeros
// there. For the variable kinds, base need not equal fixed: kind 223 has fixed 112 but base 32, so
// its stated length counts from byte 32.
struct EventLayout {
    int32_t id;
    int32_t fixed;
    Rule rule;
    int32_t at;
    int32_t factor;
    int32_t base;
    int32_t time_at;     // day-and-seconds form
    int32_t systime_at;  // SYSTEMTIME form, -1 none
    int32_t extra_at;    // 16-byte field cleared in a new record, -1 none
};

// One row per event kind (offsets in bytes).
constexpr EventLayout kLayouts[] = {
    {83, 64, Rule::None, 0, 0, 0, 8, -1, -1},
    {85, 24, Rule::None, 0, 0, 0, 8, -1, -1},
    {86, 64, Rule::None, 0, 0, 0, 48, -1, -1},
    {87, 64, Rule::None, 0, 0, 0, 48, -1, -1},
    {94, 40, Rule::None, 0, 0, 0, 24, -1, -1},
    {96, 64, Rule::None, 0, 0, 0, 48, -1, -1},
    {98, 104, Rule::None, 0, 0, 0, 72, -1, 88},
    {102, 72, Rule::None, 0, 0, 0, 56, -1, -1},
    {104, 24, Rule::None, 0, 0, 0, 8, -1, -1},
    {115, 256, Rule::None, 0, 0, 0, 240, -1, -1},
    {116, 120, Rule::None, 0, 0, 0, 104, -1, -1},
    {117, 40, Rule::None, 0, 0, 0, 24, -1, -1},
    {145, 40, Rule::U16Times, 20, 32, 40, 24, -1, -1},
    {146, 216, Rule::None, 0, 0, 0, 200, -1, -1},
    {148, 136, Rule::Kind148, 0, 0, 0, 8, 24, 120},
    {150, 24, Rule::None, 0, 0, 0, 8, -1, -1},
    {152, 48, Rule::None, 0, 0, 0, 32, -1, -1},
    {156, 24, Rule::None, 0, 0, 0, 8, -1, -1},
    {158, 32, Rule::I32Plus, 24, 1, 32, 8, -1, -1},
    {165, 160, Rule::None, 0, 0, 0, 128, -1, 144},
    {172, 40, Rule::U16Times, 18, 24, 40, 24, -1, -1},
    {175, 32, Rule::I32Plus, 28, 1, 32, 8, -1, -1},
    {178, 312, Rule::None, 0, 0, 0, 296, -1, -1},
    {186, 32, Rule::I32Plus, 28, 1, 32, 8, -1, -1},
    {211, 152, Rule::None, 0, 0, 0, 8, 34, -1},
    {216, 56, Rule::None, 0, 0, 0, 32, -1, -1},
    {222, 112, Rule::None, 0, 0, 0, 8, 34, -1},
    {223, 112, Rule::I32Plus, 28, 1, 32, 8, 34, -1},
    {224, 112, Rule::I32Plus, 28, 1, 32, 8, 34, -1},
    {227, 152, Rule::None, 0, 0, 0, 8, 32, 136},
    {232, 112, Rule::None, 0, 0, 0, 8, -1, -1},
    {235, 320, Rule::I32Plus, 32, 1, 40, 8, 42, -1},
    {239, 88, Rule::I32Plus, 80, 1, 88, 8, -1, -1},
    {242, 152, Rule::None, 0, 0, 0, 48, -1, -1},
    {250, 216, Rule::None, 0, 0, 0, 40, -1, -1},
    {252, 96, Rule::None, 0, 0, 0, 24, -1, -1},
    {255, 40, Rule::I32Plus, 32, 1, 40, 8, -1, -1},
    {259, 288, Rule::None, 0, 0, 0, 8, 32, 48},
    {261, 128, Rule::None, 0, 0, 0, 8, 32, 112},
    {263, 92, Rule::I32Plus, 28, 1, 32, 8, 34, -1},
    {274, 160, Rule::I32Plus, 28, 1, 32, 8, 34, -1},
    {275, 160, Rule::I32Plus, 28, 1, 32, 8, 34, -1},
};

// The pointer leads into the constant table and stays valid for the whole run; null means that the
// kind has no row, which the callers test before they use it.
const EventLayout* layout_of(int32_t id)
{
    for (const EventLayout& l : kLayouts) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

// Only for these kinds does GetEventRecIdOfEntry read the first int32 as a version; any other kind
// is looked up with version 0.
constexpr int32_t kVersionedKinds[] = {65, 68, 219, 220, 221, 226, 238, 240, 243, 254, 257, 258, 260, 262, 265, 273};

// GetDeviceEventRecIds hands this array out as it stands, so its order is visible to callers and
// must not be sorted.
constexpr std::array<int32_t, 12> kDeviceEventKinds = {85, 222, 145, 223, 274, 172, 224, 275, 175, 211, 235, 263};

// The version name of a header kind; null for a kind without names.
const char* version_name(int32_t r, int32_t v)
{
    // The split point differs by kind: version 0 is still the first name for 220 (E8500), but
    // already the second for 245 (Suffix) and 258 (E62nn).
    switch (r) {
    case 65: return v == 60 ? "E8800" : "E52nn";
    case 207: return v <= 0 ? "Initial" : "Current";
    case 219: return v <= 0 ? "E14n0" : "E1475";
    case 220: return v <= 0 ? "E8500" : v == 1 ? "E8575" : "E8596";
    case 221: return v <= 0 ? "E9101" : v == 1 ? "E9175" : "E9196";
    case 226: return v <= 0 ? "E17n0" : "E1775";
    case 238: return v <= 0 ? "E9000" : "E9001";
    case 240:
    case 243:
    case 273: return "E9001";
    case 242: return v <= 0 ? "Old" : "Current";
    case 244: return v <= 0 ? "Initial" : "Suffix";
    case 245: return v < 0 ? "Initial" : "Suffix";
    case 249: return v == 0 ? "S1007_DisableWindowsClockSync" : v == 1 ? "S1007_EnableWindowsClockSync" : "Unknown Version";
    case 254: return v <= 0 ? "E8601" : "E8602";
    case 257:
    case 265: return v <= 0 ? "S9004 E9001" : "S9005 E9001";
    case 258: return v < 0 ? "E620n" : v == 0 ? "E62nn" : "E6282";
    case 260: return v <= 0 ? "E16n0" : "E1682";
    case 262: return "E9900";
    case 264: return "Initial";
    default: return nullptr;
    }
}

} // namespace

int32_t GetEventRecIdOfEntry(const sHdrEntry* entry)
{
    if (!entry) {
        return 0;
    }
    int32_t version = 0;
    for (int32_t kind : kVersionedKinds) {
        if (kind == entry->RecId) {
            // The size is tested before the read; an entry without data or with fewer than 4 bytes
            // keeps version 0.
            if (entry->pData && entry->Size >= 4) {
                version = get_i32(entry->pData, 0);
            }
            break;
        }
    }
    return GetEventRecId(entry->RecId, version);
}

void GetEventRecordSize(int32_t id, int32_t& fixed_size, bool& variable)
{
    const EventLayout* l = layout_of(id);
    fixed_size = l ? l->fixed : 0;
    variable = l && l->rule != Rule::None;
}

int32_t GetEventRecordFixedSize(int32_t id)
{
    const EventLayout* l = layout_of(id);
    return l ? l->fixed : 0;
}

int32_t GetEventRecordTotalSize(int32_t id, const void* record)
{
    const EventLayout* l = layout_of(id);
    if (!l) {
        return 0;
    }
    // Without a record there are no counts to read, so even a variable kind answers with its fixed
    // size.
    if (!record || l->rule == Rule::None) {
        return l->fixed;
    }
    int64_t total = 0;
    // The sums run in 64 bits so that large counts cannot overflow before the range test. Kind 145
    // with 3 at offset 20 gives 3 x 32 + 40 = 136; kind 158 with 10 at 24 gives 42; kind 148 with
    // 2 at 80 and 3 at 76 gives (18 + 3) x 4 + 136 = 220.
    switch (l->rule) {
    case Rule::U16Times: total = int64_t{get_u16(record, l->at)} * l->factor + l->base; break;
    case Rule::I32Plus: total = int64_t{get_i32(record, l->at)} + l->base; break;
    case Rule::Kind148: total = (int64_t{get_i32(record, 80)} * 9 + get_i32(record, 76)) * 4 + 136; break;
    case Rule::None: break;
    }
    // This test must come before the narrowing cast, which would otherwise turn an oversized total
    // into a plausible length.
    if (total < 0 || total > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(total);
}

CVEXLOTime GetEventRecordTime(int32_t id, const void* record)
{
    const EventLayout* l = layout_of(id);
    if (!l || !record) {
        return CVEXLOTime();
    }
    // Both forms of kind 242 share offset 48, so the int32 at 4 must be read first to know how to
    // take those 16 bytes.
    if (id == 242 && get_i32(record, 4) == 0) {
        return CVEXLOTime(SystemTimeToTimeValue(get<SYSTEMTIME>(record, 48)));
    }
    return CVEXLOTime(get<sDaySeconds>(record, l->time_at));
}

void SetEventRecordTime(int32_t id, void* record, const CVEXLOTime& time)
{
    const EventLayout* l = layout_of(id);
    if (!l || !record) {
        return;
    }
    // An invalid time is replaced by zeros here, and the middle four bytes are then written as 0
    // whatever the source held, which keeps the stored form as the format demands.
    const sDaySeconds value = time.IsValid() ? time.GetDaySeconds() : sDaySeconds{0, 0, 0.0};
    set(record, l->time_at, sDaySeconds{value.day, 0, value.seconds});
    // Kinds with both forms get both in the same call, so the two stamps in a record do not drift
    // apart.
    if (l->systime_at >= 0) {
        set(record, l->systime_at, TimeValueToSystemTime(time));
    }
}

bool ClearEventRecordExtraField(int32_t id, void* record)
{
    const EventLayout* l = layout_of(id);
    if (!l || l->extra_at < 0 || !record) {
        return false;
    }
    // The row's offset plus 16 stays within the fixed size; for kind 227 that is 136 + 16 = 152,
    // the very end of the record.
    std::memset(static_cast<uint8_t*>(record) + l->extra_at, 0, 16);
    return true;
}

std::span<const int32_t> GetDeviceEventRecIds() { return kDeviceEventKinds; }

bool IsDeviceEventRecId(int32_t rec_id)
{
    for (int32_t kind : kDeviceEventKinds) {
        if (kind == rec_id) {
            return true;
        }
    }
    return false;
}

// Kind 220 with version 1 reads "1 (E8575)" in style 1, "E8575 (1)" in style -1 and "E8575" in any
// other style.
CString GetRecordVersionText(int32_t header_rec_id, int32_t version, int32_t style)
{
    CString text;
    const char* name = version_name(header_rec_id, version);
    if (!name) {
        text.Format("%d", version);
    } else if (style == 1) {
        text.Format("%d (%s)", version, name);
    } else if (style == -1) {
        text.Format("%s (%d)", name, version);
    } else {
        text = name;
    }
    return text;
}
