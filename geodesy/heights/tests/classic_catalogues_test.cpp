// The classic geodesy's views of the geoid code: model names and lists through the description
// texts and combo fillers, and ellipsoid ids through the legacy ellipsoid catalogue file, which
// moves HARN corrections onto their datum.
#include "geodesy/heights/tests/heights_test_support.h"

#include "geo2/items/datum_ellipsoid.h"
#include "geodesy/heights/classic_catalogues.h"
#include "geodesy/shifts/shift_catalogue.h"
#include "setup/records/record_helpers.h"

#include <gtest/gtest.h>

#include <fstream>

namespace classic_catalogues_test {

using namespace heights_test;

std::vector<int> ItemData(const CComboBox& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        out.push_back(static_cast<int>(static_cast<intptr_t>(list.GetItemData(i))));
    }
    return out;
}

// Geoid models 5 and 6, level model 1005.
void UseNamesCatalogue()
{
    const std::string file = scratch_file("GEOIDMODELS_names.xml");
    std::ofstream(file) << "<GEOIDMODELS>"
                        << "<GeoidModel id=\"0\" status=\"fixed\"><GeoidName>Datum Ellipsoid</GeoidName></GeoidModel>"
                        << "<GeoidModel id=\"5\" status=\"enabled\"><DatumName>Five - Geoid</DatumName><ShortName>Five</ShortName>"
                        << "</GeoidModel>"
                        << "<GeoidModel id=\"6\" status=\"enabled\"><ShortName>Six</ShortName></GeoidModel>"
                        << "<LevelModel id=\"1000\" status=\"fixed\"><ShortName>None</ShortName></LevelModel>"
                        << "<LevelModel id=\"1005\" status=\"enabled\"><DatumName>Level - Harbour</DatumName>"
                        << "<ShortName>Level</ShortName></LevelModel>"
                        << "</GEOIDMODELS>";
    SetGeoidCatalogueSource(0);
    SetGeoidCatalogueFile(file);
}

TEST(ClassicHeightModelNames, TextsAndListsThroughTheDescriptions)
{
    UseNamesCatalogue();
    const CClassicHeightModelNames names({"gtx"});
    // A combined id names its level model when the level part is above 1000, else its geoid model.
    EXPECT_EQ(std::string(GetHeightModelIdText(MakeHeightModelId(5, 1000), true, &names).GetString()), "Five - Geoid");
    EXPECT_EQ(std::string(GetHeightModelIdText(MakeHeightModelId(5, 1000), false, &names).GetString()), "Five");
    EXPECT_EQ(std::string(GetHeightModelIdText(MakeHeightModelId(5, 1005), true, &names).GetString()),
              "Level - Harbour");
    EXPECT_EQ(std::string(GetHeightModelShortText(1005, &names).GetString()), "Level");

    CComboBox combo;
    // Form 2 (first id 1000): the level models; form 1: geoid models only; form 0: both kinds.
    ASSERT_TRUE(FillCatalogueCombo(&combo, 2, 0, &names));
    EXPECT_EQ(ItemData(combo), (std::vector<int>{1000, 1005}));
    ASSERT_TRUE(FillCatalogueCombo(&combo, 1, kModelComboDatumNames, &names));
    const std::vector<int> geoids = ItemData(combo);
    EXPECT_NE(std::find(geoids.begin(), geoids.end(), 5), geoids.end());
    EXPECT_NE(std::find(geoids.begin(), geoids.end(), 6), geoids.end());
    for (int id : geoids) {
        EXPECT_LT(id, 1000);
    }
    ASSERT_TRUE(FillCatalogueCombo(&combo, 0, 0, &names));
    EXPECT_EQ(ItemData(combo).back(), 1005);
    EXPECT_FALSE(FillCatalogueCombo(&combo, 3, 0, &names));
    SetGeoidCatalogueSource(-1);

    // Files of the given extensions, by name or by full path; a folder without any gives the
    // placeholder (item data -1).
    const std::filesystem::path folder = scratch() / "model_files";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "harbour.gtx") << "x";
    std::ofstream(folder / "notes.txt") << "x";
    ASSERT_TRUE(FillCatalogueFileCombo(&combo, folder.string().c_str(), 0, &names));
    ASSERT_EQ(combo.GetCount(), 1);
    EXPECT_EQ(std::string(combo.GetLBText(0).GetString()), "harbour.gtx");
    ASSERT_TRUE(FillCatalogueFileCombo(&combo, folder.string().c_str(), kFileComboFullPath, &names));
    EXPECT_EQ(std::string(combo.GetLBText(0).GetString()), (folder / "harbour.gtx").string());
    const CClassicHeightModelNames other({"las"});
    ASSERT_TRUE(FillCatalogueFileCombo(&combo, folder.string().c_str(), 0, &other));
    EXPECT_EQ(ItemData(combo), (std::vector<int>{-1}));
}

TEST(ClassicSpheroidCatalogue, LegacyIdsAndTheHarnMove)
{
    const std::string file = scratch_file("SPHEROID_classic.DAT");
    std::ofstream(file) << "V1\n5*Clarke 1866*6378206.4*294.9786982\n24*GRS 1980*6378137*298.257222101\n"
                        << "9*Sphere*6371000*0\n";
    const CClassicSpheroidCatalogue spheroids(file);
    ASSERT_TRUE(spheroids.Loaded());
    // By name (trimmed, any case), else by axes; -1 for an ellipsoid the catalogue lacks.
    using Vexlo::geo2::datum_ellipsoid;
    EXPECT_EQ(FindLegacySpheroidId(datum_ellipsoid(" grs 1980", 6378137.0, 298.257222101), &spheroids), 24);
    EXPECT_EQ(FindLegacySpheroidId(datum_ellipsoid("GRS80", 6378137.0, 298.257222101), &spheroids), 24);
    EXPECT_EQ(FindLegacySpheroidId(datum_ellipsoid("Sphere R", 6371000.0, 0.0), &spheroids), 9);
    EXPECT_EQ(FindLegacySpheroidId(datum_ellipsoid("Bessel 1841", 6377397.155, 299.1528128), &spheroids), -1);

    // A HARN grid (catalogue id 7001, on spheroid 24) named on the shift record moves onto the
    // datum whose ellipsoid matches by axes although its name differs.
    class Harn final : public CShiftModelSource {
    public:
        bool Find(int32_t code, CShiftInfo& entry) const override
        {
            if (code != 7001) {
                return false;
            }
            entry.id = 7001;
            entry.type = 3;
            entry.kind = 2;
            entry.source_spheroid = 24;
            entry.target_spheroid = 0;
            return true;
        }
    } harn;
    CShiftList catalogue(&harn);
    sDatumShiftRecord shift{};
    shift.from = 2;
    shift.to = 1;
    shift.shift_id = 7001;
    shift.shift_type = 3;
    sDatumRecord nad27{};
    nad27.number = 1;
    std::strcpy(nad27.ellipsoid_name, "Clarke 1866");
    nad27.a = 6378206.4;
    nad27.unit = 1.0;
    nad27.inverse_flattening = 294.9786982;
    sDatumRecord harn_datum{};
    harn_datum.number = 2;
    std::strcpy(harn_datum.ellipsoid_name, "GRS80 (HARN)");
    harn_datum.a = 6378137.0;
    harn_datum.unit = 1.0;
    harn_datum.inverse_flattening = 298.257222101;
    sDatumShiftRecord kept = shift;
    ASSERT_TRUE(MoveEllipsoidCorrection(&shift, &nad27, &harn_datum, catalogue, &spheroids));
    EXPECT_EQ(harn_datum.shift_id, 7001);
    EXPECT_EQ(harn_datum.shift_type, 3);
    EXPECT_EQ(shift.shift_id, 0);

    // A catalogue file that cannot be read knows no ellipsoid, and nothing moves.
    const CClassicSpheroidCatalogue missing(scratch_file("no_such_SPHEROID.DAT"));
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(missing.FindByName("GRS 1980"), -1);
    harn_datum.shift_id = 0;
    harn_datum.shift_type = 0;
    EXPECT_FALSE(MoveEllipsoidCorrection(&kept, &nad27, &harn_datum, catalogue, &missing));
    EXPECT_EQ(kept.shift_id, 7001);
}

} // namespace classic_catalogues_test
