// Helpers shared by the drawing scan's source files (not part of its interface): drawing_scan.cpp
// reads a DXF file's groups and walks its block tree, drawing_colours.cpp resolves the colours
// the walk's places show, drawing_curves.cpp draws the entities this reader draws itself.
#pragma once

#include "cad/drawings/drawing_scan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vexlo::cad::drawings::scan::detail {

// `s` without the blanks (spaces, tabs, vertical tabs, form feeds) around it.
std::string_view trimmed(std::string_view s);
// `s` with its ASCII letters in upper case.
std::string upper(std::string_view s);

// --- Colours (drawing_colours.cpp) ---------------------------------------------------------

// Fills dxf_file::layer_colours from the LAYER entries of the TABLES section.
void read_layer_colours(dxf_file& f);

// The entity whose layer gives the BYLAYER colour of `entity` within the reference whose colour
// layer is `inherited` (-1 at top level): itself, or where it is on layer "0" (or has none) that
// of `inherited`.
size_t colour_layer_of(const dxf_file& f, size_t entity, int64_t inherited);
// The colour of the layer of `entity` (layer "0" where it has none); index 7 for a layer that the
// LAYER table does not hold.
dxf_colour layer_colour_of(const dxf_file& f, size_t entity);
// The colour `entity` shows within the reference whose colour is `by_block`, BYLAYER the colour
// of the layer of entity `layer` (colour_layer_of).
dxf_colour colour_at(const dxf_file& f, size_t entity, const dxf_colour& by_block, size_t layer);
// The colour of the leader lines and arrowheads of MULTILEADER `e`, whose own colour is `own` and
// whose layer's is `by_layer`.
dxf_colour leader_colour(const dxf_file& f, const dxf_entity& e, const dxf_colour& own, const dxf_colour& by_layer);
// The colour of the text (`text`) or of the block content of MULTILEADER `e` (BYBLOCK its own
// colour `own`, BYLAYER its layer's `by_layer`): the reference to its block shows it, and BYBLOCK
// within the block is it.
dxf_colour leader_content_colour(const dxf_file& f, const dxf_entity& e, bool text, const dxf_colour& own,
                                 const dxf_colour& by_layer);

// --- Curves (drawing_curves.cpp) -----------------------------------------------------------

// Why the groups of an entity of dxf_drawn_here do not make its drawing (as dxf_drawn_curve
// refuses it), without drawing it; empty when they do.
std::string curve_damage(const dxf_file& f, const dxf_entity& e);

} // namespace Vexlo::cad::drawings::scan::detail
