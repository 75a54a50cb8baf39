/*
 * Supplies node values to two kinds of grid shift, one holding a height per node and one holding a
 * pair of shifts. Construction runs configure, which reads the source and sets kinds, bounds and
 * the check that rejects bad values. Each request is then tested against the grid limits before
 * anything is loaded: a dynamic grid gets a window around the place asked for, another grid is
 * loaded whole. Whole grids pass through a process-wide table, so shifts with the same source and
 * mask can share one store.
 */
#include "geo2/grids/grid_shift.h"

#include "geo2/grids/model_settings.h"
#include "geo2/items/position_item.h"

#include <cmath>
#include <limits>
#include <cstdio>
#include <map>
#include <mutex>

namespace Vexlo::geo2 {

namespace {


// The process-wide table of whole grids already read and converted, by the text that
// identifies their values. It holds the values only while some interpolator uses them.
template <class Container>
class loaded_grids {
public:
    // The weak entry becomes an owning pointer while the lock is held, so the values cannot
    // disappear between the lookup and their use. Null answers both an unknown key and a grid
    // whose last user is gone.
    static std::shared_ptr<const Container> find(const std::string& key)
    {
        table& t = instance();
        std::lock_guard guard(t.lock);
        const auto it = t.entries.find(key);
        return it == t.entries.end() ? nullptr : it->second.lock();
    }
    // No lock is held between a failed find and this call, so two threads may both read the same
    // grid. The later entry then replaces the earlier one, and whoever holds the earlier values
    // keeps them alive.
    static void keep(const std::string& key, std::shared_ptr<const Container> values)
    {
        table& t = instance();
        std::lock_guard guard(t.lock);
        // Entries whose grids are gone are swept out here, which keeps the map from growing with
        // every file ever opened.
        std::erase_if(t.entries, [](const auto& entry) { return entry.second.expired(); });
        t.entries[key] = values;
    }

private:
    struct table {
        std::mutex lock;
        std::map<std::string, std::weak_ptr<const Container>> entries;
    };
    // There is one table for each container type, so compact and full stores are looked up
    // separately even under the same key.
    static table& instance()
    {
        static table t;
        return t;
    }
};

// 64-bit FNV-1a of the key; never 0, which stands for "unknown content".
uint64_t key_id(const std::string& key)
{
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h == 0 ? 1 : h;
}

std::string hex(double v)
{
    char text[64];
    // The %a form keeps every bit of the value. Masks that differ only in the last place therefore
    // give different keys, where a rounded decimal could merge them.
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// The whole grid's values from the table, or read by `read` and entered into it. When `compact`
// answers true after the read (values read from 32-bit floats), the nodes are held in the
// interpolator's compact type if every value fits it exactly; the table then keeps the compact
// store. Called for every point: a grid already in place returns at once.
template <class Shift, class Compact, class Read>
void load_whole(Shift& shift, std::string& key, uint64_t& id, const grid_limits& x, const grid_limits& y,
                Compact compact, Read read)
{
    using interpolator = typename Shift::interpolator_type;
    using container = std::vector<typename Shift::value_type>;
    using compact_container = typename interpolator::compact_container;
    auto& g = shift.interpolator();
    if (id != 0 && g.content_id() == id) {
        return;
    }
    if (key.empty()) {
        key = shift.values_key_text();
        // A source that cannot identify its values gives an empty key. The id then stays 0, and
        // the table is neither searched nor filled for this grid.
        id = key.empty() ? 0 : key_id(key);
    }
    if (id != 0) {
        if constexpr (interpolator::can_compact) {
            if (auto values = loaded_grids<compact_container>::find(key)) {
                // The geometry is taken before the size test, because the test uses this shift's
                // own column and row counts: 3 columns by 4 rows need 12 values. A store of
                // another size is passed over and the grid is read instead. The product is formed
                // in size_t, as 70000 by 70000 nodes would overflow 32 bits.
                shift.take_window_geometry(x, y);
                if (values->size() == size_t{shift.column_count()} * shift.row_count()) {
                    g.adopt_compact_values(std::move(values), shift.column_count());
                    g.set_content_id(id);
                    return;
                }
            }
        }
        // Grids that were not compacted, such as those with a value that does not fit the compact
        // type exactly, are found here.
        if (auto values = loaded_grids<container>::find(key)) {
            shift.take_window_geometry(x, y);
            if (values->size() == size_t{shift.column_count()} * shift.row_count()) {
                g.adopt_values(std::move(values), shift.column_count());
                g.set_content_id(id);
                return;
            }
        }
    }
    // After a failed read no content id is set and nothing enters the table, so a later call tries
    // again.
    if (!read()) {
        return;
    }
    // The question about compacting comes after the read and is asked first, so compact_values is
    // not even tried when the answer is false.
    const bool compacted = compact() && g.compact_values();
    if (id != 0) {
        g.set_content_id(id);
        if constexpr (interpolator::can_compact) {
            if (compacted) {
                loaded_grids<compact_container>::keep(key, g.share_compact_values());
                return;
            }
        }
        loaded_grids<container>::keep(key, g.share_values());
    }
}

// Each pair of bounds may come in either order: 5 and -5 are swapped to give the range -5 to 5.
// The first pair bounds the first component, the second pair the second.
std::unique_ptr<grid_data_check> range_check(double min1, double max1, double min2, double max2)
{
    if (min1 > max1) {
        std::swap(min1, max1);
    }
    if (min2 > max2) {
        std::swap(min2, max2);
    }
    return std::make_unique<grid_min_max_check>(grid_min_max_check::pair{1.0, 1.0}, grid_min_max_check::pair{min1, min2},
                                                grid_min_max_check::pair{max1, max2});
}

std::unique_ptr<grid_data_check> largest_value_check()
{
    // The limit is asked for when the check is built and applies with both signs to both
    // components.
    const double l = grid_max_value_m();
    return range_check(-l, l, -l, l);
}

} // namespace

// --- grid_height_shift ----------------------------------------------------------------------

grid_height_shift::grid_height_shift(const grid_loader& source)
    : grid_shift(source.sub_grid_name()), loader_(source.create())
{
    configure();
}

// The copy creates a loader of its own from the other's, so moving the window of one shift does
// not move that of the other. A shift without a loader gives a copy without one.
grid_height_shift::grid_height_shift(const grid_height_shift& other)
    : grid_shift(other), loader_(other.loader_ ? other.loader_->create() : nullptr)
{
    // This has to come before configure, which leaves the mask check in place when the loader
    // reports no value range and sets a range check when it does.
    if (mask_.value != 0.0) {
        interpolator().set_check(std::make_unique<grid_mask_check>(mask_.value, 1.0));
    }
    configure();
}

grid_height_shift::~grid_height_shift() = default;

void grid_height_shift::configure()
{
    if (!loader_) {
        return;
    }
    // The source is read first, since the kinds, axes and value range used below are asked of the
    // loader afterwards.
    loader_->read();
    set_kinds(loader_->form_flags(), loader_->form_flags());
    set_shift_bounds(loader_->x_axis(), loader_->y_axis());
    const grid_limits& range = loader_->value_range();
    // Equal bounds, such as 0 and 0, count as no range. The general limit is then used, but only
    // without a mask, so that it does not displace a mask check set by the copy constructor.
    if (range.maximum > range.minimum) {
        interpolator().set_check(range_check(range.minimum, range.maximum, range.minimum, range.maximum));
    } else if (mask_.value == 0.0) {
        interpolator().set_check(largest_value_check());
    }
}

std::string grid_height_shift::values_key_text()
{
    if (!loader_) {
        return {};
    }
    const std::string identity = loader_->values_identity();
    // The mask belongs to the key because nodes without data are filled with it: the same file
    // under two masks gives two different sets of values.
    return identity.empty() ? std::string() : "height|" + identity + hex(mask_.value);
}

bool grid_height_shift::prepare_for(point3& p)
{
    if (!loader_) {
        return false;
    }
    // Snapping comes before the window test, so the window is chosen for the point as snapped. A
    // false answer means the point is not covered by the grid.
    if (!snap_into(p, loader_->x_axis(), loader_->y_axis())) {
        return false;
    }
    if (is_dynamic()) {
        if (!loader_->is_loaded() || !window_holds(p)) {
            load_around(p);
        }
    } else {
        load_all();
    }
    return true;
}

bool grid_height_shift::prepare_for(uint32_t column, uint32_t row)
{
    // The indices are unsigned, so one that wrapped below 0, such as 4294967295, is refused by the
    // same comparison.
    if (!loader_ || column >= loader_->columns() || row >= loader_->rows()) {
        return false;
    }
    if (!is_dynamic()) {
        load_all();
    } else if (!loader_->is_loaded() || !loader_->in_window(column, row)) {
        load_around(column, row);
    }
    return true;
}

bool grid_height_shift::accepts_values(const std::vector<offset_height<double>>& values) const
{
    // Only the front value is tested, and an empty list is refused.
    return !values.empty() && interpolator().check().value_valid(values.front().value);
}

void grid_height_shift::load_all()
{
    if (!loader_) {
        return;
    }
    // Passed as a function because load_whole asks it only after a read, and not at all when the
    // grid comes from the table.
    const auto floats = [this] { return loader_->stores_float_values(); };
    load_whole(*this, key_, key_id_, loader_->x_axis(), loader_->y_axis(), floats, [this] {
        if (!loader_->read_all(buffer_)) {
            return false;
        }
        // The window has to be set before the values, because set_values_from runs over the
        // current row and column counts.
        set_window(loader_->window_x_axis(), loader_->window_y_axis());
        set_values_from(buffer_);
        close_the_turn();
        // Swapping with an empty vector releases the memory, which clear would keep. The values
        // are in the interpolator by now, and for 5000 by 4000 nodes the buffer would hold on to
        // 160 million bytes.
        std::vector<double>().swap(buffer_);
        return true;
    });
}

void grid_height_shift::load_around(uint32_t column, uint32_t row)
{
    // When the read fails, the earlier window and its values stay as they were.
    if (loader_ && loader_->read_around(static_cast<int32_t>(column), static_cast<int32_t>(row), buffer_)) {
        set_window(loader_->window_x_axis(), loader_->window_y_axis());
        set_values_from(buffer_);
    }
}

void grid_height_shift::load_around(const point3& p)
{
    if (loader_ && loader_->read_around(p.x, p.y, buffer_)) {
        set_window(loader_->window_x_axis(), loader_->window_y_axis());
        set_values_from(buffer_);
    }
}

void grid_height_shift::set_values_from(const std::vector<double>& values)
{
    height_interpolator& g = interpolator();
    for (uint32_t r = 0; r < rows_; ++r) {
        for (uint32_t c = 0; c < columns_; ++c) {
            // Values are stored row by row: with 10 columns, column 2 of row 3 is value 32. Nodes
            // beyond the end of a short list get the mask.
            const size_t k = size_t{r} * columns_ + c;
            g.node(c, r) = k < values.size() ? offset_height<double>{values[k]} : mask_;
        }
    }
}

void grid_height_shift::to_window_index(uint32_t& column, uint32_t& row) const
{
    if (loader_) {
        // Without a loader the indices are left unchanged.
        loader_->to_window(column, row);
    }
}

void grid_height_shift::set_window_cell_edge(uint32_t cells)
{
    if (loader_) {
        loader_->set_cell_edge(cells);
    }
}

// --- grid_position_shift --------------------------------------------------------------------

grid_position_shift::grid_position_shift(const grid_2d_loader& source) : grid_shift(source.name()), front_(source)
{
    configure();
}

grid_position_shift::grid_position_shift(const grid_position_shift& other)
    : grid_shift(other), front_(other.front_)
{
    if (std::fabs(mask_.x) > zero_limit || std::fabs(mask_.y) > zero_limit) {
        interpolator().set_check(std::make_unique<grid_mask_check>(mask_.x, 1.0));
    }
    configure();
}

grid_position_shift::~grid_position_shift() = default;

void grid_position_shift::configure()
{
    front_.prepare();
    // y first: a front without a loader fails here, as its y limits are asked for first.
    const grid_limits& y = front_.y_limits();
    const grid_limits& x = front_.x_limits();
    set_kinds(front_.kind(), front_.kind());
    set_shift_bounds(x, y);
    // A value range from the front takes precedence. Without one, the general limit is set only
    // when there is no mask, which leaves the copy constructor's mask check standing.
    if (front_.has_value_range()) {
        interpolator().set_check(range_check(front_.value_minimum(), front_.value_maximum(),
                                             front_.second_value_minimum(), front_.second_value_maximum()));
    } else if (!(std::fabs(mask_.x) > zero_limit || std::fabs(mask_.y) > zero_limit)) {
        interpolator().set_check(largest_value_check());
    }
}

std::string grid_position_shift::values_key_text()
{
    if (!front_.has_loader()) {
        return {};
    }
    std::string key = "position|";
    for (grid_loader* l : {front_.first_loader(), front_.second_loader()}) {
        if (l != nullptr) {
            const std::string identity = l->values_identity();
            // One source that cannot be identified makes the whole pair unshareable, since the key
            // could not tell its values apart from others.
            if (identity.empty()) {
                return {};
            }
            // The closing mark keeps the two identities apart: "ab" with "c" gives "ab;c;", while
            // "a" with "bc" gives "a;bc;".
            key += identity + ';';
        }
    }
    return key + hex(mask_.x) + ',' + hex(mask_.y);
}

bool grid_position_shift::prepare_for(point3& p)
{
    if (!front_.has_loader()) {
        return false;
    }
    if (!snap_into(p, front_.x_limits(), front_.y_limits())) {
        return false;
    }
    if (is_dynamic()) {
        // A new window is read only when none is loaded or the snapped point has left the current
        // one, so neighbouring points are served without touching the file.
        if (!front_.is_loaded() || !window_holds(p)) {
            load_around(p);
        }
    } else {
        load_all();
    }
    return true;
}

bool grid_position_shift::prepare_for(uint32_t column, uint32_t row)
{
    if (!front_.has_loader() || column >= front_.column_count() || row >= front_.row_count()) {
        return false;
    }
    if (!is_dynamic()) {
        load_all();
    } else if (!front_.is_loaded() || !front_.in_window(column, row)) {
        load_around(column, row);
    }
    return true;
}

bool grid_position_shift::accepts_values(const std::vector<vertex<double>>& values) const
{
    // Both components of the front vertex are tested together.
    return !values.empty() && interpolator().check().values_valid(values.front().x, values.front().y);
}

void grid_position_shift::load_all()
{
    if (!front_.has_loader()) {
        return;
    }
    // The constant false means that pairs of shifts are not compacted after a read, so it is the
    // full store that enters the table.
    load_whole(*this, key_, key_id_, front_.x_limits(), front_.y_limits(), [] { return false; }, [this] {
        value_pairs pairs;
        if (!front_.read_data(pairs)) {
            return false;
        }
        set_window(front_.x_limits_loaded(), front_.y_limits_loaded());
        set_values(pairs);
        close_the_turn();
        return true;
    });
}

void grid_position_shift::load_around(uint32_t column, uint32_t row)
{
    if (front_.has_loader() &&
        front_.read_data(static_cast<int32_t>(column), static_cast<int32_t>(row), first_buffer_, second_buffer_)) {
        // As with heights, the window sets the row and column counts that the filling loop depends
        // on, so it comes first.
        set_window(front_.x_limits_loaded(), front_.y_limits_loaded());
        set_values_from(first_buffer_, second_buffer_);
    }
}

void grid_position_shift::load_around(const point3& p)
{
    if (front_.has_loader() && front_.read_data_around(p.x, p.y, first_buffer_, second_buffer_)) {
        set_window(front_.x_limits_loaded(), front_.y_limits_loaded());
        set_values_from(first_buffer_, second_buffer_);
    }
}

void grid_position_shift::set_values_from(const std::vector<double>& first, const std::vector<double>& second)
{
    position_interpolator& g = interpolator();
    const bool two_files = front_.second_loader() != nullptr;
    // The mask when one is set (the mask check rejects it), else not-a-number (the range check
    // rejects it): a node without data never reads as a shift of 0.
    const bool masked = std::fabs(mask_.x) > zero_limit || std::fabs(mask_.y) > zero_limit;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const vertex<double> no_data = masked ? mask_ : vertex<double>{nan, nan, 0.0};
    for (uint32_t r = 0; r < rows_; ++r) {
        for (uint32_t c = 0; c < columns_; ++c) {
            const size_t k = size_t{r} * columns_ + c;
            // With a second file, a node without its second value has no data: it is masked whole
            // rather than read as a zero shift.
            const bool second_missing = two_files && k >= second.size();
            if (k >= first.size() || second_missing) {
                g.node(c, r) = no_data;
            } else {
                // The 0 for a missing second value is reached only without a second file: with an
                // empty second list, node 5 becomes first[5] and 0. With two files of 100 and 60
                // values, nodes 60 to 99 have already been given no data above.
                g.node(c, r) = vertex<double>{first[k], k < second.size() ? second[k] : 0.0, 0.0};
            }
        }
    }
}

void grid_position_shift::to_window_index(uint32_t& column, uint32_t& row) const
{
    front_.to_window_index(column, row);
}

void grid_position_shift::set_window_cell_edge(uint32_t cells) { front_.set_window_cell_edge(cells); }

} // namespace Vexlo::geo2
