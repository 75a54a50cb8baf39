// Drawings of chains of block references, written by ezdxf, read as ezdxf reads them: references
// two to four deep, each of its own extrusion (also tilted off the axes), rotation, uneven and
// negative scales, each block of a base point of its own, each level holding every kind of
// entity the reader reads (points, lines, texts and MTEXTs, straight and bulged LWPOLYLINEs,
// 2-D and 3-D POLYLINEs, 3DFACEs, SOLIDs, TRACEs, circles, arcs, ellipses, SPLINEs, HELIXes,
// HATCHes, MULTILEADERs of text and of block content, DIMENSIONs whose blocks have base points,
// polyface meshes, ATTRIBs), in their own object systems and at heights of their own; every
// entity and reference of a layer and a colour of its own (layers of an index, of a true colour,
// turned off, spelt in another letter case, not in the table; BYLAYER, BYBLOCK, an index, a true
// colour; a MULTILEADER's leader, text and content colours); top-level references of rows and
// columns with ATTRIBs; the blocks of the file in an order drawn at random (a block used by a
// reference, a DIMENSION or a MULTILEADER before or after the block using it). Before: entities that GDAL/OGR draws flat in blocks (bulged LWPOLYLINEs,
// HATCHes, SPLINEs, SOLIDs, TRACEs, MULTILEADER lines) lost the height of an inner reference under an outer one turned off +Z; a
// MULTILEADER's text height in an unevenly scaled block followed the x scale; a dimension block
// of a base point came apart; colours in blocks read as GDAL/OGR resolved them (BYLAYER by the
// reference's layer, BYBLOCK of the wrong reference), and SOLIDs, TRACEs and HATCHes in colour 7
// wherever they were; the ATTRIBs of a reference of rows and columns of an extrusion moved from
// cell to cell along the drawing's axes, not the reference's; a HELIX was drawn flat at z 0; a
// MULTILEADER's text and block content showed the MULTILEADER's colour, not their own, and its
// block content lay where GDAL/OGR draws it (at height 0 off a plane of height 0); a MULTILEADER's
// block content was left out, with success, wherever its block came after the block holding the
// MULTILEADER.
//
// The colours are ezdxf's reading of each entity's layer and colour, resolved as its drawing
// (ezdxf.addons.drawing) resolves them, the rules spelt out in the oracle; but for a DIMENSION's
// block and a MULTILEADER's lines and text, which the oracle resolves within the DIMENSION or
// MULTILEADER (BYBLOCK its colour) as CAD programs show them and GDAL/OGR reads them at top
// level, where ezdxf's drawing takes BYBLOCK from the reference around it; a MULTILEADER's text
// and the reference to its block content in the colours ezdxf gives them (BYBLOCK the
// MULTILEADER's colour), the content within that reference. Each index is in GDAL/OGR's shade
// of it (read through GDAL's python bindings), compared as the nearest of the project's 16
// colours.
//
// The oracle is ezdxf: each reference's matrix composed with the ones around it
// (Matrix44 of every reference, and of every cell of rows and columns), each entity through the
// composed matrix (text heights as ezdxf transforms a TEXT or MTEXT by it; a MULTILEADER as the
// entities ezdxf makes of it; a DIMENSION as its block's entities where they are, as ezdxf
// reads them, whatever the block's base point). Points, lines and texts compare vertex by vertex;
// curves (arcs, circles, ellipses, SPLINEs, bulged LWPOLYLINEs, HATCH boundaries) by the points
// GDAL/OGR keeps exactly (ends, corners, first and last control points) and by their shape:
// every vertex read lies on ezdxf's flattening of the curve (within its chords' deviation,
// stretched by the transformation) and every point of that flattening lies near the line read.
// A MULTILEADER's leader line is any part of the line from its arrow's tip that ends at the
// landing, and its arrow is compared where GDAL/OGR draws one (it draws its own arrows, or
// none, and shortens the line by the arrow it draws). The first drawings are the cases the faults were found with, each beside
// controls that read right before; then seeded chains: VEXLO_DXF_CHAIN_FIRST (first seed, 0)
// and VEXLO_DXF_CHAIN_COUNT (how many, 24; the long test `cad_drawings_chains_long` of
// -DVEXLO_LONG_TESTS=ON draws 1500). The run fails unless its drawings met each fault's
// conditions. A drawing whose values differ is kept, and named in the failure.
#include "cad/drawings/drawing_files.h"

#include "cad/drawings/tests/ezdxf_oracle.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace Vexlo::cad::drawings;

namespace dxf_chains_test {

using vec3 = std::array<double, 3>;

// A Python script held as a string writes the drawings and prints what each should read as; the
// C++ after it turns that text into records and pairs them one to one with the entities
// read_drawing returns. The test hands the script a folder, a first seed and a count, parse splits
// the printed lines into drawings, and differences compares them one drawing at a time, using
// project_colours, close and distance_to_line through matches. The two halves share the printed
// line format and the names of the conditions met, so a change to either in one half needs the
// same change in the other.
const char* generator_script = R"(
import sys, random, math, re
import ezdxf
from ezdxf.math import Matrix44, Vec3, Vec2, OCS, UCS, ConstructionArc, bulge_to_arc
from ezdxf.render import mleader
from ezdxf.colors import BY_BLOCK_RAW_VALUE, BY_LAYER_RAW_VALUE, encode_raw_color

SAGITTA = 2e-3  # the oracle's chords stray at most this far from a curve, in its block's units
EXTRUSIONS = [(0, 0, 1), (0, 0, -1), (0, 1, 0), (1, 0, 0), (0.6, 0, 0.8), (0, -0.6, 0.8), (0.36, 0.48, 0.8)]
SCALES = [1, 2, 0.5, -1, 1.5, -2, 0.75]

def fmt(v): return ' '.join(repr(float(c)) for c in v)

# Colours. GDAL/OGR's shade of each index (1..255), as it shows them: the reader's colours are
# those shades (its true colours as they are), each the nearest of the project's 16 colours.
PALETTE = {}

def read_palette(folder):
    from osgeo import ogr
    doc = ezdxf.new('R2000')
    for i in range(1, 256):
        doc.modelspace().add_line((i, 0), (i, 1), dxfattribs={'color': i})
    doc.saveas(folder + '/palette.dxf')
    for layer in ogr.Open(folder + '/palette.dxf'):
        for f in layer:
            PALETTE[int(round(f.GetGeometryRef().GetX(0)))] = re.search(r'c:#([0-9a-fA-F]{6})', f.GetStyleString()).group(1)
    assert len(PALETTE) == 255

def index(n): return PALETTE[n if 1 <= n <= 255 else 7]
def true_colour(value): return '%06x' % (value & 0xFFFFFF)

class Ctx:
    # What an entity's colour resolves by, as ezdxf's drawing resolves it: BYBLOCK the colour of
    # the innermost reference on the way (index 7 at top level), BYLAYER of an entity of layer
    # '0' the layer of that reference, as it resolves (None at top level: its own).
    def __init__(self, by_block=None, layer=None): self.by_block, self.layer = by_block or index(7), layer

def layer_colour(doc, name):
    # A layer's true colour, else its index without the sign that turns it off; index 7 for a
    # layer the table does not hold (names in any letter case).
    if not doc.layers.has_entry(name):
        return index(7)
    layer = doc.layers.get(name)
    return true_colour(layer.dxf.true_color) if layer.dxf.hasattr('true_color') else index(abs(layer.dxf.color))

def resolved_layer(e, ctx):
    layer = e.dxf.get('layer', '0')
    return ctx.layer if ctx.layer is not None and layer in ('0', '') else layer

def numbered(doc, n, by_block, layer):
    return layer_colour(doc, layer) if n == 256 else by_block if n == 0 else index(n)

def colour(doc, e, ctx):
    # The true colour first, whatever the index beside it; BYLAYER where no colour is given.
    if e.dxf.hasattr('true_color'):
        return true_colour(e.dxf.true_color)
    return numbered(doc, e.dxf.get('color', 256), ctx.by_block, resolved_layer(e, ctx))

def within(doc, ref, ctx):
    # Inside a reference (also a DIMENSION's block, a reference's ATTRIBs): its colour and layer.
    return Ctx(colour(doc, ref, ctx), resolved_layer(ref, ctx))

def content_colour(doc, e, part, ctx):
    # A part ezdxf makes of a MULTILEADER (its MTEXT, the reference to its block content) in the
    # colour it gives it: its true colour, else its index, BYBLOCK the MULTILEADER's own colour,
    # BYLAYER its layer's.
    if part.dxf.hasattr('true_color'):
        return true_colour(part.dxf.true_color)
    return numbered(doc, part.dxf.get('color', 256), colour(doc, e, ctx), resolved_layer(e, ctx))

def leader_colour(doc, e, ctx):
    # A MULTILEADER's leader lines and arrowheads: its leader colour (group 91), BYBLOCK its own
    # colour, BYLAYER its layer's.
    raw = e.dxf.get('leader_line_color', BY_BLOCK_RAW_VALUE)
    own, layer, kind = colour(doc, e, ctx), resolved_layer(e, ctx), (raw >> 24) & 0xFF
    if kind == 0xC2:
        return true_colour(raw)
    return numbered(doc, {0xC0: 256, 0xC1: 0, 0xC3: raw & 0xFF}.get(kind, raw), own, layer)

class Oracle:
    # The expected records of one drawing: 'point', 'line' and 'text' exactly (vertices in order),
    # 'curve' by its anchors (among the vertices) and its shape (ezdxf's flattening, both ways),
    # 'maybe' a curve that GDAL/OGR may leave out, each with its colour ('rrggbb'); and what the
    # drawing covers of the faults it is drawn for.
    def __init__(self): self.out, self.covers, self.colour = [], set(), index(7)
    def exact(self, kind, text, height, points):
        self.out.append('%s %s %s %s %s' % (kind, self.colour, text if text else '-',
                                            repr(float(height)) if height is not None else '-',
                                            ' '.join(fmt(p) for p in points)))
    def curve(self, anchors, dense, m, cover=None, optional=False):
        # 'near': how far a vertex drawn on the curve may lie from the oracle's chords, which
        # stray up to SAGITTA in the block, stretched by the transformation at most by its
        # largest scale (bounded by the Frobenius norm); 'cover': how far each point of the
        # oracle may lie from the drawn line (GDAL/OGR's own chords), a twentieth of its extent
        stretch = math.sqrt(sum(m.get_row(r)[c] ** 2 for r in range(3) for c in range(3)))
        near = SAGITTA * stretch + 1e-6
        if cover is None:
            cover = max((p - dense[0]).magnitude for p in dense) / 20 + 1e-6
        self.out.append('%s %s %r %r %d %s %s' % ('maybe' if optional else 'curve', self.colour, near, cover, len(anchors),
                                                 ' '.join(fmt(a) for a in anchors), ' '.join(fmt(p) for p in dense)))

def flat(points, m): return [m.transform(p) for p in points]

def bulged(vertices, closed, to_wcs):
    # Points along a polyline of bulges (x, y, bulge), its arcs flattened as arcs (ezdxf's paths
    # would make them Bezier curves, off the arcs by more than the chords).
    vertices = list(vertices)
    pairs = list(zip(vertices, vertices[1:] + (vertices[:1] if closed else [])))
    out = [to_wcs(*vertices[0][:2])]
    for (x0, y0, b), (x1, y1, _) in pairs:
        if b == 0 or (x0, y0) == (x1, y1):
            out.append(to_wcs(x1, y1))
            continue
        center, start, end, radius = bulge_to_arc((x0, y0), (x1, y1), b)
        points = [Vec2(p) for p in ConstructionArc(center, radius, math.degrees(start), math.degrees(end)).flattening(SAGITTA)]
        if (points[0] - Vec2(x0, y0)).magnitude > (points[-1] - Vec2(x0, y0)).magnitude:
            points.reverse()
        out.extend(to_wcs(p.x, p.y) for p in points[1:])
    return out

def expect(doc, o, e, m, ctx, shown=None):
    # `shown`: the colour of a part of a MULTILEADER (not the part's own, as ezdxf makes it).
    t = e.dxftype()
    o.colour = shown or colour(doc, e, ctx)
    if shown is None and ctx.layer is not None and e.dxf.get('layer', '0') not in ('0', '', ctx.layer) and \
            e.dxf.get('color', 256) == 256 and not e.dxf.hasattr('true_color') and \
            layer_colour(doc, e.dxf.layer) != layer_colour(doc, ctx.layer):
        o.covers.add('bylayer_of_its_own_layer_in_a_block')
    if shown is None and ctx.layer is not None and e.dxf.get('color', 256) == 0 and not e.dxf.hasattr('true_color') and ctx.by_block != index(7):
        o.covers.add('byblock_in_a_block')
    if t == 'POINT':
        o.exact('point', None, None, [m.transform(e.dxf.location)])
    elif t == 'LINE':
        o.exact('line', None, None, [m.transform(e.dxf.start), m.transform(e.dxf.end)])
    elif t == 'LWPOLYLINE':
        ocs = OCS(e.dxf.extrusion)
        corners = [ocs.to_wcs((x, y, e.dxf.elevation)) for x, y in e.get_points('xy')]
        if any(b != 0 for b in e.get_points('b')):
            dense = bulged(e.get_points('xyb'), e.closed, lambda x, y: ocs.to_wcs((x, y, e.dxf.elevation)))
            o.curve(flat(corners, m), flat(dense, m), m)
        else:
            o.exact('line', None, None, flat(corners + (corners[:1] if e.closed else []), m))
    elif t == 'POLYLINE':
        if e.is_2d_polyline:
            ocs = OCS(e.dxf.extrusion)
            pts = [ocs.to_wcs((v.dxf.location.x, v.dxf.location.y, e.dxf.elevation.z)) for v in e.vertices]
            o.exact('line', None, None, flat(pts + (pts[:1] if e.is_closed else []), m))
        elif e.is_3d_polyline:
            pts = list(e.points())
            o.exact('line', None, None, flat(pts + (pts[:1] if e.is_closed else []), m))
        else:  # polyface mesh: each face's boundary
            for face in e.faces():  # its vertices, then the face record
                pts = [v.dxf.location for v in face[:-1]]
                o.exact('line', None, None, flat(pts + pts[:1], m))
    elif t == '3DFACE':
        face = e.wcs_vertices()
        o.exact('line', None, None, flat(face + face[:1], m))
    elif t in ('SOLID', 'TRACE'):
        corners = e.wcs_vertices(close=True)
        o.exact('line', None, None, flat(corners, m))
    elif t in ('ARC', 'CIRCLE', 'ELLIPSE', 'SPLINE', 'HELIX'):
        if t == 'ARC':
            anchors = [e.start_point, e.end_point]
        elif t in ('SPLINE', 'HELIX'):
            if t == 'HELIX':
                o.covers.add('helix')
            cps = list(e.control_points)
            anchors = [cps[0], cps[-1]]
        else:
            anchors = []
        o.curve(flat(anchors, m), flat(list(e.flattening(SAGITTA)), m), m)
    elif t == 'HATCH':
        ocs = OCS(e.dxf.extrusion)
        for p in e.paths:  # polyline paths
            to_wcs = lambda x, y: ocs.to_wcs((x, y, e.dxf.elevation.z))
            o.curve(flat([to_wcs(x, y) for x, y, b in p.vertices][:1], m), flat(bulged(p.vertices, True, to_wcs), m), m)
    elif t in ('TEXT', 'ATTRIB'):
        placed = e.copy()
        placed.transform(m)
        o.exact('text', e.dxf.text, abs(placed.dxf.height), [m.transform(e.ocs().to_wcs(e.dxf.insert))])
    elif t == 'MTEXT':
        placed = e.copy()
        placed.transform(m)
        o.exact('text', e.plain_text(), abs(placed.dxf.char_height), [m.transform(e.dxf.insert)])
    elif t == 'MULTILEADER':
        ux, uy = m.transform_direction((1, 0, 0)).magnitude, m.transform_direction((0, 1, 0)).magnitude
        if abs(ux - uy) > 1e-9 * max(ux, uy):
            o.covers.add('leader_unevenly_scaled')
        # Its text; its leader line from the arrow's tip to the landing (GDAL/OGR draws it
        # from the tip or, where it draws the arrow, from the arrow's base: any part of it that
        # ends at the landing); the landing; the arrow, where GDAL/OGR draws it.
        parts = list(e.virtual_entities())
        # Its block content: the reference to the block its context data names (its arrows are
        # references too).
        content = e.context.block
        content = doc.entitydb[content.block_record_handle].dxf.name if content is not None else None
        arrows = [v for v in parts if v.dxftype() == 'INSERT' and v.dxf.name != content]
        tip = [v.dxf.insert for v in arrows]
        lines = [v for v in parts if v.dxftype() == 'LINE']
        # Its text in its text colour, its block content in its content colour (BYBLOCK within
        # it), its lines and arrows in its leader colour.
        own, lines_colour = o.colour, leader_colour(doc, e, ctx)
        for v in parts:
            if v.dxftype() == 'MTEXT':
                shown = content_colour(doc, e, v, ctx)
                if shown != own:
                    o.covers.add('leader_text_colour')
                expect(doc, o, v, m, ctx, shown)
            elif v.dxftype() == 'INSERT' and v.dxf.name == content:
                if content_colour(doc, e, v, ctx) != own:
                    o.covers.add('leader_content_colour')
                walk(doc, o, doc.blocks.get(content), v.matrix44() @ m, within(doc, v, within(doc, e, ctx)))
        o.colour = lines_colour
        if tip and lines:
            end = m.transform(lines[0].dxf.end)
            o.curve([end], [m.transform(tip[0]), end], m, cover=(m.transform(tip[0]) - end).magnitude)
        for v in lines[1:]:
            expect(doc, o, v, m, ctx, lines_colour)
        o.colour = lines_colour
        for v in arrows:
            for a in v.virtual_entities():
                corners = a.wcs_vertices(close=True)
                o.curve(flat(corners[:-1], m), flat(corners, m), m, optional=True)
    elif t == 'DIMENSION':
        block = doc.blocks.get(e.dxf.geometry)  # where the dimension is drawn, its base point aside
        if Vec3(block.block.dxf.base_point) != Vec3():
            o.covers.add('dimension_block_base_point')
        walk(doc, o, block, m, within(doc, e, ctx))
    elif t == 'INSERT':
        # a reference turned off +Z placing one that moves along z: the height GDAL/OGR lost
        block = doc.blocks.get(e.dxf.name)
        if not Vec3(e.dxf.extrusion).isclose((0, 0, 1)) and not Vec3(e.dxf.extrusion).isclose((0, 0, -1)) and any(
                i.dxftype() == 'INSERT' and (i.dxf.insert.z != 0 or doc.blocks.get(i.dxf.name).block.dxf.base_point[2] != 0)
                for i in block):
            o.covers.add('tilted_reference_over_a_rise')
        # Each cell with its ATTRIBs (ezdxf moves them by the cell's offset in their own object
        # system), within the reference: BYBLOCK its colour, layer '0' its layer.
        inner = within(doc, e, ctx)
        if inner.by_block != index(7) and any(a.dxf.get('color', 256) == 0 for a in e.attribs):
            o.covers.add('byblock_attribute')
        if e.mcount > 1 and any(not Vec3(a.dxf.extrusion).isclose((0, 0, 1)) for a in e.attribs):
            o.covers.add('cells_attribute_off_z')
        cells = list(e.multi_insert()) if e.mcount > 1 else [e]
        for cell in cells:
            for a in cell.attribs:
                expect(doc, o, a, m, inner)
            walk(doc, o, doc.blocks.get(e.dxf.name), cell.matrix44() @ m, inner)

def walk(doc, o, entities, m, ctx):
    for e in entities:
        if e.dxftype() == 'ATTDEF':
            continue
        expect(doc, o, e, m, ctx)

def coord(rnd): return (rnd.randint(-20, 20), rnd.randint(-20, 20), rnd.choice([0, rnd.randint(-9, 9)]))

def reference(rnd):
    return {'xscale': rnd.choice(SCALES), 'yscale': rnd.choice(SCALES), 'zscale': rnd.choice(SCALES),
            'rotation': rnd.choice([0, 90, rnd.uniform(0, 360)]), 'extrusion': rnd.choice(EXTRUSIONS)}

def leader(layout, text, height, at, z):
    ml = layout.add_multileader_mtext('Standard')
    ml.set_content(text, char_height=height)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(at[0] - 5, at[1] - 5)])
    ml.build(insert=Vec2(at[0], at[1]), ucs=UCS(origin=(0, 0, z)))

def content_block(doc):
    # The block MULTILEADERs show as their content: a CIRCLE and a LINE BYBLOCK, a LINE BYLAYER of
    # layer 0, a POINT of an index of its own.
    if not doc.blocks.get('MARK'):
        b = doc.blocks.new('MARK')
        b.add_circle((0, 0), 1, dxfattribs={'color': 0})
        b.add_line((-1, 0), (1, 0), dxfattribs={'color': 0})
        b.add_line((0, -1), (0, 1), dxfattribs={'color': 256})
        b.add_point((0.5, 0.5), dxfattribs={'color': 30})

def coloured_leaders(doc, layout, at, z, text_colour, content_colour, tag):
    # A MULTILEADER of text in colour `text_colour` and, where `content_colour` is given, one of
    # block content in it (colours as a MULTILEADER holds them), at `at` on the plane of height z.
    text = layout.add_multileader_mtext('Standard')
    text.set_content('c' + tag, char_height=1.5)
    text.add_leader_line(mleader.ConnectionSide.left, [Vec2(at[0] - 5, at[1] - 5)])
    text.build(insert=Vec2(at[0], at[1]), ucs=UCS(origin=(0, 0, z)))
    text.multileader.dxf.text_color = text.multileader.context.mtext.color = text_colour
    if content_colour is None:
        return [text.multileader]
    content_block(doc)
    mark = block_leader(layout, 'MARK', at, z)
    mark.dxf.block_color = mark.context.block.color = content_colour
    return [text.multileader, mark]

def block_leader(layout, name, at, z):
    # A MULTILEADER showing block `name` as its content, beside `at` on the plane of height z.
    shown = layout.add_multileader_block('Standard')
    shown.set_content(name, scale=1)
    shown.add_leader_line(mleader.ConnectionSide.left, [Vec2(at[0] - 5, at[1] + 5)])
    shown.build(insert=Vec2(at[0] + 10, at[1]), ucs=UCS(origin=(0, 0, z)))
    return shown.multileader

def held_colour(rnd):
    # A colour as a MULTILEADER holds it: BYBLOCK, BYLAYER, an index or a true colour.
    return rnd.choice([BY_BLOCK_RAW_VALUE, BY_LAYER_RAW_VALUE, encode_raw_color(rnd.randint(1, 255)),
                       encode_raw_color((rnd.randint(0, 255), 0x90, rnd.randint(0, 255)))])

def extra_kinds(doc, layout, rnd, tag):
    # Kinds added to the chains later, each of a layer and colour of its own, drawn and painted by
    # a generator of their own (the chains' shapes and colours stay as they were): a HELIX
    # somewhere, and MULTILEADERs of text and of block content in colours of their own.
    helix = layout.add_helix(rnd.uniform(1, 5), rnd.choice([-1, 1]) * rnd.uniform(0.5, 3), rnd.uniform(0.5, 3),
                             ccw=rnd.random() < 0.5)
    helix.translate(*coord(rnd))
    z = rnd.choice([0, rnd.randint(-5, 5)])
    added = [helix] + coloured_leaders(doc, layout, coord(rnd), z, held_colour(rnd), held_colour(rnd), tag)
    for e in added:
        paint(rnd, e)

def dimension(doc, layout, at, base, angle=0):
    dim = layout.add_linear_dim(base=(at[0], at[1] + 5), p1=at[:2], p2=(at[0] + 10, at[1]), angle=angle,
                                dimstyle='EZDXF', override={'dimblk': 'OBLIQUE', 'dimtsz': 0})
    dim.render()
    doc.blocks.get(dim.dimension.dxf.geometry).block.dxf.base_point = base

def every_kind(doc, layout, rnd, tag):
    # Every kind of entity the reader reads, each at a height and in an object system of its own.
    c = lambda: coord(rnd)
    ex = lambda: rnd.choice(EXTRUSIONS)
    z = lambda: rnd.choice([0, rnd.randint(-5, 5)])
    layout.add_point(c())
    layout.add_line(c(), c())
    layout.add_text('t' + tag, dxfattribs={'height': rnd.choice([1.25, 2.5]), 'insert': c(),
                                            'rotation': rnd.choice([0, 30, rnd.uniform(0, 360)]), 'extrusion': ex()})
    layout.add_mtext('m' + tag, dxfattribs={'char_height': 1.75, 'insert': c(), 'rotation': rnd.choice([0, 45])})
    layout.add_lwpolyline([c()[:2] for k in range(3)], dxfattribs={'elevation': z(), 'extrusion': ex()})
    layout.add_lwpolyline([c()[:2] + (0, 0, rnd.choice([0.5, -1, 0.25])) for k in range(3)], format='xyseb',
                          dxfattribs={'elevation': z(), 'extrusion': ex()})
    layout.add_polyline2d([c()[:2] for k in range(3)], dxfattribs={'elevation': (0, 0, z()), 'extrusion': ex()})
    layout.add_polyline3d([c() for k in range(3)])
    layout.add_3dface([c() for k in range(4)])
    x, y = rnd.randint(-9, 9), rnd.randint(-9, 9)
    h = z()
    square = [(x, y, h), (x + 3, y, h), (x, y + 2, h), (x + 3, y + 2, h)]
    layout.add_solid(square, dxfattribs={'extrusion': ex()})
    layout.add_trace([(px + 1, py - 4, pz) for px, py, pz in square], dxfattribs={'extrusion': ex()})
    layout.add_circle(c(), rnd.choice([1, 2.5]), dxfattribs={'extrusion': ex()})
    layout.add_arc(c(), rnd.choice([1, 3]), rnd.choice([0, 30]), rnd.choice([120, 270]), dxfattribs={'extrusion': ex()})
    cx, cy, cz = c()
    layout.add_ellipse((cx, cy, cz), major_axis=(rnd.choice([3, -2]), rnd.choice([0, 1]), 0), ratio=0.5,
                       start_param=rnd.choice([0, 0.5]), end_param=rnd.choice([math.pi, 2 * math.pi]))
    k = z()
    layout.add_open_spline([(x, y, k), (x + 2, y + 3, k), (x + 5, y + 1, k), (x + 6, y + 4, k)])
    hatch = layout.add_hatch(dxfattribs={'elevation': (0, 0, z()), 'extrusion': ex()})
    hatch.paths.add_polyline_path([(x, y, 0), (x + 4, y, rnd.choice([0, 0.5])), (x + 4, y + 3, 0)], is_closed=True)
    leader(layout, 'l' + tag, rnd.choice([1.5, 2.5]), c(), z())
    dimension(doc, layout, c(), rnd.choice([(3, 4, 0), c()]), rnd.choice([0, 30]))
    face = layout.add_polyface()
    face.append_faces([[(x, y, h), (x + 1, y, h), (x + 1, y + 1, h + 1)], [(x, y, h), (x, y + 2, h), (x + 1, y + 1, h + 1)]])

LAYERS = ['0', '0', 'GL', 'RL', 'TL', 'OFF', 'gl', 'NONE']

def add_layers(doc):
    # Layers of index colours (GL green, RL blue), of a true colour (TL), turned off (OFF: its
    # index negative); 'gl' is GL in another letter case, NONE a layer the table does not hold.
    doc.layers.add('GL', color=3)
    doc.layers.add('RL', color=5)
    doc.layers.add('TL', color=1).rgb = (0x20, 0x90, 0xD0)
    doc.layers.add('OFF', color=6).off()

def paint(rnd, e):
    # A layer, and a colour: none (BYLAYER), BYLAYER, BYBLOCK, an index or a true colour; a
    # MULTILEADER's leader colour as well; a reference's ATTRIBs too.
    e.dxf.layer = rnd.choice(LAYERS)
    r = rnd.random()
    if r < 0.1:
        e.dxf.color = 256
    elif r < 0.35:
        e.dxf.color = 0
    elif r < 0.6:
        e.dxf.color = rnd.randint(1, 255)
    elif r < 0.75:
        e.dxf.true_color = rnd.randint(0, 0xFFFFFF)
    if e.dxftype() == 'MULTILEADER':
        e.dxf.leader_line_color = rnd.choice([BY_BLOCK_RAW_VALUE, BY_LAYER_RAW_VALUE, encode_raw_color(rnd.randint(1, 255)),
                                              encode_raw_color((rnd.randint(0, 255), 0x40, rnd.randint(0, 255)))])
    if e.dxftype() == 'INSERT':
        for a in e.attribs:
            paint(rnd, a)

def chain(seed, path):
    # References two to four deep, each block of every kind, each reference of its own extrusion,
    # rotation and (uneven, negative) scales, each block of a base point of its own; every entity
    # of a layer and a colour of its own (drawn by a generator of their own, which leaves the
    # shapes as they were drawn without colours).
    rnd = random.Random(seed)
    paints = random.Random(seed + 1000003)
    extras = random.Random(seed + 2000003)
    doc = ezdxf.new('R2018', setup=True)
    add_layers(doc)
    content_block(doc)
    names = []
    for level in range(rnd.randint(2, 4)):
        name = 'C%d' % level
        block = doc.blocks.new(name, base_point=rnd.choice([(0, 0, 0), coord(rnd), coord(rnd)]))
        every_kind(doc, block, rnd, '%d' % level)
        if names:
            ref = block.add_blockref(names[-1], coord(rnd), dxfattribs=reference(rnd))
            if rnd.random() < 0.5:
                ref.add_attrib('TAG', 'a%d' % level, insert=coord(rnd), dxfattribs={'height': 1.5})
        for e in block:
            paint(paints, e)
        extra_kinds(doc, block, extras, 'x%d' % level)
        names.append(name)
    msp = doc.modelspace()
    for k in range(rnd.randint(1, 2)):
        a = reference(rnd)
        cells = rnd.random() < 0.2
        if cells:
            a.update({'column_count': 2, 'row_count': rnd.randint(1, 2), 'column_spacing': 40, 'row_spacing': -40})
        ref = msp.add_blockref(names[-1], coord(rnd), dxfattribs=a)
        if not cells and rnd.random() < 0.5:
            ref.add_attrib('TOP', 'top%d' % k, insert=coord(rnd), dxfattribs={'height': 2.0})
        if cells and paints.random() < 0.6:
            # The ATTRIB of a reference of rows and columns: in the reference's object system, as
            # CAD programs make it, or in the drawing's.
            attrib = {'height': 2.0, 'extrusion': a['extrusion'] if paints.random() < 0.7 else (0, 0, 1)}
            ref.add_attrib('CELL', 'cell%d' % k, insert=coord(paints), dxfattribs=attrib)
        paint(paints, ref)
    extra_kinds(doc, msp, extras, 'top')
    covers = paper_space(doc, random.Random(seed + 2000003), names)
    doc.saveas(path)
    covers |= respell_paper_space(doc, path, random.Random(seed + 3000017))
    covers |= shuffle_blocks(doc, path, random.Random(seed + 4000037))
    return doc, covers

def shuffle_blocks(doc, path, rnd):
    # The blocks of the file in an order drawn at random (ezdxf reads any): a MULTILEADER's block
    # content, a reference's block or a DIMENSION's block may come before the block using it or
    # after it.
    tags = open(path, encoding='utf-8').read().split('\n')
    pairs = [(tags[i], tags[i + 1]) for i in range(0, len(tags) - 1, 2)]
    zero = lambda k, value: pairs[k][0].strip() == '0' and pairs[k][1] == value
    start = next(k for k in range(len(pairs) - 1) if zero(k, 'SECTION') and pairs[k + 1][1] == 'BLOCKS') + 2
    end = next(k for k in range(start, len(pairs)) if zero(k, 'ENDSEC'))
    runs = []
    for k in range(start, end):
        if zero(k, 'BLOCK'):
            runs.append([])
        runs[-1].append(pairs[k])
    rnd.shuffle(runs)
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(c + '\n' + v for c, v in pairs[:start] + [p for run in runs for p in run] + pairs[end:]) + '\n')
    assert len(ezdxf.readfile(path).modelspace()) == len(doc.modelspace()), path
    at = {next(v for c, v in run if c.strip() == '2').upper(): k for k, run in enumerate(runs)}
    covers = set()
    for block in doc.blocks:
        for e in block:
            used = e.dxf.name if e.dxftype() == 'INSERT' else e.dxf.geometry if e.dxftype() == 'DIMENSION' else None
            if e.dxftype() == 'MULTILEADER' and e.context.block is not None:
                used = doc.entitydb[e.context.block.block_record_handle].dxf.name
            if used is not None and at[used.upper()] > at[block.name.upper()]:
                covers.add({'INSERT': 'reference', 'DIMENSION': 'dimension', 'MULTILEADER': 'leader_content'}[e.dxftype()] +
                           '_after_the_block_using_it')
    return covers

def paper_space(doc, rnd, names):
    # Layouts as CAD programs save them beside the model: the active one (*Paper_Space, its
    # entities in ENTITIES, flagged by group 67 and owned by its block record) with a title
    # block, a frame, every kind of entity and references to the model's blocks (one with an
    # ATTRIB) and to a block of its own; a second layout (*Paper_Space0, its entities in its
    # block) with a reference as well. None of it is the model's.
    covers = set()
    psp = doc.layout('Layout1')
    psp.add_text('TITLE', dxfattribs={'insert': (10, 10), 'height': 5})
    psp.add_lwpolyline([(0, 0), (420, 0), (420, 297), (0, 297)], close=True)
    if rnd.random() < 0.5:
        every_kind(doc, psp, rnd, 'p')
        covers.add('paper_space_every_kind')
    sheet = doc.blocks.new('SHEET') if 'SHEET' not in doc.blocks else doc.blocks.get('SHEET')
    sheet.add_line((0, 0), (10, 0))
    sheet.add_text('S', dxfattribs={'insert': (1, 1), 'height': 2})
    ref = psp.add_blockref(rnd.choice(names), coord(rnd), dxfattribs=reference(rnd))
    if rnd.random() < 0.5:
        ref.add_attrib('P', 'paper', insert=coord(rnd), dxfattribs={'height': 2.0})
    psp.add_blockref('SHEET', coord(rnd))
    covers.add('paper_space_reference')
    other = doc.layouts.new('Layout2')
    other.add_circle((5, 5), 3)
    other.add_blockref(rnd.choice(names), coord(rnd))
    return covers

def respell_paper_space(doc, path, rnd):
    # Paper space as other programs spell it: some of the active layout's entities with their
    # group 67 left out (their owner says where they are), some with their owner (330) left out
    # (their group 67 says so, as in R12). ezdxf's reading of the file keeps them out of its model.
    handles = {e.dxf.handle for e in doc.layout('Layout1')}
    tags = open(path, encoding='utf-8').read().split('\n')
    pairs = [(tags[i], tags[i + 1]) for i in range(0, len(tags) - 1, 2)]
    out, covers, k, drop = [], set(), 0, None
    in_entities = False
    while k < len(pairs):
        code, value = pairs[k][0].strip(), pairs[k][1]
        if code == '0':
            drop = None
        if code == '2' and k > 0 and pairs[k - 1][1] == 'SECTION':
            in_entities = value == 'ENTITIES'
        if in_entities and code == '5' and pairs[k - 1][0].strip() == '0' and value in handles:
            drop = rnd.choice([None, '67', '330'])
            if drop:
                covers.add('paper_space_by_' + ('owner' if drop == '67' else 'flag'))
        if drop is not None and code == drop:
            drop = None
            k += 1
            continue
        out.append(pairs[k])
        k += 1
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(c + '\n' + v for c, v in out) + '\n')
    assert len(ezdxf.readfile(path).modelspace()) == len(doc.modelspace()), path
    return covers

def expected(doc):
    o = Oracle()
    walk(doc, o, doc.modelspace(), Matrix44(), Ctx())
    return o.out + ['covers ' + ' '.join(sorted(o.covers))]

def flat_kinds(doc, layout):
    # The kinds GDAL/OGR draws flat in blocks, and beside them kinds it draws right (straight
    # LWPOLYLINE, ARC, POINT, TEXT), all at z 0.
    layout.add_lwpolyline([(0, 0, 0, 0, 0.5), (5, 0), (5, 5)], format='xyseb')
    layout.add_lwpolyline([(0, 0), (1, 2), (3, 1)])
    hatch = layout.add_hatch()
    hatch.paths.add_polyline_path([(0, 0), (4, 0), (4, 4)], is_closed=True)
    layout.add_open_spline([(0, 0), (1, 2), (3, 3), (5, 0)])
    layout.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
    layout.add_trace([(2, 0), (3, 0), (2, 1), (3, 1)])
    layout.add_arc((0, 0), 2, 0, 90)
    layout.add_point((1, 1))
    layout.add_text('T', dxfattribs={'height': 1.5, 'insert': (2, 2)})
    leader(layout, 'ML', 2.5, (10, 10), 0)

def named(folder):
    # The cases the faults were found with, each beside controls that read right before.
    cases = []
    # B0 of the flat kinds at z 0, placed in B1 at (10, 20, 30), B1 placed by a reference of
    # extrusion n: every vertex at the height the composition gives (y 30 for n = (0, 1, 0)).
    for name, n, inner in [('flat_under_extrusion_y', (0, 1, 0), (10, 20, 30)),
                           ('flat_under_extrusion_x', (1, 0, 0), (10, 20, 30)),
                           ('flat_under_extrusion_tilted', (0.6, 0, 0.8), (10, 20, 30)),
                           ('flat_control_no_extrusion', (0, 0, 1), (10, 20, 30)),
                           ('flat_control_inner_at_z0', (0, 1, 0), (10, 20, 0)),
                           ('flat_control_extrusion_minus_z', (0, 0, -1), (10, 20, 30))]:
        doc = ezdxf.new('R2018', setup=True)
        flat_kinds(doc, doc.blocks.new('B0'))
        doc.blocks.new('B1').add_blockref('B0', inner)
        doc.modelspace().add_blockref('B1', (0, 0, 0), dxfattribs={'extrusion': n})
        cases.append((name, doc))
    # A MULTILEADER of text height 2.5 and a TEXT of 1.5 in a block placed unevenly scaled.
    for name, sx, sy in [('leader_x_scale_half', 0.5, 1), ('leader_y_scale_half', 1, 0.5),
                         ('leader_turned_uneven', 2, 0.5), ('leader_control_even', 2, 2)]:
        doc = ezdxf.new('R2018', setup=True)
        block = doc.blocks.new('B')
        leader(block, 'ML', 2.5, (10, 10), 0)
        block.add_text('T', dxfattribs={'height': 1.5, 'insert': (2, 2)})
        rotation = 30 if name == 'leader_turned_uneven' else 0
        doc.modelspace().add_blockref('B', (0, 0, 0), dxfattribs={'xscale': sx, 'yscale': sy, 'rotation': rotation})
        cases.append((name, doc))
    # A DIMENSION whose block has base point (3, 4, 0), at top level and within a block.
    for name, base, in_block in [('dimension_base_top', (3, 4, 0), False), ('dimension_base_in_block', (3, 4, 0), True),
                                 ('dimension_control_no_base', (0, 0, 0), True)]:
        doc = ezdxf.new('R2018', setup=True)
        layout = doc.blocks.new('HOLD') if in_block else doc.modelspace()
        dimension(doc, layout, (0, 0, 0), base)
        dimension(doc, layout, (20, 0, 0), base, 30)
        if in_block:
            doc.modelspace().add_blockref('HOLD', (100, 0, 0), dxfattribs={'rotation': 90})
        cases.append((name, doc))
    # Colours through references: a LINE, a TEXT and an LWPOLYLINE of layer GL (green) BYLAYER,
    # of layer 0 BYLAYER, BYBLOCK and of a true colour, in a block B0 placed on layer RL (blue);
    # two references deep (B1 holding B0 on layer 0, placed on RL, and once more by a reference
    # of index 1, red, BYBLOCK within); and, the control, the same at top level.
    def coloured(layout):
        for k, (layer, attribs) in enumerate([('GL', {}), ('0', {}), ('GL', {'color': 0}), ('0', {'true_color': 0x2090D0})]):
            a = dict(attribs, layer=layer)
            layout.add_line((k, 0, 0), (k, 5, 0), dxfattribs=a)
            layout.add_text('c%d' % k, dxfattribs=dict(a, height=1.5, insert=(k, 7, 0)))
            layout.add_lwpolyline([(k, 10), (k + 0.5, 12), (k, 14)], dxfattribs=a)
    for name, depth in [('colour_bylayer_in_block', 1), ('colour_two_references_deep', 2), ('colour_control_top_level', 0)]:
        doc = ezdxf.new('R2018', setup=True)
        add_layers(doc)
        coloured(doc.blocks.new('B0') if depth else doc.modelspace())
        if depth == 1:
            doc.modelspace().add_blockref('B0', (0, 0, 0), dxfattribs={'layer': 'RL'})
        elif depth == 2:
            doc.blocks.new('B1').add_blockref('B0', (0, 0, 0), dxfattribs={'layer': '0', 'color': 0})
            doc.modelspace().add_blockref('B1', (0, 0, 0), dxfattribs={'layer': 'RL'})
            doc.modelspace().add_blockref('B1', (20, 0, 0), dxfattribs={'layer': 'RL', 'color': 1})
        cases.append((name, doc))
    # A reference of 2 by 2 cells (column spacing 5, row spacing 7) at (10, 20, 30) of extrusion
    # n and rotation r with an ATTRIB at (11, 21, 30) of extrusion a: the ATTRIB's copies move by
    # the cells' offsets along its own axes (ezdxf; for n = a = (0, 1, 0), from (-11, 30, 21) to
    # (-16, 30, 21), (-11, 30, 28) and (-16, 30, 28); GDAL/OGR moved them along the drawing's
    # x and y); the controls: +Z, and an ATTRIB of +Z under n = (0, 1, 0).
    for name, n, r, a in [('cells_attribute_extrusion_y', (0, 1, 0), 0, (0, 1, 0)),
                          ('cells_attribute_tilted_turned', (0.6, 0, 0.8), 30, (0.6, 0, 0.8)),
                          ('cells_attribute_control_z_turned', (0, 0, 1), 30, (0, 0, 1)),
                          ('cells_attribute_control_its_own_z', (0, 1, 0), 0, (0, 0, 1))]:
        doc = ezdxf.new('R2018', setup=True)
        doc.blocks.new('M').add_point((0, 0, 0))
        ref = doc.modelspace().add_blockref('M', (10, 20, 30), dxfattribs={
            'extrusion': n, 'rotation': r, 'column_count': 2, 'row_count': 2, 'column_spacing': 5, 'row_spacing': 7})
        ref.add_attrib('TAG', 'v', insert=(11, 21, 30), dxfattribs={'height': 1.5, 'extrusion': a})
        cases.append((name, doc))
    # Survey data in model space at (1000, 2000) and, in a layout, a title block (a TEXT at
    # (10, 10)) in a frame of 420 by 297: the model only (before, the title and frame came back
    # with the survey data); the control, the same drawing without the layout's entities.
    for name, layout in [('paper_space_title_block', True), ('paper_space_control_model_only', False)]:
        doc = ezdxf.new('R2018', setup=True)
        msp = doc.modelspace()
        msp.add_point((1000, 2000, 5.5))
        msp.add_line((1000, 2000, 5.5), (1010, 2005, 6))
        msp.add_text('5.5', dxfattribs={'insert': (1000, 2000, 5.5), 'height': 0.5})
        if layout:
            psp = doc.layout('Layout1')
            psp.add_text('TITLE', dxfattribs={'insert': (10, 10), 'height': 5})
            psp.add_lwpolyline([(0, 0), (420, 0), (420, 297), (0, 297)], close=True)
        cases.append((name, doc))
    # A red MULTILEADER of a green leader and blue text, and one of blue block content (a CIRCLE and
    # a LINE BYBLOCK in it), on the plane of height 4: the text and the content blue (read red
    # before, and the content at height 0); at top level and in a block placed by a reference of
    # layer RL and index 1; the control, text and content BYBLOCK (red).
    for name, held, in_block in [('leader_colours_own', encode_raw_color(5), False),
                                 ('leader_colours_own_in_block', encode_raw_color(5), True),
                                 ('leader_colours_control_byblock', BY_BLOCK_RAW_VALUE, False)]:
        doc = ezdxf.new('R2018', setup=True)
        add_layers(doc)
        content_block(doc)
        layout = doc.blocks.new('L') if in_block else doc.modelspace()
        for e in coloured_leaders(doc, layout, (10, 10), 4, held, held, 'n'):
            e.dxf.color = 1
            e.dxf.leader_line_color = encode_raw_color(3)
        if in_block:
            doc.modelspace().add_blockref('L', (100, 0, 0), dxfattribs={'layer': 'RL', 'color': 1, 'rotation': 30})
        cases.append((name, doc))
    # MULTILEADERs of block content in block L whose content's block comes after L in the file
    # (before, GDAL/OGR left the content out, with success): MARK shown by L's own MULTILEADERs;
    # and a chain, L's MULTILEADER showing block B, which places C by a reference and shows MARK by
    # a MULTILEADER of its own, in the order L, B, C, MARK; the control, MARK before L.
    for name, chained, content_first in [('leader_content_after_its_block', False, False),
                                         ('leader_content_chain_after_its_block', True, False),
                                         ('leader_content_control_before_its_block', False, True)]:
        doc = ezdxf.new('R2018', setup=True)
        add_layers(doc)
        if content_first:
            content_block(doc)
        holder = doc.blocks.new('L')
        if chained:
            b, c = doc.blocks.new('B'), doc.blocks.new('C')
            content_block(doc)
            c.add_circle((1, 2), 1.5, dxfattribs={'color': 0})
            b.add_blockref('C', (3, 4, 0), dxfattribs={'color': 4, 'rotation': 30})
            coloured_leaders(doc, b, (0, 0), 2, BY_BLOCK_RAW_VALUE, encode_raw_color(6), 'b')
            block_leader(holder, 'B', (10, 10), 4).dxf.color = 1
        else:
            coloured_leaders(doc, holder, (10, 10), 4, encode_raw_color(5), encode_raw_color(5), 'n')
        doc.modelspace().add_blockref('L', (100, 0, 0), dxfattribs={'layer': 'RL', 'color': 1, 'rotation': 30})
        cases.append((name, doc))
    # A HELIX of three turns climbing 6 (read flat at z 0 before), at top level and in a block
    # placed by a reference turned off +Z.
    for name, n in [('helix_top', None), ('helix_under_extrusion', (0.6, 0, 0.8))]:
        doc = ezdxf.new('R2018', setup=True)
        layout = doc.blocks.new('H') if n else doc.modelspace()
        layout.add_helix(5, 2, 3).translate(1000, 2000, 0)
        if n:
            doc.modelspace().add_blockref('H', (10, 20, 30), dxfattribs={'extrusion': n, 'rotation': 30})
        cases.append((name, doc))
    for name, doc in cases:
        path = '%s/%s.dxf' % (folder, name)
        doc.saveas(path)
        print('file ' + path)
        for line in expected(doc):
            print(line)

if __name__ == '__main__':
    folder = sys.stdin.readline().rstrip('\n')
    first = int(sys.stdin.readline())
    count = int(sys.stdin.readline())
    read_palette(folder)
    named(folder)
    for seed in range(first, first + count):
        path = '%s/chain_%d.dxf' % (folder, seed)
        doc, covers = chain(seed, path)
        print('file ' + path)
        for line in expected(doc):
            print(line)
        print('covers ' + ' '.join(sorted(covers)))
)";

// The nearest of the project's 16 colours (the EGA palette, independent of the code's table) to a
// colour "rrggbb", as a set (bit c for colour c): every one as near as the nearest (shades halfway
// between two, 0xAA between 0x55 and 0xFF, are common; either is right).
uint16_t project_colours(const std::string& rgb)
{
    // Entries are 0xRRGGBB and the place in the array is the project's colour number, so the order
    // matters: the bit set for a match is the entry's index. Moving an entry would make matches
    // test an entity's colour against the wrong bit.
    static const unsigned ega[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                     0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    // The string is six hex digits without a '#', as the script prints them, hence base 16.
    // std::stoul throws on text that does not start with a number, so a malformed oracle line ends
    // the test with an exception instead of passing as black.
    const unsigned value = static_cast<unsigned>(std::stoul(rgb, nullptr, 16));
    // Squared distances stay whole numbers, at most 3 * 255 * 255 = 195075, which a long holds on
    // any platform. For 2090d0, that is (32, 144, 208), colour 3 (0, 170, 170) is at 1024 + 676 +
    // 1444 = 3144 and colour 9 (85, 85, 255) at 2809 + 3481 + 2209 = 8499, so the set is bit 3
    // alone.
    long distances[16] = {};
    for (size_t c = 0; c < 16; ++c) {
        // The shifts bring red, green and blue in turn down to the low byte, where the mask cuts
        // off the rest. The three channels weigh the same in the sum.
        for (const int shift : {16, 8, 0}) {
            // Both bytes become long before the subtraction because their difference can be
            // negative; in unsigned arithmetic 0x20 - 0x55 would wrap to a huge value and spoil
            // the square.
            const long d = long((value >> shift) & 0xFF) - long((ega[c] >> shift) & 0xFF);
            distances[c] += d * d;
        }
    }
    // The minimum is found first and compared in a second pass, because a tie can only be told
    // once all sixteen distances are known. Whole numbers make the equality test exact, with no
    // tolerance to choose.
    const long nearest = *std::min_element(std::begin(distances), std::end(distances));
    uint16_t set = 0;
    for (size_t c = 0; c < 16; ++c) {
        // The cast is there because the operands of | are promoted to a wider type than uint16_t.
        // The highest bit set is 15, so nothing is cut off.
        set = static_cast<uint16_t>(set | (distances[c] == nearest ? 1u << c : 0u));
    }
    // At least one bit is set, since the smallest distance equals itself. ffaa00 shows a tie:
    // colours 6 (aa5500), 12 (ff5555) and 14 (ffff55) are all at 7225 + 7225 = 14450, so the
    // result is 0x5040 and an entity read in any of the three is accepted.
    return set;
}

// Turns a set from project_colours into text for the failure messages, in ascending order: 0x5040
// becomes "6 or 12 or 14" and a single bit 3 becomes "3". An empty set gives an empty string.
std::string shown_colours(uint16_t set)
{
    std::string out;
    for (int c = 0; c < 16; ++c) {
        if ((set >> c) & 1) {
            // The separator goes in front of a number and only once something has been written, so
            // there is none before the first or after the last.
            out += (out.empty() ? "" : " or ") + std::to_string(c);
        }
    }
    return out;
}

// One entity as ezdxf reads it.
struct record {
    // A curve is held as a line here, since the reader returns curves as lines of vertices; the
    // curve flag, not the kind, picks which comparison matches makes.
    entity_kind kind = entity_kind::point;
    uint16_t colours = 0; // the project's colours nearest to the colour ezdxf resolves (project_colours)
    // The text is compared character by character. parse reads it as one field, so a text that the
    // script writes must hold no blanks: with one, the rest of it would be taken for the height
    // and the vertices.
    std::string text;
    double height = -1.0; // -1: no text
    std::vector<vec3> vertices; // exact records: every vertex in order (a closed line with its first again)
    // This flag decides which members count. When it is false, text, height and vertices hold the
    // expectation; when true, near, cover, anchors and dense do, and vertices stays empty.
    bool curve = false;
    bool optional = false; // a curve GDAL/OGR may leave out (a MULTILEADER's arrow)
    double near = 0.0;   // curves: how far a vertex read may lie from the flattening
    double cover = 0.0;  // curves: how far a point of the flattening may lie from the line read
    // The anchors are looked up in any order, so the line may run either way along the curve.
    // Circles and ellipses have none, and for them the two distance checks alone decide.
    std::vector<vec3> anchors; // curves: points among the vertices read
    // This needs at least one point, since shown prints the first one. For a leader line it is
    // just two points, the arrow's tip and the landing.
    std::vector<vec3> dense;   // curves: ezdxf's flattening
};

// What the script printed between one "file" line and the next, gathered by parse and read by
// differences and the test. The records keep the order in which they were written, but nothing
// relies on the reader returning its entities in that order. The set of covers may come from more
// than one line: a seeded chain prints one for its entities and another for how its file was laid
// out.
struct oracle_drawing {
    std::string path;
    std::vector<record> records;
    std::set<std::string> covers;
};

// Tells whether a vertex read is the vertex expected, one coordinate at a time. The tolerance
// follows the size of b, so b must be the oracle's value: near 2000 a coordinate may be off by
// 0.002, while at 1 or below the allowance stays at 0.000001. That lower bound keeps an expected 0
// from demanding an exact 0 after several matrices have been multiplied.
bool close(const vec3& a, const vec3& b)
{
    for (size_t k = 0; k < 3; ++k) {
        // The test is written as "not within" rather than "greater than" so that a NaN fails it: a
        // comparison with NaN is false, and the negation turns that into a mismatch. Turned round
        // to a plain >, a NaN coordinate would pass as close.
        if (!(std::abs(a[k] - b[k]) <= 1e-6 * std::max(1.0, std::abs(b[k])))) {
            return false;
        }
    }
    return true;
}

// Projects p onto the line through a and b, holds the foot of the projection between the two ends
// and measures from there, in three dimensions. For p (3, 4, 0), a (0, 0, 0) and b (2, 0, 0) the
// sums give 6 / 4 = 1.5, held to 1, so the distance is taken to b: sqrt(1 + 16), about 4.12, not
// the 4 to the endless line.
double distance_to_segment(const vec3& p, const vec3& a, const vec3& b)
{
    vec3 ab{}, ap{};
    double t = 0.0, length2 = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        // t gathers the dot product of ab and ap here and becomes the fraction along the segment
        // only after the division by length2 below.
        t += ab[k] * ap[k];
        length2 += ab[k] * ab[k];
    }
    // Two equal ends give a length of 0, and 0 / 0 would be NaN; t = 0 makes the result the plain
    // distance to a. Repeated vertices in a line therefore do no harm, and distance_to_line relies
    // on this for a line of one point.
    t = length2 > 0.0 ? std::clamp(t / length2, 0.0, 1.0) : 0.0;
    double d2 = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        // ap - t * ab is the vector from the nearest point of the segment to p, worked out
        // relative to a, so the nearest point itself need not be built.
        const double d = ap[k] - t * ab[k];
        d2 += d * d;
    }
    return std::sqrt(d2);
}

// Takes the smallest distance from p to the segments between neighbouring vertices. Nothing joins
// the last vertex to the first, so a closed outline has to come with its first vertex repeated:
// matches does that for the entity, and the oracle's points already come closed.
double distance_to_line(const vec3& p, const std::vector<vec3>& line)
{
    // One point makes no segment, so the loop below would leave the result infinite. Passing the
    // point as both ends gives the distance to it.
    if (line.size() == 1) {
        return distance_to_segment(p, line[0], line[0]);
    }
    // Starting from infinity means that a line without vertices is near nothing: every comparison
    // against a finite allowance then fails instead of passing by default.
    double best = INFINITY;
    // The bound is i + 1 < size() and not i < size() - 1, because size() is unsigned and the
    // subtraction would wrap to a huge number for an empty line.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::min(best, distance_to_segment(p, line[i], line[i + 1]));
    }
    return best;
}

// Describes an entity as the reader returned it, for the "not expected" lines of a failure. A
// closed line is marked "closed" and its first vertex is not repeated, whereas the record version
// below prints that vertex a second time; the same square thus shows four points here and five
// there.
std::string shown(const entity& e)
{
    std::ostringstream s;
    // Numbers go out with the stream's default of six significant digits, so 2000.004 and 2000
    // print alike although close tells them apart. Two lines of a failure that look the same may
    // still differ further on; the kept drawing has the full values.
    s << (e.kind == entity_kind::point ? "point" : e.kind == entity_kind::line ? "line" : "text '" + e.text + "'")
      << " colour " << e.colour << " h " << e.text_height << (e.closed ? " closed" : "") << " at";
    for (const auto& v : e.vertices) {
        s << " (" << v[0] << ", " << v[1] << ", " << v[2] << ")";
    }
    return s.str();
}

// Describes what the oracle expects, for the "missing" lines. For a curve it prints the anchors
// and the first flattened point with their count, not the whole flattening, which would swamp the
// message. The colours appear as every number that would have been accepted.
std::string shown(const record& r)
{
    std::ostringstream s;
    if (r.curve) {
        s << "curve of colour " << shown_colours(r.colours) << " through";
        for (const auto& v : r.anchors) {
            s << " (" << v[0] << ", " << v[1] << ", " << v[2] << ")";
        }
        // front() needs a curve with at least one flattened point; parse expects that of each
        // curve it reads.
        s << " of " << r.dense.size() << " points from (" << r.dense.front()[0] << ", " << r.dense.front()[1] << ", "
          << r.dense.front()[2] << ")";
        return s.str();
    }
    s << (r.kind == entity_kind::point ? "point" : r.kind == entity_kind::line ? "line" : "text '" + r.text + "'")
      << " colour " << shown_colours(r.colours);
    // A negative height stands for "none given", as for points and lines, and is left out so that
    // nobody takes -1 for an expected value.
    if (r.height >= 0) {
        s << " h " << r.height;
    }
    s << " at";
    for (const auto& v : r.vertices) {
        s << " (" << v[0] << ", " << v[1] << ", " << v[2] << ")";
    }
    return s.str();
}

// Decides whether an entity read can stand for an expected record. Colour is checked first, for
// both sorts of record; then a curve is judged by its anchors and its shape, and anything else by
// kind, text, height and vertices in order. It looks at one pair only: making sure that an entity
// is not counted twice is left to differences.
bool matches(const entity& e, const record& x)
{
    // The vertices are copied because the first one may be appended, and the entity must stay as
    // read for the other records it is tried against.
    std::vector<vec3> vertices = e.vertices; // a closed line with its first vertex again
    // The oracle writes a closed outline with its first point repeated, so a closed square of four
    // vertices has to become five before sizes and positions can agree. The test for empty guards
    // front(), which must not be called on an empty vector.
    if (e.closed && !vertices.empty()) {
        vertices.push_back(vertices.front());
    }
    // The range is checked before the shift, since shifting by a negative amount is undefined in
    // C++ and numbers above 15 have no bit in the set. An entity with a colour outside 0 to 15
    // therefore matches no record at all.
    if (e.colour < 0 || e.colour > 15 || ((x.colours >> e.colour) & 1) == 0) {
        return false;
    }
    if (x.curve) {
        // A curve has to come back as a line with some length to it. A single vertex lying on the
        // curve could pass the first distance check below, so it is turned away here.
        if (e.kind != entity_kind::line || vertices.size() < 2) {
            return false;
        }
        // These are points that must be among the vertices themselves, not merely near the line:
        // an arc drawn by chords that stop short of its end would still be close in shape, and
        // this check catches it.
        for (const vec3& a : x.anchors) {
            if (std::none_of(vertices.begin(), vertices.end(), [&](const vec3& v) { return close(v, a); })) {
                return false;
            }
        }
        // Both directions are needed. The first keeps each vertex on the curve, within near, but a
        // line along only half of the curve would pass it; the second asks that no part of the
        // curve is left undrawn, within cover.
        return std::all_of(vertices.begin(), vertices.end(), [&](const vec3& v) { return distance_to_line(v, x.dense) <= x.near; }) &&
               std::all_of(x.dense.begin(), x.dense.end(), [&](const vec3& p) { return distance_to_line(p, vertices) <= x.cover; });
    }
    // Equal counts are required before the loop below indexes both lists with the same k. The text
    // is compared only where text is expected, and the height only where one was given.
    if (e.kind != x.kind || vertices.size() != x.vertices.size() || (x.kind == entity_kind::text && e.text != x.text) ||
        (x.height >= 0 && !(std::abs(e.text_height - x.height) <= 1e-9 * x.height))) {
        return false;
    }
    // Positions are compared in order, so a straight line read from its end to its start does not
    // match, unlike a curve. The direction of lines is thus part of what is tested.
    for (size_t k = 0; k < vertices.size(); ++k) {
        if (!close(vertices[k], x.vertices[k])) {
            return false;
        }
    }
    return true;
}

// Reads the script's output line by line. "file" opens a drawing and the lines after it belong to
// that drawing. "covers" adds names of conditions; "curve" and "maybe" hold colour, near, cover,
// the number of anchors, the anchors and then the flattening; the rest hold colour, text, height
// and vertices. Fields are split at blanks and a missing text or height is written as "-", so the
// fields keep their places.
std::vector<oracle_drawing> parse(const std::vector<std::string>& lines)
{
    std::vector<oracle_drawing> drawings;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "file") {
            // The new drawing is put into the list before its path is read, and later lines reach
            // it through back(). The path is taken up to the first blank, so the temporary
            // folder's path must not contain one.
            drawings.emplace_back();
            fields >> drawings.back().path;
            continue;
        }
        // back() on an empty list is undefined, so a line that comes before any "file" line is
        // reported and passed over. The failure is recorded without stopping, so the remaining
        // output is still read.
        if (drawings.empty()) {
            ADD_FAILURE() << "the oracle wrote before its first file: " << line;
            continue;
        }
        // Names are inserted into a set, so the second "covers" line of a seeded chain adds to the
        // first instead of replacing it, and a name given twice counts once.
        if (kind == "covers") {
            for (std::string what; fields >> what;) {
                drawings.back().covers.insert(what);
            }
            continue;
        }
        record r;
        std::string colour;
        fields >> colour;
        // The conversion to a set of project colours happens once here, not at each comparison:
        // matches may try a record against many entities.
        r.colours = project_colours(colour);
        if (kind == "curve" || kind == "maybe") {
            size_t anchors = 0;
            r.curve = true;
            // "maybe" differs from "curve" in this flag alone. If an entity fits, it is used up as
            // for any curve; if none does, differences says nothing.
            r.optional = kind == "maybe";
            r.kind = entity_kind::line;
            fields >> r.near >> r.cover >> anchors;
            // The count is tested before anything is read, and the order matters: the flattening
            // follows on the same line, and reading first would swallow its first point when the
            // last anchor is already in. With a count of 0 the loop reads nothing and all the
            // numbers go to dense.
            for (vec3 v; r.anchors.size() < anchors && fields >> v[0] >> v[1] >> v[2];) {
                r.anchors.push_back(v);
            }
            // There is no count for these points: they run to the end of the line, where the first
            // failed read ends the loop.
            for (vec3 v; fields >> v[0] >> v[1] >> v[2];) {
                r.dense.push_back(v);
            }
            // A curve without points can be neither compared nor described, so the oracle line
            // itself is printed to show what the script wrote.
            EXPECT_FALSE(r.dense.empty()) << line;
        } else {
            std::string text, height;
            fields >> text >> height;
            // Any word other than "point" or "line" ends up as a text. A new kind of line in the
            // script therefore needs a branch of its own here, or it would be read as a text
            // without complaint.
            r.kind = kind == "point" ? entity_kind::point : kind == "line" ? entity_kind::line : entity_kind::text;
            // For points and lines the field holds the placeholder "-", which is dropped so that
            // it does not appear as an expected text.
            r.text = kind == "text" ? text : "";
            r.height = height == "-" ? -1.0 : std::stod(height);
            // The script writes coordinates with Python's repr, which gives enough digits to read
            // back the same double. The tolerances in close are therefore left for the arithmetic
            // of the two readers, not for rounding in the text between them.
            for (vec3 v; fields >> v[0] >> v[1] >> v[2];) {
                r.vertices.push_back(v);
            }
        }
        drawings.back().records.push_back(std::move(r));
    }
    return drawings;
}

// What differs between the drawing read and ezdxf's reading; empty when nothing does.
std::string differences(const oracle_drawing& o)
{
    // The drawing is declared outside the try block because the comparison below it still needs
    // the entities.
    drawing d;
    try {
        d = read_drawing(o.path, drawing_format::dxf);
    } catch (const drawing_error& error) {
        // A refusal is returned as a difference, so the test keeps the file and goes on to the
        // next drawing. Only drawing_error and types derived from it are caught; any other
        // exception leaves this function and ends the test.
        return std::string("\n  refused: ") + error.what();
    }
    std::string differs;
    // One flag for each entity makes the pairing one to one. If the oracle expects two identical
    // lines and one was read, the first record takes it and the second is reported as missing; if
    // three were read, the third is reported as not expected.
    std::vector<bool> used(d.entities.size(), false);
    // Exact records first: a curve's test is looser, and would take an entity an exact one needs.
    for (const bool curves : {false, true}) {
        // A record takes the first free entity that fits, and that choice is not undone later. The
        // order of the entities in the drawing does not matter, but the order of the records can
        // where two of them would accept the same entity.
        for (const record& x : o.records) {
            if (x.curve != curves) {
                continue;
            }
            bool found = false;
            for (size_t i = 0; i < d.entities.size() && !found; ++i) {
                // The flag is tested first, so the costlier comparison of shapes is not made for
                // entities already taken. The loop condition ends the search as soon as one fits.
                found = !used[i] && matches(d.entities[i], x);
                // The old flag is kept with "or" because found is false for an entity taken
                // earlier; assigning found alone would set it free again for another record.
                used[i] = used[i] || found;
            }
            // An optional curve that was not drawn is passed over. If it was drawn, though, its
            // entity must match here, or it turns up among the unexpected ones below.
            if (!found && !x.optional) {
                differs += "\n  missing: " + shown(x);
            }
        }
    }
    // This second half catches what the records cannot: entities drawn twice, entities that belong
    // to a paper space layout but were read as the model's, and those that are right in place but
    // wrong in colour. The last sort shows up twice, as a missing record and as an unexpected
    // entity.
    for (size_t i = 0; i < d.entities.size(); ++i) {
        if (!used[i]) {
            differs += "\n  not expected: " + shown(d.entities[i]);
        }
    }
    return differs;
}

// Reads a whole number from the environment. An unset or empty variable gives the fallback.
// std::atoll reports no errors: text that does not begin with a number counts as 0, and "12x" as
// 12, so a misspelt seed runs from 0 rather than failing.
int64_t environment_number(const char* name, int64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoll(text) : fallback;
}

// Runs the script once for all drawings, compares them one after another and then checks that the
// run as a whole met the listed conditions. To repeat one chain, set VEXLO_DXF_CHAIN_FIRST to its
// seed and VEXLO_DXF_CHAIN_COUNT to 1: its random draws start from that seed, so the same shapes
// come back. So small a run may still fail the list of conditions at the end, even if its drawings
// are read correctly. The fixed cases are written whatever the seeds.
TEST(DxfChains, ReadAsEzdxfComposesThem)
{
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ezdxf(), dxf_oracle::ezdxf_package);
    // GDAL's Python bindings are needed besides ezdxf, because the script reads the shades of the
    // 255 colour indexes through them before it writes any expected colour.
    VEXLO_REQUIRE_ORACLE(dxf_oracle::have_ogr_python(), dxf_oracle::ogr_python_package);
    // The process number in the name keeps test processes that run at the same time from writing
    // over each other's drawings, whose file names are the same from run to run.
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_dxf_chains_" + std::to_string(::getpid()));
    // The folder has to exist before the script starts: its first act is to save the palette
    // drawing there.
    std::filesystem::create_directories(folder);
    const int64_t first = environment_number("VEXLO_DXF_CHAIN_FIRST", 0);
    const int64_t count = environment_number("VEXLO_DXF_CHAIN_COUNT", 24);
    // The values are given in the order in which the script reads its input: folder, first seed,
    // count. Swapping the last two would still run, but with other seeds.
    const std::vector<oracle_drawing> drawings = parse(
        vexlo_test::run_python(generator_script, {folder.string(), std::to_string(first), std::to_string(count)}));
    // Without this, output that was empty or cut short could leave the loop below with little or
    // nothing to compare. It is a lower bound, since the fixed cases come on top of the seeded
    // ones. The cast turns a negative count into a huge number, which fails here.
    ASSERT_GE(drawings.size(), static_cast<size_t>(count));
    // This folder lies outside the one removed at the end and has no process number, so kept
    // drawings outlive the run and are found in the same place each time.
    const auto kept = std::filesystem::temp_directory_path() / "vexlo_dxf_chains_kept";
    std::set<std::string> covered;
    for (const oracle_drawing& o : drawings) {
        // Failures raised inside the loop body carry the path of the drawing in hand, which tells
        // the cases apart.
        SCOPED_TRACE(o.path);
        // Conditions count as met once the drawing was put through the comparison, whether or not
        // it matched; a fault in the reader then shows as a difference alone and not as a gap in
        // coverage too.
        covered.insert(o.covers.begin(), o.covers.end());
        const std::string differs = differences(o);
        if (!differs.empty()) {
            // The folder is made only when there is something to keep, so a run without
            // differences leaves none behind. The call does no harm if the folder is already
            // there.
            std::filesystem::create_directories(kept);
            const auto copy = kept / std::filesystem::path(o.path).filename();
            // Overwriting is asked for because the same seed gives the same file name on the next
            // run; without the option copy_file would throw on the older copy and cut the loop
            // short.
            std::filesystem::copy_file(o.path, copy, std::filesystem::copy_options::overwrite_existing);
            // ADD_FAILURE marks the test as failed but does not leave it, so one run lists the
            // differences of all drawings instead of stopping at the first.
            ADD_FAILURE() << "kept as " << copy.string() << differs;
        }
    }
    // The faults' conditions, met by the drawings read.
    for (const char* condition : {"tilted_reference_over_a_rise", "leader_unevenly_scaled", "dimension_block_base_point",
                                  "bylayer_of_its_own_layer_in_a_block", "byblock_in_a_block", "byblock_attribute",
                                  "cells_attribute_off_z", "paper_space_every_kind", "paper_space_reference",
                                  "paper_space_by_owner", "paper_space_by_flag", "helix", "leader_text_colour",
                                  "leader_content_colour", "leader_content_after_the_block_using_it",
                                  "reference_after_the_block_using_it", "dimension_after_the_block_using_it"}) {
        // The names must be spelt exactly as the script adds them, or the check fails in every
        // run. Some, such as the paper space ones, come from the seeded chains alone, so a count
        // of 0 fails here. This guards the test itself: if a change to the generator stopped
        // drawing one of the cases, the comparisons would still pass and nothing else would tell.
        EXPECT_EQ(covered.count(condition), 1u) << "no drawing of the run met " << condition;
    }
    // The folder goes even when drawings differed, since those were copied out before. It stays
    // behind if the test leaves early, at the check on the number of drawings or by an exception.
    std::filesystem::remove_all(folder);
}

} // namespace dxf_chains_test
