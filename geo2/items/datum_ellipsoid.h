// The ellipsoid as a catalogued geodetic item, the built-in ellipsoids and their lookups.
#pragma once

#include "geo2/items/ellipsoid.h"
#include "geo2/items/geodetic_item.h"

#include <string>
#include <vector>

namespace Vexlo::geo2 {

// Identifiers of the values that ellipsoids, meridians and spheres report as text.
enum geodetic_parameter_id : int {
    parameter_authority_name = 2,
    parameter_authority_code = 3,
    parameter_name = 4,
    parameter_semi_major_axis = 6,
    parameter_semi_minor_axis = 7,
    parameter_flattening = 8,
    parameter_inverse_flattening = 9,
    parameter_eccentricity = 10,
    parameter_second_eccentricity = 11,
    parameter_meridian_name = 12,
    parameter_meridian_longitude = 13,
    parameter_unit_name = 14,
    parameter_unit_factor = 15,
};

class datum_ellipsoid : public ellipsoid, public geodetic_item {
public:
    // WGS 84, EPSG 7030.
    datum_ellipsoid();
    datum_ellipsoid(std::string ellipsoid_name, double a, double inverse_flattening);
    datum_ellipsoid(std::string ellipsoid_name, const ellipsoid& geometry);
    datum_ellipsoid(const datum_ellipsoid&) = default;
    datum_ellipsoid& operator=(const datum_ellipsoid& other);
    ~datum_ellipsoid() override = default;

    // Both axes within 1e-4 m; names, authorities and units are not compared.
    bool operator==(const datum_ellipsoid& other) const { return ellipsoid::operator==(other); }
    bool operator!=(const datum_ellipsoid& other) const { return !(*this == other); }

    // Mode 0 axes within 1e-4 m; 2 the name holds every text (ignoring case); 3 axes within the
    // tolerance; any other mode both the name test and the tolerance test.
    bool matches(const std::string& text, const datum_ellipsoid& other, int mode, double tolerance) const;
    bool matches(const std::vector<std::string>& texts, const datum_ellipsoid& other, int mode,
                 double tolerance) const;
    bool is_wgs84(int mode, double tolerance) const;
    bool is_grs80(int mode, double tolerance) const;

    std::string parameter_text(int id) const;

    void set_default_unit() override;
    void set_default_area() override;

    // The built-in ellipsoid with the code, or the undefined one (a = b = -1).
    static datum_ellipsoid from_epsg_code(int code);
    // The built-in ellipsoid the name designates, or the undefined one carrying the name.
    static datum_ellipsoid from_name(const std::string& text);
    static datum_ellipsoid undefined(const std::string& text);
};

datum_ellipsoid default_datum_ellipsoid();
datum_ellipsoid grs_1980();
datum_ellipsoid airy_1830();
datum_ellipsoid airy_modified_1849();
datum_ellipsoid bessel_1841();
datum_ellipsoid clarke_1866();
datum_ellipsoid clarke_1880_ign();
datum_ellipsoid clarke_1880_rgs();
datum_ellipsoid clarke_1880_arc();
datum_ellipsoid everest_1830_1967();
datum_ellipsoid international_1924();
datum_ellipsoid krassowsky_1940();
std::vector<datum_ellipsoid> builtin_ellipsoids();

} // namespace Vexlo::geo2
