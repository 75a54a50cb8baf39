// Operation parameter names (the dataset's name, its label, the WKT keyword) and the check of
// a method's parameter values against the range the dataset itself uses.
#include "geo2/epsg/epsg_manager.h"

#include <locale>

namespace Vexlo::geo2::epsg_db {

// Translates parameter codes into WKT 1 keywords, names, labels and aliases, and compares a
// caller's values with the range the dataset holds for a method. The keyword functions are plain
// switches without state, while the manager's lookups read its name maps under lock(). A code
// without an entry gives an empty string, not an error. check_parameters() goes to the database
// itself and words its messages with the labels and keywords found here.
std::string wkt_parameter_name(int64_t code)
{
    switch (code) {
    case 1038:
    case 8805:
    case 8815:
    case 8819:
        return "scale_factor";
    case 8801:
    case 8821:
    case 8828:
        return "latitude_of_origin";
    case 8802:
    case 8822:
    case 8833:
        return "central_meridian";
    case 8806:
    case 8816:
    case 8826:
        return "false_easting";
    case 8807:
    case 8817:
    case 8827:
        return "false_northing";
    case 8811:
        return "latitude_of_center";
    case 8812:
        return "longitude_of_center";
    case 8813:
        return "azimuth";
    case 8814:
        return "rectified_grid_angle";
    case 8818:
        return "pseudo_standard_parallel_1";
    case 8823:
    case 8832:
        return "standard_parallel_1";
    case 8824:
        return "standard_parallel_2";
    case 8829:
        return "longitude_of_origin";
    case 8830:
        return "initial_longitude";
    case 8831:
        return "zone_width";
    default:
        return {};
    }
}

// Settles the keywords that depend on the method first, then falls back to the table by code
// alone. With method 9829, code 8832 gives latitude_of_origin; with method 9819 the same code
// reaches the fallback and gives standard_parallel_1.
std::string wkt_parameter_name(int64_t method_code, int64_t code)
{
    switch (method_code) {
    case 9829:
        // Polar Stereographic (variant B): the parallel of true scale as the latitude of origin
        // of the one WKT 1 method of both variants (as a standard parallel it is read as 0).
        if (code == 8832) {
            return "latitude_of_origin";
        }
        break;
    case 1041:
    case 9819:
        // Krovak: the origin's longitude as the centre's, the cone axis's co-latitude as the
        // azimuth.
        if (code == 8833) {
            return "longitude_of_center";
        }
        // The general table has no entry for 1036, so without this case the keyword would be
        // empty.
        if (code == 1036) {
            return "azimuth";
        }
        break;
    default:
        break;
    }
    return wkt_parameter_name(code);
}

std::string epsg_manager::parameter_name(int64_t code)
{
    const auto guard = lock();
    const auto found = parameter_names.find(code);
    return found == parameter_names.end() ? std::string() : found->second;
}

std::string epsg_manager::parameter_label(int64_t code)
{
    const auto guard = lock();
    const auto found = parameter_labels.find(code);
    return found == parameter_labels.end() ? std::string() : found->second;
}

std::string epsg_manager::parameter_alias(const std::string& label)
{
    const auto guard = lock();
    const auto found = parameter_aliases.find(label);
    if (found != parameter_aliases.end()) {
        return found->second;
    }
    std::string lower = label;
    // A default-constructed locale copies the global one, so the lower-casing follows whatever
    // locale the program has set.
    const std::locale locale;
    for (char& c : lower) {
        c = std::tolower(c, locale);
    }
    return lower;
}

std::string epsg_manager::parameter_alias_of(int64_t code)
{
    // The two calls below take lock() again while this guard is held, so the lock must be
    // re-entrant within a thread.
    const auto guard = lock();
    return parameter_alias(parameter_label(code));
}

// An empty result means that each parameter the dataset records for the method is present and in
// range. Codes in values that the method does not use are ignored. The result can also be a
// database error, so non-empty text is not necessarily a list of warnings.
std::string epsg_manager::check_parameters(int64_t method_code, const std::map<int64_t, double>& values,
                                           int32_t use_wkt_names)
{
    const auto guard = lock();
    // One row per parameter, with the smallest and largest value over the operations of this
    // method. The average in column 1 is not read.
    sql_statement statement = prepare("SELECT PARAMETER_CODE, AVG(PARAMETER_VALUE), MIN(PARAMETER_VALUE), "
                                      "MAX(PARAMETER_VALUE) FROM epsg_coordoperationparamvalue WHERE "
                                      "COORD_OP_METHOD_CODE=? GROUP BY PARAMETER_CODE;");
    if (!statement.ok()) {
        return last_error;
    }
    statement.bind(1, method_code);
    std::string warnings;
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        double minimum = statement.column_double(2);
        double maximum = statement.column_double(3);
        const std::string epsg_name =
            find_text("parameter_code", code, "parameter_name", "epsg_coordoperationparam", std::string());
        const std::string display = use_wkt_names == 1 ? wkt_parameter_name(code) : epsg_name;
        // A longitude may lie anywhere on the globe, so the dataset's own span is replaced by
        // limits that admit both the -180..180 and the 0..360 convention.
        if (epsg_name.size() >= 9 && epsg_name.find("Longitude") != std::string::npos) {
            minimum = -180.0;
            maximum = 360.0;
        }
        const auto value = values.find(code);
        if (value == values.end()) {
            warnings += parameter_label(code) + " parameter is missing. ";
            continue;
        }
        // The limits themselves pass: for a range of 0.9996 to 1, the value 0.9996 raises nothing
        // and 0.9 is reported as below.
        if (value->second < minimum) {
            warnings += display + " is below the minimum normals. ";
        } else if (value->second > maximum) {
            warnings += display + " is above the maximum normals. ";
        }
    }
    return warnings;
}

} // namespace Vexlo::geo2::epsg_db
