// Identification of WKT systems in the dataset: the projection-method keyword table, parameter
// normalisation, the choice among equal definitions, the identification steps, and the WKT 1
// texts (GDAL and ESRI flavours) that PROJ's projinfo writes for the dataset's systems.
#include "epsg_test_support.h"
#include "proj_api_oracle.h"

#include "geo2/wkt/wkt_object.h"

#include <cstdio>

namespace {

using namespace epsg_test_support;
using Vexlo::geo2::wkt::wkt_object;
using codes = std::vector<int64_t>;

epsg::crs_identification identify(const std::string& text)
{
    epsg::crs_identification result;
    real_dataset().identify_crs_text(text, result);
    return result;
}

// Removes every AUTHORITY node, so that only names and definitions remain.
void strip_authorities(wkt_object& node)
{
    node.remove_all("AUTHORITY");
    for (wkt_object& child : node.children) {
        strip_authorities(child);
    }
}

} // namespace

TEST(EpsgIdentify, ProjectionMethodCandidates)
{
    auto& m = real_dataset();
    const std::pair<const char*, codes> cases[] = {
        {"Transverse_Mercator", {9807, 9824, 1111}},
        {"Transverse_Mercator_South_Orientated", {9808}},
        {"Hotine_Oblique_Mercator_Azimuth_Center", {9812, 9813, 9814, 9815}},
        {"Mercator_2SP", {9805}},
        {"Mercator", {9805, 9804, 1108, 1044}},
        {"Mercator_1SP", {9804, 1024}},
        {"Popular Visualisation Pseudo Mercator", {1024, 1026, 9841}},
        {"Lambert_Conformal_Conic_2SP_Belgium", {9803}},
        {"Lambert_Conformal_Conic", {9801, 9802, 9826, 9841, 9803, 1051}},
        {"Lambert_Azimuthal_Equal_Area", {9820, 1027, 9821}},
        {"Lambert_Cylindrical", {}},
        {"Polar_Stereographic", {9810, 9829, 9830}},
        {"Oblique_Stereographic", {9809}},
        {"New_Zealand_Map_Grid", {9811}},
        {"Cassini_Soldner", {9806}},
        {"Albers_Conic_Equal_Area", {9822}},
        {"Gauss_Kruger", {9807, 9824, 1111}},
        {"American Polyconic", {9818}},
        {"Equidistant Cylindrical", {1028, 9842}},
        {"Krovak", {9819}},  // by its dataset name
        {"No such projection", {}},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(m.projection_method_candidates(name), expected) << name;
    }
}

TEST(EpsgIdentify, ParameterNormalisation)
{
    auto& m = real_dataset();
    epsg::projection_parameters swapped{{"standard_parallel_1", 60.0}, {"standard_parallel_2", 40.0}};
    m.normalize_projection_parameters({9802}, swapped);
    EXPECT_EQ(swapped, (epsg::projection_parameters{{"standard_parallel_1", 40.0}, {"standard_parallel_2", 60.0}}));
    epsg::projection_parameters laea{{"central_meridian", 10.0}, {"latitude_of_origin", 52.0}};
    m.normalize_projection_parameters({9820}, laea);
    EXPECT_EQ(laea, (epsg::projection_parameters{{"latitude_of_center", 52.0}, {"longitude_of_center", 10.0}}));
    // An all-zero Mercator in metres becomes the one canonical map, whatever it listed.
    const epsg::projection_parameters canonical{{"UNIT", 9001.0},
                                                {"central_meridian", 0.0},
                                                {"false_easting", 0.0},
                                                {"false_northing", 0.0},
                                                {"latitude_of_origin", 0.0}};
    epsg::projection_parameters zero{{"UNIT", 9001.0}, {"scale_factor", 0.0}};
    m.normalize_projection_parameters({9804, 1024}, zero);
    EXPECT_EQ(zero, canonical);
    epsg::projection_parameters in_feet{{"UNIT", 9002.0}, {"false_easting", 0.0}};
    m.normalize_projection_parameters({9804}, in_feet);
    EXPECT_EQ(in_feet.size(), 2u);
    epsg::projection_parameters oblique{{"azimuth", 90.0}};
    m.normalize_projection_parameters({9815}, oblique);
    EXPECT_EQ(oblique["rectified_grid_angle"], 90.0);
    std::string name = "xy_plane_rotation";
    epsg::normalize_parameter_name(name);
    EXPECT_EQ(name, "rectified_grid_angle");
    // Candidates: never deprecated, never 32767 or above, only the listed methods.
    for (const auto& c : m.find_projected_candidates(4326, {9807})) {
        EXPECT_LT(c.crs_code, 32767);
        EXPECT_EQ(m.conversion_methods[c.conversion_code], 9807);
    }
    EXPECT_TRUE(m.find_projected_candidates(4326, {}).empty());
}

TEST(EpsgIdentify, StepsOfIdentification)
{
    auto& m = real_dataset();
    // By authority alone.
    auto r = identify("GEOGCS[\"anything\",AUTHORITY[\"EPSG\",\"4326\"]]");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.geographic_code, 4326);
    EXPECT_NE(r.geocentric_code, 0);
    EXPECT_EQ(r.unit_code, 9122);  // from the system's axes
    EXPECT_EQ(r.extent_code, m.get_crs_extent_code(4326));
    // By the datum's code when the name is unknown.
    r = identify("GEOGCS[\"my system\",DATUM[\"x\",AUTHORITY[\"EPSG\",\"6277\"]],UNIT[\"degree\",0.0174532925199433]]");
    EXPECT_EQ(r.geographic_code, 4277);
    EXPECT_EQ(r.datum_code, 6277);
    // A projected system matched by its parameters (ESRI names), the UTM name preferred.
    r = identify("PROJCS[\"my grid\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                 "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
                 "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
                 "PARAMETER[\"Central_Meridian\",3.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER["
                 "\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.projected_code, 32631);
    EXPECT_EQ(r.method_code, 9807);
    EXPECT_EQ(r.unit_code, 9001);
    // An unidentified GEOGCS: no matching; a projected code with an unknown GEOGCS takes its base.
    r = identify("PROJCS[\"x\",GEOGCS[\"nowhere\"],PROJECTION[\"Transverse_Mercator\"]]");
    EXPECT_FALSE(r.horizontal_identified);
    EXPECT_EQ(r.method_code, 9807);
    r = identify("PROJCS[\"x\",GEOGCS[\"nowhere\"],AUTHORITY[\"EPSG\",\"27700\"]]");
    EXPECT_EQ(r.geographic_code, 4277);
    // Compound by code: parts from the dataset; incomplete without a VERT_CS node.
    r = identify("COMPD_CS[\"x\",AUTHORITY[\"EPSG\",\"7415\"]]");
    EXPECT_EQ(r.projected_code, 28992);
    EXPECT_EQ(r.vertical_code, 5709);
    EXPECT_FALSE(r.complete);
    // Compound from its parts.
    std::string errors;
    r = identify(m.get_crs_wkt(7415, false, 0, errors).replace(std::string("COMPD_CS[\"").size(), 32, "Renamed compound system name xx"));
    EXPECT_EQ(r.compound_code, 7415);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.vertical_unit_code, 9001);
    // Geocentric alone: codes, never complete; a bare VERT_CS is not identified; FITTED_CS never
    // complete; a lower-case root passes but finds nothing below.
    r = identify("GEOCCS[\"x\",AUTHORITY[\"EPSG\",\"4978\"]]");
    EXPECT_EQ(r.geocentric_code, 4978);
    EXPECT_EQ(r.geographic_code, 4979);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(identify(m.get_crs_wkt(5714, false, 0, errors)).vertical_identified);
    r = identify("FITTED_CS[\"f\",PARAM_MT[\"Affine\"],GEOGCS[\"g\",AUTHORITY[\"EPSG\",\"4326\"]]]");
    EXPECT_TRUE(r.fitted);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.geographic_code, 4326);
    EXPECT_FALSE(identify("geogcs[\"x\",AUTHORITY[\"EPSG\",\"4326\"]]").complete);
    EXPECT_FALSE(identify("not wkt").complete);
}

namespace {

struct projinfo_texts {
    int64_t code = 0;
    std::string kind;
    std::string gdal;
    std::string esri;
};

// PROJ's WKT 1 texts, both flavours, of the given systems (what `projinfo EPSG:<code> -o
// WKT1_GDAL,WKT1_ESRI --single-line` prints), through PROJ's C API.
std::vector<projinfo_texts> projinfo_corpus(const std::vector<std::pair<int64_t, std::string>>& systems)
{
    std::vector<projinfo_texts> result;
    for (const auto& s : systems) {
        projinfo_texts t;
        t.code = s.first;
        t.kind = s.second;
        t.gdal = proj_api_oracle::crs_wkt1(s.first, PJ_WKT1_GDAL);
        t.esri = proj_api_oracle::crs_wkt1(s.first, PJ_WKT1_ESRI);
        result.push_back(t);
    }
    return result;
}

} // namespace

// The WKT 1 texts of projinfo identified: the code found, per flavour. Every 16th geographic 2D,
// projected and compound system of the dataset (by code order) is taken, to keep the run short
// under the sanitizers (every one in the whole-dataset test); projinfo holds a later EPSG version, so a few texts differ from ours.
TEST(EpsgIdentify, ProjinfoTextsOfTheDataset)
{
    auto& m = real_dataset();
    if (!proj_api_oracle::present()) {
        return;
    }
    std::vector<std::pair<int64_t, std::string>> systems;
    {
        epsg::sql_statement list(m.database, "SELECT coord_ref_sys_code, coord_ref_sys_kind FROM "
                                             "epsg_coordinatereferencesystem WHERE coord_ref_sys_kind IN "
                                             "('geographic 2D','projected','compound') AND deprecated=0 ORDER BY 1;");
        const int stride = proj_api_oracle::sample_stride(16);
        int index = 0;
        while (list.step()) {
            if (index++ % stride == 0) {
                systems.emplace_back(list.column_int(0), list.column_text(1));
            }
        }
    }
    const std::vector<projinfo_texts> corpus = projinfo_corpus(systems);
    struct tally {
        int texts = 0;
        int found = 0;
        int equivalent = 0;  // another code of the same definition (same base and parameters)
        std::vector<std::string> missed;
    };
    std::map<std::string, tally> tallies;
    const auto code_of = [](const epsg::crs_identification& r) {
        return r.compound_code != 0 ? r.compound_code : r.projected_code != 0 ? r.projected_code : r.geographic_code;
    };
    const auto same_definition = [&](int64_t a, int64_t b) {
        std::string errors;
        std::string ta = m.get_crs_wkt(a, false, 0, errors);
        std::string tb = m.get_crs_wkt(b, false, 0, errors);
        wkt_object x(ta.c_str(), ta.size());
        wkt_object y(tb.c_str(), tb.size());
        strip_authorities(x);
        strip_authorities(y);
        return !ta.empty() && x.equals(y, false);
    };
    for (const projinfo_texts& t : corpus) {
        for (const auto& [flavour, text] : {std::pair<std::string, std::string>{"GDAL", t.gdal},
                                            {"GDAL without AUTHORITY", t.gdal},
                                            {"ESRI", t.esri}}) {
            if (text.empty()) {
                continue;
            }
            tally& c = tallies[flavour];
            ++c.texts;
            epsg::crs_identification r;
            if (flavour == "GDAL without AUTHORITY") {
                wkt_object tree(text.c_str(), text.size());
                strip_authorities(tree);
                m.identify_crs(tree, r);
            } else {
                m.identify_crs_text(text, r);
            }
            const int64_t found = code_of(r);
            // ESRI's WKT has no compound system: its text is the horizontal part alone.
            const bool horizontal_only = t.kind == "compound" && text.rfind("COMPD_CS", 0) != 0;
            const int64_t expected =
                horizontal_only ? m.find_code("coord_ref_sys_code", t.code, "cmpd_horizcrs_code",
                                              "epsg_coordinatereferencesystem", "")
                                : t.code;
            if (found == expected) {
                ++c.found;
            } else if (found != 0 && same_definition(found, expected)) {
                ++c.equivalent;
            } else if (c.missed.size() < 400) {
                c.missed.push_back(std::to_string(expected) + "->" + std::to_string(found));
            }
        }
    }
    int without_text = 0;
    for (const projinfo_texts& t : corpus) {
        without_text += t.gdal.empty();
    }
    std::printf("[  COUNT   ] %zu systems taken, %d without a projinfo text\n", corpus.size(), without_text);
    for (const auto& [flavour, c] : tallies) {
        std::printf("[  COUNT   ] %-22s %4d texts, code found %4d (%.1f %%), an equivalent code %d\n",
                    flavour.c_str(), c.texts, c.found, 100.0 * c.found / std::max(1, c.texts), c.equivalent);
        std::printf("             missed:");
        for (const auto& miss : c.missed) {
            std::printf(" %s", miss.c_str());
        }
        std::printf("\n");
    }
    EXPECT_GE(tallies["GDAL"].found * 100, tallies["GDAL"].texts * 99);
    EXPECT_GE((tallies["ESRI"].found + tallies["ESRI"].equivalent) * 100, tallies["ESRI"].texts * 95);
}
