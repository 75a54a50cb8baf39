// The height-model catalogue: built-in entries, entries from library model descriptions, the
// model-file header probe by format, the catalogue file read as a table, the lists and their
// walk, and the XML text of a user-created model (escaped).
#include "geodesy/heights/tests/heights_test_support.h"

#include "geo2/grids/grid_model_parameters.h"
#include "geo2/grids/settings.h"
#include "geodesy/heights/geoid_catalogue_file.h"
#include "geodesy/heights/geoid_info.h"
#include "geodesy/geo2_shift_models.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/wkt/geoid_model_list.h"
#include "platform/markup/markup.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace geoid_catalogue_test {

using namespace heights_test;

TEST(GeoidCatalogue, BuiltInAndDefaultEntries)
{
    SetGeoidCatalogueSource(-1);
    const CGeoidInfo negative(-5);
    EXPECT_EQ(negative.m_nId, 0);
    EXPECT_EQ(negative.m_nStatus, 0);
    EXPECT_EQ(CGeoidInfo(999).m_nId, 0);
    EXPECT_EQ(CGeoidInfo(2500).m_nId, 0);
    const CGeoidInfo lines(900);
    EXPECT_EQ(lines.m_nCalcOption, 32);
    EXPECT_EQ(lines.m_nFileOption, 42);
    EXPECT_DOUBLE_EQ(lines.m_dStDev, 0.05);
    const CGeoidInfo manual(1);
    EXPECT_EQ(manual.m_sShortName, "Manual Offset");
    EXPECT_DOUBLE_EQ(manual.m_dStDev, 0.1);
    EXPECT_EQ(GetHeightModelDatumName(1000), "No Height Level Correction Applied");
    CGeoidInfo usable(2500);
    usable.m_nId = 999;
    EXPECT_FALSE(usable.IsUsable());
    usable.m_nId = 1999;
    EXPECT_FALSE(usable.IsUsable());
    // Counts: -999 without a step; 181 x 361 for one-degree steps over the world.
    CGeoidInfo world;
    EXPECT_EQ(world.m_nCount, -999);
    world.m_dStep1 = world.m_dStep2 = 1.0;
    world.UpdateCounts();
    EXPECT_EQ(world.m_nCount, 65341);
    const CGeoidInfo copy = world;
    EXPECT_EQ(copy.m_nCount, 65341);
}

TEST(GeoidCatalogue, EntryFromALibraryModelDescription)
{
    SetGeoidCatalogueSource(-1);
    Vexlo::geo2::grid_model_parameters p;
    p.set_code(77);
    p.name = "Harbour geoid";
    p.set_interpolation_method(2);
    p.set_file_format(20);
    p.set_unit_code(3);
    p.set_accuracy(0.03);
    CGeoidInfo info;
    info.SetFromModelParameters(p);
    EXPECT_EQ(info.m_nId, 77);
    EXPECT_EQ(info.m_nStatus, 1);
    EXPECT_EQ(info.m_nCalcOption, 32);
    EXPECT_EQ(info.m_nFileOption, 42);
    EXPECT_EQ(info.m_nFileUnit, 2);
    EXPECT_EQ(info.m_nFileType, 0x8000);
    EXPECT_EQ(info.m_sDatumName, "Harbour geoid");
    EXPECT_EQ(info.m_sShortName, "Harbour geoid");
    EXPECT_DOUBLE_EQ(info.m_dStDev, 0.03);
    p.set_file_format(6); // ntv2
    p.set_file_name("C:\\models\\harbour.gsb");
    CGeoidInfo second;
    second.SetFromModelParameters(p);
    EXPECT_EQ(second.m_nFileOption, 10);
    EXPECT_EQ(second.m_sShortName, "harbour");
    EXPECT_EQ(second.m_sGeoidFile, "C:\\models\\harbour.gsb"); // found in no resource folder
    // A description that carries a built-in code gives the built-in entry.
    p.set_code(900);
    CGeoidInfo builtin;
    builtin.SetFromModelParameters(p);
    EXPECT_EQ(builtin.m_sShortName, "SGF Vertical Offset Model");
}

// The model's file is found in the library's resource folders whatever the case of its name, as
// every grid file is (a GTX copied from another installation as HARBOUR.GTX).
TEST(GeoidCatalogue, ModelFileFoundWhateverTheCaseOfItsName)
{
    SetGeoidCatalogueSource(-1);
    const std::filesystem::path folder = heights_test::scratch() / "case_models";
    std::filesystem::create_directories(folder);
    write_gtx((folder / "HARBOUR.GTX").string(), 30.0, -100.0, 0.5, 0.5, 3, 5);
    const std::vector<std::u16string> folders = Vexlo::geo2::settings::extra_model_folders();
    const Vexlo::geo2::settings::entry_list directories = Vexlo::geo2::settings::directories();
    Vexlo::geo2::settings::set_directory(1, u"Geoids");
    Vexlo::geo2::settings::set_extra_model_folders({folder.u16string()});
    for (const char* asked : {"HARBOUR.GTX", "harbour.gtx", "Harbour.gtx"}) {
        Vexlo::geo2::grid_model_parameters p;
        p.set_code(78);
        p.set_file_format(20);
        p.set_file_name(asked);
        CGeoidInfo info;
        info.SetFromModelParameters(p);
        EXPECT_EQ(info.m_sGeoidFile, (folder / "HARBOUR.GTX").string()) << asked;
    }
    Vexlo::geo2::settings::set_extra_model_folders(folders);
    Vexlo::geo2::settings::set_directories(directories);
}

TEST(GeoidCatalogue, ModelFileHeaderProbes)
{
    CGeoidInfo info;
    // VERTCON by name: factor -0.001 once, also when probed again; mask -88.8888.
    info.m_sGeoidFile = scratch_file("area_vertcon.gtx");
    write_gtx(info.m_sGeoidFile, 30.0, -100.0, 0.5, 0.5, 3, 5, true);
    info.m_nFileOption = 28;
    ASSERT_TRUE(info.ReadFileHeader());
    EXPECT_DOUBLE_EQ(info.m_dFactor, -0.001);
    EXPECT_EQ(info.m_nByteOrder, -1);
    EXPECT_DOUBLE_EQ(info.m_dMax1, 31.0);
    EXPECT_DOUBLE_EQ(info.m_dMax2, -98.0);
    ASSERT_TRUE(info.ReadFileHeader());
    EXPECT_DOUBLE_EQ(info.m_dFactor, -0.001);
    EXPECT_DOUBLE_EQ(info.m_dMask, -88.8888);
    CGeoidInfo harbour;
    harbour.m_sGeoidFile = scratch_file("harbour.gtx");
    write_gtx(harbour.m_sGeoidFile, 30.0, -100.0, 0.5, 0.5, 3, 5);
    harbour.m_nFileOption = 28;
    ASSERT_TRUE(harbour.ReadFileHeader());
    EXPECT_DOUBLE_EQ(harbour.m_dFactor, 1.0);
    EXPECT_EQ(harbour.m_nByteOrder, 0);
    // A GTX header with no rows is refused instead of spanning 4.3e9 steps.
    CGeoidInfo empty;
    empty.m_sGeoidFile = scratch_file("rows0.gtx");
    write_gtx(empty.m_sGeoidFile, 30.0, -100.0, 0.5, 0.5, 0, 5);
    empty.m_nFileOption = 28;
    EXPECT_FALSE(empty.ReadFileHeader());
    empty.UpdateCounts();
    EXPECT_EQ(empty.m_nCount, -999);
    // NGA record lengths.
    for (int32_t word : {34560, 34564}) {
        CGeoidInfo nga;
        nga.m_sGeoidFile = scratch_file("nga.bin");
        bytes b;
        b.put(word);
        b.save(nga.m_sGeoidFile);
        nga.m_nFileOption = 16;
        EXPECT_EQ(nga.ReadFileHeader(), word == 34560);
        if (word == 34560) {
            EXPECT_NEAR(nga.m_dStep1, 0.0416666666, 1e-9);
        } else {
            EXPECT_EQ(nga.m_nByteOrder, -1);
        }
    }
    // NRCan scale 0: factor 1 and mask 9999.
    CGeoidInfo nrcan;
    nrcan.m_sGeoidFile = scratch_file("nrcan_probe.bin");
    bytes n;
    for (int k = 0; k < 4; ++k) {
        n.put(int32_t(3600 * k));
    }
    n.put(uint16_t(60)).put(uint16_t(60)).put(uint16_t(0)).put(uint16_t(0)).put(0.0).put(uint16_t(4));
    n.save(nrcan.m_sGeoidFile);
    nrcan.m_nFileOption = 17;
    ASSERT_TRUE(nrcan.ReadFileHeader());
    EXPECT_DOUBLE_EQ(nrcan.m_dFactor, 1.0);
    EXPECT_DOUBLE_EQ(nrcan.m_dMask, 9999.0);
    // A Surfer grid with one column keeps the previous step of that axis.
    CGeoidInfo surfer;
    surfer.m_sGeoidFile = scratch_file("one.grd");
    bytes s;
    s.text("DSBB").put(int16_t(1)).put(int16_t(3)).put(0.0).put(0.0).put(10.0).put(12.0).put(0.0).put(0.0);
    s.save(surfer.m_sGeoidFile);
    surfer.m_nFileOption = 19;
    surfer.m_dStep2 = 0.125;
    EXPECT_FALSE(surfer.ReadFileHeader());
    EXPECT_DOUBLE_EQ(surfer.m_dStep2, 0.125);
}

const char* kCatalogue = R"(<?xml version="1.0"?>
<GEOIDMODELS version="1" date="2020-01-01">
  <GeoidModel id="5" status="disabled"><GeoidName>Disabled five</GeoidName></GeoidModel>
  <GeoidModel id="5" status="enabled">
    <GeoidName>EGM96</GeoidName><ShortName>EGM96 15'</ShortName><CalcOption>bilinear</CalcOption>
    <FileOption>gtx</FileOption><FileDatum>WGS84</FileDatum><Factor>1.0</Factor><StDev>0.5</StDev>
  </GeoidModel>
  <GeoidModel id="6" status="fixed">
    <CalcOption>spline</CalcOption><ShortName>Too late</ShortName>
  </GeoidModel>
  <!-- GEOID_LINES = 900 -->
  <LevelModel id="1100" status="disabled"><DatumName>Harbour level</DatumName></LevelModel>
  <!-- LEVEL_LINES = 1900 -->
</GEOIDMODELS>
)";

TEST(GeoidCatalogue, CatalogueFileAsATable)
{
    const std::string file = scratch_file("GEOIDMODELS.xml");
    std::ofstream(file) << kCatalogue;
    struct Row {
        int32_t id;
        bool found;
        const char* short_name;
        int32_t method;
        int32_t status;
    };
    const Row rows[] = {
        {5, true, "EGM96 15'", 10, 1},          // the disabled element with the same id is passed over
        {6, true, "Too late", 0, 0},            // children are searched in their fixed order: CalcOption before ShortName is not seen
        {1100, true, "Horizontal Datum", 0, 2}, // a disabled level model is found
        {7, false, "", 0, 0},
        {2000, false, "", 0, 0},
    };
    for (const Row& row : rows) {
        CGeoidInfo info;
        const bool found = ReadCatalogueFileEntry(file, row.id, info);
        EXPECT_EQ(found, row.found) << row.id;
        if (found) {
            EXPECT_EQ(info.m_sShortName, row.short_name) << row.id;
            EXPECT_EQ(info.m_nCalcOption, row.method) << row.id;
            EXPECT_EQ(info.m_nStatus, row.status) << row.id;
        }
    }
    // Through the catalogue source 0: lists and loads by id.
    SetGeoidCatalogueSource(0);
    SetGeoidCatalogueFile(file);
    EXPECT_EQ(CGeoidInfo(5).m_nFileDatum, -2);
    CGeoidList all(2, 0, -1, false);
    EXPECT_EQ(all.m_GeoidModels.size(), 3u);
    EXPECT_EQ(all.m_GeoidModels[0].m_sGeoidName, "EGM96"); // both elements of id 5 load the enabled one
    CGeoidList usable(0, 0, -1, true);
    EXPECT_EQ(usable.m_GeoidModels.size(), 2u);
    SetGeoidCatalogueSource(-1);
    EXPECT_FALSE(ReadCatalogueFileEntry(scratch_file("missing.xml"), 5, *std::make_unique<CGeoidInfo>()));
}

TEST(GeoidCatalogue, ListWalks)
{
    SetGeoidCatalogueSource(-1);
    CGeoidList list(2, 2, -1, false);
    list.m_GeoidModels = {GetBuiltInGeoidInfo(0), GetBuiltInGeoidInfo(1), CGeoidInfo(), GetBuiltInGeoidInfo(900)};
    list.m_GeoidModels[2].m_nId = 25;
    list.m_LevelModels = {GetBuiltInGeoidInfo(1000), CGeoidInfo(), GetBuiltInGeoidInfo(1900)};
    list.m_LevelModels[1].m_nId = 1005;
    std::vector<int32_t> ids;
    for (int32_t id = list.GetFirstId(); id != -1; id = list.GetNextId()) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{25, 900, 1005, 1900}));
    list.m_nListMode = 1;
    list.m_nFirstId = 0;
    EXPECT_EQ(list.GetFirstId(), 1000);
    list.m_nFirstId = 1001;
    EXPECT_EQ(list.GetFirstId(), 1005);
    list.m_nListMode = 0;
    list.m_nFirstId = 0;
    ids.clear();
    for (int32_t id = list.GetFirstId(); id != -1; id = list.GetNextId()) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 25, 900})); // mode 0 walks the geoid list only
}

// A user-created model goes in before the marker, its texts escaped, so a name with markup
// characters still reads back as the same name.
TEST(GeoidCatalogue, UserModelTextIsEscaped)
{
    CGeoidInfo info;
    info.m_nId = 150;
    info.m_sGeoidName = "Harbour <2024> & \"old\" -- test";
    info.m_sGeoidFile = "harbour.gtx";
    info.m_nCalcOption = 10;
    info.m_nFileOption = 28;
    info.m_dMask = -88.8888;
    std::string text = kCatalogue;
    ASSERT_TRUE(InsertIntoCatalogueText(info, text));
    EXPECT_NE(text.find("<Mask>-88.889</Mask>"), std::string::npos);
    EXPECT_NE(text.find("Harbour &lt;2024&gt; &amp; &quot;old&quot;"), std::string::npos);
    const std::string file = scratch_file("GEOIDMODELS_user.xml");
    std::ofstream(file) << text;
    CGeoidInfo back;
    ASSERT_TRUE(ReadCatalogueFileEntry(file, 150, back));
    EXPECT_EQ(back.m_sGeoidName, info.m_sGeoidName);
    EXPECT_EQ(back.m_nDataField, -1);
    std::string unchanged = "<GEOIDMODELS></GEOIDMODELS>";
    EXPECT_FALSE(InsertIntoCatalogueText(info, unchanged));
    info.m_nId = 250;
    text = kCatalogue;
    EXPECT_FALSE(InsertIntoCatalogueText(info, text));
    EXPECT_EQ(text, kCatalogue);
}

// The element form of a user-created model: added to a catalogue document inside its root, read
// back by the catalogue reader and by Python's XML parser.
TEST(GeoidCatalogue, UserModelElementForm)
{
    CGeoidInfo info;
    info.m_nId = 1150;
    info.m_sGeoidName = "Harbour <2024> & \"old\" 100%s";
    info.m_sShortName = "H&S";
    info.m_sGeoidFile = "harbour.gtx";
    info.m_nCalcOption = 10;
    info.m_nFileOption = 28;
    info.m_nDataField = 4;
    info.m_dMask = -88.8888;
    info.m_dFactor = 0.5;
    CMarkup document(kCatalogue);
    ASSERT_TRUE(document.FindElem("GEOIDMODELS"));
    ASSERT_TRUE(document.IntoElem());
    while (document.FindElem()) {
    }
    ASSERT_TRUE(AddFileElement(info, document));
    EXPECT_EQ(document.GetTagName(), CString("StDev")) << "the element is entered and not left";
    ASSERT_TRUE(document.OutOfElem());
    EXPECT_EQ(document.GetTagName(), CString("LevelModel"));
    EXPECT_EQ(document.GetAttrib("status"), CString("enabled"));
    const std::string text = document.GetDoc().GetString();
    EXPECT_NE(text.find("<Mask>-88.888800</Mask>"), std::string::npos);
    EXPECT_EQ(text.find("DataField>4"), std::string::npos);
    const std::string file = scratch_file("GEOIDMODELS_element.xml");
    std::ofstream(file) << text;
    CGeoidInfo back;
    ASSERT_TRUE(ReadCatalogueFileEntry(file, 1150, back));
    EXPECT_EQ(back.m_sGeoidName, info.m_sGeoidName);
    EXPECT_EQ(back.m_sShortName, info.m_sShortName);
    EXPECT_EQ(back.m_nCalcOption, 10);
    EXPECT_EQ(back.m_nFileOption, 28);
    EXPECT_EQ(back.m_nDataField, -1);
    EXPECT_DOUBLE_EQ(back.m_dMask, -88.8888);
    EXPECT_DOUBLE_EQ(back.m_dFactor, 0.5);
    VEXLO_REQUIRE_PYTHON();
    const auto lines = vexlo_test::run_python(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.parse(sys.stdin).getroot()\n"
        "m = [e for e in r if e.get('id') == '1150'][0]\n"
        "print(m.tag, m.get('status'), m.find('GeoidName').text, m.find('ShortName').text, m.find('Mask').text)\n",
        {text});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "LevelModel enabled Harbour <2024> & \"old\" 100%s H&S -88.888800");
    // Ids outside the user ranges add nothing.
    info.m_nId = 250;
    const CString before = document.GetDoc();
    EXPECT_FALSE(AddFileElement(info, document));
    EXPECT_EQ(document.GetDoc(), before);
}

} // namespace geoid_catalogue_test

namespace geoid_catalogue_test {

// Source 1: the geodesy library's geoid model list, framed by the built-in entries.
TEST(GeoidCatalogue, ListFromTheLibraryResources)
{
    SetGeoidCatalogueSource(1);
    CGeoidList list(2, 0, -1, false);
    SetGeoidCatalogueSource(-1);
    ASSERT_GE(list.m_GeoidModels.size(), 3u);
    ASSERT_GE(list.m_LevelModels.size(), 2u);
    EXPECT_EQ(list.m_GeoidModels[0].m_nId, 0);
    EXPECT_EQ(list.m_GeoidModels[1].m_nId, 1);
    EXPECT_EQ(list.m_GeoidModels.back().m_nId, 900);
    EXPECT_EQ(list.m_LevelModels.front().m_nId, 1000);
    EXPECT_EQ(list.m_LevelModels.back().m_nId, 1900);
    for (size_t i = 2; i + 1 < list.m_GeoidModels.size(); ++i) {
        const CGeoidInfo& entry = list.m_GeoidModels[i];
        EXPECT_TRUE(entry.m_nId >= 2 && entry.m_nId <= 998 && entry.m_nId != 900) << entry.m_nId;
        EXPECT_EQ(entry.m_nStatus, 1);
        // A model of the list is found again by its id.
        SetGeoidCatalogueSource(1);
        const CGeoidInfo again(entry.m_nId);
        SetGeoidCatalogueSource(-1);
        EXPECT_EQ(again.m_nId, entry.m_nId);
        EXPECT_EQ(again.m_sDatumName, entry.m_sDatumName);
    }
    std::printf("[   INFO   ] library geoid models: %zu, level models: %zu\n", list.m_GeoidModels.size() - 3,
                list.m_LevelModels.size() - 2);
}

// A model description placed in the library's list is found by its id: the entry's fields come
// from the description and its file from the library's resource folders (PROJ's data folder).
TEST(GeoidCatalogue, EntryFromTheLibrarysModelList)
{
    SetGeoidCatalogueSource(1);
    EnsureGeo2Initialised();
    auto& models = Vexlo::geo2::geo2_get_resources().get_geoid_model_list();
    const std::string text =
        R"wkt(TRANSFORM["EGM96 (World)",PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_file","egm96_15.gtx"],)wkt"
        R"wkt(PARAMETER["geoid_model_name","EGM96 (World)"],)wkt"
        R"wkt(PARAMETER["file_format","gtx"]],GEOGCS["WGS 84",DATUM["D",SPHEROID["WGS 84",6378137,298.257223563]],)wkt"
        R"wkt(AUTHORITY["EPSG","4326"]],VERT_CS["MSL height",VERT_DATUM["Mean Sea Level",2005],AUTHORITY["EPSG","5714"]],)wkt"
        R"wkt(AUTHORITY["VEXLO","77"]])wkt";
    models.clear();
    models.load([&text]() {
        std::vector<std::shared_ptr<Vexlo::geo2::wkt::geoid_model_info>> list;
        list.push_back(std::make_shared<Vexlo::geo2::wkt::geoid_model_info>(text));
        return list;
    });
    const CGeoidInfo info(77);
    models.clear();
    SetGeoidCatalogueSource(-1);
    ASSERT_EQ(info.m_nId, 77);
    EXPECT_EQ(info.m_nStatus, 1);
    EXPECT_EQ(info.m_sDatumName, "EGM96 (World)");
    EXPECT_EQ(info.m_nFileDatum, -2);
    EXPECT_EQ(info.m_nFileOption, 28);
    if (vexlo_test::file_available(kEgm96)) {
        // Found in PROJ's data folder: the header gives the grid.
        EXPECT_EQ(info.m_sGeoidFile, kEgm96);
        EXPECT_EQ(info.m_nCount1, 721);
        EXPECT_EQ(info.m_nCount2, 1440);
    }
}

} // namespace geoid_catalogue_test
