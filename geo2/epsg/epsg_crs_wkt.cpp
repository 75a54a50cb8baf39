// Coordinate reference systems of the dataset as WKT text: the system row, then node by node
// from the datum, axis and parameter rows and the manager's caches. Built by concatenation; only
// SPHEROID, PRIMEM, UNIT and parameter numbers come from the manager's writer.
#include "geo2/epsg/epsg_manager.h"

#include "geo2/items/dms.h"
#include "geo2/wkt/wkt_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace Vexlo::geo2::epsg_db {

namespace {

// Sexagesimal units of parameter values: DDD.MMSSsss and DDDMMSS.sss.
constexpr int64_t unit_dms = 9110;
constexpr int64_t unit_dmss = 9121;
// A nudge past the representation error of the packed decimals before they are split.
constexpr double sexagesimal_nudge = 1.0 + 5e-16;

double dmss_to_degrees(double value)
{
    const double x = value * sexagesimal_nudge;
    const double d = std::trunc(x / 10000.0);
    const double m = std::trunc(x / 100.0) - 100.0 * d;
    const double s = x - (100.0 * m + 10000.0 * d);
    return d + m / 60.0 + s / 3600.0;
}

// The dataset's angle units without a factor (degrees, minutes, seconds and hemisphere written
// out, and the packed sexagesimal forms): a way of writing degrees, not a unit to scale by. The
// dataset's factor of such a unit is missing, which the unit cache holds as 1, the radian.
bool sexagesimal_presentation(int64_t unit)
{
    return unit == 9107 || unit == 9108 || unit == 9110 || unit == 9111 || (unit >= 9115 && unit <= 9121);
}

// Longest chain of base systems followed for a datum (a derived system on a derived system).
constexpr int max_base_depth = 4;

// Columns of the CRS row (see query_crs_row).
enum crs_column : int {
    crs_name = 1,
    crs_area = 2,
    crs_kind = 3,
    crs_system = 4,
    crs_datum = 5,
    crs_base = 6,
    crs_conversion = 7,
    crs_horizontal = 8,
    crs_vertical = 9,
    base_code = 10,
    base_name = 11,
    base_system = 12,
    base_datum = 13,
};

// `"text"` appended.
void append_quoted_text(std::string& out, const std::string& text)
{
    out += '"';
    out += text;
    out += '"';
}

// AUTHORITY["EPSG","<code>"] appended.
void append_epsg_authority(std::string& out, int64_t code)
{
    out += "AUTHORITY[\"EPSG\",\"";
    out += std::to_string(code);
    out += "\"]";
}

// A system or datum name from the dataset in the requested style.
std::string styled_text(std::string name, int32_t wkt_names, int32_t case_mode, const std::string& prefix)
{
    if (wkt_names == 1) {
        to_wkt_name(prefix, name, case_mode);
    }
    return name;
}

} // namespace

double epsg_sexagesimal_to_degrees(double value, int64_t unit)
{
    if (unit == unit_dms) {
        return sexagesimal_dms_to_degrees(value * sexagesimal_nudge);
    }
    if (unit == unit_dmss) {
        return dmss_to_degrees(value);
    }
    return value;
}

std::string epsg_manager::quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string epsg_manager::quoted_value(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string epsg_manager::authority_wkt(int64_t code)
{
    return "AUTHORITY[\"EPSG\",\"" + std::to_string(code) + "\"]";
}

std::string epsg_manager::styled_name(const sql_statement& row, int column, int32_t wkt_names, int32_t case_mode,
                                      const std::string& prefix) const
{
    std::string name = row.column_text(column);
    if (wkt_names == 1) {
        to_wkt_name(prefix, name, case_mode);
    }
    return name;
}

sql_statement epsg_manager::query_crs_row(int64_t code)
{
    const auto guard = lock();
    sql_statement statement = prepare(R"(
        SELECT a.coord_ref_sys_code,
               a.coord_ref_sys_name,
               a.area_of_use_code,
               a.coord_ref_sys_kind,
               a.coord_sys_code,
               COALESCE(a.datum_code, b.datum_code, c.datum_code),
               a.base_crs_code,
               a.projection_conv_code,
               a.cmpd_horizcrs_code,
               a.cmpd_vertcrs_code,
               b.coord_ref_sys_code,
               b.coord_ref_sys_name,
               b.coord_sys_code,
               COALESCE(b.datum_code, c.datum_code, d.datum_code)
          FROM epsg_coordinatereferencesystem a
               LEFT JOIN epsg_coordinatereferencesystem b ON b.coord_ref_sys_code = a.base_crs_code
               LEFT JOIN epsg_coordinatereferencesystem c ON c.coord_ref_sys_code = b.base_crs_code
               LEFT JOIN epsg_coordinatereferencesystem d ON d.coord_ref_sys_code = c.base_crs_code
        WHERE a.coord_ref_sys_code = ?;)");
    if (!statement.ok()) {
        return {};
    }
    if (!statement.bind(1, code)) {
        set_error(statement.result(), nullptr, std::string());
        return {};
    }
    if (!statement.step()) {
        return {};
    }
    return statement;
}

int64_t epsg_manager::usage_extent_code(int64_t code)
{
    const auto guard = lock();
    sql_statement statement = prepare("SELECT extent_code FROM epsg_usage WHERE object_table_name = "
                                      "'epsg_coordinatereferencesystem' AND object_code = ? ORDER BY usage_code;");
    if (!statement.ok() || !statement.bind(1, code) || !statement.step()) {
        return 0;
    }
    return statement.column_int(0);
}

std::string epsg_manager::get_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, std::string& errors)
{
    const auto guard = lock();
    const auto key = std::make_tuple(code, with_towgs84, wkt_names, name_style, name_case);
    if (const auto cached = crs_wkt_cache_.find(key); cached != crs_wkt_cache_.end()) {
        errors += cached->second.errors;
        return cached->second.text;
    }
    std::string messages;
    std::string text = build_crs_wkt(code, with_towgs84, wkt_names, messages);
    errors += messages;
    if (!text.empty()) {
        crs_wkt_cache_[key] = crs_wkt_entry{text, messages};
    }
    return text;
}

std::string epsg_manager::build_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, std::string& errors)
{
    const auto guard = lock();
    const sql_statement row = query_crs_row(code);
    if (row.get() == nullptr) {
        return {};
    }
    const std::string kind = row.column_text(3);
    if (kind == "compound") {
        return get_compound_crs_wkt(code, with_towgs84, wkt_names, row, errors);
    }
    if (kind == "vertical") {
        return get_vertical_crs_wkt(code, wkt_names, errors);
    }
    if (kind == "projected") {
        return get_projected_crs_wkt(code, with_towgs84, wkt_names, row, errors);
    }
    if (kind == "geographic 2D") {
        return get_geographic_crs_wkt(code, 0, with_towgs84, wkt_names, row, errors);
    }
    if (kind == "geographic 3D" || kind == "geocentric") {
        return get_geographic_3d_crs_wkt(code, 0, with_towgs84, wkt_names, row, errors);
    }
    return {};
}

namespace {

// The body shared by the 2D and 3D geographic builders, appended to `text`: the system with its
// name (as in the dataset), datum and coordinate system; `with_axes` writes the AXIS nodes.
void append_geographic(std::string& text, epsg_manager& m, int64_t code, const std::string& dataset_name,
                       int64_t datum_code, int64_t system_code, int64_t area_code, bool with_towgs84,
                       int32_t wkt_names, std::string& errors, bool with_axes)
{
    text += "GEOGCS[";
    append_quoted_text(text, styled_text(dataset_name, wkt_names, m.name_case, m.geographic_prefix));
    text += ',';
    if (const epsg_manager::datum_record* datum = m.datum_record_of(datum_code)) {
        text += m.get_datum_wkt(datum_code, code, area_code, with_towgs84, wkt_names, *datum, errors);
        text += ',';
        int64_t unit = 0;
        std::string axis_errors;
        const std::string axes = m.get_axes_wkt(system_code, unit, axis_errors);
        const auto meridian = m.prime_meridians.find(datum->prime_meridian);
        if (datum->prime_meridian != 0 && meridian != m.prime_meridians.end()) {
            text += m.writer->prime_meridian_to_wkt(meridian->second);
            text += ',';
        } else {
            errors += "No prime meridian found.";
        }
        if (with_axes) {
            text += axes;
        }
        if (unit == 0 || unit == 9122 || sexagesimal_presentation(unit)) {
            unit = 9102;
        }
        text += m.get_unit_wkt(unit, errors);
        text += ',';
    }
    append_epsg_authority(text, code);
    text += ']';
}

std::string geographic_text(epsg_manager& m, int64_t code, int64_t area_code, bool with_towgs84, int32_t wkt_names,
                            const sql_statement& row, std::string& errors, bool with_axes)
{
    std::string text;
    text.reserve(512);
    append_geographic(text, m, code, row.column_text(crs_name), row.column_int(crs_datum),
                      row.column_int(crs_system), area_code, with_towgs84, wkt_names, errors, with_axes);
    return text;
}

} // namespace

std::string epsg_manager::get_geographic_crs_wkt(int64_t code, int64_t area_code, bool with_towgs84,
                                                 int32_t wkt_names, const sql_statement& row, std::string& errors)
{
    const auto guard = lock();
    return geographic_text(*this, code, area_code, with_towgs84, wkt_names, row, errors, false);
}

std::string epsg_manager::get_geographic_3d_crs_wkt(int64_t code, int64_t area_code, bool with_towgs84,
                                                    int32_t wkt_names, const sql_statement& row, std::string& errors)
{
    const auto guard = lock();
    return geographic_text(*this, code, area_code, with_towgs84, wkt_names, row, errors, true);
}

std::string epsg_manager::get_datum_wkt(int64_t datum_code, int64_t crs_code, int64_t area_code, bool with_towgs84,
                                        int32_t wkt_names, const datum_record& datum, std::string& errors)
{
    const auto guard = lock();
    std::string text = "DATUM[";
    append_quoted_text(text, styled_text(datum.name, wkt_names, name_case, datum_prefix));
    text += ',';
    if (with_towgs84) {
        int64_t key = crs_code;
        if (const auto rotated = longitude_rotations.find(key); rotated != longitude_rotations.end()) {
            key = rotated->second;
        }
        // The dataset's area-of-use column is empty: the region comes from the usage records.
        const int64_t area = area_code != 0 ? area_code : usage_extent_code(crs_code);
        const std::string towgs84 = get_towgs84(key, area, errors);
        if (!towgs84.empty()) {
            text += towgs84;
            text += ',';
        }
    }
    const auto ellipsoid = ellipsoids.find(datum.ellipsoid);
    if (ellipsoid != ellipsoids.end()) {
        text += writer->write_spheroid(ellipsoid->second);
        text += ',';
    } else {
        errors += "No spheroid found. ";
    }
    append_epsg_authority(text, datum_code);
    text += ']';
    return text;
}

std::string epsg_manager::get_projected_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names,
                                                const sql_statement& row, std::string& errors)
{
    const auto guard = lock();
    const int64_t base = row.column_int(crs_base);
    int64_t area_code = row.column_int(crs_area);
    if (area_code == 0 && with_towgs84) {
        area_code = usage_extent_code(code);
    }
    // The base system's row came with the system's own (one look-up for both).
    if (base == 0 || row.column_is_null(base_code)) {
        errors += "Geographic system not found.";
        return {};
    }
    const int64_t base_system_code = row.column_int(base_system);
    std::string text;
    text.reserve(1024);
    text += "PROJCS[";
    append_quoted_text(text, styled_text(row.column_text(crs_name), wkt_names, name_case, projected_prefix));
    text += ',';
    const size_t geographic_start = text.size();
    append_geographic(text, *this, base, row.column_text(base_name), row.column_int(base_datum), base_system_code,
                      area_code, with_towgs84, wkt_names, errors, false);
    if (text.size() == geographic_start) {
        errors += "Error in Geographic system. ";
        return {};
    }
    text += ',';
    const int64_t conversion = row.column_int(crs_conversion);
    const auto method = conversion_methods.find(conversion);
    if (method == conversion_methods.end()) {
        errors += "projection conversion has no matching method. ";
        return {};
    }
    if (method_names.count(method->second) != 0) {
        const std::string projection = conversion_projection_name(conversion, wkt_names);
        if (projection.empty()) {
            errors += "projection not supported. ";
            return {};
        }
        text += "PROJECTION[";
        append_quoted_text(text, projection);
        text += ',';
        append_epsg_authority(text, method->second);
        text += "],";
        // The parameters in the angular unit that the base GEOGCS was written in.
        int64_t base_unit = 0;
        std::string ignored;
        get_axes_wkt(base_system_code, base_unit, ignored);
        if (base_unit == 0 || base_unit == 9122 || sexagesimal_presentation(base_unit)) {
            base_unit = 9102;
        }
        // Lengths in the unit of the system's axes, which is the unit of its coordinates.
        int64_t axis_unit = 0;
        const std::string axes = projected_axes_wkt(row.column_int(crs_system), axis_unit);
        const auto unit = units.find(axis_unit);
        if (unit == units.end() || unit->second.kind != unit_kind_linear) {
            axis_unit = 0;
        }
        text += get_parameters_wkt(method->second, conversion_parameters(conversion, base_unit, axis_unit), errors,
                                   true);
        text += axes;
    }
    append_epsg_authority(text, code);
    text += ']';
    return text;
}

std::string epsg_manager::projected_axes_wkt(int64_t coordinate_system_code, int64_t& unit_code)
{
    const auto guard = lock();
    std::string errors;
    std::string axes = get_axes_wkt(coordinate_system_code, unit_code, errors);
    // Only the four plain directions can be written; the polar systems' "North along 90°E" and
    // the like are the projection method's own geometry.
    const std::vector<axis_row>* rows = axis_rows(coordinate_system_code);
    if (rows == nullptr || rows->size() != 2) {
        return {};
    }
    for (const axis_row& row : *rows) {
        const std::string& d = row.orientation;
        if (d != "EAST" && d != "WEST" && d != "NORTH" && d != "SOUTH") {
            return {};
        }
    }
    // Easting then northing is what a PROJCS without axes means.
    if ((*rows)[0].orientation == "EAST" && (*rows)[1].orientation == "NORTH") {
        return {};
    }
    return axes;
}

std::string epsg_manager::get_parameters_wkt(int64_t, const projection_parameters& parameters, std::string& errors,
                                             bool with_unit)
{
    const auto guard = lock();
    if (parameters.empty()) {
        errors += "No parameters. ";
        return {};
    }
    std::string text;
    text.reserve(64 * parameters.size());
    for (const auto& [name, value] : parameters) {
        if (name == "UNIT") {
            continue;
        }
        text += "PARAMETER[";
        append_quoted_text(text, name);
        text += ',';
        if (name.find("file") != std::string::npos) {
            text += "\"\"";
        } else {
            text += writer->format_number(value, -1);
        }
        text += "],";
    }
    if (with_unit) {
        const auto unit = parameters.find("UNIT");
        if (unit != parameters.end()) {
            const auto unit_code = static_cast<int64_t>(unit->second);
            if (units.count(unit_code) != 0) {
                text += get_unit_wkt(unit_code, errors);
                text += ',';
            }
        }
    }
    return text;
}

bool epsg_manager::written_with_epsg_names(int64_t conversion_code)
{
    const auto guard = lock();
    const auto method = conversion_methods.find(conversion_code);
    if (method == conversion_methods.end() || !wkt1_projection_method(method->second)) {
        return true;
    }
    if (method->second != 9804) {
        return false;
    }
    sql_statement statement = prepare("SELECT parameter_value FROM epsg_coordoperationparamvalue WHERE "
                                      "coord_op_code=? AND parameter_code=8801;");
    return statement.ok() && statement.bind(1, conversion_code) && statement.step() &&
           statement.column_double(0) != 0.0;
}

std::string epsg_manager::conversion_projection_name(int64_t conversion_code, int32_t wkt_names)
{
    const auto guard = lock();
    const auto method = conversion_methods.find(conversion_code);
    if (method == conversion_methods.end()) {
        return {};
    }
    std::string name;
    if (written_with_epsg_names(conversion_code)) {
        const auto found = method_names.find(method->second);
        if (found == method_names.end()) {
            return {};
        }
        name = found->second;
        if (wkt_names == 1) {
            std::replace(name.begin(), name.end(), ' ', '_');
        }
    } else {
        name = wkt_projection_name(method->second);
        if (wkt_names != 1) {
            std::replace(name.begin(), name.end(), '_', ' ');
        }
    }
    return name;
}

projection_parameters epsg_manager::conversion_parameters(int64_t conversion_code, int64_t angular_unit,
                                                           int64_t target_linear_unit, bool as_written)
{
    const auto guard = lock();
    projection_parameters parameters;
    const auto method_entry = conversion_methods.find(conversion_code);
    const int64_t method = !as_written || method_entry == conversion_methods.end() ? 0 : method_entry->second;
    const bool epsg_names = as_written && written_with_epsg_names(conversion_code);
    sql_statement statement = prepare("SELECT parameter_code,parameter_value,uom_code FROM "
                                      "epsg_coordoperationparamvalue WHERE coord_op_code=?;");
    if (!statement.ok() || !statement.bind(1, conversion_code)) {
        return parameters;
    }
    int64_t linear_unit = 0;
    while (statement.step()) {
        const int64_t parameter = statement.column_int(0);
        if (parameter == 0) {
            continue;
        }
        const std::string name = epsg_names ? parameter_name(parameter) : wkt_parameter_name(method, parameter);
        if (name.empty()) {
            continue;
        }
        int64_t unit = statement.column_int(2);
        double value = statement.column_double(1);
        if (!epsg_names && (method == 9804 || method == 9841) && parameter == 8801 && value == 0.0) {
            continue;
        }
        if (unit == unit_dms || unit == unit_dmss) {
            value = epsg_sexagesimal_to_degrees(value, unit);
            unit = 9102;
        } else if (const auto found = units.find(unit);
                   found != units.end() && found->second.kind == unit_kind_linear) {
            // Any length unit of the dataset (the British chains and feet lie above 9099, the
            // millimetre below 9001): a value in a unit that is not remembered would be read as
            // metres.
            if (target_linear_unit != 0 && unit != target_linear_unit) {
                value = convert_unit_value(units, value, unit, target_linear_unit);
                unit = target_linear_unit;
            }
            linear_unit = unit;
        }
        // Angles stored in grads (or another angular unit) while the base system counts in
        // degrees would otherwise be read as degrees.
        if (angular_unit != 0 && unit != angular_unit) {
            const auto from = units.find(unit);
            const auto to = units.find(angular_unit);
            if (from != units.end() && to != units.end() && from->second.kind == 2 && to->second.kind == 2 &&
                to->second.factor != 0.0) {
                value = value * from->second.factor / to->second.factor;
            }
        }
        parameters[name] = value;
    }
    if (target_linear_unit != 0 && !parameters.empty()) {
        linear_unit = target_linear_unit;
    }
    if (linear_unit != 0) {
        parameters["UNIT"] = static_cast<double>(linear_unit);
    }
    return parameters;
}

std::string epsg_manager::get_compound_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names,
                                               const sql_statement& row, std::string& errors)
{
    const auto guard = lock();
    const std::string name = styled_name(row, 1, wkt_names, name_case, compound_prefix);
    const int64_t horizontal_code = row.column_int(8);
    const int64_t vertical_code = row.column_int(9);
    int64_t area_code = row.column_int(2);
    if (area_code == 0 && with_towgs84) {
        area_code = usage_extent_code(code);
    }
    std::string text = "COMPD_CS[" + quoted(name) + ",";
    {
        const sql_statement horizontal_row = query_crs_row(horizontal_code);
        if (horizontal_row.get() == nullptr) {
            errors += "Horizontal system not found.";
            return {};
        }
        const std::string kind = horizontal_row.column_text(3);
        if (kind == "projected") {
            text += get_projected_crs_wkt(horizontal_code, with_towgs84, wkt_names, horizontal_row, errors);
        } else if (kind == "geographic 2D") {
            text += get_geographic_crs_wkt(horizontal_code, area_code, with_towgs84, wkt_names, horizontal_row,
                                           errors);
        } else {
            errors += "No horizontal system added - may be an unsupported 3D CRS.";
            return {};
        }
    }
    const std::string vertical = get_vertical_crs_wkt(vertical_code, wkt_names, errors);
    if (!vertical.empty()) {
        text += "," + vertical;
    }
    text += "," + authority_wkt(code) + "]";
    return text;
}

std::string epsg_manager::get_vertical_crs_wkt(int64_t code, int32_t wkt_names, std::string& errors)
{
    const auto guard = lock();
    const sql_statement row = query_crs_row(code);
    if (row.get() == nullptr) {
        errors += "Vertical system not found.";
        return {};
    }
    const std::string name = styled_name(row, 1, wkt_names, name_case, vertical_prefix);
    const int64_t datum_code = row.column_int(5);
    const int64_t system_code = row.column_int(4);
    if (datum_code == 0 || system_code == 0) {
        return {};
    }
    std::string text = "VERT_CS[" + quoted(name) + ",";
    const std::string datum = get_vertical_datum_wkt(datum_code, wkt_names, errors);
    if (!datum.empty()) {
        text += datum + ",";
    }
    int64_t unit = 0;
    text += get_axes_wkt(system_code, unit, errors);
    text += get_unit_wkt(unit == 0 ? 9001 : unit, errors) + ",";
    text += authority_wkt(code) + "]";
    return text;
}

std::string epsg_manager::get_vertical_datum_wkt(int64_t datum_code, int32_t wkt_names, std::string&)
{
    const auto guard = lock();
    const datum_record* datum = datum_record_of(datum_code);
    if (datum == nullptr) {
        return {};
    }
    std::string text = "VERT_DATUM[";
    append_quoted_text(text, styled_text(datum->name, wkt_names, name_case, vertical_prefix));
    text += datum->scope.rfind("Hydrography", 0) == 0 ? ",2006," : ",2005,";
    append_epsg_authority(text, datum_code);
    text += ']';
    return text;
}

const std::vector<epsg_manager::axis_row>* epsg_manager::axis_rows(int64_t coordinate_system_code)
{
    const auto guard = lock();
    if (database == nullptr) {
        return nullptr;
    }
    if (axes_connection_ != database) {
        axes_.clear();
        sql_statement statement = prepare(R"(
            SELECT epsg_coordinateaxis.coord_sys_code, epsg_coordinateaxisname.coord_axis_name,
                   epsg_coordinateaxis.coord_axis_orientation, epsg_coordinateaxis.uom_code
            FROM epsg_coordinateaxis
            JOIN epsg_coordinateaxisname
                 ON epsg_coordinateaxisname.coord_axis_name_code = epsg_coordinateaxis.coord_axis_name_code
            ORDER BY epsg_coordinateaxis.coord_sys_code, epsg_coordinateaxis.coord_axis_order)");
        if (!statement.ok()) {
            return nullptr;
        }
        while (statement.step()) {
            axis_row row{statement.column_text(1), statement.column_text(2), statement.column_int(3)};
            for (char& c : row.orientation) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            axes_[statement.column_int(0)].push_back(std::move(row));
        }
        axes_connection_ = database;
    }
    const auto found = axes_.find(coordinate_system_code);
    return found == axes_.end() ? nullptr : &found->second;
}

std::string epsg_manager::get_axes_wkt(int64_t coordinate_system_code, int64_t& unit_code, std::string&)
{
    const auto guard = lock();
    const std::vector<axis_row>* rows = axis_rows(coordinate_system_code);
    if (rows == nullptr || rows->empty()) {
        return {};
    }
    std::string text;
    for (const axis_row& row : *rows) {
        text += "AXIS[\"";
        text += row.name;
        text += "\",";
        text += row.orientation;
        text += "],";
    }
    unit_code = rows->front().unit;
    return text;
}

std::string epsg_manager::get_unit_wkt(int64_t unit_code, std::string& errors)
{
    const auto guard = lock();
    const auto unit = units.find(unit_code);
    if (unit == units.end()) {
        errors += "Could not find units code. ";
        return {};
    }
    return writer->write_unit(unit->second);
}

int64_t epsg_manager::find_vertical_crs_code(int64_t datum_code, int64_t unit_code, bool up)
{
    const auto guard = lock();
    if (database == nullptr) {
        return 0;
    }
    return find_vertical_crs(datum_code, up ? "UP" : "DOWN", unit_code);
}

} // namespace Vexlo::geo2::epsg_db
