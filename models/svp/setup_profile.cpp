/*
 * Converts a sound-velocity profile between a CVelocityProfile and fixed-offset records in a
 * header list. Loading decodes the first header record and then takes the point records that carry
 * the same id; storing removes both record kinds and writes them afresh from the profile. Both
 * directions use the same byte offsets, written as literals, so an offset or width changed in one
 * has to change in the other. Times pass through civil date and clock fields, angles through
 * degree, minute, second and hemisphere parts.
 */
#include "models/svp/setup_profile.h"

#include "foundation/text/coordinate_formats.h"
#include "setup/deflists/sub_lists.h"
#include "setup/headers/hdr_list.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace Vexlo::Svp {

namespace {

// Copies the bytes instead of casting the pointer, so a field may lie at an offset its type is not
// aligned for. The caller keeps offset + sizeof(T) inside the record, and T has to be trivially
// copyable.
template <class T>
T profile_field(const uint8_t* record, size_t offset)
{
    T value{};
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

template <class T>
void put_profile_field(uint8_t* record, size_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// An angle takes 13 bytes: degrees at +0, minutes at +4, seconds at +8 and the hemisphere
// character at +12. Latitude at 32 and longitude at 48 therefore do not overlap.
double dms_at(const uint8_t* record, size_t offset)
{
    return DmsPartsToDegrees(profile_field<int32_t>(record, offset), profile_field<int32_t>(record, offset + 4),
                             profile_field<float>(record, offset + 8), profile_field<char>(record, offset + 12));
}

// The widths written follow from the member types of sDegMinSec, so these have to stay the int32,
// int32, float and char that dms_at reads back.
void put_dms(uint8_t* record, size_t offset, double degrees, bool latitude)
{
    sDegMinSec dms{};
    DegreesToDms(degrees, latitude, dms, 59.999996f);
    put_profile_field(record, offset, dms.nDegrees);
    put_profile_field(record, offset + 4, dms.nMinutes);
    put_profile_field(record, offset + 8, dms.fSeconds);
    put_profile_field(record, offset + 12, dms.cHemisphere);
}

// Unix seconds of a civil date and time; 0 for a date or time that does not exist.
double unix_seconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds)
{
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // The raw integers are checked besides date.ok() because chrono's month and day hold only
    // small values, so a number such as 257 could turn into a valid one. The negated seconds test
    // also refuses NaN, and seconds from 60 up to 61 are accepted for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || !date.ok() || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || !(seconds >= 0.0 && seconds < 61.0)) {
        return 0.0;
    }
    const double days = static_cast<double>(sys_days(date).time_since_epoch().count());
    // For 1970-01-02 01:01:01 this is 1 * 86400 + 3600 + 60 + 1 = 90061.
    return days * 86400.0 + hour * 3600.0 + minute * 60.0 + seconds;
}

} // namespace

bool LoadVelocityProfile(CVelocityProfile& profile, const CHdrSubList& headers, const CHdrSubList& points, bool sort)
{
    POSITION p = headers.GetHeadPosition();
    if (p == nullptr) {
        return false;
    }
    const uint8_t* h = headers.GetNextRecord(p);
    const int32_t id = profile_field<int32_t>(h, 0);
    profile.Clear();
    profile.id = id;
    // One byte longer than the 36-byte field, so a name that fills the field still ends in a zero.
    char name[37] = {};
    std::memcpy(name, h + 100, 36);
    profile.name = name;
    // SetTime turns a date before 1970 or after 2037 into 0, the same value unix_seconds gives for
    // an impossible date.
    profile.SetTime(unix_seconds(profile_field<int32_t>(h, 4), profile_field<int32_t>(h, 8), profile_field<int32_t>(h, 12),
                                 profile_field<int32_t>(h, 16), profile_field<int32_t>(h, 20),
                                 profile_field<double>(h, 24)));
    profile.latitude = dms_at(h, 32);
    profile.longitude = dms_at(h, 48);
    profile.extra_a = 0.0;
    profile.extra_b = 0.0;
    profile.setup_value = profile_field<float>(h, 92);
    profile.velocity_sd = profile_field<float>(h, 96);
    profile.ref_a = profile_field<int32_t>(h, 64);
    profile.ref_b = profile_field<int32_t>(h, 68);
    for (POSITION q = points.GetHeadPosition(); q;) {
        const uint8_t* r = points.GetNextRecord(q);
        // The list may hold points of several profiles; the id alone ties a point to its header.
        if (profile_field<int32_t>(r, 0) != id) {
            continue;
        }
        CVelocityProfileItem item(profile_field<float>(r, 4), true, profile_field<float>(r, 8), true,
                                  profile_field<float>(r, 12), profile_field<float>(r, 16), profile_field<float>(r, 20),
                                  profile_field<float>(r, 24), profile_field<float>(r, 28));
        // The point record carries no flags, so a loaded point counts as valid in both depth and
        // velocity. Without these bits StoreVelocityProfile would skip it.
        item.flags = CVelocityProfileItem::depth_valid | CVelocityProfileItem::velocity_valid;
        profile.items.push_back(item);
    }
    if (sort) {
        profile.Sort(PROFILE_DEPTH);
    }
    return true;
}

bool LoadVelocityProfileFromHeaderList(CVelocityProfile& profile, const CHdrList& list, bool sort)
{
    // LoadVelocityProfile returns before its own Clear when there is no header record, so this
    // call is what empties the profile in that case.
    profile.Clear();
    const CHdrSubList headers(kProfileHeaderRecId, list, kProfileHeaderSize);
    const CHdrSubList points(kProfilePointRecId, list, kProfilePointSize);
    return LoadVelocityProfile(profile, headers, points, sort);
}

void StoreVelocityProfile(CHdrList& list, CVelocityProfile& profile)
{
    list.RemoveRecords(kProfileHeaderRecId, 0);
    list.RemoveRecords(kProfilePointRecId, 0);
    // Reorders the caller's profile too. Sorting also tends to bring repeated points together,
    // which the comparison with the previous record relies on.
    profile.Sort(PROFILE_DEPTH);

    // Starts zeroed so that bytes no field covers, such as 72 to 91, are stored as zero.
    uint8_t h[kProfileHeaderSize] = {};
    put_profile_field(h, 0, profile.id);
    using namespace std::chrono;
    const double t = profile.time;
    // The fraction of a second is dropped: 90061.7 becomes 90061, which is day 1 and 3661 seconds,
    // stored as 01:01:01. A negative time is stored as the start of 1970.
    const auto whole = static_cast<int64_t>(std::floor(t));
    const sys_days day{days(whole >= 0 ? whole / 86400 : 0)};
    const year_month_day date(day);
    const int64_t of_day = whole >= 0 ? whole % 86400 : 0;
    put_profile_field(h, 4, static_cast<int32_t>(date.year()));
    put_profile_field(h, 8, static_cast<int32_t>(static_cast<unsigned>(date.month())));
    put_profile_field(h, 12, static_cast<int32_t>(static_cast<unsigned>(date.day())));
    put_profile_field(h, 16, static_cast<int32_t>(of_day / 3600));
    put_profile_field(h, 20, static_cast<int32_t>(of_day % 3600 / 60));
    put_profile_field(h, 24, static_cast<double>(of_day % 60));
    put_dms(h, 32, profile.latitude, true);
    put_dms(h, 48, profile.longitude, false);
    put_profile_field(h, 64, profile.ref_a);
    put_profile_field(h, 68, profile.ref_b);
    put_profile_field(h, 92, static_cast<float>(profile.setup_value));
    put_profile_field(h, 96, static_cast<float>(profile.velocity_sd));
    std::memcpy(h + 100, profile.name.data(), std::min<size_t>(profile.name.size(), 27));
    list.AddRecord(kProfileHeaderRecId, kProfileHeaderSize, h, -1);

    bool used[5] = {};
    for (int k = 0; k < 5; ++k) {
        // The shift walks the keys PROFILE_VALUE3 to PROFILE_VALUE7, which are 4, 8, 16, 32 and
        // 64, so those enum values have to stay consecutive powers of two.
        used[k] = profile.GetStatistic(PROFILE_VALUE3 << k, 3) != 0.0;
    }
    uint8_t last[kProfilePointSize] = {};
    for (const CVelocityProfileItem& item : profile.items) {
        if ((item.flags & CVelocityProfileItem::depth_valid) == 0 || (item.flags & CVelocityProfileItem::velocity_valid) == 0) {
            continue;
        }
        uint8_t r[kProfilePointSize] = {};
        put_profile_field(r, 0, profile.id);
        put_profile_field(r, 4, static_cast<float>(item.depth));
        put_profile_field(r, 8, static_cast<float>(item.velocity));
        const double values[5] = {item.value3, item.value4, item.value5, item.value6, item.value7};
        for (int k = 0; k < 5; ++k) {
            put_profile_field(r, 12 + 4 * static_cast<size_t>(k), used[k] ? static_cast<float>(values[k]) : 0.0f);
        }
        // Compares the records after narrowing to float, so points at depths 10.0 and 10.0000001
        // with otherwise equal values are stored once. Only neighbours are compared.
        if (std::memcmp(r, last, sizeof r) == 0) {
            continue;
        }
        list.AddRecord(kProfilePointRecId, kProfilePointSize, r, -1);
        std::memcpy(last, r, sizeof r);
    }
}

} // namespace Vexlo::Svp
