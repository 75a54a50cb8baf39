// The map-projection factory: projected systems from PROJ's projinfo made into projections and
// compared point by point with PROJ's cct on the same definition; the name and parameter rules
// as a table of hand-written PROJCS texts.
#include "geo2/projections/albers_equal_area.h"
#include "geo2/projections/american_polyconic.h"
#include "geo2/projections/cassini_soldner.h"
#include "geo2/projections/equidistant_cylindrical.h"
#include "geo2/projections/hotine_oblique_mercator.h"
#include "geo2/projections/laborde_oblique_mercator.h"
#include "geo2/projections/lambert_azimuthal_equal_area.h"
#include "geo2/projections/lambert_conic_conformal_1sp.h"
#include "geo2/projections/lambert_conic_conformal_1sp_west.h"
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/lambert_conic_conformal_2sp_belgium.h"
#include "geo2/projections/lambert_conic_conformal_2sp_michigan.h"
#include "geo2/projections/mercator.h"
#include "geo2/projections/new_zealand_map_grid.h"
#include "geo2/projections/oblique_stereographic.h"
#include "geo2/projections/polar_stereographic.h"
#include "geo2/projections/projection_registry.h"
#include "geo2/projections/pseudo_mercator.h"
#include "geo2/projections/tangent_plane.h"
#include "geo2/projections/transverse_mercator.h"
#include "geo2/projections/transverse_mercator_south.h"
#include "geo2/projections/transverse_mercator_zoned_grid.h"
#include "geo2/wkt/map_projection_factory.h"
#include "geo2/wkt/wkt_unit.h"
#include "geo2/wkt/tests/wkt_oracle_support.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <typeindex>
#include <vector>

using namespace Vexlo::geo2;

namespace map_projection_factory_test {

constexpr double deg = 0.017453292519943295;
using namespace wkt_oracle_support;

// What the projected-system reader hands the factory, taken from one PROJCS text.
struct projcs_input {
    datum_ellipsoid ellipsoid;
    std::string name;
    wkt_parameter_list parameters;
    unit_of_measure angular{1.0, 0};
    unit_of_measure linear{1.0, 0};
};

bool read_projcs(const std::string& text, projcs_input& out)
{
    wkt::wkt_object tree;
    if (!tree.parse(text.data(), text.size())) {
        return false;
    }
    const wkt::wkt_object* projcs = tree.find("PROJCS");
    if (projcs == nullptr) {
        return false;
    }
    const wkt::wkt_object* projection = projcs->find_child("PROJECTION");
    const wkt::wkt_object* geogcs = projcs->find_child("GEOGCS");
    if (projection == nullptr) {
        return false;
    }
    out.name = projection_method_of(projection->name(), projcs->children);
    out.parameters = wkt_parameter_list(*projcs);
    if (const wkt::wkt_object* unit = projcs->find_child("UNIT")) {
        read_wkt_unit(*unit, out.linear);
    }
    if (geogcs != nullptr) {
        if (const wkt::wkt_object* spheroid = geogcs->find("SPHEROID")) {
            out.ellipsoid =
                datum_ellipsoid(spheroid->name(), spheroid->value_as_double(1), spheroid->value_as_double(2));
        }
        if (const wkt::wkt_object* unit = geogcs->find_child("UNIT")) {
            read_wkt_unit(*unit, out.angular);
        }
    }
    return true;
}

std::unique_ptr<map_projection> make(const projcs_input& in)
{
    return make_map_projection(in.ellipsoid, in.name, in.parameters, in.angular, in.linear, unit_unity());
}

std::unique_ptr<map_projection> make(const std::string& projcs_text)
{
    projcs_input in;
    if (!read_projcs(projcs_text, in)) {
        ADD_FAILURE() << "test text does not read: " << projcs_text;
        return nullptr;
    }
    return make(in);
}

struct oracle_case {
    int code;
    std::type_index type;
    int32_t variant;     // 0: not checked
    bool compare = true; // false where PROJ's method is another formula than the class's
    // The conversion that PROJ computes in place of the system's own, without the body, where
    // PROJ's own definition of the system uses another formula.
    std::string oracle = {};
    double tolerance = 0.001; // metres
};

template <class T>
std::type_index type_of()
{
    return std::type_index(typeid(T));
}

// Projected systems of every method that PROJ writes as WKT 1 and the factory knows, with
// lengths in metres and in several feet, both hemispheres and both false-origin conventions.
const std::vector<oracle_case> oracle_cases = {
    {27700, type_of<transverse_mercator>(), 0},
    {32631, type_of<transverse_mercator>(), 0},
    {32733, type_of<transverse_mercator>(), 0},
    {31467, type_of<transverse_mercator>(), 0},
    {2193, type_of<transverse_mercator>(), 0},
    {6128, type_of<transverse_mercator>(), 0},
    {2136, type_of<transverse_mercator>(), 0},
    {2053, type_of<transverse_mercator_south>(), 0},
    {3375, type_of<hotine_oblique_mercator>(), 1},
    {3078, type_of<hotine_oblique_mercator>(), 1},
    {29873, type_of<hotine_oblique_mercator>(), 2},
    // The Swiss systems: the oblique Mercator with both angles 90 degrees about the projection
    // centre (PROJ writes them as somerc).
    {2056, type_of<hotine_oblique_mercator>(), 3},
    {21781, type_of<hotine_oblique_mercator>(), 3},
    // Laborde: PROJ's labrd sums Laborde's series, within a centimetre of the closed form over
    // Madagascar (the projections' tests hold the class to the closed form and the guidance
    // note's example).
    {8441, type_of<laborde_oblique_mercator>(), 0, true, "", 0.01},
    // World Mercator's WKT 1 has the same projection and parameters as the web Mercator (no
    // latitude of origin, zero origin and false origin), so it is read as the latter.
    {3395, type_of<mercator>(), 0},
    {3002, type_of<mercator>(), 1},
    {3388, type_of<mercator>(), 2},
    {3857, type_of<pseudo_mercator>(), 0},
    {24200, type_of<lambert_conic_conformal_1sp>(), 0},
    {2154, type_of<lambert_conic_conformal_2sp>(), 0},
    {3112, type_of<lambert_conic_conformal_2sp>(), 0},
    {2227, type_of<lambert_conic_conformal_2sp>(), 0},
    {6494, type_of<lambert_conic_conformal_2sp>(), 0},
    // PROJ leaves out the Belgian 29.2985" adjustment; the guidance note's example is the oracle.
    {31300, type_of<lambert_conic_conformal_2sp_belgium>(), 0, false},
    {3035, type_of<lambert_azimuthal_equal_area>(), 0},
    {3577, type_of<albers_equal_area>(), 0},
    {5070, type_of<albers_equal_area>(), 0},
    {32661, type_of<polar_stereographic>(), 1},
    {32761, type_of<polar_stereographic>(), 1},
    {3031, type_of<polar_stereographic>(), 2},
    {3413, type_of<polar_stereographic>(), 2},
    {28992, type_of<stereographic>(), 0},
    {27200, type_of<new_zealand_map_grid>(), 0},
    // PROJ's eqc is the spherical formula on the semi-major axis; the ellipsoidal class is
    // checked against GeographicLib with the projections.
    {4087, type_of<equidistant_cylindrical>(), 0, false},
    {4088, type_of<equidistant_cylindrical>(), 0},
    {2314, type_of<cassini_soldner>(), 0},
    {3068, type_of<cassini_soldner>(), 0},
    {5880, type_of<american_polyconic>(), 0},
};

} // namespace map_projection_factory_test



namespace map_projection_factory_test {

// The projection against cct on points in the system's area. `oracle` replaces PROJ's own
// definition where that uses another formula; PROJ answers in the system's length unit.
void expect_matches_cct(const map_projection& projection, const projcs_input& in, const projinfo_forms& forms,
                        const std::string& oracle, double tolerance)
{
    // The conversion alone: PROJ's datum terms would add a datum shift, so the body is given as
    // the WKT's ellipsoid.
    std::istringstream terms(oracle.empty() ? forms.proj : oracle);
    std::string definition;
    for (std::string term; terms >> term;) {
        if (term.rfind("+towgs84=", 0) != 0 && term.rfind("+nadgrids=", 0) != 0 && term.rfind("+datum=", 0) != 0 &&
            term.rfind("+ellps=", 0) != 0 && term != "+type=crs" && term != "+no_defs") {
            definition += term + " ";
        }
    }
    std::ostringstream body;
    body.precision(17);
    body << "+a=" << in.ellipsoid.semi_major_axis << " +b=" << in.ellipsoid.semi_minor_axis;
    definition += body.str();
    const auto points = points_in_area(forms.wkt2);
    ASSERT_FALSE(points.empty());
    const std::vector<std::string> rows = cct_rows(definition, 6, points);
    ASSERT_GE(rows.size(), points.size()) << definition;
    for (size_t i = 0; i < points.size(); ++i) {
        double x = 0.0;
        double y = 0.0;
        ASSERT_EQ(std::sscanf(rows[i].c_str(), "%lf %lf", &x, &y), 2) << rows[i];
        const point3 grid = projection.apply({points[i].first * deg, points[i].second * deg, 0.0});
        // PROJ answers in the system's length unit; the projection in metres.
        const double unit = in.linear.factor;
        EXPECT_NEAR(grid.x, x * unit, tolerance) << points[i].first << " " << points[i].second << " " << definition;
        EXPECT_NEAR(grid.y, y * unit, tolerance) << points[i].first << " " << points[i].second << " " << definition;
    }
}

TEST(MapProjectionFactory, ProjinfoSystemsMatchCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(projinfo_program), "projinfo (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(cct_program), "cct (package proj-bin)");
    for (const oracle_case& c : oracle_cases) {
        SCOPED_TRACE("EPSG:" + std::to_string(c.code));
        const projinfo_forms forms = projinfo_all(c.code);
        const std::string& wkt = forms.wkt1;
        projcs_input in;
        ASSERT_TRUE(read_projcs(wkt, in)) << wkt;
        const std::unique_ptr<map_projection> projection = make(in);
        ASSERT_NE(projection, nullptr) << in.name;
        EXPECT_EQ(std::type_index(typeid(*projection)), c.type) << in.name;
        if (c.variant != 0) {
            EXPECT_EQ(projection->variant(), c.variant) << in.name;
        }

        if (!c.compare) {
            continue;
        }
        expect_matches_cct(*projection, in, forms, c.oracle, c.tolerance);
    }
}

// ESRI's texts of the Swiss systems name Hotine_Oblique_Mercator_Azimuth_Center with an azimuth
// of 90 degrees and no rectified grid angle: the grid angle is the azimuth (49-230 km off when it
// was read as 0). PROJ computes the GDAL form of the same system.
TEST(MapProjectionFactory, EsriAzimuthCenterTextsMatchCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(projinfo_program), "projinfo (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(cct_program), "cct (package proj-bin)");
    for (const int code : {2056, 21781, 21782}) {
        SCOPED_TRACE("EPSG:" + std::to_string(code));
        bool ok = false;
        const std::string esri = ::oracle::run(std::string(projinfo_program) + " -o WKT1_ESRI --single-line -q EPSG:" +
                                                   std::to_string(code),
                                               ok);
        ASSERT_TRUE(ok);
        projcs_input in;
        ASSERT_TRUE(read_projcs(esri, in)) << esri;
        const std::unique_ptr<map_projection> projection = make(in);
        ASSERT_NE(projection, nullptr) << esri;
        EXPECT_EQ(projection->epsg_method(), 9814) << esri;
        expect_matches_cct(*projection, in, projinfo_all(code), "", 0.001);
    }
    // The Swiss method by its EPSG code.
    projection_arguments arguments;
    arguments.ellipsoid = datum_ellipsoid("Bessel 1841", 6377397.155, 299.1528128);
    const auto swiss = make_projection(9814, arguments);
    ASSERT_NE(swiss, nullptr);
    EXPECT_EQ(swiss->epsg_method(), 9814);
    EXPECT_DOUBLE_EQ(swiss->rectified_grid_angle(), 1.5707963267948966);
}

// The worked example of the EPSG guidance note for the Belgian variant (Belge 1972): the
// false origin differs from the EPSG system's by 2.56 mm and 1.6 mm, inside the tolerance.
TEST(MapProjectionFactory, BelgianVariantMatchesGuidanceExample)
{
    const std::string text =
        "PROJCS[\"Belge 1972 / Belge Lambert 72\",GEOGCS[\"Belge 1972\",DATUM[\"Reseau_National_Belge_1972\","
        "SPHEROID[\"International 1924\",6378388,297]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
        "PROJECTION[\"Lambert_Conformal_Conic_2SP_Belgium\"],PARAMETER[\"latitude_of_origin\",90],"
        "PARAMETER[\"central_meridian\",4.35693972222222],PARAMETER[\"standard_parallel_1\",49.8333333333333],"
        "PARAMETER[\"standard_parallel_2\",51.1666666666667],PARAMETER[\"false_easting\",150000.01256],"
        "PARAMETER[\"false_northing\",5400088.4378],UNIT[\"metre\",1]]";
    const std::unique_ptr<map_projection> projection = make(text);
    ASSERT_NE(projection, nullptr);
    const double lat = (50.0 + 40.0 / 60.0 + 46.461 / 3600.0) * deg;
    const double lon = (5.0 + 48.0 / 60.0 + 26.533 / 3600.0) * deg;
    const point3 grid = projection->apply({lon, lat, 0.0});
    EXPECT_NEAR(grid.x, 251763.20, 0.01);
    EXPECT_NEAR(grid.y, 153034.13, 0.01);
}


// A PROJCS on WGS 84 in degrees and metres with the projection and parameter nodes given.
std::string projcs(const std::string& name, const std::string& parameters)
{
    return "PROJCS[\"t\",GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
           "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"" +
           name + "\"]" + (parameters.empty() ? "" : "," + parameters) + ",UNIT[\"metre\",1]]";
}

struct dispatch_row {
    const char* name;
    std::string parameters;
    std::type_index type; // typeid(void): no projection
    int32_t variant;      // 0: not checked
};

const std::string cm_fe_fn = "PARAMETER[\"central_meridian\",0],PARAMETER[\"false_easting\",0],"
                             "PARAMETER[\"false_northing\",0]";

TEST(MapProjectionFactory, NamesAndParametersChooseTheClass)
{
    const std::string zones = "PARAMETER[\"initial_longitude\",-180],PARAMETER[\"zone_width\",6],"
                              "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000]";
    const std::type_index none = typeid(void);
    const std::vector<dispatch_row> rows = {
        {"Transverse_Mercator", "", type_of<transverse_mercator>(), 0},
        {"Transverse Mercator (South Orientated)", "", type_of<transverse_mercator_south>(), 0},
        {"Transverse Mercator (South Oriented)", "", type_of<transverse_mercator>(), 0},
        {"Transverse Mercator spherical", "", type_of<pseudo_mercator>(), 0},
        // The zoned grid system by its name or by the parameters only it has; never one zone on
        // a zero central meridian, and refused without its zones or with zones that do not
        // divide the circle or run into the next zone number's eastings.
        {"Transverse_Mercator_Zoned_Grid_System", zones, type_of<transverse_mercator_zoned_grid>(), 5},
        {"Transverse Mercator Zoned Grid System", zones, type_of<transverse_mercator_zoned_grid>(), 5},
        {"Transverse_Mercator", zones, type_of<transverse_mercator_zoned_grid>(), 5},
        {"Transverse_Mercator_Zoned_Grid_System", "", none, 0},
        {"Transverse_Mercator_Zoned_Grid_System", "PARAMETER[\"zone_width\",6]", none, 0},
        {"Transverse_Mercator_Zoned_Grid_System", "PARAMETER[\"initial_longitude\",-180],PARAMETER[\"zone_width\",7]",
         none, 0},
        {"Transverse_Mercator_Zoned_Grid_System", "PARAMETER[\"initial_longitude\",-180],PARAMETER[\"zone_width\",12]",
         none, 0},
        {"british national grid", "", type_of<transverse_mercator>(), 0},
        {"Gauss_Kruger", "", type_of<transverse_mercator>(), 0},
        {"Gauss Boaga", "", type_of<transverse_mercator>(), 0},
        {"Gauss Schreiber", "", none, 0},
        // A zero origin alone is World Mercator (EPSG:3395), not the pseudo Mercator.
        {"Mercator_1SP", cm_fe_fn, type_of<mercator>(), 1},
        {"Mercator_1SP", cm_fe_fn + ",PARAMETER[\"latitude_of_origin\",0]", type_of<mercator>(), 1},
        {"Mercator_1SP", "PARAMETER[\"central_meridian\",3]", type_of<mercator>(), 1},
        {"Mercator_2SP", "PARAMETER[\"standard_parallel_1\",40]", type_of<mercator>(), 2},
        {"Mercator_2SP", "PARAMETER[\"standard_parallel_1\",40],PARAMETER[\"latitude_of_false_origin\",10]",
         type_of<mercator>(), 3},
        {"Mercator (variant C)", "", type_of<mercator>(), 3},
        {"Mercator", "", type_of<mercator>(), 1},
        {"Mercator", "PARAMETER[\"latitude_of_false_origin\",10]", type_of<mercator>(), 3},
        {"Popular Visualisation Pseudo Mercator", "", type_of<pseudo_mercator>(), 0},
        {"Google", "", type_of<pseudo_mercator>(), 0},
        {"Hotine Oblique Mercator (Variant B)", "PARAMETER[\"latitude_of_center\",45]", type_of<hotine_oblique_mercator>(), 2},
        {"Hotine_Oblique_Mercator", "PARAMETER[\"latitude_of_center\",45],PARAMETER[\"azimuth\",30]",
         type_of<hotine_oblique_mercator>(), 1},
        {"Hotine Oblique Mercator (variant C)", "PARAMETER[\"latitude_of_center\",45]", type_of<hotine_oblique_mercator>(), 3},
        {"Oblique Mercator", "PARAMETER[\"latitude_of_center\",45],PARAMETER[\"azimuth\",30]",
         type_of<hotine_oblique_mercator>(), 2},
        {"Swiss Oblique Cylindrical", "PARAMETER[\"latitude_of_center\",46],PARAMETER[\"azimuth\",10]",
         type_of<hotine_oblique_mercator>(), 3},
        {"Swiss Oblique Mercator", "PARAMETER[\"latitude_of_center\",46],PARAMETER[\"azimuth\",10]",
         type_of<hotine_oblique_mercator>(), 2},
        {"Lambert_Conformal_Conic", "PARAMETER[\"standard_parallel_1\",40],PARAMETER[\"standard_parallel_2\",45]",
         type_of<lambert_conic_conformal_2sp>(), 0},
        {"Lambert_Conformal_Conic", "PARAMETER[\"standard_parallel_1\",40],PARAMETER[\"latitude_of_origin\",40]",
         type_of<lambert_conic_conformal_1sp>(), 0},
        {"Lambert Conic Conformal (West Orientated)", "PARAMETER[\"latitude_of_origin\",40]",
         type_of<lambert_conic_conformal_1sp_west>(), 0},
        {"Lambert Conic Conformal (1SP West Orientated)", "PARAMETER[\"latitude_of_origin\",40]",
         type_of<lambert_conic_conformal_1sp_west>(), 0},
        {"Lambert_Conformal_Conic_2SP_Michigan",
         "PARAMETER[\"standard_parallel_1\",40],PARAMETER[\"standard_parallel_2\",45]",
         type_of<lambert_conic_conformal_2sp_michigan>(), 0},
        {"Lambert Conic Conformal (2SP Belgium)",
         "PARAMETER[\"standard_parallel_1\",40],PARAMETER[\"standard_parallel_2\",45]",
         type_of<lambert_conic_conformal_2sp_belgium>(), 0},
        {"Lambert_Conic_Near-Conformal", "PARAMETER[\"latitude_of_origin\",40]", none, 0},
        {"Lambert Conic Conformal (variant B)", "PARAMETER[\"latitude_of_origin\",40]", none, 0},
        {"Lambert Cylindrical Equal Area", "", none, 0},
        {"Lambert_Azimuthal_Equal_Area", "", type_of<lambert_azimuthal_equal_area>(), 0},
        {"LAEA", "", type_of<lambert_azimuthal_equal_area>(), 0},
        {"Polar_Stereographic", "PARAMETER[\"latitude_of_origin\",90],PARAMETER[\"scale_factor\",0.994]",
         type_of<polar_stereographic>(), 1},
        {"Polar_Stereographic", "PARAMETER[\"standard_parallel_1\",-71]", type_of<polar_stereographic>(), 2},
        {"Polar Stereographic (variant C)", "PARAMETER[\"latitude_of_standard_parallel\",-67]",
         type_of<polar_stereographic>(), 3},
        {"Stereographic_North_Pole", "PARAMETER[\"latitude_of_origin\",90]", type_of<polar_stereographic>(), 1},
        {"Oblique_Stereographic", "PARAMETER[\"latitude_of_origin\",52]", type_of<stereographic>(), 0},
        {"New_Zealand_Map_Grid", "PARAMETER[\"latitude_of_origin\",-41],PARAMETER[\"central_meridian\",173]",
         type_of<new_zealand_map_grid>(), 0},
        {"Equirectangular", "", type_of<equidistant_cylindrical>(), 0},
        {"Equidistant_Cylindrical", "PARAMETER[\"standard_parallel_1\",30]", type_of<equidistant_cylindrical>(), 0},
        {"Equidistant Cylindrical (Spherical)", "PARAMETER[\"radius_of_auxiliary_sphere\",6371007]",
         type_of<equidistant_cylindrical_spherical>(), 0},
        {"Cassini_Soldner", "", type_of<cassini_soldner>(), 0},
        {"Hyperbolic Cassini-Soldner", "", none, 0},
        {"Polyconic", "", type_of<american_polyconic>(), 0},
        {"Plate_Carree", "", type_of<plate_carree>(), 0},
        {"Tangent Plane", "PARAMETER[\"latitude_of_origin\",50]", type_of<tangent_plane>(), 0},
        {"Albers_Conic_Equal_Area", "PARAMETER[\"standard_parallel_1\",40],PARAMETER[\"standard_parallel_2\",45]",
         type_of<albers_equal_area>(), 0},
        {"Krovak", "", none, 0},
        // Laborde (EPSG method 9813) is a method of its own, never Hotine's variant B.
        {"Laborde_Oblique_Mercator", "PARAMETER[\"latitude_of_center\",-18.9],PARAMETER[\"azimuth\",18.9]",
         type_of<laborde_oblique_mercator>(), 0},
        {"Laborde Oblique Mercator", "PARAMETER[\"latitude_of_center\",-18.9],PARAMETER[\"azimuth\",18.9]",
         type_of<laborde_oblique_mercator>(), 0},
        {"Bonne", "", none, 0},
        {"", "", none, 0},
    };
    for (const dispatch_row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.parameters);
        const std::unique_ptr<map_projection> projection = make(projcs(row.name, row.parameters));
        if (row.type == none) {
            EXPECT_EQ(projection, nullptr);
            continue;
        }
        ASSERT_NE(projection, nullptr);
        EXPECT_EQ(std::type_index(typeid(*projection)), row.type);
        if (row.variant != 0) {
            EXPECT_EQ(projection->variant(), row.variant);
        }
    }
}

// The defining values each creator passes, and the parameter rules: first entry wins, own unit
// before the default unit, a missing scale factor is 1, the fixed Swiss angles.
TEST(MapProjectionFactory, DefiningValuesAndUnits)
{
    {
        const auto p = make(projcs("Transverse_Mercator",
                                   "PARAMETER[\"central_meridian\",9],PARAMETER[\"central_meridian\",15],"
                                   "PARAMETER[\"latitude_of_origin\",1]"));
        ASSERT_NE(p, nullptr);
        EXPECT_DOUBLE_EQ(p->origin().longitude, 9 * 0.0174532925199433);
        EXPECT_DOUBLE_EQ(p->origin().latitude, 0.0174532925199433);
        EXPECT_DOUBLE_EQ(p->scale_factor(), 1.0);
    }
    // Own unit, default unit, neither.
    datum_ellipsoid wgs84;
    wkt::wkt_object node;
    const std::string own = "X[PARAMETER[\"false_easting\",1000,UNIT[\"foot\",0.3048]]]";
    ASSERT_TRUE(node.parse(own.data(), own.size()));
    auto p = make_map_projection(wgs84, "Transverse_Mercator", wkt_parameter_list(*node.first_child()),
                                 unit_degree(), unit_us_survey_foot(), unit_unity());
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->false_origin().easting, 304.8, 1e-9);
    const std::string plain = "X[PARAMETER[\"false_easting\",1000]]";
    node.clear();
    ASSERT_TRUE(node.parse(plain.data(), plain.size()));
    p = make_map_projection(wgs84, "Transverse_Mercator", wkt_parameter_list(*node.first_child()), unit_degree(),
                            unit_us_survey_foot(), unit_unity());
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->false_origin().easting, 304.8006096012192, 1e-9);
    p = make_map_projection(wgs84, "Transverse_Mercator", wkt_parameter_list(*node.first_child()),
                            unit_of_measure(1.0, 0), unit_of_measure(1.0, 0), unit_of_measure(1.0, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->false_origin().easting, 1000.0);

    // Swiss: both angles fixed at 90 degrees whatever the list says.
    p = make(projcs("Swiss Oblique Cylindrical", "PARAMETER[\"latitude_of_center\",46.95],"
                                                 "PARAMETER[\"longitude_of_center\",7.44],"
                                                 "PARAMETER[\"azimuth\",10],PARAMETER[\"rectified_grid_angle\",20]"));
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->azimuth(), 1.5707963267948966);
    EXPECT_DOUBLE_EQ(p->rectified_grid_angle(), 1.5707963267948966);
    // Without a grid angle both variants take the azimuth (ESRI's Azimuth_Center texts).
    p = make(projcs("Hotine_Oblique_Mercator", "PARAMETER[\"latitude_of_center\",45],PARAMETER[\"azimuth\",30]"));
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->rectified_grid_angle(), p->azimuth());
    p = make(projcs("Oblique Mercator", "PARAMETER[\"latitude_of_center\",45],PARAMETER[\"azimuth\",30]"));
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->rectified_grid_angle(), p->azimuth());
    // The spherical equidistant cylindrical form on the auxiliary sphere's radius.
    p = make(projcs("Equidistant Cylindrical (Spherical)", "PARAMETER[\"radius_of_auxiliary_sphere\",6371007]"));
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->ellipsoid().semi_major_axis, 6371007.0);
    EXPECT_DOUBLE_EQ(p->ellipsoid().semi_minor_axis, 6371007.0);
    // A polar latitude of origin away from the pole is the latitude of true scale, as written
    // by many WKT 1 writers (EPSG:3031's "latitude_of_origin",-71).
    p = make(projcs("Polar_Stereographic", "PARAMETER[\"latitude_of_origin\",-71]"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->variant(), 2);
    EXPECT_DOUBLE_EQ(p->standard_parallel_1(), -71 * 0.0174532925199433);
}

// projinfo writes EPSG parameter names for methods without WKT 1 names; they must be read as the
// WKT 1 names they stand for, not left out (a zero origin). Texts as projinfo writes EPSG 2985
// and 2218.
TEST(MapProjectionFactory, EpsgParameterNames)
{
    const std::string geogcs = "GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"International 1924\",6378388,297]],"
                               "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    // Polar Stereographic (variant C): the guidance note's example for this very system
    // (66 36 18.820 S, 140 04 17.040 E), also computed from its formulas in Python.
    const auto polar = make("PROJCS[\"Petrels 1972 / Terre Adelie Polar Stereographic\"," + geogcs +
                            ",PROJECTION[\"Polar_Stereographic_(variant_C)\"],"
                            "PARAMETER[\"Latitude of standard parallel\",-67],PARAMETER[\"Longitude of origin\",140],"
                            "PARAMETER[\"Easting at false origin\",300000],"
                            "PARAMETER[\"Northing at false origin\",200000],UNIT[\"metre\",1]]");
    ASSERT_NE(polar, nullptr);
    const point3 example = polar->apply({(140.0 + 4.0 / 60.0 + 17.040 / 3600.0) * deg,
                                         -(66.0 + 36.0 / 60.0 + 18.820 / 3600.0) * deg, 0.0});
    EXPECT_NEAR(example.x, 303169.522, 0.001);
    EXPECT_NEAR(example.y, 244055.721, 0.001);

    // Lambert Conic Conformal (West Orientated): the one-parallel form with eastings counted
    // westwards, so it mirrors the ordinary form built from WKT 1 names about the origin.
    const std::string west_parameters =
        "PARAMETER[\"Latitude of natural origin\",70.5],PARAMETER[\"Longitude of natural origin\",-24],"
        "PARAMETER[\"Scale factor at natural origin\",0.9996],PARAMETER[\"False easting\",1000],"
        "PARAMETER[\"False northing\",2000]";
    const auto west = make("PROJCS[\"w\"," + geogcs + ",PROJECTION[\"Lambert_Conic_Conformal_(West_Orientated)\"]," +
                           west_parameters + ",UNIT[\"metre\",1]]");
    const auto east = make("PROJCS[\"e\"," + geogcs +
                           ",PROJECTION[\"Lambert_Conformal_Conic_1SP\"],PARAMETER[\"latitude_of_origin\",70.5],"
                           "PARAMETER[\"central_meridian\",-24],PARAMETER[\"scale_factor\",0.9996],"
                           "PARAMETER[\"false_easting\",1000],PARAMETER[\"false_northing\",2000],UNIT[\"metre\",1]]");
    ASSERT_NE(west, nullptr);
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(std::type_index(typeid(*west)), std::type_index(typeid(lambert_conic_conformal_1sp_west)));
    const point3 origin = west->apply({-24 * deg, 70.5 * deg, 0.0});
    EXPECT_NEAR(origin.x, 1000.0, 1e-6);
    EXPECT_NEAR(origin.y, 2000.0, 1e-6);
    for (const double lon : {-30.0, -20.0, -10.0}) {
        const point3 w = west->apply({lon * deg, 72.0 * deg, 0.0});
        const point3 e = east->apply({lon * deg, 72.0 * deg, 0.0});
        EXPECT_NEAR(w.x - 1000.0, -(e.x - 1000.0), 1e-6) << lon;
        EXPECT_NEAR(w.y, e.y, 1e-6) << lon;
    }
    EXPECT_DOUBLE_EQ(west->scale_factor(), 0.9996);
}

// Lambert Conic Conformal (2SP Michigan) has no WKT 1 form: under its EPSG names, as the EPSG
// manager writes EPSG 6966, the false origin's latitude and longitude and the ellipsoid scaling
// factor are read, against cct on PROJ's definition of the system (without those names the cone
// was built on a zero origin and without its scaling).
TEST(MapProjectionFactory, MichiganUnderEpsgNamesMatchesCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(projinfo_program), "projinfo (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(cct_program), "cct (package proj-bin)");
    const std::string text =
        "PROJCS[\"NAD27 / Michigan North\",GEOGCS[\"NAD27\",DATUM[\"North American Datum 1927\","
        "SPHEROID[\"Clarke 1866\",6378206.4,294.9786982139]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Lambert Conic Conformal (2SP Michigan)\"],"
        "PARAMETER[\"Easting at false origin\",2000000],PARAMETER[\"Ellipsoid scaling factor\",1.0000382],"
        "PARAMETER[\"Latitude of 1st standard parallel\",45.483333333333],"
        "PARAMETER[\"Latitude of 2nd standard parallel\",47.083333333333],"
        "PARAMETER[\"Latitude of false origin\",44.783333333333],PARAMETER[\"Longitude of false origin\",-87],"
        "PARAMETER[\"Northing at false origin\",0],UNIT[\"US survey foot\",0.3048006096012192]]";
    projcs_input in;
    ASSERT_TRUE(read_projcs(text, in));
    const std::unique_ptr<map_projection> projection = make(in);
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(std::type_index(typeid(*projection)), type_of<lambert_conic_conformal_2sp_michigan>());
    expect_matches_cct(*projection, in, projinfo_all(6966), "", 0.001);
}

// The UTM grid systems of both hemispheres (EPSG 32600, 32700) as projinfo writes them, with the
// EPSG parameter names: every point in its own zone, as cct's UTM zone of the point with the zone
// number's million metres added to the easting; a point in zone 35 has an easting of 35,xxx,xxx m.
// Read as one Transverse Mercator on 0 degrees they were 2,490 km off in zone 35.
TEST(MapProjectionFactory, ZonedGridSystemsAsProjinfoWritesThemMatchCctZones)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(projinfo_program), "projinfo (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(cct_program), "cct (package proj-bin)");
    for (const int code : {32600, 32700}) {
        SCOPED_TRACE(code);
        const std::string wkt = projinfo_text("-o WKT1_GDAL --single-line", code);
        projcs_input in;
        ASSERT_TRUE(read_projcs(wkt, in)) << wkt;
        const std::unique_ptr<map_projection> projection = make(in);
        ASSERT_NE(projection, nullptr) << wkt;
        EXPECT_EQ(projection->epsg_method(), 9824);
        const double sign = code == 32600 ? 1.0 : -1.0;
        const auto reverse = projection->inverse();
        for (const double lon : {-179.5, -3.2, 0.0, 8.0, 27.0, 29.9, 117.4, 179.9}) {
            const double lat = sign * 37.5;
            const int zone = static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1;
            char utm[160];
            std::snprintf(utm, sizeof utm, "+proj=utm +zone=%d%s +a=6378137 +rf=298.257223563", zone,
                          code == 32600 ? "" : " +south");
            const std::vector<std::string> rows = cct_rows(utm, 6, {{lon, lat}});
            ASSERT_EQ(rows.size(), 1u) << utm;
            double x = 0.0;
            double y = 0.0;
            ASSERT_EQ(std::sscanf(rows[0].c_str(), "%lf %lf", &x, &y), 2) << rows[0];
            const point3 grid = projection->apply({lon * deg, lat * deg, 0.0});
            EXPECT_NEAR(grid.x, zone * 1e6 + x, 0.001) << lon;
            EXPECT_NEAR(grid.y, y, 0.001) << lon;
            const point3 back = reverse->apply(grid);
            EXPECT_NEAR(back.x, lon * deg, 1e-12) << lon;
            EXPECT_NEAR(back.y, lat * deg, 1e-12) << lon;
        }
    }
}

// Values that are no finite number give no projection rather than one that maps every point to
// not-a-number; a text that is no number reads as 0 like a missing one.
TEST(MapProjectionFactory, HostileValues)
{
    struct row {
        const char* name;
        const char* parameters;
    };
    for (const row& r : std::vector<row>{
             {"Transverse_Mercator", "PARAMETER[\"central_meridian\",nan]"},
             {"Transverse_Mercator", "PARAMETER[\"false_easting\",inf,UNIT[\"foot\",0.3048]]"},
             {"Transverse_Mercator", "PARAMETER[\"scale_factor\",inf]"},
             {"Polar_Stereographic", "PARAMETER[\"latitude_of_origin\",NaN]"},
             {"Mercator_2SP", "PARAMETER[\"standard_parallel_1\",nan]"},
             {"Lambert_Conformal_Conic_2SP", "PARAMETER[\"standard_parallel_1\",40],PARAMETER[\"standard_parallel_2\",inf]"},
             {"Equidistant Cylindrical (Spherical)", "PARAMETER[\"radius_of_auxiliary_sphere\",nan]"},
         }) {
        SCOPED_TRACE(std::string(r.name) + " " + r.parameters);
        EXPECT_EQ(make(projcs(r.name, r.parameters)), nullptr);
    }
    // Finite but absurd defining values are refused with the parameter's name.
    for (const row& r : std::vector<row>{
             {"Transverse_Mercator", "PARAMETER[\"latitude_of_origin\",1e308]"},
             {"Transverse_Mercator", "PARAMETER[\"latitude_of_origin\",90.5]"},
             {"Lambert_Conformal_Conic_2SP", "PARAMETER[\"standard_parallel_1\",-91]"},
             {"Transverse_Mercator", "PARAMETER[\"central_meridian\",720]"},
             {"Transverse_Mercator", "PARAMETER[\"scale_factor\",0]"},
             {"Transverse_Mercator", "PARAMETER[\"scale_factor\",-0.9996]"},
             {"Transverse_Mercator", "PARAMETER[\"false_northing\",1e300]"},
             {"Hotine_Oblique_Mercator", "PARAMETER[\"latitude_of_center\",45],PARAMETER[\"azimuth\",1e20]"},
         }) {
        SCOPED_TRACE(std::string(r.name) + " " + r.parameters);
        projcs_input in;
        ASSERT_TRUE(read_projcs(projcs(r.name, r.parameters), in));
        std::string reason;
        EXPECT_EQ(make_map_projection(in.ellipsoid, in.name, in.parameters, in.angular, in.linear, unit_unity(),
                                      &reason),
                  nullptr);
        EXPECT_NE(reason.find("out of range"), std::string::npos) << reason;
    }
    // Bounds themselves are accepted.
    EXPECT_NE(make(projcs("Polar_Stereographic", "PARAMETER[\"latitude_of_origin\",-90]")), nullptr);
    EXPECT_NE(make(projcs("Transverse_Mercator", "PARAMETER[\"central_meridian\",-180]")), nullptr);
    const auto p = make(projcs("Transverse_Mercator", "PARAMETER[\"central_meridian\",\"east\"],"
                                                      "PARAMETER[\"false_easting\",1e999]"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->origin().longitude, 0.0);
    EXPECT_EQ(p->false_origin().easting, 0.0);
}

} // namespace map_projection_factory_test
