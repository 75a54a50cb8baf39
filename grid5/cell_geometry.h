// Where positions fall in the grid: partition keys and cells at a level of detail, cell centres,
// positions inside a cell, partition bounds, the populated extent and the level mapping.
//
// Level L (0..7) uses cells of 2^L x cs; a partition holds 128 x 128 cells of its level. Keys
// count level-0 partitions from the origin, biased by 32768, and run 0..65535; at level L a key
// is a multiple of 2^L from the bias.
#pragma once

#include "grid5/grid_layout.h"
#include "numerics/point_bounds.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace Vexlo::Grid5 {

class grid;

using point2 = Vexlo::Point<2, double>;
using bounds2 = Vexlo::Bounds<2, double>;
using range2 = Vexlo::Vector<2, double>;

struct partition_keys {
    int32_t column = 0;
    int32_t row = 0;
    bool operator==(const partition_keys&) const = default;
};

struct cell_index {
    int32_t i = 0;
    int32_t j = 0;
    bool operator==(const cell_index&) const = default;
};

// a / b, bit for bit, for every a and b. When b is a power of two whose reciprocal is a normal
// number (cell and partition sizes of 2^k metres) it multiplies by that exact reciprocal instead:
// both are the correctly rounded value of the same real number, and a multiplication costs a
// fraction of a division on each of the eight levels of every sounding.
inline double quotient_exact(double a, double b)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &b, sizeof bits);
    const uint64_t exponent = (bits >> 52) & 0x7ffu;
    // Mantissa zero and |b| from 2^-1022 to 2^1022: 1 / b is the normal number of the same sign
    // with the negated exponent, made from its bits without a division.
    if ((bits & 0x000fffffffffffffu) == 0 && exponent >= 1 && exponent <= 2045) {
        const uint64_t reciprocal_bits = (bits & 0x8000000000000000u) | ((2046u - exponent) << 52);
        double reciprocal = 0.0;
        std::memcpy(&reciprocal, &reciprocal_bits, sizeof reciprocal);
        return a * reciprocal;
    }
    return a / b;
}

// 2^L for L 0..7, 1 otherwise.
int32_t level_factor(int32_t level);
bool is_valid_level(int32_t level);
// f(L) x cs when cs > 0 and L is valid, else 0.
double cell_size_at_level(double cs, int32_t level);

// Keys of the partition holding a position; true when neither key had to be clamped to 0..65535.
bool point_to_cell(const grid_extent_header& extent, int32_t level, const point2& position, partition_keys& keys);
bool point_to_cell(const grid& g, int32_t level, const point2& position, partition_keys& keys);
// The cell of the partition holding a position (clamped to 0..127).
bool cell_in_partition(const grid_extent_header& extent, int32_t level, const partition_keys& keys,
                       const point2& position, cell_index& cell);
bool cell_in_partition(const grid& g, int32_t level, const partition_keys& keys, const point2& position,
                       cell_index& cell);
// The keys and cell of positions at one level, for runs of nearby positions such as the beams
// of a ping. The mapping from a coordinate to its key and cell is monotone along each axis
// (rounded subtraction and multiplication by a positive number, floor and clamps all keep
// order), so every position inside the box of positions already found in one cell lies in that
// cell too: those are answered from the box without working them out again. Two cells are
// remembered, the last two met: a swath along a cell edge goes back and forth between two.
class cell_locator {
public:
    // What point_to_cell answers (false: outside the addressable keys, `cell` untouched) and,
    // when true, the cell of cell_in_partition.
    bool locate(const grid_extent_header& extent, int32_t level, const point2& position, partition_keys& keys,
                cell_index& cell)
    {
        if (level == level_ && extent.origin_x == origin_x_ && extent.origin_y == origin_y_ &&
            extent.cell_size == cell_size_ && extent.partition_size == partition_size_) {
            for (const size_t k : {last_, last_ ^ 1u}) {
                const box& b = boxes_[k];
                if (b.known && position[0] >= b.x0 && position[0] <= b.x1 && position[1] >= b.y0 &&
                    position[1] <= b.y1) {
                    keys = b.keys;
                    cell = b.cell;
                    last_ = k;
                    return true;
                }
            }
        }
        return locate_anew(extent, level, position, keys, cell);
    }

private:
    // Positions from (x0, y0) to (x1, y1) fall in `keys` and `cell`, each corner tested.
    struct box {
        bool known = false;
        double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
        partition_keys keys;
        cell_index cell;
    };

    bool locate_anew(const grid_extent_header& extent, int32_t level, const point2& position, partition_keys& keys,
                     cell_index& cell);
    // Whether `position` with its `axis` coordinate replaced falls in the box's key and cell
    // along that axis.
    static bool falls_in(const grid_extent_header& extent, int32_t level, const box& b, point2 position, size_t axis,
                         double coordinate);
    // The farthest coordinate from `position` along `axis`, up or down, shown to fall in the
    // box's cell (at least the position's own).
    static double reach(const grid_extent_header& extent, int32_t level, const box& b, const point2& position,
                        size_t axis, bool upward);

    int32_t level_ = -1;
    double origin_x_ = 0.0, origin_y_ = 0.0, cell_size_ = 0.0, partition_size_ = 0.0;
    std::array<box, 2> boxes_{};
    // The box met last.
    size_t last_ = 0;
};
point2 cell_centre(const grid_extent_header& extent, int32_t level, const partition_keys& keys, const cell_index& cell);
point2 cell_centre(const grid& g, int32_t level, const partition_keys& keys, const cell_index& cell);
// The position inside its cell in 1/256 steps of the cell width (negative left of or below the
// origin; stored modulo 256).
cell_index position_in_cell(const point2& position, const point2& origin, int32_t level, double cs);
// position_in_cell at every level of detail at once, bit for bit: out[L] is position_in_cell(
// position, origin, L, cs) for L 0..7. One quotient serves all eight levels where that is exact.
void positions_in_cells(const point2& position, const point2& origin, double cs, std::array<cell_index, 8>& out);
bounds2 partition_bounds(int32_t level, const partition_keys& keys, const point2& origin, double cs);
bounds2 populated_extent(const grid_extent_header& extent, bool relative);
// The cell at level L (1..7) holding fine cell `cell` of the level L-1 partition with `keys`.
bool cell_to_coarser_level(int32_t level, const partition_keys& keys, const cell_index& cell, cell_index& out);
bool align_to_level(int32_t level, const cell_index& cell, cell_index& out);
bounds2 bounds_from_corners(const point2& a, const point2& b);
inline bounds2 empty_bounds() { return bounds2{}; }

} // namespace Vexlo::Grid5
