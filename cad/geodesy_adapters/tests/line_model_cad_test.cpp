// Line geoid models on real CAD projects: the line source's projects are the CAD engine's,
// through the project adapter. A corridor read from an SZ file is written by the engine as a
// line model project; loaded again, its heights come from the engine's terrain model of the
// corridor outline. Oracle: the corridor's heights lie on the plane z = 1 + 0.001 x, so every
// triangle of points of the corridor answers that plane.
#include "geodesy/heights/tests/heights_test_support.h"

#include "cad/project/tm_project_file.h"
#include "foundation/settings/registry_settings.h"
#include "platform/registry/registry.h"
#include "cad/geodesy_adapters/cad_tin_loaders.h"
#include "cad/geodesy_adapters/engine_project.h"
#include "geodesy/heights/geoid_line.h"
#include "cad/geodesy_adapters/geoid_line_cad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace line_model_cad_test {

using namespace heights_test;

double Plane(double x) { return 1.0 + 0.001 * x; }

// The TIN loaders as the program registers them at start-up, before any model is loaded (a
// load registers a loader without a project reader when none is there yet).
class TinLoaders : public ::testing::Environment {
public:
    void SetUp() override { Vexlo::geo2::register_cad_tin_loaders(Vexlo::cad::pro::make_engine_project_converter()); }
};
const ::testing::Environment* const kTinLoaders = ::testing::AddGlobalTestEnvironment(new TinLoaders);

class LineModelOnProjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetGeoidCatalogueSource(-1);
        CTMProjectFile::SetAttributeFolder(VEXLO_ATTRIBUTE_FOLDER);
        // The program's settings in a folder of the test's own.
        const std::filesystem::path settings = scratch() / "settings";
        std::filesystem::create_directories(settings);
        setenv(registry::kSettingsDirEnv, settings.c_str(), 1);
        InstallCadGeoidLineProjects("LineModelTest");
    }
    void TearDown() override
    {
        SetGeoidLineProjects(nullptr);
        unsetenv(registry::kSettingsDirEnv);
    }

    // Cross lines every 250 m from y = 0 to y = 100 between x = 0 and 1000, KP 10 km at x = 0
    // (SZ units: cm, KP in 1e-5 km), heights on the plane; read, then written as the line model `project`.
    static void WriteCorridor(const std::string& project)
    {
        const std::string sz = scratch_file("corridor.sz");
        {
            std::ofstream out(sz);
            for (int k = 0; k <= 4; ++k) {
                const double x = 250.0 * k;
                char text[160];
                std::snprintf(text, sizeof text, "SZ2051 %d\nSZ2060 %.0f 0 %.0f 10000\nSZ2070 1 %.1f\n",
                              1000000 + 25000 * k, x * 100.0, x * 100.0, Plane(x) * 100.0);
                out << text;
            }
        }
        CGeoidModel model;
        bind_line_file(model, sz);
        ASSERT_TRUE(model.ReadLineFile(nullptr));
        ASSERT_NE(model.Line(), nullptr);
        ASSERT_EQ(model.Line()->GetLineCount(), 3);
        model.m_sFileName = project;
        ASSERT_GT(model.WriteLineFile(0, 0, nullptr), 0);
    }
};

TEST_F(LineModelOnProjects, EngineWrittenCorridorAnswersItsPlane)
{
    const std::string project = scratch_file("corridor_model.pro");
    WriteCorridor(project);
    ASSERT_TRUE(std::filesystem::exists(project));

    CGeoidModel model(5, 0, 31, project.c_str(), 1.0, 0.25, true);
    ASSERT_TRUE(model.IsLoaded());
    CGeoidLine* line = model.Line();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->IsOpen());
    ASSERT_EQ(line->GetLineCount(), 3);
    // The borders and the centre line come back from the project's "SURVEYLINES" layer. Saving
    // gives lines without a KP scale their chainage as KPs (kilometres in the project, metres
    // on the lines).
    Vexlo::sSectionPoint s, e;
    double skp = 0.0, ekp = 0.0;
    ASSERT_EQ(line->Line(1).sections.size(), 4u);
    ASSERT_TRUE(line->Line(1).GetSection(1, &s, &e, &skp, &ekp));
    EXPECT_NEAR(s.x, 250.0, 1e-6);
    EXPECT_NEAR(s.y, 50.0, 1e-6);
    EXPECT_NEAR(s.z, Plane(250.0), 1e-9);
    EXPECT_NEAR(skp, 250.0, 1e-6);
    EXPECT_NEAR(ekp, 500.0, 1e-6);
    for (const int border : {0, 2}) {
        ASSERT_TRUE(line->Line(border).GetSection(3, &s, &e));
        EXPECT_NEAR(e.x, 1000.0, 1e-6);
        EXPECT_NEAR(std::abs(e.y - 50.0), 50.0, 1e-6);
    }
    // Heights inside the corridor from the engine's terrain model, with the model's offset.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{100, 10}, {333, 50}, {610, 95}, {900, 30}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_NEAR(model.GetHeight(x, y, 0.0), Plane(x) + 0.25, 1e-6);
        EXPECT_NEAR(model.GetHeight(x, y, 0.5), Plane(x) + 0.25 - 0.5, 1e-6);
    }
    // Outside the outline there is no height.
    EXPECT_EQ(model.GetHeight(500.0, 400.0, 0.0), -999.0);
    EXPECT_EQ(model.GetHeight(-300.0, 50.0, 0.0), -999.0);
}

// The same engine-written project as a TIN model (method 32, file type 41): the "pro" loader that
// the program registers at start-up reads it through the engine and triangulates its
// "GEOIDPOINTS" layer.
TEST_F(LineModelOnProjects, EngineWrittenCorridorAsATinModel)
{
    const std::string project = scratch_file("corridor_tin.pro");
    WriteCorridor(project);
    CGeoidModel model(900, 0, 32, project.c_str(), 1.0, 0.25, true);
    ASSERT_TRUE(model.IsLoaded());
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{100, 10}, {333, 50}, {610, 95}, {900, 30}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_NEAR(model.GetHeight(x, y, 0.0), Plane(x) + 0.25, 1e-6);
    }
    EXPECT_EQ(model.GetHeight(500.0, 400.0, 0.0), -999.0);
}

// River-profile cross sections (header, then a first and a last point of each profile) become a
// line model: the corridor outline with its DTM and the three lines, saved as a project. The
// heights lie on the plane z = (y - 6105000) / 100 + (x - 452000) / 200.
TEST_F(LineModelOnProjects, RiverProfilesBecomeALineModel)
{
    // The import's settings: the defaults, written where absent (the model area reaches 10 m
    // beyond the profiles' ends), then a wider one read from the program's settings key.
    CVEXLORegistry store(CString("LineModelTest"), CString("Profil2000"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(store.IsOpen());
    const std::string csv = scratch_file("river.csv");
    {
        std::ofstream out(csv);
        out << "Datum;Name;StromKm;Rechtsw;Hochw;Tiefe;Abschnitt;Hoehe;RNW;Station;Ufer;Code;Typ\n";
        for (int i = 0; i < 4; ++i) {
            const int y = 6105000 + 100 * i;
            out << ";P;" << i << ";452000;" << y << ";;;" << i << ";;;;;2\n";
            out << ";P;" << i << ";452200;" << y << ";;;" << i + 1 << ";;;;;4\n";
        }
    }
    const std::string project = scratch_file("river_model.pro");
    store.DeleteValue("LinkAcross");
    for (const int across : {10, 40}) {
        SCOPED_TRACE(across);
        {
            CGeoidModel model;
            bind_line_file(model, csv);
            ASSERT_TRUE(model.ReadLineFile(nullptr));
            ASSERT_NE(model.Line(), nullptr);
            EXPECT_EQ(model.Line()->m_nFileType, 35);
            EXPECT_TRUE(model.Line()->IsOpen());
            EXPECT_EQ(model.Line()->CountLayerObjects(model.Line()->m_nLineLayer), 3);
            model.m_sFileName = project;
            ASSERT_GT(model.WriteLineFile(0, 0, nullptr), 0);
        }
        CGeoidModel model(5, 0, 31, project.c_str(), 1.0, 0.0, true);
        ASSERT_TRUE(model.IsLoaded());
        EXPECT_EQ(model.Line()->GetLineCount(), 3);
        auto plane = [](double x, double y) { return (y - 6105000.0) / 100.0 + (x - 452000.0) / 200.0; };
        for (const auto& [x, y] : std::vector<std::pair<double, double>>{{452100, 6105050}, {452100, 6105150}, {452100, 6105250}}) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_NEAR(model.GetHeight(x, y, 0.0), plane(x, y), 1e-6);
        }
        EXPECT_EQ(model.GetHeight(460000.0, 6105050.0, 0.0), -999.0);
        // 25 m beyond the profiles' eastern ends.
        EXPECT_EQ(model.GetHeight(452225.0, 6105150.0, 0.0) != -999.0, across > 25);
        int stored = 0;
        EXPECT_TRUE(store.ReadValue("LinkAcross", stored, 0));
        EXPECT_EQ(stored, across);
        store.WriteValue("LinkAcross", 40);
    }
}

TEST_F(LineModelOnProjects, ProjectsThatAreNoLineModels)
{
    const CGeoidLineProjects* projects = GetGeoidLineProjects();
    ASSERT_NE(projects, nullptr);
    // A missing project is never created by opening it.
    const std::string missing = scratch_file("missing.pro");
    EXPECT_EQ(projects->Open(missing), nullptr);
    EXPECT_FALSE(std::filesystem::exists(missing));
    {
        CGeoidModel model(5, 0, 31, missing.c_str(), 1.0, 0.0, true);
        EXPECT_FALSE(model.IsLoaded());
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
    // Bytes that are no project: the engine's failure is the project's status; no model.
    const std::string garbage = scratch_file("garbage.pro");
    std::ofstream(garbage) << "this is not a project file at all";
    {
        auto opened = projects->Open(garbage);
        ASSERT_NE(opened, nullptr);
        EXPECT_NE(opened->Status(), 0);
    }
    {
        CGeoidModel model(5, 0, 31, garbage.c_str(), 1.0, 0.0, true);
        EXPECT_FALSE(model.IsLoaded());
    }
    // An engine project with only the "SURVEYLINES" layer and a line on it loads its line but
    // is no model (no "GEOIDPOINTS" outline); one with neither layer loads nothing.
    const std::string lines_only = scratch_file("lines_only.pro");
    const std::string neither = scratch_file("neither.pro");
    {
        auto scratch = projects->CreateScratch();
        ASSERT_NE(scratch, nullptr);
        const int32_t layer = scratch->GetOrCreateLayer("SURVEYLINES");
        // The vertices keep their heights and KPs, appended ones too.
        const double a[5] = {0, 0, 1, 10.0, 3};
        const double b[5] = {100, 0, 2, 10.1, 3};
        const double c[5] = {100, 50, 2.5, 10.15, 3};
        const int32_t record = scratch->NewLine("only", layer, 11, a, b);
        ASSERT_GT(record, 0);
        ASSERT_TRUE(scratch->AppendVertex(record, c));
        sGeoidProjectLine read;
        ASSERT_TRUE(scratch->GetLine(record, read));
        EXPECT_EQ(read.record_type, 5);
        EXPECT_EQ(read.layer, layer);
        EXPECT_EQ(read.name, "only");
        EXPECT_EQ(read.line_kind, 2);
        ASSERT_EQ(read.control_points.size(), 2u);
        EXPECT_DOUBLE_EQ(read.control_points[0].start_kp, 10.0);
        EXPECT_DOUBLE_EQ(read.control_points[0].end_kp, 10.1);
        EXPECT_DOUBLE_EQ(read.control_points[1].end_kp, 10.15);
        EXPECT_DOUBLE_EQ(read.control_points[1].end[1], 50.0);
        EXPECT_DOUBLE_EQ(read.control_points[1].end[2], 2.5);
        EXPECT_EQ(scratch->CountObjectsOnLayer("SURVEYLINES", 3), 1);
        ASSERT_TRUE(scratch->SaveProject(lines_only));
    }
    {
        auto scratch = projects->CreateScratch();
        ASSERT_NE(scratch, nullptr);
        const int32_t layer = scratch->GetOrCreateLayer("OTHER");
        const double a[5] = {0, 0, 1, 0, 0};
        const double b[5] = {100, 0, 2, 0.1, 0};
        ASSERT_GT(scratch->NewLine("other", layer, 11, a, b), 0);
        ASSERT_TRUE(scratch->SaveProject(neither));
    }
    {
        CGeoidLine line(lines_only);
        EXPECT_TRUE(line.LoadProject(lines_only, true));
        EXPECT_EQ(line.GetLineCount(), 1);
        EXPECT_FALSE(line.IsOpen());
    }
    {
        CGeoidLine line(neither);
        EXPECT_FALSE(line.LoadProject(neither, true));
    }
}

} // namespace line_model_cad_test
