// The datum transformations of the WKT writer: the dispatch by transformation kind, TOWGS84, the
// Helmert family (PARAM_MT with the library's own parameter names), time-dependent Helmert
// transformations, polynomials, geographic offsets and Molodensky, the Norwegian offshore
// transformation and the accuracy parameter. The wkt_reader reads every form written here.
#include "geo2/wkt/wkt_writer.h"

#include "geo2/grids/norway_offshore.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/operations/polynomial.h"
#include "geo2/operations/transformation_geographic.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/items/position_item.h"
#include "geo2/wkt/wkt_keywords.h"

#include <cmath>
#include <initializer_list>

namespace Vexlo::geo2 {

namespace {

using wkt::wkt_object;


// The comparison is absolute and inclusive, made in whatever unit the value is held in, so a value
// of exactly zero_limit still counts as zero.
bool is_zero(double v) { return std::fabs(v) <= zero_limit; }

void reset(wkt_object& node, const std::string& keyword, const std::string& name)
{
    // Clearing comes first because the caller's node may hold content from earlier use; the name
    // then becomes the node's first value, ahead of any parameters added later.
    node.clear();
    node.keyword = keyword;
    node.add_value(name);
}

// A code of 0 counts as present, but a code without an authority name does not. When this is false
// the callers turn to a method code they can work out themselves.
bool authority_present(const authority& a) { return a.code >= 0 && !a.name.empty(); }

bool code_in(int32_t code, std::initializer_list<int32_t> codes)
{
    for (int32_t c : codes) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

// The parameter groups of a Helmert form.
enum helmert_groups : uint32_t {
    // The groups are cumulative: write_helmert adds rotations and scale for everything except
    // translations_only, so with_centre gets them too, and it adds the centre for with_centre
    // alone.
    translations_only = 1,
    with_rotations = 2,
    with_centre = 3,
};

struct helmert_form {
    // A null name means that no form was found; write_helmert gives up on it before it touches the
    // node.
    const char* name = nullptr;
    helmert_groups groups = translations_only;
    int32_t code = 0;
};

// The form named by a stored EPSG method code; no name for a code outside the table.
helmert_form form_of_code(int32_t code)
{
    // The codes of one list are the same method applied to geocentric, geographic 3D or geographic
    // 2D coordinates. They share a parameter set and a name, and the code itself is kept: 1037
    // gives position_vector with code 1037, not 9606.
    if (code_in(code, {9603, 1031, 1035})) {
        return {"geocentric_translation", translations_only, code};
    }
    if (code_in(code, {9606, 1033, 1037})) {
        return {"position_vector", with_rotations, code};
    }
    if (code_in(code, {9607, 1032, 1038})) {
        return {"coordinate_frame", with_rotations, code};
    }
    if (code_in(code, {9636, 1034, 1039})) {
        return {"molodensky_badekas_coordinate_frame", with_centre, code};
    }
    if (code_in(code, {1061, 1062, 1063})) {
        return {"molodensky_badekas_position_vector", with_centre, code};
    }
    return {};
}

// The form the values call for, with the code of its geocentric or geographic method.
helmert_form form_of_values(const transformation_matrix& t, bool geocentric)
{
    const point3& c = t.evaluation_point;
    const point3& r = t.rotation;
    const bool pv = t.position_vector != 0;
    // The centre is tested before the rotations, since a shift about a centre must keep its centre
    // even if its rotations are zero. The sum of squares is zero only when all three coordinates
    // are, so one test covers the whole point.
    if (!is_zero(c.x * c.x + c.y * c.y + c.z * c.z)) {
        return pv ? helmert_form{"molodensky_badekas_position_vector", with_centre, geocentric ? 1061 : 1063}
                  : helmert_form{"molodensky_badekas_coordinate_frame", with_centre, geocentric ? 1034 : 9636};
    }
    // A scale difference alone is enough to leave the translation form, which has no place for it.
    // With zero rotations, a scale of 1, position_vector set and geocentric false, the result is
    // position_vector with code 9606.
    if (!is_zero(r.x * r.x + r.y * r.y + r.z * r.z) || !is_zero(t.scale_difference)) {
        return pv ? helmert_form{"position_vector", with_rotations, geocentric ? 1033 : 9606}
                  : helmert_form{"coordinate_frame", with_rotations, geocentric ? 1032 : 9607};
    }
    return {"geocentric_translation", translations_only, geocentric ? 1031 : 9603};
}

// Null for any other model tells write_helmert to write no "matrix" parameter at all.
const char* matrix_variant_text(int32_t variant)
{
    switch (variant) {
    case 1:
        return "helmert_ra";
    case 2:
        return "variant_rc";
    default:
        return nullptr;
    }
}

// Three values of one unit as PARAMETER nodes named prefix + "x", "y", "z" (rates with three
// more decimals).
void add_triple(const wkt_writer& w, const std::string& prefix, const point3& v, const unit_of_measure& unit,
                wkt_object& node, bool rate = false)
{
    const double values[] = {v.x, v.y, v.z};
    const char* axes[] = {"x", "y", "z"};
    for (size_t i = 0; i < 3; ++i) {
        // Rates and plain values differ only in the writer method used; the caller's prefix sets
        // the names, so "rate_d" gives rate_dx, rate_dy and rate_dz.
        if (rate) {
            w.add_rate_parameter(prefix + axes[i], values[i], unit, node);
        } else {
            w.add_unit_parameter(prefix + axes[i], values[i], unit, node);
        }
    }
}

point3 scaled(const point3& v, double factor) { return {v.x * factor, v.y * factor, v.z * factor}; }

} // namespace

// --- Dispatch ----------------------------------------------------------------------------------

bool wkt_writer::write_param_mt(const transformation* t, bool as_towgs84, wkt_object& node)
{
    // Cleared before the null test, so that a null transformation leaves an empty node instead of
    // the caller's old content.
    node.clear();
    if (t == nullptr) {
        return false;
    }
    switch (t->type()) {
    case 0:
        // A null transformation of type 0 is a valid result, written as a name without parameters,
        // unlike a null pointer, which fails.
        reset(node, wkt::kw::PARAM_MT, "null");
        return true;
    case 1: {
        // The epoch class is tested before the plain matrix so that its rates and epochs are not
        // lost. as_towgs84 has no effect on this path, since TOWGS84 has seven values and no room
        // for rates.
        if (const auto* epoch = dynamic_cast<const transformation_matrix_epoch*>(t)) {
            return write_time_dependent_helmert(epoch, node);
        }
        const auto* matrix = dynamic_cast<const transformation_matrix*>(t);
        if (matrix == nullptr) {
            return false;
        }
        // The geocentric flag is false, so a matrix without a stored authority gets the geographic
        // 2D method codes, such as 9603 or 9606.
        return as_towgs84 ? write_towgs84(*matrix, node) : write_helmert(matrix, node, false, false);
    }
    case 2: {
        const auto* grid = dynamic_cast<const transformation_grid*>(t);
        // A grid known to be unavailable names no file that WKT could carry.
        if (grid == nullptr || grid->grid_model() == nullptr || !grid->unavailable().empty()) {
            return false;
        }
        // NADCON and NTv2 have PARAM_MT forms of their own; every other format goes to the general
        // grid form, which can also carry projections before and after the grid.
        const std::string format = grid_format_name(grid->grid_model()->format_id);
        if (format == "nadcon") {
            return write_nadcon(*grid, node);
        }
        if (format == "ntv2") {
            return write_ntv2(*grid, node);
        }
        return write_grid_transformation(*grid, node);
    }
    case 3: {
        const auto* polynomial = dynamic_cast<const transformation_polynomial*>(t);
        if (polynomial == nullptr) {
            return false;
        }
        // The name must be set before the inner Helmert is written: with parameters_only true,
        // write_helmert neither clears nor names the node and only appends to it.
        reset(node, wkt::kw::PARAM_MT, "polynomial_transformation");
        if (const transformation_matrix* inner = polynomial->inner_transformation()) {
            (void)write_helmert(inner, node, true, false);
        }
        (void)write_polynomial_coefficients(polynomial, node);
        wkt_object area;
        if (write_area(polynomial->evaluation_area, area)) {
            node.add_child(std::move(area));
        }
        if (t->has_parameter(tp_accuracy)) {
            add_transformation_accuracy(*t, t->get_unit(), node);
        }
        // A stored authority wins over the method code derived from the transformation; if neither
        // exists the node carries no authority.
        if (authority_present(t->method.authority)) {
            add_authority(t->method.authority, node);
        } else if (t->epsg_method() > 0) {
            add_authority(authority("EPSG", t->epsg_method()), node);
        }
        return true;
    }
    case 4: {
        const auto* geographic = dynamic_cast<const transformation_geographic*>(t);
        if (geographic == nullptr) {
            return false;
        }
        const point3& offset = t->offset();
        const char* name = nullptr;
        switch (t->variant()) {
        case transformation_geographic::offsets:
            // The vertical offset alone decides between the 2D and 3D names. The dz parameter
            // below is written in both cases.
            name = is_zero(offset.z) ? "geographic_offset_2d" : "geographic_offset_3d";
            break;
        case transformation_geographic::standard_molodensky:
            name = "standard_molodensky";
            break;
        case transformation_geographic::abridged_molodensky:
            name = "abridged_molodensky";
            break;
        case transformation_geographic::averaged_abridged_molodensky:
            name = "iterative_molodensky";
            break;
        default:
            // An unknown variant returns before the reset, so the node stays empty.
            return false;
        }
        reset(node, wkt::kw::PARAM_MT, name);
        // The definition keeps radians and metres; the values are written in its own units.
        const unit_of_measure linear = first_valid_unit(t->linear_unit, unit_meter());
        if (t->variant() == transformation_geographic::offsets) {
            const unit_of_measure angular = first_valid_unit(t->angular_unit, unit_degree());
            // Dividing by the unit's factor turns radians into the written unit: an offset of
            // about 0.0174533 radians in degrees is written as 1. The horizontal offsets are
            // angles only for this variant; the Molodensky variants hold them as lengths.
            add_unit_parameter("ex", offset.x / angular.factor, angular, node);
            add_unit_parameter("ey", offset.y / angular.factor, angular, node);
        } else {
            add_unit_parameter("dx", offset.x / linear.factor, linear, node);
            add_unit_parameter("dy", offset.y / linear.factor, linear, node);
        }
        add_unit_parameter("dz", offset.z / linear.factor, linear, node);
        if (t->has_parameter(tp_accuracy)) {
            add_transformation_accuracy(*t, t->get_unit(), node);
        }
        if (t->epsg_method() > 0) {
            add_authority(authority("EPSG", t->epsg_method()), node);
        }
        return true;
    }
    default: {
        // Types without a case above are accepted only if the object is the Norwegian offshore
        // transformation, whose variant is written as the "option" number.
        if (dynamic_cast<const norway_offshore_transformation*>(t) == nullptr) {
            return false;
        }
        reset(node, wkt::kw::PARAM_MT, "norway_offshore_interpolation");
        add_number_parameter("option", t->variant(), node);
        if (t->has_parameter(tp_accuracy)) {
            add_transformation_accuracy(*t, t->get_unit(), node);
        }
        add_authority(authority("EPSG", 9620), node);
        return true;
    }
    }
}

std::string wkt_writer::write_param_mt(const transformation* t, bool as_towgs84)
{
    wkt_object node;
    return write_param_mt(t, as_towgs84, node) ? print(node) : std::string();
}

// --- Helmert family ----------------------------------------------------------------------------

bool wkt_writer::write_towgs84(const transformation_matrix& t, wkt_object& node) const
{
    node.clear();
    node.keyword = wkt::kw::TOWGS84;
    // The matrix keeps its values in its own units, while TOWGS84 names no units and implies
    // metres, arc-seconds and parts per million. The ratio of factors converts between them: a
    // translation of 0.1 kilometres becomes 100, a rotation of 0.0001 degrees becomes 0.36.
    const double to_metres = t.linear_unit.factor / unit_meter().factor;
    const double to_seconds = t.angular_unit.factor / unit_arcsecond().factor;
    const double to_ppm = t.scale_unit.factor / unit_part_per_million().factor;
    // TOWGS84 rotations follow the position-vector convention.
    const double sign = t.position_vector != 0 ? 1.0 : -1.0;
    const double scale = is_zero(t.scale_difference) ? 0.0 : t.scale_difference * to_ppm;
    // The values carry no names, so their order is their meaning: three translations, three
    // rotations, then the scale. All seven are written even when they are zero. A coordinate-frame
    // rotation of 0.5 arc-seconds comes out as -0.5.
    for (double v : {t.translation.x * to_metres, t.translation.y * to_metres, t.translation.z * to_metres,
                     sign * t.rotation.x * to_seconds, sign * t.rotation.y * to_seconds,
                     sign * t.rotation.z * to_seconds, scale}) {
        node.add_unquoted_value(format_number(v, -1));
    }
    return true;
}

bool wkt_writer::write_helmert(const transformation_matrix* t, wkt_object& node, bool parameters_only,
                               bool geocentric) const
{
    if (t == nullptr) {
        return false;
    }
    // This start value serves parameters_only calls: the form is not looked up, rotations and
    // scale are written even when zero, and neither name, centre, accuracy nor authority is added.
    helmert_form form{nullptr, with_rotations, 0};
    authority written;
    if (!parameters_only) {
        if (authority_present(t->method.authority)) {
            // A stored method code decides the form by itself, without a look at the values. A
            // code outside the table fails here, before the reset, so the node is left as it was.
            form = form_of_code(t->method.authority.code);
            if (form.name == nullptr) {
                return false;
            }
            written = t->method.authority;
        } else {
            // Without a stored authority the values pick the form, and its code becomes the
            // written authority, so that name and code agree.
            form = form_of_values(*t, geocentric);
            written = authority("EPSG", form.code);
        }
        reset(node, wkt::kw::PARAM_MT, form.name);
    }
    const unit_of_measure& linear = t->linear_unit;
    const unit_of_measure& angular = t->angular_unit;
    const unit_of_measure& scale = t->scale_unit;
    if (const char* variant = matrix_variant_text(t->rotation_model)) {
        add_text_parameter("matrix", variant, node);
    }
    if (!parameters_only && form.groups == with_centre) {
        add_triple(*this, "c", t->evaluation_point, linear, node);
    }
    add_triple(*this, "d", t->translation, linear, node);
    if (form.groups != translations_only) {
        // Embedded parameters are read back as position vector.
        const double sign = parameters_only && t->position_vector == 0 ? -1.0 : 1.0;
        // An embedded block has no method name to state the rotation convention, so
        // coordinate-frame rotations are negated. A full node keeps the stored signs, because its
        // name states the convention.
        add_triple(*this, "e", scaled(t->rotation, sign), angular, node);
        add_unit_parameter("ppm", t->scale_difference, scale, node);
    }
    double source_height = 0.0;
    double target_height = 0.0;
    // The two heights are written as a pair or not at all, and are asked for in the linear unit
    // they are written with.
    if (t->get_reference_heights(source_height, target_height, linear)) {
        add_unit_parameter("src_height", source_height, linear, node);
        add_unit_parameter("tgt_height", target_height, linear, node);
    }
    if (!parameters_only) {
        if (t->has_parameter(tp_accuracy)) {
            add_transformation_accuracy(*t, t->get_unit(), node);
        }
        add_authority(written, node);
    }
    return true;
}

std::string wkt_writer::write_helmert(const transformation_matrix* t) const
{
    wkt_object node;
    return write_helmert(t, node, false, false) ? print(node) : std::string();
}

bool wkt_writer::write_helmert7(const transformation_matrix* t, wkt_object& node) const
{
    if (t == nullptr) {
        return false;
    }
    // The seven-parameter form is fixed: zero rotations or scale are still written, and a stored
    // authority or a centre is not consulted. The convention flag sets both the name and the
    // geocentric code.
    const bool pv = t->position_vector != 0;
    reset(node, wkt::kw::PARAM_MT, pv ? "position_vector" : "coordinate_frame");
    add_triple(*this, "d", t->translation, t->linear_unit, node);
    add_triple(*this, "e", t->rotation, t->angular_unit, node);
    add_unit_parameter("ppm", t->scale_difference, t->scale_unit, node);
    if (t->has_parameter(tp_accuracy)) {
        add_transformation_accuracy(*t, t->get_unit(), node);
    }
    add_authority(authority("EPSG", pv ? 1033 : 1032), node);
    return true;
}

bool wkt_writer::write_time_dependent_helmert(const transformation_matrix_epoch* t, wkt_object& node)
{
    if (t == nullptr) {
        return false;
    }
    const bool pv = t->position_vector != 0;
    reset(node, wkt::kw::PARAM_MT, pv ? "time_dependent_position_vector" : "time_dependent_coordinate_frame");
    const unit_of_measure& linear = t->linear_unit;
    const unit_of_measure& angular = t->angular_unit;
    const unit_of_measure& scale = t->scale_unit;
    // A shift about a centre (Molodensky-Badekas with rates): the centre, which the reader takes
    // as it takes the ten-parameter form's; without it the text would rotate about the earth's
    // centre instead.
    const point3& c = t->evaluation_point;
    // This result is used twice: it adds the centre here and holds back the default EPSG code at
    // the end.
    const bool centred = !is_zero(c.x * c.x + c.y * c.y + c.z * c.z);
    if (centred) {
        add_triple(*this, "c", c, linear, node);
    }
    // The values at the reference epoch, from which the reader derives those of any other epoch.
    add_triple(*this, "d", t->reference_translation, linear, node);
    add_triple(*this, "e", t->reference_rotation, angular, node);
    add_unit_parameter("ppm", t->reference_scale_difference, scale, node);
    add_triple(*this, "rate_d", t->translation_rate, linear, node, true);
    add_triple(*this, "rate_e", t->rotation_rate, angular, node, true);
    add_rate_parameter("rate_ppm", t->scale_difference_rate, scale, node);
    const bool has_epochs = t->epoch_kind != 0;
    // t_0 is written even without epochs, as 0, whereas the fixed epoch appears only for the kinds
    // 1 and 3.
    add_unit_parameter("t_0", has_epochs ? t->reference_epoch : 0.0, unit_year(), node);
    if (t->epoch_kind == 1 || t->epoch_kind == 3) {
        add_unit_parameter("t_trans", t->fixed_epoch, unit_year(), node);
    }
    // Besides filling the node, the call records the effective epoch in the writer's metadata,
    // which is why this method is not const. A name already set is kept; only an empty one gets
    // the default.
    metadata.epoch = has_epochs ? t->effective_epoch : 0.0;
    if (metadata.name.empty()) {
        metadata.name = "time_dep";
    }
    if (t->has_parameter(tp_accuracy)) {
        add_transformation_accuracy(*t, t->get_unit(), node);
    }
    if (authority_present(t->method.authority)) {
        add_authority(t->method.authority, node);
    } else if (!centred) {
        // EPSG has no time-dependent method with a centre: a centred shift names none.
        add_authority(authority("EPSG", pv ? 1053 : 1056), node);
    }
    return true;
}

// --- Polynomials -------------------------------------------------------------------------------

bool wkt_writer::write_polynomial_coefficients(const transformation_polynomial* t, wkt_object& parent) const
{
    if (t == nullptr) {
        return false;
    }
    // Origin offsets are optional and left out when zero; the factors and the dimension below are
    // written in every case.
    if (!is_zero(t->origin.x)) {
        add_unit_parameter("x_offset", t->origin.x, unit_degree(), parent);
    }
    if (!is_zero(t->origin.y)) {
        add_unit_parameter("y_offset", t->origin.y, unit_degree(), parent);
    }
    if (!is_zero(t->origin.z)) {
        add_unit_parameter("z_offset", t->origin.z, unit_meter(), parent);
    }
    add_number_parameter("src_factor", t->input_scale, parent);
    add_number_parameter("tgt_factor", t->output_scale, parent);
    // The coefficients form a square table stored row by row, so its side is the root of the
    // length: 16 coefficients give a dim of 4. The side comes from table A and is used for table B
    // as well.
    const size_t n = static_cast<size_t>(std::sqrt(static_cast<double>(t->coefficients_a.size())));
    add_number_parameter("dim", static_cast<double>(n), parent);
    const wkt::balanced_precision policy(extra_decimals);
    for (const auto& [letter, table] : {std::pair<const char*, const std::vector<double>*>{"A", &t->coefficients_a},
                                        std::pair<const char*, const std::vector<double>*>{"B", &t->coefficients_b}}) {
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                const size_t at = i * n + j;
                // With dim 4, the coefficient for i = 1 and j = 2 sits at index 1 * 4 + 2 = 6 and
                // is named Au1v2. Only the first is named differently, A0 or B0. An index past the
                // end of a table gives 0, so a shorter table B is filled up with zeros.
                const double value = at < table->size() ? (*table)[at] : 0.0;
                const std::string name = i == 0 && j == 0 ? std::string(letter) + "0"
                                                          : std::string(letter) + "u" + std::to_string(i) + "v" +
                                                                std::to_string(j);
                wkt_object coefficient;
                make_parameter(coefficient, name, value, policy);
                parent.add_child(std::move(coefficient));
            }
        }
    }
    return true;
}

std::string wkt_writer::write_polynomial_coefficients(const transformation_polynomial* t) const
{
    wkt_object node;
    return write_polynomial_coefficients(t, node) ? print(node) : std::string();
}

// --- Accuracy ----------------------------------------------------------------------------------

void wkt_writer::add_transformation_accuracy(const transformation& t, const unit_of_measure& unit,
                                             wkt_object& parent) const
{
    // The accuracy is held in the base unit and converted here: 0.05 metres with a millimetre unit
    // is written as 50.
    add_accuracy(t.accuracy() / unit.factor, unit, parent);
}

} // namespace Vexlo::geo2
