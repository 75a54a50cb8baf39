// The planar area of the spatial queries over processed-sounding files: empty, the whole plane,
// an axis-parallel box, an oriented rectangle, one polygon, or a set of rings (outer rings and
// holes; a set whose holes enclose more than its outer rings is the plane with holes).
// Coordinates are the survey's grid coordinates in any one unit.
#pragma once

#include "numerics/geometry/area_measures.h"
#include "spd2/records/ping_geometry.h"

#include <cstdint>

namespace Vexlo::cg {

class region {
public:
    enum Kind : int32_t {
        kEmpty = 0,
        kPlane = 1,
        kBox = 2,
        kRectangle = 3,
        kPolygon = 4,
        kRings = 5,          // net area (outer minus holes) at least 0
        kPlaneWithHoles = 6, // net area below 0: everything outside the rings
    };

    // Empty, or the whole plane.
    explicit region(bool whole_plane = false);
    // Intervals [min_x, max_x] x [min_y, max_y]; an inverted interval gives the empty region,
    // or the whole plane when whole_plane is set (the same rule for the other unusable inputs
    // below).
    static region from_bounds(double min_x, double max_x, double min_y, double max_y, bool whole_plane = false);
    // A box by its corners; four zeros also count as unusable.
    static region from_box(double min_x, double min_y, double max_x, double max_y, bool whole_plane = false);
    // A direction whose squared length differs from 1 by more than 1e-4 is unusable. An
    // axis-parallel rectangle becomes a box; another one is kept with its direction turned
    // into the first quadrant (the same corners).
    static region from_rectangle(const rectangle& r, bool whole_plane = false);
    // Only empty rings: unusable. One outer ring that is a rectangle (4 points, or 5 closed)
    // becomes that rectangle; one other outer ring a polygon; otherwise a ring set.
    static region from_rings(const area_rings& rings, bool whole_plane = false);

    Kind kind() const { return kind_; }
    double min_x() const { return min_x_; }
    double max_x() const { return max_x_; }
    double min_y() const { return min_y_; }
    double max_y() const { return max_y_; }
    const rectangle& rect() const { return rect_; }
    const area_rings& rings() const { return rings_; }

    // Closed boxes and rectangles: touching counts (within a few units in the last place).
    bool intersects(double min_x, double min_y, double max_x, double max_y) const;
    bool intersects(const rectangle& r) const;
    bool intersects(const area_rings& rings) const;
    bool intersects(const region& other) const;
    // intersects(r) for a rectangle whose corner box (r.bounds()) is known to meet the
    // region's bounds as closed boxes (a spatial index's candidate): the same answer, with
    // the test of the two boxes left out where it could only pass.
    bool intersects_candidate(const rectangle& r) const;

    // Exact equality of what defines each kind (hole flags aside).
    bool operator==(const region& other) const;
    bool near(const region& other, double tolerance) const;

private:
    void set_box(double min_x, double max_x, double min_y, double max_y);
    bool rings_meet_box(double min_x, double min_y, double max_x, double max_y) const;
    bool rings_meet_rectangle(const rectangle& r) const;
    bool contains_point(const point_2d& p) const; // polygon kinds

    Kind kind_ = kEmpty;
    double min_x_;
    double max_x_;
    double min_y_;
    double max_y_;
    rectangle rect_;
    area_rings rings_;
};

// Whether the areas of two ring sets (parity over their rings, inverted for a negative net
// area) have a point in common; boundaries count.
bool ring_sets_intersect(const area_rings& a, const area_rings& b);

} // namespace Vexlo::cg
