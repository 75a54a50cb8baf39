// Drawing files: what we write is read back by GDAL's own programs (ogrinfo) and by us; drawings
// made by ogr2ogr from a CSV of WKT geometries read as the geometries given; DWG writing and
// unreadable files fail.
#include "cad/drawings/drawing_files.h"

#include "cad/drawings/tests/ezdxf_oracle.h"
#include "testing/numeric_locale.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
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

// GDAL's python bindings read a drawing back: per feature, its layer (DXF's Layer field or DGN's
// level), its text (UTF-8 bytes as hex, so any character survives the trip), its label's size
// (0 without one) and its vertices.
const char* ogr_reader_script = R"(
import re, sys
from osgeo import ogr
ogr.UseExceptions()
ds = ogr.Open(sys.stdin.readline().rstrip('\n'))
for layer in ds:
    for f in layer:
        def field(name):
            i = f.GetFieldIndex(name)
            return str(f.GetField(i)) if i >= 0 and f.IsFieldSetAndNotNull(i) else ''
        g = f.GetGeometryRef()
        points = g.GetPoints() if g is not None else []
        size = re.search(r'LABEL\(.*[(,]s:(-?[0-9.]+)', f.GetStyleString() or '')
        print((field('Layer') or field('Level')).encode().hex(), field('Text').encode().hex() or '-',
              size.group(1) if size else '0', ' '.join(repr(c) for p in points for c in p))
)";

struct ogr_feature {
    std::string layer;
    std::string text;
    double size = 0.0;               // the label's size
    std::vector<double> coordinates; // x, y, z of each vertex
};

using dxf_oracle::have_ogr_python;

std::vector<ogr_feature> ogr_features(const std::string& path)
{
    std::vector<ogr_feature> out;
    for (const std::string& line : vexlo_test::run_python(ogr_reader_script, {path})) {
        std::istringstream fields(line);
        std::string layer, text;
        double size = 0.0;
        fields >> layer >> text >> size;
        ogr_feature f{vexlo_test::from_hex(layer), text == "-" ? "" : vexlo_test::from_hex(text), size, {}};
        for (double c = 0; fields >> c;) {
            f.coordinates.push_back(c);
        }
        out.push_back(std::move(f));
    }
    return out;
}

entity text_entity(const std::string& text, const std::string& layer = "1")
{
    entity t;
    t.kind = entity_kind::text;
    t.layer = layer;
    t.text = text;
    t.text_height = 2.0;
    t.vertices = {{10.0, 20.0, 0.0}};
    return t;
}

// Texts come back as written, from GDAL's reading and from ours: quotes at both ends (once
// stripped on reading), DXF's special codes (%%d, %%c, %%p, braces; once written bare and read
// as °, ⌀, ± and dropped braces), OGR's own escapes and a text long enough for DXF to split.
TEST_P(DrawingFiles, TextsReadBackAsWritten)
{
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), dxf_oracle::ogr_python_package);
    std::string long_text;
    for (int i = 0; i < 40; ++i) {
        long_text += "{%%d}";
    }
    const std::vector<std::string> texts = {
        "\"hi\"", "A=\"hi\"", "\"", "\"\"", "50%%d", "%%c12", "%%P5", "%%%", "%%%d", "100%", "{brace}", "}{", "a\\{b\\}",
        "back\\slash", "\\P \\~ \\U+0041", "caret ^J", "t:\"x\",c:#ff0000)", "Ünï 50° ⌀12 ±", long_text};
    drawing d;
    d.layers = {"1"};
    for (const std::string& t : texts) {
        d.entities.push_back(text_entity(t));
    }
    const std::string path = file("texts" + extension());
    write_drawing(d, path, GetParam());

    const std::vector<ogr_feature> ogr = ogr_features(path);
    const drawing back = read_drawing(path, GetParam());
    ASSERT_EQ(ogr.size(), texts.size());
    ASSERT_EQ(back.entities.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(ogr[i].text, texts[i]) << "GDAL's reading, text " << i;
        EXPECT_EQ(back.entities[i].text, texts[i]) << "our reading, text " << i;
        EXPECT_EQ(back.entities[i].kind, entity_kind::text) << i;
    }
}

// Vertices keep at least the millimetre: DXF as written (its numbers carry 15 digits), DGN to
// the grid step its header documents (a step of 1e-6 units for a drawing within 2147 units of
// its centre, 1e-3 for one 2,000 km across); GDAL's reading and ours agree. Before, DGN kept
// 0.01 by cutting off: -957.952 became -957.95.
TEST_P(DrawingFiles, CoordinatesKeepTheMillimetre)
{
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), dxf_oracle::ogr_python_package);
    struct extent_case {
        double centre[3];
        double spread; // vertices within +-spread of the centre, project units
        double step;   // DGN's grid step for such a drawing
    };
    const extent_case cases[] = {
        {{0.0, 0.0, 0.0}, 1000.0, 1e-6},
        {{452000.0, 6105000.0, -20.0}, 1000.0, 1e-6},
        {{452000.0, 6105000.0, -20.0}, 20000.0, 1e-5},
        {{500000.0, 5000000.0, 0.0}, 2000000.0, 1e-3},
    };
    std::mt19937 random(20261216);
    for (const extent_case& c : cases) {
        const auto millimetres = static_cast<int64_t>(c.spread * 1000);
        std::uniform_int_distribution<int64_t> offset(-millimetres, millimetres);
        drawing d;
        d.layers = {"1"};
        entity fixed;
        fixed.layer = "1";
        fixed.vertices = {{c.centre[0] - 957.952, c.centre[1] + 41.136, c.centre[2] + 1.2345}};
        d.entities.push_back(fixed);
        for (int i = 0; i < 60; ++i) {
            entity e;
            e.layer = "1";
            e.kind = i % 3 == 0 ? entity_kind::line : entity_kind::point;
            for (int k = 0; k < (i % 3 == 0 ? 3 : 1); ++k) {
                std::array<double, 3> v{};
                for (int a = 0; a < 3; ++a) {
                    v[a] = c.centre[a] + static_cast<double>(offset(random)) / 1000.0;
                }
                e.vertices.push_back(v);
            }
            d.entities.push_back(e);
        }
        const std::string path = file("coordinates" + extension());
        write_drawing(d, path, GetParam());
        const std::vector<ogr_feature> ogr = ogr_features(path);
        const drawing back = read_drawing(path, GetParam());
        ASSERT_EQ(ogr.size(), d.entities.size());
        ASSERT_EQ(back.entities.size(), d.entities.size());
        // DXF: the nearest double of 15 significant digits; DGN: the nearest grid point.
        const double scale = std::max({std::abs(c.centre[0]), std::abs(c.centre[1]), c.spread});
        const double tolerance = GetParam() == drawing_format::dxf ? scale * 1e-14 : c.step / 2 + scale * 1e-15;
        double worst = 0.0;
        for (size_t i = 0; i < d.entities.size(); ++i) {
            const auto& written = d.entities[i].vertices;
            ASSERT_EQ(back.entities[i].vertices.size(), written.size()) << i;
            // DGN has no point element: OGR reads a point as a line of two equal vertices.
            ASSERT_GE(ogr[i].coordinates.size(), written.size() * 3) << i;
            for (size_t k = 0; k < written.size(); ++k) {
                for (size_t a = 0; a < 3; ++a) {
                    const double theirs = ogr[i].coordinates[k * 3 + a];
                    worst = std::max(worst, std::abs(theirs - written[k][a]));
                    EXPECT_NEAR(theirs, written[k][a], tolerance) << "GDAL's reading, entity " << i << " vertex " << k;
                    EXPECT_NEAR(back.entities[i].vertices[k][a], theirs, scale * 1e-15) << "our reading, entity " << i;
                }
            }
        }
        std::printf("[  EXTENT  ] +-%g units: worst difference %.3g units\n", c.spread, worst);
    }
    // Beyond 2147483 units from the centre DGN cannot keep the millimetre: refused, not clamped.
    drawing wide;
    entity a;
    a.vertices = {{-2200000.0, 0.0, 0.0}};
    entity b;
    b.vertices = {{2200000.0, 0.0, 0.0}};
    wide.entities = {a, b};
    const std::string path = file("wide" + extension());
    if (GetParam() == drawing_format::dgn) {
        EXPECT_THROW(write_drawing(wide, path, GetParam()), drawing_error);
        EXPECT_FALSE(std::filesystem::exists(path));
    } else {
        write_drawing(wide, path, GetParam());
        EXPECT_EQ(ogr_features(path).at(1).coordinates.at(0), 2200000.0);
    }
}

// The bytes of each layer name (given as UTF-8 hex) in a DXF file as Python's cp1252 codec
// encodes them, looked up in the layer table (code 2) and on entities (code 8), after the
// file's declared code page.
const char* dxf_layer_bytes_script = R"(
import re, sys
data = open(sys.stdin.readline().rstrip('\n'), 'rb').read()
page = re.search(rb'\$DWGCODEPAGE\r?\n *3\r?\n([^\r\n]*)', data)
print(page.group(1).decode() if page else 'none')
for line in sys.stdin:
    name = bytes.fromhex(line.strip()).decode('utf-8').encode('cp1252')
    table = re.search(rb'\n *2\r?\n' + re.escape(name) + rb'\r?\n', data) is not None
    entity = re.search(rb'\n *8\r?\n' + re.escape(name) + rb'\r?\n', data) is not None
    print(int(table), int(entity))
)";

// DXF layer names come back as written, in GDAL's reading and ours, and their bytes are those of
// the declared code page (they were UTF-8 under ANSI_1252: "Ünï" read back "ÃnÃ¯"). The
// characters DXF forbids in layer names become '_'; a name the file cannot carry is refused.
// DGN keeps text sizes as 32-bit numbers of the grid's step: its step is coarse enough for the
// highest text. (Held to the finest step, a text 20 units high read back as -12.) GDAL shows
// sizes from 10 up cut to whole units, so they are compared to within one unit.
TEST(DgnTextSizes, FitTheGridStep)
{
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), dxf_oracle::ogr_python_package);
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dgn_sizes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "sizes.dgn").string();
    const double sizes[] = {0.25, 2.5, 12.5, 20.0, 150.0, 1500.0, 12000.0};
    for (const double size : sizes) {
        drawing d;
        d.layers = {"1"};
        entity near_origin = text_entity("x");
        near_origin.text_height = 2.5;
        entity high = text_entity("high");
        high.text_height = size;
        d.entities = {near_origin, high};
        write_drawing(d, path, drawing_format::dgn);
        const std::vector<ogr_feature> ogr = ogr_features(path);
        const drawing back = read_drawing(path, drawing_format::dgn);
        ASSERT_EQ(ogr.size(), 2u);
        ASSERT_EQ(back.entities.size(), 2u);
        const double tolerance = size < 10 ? 0.001 : 1.0;
        EXPECT_NEAR(ogr[1].size, size, tolerance) << "GDAL's reading";
        EXPECT_NEAR(back.entities[1].text_height, size, tolerance) << "our reading";
        EXPECT_NEAR(ogr[0].size, 2.5, 0.001);
    }
    drawing too_high;
    too_high.entities = {text_entity("x")};
    too_high.entities[0].text_height = 13000.0;
    EXPECT_THROW(write_drawing(too_high, path, drawing_format::dgn), drawing_error);
    std::filesystem::remove_all(folder);
}

// Under a comma-decimal locale (de_DE, which writes 2.5 as "2,5") drawings read and write their
// numbers with '.': texts written 2.5 high read back 2.5 in both formats, vertices as written,
// and the text GDAL/OGR draws itself for a DIMENSION without its block reads at the height it
// reads at in the "C" locale (the default dimension style's 0.18). Before, the DGN writer gave
// GDAL the height as "2,5", which it read as 2 (and the text came back 0.002 high), and the
// reader took GDAL's "0.18" as 0.
TEST(DrawingLocale, NumbersDoNotFollowTheLocale)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_drawing_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string dimension = (folder / "dimension.dxf").string();
    std::ofstream(dimension, std::ios::binary)
        << "0\nSECTION\n2\nENTITIES\n0\nDIMENSION\n8\n0\n100\nAcDbEntity\n100\nAcDbDimension\n10\n0\n20\n5\n30\n0\n"
           "11\n5\n21\n5\n31\n0\n70\n32\n100\nAcDbAlignedDimension\n13\n0\n23\n0\n33\n0\n14\n10\n24\n0\n34\n0\n"
           "100\nAcDbRotatedDimension\n0\nENDSEC\n0\nEOF\n";
    const auto text_heights = [&] {
        std::vector<double> heights;
        for (const entity& e : read_drawing(dimension, drawing_format::dxf).entities) {
            if (e.kind == entity_kind::text) {
                heights.push_back(e.text_height);
            }
        }
        return heights;
    };
    const std::vector<double> in_c = text_heights();
    ASSERT_EQ(in_c.size(), 1u);
    EXPECT_GT(in_c[0], 0.1);
    vexlo_test::numeric_locale comma;
    VEXLO_REQUIRE_ORACLE(comma.active(), "the de_DE.UTF-8 locale (scripts/install-deps.sh makes it)");
    EXPECT_EQ(text_heights(), in_c);
    for (const drawing_format format : {drawing_format::dxf, drawing_format::dgn}) {
        const bool dxf = format == drawing_format::dxf;
        SCOPED_TRACE(dxf ? "DXF" : "DGN");
        const std::string path = (folder / (dxf ? "sample.dxf" : "sample.dgn")).string();
        const drawing written = sample();
        write_drawing(written, path, format);
        const drawing back = read_drawing(path, format);
        ASSERT_EQ(back.entities.size(), written.entities.size());
        for (size_t i = 0; i < written.entities.size(); ++i) {
            EXPECT_NEAR(back.entities[i].text_height, written.entities[i].text_height, dxf ? 0.0 : 1e-6) << "entity " << i;
            ASSERT_EQ(back.entities[i].vertices.size(), written.entities[i].vertices.size()) << "entity " << i;
            for (size_t k = 0; k < written.entities[i].vertices.size(); ++k) {
                for (size_t c = 0; c < 3; ++c) {
                    EXPECT_NEAR(back.entities[i].vertices[k][c], written.entities[i].vertices[k][c], 1e-6) << "entity " << i;
                }
            }
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(DxfLayerNames, ReadBackAsWrittenInTheDeclaredCodePage)
{
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), dxf_oracle::ogr_python_package);
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_layers_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct layer_case {
        std::string written;
        std::string read; // what DXF keeps
    };
    const std::vector<layer_case> cases = {
        {"Ünï", "Ünï"},
        {"Straße über Öl", "Straße über Öl"},
        {"café 5° ±0,5 µ ½", "café 5° ±0,5 µ ½"},
        {"ÿ¡¿×÷ «»", "ÿ¡¿×÷ «»"},
        {"plain 7", "plain 7"},
        {"a/b:c", "a_b_c"},
        {"<q>\"*?|=;'\\", "_q_________"},
    };
    drawing d;
    for (const layer_case& c : cases) {
        d.layers.push_back(c.written);
        d.entities.push_back(text_entity("on " + c.written, c.written));
    }
    const std::string path = (folder / "layers.dxf").string();
    write_drawing(d, path, drawing_format::dxf);

    const std::vector<ogr_feature> ogr = ogr_features(path);
    const drawing back = read_drawing(path, drawing_format::dxf);
    ASSERT_EQ(ogr.size(), cases.size());
    ASSERT_EQ(back.entities.size(), cases.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ogr[i].layer, cases[i].read) << "GDAL's reading, layer " << i;
        EXPECT_EQ(back.entities[i].layer, cases[i].read) << "our reading, layer " << i;
        EXPECT_EQ(back.entities[i].text, "on " + cases[i].written) << i;
        names.push_back(vexlo_test::to_hex(cases[i].read));
    }
    std::vector<std::string> input = {path};
    input.insert(input.end(), names.begin(), names.end());
    const std::vector<std::string> bytes = vexlo_test::run_python(dxf_layer_bytes_script, input);
    ASSERT_EQ(bytes.size(), cases.size() + 1);
    EXPECT_EQ(bytes[0], "ANSI_1252");
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(bytes[i + 1], "1 1") << "layer table, entity: layer " << i;
    }

    // Names with characters beyond Latin-1 (also those Windows-1252 has at 0x80..0x9F, which
    // GDAL reads as control characters), control characters and bytes that are not UTF-8 fail,
    // and leave no file.
    for (const std::string& name : {std::string("Глубина"), std::string("漢字"), std::string("€uro"),
                                    std::string("‘q’"), std::string("Œ"), std::string("tab\there"),
                                    std::string("new\nline"), std::string("\xff\xfe"), std::string("cut \xc3")}) {
        drawing bad;
        bad.layers = {name};
        bad.entities = {text_entity("x", name)};
        const std::string refused = (folder / "refused.dxf").string();
        EXPECT_THROW(write_drawing(bad, refused, drawing_format::dxf), drawing_error) << name;
        EXPECT_FALSE(std::filesystem::exists(refused)) << name;
    }
    std::filesystem::remove_all(folder);
}

// ezdxf reads a DXF file back: per entity of the model space, its layer, its text (UTF-8 bytes as
// hex; MTEXT as plain text, its \U+ escapes decoded, which ezdxf 0.18 leaves as they are) and its
// height, then its vertices in world coordinates (a 2-D POLYLINE's at its elevation, through its
// object coordinate system).
const char* ezdxf_reader_script = R"(
import sys
import ezdxf
from ezdxf.lldxf.encoding import decode_dxf_unicode
from ezdxf.tools.text import plain_mtext
from ezdxf.math import OCS
doc = ezdxf.readfile(sys.stdin.readline().rstrip('\n'))
for e in doc.modelspace():
    kind = e.dxftype()
    text, height, points = '-', 0.0, []
    if kind == 'MTEXT':
        text = decode_dxf_unicode(plain_mtext(e.text)).encode().hex() or '-'
        height = e.dxf.char_height
        points = [e.dxf.insert]
    elif kind == 'TEXT':
        text = e.dxf.text.encode().hex() or '-'
        height = e.dxf.height
        points = [e.dxf.insert]
    elif kind == 'POINT':
        points = [e.dxf.location]
    elif kind == 'LWPOLYLINE':
        ocs = OCS(e.dxf.extrusion)
        points = [ocs.to_wcs((x, y, e.dxf.elevation)) for x, y in e.get_points('xy')]
    elif kind == 'POLYLINE':
        if e.is_2d_polyline:
            ocs = OCS(e.dxf.extrusion)
            points = [ocs.to_wcs((v.dxf.location.x, v.dxf.location.y, e.dxf.elevation.z)) for v in e.vertices]
        else:
            points = [v.dxf.location for v in e.vertices]
    elif kind == 'LINE':
        points = [e.dxf.start, e.dxf.end]
    print(e.dxf.layer.encode().hex(), text, repr(height), ' '.join(repr(c) for p in points for c in p))
)";

// Entities as ezdxf reads them (the fields of ogr_feature; size is the text's height).
std::vector<ogr_feature> ezdxf_entities(const std::string& path)
{
    std::vector<ogr_feature> out;
    for (const std::string& line : vexlo_test::run_python(ezdxf_reader_script, {path})) {
        std::istringstream fields(line);
        std::string layer, text;
        double size = 0.0;
        fields >> layer >> text >> size;
        ogr_feature f{vexlo_test::from_hex(layer), text == "-" ? "" : vexlo_test::from_hex(text), size, {}};
        for (double c = 0; fields >> c;) {
            f.coordinates.push_back(c);
        }
        out.push_back(std::move(f));
    }
    return out;
}

// A DGN v7 file's text elements as their bytes say, decoded in Python with struct: per element,
// its text (hex) and its height, the element's 32-bit size (two little-endian 16-bit words, the
// high one first) in 6/1000 of a grid unit, over the TCB's sub-units per master unit (offset
// 1112) and grid units per sub-unit (1116), as an exact fraction rounded once.
const char* dgn_text_script = R"(
import struct, sys
from fractions import Fraction
data = open(sys.stdin.readline().rstrip('\n'), 'rb').read()
three_d = data[0] == 0xC8
def int32(at):
    high, low = struct.unpack_from('<hH', data, at)
    return high * 65536 + low
at, units = 0, None
while at + 4 <= len(data) and data[at:at + 2] != b'\xff\xff':
    kind = data[at + 1] & 0x7F
    size = 4 + 2 * struct.unpack_from('<H', data, at + 2)[0]
    if units is None:
        units = int32(at + 1112) * int32(at + 1116)
    elif kind == 17:
        count_at = at + (74 if three_d else 58)
        text = data[count_at + 2:count_at + 2 + data[count_at]]
        print(text.hex() or '-', repr(float(Fraction(int32(at + 42) * 6, 1000 * units))))
    at += size
)";

// Every value of the table reads back as written (from GDAL's reading, ezdxf's for DXF or the
// element's bytes for DGN, and ours) or the write fails and leaves no file. Before: trailing
// white space dropped ("trail  " read "trail"), a trailing backslash cost the text its colour
// and height, DGN texts of 256 bytes read back empty (length modulo 256), DXF wrote U+1F600 as
// five hex digits, heights came back rounded (DXF 1234.5 as 1230, DGN 12.345 as 12), and NaN and
// infinite coordinates and heights were written.
TEST_P(DrawingFiles, ValuesReadBackAsWrittenOrTheWriteFails)
{
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), dxf_oracle::ogr_python_package);
    const bool dxf = GetParam() == drawing_format::dxf;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct value_case {
        const char* what;
        entity e;
        bool dxf_refused;
        bool dgn_refused;
    };
    const auto text = [](const std::string& t, double height = 2.0, int colour = 7, const std::string& layer = "1") {
        entity e = text_entity(t, layer);
        e.text_height = height;
        e.colour = colour;
        return e;
    };
    const auto line = [](std::array<double, 3> a, std::array<double, 3> b) {
        entity e;
        e.kind = entity_kind::line;
        e.layer = "1";
        e.vertices = {a, b};
        return e;
    };
    entity nan_point;
    nan_point.layer = "1";
    nan_point.vertices = {{nan, 2.0, 3.0}};
    const std::vector<value_case> cases = {
        {"trailing spaces", text("trail  "), false, false},
        {"a space", text(" "), false, false},
        {"leading and inner white space", text("  a  b\nc"), false, false},
        {"a trailing line break", text("a\n"), true, false},
        {"a trailing backslash, colour and height", text("ab\\", 2.5, 3), false, false},
        {"a character beyond U+FFFF", text("\xF0\x9F\x98\x80x"), true, false},
        {"accents and the euro sign", text("é€ Ünï"), false, false},
        {"255 bytes", text(std::string(255, 'q')), false, false},
        {"256 bytes", text(std::string(256, 'r')), false, true},
        {"300 bytes", text(std::string(300, 's')), false, true},
        {"height 1234.5", text("h1", 1234.5), false, false},
        {"height 12.345", text("h2", 12.345), false, false},
        {"height 100.7", text("h3", 100.7), false, false},
        {"an accented layer", text("on Ünï", 2.0, 7, "Ünï"), false, false},
        {"a NaN coordinate", nan_point, true, true},
        {"an infinite coordinate", line({0.0, inf, 0.0}, {1.0, 1.0, 1.0}), true, true},
        {"a negative infinite height", line({0.0, 0.0, 0.0}, {1.0, 1.0, -inf}), true, true},
        {"a NaN text height", text("nan", nan), true, true},
        {"an infinite text height", text("inf", inf), true, true},
    };
    drawing kept;
    for (const value_case& c : cases) {
        const std::string single = file("single" + std::to_string(&c - cases.data()) + extension());
        drawing one;
        one.layers = {c.e.layer};
        one.entities = {c.e};
        if (dxf ? c.dxf_refused : c.dgn_refused) {
            EXPECT_THROW(write_drawing(one, single, GetParam()), drawing_error) << c.what;
            EXPECT_FALSE(std::filesystem::exists(single)) << c.what;
            continue;
        }
        EXPECT_NO_THROW(write_drawing(one, single, GetParam())) << c.what;
        if (std::find(kept.layers.begin(), kept.layers.end(), c.e.layer) == kept.layers.end()) {
            kept.layers.push_back(c.e.layer);
        }
        kept.entities.push_back(c.e);
    }
    const std::string path = file("values" + extension());
    write_drawing(kept, path, GetParam());
    const std::vector<ogr_feature> ogr = ogr_features(path);
    const drawing back = read_drawing(path, GetParam());
    ASSERT_EQ(ogr.size(), kept.entities.size());
    ASSERT_EQ(back.entities.size(), kept.entities.size());
    // The heights the file holds, from a reader of its own: exact in DXF, in 6/1000 of the grid
    // step (here 1e-4 units, for the text 1234.5 high) in DGN.
    std::vector<ogr_feature> file_values;
    if (dxf) {
        if (vexlo_test::oracle_present(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package)) {
            file_values = ezdxf_entities(path);
            EXPECT_EQ(file_values.size(), kept.entities.size());
        }
    } else {
        for (const std::string& line : vexlo_test::run_python(dgn_text_script, {path})) {
            std::istringstream fields(line);
            std::string hex;
            double height = 0.0;
            fields >> hex >> height;
            file_values.push_back({"", hex == "-" ? "" : vexlo_test::from_hex(hex), height, {}});
        }
        EXPECT_EQ(file_values.size(), kept.entities.size());
    }
    const double height_tolerance = dxf ? 0.0 : 1e-4 * 6 / 1000 / 2;
    for (size_t i = 0; i < kept.entities.size(); ++i) {
        const entity& written = kept.entities[i];
        const entity& ours = back.entities[i];
        SCOPED_TRACE(written.text.substr(0, 20) + " on " + written.layer);
        EXPECT_EQ(ogr[i].text, written.text) << "GDAL's reading";
        EXPECT_EQ(ours.kind, entity_kind::text);
        EXPECT_EQ(ours.text, written.text) << "our reading";
        EXPECT_EQ(ours.colour, written.colour) << "our reading";
        EXPECT_NEAR(ours.text_height, written.text_height, height_tolerance) << "our reading";
        if (dxf) {
            EXPECT_EQ(ogr[i].layer, written.layer) << "GDAL's reading";
            EXPECT_EQ(ours.layer, written.layer) << "our reading";
        }
        if (i < file_values.size()) {
            EXPECT_EQ(file_values[i].text, written.text) << "the file";
            EXPECT_NEAR(file_values[i].size, written.text_height, height_tolerance) << "the file";
            EXPECT_EQ(ours.text_height, file_values[i].size) << "our reading against the file";
            if (dxf) {
                EXPECT_EQ(file_values[i].layer, written.layer) << "the file";
            }
        }
    }
}

// Drawings made by ezdxf, read as ezdxf reads them: layer names and texts in the encoding the
// version declares (R12 and R2000 as Windows-1252, R2007 as UTF-8; before, R2007 was read as
// Latin-1, "Ünï" as "Ã\x9cnÃ¯", and the euro sign 0x80 of a cp1252 file as U+0080), exact text
// heights (before, DXF's 12.345 read as 12.3 and 1234.5 as 1230), the colour and height of a text
// ending in a backslash (before, colour 7 and height 0), and 2-D polylines at their elevation,
// also under an extrusion of (0, 0, -1) (before, an R12 contour at 20.5 read at z 0).
const char* ezdxf_writer_script = R"(
import sys
import ezdxf
folder = sys.stdin.readline().rstrip('\n')
for version in ['R12', 'R2000', 'R2007']:
    doc = ezdxf.new(version)
    doc.layers.add('Ünï')
    msp = doc.modelspace()
    msp.add_text('é€x', dxfattribs={'height': 12.345, 'layer': 'Ünï', 'color': 3}).set_placement((1, 2, 3))
    msp.add_text('ab\\', dxfattribs={'height': 2.5, 'layer': 'Ünï', 'color': 3}).set_placement((4, 5, 6))
    msp.add_text('plain', dxfattribs={'height': 2.5, 'color': 3}).set_placement((7, 8, 9))
    msp.add_polyline2d([(0, 0), (10, 0), (10, 5)], dxfattribs={'elevation': (0, 0, 20.5), 'layer': 'contours'})
    msp.add_polyline2d([(1, 2), (11, 2), (11, 7)], dxfattribs={'elevation': (0, 0, 20.5), 'extrusion': (0, 0, -1)})
    if version != 'R12':
        msp.add_mtext('mt é€', dxfattribs={'char_height': 1234.5, 'color': 3}).set_location((1, 1, 1))
        msp.add_lwpolyline([(0, 0), (10, 0), (10, 5)], dxfattribs={'elevation': 20.5, 'layer': 'contours'})
    doc.saveas(folder + '/' + version + '.dxf')
    print(version)
)";

TEST(DxfFromEzdxf, ReadAsEzdxfReadsThem)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_ezdxf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<std::string> versions = vexlo_test::run_python(ezdxf_writer_script, {folder.string()});
    ASSERT_EQ(versions, (std::vector<std::string>{"R12", "R2000", "R2007"}));
    for (const std::string& version : versions) {
        SCOPED_TRACE(version);
        const std::string path = (folder / (version + ".dxf")).string();
        const std::vector<ogr_feature> theirs = ezdxf_entities(path);
        const drawing ours = read_drawing(path, drawing_format::dxf);
        const size_t expected = version == "R12" ? 5 : 7;
        ASSERT_EQ(theirs.size(), expected);
        ASSERT_EQ(ours.entities.size(), expected);
        for (size_t i = 0; i < expected; ++i) {
            const entity& e = ours.entities[i];
            EXPECT_EQ(e.layer, theirs[i].layer) << i;
            EXPECT_EQ(e.text, theirs[i].text) << i;
            EXPECT_EQ(e.text_height, theirs[i].size) << i;
            std::vector<double> coordinates;
            for (const auto& v : e.vertices) {
                coordinates.insert(coordinates.end(), v.begin(), v.end());
            }
            ASSERT_EQ(coordinates.size(), theirs[i].coordinates.size()) << i;
            for (size_t k = 0; k < coordinates.size(); ++k) {
                EXPECT_NEAR(coordinates[k], theirs[i].coordinates[k], 1e-9) << i << " coordinate " << k;
            }
        }
        // The literal values, against a reading that agrees with ezdxf by being as wrong.
        EXPECT_EQ(ours.entities[0].layer, "Ünï");
        EXPECT_EQ(ours.entities[0].text, "é€x");
        EXPECT_EQ(ours.entities[0].text_height, 12.345);
        EXPECT_EQ(ours.entities[1].text, "ab\\");
        EXPECT_EQ(ours.entities[1].text_height, 2.5);
        EXPECT_NE(ours.entities[2].colour, 7);
        EXPECT_EQ(ours.entities[1].colour, ours.entities[2].colour);
        EXPECT_EQ(ours.entities[3].vertices.at(2)[2], 20.5);
        EXPECT_EQ(ours.entities[4].vertices.at(0)[2], -20.5);
        if (version != "R12") {
            EXPECT_EQ(ours.entities[5].text, "mt é€");
            EXPECT_EQ(ours.entities[5].text_height, 1234.5);
            EXPECT_EQ(ours.entities[6].vertices.at(1)[2], 20.5);
        }
    }
    std::filesystem::remove_all(folder);
}

// DGN texts written by GDAL's own writer, in a 2-D and a 3-D file, read at the height their
// element holds (the oracle: the element's bytes, decoded in Python). Before, GDAL's style gave
// whole units: 12.345 read as 12 and 1234.5 as 1234.
const char* ogr_dgn_writer_script = R"(
import sys
from osgeo import ogr
ogr.UseExceptions()
path, dimensions = sys.stdin.readline().split()
ds = ogr.GetDriverByName('DGN').CreateDataSource(path, options=['3D=' + dimensions])
layer = ds.CreateLayer('entities', geom_type=ogr.wkbUnknown)
for i, size in enumerate(['1234.5', '12.345', '100.7', '0.25']):
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetGeometry(ogr.CreateGeometryFromWkt('POINT (%d 2)' % i))
    f.SetStyleString('LABEL(t:"t%d",s:%sg)' % (i, size))
    layer.CreateFeature(f)
    f = None
layer = None
ds = None
print('written')
)";

TEST(DgnTextHeights, ReadFromTheElementIn2dAnd3dFiles)
{
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), dxf_oracle::ogr_python_package);
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dgn_heights_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const std::string dimensions : {"NO", "YES"}) {
        SCOPED_TRACE("3D=" + dimensions);
        const std::string path = (folder / ("heights_" + dimensions + ".dgn")).string();
        ASSERT_EQ(vexlo_test::run_python(ogr_dgn_writer_script, {path + " " + dimensions}),
                  std::vector<std::string>{"written"});
        const std::vector<std::string> stored = vexlo_test::run_python(dgn_text_script, {path});
        const drawing back = read_drawing(path, drawing_format::dgn);
        ASSERT_EQ(stored.size(), 4u);
        ASSERT_EQ(back.entities.size(), 4u);
        const double written[] = {1234.5, 12.345, 100.7, 0.25};
        for (size_t i = 0; i < 4; ++i) {
            std::istringstream fields(stored[i]);
            std::string hex;
            double height = 0.0;
            fields >> hex >> height;
            EXPECT_EQ(back.entities[i].text, vexlo_test::from_hex(hex));
            EXPECT_EQ(back.entities[i].text_height, height) << i;
            // GDAL's default grid: 100 units per master unit, sizes in 6/1000 of one.
            EXPECT_NEAR(back.entities[i].text_height, written[i], 0.01 * 6 / 1000 / 2) << i;
        }
    }
    std::filesystem::remove_all(folder);
}

// Writes follow no link: a link planted at the writer's temporary name or at the output's name
// leaves its target as it was (before, the target was overwritten and the link then replaced the
// output). An input is read through a link to a regular file (before, a drawing named through a
// link failed with "Too many levels of symbolic links"), and a FIFO given as the input, also
// through a link, fails instead of blocking for good.
TEST_P(DrawingFiles, WritesFollowNoLinkAndInputsNoFifo)
{
    const std::string path = file("linked" + extension());
    const std::string victim = file("victim.txt");
    const std::string victim_bytes = "twenty bytes of text";
    std::ofstream(victim) << victim_bytes;
    const auto victim_intact = [&] {
        std::ifstream in(victim, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == victim_bytes;
    };
    // At the temporary name: the write fails, the link and its target stay.
    const std::string temporary =
        file(".linked." + std::to_string(::getpid()) + ".tmp" + extension());
    ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
    EXPECT_THROW(write_drawing(sample(), path, GetParam()), drawing_error);
    EXPECT_TRUE(victim_intact());
    EXPECT_TRUE(std::filesystem::is_symlink(temporary));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    std::filesystem::remove(temporary);
    // At the output's name: the link is replaced by the drawing, its target untouched.
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    write_drawing(sample(), path, GetParam());
    EXPECT_TRUE(victim_intact());
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_drawing(path, GetParam()).entities.size(), sample().entities.size());
    // An input named through a link (the user's "current" drawing) is read as its target; a
    // FIFO, also through a link, is refused without waiting for a writer, and a folder too.
    const std::string link = file("current" + extension());
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    const drawing through_link = read_drawing(link, GetParam());
    ASSERT_EQ(through_link.entities.size(), sample().entities.size());
    for (size_t i = 0; i < through_link.entities.size(); ++i) {
        EXPECT_EQ(through_link.entities[i].vertices, read_drawing(path, GetParam()).entities[i].vertices) << i;
    }
    const std::string to_folder = file("folder" + extension());
    ASSERT_EQ(::symlink(folder.c_str(), to_folder.c_str()), 0);
    EXPECT_THROW(read_drawing(to_folder, GetParam()), drawing_error);
    const std::string fifo = file("fifo" + extension());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string to_fifo = file("to_fifo" + extension());
    ASSERT_EQ(::symlink(fifo.c_str(), to_fifo.c_str()), 0);
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = outcome->get_future();
    std::thread([to_fifo, outcome, format = GetParam()] {
        try {
            read_drawing(to_fifo, format);
            outcome->set_value("read");
        } catch (const drawing_error& error) {
            outcome->set_value(error.what());
        }
    }).detach();
    // A guard against a regression that blocks: a writer end opened after a minute lets the
    // reader go on, and the test fails.
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "reading a FIFO blocked";
        if (writer >= 0) {
            ::close(writer);
        }
        done.wait();
        return;
    }
    const std::string message = done.get();
    EXPECT_NE(message.find("is a FIFO, not a regular file"), std::string::npos) << message;
    EXPECT_NE(message.find(to_fifo), std::string::npos) << message;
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
