// The TIN model loaders over CAD drawings: SGF fixtures from an independent Python writer
// (tests/data/gen_model_sgf.py), and the project loader over a converter standing in for the
// CAD project reader.
#include "cad/geodesy_adapters/cad_tin_loaders.h"

#include "geo2/grids/loader_registry.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vexlo;
using namespace Vexlo::geo2;

namespace cad_tin_loaders_test {

std::string data(const char* name) { return std::string(VEXLO_TEST_DATA_DIR) + "/" + name; }

bool load_sgf(const char* name, tin_model& model, std::vector<tin_area>& areas)
{
    sgf::sgf_loader loader;
    loader.open(data(name));
    return loader.load(model, areas);
}

// Fills the root as a converter would, or fails.
class fake_converter : public cad::pro::project_converter {
public:
    bool succeed = true;
    double distance = 0;
    bool convert(const std::string&, cad::group& root, double link_distance_m, double) override
    {
        distance = link_distance_m;
        if (!succeed) {
            return false;
        }
        auto outer = std::make_unique<cad::group>();
        auto layer = std::make_unique<cad::group>();
        layer->string_attributes[cad::keys::name] = "GEOIDPOINTS";
        for (double z : {1.0, 2.0}) {
            auto m = std::make_unique<cad::triangle_mesh>();
            m->vertices = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
            m->triangles = {{0, 1, 2}};
            layer->children.push_back(m.release());
        }
        outer->children.push_back(layer.release());
        root.children.push_back(outer.release());
        return true;
    }
};

} // namespace cad_tin_loaders_test

TEST(CadTinLoaders, SgfModelTakesTheFirstMeshAndEveryArea)
{
    using namespace cad_tin_loaders_test;
    tin_model model;
    std::vector<tin_area> areas;
    ASSERT_TRUE(load_sgf("model.sgf", model, areas));
    ASSERT_EQ(model.vertices.size(), 3u);
    EXPECT_EQ(model.vertices[1], (tin_vertex{100, 0, 2.5}));
    EXPECT_EQ(model.triangles, (std::vector<tin_triangle>{{0, 1, 2}}));
    ASSERT_EQ(areas.size(), 2u);
    ASSERT_EQ(areas[0].size(), 2u);
    EXPECT_FALSE(areas[0][0].is_hole);
    EXPECT_EQ(areas[0][0].points.size(), 4u);
    EXPECT_TRUE(areas[0][1].is_hole);
    EXPECT_TRUE(areas[1].empty()) << "an area bounded by an arc gives no rings";
}

TEST(CadTinLoaders, SgfModelWithoutLayersLoadsNothing)
{
    using namespace cad_tin_loaders_test;
    tin_model model;
    model.vertices = {{7, 7, 7}};
    std::vector<tin_area> areas(1);
    // A mesh but no area layer: the mesh is taken, the areas are untouched.
    EXPECT_TRUE(load_sgf("mesh_only.sgf", model, areas));
    EXPECT_EQ(model.vertices.size(), 3u);
    EXPECT_EQ(areas.size(), 1u);
    // The geoid layer one level deeper is not a direct child: nothing is taken.
    tin_model untouched;
    untouched.vertices = {{7, 7, 7}};
    EXPECT_FALSE(load_sgf("nested_layer.sgf", untouched, areas));
    EXPECT_EQ(untouched.vertices.size(), 1u);
    EXPECT_FALSE(load_sgf("missing.sgf", untouched, areas));
}

TEST(CadTinLoaders, ProjectLoaderReportsFailedConversions)
{
    using namespace cad_tin_loaders_test;
    auto converter = std::make_shared<fake_converter>();
    pro::pro_loader loader(converter);
    loader.open(data("project.pro"));
    tin_model model;
    std::vector<tin_area> areas;
    // The nested layer is found anywhere in the tree; the last mesh in it is taken.
    EXPECT_TRUE(loader.load(model, areas));
    ASSERT_EQ(model.vertices.size(), 3u);
    EXPECT_DOUBLE_EQ(model.vertices[0].value, 2.0);
    EXPECT_DOUBLE_EQ(converter->distance, 1010.0);
    // A project that cannot be read loads nothing and says so.
    converter->succeed = false;
    EXPECT_FALSE(loader.load(model, areas));
    EXPECT_FALSE(pro::pro_loader().load(model, areas));
}

TEST(CadTinLoaders, RegisteredByFormatName)
{
    register_cad_tin_loaders(std::make_shared<cad_tin_loaders_test::fake_converter>());
    register_cad_tin_loaders(nullptr);
    EXPECT_NE(loader_registry::create_tin_loader("sgf"), nullptr);
    EXPECT_NE(loader_registry::create_tin_loader("pro"), nullptr);
}
