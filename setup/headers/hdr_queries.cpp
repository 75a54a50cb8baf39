// Queries of the header-record list: version, units, line name and projection, ellipsoids and
// datums, GNSS systems and positions, the definition records of a system, and look-ups by key.
#include "setup/headers/hdr_list.h"
#include "foundation/base/c_number.h"

#include "foundation/base/format.h"
#include "foundation/text/string_edit.h"
#include "foundation/time/time_conversions.h"
#include "foundation/units/unit_types.h"
#include "foundation/units/units_library.h"
#include "setup/records/def_records.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sub_lists.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace setup_record;

namespace {

constexpr int32_t kVersionRecId = 151;
constexpr int32_t kMetaDataRecId = 233;
// The same record numbers appear as plain literals in ChangeGnssSystemId and ChangeEllipsoidId, so
// a change here has to be carried over to those switches.
constexpr int32_t kGnssSystemRecId = 71;
constexpr int32_t kGnssPositionRecId = 258;
// An empty list reports this same pair through literals in GetVersionText, GetVersionBuild and
// GetVersionNumber (7.00.0022, 22 and 700), so the constants and those literals have to move
// together.
constexpr uint32_t kCurrentMajor = 700;
constexpr uint32_t kCurrentMinor = 22;

// Keys up to 9999 pass through and larger ones keep their last four decimal digits: 12345 becomes
// 2345 and 10000 becomes 0. Two keys that differ by a multiple of 10000 therefore count as the
// same node wherever both sides are folded.
int32_t fold(int32_t key) { return key > 9999 ? key % 10000 : key; }

// An int32 field of an entry, or `missing` when the entry's data is too short for it.
bool joins(const sHdrEntry& e, int32_t a, int32_t b)
{
    const int32_t x = entry_field(e, 0);
    const int32_t y = entry_field(e, 4);
    return (x == a && y == b) || (x == b && y == a);
}

// A version in one scale whatever form the record holds: number is major times 100 plus minor, so
// 7.00 is 700.
struct VersionPair {
    int32_t number;
    int32_t build;
};

// The record comes in two forms, told apart by the first field. From 100 up it already holds the
// combined number, with the build behind it: 700, 22 stays 700 build 22. Below 100 the fields are
// major and minor: 6, 20 becomes 620, and the build is set to 2 because that form stores none.
VersionPair version_of(const uint8_t* r)
{
    const uint32_t major = get_u32(r, 0);
    const uint32_t minor = get_u32(r, 4);
    if (major >= 100) {
        return {static_cast<int32_t>(major), static_cast<int32_t>(minor)};
    }
    return {static_cast<int32_t>(major * 100 + minor), 2};
}

std::string trim_right(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.pop_back();
    }
    return s;
}

} // namespace

// Walks the list from its head and returns the data of the first entry that matches, so among
// duplicates the earliest wins. Entries without data are passed over before match runs, which lets
// a matcher read pData once it has checked Size. The result points into the list's own data
// although the method is const, so a write through it changes the list.
template <typename Match> uint8_t* CHdrList::first_where(int32_t rec_id, Match match) const
{
    // The loop has no step expression because GetNextEntry moves p on by itself.
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == rec_id && e->pData && match(*e)) {
            return e->pData;
        }
    }
    return nullptr;
}

// ---- version and metadata ----

CString CHdrList::GetVersionText() const
{
    // Three cases share one pattern in the version getters: a version record is decoded by
    // version_of, an empty list counts as current, and a filled list without the record counts as
    // older than 6.20. With 700 and 22 the text is "7.00.0022".
    if (const uint8_t* r = FindRecord(kVersionRecId, 1)) {
        const VersionPair v = version_of(r);
        const float major = static_cast<float>(v.number) / 100.0f;
        return CString(format_string("%.2f.%04d", static_cast<double>(major), v.build).c_str());
    }
    return IsEmpty() ? CString("7.00.0022") : CString("< 6.20.0000");
}

int32_t CHdrList::GetVersionBuild() const
{
    if (const uint8_t* r = FindRecord(kVersionRecId, 1)) {
        return version_of(r).build;
    }
    // A filled list without a version record gives 0, which tells it apart from an empty one.
    return IsEmpty() ? 22 : 0;
}

int32_t CHdrList::GetVersionNumber() const
{
    if (const uint8_t* r = FindRecord(kVersionRecId, 1)) {
        return version_of(r).number;
    }
    return IsEmpty() ? 700 : 0;
}

int CHdrList::SetCurrentVersion(BOOL only_if_needed)
{
    if (uint8_t* r = FindRecord(kVersionRecId, 1)) {
        if (!only_if_needed || (get_u32(r, 0) == kCurrentMajor && get_u32(r, 4) == kCurrentMinor)) {
            return 0;
        }
        set_u32(r, 0, kCurrentMajor);
        set_u32(r, 4, kCurrentMinor);
        return 1;
    }
    // Reached when the list has no version record yet. One is appended, and the result 1 tells the
    // caller that the list has changed.
    const uint32_t v[2] = {kCurrentMajor, kCurrentMinor};
    AddRecord(kVersionRecId, sizeof v, v, -1);
    return 1;
}

// Stores the pair as given, in either form that version_of understands, so 6 and 20 later read
// back as 620. The result is 1 when the list was changed and 0 when it already held these values.
int CHdrList::SetVersion(uint32_t major, uint32_t minor)
{
    if (uint8_t* r = FindRecord(kVersionRecId, 1)) {
        if (get_u32(r, 0) == major && get_u32(r, 4) == minor) {
            return 0;
        }
        set_u32(r, 0, major);
        set_u32(r, 4, minor);
        return 1;
    }
    const uint32_t v[2] = {major, minor};
    AddRecord(kVersionRecId, sizeof v, v, -1);
    return 1;
}

// Reads the text from offset 608 to the end of the record and keeps its first two dotted parts:
// "7.12.3" gives 7.12. A missing or short record leaves the text empty, and a text without a dot,
// such as "7", also gives 0.
double CHdrList::GetMetaDataVersion() const
{
    const sHdrEntry* e = FindEntry(kMetaDataRecId, 1);
    std::string text;
    if (e && e->Size > 608) {
        text = get_text(e->pData, 608, e->Size - 608);
    }
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
        return 0.0;
    }
    const size_t next = text.find('.', dot + 1);
    const std::string major = text.substr(0, dot);
    // With a single dot the minor part runs to the end of the text; otherwise the count stops just
    // before the second dot.
    const std::string minor = text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    // A version text that is not a number reads as 0, never as an exception.
    return read_c_double((major + "." + minor).c_str());
}

int CHdrList::GetMetaDataFlag() const
{
    const sHdrEntry* e = FindEntry(kMetaDataRecId, 1);
    // The flag is one byte at offset 1045, so records of 1045 bytes or fewer do not have it and
    // read as 0.
    return e && e->Size > 1045 ? e->pData[1045] : 0;
}

void CHdrList::SetMetaDataFlag()
{
    // A missing record or one too short for the flag is left as it is; nothing is added or
    // enlarged.
    if (sHdrEntry* e = FindEntry(kMetaDataRecId, 1); e && e->Size > 1045) {
        e->pData[1045] = 1;
    }
}

// ---- units ----

int CHdrList::SelectUnits(const void* r, int32_t code)
{
    // The unit record holds its name in the first 36 bytes and a double at offset 40. The result
    // says whether the units came from a record (1) or fell back to unit 1 (0); the angular unit
    // is set to 1 both ways.
    if (r) {
        SetUnit(get_text(r, 0, 36).c_str(), get_f64(r, 40), code);
        SetAngUnit(1);
        return 1;
    }
    SetUnit(1);
    SetAngUnit(1);
    return 0;
}

int CHdrList::SelectSurveyUnits() const { return SelectUnits(FindRecord(kSurveyUnitRecId, 1), 1); }

CString CHdrList::GetUnitName() const
{
    if (const uint8_t* r = FindRecord(kSurveyUnitRecId, 1)) {
        return CString(get_text(r, 0, 36).c_str());
    }
    // The global function is named with :: because the member of the same name would hide it.
    return CString(::GetUnitName(1));
}

CString CHdrList::GetUnitText(int32_t unit_type, BOOL long_name)
{
    const int32_t code = GetUnitConstantByType(unit_type);
    return CString(long_name ? ::GetUnitName(code) : GetUnitShort(code));
}

int CHdrList::GetSurveyUnitRecord(void* out) const
{
    // The caller's buffer must have room for 48 bytes. It is cleared first, so it holds zeros
    // rather than old content when the result is 0.
    std::memset(out, 0, 48);
    if (const uint8_t* r = FindRecord(kSurveyUnitRecId, 1)) {
        std::memcpy(out, r, 48);
        return 1;
    }
    return 0;
}

// ---- line name and projection ----

CString CHdrList::GetLineName() const
{
    const uint8_t* r = FindRecord(176, 1);
    return r ? CString(get_text(r, 0, 81).c_str()) : CString();
}

int32_t CHdrList::GetLineNameNumber() const
{
    const uint8_t* r = FindRecord(176, 1);
    // -1 means that there is no line name record; the getters for projection type and local grid
    // below use the same value.
    return r ? get_i32(r, 84) : -1;
}

int32_t CHdrList::GetProjectionType() const
{
    const uint8_t* r = FindRecord(16, 1);
    return r ? get_i32(r, 0) : -1;
}

int32_t CHdrList::GetLocalGridId() const
{
    const uint8_t* r = FindRecord(236, 1);
    return r ? get_i32(r, 0) : -1;
}

// Fills three caller buffers of 80, 176 and 64 bytes, which are cleared first. The result is 1
// only when both the projection record 16 and a parameter record were found. On 0 the local grid,
// and perhaps the projection, may still have been filled.
int CHdrList::GetProjectionSetup(void* projection, void* local_grid, void* parameters) const
{
    std::memset(projection, 0, 80);
    std::memset(local_grid, 0, 176);
    std::memset(parameters, 0, 64);
    const uint8_t* p16 = FindRecord(16, 1);
    // The local grid is copied before the test for record 16, so it reaches the caller even when
    // there is no projection.
    if (const uint8_t* r = FindRecord(236, 1)) {
        std::memcpy(local_grid, r, 176);
    }
    if (!p16) {
        return 0;
    }
    std::memcpy(projection, p16, 80);
    // Record 17 already has the layout of the parameter block and is copied whole. It takes
    // precedence over the records in the table below, which need their fields moved.
    if (const uint8_t* r = FindRecord(17, 1)) {
        std::memcpy(parameters, r, 64);
        return 1;
    }
    // Tells where one kind of parameter record keeps the fields that the common block needs.
    struct Source {
        int32_t rec_id;
        size_t base;  // where the two angle fields begin
        size_t value; // where the three doubles begin
    };
    static constexpr Source kSources[] = {{18, 0, 32}, {19, 32, 64}, {20, 0, 80}, {21, 0, 48}, {22, 0, 32}, {237, 0, 32}};
    // The first kind in table order that exists wins. Its 32 angle bytes go to offset 4 and its
    // three doubles to offset 40, while bytes 0 to 3 and 36 to 39 stay zero from the clearing
    // above. For record 19 the sources are offsets 32 and 64.
    for (const Source& s : kSources) {
        if (const uint8_t* r = FindRecord(s.rec_id, 1)) {
            copy_bytes(parameters, 4, r, s.base, 32);
            copy_bytes(parameters, 40, r, s.value, 24);
            return 1;
        }
    }
    return 0;
}

// ---- ellipsoids and datums ----

int CHdrList::HasSurveyDatum() const { return FindEllipsoid(1) ? 1 : 0; }
// There is a single possible index here: ellipsoid number 1 is index 0, and -1 means it is absent.
int CHdrList::GetSurveyDatumIndex() const { return FindEllipsoid(1) ? 0 : -1; }

// Ellipsoid numbers start at 1 in this list, and an index elsewhere in the class is the number
// less one.
uint8_t* CHdrList::FindEllipsoid(int32_t number) const
{
    return first_where(kEllipsoidRecId, [number](const sHdrEntry& e) { return entry_field(e, 0) == number; });
}

int32_t CHdrList::GetNextEllipsoidId() const
{
    int32_t highest = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sHdrEntry* e = GetNextEntry(p); e->RecId == kEllipsoidRecId) {
            // An entry too short to hold a number counts as 0 and so cannot raise the maximum. A
            // list without ellipsoids gives 1.
            highest = std::max(highest, entry_field(*e, 0, 0));
        }
    }
    return highest + 1;
}

namespace {

// The lowest datum number among the records 13 that `rate` accepts; 0 when none.
template <typename Rate> int32_t lowest_rated(const CHdrList& list, Rate rate)
{
    int32_t best = 0;
    for (POSITION p = list.GetHeadPosition(); p;) {
        const sHdrEntry* e = list.GetNextEntry(p);
        // Ellipsoid entries under 72 bytes are skipped, so a rating function gets only records of
        // at least that size.
        if (e->RecId != kEllipsoidRecId || e->Size < 72) {
            continue;
        }
        const int32_t number = get_i32(e->pData, 0);
        // 0 doubles as "none yet", so the first accepted number is taken and later ones only when
        // lower: 5, 2, 7 gives 2. List order does not matter.
        if (rate(e->pData) && (best == 0 || number < best)) {
            best = number;
        }
    }
    return best;
}

} // namespace

int32_t CHdrList::GetWgs84DatumIndex(BOOL fallback) const
{
    int32_t number = 0;
    // Turns the number into a zero-based index, so number 1 gives 0; -1 means that no datum was
    // found.
    return FindWgs84Datum(number, fallback) ? number - 1 : -1;
}

bool CHdrList::FindWgs84Datum(int32_t& number, BOOL fallback) const
{
    // Gathers pointers into the list, not copies, so they serve only while the entries stay in
    // place.
    std::vector<const void*> datums;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == kEllipsoidRecId && e->Size >= 72) {
            datums.push_back(e->pData);
        }
    }
    const int32_t found = FindWgs84DatumNumber(datums, fallback != FALSE);
    // Leaves number untouched on failure. FindGrs80Datum and FindItrfDatum do the same, so callers
    // must look at the result before they use it.
    if (found == 0) {
        return false;
    }
    number = found;
    return true;
}

bool CHdrList::FindGrs80Datum(int32_t& number, BOOL fallback) const
{
    // Judges by name first. The check on the whole datum runs only when no name scores above 3 and
    // the caller allows the fallback, so a name match wins even over a lower number that only the
    // second check would accept.
    int32_t n = lowest_rated(*this, [](const uint8_t* r) { return CheckGrs80DatumName(r, true) > 3; });
    if (n == 0 && fallback) {
        n = lowest_rated(*this, [](const uint8_t* r) { return CheckGrs80Datum(r, 1) > 3; });
    }
    if (n == 0) {
        return false;
    }
    number = n;
    return true;
}

bool CHdrList::FindItrfDatum(int32_t& number, const std::string& realisation) const
{
    // Only the score 4 is accepted here, and there is no weaker second pass.
    const int32_t n = lowest_rated(*this, [&](const uint8_t* r) { return CheckItrfDatum(r, realisation) == 4; });
    if (n == 0) {
        return false;
    }
    number = n;
    return true;
}

// A full datum match ends the search at once. Failing that, the last record with the same
// ellipsoid is returned, so the result may be a different datum on an equal ellipsoid, and null
// means that neither was found.
uint8_t* CHdrList::FindMatchingDatum(const void* datum) const
{
    uint8_t* last_same_ellipsoid = nullptr;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != kEllipsoidRecId || e->Size < 72) {
            continue;
        }
        if (IsSameDatum(e->pData, datum)) {
            return e->pData;
        }
        if (IsSameEllipsoid(e->pData, datum)) {
            last_same_ellipsoid = e->pData;
        }
    }
    return last_same_ellipsoid;
}

// Works like FindMatchingDatum, but compares with a system record and falls back to the last entry
// whose name matches.
uint8_t* CHdrList::FindMatchingSystemDatum(const void* system) const
{
    uint8_t* last_same_name = nullptr;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != kEllipsoidRecId || e->Size < 72) {
            continue;
        }
        if (IsSameDatumAs(e->pData, system)) {
            return e->pData;
        }
        // Lays the name out as an ellipsoid record does, 19 bytes at offset 4, since both
        // arguments of the name check are records. The zeroed buffer keeps unused bytes from
        // holding stray text.
        char view[4 + 19] = {};
        copy_text(view, 4, 8, system, 4, 9);
        if (IsDatumNameMatch(e->pData, view)) {
            last_same_name = e->pData;
        }
    }
    return last_same_name;
}

CString CHdrList::GetDatumName(int32_t number) const
{
    // Numbers of 0 or less, and numbers without a record, get the general name below. Trailing
    // blanks and tabs are trimmed from stored names.
    if (number > 0) {
        if (const uint8_t* r = FindEllipsoid(number)) {
            return CString(trim_right(get_text(r, 4, 19)).c_str());
        }
    }
    return "Survey Datum";
}

CString CHdrList::GetCoordinateTypeLabel(int32_t type, BOOL with_suffix)
{
    CString name = GetCoordinateTypeName(type, false);
    return with_suffix ? CString((name.str() + " Coordinates").c_str()) : name;
}

BOOL CHdrList::HasDatumShift(int32_t a, int32_t b) const { return FindDatumShift(a, b) ? TRUE : FALSE; }
BOOL CHdrList::HasDatumShiftSetting(int32_t a, int32_t b) const { return FindDatumShiftSetting(a, b) ? TRUE : FALSE; }

// The pair matches in either order: a record for 3 and 1 is found by (1, 3) as well as (3, 1). A
// caller to whom the direction matters has to read the fields at 0 and 4 of the result. The other
// pair look-ups below follow the same rule.
uint8_t* CHdrList::FindDatumShift(int32_t a, int32_t b) const
{
    return first_where(206, [=](const sHdrEntry& e) { return joins(e, a, b); });
}

uint8_t* CHdrList::FindDatumShiftSetting(int32_t a, int32_t b) const
{
    return first_where(188, [=](const sHdrEntry& e) { return joins(e, a, b); });
}

uint8_t* CHdrList::FindDatumEpoch(int32_t a, int32_t b) const
{
    return first_where(246, [=](const sHdrEntry& e) { return joins(e, a, b); });
}

uint8_t* CHdrList::FindDatumEpochSetting(int32_t a, int32_t b) const
{
    return first_where(247, [=](const sHdrEntry& e) { return joins(e, a, b); });
}

// Sets the year in each record 247 of at least 40 bytes whose field at offset 8 is 2. Years before
// 1900 are refused, and a stored value below 1900 counts as not set. Without overwrite a stored
// 2005.0 is kept and a 0.0 is filled in.
bool CHdrList::SetDatumEpochs(double year, BOOL overwrite)
{
    if (year < 1900.0) {
        return false;
    }
    bool changed = false;
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != 247 || e->Size < 40 || get_i32(e->pData, 8) != 2) {
            continue;
        }
        if (overwrite || get_f64(e->pData, 32) < 1900.0) {
            // Rewriting the same year is not reported as a change, so the result is true only when
            // a stored value really differs afterwards.
            if (get_f64(e->pData, 32) != year) {
                changed = true;
            }
            set_f64(e->pData, 32, year);
        }
    }
    return changed;
}

bool CHdrList::SetDatumEpochs(BOOL overwrite) { return SetDatumEpochs(GetCurrentUtcTime().GetDecimalYear(), overwrite); }

void CHdrList::GetChartDatumReference(void* block, BOOL second) const
{
    std::memset(block, 0, kGnssSettingsBlockSize);
    // The record holds two blocks 576 bytes apart, at offsets 16 and 592, and the minimum of 1168
    // leaves another 576 bytes after the second start. A missing or shorter record leaves the
    // caller's block zeroed.
    if (const sHdrEntry* e = FindEntry(228, 1); e && e->Size >= 1168) {
        std::memcpy(block, e->pData + (second ? 592 : 16), kGnssSettingsBlockSize);
    }
}

// ---- GNSS systems and positions ----

int32_t CHdrList::GetNextGnssSystemId() const
{
    int32_t highest = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        if (const sHdrEntry* e = GetNextEntry(p); e->RecId == kGnssSystemRecId) {
            highest = std::max(highest, entry_field(*e, 0, 0));
        }
    }
    // New numbers start at 4 because GetGnssSystemEllipsoid treats lower ones as ellipsoid 1
    // without looking for a record. A highest number of 2 gives 4, and 6 gives 7.
    return std::max(highest + 1, 4);
}

int32_t CHdrList::GetGnssSystemId(int32_t ellipsoid) const
{
    // No valid ellipsoid means system 4, whereas a valid one that no system uses gives -1.
    if (ellipsoid <= 0) {
        return 4;
    }
    const uint8_t* r = FindGnssSystemByEllipsoid(ellipsoid);
    return r ? get_i32(r, 0) : -1;
}

int32_t CHdrList::GetGnssSystemEllipsoid(int32_t system) const
{
    // Numbers below 4 need no record of their own and belong to ellipsoid 1.
    if (system < 4) {
        return 1;
    }
    const uint8_t* r = FindRecordByInt(kGnssSystemRecId, 0, system);
    return r ? get_i32(r, 16) : -1;
}

// Renumbers a system in its own record and in the records that refer to it, so that the links
// between them hold. The new number should be unused: once two systems share a number, a later
// call cannot separate them again.
void CHdrList::ChangeGnssSystemId(int32_t old_number, int32_t new_number)
{
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        size_t at = 0;
        // The system number stands first in these records but at offset 8 in position records.
        if (e->RecId == 71 || e->RecId == 72 || e->RecId == 130) {
            at = 0;
        } else if (e->RecId == kGnssPositionRecId) {
            at = 8;
        } else {
            continue;
        }
        if (entry_field(*e, at) == old_number) {
            set_i32(e->pData, at, new_number);
        }
    }
}

// Renumbers an ellipsoid in its own record 13 and in each kind of record below that refers to it.
// As with system numbers, a new number already in use would merge the references of two ellipsoids
// for good.
void CHdrList::ChangeEllipsoidId(int32_t old_number, int32_t new_number)
{
    auto swap_at = [&](sHdrEntry& e, size_t at) {
        if (entry_field(e, at) == old_number) {
            set_i32(e.pData, at, new_number);
        }
    };
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        switch (e->RecId) {
        case 13: swap_at(*e, 0); break;
        case 71: swap_at(*e, 16); break;
        case 188:
        case 206:
        case 246:
        case 247:
            // Pair records name two ellipsoids, and either end may be the one that changes.
            swap_at(*e, 0);
            swap_at(*e, 4);
            break;
        case 200: swap_at(*e, 20); break;
        case 204:
        case 258:
            // These records hold zero-based indexes instead of numbers, so both sides are lowered
            // by one: changing 3 to 5 replaces a stored 2 with 4.
            for (size_t at : {size_t{32}, size_t{36}, size_t{308}}) {
                if (entry_field(*e, at) == old_number - 1) {
                    set_i32(e->pData, at, new_number - 1);
                }
            }
            break;
        default: break;
        }
    }
}

namespace {

// Also covers a null definition, so the methods below can test the pointer and the type in one
// step.
bool is_kind(const sSysDef* d, int32_t kind) { return d && d->nType == kind; }

} // namespace

// The field returned is the one just compared with nKey1, so the result is nKey1 itself when a
// position record matches all three keys, and -1 when none does or the definition is not of type
// 12.
int32_t CHdrList::GetPositionSystemId(const sSysDef* d) const
{
    if (!is_kind(d, 12)) {
        return -1;
    }
    const uint8_t* r = first_where(kGnssPositionRecId, [d](const sHdrEntry& e) {
        return entry_field(e, 8) == d->nKey1 && entry_field(e, 12) == d->nKey2 && entry_field(e, 16) == d->nKey3;
    });
    return r ? get_i32(r, 8) : -1;
}

// Follows two links: the definition leads to its GNSS system number, and that system's record 71
// holds the ellipsoid at offset 16. A break at either step gives -1.
int32_t CHdrList::GetPositionEllipsoid(const sSysDef* d) const
{
    const int32_t system = GetPositionSystemId(d);
    if (system == -1) {
        return -1;
    }
    const uint8_t* r = FindRecordByInt(kGnssSystemRecId, 0, system);
    return r ? get_i32(r, 16) : -1;
}

uint8_t* CHdrList::GetPositionEllipsoidRecord(const sSysDef* d) const
{
    const int32_t ellipsoid = GetPositionEllipsoid(d);
    return ellipsoid > 0 ? FindEllipsoid(ellipsoid) : nullptr;
}

int32_t CHdrList::GetPositionEllipsoidIndex(const sSysDef* d) const
{
    const int32_t ellipsoid = GetPositionEllipsoid(d);
    // 0 stands both for ellipsoid 1 and for an unknown ellipsoid; GetPositionEllipsoid tells the
    // two apart.
    return ellipsoid > 0 ? ellipsoid - 1 : 0;
}

void CHdrList::GetPositionReference(const sSysDef* d, void* block) const
{
    std::memset(block, 0, kGnssSettingsBlockSize);
    if (!is_kind(d, 12)) {
        return;
    }
    const uint8_t* r = first_where(kGnssPositionRecId, [d](const sHdrEntry& e) {
        // The size test is part of the match, so a short record with the right keys is passed over
        // and a later complete one can still be found.
        return e.Size >= 608 && entry_field(e, 8) == d->nKey1 && entry_field(e, 12) == d->nKey2 && entry_field(e, 16) == d->nKey3;
    });
    if (r) {
        std::memcpy(block, r + 32, kGnssSettingsBlockSize);
    }
}

namespace {

// Lets callers pass null for the results they do not need.
void give(int32_t* out, int32_t value)
{
    if (out) {
        *out = value;
    }
}

} // namespace

// Finds the position record that agrees with all three keys and reports its link and the record
// number of its events. Unlike the other definition searches it also writes to the record, so it
// is not const. When nothing matches, link and event keep their earlier values.
uint8_t* CHdrList::FindPositionDefinition(const sSysDef* d, int32_t* link, int32_t* event)
{
    if (!is_kind(d, 12)) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != kGnssPositionRecId || entry_field(*e, 8) != d->nKey1 || entry_field(*e, 12) != d->nKey2 ||
            entry_field(*e, 16) != d->nKey3) {
            continue;
        }
        // Brings the system number stored in the record into line with the definition on each
        // successful look-up.
        set_i32(e->pData, 4, d->nSystemId);
        const int32_t mode = get_i32(e->pData, 0);
        give(link, e->Link);
        // The sign of the first field picks the event record: 2 gives 259, 0 gives 165 and -1
        // gives 98.
        give(event, mode > 0 ? 259 : mode < 0 ? 98 : 165);
        return e->pData;
    }
    return nullptr;
}

// Searches the whole list for a record 260 before it considers record 128, so a 260 wins even when
// a matching 128 comes earlier.
uint8_t* CHdrList::FindUsblDefinition(const sSysDef* d, int32_t* link, int32_t* event) const
{
    if (!is_kind(d, 2)) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == 260 && entry_field(*e, 4) == d->nKey1 && entry_field(*e, 8) == d->nKey2) {
            give(link, e->Link);
            give(event, get_i32(e->pData, 0) > 0 ? 261 : 86);
            return e->pData;
        }
    }
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        // Record 128 has its two keys at offsets 0 and 4, four bytes earlier than record 260, and
        // its event record is 86 in every case.
        if (e->RecId == 128 && entry_field(*e, 0) == d->nKey1 && entry_field(*e, 4) == d->nKey2) {
            give(link, e->Link);
            give(event, 86);
            return e->pData;
        }
    }
    return nullptr;
}

uint8_t* CHdrList::FindMotionDefinition(const sSysDef* d, int32_t* link, int32_t* event) const
{
    if (!is_kind(d, 3)) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == 226 && entry_field(*e, 4) == d->nKey1 && entry_field(*e, 8) == d->nKey2) {
            give(link, e->Link);
            // A first field above 0 selects event record 227, and 0 or less selects 87.
            give(event, get_i32(e->pData, 0) > 0 ? 227 : 87);
            return e->pData;
        }
    }
    return nullptr;
}

uint8_t* CHdrList::FindSinglebeamDefinition(const sSysDef* d, int32_t* link, int32_t* event) const
{
    // Two definition types, 1 and 35, share the same kind of record.
    if (!is_kind(d, 1) && !is_kind(d, 35)) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == 219 && entry_field(*e, 4) == d->nKey1 && entry_field(*e, 8) == d->nKey2) {
            give(link, e->Link);
            give(event, get_i32(e->pData, 0) > 0 ? 222 : 85);
            return e->pData;
        }
    }
    return nullptr;
}

// Picks the record kind from the definition type and then matches on the system number, not on the
// keys as the searches above do.
uint8_t* CHdrList::FindMultibeamDefinition(const sSysDef* d, int32_t* link, int32_t* event) const
{
    if (!d) {
        return nullptr;
    }
    int32_t rec_id = 0;
    size_t at = 4;
    switch (d->nType) {
    case 20: rec_id = 220; break;
    case 26: rec_id = 221; break;
    case 27:
        rec_id = 173;
        // Record 173 starts with the system number, while 220 and 221 have another field before
        // it. That field is handed to GetEventRecId below; for 173 the event record is fixed at
        // 175.
        at = 0;
        break;
    default: return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == rec_id && entry_field(*e, at) == d->nSystemId) {
            give(link, e->Link);
            give(event, rec_id == 173 ? 175 : GetEventRecId(rec_id, get_i32(e->pData, 0)));
            return e->pData;
        }
    }
    return nullptr;
}

// ---- look-ups ----

uint8_t* CHdrList::FindRecordByInt(int32_t rec_id, size_t offset, int32_t key) const
{
    return first_where(rec_id, [=](const sHdrEntry& e) { return entry_field(e, offset) == key; });
}

uint8_t* CHdrList::FindObservationRecord(int32_t rec_id, int32_t number) const
{
    return FindRecordByInt(rec_id, 4, number);
}

uint8_t* CHdrList::FindGnssSystemByEllipsoid(int32_t ellipsoid) const
{
    return FindRecordByInt(kGnssSystemRecId, 16, ellipsoid);
}

// A record with the wanted number wins wherever it stands. Otherwise the last system on the
// fallback ellipsoid is returned, or null when there is none.
uint8_t* CHdrList::FindGnssSystem(int32_t number, int32_t fallback_ellipsoid) const
{
    uint8_t* fallback = nullptr;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != kGnssSystemRecId) {
            continue;
        }
        if (entry_field(*e, 0) == number) {
            return e->pData;
        }
        if (entry_field(*e, 16) == fallback_ellipsoid) {
            fallback = e->pData;
        }
    }
    return fallback;
}

uint8_t* CHdrList::FindObjectRecord(int32_t rec_id, int32_t object) const
{
    // A negative object means that the caller has no particular one in mind, so the key at offset
    // 40 is not compared.
    return object < 0 ? FindRecord(rec_id, 1) : FindRecordByInt(rec_id, 40, object);
}

uint8_t* CHdrList::FindPipeBundleRecord(int32_t key) const
{
    return key < 0 ? FindRecord(229, 1) : FindRecordByInt(229, 0, key);
}

uint8_t* CHdrList::FindShapeRecord(int32_t object, int32_t kind) const
{
    // With a negative object the kind is ignored as well.
    if (object < 0) {
        return FindRecord(268, 1);
    }
    return first_where(268, [=](const sHdrEntry& e) { return entry_field(e, 0) == object && entry_field(e, 4) == kind; });
}

uint8_t* CHdrList::FindReferencePoint(int32_t object) const { return FindRecordByInt(197, 0, object); }
uint8_t* CHdrList::FindSquatModel(int32_t object) const { return FindRecordByInt(213, 0, object); }

// Only the requested number is folded, not the stored one: 10012 finds a record that holds 12, but
// a stored 10012 is not found.
uint8_t* CHdrList::FindVariableNodeById(int32_t number) const { return FindRecordByInt(201, 4, fold(number)); }

// The coordinates are compared exactly, so they have to be the very floats that were stored. A
// value that was recalculated or rounded can miss its record.
uint8_t* CHdrList::FindVariableNodeByPosition(int32_t node, float x, float y, float z) const
{
    return first_where(201, [=](const sHdrEntry& e) {
        return e.Size >= 44 && get_i32(e.pData, 28) == node && get_f32(e.pData, 32) == x &&
               get_f32(e.pData, 36) == y && get_f32(e.pData, 40) == z;
    });
}

uint8_t* CHdrList::FindDredgingRecord(int32_t number) const
{
    return number == -1 ? FindRecord(207, 1) : FindRecordByInt(207, 0, number);
}

uint8_t* CHdrList::FindLatestDredgingRecord() const
{
    uint8_t* best = nullptr;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        // The largest value at offset 44 wins, and the first record is kept on a tie. The test for
        // no best yet has to come first, because it keeps the last comparison from reading through
        // null.
        if (e->RecId == 207 && e->Size >= 48 && (!best || get_i32(e->pData, 44) > get_i32(best, 44))) {
            best = e->pData;
        }
    }
    return best;
}

int CHdrList::CopyDredgingRecords(int32_t key, CHdrSubList& out) const
{
    // Earlier content of the output list is dropped even when nothing matches, so the returned
    // count covers this call alone.
    out.RemoveAll();
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == 210 && entry_field(*e, 4) == key) {
            out.AddCopy(e->pData, e->Size);
        }
    }
    return static_cast<int>(out.GetCount());
}

uint8_t* CHdrList::FindDredgingSensor(int32_t key8, int32_t key4) const
{
    return first_where(217, [=](const sHdrEntry& e) { return entry_field(e, 8) == key8 && entry_field(e, 4) == key4; });
}

uint8_t* CHdrList::FindDeviceRecord(int32_t rec_id, int32_t key4, int32_t key8) const
{
    return first_where(rec_id, [=](const sHdrEntry& e) { return entry_field(e, 4) == key4 && entry_field(e, 8) == key8; });
}

uint8_t* CHdrList::FindSystemRecord(int32_t rec_id, int32_t key4, int32_t* link) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == rec_id && entry_field(*e, 4) == key4) {
            give(link, e->Link);
            return e->pData;
        }
    }
    return nullptr;
}

// Returns the n-th link that touches a node, counting from 1 in list order. Bit 1 of which accepts
// the node at the first end and bit 2 at the second, so 3 accepts both. Node numbers are folded on
// both sides, so 10005 and 5 are the same node.
uint8_t* CHdrList::FindNodeLink(int32_t node_number, int n, int which) const
{
    const int32_t key = fold(node_number);
    int k = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != 230 || e->Size < 8) {
            continue;
        }
        const bool first = (which & 1) != 0 && fold(get_i32(e->pData, 0)) == key;
        const bool second = (which & 2) != 0 && fold(get_i32(e->pData, 4)) == key;
        // The counter moves only on a match, and a link with the node at both ends counts once. An
        // n of 0 or less never matches.
        if ((first || second) && ++k == n) {
            return e->pData;
        }
    }
    return nullptr;
}

int32_t CHdrList::GetLinkedNodeNumber(int32_t node_number, int n) const
{
    const uint8_t* link = FindNodeLink(node_number, n, 3);
    if (!link) {
        return -1;
    }
    // Returns the other end as stored, without folding it. For a link 10005 to 7, node 5 gives 7
    // and node 7 gives 10005.
    return fold(get_i32(link, 0)) == fold(node_number) ? get_i32(link, 4) : get_i32(link, 0);
}

bool CHdrList::IsLinkedNode(int32_t node_number, int which) const { return FindNodeLink(node_number, 1, which) != nullptr; }

uint8_t* CHdrList::FindAttitudeModel(int32_t rec_id, int32_t key12, int32_t key8) const
{
    return first_where(rec_id, [=](const sHdrEntry& e) {
        // A key8 of -1 accepts any value there, so the first record with the right key12 is
        // returned.
        return entry_field(e, 12) == key12 && (key8 == -1 || entry_field(e, 8) == key8);
    });
}

uint8_t* CHdrList::FindGnssPositionRecord(int32_t key12, int32_t key16) const
{
    // Folds the requested key only; the stored value has to be in the short form already.
    const int32_t key = fold(key12);
    return first_where(kGnssPositionRecId, [=](const sHdrEntry& e) {
        return entry_field(e, 12) == key && (key16 == -1 || entry_field(e, 16) == key16);
    });
}

std::set<std::string> CHdrList::GetDriverSettingNames(int32_t driver) const
{
    std::set<std::string> names;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        // The minimum of 152 bytes covers the driver number, the 60-byte name at offset 8 and the
        // 84-byte value that starts at 68. Repeated names appear once, in sorted order.
        if (e->RecId == 256 && e->Size >= 152 && get_i32(e->pData, 0) == driver) {
            names.insert(get_text(e->pData, 8, 60));
        }
    }
    return names;
}

CString CHdrList::GetDriverSetting(int32_t driver, const std::string& name) const
{
    const uint8_t* r = first_where(256, [&](const sHdrEntry& e) {
        return e.Size >= 152 && get_i32(e.pData, 0) == driver && get_text(e.pData, 8, 60) == name;
    });
    // When a name is stored twice for a driver, the first record counts. A missing setting and an
    // empty one both give an empty text.
    return r ? CString(get_text(r, 68, 84).c_str()) : CString();
}

// The three buffers must hold at least 72, 80 and 80 bytes. Each is zeroed before its search, so
// found tells a missing record from one that is stored as zeros.
void CHdrList::GetTimingRecords(int32_t system, void* pps, void* timetag, void* pulse, bool found[3]) const
{
    struct Wanted {
        int32_t rec_id;
        size_t key;
        void* out;
        uint32_t size;
    };
    // The pulse record has the system number at offset 8, the other two at offset 4.
    const Wanted wanted[3] = {{241, 4, pps, 72}, {249, 4, timetag, 80}, {251, 8, pulse, 80}};
    for (int i = 0; i < 3; ++i) {
        std::memset(wanted[i].out, 0, wanted[i].size);
        const uint8_t* r = FindRecordByInt(wanted[i].rec_id, wanted[i].key, system);
        found[i] = r != nullptr;
        if (r) {
            std::memcpy(wanted[i].out, r, wanted[i].size);
        }
    }
}

// Tries three record kinds in a fixed order. Each has an int32 directly before its value that must
// be non-zero for the value to count; a record with 0 there does not end the search, and the next
// kind is tried.
double CHdrList::GetSystemValue(int32_t system, double fallback) const
{
    if (const uint8_t* r = FindRecordByInt(220, 4, system); r && get_i32(r, 76) != 0) {
        return get_f64(r, 80);
    }
    if (const uint8_t* r = FindRecordByInt(221, 4, system); r && get_i32(r, 68) != 0) {
        return get_f64(r, 72);
    }
    if (const uint8_t* r = FindRecordByInt(173, 0, system); r && get_i32(r, 8) != 0) {
        // This record stores the value as a float, not as a double like the two above.
        return get_f32(r, 12);
    }
    return fallback;
}

// Lists the objects grouped by kind in the order given here, and in list order within a kind. An
// object with records of several kinds appears once for each.
std::vector<sHdrObjectInfo> CHdrList::GetObjectIndex() const
{
    std::vector<sHdrObjectInfo> out;
    for (int32_t kind : {166, 267, 167, 168, 169, 229}) {
        for (POSITION p = GetHeadPosition(); p;) {
            const sHdrEntry* e = GetNextEntry(p);
            // Record 229 has its number at the start and the others at offset 40, so they need 44
            // bytes. The separate test for 40 bytes matters for 229, where the name at offset 4
            // takes 36 bytes.
            const size_t number_at = kind == 229 ? 0 : 40;
            if (e->RecId != kind || e->Size < number_at + 4 || e->Size < 40) {
                continue;
            }
            char name[36] = {};
            // At most 35 characters are copied, which leaves the last zero of the buffer to end
            // the name.
            copy_text(name, 0, 35, e->pData, 4, 36);
            out.push_back({kind, get_i32(e->pData, number_at), name});
        }
    }
    return out;
}
