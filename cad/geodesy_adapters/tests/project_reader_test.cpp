// The CAD project reader over an in-memory project standing in for the engine adapter: layers,
// terrain models to meshes, points and lines, failures, and the log file.
#include "cad/geodesy_adapters/project_reader.h"

#include "cad/model/visitors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace Vexlo;
using namespace Vexlo::cad;
using namespace Vexlo::cad::pro;

namespace project_reader_test {

// Points are both records and terrain-model point numbers (the same number).
struct fake_project : project {
    std::vector<layer_info> layers;
    // Ordered by record number, which object_count relies on to find the highest one.
    std::map<int32_t, record_info> records;
    std::map<int32_t, point_info> points;
    // The neighbours of each point number; linked_point counts them from 1.
    std::map<int32_t, std::vector<int32_t>> links;
    std::map<int32_t, std::vector<segment>> lines;
    int32_t seed = 1;
    bool linked = true;

    int32_t layer_count() override { return static_cast<int32_t>(layers.size()); }
    layer_info layer(int32_t i) override { return layers.at(static_cast<size_t>(i)); }
    // Only layer 0 can report a linked model. Layer 1 comes back unlinked, and since
    // link_terrain_model fails here, it has no model to turn into a mesh.
    void terrain_model(int32_t layer, int32_t& s, bool& l) override
    {
        s = seed;
        l = linked && layer == 0;
    }
    bool link_terrain_model(int32_t, double, double, int32_t&) override { return false; }
    // A point without an entry answers nullopt, which is distinct from a point with zero links.
    std::optional<int32_t> link_count(int32_t p) override
    {
        const auto f = links.find(p);
        return f == links.end() ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(f->second.size()));
    }
    // k counts from 1: for point 1 with links {2, 3}, k = 2 gives 3. A k of 0 or past the end
    // throws from at().
    int32_t linked_point(int32_t p, int32_t k) override { return links.at(p).at(static_cast<size_t>(k - 1)); }
    int32_t record_of_point(int32_t p) override { return p; }
    // The highest record number, not the number of records, so a walk from 1 to the result reaches
    // every record even when numbers are skipped.
    int32_t object_count() override { return records.empty() ? 0 : records.rbegin()->first; }
    std::optional<record_info> record(int32_t r) override
    {
        const auto f = records.find(r);
        return f == records.end() ? std::nullopt : std::optional<record_info>(f->second);
    }
    std::optional<point_info> point(int32_t r) override
    {
        const auto f = points.find(r);
        return f == points.end() ? std::nullopt : std::optional<point_info>(f->second);
    }
    std::optional<point_attributes> set_point(int32_t, int32_t) override { return std::nullopt; }
    // operator[] adds an empty list for an unknown record, so a record without segments gives none
    // instead of throwing.
    std::vector<segment> segments(int32_t r, bool) override { return lines[r]; }
};

struct opener : project_opener {
    // While this is empty, open returns nullptr, as for a project that cannot be read; once set,
    // each open builds a fresh project.
    std::function<std::unique_ptr<project>()> make;
    std::unique_ptr<project> open(const std::string&) override { return make ? make() : nullptr; }
};

// Gives points 1 to 3 for the first layer and the line record 4 for the second. Only point 2 has a
// name, so the test can tell named model points from unnamed ones.
std::unique_ptr<fake_project> triangle_project()
{
    auto p = std::make_unique<fake_project>();
    p->layers = {{"GEOIDPOINTS", 18}, {"LINES", -3}};
    for (int32_t i = 1; i <= 3; ++i) {
        p->records[i] = {1, 0, 0, i == 2 ? "named" : "", "", "", 0, 0};
    }
    p->points[1] = {0, 0, 1};
    p->points[2] = {10, 0, 2};
    p->points[3] = {0, 10, 3};
    // Each link is entered from both of its ends, so the three points form one closed triangle.
    p->links = {{1, {2, 3}}, {2, {1, 3}}, {3, {1, 2}}};
    // A polyline a-b-c then an arc c-d.
    p->records[4] = {3, 1, 0, "route", "", "", 4, 0};
    // Each segment starts where the one before it ends, with KPs in kilometres running on from 0
    // to 0.02. Only the third has a last value other than zero, and it is the one expected as an
    // arc.
    p->lines[4] = {{0, 1, 0, 5, 1, 0, 0, 0.005, 0}, {5, 1, 0, 9, 1, 0, 0.005, 0.009, 0}, {9, 1, 0, 9, 9, 0, 0.009, 0.02, 6}};
    return p;
}

} // namespace project_reader_test

TEST(ProjectReader, LayersMeshesPointsAndLines)
{
    using namespace project_reader_test;
    auto o = std::make_shared<opener>();
    o->make = [] { return triangle_project(); };
    reader r(o);
    group target;
    // An empty layer list converts both layers; the log test below names one layer and gets one
    // group.
    ASSERT_TRUE(r.convert("site.pro", target, geo2::identity(), {}));
    ASSERT_EQ(target.children.size(), 2u);
    // Colour 18 is palette colour 2; -3 (negative remainder) no longer ends the conversion.
    const auto& geoid = dynamic_cast<const group&>(target.children[0]);
    EXPECT_EQ(geoid.name(), "GEOIDPOINTS");
    const auto& mesh = dynamic_cast<const triangle_mesh&>(geoid.children[0]);
    EXPECT_EQ(mesh.vertices.size(), 3u);
    ASSERT_EQ(mesh.triangles.size(), 1u) << "three mutually linked points make one triangle";
    // The named model point is also a point primitive; the unnamed ones are not.
    ASSERT_EQ(geoid.children.size(), 2u);
    EXPECT_EQ(geoid.children[1].name(), "named");
    const auto& lines = dynamic_cast<const group&>(target.children[1]);
    const auto& route = dynamic_cast<const line&>(lines.children.at(0));
    // Three segments give two curves: the two straight ones are joined and the arc stands alone.
    ASSERT_EQ(route.curves.size(), 2u);
    EXPECT_EQ(dynamic_cast<const geom::line_3d&>(route.curves[0]).vertices.size(), 2u);
    // The KP of 0.005 km where the second segment starts becomes 5.0 m.
    EXPECT_EQ(dynamic_cast<const geom::line_3d&>(route.curves[0]).double_columns.at(0x76786D70)[1], 5.0);
    // A reference cast to the wrong type throws std::bad_cast, so the cast itself is the check.
    EXPECT_NO_THROW((void)dynamic_cast<const geom::arc_3d&>(route.curves[1]));
    EXPECT_EQ(target.id, 1u);
}

TEST(ProjectReader, FailuresAreReportedAndLogsAppended)
{
    using namespace project_reader_test;
    auto o = std::make_shared<opener>();
    // The opener has no factory yet, so this reader gets nullptr for the project and the
    // conversion must fail.
    reader r(o);
    group target;
    EXPECT_FALSE(r.convert("missing.pro", target, geo2::identity(), {}));
    EXPECT_TRUE(target.children.empty());
    EXPECT_NE(r.log_text.find("missing.pro cannot be read"), std::string::npos);

    const auto dir = std::filesystem::temp_directory_path() / "vexlo_project_reader_test";
    std::filesystem::create_directories(dir);
    const auto log_path = dir / "site.log";
    {
        // The scope closes this stream, so the line is on disk before the reader opens the same
        // log.
        std::ofstream existing(log_path);
        existing << "kept\n";
    }
    o->make = [] { return triangle_project(); };
    reader logging(o);
    logging.write_log_file = true;
    group t2;
    ASSERT_TRUE(logging.convert((dir / "site.pro").string(), t2, geo2::identity(), {"GEOIDPOINTS"}));
    EXPECT_EQ(t2.children.size(), 1u);
    // Closing flushes what the reader wrote before the file is read back and removed.
    logging.log_file.close();
    std::ifstream log(log_path);
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(first, "kept") << "an existing file beside the project is not truncated";
    std::filesystem::remove_all(dir);

    // The loader over a failing conversion reports failure.
    geo2::pro::pro_loader loader(std::make_shared<reader>(std::make_shared<opener>()));
    geo2::tin_model model;
    std::vector<geo2::tin_area> areas;
    // The opener inside has no factory, so the conversion fails and load must pass that on.
    EXPECT_FALSE(loader.load(model, areas));
}
