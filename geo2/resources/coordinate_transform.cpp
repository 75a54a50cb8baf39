#include "geo2/resources/coordinate_transform.h"

#include <exception>
#include <utility>

namespace Vexlo::geo2 {

namespace {

constexpr uint16_t angular_bits = 0x0F00;
constexpr uint16_t linear_bits = 0xF000;
constexpr uint16_t radians_code = 0x0100;
constexpr uint16_t metres_code = 0x1000;

bool is_geographic_side(const position_item& p) { return (p.kind & kind_geographic) != 0; }
bool is_grid_side(const position_item& p) { return (p.kind & (kind_projected | kind_engineering)) != 0; }

void clear_point(position_item& p)
{
    p.point = point3{};
    p.second_point = point3{};
    p.valid_mask = 0;
}

} // namespace

coordinate_transform::coordinate_transform() : forward_(unset_pair()), inverse_(unset_pair()) {}

coordinate_transform::coordinate_transform(const coordinate_transform& other)
    : transform(other), managers_(other.managers_), forward_(other.forward_), inverse_(other.inverse_)
{
    managers_.ensure_operations();
    select_set_up(other.active_index_);
}

coordinate_transform& coordinate_transform::operator=(const coordinate_transform& other)
{
    if (this != &other) {
        managers_ = other.managers_;
        forward_ = other.forward_;
        inverse_ = other.inverse_;
        managers_.ensure_operations();
        select_set_up(other.active_index_);
    }
    return *this;
}

coordinate_transform::~coordinate_transform() = default;

position_pair coordinate_transform::unset_pair()
{
    position_pair pair;
    pair.source.node_id = -1;
    pair.target.node_id = -1;
    return pair;
}

position_pair coordinate_transform::reversed(const position_pair& pair)
{
    position_pair r;
    r.source = pair.target;
    r.target = pair.source;
    r.source_units = pair.target_units;
    r.target_units = pair.source_units;
    return r;
}

// --- transform ---------------------------------------------------------------------------------

point3 coordinate_transform::apply(const point3& p) const
{
    return convert(p, forward_);
}

std::unique_ptr<transform> coordinate_transform::clone() const
{
    return std::make_unique<coordinate_transform>(*this);
}

std::unique_ptr<transform> coordinate_transform::inverse() const
{
    auto copy = std::make_unique<coordinate_transform>(*this);
    copy->swap_direction();
    return copy;
}

bool coordinate_transform::is_usable() const
{
    return is_ready() || nothing_selected();
}

bool coordinate_transform::is_ready() const
{
    return forward_.source.node_id >= 0 && forward_.target.node_id >= 0 && active_ != nullptr;
}

bool coordinate_transform::nothing_selected() const
{
    return forward_.source.node_id == 0 && forward_.target.node_id == 0 && forward_.source_units == 0 &&
           forward_.target_units == 0;
}

point3 coordinate_transform::convert(const point3& p, const position_pair& pair) const
{
    try {
        if (pair.source.node_id == 0 && pair.target.node_id == 0 && pair.source_units == 0 &&
            pair.target_units == 0) {
            return p;
        }
        if (pair.source.node_id < 0 || pair.target.node_id < 0 || active_ == nullptr) {
            return {};
        }
        uint16_t validity = 0;
        const point3 out = active_->transform_with_pair(p, pair, &validity);
        // A point that reached no target (no operation path, outside a grid model in a strict
        // policy) is a failure, not a coordinate.
        return validity == 0 ? point3{} : out;
    } catch (const std::exception&) {
        return {};
    }
}

point3 coordinate_transform::transform_point(const point3& p)
{
    return convert(p, forward_);
}

point3 coordinate_transform::transform_point_inverse(const point3& p)
{
    return convert(p, inverse_);
}

point2 coordinate_transform::transform_2d(const point2& p)
{
    const point3 q = transform_point(point3{p.x, p.y, 0.0});
    return {q.x, q.y};
}

point3 coordinate_transform::transform_between_names(const point3& p, const std::string& source_name,
                                                     coordinate_kind source_kind, const std::string& target_name,
                                                     coordinate_kind target_kind)
{
    if (active_ == nullptr) {
        return {};
    }
    if (source_name == target_name && source_kind == target_kind) {
        return p;
    }
    try {
        uint16_t validity = 0;
        active_->set_source(p, source_name, source_kind);
        const point3 out = active_->target(target_name, target_kind, &validity);
        return validity == 0 ? point3{} : out;
    } catch (const std::exception&) {
        return {};
    }
}

point3 coordinate_transform::transform_between_indices(const point3& p, int32_t source_index,
                                                       coordinate_kind source_kind, int32_t target_index,
                                                       coordinate_kind target_kind)
{
    if (active_ == nullptr) {
        return {};
    }
    try {
        const int32_t s = active_->resolve_datum_index(source_index);
        const int32_t t = active_->resolve_datum_index(target_index);
        if (s == t && source_kind == target_kind) {
            return p;
        }
        uint16_t validity = 0;
        active_->set_source(p, s, source_kind);
        const point3 out = active_->target(t, target_kind, &validity);
        return validity == 0 ? point3{} : out;
    } catch (const std::exception&) {
        return {};
    }
}

// --- Set-ups -----------------------------------------------------------------------------------

void coordinate_transform::clear_positions()
{
    for (position_pair* pair : {&forward_, &inverse_}) {
        clear_point(pair->source);
        clear_point(pair->target);
        pair->source_units = 0;
        pair->target_units = 0;
    }
}

coordinate_manager* coordinate_transform::set_transform_manager(const transform_manager& managers)
{
    clear_positions();
    managers_.append(managers);
    managers_.ensure_operations();
    select_last();
    return active_;
}

int32_t coordinate_transform::set_coordinate_manager(const coordinate_manager& manager)
{
    clear_positions();
    return add_coordinate_manager(manager);
}

int32_t coordinate_transform::add_coordinate_manager(const coordinate_manager& manager)
{
    const int32_t index = managers_.add(manager);
    managers_.ensure_operations();
    return select_set_up(index);
}

int32_t coordinate_transform::select_copy_of_first()
{
    const coordinate_manager* first = static_cast<const transform_manager&>(managers_).get(0);
    if (first == nullptr) {
        active_ = nullptr;
        active_index_ = -1;
        return -1;
    }
    const coordinate_manager copy(*first);
    return add_coordinate_manager(copy);
}

int32_t coordinate_transform::select_set_up(int32_t index)
{
    active_ = managers_.get(index);
    active_index_ = active_ ? index : -1;
    return active_index_;
}

int32_t coordinate_transform::select_first()
{
    return select_set_up(managers_.count() > 0 ? 0 : -1);
}

int32_t coordinate_transform::select_last()
{
    return select_set_up(managers_.count() - 1);
}

void coordinate_transform::reset()
{
    managers_.clear();
    forward_ = unset_pair();
    inverse_ = unset_pair();
    active_ = nullptr;
    active_index_ = -1;
}

void coordinate_transform::clear_points()
{
    clear_positions();
}

std::string coordinate_transform::current_datum_name() const
{
    return active_ ? active_->datum_name() : std::string();
}

std::string coordinate_transform::wgs84_datum_name() const
{
    return active_ ? active_->wgs84_datum_name(true) : std::string();
}

// --- Systems -----------------------------------------------------------------------------------

coordinate_manager* coordinate_transform::checked_set_up()
{
    if (active_ == nullptr) {
        return nullptr;
    }
    if (active_->wgs84_datum() == nullptr || active_->current_datum() == nullptr) {
        managers_.build_operations();
        if (active_->wgs84_datum() == nullptr || active_->current_datum() == nullptr) {
            return nullptr;
        }
    }
    return active_;
}

bool coordinate_transform::set_systems(const std::string& source_name, coordinate_kind source_kind,
                                       const std::string& target_name, coordinate_kind target_kind)
{
    coordinate_manager* m = checked_set_up();
    if (m == nullptr) {
        return false;
    }
    const std::string a = source_name.empty() ? m->wgs84_datum_name(true) : source_name;
    const std::string b = target_name.empty() ? m->datum_name() : target_name;
    if (a != b && !m->has_other_datum(false)) {
        m->select_other_datum(false);
    }
    position_pair pair;
    m->make_pair(a, source_kind, b, target_kind, pair);
    set_positions(pair);
    return is_usable();
}

bool coordinate_transform::set_systems_by_index(int32_t source_index, coordinate_kind source_kind,
                                                int32_t target_index, coordinate_kind target_kind)
{
    coordinate_manager* m = checked_set_up();
    if (m == nullptr) {
        return false;
    }
    int32_t a = source_index;
    int32_t b = target_index;
    if (a >= m->datum_count()) {
        a = m->wgs84_datum_index(true);
    }
    if (b >= m->datum_count()) {
        b = m->current_datum_index();
    }
    if (a != b && !m->has_other_datum(false)) {
        m->select_other_datum(false);
    }
    position_pair pair;
    m->make_pair(a, source_kind, b, target_kind, pair);
    set_positions(pair);
    return is_usable();
}

namespace {

// The datum on the far side from the current datum, by direction and the set-up's WGS 84 mode;
// a pivot through WGS 84 is chosen where the mode asks for it.
std::string far_datum(coordinate_manager& m, int32_t direction)
{
    const int32_t mode = m.wgs84_mode();
    const bool pivot_mode = mode == wgs84_mode_named || mode == wgs84_mode_itrf;
    const std::string wgs84 = m.wgs84_datum_name(true);
    if (direction > 0) {
        if (pivot_mode) {
            m.set_other_datum(wgs84, false);
        }
        return wgs84;
    }
    if (direction < 0) {
        if (pivot_mode) {
            m.set_other_datum(wgs84, false);
            return wgs84;
        }
        if (mode == wgs84_mode_ellipsoid) {
            return wgs84;
        }
    }
    return m.datum_name();
}

} // namespace

bool coordinate_transform::set_systems_to_current(coordinate_kind source_kind, coordinate_kind target_kind,
                                                  int32_t direction)
{
    coordinate_manager* m = checked_set_up();
    if (m == nullptr) {
        return false;
    }
    const std::string source = far_datum(*m, direction);
    const coordinate_kind tk = m->map_projection() != nullptr ? target_kind : source_kind;
    position_pair pair;
    m->make_pair(source, source_kind, m->datum_name(), tk, pair);
    set_positions(pair);
    return is_usable();
}

bool coordinate_transform::set_systems_from_current(coordinate_kind source_kind, coordinate_kind target_kind,
                                                    int32_t direction)
{
    coordinate_manager* m = checked_set_up();
    if (m == nullptr) {
        return false;
    }
    const std::string target = far_datum(*m, direction);
    const coordinate_kind sk = m->map_projection() != nullptr ? target_kind : source_kind;
    position_pair pair;
    m->make_pair(m->datum_name(), sk, target, source_kind, pair);
    set_positions(pair);
    return is_usable();
}

bool coordinate_transform::select_wgs84_geographic_to_grid()
{
    return set_systems(wgs84_datum_name(), kind_preset_geographic, current_datum_name(), kind_preset_grid);
}
bool coordinate_transform::select_grid_to_wgs84_geographic()
{
    return set_systems(current_datum_name(), kind_preset_grid, wgs84_datum_name(), kind_preset_geographic);
}
bool coordinate_transform::select_geographic_to_grid()
{
    return set_systems(current_datum_name(), kind_preset_geographic, current_datum_name(), kind_preset_grid);
}
bool coordinate_transform::select_grid_to_geographic()
{
    return set_systems(current_datum_name(), kind_preset_grid, current_datum_name(), kind_preset_geographic);
}
bool coordinate_transform::select_wgs84_to_vertical()
{
    return set_systems(wgs84_datum_name(), kind_preset_geographic, current_datum_name(), kind_preset_vertical);
}
bool coordinate_transform::select_vertical_to_wgs84()
{
    return set_systems(current_datum_name(), kind_preset_vertical, wgs84_datum_name(), kind_preset_geographic);
}
bool coordinate_transform::select_geocentric_to_geographic()
{
    return set_systems(current_datum_name(), kind_preset_geocentric, current_datum_name(), kind_preset_geographic);
}
bool coordinate_transform::select_geographic_to_geocentric()
{
    return set_systems(current_datum_name(), kind_preset_geographic, current_datum_name(), kind_preset_geocentric);
}

bool coordinate_transform::select_pass_through()
{
    forward_ = unset_pair();
    forward_.source.node_id = 0;
    forward_.target.node_id = 0;
    update_inverse();
    return is_usable();
}

void coordinate_transform::set_positions(const position_pair& pair)
{
    if (&pair != &forward_) {
        forward_ = pair;
    }
    update_inverse();
}

void coordinate_transform::update_inverse()
{
    inverse_ = reversed(forward_);
}

void coordinate_transform::swap_direction()
{
    std::swap(forward_, inverse_);
}

void coordinate_transform::set_geographic_units(uint16_t angular, uint16_t linear)
{
    if (forward_.source.node_id < 0 || forward_.target.node_id < 0) {
        return;
    }
    const auto adjust = [angular, linear](const position_item& side, uint16_t& units) {
        if (!is_geographic_side(side)) {
            return;
        }
        units = static_cast<uint16_t>(units & ~(angular_bits | linear_bits));
        if (angular != radians_code) {
            units = static_cast<uint16_t>(units | (angular & angular_bits));
        }
        if (linear != metres_code) {
            units = static_cast<uint16_t>(units | (linear & linear_bits));
        }
    };
    adjust(forward_.source, forward_.source_units);
    adjust(forward_.target, forward_.target_units);
    update_inverse();
}

void coordinate_transform::set_grid_units(uint16_t linear)
{
    if (forward_.source.node_id < 0 || forward_.target.node_id < 0) {
        return;
    }
    const auto adjust = [linear](const position_item& side, uint16_t& units) {
        if (!is_grid_side(side)) {
            return;
        }
        units = static_cast<uint16_t>(units & ~linear_bits);
        if (linear != metres_code) {
            units = static_cast<uint16_t>(units | (linear & linear_bits));
        }
    };
    adjust(forward_.target, forward_.target_units);
    adjust(forward_.source, forward_.source_units);
    update_inverse();
}

uint16_t coordinate_transform::geographic_units() const
{
    if (forward_.source.node_id < 0 || forward_.target.node_id < 0) {
        return 0;
    }
    if (is_geographic_side(forward_.source) && forward_.source_units != 0) {
        return forward_.source_units;
    }
    if (is_geographic_side(forward_.target)) {
        return forward_.target_units != 0 ? forward_.target_units : radians_code;
    }
    return radians_code;
}

uint16_t coordinate_transform::grid_units() const
{
    if (forward_.source.node_id < 0 || forward_.target.node_id < 0) {
        return 0;
    }
    if (is_grid_side(forward_.target) && forward_.target_units != 0) {
        return forward_.target_units;
    }
    if (is_grid_side(forward_.source)) {
        return forward_.source_units != 0 ? forward_.source_units : metres_code;
    }
    return metres_code;
}

} // namespace Vexlo::geo2
