// The ray-tracing model: preparing a profile, the layer table and tracing a beam. The beam
// positions are checked against tests/data/ray_oracle.py, an independent trace (circle
// geometry for the horizontal distance, numerical quadrature of the travel time).
#include "models/svp/ray_tracing_model.h"

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <limits>
#include <sstream>

namespace ray_tracing_test {

using namespace Vexlo::Svp;

// Fills the profile as given, in the given order and with unusable values included. Sorting,
// filtering and extending are left to BuildModel, which the tests call afterwards.
CRayTracingModel model_of(const std::vector<std::pair<double, double>>& points)
{
    CRayTracingModel model;
    for (const auto& [depth, velocity] : points) {
        model.items.emplace_back(depth, true, velocity, true);
    }
    return model;
}

// BuildModel changes the model's items in place, so after a build this returns the prepared points
// and not the input.
std::vector<std::pair<double, double>> points_of(const CVelocityProfile& profile)
{
    std::vector<std::pair<double, double>> out;
    for (const CVelocityProfileItem& item : profile.items) {
        out.emplace_back(item.depth, item.velocity);
    }
    return out;
}

using Points = std::vector<std::pair<double, double>>;

TEST(RayTracingModel, PreparesTheProfile)
{
    struct Case {
        const char* what;
        Points in;
        double factor;
        bool filter;
        Points out;
    };
    const double ft = 0.3048;
    // Standard depths are added only below the deepest remaining point, with its velocity: a
    // profile ending at 2000 gets 5000, 10000 and 15000. A merge keeps the shallower depth and the
    // mean velocity, so 10.0 and 10.1 with 1500 and 1502 become 10.0 with 1501. In the jitter case
    // the first pair averages to 1500.005, and that with 1500.015 gives 1500.010. In feet the
    // limit is 15000 / 0.3048 = 49212.6, so 49300 is removed and 49000 stays.
    const Case cases[] = {
        {"implausible points removed, the limits themselves kept",
         {{0, 1199}, {5, 1500}, {-1, 1500}, {7, 2201}, {15000, 2200}},
         1.0, true, {{0, 1500}, {5, 1500}, {15000, 2200}}},
        {"points closer than 0.2 m merge into the first, 0.25 m apart stay",
         {{10.1, 1502}, {10.0, 1500}, {20.0, 1510}, {20.25, 1530}},
         1.0, true, {{0, 1501}, {10.0, 1501}, {20.0, 1510}, {20.25, 1530}, {100, 1530}, {500, 1530}, {1000, 1530},
                     {5000, 1530}, {10000, 1530}, {15000, 1530}}},
        {"jitter smoothed pairwise, then the middle point dropped",
         {{0, 1500.000}, {10, 1500.010}, {20, 1500.015}},
         1.0, true, {{0, 1500.005}, {20, 1500.010}, {100, 1500.010}, {500, 1500.010}, {1000, 1500.010},
                     {5000, 1500.010}, {10000, 1500.010}, {15000, 1500.010}}},
        {"one point extends to the standard depths and the surface",
         {{20, 1500}},
         1.0, true, {{0, 1500}, {20, 1500}, {100, 1500}, {500, 1500}, {1000, 1500}, {5000, 1500}, {10000, 1500},
                     {15000, 1500}}},
        {"the water above the shallowest point takes its velocity",
         {{10, 1500}, {20, 1490}, {2000, 1480}},
         1.0, true, {{0, 1500}, {10, 1500}, {20, 1490}, {2000, 1480}, {5000, 1480}, {10000, 1480}, {15000, 1480}}},
        {"feet: 0.5 ft apart merge (0.2 m is 0.656 ft), depth limit and standard depth 15000 m in feet",
         {{10.0, 5000}, {10.5, 5002}, {49000, 5000}, {49300, 5000}},
         ft, true, {{0, 5001}, {10.0, 5001}, {49000, 5000}, {15000 / ft, 5000}}},
        {"a steep top layer is not extended beyond the velocities of water",
         {{50, 1480}, {52, 1520}},
         1.0, true, {{0, 1480}, {50, 1480}, {52, 1520}, {100, 1520}, {500, 1520}, {1000, 1520}, {5000, 1520},
                     {10000, 1520}, {15000, 1520}}},
        {"nor to a negative velocity",
         {{30, 1450}, {30.5, 1550}},
         1.0, true, {{0, 1450}, {30, 1450}, {30.5, 1550}, {100, 1550}, {500, 1550}, {1000, 1550}, {5000, 1550},
                     {10000, 1550}, {15000, 1550}}},
    };
    for (const Case& c : cases) {
        CRayTracingModel model = model_of(c.in);
        const int32_t n = model.BuildModel(2, c.factor, c.filter);
        const Points got = points_of(model);
        // Ends the test on a mismatch, because the loop below indexes the expected points by the
        // number of points received.
        ASSERT_EQ(got.size(), c.out.size()) << c.what;
        EXPECT_EQ(n, static_cast<int32_t>(c.out.size())) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.out[i].first, 1e-9) << c.what << " point " << i;
            EXPECT_NEAR(got[i].second, c.out[i].second, 1e-9) << c.what << " point " << i;
        }
        // The layer table has one entry for each prepared point, the added surface and standard
        // depths included.
        EXPECT_EQ(model.layers.size(), c.out.size()) << c.what;
        EXPECT_EQ(model.mode, 2) << c.what;
    }
}

TEST(RayTracingModel, TheSurfaceLayerKeepsTheVelocitiesOfWater)
{
    // A steep top layer: an oblique ray from the surface runs through to the bottom instead of
    // turning in a surface layer of 480 m/s.
    CRayTracingModel steep = model_of({{50, 1480}, {52, 1520}});
    // Between 50 and 52 m the velocity rises by 20 per metre. Carried on up to the surface, that
    // gradient would give 1480 - 50 * 20 = 480 m/s, which is why the top takes the velocity of the
    // shallowest point instead.
    ASSERT_GT(steep.BuildModel(2, 1.0, true), 0);
    // The beam covers 1480 * 0.04 = 59.2 m along its path. At 45 degrees that is 41.9 m down,
    // still above the 50 m point, so the path is a straight line and the depth has a closed form.
    const RayTraceResult r = steep.TraceRay(0.0, 45.0, 0.04);
    ASSERT_EQ(r.status, RayTraceStatus::ok) << RayTraceStatusText(r.status);
    EXPECT_NEAR(r.depth, 1480.0 * 0.04 * std::cos(M_PI / 4), 1e-9); // within the uniform top 50 m
    // Plausible random profiles (1400 to 1600 m/s, first point 0.5 to 60 m deep): every one
    // builds its layer table, whose surface velocity is the shallowest measured one.
    std::mt19937 random(20261216);
    // The generator has a fixed seed, so with the same standard library a failing profile can be
    // found again by its number.
    std::uniform_real_distribution<double> velocity(1400.0, 1600.0);
    std::uniform_real_distribution<double> first(0.5, 60.0);
    // The smallest gap, 0.25 m, stays above the 0.2 m within which points are merged.
    std::uniform_real_distribution<double> gap(0.25, 5.0);
    for (int k = 0; k < 1500; ++k) {
        Points in;
        double depth = first(random);
        // Profiles have between 2 and 6 points, depending on k.
        for (int n = 0; n < 2 + k % 5; ++n) {
            in.push_back({depth, velocity(random)});
            depth += gap(random);
        }
        CRayTracingModel model = model_of(in);
        ASSERT_GT(model.BuildModel(2, 1.0, true), 0) << "profile " << k;
        const Points got = points_of(model);
        EXPECT_EQ(got.front().first, 0.0);
        // The first measured point is at least 0.5 m deep, so index 0 is the added surface point
        // and index 1 the shallowest measured one.
        EXPECT_EQ(got.front().second, got[1].second) << "profile " << k;
        EXPECT_EQ(model.layers.size(), got.size()) << "profile " << k;
    }
}

TEST(RayTracingModel, LayerTableOfTwoPoints)
{
    RayTracingModelContainer table;
    // AddLayer is called directly, without BuildModel, so the table holds just these two layers
    // and the values between them can be worked out by hand.
    table.AddLayer({.depth = 0.0, .velocity = 1500.0});
    table.AddLayer({.depth = 10.0, .velocity = 1520.0});
    const RayTracingLayer& top = table.layers()[0];
    const RayTracingLayer& bottom = table.layers()[1];
    EXPECT_TRUE(top.linear_below);
    // The gradient is (1520 - 1500) / 10 = 2 per second and its inverse 0.5. The vertical travel
    // time through the layer is ln(1520 / 1500) * 0.5, about 0.0066 s.
    EXPECT_DOUBLE_EQ(top.gradient_below, 2.0);
    EXPECT_DOUBLE_EQ(top.inverse_gradient_below, 0.5);
    EXPECT_DOUBLE_EQ(top.time_below, std::log(1520.0 / 1500.0) * 0.5);
    EXPECT_DOUBLE_EQ(top.thickness_below, 10.0);
    // Nothing lies above the first layer or below the last one, so those sides are not linear.
    EXPECT_FALSE(top.linear_above);
    EXPECT_EQ(top.thickness_above, 0.0);
    EXPECT_TRUE(bottom.linear_above);
    // Seen upwards the velocity falls, so gradient and inverse are negative. The time stays
    // positive, because ln(1500 / 1520) is negative as well.
    EXPECT_DOUBLE_EQ(bottom.gradient_above, -2.0);
    EXPECT_DOUBLE_EQ(bottom.inverse_gradient_above, -0.5);
    // The two times come from logarithms of reciprocal ratios and may round differently, hence the
    // small tolerance.
    EXPECT_NEAR(bottom.time_above, top.time_below, 1e-15);
    EXPECT_FALSE(bottom.linear_below);

    RayTracingModelContainer flat;
    flat.AddLayer({.depth = 0.0, .velocity = 1500.0});
    // A difference of 0.0000005 m/s over 30 m counts as uniform. The gradient is then exactly 0
    // and the time is thickness over velocity, so there is no division by a tiny gradient. Each
    // side uses the velocity of its own layer.
    flat.AddLayer({.depth = 30.0, .velocity = 1500.0000005});
    EXPECT_FALSE(flat.layers()[0].linear_below);
    EXPECT_EQ(flat.layers()[0].gradient_below, 0.0);
    EXPECT_DOUBLE_EQ(flat.layers()[0].time_below, 30.0 / 1500.0);
    EXPECT_DOUBLE_EQ(flat.layers()[1].time_above, 30.0 / 1500.0000005);
}

TEST(RayTracingModel, EmptyOrUnusableProfileBuildsNothing)
{
    CRayTracingModel model = model_of({{0, 1500}, {10, 1510}});
    // Two measured points and the six standard depths from 100 to 15000 make 8.
    ASSERT_EQ(model.BuildModel(3, 1.0, true), 8);
    model.items.clear();
    EXPECT_EQ(model.BuildModel(1, 1.0, true), 0);
    EXPECT_EQ(model.mode, 3) << "an empty profile leaves the model as it was";
    EXPECT_EQ(model.layers.size(), 8u);

    // Without filtering, zero or negative velocities would make infinite or NaN times.
    for (double bad : {0.0, -1500.0, std::numeric_limits<double>::quiet_NaN()}) {
        // The unusable velocity sits between two good points, so the build has to look at inner
        // points too. It must leave no partly filled table behind.
        CRayTracingModel m = model_of({{0, 1500}, {10, bad}, {20, 1510}});
        EXPECT_EQ(m.BuildModel(2, 1.0, false), 0) << bad;
        EXPECT_EQ(m.layers.size(), 0u) << bad;
    }
    // The factor is the length of the profile's unit in metres and the limits are divided by it,
    // so zero, negative and infinite factors are refused.
    for (double factor : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        CRayTracingModel m = model_of({{0, 1500}, {10, 1510}});
        EXPECT_EQ(m.BuildModel(2, factor, true), 0) << factor;
        EXPECT_EQ(m.layers.size(), 0u) << factor;
    }
}

// A 100-layer profile of constant-gradient layers: a steep drop near the surface, then
// small gradients of both signs.
Points hundred_layers()
{
    // Gradients in m/s per metre, repeated with a period of eight from the sixth layer on. The
    // smallest, 0.012, still changes the velocity by 0.12 m/s over 10 m, so the jitter smoothing
    // leaves these points as they are.
    const double gradients[] = {0.05, -0.03, 0.012, -0.08, 0.021, 0.065, -0.017, -0.044};
    Points points;
    double v = 1530.0;
    // The loop makes 101 points from 0 to 1000 m, which bound 100 layers. The first five layers
    // lose 15 m/s each, from 1530 at the surface to 1455 at 50 m.
    for (int i = 0; i <= 100; ++i) {
        points.emplace_back(10.0 * i, v);
        v += 10.0 * (i < 5 ? -1.5 : gradients[i % 8]);
    }
    return points;
}

TEST(RayTracingModel, TracesBeamsLikeAnIndependentComputation)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    CRayTracingModel model = model_of(hundred_layers());
    ASSERT_EQ(model.BuildModel(2, 1.0, true), 104); // 101 points and three standard depths
    ASSERT_EQ(points_of(model).size(), 104u);
    // Compared exactly: if preparation had merged or smoothed a point, the beams below would no
    // longer cross the intended layers.
    for (size_t i = 0; i < 101; ++i) {
        ASSERT_EQ(model.items[i].velocity, hundred_layers()[i].second) << "preparation changed point " << i;
    }

    struct Beam {
        double start;
        double angle;
        double time;
    };
    // The beams cover starts between two points (5.3 and 47 m), a negative angle, an almost
    // vertical ray, a start below the measured points and a time of 0. The beam of 0.9 s travels
    // about 1300 m and so leaves the measured part of the profile.
    const Beam beams[] = {
        {0.0, 0.0, 0.1},   {0.0, 0.0, 0.6},    {0.0, 30.0, 0.35}, {5.3, 30.0, 0.6},  {0.0, 60.0, 0.6},
        {5.3, -45.0, 0.5}, {0.0, 75.0, 0.6},   {0.0, 1e-7, 0.45}, {47.0, 20.0, 0.2}, {0.0, 10.0, 0.9},
        {1200.0, 40.0, 0.3}, {0.0, 0.0, 0.0},
    };
    std::ostringstream input;
    // Seventeen significant digits bring a double back unchanged, so the script traces exactly the
    // profile and beams used here.
    input.precision(17);
    // The first input line holds the prepared profile, added standard depths included, as pairs of
    // depth and velocity. One line for each beam follows.
    for (const auto& [depth, velocity] : points_of(model)) {
        input << depth << ' ' << velocity << ' ';
    }
    input << '\n';
    for (const Beam& b : beams) {
        input << b.start << ' ' << b.angle << ' ' << b.time << '\n';
    }
    // The temporary file has to stay in scope until the script has run, since its path is used for
    // the redirected input.
    const oracle::TempFile in(".txt", input.str());
    const std::string script = std::string(VEXLO_TEST_DATA_DIR) + "/ray_oracle.py";
    // The single quotes keep paths with spaces together in the shell. The script's answers are
    // read below in the order of the beams, two numbers each.
    std::istringstream expected(oracle::run(std::string("'") + VEXLO_PYTHON3 + "' '" + script + "' < '" + in.path() + "'"));

    for (const Beam& b : beams) {
        double depth = 0.0;
        double horizontal = 0.0;
        // Stops the test if the script printed too little or something that is not a number, so
        // that no beam is compared with leftover zeros.
        ASSERT_TRUE(expected >> depth >> horizontal);
        const RayTraceResult r = model.TraceRay(b.start, b.angle, b.time);
        ASSERT_EQ(r.status, RayTraceStatus::ok) << RayTraceStatusText(r.status);
        EXPECT_NEAR(r.depth, depth, 1e-3) << b.start << ' ' << b.angle << ' ' << b.time;
        EXPECT_NEAR(r.horizontal, horizontal, 1e-3) << b.start << ' ' << b.angle << ' ' << b.time;
    }
}

TEST(RayTracingModel, TraceFailsClearlyInsteadOfReturningNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CRayTracingModel good = model_of({{0, 1500}, {100, 1540}, {200, 1450}});
    ASSERT_GT(good.BuildModel(2, 1.0, true), 0);

    // A single point at the deepest standard depth leaves a table of one layer.
    CRayTracingModel one = model_of({{15000, 1500}});
    ASSERT_EQ(one.BuildModel(2, 1.0, true), 1);

    // A velocity gradient so strong that a steep beam turns horizontal.
    CRayTracingModel turning = model_of({{0, 1450}, {100, 1600}});
    // At 80 degrees sin is 0.985, so by Snell's law the ray is horizontal where the velocity
    // reaches 1450 / 0.985 = 1472 m/s. With a gradient of 1.5 per second that is about 15 m down,
    // long before the second of travel time is over.
    ASSERT_GT(turning.BuildModel(2, 1.0, true), 0);

    // A table filled by hand with a zero velocity.
    CRayTracingModel zero;
    // Written straight into the layer table, because BuildModel refuses a zero velocity and would
    // leave the table empty. TraceRay has to detect it by itself.
    zero.layers.AddLayer({.depth = 0.0, .velocity = 1500.0});
    zero.layers.AddLayer({.depth = 10.0, .velocity = 0.0});

    struct Case {
        const CRayTracingModel* model;
        double start;
        double angle;
        double time;
        RayTraceStatus status;
    };
    const CRayTracingModel empty;
    // Angles are counted from the vertical. Exactly 90 degrees is already refused on either side,
    // since a horizontal ray gains no depth. NaN is tried as angle, time and start depth, and each
    // time the status must name the argument at fault.
    const Case cases[] = {
        {&empty, 0, 0, 1, RayTraceStatus::too_few_layers},
        {&one, 15000, 0, 1, RayTraceStatus::too_few_layers},
        {&good, 0, 90, 1, RayTraceStatus::bad_angle},
        {&good, 0, -90, 1, RayTraceStatus::bad_angle},
        {&good, 0, 95, 1, RayTraceStatus::bad_angle},
        {&good, 0, nan, 1, RayTraceStatus::bad_angle},
        {&good, 0, 10, -0.1, RayTraceStatus::bad_time},
        {&good, 0, 10, nan, RayTraceStatus::bad_time},
        {&good, -1, 10, 1, RayTraceStatus::bad_start_depth},
        {&good, nan, 10, 1, RayTraceStatus::bad_start_depth},
        {&turning, 0, 80, 1, RayTraceStatus::ray_turns},
        {&zero, 0, 10, 1, RayTraceStatus::bad_velocity},
    };
    for (const Case& c : cases) {
        const RayTraceResult r = c.model->TraceRay(c.start, c.angle, c.time);
        EXPECT_EQ(r.status, c.status) << c.start << ' ' << c.angle << ' ' << c.time;
        // A failed trace returns zeros and not the position reached so far, so the status has to
        // be checked before the numbers are used.
        EXPECT_EQ(r.depth, 0.0);
        EXPECT_EQ(r.horizontal, 0.0);
    }
    // The steep beam still has an answer while its time ends before it turns.
    const RayTraceResult early = turning.TraceRay(0, 80, 0.001);
    EXPECT_EQ(early.status, RayTraceStatus::ok);
    EXPECT_TRUE(std::isfinite(early.depth) && std::isfinite(early.horizontal));
}

TEST(VelocityProfileLimits, RangesScaleWithTheUnit)
{
    const CVelocityProfileLimits metres(1.0);
    // Both limits belong to the range: 15000 and 2200 are accepted, and a millimetre more depth is
    // not.
    EXPECT_TRUE(metres.Contains(CVelocityProfileItem(15000, true, 2200, true)));
    EXPECT_FALSE(metres.Contains(CVelocityProfileItem(15000.001, true, 1500, true)));
    // Comparisons with NaN are false, so the range test has to be one that a NaN fails.
    EXPECT_FALSE(metres.Contains(CVelocityProfileItem(std::numeric_limits<double>::quiet_NaN(), true, 1500, true)));
    const CVelocityProfileLimits feet(0.3048);
    // The limits are kept in the profile's own unit: 15000 m is 49212.6 ft and 1200 m/s is 3937
    // ft/s.
    EXPECT_DOUBLE_EQ(feet.depth.maximum, 15000 / 0.3048);
    EXPECT_DOUBLE_EQ(feet.velocity.minimum, 1200 / 0.3048);
    // This range is the same in feet as in metres, unlike depth and velocity.
    EXPECT_EQ(feet.value6.minimum, 1000.0);
}

} // namespace ray_tracing_test
