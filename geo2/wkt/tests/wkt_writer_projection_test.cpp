// The projection nodes of the writer: every projected EPSG system of the fixture (epsg_fixture.h)
// has its PROJECTION and PARAMETER nodes written again from the projection read, compared with
// what PROJ's projinfo wrote, and read back into a set-up that converts the fixture's points as
// cs2cs did; and the parameter names and omissions of the method-specific cases.
#include "geo2/projections/hotine_oblique_mercator.h"
#include "geo2/projections/laborde_oblique_mercator.h"
#include "geo2/projections/lambert_azimuthal_equal_area.h"
#include "geo2/projections/lambert_conic_conformal_1sp.h"
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/mercator.h"
#include "geo2/projections/transverse_mercator.h"
#include "geo2/projections/transverse_mercator_zoned_grid.h"
#include "geo2/wkt/map_projection_factory.h"
#include "geo2/wkt/tests/epsg_fixture.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace wkt_writer_projection_test {

using epsg_fixture::epsg_system;
using epsg_fixture::known_difference_of;
using wkt::wkt_object;

constexpr double rad = 0.017453292519943295;

// The PROJCS node of a system's tree (the root itself or the one inside COMPD_CS).
wkt_object* projcs_of(wkt_object& root)
{
    return root.find("PROJCS");
}

// name -> value of the PARAMETER children of a node.
std::map<std::string, double> parameters_of(const wkt_object& node)
{
    std::map<std::string, double> out;
    for (const wkt_object& child : node.children) {
        if (child.keyword == "PARAMETER") {
            out[child.value(0)] = child.value_as_double(1);
        }
    }
    return out;
}

// The PROJCS with its PROJECTION and PARAMETER children replaced by the written nodes.
void replace_projection(wkt_object& projcs, const wkt_object& written)
{
    wkt_object rebuilt;
    rebuilt.keyword = projcs.keyword;
    rebuilt.values = projcs.values;
    for (const wkt_object& child : projcs.children) {
        if (child.keyword == "PROJECTION") {
            for (const wkt_object& node : written.children) {
                rebuilt.add_child(node);
            }
        } else if (child.keyword != "PARAMETER") {
            rebuilt.add_child(child);
        }
    }
    projcs = std::move(rebuilt);
}

// Where the written parameters differ from projinfo's by design, by PROJ's method name: a
// parameter of projinfo's that may be named otherwise (both names), one that may be left out
// (ours null) or one added (theirs null).
struct specified_difference {
    const char* method;
    const char* theirs;
    const char* ours;
    const char* why;
};
const specified_difference specified_differences[] = {
    {"Lambert_Azimuthal_Equal_Area", "latitude_of_center", "latitude_of_origin", "one origin name for every method"},
    {"Lambert_Azimuthal_Equal_Area", "longitude_of_center", "central_meridian", "one origin name for every method"},
    {"Albers_Conic_Equal_Area", "latitude_of_center", "latitude_of_origin", "one origin name for every method"},
    {"Albers_Conic_Equal_Area", "longitude_of_center", "central_meridian", "one origin name for every method"},
    {"Polar_Stereographic", "latitude_of_origin", "latitude_of_standard_parallel",
     "variant B is defined by its standard parallel, under the EPSG name PROJ takes with the method's EPSG name"},
    {"Polar_Stereographic", nullptr, "latitude_of_origin", "variant B also writes its pole as the origin latitude"},
    {"Mercator_1SP", nullptr, "latitude_of_origin", "the origin latitude (0) is a parameter of the method"},
    {"Mercator_1SP", "scale_factor", nullptr,
     "World Mercator and Pseudo-Mercator on a sphere are read as Pseudo-Mercator, which has no scale factor"},
};

// Methods for which projinfo has no WKT 1 names and writes EPSG names, which the reader does not
// take: their parameters are not compared.
const char* const methods_with_epsg_names[] = {"Lambert_Conic_Conformal_(West_Orientated)",
                                               "Polar_Stereographic_(variant_C)"};

bool has_epsg_names(const std::string& method)
{
    return std::find(std::begin(methods_with_epsg_names), std::end(methods_with_epsg_names), method) !=
           std::end(methods_with_epsg_names);
}

// The entry of the table for the method and the pair of names (either may be null).
bool is_specified(const std::string& method, const char* theirs, const char* ours)
{
    const auto same = [](const char* a, const char* b) {
        return a == nullptr ? b == nullptr : b != nullptr && std::string(a) == b;
    };
    for (const specified_difference& d : specified_differences) {
        if (method == d.method && same(d.theirs, theirs) && same(d.ours, ours)) {
            return true;
        }
    }
    return false;
}

// Projects the fixture's points with the set-up; the target is compared with cs2cs's answer.
void expect_points(coordinate_manager& m, const epsg_system& s, const char* form)
{
    const int32_t current = m.current_datum_index();
    const double tolerance = 1e-3 / m.linear_unit().factor;
    for (const epsg_fixture::epsg_point& p : s.points) {
        int32_t source = current;
        if (p.from_wgs84) {
            source = m.wgs84_datum_index(true);
            ASSERT_GE(source, 0);
        }
        m.set_source({p.lon, p.lat, 0.0}, source, 0x0212);
        uint16_t valid = 0;
        const point3 got = m.target(current, 0x8004, &valid);
        EXPECT_NEAR(got.x, p.x, tolerance) << form << " " << p.lon << " " << p.lat;
        EXPECT_NEAR(got.y, p.y, tolerance) << form << " " << p.lon << " " << p.lat;
    }
}

TEST(WktWriterProjection, EpsgSystemsWriteProjinfosParametersAndReadBack)
{
    const std::vector<epsg_system> systems = epsg_fixture::load_systems();
    ASSERT_GE(systems.size(), 100u) << "the fixture data/epsg_systems.txt is missing or short";
    size_t written = 0;
    for (const epsg_system& s : systems) {
        if (s.wkt.find("PROJCS") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE("EPSG:" + std::to_string(s.code) + " " + s.wkt.substr(0, 80));
        coordinate_manager m;
        wkt_reader reader;
        ASSERT_TRUE(reader.read_coordinate_manager(s.wkt, m, true)) << reader.error_text;
        const map_projection* projection = m.map_projection();
        ASSERT_NE(projection, nullptr);

        wkt_object original;
        ASSERT_TRUE(original.parse(s.wkt.data(), s.wkt.size()));
        wkt_object* projcs = projcs_of(original);
        ASSERT_NE(projcs, nullptr);
        const wkt_object* method = projcs->find_child("PROJECTION");
        ASSERT_NE(method, nullptr);
        const std::string method_name = method->value(0);
        const std::map<std::string, double> theirs = parameters_of(*projcs);

        for (const int32_t mode : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            wkt_writer writer(mode);
            wkt_object nodes;
            ASSERT_TRUE(writer.write_projection(*projection, nodes, true));
            ASSERT_NE(nodes.find_child("PROJECTION"), nullptr);
            EXPECT_EQ(nodes.find_child("PROJECTION_NAME") != nullptr, mode == 1);
            const std::map<std::string, double> ours = parameters_of(nodes);
            // Every parameter of projinfo's text is written with its value, under its name or the
            // one the table gives, unless the table leaves it out; the writer adds none of its own.
            if (!has_epsg_names(method_name)) {
                std::map<std::string, double> unmatched = ours;
                for (const auto& [name, value] : theirs) {
                    // The same name first, then the names the table gives it.
                    std::vector<std::string> candidates{name};
                    for (const specified_difference& d : specified_differences) {
                        if (method_name == d.method && d.theirs != nullptr && name == d.theirs && d.ours != nullptr) {
                            candidates.push_back(d.ours);
                        }
                    }
                    bool matched = false;
                    for (const std::string& candidate : candidates) {
                        const auto found = unmatched.find(candidate);
                        if (found != unmatched.end() &&
                            std::fabs(found->second - value) <= 1e-9 * std::max(1.0, std::fabs(value))) {
                            unmatched.erase(found);
                            matched = true;
                            break;
                        }
                    }
                    EXPECT_TRUE(matched || is_specified(method_name, name.c_str(), nullptr))
                        << method_name << " lacks " << name << " " << value;
                }
                for (const auto& [name, value] : unmatched) {
                    EXPECT_TRUE(is_specified(method_name, nullptr, name.c_str()))
                        << method_name << " adds " << name << " " << value;
                }
            }
            for (const wkt_object& parameter : nodes.children) {
                if (parameter.keyword == "PARAMETER") {
                    EXPECT_EQ(parameter.find_child("UNIT") != nullptr, mode == 1) << parameter.to_text();
                }
            }

            // Read back with the written nodes in place of projinfo's: the same points.
            wkt_object rewritten = original;
            replace_projection(*projcs_of(rewritten), nodes);
            const std::string text = rewritten.to_text();
            coordinate_manager again;
            wkt_reader second;
            ASSERT_TRUE(second.read_coordinate_manager(text, again, true)) << second.error_text << "\n" << text;
            ASSERT_NE(again.map_projection(), nullptr);
            EXPECT_EQ(typeid(*again.map_projection()), typeid(*projection)) << text;
            if (known_difference_of(s.code) == nullptr) {
                expect_points(again, s, "read back");
            }
            ++written;
        }
    }
    EXPECT_GE(written, 100u);
}

datum_ellipsoid grs80() { return datum_ellipsoid("GRS 1980", 6378137.0, 298.257222101); }

// The PARAMETER names written, in order.
std::vector<std::string> names_written(const wkt_writer& writer, const map_projection& p)
{
    wkt_object nodes;
    EXPECT_TRUE(writer.write_projection(p, nodes, false));
    std::vector<std::string> out;
    for (const wkt_object& child : nodes.children) {
        EXPECT_EQ(child.keyword, "PARAMETER");
        out.push_back(child.value(0));
    }
    return out;
}

TEST(WktWriterProjection, MethodSpecificNamesAndOmissions)
{
    using names = std::vector<std::string>;
    const wkt_writer writer(0);
    const datum_ellipsoid e = grs80();

    const transverse_mercator tm(e, {3.0 * rad, 0.0}, {500000.0, 0.0}, 0.9996);
    EXPECT_EQ(names_written(writer, tm),
              (names{"latitude_of_origin", "central_meridian", "false_easting", "false_northing", "scale_factor"}));
    EXPECT_EQ(writer.write_projection_parameter(tm, {pp_longitude_of_origin, 3.0 * rad}),
              R"(PARAMETER["central_meridian",3])");

    const mercator a(e, {0.1, 0.0}, {0.0, 0.0}, 0.9996);
    const mercator b(e, 0.1, 0.5, {0.0, 0.0});
    const mercator c(e, 0.1, 0.2, 0.5, {0.0, 0.0});
    const names variant_a = names_written(writer, a);
    const names variant_b = names_written(writer, b);
    const names variant_c = names_written(writer, c);
    const auto has = [](const names& list, const char* name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    EXPECT_TRUE(has(variant_a, "scale_factor"));
    EXPECT_FALSE(has(variant_a, "standard_parallel_1"));
    EXPECT_FALSE(has(variant_b, "scale_factor"));
    EXPECT_TRUE(has(variant_b, "standard_parallel_1"));
    // Variant C is written as the variant A it equals (below, read back).
    EXPECT_EQ(variant_c, (names{"latitude_of_origin", "central_meridian", "false_easting", "false_northing",
                                "scale_factor"}));

    const hotine_oblique_mercator hotine(e, {0.2, 0.8}, {0.0, 0.0}, 0.9996, 0.5, 0.5);
    const names hotine_names = names_written(writer, hotine);
    EXPECT_TRUE(has(hotine_names, "latitude_of_center"));
    EXPECT_TRUE(has(hotine_names, "longitude_of_center"));
    EXPECT_TRUE(has(hotine_names, "azimuth"));
    EXPECT_TRUE(has(hotine_names, "rectified_grid_angle"));

    const transverse_mercator_zoned_grid zoned(e, {-180.0 * rad, 0.0}, 6.0 * rad, {500000.0, 0.0}, 0.9996);
    EXPECT_EQ(names_written(writer, zoned), (names{"latitude_of_origin", "initial_longitude", "false_easting",
                                                   "false_northing", "scale_factor", "zone_width"}));

    EXPECT_FALSE(has(names_written(writer, lambert_azimuthal_equal_area(e, {0.1, 0.9}, {0.0, 0.0}, 1.0)),
                     "scale_factor"));
    EXPECT_TRUE(has(names_written(writer, lambert_azimuthal_equal_area(e, {0.1, 0.9}, {0.0, 0.0}, 0.9996)),
                    "scale_factor"));
    EXPECT_FALSE(has(names_written(writer, lambert_conic_conformal_1sp(e, {0.1, 0.9}, {0.0, 0.0}, 0.9996)),
                     "standard_parallel_1"));

    // A parameter id outside the table writes nothing.
    wkt_object parent;
    EXPECT_FALSE(writer.write_projection_parameter(tm, {pp_variant, 1.0}, parent));
    EXPECT_FALSE(writer.write_projection_parameter(tm, {pp_ellipsoid, 1.0}, parent));
    EXPECT_TRUE(parent.children.empty());
}

// Methods whose WKT name or parameters set them apart from a neighbour (Laborde from Hotine's
// variant B, the zoned grid system from one Transverse Mercator, whose initial longitude is no
// central meridian) are written so that the factory builds the same method again, in both modes,
// and the copy projects a point where the original does.
TEST(WktWriterProjection, DistinctMethodsReadBackAsThemselves)
{
    const datum_ellipsoid intl("International 1924", 6378388.0, 297.0);
    // Hotine's variant B under the name readers know for it (the class's own, "Oblique Mercator",
    // is no method name to PROJ).
    const hotine_oblique_mercator hotine_b(intl, {-108.3 * rad, -37.0 * rad}, {-60062.0, 7821911.0}, 0.9995, -21.0 * rad,
                                           79.2 * rad, hotine_oblique_mercator::false_origin_at::projection_centre);
    EXPECT_EQ(wkt_writer(0).write_projection(hotine_b, true).substr(0, 51),
              R"(PROJECTION["Hotine_Oblique_Mercator_Azimuth_Center")");
    const laborde_oblique_mercator laborde(intl, {46.4372291666667 * rad, -18.9 * rad}, {400000.0, 800000.0}, 0.9995,
                                           18.9 * rad);
    const transverse_mercator_zoned_grid utm_south(grs80(), {-180.0 * rad, 0.0}, 6.0 * rad, {500000.0, 1e7}, 0.9996);
    const point3 g{49.3 * rad, -12.3 * rad, 0.0};
    for (const map_projection* p : {static_cast<const map_projection*>(&laborde),
                                    static_cast<const map_projection*>(&utm_south),
                                    static_cast<const map_projection*>(&hotine_b)}) {
        for (const int32_t mode : {0, 1}) {
            SCOPED_TRACE(p->name() + " mode " + std::to_string(mode));
            wkt_object nodes;
            ASSERT_TRUE(wkt_writer(mode).write_projection(*p, nodes, true));
            const wkt_object* method = nodes.find_child("PROJECTION");
            ASSERT_NE(method, nullptr);
            const auto copy = make_map_projection(p->ellipsoid(), method->value(0), wkt_parameter_list(nodes),
                                                  unit_degree(), unit_meter(), unit_unity());
            ASSERT_NE(copy, nullptr) << nodes.to_text();
            EXPECT_EQ(typeid(*copy), typeid(*p)) << nodes.to_text();
            EXPECT_EQ(copy->epsg_method(), p->epsg_method());
            const point3 a = p->apply(g);
            const point3 b = copy->apply(g);
            EXPECT_NEAR(a.x, b.x, 1e-6);
            EXPECT_NEAR(a.y, b.y, 1e-6);
        }
    }
}

// A Mercator whose false origin lies at a latitude of its own (variant C, from a standard
// parallel or from a scale factor as a set-up gives it; a scale factor above 1 has no standard
// parallel) is written as the variant A of the same scale at the equator with the false
// northing moved: read back, it projects every point where the original does.
TEST(WktWriterProjection, MercatorVariantCIsWrittenAsTheVariantAItEquals)
{
    const datum_ellipsoid intl("International 1924", 6378388.0, 297.0);
    const std::vector<mercator> variants{mercator(intl, 110.0 * rad, 10.0 * rad, 5.0 * rad, {3900000.0, 900000.0}),
                                         mercator(intl, 110.0 * rad, 10.0 * rad, {3900000.0, 900000.0}, 0.997),
                                         mercator(intl, -60.0 * rad, -35.0 * rad, {100.0, -200.0}, 1.0004)};
    for (const mercator& c : variants) {
        for (const int32_t mode : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.scale_factor()) + " mode " + std::to_string(mode));
            wkt_object nodes;
            ASSERT_TRUE(wkt_writer(mode).write_projection(c, nodes, true));
            const wkt_object* method = nodes.find_child("PROJECTION");
            ASSERT_NE(method, nullptr);
            EXPECT_EQ(method->value(0), "Mercator 1SP");
            const auto copy = make_map_projection(intl, method->value(0), wkt_parameter_list(nodes), unit_degree(),
                                                  unit_meter(), unit_unity());
            ASSERT_NE(copy, nullptr) << nodes.to_text();
            for (const point3 g : {point3{c.origin().longitude, c.origin().latitude, 0.0},
                                   point3{c.origin().longitude + 0.05, c.origin().latitude - 0.1, 0.0},
                                   point3{c.origin().longitude - 1.0, 1.2, 0.0}}) {
                const point3 a = c.apply(g);
                const point3 b = copy->apply(g);
                EXPECT_NEAR(a.x, b.x, 1e-4) << nodes.to_text();
                EXPECT_NEAR(a.y, b.y, 1e-4) << nodes.to_text();
            }
        }
    }
}

TEST(WktWriterProjection, UnitsOfTheValues)
{
    transverse_mercator tm(grs80(), {-75.0 * rad, 38.0 * rad}, {200000.0 * 0.3048006096012192, 0.0}, 0.999995);
    tm.set_linear_unit(unit_of_measure("US survey foot", "ftUS", 0.3048006096012192, 1));
    // An unnamed angular unit writes degrees.
    tm.angular_unit = unit_of_measure(1.0, 0);
    const wkt_writer compact(0);
    EXPECT_EQ(compact.write_projection_parameter(tm, {pp_longitude_of_origin, -75.0 * rad}),
              R"(PARAMETER["central_meridian",-75])");
    EXPECT_EQ(compact.write_projection_parameter(tm, {pp_false_easting, 200000.0 * 0.3048006096012192}),
              R"(PARAMETER["false_easting",200000])");
    const wkt_writer full(1);
    const std::string text = full.write_projection_parameter(tm, {pp_false_easting, 200000.0 * 0.3048006096012192});
    EXPECT_EQ(text.rfind(R"(PARAMETER["false_easting",200000,UNIT["US survey foot",0.3048006096012)", 0), 0u) << text;
    // With full false, only the PARAMETER nodes.
    const std::string parameters_only = compact.write_projection(tm, false);
    EXPECT_EQ(parameters_only.find("PROJECTION"), std::string::npos) << parameters_only;
    EXPECT_EQ(parameters_only.rfind("PARAMETER[\"latitude_of_origin\",38]", 0), 0u) << parameters_only;
}

} // namespace wkt_writer_projection_test
