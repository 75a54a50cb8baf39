// The coverage: the incremental hull against SciPy's convex hull (swath-like point clouds,
// collinear starts, points sharing an angle with a vertex, NaN coordinates), the single-
// footprint swath, and both stored layouts against Python's struct.
#include "serialization/byte_vector_archive.h"
#include "testing/oracle.h"
#include "spd2/file/model_coverage.h"
#include "spd2/file/spd_model.h"
#include "spd2/records/coverage.h"
#include "spd2/records/ping.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace coverage_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string python_list(const CoveragePolygon& points)
{
    std::ostringstream out;
    out.precision(17);
    out << "[";
    for (const CoveragePoint& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            out << "(" << p.x << "," << p.y << "),";
        }
    }
    out << "]";
    return out.str();
}

// SciPy's hull of the finite points, counter-clockwise, as "x y" lines.
CoveragePolygon scipy_hull(const CoveragePolygon& points)
{
    const std::string script = "import numpy as np\nfrom scipy.spatial import ConvexHull\n"
                               "p = np.array(" + python_list(points) + ")\n"
                               "for i in ConvexHull(p).vertices:\n"
                               "    print(repr(float(p[i][0])), repr(float(p[i][1])))\n";
    std::istringstream in(::oracle::python(script));
    CoveragePolygon out;
    double x = 0.0;
    double y = 0.0;
    while (in >> x >> y) {
        out.push_back({x, y});
    }
    return out;
}

// The same cycle, compared from its lowest-angle start in both directions' worth of rotation.
void expect_same_cycle(const CoveragePolygon& ours, const CoveragePolygon& theirs)
{
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_FALSE(ours.empty());
    auto at = std::find(theirs.begin(), theirs.end(), ours.front());
    ASSERT_NE(at, theirs.end()) << "first vertex not on the reference hull";
    const size_t offset = static_cast<size_t>(at - theirs.begin());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i], theirs[(offset + i) % theirs.size()]) << i;
    }
}

CoveragePolygon hull_of(const CoveragePolygon& points)
{
    CoverageHull hull;
    for (const CoveragePoint& p : points) {
        hull.AddPoint(p.x, p.y);
    }
    return hull.Vertices();
}

// A deterministic swath cloud: edges of pings along a curving track, with some NaN edges.
CoveragePolygon swath_cloud(uint32_t seed, int pings)
{
    CoveragePolygon points;
    uint64_t state = seed;
    auto next = [&]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
    };
    double heading = next() * 6.0;
    double x = 500000.0;
    double y = 6000000.0;
    for (int i = 0; i < pings; ++i) {
        heading += (next() - 0.5) * 0.2;
        x += std::sin(heading) * 2.0;
        y += std::cos(heading) * 2.0;
        const double half = 20.0 + next() * 30.0;
        points.push_back({x + std::cos(heading) * half, y - std::sin(heading) * half});
        points.push_back({x - std::cos(heading) * half, y + std::sin(heading) * half});
        if (i % 37 == 5) {
            points.push_back({kNaN, y});
            points.push_back({x, std::numeric_limits<double>::infinity()});
        }
    }
    return points;
}

TEST(CoverageHull, MatchesAnIndependentHull)
{
    if (!::oracle::have_python()) {
        GTEST_SKIP() << "no python3 with SciPy";
    }
    const std::vector<CoveragePolygon> cases = {
        swath_cloud(1, 400),
        swath_cloud(7, 2000),
        swath_cloud(42, 50),
        // A point on the ray of a vertex, farther out: the vertex gives way.
        {{0, 0}, {2, 0}, {1, 3}, {3, -1}},
        // Collinear start, then a point off the line.
        {{0, 0}, {1, 0}, {2, 0}, {1, 1}},
        // NaN among the first points must not become the centre.
        {{kNaN, 1}, {0, 0}, {4, 0}, {kNaN, kNaN}, {0, 4}, {4, 4}, {2, 2}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        expect_same_cycle(hull_of(cases[i]), scipy_hull(cases[i]));
    }
}

TEST(CoverageHull, IgnoresInsidePointsAndStartsOnlyWithThreeDistinctPoints)
{
    CoverageHull hull;
    hull.AddPoint(0, 0);
    hull.AddPoint(0, 0);
    hull.AddPoint(10, 0);
    EXPECT_FALSE(hull.Started());
    hull.AddPoint(10, 10);
    hull.AddPoint(0, 10);
    const CoveragePolygon square = hull.Vertices();
    ASSERT_EQ(square.size(), 4u);
    hull.AddPoint(5, 5);   // inside
    hull.AddPoint(5, 0);   // on an edge
    hull.AddPoint(10, 10); // a vertex again
    EXPECT_EQ(hull.Vertices(), square);
    // Counter-clockwise from the smallest angle around the centre (20/3, 10/3): (10, 10) at
    // 63 degrees, then (0, 10) at 135.
    EXPECT_EQ(square.front(), (CoveragePoint{10, 10}));
    EXPECT_EQ(square[1], (CoveragePoint{0, 10}));
}

TEST(CoverageBuilder, SingleFootprintSwathSpansOneMetreAcrossTheHeading)
{
    CPing ping;
    ping.flags = 0x00040000;
    ping.ResizeBeams(1);
    ping.beams[0].SetOffsets(3.0, 4.0, 10.0);
    ping.tpu_input.heading = 0; // north: the points lie west and east
    CoverageBuilder builder;
    builder.AddPing(7, 2, ping);
    // Two points only: no hull yet, but the entry exists and finishes empty.
    CSPDCoverageContainer container;
    container.polygons[1][1] = {{1, 1}};
    NoCoverageReducer none;
    builder.Finish(container, none);
    EXPECT_TRUE(container.polygons.at(7).at(2).empty());
    EXPECT_EQ(container.polygons.at(1).at(1).size(), 1u);

    ping.beams[0].SetOffsets(3.0, 14.0, 10.0);
    builder.AddPing(7, 2, ping);
    builder.Finish(container, none);
    const CoveragePolygon& polygon = container.polygons.at(7).at(2);
    ASSERT_EQ(polygon.size(), 4u);
    double min_x = 1e300;
    double max_x = -1e300;
    for (const CoveragePoint& p : polygon) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
    }
    EXPECT_NEAR(max_x - min_x, 1.0, 1e-9);

    CPing silent; // no beams: no edges
    builder.AddPing(9, 1, silent);
    builder.Finish(container, none);
    EXPECT_TRUE(container.polygons.at(9).at(1).empty());
}

// Records every progress report.
class ProgressLog : public IProgress {
public:
    bool Progress(double progress, const std::string& text, const std::string& title) override
    {
        fractions.push_back(progress);
        texts.push_back(text);
        titles.push_back(title);
        return false; // asking to stop changes nothing
    }
    std::vector<double> fractions;
    std::vector<std::string> texts;
    std::vector<std::string> titles;
};

// A ping whose swath runs across the track at (x, y): edges half to either side along a
// heading that turns with the ping number.
CPing track_ping(int i, double x, double y, double half)
{
    CPing ping;
    ping.SetPosition(3, x, y, 0.0);
    ping.ResizeBeams(3);
    const double a = 0.01 * i;
    ping.SetBeamPosition(0, x - half * std::cos(a), y + half * std::sin(a), 5.0, false);
    ping.SetBeamPosition(1, x, y, 5.0, false);
    ping.SetBeamPosition(2, x + half * std::cos(a), y - half * std::sin(a), 5.0, false);
    ping.RecomputeFlags();
    return ping;
}

TEST(CoverageBuilder, FromAWholeFileModelOnlySystemsWithCoverage)
{
    if (!::oracle::have_python()) {
        GTEST_SKIP() << "no python3 with SciPy";
    }
    CSPD model;
    for (auto [id, type] : {std::pair{3, 2}, {4, 4}, {5, 7}}) {
        auto system = std::make_unique<CSystem>();
        system->system_id = id;
        system->type = type;
        for (int32_t t : {1, 2}) {
            CTransducer transducer;
            transducer.system_id = id;
            transducer.transducer_id = t;
            system->AddTransducer(transducer);
        }
        model.systems.push_back(std::move(system));
    }
    // Transducer 1 of system 3 curves north, transducer 2 east; system 4 (type 4) has no
    // coverage; system 5 (type 7) has coverage but no pings.
    CoveragePolygon edges_31;
    CoveragePolygon edges_32;
    auto add = [](CTransducer& transducer, const CPing& ping, CoveragePolygon& edges) {
        transducer.pings.push_back(ping);
        Position3 a;
        Position3 b;
        ASSERT_TRUE(ping.GetSwathEdges(a, b));
        edges.push_back({a.x, a.y});
        edges.push_back({b.x, b.y});
    };
    for (int i = 0; i < 60; ++i) {
        add(*model.systems[0]->FindTransducer(1), track_ping(i, 1000.0 + 0.2 * i * i, 5000.0 + 7.0 * i, 25.0), edges_31);
        add(*model.systems[0]->FindTransducer(2), track_ping(-i, 1000.0 + 9.0 * i, 4000.0 - 0.1 * i * i, 40.0), edges_32);
        model.systems[1]->FindTransducer(1)->pings.push_back(track_ping(i, 50.0, 50.0 + i, 10.0));
    }
    CPing inactive = track_ping(0, 1e6, 1e6, 1.0);
    inactive.flags |= 0x10000;
    inactive.RecomputeFlags();
    model.systems[0]->FindTransducer(1)->pings.push_back(inactive); // no edges: far away but not counted

    CoverageBuilder builder;
    ProgressLog progress;
    BuildCoverageFromModel(builder, model, progress);
    // Every ping of the systems with coverage, counted over all of them.
    ASSERT_EQ(progress.fractions.size(), 121u);
    EXPECT_EQ(progress.texts.front(), "Processing ping 1 of 121");
    EXPECT_EQ(progress.texts.back(), "Processing ping 121 of 121");
    EXPECT_EQ(progress.fractions.back(), 1.0);
    EXPECT_EQ(progress.fractions[60], 61.0 / 121.0);
    EXPECT_EQ(progress.titles.front(), "Determining coverage");

    CSPDCoverageContainer container;
    NoCoverageReducer none;
    builder.Finish(container, none);
    EXPECT_EQ(container.polygons.count(4), 0u) << "type 4 has no coverage";
    EXPECT_EQ(container.polygons.count(5), 0u) << "no ping, no hull";
    {
        SCOPED_TRACE("system 3, transducer 1");
        expect_same_cycle(container.polygons.at(3).at(1), scipy_hull(edges_31));
    }
    {
        SCOPED_TRACE("system 3, transducer 2");
        expect_same_cycle(container.polygons.at(3).at(2), scipy_hull(edges_32));
    }
}

TEST(CoverageContainer, BothLayoutsMatchPythonStruct)
{
    if (!::oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    CSPDCoverageContainer container;
    container.polygons[-3][2] = {{1.5, -2.25}, {3.0, 4.0}, {-1e6, 7.125}};
    container.polygons[5][1] = {};
    const std::string layout2 = spd2_test::hex(spd2_test::written(container));
    EXPECT_EQ(layout2, spd2_test::hex(::oracle::python_bytes(
                           "import struct\n"
                           "b = struct.pack('<iI', 2, 2)\n"
                           "b += struct.pack('<iii', -3, 2, 3) + struct.pack('<6d', 1.5, -2.25, 3.0, 4.0, -1e6, 7.125)\n"
                           "b += struct.pack('<iii', 5, 1, 0)\n"
                           "print(b.hex())\n")));
    ByteVector layout1;
    {
        ByteVectorArchive archive(layout1);
        container.serialize_to(archive, 1);
    }
    EXPECT_EQ(spd2_test::hex(layout1), spd2_test::hex(::oracle::python_bytes(
                                           "import struct\n"
                                           "b = struct.pack('<ii', 1, 2)\n"
                                           "b += struct.pack('<iiiH', -3, 2, 1, 3)\n"
                                           "b += struct.pack('<9d', 1.5, -2.25, 0, 3.0, 4.0, 0, -1e6, 7.125, 0)\n"
                                           "b += struct.pack('<iiiH', 5, 1, 1, 0)\n"
                                           "print(b.hex())\n")));
    for (const ByteVector& bytes : {spd2_test::from_hex(layout2), layout1}) {
        CSPDCoverageContainer read;
        read.polygons[99][99] = {{1, 1}};
        spd2_test::read_all(read, bytes);
        EXPECT_EQ(read, container);
    }
    // The same pair twice becomes one polygon with the points of both.
    CSPDCoverageContainer twice;
    spd2_test::read_all(twice, ::oracle::python_bytes("import struct\n"
                                                      "b = struct.pack('<iI', 2, 2)\n"
                                                      "b += struct.pack('<iii2d', 1, 1, 1, 1.0, 2.0)\n"
                                                      "b += struct.pack('<iii2d', 1, 1, 1, 3.0, 4.0)\n"
                                                      "print(b.hex())\n"));
    EXPECT_EQ(twice.polygons.at(1).at(1), (CoveragePolygon{{1, 2}, {3, 4}}));
    EXPECT_EQ(twice.PolygonCount(), 1u);
}

TEST(CoverageContainer, RefusesUnknownVersionsAndHugeCounts)
{
    CSPDCoverageContainer container;
    container.polygons[1][1] = {{1, 2}};
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    EXPECT_THROW(container.serialize_to(archive, 3), IArchiveException);
    EXPECT_TRUE(bytes.empty());
    for (const char* hex : {"03000000", "02000000" "01000000" "01000000" "01000000" "ffffff7f",
                            "01000000" "ffffff7f"}) {
        SCOPED_TRACE(hex);
        CSPDCoverageContainer read;
        EXPECT_EQ(spd2_test::read_failure(read, spd2_test::from_hex(hex)),
                  (std::pair<int32_t, std::string>{7, spd2_test::failure_text(7, "SPD Coverage data")}));
    }
}

} // namespace coverage_test
