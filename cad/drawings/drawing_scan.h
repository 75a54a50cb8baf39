// What GDAL/OGR's drawing readers leave out, round or cut, taken from the file's own bytes.
//
// DXF. The file is read as its groups: a group code and its value, two lines of an ASCII file
// (whatever its line ends, LF, CR LF or CR, and with or without a UTF-8 byte-order mark) or the
// typed values of a binary file. From the groups come
// - the file's version and code page, and each text decoded as the file declares it
//   (dxf_text_decoder, dxf_plain_text, dxf_plain_mtext);
// - every entity of the ENTITIES and BLOCKS sections, with its place in the file (dxf_file);
// - the copy of the file that GDAL/OGR reads (dxf_copy_for_gdal): plain LF lines, every entity
//   marked with its number in the file, so that each feature GDAL/OGR makes of an entity, also
//   of one inside a block, says which entity it comes from, and block references naming their
//   blocks as the blocks spell their names;
// - the places where GDAL/OGR puts an entity when it explodes block references (dxf_places),
//   with the transformation the references on the way compose, which puts each entity of a block
//   where the file means it and gives the elevations and text heights that GDAL/OGR drops or
//   rounds; what the blocks expand to, counted before they are (dxf_drawing_cost). One walk over
//   the block references yields all of these.
// DGN v7: the exact height of each text element.
//
// Every function takes any bytes: what cannot be read is reported (an error text, a false
// result), never a crash or an exception.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Vexlo::cad::drawings::scan {

// One group of a DXF file.
struct dxf_group {
    int32_t code = 0;
    size_t line = 0;   // where it is: ASCII, the line of its code (from 1); binary, the byte offset of its code
    size_t offset = 0; // of its value in dxf_file::data
    size_t size = 0;   // of its value, bytes (an ASCII line without its line end)
};

// One entity of the ENTITIES or BLOCKS section.
struct dxf_entity {
    std::string type; // its group 0, upper case: "TEXT", "INSERT", ...
    size_t first = 0; // its groups are dxf_file::groups[first, end); `first` is its group 0
    size_t end = 0;
    size_t own_end = 0; // the end of its own groups: an embedded object (group 101 on) follows
    int64_t block = -1; // the index in dxf_file::blocks of the block holding it; -1 in ENTITIES
    int64_t owner = -1; // VERTEX, ATTRIB, SEQEND: the POLYLINE or INSERT whose sequence holds it
    std::vector<size_t> children; // a POLYLINE's VERTEXes, an INSERT's ATTRIBs, in order
};

struct dxf_block {
    size_t first = 0;          // its (0, BLOCK) in dxf_file::groups
    bool ended = false;        // an ENDBLK closes it (before the next BLOCK or the section's end);
                               // a block without is none (block_by_name), and the copy leaves it out
    std::string name;          // group 2 of its BLOCK, the bytes as the file holds them
    std::string record_handle; // group 330 of its BLOCK (its BLOCK_RECORD's handle), upper case
    std::array<int64_t, 3> base_group{-1, -1, -1}; // the groups 10, 20, 30 of its BLOCK (base point); -1 not given
    std::vector<size_t> entities; // in order
};

// One SECTION of a DXF file.
struct dxf_section {
    std::string name; // its group 2, upper case: "HEADER", "ENTITIES", ...
    size_t first = 0; // its (0, SECTION) in dxf_file::groups
};

// A colour as a DXF file shows it: an index of the AutoCAD Color Index (1..255), or a true colour.
struct dxf_colour {
    bool true_colour = false;
    uint32_t value = 7; // the index 1..255, or 0xRRGGBB
    bool operator==(const dxf_colour&) const = default;
};

struct dxf_file {
    std::string error; // why the bytes cannot be read as DXF groups; empty when they were read
    bool binary = false;
    std::string data;                // the bytes the groups' values lie in
    std::vector<dxf_group> groups;   // every group of the file, in order, up to (0, EOF)
    std::string version;             // $ACADVER, upper case, such as "AC1015"; empty when not given
    std::string code_page;           // $DWGCODEPAGE, upper case, such as "ANSI_1252"; empty when not given
    std::vector<dxf_section> sections; // in file order
    std::vector<dxf_entity> entities; // in file order
    std::vector<size_t> top;          // the entities of ENTITIES in model space that GDAL/OGR reads
                                      // one by one (all but VERTEX, ATTRIB and SEQEND of a
                                      // sequence), in order
    // The entities of ENTITIES in paper space (a layout's: its title block, frame, notes,
    // viewports), in order: left out of `top`, of the copy GDAL/OGR reads and of everything
    // counted or placed, as ezdxf leaves them out of its model space. An entity is in paper space
    // where its owner (group 330 of its own, before its first subclass marker 100 and outside
    // groups 102) is the block record of a paper-space layout (*Paper_Space, *Paper_Space0, ...,
    // by the BLOCK_RECORD table or a BLOCK naming its record), and, where its owner is no layout's
    // (or it names none, as in R12), where its group 67 is a number other than 0. The owner
    // comes first, as ezdxf takes it: an entity owned by *Model_Space's record is in model space
    // whatever its group 67. (ezdxf looks only at the active layout's record, *Paper_Space; an
    // entity owned by another layout's record is in paper space here too.)
    std::vector<size_t> paper;
    std::vector<dxf_block> blocks;
    std::map<std::string, size_t> block_by_name; // by name in upper case (ASCII letters): block
                                                 // names are the same in any letter case
    // The colour of each layer of the LAYER table (its true colour, group 420, where it has one;
    // else its colour number, group 62, without the sign that turns it off; 7 for a number
    // beyond 1..255), by name in upper case (ASCII letters): layer names are the same in any
    // letter case. The first entry of a name counts.
    std::map<std::string, dxf_colour> layer_colours;

    // The block of that name (the first of it, in any letter case, that holds entities); -1 when
    // there is none.
    int64_t block_named(std::string_view name) const;

    std::string_view value(const dxf_group& g) const { return std::string_view(data).substr(g.offset, g.size); }
    // The first of an entity's own groups with `code`; nullptr when it has none.
    const dxf_group* find(const dxf_entity& e, int32_t code) const;
    // Where an entity is, for messages: "TEXT at line 120" (binary files: "at byte 4711").
    std::string where(size_t entity) const;
};

// Why GDAL/OGR cannot read a DXF file's sections as they come, naming the section and its line;
// empty where it can. GDAL/OGR reads the sections before ENTITIES only in the order HEADER,
// CLASSES, TABLES, BLOCKS (each at most once; dxf_copy_for_gdal gives a file without HEADER an
// empty one, so that any of the others may come first), then one ENTITIES section; a BLOCKS
// section after ENTITIES, or a second ENTITIES, it never reads.
std::string dxf_section_order(const dxf_file& f);

// Reads a DXF file's groups and entities. A file that is not DXF (or stops being DXF before its
// end) gives `error` naming the line; groups after (0, EOF) are not read. A file ends as DXF ends:
// every SECTION closed by its ENDSEC, then (0, EOF); one cut short before that (a code without its
// value, a binary value cut, no EOF) gives `error` saying so, as does an ENDSEC missing.
dxf_file read_dxf(std::string_view bytes);

// An entity's extrusion (groups 210, 220, 230; (0, 0, 1) where not given).
std::array<double, 3> dxf_extrusion(const dxf_file& f, const dxf_entity& e);

// The number of an entity's own group `code` (a value of spaces around a decimal number, as
// DXF writes it); false when the entity has none or it is not a finite number.
bool dxf_real(const dxf_file& f, const dxf_entity& e, int32_t code, double& value);
bool dxf_integer(const dxf_file& f, const dxf_entity& e, int32_t code, int64_t& value);
// A group value as a number; false when it is none. An integer may be written with a fraction of
// zeros ("1.0", as some exporters write integers), which GDAL/OGR and ezdxf read as the integer.
bool dxf_real_value(std::string_view text, double& value);
bool dxf_integer_value(std::string_view text, int64_t& value);

// The first group of the file, in file order and in any section, whose code holds a number (DXF's
// table of group codes, as binary files type their values: reals 10-59, 110-149, 210-239,
// 460-469, 1010-1059; integers 60-79, 90-99, 160-179, 270-299, 370-389, 400-409, 420-429,
// 440-459, 1060-1071) and whose value is not wholly one (blanks around it aside): a decimal
// comma, a second point, letters, an empty value, "nan" or "inf" (a decimal number beyond a
// double is a number, which the reader refuses where it takes it); for an integer code, also a
// fraction other than zeros or an exponent. GDAL/OGR reads such a value as the number it begins
// with (or 0), ezdxf refuses the file. Said as "the LINE at line 12 cannot be read: its group 10
// at line 15 holds \"500123,45\", which is not a number", naming the entity (dxf_file::where),
// the header variable, or the table entry or object of another section the group lies in; empty
// when every number reads.
std::string dxf_number_damage(const dxf_file& f);

// The group that marks every entity in the copy GDAL/OGR reads: a subclass marker right after
// the entity's group 0, which GDAL/OGR passes on as the first of the feature's subclasses
// (its field SubClasses, "<number>" or "<number>:AcDbEntity:..."): the entity's index in
// dxf_file::entities. (GDAL/OGR's raw code values would carry it too, but it copies the whole
// list for each value it adds, which makes an entity of many values cost their square.)
constexpr int32_t dxf_mark_code = 100;

// The copy of the file that GDAL/OGR reads (GDAL/OGR shows no ATTRIB of a reference within a
// block), without paper space (dxf_file::paper, each entity with its sequence), an empty HEADER
// section first where the file has none (GDAL/OGR reads no file that begins with BLOCKS or
// CLASSES), and a count of fit points of 0 (group 97) after the control points of a HATCH's
// spline edge without one (as files before R2010 write it; GDAL/OGR would read the next edge
// into it): an INSERT in a block holds no sequence there, its ATTRIBs are TEXTs of the block (group
// 74 as 73, the field length 73 and embedded objects left out) and its SEQEND is left out; a
// DIMENSION in a block that has its own block, which GDAL/OGR would draw itself, is an INSERT of
// that block at the origin (its layer, colour, line type and weight kept; nothing else). A
// sequence no SEQEND ends (a POLYLINE's VERTEXes, a top-level INSERT's ATTRIBs of flag 66),
// which GDAL/OGR would read on into the entities after it, is closed by a SEQEND after its last
// VERTEX or ATTRIB (after the entity where it holds none); an INSERT in a block flagged as
// holding ATTRIBs that holds none reads as one without. An entity this reader draws itself
// (dxf_drawn_here) is a LINE of no length with the groups that say how it looks.
// The blocks of each BLOCKS section in the order of dxf_block_order, each with its groups up to
// the next block or the section's end; a block that no ENDBLK closes is left out (it is no block
// of dxf_file::block_by_name, and ezdxf leaves it out; GDAL/OGR would read the next block into it).
// Every group as two LF-ended lines, the code without blanks; each entity of ENTITIES and BLOCKS
// (but the VERTEXes and SEQEND of a POLYLINE's or INSERT's sequence) marked right after its group
// 0 (dxf_mark_code); each entity that dxf_file::top lists with handle (group 5) "<number>" as
// well, in place of its own (which may be missing, repeated or shared with another entity).
// GDAL/OGR gives a feature made from a block the handle of the top-level entity that placed it.
// Each entity of dxf_drawn_alone is put once more at the start of the (first) ENTITIES section,
// as it is in its block (a POLYLINE with its VERTEXes and a SEQEND), marked as itself and with
// handle "<number of entities + number>" (dxf_alone_entity): what GDAL/OGR draws of it there is
// its drawing in its block's coordinates, which the places of dxf_places take where they are.
// An INSERT's or DIMENSION's block name (group 2) is spelt as its block spells it (names are the
// same in any letter case; GDAL/OGR looks them up as spelt). A block's base point b other than the
// origin is taken into the INSERTs that name it, their insertion point p becoming p - R·S·b (R
// their rotation, S their scales), and read as the origin, where only INSERTs name the block and
// their numbers read: GDAL/OGR carries a base point through the object system of a reference
// within the block rather than of the reference to it.
std::string dxf_copy_for_gdal(const dxf_file& f);

// The block an entity uses, by index in dxf_file::blocks: the block an INSERT or DIMENSION names,
// a MULTILEADER's block content; -1 for none.
int64_t dxf_block_used(const dxf_file& f, const dxf_entity& e);

// The order in which dxf_copy_for_gdal writes the blocks of each BLOCKS section (indices of
// dxf_file::blocks, each once): every block after the blocks its entities use (the blocks of
// block references, of DIMENSIONs and of MULTILEADERs' block contents, blocks they use in turn
// first), else in file order; the blocks of a cycle in the order met. GDAL/OGR draws a
// MULTILEADER's block content as it reads the block holding the MULTILEADER, from the blocks read
// by then, and leaves out, without a word, one that comes later.
std::vector<size_t> dxf_block_order(const dxf_file& f);

// The entity of dxf_file::entities that line `line` (from 1) of `copy`, made by
// dxf_copy_for_gdal, lies in, as GDAL/OGR names a place of the copy it reads: a line of an
// entity's group 0 belongs to the entity before it (GDAL/OGR has read that far to end the one
// before), a VERTEX or SEQEND of a sequence to its POLYLINE or INSERT. False for a line outside
// every entity (a section's or a block's own groups) or beyond the copy.
bool dxf_copy_entity_at(const dxf_file& f, std::string_view copy, size_t line, size_t& entity);

// The index in dxf_file::entities that a mark or handle of dxf_copy_for_gdal stands for; false
// when the text is no such number.
bool dxf_marked_entity(const dxf_file& f, std::string_view text, size_t& entity);
// The index in dxf_file::entities of the entity whose drawing alone (dxf_copy_for_gdal) a handle
// stands for; false when the text is no such handle.
bool dxf_alone_entity(const dxf_file& f, std::string_view text, size_t& entity);

// A DXF file's texts as UTF-8: from version AC1021 (R2007) on they are UTF-8, before it bytes of
// the code page of $DWGCODEPAGE (ANSI_1252 where the file declares none). Code pages known:
// ANSI_874, ANSI_932, ANSI_936, ANSI_949, ANSI_950, ANSI_1250 to ANSI_1258, ANSI_1361, the DOS
// code pages (DOS437 ... DOS932), ISO8859-1 to ISO8859-10, MACINTOSH, BIG5, KSC5601, JOHAB,
// GB2312, ASCII and ANSI_65001 (UTF-8). Under any other, only ASCII bytes can be read. The five
// bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read under ANSI_1252 as
// Windows reads them, as U+0081 ... U+009D.
class dxf_text_decoder {
public:
    explicit dxf_text_decoder(const dxf_file& f);
    ~dxf_text_decoder();
    dxf_text_decoder(const dxf_text_decoder&) = delete;
    dxf_text_decoder& operator=(const dxf_text_decoder&) = delete;

    // iconv's name of the texts' encoding ("UTF-8", "CP1252", ...), as GDAL/OGR's DXF_ENCODING
    // takes it; empty where the code page is not known (or iconv does not convert it).
    const std::string& encoding() const { return encoding_; }
    // `raw` as UTF-8. False, with `why` ("holds bytes that are not UTF-8", ...), when a byte
    // sequence is no character of the encoding, when it holds a NUL byte, and for bytes beyond
    // ASCII under a code page that is not known.
    bool decode(std::string_view raw, std::string& utf8, std::string& why) const;
    // Whether `raw` holds bytes that decode() reads itself where iconv (and so GDAL/OGR) reads
    // none: an undefined byte of Windows-1252.
    bool beyond_iconv(std::string_view raw) const;

private:
    std::string declared_;
    std::string encoding_;
    void* converter_ = nullptr; // iconv_t from the encoding to UTF-8; null for UTF-8 itself
};

// A TEXT, ATTRIB or ATTDEF value (UTF-8) as the text it shows: %%c, %%d and %%p (any case) as
// ⌀ (U+2300), ° and ±; %%u, %%o and %%k (underline, overline, strike-through) left out; a caret
// and an ASCII character as the control character of caret notation ("^I" a tab, "^J" a line
// break, "^ " the caret itself), a caret before any other character kept as it is; \U+XXXX as
// that character (two of them joining a surrogate pair). False, with `why`, where a text cannot
// be held: a NUL character ("^@", "\U+0000") or half a surrogate pair.
bool dxf_plain_text(std::string_view utf8, std::string& out, std::string& why);
// An MTEXT value (or a MULTILEADER's text) as the text it shows: the codes of TEXT (above; no
// %%u, %%o, %%k), \P a line break, \~ a space, \\, \{ and \} the character, braces left out, the
// formatting codes \A \C \c \F \f \H \p \Q \T \W (up to their ';') and \K \k \L \l \O \o left
// out, and a stacked fraction \S<upper><separator><lower>; as upper, separator (the first of / # ^
// or "^ " that no backslash takes as it is) and lower, a backslash in it taking the next
// character as it is and a control character (also of a caret code) read as a space.
bool dxf_plain_mtext(std::string_view utf8, std::string& out, std::string& why);

// A 3-by-3 matrix, rows first: the linear part of a transformation of coordinates.
using matrix3 = std::array<double, 9>;
constexpr matrix3 identity3{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The coordinate system of an entity of extrusion (normal) `n`, DXF's arbitrary-axis rule: its
// columns are the x, y and z axes in the drawing's coordinates. The identity for (0, 0, 1) and
// for a vector of length 0.
matrix3 dxf_object_system(std::array<double, 3> n);

// One place where GDAL/OGR puts an entity when it reads a top-level entity.
struct dxf_place {
    size_t entity = 0;           // index in dxf_file::entities
    matrix3 linear = identity3;  // drawing coordinates = linear · (coordinates in the block) + offset
    bool transformed = false;    // placed by a block reference: `linear` applies (also when it is the identity)
    bool known = true;           // false: a number of a block reference on the way could not be read
    size_t layer_from = 0;       // the entity whose layer the place takes: itself, or where its
                                 // layer is "0" the innermost block reference on the way with a
                                 // layer of its own other than "0"
    int64_t value_from = -1;     // an ATTDEF of a MULTILEADER's block: the MULTILEADER holding its value
    // drawing coordinates = linear · (coordinates in the block) + offset: the translation of the
    // block references on the way, as the file means it (base points, object systems, rows and
    // columns in GDAL/OGR's order: row by row; a MULTILEADER's block content where ezdxf puts
    // it); not known where a number on the way does not read.
    std::array<double, 3> offset{0, 0, 0};
    bool offset_known = true;
    // The colour the entity shows there, as the references on the way resolve it; `line_colour`
    // that of the leader lines and arrowheads of a MULTILEADER, whose `colour` is its text's;
    // every other entity's drawing showing `colour`.
    dxf_colour colour;
    dxf_colour line_colour;
    // An ATTRIB of a top-level block reference of rows and columns, at a cell past the first:
    // where it is, is its place at the first cell moved by `offset` (the cell's offset along the
    // ATTRIB's own axes), not where GDAL/OGR puts it (which moves it along the drawing's axes).
    bool cell_copy = false;
};

// The places, in GDAL/OGR's order, of everything GDAL/OGR makes of top-level entity `top` (an
// entry of dxf_file::top): the entity itself; for a block reference (INSERT, also with rows and
// columns; a DIMENSION's block; a MULTILEADER's block content) the entities of its block, blocks
// within it in turn, without ATTDEFs of a tag, then its ATTRIBs; the ATTRIBs of a reference
// within a block are entities of that block (dxf_copy_for_gdal makes them TEXTs), placed once,
// before its block's entities. Each place's transformation is composed of every reference on the
// way (at each level its object system, insertion point, rotation, scales, cell and the base
// point of its block; a DIMENSION's block at top level in the DIMENSION's object system, within
// a block as it is, its base point moving nothing; a MULTILEADER's block content as ezdxf places
// the reference it makes of it: at the content's point, extrusion, rotation and scales, groups
// 15, 14, 46 and 16 of its context data, and the base point of its block). A block that is
// missing or empty adds nothing. Each place's colour is resolved through the references on the way, as
// ezdxf resolves it: the entity's true colour (group 420) where it has one; else its colour
// number (group 62; BYLAYER where it has none): an index 1..255 as it is, BYLAYER (256) the
// colour of its layer (dxf_file::layer_colours; index 7 for a layer the table does not hold),
// BYBLOCK (0) the colour of the innermost reference on the way (index 7 at top level), any other
// number index 7; an entity of layer "0" (or of none) within a reference takes for BYLAYER the
// layer of the reference, as the reference's own colour resolves it. A reference's ATTRIBs are
// within it; a DIMENSION places its block and a MULTILEADER its block content as a reference
// does; a MULTILEADER's leader lines and arrowheads show its leader colour (group 91), its text
// its text colour and its block content (BYBLOCK within it) its content colour (groups 90 of its
// text content and 93 of its block content in its context data), as ezdxf makes them: BYBLOCK,
// also where not given, the MULTILEADER's own colour. False, with `why`, when the places or the
// steps taken would exceed `limit`, and where a reference on the way places a block within itself
// (a cycle of references, which has no end) or 130 blocks deep (GDAL/OGR places none so deep),
// `why` naming that reference: what it would place is never read.
bool dxf_places(const dxf_file& f, size_t top, std::vector<dxf_place>& places, size_t limit, std::string& why);

// What a drawing costs to read, counted from its groups before any of it is made, by the same
// walk as dxf_places: the places of every top-level entity; an estimate of the vertices GDAL/OGR
// makes of them; the bytes each place carries beside its vertices (dxf_place_bytes: texts,
// extended data and the other values GDAL/OGR copies to every feature), summed over the places;
// and the steps taken (each entity visited, a block reference also where its block is missing,
// and each cell of a reference; past `limit` the counting stops: a drawing of more steps than
// `limit` costs more than `limit`). A block's cost is counted once where it is the same wherever
// the block is placed, so a drawing costs a few passes over its groups to count, whatever it
// expands to. Each sum is at least what dxf_places gives; sums stop at `most`. `own`, where
// given, receives the part of it that no block reference places: the places, vertices and bytes
// of the entities drawn where the file holds them (top-level entities and the ATTRIBs of
// top-level references, once for each cell), which cost what the file's own size does; the rest
// is what block references multiply.
struct dxf_cost {
    static constexpr uint64_t most = uint64_t(1) << 62;
    uint64_t places = 0;
    uint64_t vertices = 0;
    uint64_t bytes = 0;
    uint64_t steps = 0;
};
dxf_cost dxf_drawing_cost(const dxf_file& f, uint64_t limit, dxf_cost* own = nullptr);
// The vertices GDAL/OGR makes of an entity that is no block reference, at most, as its groups
// tell: 1 for a point or text, 91 for a circle, arc or ellipse (a point every 4 degrees), its
// coordinates for lines and faces, 91 more for each arc of a polyline or hatch, 16 a point of a
// spline, a value of its lists for a MESH (dxf_drawn_curve).
uint64_t dxf_vertex_estimate(const dxf_file& f, const dxf_entity& e);
// The bytes one place of an entity carries beside its vertices: the values of its groups (a
// POLYLINE's VERTEXes and SEQEND with it) but its coordinates (group codes 10 to 39), which the
// vertices count. A text's characters are among them.
uint64_t dxf_place_bytes(const dxf_file& f, const dxf_entity& e);

// The blocks that the top-level entities place (block references, DIMENSIONs' blocks,
// MULTILEADERs' block contents), and the blocks those place in turn, by index in dxf_file::blocks.
std::vector<bool> dxf_blocks_placed(const dxf_file& f);
// The entities that dxf_places puts in blocks placed by a reference (also the ATTRIBs of a
// reference within a block; not the ATTDEFs a MULTILEADER gives values), in file order: those
// that dxf_copy_for_gdal also puts alone, where GDAL/OGR draws them in their own coordinates.
std::vector<size_t> dxf_drawn_alone(const dxf_file& f);

// A MULTILEADER's text content (group 304 of its context data), height (group 41 there) and the
// axes of its text: its normal (11, 21, 31) and direction (13, 23, 33), drawing coordinates.
struct dxf_leader_text {
    bool has_text = false;
    std::string_view text;
    bool has_height = false;   // the height was given and is a finite number
    bool height_given = false; // group 41 is there
    double height = 0.0;
    std::array<double, 3> normal{0, 0, 1};
    std::array<double, 3> direction{1, 0, 0};
    bool axes_read = true;     // false: a coordinate of the normal or direction given is not a number
};
dxf_leader_text dxf_multileader_text(const dxf_file& f, const dxf_entity& e);
// The value a MULTILEADER gives the ATTDEF of handle `handle` (group 302 after its 330); false
// when it gives none.
bool dxf_multileader_value(const dxf_file& f, const dxf_entity& e, std::string_view handle, std::string_view& value);

// Entities this reader draws itself, from their groups, where GDAL/OGR draws them at a cost that
// grows with the square of their size (a SPLINE), flat (a HELIX, a SPLINE of its control points,
// which GDAL/OGR draws at height 0) or not at all (a MESH). dxf_copy_for_gdal gives
// GDAL/OGR such an entity as a LINE of no length with its own layer, colour, line type and
// weight (and its mark), so that GDAL/OGR's feature of it says where it is placed and how it
// looks; its geometry is that of dxf_drawn_curve.
bool dxf_drawn_here(const dxf_entity& e);

// What this reader draws of an entity of dxf_drawn_here, in the coordinates of the block (or
// drawing) holding it, as lines of vertices (a line closed where its last vertex repeats its
// first). False, with `why`, where its groups do not make one:
// - a SPLINE as GDAL/OGR draws it, at height 0 (the one height of its points is the reader's to
//   add): eight points for each control point, evenly spaced in the parameter over its knots'
//   range, each by de Boor's algorithm (of the rational curve where it has weights), so that the
//   cost is linear in its control points. A HELIX the same, from the groups before its AcDbHelix
//   subclass (which holds its axis, radius and turns), its control points at their heights (group
//   30, after their y; 0 where not given), as ezdxf evaluates it. Refused: no control
//   points; no degree (group 71) or one beyond 1..100; counts (72 knots, 73 control points, 74
//   fit points) other than the values it holds; fewer control points than its order (degree +
//   1); knots other than as many as control points and order together (none: an open uniform
//   knot vector, as GDAL/OGR makes it), decreasing, or spanning no range; weights (41) other
//   than one for each control point, or not positive; a control point without its y (20).
// - a MESH as the boundary of each of its faces (as polyface meshes are read), its vertices in
//   the drawing's coordinates: a closed line for each face of three or more vertices, a line for
//   one of two, a point (a line of one vertex) for one of one. Refused: counts (92 vertices, 93
//   face list, 94 edges, 95 creases) other than the values that follow them, a face of no vertex
//   or of more than its list holds, a vertex index beyond the vertices, a vertex without its y or
//   z.
bool dxf_drawn_curve(const dxf_file& f, const dxf_entity& e, std::vector<std::vector<std::array<double, 3>>>& lines,
                     std::string& why);

// Why an entity's groups, as GDAL/OGR reads them, would not give the whole entity, for the kinds
// whose values come in counted runs: an LWPOLYLINE whose vertex count (90) is not the number of
// its vertices (GDAL/OGR drops it where it holds more, and a count given otherwise says vertices
// are missing); a polyface mesh (POLYLINE of flag 64) one of whose faces names a vertex beyond
// the mesh's vertices (GDAL/OGR leaves that corner out); what dxf_drawn_curve refuses of a SPLINE
// or MESH; an INSERT or DIMENSION that places a layout's block (*Model_Space, *Paper_Space, ...:
// the model and the active layout hold their entities in ENTITIES, and CAD programs place no
// layout); a top-level INSERT holding an ATTRIB without a tag (group 2), or holding ATTRIBs where
// the block it names is missing or empty (GDAL/OGR leaves those ATTRIBs out); a HATCH or MLINE
// one of whose counts is not the number of what it counts (GDAL/OGR reads them by their counts,
// ezdxf by the groups that follow): a HATCH's boundary paths (91), a
// path's polyline vertices or edges (93) and source objects (97), a spline edge's knots (95),
// control points (96) and fit points (97), its pattern lines (78) and their dashes (79), its seed
// points (98), and an edge of a type other than 1 to 4; an MLINE's vertices (72), elements at each
// vertex (73) and each element's parameters (74) and area fill parameters (75). Empty for an
// entity that reads whole.
std::string dxf_damage(const dxf_file& f, size_t entity);

// Whether GDAL/OGR (or this reader, dxf_drawn_here) makes a feature of an entity at each of its
// places (dxf_places): it does of every kind it draws (an ATTRIB as part of its INSERT's
// sequence), but of a POLYLINE of no VERTEX and an LWPOLYLINE of no vertex (no group 10), which
// hold no point; and of none of the kinds dxf_left_out counts.
bool dxf_gives_features(const dxf_file& f, size_t entity);

// The kinds of entity of the drawing that GDAL/OGR makes nothing of and this reader does not draw
// itself (XLINE, RAY, IMAGE, WIPEOUT, TOLERANCE, SHAPE, REGION, 3DSOLID, BODY, the SURFACEs, the
// UNDERLAYs, OLE2FRAME, MPOLYGON, ARC_DIMENSION, LIGHT, VIEWPORT, proxy and custom entities, a
// VERTEX or ATTRIB of no sequence), each with the number of its entities that the drawing would
// show: those at top level and in blocks that block references place (each entity once, however
// often it is placed), by name in upper case ("(no name)" for a group 0 of no name).
std::map<std::string, uint64_t> dxf_left_out(const dxf_file& f);

// The exact heights of a DGN v7 file's text elements (type 17), project (master) units, by the
// element's index in the file (counting every element from the first, at 0: the number GDAL/OGR
// gives its feature). Empty for bytes that are not a DGN v7 file.
std::map<int64_t, double> dgn_text_heights(std::string_view bytes);

// A DGN v7 element as the scanners walk it: its type, its index from 0, and where its bytes are.
struct dgn_element {
    int type = 0;
    int64_t index = 0;
    size_t offset = 0; // of its first byte in the file
    size_t size = 0;   // bytes, its 4-byte header included
};

// Calls `visit(element)` for each whole element of a DGN v7 file in order, up to the end marker
// (0xFFFF) or the last whole element; returns false when the bytes do not start as a DGN v7
// file.
template <typename Visit>
bool walk_dgn(std::string_view bytes, Visit&& visit)
{
    // The first element is the TCB (type 9) of a 2-D (0x08) or 3-D (0xC8) file.
    if (bytes.size() < 4 || !((bytes[0] == '\x08' || bytes[0] == '\xC8') && bytes[1] == '\x09')) {
        return false;
    }
    size_t at = 0;
    for (int64_t index = 0; at + 4 <= bytes.size(); ++index) {
        const auto b0 = static_cast<unsigned char>(bytes[at]);
        const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
        if (b0 == 0xFF && b1 == 0xFF) {
            break;
        }
        const size_t words = static_cast<unsigned char>(bytes[at + 2]) + 256u * static_cast<unsigned char>(bytes[at + 3]);
        const size_t size = 4 + 2 * words;
        if (size > bytes.size() - at) {
            break;
        }
        visit(dgn_element{b1 & 0x7F, index, at, size});
        at += size;
    }
    return true;
}

// A DGN 32-bit integer: two 16-bit little-endian words, the high word first.
inline int32_t dgn_int32(const unsigned char* p)
{
    const uint32_t v = uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 24;
    return static_cast<int32_t>(v);
}

} // namespace Vexlo::cad::drawings::scan
