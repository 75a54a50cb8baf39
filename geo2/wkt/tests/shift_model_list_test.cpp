// The shift model list: descriptions read from the fixture folders (a shift and a NADCON folder,
// in that order, as the tests' own search path), every lookup, the grid-file keys that pair the
// files of one model, the identifier rules, the projected-system form of a one-system model, and
// the conversion to grid-model parameters. Codes, names and grid files of the fixtures are EPSG's
// as PROJ's proj.db gives them.
#include "geo2/wkt/shift_model_list.h"

#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/tests/model_list_fixtures.h"

#include "foundation/data/hex_error.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

namespace shift_model_list_test {

using model_list_fixtures::fixture_epsg;
using model_list_fixtures::models_folder;

std::vector<std::shared_ptr<shift_model_info>> shift_fixture_models()
{
    return model_list_fixtures::load_models<shift_model_info>(
        {models_folder("shift"), models_folder("nadcon")},
        [](shift_model_info& m, const std::string& text) { return m.read_wkt(text); });
}

shift_model_list loaded_shift_list()
{
    shift_model_list list;
    list.load(shift_fixture_models);
    return list;
}

const std::string shift_nad27 =
    R"(GEOGCS["NAD27",DATUM["D",SPHEROID["Clarke 1866",6378206.4,294.978698213898]],AUTHORITY["EPSG","4267"]])";
const std::string shift_nad83 =
    R"(GEOGCS["NAD83",DATUM["D",SPHEROID["GRS 1980",6378137,298.257222101]],AUTHORITY["EPSG","4269"]])";

std::string shift_transform_with_authority(const std::string& vexlo_value)
{
    return R"(TRANSFORM["T",PARAM_MT["NTv2",PARAMETER["latitude_and_longitude_difference_file","a.gsb"]],)" + shift_nad27 +
           "," + shift_nad83 + R"(,AUTHORITY["VEXLO",")" + vexlo_value + R"("]])";
}

} // namespace shift_model_list_test

using namespace shift_model_list_test;

TEST(ShiftModelList, FixtureFoldersGiveTheReadableModelsInSearchOrder)
{
    const auto models = shift_fixture_models();
    std::vector<std::string> names;
    for (const auto& m : models) {
        names.push_back(m->name);
    }
    // broken.wkt has no TRANSFORM, upper_case_extension.WKT is not a ".wkt" file, and the NADCON
    // folder's nad27_nad83_conus.wkt is hidden by the shift folder's file of that name.
    EXPECT_EQ(names, (std::vector<std::string>{"NAD27 to NAD83 (1)", "NTF to RGF93 (2)", "OSGB36 to ETRS89 (2)",
                                               "OSTN15", "NAD27 to WGS 84 (79)"}));
    EXPECT_EQ(std::filesystem::path(models.front()->path), models_folder("shift") / "nad27_nad83_conus.wkt");
}

TEST(ShiftModelList, ANadconDescriptionReadsEveryField)
{
    const shift_model_list list = loaded_shift_list();
    const auto m = list.from_operation(1241);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, id128_from_int(12345678));
    EXPECT_TRUE(m->id_is_number);
    EXPECT_EQ(m->transform_name, "NAD27 to NAD83 (1)");
    EXPECT_EQ(m->method_name, "NADCON");
    EXPECT_EQ(m->method_code, 9613);
    EXPECT_EQ(m->source_code, 4267);
    EXPECT_EQ(m->target_code, 4269);
    EXPECT_EQ(m->source_name, "NAD27");
    EXPECT_EQ(m->target_name, "NAD83");
    EXPECT_DOUBLE_EQ(m->source_ellipsoid.semi_major_axis, 6378206.4);
    EXPECT_DOUBLE_EQ(m->target_ellipsoid.semi_major_axis, 6378137.0);
    EXPECT_NEAR(m->target_ellipsoid.inverse_flattening(), 298.257222101, 1e-8);
    EXPECT_TRUE(m->has_accuracy);
    EXPECT_DOUBLE_EQ(m->accuracy, 0.15);
    // The first file parameter gives the key: the stem that both NADCON files share.
    EXPECT_EQ(m->shift_file, "conus");
    EXPECT_EQ(m->projcs_code, 0);
    EXPECT_EQ(m->wkt, model_list_fixtures::read_text(models_folder("shift") / "nad27_nad83_conus.wkt"));
}

TEST(ShiftModelList, LookupsFindTheFirstMatchInLoaderOrder)
{
    const shift_model_list list = loaded_shift_list();
    fixture_epsg epsg;
    struct Case {
        const char* what;
        shift_model_list::info_ptr found;
        const char* name; // nullptr: nothing found
    };
    const Case cases[] = {
        {"decimal id", list.from_id(id128_from_int(12345678)), "NAD27 to NAD83 (1)"},
        {"hexadecimal id", list.from_id(id128_from_hex("abcde")), "OSTN15"},
        {"unknown id", list.from_id(id128_from_int(98)), nullptr},
        {"name", list.from_name("NTF to RGF93 (2)"), "NTF to RGF93 (2)"},
        {"name in other case", list.from_name("ntf to rgf93 (2)"), nullptr},
        {"name prefix", list.from_name("NTF to RGF93"), nullptr},
        {"operation", list.from_operation(15851), "NAD27 to WGS 84 (79)"},
        {"unknown operation", list.from_operation(1), nullptr},
        // conus.las and conus.los share the key "conus"; the shift folder's model comes first.
        {"latitude file in other case", list.from_shift_file("CONUS.LAS"), "NAD27 to NAD83 (1)"},
        {"longitude file with folder", list.from_shift_file("/data/nadcon/conus.los"), "NAD27 to NAD83 (1)"},
        {"gsb file in other case", list.from_shift_file("ostn15_ntv2_osgbtoetrs.GSB"), "OSGB36 to ETRS89 (2)"},
        {"gsb file with its folder", list.from_shift_file("NTF/RGF93_NTF.gsb"), "NTF to RGF93 (2)"},
        {"gsb file without its folder", list.from_shift_file("rgf93_ntf.gsb"), nullptr},
        {"east file of a pair", list.from_shift_file("OSTN15E.BIN"), "OSTN15"},
        {"north file of a pair", list.from_shift_file("ostn15n.bin"), nullptr}, // the "N" is compared exactly
        {"codes forward", list.from_geogcs_codes(epsg, 4267, 4269, -999.0, -999.0), "NAD27 to NAD83 (1)"},
        {"codes reversed", list.from_geogcs_codes(epsg, 4269, 4267, -999.0, 40.0), "NAD27 to NAD83 (1)"},
        {"codes of no model", list.from_geogcs_codes(epsg, 4267, 4258, -999.0, -999.0), nullptr},
        {"projected system", list.from_projcs_code(epsg, 27700, 0.0, -999.0), "OSTN15"},
        // Descriptions read from WKT carry no area name, which no dataset area matches.
        {"codes at a position", list.from_geogcs_codes(epsg, 4267, 4269, -100.0, 40.0), nullptr},
    };
    for (const Case& c : cases) {
        if (c.name == nullptr) {
            EXPECT_FALSE(c.found) << c.what;
        } else {
            ASSERT_TRUE(c.found) << c.what;
            EXPECT_EQ(c.found->name, c.name) << c.what;
        }
    }
    EXPECT_EQ(list.shift_file_from_id(id128_from_int(42)), "ntf/rgf93_ntf.gsb");
    EXPECT_EQ(list.shift_file_from_id(id128_from_int(7)), "");
}

TEST(ShiftModelList, EpsgFindersTestTheAreaOfUseOfEachModel)
{
    // Two models between the same systems that another producer gave areas of use.
    shift_model_list list;
    list.load([] {
        auto models = shift_fixture_models();
        std::vector<std::shared_ptr<shift_model_info>> kept;
        for (const auto& m : models) {
            if (m->source_code == 4267) {
                m->target_code = 4269;
                m->area_name = kept.empty() ? "France - onshore - mainland and Corsica" : "USA - CONUS including EEZ";
                kept.push_back(m);
            }
        }
        return kept;
    });
    fixture_epsg epsg;
    const auto in_usa = list.from_geogcs_codes(epsg, 4269, 4267, -100.0, 40.0);
    ASSERT_TRUE(in_usa);
    EXPECT_EQ(in_usa->name, "NAD27 to WGS 84 (79)");
    const auto in_france = list.from_geogcs_codes(epsg, 4267, 4269, 2.0, 46.0);
    ASSERT_TRUE(in_france);
    EXPECT_EQ(in_france->name, "NAD27 to NAD83 (1)");
    EXPECT_FALSE(list.from_geogcs_codes(epsg, 4267, 4269, 150.0, -30.0));
    EXPECT_GT(epsg.extent_calls.load(), 0);
    // Without a position the dataset is not asked.
    const int calls = epsg.extent_calls.load();
    EXPECT_EQ(list.from_geogcs_codes(epsg, 4267, 4269, 2.0, -999.0)->name, "NAD27 to NAD83 (1)");
    EXPECT_EQ(epsg.extent_calls.load(), calls);
}

TEST(ShiftModelList, AOneSystemModelBecomesItsProjectedSystemCarryingTheCorrection)
{
    const shift_model_list list = loaded_shift_list();
    const auto m = list.from_name("OSTN15");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, id128_from_hex("abcde"));
    EXPECT_FALSE(m->id_is_number);
    EXPECT_EQ(m->source_code, 4277);
    EXPECT_EQ(m->target_code, 0);
    EXPECT_EQ(m->projcs_code, 27700);
    EXPECT_EQ(m->projcs_name, "OSGB36 / British National Grid");
    EXPECT_EQ(m->method_name, "grid_shift");
    EXPECT_EQ(m->shift_file, "OSTN15");

    const const_wkt_object tree(m->wkt);
    ASSERT_EQ(tree.child_count(), 1u);
    const const_wkt_object_node& projcs = *tree.first_child();
    EXPECT_EQ(projcs.keyword(), "PROJCS");
    EXPECT_EQ(projcs.name(), "OSGB36 / British National Grid - OSTN15");
    // Its own EPSG authority is gone (that of its GEOGCS stays); the correction and the model's
    // identifier are its last children.
    EXPECT_EQ(projcs.find_child_with_value("AUTHORITY", "EPSG"), nullptr);
    ASSERT_NE(projcs.find_child("GEOGCS"), nullptr);
    EXPECT_NE(projcs.find_child("GEOGCS")->find_child_with_value("AUTHORITY", "EPSG"), nullptr);
    const const_wkt_object_node* param_mt = projcs.find_child("PARAM_MT");
    ASSERT_NE(param_mt, nullptr);
    EXPECT_EQ(param_mt->name(), "grid_shift");
    const const_wkt_object_node* vexlo = projcs.find_child_with_value("AUTHORITY", "VEXLO");
    ASSERT_NE(vexlo, nullptr);
    EXPECT_EQ(vexlo->value(1), "000000000000000000000000000abcde");
}

TEST(ShiftModelList, GridFileKeys)
{
    struct Case {
        const char* value;
        const char* parameter;
        const char* key;
    };
    for (const Case& c : {
             Case{"C:\\Grids\\conus.las", "latitude_difference_file", "conus"},
             Case{"grids/conus.los", "LONGITUDE_DIFFERENCE_FILE", "conus"},
             Case{"grids/ntv2_0.gsb", "latitude_and_longitude_difference_file", "grids/ntv2_0.gsb"},
             Case{"OSTN15E.BIN", "easting_difference_file", "OSTN15"},
             Case{"rdX.grd", "easting_difference_file", "rd"},
             Case{"RDNAPTRANSX2C.grd", "easting_difference_file", "RDNAPTRANS"},
             Case{"ostn15e.bin", "easting_difference_file", "ostn15e"}, // endings compare exactly
             Case{"OSTN15N.BIN", "northing_difference_file", "OSTN15"},
             Case{"RDNAPTRANSY2C.grd", "Northing_Difference_File", "RDNAPTRANS"},
             Case{"geoid.gtx", "geoid_model_file", "geoid.gtx"},
         }) {
        EXPECT_EQ(shift_file_key(c.value, c.parameter), c.key) << c.value << " " << c.parameter;
    }
    struct Lookup {
        const char* file;
        const char* key;
    };
    for (const Lookup& c : {
             Lookup{"a/b/NTv2_0.GSB", "a/b/NTv2_0.GSB"},
             Lookup{"C:\\nadcon\\conus.LAS", "conus"},
             Lookup{"hpgn.los", "hpgn"},
             Lookup{"OSTN02E.BIN", "OSTN02"},
             Lookup{"OSTN02N.bin", "OSTN02"},
             Lookup{"RDNAPTRANSX2C.GRD", "RDNAPTRANS"},
             Lookup{"RDNAPTRANSY2C.grd", "RDNAPTRANS"},
             Lookup{"plain.bin", "plain"}, // no pair ending: the stem as it is
             Lookup{"geoid.gtx", "geoid.gtx"},
         }) {
        EXPECT_EQ(shift_file_lookup_key(c.file), c.key) << c.file;
    }
}

TEST(ShiftModelList, IdentifiersAndRefusedTexts)
{
    struct Case {
        std::string vexlo;
        bool reads;
        id128 id;
        bool is_number;
    };
    for (const Case& c : {
             Case{"12345678", true, id128_from_int(12345678), true},
             Case{"-5", true, id128_from_int(-5), true},
             Case{"123456789", true, id128_from_hex("123456789"), false},
             Case{"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true, id128{~0ull, ~0ull}, false},
             Case{"x1", false, {}, false},
             Case{"99999999", true, id128_from_int(99999999), true},
         }) {
        shift_model_info m;
        EXPECT_EQ(m.read_wkt(shift_transform_with_authority(c.vexlo)), c.reads) << c.vexlo;
        if (c.reads) {
            EXPECT_EQ(m.id, c.id) << c.vexlo;
            EXPECT_EQ(m.id_is_number, c.is_number) << c.vexlo;
        } else {
            EXPECT_EQ(m.name, "T"); // read before the identifier
        }
    }
    shift_model_info m;
    EXPECT_THROW((void)m.read_wkt(shift_transform_with_authority("12345678g")), Vexlo::hex_error);

    // No TRANSFORM: nothing changes.
    shift_model_info kept(shift_transform_with_authority("7"));
    ASSERT_EQ(kept.name, "T");
    EXPECT_FALSE(kept.read_wkt(shift_nad27));
    EXPECT_EQ(kept.name, "T");
    EXPECT_EQ(kept.id, id128_from_int(7));
    // A description read again keeps nothing of the earlier text.
    const std::string one_system = R"(TRANSFORM["U",)" + shift_nad83 + "]";
    EXPECT_TRUE(kept.read_wkt(one_system));
    EXPECT_EQ(kept.id, id128{});
    EXPECT_EQ(kept.shift_file, "");
    EXPECT_EQ(kept.source_code, 4269);
    // One geographic system and no PROJCS to rebuild: the text read stays the model's WKT.
    EXPECT_EQ(kept.wkt, one_system);
}

TEST(ShiftModelList, WktWithoutTheLibraryAuthority)
{
    const shift_model_list list = loaded_shift_list();
    // With an operation code the TRANSFORM's own VEXLO authority is dropped.
    const auto ntf = list.from_id(id128_from_int(42));
    ASSERT_TRUE(ntf);
    const const_wkt_object without(ntf->wkt_without_vexlo_authority());
    const const_wkt_object_node* transform = without.find("TRANSFORM");
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->find_child_with_value("AUTHORITY", "VEXLO"), nullptr);
    EXPECT_NE(transform->find_child_with_value("AUTHORITY", "EPSG"), nullptr);
    EXPECT_EQ(transform->child_count() + 1, const_wkt_object(ntf->wkt).find("TRANSFORM")->child_count());
    // Without one the text stays as read.
    const auto ostn = list.from_name("OSTN15");
    EXPECT_EQ(ostn->wkt_without_vexlo_authority(), ostn->wkt);
    shift_model_info nested;
    ASSERT_TRUE(nested.read_wkt(R"(TRANSFORM["T",PARAM_MT["NTv2",AUTHORITY["VEXLO","5"]],)" + shift_nad27 + "," + shift_nad83 +
                                R"(,AUTHORITY["EPSG","1"],AUTHORITY["VEXLO","6"]])"));
    // A VEXLO authority found first below the TRANSFORM but not its own child: nothing is removed.
    const std::string kept = nested.wkt_without_vexlo_authority();
    EXPECT_NE(kept.find(R"(AUTHORITY["VEXLO","5"])"), std::string::npos);
    EXPECT_NE(kept.find(R"(AUTHORITY["VEXLO","6"])"), std::string::npos);
}

TEST(ShiftModelGridParameters, ConversionOfACataloguedModel)
{
    using pid = grid_model_parameter_id_t;
    const shift_model_list list = loaded_shift_list();
    const auto m = list.from_operation(1241);
    ASSERT_TRUE(m);
    const grid_model_parameters p = m->to_grid_model_parameters();
    EXPECT_EQ(p.code(), 12345678);
    EXPECT_EQ(p.name, "NAD27 to NAD83 (1)");
    EXPECT_EQ(p.authority, authority("EPSG", 1241));
    EXPECT_EQ(p.method.authority, authority("EPSG", 9613));
    EXPECT_EQ(p.model_kind(), 3);
    EXPECT_EQ(p.file_name(), "conus");
    // The description's folder, without the file name and a trailing separator.
    EXPECT_EQ(std::filesystem::path(p.file_path()), models_folder("shift"));
    EXPECT_TRUE(p.has_parameter(pid::file_path));
    EXPECT_DOUBLE_EQ(p.accuracy(), 0.15);
    EXPECT_TRUE(p.has_parameter(pid::accuracy));
    EXPECT_DOUBLE_EQ(p.source_ellipsoid().semi_major_axis, 6378206.4);
    EXPECT_DOUBLE_EQ(p.target_ellipsoid().semi_major_axis, 6378137.0);
    EXPECT_EQ(p.source_name(), "NAD27");
    EXPECT_EQ(p.target_name(), "NAD83");
    EXPECT_FALSE(p.has_parameter(pid::comment));
    // No area name: the item's own area stays.
    EXPECT_TRUE(p.area.name.empty());
}

TEST(ShiftModelGridParameters, EdgeCases)
{
    using pid = grid_model_parameter_id_t;
    // A zero identifier gives the set that stands for no model, whatever else is filled.
    shift_model_info unnamed(shift_transform_with_authority("1"));
    unnamed.id = id128{};
    EXPECT_FALSE(unnamed.to_grid_model_parameters().is_valid());

    // A second GEOGCS whose SPHEROID does not read: the target ellipsoid is the one named after
    // the target system; the source ellipsoid stays the one read.
    shift_model_info broken(R"(TRANSFORM["T",PARAM_MT["NTv2"],)" + shift_nad27 +
                            R"(,GEOGCS["GRS 1980",DATUM["D",SPHEROID["S",-1,0]]],AUTHORITY["VEXLO","3"]])");
    ASSERT_EQ(broken.target_name, "GRS 1980");
    EXPECT_LT(broken.target_ellipsoid.semi_major_axis, 0.0);
    EXPECT_EQ(broken.target_ellipsoid.name, "S");
    const grid_model_parameters p = broken.to_grid_model_parameters();
    const datum_ellipsoid by_name = datum_ellipsoid::from_name("GRS 1980");
    ASSERT_GT(by_name.semi_major_axis, 0.0) << "the built-in ellipsoids should know GRS 1980";
    EXPECT_DOUBLE_EQ(p.target_ellipsoid().semi_major_axis, by_name.semi_major_axis);
    EXPECT_DOUBLE_EQ(p.target_ellipsoid().semi_minor_axis, by_name.semi_minor_axis);
    EXPECT_DOUBLE_EQ(p.source_ellipsoid().semi_major_axis, 6378206.4);
    // Without "transformation_accuracy" the accuracy stays unset.
    EXPECT_FALSE(broken.has_accuracy);
    EXPECT_FALSE(p.has_parameter(pid::accuracy));

    // Only a method code: only the method authority is set.
    shift_model_info method_only(shift_transform_with_authority("4"));
    method_only.operation_code = 0;
    method_only.method_code = 15932;
    method_only.path = "/models/shift/deep/model.wkt";
    method_only.area_name = "Netherlands";
    method_only.projcs_name = "Amersfoort / RD New";
    const grid_model_parameters q = method_only.to_grid_model_parameters();
    EXPECT_EQ(q.authority, authority("VEXLO", 4)); // the code's own authority, not an EPSG one
    EXPECT_EQ(q.method.authority, authority("EPSG", 15932));
    EXPECT_EQ(q.file_path(), "/models/shift/deep");
    EXPECT_EQ(q.comment(), "Amersfoort / RD New");
    // The area takes the world bounds under the model's area name.
    const area_radians world = world_area();
    EXPECT_EQ(q.area.name, "Netherlands");
    EXPECT_DOUBLE_EQ(q.area.west, world.west);
    EXPECT_DOUBLE_EQ(q.area.north, world.north);
    EXPECT_EQ(q.area.authority, authority("EPSG", 1262));
}
