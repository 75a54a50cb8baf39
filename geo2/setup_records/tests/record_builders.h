// Set-up records written field by field from their byte layouts, for the round-trip and parser
// tests: each builder fills one record image the way a set-up stores it.
#pragma once

#include "geo2/setup_records/record_map.h"

#include <cmath>
#include <string>

namespace setup_record_builders {

using namespace Vexlo::geo2::db;

inline std::string survey_unit(const std::string& name, double factor)
{
    std::string r = zero_record(rec_survey_unit);
    put_text(r, 0, 36, name);
    put_field(r, 40, factor);
    return r;
}

inline std::string datum(int32_t number, const std::string& name, const std::string& ellipsoid, double a,
                         double inverse_f, double unit = 1.0)
{
    std::string r = zero_record(rec_datum);
    put_field(r, 0, number);
    put_text(r, 4, 19, name);
    put_text(r, 23, 20, ellipsoid);
    put_field(r, 48, a);
    put_field(r, 56, unit);
    put_field(r, 64, inverse_f);
    // The prime meridian: Greenwich, EPSG 8901, attached as type 8900.
    put_field(r, 44, int16_t{8901});
    put_field(r, 46, int16_t{8900});
    return r;
}

// An angle field of decimal degrees, latitude (N/S) or longitude (E/W) form, split with the
// same carry as the set-ups.
inline void angle(std::string& r, size_t offset, double degrees, bool latitude)
{
    put_angle(r, offset, degrees_to_angle_field(degrees, latitude));
}

inline std::string projection(int32_t kind, const std::string& name, double unit = 1.0)
{
    std::string r = zero_record(rec_projection);
    put_field(r, 0, kind);
    put_field(r, 8, unit);
    put_text(r, 16, 60, name);
    return r;
}

// The projection record of a northern UTM zone with its Transverse Mercator record.
inline void utm_north(geodetic_record_map& records, int32_t zone)
{
    records[rec_projection].push_back(projection(1, "Universal Transverse Mercator (North Hemisphere)"));
    std::string tm = zero_record(rec_tm);
    put_field(tm, 0, zone);
    angle(tm, 4, 0.0, true);
    angle(tm, 20, 6.0 * zone - 183.0, false);
    put_field(tm, 48, 500000.0);
    put_field(tm, 56, 0.9996);
    records[rec_tm].push_back(tm);
}

// The projection record of the British National Grid (Transverse Mercator, 49 N 2 W, false
// origin 400 km E -100 km N, k0 0.9996012717) with its Transverse Mercator record.
inline void british_national_grid(geodetic_record_map& records)
{
    records[rec_projection].push_back(projection(3, "Transverse Mercator (North Orientated)"));
    std::string tm = zero_record(rec_tm);
    angle(tm, 4, 49.0, true);
    angle(tm, 20, -2.0, false);
    put_field(tm, 40, -100000.0);
    put_field(tm, 48, 400000.0);
    put_field(tm, 56, 0.9996012717);
    records[rec_tm].push_back(tm);
}

// RecId 228 as a set-up without height models holds it for the survey datum (selector 0).
inline std::string no_height_models()
{
    std::string r = zero_record(rec_chart_datum);
    put_field(r, 8, int32_t{-999});
    for (const size_t block : {size_t{16}, size_t{592}}) {
        put_field(r, block + 280, int32_t{1000});
    }
    return r;
}

} // namespace setup_record_builders
