// A height shift from a triangulated irregular network (TIN): vertices in projected metres, each
// carrying a value (a geoid separation or a height correction), joined into triangles.
// tin_shift finds the triangle under a point and subtracts the value of the plane through the
// triangle's three vertices from the point's height; reverse_tin_shift adds it.
//
// The network (vertices, triangles, areas and the bucket grid of the triangle search) is built
// once and then only read, so copies share it: copying a shift never copies the triangles or
// rebuilds the search grid. Each copy keeps its own current triangle, which the search writes:
// one thread at a time per shift.
#pragma once

#include "geo2/grids/bounded_shift.h"
#include "geo2/grids/spatial_grid.h"
#include "geo2/grids/tin_loader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vexlo::geo2 {

// The shared, read-only network of a TIN shift.
struct tin_network {
    std::vector<tin_vertex> vertices;
    std::vector<tin_triangle> triangles;
    std::vector<tin_area> areas;
    // Buckets of triangle indices; none without triangles.
    std::unique_ptr<spatial_grid<>> index;
    // Bounds of all vertices (all zero without triangles).
    double x_min = 0.0;
    double y_min = 0.0;
    double x_max = 0.0;
    double y_max = 0.0;
};

class tin_shift : public bounded_shift {
public:
    // Empty network, no index, zero current triangle, current index -1; kinds 4116 (projected
    // metres).
    tin_shift();
    // Shares the other's network; copies the bounded shift part and the current triangle.
    tin_shift(const tin_shift& other);
    ~tin_shift() override = default;

    // {x, y, h - P}, P the plane value of the current triangle at (x, y): callers run
    // prepare_for first.
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<tin_shift>(*this); }
    // A reverse_tin_shift over the same network with the values negated, and the offset negated.
    std::unique_ptr<transform> inverse() const override;
    const std::type_info& type() const override { return typeid(tin_shift); }
    uint32_t tag() const override { return make_tag("ftin"); }

    // Copies the bounded shift part only.
    void assign(const bounded_shift& other) override { bounded_shift::assign(other); }
    // False without triangles or outside (contains); else find_triangle. The point is not moved.
    bool prepare_for(point3& p) override;
    // The inclusive bounds test and, when there are areas, a point in at least one area with
    // ring edges counting as inside.
    bool contains(const point3& p) const override;
    // The strict bounds test and, when there are areas, a point in at least one area with ring
    // edges counting as outside.
    bool contains_strictly(const point3& p) const override;

    // Takes the vertices, triangles and areas, then build_index.
    void set_model(const tin_model& model, const std::vector<tin_area>& areas);
    // Triangulates the vertices (no triangles for fewer than 3 vertices or points on one line);
    // with the filter, removes triangles with an edge longer than the setting
    // "tin_link_distance_m" (unless that removes all) and then those with an angle of at least
    // "tin_link_angle_deg". Empties the areas, then build_index.
    void rebuild_triangles(bool filter);
    // Selects triangle 0 and sets the bounds, then builds the bucket grid of the triangle search.
    void build_index();
    // Makes the triangle holding the point (within the tolerance of the input unit) current:
    // the current one is tested first, then those of the point's bucket. No hit: triangle 0
    // becomes current and the answer is false. Allocates nothing.
    bool find_triangle(const point3& p);
    bool any_area_contains(const point3& p, bool outer_boundary_excluded, bool hole_boundary_excluded) const;
    bool has_triangles() const { return !network_->triangles.empty(); }
    size_t triangle_count() const { return network_->triangles.size(); }
    const tin_network& network() const { return *network_; }
    int32_t current_index() const { return current_index_; }
    const std::array<tin_vertex, 3>& current_triangle() const { return current_triangle_; }

private:
    friend class reverse_tin_shift;
    // Replaces the network (never written again), selects triangle 0 and takes its bounds.
    void adopt(std::shared_ptr<tin_network> network);
    bool inside_triangle(const point3& p, size_t index, double tolerance) const;
    void make_current(size_t index);

    std::shared_ptr<const tin_network> network_;
    std::array<tin_vertex, 3> current_triangle_{};
    int32_t current_index_ = -1;
};

class reverse_tin_shift : public tin_shift {
public:
    reverse_tin_shift() = default;
    reverse_tin_shift(const reverse_tin_shift&) = default;
    explicit reverse_tin_shift(const tin_shift& forward) : tin_shift(forward) {}

    std::unique_ptr<transform> clone() const override { return std::make_unique<reverse_tin_shift>(*this); }
    // A tin_shift over the network with the values negated back, and the offset negated.
    std::unique_ptr<transform> inverse() const override;
    const std::type_info& type() const override { return typeid(reverse_tin_shift); }
    uint32_t tag() const override { return make_tag("rtin"); }
};

} // namespace Vexlo::geo2
