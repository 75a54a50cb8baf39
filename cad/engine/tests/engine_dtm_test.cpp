// The engine's terrain models over its records: linking a layer's points, the reference and
// counts, elevations on a known plane, staleness after a point moves, the link walk, contours and
// quick profiles as records, and the refusals.
#include "cad/engine/engine_dtm.h"
#include "cad/engine/tm_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace engine_dtm_test {

double plane(double x, double y) { return 0.02 * x - 0.03 * y + 4.0; }

class EngineDtm : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vexlo::TmEngine::reset_engine();
        int32_t lock = 0;
        // The directory need not exist: creating the project must succeed all the same, and these
        // tests do not write it to disk.
        ASSERT_EQ(TM_NewProject("/nonexistent/dtm_test.pro", &lock), kTmOk);
        ASSERT_EQ(TM_NewLayer(3, 3, 0, 1, 0, 0, 0, "DTM", &layer), kTmOk);
        ASSERT_EQ(TM_NewLayer(4, 4, 0, 1, 0, 0, 0, "CONT", &contours), kTmOk);
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> u(0.0, 500.0);
        for (int i = 0; i < 150; ++i) {
            // The height uses x less its base instead of the raw draw, because adding 452000
            // rounds the draw and the height has to belong to the coordinate that is stored.
            const double x = 452000.0 + u(rng), y = 6105000.0 + u(rng);
            int32_t point = 0, record = 0;
            ASSERT_EQ(TM_NewPtRec(x, y, plane(x - 452000.0, y - 6105000.0), layer, 0, 0, &point, &record), kTmOk);
            // Kept in creation order, so numbers.front() is the lowest point number, which the
            // default reference is checked against.
            numbers.push_back(point);
        }
    }
    void TearDown() override { Vexlo::TmEngine::reset_engine(); }

    int32_t layer = 0;
    int32_t contours = 0;
    std::vector<int32_t> numbers;
};

TEST_F(EngineDtm, LinksAndInterpolates)
{
    // The reference goes in as a request and comes back as the vertex chosen: a vertex of the
    // layer is kept, another value is replaced.
    int32_t reference = numbers[7];
    ASSERT_EQ(TM_DtmLink(layer, &reference), kTmOk);
    EXPECT_EQ(reference, numbers[7]) << "a preset vertex stays the reference";
    int32_t triangles = 0, vertices = 0, checked = -1, linked = 0;
    ASSERT_EQ(TM_CheckDtm(layer, &triangles, &checked, &vertices, &linked), kTmOk);
    EXPECT_EQ(linked, 1);
    EXPECT_EQ(checked, reference);
    EXPECT_EQ(vertices, 150);
    // A triangulation of n points with h of them on its boundary has 2n - 2 - h triangles. That is
    // 298 - h here, which exceeds 250 as long as h is below 48.
    EXPECT_GT(triangles, 250);

    int32_t a = 0, b = 0, c = 0, value = 0, inside = 0;
    double z = 0.0;
    ASSERT_EQ(TM_GetDtmElevation(reference, 452250.0, 6105250.0, &a, &b, &c, &value, &inside, &z), kTmOk);
    EXPECT_EQ(inside, 1);
    EXPECT_NEAR(z, plane(250.0, 250.0), 1e-9);
    const std::set<int32_t> all(numbers.begin(), numbers.end());
    EXPECT_TRUE(all.count(a) && all.count(b) && all.count(c));
    // This is 7.5 km east of the points' square. The call still returns kTmOk, so a caller has to
    // look at inside, or compare z with kTmUndefinedHeight, before using the height.
    ASSERT_EQ(TM_GetDtmElevation(reference, 460000.0, 6105250.0, &a, &b, &c, &value, &inside, &z), kTmOk);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(z, kTmUndefinedHeight);
    EXPECT_EQ(TM_GetDtmElevation(-1, 452250.0, 6105250.0, &a, &b, &c, &value, &inside, &z), kTmNoDtm);

    // A preset that is no vertex gives the lowest vertex.
    int32_t other = -1;
    ASSERT_EQ(TM_DtmLink(layer, &other), kTmOk);
    EXPECT_EQ(other, numbers.front());

    // Moving a point makes the model stale: no heights from it until linked again.
    ASSERT_EQ(TM_PutPtXyz(numbers[3], 452001.0, 6105001.0, 0.0), kTmOk);
    // Checking a stale model is no error: the staleness shows in linked, and a request for a
    // height then fails with kTmNoDtm.
    ASSERT_EQ(TM_CheckDtm(layer, &triangles, &checked, &vertices, &linked), kTmOk);
    EXPECT_EQ(linked, 0);
    EXPECT_EQ(TM_GetDtmElevation(other, 452250.0, 6105250.0, &a, &b, &c, &value, &inside, &z), kTmNoDtm);
}

TEST_F(EngineDtm, LinkWalkIsSymmetric)
{
    int32_t reference = -1;
    ASSERT_EQ(TM_DtmLink(layer, &reference), kTmOk);
    size_t links = 0;
    for (const int32_t p : numbers) {
        int32_t count = 0;
        ASSERT_EQ(TM_NumLinksAtPnt(p, &count), kTmOk);
        // A vertex belongs to at least one triangle and so has at least two neighbours; a corner
        // of the outline can have exactly two.
        EXPECT_GE(count, 2);
        for (int32_t k = 1; k <= count; ++k) {
            int32_t q = 0;
            ASSERT_EQ(TM_LinkPnt(p, k, &q), kTmOk);
            int32_t back = 0;
            ASSERT_EQ(TM_NumLinksAtPnt(q, &back), kTmOk);
            bool found = false;
            for (int32_t j = 1; j <= back; ++j) {
                int32_t r = 0;
                ASSERT_EQ(TM_LinkPnt(q, j, &r), kTmOk);
                found = found || r == p;
            }
            EXPECT_TRUE(found) << p << " -> " << q;
            ++links;
        }
        int32_t q = 0;
        EXPECT_EQ(TM_LinkPnt(p, count + 1, &q), kTmBadArgument);
    }
    // Each link is walked once from either end, so the total is twice the number of edges.
    EXPECT_EQ(links % 2, 0u);
    int32_t count = 0;
    EXPECT_EQ(TM_NumLinksAtPnt(99999, &count), kTmNoPoint);
    int32_t boundary = 0;
    ASSERT_EQ(TM_DtmEdge(layer, 0, &boundary), kTmOk);
    EXPECT_GE(boundary, 3);
}

TEST_F(EngineDtm, ContoursAndQuickProfilesBecomeRecords)
{
    int32_t reference = -1;
    ASSERT_EQ(TM_DtmLink(layer, &reference), kTmOk);
    TmContourSettings settings;
    ASSERT_EQ(TM_GetContourSettings(&settings), kTmOk);
    settings.d[0] = 0.5; // a level every 2 from 0.5
    settings.d[2] = 2.0;
    ASSERT_EQ(TM_SetContourSettings(&settings), kTmOk);
    int32_t before = 0;
    ASSERT_EQ(TM_GetObjectCount(&before), kTmOk);
    ASSERT_EQ(TM_GenerateContours(0, layer, contours, contours), kTmOk);
    int32_t after = 0;
    ASSERT_EQ(TM_GetObjectCount(&after), kTmOk);
    ASSERT_GT(after, before);
    // New records are appended, so the ones made by the contour call are numbered before + 1 to
    // after.
    for (int32_t r = before + 1; r <= after; ++r) {
        int32_t type = 0, l = 0, colour = 0, va = 0, link = 0, vb = 0, vc = 0, status = 0, count = 0;
        ASSERT_EQ(TM_GetRecInfo(r, &type, &l, &colour, &va, &link, &vb, &vc, &status, &count), kTmOk);
        EXPECT_EQ(type, kTmPline);
        EXPECT_EQ(l, contours);
        int32_t value = 0;
        double station = 0, level = 0;
        ASSERT_EQ(TM_PlineGetHeader(r, &value, &station, &level), kTmOk);
        // Levels can be negative, since the plane runs from -11 to 14 over the square. For a level
        // such as -1.5 fmod gives -0, which still passes.
        EXPECT_NEAR(std::fmod(level - 0.5, 2.0), 0.0, 1e-9);
        for (int32_t n = 1; n <= count; ++n) {
            double x = 0, y = 0;
            ASSERT_EQ(TM_PlineGetCp(r, n, &x, &y), kTmOk);
            // The tolerance is wider than for a single height because near 6105000 neighbouring
            // doubles already lie about 1e-9 apart.
            EXPECT_NEAR(plane(x - 452000.0, y - 6105000.0), level, 1e-6);
        }
    }
    // A profile across the middle: polylines of distance and height, marked as profiles.
    int32_t out = 0, made = 0;
    double extra = 0;
    // The lower-case name finds the layer DTM. A result of 0 or more is success, and made tells
    // how many profiles came out: 1 here, 0 for the unknown layer below.
    ASSERT_GE(TM_QuickProfile(0, "dtm", 452100.0, 6105250.0, 452400.0, 6105250.0, &out, &made, &extra), 0);
    ASSERT_EQ(made, 1);
    int32_t last = 0;
    ASSERT_EQ(TM_GetObjectCount(&last), kTmOk);
    int32_t type = 0, l = 0, colour = 0, va = 0, link = 0, vb = 0, vc = 0, status = 0, count = 0;
    ASSERT_EQ(TM_GetRecInfo(last, &type, &l, &colour, &va, &link, &vb, &vc, &status, &count), kTmOk);
    EXPECT_EQ(status & kTmStatusProfile, kTmStatusProfile);
    ASSERT_GE(count, 2);
    double d = 0, h = 0;
    ASSERT_EQ(TM_PlineGetCp(last, 1, &d, &h), kTmOk);
    EXPECT_NEAR(d, 0.0, 1e-9);
    // The start is 2 - 7.5 + 4 = -1.5 high; the end, 300 further along, is 8 - 7.5 + 4 = 4.5.
    EXPECT_NEAR(h, plane(100.0, 250.0), 1e-9);
    ASSERT_EQ(TM_PlineGetCp(last, count, &d, &h), kTmOk);
    EXPECT_NEAR(d, 300.0, 1e-9);
    EXPECT_NEAR(h, plane(400.0, 250.0), 1e-9);
    EXPECT_GE(TM_QuickProfile(0, "NONE", 452100.0, 6105250.0, 452400.0, 6105250.0, &out, &made, &extra), 0);
    EXPECT_EQ(made, 0);
}

TEST_F(EngineDtm, Refusals)
{
    int32_t reference = -1;
    EXPECT_EQ(TM_DtmLink(contours, &reference), kTmNoDtm) << "a layer without points";
    EXPECT_EQ(TM_DtmLink(99, &reference), kTmNoLayer);
    EXPECT_EQ(TM_DtmLink(layer, nullptr), kTmBadArgument);
    int32_t line = 0;
    ASSERT_EQ(TM_NewLayer(1, 1, 0, 1, 0, 0, 0, "LINE", &line), kTmOk);
    for (int i = 0; i < 4; ++i) {
        int32_t p = 0, r = 0;
        // The points (0, 0), (1, 2), (2, 4) and (3, 6) span no area, so no triangle can be formed,
        // and after the refused link there is no model to contour.
        ASSERT_EQ(TM_NewPtRec(i, 2.0 * i, 0.0, line, 0, 0, &p, &r), kTmOk);
    }
    EXPECT_EQ(TM_DtmLink(line, &reference), kTmGeometry) << "collinear points";
    EXPECT_EQ(TM_GenerateContours(0, line, contours, contours), kTmNoDtm);
}

} // namespace engine_dtm_test
