// Heights through chains against PROJ's C API (proj_create_crs_to_crs, proj_trans in three
// dimensions): a compound system's geoid model against ellipsoidal heights, vertical units when
// both sides share their horizontal system (as GDAL's COMPD_CS, as ESRI's GEOGCS beside a VERTCS
// and as a COMPD_CS holding ESRI's VERTCS), and depth axes; between two vertical datums that no
// operation of the dataset relates, the point is refused. The chains are made by the chain
// services as the transform manager makes them, with the geoid model list of EGM96.
#include "geo2/chains/chain_services.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_PROJ_API
#include "geo2/epsg/tests/proj_api_oracle.h"
#endif

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace chain_heights_test {


// PROJ's definition of a system as WKT 1 (GDAL's or ESRI's flavour), from "EPSG:a+b" and the like.
std::string proj_text(const std::string& definition, bool esri)
{
#if VEXLO_HAVE_PROJ_API
    const proj_api_oracle::pj_ptr crs(proj_create(proj_api_oracle::context(), definition.c_str()));
    const char* const options[] = {"MULTILINE=NO", nullptr};
    const char* text = crs ? proj_as_wkt(proj_api_oracle::context(), crs.get(), esri ? PJ_WKT1_ESRI : PJ_WKT1_GDAL,
                                         options)
                           : nullptr;
    return text != nullptr ? std::string(text) : std::string();
#else
    (void)definition, (void)esri;
    return {};
#endif
}


// The systems' definitions as this system reads them: EPSG codes from the project's dataset,
// anything else as PROJ writes it.
std::string our_text(const std::string& definition)
{
    if (definition.rfind("EPSG:", 0) == 0 && definition.find('+') == std::string::npos) {
        return chains_test::crs_text(std::stoll(definition.substr(5)));
    }
    return proj_text(definition, false);
}

// A COMPD_CS holding PROJ's ESRI texts of a compound system (a GEOGCS, then a VERTCS).
std::string esri_compound(const std::string& definition)
{
    return "COMPD_CS[\"" + definition + "\"," + proj_text(definition, true) + "]";
}

std::unique_ptr<wkt::geoid_model_list> egm96_list(const char* description)
{
    auto list = std::make_unique<wkt::geoid_model_list>(&chains_test::dataset());
    const std::string text = description;
    list->load([text] {
        return std::vector<std::shared_ptr<wkt::geoid_model_info>>{std::make_shared<wkt::geoid_model_info>(text)};
    });
    return list;
}

struct built_chain {
    std::unique_ptr<reference_system> source;
    std::unique_ptr<reference_system> target;
    std::unique_ptr<transformation_chain> chain;
    wkt_transformation_chain* get() const { return dynamic_cast<wkt_transformation_chain*>(chain.get()); }
};

built_chain make(chain_services& services, const std::string& from, const std::string& to)
{
    built_chain out;
    out.source = services.make_system(from);
    out.target = services.make_system(to);
    out.chain = services.make_chain(*out.source, *out.target, 0);
    return out;
}

// Every case converts one point with its height as PROJ does: within 1 mm.
TEST(ChainHeights, AgainstProj)
{
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    ASSERT_FALSE(settings::find_model_file_any_kind(u"egm96_15.gtx").empty()) << "egm96_15.gtx (package proj-data)";
    const auto geoids = egm96_list(chains_test::egm96_description);
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());

    const std::string feet = "EPSG:4269+6360"; // NAD83 + NAVD88 height (ftUS)
    const std::string metres = "EPSG:4269+5703"; // NAD83 + NAVD88 height
    struct height_case {
        const char* label;
        std::string ours_from; // as this system reads it
        std::string ours_to;
        std::string proj_from; // as PROJ reads it
        std::string proj_to;
        double lon;
        double lat;
        double height;
        // The two vertical datums differ and the dataset has no operation between them: the
        // point is refused, naming both vertical systems (PROJ keeps the height, flipping only its
        // axis, by a ballpark of its own).
        const char* refused = nullptr;
    };
    const std::vector<height_case> cases = {
        // The geoid of a compound system's vertical part against ellipsoidal heights (EGM96).
        {"9707 -> 4979", our_text("EPSG:9707"), our_text("EPSG:4979"), "EPSG:9707", "EPSG:4979", 10, 50, 100},
        {"9707 -> 4979 (America)", our_text("EPSG:9707"), our_text("EPSG:4979"), "EPSG:9707", "EPSG:4979", -100, 40,
         100},
        {"4979 -> 9707", our_text("EPSG:4979"), our_text("EPSG:9707"), "EPSG:4979", "EPSG:9707", 10, 50, 100},
        // The vertical unit with the horizontal system shared, in three forms of text.
        {"feet -> metres, COMPD_CS", our_text(feet), our_text(metres), feet, metres, -100, 40, 10},
        {"feet -> metres, ESRI", proj_text(feet, true), proj_text(metres, true), feet, metres, -100, 40, 10},
        {"feet -> metres, ESRI in COMPD_CS", esri_compound(feet), esri_compound(metres), feet, metres, -100, 40, 10},
        {"metres -> feet, ESRI in COMPD_CS", esri_compound(metres), esri_compound(feet), metres, feet, -100, 40, 10},
        // Depths: NAP heights to LAT depths and back, MSL depths to NAP heights (no operation
        // between the two datums: refused).
        {"9286 -> 9289", our_text("EPSG:9286"), our_text("EPSG:9289"), "EPSG:9286", "EPSG:9289", 5, 52, 10,
         "EPSG:5709 (NAP height) to EPSG:9287 (LAT NL depth)"},
        {"9289 -> 9286", our_text("EPSG:9289"), our_text("EPSG:9286"), "EPSG:9289", "EPSG:9286", 5, 52, 7.5,
         "EPSG:9287 (LAT NL depth) to EPSG:5709 (NAP height)"},
        {"ESRI MSL depth -> 9286", proj_text("EPSG:4258+5715", true), our_text("EPSG:9286"), "EPSG:4258+5715",
         "EPSG:9286", 5, 52, 20, "to EPSG:5709 (NAP height)"},
    };
    // Through the transform manager over a collection, as the rest of the system asks for chains:
    // two systems that differ only in their heights must be told apart there too.
    GeoCollection collection(chains_test::dataset(), geoids.get());
    ASSERT_EQ(collection.initialise(), -1); // no catalogues
    chain_services held_services(chains_test::dataset(), &collection, nullptr, geoids.get());
    TransformManager manager(held_services);
    for (const height_case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.ours_from + " -> " + c.ours_to);
        ASSERT_FALSE(c.ours_from.empty() || c.ours_to.empty());
        const reference_system_handle from = manager.get_system(c.ours_from);
        const reference_system_handle to = manager.get_system(c.ours_to);
        ASSERT_FALSE(from.empty() || to.empty());
        EXPECT_NE(from.id(), to.id());
        const chain_ptr held = manager.get_chain(from, to);
        ASSERT_NE(held, nullptr) << manager.last_error();
        auto* chain = dynamic_cast<wkt_transformation_chain*>(held.get());
        ASSERT_NE(chain, nullptr);
        ASSERT_TRUE(chain->built()) << chain->error_text();
        double x = c.lon;
        double y = c.lat;
        double z = c.height;
        if (c.refused != nullptr) {
            EXPECT_FALSE(chain->transform_point(x, y, z));
            EXPECT_EQ(chain->status_code(), 3);
            EXPECT_EQ(z, c.height);
            const std::string reason = chain->error_text();
            std::printf("[  HEIGHT  ] %s: refused: %s\n", c.label, reason.c_str());
            EXPECT_EQ(reason.rfind("The height is not converted from ", 0), 0u) << reason;
            EXPECT_NE(reason.find(c.refused), std::string::npos) << reason;
            EXPECT_NE(reason.find("the dataset has no operation between the two vertical datums"), std::string::npos)
                << reason;
            // The position alone still converts.
            EXPECT_TRUE(chain->transform_point(x, y)) << chain->error_text();
            continue;
        }
        ASSERT_TRUE(chain->transform_point(x, y, z)) << chain->status_text();
        double lon = c.lon;
        double lat = c.lat;
        double h = c.height;
        ASSERT_TRUE(proj_api_oracle::crs_to_crs_point(c.proj_from, c.proj_to, lon, lat, h));
        std::printf("[  HEIGHT  ] %s (%.1f, %.1f, %.2f): %.4f, PROJ %.4f\n", c.label, c.lon, c.lat, c.height, z, h);
        EXPECT_NEAR(z, h, 0.001);
        EXPECT_NEAR(x, lon, 1e-8);
        EXPECT_NEAR(y, lat, 1e-8);
        // Heights in another unit or direction are not the same system's.
        if (chain->vertical_scale() != 1.0 || chain->vertical_flip()) {
            EXPECT_FALSE(chain->set_mode(0));
        }
    }
}

// Without the geoid model (no list, not in the list, its file not installed) a compound system
// gives no chain to ellipsoidal heights, and the chain says why; against a two-dimensional
// system the height stands as given, as PROJ keeps it.
TEST(ChainHeights, MissingGeoidModelsAreNamed)
{
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    std::string missing_file = chains_test::egm96_description;
    missing_file.replace(missing_file.find("egm96_15.gtx"), 12, "no_such_geoid.gtx");
    const auto absent = egm96_list(missing_file.c_str());
    wkt::geoid_model_list empty(&chains_test::dataset());
    struct missing_case {
        const wkt::geoid_model_list* list;
        const char* reason;
    };
    for (const missing_case& c : {missing_case{nullptr, "No geoid model list is loaded"},
                                  missing_case{&empty, "No geoid model of EGM96 height (EPSG:5773) is in the model list"},
                                  missing_case{absent.get(), "The geoid model file no_such_geoid.gtx of EGM96 height"}}) {
        SCOPED_TRACE(c.reason);
        chain_services services(chains_test::dataset(), nullptr, nullptr, c.list);
        for (const bool upward : {true, false}) {
            const std::string compound = chains_test::crs_text(9707);
            const std::string ellipsoidal = chains_test::crs_text(4979);
            const built_chain chain = make(services, upward ? compound : ellipsoidal, upward ? ellipsoidal : compound);
            ASSERT_NE(chain.get(), nullptr);
            EXPECT_FALSE(chain.get()->built());
            EXPECT_EQ(chain.get()->error_text().rfind(c.reason, 0), 0u) << chain.get()->error_text();
        }
        // The transform manager keeps the reason with its own.
        TransformManager manager(services);
        const chain_ptr refused = manager.get_chain(manager.get_system(chains_test::crs_text(9707)),
                                                    manager.get_system(chains_test::crs_text(4979)));
        EXPECT_EQ(refused, nullptr);
        EXPECT_NE(manager.last_error().find(c.reason), std::string::npos) << manager.last_error();
        const built_chain flat = make(services, chains_test::crs_text(9707), chains_test::crs_text(4326));
        ASSERT_TRUE(flat.get()->built());
        double x = 10.0;
        double y = 50.0;
        double z = 100.0;
        ASSERT_TRUE(flat.get()->transform_point(x, y, z));
        EXPECT_EQ(z, 100.0);
    }
    const auto geoids = egm96_list(chains_test::egm96_description);
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    // ESRI's form (a GEOGCS beside a VERTCS) is held to the same rule: the geoid's height, or no
    // chain with the reason; never the height above the geoid as an ellipsoidal one.
    const std::string esri_text =
        R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
        R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],VERTCS["EGM96_Geoid",VDATUM["EGM96_Geoid"],)"
        R"(PARAMETER["Vertical_Shift",0.0],PARAMETER["Direction",1.0],UNIT["Meter",1.0]])";
    const built_chain esri = make(services, esri_text, chains_test::crs_text(4979));
    ASSERT_NE(esri.get(), nullptr);
    if (esri.get()->built()) {
        double x = 10.0;
        double y = 50.0;
        double z = 100.0;
        ASSERT_TRUE(esri.get()->transform_point(x, y, z));
        EXPECT_NEAR(z, 148.0294, 1e-4); // PROJ's figure for 9707 -> 4979 (ChainHeights.AgainstProj)
    } else {
        std::printf("[  HEIGHT  ] ESRI WGS 84 + EGM96 -> 4979: no chain: %s\n", esri.get()->error_text().c_str());
        EXPECT_NE(esri.get()->error_text(), "");
    }
    // A vertical system the dataset does not know has no model to be found.
    const std::string local = "COMPD_CS[\"WGS 84 + local height\"," + chains_test::crs_text(4326) +
                              ",VERT_CS[\"local height\",VERT_DATUM[\"harbour datum\",2005],UNIT[\"metre\",1],"
                              "AXIS[\"Gravity-related height\",UP]]]";
    const built_chain unknown = make(services, local, chains_test::crs_text(4979));
    ASSERT_NE(unknown.get(), nullptr);
    EXPECT_FALSE(unknown.get()->built());
    EXPECT_EQ(unknown.get()->error_text(),
              "The vertical system local height is not identified: no geoid model relates its heights to the "
              "ellipsoid.");
}

// The empty system passes points through as they are, heights in feet or depths included.
TEST(ChainHeights, EmptySystemPassesHeightsThrough)
{
    const wkt_reference_system empty(&chains_test::dataset(), "");
    for (const int64_t code : {int64_t{9289}, int64_t{8714}}) {
        const wkt_reference_system other(&chains_test::dataset(), chains_test::crs_text(code));
        for (const bool from_empty : {true, false}) {
            wkt_transformation_chain chain(&chains_test::dataset(), from_empty ? empty : other,
                                           from_empty ? other : empty);
            ASSERT_TRUE(chain.built());
            EXPECT_TRUE(chain.set_mode(0));
            double x = 5.0;
            double y = 52.0;
            double z = 10.0;
            ASSERT_TRUE(chain.transform_point(x, y, z));
            EXPECT_EQ(z, 10.0) << code;
        }
    }
}

} // namespace chain_heights_test
