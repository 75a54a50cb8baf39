// The "pro" TIN loader over the CAD engine: a project file written by the engine loads as the
// triangulated model of its "GEOIDPOINTS" layer; a missing project loads nothing.
#include "cad/geodesy_adapters/cad_tin_loaders.h"
#include "cad/geodesy_adapters/engine_project.h"

#include "cad/engine/engine_model.h"
#include "cad/project/tm_project_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace Vexlo;

namespace engine_project_test {

TEST(EngineProjectLoader, LoadsTheGeoidLayerOfAProjectFile)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo_pro_loader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "geoid.pro").string();
    TmEngine::reset_engine();
    {
        CTMProjectFile project(path.c_str(), FALSE, FALSE, FALSE);
        ASSERT_EQ(project.m_nStatus, 0);
        const int32_t layer = project.GetOrCreateLayer("GEOIDPOINTS");
        ASSERT_GT(layer, 0);
        // A square of 100 m with its centre; heights 40 + x / 100.
        for (const auto& p : {std::array<double, 2>{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}}) {
            ASSERT_TRUE(project.NewPoint(452000.0 + p[0], 6105000.0 + p[1], 40.0 + p[0] / 100.0, 0.0, FALSE, layer));
        }
        ASSERT_TRUE(project.SaveProject(nullptr, 0, FALSE));
    }
    TmEngine::reset_engine();

    geo2::pro::pro_loader loader(cad::pro::make_engine_project_converter());
    loader.open(path);
    geo2::tin_model model;
    std::vector<geo2::tin_area> areas;
    ASSERT_TRUE(loader.load(model, areas));
    ASSERT_EQ(model.vertices.size(), 5u);
    EXPECT_EQ(model.triangles.size(), 4u);
    for (const auto& v : model.vertices) {
        EXPECT_NEAR(v.value, 40.0 + (v.x - 452000.0) / 100.0, 1e-9);
    }
    EXPECT_TRUE(areas.empty());

    geo2::pro::pro_loader missing(cad::pro::make_engine_project_converter());
    missing.open((folder / "none.pro").string());
    EXPECT_FALSE(missing.load(model, areas));
    EXPECT_FALSE(std::filesystem::exists(folder / "none.pro")) << "no project is created by reading";
    TmEngine::reset_engine();
    std::filesystem::remove_all(folder);
}

} // namespace engine_project_test
