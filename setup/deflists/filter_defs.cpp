/*
 * Keeps position filter records and per-observation filter records, with their defaults, range
 * repair, classification, lookup, comparison and storage. A filter read from a file starts from
 * InitFilterDefaults, is overlaid by the converter for its version, passes ValidateFilter and is
 * then copied into the list. Because of that order a converter need only set what its old layout
 * contains. Lengths are held in the units that MetersToUnits yields, so limits are written in
 * metres and converted at each use. Both lists identify a record by a pair of positive ids.
 */
#include "setup/deflists/filter_defs.h"

#include "foundation/text/suite_strings.h"
#include "foundation/units/units_library.h"
#include "setup/deflists/node_def_list.h"
#include "setup/records/record_bytes.h"

#include <algorithm>
#include <cstring>

using namespace setup_record;

namespace {

// 259 is 0x103: the low byte is the major version 3, the next byte the minor version 1. ReadBlock
// fetches them as bytes 4 and 5 of a record.
constexpr int32_t kFiltDefVersion = 259; // 3.1

double m(double metres) { return MetersToUnits(metres); }

void set_bit(int32_t& flags, int32_t bit, bool on)
{
    if (on) {
        flags |= bit;
    } else {
        flags &= ~bit;
    }
}

// Bits 8-11 (shift 8) or 12-15 (shift 12) of a word: 1 becomes 2.
void promote_code(int32_t& word, int shift)
{
    if (((word >> shift) & 0xF) == 1) {
        // With shift 8, 0x1100 becomes 0x1200; codes other than 1 are left alone.
        word = (word & ~(0xF << shift)) | (2 << shift);
    }
}

// Compares `bytes` bytes of two records as little-endian uint32 words: -1, 0 or 1.
int compare_words(const void* a, const void* b, size_t bytes)
{
    // The first differing word decides, and it is compared unsigned, so -1 ranks above any other
    // value. A tail shorter than four bytes would be ignored; the callers pass 260 and 68, both
    // multiples of 4.
    for (size_t o = 0; o + 4 <= bytes; o += 4) {
        const uint32_t x = get_u32(a, o);
        const uint32_t y = get_u32(b, o);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// Compares regardless of list order by looking up each record's key pair in the other list. Lists
// of different length return the difference of their counts, and otherwise the first mismatch in
// the order of `mine` is returned. The result 999 says "different" and gives no ordering.
template <class List, class Record, class Keys>
int compare_keyed(const List& mine, const List& other, size_t bytes, Keys keys)
{
    if (mine.GetCount() != other.GetCount()) {
        return static_cast<int>(mine.GetCount() - other.GetCount());
    }
    for (POSITION p = mine.GetHeadPosition(); p;) {
        const Record* r = mine.GetNextRecord(p);
        const auto [a, b] = keys(*r);
        // A record without two positive ids has no usable key, so a list that holds one is unequal
        // even to itself.
        if (a <= 0 || b <= 0) {
            return 999;
        }
        const Record* match = nullptr;
        for (POSITION q = other.GetHeadPosition(); q && !match;) {
            const Record* s = other.GetNextRecord(q);
            if (keys(*s) == std::pair{a, b}) {
                match = s;
            }
        }
        if (!match) {
            return 999;
        }
        if (const int c = compare_words(r, match, bytes)) {
            return c;
        }
    }
    return 0;
}

// The record of version 0.x (136 bytes) in the current layout.
void convert_v0(const uint8_t* o, sFiltDef& p)
{
    p.nDefId = get_i32(o, 0);
    p.nObjectId = get_i32(o, 4);
    p.nType = get_i32(o, 8);
    p.dLength = get_f64(o, 16);
    p.nFlags = 0x1100;
    // The old record has a single switch for all parts, so it drives three flag bits, and one
    // factor and one length each fill two fields.
    const bool parts = get_i32(o, 40) == 1;
    set_bit(p.nFlags, 0x1, get_i32(o, 24) == 1);
    p.dFactor1 = get_f64(o, 64);
    set_bit(p.nFlags, 0x2, parts);
    p.dFactor2 = get_f64(o, 64);
    set_bit(p.nFlags, 0x4, parts);
    p.dLength64 = get_f64(o, 48);
    set_bit(p.nFlags, 0x8, parts);
    p.dLength72 = get_f64(o, 48);
    if (get_i32(o, 40) != 0) {
        const size_t from[3] = {72, 80, 132};
        for (int i = 0; i < 3; ++i) {
            const int32_t id = get_i32(o, from[i]);
            // Other values, such as 0, leave the default of -2 that InitFilterDefaults put there.
            if (id > 0 || id == -2) {
                p.anPartIds[i] = id;
            }
        }
    }
    if (get_i32(o, 76) != 0) {
        p.anSecondIds[0] = get_i32(o, 72);
    }
    if (get_i32(o, 84) != 0) {
        p.anSecondIds[1] = get_i32(o, 80);
    }
    if (get_i32(o, 132) > 0) {
        p.anSecondIds[2] = get_i32(o, 132);
    }
    p.nCount196 = get_i32(o, 96);
    p.dLength200 = get_f64(o, 88);
    p.nFlags2 = 1;
    // Integer halving: 10 gives 5, while 3 gives 1, which ValidateFilter then raises to 2.
    p.nCount216 = get_i32(o, 96) / 2;
    p.dTimeLimit = get_f64(o, 104);
    p.dLongTimeLimit = get_f64(o, 112);
    p.dValue240 = get_f64(o, 120);
}

// Versions 1.x and 2.x (152 bytes); `v1` for version 1.0.
void convert_v1(const uint8_t* o, sFiltDef& p, bool v1)
{
    p.nDefId = get_i32(o, 8);
    p.nObjectId = get_i32(o, 12);
    p.nType = get_i32(o, 16);
    p.dLength = get_f64(o, 24);
    p.nFlags = 0x1100;
    set_bit(p.nFlags, 0x1, get_i32(o, 32) == 1);
    p.dFactor1 = get_f64(o, 40);
    set_bit(p.nFlags, 0x2, get_i32(o, 64) == 1);
    p.dFactor2 = get_f64(o, 72);
    set_bit(p.nFlags, 0x4, get_i32(o, 48) == 1);
    p.dLength64 = get_f64(o, 56);
    p.anPartIds[0] = get_i32(o, 80);
    p.anPartIds[1] = get_i32(o, 84);
    // The old layout has one value for what are now two fields, so both receive it.
    p.adLength144[0] = p.adLength144[1] = get_f64(o, 88);
    p.anSecondIds[0] = get_i32(o, 96);
    p.anSecondIds[1] = get_i32(o, 100);
    p.nCount196 = get_i32(o, 112);
    p.dLength200 = get_f64(o, 104);
    p.nFlags2 = get_i32(o, 116) == 1 ? 1 : 0;
    p.nCount216 = get_i32(o, 112) / 2;
    p.dTimeLimit = get_f64(o, 120);
    p.dLongTimeLimit = get_f64(o, 128);
    p.dValue240 = get_f64(o, 136);
    // Must come last, since it replaces values set above: version 1 takes its first factor from 72
    // and the switch for bit 0x2 from 48, and its type 2 is today's type 4.
    if (v1) {
        p.dFactor1 = get_f64(o, 72);
        set_bit(p.nFlags, 0x2, get_i32(o, 48) == 1);
        if (p.nType == 2) {
            p.nType = 4;
        }
    }
}

// Version 3.0: the whole record read over P, its first 120 bytes in the older arrangement.
void convert_v30(const uint8_t* o, sFiltDef& p)
{
    p.nFlags = 0x1100;
    set_bit(p.nFlags, 0x1, get_i32(o, 44) == 1);
    p.dFactor1 = get_f64(o, 48);
    set_bit(p.nFlags, 0x2, get_i32(o, 72) == 1);
    p.dFactor2 = get_f64(o, 80);
    set_bit(p.nFlags, 0x4, get_i32(o, 56) == 1);
    p.dLength64 = get_f64(o, 64);
    set_bit(p.nFlags, 0x8, get_i32(o, 88) == 1);
    p.dLength72 = get_f64(o, 96);
    set_bit(p.nFlags, 0x10, get_i32(o, 104) == 1);
    p.dLength80 = get_f64(o, 112);
    // These four have no counterpart in the older arrangement; the bytes read over them belong to
    // other fields, so the defaults are put back.
    p.dValue88 = 1.0;
    p.dLength96 = m(1.0);
    p.dValue104 = 1.0;
    p.dLength112 = m(1.0);
}

// Reads exactly `n` bytes when they lie before `end`; false otherwise (nothing consumed past
// the block).
bool read_record(CFile& file, void* target, UINT n, ULONGLONG end)
{
    // Tested before reading, so a record that would cross the end of the block is refused without
    // moving the file position.
    if (file.GetPosition() + n > end) {
        return false;
    }
    return ReadExact(file, target, n);
}

} // namespace

// ---- position filter records ----

void InitFilterDefaults(sFiltDef& r)
{
    // The two ids are the only values that survive the clearing; the caller may set them
    // beforehand.
    const int32_t def_id = r.nDefId;
    const int32_t object_id = r.nObjectId;
    std::memset(&r, 0, sizeof r);
    r.nDefId = def_id;
    r.nObjectId = object_id;
    r.nSize = sizeof(sFiltDef);
    r.nVersion = kFiltDefVersion;
    r.nFlags = 0x1100;
    r.dLength = m(0.2);
    r.dValue = -1.0;
    r.nCount = 3;
    r.dFactor1 = 0.5;
    r.dFactor2 = 0.05;
    r.dLength64 = m(0.05);
    r.dLength72 = m(0.05);
    r.dLength80 = m(0.5);
    r.dValue88 = 1.0;
    r.dLength96 = m(1.0);
    r.dValue104 = 1.0;
    r.dLength112 = m(1.0);
    r.anPartIds[0] = r.anPartIds[1] = r.anPartIds[2] = -2;
    r.dLength136 = m(0.1);
    r.adLength144[0] = r.adLength144[1] = m(5.0);
    r.nCount196 = 10;
    r.dLength200 = m(0.05);
    r.dValue208 = 0.1;
    r.nCount216 = 5;
    r.dTimeLimit = 5.0;
    r.dLongTimeLimit = 30.0;
    r.dValue240 = 1.0;
    // Without the marker, ValidateFilter would derive dLength136 from dLength80 and turn the
    // default of 0.1 m into 0.5 m.
    r.nMarker = 10;
    ValidateFilter(r);
}

// Repairs a record in place, and the order of steps matters: values derived from other fields come
// first, then the ranges, then the rules that depend on the type. Missing values get a default,
// while values that are merely too small are raised to a minimum.
void ValidateFilter(sFiltDef& r)
{
    r.nSize = sizeof(sFiltDef);
    r.nVersion = kFiltDefVersion;

    // Has to precede the marker step, which fills dLength136 and would make this test fail.
    if ((r.nFlags & 0x10) && r.nType2 == 0 && r.dLength136 == 0.0 && r.nType > 1) {
        r.nType2 = 11;
    }
    // Runs once per record, as the marker is set afterwards. A dLength80 of 0.1 m gives a
    // dLength136 of 1 m, whereas 0.3 m, above the 0.25 m limit, is taken unchanged.
    if (r.nMarker == 0) {
        if (r.dLength80 > 0.0) {
            r.dLength136 = r.dLength80 <= m(0.5) / 2 ? r.dLength80 * 10.0 : r.dLength80;
        } else {
            r.dLength136 = m(0.1);
        }
        r.nMarker = 10;
    }

    if (r.dLength <= 0.0) {
        r.dLength = m(0.2);
    }
    if (r.dLength136 <= 0.0) {
        r.dLength136 = m(0.1);
    }
    if (r.nCount <= 0) {
        r.nCount = 3;
    }
    // For types above 1, flags 0x1 and 0x2 exclude each other, and 0x2 wins.
    if ((r.nFlags & 0x2) && r.nType > 1) {
        r.nFlags &= ~0x1;
    }
    // 0 becomes the default 0.5, but a small positive value such as 0.01 becomes the minimum 0.05.
    if (r.dFactor1 <= 0.0) {
        r.dFactor1 = 0.5;
    }
    r.dFactor1 = std::max(r.dFactor1, 0.05);
    if (r.dFactor2 <= 0.0 || r.dFactor2 < 0.05) {
        r.dFactor2 = 0.05;
    }
    for (double* length : {&r.dLength64, &r.dLength72}) {
        if (*length <= 0.0) {
            *length = m(0.05);
        }
        *length = std::max(*length, m(0.005));
    }
    if (r.dLength80 <= 0.0) {
        r.dLength80 = m(0.5);
    }
    r.dLength80 = std::max(r.dLength80, m(0.05));
    // Out-of-range angles are reset, not wrapped: 370 becomes 0, not 10.
    if (r.dPart1Angle < 0.0 || r.dPart1Angle >= 360.0) {
        r.dPart1Angle = 0.0;
    }
    for (double& value : r.adPartValues) {
        value = std::max(value, 0.0);
    }
    for (double& length : r.adLength144) {
        length = std::max(length, m(0.5));
    }
    r.dValue88 = std::max(r.dValue88, 1.0);
    r.dLength96 = std::max(r.dLength96, m(0.1));
    r.dValue104 = std::max(r.dValue104, 1.0);
    r.dLength112 = std::max(r.dLength112, m(0.05));
    // The flag word's rule as the record format has it: when the second code (bits 12-15) is
    // 0, both codes become 1.
    if ((r.nFlags & 0xFF00) == 0 || (r.nFlags & 0xF000) == 0) {
        r.nFlags = (r.nFlags & ~0xFF00) | 0x1100;
    }
    if ((r.nFlags2 & 0xFF00) == 0) {
        r.nFlags2 |= 0x1100;
    }

    // For a type outside 2 to 15, -1 is turned into 0. A default record shows the codes: nFlags2
    // goes from 0 to 0x1100, then to 0x1200 here and to 0x2200 in the next step.
    if (!in(r.nType, 2, 15)) {
        for (int32_t* value : {&r.anSecondIds[0], &r.anSecondIds[1], &r.nCount216}) {
            if (*value == -1) {
                *value = 0;
            }
        }
        promote_code(r.nFlags2, 8);
    }
    if (!in(r.nType, 13, 15) && !in(r.nType2, 2, 15)) {
        if (r.anSecondIds[2] == -1) {
            r.anSecondIds[2] = 0;
        }
        promote_code(r.nFlags2, 12);
    }

    r.dLength200 = std::clamp(r.dLength200, 0.0, m(10.0));
    r.nCount196 = std::clamp(r.nCount196, 2, 3600);
    r.dValue208 = std::max(r.dValue208, 0.1);
    // Comes after the step that turns -1 into 0, so for types outside 2 to 15 a count of -1 ends
    // as 5. For the other types -1 is kept.
    if (r.nCount216 == 0) {
        r.nCount216 = 5;
    } else if (r.nCount216 == 1) {
        r.nCount216 = 2;
    }
    r.dTimeLimit = std::max(r.dTimeLimit, 1.0);
    r.dLongTimeLimit = std::max(r.dLongTimeLimit, 1.0);
    // Restores the ratio of the defaults, 30 to 5: limits of 40 and 30 give a long limit of 240.
    if (r.dTimeLimit > r.dLongTimeLimit) {
        r.dLongTimeLimit = r.dTimeLimit * 30.0 / 5.0;
    }
    r.dValue240 = std::max(r.dValue240, 0.1);
    if (r.anValues[2] > 0) {
        r.anValues[1] = r.anValues[2];
    }
}

// Accepts one part (2, 4 or 8) or all three (14); any other mask, such as 6, changes nothing.
void ClearFilterParts(sFiltDef& r, int32_t mask)
{
    if (mask != 2 && mask != 4 && mask != 8 && mask != 14) {
        return;
    }
    // The first two parts share their switches: clearing either one turns off both flags, although
    // the id of the other part stays.
    if (mask & (2 | 4)) {
        r.nFlags &= ~(0x2 | 0x4);
    }
    if (mask & 8) {
        r.nFlags &= ~0x8;
    }
    if (mask & 2) {
        r.anPartIds[0] = -2;
        r.dPart1Angle = 0.0;
    }
    if (mask & 4) {
        r.anPartIds[1] = -2;
        r.adPartValues[0] = 0.0;
    }
    if (mask & 8) {
        r.anPartIds[2] = -2;
        r.adPartValues[1] = 0.0;
    }
}

void ClearFilterSecondIds(sFiltDef& r, int32_t mask)
{
    if (mask != 2 && mask != 4 && mask != 8 && mask != 14) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        // 2 << i runs through 2, 4 and 8, the mask bits of the three ids. Here the cleared value
        // is 0, not -2 as for the parts.
        if (mask & (2 << i)) {
            r.anSecondIds[i] = 0;
        }
    }
}

// These type tests accept null and answer false for it.
bool IsFilterType2To15(const sFiltDef* r) { return r && in(r->nType, 2, 15); }
bool IsFilterType4To7Or12To15(const sFiltDef* r) { return r && (in(r->nType, 4, 7) || in(r->nType, 12, 15)); }
bool IsFilterType2To3Or8To11(const sFiltDef* r) { return r && (in(r->nType, 2, 3) || in(r->nType, 8, 11)); }
bool IsFilterType1To15(const sFiltDef* r) { return r && in(r->nType, 1, 15); }
bool IsSecondFilterType1To15(const sFiltDef* r) { return r && in(r->nType2, 1, 15); }

bool IsCurrentFilterRecord(const sFiltDef* r)
{
    // Only the major version byte is tested, so a record marked 3.0 passes as well as 3.1.
    return r && r->nSize == static_cast<int32_t>(sizeof(sFiltDef)) && (r->nVersion & 0xFF) == 3 && r->nDefId > 0 &&
           r->nObjectId > 0;
}

bool UsesSecondIds(const sFiltDef* r)
{
    if (!r || (r->nType == 0 && r->nType2 == 0)) {
        return false;
    }
    // Differs from UsesParts in the first type, where only 13 to 15 count here; the second type
    // has the same range in both.
    return in(r->nType, 13, 15) || in(r->nType2, 2, 15);
}

bool UsesParts(const sFiltDef* r)
{
    if (!r || (r->nType == 0 && r->nType2 == 0)) {
        return false;
    }
    return in(r->nType, 2, 15) || in(r->nType2, 2, 15);
}

// Read as a range from a to b, the pair must include 2 for types 4-7 and 12, and 3 for types
// 13-15. So (1, 2) suits type 5 but not type 13. The last rule only refuses b equal to 0, so a b
// of -1 passes.
bool IsCountAllowed(int32_t type, int32_t a, int32_t b)
{
    if (type > 15 || type == 0) {
        return false;
    }
    if (type == 1) {
        return a == 0;
    }
    if (in(type, 4, 7) || type == 12) {
        return a <= 2 && b >= 2;
    }
    if (in(type, 13, 15)) {
        return a <= 3 && b >= 3;
    }
    return a < 2 && b != 0;
}

// ---- texts and classes ----

CString FilterTypeText(int32_t type)
{
    // Text ids follow the type up to 14, but type 15 has 20016 and not 20015. Any other type gives
    // an empty text.
    if (in(type, 0, 14)) {
        return SRES_GetString(static_cast<uint32_t>(20000 + type));
    }
    if (type == 15) {
        return SRES_GetString(20016);
    }
    return CString();
}

CString QualityText(double value)
{
    // A value that is not positive gets the text of the middle class, the same choice class_of
    // makes with its 2.
    if (value <= 0.0) {
        return SRES_GetString(20063);
    }
    const double metres = UnitsToMeters(value);
    const uint32_t id = metres <= 0.05     ? 20066
                        : metres <= 0.1375 ? 20065
                        : metres <= 0.35   ? 20063
                        : metres <= 1.0    ? 20061
                                           : 20060;
    return SRES_GetString(id);
}

CString FilterDescription(int32_t type, double value)
{
    CString text;
    text.Format("%s - %s", FilterTypeText(type).GetString(), QualityText(value).GetString());
    return text;
}

namespace {

constexpr double kClassA[5] = {0.025, 0.075, 0.2, 0.5, 1.5};
constexpr double kClassB[5] = {0.005, 0.02, 0.1, 0.5, 2.5};
// Each bound is the midpoint of two neighbouring class values, such as 0.05 between 0.025 and
// 0.075. A class value thus maps back to its own class; change the tables together.
constexpr double kBoundsA[4] = {0.05, 0.1375, 0.35, 1.0};
constexpr double kBoundsB[4] = {0.0125, 0.06, 0.3, 1.5};

int32_t class_of(double value, const double (&bounds)[4])
{
    if (value <= 0.0) {
        return 2;
    }
    const double metres = UnitsToMeters(value);
    int32_t c = 0;
    // A value on a bound stays in the lower class. The test of c comes first so that bounds[4] is
    // never read.
    while (c < 4 && metres > bounds[c]) {
        ++c;
    }
    return c;
}

} // namespace

// A class outside 0 to 4 gives 0.0, which ClassOfValueA would in turn report as class 2.
double ClassValueA(int32_t c) { return in(c, 0, 4) ? m(kClassA[c]) : 0.0; }
double ClassValueB(int32_t c) { return in(c, 0, 4) ? m(kClassB[c]) : 0.0; }
int32_t ClassOfValueA(double value) { return class_of(value, kBoundsA); }
int32_t ClassOfValueB(double value) { return class_of(value, kBoundsB); }

// ---- CFiltDefList ----

sFiltDef* CFiltDefList::FindFilter(int32_t computation_id, int32_t object_id) const
{
    if (computation_id <= 0 || object_id <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        sFiltDef* r = GetNextRecord(p);
        if (r->nDefId == computation_id && r->nObjectId == object_id) {
            return r;
        }
    }
    return nullptr;
}

// Filters are stored per object, so the node only serves to find its object; an unknown node gives
// null.
sFiltDef* CFiltDefList::FindFilterForNode(int32_t computation_id, int32_t node_id, const CNodeDefList& nodes) const
{
    if (computation_id <= 0 || node_id <= 0) {
        return nullptr;
    }
    const sNodeDef* node = nodes.Find(node_id);
    return node ? FindFilter(computation_id, node->nObjectId) : nullptr;
}

void CFiltDefList::RemoveFilter(const sFiltDef* record)
{
    for (POSITION p = GetHeadPosition(); p;) {
        // GetNextRecord advances p, so the position of the record being tested is saved for the
        // removal. The match is by address, not by content.
        const POSITION at = p;
        if (GetNextRecord(p) == record) {
            RemoveRecordAt(at);
            return;
        }
    }
}

int CFiltDefList::Compare(const CFiltDefList& other) const
{
    return compare_keyed<CFiltDefList, sFiltDef>(*this, other, 260, [](const sFiltDef& r) {
        return std::pair{r.nDefId, r.nObjectId};
    });
}

int CFiltDefList::WriteBlock(CFile& file)
{
    return write_block(file, kBlockId, [](sFiltDef& r) {
        r.nSize = sizeof(sFiltDef);
        r.nVersion = kFiltDefVersion;
    });
}

bool CFiltDefList::ReadBlock(CFile& file, bool read_version)
{
    sFileBlockHeader header{};
    ULONGLONG end = 0;
    if (!read_block_header(file, header, end)) {
        return false;
    }
    while (file.GetPosition() < end) {
        sFiltDef p{};
        // Fresh defaults for every record, so nothing carries over from the one before.
        InitFilterDefaults(p);
        uint8_t major = 0;
        uint8_t minor = 0;
        // Without a version in the file, major stays 0 and the 136-byte layout is assumed.
        if (read_version) {
            uint8_t head[8];
            if (!read_record(file, head, sizeof head, end)) {
                return false;
            }
            // The eight bytes were only a look ahead; the layouts below count their offsets from
            // the start of the record.
            file.Seek(-8, CFile::current);
            major = head[4];
            minor = head[5];
        }
        // Minor versions matter only for major 3, where one above 1 is handled like 3.0. Since
        // majors below 3 get minor 0, every 1.x record counts as 1.0 below.
        if (major < 3) {
            minor = 0;
        } else if (major == 3 && minor > 1) {
            minor = 0;
        }
        uint8_t old[152];
        if (major == 0) {
            if (!read_record(file, old, 136, end)) {
                return false;
            }
            convert_v0(old, p);
        } else if (major == 1 || major == 2) {
            if (!read_record(file, old, 152, end)) {
                return false;
            }
            convert_v1(old, p, major == 1 && minor == 0);
        } else if (major == 3 && minor == 0) {
            if (!read_record(file, &p, sizeof p, end)) {
                return false;
            }
            uint8_t first[120];
            // convert_v30 writes into p while it reads the old arrangement of the same bytes, so
            // it needs this separate copy.
            std::memcpy(first, &p, sizeof first);
            convert_v30(first, p);
        } else if (major == 3 && minor == 1) {
            if (!read_record(file, &p, sizeof p, end)) {
                return false;
            }
        } else {
            return false;
        }
        // Runs for every version, which lets the converters pass on raw values such as a halved
        // count of 0.
        ValidateFilter(p);
        AddCopy(p);
    }
    return true;
}

int CFiltDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sFiltDef&) {});
}

int CFiltDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    return read_ipc(buffer, block, [](sFiltDef&) {});
}

// ---- CObsFiltDefList ----

sObsFiltDef* CObsFiltDefList::FindByObservation(int32_t observation_id) const
{
    return find_key(observation_id, [](const sObsFiltDef& r) { return r.nObservationId; });
}

sObsFiltDef* CObsFiltDefList::FindByKeys(int32_t key, int32_t observation_id) const
{
    if (key <= 0 || observation_id <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        sObsFiltDef* r = GetNextRecord(p);
        if (r->nKey == key && r->nObservationId == observation_id) {
            return r;
        }
    }
    return nullptr;
}

// Goes through the whole list without stopping at a match, since several records with different
// nKey can refer to one observation.
void CObsFiltDefList::SetObservationFlag(int32_t observation_id, bool on)
{
    for (POSITION p = GetHeadPosition(); p;) {
        sObsFiltDef* r = GetNextRecord(p);
        if (r->nObservationId == observation_id) {
            set_bit(r->nFlags, 0x1, on);
        }
    }
}

int CObsFiltDefList::Compare(const CObsFiltDefList& other) const
{
    return compare_keyed<CObsFiltDefList, sObsFiltDef>(*this, other, 68, [](const sObsFiltDef& r) {
        return std::pair{r.nKey, r.nObservationId};
    });
}

int CObsFiltDefList::WriteBlock(CFile& file)
{
    return write_block(file, kBlockId, [](sObsFiltDef&) {});
}

bool CObsFiltDefList::ReadBlock(CFile& file)
{
    sFileBlockHeader header{};
    ULONGLONG end = 0;
    if (!read_block_header(file, header, end)) {
        return false;
    }
    // There is a single layout and no version check; records read before a short one stay in the
    // list although the result is false.
    while (file.GetPosition() < end) {
        sObsFiltDef r{};
        if (!read_record(file, &r, sizeof r, end)) {
            return false;
        }
        AddCopy(r);
    }
    return true;
}

int CObsFiltDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    return write_ipc(buffer, block, [](sObsFiltDef&) {});
}

int CObsFiltDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    return read_ipc(buffer, block, [](sObsFiltDef&) {});
}
