// The collection's catalogue files: initialising with and without a user catalogue, the reader's
// folder rules and version checks, and what saving writes.
#include "geo2/chains/collection.h"
#include "geo2/chains/tests/chains_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace Vexlo::geo2;

namespace {

class catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("collection_catalogue_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        common_path = (folder_ / "common.cat").string();
        user_path = (folder_ / "user.cat").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& path, const std::string& text) const { std::ofstream(path) << text; }
    static std::string read(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    std::string common_path;
    std::string user_path;
};

constexpr const char* user_header = "<Glimmerado Coordinate System File Version - Version 1.000000>\n";

TEST_F(catalogue, FirstInitialisationWritesEmptyFoldersAndTheSecondAddsTheDefaults)
{
    GeoCollection c(chains_test::dataset());
    EXPECT_EQ(c.set_catalogue_paths(common_path, user_path), -1); // no user catalogue yet
    ASSERT_NE(c.common_folder(), nullptr);
    ASSERT_NE(c.user_folder(), nullptr);
    ASSERT_NE(c.user_vertical_folder(), nullptr);
    EXPECT_TRUE(c.common_folder()->entries.empty());
    EXPECT_EQ(c.common_vertical_folder(), nullptr);
    EXPECT_EQ(read(user_path), std::string(user_header) +
                                   "<dir=\"Common Coordinate Systems\">\n</dir>\n"
                                   "<dir=\"User-Defined Coordinate Systems\">\n</dir>\n"
                                   "<dir=\"User-Defined Vertical Datums\">\n</dir>\n");

    // Again: the file is read, the default EPSG systems and the vertical datums are added.
    EXPECT_EQ(c.set_catalogue_paths(common_path, user_path), 0);
    ASSERT_NE(c.common_folder(), nullptr);
    // 4267, 4269, 4326, 4258, the 120 UTM zones on WGS 84, 5041, 5042, 3395, 3031, 32661.
    EXPECT_EQ(c.common_folder()->entries.size(), 129u);
    for (int32_t code : {4267, 32601, 32760, 5042, 32661}) {
        const GeoCollection::entry* e = c.find_code_in_folder(c.common_folder(), code);
        ASSERT_NE(e, nullptr) << code;
        EXPECT_TRUE(e->complete);
        EXPECT_NE(e->area[2], 0.0) << code; // the area of use is set
    }
    ASSERT_EQ(c.common_vertical_count(), 5);
    // Vertical datums: 50000 + the dataset's unit code (none for "ignored").
    std::vector<uint32_t> ids;
    for (const GeoCollection::entry* e : c.common_vertical_folder()->entries) {
        ids.push_back(e->id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{50000, 59001, 59002, 59003, 59014}));
    // The saved catalogue lists the common systems but not the common vertical datums.
    const std::string saved = read(user_path);
    EXPECT_NE(saved.find("\n  PROJCS[\"WGS 84 / UTM zone 31N\""), std::string::npos);
    EXPECT_EQ(saved.find("FD_Unspecified_Meters"), std::string::npos);
    EXPECT_EQ(saved.find("Common Vertical Datums"), std::string::npos);
}

TEST_F(catalogue, ReaderFoldersVersionsAndUserLines)
{
    const std::string site = "GEOGCS[\"Site\",DATUM[\"Site datum\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],"
                             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    write(common_path, "<Glimmerado Coordinate System File Version - Version 2.0>\n"
                       "<dir=\"Europe\">\n"
                       "  <dir=\"Empty\">\n"
                       "  </dir>\n"
                       "  <dir=\"France\">\n"
                       "    PROJCS[\"RGF93 v1 / Lambert-93\",AUTHORITY[\"EPSG\",\"2154\"]]\n"
                       "  </dir>\n"
                       "</dir>\n"
                       "<dir=\"User-Defined Coordinate Systems\">\n"
                       "  " + site + "\n"
                       "</dir>\n"
                       "</dir>\n" // a stray closing line leaves the reader at the root
                       "<dir=\"Asia\">\n"
                       "  GEOGCS[\"Tokyo\",AUTHORITY[\"EPSG\",\"4301\"]]\n"
                       "</dir>\n");
    std::string lower_site = site;
    std::transform(lower_site.begin(), lower_site.end(), lower_site.begin(), ::tolower);
    write(user_path, std::string(user_header) + "<dir=\"User-Defined Coordinate Systems\">\n  " + site + "\n  " +
                         lower_site + "\n  GEOGCS[\"Mercator\",DATUM[\"D\"]]\n  LOCAL_CS[\"No datum\"]\n</dir>\n"
                         "<dir=\"Elsewhere\">\n  GEOGCS[\"Skipped\",DATUM[\"D\"]]\n</dir>\n");

    GeoCollection c(chains_test::dataset(), nullptr, common_path, user_path);
    EXPECT_TRUE(c.loaded());
    EXPECT_EQ(c.user_folder(), nullptr); // the common catalogue's user folder is skipped
    const GeoCollection::folder* root = c.root_folder();
    ASSERT_NE(root, nullptr);
    std::vector<std::string> top;
    for (const auto& f : root->subfolders) {
        top.push_back(f->name);
    }
    EXPECT_EQ(top, (std::vector<std::string>{"Common Vertical Datums", "Europe", "Asia"}));
    // The empty "Empty" folder gave way to "France", which follows it.
    const GeoCollection::folder* europe = root->subfolders[1].get();
    ASSERT_EQ(europe->subfolders.size(), 1u);
    EXPECT_EQ(europe->subfolders[0]->name, "France");
    ASSERT_EQ(europe->subfolders[0]->entries.size(), 1u);
    EXPECT_EQ(root->subfolders[2]->entries.size(), 1u);

    // The user catalogue: a line equal but for case, a placeholder name and a text without datum
    // are dropped; the folder that is not the user's is skipped.
    EXPECT_EQ(c.initialise(), 0);
    ASSERT_NE(c.user_folder(), nullptr);
    ASSERT_EQ(c.user_entry_count(), 1);
    EXPECT_EQ(c.user_entry(0)->name, "Site");
    EXPECT_EQ(c.last_error(), "Trivial CRS found in User-Defined section");
    EXPECT_EQ(c.find_by_name("Skipped"), nullptr);
    EXPECT_NE(c.find_by_name("Tokyo"), nullptr);
    // Names in subfolders are found as given (the normalised form is tried as well).
    EXPECT_NE(c.find_by_name_in_folder("RGF93 v1 / Lambert-93", root, true), nullptr);
    EXPECT_EQ(c.find_by_name_in_folder("RGF93 v1 / Lambert-93", root, false), nullptr);

    // A user catalogue of version 1.5 is refused as such, read as a common catalogue.
    write(user_path, "<Glimmerado Coordinate System File Version - Version 1.5>\n<dir=\"Extra\">\n</dir>\n");
    EXPECT_EQ(c.load(2), -1);
    EXPECT_EQ(c.load(1), 0);
    write(common_path, "<Glimmerado Coordinate System File Version - Version 3.0>\n");
    EXPECT_EQ(c.load(1), -1);
    std::filesystem::remove(common_path);
    EXPECT_EQ(c.load(1), -1);
    EXPECT_EQ(c.last_error(), "Could not open the coordinate system database");
}

TEST_F(catalogue, LookUpsWorkFromTheFirstCallWithoutUserCatalogue)
{
    write(common_path, "<Glimmerado Coordinate System File Version - Version 2.0>\n"
                       "<dir=\"World\">\n  GEOGCS[\"Tokyo\",AUTHORITY[\"EPSG\",\"4301\"]]\n</dir>\n");
    GeoCollection c(chains_test::dataset(), nullptr, common_path, user_path);
    // The failed read of the missing user catalogue does not make the first look-up miss.
    const GeoCollection::entry* tokyo = c.find_by_name("Tokyo");
    ASSERT_NE(tokyo, nullptr);
    EXPECT_EQ(tokyo->id, 4301u);
    EXPECT_TRUE(std::filesystem::exists(user_path));
}

TEST_F(catalogue, SaveWritesListedEntriesWithIndentation)
{
    write(user_path, std::string(user_header) + "<dir=\"Common Coordinate Systems\">\n</dir>\n");
    GeoCollection c(chains_test::dataset());
    c.set_catalogue_paths(common_path, user_path);
    GeoCollection::folder* sub = c.make_folder("Site systems", c.user_folder());
    c.add_to_folder("GEOGCS[\"A\",DATUM[\"D\"]]", sub, true, false);
    c.add_to_folder("GEOGCS[\"B\",DATUM[\"D\"]]", sub, false, false);
    GeoCollection::entry* wgs84 = c.find_code_in_folder(c.common_folder(), 4326);
    ASSERT_NE(wgs84, nullptr);
    c.remove_from_folder(wgs84, c.common_folder()); // held only there: no longer listed
    EXPECT_FALSE(wgs84->listed);
    ASSERT_EQ(c.save(), 0);
    const std::string saved = read(user_path);
    EXPECT_NE(saved.find("<dir=\"User-Defined Coordinate Systems\">\n  <dir=\"Site systems\">\n"
                         "    GEOGCS[\"A\",DATUM[\"D\"]]\n  </dir>\n</dir>\n"),
              std::string::npos);
    EXPECT_EQ(saved.find("\"B\""), std::string::npos);
    EXPECT_EQ(saved.find("\n  GEOGCS[\"WGS 84\""), std::string::npos);
    c.set_catalogue_paths(common_path, (folder_ / "missing" / "user.cat").string());
    EXPECT_EQ(c.save(), -1);
}

TEST(collection_names, TrivialDefinitionsPrefixesAndUtmNames)
{
    struct row {
        const char* text;
        bool trivial;
    };
    for (const row& r : std::initializer_list<row>{
             {"GEOGCS[\"Site\",DATUM[\"D\"]]", false},
             {"VDATUM[\"Chart\",UNIT[\"metre\",1]]", false},
             {"GEOGCS[\"Site\"]", true},                               // no datum
             {"TRANSFORM[\"T\",DATUM[\"D\"]]", true},                  // no system keyword
             {"[DATUM[\"D\"]]", true},                                 // no keyword at all
             {"PROJCS[\"Mercator\",DATUM[\"D\"]]", true},              // a method's name
             {"PROJCS[\"Mercator 41\",DATUM[\"D\"]]", false},          // only whole names count
             {"PROJCS[\"X / Transverse Mercator (South Oriented)\",DATUM[\"D\"]]", true},
             {"VERT_CS[\"Unnamed_Vert_CS 2\",VERT_DATUM[\"D\",2005]]", true},
             {"  GEOGCS [\"Site\",DATUM[\"D\"]]", false},              // blanks around the keyword
         }) {
        EXPECT_EQ(GeoCollection::is_trivial_definition(r.text), r.trivial) << r.text;
    }
    std::string name = "FG_WGS 84";
    EXPECT_TRUE(GeoCollection::strip_short_prefix(name));
    EXPECT_EQ(name, "WGS 84");
    name = "FD_Undefined";
    EXPECT_FALSE(GeoCollection::strip_short_prefix(name));
    GeoCollection::replace_prefix("FP_", name);
    EXPECT_EQ(name, "FP_Undefined");
    name = "GCS_WGS_1984";
    GeoCollection::replace_prefix("FG_", name);
    EXPECT_EQ(name, "FG_WGS_1984");
    name = "Local_Grid";
    GeoCollection::replace_prefix("FL_", name);
    EXPECT_EQ(name, "FL_Local_Grid");
    name = "Site";
    GeoCollection::replace_prefix("FL_", name);
    EXPECT_EQ(name, "FL_Site");
    EXPECT_EQ(GeoCollection::utm_zone_name("WGS 84", 31, 1), "WGS 84_UTM_zone_31N");
    EXPECT_EQ(GeoCollection::utm_zone_name("WGS 84", 7, 2), "WGS 84_UTM_zone_7S");
}

} // namespace
