#include "geo2/grids/tin_shift.h"

#include "numerics/geometry/triangulation.h"
#include "geo2/grids/model_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vexlo::geo2 {

namespace {

constexpr uint16_t projected_metres = 4116;
// The search grid aims at this many triangles per cell over the covered part of the extent.
constexpr double triangles_per_cell = 10.0;
// Share of the extent that the triangles cover when the model has no areas.
constexpr double default_coverage = 0.75;
// The least coverage used for sizing: areas that add up to (nearly) nothing or to a negative net
// area (a model describing the outside of its rings) would ask for an unbounded number of cells;
// at this bound the grid has about as many cells as triangles.
constexpr double least_coverage = 0.1;

std::vector<tin_triangle> triangulate_vertices(const std::vector<tin_vertex>& vertices)
{
    std::vector<tin_triangle> triangles;
    if (vertices.size() < 3) {
        return triangles;
    }
    // Vertices without finite coordinates take no part (the triangulation refuses them);
    // `index` maps the triangulated points back to the model's vertex numbers.
    std::vector<double> xy;
    std::vector<uint32_t> index;
    xy.reserve(2 * vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const tin_vertex& v = vertices[i];
        if (std::isfinite(v.x) && std::isfinite(v.y)) {
            xy.push_back(v.x);
            xy.push_back(v.y);
            index.push_back(static_cast<uint32_t>(i));
        }
    }
    if (index.size() < 3) {
        return triangles;
    }
    try {
        const cg::planar_triangulation t = cg::triangulate(xy);
        triangles.reserve(t.triangle_count());
        for (size_t e = 0; e + 2 < t.triangle_vertices.size(); e += 3) {
            triangles.push_back({index[t.triangle_vertices[e]], index[t.triangle_vertices[e + 1]],
                                 index[t.triangle_vertices[e + 2]]});
        }
    } catch (const std::runtime_error&) {
        // Points on one line (or all equal) have no triangulation: the model stays without
        // triangles and serves no point.
        triangles.clear();
    }
    return triangles;
}

// Removes every triangle the test rejects: the last triangle moves into the gap and is tested
// next, so the order of the remaining ones changes.
template <class Reject>
void remove_triangles(std::vector<tin_triangle>& triangles, Reject reject)
{
    size_t i = 0;
    while (i < triangles.size()) {
        if (reject(triangles[i])) {
            triangles[i] = triangles.back();
            triangles.pop_back();
        } else {
            ++i;
        }
    }
}

// Selects nothing and builds the bucket grid; the network is not shared yet.
void index_network(tin_network& net)
{
    net.index.reset();
    net.x_min = net.y_min = net.x_max = net.y_max = 0.0;
    if (net.triangles.empty()) {
        return;
    }
    net.x_min = net.y_min = std::numeric_limits<double>::infinity();
    net.x_max = net.y_max = -std::numeric_limits<double>::infinity();
    for (const tin_vertex& v : net.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
            continue; // in no triangle (drop_invalid_triangles)
        }
        net.x_min = std::min(net.x_min, v.x);
        net.y_min = std::min(net.y_min, v.y);
        net.x_max = std::max(net.x_max, v.x);
        net.y_max = std::max(net.y_max, v.y);
    }
    double coverage = default_coverage;
    if (!net.areas.empty()) {
        double sum = 0.0;
        for (const tin_area& area : net.areas) {
            sum += cg::area_of_rings(area);
        }
        coverage = sum / ((net.x_max - net.x_min) * (net.y_max - net.y_min));
        if (!(coverage >= least_coverage)) {
            coverage = least_coverage;
        }
    }
    const double count = static_cast<double>(net.triangles.size());
    const auto n = static_cast<int32_t>(std::min(std::sqrt(count / (triangles_per_cell * coverage)), 65535.0));
    try {
        net.index = std::make_unique<spatial_grid<>>(net.x_min - 1.0, net.y_min - 1.0, net.x_max + 1.0,
                                                     net.y_max + 1.0, n + 1, n + 1);
    } catch (const std::invalid_argument&) {
        // An extent beyond the range of doubles has no finite stride: the search runs over every
        // triangle instead.
        return;
    }
    for (size_t t = 0; t < net.triangles.size(); ++t) {
        const tin_vertex& a = net.vertices[net.triangles[t][0]];
        const tin_vertex& b = net.vertices[net.triangles[t][1]];
        const tin_vertex& c = net.vertices[net.triangles[t][2]];
        net.index->insert(static_cast<uint32_t>(t), std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}),
                          std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}));
    }
}

// Triangles whose vertex indices lie outside the vertex list would be read out of bounds by
// every later lookup, and a vertex without finite coordinates has no place in the plane: a model
// file that names such triangles is cut down to its valid ones.
void drop_invalid_triangles(tin_network& net)
{
    const auto& v = net.vertices;
    const size_t n = v.size();
    const auto bad = [&](uint32_t i) { return i >= n || !std::isfinite(v[i].x) || !std::isfinite(v[i].y); };
    std::erase_if(net.triangles, [&](const tin_triangle& t) { return bad(t[0]) || bad(t[1]) || bad(t[2]); });
}

std::shared_ptr<tin_network> negated_copy(const tin_network& net)
{
    auto copy = std::make_shared<tin_network>();
    copy->vertices = net.vertices;
    for (tin_vertex& v : copy->vertices) {
        v.value = -v.value;
    }
    copy->triangles = net.triangles;
    copy->areas = net.areas;
    index_network(*copy);
    return copy;
}

} // namespace

tin_shift::tin_shift() : network_(std::make_shared<tin_network>())
{
    set_kinds(projected_metres, projected_metres);
}

tin_shift::tin_shift(const tin_shift& other)
    : bounded_shift(other), network_(other.network_), current_triangle_(other.current_triangle_),
      current_index_(other.current_index_)
{
}

void tin_shift::adopt(std::shared_ptr<tin_network> network)
{
    network_ = std::move(network);
    const tin_network& net = *network_;
    if (net.triangles.empty()) {
        current_index_ = -1;
        current_triangle_ = {};
    } else {
        make_current(0);
    }
    set_bounds(grid_limits{net.x_min, net.x_max, 0.0, 0.0}, grid_limits{net.y_min, net.y_max, 0.0, 0.0});
}

void tin_shift::set_model(const tin_model& model, const std::vector<tin_area>& areas)
{
    auto net = std::make_shared<tin_network>();
    net->vertices = model.vertices;
    net->triangles = model.triangles;
    net->areas = areas;
    drop_invalid_triangles(*net);
    index_network(*net);
    adopt(std::move(net));
}

void tin_shift::rebuild_triangles(bool filter)
{
    auto net = std::make_shared<tin_network>();
    net->vertices = network_->vertices;
    net->triangles = triangulate_vertices(net->vertices);
    drop_invalid_triangles(*net);
    const auto& v = net->vertices;
    if (filter && !net->triangles.empty()) {
        const double distance = tin_link_distance_m();
        const double angle = tin_link_angle_deg();
        if (distance > 0.0) {
            const double limit = distance * distance;
            const auto too_long = [&](uint32_t i, uint32_t j) {
                const double dx = v[j].x - v[i].x;
                const double dy = v[j].y - v[i].y;
                return dx * dx + dy * dy > limit;
            };
            remove_triangles(net->triangles, [&](const tin_triangle& t) {
                return too_long(t[0], t[1]) || too_long(t[1], t[2]) || too_long(t[2], t[0]);
            });
            if (net->triangles.empty()) {
                net->triangles = triangulate_vertices(v);
            }
        }
        if (angle > 0.0 && angle < 180.0) {
            const double c = std::cos(angle / degrees_per_radian);
            // Cosine of the interior angle at vertex i between the edges to j and k.
            const auto cosine = [&](uint32_t i, uint32_t j, uint32_t k) {
                const double ux = v[j].x - v[i].x, uy = v[j].y - v[i].y;
                const double wx = v[k].x - v[i].x, wy = v[k].y - v[i].y;
                const double lu = std::hypot(ux, uy), lw = std::hypot(wx, wy);
                return (ux / lu) * (wx / lw) + (uy / lu) * (wy / lw);
            };
            remove_triangles(net->triangles, [&](const tin_triangle& t) {
                return cosine(t[0], t[1], t[2]) <= c || cosine(t[1], t[2], t[0]) <= c || cosine(t[2], t[0], t[1]) <= c;
            });
        }
    }
    index_network(*net);
    adopt(std::move(net));
}

void tin_shift::build_index()
{
    auto net = std::make_shared<tin_network>();
    net->vertices = network_->vertices;
    net->triangles = network_->triangles;
    net->areas = network_->areas;
    index_network(*net);
    adopt(std::move(net));
}

void tin_shift::make_current(size_t index)
{
    const tin_network& net = *network_;
    const tin_triangle& t = net.triangles[index];
    current_triangle_ = {net.vertices[t[0]], net.vertices[t[1]], net.vertices[t[2]]};
    current_index_ = static_cast<int32_t>(index);
}

bool tin_shift::inside_triangle(const point3& p, size_t index, double tolerance) const
{
    const tin_network& net = *network_;
    const tin_triangle& t = net.triangles[index];
    const tin_vertex* v[3] = {&net.vertices[t[0]], &net.vertices[t[1]], &net.vertices[t[2]]};
    bool all_above = true;
    bool all_below = true;
    for (int i = 0; i < 3; ++i) {
        const tin_vertex& a = *v[i];
        const tin_vertex& b = *v[(i + 1) % 3];
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        const double ez = b.value - a.value;
        // Signed distance-like measure of p from the edge; the three-dimensional edge length
        // keeps steep triangles from widening the tolerance.
        const double r = (ex * (p.y - a.y) - ey * (p.x - a.x)) / std::sqrt(ex * ex + ey * ey + ez * ez);
        all_above = all_above && r >= -tolerance;
        all_below = all_below && r <= tolerance;
    }
    return all_above || all_below;
}

bool tin_shift::find_triangle(const point3& p)
{
    const tin_network& net = *network_;
    if (net.triangles.empty()) {
        return false;
    }
    const uint16_t kind = input_kind();
    const double tolerance = (kind & 0x1000)  ? 1e-4
                             : (kind & 0x100) ? 1.5696105811844188e-11
                             : (kind & 0x200) ? 8.993206178094346e-10
                                              : 1e-4;
    if (current_index_ >= 0 && inside_triangle(p, static_cast<size_t>(current_index_), tolerance)) {
        return true;
    }
    if (net.index) {
        if (const std::vector<uint32_t>* cell = net.index->find(p.x, p.y)) {
            for (const uint32_t t : *cell) {
                if (inside_triangle(p, t, tolerance)) {
                    make_current(t);
                    return true;
                }
            }
        }
    } else {
        for (size_t t = 0; t < net.triangles.size(); ++t) {
            if (inside_triangle(p, t, tolerance)) {
                make_current(t);
                return true;
            }
        }
    }
    make_current(0);
    return false;
}

bool tin_shift::any_area_contains(const point3& p, bool outer_boundary_excluded, bool hole_boundary_excluded) const
{
    const cg::point_2d q{p.x, p.y};
    for (const tin_area& area : network_->areas) {
        if (cg::point_inside_area(q, area, outer_boundary_excluded, hole_boundary_excluded)) {
            return true;
        }
    }
    return false;
}

bool tin_shift::contains(const point3& p) const
{
    return bounded_shift::contains(p) && (network_->areas.empty() || any_area_contains(p, false, false));
}

bool tin_shift::contains_strictly(const point3& p) const
{
    return bounded_shift::contains_strictly(p) && (network_->areas.empty() || any_area_contains(p, true, true));
}

bool tin_shift::prepare_for(point3& p)
{
    if (!has_triangles() || !contains(p)) {
        return false;
    }
    return find_triangle(p);
}

point3 tin_shift::apply(const point3& p) const
{
    const tin_vertex& a = current_triangle_[0];
    const tin_vertex& b = current_triangle_[1];
    const tin_vertex& c = current_triangle_[2];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.value - a.value;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.value - a.value;
    double nx = uy * vz - uz * vy;
    double ny = uz * vx - ux * vz;
    double nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= length;
    ny /= length;
    nz /= length;
    const double plane = (nx * a.x + ny * a.y + nz * a.value - nx * p.x - ny * p.y) / nz;
    return {p.x, p.y, p.z - plane};
}

std::unique_ptr<transform> tin_shift::inverse() const
{
    auto reverse = std::make_unique<reverse_tin_shift>(*this);
    reverse->adopt(negated_copy(*network_));
    reverse->set_reserved(0, -reserved(0));
    return reverse;
}

std::unique_ptr<transform> reverse_tin_shift::inverse() const
{
    auto forward = std::make_unique<tin_shift>(*this);
    forward->adopt(negated_copy(network()));
    forward->set_reserved(0, -reserved(0));
    return forward;
}

} // namespace Vexlo::geo2
