// Grid shift transforms: one regular grid of offsets applied to positions. grid_height_shift
// subtracts an interpolated height offset (geoid and height-correction models), and
// grid_position_shift subtracts an interpolated pair of horizontal offsets (datum shift grids).
//
// A transform owns the file side of its grid (a loader, or the two-file front for positions) and
// the memory side (an offset_grid over an interpolator shared by all its copies). It reads the
// whole grid once, or, for a grid larger than the loaders' byte limit ("dynamic"), a square
// window of nodes around the point in use, read again when a point leaves the window. The grid
// shift operations build one transform per grid and sub-grid, call prepare_for on a copy of the
// point, then apply; the inverse belongs to the operations.
//
// Sharing. Copies share the interpolator. Beyond that, a whole grid once read is kept in a
// process-wide table of loaded grids (by file identity, sub-grid, scales and mask), so every
// transform of the same grid (another operation's, a clone's) adopts the values already
// converted instead of reading and converting the file again. The table holds the values only
// while some interpolator uses them.
//
// The shift's bounds are always the whole grid's node extents (sub-grids are found wherever the
// point lies in them); for a dynamic grid the interpolator holds the current window, and a point
// outside the window's nodes loads the window around it.
#pragma once

#include "geo2/grids/bounded_shift.h"
#include "geo2/grids/grid_2d_loader.h"
#include "geo2/grids/grid_interpolate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

template <class I, class T>
class grid_shift : public bounded_shift {
public:
    using interpolator_type = I;
    using value_type = T;

    point3 apply(const point3& p) const override { return offset_.apply(p); }
    bool try_apply(const point3& p, point3& out) const override { return offset_.try_apply(p, out); }
    const std::type_info& type() const override { return typeid(grid_shift); }
    uint32_t tag() const override { return make_tag("gdcr"); }

    // Sets the bounds; a dynamic grid empties the interpolator (windows come later), any other
    // grid gives it the limits' origin and steps and the shift's current node counts.
    void set_bounds(const grid_limits& x, const grid_limits& y) override
    {
        bounded_shift::set_bounds(x, y);
        I& g = interpolator();
        if (is_dynamic()) {
            g.set_origin(0.0, 0.0);
            g.set_step(0.0, 0.0);
            g.resize(0, 0);
        } else {
            g.set_origin(x.minimum, y.minimum);
            g.set_step(x.spacing, y.spacing);
            g.resize(columns_, rows_);
        }
    }

    // Takes the other's bounds, steps, counts and mask and a share of its interpolator; the
    // loader is not copied.
    virtual void assign_shift(const grid_shift& other)
    {
        if (this == &other) {
            return;
        }
        bounded_shift::assign(other);
        x_step_ = other.x_step_;
        y_step_ = other.y_step_;
        columns_ = other.columns_;
        rows_ = other.rows_;
        mask_ = other.mask_;
        offset_.share(other.offset_.interpolator());
    }

    // Node (c, r) of the shift's counts takes value r * columns + c when there is one, else the
    // mask value. Rows come from the minimum y, x fastest.
    virtual void set_values(const T* values, size_t count)
    {
        I& g = interpolator();
        for (uint32_t r = 0; r < rows_; ++r) {
            for (uint32_t c = 0; c < columns_; ++c) {
                const size_t k = size_t{r} * columns_ + c;
                g.node(c, r) = k < count ? values[k] : mask_;
            }
        }
    }
    virtual void set_values(const std::vector<T>& values) { set_values(values.data(), values.size()); }
    // False for none; else whether the check accepts the first value.
    virtual bool accepts_values(const std::vector<T>& values) const = 0;
    virtual bool prepare_for(uint32_t column, uint32_t row) = 0;
    using bounded_shift::prepare_for;
    virtual void load_all() = 0;
    virtual void load_around(uint32_t column, uint32_t row) = 0;
    virtual void load_around(const point3& p) = 0;
    virtual bool is_dynamic() const = 0;
    // The text that identifies the whole grid's values in the table of loaded grids; empty when
    // none can be made (no loader, a file that does not open).
    virtual std::string values_key_text() = 0;
    // The interpolator's origin and steps and the shift's steps and counts from the limits; the
    // values stay as they are.
    void take_window_geometry(const grid_limits& x, const grid_limits& y)
    {
        set_window_geometry(x, y);
        if (full_turn_) {
            columns_ += 1;
        }
    }

    I& interpolator() const { return *offset_.interpolator(); }
    const std::shared_ptr<I>& shared_interpolator() const { return offset_.interpolator(); }
    const offset_grid<I>& offset() const { return offset_; }
    double x_step() const { return x_step_; }
    double y_step() const { return y_step_; }
    uint32_t column_count() const { return columns_; }
    uint32_t row_count() const { return rows_; }
    const T& mask() const { return mask_; }
    void set_mask(const T& m) { mask_ = m; }

protected:
    explicit grid_shift(std::string shift_name)
        : bounded_shift(std::move(shift_name)), offset_(std::make_shared<I>())
    {
    }
    grid_shift(const grid_shift& other)
        : bounded_shift(other), x_step_(other.x_step_), columns_(other.columns_), y_step_(other.y_step_),
          rows_(other.rows_), mask_(other.mask_), full_turn_(other.full_turn_), offset_(other.offset_.interpolator())
    {
    }

    // The interpolator's geometry, the shift's steps and counts from the limits, and room for the
    // values. The shift's bounds stay those of the whole grid.
    void set_window(const grid_limits& x, const grid_limits& y)
    {
        I& g = interpolator();
        g.set_origin(x.minimum, y.minimum);
        g.set_step(x.spacing, y.spacing);
        x_step_ = x.spacing;
        y_step_ = y.spacing;
        columns_ = count_of(x);
        rows_ = count_of(y);
        g.resize(columns_, rows_);
    }
    void set_window_geometry(const grid_limits& x, const grid_limits& y)
    {
        I& g = interpolator();
        g.set_origin(x.minimum, y.minimum);
        g.set_step(x.spacing, y.spacing);
        x_step_ = x.spacing;
        y_step_ = y.spacing;
        columns_ = count_of(x);
        rows_ = count_of(y);
    }
    // True when the interpolator's nodes surround the point: a dynamic grid's window holds it.
    bool window_holds(const point3& p) const
    {
        const I& g = interpolator();
        if (g.size() == 0 || g.column_count() == 0) {
            return false;
        }
        const double x_last = g.x0() + (static_cast<double>(g.column_count()) - 1.0) * g.dx();
        const double y_last = g.y0() + (static_cast<double>(g.row_count()) - 1.0) * g.dy();
        return p.x >= g.x0() && p.x <= x_last && p.y >= g.y0() && p.y <= y_last;
    }
    // True for an angular grid read whole whose columns span one full turn of longitude: the
    // column after its last is its first again, so the last cell before the turn is served too.
    bool spans_full_turn(const grid_limits& x) const
    {
        if (!is_angular() || is_dynamic() || !(x.spacing > 0.0)) {
            return false;
        }
        return std::fabs(static_cast<double>(count_of(x)) * x.spacing - full_turn) <= 0.01 * x.spacing;
    }
    // The bounds, widened by the closing cell of a full turn.
    void set_shift_bounds(const grid_limits& x, const grid_limits& y)
    {
        full_turn_ = spans_full_turn(x);
        grid_limits reach = x;
        if (full_turn_) {
            reach.maximum += x.spacing;
        }
        set_bounds(reach, y);
    }
    // The largest x a point may have: the last column, or the closing cell of a full turn.
    double x_reach(const grid_limits& x) const { return full_turn_ ? x.maximum + x.spacing : x.maximum; }
    // Brings p onto the grid of limits x and y: an angular x wrapped into the grid's turn, a point
    // just outside an edge snapped onto it (within the axes' tolerance fractions when both have
    // one, else rounding noise only). False when p stays outside.
    bool snap_into(point3& p, const grid_limits& x, const grid_limits& y) const
    {
        const double x_maximum = x_reach(x);
        if (is_angular()) {
            wrap_x(p, x.minimum, x_maximum);
        }
        const bool tolerant = x.tolerance > 0.0 && y.tolerance > 0.0;
        p.x = snap_to_range(p.x, x.minimum, x_maximum, x.spacing, tolerant ? x.tolerance : 0.0);
        p.y = snap_to_range(p.y, y.minimum, y.maximum, y.spacing, tolerant ? y.tolerance : 0.0);
        return p.x >= x.minimum && p.x <= x_maximum && p.y >= y.minimum && p.y <= y.maximum;
    }
    // After the values of a whole full-turn grid are in place: the first column again at the end.
    void close_the_turn()
    {
        if (full_turn_) {
            interpolator().repeat_first_column();
            columns_ += 1;
        }
    }
    static uint32_t count_of(const grid_limits& axis)
    {
        if (std::fabs(axis.spacing) <= 2.220446049250313e-16) {
            return 0;
        }
        const double v = (axis.maximum - axis.minimum) / axis.spacing + 1.5;
        return v >= 0.0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0;
    }

    double x_step_ = 0.0;
    uint32_t columns_ = 0;
    double y_step_ = 0.0;
    uint32_t rows_ = 0;
    T mask_{};
    bool full_turn_ = false;
    offset_grid<I> offset_;
};

// A geoid or height-correction grid: subtracts the interpolated height offset from z.
class grid_height_shift : public grid_shift<height_interpolator, offset_height<double>> {
public:
    // Owns a copy of the loader (the caller keeps its own); named after the loader's sub-grid.
    explicit grid_height_shift(const grid_loader& loader);
    grid_height_shift(const grid_height_shift& other);
    ~grid_height_shift() override;

    std::unique_ptr<transform> clone() const override { return std::make_unique<grid_height_shift>(*this); }
    std::unique_ptr<transform> inverse() const override { return clone(); }
    const std::type_info& type() const override { return typeid(grid_height_shift); }
    uint32_t tag() const override { return make_tag("ghst"); }
    grid_loader* loader() const override { return loader_.get(); }

    bool prepare_for(point3& p) override;
    bool prepare_for(uint32_t column, uint32_t row) override;
    bool accepts_values(const std::vector<offset_height<double>>& values) const override;
    void load_all() override;
    void load_around(uint32_t column, uint32_t row) override;
    void load_around(const point3& p) override;
    bool is_dynamic() const override { return loader_ && loader_->is_dynamic(); }

    void set_values_from(const std::vector<double>& values);
    bool has_loader() const { return loader_ != nullptr; }
    void to_window_index(uint32_t& column, uint32_t& row) const;
    void set_window_cell_edge(uint32_t cells);

    std::string values_key_text() override;

private:
    void configure();

    std::unique_ptr<grid_loader> loader_;
    std::vector<double> buffer_;
    std::string key_;
    uint64_t key_id_ = 0;
};

// A horizontal shift grid: subtracts the interpolated (x, y) offsets.
class grid_position_shift : public grid_shift<position_interpolator, vertex<double>> {
public:
    // Holds a copy of the front; a front without a loader throws geo_error
    // "grid_2d_loader::y_limits - No loader exists for grid file!".
    explicit grid_position_shift(const grid_2d_loader& front);
    grid_position_shift(const grid_position_shift& other);
    ~grid_position_shift() override;

    std::unique_ptr<transform> clone() const override { return std::make_unique<grid_position_shift>(*this); }
    std::unique_ptr<transform> inverse() const override { return clone(); }
    const std::type_info& type() const override { return typeid(grid_position_shift); }
    uint32_t tag() const override { return make_tag("gpst"); }

    bool prepare_for(point3& p) override;
    bool prepare_for(uint32_t column, uint32_t row) override;
    bool accepts_values(const std::vector<vertex<double>>& values) const override;
    void load_all() override;
    void load_around(uint32_t column, uint32_t row) override;
    void load_around(const point3& p) override;
    bool is_dynamic() const override { return front_.has_loader() && front_.is_dynamic(); }

    void set_values_from(const std::vector<double>& first, const std::vector<double>& second);
    const grid_2d_loader& front() const { return front_; }
    grid_loader* first_loader() const { return front_.first_loader(); }
    grid_loader* second_loader() const { return front_.second_loader(); }
    bool has_loader() const { return front_.has_loader(); }
    void to_window_index(uint32_t& column, uint32_t& row) const;
    void set_window_cell_edge(uint32_t cells);

    std::string values_key_text() override;

private:
    void configure();

    grid_2d_loader front_;
    std::vector<double> first_buffer_;
    std::vector<double> second_buffer_;
    std::string key_;
    uint64_t key_id_ = 0;
};

} // namespace Vexlo::geo2
