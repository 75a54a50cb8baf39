// The 16-colour (EGA) and 256-colour palettes, and colour codes that are either a palette
// index or a packed colour.
#pragma once

#include <cstdint>

#include "foundation/data/color.h"

namespace Vexlo {

// The 256-colour entry as a colour with alpha 1; an index above 255 throws std::out_of_range.
color vga_color(uint32_t index);
// The 256-colour entry, or the fallback for an index above 255.
color vga_color(uint32_t index, const color& fallback);
// The 16-colour entry as a colour with alpha 1; an index above 15 throws std::out_of_range.
color ega_color(uint32_t index);
color ega_color(uint32_t index, const color& fallback);

// The index of the nearest entry by squared RGB distance (alpha ignored); on a tie the lower
// index wins.
uint32_t nearest_vga_color(const color& c);
uint32_t nearest_ega_color(const color& c);

}  // namespace Vexlo

// Palette entries as packed 0xRRGGBB values, with the same limits and errors as the colour forms.
uint32_t vga_rgb(uint32_t index);
uint32_t vga_rgb(uint32_t index, uint32_t fallback);
uint32_t ega_rgb(uint32_t index);
uint32_t ega_rgb(uint32_t index, uint32_t fallback);

// Codes 0..15 are 16-colour entries, 16..255 256-colour entries, and 256 and above packed
// 0xAARRGGBB colours; never throws (opaque black should a lookup fail).
Vexlo::color palette_or_rgb_color(uint32_t code);
