// Model-file helpers (interpolation keyword, height shift, locating the model file in the geoid
// directories) and geoid models built from grid model parameters: validity, the operation they
// attach at their position, equality, copies, accuracy; heights of an EGM96 geoid model against
// PROJ's vgridshift on the same file.
#include "scoped_geoid_directory.h"
#include "grid_fixtures.h"

#include "geo2/grids/grid_shift_operation.h"
#include "geo2/grids/model_file_helpers.h"
#include "geo2/grids/model_settings.h"
#include "geo2/grids/settings.h"
#include "geo2/grids/tin_shift_operation.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/operations/tests/cct_oracle.h"

#include "foundation/base/unicode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Vexlo::geo2;

namespace vertical_model_test {

// A negative format or interpolation skips its setter, so the parameters stay as constructed and a
// test can tell "not set" from a real index. Zero counts as given: interpolation 0 reaches the
// model and selects bilinear.
grid_model_parameters model(const std::string& file, int32_t format = -1, int32_t interpolation = -1)
{
    grid_model_parameters m;
    m.set_file_name(file, false);
    if (format >= 0) {
        m.set_file_format(format, false);
    }
    if (interpolation >= 0) {
        m.set_interpolation_method(interpolation, false);
    }
    return m;
}

constexpr int32_t gtx = 16;

} // namespace vertical_model_test

using namespace vertical_model_test;

// An interpolation set on the model wins over everything else: with 1, "geoid.sgfvom" gives
// "spline" although its extension alone would give "tin". Without one, the extension in any case
// or the file format decides, and a model that is not a TIN gets an empty keyword.
TEST(ModelFileHelpers, InterpolationKeyword)
{
    struct Case {
        grid_model_parameters m;
        const char* want;
    };
    // The indices are looked up by name, and model() would drop a negative one. The "any.bin" rows
    // have no telling extension, so they depend on the format being set.
    const int32_t sgf = grid_format_index("sgf");
    const int32_t pro = grid_format_index("pro");
    for (const Case& c : std::vector<Case>{{model("geoid.sgfvom", -1, 1), "spline"},
                                           {model("geoid.gtx", -1, 0), "bilinear"},
                                           {model("GEOID.SGFVOM"), "tin"},
                                           {model("old.Pro"), "tin"},
                                           {model("drawing.sgf"), "tin"},
                                           {model("geoid.gtx"), ""},
                                           {model(""), ""},
                                           {model("any.bin", sgf), "tin"},
                                           {model("any.bin", pro), "tin"},
                                           {model("any.bin", grid_format_index("gtx")), ""}}) {
        EXPECT_EQ(model_interpolation(c.m), c.want) << c.m.file_name() << " format " << c.m.file_format();
    }
}

TEST(ModelFileHelpers, HeightShiftsAndTheirMask)
{
    grid_model_parameters masked = model("geoid.gtx", grid_format_index("gtx"), 0);
    masked.set_file_path("/models", false);
    // A non-zero data mask switches masking on. The value expected in the shift below is
    // grid_mask_value(), not the 1.0 set here.
    masked.set_data_mask(1.0, false);
    const auto with_mask = make_model_shift(masked);
    auto* grid = dynamic_cast<shift_grid*>(with_mask.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->interpolation, 0);
    EXPECT_EQ(grid->dimension, 0x00F0);
    EXPECT_EQ(grid->format_id, grid_format_index("gtx"));
    EXPECT_EQ(grid->height_file, "/models/geoid.gtx");
    EXPECT_EQ(grid->mask_value, grid_mask_value());

    // A model that never set its data mask holds 0: masking off.
    grid_model_parameters plain = model("geoid.gtx", grid_format_index("gtx"), 1);
    ASSERT_EQ(plain.data_mask(), 0.0);
    const auto unmasked = make_model_shift(plain);
    // The cast to a reference throws std::bad_cast when the shift is of another type, so this line
    // checks the type as well as the mask.
    EXPECT_EQ(dynamic_cast<shift_grid&>(*unmasked).mask_value, 0.0);
    EXPECT_EQ(unmasked->interpolation, 1);

    // No interpolation is given: the sgf format is enough to get a TIN shift, whose interpolation
    // becomes 2. The path lands in tin_file here, where a grid shift holds it in height_file.
    grid_model_parameters tin = model("geoid.sgfvom", grid_format_index("sgf"));
    tin.set_file_path("/models", false);
    const auto tin_shift_definition = make_model_shift(tin);
    auto* t = dynamic_cast<shift_tin*>(tin_shift_definition.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->interpolation, 2);
    EXPECT_EQ(t->dimension, 0x00F0);
    EXPECT_EQ(t->format_id, 20);
    EXPECT_EQ(t->tin_file, "/models/geoid.sgfvom");

    // The ".gtx" extension does not stand in for a format: with neither format nor interpolation
    // set, there is no shift and callers must expect null.
    grid_model_parameters nothing = model("geoid.gtx");
    EXPECT_EQ(make_model_shift(nothing), nullptr);
}

TEST(ModelFileHelpers, LocatingTheModelFile)
{
    const std::filesystem::path folder = grid_test::scratch().path() / "geoid_models";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before any lookup.
    std::ofstream(folder / "dutch.sgfvom") << "model";
    // This needs a name: an unnamed temporary would be destroyed at the semicolon, before the
    // first lookup.
    const grid_test::scoped_geoid_directory geoid(folder.string());

    // A ".pro" name becomes ".sgfvom" and is looked up, whatever directory it had.
    grid_model_parameters pro = model("dutch.PRO");
    pro.set_file_path("/elsewhere", false);
    // The call also rewrites its argument: the new name and the folder found are read back from
    // pro below.
    const std::string path = resolve_model_file(pro);
    EXPECT_EQ(pro.file_name(), "dutch.sgfvom");
    // Compares the directories themselves rather than their spelling, so a trailing separator
    // makes no difference.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(pro.file_path()), folder));
    EXPECT_TRUE(std::filesystem::exists(path)) << path;

    // A name with a directory already is not looked up.
    grid_model_parameters placed = model("dutch.sgfvom");
    placed.set_file_path("/models", false);
    EXPECT_EQ(resolve_model_file(placed), "/models/dutch.sgfvom");
    EXPECT_EQ(placed.file_path(), "/models");

    // Without a directory: found, or an empty directory when no folder holds it.
    grid_model_parameters bare = model("dutch.sgfvom");
    EXPECT_TRUE(std::filesystem::exists(resolve_model_file(bare)));
    // Whatever the case of its name, which becomes the name installed.
    for (const char* spelt : {"DUTCH.SGFVOM", "Dutch.sgfvom", "DUTCH.PRO"}) {
        // A fresh model for each spelling, because the call changes the name it is given. The name
        // is checked as well as the path, since on a file system that ignores case a wrongly spelt
        // path would exist too.
        grid_model_parameters other_case = model(spelt);
        EXPECT_TRUE(std::filesystem::exists(resolve_model_file(other_case))) << spelt;
        EXPECT_EQ(other_case.file_name(), "dutch.sgfvom") << spelt;
    }
    grid_model_parameters missing = model("nowhere.gtx");
    // With an empty directory the result is the bare name, with no separator in front.
    EXPECT_EQ(resolve_model_file(missing), "nowhere.gtx");
    EXPECT_EQ(missing.file_path(), "");
    grid_model_parameters none = model("");
    EXPECT_EQ(resolve_model_file(none), "");
}

TEST(GeoidModel, HeightsOfAGridModelAgreeWithVgridshift)
{
    REQUIRE_CCT();
    REQUIRE_PROJ_DATA("egm96_15.gtx");
    // The model below has a name but no directory, so it is found through this folder. The cct run
    // names the same file by its full path, and both sides therefore read identical heights.
    const grid_test::scoped_geoid_directory geoid("/usr/share/proj");
    grid_model_parameters p = model("egm96_15.gtx", grid_format_index("gtx"), 0);
    p.name = "EGM96 - WGS 84 height";
    const geoid_model egm(p, "WGS 84", 3);
    ASSERT_TRUE(egm.is_valid());
    EXPECT_EQ(egm.model_kind(), vertical_model_geoid);
    EXPECT_EQ(egm.operation_kind(), operation_grid_height);
    EXPECT_EQ(egm.height_shift()->form_flags, 530) << "degrees in the file: geographic degrees";
    EXPECT_EQ(egm.name, "EGM96 - WGS 84 height");
    EXPECT_EQ(egm.parameters.value_unit().factor, 1.0);

    // The operation is made from the copy, which shows that a copy works by its own height shift
    // and keeps the name and position 3.
    geoid_model copy = egm;
    EXPECT_NE(copy.height_shift(), egm.height_shift()) << "every copy owns its height shift";
    const std::unique_ptr<operation> op = copy.create_operation();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->input().node_id, 3);
    EXPECT_EQ(op->input().name, "WGS 84");
    EXPECT_EQ(op->input().kind, 274);

    const std::vector<std::array<double, 3>> points{{4.9, 52.37, 10.0}, {-70.25, -33.4, 500.0}, {151.2, -33.9, 0.0}};
    std::vector<std::array<double, 4>> rows;
    for (const auto& p3 : points) {
        // The oracle takes four coordinates a row; the last is a constant 0.
        rows.push_back({p3[0], p3[1], p3[2], 0.0});
    }
    const auto want = cct_oracle::run("+proj=vgridshift +grids=/usr/share/proj/egm96_15.gtx +multiplier=1", rows);
    ASSERT_EQ(want.size(), points.size());
    constexpr double deg = 0.017453292519943295;
    for (size_t i = 0; i < points.size(); ++i) {
        // The operation takes radians, while the rows given to cct stay in degrees.
        const position_item& out =
            op->forward(position_item("WGS 84", 3, 274, {points[i][0] * deg, points[i][1] * deg, points[i][2]}));
        // The whole mask is compared, so an extra failure bit fails the test just as a missing
        // valid bit does. As an example of the height check, h = 10 and N = 43 give 53 from cct,
        // and 2 * 10 - 53 = -33 is h - N.
        EXPECT_EQ(out.valid_mask, 0x000F);
        // +multiplier=1 adds N, so h - N = 2h - (h + N).
        EXPECT_NEAR(out.point.z, 2 * points[i][2] - want[i].z, 1e-4) << i;
    }
}

TEST(GeoidModel, ValidityEqualityAndAccuracy)
{
    const geoid_model empty;
    EXPECT_EQ(empty.model_kind(), vertical_model_geoid);
    EXPECT_FALSE(empty.is_valid());
    EXPECT_EQ(empty.operation_kind(), 0);
    // Copying an invalid model is allowed, and the copy makes no operation either.
    EXPECT_EQ(geoid_model(empty).create_operation(), nullptr);

    // A TIN model: a TIN shift in projected metres; the parameters' own kind wins.
    grid_model_parameters tin = model("plane.sgfvom", grid_format_index("sgf"));
    tin.set_file_path("/models", false);
    tin.set_model_kind(vertical_model_height_correction, false);
    const geoid_model correction(tin, "ETRS89", -1);
    EXPECT_EQ(correction.model_kind(), vertical_model_height_correction);
    ASSERT_TRUE(correction.is_valid());
    EXPECT_EQ(correction.operation_kind(), operation_tin_height);
    EXPECT_EQ(correction.height_shift()->form_flags, 4116);
    EXPECT_EQ(correction.file_name(), "plane.sgfvom");
    EXPECT_TRUE(correction.is_tin_model());

    // Equality: index first, else a non-empty name; never across classes.
    const grid_model_parameters tin1 = model("plane.sgfvom", grid_format_index("sgf"));
    const geoid_model a(tin1, "ETRS89", -1, 1);
    const geoid_model b(model("other.sgfvom", grid_format_index("sgf")), "ETRS89", -1, 1);
    // Both have the name "ETRS89" and index -1, so the kind alone keeps them apart.
    EXPECT_FALSE(a.equals(correction)) << "kinds differ";
    const geoid_model unnamed(tin, "", -1, 1);
    const geoid_model unnamed2(tin, "", -1, 1);
    // The files differ, yet the two are equal: with index -1 on both sides the shared name
    // decides. Both directions are tried because equality must be symmetric.
    EXPECT_TRUE(a.equals(b) && b.equals(a));
    EXPECT_FALSE(unnamed.equals(unnamed2)) << "without index and name never equal";
    // Index 4 on both sides settles it, and the differing names are not consulted.
    EXPECT_TRUE(geoid_model(tin, "X", 4, 1).equals(geoid_model(tin, "Y", 4, 1)));
    // Given the same name and index as a, so that only the class can make them unequal.
    const fixed_vertical_offset offset(1.0, "ETRS89", -1);
    EXPECT_FALSE(offset.equals(a));

    // Accuracy: the library default without a parameter, in feet on request.
    EXPECT_EQ(a.accuracy(), grid_default_accuracy_m());
    // A foot is 0.3048 m, so the same accuracy is a larger number in feet.
    EXPECT_NEAR(a.accuracy_in(unit_foot()), grid_default_accuracy_m() / 0.3048, 1e-15);
    grid_model_parameters accurate = tin;
    accurate.set_accuracy(0.02, false);
    EXPECT_EQ(geoid_model(accurate, "", -1).accuracy(), 0.02);
    EXPECT_EQ(unnamed.display_name(), "");
    EXPECT_EQ(a.display_name(), "ETRS89");
}

TEST(FixedVerticalOffset, UnitsEqualityAndItsOperation)
{
    // The offset is given in the unit but read back in metres: 3 * 1200 / 3937 = 0.9144018... The
    // unit itself is kept beside it.
    const fixed_vertical_offset feet(3.0, unit_us_survey_foot(), "NAVD", 2);
    EXPECT_NEAR(feet.offset(), 0.9144018288036576, 1e-15);
    EXPECT_EQ(feet.unit.factor, unit_us_survey_foot().factor);
    fixed_vertical_offset copy = feet;
    const std::unique_ptr<operation> op = copy.create_operation();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(copy.operation_kind(), operation_fixed_shift);
    // Forward subtracts the offset in metres, so a height of 10 becomes about 9.0856.
    EXPECT_NEAR(op->forward(position_item("NAVD", 2, 4116, {1.0, 2.0, 10.0})).point.z, 10.0 - 0.9144018288036576, 1e-14);

    // A shared index is not enough for offsets; the values must agree too, within a tolerance. A
    // difference of 0.00009 passes and 0.0002 does not.
    EXPECT_TRUE(fixed_vertical_offset(10.0, "", 5).equals(fixed_vertical_offset(10.00009, "", 5)));
    EXPECT_FALSE(fixed_vertical_offset(10.0, "", 5).equals(fixed_vertical_offset(10.0002, "", 5)));
    // An offset that was never given a value is invalid, which differs from an offset of zero
    // metres: it makes no operation and reports kind 0.
    fixed_vertical_offset unset;
    EXPECT_FALSE(unset.is_valid());
    EXPECT_EQ(unset.create_operation(), nullptr);
    EXPECT_EQ(unset.operation_kind(), 0);
}
