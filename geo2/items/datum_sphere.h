// The spherical earth model: one radius in metres, and its catalogued form with the built-in
// spheres and their lookups.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/geodetic_item.h"

#include <string>
#include <vector>

namespace Vexlo::geo2 {

class sphere {
public:
    double radius = 0.0;

    explicit sphere(double radius_metres) : radius(radius_metres) {}
    sphere(const sphere&) = default;
    sphere& operator=(const sphere&) = default;
    virtual ~sphere() = default;

    // Radii closer than 1e-4 m.
    bool operator==(const sphere& other) const;
    bool operator!=(const sphere& other) const { return !(*this == other); }
};

class datum_sphere : public sphere, public geodetic_item {
public:
    datum_sphere(std::string sphere_name, double radius_metres);
    datum_sphere(std::string sphere_name, const sphere& geometry);
    datum_sphere(const datum_sphere&) = default;
    datum_sphere& operator=(const datum_sphere& other);
    ~datum_sphere() override = default;

    bool operator==(const datum_sphere& other) const { return sphere::operator==(other); }
    bool operator!=(const datum_sphere& other) const { return !(*this == other); }

    std::string parameter_text(int id) const;

    void set_default_unit() override;
    void set_default_area() override;

    // The built-in sphere with the code, or the undefined one (radius -1).
    static datum_sphere from_epsg_code(int code);
    static datum_sphere from_name(const std::string& text);
    static datum_sphere undefined(const std::string& text);
};

datum_sphere earth();
datum_sphere grs_1980_sphere();
datum_sphere wgs_1984_sphere();
datum_sphere nautical_sphere();
std::vector<datum_sphere> builtin_spheres();

} // namespace Vexlo::geo2
