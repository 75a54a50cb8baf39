// Height-model ids and blocks, the vertical datum record, the angle field and the object
// definition helpers.
#include "setup/records/record_helpers.h"
#include "setup/records/record_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace height_model_helpers_test {

using namespace setup_record;

// Builds one height-model block for the tests. InitHeightModelBlock runs first, so that bytes not
// set here keep its defaults, and the ids, names and offset then go over them. The geoid id lies
// at 8 with its file name at 12, the level id at 280 with its name at 284, and the offset is a
// double at 552. strcpy checks no length, so a name with its terminator must fit the 268 bytes up
// to the next field.
std::vector<uint8_t> Block(int32_t geoid, const char* geoid_file, int32_t level, const char* level_file,
                           double offset)
{
    std::vector<uint8_t> b(kHeightModelBlockSize, 0);
    InitHeightModelBlock(b.data(), 0);
    set_i32(b.data(), 8, geoid);
    std::strcpy(reinterpret_cast<char*>(b.data() + 12), geoid_file);
    set_i32(b.data(), 280, level);
    std::strcpy(reinterpret_cast<char*>(b.data() + 284), level_file);
    set_f64(b.data(), 552, offset);
    return b;
}

TEST(HeightModelIds, ReservedIdsAndHighParts)
{
    for (int32_t id : {0, 1, 900, 1000, 1900}) {
        EXPECT_TRUE(IsReservedHeightModelId(id)) << id;
    }
    EXPECT_FALSE(IsReservedHeightModelId(2));
    EXPECT_TRUE(IsGeoidLinesId(900));
    EXPECT_TRUE(IsLevelLinesId(1900));
    // A level id of 0 counts as 1000 and is shifted into the upper 16 bits, giving 1000 * 65536 =
    // 65536000.
    EXPECT_EQ(LevelIdToHighPart(0), 1000 << 16);
    EXPECT_EQ(LevelIdToHighPart(1003), 1003 << 16);
    EXPECT_EQ(GetGeoidModelIdOf(77), 77);
    for (int32_t rec : {13, 15, 71, 188, 200, 206, 246, 247}) {
        EXPECT_TRUE(IsDatumRelatedRecId(rec)) << rec;
    }
    EXPECT_FALSE(IsDatumRelatedRecId(16));
    std::vector<uint8_t> datum(72, 0);
    set_f64(datum.data(), 48, 6378137.0);
    // The axis is the double at offset 48. The flag chooses how narrow the accepted range is:
    // 6390000, which is 11863 above the first value, fails with true and passes with false. A null
    // record gives false in place of a read.
    EXPECT_TRUE(IsEarthSizedAxis(datum.data(), true));
    set_f64(datum.data(), 48, 6390000.0);
    EXPECT_FALSE(IsEarthSizedAxis(datum.data(), true));
    EXPECT_TRUE(IsEarthSizedAxis(datum.data(), false));
    EXPECT_FALSE(IsEarthSizedAxis(nullptr, false));
}

TEST(HeightModelBlocks, CompareAdoptAndVerticalDatumRecord)
{
    const auto a = Block(900, "C:\\Models\\Lines.txt", 1900, "x/levels.dat", 0.0);
    // The folder is left out of the comparison with either kind of slash: "x/levels.dat" and
    // "LEVELS.DAT" count as one name, and the offsets differ by just 0.5 mm.
    auto b = Block(900, "D:\\other\\LINES.TXT", 1900, "LEVELS.DAT", 0.0005);
    EXPECT_TRUE(IsSameHeightModelBlock(a.data(), b.data())); // lines: names without case, 1 mm
    set_f64(b.data(), 552, 0.002);
    EXPECT_FALSE(IsSameHeightModelBlock(a.data(), b.data()));
    const auto c = Block(900, "other.txt", 1900, "levels.dat", 0.0);
    EXPECT_FALSE(IsSameHeightModelBlock(a.data(), c.data()));

    auto target = Block(5, "C:\\a\\geoid.grd", 1003, "C:\\a\\old.pro", 0.0);
    const auto source = Block(5, "D:\\b\\geoid.grd", 1004, "new.pro", 0.0);
    EXPECT_FALSE(AdoptHeightModelFileNames(target.data(), source.data())); // names only: same geoid
    // The ids now agree with the target's and the geoid file name differs, so the call adopts the
    // names and reports a change. They read back without folder, and the level extension .pro
    // comes out as .sgfvom.
    const auto renamed = Block(5, "D:\\b\\geoid2.grd", 1003, "x.pro", 0.0);
    EXPECT_TRUE(AdoptHeightModelFileNames(target.data(), renamed.data()));
    EXPECT_EQ(GeoidModelFileName(target.data(), false), "geoid2.grd");
    EXPECT_EQ(LevelModelFileName(target.data(), false), "x.sgfvom");

    // The 0xAB fill makes a byte that the initialiser leaves alone visible, down to the last one
    // at 1191. The height-model block starts at 16, so its level id is at 16 + 280.
    std::vector<uint8_t> record(kVerticalDatumRecordSize, 0xAB);
    InitVerticalDatumRecord(record.data(), 2);
    EXPECT_EQ(get_i32(record.data(), 8), -999);
    EXPECT_EQ(get_i32(record.data(), 16 + 280), 1000);
    EXPECT_EQ(get_i32(record.data(), 592), 2);
    EXPECT_EQ(record[1191], 0);
    std::vector<uint8_t> copy(kVerticalDatumRecordSize);
    // A level id of 900 is rewritten to 1900 in the copy, while the source keeps 900. The two
    // records therefore compare as different until the source is normalised as well.
    const auto level900 = Block(0, "", 900, "lines.lvl", 0.0);
    std::memcpy(record.data() + 16, level900.data(), kHeightModelBlockSize);
    CopyVerticalDatumRecord(copy.data(), record.data());
    EXPECT_EQ(get_i32(copy.data(), 16 + 280), 1900);
    EXPECT_FALSE(IsSameVerticalDatumRecord(copy.data(), record.data())); // 900 against 1900
    NormaliseVerticalDatumRecord(record.data());
    EXPECT_TRUE(IsSameVerticalDatumRecord(copy.data(), record.data()));
}

TEST(AngleField, DegreesBothWays)
{
    uint8_t f[16];
    // The field holds whole degrees at 0, minutes at 4, float seconds at 8 and a hemisphere letter
    // at 12. For -0.5 the degrees are 0, which cannot carry a sign, so the 'S' alone makes the
    // value negative on the way back.
    DegreesToAngleField(-0.5, false, f);
    EXPECT_EQ(get_i32(f, 0), 0);
    EXPECT_EQ(get_i32(f, 4), 30);
    EXPECT_EQ(get<float>(f, 8), 0.0f);
    EXPECT_EQ(f[12], 'S');
    EXPECT_EQ(f[13] | f[14] | f[15], 0);
    EXPECT_DOUBLE_EQ(AngleFieldToDegrees(f), -0.5);
    // The fraction is 59 minutes and 59.999964 seconds. Rounding has to carry through minutes into
    // degrees, so that 11, 0, 0 is stored and not 60 seconds.
    DegreesToAngleField(10.99999999, true, f);
    EXPECT_EQ(get_i32(f, 0), 11);
    EXPECT_EQ(get_i32(f, 4), 0);
    EXPECT_EQ(get<float>(f, 8), 0.0f);
    EXPECT_EQ(f[12], 'E');
    DegreesToAngleField(-123.456789, true, f);
    EXPECT_EQ(f[12], 'W');
    EXPECT_NEAR(AngleFieldToDegrees(f), -123.456789, 1e-7);
    // A lower-case letter must still give a negative angle.
    f[12] = 'w';
    EXPECT_LT(AngleFieldToDegrees(f), 0.0);
}

TEST(ObjectDefinition, AtmosphereAndChannelCodes)
{
    sObjDef r{};
    r.fAirPressure = 2.0f;
    r.nAttr10 = 3;
    SetDefaultAtmosphere(r);
    EXPECT_TRUE(HasDefaultAtmosphere(r));
    // A code divided by 1000000 gives its channel, so 12000003 belongs to 12. Channel 30 is the
    // exception: 30000004 answers to 30 + 4 = 34 and no longer to 30 itself. A search without a
    // match returns 0.
    const int32_t table[10] = {5, 1000000, 12000003, 30000004, 7000001, 0, 0, 0, 0, 0};
    EXPECT_EQ(FindChannelCode(table, 12), 12000003);
    EXPECT_EQ(FindChannelCode(table, 34), 30000004); // channel 30 plus the last digit
    EXPECT_EQ(FindChannelCode(table, 30), 0);
    EXPECT_EQ(FindChannelCode(table, 1), 0); // 1000000 itself is not above the limit
    EXPECT_EQ(FindChannelCode(table, 7), 7000001);
}

} // namespace height_model_helpers_test
