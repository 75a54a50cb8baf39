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
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vexlo::cad::drawings;

namespace dxf_whole_test {

using vec3 = std::array<double, 3>;

// The process id keeps test processes that run side by side out of each other's files, and `name`
// does the same for the tests within one process. The folder is made here but not emptied or
// removed: each test removes its own at its end. A failed ASSERT returns from the test before
// that, so its files stay behind.
std::filesystem::path scratch(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Only for failure messages. The text height and the colour are not shown, though `differences`
// compares them, so two entities reported as different can be described in the same words.
std::string shown(const entity& e)
{
    // A stream writes six significant digits unless told otherwise, so 500123.45 is shown as
    // 500123. Coordinates that differ only beyond the sixth digit look equal in a message although
    // the comparison found them unequal.
    std::ostringstream s;
    // Whatever is neither a point nor a line is described as a text; a further entity kind would
    // need its own branch here to be named rightly.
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
    // A copy, because the vertex that closes the line is added to it; the entity itself stays as
    // it was read and `shown` still describes it without the repeat.
    std::vector<vec3> vertices = e.vertices;
    // A closed entity does not repeat its first vertex, while the wanted list does. The test for
    // emptiness has to come first, since front() of an empty vector is undefined.
    if (e.closed && !vertices.empty()) {
        vertices.push_back(vertices.front());
    }
    // The loop below indexes both lists by the same k, so unequal lengths must stop here. The
    // ASSERT leaves only this function: the calling test goes on, with the failure recorded.
    ASSERT_EQ(vertices.size(), wanted.size()) << shown(e);
    for (size_t k = 0; k < vertices.size(); ++k) {
        for (size_t c = 0; c < 3; ++c) {
            // The allowance is absolute for small coordinates and relative for large ones: 1e-9
            // for a wanted 0.5 or 0, 1e-7 for a wanted 100. Without the floor of 1 a wanted 0
            // would allow no rounding at all.
            EXPECT_NEAR(vertices[k][c], wanted[k][c], 1e-9 * std::max(1.0, std::abs(wanted[k][c]))) << "vertex " << k << " of " << shown(e);
        }
    }
}

// The entities of two readings, in order, as equal as they come.
std::string differences(const drawing& got, const drawing& wanted)
{
    // Stays empty when the readings agree, which is what the callers test for; otherwise it holds
    // one line for each difference. The kinds left out of a reading (`left_out`) are not compared
    // here.
    std::string out;
    // A differing count is reported but does not end the comparison: the entities both readings
    // have are still compared, so the message also shows where they part. One entity missing in
    // the middle therefore shows every later pair that no longer matches.
    if (got.entities.size() != wanted.entities.size()) {
        out += "\n  " + std::to_string(got.entities.size()) + " entities, not " + std::to_string(wanted.entities.size());
    }
    // Up to the shorter of the two lists, so that neither is indexed beyond its end.
    for (size_t i = 0; i < std::min(got.entities.size(), wanted.entities.size()); ++i) {
        const entity& a = got.entities[i];
        const entity& b = wanted.entities[i];
        // Equality is exact, with no tolerance as in `expect_vertices`: both sides come from the
        // same reader and the same numbers, so even the last bit should agree. Order counts too,
        // as entities are paired by their index.
        if (a.kind != b.kind || a.layer != b.layer || a.text != b.text || a.closed != b.closed ||
            a.text_height != b.text_height || a.vertices != b.vertices || a.colour != b.colour) {
            out += "\n  entity " + std::to_string(i) + ": " + shown(a) + ", not " + shown(b);
        }
    }
    return out;
}

// The script turns a drawing into a list of (group code, value) pairs, finds the group 0 of the
// entity to damage in the section asked for, and edits the list from there. `set_value` and
// `without_value` touch only the first group of that code before the next group 0. So code 97 is
// the fit point count in `hatch_spline`, whose spline edge comes first, but the source object
// count in `hatch`. Each case prints a row: name, path, then "whole" and the drawing to compare
// with, or "refused", the kind and its line.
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
def hatch_square(doc, msp): msp.add_hatch().paths.add_polyline_path([(0, 0), (1, 0), (1, 1), (0, 1)])
def hatch_spline(doc, msp):
    # An edge path of a spline edge (of control and fit points) and a line; a pattern, seeds.
    h = msp.add_hatch()
    p = h.paths.add_edge_path()
    p.add_spline(control_points=[(0, 0), (1, 2), (3, 2), (4, 0)], fit_points=[(0, 0), (2, 2), (4, 0)], degree=3)
    p.add_line((4, 0), (0, 0))
    h.set_pattern_fill('ANSI31')
    h.set_seed_points([(1, 1), (2, 1)])
def spline_fitted(doc, msp): msp.add_open_spline([(0, 0), (1, 2), (3, 2), (4, 0)]).fit_points = [(0, 0), (4, 0)]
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
  ('hatch_vertex_count', hatch, 'HATCH', 'ENTITIES', set_value(93, plus(1)), 'refused'),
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
  # Counts saying fewer than follow, which GDAL/OGR read as the values counted and no more (a
  # closed line of 3 for a path of 4), and the other counts of HATCHes, MLINEs and SPLINEs.
  ('hatch_vertex_count_fewer', hatch_square, 'HATCH', 'ENTITIES', set_value(93, plus(-1)), 'refused'),
  ('hatch_in_block_vertex_count_fewer', in_block(hatch_square), 'HATCH', 'BLOCKS', set_value(93, plus(-1)), 'refused'),
  ('hatch_edge_count_fewer', hatch_edges, 'HATCH', 'ENTITIES', set_value(93, plus(-1)), 'refused'),
  ('hatch_path_count_fewer', hatch, 'HATCH', 'ENTITIES', set_value(91, plus(-1)), 'refused'),
  ('hatch_source_object_count', hatch, 'HATCH', 'ENTITIES', set_value(97, plus(1)), 'refused'),
  ('hatch_spline_knot_count', hatch_spline, 'HATCH', 'ENTITIES', set_value(95, plus(-1)), 'refused'),
  ('hatch_spline_control_count', hatch_spline, 'HATCH', 'ENTITIES', set_value(96, plus(1)), 'refused'),
  ('hatch_spline_fit_count', hatch_spline, 'HATCH', 'ENTITIES', set_value(97, plus(-1)), 'refused'),
  ('hatch_edge_of_no_type', hatch_edges, 'HATCH', 'ENTITIES', set_value(72, lambda v: '5'), 'refused'),
  ('hatch_pattern_line_count', hatch_spline, 'HATCH', 'ENTITIES', set_value(78, plus(1)), 'refused'),
  ('hatch_seed_count', hatch_spline, 'HATCH', 'ENTITIES', set_value(98, plus(-1)), 'refused'),
  ('mline_vertex_count_fewer', lambda d, m: m.add_mline([(0, 0), (1, 1), (2, 0)]), 'MLINE', 'ENTITIES', set_value(72, plus(-1)), 'refused'),
  ('spline_fit_count', spline_fitted, 'SPLINE', 'ENTITIES', set_value(74, plus(1)), 'refused'),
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

// Each row of the script names a damaged file and what must come of it. "whole" rows are read
// beside their undamaged drawing and compared entity by entity; "refused" rows must throw a
// `drawing_error` that names the entity. A row that fails is recorded and the next is still tried,
// so one run shows all the cases that fail.
TEST(DxfDamage, OneEntityDamagedInTheMiddleIsRefusedByNameOrTheDrawingReadsWhole)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = scratch("damage");
    size_t rows = 0;
    // The folder goes to the script as its first line of standard input, and each line printed
    // comes back as one row. All the files are written before the first is read here.
    for (const std::string& line : vexlo_test::run_python(damage_script, {folder.string()})) {
        std::istringstream fields(line);
        std::string name, path, expected;
        // The fields are split at blanks, so neither the case names nor the folder's path may hold
        // one.
        fields >> name >> path >> expected;
        SCOPED_TRACE(name);
        // Counted before the outcome is looked at, so that the total checked at the end covers
        // both sorts of row.
        ++rows;
        // The script prints the bare word "whole" for its "whole first" and "whole mended" cases
        // too: the first only places the entity before the LINEs, the second only changes the
        // drawing to compare with.
        if (expected == "whole") {
            std::string oracle;
            fields >> oracle;
            try {
                const drawing wanted = read_drawing(oracle, drawing_format::dxf);
                const drawing got = read_drawing(path, drawing_format::dxf);
                // Each drawing has four LINEs around the entity. If the undamaged drawing gave
                // just those four, a reader that drops the entity would drop it from both files
                // and the comparison would pass having shown nothing.
                EXPECT_GT(wanted.entities.size(), 4u) << "the undamaged drawing reads no more than its LINEs";
                const std::string differ = differences(got, wanted);
                EXPECT_TRUE(differ.empty()) << "read other than the undamaged drawing:" << differ;
            } catch (const drawing_error& error) {
                // Either of the two reads may have thrown. Both are failures, as a "whole" case
                // must be read, and the message of the error tells which entity was refused.
                ADD_FAILURE() << error.what();
            }
            continue;
        }
        std::string kind;
        size_t at = 0;
        fields >> kind >> at;
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            // Reached only when the read returned. The number of entities helps to tell what
            // happened: four means the damaged entity was dropped, fewer that the read stopped at
            // it.
            ADD_FAILURE() << "read without refusal, " << d.entities.size() << " entities";
        } catch (const drawing_error& error) {
            const std::string named = "the " + kind + " at line " + std::to_string(at);
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what() << "\n  (wanted: " << named << ")";
        }
    }
    // The script's cases: 9 that read whole and 29 refused. A script that ended early or printed
    // nothing would otherwise pass, so this number must change along with the list of cases.
    EXPECT_EQ(rows, 38u);
    std::filesystem::remove_all(folder);
}

// Numbers as the file writes them. A drawing of every common kind written by ezdxf (LINE, POINT,
// CIRCLE, ARC, ELLIPSE, TEXT, MTEXT, LWPOLYLINE, 2-D and 3-D POLYLINEs with their VERTEXes, a
// polyface, an INSERT with an ATTRIB of a block of a LINE, a CIRCLE and an ATTDEF, 3DFACE, SOLID,
// TRACE, a rational SPLINE, a HATCH of a polyline and an edge path, LEADER, MULTILEADER and a
// DIMENSION with its block), and in it one numeric group (each code that ezdxf's own table of
// group types reads as a number) damaged as exporters and damage write them: a decimal comma, a
// second point, letters, nothing, a trailing letter. Each is refused, naming the entity (or the
// header variable, table entry, block or object) with its line and the group with its line; ezdxf
// refuses them too. Before, GDAL/OGR read "500123,45" as 500123, "1.2.3" as 1.2 and "abc" or
// nothing as 0, with success. Controls: the drawing itself reads; every number of it respelt as
// other programs write the same number (blanks around it, a '+', an exponent, an integer as
// "7.0") reads the same, as ezdxf reads it; and so does the drawing written as binary DXF.
// Default: every numeric group of the entities with one of the damages (VEXLO_DXF_NUMBER_SEED,
// 0, turns which) and a sample of the rest, VEXLO_DXF_NUMBER_COUNT (600) files in all; the long
// test `cad_drawings_numbers_long` reads every damage of every numeric group of the file.
const char* numbers_script = R"(
import sys, io, ezdxf
from ezdxf.lldxf.types import TYPE_TABLE
from ezdxf.math import Vec2
from ezdxf.render import mleader
folder = sys.stdin.readline().rstrip('\n')
checks = int(sys.stdin.readline())  # damaged drawings ezdxf itself is to be given

def every_kind(doc):
    msp = doc.modelspace()
    b = doc.blocks.new('B', base_point=(1, 2, 0))
    b.add_line((0, 0, 1), (3, 4, 1))
    b.add_circle((1, 1), 0.5)
    b.add_attdef('TAG', (0, -1), dxfattribs={'height': 0.5})
    msp.add_line((1000.5, 2000.25, 3.5), (1010.75, 2005.5, 4.25))
    msp.add_point((1001.5, 2001.5, 2.5))
    msp.add_circle((1002.5, 2002.5, 1.5), 2.5)
    msp.add_arc((1003.5, 2003.5), 3.5, 10.5, 200.25)
    msp.add_ellipse((1004, 2004, 0), major_axis=(3, 1, 0), ratio=0.5, start_param=0.25, end_param=3.5)
    msp.add_text('T', dxfattribs={'height': 2.5, 'insert': (1005.5, 2005.5, 1.25), 'rotation': 30.5})
    msp.add_mtext('M', dxfattribs={'char_height': 1.75, 'insert': (1006.5, 2006.5, 0.5), 'width': 10.5})
    msp.add_lwpolyline([(1007, 2007, 0, 0, 0.5), (1008.5, 2007.5, 0.1, 0.2, 0), (1009, 2009, 0, 0, 0)], format='xyseb',
                       dxfattribs={'elevation': 4.5})
    msp.add_polyline2d([(1010.5, 2010.5), (1011.5, 2012.5), (1013.25, 2010.75)], dxfattribs={'elevation': (0, 0, 7.5)})
    msp.add_polyline3d([(1014.5, 2014.5, 1.5), (1015.5, 2016.5, 2.5), (1017.5, 2014.25, 3.5)])
    msp.add_polyface().append_faces([[(1018, 2018, 1), (1019, 2018, 1), (1019, 2019, 2)]])
    ref = msp.add_blockref('B', (1020.5, 2020.5, 1.5), dxfattribs={'xscale': 1.5, 'yscale': 2, 'rotation': 15.5})
    ref.add_attrib('TAG', 'v', (1020.5, 2019.5), dxfattribs={'height': 0.5})
    msp.add_3dface([(1021, 2021, 1), (1022.5, 2021, 1), (1022.5, 2022.5, 2), (1021, 2022.5, 2)])
    msp.add_solid([(1023, 2023), (1024.5, 2023), (1023, 2024.5), (1024.5, 2024.5)])
    msp.add_trace([(1025, 2025), (1026.5, 2025), (1025, 2026.5), (1026.5, 2026.5)])
    msp.add_rational_spline([(1027, 2027), (1028, 2029), (1030, 2029), (1031, 2027)], [1, 1.5, 1.5, 1])
    hatch = msp.add_hatch(dxfattribs={'elevation': (0, 0, 2.5)})
    hatch.paths.add_polyline_path([(1032, 2032, 0.25), (1035, 2032, 0), (1035, 2034, 0)], is_closed=True)
    edges = hatch.paths.add_edge_path()
    edges.add_line((1036, 2036), (1038, 2036))
    edges.add_arc((1037, 2036), 1, 0, 180)
    msp.add_leader([(1040, 2040), (1041.5, 2041.5), (1043, 2041.5)])
    ml = msp.add_multileader_mtext('Standard')
    ml.set_content('L', char_height=1.5)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(1045, 2045)])
    ml.build(insert=Vec2(1050, 2050))
    msp.add_linear_dim(base=(1060, 2065), p1=(1060, 2060), p2=(1070, 2060)).render()

# A number damaged: a decimal comma, a second point, letters, nothing, a trailing letter.
def damaged(v):
    return [v.replace('.', ',') if '.' in v else v + ',5', v + ('.5' if '.' in v else '.5.5'), 'abc', '', v + 'x']

# The same number as other programs write it: blanks around it, a '+', an exponent (reals) or a
# fraction of zeros (integers).
def respelt(v, real, form):
    if form == 0:
        return '  %s ' % v
    if form == 1:
        return v if v.startswith('-') else '+' + v
    return (v if 'e' in v.lower() else v + 'e0') if real else v + '.0'

def attributes(doc):
    return [(e.dxftype(), sorted((k, str(x)) for k, x in e.dxf.all_existing_dxf_attribs().items()))
            for e in doc.modelspace()]

doc = ezdxf.new('R2010')
every_kind(doc)
path = folder + '/numbers.dxf'
doc.saveas(path)
doc.saveas(folder + '/numbers_binary.dxf', fmt='bin')
print('file ' + path)
print('binary %s/numbers_binary.dxf' % folder)
lines = open(path).read().split('\n')
base = attributes(ezdxf.readfile(path))
section, owner, variable, block = None, None, None, None
groups = []
for i in range(0, len(lines) - 1, 2):
    code, value = int(lines[i]), lines[i + 1].strip()
    if code == 0:
        owner, variable = (value, i + 1), None
        continue
    if owner[0] == 'SECTION' and code == 2:
        section = value
        continue
    if owner[0] == 'BLOCK' and code == 2 and block is None:
        block = lines[i + 1]
    if owner[0] == 'ENDBLK':
        block = None
    if code == 9:
        variable = (value, i + 1)
    if TYPE_TABLE.get(code) is None:
        continue
    entity = section in ('ENTITIES', 'BLOCKS') and owner[0] not in ('BLOCK', 'ENDBLK')
    if entity:
        named = '%s at line %d' % owner + (' in block "%s"' % block if section == 'BLOCKS' else '')
    elif variable is not None:
        named = 'header variable %s at line %d' % variable
    else:
        named = '%s at line %d in the %s section' % (owner[0], owner[1], section)
    groups.append((i + 1, code, TYPE_TABLE[code] is float))
    print('\t'.join(['group', str(i + 2), str(code), 'entity' if entity else 'other', named] + damaged(value)))
for form in range(3):
    out = list(lines)
    for i, code, real in groups:
        out[i] = respelt(out[i].strip(), real, form)
    respelt_path = '%s/respelt_%d.dxf' % (folder, form)
    open(respelt_path, 'w').write('\n'.join(out))
    print('respelt %s %s' % (respelt_path, 'same' if attributes(ezdxf.readfile(respelt_path)) == base else 'other'))
refused = 0
for k in range(checks):
    i, code, real = groups[k * len(groups) // checks]
    out = list(lines)
    out[i] = damaged(out[i].strip())[k % 5]
    try:
        ezdxf.read(io.StringIO('\n'.join(out)))
    except ezdxf.DXFStructureError:
        refused += 1
print('ezdxf %d %d' % (refused, checks))
)";

// One numeric group of the drawing and its damaged values.
struct numeric_group {
    size_t line = 0; // of its value, from 1
    // Kept as the text the script printed, since it is used only to build messages.
    std::string code;
    // True for groups of the ENTITIES and BLOCKS sections, except those of BLOCK and ENDBLK
    // themselves. It decides which groups are damaged first when the number of files is limited.
    bool entity = false;
    std::string named;
    // Five values, whose index is the number of the damage. From 1000.5 they are "1000,5",
    // "1000.5.5", "abc", the empty text and "1000.5x"; from the integer 7 they are "7,5", "7.5.5",
    // "abc", the empty text and "7x".
    std::vector<std::string> damaged;
};

// Splits at every tab and keeps empty fields: "a", two tabs and "b" give "a", "" and "b". Reading
// with >> would skip the empty field, which here is one of the damaged values, and would also
// break the owner's description at its blanks.
std::vector<std::string> tab_fields(const std::string& line)
{
    std::vector<std::string> out;
    // No condition is needed: each turn moves past one tab, and the turn that finds no further tab
    // takes the rest of the line and returns. A line without tabs gives one field, and a tab at
    // the very end gives a last empty one.
    for (size_t at = 0;;) {
        const size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) {
            return out;
        }
        at = tab + 1;
    }
}

// The script writes one drawing and lists its numeric groups; the test first reads the unharmed
// forms of it, then writes the drawing again and again with a single value replaced and expects
// each to be refused. The controls come first because a reader that refused everything would
// otherwise pass the second part.
TEST(DxfNumbers, ANumberNotWhollyANumberIsRefusedWithItsEntityAndLine)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = scratch("numbers");
    // A variable that is unset or empty gives the fallback. Text that does not start with a number
    // is read by strtoull as 0, which for the count means that no damaged drawing is tried.
    const auto setting = [](const char* name, uint64_t fallback) {
        const char* text = std::getenv(name);
        return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
    };
    const uint64_t seed = setting("VEXLO_DXF_NUMBER_SEED", 0), count = setting("VEXLO_DXF_NUMBER_COUNT", 600);
    std::string path, binary;
    std::vector<numeric_group> groups;
    // The second of each pair is "same" when ezdxf finds equal attributes in the respelt file and
    // in the original, and "other" when it does not.
    std::vector<std::pair<std::string, std::string>> respelt; // file, ezdxf's reading of it
    size_t ezdxf_refused = 0, ezdxf_given = 0;
    // The second input, 40, is the number of damaged drawings that ezdxf itself is given. The
    // script takes them evenly spaced over all groups and goes round the five damages, so each
    // damage is tried 8 times.
    for (const std::string& line : vexlo_test::run_python(numbers_script, {folder.string(), "40"})) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "file") {
            words >> path;
        } else if (kind == "binary") {
            words >> binary;
        } else if (kind == "respelt") {
            std::string file, same;
            words >> file >> same;
            respelt.emplace_back(file, same);
        } else if (kind == "ezdxf") {
            // Must follow the order the script prints: refused first, then given.
            words >> ezdxf_refused >> ezdxf_given;
        } else {
            // Any row of no other kind must be a group, and it is split anew from the whole line,
            // since `words` has already taken the first word and would lose empty fields.
            const std::vector<std::string> f = tab_fields(line);
            // Ten fields: the word "group", the line, the code, "entity" or "other", the owner's
            // description and the five damaged values. A row of another length would put wrong
            // values into the struct below or leave fewer than five damages to index.
            ASSERT_EQ(f.size(), 10u) << line;
            // The values are given by position, so their order must follow the order in which the
            // fields of `numeric_group` are declared.
            groups.push_back({std::stoul(f[1]), f[2], f[3] == "entity", f[4], {f.begin() + 5, f.end()}});
        }
    }
    // Guards against a script that lists few groups or none, in which case the loops below would
    // have little to try and the test would pass.
    ASSERT_GT(groups.size(), 1000u);
    // Shows that the damaged values really are unreadable as numbers to a second reader, so that a
    // refusal by the reader under test is not mere strictness.
    EXPECT_EQ(ezdxf_refused, ezdxf_given) << "ezdxf reads a damaged number";
    // The controls: the drawing, its numbers respelt, and the drawing as binary DXF.
    drawing wanted;
    // Read once and kept, because the respelt and the binary drawings are all compared with it. If
    // this read fails nothing below has a meaning, hence FAIL, which ends the test, where the
    // other controls only record a failure.
    try {
        wanted = read_drawing(path, drawing_format::dxf);
    } catch (const drawing_error& error) {
        FAIL() << error.what();
    }
    EXPECT_GT(wanted.entities.size(), 30u);
    for (const auto& [file, ezdxf_reading] : respelt) {
        SCOPED_TRACE(file);
        // A check of the control itself: if ezdxf read the respelling as another number, a
        // difference found below would be the fault of the script and not of the reader.
        EXPECT_EQ(ezdxf_reading, "same") << "ezdxf reads the respelt numbers otherwise";
        try {
            const std::string differ = differences(read_drawing(file, drawing_format::dxf), wanted);
            EXPECT_TRUE(differ.empty()) << "read other than the drawing:" << differ;
        } catch (const drawing_error& error) {
            ADD_FAILURE() << error.what();
        }
    }
    // One file for each respelling: blanks around the number, a leading '+', and an exponent or a
    // ".0". For example 2.5 becomes "+2.5" and "2.5e0", and 7 becomes "+7" and "7.0"; a negative
    // number gets no '+'.
    EXPECT_EQ(respelt.size(), 3u);
    try {
        // Binary DXF stores a real as the eight bytes of a double and not as digits. With the
        // exact comparison of `differences`, the text form must therefore be converted to the very
        // same double.
        const std::string differ = differences(read_drawing(binary, drawing_format::dxf), wanted);
        EXPECT_TRUE(differ.empty()) << "the binary drawing reads otherwise:" << differ;
    } catch (const drawing_error& error) {
        ADD_FAILURE() << error.what();
    }
    // The damaged drawings: each entity group with one damage, turned by the seed, then the other
    // groups and the other damages in the seed's order.
    std::vector<std::string> lines;
    {
        // Opened as binary so that the bytes between line ends are kept as they are; the damaged
        // copies are written the same way and differ from the original in the one line replaced.
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
    }
    // Between them the two lists hold every pair of group and damage exactly once: `order` is what
    // is tried first, `rest` what follows as far as the count allows.
    std::vector<std::pair<size_t, size_t>> order, rest; // group, damage
    // Each entity group gets the damage (g + seed) % 5 in `order`: with seed 0, group 7 gets
    // damage 2, "abc", and with seed 1 damage 3, the empty value. Neighbouring groups thus get
    // different damages, and five seeds in a row give a group all five.
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t d = 0; d < 5; ++d) {
            (groups[g].entity && d == (g + seed) % 5 ? order : rest).emplace_back(g, d);
        }
    }
    // The generator is seeded from the setting alone, so a run with the same seed and standard
    // library tries the same drawings and a failure can be repeated.
    std::mt19937_64 shuffle(seed);
    std::shuffle(rest.begin(), rest.end(), shuffle);
    // Appended after the shuffle, so the entity groups keep their place at the front and a small
    // count cuts off the sampled pairs first.
    order.insert(order.end(), rest.begin(), rest.end());
    // The smaller of the two sizes is needed: resize to a larger one would fill up with pairs of
    // zeros, which would try damage 0 of group 0 over and over.
    order.resize(std::min<size_t>(order.size(), count));
    // One file name for all the damaged drawings, written anew each time, so the folder does not
    // grow with the count.
    const std::string damaged_path = (folder / "damaged.dxf").string();
    for (const auto& [g, d] : order) {
        const numeric_group& group = groups[g];
        // A fresh copy for each drawing, so that it holds this one damage and none of those tried
        // before; the reader's message can then only be about this group.
        std::vector<std::string> out = lines;
        out[group.line - 1] = group.damaged[d];
        {
            // The inner block closes the stream, and so writes out what it still buffers, before
            // the file is read below.
            std::ofstream file(damaged_path, std::ios::binary);
            for (const std::string& line : out) {
                file << line << '\n';
            }
        }
        // The whole sentence is required, with the owner and its line, the group and its line, and
        // the damaged value as it stands between quotes; an empty value leaves the two quotes side
        // by side. The lines are those of the original drawing, as replacing a value moves no
        // line. A change of the reader's wording must be made here too.
        const std::string wanted_message = "the " + group.named + " cannot be read: its group " + group.code + " at line " +
                                           std::to_string(group.line) + " holds \"" + group.damaged[d] +
                                           "\", which is not a number";
        try {
            // The drawing returned is of no use here; what counts is that the call throws.
            read_drawing(damaged_path, drawing_format::dxf);
            ADD_FAILURE() << "read without refusal: \"" << group.damaged[d] << "\" in the group " << group.code
                          << " at line " << group.line << " of the " << group.named;
        } catch (const drawing_error& error) {
            // Searched for within the message and not compared with the whole of it, so the reader
            // may put text such as the file's name around it.
            EXPECT_NE(std::string(error.what()).find(wanted_message), std::string::npos)
                << error.what() << "\n  (wanted: " << wanted_message << ")";
        }
    }
    std::filesystem::remove_all(folder);
}

// Each kind of entity ezdxf writes, as the read takes it.
enum class taken { read, left_out, refused };

// Each entry adds one entity, or what is needed to have one, to a drawing that already holds a
// LINE, and a second LINE follows it; a read that stops at the entity therefore loses that second
// LINE and is noticed. The key is both the file's name and the row printed, and the test looks it
// up in its own table, so a new kind has to be entered in both places. Kinds made with
// `new_entity` carry little or nothing beyond their type.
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

// The table says what is expected of each kind, and one read of each file decides between the
// three outcomes: entities beyond the two LINEs, a name in `left_out`, or a `drawing_error`. An
// outcome other than the table's fails, so a kind that the reader learns to read must be moved in
// the table.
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
        // Counted for the comparison at the end, which finds the kinds of the table that the
        // script did not write.
        ++kinds;
        const auto expected = table.find(name);
        // The iterator is dereferenced below, so a kind missing from the table must end the test
        // here.
        ASSERT_NE(expected, table.end()) << "a kind the table does not hold";
        const std::string path = (folder / (name + ".dxf")).string();
        // The kind as the file spells it (a polyface and a polygon mesh are POLYLINEs).
        const std::string kind = name == "POLYFACE" || name == "POLYMESH" ? "POLYLINE" : name;
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            // A kind counted as read must add at least one entity to the two LINEs and must not be
            // named as left out as well, so one that is read in part and named for the rest fails
            // too.
            if (expected->second == taken::read) {
                EXPECT_GT(d.entities.size(), 2u) << "nothing read of it";
                // The message takes the first element of the map, which exists whenever it is
                // needed: what follows << is evaluated only when the expectation has failed, and
                // then the map is not empty.
                EXPECT_TRUE(d.left_out.empty()) << d.left_out.begin()->first;
            } else {
                // A kind that the table has as refused also comes here if the read returns; it
                // fails at this line because its value is not `left_out`.
                EXPECT_EQ(expected->second, taken::left_out) << "read, not refused";
                EXPECT_EQ(d.entities.size(), 2u);
                // The whole map is compared, so the kind must be counted once and nothing else may
                // be named beside it, such as objects written along with the entity.
                EXPECT_EQ(d.left_out, (std::map<std::string, uint64_t>{{kind, 1}}));
            }
        } catch (const drawing_error& error) {
            // Any refusal lands here. For a kind that the table has as read or left out, this
            // fails and shows the reader's reason.
            EXPECT_EQ(expected->second, taken::refused) << error.what();
            EXPECT_NE(std::string(error.what()).find("the " + kind + " at line"), std::string::npos) << error.what();
        }
    }
    // Each row was found in the table, and the script's keys are distinct because they are those
    // of a Python dict. Equal counts therefore mean that every kind of the table was tried.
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
    // Prints one line for each face, its points as x y z one after another, first for the mesh at
    // top level, then "next", then for the mesh in the block as the first reference places it. A
    // face of more than two vertices is printed with its first point again, the form
    // `expect_vertices` compares; the face (1, 4) is an open line of two points. The numbers are
    // printed with %r, which reads back as the same double. The extrusion has length 1: 0.1296 +
    // 0.2304 + 0.64.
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
    // Indexed by drawing, face and vertex. It starts with one empty drawing, so the faces printed
    // before "next" have a place to go.
    std::vector<std::vector<std::vector<vec3>>> expected(1);
    for (const std::string& line : vexlo_test::run_python(script, {folder.string()})) {
        if (line == "next") {
            expected.emplace_back();
            continue;
        }
        std::istringstream values(line);
        std::vector<vec3> face;
        // Takes three numbers at a time until the line runs out: the face of four vertices is
        // printed as five points, so 15 numbers give 5 entries.
        for (vec3 v; values >> v[0] >> v[1] >> v[2];) {
            face.push_back(v);
        }
        expected.back().push_back(face);
    }
    // Both elements are indexed just below, so a script that stopped before "next" must end the
    // test here.
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& [name, faces] : std::vector<std::pair<std::string, std::vector<std::vector<vec3>>>>{
             {"top", expected[0]}, {"placed", expected[1]}}) {
        SCOPED_TRACE(name);
        // The mesh has faces of four, three and two vertices. The number is fixed here so that an
        // empty list from the script cannot pass as a mesh that reads rightly.
        ASSERT_EQ(faces.size(), 3u);
        // Declared outside the try, so that the checks after it can use the drawing and the catch
        // is concerned only with a failed read.
        drawing d;
        try {
            d = read_drawing((folder / (name + ".dxf")).string(), drawing_format::dxf);
        } catch (const drawing_error& error) {
            ADD_FAILURE() << error.what();
            // Goes on to the other drawing: a failure to place the mesh in a block should not hide
            // how it reads at top level, or the other way round.
            continue;
        }
        // Placed twice, the faces of the first reference come first.
        ASSERT_EQ(d.entities.size(), name == "top" ? 3u : 6u);
        // Runs over the faces ezdxf gave, so of the six entities of the placed drawing only the
        // three of the first reference are compared by position; those of the second are covered
        // by the count above.
        for (size_t f = 0; f < faces.size(); ++f) {
            expect_vertices(d.entities[f], faces[f]);
        }
        // The top-level drawing holds nothing but the MESH, so its map must be empty. In the other
        // the XLINE stands once in the block and is counted once, although two references place
        // it.
        EXPECT_EQ(d.left_out, (name == "top" ? std::map<std::string, uint64_t>{}
                                              : std::map<std::string, uint64_t>{{"XLINE", 1}}));
    }
    std::filesystem::remove_all(folder);
}

// SPLINEs, which the reader draws itself (eight points for each control point, evenly spaced in
// the parameter over its knots' range), at every point where ezdxf evaluates them: seeded
// degrees 1 to 5, clamped, uniform (unclamped) and uneven knots, with and without weights
// (VEXLO_DXF_SPLINE_FIRST, the first seed, 0; VEXLO_DXF_SPLINE_COUNT, how many, 60). Before,
// GDAL/OGR's drawing of a SPLINE of unclamped knots began and ended at the origin. HELIXes (one
// for every six splines: seeded radius, pitch up or down, turns and turning) likewise, at their
// heights: before, drawn flat at z 0 with success. The control: a SPLINE of a helix's control
// points, off one height, refused by name.
TEST(DxfKinds, SplinesReadWhereEzdxfEvaluatesThem)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    const auto folder = scratch("splines");
    // For n control points `evaluated` prints 8n points, from t0 = knots[order - 1] to t1 =
    // knots[n], both ends included: 4 control points give 32 points in 31 equal steps. With order
    // 4 and n = 6 the clamped knots are 0 0 0 0 1 2 3 3 3 3, a range of 0 to 3; the uniform ones
    // are 0 to 9, a range of 3 to 6. The sort of knots follows seed % 3 and the weights seed % 2,
    // so any six seeds in a row cover every pairing.
    const char* script = R"(
import sys, random, ezdxf
from ezdxf.math import BSpline
folder = sys.stdin.readline().rstrip('\n')
first = int(sys.stdin.readline())
count = int(sys.stdin.readline())

def evaluated(e):
    # Eight points for each control point, evenly spaced in the parameter over the knots' range.
    tool = e.construction_tool()
    n, order, k = tool.count, tool.order, tool.knots()
    t0, t1 = k[order - 1], k[n]
    return ' '.join('%r %r %r' % tuple(tool.point(t0 + (t1 - t0) * i / (8 * n - 1))) for i in range(8 * n))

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
    print('curve ' + path + ' ' + evaluated(doc.modelspace().query('SPLINE')[0]))
# Helices (a SPLINE of their control points, climbing by their pitch), beside the first seeds'
# splines; the control, a SPLINE of a helix's control points, which GDAL/OGR draws flat: refused.
for seed in range(first, first + max(1, count // 6)):
    rnd = random.Random(seed)
    doc = ezdxf.new('R2010')
    helix = doc.modelspace().add_helix(rnd.uniform(1, 20), rnd.choice([-1, 1]) * rnd.uniform(0.5, 6),
                                       rnd.uniform(0.5, 4), ccw=rnd.random() < 0.5)
    path = '%s/helix_%d.dxf' % (folder, seed)
    doc.saveas(path)
    print('curve ' + path + ' ' + evaluated(ezdxf.readfile(path).modelspace().query('HELIX')[0]))
    doc = ezdxf.new('R2010')
    doc.modelspace().add_spline().apply_construction_tool(helix.construction_tool())
    path = '%s/helix_spline_%d.dxf' % (folder, seed)
    doc.saveas(path)
    print('refused ' + path)
)";
    // Gives text and not a number, because the value is handed to the script as a line of its
    // input.
    const auto number = [](const char* name, const char* fallback) {
        const char* text = std::getenv(name);
        return std::string(text != nullptr && *text != '\0' ? text : fallback);
    };
    const std::string first = number("VEXLO_DXF_SPLINE_FIRST", "0"), count = number("VEXLO_DXF_SPLINE_COUNT", "60");
    // Counted apart, as the script writes a different number of each; the refused controls are in
    // neither.
    size_t splines = 0, helices = 0;
    // The three inputs are read by the script in this order: folder, first seed, count.
    for (const std::string& line : vexlo_test::run_python(script, {folder.string(), first, count})) {
        std::istringstream values(line);
        std::string kind, path;
        values >> kind >> path;
        SCOPED_TRACE(path);
        // These rows carry a path and no points, so they are dealt with before any are read from
        // the line.
        if (kind == "refused") {
            try {
                read_drawing(path, drawing_format::dxf);
                ADD_FAILURE() << "a SPLINE off one height read";
            } catch (const drawing_error& error) {
                // The control is written as a SPLINE although its points come from a helix, so it
                // is that kind the message must name; its line is not checked, as the script does
                // not print it.
                EXPECT_NE(std::string(error.what()).find("the SPLINE at line "), std::string::npos) << error.what();
            }
            continue;
        }
        std::vector<vec3> expected;
        // What is left of the line after the kind and the path is all numbers, three to a point.
        for (vec3 v{0, 0, 0}; values >> v[0] >> v[1] >> v[2];) {
            expected.push_back(v);
        }
        // The file name tells the two apart. The files `helix_spline_` also hold "helix_", but
        // they are in the refused rows, which have already gone on to the next line.
        ++(path.find("helix_") != std::string::npos ? helices : splines);
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            // Each of these drawings holds one curve and nothing else. The ASSERT guards the index
            // below and ends the whole test when it fails.
            ASSERT_EQ(d.entities.size(), 1u);
            // Points are compared one to one, so the reader must use the same number of points and
            // the same spacing as `evaluated`; a change of either in the reader needs the same
            // change in the script.
            expect_vertices(d.entities[0], expected);
        } catch (const drawing_error& error) {
            ADD_FAILURE() << error.what();
        }
    }
    // Compared as text, so the setting must be written plainly: "060" would give 60 splines and
    // still fail here.
    EXPECT_EQ(std::to_string(splines), count);
    // The same sum as in the script: 60 splines bring 10 helices, and a count below 6 still brings
    // one.
    EXPECT_EQ(helices, std::max<size_t>(1, std::stoul(count) / 6));
    std::filesystem::remove_all(folder);
}

} // namespace dxf_whole_test
