// The availability checks: bits for unknown ids, unusable models and missing files, the warning
// text (each missing name once, '%' in a name kept as written), the checked combined ids, the
// project model file resolution and the standard deviations.
#include "geodesy/heights/tests/heights_test_support.h"

#include "geodesy/heights/height_checks.h"
#include "geodesy/heights/height_model_source.h"
#include "foundation/system/suite_folders.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "setup/records/record_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace height_checks_test {

using namespace heights_test;

// The catalogue's model files are found in the geodetic resource folders: the first one (suite
// folder 27) holds the test's file while the program runs.
const std::string& ResourceGrid()
{
    struct placed {
        placed()
        {
            CString folder;
            GetSuiteFolder(27, "Geoid", folder, true, true);
            path = std::string(folder.GetString()) + "vexlo_checks_present.gtx";
            write_gtx(path, 50.0, 0.0, 0.5, 0.5, 5, 5);
        }
        ~placed()
        {
            std::error_code e;
            std::filesystem::remove(path, e);
        }
        std::string path;
    };
    static const placed file;
    return file.path;
}

// A catalogue of model 5 (file present), 6 (file missing, named with a '%'), 1005 (level).
void UseCatalogue()
{
    const std::string grid = ResourceGrid();
    const std::string file = scratch_file("GEOIDMODELS_checks.xml");
    std::ofstream(file) << "<GEOIDMODELS>"
                        << "<GeoidModel id=\"5\" status=\"enabled\"><CalcOption>bilinear</CalcOption><GeoidFile>" << grid
                        << "</GeoidFile><FileOption>gtx</FileOption><FileDatum>GRS80</FileDatum><StDev>0.3</StDev></GeoidModel>"
                        << "<GeoidModel id=\"6\" status=\"enabled\"><CalcOption>bilinear</CalcOption><GeoidFile>/nowhere/odd%n%s.gtx</GeoidFile>"
                        << "<FileOption>gtx</FileOption></GeoidModel>"
                        << "<LevelModel id=\"1005\" status=\"enabled\"><StDev>0.4</StDev></LevelModel>"
                        << "</GEOIDMODELS>";
    SetGeoidCatalogueSource(0);
    SetGeoidCatalogueFile(file);
}

TEST(HeightChecks, SingleModels)
{
    UseCatalogue();
    std::string file;
    EXPECT_EQ(CheckHeightModel(5, file, nullptr, 0), 0);
    EXPECT_EQ(file, ResourceGrid());
    EXPECT_EQ(CheckHeightModelId(7, nullptr, 1), HM_CHECK_GEOID_UNKNOWN);
    EXPECT_EQ(CheckHeightModelId(6, nullptr, 1), HM_CHECK_FILE_MISSING);
    SetGeoidCatalogueSource(-1);
}

TEST(HeightChecks, PairsAndTheirWarning)
{
    UseCatalogue();
    EXPECT_EQ(CheckHeightModelUse(1, 1000, "a", "b", nullptr, 1), 0);
    EXPECT_EQ(CheckHeightModelUse(2, 1000, "", "", nullptr, 0), HM_CHECK_MODEL_IN_USE);
    std::string message;
    EXPECT_EQ(CheckHeightModelFiles(1, 1000, "", "", nullptr, message, 2), 0);
    EXPECT_TRUE(message.empty());
    const int32_t bits = CheckHeightModelFiles(6, 1999 - 1, "", "", nullptr, message, 2);
    EXPECT_EQ(bits, HM_CHECK_FILE_MISSING | HM_CHECK_LEVEL_UNKNOWN);
    // The missing name (the catalogue keeps the file name) appears once, its '%' characters as written.
    const std::string name = "odd%n%s.gtx";
    const size_t first = message.find(name);
    ASSERT_NE(first, std::string::npos) << message;
    EXPECT_EQ(message.find(name, first + 1), std::string::npos);
    EXPECT_NE(message.find(GetGeodeticSetupWarning(43008)), std::string::npos);
    EXPECT_NE(message.find(GetGeodeticSetupWarning(43001)), std::string::npos);
    // Mode 1 logs the same text without reading it as a format.
    EXPECT_EQ(CheckHeightModelFiles(6, 1000, "", "", nullptr, message, 1), HM_CHECK_FILE_MISSING);
    SetGeoidCatalogueSource(-1);
}

TEST(HeightChecks, CheckedCombinedIds)
{
    UseCatalogue();
    int32_t combined = -1;
    EXPECT_FALSE(MakeCheckedHeightModelId(combined, 5, 1007, true));
    EXPECT_EQ(combined, MakeHeightModelId(5, 1000));
    EXPECT_TRUE(MakeCheckedHeightModelId(combined, 5, 1005, true));
    EXPECT_EQ(combined, MakeHeightModelId(5, 1005));
    int32_t geoid = 0, level = 0;
    EXPECT_TRUE(SplitCheckedHeightModelId(combined, geoid, level, true));
    EXPECT_EQ(geoid, 5);
    EXPECT_EQ(level, 1005);
    EXPECT_FALSE(SetCheckedGeoidModelId(combined, 6, true));
    EXPECT_EQ(combined, 1005);
    EXPECT_TRUE(SetCheckedGeoidModelId(combined, 6, false));
    EXPECT_NEAR(GetHeightModelPairStDev(5, 1005), std::sqrt(0.3 * 0.3 + 0.4 * 0.4), 1e-12);
    EXPECT_NEAR(GetHeightModelPairStDev(-5, 0), 0.0, 1e-12); // entries 0 and 1000
    SetGeoidCatalogueSource(-1);
}

TEST(HeightChecks, ProjectModelFiles)
{
    SetGeoidCatalogueSource(-1);
    std::string file = "/nowhere/harbour.pro";
    EXPECT_EQ(ResolveProjectModelFile(file, nullptr), HM_CHECK_FILE_MISSING);
    EXPECT_EQ(file, "/nowhere/harbour.sgfvom");
    std::string g, l;
    EXPECT_EQ(ResolveProjectModelFiles(900, 1900, g, l, nullptr), HM_CHECK_BOTH_FILES_EMPTY);
    g = "x.sgfvom";
    EXPECT_EQ(ResolveProjectModelFiles(1, 1900, g, l, nullptr), HM_CHECK_LEVEL_FILE_MISSING);
}

// The chart datum's side: the catalogue and loader over the classic code.
TEST(HeightChecks, HeightModelSourceLoadsCatalogueModels)
{
    UseCatalogue();
    CClassicHeightModels models;
    EXPECT_EQ(models.FileDatum(5), -3);
    std::string file = models.CatalogueFile(5);
    EXPECT_EQ(file, ResourceGrid());
    EXPECT_TRUE(models.ResolveFile(5, file, nullptr));
    auto model = models.Load(5, false, file, 1.0, 0.0);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->IsFileBased());
    EXPECT_FLOAT_EQ(static_cast<float>(model->GetHeight(50.0, 0.0, 0.0)), node_value(0, 0));
    EXPECT_EQ(models.Load(6, false, "", 1.0, 0.0), nullptr);
    CHeightModelChecks checks;
    sHeightModelBlock block{};
    block.geoid_id = 6;
    block.level_id = 1000;
    EXPECT_EQ(checks.Check(block, false), uint32_t(HM_CHECK_MODEL_IN_USE | HM_CHECK_FILE_MISSING));
    SetGeoidCatalogueSource(-1);
}

} // namespace height_checks_test
