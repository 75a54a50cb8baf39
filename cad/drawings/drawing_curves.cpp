// The entities this reader draws itself (dxf_drawn_here): a SPLINE or HELIX evaluated by de
// Boor's algorithm, a MESH as the boundaries of its faces.
#include "cad/drawings/drawing_scan.h"
#include "cad/drawings/drawing_scan_internal.h"

#include <algorithm>

namespace Vexlo::cad::drawings::scan {

using detail::trimmed;

namespace {

using point3 = std::array<double, 3>;

// A SPLINE's values as GDAL/OGR reads them (its control points at height 0); a HELIX's (a SPLINE
// of the helix's control points) with their heights.
struct spline_values {
    // The degree plus one; 0 until spline_of has accepted the degree.
    int64_t order = 0;
    std::vector<double> knots;   // as many as control points and order together
    std::vector<double> weights; // one for each control point
    std::vector<point3> control;
};

// A SPLINE's values, checked as dxf_drawn_curve describes; false with `why`.
bool spline_of(const dxf_file& f, const dxf_entity& e, spline_values& s, std::string& why)
{
    // -1 stands for a group that did not occur. The counts are optional and are compared with what
    // was read only when they are 0 or more.
    int64_t degree = -1, knot_count = -1, control_count = -1, fit_count = -1;
    // Fit points are only counted, by their x (group 11), to check group 74; their coordinates
    // play no part in the curve.
    size_t fit_points = 0;
    bool has_x = false, has_y = false, has_z = false;
    const bool helix = e.type == "HELIX";
    for (size_t g = e.first + 1; g < e.own_end && g < f.groups.size(); ++g) {
        const int32_t code = f.groups[g].code;
        // Without this stop, groups 10 and 40 after the marker would be added to the control
        // points and knots.
        if (code == 100 && helix && trimmed(f.value(f.groups[g])) == "AcDbHelix") {
            break; // the helix's own values (axis, radius, turns) follow
        }
        fit_points += code == 11;
        // In a SPLINE a group 30 falls through to the filter below and is skipped, which leaves
        // its heights at 0.
        if (code == 30 && helix) {
            // A control point's height: after its y, once.
            double z = 0.0;
            if (!has_y || has_z || !dxf_real_value(f.value(f.groups[g]), z)) {
                why = !has_y || has_z ? "a height (group 30) has no control point before it"
                                      : "its group 30 (\"" + std::string(trimmed(f.value(f.groups[g]))) + "\") is not a number";
                return false;
            }
            s.control.back()[2] = z;
            has_z = true;
            continue;
        }
        if (code != 10 && code != 20 && code != 40 && code != 41 && code != 71 && code != 72 && code != 73 && code != 74) {
            continue;
        }
        const std::string_view text = f.value(f.groups[g]);
        double v = 0.0;
        int64_t n = 0;
        // Of the codes let through, those from 71 on hold integers and the lower ones reals, so
        // each text is parsed by one of the two readers and lands in n or v.
        if ((code >= 71 && !dxf_integer_value(text, n)) || (code < 71 && !dxf_real_value(text, v))) {
            why = "its group " + std::to_string(code) + " (\"" + std::string(trimmed(text)) + "\") is not a number";
            return false;
        }
        switch (code) {
        case 10:
            // A new x closes the point before it, which must have its y by then. The last point
            // has no successor and is checked after the loop.
            if (has_x && !has_y) {
                why = "a control point has no y (group 20)";
                return false;
            }
            // The y is a placeholder until group 20 follows; clearing has_y and has_z lets this
            // point take one y and one height of its own.
            s.control.push_back({v, 0.0, 0.0});
            has_x = true;
            has_y = false;
            has_z = false;
            break;
        case 20:
            if (!has_x || has_y) {
                why = "a y (group 20) has no control point (group 10) before it";
                return false;
            }
            s.control.back()[1] = v;
            has_y = true;
            break;
        case 40:
            // As GDAL/OGR reads a first knot a hair below zero.
            s.knots.push_back(v < 0.0 && v > -1e-10 ? 0.0 : v);
            break;
        case 41:
            s.weights.push_back(v);
            break;
        case 71:
            degree = n;
            break;
        case 72:
            knot_count = n;
            break;
        case 73:
            control_count = n;
            break;
        default:
            fit_count = n;
            break;
        }
    }
    const size_t points = s.control.size();
    if (points == 0) {
        why = "it has no control points";
        return false;
    }
    if (has_x && !has_y) {
        why = "a control point has no y (group 20)";
        return false;
    }
    // Checked before the order is derived, since the casts to unsigned below need a positive
    // order. The upper limit also bounds the work per curve point, which grows with the square of
    // the order.
    if (degree < 1 || degree > 100) {
        why = degree < 0 ? "it gives no degree (group 71)" : "its degree (group 71) is " + std::to_string(degree) + ", not 1 to 100";
        return false;
    }
    s.order = degree + 1;
    // Writes the message and returns false, so that a check can report and leave in one statement.
    const auto counted = [&](const char* what, int64_t given, size_t held) {
        why = "its count of " + std::string(what) + " says " + std::to_string(given) + " and it holds " + std::to_string(held);
        return false;
    };
    if (control_count >= 0 && static_cast<uint64_t>(control_count) != points) {
        return counted("control points (group 73)", control_count, points);
    }
    if (fit_count >= 0 && static_cast<uint64_t>(fit_count) != fit_points) {
        return counted("fit points (group 74)", fit_count, fit_points);
    }
    // Each curve point blends as many control points as the order; with fewer, the first span in
    // spline_points would already reach past the end.
    if (points < static_cast<uint64_t>(s.order)) {
        why = "it has " + std::to_string(points) + " control points, fewer than its order " + std::to_string(s.order);
        return false;
    }
    // Four control points of degree 3 have order 4 and need 8 knots.
    const size_t wanted = points + static_cast<size_t>(s.order);
    if (knot_count >= 0 && static_cast<uint64_t>(knot_count) != (s.knots.empty() ? wanted : s.knots.size())) {
        return counted("knots (group 72)", knot_count, s.knots.size());
    }
    if (s.knots.empty()) {
        // GDAL/OGR's open uniform knot vector: the order's multiple of 0 at the start, then 1, 2, ...
        for (size_t i = 0; i < wanted; ++i) {
            // Five control points of order 4 give 0 0 0 0 1 2 2 2 2: index 4 lies between the two
            // ends and gives 4 - 4 + 1 = 1, and from index 5 on the value stays at 5 - 4 + 1 = 2.
            const size_t k = static_cast<size_t>(s.order);
            s.knots.push_back(static_cast<double>(i < k ? 0 : i >= points ? points - k + 1 : i - k + 1));
        }
    }
    if (s.knots.size() != wanted) {
        why = "it holds " + std::to_string(s.knots.size()) + " knots, not its " + std::to_string(points) +
              " control points and order " + std::to_string(s.order) + " together";
        return false;
    }
    // Equal neighbours are allowed, as repeated knots are common at the ends. A decrease is not,
    // because the span search in spline_points moves forward only.
    for (size_t i = 1; i < s.knots.size(); ++i) {
        if (s.knots[i] < s.knots[i - 1]) {
            why = "its knots decrease (knot " + std::to_string(i + 1) + ")";
            return false;
        }
    }
    // The curve runs from knot index order - 1 to knot index points; if these two were equal, all
    // its points would fall on one parameter value.
    if (!(s.knots[points] > s.knots[static_cast<size_t>(s.order) - 1])) {
        why = "its knots span no range of its parameter";
        return false;
    }
    // Equal weights of 1 make the weighted evaluation give the plain, unweighted curve.
    if (s.weights.empty()) {
        s.weights.assign(points, 1.0);
    }
    if (s.weights.size() != points) {
        why = "it holds " + std::to_string(s.weights.size()) + " weights (group 41) for " + std::to_string(points) +
              " control points";
        return false;
    }
    // The evaluation divides by a blend of these weights, which stays above zero only when each of
    // them does. The negated test refuses NaN too.
    if (std::any_of(s.weights.begin(), s.weights.end(), [](double w) { return !(w > 0.0); })) {
        why = "a weight (group 41) is not positive";
        return false;
    }
    return true;
}

// Eight points for each control point, evenly spaced in the parameter over the knots' range (the
// curve's own range: GDAL/OGR's for the clamped knots SPLINEs hold), by de Boor's algorithm on the
// weighted control points: each point costs the square of the order, whatever the SPLINE's size.
std::vector<point3> spline_points(const spline_values& s)
{
    const size_t p = static_cast<size_t>(s.order) - 1; // degree
    const size_t n = s.control.size();
    // At least 16, since the degree is at least 1 and there are no fewer control points than the
    // order; count - 1 below is therefore never 0.
    const size_t count = 8 * n;
    const double start = s.knots[p], end = s.knots[n];
    std::vector<point3> out;
    out.reserve(count);
    // Each entry holds x, y and z times the weight, and then the weight itself. In this form a
    // weighted curve is blended like a plain one, and the division is left to the end.
    std::vector<std::array<double, 4>> d(p + 1);
    size_t span = p; // knots[span] <= t < knots[span + 1], p <= span < n
    for (size_t i = 0; i < count; ++i) {
        // The last point takes the end value itself, so that rounding in the formula cannot put it
        // short of the end or beyond it.
        const double t = i + 1 == count ? end : start + (end - start) * static_cast<double>(i) / static_cast<double>(count - 1);
        // The parameter only grows, so the search goes on from the last span. The limit n keeps
        // the end value in the last span: with knots 0 0 0 0 1 2 2 2 2 and n = 5 the span goes
        // from 3 to 4 at t = 1 and stays there up to t = 2.
        while (span + 1 < n && s.knots[span + 1] <= t) {
            ++span;
        }
        for (size_t j = 0; j <= p; ++j) {
            // With span between p and n - 1 these indices run from span - p, at least 0, to span,
            // at most n - 1.
            const point3& c = s.control[span - p + j];
            const double w = s.weights[span - p + j];
            d[j] = {c[0] * w, c[1] * w, c[2] * w, w};
        }
        for (size_t r = 1; r <= p; ++r) {
            // Downwards, because d[j] is built from d[j - 1] of the round before; going up would
            // overwrite that value first.
            for (size_t j = p; j >= r; --j) {
                const size_t k = span - p + j;
                const double denominator = s.knots[k + p + 1 - r] - s.knots[k];
                // Repeated knots can make the interval empty, and alpha 0 then avoids dividing by
                // zero. For degree 1, knots 0 0 1 1 and x values 0 and 10 at t = 0.2, alpha is 0.2
                // and x becomes 0.8 * 0 + 0.2 * 10 = 2.
                const double alpha = denominator > 0.0 ? (t - s.knots[k]) / denominator : 0.0;
                for (size_t c = 0; c < 4; ++c) {
                    d[j][c] = (1.0 - alpha) * d[j - 1][c] + alpha * d[j][c];
                }
            }
        }
        // After the last round d[p] holds the weighted point; dividing by its fourth value gives
        // the real coordinates.
        out.push_back({d[p][0] / d[p][3], d[p][1] / d[p][3], d[p][2] / d[p][3]});
    }
    return out;
}

// A MESH's vertices and faces (each face its vertices' indices), checked as dxf_drawn_curve
// describes; false with `why`.
bool mesh_of(const dxf_file& f, const dxf_entity& e, std::vector<point3>& vertices, std::vector<std::vector<size_t>>& faces,
             std::string& why)
{
    const size_t end = std::min(e.own_end, f.groups.size());
    std::vector<int64_t> face_list;
    bool has_vertices = false;
    for (size_t g = e.first + 1; g < end; ++g) {
        const int32_t code = f.groups[g].code;
        // Each of these codes opens a counted run of values, which the inner loop below consumes;
        // groups outside such runs are passed over.
        if (code != 92 && code != 93 && code != 94 && code != 95) {
            continue;
        }
        int64_t count = 0;
        if (!dxf_integer_value(f.value(f.groups[g]), count) || count < 0) {
            why = "its count (group " + std::to_string(code) + ") is not a number of 0 or more";
            return false;
        }
        // The values the count counts follow it: vertices as 10, 20, 30; the face list and the
        // edges' vertex pairs as 90; crease values as 140.
        const int32_t item = code == 92 ? 10 : code == 95 ? 140 : 90;
        // Values for each counted item: three coordinates for a vertex, two indices for an edge,
        // so an edge count of 3 needs six groups 90.
        const int64_t per = code == 92 ? 3 : code == 94 ? 2 : 1;
        size_t held = 0;
        size_t k = g + 1;
        for (; k < end; ++k) {
            const int32_t c = f.groups[k].code;
            // For vertices the expected code cycles through 10, 20 and 30 with the number of
            // values held: after four values the next must be a 20.
            const int32_t expected = code == 92 ? 10 + 10 * static_cast<int32_t>(held % 3) : item;
            // Another code inside a vertex is an error, while between vertices it simply ends the
            // run.
            if (c != expected && code == 92 && held % 3 != 0) {
                why = "a vertex of it lacks its " + std::string(held % 3 == 1 ? "y (group 20)" : "z (group 30)");
                return false;
            }
            if (c != expected) {
                break;
            }
            double v = 0.0;
            int64_t n = 0;
            // Edge and crease values must be readable numbers too, but they are only counted, not
            // kept, as the outlines drawn from the faces do not need them.
            if (code == 92 || code == 95 ? !dxf_real_value(f.value(f.groups[k]), v) : !dxf_integer_value(f.value(f.groups[k]), n)) {
                why = "a value of it (group " + std::to_string(c) + ") is not a number";
                return false;
            }
            if (code == 92) {
                if (held % 3 == 0) {
                    vertices.push_back({v, 0, 0});
                } else {
                    vertices.back()[held % 3] = v;
                }
            } else if (code == 93) {
                face_list.push_back(n);
            }
            ++held;
        }
        // The remainder catches a vertex or an edge cut off by the end of the entity, which the
        // inner loop does not see.
        if (held % static_cast<size_t>(per) != 0 || held / static_cast<size_t>(per) != static_cast<uint64_t>(count)) {
            const char* what = code == 92 ? "vertices" : code == 93 ? "values of its face list" : code == 94 ? "edges" : "creases";
            why = "its count of " + std::string(what) + " (group " + std::to_string(code) + ") says " + std::to_string(count) +
                  " and it holds " + std::to_string(held / static_cast<size_t>(per));
            return false;
        }
        // A count of 0 passes as well; only a MESH without any group 92 is refused below.
        has_vertices = has_vertices || code == 92;
        // k is the first group outside the run and may itself be a count, so the loop's own ++g
        // has to land on it.
        g = k - 1;
    }
    if (!has_vertices) {
        why = "it gives no vertex count (group 92)";
        return false;
    }
    // The list holds each face as its size followed by that many indices: 3 0 1 2 4 0 2 3 1 is a
    // face of three and one of four, starting at 0 and 4. It is taken apart only after all groups
    // are read, so the vertices may come after the face list.
    for (size_t i = 0; i < face_list.size();) {
        const int64_t size = face_list[i];
        // Checked before the indices are read; i is below the list's size, so the subtraction
        // cannot wrap.
        if (size < 1 || static_cast<uint64_t>(size) > face_list.size() - i - 1) {
            why = "its face " + std::to_string(faces.size() + 1) + " is of " + std::to_string(size) + " vertices, " +
                  (size < 1 ? "none" : "more than its face list holds");
            return false;
        }
        std::vector<size_t> face;
        for (int64_t k = 1; k <= size; ++k) {
            const int64_t index = face_list[i + static_cast<size_t>(k)];
            // Tested here once, so that drawing can use the indices directly.
            if (index < 0 || static_cast<uint64_t>(index) >= vertices.size()) {
                why = "its face " + std::to_string(faces.size() + 1) + " names vertex " + std::to_string(index) + " of " +
                      std::to_string(vertices.size()) + " (from 0)";
                return false;
            }
            face.push_back(static_cast<size_t>(index));
        }
        faces.push_back(std::move(face));
        i += static_cast<size_t>(size) + 1;
    }
    return true;
}

} // namespace

// Runs the same reading and checks as dxf_drawn_curve but computes no curve points and drops the
// values. An empty result means that nothing was found, and entities of other types give it too.
std::string detail::curve_damage(const dxf_file& f, const dxf_entity& e)
{
    std::string why;
    if (e.type == "SPLINE" || e.type == "HELIX") {
        spline_values s;
        spline_of(f, e, s, why);
    } else if (e.type == "MESH") {
        std::vector<point3> vertices;
        std::vector<std::vector<size_t>> faces;
        mesh_of(f, e, vertices, faces, why);
    }
    return why;
}

// The same three types are branched on in curve_damage and dxf_drawn_curve; a type added here
// needs a branch in both, or its damage goes unreported and drawing it fails.
bool dxf_drawn_here(const dxf_entity& e) { return e.type == "SPLINE" || e.type == "HELIX" || e.type == "MESH"; }

bool dxf_drawn_curve(const dxf_file& f, const dxf_entity& e, std::vector<std::vector<std::array<double, 3>>>& lines,
                     std::string& why)
{
    // Cleared first, so a failed call leaves no lines of an earlier entity behind. A SPLINE or
    // HELIX then gives one line and a MESH one for each face, in the order of its face list.
    lines.clear();
    if (e.type == "SPLINE" || e.type == "HELIX") {
        spline_values s;
        if (!spline_of(f, e, s, why)) {
            return false;
        }
        lines.push_back(spline_points(s));
        return true;
    }
    if (e.type == "MESH") {
        std::vector<point3> vertices;
        std::vector<std::vector<size_t>> faces;
        if (!mesh_of(f, e, vertices, faces, why)) {
            return false;
        }
        for (const std::vector<size_t>& face : faces) {
            std::vector<point3> line;
            for (const size_t index : face) {
                line.push_back(vertices[index]);
            }
            // The first vertex is repeated to close the outline, so a triangle has four points. A
            // face of two vertices stays a single stroke instead of running back over itself.
            if (face.size() >= 3) {
                line.push_back(vertices[face.front()]);
            }
            lines.push_back(std::move(line));
        }
        return true;
    }
    why = "this reader does not draw a " + e.type;
    return false;
}

} // namespace Vexlo::cad::drawings::scan
