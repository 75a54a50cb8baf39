#include "geo2/chains/operation_candidates.h"

#include "foundation/base/unicode.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/grids/settings.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/transformation_geographic.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/wkt/wkt_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <typeinfo>

namespace Vexlo::geo2 {

namespace {

constexpr double candidate_degree = 0.017453292519943295; // radians

// The methods a step is made for: the Helmert family (geocentric translations, Position Vector,
// Coordinate Frame and Molodensky-Badekas in their geocentric, geographic 3D and 2D domains),
// geographic offsets, Molodensky and abridged Molodensky, the NADCON, NTv1 and NTv2 grids, and
// the longitude rotation between two prime meridians.
const std::set<int64_t>& step_methods()
{
    static const std::set<int64_t> methods = {1031, 1032, 1033, 1034, 1035, 1037, 1038, 1039, 1061, 1062, 1063, 9603,
                                              9606, 9607, 9636, 9619, 9660, 9604, 9605, 9613, 9614, 9615, 9601};
    return methods;
}

constexpr int64_t rotation_method = 9601;
constexpr int64_t vertical_offset_method = 9616;
constexpr int64_t vertical_slope_method = 1046;

bool is_grid_method(int64_t method)
{
    return method == 9613 || method == 9614 || method == 9615 || epsg_step::is_vertical_grid_method(method);
}

// A box's pseudo-area: longitude span times the span of the sines of the latitudes.
double pseudo_area(double west, double east, double south, double north)
{
    if (east < west) {
        east += 360.0;
    }
    return (east - west) * (std::sin(north * candidate_degree) - std::sin(south * candidate_degree));
}

bool contains_text(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// One operation oriented from `from`: its single transformations in order, signed.
struct oriented_operation {
    int64_t code = 0; // signed
    std::vector<int64_t> steps;
    std::vector<int64_t> methods;
    std::string name;
    double accuracy = -1.0;
    area_of_use<double> area;
    bool offshore = false;
    bool has_grids = false;
    int64_t far_end = 0; // the system it leads to
};

// Reads the dataset's operations as the chain applies them.
class operation_reader {
public:
    // vertical: the operations between two vertical systems (their methods, and the changes of
    // unit and axis direction inside concatenated operations).
    explicit operation_reader(epsg_db::epsg_manager& epsg, bool vertical = false) : epsg_(epsg), vertical_(vertical) {}

    // The record oriented from `from`, with its single transformations; false when a step's
    // method is not applied here, the steps do not link up, it does not start on `from`, or it
    // has no area of use.
    bool orient(const epsg_db::operation_record& record, int64_t from, oriented_operation& out)
    {
        const bool forward = record.source == from;
        if (!forward && record.target != from) {
            return false;
        }
        out = oriented_operation();
        out.code = forward ? record.code : -record.code;
        out.far_end = forward ? record.target : record.source;
        out.name = forward ? record.name : "Inverse of " + record.name;
        out.accuracy = record.accuracy;
        out.offshore = contains_text(record.area_description, "- offshore");
        if (record.extents.empty() || !epsg_.get_area_of_use(record.extents.front(), out.area)) {
            return false;
        }
        std::vector<epsg_db::operation_record> singles;
        if (record.concatenated) {
            singles = epsg_.operation_steps(record.code);
            if (singles.empty()) {
                return false;
            }
        } else {
            singles.push_back(record);
        }
        // Each step oriented from where the previous one ended (a system of the same datum, such
        // as its three-dimensional form, counts as the same place).
        int64_t at = record.source;
        double sum = 0.0;
        bool all_known = true;
        std::vector<int64_t> steps;
        bool ends_converting = false; // the last steps change the unit or axis direction
        for (const epsg_db::operation_record& single : singles) {
            if (vertical_ && epsg_step::is_vertical_conversion(single.method)) {
                // A change of unit or axis direction (no systems of its own, exact): the next
                // step starts on a system of the same datum, or, after the last one, the
                // operation's target (a derived system, which the dataset may give no datum).
                steps.push_back(single.code);
                out.methods.push_back(single.method);
                ends_converting = true;
                continue;
            }
            ends_converting = false;
            if (vertical_ ? !epsg_step::is_vertical_method(single.method) : step_methods().count(single.method) == 0) {
                return false;
            }
            bool step_forward = true;
            if (single.source == at || (single.target != at && datum_of(single.source) == datum_of(at))) {
                at = single.target;
            } else if (single.target == at || datum_of(single.target) == datum_of(at)) {
                step_forward = false;
                at = single.source;
            } else {
                return false;
            }
            steps.push_back(step_forward ? single.code : -single.code);
            out.methods.push_back(single.method);
            out.has_grids = out.has_grids || is_grid_method(single.method);
            all_known = all_known && single.accuracy >= 0.0;
            sum += single.accuracy;
        }
        if (!ends_converting && at != record.target && datum_of(at) != datum_of(record.target)) {
            return false;
        }
        if (record.concatenated && out.accuracy < 0.0 && all_known) {
            out.accuracy = sum; // a concatenated operation without its own accuracy: its steps'
        }
        if (!forward) {
            std::reverse(out.methods.begin(), out.methods.end());
            std::reverse(steps.begin(), steps.end());
            for (int64_t& step : steps) {
                step = -step;
            }
        }
        out.steps = std::move(steps);
        return true;
    }

    // Every grid file of the operation's steps is installed.
    bool installed(const oriented_operation& o)
    {
        if (!o.has_grids) {
            return true;
        }
        return std::all_of(o.steps.begin(), o.steps.end(),
                           [this](int64_t step) { return operation_files_installed(epsg_, step); });
    }

    // Drops the operations that another one of the list (to the same system) succeeds.
    void drop_superseded(std::vector<oriented_operation>& list)
    {
        std::set<std::pair<int64_t, int64_t>> present; // (far end, code)
        for (const oriented_operation& o : list) {
            present.insert({o.far_end, std::llabs(o.code)});
        }
        std::vector<oriented_operation> kept;
        for (oriented_operation& o : list) {
            const std::vector<int64_t> successors = epsg_.superseding_operations(std::llabs(o.code));
            if (std::none_of(successors.begin(), successors.end(),
                             [&](int64_t successor) { return present.count({o.far_end, successor}) != 0; })) {
                kept.push_back(std::move(o));
            }
        }
        list = std::move(kept);
    }

private:
    int64_t datum_of(int64_t system)
    {
        const auto found = datums_.find(system);
        return found != datums_.end() ? found->second : (datums_[system] = epsg_.get_crs_datum_code(system));
    }

    epsg_db::epsg_manager& epsg_;
    bool vertical_ = false;
    std::map<int64_t, int64_t> datums_; // system -> datum, looked up once
};

// A grid file the dataset names that PROJ's data packages install under its producer's name
// (PROJ finds it by the same table); `reversed`: the installed file shifts the other way.
struct grid_alias {
    const char* dataset_name;
    const char* installed_name;
    bool reversed;
};
constexpr grid_alias grid_aliases[] = {
    {"rgf93_ntf.gsb", "ntf_r93.gsb", true}, // IGN's grid from NTF to RGF93
    {"NTv1_0.gsb", "ntv1_can.dat", false},
    {"NTv2_0.gsb", "ntv2_0.gsb", false},
    {"CHENyx06a.gsb", "CHENYX06a.gsb", false}, // swisstopo's grid from CH1903 to CH1903+
};

bool file_installed(const std::string& file)
{
    std::error_code error;
    return !settings::find_model_file_any_kind(utf8_to_utf16(file)).empty() ||
           std::filesystem::exists(std::filesystem::path(file), error);
}

// The installed file for a file the dataset names (itself, its alias, or either spelt in another
// case, as proj-data installs CHENyx06_ETRS.gsb as CHENYX06_etrs.gsb); empty when none is
// installed. reversed: the installed file is an alias that shifts the other way.
std::string installed_file(const std::string& file, bool& reversed)
{
    reversed = false;
    if (file_installed(file)) {
        return file;
    }
    for (const grid_alias& alias : grid_aliases) {
        if (file == alias.dataset_name && file_installed(alias.installed_name)) {
            reversed = alias.reversed;
            return alias.installed_name;
        }
    }
    if (const std::u16string spelt = settings::installed_name_any_case(utf8_to_utf16(file)); !spelt.empty()) {
        return utf16_to_utf8(spelt);
    }
    for (const grid_alias& alias : grid_aliases) {
        if (file == alias.dataset_name) {
            if (const std::u16string spelt = settings::installed_name_any_case(utf8_to_utf16(alias.installed_name));
                !spelt.empty()) {
                reversed = alias.reversed;
                return utf16_to_utf8(spelt);
            }
        }
    }
    return {};
}

// The longitude a rotation's WKT adds ("ex", degrees); NaN without one.
double rotation_degrees(const wkt::wkt_object& tree)
{
    const wkt::wkt_object* method = tree.find("PARAM_MT");
    const wkt::wkt_object* parameter = method != nullptr ? method->find_child_with_value("PARAMETER", "ex") : nullptr;
    return parameter != nullptr ? parameter->value_as_double(1) : NAN;
}

// The length of a longitude rotation as PROJ writes it into a pipeline (the longitude with 15
// significant digits), which decides between rotations that are otherwise equal, as in PROJ.
int32_t rotation_text_length(epsg_db::epsg_manager& epsg, int64_t code)
{
    std::string errors;
    const std::string text = epsg.get_transformation_wkt(std::llabs(code), 0, 0, errors, 0);
    const double degrees = text.empty() ? NAN : rotation_degrees(wkt::wkt_object(text.data(), text.size()));
    char written[64];
    return std::isfinite(degrees) ? std::snprintf(written, sizeof written, "%.15g", degrees) : 64;
}

} // namespace

double pseudo_area(const area_of_use<double>& box) { return pseudo_area(box.west, box.east, box.south, box.north); }

bool operation_files_installed(epsg_db::epsg_manager& epsg, int64_t code)
{
    bool reversed = false;
    for (const std::string& file : epsg.operation_files(std::llabs(code))) {
        if (installed_file(file, reversed).empty()) {
            return false;
        }
    }
    return true;
}

bool epsg_step::is_vertical_method(int64_t method)
{
    return method == vertical_offset_method || method == vertical_slope_method || is_vertical_grid_method(method);
}

bool epsg_step::is_vertical_grid_method(int64_t method)
{
    // Vertical offset by grid interpolation: NZLVD, BEV AT, gtx, asc, PL txt, VERTCON.
    return method == 1071 || method == 1080 || method == 1084 || method == 1085 || method == 1101 || method == 9658;
}

bool epsg_step::is_vertical_conversion(int64_t method)
{
    // Height depth reversal, change of vertical unit (two codes).
    return method == 1068 || method == 1069 || method == 1104;
}

std::unique_ptr<epsg_step> epsg_step::make_vertical(epsg_db::epsg_manager& epsg, int64_t code, int64_t method,
                                                    std::string* problem)
{
    auto step = std::unique_ptr<epsg_step>(new epsg_step());
    if (is_vertical_conversion(method)) {
        // Heights travel in metres, positive up: a change of unit or direction leaves them so.
        step->vertical_ = vertical_same;
        return step;
    }
    const int64_t operation = std::llabs(code);
    epsg_db::operation_record record;
    if (!epsg.operation_by_code(operation, record)) {
        return nullptr;
    }
    // A value of the operation's parameter in its unit, converted: lengths to metres, angles to
    // radians (sexagesimal degrees through degrees); false when the dataset has no such value.
    const std::string table = "epsg_coordoperationparamvalue";
    auto parameter = [&epsg, operation, &table](int64_t parameter_code, double& value) {
        const std::string condition = "parameter_code=" + std::to_string(parameter_code);
        const std::string text = epsg.find_text("coord_op_code", operation, "parameter_value", table, condition);
        if (text.empty()) {
            return false;
        }
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || !std::isfinite(value)) {
            return false;
        }
        const int64_t unit_code = epsg.find_code("coord_op_code", operation, "uom_code", table, condition);
        if (unit_code == 9110 || unit_code == 9121) {
            value = epsg_db::epsg_sexagesimal_to_degrees(value, unit_code) * candidate_degree;
            return true;
        }
        unit_of_measure unit;
        if (unit_code != 0 && epsg.get_unit(unit_code, unit) && unit.factor > 0.0) {
            value *= unit.factor;
        }
        return true;
    };
    // X2 = X1 + A runs on the axis of the step's systems (EPSG's vertical offsets take both on one
    // unit and direction): on a depth axis a height positive up moves the other way.
    const int64_t system = epsg.find_code("coord_ref_sys_code", record.source, "coord_sys_code",
                                          "epsg_coordinatereferencesystem", "");
    const std::string orientation =
        system != 0 ? epsg.find_text("coord_sys_code", system, "coord_axis_orientation", "epsg_coordinateaxis", "")
                    : std::string();
    step->sign_ = (orientation == "down" ? -1.0 : 1.0) * (code < 0 ? -1.0 : 1.0);
    if (method == vertical_offset_method || method == vertical_slope_method) {
        if (!parameter(8603, step->offset_)) {
            return nullptr;
        }
        step->vertical_ = vertical_offset;
        if (method == vertical_offset_method) {
            return step;
        }
        // The slope: its evaluation point, its inclinations and the radii of curvature of the
        // ellipsoid of its horizontal system (EPSG parameter 1037) at the evaluation point.
        double horizontal = 0.0;
        if (!parameter(8617, step->latitude0_) || !parameter(8618, step->longitude0_) ||
            !parameter(8730, step->slope_latitude_) || !parameter(8731, step->slope_longitude_) ||
            !parameter(1037, horizontal)) {
            return nullptr;
        }
        const int64_t ellipsoid_code =
            epsg.get_datum_ellipsoid_code(epsg.get_crs_datum_code(static_cast<int64_t>(horizontal)));
        datum_ellipsoid figure;
        if (ellipsoid_code == 0 || !epsg.get_ellipsoid(ellipsoid_code, "", figure) ||
            !(figure.semi_major_axis > 0.0)) {
            return nullptr;
        }
        step->meridian_radius_ = figure.meridian_radius(step->latitude0_);
        step->vertical_radius_ = figure.prime_vertical_radius(step->latitude0_);
        step->vertical_ = vertical_slope;
        return step;
    }
    // A grid of offsets, by the name it is installed under (whatever its case).
    const std::vector<std::string> files = epsg.operation_files(operation);
    bool reversed_file = false;
    const std::string file = files.empty() ? std::string() : installed_file(files.front(), reversed_file);
    if (file.empty()) {
        return nullptr;
    }
    std::string format;
    auto ends_with = [&file](const char* end) {
        const std::string tail(end);
        if (file.size() < tail.size()) {
            return false;
        }
        return std::equal(tail.begin(), tail.end(), file.end() - static_cast<std::ptrdiff_t>(tail.size()),
                          [](char wanted, char given) {
                              return wanted == std::tolower(static_cast<unsigned char>(given));
                          });
    };
    if (ends_with(".gtx")) {
        format = "gtx";
    } else if (ends_with(".byn")) {
        format = "nrcan";
    }
    if (format.empty()) {
        if (problem != nullptr) {
            *problem = "grid file " + file + " is in a format this library does not read";
        }
        return nullptr;
    }
    // Where it is installed: a model folder, one of the extra folders, or the name as written.
    const std::u16string installed = settings::find_existing_model_file(utf8_to_utf16(file), settings::any_model_kind);
    const std::filesystem::path path(installed.empty() ? utf8_to_utf16(file) : installed);
    try {
        // Geographic degrees in the file; the offsets in metres, added going forward (bilinear).
        auto grid = std::make_unique<grid_height_operation>(530, 0, -1, format, std::array<double, 3>{1.0, 1.0, 1.0},
                                                            0.0, path.string());
        if (grid->shifts().empty()) {
            if (problem != nullptr) {
                *problem = grid->load_problem().empty() ? "grid file " + file + " cannot be read" : grid->load_problem();
            }
            return nullptr;
        }
        step->height_grid_ = std::move(grid);
    } catch (const std::exception& e) {
        if (problem != nullptr) {
            *problem = "grid file " + file + ": " + e.what();
        }
        return nullptr;
    }
    step->grid_file_ = file;
    step->scratch_.set_kind(kind_geographic_radians);
    step->vertical_ = vertical_grid;
    return step;
}

bool epsg_step::apply_vertical(point3& p)
{
    switch (vertical_) {
    case vertical_same:
        return true;
    case vertical_offset:
        p.z += sign_ * offset_;
        return std::isfinite(p.z);
    case vertical_slope: {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
        // EPSG's vertical offset and slope: A + I_lat * rho0 * (lat - lat0) + I_lon * nu0 *
        // (lon - lon0) * cos(lat), the inclinations in radians.
        const double dlon = std::remainder(p.x - longitude0_, 360.0 * candidate_degree);
        const double correction = offset_ + slope_latitude_ * meridian_radius_ * (p.y - latitude0_) +
                                  slope_longitude_ * vertical_radius_ * dlon * std::cos(p.y);
        p.z += sign_ * correction;
        return std::isfinite(p.z);
    }
    case vertical_grid: {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
        try {
            // The operation's inverse adds the grid's value; a reversed step takes it off.
            scratch_.point = point3{p.x, p.y, 0.0};
            scratch_.valid_mask = 0x000F;
            const position_item& q = height_grid_->inverse(scratch_);
            if (!q.is_valid() || (q.valid_mask & 0x0200) != 0 || !std::isfinite(q.point.z)) {
                return false;
            }
            p.z += sign_ * q.point.z;
            return std::isfinite(p.z);
        } catch (const std::exception&) {
            return false;
        }
    }
    default:
        return false;
    }
}

std::unique_ptr<epsg_step> epsg_step::make(epsg_db::epsg_manager& epsg, int64_t code, std::string* problem,
                                           int64_t method)
{
    if (method == 0) {
        if (epsg_db::operation_record record; epsg.operation_by_code(std::llabs(code), record)) {
            method = record.method;
        }
    }
    if (is_vertical_method(method) || is_vertical_conversion(method)) {
        return make_vertical(epsg, code, method, problem);
    }
    std::string errors;
    const std::string text = epsg.get_transformation_wkt(std::llabs(code), 0, 0, errors, 0);
    if (text.empty()) {
        return nullptr;
    }
    wkt::wkt_object tree(text.data(), text.size());
    if (epsg_db::operation_record record; epsg.operation_by_code(std::llabs(code), record) &&
                                          record.method == rotation_method) {
        // The longitude of the source's prime meridian from the target's ("ex", degrees) is
        // added to longitudes; reversed, taken off.
        const double degrees = rotation_degrees(tree);
        if (!std::isfinite(degrees) || std::fabs(degrees) > 180.0) {
            return nullptr;
        }
        auto step = std::unique_ptr<epsg_step>(new epsg_step());
        step->shift_ = std::make_unique<longitude_rotation>((code < 0 ? -degrees : degrees) * candidate_degree);
        return step;
    }
    // Grid files by the names they are installed under.
    bool alias_reversed = false;
    bool all_installed = true;
    std::string grid_file;
    std::string missing_file;
    auto rename_files = [&](auto& self, wkt::wkt_object& node) -> void {
        for (wkt::wkt_object& child : node.children) {
            const std::string name = child.keyword == "PARAMETER" ? child.name() : std::string();
            if (name.size() >= 5 && name.compare(name.size() - 5, 5, "_file") == 0 && child.value_count() >= 2) {
                bool reversed_file = false;
                const std::string file = installed_file(child.value(1), reversed_file);
                grid_file = file;
                if (file.empty() && missing_file.empty()) {
                    missing_file = child.value(1);
                }
                all_installed = all_installed && !file.empty() && child.set_value(1, file);
                alias_reversed = alias_reversed || reversed_file;
            } else {
                self(self, child);
            }
        }
    };
    rename_files(rename_files, tree);
    if (!all_installed) {
        if (problem != nullptr && !missing_file.empty()) {
            *problem = "grid file \"" + missing_file + "\" is not installed";
        }
        return nullptr;
    }
    const bool reversed = code < 0;
    wkt_reader reader;
    transformation_definition definition;
    coordinate_manager temporary;
    auto step = std::unique_ptr<epsg_step>(new epsg_step());
    try {
        if (!reader.read_transformation(tree, definition, &temporary) || definition.transformation() == nullptr) {
            return nullptr;
        }
        const transformation* read = definition.transformation();
        if (const auto* matrix = dynamic_cast<const transformation_matrix*>(read);
            matrix != nullptr && typeid(*read) == typeid(transformation_matrix) && !matrix->uses_reference_heights) {
            const geodetic_datum* source = temporary.find_datum(definition.source_datum_name());
            const geodetic_datum* target = temporary.find_datum(definition.target_datum_name());
            if (source == nullptr || target == nullptr) {
                return nullptr;
            }
            // Reversed: the parameters of the reverse transformation (the transposed rotation,
            // the reciprocal scale, the translation brought through both), as EPSG's reversible
            // Helmert methods are run backwards.
            std::unique_ptr<transformation_matrix> oriented(static_cast<transformation_matrix*>(matrix->clone().release()));
            if (reversed) {
                oriented->invert_parameters();
            }
            const std::unique_ptr<geo2::transform> geocentric = oriented->make_transform();
            if (geocentric == nullptr) {
                return nullptr;
            }
            auto shift = std::make_unique<combine>();
            shift->append_clone(geographic_to_geocentric(reversed ? target->ellipsoid : source->ellipsoid));
            shift->append_clone(*geocentric);
            shift->append_clone(geocentric_to_geographic(reversed ? source->ellipsoid : target->ellipsoid));
            step->shift_ = std::move(shift);
        } else if (dynamic_cast<const transformation_geographic*>(read) != nullptr) {
            std::unique_ptr<geo2::transform> shift = read->make_transform();
            if (shift == nullptr) {
                return nullptr;
            }
            step->shift_ = reversed ? shift->inverse() : std::move(shift);
        } else if (const auto* grid = dynamic_cast<const transformation_grid*>(read); grid != nullptr) {
            // Grids given in geographic coordinates only.
            if (grid->grid_model() == nullptr || grid->source_projection() != nullptr ||
                grid->target_projection() != nullptr) {
                return nullptr;
            }
            std::unique_ptr<geo2::operation> made = clone_shift_grid(grid->grid_model())->create_operation();
            auto* position = dynamic_cast<grid_position_operation*>(made.get());
            if (position == nullptr || position->shifts().empty()) {
                if (position != nullptr && problem != nullptr) {
                    *problem = position->load_problem();
                }
                return nullptr;
            }
            made.release();
            step->grid_.reset(position);
            step->grid_file_ = grid_file;
            step->inverse_ = reversed != alias_reversed;
            step->scratch_.set_kind(kind_geographic_radians);
        } else {
            return nullptr;
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    return step;
}

bool epsg_step::apply(point3& p)
{
    if (vertical_ != vertical_none) {
        return apply_vertical(p);
    }
    if (shift_ != nullptr) {
        const point3 q = shift_->apply(p);
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
            return false;
        }
        p = q;
        return true;
    }
    try {
        scratch_.point = p;
        scratch_.valid_mask = 0x000F;
        const position_item& q = inverse_ ? grid_->inverse(scratch_) : grid_->forward(scratch_);
        if (!q.is_valid() || !std::isfinite(q.point.x) || !std::isfinite(q.point.y)) {
            return false;
        }
        p.x = q.point.x;
        p.y = q.point.y;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

epsg_step::failure epsg_step::why_failed(const point3& p)
{
    if (!is_grid()) {
        return failure::no_finite_result;
    }
    if (!grid_covers(p)) {
        return failure::outside_grid;
    }
    if (grid_ == nullptr || !inverse_) {
        return failure::no_finite_shift;
    }
    // Reversed: whether the grid's own shift at p is a number tells a value that is none from a
    // point before the shift that would lie outside the grid.
    try {
        scratch_.point = p;
        scratch_.valid_mask = 0x000F;
        const position_item& q = grid_->forward(scratch_);
        return q.is_valid() && std::isfinite(q.point.x) && std::isfinite(q.point.y) ? failure::no_pre_image
                                                                                     : failure::no_finite_shift;
    } catch (const std::exception&) {
        return failure::no_finite_shift;
    }
}

void operation_candidates::note_missing(epsg_db::epsg_manager& epsg, int64_t code, const std::vector<int64_t>& steps)
{
    missing_grid_ = true;
    bool reversed = false;
    for (const int64_t step : steps) {
        for (const std::string& file : epsg.operation_files(std::llabs(step))) {
            std::string entry = file + " (EPSG operation " + std::to_string(std::llabs(code)) + ")";
            if (installed_file(file, reversed).empty() &&
                std::find(missing_files_.begin(), missing_files_.end(), entry) == missing_files_.end()) {
                missing_files_.push_back(std::move(entry));
            }
        }
    }
}

void operation_candidates::collect(epsg_db::epsg_manager& epsg, int64_t source, int64_t target,
                                   const area_of_use<double>* interest,
                                   const std::vector<std::pair<int64_t, int64_t>>& also, bool vertical)
{
    candidates_.clear();
    boxes_.clear();
    missing_grid_ = false;
    missing_files_.clear();
    if (source == 0 || target == 0 || source == target) {
        return;
    }
    operation_reader reader(epsg, vertical);
    const std::vector<epsg_db::operation_record> from_source = epsg.operations_of_crs(source);
    // The records of the pair, and of the other forms of the two systems, each with the system it
    // starts from.
    struct pair_record {
        epsg_db::operation_record record;
        int64_t start = 0;
    };
    std::vector<pair_record> of_pair;
    auto add_records = [&of_pair](const std::vector<epsg_db::operation_record>& records, int64_t from, int64_t to) {
        for (const epsg_db::operation_record& record : records) {
            if ((record.source == from && record.target == to) || (record.source == to && record.target == from)) {
                of_pair.push_back({record, from});
            }
        }
    };
    add_records(from_source, source, target);
    for (const auto& [from, to] : also) {
        if (from != 0 && to != 0 && from != to && !(from == source && to == target)) {
            add_records(epsg.operations_of_crs(from), from, to);
        }
    }
    std::vector<oriented_operation> direct;
    bool direct_exists = false;
    for (const auto& [record, start] : of_pair) {
        oriented_operation o;
        const bool applied = reader.orient(record, start, o);
        // An operation of the pair whose files are missing does not count; one of another method
        // does (the pair is then not converted through other systems either).
        if (applied && !reader.installed(o)) {
            note_missing(epsg, o.code, o.steps);
            continue;
        }
        if (!applied && (start != source || (!epsg.operation_files(record.code).empty() &&
                                             !operation_files_installed(epsg, record.code)))) {
            continue; // (an operation of the other forms that the chain cannot apply does not count)
        }
        direct_exists = true;
        if (applied) {
            direct.push_back(std::move(o));
        }
    }
    reader.drop_superseded(direct);

    struct pending {
        oriented_operation first;
        oriented_operation second; // code 0: none
    };
    std::vector<pending> found;
    for (oriented_operation& o : direct) {
        found.push_back({std::move(o), oriented_operation()});
    }
    if (!direct_exists) {
        // Through one intermediate system: an operation from the source to it and one from it
        // to the target, valid where both are.
        std::map<int64_t, std::vector<oriented_operation>> to_intermediate;
        for (const epsg_db::operation_record& record : from_source) {
            oriented_operation o;
            if (record.source == target || record.target == target || !reader.orient(record, source, o) ||
                o.far_end == source) {
                continue;
            }
            if (!reader.installed(o)) {
                missing_grid_ = true;
                continue;
            }
            to_intermediate[o.far_end].push_back(std::move(o));
        }
        for (auto& entry : to_intermediate) {
            reader.drop_superseded(entry.second);
        }
        std::map<int64_t, std::vector<oriented_operation>> from_intermediate;
        if (!to_intermediate.empty()) {
            for (const epsg_db::operation_record& record : epsg.operations_of_crs(target)) {
                const int64_t other = record.source == target ? record.target : record.source;
                if (other == source || to_intermediate.count(other) == 0) {
                    continue;
                }
                oriented_operation o;
                if (!reader.orient(record, other, o) || o.far_end != target) {
                    continue;
                }
                if (!reader.installed(o)) {
                    missing_grid_ = true;
                    continue;
                }
                from_intermediate[other].push_back(std::move(o));
            }
        }
        for (auto& [intermediate, seconds] : from_intermediate) {
            reader.drop_superseded(seconds);
            for (const oriented_operation& first : to_intermediate[intermediate]) {
                for (const oriented_operation& second : seconds) {
                    found.push_back({first, second});
                }
            }
        }
    }

    for (pending& p : found) {
        candidate c;
        if (p.second.code == 0) {
            c.code = p.first.code;
            c.steps = std::move(p.first.steps);
            c.methods = std::move(p.first.methods);
            c.name = std::move(p.first.name);
            c.accuracy = p.first.accuracy;
            c.area = p.first.area;
            c.offshore = p.first.offshore;
            c.has_grids = p.first.has_grids;
        } else {
            if (!shared_area_of_use(p.first.area, p.second.area, c.area)) {
                continue;
            }
            c.area.name = p.first.area.name + "; " + p.second.area.name;
            if (c.area.east > 180.0) {
                c.area.east -= 360.0;
            }
            if (c.area.west >= 180.0) {
                c.area.west -= 360.0;
            }
            c.steps = p.first.steps;
            c.steps.insert(c.steps.end(), p.second.steps.begin(), p.second.steps.end());
            c.methods = p.first.methods;
            c.methods.insert(c.methods.end(), p.second.methods.begin(), p.second.methods.end());
            c.name = p.first.name + " + " + p.second.name;
            c.accuracy = p.first.accuracy >= 0.0 && p.second.accuracy >= 0.0 ? p.first.accuracy + p.second.accuracy
                                                                               : -1.0;
            c.has_grids = p.first.has_grids || p.second.has_grids;
            c.offshore = p.first.offshore || p.second.offshore;
        }
        if (interest != nullptr) {
            area_of_use<double> part;
            if (!shared_area_of_use(c.area, *interest, part)) {
                continue; // valid nowhere the two systems are
            }
            c.shared_area = pseudo_area(part.west, part.east, part.south, part.north);
        } else {
            c.shared_area = pseudo_area(c.area);
        }
        candidates_.push_back(std::move(c));
    }

    std::stable_sort(candidates_.begin(), candidates_.end(), [](const candidate& a, const candidate& b) {
        const bool known_a = a.accuracy >= 0.0;
        const bool known_b = b.accuracy >= 0.0;
        if (known_a != known_b) {
            return known_a;
        }
        if (!known_a && a.has_grids != b.has_grids) {
            return a.has_grids;
        }
        if (a.shared_area > 0.0 || b.shared_area > 0.0) {
            if (a.shared_area != b.shared_area) {
                return a.shared_area > b.shared_area;
            }
        }
        if (known_a && a.accuracy != b.accuracy) {
            return a.accuracy < b.accuracy;
        }
        if (known_a && a.has_grids != b.has_grids) {
            return !a.has_grids;
        }
        return a.steps.size() < b.steps.size();
    });
    // Among operations equal in all of that: the shorter pipeline (a null transformation before
    // offsets, Molodensky forms and grids, those before Helmert steps through geocentric
    // coordinates), then the shorter name, then the name (descending).
    auto tied = [](const candidate& a, const candidate& b) {
        return a.accuracy == b.accuracy && a.has_grids == b.has_grids && a.shared_area == b.shared_area &&
               a.steps.size() == b.steps.size();
    };
    for (size_t first = 0; first < candidates_.size();) {
        size_t last = first + 1;
        while (last < candidates_.size() && tied(candidates_[first], candidates_[last])) {
            ++last;
        }
        if (last - first > 1) {
            for (size_t i = first; i < last; ++i) {
                candidate& c = candidates_[i];
                c.pipeline_length = 0;
                for (size_t k = 0; k < c.steps.size(); ++k) {
                    if (c.methods[k] == rotation_method) {
                        c.pipeline_length += rotation_text_length(epsg, c.steps[k]);
                        continue;
                    }
                    const bool helmert = !is_grid_method(c.methods[k]) && c.methods[k] != 9619 &&
                                         c.methods[k] != 9660 && c.methods[k] != 9604 && c.methods[k] != 9605 &&
                                         !epsg_step::is_vertical_method(c.methods[k]) &&
                                         !epsg_step::is_vertical_conversion(c.methods[k]);
                    c.pipeline_length +=
                        !helmert ? 1 : epsg.operation_parameters_zero(std::llabs(c.steps[k])) ? 0 : 5;
                }
            }
            std::stable_sort(candidates_.begin() + static_cast<std::ptrdiff_t>(first),
                             candidates_.begin() + static_cast<std::ptrdiff_t>(last),
                             [](const candidate& a, const candidate& b) {
                                 if (a.pipeline_length != b.pipeline_length) {
                                     return a.pipeline_length < b.pipeline_length;
                                 }
                                 if (a.name.size() != b.name.size()) {
                                     return a.name.size() < b.name.size();
                                 }
                                 return a.name > b.name;
                             });
        }
        first = last;
    }

    make_boxes();
}

void operation_candidates::make_boxes()
{
    boxes_.clear();
    for (size_t i = 0; i < candidates_.size(); ++i) {
        const area_of_use<double>& a = candidates_[i].area;
        const bool offshore = candidates_[i].offshore;
        auto add = [&](double west, double east) {
            box b;
            b.west = west;
            b.east = east;
            b.south = a.south;
            b.north = a.north;
            b.pseudo_area = pseudo_area(west, east, a.south, a.north);
            b.index = static_cast<uint32_t>(i);
            b.offshore = offshore;
            boxes_.push_back(b);
        };
        // A box across 180 degrees is held as its two parts, whichever way its bounds write it
        // (east bound west of the west bound, or beyond 180).
        double west = a.west;
        double east = a.east;
        if (east < west) {
            east += 360.0;
        }
        if (west < -180.0) {
            west += 360.0;
            east += 360.0;
        }
        if (east <= 180.0) {
            add(west, east);
        } else {
            add(west, 180.0);
            add(-180.0, east - 360.0);
        }
    }
}

bool operation_candidates::collect_named(epsg_db::epsg_manager& epsg, int64_t code, int64_t source, int64_t target,
                                         const area_of_use<double>* interest)
{
    candidates_.clear();
    boxes_.clear();
    missing_grid_ = false;
    missing_files_.clear();
    epsg_db::operation_record record;
    if (code == 0 || !epsg.operation_by_code(std::llabs(code), record)) {
        return false;
    }
    operation_reader reader(epsg);
    oriented_operation o;
    if (record.extents.empty()) {
        record.extents.push_back(1262); // the world
    }
    if (!reader.orient(record, code > 0 ? record.source : record.target, o)) {
        return false;
    }
    if (!reader.installed(o)) {
        note_missing(epsg, o.code, o.steps);
        return false;
    }
    candidate named;
    named.code = code;
    named.steps = std::move(o.steps);
    named.methods = std::move(o.methods);
    named.name = std::move(o.name);
    named.accuracy = o.accuracy;
    named.area = area_of_use<double>("", -180, 180, -90, 90);
    named.has_grids = o.has_grids;
    named.named = true;
    // A grid covers only its own cells: the pair's operations stand in elsewhere.
    if (named.has_grids) {
        collect(epsg, source, target, interest);
        candidates_.erase(std::remove_if(candidates_.begin(), candidates_.end(),
                                         [code](const candidate& c) { return std::llabs(c.code) == std::llabs(code); }),
                          candidates_.end());
        missing_grid_ = false;
    } else {
        candidates_.clear();
    }
    candidates_.insert(candidates_.begin(), std::move(named));
    make_boxes();
    return true;
}

void operation_candidates::keep_rotating(bool from_meridian, bool to_meridian)
{
    std::erase_if(candidates_, [from_meridian, to_meridian](const candidate& c) {
        if (c.methods.empty() || (from_meridian && c.methods.front() != rotation_method) ||
            (to_meridian && c.methods.back() != rotation_method)) {
            return true;
        }
        // Through an intermediate system, a rotation anywhere else would turn longitudes on the
        // way between two Greenwich systems (Tokyo 1892's), which PROJ does not take either; a
        // rotation that is the pair's own operation stands.
        for (size_t k = 0; c.code == 0 && k < c.methods.size(); ++k) {
            if (c.methods[k] == rotation_method && !(k == 0 && from_meridian) &&
                !(k + 1 == c.methods.size() && to_meridian)) {
                return true;
            }
        }
        return false;
    });
    make_boxes();
}

int operation_candidates::choose(double lon, double lat, const int excluded[2]) const
{
    int best = -1;
    double best_accuracy = 0.0;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        const box& b = boxes_[i];
        const candidate& c = candidates_[b.index];
        if (static_cast<int>(b.index) == excluded[0] || static_cast<int>(b.index) == excluded[1] || c.state < 0 ||
            lat < b.south || lat > b.north || lon < b.west || lon > b.east) {
            continue;
        }
        if (c.named) {
            return static_cast<int>(b.index);
        }
        // The first box that holds the point, unless a later one is more accurate, or as
        // accurate and smaller (PROJ 9.1 takes an as accurate one only when its box lies inside
        // the first's); a box of an offshore area never replaces another.
        if (best < 0 || (!b.offshore && ((c.accuracy >= 0.0 && c.accuracy < best_accuracy) ||
                                         (c.accuracy == best_accuracy &&
                                          b.pseudo_area < boxes_[static_cast<size_t>(best)].pseudo_area)))) {
            best = static_cast<int>(i);
            best_accuracy = c.accuracy;
        }
    }
    return best < 0 ? -1 : static_cast<int>(boxes_[static_cast<size_t>(best)].index);
}

bool operation_candidates::make_steps(epsg_db::epsg_manager& epsg, candidate& c)
{
    if (c.state != 0) {
        return c.state > 0;
    }
    c.state = -1;
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const int64_t code = c.steps[k];
        std::string problem;
        std::unique_ptr<epsg_step> step = epsg_step::make(epsg, code, &problem, c.methods[k]);
        if (step == nullptr) {
            c.failed_step = code;
            c.problem = std::move(problem);
            c.made.clear();
            return false;
        }
        c.made.push_back(std::move(step));
    }
    c.state = 1;
    return true;
}

bool operation_candidates::needs_position(epsg_db::epsg_manager& epsg, size_t index)
{
    candidate& c = candidates_[index];
    if (!make_steps(epsg, c)) {
        return false;
    }
    return std::any_of(c.made.begin(), c.made.end(),
                       [](const std::unique_ptr<epsg_step>& step) { return step->needs_position(); });
}

bool operation_candidates::convert_without_position(epsg_db::epsg_manager& epsg, double& height, size_t& chosen)
{
    if (candidates_.empty()) {
        return false;
    }
    candidate& c = candidates_.front();
    chosen = 0;
    refusal_.clear();
    if (!make_steps(epsg, c)) {
        const attempt made{0, -1, epsg_step::failure::no_finite_result, point3{}};
        note_refusal(&made, 1, NAN, NAN);
        return false;
    }
    point3 q{NAN, NAN, height};
    for (const std::unique_ptr<epsg_step>& step : c.made) {
        if (step->needs_position() || !step->apply(q)) {
            return false;
        }
    }
    height = q.z;
    return true;
}

int operation_candidates::unusable_at(double lon, double lat) const
{
    for (const box& b : boxes_) {
        if (candidates_[b.index].state < 0 && lat >= b.south && lat <= b.north && lon >= b.west && lon <= b.east) {
            return static_cast<int>(b.index);
        }
    }
    return -1;
}

void operation_candidates::note_refusal(const attempt* attempts, int count, double lon, double lat)
{
    refusal_.clear();
    char number[160];
    // Degrees of a longitude and latitude, to about a tenth of a millimetre.
    auto position = [&number](double x, double y) {
        std::snprintf(number, sizeof number, "longitude %.9g, latitude %.9g", x, y);
        return std::string(number);
    };
    for (int i = 0; i < count; ++i) {
        const attempt& a = attempts[i];
        const candidate& c = candidates_[static_cast<size_t>(a.index)];
        refusal_ += refusal_.empty() ? "" : "; ";
        const int64_t code = std::llabs(c.code != 0 ? c.code : c.steps.front());
        refusal_ += "EPSG operation " + std::to_string(code) + " (" + c.name + ")";
        if (a.step < 0) {
            refusal_ += " cannot be applied";
            if (c.failed_step != 0 && std::llabs(c.failed_step) != code) {
                refusal_ += ": its step EPSG operation " + std::to_string(std::llabs(c.failed_step));
            }
            refusal_ += c.problem.empty() ? std::string() : ": " + c.problem;
            continue;
        }
        const epsg_step& step = *c.made[static_cast<size_t>(a.step)];
        const std::string grid = "grid file " + step.grid_file();
        const std::string where = position(a.at.x / candidate_degree, a.at.y / candidate_degree);
        switch (a.why) {
        case epsg_step::failure::outside_grid:
            refusal_ += ": the point (" + position(lon, lat) + ") lies outside " + grid;
            break;
        case epsg_step::failure::no_finite_shift:
            refusal_ += ": " + grid + " gives no finite shift at " + where + " inside its grid";
            break;
        case epsg_step::failure::no_pre_image:
            refusal_ += ": " + grid + ", applied in reverse, moves no point of its grid to " + where;
            break;
        case epsg_step::failure::no_finite_result:
            refusal_ += ": its step EPSG operation " + std::to_string(std::llabs(c.steps[static_cast<size_t>(a.step)])) +
                        " gives no finite result for the point (" + position(lon, lat) + ")";
            break;
        }
    }
}

bool operation_candidates::convert(epsg_db::epsg_manager& epsg, point3& p, double meridian, size_t& chosen,
                                   bool& grid_missed, double* height)
{
    refusal_.clear();
    double lon = p.x / candidate_degree + meridian;
    if (lon > 180.0 || lon < -180.0) {
        lon = std::remainder(lon, 360.0);
    }
    const double lat = p.y / candidate_degree;
    int excluded[2] = {-1, -1};
    // What refused the point, for each operation tried (its text is made only when the point is
    // refused: a converted point allocates nothing).
    attempt attempts[4];
    int tried = 0;
    for (int attempt_number = 0; attempt_number < 3;) {
        int index = choose(lon, lat, excluded);
        if (index < 0 && tried == 0) {
            // Only an operation that cannot be applied holds the point: that, not its area, is
            // why it is refused.
            if (const int unusable = unusable_at(lon, lat); unusable >= 0) {
                attempts[tried++] = attempt{unusable, -1, epsg_step::failure::no_finite_result, point3{}};
            }
        }
        if (index < 0) {
            note_refusal(attempts, tried, lon, lat);
            return false;
        }
        candidate& c = candidates_[static_cast<size_t>(index)];
        if (!make_steps(epsg, c)) {
            if (tried < 4) {
                attempts[tried++] = attempt{index, -1, epsg_step::failure::no_finite_result, point3{}};
            }
            continue; // never chosen again
        }
        point3 q = p;
        bool all = true;
        for (size_t k = 0; k < c.made.size(); ++k) {
            const std::unique_ptr<epsg_step>& step = c.made[k];
            if (!step->apply(q)) {
                grid_missed = grid_missed || step->is_grid();
                if (tried < 4) {
                    attempts[tried++] = attempt{index, static_cast<int32_t>(k), step->why_failed(q), q};
                }
                all = false;
                break;
            }
        }
        if (all) {
            // The ellipsoidal height each step gives is the next step's input; the caller's
            // height itself is not moved.
            p.x = q.x;
            p.y = q.y;
            if (height != nullptr) {
                *height = q.z;
            }
            chosen = static_cast<size_t>(index);
            return true;
        }
        if (attempt_number < 2) {
            excluded[attempt_number] = index;
        }
        ++attempt_number;
    }
    note_refusal(attempts, tried, lon, lat);
    return false;
}

} // namespace Vexlo::geo2
