/*
 * Describes one geoid, height or shift model kept in a grid or tin file: where the file lies, its
 * format, units, scale, mask, ellipsoids and limits. Lookup tables turn words into numeric codes
 * and back. The same settings can be reached by parameter id, as number or text, or through typed
 * setters; the id route mostly ends in those setters, which store the value and mark the id,
 * passing the notify flag on. Order matters for units: choosing a file format also replaces the
 * unit code and file unit, so a differing unit has to be set after the format.
 */
#include "geo2/grids/grid_model_item.h"

#include "geo2/grids/model_settings.h"
#include "geo2/items/position_item.h"

#include "foundation/base/format.h"
#include "foundation/text/number_parse.h"
#include "foundation/text/string_compare.h"
#include "foundation/text/string_edit.h"

#include <cmath>

namespace Vexlo::geo2 {

namespace {

constexpr double area_tolerance = 1.5696105811844187e-05;

// Pairs a code with one accepted text. A table may give the same code several texts, and lookups
// walk it from the front, so the first match wins.
struct keyword {
    int32_t code;
    const char* text;
};

// The codes have gaps (3, then 11), so this table is searched and never indexed by code. Code 0 is
// deliberately absent from it: it is the result for a text that matches nothing.
constexpr keyword model_kinds[] = {
    {1, "Geoid Model"}, {11, "Geoid Height Model"}, {12, "Height Correction Model"}, {2, "Fixed Height Offset"},
    {3, "Grid Shift Model"},
};

// The position of a name is its format code, counted from 0, so "ife" is 2, "eednnd" 10, "eenndd"
// 11, "pro" 19 and "sgf" 20. The format tests and the default units below use these numbers
// directly; a new name therefore belongs at the end, since an insertion would shift them.
constexpr const char* grid_formats[] = {
    "lldlld", "lllldd", "ife",      "ngs",     "nga",    "nrcan",  "ntv2",   "dsbb",   "nadcon", "gtx", "eednnd",
    "eenndd", "llhdata", "ausgeoid", "lldign", "dsaa",   "enhdata", "ostn02", "osgm02", "pro",    "sgf",
    "eednnd_columns",
};

constexpr const char* interpolations[] = {"bilinear", "spline", "tin"};
constexpr const char* file_types[] = {"grid_shift", "tin_shift"};
// Reading accepts more words than writing produces: "bilinear" and "spline" both give 0, which is
// written back as "grid_shift", and "tin" gives 1, written back as "tin_shift".
constexpr keyword file_types_from_text[] = {
    {0, "grid_shift"}, {1, "tin_shift"}, {0, "bilinear"}, {0, "spline"}, {1, "tin"},
};
constexpr const char* unit_codes[] = {"radians", "degrees", "seconds", "metres", "units"};
// Several spellings share a code, while unit_codes holds the single spelling used for writing.
// "meter" is read as 3 and comes back as "metres"; "survey unit" is read as 4 and comes back as
// "units".
constexpr keyword unit_codes_from_text[] = {
    {0, "radians"}, {1, "degrees"}, {2, "seconds"}, {3, "meters"}, {3, "metres"}, {4, "units"},
    {0, "radian"},  {1, "degree"},  {2, "arcsecond"}, {3, "meter"}, {4, "survey unit"},
};

// A code outside the table gives an empty text. The sign is tested before the cast, because -1
// cast to size_t would become a huge number.
template <size_t N>
std::string text_of(const char* const (&table)[N], int32_t code)
{
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : "";
}

// Answers -1 when no name matches, which text_of turns into an empty text, so an unknown word does
// not come back as some valid name.
template <size_t N>
int32_t index_of(const char* const (&table)[N], const std::string& text)
{
    for (size_t i = 0; i < N; ++i) {
        if (equals(text, table[i], true)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The caller chooses the answer for an unmatched text: 0 for model kinds, -1 for file types and
// units.
template <size_t N>
int32_t code_of(const keyword (&table)[N], const std::string& text, int32_t none)
{
    for (const keyword& k : table) {
        if (equals(text, k.text, true)) {
            return k.code;
        }
    }
    return none;
}

bool same_unit(const unit_of_measure& a, const unit_of_measure& b)
{
    return a.is_equivalent(b);
}

} // namespace

// Kind 0 and codes not in the table are written as "default". Reading "default" gives 0, so a code
// such as 5 does not survive a trip through text.
std::string model_kind_text(int32_t code)
{
    for (const keyword& k : model_kinds) {
        if (k.code == code) {
            return k.text;
        }
    }
    return "default";
}

int32_t model_kind_from_text(const std::string& text) { return code_of(model_kinds, text, 0); }
std::string grid_format_name(int32_t code) { return text_of(grid_formats, code); }
int32_t grid_format_index(const std::string& text) { return index_of(grid_formats, text); }
// 19 and 20 are the positions of "pro" and "sgf" in grid_formats.
bool is_tin_format(int32_t code) { return code == 19 || code == 20; }
bool is_ife_format(int32_t code) { return code == 2; }

// Formats 10 and 11 are in metres, the tin formats in code 4, and the remaining ones in degrees;
// "ntv2", format 6, gets 1. The unknown format -1 keeps an unknown unit, so a mistyped format name
// does not silently become degrees.
int32_t default_unit_code(int32_t format)
{
    if (format == 10 || format == 11) {
        return 3;
    }
    if (is_tin_format(format)) {
        return 4;
    }
    return format == -1 ? -1 : 1;
}

std::string interpolation_text(int32_t code) { return text_of(interpolations, code); }
int32_t interpolation_index(const std::string& text) { return index_of(interpolations, text); }
std::string file_type_text(int32_t code) { return text_of(file_types, code); }
int32_t file_type_from_text(const std::string& text) { return code_of(file_types_from_text, text, -1); }
std::string unit_code_text(int32_t code) { return text_of(unit_codes, code); }
int32_t unit_code_from_text(const std::string& text) { return code_of(unit_codes_from_text, text, -1); }

// Codes outside 0 to 4, including the -1 of an unknown text, give a unit with factor 1.0 instead
// of an error.
unit_of_measure unit_from_code(int32_t code)
{
    switch (code) {
    case 0:
        return unit_radian();
    case 1:
        return unit_degree();
    case 2:
        return unit_arcsecond();
    case 3:
        return unit_meter();
    case 4:
        return unit_survey_unit();
    default:
        return unit_of_measure(1.0, 0);
    }
}

// Tries the codes in rising order and returns the first whose unit is equivalent. The upper bound
// 4 has to grow with the switch in unit_from_code, or a new unit would be answered with -1.
int32_t unit_code_of(const unit_of_measure& unit)
{
    for (int32_t code = 0; code <= 4; ++code) {
        if (unit.is_equivalent(unit_from_code(code))) {
            return code;
        }
    }
    return -1;
}

// Only the last decimal digit of the kind decides. A file positioned in metres takes the same unit
// for its values; one positioned in degrees cannot, as its values are lengths here, and falls back
// to metres.
unit_of_measure value_unit_for(const unit_of_measure& file_unit)
{
    return file_unit.kind % 10 == unit_kind_linear ? file_unit : unit_meter();
}

// Judges by the ending of the name alone; the file is not opened and need not exist.
bool is_tin_model_file(const std::string& file_name)
{
    return !file_name.empty() && (ends_with(file_name, ".sgfvom", true) || ends_with(file_name, ".pro", true));
}

// --- grid_model_item --------------------------------------------------------------------------

grid_model_item::grid_model_item()
    : geodetic_model_item(std::string()), parameter_item(grid_model_parameter_count),
      maximum_value_(grid_max_value_m()), accuracy_(grid_default_accuracy_m())
{
}

// Uses set_code instead of writing the field, so an item whose authority code is still negative
// also receives the code as its authority code.
grid_model_item::grid_model_item(const std::string& item_name, int32_t model_code) : grid_model_item()
{
    name = item_name;
    set_code(model_code, false);
}

// Kind 0 stands for no particular kind and is stored unmarked, whereas the ellipsoid is marked in
// either case. No notification is asked for during construction.
grid_model_item::grid_model_item(int32_t kind, const datum_ellipsoid& e) : grid_model_item()
{
    model_kind_ = kind;
    if (kind != 0) {
        mark(id::model_kind, false);
    }
    ellipsoid_a_ = e;
    mark(id::ellipsoid, false);
}

grid_model_item::grid_model_item(int32_t kind, int32_t type_of_file) : grid_model_item()
{
    model_kind_ = kind;
    if (kind != 0) {
        mark(id::model_kind, false);
    }
    file_type_ = type_of_file;
    mark(id::file_type, false);
}

// The bases are built before copy_fields runs, since that function may call mark. Unlike
// assignment, copying by construction does not call prepare.
grid_model_item::grid_model_item(const grid_model_item& other)
    : geodetic_model_item(other), parameter_item(other), maximum_value_(other.maximum_value_),
      accuracy_(other.accuracy_)
{
    copy_fields(other);
}

// The order counts: bases first, then the fields, and prepare last so that it works on the
// complete new state. Assigning an item to itself returns early and prepares nothing.
grid_model_item& grid_model_item::operator=(const grid_model_item& other)
{
    if (this == &other) {
        return *this;
    }
    geodetic_model_item::operator=(other);
    parameter_item::operator=(other);
    copy_fields(other);
    prepare();
    return *this;
}

// Shared by the copy constructor and assignment, so a new field needs a line here to survive
// either. Units and area are not touched by this function.
void grid_model_item::copy_fields(const grid_model_item& other)
{
    ellipsoid_a_ = other.ellipsoid_a_;
    ellipsoid_b_ = other.ellipsoid_b_;
    source_name_ = other.source_name_;
    target_name_ = other.target_name_;
    comment_ = other.comment_;
    file_path_ = other.file_path_;
    file_name_ = other.file_name_;
    file_format_ = other.file_format_;
    unit_code_ = other.unit_code_;
    file_type_ = other.file_type_;
    interpolation_method_ = other.interpolation_method_;
    // The third factor decides for the whole triple, as in set_scale. A source scale of {2, 2, 0}
    // becomes {1, 1, 1}, while {0, 0, 2} is taken as it stands and marked.
    if (std::fabs(other.scale_[2]) > zero_limit) {
        scale_ = other.scale_;
        mark(id::scale, false);
    } else {
        scale_ = {1.0, 1.0, 1.0};
    }
    data_mask_ = other.data_mask_;
    maximum_value_ = other.maximum_value_;
    accuracy_ = other.accuracy_;
    model_kind_ = other.model_kind_;
    code_ = other.code_;
}

// Replaces the file unit, but derives a value unit only where none is defined yet. A value unit
// given earlier thus survives a later change of format or unit code.
void grid_model_item::assign_file_unit(const unit_of_measure& unit)
{
    angular_unit = unit;
    complete_angular_unit(0);
    // Defined means a factor above the tolerance and a name. Written as a negated test, it also
    // treats a not-a-number factor as undefined.
    if (!(linear_unit.factor > unit_factor_tolerance && !linear_unit.name.empty())) {
        linear_unit = value_unit_for(angular_unit);
        complete_linear_unit(0);
    }
}

void grid_model_item::assign_value_unit(const unit_of_measure& unit)
{
    linear_unit = unit;
    complete_linear_unit(0);
}

// Starts again from unit_code_ and, unlike assign_file_unit, overwrites a value unit that is
// already defined.
void grid_model_item::set_default_units()
{
    angular_unit = unit_from_code(unit_code_);
    complete_angular_unit(0);
    linear_unit = value_unit_for(angular_unit);
    complete_linear_unit(0);
}

void grid_model_item::set_default_area()
{
    area = world_area();
    validate_area();
}

// --- parameters -------------------------------------------------------------------------------

double grid_model_item::get_parameter(id i) const
{
    switch (i) {
    case id::scale:
        // As a number, the scale is represented by its third factor; the other two are not
        // reachable by id.
        return scale_[2];
    case id::data_mask:
        return data_mask_;
    case id::maximum_value:
        return maximum_value_;
    case id::accuracy:
        return accuracy_;
    default:
        return 0.0;
    }
}

// Goes through the typed setters so that their rules hold here too: a scale near zero is ignored
// and a mask near zero is replaced. An id without a numeric value is passed over without being
// marked.
void grid_model_item::set_parameter(id i, double value, bool notify)
{
    switch (i) {
    case id::scale:
        // Keeps the first two factors as they are and offers only the third for change.
        set_scale(scale_[0], scale_[1], value, notify);
        break;
    case id::data_mask:
        set_data_mask(value, notify);
        break;
    case id::maximum_value:
        set_maximum_value(value, notify);
        break;
    case id::accuracy:
        set_accuracy(value, notify);
        break;
    default:
        break;
    }
}

void grid_model_item::set_parameter_text(id i, const std::string& text, bool notify)
{
    // Scale, data mask, maximum value and accuracy have no case in the switch below, so a text
    // reaches them only through these two branches. The fallbacks differ because 0 would be no
    // usable scale: an unreadable scale counts as 1.
    if (is_linear_parameter(i) || is_angular_parameter(i)) {
        set_parameter(i, to_double_or_default(text, 0.0), notify);
        return;
    }
    if (is_scale_parameter(i)) {
        set_parameter(i, to_double_or_default(text, 1.0), notify);
        return;
    }
    // A factor within the tolerance of zero is dropped and the old one stays, yet the parameter is
    // marked either way. Unreadable text counts as 1.
    const auto factor_of = [&](unit_of_measure& u) {
        const double f = to_double_or_default(text, 1.0);
        if (std::fabs(f) > unit_factor_tolerance) {
            u.factor = f;
        }
        mark(i, notify);
    };
    switch (i) {
    case id::code:
        set_code(to_int_or_default(text, 0), notify);
        break;
    case id::name:
        name = text;
        mark(i, notify);
        break;
    case id::status:
        set_status(static_cast<status_type_t>(to_int_or_default(text, 0)));
        mark(i, notify);
        break;
    case id::authority_name:
        authority.name = text;
        mark(i, notify);
        break;
    case id::authority_code:
        authority.code = to_int_or_default(text, 0);
        mark(i, notify);
        break;
    case id::method_authority_name:
        method.authority.name = text;
        mark(i, notify);
        break;
    case id::method_authority_code:
        method.authority.code = to_int_or_default(text, 0);
        mark(i, notify);
        break;
    case id::ellipsoid:
        set_ellipsoid(text, notify);
        break;
    case id::source_ellipsoid:
        set_source_ellipsoid(text, notify);
        break;
    case id::target_ellipsoid:
        set_target_ellipsoid(text, notify);
        break;
    case id::source_name:
        set_source_name(text, notify);
        break;
    case id::target_name:
        set_target_name(text, notify);
        break;
    case id::comment:
        set_comment(text, notify);
        break;
    case id::file_path:
        set_file_path(text, notify);
        break;
    case id::file_name:
        set_file_name(text, notify);
        break;
    case id::file_format:
        set_file_format(text, notify);
        break;
    case id::unit_code:
        set_unit_code(text, notify);
        break;
    case id::file_type:
        set_file_type(text, notify);
        break;
    case id::interpolation_method:
        set_interpolation_method(text, notify);
        break;
    case id::model_kind:
        set_model_kind(text, notify);
        break;
    case id::file_unit_name:
        // Changes the name only. The factor, unit_code_ and the value unit stay as they were,
        // whereas the unit_code case replaces the whole file unit.
        angular_unit.name = text;
        mark(i, notify);
        break;
    case id::value_unit_name:
        linear_unit.name = text;
        mark(i, notify);
        break;
    case id::file_unit_factor:
        factor_of(angular_unit);
        break;
    case id::value_unit_factor:
        factor_of(linear_unit);
        break;
    default:
        break;
    }
}

bool grid_model_item::has_parameter(id i) const
{
    // The same test as in assign_file_unit, so a value unit reported as present here is one that a
    // change of file unit will keep.
    const auto defined_unit = [](const unit_of_measure& u) {
        return u.factor > unit_factor_tolerance && !u.name.empty();
    };
    // Authorities and units are judged by their contents, not by marks, and the two halves answer
    // together: an authority with a name but code -1 reports neither its name nor its code. Other
    // ids are left to the base class.
    switch (i) {
    case id::authority_name:
    case id::authority_code:
        return authority.code >= 0 && !authority.name.empty();
    case id::method_authority_name:
    case id::method_authority_code:
        return method.authority.code >= 0 && !method.authority.name.empty();
    case id::file_unit_name:
    case id::file_unit_factor:
        return defined_unit(angular_unit);
    case id::value_unit_name:
    case id::value_unit_factor:
        return defined_unit(linear_unit);
    default:
        return parameter_item::has_parameter(i);
    }
}

std::string grid_model_item::parameter_text(id i) const
{
    switch (i) {
    case id::code:
        return to_string_int(code());
    case id::name:
        return name;
    case id::status:
        return to_string_int(static_cast<int32_t>(status));
    case id::authority_name:
        return authority.name;
    case id::authority_code:
        return to_string_int(authority.code);
    case id::method_authority_name:
        return method.authority.name;
    case id::method_authority_code:
        return to_string_int(method.authority.code);
    // Both ids read the same field, so setting the source ellipsoid also changes what is shown for
    // the plain one.
    case id::ellipsoid:
    case id::source_ellipsoid:
        return ellipsoid_a_.name;
    case id::target_ellipsoid:
        return ellipsoid_b_.name;
    case id::source_name:
        return source_name_;
    case id::target_name:
        return target_name_;
    case id::comment:
        return comment_;
    case id::file_path:
        return file_path_;
    case id::file_name:
        return file_name_;
    case id::file_format:
        return grid_format_name(file_format_);
    case id::unit_code:
        return unit_code_text(unit_code_);
    case id::file_type:
        return file_type_text(file_type_);
    case id::interpolation_method:
        return interpolation_text(interpolation_method_);
    case id::scale:
        // Factors are written with 15 decimals, because angular ones are small: one degree in
        // radians is about 0.0175 and would lose most of its digits with the 4 used for mask,
        // maximum and accuracy.
        return to_string_fixed(scale_[2], 15);
    case id::data_mask:
        return to_string_fixed(data_mask_, 4);
    case id::maximum_value:
        return to_string_fixed(maximum_value_, 4);
    case id::file_unit_name:
        return angular_unit.name;
    case id::file_unit_factor:
        return to_string_fixed(angular_unit.factor, 15);
    case id::value_unit_name:
        return linear_unit.name;
    case id::value_unit_factor:
        return to_string_fixed(linear_unit.factor, 15);
    case id::accuracy:
        return to_string_fixed(accuracy_, 4);
    case id::model_kind:
        return model_kind_text(model_kind_);
    }
    // Reached by an id without a case above. The explicit words keep it distinct from a known
    // parameter whose text is empty.
    return "unknown parameter";
}

// The ids with a non-zero kind are the same four that get_parameter and set_parameter handle; a
// new numeric parameter has to be added in all three places.
int32_t grid_model_item::parameter_kind(id i) const
{
    switch (i) {
    case id::scale:
        return 3;
    case id::data_mask:
    case id::maximum_value:
    case id::accuracy:
        return 1;
    default:
        return 0;
    }
}

// True for the settings that choose an ellipsoid or the file. Format, units, scale and mask answer
// false.
bool grid_model_item::needs_prepare(id i) const
{
    switch (i) {
    case id::ellipsoid:
    case id::source_ellipsoid:
    case id::target_ellipsoid:
    case id::file_path:
    case id::file_name:
        return true;
    default:
        return false;
    }
}

// --- typed access -----------------------------------------------------------------------------

void grid_model_item::set_code(int32_t value, bool notify)
{
    code_ = value;
    // Fills in the authority only while its code is negative. After set_code(5) on such an item,
    // set_code(7) changes code_ to 7 but leaves the authority code at 5.
    if (authority.code < 0) {
        authority.name = "VEXLO";
        authority.code = value;
    }
    mark(id::code, notify);
}

void grid_model_item::set_code(const std::string& text, bool notify) { set_code(to_int_or_default(text, 0), notify); }

int32_t grid_model_item::code() const
{
    // Zero means that no code of its own was set. The authority code then serves instead, but only
    // under the name that set_code assigns; a number from another authority gives 0, as it belongs
    // to a different numbering.
    if (code_ != 0) {
        return code_;
    }
    return authority.code >= 0 && authority.name == "VEXLO" ? authority.code : 0;
}

void grid_model_item::set_ellipsoid(const std::string& ellipsoid_name, bool notify)
{
    set_ellipsoid(datum_ellipsoid::from_name(ellipsoid_name), notify);
}

void grid_model_item::set_ellipsoid(const datum_ellipsoid& e, bool notify)
{
    ellipsoid_a_ = e;
    mark(id::ellipsoid, notify);
}

void grid_model_item::set_source_ellipsoid(const std::string& ellipsoid_name, bool notify)
{
    set_source_ellipsoid(datum_ellipsoid::from_name(ellipsoid_name), notify);
}

// Writes the same field as set_ellipsoid; the two differ only in the id that is marked.
void grid_model_item::set_source_ellipsoid(const datum_ellipsoid& e, bool notify)
{
    ellipsoid_a_ = e;
    mark(id::source_ellipsoid, notify);
}

void grid_model_item::set_target_ellipsoid(const std::string& ellipsoid_name, bool notify)
{
    set_target_ellipsoid(datum_ellipsoid::from_name(ellipsoid_name), notify);
}

void grid_model_item::set_target_ellipsoid(const datum_ellipsoid& e, bool notify)
{
    ellipsoid_b_ = e;
    mark(id::target_ellipsoid, notify);
}

void grid_model_item::set_source_name(const std::string& text, bool notify)
{
    source_name_ = text;
    mark(id::source_name, notify);
}

void grid_model_item::set_target_name(const std::string& text, bool notify)
{
    target_name_ = text;
    mark(id::target_name, notify);
}

void grid_model_item::set_comment(const std::string& text, bool notify)
{
    comment_ = text;
    mark(id::comment, notify);
}

void grid_model_item::set_file_path(const std::string& text, bool notify)
{
    file_path_ = text;
    mark(id::file_path, notify);
}

void grid_model_item::set_file_name(const std::string& text, bool notify)
{
    file_name_ = text;
    mark(id::file_name, notify);
}

// Joined anew on each call, so path and name may be set in either order.
std::string grid_model_item::full_file_name() const { return join_path(file_path_, file_name_); }

// Overwrites an earlier unit choice, though only the format id is marked. "ntv2" arrives as 6,
// sets unit code 1 and makes the file unit degrees; an unknown name arrives as -1 and leaves the
// unit code at -1.
void grid_model_item::set_file_format(int32_t format, bool notify)
{
    file_format_ = format;
    unit_code_ = default_unit_code(format);
    assign_file_unit(unit_from_code(unit_code_));
    mark(id::file_format, notify);
}

void grid_model_item::set_file_format(const std::string& text, bool notify)
{
    set_file_format(grid_format_index(text), notify);
}

// The number is stored unchecked; one outside 0 to 4 is kept as the code while the file unit
// becomes the fallback of unit_from_code.
void grid_model_item::set_unit_code(int32_t value, bool notify)
{
    unit_code_ = value;
    assign_file_unit(unit_from_code(value));
    mark(id::unit_code, notify);
}

void grid_model_item::set_unit_code(const std::string& text, bool notify)
{
    set_unit_code(unit_code_from_text(text), notify);
}

// Accepts units that have no code: the unit itself is kept and unit_code_ becomes -1. A later
// set_default_units works from that code and would lose such a unit.
void grid_model_item::set_file_unit(const unit_of_measure& unit, bool notify)
{
    assign_file_unit(unit);
    unit_code_ = unit_code_of(unit);
    mark(id::unit_code, notify);
}

void grid_model_item::set_file_type(int32_t value, bool notify)
{
    file_type_ = value;
    mark(id::file_type, notify);
}

void grid_model_item::set_file_type(const std::string& text, bool notify)
{
    set_file_type(file_type_from_text(text), notify);
}

void grid_model_item::set_interpolation_method(int32_t value, bool notify)
{
    interpolation_method_ = value;
    mark(id::interpolation_method, notify);
}

void grid_model_item::set_interpolation_method(const std::string& text, bool notify)
{
    set_interpolation_method(interpolation_index(text), notify);
}

void grid_model_item::set_scale(double kx, double ky, double kz, bool notify)
{
    // Only kz is tested; kx and ky are taken as given. A kz near zero, or not a number, leaves all
    // three old factors in place and marks nothing.
    if (!(std::fabs(kz) > zero_limit)) {
        return;
    }
    scale_ = {kx, ky, kz};
    mark(id::scale, notify);
}

void grid_model_item::set_data_mask(double value, bool notify)
{
    // Zero cannot be chosen as the mask: it, and not-a-number, select the standard mask value
    // instead.
    data_mask_ = std::fabs(value) > zero_limit ? value : grid_mask_value();
    mark(id::data_mask, notify);
}

void grid_model_item::set_maximum_value(double value, bool notify)
{
    maximum_value_ = value;
    mark(id::maximum_value, notify);
}

void grid_model_item::set_accuracy(double value, bool notify)
{
    accuracy_ = value;
    mark(id::accuracy, notify);
}

void grid_model_item::set_model_kind(int32_t value, bool notify)
{
    // Setting the kind it already has neither marks nor notifies, unlike the other setters, which
    // mark even an unchanged value.
    if (value == model_kind_) {
        return;
    }
    model_kind_ = value;
    mark(id::model_kind, notify);
}

void grid_model_item::set_model_kind(const std::string& text, bool notify)
{
    set_model_kind(model_kind_from_text(text), notify);
}

// Compares settings, not file contents. Units match by equivalence and area edges within the
// tolerance, while scale, mask, maximum and accuracy must be exactly equal. Source name, target
// name and comment are not compared, so items that differ only there are equal.
bool grid_model_item::operator==(const grid_model_item& o) const
{
    // An edge that is not a number fails this test, even against itself.
    const auto near = [](double a, double b) { return std::fabs(a - b) <= area_tolerance; };
    return status == o.status && name == o.name && authority.code == o.authority.code &&
           authority.name == o.authority.name && method.name == o.method.name && method.alias == o.method.alias &&
           method.authority.name == o.method.authority.name && method.authority.code == o.method.authority.code &&
           same_unit(angular_unit, o.angular_unit) && same_unit(linear_unit, o.linear_unit) &&
           near(area.west, o.area.west) && near(area.south, o.area.south) && near(area.east, o.area.east) &&
           near(area.north, o.area.north) && ellipsoid_a_ == o.ellipsoid_a_ && ellipsoid_b_ == o.ellipsoid_b_ &&
           file_path_ == o.file_path_ && file_name_ == o.file_name_ && file_format_ == o.file_format_ &&
           unit_code_ == o.unit_code_ && file_type_ == o.file_type_ &&
           interpolation_method_ == o.interpolation_method_ && scale_ == o.scale_ && data_mask_ == o.data_mask_ &&
           maximum_value_ == o.maximum_value_ && accuracy_ == o.accuracy_ && model_kind_ == o.model_kind_ &&
           code_ == o.code_;
}

} // namespace Vexlo::geo2
