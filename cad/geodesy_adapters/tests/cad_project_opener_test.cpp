// The project reader over the CAD engine: a project made through the adapter converts into one
// layer group per layer holding its lines with their chainage.
#include "cad/geodesy_adapters/cad_project_opener.h"

#include "cad/engine/engine_model.h"
#include "cad/project/tm_project_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

// Checks the opener against a project file written by the engine itself. The missing path is tried
// first, which shows that reading creates no file; then a line of three vertices is written and
// saved, and the same path is read back through the opener. The engine and the attribute folder
// are shared static state, so the test resets the one at its start and clears the other at its
// end.
TEST(CadProjectOpener, OpensOnlyExistingProjectsAndReadsTheirRecords)
{
    namespace fs = std::filesystem;
    Vexlo::TmEngine::reset_engine();
    const fs::path dir = fs::temp_directory_path() / ("cad_project_opener_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    CTMProjectFile::SetAttributeFolder(dir.string());
    std::ofstream(dir / "LineDatabaseManager.adf")
        << "[PointTML]\nkp double\nradius1 double\nradius2 double\nsetrec int\nattr1 double\nattr2 double\n"
           "[LineTML]\nkpscalefactor double\nradiuspoints int\n";
    const std::string path = (dir / "r.pro").string();
    Vexlo::cad::pro::engine_project_opener opener;
    EXPECT_EQ(opener.open(path), nullptr);
    EXPECT_FALSE(fs::exists(path)) << "opening for reading creates nothing";
    {
        // The inner scope destroys the writing project before the opener reads the saved file.
        CTMProjectFile project(path.c_str(), TRUE, FALSE, TRUE);
        ASSERT_EQ(project.m_nStatus, 0);
        const double x[] = {0, 1000, 1000}, y[] = {0, 0, 1000}, z[] = {1, 2, 3};
        const int32_t set = project.NewLine(x, y, z, 3, "survey", -1, 5);
        ASSERT_GT(set, 0);
        ASSERT_TRUE(project.ComputeKp(set, 0.0, -1, -1, FALSE));
        ASSERT_TRUE(project.SaveProject(nullptr, 0, FALSE));
    }
    auto p = opener.open(path);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->layer_count(), 2);
    EXPECT_EQ(p->layer(1).name, "SURVEYLINES");
    const auto rec = p->record(4);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->type, 5);
    EXPECT_EQ(rec->name, "survey");
    EXPECT_EQ(rec->color, 5);
    const auto segments = p->segments(4, true);
    ASSERT_EQ(segments.size(), 2u);
    // Two legs of 1000 m from KP 0 make 2000 m, and the chainage comes back in kilometres as 2.0.
    EXPECT_DOUBLE_EQ(segments[1].end_kp, 2.0);
    EXPECT_EQ(segments[1].end_z, 3.0);
    int32_t seed = 0;
    // Starts as true so that the false expected below can only come from the call.
    bool linked = true;
    p->terrain_model(1, seed, linked);
    EXPECT_FALSE(linked);
    p.reset();
    CTMProjectFile::SetAttributeFolder("");
    fs::remove_all(dir);
}
