// The legacy shift codes and unit names: pure tables, checked on the cases where they branch.
#include "geo2/setup_records/shift_codes.h"
#include "geo2/setup_records/unit_names.h"

#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;

TEST(ShiftCodes, MethodTableBranchesOnFileNames)
{
    struct method_case {
        int32_t method;
        const char* file;
        int32_t type;
        int32_t id;
    };
    // Columns are method, file name, type and id. One method can lead to several results: 9633
    // gives 6 and 53 for the OSTN02 file but 16 and 55 for OSTN15. A known type may lack an id, as
    // 9615 does with 12 and -1, while the unknown 9999 gives -1 for both.
    const method_case cases[] = {
        {9613, "CONUS_HPGN.las", 3, -1}, {9613, "conus.las", 2, -1}, {9633, "OSTN02_NTv2.gsb", 6, 53},
        {9633, "OSTN15_NTv2.gsb", 16, 55}, {1034, "", 10, 100},        {9615, "any.gsb", 12, -1},
        {15740, "", 5, 52},                {9999, "", -1, -1},         {1612, "", 1, 201},
    };
    for (const auto& c : cases) {
        // The last argument picks the answer: true returns the type, false the id.
        EXPECT_EQ(shift_type_from_method(c.method, c.file, true), c.type) << c.method << " " << c.file;
        EXPECT_EQ(shift_type_from_method(c.method, c.file, false), c.id) << c.method << " " << c.file;
    }
}

TEST(ShiftCodes, NamesAndTransformations)
{
    EXPECT_EQ(shift_type_name(17), "UNSUPPORTED");
    EXPECT_EQ(shift_type_name(-1), "UNSUPPORTED");
    // The trailing space belongs to the name, so trimming the table would change the result.
    EXPECT_EQ(shift_type_name(2).back(), ' ');
    EXPECT_EQ(shift_type_name(8900), "Prime Meridian Longitude Offset");

    EXPECT_EQ(shift_code_of_transformation(nullptr, true), -1);
    transformation_matrix_epoch epoch(1, 2010.0, {}, {}, 0.0, unit_meter(), unit_arcsecond(), unit_part_per_million(), 1, 0);
    // The variant decides whether a code exists at all: the plain matrix below gets 10 with
    // variant 3 and -1 with variant 7.
    epoch.set_variant(3, false);
    // The time-dependent matrix is tested before the matrix it derives from.
    EXPECT_EQ(shift_code_of_transformation(&epoch, true), 30);
    // Were the base class tested first, this object would come back as the plain matrix does, with
    // 10 and 100.
    EXPECT_EQ(shift_code_of_transformation(&epoch, false), 160);
    transformation_matrix plain({1, 2, 3}, unit_meter());
    plain.set_variant(3, false);
    EXPECT_EQ(shift_code_of_transformation(&plain, true), 10);
    EXPECT_EQ(shift_code_of_transformation(&plain, false), 100);
    plain.set_variant(7, false);
    EXPECT_EQ(shift_code_of_transformation(&plain, true), -1);
}

TEST(UnitNames, FactorsMatchAtTheRelativeTolerance)
{
    struct unit_case {
        double factor;
        const char* name;
    };
    // The tolerance scales with the factor. 0.3048006096 misses the US survey foot by about
    // 1.2e-12 while only 3.0e-13 is allowed, and 1 + 1e-13 lies within the 1e-12 allowed for the
    // meter. Zero and negative factors leave no positive tolerance, and comparisons with NaN are
    // false.
    const unit_case cases[] = {
        {0.3048, "foot"},           {0.304800609601219, "US survey foot"}, {0.3048006096, ""},
        {1609.344, "mile"},         {1609.347218694437, "US survey mile"}, {1.0 + 1e-13, "meter"},
        {1.0 + 1e-11, ""},          {0.01, "unknown"},                     {0.0, ""},
        {-1.0, ""},                 {std::nan(""), ""},                    {0.0254 / 6.0, "pica"},
        {0.00035277778, "point"},
    };
    for (const auto& c : cases) {
        const unit_description d = unit_description_from_factor(c.factor);
        EXPECT_EQ(d.name, c.name) << c.factor;
        // An empty expected name stands for "no match". The entry named "unknown" is a real match,
        // with its own code and abbreviation.
        EXPECT_EQ(d.matched, *c.name != '\0') << c.factor;
        if (!d.matched) {
            EXPECT_EQ(d.code, 0);
            EXPECT_TRUE(d.abbreviation.empty());
        }
    }
    EXPECT_EQ(unit_description_from_factor(0.01).abbreviation, "??");
    // A pica is a sixth of an inch.
    EXPECT_EQ(unit_description_from_factor(0.0042333333333333).abbreviation, "pc");
}

} // namespace
