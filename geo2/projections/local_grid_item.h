// The definition of a local (engineering) grid: a site coordinate system tied to the projected
// grid by a shift, a rotation and a scale per axis, plus a vertical shift and scale. Values are
// addressed by the ids of local_grid_parameter_id_t for generic readers and writers; lengths are
// metres, angles radians, scales unitless, whatever the descriptive units say.
//
// The definition methods derive the result (scale triple, rotation pair) from definition values:
// 1 "ONE POINT" (a scale and an azimuth of each system at one point), 2 "TWO POINTS" (two points
// known in both systems); 11 "P6 RIGHT", 12 "P6 LEFT" and every other value derive nothing. A
// single azimuth a stands for the pair (a + pi/2, a): the y axis at a, the x axis a quarter turn
// clockwise from it.
#pragma once

#include "geo2/items/geodetic_item.h"
#include "geo2/items/mixins.h"
#include "geo2/items/position_item.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

enum local_grid_parameter_id_t : int32_t {
    lg_name = 0,
    lg_status = 1,
    lg_authority_name = 2,
    lg_authority_code = 3,
    lg_method_authority_name = 4,
    lg_method_authority_code = 5,
    lg_local_x = 8,
    lg_local_y = 9,
    lg_local_z = 10,
    lg_local_to_x = 11,
    lg_local_to_y = 12,
    lg_local_to_z = 13,
    lg_local_scale_x = 14,
    lg_local_scale_y = 15,
    lg_local_scale = 16,
    lg_local_azimuth_x = 17,
    lg_local_azimuth_y = 18,
    lg_local_azimuth = 19,
    lg_global_x = 20,
    lg_global_y = 21,
    lg_global_z = 22,
    lg_global_to_x = 23,
    lg_global_to_y = 24,
    lg_global_to_z = 25,
    lg_global_scale_x = 26,
    lg_global_scale_y = 27,
    lg_global_scale = 28,
    lg_global_azimuth_x = 29,
    lg_global_azimuth_y = 30,
    lg_global_azimuth = 31,
    lg_scale_x = 32,
    lg_scale_y = 33,
    lg_scale = 34,
    lg_rotation_x = 35,
    lg_rotation_y = 36,
    lg_rotation = 37,
    lg_auxiliary_scale_x = 38,
    lg_auxiliary_scale_y = 39,
    lg_auxiliary_scale = 40,
    lg_vertical_offset = 41,
    lg_linear_unit_name = 42,
    lg_linear_unit_factor = 43,
    lg_angular_unit_name = 44,
    lg_angular_unit_factor = 45,
    lg_scale_unit_name = 46,
    lg_scale_unit_factor = 47,
    lg_auxiliary_length = 48,
    lg_definition_method = 49,
    lg_count = 50,
};

inline constexpr int32_t local_grid_one_point = 1;
inline constexpr int32_t local_grid_two_points = 2;
inline constexpr int32_t local_grid_p6_right = 11;
inline constexpr int32_t local_grid_p6_left = 12;

// An (x axis, y axis) pair of azimuths or rotations, radians.
struct axis_pair {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const axis_pair&) const = default;
};

// A scale triple with no component at or below 2.220446049250313e-16 in magnitude: x becomes 1,
// then y the new x, then z 1. The reciprocal form makes the same replacements and inverts the rest.
point3 normalised_scale(const point3& s);
point3 reciprocal_scale(const point3& s);

class local_grid_item : public geodetic_method_item, public parameter_item<local_grid_parameter_id_t> {
public:
    local_grid_item();
    local_grid_item(const local_grid_item&) = default;
    local_grid_item& operator=(const local_grid_item&) = default;
    ~local_grid_item() override = default;

    // Identity, units (within 1.5696105811844188e-11), area of use, every value and the method.
    bool operator==(const local_grid_item& other) const;

    const std::string& item_name() const { return named_item::name; }

    const point3& local_origin() const { return local_origin_; }
    void set_local_origin(const point3& p, bool notify = true);
    const point3& local_to() const { return local_to_; }
    void set_local_to(const point3& p, bool notify = true);
    const point3& global_origin() const { return global_origin_; }
    void set_global_origin(const point3& p, bool notify = true);
    const point3& global_to() const { return global_to_; }
    void set_global_to(const point3& p, bool notify = true);
    const point3& local_scale() const { return local_scale_; }
    void set_local_scale(const point3& s, bool notify = true); // normalised
    const point3& global_scale() const { return global_scale_; }
    void set_global_scale(const point3& s, bool notify = true); // normalised
    const point3& result_scale() const { return result_scale_; }
    // Local := result := the triple, global := (1, 1, 1); not normalised here.
    void set_result_scale(const point3& s, bool notify = true);
    const axis_pair& local_azimuth() const { return local_azimuth_; }
    void set_local_azimuth(const axis_pair& a, bool notify = true);
    const axis_pair& global_azimuth() const { return global_azimuth_; }
    void set_global_azimuth(const axis_pair& a, bool notify = true);
    const axis_pair& result_rotation() const { return result_rotation_; }
    void set_result_rotation(const axis_pair& r, bool notify = true);
    const axis_pair& auxiliary_scale() const { return auxiliary_scale_; }
    double vertical_offset() const { return vertical_offset_; }
    double auxiliary_length() const { return auxiliary_length_; }
    int32_t definition_method() const { return definition_method_; }
    // "ONE POINT", "TWO POINTS", "P6 RIGHT", "P6 LEFT", else "default".
    static std::string method_text(int32_t method);

    // Stores a method other than 0, derives the result by the stored method, then prepares.
    virtual void update_grid(int32_t method);

    double get_parameter(local_grid_parameter_id_t id) const override;
    void set_parameter(local_grid_parameter_id_t id, double value, bool notify) override;
    void set_parameter_text(local_grid_parameter_id_t id, const std::string& text, bool notify) override;
    bool has_parameter(local_grid_parameter_id_t id) const override;
    std::string parameter_text(local_grid_parameter_id_t id) const override;
    int32_t parameter_kind(local_grid_parameter_id_t id) const override;
    bool needs_prepare(local_grid_parameter_id_t id) const override
    {
        return is_angular_parameter(id) || is_scale_parameter(id);
    }

    void set_default_units() override;
    void set_default_area() override;

protected:
    void mark(std::initializer_list<local_grid_parameter_id_t> ids, bool notify);
    // The global origin's z less the local origin's z times the result z scale.
    void derive_vertical_offset();

    point3 local_origin_{};
    point3 local_to_{};
    point3 global_origin_{};
    point3 global_to_{};
    point3 local_scale_{1.0, 1.0, 1.0};
    point3 global_scale_{1.0, 1.0, 1.0};
    point3 result_scale_{1.0, 1.0, 1.0};
    axis_pair local_azimuth_{};
    axis_pair global_azimuth_{};
    axis_pair result_rotation_{};
    axis_pair auxiliary_scale_{};
    double vertical_offset_ = 0.0;
    double auxiliary_length_ = 0.0;
    int32_t definition_method_ = 0;
};

} // namespace Vexlo::geo2
