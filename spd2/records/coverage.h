// The coverage of a processed-sounding file: one polygon per system and transducer outlining
// the seabed its pings covered, the convex hull of the outer edges of every swath.
//
// Stored layouts (little-endian; polygons by system id, then transducer id, ascending):
//   2 (version 0 or 2): int32 2; uint32 polygon count; per polygon int32 system id, int32
//     transducer id, int32 point count n, n × (double x, double y)
//   1 (version 1): int32 1; int32 polygon count; per polygon int32 system id, int32
//     transducer id, int32 1, the point count in the archive count form (uint16, or 0xFFFF
//     and uint32), n × (double x, double y, double z = 0)
// Reading appends points to the polygon of their ids, so a repeated pair becomes one polygon.
#pragma once

#include "foundation/data/progress.h"
#include "foundation/archive/archive.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Vexlo::Spd2 {

class CPing;
class SwathEnds;

struct CoveragePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CoveragePoint&) const = default;
};
using CoveragePolygon = std::vector<CoveragePoint>;

class CSPDCoverageContainer : public ISerializable {
public:
    static int32_t Version() { return 2; }

    // Layout 2 for version 0 or 2, layout 1 for 1; another fails the archive with code 7,
    // "SPD Coverage data", before anything is written.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Empties the container, then reads layout 1 or 2; another fails with code 7, "SPD
    // Coverage data". A body that ends early fails in the archive with the polygons read
    // until then kept.
    void serialize_from(IArchive& archive) override;

    void Clear() { polygons.clear(); }
    bool IsEmpty() const { return polygons.empty(); }
    // The number of (system, transducer) entries.
    size_t PolygonCount() const;

    bool operator==(const CSPDCoverageContainer& other) const { return polygons == other.polygons; }
    bool operator!=(const CSPDCoverageContainer& other) const { return !(*this == other); }

    // system id → transducer id → polygon (x east, y north, metres).
    std::map<int32_t, std::map<int32_t, CoveragePolygon>> polygons;
};

// May thin a finished polygon in place.
class ISPDCoverageReducer {
public:
    virtual ~ISPDCoverageReducer() = default;
    virtual void Reduce(CoveragePolygon& polygon) = 0;
};

// Keeps polygons as they are (the result writer's choice).
class NoCoverageReducer final : public ISPDCoverageReducer {
public:
    void Reduce(CoveragePolygon&) override {}
};

// A convex hull grown one point at a time. Vertices are kept by their polar angle around a
// centre fixed when the hull starts (the mean of the first three distinct points), so a point
// is located in logarithmic time and a point inside costs nothing more; only the vertices the
// point makes concave are removed. The hull has no collinear vertices and runs counter-
// clockwise from the vertex of the smallest angle from +x.
//
// Points with a non-finite coordinate are ignored (they would poison every later angle). Of
// two points on one ray from the centre the hull keeps the outer one, so a point that shares
// an angle with a vertex never shrinks the hull.
class CoverageHull {
public:
    void AddPoint(double x, double y);

    // The vertices in ascending angle order; empty until three distinct points started it.
    CoveragePolygon Vertices() const;
    bool Started() const { return !vertices_.empty(); }

private:
    double AngleOf(double x, double y) const;
    // Enters P at angle a, or moves the vertex already at exactly that angle out to P when P
    // lies farther from the centre.
    void Enter(double a, const CoveragePoint& p);

    std::map<double, CoveragePoint> vertices_; // angle in [0, 2π) → vertex
    CoveragePoint centre_;
    std::vector<CoveragePoint> start_; // at most two, until the hull starts
};

// Grows one hull per system and transducer from the swath edges of pings.
class CoverageBuilder {
public:
    // Adds the ping's two swath edges (nothing when it has none; the hull entry is made
    // anyway). A swath of one footprint gives two points 0.5 m to each side across the heading:
    // the linked node sample's heading, else the second angle of the first raw offset (1/182
    // degree, unsigned), else the uncertainty inputs' heading (1/10000 rad).
    void AddPing(int32_t system_id, int32_t transducer_id, const CPing& ping);
    // The same with the swath's end beams already found (CPing::GetSwathEdges with `ends`).
    void AddPing(int32_t system_id, int32_t transducer_id, const CPing& ping, const SwathEnds& ends);
    // Replaces the container's polygon of every (system, transducer) the builder knows by its
    // hull (empty for a hull never started) and runs the reducer on it; other polygons stay.
    void Finish(CSPDCoverageContainer& container, ISPDCoverageReducer& reducer) const;

    const std::map<int32_t, std::map<int32_t, CoverageHull>>& Hulls() const { return hulls_; }

private:
    std::map<int32_t, std::map<int32_t, CoverageHull>> hulls_;
};

} // namespace Vexlo::Spd2
