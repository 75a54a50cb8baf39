// Detaching trailing METADATA from parsed definitions, and giving the geoid models of a set-up
// the codes of the catalogued models of their files.
#include "geo2/wkt/wkt_utilities.h"

#include "geo2/grids/tests/scoped_geoid_directory.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/manager/vertical_datum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

namespace wkt_utilities_test {

const std::string utilities_geogcs = R"(GEOGCS["WGS 84",DATUM["D",SPHEROID["WGS 84",6378137,298.257223563]],UNIT["degree",0.0174532925199433]])";
const std::string utilities_metadata = R"(METADATA["Project",PARAMETER["code","P1"],PARAMETER["comment","c"]])";

wkt_object utilities_parse(const std::string& text)
{
    wkt_object tree;
    EXPECT_TRUE(tree.parse(text.data(), text.size())) << text;
    return tree;
}

// A geoid model of the kind and file with the code (0: none) tied to the datum.
geoid_model utilities_model_of(const std::string& file, int32_t code, const std::string& datum, int32_t index,
                               int32_t kind)
{
    grid_model_parameters p;
    p.name = file;
    p.set_file_name(file, false);
    p.set_file_format("gtx", false);
    p.set_interpolation_method("bilinear", false);
    if (code != 0) {
        p.set_code(code, false);
    }
    p.set_model_kind(kind, false);
    return geoid_model(p, datum, index, kind);
}

} // namespace wkt_utilities_test

using namespace wkt_utilities_test;

TEST(WktUtilities, TrailingMetadata)
{
    struct Case {
        std::string text;
        bool detached;
    };
    for (const Case& c : {
             Case{utilities_geogcs + "," + utilities_metadata, true},
             Case{utilities_geogcs, false},
             Case{utilities_geogcs + R"(,Metadata["Project"])", false},  // keywords compare with case
             Case{utilities_metadata + "," + utilities_geogcs, false},              // not the last node
             Case{"COMPD_CS[\"c\"," + utilities_geogcs + "," + utilities_metadata + "]", false}, // inside a definition
         }) {
        wkt_object tree = utilities_parse(c.text);
        const std::string before = tree.to_text();
        wkt_object removed_from = tree;
        EXPECT_EQ(remove_trailing_metadata(removed_from), c.detached) << c.text;
        wkt_object target = utilities_parse(R"(METADATA["old"])");
        EXPECT_EQ(take_trailing_metadata(tree, target), c.detached) << c.text;
        if (c.detached) {
            EXPECT_EQ(tree.to_text(), utilities_geogcs) << c.text;
            EXPECT_EQ(removed_from.to_text(), utilities_geogcs) << c.text;
            EXPECT_EQ(target.to_text(), utilities_metadata) << c.text;
            EXPECT_EQ(target.children.size(), 2u);
        } else {
            EXPECT_EQ(tree.to_text(), before) << c.text;
            EXPECT_EQ(removed_from.to_text(), before) << c.text;
            EXPECT_EQ(target.to_text(), R"(METADATA["old"])") << c.text;
        }
    }
    // A single node rather than a parsed text (a root with a keyword) is left alone.
    wkt_object node = utilities_parse(utilities_geogcs + "," + utilities_metadata).children.front();
    EXPECT_FALSE(remove_trailing_metadata(node));
}

TEST(WktUtilities, GeoidModelCodesComeFromTheCatalogue)
{
    const grid_test::scoped_geoid_directory geoid(std::filesystem::temp_directory_path().string());
    geoid_model_list catalogue(nullptr);
    catalogue.load([] {
        std::vector<std::shared_ptr<geoid_model_info>> models;
        for (const auto& [file, id] : {std::pair<std::string, const char*>{"EGM96_15.GTX", "700"},
                                       {"kept.gtx", "701"},
                                       {"other.gtx", "0123456789abcdef0123456789abcdef"}}) {
            auto m = std::make_shared<geoid_model_info>();
            EXPECT_TRUE(m->set_wkt(
                R"(TRANSFORM["T",PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_file",")" + file + R"("]],)" +
                utilities_geogcs + R"(,VERT_CS["H",VERT_DATUM["D",2005]],AUTHORITY["VEXLO",")" + id + R"("]])"));
            models.push_back(m);
        }
        return models;
    });

    coordinate_manager empty;
    EXPECT_EQ(assign_geoid_model_codes(empty, catalogue), 0);

    // Two vertical datums, tied to the second and the third geodetic datum: a lookup by the ids
    // 0 and 1 alone would miss the second. A vertical datum holds one geoid model per kind.
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    m.add_datum(geodetic_datum("WGS 84", default_datum_ellipsoid(), greenwich()));
    struct Tied {
        std::string datum;
        int32_t index;
        std::vector<geoid_model> models;
    };
    for (const Tied& t : {Tied{"ED50", 1,
                               {utilities_model_of("egm96_15.gtx", 0, "ED50", 1, 11),
                                utilities_model_of("kept.gtx", 12, "ED50", 1, 12),
                                utilities_model_of("unknown.gtx", 0, "ED50", 1, 1)}},
                          Tied{"WGS 84", 2, {utilities_model_of("other.gtx", 0, "WGS 84", 2, 11)}}}) {
        vertical_datum vd("height " + t.datum);
        vd.set_datum_name(t.datum);
        vd.set_datum_index(t.index);
        for (const geoid_model& g : t.models) {
            ASSERT_NE(vd.add_model(g), nullptr) << g.file_name();
        }
        ASSERT_NE(vd.add_fixed_offset(0.5, t.datum, t.index), nullptr);
        ASSERT_NE(m.add_vertical_datum(vd), nullptr);
    }
    ASSERT_EQ(m.vertical_datum_count(), 2);

    EXPECT_EQ(assign_geoid_model_codes(m, catalogue), 2);
    std::map<std::string, int32_t> codes;
    for (const vertical_datum& vd : m.vertical_datums()) {
        for (const auto& model : vd.models()) {
            if (const auto* g = dynamic_cast<const geoid_model*>(model.get())) {
                codes[g->file_name()] = g->model_id();
            }
        }
    }
    EXPECT_EQ(codes, (std::map<std::string, int32_t>{
                         {"egm96_15.gtx", 700},         // matched without regard to case
                         {"kept.gtx", 12},              // a code already set stays
                         {"unknown.gtx", 0},            // not catalogued
                         {"other.gtx", static_cast<int32_t>(0x89abcdef)}, // the identifier's low word
                     }));
}
