// The geoid model list: descriptions read from the fixture folder (geoid height, height
// correction and concatenated models; EPSG codes and names as PROJ's proj.db gives them), the
// display texts and reference years derived from them, every lookup including the ranking by
// reference year within an area of use, local models built on the fly from the EPSG texts of
// 4326 and 5714, and the conversion to grid-model parameters.
#include "geo2/wkt/geoid_model_list.h"

#include "geo2/wkt/tests/model_list_fixtures.h"

#include "foundation/data/hex_error.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

namespace geoid_model_list_test {

using model_list_fixtures::fixture_epsg;
using model_list_fixtures::models_folder;

// A loader for geoid_model_list::load. The result of set_wkt tells load_models whether a
// description was read. The vector is returned by value, so a test can take models out of its own
// copy, as Lookups does.
std::vector<std::shared_ptr<geoid_model_info>> geoid_fixture_models()
{
    return model_list_fixtures::load_models<geoid_model_info>(
        {models_folder("geoid")}, [](geoid_model_info& m, const std::string& text) { return m.set_wkt(text); });
}

// The codes 4326 here and 5714 below are also those the local models are expected to carry.
const std::string geoid_wgs84 = R"(GEOGCS["WGS 84",DATUM["D",SPHEROID["WGS 84",6378137,298.257223563]],AUTHORITY["EPSG","4326"]])";
const std::string geoid_msl = R"(VERT_CS["MSL height",VERT_DATUM["Mean Sea Level",2005],AUTHORITY["EPSG","5714"]])";

// A geoid height model of the file with the extra parameters.
std::string geoid_model_text(const std::string& file, const std::string& extra = "", const std::string& name = "T")
{
    // `extra` lands inside the PARAM_MT, behind the file parameter, so it has to begin with a
    // comma. The text has no "VEXLO" authority, so a model read from it keeps a zero identifier;
    // tests that need one write their TRANSFORM out in full.
    return R"(TRANSFORM[")" + name + R"(",PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_file",")" + file +
           R"("])" + extra + "]," + geoid_wgs84 + "," + geoid_msl + "]";
}

} // namespace geoid_model_list_test

using namespace geoid_model_list_test;

// Three models stand for the three shapes of description: one geographic and one vertical system,
// two vertical systems, and a concatenation under a projected system.
TEST(GeoidModelList, FixtureDescriptionsReadEveryField)
{
    // The list holds a pointer to the dataset, so the dataset is declared first and destroyed
    // last.
    fixture_epsg epsg;
    geoid_model_list list(&epsg);
    list.load(geoid_fixture_models);
    // no_vertical_system.wkt has a GEOGCS but no VERT_CS and is dropped.
    EXPECT_FALSE(list.from_geoid_file("lost.gtx"));

    const auto egm = list.from_id(id128_from_int(700));
    // An ASSERT and not an EXPECT, because the lines after it dereference the pointer.
    ASSERT_TRUE(egm);
    EXPECT_TRUE(egm->id_is_number);
    EXPECT_FALSE(egm->concatenated);
    EXPECT_EQ(egm->name, "EGM96 (World)");
    EXPECT_EQ(egm->region, "World");
    // The region moves from the end of the name to the front, and the TRANSFORM's name closes the
    // text: "World", "EGM96", "WGS 84 to EGM96 height".
    EXPECT_EQ(egm->description, "World - EGM96 - WGS 84 to EGM96 height");
    EXPECT_EQ(egm->geoid_file, "egm96_15.gtx");
    EXPECT_EQ(egm->method_name, "Geoid_Height_Model");
    EXPECT_EQ(egm->method_code, 9661);
    EXPECT_EQ(egm->operation_code, 10084);
    EXPECT_EQ(egm->vertcs_code, 5773);
    EXPECT_EQ(egm->vertcs_name, "EGM96 height");
    EXPECT_EQ(egm->geogcs_code, 4326);
    // Equal to geogcs_code here because the model has no projected system; the concatenated model
    // below shows the two apart.
    EXPECT_EQ(egm->horizontal_code, 4326);
    EXPECT_EQ(egm->geogcs_name, "WGS 84");
    EXPECT_EQ(egm->file_format, "gtx");
    EXPECT_EQ(egm->file_type, "binary");
    EXPECT_EQ(egm->interpolation_method, "bilinear");
    EXPECT_EQ(egm->file_unit.name, "degree");
    EXPECT_NEAR(egm->file_unit.factor, 0.0174532925199433, 1e-16);
    EXPECT_EQ(egm->unit.factor, 1.0);
    EXPECT_TRUE(egm->has_data_mask);
    EXPECT_DOUBLE_EQ(egm->data_mask, -88.8888);
    EXPECT_TRUE(egm->has_accuracy);
    EXPECT_DOUBLE_EQ(egm->accuracy, 1.0);
    EXPECT_EQ(egm->reference_year, 1996u);
    // Compared as paths, element by element, so a doubled separator in the stored text would not
    // fail the test.
    EXPECT_EQ(std::filesystem::path(egm->path), models_folder("geoid") / "egm96.wkt");
    EXPECT_DOUBLE_EQ(egm->ellipsoid().semi_major_axis, 6378137.0);

    // Two vertical systems: the first is the source, the second the target.
    const auto nap = list.from_name("NLLAT2018");
    ASSERT_TRUE(nap);
    // Thirty-two hexadecimal digits fill the 128 bits. The first half is written in lower case and
    // the second in upper case, so id128_from_hex has to take both.
    EXPECT_EQ(nap->id, id128_from_hex("0123456789abcdef0123456789ABCDEF"));
    EXPECT_FALSE(nap->id_is_number);
    EXPECT_EQ(nap->source_node->name(), "NAP height");
    EXPECT_EQ(nap->target_node->name(), "LAT depth");
    // With two vertical systems the vertcs fields describe the target and not the source, hence
    // "LAT depth" with code 0.
    EXPECT_EQ(nap->vertcs_name, "LAT depth");
    EXPECT_EQ(nap->vertcs_code, 0);
    EXPECT_EQ(nap->geogcs_code, 4258);
    EXPECT_EQ(nap->description, "NLLAT2018 - NAP to LAT");
    EXPECT_EQ(nap->reference_year, 2018u);

    // A concatenated model under a projected system, its id from the "vexlo_id" parameter.
    const auto osgm = list.from_id(id128_from_int(4711));
    ASSERT_TRUE(osgm);
    EXPECT_TRUE(osgm->concatenated);
    // The identifier is a number, yet the flag stays false, as it came from a parameter and not
    // from the authority.
    EXPECT_FALSE(osgm->id_is_number);
    EXPECT_EQ(osgm->method_name, "Geoid_Height_Model");
    // The horizontal code is that of the projected system, while geogcs_code and geogcs_name
    // describe the geographic system beneath it.
    EXPECT_EQ(osgm->horizontal_code, 27700);
    EXPECT_EQ(osgm->geogcs_code, 4277);
    EXPECT_EQ(osgm->geogcs_name, "OSGB36");
    EXPECT_EQ(osgm->vertcs_code, 5714);
    EXPECT_EQ(osgm->description, "OSGM15 - OSGM15 and offset + Vertical Offset");
    // The semi-major axis of the Airy 1830 ellipsoid, so the ellipsoid is found although its
    // GEOGCS lies inside a PROJCS.
    EXPECT_DOUBLE_EQ(osgm->ellipsoid().semi_major_axis, 6377563.396);
}

TEST(GeoidModelList, Lookups)
{
    fixture_epsg epsg;
    geoid_model_list list(&epsg);
    EXPECT_FALSE(list.from_name("EGM96 (World)")); // never loaded
    // A missing model gives an empty text and no exception, even before the first load.
    EXPECT_EQ(list.geoid_file_from_id(id128_from_int(700)), "");
    list.load(geoid_fixture_models);
    struct Case {
        const char* what;
        geoid_model_list::info_ptr found;
        const char* file; // nullptr: nothing found
    };
    // The lookups all run while the array is built, before the first check. File names match
    // without regard to case, but the folder is part of the name: a folder missing on either side
    // makes the lookup fail. The two rows with a single -999, once as longitude and once as
    // latitude, show that either coordinate alone switches the area test off.
    const Case cases[] = {
        {"id", list.from_id(id128_from_int(802)), "nsgm15.gtx"},
        {"name", list.from_name("North Sea model 2008 (North Sea)"), "nsgm08.gtx"},
        {"name without region", list.from_name("North Sea model 2008"), nullptr},
        {"operation", list.from_operation(10084), "egm96_15.gtx"},
        {"file in other case", list.from_geoid_file("EGM96_15.GTX"), "egm96_15.gtx"},
        {"file with a folder the model lacks", list.from_geoid_file("grids/egm96_15.gtx"), nullptr},
        {"file lacking the model's folder", list.from_geoid_file("OSGM15.sgfvom"), nullptr},
        {"file with the model's folder", list.from_geoid_file("models/osgm15.SGFVOM"), "Models/OSGM15.sgfvom"},
        // Areas from the fixture dataset: North Sea 2008 and 2015 and a Baltic model without year.
        {"newest model in the North Sea", list.from_vertcs_code(5714, 3.0, 55.0), "nsgm15.gtx"},
        {"a model without year outranks known years", list.from_vertcs_code(5714, 10.0, 55.0), "balticmodel.gtx"},
        {"no position", list.from_vertcs_code(5714, -999.0, 20.0), "balticmodel.gtx"},
        {"outside every area", list.from_vertcs_code(5714, 100.0, 0.0), nullptr},
        {"other system", list.from_vertcs_code(5773, 3.0, 55.0), nullptr}, // EGM96's region "World" is unknown here
        {"other system, no position", list.from_vertcs_code(5773, 3.0, -999.0), "egm96_15.gtx"},
    };
    for (const Case& c : cases) {
        if (c.file == nullptr) {
            EXPECT_FALSE(c.found) << c.what;
        } else {
            // A missing model ends the whole test here, so the rows after it are not checked in
            // that run.
            ASSERT_TRUE(c.found) << c.what;
            EXPECT_EQ(c.found->geoid_file, c.file) << c.what;
        }
    }
    EXPECT_EQ(list.geoid_file_from_id(id128_from_int(801)), "nsgm08.gtx");

    // Equal years: the first in loader order (bng_offset.wkt before msl_nsgm15.wkt, both 2015).
    geoid_model_list without_baltic(&epsg);
    without_baltic.load([] {
        auto models = geoid_fixture_models();
        // The model without a year has to go, since it wins over every known year, as the "no
        // position" row above shows, and the tie would never decide the result.
        std::erase_if(models, [](const auto& m) { return m->geoid_file == "balticmodel.gtx"; });
        return models;
    });
    // No position is given, so the areas cannot separate the two models of 2015.
    const auto tie = without_baltic.from_vertcs_code(5714, -999.0, -999.0);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->name, "OSGM15");
}

TEST(GeoidModelList, ReferenceYearsRegionsAndRefusals)
{
    struct Year {
        std::string file;
        std::string extra;
        uint32_t year;
    };
    // Two digits are placed in a century, and the rows 19 and 20 pin the border: 19 gives 2019, 20
    // already gives 1920. Four digits are taken as they stand. The last row repeats the file of
    // the first with a "reference_year" parameter, and its 1990 wins over the 2008 of the file
    // name.
    for (const Year& c : {
             Year{"geoid08.gtx", "", 2008u},
             Year{"geoid96.gtx", "", 1996u},
             Year{"geoid19.gtx", "", 2019u},
             Year{"geoid20.gtx", "", 1920u},
             Year{"geoid2018.gtx", "", 2018u},
             Year{"geoid.gtx", "", unknown_reference_year},
             Year{"geoid08.gtx", R"(,PARAMETER["reference_year",1990])", 1990u},
         }) {
        geoid_model_info m(geoid_model_text(c.file, c.extra));
        EXPECT_EQ(m.reference_year, c.year) << c.file << c.extra;
    }

    struct Name {
        std::string transform;
        std::string model;
        std::string region;
        std::string description;
    };
    // Only a bracketed part at the very end is a region, so "Model (a) (b)" gives "b" and keeps
    // "(a)". The blank and the tab before a region are dropped from the description, and the
    // TRANSFORM loses its bracketed ending too: "T (1)" becomes "T". When nothing is left of it,
    // as with "(only)", no separator stays behind. Brackets in the wrong order, as in "Model )x(
    // y", are plain text.
    for (const Name& c : {
             Name{"T (1)", "Model \t(Region A)", "Region A", "Region A - Model - T"},
             Name{"T", "Model (a) (b)", "b", "b - Model (a) - T"},
             Name{"(only)", "Model", "", "Model"},
             Name{"T", "Model )x( y", "", "Model )x( y - T"},
         }) {
        geoid_model_info m(
            geoid_model_text("f.gtx", R"(,PARAMETER["geoid_model_name",")" + c.model + R"("])", c.transform));
        // The name keeps its region, which is why a lookup by the name without the region finds
        // nothing.
        EXPECT_EQ(m.name, c.model);
        EXPECT_EQ(m.region, c.region) << c.model;
        EXPECT_EQ(m.description, c.description) << c.model;
    }
    // Without "geoid_model_name" the file names the model.
    EXPECT_EQ(geoid_model_info(geoid_model_text("f.gtx")).name, "f.gtx");
    // The file name stands in for the model's name but does not enter the description, where the
    // one vertical system appears twice.
    EXPECT_EQ(geoid_model_info(geoid_model_text("f.gtx")).description, "T - MSL height - MSL height");

    // Refused texts leave a default description.
    const std::string no_vertical = R"(TRANSFORM["T",PARAM_MT["Geoid_Height_Model"],)" + geoid_wgs84 + R"(,AUTHORITY["VEXLO","5"]])";
    // Refused in turn: no vertical system, no TRANSFORM, an empty text, and a short identifier
    // that is not a decimal number.
    for (const std::string& text : {no_vertical, geoid_wgs84, std::string(),
                                    R"(TRANSFORM["T",PARAM_MT["Geoid_Height_Model"],)" + geoid_wgs84 + "," + geoid_msl +
                                        R"(,AUTHORITY["VEXLO","x"]])"}) {
        // Each object holds a good model first, so the checks below prove that a refusal clears
        // the old values. shift_model_info::read_wkt differs here: it changes nothing when the
        // TRANSFORM is missing.
        geoid_model_info m(geoid_model_text("kept.gtx"));
        EXPECT_FALSE(m.set_wkt(text)) << text;
        // The first text carries the identifier 5, so a zero here also shows that nothing of the
        // refused text stays.
        EXPECT_EQ(m.id, id128{}) << text;
        EXPECT_EQ(m.name, "") << text;
        EXPECT_EQ(m.transformation_node, nullptr) << text;
    }
    geoid_model_info m;
    // Seventeen characters are too many for a decimal identifier, so the text is read as
    // hexadecimal and its last character, "g", throws. The short "x" above only makes set_wkt
    // return false.
    EXPECT_THROW((void)m.set_wkt(R"(TRANSFORM["T",PARAM_MT["Geoid_Height_Model"],)" + geoid_wgs84 + "," + geoid_msl +
                                 R"(,AUTHORITY["VEXLO","0123456789abcdefg"]])"),
                 Vexlo::hex_error);
}

TEST(GeoidModelList, AMovedDescriptionKeepsItsNodes)
{
    geoid_model_info original(geoid_model_text("m.gtx", R"(,PARAMETER["geoid_model_name","M"])"));
    ASSERT_NE(original.transformation_node, nullptr);
    // Construction and assignment by move are separate functions, so both are tried, one after the
    // other on the same description.
    geoid_model_info moved(std::move(original));
    ASSERT_NE(moved.transformation_node, nullptr);
    EXPECT_EQ(moved.transformation_node->name(), "Geoid_Height_Model");
    EXPECT_EQ(moved.target_node->name(), "MSL height");
    EXPECT_EQ(moved.name, "M");
    // Read after the move on purpose: the emptied description must not keep a node of the text
    // that now belongs to `moved`.
    EXPECT_EQ(original.transformation_node, nullptr);
    geoid_model_info assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.geogcs_node->name(), "WGS 84");
    EXPECT_EQ(assigned.wkt_without_vexlo_authority(), assigned.wkt.text()); // no operation code
}

TEST(GeoidModelList, LocalModelsAreBuiltFromTheEpsgTexts)
{
    fixture_epsg epsg;
    geoid_model_list list(&epsg);
    list.load(geoid_fixture_models);

    // Identifier 900 asks for a local geoid height model. Only the last part of the path is kept
    // as the file, here with backslashes as separators.
    const auto geoid = list.from_id_or_file(id128_from_int(900), "C:\\Survey\\Models\\site.sgfvom");
    ASSERT_TRUE(geoid);
    EXPECT_EQ(geoid->name, "Geoid Height");
    EXPECT_EQ(geoid->geoid_file, "site.sgfvom");
    EXPECT_EQ(geoid->transform_name, "Local Geoid Height Model - site.sgfvom");
    EXPECT_EQ(geoid->method_name, "Geoid_Height_Model");
    EXPECT_EQ(geoid->id, id128_from_int(900));
    EXPECT_TRUE(geoid->id_is_number);
    EXPECT_EQ(geoid->geogcs_code, 4326);
    EXPECT_EQ(geoid->vertcs_code, 5714);
    // A geoid height model starts from ellipsoidal heights, so its source is the geographic system
    // itself. The height level model below starts from a vertical system instead.
    EXPECT_EQ(geoid->source_node, geoid->geogcs_node);
    EXPECT_EQ(geoid->interpolation_method, "tin");
    EXPECT_DOUBLE_EQ(geoid->accuracy, 0.05);
    // Not added to the list.
    EXPECT_FALSE(list.from_id(id128_from_int(900)));

    // Identifier 1900 asks for a local height level model. The separator at the end of the path is
    // skipped, so "quay.pro" and not an empty name is the file.
    const auto level = list.from_id_or_file(id128_from_int(1900), "models/quay.pro/");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->name, "Height Level");
    EXPECT_EQ(level->geoid_file, "quay.pro");
    EXPECT_EQ(level->transform_name, "Local Height Level Model - quay.pro");
    EXPECT_EQ(level->method_name, "Height_Correction_Model");
    EXPECT_EQ(level->source_node->name(), "Local Height Level");
    EXPECT_EQ(level->vertcs_name, "MSL height");
    EXPECT_EQ(level->to_grid_model_parameters().model_kind(), 12);

    // Another id is a plain lookup.
    const auto egm = list.from_id_or_file(id128_from_int(700), "ignored.gtx");
    ASSERT_TRUE(egm);
    EXPECT_EQ(egm->geoid_file, "egm96_15.gtx");
    // 901 is neither of the two local identifiers, so the file name does not help and the plain
    // lookup finds nothing.
    EXPECT_FALSE(list.from_id_or_file(id128_from_int(901), "site.sgfvom"));

    // Without the EPSG texts the local description does not read: a default one, never empty.
    geoid_model_list no_dataset(nullptr);
    const auto unread = no_dataset.from_id_or_file(id128_from_int(900), "site.sgfvom");
    ASSERT_TRUE(unread);
    // As the pointer is never empty for a local model, a zero identifier is what tells a caller
    // that the description was not read.
    EXPECT_EQ(unread->id, id128{});
    EXPECT_EQ(unread->name, "");

    // An identifier that stands for no local model gives an empty text from both builders.
    EXPECT_EQ(list.local_model_wkt("site.sgfvom", 901, 4326, 5714), "");
    EXPECT_EQ(local_model_param_mt("a.sgfvom", 1), "");
    // A quotation mark inside a WKT text is written twice, so the file name must come out with
    // doubled marks or the text would end early.
    const std::string param_mt = local_model_param_mt("a \"quoted\" name.sgfvom", 900);
    // rfind from position 0 can match only at the start, which makes this a test of the prefix.
    EXPECT_EQ(param_mt.rfind(R"(PARAM_MT["Geoid_Height_Model",)", 0), 0u) << param_mt;
    EXPECT_NE(param_mt.find(R"(PARAMETER["geoid_model_file","a ""quoted"" name.sgfvom"])"), std::string::npos)
        << param_mt;
}

TEST(GeoidModelGridParameters, Conversion)
{
    using pid = grid_model_parameter_id_t;
    // Uses the same EGM96 description whose fields are checked one by one above, so a failure here
    // alone points to the conversion and not to the reader.
    fixture_epsg epsg;
    geoid_model_list list(&epsg);
    list.load(geoid_fixture_models);
    const auto egm = list.from_id(id128_from_int(700));
    ASSERT_TRUE(egm);
    const grid_model_parameters p = egm->to_grid_model_parameters();
    EXPECT_EQ(p.code(), 700);
    EXPECT_EQ(p.name, "EGM96 (World)");
    EXPECT_EQ(p.authority, authority("EPSG", 10084));
    EXPECT_EQ(p.method.authority, authority("EPSG", 9661));
    EXPECT_EQ(p.model_kind(), 11);
    EXPECT_EQ(p.file_name(), "egm96_15.gtx");
    // The path is the folder of the description file, here that of egm96.wkt, and not something
    // read from the WKT.
    EXPECT_EQ(std::filesystem::path(p.file_path()), models_folder("geoid"));
    EXPECT_EQ(p.file_format(), grid_format_index("gtx"));
    // The texts become numbers in the parameters: "bilinear" is 0 here, and "binary" is 0 as the
    // file type below.
    EXPECT_EQ(p.interpolation_method(), 0);
    EXPECT_EQ(p.file_type(), 0);
    EXPECT_NEAR(p.file_unit().factor, 0.0174532925199433, 1e-16);
    EXPECT_DOUBLE_EQ(p.data_mask(), -88.8888);
    EXPECT_TRUE(p.has_parameter(pid::data_mask));
    EXPECT_DOUBLE_EQ(p.accuracy(), 1.0);
    EXPECT_DOUBLE_EQ(p.ellipsoid().semi_major_axis, 6378137.0);
    EXPECT_EQ(p.source_name(), "WGS 84");
    EXPECT_EQ(p.target_name(), "EGM96 height");
    EXPECT_EQ(p.area.name, "World");
    // The region "World" brings the limits of the whole world with it, not just a name.
    EXPECT_DOUBLE_EQ(p.area.east, world_area().east);

    struct Kind {
        std::string method;
        int32_t kind;
    };
    // The kind follows from the method's name alone: 11 for geoid heights, 12 for height
    // corrections and 1 for a name that is neither.
    for (const Kind& c : {Kind{"Geoid_Height_Model", 11}, Kind{"Height_Correction_Model", 12}, Kind{"Other", 1}}) {
        // Written out because the method's name changes and an identifier is needed: without one
        // the conversion returns the invalid set, and there would be no kind to compare.
        geoid_model_info m(R"(TRANSFORM["T",PARAM_MT[")" + c.method + R"(",PARAMETER["geoid_model_file","f.gtx"]],)" +
                           geoid_wgs84 + "," + geoid_msl + R"(,AUTHORITY["VEXLO","3"]])");
        const grid_model_parameters q = m.to_grid_model_parameters();
        EXPECT_EQ(q.model_kind(), c.kind) << c.method;
        // Values the description lacks must be absent from the set, not present as zero, so that a
        // reader can tell the two apart.
        EXPECT_FALSE(q.has_parameter(pid::accuracy)) << c.method;
        EXPECT_FALSE(q.has_parameter(pid::data_mask)) << c.method;
        EXPECT_TRUE(q.area.name.empty()) << c.method;
    }
    // A geographic system without a readable ellipsoid gives the one named after the system.
    geoid_model_info named(R"(TRANSFORM["T",PARAM_MT["Geoid_Height_Model"],GEOGCS["GRS 1980",DATUM["D"]],)" + geoid_msl +
                           R"(,AUTHORITY["VEXLO","3"]])");
    // A negative axis marks an ellipsoid that could not be read, as this DATUM has no SPHEROID.
    // The conversion then looks one up by the name of the geographic system, "GRS 1980".
    EXPECT_LT(named.ellipsoid().semi_major_axis, 0.0);
    EXPECT_DOUBLE_EQ(named.to_grid_model_parameters().ellipsoid().semi_major_axis,
                     datum_ellipsoid::from_name("GRS 1980").semi_major_axis);
    // No identifier: the set that stands for no model.
    EXPECT_FALSE(geoid_model_info(geoid_model_text("f.gtx")).to_grid_model_parameters().is_valid());
}
