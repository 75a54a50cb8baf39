// DXF drawings as other programs write them: each case a small hand-made file whose values are
// computed by hand (or as ezdxf reads them, noted at each case), read whole or refused with the
// reason. Before: files cut short read as a success with their last entities missing, one byte
// that Windows-1252 leaves undefined refused the whole drawing, and a file of a few hundred bytes
// that expands to millions of entities took gigabytes and minutes.
#include "cad/drawings/drawing_files.h"

#include "cad/drawings/tests/ezdxf_oracle.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace Vexlo::cad::drawings;

namespace dxf_entities_test {

using groups = std::vector<std::pair<int, std::string>>;
using vec3 = std::array<double, 3>;

groups operator+(groups a, const groups& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string ascii(const groups& g)
{
    std::string out;
    for (const auto& [code, value] : g) {
        out += std::to_string(code) + "\n" + value + "\n";
    }
    return out;
}

groups section(const std::string& name, const groups& body)
{
    return groups{{0, "SECTION"}, {2, name}} + body + groups{{0, "ENDSEC"}};
}

groups header(const std::string& version, const std::string& code_page = "")
{
    groups body{{9, "$ACADVER"}, {1, version}};
    if (!code_page.empty()) {
        body = body + groups{{9, "$DWGCODEPAGE"}, {3, code_page}};
    }
    return section("HEADER", body);
}

groups line(double x0, double y0, double x1, double y1, const std::string& layer = "0")
{
    return {{0, "LINE"}, {8, layer}, {10, std::to_string(x0)}, {20, std::to_string(y0)}, {30, "0"},
            {11, std::to_string(x1)}, {21, std::to_string(y1)}, {31, "0"}};
}

groups text(const std::string& value, const std::string& height, const std::string& layer = "0")
{
    return {{0, "TEXT"}, {8, layer}, {10, "1"}, {20, "2"}, {30, "0"}, {40, height}, {1, value}};
}

groups eof() { return {{0, "EOF"}}; }

groups block(const std::string& name, const groups& body, const std::string& base = "0")
{
    return groups{{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, base}, {20, "0"}, {30, "0"}} + body +
           groups{{0, "ENDBLK"}, {8, "0"}};
}

groups insert(const std::string& name, const groups& more = {}, const vec3& at = {0, 0, 0})
{
    return groups{{0, "INSERT"}, {8, "0"}, {2, name}, {10, std::to_string(at[0])}, {20, std::to_string(at[1])},
                  {30, std::to_string(at[2])}} + more;
}

groups repeated(const groups& g, int times)
{
    groups out;
    for (int k = 0; k < times; ++k) {
        out = out + g;
    }
    return out;
}

groups circle() { return {{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}}; }

// Blocks L1 ... L`levels`, each of `fan` references of the one before; L0 is `bottom` (empty: a
// block that is missing).
groups nest(int levels, int fan, const groups& bottom)
{
    groups blocks = bottom.empty() ? groups{} : block("L0", bottom);
    for (int level = 1; level <= levels; ++level) {
        blocks = blocks + block("L" + std::to_string(level), repeated(insert("L" + std::to_string(level - 1)), fan));
    }
    return blocks;
}

// A binary DXF file of R12 (one-byte group codes) of two LINEs.
std::string binary_two_lines()
{
    std::string out("AutoCAD Binary DXF\r\n\x1a\0", 22);
    const auto text = [&](int code, const std::string& value) {
        out += static_cast<char>(code);
        out += value;
        out += '\0';
    };
    const auto real = [&](int code, double value) {
        out += static_cast<char>(code);
        char bytes[8];
        std::memcpy(bytes, &value, 8); // little-endian hosts only, as the project builds
        out.append(bytes, 8);
    };
    text(0, "SECTION");
    text(2, "ENTITIES");
    for (int k = 0; k < 2; ++k) {
        text(0, "LINE");
        text(8, "0");
        real(10, k);
        real(20, 0);
        real(30, 0);
        real(11, k);
        real(21, 1);
        real(31, 0);
    }
    text(0, "ENDSEC");
    text(0, "EOF");
    return out;
}

struct expected_entity {
    entity_kind kind = entity_kind::point;
    std::string text;
    double height = 0.0;
    std::vector<vec3> vertices;
    std::string layer;
    bool ends_only = false; // lines: the first and last vertex as given, every vertex at their height
};

// One fixture: a file and what it holds, or the refusal it must meet.
struct entities_case {
    std::string name;
    std::string bytes;
    std::string refused;                 // non-empty: the read fails with a message holding this
    std::vector<expected_entity> expect; // else: every entity read, in any order
    size_t count = 0;                    // or, where `expect` is empty, how many entities are read
};

std::vector<entities_case> cases()
{
    std::vector<entities_case> out;
    const groups lines3 = line(0, 0, 1, 0) + line(1, 0, 1, 1) + line(1, 1, 0, 0);
    const std::vector<expected_entity> three{{entity_kind::line, "", 0, {{0, 0, 0}, {1, 0, 0}}, "0"},
                                             {entity_kind::line, "", 0, {{1, 0, 0}, {1, 1, 0}}, "0"},
                                             {entity_kind::line, "", 0, {{1, 1, 0}, {0, 0, 0}}, "0"}};
    const groups whole = header("AC1009") + section("ENTITIES", lines3) + eof();
    out.push_back({"three_lines", ascii(whole), "", three});

    // Cut short: ENDSEC and EOF missing (ezdxf: "missing ENDSEC tag"), EOF missing, a code without
    // its value, ENDSEC missing before EOF.
    const groups entities_open = header("AC1009") + groups{{0, "SECTION"}, {2, "ENTITIES"}} + lines3;
    out.push_back({"without_endsec_and_eof", ascii(entities_open), "without (0, EOF): it was cut short"});
    out.push_back({"without_eof", ascii(entities_open + groups{{0, "ENDSEC"}}), "without (0, EOF): it was cut short"});
    out.push_back({"code_without_value", ascii(entities_open) + "0\n", "group code without its value"});
    out.push_back({"without_endsec", ascii(entities_open + eof()), "has no ENDSEC before EOF"});

    // Windows-1252's undefined bytes as Windows reads them (U+0081 ... U+009D), in a text and a
    // layer name; ANSI_65001 as UTF-8.
    const groups undefined = header("AC1015", "ANSI_1252") +
                             section("ENTITIES", text("a\x81\x8D\x8F\x90\x9D\x80", "2.5", "L\x8D")) + eof();
    out.push_back({"undefined_in_cp1252", ascii(undefined), "",
                   {{entity_kind::text, "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xE2\x82\xAC", 2.5, {{1, 2, 0}},
                     "L\xC2\x8D"}}});
    const groups utf8 = header("AC1015", "ANSI_65001") + section("ENTITIES", text("Caf\xC3\xA9", "2.5", "\xC3\x9C")) + eof();
    out.push_back({"ansi_65001", ascii(utf8), "", {{entity_kind::text, "Caf\xC3\xA9", 2.5, {{1, 2, 0}}, "\xC3\x9C"}}});
    const groups not_utf8 = header("AC1015", "ANSI_65001") + section("ENTITIES", text("Caf\xE9", "2.5")) + eof();
    out.push_back({"ansi_65001_not_utf8", ascii(not_utf8), "TEXT at line 19 cannot be read: it holds bytes that are not UTF-8"});

    // The ATTRIB of a reference within a block (ezdxf: ATTRIB 'inner' 1.875 at (110, 1, 0));
    // the control, an ATTRIB at top level, beside it. Placed at scale 2 by a reference of layer
    // "site": the inner one is at (120, 2, 0), 3.75 high, and shows layer "site".
    const auto attrib = [](const std::string& value, const std::string& height, const std::string& x, const std::string& y) {
        return groups{{0, "ATTRIB"}, {8, "0"}, {10, x}, {20, y}, {30, "0"}, {40, height}, {1, value}, {2, "TAG"},
                      {70, "0"}, {73, "0"}, {74, "0"}};
    };
    const groups seqend{{0, "SEQEND"}, {8, "0"}};
    const groups b1_attrib = block("B0", groups{{0, "POINT"}, {8, "0"}, {10, "1"}, {20, "0"}, {30, "0"}}) +
                             block("B1", insert("B0", {{66, "1"}}, {10, 0, 0}) + attrib("inner", "1.875", "10", "1") + seqend);
    for (const auto& [name, scale, layer, expected] : std::vector<std::tuple<std::string, std::string, std::string, std::vector<expected_entity>>>{
             {"nested_attrib", "1", "0",
              {{entity_kind::point, "", 0, {{111, 0, 0}}, "0"},
               {entity_kind::text, "inner", 1.875, {{110, 1, 0}}, "0"},
               {entity_kind::text, "outer", 2.5, {{100, 5, 0}}, "0"}}},
             {"nested_attrib_scaled", "2", "site",
              {{entity_kind::point, "", 0, {{122, 0, 0}}, "site"},
               {entity_kind::text, "inner", 3.75, {{120, 2, 0}}, "site"},
               {entity_kind::text, "outer", 2.5, {{100, 5, 0}}, "0"}}}}) {
        groups reference = insert("B1", {{66, "1"}, {41, scale}, {42, scale}, {43, scale}}, {100, 0, 0}) +
                           attrib("outer", "2.5", "100", "5") + seqend;
        reference[1].second = layer;
        const groups nested = header("AC1015") + section("BLOCKS", b1_attrib) + section("ENTITIES", reference) + eof();
        out.push_back({name, ascii(nested), "", expected});
    }

    // A linear DIMENSION (0, 0)-(12.5, 0), measurement factor 100, with its block *D1 (MTEXT
    // '1250' 1.2345 high, the dimension line and an extension line; after B in the file, as
    // GDAL/OGR then draws the dimension itself), inside block B placed at
    // (100, 200, 50), and mirrored (x scale -1): read from its block (by hand: *D1's entities
    // moved by (100, 200, 50)), as at top level (the control). Before, GDAL/OGR's own drawing of
    // it came back inside the block: TEXT '4.64' 1.23 and lines at z 0.
    const groups d1 = groups{{0, "BLOCK"}, {8, "0"}, {2, "*D1"}, {70, "1"}, {10, "0"}, {20, "0"}, {30, "0"}} +
                      line(0, 0, 12.5, 0) + line(0, 0, 0, -1) +
                      groups{{0, "MTEXT"}, {8, "0"}, {10, "6.25"}, {20, "0.5"}, {30, "0"}, {40, "1.2345"}, {71, "8"}, {1, "1250"}} +
                      groups{{0, "ENDBLK"}, {8, "0"}};
    const groups dimension{{0, "DIMENSION"}, {8, "0"}, {2, "*D1"}, {10, "12.5"}, {20, "2"}, {30, "0"}, {11, "6.25"},
                           {21, "2.5"}, {31, "0"}, {70, "32"}, {71, "5"}, {13, "0"}, {23, "0"}, {33, "0"}, {14, "12.5"},
                           {24, "0"}, {34, "0"}, {42, "12.5"}, {50, "0"}};
    for (const auto& [name, in_block, mirrored] : std::vector<std::tuple<std::string, bool, bool>>{
             {"dimension_at_top", false, false}, {"dimension_in_block", true, false}, {"dimension_in_mirrored_block", true, true}}) {
        const double sx = mirrored ? -1 : 1;
        const vec3 o = in_block ? vec3{100, 200, 50} : vec3{0, 0, 0};
        const groups reference = insert("B", {{41, mirrored ? "-1" : "1"}}, {100, 200, 50});
        const groups dims = header("AC1015") + section("BLOCKS", block("B", dimension) + d1) +
                            section("ENTITIES", in_block ? reference : dimension) + eof();
        out.push_back({name, ascii(dims), "",
                       {{entity_kind::line, "", 0, {{o[0], o[1], o[2]}, {o[0] + sx * 12.5, o[1], o[2]}}, "0"},
                        {entity_kind::line, "", 0, {{o[0], o[1], o[2]}, {o[0], o[1] - 1, o[2]}}, "0"},
                        {entity_kind::text, "1250", 1.2345, {{o[0] + sx * 6.25, o[1] + 0.5, o[2]}}, "0"}}});
    }

    // A polyface mesh (faces 1-2-3 and 1-3-4 of four vertices at z 1 to 4) as its faces'
    // boundary lines, as 3DFACEs are read (before, its faces vanished); a polygon mesh and a
    // SPLINE of fit points only, of which GDAL/OGR makes nothing, refused by name (before, dropped
    // with success). Placed in a block, the polyface moves with it.
    groups polyface{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "64"}, {71, "4"}, {72, "2"}};
    for (const auto& [x, y, z] : std::vector<std::tuple<int, int, int>>{{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}}) {
        polyface = polyface + groups{{0, "VERTEX"}, {8, "0"}, {10, std::to_string(x)}, {20, std::to_string(y)},
                                     {30, std::to_string(z)}, {70, "192"}};
    }
    for (const auto& [a, b, c] : std::vector<std::tuple<int, int, int>>{{1, 2, 3}, {1, 3, 4}}) {
        polyface = polyface + groups{{0, "VERTEX"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "128"},
                                     {71, std::to_string(a)}, {72, std::to_string(b)}, {73, std::to_string(c)}};
    }
    polyface = polyface + seqend;
    for (const auto& [name, in_block, shift] : std::vector<std::tuple<std::string, bool, vec3>>{
             {"polyface_mesh", false, {0, 0, 0}}, {"polyface_mesh_in_block", true, {100, 0, 50}}}) {
        const groups faces = header("AC1015") + section("BLOCKS", block("P", polyface)) +
                             section("ENTITIES", in_block ? insert("P", {}, {100, 0, 50}) : polyface) + eof();
        const auto at = [&](double x, double y, double z) { return vec3{x + shift[0], y + shift[1], z + shift[2]}; };
        out.push_back({name, ascii(faces), "",
                       {{entity_kind::line, "", 0, {at(0, 0, 1), at(1, 0, 2), at(1, 1, 3), at(0, 0, 1)}, "0"},
                        {entity_kind::line, "", 0, {at(0, 0, 1), at(1, 1, 3), at(0, 1, 4), at(0, 0, 1)}, "0"}}});
    }
    groups mesh{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "16"}, {71, "2"}, {72, "2"}};
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
        mesh = mesh + groups{{0, "VERTEX"}, {8, "0"}, {10, std::to_string(x)}, {20, std::to_string(y)}, {30, "1"}, {70, "64"}};
    }
    mesh = mesh + seqend;
    out.push_back({"polygon_mesh", ascii(header("AC1015") + section("ENTITIES", line(0, 0, 1, 1) + mesh) + eof()),
                   "POLYLINE at line 31 cannot be read: it is a polygon mesh"});
    const groups fit{{0, "SPLINE"}, {8, "0"}, {70, "8"}, {71, "3"}, {72, "0"}, {73, "0"}, {74, "3"}, {11, "0"}, {21, "0"},
                     {31, "0"}, {11, "2"}, {21, "2"}, {31, "0"}, {11, "4"}, {21, "0"}, {31, "0"}};
    out.push_back({"spline_of_fit_points_in_block",
                   ascii(header("AC1015") + section("BLOCKS", block("F", fit)) + section("ENTITIES", insert("F")) + eof()),
                   "SPLINE at line 29 in block \"F\" cannot be read: it has no control points (a spline of fit points only)"});

    // A SPLINE of control points (0, 0), (1, 2), (3, 2), (4, 0) at z 7 (clamped: it runs from the
    // first to the last), at top level and in a block placed at (100, 0, 50): at z 7 and 57
    // (before, at z 0 and 0); one of points at two heights is refused (GDAL/OGR draws it flat).
    const auto spline = [](const std::string& z_last) {
        groups g{{0, "SPLINE"}, {8, "0"}, {70, "8"}, {71, "3"}, {72, "8"}, {73, "4"}, {74, "0"}};
        for (const char* knot : {"0", "0", "0", "0", "1", "1", "1", "1"}) {
            g.push_back({40, knot});
        }
        for (const auto& [x, y, z] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"0", "0", "7"}, {"1", "2", "7"}, {"3", "2", "7"}, {"4", "0", z_last}}) {
            g = g + groups{{10, x}, {20, y}, {30, z}};
        }
        return g;
    };
    out.push_back({"spline_at_7", ascii(header("AC1015") + section("ENTITIES", spline("7")) + eof()), "",
                   {{entity_kind::line, "", 0, {{0, 0, 7}, {4, 0, 7}}, "0", true}}});
    out.push_back({"spline_at_7_in_block",
                   ascii(header("AC1015") + section("BLOCKS", block("S", spline("7"))) +
                         section("ENTITIES", insert("S", {}, {100, 0, 50})) + eof()),
                   "", {{entity_kind::line, "", 0, {{100, 0, 57}, {104, 0, 57}}, "0", true}}});
    out.push_back({"spline_at_two_heights", ascii(header("AC1015") + section("ENTITIES", spline("8")) + eof()),
                   "SPLINE at line 15 cannot be read at its height: its points are not at one height"});

    // An LWPOLYLINE at elevation 0, which GDAL/OGR keeps 2-D, in a block placed at (100, 0, 50)
    // and turned 90 degrees: at z 50 (before, at z 0).
    const groups lw{{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {70, "0"}, {10, "1"}, {20, "0"}, {10, "2"}, {20, "3"}};
    out.push_back({"lwpolyline_in_block_at_50",
                   ascii(header("AC1015") + section("BLOCKS", block("W", lw)) +
                         section("ENTITIES", insert("W", {{50, "90"}}, {100, 0, 50})) + eof()),
                   "", {{entity_kind::line, "", 0, {{100, 1, 50}, {97, 2, 50}}, "0"}}});

    // Block names in another letter case name the same block (ezdxf reads POINT (101, 0, 7.5)
    // and the TEXT); the control names it as spelt.
    const groups b_block = block("B", groups{{0, "POINT"}, {8, "0"}, {10, "1"}, {20, "0"}, {30, "7.5"}} +
                                          groups{{0, "TEXT"}, {8, "0"}, {10, "2"}, {20, "3"}, {30, "7.5"}, {40, "1.2345"},
                                                 {1, "depth 7.5"}});
    const std::vector<expected_entity> b_placed{{entity_kind::point, "", 0, {{101, 0, 7.5}}, "0"},
                                                {entity_kind::text, "depth 7.5", 1.2345, {{102, 3, 7.5}}, "0"}};
    for (const std::string name : {"b", "B"}) {
        const groups cased = header("AC1015") + section("BLOCKS", b_block) +
                             section("ENTITIES", groups{{0, "INSERT"}, {8, "0"}, {2, name}, {10, "100"}, {20, "0"}, {30, "0"}}) + eof();
        out.push_back({"block_named_" + name, ascii(cased), "", b_placed});
    }

    // A reference with an extrusion in a block with a base point: B0 = POINT (1, 2, 3) placed in
    // B1 at (10, 20, 30) with extrusion n, B1 (base point b) placed at (100, 0, 0) (by hand, as
    // ezdxf: (11, 22, 33) in n's object system, less b, plus (100, 0, 0)); the controls have no
    // base point or no extrusion; the last places B1 at scale 2, turned 90 degrees.
    const groups point123{{0, "POINT"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "3"}};
    for (const auto& [name, base, normal, outer, expected] :
         std::vector<std::tuple<std::string, vec3, vec3, groups, vec3>>{
             {"base_x_extrusion_y", {3, 0, 0}, {0, 1, 0}, {}, {86, 33, 22}},
             {"base_y_extrusion_x", {0, 4, 0}, {1, 0, 0}, {}, {133, 7, 22}},
             {"base_x_no_extrusion", {3, 0, 0}, {0, 0, 1}, {}, {108, 22, 33}},
             {"no_base_extrusion_y", {0, 0, 0}, {0, 1, 0}, {}, {89, 33, 22}},
             {"base_x_turned_scaled", {3, 0, 0}, {0, 0, 1}, {{41, "2"}, {42, "2"}, {43, "2"}, {50, "90"}}, {56, 16, 66}}}) {
        const auto number = [](double v) { return std::to_string(v); };
        const groups b1 = groups{{0, "BLOCK"}, {8, "0"}, {2, "B1"}, {70, "0"}, {10, number(base[0])},
                                 {20, number(base[1])}, {30, number(base[2])}} +
                          insert("B0", {{210, number(normal[0])}, {220, number(normal[1])}, {230, number(normal[2])}},
                                 {10, 20, 30}) +
                          groups{{0, "ENDBLK"}, {8, "0"}};
        const groups nested = header("AC1015") + section("BLOCKS", block("B0", point123) + b1) +
                              section("ENTITIES", insert("B1", outer, {100, 0, 0})) + eof();
        out.push_back({name, ascii(nested), "", {{entity_kind::point, "", 0, {expected}, "0"}}});
    }

    // What a file expands to is bounded before it is read (500,000 entities placed, 10,000,000
    // vertices for a file this small), and refused beyond: before, a file of a few kilobytes took
    // gigabytes and minutes, and ended the process short of memory.
    const groups places = header("AC1009") + section("BLOCKS", nest(5, 10, repeated(line(0, 0, 1, 1), 10))) +
                          section("ENTITIES", repeated(insert("L5"), 4)) + eof(); // 4,000,000 lines
    out.push_back({"four_million_places", ascii(places), "place more than 500000 entities"});
    const groups grid = header("AC1009") + section("BLOCKS", block("C", circle())) +
                        section("ENTITIES", insert("C", {{70, "400"}, {71, "400"}, {44, "3"}, {45, "3"}})) + eof();
    out.push_back({"circles_in_rows_and_columns", ascii(grid), "more than 10000000 vertices"}); // 160,000 circles
    // References of references of a block that is missing: nothing placed, 10^7 steps.
    const groups missing = header("AC1009") + section("BLOCKS", nest(7, 10, {}) + block("X", line(0, 0, 1, 1))) +
                           section("ENTITIES", insert("L7")) + eof();
    out.push_back({"references_of_nothing", ascii(missing), "place more than 500000 entities"});
    // A ring of 24 blocks, each of two references of the next and a line, the last of the first:
    // 2^24 steps before the ring closes.
    groups ring;
    for (int k = 0; k < 24; ++k) {
        ring = ring + block("R" + std::to_string(k), line(0, 0, 1, 1) + repeated(insert("R" + std::to_string((k + 1) % 24)), 2));
    }
    const groups rings = header("AC1009") + section("BLOCKS", ring) + section("ENTITIES", insert("R0")) + eof();
    out.push_back({"ring_of_blocks", ascii(rings), "place more than 500000 entities"});
    // Within the bound: 30 by 30 circles.
    const groups within = header("AC1009") + section("BLOCKS", block("C", circle())) +
                          section("ENTITIES", insert("C", {{70, "30"}, {71, "30"}, {44, "3"}, {45, "3"}})) + eof();
    out.push_back({"circles_within_the_bound", ascii(within), "", {}, 900});
    // What the places carry beside their vertices counts as well (128 MiB of values for a file
    // this small): one MINSERT of a block of one MTEXT of 20,000 characters, of 300 by 300 cells
    // (1.8 GB of text at its places; before, read for four minutes in 1.9 GB) and of 100 by 100
    // (200 MB), is refused before GDAL/OGR reads it; 10 by 10 reads, a text at each cell.
    groups large_text{{0, "MTEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}};
    for (int piece = 0; piece < 80; ++piece) {
        large_text.push_back({piece < 79 ? 3 : 1, std::string(250, static_cast<char>('a' + piece % 26))});
    }
    for (const auto& [name, cells, refused] : std::vector<std::tuple<std::string, int, bool>>{
             {"large_text_300_by_300", 300, true}, {"large_text_100_by_100", 100, true}, {"large_text_10_by_10", 10, false}}) {
        const std::string n = std::to_string(cells);
        const groups minsert = header("AC1015") + section("BLOCKS", block("M", large_text)) +
                               section("ENTITIES", insert("M", {{70, n}, {71, n}, {44, "10"}, {45, "10"}})) + eof();
        out.push_back({name, ascii(minsert), refused ? "more than 134217728 bytes of texts and other values" : "", {},
                       static_cast<size_t>(cells * cells)});
    }
    // A VERTEX or SEQEND of no sequence after a LINE: the LINE read, the stray entity (of which
    // GDAL/OGR makes nothing) with it.
    const std::vector<expected_entity> one_line{{entity_kind::line, "", 0, {{0, 0, 0}, {1, 1, 0}}, "0"}};
    for (const auto& [name, stray] : std::vector<std::pair<std::string, groups>>{
             {"stray_seqend", {{0, "SEQEND"}}}, {"stray_vertex", {{0, "VERTEX"}, {8, "0"}, {10, "5"}, {20, "5"}}}}) {
        out.push_back({name, ascii(header("AC1009") + section("ENTITIES", line(0, 0, 1, 1) + stray) + eof()), "", one_line});
    }
    return out;
}

bool same(const vec3& a, const vec3& b)
{
    for (size_t k = 0; k < 3; ++k) {
        if (!(std::abs(a[k] - b[k]) <= 1e-9 * std::max(1.0, std::abs(b[k])))) {
            return false;
        }
    }
    return true;
}

std::string shown(const entity& e)
{
    std::string s = e.kind == entity_kind::point ? "point" : e.kind == entity_kind::line ? "line" : "text '" + e.text + "'";
    s += " h " + std::to_string(e.text_height) + " layer " + e.layer + (e.closed ? " closed" : "") + " at";
    for (const auto& v : e.vertices) {
        s += " (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
    }
    return s;
}

bool matches(const entity& e, const expected_entity& x)
{
    std::vector<vec3> vertices = e.vertices;
    if (e.closed && !vertices.empty()) {
        vertices.push_back(vertices.front());
    }
    if (x.ends_only) {
        return e.kind == x.kind && vertices.size() >= 2 && x.vertices.size() == 2 && same(vertices.front(), x.vertices[0]) &&
               same(vertices.back(), x.vertices[1]) && std::all_of(vertices.begin(), vertices.end(), [&](const vec3& v) {
                   return std::abs(v[2] - x.vertices[0][2]) <= 1e-9 * std::max(1.0, std::abs(v[2]));
               });
    }
    if (e.kind != x.kind || e.text != x.text || vertices.size() != x.vertices.size() ||
        (!x.layer.empty() && e.layer != x.layer) ||
        (x.kind == entity_kind::text && !(std::abs(e.text_height - x.height) <= 1e-12 * x.height))) {
        return false;
    }
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (!same(vertices[i], x.vertices[i])) {
            return false;
        }
    }
    return true;
}

void check(const entities_case& c, const std::filesystem::path& folder)
{
    const std::string path = (folder / (c.name + ".dxf")).string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    if (!c.refused.empty()) {
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            ADD_FAILURE() << "read without refusal, " << d.entities.size() << " entities";
        } catch (const drawing_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        return;
    }
    drawing d;
    try {
        d = read_drawing(path, drawing_format::dxf);
    } catch (const drawing_error& error) {
        FAIL() << error.what();
    }
    if (c.expect.empty()) {
        EXPECT_EQ(d.entities.size(), c.count);
        return;
    }
    std::vector<bool> used(d.entities.size(), false);
    for (const expected_entity& x : c.expect) {
        bool found = false;
        for (size_t i = 0; i < d.entities.size() && !found; ++i) {
            if (!used[i] && matches(d.entities[i], x)) {
                used[i] = found = true;
            }
        }
        EXPECT_TRUE(found) << "missing: " << shown(entity{x.kind, x.layer, 7, x.vertices, false, x.text, x.height});
    }
    for (size_t i = 0; i < d.entities.size(); ++i) {
        EXPECT_TRUE(used[i]) << "not expected: " << shown(d.entities[i]);
    }
}

// Each case in a folder of its own (`prefix` and the process's id), removed after.
void check_all(const std::vector<entities_case>& cases, const std::string& prefix)
{
    const auto folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const entities_case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c, folder);
    }
    std::filesystem::remove_all(folder);
}

TEST(DxfEntities, ReadAsTheFileHoldsThemOrRefusedByName)
{
    check_all(cases(), "vexlo_dxf_entities_");
}

// The line of group `index` (from 0) of an ASCII file of groups: its code's line.
std::string line_of(size_t index) { return std::to_string(2 * index + 1); }

// The index of the first group of `g` with this code and value.
size_t index_of(const groups& g, int code, const std::string& value)
{
    return static_cast<size_t>(std::find(g.begin(), g.end(), std::pair<int, std::string>{code, value}) - g.begin());
}

// Sections and layouts: drawings read as their model, or refused with the reason, naming the
// section or entity at fault and its line. Before: a file whose first section was BLOCKS (or
// CLASSES), or of no ENTITIES section, was refused as "cannot read DXF drawing t1.dxf: " with
// nothing after the colon; sections out of GDAL/OGR's order with its message of a source file
// and a line of a copy in memory; a BLOCKS section after ENTITIES, or a second ENTITIES, read
// with success without what they hold; a HATCH whose count of source objects ran past the end
// refused without the entity named; the entities of a layout read into the model; and a HATCH
// whose spline edge had no count of fit points (as files before R2010 write it) lost with the
// entities GDAL/OGR read into it.
std::vector<entities_case> section_and_layout_cases()
{
    std::vector<entities_case> out;
    const groups b = block("B", line(0, 0, 1, 1));
    const std::vector<expected_entity> placed{{entity_kind::line, "", 0, {{5, 5, 0}, {6, 6, 0}}, "0"}};
    // Sections: BLOCKS or CLASSES first (no HEADER) read as ezdxf reads them (the LINE of B at
    // (5, 5)); the control in GDAL/OGR's own order, OBJECTS after ENTITIES.
    out.push_back({"blocks_first", ascii(section("BLOCKS", b) + section("ENTITIES", insert("B", {}, {5, 5, 0})) + eof()), "", placed});
    out.push_back({"classes_first", ascii(section("CLASSES", {}) + section("BLOCKS", b) +
                                          section("ENTITIES", insert("B", {}, {5, 5, 0})) + eof()), "", placed});
    out.push_back({"control_sections_in_order",
                   ascii(header("AC1015") + section("TABLES", {}) + section("BLOCKS", b) +
                         section("ENTITIES", insert("B", {}, {5, 5, 0})) + section("OBJECTS", {}) + eof()), "", placed});
    const groups objects_first = section("OBJECTS", {}) + section("ENTITIES", line(0, 0, 1, 1)) + eof();
    out.push_back({"objects_before_entities", ascii(objects_first),
                   "its OBJECTS section (line 1) comes before its ENTITIES section: GDAL/OGR reads only HEADER, CLASSES, "
                   "TABLES and BLOCKS before ENTITIES"});
    const groups tables_late = header("AC1015") + section("BLOCKS", b) + section("TABLES", {}) +
                               section("ENTITIES", insert("B")) + eof();
    out.push_back({"tables_after_blocks", ascii(tables_late),
                   "its TABLES section (line " + line_of(index_of(tables_late, 2, "TABLES") - 1) +
                       ") follows its BLOCKS section (line " + line_of(index_of(tables_late, 2, "BLOCKS") - 1) + ")"});
    const groups blocks_late = section("ENTITIES", insert("B", {}, {5, 5, 0})) + section("BLOCKS", b) + eof();
    out.push_back({"blocks_after_entities", ascii(blocks_late),
                   "its BLOCKS section (line " + line_of(index_of(blocks_late, 2, "BLOCKS") - 1) +
                       ") follows its ENTITIES section (line 1), where GDAL/OGR reads no more blocks"});
    const groups twice = section("ENTITIES", line(0, 0, 1, 1)) + section("ENTITIES", line(5, 5, 6, 6)) + eof();
    out.push_back({"two_entities_sections", ascii(twice),
                   "its ENTITIES section (line " + line_of(section("ENTITIES", line(0, 0, 1, 1)).size()) +
                       ") follows its ENTITIES section (line 1), where GDAL/OGR reads no more entities"});
    out.push_back({"no_entities_section", ascii(header("AC1015") + section("BLOCKS", b) + eof()), "it has no ENTITIES section"});
    // A HATCH whose count of source objects (97) runs past the end of the file: GDAL/OGR reads
    // on to the end in it.
    const groups hatch{{0, "HATCH"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {210, "0"}, {220, "0"}, {230, "1"},
                       {2, "SOLID"}, {70, "1"}, {71, "0"}, {91, "1"}, {92, "2"}, {72, "0"}, {73, "1"}, {93, "3"},
                       {10, "0"}, {20, "0"}, {10, "4"}, {20, "0"}, {10, "4"}, {20, "3"}, {97, "100000"}, {75, "0"},
                       {76, "1"}, {98, "0"}};
    const groups overrun = header("AC1015") + section("ENTITIES", line(0, 0, 1, 1) + hatch + line(5, 5, 6, 6)) + eof();
    out.push_back({"hatch_source_count_past_the_end", ascii(overrun),
                   "the HATCH at line " + line_of(index_of(overrun, 0, "HATCH")) + " cannot be read"});
    // Layouts: a survey POINT and LINE in model space, a layout's TEXT and POLYLINE (its VERTEXes
    // without a SEQEND) flagged by group 67, as R12 writes them, between them: the model only.
    // An entity flagged 67 whose owner is *Model_Space's record is the model's (ezdxf: its
    // owner comes first), and one owned by a layout's record without a flag is the layout's.
    const groups survey = groups{{0, "POINT"}, {8, "0"}, {10, "1000"}, {20, "2000"}, {30, "5.5"}} +
                          line(1000, 2000, 1010, 2005);
    const std::vector<expected_entity> survey_read{{entity_kind::point, "", 0, {{1000, 2000, 5.5}}, "0"},
                                                   {entity_kind::line, "", 0, {{1000, 2000, 0}, {1010, 2005, 0}}, "0"}};
    const groups title{{0, "TEXT"}, {8, "0"}, {67, "1"}, {10, "10"}, {20, "10"}, {30, "0"}, {40, "5"}, {1, "TITLE"}};
    groups frame{{0, "POLYLINE"}, {8, "0"}, {67, "1"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "1"}};
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {420, 0}, {420, 297}, {0, 297}}) {
        frame = frame + groups{{0, "VERTEX"}, {8, "0"}, {67, "1"}, {10, std::to_string(x)}, {20, std::to_string(y)}, {30, "0"}};
    }
    out.push_back({"layout_flagged_r12", ascii(header("AC1009") + section("ENTITIES", groups(survey.begin(), survey.begin() + 5) +
                                                                                        title + frame + line(1000, 2000, 1010, 2005)) + eof()),
                   "", survey_read});
    out.push_back({"control_model_only_r12", ascii(header("AC1009") + section("ENTITIES", survey) + eof()), "", survey_read});
    const groups records = section("TABLES", groups{{0, "TABLE"}, {2, "BLOCK_RECORD"}, {0, "BLOCK_RECORD"}, {5, "1F"},
                                                    {2, "*Model_Space"}, {0, "BLOCK_RECORD"}, {5, "1E"}, {2, "*Paper_Space"},
                                                    {0, "BLOCK_RECORD"}, {5, "22"}, {2, "*Paper_Space0"}, {0, "ENDTAB"}});
    const auto owned = [](const groups& g, const std::string& owner, bool flag) {
        groups out{g.front(), {5, "A" + std::to_string(g.size())}, {330, owner}};
        if (flag) {
            out.push_back({67, "1"});
        }
        out.insert(out.end(), g.begin() + 1, g.end());
        return out;
    };
    const groups owners = header("AC1015") + records +
                          section("ENTITIES", owned(line(1000, 2000, 1010, 2005), "1F", true) +
                                                  owned(line(0, 0, 420, 0), "1E", false) + owned(line(0, 0, 0, 297), "22", false) +
                                                  groups{{0, "POINT"}, {8, "0"}, {10, "1000"}, {20, "2000"}, {30, "5.5"}}) + eof();
    out.push_back({"layouts_by_owner", ascii(owners), "", survey_read});
    // A reference placing a layout's block (which holds none of the active layout's entities:
    // they lie in ENTITIES), refused by name; the control places a block of its own.
    for (const std::string name : {"*Paper_Space", "*paper_space0", "*Model_Space"}) {
        const groups layout_block = header("AC1015") +
                                    section("BLOCKS", block(name, line(0, 0, 1, 1)) + b) +
                                    section("ENTITIES", line(0, 0, 1, 1) + insert(name)) + eof();
        out.push_back({"reference_of_" + name.substr(1), ascii(layout_block),
                       "the INSERT at line " + line_of(index_of(layout_block, 0, "INSERT")) +
                           " cannot be read: it places the block of a layout (\"" + name + "\")"});
    }
    // A HATCH of a spline edge (control points (0, 0), (1, 2), (3, 2), (4, 0), clamped) and a
    // line edge back: without its count of fit points, as files before R2010 write it, it reads
    // as with one (the control). Before, GDAL/OGR read the line edge into the spline and the
    // HATCH was lost with success.
    const auto spline_hatch = [](bool fit_count) {
        groups g{{0, "HATCH"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {210, "0"}, {220, "0"}, {230, "1"}, {2, "SOLID"},
                 {70, "1"}, {71, "0"}, {91, "1"}, {92, "1"}, {93, "2"}, {72, "4"}, {94, "3"}, {73, "0"}, {74, "0"},
                 {95, "8"}, {96, "4"}};
        for (const char* knot : {"0", "0", "0", "0", "1", "1", "1", "1"}) {
            g.push_back({40, knot});
        }
        g = g + groups{{10, "0"}, {20, "0"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "2"}, {10, "4"}, {20, "0"}};
        if (fit_count) {
            g.push_back({97, "0"});
        }
        return g + groups{{72, "1"}, {10, "4"}, {20, "0"}, {11, "0"}, {21, "0"}, {97, "0"}, {75, "0"}, {76, "1"}, {98, "0"}};
    };
    for (const auto& [name, fit_count] : std::vector<std::pair<std::string, bool>>{
             {"hatch_spline_edge_before_r2010", false}, {"control_hatch_spline_edge_r2010", true}}) {
        out.push_back({name, ascii(header("AC1015") + section("ENTITIES", spline_hatch(fit_count) + line(5, 5, 6, 6)) + eof()), "",
                       {{entity_kind::line, "", 0, {{0, 0, 0}, {0, 0, 0}}, "0", true},
                        {entity_kind::line, "", 0, {{5, 5, 0}, {6, 6, 0}}, "0"}}});
    }
    return out;
}

TEST(DxfEntities, SectionsAndLayoutsReadAsTheModelOrRefusedWithTheReason)
{
    check_all(section_and_layout_cases(), "vexlo_dxf_sections_");
}

// Every place of what model space holds read, or the read refused naming the entity: drawings in
// which GDAL/OGR would leave out what a reference places, and read on with success. Before:
// GDAL/OGR drew a MULTILEADER's block content only where that block came before the block
// holding the MULTILEADER in the file (the content was lost otherwise, also at the end of a chain
// of blocks), a block within itself or 130 deep was cut there, a top-level reference's ATTRIBs
// were lost where its block was missing or empty or they had no tag, the block after a block
// without ENDBLK was read into it, and a MULTILEADER's content block was taken from another
// block claiming the same block record, the value a MULTILEADER in a block gives the ATTDEF of
// its content, and entities GDAL/OGR read otherwise than this reader
// (an ENDBLK among the entities, a reference naming two blocks) were left out; each read with
// success. Controls: the same drawings in
// an order GDAL/OGR read whole before, references of every kind to a block that comes later, 129
// blocks deep, a POLYLINE of no VERTEX (which holds nothing to read).
std::vector<entities_case> place_cases()
{
    std::vector<entities_case> out;
    const auto point = [](double x, double y) {
        return groups{{0, "POINT"}, {8, "0"}, {10, std::to_string(x)}, {20, std::to_string(y)}, {30, "0"}};
    };
    // A block with its block record's handle (group 330), as MULTILEADERs name their content.
    const auto recorded = [](const std::string& name, const std::string& handle, const groups& body) {
        return groups{{0, "BLOCK"}, {330, handle}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockBegin"}, {2, name},
                      {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}} + body + groups{{0, "ENDBLK"}, {8, "0"}};
    };
    // A MULTILEADER of no leader and no text whose block content is the block of record `handle`,
    // put at (x, y) unscaled and unturned: ezdxf and GDAL/OGR draw the block's entities there.
    const auto leader = [](const std::string& handle, double x, double y) {
        return groups{{0, "MULTILEADER"}, {8, "0"}, {100, "AcDbEntity"}, {100, "AcDbMLeader"}, {300, "CONTEXT_DATA{"},
                      {40, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {41, "1"}, {290, "0"}, {296, "1"}, {341, handle},
                      {14, "0"}, {24, "0"}, {34, "1"}, {15, std::to_string(x)}, {25, std::to_string(y)}, {35, "0"},
                      {16, "1"}, {26, "1"}, {36, "1"}, {46, "0"}, {93, "-1056964608"}, {110, "0"}, {120, "0"},
                      {130, "0"}, {111, "1"}, {121, "0"}, {131, "0"}, {112, "0"}, {122, "1"}, {132, "0"}, {297, "0"},
                      {301, "}"}, {170, "1"}, {172, "1"}, {344, handle}};
    };
    const auto attrib = [](const std::string& value, const std::string& tag) {
        groups a{{0, "ATTRIB"}, {8, "0"}, {10, "2"}, {20, "2"}, {30, "0"}, {40, "1.5"}, {1, value}};
        if (!tag.empty()) {
            a.push_back({2, tag});
        }
        return a + groups{{70, "0"}};
    };
    const groups seqend{{0, "SEQEND"}, {8, "0"}};
    const auto drawing = [](const groups& blocks, const groups& entities) {
        return header("AC1018") + section("BLOCKS", blocks) + section("ENTITIES", entities) + eof();
    };
    const auto at = [](double x, double y) { return expected_entity{entity_kind::point, "", 0, {{x, y, 0}}, "0"}; };
    const auto line_at = [&](const groups& g, const std::string& type) { return line_of(index_of(g, 0, type)); };

    // A MULTILEADER in block L whose content, MARK (a POINT at (1, 0)), comes after L: at
    // (10, 20) in L, L placed at (100, 0): (111, 20, 0).
    const groups mark = recorded("MARK", "1A", point(1, 0));
    const groups holder = recorded("L", "1B", leader("1A", 10, 20));
    const groups place_l = insert("L", {}, {100, 0, 0});
    out.push_back({"leader_content_after_its_block", ascii(drawing(holder + mark, place_l)), "", {at(111, 20)}});
    out.push_back({"control_leader_content_before_its_block", ascii(drawing(mark + holder, place_l)), "", {at(111, 20)}});
    // A chain after it: L's MULTILEADER shows B at (10, 20), B places C (a POINT at (1, 0)) at
    // (0, 5) and shows MARK at (3, 3) by a MULTILEADER of its own; in the order L, B, C, MARK.
    const groups chain = recorded("L", "1B", leader("1C", 10, 20)) +
                         recorded("B", "1C", insert("C", {}, {0, 5, 0}) + leader("1A", 3, 3)) +
                         recorded("C", "1D", point(1, 0)) + mark;
    out.push_back({"leader_content_chain_after_its_block", ascii(drawing(chain, place_l)), "", {at(111, 25), at(114, 23)}});
    // References within a block to a block that comes later, which GDAL/OGR places when it
    // places the block holding them: an INSERT, its ATTRIB, a DIMENSION's block.
    const groups m = block("M", point(1, 0));
    out.push_back({"control_reference_before_its_block",
                   ascii(drawing(block("L", insert("M", {{66, "1"}}, {0, 5, 0}) + attrib("v", "T") + seqend) + m, place_l)),
                   "",
                   {at(101, 5), {entity_kind::text, "v", 1.5, {{102, 2, 0}}, "0"}}});
    const groups dimension{{0, "DIMENSION"}, {8, "0"}, {2, "*D1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "0"}};
    out.push_back({"control_dimension_before_its_block",
                   ascii(drawing(block("L", dimension) + block("*D1", point(1, 2)), place_l)), "", {at(101, 2)}});

    // A block within itself: by its own INSERT, a ring of three, its own MULTILEADER.
    const groups itself = drawing(block("A", point(0, 0) + insert("A", {}, {1, 1, 0})), insert("A"));
    out.push_back({"block_within_itself", ascii(itself),
                   "the INSERT at line " + line_at(itself, "INSERT") + " in block \"A\" places block \"A\" within itself"});
    const groups ring = drawing(block("A", insert("B")) + block("B", insert("C")) + block("C", point(0, 0) + insert("A")),
                                insert("A"));
    out.push_back({"ring_of_blocks", ascii(ring),
                   "the INSERT at line " + line_of(index_of(ring, 0, "POINT") + 5) + // C's, after its POINT
                       " in block \"C\" places block \"A\" within itself"});
    const groups own_content = drawing(recorded("A", "1A", point(0, 0) + leader("1A", 5, 5)), insert("A"));
    out.push_back({"leader_content_within_itself", ascii(own_content),
                   "the MULTILEADER at line " + line_at(own_content, "MULTILEADER") + " in block \"A\" places block \"A\" within itself"});
    // Chains of blocks 130 and 129 deep: L0 a POINT, each Lk a POINT and an INSERT of the one before.
    for (const int depth : {130, 129}) {
        groups blocks = block("L0", point(0, 0));
        for (int k = 1; k < depth; ++k) {
            blocks = blocks + block("L" + std::to_string(k), point(k, 0) + insert("L" + std::to_string(k - 1)));
        }
        const groups deep = drawing(blocks, insert("L" + std::to_string(depth - 1)));
        if (depth == 130) {
            out.push_back({"blocks_130_deep", ascii(deep),
                           "the INSERT at line " + line_of(index_of(deep, 2, "L1") + 10) +
                               " in block \"L1\" places block \"L0\" 130 blocks deep"});
        } else {
            out.push_back({"control_blocks_129_deep", ascii(deep), "", {}, 129});
        }
    }

    // A top-level reference's ATTRIBs where its block is missing or empty, or without a tag.
    const groups missing = drawing(block("M", point(1, 0)), insert("NOPE", {{66, "1"}}) + attrib("v", "T") + seqend + line(5, 5, 6, 6));
    out.push_back({"attribute_of_a_missing_block", ascii(missing),
                   "the INSERT at line " + line_at(missing, "INSERT") + " cannot be read: its ATTRIB at line " +
                       line_at(missing, "ATTRIB") + " would be left out by GDAL/OGR with its block, \"NOPE\""});
    out.push_back({"control_missing_block_without_attributes", ascii(drawing(block("M", point(1, 0)), insert("NOPE") + line(5, 5, 6, 6))),
                   "", {}, 1});
    const groups empty = drawing(block("E", {}), insert("E", {{66, "1"}}) + attrib("v", "T") + seqend);
    out.push_back({"attribute_of_an_empty_block", ascii(empty), "its ATTRIB at line " + line_at(empty, "ATTRIB") +
                                                                    " would be left out by GDAL/OGR with its block, \"E\""});
    const groups untagged = drawing(m, insert("M", {{66, "1"}}) + attrib("v", "") + seqend);
    out.push_back({"attribute_without_a_tag", ascii(untagged),
                   "its ATTRIB at line " + line_at(untagged, "ATTRIB") + " has no tag (group 2)"});
    out.push_back({"control_attribute_with_a_tag", ascii(drawing(m, insert("M", {{66, "1"}}) + attrib("v", "T") + seqend)), "",
                   {at(1, 0), {entity_kind::text, "v", 1.5, {{2, 2, 0}}, "0"}}});
    // A POLYLINE of no VERTEX, at top level and in a block, of which GDAL/OGR makes nothing.
    const groups bare{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {0, "SEQEND"}, {8, "0"}};
    out.push_back({"control_polyline_without_vertices", ascii(drawing(block("P", bare + point(1, 0)), bare + insert("P"))), "",
                   {at(1, 0)}});

    // Block A without its ENDBLK before block B: B read whole (before, GDAL/OGR read it into A and
    // placed it with A), A as no block (ezdxf leaves it out).
    const groups a_open{{0, "BLOCK"}, {8, "0"}, {2, "A"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {0, "POINT"},
                        {8, "0"}, {10, "1"}, {20, "1"}, {30, "0"}};
    out.push_back({"block_after_a_block_without_endblk",
                   ascii(drawing(a_open + block("B", point(2, 2)), insert("B", {}, {100, 0, 0}) + insert("A", {}, {200, 0, 0}))),
                   "", {at(102, 2)}});
    // Two blocks claiming block record 1A, the MULTILEADER's content: GDAL/OGR takes the last read
    // before the MULTILEADER's block, this reader MARK, the first.
    const groups shared = drawing(mark + recorded("OTHER", "1A", point(2, 0)) + holder, place_l);
    out.push_back({"leader_content_of_a_shared_record", ascii(shared),
                   "the POINT at line " + line_at(shared, "POINT") + " in block \"MARK\" cannot be read where the INSERT at line " +
                       line_at(shared, "INSERT") + " places it: GDAL/OGR makes nothing of it"});
    // A MULTILEADER giving the ATTDEF of its content (at (0, -2), 0.5 high) the value "v": at
    // top level (read before), and in block L, where GDAL/OGR shows no value (ezdxf shows it).
    const groups tagged = recorded("MARK", "1A", point(1, 0) + groups{{0, "ATTDEF"}, {5, "2A"}, {8, "0"}, {10, "0"},
                                                                       {20, "-2"}, {30, "0"}, {40, "0.5"}, {1, ""},
                                                                       {3, "?"}, {2, "TAG"}, {70, "0"}});
    const groups valued = leader("1A", 10, 20) + groups{{330, "2A"}, {302, "v"}};
    out.push_back({"control_leader_value_at_top_level", ascii(drawing(tagged, valued)), "",
                   {at(11, 20), {entity_kind::text, "v", 0.5, {{10, 18, 0}}, "0"}}});
    const groups value_in_block = drawing(tagged + recorded("L", "1B", valued), place_l);
    out.push_back({"leader_value_in_a_block", ascii(value_in_block),
                   "the value the MULTILEADER at line " + line_at(value_in_block, "MULTILEADER") +
                       " in block \"L\" gives the ATTDEF at line " + line_at(value_in_block, "ATTDEF") +
                       " in block \"MARK\" cannot be read where the INSERT at line " + line_at(value_in_block, "INSERT") +
                       " places it: GDAL/OGR makes nothing of it"});
    // What GDAL/OGR reads otherwise than this reader, leaving a place without its features: an
    // ENDBLK among the top-level entities (GDAL/OGR ends the entities there), a reference naming
    // two blocks (GDAL/OGR takes the last name, this reader the first).
    const groups ended = header("AC1018") + section("ENTITIES", line(0, 0, 1, 1) + groups{{0, "ENDBLK"}, {8, "0"}} +
                                                                     point(5, 5)) + eof();
    out.push_back({"endblk_among_the_entities", ascii(ended),
                   "the POINT at line " + line_at(ended, "POINT") + " cannot be read: GDAL/OGR makes nothing of it"});
    const groups two_names = drawing(m, insert("M", {{2, "NOPE"}}));
    out.push_back({"reference_naming_two_blocks", ascii(two_names),
                   "the POINT at line " + line_at(two_names, "POINT") + " in block \"M\" cannot be read where the INSERT at line " +
                       line_at(two_names, "INSERT") + " places it: GDAL/OGR makes nothing of it"});
    return out;
}

TEST(DxfEntities, EveryPlaceReadOrRefusedByName)
{
    check_all(place_cases(), "vexlo_dxf_places_");
}

// MULTILEADERs made by ezdxf (the writer only): one with its points at z 7, one at z 0 in a block
// placed at (1000, 2000, 50), and the control at z 0. Every vertex of their leader lines, arrows
// and text comes back at the height the file gives (by hand: 7, 50 and 0), the texts at their
// place: before, GDAL/OGR's leader lines and text came back at z 0 in the first two.
TEST(DxfEntities, MultileaderAtItsHeight)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_mleader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const char* script = R"(
import sys
import ezdxf
from ezdxf.math import Vec2, UCS
from ezdxf.render import mleader
folder = sys.stdin.readline().rstrip('\n')
def leader(layout, text, ucs):
    ml = layout.add_multileader_mtext('Standard')
    ml.set_content(text, char_height=1.5)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(-5, -5)])
    ml.build(insert=Vec2(30, 30), ucs=ucs)
for name, z, in_block in [('at_7', 7, False), ('in_block', 0, True), ('at_0', 0, False)]:
    doc = ezdxf.new('R2018', setup=True)
    if in_block:
        leader(doc.blocks.new('ML'), name, UCS())
        doc.modelspace().add_blockref('ML', (1000, 2000, 50))
    else:
        leader(doc.modelspace(), name, UCS(origin=(0, 0, z)))
    doc.saveas(folder + '/' + name + '.dxf')
print('written')
)";
    ASSERT_EQ(vexlo_test::run_python(script, {folder.string()}), std::vector<std::string>{"written"});
    for (const auto& [name, at] : std::vector<std::pair<std::string, vec3>>{
             {"at_7", {30, 30, 7}}, {"in_block", {1030, 2030, 50}}, {"at_0", {30, 30, 0}}}) {
        SCOPED_TRACE(name);
        drawing d;
        try {
            d = read_drawing((folder / (name + ".dxf")).string(), drawing_format::dxf);
        } catch (const drawing_error& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        size_t texts = 0, lines = 0;
        for (const entity& e : d.entities) {
            for (const auto& v : e.vertices) {
                EXPECT_NEAR(v[2], at[2], 1e-9) << shown(e);
            }
            if (e.kind == entity_kind::text) {
                ++texts;
                EXPECT_EQ(e.text, name);
                ASSERT_EQ(e.vertices.size(), 1u);
                EXPECT_TRUE(same(e.vertices[0], at)) << shown(e);
            } else {
                lines += e.kind == entity_kind::line;
            }
        }
        EXPECT_EQ(texts, 1u);
        EXPECT_GE(lines, 2u); // the leader line and its landing, and the arrow
    }
    std::filesystem::remove_all(folder);
}

// Seeded drawings written by ezdxf: three blocks, each of a POINT, a LINE, a TEXT, an LWPOLYLINE
// and a 2-D POLYLINE at an elevation in an object system of their own, a 3DFACE, an MTEXT and a
// reference to one before it (base points, extrusions, uneven and mirrored scales, rotations,
// ATTRIBs), placed by references and by rows and columns (spaced apart: ezdxf leaves out the
// cells of a spacing of 0, which lie on one another), off z = 0. The oracle is ezdxf's
// reading, each reference's matrix composed with the ones around it (not ezdxf's nested
// expansion); heights only where every scale on the way is the same in x, y and z (a reference
// with an extrusion turns a text's y axis towards z in the frame around it). A drawing whose
// values differ is kept, and named in the failure.
const char* generator_script = R"(
import sys, random, math
import ezdxf
from ezdxf.math import Matrix44, Vec3, OCS

def generate(seed, path):
    rnd = random.Random(seed)
    doc = ezdxf.new('R2010')
    msp = doc.modelspace()
    extrusions = [(0, 0, 1), (0, 0, -1), (0, 1, 0), (1, 0, 0), (0.36, 0.48, 0.8)]
    scales = [1, 2, 0.5, -1, 1.5, -2]
    def coord(): return (rnd.randint(-20, 20), rnd.randint(-20, 20), rnd.choice([0, 0, rnd.randint(-9, 9)]))
    def ref_attribs(): return {'xscale': rnd.choice(scales), 'yscale': rnd.choice(scales), 'zscale': rnd.choice(scales),
                               'rotation': rnd.choice([0, 30, 90, rnd.uniform(0, 360)]), 'extrusion': rnd.choice(extrusions)}
    def add_more(layout):
        layout.add_lwpolyline([coord()[:2] for k in range(3)],
                              dxfattribs={'elevation': rnd.randint(-5, 5), 'extrusion': rnd.choice(extrusions)})
        layout.add_polyline2d([coord()[:2] for k in range(3)],
                              dxfattribs={'elevation': (0, 0, rnd.randint(-5, 5)), 'extrusion': rnd.choice(extrusions)})
        layout.add_3dface([coord() for k in range(4)])
        layout.add_mtext('m%d' % rnd.randint(0, 9), dxfattribs={'char_height': 1.75, 'insert': coord()})
    names = []
    for level in range(3):
        name = 'B%d' % level
        blk = doc.blocks.new(name, base_point=rnd.choice([(0, 0, 0), coord()]))
        blk.add_point(coord())
        blk.add_line(coord(), coord())
        blk.add_text('t%d' % level, dxfattribs={'height': rnd.choice([1.25, 2.5, 0.75]), 'insert': coord()})
        add_more(blk)
        if names:
            ref = blk.add_blockref(rnd.choice(names), coord(), dxfattribs=ref_attribs())
            if rnd.random() < 0.7:
                ref.add_attrib('TAG', 'a%d' % level, insert=coord(), dxfattribs={'height': 1.5})
        names.append(name)
    for k in range(rnd.randint(2, 4)):
        a = ref_attribs()
        if rnd.random() < 0.3:
            a.update({'column_count': rnd.randint(1, 3), 'row_count': rnd.randint(1, 3),
                      'column_spacing': rnd.choice([-30, -6, 7, 25]), 'row_spacing': rnd.choice([-30, -6, 7, 25])})
            msp.add_blockref(rnd.choice(names), coord(), dxfattribs=a)
        else:
            ref = msp.add_blockref(rnd.choice(names), coord(), dxfattribs=a)
            if rnd.random() < 0.5:
                ref.add_attrib('TOP', 'top%d' % k, insert=coord(), dxfattribs={'height': 2.0})
    msp.add_point(coord())
    msp.add_text('plain', dxfattribs={'height': 1.5, 'insert': coord()})
    add_more(msp)
    doc.saveas(path)
    return doc

def expected(doc):
    out = []
    def fmt(v): return ' '.join(repr(float(c)) for c in v)
    def emit(e, m, uniform, scale):
        t = e.dxftype()
        if t == 'POINT':
            out.append('point - - ' + fmt(m.transform(e.dxf.location)))
        elif t == 'LINE':
            out.append('line - - ' + fmt(m.transform(e.dxf.start)) + ' ' + fmt(m.transform(e.dxf.end)))
        elif t == 'LWPOLYLINE':
            ocs = OCS(e.dxf.extrusion)
            points = [m.transform(ocs.to_wcs((x, y, e.dxf.elevation))) for x, y in e.get_points('xy')]
            out.append('line - - ' + ' '.join(fmt(p) for p in points))
        elif t == 'POLYLINE':
            ocs = OCS(e.dxf.extrusion)
            points = [m.transform(ocs.to_wcs((v.dxf.location.x, v.dxf.location.y, e.dxf.elevation.z))) for v in e.vertices]
            out.append('line - - ' + ' '.join(fmt(p) for p in points))
        elif t == '3DFACE':
            face = e.wcs_vertices()
            out.append('line - - ' + ' '.join(fmt(m.transform(v)) for v in face + face[:1]))
        elif t == 'MTEXT':
            h = repr(e.dxf.char_height * scale) if uniform else '-'
            out.append('text ' + e.text + ' ' + h + ' ' + fmt(m.transform(e.dxf.insert)))
        elif t in ('TEXT', 'ATTRIB'):
            p = m.transform(e.ocs().to_wcs(e.dxf.insert))
            h = repr(e.dxf.height * scale) if uniform else '-'
            out.append('text ' + e.dxf.text + ' ' + h + ' ' + fmt(p))
    def walk(entities, m, uniform, scale):
        for e in entities:
            if e.dxftype() == 'INSERT':
                cells = list(e.multi_insert()) if e.mcount > 1 else [e]
                for a in e.attribs:  # in the frame holding the reference (also when nested)
                    emit(a, m, uniform, scale)
                sx, sy, sz = abs(e.dxf.xscale), abs(e.dxf.yscale), abs(e.dxf.zscale)
                for cell in cells:
                    inner = cell.matrix44() @ m
                    block = doc.blocks.get(e.dxf.name)
                    walk(block, inner, uniform and sx == sy == sz, scale * sx)
            else:
                emit(e, m, uniform, scale)
    walk(doc.modelspace(), Matrix44(), True, 1.0)
    return out

if __name__ == '__main__':
    folder = sys.stdin.readline().rstrip('\n')
    count = int(sys.stdin.readline())
    for seed in range(count):
        path = '%s/generated_%d.dxf' % (folder, seed)
        doc = generate(seed, path)
        print('file ' + path)
        for line in expected(doc):
            print(line)
)";

TEST(DxfEntities, SeededDrawingsReadAsEzdxfReadsThem)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_generated_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct record {
        entity_kind kind = entity_kind::point;
        std::string text;
        double height = -1.0; // -1: not compared
        std::vector<vec3> vertices;
    };
    std::vector<std::pair<std::string, std::vector<record>>> drawings;
    for (const std::string& line : vexlo_test::run_python(generator_script, {folder.string(), "50"})) {
        std::istringstream fields(line);
        std::string kind, text, height;
        fields >> kind;
        if (kind == "file") {
            std::string path;
            fields >> path;
            drawings.push_back({path, {}});
            continue;
        }
        ASSERT_FALSE(drawings.empty()) << line;
        record r;
        fields >> text >> height;
        r.kind = kind == "point" ? entity_kind::point : kind == "line" ? entity_kind::line : entity_kind::text;
        r.text = kind == "text" ? text : "";
        r.height = height == "-" ? -1.0 : std::stod(height);
        for (vec3 v; fields >> v[0] >> v[1] >> v[2];) {
            r.vertices.push_back(v);
        }
        drawings.back().second.push_back(r);
    }
    ASSERT_EQ(drawings.size(), 50u);
    const auto close = [](const vec3& a, const vec3& b) {
        for (size_t k = 0; k < 3; ++k) {
            if (!(std::abs(a[k] - b[k]) <= 1e-6 * std::max(1.0, std::abs(b[k])))) {
                return false;
            }
        }
        return true;
    };
    const auto kept = std::filesystem::temp_directory_path() / "vexlo_dxf_generated_kept";
    for (const auto& [path, expected] : drawings) {
        SCOPED_TRACE(path);
        std::string differs;
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            std::vector<bool> used(d.entities.size(), false);
            for (const record& x : expected) {
                bool found = false;
                for (size_t i = 0; i < d.entities.size() && !found; ++i) {
                    const entity& e = d.entities[i];
                    std::vector<vec3> vertices = e.vertices; // a closed line with its first vertex again
                    if (e.closed && !vertices.empty()) {
                        vertices.push_back(vertices.front());
                    }
                    found = !used[i] && e.kind == x.kind && e.text == x.text && vertices.size() == x.vertices.size() &&
                            (x.height < 0 || std::abs(e.text_height - x.height) <= 1e-9 * x.height);
                    for (size_t k = 0; found && k < x.vertices.size(); ++k) {
                        found = close(vertices[k], x.vertices[k]);
                    }
                    used[i] = used[i] || found;
                }
                if (!found) {
                    differs += "\n  missing: " + shown(entity{x.kind, "", 7, x.vertices, false, x.text, x.height});
                }
            }
            for (size_t i = 0; i < d.entities.size(); ++i) {
                if (!used[i]) {
                    differs += "\n  not expected: " + shown(d.entities[i]);
                }
            }
        } catch (const drawing_error& error) {
            differs = std::string("\n  refused: ") + error.what();
        }
        if (!differs.empty()) {
            std::filesystem::create_directories(kept);
            const auto copy = kept / std::filesystem::path(path).filename();
            std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
            ADD_FAILURE() << "kept as " << copy.string() << differs;
        }
    }
    std::filesystem::remove_all(folder);
}

// A binary file cut anywhere before its end is refused, never read as its first entities.
TEST(DxfEntities, BinaryFileCutAnywhereIsRefused)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_cut_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string bytes = binary_two_lines();
    const std::string path = (folder / "cut.dxf").string();
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(read_drawing(path, drawing_format::dxf).entities.size(), 2u);
    for (size_t size = 23; size < bytes.size(); ++size) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, size);
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            ADD_FAILURE() << size << " of " << bytes.size() << " bytes read as " << d.entities.size() << " entities";
        } catch (const drawing_error& error) {
            EXPECT_NE(std::string(error.what()).find("cut short"), std::string::npos) << size << ": " << error.what();
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace dxf_entities_test
