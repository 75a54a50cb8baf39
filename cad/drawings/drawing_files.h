// Drawings (DXF, DWG, DGN v7) as a plain list of entities, read and written through GDAL/OGR.
//
// What a drawing keeps: points, lines (open or closed, with heights) and texts, each with its
// layer and a colour of the 16 standard colours. Block references are read as the entities of
// their blocks, each placed by the reference (rows and columns, blocks within blocks, then the
// reference's attributes; an entity of layer "0" shows the reference's layer), curves as OGR
// approximates them; hatches and faces as their boundary lines. A line of two equal vertices
// reads as a point, in both formats (DGN has no point element: points are written as such
// lines). Text heights are read from the entity itself (the DGN element's size, DXF group 40 of
// TEXT, ATTRIB, ATTDEF and MTEXT, a MULTILEADER's text height), not from OGR's style, which rounds
// them; the one DXF text GDAL/OGR makes itself (a DIMENSION without its block) keeps the style's
// three significant digits.
//
// Colours. A DXF entity's colour is resolved as the file means it, through every reference on
// the way (drawing_scan.h: dxf_places), not as GDAL/OGR's style gives it (which takes BYLAYER
// within blocks from the wrong layer, and BYBLOCK from the wrong reference): its true colour
// where it has one; an index as it is; BYLAYER the colour (or true colour) of its layer in the
// LAYER table, layer names in any letter case, an entity of layer "0" within a reference taking
// the layer of the reference; BYBLOCK the colour of the reference placing it (a reference's
// ATTRIBs within it; index 7 at top level). An index is the nearest standard colour to GDAL/OGR's
// shade of it (index 7 black), a true colour the nearest to it. A feature that cannot be matched
// to its place keeps GDAL/OGR's colour.
//
// DXF: the model only, as CAD programs and ezdxf hold it; the entities of the drawing's layouts
// (paper space: title blocks, frames, notes, viewports) are left out (drawing_scan.h:
// dxf_file::paper), and a block reference placing a layout's block fails the read with the
// entity named. The sections must come as GDAL/OGR reads them (drawing_scan.h:
// dxf_section_order); else the read fails naming the section. Every failure of the read says
// why, and names the entity and its line where one is at fault.
// GDAL/OGR reads a copy of the file in plain LF lines in which every entity is marked with
// its place in the file (its handles may be missing, repeated or spelt with blanks), so that each
// of its features is matched to the entity it was made of and the block reference that placed
// it; what GDAL/OGR drops, rounds or cuts is then taken from the file: a 2-D POLYLINE's elevation
// (group 30), text heights, texts and layer names. Line ends may be LF, CR LF or CR, with or
// without a UTF-8 byte-order mark, and the file ASCII or binary. In blocks the reference's
// transformation is applied as ezdxf applies it: elevations along the transformed extrusion,
// text heights along the text's transformed y axis (a MULTILEADER's text as an MTEXT of its text
// direction). A feature that needs such a value and cannot be matched to its entity for certain
// fails the read with the entity named (its type and line), rather than take another entity's
// value.
// Texts and layer names are decoded as the file declares: UTF-8 from version AC1021 (R2007) on,
// before that the code page of $DWGCODEPAGE (ANSI_1252, the default, as Windows-1252 with its
// five undefined bytes as U+0081 ... U+009D, as Windows reads them; ANSI_65001 as UTF-8; the
// ANSI_, DOS, ISO8859 and Asian code pages through iconv). Text codes are read as CAD programs
// show them (drawing_scan.h: dxf_plain_text, dxf_plain_mtext): %%d and the like, carets (a caret
// before a character beyond ASCII stays as it is), \U+XXXX, MTEXT's formatting, and a stacked
// fraction with its separator ("1\S1/2;" reads "11/2"). A text or layer name that cannot be read
// whole fails the read with the entity named: bytes that are no characters of the declared
// encoding, bytes beyond ASCII under a code page not known, a NUL character or half a surrogate
// pair. Each entity's layer name comes back as the file spells it, so names that differ only in
// case (one layer to DXF programs) stay apart here; the engine's import (tm_converters.h) joins
// them.
//
// An entity that block references place is where the references on the way put it, composed
// level by level (insertion point, rotation, scales, extrusion, rows and columns and the block's
// base point at each level; a DIMENSION's block where it is, whatever the block's base point):
// GDAL/OGR draws each such entity once alone, in its block's coordinates, and that drawing is
// taken through the composed transformation to each of its places (GDAL/OGR's own drawing in
// blocks loses the height of 2-D geometries, bulged LWPOLYLINEs, hatches, SPLINEs, SOLIDs and
// TRACEs among them, and of a base point along the way). The ATTRIBs of a top-level reference
// of rows and columns are at each cell where its first cell's are, moved by the cell's offset
// along the ATTRIB's own axes, as ezdxf puts them (GDAL/OGR moves them along the drawing's); a
// MULTILEADER's block content where ezdxf puts the reference it makes of it (GDAL/OGR draws it
// at height 0), in its content colour, and its text in its text colour. GDAL/OGR draws a SPLINE
// and a MULTILEADER's leader lines, arrows and text at height 0: they are put at the one height of
// their points, and one whose points are not at one height (or a MULTILEADER off a level plane)
// fails the read with the entity named. A polyface mesh and a MESH read as their faces' boundary
// lines; a SPLINE is drawn by this reader as GDAL/OGR draws it, at a cost linear in its size
// (drawing_scan.h: dxf_drawn_curve), and a HELIX likewise at the heights of its points (GDAL/OGR
// draws it flat); a polygon mesh and a SPLINE of fit points only, of which
// GDAL/OGR makes nothing, fail the read with the entity named. Block names are the same in any
// letter case; the ATTRIBs of a reference within a block are read, and a DIMENSION within a block
// is read from its own block. The kinds of entity the read leaves out (XLINE, RAY, IMAGE,
// WIPEOUT, TOLERANCE, SHAPE, REGION, 3DSOLID, the UNDERLAYs, ...: drawing_scan.h, dxf_left_out)
// are named with their counts in drawing::left_out.
//
// A DXF file is read only whole: one cut short (a SECTION without its ENDSEC, no (0, EOF), a
// binary value cut) fails the read, and so does a group of a numeric code anywhere in the file
// whose value is not wholly a number (drawing_scan.h: dxf_number_damage), with the entity (or
// header variable, table entry or object) and the line named. Numbers are read and written with
// '.' whatever the process's locale. A sequence without its SEQEND (a POLYLINE's VERTEXes, an
// INSERT's ATTRIBs) or an INSERT flagged as holding ATTRIBs that holds none is read as the file
// holds it; an entity whose counts disagree with its values (drawing_scan.h: dxf_damage), and one
// GDAL/OGR fails in (it would read on without it, or end the drawing there), fails the read with
// the entity named. What the file's block references add to it is counted from its groups before
// GDAL/OGR expands its blocks (drawing_scan.h: dxf_drawing_cost, beyond what the file's own
// entities cost): beyond 500,000 entities placed, 10,000,000 vertices (for a larger file, one
// entity for every 8 of its bytes and two vertices for each) or 128 MiB of texts and other values
// carried to the places beside their vertices (for a larger file, 4 bytes for each of its bytes)
// the read fails with the figure, and it fails as well when GDAL/OGR makes more entities or
// vertices than the file's own entities and that.
//
// DGN files have levels 0..63 in place of named layers: a layer named by a number 0..63 goes to
// that level and any other layer to its position in the layer list (from 1, at most 63); read
// back, layers are named by their level number. Writing DWG is not possible (no free library
// writes it): it fails with drawing_error.
//
// What a written file keeps:
// - Texts read back as written, in both formats, with their leading and trailing white space:
//   DXF's special codes (%%d, %%c, %%p, braces, backslashes, carets) are escaped so that they
//   stay literal, and characters beyond ASCII written as \U+ escapes. Refused with drawing_error:
//   in DXF (a file of version AC1018, R2004) a text with a character beyond U+FFFF or ending in a
//   line break (readers drop it); in DGN a text of more than 255 bytes (an element counts them in
//   one byte).
// - Text heights as written: DXF's exactly, DGN's in 6/1000 of the grid step (below).
// - Only finite numbers: a coordinate or text height that is NaN or infinite fails with
//   drawing_error, in both formats.
// - DXF coordinates as doubles of 15 significant digits.
// - DGN coordinates as 32-bit integers of a grid about the drawing's centre (the middle of its
//   box, rounded to a whole unit), each vertex on its nearest grid point. The grid step is the
//   finest of 0.000001, 0.00001, 0.0001 and 0.001 project units that reaches the whole drawing:
//   0.000001 within 2147 units of the centre, 0.00001 within 21474, 0.0001 within 214748 and
//   0.001 within 2147483. Text sizes are kept in 6/1000 of a step, 32-bit as well, so the step
//   is also coarse enough for the highest text: 12.8 units at 0.000001, 128 at 0.00001, 1288 at
//   0.0001, 12884 at 0.001. A drawing reaching farther, or with a higher text, fails with
//   drawing_error.
// - DXF layer names as bytes of the code page the file declares (ANSI_1252, which GDAL/OGR
//   reads as Latin-1): a name may hold the characters up to U+00FF; one with any other character
//   or a control character fails with drawing_error. DXF allows none of < > / \ " : ; ? * | = '
//   in a layer name: each becomes '_' ("a/b:c" reads back "a_b_c", so two names may become one).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vexlo::cad::drawings {

enum class drawing_format { dxf, dwg, dgn };

enum class entity_kind { point, line, text };

struct entity {
    entity_kind kind = entity_kind::point;
    std::string layer;
    int32_t colour = 7; // 0..15, the standard colours (nearest one on reading)
    // One vertex for points and texts (the text's insertion point), at least two for lines.
    std::vector<std::array<double, 3>> vertices;
    bool closed = false;  // lines: the last vertex joins the first (not repeated)
    std::string text;     // texts; UTF-8
    double text_height = 0.0; // texts, project units; 0 unknown
};

struct drawing {
    std::vector<std::string> layers; // in order of first use
    std::vector<entity> entities;
    // DXF: the kinds of entity of the drawing that the read leaves out, each with the number of
    // its entities the drawing shows (drawing_scan.h: dxf_left_out), such as {"XLINE", 2}.
    std::map<std::string, uint64_t> left_out;
};

class drawing_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the regular file at `path`, also through a symbolic link; anything else there (a FIFO, a
// device, a folder, also behind a link) is refused before it is opened, so that nothing waits.
// Throws drawing_error for that, with GDAL's message when the file cannot be opened as the
// format, and for DXF where a value cannot be read as the file holds it (above).
drawing read_drawing(const std::string& path, drawing_format format);
// Writes a new file (an existing one, or a link, at `path` is replaced; a link's target is left
// alone). The file is first written as DIR/.STEM.<pid>.tmp.EXT, created new (an existing file or
// link of that name fails the write), then renamed over `path`. Throws drawing_error for DWG,
// for an entity without vertices, for what the format cannot hold (above) and when GDAL fails.
void write_drawing(const drawing& d, const std::string& path, drawing_format format);

} // namespace Vexlo::cad::drawings
