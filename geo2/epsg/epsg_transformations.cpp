// The choice of a datum transformation between two systems of the dataset, the TOWGS84 clause of
// a geographic system, and single-row look-ups of conversions, methods and system names.
#include "geo2/epsg/epsg_manager.h"

#include <charconv>
#include <limits>

namespace Vexlo::geo2::epsg_db {

namespace {

// Accuracy of an operation the dataset gives none for, in metres.
constexpr double unknown_accuracy = 999.0;

// Gives the operation methods that find_transformations accepts for a method class. Any class
// other than horizontal_or_grid and helmert gets the horizontal set. The sets are built on the
// first call and live until the program ends, so callers can keep the reference without copying.
const std::set<int64_t>& method_set(int32_t method_class)
{
    static const std::set<int64_t> horizontal_methods = [] {
        std::set<int64_t> set = geographic_2d_methods;
        set.insert(geocentric_methods.begin(), geocentric_methods.end());
        return set;
    }();
    // This starts as a copy of horizontal_methods, so it has to stay below that set's definition.
    static const std::set<int64_t> horizontal_grid_methods = [] {
        std::set<int64_t> set = horizontal_methods;
        set.insert(grid_shift_methods.begin(), grid_shift_methods.end());
        return set;
    }();
    switch (method_class) {
    case horizontal_or_grid:
        return horizontal_grid_methods;
    case helmert:
        return helmert_methods;
    default:
        return horizontal_methods;
    }
}

// The shortest text that reads back as the same double, without the C locale's separator.
std::string exact_number(double value)
{
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // 32 are enough. std::to_chars writes no terminating null, which is why the string is built
    // from the start and end pointers.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}


// The operation of a row whose first seven columns are code, source and target CRS, method,
// accuracy, type and name.
operation_record operation_from_row(const sql_statement& statement)
{
    operation_record record;
    record.code = statement.column_int(0);
    record.source = statement.column_int(1);
    record.target = statement.column_int(2);
    record.method = statement.column_int(3);
    // NULL is tested first so that a missing accuracy is not confused with a stored 0. NULL and
    // negative figures both become -1, which means unknown in a record, while 0 stays 0. This
    // differs from find_transformations, which counts 0 as unknown.
    const double accuracy = statement.column_is_null(4) ? -1.0 : statement.column_double(4);
    record.accuracy = accuracy >= 0.0 ? accuracy : -1.0;
    record.concatenated = statement.column_text(5) == "concatenated operation";
    record.name = statement.column_text(6);
    return record;
}

} // namespace

// Goes through the common base unit: the value times the factor of `from`, divided by the factor
// of `to`. With factors 0.001 and 1, a value of 250 becomes 0.25. A target of 0, equal codes, an
// unknown code or a zero factor return the value unchanged, so the result alone does not show
// whether a conversion took place.
double convert_unit_value(const std::map<int64_t, unit_of_measure>& units, double value, int64_t from, int64_t to)
{
    if (to == 0 || from == to) {
        return value;
    }
    const auto a = units.find(from);
    const auto b = units.find(to);
    if (a == units.end() || b == units.end() || a->second.factor == 0.0 || b->second.factor == 0.0) {
        return value;
    }
    return value * a->second.factor / b->second.factor;
}

// Returns the code of the transformation with the lowest score among the rows that pass the
// deprecation, coverage and method filters, or 0 if none does. A source or target of 0 leaves that
// side open. With both 0 the query would run over every transformation, so that call is refused at
// once.
int64_t epsg_manager::find_transformations(int64_t source_code, int64_t target_code, int64_t area_code,
                                           int32_t method_class, double minimum_coverage, bool in_force_only)
{
    // find_transformation_by_coverage calls this while it holds its own guard, and get_towgs84
    // calls that one in the same way, so lock() has to let one thread take it repeatedly.
    const auto guard = lock();
    if (source_code == 0 && target_code == 0) {
        return 0;
    }
    const std::set<int64_t>& methods = method_set(method_class);
    // The join gives one row per usage, so an operation with two extents is scored twice, once for
    // each. An operation without a usage row is not found at all.
    std::string sql = "SELECT coord_op_code,coord_op_accuracy,extent_code,coord_op_method_code,deprecated FROM "
                      "epsg_coordoperation JOIN epsg_usage ON object_code = coord_op_code AND object_table_name = "
                      "'epsg_coordoperation' WHERE coord_op_type='transformation'";
    // Codes travel as bound values, in the order of their places in the statement.
    std::vector<int64_t> values;
    // A source listed in longitude_rotations also matches operations that start from the code it
    // is mapped to. The returned code does not tell which of the two sources matched.
    const auto rotated = longitude_rotations.find(source_code);
    if (source_code != 0 && rotated != longitude_rotations.end()) {
        sql += " AND (source_crs_code=? OR source_crs_code=?) AND target_crs_code=?;";
        values = {source_code, rotated->second, target_code};
    } else {
        if (source_code != 0) {
            sql += " AND source_crs_code=?";
            values.push_back(source_code);
        }
        if (target_code != 0) {
            sql += " AND target_crs_code=?";
            values.push_back(target_code);
        }
        sql += ";";
    }
    sql_statement statement = prepare(sql);
    if (!statement.ok()) {
        return 0;
    }
    // Parameters are numbered from 1, hence i + 1. If one cannot be bound, the search ends with 0
    // and the statement is not run.
    for (size_t i = 0; i < values.size(); ++i) {
        if (!statement.bind(static_cast<int>(i + 1), values[i])) {
            return 0;
        }
    }
    double best_score = std::numeric_limits<double>::max();
    int64_t best_code = 0;
    bool best_deprecated = false;
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        double accuracy = statement.column_double(1);
        const int64_t extent = statement.column_int(2);
        const int64_t method = statement.column_int(3);
        const bool deprecated = statement.column_int(4) == 1;
        // A lower score is better, so an operation without a figure would otherwise score 0 and
        // beat those with a positive accuracy. As 999 it ranks behind them.
        if (accuracy == 0.0) {
            accuracy = unknown_accuracy;
        }
        if (code == 0 || (deprecated && in_force_only)) {
            continue;
        }
        // The comparison is strict: a coverage equal to the minimum is rejected, and a minimum of
        // -1.0 lets a coverage of 0 through. Written as a negation, it would also skip a NaN
        // coverage.
        if (!(coverage(area_code, extent) > minimum_coverage)) {
            continue;
        }
        if (methods.count(method) == 0) {
            continue;
        }
        double score = accuracy;
        // An extent identical to the requested area outranks a better accuracy elsewhere: 5 m
        // becomes -994 and beats 0.1 m on another extent. With unknown accuracy the exact match
        // scores 0, still ahead of any positive figure. The test for 0 keeps a missing extent from
        // matching an area code of 0.
        if (extent == area_code && extent != 0) {
            score -= unknown_accuracy;
        }
        // On equal scores the earlier row stays, except that an operation in force replaces a
        // deprecated one. A deprecated operation with a strictly better score still wins. The
        // query has no ORDER BY, so the order of other ties is up to the database.
        if (score < best_score || (best_deprecated && !deprecated && score == best_score)) {
            best_score = score;
            best_code = code;
            best_deprecated = deprecated;
        }
    }
    return best_code;
}

// Searches in three passes with falling demands on coverage and returns the first hit, so coverage
// weighs more than accuracy. An operation of 5 m covering 0.8 of the area is chosen in the first
// pass, before one of 1 m covering 0.3 is considered. The last pass accepts operations that do not
// cover the area at all.
int64_t epsg_manager::find_transformation_by_coverage(int64_t source_code, int64_t target_code, int64_t area_code,
                                                      int32_t method_class, bool in_force_only)
{
    const auto guard = lock();
    for (const double minimum : {0.75, 0.25, -1.0}) {
        if (const int64_t code =
                find_transformations(source_code, target_code, area_code, method_class, minimum, in_force_only)) {
            return code;
        }
    }
    return 0;
}

// Builds the clause from the parameters of the best Helmert transformation to WGS 84, code 4326.
// Without one, or if the parameter query fails, the result is empty and a message is appended to
// `errors`, whose earlier text is kept.
std::string epsg_manager::get_towgs84(int64_t code, int64_t area_code, std::string& errors)
{
    const auto guard = lock();
    std::string result;
    const int64_t operation = find_transformation_by_coverage(code, 4326, area_code, helmert);
    if (operation != 0) {
        sql_statement statement = prepare("SELECT coord_op_method_code,parameter_code,parameter_value,uom_code FROM "
                                          "epsg_coordoperationparamvalue WHERE coord_op_code=?;");
        if (statement.ok() && statement.bind(1, operation)) {
            // Translations in metres, rotations in arc-seconds, the scale difference in parts
            // per million, whatever units the dataset stores them in.
            double values[7] = {0, 0, 0, 0, 0, 0, 0};
            while (statement.step()) {
                const int64_t method = statement.column_int(0);
                const int64_t parameter = statement.column_int(1);
                const int64_t unit = statement.column_int(3);
                // The seven codes from 8605 to 8611 follow the order of the clause, so the offset
                // is the index: 8608 gives 3, the first rotation, which is converted to unit 9104.
                // Other parameters are skipped. Those the operation lacks stay 0, so a shift with
                // three translations still gives seven numbers.
                if (parameter < 8605 || parameter > 8611) {
                    continue;
                }
                const int index = static_cast<int>(parameter - 8605);
                const int64_t target = index < 3 ? 9001 : index < 6 ? 9104 : 9202;
                double value = convert_unit_value(units, statement.column_double(2), unit, target);
                // Method 9607 is the EPSG coordinate frame rotation. Its rotations have the
                // opposite sign to the position vector convention of TOWGS84, so these three
                // values are negated, while translations and scale are left alone.
                if (method == 9607 && index >= 3 && index < 6) {
                    value = -value;
                }
                values[index] = value;
            }
            result = "TOWGS84[";
            for (int i = 0; i < 7; ++i) {
                // Negating a zero rotation gives -0.0, which std::to_chars would write as "-0".
                // The comparison treats both zeros as equal and puts a plain 0 in the text.
                result += exact_number(values[i] == 0.0 ? 0.0 : values[i]);
                result += i < 6 ? "," : "]";
            }
        }
    }
    if (result.empty()) {
        errors += "No TOWGS84 found. ";
    }
    return result;
}

namespace {

// The columns of an operation with its usages' extents, one row per usage.
constexpr const char* operation_usage_columns =
    "SELECT o.coord_op_code,o.source_crs_code,o.target_crs_code,o.coord_op_method_code,o.coord_op_accuracy,"
    "o.coord_op_type,o.coord_op_name,u.extent_code,e.extent_description FROM epsg_coordoperation o LEFT JOIN "
    "epsg_usage u ON u.object_code=o.coord_op_code AND u.object_table_name='epsg_coordoperation' LEFT JOIN "
    "epsg_extent e ON e.extent_code=u.extent_code WHERE o.coord_op_type IN ('transformation','concatenated "
    "operation') AND ";

// The operations of rows of those columns ordered by operation, each with its extents.
std::vector<operation_record> operations_with_extents(sql_statement& statement)
{
    std::vector<operation_record> records;
    while (statement.step()) {
        const int64_t operation = statement.column_int(0);
        // Only the last record is compared, so rows of one operation must be adjacent; without the
        // ORDER BY it would be split into several records. Rows (100, extent 1), (100, extent 2),
        // (200, extent 3) give two records, the first with two extents.
        if (records.empty() || records.back().code != operation) {
            records.push_back(operation_from_row(statement));
        }
        // An operation without usages still has one row through the LEFT JOIN, and its record
        // keeps an empty extent list. The area description comes from the first extent, which is
        // the lowest code because both queries sort by extent_code.
        if (const int64_t extent = statement.column_int(7); extent != 0) {
            if (records.back().extents.empty()) {
                records.back().area_description = statement.column_text(8);
            }
            records.back().extents.push_back(extent);
        }
    }
    return records;
}

} // namespace

// Finds operations in both directions, with the system as source or as target, so the caller has
// to compare the codes in the record to know which way one runs. Deprecated operations are left
// out. A failed query and a system without operations both give an empty list.
std::vector<operation_record> epsg_manager::operations_of_crs(int64_t code)
{
    const auto guard = lock();
    sql_statement statement = prepare(std::string(operation_usage_columns) +
                                      "o.deprecated<>1 AND (o.source_crs_code=? OR o.target_crs_code=?) ORDER BY "
                                      "o.coord_op_code,u.extent_code;");
    if (!statement.ok() || !statement.bind(1, code) || !statement.bind(2, code)) {
        return {};
    }
    return operations_with_extents(statement);
}

// Unlike operations_of_crs this also returns deprecated operations. All rows share one operation
// code, so they collapse into a single record. On false, `record` is left as it was.
bool epsg_manager::operation_by_code(int64_t code, operation_record& record)
{
    const auto guard = lock();
    sql_statement statement =
        prepare(std::string(operation_usage_columns) + "o.coord_op_code=? ORDER BY u.extent_code;");
    if (!statement.ok() || !statement.bind(1, code)) {
        return false;
    }
    std::vector<operation_record> records = operations_with_extents(statement);
    if (records.empty()) {
        return false;
    }
    record = std::move(records.front());
    return true;
}

// Lists the single operations in the order they are applied, by op_path_step. The records carry no
// extents or area description, since this query does not read them. A code without path rows gives
// an empty list.
std::vector<operation_record> epsg_manager::operation_steps(int64_t code)
{
    const auto guard = lock();
    std::vector<operation_record> steps;
    sql_statement statement =
        prepare("SELECT o.coord_op_code,o.source_crs_code,o.target_crs_code,o.coord_op_method_code,"
                "o.coord_op_accuracy,o.coord_op_type,o.coord_op_name FROM epsg_coordoperationpath p JOIN "
                "epsg_coordoperation o ON o.coord_op_code=p.single_operation_code WHERE p.concat_operation_code=? "
                "ORDER BY p.op_path_step;");
    if (!statement.ok() || !statement.bind(1, code)) {
        return steps;
    }
    while (statement.step()) {
        steps.push_back(operation_from_row(statement));
    }
    return steps;
}

// Returns direct successors only; a successor that has itself been superseded is not followed
// further. The table name is part of the condition because codes of other kinds of objects may
// have the same number.
std::vector<int64_t> epsg_manager::superseding_operations(int64_t code)
{
    const auto guard = lock();
    std::vector<int64_t> codes;
    sql_statement statement = prepare("SELECT superseded_by FROM epsg_supersession WHERE "
                                      "object_table_name='epsg_coordoperation' AND object_code=?;");
    if (!statement.ok() || !statement.bind(1, code)) {
        return codes;
    }
    while (statement.step()) {
        if (const int64_t successor = statement.column_int(0); successor != 0) {
            codes.push_back(successor);
        }
    }
    return codes;
}

// Counts the parameters that differ from zero and expects none. A code with no parameter rows, or
// only NULL values, therefore gives true as well, while a failed query gives false.
bool epsg_manager::operation_parameters_zero(int64_t code)
{
    const auto guard = lock();
    sql_statement statement = prepare("SELECT count(*) FROM epsg_coordoperationparamvalue WHERE coord_op_code=? AND "
                                      "parameter_value IS NOT NULL AND parameter_value<>0;");
    return statement.ok() && statement.bind(1, code) && statement.step() && statement.column_int(0) == 0;
}

// Takes only file references of parameters whose name ends in "file", in the order the method
// lists its parameters. The LEFT JOIN keeps a file whose parameter has no usage row, which an
// inner join would drop.
std::vector<std::string> epsg_manager::operation_files(int64_t code)
{
    const auto guard = lock();
    std::vector<std::string> files;
    sql_statement statement =
        prepare("SELECT trim(v.param_value_file_ref) FROM epsg_coordoperationparamvalue v JOIN "
                "epsg_coordoperationparam n ON n.parameter_code=v.parameter_code LEFT JOIN "
                "epsg_coordoperationparamusage p ON p.coord_op_method_code=v.coord_op_method_code AND "
                "p.parameter_code=v.parameter_code WHERE v.coord_op_code=? AND v.param_value_file_ref IS NOT NULL "
                "AND trim(v.param_value_file_ref)<>'' AND n.parameter_name LIKE '%file' ORDER BY p.sort_order;");
    if (!statement.ok() || !statement.bind(1, code)) {
        return files;
    }
    while (statement.step()) {
        files.push_back(statement.column_text(0));
    }
    return files;
}

namespace {

// Runs a look-up of a code and a name; the last row wins; 0 and `name` untouched without a row.
int64_t code_and_name(sql_statement statement, int64_t code, std::string& name)
{
    if (!statement.ok() || !statement.bind(1, code)) {
        return 0;
    }
    int64_t result = 0;
    while (statement.step()) {
        result = statement.column_int(0);
        name = statement.column_text(1);
    }
    return result;
}

} // namespace

// Follows the system to its conversion by projection_conv_code. The inner join yields no row for a
// system without a conversion, so the result is then 0 and `name` keeps its value.
int64_t epsg_manager::get_projection_operation(int64_t code, std::string& name)
{
    const auto guard = lock();
    return code_and_name(sql_statement(database, "SELECT Operation.coord_op_code,Operation.coord_op_name FROM "
                                                 "epsg_coordinatereferencesystem CRS JOIN epsg_coordoperation "
                                                 "Operation ON CRS.projection_conv_code = Operation.coord_op_code "
                                                 "WHERE CRS.coord_ref_sys_code=?;"),
                         code, name);
}

// Goes one step further than get_projection_operation, from the system through its conversion to
// the method of that conversion.
int64_t epsg_manager::get_projection_method(int64_t code, std::string& name)
{
    const auto guard = lock();
    return code_and_name(
        sql_statement(database, "SELECT Method.coord_op_method_code,Method.coord_op_method_name FROM "
                                "epsg_coordinatereferencesystem CRS JOIN epsg_coordoperation Operation ON "
                                "CRS.projection_conv_code = Operation.coord_op_code JOIN epsg_coordoperationmethod "
                                "Method ON Operation.coord_op_method_code = Method.coord_op_method_code WHERE "
                                "CRS.coord_ref_sys_code=?;"),
        code, name);
}

// Here `code` is that of an operation, not of a coordinate system as in the two look-ups above.
int64_t epsg_manager::get_operation_method(int64_t code, std::string& name)
{
    const auto guard = lock();
    return code_and_name(sql_statement(database, "SELECT Method.coord_op_method_code,Method.coord_op_method_name "
                                                 "FROM epsg_coordoperation Operation JOIN epsg_coordoperationmethod "
                                                 "Method ON Operation.coord_op_method_code = "
                                                 "Method.coord_op_method_code WHERE Operation.coord_op_code=?;"),
                         code, name);
}

// An unknown code and a failed query both give an empty name.
std::string epsg_manager::query_crs_name(int64_t code)
{
    const auto guard = lock();
    sql_statement statement =
        prepare("SELECT coord_ref_sys_name FROM epsg_coordinatereferencesystem WHERE coord_ref_sys_code=?;");
    std::string name;
    if (!statement.ok() || !statement.bind(1, code)) {
        return name;
    }
    while (statement.step()) {
        name = statement.column_text(0);
    }
    return name;
}

} // namespace Vexlo::geo2::epsg_db
