/*
 * Shifts each byte out of the packed value and scales it, so 0x80 becomes about 0.502.
 */
#include "foundation/data/color.h"

Vexlo::color color_from_argb(uint32_t argb)
{
    auto component = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    return Vexlo::color{component(16), component(8), component(0), component(24)};
}
