// Colours as a DXF file shows them: the colours of its layers (the LAYER table) and the colour
// each place of the block tree's walk (dxf_places) shows.
#include "cad/drawings/drawing_scan.h"
#include "cad/drawings/drawing_scan_internal.h"

#include <limits>

namespace Vexlo::cad::drawings::scan {

namespace {

constexpr int64_t kByBlock = 0;
constexpr int64_t kByLayer = 256;

// A colour number (group 62) of a layer, as CAD programs show it: without the sign that turns the
// layer off; 7 beyond 1..255 (and where it is not a number).
uint32_t layer_index_colour(std::string_view text)
{
    int64_t n = 7;
    if (!dxf_integer_value(text, n) || n < -255 || n > 255 || n == 0) {
        return 7;
    }
    return static_cast<uint32_t>(n < 0 ? -n : n);
}

// A true colour (group 420): 0x00RRGGBB, which files also write as a negative 32-bit number;
// false where the value is none.
bool true_colour_value(std::string_view text, uint32_t& rgb)
{
    int64_t n = 0;
    if (!dxf_integer_value(text, n) || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    rgb = static_cast<uint32_t>(n) & 0xFFFFFFu;
    return true;
}

// A colour number as DXF means it: an index 1..255, BYLAYER, BYBLOCK, any other index 7.
dxf_colour numbered_colour(int64_t number, const dxf_colour& by_block, const dxf_colour& by_layer)
{
    if (number == kByLayer) {
        return by_layer;
    }
    if (number == kByBlock) {
        return by_block;
    }
    return number >= 1 && number <= 255 ? dxf_colour{false, static_cast<uint32_t>(number)} : dxf_colour{};
}

} // namespace

// --- The layers' colours --------------------------------------------------------------------

// The LAYER entries of the TABLES section: each one's name (group 2), colour number (62) and
// true colour (420), up to its next group 0.
void detail::read_layer_colours(dxf_file& f)
{
    bool name_next = false, in_tables = false, in_layer = false;
    const dxf_group* name = nullptr;
    const dxf_group* number = nullptr;
    const dxf_group* rgb = nullptr;
    const auto close = [&] {
        if (in_layer && name != nullptr) {
            dxf_colour c;
            uint32_t value = 0;
            if (rgb != nullptr && true_colour_value(f.value(*rgb), value)) {
                c = {true, value};
            } else if (number != nullptr) {
                c.value = layer_index_colour(f.value(*number));
            }
            f.layer_colours.emplace(upper(f.value(*name)), c);
        }
        in_layer = false;
        name = number = rgb = nullptr;
    };
    for (const dxf_group& g : f.groups) {
        if (g.code == 0) {
            close();
            const std::string word = upper(trimmed(f.value(g)));
            name_next = word == "SECTION";
            if (name_next || word == "ENDSEC") {
                in_tables = false;
            }
            in_layer = in_tables && word == "LAYER";
        } else if (name_next && g.code == 2) {
            name_next = false;
            in_tables = upper(trimmed(f.value(g))) == "TABLES";
        } else if (in_layer) {
            const dxf_group** field = g.code == 2 ? &name : g.code == 62 ? &number : g.code == 420 ? &rgb : nullptr;
            if (field != nullptr && *field == nullptr) {
                *field = &g;
            }
        }
    }
    close();
}

// --- Colours of placed entities ------------------------------------------------------------
//
// As ezdxf resolves them (and CAD programs show them): an entity's true colour (group 420) where
// it has one; else its colour number (group 62, BYLAYER where it has none or it is not a number):
// an index 1..255 as it is, BYLAYER (256) the colour of its layer, BYBLOCK (0) the colour of the
// innermost reference on the way (index 7 at top level), any other number index 7. An entity of
// layer "0" (or of none) within a reference takes for BYLAYER the layer of that reference, as the
// reference's own colour resolves it, level by level. A reference's ATTRIBs are within it; a
// DIMENSION places its block and a MULTILEADER its block content as references do.

// The entity whose layer gives the BYLAYER colour of `entity` within the reference whose colour
// layer is `inherited` (-1 at top level): itself, or where it is on layer "0" (or has none) that
// of `inherited`.
size_t detail::colour_layer_of(const dxf_file& f, size_t entity, int64_t inherited)
{
    const dxf_group* g = f.find(f.entities[entity], 8);
    const bool zero = g == nullptr || f.value(*g) == "0" || f.value(*g).empty();
    return inherited >= 0 && zero ? static_cast<size_t>(inherited) : entity;
}

// The colour of the layer of `entity` (layer "0" where it has none); index 7 for a layer that the
// LAYER table does not hold.
dxf_colour detail::layer_colour_of(const dxf_file& f, size_t entity)
{
    const dxf_group* g = f.find(f.entities[entity], 8);
    const auto at = f.layer_colours.find(upper(g != nullptr ? f.value(*g) : std::string_view("0")));
    return at != f.layer_colours.end() ? at->second : dxf_colour{};
}

// The colour `entity` shows within the reference whose colour is `by_block`, BYLAYER the colour
// of the layer of entity `layer` (colour_layer_of).
dxf_colour detail::colour_at(const dxf_file& f, size_t entity, const dxf_colour& by_block, size_t layer)
{
    const dxf_entity& e = f.entities[entity];
    uint32_t rgb = 0;
    if (const dxf_group* g = f.find(e, 420); g != nullptr && true_colour_value(f.value(*g), rgb)) {
        return {true, rgb};
    }
    int64_t number = kByLayer;
    if (const dxf_group* g = f.find(e, 62); g != nullptr && !dxf_integer_value(f.value(*g), number)) {
        number = kByLayer;
    }
    return numbered_colour(number, by_block, layer_colour_of(f, layer));
}

namespace {

// A colour as a MULTILEADER holds it (in the top byte 0xC0 BYLAYER, 0xC1 BYBLOCK, 0xC2 a true
// colour 0xRRGGBB, 0xC3 an index, 0xC8 the window's background, which ezdxf draws BYBLOCK; else
// a colour number), BYBLOCK the MULTILEADER's own colour `own`, BYLAYER its layer's `by_layer`.
dxf_colour leader_held_colour(int64_t raw, const dxf_colour& own, const dxf_colour& by_layer)
{
    const auto bits = static_cast<uint32_t>(raw);
    switch (bits >> 24) {
    case 0xC0: return by_layer;
    case 0xC1: return own;
    case 0xC2: return {true, bits & 0xFFFFFFu};
    case 0xC3: return numbered_colour(bits & 0xFF, own, by_layer);
    case 0xC8: return own;
    default: return numbered_colour(raw, own, by_layer);
    }
}

} // namespace

// The colour of the text or the block content of MULTILEADER `e`, as ezdxf makes its MTEXT and
// the reference to its block: the group 90 of its text content or the group 93 of its block
// content, in its context data (groups 300 to 301, its leaders' groups 302 to 303 aside), a
// colour as the MULTILEADER holds it; BYBLOCK where it has none. (Its common data holds a 92 and
// a 93 too, the colours for content made anew; ezdxf draws the context data's.)
dxf_colour detail::leader_content_colour(const dxf_file& f, const dxf_entity& e, bool text, const dxf_colour& own,
                                         const dxf_colour& by_layer)
{
    int64_t raw = static_cast<int64_t>(0xC1000000u); // BYBLOCK
    bool in_context = false, in_leader = false;
    for (size_t g = e.first + 1; g < e.own_end && g < f.groups.size(); ++g) {
        const int32_t code = f.groups[g].code;
        if (!in_context) {
            in_context = code == 300;
            continue;
        }
        if (code == 301) {
            break;
        }
        in_leader = code == 302 || (in_leader && code != 303);
        if (!in_leader && code == (text ? 90 : 93)) {
            if (!dxf_integer_value(f.value(f.groups[g]), raw)) {
                raw = static_cast<int64_t>(0xC1000000u);
            }
            break;
        }
    }
    return leader_held_colour(raw, own, by_layer);
}

// The colour of the leader lines and arrowheads of MULTILEADER `e`, whose own colour is `own` and
// whose layer's is `by_layer`: its group 91 (outside its context data), a colour as the
// MULTILEADER holds it, BYBLOCK where it has none, as GDAL/OGR reads it.
dxf_colour detail::leader_colour(const dxf_file& f, const dxf_entity& e, const dxf_colour& own, const dxf_colour& by_layer)
{
    int64_t raw = kByBlock;
    bool in_context = false;
    for (size_t g = e.first + 1; g < e.own_end && g < f.groups.size(); ++g) {
        const int32_t code = f.groups[g].code;
        if (in_context || code == 300) {
            in_context = code != 301;
            continue;
        }
        if (code == 91) {
            if (!dxf_integer_value(f.value(f.groups[g]), raw)) {
                raw = kByBlock;
            }
            break;
        }
    }
    return leader_held_colour(raw, own, by_layer);
}

} // namespace Vexlo::cad::drawings::scan
