/*
 * Finds the shortest path between two poses at a given turning radius and samples it into track
 * points. GetPath scales the problem to unit radius with Prepare, lets FindWord compare the
 * candidate words through SolveWord, then chains the three parameters into pieces with
 * MakeSegment. PrepareEnds places the poses behind the run-out and before the run-in and may
 * shrink the radius; GeneratePoints samples the resulting path, and GetPoints thins the samples.
 * The solver works in radians and in units of the radius, the track's headings are in degrees, and
 * bearings run clockwise from north throughout.
 */
#include "session/dubins.h"

#include "numerics/numeric_helpers.h"
#include "numerics/plane_geometry.h"
#include "session/section.h"

#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

constexpr double kDubinsPi = 3.14159265358979323846;
constexpr double kDubinsTwoPi = 2.0 * kDubinsPi;
constexpr double kDubinsDegToRad = 0.017453292519943295;
// A parameter shorter than this (in metres) makes no piece.
constexpr double kDubinsMinPieceLength = 1e-9;

// The sign carries meaning: MakeSegment and GeneratePoints test kind < 0 and kind > 0 to pick the
// turning direction, so these values cannot be renumbered freely.
constexpr int32_t kLeft = -1;
constexpr int32_t kStraight = 0;
constexpr int32_t kRight = 1;

// Values already inside the range pass through unrounded. Otherwise whole turns are removed with
// floor, which also works for negatives: -pi/2 gives floor(-0.25) = -1, so one turn is added and
// the result is 3 pi/2.
double DubinsMod2Pi(double x)
{
    if (x < 0.0 || x >= kDubinsTwoPi) {
        x -= kDubinsTwoPi * std::floor(x / kDubinsTwoPi);
    }
    return x;
}

// Word code to the kinds of its three pieces, built once.
const std::unordered_map<int32_t, std::array<int32_t, 3>>& DubinsWordTable()
{
    // The order of the kinds must match the order of the parameters that SolveWord writes, since
    // GetPath pairs them by index.
    static const std::unordered_map<int32_t, std::array<int32_t, 3>> table = {
        {DUBINS_LSL, {kLeft, kStraight, kLeft}},   {DUBINS_LSR, {kLeft, kStraight, kRight}},
        {DUBINS_RSL, {kRight, kStraight, kLeft}},  {DUBINS_RSR, {kRight, kStraight, kRight}},
        {DUBINS_RLR, {kRight, kLeft, kRight}},     {DUBINS_LRL, {kLeft, kRight, kLeft}},
    };
    return table;
}

} // namespace

// Returns null for a code that is not in the table. Otherwise the pointer leads into the static
// table, so the caller must not free it.
const int32_t* DubinsWordKinds(int32_t word)
{
    const auto& table = DubinsWordTable();
    const auto it = table.find(word);
    return it == table.end() ? nullptr : it->second.data();
}

// Works from the chord: the centre lies on the perpendicular through the chord's midpoint, at the
// distance left over by the radius. A right quarter turn of radius 1 from (0, 0) to (1, 1) has h =
// 0.707 and a left offset of (-0.5, 0.5), which is flipped to (0.5, -0.5) and gives the centre (1,
// 0).
std::pair<double, double> GetArcCentre(const sDubinsSegment& s)
{
    const double mx = (s.start_x + s.end_x) / 2.0;
    const double my = (s.start_y + s.end_y) / 2.0;
    const double r = s.signed_radius;
    if (s.kind == 0 || r == 0.0) {
        return {mx, my};
    }
    const double dx = s.end_x - s.start_x;
    const double dy = s.end_y - s.start_y;
    const double c = std::hypot(dx, dy);
    if (!(c > 0.0)) {
        // A closed circle: its chord gives no direction to the centre.
        return {mx, my};
    }
    // On a half circle the chord equals the diameter, and rounding could push the difference below
    // zero; the clamp keeps the root real.
    const double h = std::sqrt(std::max(0.0, r * r - c * c / 4.0));
    double ox = -dy * h / c;
    double oy = dx * h / c;
    // The offset so far points left of the chord. That suits a left arc of up to half a turn and a
    // right arc of more than half a turn; in the other two cases the centre lies on the right.
    if ((r > 0.0) != (s.length > std::fabs(r) * kDubinsPi)) {
        ox = -ox;
        oy = -oy;
    }
    return {mx + ox, my + oy};
}

int32_t DubinsSolver::Prepare(double x0, double y0, double b0, double x1, double y1, double b1,
                              sDubinsIntermediate& out) const
{
    // Testing !(rho > 0) instead of rho <= 0 refuses a NaN radius too.
    if (!(m_dRho > 0.0) || !std::isfinite(m_dRho) || !std::isfinite(x0) || !std::isfinite(y0) ||
        !std::isfinite(b0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(b1)) {
        return DUBINS_BAD_RADIUS;
    }
    // Turns a clockwise bearing from north into an anticlockwise angle from the x axis: east,
    // pi/2, becomes 0, and north, 0, becomes pi/2.
    const double theta0 = kDubinsPi / 2.0 - b0;
    const double theta1 = kDubinsPi / 2.0 - b1;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double d = std::hypot(dx, dy) / m_dRho;
    // The problem is rotated so that the end lies on the positive x axis, which leaves only alpha,
    // beta and d to solve for. Coinciding positions have no direction, so phi is set to 0 there.
    const double phi = d > 0.0 ? DubinsMod2Pi(std::atan2(dy, dx)) : 0.0;
    out.alpha = DubinsMod2Pi(theta0 - phi);
    out.beta = DubinsMod2Pi(theta1 - phi);
    out.d = d;
    out.sa = std::sin(out.alpha);
    out.sb = std::sin(out.beta);
    out.ca = std::cos(out.alpha);
    out.cb = std::cos(out.beta);
    out.c_ab = std::cos(out.alpha - out.beta);
    out.d_sq = d * d;
    return DUBINS_OK;
}

// Writes first arc, middle piece and last arc into out. On a unit circle an angle equals its arc
// length, so the three values share one unit. On false, out is left as it was.
bool DubinsSolver::SolveWord(const sDubinsIntermediate& in, int32_t word, double out[3])
{
    const double a = in.alpha;
    const double b = in.beta;
    const double d = in.d;
    switch (word) {
    case DUBINS_LSL: {
        // For LSL and RSR the straight is as long as the line between the two circle centres and
        // runs parallel to it, so p_sq is that distance squared and tau its direction. With alpha
        // = beta = 0 and d = 4, p_sq is 16 and the result is 0, 4, 0.
        const double p_sq = 2.0 + in.d_sq - 2.0 * in.c_ab + 2.0 * d * (in.sa - in.sb);
        if (p_sq < 0.0) {
            return false;
        }
        const double tau = std::atan2(in.cb - in.ca, d + in.sa - in.sb);
        out[0] = DubinsMod2Pi(tau - a);
        out[1] = std::sqrt(p_sq);
        out[2] = DubinsMod2Pi(b - tau);
        return true;
    }
    case DUBINS_LSR: {
        // For LSR and RSL the straight crosses between the circles, so p_sq is the squared centre
        // distance less 4. Centres closer than two radii make it negative, and the word has no
        // solution.
        const double p_sq = -2.0 + in.d_sq + 2.0 * in.c_ab + 2.0 * d * (in.sa + in.sb);
        if (p_sq < 0.0) {
            return false;
        }
        const double p = std::sqrt(p_sq);
        // The second atan2 is the angle between the line of centres and the crossing tangent;
        // subtracting it leaves the heading along the straight.
        const double tau = std::atan2(-in.ca - in.cb, d + in.sa + in.sb) - std::atan2(-2.0, p);
        out[0] = DubinsMod2Pi(tau - a);
        out[1] = p;
        out[2] = DubinsMod2Pi(tau - b);
        return true;
    }
    case DUBINS_RSL: {
        const double p_sq = -2.0 + in.d_sq + 2.0 * in.c_ab - 2.0 * d * (in.sa + in.sb);
        if (p_sq < 0.0) {
            return false;
        }
        const double p = std::sqrt(p_sq);
        const double tau = std::atan2(in.ca + in.cb, d - in.sa - in.sb) - std::atan2(2.0, p);
        out[0] = DubinsMod2Pi(a - tau);
        out[1] = p;
        out[2] = DubinsMod2Pi(b - tau);
        return true;
    }
    case DUBINS_RSR: {
        const double p_sq = 2.0 + in.d_sq - 2.0 * in.c_ab + 2.0 * d * (in.sb - in.sa);
        if (p_sq < 0.0) {
            return false;
        }
        const double tau = std::atan2(in.ca - in.cb, d - in.sa + in.sb);
        out[0] = DubinsMod2Pi(a - tau);
        out[1] = std::sqrt(p_sq);
        out[2] = DubinsMod2Pi(tau - b);
        return true;
    }
    case DUBINS_RLR: {
        // With D the distance between the outer centres in radii, g equals 1 - D * D / 8. A middle
        // circle touching both exists only up to D = 4, where g reaches -1.
        const double g = (6.0 - in.d_sq + 2.0 * in.c_ab + 2.0 * d * (in.sa - in.sb)) / 8.0;
        if (!(g >= -1.0 && g <= 1.0)) {
            return false;
        }
        // The middle arc takes the long way round: for D = 2, g is 0.5, acos gives pi/3 and p is 5
        // pi/3.
        const double p = DubinsMod2Pi(kDubinsTwoPi - std::acos(g));
        const double t = DubinsMod2Pi(a - std::atan2(in.ca - in.cb, d - in.sa + in.sb) + p / 2.0);
        out[0] = t;
        out[1] = p;
        out[2] = DubinsMod2Pi(a - b - t + p);
        return true;
    }
    case DUBINS_LRL: {
        const double g = (6.0 - in.d_sq + 2.0 * in.c_ab + 2.0 * d * (in.sb - in.sa)) / 8.0;
        if (!(g >= -1.0 && g <= 1.0)) {
            return false;
        }
        const double p = DubinsMod2Pi(kDubinsTwoPi - std::acos(g));
        const double t = DubinsMod2Pi(-a - std::atan2(in.ca - in.cb, d + in.sa - in.sb) + p / 2.0);
        out[0] = t;
        out[1] = p;
        out[2] = DubinsMod2Pi(b - a - t + p);
        return true;
    }
    default:
        return false;
    }
}

// Returns -1 with params untouched when no word asked for has a solution.
int32_t DubinsSolver::FindWord(const sDubinsIntermediate& in, int32_t word, double params[3])
{
    const int32_t first = word == -1 ? 0 : word;
    const int32_t last = word == -1 ? 5 : word;
    double best = std::numeric_limits<double>::max();
    int32_t best_word = -1;
    for (int32_t w = first; w <= last; ++w) {
        double p[3];
        if (!SolveWord(in, w, p)) {
            continue;
        }
        const double cost = p[0] + p[1] + p[2];
        // The strict comparison lets the lowest code win a tie: straight ahead with d = 4, LSL and
        // LSR both cost 4 and LSL is kept.
        if (cost < best) {
            best = cost;
            best_word = w;
            params[0] = p[0];
            params[1] = p[1];
            params[2] = p[2];
        }
    }
    return best_word;
}

// Integrates the motion in closed form, with x following the sine and y the cosine of the bearing.
// A right turn of u = pi/2 from bearing 0 adds 1 to both X and Y and leaves bearing pi/2. The
// bearing is not wrapped.
sDubinsSegment DubinsSolver::MakeSegment(int32_t kind, double u, double x0, double y0, double& X,
                                         double& Y, double& bearing) const
{
    sDubinsSegment s;
    s.kind = kind;
    // The start must be taken before X and Y are advanced below; the same variables then give the
    // end.
    s.start_x = x0 + X * m_dRho;
    s.start_y = y0 + Y * m_dRho;
    s.length = u * m_dRho;
    const double b = bearing;
    if (kind < 0) {
        X += std::cos(b - u) - std::cos(b);
        Y += std::sin(b) - std::sin(b - u);
        bearing = b - u;
        s.signed_radius = -m_dRho;
    } else if (kind > 0) {
        X += std::cos(b) - std::cos(b + u);
        Y += std::sin(b + u) - std::sin(b);
        bearing = b + u;
        s.signed_radius = m_dRho;
    } else {
        X += u * std::sin(b);
        Y += u * std::cos(b);
        s.signed_radius = 0.0;
    }
    s.end_x = x0 + X * m_dRho;
    s.end_y = y0 + Y * m_dRho;
    return s;
}

// On failure the path has no pieces and word stays -1; status tells bad input from an unsolvable
// word.
sDubinsPath DubinsSolver::GetPath(double x0, double y0, double b0, double x1, double y1, double b1,
                                  int32_t word) const
{
    sDubinsPath path;
    sDubinsIntermediate in;
    if (Prepare(x0, y0, b0, x1, y1, b1, in) != DUBINS_OK) {
        path.status = DUBINS_BAD_RADIUS;
        return path;
    }
    double params[3] = {0.0, 0.0, 0.0};
    const int32_t best = FindWord(in, word, params);
    if (best < 0) {
        path.status = DUBINS_NO_PATH;
        return path;
    }
    // Not null here, because FindWord only returns codes that SolveWord handled, and the table
    // holds all six.
    const int32_t* kinds = DubinsWordKinds(best);
    path.word = best;
    path.status = DUBINS_OK;
    double X = 0.0;
    double Y = 0.0;
    double bearing = b0;
    for (int i = 0; i < 3; ++i) {
        // A skipped piece does not advance the pose, so the next one starts where the last kept
        // one ended.
        if (params[i] * m_dRho < kDubinsMinPieceLength) {
            continue;
        }
        path.pieces.push_back(MakeSegment(kinds[i], params[i], x0, y0, X, Y, bearing));
        path.total_length += path.pieces.back().length;
    }
    return path;
}

// Unless the radius is fixed, it may be reduced for a short move in nearly the same direction; it
// is never enlarged.
CDubinsPathTrack::sEnds CDubinsPathTrack::PrepareEnds() const
{
    sEnds e;
    e.a0 = m_dStartHeading * kDubinsDegToRad;
    e.q0x = m_dStartX + m_dRunOut * std::sin(e.a0);
    e.q0y = m_dStartY + m_dRunOut * std::cos(e.a0);
    e.a1 = m_dEndHeading * kDubinsDegToRad;
    // Adding pi steps backwards from the end pose: with heading 0 and a run-in of 20, the turn
    // must finish 20 m south of it.
    e.q1x = m_dEndX + m_dRunIn * std::sin(e.a1 + kDubinsPi);
    e.q1y = m_dEndY + m_dRunIn * std::cos(e.a1 + kDubinsPi);
    e.radius = m_dRadius;
    if (!m_bFixedRadius) {
        const double f = BearingDegrees(e.q0x, e.q0y, e.q1x, e.q1y, 0.0, true);
        const double h = std::fabs(AngleDifference180(m_dStartHeading, m_dEndHeading));
        const double l = std::fabs(AngleDifference180(m_dStartHeading, f));
        // Headings and threshold are compared in degrees, so the member headings are used here and
        // not the radians in e.
        if (m_dSameDirThreshold > h && m_dSameDirThreshold > l) {
            Vexlo::CSection ahead;
            ahead.Set(e.q1x, e.q1y, 0.0, e.q1x + 100.0 * std::sin(e.a1),
                      e.q1y + 100.0 * std::cos(e.a1), 0.0, 0.0, 100.0, 0.0);
            const double along = ahead.GetDistanceAlong(e.q0x, e.q0y);
            const double offset = ahead.GetOffset(e.q0x, e.q0y);
            if (along < 0.0 && 2.2 * e.radius > std::fabs(along)) {
                // With radius 50, along -80 and offset 33, 110 exceeds 80 and the radius becomes
                // 33 / 2.2 = 15. A zero offset gives radius 0, which GeneratePoints turns into a
                // straight join.
                e.radius = std::min(std::fabs(offset), std::fabs(along)) / 2.2;
            }
        }
    }
    return e;
}

// An unsolved path contributes no points, so without run-out and run-in the result can be empty.
int32_t CDubinsPathTrack::GeneratePoints(std::vector<std::pair<double, double>>& points,
                                         int32_t word) const
{
    points.clear();
    const sEnds e = PrepareEnds();
    if (m_dRunOut > 0.0) {
        points.emplace_back(m_dStartX, m_dStartY);
    }
    if (e.radius > 0.0) {
        DubinsSolver solver;
        solver.SetRadius(e.radius);
        const sDubinsPath path = solver.GetPath(e.q0x, e.q0y, e.a0, e.q1x, e.q1y, e.a1, word);
        const double step = m_nStepAngle;
        // The bearing (radians) at the start of each piece: the centre of an arc lies its
        // radius to the turning side of it, and the arc turns through its length over its
        // radius, a whole turn less a step or more included.
        double bearing = e.a0;
        for (size_t i = 0; i < path.pieces.size(); ++i) {
            const sDubinsSegment& s = path.pieces[i];
            if (i == 0) {
                points.emplace_back(s.start_x, s.start_y);
            }
            if (s.kind == 0) {
                points.emplace_back(s.end_x, s.end_y);
                continue;
            }
            const double sigma = s.kind > 0 ? 1.0 : -1.0;
            const double rho = std::fabs(s.signed_radius);
            // The centre is derived from the start and bearing, not from the chord, which would
            // fail for an arc that closes on itself.
            const double side = bearing + sigma * kDubinsPi / 2.0;
            const double cx = s.start_x + rho * std::sin(side);
            const double cy = s.start_y + rho * std::cos(side);
            const double b0 = (side + kDubinsPi) / kDubinsDegToRad; // from the centre to the start
            const double sweep = s.length / rho / kDubinsDegToRad;
            bearing += sigma * s.length / rho;
            // A step of zero or less cannot divide the sweep, so the arc is reduced to its end
            // point.
            if (!(step > 0.0)) {
                points.emplace_back(s.end_x, s.end_y);
                continue;
            }
            // Sample 0 repeats the arc's start. A sweep of 92 degrees at step 5 gives n = 18, the
            // last sample at 90, and the end is added separately.
            const auto n = static_cast<int32_t>(std::trunc(sweep / step));
            for (int32_t k = 0; k <= n; ++k) {
                const double theta = (b0 + k * step * sigma) * kDubinsDegToRad;
                points.emplace_back(cx + rho * std::sin(theta), cy + rho * std::cos(theta));
            }
            // The samples stop short of the arc's end unless the sweep is a whole number of
            // steps; the end itself follows, so that the turn reaches the run-in (and a point
            // target) instead of cutting across the last part of a step.
            if (sweep - n * step > 1e-9) {
                points.emplace_back(s.end_x, s.end_y);
            }
        }
    } else {
        points.emplace_back(e.q0x, e.q0y);
        points.emplace_back(e.q1x, e.q1y);
    }
    if (m_dRunIn > 0.0) {
        points.emplace_back(m_dEndX, m_dEndY);
    }
    return static_cast<int32_t>(points.size());
}

// Distances are measured from the last kept point, not from the previous sample, so closely spaced
// samples add up until they reach the limit.
int32_t CDubinsPathTrack::GetPoints(std::vector<std::pair<double, double>>& points,
                                    int32_t word) const
{
    std::vector<std::pair<double, double>> raw;
    GeneratePoints(raw, word);
    points.clear();
    for (const auto& p : raw) {
        if (points.empty() ||
            std::hypot(p.first - points.back().first, p.second - points.back().second) >= m_dMinSpacing) {
            points.push_back(p);
        }
    }
    // The end pose is kept whatever the spacing: it stands in for the last kept point that
    // lies too close to it (the first point stays).
    if (!raw.empty() && points.back() != raw.back()) {
        // With a spacing of 1, samples at 0, 1.0 and 1.4 become 0 and 1.4. Samples at 0 and 0.4
        // are both kept, since the first may not be replaced.
        if (points.size() > 1) {
            points.back() = raw.back();
        } else {
            points.push_back(raw.back());
        }
    }
    return static_cast<int32_t>(points.size());
}
