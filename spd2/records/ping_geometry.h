// The footprint of a ping in the ping index: the oriented rectangle of narrowest width that
// encloses the horizontal positions (x, y) of all its beams, in the survey's grid coordinates.
//
// A region is an origin corner, a length along the unit direction u and a width along
// v = (-u.y, u.x) (u turned 90 degrees counter-clockwise); its corners, counter-clockwise, are
// origin, origin + length u, origin + length u + width v, origin + width v. A point region has
// length and width 0 and direction (1, 0); a segment has width 0.
//
// Beams whose x or y is not finite have no place on the plane: they are left out before
// anything is sorted or measured.
#pragma once

#include "numerics/geometry/area_measures.h"
#include "spd2/records/ping.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vexlo::cg {

// An oriented rectangle: origin, length along the unit direction u = (direction_x,
// direction_y), width along v = (-u.y, u.x).
struct rectangle {
    double origin_x = 0.0;
    double origin_y = 0.0;
    double length = 0.0;
    double width = 0.0;
    double direction_x = 1.0;
    double direction_y = 0.0;

    // Corner 0 the origin, 1 origin + width v, 2 origin + length u + width v, 3 origin +
    // length u; another index throws std::out_of_range ("index <i> is out of range").
    // Inline: the area queries ask for them for every candidate ping.
    point_2d corner(int index) const
    {
        const double vx = -direction_y * width;
        const double vy = direction_x * width;
        switch (index) {
        case 0:
            return {origin_x, origin_y};
        case 1:
            return {origin_x + vx, origin_y + vy};
        case 2:
            return {origin_x + direction_x * length + vx, origin_y + direction_y * length + vy};
        case 3:
            return {origin_x + direction_x * length, origin_y + direction_y * length};
        default:
            throw std::out_of_range("index " + std::to_string(index) + " is out of range");
        }
    }
    // The box of the corners: minimum x, minimum y, maximum x, maximum y.
    std::array<double, 4> bounds() const
    {
        std::array<double, 4> b{corner(0).x, corner(0).y, corner(0).x, corner(0).y};
        for (int i = 1; i < 4; ++i) {
            const point_2d c = corner(i);
            b = {std::min(b[0], c.x), std::min(b[1], c.y), std::max(b[2], c.x), std::max(b[3], c.y)};
        }
        return b;
    }
    bool operator==(const rectangle&) const = default;
};

} // namespace Vexlo::cg

namespace Vexlo::Spd2 {

// The footprint of the ping's beams: one position gives a point region, two the segment
// between them, more the minimum-width rectangle of their hull. Nothing when no beam has a
// finite position.
std::optional<cg::rectangle> MakePingRegion(const IPing& ping);
// The same from the ping's validated beam positions, already unpacked.
std::optional<cg::rectangle> MakePingRegion(const std::vector<Position3>& positions);

// The convex hull of the finite (x, y) positions of beams [first, end), by monotone chains:
// counter-clockwise from the smallest point (by x, then y); points on an edge and repeated
// points are dropped, collinear input gives its two ends and identical points that point
// twice.
std::vector<cg::point_2d> ConvexHull(const IPing& ping, uint32_t first, uint32_t end);
std::vector<cg::point_2d> ConvexHull(std::vector<cg::point_2d> points);

// Rotating calipers over a hull given in clockwise order (the second form walks the list
// backwards, for a counter-clockwise hull): the enclosing rectangle whose smaller extent is
// smallest among the orientations the calipers visit, the first of equal ones. Length and
// width are not ordered. A point repeated right after itself counts once. One point gives a
// point region, two a segment; an empty list gives the default region. Points must be finite.
cg::rectangle MinimumWidthRectangle(const std::vector<cg::point_2d>& hull);
cg::rectangle MinimumWidthRectangleReversed(const std::vector<cg::point_2d>& hull);

// The region of a rectangle given corner after corner: four points, or five with the first
// repeated (the fifth is ignored). Fewer than four points give the default region.
cg::rectangle RegionFromCorners(const cg::point_2d* corners, size_t count);

} // namespace Vexlo::Spd2
