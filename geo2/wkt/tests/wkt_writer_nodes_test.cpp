// The writer's leaf nodes: the texts they print (numbers checked against the defining values
// they must reproduce), the cases that write nothing, and what the reader makes of them again.
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <numbers>
#include <regex>
#include <string>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

namespace wkt_writer_nodes_test {

// Gives the first top-level node of the text. Parsing hangs the text's nodes under a root, so the
// node wanted is a child of it. Text that yields no node returns a default one, because front() on
// an empty vector is undefined; a writer that wrote nothing thus shows up as a failed read or
// keyword check.
wkt_object node_of(const std::string& text)
{
    wkt_object root(text.data(), text.size());
    return root.children.empty() ? wkt_object() : root.children.front();
}


TEST(WktWriterNodes, EllipsoidsAndMeridians)
{
    const wkt_writer compact(0);
    const wkt_writer full(1);
    EXPECT_EQ(compact.write_spheroid(default_datum_ellipsoid()),
              "SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]]");
    // An inverse flattening of 0 stands for a sphere and is printed as it is. No authority was
    // given, so no AUTHORITY child follows.
    EXPECT_EQ(compact.write_spheroid(datum_ellipsoid("Sphere", 6371000.0, 0.0)), "SPHEROID[\"Sphere\",6371000,0]");

    // Mode 1: the axis in the ellipsoid's own unit and a UNIT child; read back to the same axes.
    datum_ellipsoid feet("Clarke ft", 20925832.16 * 0.3048, 293.4663);
    // The constructor got the axis in metres, 20925832.16 * 0.3048 = 6378193.642368; mode 1 prints
    // it divided by the foot's factor, which gives 20925832.16 again.
    feet.set_unit(unit_foot());
    const std::string text = full.write_spheroid(feet);
    EXPECT_EQ(text, "SPHEROID[\"Clarke ft\",20925832.16,293.4663,UNIT[\"foot\",0.3048,AUTHORITY[\"EPSG\",\"9002\"]]]");
    wkt_reader reader;
    datum_ellipsoid back;
    ASSERT_TRUE(reader.read_spheroid(node_of(text), back));
    // Near, not equal: dividing by the foot's factor and multiplying again on reading may change
    // the last bits.
    EXPECT_NEAR(back.semi_major_axis, feet.semi_major_axis, 1e-6);
    EXPECT_NEAR(back.semi_minor_axis, feet.semi_minor_axis, 1e-6);

    EXPECT_EQ(compact.prime_meridian_to_wkt(greenwich()), "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]]");
    // The factor is pi/200, the radians in one grad, so the longitude held is about 0.0407923
    // radians.
    datum_meridian paris("Paris", 2.5969213 * 0.015707963267948967);
    paris.set_unit(unit_grad());
    const std::string paris_full = full.prime_meridian_to_wkt(paris);
    EXPECT_TRUE(paris_full.starts_with("PRIMEM[\"Paris\",2.5969213,UNIT[")) << paris_full;
    datum_meridian paris_back;
    ASSERT_TRUE(reader.read_primem(node_of(paris_full), paris_back));
    EXPECT_NEAR(paris_back.longitude, paris.longitude, 1e-12);
    // Mode 0 writes degrees: 2.5969213 grad is 2.33722917 degrees.
    EXPECT_EQ(compact.prime_meridian_to_wkt(paris).substr(0, 25), "PRIMEM[\"Paris\",2.33722917");
}

// The compact leaf texts are written straight to a string: they must be the bytes of the node
// the writer builds, printed, in both modes, for quoted names, units of their own and none.
TEST(WktWriterNodes, CompactLeafTextsAreThePrintedNodes)
{
    datum_ellipsoid feet("Clarke \"ft\"", 20925832.16 * 0.3048, 293.4663);
    feet.set_unit(unit_foot());
    datum_ellipsoid sphere("Sphere", 6371000.0, 0.0);
    datum_meridian paris("Paris", 2.5969213 * 0.015707963267948967);
    paris.set_unit(unit_grad());
    datum_meridian unnamed("", 0.1);
    const unit_of_measure units[] = {unit_degree(), unit_foot(), unit_of_measure("metre", "", 1.0, 1),
                                     unit_of_measure(0.3048, 1), unit_of_measure(1.0, 0),
                                     unit_of_measure("a \"b\"", "", 2.5, 1)};
    for (const int mode : {0, 1}) {
        const wkt_writer w(mode);
        // The node must be taken by reference. The calls below fill it in the argument beside it,
        // and the order in which arguments are evaluated is not fixed; a copy could be made while
        // it is still empty. The text is printed only inside the body, after the write. A write
        // that returns false counts as the empty text.
        const auto printed = [](bool written, const wkt_object& node) {
            return written ? node.to_text(false) : std::string();
        };
        for (const datum_ellipsoid& e : {default_datum_ellipsoid(), feet, sphere}) {
            wkt_object node;
            EXPECT_EQ(w.write_spheroid(e), printed(w.write_spheroid(e, node), node)) << mode << " " << e.name;
        }
        for (const datum_meridian& m : {greenwich(), paris, unnamed}) {
            wkt_object node;
            EXPECT_EQ(w.prime_meridian_to_wkt(m), printed(w.write_primem(m, node), node)) << mode << " " << m.name;
        }
        for (const unit_of_measure& u : units) {
            wkt_object node;
            EXPECT_EQ(w.write_unit(u), printed(w.write_unit(u, node), node)) << mode << " " << u.name;
        }
    }
}

TEST(WktWriterNodes, UnitsAuthoritiesAreasAndParameters)
{
    const wkt_writer w(0);
    // The name "metre" is written in the spelling "meter". The next two units have no name: the
    // one of 0.3048 is still written, under a placeholder name, while the plain 1.0 gives no text
    // at all.
    EXPECT_EQ(w.write_unit(unit_of_measure("metre", "", 1.0, 1)), "UNIT[\"meter\",1]");
    EXPECT_EQ(w.write_unit(unit_of_measure(0.3048, 1)), "UNIT[\"***UNKNOWN NAME***\",0.3048]");
    EXPECT_EQ(w.write_unit(unit_of_measure(1.0, 0)), "");
    EXPECT_EQ(w.write_unit(unit_degree()), "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9102\"]]");

    EXPECT_EQ(w.write_authority(authority("EPSG", 4326)), "AUTHORITY[\"EPSG\",\"4326\"]");
    // An authority needs both a name and a code above 0. Otherwise the text is empty and
    // add_authority leaves the parent without a child, not with an empty one.
    for (const authority& none : {authority("EPSG", 0), authority("EPSG", -1), authority("", 5)}) {
        EXPECT_EQ(w.write_authority(none), "");
        wkt_object parent;
        w.add_authority(none, parent);
        EXPECT_TRUE(parent.children.empty());
    }

    // The bounds run west, east, south, north, in the constructor and in BBOX alike, and an empty
    // name becomes "Area". The second area has its west (10) beyond its east (5) and is not
    // written.
    EXPECT_EQ(w.write_area(area_of_use<double>("", 4.0, 31.5, 57.9, 71.3)), "AREA[\"Area\",BBOX[4,31.5,57.9,71.3]]");
    EXPECT_EQ(w.write_area(area_of_use<double>("x", 10.0, 5.0, 0.0, 1.0)), "");
    area_of_use<double> norway("Norway", 4.0, 31.5, 57.9, 71.3);
    norway.authority = authority("EPSG", 1352);
    area_of_use<double> back;
    ASSERT_TRUE(wkt_read_area(node_of(w.write_area(norway)), back));
    EXPECT_EQ(back.west, 4.0);
    EXPECT_EQ(back.east, 31.5);
    EXPECT_EQ(back.south, 57.9);
    EXPECT_EQ(back.north, 71.3);
    EXPECT_EQ(back.authority, norway.authority);

    // One parent collects the nodes in the order of the calls, which the expected text below
    // repeats.
    wkt_object parent;
    parent.keyword = "PARAM_MT";
    w.add_text_parameter("file", "a \"b\"", parent);
    w.add_number_parameter("option", 2.0, parent);
    w.add_unit_parameter("dx", -87.0, unit_meter(), parent);
    // A negative accuracy adds nothing, so the text holds a single transformation_accuracy, the
    // 0.5 of the next call.
    w.add_accuracy(-1.0, unit_meter(), parent);
    w.add_accuracy(0.5, unit_meter(), parent);
    w.add_parameter_unit("file_unit", unit_meter(), parent);
    // In mode 0 this call leaves out the UNIT child, whereas add_unit_parameter above writes one
    // for "dx" in the same mode.
    w.add_unit_parameter_if_full("ex", 1.5, unit_arcsecond(), parent);
    w.add_axis("Up", "UP", parent);
    EXPECT_EQ(parent.to_text(),
              "PARAM_MT[PARAMETER[\"file\",\"a \"\"b\"\"\"],PARAMETER[\"option\",2],"
              "PARAMETER[\"dx\",-87,UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]],"
              "PARAMETER[\"transformation_accuracy\",0.5,UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]],"
              "PARAMETER[\"file_unit\",UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]],PARAMETER[\"ex\",1.5],"
              "AXIS[\"Up\",UP]]");
    // The list is built from the nodes themselves, not from the printed text, and gives the quotes
    // singly although to_text doubled them. "file_unit" has a unit but no number.
    const wkt_parameter_list list(parent.children);
    EXPECT_EQ(list.text("file"), "a \"b\"");
    EXPECT_TRUE(list.get("file_unit").unit_present());

    // A unit without a name is passed over even though its factor is 2; a named one is kept.
    EXPECT_EQ(first_valid_unit(unit_of_measure(2.0, 1), unit_meter()).name, "meter");
    EXPECT_EQ(first_valid_unit(unit_foot(), unit_meter()).name, "foot");
    EXPECT_EQ(w.format_number_text("1.50000"), "1.5");
    EXPECT_EQ(w.format_number(1.23456, 2), "1.23");
    geodetic_datum d;
    // This unit has the degree's factor but no name, and unit_of_kind still answers with the named
    // degree.
    d.unit = unit_of_measure(std::numbers::pi / 180.0, 0);
    EXPECT_EQ(wkt_writer::unit_of_kind(d, unit_kind_angular).name, "degree");
}

// METADATA as written and read back; what suppresses each parameter.
TEST(WktWriterNodes, Metadata)
{
    const wkt_writer w(0);
    wkt_metadata md;
    md.name = "Survey 12";
    md.source = "EPSG";
    md.code = 4326;
    md.timestamp = "20240131T142530";
    md.epoch = 2021.5;
    md.area = area_of_use<double>("North Sea", -4.0, 9.0, 51.0, 62.0);
    // The comma checks that a quoted text is not split into two values on reading.
    md.comment = "a, b";
    md.type = metadata_fixed_node;
    const std::string text = w.write_metadata(md);
    wkt_reader r;
    wkt_metadata back;
    ASSERT_TRUE(r.read_metadata(text, back)) << text;
    EXPECT_EQ(back.name, md.name);
    // The version was not set above, so 2.0 is the default.
    EXPECT_EQ(back.version, 2.0);
    EXPECT_EQ(back.source, "EPSG");
    EXPECT_EQ(back.code, 4326);
    EXPECT_EQ(back.timestamp, md.timestamp);
    EXPECT_EQ(back.epoch, 2021.5);
    EXPECT_EQ(back.area.name, "North Sea");
    EXPECT_EQ(back.area.east, 9.0);
    EXPECT_EQ(back.comment, "a, b");
    EXPECT_EQ(back.type, metadata_fixed_node);
    EXPECT_NE(text.find("PARAMETER[\"t\",2021.5,UNIT[\"year\""), std::string::npos) << text;

    wkt_metadata bare;
    // A type of -1 writes no type parameter, which the count of two children below relies on.
    bare.type = -1;
    const wkt_object node = node_of(w.write_metadata(bare));
    ASSERT_EQ(node.keyword, "METADATA");
    ASSERT_EQ(node.children.size(), 2u); // version and the time of writing only
    const std::string stamp = node.children[1].value(1);
    // The seconds may begin with 6 because a leap second gives 60.
    EXPECT_TRUE(std::regex_match(stamp, std::regex("20[0-9]{2}[01][0-9][0-3][0-9]T[0-2][0-9][0-5][0-9][0-6][0-9]")))
        << stamp;
    // The stamp is the local time of writing: its date is today's or, at midnight, yesterday's.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%Y%m%d", &local);
    // The clock is read after the writing, so midnight may lie between: a stamp of 20240131T235959
    // checked at 00:00:00 finds today to be 20240201, and 60 seconds earlier gives 20240131. The
    // first date must be formatted before this second conversion overwrites the same tm.
    const std::time_t before = now - 60;
    ASSERT_NE(localtime_r(&before, &local), nullptr);
    char earlier[16];
    std::strftime(earlier, sizeof earlier, "%Y%m%d", &local);
    EXPECT_TRUE(stamp.substr(0, 8) == today || stamp.substr(0, 8) == earlier) << stamp;

    // A version of 0 suppresses the whole node, not just its version parameter.
    bare.version = 0.0;
    EXPECT_EQ(w.write_metadata(bare), "");
}

} // namespace wkt_writer_nodes_test
