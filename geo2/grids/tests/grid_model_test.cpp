// Grid model definitions, parameter sets and shift model definitions: defaults, keyword tables,
// codes and authorities, units that follow formats, parameter lists, model file search,
// comparison and the operations the shift definitions build.
#include "gridshift_fixtures.h"

#include "geo2/grids/grid_model_parameters.h"
#include "geo2/grids/grid_shift_operation.h"
#include "geo2/grids/settings.h"
#include "geo2/grids/shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace Vexlo::geo2;

namespace grid_model_test {

using id = grid_model_parameter_id_t;

void set_text(grid_model_item& m, id i, const std::string& text) { m.set_parameter_text(i, text, false); }

} // namespace grid_model_test
using namespace grid_model_test;

TEST(grid_model, defaults_and_keyword_tables)
{
    const grid_model_parameters m;
    EXPECT_EQ(m.file_format(), -1);
    EXPECT_EQ(m.unit_code(), -1);
    EXPECT_EQ(m.file_type(), -1);
    EXPECT_EQ(m.interpolation_method(), -1);
    EXPECT_EQ(m.scale(), (std::array{1.0, 1.0, 1.0}));
    EXPECT_EQ(m.data_mask(), 0.0);
    EXPECT_EQ(m.maximum_value(), 1000000.0);
    EXPECT_EQ(m.accuracy(), 0.1);
    EXPECT_EQ(m.parameter_text(id::model_kind), "default");
    EXPECT_EQ(m.code(), 0);
    EXPECT_TRUE(m.parameters().empty());
    EXPECT_TRUE(m.is_valid());

    // Keyword tables: any case in, the table's spelling out; unknown texts give "none".
    const struct {
        id parameter;
        const char* text;
        int32_t (grid_model_item::*read)() const;
        int32_t want;
    } texts[] = {
        {id::file_format, "NTv2", &grid_model_item::file_format, 6},
        {id::file_format, "EEDNND", &grid_model_item::file_format, 10},
        {id::file_format, "sgf", &grid_model_item::file_format, 20},
        {id::file_format, "ntv3", &grid_model_item::file_format, -1},
        {id::file_type, "spline", &grid_model_item::file_type, 0},
        {id::file_type, "tin", &grid_model_item::file_type, 1},
        {id::file_type, "TIN_SHIFT", &grid_model_item::file_type, 1},
        {id::file_type, "grid", &grid_model_item::file_type, -1},
        {id::interpolation_method, "tin", &grid_model_item::interpolation_method, 2},
        {id::interpolation_method, "Spline", &grid_model_item::interpolation_method, 1},
        {id::unit_code, "Meters", &grid_model_item::unit_code, 3},
        {id::unit_code, "meter", &grid_model_item::unit_code, 3},
        {id::unit_code, "survey unit", &grid_model_item::unit_code, 4},
        {id::unit_code, "foot", &grid_model_item::unit_code, -1},
        {id::model_kind, "height correction model", &grid_model_item::model_kind, 12},
        {id::model_kind, "geoid", &grid_model_item::model_kind, 0},
    };
    for (const auto& t : texts) {
        grid_model_parameters p;
        set_text(p, t.parameter, t.text);
        EXPECT_EQ((p.*t.read)(), t.want) << t.text;
    }
    grid_model_parameters kind;
    kind.set_model_kind(12, false);
    EXPECT_EQ(kind.parameter_text(id::model_kind), "Height Correction Model");
    EXPECT_EQ(kind.parameter_text(static_cast<id>(28)), "unknown parameter");
    EXPECT_EQ(grid_format_name(21), "eednnd_columns");
    EXPECT_EQ(grid_format_name(22), "");
    EXPECT_EQ(interpolation_text(3), "");
    EXPECT_TRUE(is_tin_model_file("geoid.SgfVom"));
    EXPECT_TRUE(is_tin_model_file("a.PRO"));
    EXPECT_FALSE(is_tin_model_file(""));
    EXPECT_FALSE(is_tin_model_file("a.sgf"));
}

// A format brings its coordinate unit and, through it, the value unit; only the format's own id
// is marked.
TEST(grid_model, formats_set_the_units)
{
    const struct {
        const char* format;
        int32_t code;
        const char* file_unit;
        const char* value_unit;
    } cases[] = {{"ntv2", 1, "degree", "meter"}, {"NtV2", 1, "degree", "meter"}, {"eednnd", 3, "meter", "meter"},
                 {"pro", 4, "survey unit", "survey unit"}};
    for (const auto& c : cases) {
        grid_model_parameters m;
        set_text(m, id::file_format, c.format);
        EXPECT_EQ(m.unit_code(), c.code) << c.format;
        EXPECT_EQ(m.file_unit().name, c.file_unit) << c.format;
        EXPECT_EQ(m.value_unit().name, c.value_unit) << c.format;
    }
    grid_model_parameters m;
    set_text(m, id::file_name, "egm.gtx");
    set_text(m, id::file_format, "gtx");
    const grid_model_parameter_list list = m.parameters();
    ASSERT_EQ(list.size(), 6u);
    const int32_t ids[] = {14, 15, 22, 23, 24, 25};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].first, ids[i]);
    }
    EXPECT_EQ(list[1].second, "gtx");
    EXPECT_EQ(list[2].second, "degree");
    EXPECT_EQ(list[4].second, "meter");
    // The list rebuilds an equal set.
    EXPECT_EQ(grid_model_parameters(list), m);
}

TEST(grid_model, codes_and_authorities)
{
    grid_model_parameters own;
    own.set_code(42, false);
    EXPECT_EQ(own.authority.name, "VEXLO");
    EXPECT_EQ(own.authority.code, 42);
    EXPECT_EQ(own.code(), 42);

    grid_model_parameters epsg;
    epsg.authority = authority("EPSG", 4979);
    epsg.set_code(42, false);
    EXPECT_EQ(epsg.authority.code, 4979);

    grid_model_parameters vexlo;
    vexlo.authority = authority("VEXLO", 17);
    vexlo.set_code(0, false);
    EXPECT_EQ(vexlo.code(), 17);
    grid_model_parameters other;
    other.authority = authority("EPSG", 17);
    EXPECT_EQ(other.code(), 0);

    const grid_model_parameters none = grid_model_parameters::invalid();
    EXPECT_EQ(none.code(), -1);
    EXPECT_FALSE(none.is_valid());
}

TEST(grid_model, numbers_ellipsoids_and_comparison)
{
    grid_model_parameters m;
    m.set_data_mask(0.0, false);
    EXPECT_EQ(m.data_mask(), -999.0);
    m.set_scale(2.0, 2.0, 0.0, false);
    EXPECT_EQ(m.scale(), (std::array{1.0, 1.0, 1.0}));
    EXPECT_FALSE(m.has_parameter(id::scale));
    set_text(m, id::scale, "x"); // no number: 1.0
    EXPECT_EQ(m.scale()[2], 1.0);
    set_text(m, id::accuracy, "0.25");
    EXPECT_EQ(m.accuracy(), 0.25);
    EXPECT_EQ(m.parameter_text(id::accuracy), "0.2500");

    grid_model_parameters e;
    set_text(e, id::source_ellipsoid, "GRS 1980");
    EXPECT_EQ(e.parameter_text(id::ellipsoid), e.source_ellipsoid().name);
    EXPECT_EQ(e.source_ellipsoid(), grs_1980());
    EXPECT_TRUE(e.has_parameter(id::source_ellipsoid));
    EXPECT_FALSE(e.has_parameter(id::ellipsoid));

    grid_model_parameters a;
    grid_model_parameters b;
    set_text(a, id::comment, "one");
    set_text(b, id::comment, "two");
    EXPECT_EQ(a, b);
    set_text(b, id::file_name, "x.gtx");
    EXPECT_NE(a, b);

    // A copy keeps the scale only when its height factor is set.
    grid_model_parameters scaled;
    scaled.set_scale(1.0, 1.0, -0.001, false);
    EXPECT_EQ(grid_model_parameters(static_cast<const grid_model_item&>(scaled)).scale()[2], -0.001);

    grid_model_parameters path;
    path.set_file_path("C:\\models", false);
    path.set_file_name("a.gtx", false);
    EXPECT_EQ(path.full_file_name(), "C:\\models\\a.gtx");
    path.set_file_path("/data/models/", false);
    EXPECT_EQ(path.full_file_name(), "/data/models/a.gtx");
}

// Only TIN model files are searched, by their last element, in the directories of their kind.
TEST(grid_model, locating_model_files)
{
    const std::filesystem::path root = grid_test::scratch().path() / "model_search";
    std::filesystem::create_directories(root / "public" / "Geoids");
    std::filesystem::create_directories(root / "public" / "Shifts");
    std::ofstream(root / "public" / "Geoids" / "local.pro") << "x";
    std::ofstream(root / "public" / "Shifts" / "shift.sgfvom") << "x";
    std::ofstream(root / "public" / "Geoids" / "egm.gtx") << "x";
    const std::filesystem::path file = root / "settings.xml";
    std::ofstream(file) << "<geo_settings version=\"1\" date=\"1\"><paths><public>" << (root / "public").string()
                        << "</public></paths><directories><geoid>Geoids</geoid><shift>Shifts</shift></directories>"
                           "</geo_settings>";
    settings::init(file);
    ASSERT_TRUE(settings::load()); // as the library's start-up does

    grid_model_parameters geoid;
    EXPECT_TRUE(geoid.locate_geoid_model("local.pro"));
    EXPECT_EQ(geoid.file_name(), "local.pro");
    EXPECT_TRUE(std::filesystem::equivalent(geoid.file_path(), root / "public" / "Geoids"));
    EXPECT_FALSE(grid_model_parameters().locate_geoid_model("egm.gtx")); // not a TIN model
    EXPECT_FALSE(grid_model_parameters().locate_geoid_model("shift.sgfvom"));
    grid_model_parameters shift;
    EXPECT_TRUE(shift.locate_shift_model("D:\\elsewhere\\shift.sgfvom"));
    EXPECT_EQ(shift.file_name(), "shift.sgfvom");
    settings::reset();
    settings::set_directories({});
}

TEST(shift_model, kinds_and_their_operations)
{
    const shift_nadcon nadcon;
    EXPECT_EQ(nadcon.format_id, 8);
    EXPECT_EQ(nadcon.form_flags, 0x0212);
    EXPECT_EQ(nadcon.operation_kind(), operation_grid_position);
    const auto clone = nadcon.clone();
    EXPECT_EQ(typeid(*clone), typeid(shift_grid));
    EXPECT_TRUE(clone->same_parameters(nadcon));
    EXPECT_EQ(clone->scale, nadcon.scale);

    const shift_ostn15 ostn;
    EXPECT_EQ(ostn.mask_value, -999.0);
    EXPECT_EQ(ostn.first_file, "OSTN15E.BIN");
    EXPECT_EQ(ostn.method_authority().name, "EPSG");
    EXPECT_EQ(ostn.method_authority().code, 0);

    shift_rdnaptrans rd;
    EXPECT_TRUE(rd.is_rdnaptrans());
    rd.first_file = "rdnaptransx2c.grd";
    rd.second_file = "RdNapTransY2C.grd";
    EXPECT_TRUE(rd.is_rdnaptrans());
    shift_rdnaptrans upper;
    upper.first_file = "RDNAPTRANSX2C.GRD";
    upper.second_file = rd.second_file;
    EXPECT_FALSE(upper.equals(rd));

    shift_grid odd;
    odd.dimension = 0x03;
    EXPECT_EQ(odd.operation_kind(), 0);
    EXPECT_EQ(odd.create_operation(), nullptr);
    shift_grid nan_scale;
    nan_scale.scale[1] = std::nan("");
    EXPECT_FALSE(nan_scale.same_parameters(nan_scale));

    // Interpolation 1 hands fallback 0 to the operation, any other -1.
    REQUIRE_GRIDSHIFT_FIXTURES();
    for (const auto& [interpolation, fallback] : {std::pair{1, 0}, std::pair{0, -1}, std::pair{-1, -1}}) {
        shift_grid geoid;
        geoid.dimension = 0xF0;
        geoid.form_flags = 0x0212;
        geoid.format_id = 9;
        geoid.interpolation = interpolation;
        geoid.height_file = gridshift_test::fixture("linear.gtx");
        const auto op = geoid.create_operation();
        const auto* heights = dynamic_cast<const grid_height_operation*>(op.get());
        ASSERT_NE(heights, nullptr);
        EXPECT_EQ(heights->fallback(), fallback) << interpolation;
    }
    shift_ntv2 ntv2;
    ntv2.first_file = gridshift_test::fixture("oscillate.gsb");
    const auto op = ntv2.create_operation();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->kind(), operation_grid_position);
    EXPECT_EQ(op->input().kind, kind_geographic_radians);
}
