// The library's start-up wiring: the resources' transform manager runs on the chain services over
// the EPSG dataset, and the set-up record functions of the resources reach the set-up record
// layer's conversion.
#include "geo2/startup/library_registration.h"

#include "foundation/base/unicode.h"

#include "geo2/chains/collection.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/resources/library_services.h"
#include "geo2/resources/tests/startup_fixture.h"
#include "geo2/setup_records/sdb_parser.h"
#include "geo2/wkt/wkt_writer.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace {

using namespace Vexlo::geo2;

struct library_registration : resources_test::startup_machine {
    void SetUp() override
    {
        startup_machine::SetUp();
        install_dataset();
        register_library_services();
    }
    void TearDown() override
    {
        startup_machine::TearDown();
        register_transform_services({});
        register_setup_record_conversion(nullptr);
    }
};

TEST_F(library_registration, TheResourcesTransformManagerRunsOnTheEpsgChains)
{
    std::optional<geo2_reference> library(std::in_place, 4);
    TransformManager* manager = library->resources().get_transform_manager();
    ASSERT_NE(manager, nullptr);
    // Systems by EPSG code through the dataset; a UTM zone found by position.
    const reference_system_handle geographic = manager->get_system(4326u);
    ASSERT_EQ(geographic.id(), 4326u);
    ASSERT_TRUE(geographic.is_geographic());
    const chain_ptr zone = manager->chain_to_utm_zone(&geographic, 3.5, 52.0);
    ASSERT_NE(zone, nullptr) << manager->last_error();
    EXPECT_EQ(zone->target_id(), 32631u);
    EXPECT_EQ(manager->get_chain(4326u, 32631u), zone); // built once, kept under its pair
    const chain_ptr back = manager->inverse_chain(zone.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->source_id(), 32631u);

    auto* forward = dynamic_cast<wkt_transformation_chain*>(zone.get());
    auto* inverse = dynamic_cast<wkt_transformation_chain*>(back.get());
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(inverse, nullptr);
    double x = 3.5;
    double y = 52.0;
    ASSERT_TRUE(forward->transform_point(x, y)) << forward->status_text();
    const double easting = x;
    const double northing = y;
    if (vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/cct"), "PROJ's cct")) {
        std::stringstream out(
            oracle::run("echo '3.5 52 0 0' | /usr/bin/cct -d 6 +proj=utm +zone=31 +ellps=WGS84"));
        double e = NAN;
        double n = NAN;
        out >> e >> n;
        EXPECT_NEAR(x, e, 1e-3);
        EXPECT_NEAR(y, n, 1e-3);
    }
    ASSERT_TRUE(inverse->transform_point(x, y));
    EXPECT_NEAR(x, 3.5, 1e-9);
    EXPECT_NEAR(y, 52.0, 1e-9);

    // A chain a caller holds stays usable after the library is shut down.
    library.reset();
    ASSERT_EQ(geo2_reference_count(), 0);
    EXPECT_TRUE(forward->transform_point(x, y));
    EXPECT_EQ(x, easting);
    EXPECT_EQ(y, northing);
}

TEST_F(library_registration, WithoutTheDatasetNothingIsBuiltAndNothingIsKept)
{
    geo2_reference library(0); // level 0 opens no EPSG dataset
    TransformManager* manager = library.resources().get_transform_manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->get_system(4326u).empty());
    EXPECT_EQ(manager->get_chain(4326u, 32631u), nullptr);
    EXPECT_EQ(manager->chain_count(), 0u);
}

TEST_F(library_registration, WithoutRegisteredServicesTheResourcesHaveNoTransformManager)
{
    register_transform_services({});
    geo2_reference library(4);
    EXPECT_EQ(library.resources().get_transform_manager(), nullptr);
}

TEST_F(library_registration, SetupFilesAndRecordsConvertThroughTheRegisteredConversion)
{
    bool ok = false;
    oracle::run(std::string(vexlo_test::python3()) + " " + VEXLO_SETUP_FILE_WRITER + " " + root.string(), ok);
    ASSERT_TRUE(ok);
    const std::string wkt = geo2_database_file_to_wkt(utf8_to_utf16((root / "utm31.sdb").string()), false);
    EXPECT_NE(wkt.find("500000"), std::string::npos) << wkt;
    EXPECT_NE(wkt.find("0.9996"), std::string::npos) << wkt;
    EXPECT_EQ(geo2_database_file_to_wkt(utf8_to_utf16((root / "missing.sdb").string()), false), "");
    // The stored text comes first (its records are those of UTM zone 31).
    const std::string stored = geo2_database_file_to_wkt(utf8_to_utf16((root / "site_grid.sdb").string()), false);
    EXPECT_NE(stored.find("\"central_meridian\",4.1"), std::string::npos) << stored;

    setup_record_images records;
    ASSERT_TRUE(db::sdb_parser::read_header_block(root / "utm31.sdb", records));
    coordinate_manager manager;
    ASSERT_TRUE(geo2_init_from_database(records, manager, 1));
    wkt_writer writer(1);
    const std::string written = writer.write_string(manager, false);
    EXPECT_NE(written.find("\"central_meridian\",3"), std::string::npos) << written;

    // Without the conversion nothing is converted and the reason is reported.
    register_setup_record_conversion(nullptr);
    take_resource_problems();
    coordinate_manager untouched;
    EXPECT_FALSE(geo2_init_from_database(records, untouched, 1));
    EXPECT_EQ(geo2_database_file_to_wkt(utf8_to_utf16((root / "utm31.sdb").string()), false), "");
    const auto problems = take_resource_problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].message.find("no set-up record conversion is installed"), std::string::npos);
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The driver's start: the services registered, then the library at level 4 as geo2_get_resources
// starts it. A set-up file converted with the flag lands in the resources' collection and its user
// catalogue; the transform manager finds it by name and builds a chain to it that converts as PROJ.
TEST_F(library_registration, ASetupFileConvertedWithTheFlagIsKeptInTheCollectionAndReachedByChains)
{
    bool ok = false;
    oracle::run(std::string(vexlo_test::python3()) + " " + VEXLO_SETUP_FILE_WRITER + " " + root.string(), ok);
    ASSERT_TRUE(ok);
    const std::filesystem::path user_catalogue = appdata / "VEXLO" / "user_coords.dat";
    std::string name;
    {
        geo2_reference library(4);
        geodetic_resources& resources = library.resources();
        ASSERT_NE(resources.get_collection(), nullptr);
        EXPECT_TRUE(resources.get_collection()->initialised());
        // A first start finds no user catalogue and writes one with the three empty folders.
        ASSERT_TRUE(std::filesystem::exists(user_catalogue));
        EXPECT_NE(file_text(user_catalogue).find("<dir=\"User-Defined Coordinate Systems\">"), std::string::npos);

        const std::string kept =
            geo2_database_file_to_wkt(utf8_to_utf16((root / "site_grid.sdb").string()), true);
        ASSERT_NE(kept.find("\"central_meridian\",4.1"), std::string::npos)
            << kept << resources.get_collection()->last_error();
        // The collection names the system from the dataset (the set-up's own name is not kept).
        name = GeoCollection::definition_name(kept);
        ASSERT_FALSE(name.empty());
        GeoCollection::entry* entry = resources.get_collection()->find_by_name(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->listed);
        EXPECT_EQ(entry->wkt, kept);
        EXPECT_NE(file_text(user_catalogue).find(kept), std::string::npos);
    }
    ASSERT_EQ(geo2_reference_count(), 0);

    // Started again, the collection reads the user catalogue back: the chain reaches the system by name.
    geo2_reference library(4);
    TransformManager* manager = library.resources().get_transform_manager();
    ASSERT_NE(manager, nullptr);
    const uint32_t id = manager->find_system_id_by_name(name);
    ASSERT_GT(id, 1u) << manager->last_error();
    const chain_ptr chain = manager->get_chain(4326u, id);
    ASSERT_NE(chain, nullptr) << manager->last_error();
    auto* forward = dynamic_cast<wkt_transformation_chain*>(chain.get());
    ASSERT_NE(forward, nullptr);
    double x = 4.25;
    double y = 53.5;
    ASSERT_TRUE(forward->transform_point(x, y)) << forward->status_text();
    if (vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/cct"), "PROJ's cct")) {
        std::stringstream out(oracle::run(
            "echo '4.25 53.5 0 0' | /usr/bin/cct -d 6 +proj=tmerc +lon_0=4.1 +k=1 +x_0=100000 +y_0=-5000000 +ellps=WGS84"));
        double e = NAN;
        double n = NAN;
        out >> e >> n;
        EXPECT_NEAR(x, e, 1e-3);
        EXPECT_NEAR(y, n, 1e-3);
    }
    // A converted set-up that is an EPSG system is answered with the dataset's definition and is
    // not added among the user-defined systems.
    const int32_t user_systems = library.resources().get_collection()->user_entry_count();
    const std::string utm = geo2_database_file_to_wkt(utf8_to_utf16((root / "utm31.sdb").string()), false);
    EXPECT_NE(utm.find("UTM zone 31N"), std::string::npos) << utm;
    EXPECT_EQ(library.resources().get_collection()->user_entry_count(), user_systems);
}

// The common catalogue the build exports from the dataset, among the setup resources: its systems
// are offered by name, read on the first look-up and completed from the dataset.
TEST_F(library_registration, TheCommonCatalogueAmongTheSetupResourcesOffersItsSystemsByName)
{
    std::filesystem::create_symlink(VEXLO_COMMON_CATALOGUE, setup_folder() / "ogc_names_directory");
    geo2_reference library(4);
    GeoCollection* collection = library.resources().get_collection();
    ASSERT_NE(collection, nullptr);
    GeoCollection::entry* entry = collection->find_by_name("Arc_1950");
    ASSERT_NE(entry, nullptr) << collection->last_error();
    EXPECT_TRUE(collection->loaded());
    EXPECT_EQ(entry->id, 4209u);
    EXPECT_NE(entry->wkt.find("DATUM"), std::string::npos) << entry->wkt; // completed from the dataset

    TransformManager* manager = library.resources().get_transform_manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->find_system_id_by_name("Herat_North"), 4255u);
}

} // namespace
