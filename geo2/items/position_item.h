// The coordinate tuple that travels through the operations of a reference-system set-up: where
// it belongs (a datum node id or a name), its 16-bit coordinate kind, the point, a second triple,
// a mask that says whether the point holds a result, and the tolerance of "the same point".
#pragma once

#include "geo2/items/vertex.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

using point3 = vertex<double>;

// Tolerances that follow the unit bits of a kind: 0.1 mm, and that length as an angle on a
// sphere of radius 6371007 m in radians and in degrees.
inline constexpr double metre_tolerance = 0.0001;
inline constexpr double radian_tolerance = 1.5696105811844188e-11;
inline constexpr double degree_tolerance = 8.993206178094346e-10;
// Magnitudes at or below the double epsilon count as zero in divisions, scales and masks.
inline constexpr double zero_limit = 2.220446049250313e-16;

inline point3 negated(const point3& p) { return {-p.x, -p.y, -p.z}; }
inline constexpr double degrees_per_radian = 57.29577951308232;

// Kind bits (form, height, angular and linear unit fields) and the codes in common use.
enum kind_bits : uint16_t {
    kind_geocentric = 0x0001,
    kind_geographic = 0x0002,
    kind_projected = 0x0004,
    kind_engineering = 0x0008,
    kind_ellipsoidal_height = 0x0010,
    kind_vertical_height = 0x0020,
    kind_radian = 0x0100,
    kind_degree = 0x0200,
    kind_grad = 0x0400,
    kind_metre = 0x1000,
    kind_any = 0xFFFF,
};
inline constexpr uint16_t kind_geographic_radians = 274;  // 0x0112
inline constexpr uint16_t kind_geographic_degrees = 530;  // 0x0212
inline constexpr uint16_t kind_geocentric_metres = 4113;  // 0x1011
inline constexpr uint16_t kind_projected_metres = 4116;   // 0x1014
inline constexpr uint16_t kind_engineering_metres = 4120; // 0x1018
inline constexpr uint16_t kind_projected_vertical = 4132; // 0x1024

// The tolerance of a kind: the metre bit first, then radian, then degree; 0.0001 otherwise.
double kind_tolerance(uint16_t kind);
// Equal as 16-bit values, or either is the wildcard 0xFFFF.
inline bool kinds_compatible(uint16_t a, uint16_t b) { return a == b || a == kind_any || b == kind_any; }
// The kind with its degree bit replaced by the radian bit; other kinds as they are.
inline uint16_t kind_in_radians(uint16_t kind)
{
    return (kind & kind_degree) ? static_cast<uint16_t>((kind & ~kind_degree) | kind_radian) : kind;
}

// The marks a grid step leaves in a result's valid-component mask for a point it could not shift
// (0x100 position, 0x200 height): such a result is no result (is_valid).
inline constexpr uint16_t failure_marks = 0x0F00;

class position_item {
public:
    std::string name;
    int32_t node_id = -1;
    uint16_t kind = 0;
    point3 point{};
    point3 second_point{};
    uint16_t valid_mask = 0;
    double tolerance = metre_tolerance;

    position_item() = default;
    position_item(std::string position_name, uint32_t position_kind);
    position_item(std::string position_name, uint32_t position_kind, const point3& p);
    position_item(std::string position_name, int32_t node, uint32_t position_kind);
    position_item(std::string position_name, int32_t node, uint32_t position_kind, const point3& p);
    position_item(std::string position_name, int32_t node, uint32_t position_kind, const point3& p,
                  const point3& second);
    position_item(const position_item&) = default;
    position_item& operator=(const position_item&) = default;
    position_item(position_item&&) noexcept = default;
    position_item& operator=(position_item&& other) noexcept;
    virtual ~position_item() = default;

    // Copies everything but the name.
    void assign_values(const position_item& other)
    {
        if (this == &other) {
            return;
        }
        node_id = other.node_id;
        kind = other.kind;
        point = other.point;
        second_point = other.second_point;
        valid_mask = other.valid_mask;
        tolerance = other.tolerance;
    }

    void set(std::string position_name, uint32_t position_kind);
    void set(std::string position_name, uint32_t position_kind, const point3& p);
    void set(std::string position_name, int32_t node, uint32_t position_kind);
    void set(std::string position_name, int32_t node, uint32_t position_kind, const point3& p);
    void set(std::string position_name, int32_t node, uint32_t position_kind, const point3& p,
             const point3& second);
    void set_kind(uint32_t position_kind);
    void set_name(std::string position_name) { name = std::move(position_name); }
    // Stores a point and marks it as a result (the four low mask bits).
    void store(const point3& p)
    {
        point = p;
        valid_mask |= 0x000F;
    }
    void clear()
    {
        point = {};
        valid_mask = 0;
    }
    void reset();

    bool is_valid() const { return valid_mask != 0 && valid_mask < 0x0100; }
    bool matches(const position_item& other) const
    {
        if (node_id >= 0 && other.node_id >= 0) {
            return node_id == other.node_id && kinds_compatible(kind, other.kind);
        }
        return kinds_compatible(kind, other.kind) && name == other.name;
    }
    bool same_node(const position_item& other) const;
    bool is_at(int32_t node, uint32_t position_kind) const
    {
        return node_id == node && kinds_compatible(kind, static_cast<uint16_t>(position_kind));
    }
    bool has_name(const std::string& text, uint32_t position_kind) const
    {
        return kinds_compatible(kind, static_cast<uint16_t>(position_kind)) && name == text;
    }
    bool name_equals(const std::string& text) const { return name == text; }
    bool node_equals(int32_t node) const { return node_id == node; }
    bool is_near(const point3& p) const { return is_near_within(p, tolerance); }
    bool is_near_scaled(const point3& p, double factor) const;
    std::string text() const;

    // Converts the angles between radians and degrees towards the requested kind; true when the
    // unit fields then agree.
    bool convert_angles(uint32_t requested_kind);

private:
    bool is_near_within(const point3& p, double tol) const
    {
        // Written so that a not-a-number difference fails every comparison.
        return std::fabs(point.x - p.x) < tol && std::fabs(point.y - p.y) < tol && std::fabs(point.z - p.z) < tol;
    }
};

} // namespace Vexlo::geo2
