// The coordinate-system collection: ids, folders, look-ups by name and code, lazy completion from
// the EPSG dataset, the word-score search and the bounded cache of repaired texts.
#include "geo2/chains/chain_services.h"
#include "geo2/chains/collection.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;

namespace {

epsg_db::epsg_manager& collection_dataset()
{
    static epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

class collection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without catalogues: the tree is made empty (no default systems, nothing saved).
        EXPECT_EQ(c.initialise(), -1);
        root = c.root_folder();
        common = c.common_folder();
        user = c.user_folder();
        ASSERT_NE(common, nullptr);
        ASSERT_NE(user, nullptr);
    }
    GeoCollection c{collection_dataset()};
    GeoCollection::folder* root = nullptr;
    GeoCollection::folder* common = nullptr;
    GeoCollection::folder* user = nullptr;
};

TEST_F(collection, IdsFoldersAndLookUps)
{
    EXPECT_EQ(c.common_folder(), common);
    EXPECT_EQ(c.user_folder(), user);
    // A name-only EPSG definition: id = code, incomplete until read.
    GeoCollection::entry* ed50 = c.add_to_folder("PROJCS[\"ED50 / UTM zone 31N\",AUTHORITY[\"EPSG\",\"23031\"]]",
                                                 common, true, false);
    ASSERT_NE(ed50, nullptr);
    EXPECT_EQ(ed50->id, 23031u);
    EXPECT_FALSE(ed50->complete);
    // The same code again reuses the entry and files it in the second folder too.
    EXPECT_EQ(c.add_to_folder("PROJCS[\"ED50 / UTM zone 31N\",AUTHORITY[\"EPSG\",\"23031\"]]", user, true, false), ed50);
    EXPECT_EQ(ed50->folders.size(), 2u);
    // Without EPSG code: the library's own authority, else a local id from 32767 on.
    GeoCollection::entry* own =
        c.add_to_folder("GEOGCS[\"Site\",DATUM[\"D\"],AUTHORITY[\"VEXLO\",\"700001\"]]", user, true, false);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->id, 700001u);
    EXPECT_TRUE(own->complete);
    GeoCollection::entry* local = c.add_to_folder("GEOGCS[\"Local\",DATUM[\"D\"]]", user, true, false);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->id, 32767u);
    EXPECT_EQ(c.add_to_folder("GEOGCS[\"Local 2\",DATUM[\"D\"]]", user, true, false)->id, 32768u);
    EXPECT_EQ(c.add_to_folder("GEOGCS[\"x\"", user, true, false), nullptr);
    EXPECT_EQ(c.add_to_folder("GEOGCS[\"x\"]", nullptr, true, false), nullptr);

    // By name (the short prefix dropped), by code, by id; reading completes from the dataset.
    EXPECT_EQ(c.find_by_name("FP_ED50 / UTM zone 31N"), ed50);
    EXPECT_TRUE(ed50->complete);
    EXPECT_NE(ed50->wkt.find("DATUM"), std::string::npos);
    EXPECT_NE(ed50->area[1], 0.0); // the area of use is set
    EXPECT_EQ(c.find_by_name("FD_Local"), nullptr); // "FD_" is no short prefix
    EXPECT_EQ(c.find_by_code(23031), ed50);
    EXPECT_EQ(c.find_by_code(32767, user), nullptr); // a local id is found through the root only
    EXPECT_EQ(c.find_by_code(32767), local);
    EXPECT_FALSE(c.wkt_by_id(700001).empty());
    EXPECT_TRUE(c.wkt_by_id(4).empty());

    // Removing from every folder unlists the entry.
    c.remove_from_folder(ed50, nullptr);
    EXPECT_FALSE(ed50->listed);
    EXPECT_TRUE(common->entries.empty());
}

TEST_F(collection, SearchScoresNamesWithoutCompletingHits)
{
    GeoCollection::entry* short_name = c.add_to_folder("GEOGCS[\"ab cde\",AUTHORITY[\"EPSG\",\"4230\"]]", common, true, false);
    GeoCollection::entry* long_name =
        c.add_to_folder("GEOGCS[\"xx ab yyyyyyy cde zzz\",AUTHORITY[\"EPSG\",\"4326\"]]", common, true, false);
    c.add_to_folder("GEOGCS[\"unrelated\",DATUM[\"D\"]]", user, true, false);
    std::vector<GeoCollection::entry*> hits;
    EXPECT_EQ(c.search("AB CDE", hits), 2);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], short_name);
    EXPECT_EQ(hits[0]->score, 299); // two words, one character left
    EXPECT_EQ(hits[1], long_name);
    EXPECT_EQ(hits[1]->score, 284); // 21 characters, 16 left
    // The hits are completed when their text is read, not by the search.
    EXPECT_FALSE(short_name->complete);
    EXPECT_NE(c.entry_wkt(short_name).find("DATUM"), std::string::npos);
    // A query of spaces only: an empty word that every name holds.
    EXPECT_EQ(c.search("  ", hits), 3);
    EXPECT_EQ(c.search("", hits), 0);
    EXPECT_EQ(GeoCollection::word_score({"ab"}, std::string(250, 'x') + "ab"), -50); // kept with a negative score
}

TEST_F(collection, WktCacheIsBounded)
{
    for (size_t i = 0; i < GeoCollection::wkt_cache_capacity + 10; ++i) {
        c.cache_wkt("in " + std::to_string(i), "out " + std::to_string(i));
        std::string out;
        ASSERT_TRUE(c.cached_wkt("in 0", out)); // kept in use, so never the one dropped
        EXPECT_EQ(out, "out 0");
    }
    EXPECT_EQ(c.wkt_cache_size(), GeoCollection::wkt_cache_capacity);
    std::string out;
    EXPECT_FALSE(c.cached_wkt("in 1", out));
    EXPECT_TRUE(c.cached_wkt("in " + std::to_string(GeoCollection::wkt_cache_capacity + 9), out));
}

TEST_F(collection, TransformManagerFindsSystemsThroughTheCollection)
{
    chain_services services(collection_dataset(), &c);
    TransformManager manager(services);
    c.add_to_folder("PROJCS[\"ED50 / UTM zone 31N\",AUTHORITY[\"EPSG\",\"23031\"]]", common, true, false);
    // An id of the collection, completed on the way; a name; an EPSG code the collection lacks.
    EXPECT_EQ(manager.get_system(23031u).id(), 23031u);
    EXPECT_EQ(manager.find_system_id_by_name("ED50 / UTM zone 31N"), 23031u);
    EXPECT_EQ(manager.get_system(4326u).id(), 4326u);
    // A user-defined system gets the collection's id.
    const uint32_t id = services.add_user_system("GEOGCS[\"Site\",DATUM[\"D\"],AUTHORITY[\"VEXLO\",\"700002\"]]");
    EXPECT_EQ(id, 700002u);
    EXPECT_EQ(services.add_user_system("GEOGCS["), TransformManager::no_system);
}

} // namespace
