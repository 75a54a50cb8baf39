// The geodetic header records of a database set-up as the formatter writes them and the reader
// takes them: a map from record type id (ascending) to the byte images of its records, in list
// order. All fields are little-endian at fixed byte offsets; the readers below give 0 for a
// field that lies beyond the end of a short record, so no record is ever read past its end.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Vexlo::geo2::db {

static_assert(std::endian::native == std::endian::little, "record images are little-endian");

using geodetic_record_map = std::map<int32_t, std::vector<std::string>>;

// Record type ids and their fixed sizes in bytes.
inline constexpr int32_t rec_datum = 13;            // 72
inline constexpr int32_t rec_projection = 16;       // 80
inline constexpr int32_t rec_tm = 17;               // 64
inline constexpr int32_t rec_mercator = 18;         // 56
inline constexpr int32_t rec_lambert = 19;          // 88
inline constexpr int32_t rec_oblique = 20;          // 104
inline constexpr int32_t rec_tangent = 21;          // 72
inline constexpr int32_t rec_stereographic = 22;    // 72
inline constexpr int32_t rec_utc_gps = 139;         // 4
inline constexpr int32_t rec_survey_unit = 153;     // 48
inline constexpr int32_t rec_shift_centre = 188;    // 40
inline constexpr int32_t rec_shift = 206;           // 88
inline constexpr int32_t rec_chart_datum = 228;     // 1192
inline constexpr int32_t rec_local_grid = 236;      // 176
inline constexpr int32_t rec_rectangular = 237;     // 104
inline constexpr int32_t rec_shift_rates = 246;     // 88
inline constexpr int32_t rec_shift_epochs = 247;    // 40

// The sixteen record ids the formatter owns, in its order.
inline constexpr int32_t formatter_rec_ids[] = {153, 13, 206, 188, 246, 247, 16, 228, 236, 17, 18, 19, 20, 21, 22, 237};

// The fixed size of a geodetic record id; 0 for an id that is not one.
uint32_t geodetic_record_size(int32_t rec_id);

// A zeroed record image of the id's size.
inline std::string zero_record(int32_t rec_id) { return std::string(geodetic_record_size(rec_id), '\0'); }

template <class T>
T field(const std::string& record, size_t offset)
{
    T value{};
    if (offset <= record.size() && record.size() - offset >= sizeof(T)) {
        std::memcpy(&value, record.data() + offset, sizeof(T));
    }
    return value;
}

template <class T>
void put_field(std::string& record, size_t offset, T value)
{
    if (offset <= record.size() && record.size() - offset >= sizeof(T)) {
        std::memcpy(record.data() + offset, &value, sizeof(T));
    }
}

// The text of a field of `width` bytes, up to its first NUL and never beyond the width or the
// record's end.
std::string text_field(const std::string& record, size_t offset, size_t width);
// At most width - 1 characters, then NUL; the rest of the field is left as it was (zero).
void put_text(std::string& record, size_t offset, size_t width, const std::string& text);
// Without trailing white space.
std::string strip_trailing(const std::string& text);

// The angle field of the projection parameter records (16 bytes): int32 degrees, int32 minutes,
// float seconds, a hemisphere letter and three reserved bytes.
struct angle_field {
    int32_t degrees = 0;
    int32_t minutes = 0;
    float seconds = 0.0f;
    char hemisphere = 'N';
    char reserved[3] = {0, 0, 0};
};
static_assert(sizeof(angle_field) == 16);
static_assert(offsetof(angle_field, seconds) == 8);
static_assert(offsetof(angle_field, hemisphere) == 12);

// Degrees split into whole degrees, minutes and seconds (carry at 59.999996 seconds); N/S for a
// latitude, E/W for a longitude.
angle_field degrees_to_angle_field(double degrees, bool latitude);
// Negative for S and W (either case).
double angle_field_to_degrees(const angle_field& a);
angle_field angle_at(const std::string& record, size_t offset);
void put_angle(std::string& record, size_t offset, const angle_field& a);

// The tangent plane record's scale factor k0 and the scale of the library's tangent plane class
// turned into each other. The host's plane divides by k0 (plane = ENU / k0, Inverse ENU = k0 *
// plane), the class multiplies by its scale (plane = k ENU): each is the other's reciprocal, so
// one function serves the reader and the formatter. A k0 of 0 or one that is not finite has no
// reciprocal and comes back as it is (the class then has no inverse and refuses what needs it).
inline double tangent_plane_scale(double k)
{
    return std::isfinite(k) && k != 0.0 ? 1.0 / k : k;
}

// The records of an id, or null.
const std::vector<std::string>* records_of(const geodetic_record_map& map, int32_t rec_id);
// The first record of an id, or null.
const std::string* first_record(const geodetic_record_map& map, int32_t rec_id);

} // namespace Vexlo::geo2::db
