// Datum transformations at three levels: the item (method identity, ellipsoids, type, working
// kind, generic offset, scale, accuracy, variant, as numbered parameters), the transformation
// that builds its operation and transform, and the definition that binds one transformation to
// a named source and target datum. Also the operation base of every transformation method and
// the null transformation.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/geodetic_item.h"
#include "geo2/items/mixins.h"
#include "geo2/operations/operation.h"
#include "geo2/operations/operation_builder.h"
#include "geo2/operations/transform.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

enum transformation_parameter_id_t : int32_t {
    tp_name = 0,
    tp_status = 1,
    tp_authority_name = 2,
    tp_authority_code = 3,
    tp_method_authority_name = 4,
    tp_method_authority_code = 5,
    tp_source_ellipsoid = 6,
    tp_target_ellipsoid = 8,
    tp_type = 10,
    tp_kind = 11,
    tp_offset_x = 12,
    tp_offset_y = 13,
    tp_offset_z = 14,
    tp_scale = 15,
    tp_linear_unit_name = 16,
    tp_linear_unit_factor = 17,
    tp_angular_unit_name = 18,
    tp_angular_unit_factor = 19,
    tp_scale_unit_name = 20,
    tp_scale_unit_factor = 21,
    tp_accuracy = 22,
    tp_variant = 23,
    tp_second_variant = 24,
    tp_count = 25,
};

class transformation_item : public geodetic_method_item, public parameter_item<transformation_parameter_id_t> {
public:
    transformation_item();
    transformation_item(int32_t type, int32_t kind, const point3& offset, double scale);
    transformation_item(int32_t type, int32_t kind, const datum_ellipsoid& source, const datum_ellipsoid& target,
                        const point3& offset, double scale);
    transformation_item(const transformation_item&) = default;
    transformation_item& operator=(const transformation_item& other);
    ~transformation_item() override = default;

    const datum_ellipsoid& source_ellipsoid() const { return source_ellipsoid_; }
    const datum_ellipsoid& target_ellipsoid() const { return target_ellipsoid_; }
    int32_t type() const { return type_; }
    int32_t kind() const { return kind_; }
    const point3& offset() const { return offset_; }
    double scale() const { return scale_; }
    double inverse_scale() const { return inverse_scale_; }
    double accuracy() const { return accuracy_; }
    int32_t variant() const { return variant_; }
    int32_t second_variant() const { return second_variant_; }

    void set_source_ellipsoid(const datum_ellipsoid& e, bool notify = true);
    void set_target_ellipsoid(const datum_ellipsoid& e, bool notify = true);
    void set_type(int32_t value, bool notify = true);
    void set_kind(int32_t value, bool notify = true);
    void set_offset(const point3& value, bool notify = true);
    // A zero scale is refused: the stored scale and its reciprocal stay finite.
    void set_scale(double value, bool notify = true);
    void set_accuracy(double value, bool notify = true);
    void set_variant(int32_t value, bool notify = true);
    void set_second_variant(int32_t value, bool notify = true);

    double get_parameter(transformation_parameter_id_t id) const override;
    void set_parameter(transformation_parameter_id_t id, double value, bool notify) override;
    void set_parameter_text(transformation_parameter_id_t id, const std::string& text, bool notify) override;
    bool has_parameter(transformation_parameter_id_t id) const override;
    std::string parameter_text(transformation_parameter_id_t id) const override;
    int32_t parameter_kind(transformation_parameter_id_t id) const override;
    void prepare() override {}
    bool needs_prepare(transformation_parameter_id_t id) const override
    {
        return id == tp_source_ellipsoid || id == tp_target_ellipsoid;
    }

    void set_default_units() override;
    void set_default_area() override;

protected:
    void swap_ellipsoids() { std::swap(source_ellipsoid_, target_ellipsoid_); }

private:
    datum_ellipsoid source_ellipsoid_;
    datum_ellipsoid target_ellipsoid_;
    int32_t type_ = 0;
    int32_t kind_ = 0;
    point3 offset_{};
    double scale_ = 1.0;
    double inverse_scale_ = 1.0;
    double accuracy_ = 0.0;
    int32_t variant_ = 0;
    int32_t second_variant_ = 0;
};

class transformation : public operation_builder, public transformation_item {
public:
    authorized_index_item source_datum;
    authorized_index_item target_datum;

    using transformation_item::transformation_item;
    transformation(const transformation& other)
        : operation_builder(), transformation_item(other), source_datum(other.source_datum),
          target_datum(other.target_datum)
    {
    }
    transformation& operator=(const transformation&) = delete;
    ~transformation() override = default;

    virtual std::unique_ptr<transformation> clone() const = 0;
    // One transform for the whole mapping: an identity when nothing changes, null when the
    // method cannot be one transform.
    virtual std::unique_ptr<transform> make_transform() const = 0;
    virtual bool is_identity() const = 0;
    // Exchanges the ellipsoids and the datum references.
    virtual void reverse();
    // The method's own code and name, used when the item names no method of its own.
    virtual int32_t epsg_method() const { return 0; }
    virtual std::string default_method_name() const { return {}; }

    std::string method_name() const override;
    geo2::authority method_authority() const override;
};

// A transformation bound to a named source and target datum: an edge of the datum graph.
class transformation_definition : public geodetic_item {
public:
    authorized_index_item source;
    authorized_index_item target;

    transformation_definition();
    transformation_definition(const transformation_definition& other);
    transformation_definition& operator=(const transformation_definition& other);
    ~transformation_definition() override = default;

    void set_datums(const std::string& source_name, const std::string& target_name, bool rename);
    void update_name();
    std::string source_datum_name() const { return source.name; }
    std::string target_datum_name() const { return target.name; }
    void set_datum_indexes(int32_t source_index, int32_t target_index);
    void reverse();
    // Also renames the ends of an operation already built.
    void reverse_and_rename();

    geo2::transformation* transformation() const { return transformation_.get(); }
    void set_transformation(std::unique_ptr<geo2::transformation> t) { transformation_ = std::move(t); }
    // Has the held transformation build its operation (it keeps owning it); null without one.
    geo2::operation* make_operation();
    // A new operation owned by the caller.
    std::unique_ptr<geo2::operation> make_new_operation() const;
    geo2::operation* built_operation() const;

    void set_default_unit() override;
    void set_default_area() override;
    bool is_status_11() const override;

private:
    std::unique_ptr<geo2::transformation> transformation_;
};

// The operation base of every transformation method: both ends in the working kind.
class transformation_operation : public operation {
public:
    transformation_operation(int32_t kind_code, uint32_t working_kind, std::string input_name,
                             std::string output_name)
        : operation(working_kind, working_kind, std::move(input_name), std::move(output_name), kind_code)
    {
    }
    transformation_operation(const transformation_operation&) = default;

    // A geographic position is replaced by the geocentric result its datum operation holds.
    const position_item& apply(const position_item& position) override;
    virtual const position_item& apply_from_geocentric(int32_t node);
    virtual const position_item& apply_from_geographic(int32_t node);

protected:
    // The start of a step in one direction: a position of the wrong side gets the input
    // policy's answer in the result side, and a position already computed keeps its cached
    // result; both return the result side. Null when the step has to compute.
    const position_item* settled(const position_item& position, bool forward_direction);
};

class null_transformation : public transformation {
public:
    // Type 0 in the creator's working kind; no ellipsoids and no parameters.
    explicit null_transformation(int32_t kind) { set_kind(kind, false); }
    null_transformation(const null_transformation&) = default;

    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return 0; }
    std::unique_ptr<geo2::transformation> clone() const override
    {
        return std::make_unique<null_transformation>(*this);
    }
    std::unique_ptr<transform> make_transform() const override { return std::make_unique<identity>(); }
    bool is_identity() const override { return true; }
    bool is_status_11() const override { return true; }
};

// Hands a position from one node to the other unchanged.
class null_transformation_operation : public transformation_operation {
public:
    explicit null_transformation_operation(uint32_t kind) : transformation_operation(0, kind, {}, {}) {}
    null_transformation_operation(const null_transformation_operation&) = default;

    void release() override {}
    std::unique_ptr<operation> clone() const override
    {
        return std::make_unique<null_transformation_operation>(*this);
    }
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
};

std::unique_ptr<transformation> make_null_transformation(int32_t kind);
std::unique_ptr<transformation> make_helmert_transformation();

} // namespace Vexlo::geo2
