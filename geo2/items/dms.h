// Angles in degrees: packed sexagesimal forms (DDD.MMSSsss, DDDMMSS.sss, DDD.MMmmm, DDDMM.mmm),
// the split into degrees, minutes and seconds with rounding and carries, and the texts of a
// coordinate pair with hemisphere letters.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

struct dms_angle {
    uint32_t degrees = 0;
    double decimal_degrees = 0.0;
    uint32_t minutes = 0;
    double decimal_minutes = 0.0;
    uint32_t seconds = 0;
    double decimal_seconds = 0.0;
    bool negative = false; // below -1e-10

    dms_angle() = default;
    explicit dms_angle(double value);
};

struct dms_point {
    dms_angle x; // longitude of a geographic position
    dms_angle y; // latitude

    struct xy {
        double x;
        double y;
    };

    dms_point() = default;
    dms_point(double x_degrees, double y_degrees) : x(x_degrees), y(y_degrees) {}
    explicit dms_point(const xy& point) : x(point.x), y(point.y) {}
};

// precision: 1 degrees, 2 minutes, 3 seconds.
void round_dms(dms_angle& angle, int32_t decimals, int32_t precision);
dms_point round_dms_point(const dms_point& point, int32_t decimals, int32_t precision);
// Lowers each decimal field above half a unit of the last decimal by that half, so that a
// later rounding cuts instead of rounding up.
void truncate_dms(dms_angle& angle, int32_t decimals);
dms_point truncate_dms_point(const dms_point& point, int32_t decimals);

std::string dms_text_lat_lon(const dms_point& point);
std::string dms_text_lon_lat(const dms_point& point);
std::u16string dms_wtext_lat_lon(const dms_point& point);
std::u16string dms_wtext_lon_lat(const dms_point& point);

double sexagesimal_dms_to_degrees(double value);
double packed_dms_to_degrees(double value);
double sexagesimal_dm_to_degrees(double value);
double packed_dm_to_degrees(double value);
double degrees_to_sexagesimal_dms(double degrees, int32_t decimals);
double degrees_to_packed_dms(double degrees, int32_t decimals);
double degrees_to_sexagesimal_dm(double degrees, int32_t decimals);
double degrees_to_packed_dm(double degrees, int32_t decimals);

} // namespace Vexlo::geo2
