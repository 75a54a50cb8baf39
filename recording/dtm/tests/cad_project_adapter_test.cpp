// The CAD project writer's project over the CAD engine: points written by layer name land in the
// saved project file, read back through the engine.
#include "recording/dtm/cad_project_adapter.h"

#include "cad/engine/tm_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

TEST(CadProjectAdapter, PointsWrittenByLayerAreInTheSavedProject)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("cad_project_adapter_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "dtm.pro").string();
    {
        // The project object is gone at the end of this block, before the engine reads the file
        // back below.
        auto project = Vexlo::Recording::MakeCadProjectFactory()(path);
        ASSERT_EQ(project->ErrorCode(), 0);
        const int32_t layer = project->GetOrCreateLayer("HEAD 1");
        ASSERT_GT(layer, 0);
        // The name differs only in case, and must select the layer made above instead of failing
        // or giving another one.
        ASSERT_EQ(project->SetCurrentLayer("head 1"), layer);
        const double x[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        // Only the last depth differs, so the final check can tell the last point from the others.
        const double z[12] = {-5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5.5};
        EXPECT_EQ(project->AddPoints(x, x, z, 12, -1), 12);
        ASSERT_TRUE(project->SaveProject(path));
    }
    int32_t lock = 0;
    ASSERT_EQ(TM_ReadProject(path.c_str(), &lock), 0);
    int32_t count = 0;
    ASSERT_EQ(TM_SelectByLayer("HEAD 1", 2, 0, 3, 0), 0);
    ASSERT_EQ(TM_SelectFlagCount(0, 0, &count), 0);
    EXPECT_EQ(count, 12);
    int32_t layers = 0;
    TM_NumLayers(&layers);
    EXPECT_EQ(layers, 3); // "0", "SURVEYLINES", "HEAD 1"
    double px, py, pz;
    // The engine numbers points from 1: point 12 is index 11 of the arrays, with z -5.5.
    ASSERT_EQ(TM_GetPtXyz(12, &px, &py, &pz), 0);
    EXPECT_EQ(pz, -5.5);
    TM_CloseProject();
    fs::remove_all(dir);
}
