/*
 * Compares, classifies, resets and normalises raw datum, height-model and object records, mostly
 * through byte offsets. The datum tests first compare the ellipsoid's parameters and then its
 * names. A height-model block has a geoid half (selector at 4, id at 8, file at 12) and a level
 * half (276, 280, 284), and a vertical datum record holds two such blocks, at 16 and 592. Copying
 * a block or record also normalises the target, whereas the comparisons expect ids that are
 * already normalised. Nothing is kept between calls; all results go into the caller's buffers or
 * the return value.
 */
#include "setup/records/record_helpers.h"

#include "foundation/text/string_compare.h"
#include "foundation/text/string_edit.h"
#include "setup/records/record_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace setup_record;

namespace {

// The two names lie back to back: 4 + 19 = 23, where the ellipsoid name starts. A name that fills
// its field has no zero byte, so the field size must bound the read.
constexpr size_t kDatumName = 4;
constexpr size_t kDatumNameSize = 19;
constexpr size_t kEllipsoidName = 23;
constexpr size_t kEllipsoidNameSize = 20;

std::string datum_name(const void* r) { return get_text(r, kDatumName, kDatumNameSize); }
std::string ellipsoid_name(const void* r) { return get_text(r, kEllipsoidName, kEllipsoidNameSize); }

// The axis is the stored value at 48 times its unit factor at 56, so 6378.137 with factor 1000
// matches 6378137. The flattening tolerance must stay this tight: WGS84 and GRS80 share the axis
// and differ by only about 0.00000146 in inverse flattening.
bool is_ellipsoid(const void* r, double a, double inverse_flattening)
{
    return std::fabs(get_f64(r, 48) * get_f64(r, 56) - a) <= 1e-4 &&
           std::fabs(get_f64(r, 64) - inverse_flattening) <= 1e-6;
}

// Every word of `words_of` occurs in `text` (without regard to case); empty words are skipped.
bool words_occur(const std::string& words_of, const std::string& text)
{
    std::vector<std::string> words;
    for (std::string& w : split_string(words_of)) {
        if (!w.empty()) {
            words.push_back(std::move(w));
        }
    }
    return contains_all_or_any(text, words, true, true);
}

bool starts(const std::string& text, const char* prefix) { return starts_with(text, prefix, false); }
bool has(const std::string& text, const char* part) { return contains(text, part, false); }

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84InvF = 298.257223563;
constexpr double kGrs80InvF = 298.257222101;

std::string text_of(const void* block, size_t offset) { return get_text(block, offset, 261); }

// Clears the whole field first, so that no tail of a longer old name stays behind the terminator.
// Names over 260 characters are cut.
void put_file(void* block, size_t offset, const std::string& name)
{
    std::memset(static_cast<uint8_t*>(block) + offset, 0, 261);
    put_text(block, offset, 260, name);
}

} // namespace

// Compares axes after applying each record's unit factor, so records in different units can be
// equal. A null record equals nothing, not even another null.
bool IsSameEllipsoid(const void* r1, const void* r2)
{
    if (!r1 || !r2) {
        return false;
    }
    return std::fabs(get_f64(r1, 48) * get_f64(r1, 56) - get_f64(r2, 48) * get_f64(r2, 56)) <= 1e-4 &&
           std::fabs(get_f64(r1, 64) - get_f64(r2, 64)) <= 1e-6;
}

// One direction has to hold for both names: if the ellipsoid name matches only from r1 to r2 and
// the datum name only from r2 to r1, the result is false.
bool IsSameDatumName(const void* r1, const void* r2)
{
    if (!r1 || !r2) {
        return false;
    }
    auto one_way = [](const void* a, const void* b) {
        return words_occur(ellipsoid_name(a), ellipsoid_name(b)) && words_occur(datum_name(a), datum_name(b));
    };
    return one_way(r1, r2) || one_way(r2, r1);
}

bool IsSameDatum(const void* r1, const void* r2) { return IsSameEllipsoid(r1, r2) && IsSameDatumName(r1, r2); }

// Looks at the datum names alone, and a match in either direction is enough. Both arguments need
// 23 readable bytes.
bool IsDatumNameMatch(const void* record, const void* other)
{
    if (!record || !other) {
        return false;
    }
    const std::string a = get_text(record, 4, kDatumNameSize);
    const std::string b = get_text(other, 4, kDatumNameSize);
    return words_occur(a, b) || words_occur(b, a);
}

// Needs equal datum numbers (at 0 in the ellipsoid record, at 16 in the GNSS one) as well as
// matching names. The short name is copied into a zeroed buffer laid out like a datum record,
// since a 19-byte read from the GNSS record would run on into the fields behind the name, the
// datum number among them.
bool IsSameDatumAs(const void* ellipsoid_record, const void* gnss_system_record)
{
    if (!ellipsoid_record || !gnss_system_record) {
        return false;
    }
    // The GNSS system's name field is 9 bytes; IsDatumNameMatch reads at most the datum name's 19.
    char system_name[kDatumNameSize] = {};
    copy_text(system_name, 0, 8, gnss_system_record, 4, 9);
    char system_record_view[4 + kDatumNameSize] = {};
    std::memcpy(system_record_view + 4, system_name, sizeof system_name);
    return get_i32(ellipsoid_record, 0) == get_i32(gnss_system_record, 16) &&
           IsDatumNameMatch(ellipsoid_record, system_record_view);
}

namespace {

// The shared rule of the WGS84 and GRS80 tests: the ellipsoid by its two parameters, then by its
// name (prefix and part), then, by the mode, the datum name's prefix (or the alternative one
// that mode 2 admits).
int32_t check_datum(const void* r, int32_t mode, double inverse_flattening, const char* ellipsoid_prefix,
                    const char* ellipsoid_part, const char* datum_prefix, const char* mode2_prefix)
{
    // Results: -1 no record, 1 other parameters, 3 right parameters but names not confirmed, 4
    // confirmed. Callers compare these as ranks, so their order matters.
    if (!r) {
        return -1;
    }
    // The WGS84 axis serves both tests, because GRS80 has the same one.
    if (!is_ellipsoid(r, kWgs84A, inverse_flattening)) {
        return 1;
    }
    const std::string e = ellipsoid_name(r);
    if (!starts(e, ellipsoid_prefix) || !has(e, ellipsoid_part)) {
        return 3;
    }
    // Mode 0 is content with the ellipsoid name; mode 3 never gets beyond 3, whatever the datum is
    // called.
    if (mode == 0) {
        return 4;
    }
    if (mode == 3) {
        return 3;
    }
    const std::string d = datum_name(r);
    return starts(d, datum_prefix) || (mode == 2 && starts(d, mode2_prefix)) ? 4 : 3;
}

} // namespace

// With a WGS84 ellipsoid and a datum name starting with ITRF, mode 1 gives 3 and mode 2 gives 4.
int32_t CheckWgs84Datum(const void* r, int32_t mode)
{
    return check_datum(r, mode, kWgs84InvF, "WGS", "84", "WGS", "ITRF");
}

// The datum prefixes swap roles here: ITRF is the expected one and WGS is admitted only in mode 2.
int32_t CheckGrs80Datum(const void* r, int32_t mode)
{
    return check_datum(r, mode, kGrs80InvF, "GRS", "80", "ITRF", "WGS");
}

// Without exclude_itrf the datum name plays no part; with it, a datum starting with ITRF or WGS
// drops from 4 to 3.
int32_t CheckGrs80DatumName(const void* r, bool exclude_itrf)
{
    if (!r) {
        return -1;
    }
    if (!is_ellipsoid(r, kWgs84A, kGrs80InvF)) {
        return 1;
    }
    const std::string e = ellipsoid_name(r);
    const std::string d = datum_name(r);
    if (starts(e, "GRS") && has(e, "80") && (!exclude_itrf || (!starts(d, "ITRF") && !starts(d, "WGS")))) {
        return 4;
    }
    return 3;
}

// Unlike the tests above, 1 also covers a datum name that does not start with ITRF.
int32_t CheckItrfDatum(const void* r, const std::string& realisation)
{
    if (!r) {
        return -1;
    }
    const std::string d = datum_name(r);
    if (!is_ellipsoid(r, kWgs84A, kGrs80InvF) || !starts(d, "ITRF")) {
        return 1;
    }
    // Only the last two characters count, so "ITRF2014" looks for "14" and accepts both "ITRF14"
    // and "ITRF2014".
    const std::string tail = realisation.size() > 2 ? realisation.substr(realisation.size() - 2) : realisation;
    return has(d, tail.c_str()) ? 4 : 3;
}

// Tries WGS84 datums first, then with fallback the confirmed GRS80 datums, then those where only
// the parameters fit. Within a step the lowest number wins: 7 and 4 give 4. Zero means none found.
// The list must hold no null pointers, as the number is read before the record is rated.
int32_t FindWgs84DatumNumber(const std::vector<const void*>& datum_records, bool fallback)
{
    const auto lowest = [&](auto rate) {
        int32_t best = 0;
        for (const void* r : datum_records) {
            const int32_t number = get_i32(r, 0);
            if (rate(r) && (best == 0 || number < best)) {
                best = number;
            }
        }
        return best;
    };
    const int32_t named = lowest([](const void* r) { return CheckWgs84Datum(r, 2) > 3; });
    if (named != 0 || !fallback) {
        return named;
    }
    const int32_t grs80 = lowest([](const void* r) { return CheckGrs80Datum(r, 1) > 3; });
    return grs80 >= 1 ? grs80 : std::max(lowest([](const void* r) { return CheckGrs80Datum(r, 1) == 3; }), 0);
}

// An axis between 6300000 and 6400000 is already in metres, so any other unit factor would falsify
// the product used by the comparisons. An axis of 6378.137 with factor 1000 is left alone.
void NormaliseEllipsoidUnit(void* r)
{
    if (!r) {
        return;
    }
    const double a = get_f64(r, 48);
    if (get_f64(r, 56) != 1.0 && a >= 6300000.0 && a <= 6400000.0) {
        set_f64(r, 56, 1.0);
    }
}

// These ranges include the line ids 900 and 1900.
bool IsGeoidModelId(int32_t id) { return id >= 2 && id <= 998; }
bool IsLevelModelId(int32_t id) { return id >= 1001 && id <= 1998; }

// Undoes the packing of MakeHeightModelId: the geoid id is in the low 16 bits, the level id in the
// high 16. Zero and negative ids pass through unchanged.
int32_t GetGeoidModelIdPart(int32_t id) { return id > 0 ? (id & 0xFFFF) : id; }

// Accepts plain and packed ids: up to 999 there is no level model, hence 1000; 1000 to 1999 is
// itself a level id; above that the high half is taken.
int32_t GetLevelModelIdPart(int32_t id)
{
    if (id <= 999) {
        return 1000;
    }
    if (id <= 1999) {
        return id;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(id) >> 16);
}

// Geoid 5 with level 1002 gives 1002 * 65536 + 5 = 65667077. For a geoid of 0 or below the level
// is dropped.
int32_t MakeHeightModelId(int32_t geoid, int32_t level)
{
    if (geoid <= 0) {
        return geoid;
    }
    const uint32_t high = level <= 1000 ? (1000u << 16) : (static_cast<uint32_t>(level) << 16);
    return static_cast<int32_t>((static_cast<uint32_t>(geoid) & 0xFFFFu) | high);
}

// Only selector -2 is ever replaced, and only for the listed ids: id 5 gives -3, while id 4 keeps
// -2.
int32_t ResolveModelDatumSelector(int32_t selector, int32_t id)
{
    if (selector != -2) {
        return selector;
    }
    const auto r = [id](int32_t lo, int32_t hi) { return id >= lo && id <= hi; };
    if (r(2, 3) || r(5, 13) || r(18, 21) || r(26, 35) || r(60, 62) || r(69, 84) || r(89, 95) || r(1001, 1003)) {
        return -3;
    }
    return selector;
}

// Offset 0 keeps the selector as given, but the two halves take it only when positive. With ids 0
// and 1000 and empty file names, the block passes NormaliseHeightModelBlock unchanged.
void InitHeightModelBlock(void* block, int32_t selector)
{
    std::memset(block, 0, kHeightModelBlockSize);
    set_i32(block, 0, selector);
    set_i32(block, 4, selector > 0 ? selector : 0);
    set_i32(block, 276, selector > 0 ? selector : 0);
    set_i32(block, 8, 0);
    set_i32(block, 280, 1000);
}

// "geo/a.pro" becomes "geo\a.sgfvom", or "a.sgfvom" with name_only. Slashes are converted first
// because the folder is cut at the last backslash.
std::string HeightModelFileName(const std::string& path, bool name_only)
{
    std::string out = path;
    for (char& c : out) {
        if (c == '/') {
            c = '\\';
        }
    }
    if (out.size() >= 4 && ends_with(out, ".pro", true)) {
        out = out.substr(0, out.size() - 4) + ".sgfvom";
    }
    if (name_only) {
        const size_t slash = out.find_last_of('\\');
        if (slash != std::string::npos) {
            out = out.substr(slash + 1);
        }
    }
    return out;
}

// Handles the geoid half completely before the level half, whose early returns therefore skip
// nothing else. An id outside the model range loses its file name but keeps its selector.
void NormaliseHeightModelBlock(void* block, bool name_only)
{
    const int32_t geoid = get_i32(block, 8);
    if (!IsGeoidModelId(geoid)) {
        put_file(block, 12, "");
    } else {
        set_i32(block, 4, ResolveModelDatumSelector(get_i32(block, 4), geoid));
        const std::string name = HeightModelFileName(text_of(block, 12), name_only);
        if (name != text_of(block, 12)) {
            put_file(block, 12, name);
        }
    }
    int32_t level = get_i32(block, 280);
    if (level == 0) {
        level = 1000;
        set_i32(block, 280, level);
        put_file(block, 284, "");
    } else if (level == 900) {
        // Level lines given under the geoid number 900 move to 1900, and then leave by the return
        // below with folder and selector untouched, even with name_only.
        level = 1900;
        set_i32(block, 280, level);
    }
    if (level == 1900) {
        return; // level lines keep their file
    }
    if (!IsLevelModelId(level)) {
        put_file(block, 284, "");
        return;
    }
    set_i32(block, 276, ResolveModelDatumSelector(get_i32(block, 276), level));
    const std::string name = HeightModelFileName(text_of(block, 284), name_only);
    if (name != text_of(block, 284)) {
        put_file(block, 284, name);
    }
}

namespace {

// The type that an object id implies; other ids keep the given type.
int32_t class_from_id(int32_t id, int32_t type)
{
    if (id == -2) {
        return 101;
    }
    if (id == -1) {
        return 102;
    }
    if (id >= 200 && id <= 299) {
        return 1;
    }
    if (id >= 300 && id <= 399) {
        return 2;
    }
    if (id >= 400 && id <= 499) {
        return 3;
    }
    return type;
}

} // namespace

// Type 0 counts as unset; a type already present is kept even if the id implies another.
void DeriveObjectClass(sObjDef& r)
{
    if (r.nType == 0) {
        r.nType = class_from_id(r.nObjectId, r.nType);
    }
}

// nObjectId must be set before the call, because the type is derived from it at the end: id 250
// gives 1, id 50 gives 0. The id, name, reference node and two flags are not touched.
void InitObjectDefinition(sObjDef& r)
{
    r.nSize = sizeof(sObjDef);
    r.byVersion = 5;
    r.bySubVersion = 0;
    std::memset(r.anList1, 0, sizeof r.anList1);
    std::memset(r.anList2, 0, sizeof r.anList2);
    std::memset(r.anList3, 0, sizeof r.anList3);
    std::memset(r.anList4, 0, sizeof r.anList4);
    r.nAttr1 = r.nAttr2 = r.nAttr3 = r.nAttr4 = -1;
    r.dAttr1 = r.dAttr2 = 0.0;
    r.nOrder = -1;
    r.nAttr5 = -1;
    r.nAttr6 = 0;
    r.nAttr7 = 5;
    r.nAttr8 = 0;
    std::memset(r.abyAttr, 0, sizeof r.abyAttr);
    r.nAttr9 = 0;
    r.nAttr10 = 0;
    r.fAirPressure = 1.01325f;
    r.nAttr11 = 0;
    r.fWaterDensity = 1000.0f;
    std::memset(r.anAttr, 0, sizeof r.anAttr);
    std::memset(r.abyReserved, 0, sizeof r.abyReserved);
    r.nType = class_from_id(r.nObjectId, 0);
}

// Restores the header values that ReadObjectDefinition leaves at zero, and keeps the other fields
// apart from an unset type.
void ResetObjectDefinitionHeader(sObjDef& r)
{
    r.nSize = sizeof(sObjDef);
    r.byVersion = 5;
    r.bySubVersion = 0;
    DeriveObjectClass(r);
}

bool HasDefaultAtmosphere(const sObjDef& r)
{
    // Exact float comparison works here because SetDefaultAtmosphere and InitObjectDefinition
    // store the same literals. Zero counts as not set.
    return (r.fAirPressure == 0.0f || r.fAirPressure == 1.01325f) &&
           (r.fWaterDensity == 0.0f || r.fWaterDensity == 1.0f || r.fWaterDensity == 1000.0f) && r.nAttr11 == 0 &&
           r.nAttr10 == 0;
}

// ---- further datum, height-model and angle helpers ----

bool IsEarthSizedAxis(const void* r, bool strict)
{
    if (!r) {
        return false;
    }
    // Tests the stored number without its unit factor, so an axis in kilometres fails.
    const double a = get_f64(r, 48);
    return strict ? (a >= 6370000.0 && a <= 6380000.0) : (a >= 6300000.0 && a <= 6400000.0);
}

bool IsDatumRelatedRecId(int32_t rec_id) { return one_of(rec_id, {13, 15, 71, 188, 200, 206, 246, 247}); }
bool IsGeoidLinesId(int32_t id) { return id == 900; }
bool IsLevelLinesId(int32_t id) { return id == 1900; }
bool IsReservedHeightModelId(int32_t id) { return one_of(id, {0, 1, 900, 1000, 1900}); }
// Does no unpacking; for a packed id use GetGeoidModelIdPart.
int32_t GetGeoidModelIdOf(int32_t id) { return id; }

// Gives the level half alone, ready to be combined with a geoid id in the low 16 bits: 1002 gives
// 65667072.
int32_t LevelIdToHighPart(int32_t id)
{
    const uint32_t level = id <= 1000 ? 1000u : static_cast<uint32_t>(id);
    return static_cast<int32_t>(level << 16);
}

std::string GeoidModelFileName(const void* block, bool name_only)
{
    return HeightModelFileName(text_of(block, 12), name_only);
}

std::string LevelModelFileName(const void* block, bool name_only)
{
    return HeightModelFileName(text_of(block, 284), name_only);
}

void CopyHeightModelBlock(void* target, const void* source, bool name_only)
{
    std::memmove(target, source, kHeightModelBlockSize);
    NormaliseHeightModelBlock(target, name_only);
}

// File names decide only for the line ids 900 and 1900, and are compared without folders.
// Selectors are ignored. Level ids 900 and 1900 count as different until both blocks are
// normalised.
bool IsSameHeightModelBlock(const void* b1, const void* b2)
{
    const int32_t geoid = get_i32(b1, 8);
    if (geoid != get_i32(b2, 8)) {
        return false;
    }
    if (geoid == 900 && !equals(GeoidModelFileName(b1, true), GeoidModelFileName(b2, true), true)) {
        return false;
    }
    const int32_t level = get_i32(b1, 280);
    if (level != get_i32(b2, 280)) {
        return false;
    }
    if (level == 1900 && !equals(LevelModelFileName(b1, true), LevelModelFileName(b2, true), true)) {
        return false;
    }
    return std::fabs(get_f64(b1, 552) - get_f64(b2, 552)) <= 0.001;
}

bool AdoptHeightModelFileNames(void* target, const void* source)
{
    bool changed = false;
    // Each pair is the offset of an id and of its file name. A name is adopted only where both
    // blocks have the same id.
    const std::pair<size_t, size_t> parts[] = {{8, 12}, {280, 284}};
    for (const auto& [id, file] : parts) {
        if (get_i32(target, id) != get_i32(source, id)) {
            continue;
        }
        const std::string mine = HeightModelFileName(text_of(target, file), true);
        const std::string theirs = HeightModelFileName(text_of(source, file), true);
        // Folders do not count as a difference, so a target path that differs only there stays
        // whole; an adopted name is stored without its folder.
        if (mine != theirs) {
            put_file(target, file, theirs);
            changed = true;
        }
    }
    return changed;
}

void InitVerticalDatumRecord(void* record, int32_t selector)
{
    std::memset(record, 0, kVerticalDatumRecordSize);
    set_i32(record, 8, -999);
    InitHeightModelBlock(static_cast<uint8_t*>(record) + 16, selector);
    InitHeightModelBlock(static_cast<uint8_t*>(record) + 592, selector);
}

// Drops the folders from the file names, except for level lines, which keep theirs.
void NormaliseVerticalDatumRecord(void* record)
{
    NormaliseHeightModelBlock(static_cast<uint8_t*>(record) + 16, true);
    NormaliseHeightModelBlock(static_cast<uint8_t*>(record) + 592, true);
}

void CopyVerticalDatumRecord(void* target, const void* source)
{
    std::memmove(target, source, kVerticalDatumRecordSize);
    NormaliseVerticalDatumRecord(target);
}

bool IsSameVerticalDatumRecord(const void* r1, const void* r2)
{
    const auto* a = static_cast<const uint8_t*>(r1);
    const auto* b = static_cast<const uint8_t*>(r2);
    return get_i32(r1, 0) == get_i32(r2, 0) && IsSameHeightModelBlock(a + 16, b + 16) &&
           IsSameHeightModelBlock(a + 592, b + 592);
}

// Degrees, minutes and seconds hold the magnitude and the letter the sign: 5 30 0 W gives -5.5.
// Letters other than W and S, or none, count as positive.
double AngleFieldToDegrees(const void* field)
{
    const double value = get_i32(field, 0) + get_i32(field, 4) / 60.0 + get<float>(field, 8) / 3600.0;
    const char letter = static_cast<char>(static_cast<const uint8_t*>(field)[12]);
    return (letter == 'w' || letter == 'W' || letter == 's' || letter == 'S') ? -value : value;
}

// Expects a finite value whose whole degrees fit an int32. The sign goes only into the letter, so
// -5.5 as a longitude becomes 5 30 0 W; zero gets E or N.
void DegreesToAngleField(double value, bool is_longitude, void* field)
{
    const double magnitude = std::fabs(value);
    int32_t degrees = static_cast<int32_t>(std::floor(magnitude));
    // Single precision from the fraction on, as the field stores it: a fraction that rounds to
    // a whole degree carries (10.99999999 becomes 11 0 0).
    const float minutes_value = static_cast<float>(magnitude - degrees) * 60.0f;
    int32_t minutes = static_cast<int32_t>(std::floor(minutes_value));
    float seconds = (minutes_value - static_cast<float>(minutes)) * 60.0f;
    // The limit is the last float below 60, so seconds that would show as 60 carry over. This must
    // come before the minutes test, since the carry can itself bring the minutes to 60.
    if (seconds >= 59.999996f) {
        seconds = 0.0f;
        ++minutes;
    }
    if (minutes >= 60) {
        minutes = 0;
        ++degrees;
    }
    std::memset(field, 0, 16);
    set_i32(field, 0, degrees);
    set_i32(field, 4, minutes);
    set<float>(field, 8, seconds);
    const bool negative = value < 0.0;
    static_cast<uint8_t*>(field)[12] =
        static_cast<uint8_t>(is_longitude ? (negative ? 'W' : 'E') : (negative ? 'S' : 'N'));
}

void SetDefaultAtmosphere(sObjDef& r)
{
    r.nAttr10 = 0;
    r.fAirPressure = 1.01325f;
    r.nAttr11 = 0;
    r.fWaterDensity = 1000.0f;
}

// Returns the first code in the table that belongs to the channel, or 0. The table must have ten
// entries; those up to 1000000 are passed over.
int32_t FindChannelCode(const int32_t table[10], int32_t channel)
{
    for (int i = 0; i < 10; ++i) {
        const int32_t value = table[i];
        if (value <= 1000000) {
            continue;
        }
        // The millions give the channel, so 12000005 is channel 12. For the five listed groups the
        // last digit is added: 30000002 is channel 32. Groups can meet, as 37 with digit 9 and 46
        // with digit 0 both give 46; table order then decides.
        int32_t c = value / 1000000;
        if (one_of(c, {30, 37, 43, 46, 68})) {
            c += value % 10;
        }
        if (c == channel) {
            return value;
        }
    }
    return 0;
}
