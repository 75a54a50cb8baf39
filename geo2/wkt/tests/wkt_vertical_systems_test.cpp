// Vertical coordinate systems in both WKT 1 dialects. ESRI's VERTCS (alone, and beside a
// horizontal system as ".prj" files hold it) must read as PROJ's projinfo reads the same text:
// the same vertical datum, unit, direction and datum kind as the VERT_CS that PROJ makes of it;
// a parameter that cannot be honoured is refused with its reason. Every vertical system read
// (VERT_CS or VERTCS, alone or with a horizontal system) must write back as a text that reads as
// the same system, for our reader and for PROJ, and converts heights the same.
#include "geo2/wkt/tests/wkt_oracle_support.h"
#include "geo2/wkt/tests/wkt_read_result.h"
#include "geo2/wkt/wkt_esri_vertical.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace wkt_vertical_systems_test {

using wkt::wkt_object;

// The shell word of a WKT text (these texts hold no single quote).
std::string shell_word(const std::string& text)
{
    EXPECT_EQ(text.find('\''), std::string::npos);
    return "'" + text + "'";
}

// What PROJ makes of a text: its WKT 1 (GDAL) form on one line, "" when it cannot read it.
std::string projinfo_wkt1(const std::string& text)
{
    bool ok = false;
    const std::string out = ::oracle::run(
        std::string(wkt_oracle_support::projinfo_program) + " -q -o WKT1_GDAL --single-line " + shell_word(text), ok);
    return ok ? wkt_oracle_support::trimmed(out) : std::string();
}

// PROJ's ESRI form of an EPSG system, as a ".prj" file holds it.
std::string projinfo_esri(const std::string& code)
{
    bool ok = false;
    const std::string out = ::oracle::run(
        std::string(wkt_oracle_support::projinfo_program) + " -q -o WKT1_ESRI --single-line " + code, ok);
    return ok ? wkt_oracle_support::trimmed(out) : std::string();
}

// A vertical system as it matters for heights: the kind of datum, the unit, the direction, and
// the datum's name with ESRI's underscores read as blanks.
struct vertical_meaning {
    std::string datum;
    int32_t type = 0;
    double unit = 0.0;
    int32_t direction = 0;
};

std::string blanks_for_underscores(std::string text)
{
    for (char& c : text) {
        c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

vertical_meaning meaning_of(const vertical_datum& vd)
{
    return {blanks_for_underscores(vd.identity.name), vd.datum_type, vd.unit.factor, vd.axis_direction};
}

// The meaning of a VERT_CS node as PROJ wrote it (its own text, not read by our reader).
vertical_meaning meaning_of(const wkt_object& vert_cs)
{
    vertical_meaning out;
    if (const wkt_object* datum = vert_cs.find_child("VERT_DATUM")) {
        out.datum = blanks_for_underscores(datum->name());
        out.type = datum->value_as_int(1);
    }
    if (const wkt_object* unit = vert_cs.find_child("UNIT")) {
        out.unit = unit->value_as_double(1);
    }
    if (const wkt_object* axis = vert_cs.find_child("AXIS")) {
        out.direction = axis->value(1) == "UP" ? 1 : axis->value(1) == "DOWN" ? -1 : 0;
    }
    return out;
}

// The VERT_CS that PROJ makes of a text; an empty node when it made none.
wkt_object projs_vertical_system(const std::string& text)
{
    const std::string written = projinfo_wkt1(text);
    const wkt_object tree(written.data(), written.size());
    const wkt_object* vertical = tree.find("VERT_CS");
    return vertical != nullptr ? *vertical : wkt_object();
}

void expect_same_meaning(const vertical_meaning& ours, const vertical_meaning& theirs, bool compare_names)
{
    if (compare_names) {
        EXPECT_EQ(ours.datum, theirs.datum);
    }
    EXPECT_EQ(ours.type, theirs.type);
    EXPECT_NEAR(ours.unit, theirs.unit, 1e-15);
    EXPECT_EQ(ours.direction, theirs.direction);
}

using wkt_read_result::read;
using wkt_read_result::read_result;

// An ESRI text of a vertical system, where it comes from, and whether PROJ keeps its datum's name
// (it renames the datums it knows by an alias: "Sea_Level" is "Instantaneous Water Level").
struct esri_case {
    std::string label;
    std::string text;
    bool same_names = true;
};

// The texts written by hand (no oracle needed to make them).
std::vector<esri_case> handwritten_esri_cases()
{
    return {
        // The form of a NAVD88 ".prj" file; with an authority on the system and on its datum.
        {"NAVD88 .prj",
         R"(VERTCS["NAVD_1988",VDATUM["North_American_Vertical_Datum_1988"],PARAMETER["Vertical_Shift",0.0],)"
         R"(PARAMETER["Direction",1.0],UNIT["Meter",1.0]])"},
        {"MSL depth with codes",
         R"(VERTCS["MSL_Depth",VDATUM["Mean_Sea_Level",AUTHORITY["EPSG",5100]],PARAMETER["Vertical_Shift",0.0],)"
         R"(PARAMETER["Direction",-1.0],UNIT["Foot",0.3048],AUTHORITY["EPSG",5715]])"},
        // Heights above the ellipsoid of a geodetic datum, upwards and downwards.
        {"ellipsoidal heights",
         R"(VERTCS["WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
         R"(PARAMETER["Vertical_Shift",0.0],PARAMETER["Direction",1.0],UNIT["Meter",1.0]])",
         false},
        {"ellipsoidal depths",
         R"(VERTCS["WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
         R"(PARAMETER["Vertical_Shift",0.0],PARAMETER["Direction",-1.0],UNIT["Meter",1.0]])",
         false},
    };
}

std::vector<esri_case> esri_vertical_cases()
{
    std::vector<esri_case> cases = handwritten_esri_cases();
    // PROJ's own ESRI texts of EPSG systems: metres and US survey feet, heights and depths.
    for (const auto& [code, same] : std::vector<std::pair<int, bool>>{{5703, true}, {6360, true}, {5714, true},
                                                                      {5715, true}, {3855, true}, {5831, false}}) {
        cases.push_back({"EPSG:" + std::to_string(code), projinfo_esri("EPSG:" + std::to_string(code)), same});
    }
    return cases;
}

// Each ESRI vertical system reads into one vertical datum that means what PROJ's VERT_CS of the
// same text means: datum (by name), VERT_DATUM type, unit and axis direction.
TEST(EsriVerticalSystems, ReadAsProjReadsThem)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(wkt_oracle_support::projinfo_program),
                         "projinfo (package proj-bin)");
    for (const esri_case& c : esri_vertical_cases()) {
        SCOPED_TRACE(c.label + ": " + c.text);
        ASSERT_FALSE(c.text.empty());
        coordinate_manager m;
        const read_result r = read(c.text, m);
        ASSERT_TRUE(r.ok) << r.messages;
        EXPECT_EQ(r.messages, "");
        ASSERT_EQ(m.vertical_datum_count(), 1);
        const vertical_datum& vd = m.vertical_datums().front();
        EXPECT_EQ(vd.datum_index(), -1); // no horizontal system to stand on
        EXPECT_NEAR(m.linear_unit().factor, vd.unit.factor, 1e-15);
        const wkt_object theirs = projs_vertical_system(c.text);
        ASSERT_EQ(theirs.keyword, "VERT_CS") << "PROJ read no vertical system";
        expect_same_meaning(meaning_of(vd), meaning_of(theirs), c.same_names);
        // The codes written in the text are kept.
        const wkt_object esri(c.text.data(), c.text.size());
        if (const wkt_object* code = esri.children.front().find_child("AUTHORITY")) {
            EXPECT_EQ(vd.authority, authority(code->value(0), code->value_as_int(1)));
        }
    }
}

// ESRI writes a compound system as a horizontal and a vertical system side by side. It reads as
// the COMPD_CS that PROJ makes of it reads: one geodetic datum, the vertical datum tied to it, the
// same units; and heights of a point come out the same in the set-up's own unit.
TEST(EsriVerticalSystems, BesideAHorizontalSystemReadAsProjsCompound)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(wkt_oracle_support::projinfo_program),
                         "projinfo (package proj-bin)");
    // NAD83 + NAVD88 height (ftUS), NAD83 / UTM 15N + NAVD88 height (ftUS), WGS 84 + MSL depth.
    for (const char* code : {"EPSG:4269+6360", "EPSG:26915+6360", "EPSG:4326+5715"}) {
        const std::string esri = projinfo_esri(code);
        SCOPED_TRACE(std::string(code) + ": " + esri);
        ASSERT_NE(esri.find("VERTCS"), std::string::npos);
        const std::string compound = projinfo_wkt1(esri);
        ASSERT_EQ(compound.rfind("COMPD_CS[", 0), 0u) << compound;

        coordinate_manager ours;
        coordinate_manager theirs;
        const read_result r = read(esri, ours);
        ASSERT_TRUE(r.ok) << r.messages;
        ASSERT_TRUE(read(compound, theirs).ok);
        ASSERT_EQ(ours.datum_count(), 1);
        ASSERT_EQ(ours.vertical_datum_count(), 1);
        const vertical_datum& a = ours.vertical_datums().front();
        const vertical_datum& b = theirs.vertical_datums().front();
        EXPECT_EQ(a.datum_index(), 0);
        EXPECT_EQ(a.datum_name(), ours.datum_name());
        expect_same_meaning(meaning_of(a), meaning_of(b), true);
        EXPECT_NEAR(ours.linear_unit().factor, theirs.linear_unit().factor, 1e-15);
        EXPECT_EQ(ours.map_projection() != nullptr, theirs.map_projection() != nullptr);

        // An ellipsoidal height of 10 m in the set-up's own unit: US survey feet
        // (1200/3937 m) for the geographic system in feet; the projected system's heights are in
        // its grid unit, the metre, in both readings.
        const double expected = std::string(code) == "EPSG:4269+6360" ? 10.0 / (1200.0 / 3937.0) : 10.0;
        for (coordinate_manager* m : {&ours, &theirs}) {
            m->set_source(point3{-93.0, 40.0, 10.0}, m->current_datum_index(), 0x1212);
            const point3 p = m->target(m->current_datum_index(), 0x8212);
            EXPECT_NEAR(p.z, expected, 1e-9);
        }
    }
}

// What cannot be honoured is refused, with the reason first in the message chain: a shift of the
// heights (no reader agrees on its sign), a direction that is neither up nor down, a parameter of
// unknown meaning, and nodes without their names. Inside a COMPD_CS the chain goes on outwards.
TEST(EsriVerticalSystems, WhatCannotBeHonouredIsRefused)
{
    const std::string tail = ",UNIT[\"Meter\",1.0]]";
    struct refusal {
        std::string text;
        std::string messages;
    };
    const std::vector<refusal> cases = {
        {"VERTCS[\"V\",VDATUM[\"D\"],PARAMETER[\"Vertical_Shift\",5.0],PARAMETER[\"Direction\",1.0]" + tail,
         "VERTCS with a Vertical_Shift of 5.0 is not supported: only heights without a shift (0) are read."},
        {"VERTCS[\"V\",VDATUM[\"D\"],PARAMETER[\"Vertical_Shift\",\"x\"]" + tail,
         "VERTCS with a Vertical_Shift of x is not supported: only heights without a shift (0) are read."},
        {"VERTCS[\"V\",VDATUM[\"D\"],PARAMETER[\"Direction\",2.0]" + tail,
         "VERTCS Direction 2.0 is neither 1 (heights) nor -1 (depths)."},
        {"VERTCS[\"V\",VDATUM[\"D\"],PARAMETER[\"Direction\"]" + tail,
         "VERTCS Direction  is neither 1 (heights) nor -1 (depths)."},
        {"VERTCS[\"V\",VDATUM[\"D\"],PARAMETER[\"Scale\",1.0]" + tail, "Unknown parameter Scale in VERTCS."},
        {"VERTCS[VDATUM[\"D\"]" + tail, "No parameters detected in VERTCS parameter list."},
        {"VERTCS[\"V\",VDATUM[]" + tail, "No parameters detected in VDATUM parameter list of VERTCS."},
        {"VERTCS[\"V\",DATUM[]" + tail, "No parameters detected in DATUM parameter list of VERTCS."},
        // Heights need a datum to refer to and a unit factor to be read with; the unit's name
        // does not stand in for a factor that is missing, zero or not a number.
        {"VERTCS[\"V\",PARAMETER[\"Direction\",-1.0]" + tail,
         "VERTCS V has no VDATUM or DATUM: its heights refer to nothing."},
        {"VERTCS[\"V\",VDATUM[\"D\"],UNIT[\"Meter\",0.0]]", "VERTCS unit Meter has no positive finite factor (0.0)."},
        {"VERTCS[\"V\",VDATUM[\"D\"],UNIT[\"Meter\",nan]]", "VERTCS unit Meter has no positive finite factor (nan)."},
        {"VERTCS[\"V\",VDATUM[\"D\"],UNIT[\"Meter\"]]", "VERTCS unit Meter has no positive finite factor."},
        {"VERTCS[\"V\",VDATUM[\"D\"],UNIT[\"Meter\",-1.0]]", "VERTCS unit Meter has no positive finite factor (-1.0)."},
        {"VERTCS[\"V\",VDATUM[\"D\"],UNIT[\"Meter\",1e999]]", "VERTCS unit Meter has no positive finite factor (1e999)."},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.text);
        coordinate_manager m;
        const read_result r = read(c.text, m);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.messages, c.messages + "Could not construct Vertical CRS.Creation of Vertical CRS failed.");
        EXPECT_EQ(m.vertical_datum_count(), 0);
    }
    coordinate_manager m;
    const read_result inside = read("COMPD_CS[\"C\"," + cases.front().text + "]", m);
    EXPECT_FALSE(inside.ok);
    EXPECT_EQ(inside.messages, cases.front().messages +
                                   "Could not construct Vertical CRS.Vertical CRS failure inside a Compound CRS."
                                   "Creation of Compound CRS failed.");
    // A shift of zero written in any form, and no parameters at all, are heights as they stand.
    for (const char* shift : {"0", "0.0", "-0", "0E0"}) {
        coordinate_manager zero;
        EXPECT_TRUE(read(std::string("VERTCS[\"V\",VDATUM[\"D\"],PARAMETER[\"vertical shift\",") + shift + "]" + tail,
                         zero)
                        .ok)
            << shift;
    }
    coordinate_manager bare;
    ASSERT_TRUE(read("VERTCS[\"V\",VDATUM[\"D\"]" + tail, bare).ok);
    EXPECT_EQ(bare.vertical_datums().front().axis_direction, 1);
}

// The node conversion itself: the VERT_CS an ESRI VERTCS stands for, node by node, and the
// definition-wide replacement that leaves what it cannot turn in place.
TEST(EsriVerticalSystems, EquivalentVertCsNodes)
{
    const std::string esri =
        R"(VERTCS["MSL_Depth",VDATUM["Mean_Sea_Level",AUTHORITY["EPSG",5100]],PARAMETER["Vertical_Shift",0.0],)"
        R"(PARAMETER["Direction",-1.0],UNIT["Foot",0.3048],AUTHORITY["EPSG",5715]])";
    const wkt_object tree(esri.data(), esri.size());
    wkt_object vert_cs;
    std::string messages;
    ASSERT_TRUE(wkt::esri_vertical_to_vert_cs(tree.children.front(), vert_cs, messages));
    EXPECT_EQ(vert_cs.to_text(), R"(VERT_CS["MSL_Depth",VERT_DATUM["Mean_Sea_Level",2005,AUTHORITY["EPSG",5100]],)"
                                 R"(UNIT["Foot",0.3048],AXIS["Depth",DOWN],AUTHORITY["EPSG",5715]])");
    EXPECT_EQ(messages, "");

    const std::string definition =
        R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
        R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],)" +
        esri + R"(,VERTCS["Shifted",VDATUM["D"],PARAMETER["Vertical_Shift",1.0]])";
    wkt_object root(definition.data(), definition.size());
    EXPECT_FALSE(wkt::esri_vertical_systems_to_vert_cs(root, messages));
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.children[0].keyword, "GEOGCS");
    EXPECT_EQ(root.children[1], vert_cs);
    EXPECT_EQ(root.children[2].keyword, "VERTCS");
    EXPECT_EQ(messages, "VERTCS with a Vertical_Shift of 1.0 is not supported: only heights without a shift (0) are "
                        "read.");
}

// Every vertical system read writes back, in both writer modes, as a text that our reader reads
// as the same vertical datum (names, codes, unit, direction, kind, the datum it stands on) and
// the same set-up unit, and that PROJ reads as the same vertical system as the text first read.
TEST(VerticalSystemsWriteBack, ReadWriteReadIsTheSameSystem)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(wkt_oracle_support::projinfo_program),
                         "projinfo (package proj-bin)");
    std::vector<std::string> texts;
    // GDAL's VERT_CS alone (depths, US survey feet) and in a compound system. (Not a projected
    // system with heights in another unit: a set-up has one linear unit, and a VERT_CS beside a
    // PROJCS takes the grid's.)
    for (const int code : {5715, 6360}) {
        texts.push_back(wkt_oracle_support::projinfo_text("-o WKT1_GDAL --single-line", code));
    }
    texts.push_back(projinfo_wkt1("EPSG:4326+5715"));
    texts.push_back(projinfo_wkt1("EPSG:4269+6360"));
    // The ESRI forms, alone and beside a horizontal system.
    for (const esri_case& c : handwritten_esri_cases()) {
        texts.push_back(c.text);
    }
    texts.push_back(projinfo_esri("EPSG:4269+6360"));
    texts.push_back(projinfo_esri("EPSG:4326+5715"));

    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_FALSE(text.empty());
        coordinate_manager first;
        ASSERT_TRUE(read(text, first).ok);
        ASSERT_EQ(first.vertical_datum_count(), 1);
        const vertical_datum& a = first.vertical_datums().front();
        const wkt_object projs_first = projs_vertical_system(text);
        ASSERT_EQ(projs_first.keyword, "VERT_CS");
        for (const int32_t mode : {0, 1}) {
            coordinate_manager copy(first);
            wkt_writer writer(mode);
            const std::string written = writer.write_string(copy, false);
            ASSERT_FALSE(written.empty()) << writer.error_text;
            EXPECT_EQ(writer.error_text, "");
            coordinate_manager again;
            const read_result r = read(written, again);
            ASSERT_TRUE(r.ok) << written << "\n" << r.messages;
            ASSERT_EQ(again.vertical_datum_count(), 1) << written;
            const vertical_datum& b = again.vertical_datums().front();
            EXPECT_EQ(b.name, a.name);
            EXPECT_EQ(b.identity.name, a.identity.name);
            EXPECT_EQ(b.identity.authority, a.identity.authority);
            EXPECT_EQ(b.authority, a.authority);
            EXPECT_EQ(b.unit.factor, a.unit.factor);
            EXPECT_EQ(b.axis_direction, a.axis_direction);
            EXPECT_EQ(b.datum_type, a.datum_type);
            EXPECT_EQ(b.datum_name(), a.datum_name());
            EXPECT_EQ(b.datum_index(), a.datum_index());
            EXPECT_EQ(again.linear_unit().factor, first.linear_unit().factor);
            EXPECT_EQ(again.datum_count(), first.datum_count());
            // PROJ reads the written text as the system it read from the original (its datum names
            // aside: PROJ gives ESRI's names its own, and ours keep them as written). The VERT_CS
            // is the same in both modes.
            if (mode == 0) {
                expect_same_meaning(meaning_of(projs_vertical_system(written)), meaning_of(projs_first), false);
            }
        }
    }
}

// A writer that cannot write a set-up says so: false, the reason, and nothing in the node; the
// text form is then empty. Nothing to write, an unnamed current geographic system, and height
// models without a geographic system to relate them to.
TEST(VerticalSystemsWriteBack, UnwritableSetUpsFailWithTheirReason)
{
    struct unwritable {
        std::string label;
        coordinate_manager setup;
        std::string reason;
    };
    std::vector<unwritable> cases;
    cases.push_back({"empty", coordinate_manager(), "The set-up has no coordinate system to write."});
    {
        coordinate_manager unnamed;
        unnamed.add_datum(geodetic_datum("", grs_1980(), greenwich()));
        unnamed.select_datum(0);
        cases.push_back({"unnamed geographic", std::move(unnamed),
                         "The current geographic system has no name; the set-up cannot be written."});
    }
    {
        coordinate_manager offset;
        vertical_datum vd("Chart datum");
        ASSERT_NE(vd.add_fixed_offset(1.5, "", -1), nullptr);
        offset.add_vertical_datum(vd);
        cases.push_back({"offset without datum", std::move(offset),
                         "The height models of vertical system \"Chart datum\" cannot be written without a geographic "
                         "system."});
    }
    for (unwritable& c : cases) {
        SCOPED_TRACE(c.label);
        wkt_writer writer(0);
        wkt_object node;
        EXPECT_FALSE(writer.write_object(c.setup, node, false));
        EXPECT_TRUE(node.children.empty());
        EXPECT_EQ(writer.error_text, c.reason);
        EXPECT_EQ(writer.write_string(c.setup, true), "");
        EXPECT_EQ(writer.error_text, c.reason);
    }
    transform_manager none;
    wkt_writer writer(0);
    EXPECT_EQ(writer.write_string(none), "");
    EXPECT_EQ(writer.error_text, "The set-up list is empty.");
}

} // namespace wkt_vertical_systems_test
