// Delaunay triangulation of plane points by a radial sweep: a seed triangle near the centre of
// the points, the other points inserted in order of their distance from the seed's circumcentre,
// each joined to the part of the convex hull it sees, and every new triangle made locally
// Delaunay by edge flips. Expected O(n log n); no recursion.
//
// Orientation and in-circle tests are exact (robust_predicates.h). Points that coincide (within
// 2^-52 relative to their magnitude in both coordinates) with the point before them in the
// insertion order or with a seed are left out: they appear in no triangle. Every other point is
// a vertex, also one that rounding of the distances puts after points that already enclose it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo::cg {

inline constexpr uint32_t no_index = 0xFFFFFFFFu;

// The result of triangulate. Indices are 32-bit; no_index stands for none.
struct planar_triangulation {
    // The caller's flat coordinates x0, y0, x1, y1, ...; they must outlive the object.
    const std::vector<double>* points = nullptr;
    // Three point indices per triangle, each triangle clockwise (x right, y up). Entry e is
    // half-edge e: it belongs to triangle e / 3 and starts at triangle_vertices[e].
    std::vector<uint32_t> triangle_vertices;
    // For each half-edge the one of the neighbouring triangle running the other way along the
    // same edge; no_index on the convex hull.
    std::vector<uint32_t> opposite_half_edges;
    // One entry per point: its hull neighbours and a half-edge of the hull triangle at it (only
    // meaningful for hull points; a point taken off the hull has hull_following equal to itself).
    std::vector<uint32_t> hull_previous;
    std::vector<uint32_t> hull_following;
    std::vector<uint32_t> hull_triangle;
    uint32_t hull_first = no_index;
    // Hull points by pseudo-angle around the centre, for finding a visible hull edge.
    std::vector<uint32_t> angle_buckets;
    size_t bucket_count = 0;
    double centre_x = 0.0;
    double centre_y = 0.0;
    std::vector<uint32_t> flip_stack;

    size_t triangle_count() const { return triangle_vertices.size() / 3; }
    // Sum over the hull ring of (x_e - x_p) (y_e + y_p), p the point before e, compensated
    // (Neumaier) summation; twice the hull's area, not halved.
    double hull_area_sum() const;
};

// Throws std::runtime_error "could not find first point" (no points), "could not find second
// point" (every point coincides with the first seed), "not triangulation" (all points on one
// line), "point coordinate is not a finite number" (NaN or infinity anywhere), "point coordinate
// is out of range" (a magnitude above 1e75, where the sweep's circumcentres overflow) or "Cannot link
// edge" (inconsistent half-edges; does not occur for consistent input).
planar_triangulation triangulate(const std::vector<double>& coordinates);

} // namespace Vexlo::cg
