/*
 * Shifts longitude, latitude and height directly between two datums, by fixed offsets or by the
 * Molodensky formulas in standard, abridged or averaged form. The Molodensky transforms work out
 * their position-independent terms when constructed or prepared, so apply has only the per-point
 * part left. The definition selects a transform from its variant and wraps it in an operation.
 * That operation runs the transform in either direction, reuses the last result for an unchanged
 * position and fetches a geographic position when it is handed a geocentric one.
 */
#include "geo2/operations/transformation_geographic.h"

#include "geo2/items/position_item.h"

#include <cmath>

namespace Vexlo::geo2 {

namespace {

// One arc-second in radians.
constexpr double arc_second = 4.84813681109536e-6;

// A shifted longitude (radians) back into [-pi, pi]: the shifts are small, so a point near the
// antimeridian may step just past it. Longitudes already inside are returned unchanged.
double wrap_shifted_longitude(double lambda)
{
    constexpr double half_turn = 3.141592653589793;
    // The remainder is taken to the nearest whole turn, so 3.15 becomes 3.15 - 6.283185 =
    // -3.133185.
    return std::fabs(lambda) > half_turn ? std::remainder(lambda, 2.0 * half_turn) : lambda;
}

} // namespace

point3 geographic_offset::apply(const point3& p) const
{
    // The offsets must be in the units of the point, radians for x and y. Only longitude is
    // periodic, so only x is wrapped.
    return {wrap_shifted_longitude(p.x + offsets_.x), p.y + offsets_.y, p.z + offsets_.z};
}

molodensky_base::molodensky_base(const ellipsoid& source, const ellipsoid& target, const point3& translation)
    : source_(source), target_(target), translation_(translation)
{
    // A virtual call made here could not reach a derived prepare, so the base version is named
    // outright; each derived constructor runs its own derive afterwards.
    molodensky_base::prepare();
}

// Differences are target minus source. From an axis of 6378388 to one of 6378137, delta_a_ is
// -251.
void molodensky_base::prepare()
{
    delta_a_ = target_.semi_major_axis - source_.semi_major_axis;
    delta_f_ = target_.flattening - source_.flattening;
}

molodensky::molodensky(const ellipsoid& source, const ellipsoid& target, const point3& translation)
    : molodensky_base(source, target, translation)
{
    derive();
}

// The order matters: derive reads delta_a_ and delta_f_, which the base call refreshes. Changing
// an ellipsoid without running this would leave the constants of the old pair.
void molodensky::prepare()
{
    molodensky_base::prepare();
    derive();
}

// Collects the factors that do not depend on the point. All use the source ellipsoid's axes,
// because the shifts are evaluated at the source position. p1_ and p2_ carry the flattening
// change, p3_ and p4_ the change of the major axis.
void molodensky::derive()
{
    const double a = source_.semi_major_axis;
    const double b = source_.semi_minor_axis;
    p1_ = a / b * delta_f_;
    p2_ = b / a * delta_f_;
    p3_ = source_.eccentricity_squared / a * delta_a_;
    p4_ = a * delta_a_;
}

point3 molodensky::apply(const point3& p) const
{
    const double lambda = p.x;
    const double phi = p.y;
    const double h = p.z;
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    const double sin_lambda = std::sin(lambda);
    const double cos_lambda = std::cos(lambda);
    const double rho = source_.meridian_radius_sin(sin_phi);
    const double nu = source_.prime_vertical_radius_sin(sin_phi);
    const point3& t = translation_;
    // The equatorial part of the translation as seen along the point's meridian: it equals t.x at
    // longitude 0 and t.y at a quarter turn.
    const double k = t.x * cos_lambda + t.y * sin_lambda;
    // The eastward part of the translation divided by the radius of the parallel. With t = (0,
    // 100, 0) at longitude 0 on the equator, height 0 and a = 6378137, this is 100 / 6378137,
    // about 1.568e-5 radians. The divisor shrinks toward the poles, so the shift grows without
    // limit there.
    const double d_lambda = (-t.x * sin_lambda + t.y * cos_lambda) / ((nu + h) * cos_phi);
    // The last two terms are the northward part of the translation; the first group corrects for
    // the changed ellipsoid and vanishes on the equator, where sin_phi is 0.
    const double d_phi =
        (((p2_ + p3_) * nu + p1_ * rho) * sin_phi * cos_phi + t.z * cos_phi - k * sin_phi) / (rho + h);
    // On the equator nu equals a, so p4_ / nu is just delta_a_: a target axis longer by 251 lowers
    // the height by 251 before the translation is added.
    const double d_h = k * cos_phi + t.z * sin_phi - p4_ / nu + p2_ * nu * sin_phi * sin_phi;
    return {wrap_shifted_longitude(lambda + d_lambda), phi + d_phi, h + d_h};
}

// Uses the same formulas from the other side, with the ellipsoids exchanged and the translation
// negated. The formulas are approximations evaluated at the starting point, so a round trip comes
// back very close to the start but not exactly to it.
std::unique_ptr<transform> molodensky::inverse() const
{
    return std::make_unique<molodensky>(target_, source_, negated(translation_));
}

molodensky_abridged::molodensky_abridged(const ellipsoid& source, const ellipsoid& target, const point3& translation,
                                         bool averaged)
    : molodensky_base(source, target, translation), averaged_(averaged)
{
    derive();
}

void molodensky_abridged::prepare()
{
    molodensky_base::prepare();
    derive();
}

void molodensky_abridged::derive()
{
    // Scales the angular shifts by the ratio of an arc-second to its sine, about 1 + 3.9e-12.
    k_ = arc_second / std::sin(arc_second);
    // The same expression for each ellipsoid. f_term_ belongs to source_ and g_term_ to target_,
    // and shifts must be given the matching pair.
    f_term_ = source_.semi_major_axis * delta_f_ + source_.flattening * delta_a_;
    g_term_ = target_.semi_major_axis * delta_f_ + target_.flattening * delta_a_;
}

// Returns longitude, latitude and height shifts before k_ is applied. The height of the point is
// not a parameter: the divisors are the bare radii rho and nu, where the standard form adds h.
point3 molodensky_abridged::shifts(const ellipsoid& e, double f_term, double lambda, double phi) const
{
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    const double sin_lambda = std::sin(lambda);
    const double cos_lambda = std::cos(lambda);
    const double rho = e.meridian_radius_sin(sin_phi);
    const double nu = e.prime_vertical_radius_sin(sin_phi);
    const point3& t = translation_;
    const double k = t.x * cos_lambda + t.y * sin_lambda;
    const double d_phi = (t.z * cos_phi - k * sin_phi + 2.0 * f_term * sin_phi * cos_phi) / rho;
    const double d_lambda = -(t.x * sin_lambda - t.y * cos_lambda) / (nu * cos_phi);
    const double d_h = t.z * sin_phi + k * cos_phi + f_term * sin_phi * sin_phi - delta_a_;
    return {d_lambda, d_phi, d_h};
}

point3 molodensky_abridged::apply(const point3& p) const
{
    point3 d = shifts(source_, f_term_, p.x, p.y);
    // The averaged form evaluates the shifts again at the shifted point on the target ellipsoid
    // and takes the mean, so height shifts of 10.0 and 10.4 give 10.2. The intermediate longitude
    // needs no wrapping because it is used only in sine and cosine.
    if (averaged_) {
        const point3 d2 = shifts(target_, g_term_, p.x + k_ * d.x, p.y + k_ * d.y);
        d = {(d.x + d2.x) / 2.0, (d.y + d2.y) / 2.0, (d.z + d2.z) / 2.0};
    }
    return {wrap_shifted_longitude(p.x + k_ * d.x), p.y + k_ * d.y, p.z + d.z};
}

std::unique_ptr<transform> molodensky_abridged::inverse() const
{
    return std::make_unique<molodensky_abridged>(target_, source_, negated(translation_), averaged_);
}

// The definition.

transformation_geographic::transformation_geographic(double p1, double p2, double p3)
    : transformation(4, kind_geographic_radians, point3{p1, p2, p3}, 1.0)
{
    set_variant(offsets, false);
}

// Here the three values are the translation used by the Molodensky formulas, not angles. averaged
// has an effect only together with abridged; the standard form ignores it.
transformation_geographic::transformation_geographic(const datum_ellipsoid& source, const datum_ellipsoid& target,
                                                     double p1, double p2, double p3, bool abridged, bool averaged)
    : transformation(4, kind_geographic_radians, source, target, point3{p1, p2, p3}, 1.0)
{
    set_variant(!abridged ? standard_molodensky : averaged ? averaged_abridged_molodensky : abridged_molodensky,
                false);
}

// Zero offsets alone are not enough: between different ellipsoids the Molodensky formulas still
// move a point through the axis and flattening differences.
bool transformation_geographic::is_identity() const
{
    const point3& p = offset();
    return std::fabs(p.x) <= zero_limit && std::fabs(p.y) <= zero_limit && std::fabs(p.z) <= zero_limit &&
           source_ellipsoid() == target_ellipsoid();
}

std::unique_ptr<transform> transformation_geographic::make_transform() const
{
    if (is_identity()) {
        return std::make_unique<identity>();
    }
    switch (variant()) {
    case offsets:
        return std::make_unique<geographic_offset>(offset());
    case standard_molodensky:
        return std::make_unique<molodensky>(source_ellipsoid(), target_ellipsoid(), offset());
    case averaged_abridged_molodensky:
        return std::make_unique<molodensky_abridged>(source_ellipsoid(), target_ellipsoid(), offset(), true);
    // Takes abridged_molodensky and any other variant number as the plain abridged form, although
    // epsg_method answers -1 for an unlisted number.
    default:
        return std::make_unique<molodensky_abridged>(source_ellipsoid(), target_ellipsoid(), offset(), false);
    }
}

std::unique_ptr<geo2::operation> transformation_geographic::create_operation()
{
    return std::make_unique<transformation_geo_operation>(make_transform());
}

// Completes the base reversal by inverting the scale and negating the offset, so (1, -2, 3)
// becomes (-1, 2, -3). The setters stay silent and prepare runs once at the end, when ellipsoids
// and offset agree again.
void transformation_geographic::reverse()
{
    transformation::reverse();
    set_scale(inverse_scale(), false);
    set_offset(negated(offset()), false);
    prepare();
}

int32_t transformation_geographic::epsg_method() const
{
    switch (variant()) {
    case offsets:
        // A height offset within zero_limit makes this the two-dimensional method.
        // default_method_name uses the same test, and the two must stay alike so that code and
        // name match.
        return std::fabs(offset().z) <= zero_limit ? 9619 : 9660;
    case standard_molodensky:
        return 9604;
    case abridged_molodensky:
    case averaged_abridged_molodensky:
        return 9605;
    default:
        return -1;
    }
}

std::string transformation_geographic::default_method_name() const
{
    switch (variant()) {
    case offsets:
        return std::fabs(offset().z) <= zero_limit ? "Geographic2D Offsets" : "Geographic3D Offsets";
    case standard_molodensky:
        return "Molodensky";
    case abridged_molodensky:
    case averaged_abridged_molodensky:
        return "Abridged Molodensky";
    default:
        return "unknown transformation";
    }
}

// The operation.

transformation_geo_operation::transformation_geo_operation(int32_t kind_code, std::string input_name,
                                                           std::string output_name)
    : transformation_operation(kind_code, kind_geographic_radians, std::move(input_name), std::move(output_name))
{
}

// Takes ownership of the transform and leaves the position names empty for the caller to set.
transformation_geo_operation::transformation_geo_operation(std::unique_ptr<transform> forward_transform)
    : transformation_geo_operation(operation_transformation_geo, {}, {})
{
    set_transform(std::move(forward_transform));
}

// The transform is made once, here; changing the definition's variant later does not switch the
// operation to another method.
transformation_geo_operation::transformation_geo_operation(const transformation_geographic& definition)
    : transformation_geo_operation(definition.make_transform())
{
}

void transformation_geo_operation::set_transform(std::unique_ptr<transform> forward_transform)
{
    transforms_.set(std::move(forward_transform));
}

void transformation_geo_operation::release() { transforms_.reset(); }

const position_item& transformation_geo_operation::apply(const position_item& position)
{
    // The reverse of the base class test: this operation works in geographic radians, so a
    // geocentric position is the one replaced, by the geographic result for its node.
    if (position.kind & kind_geocentric) {
        return apply_from_geographic(position.node_id);
    }
    return operation::apply(position);
}

const position_item& transformation_geo_operation::forward(const position_item& position)
{
    return step(position, true);
}

const position_item& transformation_geo_operation::inverse(const position_item& position)
{
    return step(position, false);
}

const position_item& transformation_geo_operation::step(const position_item& position, bool forward_direction)
{
    // Checked before the cache, so a direction without a transform throws even when the position
    // is the one last computed.
    const transform* t = transforms_.direction(forward_direction);
    if (!t) {
        throw invalid_transformation(this, position.point);
    }
    if (const position_item* done = settled(position, forward_direction)) {
        return *done;
    }
    position_item& from = forward_direction ? input_ : output_;
    position_item& to = forward_direction ? output_ : input_;
    from.store(position.point);
    to.store(position.point);
    position_item& w = work_;
    w.assign_values(from);
    // The transformed point goes into the scratch item, so w holds the geographic result while to
    // is still being filled.
    w.store(t->apply(position.point));
    to_geocentric(w, to);
    // Point and mask are taken from w after to_geocentric has worked on the result, so the
    // returned point is the geographic one whatever that call left there.
    to.point = w.point;
    to.valid_mask = w.valid_mask;
    return to;
}

} // namespace Vexlo::geo2
