// What the engineering datum and the coordinate manager use of a local (engineering) grid beyond
// its transform: its definition by one or two points, its origin, its rotation and its scale.
// The local and engineering grid transforms implement it; the engineering datum finds it on its
// grid by a down-cast, so a grid transform without it is applied but not measured or defined.
#pragma once

#include "geo2/items/position_item.h"

namespace Vexlo::geo2 {

class local_grid_interface {
public:
    local_grid_interface() = default;
    local_grid_interface(const local_grid_interface&) = default;
    local_grid_interface& operator=(const local_grid_interface&) = default;
    virtual ~local_grid_interface() = default;

    // Points in metres, angles in radians. One point: the local and global origins, the local
    // and global scale triples and the local and global azimuths. Two points: the local origin,
    // a second local point, the global origin and a second global point.
    virtual void define_one_point(const point3& local_origin, const point3& global_origin, const point3& local_scale,
                                  const point3& global_scale, double local_azimuth, double global_azimuth) = 0;
    virtual void define_two_points(const point3& local_origin, const point3& local_second,
                                   const point3& global_origin, const point3& global_second) = 0;
    // The grid's origin point (metres).
    virtual point3 grid_origin() const = 0;
    // The rotation in use: the smaller of the two axis rotation angles (radians).
    virtual double grid_rotation() const = 0;
    // The scale factors of the x and y axes, a zero factor counting as 1 and a zero second factor
    // as the first.
    virtual double grid_scale_x() const = 0;
    virtual double grid_scale_y() const = 0;
};

} // namespace Vexlo::geo2
