// A point of three coordinates; what x, y and z mean follows the coordinate kind that travels
// with it (longitude, latitude, height; easting, northing, height; or geocentric X, Y, Z).
#pragma once

namespace Vexlo {

template <class T>
struct vertex {
    T x{};
    T y{};
    T z{};

    bool operator==(const vertex&) const = default;
};

} // namespace Vexlo
