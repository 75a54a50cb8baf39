/*
 * Builds, resets, compares and converts coordinate tuples, keeping the tolerance in step with the
 * kind. The longer constructors and set overloads delegate to the shorter ones and then add the
 * node, the point or the second triple. Storing a point also sets the low mask bits, and the
 * validity check reads that mask, not the coordinates.
 */
#include "geo2/items/position_item.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace Vexlo::geo2 {

// Tests single bits, so the other fields of the kind do not matter: 530 is 0x0212, has the degree
// bit 0x0200 but no metre or radian bit, and gets the degree tolerance.
double kind_tolerance(uint16_t kind)
{
    if (kind & kind_metre) {
        return metre_tolerance;
    }
    if (kind & kind_radian) {
        return radian_tolerance;
    }
    if (kind & kind_degree) {
        return degree_tolerance;
    }
    return metre_tolerance;
}

// Only the low 16 bits of position_kind are kept. The tolerance is computed from the member kind,
// which works because kind is declared before tolerance and is therefore initialised first.
position_item::position_item(std::string position_name, uint32_t position_kind)
    : name(std::move(position_name)), kind(static_cast<uint16_t>(position_kind)), tolerance(kind_tolerance(kind))
{
}

position_item::position_item(std::string position_name, uint32_t position_kind, const point3& p)
    : position_item(std::move(position_name), position_kind)
{
    store(p);
}

position_item::position_item(std::string position_name, int32_t node, uint32_t position_kind)
    : position_item(std::move(position_name), position_kind)
{
    node_id = node;
}

position_item::position_item(std::string position_name, int32_t node, uint32_t position_kind, const point3& p)
    : position_item(std::move(position_name), node, position_kind)
{
    store(p);
}

position_item::position_item(std::string position_name, int32_t node, uint32_t position_kind, const point3& p,
                             const point3& second)
    : position_item(std::move(position_name), node, position_kind, p)
{
    second_point = second;
}

position_item& position_item::operator=(position_item&& other) noexcept
{
    if (this != &other) {
        // Leaves the source with an empty name; its other values are copied and stay as they were.
        name = std::exchange(other.name, {});
        assign_values(other);
    }
    return *this;
}

void position_item::set(std::string position_name, uint32_t position_kind)
{
    point = {};
    // The mask must be zeroed before a later store, which only adds bits: an old 0x0100 would
    // become 0x010F and stay invalid, while from 0 it becomes 0x000F. The node id and the second
    // triple are not touched here.
    valid_mask = 0;
    name = std::move(position_name);
    set_kind(position_kind);
}

void position_item::set(std::string position_name, uint32_t position_kind, const point3& p)
{
    set(std::move(position_name), position_kind);
    store(p);
}

void position_item::set(std::string position_name, int32_t node, uint32_t position_kind)
{
    set(std::move(position_name), position_kind);
    node_id = node;
}

void position_item::set(std::string position_name, int32_t node, uint32_t position_kind, const point3& p)
{
    set(std::move(position_name), node, position_kind);
    store(p);
}

void position_item::set(std::string position_name, int32_t node, uint32_t position_kind, const point3& p,
                        const point3& second)
{
    set(std::move(position_name), node, position_kind, p);
    second_point = second;
}

void position_item::set_kind(uint32_t position_kind)
{
    kind = static_cast<uint16_t>(position_kind);
    tolerance = kind_tolerance(kind);
}

void position_item::reset()
{
    node_id = -1;
    kind = 0;
    // With a tolerance of 0 no point is near, not even an identical one, because the comparison is
    // strictly less than. Setting a kind restores a usable value.
    tolerance = 0.0;
    point = {};
    valid_mask = 0;
}

bool position_item::same_node(const position_item& other) const
{
    // Ids decide only when both are set; if either is negative, the names do. Unlike matches, the
    // kinds play no part.
    if (node_id >= 0 && other.node_id >= 0) {
        return node_id == other.node_id;
    }
    return name == other.name;
}

bool position_item::is_near_scaled(const point3& p, double factor) const
{
    // A factor can only widen the tolerance: 5 turns 0.0001 into 0.0005, while 0.5 or a
    // not-a-number counts as 1.
    const double f = factor > 1.0 ? factor : 1.0;
    return is_near_within(p, tolerance * f);
}

std::string position_item::text() const
{
    // Large enough for three extreme doubles: each needs at most 326 characters (sign, 309 digits,
    // point, 15 decimals), so 982 with the punctuation.
    char buffer[1100];
    std::snprintf(buffer, sizeof buffer, "(%.15f,%.15f,%.15f)", point.x, point.y, point.z);
    return buffer;
}

bool position_item::convert_angles(uint32_t requested_kind)
{
    const uint16_t requested = static_cast<uint16_t>(requested_kind);
    // Zero means that no conversion applies; otherwise the factor only selects the branch below,
    // as 1 / 57.29... is less than 1.
    double factor = 0.0;
    if ((requested & kind_radian) && (kind & kind_degree)) {
        factor = 1.0 / degrees_per_radian;
        kind = static_cast<uint16_t>((kind & ~kind_degree) | kind_radian);
    } else if ((requested & kind_degree) && (kind & kind_radian)) {
        factor = degrees_per_radian;
        kind = static_cast<uint16_t>((kind & ~kind_radian) | kind_degree);
    }
    if (factor != 0.0) {
        if (factor < 1.0) {
            point.x /= degrees_per_radian;
            point.y /= degrees_per_radian;
            second_point.x /= degrees_per_radian;
            second_point.y /= degrees_per_radian;
            // Scaled rather than looked up again, so a tolerance changed by the caller keeps its
            // meaning. The degree value 8.993e-10 becomes 1.5696e-11, the radian one. The z values
            // are not angles and stay unscaled.
            tolerance /= degrees_per_radian;
        } else {
            point.x *= degrees_per_radian;
            point.y *= degrees_per_radian;
            second_point.x *= degrees_per_radian;
            second_point.y *= degrees_per_radian;
            tolerance *= degrees_per_radian;
        }
    }
    // Compares only the high byte, the unit fields. Kind 0x0212 asked for 0x0112 has become 0x0112
    // and gives true; asked for 0x1011 it stays 0x0212, differs by 0x1200 there and gives false.
    return ((kind ^ requested) & 0xFF00) == 0;
}

} // namespace Vexlo::geo2
