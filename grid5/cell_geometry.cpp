#include "grid5/cell_geometry.h"

#include "grid5/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vexlo::Grid5 {

namespace {

constexpr int32_t geo_max_key = 65535;

// floor(d / width) as a key offset, bounded far outside the key range so that the conversion is
// defined; NaN gives nothing.
bool geo_floor_steps(double d, double width, int64_t& steps)
{
    const double q = std::floor(quotient_exact(d, width));
    if (std::isnan(q)) {
        return false;
    }
    // fmax(-1e12, fmin(1e12, q)) for a q that is not NaN, without the two library calls.
    steps = static_cast<int64_t>(q < -1e12 ? -1e12 : (q > 1e12 ? 1e12 : q));
    return true;
}

int32_t geo_clamp_key(int64_t key, int32_t level, bool& changed)
{
    if (key < 0) {
        changed = true;
        return 0;
    }
    if (key > geo_max_key) {
        changed = true;
        return is_valid_level(level) ? ((geo_max_key >> level) << level) : -1;
    }
    return static_cast<int32_t>(key);
}

// Lower-left corner of a partition along one axis.
double geo_corner(double origin, int32_t key, int32_t level, double cs)
{
    if (!(cs > 0) || !is_valid_level(level)) {
        return origin - 1;
    }
    const int64_t steps = (static_cast<int64_t>(key - partition_key_bias) >> level) * level_factor(level);
    return origin + static_cast<double>(steps) * partition_cells * cs;
}

int32_t geo_cell(double x, double x0, double c)
{
    if (std::isnan(x) || x < x0) {
        return 0;
    }
    if (x >= x0 + partition_cells * c) {
        return partition_cells - 1;
    }
    const double i = std::floor(quotient_exact(x - x0, c));
    // fmin(i, 127) without the library call; NaN gives 0.
    return std::isnan(i) ? 0 : static_cast<int32_t>(i < partition_cells - 1 ? i : partition_cells - 1);
}

int32_t geo_inside(double d)
{
    if (!std::isfinite(d)) {
        return 0;
    }
    return static_cast<int32_t>(std::trunc((d - std::trunc(d)) * 256.0));
}

} // namespace

int32_t level_factor(int32_t level)
{
    return is_valid_level(level) ? (1 << level) : 1;
}

bool is_valid_level(int32_t level)
{
    return level >= 0 && level < 8;
}

double cell_size_at_level(double cs, int32_t level)
{
    return (cs > 0 && is_valid_level(level)) ? level_factor(level) * cs : 0.0;
}

bool point_to_cell(const grid_extent_header& extent, int32_t level, const point2& position, partition_keys& keys)
{
    int64_t column = -1;
    int64_t row = -1;
    if (is_valid_level(level) && extent.partition_size > 0) {
        const double width = level_factor(level) * extent.partition_size;
        int64_t sx = 0;
        int64_t sy = 0;
        if (geo_floor_steps(position[0] - extent.origin_x, width, sx) &&
            geo_floor_steps(position[1] - extent.origin_y, width, sy)) {
            column = sx * level_factor(level) + partition_key_bias;
            row = sy * level_factor(level) + partition_key_bias;
        }
    }
    bool changed = false;
    keys.column = geo_clamp_key(column, level, changed);
    keys.row = geo_clamp_key(row, level, changed);
    return !changed;
}

bool point_to_cell(const grid& g, int32_t level, const point2& position, partition_keys& keys)
{
    return point_to_cell(g.extent(), level, position, keys);
}

bool cell_in_partition(const grid_extent_header& extent, int32_t level, const partition_keys& keys,
                       const point2& position, cell_index& cell)
{
    const double c = cell_size_at_level(extent.cell_size, level);
    cell.i = geo_cell(position[0], geo_corner(extent.origin_x, keys.column, level, extent.cell_size), c);
    cell.j = geo_cell(position[1], geo_corner(extent.origin_y, keys.row, level, extent.cell_size), c);
    return true;
}

bool cell_in_partition(const grid& g, int32_t level, const partition_keys& keys, const point2& position,
                       cell_index& cell)
{
    return cell_in_partition(g.extent(), level, keys, position, cell);
}

bool cell_locator::falls_in(const grid_extent_header& extent, int32_t level, const box& b, point2 position,
                            size_t axis, double coordinate)
{
    position[axis] = coordinate;
    partition_keys keys;
    cell_index cell;
    if (!point_to_cell(extent, level, position, keys)) {
        return false;
    }
    cell_in_partition(extent, level, keys, position, cell);
    return axis == 0 ? keys.column == b.keys.column && cell.i == b.cell.i : keys.row == b.keys.row && cell.j == b.cell.j;
}

double cell_locator::reach(const grid_extent_header& extent, int32_t level, const box& b, const point2& position,
                           size_t axis, bool upward)
{
    // Start from the cell's edge as arithmetic puts it, then step by ulps to a coordinate that
    // is shown to fall in the cell: rounding moves the true edge by a few ulps at most. Each
    // answer is a coordinate tested here, so the box only ever holds tested corners.
    const double from = position[axis];
    const double half = cell_size_at_level(extent.cell_size, level) / 2;
    const double centre = cell_centre(extent, level, b.keys, b.cell)[axis];
    double edge = upward ? centre + half : centre - half;
    const double outward = upward ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    const double inward = -outward;
    if (!std::isfinite(edge)) {
        return from;
    }
    if (falls_in(extent, level, b, position, axis, edge)) {
        for (int step = 0; step < 8; ++step) {
            const double further = std::nextafter(edge, outward);
            if (!falls_in(extent, level, b, position, axis, further)) {
                break;
            }
            edge = further;
        }
        return upward ? std::max(edge, from) : std::min(edge, from);
    }
    for (int step = 0; step < 8; ++step) {
        edge = std::nextafter(edge, inward);
        if (upward ? edge <= from : edge >= from) {
            return from;
        }
        if (falls_in(extent, level, b, position, axis, edge)) {
            return edge;
        }
    }
    return from;
}

bool cell_locator::locate_anew(const grid_extent_header& extent, int32_t level, const point2& position,
                               partition_keys& keys, cell_index& cell)
{
    if (!point_to_cell(extent, level, position, keys)) {
        return false;
    }
    cell_in_partition(extent, level, keys, position, cell);
    if (level != level_ || extent.origin_x != origin_x_ || extent.origin_y != origin_y_ ||
        extent.cell_size != cell_size_ || extent.partition_size != partition_size_) {
        // Boxes found under another level or extent say nothing here.
        boxes_[0].known = boxes_[1].known = false;
        level_ = level;
        origin_x_ = extent.origin_x;
        origin_y_ = extent.origin_y;
        cell_size_ = extent.cell_size;
        partition_size_ = extent.partition_size;
    }
    for (const size_t k : {last_, last_ ^ 1u}) {
        box& b = boxes_[k];
        if (!b.known || !(b.keys == keys) || !(b.cell == cell)) {
            continue;
        }
        // The box grows past this position (a NaN never gets here), as far towards the cell's
        // edge as positions are shown to fall in the cell.
        if (position[0] < b.x0) {
            b.x0 = reach(extent, level, b, position, 0, false);
        } else if (position[0] > b.x1) {
            b.x1 = reach(extent, level, b, position, 0, true);
        }
        if (position[1] < b.y0) {
            b.y0 = reach(extent, level, b, position, 1, false);
        } else if (position[1] > b.y1) {
            b.y1 = reach(extent, level, b, position, 1, true);
        }
        last_ = k;
        return true;
    }
    // A new cell takes the place of the one met longer ago.
    last_ ^= 1u;
    box& b = boxes_[last_];
    b.known = true;
    b.x0 = b.x1 = position[0];
    b.y0 = b.y1 = position[1];
    b.keys = keys;
    b.cell = cell;
    return true;
}

point2 cell_centre(const grid_extent_header& extent, int32_t level, const partition_keys& keys, const cell_index& cell)
{
    const double c = cell_size_at_level(extent.cell_size, level);
    const double x0 = geo_corner(extent.origin_x, keys.column, level, extent.cell_size);
    const double y0 = geo_corner(extent.origin_y, keys.row, level, extent.cell_size);
    return point2{{x0 + cell.i * c + c / 2, y0 + cell.j * c + c / 2}};
}

point2 cell_centre(const grid& g, int32_t level, const partition_keys& keys, const cell_index& cell)
{
    return cell_centre(g.extent(), level, keys, cell);
}

cell_index position_in_cell(const point2& position, const point2& origin, int32_t level, double cs)
{
    const double c = cell_size_at_level(cs, level);
    if (!(c > 0)) {
        return {0, 0};
    }
    return {geo_inside(quotient_exact(position[0] - origin[0], c)), geo_inside(quotient_exact(position[1] - origin[1], c))};
}

namespace {

// geo_inside(d / (2^L c)) for L 0..7 from the one quotient q = d / c, or false where that is not
// shown exact. Both q and d / (2^L c) are the correctly rounded values of real numbers 2^L apart,
// so d / (2^L c) is q / 2^L exactly unless it is subnormal. For |q| below 2^-8 every level's
// position is 0 either way (no level's quotient is larger); from 2^-8 on q / 2^L is at least
// 2^-15, normal. Then the fraction of q / 2^L in 1/256 steps, truncated towards zero as
// geo_inside does, is bits L to L+7 of trunc(256 |q|) with q's sign: 256 q is exact, and
// floor(floor(256 |q|) / 2^L) is floor(256 |q| / 2^L). Below 2^50 that count fits an int64.
bool geo_inside_by_level(double d, double c, std::array<int32_t, 8>& out)
{
    const double q = quotient_exact(d, c);
    if (!(std::fabs(q) < 0x1p50)) {
        return false; // NaN, infinities and quotients too large for the count
    }
    const auto steps = static_cast<int64_t>(q * 256.0);
    const uint64_t magnitude = static_cast<uint64_t>(steps < 0 ? -steps : steps);
    for (int32_t level = 0; level < 8; ++level) {
        const auto inside = static_cast<int32_t>((magnitude >> level) & 0xffu);
        out[static_cast<size_t>(level)] = steps < 0 ? -inside : inside;
    }
    return true;
}

} // namespace

void positions_in_cells(const point2& position, const point2& origin, double cs, std::array<cell_index, 8>& out)
{
    std::array<int32_t, 8> x{};
    std::array<int32_t, 8> y{};
    // Every level's cell size 2^L cs positive and finite: the levels differ by exact factors.
    if (cs > 0 && std::isfinite(cs * 128.0) && geo_inside_by_level(position[0] - origin[0], cs, x) &&
        geo_inside_by_level(position[1] - origin[1], cs, y)) {
        for (size_t level = 0; level < 8; ++level) {
            out[level] = {x[level], y[level]};
        }
        return;
    }
    for (int32_t level = 0; level < 8; ++level) {
        out[static_cast<size_t>(level)] = position_in_cell(position, origin, level, cs);
    }
}

bounds2 partition_bounds(int32_t level, const partition_keys& keys, const point2& origin, double cs)
{
    const double x0 = geo_corner(origin[0], keys.column, level, cs);
    const double y0 = geo_corner(origin[1], keys.row, level, cs);
    const double side = level_factor(level) * cs * partition_cells;
    return bounds_from_corners(point2{{x0, y0}}, point2{{x0 + side, y0 + side}});
}

bounds2 populated_extent(const grid_extent_header& e, bool relative)
{
    double x0 = e.origin_x - 1;
    double x1 = e.origin_x - 1;
    double y0 = e.origin_y - 1;
    double y1 = e.origin_y - 1;
    if (e.cell_size > 0) {
        const double side = partition_cells * e.cell_size;
        x0 = e.origin_x + (static_cast<double>(e.min_column) - partition_key_bias) * side;
        x1 = e.origin_x + (static_cast<double>(e.max_column) - (partition_key_bias - 1)) * side;
        y0 = e.origin_y + (static_cast<double>(e.min_row) - partition_key_bias) * side;
        y1 = e.origin_y + (static_cast<double>(e.max_row) - (partition_key_bias - 1)) * side;
    }
    if (relative && e.geo != 0) {
        x0 -= e.origin_x;
        x1 -= e.origin_x;
    }
    return bounds_from_corners(point2{{x0, y0}}, point2{{x1, y1}});
}

bool cell_to_coarser_level(int32_t level, const partition_keys& keys, const cell_index& cell, cell_index& out)
{
    if (level < 1 || level > 7) {
        return false;
    }
    const int32_t f = level_factor(level);
    const int32_t fine = level_factor(level - 1);
    const int32_t r = f / fine;
    out.i = ((keys.column % f) / fine) * (partition_cells / r) + cell.i / r;
    out.j = ((keys.row % f) / fine) * (partition_cells / r) + cell.j / r;
    return true;
}

bool align_to_level(int32_t level, const cell_index& cell, cell_index& out)
{
    if (!is_valid_level(level)) {
        return false;
    }
    const int32_t f = level_factor(level);
    out = {(cell.i / f) * f, (cell.j / f) * f};
    return true;
}

bounds2 bounds_from_corners(const point2& a, const point2& b)
{
    bounds2 out;
    for (size_t axis = 0; axis < 2; ++axis) {
        const double lo = a[axis] < b[axis] ? a[axis] : b[axis];
        const double hi = a[axis] < b[axis] ? b[axis] : a[axis];
        if (!(lo <= hi)) {
            return empty_bounds();
        }
        out.minimum[axis] = lo;
        out.maximum[axis] = hi;
    }
    return out;
}

} // namespace Vexlo::Grid5
