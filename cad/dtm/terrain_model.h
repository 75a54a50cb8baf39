// The terrain model (DTM) of a layer of a CAD project: the Delaunay triangulation of the layer's
// points in x and y, less the triangles that break the link limits, with elevations interpolated
// linearly in the triangle that holds a position (found through a uniform grid of cells over the
// triangles' boxes), contour lines at regular levels and profiles along a straight line.
//
// Points are identified by the caller's point numbers; coordinates are project units (x east,
// y north, z up). A model is built once and then only read: lookups are safe from several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Vexlo::cad::dtm {

struct terrain_point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int32_t number = 0; // the point number the model reports for the vertex
};

// Limits on the links (triangle edges) of a model. A triangle with an edge longer than
// max_distance (measured in x and y; an edge of exactly that length stays) or an interior angle
// of max_angle or more is left out. max_distance <= 0 and max_angle <= 0 or >= pi disable the
// limit. When the distance limit would leave no triangle, the unlimited triangulation is used
// and only the angle limit applies.
struct link_limits {
    double max_angle = 0.0; // radians
    double max_distance = 0.0;
};

struct elevation {
    bool inside = false;         // false: the position lies in no triangle of the model
    double z = 0.0;              // linear in the triangle; 0 when not inside
    std::array<int32_t, 3> vertices{0, 0, 0}; // point numbers of the triangle's corners
};

// One contour line: the points where the model crosses `level`, in order along the line; closed
// lines repeat their first point at the end.
struct contour_line {
    double level = 0.0;
    std::vector<std::array<double, 2>> points;
};

// One point of a profile along a line: its distance from the line's start, its position and the
// model's height there. Points run from the start to the end; a profile leaves the model where it
// leaves the triangles and enters again as a new section (`section` counts from 0).
struct profile_point {
    double distance = 0.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int32_t section = 0;
};

class terrain_model {
public:
    terrain_model() = default;

    // Triangulates the points. Throws std::invalid_argument "terrain model needs at least three
    // points" or "terrain point coordinate is not a finite number", and std::runtime_error when
    // the points do not span a triangle ("not triangulation") or the limits leave none ("no
    // triangle within the link limits").
    static terrain_model link(const std::vector<terrain_point>& points, const link_limits& limits);

    size_t triangle_count() const { return corners_.size() / 3; }
    // Indices into points() of triangle t's corners, counter-clockwise.
    std::array<uint32_t, 3> triangle(size_t t) const
    {
        return {corners_[3 * t], corners_[3 * t + 1], corners_[3 * t + 2]};
    }
    const std::vector<terrain_point>& points() const { return points_; }

    // Height at (x, y). A position on an edge or corner counts as inside.
    elevation at(double x, double y) const;

    // Point numbers linked to `number` by an edge of a kept triangle, in increasing order; empty
    // for a number that is no vertex.
    const std::vector<int32_t>& links_at(int32_t number) const;
    // The point numbers of the triangles' corners, ascending.
    std::vector<int32_t> vertex_numbers() const;

    // Contours at every level base + k * interval (k any integer) between the lowest and highest
    // vertex. Throws std::invalid_argument "contour interval must be positive and finite" and
    // "too many contour levels" (more than 100,000).
    std::vector<contour_line> contours(double interval, double base) const;

    // The model's heights along the segment from (x1, y1) to (x2, y2): where it enters and
    // leaves each triangle, in order of distance. Empty when the segment misses the model.
    std::vector<profile_point> profile(double x1, double y1, double x2, double y2) const;

private:
    int find_triangle(double x, double y) const; // -1 when none
    void build_index();

    std::vector<terrain_point> points_;
    std::vector<uint32_t> corners_; // 3 per triangle, counter-clockwise
    // Uniform grid over the model's box: each cell lists the triangles whose box meets it.
    double min_x_ = 0.0, min_y_ = 0.0, cell_w_ = 1.0, cell_h_ = 1.0;
    size_t columns_ = 0, rows_ = 0;
    std::vector<uint32_t> cell_start_; // columns_ * rows_ + 1 offsets into cell_triangles_
    std::vector<uint32_t> cell_triangles_;
    // Point number -> the point numbers linked to it, ascending.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> links_;
};

} // namespace Vexlo::cad::dtm
