// Drawing files: what we write is read back by GDAL's own programs (ogrinfo) and by us; drawings
// made by ogr2ogr from a CSV of WKT geometries read as the geometries given; DWG writing and
// unreadable files fail.
#include "cad/drawings/drawing_files.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Vexlo::cad::drawings;

namespace drawing_files_test {

bool have_gdal_programs()
{
    return vexlo_test::program_available("/usr/bin/ogrinfo") && vexlo_test::program_available("/usr/bin/ogr2ogr");
}

class DrawingFiles : public ::testing::TestWithParam<drawing_format> {
protected:
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string file(const std::string& name) const { return (folder / name).string(); }
    std::string extension() const { return GetParam() == drawing_format::dxf ? ".dxf" : ".dgn"; }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexlo_drawings_" + std::to_string(::getpid()));
};

drawing sample()
{
    drawing d;
    d.layers = {"7", "12"};
    entity p;
    p.layer = "7";
    p.colour = 4;
    p.vertices = {{452001.25, 6105002.5, -3.75}};
    entity l;
    l.kind = entity_kind::line;
    l.layer = "12";
    l.colour = 2;
    l.vertices = {{452000.0, 6105000.0, -1.0}, {452010.0, 6105000.0, -2.0}, {452010.0, 6105010.0, -3.0}};
    entity ring = l;
    ring.closed = true;
    ring.layer = "7";
    ring.colour = 14;
    entity t;
    t.kind = entity_kind::text;
    t.layer = "12";
    t.colour = 1;
    t.text = "Buoy 5";
    t.text_height = 2.5;
    t.vertices = {{452005.0, 6105005.0, 0.0}};
    d.entities = {p, l, ring, t};
    return d;
}

TEST_P(DrawingFiles, WrittenDrawingReadsBackThroughOgrinfoAndUs)
{
    VEXLO_REQUIRE_ORACLE(have_gdal_programs(), "ogrinfo and ogr2ogr (package gdal-bin)");
    const drawing d = sample();
    const std::string path = file("plan" + extension());
    write_drawing(d, path, GetParam());

    const std::string listing = oracle::run("/usr/bin/ogrinfo -ro -al '" + path + "' 2>/dev/null");
    EXPECT_NE(listing.find("Feature Count: 4"), std::string::npos) << listing;
    EXPECT_NE(listing.find("452001.25 6105002.5 -3.75"), std::string::npos) << listing;
    EXPECT_NE(listing.find("452010 6105010 -3"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Buoy 5"), std::string::npos) << listing;
    EXPECT_NE(listing.find(GetParam() == drawing_format::dxf ? "Layer (String) = 12" : "Level (Integer) = 12"),
              std::string::npos)
        << listing;

    const drawing back = read_drawing(path, GetParam());
    ASSERT_EQ(back.entities.size(), d.entities.size());
    EXPECT_EQ(back.layers, d.layers);
    for (size_t i = 0; i < d.entities.size(); ++i) {
        const entity& a = d.entities[i];
        const entity& b = back.entities[i];
        EXPECT_EQ(b.kind, a.kind) << i;
        EXPECT_EQ(b.layer, a.layer) << i;
        EXPECT_EQ(b.colour, a.colour) << i;
        EXPECT_EQ(b.closed, a.closed) << i;
        EXPECT_EQ(b.text, a.text) << i;
        ASSERT_EQ(b.vertices.size(), a.vertices.size()) << i;
        // DGN stores integer units of the seed file's resolution.
        const double tolerance = GetParam() == drawing_format::dgn ? 1e-3 : 1e-9;
        for (size_t k = 0; k < a.vertices.size(); ++k) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(b.vertices[k][c], a.vertices[k][c], tolerance) << i << "/" << k;
            }
        }
    }
    // A second write replaces the file.
    drawing one = d;
    one.entities.resize(1);
    write_drawing(one, path, GetParam());
    EXPECT_EQ(read_drawing(path, GetParam()).entities.size(), 1u);
}

TEST_P(DrawingFiles, ReadsDrawingsMadeByOgr2ogr)
{
    VEXLO_REQUIRE_ORACLE(have_gdal_programs(), "ogrinfo and ogr2ogr (package gdal-bin)");
    const std::string csv = file("source.csv");
    std::ofstream(csv) << "WKT,Layer,Level\n"
                          "\"LINESTRING Z (10 20 1,30 40 2,50 20 3)\",roads,3\n"
                          "\"POINT Z (5 6 7)\",marks,4\n"
                          "\"LINESTRING Z (0 0 0,10 0 0,10 10 0,0 0 0)\",roads,3\n";
    const std::string path = file("made" + extension());
    const std::string driver = GetParam() == drawing_format::dxf ? "DXF" : "DGN";
    oracle::run("/usr/bin/ogr2ogr -f " + driver + (GetParam() == drawing_format::dgn ? " -dsco 3D=YES -dsco ORIGIN=0,0,0" : "") +
                " '" + path + "' '" + csv + "' -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO 2>/dev/null");
    const drawing d = read_drawing(path, GetParam());
    ASSERT_EQ(d.entities.size(), 3u);
    EXPECT_EQ(d.entities[0].kind, entity_kind::line);
    ASSERT_EQ(d.entities[0].vertices.size(), 3u);
    EXPECT_NEAR(d.entities[0].vertices[1][0], 30.0, 1e-3);
    EXPECT_NEAR(d.entities[0].vertices[2][2], 3.0, 1e-3);
    EXPECT_EQ(d.entities[1].kind, entity_kind::point);
    EXPECT_NEAR(d.entities[1].vertices[0][2], 7.0, 1e-3);
    EXPECT_TRUE(d.entities[2].closed);
    EXPECT_EQ(d.entities[2].vertices.size(), 3u);
    if (GetParam() == drawing_format::dxf) {
        EXPECT_EQ(d.entities[0].layer, "roads");
        EXPECT_EQ(d.layers, (std::vector<std::string>{"roads", "marks"}));
    } else {
        EXPECT_EQ(d.entities[0].layer, "3");
        EXPECT_EQ(d.entities[1].layer, "4");
    }
}

// Each of the 16 colours written to DGN shows in GDAL/OGR (ogrinfo's pen colour, from the DGN
// colour table) as a colour near ours: no channel further off than the 0x55 steps between the
// project's colours (written straight as DGN indices, cyan showed as red); and reads back as
// itself.
TEST(DgnColours, ShowInOgrinfoAsTheProjectsColours)
{
    VEXLO_REQUIRE_ORACLE(have_gdal_programs(), "ogrinfo and ogr2ogr (package gdal-bin)");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexlo_dgn_colours_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "colours.dgn").string();
    // The project's 16 colours (the EGA palette), independent of the code's table.
    const unsigned ega[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                              0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    drawing d;
    d.layers = {"1"};
    for (int c = 0; c < 16; ++c) {
        entity l;
        l.kind = entity_kind::line;
        l.layer = "1";
        l.colour = c;
        l.vertices = {{0.0, double(c), 0.0}, {10.0, double(c), 0.0}};
        d.entities.push_back(l);
    }
    write_drawing(d, path, drawing_format::dgn);
    const std::string listing = oracle::run("/usr/bin/ogrinfo -ro -al -q '" + path + "' 2>/dev/null");
    std::vector<unsigned> shown;
    for (size_t at = 0; (at = listing.find("PEN(", at)) != std::string::npos; ++at) {
        const size_t c = listing.find("c:#", at);
        ASSERT_NE(c, std::string::npos) << listing;
        shown.push_back(static_cast<unsigned>(std::stoul(listing.substr(c + 3, 6), nullptr, 16)));
    }
    ASSERT_EQ(shown.size(), 16u) << listing;
    for (int c = 0; c < 16; ++c) {
        int worst = 0;
        for (const int shift : {16, 8, 0}) {
            worst = std::max(worst, std::abs(int((shown[c] >> shift) & 0xFF) - int((ega[c] >> shift) & 0xFF)));
        }
        EXPECT_LE(worst, 0x55) << "colour " << c << " shows as #" << std::hex << shown[c];
    }
    const drawing back = read_drawing(path, drawing_format::dgn);
    ASSERT_EQ(back.entities.size(), 16u);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(back.entities[c].colour, c);
    }
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawingFiles, ::testing::Values(drawing_format::dxf, drawing_format::dgn),
                         [](const auto& info) { return info.param == drawing_format::dxf ? "Dxf" : "Dgn"; });

TEST(DrawingFilesErrors, RefusedWritesAndUnreadableFiles)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_drawings_e" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string dwg = (folder / "plan.dwg").string();
    EXPECT_THROW(write_drawing(sample(), dwg, drawing_format::dwg), drawing_error);
    EXPECT_FALSE(std::filesystem::exists(dwg));
    drawing bad;
    bad.entities.push_back({});
    EXPECT_THROW(write_drawing(bad, (folder / "bad.dxf").string(), drawing_format::dxf), drawing_error);
    const std::string junk = (folder / "junk.dxf").string();
    std::ofstream(junk) << "not a drawing\n";
    for (const auto f : {drawing_format::dxf, drawing_format::dgn, drawing_format::dwg}) {
        EXPECT_THROW(read_drawing(junk, f), drawing_error);
        EXPECT_THROW(read_drawing((folder / "missing.dxf").string(), f), drawing_error);
    }
    std::filesystem::remove_all(folder);
}

} // namespace drawing_files_test
