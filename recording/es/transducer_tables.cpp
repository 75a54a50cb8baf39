/*
 * Answers layout and offset queries for transducer models from one constant table. The public
 * functions all go through find_row, which matches maker and model, and they hold no state, so
 * they can be called in any order. The offset getters hand back x, y and z through references and
 * report by their result whether the table had them.
 */
#include "recording/es/transducer_tables.h"

#include <array>
#include <cstddef>

namespace Vexlo::Es {
namespace {

constexpr int32_t kListedMaker = 2;

struct Offset {
    double x, y, z;
};

struct ModelRow {
    int32_t model;
    TransducerLayout layout;
    // When false, the row's offsets are mere filler and the offset getters return false.
    bool has_offsets;
    // Three element offsets; a model with one offset for every element repeats it in slot 0
    // and sets `same_for_all`.
    std::array<Offset, 3> elements;
    bool same_for_all;
    Offset model_offset;
};

constexpr Offset kZero{0.0, 0.0, 0.0};

// Keep model numbers unique: the search stops at the first match, so a second row would never be
// reached.
constexpr ModelRow kRows[] = {
    {122, {1, false, false}, false, {kZero, kZero, kZero}, false, kZero},
    {124, {1, false, false}, false, {kZero, kZero, kZero}, false, kZero},
    {302, {1, false, false}, false, {kZero, kZero, kZero}, false, kZero},
    {304, {1, false, false}, false, {kZero, kZero, kZero}, false, kZero},
    {710, {1, false, false}, false, {kZero, kZero, kZero}, false, kZero},
    {712, {1, false, false}, false, {kZero, kZero, kZero}, false, kZero},
    {2040, {3, false, true}, true,
     {Offset{-0.055, 0.0, 0.012}, Offset{0.013, 0.0, 0.006}, Offset{0.055, 0.0, 0.012}}, false,
     Offset{0.0, 0.011, 0.006}},
    {2042, {3, false, true}, true,
     {Offset{-0.04887, 0.0, 0.01156}, Offset{0.0065, 0.0, 0.0056}, Offset{0.04887, 0.0, 0.01156}}, false,
     Offset{0.0, -0.01, 0.006}},
    {2045, {1, true, true}, true, {Offset{0.04, 0.0038, 0.006}, kZero, kZero}, true, Offset{0.0, -0.046, 0.006}},
    {3000, {1, true, true}, true, {Offset{0.085, 0.0, 0.01}, kZero, kZero}, true, Offset{-0.038, 0.003, 0.01}},
    {3020, {1, true, true}, true, {Offset{0.085, 0.0, 0.01}, kZero, kZero}, true, Offset{-0.038, 0.003, 0.01}},
    {204077, {3, true, true}, true,
     {Offset{-0.104, 0.0, 0.045}, Offset{0.0, 0.0, 0.006}, Offset{0.104, 0.0, 0.045}}, false,
     Offset{0.0, 0.202, 0.062}},
    {204080, {3, true, true}, true,
     {Offset{-0.104, 0.002, 0.015}, Offset{0.0, 0.002, 0.006}, Offset{0.104, 0.002, 0.015}}, false,
     Offset{0.0, 0.204, 0.032}},
};

const ModelRow* find_row(int32_t maker, int32_t model)
{
    if (maker != kListedMaker) {
        return nullptr;
    }
    for (const ModelRow& row : kRows) {
        if (row.model == model) {
            return &row;
        }
    }
    return nullptr;
}

// The constant true lets a getter fill its outputs and report success in one return statement.
bool put(const Offset& o, double& x, double& y, double& z)
{
    x = o.x;
    y = o.y;
    z = o.z;
    return true;
}

} // namespace

bool GetTransducerLayout(int32_t maker, int32_t model, TransducerLayout& layout)
{
    const ModelRow* row = find_row(maker, model);
    // An unlisted pair resets the caller's layout to the default one instead of leaving old values
    // in it.
    layout = row ? row->layout : TransducerLayout{};
    return row != nullptr;
}

bool GetTransducerOffset(int32_t maker, int32_t model, int32_t element, double& x, double& y, double& z)
{
    // Zeroed first so that the outputs are defined on the failing paths too.
    put(kZero, x, y, z);
    const ModelRow* row = find_row(maker, model);
    if (row == nullptr || !row->has_offsets) {
        return false;
    }
    // Tested before the element range, so any element number is accepted here: model 3000 with
    // element 7 gives 0.085, 0.0, 0.01.
    if (row->same_for_all) {
        return put(row->elements[0], x, y, z);
    }
    // From here the element selects a slot: for model 2040, element 2 gives x = 0.055, while 3 or
    // -1 returns false with zeros.
    if (element < 0 || element > 2) {
        return false;
    }
    return put(row->elements[static_cast<size_t>(element)], x, y, z);
}

bool GetModelOffset(int32_t maker, int32_t model, double& x, double& y, double& z)
{
    put(kZero, x, y, z);
    const ModelRow* row = find_row(maker, model);
    if (row == nullptr || !row->has_offsets) {
        return false;
    }
    return put(row->model_offset, x, y, z);
}

// True does not mean that GetTransducerOffset succeeds for every element, as its range check still
// applies.
bool HasTransducerOffsets(int32_t maker, int32_t model)
{
    const ModelRow* row = find_row(maker, model);
    return row != nullptr && row->has_offsets;
}

} // namespace Vexlo::Es
