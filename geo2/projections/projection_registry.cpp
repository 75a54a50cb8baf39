#include "geo2/projections/projection_registry.h"

#include "geo2/projections/albers_equal_area.h"
#include "geo2/projections/american_polyconic.h"
#include "geo2/projections/cassini_soldner.h"
#include "geo2/projections/equidistant_cylindrical.h"
#include "geo2/projections/hotine_oblique_mercator.h"
#include "geo2/projections/laborde_oblique_mercator.h"
#include "geo2/projections/lambert_azimuthal_equal_area.h"
#include "geo2/projections/lambert_conic_conformal_1sp.h"
#include "geo2/projections/lambert_conic_conformal_1sp_west.h"
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/lambert_conic_conformal_2sp_belgium.h"
#include "geo2/projections/lambert_conic_conformal_2sp_michigan.h"
#include "geo2/projections/mercator.h"
#include "geo2/projections/new_zealand_map_grid.h"
#include "geo2/projections/oblique_stereographic.h"
#include "geo2/projections/polar_stereographic.h"
#include "geo2/projections/pseudo_mercator.h"
#include "geo2/projections/tangent_plane.h"
#include "geo2/projections/transverse_mercator.h"
#include "geo2/projections/transverse_mercator_south.h"
#include "geo2/projections/transverse_mercator_zoned_grid.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace Vexlo::geo2 {

namespace {

using arguments = projection_arguments;
using made = std::unique_ptr<map_projection>;

// Constructors of the forms (ellipsoid, origin, false origin, k0) and (..., k0, phi1, phi2).
template <class M>
made origin_form(const arguments& a)
{
    return std::make_unique<M>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor);
}

template <class M>
made two_parallel_form(const arguments& a)
{
    return std::make_unique<M>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor, a.standard_parallel_1,
                               a.standard_parallel_2);
}

made zoned_grid(const arguments& a)
{
    return std::make_unique<transverse_mercator_zoned_grid>(a.ellipsoid, a.origin, a.zone_width, a.false_origin,
                                                            a.scale_factor);
}

made mercator_b(const arguments& a)
{
    return std::make_unique<mercator>(a.ellipsoid, a.origin.longitude, a.standard_parallel_1, a.false_origin);
}

// Variant C from a standard parallel; without one, from the scale factor (the set-up's form).
made mercator_c(const arguments& a)
{
    if (a.standard_parallel_1 == 0.0 && std::fabs(a.scale_factor - 1.0) > zero_limit) {
        return std::make_unique<mercator>(a.ellipsoid, a.origin.longitude, a.origin.latitude, a.false_origin,
                                          a.scale_factor);
    }
    return std::make_unique<mercator>(a.ellipsoid, a.origin.longitude, a.origin.latitude, a.standard_parallel_1,
                                      a.false_origin);
}

template <int32_t Variant>
made polar_stereographic_parallel(const arguments& a)
{
    return std::make_unique<polar_stereographic>(a.ellipsoid, a.origin.longitude, a.standard_parallel_1,
                                                 a.false_origin, Variant);
}

made equidistant_cylindrical_form(const arguments& a)
{
    // Only the standard parallel defines it when the latitude of origin is 0.
    if (a.origin.latitude == 0.0) {
        return std::make_unique<equidistant_cylindrical>(a.ellipsoid, a.origin.longitude, a.standard_parallel_1,
                                                         a.false_origin);
    }
    return std::make_unique<equidistant_cylindrical>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor);
}

made equidistant_cylindrical_spherical_form(const arguments& a)
{
    return std::make_unique<equidistant_cylindrical_spherical>(a.ellipsoid, a.origin, a.standard_parallel_1,
                                                               a.false_origin, a.scale_factor);
}

template <hotine_oblique_mercator::false_origin_at At>
made oblique_mercator_form(const arguments& a)
{
    return std::make_unique<hotine_oblique_mercator>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor, a.azimuth,
                                                     a.rectified_grid_angle, At);
}

// The Swiss form: Hotine variant B with an initial line and grid angle of 90 degrees, whatever the
// arguments say of them.
made swiss_oblique_form(const arguments& a)
{
    constexpr double quarter_turn = 1.5707963267948966;
    return std::make_unique<hotine_oblique_mercator>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor,
                                                     quarter_turn, quarter_turn,
                                                     hotine_oblique_mercator::false_origin_at::projection_centre);
}

// Laborde: the centre, its false origin, kc and the azimuth of the initial line.
made laborde_form(const arguments& a)
{
    return std::make_unique<laborde_oblique_mercator>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor,
                                                      a.azimuth);
}

made plate_carree_form(const arguments& a) { return std::make_unique<plate_carree>(a.ellipsoid); }

made tangent_plane_form(const arguments& a)
{
    return std::make_unique<tangent_plane>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor, a.vertical_offset,
                                           a.rectified_grid_angle);
}

const std::array methods{
    projection_method{9807, "Transverse Mercator", origin_form<transverse_mercator>},
    projection_method{9824, "Transverse Mercator Zoned Grid System", zoned_grid},
    projection_method{9808, "Transverse Mercator South Orientated", origin_form<transverse_mercator_south>},
    projection_method{9801, "Lambert Conformal Conic 1SP", origin_form<lambert_conic_conformal_1sp>},
    projection_method{9826, "Lambert Conformal Conic 1SP West", origin_form<lambert_conic_conformal_1sp_west>},
    projection_method{9802, "Lambert Conformal Conic 2SP", two_parallel_form<lambert_conic_conformal_2sp>},
    projection_method{9803, "Lambert Conformal Conic 2SP Belgium",
                      two_parallel_form<lambert_conic_conformal_2sp_belgium>},
    projection_method{1051, "Lambert Conformal Conic 2SP Michigan",
                      two_parallel_form<lambert_conic_conformal_2sp_michigan>},
    projection_method{9822, "Albers Conic Equal Area", two_parallel_form<albers_equal_area>},
    projection_method{9818, "Polyconic", origin_form<american_polyconic>},
    projection_method{9804, "Mercator 1SP", origin_form<mercator>},
    projection_method{9805, "Mercator 2SP", mercator_b},
    projection_method{1108, "Mercator (Variant C)", mercator_c},
    projection_method{1044, "Mercator (Variant C)", mercator_c},
    projection_method{1024, "Popular Visualisation Pseudo Mercator", origin_form<pseudo_mercator>},
    projection_method{9809, "Oblique Stereographic", origin_form<stereographic>},
    projection_method{9806, "Cassini-Soldner", origin_form<cassini_soldner>},
    projection_method{9812, "Hotine Oblique Mercator (variant A)",
                      oblique_mercator_form<hotine_oblique_mercator::false_origin_at::natural_origin>},
    projection_method{9815, "Hotine Oblique Mercator (variant B)",
                      oblique_mercator_form<hotine_oblique_mercator::false_origin_at::projection_centre>},
    projection_method{9814, "Swiss Oblique Cylindrical", swiss_oblique_form},
    projection_method{9813, "Laborde Oblique Mercator", laborde_form},
    projection_method{1028, "Equidistant Cylindrical", equidistant_cylindrical_form},
    projection_method{1029, "Equidistant Cylindrical (Spherical)", equidistant_cylindrical_spherical_form},
    projection_method{9825, "Pseudo Plate Carree", plate_carree_form},
    projection_method{9820, "Lambert Azimuthal Equal Area", origin_form<lambert_azimuthal_equal_area>},
    projection_method{9811, "New Zealand Map Grid", origin_form<new_zealand_map_grid>},
    projection_method{9810, "Polar Stereographic (variant A)", origin_form<polar_stereographic>},
    projection_method{9829, "Polar Stereographic (variant B)", polar_stereographic_parallel<2>},
    projection_method{9830, "Polar Stereographic (variant C)", polar_stereographic_parallel<3>},
    projection_method{9995, "Tangent Plane", tangent_plane_form},
};

} // namespace

std::span<const projection_method> projection_methods() { return methods; }

const projection_method* find_projection_method(int32_t epsg_method)
{
    const int32_t code = std::abs(epsg_method);
    for (const projection_method& m : methods) {
        if (m.epsg_method == code) {
            return &m;
        }
    }
    return nullptr;
}

std::unique_ptr<map_projection> make_projection(int32_t epsg_method, const projection_arguments& arguments)
{
    const projection_method* m = find_projection_method(epsg_method);
    return m ? m->create(arguments) : nullptr;
}

} // namespace Vexlo::geo2
