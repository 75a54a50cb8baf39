// Prime meridians: the longitude east of Greenwich (radians) and its catalogued form with the
// built-in meridians and their lookups.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/geodetic_item.h"

#include <string>
#include <vector>

namespace Vexlo::geo2 {

class prime_meridian {
public:
    double longitude = 0.0;

    explicit prime_meridian(double longitude_radians) : longitude(longitude_radians) {}
    prime_meridian(const prime_meridian&) = default;
    prime_meridian& operator=(const prime_meridian&) = default;
    virtual ~prime_meridian() = default;

    // Longitudes closer than 1.5696105811844188e-11 rad (0.1 mm on the earth).
    bool operator==(const prime_meridian& other) const;
    bool operator!=(const prime_meridian& other) const { return !(*this == other); }
};

class datum_meridian : public prime_meridian, public geodetic_item {
public:
    // Greenwich, EPSG 8901.
    datum_meridian();
    datum_meridian(std::string meridian_name, double longitude_radians);
    datum_meridian(std::string meridian_name, const prime_meridian& meridian);
    datum_meridian(const datum_meridian&) = default;
    datum_meridian& operator=(const datum_meridian& other);
    ~datum_meridian() override = default;

    bool operator==(const datum_meridian& other) const { return prime_meridian::operator==(other); }
    bool operator!=(const datum_meridian& other) const { return !(*this == other); }

    std::string parameter_text(int id) const;

    void set_default_unit() override;
    void set_default_area() override;

    // The built-in meridian with the code, or the undefined one (longitude 2 pi).
    static datum_meridian from_epsg_code(int code);
    // The first built-in whose name the text contains (ignoring case), or the undefined one.
    static datum_meridian from_name(const std::string& text);
    static datum_meridian undefined(const std::string& text);
};

// The longitude that marks a meridian no catalogue entry matched.
inline constexpr double undefined_meridian_longitude = 6.283185307179586;

// Packed D.MMSSsss values in degrees (EPSG 9110).
unit_of_measure unit_sexagesimal_dms();

datum_meridian greenwich();
std::vector<datum_meridian> builtin_meridians();

} // namespace Vexlo::geo2
