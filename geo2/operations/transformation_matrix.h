// Helmert-type datum transformations in geocentric coordinates: geocentric translations,
// seven-parameter Position Vector / Coordinate Frame, Molodensky-Badekas, the fixed reference
// height form, the time-dependent forms, and the operation that applies them in a chain.
#pragma once

#include "geo2/operations/datum_copies.h"
#include "geo2/operations/datum_operations.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/transformation.h"

#include <memory>

namespace Vexlo::geo2 {

// A definition of a geocentric datum transformation that can be edited, reversed and copied, and
// from which operations are created. Its parameters are public and hold plain numbers in the
// current units, so code that writes them directly must use linear_unit, angular_unit and
// scale_unit; the unit setters convert them.
class transformation_matrix : public transformation {
public:
    point3 translation{};
    point3 rotation{};
    // The point that rotation and scaling refer to, in the linear unit. It stays at the origin for
    // the translation and seven-parameter constructors.
    point3 evaluation_point{};
    double scale_difference = 0.0;
    // Ellipsoidal heights in the linear unit, which matter only while uses_reference_heights is
    // true.
    double source_reference_height = 0.0;
    double target_reference_height = 0.0;
    bool uses_reference_heights = false;
    // 1: Position Vector rotations; 0: Coordinate Frame.
    int32_t position_vector = 0;
    // 0 exact rotation, 1 small-angle, 2 linearised; other values act as 0.
    int32_t rotation_model = 0;

    transformation_matrix();
    transformation_matrix(const point3& t, const unit_of_measure& linear);
    transformation_matrix(const point3& t, const point3& r, double ds, const unit_of_measure& linear,
                          const unit_of_measure& angular, const unit_of_measure& scale, int32_t pv, int32_t model);
    transformation_matrix(const point3& t, const point3& r, const point3& p, double ds,
                          const unit_of_measure& linear, const unit_of_measure& angular,
                          const unit_of_measure& scale, int32_t pv, int32_t model);
    transformation_matrix(const transformation_matrix&) = default;
    ~transformation_matrix() override = default;

    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return operation_transformation_matrix; }
    // Each concrete definition has to override this with its own type; otherwise a copy would lose
    // the derived part.
    std::unique_ptr<geo2::transformation> clone() const override
    {
        return std::make_unique<transformation_matrix>(*this);
    }
    std::unique_ptr<transform> make_transform() const override;
    bool is_identity() const override;
    void reverse() override;
    int32_t epsg_method() const override;
    std::string default_method_name() const override;
    // Tells the type of definition apart, not whether rates are in effect.
    virtual bool is_time_dependent() const { return false; }
    // Called by reverse through virtual dispatch, so a derived type that adds parameters must
    // override it and call the base version as well.
    virtual void invert_parameters();
    virtual void clear_parameters();

    void set_linear_unit(const std::string& unit_name, double unit_factor) override;
    void set_linear_unit(const unit_of_measure& u) override;
    void set_angular_unit(const std::string& unit_name, double unit_factor) override;
    void set_angular_unit(const unit_of_measure& u) override;
    void set_scale_unit(const std::string& unit_name, double unit_factor) override;
    void set_scale_unit(const unit_of_measure& u) override;
    // A negative angular factor selects the Position Vector convention.
    void complete_angular_unit() override;
    void set_default_units() override;
    // The default setters replace the unit without rescaling: a stored 5 stays 5 and is read in
    // the new unit. The set_linear_unit, set_angular_unit and set_scale_unit overloads convert the
    // numbers instead.
    void set_default_linear_unit() override { linear_unit = unit_meter(); }
    void set_default_angular_unit() override { angular_unit = unit_arcsecond(); }
    void set_default_scale_unit() override { scale_unit = unit_part_per_million(); }
    // The hook that set_reference_heights runs after a change. Here it only completes the units;
    // the epoch type replaces it with its evaluation.
    void prepare() override { complete_units(); }

    // Without a unit argument the heights count as linear_unit values; the overloads with a unit
    // convert both ways by the ratio of factors.
    void set_reference_heights(double source, double target);
    void set_reference_heights(double source, double target, const unit_of_measure& unit);
    bool get_reference_heights(double& source, double& target) const;
    bool get_reference_heights(double& source, double& target, const unit_of_measure& unit) const;

protected:
    // Rescales the stored values of one dimension after a unit change (old / new factor).
    virtual void rescale_linear(double f);
    // A derived type that stores more values of the same dimension must override these and call
    // the base version, as the epoch type does, so that its values stay in one unit.
    virtual void rescale_angular(double f);
    virtual void rescale_scale(double f);

private:
    // Shared by the six unit setters. It takes the unit as a reference to the member itself, since
    // the setter must change that same object for the old and new factors to differ.
    template <class Setter>
    void change_unit(unit_of_measure& u, void (transformation_matrix::*rescale)(double), Setter&& set);
};

// A copy of a matrix definition that works at fixed reference heights: 0 m on the Bessel 1841
// side and 43 m on the other; null when an argument is missing.
std::unique_ptr<transformation_matrix> make_reference_height_variant(const transformation_matrix* definition,
                                                                     const geodetic_datum* source,
                                                                     const geodetic_datum* target);

// Has no data; its virtual destructor makes it polymorphic, so a definition can be recognised with
// dynamic_cast and destroyed through this base.
class epoch_item {
public:
    virtual ~epoch_item() = default;
};

// Adds reference values and yearly rates to a matrix definition. The inherited parameters act as
// the evaluated result for effective_epoch, so make_transform needs no knowledge of time. Code
// that changes an epoch, a reference value or a rate has to call prepare for the change to reach
// them.
class transformation_matrix_epoch : public transformation_matrix, public epoch_item {
public:
    // 0 switches the time shift off and 3 holds the parameters at the reference epoch. Kinds 1 and
    // 2 evaluate alike but differ in time_form when no fixed epoch was given.
    int32_t epoch_kind = 0;
    // Decimal year at which the reference values hold; 0.0 means not set and disables the rates.
    double reference_epoch = 0.0;
    // The epoch the definition was given, or 0.0 if the current year was used. time_form reads it
    // to tell these cases apart.
    double fixed_epoch = 0.0;
    // The epoch prepare evaluates for: the fixed epoch if there is one, else the year found at
    // construction, or 0.0 when no shift applies.
    double effective_epoch = 0.0;
    point3 reference_translation{};
    // Change per year, in the same unit as the value it belongs to, as for the other two rates.
    point3 translation_rate{};
    point3 reference_rotation{};
    point3 rotation_rate{};
    double reference_scale_difference = 0.0;
    double scale_difference_rate = 0.0;

    transformation_matrix_epoch(int32_t kind, double t0, const point3& t, const point3& r, double ds,
                                const unit_of_measure& linear, const unit_of_measure& angular,
                                const unit_of_measure& scale, int32_t pv, int32_t model);
    transformation_matrix_epoch(int32_t kind, double t0, const point3& t, const point3& r, const point3& p, double ds,
                                const unit_of_measure& linear, const unit_of_measure& angular,
                                const unit_of_measure& scale, int32_t pv, int32_t model);
    transformation_matrix_epoch(int32_t kind, double t0, double epoch, const point3& t, const point3& r, double ds,
                                const point3& t_rate, const point3& r_rate, double ds_rate,
                                const unit_of_measure& linear, const unit_of_measure& angular,
                                const unit_of_measure& scale, int32_t pv, int32_t model);
    transformation_matrix_epoch(int32_t kind, double t0, double epoch, const point3& t, const point3& r,
                                const point3& p, double ds, const point3& t_rate, const point3& r_rate,
                                double ds_rate, const unit_of_measure& linear, const unit_of_measure& angular,
                                const unit_of_measure& scale, int32_t pv, int32_t model);
    transformation_matrix_epoch(const transformation_matrix_epoch&) = default;

    std::unique_ptr<geo2::transformation> clone() const override
    {
        return std::make_unique<transformation_matrix_epoch>(*this);
    }
    int32_t epsg_method() const override;
    std::string default_method_name() const override;
    // True for this type even when time_form gives 0 and the method is reported as a static one.
    bool is_time_dependent() const override { return true; }
    void invert_parameters() override;
    void clear_parameters() override;
    // Evaluates the parameters at the effective epoch.
    void prepare() override;

protected:
    void rescale_linear(double f) override;
    void rescale_angular(double f) override;
    void rescale_scale(double f) override;

private:
    // Calls prepare at its end, so constructors run it last, after store_reference and the rates.
    void set_epochs(int32_t kind, double t0, double epoch);
    void store_reference(const point3& t, const point3& r, double ds);
    // 1 time-dependent, 2 time-specific, 0 neither.
    int time_form() const;
};

// The chain step that applies a Helmert-type transform between the geocentric forms of two
// datums, optionally at fixed ellipsoidal heights.
class transformation_matrix_operation : public transformation_operation {
public:
    // Leaves the step without a transform; set_transform has to supply one before positions are
    // passed through.
    transformation_matrix_operation(int32_t kind_code, std::string input_name, std::string output_name);
    explicit transformation_matrix_operation(std::unique_ptr<transform> forward_transform);
    // Building a step this way switches on the fixed-height path, whatever the two heights are.
    transformation_matrix_operation(std::unique_ptr<transform> forward_transform, double source_height,
                                    double target_height);
    explicit transformation_matrix_operation(const transformation_matrix& definition);
    transformation_matrix_operation(const transformation_matrix_operation& other);

    // Takes ownership of the transform. The heights and the fixed-height flag aren't touched.
    void set_transform(std::unique_ptr<transform> forward_transform);
    const transform* forward_transform() const { return transforms_.forward(); }
    const transform* inverse_transform() const { return transforms_.inverse(); }
    bool fixed_height() const { return fixed_height_; }

    // Also drops the fixed heights, so a transform set later runs in the plain form until heights
    // are supplied through a new object.
    void release() override;
    std::unique_ptr<operation> clone() const override
    {
        return std::make_unique<transformation_matrix_operation>(*this);
    }
    // The result refers to an item of this step, or to the one settled returned, so copy it if it
    // must outlive the next call.
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
    void clear_positions() override;
    void set_position_names(const std::string& first, const std::string& second, bool reversed) override;
    void set_nodes(int32_t first, int32_t second, bool reversed) override;
    bool to_geographic(position_item& w, const position_item& target) override;
    bool to_geocentric(position_item& w, const position_item& target) override;

private:
    // Serves both directions; the flag selects the transform, the reference height and which item
    // receives the result.
    const position_item& fixed_height_step(const position_item& position, bool forward_direction);

    // Set from the forward transform alone, and asked for either direction when a position is
    // passed through.
    transform_pair transforms_;
    // Heights on the forward input and output side. The forward step measures from the first, the
    // inverse step from the second.
    double source_height_ = 0.0;
    double target_height_ = 0.0;
    bool fixed_height_ = false;
    // Datum copies private to this step, used for its geographic and geocentric conversions. Names
    // and node ids are passed on to them whenever those of the step change.
    datum_operation_copies datums_;
};

} // namespace Vexlo::geo2
