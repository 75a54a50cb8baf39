#include "foundation/data/palette.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The classic 16-colour rule: bit 0 blue, bit 1 green, bit 2 red at level 170, bit 3 adds 85 to
// every component; colour 6 has its green lowered to 85 (brown).
uint32_t ega_oracle(uint32_t i)
{
    uint32_t r = (i & 4) ? 170 : 0;
    uint32_t g = (i & 2) ? 170 : 0;
    uint32_t b = (i & 1) ? 170 : 0;
    if (i == 6) {
        g = 85;
    }
    if (i & 8) {
        r += 85;
        g += 85;
        b += 85;
    }
    return (r << 16) | (g << 8) | b;
}

TEST(Palette, SixteenColoursFollowTheClassicRule)
{
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ega_rgb(i), ega_oracle(i)) << i;
        const Vexlo::color c = Vexlo::ega_color(i);
        EXPECT_FLOAT_EQ(c.r, static_cast<float>(ega_oracle(i) >> 16) / 255.0f);
        EXPECT_FLOAT_EQ(c.a, 1.0f);
    }
}

TEST(Palette, EntriesOfThe256ColourTable)
{
    struct Case { uint32_t index; uint32_t rgb; };
    const Case cases[] = {{0, 0x000000}, {1, 0xFF0000}, {7, 0xFFFFFF}, {8, 0x414141}, {9, 0x808080},
                          {10, 0xFF0000}, {11, 0xFFAAAA}, {100, 0x00FF3F}, {171, 0xAAAAFF},
                          {249, 0x4F353B}, {250, 0x333333}, {255, 0xFFFFFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(vga_rgb(c.index), c.rgb) << c.index;
        EXPECT_EQ(Vexlo::vga_color(c.index), (Vexlo::color{static_cast<float>(c.rgb >> 16) / 255.0f,
                                                           static_cast<float>((c.rgb >> 8) & 0xFF) / 255.0f,
                                                           static_cast<float>(c.rgb & 0xFF) / 255.0f, 1.0f}));
    }
    // Every hue group starts with a full colour whose brightest component is 255.
    for (uint32_t group = 10; group < 250; group += 10) {
        const uint32_t rgb = vga_rgb(group);
        EXPECT_TRUE((rgb >> 16) == 0xFF || ((rgb >> 8) & 0xFF) == 0xFF || (rgb & 0xFF) == 0xFF) << group;
    }
}

TEST(Palette, OutOfRangeIndexesThrowOrGiveTheFallback)
{
    const Vexlo::color fallback{0.25f, 0.5f, 0.75f, 0.0f};
    struct Case { uint32_t index; bool vga; };
    for (const Case& c : {Case{16, false}, Case{0xFFFFFFFF, false}, Case{256, true}}) {
        const std::string text = c.vga ? "vga_color: palette index must be 0..255" : "ega_color: palette index must be 0..15";
        try {
            c.vga ? Vexlo::vga_color(c.index) : Vexlo::ega_color(c.index);
            ADD_FAILURE() << c.index;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), text);
        }
        EXPECT_THROW(c.vga ? vga_rgb(c.index) : ega_rgb(c.index), std::out_of_range);
        EXPECT_EQ(c.vga ? Vexlo::vga_color(c.index, fallback) : Vexlo::ega_color(c.index, fallback), fallback);
        EXPECT_EQ(c.vga ? vga_rgb(c.index, 0x123456) : ega_rgb(c.index, 0x123456), 0x123456u);
    }
}

TEST(Palette, NearestEntryPrefersTheLowerIndexOnTies)
{
    // Every entry finds the first entry of the same value.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t first = 0;
        while (vga_rgb(first) != vga_rgb(i)) {
            ++first;
        }
        EXPECT_EQ(Vexlo::nearest_vga_color(Vexlo::vga_color(i)), first) << i;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(Vexlo::nearest_ega_color(Vexlo::ega_color(i)), i);
    }
    EXPECT_EQ(Vexlo::nearest_vga_color({1.0f, 0.0f, 0.0f, 0.3f}), 1u);
    EXPECT_EQ(Vexlo::nearest_vga_color({1.0f, 1.0f, 1.0f, 1.0f}), 7u);
    EXPECT_EQ(Vexlo::nearest_ega_color({1.0f, 1.0f, 0.4f, 1.0f}), 14u);
    EXPECT_EQ(Vexlo::nearest_ega_color({0.05f, 0.0f, 0.6f, 1.0f}), 1u);
}

TEST(Palette, ColourCodes)
{
    EXPECT_EQ(palette_or_rgb_color(12), Vexlo::ega_color(12));
    EXPECT_EQ(palette_or_rgb_color(16), Vexlo::vga_color(16));
    EXPECT_EQ(palette_or_rgb_color(255), Vexlo::vga_color(255));
    EXPECT_EQ(palette_or_rgb_color(256), (Vexlo::color{0.0f, 1.0f / 255.0f, 0.0f, 0.0f}));
    EXPECT_EQ(color_from_argb(0x80FF4000), (Vexlo::color{1.0f, 64.0f / 255.0f, 0.0f, 128.0f / 255.0f}));
}

}  // namespace
