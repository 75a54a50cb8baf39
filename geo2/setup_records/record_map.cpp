/*
 * Turns typed values into bytes at fixed offsets of a geodetic record image and takes them out
 * again. Offsets and widths are checked against the record's real length, so a number that does
 * not fit is skipped on writing and reads as zero, and text is cut to the room there is. Angles
 * pass through a split form of degrees, minutes, seconds and hemisphere, which two conversions
 * link to decimal degrees. The lookups at the end find the record list of an id.
 */
#include "geo2/setup_records/record_map.h"

#include "foundation/text/coordinate_formats.h"

#include <cctype>
#include <cmath>

namespace Vexlo::geo2::db {

// An unknown id gives 0, so zero_record returns an empty image for it and put_field then writes
// nothing.
uint32_t geodetic_record_size(int32_t rec_id)
{
    switch (rec_id) {
    case rec_datum: return 72;
    case rec_projection: return 80;
    case rec_tm: return 64;
    case rec_mercator: return 56;
    case rec_lambert: return 88;
    case rec_oblique: return 104;
    case rec_tangent: return 72;
    case rec_stereographic: return 72;
    case rec_utc_gps: return 4;
    case rec_survey_unit: return 48;
    case rec_shift_centre: return 40;
    case rec_shift: return 88;
    case rec_chart_datum: return 1192;
    case rec_local_grid: return 176;
    case rec_rectangular: return 104;
    case rec_shift_rates: return 88;
    case rec_shift_epochs: return 40;
    default: return 0;
    }
}

std::string text_field(const std::string& record, size_t offset, size_t width)
{
    if (offset >= record.size()) {
        return {};
    }
    // The check above keeps this subtraction from wrapping round. A field without a NUL yields all
    // its available bytes.
    const size_t available = std::min(width, record.size() - offset);
    const char* begin = record.data() + offset;
    const void* nul = std::memchr(begin, '\0', available);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : available;
    return std::string(begin, length);
}

void put_text(std::string& record, size_t offset, size_t width, const std::string& text)
{
    if (width == 0 || offset >= record.size()) {
        return;
    }
    const size_t room = std::min(width, record.size() - offset);
    // room is at least 1 here, so room - 1 cannot wrap. A width of 19 keeps 18 characters and the
    // NUL.
    const size_t length = std::min(text.size(), room - 1);
    std::memcpy(record.data() + offset, text.data(), length);
    record[offset + length] = '\0';
}

std::string strip_trailing(const std::string& text)
{
    size_t end = text.size();
    // isspace is undefined for a negative char, hence the cast for bytes above 127.
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(0, end);
}

angle_field degrees_to_angle_field(double degrees, bool latitude)
{
    sDegMinSec dms{};
    DegreesToDms(degrees, latitude, dms, 59.999996f);
    angle_field a;
    a.degrees = dms.nDegrees;
    a.minutes = dms.nMinutes;
    // Seconds below a micro-second of arc are the round-off of a degrees-radians-degrees trip
    // (61.5 degrees comes back as 61.50000000000001), below the field's resolution.
    a.seconds = std::fabs(dms.fSeconds) < 1e-6f ? 0.0f : dms.fSeconds;
    a.hemisphere = dms.cHemisphere;
    return a;
}

double angle_field_to_degrees(const angle_field& a)
{
    return DmsPartsToDegrees(a.degrees, a.minutes, a.seconds, a.hemisphere);
}

angle_field angle_at(const std::string& record, size_t offset)
{
    angle_field a;
    a.degrees = field<int32_t>(record, offset);
    a.minutes = field<int32_t>(record, offset + 4);
    a.seconds = field<float>(record, offset + 8);
    a.hemisphere = field<char>(record, offset + 12);
    return a;
}

void put_angle(std::string& record, size_t offset, const angle_field& a)
{
    put_field(record, offset, a.degrees);
    put_field(record, offset + 4, a.minutes);
    put_field(record, offset + 8, a.seconds);
    put_field(record, offset + 12, a.hemisphere);
}

const std::vector<std::string>* records_of(const geodetic_record_map& map, int32_t rec_id)
{
    const auto it = map.find(rec_id);
    // An emptied list counts as absent, so first_record can call front() on the result.
    return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

const std::string* first_record(const geodetic_record_map& map, int32_t rec_id)
{
    const auto* list = records_of(map, rec_id);
    return list ? &list->front() : nullptr;
}

} // namespace Vexlo::geo2::db
