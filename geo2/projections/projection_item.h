// The definition of one map projection method with its parameter values: the ellipsoid, the
// natural origin, the false origin, the scale factors and the further angles and lengths some
// methods need, each addressed by a numeric id for generic readers and writers.
//
// Angles are radians and lengths metres throughout; the unit fields (ids 19 to 24) only describe
// the units the definition was written in, nothing here converts by them.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/datum_sphere.h"
#include "geo2/items/geodetic_item.h"
#include "geo2/items/mixins.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Vexlo::geo2 {

// Ids of the projection parameters (28 ids, 0 to 27).
enum projection_parameter_id_t : int32_t {
    pp_name = 0,
    pp_status = 1,
    pp_authority_name = 2,
    pp_authority_code = 3,
    pp_method_authority_name = 4,
    pp_method_authority_code = 5,
    pp_ellipsoid = 6,
    pp_latitude_of_origin = 7,
    pp_longitude_of_origin = 8,
    pp_false_easting = 9,
    pp_false_northing = 10,
    pp_scale_factor = 11,
    pp_standard_parallel_1 = 12,
    pp_standard_parallel_2 = 13,
    pp_azimuth = 14,
    pp_rectified_grid_angle = 15,
    pp_zone_width = 16,
    pp_radius_of_auxiliary_sphere = 17,
    pp_vertical_offset = 18,
    pp_linear_unit_name = 19,
    pp_linear_unit_factor = 20,
    pp_angular_unit_name = 21,
    pp_angular_unit_factor = 22,
    pp_scale_unit_name = 23,
    pp_scale_unit_factor = 24,
    pp_accuracy = 25,
    pp_variant = 26,
    pp_orientation = 27,
    pp_count = 28,
};

// Axis orientations (id 27): 1 easting/northing, 2 westing/southing, 3 westing/northing; any
// other value is the method's default (easting/northing).
inline constexpr int32_t orientation_east_north = 1;
inline constexpr int32_t orientation_west_south = 2;
inline constexpr int32_t orientation_west_north = 3;

// Authority names of the library.
inline constexpr const char* epsg_authority = "EPSG";
inline constexpr const char* vexlo_authority = "VEXLO";

// A natural origin, ordered as a geographic point: longitude, then latitude (radians).
struct geographic_origin {
    double longitude = 0.0;
    double latitude = 0.0;
    bool operator==(const geographic_origin&) const = default;
};

// A false origin (metres): easting, then northing.
struct grid_origin {
    double easting = 0.0;
    double northing = 0.0;
    bool operator==(const grid_origin&) const = default;
};

// Scale factors of the three result axes (easting, northing, height).
struct axis_scale {
    double x = 1.0;
    double y = 1.0;
    double z = 1.0;
    bool operator==(const axis_scale&) const = default;
};

class projection_item : public geodetic_method_item, public parameter_item<projection_parameter_id_t> {
public:
    // Name empty, WGS 84, origin and false origin 0, k0 and the axis factors 1, everything else 0.
    projection_item();
    // The false origin is stored as given (no orientation yet); the axis factors become (k0, k0, 1).
    projection_item(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                    double k0);
    // A sphere: the ellipsoid is made from the sphere's name and radius with e = 0.
    projection_item(const datum_sphere& s, const geographic_origin& origin, const grid_origin& false_origin,
                    double k0);
    projection_item(const projection_item&) = default;
    projection_item& operator=(const projection_item&) = default;
    ~projection_item() override = default;

    // The item name (the name of the projection definition, such as "UTM zone 31N").
    const std::string& item_name() const { return named_item::name; }
    void set_item_name(const std::string& text) { named_item::name = text; }

    // Components at or below 2.220446049250313e-16 in magnitude are replaced: kx by 1, ky by kx,
    // kz by 1, so that no reciprocal is taken of zero.
    virtual void set_scale_factor(const axis_scale& k);
    virtual void set_scale_factor(double kx, double ky, double kz);
    // (k, k, 1).
    virtual void set_scale_factor(double k);

    // Typed access. Every setter marks the ids it sets; with `notify` it calls parameter_changed
    // once (with the highest id) when needs_prepare holds for one of them.
    const datum_ellipsoid& ellipsoid() const { return ellipsoid_; }
    void set_ellipsoid(const datum_ellipsoid& e, bool notify = true);
    const geographic_origin& origin() const { return origin_; }
    void set_origin(const geographic_origin& o, bool notify = true);
    // The values that were passed in; the formulas read the stored, orientation-signed ones.
    grid_origin false_origin() const;
    void set_false_origin(const grid_origin& o, bool notify = true);
    double scale_factor() const { return k0_; }
    const axis_scale& axis_scale_factors() const { return axis_; }
    double standard_parallel_1() const { return standard_parallel_1_; }
    void set_standard_parallel_1(double value, bool notify = true);
    double standard_parallel_2() const { return standard_parallel_2_; }
    void set_standard_parallel_2(double value, bool notify = true);
    double azimuth() const { return azimuth_; }
    void set_azimuth(double value, bool notify = true);
    double rectified_grid_angle() const { return rectified_grid_angle_; }
    void set_rectified_grid_angle(double value, bool notify = true);
    double radius_of_auxiliary_sphere() const { return radius_of_auxiliary_sphere_; }
    void set_radius_of_auxiliary_sphere(double value, bool notify = true);
    double vertical_offset() const { return vertical_offset_; }
    void set_vertical_offset(double value, bool notify = true);
    int32_t variant() const { return variant_; }
    // Nothing at all happens when the value is unchanged.
    void set_variant(int32_t value, bool notify = true);
    int32_t orientation() const { return orientation_; }
    // Nothing at all happens when the value is unchanged; the stored false origin is not
    // converted (a class may do so in parameter_changed).
    void set_orientation(int32_t value, bool notify = true);

    double get_parameter(projection_parameter_id_t id) const override;
    void set_parameter(projection_parameter_id_t id, double value, bool notify) override;
    void set_parameter_text(projection_parameter_id_t id, const std::string& text, bool notify) override;
    bool has_parameter(projection_parameter_id_t id) const override;
    std::string parameter_text(projection_parameter_id_t id) const override;
    int32_t parameter_kind(projection_parameter_id_t id) const override;
    bool needs_prepare(projection_parameter_id_t id) const override { return id == pp_ellipsoid; }

    // "meter", "degree", "unity" and the "World" area.
    void set_default_units() override;
    void set_default_area() override;

protected:
    // Clears every defined bit, then marks exactly the given ids (without notification).
    void define_exactly(std::initializer_list<projection_parameter_id_t> ids);
    // Marks the ids; with `notify` calls parameter_changed(highest) when one of them needs it.
    void mark_and_notify(std::initializer_list<projection_parameter_id_t> ids, bool notify);

    // The false origin as the formulas read it (orientation applied).
    double stored_false_easting() const { return false_origin_.easting; }
    double stored_false_northing() const { return false_origin_.northing; }
    void set_stored_false_origin(const grid_origin& o) { false_origin_ = o; }
    void negate_stored_false_origin(bool easting, bool northing);

    datum_ellipsoid ellipsoid_;
    geographic_origin origin_{};
    grid_origin false_origin_{};
    double k0_ = 1.0;
    axis_scale axis_{};
    axis_scale inverse_axis_{};
    double standard_parallel_1_ = 0.0;
    double standard_parallel_2_ = 0.0;
    double azimuth_ = 0.0;
    double rectified_grid_angle_ = 0.0;
    double zone_width_ = 0.0;
    double radius_of_auxiliary_sphere_ = 0.0;
    double vertical_offset_ = 0.0;
    double accuracy_ = 0.0;
    int32_t variant_ = 0;
    int32_t orientation_ = 0;
};

} // namespace Vexlo::geo2
