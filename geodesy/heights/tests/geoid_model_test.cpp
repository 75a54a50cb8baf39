// The geoid model: binding ids and kinds, the manual and library methods, reading source grids
// of the text formats into memory, and the writers (their files read back by GDAL and by the
// model's own look-up reader); the mends on axis order, side files and failed writes.
#include "geodesy/heights/tests/heights_test_support.h"

#include "geodesy/heights/height_libraries.h"
#include "foundation/logging/slog.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace geoid_model_test {

using namespace heights_test;

double PlaneHeight(double c1, double c2, double) { return 2.0 * c1 + 0.5 * c2; }
double EdgeNoValue(double c1, double, double) { return c1 > 59.0 ? -999.0 : 1.0; }
void PlaneLimits(double* min1, double* max1, double* step1, double* min2, double* max2, double* step2)
{
    *min1 = 50.0;
    *max1 = 60.0;
    *step1 = 0.5;
    *min2 = 0.0;
    *max2 = 10.0;
    *step2 = 1.0;
}

class Progress final : public CGeoidProgress {
public:
    bool Confirm(const std::string& text) override
    {
        report = text;
        return answer;
    }
    std::string report;
    bool answer = true;
    void SetRange(int minimum, int maximum) override
    {
        low = minimum;
        high = maximum;
    }
    void SetPosition(int position) override { last = position; }
    int low = 0, high = 0, last = -1;
};

TEST(GeoidModel, BindingByIdAndKind)
{
    SetGeoidCatalogueSource(-1);
    struct Case {
        int id, kind, expected_id, expected_kind;
    };
    for (const Case& c : {Case{5, 1, 5, 0}, Case{1200, 0, 1200, 1}, Case{999, 0, 999, 1},
                          Case{1005 * 65536 + 100, 0, 100, 0}, Case{1005 * 65536 + 100, 1, 1005, 1}}) {
        CGeoidModel model(c.id, c.kind, -1, nullptr, 0.0, 2.5, false);
        EXPECT_EQ(model.m_nId, c.expected_id) << c.id;
        EXPECT_EQ(model.m_nKind, c.expected_kind) << c.id;
        // The default entry: method 0, factor 1 and offset 0 from the catalogue (factor argument 0).
        EXPECT_EQ(model.m_nMethod, 0);
        EXPECT_DOUBLE_EQ(model.m_dOffset, 0.0);
    }
    CGeoidModel combined(1005 * 65536 + 100, -1, -1, nullptr, 1.0, 0.0, false);
    EXPECT_FALSE(combined.IsLoaded());
    // A manual model: offset minus the third coordinate.
    CGeoidModel manual(7, 0, 0, nullptr, 1.0, 1.2, true);
    ASSERT_TRUE(manual.IsLoaded());
    EXPECT_DOUBLE_EQ(manual.GetHeight(1, 2, 0.0), 1.2);
    EXPECT_DOUBLE_EQ(manual.GetHeight(1, 2, 0.5), 0.7);
    // Methods without a source keep the last height.
    manual.m_nMethod = 12;
    EXPECT_FALSE(manual.IsLoaded());
    EXPECT_DOUBLE_EQ(manual.GetHeight(1, 2, 0.0), 0.7);
    // The TIN method takes the file argument; grid methods the catalogue's file.
    CGeoidModel tin(7, 0, 32, "area.sgfvom", 1.0, 0.0, false);
    EXPECT_EQ(tin.m_sFileName, "area.sgfvom");
    CGeoidModel grid(7, 0, 10, "area.gtx", 1.0, 0.0, false);
    EXPECT_EQ(grid.m_sFileName, "");
}

TEST(GeoidModel, ShortenedPathsAndProgress)
{
    EXPECT_EQ(CGeoidModel::ShortenPath("C:\\a\\b\\c.gtx"), "C:\\...\\c.gtx");
    EXPECT_EQ(CGeoidModel::ShortenPath("C:\\c.gtx"), "c.gtx");
    EXPECT_EQ(CGeoidModel::ShortenPath("c.gtx"), "c.gtx");
    Progress p;
    EXPECT_EQ(CGeoidModel::StepProgress(&p, -1, 1, 0), -1);
    EXPECT_EQ(p.high, 1);
    EXPECT_EQ(p.last, -1);
    CGeoidModel::StepProgress(&p, 40, -1, 0);
    EXPECT_EQ(p.last, 40);
    EXPECT_EQ(CGeoidModel::StepProgress(nullptr, 5, 100, 0), 0);
}

// Run-time libraries come from the compiled-in table only: a name nobody registered does not
// load, whatever lies on the search path.
TEST(GeoidModel, HeightLibrariesFromTheCompiledInTable)
{
    SetGeoidCatalogueSource(-1);
    CGeoidModel missing;
    EXPECT_FALSE(missing.Open(5, 1, "libm.so.6", 1.0, 0.0, -1));

    ASSERT_TRUE(RegisterHeightFunction("plane.dll", "Height", &PlaneHeight));
    ASSERT_TRUE(RegisterLimitsFunction("plane.dll", "Limits", &PlaneLimits));
    CGeoidDLL dll("C:\\Geo\\PLANE.DLL", "Height");
    ASSERT_TRUE(dll.OpenRead());
    dll.m_dFactor = 2.0;
    dll.m_dOffset = 1.0;
    EXPECT_DOUBLE_EQ(dll.GetHeight(51.0, 2.0, 0.5), (2.0 * 51.0 + 1.0) * 2.0 + 1.0 - 0.5);
    CGeoidDLL wrong("plane.dll", "Other");
    EXPECT_FALSE(wrong.OpenRead());
    ASSERT_TRUE(RegisterHeightFunction("edge.dll", "Height", &EdgeNoValue));
    CGeoidDLL edge("edge.dll", "Height");
    ASSERT_TRUE(edge.OpenRead());
    edge.m_dFactor = 3.0;
    edge.m_dOffset = 5.0;
    EXPECT_EQ(edge.GetHeight(59.5, 0.0, 0.0), -999.0);
    UnregisterHeightLibrary("edge.dll");
    CGeoidDLL gone("edge.dll", "Height");
    EXPECT_FALSE(gone.OpenRead());
}

// A library model evaluated on its grid and written as a Surfer grid that GDAL reads back.
TEST(GeoidModel, LibraryGridWrittenAsSurferGridReadByGdal)
{
    RegisterHeightFunction("plane.dll", "Height", &PlaneHeight);
    RegisterLimitsFunction("plane.dll", "Limits", &PlaneLimits);
    SetGeoidCatalogueSource(-1);
    CGeoidModel model;
    model.m_nId = 5;
    model.m_nMethod = 1;
    // The catalogue names the two functions; without a catalogue entry the model is given them.
    ASSERT_FALSE(model.OpenData(5, 1, "plane.dll", 1.0, 0.0, nullptr)); // no function names
    const std::string file = scratch_file("plane.grd");
    CGeoidDLL* dll = nullptr;
    {
        CGeoidModel with_names;
        with_names.m_nId = 5;
        with_names.m_nMethod = 1;
        with_names.m_sFileName = "plane.dll";
        with_names.Info().m_sCalcFunction = "Height";
        with_names.Info().m_sMinMaxFunction = "Limits";
        Progress p;
        ASSERT_TRUE(with_names.ReadDllData(&p));
        EXPECT_EQ(p.last, 100);
        dll = with_names.Dll();
        ASSERT_NE(dll, nullptr);
        EXPECT_EQ(dll->m_nCount1, 21);
        EXPECT_EQ(dll->m_nCount2, 11);
        with_names.m_sFileName = file;
        EXPECT_EQ(with_names.WriteDllGrid(0, -1, nullptr), 56 + 4 * 21 * 11);
    }
    if (!vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/gdallocationinfo"), "GDAL (gdal-bin)")) {
        return;
    }
    // GDAL's row 0 is the northern row; column 0 the western column.
    for (int row : {0, 7, 20}) {
        for (int col : {0, 4, 10}) {
            bool ok = false;
            const std::string out = oracle::run("gdallocationinfo -valonly " + file + " " + std::to_string(col) + " " +
                                                    std::to_string(row),
                                                ok);
            ASSERT_TRUE(ok);
            EXPECT_NEAR(std::stod(out), PlaneHeight(60.0 - 0.5 * row, col, 0), 1e-4) << row << ' ' << col;
        }
    }
}

// The Surfer header holds int16 counts: a grid of 40000 rows is not written (no file left).
TEST(GeoidModel, SurferWriteRefusesCountsItCannotStore)
{
    RegisterHeightFunction("tall.dll", "Height", &PlaneHeight);
    CGeoidModel model;
    model.m_nId = 5;
    model.m_nMethod = 1;
    model.m_sFileName = "tall.dll";
    model.Info().m_sCalcFunction = "Height";
    ASSERT_TRUE(model.OpenDll(-1));
    CGeoidDLL* dll = model.Dll();
    dll->m_dMin1 = 0.0;
    dll->m_dMax1 = 39999.0;
    dll->m_dStep1 = 1.0;
    dll->m_dMin2 = 0.0;
    dll->m_dMax2 = 1.0;
    dll->m_dStep2 = 1.0;
    dll->UpdateNodeCounts();
    const std::string file = scratch_file("tall.grd");
    model.m_sFileName = file;
    EXPECT_EQ(model.WriteDllGrid(0, -1, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A text grid with a header read into memory, written as the float-header model grid, opened
// again for look-ups; a cut beyond the grid writes nothing.
TEST(GeoidModel, TextGridToModelFileAndBack)
{
    SetGeoidCatalogueSource(-1);
    const std::string source = scratch_file("source.txt");
    {
        std::ofstream out(source);
        out << "50.0, 51.0 0.5\n2.0 3.0 0.5 trailing words\n";
        // Storage order 0: the northern row (51.0) first, each row west to east.
        out << "7 8 9\n4 5 6\n1 2 3 4 5 6 7\n";
    }
    CGeoidModel model;
    model.m_nId = 5;
    model.m_nMethod = 10;
    model.Info().m_nDataOption = 10;
    model.Info().m_nDataUnit = 0;
    model.m_sFileName = source;
    Progress progress;
    ASSERT_TRUE(model.ReadGridFile(&progress));
    CGeoidGrid* grid = model.Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_nCount, 9);
    EXPECT_EQ(progress.last, 100);
    EXPECT_FLOAT_EQ(grid->Values()[0], 7.0f);
    EXPECT_FLOAT_EQ(grid->Values()[8], 3.0f); // only the first node-count values are stored

    const std::string written = scratch_file("model.lld");
    model.m_sFileName = written;
    EXPECT_EQ(model.WriteGridFile(0, -1, nullptr), 24 + 4 * 9);
    CGeoidModel lookup;
    ASSERT_TRUE(open_model(lookup, written, 10));
    EXPECT_DOUBLE_EQ(lookup.GetHeight(51.0, 2.0, 0.0), 7.0);
    EXPECT_DOUBLE_EQ(lookup.GetHeight(50.0, 3.0, 0.0), 3.0);
    EXPECT_DOUBLE_EQ(lookup.GetHeight(50.25, 2.25, 0.0), (1.0 + 2.0 + 4.0 + 5.0) / 4.0);

    // A cut inside the grid is resampled; one beyond it leaves no file behind.
    const double inside[6] = {50.5, 51.0, 0.5, 2.5, 3.0, 0.5};
    const std::string cut = scratch_file("cut.lld");
    model.m_sFileName = cut;
    EXPECT_EQ(model.WriteGridFileWithLimits(inside, 10, nullptr), 24 + 4 * 4);
    CGeoidModel cut_lookup;
    ASSERT_TRUE(open_model(cut_lookup, cut, 10));
    EXPECT_DOUBLE_EQ(cut_lookup.GetHeight(50.5, 2.5, 0.0), 5.0);
    const double beyond[6] = {49.0, 51.0, 0.5, 2.0, 3.0, 0.5};
    const std::string refused = scratch_file("refused.lld");
    model.m_sFileName = refused;
    EXPECT_EQ(model.WriteGridFileWithLimits(beyond, 10, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(refused));

    // The text listing: six limit lines, then one numbered line per node.
    model.m_sFileName = written;
    EXPECT_EQ(model.WriteText(nullptr), 9);
    std::ifstream listing(written + ".txt");
    std::string line;
    std::getline(listing, line);
    EXPECT_EQ(line, "000000000001    50.000000000000");
}

// With the report flag and message boxes, the header report is shown and Cancel ends the read.
TEST(GeoidModel, HeaderReportCanCancelARead)
{
    SetGeoidCatalogueSource(-1);
    const std::string source = scratch_file("report.txt");
    std::ofstream(source) << "50 51 0.5 2 3 0.5\n1 2 3 4 5 6 7 8 9\n";
    const bool boxes = SLog::message_boxes_enabled();
    SLog::enable_message_boxes(true);
    for (const bool answer : {true, false}) {
        CGeoidModel model;
        model.m_nId = 5;
        model.m_nMethod = 10;
        model.m_bReport = 1;
        model.Info().m_nDataOption = 10;
        model.m_sFileName = source;
        Progress progress;
        progress.answer = answer;
        EXPECT_EQ(model.ReadGridFile(&progress), answer);
        EXPECT_NE(progress.report.find("Maximum latitude  :    51.000000"), std::string::npos) << progress.report;
        EXPECT_NE(progress.report.find("[north-west to south-east]"), std::string::npos);
    }
    SLog::enable_message_boxes(boxes);
}

// Point lists: the axis order of "llh" is decided by a first-column value that is no latitude,
// not by a first value of 0 that fits both axes.
TEST(GeoidModel, PointListAxisOrder)
{
    SetGeoidCatalogueSource(-1);
    struct Case {
        const char* text;
        double lat, lon, height;
    };
    const Case cases[] = {
        {"10.5 51.0 1.0\n10.5 51.5 2.0\n11.0 51.0 3.0\n11.0 51.5 4.0\n", 11.0, 51.5, 4.0},     // latitude first
        {"0.0 51.0 1.0\n0.5 51.0 2.0\n200.0 51.5 3.0\n200.5 51.5 4.0\n", 51.0, 0.5, 2.0},   // longitude first, from 0
    };
    for (const Case& c : cases) {
        const std::string file = scratch_file("points.llh");
        std::ofstream(file) << c.text;
        CGeoidModel model;
        model.m_nId = 5;
        model.m_nMethod = 10;
        model.Info().m_nDataOption = 14;
        model.m_sFileName = file;
        ASSERT_TRUE(model.ReadGridFile(nullptr)) << c.text;
        CGeoidGrid* grid = model.Grid();
        const int32_t index = grid->NearestNodeIndex(c.lat, c.lon);
        ASSERT_GE(index, 0);
        EXPECT_FLOAT_EQ(grid->Values()[static_cast<size_t>(index)], static_cast<float>(c.height)) << c.text;
    }
}

// Text source grids that end a read: a point list with a blank line (a data error, logged when
// message boxes are off) and an IGN grid whose check values are not 0 1 1.
TEST(GeoidModel, TextSourcesWithDataErrors)
{
    SetGeoidCatalogueSource(-1);
    struct Case {
        const char* name;
        int32_t type;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"blank.llh", 14, "10.5 51.0 1.0\n10.5 51.5 2.0\n\n", false},
        {"good.llh", 14, "10.5 51.0 1.0\n10.5 51.5 2.0\n11.0 51.0 3.0\n11.0 51.5 4.0\n", true},
        {"ign_bad.txt", 18, "2.0 3.0 50.0 51.0 0.5 0.5 2 0 1 2 0.5\n1 0.1 2 0.1 3 0.1\n", false},
        {"ign_good.txt", 18, "2.0 3.0 50.0 51.0 0.5 0.5 2 0 1 1 0.5\n1 0.1 2 0.1 3 0.1 4 0.1 5 0.1 6 0.1 7 0.1 8 0.1 9 0.1\n", true},
    };
    for (const Case& c : cases) {
        const std::string file = scratch_file(c.name);
        std::ofstream(file) << c.text;
        CGeoidModel model;
        model.m_nId = 5;
        model.m_nMethod = 10;
        model.Info().m_nDataOption = c.type;
        model.m_sFileName = file;
        EXPECT_EQ(model.ReadGridFile(nullptr), c.ok) << c.name;
        if (c.ok && c.type == 18) {
            // Heights only (precisions skipped); the header's offset becomes the model's.
            EXPECT_DOUBLE_EQ(model.m_dOffset, 0.5);
            EXPECT_EQ(model.Grid()->m_nCount, 9);
            EXPECT_FLOAT_EQ(model.Grid()->Values()[1], 2.0f);
        }
    }
}

// The OSTN02 shift grids go beside the model file, never into the working folder.
TEST(GeoidModel, Ostn02ShiftGridsBesideTheModel)
{
    SetGeoidCatalogueSource(-1);
    const std::string file = scratch_file("ostn02.txt");
    {
        std::ofstream out(file);
        out << "header line\n";
        out << "1,0,0,91.0,-81.0,47.0,0\n2,1000,0,91.5,-81.5,47.5,0\n3,0,1000,92.0,-82.0,48.0,0\n4,1000,1000,92.5,-82.5,48.5,0\n";
    }
    const auto before = std::filesystem::current_path();
    CGeoidModel model;
    model.m_nId = 5;
    model.m_nMethod = 10;
    model.Info().m_nDataOption = 23;
    model.Info().m_nDataUnit = 2;
    model.m_sFileName = file;
    ASSERT_TRUE(model.ReadGridFile(nullptr));
    EXPECT_EQ(model.Grid()->m_nCount, 4);
    EXPECT_TRUE(std::filesystem::exists(scratch_file("ostn02E.BIN")));
    EXPECT_TRUE(std::filesystem::exists(scratch_file("ostn02N.BIN")));
    EXPECT_FALSE(std::filesystem::exists(before / "OSTNyyE.BIN"));
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(std::filesystem::file_size(scratch_file("ostn02E.BIN")), 24u + 16u);
}

} // namespace geoid_model_test
