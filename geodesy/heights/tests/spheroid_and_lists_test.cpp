// The ellipsoid catalogue file (versions, comments, spheres, searches) and the selection lists
// (walk order, placeholders, file lists numbered across extensions, display names).
#include "geodesy/heights/tests/heights_test_support.h"

#include "geodesy/heights/selection_lists.h"
#include "geodesy/heights/spheroid_list.h"
#include "setup/records/record_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace spheroid_and_lists_test {

using namespace heights_test;

TEST(SpheroidList, FileVersionsAndSearches)
{
    const std::string v1 = scratch_file("SPHEROID_v1.DAT");
    // Fields are id, name, semi-major axis, inverse flattening and an optional second id, 12 here;
    // the comment and the blank line make no entry.
    std::ofstream(v1) << "V1\n7*WGS 84*6378137*298.257223563\n# comment\n\n9*Sphere*6371000*1000.5*12\n";
    CSpheroidList list;
    ASSERT_TRUE(list.LoadFile(v1));
    ASSERT_EQ(list.Entries().size(), 2u);
    const CSpheroidInfo& wgs = *list.Entries()[0];
    EXPECT_EQ(wgs.m_nId, 7);
    EXPECT_EQ(wgs.m_sName, "WGS 84");
    EXPECT_DOUBLE_EQ(wgs.m_dSemiMinorAxis, 6378137.0 * (1 - 1 / 298.257223563));
    EXPECT_EQ(wgs.m_nAltId, -1);
    // The file says 1000.5, yet the entry is a sphere: the inverse flattening is stored as 0 and
    // both axes are equal, and the search by axes below finds it with 0.
    EXPECT_DOUBLE_EQ(list.Entries()[1]->m_dInvFlattening, 0.0);
    EXPECT_DOUBLE_EQ(list.Entries()[1]->m_dSemiMinorAxis, 6371000.0);
    EXPECT_EQ(list.FindByName("  wgs 84 "), &wgs);
    // The axis tolerance lies between these two cases: 0.6 mm off still matches, 1 mm off does
    // not.
    EXPECT_EQ(list.FindByAxes(6378137.0006, 298.257223563), &wgs);
    EXPECT_EQ(list.FindByAxes(6378137.001, 298.257223563), nullptr);
    // 12 is the second id of the sphere, whose own id is 9, so the search covers second ids too.
    EXPECT_EQ(list.FindById(12), list.Entries()[1].get());
    EXPECT_EQ(list.FindById(0), nullptr);
    EXPECT_EQ(list.FindByAxes(6371000.0, 0.0), list.Entries()[1].get());

    // Version 0: the first line is the header even when it looks like an entry; ids count entries.
    const std::string v0 = scratch_file("SPHEROID_v0.DAT");
    std::ofstream(v0) << "Lost*6378388*297\nBessel*6377397.155*299.1528128\n# between\nGRS 80*6378137*298.257222101\n";
    // Loading replaces the list, so wgs must not be used from here on.
    ASSERT_TRUE(list.LoadFile(v0));
    ASSERT_EQ(list.Entries().size(), 2u);
    // "Lost" went as the header and the comment takes no number, so Bessel is 1 and GRS 80 is 2.
    EXPECT_EQ(list.Entries()[0]->m_nId, 1);
    EXPECT_EQ(list.Entries()[1]->m_nId, 2);
    EXPECT_EQ(list.FindByName("Lost"), nullptr);
    // A failed load leaves the list empty, not with the entries of the file before.
    EXPECT_FALSE(list.LoadFile(scratch_file("missing.DAT")));
    EXPECT_TRUE(list.Entries().empty());
}

// A catalogue file with geoid models 5 and 6 (5 in the "gtx" format) and level model 1005.
void UseListCatalogue()
{
    const std::string file = scratch_file("GEOIDMODELS_lists.xml");
    std::ofstream(file) << "<GEOIDMODELS>"
                        << "<GeoidModel id=\"0\" status=\"fixed\"><GeoidName>Datum Ellipsoid</GeoidName></GeoidModel>"
                        << "<GeoidModel id=\"5\" status=\"enabled\"><DatumName>Five - Geoid</DatumName><ShortName>Five</ShortName>"
                        << "<FileOption>gtx</FileOption></GeoidModel>"
                        << "<GeoidModel id=\"6\" status=\"enabled\"><ShortName>Six</ShortName></GeoidModel>"
                        << "<LevelModel id=\"1000\" status=\"fixed\"><ShortName>None</ShortName></LevelModel>"
                        << "<LevelModel id=\"1005\" status=\"enabled\"><ShortName>Level</ShortName></LevelModel>"
                        << "</GEOIDMODELS>";
    // Catalogue source and file stay set after this returns, so a test that calls it has to set
    // the source back to -1 when done.
    SetGeoidCatalogueSource(0);
    SetGeoidCatalogueFile(file);
}

std::vector<int> ItemData(const CComboBox& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        // The item data is unsigned and pointer-sized; going through intptr_t brings a
        // placeholder's -1 back as -1.
        out.push_back(static_cast<int>(static_cast<intptr_t>(list.GetItemData(i))));
    }
    return out;
}

TEST(SelectionLists, CatalogueFillers)
{
    UseListCatalogue();
    CComboBox list;
    EXPECT_FALSE(FillHeightModelCombo(nullptr, 0, -1, false, false));
    ASSERT_TRUE(FillHeightModelCombo(&list, 0, -1, false, false));
    EXPECT_EQ(ItemData(list), (std::vector<int>{0, 5, 6, 1005})); // never 1000 in mode 2
    ASSERT_TRUE(FillLevelModelCombo(&list, 1000, -1, false, false));
    EXPECT_EQ(ItemData(list), (std::vector<int>{1000, 1005}));
    // Model 5 alone has the file option gtx, which goes with format 28. No model here has format
    // 19; the list then holds one placeholder with -1 and the call still succeeds.
    ASSERT_TRUE(FillHeightModelComboByFormat(&list, 28, -1, false, true));
    EXPECT_EQ(ItemData(list), (std::vector<int>{5}));
    EXPECT_EQ(std::string(list.GetLBText(0).GetString()), "Five - Geoid");
    ASSERT_TRUE(FillHeightModelComboByFormat(&list, 19, -1, false, true));
    EXPECT_EQ(ItemData(list), (std::vector<int>{-1}));
    // Combined ids: level parts of 1000 keep the geoid models; a level part above 1000 the level models.
    ASSERT_TRUE(FillHeightModelCombos(&list, MakeHeightModelId(0, 1000), MakeHeightModelId(5, 1000), false, false));
    EXPECT_EQ(ItemData(list), (std::vector<int>{0, 5})); // the kept id leaves the fixed entries and 5
    ASSERT_TRUE(FillHeightModelCombos(&list, MakeHeightModelId(0, 1000), MakeHeightModelId(5, 1005), false, false));
    EXPECT_EQ(ItemData(list), (std::vector<int>{1000, 1005}));
    // The name is built from ShortName, not DatumName, and the last part of the path; with false
    // the model's name is left out.
    EXPECT_EQ(GetHeightModelDisplayName(5, "C:\\x\\harbour.gtx", true), "Five - harbour.gtx");
    EXPECT_EQ(GetHeightModelDisplayName(6, "/x/harbour.gtx", false), "harbour.gtx");
    SetGeoidCatalogueSource(-1);
    ASSERT_TRUE(FillNoLevelModelCombo(&list, true));
    EXPECT_EQ(std::string(list.GetLBText(0).GetString()), "No Height Level Correction Applied");
}

TEST(SelectionLists, FilesNumberedAcrossExtensionsWithoutChangingFolder)
{
    const std::filesystem::path folder = scratch() / "files";
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.gtx", "b.GTX", "c.bin", "d.txt"}) {
        std::ofstream(folder / name) << "x";
    }
    const auto before = std::filesystem::current_path();
    CComboBox list;
    // Numbers run on across the extensions: the two gtx files, matched whatever their case, take 1
    // and 2, c.bin takes 3 and d.txt is left out.
    ASSERT_TRUE(FillFileCombo(&list, folder.string(), {"gtx", "bin"}, false));
    EXPECT_EQ(ItemData(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(std::string(list.GetLBText(2).GetString()), "c.bin");
    EXPECT_EQ(std::filesystem::current_path(), before);
    // No file matches, so the list gets a placeholder with -1 and the call still returns true.
    ASSERT_TRUE(FillFileCombo(&list, folder.string(), {"none"}, true));
    EXPECT_EQ(ItemData(list), (std::vector<int>{-1}));
}

} // namespace spheroid_and_lists_test
