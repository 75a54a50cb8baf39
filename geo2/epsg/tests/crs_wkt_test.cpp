// Systems of the dataset as WKT: the node shapes, names in the manager's styles, the messages,
// every system read back by the project's WKT reader, projected systems against PROJ, and TOWGS84
// clauses in their units.
#include "epsg_test_support.h"
#include "proj_api_oracle.h"

#include "geo2/manager/coordinate_manager.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_reader.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using namespace epsg_test_support;
using Vexlo::geo2::wkt::wkt_object;

std::string wkt_of(int64_t code, bool towgs84 = false, int32_t names = 0)
{
    std::string errors;
    const std::string text = real_dataset().get_crs_wkt(code, towgs84, names, errors);
    EXPECT_EQ(errors, "") << code;
    return text;
}

const wkt_object* root_of(const wkt_object& tree)
{
    return tree.children.empty() ? nullptr : &tree.children.front();
}

// The seven TOWGS84 values of a text, or an empty list.
std::vector<double> towgs84_values(const std::string& text)
{
    const wkt_object tree(text.c_str(), text.size());
    const wkt_object* node = tree.find("TOWGS84");
    std::vector<double> values;
    for (unsigned i = 0; node != nullptr && i < node->value_count(); ++i) {
        values.push_back(node->value_as_double(i));
    }
    return values;
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> out;
    std::stringstream stream(line);
    std::string piece;
    while (std::getline(stream, piece, separator)) {
        out.push_back(piece);
    }
    return out;
}

} // namespace

TEST(EpsgCrsWkt, NodeShapesOfEachKind)
{
    EXPECT_EQ(wkt_of(4326),
              "GEOGCS[\"WGS 84\",DATUM[\"World Geodetic System 1984 ensemble\",SPHEROID[\"WGS 84\",6378137,"
              "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
              "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9102\"]],"
              "AUTHORITY[\"EPSG\",\"4326\"]]");
    // Geographic 3D and geocentric systems: GEOGCS with their axes between PRIMEM and UNIT.
    for (const int64_t code : {4979, 4978}) {
        const std::string text = wkt_of(code);
        const wkt_object tree(text.c_str(), text.size());
        ASSERT_NE(root_of(tree), nullptr);
        EXPECT_EQ(root_of(tree)->keyword, "GEOGCS");
        EXPECT_EQ(tree.count_keyword("AXIS"), 3u) << text;
        EXPECT_LT(text.find("PRIMEM"), text.find("AXIS"));
        EXPECT_LT(text.find("AXIS"), text.find("UNIT"));
    }
    // Projected: no axes; the unit is the conversion's linear unit; sexagesimal parameters in
    // decimal degrees (2008's origin is stored as 44.3 in unit 9110, 44°30').
    const std::string projected = wkt_of(2263);
    EXPECT_EQ(projected.find("AXIS"), std::string::npos);
    EXPECT_NE(projected.find("UNIT[\"US survey foot\""), std::string::npos) << projected;
    const std::string sexagesimal = wkt_of(2008);
    const wkt_object tree(sexagesimal.c_str(), sexagesimal.size());
    const auto value_of = [&](const char* name) {
        const wkt_object* node = tree.find_named("PARAMETER", name);
        return node == nullptr ? NAN : node->value_as_double(1);
    };
    ASSERT_TRUE(have_sqlite3());
    const double stored = std::stod(sqlite3_answer(
        dataset_path(), "SELECT parameter_value FROM epsg_coordoperationparamvalue p JOIN "
                        "epsg_coordinatereferencesystem c ON c.projection_conv_code=p.coord_op_code WHERE "
                        "c.coord_ref_sys_code=2008 AND p.parameter_code=8802;"));
    // DDD.MMSSsss read digit by digit.
    const double magnitude = std::fabs(stored);
    const double degrees = std::floor(magnitude);
    const double minutes = std::floor((magnitude - degrees) * 100.0 + 1e-9);
    const double seconds = ((magnitude - degrees) * 100.0 - minutes) * 100.0;
    const double expected = std::copysign(degrees + minutes / 60.0 + seconds / 3600.0, stored);
    EXPECT_NE(expected, stored);
    EXPECT_NEAR(value_of("central_meridian"), expected, 1e-9) << sexagesimal;
    // A vertical datum for hydrography is of type 2006, any other 2005.
    EXPECT_NE(wkt_of(5714).find("VERT_DATUM[\"Mean Sea Level\",2006,"), std::string::npos);
    EXPECT_NE(wkt_of(5709).find("VERT_DATUM[\"Normaal Amsterdams Peil\",2005,"), std::string::npos);
    // Compound: horizontal, vertical, authority, comma-separated.
    const std::string compound = wkt_of(7415);
    EXPECT_EQ(compound.rfind("COMPD_CS[\"Amersfoort / RD New + NAP height\",PROJCS[", 0), 0u);
    EXPECT_NE(compound.find("]],VERT_CS[\"NAP height\""), std::string::npos);
    EXPECT_NE(compound.find("AUTHORITY[\"EPSG\",\"5709\"]],AUTHORITY[\"EPSG\",\"7415\"]]"), std::string::npos);
}

TEST(EpsgCrsWkt, NamesStylesAndMessages)
{
    auto& m = real_dataset();
    // Projection names: the WKT name with blanks, or as it is with option 1 (a name readers know
    // in both: "Polar Stereographic Variant A" is none); the method authority in both.
    EXPECT_NE(wkt_of(5041).find("PROJECTION[\"Polar Stereographic\",AUTHORITY[\"EPSG\",\"9810\"]]"),
              std::string::npos);
    EXPECT_NE(wkt_of(5041, false, 1).find("PROJECTION[\"Polar_Stereographic\",AUTHORITY[\"EPSG\",\"9810\"]]"),
              std::string::npos);
    {
        epsg::epsg_manager styled(dataset_path());
        styled.set_name_style(2);
        std::string errors;
        const std::string text = styled.get_crs_wkt(4326, false, 1, errors);
        EXPECT_EQ(text.rfind("GEOGCS[\"GCS_WGS_84\",DATUM[\"D_World_Geodetic_System_1984_Ensemble\"", 0), 0u)
            << text;
        styled.set_name_style(1);
        const std::string vertical = styled.get_crs_wkt(5714, false, 1, errors);
        EXPECT_NE(vertical.find("VERT_CS[\"FV_MSL_height\",VERT_DATUM[\"FV_Mean_Sea_Level\""), std::string::npos)
            << vertical;
    }
    struct message_case {
        int64_t code;
        const char* errors;  // appended messages
        bool empty;          // the text is empty
    };
    const message_case cases[] = {
        {9999, "", true},                                                         // no such system
        {32765, "", true},                                                        // engineering
        {8821, "No horizontal system added - may be an unsupported 3D CRS.", true},  // engineering part
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(m.get_crs_wkt(c.code, false, 0, errors).empty(), c.empty) << c.code;
        EXPECT_EQ(errors, c.errors) << c.code;
    }
    std::string errors;
    EXPECT_EQ(m.get_unit_wkt(1, errors), "");
    EXPECT_EQ(errors, "Could not find units code. ");
    errors.clear();
    EXPECT_EQ(m.get_parameters_wkt(0, {}, errors, true), "");
    EXPECT_EQ(errors, "No parameters. ");
    EXPECT_EQ(m.get_parameters_wkt(0, {{"geoid_file", 3.0}, {"UNIT", 9002.0}}, errors, true),
              "PARAMETER[\"geoid_file\",\"\"],UNIT[\"foot\",0.3048,AUTHORITY[\"EPSG\",\"9002\"]],");
}

// A vertical system derived from another one that has no datum of its own either takes the datum
// of its base's base.
TEST(EpsgCrsWkt, DerivedSystemsTakeTheirBasesDatum)
{
    ASSERT_TRUE(have_sqlite3());
    const std::string datum = sqlite3_answer(
        dataset_path(), "SELECT c.datum_code FROM epsg_coordinatereferencesystem a JOIN "
                        "epsg_coordinatereferencesystem b ON b.coord_ref_sys_code=a.base_crs_code JOIN "
                        "epsg_coordinatereferencesystem c ON c.coord_ref_sys_code=b.base_crs_code WHERE "
                        "a.coord_ref_sys_code=5614 AND a.datum_code IS NULL AND b.datum_code IS NULL;");
    ASSERT_NE(datum, "");
    EXPECT_NE(wkt_of(5614).find("AUTHORITY[\"EPSG\",\"" + datum + "\"]],AXIS"), std::string::npos) << wkt_of(5614);
}

// TOWGS84 values in metres, arc-seconds and parts per million whatever the dataset stores, at
// full precision; the signs of coordinate-frame rotations turned.
TEST(EpsgCrsWkt, Towgs84InWktUnits)
{
    auto& m = real_dataset();
    ASSERT_TRUE(have_sqlite3());
    const double arc_second = M_PI / 648000.0;
    // Every geographic system with a Helmert transformation to WGS 84 whose values are stored in
    // other units.
    const auto rows = oracle::lines(sqlite3_output(
        dataset_path(), "SELECT DISTINCT o.source_crs_code FROM epsg_coordoperation o JOIN "
                        "epsg_coordoperationparamvalue p ON p.coord_op_code=o.coord_op_code JOIN "
                        "epsg_coordinatereferencesystem c ON c.coord_ref_sys_code=o.source_crs_code WHERE "
                        "o.target_crs_code=4326 AND c.coord_ref_sys_kind='geographic 2D' AND "
                        "o.coord_op_method_code IN (9603,9606,9607,1031,1032,1033,1035,1037,1038,1132,1133,1140) "
                        "AND p.uom_code NOT IN (9001,9104,9202);"));
    ASSERT_GE(rows.size(), 5u);
    size_t converted = 0;
    for (const std::string& row : rows) {
        const int64_t code = std::stoll(row);
        std::string errors;
        const int64_t operation = m.find_transformation_by_coverage(code, 4326, 0, epsg::helmert);
        const std::string clause = m.get_towgs84(code, 0, errors);
        ASSERT_NE(operation, 0) << code;
        const std::vector<double> values = towgs84_values("GEOGCS[\"x\",DATUM[\"y\"," + clause + "]]");
        ASSERT_EQ(values.size(), 7u) << clause;
        const auto parameters = oracle::lines(sqlite3_output(
            dataset_path(), "SELECT p.parameter_code, p.parameter_value*u.factor_b/u.factor_c, o.coord_op_method_code "
                            "FROM epsg_coordoperationparamvalue p JOIN epsg_unitofmeasure u ON "
                            "u.uom_code=p.uom_code JOIN epsg_coordoperation o ON o.coord_op_code=p.coord_op_code "
                            "WHERE p.coord_op_code=" + std::to_string(operation) + ";"));
        for (const std::string& line : parameters) {
            const auto f = split(line, '|');
            const int parameter = std::stoi(f[0]);
            double expected = std::stod(f[1]);  // metres, radians or unity
            if (parameter < 8605 || parameter > 8611) {
                continue;
            }
            const int index = parameter - 8605;
            if (index >= 3 && index < 6) {
                expected /= arc_second;
                if (f[2] == "9607") {
                    expected = -expected;
                }
            } else if (index == 6) {
                expected *= 1e6;
            }
            EXPECT_NEAR(values[index], expected, 1e-12 * std::max(1.0, std::fabs(expected))) << code << " " << clause;
        }
        ++converted;
    }
    std::printf("[  COUNT   ] %zu systems whose Helmert values to WGS 84 are stored in other units\n", converted);
    // Amersfoort's rotations are stored in microradians.
    const std::vector<double> amersfoort = towgs84_values(wkt_of(28992, true));
    ASSERT_EQ(amersfoort.size(), 7u);
    EXPECT_GT(std::fabs(amersfoort[3]), 0.1);
    EXPECT_LT(std::fabs(amersfoort[3]), 10.0);
    // No Helmert transformation: no clause and one message.
    std::string errors;
    EXPECT_EQ(m.get_towgs84(4326, 0, errors), "");
    EXPECT_EQ(errors, "No TOWGS84 found. ");
}

// The TOWGS84 of a system is chosen for the region of its usage: ED50 zones across Europe do not
// all share one transformation.
TEST(EpsgCrsWkt, Towgs84ChosenForTheSystemsArea)
{
    std::set<std::vector<double>> distinct;
    for (int64_t code = 23028; code <= 23038; ++code) {
        distinct.insert(towgs84_values(wkt_of(code, true)));
    }
    EXPECT_GE(distinct.size(), 2u);
    EXPECT_EQ(distinct.count({}), 0u);
}

// Every system of the dataset written and read back by the project's WKT reader.
TEST(EpsgCrsWkt, EverySystemReadsBack)
{
    auto& m = real_dataset();
    std::map<std::string, int> written;
    std::map<std::string, int> read;
    std::map<int64_t, int> unreadable_methods;
    int empty = 0;
    Vexlo::geo2::epsg_db::sql_statement rows(m.database,
                                             "SELECT coord_ref_sys_code, coord_ref_sys_kind, projection_conv_code "
                                             "FROM epsg_coordinatereferencesystem ORDER BY 1;");
    ASSERT_TRUE(rows.ok());
    while (rows.step()) {
        const int64_t code = rows.column_int(0);
        const std::string kind = rows.column_text(1);
        for (const int32_t option : {0, 1}) {
            std::string errors;
            const std::string text = m.get_crs_wkt(code, option == 1, option, errors);
            if (text.empty()) {
                // Engineering and derived systems, and compounds on an engineering system.
                EXPECT_TRUE(kind == "engineering" || kind == "derived" || kind == "compound") << code << kind;
                empty += option == 0;
                continue;
            }
            written[kind] += option == 0;
            Vexlo::geo2::wkt_reader reader;
            Vexlo::geo2::coordinate_manager setup;
            if (reader.read_coordinate_manager(text, setup, true)) {
                read[kind] += option == 0;
                continue;
            }
            // Only projections the project's projection library does not build are refused.
            const auto method = m.conversion_methods.find(rows.column_int(2));
            ASSERT_NE(method, m.conversion_methods.end()) << code << " " << reader.error_text << "\n" << text;
            EXPECT_NE(reader.error_text.find("could not be created"), std::string::npos) << text;
            unreadable_methods[method->second] += option == 0;
        }
    }
    int total_written = 0;
    for (const auto& [kind, count] : written) {
        std::printf("[  COUNT   ] %-14s written %5d, read back %5d\n", kind.c_str(), count, read[kind]);
        total_written += count;
    }
    for (const auto& [method, count] : unreadable_methods) {
        std::printf("[  COUNT   ] method %lld (%s): %d projected systems the projection library does not build\n",
                    static_cast<long long>(method), m.method_names[method].c_str(), count);
    }
    std::printf("[  COUNT   ] %d systems give no text (engineering, derived, compound on engineering)\n", empty);
    EXPECT_GE(total_written, 7000);
    EXPECT_EQ(read["geographic 2D"], written["geographic 2D"]);
    EXPECT_EQ(read["vertical"], written["vertical"]);
    EXPECT_EQ(read["compound"], written["compound"]);
    EXPECT_GE(read["projected"], written["projected"] - 60);
}

namespace {

// What PROJ gives for the point (longitude, latitude in degrees of the base system) in the
// projected system, "code -> easting northing" in the system's unit, as `cs2cs +init=epsg:<base>
// +to +init=epsg:<code>` does (through PROJ's C API); the codes PROJ has no answer for are
// `refused`. +init keeps longitude-latitude and easting-northing order. A system whose axes
// point west or south (`turned`: whether its east-west axis points west, its north-south one
// south) keeps that in PROJ's definition as "+axis" for some methods (south orientated
// Transverse Mercator) and not for others (the Cassini-Soldner grids 8044 and 8045, which count
// south and west): without it, the answer is turned here, as the project holds such coordinates.
std::map<int64_t, std::pair<double, double>> cs2cs_points(const std::vector<std::array<double, 4>>& rows,
                                                           const std::map<int64_t, std::pair<bool, bool>>& turned,
                                                           std::set<int64_t>& refused)
{
    std::map<int64_t, std::pair<double, double>> result;
    for (const auto& r : rows) {
        const auto code = static_cast<long long>(r[0]);
        const auto base = static_cast<long long>(r[1]);
        const std::string target = "+init=epsg:" + std::to_string(code);
        auto point = proj_api_oracle::convert("+init=epsg:" + std::to_string(base), target, r[2], r[3]);
        const auto turn = turned.find(code);
        if (point && turn != turned.end() && proj_api_oracle::proj_string(target).find("+axis=") == std::string::npos) {
            point->first *= turn->second.first ? -1.0 : 1.0;
            point->second *= turn->second.second ? -1.0 : 1.0;
        }
        if (point) {
            result[code] = *point;
        } else {
            refused.insert(code);
        }
    }
    return result;
}

} // namespace

// Projected systems read from the dataset's WKT convert a point inside their area as PROJ does,
// to the millimetre (Laborde's grids to the centimetre of PROJ's series). Every 32nd projected
// system of the dataset (by code order) and a few chosen ones are compared, to keep the run short
// under the sanitizers (every one in the whole-dataset test). The exceptions are systems PROJ
// converts no point in (methods it does not implement, among them the UTM grid systems 32600 and
// 32700, held to PROJ's UTM zones in projected_methods_test.cpp), projections the project does
// not build, and the Belgian Lambert that PROJ builds without its rotation; no other may
// disagree.
TEST(EpsgCrsWkt, ProjectedSystemsAgreeWithProj)
{
    auto& m = real_dataset();
    if (!proj_api_oracle::present()) {
        return;
    }
    std::vector<std::array<double, 4>> rows;
    {
        Vexlo::geo2::epsg_db::sql_statement list(
            m.database, "SELECT coord_ref_sys_code, base_crs_code FROM epsg_coordinatereferencesystem WHERE "
                        "coord_ref_sys_kind='projected' AND deprecated=0 ORDER BY 1;");
        const int stride = proj_api_oracle::sample_stride(32);
        int index = 0;
        while (list.step()) {
            const int64_t code = list.column_int(0);
            // Angles stored in grads on a base in degrees (30792) and on a base in grads
            // (27572), oblique Mercator, oblique stereographic, World and web Mercator.
            const bool always = code == 30792 || code == 27572 || code == 2056 || code == 28992 || code == 3395 ||
                                code == 3857;
            if (index++ % stride != 0 && !always) {
                continue;
            }
            Vexlo::geo2::area_of_use<double> area;
            if (!m.get_area_of_use(m.usage_extent_code(code), area)) {
                continue;
            }
            double longitude = (area.west + area.east) / 2.0;
            if (longitude > 180.0) {
                longitude -= 360.0;
            }
            rows.push_back({static_cast<double>(code), static_cast<double>(list.column_int(1)), longitude,
                            (area.south + area.north) / 2.0});
        }
    }
    std::map<int64_t, std::pair<bool, bool>> turned;
    {
        Vexlo::geo2::epsg_db::sql_statement list(
            m.database, "SELECT c.coord_ref_sys_code, a.coord_axis_orientation FROM epsg_coordinatereferencesystem c "
                        "JOIN epsg_coordinateaxis a ON a.coord_sys_code=c.coord_sys_code WHERE "
                        "c.coord_ref_sys_kind='projected' AND a.coord_axis_orientation IN ('west','south');");
        while (list.step()) {
            auto& turn = turned[list.column_int(0)];
            (list.column_text(1) == "west" ? turn.first : turn.second) = true;
        }
    }
    ASSERT_TRUE(turned[8044] == std::make_pair(true, true) && turned[2046] == std::make_pair(true, true));
    std::set<int64_t> proj_refused;
    const auto expected = cs2cs_points(rows, turned, proj_refused);
    int agreed = 0;
    int disagreed = 0;
    std::map<std::string, std::vector<int64_t>> exceptions;
    for (const auto& r : rows) {
        const auto code = static_cast<int64_t>(r[0]);
        const auto theirs = expected.find(code);
        if (theirs == expected.end()) {
            exceptions["PROJ gives no point"].push_back(code);
            continue;
        }
        std::string errors;
        const std::string text = m.get_crs_wkt(code, false, 0, errors);
        Vexlo::geo2::wkt_reader reader;
        Vexlo::geo2::coordinate_manager setup;
        if (!reader.read_coordinate_manager(text, setup, true) || setup.map_projection() == nullptr) {
            exceptions["projection not built by the project"].push_back(code);
            continue;
        }
        const int32_t current = setup.current_datum_index();
        setup.set_source({r[2], r[3], 0.0}, current, 0x0212);
        uint16_t valid = 0;
        const Vexlo::geo2::point3 got = setup.target(current, 0x8004, &valid);
        const double dx = got.x - theirs->second.first;
        const double dy = got.y - theirs->second.second;
        const int64_t method = m.conversion_methods[m.find_code("coord_ref_sys_code", code, "projection_conv_code",
                                                                 "epsg_coordinatereferencesystem", "")];
        // PROJ's labrd sums Laborde's series in the longitude, up to a centimetre from the closed
        // form of the Laborde Oblique Mercator that the project computes (1.5 mm at the centre of
        // 29701's area); the closed form is held to the guidance note's example elsewhere.
        const double tolerance = (method == 9813 ? 1e-2 : 1e-3) / setup.linear_unit().factor;
        if (method == 9803) {
            // PROJ builds the Belgian variant as the plain two-parallel Lambert, without its
            // rotation of 29.2985 seconds: hundreds of metres apart. The project's variant is
            // held to EPSG's own worked example instead (map projection factory tests).
            exceptions["Lambert Conic Conformal (2SP Belgium): PROJ leaves out the Belgian rotation"].push_back(code);
            continue;
        }
        if (std::fabs(dx) <= tolerance && std::fabs(dy) <= tolerance) {
            ++agreed;
        } else {
            ++disagreed;
            char detail[200];
            std::snprintf(detail, sizeof detail, " (%.4f %.4f against %.4f %.4f)", got.x, got.y, theirs->second.first,
                          theirs->second.second);
            exceptions[m.method_names[method]].push_back(code);
            std::printf("  %lld%s\n", static_cast<long long>(code), detail);
        }
    }
    std::printf("[  COUNT   ] %zu projected systems compared with cs2cs, %d agree within 1 mm\n", rows.size(), agreed);
    for (const auto& [reason, codes] : exceptions) {
        std::printf("[  EXCEPT  ] %s:", reason.c_str());
        for (const int64_t code : codes) {
            std::printf(" %lld", static_cast<long long>(code));
        }
        std::printf("\n");
    }
    EXPECT_EQ(disagreed, 0);
    EXPECT_GE(agreed, static_cast<int>(rows.size()) * 95 / 100);
}

// Statements are kept for reuse per connection: one still held when the manager moves to
// another dataset stays readable and is finalised when it ends; the new connection prepares its
// own, and a statement text in use twice at once gets two statements.
TEST(EpsgCrsWkt, KeptStatementsAndReopen)
{
    epsg::epsg_manager m(dataset_path());
    ASSERT_TRUE(m.is_open());
    {
        const auto first = m.query_crs_row(4326);
        const auto second = m.query_crs_row(27700);
        ASSERT_NE(first.get(), nullptr);
        ASSERT_NE(second.get(), nullptr);
        EXPECT_NE(first.get(), second.get());
        m.reopen(fixture_path());
        EXPECT_EQ(first.column_text(1), "WGS 84");
        EXPECT_EQ(second.column_text(1), "OSGB36 / British National Grid");
    }
    // The fixture's own row of the same code (no text cached across datasets).
    std::string errors;
    EXPECT_EQ(m.get_crs_wkt(27700, false, 0, errors).rfind("PROJCS[\"OSGB 1936 / British National Grid\"", 0), 0u);
    m.reopen(dataset_path());
    EXPECT_EQ(m.get_crs_wkt(27700, false, 0, errors), wkt_of(27700));
}

// Datum rows are remembered per connection: after a reopen the other dataset's rows answer
// (WGS 72, datum 6322, lies on ellipsoid 7043 in the dataset; the fixture holds no usage of it).
TEST(EpsgCrsWkt, DatumRowsFollowTheOpenDataset)
{
    epsg::epsg_manager m(dataset_path());
    ASSERT_TRUE(m.is_open());
    std::string errors;
    EXPECT_EQ(m.get_datum_ellipsoid_code(6322), 7043);
    EXPECT_NE(m.get_crs_wkt(4322, false, 0, errors).find("SPHEROID[\"WGS 72\""), std::string::npos);
    m.reopen(fixture_path());
    EXPECT_EQ(m.get_datum_ellipsoid_code(6322), 0);
    EXPECT_EQ(m.get_datum_ellipsoid_code(6277), 7001);
    m.reopen(dataset_path());
    EXPECT_EQ(m.get_datum_ellipsoid_code(6322), 7043);
    EXPECT_EQ(m.get_crs_wkt(4322, false, 0, errors), wkt_of(4322));
}
