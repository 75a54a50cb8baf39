// The writer's whole set-ups and coordinate systems. Round trips: every EPSG system of the PROJ
// fixture is read, written, read again and must still convert the fixture's points as PROJ's
// cs2cs does, with its names and authorities kept; hand-written set-ups (local grids, vertical
// models, METADATA) come back equal through our own reader. The written WKT 1 is compared with
// projinfo's text of the fixture up to the differences the dialect specifies (table in
// WrittenWkt1MatchesProjinfo). The rest are the rules of the CRS writers: order of the top-level
// nodes, generated names, VERT_DATUM types, the with-Helmert form.
#include "foundation/base/fnv1a.h"
#include "geo2/grids/tests/grid_fixtures.h"
#include "geo2/grids/tests/scoped_geoid_directory.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/local_grid.h"
#include "geo2/projections/transverse_mercator.h"
#include "geo2/wkt/tests/egm96_setup.h"
#include "geo2/wkt/tests/epsg_fixture.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace wkt_writer_cs_test {

using namespace epsg_fixture;
using wkt::wkt_object;

constexpr double deg = 0.017453292519943295;

const std::string wgs84_geogcs =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

const std::string wgs84_written =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9102\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

const std::string ed50_geogcs =
    "GEOGCS[\"ED50\",DATUM[\"European_Datum_1950\",SPHEROID[\"International 1924\",6378388,297],"
    "TOWGS84[-87,-98,-121,0,0,0,0]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

const std::string utm31_ed50 =
    "PROJCS[\"ED50 / UTM zone 31N\"," + ed50_geogcs +
    ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",3],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],"
    "UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"23031\"]]";

struct read_back {
    bool ok = false;
    std::string messages;
    std::string metadata_name;
};

read_back read(const std::string& text, coordinate_manager& m, wkt_metadata* metadata = nullptr)
{
    wkt_reader reader;
    const bool ok = reader.read_coordinate_manager(text, m, true);
    if (metadata != nullptr) {
        *metadata = reader.metadata;
    }
    return {ok, reader.error_text, reader.metadata.name};
}

std::vector<std::string> top_level_keywords(const std::string& text)
{
    const wkt_object root(text.data(), text.size());
    std::vector<std::string> out;
    for (const wkt_object& child : root.children) {
        out.push_back(child.keyword);
    }
    return out;
}

std::string text_of(const authority& a) { return a.name + ":" + std::to_string(a.code); }

// What a reader makes of a system that must survive writing: names and authorities of every
// level, the ellipsoid, the units and the shape of the set-up.
std::vector<std::string> identity_of(const coordinate_manager& m)
{
    std::vector<std::string> out;
    char number[64];
    for (const geodetic_datum& d : m.datums()) {
        // Axes to the millimetre: the compact form writes the semi-major axis with four decimals.
        // The meridian to 1e-8 degrees: the full form writes it with eight decimals of its unit.
        std::snprintf(number, sizeof number, "%.3f %.3f %.8f", d.ellipsoid.semi_major_axis,
                      d.ellipsoid.semi_minor_axis, d.meridian.longitude / deg);
        out.push_back("datum " + d.name + " " + text_of(d.authority) + " " + d.identity.name + " " +
                      text_of(d.identity.authority) + " " + d.ellipsoid.name + " " + text_of(d.ellipsoid.authority) +
                      " " + number + " " + d.meridian.name + " " + text_of(d.meridian.authority));
    }
    for (const transformation_definition& t : m.definitions()) {
        out.push_back("transformation " + t.source.name + " -> " + t.target.name);
    }
    for (const vertical_datum& v : m.vertical_datums()) {
        out.push_back("vertical " + v.name + " " + text_of(v.authority) + " " + v.identity.name + " " +
                      text_of(v.identity.authority) + " " + v.datum_name() + " " + v.unit.name);
    }
    std::snprintf(number, sizeof number, "%.15g %.15g", m.angular_unit().factor, m.linear_unit().factor);
    out.push_back("units " + m.angular_unit().name + " " + m.linear_unit().name + " " + number);
    out.push_back("current " + m.datum_name());
    out.push_back("projection " + m.name_of(component_projection, false) + " " +
                  text_of(m.authority_of(component_projection, false)));
    if (const map_projection* p = m.map_projection()) {
        out.push_back(std::string("map projection ") + p->type().name());
    }
    return out;
}

// --- Round trips of the EPSG fixture -------------------------------------------------------------

TEST(WktWriterRoundTrip, EpsgSystemsConvertAsProjAfterWritingAndReading)
{
    const std::vector<epsg_system> systems = load_systems();
    ASSERT_GE(systems.size(), 100u) << "the fixture data/epsg_systems.txt is missing or short";
    size_t compared = 0;
    for (const epsg_system& s : systems) {
        if (s.kind == "geoc" || s.kind == "vert") {
            continue; // not read, so nothing to write
        }
        for (const int32_t mode : {0, 1}) {
            SCOPED_TRACE("EPSG:" + std::to_string(s.code) + " mode " + std::to_string(mode));
            coordinate_manager first;
            ASSERT_TRUE(read(s.wkt, first).ok) << s.wkt;
            wkt_writer writer(mode);
            const std::string text = writer.write_string(first, false);
            ASSERT_FALSE(text.empty());
            coordinate_manager second;
            const read_back r = read(text, second);
            ASSERT_TRUE(r.ok) << r.messages << "\n" << text;
            EXPECT_EQ(r.messages, "") << text;
            EXPECT_EQ(identity_of(second), identity_of(first)) << text;
            // From the second writing on, the text no longer changes.
            const std::string again = wkt_writer(mode).write_string(second, false);
            coordinate_manager third;
            ASSERT_TRUE(read(again, third).ok);
            EXPECT_EQ(wkt_writer(mode).write_string(third, false), again);
            if (known_difference_of(s.code) == nullptr) {
                compared += expect_points_agree(second, s);
            }
        }
    }
    EXPECT_GE(compared, 400u);
}

// Set-ups with a datum transformation of every kind the reader tests read (the PARAM_MT texts of
// the reader's transformation tests), written in both modes and read again: the same
// transformation class, variant and accuracy, and the same conversions between the two datums
// (and the same validity) at points inside and outside the areas of the methods. The method
// code may change to the equivalent one of the geographic domain (1033 written as 9606).
TEST(WktWriterRoundTrip, TransformationsOfEveryKind)
{
    const std::string ed50 =
        R"(GEOGCS["ED50",DATUM["European_Datum_1950",SPHEROID["International 1924",6378388,297]],)"
        R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4230"]])";
    const std::string etrs89 =
        R"(GEOGCS["ETRS89",DATUM["European_Terrestrial_Reference_System_1989",SPHEROID["GRS 1980",6378137,298.257222101]],)"
        R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";
    const std::vector<std::string> methods = {
        R"(PARAM_MT["null"])",
        R"(PARAM_MT["Position_Vector",PARAMETER["dx",577.326],PARAMETER["dy",90.129],PARAMETER["dz",463.919],)"
        R"(PARAMETER["ex",5.137],PARAMETER["ey",1.474],PARAMETER["ez",5.297],PARAMETER["ppm",2.4232],)"
        R"(PARAMETER["transformation_accuracy",1.5]])",
        R"(PARAM_MT["coordinate_frame",PARAMETER["dx",-0.0482,UNIT["kilometre",1000]],PARAMETER["dy",0.1211],)"
        R"(PARAMETER["dz",-18.2,UNIT["centimetre",0.01]],PARAMETER["ex",900,UNIT["milliarc-second",4.84813681109536e-9]],)"
        R"(PARAMETER["ey",-1200],PARAMETER["ez",3000],PARAMETER["ppm",-1500,UNIT["parts per billion",1e-9]]])",
        R"(PARAM_MT["Geocentric_Translation",PARAMETER["dx",-87],PARAMETER["dy",-98],PARAMETER["dz",-121]])",
        R"(PARAM_MT["molodensky_badekas_pv",PARAMETER["dx",-270.933],PARAMETER["dy",115.599],)"
        R"(PARAMETER["dz",-360.226],PARAMETER["ex",-5.266],PARAMETER["ey",-1.238],PARAMETER["ez",2.381],)"
        R"(PARAMETER["ppm",-5.109],PARAMETER["cx",2464351.59],PARAMETER["cy",-5783466.61],PARAMETER["cz",974809.81],)"
        R"(PARAMETER["matrix","helmert_ra"]])",
        R"(PARAM_MT["time_dependent_position_vector",PARAMETER["dx",0.0539],PARAMETER["dy",0.0512],)"
        R"(PARAMETER["dz",-0.0479],PARAMETER["ex",0.000891],PARAMETER["ey",0.00539],PARAMETER["ez",-0.008712],)"
        R"(PARAMETER["ppm",-0.00134],PARAMETER["rate_dx",0.0001],PARAMETER["rate_dy",0.0001],)"
        R"(PARAMETER["rate_dz",-0.0019],PARAMETER["rate_ex",0.000081],PARAMETER["rate_ey",0.00049],)"
        R"(PARAMETER["rate_ez",-0.000792],PARAMETER["rate_ppm",0.00011],PARAMETER["t_0",2000],PARAMETER["t_trans",2020.5]])",
        R"(PARAM_MT["time_dependent_coordinate_frame",PARAMETER["dx",1.5],PARAMETER["ez",0.2],)"
        R"(PARAMETER["rate_dx",0.5],PARAMETER["rate_ez",0.01],PARAMETER["t_0",2010]])",
        R"(PARAM_MT["abridged_molodensky",PARAMETER["dx",-87],PARAMETER["dy",-98],PARAMETER["dz",-121]])",
        R"(PARAM_MT["standard_molodensky",PARAMETER["dx",-87],PARAMETER["dy",-98],PARAMETER["dz",-121]])",
        R"(PARAM_MT["geographic_offset_2d",PARAMETER["ex",0.5],PARAMETER["ey",-0.25]])",
        R"(PARAM_MT["norway_offshore_interpolation",PARAMETER["option",1]])",
        R"(PARAM_MT["polynomial_transformation",PARAMETER["dim",3],PARAMETER["A_u1_v2",0.5],PARAMETER["b_u0_v0",2],)"
        R"(PARAMETER["a7",4],PARAMETER["a_u0_v1",0.001],PARAMETER["src_factor",3],PARAMETER["tgt_factor",5000],)"
        R"(PARAMETER["z_offset",7,UNIT["foot",0.3048]],AREA["IRELAND",BBOX[-11,-5,51,56]]])",
    };
    // Longitude, latitude (degrees), height: Ireland, the North Sea, the Alps.
    const std::vector<point3> points = {{-8.0, 53.0, 10.0}, {3.0, 58.0, 0.0}, {10.5, 47.0, 2000.0}};
    for (const std::string& method : methods) {
        for (const int32_t mode : {0, 1}) {
            SCOPED_TRACE(method + " mode " + std::to_string(mode));
            const std::string text = ed50 + "," + etrs89 + ",TRANSFORM[\"ED50 to ETRS89\"," + ed50 + "," + etrs89 +
                                     "," + method + ",AUTHORITY[\"X\",\"12\"]]";
            coordinate_manager first;
            const read_back original = read(text, first);
            ASSERT_TRUE(original.ok) << original.messages;
            const std::string written = wkt_writer(mode).write_string(first, false);
            coordinate_manager second;
            const read_back r = read(written, second);
            ASSERT_TRUE(r.ok) << r.messages << "\n" << written;
            EXPECT_EQ(identity_of(second), identity_of(first)) << written;
            ASSERT_EQ(second.definition_count(), first.definition_count());
            const transformation_definition& a = *first.transformation_definition(0);
            const transformation_definition& b = *second.transformation_definition(0);
            EXPECT_EQ(b.name, a.name);
            EXPECT_EQ(b.authority, a.authority);
            ASSERT_NE(b.transformation(), nullptr) << written;
            EXPECT_EQ(typeid(*b.transformation()), typeid(*a.transformation())) << written;
            EXPECT_EQ(b.transformation()->variant(), a.transformation()->variant());
            EXPECT_NEAR(b.transformation()->accuracy(), a.transformation()->accuracy(), 1e-12);
            for (const point3& p : points) {
                uint16_t valid_a = 0;
                uint16_t valid_b = 0;
                first.set_source(p, 0, 0x0212);
                const point3 want = first.target(1, 0x0212, &valid_a);
                second.set_source(p, 0, 0x0212);
                const point3 got = second.target(1, 0x0212, &valid_b);
                EXPECT_EQ(valid_b, valid_a) << p.x << " " << p.y;
                if (valid_a != 0 && valid_a < 0x100) {
                    EXPECT_NEAR(got.x, want.x, 1e-9) << p.x << " " << p.y << "\n" << written;
                    EXPECT_NEAR(got.y, want.y, 1e-9) << p.x << " " << p.y;
                    EXPECT_NEAR(got.z, want.z, 1e-4) << p.x << " " << p.y;
                }
            }
        }
    }
}

// --- Written WKT 1 against projinfo's ------------------------------------------------------------

// The differences between the written WKT 1 and PROJ's WKT 1 (GDAL flavour) of the same system:
//
//   what                          written here                     projinfo
//   UNIT named metre              "meter"                          "metre"
//   degree's AUTHORITY            EPSG 9102 (the built-in degree   EPSG 9122
//                                 that the reader takes for both)
//   AXIS of GEOGCS and PROJCS     not written                      the axis order
//   EXTENSION                     not written                      PROJ's own string
//   numbers                       precision policies               15 significant digits
//   SPHEROID semi-major axis      four decimals (0.1 mm)           15 significant digits
//   TOWGS84 of seven zeros        whenever the set-up reaches      for some datums only
//                                 WGS 84 without a Helmert step
//   PROJECTION name               the library's method name        PROJ's WKT 1 name
//                                 ("Transverse Mercator"), with    ("Transverse_Mercator"); the
//                                 the method's AUTHORITY           round trip shows that both
//                                                                  name one method
//   origin of Albers and Lambert  latitude_of_origin,              latitude_of_center,
//   Azimuthal Equal Area          central_meridian                 longitude_of_center
//   standard parallel of Polar    latitude_of_standard_parallel    latitude_of_origin
//   Stereographic (variant B)     (its EPSG name, which PROJ takes
//                                 under the method's EPSG name;
//                                 standard_parallel_1 it drops)
//   PARAMETER of value 0          every defined parameter          some left out (the
//                                                                  latitude_of_origin of Mercator_1SP)
//   PARAMETER order               ascending parameter id           the method's order
//   VERT_CS children              VERT_DATUM, AXIS, UNIT           VERT_DATUM, UNIT, AXIS
//
// Not compared: methods for which PROJ has no WKT 1 form and writes EPSG parameter names
// ("Latitude of natural origin"), EPSG 3857, which PROJ writes as Mercator_1SP with its own
// EXTENSION, and the systems the reader's EPSG test lists as read differently from PROJ.
// Everything else is the same text: node forms, names, authorities, TOWGS84 values (the
// with-Helmert form) and the PARAMETER names.
struct normalised_node {
    std::string keyword;
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<normalised_node> children;
};

normalised_node normalise(const wkt_object& node, bool from_projinfo)
{
    normalised_node out;
    out.keyword = node.keyword;
    for (const auto& v : node.values) {
        if (v.kind == wkt_object::unquoted && out.keyword != "AXIS") {
            out.numbers.push_back(std::strtod(v.text.c_str(), nullptr));
        } else if (out.keyword == "PROJECTION") {
            out.texts.push_back("(method)");
        } else {
            out.texts.push_back(from_projinfo && out.keyword == "UNIT" && v.text == "metre" ? "meter" : v.text);
        }
    }
    if (from_projinfo && out.keyword == "AUTHORITY" && out.texts == std::vector<std::string>{"EPSG", "9122"}) {
        out.texts.back() = "9102";
    }
    for (const wkt_object& child : node.children) {
        if (child.keyword == "EXTENSION" || (out.keyword == "PROJECTION" && child.keyword == "AUTHORITY")) {
            continue;
        }
        if (child.keyword == "TOWGS84" &&
            std::all_of(child.values.begin(), child.values.end(), [](const auto& v) { return std::strtod(v.text.c_str(), nullptr) == 0.0; })) {
            continue;
        }
        if (child.keyword == "AXIS" && (out.keyword == "GEOGCS" || out.keyword == "PROJCS")) {
            continue;
        }
        out.children.push_back(normalise(child, from_projinfo));
    }
    if (from_projinfo && out.keyword == "PROJCS") {
        const wkt_object* method = node.find_child("PROJECTION");
        const std::string method_name = method != nullptr ? method->name() : std::string();
        const bool center_origin =
            method_name == "Albers_Conic_Equal_Area" || method_name == "Lambert_Azimuthal_Equal_Area";
        const bool standard_parallel =
            method_name == "Polar_Stereographic" && node.find_child_with_value("PARAMETER", "scale_factor") == nullptr;
        for (normalised_node& child : out.children) {
            if (child.keyword != "PARAMETER" || child.texts.empty()) {
                continue;
            }
            std::string& name = child.texts.front();
            if (center_origin && name == "latitude_of_center") {
                name = "latitude_of_origin";
            } else if (center_origin && name == "longitude_of_center") {
                name = "central_meridian";
            } else if (standard_parallel && name == "latitude_of_origin") {
                name = "latitude_of_standard_parallel";
            }
        }
    }
    if (out.keyword == "PROJCS" || out.keyword == "VERT_CS") {
        // Parameters and the VERT_CS children in a canonical order.
        std::stable_sort(out.children.begin(), out.children.end(), [](const normalised_node& a, const normalised_node& b) {
            const std::string ka = a.keyword + (a.texts.empty() ? "" : a.texts.front());
            const std::string kb = b.keyword + (b.texts.empty() ? "" : b.texts.front());
            if (a.keyword != "PARAMETER" || b.keyword != "PARAMETER") {
                return a.keyword == "AXIS" && b.keyword == "UNIT";
            }
            return ka < kb;
        });
    }
    return out;
}

// The first difference as text, empty when the trees agree (numbers within 1e-12 relative).
std::string difference(const normalised_node& ours, const normalised_node& theirs, const std::string& path)
{
    const std::string here = path + "/" + ours.keyword + (ours.texts.empty() ? "" : "[" + ours.texts.front() + "]");
    if (ours.keyword != theirs.keyword) {
        return here + ": keyword " + ours.keyword + " vs " + theirs.keyword;
    }
    if (ours.texts != theirs.texts) {
        std::string a, b;
        for (const auto& t : ours.texts) a += "\"" + t + "\" ";
        for (const auto& t : theirs.texts) b += "\"" + t + "\" ";
        return here + ": texts " + a + "vs " + b;
    }
    if (ours.numbers.size() != theirs.numbers.size()) {
        return here + ": number count";
    }
    for (size_t i = 0; i < ours.numbers.size(); ++i) {
        const double a = ours.numbers[i];
        const double b = theirs.numbers[i];
        const double tolerance = ours.keyword == "SPHEROID" && i == 0 ? 5e-5 : 1e-12 * std::max(1.0, std::fabs(b));
        if (std::fabs(a - b) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof text, ": number %zu %.17g vs %.17g", i, a, b);
            return here + text;
        }
    }
    std::vector<normalised_node> children = ours.children;
    if (ours.keyword == "PROJCS") {
        // Parameters of value 0 that PROJ leaves out.
        std::erase_if(children, [&](const normalised_node& c) {
            return c.keyword == "PARAMETER" && c.numbers == std::vector<double>{0.0} &&
                   std::none_of(theirs.children.begin(), theirs.children.end(),
                                [&](const normalised_node& t) { return t.keyword == "PARAMETER" && t.texts == c.texts; });
        });
    }
    if (children.size() != theirs.children.size()) {
        return here + ": " + std::to_string(children.size()) + " children vs " +
               std::to_string(theirs.children.size());
    }
    for (size_t i = 0; i < children.size(); ++i) {
        const std::string d = difference(children[i], theirs.children[i], here);
        if (!d.empty()) {
            return d;
        }
    }
    return {};
}

TEST(WktWriterRoundTrip, WrittenWkt1MatchesProjinfo)
{
    const std::vector<epsg_system> systems = load_systems();
    ASSERT_GE(systems.size(), 100u) << "the fixture data/epsg_systems.txt is missing or short";
    size_t matched = 0;
    for (const epsg_system& s : systems) {
        if (s.kind == "geoc" || s.kind == "vert" || s.code == 3857 || known_difference_of(s.code) != nullptr || s.wkt.find("PARAMETER[\"Latitude") != std::string::npos ||
            s.wkt.find("PARAMETER[\"Longitude") != std::string::npos) {
            continue;
        }
        SCOPED_TRACE("EPSG:" + std::to_string(s.code));
        coordinate_manager m;
        ASSERT_TRUE(read(s.wkt, m).ok);
        wkt_writer writer(0);
        const std::string text = writer.write_string(m, true);
        const wkt_object ours(text.data(), text.size());
        const wkt_object theirs(s.wkt.data(), s.wkt.size());
        ASSERT_EQ(ours.children.size(), 1u) << text;
        const std::string d = difference(normalise(ours.children.front(), false),
                                         normalise(theirs.children.front(), true), "");
        EXPECT_EQ(d, "") << "\nours:   " << text << "\nproj:   " << s.wkt;
        matched += d.empty() ? 1 : 0;
    }
    EXPECT_GE(matched, 100u);
}

// --- Set-ups written whole -----------------------------------------------------------------------

TEST(WktWriterSetUp, GeographicSystemAloneIsOneGeogcs)
{
    coordinate_manager m;
    ASSERT_TRUE(read(wgs84_geogcs, m).ok);
    wkt_writer writer(0);
    // The EPSG text without its axes, written back as it was but for the degree's code (the
    // built-in degree stands for 9122 and 9102); no METADATA without a name.
    EXPECT_EQ(writer.write_string(m, false), wgs84_written);

    coordinate_manager empty;
    EXPECT_EQ(writer.write_string(empty, false), "");
    transform_manager managers;
    EXPECT_EQ(writer.write_string(managers), "");
    (void)managers.add(m);
    EXPECT_EQ(writer.write_string(managers), wgs84_written);
}

TEST(WktWriterSetUp, ProjectedCurrentThenOtherDatumsThenTransforms)
{
    coordinate_manager m;
    ASSERT_TRUE(read(utm31_ed50, m).ok);
    ASSERT_EQ(m.datum_count(), 2); // ED50 and the WGS 84 of its TOWGS84
    wkt_writer writer(0);
    const std::string text = writer.write_string(m, false);
    EXPECT_EQ(top_level_keywords(text), (std::vector<std::string>{"PROJCS", "GEOGCS", "TRANSFORM"})) << text;

    // With the Helmert flag only the projected system, its TOWGS84 inside DATUM.
    const std::string bound = writer.write_string(m, true);
    EXPECT_EQ(top_level_keywords(bound), std::vector<std::string>{"PROJCS"}) << bound;
    EXPECT_NE(bound.find("TOWGS84[-87,-98,-121,0,0,0,0]"), std::string::npos) << bound;
}

TEST(WktWriterSetUp, HelmertFlagNeedsExactlyOneHelmertStep)
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("A", international_1924(), greenwich()));
    m.add_datum(geodetic_datum("B", grs_1980(), greenwich()));
    m.add_datum(wgs84_datum());
    const unit_of_measure metre = unit_meter();
    ASSERT_GE(m.add_transformation("A", "B", std::make_unique<transformation_matrix>(point3{-87, -98, -121}, metre)), 0);
    ASSERT_GE(m.add_transformation("B", wgs84_datum().name,
                                   std::make_unique<transformation_matrix>(point3{1, 2, 3}, metre)),
              0);
    m.select_datum(0);
    m.build_operations();
    coordinate_manager copy(m);
    wkt_writer writer(0);
    const std::string two_steps = writer.write_string(m, true);
    EXPECT_EQ(two_steps, writer.write_string(copy, false));
    EXPECT_EQ(top_level_keywords(two_steps),
              (std::vector<std::string>{"GEOGCS", "GEOGCS", "GEOGCS", "TRANSFORM", "TRANSFORM"}));

    // One step away: the single Helmert as TOWGS84.
    m.select_datum(1);
    const std::string one_step = writer.write_string(m, true);
    EXPECT_EQ(top_level_keywords(one_step), std::vector<std::string>{"GEOGCS"});
    EXPECT_NE(one_step.find("TOWGS84[1,2,3,0,0,0,0]"), std::string::npos) << one_step;
}

TEST(WktWriterSetUp, TransformNeedsBothDatums)
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("A", international_1924(), greenwich()));
    transformation_definition definition;
    definition.set_datums("A", "Nowhere", false);
    definition.set_transformation(std::make_unique<transformation_matrix>(point3{1, 2, 3}, unit_meter()));
    (void)m.add_transformation_definition(definition);
    m.select_datum(0);
    wkt_writer writer(0);
    EXPECT_EQ(top_level_keywords(writer.write_string(m, false)), std::vector<std::string>{"GEOGCS"});
    EXPECT_EQ(writer.write_transform(m, *m.transformation_definition(0)), "");
}

TEST(WktWriterSetUp, UnnamedProjectionIsNamedAfterItsParts)
{
    coordinate_manager m;
    m.add_datum(wgs84_datum());
    m.select_datum(0);
    auto tm = std::make_unique<transverse_mercator>(wgs84_datum().ellipsoid, geographic_origin{3.0 * deg, 0.0},
                                                    grid_origin{500000.0, 0.0}, 0.9996);
    tm->set_item_name("UTM zone 31N");
    m.set_map_projection(std::move(tm));
    ASSERT_EQ(m.name_of(component_projection, false), "");
    wkt_writer writer(0);
    const std::string text = writer.write_string(m, false);
    const std::string expected_name = wgs84_datum().name + " / UTM zone 31N";
    EXPECT_EQ(text.rfind("PROJCS[\"" + expected_name + "\"", 0), 0u) << text;
    EXPECT_EQ(m.name_of(component_projection, false), expected_name);
}

TEST(WktWriterSetUp, MetadataNamesAndRoundTrip)
{
    coordinate_manager m;
    ASSERT_TRUE(read(wgs84_geogcs, m).ok);
    m.name = "Survey 12";
    wkt_writer writer(0);
    writer.metadata.name = "given";
    writer.metadata.source = "EPSG";
    writer.metadata.code = 4326;
    writer.metadata.timestamp = "20240131T142530";
    writer.metadata.version = 2.5;
    writer.metadata.epoch = 2021.5;
    writer.metadata.comment = "a, b \"quoted\"";
    writer.metadata.area.name = "North Sea";
    writer.metadata.area.west = -4.0;
    writer.metadata.area.south = 51.0;
    writer.metadata.area.east = 9.0;
    writer.metadata.area.north = 62.0;
    writer.metadata.type = 1;

    // Type 1 keeps the given name; everything comes back through the reader.
    const std::string positioning = writer.write_string(m, false);
    coordinate_manager back;
    wkt_metadata md;
    ASSERT_TRUE(read(positioning, back, &md).ok) << positioning;
    EXPECT_EQ(md.name, "given");
    EXPECT_EQ(md.source, "EPSG");
    EXPECT_EQ(md.code, 4326);
    EXPECT_EQ(md.timestamp, "20240131T142530");
    EXPECT_EQ(md.version, 2.5);
    EXPECT_EQ(md.epoch, 2021.5);
    EXPECT_EQ(md.comment, "a, b \"quoted\"");
    EXPECT_EQ(md.area.name, "North Sea");
    EXPECT_EQ(md.area.west, -4.0);
    EXPECT_EQ(md.area.south, 51.0);
    EXPECT_EQ(md.area.east, 9.0);
    EXPECT_EQ(md.area.north, 62.0);
    EXPECT_EQ(md.type, 1);
    EXPECT_EQ(back.name, "given");
    EXPECT_EQ(back.authority, authority("EPSG", 4326));

    // Type 0 takes the set-up's own name, or its current datum's name.
    writer.metadata.type = 0;
    EXPECT_NE(writer.write_string(m, false).find("METADATA[\"Survey 12\""), std::string::npos);
    m.name.clear();
    EXPECT_NE(writer.write_string(m, false).find("METADATA[\"WGS 84\""), std::string::npos);
}

// VERT_DATUM type and axis by the models and the datum name.
TEST(WktWriterSetUp, VerticalDatumTypes)
{
    struct vertical_case {
        std::string datum_name;
        bool geoid;
        std::string expected;
    };
    const std::vector<vertical_case> cases = {
        {"Lowest Astronomical Tide DEPTH", false,
         "VERT_DATUM[\"Lowest Astronomical Tide DEPTH\",2006],AXIS[\"Depth\",DOWN]"},
        {"Lowest Astronomical Tide DEPTH", true,
         "VERT_DATUM[\"Lowest Astronomical Tide DEPTH\",2005],AXIS[\"Gravity-related height\",UP]"},
        {"WGS 84 Ellipsoidal", false, "VERT_DATUM[\"WGS 84 Ellipsoidal\",2002],AXIS[\"Ellipsoidal height\",UP]"},
        {"Mean Sea Level", false, "VERT_DATUM[\"Mean Sea Level\",2005],AXIS[\"Gravity-related height\",UP]"},
    };
    const grid_test::scratch_folder folder; // this run's own geoid folder, removed afterwards
    ASSERT_FALSE(folder.path().empty());
    const grid_test::scoped_geoid_directory geoid(folder.path().string());
    for (const vertical_case& c : cases) {
        vertical_datum vd("height");
        vd.identity.name = c.datum_name;
        if (c.geoid) {
            grid_model_parameters p;
            p.name = "M";
            p.set_parameter_text(grid_model_parameter_id_t::file_name, "m.gtx", false);
            p.set_parameter_text(grid_model_parameter_id_t::interpolation_method, "bilinear", false);
            ASSERT_NE(vd.add_geoid_model(p, "ETRS89", 0, 11), nullptr);
        }
        const std::string text = wkt_writer(0).write_vert_cs(vd, true);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_EQ(wkt_writer(0).write_vert_cs(vd, false), "VERT_CS[\"height\"]");
    }
}

// A vertical datum with one height model of the given file format, tied to the datum.
vertical_datum vertical_with_model(const std::string& datum_name, const std::string& format)
{
    vertical_datum vd("MSL height");
    vd.identity.name = "Mean Sea Level";
    vd.set_datum_name(datum_name);
    vd.set_datum_index(0);
    grid_model_parameters p;
    p.name = "Local model";
    p.set_parameter_text(grid_model_parameter_id_t::file_name, "local_model.grd", false);
    p.set_file_format(format, false);
    p.set_parameter_text(grid_model_parameter_id_t::interpolation_method, "bilinear", false);
    EXPECT_NE(vd.add_geoid_model(p, datum_name, 0, 11), nullptr);
    return vd;
}

// Unnamed compound systems are named after their parts, and the name is kept by the set-up.
TEST(WktWriterSetUp, CompoundNamesAreGenerated)
{
    const grid_test::scratch_folder folder; // this run's own geoid folder, removed afterwards
    ASSERT_FALSE(folder.path().empty());
    const grid_test::scoped_geoid_directory geoid(folder.path().string());
    for (const bool projected : {false, true}) {
        coordinate_manager m;
        m.add_datum(wgs84_datum());
        m.select_datum(0);
        if (projected) {
            auto tm = std::make_unique<transverse_mercator>(wgs84_datum().ellipsoid, geographic_origin{3.0 * deg, 0.0},
                                                            grid_origin{500000.0, 0.0}, 0.9996);
            tm->set_item_name("UTM zone 31N");
            m.set_map_projection(std::move(tm));
        }
        (void)m.add_vertical_datum(vertical_with_model(wgs84_datum().name, "gtx"));
        m.name.clear();
        const std::string expected =
            wgs84_datum().name + (projected ? " / UTM zone 31N" : "") + " + MSL height";
        const std::string text = wkt_writer(0).write_string(m, false);
        EXPECT_EQ(text.rfind("COMPD_CS[\"" + expected + "\"", 0), 0u) << text;
        EXPECT_EQ(m.name, expected);
    }
}

// A height model on a projected grid (east-north file) names the projected system as its source.
TEST(WktWriterSetUp, HeightModelOnProjectedGrid)
{
    const grid_test::scratch_folder folder; // this run's own geoid folder, removed afterwards
    ASSERT_FALSE(folder.path().empty());
    const grid_test::scoped_geoid_directory geoid(folder.path().string());
    for (const std::string& format : {std::string("eednnd"), std::string("gtx")}) {
        coordinate_manager m;
        ASSERT_TRUE(read(utm31_ed50, m).ok);
        (void)m.add_vertical_datum(vertical_with_model("ED50", format));
        const std::string text = wkt_writer(0).write_string(m, false);
        const wkt_object root(text.data(), text.size());
        ASSERT_FALSE(root.children.empty());
        const wkt_object& transform = root.children.back();
        ASSERT_EQ(transform.keyword, "TRANSFORM") << text;
        EXPECT_EQ(transform.find_child("PROJCS") != nullptr, format == "eednnd") << text;
        EXPECT_EQ(transform.find_child("GEOGCS") != nullptr, format == "gtx") << text;
        coordinate_manager back;
        const read_back r = read(text, back);
        ASSERT_TRUE(r.ok) << r.messages << "\n" << text;
        ASSERT_EQ(back.vertical_datum_count(), 1);
        const auto& models = back.vertical_datums().front().models();
        ASSERT_EQ(models.size(), 1u);
        const auto* model = dynamic_cast<const geoid_model*>(models.front().get());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->parameters.file_format(), grid_format_index(format));
        EXPECT_EQ(model->position.name, "ED50");
    }
}

// --- Local grids ---------------------------------------------------------------------------------

const std::string site_grid_one_point =
    "PARAM_MT[\"engineering\",PARAMETER[\"x_local\",100],PARAMETER[\"y_local\",200],PARAMETER[\"x_global\",500000],"
    "PARAMETER[\"y_global\",5800000],PARAMETER[\"x_scale\",2],PARAMETER[\"y_scale\",2],"
    "PARAMETER[\"local_rotation\",30]]";
const std::string site_grid_two_points =
    "PARAM_MT[\"engineering\",PARAMETER[\"x_local\",0],PARAMETER[\"y_local\",0],"
    "PARAMETER[\"x_local_to\",10],PARAMETER[\"y_local_to\",0],PARAMETER[\"x_global\",500000],"
    "PARAMETER[\"y_global\",5800000],PARAMETER[\"x_global_to\",500000],PARAMETER[\"y_global_to\",5800020]]";

TEST(WktWriterSetUp, FittedSystemsRoundTrip)
{
    for (const std::string& grid : {site_grid_one_point, site_grid_two_points}) {
        for (const int32_t mode : {0, 1}) {
            SCOPED_TRACE(grid + " mode " + std::to_string(mode));
            coordinate_manager first;
            const std::string input =
                "FITTED_CS[\"Site grid\"," + grid + "," + utm31_ed50 + ",DATUM[\"Site datum\",AUTHORITY[\"X\",\"4\"]]]";
            ASSERT_TRUE(read(input, first).ok) << read(input, first).messages;
            const std::string text = wkt_writer(mode).write_string(first, false);
            EXPECT_EQ(top_level_keywords(text), (std::vector<std::string>{"FITTED_CS", "GEOGCS", "TRANSFORM"}))
                << text;
            coordinate_manager second;
            const read_back r = read(text, second);
            ASSERT_TRUE(r.ok) << r.messages << "\n" << text;
            EXPECT_EQ(identity_of(second), identity_of(first));
            EXPECT_EQ(second.name_of(component_engineering, false), "Site grid");
            // The datum part of the engineering datum travels only in the full form.
            EXPECT_EQ(second.engineering_datum().identity.name, mode == 1 ? "Site datum" : "Site grid") << text;
            ASSERT_NE(second.local_grid(), nullptr);
            for (const point3& p : {point3{500000, 5800000, 0}, point3{512345.6, 5791234.5, 12}}) {
                const point3 a = first.local_grid()->apply(p);
                const point3 b = second.local_grid()->apply(p);
                EXPECT_NEAR(b.x, a.x, 1e-6);
                EXPECT_NEAR(b.y, a.y, 1e-6);
            }
        }
    }
}

TEST(WktWriterSetUp, GeneratedLocalGridNames)
{
    auto setup = [](double x_local) {
        coordinate_manager m;
        m.add_datum(wgs84_datum());
        m.select_datum(0);
        engineering_grid grid(point3{x_local, 200, 0}, point3{500000, 5800000, 0}, point3{2, 2, 1}, point3{1, 1, 1},
                              0.0, 30.0 * deg);
        m.set_engineering_datum(engineering_datum(std::string(), &grid));
        return m;
    };
    coordinate_manager a = setup(100);
    coordinate_manager b = setup(100);
    coordinate_manager c = setup(101);
    wkt_writer writer(0);
    const std::string name = writer.local_grid_name(a.engineering_datum());
    ASSERT_EQ(name.size(), 8u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    EXPECT_EQ(writer.local_grid_name(b.engineering_datum()), name);
    EXPECT_NE(writer.local_grid_name(c.engineering_datum()), name);

    const std::string text = writer.write_string(a, false);
    EXPECT_EQ(text.rfind("FITTED_CS[\"Local Grid " + name + "\"", 0), 0u) << text;
    EXPECT_EQ(a.name_of(component_engineering, false), "Local Grid " + name);
    EXPECT_EQ(writer.local_grid_name(engineering_datum()), "");
}

// A local grid of a method that cannot be written leaves the CRS unwrapped.
TEST(WktWriterSetUp, UnwritableLocalGridKeepsTheSystem)
{
    coordinate_manager m;
    ASSERT_TRUE(read(wgs84_geogcs, m).ok);
    engineering_grid grid;
    grid.update_grid(local_grid_p6_right);
    m.set_engineering_datum(engineering_datum("Site", &grid));
    ASSERT_NE(m.local_grid(), nullptr);
    EXPECT_EQ(wkt_writer(0).write_string(m, false), wgs84_written);
}

TEST(WktWriterSetUp, ComponentsByName)
{
    coordinate_manager m;
    ASSERT_TRUE(read(utm31_ed50, m).ok);
    wkt_writer writer(0);
    wkt_object node;
    ASSERT_TRUE(writer.write_crs_by_name(m, "ED50", 4, node));
    EXPECT_EQ(node.keyword, "PROJCS");
    ASSERT_TRUE(writer.write_crs_by_name(m, "ED50", 2, node));
    EXPECT_EQ(node.keyword, "GEOGCS");
    EXPECT_EQ(node.name(), "ED50");
    ASSERT_TRUE(writer.write_crs_by_name(m, "ED50", static_cast<int16_t>(m.coordinate_kind(false)), node));
    EXPECT_EQ(node.keyword, "PROJCS");
    const std::string wgs84 = m.datum(1)->name;
    EXPECT_FALSE(writer.write_crs_by_name(m, wgs84, 4, node));
    ASSERT_TRUE(writer.write_crs_by_name(m, wgs84, 2, node));
    EXPECT_EQ(node.keyword, "GEOGCS");
    EXPECT_FALSE(writer.write_crs_by_name(m, "Nowhere", 2, node));
}

// --- Vertical models -----------------------------------------------------------------------------

// A set-up with a geoid model and a fixed offset written and read back gives the heights of PROJ's
// vgridshift on the same geoid file.
TEST(WktWriterSetUp, HeightModelsRoundTripAgainstCct)
{
    REQUIRE_CCT();
    ASSERT_TRUE(std::filesystem::exists(egm96_setup::egm96_file))
        << egm96_setup::egm96_file << " is missing (Debian package proj-data)";
    const grid_test::scoped_geoid_directory geoid("/usr/share/proj");
    const std::string text = egm96_setup::setup_text(R"(,AUTHORITY["VEXLO","77"])");
    coordinate_manager first;
    ASSERT_TRUE(read(text, first).ok);
    const std::string written = wkt_writer(0).write_string(first, false);
    // The compound system first, the vertical TRANSFORM last (between them the WGS 84 datum that
    // building the set-up linked to ETRS89, and that link).
    const std::vector<std::string> keywords = top_level_keywords(written);
    ASSERT_GE(keywords.size(), 2u) << written;
    EXPECT_EQ(keywords.front(), "COMPD_CS");
    EXPECT_EQ(keywords.back(), "TRANSFORM");
    coordinate_manager m;
    const read_back r = read(written, m);
    ASSERT_TRUE(r.ok) << r.messages << "\n" << written;
    ASSERT_EQ(m.vertical_datum_count(), 1);
    const vertical_datum& vd = m.vertical_datums().front();
    EXPECT_EQ(vd.identities[2].name, "ETRS89 to EGM96 height");
    EXPECT_EQ(text_of(vd.identities[2].authority), "VEXLO:77");
    EXPECT_EQ(vd.models().size(), 2u);
    egm96_setup::expect_heights_as_vgridshift(m);
}

} // namespace wkt_writer_cs_test
