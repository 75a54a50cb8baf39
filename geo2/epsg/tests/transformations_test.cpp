// Transformations between systems of the dataset: the choice against the sqlite3 shell, the
// look-ups, and their WKT (horizontal, geocentric, height and null transformations).
#include "epsg_test_support.h"
#include "proj_api_oracle.h"

#include "geo2/manager/coordinate_manager.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace epsg_test_support;
using Vexlo::geo2::wkt::wkt_object;

double parameter_value(const wkt_object& tree, const char* name)
{
    const wkt_object* node = tree.find_named("PARAMETER", name);
    return node == nullptr ? NAN : node->value_as_double(1);
}

std::string method_list(const std::set<int64_t>& methods)
{
    std::string text;
    for (const int64_t code : methods) {
        text += (text.empty() ? "" : ",") + std::to_string(code);
    }
    return text;
}

} // namespace

// The best transformation to WGS 84 for every geographic system of the dataset, in each method
// class, as the sqlite3 shell ranks the same rows: the smallest accuracy (none counts 999), not
// deprecated before deprecated, the lower code first.
TEST(EpsgTransformations, ChoiceAgainstSqlite)
{
    auto& m = real_dataset();
    ASSERT_TRUE(have_sqlite3());
    EXPECT_EQ(m.find_transformations(4267, 4326, 0, epsg::horizontal, 0.75), 7698);
    // An operation defined for the area itself wins over better accuracies elsewhere.
    EXPECT_EQ(m.find_transformation_by_coverage(4267, 4326, 1077, epsg::horizontal), 15978);
    EXPECT_EQ(m.find_transformations(0, 0, 0, epsg::horizontal, -1.0), 0);
    // NTF (Paris) is rotated into NTF: NTF's transformations count as its own, the better one wins.
    ASSERT_EQ(m.longitude_rotations[4807], 4275);
    EXPECT_EQ(m.find_transformations(4807, 4326, 0, epsg::horizontal_or_grid, -1.0), 15942);
    EXPECT_EQ(m.find_transformations(4807, 4326, 0, epsg::horizontal, -1.0), 1193);
    // Of those, 15942 (NTF to WGS 84 (3)) is deprecated: never taken where only those in force count.
    EXPECT_EQ(m.find_transformations(4807, 4326, 0, epsg::horizontal_or_grid, -1.0, true), 1193);
    const std::pair<int32_t, std::string> classes[] = {
        {epsg::horizontal, method_list([] {
             std::set<int64_t> s = epsg::geographic_2d_methods;
             s.insert(epsg::geocentric_methods.begin(), epsg::geocentric_methods.end());
             return s;
         }())},
        {epsg::horizontal_or_grid, method_list([] {
             std::set<int64_t> s = epsg::geographic_2d_methods;
             s.insert(epsg::geocentric_methods.begin(), epsg::geocentric_methods.end());
             s.insert(epsg::grid_shift_methods.begin(), epsg::grid_shift_methods.end());
             return s;
         }())},
        {epsg::helmert, method_list(epsg::helmert_methods)},
    };
    int compared = 0;
    // in_force: deprecated transformations are never taken (the chains' choice).
    for (const bool in_force : {false, true}) {
        for (const auto& [method_class, methods] : classes) {
            const std::string sql =
                "SELECT s.coord_ref_sys_code, (SELECT o.coord_op_code FROM epsg_coordoperation o JOIN epsg_usage u ON "
                "u.object_code=o.coord_op_code AND u.object_table_name='epsg_coordoperation' WHERE "
                "o.coord_op_type='transformation' AND o.source_crs_code=s.coord_ref_sys_code "
                "AND o.target_crs_code=4326 AND o.coord_op_method_code IN (" + methods + ")" +
                (in_force ? " AND o.deprecated=0" : "") + " ORDER BY COALESCE(NULLIF(o.coord_op_accuracy,0),999), "
                "o.deprecated=1, o.coord_op_code LIMIT 1) FROM epsg_coordinatereferencesystem s WHERE "
                "s.coord_ref_sys_kind='geographic 2D' ORDER BY 1;";
            for (const std::string& line : oracle::lines(sqlite3_output(dataset_path(), sql))) {
                const size_t bar = line.find('|');
                ASSERT_NE(bar, std::string::npos);
                const int64_t source = std::stoll(line.substr(0, bar));
                const std::string best = line.substr(bar + 1);
                if (m.longitude_rotations.count(source) != 0) {
                    continue;  // rotated twins add the partner's rows
                }
                EXPECT_EQ(m.find_transformation_by_coverage(source, 4326, 0, method_class, in_force),
                          best.empty() ? 0 : std::stoll(best))
                    << source << " class " << method_class << (in_force ? " in force" : "");
                ++compared;
            }
        }
    }
    std::printf("[  COUNT   ] %d choices compared with sqlite3\n", compared);
    EXPECT_GT(compared, 4000);
}

TEST(EpsgTransformations, LookUps)
{
    auto& m = real_dataset();
    std::string name;
    EXPECT_EQ(m.get_projection_operation(32631, name), 16031);
    EXPECT_EQ(name, "UTM zone 31N");
    EXPECT_EQ(m.get_projection_method(32631, name), 9807);
    EXPECT_EQ(name, "Transverse Mercator");
    EXPECT_EQ(m.get_operation_method(1112, name), 9606);
    name = "kept";
    EXPECT_EQ(m.get_operation_method(1, name), 0);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(m.query_crs_name(4326), "WGS 84");
    EXPECT_EQ(m.query_crs_name(1), "");
}

// The files an operation needs, against PROJ's own table of the grid transformations it takes
// from EPSG (proj.db, grid_transformation: grid_name and grid2_name), for every such operation
// that the dataset holds too: as many files, of the same names but where EPSG renamed the file
// after the dataset's version. The dataset keeps other text in the same column (the
// interpolation system's code, parameter 1048, as "4167" for 9318 and 7866; the boundary
// operations' names of the Norwegian offshore interpolation, 1450): those are no files.
TEST(EpsgTransformations, OperationFilesAreFilesOnly)
{
    auto& m = real_dataset();
    EXPECT_EQ(m.operation_files(9318), std::vector<std::string>{"motuht1953-nzvd2016.gtx"});
    EXPECT_EQ(m.operation_files(1450), std::vector<std::string>{});
    EXPECT_EQ(m.operation_files(1578), (std::vector<std::string>{"wshpgn.las", "wshpgn.los"}));
    EXPECT_EQ(m.operation_files(9550), std::vector<std::string>{"NLCSRSV4A.GSB"}); // stored with a blank
    if (!have_sqlite3() || !proj_api_oracle::present()) {
        GTEST_SKIP() << "the sqlite3 shell or PROJ's proj.db is missing";
    }
    const std::string proj_db = proj_context_get_database_path(proj_api_oracle::context());
    int compared = 0;
    for (const std::string& line : oracle::lines(sqlite3_output(
             proj_db, "SELECT code, grid_name, grid2_name FROM grid_transformation WHERE auth_name='EPSG' ORDER BY "
                      "CAST(code AS INTEGER);"))) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '|');) {
            fields.push_back(field);
        }
        ASSERT_GE(fields.size(), 2U) << line;
        epsg::operation_record record;
        const int64_t code = std::stoll(fields[0]);
        if (!m.operation_by_code(code, record)) {
            continue; // added to EPSG after the dataset's version
        }
        std::set<std::string> want;
        for (size_t i = 1; i < fields.size(); ++i) {
            if (!fields[i].empty()) {
                want.insert(fields[i]);
            }
        }
        const std::vector<std::string> files = m.operation_files(code);
        // Files renamed in EPSG since v10.019 (RAF18.tac, CGG2013n83a.byn, INAGEOID20.gtx,
        // href2008a.gtx, ... in the dataset).
        static const std::set<int64_t> renamed = {8885, 9125, 9247, 9305, 9484, 9485, 9593, 9594, 9629, 9638, 9644};
        if (renamed.count(code) != 0) {
            EXPECT_EQ(files.size(), want.size()) << "EPSG operation " << code;
        } else {
            EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), want) << "EPSG operation " << code;
        }
        ++compared;
    }
    std::printf("[  COUNT   ] %d operations' files compared with proj.db\n", compared);
    EXPECT_GT(compared, 500);
}

TEST(EpsgTransformationWkt, HorizontalForwardAndReversed)
{
    auto& m = real_dataset();
    ASSERT_TRUE(have_sqlite3());
    std::string errors;
    const std::string forward = m.get_transformation_wkt(1112, 0, 0, errors, 0);
    const std::string reversed = m.get_transformation_wkt(-1112, 0, 0, errors, 0);
    EXPECT_EQ(errors, "");
    const wkt_object f(forward.c_str(), forward.size());
    const wkt_object r(reversed.c_str(), reversed.size());
    ASSERT_FALSE(f.children.empty());
    EXPECT_EQ(f.children[0].keyword, "TRANSFORM");
    EXPECT_NE(f.find("PARAM_MT"), nullptr);
    // Source then target; reversed target first and every value negated.
    EXPECT_LT(forward.find("\"Amersfoort\""), forward.find("\"WGS 84\""));
    EXPECT_LT(reversed.find("\"WGS 84\""), reversed.find("\"Amersfoort\""));
    const double micro_radian_in_arc_seconds = 1e-6 / (M_PI / 648000.0);
    const double rx = std::stod(sqlite3_answer(dataset_path(), "SELECT parameter_value FROM "
                                                               "epsg_coordoperationparamvalue WHERE coord_op_code=1112 "
                                                               "AND parameter_code=8608;"));
    EXPECT_NEAR(parameter_value(f, "ex"), rx * micro_radian_in_arc_seconds, 1e-9) << forward;
    for (const char* p : {"dx", "dy", "dz", "ex", "ey", "ez", "ppm"}) {
        EXPECT_EQ(parameter_value(r, p), -parameter_value(f, p)) << p;
    }
    EXPECT_NE(reversed.find("AUTHORITY[\"EPSG\",\"9606\"]],AUTHORITY[\"EPSG\",\"1112\"]]"), std::string::npos);
    // Form 1: GEOGTRAN with METHOD, no accuracy.
    const std::string geogtran = m.get_transformation_wkt(1112, 1, 0, errors, 0);
    EXPECT_EQ(geogtran.rfind("GEOGTRAN[", 0), 0u);
    EXPECT_NE(geogtran.find("METHOD[\"position_vector\"]"), std::string::npos);
    EXPECT_EQ(geogtran.find("transformation_accuracy"), std::string::npos);
    // Found through a longitude-rotation twin, written with the caller's own system.
    const std::string twin = m.get_transformation_wkt(1193, 0, 0, errors, 4275);
    EXPECT_EQ(twin.find("\"NTF\""), std::string::npos) << twin;
    EXPECT_NE(twin.find("GEOGCS[\"NTF (Paris)\""), std::string::npos) << twin;
    // Geographic offsets: the latitude and longitude offsets (arc-seconds in the dataset) as the
    // reader's "ey" and "ex" in degrees, negated for the reversed transformation.
    const std::string offsets = m.get_transformation_wkt(1891, 0, 0, errors, 0);
    const std::string offsets_reversed = m.get_transformation_wkt(-1891, 0, 0, errors, 0);
    const wkt_object o(offsets.c_str(), offsets.size());
    const wkt_object o_reversed(offsets_reversed.c_str(), offsets_reversed.size());
    EXPECT_NEAR(parameter_value(o, "ey"), -5.86 / 3600.0, 1e-12) << offsets; // 0.1 um
    EXPECT_NEAR(parameter_value(o, "ex"), 0.28 / 3600.0, 1e-12) << offsets;
    EXPECT_EQ(parameter_value(o_reversed, "ey"), -parameter_value(o, "ey"));
    EXPECT_EQ(parameter_value(o_reversed, "ex"), -parameter_value(o, "ex"));
    // Grid files of a NADCON transformation, in the order of their rows.
    const std::string nadcon = m.get_transformation_wkt(15851, 0, 0, errors, 0);
    EXPECT_LT(nadcon.find("PARAMETER[\"latitude_difference_file\",\"conus.las\"]"),
              nadcon.find("PARAMETER[\"longitude_difference_file\",\"conus.los\"]"))
        << nadcon;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(m.get_transformation_wkt(1, 0, 0, errors, 0), "");
    EXPECT_EQ(errors, "No transform found. ");
}

// A geocentric-domain transformation asked for reversed is written reversed, never silently
// forward.
TEST(EpsgTransformationWkt, GeocentricReversedIsReversed)
{
    auto& m = real_dataset();
    std::string errors;
    const std::string forward = m.get_transformation_wkt(5822, 0, 0, errors, 0);
    const std::string reversed = m.get_transformation_wkt(-5822, 0, 0, errors, 0);
    EXPECT_EQ(errors, "");
    ASSERT_NE(forward, "");
    EXPECT_NE(forward, reversed);
    const wkt_object f(forward.c_str(), forward.size());
    const wkt_object r(reversed.c_str(), reversed.size());
    EXPECT_NE(f.find_named("PARAM_MT", "geocentric_translation"), nullptr) << forward;
    EXPECT_EQ(parameter_value(r, "dx"), -parameter_value(f, "dx"));
    EXPECT_NE(parameter_value(f, "dx"), 0.0);
    // The systems swap places.
    const auto first_system = [](const wkt_object& t) { return t.children[0].children[0].name(); };
    EXPECT_EQ(first_system(f), r.children[0].children[1].name());
}

TEST(EpsgTransformationWkt, HeightAndNullTransformations)
{
    auto& m = real_dataset();
    std::string errors;
    // A geoid model in form 0.
    const std::string geoid = m.get_vertical_transformation_wkt(7001, 0, true, 0, errors);
    EXPECT_NE(geoid.find("PARAM_MT[\"Geoid_Height_Model\",PARAMETER[\"geoid_model_file\",\"naptrans2008.gtx\"],"
                         "PARAMETER[\"file_format\",\"GTX\"],PARAMETER[\"interpolation_method\",\"spline\"]"),
              std::string::npos)
        << geoid;
    EXPECT_NE(geoid.find("AUTHORITY[\"EPSG\",\"7001\"]]"), std::string::npos);
    const wkt_object tree(geoid.c_str(), geoid.size());
    ASSERT_FALSE(tree.children.empty());
    EXPECT_EQ(tree.children[0].children.size(), 4u) << geoid;  // PARAM_MT, source, target, AUTHORITY
    // A geoid model cannot be reversed.
    errors.clear();
    EXPECT_EQ(m.get_vertical_transformation_wkt(-7001, 0, true, 0, errors), geoid);
    // The file is the model's only parameter: the parameter set is empty.
    EXPECT_EQ(errors, "Not Reversible. Original order used. No parameters. ");
    // A vertical offset reversed: target first, offset negated.
    errors.clear();
    const std::string offset = m.get_vertical_transformation_wkt(4441, 0, false, 0, errors);
    const std::string back = m.get_vertical_transformation_wkt(-4441, 0, false, 0, errors);
    EXPECT_NE(offset.find("Fixed_Height_Offset"), std::string::npos) << offset;
    const wkt_object o(offset.c_str(), offset.size());
    const wkt_object b(back.c_str(), back.size());
    EXPECT_EQ(parameter_value(b, "vertical_offset"), -parameter_value(o, "vertical_offset"));
    EXPECT_EQ(o.children[0].children[1].name(), b.children[0].children[2].name());
    // Null transformations.
    EXPECT_EQ(m.get_null_transformation_wkt(0, 4326, 4326, 0, errors), "");
    const std::string null0 = m.get_null_transformation_wkt(0, 4269, 4326, 0, errors);
    EXPECT_NE(null0.find("PARAM_MT[geocentric_translation,PARAMETER[\"dx\",0],PARAMETER[\"dy\",0],"
                         "PARAMETER[\"dz\",0],PARAMETER[\"transformation_accuracy\",0],"
                         "AUTHORITY[\"EPSG\",\"9603\"]]]"),
              std::string::npos)
        << null0;
    const std::string null1 = m.get_null_transformation_wkt(1, 4269, 4326, 0, errors);
    EXPECT_EQ(null1.rfind("GEOGTRAN[\"", 0), 0u);
    EXPECT_TRUE(wkt_object(null1.c_str(), null1.size()).find("METHOD") != nullptr);
    EXPECT_EQ(epsg::epsg_manager::wkt_transformation_method(9614), "");
    EXPECT_EQ(epsg::epsg_manager::wkt_transformation_method(9607), "coordinate_frame");
}

// Every transformation of the dataset whose method has a WKT name, written in form 0 both ways
// and read back by the project's WKT reader.
TEST(EpsgTransformationWkt, EveryTransformationReadsBack)
{
    auto& m = real_dataset();
    epsg::sql_statement rows(m.database, "SELECT coord_op_code, coord_op_method_code FROM epsg_coordoperation WHERE "
                                         "coord_op_type='transformation' ORDER BY 1;");
    ASSERT_TRUE(rows.ok());
    std::map<int64_t, std::pair<int, int>> by_method;  // written, read back
    std::map<int64_t, std::string> first_failure;
    while (rows.step()) {
        const int64_t code = rows.column_int(0);
        const int64_t method = rows.column_int(1);
        if (epsg::epsg_manager::wkt_transformation_method(method).empty()) {
            continue;
        }
        for (const int64_t signed_code : {code, -code}) {
            std::string errors;
            const std::string text = m.get_transformation_wkt(signed_code, 0, 0, errors, 0);
            if (text.empty()) {
                continue;
            }
            ++by_method[method].first;
            Vexlo::geo2::wkt_reader reader;
            Vexlo::geo2::coordinate_manager setup;
            if (reader.read_coordinate_manager(text, setup, true)) {
                ++by_method[method].second;
            } else if (first_failure.count(method) == 0) {
                first_failure[method] = std::to_string(signed_code) + ": " + reader.error_text;
            }
        }
    }
    int written = 0;
    int read = 0;
    for (const auto& [method, counts] : by_method) {
        std::printf("[  COUNT   ] method %5lld %-40s written %4d, read back %4d %s\n", static_cast<long long>(method),
                    m.method_names[method].c_str(), counts.first, counts.second,
                    first_failure.count(method) ? first_failure[method].substr(0, 100).c_str() : "");
        written += counts.first;
        read += counts.second;
    }
    std::printf("[  COUNT   ] %d transformation texts written, %d read back\n", written, read);
    EXPECT_GT(written, 2000);
}

namespace {

// One Helmert transformation to WGS 84 as the sqlite3 shell gives it (values in metres,
// arc-seconds and ppm, the source ellipsoid in metres, the middle of its extent).
struct helmert_row {
    int64_t code = 0;
    std::string ellipsoid;  // PROJ's +a and +rf (or +b) of the source
    int64_t method = 0;
    double values[7] = {};
    double lon = 0.0;
    double lat = 0.0;
    bool deprecated = false;
};

} // namespace

// Helmert transformations to WGS 84 written as WKT, read by the project's reader, convert the
// middle of their extent as PROJ's cs2cs does with the same values as +towgs84 (position-vector
// convention), forward and reversed, within a millimetre plus the second-order terms in which
// the first-order formula and the reversal by negated values differ from PROJ's. Every 16th such transformation of
// the dataset is taken, to keep the run short under the sanitizers (every one in the
// whole-dataset test).
TEST(EpsgTransformationWkt, HelmertAgreesWithProj)
{
    auto& m = real_dataset();
    ASSERT_TRUE(have_sqlite3());
    if (!proj_api_oracle::present()) {
        return;
    }
    const std::string pv =
        "WITH pv AS (SELECT p.coord_op_code AS op, p.parameter_code AS code, CASE WHEN p.parameter_code<=8607 THEN "
        "p.parameter_value*u.factor_b/u.factor_c WHEN p.parameter_code<=8610 THEN "
        "p.parameter_value*u.factor_b/u.factor_c*648000.0/3.14159265358979323846 ELSE "
        "p.parameter_value*u.factor_b/u.factor_c*1e6 END AS v FROM epsg_coordoperationparamvalue p JOIN "
        "epsg_unitofmeasure u ON u.uom_code=p.uom_code WHERE p.parameter_code BETWEEN 8605 AND 8611) ";
    std::string values;
    for (int code = 8605; code <= 8611; ++code) {
        values += ", (SELECT COALESCE(MAX(v),0) FROM pv WHERE op=o.coord_op_code AND code=" + std::to_string(code) + ")";
    }
    const std::string sql =
        pv + "SELECT o.coord_op_code, e.semi_major_axis*ue.factor_b/ue.factor_c, COALESCE(e.inv_flattening, 0), "
             "COALESCE(e.semi_minor_axis*ue.factor_b/ue.factor_c, 0), o.coord_op_method_code" + values +
        ", (x.bbox_west_bound_lon+x.bbox_east_bound_lon)/2, (x.bbox_south_bound_lat+x.bbox_north_bound_lat)/2, "
        "o.deprecated FROM "
        "epsg_coordoperation o JOIN epsg_coordinatereferencesystem s ON s.coord_ref_sys_code=o.source_crs_code JOIN "
        "epsg_datum d ON d.datum_code=s.datum_code JOIN epsg_ellipsoid e ON e.ellipsoid_code=d.ellipsoid_code JOIN "
        "epsg_unitofmeasure ue ON ue.uom_code=e.uom_code JOIN epsg_usage g ON "
        "g.object_table_name='epsg_coordoperation' AND g.object_code=o.coord_op_code JOIN epsg_extent x ON "
        "x.extent_code=g.extent_code WHERE o.target_crs_code=4326 AND s.coord_ref_sys_kind='geographic 2D' AND "
        "d.prime_meridian_code=8901 AND o.coord_op_method_code IN (9603,9606,9607) AND "
        "o.coord_op_type='transformation' AND x.bbox_east_bound_lon >= x.bbox_west_bound_lon GROUP BY "
        "o.coord_op_code ORDER BY 1;";
    std::vector<helmert_row> rows;
    const int stride = proj_api_oracle::sample_stride(16);
    int index = 0;
    for (const std::string& line : oracle::lines(sqlite3_output(dataset_path(), sql))) {
        std::vector<std::string> f;
        std::stringstream stream(line);
        for (std::string piece; std::getline(stream, piece, '|');) {
            f.push_back(piece);
        }
        if (f.size() != 15 || index++ % stride != 0) {
            continue;
        }
        helmert_row r;
        r.code = std::stoll(f[0]);
        r.ellipsoid = "+a=" + f[1] + (std::stod(f[2]) != 0.0 ? " +rf=" + f[2] : " +b=" + f[3]);
        r.method = std::stoll(f[4]);
        for (int i = 0; i < 7; ++i) {
            r.values[i] = std::stod(f[5 + i]);
        }
        r.lon = std::stod(f[12]);
        r.lat = std::stod(f[13]);
        r.deprecated = f[14] == "1";
        rows.push_back(r);
    }
    ASSERT_GT(rows.size(), 50u);
    // What `cs2cs <local> +to +proj=longlat +datum=WGS84` and the reverse give, through PROJ's C
    // API: one context for the program instead of a process per conversion.
    // A deprecated record can hold values no transformation has (1471 gives its scale difference
    // of -2.4232 ppm in unity): PROJ then gives no point, and the record is left out, named.
    std::vector<std::pair<double, double>> answers;
    std::vector<int64_t> proj_refused;
    for (auto row = rows.begin(); row != rows.end();) {
        const helmert_row& r = *row;
        char towgs84[256];
        const double sign = r.method == 9607 ? -1.0 : 1.0;  // coordinate frame to position vector
        std::snprintf(towgs84, sizeof towgs84, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g", r.values[0], r.values[1],
                      r.values[2], sign * r.values[3], sign * r.values[4], sign * r.values[5], r.values[6]);
        const std::string local = "+proj=longlat " + r.ellipsoid + " +towgs84=" + towgs84;
        const std::string wgs84 = "+proj=longlat +datum=WGS84";
        const auto forward = proj_api_oracle::convert(local, wgs84, r.lon, r.lat);
        const auto reverse = proj_api_oracle::convert(wgs84, local, r.lon, r.lat);
        if (!forward || !reverse) {
            ASSERT_TRUE(r.deprecated) << r.code << ": PROJ gives no point for " << local;
            proj_refused.push_back(r.code);
            row = rows.erase(row);
            continue;
        }
        answers.push_back(*forward);
        answers.push_back(*reverse);
        ++row;
    }
    ASSERT_EQ(answers.size(), rows.size() * 2);
    int agreed = 0;
    int within_bound = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const helmert_row& r = rows[i];
        for (const int direction : {1, -1}) {
            const auto [lon, lat] = answers[2 * i + (direction == 1 ? 0 : 1)];
            std::string errors;
            const std::string text = m.get_transformation_wkt(direction * r.code, 0, 0, errors, 0);
            Vexlo::geo2::wkt_reader reader;
            Vexlo::geo2::coordinate_manager setup;
            ASSERT_TRUE(reader.read_coordinate_manager(text, setup, true)) << reader.error_text << "\n" << text;
            setup.set_source({r.lon, r.lat, 0.0}, setup.current_datum_index(), 0x0212);
            uint16_t valid = 0;
            const Vexlo::geo2::point3 got = setup.target(setup.other_datum_index(false), 0x0212, &valid);
            // Distance in metres; the project's Helmert and its reversal by negated values differ
            // from PROJ's in second-order terms of the rotations and the scale difference: the
            // tolerance is a millimetre plus those terms.
            const double east = (got.x - lon) * std::cos(lat * M_PI / 180.0) * 111320.0;
            const double north = (got.y - lat) * 110574.0;
            const double distance = std::hypot(east, north);
            const double theta = std::max({std::fabs(r.values[3]), std::fabs(r.values[4]), std::fabs(r.values[5])}) *
                                 M_PI / 648000.0;
            const double scale = std::fabs(r.values[6]) * 1e-6;
            const double shift = std::hypot(r.values[0], std::hypot(r.values[1], r.values[2]));
            const double second_order =
                2.0 * (6.4e6 * (theta * theta + scale * theta + scale * scale) + shift * (theta + scale));
            EXPECT_LT(distance, 1e-3 + second_order)
                << r.code * direction << ": " << got.x << " " << got.y << " against " << lon << " " << lat << "\n"
                << text;
            agreed += distance < 1e-3;
            within_bound += distance < 1e-3 + second_order;
        }
    }
    std::printf("[  COUNT   ] %zu Helmert transformations, %zu conversions: %d agree with cs2cs within 1 mm, %d "
                "within 1 mm and the second-order terms\n",
                rows.size(), rows.size() * 2, agreed, within_bound);
    std::printf("[  EXCEPT  ] deprecated, PROJ gives no point:");
    for (const int64_t code : proj_refused) {
        std::printf(" %lld", static_cast<long long>(code));
    }
    std::printf("\n");
}

// Longitude rotations give the longitude they add ("ex") in degrees, whatever unit the dataset
// stores it in (grads; sexagesimal degrees, once read as 426.26 for Bern's 7 26 22.5), against the
// parameter as PROJ's database gives it; reversed, negated.
TEST(EpsgTransformationWkt, LongitudeRotationsInDegrees)
{
    auto& m = real_dataset();
    if (!proj_api_oracle::present()) {
        return;
    }
    for (const int64_t code : {1763, 1764, 1765, 1262, 1884, 1759, 1258, 1264}) {
        SCOPED_TRACE(code);
        proj_api_oracle::pj_ptr operation(proj_create_from_database(proj_api_oracle::context(), "EPSG",
                                                                    std::to_string(code).c_str(),
                                                                    PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr));
        ASSERT_NE(operation, nullptr);
        double value = NAN;
        double to_radians = NAN;
        ASSERT_TRUE(proj_coordoperation_get_param(proj_api_oracle::context(), operation.get(), 0, nullptr, nullptr,
                                                  nullptr, &value, nullptr, &to_radians, nullptr, nullptr, nullptr,
                                                  nullptr));
        const double expected = value * to_radians * 180.0 / M_PI;
        std::string errors;
        const std::string forward = m.get_transformation_wkt(code, 0, 0, errors, 0);
        const std::string reversed = m.get_transformation_wkt(-code, 0, 0, errors, 0);
        EXPECT_EQ(errors, "");
        EXPECT_NEAR(parameter_value(wkt_object(forward.c_str(), forward.size()), "ex"), expected, 1e-9) << forward;
        EXPECT_NEAR(parameter_value(wkt_object(reversed.c_str(), reversed.size()), "ex"), -expected, 1e-9) << reversed;
    }
}
