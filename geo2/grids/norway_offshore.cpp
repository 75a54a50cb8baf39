#include "geo2/grids/norway_offshore.h"

#include "geo2/grids/model_settings.h"
#include "geo2/operations/polynomial.h"

namespace Vexlo::geo2 {

namespace {

constexpr double degrees_per_radian_value = 57.29577951308232;
constexpr double lat_62 = 1.0821041362364843;
constexpr double lat_65 = 1.1344640137963142;
constexpr double zone_width = 0.05235987755982988;

const ellipsoid& international_ellipsoid()
{
    static const ellipsoid e(6378388.0, 297.0);
    return e;
}

// The constant Helmert transforms H1 ... H4 and their exact inverses.
const affine& h(int k) { return norway_offshore_transform(k - 1); }
affine h_inverse(int k) { return affine(matrix_inverse(h(k).matrix())); }

// Linear interpolation of longitude, latitude and height.
point3 between(const point3& q, const point3& r, double w)
{
    return {q.x + w * (r.x - q.x), q.y + w * (r.y - q.y), q.z + w * (r.z - q.z)};
}

} // namespace

norway_offshore_base::norway_offshore_base(int32_t variant)
    : variant_(variant), to_geocentric_(international_ellipsoid()), to_geographic_(international_ellipsoid())
{
}

point3 norway_offshore_base::polynomial_shift(const point3& g, double sign)
{
    // The North Sea polynomial: latitude first (reduced by 55 deg), longitude second, shifts in
    // degrees, latitude shift first.
    static const polynomial_4 shift = [] {
        const auto definition = make_north_sea_polynomial();
        return polynomial_4(definition->coefficients_a.data(), definition->coefficients_b.data());
    }();
    const double lon = g.x * degrees_per_radian_value;
    const double lat = g.y * degrees_per_radian_value;
    const point3 s = shift.apply({lat - 55.0, lon, 0.0});
    return {(lon + sign * s.y) / degrees_per_radian_value, (lat + sign * s.x) / degrees_per_radian_value, g.z};
}

norway_offshore_1991::norway_offshore_1991(int32_t variant) : norway_offshore_base(variant), a1_(h(1)), a2_(h(4)) {}

point3 norway_offshore_1991::apply(const point3& p) const
{
    const point3 g = geographic(p);
    point3 c;
    if (variant_ == norway_north_sea_polynomial || g.y <= lat_62) {
        c = geocentric(polynomial_shift(g, 1.0));
    } else if (g.y >= lat_65) {
        c = a1_.apply(p);
    } else {
        const point3 q = polynomial_shift({g.x, lat_62, g.z}, 1.0);
        const point3 r = geographic(a1_.apply(geocentric({g.x, lat_65, g.z})));
        c = geocentric(between(q, r, (g.y - lat_62) / zone_width));
    }
    return a2_.apply(c);
}

std::unique_ptr<transform> norway_offshore_1991::inverse() const
{
    return std::make_unique<reverse_norway_offshore_1991>(variant_);
}

reverse_norway_offshore_1991::reverse_norway_offshore_1991(int32_t variant)
    : norway_offshore_base(variant), a1_inverse_(h_inverse(1)), a2_inverse_(h_inverse(4))
{
}

point3 reverse_norway_offshore_1991::apply(const point3& p) const
{
    const point3 c = a2_inverse_.apply(p);
    const point3 g = geographic(c);
    if (variant_ == norway_north_sea_polynomial || g.y <= lat_62) {
        return geocentric(polynomial_shift(g, -1.0));
    }
    if (g.y >= lat_65) {
        return geocentric(geographic(a1_inverse_.apply(c)));
    }
    const point3 q = polynomial_shift({g.x, lat_62, g.z}, -1.0);
    const point3 r = geographic(a1_inverse_.apply(geocentric({g.x, lat_65, g.z})));
    return geocentric(between(q, r, (g.y - lat_62) / zone_width));
}

norway_offshore_2001::norway_offshore_2001(int32_t variant)
    : norway_offshore_base(variant), a1_(h(4)), a2_(h(2)), a3_(h(3))
{
}

point3 norway_offshore_2001::apply(const point3& p) const
{
    const point3 g = geographic(p);
    if (g.y > lat_62) {
        return a2_.apply(p);
    }
    if (variant_ == norway_offshore_approximation) {
        return a3_.apply(p);
    }
    return a1_.apply(geocentric(polynomial_shift(g, 1.0)));
}

std::unique_ptr<transform> norway_offshore_2001::inverse() const
{
    return std::make_unique<reverse_norway_offshore_2001>(variant_);
}

reverse_norway_offshore_2001::reverse_norway_offshore_2001(int32_t variant)
    : norway_offshore_base(variant), a1_inverse_(h_inverse(4)), a2_inverse_(h_inverse(2)),
      a3_inverse_(h_inverse(3))
{
}

point3 reverse_norway_offshore_2001::apply(const point3& p) const
{
    // The zone is chosen by the latitude of H4's inverse of the point, also for the branches
    // that then apply H2's or H3's inverse to the point itself.
    const point3 g = geographic(a1_inverse_.apply(p));
    if (g.y > lat_62) {
        return a2_inverse_.apply(p);
    }
    if (variant_ == norway_offshore_approximation) {
        return a3_inverse_.apply(p);
    }
    return geocentric(polynomial_shift(g, -1.0));
}

norway_offshore_transformation::norway_offshore_transformation(int32_t method)
    : transformation(-1, 0, point3{}, 1.0)
{
    set_variant(method, false);
}

std::unique_ptr<geo2::operation> norway_offshore_transformation::create_operation()
{
    if (variant() >= norway_offshore_recommendation) {
        return std::make_unique<norway_offshore_operation_2001>(variant());
    }
    return std::make_unique<norway_offshore_operation>(variant());
}

std::string norway_offshore_transformation::default_method_name() const
{
    switch (variant()) {
    case norway_offshore_interpolation:
        return "Norway Offshore Interpolation";
    case norway_north_sea_polynomial:
        return "Norway North Sea Polynomial";
    case norway_offshore_recommendation:
        return "Norway Offshore Recommendation";
    case norway_offshore_approximation:
        return "Norway Offshore Approximation";
    default:
        return "unknown transformation";
    }
}

} // namespace Vexlo::geo2
