// The reader of Helmert-family datum transformations: TOWGS84, parameterised PARAM_MT nodes, the
// time-dependent and time-specific forms with rates and epochs, and polynomial transformations.
//
// A value that reads as a number but is not finite (nan, inf, or an overflow of a unit
// conversion) makes the transformation fail with its level's message: a transformation holding
// such a value would report success and then turn every position into not-a-number.
#include "geo2/wkt/wkt_reader.h"

#include "foundation/text/number_parse.h"
#include "foundation/text/string_compare.h"
#include "geo2/operations/polynomial.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/wkt/wkt_container.h"
#include "geo2/wkt/wkt_keywords.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vexlo::geo2 {

namespace {

using wkt::first_of_container;

// Text that does not read as a number counts as 0.0, so a misspelt value becomes a zero and does
// not fail the node. Text that reads as nan or inf passes through here and is left to the finite
// checks of the callers.
double number_of(const std::string& text)
{
    return to_double_or_default(text, 0.0);
}

point3 to_point(const std::array<double, 3>& v)
{
    return {v[0], v[1], v[2]};
}

// Meant to run after settle_matrix_units, because the conversion itself can overflow. A dx of
// 1e308 without a unit, in a group whose unit has the factor 0.001, is multiplied by 1000 and
// becomes infinite only there.
bool all_finite(const matrix_parameters& m)
{
    const auto finite3 = [](const std::array<double, 3>& v) {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    };
    return finite3(m.translation) && finite3(m.rotation) && finite3(m.pivot) && std::isfinite(m.scale);
}

// The counterpart for rates, also run after the conversion, since rates are divided by the same
// group factors.
bool all_finite(const matrix_rates& r)
{
    return std::all_of(r.translation_rate.begin(), r.translation_rate.end(), [](double v) { return std::isfinite(v); }) &&
           std::all_of(r.rotation_rate.begin(), r.rotation_rate.end(), [](double v) { return std::isfinite(v); }) &&
           std::isfinite(r.scale_rate);
}

// Gives 1 for names such as "position_vector" and "molodensky_badekas_position_vector", and 0 for
// the rest, among them "helmert" and "coordinate_frame". The flag goes to the matrix constructors
// as the sense of the rotations.
int32_t position_vector_flag(const std::string& method_name)
{
    return contains(method_name, "position_vector", true) ? 1 : 0;
}

// The units set here are the ones in which a number without its own UNIT is understood.
// settle_matrix_units takes its default factors from them, so they have to be in place before it
// runs.
matrix_parameters start_matrix()
{
    matrix_parameters m;
    m.translation_unit = unit_meter();
    m.rotation_unit = unit_arcsecond();
    m.scale_unit = unit_part_per_million();
    return m;
}

} // namespace

// Brings the values of each group (translation with pivot, rotation, scale) to one unit, since the
// constructors take a single unit per group. The group's unit becomes the first one written in it,
// or stays the default. With dx = 100 in a unit of factor 0.01 and dy = 2 without a unit, the
// group takes 0.01: dx stays 100 and dy becomes 2 * 1 / 0.01 = 200. Call it once all parameters
// are read, as a later one may still bring a unit.
void settle_matrix_units(matrix_parameters& m, matrix_rates* rates)
{
    unit_of_measure* group_unit[3] = {&m.translation_unit, &m.rotation_unit, &m.scale_unit};
    // The order is that of the slots in read_matrix_value, because written_factor is indexed by
    // the same position. A change to one list needs the same change in the other and in group_of
    // and value_of_rate.
    double* value[10] = {&m.translation[0], &m.translation[1], &m.translation[2], &m.rotation[0], &m.rotation[1],
                         &m.rotation[2],    &m.pivot[0],       &m.pivot[1],       &m.pivot[2],    &m.scale};
    // The pivot is a length and shares the unit of the translation, hence the zeros at positions 6
    // to 8.
    constexpr size_t group_of[10] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 2};
    // Rates rate_dx .. rate_ppm go with the values dx dy dz ex ey ez ppm.
    constexpr size_t value_of_rate[7] = {0, 1, 2, 3, 4, 5, 9};
    double default_factor[3];
    for (size_t g = 0; g < 3; ++g) {
        // The default factor is saved before the group's unit is replaced. Values without a unit
        // were written in the default, so taking the factor afterwards would leave them
        // unconverted under the new unit.
        default_factor[g] = group_unit[g]->factor;
        if (m.first_written_unit[g]) {
            *group_unit[g] = *m.first_written_unit[g];
        }
    }
    double value_factor[10];
    for (size_t i = 0; i < 10; ++i) {
        const size_t g = group_of[i];
        // A factor of 0 marks a value without a unit. A negative or not-a-number factor also fails
        // this comparison and falls back to the default.
        value_factor[i] = m.written_factor[i] > 0.0 ? m.written_factor[i] : default_factor[g];
        *value[i] *= value_factor[i] / group_unit[g]->factor;
    }
    if (rates != nullptr) {
        double* rate[7] = {&rates->translation_rate[0], &rates->translation_rate[1], &rates->translation_rate[2],
                           &rates->rotation_rate[0],    &rates->rotation_rate[1],    &rates->rotation_rate[2],
                           &rates->scale_rate};
        for (size_t j = 0; j < 7; ++j) {
            const size_t i = value_of_rate[j];
            // A rate without a unit takes the factor of the value it changes, not the group's
            // default. If dx is written in a unit of factor 0.01, a plain rate_dx = 1 means 0.01
            // metres per unit of time, even if the group's unit comes from another value.
            const double factor = rates->written_factor[j] > 0.0 ? rates->written_factor[j] : value_factor[i];
            *rate[j] *= factor / group_unit[group_of[i]]->factor;
        }
    }
    // With the marks cleared, another call finds each value already in its group's unit and
    // multiplies it by 1.
    m.written_factor.fill(0.0);
    m.first_written_unit.fill(std::nullopt);
}

// --- TOWGS84 and parameterised transformations ---------------------------------------------------

wkt_reader::transformation_ptr wkt_reader::read_towgs84(const node_type& given)
{
    const node_type& node = first_of_container(given);
    if (!node.keyword_is(wkt::kw::TOWGS84)) {
        error_text += "Not of type towgs84.";
        return nullptr;
    }
    // Exactly seven values are accepted: three translations, three rotations and the scale. The
    // shorter form with translations alone ends in the failure below, as does a value that is not
    // finite.
    if (node.value_count() == 7) {
        double v[7];
        bool finite = true;
        for (unsigned i = 0; i < 7; ++i) {
            v[i] = number_of(node.value(i));
            finite = finite && std::isfinite(v[i]);
        }
        if (finite) {
            // The units are fixed to metres, arc seconds and parts per million. The last argument
            // is the matrix variant, here the one "helmert_ra" selects in read_matrix_value.
            return std::make_unique<transformation_matrix>(point3{v[0], v[1], v[2]}, point3{v[3], v[4], v[5]}, v[6],
                                                           unit_meter(), unit_arcsecond(), unit_part_per_million(),
                                                           towgs84_position_vector, 1);
        }
    }
    error_text += "Construction of matrix transformation from towgs84 failed.";
    return nullptr;
}

// Stores one parameter as written, noting its unit for settle_matrix_units to apply later. The
// result is true only for one of the ten numbers, which is how callers tell that the list holds
// real content.
bool wkt_reader::read_matrix_value(const wkt_parameter& parameter, matrix_parameters& values)
{
    const std::string& name = parameter.name;
    if (name == "matrix") {
        if (parameter.value == "affine_zyx") {
            values.variant = 0;
        } else if (parameter.value == "helmert_ra") {
            values.variant = 1;
        } else if (parameter.value == "variant_rc") {
            values.variant = 2;
        }
        // The form of the matrix is no value, so a list holding nothing else still counts as
        // empty. An unknown form keeps the variant as it was.
        return false;
    }
    struct slot {
        const char* name;
        double* value;
        uint32_t level;
        size_t group; // 0 translation and pivot, 1 rotation, 2 scale
    };
    const slot slots[] = {
        {"dx", &values.translation[0], 1, 0}, {"dy", &values.translation[1], 1, 0},
        {"dz", &values.translation[2], 1, 0}, {"ex", &values.rotation[0], 2, 1},
        {"ey", &values.rotation[1], 2, 1},    {"ez", &values.rotation[2], 2, 1},
        {"cx", &values.pivot[0], 3, 0},       {"cy", &values.pivot[1], 3, 0},
        {"cz", &values.pivot[2], 3, 0},       {"ppm", &values.scale, 2, 2},
    };
    for (size_t i = 0; i < std::size(slots); ++i) {
        const slot& s = slots[i];
        if (name == s.name) {
            *s.value = number_of(parameter.value);
            // The maximum makes the level independent of the order of parameters: a cx read before
            // dx still leaves 3. Presence counts, not size, so a pivot written as 0 also raises
            // it.
            values.level = std::max(values.level, s.level);
            // Reset first, so that a repeated name without a unit does not inherit the factor of
            // its earlier occurrence. The later number replaces the earlier one.
            values.written_factor[i] = 0.0;
            if (parameter.unit_present()) {
                values.written_factor[i] = parameter.unit.factor;
                // Only the first unit of a group is kept; later ones survive as factors in
                // written_factor.
                if (!values.first_written_unit[s.group]) {
                    values.first_written_unit[s.group] = parameter.unit;
                }
            }
            return true;
        }
    }
    // Callers also pass names meant for their other readers, such as heights, rates and epochs,
    // and those leave this text too. A non-empty error_text therefore does not mean that the
    // transformation failed; the returned pointer tells that.
    error_text += "Warning: unidentified parameter in matrix value list.";
    return false;
}

// Reads all parameters, converts them to common units, checks them and only then picks the
// constructor by method name. The polynomial reader calls this as well, with its own parameter
// list, for the Helmert part.
wkt_reader::transformation_ptr wkt_reader::make_parameterized_transformation(const wkt_parameter_list& parameters,
                                                                             const std::string& method_name)
{
    if (parameters.empty()) {
        error_text += "Not enough parameters for parameterized transformation.";
        return nullptr;
    }
    matrix_parameters m = start_matrix();
    bool any = false;
    double heights[2] = {0.0, 0.0};
    bool has_height[2] = {false, false};
    for (const wkt_parameter& p : parameters) {
        if (read_matrix_value(p, m)) {
            any = true;
        } else if (p.name == "src_height") {
            heights[0] = p.number();
            has_height[0] = true;
        } else if (p.name == "tgt_height") {
            heights[1] = p.number();
            has_height[1] = true;
        }
    }
    if (!any) {
        error_text += "Not enough parameters for parameterized transformation.";
        // A list without any matrix value still gives a transformation, a translation by the
        // starting values, along with the message. The method name and the heights play no part in
        // this case.
        return std::make_unique<transformation_matrix>(to_point(m.translation), m.translation_unit);
    }
    // Conversion comes before the finite check so that an overflow in it is caught. The heights
    // are not touched by it; they come from the parameter's own number().
    settle_matrix_units(m, nullptr);
    if (!all_finite(m) || !std::isfinite(heights[0]) || !std::isfinite(heights[1])) {
        error_text += "Not enough parameters for parameterized transformation.";
        return nullptr;
    }
    const int32_t pv = position_vector_flag(method_name);
    std::unique_ptr<transformation_matrix> built;
    // The names are compared exactly, and each branch passes on only what its method uses. A
    // geocentric translation drops rotations, scale and pivot even if they were written, and the
    // plain Helmert forms drop the pivot.
    if (method_name == "geocentric_translation") {
        built = std::make_unique<transformation_matrix>(to_point(m.translation), m.translation_unit);
    } else if (method_name == "helmert" || method_name == "coordinate_frame" || method_name == "position_vector") {
        built = std::make_unique<transformation_matrix>(to_point(m.translation), to_point(m.rotation), m.scale,
                                                        m.translation_unit, m.rotation_unit, m.scale_unit, pv,
                                                        m.variant);
    } else if (method_name == "molodensky_badekas" || method_name == "molodensky_badekas_coordinate_frame" ||
               method_name == "molodensky_badekas_position_vector") {
        built = std::make_unique<transformation_matrix>(to_point(m.translation), to_point(m.rotation),
                                                        to_point(m.pivot), m.scale, m.translation_unit,
                                                        m.rotation_unit, m.scale_unit, pv, m.variant);
    } else {
        error_text += "Unsupported type of parameterized transformation.";
        return nullptr;
    }
    // One height alone is ignored, since the two are set as a pair.
    if (has_height[0] && has_height[1]) {
        built->set_reference_heights(heights[0], heights[1]);
    }
    return built;
}

wkt_reader::transformation_ptr wkt_reader::read_parameterized_transformation(const node_type& given,
                                                                             const std::string& method_name)
{
    const node_type& node = first_of_container(given);
    if (!node.keyword_is(wkt::kw::PARAM_MT)) {
        error_text += "Failed to create parameterized transformation.";
        return nullptr;
    }
    return make_parameterized_transformation(wkt_parameter_list(node), method_name);
}

// --- Time-dependent and time-specific transformations ----------------------------------------------

bool wkt_reader::read_matrix_rate(const wkt_parameter& parameter, matrix_rates& rates)
{
    struct slot {
        const char* name;
        double* value;
    };
    const slot slots[] = {
        {"rate_dx", &rates.translation_rate[0]}, {"rate_dy", &rates.translation_rate[1]},
        {"rate_dz", &rates.translation_rate[2]}, {"rate_ex", &rates.rotation_rate[0]},
        {"rate_ey", &rates.rotation_rate[1]},    {"rate_ez", &rates.rotation_rate[2]},
        {"rate_ppm", &rates.scale_rate},
    };
    for (size_t i = 0; i < std::size(slots); ++i) {
        if (parameter.name == slots[i].name) {
            *slots[i].value = number_of(parameter.value);
            // As with the values, 0 stands for no unit and lets the rate follow the unit of its
            // value.
            rates.written_factor[i] = parameter.unit_present() ? parameter.unit.factor : 0.0;
            return true;
        }
    }
    error_text += "Warning: unidentified parameter in matrix rates list.";
    return false;
}

// The last reader tried for a parameter, so names no other reader knows end in its warning and are
// otherwise ignored. Epochs are taken as plain numbers; a unit on them has no effect.
bool wkt_reader::read_matrix_epoch(const wkt_parameter& parameter, double& t_0, double& t_trans)
{
    if (parameter.name == "t_0") {
        t_0 = number_of(parameter.value);
        return true;
    }
    if (parameter.name == "t_trans") {
        t_trans = number_of(parameter.value);
        return true;
    }
    error_text += "Warning: parameter detected in matrix list unrelated to epochs.";
    return false;
}

// Offers each parameter to the value, rate and epoch readers in turn, then derives the mode from
// which epochs and rates were found. At least one matrix value is required; rates or epochs alone
// fail.
wkt_reader::transformation_ptr wkt_reader::make_time_dependent_transformation(const wkt_parameter_list& parameters,
                                                                              const std::string& method_name)
{
    static const char* const not_enough = "Not enough parameters for time-dependent transformation.";
    if (parameters.empty()) {
        error_text += not_enough;
        return nullptr;
    }
    matrix_parameters m = start_matrix();
    matrix_rates rates;
    double t_0 = 0.0;
    double t_trans = 0.0;
    bool any_value = false;
    bool any_rate = false;
    for (const wkt_parameter& p : parameters) {
        if (read_matrix_value(p, m)) {
            any_value = true;
        } else if (p.name == "matrix") {
            // The rotation matrix's form, taken by read_matrix_value.
        } else if (read_matrix_rate(p, rates)) {
            any_rate = true;
        } else {
            (void)read_matrix_epoch(p, t_0, t_trans);
        }
    }
    settle_matrix_units(m, &rates);
    if (!any_value || !all_finite(m) || !all_finite(rates) || !std::isfinite(t_0) || !std::isfinite(t_trans)) {
        error_text += not_enough;
        return nullptr;
    }
    // A zero epoch means that none was given. Without t_0 the mode is 0; with t_0 and t_trans it
    // is 1 if rates were read, else 3; with t_0 alone it is 2.
    int32_t mode = 0;
    if (t_0 != 0.0) {
        if (t_trans != 0.0) {
            mode = any_rate ? 1 : 3;
        } else {
            mode = 2;
            // The mode stays 2 when the epoch of the reader's metadata fills in t_trans. That
            // metadata has to be set before this call for the epoch to arrive here.
            if (metadata.epoch != 0.0 && std::isfinite(metadata.epoch)) {
                t_trans = metadata.epoch;
            }
        }
    }
    auto built = std::make_unique<transformation_matrix_epoch>(
        mode, t_0, t_trans, to_point(m.translation), to_point(m.rotation), to_point(m.pivot), m.scale,
        to_point(rates.translation_rate), to_point(rates.rotation_rate), rates.scale_rate, m.translation_unit,
        m.rotation_unit, m.scale_unit, position_vector_flag(method_name), m.variant);
    // The form by the groups read: 1 translations only, 2 with rotations or scale, 3 with a pivot.
    built->set_variant(static_cast<int32_t>(m.level), false);
    return built;
}

// Needs a t_trans other than zero and at least one matrix value, and always builds mode 3. A t_0
// in the list is read but not passed on, and rates are dropped with the warning of
// read_matrix_epoch.
wkt_reader::transformation_ptr wkt_reader::make_time_specific_transformation(const wkt_parameter_list& parameters,
                                                                             const std::string& method_name)
{
    static const char* const not_enough = "Not enough parameters for time-specific transformation.";
    if (parameters.empty()) {
        error_text += not_enough;
        return nullptr;
    }
    matrix_parameters m = start_matrix();
    double t_0 = 0.0;
    double t_trans = 0.0;
    bool any_value = false;
    for (const wkt_parameter& p : parameters) {
        if (read_matrix_value(p, m)) {
            any_value = true;
        } else if (p.name != "matrix") {
            (void)read_matrix_epoch(p, t_0, t_trans);
        }
    }
    settle_matrix_units(m, nullptr);
    if (!any_value || t_trans == 0.0 || !std::isfinite(t_trans) || !all_finite(m)) {
        error_text += not_enough;
        return nullptr;
    }
    auto built = std::make_unique<transformation_matrix_epoch>(
        3, t_trans, to_point(m.translation), to_point(m.rotation), to_point(m.pivot), m.scale, m.translation_unit,
        m.rotation_unit, m.scale_unit, position_vector_flag(method_name), m.variant);
    // This takes the level, 1 to 3, by the groups read, whereas m.variant, given to the
    // constructor, is the form of the rotation matrix. The check for any value above guarantees a
    // level of at least 1.
    built->set_variant(static_cast<int32_t>(m.level), false);
    return built;
}

wkt_reader::transformation_ptr wkt_reader::read_time_dependent_transformation(const node_type& given,
                                                                              const std::string& method_name)
{
    const node_type& node = first_of_container(given);
    transformation_ptr built;
    if (node.keyword_is(wkt::kw::PARAM_MT)) {
        built = make_time_dependent_transformation(wkt_parameter_list(node), method_name);
    }
    // When the maker has failed, its more exact message is already in error_text and this one
    // follows it. For a node of another keyword this is the only message.
    if (!built) {
        error_text += "Failed to create time-dependent transformation.";
    }
    return built;
}

wkt_reader::transformation_ptr wkt_reader::read_time_specific_transformation(const node_type& given,
                                                                             const std::string& method_name)
{
    const node_type& node = first_of_container(given);
    transformation_ptr built;
    if (node.keyword_is(wkt::kw::PARAM_MT)) {
        built = make_time_specific_transformation(wkt_parameter_list(node), method_name);
    }
    if (!built) {
        error_text += "Failed to create time-specific transformation.";
    }
    return built;
}

// --- Polynomial transformations -----------------------------------------------------------------

void wkt_reader::read_poly_coefficient(const wkt_parameter& parameter, int32_t dim, std::vector<double>& table)
{
    const std::string& name = parameter.name;
    if (name.size() < 2) {
        return;
    }
    size_t index = 0;
    if (name.size() > 2) {
        const size_t u = name.find('u');
        const size_t v = name.find('v');
        if (u == std::string::npos || v == std::string::npos) {
            return;
        }
        // A "v" before the "u", or index text that is no integer, gives -1 and is rejected just
        // below.
        const int32_t i = v > u ? to_int_or_default(name.substr(u + 1, v - u - 1), -1) : -1;
        const int32_t j = to_int_or_default(name.substr(v + 1), -1);
        if (i < 0 || j < 0 || dim <= 0) {
            return;
        }
        // A coefficient outside the table (including one read before "dim") has no place in it.
        const int64_t at = static_cast<int64_t>(j) + static_cast<int64_t>(dim) * i;
        // Both indices are checked on their own, since a j that is too large could still land
        // inside the table, in the next row: with dim = 4, i = 0 and j = 5 would hit the place of
        // i = 1, j = 1.
        if (j >= dim || i >= dim) {
            return;
        }
        index = static_cast<size_t>(at);
    }
    // Covers the two-character names, which skip the checks above: before "dim" is read the table
    // is empty and even position 0 does not exist.
    if (index < table.size()) {
        table[index] = number_of(parameter.value);
    }
}

// Parameters are taken in the order of the list, and "dim" has to come before the coefficients
// because it sizes the tables. The full names are tested first; after them, any name that starts
// with "a" or "b" is treated as a coefficient.
void wkt_reader::read_poly_value(const wkt_parameter& parameter, polynomial_parameters& values)
{
    const std::string& name = parameter.name;
    if (name == "x_offset") {
        values.offset[0] = number_of(parameter.value);
    } else if (name == "y_offset") {
        values.offset[1] = number_of(parameter.value);
    } else if (name == "z_offset") {
        values.offset[2] = number_of(parameter.value);
    } else if (name == "factor" || name == "src_factor") {
        values.src_factor = number_of(parameter.value);
    } else if (name == "tgt_factor") {
        values.tgt_factor = number_of(parameter.value);
    } else if (name == "dim") {
        // The tables hold dim x dim coefficients; a dimension beyond any polynomial degree in
        // use (a hostile text asking for gigabytes) leaves them empty.
        constexpr int32_t largest_dim = 64;
        const int32_t dim = to_int_or_default(parameter.value, 0);
        // A dim of 64 gives 4096 coefficients per table; 65, zero, a negative number or text that
        // is no integer gives 0.
        values.dim = dim > 0 && dim <= largest_dim ? dim : 0;
        const size_t size = static_cast<size_t>(values.dim) * static_cast<size_t>(values.dim);
        values.a.resize(size, 0.0);
        values.b.resize(size, 0.0);
    } else if (!name.empty() && name[0] == 'a') {
        read_poly_coefficient(parameter, values.dim, values.a);
    } else if (!name.empty() && name[0] == 'b') {
        read_poly_coefficient(parameter, values.dim, values.b);
    } else {
        error_text += "Warning: unidentified parameter in poly list.";
    }
}

// Walks the same parameter list twice: first for the offsets, factors and coefficients, then for
// the Helmert values that form the inner transformation. Each pass leaves warnings in error_text
// for names that belong to the other.
wkt_reader::transformation_ptr wkt_reader::read_polynomial_transformation(const node_type& given,
                                                                          const authority& definition_authority)
{
    const node_type& node = first_of_container(given);
    if (node.keyword_is(wkt::kw::PARAM_MT) && node.value_count() > 0 && node.value(0) == "polynomial_transformation") {
        // The kind is 1041 if the authority matches one of these two or, failing that, if the area
        // below is named Ireland; otherwise it is 0.
        int32_t kind = (definition_authority.name == "VEXLO" && definition_authority.code == 54) ||
                               (definition_authority.name == "EPSG" && definition_authority.code == 1041)
                           ? 1041
                           : 0;
        area_of_use<double> area("", -180.0, 180.0, -90.0, 90.0);
        for (const node_type& child : node.children) {
            if (child.keyword_is(wkt::kw::AREA)) {
                // Only the first AREA child is looked at. If it does not read, the area keeps the
                // whole-world bounds, as wkt_read_area writes its result only on success.
                if (wkt_read_area(child, area) && equals(area.name, "Ireland", true)) {
                    kind = 1041;
                }
                break;
            }
        }
        const wkt_parameter_list parameters(node);
        polynomial_parameters values;
        for (const wkt_parameter& p : parameters) {
            read_poly_value(p, values);
        }
        const auto finite = [](double v) { return std::isfinite(v); };
        const bool usable = std::all_of(values.a.begin(), values.a.end(), finite) &&
                            std::all_of(values.b.begin(), values.b.end(), finite) &&
                            std::all_of(values.offset.begin(), values.offset.end(), finite) &&
                            finite(values.src_factor) && finite(values.tgt_factor);
        if (usable) {
            // With no Helmert values in the list this yields a plain translation by the starting
            // values, not a null pointer.
            transformation_ptr helmert = make_parameterized_transformation(parameters, "position_vector");
            // For a moment two owners hold the same object, so the release has to follow at once
            // or it would be deleted twice. If the cast gives null, helmert keeps its object and
            // destroys it, and the polynomial gets no inner transformation.
            std::unique_ptr<transformation_matrix> inner(dynamic_cast<transformation_matrix*>(helmert.get()));
            if (inner) {
                (void)helmert.release();
            }
            return std::make_unique<transformation_polynomial>(kind, values.a, values.b, to_point(values.offset),
                                                               values.src_factor, values.tgt_factor, area,
                                                               std::move(inner));
        }
    }
    error_text += "Failed to create polynomial transformation.";
    return nullptr;
}

} // namespace Vexlo::geo2
