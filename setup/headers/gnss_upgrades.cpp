/*
 * Rewrites GNSS position records of a header list into newer layouts. Each upgrade works on copies
 * of the old records, builds a zero-filled record of the new size, appends it with the old link
 * and removes the old kind at the end. UpgradeGnssTo258 reads only kinds 73 and 205, so records of
 * kinds 164, 181 and 199 reach 258 only if UpgradeGnssTo205 has run before it. The remaining
 * functions stand on their own: one adds a logger system to a system list, two update values and
 * report whether anything changed, and one maps codes.
 */
#include "setup/headers/gnss_upgrades.h"

#include "foundation/units/units_library.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/headers/hdr_list.h"
#include "setup/headers/hdr_record_copies.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace setup_record;
using hdr_copies::Copied;
using hdr_copies::copies_of;
using hdr_copies::remove_all;

namespace {

constexpr uint32_t k205Size = 664;
constexpr uint32_t k258Size = 712;

// Codes from 5 up move down by 4 and all lower ones become 0, so 4 gives 0, 5 gives 1 and 9 gives
// 5.
int32_t receiver_type(int32_t code) { return code >= 5 ? code - 4 : 0; }

// Fills three consecutive floats from the defaults numbered 30, 31 and 32. Callers pass unit type
// 25 for a 205 record and 0 for a 258 record, because the two layouts keep their deviations in
// different units.
void default_deviations(uint8_t* r, size_t offset, int32_t unit_type)
{
    for (int i = 0; i < 3; ++i) {
        set_f32(r, offset + 4 * static_cast<size_t>(i), GetDefaultObsStdDevInUnit(30 + i, unit_type, 0.0));
    }
}

// A 205 from a 72-byte record of kind 73 or 164.
std::vector<uint8_t> from72(const uint8_t* old)
{
    // The zero fill matters: the name field has 37 bytes and at most 36 are copied, so the last
    // byte stays 0 and ends the text.
    std::vector<uint8_t> r(k205Size, 0);
    copy_bytes(r.data(), 0, old, 0, 16);
    copy_bytes(r.data(), 592, old, 16, 12);
    default_deviations(r.data(), 604, 25);
    copy_text(r.data(), 616, 36, old, 28, 36);
    InitGnssSettings(r.data() + 16, receiver_type(get_i32(old, 0)), 0, 0.0, 0.0);
    return r;
}

} // namespace

void UpgradeGnss73To205(CHdrList& list)
{
    const std::vector<Copied> old = copies_of(list, 73, 72);
    // One linked record is enough to leave all the 73 records as they are; the list is never
    // converted in part.
    if (std::any_of(old.begin(), old.end(), [](const Copied& c) { return c.link != -1; })) {
        return;
    }
    for (const Copied& c : old) {
        list.AddRecord(205, k205Size, from72(c.data.data()).data(), c.link);
    }
    remove_all(list, 73);
}

void UpgradeGnssTo205(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 164, 72)) {
        list.AddRecord(205, k205Size, from72(c.data.data()).data(), c.link);
    }
    remove_all(list, 164);
    for (int32_t kind : {181, 199}) {
        const uint32_t size = kind == 181 ? 88 : 104;
        for (const Copied& c : copies_of(list, kind, size)) {
            const uint8_t* old = c.data.data();
            std::vector<uint8_t> r(k205Size, 0);
            copy_bytes(r.data(), 0, old, 0, 16);
            // Kind 181 has no deviations, so only its three position floats are copied and the
            // defaults fill 604 to 615. Kind 199 has both sets side by side, and one copy of 24
            // bytes fills 592 to 615.
            if (kind == 181) {
                copy_bytes(r.data(), 592, old, 32, 12);
                default_deviations(r.data(), 604, 25);
                copy_text(r.data(), 616, 36, old, 44, 36);
            } else {
                copy_bytes(r.data(), 592, old, 32, 24);
                copy_text(r.data(), 616, 36, old, 56, 36);
            }
            InitGnssSettings(r.data() + 16, get_i32(old, 16), get_i32(old, 20), get_i32(old, 24), 0.0);
            list.AddRecord(205, k205Size, r.data(), c.link);
        }
        remove_all(list, kind);
    }
}

int32_t UpgradeGnssTo258(CHdrList& list)
{
    int32_t converted = 0;
    bool linked = false;
    for (const Copied& c : copies_of(list, 73, 72)) {
        const uint8_t* old = c.data.data();
        std::vector<uint8_t> r(k258Size, 0);
        // Records from kind 73 start with mode -1, while those from 205 keep the 0 of the zero
        // fill; the last loop may still set either to 1.
        set_i32(r.data(), 0, -1);
        copy_bytes(r.data(), 8, old, 0, 16);
        copy_bytes(r.data(), 608, old, 16, 12);
        default_deviations(r.data(), 620, 0);
        copy_text(r.data(), 632, 36, old, 28, 36);
        InitGnssSettings(r.data() + 32, receiver_type(get_i32(old, 0)), 0, 0.0, 0.0);
        list.AddRecord(258, k258Size, r.data(), c.link);
        linked = linked || c.link != -1;
        ++converted;
    }
    remove_all(list, 73);
    for (const Copied& c : copies_of(list, 205, k205Size)) {
        const uint8_t* old = c.data.data();
        std::vector<uint8_t> r(k258Size, 0);
        copy_bytes(r.data(), 8, old, 0, 16);
        copy_bytes(r.data(), 608, old, 592, 12);
        // The deviations are converted one by one instead of being copied with the position, since
        // 205 holds them in the survey unit and 258 in metres.
        for (int i = 0; i < 3; ++i) {
            const size_t at = 4 * static_cast<size_t>(i);
            set_f32(r.data(), 620 + at, static_cast<float>(UnitsToMeters(get_f32(old, 604 + at))));
        }
        copy_text(r.data(), 632, 36, old, 616, 37);
        copy_bytes(r.data(), 32, old, 16, kGnssSettingsBlockSize);
        list.AddRecord(258, k258Size, r.data(), c.link);
        linked = linked || c.link != -1;
        ++converted;
    }
    remove_all(list, 205);
    // If any converted record has a link, the modes stay as they were set above.
    if (linked) {
        return converted;
    }
    // With nothing to convert, the count of 258 records already in the list is used and returned,
    // and the unlinked ones among them get mode 1.
    const int32_t n = converted != 0 ? converted : list.GetRecordCount(258);
    for (int32_t k = 1; k <= n; ++k) {
        if (sHdrEntry* e = list.FindEntry(258, k); e && e->Link == -1) {
            set_i32(e->pData, 0, 1);
        }
    }
    return n;
}

void EnsureAsciiLoggerSystem(CSysDefList& systems, int32_t& new_id)
{
    constexpr int32_t kAsciiLoggerDriver = 150133;
    int32_t highest = 0;
    for (POSITION p = systems.GetHeadPosition(); p;) {
        const sSysDef* r = systems.GetNextRecord(p);
        if (r->nDriverId == kAsciiLoggerDriver) {
            return;
        }
        // The highest id is complete only when the walk ends without finding the driver. Ids 3 and
        // 7 lead to 8, and an empty list to 1; new_id is left untouched when the system is already
        // there.
        highest = std::max(highest, r->nSystemId);
    }
    sSysDef r{};
    r.nSize = sizeof(sSysDef);
    r.byVersion = 2;
    r.nType = 15;
    r.nDriverId = kAsciiLoggerDriver;
    r.fAttr1 = 1.0f;
    r.nSystemId = highest + 1;
    put_text(r.szName, 0, sizeof r.szName - 1, "ASCII Logger");
    r.nAttr3 = 1;
    systems.AddCopy(r);
    new_id = r.nSystemId;
}

// A field above limit is reset to 0, and the return value tells whether anything was reset or
// replaced. With nCurrent 4, nFirst 5, nSecond 2, nThird 9, limit 3, no value and fallback 0,
// nFirst and nCurrent become 0, nSecond stays 2, nThird becomes 0 and the result is true.
bool UpdateCounterState(sCounterState& state, int32_t* target, const int32_t* value, int32_t limit, int32_t fallback)
{
    bool changed = false;
    if (limit < state.nFirst) {
        state.nFirst = 0;
        state.nCurrent = value ? *value : fallback;
        changed = true;
    } else if (value && *value != state.nCurrent) {
        state.nCurrent = *value;
        changed = true;
    }
    if (target) {
        *target = state.nCurrent;
    }
    if (limit < state.nSecond) {
        state.nSecond = 0;
        changed = true;
    }
    if (limit < state.nThird) {
        state.nThird = 0;
        return true;
    }
    return changed;
}

// The target receives the value in force after the update, even when nothing changed; the return
// value speaks only of value itself. Either pointer may be null.
bool UpdateValue(int32_t& value, int32_t* target, const int32_t* new_value)
{
    bool changed = false;
    if (new_value && *new_value != value) {
        value = *new_value;
        changed = true;
    }
    if (target) {
        *target = value;
    }
    return changed;
}

// The flag selects one of two tables, and a code missing from the chosen one gives 26: code 2 maps
// to 4 with the flag and to 1 without it, while code 4 maps to 5 with it and to 26 without it.
int32_t MapLegacyCode(int32_t code, bool flag)
{
    if (flag) {
        switch (code) {
        case 1: return 3;
        case 2: return 4;
        case 4: return 5;
        case 5: return 6;
        case 6: return 7;
        default: return 26;
        }
    }
    switch (code) {
    case 1: return 0;
    case 2: return 1;
    default: return 26;
    }
}
