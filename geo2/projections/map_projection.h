// The base of every map projection: a coordinate transform that is also a projection method
// definition. Each method is a pair of classes, a forward class M (geographic radians, kind 274,
// to projected metres, kind 4116) and a reverse class reverse_M derived from it.
//
// A forward formula works at unit scale relative to the natural or false origin; the common tail
// then multiplies by the axis scale factors and adds the stored false origin. A reverse formula
// undoes the two steps first. Heights pass through, scaled by the height axis factor.
//
// The measures (grid convergence, point and line scale factors) take geographic points whatever
// the direction of the object; a reverse object measures through its forward inverse.
//
// Points a method cannot map (outside its domain, not-a-number input, or a result that would not
// be finite) throw undefined_result ("geo2::error: result not defined") carrying the input point.
#pragma once

#include "geo2/operations/geo_error.h"
#include "geo2/operations/transform.h"
#include "geo2/projections/projection_item.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace Vexlo::geo2 {

// Point scale factors: along the grid east-west line (or the parallel) first, along the grid
// north-south line (or the meridian) second.
struct scale_pair {
    double first = 1.0;
    double second = 1.0;
};

class map_projection : public transform, public projection_item {
public:
    using projection_item::projection_item;
    map_projection() = default;
    map_projection(const map_projection&) = default;
    map_projection& operator=(const map_projection&) = default;
    ~map_projection() override = default;

    // The transform's name (the method name); the definition's own name is item_name().
    using transform::name;
    using projection_item::scale_factor;

    const std::type_info& type() const override { return typeid(*this); }
    // The stored method identity, or the class's own: its name and ("EPSG", its method code).
    std::string method_name() const override { return method.name.empty() ? name() : method.name; }
    geo2::authority method_authority() const override;

    // Grid convergence in radians: the angle from true north to grid north, positive clockwise.
    virtual double convergence(const point3& p1, const point3& p2) const;
    virtual double convergence(const point3& p) const;
    virtual scale_pair scale_factor(const point3& p) const;
    // The ratio of grid distance to geodesic distance between two points.
    virtual double scale_factor(const point3& p1, const point3& p2) const;
    virtual bool is_conformal() const = 0;
    virtual bool is_utm() const { return false; }
    virtual bool is_ups() const { return false; }

    // The common tail of the formulas. Forward: (x kx, y ky, z kz), then (FE + x, FN + y, z).
    point3 scale_axes(const point3& p, bool reverse) const
    {
        return reverse ? point3{p.x * inverse_axis_.x, p.y * inverse_axis_.y, p.z * inverse_axis_.z}
                       : point3{p.x * axis_.x, p.y * axis_.y, p.z * axis_.z};
    }
    point3 shift_false_origin(const point3& p, bool reverse) const
    {
        return reverse ? point3{p.x - false_origin_.easting, p.y - false_origin_.northing, p.z}
                       : point3{false_origin_.easting + p.x, false_origin_.northing + p.y, p.z};
    }

protected:
    // Unit-scale formula result to grid coordinates, and back.
    point3 to_grid(const point3& p) const { return shift_false_origin(scale_axes(p, false), false); }
    point3 from_grid(const point3& p) const { return scale_axes(shift_false_origin(p, true), true); }

    // The measures without the kind check, on this object as the forward projection.
    double numeric_convergence(const point3& p) const;
    double line_scale(const point3& p1, const point3& p2) const;
    // The short-line point form: (along the parallel, along the meridian).
    scale_pair short_line_scale(const point3& p) const;

    // Throws undefined_result carrying `p`; out of line, so that the checks below stay small
    // enough to inline into every formula.
    [[noreturn]] static void throw_undefined_result(const point3& p);
    // Throws undefined_result for not-a-number or infinite coordinates.
    static void require_finite_input(const point3& p)
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) [[unlikely]] {
            throw_undefined_result(p);
        }
    }
    // A geographic input: finite, latitude within [-pi/2, pi/2].
    static void require_geographic(const point3& p)
    {
        if (!(std::isfinite(p.x) && std::fabs(p.y) <= std::numbers::pi / 2.0)) [[unlikely]] {
            throw_undefined_result(p);
        }
    }
    // A result is returned only when its horizontal coordinates are finite.
    static const point3& require_finite_result(const point3& result, const point3& input)
    {
        if (!std::isfinite(result.x) || !std::isfinite(result.y)) [[unlikely]] {
            throw_undefined_result(input);
        }
        return result;
    }

private:
    // The forward projection of this object: itself, or its inverse held in `owned`; null when
    // the kinds are neither (274, 4116) nor (4116, 274).
    const map_projection* forward_projection(std::unique_ptr<transform>& owned) const;
};

// An owned clone of the transform when it is a map projection (either direction); none otherwise.
std::unique_ptr<map_projection> clone_map_projection(const transform* t);

// The reverse class of a projection method M: grid coordinates back to geographic ones through
// M's inverse (its protected apply_inverse), with M's definition and derived constants. Its tag
// is M's with 'r' in place of the leading 'f', its EPSG code M's negated.
template <class M>
class reverse_projection final : public M {
public:
    using M::M;
    reverse_projection() = default;
    explicit reverse_projection(const M& forward) : M(forward) {}
    reverse_projection(const reverse_projection&) = default;
    reverse_projection& operator=(const reverse_projection&) = default;

    point3 apply(const point3& p) const override { return this->apply_inverse(p); }
    std::unique_ptr<transform> clone() const override { return std::make_unique<reverse_projection>(*this); }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<M>(*this); }
    uint16_t input_kind() const override { return kind_projected_metres; }
    uint16_t output_kind() const override { return kind_geographic_radians; }
    int32_t epsg_method() const override { return -M::epsg_method(); }
    uint32_t tag() const override { return (M::tag() & 0x00FFFFFFu) | (static_cast<uint32_t>('r') << 24); }
};

} // namespace Vexlo::geo2
