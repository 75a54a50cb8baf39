// Adding systems given as WKT to the collection: the repairs of the text, matching held systems,
// storing new user-defined ones under unique names, and the cache of results.
#include "geo2/chains/collection.h"
#include "geo2/chains/tests/chains_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace Vexlo::geo2;

namespace {

std::string dataset_wkt(int64_t code) { return chains_test::crs_text(code); }

// A geographic system on its own datum, linked to WGS 84 by a TOWGS84 (so never an EPSG system).
std::string site_system(const std::string& name, double shift)
{
    return "GEOGCS[\"" + name +
           "\",DATUM[\"Site datum\",SPHEROID[\"GRS 1980\",6378137,298.257222101],TOWGS84[" + std::to_string(shift) +
           ",2,3,0,0,0,0]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
}

class adding : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("collection_add_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        user_path = (folder_ / "user.cat").string();
        // Two initialisations: the first writes the empty folders, the second adds the defaults.
        c.set_catalogue_paths((folder_ / "common.cat").string(), user_path);
        c.set_catalogue_paths((folder_ / "common.cat").string(), user_path);
        ASSERT_NE(c.user_folder(), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string saved() const
    {
        std::ifstream file(user_path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    std::string user_path;
    GeoCollection c{chains_test::dataset()};
};

TEST_F(adding, NewSystemsAreStoredUnderUniqueNamesWhenPersisted)
{
    const std::string first = c.add_crs(site_system("Site", 1), 1);
    ASSERT_FALSE(first.empty()) << c.last_error();
    ASSERT_EQ(c.user_entry_count(), 1);
    EXPECT_EQ(c.user_entry(0)->name, "Site");
    EXPECT_TRUE(c.user_entry(0)->listed);
    // Normalised: the link to WGS 84 is written as a TRANSFORM beside the system.
    EXPECT_NE(first.find("TRANSFORM[\"Site to WGS 84\""), std::string::npos);
    EXPECT_NE(saved().find("\n  GEOGCS[\"Site\""), std::string::npos);

    // The same name with persist: renamed "Site 2" (inside its TRANSFORM too), listed, saved.
    const std::string second = c.add_crs(site_system("Site", 2), 1);
    ASSERT_EQ(c.user_entry_count(), 2);
    EXPECT_EQ(c.user_entry(1)->name, "Site 2");
    EXPECT_EQ(second.find("\"Site\""), std::string::npos);
    EXPECT_NE(saved().find("\n  GEOGCS[\"Site 2\""), std::string::npos);

    // Without persist: the name is kept, the entry unlisted, the catalogue not written.
    std::filesystem::remove(user_path);
    const std::string third = c.add_crs(site_system("Site", 3), 0);
    ASSERT_EQ(c.user_entry_count(), 3);
    EXPECT_EQ(c.user_entry(2)->name, "Site");
    EXPECT_FALSE(c.user_entry(2)->listed);
    EXPECT_FALSE(std::filesystem::exists(user_path));

    // The cache: the same input, and a previous result, come back unchanged without a change.
    EXPECT_EQ(c.add_crs(site_system("Site", 3), 1), third);
    EXPECT_EQ(c.add_crs(second, 1), second);
    EXPECT_EQ(c.user_entry_count(), 3);
    // An equal text written differently (blanks between tokens) finds the stored system.
    const std::string spaced = "GEOGCS[ \"Site 2\" ," + second.substr(std::string("GEOGCS[\"Site 2\",").size());
    EXPECT_FALSE(c.add_crs(spaced, 1).empty());
    EXPECT_EQ(c.user_entry_count(), 3);
}

TEST_F(adding, HeldEpsgSystemsAndWkt2AreAnsweredByTheCollection)
{
    const std::string wgs84 = c.find_by_code(4326)->wkt;
    // An EPSG system without TOWGS84 or TRANSFORM: the input, or with adopt the stored text.
    std::string input = dataset_wkt(4326);
    input.insert(input.find(",DATUM"), " ");
    EXPECT_EQ(c.add_crs(input, 0), dataset_wkt(4326)); // compacted
    input.insert(input.find(",PRIMEM"), " ");
    EXPECT_EQ(c.add_crs(input, 2), wgs84);
    EXPECT_EQ(c.user_entry_count(), 0);
    // WKT2 with an EPSG id: the collection's definition of that code; a geocentric code is taken
    // as its geographic 2D system.
    EXPECT_EQ(c.add_crs_update_name("PROJCRS[\"WGS 84 / UTM zone 31N\",ID[\"EPSG\",32631]]", 0),
              c.find_by_code(32631)->wkt);
    EXPECT_EQ(c.add_crs_update_name("GEODCRS[\"WGS 84\",ID[\"EPSG\",4978]]", 0), wgs84);
    EXPECT_EQ(c.user_entry_count(), 0);
    // Unparsable text: empty, with the message; cached.
    EXPECT_EQ(c.add_crs("GEOGCS[\"x\"", 2), "");
    EXPECT_EQ(c.last_error(), "Could not parse WKT string. It may be an invalid WKT string. ");
    EXPECT_EQ(c.add_crs("", 2), "");
}

TEST_F(adding, RepairSteps)
{
    // Geocentric: a geographic system with the axes and unit of EPSG coordinate system 6424
    // (longitude east, latitude north, degrees) appended after the other children.
    std::string geographic;
    ASSERT_TRUE(c.geocentric_to_geographic(
        "GEOCCS[\"Site XYZ\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"metre\",1],AXIS[\"X\",OTHER],AXIS[\"Y\",EAST],AXIS[\"Z\",NORTH]]",
        geographic));
    wkt::wkt_object tree;
    ASSERT_TRUE(tree.parse(geographic.data(), geographic.size()));
    const wkt::wkt_object& node = tree.children.front();
    EXPECT_EQ(node.keyword, "GEOGCS");
    std::vector<std::string> children;
    for (const wkt::wkt_object& child : node.children) {
        children.push_back(child.keyword + (child.keyword == "AXIS" ? ":" + child.value(1) : ""));
    }
    EXPECT_EQ(children, (std::vector<std::string>{"DATUM", "PRIMEM", "AXIS:EAST", "AXIS:NORTH", "UNIT"}));
    EXPECT_NEAR(node.find_child("UNIT")->value_as_double(1), 0.0174532925199433, 1e-16);
    EXPECT_FALSE(c.geocentric_to_geographic("GEOGCS[\"A\",DATUM[\"D\"]]", geographic));

    // Projection names of other dialects.
    struct row {
        const char* found;
        const char* replaced; // null: unchanged
    };
    for (const row& r : std::initializer_list<row>{{"Gauss_Kruger", "Transverse Mercator"},
                                                   {"Double_Stereographic", "Oblique Stereographic"},
                                                   {"Rectified_Skew_Orthomorphic_Center", "Oblique Mercator"},
                                                   {"FPC_Stereographic_North_Pole", "Polar Stereographic"},
                                                   {"Transverse_Mercator", nullptr}}) {
        const std::string text = std::string("PROJCS[\"P\",PROJECTION[\"") + r.found + "\"]]";
        wkt::wkt_object projected(text.data(), text.size());
        EXPECT_EQ(GeoCollection::rename_projection(projected), r.replaced != nullptr) << r.found;
        EXPECT_EQ(projected.find("PROJECTION")->name(), r.replaced != nullptr ? r.replaced : r.found);
    }

    // A TIN geoid model file takes the height-model template; the step is not counted.
    const std::string geoid = "TRANSFORM[\"T\",VERT_CS[\"V\"],PARAM_MT[\"Geoid_Height_Model\","
                              "PARAMETER[\"geoid_model_file\",\"harbour.sgfvom\"]]]";
    wkt::wkt_object transform(geoid.data(), geoid.size());
    EXPECT_FALSE(GeoCollection::update_geoid_transforms(nullptr, transform));
    EXPECT_NE(transform.to_text().find("harbour.sgfvom"), std::string::npos);
    EXPECT_EQ(transform.to_text().find(wkt::local_model_param_mt("harbour.sgfvom", 900)) != std::string::npos ||
                  transform.to_text() != wkt::wkt_object(geoid.data(), geoid.size()).to_text(),
              true);

    // A geoid transformation that names only its model file is completed from the model list.
    wkt::geoid_model_list geoids(&chains_test::dataset());
    geoids.load([] {
        return std::vector<std::shared_ptr<wkt::geoid_model_info>>{
            std::make_shared<wkt::geoid_model_info>(chains_test::egm96_description)};
    });
    const std::string bare = "TRANSFORM[\"T\",VERT_CS[\"EGM96 height\"],PARAM_MT[\"Geoid_Height_Model\","
                             "PARAMETER[\"geoid_model_file\",\"egm96_15.gtx\"]]]";
    wkt::wkt_object model(bare.data(), bare.size());
    EXPECT_TRUE(GeoCollection::update_geoid_transforms(&geoids, model));
    EXPECT_NE(model.find_named("PARAMETER", "file_format"), nullptr);
    EXPECT_FALSE(GeoCollection::update_geoid_transforms(&geoids, model)); // complete already
    const wkt::geoid_model_list no_models(nullptr);
    wkt::wkt_object unknown(bare.data(), bare.size());
    EXPECT_FALSE(GeoCollection::update_geoid_transforms(&no_models, unknown));
    EXPECT_EQ(unknown.find_named("PARAMETER", "file_format"), nullptr);

    // Unnamed vertical systems get a name before the system is stored.
    EXPECT_TRUE(GeoCollection::is_trivial_definition("VERT_CS[\"Unnamed Vert CS\",VERT_DATUM[\"D\",2005]]"));
}

TEST_F(adding, ChainQuestionsBetweenTwoTexts)
{
    const std::string wgs84 = dataset_wkt(4326);
    EXPECT_FALSE(c.needs_transformation(wgs84, wgs84));
    EXPECT_TRUE(c.needs_transformation(dataset_wkt(4230), wgs84));
    // A compound system over WGS 84: the same horizontal part, not the same system.
    EXPECT_TRUE(c.needs_transformation(dataset_wkt(9707), wgs84));
    EXPECT_FALSE(c.needs_transformation(dataset_wkt(9707), wgs84, true));
    const std::string metres = "COMPD_CS[\"A\"," + wgs84 +
                               ",VERT_CS[\"Depth\",VERT_DATUM[\"Chart datum\",2005],UNIT[\"metre\",1]]]";
    const std::string feet = "COMPD_CS[\"B\"," + wgs84 +
                             ",VERT_CS[\"Depth ft\",VERT_DATUM[\"Chart datum\",2005],UNIT[\"foot\",0.3048]]]";
    EXPECT_DOUBLE_EQ(c.vertical_scale_between(metres, feet), 0.3048);
    EXPECT_DOUBLE_EQ(c.vertical_scale_between(wgs84, "GEOGCS["), 1.0); // no chain
}

TEST_F(adding, UserSystemsAndLightAdditions)
{
    const std::string site = site_system("Plant", 4);
    const uint32_t id = c.add_user_system(site);
    EXPECT_GE(id, 32767u);
    ASSERT_EQ(c.user_entry_count(), 1);
    // The same text again: that id, and nothing is written.
    std::filesystem::remove(user_path);
    EXPECT_EQ(c.add_user_system(site), id);
    EXPECT_FALSE(std::filesystem::exists(user_path));
    EXPECT_EQ(c.add_user_system(""), 1u);
    EXPECT_EQ(c.add_user_system("GEOGCS["), 1u);

    // add_user_crs stores the text as given (no normalising); an equal one is found again.
    const std::string other = site_system("Quay", 5);
    EXPECT_EQ(c.add_user_crs(other, true), other);
    EXPECT_TRUE(std::filesystem::exists(user_path));
    EXPECT_EQ(c.add_user_crs(" " + other, true), other);
    EXPECT_EQ(c.user_entry_count(), 2);
    // An invalid definition that names an EPSG code: the collection's system of that code.
    EXPECT_EQ(c.add_user_crs("PROJCS[\"x\",GEOGCS[\"y\",DATUM[\"D\",SPHEROID[\"S\",0,0]]],"
                             "PROJECTION[\"Mercator\"],AUTHORITY[\"EPSG\",\"32631\"]]",
                             false),
              c.find_by_code(32631)->wkt);
    EXPECT_EQ(c.add_user_crs("PROJCS[\"x\",PROJECTION[\"No such method\"]]", false), "");
    EXPECT_EQ(c.last_error().rfind("Could not add Coordinate Reference System. It may be an invalid WKT string. ", 0),
              0u);
}

} // namespace
