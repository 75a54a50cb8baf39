// DXF files written elsewhere read as the files hold them, checked against ezdxf (an independent
// reader: its own parser, its own block explosion) and against the values written into each
// fixture: texts and layers with their characters, exact text heights, and 2-D polylines at their
// elevation, in files without handles, in blocks (the block reference's scale applied as ezdxf
// applies it), with any line ends and a byte-order mark, with repeated handles, long texts,
// carets, stacked fractions and binary groups. A file whose texts cannot be read whole is refused
// with the entity named. Before: such values were taken from a byte scanner that found entities
// by handle in ENTITIES only, split lines at LF only and knew TEXT and MTEXT heights only, so
// that they came back as GDAL/OGR gives them (elevations 0, heights rounded to three digits,
// texts cut at 256 bytes, text of one entity given another's height) with success reported.
#include "cad/drawings/drawing_files.h"

#include "cad/drawings/tests/ezdxf_oracle.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace Vexlo::cad::drawings;

namespace dxf_reading_test {

using groups = std::vector<std::pair<int, std::string>>;

groups operator+(groups a, const groups& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A DXF file of `g`: each group as its code and value lines.
std::string dxf_bytes(const groups& g, const std::string& line_end = "\n", bool byte_order_mark = false)
{
    std::string out = byte_order_mark ? "\xEF\xBB\xBF" : "";
    for (const auto& [code, value] : g) {
        out += std::to_string(code) + line_end + value + line_end;
    }
    return out;
}

groups section(const std::string& name, const groups& body)
{
    return groups{{0, "SECTION"}, {2, name}} + body + groups{{0, "ENDSEC"}};
}

groups header(const std::string& version, const std::string& code_page = "", const groups& more = {})
{
    groups body{{9, "$ACADVER"}, {1, version}};
    if (!code_page.empty()) {
        body = body + groups{{9, "$DWGCODEPAGE"}, {3, code_page}};
    }
    return section("HEADER", body + more);
}

groups text(const std::string& value, const std::string& height, const std::string& layer = "0",
            const std::string& handle = "", const std::string& type = "TEXT", const std::string& x = "1")
{
    groups g{{0, type}};
    if (!handle.empty()) {
        g.push_back({5, handle});
    }
    g = g + groups{{8, layer}, {10, x}, {20, "2"}, {30, "0"}, {40, height}, {1, value}};
    if (type == "ATTRIB" || type == "ATTDEF") {
        g.push_back({2, "TAG"});
    }
    return g;
}

groups mtext(const std::string& value, const std::string& height, const std::string& layer = "0")
{
    return {{0, "MTEXT"}, {8, layer}, {10, "3"}, {20, "4"}, {30, "0"}, {40, height}, {1, value}};
}

// A 2-D POLYLINE at `elevation` through `points` (x, y), with the extrusion given (if any).
groups polyline(const std::string& layer, const std::string& elevation, const std::vector<std::pair<int, int>>& points,
                const std::string& extrusion_z = "")
{
    groups g{{0, "POLYLINE"}, {8, layer}, {66, "1"}, {10, "0"}, {20, "0"}, {30, elevation}, {70, "0"}};
    if (!extrusion_z.empty()) {
        g = g + groups{{210, "0"}, {220, "0"}, {230, extrusion_z}};
    }
    for (const auto& [x, y] : points) {
        g = g + groups{{0, "VERTEX"}, {8, layer}, {10, std::to_string(x)}, {20, std::to_string(y)}, {30, "0"}};
    }
    return g + groups{{0, "SEQEND"}, {8, layer}};
}

groups insert(const std::string& block, const std::string& layer, const std::string& x, const std::string& y,
              const std::string& scale, const groups& more = {})
{
    return groups{{0, "INSERT"}, {8, layer}, {2, block}, {10, x}, {20, y}, {30, "0"},
                  {41, scale}, {42, scale}, {43, scale}} + more;
}

groups block(const std::string& name, const groups& body)
{
    return groups{{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {3, name}} + body +
           groups{{0, "ENDBLK"}, {8, "0"}};
}

groups file_end() { return {{0, "EOF"}}; }

// ezdxf reads a DXF file as GDAL/OGR explodes it: the model space in order, each block
// reference (also of rows and columns) as its block's entities transformed by ezdxf
// (virtual_entities), block references within in turn, then its ATTRIBs; an entity of layer "0"
// in a block shows the reference's layer. Per text (TEXT, ATTRIB, ATTDEF as written; MTEXT and a
// MULTILEADER's text as plain text, \U+ escapes decoded): "text", layer and text as hex, height,
// insertion point; per line (POLYLINE, LWPOLYLINE, LINE): "line", layer as hex, its points (a
// 2-D polyline's at its elevation, through its object coordinate system).
const char* ezdxf_reader_script = R"(
import sys
import ezdxf
from ezdxf.lldxf.encoding import decode_dxf_unicode
from ezdxf.tools.text import plain_mtext
from ezdxf.math import OCS

def hexed(s):
    return s.encode().hex() or '-'

def emit(e, layer):
    kind = e.dxftype()
    if kind in ('TEXT', 'ATTRIB', 'ATTDEF'):
        p = e.ocs().to_wcs(e.dxf.insert)
        print('text', hexed(layer), hexed(e.dxf.text), repr(e.dxf.height), *(repr(c) for c in p))
    elif kind == 'MTEXT':
        print('text', hexed(layer), hexed(decode_dxf_unicode(plain_mtext(e.text))), repr(e.dxf.char_height),
              *(repr(c) for c in e.dxf.insert))
    elif kind == 'MULTILEADER':
        c = e.context
        if c.mtext is not None:
            print('text', hexed(layer), hexed(decode_dxf_unicode(plain_mtext(c.mtext.default_content))),
                  repr(c.char_height), *(repr(v) for v in c.mtext.insert))
    elif kind == 'POLYLINE':
        if e.is_2d_polyline:
            ocs = OCS(e.dxf.extrusion)
            points = [ocs.to_wcs((v.dxf.location.x, v.dxf.location.y, e.dxf.elevation.z)) for v in e.vertices]
        else:
            points = [v.dxf.location for v in e.vertices]
        print('line', hexed(layer), *(repr(c) for p in points for c in p))
    elif kind == 'LWPOLYLINE':
        ocs = OCS(e.dxf.extrusion)
        points = [ocs.to_wcs((x, y, e.dxf.elevation)) for x, y in e.get_points('xy')]
        print('line', hexed(layer), *(repr(c) for p in points for c in p))
    elif kind == 'LINE':
        print('line', hexed(layer), *(repr(c) for p in (e.dxf.start, e.dxf.end) for c in p))

def walk(entities, parent_layer, top):
    for e in entities:
        layer = e.dxf.layer
        if parent_layer is not None and layer == '0':
            layer = parent_layer
        if e.dxftype() == 'INSERT':
            for cell in (e.multi_insert() if e.mcount > 1 else [e]):
                walk(cell.virtual_entities(), layer, False)
                if top:
                    for a in cell.attribs:
                        emit(a, a.dxf.layer)
        else:
            emit(e, layer)

doc = ezdxf.readfile(sys.stdin.readline().rstrip('\n'))
walk(doc.modelspace(), None, True)
)";

struct read_value {
    bool text = false;
    std::string layer;
    std::string value; // texts
    double height = 0.0;
    std::vector<double> coordinates;
};

std::vector<read_value> ezdxf_values(const std::string& path)
{
    std::vector<read_value> out;
    for (const std::string& line : vexlo_test::run_python(ezdxf_reader_script, {path})) {
        std::istringstream fields(line);
        std::string kind, layer;
        fields >> kind >> layer;
        read_value v;
        v.text = kind == "text";
        v.layer = vexlo_test::from_hex(layer);
        if (v.text) {
            std::string hex;
            fields >> hex >> v.height;
            v.value = hex == "-" ? "" : vexlo_test::from_hex(hex);
        }
        for (double c = 0; fields >> c;) {
            v.coordinates.push_back(c);
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<read_value> our_values(const drawing& d)
{
    std::vector<read_value> out;
    for (const entity& e : d.entities) {
        read_value v;
        v.text = e.kind == entity_kind::text;
        v.layer = e.layer;
        v.value = e.text;
        v.height = e.text_height;
        for (const auto& vertex : e.vertices) {
            v.coordinates.insert(v.coordinates.end(), vertex.begin(), vertex.end());
        }
        if (e.closed) {
            v.coordinates.insert(v.coordinates.end(), e.vertices.front().begin(), e.vertices.front().end());
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<read_value> only(const std::vector<read_value>& values, bool texts)
{
    std::vector<read_value> out;
    for (const read_value& v : values) {
        if (v.text == texts) {
            out.push_back(v);
        }
    }
    return out;
}

// One fixture: a file and what it holds, or the refusal it must meet.
struct dxf_case {
    std::string name;
    std::string bytes;       // empty: written by the ezdxf script under `name`
    std::string refused;     // non-empty: the read fails with a message holding this
    // The values as written into the file, in order: texts (value, height) and each line's
    // first height, exact; in a case of block contents (`placed`), to 1e-12 of them.
    std::vector<std::pair<std::string, double>> texts;
    std::vector<double> line_z;
    std::vector<std::string> layers; // of the texts, in order (empty: not checked)
    bool ezdxf_texts = true;  // compare the texts with ezdxf's reading
    bool ezdxf_lines = true;  // compare the lines with ezdxf's reading
    std::string ezdxf_bytes;  // when ezdxf cannot read `bytes` themselves: the same file as it can
    bool placed = false;      // block contents, scaled and rotated
    bool literal_texts = true; // false: the texts' heights are ezdxf's transformation of the file's
};

// Files made by ezdxf: attributes and a MULTILEADER, long texts, stacked fractions.
const char* ezdxf_writer_script = R"(
import sys
import ezdxf
from ezdxf.math import Vec2
from ezdxf.render import mleader
folder = sys.stdin.readline().rstrip('\n')

doc = ezdxf.new('R2018', setup=True)
msp = doc.modelspace()
msp.add_attdef('TAG', (1, 1), dxfattribs={'height': 1.875, 'layer': 'defs'}).dxf.text = 'default'
b = doc.blocks.new('LABELLED')
b.add_line((0, 0), (1, 1))
b.add_attdef('NUMBER', (0, 0), dxfattribs={'height': 0.5})
i = msp.add_blockref('LABELLED', (10, 20), dxfattribs={'layer': 'marks'})
i.add_attrib('NUMBER', '17', (10.5, 20.5), dxfattribs={'height': 2.71828, 'layer': 'numbers'})
ml = msp.add_multileader_mtext('Standard')
ml.set_content('buoy 5', char_height=1.2345)
ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(-5, -5)])
ml.build(insert=Vec2(30, 30))
doc.saveas(folder + '/attributes.dxf')
doc.saveas(folder + '/attributes_binary.dxf', fmt='bin')

for version, text in [('R2000', 'x' * 300), ('R2007', '\u4e2d' * 100)]:
    doc = ezdxf.new(version)
    doc.modelspace().add_text(text, dxfattribs={'height': 1.2345})
    doc.saveas(folder + '/long_' + version + '.dxf')

doc = ezdxf.new('R2018')
msp = doc.modelspace()
for n, t in enumerate(['1\\S1/2;', '\\S3#4;', 'x\\S1^ 2;y', 'a\\S1\\/2/3;b']):
    msp.add_mtext(t, dxfattribs={'char_height': 2.5}).set_location((n, 0, 0))
doc.saveas(folder + '/stacked.dxf')

doc = ezdxf.new('R2018')
msp = doc.modelspace()
b = doc.blocks.new('T')
b.add_text('rot', dxfattribs={'height': 1.25, 'rotation': 30}).set_placement((1, 1))
b.add_mtext('mt', dxfattribs={'char_height': 0.75, 'rotation': 10}).set_location((2, 2))
b.add_polyline2d([(0, 0), (1, 0)], dxfattribs={'elevation': (0, 0, 3.0)})
msp.add_blockref('T', (10, 10), dxfattribs={'xscale': 2, 'yscale': 3, 'rotation': 45, 'layer': 'skewed'})
msp.add_blockref('T', (5, 5), dxfattribs={'xscale': 2, 'yscale': 2, 'zscale': 2, 'extrusion': (0, 0, -1)})
doc.saveas(folder + '/skewed_and_mirrored.dxf')

doc = ezdxf.new('R12')
msp = doc.modelspace()
msp.add_polyline2d([(0, 0), (10, 0)], dxfattribs={'elevation': (0, 0, 20.5), 'layer': 'contours'})
msp.add_text('r12', dxfattribs={'height': 1.2345})
doc.saveas(folder + '/r12_binary.dxf', fmt='bin')
print('written')
)";

std::vector<dxf_case> cases()
{
    std::vector<dxf_case> out;
    // R12 without handles, as contour files come: elevations along +Z and -Z, exact heights; the
    // heights of a 2-D polyline's vertices are not its elevation.
    groups vertex_heights = polyline("contours", "0", {{3, 4}, {5, 6}});
    vertex_heights.erase(vertex_heights.begin() + 5); // no elevation (group 30 of the header): 0
    for (auto& [code, value] : vertex_heights) {
        value = code == 30 ? "3" : value;
    }
    const groups r12 = header("AC1009", "ANSI_1252", {{9, "$HANDLING"}, {70, "0"}}) +
                       section("ENTITIES", polyline("contours", "20.5", {{0, 0}, {10, 0}, {10, 5}}) +
                                               polyline("contours", "20.5", {{1, 2}, {11, 2}}, "-1") +
                                               text("plain", "1.2345") + vertex_heights) +
                       file_end();
    out.push_back({"r12_without_handles", dxf_bytes(r12), "", {{"plain", 1.2345}}, {20.5, -20.5, 0.0}, {"0"}});

    // Blocks: a polyline at 7.5 and a text in a block placed at scale 2 (z 15), within another
    // block placed rotated at scales 3 and 0.5 (z 11.25), and in 2 rows and 2 columns.
    const groups b_block = block("B", polyline("0", "7.5", {{0, 0}, {1, 0}}) + text("in B", "1.2345"));
    const groups n_block = block("N", insert("B", "0", "1", "1", "3", {{50, "30"}}));
    const groups blocks = header("AC1009") + section("BLOCKS", b_block + n_block) +
                          section("ENTITIES", insert("B", "site", "100", "200", "2") +
                                                  insert("N", "nested", "10", "0", "0.5") +
                                                  insert("B", "grid", "0", "0", "1",
                                                         {{70, "2"}, {71, "2"}, {44, "5"}, {45, "5"}})) +
                          file_end();
    const double h = 1.2345;
    out.push_back({"block_with_insert_scale", dxf_bytes(blocks), "",
                   {{"in B", h * 2}, {"in B", h * 1.5}, {"in B", h}, {"in B", h}, {"in B", h}, {"in B", h}},
                   {15, 11.25, 7.5, 7.5, 7.5, 7.5},
                   {"site", "nested", "grid", "grid", "grid", "grid"}, true, true, "", true});

    // A block of more than GDAL/OGR's default limit of 10000 entities per block (before, the
    // rest were dropped with a warning only).
    groups many;
    for (int i = 0; i < 10005; ++i) {
        const groups line{{0, "LINE"}, {8, "0"}, {10, std::to_string(i)}, {20, "0"}, {30, "0"},
                          {11, std::to_string(i)}, {21, "1"}, {31, "0"}};
        many.insert(many.end(), line.begin(), line.end());
    }
    const groups big_block = header("AC1009") + section("BLOCKS", block("MANY", many)) +
                             section("ENTITIES", insert("MANY", "lines", "0", "0", "1")) + file_end();
    out.push_back({"block_beyond_10000_entities", dxf_bytes(big_block), "", {}, std::vector<double>(10005, 0.0), {},
                   false, false});

    // UTF-8 (AC1024) with LF, CR LF and CR line ends, and with a byte-order mark.
    const groups unicode = header("AC1024") +
                           section("ENTITIES", text("é€", "1.2345", "Ünï") + polyline("Ünï", "20.5", {{0, 0}, {10, 0}})) +
                           file_end();
    for (const auto& [name, end, mark] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"utf8_lf", "\n", false}, {"utf8_crlf", "\r\n", false}, {"utf8_cr", "\r", false},
             {"utf8_bom", "\n", true}, {"utf8_bom_cr", "\r", true}}) {
        dxf_case c{name, dxf_bytes(unicode, end, mark), "", {{"é€", 1.2345}}, {20.5}, {"Ünï"}};
        if (mark) {
            c.ezdxf_bytes = dxf_bytes(unicode, end, false); // ezdxf refuses a byte-order mark
        }
        out.push_back(c);
    }

    // Repeated handles (as a careless merge leaves them) and a handle with blanks around it.
    const groups handles = header("AC1015") +
                           section("ENTITIES", text("first", "1.5", "0", "2F") + text("second", "7.2345", "0", "2F") +
                                                   text("blank", "1.2345", "0", " 30 ")) +
                           file_end();
    out.push_back({"repeated_handles", dxf_bytes(handles), "", {{"first", 1.5}, {"second", 7.2345}, {"blank", 1.2345}},
                   {}, {}, false, false});

    // Attributes (ATTDEF, ATTRIB) and a MULTILEADER's text, made by ezdxf, also as binary DXF
    // (two-byte group codes).
    for (const std::string name : {"attributes", "attributes_binary"}) {
        out.push_back({name, "", "", {{"default", 1.875}, {"17", 2.71828}, {"buoy 5", 1.2345}}, {},
                       {"defs", "numbers", "0"}, true, false});
    }
    // Binary DXF of R12 (one-byte group codes).
    out.push_back({"r12_binary", "", "", {{"r12", 1.2345}}, {20.5}, {"0"}});
    // Texts longer than GDAL/OGR's 256 bytes: 300 ASCII characters, 100 three-byte ones.
    out.push_back({"long_R2000", "", "", {{std::string(300, 'x'), 1.2345}}, {}, {}});
    std::string chinese;
    for (int i = 0; i < 100; ++i) {
        chinese += "\xE4\xB8\xAD";
    }
    out.push_back({"long_R2007", "", "", {{chinese, 1.2345}}, {}, {}});
    // Block references scaled unevenly and rotated, and mirrored (extrusion -Z): the texts'
    // heights as ezdxf transforms them (along the text's own y axis, its slant taken into account),
    // the polylines at 3 and at -6 (3 times 2, along -Z).
    dxf_case skewed{"skewed_and_mirrored", "", "", {}, {3, -6}, {"skewed", "skewed", "0", "0"}};
    skewed.placed = true;
    skewed.literal_texts = false;
    out.push_back(skewed);
    // Stacked fractions keep their separator.
    out.push_back({"stacked", "", "", {{"11/2", 2.5}, {"3#4", 2.5}, {"x1^2y", 2.5}, {"a1/2/3b", 2.5}}, {}, {}});

    // Carets before characters beyond ASCII stay as they are; caret codes of ASCII letters are
    // control characters. ezdxf gives TEXT values as written, so only the file is the oracle.
    const groups carets = header("AC1021") +
                          section("ENTITIES", text("a^\xE0\xB8\x96" "b", "1") + text("c^\xC3\xA9" "d", "1") +
                                                  mtext("e^\xE0\xB8\x96" "f", "1") + text("tab^Iend", "1")) +
                          file_end();
    out.push_back({"carets", dxf_bytes(carets), "",
                   {{"a^\xE0\xB8\x96" "b", 1}, {"c^\xC3\xA9" "d", 1}, {"e^\xE0\xB8\x96" "f", 1}, {"tab\tend", 1}},
                   {}, {}, false, false});

    // Code pages: one not known, with ASCII texts only (read), with a text or layer beyond ASCII
    // (refused by name); "ANSI_" and 70 digits; a byte that CP1252 leaves undefined.
    const std::string seventy(70, '7');
    const groups ascii_only = header("AC1015", "ANSI_99999") + section("ENTITIES", text("plain", "2.5")) + file_end();
    out.push_back({"unknown_code_page_ascii", dxf_bytes(ascii_only), "", {{"plain", 2.5}}, {}, {}, false, false});
    const groups long_name = header("AC1015", "ANSI_" + seventy) + section("ENTITIES", text("plain", "2.5")) + file_end();
    out.push_back({"code_page_70_digits", dxf_bytes(long_name), "", {{"plain", 2.5}}, {}, {}, false, false});
    const groups beyond = header("AC1015", "ANSI_99999") + section("ENTITIES", text("caf\xE9", "2.5")) + file_end();
    out.push_back({"unknown_code_page_text", dxf_bytes(beyond), "TEXT at line 19 cannot be read: it holds bytes beyond ASCII, and the file's code page \"ANSI_99999\" is not known"});
    const groups beyond_name = header("AC1015", "ANSI_" + seventy) +
                               section("ENTITIES", text("plain", "2.5", "Stra\xDF" "e")) + file_end();
    out.push_back({"unknown_code_page_layer", dxf_bytes(beyond_name), "layer name of the TEXT at line"});
    const groups undefined = header("AC1015", "ANSI_1252") + section("ENTITIES", text("a\x81", "2.5")) + file_end();
    // A byte that Windows-1252 leaves undefined reads as Windows reads it (U+0081).
    out.push_back({"undefined_in_cp1252", dxf_bytes(undefined), "", {{"a\xC2\x81", 2.5}}, {}, {}, false, false});
    const groups not_utf8 = header("AC1021") + section("ENTITIES", text("cut \xE4\xB8", "2.5")) + file_end();
    out.push_back({"not_utf8", dxf_bytes(not_utf8), "TEXT at line"});
    const groups half_pair = header("AC1015") + section("ENTITIES", mtext("\\U+D83D only", "2.5")) + file_end();
    out.push_back({"half_surrogate_pair", dxf_bytes(half_pair), "half a surrogate pair"});
    // Numbers beyond a double: no value of the file (before, an infinite height was imported).
    const groups huge_height = header("AC1015") + section("ENTITIES", text("t", "1e999")) + file_end();
    out.push_back({"height_beyond_a_double", dxf_bytes(huge_height), "\"1e999\" is not a finite number"});
    const groups huge_x = header("AC1015") + section("ENTITIES", text("t", "1", "0", "", "TEXT", "-1e999")) + file_end();
    out.push_back({"coordinate_beyond_a_double", dxf_bytes(huge_x), "has a coordinate that is not a finite number"});
    return out;
}

// One case: refused with its message, or read as the file holds it and as ezdxf reads it.
void check(const dxf_case& c, const std::filesystem::path& folder)
{
    const std::string path = (folder / (c.name + ".dxf")).string();
    if (!c.bytes.empty()) {
        std::ofstream(path, std::ios::binary) << c.bytes;
    }
    if (!c.refused.empty()) {
        try {
            read_drawing(path, drawing_format::dxf);
            ADD_FAILURE() << "read without refusal";
        } catch (const drawing_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        return;
    }
    drawing read;
    try {
        read = read_drawing(path, drawing_format::dxf);
    } catch (const drawing_error& error) {
        FAIL() << error.what();
    }
    const std::vector<read_value> ours = our_values(read);
    const std::vector<read_value> texts = only(ours, true);
    const std::vector<read_value> lines = only(ours, false);
    // The file's own values.
    if (c.literal_texts) {
        ASSERT_EQ(texts.size(), c.texts.size());
    }
    for (size_t i = 0; i < texts.size() && i < c.texts.size(); ++i) {
        EXPECT_EQ(texts[i].value, c.texts[i].first) << "text " << i;
        EXPECT_NEAR(texts[i].height, c.texts[i].second, c.placed ? 1e-12 * c.texts[i].second : 0.0) << "text " << i;
    }
    for (size_t i = 0; i < texts.size() && i < c.layers.size(); ++i) {
        EXPECT_EQ(texts[i].layer, c.layers[i]) << "text " << i;
    }
    if (c.ezdxf_lines || !c.line_z.empty()) {
        ASSERT_EQ(lines.size(), c.line_z.size());
    }
    for (size_t i = 0; i < c.line_z.size() && i < lines.size(); ++i) {
        ASSERT_GE(lines[i].coordinates.size(), 3u);
        EXPECT_NEAR(lines[i].coordinates[2], c.line_z[i], c.placed ? 1e-12 * std::abs(c.line_z[i]) : 0.0) << "line " << i;
    }
    // ezdxf's reading.
    if (!c.ezdxf_texts && !c.ezdxf_lines) {
        return;
    }
    std::string oracle_path = path;
    if (!c.ezdxf_bytes.empty()) {
        oracle_path = (folder / (c.name + "_for_ezdxf.dxf")).string();
        std::ofstream(oracle_path, std::ios::binary) << c.ezdxf_bytes;
    }
    const std::vector<read_value> theirs = ezdxf_values(oracle_path);
    for (const bool kind : {true, false}) {
        if (kind ? !c.ezdxf_texts : !c.ezdxf_lines) {
            continue;
        }
        const std::vector<read_value> a = kind ? texts : lines;
        const std::vector<read_value> b = only(theirs, kind);
        ASSERT_EQ(a.size(), b.size()) << (kind ? "texts" : "lines");
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE((kind ? "text " : "line ") + std::to_string(i));
            EXPECT_EQ(a[i].layer, b[i].layer);
            EXPECT_EQ(a[i].value, b[i].value);
            EXPECT_NEAR(a[i].height, b[i].height, 1e-12 * b[i].height);
            ASSERT_EQ(a[i].coordinates.size(), b[i].coordinates.size());
            for (size_t k = 0; k < a[i].coordinates.size(); ++k) {
                EXPECT_NEAR(a[i].coordinates[k], b[i].coordinates[k], 1e-9) << "coordinate " << k;
            }
        }
    }
}

TEST(DxfReading, ValuesAsTheFileHoldsThemOrRefused)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_reading_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(vexlo_test::run_python(ezdxf_writer_script, {folder.string()}), std::vector<std::string>{"written"});
    for (const dxf_case& c : cases()) {
        SCOPED_TRACE(c.name);
        check(c, folder);
    }
    std::filesystem::remove_all(folder);
}

} // namespace dxf_reading_test
