#include "geo2/projections/projection_registry.h"

#include "geo2/projections/albers_equal_area.h"
#include "geo2/projections/american_polyconic.h"
#include "geo2/projections/lambert_conic_conformal_1sp.h"
#include "geo2/projections/lambert_conic_conformal_1sp_west.h"
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/lambert_conic_conformal_2sp_belgium.h"
#include "geo2/projections/lambert_conic_conformal_2sp_michigan.h"
#include "geo2/projections/mercator.h"
#include "geo2/projections/transverse_mercator.h"
#include "geo2/projections/transverse_mercator_south.h"

#include <array>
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
    auto p = std::make_unique<transverse_mercator>(a.ellipsoid, a.origin, a.false_origin, a.scale_factor);
    p->set_variant(5, false);
    p->prepare();
    return p;
}

made mercator_b(const arguments& a)
{
    return std::make_unique<mercator>(a.ellipsoid, a.origin.longitude, a.standard_parallel_1, a.false_origin);
}

made mercator_c(const arguments& a)
{
    return std::make_unique<mercator>(a.ellipsoid, a.origin.longitude, a.origin.latitude, a.standard_parallel_1,
                                      a.false_origin);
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
