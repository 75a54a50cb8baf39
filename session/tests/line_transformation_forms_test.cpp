// KPs recomputed for lines held as line points and as CAD project elements: the form is read,
// recomputed and written back; nothing is touched when the transformation cannot run.
#include "session/line_transformation.h"
#include "session/tests/memory_cad_project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace line_transformation_forms_test {

// True distances a fixed factor longer than the grid chords (a uniform scale error), so the
// expected true KPs are plain products.
class ScaledHelper : public ITransformationHelper {
public:
    explicit ScaledHelper(double factor, bool usable = true) : m_factor(factor), m_usable(usable) {}
    bool IsUsable() const override { return m_usable; }
    void GetDistanceAndAzimuth(double e0, double n0, double, double e1, double n1, double, double& distance,
                               double& azimuth) const override
    {
        distance = m_usable ? m_factor * std::hypot(e1 - e0, n1 - n0) : 0.0;
        azimuth = 0.0;
    }
    double GetConvergence(double, double, double) const override { return 0.0; }
    void GeographicToGrid(double, double, double, double& e, double& n, double& z) const override { e = n = z = 0.0; }

private:
    double m_factor;
    bool m_usable;
};

class Modes : public ISurveyLineModes {
public:
    explicit Modes(int32_t kp) : m_kp(kp) {}
    int32_t GetKpMode() const override { return m_kp; }
    int32_t GetBearingMode() const override { return 0; }

private:
    int32_t m_kp;
};

sLinePoint Record(double sx, double sy, double ex, double ey, double start_km, double end_km, double attr1)
{
    sLinePoint p{};
    std::memset(p.unused, 0xAB, sizeof p.unused);
    p.start_x = sx;
    p.start_y = sy;
    p.end_x = ex;
    p.end_y = ey;
    p.start_km = start_km;
    p.end_km = end_km;
    p.attr1 = attr1;
    return p;
}

TEST(LineTransformationForms, LinePoints)
{
    struct Case {
        int32_t kp_mode;
        bool force;
        double first_km;    // the anchor; the stored KPs run with the grid lengths from it
        bool recomputed;
        double expected[4]; // start and end KPs of both records, km
    };
    // Sections of 100 m and 50 m; true lengths 1.5 times the grid ones.
    const Case cases[] = {
        {1, false, 1.0, false, {1.0, 1.1, 1.1, 1.15}}, // already in grid lengths
        {1, true, 1.0, true, {1.0, 1.1, 1.1, 1.15}},
        {0, false, 1.0, true, {1.0, 1.15, 1.15, 1.225}},
        {0, false, -2.0, true, {2.0, 1.85, 1.85, 1.775}}, // decreasing KPs run down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kp_mode << " " << c.force << " " << c.first_km);
        const double first = std::fabs(c.first_km);
        const double step = c.first_km < 0 ? -1.0 : 1.0;
        sLinePoint points[2] = {Record(0, 0, 0, 100, first, first + step * 0.1, 4.0),
                                Record(0, 100, 0, 150, first + step * 0.1, first + step * 0.15, 5.0)};
        Modes modes(c.kp_mode);
        CSurveyLineTransformation t;
        ASSERT_TRUE(t.SetHelper(std::make_unique<ScaledHelper>(1.5), &modes));
        EXPECT_EQ(t.UpdateLinePoints(points, 2, c.force), c.recomputed);
        EXPECT_NEAR(points[0].start_km, c.expected[0], 1e-12);
        EXPECT_NEAR(points[0].end_km, c.expected[1], 1e-12);
        EXPECT_NEAR(points[1].start_km, c.expected[2], 1e-12);
        EXPECT_NEAR(points[1].end_km, c.expected[3], 1e-12);
        // Coordinates, attributes and the bytes not used stay.
        EXPECT_EQ(points[1].end_y, 150.0);
        EXPECT_EQ(points[1].attr1, 5.0);
        EXPECT_EQ(points[0].unused[7], 0xAB);
    }

    // Nothing runs, and nothing changes, without a usable helper or without points, or for KPs
    // of a scale of their own (never recomputed).
    sLinePoint points[1] = {Record(0, 0, 0, 100, 1.0, 9.0, 0.0)};
    Modes modes(1);
    CSurveyLineTransformation none;
    EXPECT_FALSE(none.UpdateLinePoints(points, 1, true));
    CSurveyLineTransformation unusable;
    unusable.SetHelper(std::make_unique<ScaledHelper>(1.5, false), &modes);
    EXPECT_FALSE(unusable.UpdateLinePoints(points, 1, true));
    EXPECT_EQ(points[0].end_km, 9.0);
    CSurveyLineTransformation usable;
    usable.SetHelper(std::make_unique<ScaledHelper>(1.0), &modes);
    EXPECT_FALSE(usable.UpdateLinePoints(points, 0, true));
    EXPECT_FALSE(usable.UpdateLinePoints(nullptr, 1, true));
    // A record of zero length gives no section: the form does not convert and stays.
    sLinePoint degenerate[2] = {Record(0, 0, 0, 100, 1.0, 9.0, 0.0), Record(0, 100, 0, 100, 9.0, 9.0, 0.0)};
    EXPECT_FALSE(usable.UpdateLinePoints(degenerate, 2, true));
    EXPECT_EQ(degenerate[0].end_km, 9.0);
    EXPECT_FALSE(usable.UpdateLinePoints(points, 1, true));
    EXPECT_EQ(points[0].end_km, 9.0);
}

TEST(LineTransformationForms, ProjectElement)
{
    session_testing::MemoryProject project;
    Vexlo::CSurveyLine route;
    route.AddPoint(0, 0, 0, 500.0);
    route.AddPoint(0, 100, 0);
    route.AddPoint(100, 100, 0);
    route.name = "/db/lines.ldb";
    route.description = "Route B";
    const int32_t record = SurveyLineToCadElement(route, project);
    ASSERT_GT(record, 0);
    auto& vertices = project.elements[record].vertices;
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_NEAR(vertices[2].kp, 0.7, 1e-12); // grid lengths as written

    Modes modes(0);
    CSurveyLineTransformation t;
    ASSERT_TRUE(t.SetHelper(std::make_unique<ScaledHelper>(2.0), &modes));
    ASSERT_TRUE(t.UpdateLineRecord(project, record, true));
    EXPECT_NEAR(vertices[0].kp, 0.5, 1e-12);
    EXPECT_NEAR(vertices[1].kp, 0.7, 1e-12);
    EXPECT_NEAR(vertices[2].kp, 0.9, 1e-12);
    EXPECT_EQ(vertices[2].x, 100.0);

    EXPECT_FALSE(t.UpdateLineRecord(project, 99, true)); // no such element
    CSurveyLineTransformation none;
    vertices[2].kp = 8.0;
    EXPECT_FALSE(none.UpdateLineRecord(project, record, true));
    EXPECT_EQ(vertices[2].kp, 8.0);
}

} // namespace line_transformation_forms_test
