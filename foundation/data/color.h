// The colour value of the system and its packed 0xAARRGGBB form.
#pragma once

#include <cstdint>

namespace Vexlo {

// Red, green, blue and alpha, each 0..1. The layout (four floats in this order) is relied on
// by the tables that store colours by value.
struct color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    friend bool operator==(const color&, const color&) = default;
};

static_assert(sizeof(color) == 16);

}  // namespace Vexlo

// A packed colour 0xAARRGGBB as components c / 255; never fails.
Vexlo::color color_from_argb(uint32_t argb);
