/*
 * Builds convex outlines of the seabed seen by pings and stores them as polygons. CoverageBuilder
 * turns each ping into two edge points and feeds them to the hull of its system and transducer;
 * Finish copies the hulls into a container, which the archive methods write and read. A hull
 * collects points until three distinct ones fix its centre, and from then on its vertices are
 * ordered by angle around that centre.
 */
#include "spd2/records/coverage.h"

#include "numerics/plane_geometry.h"
#include "spd2/records/ping.h"
#include "spd2/records/record_io.h"

#include <cmath>
#include <iterator>
#include <numbers>
#include <string>

namespace Vexlo::Spd2 {

namespace {

const char* const kCoverageTag = "SPD Coverage data";

// Positive when b points to the left of a, as in (1, 0) and (0, 1), which give 1; the hull tests
// rest on this sign.
double Cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

} // namespace

size_t CSPDCoverageContainer::PolygonCount() const
{
    size_t count = 0;
    for (const auto& [system, transducers] : polygons) {
        count += transducers.size();
    }
    return count;
}

void CSPDCoverageContainer::serialize_to(IArchive& archive, int32_t version) const
{
    if (version == 0) {
        version = 2;
    }
    if (version != 1 && version != 2) {
        archive.fail(7, kCoverageTag);
    }
    archive.write_int32(version);
    const size_t count = PolygonCount();
    if (version == 2) {
        archive.write_uint32(static_cast<uint32_t>(count));
    } else {
        archive.write_int32(static_cast<int32_t>(count));
    }
    for (const auto& [system, transducers] : polygons) {
        for (const auto& [transducer, polygon] : transducers) {
            archive.write_int32(system);
            archive.write_int32(transducer);
            if (version == 2) {
                archive.write_int32(static_cast<int32_t>(polygon.size()));
                for (const CoveragePoint& p : polygon) {
                    archive.write_double(p.x);
                    archive.write_double(p.y);
                }
            } else {
                // The reader takes this 1 as a polygon version and must consume it, though it does
                // not test it.
                archive.write_int32(1);
                write_mfc_count(archive, static_cast<uint32_t>(polygon.size()));
                for (const CoveragePoint& p : polygon) {
                    archive.write_double(p.x);
                    archive.write_double(p.y);
                    archive.write_double(0.0);
                }
            }
        }
    }
}

void CSPDCoverageContainer::serialize_from(IArchive& archive)
{
    polygons.clear();
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1 && version != 2) {
        archive.fail(7, kCoverageTag);
    }
    uint32_t count = 0;
    if (version == 2) {
        archive.read_uint32(count);
    } else {
        int32_t signed_count = 0;
        archive.read_int32(signed_count);
        count = static_cast<uint32_t>(CheckedCount(archive, signed_count, 12, kCoverageTag));
    }
    for (uint32_t i = 0; i < count; ++i) {
        int32_t system = 0;
        int32_t transducer = 0;
        archive.read_int32(system);
        archive.read_int32(transducer);
        uint64_t points = 0;
        uint64_t point_bytes = 16;
        if (version == 2) {
            uint32_t n = 0;
            archive.read_uint32(n);
            points = n;
        } else {
            int32_t polygon_version = 0;
            archive.read_int32(polygon_version);
            points = read_mfc_count(archive);
            point_bytes = 24;
        }
        // Tested against the bytes left before anything is allocated for them.
        const size_t n = CheckedCount(archive, static_cast<int64_t>(points), point_bytes, kCoverageTag);
        // Indexing creates the entry even for n = 0, so an empty polygon survives a round trip.
        CoveragePolygon& polygon = polygons[system][transducer];
        polygon.reserve(polygon.size() + n);
        for (size_t k = 0; k < n; ++k) {
            CoveragePoint p;
            archive.read_double(p.x);
            archive.read_double(p.y);
            if (version == 1) {
                double z = 0.0;
                archive.read_double(z);
            }
            polygon.push_back(p);
        }
    }
}

double CoverageHull::AngleOf(double x, double y) const
{
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    double a = std::atan2(y - centre_.y, x - centre_.x);
    // Brings atan2's result into [0, 2π): for -π/2 the floor is -1, so 2π is added and 3π/2
    // results.
    a -= std::floor(a / kTwoPi) * kTwoPi;
    // Rounding can land exactly on 2π for tiny negative angles.
    return a >= kTwoPi ? 0.0 : a;
}

void CoverageHull::Enter(double a, const CoveragePoint& p)
{
    auto [at, inserted] = vertices_.emplace(a, p);
    // emplace leaves an existing vertex alone, so the distances decide: with the centre at (0, 0),
    // (2, 0) replaces (1, 0) but not the reverse.
    if (!inserted) {
        const double kept = std::hypot(at->second.x - centre_.x, at->second.y - centre_.y);
        if (std::hypot(p.x - centre_.x, p.y - centre_.y) > kept) {
            at->second = p;
        }
    }
}

void CoverageHull::AddPoint(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    const CoveragePoint p{x, y};
    if (vertices_.empty()) {
        for (const CoveragePoint& s : start_) {
            if (s == p) {
                return;
            }
        }
        if (start_.size() < 2) {
            start_.push_back(p);
            return;
        }
        // The mean of three points not on one line lies inside their triangle, and so inside every
        // later hull. It must not move afterwards, because the stored angles are measured from it.
        // For (0, 0), (3, 0), (0, 3) it is (1, 1).
        centre_ = {(start_[0].x + start_[1].x + x) / 3.0, (start_[0].y + start_[1].y + y) / 3.0};
        for (const CoveragePoint& s : {start_[0], start_[1], p}) {
            Enter(AngleOf(s.x, s.y), s);
        }
        start_.clear();
        return;
    }

    const double a = AngleOf(x, y);
    auto next = [&](auto it) { return std::next(it) == vertices_.end() ? vertices_.begin() : std::next(it); };
    auto prev = [&](auto it) { return it == vertices_.begin() ? std::prev(vertices_.end()) : std::prev(it); };
    // S is the first vertex at or after P's angle and B the one before it, both wrapping past 2π,
    // so P can only lie beyond the edge from B to S.
    auto s = vertices_.lower_bound(a);
    if (s == vertices_.end()) {
        s = vertices_.begin();
    }
    auto b = prev(s);
    const CoveragePoint& sp = s->second;
    const CoveragePoint& bp = b->second;
    if (Cross(bp.x - sp.x, bp.y - sp.y, x - sp.x, y - sp.y) <= 0.0) {
        return; // inside the hull or on its edge
    }
    // Walk back and forward over the vertices P makes concave (at most all but the two ends).
    for (size_t guard = vertices_.size(); guard > 0; --guard) {
        auto q = prev(b);
        // A vertex stays only if the outline still turns left there. With vertices (1, 0), (0, 1),
        // (-1, -1) and P = (4, 1), B is (1, 0) and the cross product is 5 - 6 = -1, so B moves
        // back to (-1, -1) and (1, 0) is erased below.
        if (q == s || Cross(q->second.x - x, q->second.y - y, b->second.x - x, b->second.y - y) > 0.0) {
            break;
        }
        b = q;
    }
    for (size_t guard = vertices_.size(); guard > 0; --guard) {
        auto n = next(s);
        if (n == b || Cross(x - n->second.x, y - n->second.y, s->second.x - n->second.x, s->second.y - n->second.y) > 0.0) {
            break;
        }
        s = n;
    }
    // Remove every vertex strictly after B and before S, forwards with wrap-around.
    for (auto it = next(b); it != s;) {
        // The successor is taken before erasing, which invalidates the iterator, and through next
        // so that it wraps at the end of the map.
        auto following = next(it);
        vertices_.erase(it);
        it = following;
    }
    // If P shares S's angle, S is still in the map here, and Enter moves it out to P.
    Enter(a, p);
}

CoveragePolygon CoverageHull::Vertices() const
{
    CoveragePolygon out;
    out.reserve(vertices_.size());
    for (const auto& [angle, vertex] : vertices_) {
        out.push_back(vertex);
    }
    return out;
}

void CoverageBuilder::AddPing(int32_t system_id, int32_t transducer_id, const CPing& ping)
{
    AddPing(system_id, transducer_id, ping, SwathEnds());
}

void CoverageBuilder::AddPing(int32_t system_id, int32_t transducer_id, const CPing& ping, const SwathEnds& ends)
{
    CoverageHull& hull = hulls_[system_id][transducer_id];
    Position3 first;
    Position3 second;
    if (!ping.GetSwathEdges(first, second, ends)) {
        return;
    }
    // Coinciding edges would give the hull just one distinct point, so the footprint is widened
    // across the heading.
    if (first.x == second.x && first.y == second.y && first.z == second.z) {
        double heading = 0.0;
        if (const CSPDNodeData* node = ping.GetNodeLink()) {
            heading = node->heading;
        } else if (!ping.RawOffsets().empty()) {
            heading = static_cast<uint16_t>(ping.RawOffsets().front().angle2) * 0.005494505494;
        } else {
            // Converts to degrees like the other two sources: 15708 becomes 1.5708 rad, about 90
            // degrees.
            heading = ping.tpu_input.heading / 10000.0 * 57.29577951308232;
        }
        // Copied because the first call below overwrites first, while the second still needs the
        // original position.
        const Position3 centre = first;
        PolarOffsetPoint(centre.x, centre.y, 0.5, heading - 90.0, first.x, first.y);
        PolarOffsetPoint(centre.x, centre.y, 0.5, heading + 90.0, second.x, second.y);
    }
    hull.AddPoint(first.x, first.y);
    hull.AddPoint(second.x, second.y);
}

void CoverageBuilder::Finish(CSPDCoverageContainer& container, ISPDCoverageReducer& reducer) const
{
    for (const auto& [system, transducers] : hulls_) {
        for (const auto& [transducer, hull] : transducers) {
            CoveragePolygon& polygon = container.polygons[system][transducer];
            polygon = hull.Vertices();
            // The reducer works on the container's copy, so the hull stays whole and can take more
            // pings before another Finish.
            reducer.Reduce(polygon);
        }
    }
}

} // namespace Vexlo::Spd2
