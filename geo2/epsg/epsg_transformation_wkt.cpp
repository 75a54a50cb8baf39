// Transformations of the dataset as one-line WKT: form 0 "TRANSFORM" with a "PARAM_MT" node,
// form 1 "GEOGTRAN" with a "METHOD" node. Horizontal, geocentric-domain, height and null
// transformations.
#include "geo2/epsg/epsg_manager.h"

#include "geo2/wkt/wkt_writer.h"

#include <cctype>

namespace Vexlo::geo2::epsg_db {

namespace {

// Builds the WKT of a transformation from its operation row and its parameter rows.
// get_transformation_wkt() is the general entry and hands the methods in geocentric_methods to
// get_geocentric_transformation_wkt(); height and null transformations have entries of their own.
// A negative operation code asks for the reverse direction, which, where the method allows it,
// swaps the two systems and negates the parameters that describe a difference. The text grows
// piece by piece with its brackets open, and finish_transformation() adds the operation's
// authority and the last bracket. Problems are appended to errors.
constexpr const char* operation_sql =
    "SELECT coord_op_name,source_crs_code,target_crs_code,extent_code,coord_op_method_code,coord_op_accuracy FROM "
    "epsg_coordoperation JOIN epsg_usage ON object_code = coord_op_code AND object_table_name = "
    "'epsg_coordoperation' WHERE coord_op_type='transformation' AND coord_op_code=?;";
// File references without the blanks some rows carry around them ("NLCSRSV4A.GSB "), read as
// operation_files reads them: the name the grid is installed and looked up under.
constexpr const char* parameter_sql = "SELECT parameter_code,parameter_value,trim(param_value_file_ref),uom_code FROM "
                                      "epsg_coordoperationparamvalue WHERE coord_op_code=?;";

bool ends_with(const std::string& text, const char* end)
{
    const std::string tail(end);
    // The size test comes first because the subtraction is unsigned and would wrap around for a
    // text shorter than the ending.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Target unit of a horizontal parameter (0: none) and whether a reversal negates it.
int64_t horizontal_target_unit(int64_t code, bool& negate)
{
    // Set before the switch, so a parameter without a target unit also changes sign on reversal,
    // and the caller's initial value has no effect.
    negate = true;
    switch (code) {
    case 8605:
    case 8606:
    case 8607:
        return 9001;
    case 8608:
    case 8609:
    case 8610:
        return 9104;
    case 8611:
        return 9202;
    case 8601: // latitude and longitude offsets: degrees, the reader's unit for "ey" and "ex"
    case 8602:
        return 9102;
    case 8603: // vertical offset
        return 9001;
    case 8617:
    case 8618:
    case 8667:
        // These three keep their sign in both directions: in a reversed operation a value of 100
        // stays 100 here, while for 8605 it becomes -100.
        negate = false;
        return 9001;
    default:
        return 0;
    }
}

// Target unit of a geocentric-domain parameter (0: none) and whether a reversal negates it.
int64_t geocentric_target_unit(int64_t code, bool& negate)
{
    negate = true;
    switch (code) {
    case 1040:
    case 1041:
    case 1042:
        return 1042;
    case 1043:
    case 1044:
    case 1045:
        return 1043;
    case 1046:
        return 1041;
    case 1047:
        // A reversal leaves this value as it is, although the rates 1040 to 1046 around it change
        // sign.
        negate = false;
        return 1029;
    case 8605:
    case 8606:
    case 8607:
        return 9001;
    case 8608:
    case 8609:
    case 8610:
        return 9104;
    case 8611:
        return 9202;
    case 8617:
    case 8618:
    case 8667:
        negate = false;
        return 9001;
    default:
        // Ellipsoid differences of the Molodensky method and other values change sign too.
        return 0;
    }
}

// Covers five methods, with the same names that wkt_transformation_method() gives them. The two
// tables have to agree, since the method alone decides which writer, and so which table, is used.
std::string geocentric_method_name(int64_t method)
{
    switch (method) {
    case 1031:
        return "geocentric_translation";
    case 1032:
        return "coordinate_frame";
    case 1033:
        return "position_vector";
    case 1053:
        return "time_dependent_position_vector";
    case 1056:
        return "time_dependent_coordinate_frame";
    default:
        return {};
    }
}

// Fallback for a file parameter whose code has no label: the ending tells what the grid holds. A
// .las and a .los file each carry one of the two differences, the other endings stand for both in
// one file. Null means that the ending is not known.
const char* grid_file_parameter(const std::string& file)
{
    if (ends_with(file, ".las")) {
        return "latitude_difference_file";
    }
    if (ends_with(file, ".los")) {
        return "longitude_difference_file";
    }
    if (ends_with(file, ".gsb") || ends_with(file, ".bin")) {
        return "latitude_and_longitude_difference_file";
    }
    return nullptr;
}

// Null means that the ending is not known; the caller then reports it and writes no format
// parameter for that file.
const char* geoid_file_format(const std::string& file)
{
    if (ends_with(file, ".bin")) {
        return "LLDLLD";
    }
    if (ends_with(file, ".byn")) {
        return "NRCan";
    }
    if (ends_with(file, ".grd")) {
        return "DSBB";
    }
    if (ends_with(file, ".gtx")) {
        return "GTX";
    }
    return nullptr;
}

std::string lower_ascii(std::string text)
{
    for (char& c : text) {
        // The cast matters where char is signed: std::tolower is undefined for a negative value
        // other than EOF, which a byte above 127 would give.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string form_keyword(int32_t form)
{
    // Forms other than 0 and 1 have no keyword.
    return form == 0 ? "TRANSFORM" : form == 1 ? "GEOGTRAN" : "";
}

// The Helmert methods with rotations (seven parameters, Molodensky-Badekas, time-dependent and
// time-specific forms, geocentric or geographic domain) are defined with the small-angle
// rotation matrix, scaled as a whole by 1 + ds. The exact rotation differs from it by
// millimetres at the Earth's surface for rotations of a few arc-seconds.
bool small_angle_helmert(int64_t method)
{
    // The codes are those that wkt_transformation_method() names as coordinate frame, position
    // vector or Molodensky-Badekas, in their static, time-dependent and time-specific forms. Pure
    // translations such as 1031, 1035 and 9603 have no rotation matrix and reach the default. A
    // new method with rotations needs an entry in both switches.
    switch (method) {
    case 1032:
    case 1033:
    case 1034:
    case 1037:
    case 1038:
    case 1039:
    case 1053:
    case 1054:
    case 1055:
    case 1056:
    case 1057:
    case 1058:
    case 1061:
    case 1062:
    case 1063:
    case 1065:
    case 1066:
    case 9606:
    case 9607:
    case 9636:
        return true;
    default:
        return false;
    }
}

// The PARAM_MT opening; a Helmert method with rotations names its rotation matrix.
std::string method_node(int32_t form, const std::string& name, int64_t method)
{
    if (form == 0) {
        // The PARAM_MT bracket stays open so that the parameters can follow inside it;
        // accuracy_and_method() closes it.
        std::string text = "PARAM_MT[" + epsg_manager::quoted(name) + ",";
        if (small_angle_helmert(method)) {
            text += "PARAMETER[" + epsg_manager::quoted("matrix") + "," + epsg_manager::quoted("helmert_ra") + "],";
        }
        return text;
    }
    if (form == 1) {
        // METHOD closes at once, and in this form the parameters follow as its siblings. That is
        // why accuracy_and_method() must not be called for form 1: its bracket would have nothing
        // to close but the transformation itself.
        return "METHOD[" + epsg_manager::quoted(name) + "],";
    }
    return {};
}

// The closing "PARAMETER["transformation_accuracy",a],AUTHORITY[method]]," of a PARAM_MT node.
std::string accuracy_and_method(const wkt_writer& writer, double accuracy, int64_t method)
{
    return "PARAMETER[" + epsg_manager::quoted("transformation_accuracy") + "," + writer.format_number(accuracy, -1) +
           "]," + epsg_manager::authority_wkt(method) + "],";
}

// The operation's authority and the closing bracket, or the message when nothing was written.
void finish_transformation(std::string& text, int64_t operation, const std::string& separator, std::string& errors)
{
    // Expects text with just the outermost bracket open. The separator is empty when the text
    // already ends with a comma, as it does after accuracy_and_method().
    if (!text.empty()) {
        text += separator + epsg_manager::authority_wkt(operation) + "]";
    } else {
        errors += "No transform found. ";
    }
}

// The two systems' texts, source first unless reversed, joined by a comma.
std::string crs_pair(epsg_manager& m, bool forward, int64_t source, int64_t target, int32_t wkt_names,
                     std::string& errors)
{
    const std::string first = m.get_crs_wkt(forward ? source : target, false, wkt_names, errors);
    // The first text is fetched in a statement of its own because the order of calls within one
    // expression is not fixed here. This way messages about the first system also come first in
    // errors.
    return first + "," + m.get_crs_wkt(forward ? target : source, false, wkt_names, errors);
}

} // namespace

// Several method codes share one name, for instance 1033, 1037 and 9606 all give position_vector,
// so the name does not lead back to the code. In form 0 the authority written by
// accuracy_and_method() keeps the exact code. Codes not listed give an empty name.
std::string epsg_manager::wkt_transformation_method(int64_t method_code)
{
    switch (method_code) {
    case 1031:
    case 1035:
    case 9603:
        return "geocentric_translation";
    case 1032:
    case 1038:
    case 9607:
        return "coordinate_frame";
    case 1033:
    case 1037:
    case 9606:
        return "position_vector";
    case 1034:
    case 1039:
    case 9636:
        return "molodensky_badekas_coordinate_frame";
    case 1053:
    case 1054:
    case 1055:
        return "time_dependent_position_vector";
    case 1056:
    case 1057:
    case 1058:
        return "time_dependent_coordinate_frame";
    case 1061:
    case 1062:
    case 1063:
        return "molodensky_badekas_position_vector";
    case 1065:
        return "time_specific_position_vector";
    case 1066:
        return "time_specific_coordinate_frame";
    case 9604:
        return "standard_molodensky";
    case 9605:
        return "abridged_molodensky";
    case 9613:
        return "nadcon";
    case 9615:
        return "ntv2";
    case 9619:
        return "geographic_offset_2d";
    case 9620:
        return "norway_offshore_interpolation";
    case 9660:
        return "geographic_offset_3d";
    default:
        return {};
    }
}

// The sign of code carries the direction. A rotated_code other than 0 that equals the source or
// target system has that system replaced by its entry in longitude_rotation_sources. An empty
// result comes with a message in errors.
std::string epsg_manager::get_transformation_wkt(int64_t code, int32_t form, int32_t wkt_names, std::string& errors,
                                                 int64_t rotated_code)
{
    const auto guard = lock();
    // For code -1234 the operation looked up is 1234 and direction is -1, which serves both as the
    // factor for the values and as the order of the two systems.
    const double direction = code < 0 ? -1.0 : 1.0;
    const int64_t operation = code < 0 ? -code : code;
    std::string text;
    {
        sql_statement rows = prepare(operation_sql);
        if (rows.ok() && rows.bind(1, operation)) {
            // The join with epsg_usage returns one row per usage of the operation. Each pass
            // assigns text anew instead of appending, so an operation with two usages is still
            // written once.
            while (rows.step()) {
                const std::string name = styled_name(rows, 0, wkt_names, name_case, std::string());
                int64_t source = rows.column_int(1);
                int64_t target = rows.column_int(2);
                const int64_t method = rows.column_int(4);
                const double accuracy = rows.column_double(5);
                const auto twin_of = [&](int64_t crs) {
                    const auto found = longitude_rotation_sources.find(crs);
                    return found == longitude_rotation_sources.end() ? int64_t{0} : found->second;
                };
                if (rotated_code != 0 && rotated_code == source) {
                    source = twin_of(source);
                }
                if (rotated_code != 0 && rotated_code == target) {
                    target = twin_of(target);
                }
                if (geocentric_methods.count(method) != 0) {
                    // The writer called next prepares the same SQL text, so this statement is
                    // released before the call. The result is returned directly because that
                    // writer adds the authority and the last bracket itself.
                    rows.finalize();
                    // The direction travels on: a reversed request is written reversed.
                    return get_geocentric_transformation_wkt(code, form, wkt_names, errors);
                }
                sql_statement parameters = prepare(parameter_sql);
                // A method missing from method_names skips the row. If no row gets past this
                // point, text stays empty and finish_transformation() reports it.
                if (!parameters.ok() || !parameters.bind(1, operation) || method_names.count(method) == 0) {
                    continue;
                }
                text = form_keyword(form) + "[" + quoted(name) + ",";
                text += crs_pair(*this, direction > 0, source, target, wkt_names, errors) + ",";
                text += method_node(form, wkt_transformation_method(method), method);
                // Collects the numeric parameters by name until the rows are read. File parameters
                // of form 0 go straight into text and therefore precede them.
                projection_parameters set;
                while (parameters.step()) {
                    const int64_t parameter = parameters.column_int(0);
                    double value = parameters.column_double(1);
                    const std::string file = parameters.column_text(2);
                    const int64_t unit = parameters.column_int(3);
                    const auto label = parameter_labels.find(parameter);
                    if (!file.empty()) {
                        if (form == 0) {
                            std::string parameter_name;
                            // The label of the code has priority; the file ending is asked only if
                            // there is none.
                            if (label != parameter_labels.end()) {
                                parameter_name = normalized_name(label->second, name_case_lower);
                            } else if (const char* by_file = grid_file_parameter(file)) {
                                parameter_name = by_file;
                            }
                            if (!parameter_name.empty()) {
                                text += "PARAMETER[" + quoted(parameter_name) + "," + quoted(file) + "],";
                            } else {
                                errors += "Parameter not found. ";
                            }
                        } else if (form == 1) {
                            // In this form the file name itself serves as the parameter name, with
                            // 0 as its value.
                            set[file] = 0.0;
                        }
                        continue;
                    }
                    if (label == parameter_labels.end()) {
                        continue;
                    }
                    std::string parameter_name = label->second;
                    int64_t value_unit = unit;
                    if (unit == 9110 || unit == 9121) {
                        // Sexagesimal values (the longitude of a rotation, 7.26225 for 7 deg 26'
                        // 22.5") are degrees once read, and convert on from degrees.
                        value = epsg_sexagesimal_to_degrees(value, unit);
                        // The value is in degrees by now: 7.26225 has become 7 + 26/60 + 22.5/3600
                        // = 7.439583. Passing on the original unit would have the conversion below
                        // take it for a sexagesimal number again.
                        value_unit = 9102;
                    }
                    bool negate = true;
                    value = convert_unit_value(units, value, value_unit, horizontal_target_unit(parameter, negate));
                    if (form == 0) {
                        // The alias replaces the label in form 0; form 1 keeps the label. A label
                        // without an alias stays as it is, while the geocentric writer lower-cases
                        // it.
                        if (const auto alias = parameter_aliases.find(parameter_name);
                            alias != parameter_aliases.end()) {
                            parameter_name = alias->second;
                        }
                    }
                    // A reversed operation turns a shift of 87 into -87, unless
                    // horizontal_target_unit() cleared negate for the parameter.
                    set[parameter_name] = (negate ? direction : 1.0) * value;
                }
                // A grid method in form 0 may have nothing but files, which are in the text
                // already, so the set can be empty.
                if (!set.empty()) {
                    text += get_parameters_wkt(method, set, errors, false);
                }
                if (form == 0) {
                    text += accuracy_and_method(*writer, accuracy, method);
                }
            }
        }
    }
    finish_transformation(text, operation, std::string(), errors);
    return text;
}

// Takes the signed code, not the bare operation number, because it works out the direction again
// from the sign. Parameter rows are read for their numbers alone; the file column is not used.
std::string epsg_manager::get_geocentric_transformation_wkt(int64_t code, int32_t form, int32_t wkt_names,
                                                            std::string& errors)
{
    const auto guard = lock();
    const double direction = code < 0 ? -1.0 : 1.0;
    const int64_t operation = code < 0 ? -code : code;
    std::string text;
    {
        sql_statement rows = prepare(operation_sql);
        if (rows.ok() && rows.bind(1, operation)) {
            while (rows.step()) {
                const std::string name = styled_name(rows, 0, wkt_names, name_case, std::string());
                const int64_t source = rows.column_int(1);
                const int64_t target = rows.column_int(2);
                const int64_t method = rows.column_int(4);
                const double accuracy = rows.column_double(5);
                sql_statement parameters = prepare(parameter_sql);
                if (!parameters.ok() || !parameters.bind(1, operation) || method_names.count(method) == 0) {
                    continue;
                }
                text = form_keyword(form) + "[" + quoted(name) + ",";
                text += crs_pair(*this, direction > 0, source, target, wkt_names, errors) + ",";
                text += method_node(form, geocentric_method_name(method), method);
                projection_parameters set;
                while (parameters.step()) {
                    const int64_t parameter = parameters.column_int(0);
                    const double value = parameters.column_double(1);
                    const int64_t unit = parameters.column_int(3);
                    const auto label = parameter_labels.find(parameter);
                    std::string parameter_name = label == parameter_labels.end() ? std::string() : label->second;
                    if (form == 0) {
                        const auto alias = parameter_aliases.find(parameter_name);
                        // Form 0 needs lower-case names, so a label without an alias is lowered:
                        // X_Axis_Translation would become x_axis_translation.
                        parameter_name =
                            alias != parameter_aliases.end() ? alias->second : lower_ascii(parameter_name);
                    }
                    bool negate = true;
                    const int64_t target_unit = geocentric_target_unit(parameter, negate);
                    // A unit missing from the table, for instance 0 on a row without one, leaves
                    // the number unconverted.
                    const double converted =
                        units.count(unit) == 0 ? value : convert_unit_value(units, value, unit, target_unit);
                    // The sign is applied after the conversion, and values such as 1047 keep
                    // theirs.
                    set[parameter_name] = (negate ? direction : 1.0) * converted;
                }
                text += get_parameters_wkt(method, set, errors, false);
                if (form == 0) {
                    text += accuracy_and_method(*writer, accuracy, method);
                }
            }
        }
    }
    finish_transformation(text, operation, std::string(), errors);
    return text;
}

// Differs from the other writers in two ways: the two systems come after the method and its
// parameters, and method 9616 alone can be reversed. With geographic_2d set, the source system is
// replaced by a 2D system that names it as its base.
std::string epsg_manager::get_vertical_transformation_wkt(int64_t code, int32_t form, bool geographic_2d,
                                                          int32_t wkt_names, std::string& errors)
{
    const auto guard = lock();
    const int64_t operation = code < 0 ? -code : code;
    std::string text;
    {
        sql_statement rows = prepare(operation_sql);
        if (rows.ok() && rows.bind(1, operation)) {
            while (rows.step()) {
                // Worked out again for each row, because the branch for methods that cannot be
                // reversed overwrites it.
                double direction = code < 0 ? -1.0 : 1.0;
                const std::string name = normalized_name(rows.column_text(0), name_case);
                int64_t source = rows.column_int(1);
                if (geographic_2d) {
                    // find_code() gives 0 both for no 2D system and for several that it cannot
                    // tell apart. In either case the original source stays and a message is added.
                    const int64_t flat =
                        find_code("base_crs_code", source, "coord_ref_sys_code", "epsg_coordinatereferencesystem",
                                  "coord_ref_sys_kind='geographic 2D' AND coord_ref_sys_code<32767");
                    if (flat != 0) {
                        source = flat;
                    } else {
                        errors += "No corresponding geographic 2d CRS was found. ";
                    }
                }
                const int64_t target = rows.column_int(2);
                const int64_t method = rows.column_int(4);
                const double accuracy = rows.column_double(5);
                sql_statement parameters = prepare(parameter_sql);
                const auto method_name = method_names.find(method);
                if (!parameters.ok() || !parameters.bind(1, operation) || method_name == method_names.end()) {
                    continue;
                }
                text = form_keyword(form) + "[" + quoted(name) + ",";
                std::string wkt_method = method_name->second;
                to_wkt_name(std::string(), wkt_method, name_case_keep);
                if (wkt_method.find("Geographic3D_to") != std::string::npos) {
                    // The many methods that lead from a 3D geographic system to a height share
                    // this one name, whatever grid format their own name mentions.
                    wkt_method = "Geoid_Height_Model";
                }
                // This has to be settled before the parameters are read, since direction later
                // decides the sign of the offset and the order of the systems. Reversing method
                // 9616 with an offset of 0.5 writes -0.5 and swaps the systems; another method
                // keeps the dataset's order and adds a message.
                if (method == 9616) {
                    wkt_method = "Fixed_Height_Offset";
                } else {
                    if (direction < 0) {
                        errors += "Not Reversible. Original order used. ";
                    }
                    direction = 1.0;
                }
                text += method_node(form, wkt_method, method);
                projection_parameters set;
                // Stays null unless form 0 meets a file with a known ending, so the format and
                // interpolation parameters below appear in form 0 alone.
                const char* format = nullptr;
                while (parameters.step()) {
                    const int64_t parameter = parameters.column_int(0);
                    double value = parameters.column_double(1);
                    const std::string file = parameters.column_text(2);
                    const int64_t unit = parameters.column_int(3);
                    if (!file.empty()) {
                        if (form == 0) {
                            if (const char* found = geoid_file_format(file)) {
                                format = found;
                            } else {
                                errors += "File format unknown. ";
                            }
                            // Written even if the format is unknown, so the file is still named in
                            // the text.
                            text += "PARAMETER[" + quoted("geoid_model_file") + "," + quoted(file) + "],";
                        } else if (form == 1) {
                            set[file] = 0.0;
                        }
                        continue;
                    }
                    const auto label = parameter_labels.find(parameter);
                    if (label == parameter_labels.end()) {
                        continue;
                    }
                    std::string parameter_name = label->second;
                    // The offset is the one value converted and given a sign here; other labelled
                    // parameters go into the set as stored.
                    if (parameter == 8603) {
                        parameter_name = "vertical_offset";
                        if (units.count(9001) != 0) {
                            value = convert_unit_value(units, value, unit, 9001);
                        }
                        value *= direction;
                    }
                    if (form == 0) {
                        if (const auto alias = parameter_aliases.find(parameter_name);
                            alias != parameter_aliases.end()) {
                            parameter_name = alias->second;
                        }
                    }
                    set[parameter_name] = value;
                }
                // Still inside the open PARAM_MT, which accuracy_and_method() closes afterwards.
                if (format != nullptr) {
                    text += "PARAMETER[" + quoted("file_format") + "," + quoted(format) + "],";
                    text += "PARAMETER[" + quoted("interpolation_method") + "," + quoted_value("spline") + "],";
                }
                text += get_parameters_wkt(method, set, errors, false);
                if (form == 0) {
                    text += accuracy_and_method(*writer, accuracy, method);
                }
                // crs_pair() ends without a comma, so finish_transformation() has to supply one
                // before the authority.
                text += crs_pair(*this, direction > 0, source, target, wkt_names, errors);
            }
        }
    }
    // The CRS texts end this form: the authority follows a comma.
    finish_transformation(text, operation, ",", errors);
    return text;
}

// Joins two different systems by a geocentric translation of zero on the three axes. Equal codes
// give an empty text without a message, as there is nothing to transform. No operation of the
// dataset lies behind the result, so it carries no operation authority and closes its brackets
// itself.
std::string epsg_manager::get_null_transformation_wkt(int32_t form, int64_t source_code, int64_t target_code,
                                                      int32_t wkt_names, std::string& errors)
{
    const auto guard = lock();
    if (source_code == target_code) {
        return {};
    }
    std::string text = form_keyword(form);
    // For systems named A and B the transformation is called A_TO_B before normalization.
    std::string name = query_crs_name(source_code) + "_TO_" + query_crs_name(target_code);
    normalize_name(name, name_case);
    text += "[" + quoted(name) + ",";
    text += get_crs_wkt(source_code, false, wkt_names, errors) + ",";
    text += get_crs_wkt(target_code, false, wkt_names, errors) + ",";
    if (form == 1) {
        // The last of the two closing brackets ends GEOGTRAN, so the text is complete at the
        // return.
        text += "METHOD[\"Geocentric_Translation\"],PARAMETER[\"X_Axis_Translation\",0],"
                "PARAMETER[\"Y_Axis_Translation\",0],PARAMETER[\"Z_Axis_Translation\",0]]";
        return text;
    }
    text += "PARAM_MT[geocentric_translation,";
    text += get_parameters_wkt(9603, projection_parameters{{"dx", 0.0}, {"dy", 0.0}, {"dz", 0.0}}, errors, false);
    // The authority here is that of method 9603; of the two brackets after it, the first closes
    // PARAM_MT and the second the transformation.
    text += "PARAMETER[" + quoted("transformation_accuracy") + ",0]," + authority_wkt(9603) + "]]";
    return text;
}

} // namespace Vexlo::geo2::epsg_db
