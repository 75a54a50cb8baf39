// A bucket grid over a rectangle: each cell keeps the indices of the items (triangles) whose box
// touches it, so that a point lookup tests only the items of its cell.
//
// The grid has `columns` x `rows` cells whose lower left corners lie at x0 + c dx, y0 + r dy;
// a point belongs to a cell when x0 <= x <= xmax and y0 <= y <= ymax, xmax and ymax being the
// lower left corner of the last column and row (the last cells reach beyond them by one stride).
#pragma once

#include "geo2/items/vertex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Vexlo {

template <class CellList = std::vector<uint32_t>, class Point = vertex<double>>
class spatial_grid {
public:
    using value_type = typename CellList::value_type;

    // A box from (x_min, y_min) to (x_max, y_max) cut into a intervals in x and b in y, giving
    // (a + 1) x (b + 1) cells. A box of zero width or height (a stride of 0) throws
    // std::invalid_argument "spatial_grid: illegal stride"; so do interval counts below 1.
    spatial_grid(double x_min, double y_min, double x_max, double y_max, int32_t a, int32_t b)
    {
        if (a < 1 || b < 1) {
            throw std::invalid_argument("spatial_grid: illegal stride");
        }
        dx_ = (x_max - x_min) / a;
        dy_ = (y_max - y_min) / b;
        if (!(dx_ > 0.0) || !(dy_ > 0.0) || !std::isfinite(dx_) || !std::isfinite(dy_)) {
            throw std::invalid_argument("spatial_grid: illegal stride");
        }
        columns_ = a + 1;
        rows_ = b + 1;
        x0_ = x_min;
        y0_ = y_min;
        x_max_ = x0_ + dx_ * (columns_ - 1);
        y_max_ = y0_ + dy_ * (rows_ - 1);
        cells_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows_));
    }
    virtual ~spatial_grid() = default;

    int32_t columns() const { return columns_; }
    int32_t rows() const { return rows_; }
    double x_stride() const { return dx_; }
    double y_stride() const { return dy_; }
    Point origin() const { return {x0_, y0_}; }
    Point upper_limit() const { return {x_max_, y_max_}; }

    // Column and row of a point, each clamped into the grid.
    int32_t column_of(double x) const { return clamp_index((x - x0_) / dx_, columns_); }
    int32_t row_of(double y) const { return clamp_index((y - y0_) / dy_, rows_); }

    // Appends the index to every cell the box [x_min, x_max] x [y_min, y_max] covers.
    void insert(value_type index, double x_min, double y_min, double x_max, double y_max)
    {
        const int32_t c0 = column_of(x_min);
        const int32_t c1 = column_of(x_max);
        const int32_t r0 = row_of(y_min);
        const int32_t r1 = row_of(y_max);
        for (int32_t r = r0; r <= r1; ++r) {
            for (int32_t c = c0; c <= c1; ++c) {
                cells_[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(columns_)].push_back(
                    index);
            }
        }
    }

    // The list of the point's cell; null outside the limits (or for not-a-number). Nothing is
    // copied, so a lookup allocates nothing.
    const CellList* find(double x, double y) const
    {
        if (!(x0_ <= x && x <= x_max_ && y0_ <= y && y <= y_max_)) {
            return nullptr;
        }
        return &cells_[static_cast<size_t>(column_of(x)) +
                       static_cast<size_t>(row_of(y)) * static_cast<size_t>(columns_)];
    }
    const std::vector<CellList>& cells() const { return cells_; }

private:
    static int32_t clamp_index(double v, int32_t count)
    {
        const double f = std::floor(v);
        if (!(f >= 0.0)) {
            return 0;
        }
        return f >= static_cast<double>(count - 1) ? count - 1 : static_cast<int32_t>(f);
    }

    std::vector<CellList> cells_;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    double x0_ = 0.0;
    double y0_ = 0.0;
    double dx_ = 0.0;
    double dy_ = 0.0;
    double x_max_ = 0.0;
    double y_max_ = 0.0;
};

} // namespace Vexlo
