// Built-in transducer geometry of known multibeam echosounder models, chosen by maker and model
// code. Offsets in metres: one (x, y, z) per transducer element and one for the model as a
// whole. Only maker 2 has entries; every other combination is "not listed" and reads as one
// element without flags and zero offsets.
#pragma once

#include <cstdint>

namespace Vexlo::Es {

struct TransducerLayout {
    int32_t element_count = 1;
    bool flag_a = false;
    bool flag_b = false;
};

// True when the model has a row of the layout table; out: that row, or the default row.
bool GetTransducerLayout(int32_t maker, int32_t model, TransducerLayout& layout);
// True when the element has listed offsets; out: the offsets, zero when not listed.
bool GetTransducerOffset(int32_t maker, int32_t model, int32_t element, double& x, double& y, double& z);
bool GetModelOffset(int32_t maker, int32_t model, double& x, double& y, double& z);
// True for the models that carry element offsets (maker 2: 2040, 2042, 2045, 3000, 3020,
// 204077, 204080).
bool HasTransducerOffsets(int32_t maker, int32_t model);

} // namespace Vexlo::Es
