/*
 * Looks up colours in two fixed tables, by index or by nearest match, and decodes numbers that
 * mean either a table index or a packed colour. The throwing colour forms go through vga_rgb and
 * ega_rgb, which hold the range checks, while the fallback forms test the index themselves. Table
 * entries become colours in from_rgb, which the nearest search also uses, so both sides are
 * compared on the same 0..1 scale. The tables are constant and no other state is kept.
 */
#include "foundation/data/palette.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace {

// Entries are 0xRRGGBB; the top byte is zero and carries no alpha.
constexpr std::array<uint32_t, 16> ega_table = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The colour index table of CAD drawings: 1..9 basic colours, 10..249 24 hue groups of ten,
// 250..255 a grey ramp.
constexpr std::array<uint32_t, 256> vga_table = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF,
    0x414141, 0x808080, 0xFF0000, 0xFFAAAA, 0xBD0000, 0xBD7E7E, 0x810000, 0x815656,
    0x680000, 0x684545, 0x4F0000, 0x4F3535, 0xFF3F00, 0xFFBFAA, 0xBD2E00, 0xBD8D7E,
    0x811F00, 0x816056, 0x681900, 0x684E45, 0x4F1300, 0x4F3B35, 0xFF7F00, 0xFFD4AA,
    0xBD5E00, 0xBD9D7E, 0x814000, 0x816B56, 0x683400, 0x685645, 0x4F2700, 0x4F4235,
    0xFFBF00, 0xFFEAAA, 0xBD8D00, 0xBDAD7E, 0x816000, 0x817656, 0x684E00, 0x685F45,
    0x4F3B00, 0x4F4935, 0xFFFF00, 0xFFFFAA, 0xBDBD00, 0xBDBD7E, 0x818100, 0x818156,
    0x686800, 0x686845, 0x4F4F00, 0x4F4F35, 0xBFFF00, 0xEAFFAA, 0x8DBD00, 0xADBD7E,
    0x608100, 0x768156, 0x4E6800, 0x5F6845, 0x3B4F00, 0x494F35, 0x7FFF00, 0xD4FFAA,
    0x5EBD00, 0x9DBD7E, 0x408100, 0x6B8156, 0x346800, 0x566845, 0x274F00, 0x424F35,
    0x3FFF00, 0xBFFFAA, 0x2EBD00, 0x8DBD7E, 0x1F8100, 0x608156, 0x196800, 0x4E6845,
    0x134F00, 0x3B4F35, 0x00FF00, 0xAAFFAA, 0x00BD00, 0x7EBD7E, 0x008100, 0x568156,
    0x006800, 0x456845, 0x004F00, 0x354F35, 0x00FF3F, 0xAAFFBF, 0x00BD2E, 0x7EBD8D,
    0x00811F, 0x568160, 0x006819, 0x45684E, 0x004F13, 0x354F3B, 0x00FF7F, 0xAAFFD4,
    0x00BD5E, 0x7EBD9D, 0x008140, 0x56816B, 0x006834, 0x456856, 0x004F27, 0x354F42,
    0x00FFBF, 0xAAFFEA, 0x00BD8D, 0x7EBDAD, 0x008160, 0x568176, 0x00684E, 0x45685F,
    0x004F3B, 0x354F49, 0x00FFFF, 0xAAFFFF, 0x00BDBD, 0x7EBDBD, 0x008181, 0x568181,
    0x006868, 0x456868, 0x004F4F, 0x354F4F, 0x00BFFF, 0xAAEAFF, 0x008DBD, 0x7EADBD,
    0x006081, 0x567681, 0x004E68, 0x455F68, 0x003B4F, 0x35494F, 0x007FFF, 0xAAD4FF,
    0x005EBD, 0x7E9DBD, 0x004081, 0x566B81, 0x003468, 0x455668, 0x00274F, 0x35424F,
    0x003FFF, 0xAABFFF, 0x002EBD, 0x7E8DBD, 0x001F81, 0x566081, 0x001968, 0x454E68,
    0x00134F, 0x353B4F, 0x0000FF, 0xAAAAFF, 0x0000BD, 0x7E7EBD, 0x000081, 0x565681,
    0x000068, 0x454568, 0x00004F, 0x35354F, 0x3F00FF, 0xBFAAFF, 0x2E00BD, 0x8D7EBD,
    0x1F0081, 0x605681, 0x190068, 0x4E4568, 0x13004F, 0x3B354F, 0x7F00FF, 0xD4AAFF,
    0x5E00BD, 0x9D7EBD, 0x400081, 0x6B5681, 0x340068, 0x564568, 0x27004F, 0x42354F,
    0xBF00FF, 0xEAAAFF, 0x8D00BD, 0xAD7EBD, 0x600081, 0x765681, 0x4E0068, 0x5F4568,
    0x3B004F, 0x49354F, 0xFF00FF, 0xFFAAFF, 0xBD00BD, 0xBD7EBD, 0x810081, 0x815681,
    0x680068, 0x684568, 0x4F004F, 0x4F354F, 0xFF00BF, 0xFFAAEA, 0xBD008D, 0xBD7EAD,
    0x810060, 0x815676, 0x68004E, 0x68455F, 0x4F003B, 0x4F3549, 0xFF007F, 0xFFAAD4,
    0xBD005E, 0xBD7E9D, 0x810040, 0x81566B, 0x680034, 0x684556, 0x4F0027, 0x4F3542,
    0xFF003F, 0xFFAABF, 0xBD002E, 0xBD7E8D, 0x81001F, 0x815660, 0x680019, 0x68454E,
    0x4F0013, 0x4F353B, 0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF,
};

const char* const vga_range_text = "vga_color: palette index must be 0..255";
const char* const ega_range_text = "ega_color: palette index must be 0..15";

// Sets alpha to 1 itself because the tables store none; passing an entry to color_from_argb would
// give a fully transparent colour.
Vexlo::color from_rgb(uint32_t rgb)
{
    auto component = [rgb](int shift) { return static_cast<float>((rgb >> shift) & 0xFFu) / 255.0f; };
    return Vexlo::color{component(16), component(8), component(0), 1.0f};
}

// Scans the table and keeps the smallest squared distance; a square root would not change the
// order. The strict comparison and the early return favour the lower index among equal entries:
// pure red stands at 1 and 10 of the 256-colour table, and 1 is returned. A NaN component fails
// both comparisons throughout, leaving index 0.
template <size_t N>
uint32_t nearest(const std::array<uint32_t, N>& table, const Vexlo::color& c)
{
    float best = std::numeric_limits<float>::max();
    uint32_t best_index = 0;
    for (uint32_t i = 0; i < N; ++i) {
        const Vexlo::color e = from_rgb(table[i]);
        const float dr = e.r - c.r;
        const float dg = e.g - c.g;
        const float db = e.b - c.b;
        const float d = dr * dr + dg * dg + db * db;
        if (d == 0.0f) {
            return i;
        }
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return best_index;
}

}  // namespace

namespace Vexlo {

color vga_color(uint32_t index)
{
    return from_rgb(vga_rgb(index));
}

// The fallback is returned whole, with its own alpha. The index is unsigned, so a negative number
// converted to it becomes very large and also gets the fallback.
color vga_color(uint32_t index, const color& fallback)
{
    return index < vga_table.size() ? from_rgb(vga_table[index]) : fallback;
}

color ega_color(uint32_t index)
{
    return from_rgb(ega_rgb(index));
}

color ega_color(uint32_t index, const color& fallback)
{
    return index < ega_table.size() ? from_rgb(ega_table[index]) : fallback;
}

// The result is always a valid index, so it can go to vga_color or vga_rgb without a range error.
uint32_t nearest_vga_color(const color& c)
{
    return nearest(vga_table, c);
}

uint32_t nearest_ega_color(const color& c)
{
    return nearest(ega_table, c);
}

}  // namespace Vexlo

// Holds the upper limit for the throwing colour form as well, so the table and its check stay
// together.
uint32_t vga_rgb(uint32_t index)
{
    if (index >= vga_table.size()) {
        throw std::out_of_range(vga_range_text);
    }
    return vga_table[index];
}

uint32_t vga_rgb(uint32_t index, uint32_t fallback)
{
    return index < vga_table.size() ? vga_table[index] : fallback;
}

uint32_t ega_rgb(uint32_t index)
{
    if (index >= ega_table.size()) {
        throw std::out_of_range(ega_range_text);
    }
    return ega_table[index];
}

uint32_t ega_rgb(uint32_t index, uint32_t fallback)
{
    return index < ega_table.size() ? ega_table[index] : fallback;
}

// The order of the tests decides which table applies: code 1 is the 16-colour blue 0x0000AA, not
// the red at index 1 of the larger table, and code 16 is that table's 0x680000. From 256 on, alpha
// comes from the top byte, so 0x00FF0000 is red with alpha 0 and an opaque red needs 0xFFFF0000. A
// packed value below 256 cannot be told from an index and is read as one.
Vexlo::color palette_or_rgb_color(uint32_t code)
{
    try {
        if (code < 16) {
            return Vexlo::ega_color(code);
        }
        if (code < 256) {
            return Vexlo::vga_color(code);
        }
        return color_from_argb(code);
    } catch (...) {
        // The tests above already keep both lookups within their tables; this branch upholds the
        // promise not to throw.
        return Vexlo::color{0.0f, 0.0f, 0.0f, 1.0f};
    }
}
