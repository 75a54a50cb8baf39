// Areas of use: a named geographic rectangle (west, south, east, north).
#pragma once

#include "geo2/items/items.h"

#include <numbers>
#include <string>

namespace Vexlo::geo2 {

template <class T>
class area_of_use : public authorized_alias_item {
public:
    T west{};
    T south{};
    T east{};
    T north{};

    area_of_use() = default;
    // The arguments come longitudes first (west, east), then latitudes (south, north).
    area_of_use(std::string area_name, T w, T e, T s, T n)
        : west(w), south(s), east(e), north(n)
    {
        name = std::move(area_name);
    }
    area_of_use(T w, T e, T s, T n) : west(w), south(s), east(e), north(n) {}
    area_of_use(const area_of_use&) = default;
    area_of_use(area_of_use&&) noexcept = default;
    area_of_use& operator=(const area_of_use&) = default;
    area_of_use& operator=(area_of_use&&) noexcept = default;
    ~area_of_use() override = default;

    // A plain-number copy with every bound multiplied by the factor; keeps only the name.
    area_of_use<double> scaled(double factor) const
    {
        area_of_use<double> out(name, static_cast<double>(west) * factor, static_cast<double>(east) * factor,
                                static_cast<double>(south) * factor, static_cast<double>(north) * factor);
        return out;
    }
};

// Bounds in radians and in degrees. The bound types are plain doubles; which of the two a
// value holds is told by the alias used.
using area_radians = area_of_use<double>;
using area_degrees = area_of_use<double>;

// The unnamed whole-world area every geodetic item starts with (radians).
inline area_radians whole_world_area()
{
    constexpr double pi = std::numbers::pi;
    return area_radians(-pi, pi, -pi / 2.0, pi / 2.0);
}

// The default area of use: "World", EPSG 1262, the whole world in radians.
inline area_radians world_area()
{
    area_radians area = whole_world_area();
    area.name = "World";
    area.authority.name = "EPSG";
    area.authority.code = 1262;
    return area;
}

} // namespace Vexlo::geo2
