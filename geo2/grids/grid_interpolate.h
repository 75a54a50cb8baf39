// The in-memory side of a regular grid model: the node container, the interpolator with its
// bilinear and cubic-convolution methods, the checks that decide which node values count, and
// the transform that subtracts the interpolated offset from a position.
//
// Node values are either one height offset (offset_height<double>: geoid and height-correction
// models) or a horizontal pair (vertex<double>, x and y used: datum shift grids). Nodes lie on a
// regular lattice: node (column, row) at (x0 + column * dx, y0 + row * dy), stored row by row
// from the minimum y, each row from the minimum x. The accepted rectangle of the bilinear method
// reaches one full step beyond the last node in x and y (x0 + columns * dx), so a point up to half
// a cell beyond the last column or row can still be served from the nodes beside it.
//
// Interpolation never allocates; a point that gets no value is a failure (try_interpolate answers
// false, interpolate throws undefined_result "geo2::error: result not defined").
//
// Node values can be shared by several interpolators that read the same grid file (share_values
// and adopt_values): shared values are frozen, and any later change of an interpolator's values
// gives it a private copy first.
//
// Heights read from files of 32-bit floats may be held as floats (compact_values): a float widens
// to the double it came from exactly, and the grid's one value that no float holds (its mask
// value) is kept beside the floats, so every result is the same to the bit, and a grid read at
// scattered points takes half the cache misses. Any write widens the nodes back to doubles.
#pragma once

#include "geo2/items/vertex.h"
#include "geo2/operations/geo_error.h"
#include "geo2/operations/transform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

// One height offset of a node, in the model's value unit (metres after scaling).
template <class T>
struct offset_height {
    T value{};
    bool operator==(const offset_height&) const = default;
};

// The failure policy of the interpolators: a point that gets no value throws undefined_result.
struct throw_exception {};

// --- Value checks -------------------------------------------------------------------------------

// The value test of an interpolator; the base accepts every value.
class grid_data_check {
public:
    grid_data_check() = default;
    grid_data_check(const grid_data_check&) = default;
    grid_data_check& operator=(const grid_data_check&) = default;
    virtual ~grid_data_check() = default;

    virtual const grid_data_check& self() const { return *this; }
    virtual std::unique_ptr<grid_data_check> clone() const { return std::make_unique<grid_data_check>(*this); }
    // Both values of a horizontal node.
    virtual bool values_valid(double first, double second) const { return value_valid(first) && value_valid(second); }
    virtual bool value_valid(double) const { return true; }
};

// Rejects values within 1e-4 of the mask value (the stored marker of an empty cell).
class grid_mask_check : public grid_data_check {
public:
    explicit grid_mask_check(double mask, double factor = 1.0) : factor_(factor), mask_value_(mask) {}
    grid_mask_check(const grid_mask_check&) = default;
    grid_mask_check& operator=(const grid_mask_check&) = default;

    std::unique_ptr<grid_data_check> clone() const override { return std::make_unique<grid_mask_check>(*this); }
    bool values_valid(double first, double second) const override
    {
        return value_valid(first) && value_valid(second);
    }
    bool value_valid(double v) const override { return !(std::fabs(mask_value_ - v) <= 1e-4); }

    virtual void assign(const grid_mask_check& other)
    {
        if (this != &other) {
            factor_ = other.factor_;
            mask_value_ = other.mask_value_;
        }
    }
    virtual double factor() const { return factor_; }
    virtual double mask_value() const { return mask_value_; }
    // A factor of exactly 0 counts as 1; the mask value is multiplied by the factor.
    virtual void apply_factor()
    {
        if (factor_ == 0.0) {
            factor_ = 1.0;
        }
        mask_value_ *= factor_;
    }

private:
    double factor_ = 1.0;
    double mask_value_ = 0.0;
};

// Accepts values inside a closed range per component (bounds included; not-a-number never).
class grid_min_max_check : public grid_data_check {
public:
    using pair = std::array<double, 2>;

    grid_min_max_check(const pair& factors, const pair& minimum, const pair& maximum)
        : factors_(factors), minimum_(minimum), maximum_(maximum)
    {
    }
    grid_min_max_check(const grid_min_max_check&) = default;
    grid_min_max_check& operator=(const grid_min_max_check&) = default;

    std::unique_ptr<grid_data_check> clone() const override { return std::make_unique<grid_min_max_check>(*this); }
    bool values_valid(double first, double second) const override
    {
        return first >= minimum_[0] && first <= maximum_[0] && second >= minimum_[1] && second <= maximum_[1];
    }
    // A single value is tested against the first component's range.
    bool value_valid(double v) const override { return v >= minimum_[0] && v <= maximum_[0]; }

    virtual void assign(const grid_min_max_check& other)
    {
        if (this != &other) {
            factors_ = other.factors_;
            minimum_ = other.minimum_;
            maximum_ = other.maximum_;
        }
    }
    virtual const pair& factors() const { return factors_; }
    virtual const pair& minimum() const { return minimum_; }
    virtual const pair& maximum() const { return maximum_; }
    // Factors of exactly 0 count as 1; each component's bounds are scaled by its factor and put
    // back in order.
    virtual void apply_factors()
    {
        for (size_t k = 0; k < 2; ++k) {
            if (factors_[k] == 0.0) {
                factors_[k] = 1.0;
            }
            minimum_[k] *= factors_[k];
            maximum_[k] *= factors_[k];
            if (minimum_[k] > maximum_[k]) {
                std::swap(minimum_[k], maximum_[k]);
            }
        }
    }

private:
    pair factors_;
    pair minimum_;
    pair maximum_;
};

// --- Node value types -------------------------------------------------------------------------

// How the interpolators read, combine and test one node value, and how an offset is taken off a
// position.
template <class T>
struct grid_value_traits;

template <>
struct grid_value_traits<offset_height<double>> {
    static constexpr size_t size = 1;
    // Heights read from files of 32-bit floats may be held as floats (half the memory, so half
    // the cache misses of a look-up at scattered points): see grid::compact_values.
    using compact_type = offset_height<float>;
    static double get(const offset_height<double>& v, size_t) { return v.value; }
    static void set(offset_height<double>& v, size_t, double x) { v.value = x; }
    static bool valid(const grid_data_check& check, const offset_height<double>& v) { return check.value_valid(v.value); }
    // Heights: (x, y, z - h).
    static point3 subtract(const point3& p, const offset_height<double>& v) { return {p.x, p.y, p.z - v.value}; }
};

// The compact form of a height node: read back as the very double it was made from. A grid may
// hold one value that no float holds (a mask value such as -88.8888, a not-a-number marker): its
// nodes store a not-a-number float and read back as that value, `other`.
template <>
struct grid_value_traits<offset_height<float>> {
    static constexpr size_t size = 1;
    static double get(const offset_height<float>& v, size_t, double other)
    {
        return v.value == v.value ? static_cast<double>(v.value) : other;
    }
    static offset_height<double> widen(const offset_height<float>& v, double other) { return {get(v, 0, other)}; }
    // The float that reads back as `wide`; false when there is none: the value has no float of
    // its own and another such value of the grid took `other` already (`has_other`).
    static bool narrow(const offset_height<double>& wide, offset_height<float>& v, double& other, bool& has_other)
    {
        if (std::fabs(wide.value) <= static_cast<double>(std::numeric_limits<float>::max())) {
            v.value = static_cast<float>(wide.value);
            if (static_cast<double>(v.value) == wide.value) {
                return true;
            }
        }
        v.value = std::numeric_limits<float>::quiet_NaN();
        if (!has_other) {
            other = wide.value;
            has_other = true;
            return true;
        }
        return std::bit_cast<uint64_t>(other) == std::bit_cast<uint64_t>(wide.value);
    }
};

template <>
struct grid_value_traits<vertex<double>> {
    static constexpr size_t size = 2;
    // Horizontal pairs are always held as doubles.
    using compact_type = void;
    static double get(const vertex<double>& v, size_t k) { return k == 0 ? v.x : v.y; }
    static void set(vertex<double>& v, size_t k, double x) { (k == 0 ? v.x : v.y) = x; }
    static bool valid(const grid_data_check& check, const vertex<double>& v) { return check.values_valid(v.x, v.y); }
    // Horizontal shifts: (x - s1, y - s2, z).
    static point3 subtract(const point3& p, const vertex<double>& v) { return {p.x - v.x, p.y - v.y, p.z}; }
};

// --- The node container ---------------------------------------------------------------------

inline constexpr const char* grid_index_error_text = "geo2::grid has invalid index";

// The nodes of a compact store and the one value its not-a-number nodes stand for.
template <class N>
struct grid_compact_store {
    std::vector<N> nodes;
    double other = 0.0;
    size_t size() const { return nodes.size(); }
};

// The compact node type of T (void when T has none).
template <class T, class = void>
struct grid_compact_of {
    using type = void;
};
template <class T>
struct grid_compact_of<T, std::void_t<typename grid_value_traits<T>::compact_type>> {
    using type = typename grid_value_traits<T>::compact_type;
};

template <class T, class Container = std::vector<T>>
class grid {
public:
    // The node type of the compact store; T itself when T has no compact form (never used then).
    using compact_node = std::conditional_t<std::is_void_v<typename grid_compact_of<T>::type>, T,
                                            typename grid_compact_of<T>::type>;
    using compact_container = grid_compact_store<compact_node>;
    static constexpr bool can_compact = !std::is_void_v<typename grid_compact_of<T>::type>;

    // One zero node, one column, origin (0, 0), step (1, 1), all bounds 0.
    grid() : storage_(std::make_shared<Container>(1)), columns_(1) { refresh(); }
    grid(const grid&) = delete;
    grid& operator=(const grid&) = delete;
    virtual ~grid() = default;

    // Node (column, row); the index column + row * columns is formed in unsigned 32-bit
    // arithmetic and must lie below the number of nodes, else geo_error "geo2::grid has invalid
    // index".
    T at(uint32_t column, uint32_t row) const
    {
        const uint32_t index = column + row * columns_;
        if (index >= count_) {
            throw geo_error(grid_index_error_text);
        }
        return node_at(index);
    }
    // The same node for writing; shared or compact values are copied first.
    T& node(uint32_t column, uint32_t row)
    {
        const uint32_t index = column + row * columns_;
        if (index >= count_) {
            throw geo_error(grid_index_error_text);
        }
        content_id_ = 0;
        return writable()[index];
    }

    void set_origin(double x, double y)
    {
        if (x != x0_ || y != y0_) {
            content_id_ = 0;
        }
        x0_ = x;
        y0_ = y;
        update_bounds();
    }
    void set_step(double x, double y)
    {
        if (x != dx_ || y != dy_) {
            content_id_ = 0;
        }
        dx_ = x;
        dy_ = y;
        update_bounds();
    }
    // columns * rows nodes; new nodes are zero, existing ones keep their place in the storage.
    void resize(uint32_t columns, uint32_t rows)
    {
        const size_t n = size_t{columns} * rows;
        if (n != count_ || columns != columns_) {
            content_id_ = 0;
        }
        if (n != count_) {
            widen();
            if (frozen_) {
                // Shared values stay untouched: the kept part is copied into a store of our own.
                auto own = std::make_shared<Container>(storage_->begin(),
                                                       storage_->begin() + static_cast<std::ptrdiff_t>(std::min(n, count_)));
                storage_ = std::move(own);
                frozen_ = false;
            }
            storage_->resize(n);
            refresh();
        }
        columns_ = columns;
        update_bounds();
    }

    size_t size() const { return count_; }
    uint32_t column_count() const { return columns_; }
    uint32_t row_count() const { return rows_; }
    double x0() const { return x0_; }
    double y0() const { return y0_; }
    double dx() const { return dx_; }
    double dy() const { return dy_; }
    double x_minimum() const { return x_min_; }
    double y_minimum() const { return y_min_; }
    double x_maximum() const { return x_max_; }
    double y_maximum() const { return y_max_; }

    // The node values as one frozen store that other interpolators of the same grid may adopt
    // (compact values are widened back first).
    std::shared_ptr<const Container> share_values()
    {
        widen();
        frozen_ = true;
        return storage_;
    }
    // Takes a frozen store of columns * rows nodes (rows = size / columns) in place of its own.
    void adopt_values(std::shared_ptr<const Container> values, uint32_t columns)
    {
        storage_ = std::const_pointer_cast<Container>(std::move(values));
        compact_.reset();
        frozen_ = true;
        content_id_ = 0;
        columns_ = columns;
        refresh();
        update_bounds();
    }

    // Holds the nodes in the compact type when every node value but at most one other (a mask
    // value) is exactly a value of that type (heights from a file of 32-bit floats are), so each
    // node reads back as the very same value
    // and every interpolated result stays bit for bit what the full-width nodes give; true when
    // the nodes are compact afterwards. A later write or resize widens them again.
    bool compact_values()
    {
        if constexpr (can_compact) {
            if (compact_) {
                return true;
            }
            auto compact = std::make_shared<compact_container>();
            compact->nodes.resize(count_);
            bool has_other = false;
            for (size_t i = 0; i < count_; ++i) {
                if (!grid_value_traits<compact_node>::narrow(data_[i], compact->nodes[i], compact->other, has_other)) {
                    return false;
                }
            }
            compact_ = std::move(compact);
            storage_.reset();
            frozen_ = false;
            refresh();
            return true;
        }
        return false;
    }
    bool is_compact() const { return compact_ != nullptr; }
    // The compact store for other interpolators of the same grid; null when the nodes are not
    // compact. A compact store is never written.
    std::shared_ptr<const compact_container> share_compact_values() const { return compact_; }
    // Takes a compact store of columns * rows nodes (rows = size / columns) in place of its own.
    void adopt_compact_values(std::shared_ptr<const compact_container> values, uint32_t columns)
    {
        compact_ = std::move(values);
        storage_.reset();
        frozen_ = false;
        content_id_ = 0;
        columns_ = columns;
        refresh();
        update_bounds();
    }

    bool shares_values_with(const grid& other) const
    {
        return compact_ ? compact_ == other.compact_ : storage_ == other.storage_;
    }
    // Appends a copy of the first column after the last one (a grid of one full turn of
    // longitude, whose next column is its first again).
    void repeat_first_column()
    {
        widen();
        const uint32_t columns = columns_;
        const uint32_t rows = row_count();
        auto wider = std::make_shared<Container>(size_t{columns + 1} * rows);
        for (size_t r = 0; r < rows; ++r) {
            for (size_t c = 0; c < columns; ++c) {
                (*wider)[r * (columns + 1) + c] = data_[r * columns + c];
            }
            (*wider)[r * (columns + 1) + columns] = data_[r * columns];
        }
        storage_ = std::move(wider);
        frozen_ = false;
        columns_ = columns + 1;
        content_id_ = 0;
        refresh();
        update_bounds();
    }
    // What the values are, as their loader names it (0: unknown); any change of geometry or
    // values makes it 0 again.
    uint64_t content_id() const { return content_id_; }
    void set_content_id(uint64_t id) { content_id_ = id; }

protected:
    // The node at an index known to be valid.
    T node_at(size_t index) const
    {
        if constexpr (can_compact) {
            if (compact_data_ != nullptr) {
                return grid_value_traits<compact_node>::widen(compact_data_[index], compact_other_);
            }
        }
        return data_[index];
    }
    // The value the not-a-number nodes of a compact store stand for.
    double compact_other() const { return compact_other_; }
    // Calls f with the first node of whichever store holds the nodes (const T* or
    // const compact_node*), so a reader picks its node type once rather than per node.
    template <class F>
    decltype(auto) with_nodes(F&& f) const
    {
        if constexpr (can_compact) {
            if (compact_data_ != nullptr) {
                return f(compact_data_);
            }
        }
        return f(data_);
    }

private:
    Container& writable()
    {
        widen();
        if (frozen_) {
            storage_ = std::make_shared<Container>(*storage_);
            frozen_ = false;
            refresh();
        }
        return *storage_;
    }
    // Compact nodes back into a full-width store of our own; nothing when they are not compact.
    void widen()
    {
        if (!compact_) {
            return;
        }
        auto wide = std::make_shared<Container>(count_);
        if constexpr (can_compact) {
            for (size_t i = 0; i < count_; ++i) {
                (*wide)[i] = grid_value_traits<compact_node>::widen(compact_data_[i], compact_other_);
            }
        }
        storage_ = std::move(wide);
        compact_.reset();
        frozen_ = false;
        refresh();
    }
    void refresh()
    {
        if (compact_) {
            data_ = nullptr;
            compact_data_ = compact_->nodes.data();
            compact_other_ = compact_->other;
            count_ = compact_->size();
        } else {
            data_ = storage_->data();
            compact_data_ = nullptr;
            count_ = storage_->size();
        }
        recount();
    }
    void recount() { rows_ = columns_ == 0 ? 0 : static_cast<uint32_t>(count_ / columns_); }
    void update_bounds()
    {
        recount();
        x_min_ = x0_;
        y_min_ = y0_;
        x_max_ = x0_ + static_cast<double>(columns_) * dx_;
        y_max_ = y0_ + static_cast<double>(row_count()) * dy_;
    }

    std::shared_ptr<Container> storage_;
    std::shared_ptr<const compact_container> compact_;
    bool frozen_ = false;
    uint64_t content_id_ = 0;
    const T* data_ = nullptr;
    const compact_node* compact_data_ = nullptr;
    double compact_other_ = 0.0;
    size_t count_ = 0;
    uint32_t columns_ = 0;
    uint32_t rows_ = 0;
    double x0_ = 0.0;
    double y0_ = 0.0;
    double dx_ = 1.0;
    double dy_ = 1.0;
    double x_min_ = 0.0;
    double y_min_ = 0.0;
    double x_max_ = 0.0;
    double y_max_ = 0.0;
};

// --- The interpolator -------------------------------------------------------------------------

template <class T, class Failure = throw_exception, class Container = std::vector<T>>
class grid_interpolate : public grid<T, Container> {
    using traits = grid_value_traits<T>;
    static constexpr size_t n = traits::size;
    using base = grid<T, Container>;

public:
    // Bilinear, no fallback, a check that accepts every value.
    grid_interpolate() : check_(std::make_unique<grid_data_check>()) { classify_check(); }

    // 0 bilinear, 1 cubic convolution (spline); any other value gives no value at all.
    int method() const { return method_; }
    void set_method(int m) { method_ = m; }
    // Where the spline cannot run: 0 bilinear, any other value none. The spline is never its own
    // fallback.
    int fallback() const { return fallback_; }
    void set_fallback(int f) { fallback_ = f; }
    const grid_data_check& check() const { return *check_; }
    void set_check(std::unique_ptr<grid_data_check> c)
    {
        check_ = c ? std::move(c) : std::make_unique<grid_data_check>();
        classify_check();
    }

    // The value at (x, y); throws undefined_result with (x, y, 0) when there is none.
    virtual T interpolate(const point3& p) const
    {
        T out{};
        if (!try_interpolate(p.x, p.y, out)) {
            throw undefined_result(result_not_defined_text, point3{p.x, p.y, 0.0});
        }
        return out;
    }

    // The value at (x, y) into `out`; false when there is none. Allocates nothing.
    bool try_interpolate(double x, double y, T& out) const
    {
        if (method_ == 1) {
            return with_check([&](auto kind) {
                constexpr check_kind k = decltype(kind)::value;
                return this->with_nodes([&](const auto* nodes) { return spline<k>(nodes, x, y, out); });
            });
        }
        if (method_ == 0) {
            return with_check([&](auto kind) {
                constexpr check_kind k = decltype(kind)::value;
                return this->with_nodes([&](const auto* nodes) { return bilinear<k>(nodes, x, y, out); });
            });
        }
        return false;
    }

private:
    // The checks whose class is exactly one of the three known here are asked without a virtual
    // call per node; any other class is asked through its own overrides.
    enum class check_kind : uint8_t { all, mask, range, other };
    void classify_check()
    {
        const std::type_info& type = typeid(*check_);
        check_kind_ = type == typeid(grid_data_check)      ? check_kind::all
                      : type == typeid(grid_mask_check)    ? check_kind::mask
                      : type == typeid(grid_min_max_check) ? check_kind::range
                                                           : check_kind::other;
    }

    struct cell {
        double fx, fy;
        double c, r; // floor(fx), floor(fy)
        double tx, ty;
    };
    cell locate(double x, double y) const
    {
        cell k;
        k.fx = (x - this->x0()) / this->dx();
        k.fy = (y - this->y0()) / this->dy();
        k.c = std::floor(k.fx);
        k.r = std::floor(k.fy);
        k.tx = k.fx - k.c;
        k.ty = k.fy - k.r;
        return k;
    }
    // Whether the check accepts a node (of T or of the compact type). The qualified calls below
    // are the very overrides a virtual call would reach, as the check's class is exactly that one.
    // The kernels are made once per kind of check, chosen once per point.
    template <class F>
    bool with_check(F&& f) const
    {
        switch (check_kind_) {
        case check_kind::all:
            return f(std::integral_constant<check_kind, check_kind::all>{});
        case check_kind::mask:
            return f(std::integral_constant<check_kind, check_kind::mask>{});
        case check_kind::range:
            return f(std::integral_constant<check_kind, check_kind::range>{});
        case check_kind::other:
            break;
        }
        return f(std::integral_constant<check_kind, check_kind::other>{});
    }
    // Component c of a node of T or of the compact type.
    template <class N>
    double value_of(const N& v, size_t c) const
    {
        if constexpr (std::is_same_v<N, T>) {
            return traits::get(v, c);
        } else {
            return grid_value_traits<N>::get(v, c, this->compact_other());
        }
    }
    template <check_kind K, class N>
    bool accepted(const N& v) const
    {
        if constexpr (K == check_kind::all) {
            return true;
        } else if constexpr (K == check_kind::mask) {
            const auto& m = static_cast<const grid_mask_check&>(*check_);
            if constexpr (n == 1) {
                return m.grid_mask_check::value_valid(value_of(v, 0));
            } else {
                return m.grid_mask_check::value_valid(value_of(v, 0)) &&
                       m.grid_mask_check::value_valid(value_of(v, 1));
            }
        } else if constexpr (K == check_kind::range) {
            const auto& m = static_cast<const grid_min_max_check&>(*check_);
            if constexpr (n == 1) {
                return m.grid_min_max_check::value_valid(value_of(v, 0));
            } else {
                return m.grid_min_max_check::values_valid(value_of(v, 0), value_of(v, 1));
            }
        } else if constexpr (n == 1) {
            return check_->value_valid(value_of(v, 0));
        } else {
            return check_->values_valid(value_of(v, 0), value_of(v, 1));
        }
    }
    template <class N>
    T as_value(const N& v) const
    {
        if constexpr (std::is_same_v<N, T>) {
            return v;
        } else {
            return grid_value_traits<N>::widen(v, this->compact_other());
        }
    }

    template <check_kind K, class N>
    bool bilinear(const N* nodes, double x, double y, T& out) const
    {
        if (!(x >= this->x_minimum() && x <= this->x_maximum() && y >= this->y_minimum() && y <= this->y_maximum())) {
            return false;
        }
        const cell k = locate(x, y);
        const double columns = this->column_count();
        const double rows = this->row_count();
        // A point on the upper x or y bound itself has no cell of its own: c equals the column
        // count there, and the index would address the first node of the next row.
        if (!(k.c >= 0.0 && k.c < columns && k.r >= 0.0 && k.r < rows)) {
            return false;
        }
        const size_t stride = this->column_count();
        const N* g00 = nodes + (static_cast<size_t>(k.c) + static_cast<size_t>(k.r) * stride);
        // A point exactly on a node takes that node's value when the check accepts it.
        if (k.fx == k.c && k.fy == k.r) {
            if (!accepted<K>(*g00)) {
                return false;
            }
            out = as_value(*g00);
            return true;
        }
        const bool right = k.c + 1.0 < columns;
        const bool up = k.r + 1.0 < rows;
        const N* g10 = right ? g00 + 1 : nullptr;
        const N* g01 = up ? g00 + stride : nullptr;
        const N* g11 = right && up ? g00 + stride + 1 : nullptr;
        const bool v00 = accepted<K>(*g00);
        const bool v10 = g10 != nullptr && accepted<K>(*g10);
        const bool v01 = g01 != nullptr && accepted<K>(*g01);
        const bool v11 = g11 != nullptr && accepted<K>(*g11);
        const double tx = k.tx;
        const double ty = k.ty;
        const auto get = [this](const N* v, size_t c) { return value_of(*v, c); };
        const auto put = [&out](auto&& formula) {
            for (size_t c = 0; c < n; ++c) {
                traits::set(out, c, formula(c));
            }
            return true;
        };
        // Along the diagonals, within half a cell of them.
        const auto diagonal_00_11 = [&]() {
            if (!(std::fabs(tx - ty) <= 0.5)) {
                return false;
            }
            const double d = std::sqrt((tx * tx + ty * ty) / 2.0);
            return put([&](size_t c) { return get(g00, c) + d * (get(g11, c) - get(g00, c)); });
        };
        const auto diagonal_10_01 = [&]() {
            if (!(std::fabs(tx - (1.0 - ty)) <= 0.5)) {
                return false;
            }
            const double e = std::sqrt((tx * tx + (1.0 - ty) * (1.0 - ty)) / 2.0);
            return put([&](size_t c) { return get(g01, c) + e * (get(g10, c) - get(g01, c)); });
        };
        const int valid = int(v00) | int(v10) << 1 | int(v01) << 2 | int(v11) << 3;
        switch (valid) {
        case 0b1111:
            return put([&](size_t c) {
                const double a = get(g00, c) + (get(g10, c) - get(g00, c)) * tx;
                const double b = get(g01, c) + (get(g11, c) - get(g01, c)) * tx;
                return a + (b - a) * ty;
            });
        case 0b0001:
            return put([&](size_t c) { return get(g00, c); });
        case 0b0010:
            return put([&](size_t c) { return get(g10, c); });
        case 0b0100:
            return put([&](size_t c) { return get(g01, c); });
        case 0b1000:
            return put([&](size_t c) { return get(g11, c); });
        case 0b0011: // g00, g10
            return ty <= 0.5 && put([&](size_t c) { return get(g00, c) + (get(g10, c) - get(g00, c)) * tx; });
        case 0b0101: // g00, g01
            return tx <= 0.5 && put([&](size_t c) { return get(g00, c) + (get(g01, c) - get(g00, c)) * ty; });
        case 0b1010: // g10, g11
            return tx >= 0.5 && put([&](size_t c) { return get(g10, c) + (get(g11, c) - get(g10, c)) * ty; });
        case 0b1100: // g01, g11
            return ty >= 0.5 && put([&](size_t c) { return get(g01, c) + (get(g11, c) - get(g01, c)) * tx; });
        case 0b1001: // g00, g11
            return diagonal_00_11();
        case 0b0110: // g10, g01
            return diagonal_10_01();
        case 0b0111: // g00, g10, g01
            if (tx + ty < 1.0) {
                return put([&](size_t c) {
                    return get(g00, c) + (get(g10, c) - get(g00, c)) * tx + (get(g01, c) - get(g00, c)) * ty;
                });
            }
            return diagonal_10_01();
        case 0b1011: // g00, g10, g11
            if (tx > ty) {
                return put([&](size_t c) {
                    return get(g10, c) + (get(g00, c) - get(g10, c)) * (1.0 - tx) + (get(g11, c) - get(g10, c)) * ty;
                });
            }
            return diagonal_00_11();
        case 0b1101: // g00, g01, g11
            if (ty > tx) {
                return put([&](size_t c) {
                    return get(g01, c) + (get(g00, c) - get(g01, c)) * (1.0 - ty) + (get(g11, c) - get(g01, c)) * tx;
                });
            }
            return diagonal_00_11();
        case 0b1110: // g10, g01, g11
            if (tx + ty > 1.0) {
                return put([&](size_t c) {
                    return get(g11, c) + (get(g01, c) - get(g11, c)) * (1.0 - tx) +
                           (get(g10, c) - get(g11, c)) * (1.0 - ty);
                });
            }
            return diagonal_10_01();
        default:
            return false;
        }
    }

    // Catmull-Rom weights (cubic convolution, a = -0.5) for the node offsets -1, 0, 1, 2.
    static std::array<double, 4> weights(double t)
    {
        const double t2 = t * t;
        const double t3 = t2 * t;
        return {-t3 / 2.0 + t2 - t / 2.0, 3.0 * t3 / 2.0 - 5.0 * t2 / 2.0 + 1.0,
                -3.0 * t3 / 2.0 + 2.0 * t2 + t / 2.0, t3 / 2.0 - t2 / 2.0};
    }

    // A point exactly on a node takes that node's value when the node lies in the grid and the
    // check accepts it.
    template <check_kind K, class N>
    bool on_node(const N* grid_nodes, const cell& k, T& out, bool& handled) const
    {
        handled = k.fx == k.c && k.fy == k.r;
        if (!handled) {
            return false;
        }
        const double columns = this->column_count();
        const double rows = this->row_count();
        if (!(k.c >= 0.0 && k.c < columns && k.r >= 0.0 && k.r < rows)) {
            return false;
        }
        const N& v = grid_nodes[static_cast<size_t>(k.c) + static_cast<size_t>(k.r) * this->column_count()];
        if (!accepted<K>(v)) {
            return false;
        }
        out = as_value(v);
        return true;
    }

    template <check_kind K, class N>
    bool spline(const N* grid_nodes, double x, double y, T& out) const
    {
        const cell k = locate(x, y);
        bool handled = false;
        const bool node_value = on_node<K>(grid_nodes, k, out, handled);
        if (handled) {
            return node_value;
        }
        const double columns = this->column_count();
        const double rows = this->row_count();
        // The 4 x 4 neighbourhood from (c - 1, r - 1) to (c + 2, r + 2) must lie in the grid.
        if (!(k.fx >= 1.0 && k.fx < columns - 2.0 && k.fy >= 1.0 && k.fy < rows - 2.0)) {
            return fallback_ == 0 && bilinear<K>(grid_nodes, x, y, out);
        }
        const size_t c = static_cast<size_t>(k.c);
        const size_t r = static_cast<size_t>(k.r);
        const size_t stride = this->column_count();
        const N* nodes[4][4];
        for (size_t i = 0; i < 4; ++i) {
            for (size_t j = 0; j < 4; ++j) {
                nodes[i][j] = &grid_nodes[(c + j - 1) + (r + i - 1) * stride];
                if (!accepted<K>(*nodes[i][j])) {
                    return fallback_ == 0 && bilinear<K>(grid_nodes, x, y, out);
                }
            }
        }
        const std::array<double, 4> wx = weights(k.tx);
        const std::array<double, 4> wy = weights(k.ty);
        double w[4][4];
        for (size_t i = 0; i < 4; ++i) {
            for (size_t j = 0; j < 4; ++j) {
                w[i][j] = wy[i] * wx[j];
            }
        }
        for (size_t comp = 0; comp < n; ++comp) {
            double sum = w[0][0] * value_of(*nodes[0][0], comp);
            for (size_t q = 1; q < 16; ++q) {
                sum += w[q / 4][q % 4] * value_of(*nodes[q / 4][q % 4], comp);
            }
            traits::set(out, comp, sum);
        }
        return true;
    }

    int method_ = 0;
    int fallback_ = -1;
    std::unique_ptr<grid_data_check> check_;
    check_kind check_kind_ = check_kind::all;
};

// --- The offset transform -----------------------------------------------------------------------

// Subtracts the interpolated offset: heights (x, y, z - h), horizontal shifts (x - s1, y - s2, z).
// Copies share the interpolator.
template <class I>
class offset_grid : public transform {
public:
    explicit offset_grid(std::shared_ptr<I> interpolator) : interpolator_(std::move(interpolator)) {}

    point3 apply(const point3& p) const override
    {
        return grid_value_traits<value_type>::subtract(p, interpolator_->interpolate(p));
    }
    // The same without exceptions: false when the interpolator has no value at the point.
    bool try_apply(const point3& p, point3& out) const
    {
        value_type v{};
        if (!interpolator_->try_interpolate(p.x, p.y, v)) {
            return false;
        }
        out = grid_value_traits<value_type>::subtract(p, v);
        return true;
    }
    std::unique_ptr<transform> clone() const override { return std::make_unique<offset_grid>(interpolator_); }
    std::unique_ptr<transform> inverse() const override { return nullptr; }
    const std::type_info& type() const override { return typeid(offset_grid); }
    uint32_t tag() const override { return make_tag("cgrd"); }

    const std::shared_ptr<I>& interpolator() const { return interpolator_; }
    void share(std::shared_ptr<I> interpolator) { interpolator_ = std::move(interpolator); }

private:
    using value_type = std::remove_cvref_t<decltype(std::declval<I&>().interpolate(point3{}))>;
    std::shared_ptr<I> interpolator_;
};

using height_interpolator = grid_interpolate<offset_height<double>, throw_exception, std::vector<offset_height<double>>>;
using position_interpolator = grid_interpolate<vertex<double>, throw_exception, std::vector<vertex<double>>>;

} // namespace Vexlo::geo2
