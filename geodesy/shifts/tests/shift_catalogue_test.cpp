// The datum-shift catalogue: built-in and prime-meridian entries, ids resolved once and kept,
// unknown ids reported and not kept, type names and the set-up warnings.
#include "geodesy/shifts/shift_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace shift_catalogue_test {

// Stands in for the geo2 models: it knows the single code 1234 and refuses the rest, leaving the
// entry as it was handed in. The list keeps a pointer to it, so it has to be declared before the
// list and outlive it.
class Models final : public CShiftModelSource {
public:
    bool Find(int32_t code, CShiftInfo& entry) const override
    {
        // Counted before the code is tested, so refused look-ups count as well as successful ones.
        ++asked;
        if (code != 1234) {
            return false;
        }
        entry.id = code;
        entry.type = 12;
        entry.kind = 2;
        entry.name = "/grids/model.gsb";
        return true;
    }
    mutable int asked = 0;
};

TEST(ShiftCatalogue, BuiltInMeridianAndModelEntries)
{
    Models models;
    CShiftList list(&models);
    const CShiftInfo* rd = list.Find(158);
    ASSERT_NE(rd, nullptr);
    EXPECT_EQ(rd->type, 15);
    EXPECT_EQ(rd->projection_kind, 14);
    EXPECT_EQ(rd->name, "RDNAPTRANS");
    EXPECT_EQ(list.Find(158), rd); // kept: the second look-up is the same entry
    EXPECT_EQ(list.Count(), 1u);

    const CShiftInfo* greenwich = list.Find(8901);
    ASSERT_NE(greenwich, nullptr);
    EXPECT_EQ(greenwich->type, 8900);
    EXPECT_EQ(greenwich->parameter_count, 1);
    // In a prime-meridian entry this field holds the meridian's longitude in degrees: Greenwich
    // gives 0.0 and Paris, below, about 2.337.
    EXPECT_EQ(greenwich->accuracy, 0.0);
    EXPECT_NE(greenwich->description.find("Greenwich"), std::string::npos);
    const CShiftInfo* paris = list.Find(8903);
    ASSERT_NE(paris, nullptr);
    EXPECT_NEAR(paris->accuracy, 2.33722917, 1e-6); // degrees east of Greenwich (EPSG 8903)

    int32_t id = 0;
    int32_t type = 0;
    EXPECT_EQ(list.FindIdAndType(1234, id, type), 1);
    EXPECT_EQ(type, 12);
    // A snapshot instead of a fixed number, so the test does not depend on how often the earlier
    // look-ups consulted the source.
    const int asked = models.asked;
    EXPECT_EQ(list.FindIdAndType(1234, id, type), 1);
    EXPECT_EQ(models.asked, asked); // not asked again

    int32_t kind = 0;
    int32_t count = 0;
    // A failed look-up overwrites the id and type left over from 1234 with -1, but the parameter
    // count becomes 7, the same count GetShiftParameterCount gives for the unknown type 99.
    EXPECT_EQ(list.FindDetails(4321, id, type, kind, count), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(count, 7);
    const size_t kept = list.Count();
    list.Find(4321);
    EXPECT_EQ(list.Count(), kept); // failed look-ups are not kept

    CShiftList bare; // without the geo2 models only the built-in ids resolve
    EXPECT_NE(bare.Find(61), nullptr);
    EXPECT_EQ(bare.Find(1234), nullptr);
}

TEST(ShiftCatalogue, NamesPredicatesAndWarnings)
{
    EXPECT_STREQ(GetShiftTypeName(17), "");
    // -1 is the type a failed look-up reports, so it must give an empty name and not be used as an
    // index.
    EXPECT_STREQ(GetShiftTypeName(-1), "");
    EXPECT_STREQ(GetShiftTypeName(19), "RDNAPTRANS");
    EXPECT_STREQ(GetShiftTypeName(20), "7-Parameter");
    EXPECT_EQ(GetShiftParameterCount(11), 3);
    EXPECT_EQ(GetShiftParameterCount(12), 0);
    EXPECT_EQ(GetShiftParameterCount(99), 7);
    EXPECT_TRUE(IsDatumTransformationShiftType(16));
    EXPECT_FALSE(IsDatumTransformationShiftType(3));
    EXPECT_FALSE(IsDatumTransformationShiftType(15));
    EXPECT_TRUE(IsTimeDependentShiftType(30));
    EXPECT_TRUE(IsGreenwichMeridianShift(8900, 8901));
    EXPECT_TRUE(IsMeridianShiftId(1026));
    EXPECT_FALSE(IsMeridianShiftId(8921));
    EXPECT_TRUE(IsPredefinedShiftId(201));
    EXPECT_FALSE(IsPredefinedShiftId(2));
    // An id outside the predefined ones still returns an entry; its id of -1 is what marks it as
    // unusable.
    EXPECT_EQ(MakePredefinedShiftInfo(2).id, -1);
    EXPECT_STREQ(GetGeodeticSetupWarning(42999), "");
    EXPECT_STREQ(GetGeodeticSetupWarning(43030), "");
    EXPECT_STREQ(GetGeodeticSetupWarning(43020), "No Survey Datum defined");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the text free.
    EXPECT_EQ(std::string(GetGeodeticSetupWarning(43029)).rfind("\n--File Found--", 0), 0u);
}

} // namespace shift_catalogue_test
