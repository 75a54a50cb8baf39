// TIN shift: heights against PROJ's tinshift on a JSON copy of the same network (PROJ adds
// target_z - source_z; the shift subtracts the plane value, so the copy carries -value as
// target_z), at points inside triangles, on shared edges, at vertices; then points outside,
// the search tolerance, the link filters of the triangulation, areas, copies and the inverse.
#include "geo2/grids/tin_shift.h"

#include "geo2/grids/model_settings.h"
#include "geo2/grids/settings.h"
#include "geo2/operations/tests/cct_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>

using namespace Vexlo::geo2;

namespace tin_shift_test {

// Projected metres of a realistic size, so that the plane is evaluated far from the origin.
constexpr double east0 = 500000.0;
constexpr double north0 = 6500000.0;

// A square of four triangles around a centre vertex, and one triangle east of it; the
// triangle that would close the rectangle (vertices 1, 6, 2) is missing.
tin_model fixture()
{
    tin_model m;
    m.vertices = {{east0, north0, 1.0},         {east0 + 100, north0, 2.0},       {east0 + 100, north0 + 100, 4.0},
                  {east0, north0 + 100, 3.0},   {east0 + 50, north0 + 50, 5.0},   {east0 + 200, north0, 1.5},
                  {east0 + 200, north0 + 100, 2.5}};
    m.triangles = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {1, 5, 6}};
    return m;
}

// The network as PROJ's triangulation file.
std::string proj_json(const tin_model& m)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"file_type":"triangulation_file","format_version":"1.0","input_crs":"EPSG:3067",)"
      << R"("output_crs":"EPSG:3067","transformed_components":["vertical"],)"
      << R"("vertices_columns":["source_x","source_y","source_z","target_z"],)"
      << R"("triangles_columns":["idx_vertex1","idx_vertex2","idx_vertex3"],"vertices":[)";
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        j << (i ? "," : "") << "[" << m.vertices[i].x << "," << m.vertices[i].y << ",0," << -m.vertices[i].value
          << "]";
    }
    j << R"(],"triangles":[)";
    for (size_t i = 0; i < m.triangles.size(); ++i) {
        const auto& t = m.triangles[i];
        j << (i ? "," : "") << "[" << t[0] << "," << t[1] << "," << t[2] << "]";
    }
    j << "]}";
    return j.str();
}

tin_shift shift_of(const tin_model& m, const std::vector<tin_area>& areas = {})
{
    tin_shift s;
    s.set_model(m, areas);
    return s;
}

// The two TIN link settings for one test; the library-wide values are read again on both ends.
class scoped_links {
public:
    scoped_links(double distance, double angle)
        : distance_(settings::value("tin_link_distance_m")), angle_(settings::value("tin_link_angle_deg"))
    {
        settings::set_value("tin_link_distance_m", to_u16(distance));
        settings::set_value("tin_link_angle_deg", to_u16(angle));
        read_grid_model_parameters();
    }
    ~scoped_links()
    {
        settings::set_value("tin_link_distance_m", distance_);
        settings::set_value("tin_link_angle_deg", angle_);
        read_grid_model_parameters();
    }
    scoped_links(const scoped_links&) = delete;
    scoped_links& operator=(const scoped_links&) = delete;

private:
    static std::u16string to_u16(double v)
    {
        std::ostringstream s;
        s.precision(17);
        s << v;
        const std::string t = s.str();
        return {t.begin(), t.end()};
    }
    std::u16string distance_;
    std::u16string angle_;
};

size_t triangles_after_filter(const std::vector<tin_vertex>& vertices, double distance, double angle)
{
    const scoped_links links(distance, angle);
    tin_shift s;
    s.set_model({vertices, {}}, {});
    s.rebuild_triangles(true);
    return s.triangle_count();
}

} // namespace tin_shift_test

using namespace tin_shift_test;

TEST(TinShift, HeightsAgreeWithProjTinshift)
{
    REQUIRE_CCT();
    const tin_model m = fixture();
    tin_shift s = shift_of(m);
    std::vector<std::array<double, 4>> points;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (const auto& t : m.triangles) {
        const tin_vertex& a = m.vertices[t[0]];
        const tin_vertex& b = m.vertices[t[1]];
        const tin_vertex& c = m.vertices[t[2]];
        for (int i = 0; i < 20; ++i) {
            double r = u(random), q = u(random);
            if (r + q > 1) {
                r = 1 - r;
                q = 1 - q;
            }
            points.push_back({a.x + r * (b.x - a.x) + q * (c.x - a.x), a.y + r * (b.y - a.y) + q * (c.y - a.y), 10.0, 0});
        }
        // Edge midpoints (shared edges among them) and the vertices themselves.
        points.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2, -3.0, 0});
        points.push_back({(b.x + c.x) / 2, (b.y + c.y) / 2, 0.0, 0});
        points.push_back({a.x, a.y, 7.0, 0});
        points.push_back({c.x, c.y, 7.0, 0});
    }
    const oracle::TempFile json(".json", proj_json(m));
    const auto want = cct_oracle::run("+proj=tinshift +file=" + json.path(), points);
    ASSERT_EQ(want.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        point3 p{points[i][0], points[i][1], points[i][2]};
        ASSERT_TRUE(s.prepare_for(p)) << i;
        EXPECT_EQ(p.x, points[i][0]);
        const point3 got = s.apply(p);
        EXPECT_NEAR(got.z, want[i].z, 1e-6) << "point " << i;
        EXPECT_EQ(got.x, p.x);
        EXPECT_EQ(got.y, p.y);
    }
}

TEST(TinShift, PointsOutsideAndTheSearchTolerance)
{
    tin_shift s = shift_of(fixture());
    struct Case {
        point3 p;
        bool found;
        const char* what;
    };
    // The missing triangle's diagonal runs from (100, 0) to (200, 100); points beside it on the
    // uncovered side lie at the perpendicular distance d from it.
    const auto beside = [&](double d) { return point3{east0 + 150 - d / std::sqrt(2.0), north0 + 50 + d / std::sqrt(2.0), 0}; };
    for (const Case& c : std::vector<Case>{
             {{east0 - 10, north0 + 50, 0}, false, "west of the bounds"},
             {{east0 + 50, north0 + 100.5, 0}, false, "north of the bounds"},
             {{east0 + 120, north0 + 80, 0}, false, "inside the bounds, in no triangle"},
             {beside(5e-5), true, "within the tolerance outside an edge"},
             {beside(5e-4), false, "beyond the tolerance"},
             {{east0 + 200, north0 + 100, 0}, true, "the far corner vertex"},
             {{east0, north0, 0}, true, "the first vertex"},
             {{std::nan(""), north0, 0}, false, "not a number"},
         }) {
        point3 p = c.p;
        EXPECT_EQ(s.prepare_for(p), c.found) << c.what;
        if (!c.found && s.has_triangles() && s.contains(c.p)) {
            EXPECT_EQ(s.current_index(), 0) << c.what << ": a failed search selects triangle 0";
        }
    }
    // Consecutive points in one triangle keep it current.
    point3 p{east0 + 190, north0 + 10, 0};
    ASSERT_TRUE(s.prepare_for(p));
    EXPECT_EQ(s.current_index(), 4);
}

TEST(TinShift, NetworksWithoutTrianglesServeNothing)
{
    for (const std::vector<tin_vertex>& vertices :
         {std::vector<tin_vertex>{}, std::vector<tin_vertex>{{0, 0, 1}, {10, 0, 2}},
          std::vector<tin_vertex>{{0, 0, 1}, {10, 10, 2}, {20, 20, 3}}}) {
        tin_shift s;
        s.set_model({vertices, {}}, {});
        s.rebuild_triangles(true);
        EXPECT_FALSE(s.has_triangles()) << vertices.size();
        EXPECT_EQ(s.network().index, nullptr);
        EXPECT_EQ(s.current_index(), -1);
        EXPECT_EQ(s.x_minimum(), 0.0);
        EXPECT_EQ(s.y_maximum(), 0.0);
        point3 p{0, 0, 0};
        EXPECT_FALSE(s.prepare_for(p));
    }
    // Triangles naming vertices that do not exist are dropped, not read out of bounds.
    tin_model m = fixture();
    m.triangles.push_back({0, 1, 99});
    EXPECT_EQ(shift_of(m).triangle_count(), 5u);
    // So are triangles at a vertex without finite coordinates; a search still answers.
    m.vertices[6].x = std::nan("");
    tin_shift holed = shift_of(m);
    EXPECT_EQ(holed.triangle_count(), 4u);
    point3 east{east0 + 190, north0 + 10, 0};
    EXPECT_FALSE(holed.prepare_for(east));
    holed.rebuild_triangles(true);
    EXPECT_GT(holed.triangle_count(), 0u);

    EXPECT_THROW((Vexlo::spatial_grid<>(0, 0, 0, 10, 3, 3)), std::invalid_argument);
    try {
        Vexlo::spatial_grid<>(0, 0, 10, 0, 3, 3);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "spatial_grid: illegal stride");
    }
}

TEST(TinShift, LinkFiltersOfTheTriangulation)
{
    // Triangle (0, 1, 2) has edges 100, 94.3, 94.3; triangle (0, 1, 3) edges 100, 304, 304.
    const std::vector<tin_vertex> pair{{0, 0, 0}, {100, 0, 0}, {50, 80, 0}, {50, -300, 0}};
    EXPECT_EQ(triangles_after_filter(pair, 100.0, 0.0), 1u) << "an edge of exactly the link distance stays";
    EXPECT_EQ(triangles_after_filter(pair, 99.0, 0.0), 2u) << "all removed: the unfiltered triangulation stands";
    EXPECT_EQ(triangles_after_filter(pair, 0.0, 0.0), 2u) << "a distance of 0 disables the filter";
    EXPECT_EQ(triangles_after_filter(pair, -5.0, 180.0), 2u) << "negative distance and 180 degrees disable both";

    // A right angle at the origin: removed at a link angle of exactly 90 degrees, kept above.
    const std::vector<tin_vertex> right{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    EXPECT_EQ(triangles_after_filter(right, 0.0, 90.0), 0u);
    EXPECT_EQ(triangles_after_filter(right, 0.0, 91.0), 1u);
    // A sliver with an angle of 168.6 degrees goes at the default limits, stays without filter.
    const std::vector<tin_vertex> sliver{{0, 0, 0}, {100, 0, 0}, {50, 5, 0}};
    EXPECT_EQ(triangles_after_filter(sliver, 1010.0, 160.0), 0u);
    tin_shift unfiltered;
    unfiltered.set_model({sliver, {}}, {});
    unfiltered.rebuild_triangles(false);
    EXPECT_EQ(unfiltered.triangle_count(), 1u);
    // After the distance filter removed everything, the angle filter still applies.
    const std::vector<tin_vertex> far_sliver{{0, 0, 0}, {1000, 0, 0}, {500, 50, 0}};
    EXPECT_EQ(triangles_after_filter(far_sliver, 10.0, 160.0), 0u);
}

TEST(TinShift, AreasBoundTheModel)
{
    // One area: the west half of the square, with a hole around the centre vertex.
    const tin_area area = {{{{east0, north0}, {east0 + 50, north0}, {east0 + 50, north0 + 100}, {east0, north0 + 100}}, false},
                           {{{east0 + 20, north0 + 40}, {east0 + 30, north0 + 40}, {east0 + 30, north0 + 60}, {east0 + 20, north0 + 60}}, true}};
    tin_shift s = shift_of(fixture(), {area});
    struct Case {
        point3 p;
        bool contains;
        bool strictly;
    };
    for (const Case& c : std::vector<Case>{{{east0 + 10, north0 + 10, 0}, true, true},
                                           {{east0 + 70, north0 + 10, 0}, false, false},
                                           {{east0 + 50, north0 + 10, 0}, true, false},
                                           {{east0 + 25, north0 + 50, 0}, false, false},
                                           {{east0 + 20, north0 + 50, 0}, false, true}}) {
        EXPECT_EQ(s.contains(c.p), c.contains) << c.p.x - east0 << ", " << c.p.y - north0;
        EXPECT_EQ(s.contains_strictly(c.p), c.strictly) << c.p.x - east0 << ", " << c.p.y - north0;
        point3 p = c.p;
        EXPECT_EQ(s.prepare_for(p), c.contains);
    }
    // rebuild_triangles forgets the areas.
    s.rebuild_triangles(false);
    EXPECT_TRUE(s.network().areas.empty());
    EXPECT_TRUE(s.contains({east0 + 70, north0 + 10, 0}));
}

TEST(TinShift, CopiesShareTheNetworkAndTheInverseAddsTheValue)
{
    tin_shift s = shift_of(fixture());
    s.set_reserved(0, 2.5);
    const auto copy = s.clone();
    auto* t = dynamic_cast<tin_shift*>(copy.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(&t->network(), &s.network()) << "a copy shares the triangles and the search grid";
    EXPECT_EQ(t->tag(), Vexlo::geo2::make_tag("ftin"));

    const auto inverse = s.inverse();
    auto* r = dynamic_cast<reverse_tin_shift*>(inverse.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tag(), Vexlo::geo2::make_tag("rtin"));
    EXPECT_EQ(r->reserved(0), -2.5);
    EXPECT_EQ(r->input_kind(), 4116);
    for (const point3& q : {point3{east0 + 10, north0 + 20, 3.0}, point3{east0 + 150, north0 + 10, -2.0}, point3{east0 + 50, north0 + 50, 0.0}}) {
        point3 a = q;
        point3 b = q;
        ASSERT_TRUE(s.prepare_for(a));
        ASSERT_TRUE(r->prepare_for(b));
        const double value = q.z - s.apply(a).z;
        EXPECT_NEAR(r->apply(b).z, q.z + value, 1e-9);
        EXPECT_NEAR(r->apply(s.apply(a)).z, q.z, 1e-9) << "the inverse undoes the shift";
    }
    const auto back = r->inverse();
    EXPECT_EQ(back->type(), typeid(tin_shift));
    EXPECT_EQ(dynamic_cast<tin_shift&>(*back).network().vertices[4].value, 5.0);
}

TEST(TinShift, SearchGridSizeFollowsTheCoverage)
{
    // 30 x 30 points: 1682 triangles; without areas n = floor(sqrt(1682 / 7.5)) = 14, so the
    // grid has 16 x 16 cells. An area covering a quarter of the extent says the triangles crowd
    // there: n = floor(sqrt(1682 / 2.5)) = 25, 27 x 27 cells.
    std::vector<tin_vertex> v;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 30; ++j) {
            v.push_back({10.0 * i, 10.0 * j, 0.0});
        }
    }
    tin_shift s;
    s.set_model({v, {}}, {});
    s.rebuild_triangles(false);
    ASSERT_EQ(s.triangle_count(), 1682u);
    ASSERT_NE(s.network().index, nullptr);
    EXPECT_EQ(s.network().index->columns(), 16);
    EXPECT_EQ(s.network().index->rows(), 16);
    const tin_area quarter = {{{{0, 0}, {145, 0}, {145, 145}, {0, 145}}, false}};
    tin_model with_triangles{s.network().vertices, s.network().triangles};
    const tin_shift q = shift_of(with_triangles, {quarter});
    EXPECT_EQ(q.network().index->columns(), 27);
    // Areas of no net size would ask for an unbounded grid: the cell count stays bounded.
    const tin_area nothing = {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true}};
    const tin_shift z = shift_of(with_triangles, {nothing});
    EXPECT_LE(z.network().index->cells().size(), 2 * with_triangles.triangles.size());
    // Every grid point is found, each in a triangle that holds it.
    tin_shift copy = q;
    for (const tin_vertex& p : v) {
        point3 at{p.x + 3.0, p.y + 4.0, 0.0};
        if (at.x <= 145 && at.y <= 145) {
            EXPECT_TRUE(copy.prepare_for(at)) << p.x << ", " << p.y;
        }
    }
}
