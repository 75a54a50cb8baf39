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
#include <random>
#include <sstream>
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

bool have_ogr_python()
{
    bool ok = false;
    oracle::run(std::string("'") + vexlo_test::python3() + "' -c 'import osgeo.ogr' 2>/dev/null", ok);
    return ok;
}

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
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), "python3's GDAL bindings (package python3-gdal)");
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
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), "python3's GDAL bindings (package python3-gdal)");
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
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), "python3's GDAL bindings (package python3-gdal)");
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

TEST(DxfLayerNames, ReadBackAsWrittenInTheDeclaredCodePage)
{
    VEXLO_REQUIRE_ORACLE(have_ogr_python(), "python3's GDAL bindings (package python3-gdal)");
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
