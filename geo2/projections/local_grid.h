// The transforms of a local grid definition: projected ("global", kind 4116) coordinates to
// local (engineering, kind 4120) ones and back, with the global origin (X0, Y0, Z0), the local
// origin (x0, y0, z0), the result scale (sx, sy, sz) and the rotation r in use:
//   x = x0 + sx (dX cos r - dY sin r), y = y0 + sy (dX sin r + dY cos r), z = z0 + sz (Z - Z0).
// Sine and cosine are cached by prepare, which every change of an angle or scale, every
// definition operation, copy, clone and inverse runs. All four classes report the EPSG
// similarity transformation code 9621 (negated in reverse).
#pragma once

#include "geo2/operations/transform.h"
#include "geo2/projections/local_grid_item.h"

#include <memory>

namespace Vexlo::geo2 {

class local_grid_base : public transform, public local_grid_item {
public:
    using transform::name;
    local_grid_base() = default;
    local_grid_base(const local_grid_base& other) : transform(other), local_grid_item(other) { prepare(); }
    local_grid_base& operator=(const local_grid_base& other);

    // Method 2 from two points known in both systems.
    virtual void define_two_points(const point3& local_origin, const point3& local_to, const point3& global_origin,
                                   const point3& global_to);
    // Method 1 from the scale and the single azimuth of each system at one point.
    virtual void define_one_point(const point3& local_origin, const point3& global_origin, const point3& local_scale,
                                  const point3& global_scale, double local_azimuth, double global_azimuth);
    // The result scale triple as given and the rotation from the global azimuth; the definition
    // method and the local origin keep their values.
    virtual void define_by_axis_scales(const point3& global_origin, const point3& scale, double global_azimuth);
    // One scale (s, s, 1) and one rotation; the definition method and local origin keep theirs.
    virtual void define_by_scale(const point3& global_origin, double scale, double rotation);

    // Normalises the result scale and caches the sine and cosine of the smaller rotation.
    void prepare() override;

    double sin_rotation() const { return sin_; }
    double cos_rotation() const { return cos_; }

protected:
    point3 global_to_local(const point3& p) const;
    point3 local_to_global(const point3& p) const;

    double sin_ = 0.0;
    double cos_ = 1.0;
};

// Global to local, "Local Grid".
class local_grid : public local_grid_base {
public:
    local_grid() = default;
    local_grid(const point3& global_origin, double scale, double rotation)
    {
        define_by_scale(global_origin, scale, rotation);
    }
    local_grid(const point3& global_origin, const point3& scale, double global_azimuth)
    {
        define_by_axis_scales(global_origin, scale, global_azimuth);
    }
    explicit local_grid(const local_grid_base& other) : local_grid_base(other) {}

    point3 apply(const point3& p) const override { return global_to_local(p); }
    std::unique_ptr<transform> clone() const override { return std::make_unique<local_grid>(*this); }
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_projected_metres; }
    uint16_t output_kind() const override { return kind_engineering_metres; }
    const std::type_info& type() const override { return typeid(local_grid); }
    int32_t epsg_method() const override { return 9621; }
    std::string name() const override { return "Local Grid"; }
    uint32_t tag() const override { return make_tag("floc"); }
};

class reverse_local_grid : public local_grid_base {
public:
    reverse_local_grid() = default;
    reverse_local_grid(const point3& global_origin, double scale, double rotation)
    {
        define_by_scale(global_origin, scale, rotation);
    }
    explicit reverse_local_grid(const local_grid_base& other) : local_grid_base(other) {}

    point3 apply(const point3& p) const override { return local_to_global(p); }
    std::unique_ptr<transform> clone() const override { return std::make_unique<reverse_local_grid>(*this); }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<local_grid>(*this); }
    uint16_t input_kind() const override { return kind_engineering_metres; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    const std::type_info& type() const override { return typeid(reverse_local_grid); }
    int32_t epsg_method() const override { return -9621; }
    std::string name() const override { return "Local Grid"; }
    uint32_t tag() const override { return make_tag("rloc"); }
};

// Global to local for an engineering datum, "Engineering Grid".
class engineering_grid : public local_grid_base {
public:
    engineering_grid() = default;
    engineering_grid(const point3& local_origin, const point3& global_origin, const point3& local_scale,
                     const point3& global_scale, double local_azimuth, double global_azimuth)
    {
        define_one_point(local_origin, global_origin, local_scale, global_scale, local_azimuth, global_azimuth);
    }
    engineering_grid(const point3& local_origin, const point3& local_to, const point3& global_origin,
                     const point3& global_to)
    {
        define_two_points(local_origin, local_to, global_origin, global_to);
    }
    explicit engineering_grid(const local_grid_base& other) : local_grid_base(other) {}

    point3 apply(const point3& p) const override { return global_to_local(p); }
    std::unique_ptr<transform> clone() const override { return std::make_unique<engineering_grid>(*this); }
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_projected_metres; }
    uint16_t output_kind() const override { return kind_engineering_metres; }
    const std::type_info& type() const override { return typeid(engineering_grid); }
    int32_t epsg_method() const override { return 9621; }
    std::string name() const override { return "Engineering Grid"; }
    uint32_t tag() const override { return make_tag("feng"); }
};

class reverse_engineering_grid : public local_grid_base {
public:
    reverse_engineering_grid() = default;
    // The one-point definition with both scale triples taken as their reciprocals.
    reverse_engineering_grid(const point3& local_origin, const point3& global_origin, const point3& local_scale,
                             const point3& global_scale, double local_azimuth, double global_azimuth)
    {
        define_one_point(local_origin, global_origin, reciprocal_scale(local_scale), reciprocal_scale(global_scale),
                         local_azimuth, global_azimuth);
    }
    explicit reverse_engineering_grid(const local_grid_base& other) : local_grid_base(other) {}

    point3 apply(const point3& p) const override { return local_to_global(p); }
    std::unique_ptr<transform> clone() const override { return std::make_unique<reverse_engineering_grid>(*this); }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<engineering_grid>(*this); }
    uint16_t input_kind() const override { return kind_engineering_metres; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    const std::type_info& type() const override { return typeid(reverse_engineering_grid); }
    int32_t epsg_method() const override { return -9621; }
    std::string name() const override { return "Engineering Grid"; }
    uint32_t tag() const override { return make_tag("reng"); }
};

} // namespace Vexlo::geo2
