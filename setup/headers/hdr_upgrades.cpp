// The chain of upgrades that brings header records of retired types and layouts to their
// current form after a set-up file was read. Each step takes copies of the records of its old
// types, appends records of the current type built from them (zero-filled, only the named
// fields set; Link -1 unless the step keeps the source's link), and removes the old records.
// Steps that find nothing change nothing.
//
// Two inputs steer it: whether the file has observation events (recorded data: links matter),
// and the mode (1 normal, 2 also the steps otherwise kept for set-ups without events).
//
// Mode field: several current system records (219, 220, 221, 226, 238, 254, 258, 260) begin
// with an int32 mode. A step that converted such records without any linked source sets it in
// every record of the new type whose Link is -1 (1, or 2 for 220 and 221).
#include "setup/headers/hdr_list.h"

#include "foundation/base/format.h"
#include "foundation/units/unit_types.h"
#include "setup/headers/gnss_upgrades.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/headers/hdr_record_copies.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sub_lists.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

using namespace setup_record;
using hdr_copies::Copied;
using hdr_copies::copies_of;
using hdr_copies::remove_all;

namespace {

using Bytes = std::vector<uint8_t>;

// The record sizes fit 28-byte points: 2880 is 80 + 100 * 28 and 28080 is 80 + 1000 * 28. Counts
// read from old object records are clamped to this value, so the point copy stays inside the old
// record.
constexpr int32_t kOldPointCapacity = 100;
constexpr int32_t kNewPointCapacity = 1000;

// The default a-priori value of a quantity kind in a unit class.
float default_value(int32_t kind, int32_t unit_class) { return GetDefaultObsStdDevInUnit(kind, unit_class, 0.0); }

// Works on the whole list, so records of the type that were there before the step ran get the
// value too, not only the ones just converted. Linked records keep the mode they have.
void set_mode_field(CHdrList& list, int32_t rec_id, int32_t value)
{
    for (POSITION p = list.GetHeadPosition(); p;) {
        sHdrEntry* e = list.GetNextEntry(p);
        if (e->RecId == rec_id && e->Link == -1 && e->Size >= 4) {
            set_i32(e->pData, 0, value);
        }
    }
}

// Appends the built records; applies the mode field when none of the sources was linked.
struct Converted {
    int count = 0;
    bool linked = false;

    // A single linked source turns `linked` on for good, and later unlinked ones do not reset it.
    void add(CHdrList& list, int32_t rec_id, const Bytes& record, int32_t link)
    {
        list.AddRecord(rec_id, static_cast<uint32_t>(record.size()), record.data(), link);
        ++count;
        linked = linked || link != -1;
    }
    // Call it once, after all old types of the step have been added. With two sources linked -1
    // and 3, count is 2 but linked is true, so both new records keep the mode 0 they were built
    // with.
    void finish(CHdrList& list, int32_t rec_id, int32_t value) const
    {
        if (count > 0 && !linked) {
            set_mode_field(list, rec_id, value);
        }
    }
};

// One field of an old record moved into a new one: `length` bytes from `from` to `to`, or, for a
// text (to_length above 0), at most `to_length` characters of the text in the `length`-byte field
// at `from`, written at `to`.
struct FieldMove {
    // The destination comes first. {72, 68, 28, 21} takes the text in the 28 bytes at old offset
    // 68 and writes at most 21 characters at new offset 72; {4, 0, 8} copies 8 raw bytes from 0 to
    // 4.
    uint16_t to;
    uint16_t from;
    uint16_t length;
    uint16_t to_length = 0; // 0: raw bytes
};

// There is no bounds check here. The caller must pass an old record padded to its full layout
// size, which copies_of provides, and a new record large enough for each destination.
void move_fields(uint8_t* r, const uint8_t* o, std::initializer_list<FieldMove> moves)
{
    for (const FieldMove& m : moves) {
        if (m.to_length == 0) {
            copy_bytes(r, m.to, o, m.from, m.length);
        } else {
            copy_text(r, m.to, m.to_length, o, m.from, m.length);
        }
    }
}

// The id (int32 at 4) of the variable node record whose node and offsets match; 0 when none.
int32_t variable_node_id(const CHdrList& list, int32_t node, float x, float y, float z)
{
    const uint8_t* r = list.FindVariableNodeByPosition(node, x, y, z);
    return r ? get_i32(r, 4) : 0;
}

// Reads whole degrees, whole minutes, float seconds and a hemisphere letter. 52, 30, 36.0 and 'S'
// give 52 + 0.5 + 0.01, then -52.51: the sign applies to the whole sum. Any letter other than s or
// S leaves the value as it is.
double angle(const uint8_t* r, size_t at)
{
    const double value = get_i32(r, at) + get_i32(r, at + 4) / 60.0 + get_f32(r, at + 8) / 3600.0;
    const char hemisphere = static_cast<char>(r[at + 12]);
    return hemisphere == 's' || hemisphere == 'S' ? -value : value;
}

// Objects with a point list: `header` bytes (int at 0, name at 4, ints from 40 to the point
// count, the last int of the header), then the points. Old layouts hold 100 points, new 1000;
// a count above the old capacity takes the points the old record has.
void upgrade_object(CHdrList& list, int32_t old_id, int32_t new_id, uint32_t header, uint32_t old_size,
                    uint32_t new_size)
{
    // The loop runs over copies, so adding records to the list inside it cannot disturb the
    // iteration.
    for (const Copied& c : copies_of(list, old_id, old_size)) {
        const uint8_t* o = c.data.data();
        Bytes r(new_size, 0);
        set_i32(r.data(), 0, get_i32(o, 0));
        copy_text(r.data(), 4, 35, o, 4, 36);
        // This range ends with the point count, so the raw count arrives here first and is
        // replaced by the clamped one below. For a header of 80 it is 40 bytes, for one of 64 it
        // is 24.
        copy_bytes(r.data(), 40, o, 40, header - 40);
        // A stored count of 250 becomes 100 and -3 becomes 0. The size of the point copy depends
        // on it, and a negative count cast to size_t would be huge.
        const int32_t count = std::clamp(get_i32(o, header - 4), 0, kOldPointCapacity);
        set_i32(r.data(), header - 4, count);
        copy_bytes(r.data(), header, o, header, static_cast<size_t>(count) * kObjectPointSize);
        list.AddRecord(new_id, new_size, r.data(), -1);
    }
    remove_all(list, old_id);
}

// Raw-data and eventing systems (one int32 system number) to their 88-byte successors.
void upgrade_system_number(CHdrList& list, int32_t old_id, int32_t new_id)
{
    // System numbers that already have a successor record. It also grows with each conversion, so
    // a system yields at most one new record even if the old type lists it twice.
    std::set<int32_t> present;
    for (POSITION p = list.GetHeadPosition(); p;) {
        sHdrEntry* e = list.GetNextEntry(p);
        if (e->RecId != new_id || e->Size < 8) {
            continue;
        }
        // Successors already in the list may still hold mode 0; unlinked ones are brought to 1
        // here, the value that new unlinked records get below.
        if (get_i32(e->pData, 0) == 0 && e->Link == -1) {
            set_i32(e->pData, 0, 1);
        }
        present.insert(get_i32(e->pData, 4));
    }
    for (const Copied& c : copies_of(list, old_id, 4)) {
        const int32_t system = get_i32(c.data.data(), 0);
        // insert reports false for a number already in the set. That old record is not converted,
        // but remove_all still deletes it at the end.
        if (!present.insert(system).second) {
            continue;
        }
        Bytes r(88, 0);
        // The mode is decided for each record by its own link, unlike in Converted, where one
        // linked source holds it back for the whole type.
        set_i32(r.data(), 0, c.link == -1 ? 1 : 0);
        set_i32(r.data(), 4, system);
        list.AddRecord(new_id, 88, r.data(), c.link);
    }
    remove_all(list, old_id);
}

// The number at 20 moves to 84 and the second text from 24 to 88. The texts are cut to 16 and 31
// characters, and the bytes between stay zero.
void step_line_name(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 1, 56)) {
        const uint8_t* o = c.data.data();
        Bytes r(120, 0);
        copy_text(r.data(), 0, 16, o, 0, 20);
        set_i32(r.data(), 84, get_i32(o, 20));
        copy_text(r.data(), 88, 31, o, 24, 32);
        list.AddRecord(176, 120, r.data(), -1);
    }
    remove_all(list, 1);
}

void step_object_shapes(CHdrList& list)
{
    // The originals can go before the rebuild because these copies hold everything needed. Objects
    // that upgrade_object has just brought from type 25 to 166 are picked up here as well.
    const std::vector<Copied> objects = copies_of(list, 166, 28080);
    remove_all(list, 166);
    for (const Copied& c : objects) {
        const uint8_t* o = c.data.data();
        Bytes r(76, 0);
        copy_bytes(r.data(), 0, o, 0, 76);
        // The raw copy above brought the whole 36-byte name field along. Clearing it before the
        // text is written keeps bytes that followed the end of the old name out of the new record.
        std::memset(r.data() + 4, 0, 36);
        copy_text(r.data(), 4, 35, o, 4, 36);
        list.AddRecord(267, 76, r.data(), -1);
        // The count at 76 lies just outside the 76 bytes kept in record 267. From here on the
        // number of points shows only in the length of the shape data, which is stored under the
        // object's number from offset 0.
        const int32_t count = std::clamp(get_i32(o, 76), 0, kNewPointCapacity);
        list.SetObjectShape(get_i32(o, 0), Bytes(o + 80, o + 80 + static_cast<size_t>(count) * kObjectPointSize));
    }
}

void step_datum_shift(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 14, 72)) {
        const uint8_t* o = c.data.data();
        Bytes r(88, 0);
        copy_bytes(r.data(), 0, o, 0, 8);
        // One word packs three values: bit 0, bits 1 to 7 and bits 8 to 15. For 0x0305 they are 1,
        // 2 and 3, and each gets an int32 of its own. Higher bits are dropped.
        const uint32_t packed = get_u32(o, 8);
        set_i32(r.data(), 8, static_cast<int32_t>(packed & 1u));
        set_i32(r.data(), 16, static_cast<int32_t>((packed >> 1) & 0x7Fu));
        set_i32(r.data(), 20, static_cast<int32_t>((packed >> 8) & 0xFFu));
        copy_bytes(r.data(), 32, o, 16, 56);
        list.AddRecord(206, 88, r.data(), -1);
    }
    remove_all(list, 14);
}

void step_chart_datum(CHdrList& list)
{
    // The old layouts that hold two GNSS height settings: where the value at 1168 comes from, and
    // for each setting the source offsets of its system (int32), its first value (double) and
    // its second value (double; -1 for none, 0.0 then).
    struct Setting {
        int32_t system_at;
        int32_t value_at;
        int32_t second_value_at;
    };
    struct Layout {
        int32_t rec_id;
        uint32_t size;
        int32_t mode_at;
        Setting first;
        Setting second;
    };
    // In 179 both settings read the single value at 16. In 184 the second setting has its own
    // value at 32, and 198 adds a second value at 40 for that setting only.
    static constexpr Layout paired[] = {
        {179, 32, 28, {8, 16, -1}, {24, 16, -1}},
        {184, 56, 40, {8, 16, -1}, {24, 32, -1}},
        {198, 72, 48, {8, 16, -1}, {28, 32, 40}},
    };
    const auto init = [](uint8_t* at, const uint8_t* o, const Setting& s) {
        InitGnssSettings(at, 0, get_i32(o, static_cast<size_t>(s.system_at)), get_f64(o, static_cast<size_t>(s.value_at)),
                         s.second_value_at < 0 ? 0.0 : get_f64(o, static_cast<size_t>(s.second_value_at)));
    };
    // Five old layouts end in the same record 228. The size listed with each type is what
    // copies_of pads to, so the fixed offsets below are readable even when a stored record is
    // shorter.
    for (const auto& [rec_id, size] : {std::pair<int32_t, uint32_t>{160, 16}, {179, 32}, {184, 56}, {198, 72}, {203, 1184}}) {
        for (const Copied& c : copies_of(list, rec_id, size)) {
            const uint8_t* o = c.data.data();
            Bytes r(1192, 0);
            uint8_t* first = r.data() + 16;
            // A settings block is 576 bytes in this record, as the copy for 203 shows, so the
            // second one starts at 16 + 576 = 592 and the int32 at 1168 follows it.
            uint8_t* second = r.data() + 592;
            if (rec_id == 160) {
                // Record 160 holds one system and one value, so both settings start out identical.
                // Only this layout writes -999 here; the others bring the int32 over from old
                // offset 4.
                set_i32(r.data(), 8, -999);
                InitGnssSettings(first, 0, get_i32(o, 0), get_f64(o, 8), 0.0);
                InitGnssSettings(second, 0, get_i32(o, 0), get_f64(o, 8), 0.0);
            } else if (rec_id == 203) {
                // Layout 203 already has both full blocks, so they are copied unchanged. The first
                // 8 bytes move up by 4 and the rest by 8: 584 becomes 592 and 1160 becomes 1168.
                copy_bytes(r.data(), 4, o, 0, 8);
                copy_bytes(r.data(), 16, o, 8, 576);
                copy_bytes(r.data(), 592, o, 584, 576);
                set_i32(r.data(), 1168, get_i32(o, 1160));
            } else {
                // The search result is dereferenced unchecked. That holds because 179, 184 and 198
                // are the only types reaching this branch and each has a row in `paired`; a type
                // added to the loop needs a row or a branch of its own. The init-capture is there
                // because C++17 lambdas cannot capture a structured binding directly.
                const Layout& layout = *std::find_if(std::begin(paired), std::end(paired),
                                                     [id = rec_id](const Layout& l) { return l.rec_id == id; });
                copy_bytes(r.data(), 4, o, 0, 8);
                set_i32(r.data(), 1168, get_i32(o, static_cast<size_t>(layout.mode_at)));
                init(first, o, layout.first);
                init(second, o, layout.second);
            }
            list.AddRecord(228, 1192, r.data(), -1);
        }
        remove_all(list, rec_id);
    }
}

void step_fix(CHdrList& list)
{
    const sHdrEntry* first = list.FindEntry(125, 1);
    // Only the first record 125 is tested. If it is missing, empty or linked, the step leaves all
    // records of the type alone; otherwise all of them go.
    if (!first || !first->pData || first->Size == 0 || first->Link != -1) {
        return;
    }
    const int32_t zero = 0;
    // The replacement is a single int32 zero; nothing of the old content is carried over.
    list.AddRecord(215, 4, &zero, -1);
    remove_all(list, 125);
}

// Two old types feed record 197. Type 29 has only two leading ints, which go to 0 and 12, leaving
// 4 and 8 zero; type 182 already has the 16-byte head and keeps it whole.
void step_reference_points(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 29, 80)) {
        const uint8_t* o = c.data.data();
        Bytes r(104, 0);
        set_i32(r.data(), 0, get_i32(o, 0));
        copy_bytes(r.data(), 12, o, 4, 4);
        copy_text(r.data(), 32, 69, o, 8, 72);
        list.AddRecord(197, 104, r.data(), -1);
    }
    remove_all(list, 29);
    for (const Copied& c : copies_of(list, 182, 88)) {
        const uint8_t* o = c.data.data();
        Bytes r(104, 0);
        copy_bytes(r.data(), 0, o, 0, 16);
        copy_text(r.data(), 32, 69, o, 16, 72);
        list.AddRecord(197, 104, r.data(), -1);
    }
    remove_all(list, 182);
}

void step_squat(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 162, 32)) {
        Bytes r(c.data.begin(), c.data.begin() + 32);
        int32_t kind = 0;
        // The layout stays the same and only this code is renumbered: 1 and 3 become 101 and 102,
        // while 0, 2 and 4 become 1, 2 and 3. Any other code ends as 0.
        switch (get_i32(c.data.data(), 28)) {
        case 0: kind = 1; break;
        case 1: kind = 101; break;
        case 2: kind = 2; break;
        case 3: kind = 102; break;
        case 4: kind = 3; break;
        default: kind = 0; break;
        }
        set_i32(r.data(), 28, kind);
        list.AddRecord(213, 32, r.data(), -1);
    }
    remove_all(list, 162);
    for (const Copied& c : copies_of(list, 163, 24)) {
        const uint8_t* o = c.data.data();
        Bytes r(48, 0);
        set_i32(r.data(), 0, get_i32(o, 0));
        copy_bytes(r.data(), 8, o, 8, 16);
        // Record 163 has no counterpart for this field, so each converted record gets 1.
        set_i32(r.data(), 40, 1);
        list.AddRecord(214, 48, r.data(), -1);
    }
    remove_all(list, 163);
}

void step_sound_velocity(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 35, 112)) {
        const uint8_t* o = c.data.data();
        Bytes r(136, 0);
        copy_bytes(r.data(), 0, o, 0, 76);
        // The sign of one old number decides which of two new fields takes it, and the other gets
        // -1. A 5 gives -1 at 76 and 5 at 80; a 0 gives 0 at 76 and -1 at 80.
        const int32_t v = get_i32(o, 76);
        set_i32(r.data(), 76, v <= 0 ? v : -1);
        set_i32(r.data(), 80, v >= 1 ? v : -1);
        set_i32(r.data(), 84, -1);
        set_i32(r.data(), 88, -1);
        copy_text(r.data(), 100, 28, o, 80, 32);
        list.AddRecord(193, 136, r.data(), -1);
    }
    remove_all(list, 35);
    for (const Copied& c : copies_of(list, 36, 20)) {
        Bytes r(32, 0);
        copy_bytes(r.data(), 0, c.data.data(), 0, 20);
        // The four bytes at 16 are used twice: the copy above left them at 16, and this one
        // repeats them at 20.
        copy_bytes(r.data(), 20, c.data.data(), 16, 4);
        list.AddRecord(194, 32, r.data(), -1);
    }
    remove_all(list, 36);
}

void step_fixed_nodes(CHdrList& list)
{
    // Each of these may complete a record 63 with the same number at offset 0. All are removed at
    // the end, whether one matched or not.
    const std::vector<Copied> heights = copies_of(list, 142, 12);
    for (const Copied& c : copies_of(list, 63, 96)) {
        const uint8_t* o = c.data.data();
        Bytes r(688, 0);
        set_i32(r.data(), 0, get_i32(o, 0));
        copy_text(r.data(), 4, 16, o, 4, 20);
        set_i32(r.data(), 24, get_i32(o, 24));
        copy_bytes(r.data(), 608, o, 28, 32);
        copy_bytes(r.data(), 640, o, 64, 16);
        // Without a matching record 142 the same height stands at 656 and 664, and 672 stays 0.
        const double height = get_f32(o, 80);
        set_f64(r.data(), 656, height);
        set_f64(r.data(), 664, height);
        InitGnssSettings(r.data() + 32, 0, 0, 0.0, 0.0);
        // The first match wins. With a height of 12.5 and an offset of 2.0, 656 keeps 12.5, 672
        // gets 2.0 and 664 becomes 10.5.
        for (const Copied& h : heights) {
            if (get_i32(h.data.data(), 0) == get_i32(o, 0)) {
                const double offset = get_f32(h.data.data(), 4);
                set_f64(r.data(), 672, offset);
                set_f64(r.data(), 664, height - offset);
                break;
            }
        }
        list.AddRecord(204, 688, r.data(), -1);
    }
    for (const Copied& c : copies_of(list, 180, 128)) {
        const uint8_t* o = c.data.data();
        Bytes r(688, 0);
        set_i32(r.data(), 0, get_i32(o, 0));
        copy_text(r.data(), 4, 16, o, 4, 20);
        set_i32(r.data(), 24, get_i32(o, 24));
        copy_bytes(r.data(), 608, o, 32, 32);
        // Type 180 already stores these values as the new record wants them, so they are copied in
        // two runs around the int32 at 88, which goes into the settings block instead.
        copy_bytes(r.data(), 640, o, 64, 24);
        copy_bytes(r.data(), 664, o, 96, 16);
        InitGnssSettings(r.data() + 32, get_i32(o, 28), get_i32(o, 88), get_f64(o, 112), 0.0);
        list.AddRecord(204, 688, r.data(), -1);
    }
    remove_all(list, 63);
    remove_all(list, 142);
    remove_all(list, 180);
}

void step_variable_nodes(CHdrList& list)
{
    const sHdrEntry* summary = list.FindEntry(24, 1);
    // True only if a record 24 exists, is long enough and holds 0 at 16. With no such record the
    // flag is false, and the field at 48 takes the default for (38, 25).
    const bool summary_clear = summary && summary->pData && summary->Size >= 20 && get_i32(summary->pData, 16) == 0;
    for (const Copied& c : copies_of(list, 64, 44)) {
        const uint8_t* o = c.data.data();
        Bytes r(56, 0);
        copy_bytes(r.data(), 0, o, 0, 8);
        copy_text(r.data(), 8, 16, o, 8, 20);
        // The old int32 at 24 is not carried over; the 16 bytes after it are.
        set_i32(r.data(), 24, 0);
        copy_bytes(r.data(), 28, o, 28, 16);
        set_f32(r.data(), 44, default_value(37, 25));
        set_f32(r.data(), 48, summary_clear ? default_value(8, 3) : default_value(38, 25));
        set_f32(r.data(), 52, default_value(39, 25));
        list.AddRecord(201, 56, r.data(), -1);
    }
    remove_all(list, 64);
}

void step_dgps_source(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 76, 104)) {
        const uint8_t* o = c.data.data();
        Bytes r(112, 0);
        copy_bytes(r.data(), 0, o, 0, 8);
        set_i32(r.data(), 20, get_i32(o, 20));
        copy_bytes(r.data(), 24, o, 24, 32);
        copy_bytes(r.data(), 56, o, 56, 8);
        // The old layout has no value for this field, so it gets the default in unit class 0.
        set_f32(r.data(), 84, default_value(33, 0));
        copy_text(r.data(), 8, 8, o, 8, 12);
        copy_text(r.data(), 64, 17, o, 64, 18);
        copy_text(r.data(), 88, 10, o, 82, 11);
        copy_text(r.data(), 99, 10, o, 93, 11);
        list.AddRecord(200, 112, r.data(), c.link);
    }
    remove_all(list, 76);
}

void step_usbl_systems(CHdrList& list)
{
    for (const Copied& c : copies_of(list, 37, 40)) {
        const uint8_t* o = c.data.data();
        Bytes r(52, 0);
        copy_bytes(r.data(), 0, o, 0, 16);
        set_i32(r.data(), 16, 1);
        copy_bytes(r.data(), 28, o, 16, 20);
        // The lookup at zero offsets is made only when the flag at 36 is 1. Any other flag stores
        // 0, the same value as a lookup that finds nothing.
        const int32_t node = get_i32(o, 36) == 1 ? variable_node_id(list, get_i32(o, 0), 0.0f, 0.0f, 0.0f) : 0;
        set_i32(r.data(), 48, node);
        list.AddRecord(202, 52, r.data(), c.link);
    }
    remove_all(list, 37);
    for (const Copied& c : copies_of(list, 38, 56)) {
        const uint8_t* o = c.data.data();
        Bytes r(72, 0);
        copy_bytes(r.data(), 0, o, 0, 8);
        // The three offsets in the old record are used only to find the node; the new record keeps
        // its id in their place.
        set_i32(r.data(), 8, variable_node_id(list, get_i32(o, 0), get_f32(o, 12), get_f32(o, 16), get_f32(o, 20)));
        set_i32(r.data(), 28, get_i32(o, 24));
        copy_bytes(r.data(), 32, o, 28, 8);
        float a = get_f32(o, 36);
        float b = get_f32(o, 40);
        const int32_t unit = get_i32(o, 44);
        if (unit != 0) {
            const double base = GetUnitScale(0);
            // Brings both values from the record's unit to unit 0. If GetUnitScale(unit) is half
            // of GetUnitScale(0), 3.0 becomes 1.5. A zero scale on either side gives a quotient of
            // 0, and the values are then left unscaled rather than wiped out.
            const double quotient = base != 0.0 ? GetUnitScale(unit) / base : 0.0;
            if (quotient != 0.0) {
                a = static_cast<float>(a * quotient);
                b = static_cast<float>(b * quotient);
            }
        }
        set_f32(r.data(), 52, a);
        set_f32(r.data(), 56, b);
        set_f32(r.data(), 64, static_cast<float>(get_f64(o, 48)));
        list.AddRecord(195, 72, r.data(), c.link);
    }
    remove_all(list, 38);
}

void step_usbl(CHdrList& list)
{
    Converted done;
    for (const Copied& c : copies_of(list, 128, 36)) {
        const uint8_t* o = c.data.data();
        Bytes r(72, 0);
        // Offset 0 is left at zero for the mode, so the old leading fields start at 4. finish sets
        // the mode once all records 128 are converted.
        copy_bytes(r.data(), 4, o, 0, 12);
        copy_text(r.data(), 16, 10, o, 12, 11);
        copy_text(r.data(), 27, 10, o, 23, 13);
        done.add(list, 260, r, c.link);
    }
    remove_all(list, 128);
    done.finish(list, 260, 1);
}

void step_singlebeam(CHdrList& list)
{
    Converted done;
    // Both layouts agree on the first 72 bytes, so they share this loop; 183 adds the fields
    // handled in the inner branch.
    for (int32_t kind : {34, 183}) {
        for (const Copied& c : copies_of(list, kind, kind == 34 ? 72 : 108)) {
            const uint8_t* o = c.data.data();
            Bytes r(352, 0);
            copy_bytes(r.data(), 4, o, 0, 8);
            // These layouts store the offsets themselves, which are swapped here for the id of the
            // matching variable node, or 0.
            set_i32(r.data(), 12,
                    variable_node_id(list, get_i32(o, 0), get_f32(o, 8), get_f32(o, 12), get_f32(o, 16)));
            copy_bytes(r.data(), 16, o, 20, 16);
            copy_text(r.data(), 32, 31, o, 40, 32);
            set_i32(r.data(), 92, get_i32(o, 36));
            if (kind == 183) {
                copy_text(r.data(), 64, 10, o, 72, 12);
                copy_bytes(r.data(), 76, o, 88, 16);
                copy_bytes(r.data(), 96, o, 84, 4);
                set_i32(r.data(), 100, get_i32(o, 104));
            }
            done.add(list, 219, r, c.link);
        }
        remove_all(list, kind);
    }
    for (const Copied& c : copies_of(list, 190, 184)) {
        const uint8_t* o = c.data.data();
        Bytes r(352, 0);
        // Type 190 already has its third int where the other two layouts put the node id, so the
        // 12 bytes are copied as they are and no lookup is made.
        copy_bytes(r.data(), 4, o, 0, 12);
        copy_bytes(r.data(), 16, o, 12, 16);
        copy_text(r.data(), 32, 31, o, 28, 32);
        copy_text(r.data(), 64, 10, o, 60, 12);
        copy_bytes(r.data(), 76, o, 72, 32);
        copy_bytes(r.data(), 108, o, 104, 80);
        done.add(list, 219, r, c.link);
    }
    remove_all(list, 190);
    // One tally covers 34, 183 and 190, so a linked record of any of them keeps the mode from
    // being set for all.
    done.finish(list, 219, 1);
}

void step_motion_sensors(CHdrList& list)
{
    const std::vector<Copied> long_names = copies_of(list, 41, 84);
    const std::vector<Copied> values = copies_of(list, 154, 12);
    // The value of the record 154 and the long name of the last record 41 of a sensor.
    auto apply_helpers = [&](uint8_t* r, int32_t a, int32_t b) {
        // The first matching record 154 is used. Without a match, offset 12 keeps what move_fields
        // wrote: zero for type 40, the old int at 8 for type 196.
        for (const Copied& v : values) {
            if (get_i32(v.data.data(), 0) == a && get_i32(v.data.data(), 4) == b) {
                copy_bytes(r, 12, v.data.data(), 8, 4);
                break;
            }
        }
        // Walked from the end so that the last record 41 for the pair (a, b) supplies the long
        // name.
        for (auto it = long_names.rbegin(); it != long_names.rend(); ++it) {
            if (get_i32(it->data.data(), 0) == a && get_i32(it->data.data(), 4) == b) {
                copy_text(r, 105, 72, it->data.data(), 8, 76);
                break;
            }
        }
    };
    // None of the three move lists writes to 24, 28, 56 or 60, so these starting values do not
    // overwrite anything taken from the old record.
    auto base = [](Bytes& r) {
        set_f32(r.data(), 56, 20.0f);
        set_f32(r.data(), 60, 0.0f);
        set_i32(r.data(), 24, 0);
        set_i32(r.data(), 28, 0);
    };
    // The three old layouts: record kind and size, where its fields go, and whether the helper
    // records (value and long name) complete it.
    struct Layout {
        int32_t kind;
        uint32_t size;
        // The braced lists stay valid as long as `layouts` does, because initialising the array
        // this way extends the life of their backing arrays. Assigning a new braced list to this
        // member later would leave it dangling.
        std::initializer_list<FieldMove> moves;
        bool helpers;
    };
    const Layout layouts[] = {
        {40, 96, {{4, 0, 8}, {16, 8, 8}, {32, 20, 8}, {40, 32, 16}, {64, 48, 8}, {72, 68, 28, 21}, {196, 56, 12}},
         true},
        {196, 120, {{4, 0, 20}, {32, 24, 8}, {40, 32, 16}, {64, 48, 8}, {72, 96, 24, 21}, {180, 56, 40}}, true},
        {218, 248,
         {{4, 0, 20}, {32, 24, 8}, {40, 32, 16}, {64, 56, 8}, {72, 152, 22, 21}, {105, 174, 74, 72}, {180, 64, 40}},
         false},
    };
    Converted done;
    for (const Layout& layout : layouts) {
        for (const Copied& c : copies_of(list, layout.kind, layout.size)) {
            const uint8_t* o = c.data.data();
            Bytes r(312, 0);
            move_fields(r.data(), o, layout.moves);
            base(r);
            // Has to follow move_fields, since a matching record 154 replaces the value copied to
            // offset 12. Type 218 carries its long name itself, at 174, and needs no helper.
            if (layout.helpers) {
                apply_helpers(r.data(), get_i32(o, 0), get_i32(o, 4));
            }
            done.add(list, 226, r, c.link);
        }
    }
    // The helper types go along with the three sensor types, even if no sensor used them.
    for (int32_t kind : {154, 41, 196, 40, 218}) {
        remove_all(list, kind);
    }
    done.finish(list, 226, 1);
}

void step_multibeam(CHdrList& list)
{
    Converted done;
    for (int32_t kind : {144, 191}) {
        for (const Copied& c : copies_of(list, kind, kind == 144 ? 96 : 180)) {
            const uint8_t* o = c.data.data();
            Bytes r(360, 0);
            set_i32(r.data(), 4, get_i32(o, 0));
            // Only two bytes are taken from old offset 4, so 10 and 11 in the new record stay
            // zero.
            move_fields(r.data(), o, {{8, 4, 2}, {28, 8, 12}, {40, 20, 16}, {56, 36, 8}, {64, 44, 16}});
            if (kind == 144) {
                move_fields(r.data(), o, {{80, 60, 4}, {100, 80, 16}});
                // Type 144 has no value for this field and gets 180. For 191 the first copy in the
                // other branch fills it from old offset 72.
                set_f32(r.data(), 92, 180.0f);
            } else {
                move_fields(r.data(), o, {{80, 60, 16}, {96, 76, 24}, {120, 100, 80}});
            }
            done.add(list, 220, r, c.link);
        }
        remove_all(list, kind);
    }
    done.finish(list, 220, 2);
}

void step_multitransducer(CHdrList& list)
{
    Converted done;
    for (int32_t kind : {170, 192}) {
        for (const Copied& c : copies_of(list, kind, kind == 170 ? 104 : 160)) {
            const uint8_t* o = c.data.data();
            Bytes r(336, 0);
            // These moves are common to both types. Type 192 also fills 84 to 95 and 96 to 175;
            // for 170 those bytes stay zero.
            move_fields(r.data(), o, {{4, 0, 12}, {32, 16, 16}, {48, 32, 8}, {56, 40, 16}, {72, 56, 8}});
            set_i32(r.data(), 80, get_i32(o, 64));
            if (kind == 192) {
                move_fields(r.data(), o, {{84, 68, 12}, {96, 80, 80}});
            }
            done.add(list, 221, r, c.link);
        }
        remove_all(list, kind);
    }
    done.finish(list, 221, 2);
}

void step_sub_bottom(CHdrList& list)
{
    // Systems that already have a record 265. An old record for one of them, or a second one for
    // the same system, is dropped without being converted.
    std::set<int32_t> present;
    for (POSITION p = list.GetHeadPosition(); p;) {
        if (const sHdrEntry* e = list.GetNextEntry(p); e->RecId == 265 && e->Size >= 8) {
            present.insert(get_i32(e->pData, 4));
        }
    }
    for (const Copied& c : copies_of(list, 257, 96)) {
        const uint8_t* o = c.data.data();
        const int32_t system = get_i32(o, 4);
        if (!present.insert(system).second) {
            continue;
        }
        Bytes r(96, 0);
        set_i32(r.data(), 0, 1);
        set_i32(r.data(), 4, system);
        set_i32(r.data(), 8, get_i32(o, 8));
        set_i32(r.data(), 12, 1);
        list.AddRecord(265, 96, r.data(), c.link);
        // One old record becomes two: the value from 12 moves into a record 266, which is tied to
        // its 265 by the system number at 4. It gets Link -1 even when the 265 keeps the source's
        // link.
        Bytes s(24, 0);
        set_i32(s.data(), 0, get_i32(o, 12));
        set_i32(s.data(), 4, system);
        list.AddRecord(266, 24, s.data(), -1);
    }
    remove_all(list, 257);
}

void step_pps_timetags(CHdrList& list)
{
    for (POSITION p = list.GetHeadPosition(); p;) {
        sHdrEntry* e = list.GetNextEntry(p);
        if (e->RecId == 249 && e->Size >= 20 && get_i32(e->pData, 0) == 0) {
            // Moving the mode from 0 to 1 also marks the record as done. The flag at 16 is
            // inverted in the same pass, 0 to 1 and anything else to 0, and would flip back on a
            // second run without that mark.
            set_i32(e->pData, 0, 1);
            set_i32(e->pData, 16, get_i32(e->pData, 16) == 0 ? 1 : 0);
        }
    }
}

void step_dredging(CHdrList& list)
{
    // Collected first because the work below appends records to the list being walked. Only
    // dredges with 0 at offset 4 qualify.
    std::vector<sHdrEntry*> dredges;
    for (POSITION p = list.GetHeadPosition(); p;) {
        sHdrEntry* e = list.GetNextEntry(p);
        if (e->RecId == 207 && e->Size >= 16 && get_i32(e->pData, 4) == 0) {
            dredges.push_back(e);
        }
    }
    for (sHdrEntry* dredge : dredges) {
        uint8_t* d = dredge->pData;
        // Set before the lookups, so a dredge whose nodes cannot be resolved also counts as
        // handled and is not tried again.
        set_i32(d, 4, 1);
        // More than a lookup: it goes from the node id to the node and on to its reference point,
        // and writes 12 at offset 4 of the point it finds.
        auto reference_of = [&](int32_t system) -> uint8_t* {
            const uint8_t* node = list.FindVariableNodeById(system);
            if (!node) {
                return nullptr;
            }
            uint8_t* reference = list.FindReferencePoint(get_i32(node, 0));
            if (reference) {
                set_i32(reference, 4, 12);
            }
            return reference;
        };
        const uint8_t* first_node = list.FindVariableNodeById(get_i32(d, 8));
        // Leaves before reference_of runs, so with no first node the second node's reference point
        // is not changed either.
        if (!first_node) {
            continue;
        }
        const uint8_t* first = reference_of(get_i32(d, 8));
        const uint8_t* second = reference_of(get_i32(d, 12));
        if (!first) {
            continue;
        }
        const int32_t number = get_i32(d, 0);
        const std::string text = format_string("Upgraded System %d", number);
        const int32_t first_number = get_i32(first, 0);
        struct Duplicate {
            Bytes data;
            int32_t rec_id;
        };
        // Held back until the walk is over, so the list does not grow while it is being searched
        // for records with this dredge's number.
        std::vector<Duplicate> duplicates;
        for (POSITION p = list.GetHeadPosition(); p;) {
            sHdrEntry* e = list.GetNextEntry(p);
            if ((e->RecId != 208 && e->RecId != 210) || e->Size < 8 || get_i32(e->pData, 4) != number) {
                continue;
            }
            // Suppose dredge 3 has reference points 7 and 9. A record 208 pointing to 3 now points
            // to 7 and is named "Upgraded System 3"; its duplicate points to 9 and is named
            // "Upgraded System 3(2)". Records 210 are only redirected.
            set_i32(e->pData, 4, first_number);
            if (e->RecId == 208 && e->Size >= 60) {
                std::memset(e->pData + 28, 0, 32);
                put_text(e->pData, 28, 31, text);
            }
            if (second) {
                duplicates.push_back({Bytes(e->pData, e->pData + e->Size), e->RecId});
            }
        }
        for (Duplicate& copy : duplicates) {
            const int32_t rec_id = copy.rec_id;
            set_i32(copy.data.data(), 4, get_i32(second, 0));
            if (rec_id == 208 && copy.data.size() >= 60) {
                // The duplicate was taken after the rename, so it already holds the first name,
                // which must be cleared before the longer one is written.
                std::memset(copy.data.data() + 28, 0, 32);
                put_text(copy.data.data(), 28, 31, text + "(2)");
            }
            list.AddRecord(rec_id, static_cast<uint32_t>(copy.data.size()), copy.data.data(), -1);
        }
    }
}

void step_layback_observations(CHdrList& list)
{
    std::vector<sHdrEntry*> observations;
    for (POSITION p = list.GetHeadPosition(); p;) {
        sHdrEntry* e = list.GetNextEntry(p);
        if (e->RecId == 65 && e->Size >= 48 && get_i32(e->pData, 0) == 60) {
            // One linked observation of type 60 calls off the whole step. As the records are only
            // collected in this loop, nothing has been changed at that point.
            if (e->Link != -1) {
                return;
            }
            observations.push_back(e);
        }
    }
    for (sHdrEntry* e : observations) {
        uint8_t* o = e->pData;
        if (const uint8_t* node = list.FindVariableNodeById(get_i32(o, 32))) {
            Bytes r(104, 0);
            set_i32(r.data(), 4, get_i32(node, 0));
            set_i32(r.data(), 8, get_i32(node, 4));
            set_i32(r.data(), 12, get_i32(o, 44));
            copy_text(r.data(), 24, 16, node, 8, 16);
            list.AddRecord(78, 104, r.data(), -1);
        }
        // The type changes even when no node was found and no record 78 was added. The values
        // record with the same id at 4 follows, so the two stay in agreement.
        set_i32(o, 0, 97);
        if (uint8_t* values = list.FindRecordByInt(68, 4, get_i32(o, 4))) {
            set_i32(values, 0, 97);
        }
    }
}

// Observations (65) and their values (68) share the id at offset 4. The first match of at least 64
// bytes is used, which covers the byte at 62. Running after step_layback_observations, this copies
// the changed type 97 as well.
void step_observation_pairs(CHdrList& list)
{
    for (POSITION p = list.GetHeadPosition(); p;) {
        const sHdrEntry* e = list.GetNextEntry(p);
        if (e->RecId != 65 || e->Size < 8) {
            continue;
        }
        const int32_t type = get_i32(e->pData, 0);
        sHdrEntry* values = nullptr;
        for (POSITION q = list.GetHeadPosition(); q && !values;) {
            sHdrEntry* v = list.GetNextEntry(q);
            if (v->RecId == 68 && v->Size >= 64 && get_i32(v->pData, 4) == get_i32(e->pData, 4)) {
                values = v;
            }
        }
        if (!values) {
            continue;
        }
        uint8_t* v = values->pData;
        set_i32(v, 0, type);
        if (get_i32(v, 24) == -1) {
            set_i32(v, 24, 25);
        }
        // The order of the two tests matters: 255 is first reduced to 0, so for type 51 it ends as
        // 1, and for other types as 0.
        if (v[62] == 255) {
            v[62] = 0;
        }
        if (type == 51 && v[62] == 0) {
            v[62] = 1;
        }
    }
}

void step_lambert_projections(CHdrList& list)
{
    const uint8_t* projection = list.FindRecord(16, 1);
    const uint8_t* lambert = list.FindRecord(19, 1);
    if (!projection || !lambert) {
        return;
    }
    const int32_t type = get_i32(projection, 0);
    if (type != 12 && type != 13) {
        return;
    }
    // A private copy, since record 19 is removed before its replacement is added. The 88 bytes
    // cover all offsets read below.
    const Bytes o(lambert, lambert + 88);
    const double first = angle(o.data(), 0);
    const double second = angle(o.data(), 16);
    // Both branches carry over the same 56 bytes from 32 to 87 and differ in the two angle()
    // values. Type 13 writes record 20 with both as read; type 12 writes record 21, where the
    // first is multiplied by 1000, so 0.5 becomes 500.
    if (type == 13) {
        Bytes r(104, 0);
        copy_bytes(r.data(), 0, o.data(), 32, 32);
        set_f64(r.data(), 64, first);
        set_f64(r.data(), 72, second);
        copy_bytes(r.data(), 80, o.data(), 64, 16);
        copy_bytes(r.data(), 96, o.data(), 80, 8);
        list.RemoveRecord(19, 1);
        list.AddRecord(20, 104, r.data(), -1);
    } else {
        Bytes r(72, 0);
        copy_bytes(r.data(), 0, o.data(), 32, 32);
        set_f64(r.data(), 32, first * 1000.0);
        set_f64(r.data(), 40, second);
        copy_bytes(r.data(), 48, o.data(), 64, 16);
        copy_bytes(r.data(), 64, o.data(), 80, 8);
        list.RemoveRecord(19, 1);
        list.AddRecord(21, 72, r.data(), -1);
    }
}

void step_vertical_reference_names(CHdrList& list)
{
    for (POSITION p = list.GetHeadPosition(); p;) {
        sHdrEntry* e = list.GetNextEntry(p);
        // The block starts at 32 in types 204 and 258. The size test makes sure that it lies
        // wholly inside the record before it is changed in place.
        if ((e->RecId == 204 || e->RecId == 258) && e->Size >= 32 + kGnssSettingsBlockSize) {
            // Type 228 has two blocks; the test on the later one at 592 covers the one at 16 too.
            NormaliseHeightModelBlock(e->pData + 32, false);
        } else if (e->RecId == 228 && e->Size >= 592 + kGnssSettingsBlockSize) {
            NormaliseHeightModelBlock(e->pData + 16, false);
            NormaliseHeightModelBlock(e->pData + 592, false);
        }
    }
}

void step_quality(CHdrList& list)
{
    CHdrSubList records(129, list, 8);
    for (POSITION p = records.GetHeadPosition(); p;) {
        // GetNextRecord moves p on, so the position of the current record is saved for RemoveAt.
        POSITION at = p;
        uint8_t* r = records.GetNextRecord(p);
        if (get_i32(r, 4) != 33) {
            continue;
        }
        // Must be read before r is freed. A record {7, 33} is replaced by {7, 1}.
        const int32_t first = get_i32(r, 0);
        records.RemoveAt(at);
        delete[] r;
        const int32_t moved[2] = {first, 1};
        records.AddCopy(moved, sizeof moved);
        // The edited sub-list is written back only after a match. The step then returns, so a
        // single entry with 33 is changed per run, and the walk does not go on over a list that
        // was just altered.
        list.ReplaceRecords(records, 129, 8);
        return;
    }
}

} // namespace

// Returns 1 when the whole chain ran and 0 when it stopped at a retired record. The order of calls
// matters, as some steps work on what earlier ones produced. On 0 the changes made so far stay in
// the list.
int CHdrList::UpgradeRecords(bool has_events, int mode)
{
    // False only for a set-up with events in a mode other than 2. Then the object shapes,
    // step_usbl and UpgradeGnssTo258 are left out.
    const bool all_steps = !has_events || mode == 2;
    SelectSurveyUnits();
    step_line_name(*this);
    // Runs ahead of step_object_shapes so that objects of type 25 reach type 267 in a single pass.
    upgrade_object(*this, 25, 166, 80, 2880, 28080);
    if (all_steps) {
        step_object_shapes(*this);
    }
    upgrade_object(*this, 26, 167, 72, 2872, 28072);
    upgrade_object(*this, 27, 168, 68, 2868, 28068);
    upgrade_object(*this, 28, 169, 64, 2864, 28064);
    step_datum_shift(*this);
    step_chart_datum(*this);
    step_fix(*this);
    step_reference_points(*this);
    step_squat(*this);
    step_sound_velocity(*this);
    step_fixed_nodes(*this);
    step_variable_nodes(*this);
    step_dgps_source(*this);
    step_usbl_systems(*this);
    if (all_steps) {
        step_usbl(*this);
    }
    UpgradeGnss73To205(*this);
    UpgradeGnssTo205(*this);
    if (all_steps) {
        UpgradeGnssTo258(*this);
    }
    // Any of these still present ends the upgrade, and none of the steps below runs. Type 205 is
    // both the target of the two calls above and on this list, so when UpgradeGnssTo258 is
    // skipped, a 205 left in the list leads to 0.
    for (int32_t retired : {73, 205, 164, 181, 199}) {
        if (HasRecord(retired)) {
            return 0;
        }
    }
    step_singlebeam(*this);
    step_motion_sensors(*this);
    step_multibeam(*this);
    step_multitransducer(*this);
    upgrade_system_number(*this, 157, 238);
    upgrade_system_number(*this, 177, 254);
    step_sub_bottom(*this);
    step_pps_timetags(*this);
    step_dredging(*this);
    step_layback_observations(*this);
    step_observation_pairs(*this);
    for (POSITION p = GetHeadPosition(); p;) {
        if (sHdrEntry* e = GetNextEntry(p); e->RecId == 13 && e->Size >= 72) {
            NormaliseEllipsoidUnit(e->pData);
        }
    }
    CheckDatumShift();
    CompleteDatumShifts();
    step_lambert_projections(*this);
    // Placed after the steps that build 204 and 228 and after UpgradeGnssTo258, so the settings
    // blocks in new records are normalised together with those read from the file.
    step_vertical_reference_names(*this);
    step_quality(*this);
    return 1;
}
