/*
 * Turns Helmert-type parameter sets into coordinate transforms and runs them as steps on
 * geocentric positions. A transformation_matrix keeps its numbers in its own linear, angular and
 * scale units; make_transform multiplies the factors in, and create_operation wraps the result in
 * a transformation_matrix_operation, with fixed reference heights if they were set. The epoch
 * variant keeps reference values and yearly rates next to the current parameters, and prepare
 * derives the current ones, so the reference values and rates must be in place before it runs. The
 * operation writes into its input and output items and returns a reference to one of them on the
 * ordinary path, so a later call overwrites an earlier result.
 */
#include "geo2/operations/transformation_matrix.h"

#include "foundation/time/vexlo_time.h"
#include "geo2/items/position_item.h"
#include "geo2/operations/affine.h"

#include <cmath>

namespace Vexlo::geo2 {

namespace {


point3 scaled(const point3& p, double f) { return {p.x * f, p.y * f, p.z * f}; }
point3 plus(const point3& a, const point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

} // namespace

// Starts as a set of zero parameters in metres, arcseconds and parts per million. The other
// constructors delegate here first and then replace what they were given, so a units argument they
// lack, such as the angular unit of a pure translation, keeps these defaults.
transformation_matrix::transformation_matrix()
{
    set_type(1, false);
    set_kind(kind_geocentric_metres, false);
    linear_unit = unit_meter();
    angular_unit = unit_arcsecond();
    scale_unit = unit_part_per_million();
}

transformation_matrix::transformation_matrix(const point3& t, const unit_of_measure& linear)
    : transformation_matrix()
{
    translation = t;
    linear_unit = linear;
    set_variant(1, false);
    complete_units();
}

// A seven-parameter set is built as the ten-parameter one with its evaluation point at the origin.
// The delegated constructor leaves variant 3 behind, so the variant has to be lowered to 2
// afterwards, or the method code and name would be those of Molodensky-Badekas.
transformation_matrix::transformation_matrix(const point3& t, const point3& r, double ds,
                                             const unit_of_measure& linear, const unit_of_measure& angular,
                                             const unit_of_measure& scale, int32_t pv, int32_t model)
    : transformation_matrix(t, r, point3{}, ds, linear, angular, scale, pv, model)
{
    set_variant(2, false);
}

transformation_matrix::transformation_matrix(const point3& t, const point3& r, const point3& p, double ds,
                                             const unit_of_measure& linear, const unit_of_measure& angular,
                                             const unit_of_measure& scale, int32_t pv, int32_t model)
    : transformation_matrix()
{
    translation = t;
    rotation = r;
    evaluation_point = p;
    scale_difference = ds;
    linear_unit = linear;
    angular_unit = angular;
    scale_unit = scale;
    position_vector = pv;
    rotation_model = model;
    set_variant(3, false);
    // Units are completed last, once position_vector holds pv: completing a negative angular
    // factor sets position_vector to 1, and a later assignment would overwrite that choice.
    complete_units();
}

// The flag decides, not the heights themselves, because 0.0 is a valid reference height. Without
// the flag the step transforms points at their own height.
std::unique_ptr<geo2::operation> transformation_matrix::create_operation()
{
    if (uses_reference_heights) {
        return std::make_unique<transformation_matrix_operation>(make_transform(), source_reference_height,
                                                                 target_reference_height);
    }
    return std::make_unique<transformation_matrix_operation>(make_transform());
}

// Builds a new transform from the current parameters on each call, so later edits to the
// definition don't reach operations created earlier. For an epoch definition the current
// parameters are those prepare last evaluated.
std::unique_ptr<transform> transformation_matrix::make_transform() const
{
    if (is_identity()) {
        return std::make_unique<identity>();
    }
    // The stored numbers are in user units and are multiplied by the unit factors only here. With
    // a scale factor of 1e-6, a stored scale difference of 2.5 enters the matrix as 0.0000025.
    const double fl = linear_unit.factor;
    const double fa = angular_unit.factor;
    const double fs = scale_unit.factor;
    const point3 t = scaled(translation, fl);
    // The evaluation point shares the linear unit with the translation, so both take the same
    // factor.
    const point3 p = scaled(evaluation_point, fl);
    const point3 r = scaled(rotation, fa);
    return molodensky_badekas_affine(
        p, t, helmert_linear_part(r, scale_difference * fs, position_vector == 1 ? 1 : 0, rotation_model));
}

// Compares the stored numbers, before unit factors, with zero_limit. The evaluation point is left
// out on purpose of the arithmetic: without shift, rotation or scale change, the point one rotates
// about has no effect.
bool transformation_matrix::is_identity() const
{
    for (double v : {translation.x, translation.y, translation.z, rotation.x, rotation.y, rotation.z,
                     scale_difference}) {
        if (std::fabs(v) > zero_limit) {
            return false;
        }
    }
    return true;
}

// Turns the definition round in place. invert_parameters is virtual, so an epoch definition flips
// its reference values and rates in the same call. The heights belong to the two ends and swap
// with them: a pair of 0 and 43 becomes 43 and 0.
void transformation_matrix::reverse()
{
    transformation::reverse();
    invert_parameters();
    std::swap(source_reference_height, target_reference_height);
}

// Maps the variant, and for variants 2 and 3 the rotation convention, to an EPSG method code. 0
// stands for the identity variant and -1 for a variant that isn't handled.
int32_t transformation_matrix::epsg_method() const
{
    switch (variant()) {
    case 0:
        return 0;
    case 1:
        return 1031;
    case 2:
        return position_vector == 1 ? 1033 : 1032;
    case 3:
        return position_vector == 1 ? 1061 : 1034;
    // This variant is set by make_reference_height_variant. It reports the Coordinate Frame code
    // whatever position_vector holds, as default_method_name does with the name.
    case 9281:
        return 1032;
    default:
        return -1;
    }
}

std::string transformation_matrix::default_method_name() const
{
    switch (variant()) {
    case 0:
        return "Identity";
    case 1:
        return "Geocentric Translations";
    case 2:
        return position_vector == 1 ? "Position Vector" : "Coordinate Frame";
    case 3:
        return position_vector == 1 ? "Molodensky-Badekas Position Vector" : "Molodensky-Badekas Coordinate Frame";
    case 9281:
        return "Coordinate Frame";
    default:
        return "unknown transformation";
    }
}

// The helper gets the stored values together with their unit factors and the evaluation point.
// Conventions are normalised on the way: a position_vector other than 1 counts as 0, and a
// rotation_model other than 1 or 2 counts as 0, the exact rotation.
void transformation_matrix::invert_parameters()
{
    invert_helmert_in_units(evaluation_point, translation, rotation, scale_difference, linear_unit.factor,
                            angular_unit.factor, scale_unit.factor, position_vector == 1 ? 1 : 0,
                            rotation_model == 1 || rotation_model == 2 ? rotation_model : 0);
}

// Resets to the identity variant with zero parameters and no fixed heights. The units, the
// evaluation point and the rotation convention are kept; is_identity doesn't look at the
// evaluation point, so make_transform returns an identity afterwards.
void transformation_matrix::clear_parameters()
{
    set_variant(0, false);
    translation = {};
    rotation = {};
    scale_difference = 0.0;
    source_reference_height = 0.0;
    target_reference_height = 0.0;
    uses_reference_heights = false;
}

// Changes a unit while keeping the physical size of the values measured in it. The old unit is
// copied before the setter overwrites it, and the setter includes any completion of the new unit,
// so the ratio uses the final factor. The rescale pointer names a virtual method and dispatches on
// the real type, so an epoch object rescales its reference values and rates too.
template <class Setter>
void transformation_matrix::change_unit(unit_of_measure& u, void (transformation_matrix::*rescale)(double),
                                        Setter&& set)
{
    const unit_of_measure old = u;
    set();
    // An unchanged unit skips the multiplication, and a zero factor skips it to avoid dividing by
    // zero, leaving the numbers as they are. Going from factor 1 to factor 1000, a translation of
    // 100 is multiplied by 0.001 and becomes 0.1.
    if (!(old.is_equivalent(u) && old.name == u.name) && u.factor != 0.0) {
        (this->*rescale)(old.factor / u.factor);
    }
}

void transformation_matrix::set_linear_unit(const std::string& unit_name, double unit_factor)
{
    change_unit(linear_unit, &transformation_matrix::rescale_linear, [&] {
        transformation::set_linear_unit(unit_name, unit_factor);
        // The kind is set before completion, so that the unit is already marked as linear when
        // complete_linear_unit looks at it.
        linear_unit.kind = unit_kind_linear;
        complete_linear_unit();
    });
}

void transformation_matrix::set_linear_unit(const unit_of_measure& u)
{
    change_unit(linear_unit, &transformation_matrix::rescale_linear, [&] { transformation::set_linear_unit(u); });
}

void transformation_matrix::set_angular_unit(const std::string& unit_name, double unit_factor)
{
    change_unit(angular_unit, &transformation_matrix::rescale_angular, [&] {
        transformation::set_angular_unit(unit_name, unit_factor);
        angular_unit.kind = unit_kind_angular;
        complete_angular_unit();
    });
}

void transformation_matrix::set_angular_unit(const unit_of_measure& u)
{
    change_unit(angular_unit, &transformation_matrix::rescale_angular, [&] { transformation::set_angular_unit(u); });
}

void transformation_matrix::set_scale_unit(const std::string& unit_name, double unit_factor)
{
    change_unit(scale_unit, &transformation_matrix::rescale_scale, [&] {
        transformation::set_scale_unit(unit_name, unit_factor);
        scale_unit.kind = unit_kind_scale;
        complete_scale_unit();
    });
}

void transformation_matrix::set_scale_unit(const unit_of_measure& u)
{
    change_unit(scale_unit, &transformation_matrix::rescale_scale, [&] { transformation::set_scale_unit(u); });
}

// The sign of the factor carries the rotation convention. A factor of -0.5 becomes 0.5 with
// position_vector set to 1, while the stored rotations stay untouched. Negative factors within the
// tolerance are passed on as they are, and a positive factor never sets position_vector back to 0.
void transformation_matrix::complete_angular_unit()
{
    if (angular_unit.factor < 0.0 && std::fabs(angular_unit.factor) > unit_factor_tolerance) {
        angular_unit.factor = std::fabs(angular_unit.factor);
        position_vector = 1;
    }
    transformation::complete_angular_unit();
}

void transformation_matrix::set_default_units()
{
    set_default_linear_unit();
    set_default_angular_unit();
    set_default_scale_unit();
}

// Covers what is measured in the linear unit, including the evaluation point and both reference
// heights. A new linear field has to be added here, or a unit change would alter its physical
// size.
void transformation_matrix::rescale_linear(double f)
{
    translation = scaled(translation, f);
    evaluation_point = scaled(evaluation_point, f);
    source_reference_height *= f;
    target_reference_height *= f;
}

void transformation_matrix::rescale_angular(double f) { rotation = scaled(rotation, f); }

void transformation_matrix::rescale_scale(double f) { scale_difference *= f; }

// Expects heights in the current linear unit. Setting the flag is what makes create_operation
// choose the fixed-height form, even for two zeros. The virtual prepare then runs: it completes
// the units here and evaluates the parameters in an epoch definition.
void transformation_matrix::set_reference_heights(double source, double target)
{
    source_reference_height = source;
    target_reference_height = target;
    uses_reference_heights = true;
    prepare();
}

// Converts through the unit factors into the linear unit. A height of 43 with factor 1 is stored
// as 86 when the linear unit has factor 0.5. The linear factor must not be zero.
void transformation_matrix::set_reference_heights(double source, double target, const unit_of_measure& unit)
{
    set_reference_heights(source * unit.factor / linear_unit.factor, target * unit.factor / linear_unit.factor);
}

// Both outputs are written even when the result is false, so the caller has to test the result
// before using them.
bool transformation_matrix::get_reference_heights(double& source, double& target) const
{
    source = source_reference_height;
    target = target_reference_height;
    return uses_reference_heights;
}

bool transformation_matrix::get_reference_heights(double& source, double& target, const unit_of_measure& unit) const
{
    source = source_reference_height * linear_unit.factor / unit.factor;
    target = target_reference_height * linear_unit.factor / unit.factor;
    return uses_reference_heights;
}

std::unique_ptr<transformation_matrix> make_reference_height_variant(const transformation_matrix* definition,
                                                                     const geodetic_datum* source,
                                                                     const geodetic_datum* target)
{
    if (!definition || !source || !target) {
        return nullptr;
    }
    // The copy is made through the base type, so an epoch definition contributes its currently
    // evaluated parameters but not its rates or epochs.
    auto copy = std::make_unique<transformation_matrix>(*definition);
    copy->set_variant(9281, false);
    // Both ellipsoids are taken from the datums before the comparison below, which reads them back
    // from the copy.
    copy->set_source_ellipsoid(source->ellipsoid);
    copy->set_target_ellipsoid(target->ellipsoid);
    const datum_ellipsoid bessel = bessel_1841();
    // The source side is tested first, so it wins when both ellipsoids are Bessel 1841. If neither
    // is, no heights are set here and the copy keeps those of the definition.
    if (copy->source_ellipsoid() == bessel) {
        copy->set_reference_heights(0.0, 43.0);
    } else if (copy->target_ellipsoid() == bessel) {
        copy->set_reference_heights(43.0, 0.0);
    }
    return copy;
}

// Time-dependent definitions.

transformation_matrix_epoch::transformation_matrix_epoch(int32_t kind, double t0, const point3& t, const point3& r,
                                                         double ds, const unit_of_measure& linear,
                                                         const unit_of_measure& angular,
                                                         const unit_of_measure& scale, int32_t pv, int32_t model)
    : transformation_matrix(t, r, ds, linear, angular, scale, pv, model)
{
    // The order matters: set_epochs ends in prepare, which computes from the stored reference
    // values.
    store_reference(t, r, ds);
    set_epochs(kind, t0, 0.0);
}

transformation_matrix_epoch::transformation_matrix_epoch(int32_t kind, double t0, const point3& t, const point3& r,
                                                         const point3& p, double ds, const unit_of_measure& linear,
                                                         const unit_of_measure& angular,
                                                         const unit_of_measure& scale, int32_t pv, int32_t model)
    : transformation_matrix(t, r, p, ds, linear, angular, scale, pv, model)
{
    store_reference(t, r, ds);
    set_epochs(kind, t0, 0.0);
}

transformation_matrix_epoch::transformation_matrix_epoch(int32_t kind, double t0, double epoch, const point3& t,
                                                         const point3& r, double ds, const point3& t_rate,
                                                         const point3& r_rate, double ds_rate,
                                                         const unit_of_measure& linear,
                                                         const unit_of_measure& angular,
                                                         const unit_of_measure& scale, int32_t pv, int32_t model)
    : transformation_matrix(t, r, ds, linear, angular, scale, pv, model)
{
    store_reference(t, r, ds);
    // The rates have to be assigned before set_epochs, whose call to prepare multiplies them by
    // the elapsed years.
    translation_rate = t_rate;
    rotation_rate = r_rate;
    scale_difference_rate = ds_rate;
    set_epochs(kind, t0, epoch);
}

transformation_matrix_epoch::transformation_matrix_epoch(int32_t kind, double t0, double epoch, const point3& t,
                                                         const point3& r, const point3& p, double ds,
                                                         const point3& t_rate, const point3& r_rate, double ds_rate,
                                                         const unit_of_measure& linear,
                                                         const unit_of_measure& angular,
                                                         const unit_of_measure& scale, int32_t pv, int32_t model)
    : transformation_matrix(t, r, p, ds, linear, angular, scale, pv, model)
{
    store_reference(t, r, ds);
    translation_rate = t_rate;
    rotation_rate = r_rate;
    scale_difference_rate = ds_rate;
    set_epochs(kind, t0, epoch);
}

// Keeps the parameters as they hold at the reference epoch, apart from the current ones that
// prepare overwrites.
void transformation_matrix_epoch::store_reference(const point3& t, const point3& r, double ds)
{
    reference_translation = t;
    reference_rotation = r;
    reference_scale_difference = ds;
}

// Chooses the epoch at which the parameters hold, then evaluates them. Kind 3 pins it to t0 and
// ignores the epoch argument, so no rate is applied. Otherwise a nonzero epoch is taken as fixed,
// and 0.0 means that none was given.
void transformation_matrix_epoch::set_epochs(int32_t kind, double t0, double epoch)
{
    epoch_kind = kind;
    reference_epoch = t0;
    if (kind == 3) {
        fixed_epoch = t0;
        effective_epoch = t0;
    } else if (epoch != 0.0) {
        fixed_epoch = epoch;
        effective_epoch = epoch;
    } else {
        fixed_epoch = 0.0;
        // Without a fixed epoch the current decimal year is read once, here; the object doesn't
        // follow the clock afterwards. Kind 0 or a missing reference epoch leaves 0.0, which
        // prepare treats as no time shift.
        effective_epoch = kind == 0 || t0 == 0.0 ? 0.0 : GetCurrentDecimalYear();
    }
    prepare();
}

// Extrapolates linearly from the reference values, not from the current ones, so repeated calls
// don't add up. With a reference epoch of 2010, an effective epoch of 2015 and a rate of 0.002 per
// year, dt is 5 and 0.01 is added.
void transformation_matrix_epoch::prepare()
{
    const double dt = epoch_kind != 0 && reference_epoch != 0.0 ? effective_epoch - reference_epoch : 0.0;
    // No elapsed time, kind 0 or an unset reference epoch leaves the current parameters as they
    // are.
    if (dt == 0.0) {
        return;
    }
    translation = plus(reference_translation, scaled(translation_rate, dt));
    rotation = plus(reference_rotation, scaled(rotation_rate, dt));
    scale_difference = reference_scale_difference + scale_difference_rate * dt;
}

// Sorts the definition for epsg_method and default_method_name. Kind 1 counts as time-dependent
// only with a fixed epoch; without one it returns 0 and is described by the base class, although
// its parameters may have been evaluated for the current year.
int transformation_matrix_epoch::time_form() const
{
    if (reference_epoch == 0.0) {
        return 0;
    }
    if (epoch_kind == 2 || (epoch_kind == 1 && fixed_epoch != 0.0)) {
        return 1;
    }
    return epoch_kind == 3 ? 2 : 0;
}

// Only the seven-parameter variant has codes for the time forms; the first pair is time-dependent,
// the second time-specific. Variants 0, 1 and 3 give 0, and an unlisted variant gives -1.
int32_t transformation_matrix_epoch::epsg_method() const
{
    const int form = time_form();
    if (form == 0) {
        return transformation_matrix::epsg_method();
    }
    switch (variant()) {
    case 0:
    case 1:
    case 3:
        return 0;
    case 2:
        if (form == 1) {
            return position_vector == 1 ? 1053 : 1056;
        }
        return position_vector == 1 ? 1065 : 1066;
    default:
        return -1;
    }
}

std::string transformation_matrix_epoch::default_method_name() const
{
    if (time_form() == 0) {
        return transformation_matrix::default_method_name();
    }
    switch (variant()) {
    case 0:
        return "Identity";
    case 1:
        return "Geocentric Translations";
    case 2:
    // The time forms use the plain convention name for variant 3 as well, without the
    // Molodensky-Badekas prefix of the base class.
    case 3:
        return position_vector == 1 ? "Position Vector" : "Coordinate Frame";
    default:
        return "unknown transformation";
    }
}

void transformation_matrix_epoch::invert_parameters()
{
    // The base call inverts the current parameters. The reference values and rates change sign
    // separately, because a later prepare computes from them and would otherwise bring back the
    // old direction.
    transformation_matrix::invert_parameters();
    reference_translation = negated(reference_translation);
    translation_rate = negated(translation_rate);
    reference_rotation = negated(reference_rotation);
    rotation_rate = negated(rotation_rate);
    reference_scale_difference = -reference_scale_difference;
    scale_difference_rate = -scale_difference_rate;
}

// The reference values and rates must go too, or the next prepare could restore the cleared
// parameters from them. The epochs stay, which does no harm to the result, as any elapsed time
// then multiplies zero rates.
void transformation_matrix_epoch::clear_parameters()
{
    transformation_matrix::clear_parameters();
    reference_translation = {};
    translation_rate = {};
    reference_rotation = {};
    rotation_rate = {};
    reference_scale_difference = 0.0;
    scale_difference_rate = 0.0;
}

// Rates are lengths per year in the same linear unit, so they take the same factor as the lengths.
// If only the current values were rescaled, the next prepare would mix old and new units.
void transformation_matrix_epoch::rescale_linear(double f)
{
    transformation_matrix::rescale_linear(f);
    reference_translation = scaled(reference_translation, f);
    translation_rate = scaled(translation_rate, f);
}

void transformation_matrix_epoch::rescale_angular(double f)
{
    transformation_matrix::rescale_angular(f);
    reference_rotation = scaled(reference_rotation, f);
    rotation_rate = scaled(rotation_rate, f);
}

void transformation_matrix_epoch::rescale_scale(double f)
{
    transformation_matrix::rescale_scale(f);
    reference_scale_difference *= f;
    scale_difference_rate *= f;
}

// The operation.

transformation_matrix_operation::transformation_matrix_operation(int32_t kind_code, std::string input_name,
                                                                 std::string output_name)
    : transformation_operation(kind_code, kind_geocentric_metres, std::move(input_name), std::move(output_name))
{
}

// Delegates with empty names; set_position_names can supply them later.
transformation_matrix_operation::transformation_matrix_operation(std::unique_ptr<transform> forward_transform)
    : transformation_matrix_operation(operation_transformation_matrix, {}, {})
{
    set_transform(std::move(forward_transform));
}

transformation_matrix_operation::transformation_matrix_operation(std::unique_ptr<transform> forward_transform,
                                                                 double source_height, double target_height)
    : transformation_matrix_operation(std::move(forward_transform))
{
    source_height_ = source_height;
    target_height_ = target_height;
    fixed_height_ = true;
}

// Takes the transform and the heights straight from a definition. The heights are copied only if
// the definition uses them, so otherwise the step keeps its plain form.
transformation_matrix_operation::transformation_matrix_operation(const transformation_matrix& definition)
    : transformation_matrix_operation(definition.make_transform())
{
    double source = 0.0;
    double target = 0.0;
    if (definition.get_reference_heights(source, target)) {
        source_height_ = source;
        target_height_ = target;
        fixed_height_ = true;
    }
}

// datums_ isn't copied and starts out default-constructed in the new object; to_geographic and
// to_geocentric call ensure on it before each use.
transformation_matrix_operation::transformation_matrix_operation(const transformation_matrix_operation& other)
    : transformation_operation(other), transforms_(other.transforms_), source_height_(other.source_height_),
      target_height_(other.target_height_), fixed_height_(other.fixed_height_)
{
}

void transformation_matrix_operation::set_transform(std::unique_ptr<transform> forward_transform)
{
    transforms_.set(std::move(forward_transform));
}

void transformation_matrix_operation::release()
{
    transforms_.reset();
    datums_.reset();
    fixed_height_ = false;
    source_height_ = 0.0;
    target_height_ = 0.0;
}

// Applies the transform from the input side to the output side. A missing transform throws before
// anything is stored. When settled returns an item, that item is the result and the transform
// isn't applied.
const position_item& transformation_matrix_operation::forward(const position_item& position)
{
    if (fixed_height_) {
        return fixed_height_step(position, true);
    }
    const transform* t = transforms_.forward();
    if (!t) {
        throw invalid_transformation(this, position.point);
    }
    if (const position_item* done = settled(position, true)) {
        return *done;
    }
    input_.store(position.point);
    output_.store(t->apply(position.point));
    return output_;
}

// input_ and output_ are named for the forward direction, so here the given point goes into
// output_ and the result into input_.
const position_item& transformation_matrix_operation::inverse(const position_item& position)
{
    if (fixed_height_) {
        return fixed_height_step(position, false);
    }
    const transform* t = transforms_.inverse();
    if (!t) {
        throw invalid_transformation(this, position.point);
    }
    if (const position_item* done = settled(position, false)) {
        return *done;
    }
    output_.store(position.point);
    input_.store(t->apply(position.point));
    return input_;
}

// Runs the transform at a fixed ellipsoidal height and carries the point's offset from that height
// across. With heights 0 and 43, a forward point at height 50 gives d = 50 and is transformed at
// height 0; an inverse point at 50 gives d = 7 and is transformed at 43. The same d is then added
// to the height that comes out.
const position_item& transformation_matrix_operation::fixed_height_step(const position_item& position,
                                                                        bool forward_direction)
{
    const transform* t = transforms_.direction(forward_direction);
    if (!t) {
        throw invalid_transformation(this, position.point);
    }
    if (const position_item* done = settled(position, forward_direction)) {
        return *done;
    }
    position_item& from = forward_direction ? input_ : output_;
    position_item& to = forward_direction ? output_ : input_;
    const double reference = forward_direction ? source_height_ : target_height_;
    from.store(position.point);
    // The conversions work on the scratch item, so from keeps the coordinates as given.
    position_item& w = work_;
    w.assign_values(position);
    to_geographic(w, from);
    const double d = w.point.z - reference;
    // The height can be replaced only in geographic form, where z is the ellipsoidal height, so
    // the point is converted back to geocentric before the transform.
    w.point.z = reference;
    to_geocentric(w, from);
    w.store(t->apply(w.point));
    // From here on the scratch item belongs to the receiving side, so it takes that node's id
    // before being converted there.
    w.node_id = to.node_id;
    to_geographic(w, to);
    w.point.z += d;
    to_geocentric(w, to);
    // Only the coordinates and the valid mask are handed over; the name and node id of the
    // receiving item stay its own.
    to.point = w.point;
    to.valid_mask = w.valid_mask;
    return to;
}

// The step's own datum copies are brought up to date and tried first; the general conversion of
// the base class runs only when they report false.
bool transformation_matrix_operation::to_geographic(position_item& w, const position_item& target)
{
    datums_.ensure(owner_, input_.name, output_.name);
    return datums_.to_geographic(w, target) || operation::to_geographic(w, target);
}

bool transformation_matrix_operation::to_geocentric(position_item& w, const position_item& target)
{
    datums_.ensure(owner_, input_.name, output_.name);
    return datums_.to_geocentric(w, target) || operation::to_geocentric(w, target);
}

void transformation_matrix_operation::clear_positions()
{
    operation::clear_positions();
    datums_.clear_positions();
}

// The base call comes first, so that datums_ receives the names as input_ and output_ hold them
// afterwards, with any reversal already applied.
void transformation_matrix_operation::set_position_names(const std::string& first, const std::string& second,
                                                         bool reversed)
{
    operation::set_position_names(first, second, reversed);
    datums_.set_names(input_.name, output_.name);
}

// Follows the same order as set_position_names: the ids are read back from the items after the
// base call.
void transformation_matrix_operation::set_nodes(int32_t first, int32_t second, bool reversed)
{
    operation::set_nodes(first, second, reversed);
    datums_.set_nodes(input_.node_id, output_.node_id);
}

} // namespace Vexlo::geo2
