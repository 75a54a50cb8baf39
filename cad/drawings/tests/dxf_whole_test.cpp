// DXF drawings read whole or refused by name, never a part of one read as the whole of it.
//
// Damage: drawings written by ezdxf, four LINEs around one entity of a kind that holds
// sub-entities or counted values, that entity damaged (a SEQEND removed, a count off by one, an
// index beyond its list): either the read is refused naming that entity (its type and line) or
// the drawing reads whole, as the undamaged drawing reads. Before, GDAL/OGR stopped at the damage
// ("error at line N") and the read took the entities before it with success, or it dropped the
// entity and read on.
//
// Kinds: one drawing for each kind of entity ezdxf writes (a LINE before and after it): each is
// read, refused by name, or named with its count among the kinds the read leaves out. Before, a
// MESH, XLINE, RAY, IMAGE, WIPEOUT, TOLERANCE, SHAPE, REGION, 3DSOLID, UNDERLAY and a dozen more
// were dropped without a word. A MESH reads as its faces' boundaries, compared with ezdxf's faces
// (also placed by a reference); a SPLINE, which the reader now draws itself, where ezdxf
// evaluates it.
#include "cad/drawings/drawing_files.h"

#include "cad/drawings/tests/ezdxf_oracle.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vexlo::cad::drawings;

namespace dxf_whole_test {

using vec3 = std::array<double, 3>;

std::filesystem::path scratch(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string shown(const entity& e)
{
    std::ostringstream s;
    s << (e.kind == entity_kind::point ? "point" : e.kind == entity_kind::line ? "line" : "text '" + e.text + "'")
      << " layer " << e.layer << (e.closed ? " closed" : "") << " at";
    for (const auto& v : e.vertices) {
        s << " (" << v[0] << ", " << v[1] << ", " << v[2] << ")";
    }
    return s.str();
}

// An entity's vertices (a closed line with its first again) where `wanted` puts them, to 1e-9
// of each coordinate (of its size above 1).
void expect_vertices(const entity& e, const std::vector<vec3>& wanted)
{
    std::vector<vec3> vertices = e.vertices;
    if (e.closed && !vertices.empty()) {
        vertices.push_back(vertices.front());
    }
    ASSERT_EQ(vertices.size(), wanted.size()) << shown(e);
    for (size_t k = 0; k < vertices.size(); ++k) {
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(vertices[k][c], wanted[k][c], 1e-9 * std::max(1.0, std::abs(wanted[k][c]))) << "vertex " << k << " of " << shown(e);
        }
    }
}

// The entities of two readings, in order, as equal as they come.
std::string differences(const drawing& got, const drawing& wanted)
{
    std::string out;
    if (got.entities.size() != wanted.entities.size()) {
        out += "\n  " + std::to_string(got.entities.size()) + " entities, not " + std::to_string(wanted.entities.size());
    }
    for (size_t i = 0; i < std::min(got.entities.size(), wanted.entities.size()); ++i) {
        const entity& a = got.entities[i];
        const entity& b = wanted.entities[i];
        if (a.kind != b.kind || a.layer != b.layer || a.text != b.text || a.closed != b.closed ||
            a.text_height != b.text_height || a.vertices != b.vertices || a.colour != b.colour) {
            out += "\n  entity " + std::to_string(i) + ": " + shown(a) + ", not " + shown(b);
        }
    }
    return out;
}

const char* damage_script = R"(
import sys, io, ezdxf
folder = sys.stdin.readline().rstrip('\n')

def tags_of(doc):
    s = io.StringIO(); doc.write(s); lines = s.getvalue().split('\n')
    return [(int(lines[i].strip()), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]

def text(tags): return ''.join('%d\n%s\n' % t for t in tags)

def find(tags, kind, section):
    sec = None
    for i, (c, v) in enumerate(tags):
        if c == 0 and v == 'SECTION': sec = tags[i + 1][1]
        if c == 0 and v == kind and sec == section: return i
    raise KeyError(kind)

def end_of(tags, i):
    j = i + 1
    while tags[j][0] != 0: j += 1
    return j

def drawing(fill, first=False):
    doc = ezdxf.new('R2000')
    msp = doc.modelspace()
    if first: fill(doc, msp)
    msp.add_line((0, 0), (1, 0)); msp.add_line((0, 1), (1, 1))
    if not first: fill(doc, msp)
    msp.add_line((0, 2), (1, 2)); msp.add_line((0, 3), (1, 3))
    return tags_of(doc)

# Damage: (tags, index of the damaged entity's group 0) -> damaged tags.
def without_seqend(tags, i):
    j = end_of(tags, i)
    while tags[j][1] != 'SEQEND': j = end_of(tags, j)
    return tags[:j] + tags[end_of(tags, j):]

def set_value(code, change):
    def damage(tags, i):
        out = list(tags)
        k = next(k for k in range(i, end_of(tags, i)) if tags[k][0] == code)
        out[k] = (code, change(out[k][1]))
        return out
    return damage

def without_value(code):
    def damage(tags, i):
        k = next(k for k in range(i, end_of(tags, i)) if tags[k][0] == code)
        return tags[:k] + tags[k + 1:]
    return damage

def without_attribs(tags, i):
    j = end_of(tags, i); k = j
    while tags[k][1] in ('ATTRIB', 'SEQEND'): k = end_of(tags, k)
    return tags[:j] + tags[k:]

def face_beyond(tags, i):
    out = list(tags); j = i
    while out[j][1] != 'SEQEND': j = end_of(out, j)
    faces = [k for k in range(i, j) if out[k] == (0, 'VERTEX')]
    last = faces[-1]
    k = next(k for k in range(last, end_of(out, last)) if out[k][0] == 73)
    out[k] = (73, '9')
    return out

def block_ref(doc, msp):
    b = doc.blocks.new('B'); b.add_point((0, 0)); b.add_attdef('T', (0, 0))
    msp.add_blockref('B', (5, 5)).add_attrib('T', 'v', (5, 5))
def nested_ref(doc, msp):
    b = doc.blocks.new('B'); b.add_point((0, 0)); b.add_attdef('T', (0, 0))
    c = doc.blocks.new('C'); c.add_blockref('B', (1, 1)).add_attrib('T', 'inner', (1, 1)); c.add_line((0, 0), (2, 2))
    msp.add_blockref('C', (10, 10))
def in_block(add):
    def fill(doc, msp):
        c = doc.blocks.new('C'); add(doc, c); c.add_line((0, 0), (2, 2))
        msp.add_blockref('C', (10, 10), dxfattribs={'rotation': 30})
    return fill
def polyface(doc, msp):
    p = msp.add_polyface()
    p.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)]); p.append_face([(0, 0, 0), (1, 1, 0), (0, 1, 1)])
def mesh(doc, msp):
    with msp.add_mesh().edit_data() as m:
        m.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)]; m.faces = [(0, 1, 2, 3), (0, 2, 3)]
def hatch(doc, msp): msp.add_hatch().paths.add_polyline_path([(0, 0), (1, 0), (1, 1)])
def hatch_edges(doc, msp):
    p = msp.add_hatch().paths.add_edge_path()
    p.add_line((0, 0), (1, 0)); p.add_line((1, 0), (1, 1)); p.add_line((1, 1), (0, 0))
def spline(doc, msp): msp.add_open_spline([(0, 0), (1, 2), (3, 2), (4, 0)])
def rational(doc, msp): msp.add_rational_spline([(0, 0), (1, 2), (3, 2), (4, 0)], [1, 2, 2, 1])
def minsert(doc, msp):
    doc.blocks.new('M').add_point((0, 0))
    msp.add_blockref('M', (5, 5), dxfattribs={'column_count': 2, 'row_count': 2, 'column_spacing': 3, 'row_spacing': 3})
plus = lambda k: lambda v: str(int(v) + k)

# name, fill, kind damaged, section, damage, expected: 'whole' (read as the undamaged drawing,
# or as `mended` makes it) or 'refused'; first: the damaged entity first in the drawing
cases = [
  ('polyline2d_without_seqend', lambda d, m: m.add_polyline2d([(0, 0), (1, 1), (2, 0)]), 'POLYLINE', 'ENTITIES', without_seqend, 'whole'),
  ('polyline2d_first_without_seqend', lambda d, m: m.add_polyline2d([(0, 0), (1, 1), (2, 0)]), 'POLYLINE', 'ENTITIES', without_seqend, 'whole first'),
  ('polyline3d_without_seqend', lambda d, m: m.add_polyline3d([(0, 0, 1), (1, 1, 2), (2, 0, 3)]), 'POLYLINE', 'ENTITIES', without_seqend, 'whole'),
  ('polyface_without_seqend', polyface, 'POLYLINE', 'ENTITIES', without_seqend, 'whole'),
  ('polyline_in_block_without_seqend', in_block(lambda d, c: c.add_polyline2d([(0, 0), (1, 1), (2, 0)])), 'POLYLINE', 'BLOCKS', without_seqend, 'whole'),
  ('attrib_without_seqend', block_ref, 'INSERT', 'ENTITIES', without_seqend, 'whole'),
  ('attribs_flagged_without_any', block_ref, 'INSERT', 'ENTITIES', without_attribs, 'whole mended'),
  ('attrib_in_block_without_seqend', nested_ref, 'INSERT', 'BLOCKS', without_seqend, 'whole'),
  ('hatch_vertex_count', hatch, 'HATCH', 'ENTITIES', set_value(93, plus(1)), 'whole'),
  ('leader_vertex_count', lambda d, m: m.add_leader([(0, 0), (1, 1), (2, 1)]), 'LEADER', 'ENTITIES', set_value(76, plus(1)), 'whole'),
  ('polyface_index_beyond', polyface, 'POLYLINE', 'ENTITIES', face_beyond, 'refused'),
  ('minsert_of_no_columns', minsert, 'INSERT', 'ENTITIES', set_value(70, lambda v: '0'), 'refused'),
  ('lwpolyline_count_more', lambda d, m: m.add_lwpolyline([(0, 0), (1, 1), (2, 0)]), 'LWPOLYLINE', 'ENTITIES', set_value(90, plus(1)), 'refused'),
  ('lwpolyline_count_fewer', lambda d, m: m.add_lwpolyline([(0, 0), (1, 1), (2, 0)]), 'LWPOLYLINE', 'ENTITIES', set_value(90, plus(-1)), 'refused'),
  ('spline_control_count', spline, 'SPLINE', 'ENTITIES', set_value(73, plus(1)), 'refused'),
  ('spline_knot_count', spline, 'SPLINE', 'ENTITIES', set_value(72, plus(-1)), 'refused'),
  ('spline_knot_missing', spline, 'SPLINE', 'ENTITIES', without_value(40), 'refused'),
  ('spline_weight_missing', rational, 'SPLINE', 'ENTITIES', without_value(41), 'refused'),
  ('spline_in_block_control_count', in_block(lambda d, c: c.add_open_spline([(0, 0), (1, 2), (3, 2), (4, 0)])), 'SPLINE', 'BLOCKS', set_value(73, plus(-1)), 'refused'),
  ('mline_vertex_count', lambda d, m: m.add_mline([(0, 0), (1, 1), (2, 0)]), 'MLINE', 'ENTITIES', set_value(72, plus(1)), 'refused'),
  ('hatch_path_count', hatch, 'HATCH', 'ENTITIES', set_value(91, plus(1)), 'refused'),
  ('hatch_edge_count', hatch_edges, 'HATCH', 'ENTITIES', set_value(93, plus(1)), 'refused'),
  ('hatch_in_block_edge_count', in_block(lambda d, c: hatch_edges(d, c)), 'HATCH', 'BLOCKS', set_value(93, plus(1)), 'refused'),
  ('mesh_vertex_count', mesh, 'MESH', 'ENTITIES', set_value(92, plus(1)), 'refused'),
  ('mesh_face_list_count', mesh, 'MESH', 'ENTITIES', set_value(93, plus(-1)), 'refused'),
]
for name, fill, kind, section, damage, expected in cases:
    tags = drawing(fill, expected.endswith('first'))
    i = find(tags, kind, section)
    damaged = damage(tags, i)
    path = '%s/%s.dxf' % (folder, name)
    open(path, 'w').write(text(damaged))
    if expected.startswith('whole'):
        oracle = '%s/%s.undamaged.dxf' % (folder, name)
        # Mended: the INSERT flagged as holding ATTRIBs (66) holds none.
        open(oracle, 'w').write(text(set_value(66, lambda v: '0')(damaged, i) if expected.endswith('mended') else tags))
        print('%s %s whole %s' % (name, path, oracle))
    else:
        print('%s %s refused %s %d' % (name, path, kind, 2 * i + 1))
)";

TEST(DxfDamage, OneEntityDamagedInTheMiddleIsRefusedByNameOrTheDrawingReadsWhole)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = scratch("damage");
    size_t rows = 0;
    for (const std::string& line : vexlo_test::run_python(damage_script, {folder.string()})) {
        std::istringstream fields(line);
        std::string name, path, expected;
        fields >> name >> path >> expected;
        SCOPED_TRACE(name);
        ++rows;
        if (expected == "whole") {
            std::string oracle;
            fields >> oracle;
            try {
                const drawing wanted = read_drawing(oracle, drawing_format::dxf);
                const drawing got = read_drawing(path, drawing_format::dxf);
                EXPECT_GT(wanted.entities.size(), 4u) << "the undamaged drawing reads no more than its LINEs";
                const std::string differ = differences(got, wanted);
                EXPECT_TRUE(differ.empty()) << "read other than the undamaged drawing:" << differ;
            } catch (const drawing_error& error) {
                ADD_FAILURE() << error.what();
            }
            continue;
        }
        std::string kind;
        size_t at = 0;
        fields >> kind >> at;
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            ADD_FAILURE() << "read without refusal, " << d.entities.size() << " entities";
        } catch (const drawing_error& error) {
            const std::string named = "the " + kind + " at line " + std::to_string(at);
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what() << "\n  (wanted: " << named << ")";
        }
    }
    EXPECT_EQ(rows, 25u);
    std::filesystem::remove_all(folder);
}

// Each kind of entity ezdxf writes, as the read takes it.
enum class taken { read, left_out, refused };

const char* kinds_script = R"(
import sys, ezdxf
from ezdxf.math import Vec2
from ezdxf.render import mleader
folder = sys.stdin.readline().rstrip('\n')
def image(d, m): m.add_image(d.add_image_def(filename='x.png', size_in_pixel=(10, 10)), insert=(0, 0), size_in_units=(1, 1))
def underlay(kind):
    return lambda d, m: m.add_underlay(d.add_underlay_def(filename='x.' + kind, fmt=kind, name='1'), insert=(0, 0))
def mesh(d, m):
    with m.add_mesh().edit_data() as md:
        md.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)]; md.faces = [(0, 1, 2, 3)]
def block(d, m):
    b = d.blocks.new('B'); b.add_point((0, 0)); m.add_blockref('B', (5, 5)).add_attrib('T', 'v', (5, 5))
def mleader_text(d, m):
    ml = m.add_multileader_mtext('Standard'); ml.set_content('x', char_height=1)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(-5, -5)]); ml.build(insert=Vec2(3, 3))
def mpolygon(d, m): m.add_mpolygon().paths.add_polyline_path([(0, 0), (1, 0), (1, 1)])
def hatch(d, m): m.add_hatch().paths.add_polyline_path([(0, 0), (1, 0), (1, 1)])
kinds = {
 'POINT': lambda d, m: m.add_point((0, 0)), 'CIRCLE': lambda d, m: m.add_circle((0, 0), 1),
 'ARC': lambda d, m: m.add_arc((0, 0), 1, 0, 90), 'ELLIPSE': lambda d, m: m.add_ellipse((0, 0), (2, 0), 0.5),
 'TEXT': lambda d, m: m.add_text('t'), 'MTEXT': lambda d, m: m.add_mtext('t'),
 'SOLID': lambda d, m: m.add_solid([(0, 0), (1, 0), (0, 1)]), 'TRACE': lambda d, m: m.add_trace([(0, 0), (1, 0), (0, 1)]),
 '3DFACE': lambda d, m: m.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1)]),
 'LWPOLYLINE': lambda d, m: m.add_lwpolyline([(0, 0), (1, 1)]),
 'POLYLINE': lambda d, m: m.add_polyline3d([(0, 0, 0), (1, 1, 1)]),
 'POLYFACE': lambda d, m: m.add_polyface().append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)]),
 'POLYMESH': lambda d, m: m.add_polymesh((2, 2)),
 'SPLINE': lambda d, m: m.add_open_spline([(0, 0), (1, 2), (3, 2), (4, 0)]), 'HELIX': lambda d, m: m.add_helix(1, 1, 2),
 'HATCH': hatch, 'MPOLYGON': mpolygon, 'INSERT': block, 'ATTDEF': lambda d, m: m.add_attdef('T', (0, 0), 'v'),
 'DIMENSION': lambda d, m: m.add_linear_dim(base=(0, 2), p1=(0, 0), p2=(3, 0)).render(),
 'ARC_DIMENSION': lambda d, m: m.add_arc_dim_3p(base=(0, 3), center=(0, 0), p1=(2, 0), p2=(0, 2)).render(),
 'LEADER': lambda d, m: m.add_leader([(0, 0), (1, 1), (2, 1)]), 'MULTILEADER': mleader_text,
 'MLINE': lambda d, m: m.add_mline([(0, 0), (1, 1), (2, 0)]), 'MESH': mesh,
 'XLINE': lambda d, m: m.add_xline((0, 0), (1, 1)), 'RAY': lambda d, m: m.add_ray((0, 0), (1, 1)),
 'IMAGE': image, 'WIPEOUT': lambda d, m: m.add_wipeout([(0, 0), (1, 0), (1, 1)]),
 'TOLERANCE': lambda d, m: m.new_entity('TOLERANCE', {'content': '{\\Fgdt;j}%%v0.1'}),
 'SHAPE': lambda d, m: m.add_shape('X', (0, 0), 1), 'REGION': lambda d, m: m.add_region(),
 '3DSOLID': lambda d, m: m.add_3dsolid(), 'BODY': lambda d, m: m.add_body(), 'SURFACE': lambda d, m: m.add_surface(),
 'EXTRUDEDSURFACE': lambda d, m: m.add_extruded_surface(), 'LOFTEDSURFACE': lambda d, m: m.add_lofted_surface(),
 'REVOLVEDSURFACE': lambda d, m: m.add_revolved_surface(), 'SWEPTSURFACE': lambda d, m: m.add_swept_surface(),
 'PDFUNDERLAY': underlay('pdf'), 'DWFUNDERLAY': underlay('dwf'), 'DGNUNDERLAY': underlay('dgn'),
 'LIGHT': lambda d, m: m.new_entity('LIGHT', {}), 'OLE2FRAME': lambda d, m: m.new_entity('OLE2FRAME', {}),
 'VIEWPORT': lambda d, m: m.new_entity('VIEWPORT', {}),
}
for name, fill in kinds.items():
    doc = ezdxf.new('R2018', setup=True)
    msp = doc.modelspace()
    msp.add_line((0, 0), (1, 0))
    fill(doc, msp)
    msp.add_line((0, 1), (1, 1))
    doc.saveas('%s/%s.dxf' % (folder, name))
    print(name)
)";

TEST(DxfKinds, EveryKindEzdxfWritesIsReadRefusedOrNamed)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    // What the read does with each kind (README: CAD drawings).
    const std::map<std::string, taken> table{
        {"POINT", taken::read}, {"CIRCLE", taken::read}, {"ARC", taken::read}, {"ELLIPSE", taken::read},
        {"TEXT", taken::read}, {"MTEXT", taken::read}, {"SOLID", taken::read}, {"TRACE", taken::read},
        {"3DFACE", taken::read}, {"LWPOLYLINE", taken::read}, {"POLYLINE", taken::read}, {"POLYFACE", taken::read},
        {"POLYMESH", taken::refused}, {"SPLINE", taken::read}, {"HELIX", taken::read}, {"HATCH", taken::read},
        {"MPOLYGON", taken::left_out}, {"INSERT", taken::read}, {"ATTDEF", taken::read}, {"DIMENSION", taken::read},
        {"ARC_DIMENSION", taken::left_out}, {"LEADER", taken::read}, {"MULTILEADER", taken::read},
        {"MLINE", taken::read}, {"MESH", taken::read}, {"XLINE", taken::left_out}, {"RAY", taken::left_out},
        {"IMAGE", taken::left_out}, {"WIPEOUT", taken::left_out}, {"TOLERANCE", taken::left_out},
        {"SHAPE", taken::left_out}, {"REGION", taken::left_out}, {"3DSOLID", taken::left_out},
        {"BODY", taken::left_out}, {"SURFACE", taken::left_out}, {"EXTRUDEDSURFACE", taken::left_out},
        {"LOFTEDSURFACE", taken::left_out}, {"REVOLVEDSURFACE", taken::left_out},
        {"SWEPTSURFACE", taken::left_out}, {"PDFUNDERLAY", taken::left_out}, {"DWFUNDERLAY", taken::left_out},
        {"DGNUNDERLAY", taken::left_out}, {"LIGHT", taken::left_out}, {"OLE2FRAME", taken::left_out},
        {"VIEWPORT", taken::left_out}};
    const auto folder = scratch("kinds");
    size_t kinds = 0;
    for (const std::string& name : vexlo_test::run_python(kinds_script, {folder.string()})) {
        SCOPED_TRACE(name);
        ++kinds;
        const auto expected = table.find(name);
        ASSERT_NE(expected, table.end()) << "a kind the table does not hold";
        const std::string path = (folder / (name + ".dxf")).string();
        // The kind as the file spells it (a polyface and a polygon mesh are POLYLINEs).
        const std::string kind = name == "POLYFACE" || name == "POLYMESH" ? "POLYLINE" : name;
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            if (expected->second == taken::read) {
                EXPECT_GT(d.entities.size(), 2u) << "nothing read of it";
                EXPECT_TRUE(d.left_out.empty()) << d.left_out.begin()->first;
            } else {
                EXPECT_EQ(expected->second, taken::left_out) << "read, not refused";
                EXPECT_EQ(d.entities.size(), 2u);
                EXPECT_EQ(d.left_out, (std::map<std::string, uint64_t>{{kind, 1}}));
            }
        } catch (const drawing_error& error) {
            EXPECT_EQ(expected->second, taken::refused) << error.what();
            EXPECT_NE(std::string(error.what()).find("the " + kind + " at line"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(kinds, table.size());
    std::filesystem::remove_all(folder);
}

// MESHes as their faces' boundaries, where ezdxf puts its faces: at top level, and in a block
// placed turned, scaled and tilted (ezdxf's matrix of the reference); an XLINE in that block,
// placed twice, is left out and named once.
TEST(DxfKinds, MeshReadsAsTheBoundariesOfItsFaces)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = scratch("mesh");
    const char* script = R"(
import sys, ezdxf
folder = sys.stdin.readline().rstrip('\n')
def mesh(layout):
    with layout.add_mesh().edit_data() as m:
        m.vertices = [(0, 0, 0), (4, 0, 1), (4, 3, 2), (0, 3, 1), (2, 5, 7)]
        m.faces = [(0, 1, 2, 3), (3, 2, 4), (1, 4)]
    return layout.query('MESH')[0]
def faces(e, matrix):
    data = e.get_data()
    for face in data.faces:
        points = [matrix.transform(data.vertices[i]) for i in face]
        print(' '.join('%r %r %r' % (p.x, p.y, p.z) for p in (points + points[:1] if len(face) > 2 else points)))
from ezdxf.math import Matrix44
doc = ezdxf.new('R2010')
faces(mesh(doc.modelspace()), Matrix44())
doc.saveas(folder + '/top.dxf')
print('next')
doc = ezdxf.new('R2010')
block = doc.blocks.new('M')
e = mesh(block)
block.add_xline((0, 0), (1, 1))
attributes = {'rotation': 30, 'xscale': 2, 'yscale': 2, 'zscale': 2, 'extrusion': (0.36, 0.48, 0.8)}
refs = [doc.modelspace().add_blockref('M', (100, 50, 10), dxfattribs=attributes), doc.modelspace().add_blockref('M', (0, 0))]
faces(e, refs[0].matrix44())
doc.saveas(folder + '/placed.dxf')
)";
    std::vector<std::vector<std::vector<vec3>>> expected(1);
    for (const std::string& line : vexlo_test::run_python(script, {folder.string()})) {
        if (line == "next") {
            expected.emplace_back();
            continue;
        }
        std::istringstream values(line);
        std::vector<vec3> face;
        for (vec3 v; values >> v[0] >> v[1] >> v[2];) {
            face.push_back(v);
        }
        expected.back().push_back(face);
    }
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& [name, faces] : std::vector<std::pair<std::string, std::vector<std::vector<vec3>>>>{
             {"top", expected[0]}, {"placed", expected[1]}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(faces.size(), 3u);
        drawing d;
        try {
            d = read_drawing((folder / (name + ".dxf")).string(), drawing_format::dxf);
        } catch (const drawing_error& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        // Placed twice, the faces of the first reference come first.
        ASSERT_EQ(d.entities.size(), name == "top" ? 3u : 6u);
        for (size_t f = 0; f < faces.size(); ++f) {
            expect_vertices(d.entities[f], faces[f]);
        }
        EXPECT_EQ(d.left_out, (name == "top" ? std::map<std::string, uint64_t>{}
                                              : std::map<std::string, uint64_t>{{"XLINE", 1}}));
    }
    std::filesystem::remove_all(folder);
}

// SPLINEs, which the reader draws itself (eight points for each control point, evenly spaced in
// the parameter over its knots' range), at every point where ezdxf evaluates them: seeded
// degrees 1 to 5, clamped, uniform (unclamped) and uneven knots, with and without weights
// (VEXLO_DXF_SPLINE_FIRST, the first seed, 0; VEXLO_DXF_SPLINE_COUNT, how many, 60). Before,
// GDAL/OGR's drawing of a SPLINE of unclamped knots began and ended at the origin.
TEST(DxfKinds, SplinesReadWhereEzdxfEvaluatesThem)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = scratch("splines");
    const char* script = R"(
import sys, random, ezdxf
from ezdxf.math import BSpline
folder = sys.stdin.readline().rstrip('\n')
first = int(sys.stdin.readline())
count = int(sys.stdin.readline())
for seed in range(first, first + count):
    rnd = random.Random(seed)
    order = rnd.randint(2, 6)
    n = rnd.randint(order, order + 6)
    points = [(rnd.uniform(-50, 50), rnd.uniform(-50, 50)) for k in range(n)]
    kind = seed % 3
    if kind == 0:
        knots = [0] * order + list(range(1, n - order + 1)) + [n - order + 1] * order
    elif kind == 1:
        knots = list(range(n + order))
    else:
        knots = sorted(rnd.uniform(0, 10) for k in range(n + order))
    weights = [rnd.uniform(0.2, 3) for k in range(n)] if seed % 2 else None
    doc = ezdxf.new('R2010')
    spline = doc.modelspace().add_spline()
    spline.apply_construction_tool(BSpline(points, order=order, knots=knots, weights=weights))
    path = '%s/spline_%d.dxf' % (folder, seed)
    doc.saveas(path)
    tool = doc.modelspace().query('SPLINE')[0].construction_tool()
    k = tool.knots()
    t0, t1 = k[order - 1], k[n]
    points = [tool.point(t0 + (t1 - t0) * i / (8 * n - 1)) for i in range(8 * n)]
    print(path + ' ' + ' '.join('%r %r' % (p.x, p.y) for p in points))
)";
    const auto number = [](const char* name, const char* fallback) {
        const char* text = std::getenv(name);
        return std::string(text != nullptr && *text != '\0' ? text : fallback);
    };
    const std::string first = number("VEXLO_DXF_SPLINE_FIRST", "0"), count = number("VEXLO_DXF_SPLINE_COUNT", "60");
    size_t splines = 0;
    for (const std::string& line : vexlo_test::run_python(script, {folder.string(), first, count})) {
        std::istringstream values(line);
        std::string path;
        values >> path;
        SCOPED_TRACE(path);
        std::vector<vec3> expected;
        for (vec3 v{0, 0, 0}; values >> v[0] >> v[1];) {
            expected.push_back(v);
        }
        ++splines;
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            ASSERT_EQ(d.entities.size(), 1u);
            expect_vertices(d.entities[0], expected);
        } catch (const drawing_error& error) {
            ADD_FAILURE() << error.what();
        }
    }
    EXPECT_EQ(std::to_string(splines), count);
    std::filesystem::remove_all(folder);
}

} // namespace dxf_whole_test
