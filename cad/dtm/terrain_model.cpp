/*
 * Links points into a triangle mesh in x and y and answers heights, neighbours, contour lines and
 * profiles from the triangles that pass the limits. link fills a model in a fixed order: check the
 * points, triangulate, filter, build the grid, then collect the links; the grid and links cover
 * the kept triangles only. Inside, triangles refer to points by index, while results carry the
 * callers' point numbers. Height lookups go through the grid, whereas contours and profiles scan
 * every triangle. The inside test in find_triangle and the clipping in profile both rely on the
 * counter-clockwise corner order that link sets up.
 */
#include "cad/dtm/terrain_model.h"

#include "numerics/geometry/robust_predicates.h"
#include "numerics/geometry/triangulation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace Vexlo::cad::dtm {

namespace {

// Largest number of contour levels one call may produce.
constexpr double max_contour_levels = 100000.0;

// Compares squares, which saves a root, and the strict test keeps an edge of exactly the limit: a
// limit of sqrt(2) squares to 2.0000000000000004, so the diagonal of a unit square, with square 2,
// stays.
bool breaks_distance(const terrain_point& a, const terrain_point& b, double max_distance)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return dx * dx + dy * dy > max_distance * max_distance;
}

// The cosine of the angle at corner a between the edges to b and c.
double corner_cosine(const terrain_point& a, const terrain_point& b, const terrain_point& c)
{
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - a.x, vy = c.y - a.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    // An edge of no length has no direction; the cosine 1 stands for an angle of 0, so such a
    // corner does not break the angle limit and nothing is divided by zero.
    if (lu == 0.0 || lv == 0.0) {
        return 1.0;
    }
    return (ux * vx + uy * vy) / (lu * lv);
}

// Applies the distance limit first and the angle limit to what it left. Only the distance limit
// falls back when it would remove everything; the angle limit may return an empty list, which link
// turns into an exception.
std::vector<uint32_t> filter_triangles(const std::vector<terrain_point>& p, const std::vector<uint32_t>& all,
                                       const link_limits& limits)
{
    std::vector<uint32_t> kept = all;
    if (limits.max_distance > 0.0) {
        std::vector<uint32_t> near;
        for (size_t t = 0; t + 2 < all.size(); t += 3) {
            const auto& a = p[all[t]];
            const auto& b = p[all[t + 1]];
            const auto& c = p[all[t + 2]];
            if (!breaks_distance(a, b, limits.max_distance) && !breaks_distance(b, c, limits.max_distance) &&
                !breaks_distance(c, a, limits.max_distance)) {
                near.insert(near.end(), {all[t], all[t + 1], all[t + 2]});
            }
        }
        if (!near.empty()) {
            kept = std::move(near);
        }
    }
    if (limits.max_angle > 0.0 && limits.max_angle < M_PI) {
        // The cosine falls as the angle grows from 0 to pi, so an angle below the limit has a
        // cosine above c. At 90 degrees c is about 6e-17, and a right angle with cosine 0 fails
        // the test, so its triangle goes.
        const double c = std::cos(limits.max_angle);
        std::vector<uint32_t> narrow;
        for (size_t t = 0; t + 2 < kept.size(); t += 3) {
            const auto& a = p[kept[t]];
            const auto& b = p[kept[t + 1]];
            const auto& d = p[kept[t + 2]];
            if (corner_cosine(a, b, d) > c && corner_cosine(b, d, a) > c && corner_cosine(d, a, b) > c) {
                narrow.insert(narrow.end(), {kept[t], kept[t + 1], kept[t + 2]});
            }
        }
        kept = std::move(narrow);
    }
    return kept;
}

// The height of the plane through the triangle's corners at (x, y), by barycentric weights.
double plane_height(const terrain_point& a, const terrain_point& b, const terrain_point& c, double x, double y)
{
    // Each weight is twice the signed area of the triangle formed by the position and the two
    // other corners. For corners (0,0), (2,0), (0,2) and position (0.5,0.5) the weights are 2, 1
    // and 1; heights 0, 10 and 20 give 30 / 4 = 7.5. Dividing by the sum cancels the sign of the
    // orientation.
    const double wa = (b.x - x) * (c.y - y) - (b.y - y) * (c.x - x);
    const double wb = (c.x - x) * (a.y - y) - (c.y - y) * (a.x - x);
    const double wc = (a.x - x) * (b.y - y) - (a.y - y) * (b.x - x);
    const double sum = wa + wb + wc;
    // Corners on one line span no plane, so their mean height is used instead of dividing by zero.
    if (sum == 0.0) {
        return (a.z + b.z + c.z) / 3.0;
    }
    return (wa * a.z + wb * b.z + wc * c.z) / sum;
}

} // namespace

terrain_model terrain_model::link(const std::vector<terrain_point>& points, const link_limits& limits)
{
    if (points.size() < 3) {
        throw std::invalid_argument("terrain model needs at least three points");
    }
    std::vector<double> flat;
    flat.reserve(points.size() * 2);
    for (const auto& p : points) {
        // Checked before the triangulation, so that no NaN or infinity reaches it or the box
        // computed in build_index.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            throw std::invalid_argument("terrain point coordinate is not a finite number");
        }
        flat.push_back(p.x);
        flat.push_back(p.y);
    }
    const cg::planar_triangulation tri = cg::triangulate(flat);
    terrain_model model;
    // All points are kept, even those no kept triangle uses, because the triangle corners are
    // indices into this list.
    model.points_ = points;
    std::vector<uint32_t> all;
    all.reserve(tri.triangle_vertices.size());
    for (size_t t = 0; t + 2 < tri.triangle_vertices.size(); t += 3) {
        // The triangulation runs clockwise; the model keeps its triangles counter-clockwise.
        all.insert(all.end(), {tri.triangle_vertices[t], tri.triangle_vertices[t + 2], tri.triangle_vertices[t + 1]});
    }
    model.corners_ = filter_triangles(model.points_, all, limits);
    if (model.corners_.empty()) {
        throw std::runtime_error("no triangle within the link limits");
    }
    model.build_index();
    // Keyed by point number, not index, so points that share a number share one entry. The map's
    // ascending order carries over to links_, and the binary search in links_at depends on it.
    std::map<int32_t, std::vector<int32_t>> links;
    for (size_t t = 0; t < model.triangle_count(); ++t) {
        for (int k = 0; k < 3; ++k) {
            auto& list = links[model.points_[model.corners_[3 * t + k]].number];
            list.push_back(model.points_[model.corners_[3 * t + (k + 1) % 3]].number);
            list.push_back(model.points_[model.corners_[3 * t + (k + 2) % 3]].number);
        }
    }
    for (auto& [number, list] : links) {
        // An edge shared by two triangles adds the same neighbour twice; sorting brings the copies
        // together so that unique can drop them.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        model.links_.emplace_back(number, std::move(list));
    }
    return model;
}

// Builds the grid as one flat array in two passes over the triangles: the first counts the entries
// of each cell, the second writes them at the offsets derived from the counts. It needs corners_
// to be final and not empty.
void terrain_model::build_index()
{
    double max_x = -INFINITY, max_y = -INFINITY;
    min_x_ = INFINITY;
    min_y_ = INFINITY;
    for (const uint32_t v : corners_) {
        min_x_ = std::min(min_x_, points_[v].x);
        min_y_ = std::min(min_y_, points_[v].y);
        max_x = std::max(max_x, points_[v].x);
        max_y = std::max(max_y, points_[v].y);
    }
    // The lower bound keeps the width above zero, as the cell size is a divisor here and in
    // find_triangle.
    const double w = std::max(max_x - min_x_, 1e-9 * std::max(1.0, std::fabs(min_x_)));
    const double h = std::max(max_y - min_y_, 1e-9 * std::max(1.0, std::fabs(min_y_)));
    // About two triangles per cell, in cells about as wide as high.
    const double cells = std::max(1.0, static_cast<double>(triangle_count()) / 2.0);
    // For 200 triangles in a box 400 wide and 100 high, cells is 100, which gives sqrt(400) = 20
    // columns and 5 rows, each cell 20 by 20. The clamp keeps at least one column and bounds the
    // memory of the grid.
    columns_ = static_cast<size_t>(std::clamp(std::sqrt(cells * w / h), 1.0, 4096.0));
    rows_ = static_cast<size_t>(std::clamp(cells / static_cast<double>(columns_), 1.0, 4096.0));
    cell_w_ = w / static_cast<double>(columns_);
    cell_h_ = h / static_cast<double>(rows_);
    auto column = [&](double x) {
        // Clamping puts a corner on the far edge of the box, where the quotient equals the column
        // count, into the last cell, the same cell find_triangle picks for it.
        return static_cast<size_t>(std::clamp(std::floor((x - min_x_) / cell_w_), 0.0, double(columns_ - 1)));
    };
    auto row = [&](double y) {
        return static_cast<size_t>(std::clamp(std::floor((y - min_y_) / cell_h_), 0.0, double(rows_ - 1)));
    };
    std::vector<uint32_t> counts(columns_ * rows_ + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            cell_start_.assign(counts.size(), 0);
            // Running sums of the counts: 2, 0, 3 become the offsets 0, 2, 2, 5. The extra last
            // entry is the total, so every cell's list ends where the next one starts, with no
            // special case for the last cell.
            for (size_t i = 1; i < counts.size(); ++i) {
                cell_start_[i] = cell_start_[i - 1] + counts[i - 1];
            }
            cell_triangles_.assign(cell_start_.back(), 0);
            // In the second pass the counts start again from zero and serve as the write position
            // within each cell.
            std::fill(counts.begin(), counts.end(), 0);
        }
        for (size_t t = 0; t < triangle_count(); ++t) {
            const auto& a = points_[corners_[3 * t]];
            const auto& b = points_[corners_[3 * t + 1]];
            const auto& c = points_[corners_[3 * t + 2]];
            const size_t c0 = column(std::min({a.x, b.x, c.x})), c1 = column(std::max({a.x, b.x, c.x}));
            const size_t r0 = row(std::min({a.y, b.y, c.y})), r1 = row(std::max({a.y, b.y, c.y}));
            for (size_t r = r0; r <= r1; ++r) {
                for (size_t k = c0; k <= c1; ++k) {
                    const size_t cell = r * columns_ + k;
                    if (pass == 1) {
                        cell_triangles_[cell_start_[cell] + counts[cell]] = static_cast<uint32_t>(t);
                    }
                    ++counts[cell];
                }
            }
        }
    }
}

int terrain_model::find_triangle(double x, double y) const
{
    // A NaN would pass the range test below, since all its comparisons are false, and converting
    // it to an index is undefined. A default-built model has no cells to look in.
    if (corners_.empty() || !std::isfinite(x) || !std::isfinite(y)) {
        return -1;
    }
    const double fx = std::floor((x - min_x_) / cell_w_);
    const double fy = std::floor((y - min_y_) / cell_h_);
    // A position on the box's far edge belongs to the last cell.
    const double cx = fx == double(columns_) ? fx - 1 : fx;
    // This also takes a position less than one cell beyond the far edge into the last cell; the
    // orientation tests then reject it.
    const double cy = fy == double(rows_) ? fy - 1 : fy;
    if (cx < 0 || cy < 0 || cx >= double(columns_) || cy >= double(rows_)) {
        return -1;
    }
    const size_t cell = static_cast<size_t>(cy) * columns_ + static_cast<size_t>(cx);
    for (uint32_t i = cell_start_[cell]; i < cell_start_[cell + 1]; ++i) {
        const uint32_t t = cell_triangles_[i];
        const auto& a = points_[corners_[3 * t]];
        const auto& b = points_[corners_[3 * t + 1]];
        const auto& c = points_[corners_[3 * t + 2]];
        // Inside means left of or on all three edges in counter-clockwise order. On a shared edge
        // or corner several triangles qualify, and the one with the lowest index wins, as the cell
        // lists are in ascending order.
        if (cg::orientation_sign(a.x, a.y, b.x, b.y, x, y) >= 0 && cg::orientation_sign(b.x, b.y, c.x, c.y, x, y) >= 0 &&
            cg::orientation_sign(c.x, c.y, a.x, a.y, x, y) >= 0) {
            return static_cast<int>(t);
        }
    }
    return -1;
}

elevation terrain_model::at(double x, double y) const
{
    elevation e;
    const int t = find_triangle(x, y);
    // The untouched default result is the answer outside the model: inside false, height 0 and
    // vertex numbers 0.
    if (t < 0) {
        return e;
    }
    const auto& a = points_[corners_[3 * t]];
    const auto& b = points_[corners_[3 * t + 1]];
    const auto& c = points_[corners_[3 * t + 2]];
    e.inside = true;
    e.z = plane_height(a, b, c, x, y);
    e.vertices = {a.number, b.number, c.number};
    return e;
}

const std::vector<int32_t>& terrain_model::links_at(int32_t number) const
{
    // A static empty list lets the method return a reference for unknown numbers too; a reference
    // to a found list lives only as long as the model.
    static const std::vector<int32_t> none;
    const auto at = std::lower_bound(links_.begin(), links_.end(), number,
                                     [](const auto& entry, int32_t n) { return entry.first < n; });
    return at != links_.end() && at->first == number ? at->second : none;
}

std::vector<int32_t> terrain_model::vertex_numbers() const
{
    std::vector<int32_t> out;
    out.reserve(links_.size());
    for (const auto& entry : links_) {
        out.push_back(entry.first);
    }
    return out;
}

std::vector<contour_line> terrain_model::contours(double interval, double base) const
{
    // Written as a negated comparison so that a NaN interval is refused as well.
    if (!(interval > 0.0) || !std::isfinite(interval) || !std::isfinite(base)) {
        throw std::invalid_argument("contour interval must be positive and finite");
    }
    double low = INFINITY, high = -INFINITY;
    for (const uint32_t v : corners_) {
        low = std::min(low, points_[v].z);
        high = std::max(high, points_[v].z);
    }
    std::vector<contour_line> out;
    if (corners_.empty()) {
        return out;
    }
    // Heights from 0 to 10 with interval 2 and base 1 give k from 0 to 4, the levels 1, 3, 5, 7
    // and 9. When no level falls in the range, k1 is below k0 and the loop does not run.
    const double k0 = std::ceil((low - base) / interval);
    const double k1 = std::floor((high - base) / interval);
    if (k1 - k0 + 1 > max_contour_levels) {
        throw std::invalid_argument("too many contour levels");
    }
    using edge = std::pair<uint32_t, uint32_t>;
    // k stays a double, so a base far from the heights cannot overflow an integer, and each level
    // is computed from k, so rounding does not add up from level to level.
    for (double k = k0; k <= k1; ++k) {
        const double level = base + k * interval;
        // Each crossed triangle gives one segment between two of its edges. A corner at the
        // level counts as above it, so every crossed edge has one corner on each side.
        std::vector<std::array<edge, 2>> segments;
        std::map<edge, std::vector<size_t>> at_edge;
        for (size_t t = 0; t < triangle_count(); ++t) {
            std::array<edge, 2> seg{};
            int n = 0;
            for (int j = 0; j < 3; ++j) {
                const uint32_t u = corners_[3 * t + j], v = corners_[3 * t + (j + 1) % 3];
                if ((points_[u].z >= level) != (points_[v].z >= level) && n < 2) {
                    // The smaller index goes first, so both triangles on an edge use the same key.
                    // crossing then also interpolates from the same end, and a closed line's last
                    // point equals its first exactly.
                    seg[n++] = {std::min(u, v), std::max(u, v)};
                }
            }
            // Going round three corners, the side of the level changes either twice or not at all.
            // A level equal to the lowest height has every corner above it and gives no segment.
            if (n == 2) {
                at_edge[seg[0]].push_back(segments.size());
                at_edge[seg[1]].push_back(segments.size());
                segments.push_back(seg);
            }
        }
        auto crossing = [&](const edge& e) {
            const auto& a = points_[e.first];
            const auto& b = points_[e.second];
            // The two heights lie on different sides of the level, so they differ and the divisor
            // is not zero. Heights 2 and 6 at level 3 give f = 0.25, a quarter of the way along
            // the edge.
            const double f = (level - a.z) / (b.z - a.z);
            return std::array<double, 2>{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
        };
        std::vector<bool> used(segments.size(), false);
        auto other_segment = [&](const edge& e, size_t s) -> long {
            for (const size_t o : at_edge[e]) {
                if (o != s && !used[o]) {
                    return static_cast<long>(o);
                }
            }
            return -1;
        };
        // Open lines first start at an edge with one segment (the model's border); the rest close.
        std::vector<size_t> order;
        for (size_t s = 0; s < segments.size(); ++s) {
            if (at_edge[segments[s][0]].size() == 1 || at_edge[segments[s][1]].size() == 1) {
                order.push_back(s);
            }
        }
        // Border segments are now listed twice; the used test below skips those already walked.
        // Starting with a closed-line segment first could begin an open line in its middle and
        // split it.
        for (size_t s = 0; s < segments.size(); ++s) {
            order.push_back(s);
        }
        for (const size_t start : order) {
            if (used[start]) {
                continue;
            }
            contour_line line;
            line.level = level;
            // Walk from the end that is on the border, if either is.
            edge from = at_edge[segments[start][0]].size() == 1 ? segments[start][0] : segments[start][1];
            if (at_edge[segments[start][0]].size() != 1 && at_edge[segments[start][1]].size() != 1) {
                from = segments[start][0];
            }
            const edge first = from;
            line.points.push_back(crossing(from));
            size_t s = start;
            while (true) {
                used[s] = true;
                // A segment may be stored in either direction, so the walk leaves by the edge it
                // did not enter through.
                const edge to = segments[s][0] == from ? segments[s][1] : segments[s][0];
                line.points.push_back(crossing(to));
                // Back at the starting edge the line is closed, with its first point just
                // repeated. For segments between edges e0-e1, e1-e2 and e2-e0 the points are those
                // of e0, e1, e2 and e0.
                if (to == first) {
                    break;
                }
                const long next = other_segment(to, s);
                if (next < 0) {
                    break;
                }
                from = to;
                s = static_cast<size_t>(next);
            }
            out.push_back(std::move(line));
        }
    }
    return out;
}

// Clips the segment against each triangle in terms of s, which runs from 0 at the start to 1 at
// the end, then sorts the pieces by entry and joins those that meet.
std::vector<profile_point> terrain_model::profile(double x1, double y1, double x2, double y2) const
{
    std::vector<profile_point> out;
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return out;
    }
    struct piece {
        double t0, t1;
        size_t triangle;
    };
    std::vector<piece> pieces;
    for (size_t t = 0; t < triangle_count(); ++t) {
        double t0 = 0.0, t1 = 1.0;
        bool empty = false;
        for (int j = 0; j < 3 && !empty; ++j) {
            const auto& a = points_[corners_[3 * t + j]];
            const auto& b = points_[corners_[3 * t + (j + 1) % 3]];
            // Inside is left of a -> b: f(s) = cross(b - a, p(s) - a) >= 0, linear in s.
            const double ex = b.x - a.x, ey = b.y - a.y;
            const double f0 = ex * (y1 - a.y) - ey * (x1 - a.x);
            const double slope = ex * dy - ey * dx;
            // The segment runs parallel to this edge, so it lies wholly on one side; exactly on
            // the edge still counts as inside.
            if (slope == 0.0) {
                empty = f0 < 0.0;
            } else if (slope > 0.0) {
                // With a positive slope the segment enters at the edge, otherwise it leaves there.
                // From (-5,2) to (15,2), the downward edge from (0,10) to (0,0) gives f0 = -50 and
                // slope 200, so t0 = 0.25, a distance of 5.
                t0 = std::max(t0, -f0 / slope);
            } else {
                t1 = std::min(t1, -f0 / slope);
            }
            empty = empty || t0 > t1;
        }
        // A segment that only touches a corner has a piece of no length and is dropped.
        if (!empty && t1 > t0) {
            pieces.push_back({t0, t1, t});
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](const piece& a, const piece& b) { return a.t0 < b.t0; });
    int32_t section = 0;
    double reached = -1.0;
    // Neighbouring triangles may compute slightly different s for their shared edge; a difference
    // up to this fraction of the length does not start a new section.
    const double gap = 1e-12;
    for (const piece& p : pieces) {
        const auto& a = points_[corners_[3 * p.triangle]];
        const auto& b = points_[corners_[3 * p.triangle + 1]];
        const auto& c = points_[corners_[3 * p.triangle + 2]];
        auto point_at = [&](double s) {
            const double x = x1 + s * dx, y = y1 + s * dy;
            return profile_point{s * length, x, y, plane_height(a, b, c, x, y), section};
        };
        // The section must advance before the entry point is written, because point_at reads it by
        // reference. Pieces 0.1-0.3, 0.3-0.5 and 0.7-0.9 give points at 0.1, 0.3 and 0.5 in
        // section 0, and 0.7 and 0.9 in section 1.
        if (reached >= 0.0 && p.t0 > reached + gap) {
            ++section;
        }
        if (reached < 0.0 || p.t0 > reached + gap) {
            out.push_back(point_at(p.t0));
        }
        // A segment along a shared edge yields the same piece from both triangles; the second
        // reaches no further and adds nothing, so distances keep increasing.
        if (p.t1 > reached) {
            out.push_back(point_at(p.t1));
            reached = p.t1;
        }
    }
    return out;
}

} // namespace Vexlo::cad::dtm
