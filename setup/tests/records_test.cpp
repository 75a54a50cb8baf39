// Conversions and tests of single records: echosounder DTM layouts, GNSS position kinds, datum
// classification, height-model ids, and the small set-up utilities.
#include "foundation/units/units_library.h"
#include "setup/deflists/es_dtm_records.h"
#include "setup/headers/gnss_upgrades.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/sys_def_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace setup_record;

TEST(EsDtmRecords, FlagWordsOfTheOlderLayouts)
{
    uint8_t old568[568] = {};
    // With all 32 bits set, the result shows which flags the upgrade lets through: from this
    // layout bits 0, 1, 16 and 17.
    set_u32(old568, 12, 0xFFFFFFFFu);
    sEsDtmDef r{};
    UpgradeEsDtmDef568(r, old568);
    EXPECT_EQ(r.dwFlags, 0x30003u);
    EXPECT_EQ(r.nVersion, 2);

    uint8_t old768[768];
    std::memset(old768, 0x11, sizeof old768);
    // This layout lets more flags through than the 568-byte one: bits 0 to 8 and 12 to 19.
    set_u32(old768, 760, 0xFFFFFFFFu);
    UpgradeEsDtmDef768(r, old768);
    EXPECT_EQ(r.dwFlags, 0x000FF1FFu);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    // Bytes 488 to 527 become 0xFF whatever the old record holds. Byte 247 and the ints at 356 and
    // 420 are cleared even though the source is filled with 0x11, while the neighbouring byte 246
    // is carried over.
    for (size_t i = 488; i < 528; ++i)
        EXPECT_EQ(bytes[i], 0xFF) << i;
    EXPECT_EQ(bytes[247], 0);
    EXPECT_EQ(get_i32(bytes, 356), 0);
    EXPECT_EQ(get_i32(bytes, 420), 0);
    EXPECT_EQ(bytes[246], 0x11);

    uint8_t init[768];
    InitEsDtmDef768(init);
    // The target still holds the values of the previous upgrade, so the zeros checked below also
    // prove that the upgrade overwrites the whole record. The first int still reads 768
    // afterwards.
    UpgradeEsDtmDef768(r, init);
    EXPECT_EQ(get_i32(bytes, 0), 768);
    EXPECT_EQ(r.nVersion, 2);
    for (size_t i = 8; i < sizeof r; ++i)
        EXPECT_EQ(bytes[i], i >= 488 && i < 528 ? 0xFF : 0) << i;
}

TEST(EsDtmRecords, DowngradesAreTheInversesOfTheUpgrades)
{
    // Every byte that a layout holds survives the way down and up again.
    uint8_t old768[768];
    for (size_t i = 0; i < sizeof old768; ++i)
        old768[i] = static_cast<uint8_t>(i * 13 + 5);
    set_i32(old768, 0, 768);
    set_u16(old768, 4, 1);
    // The flags are limited to the bits that the upgrade keeps, here 0x00045078; other bits would
    // be lost on the way up and could not come back.
    set_u32(old768, 760, 0x000FF1FF & 0x12345678u);
    sEsDtmDef current{};
    UpgradeEsDtmDef768(current, old768);
    uint8_t back[768];
    ASSERT_EQ(ConvertEsDtmDef968To768(back, current), 0);
    sEsDtmDef again{};
    UpgradeEsDtmDef768(again, back);
    // Two upgraded records are compared, not the old images, since the upgrade clears some bytes,
    // such as 247, that the patterned source had set.
    EXPECT_EQ(std::memcmp(&current, &again, sizeof current), 0);

    uint8_t old568[568];
    for (size_t i = 0; i < sizeof old568; ++i)
        old568[i] = static_cast<uint8_t>(i * 7 + 3);
    sEsDtmDef from568{};
    UpgradeEsDtmDef568(from568, old568);
    uint8_t back568[568];
    ASSERT_EQ(ConvertEsDtmDef968To568(back568, from568), 0);
    sEsDtmDef again568{};
    UpgradeEsDtmDef568(again568, back568);
    EXPECT_EQ(again568.dwFlags, from568.dwFlags);
    // The comparison starts at byte 4, so the first int is not part of what has to survive this
    // round trip.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&again568) + 4, reinterpret_cast<uint8_t*>(&from568) + 4,
                          sizeof from568 - 4),
              0);

    sEsDtmDef wrong{};
    // The upgrades set version 2. The conversion refuses another version with a result other than
    // 0, so callers must check it before using the output.
    wrong.nVersion = 3;
    EXPECT_NE(ConvertEsDtmDef968To568(back568, wrong), 0);
}

// A 72-byte GNSS record with its receiver code at 0 and a standard deviation of 0.5 at 16. The
// tests use it for record 73 and for record 164.
std::vector<uint8_t> gnss73(int32_t code)
{
    std::vector<uint8_t> r(72, 0);
    set_i32(r.data(), 0, code);
    set_f32(r.data(), 16, 0.5f);
    return r;
}

TEST(GnssUpgrades, ALinkedOldRecordWaitsForTheCurrentKind)
{
    CHdrList list;
    // The link of 4 makes the upgrade to 205 pass this record by. It is converted later, straight
    // to 258.
    list.AddRecord(73, 72, gnss73(6).data(), 4);
    std::vector<uint8_t> current(712, 0);
    list.AddRecord(258, 712, current.data(), -1);
    UpgradeGnss73To205(list);
    EXPECT_TRUE(list.HasRecord(73));
    EXPECT_FALSE(list.HasRecord(205));
    // The result is the number of records converted, and the old record is removed.
    EXPECT_EQ(UpgradeGnssTo258(list), 1);
    EXPECT_FALSE(list.HasRecord(73));
    EXPECT_EQ(get_i32(list.FindRecord(258, 1), 0), 0); // the other 258 untouched
    // The converted record comes after the 258 that was there already. A linked record has -1 in
    // its first int, where the unlinked ones of the next test have 1.
    EXPECT_EQ(get_i32(list.FindRecord(258, 2), 0), -1);
}

TEST(GnssUpgrades, UnlinkedRecordsTakeTheModeField)
{
    // The unit is shared state of the units library. It is set here because the default deviation
    // checked at 604 depends on it.
    SetUnit(1);
    CHdrList list;
    list.AddRecord(164, 72, gnss73(3).data(), -1);
    std::vector<uint8_t> r199(104, 0);
    set_i32(r199.data(), 16, 1);
    set_f32(r199.data(), 52, 0.25f); // its own third standard deviation
    list.AddRecord(199, 104, r199.data(), -1);
    // Converts both old kinds in one call and keeps their order, so record 1 comes from 164 and
    // record 2 from 199.
    UpgradeGnssTo205(list);
    ASSERT_EQ(list.GetRecordCount(205), 2);
    const uint8_t* a = list.FindRecord(205, 1);
    EXPECT_EQ(get_f32(a, 592), 0.5f);
    EXPECT_FLOAT_EQ(get_f32(a, 604), 0.5f); // latitude default in metres
    EXPECT_EQ(get_i32(a, 16), 0);           // receiver code 3 is below 5: type 0
    // The deviation moves from offset 52 of the old record to 612 of the new one, so a value of
    // the record's own takes the place of a default.
    EXPECT_EQ(get_f32(list.FindRecord(205, 2), 612), 0.25f);
    EXPECT_EQ(UpgradeGnssTo258(list), 2);
    EXPECT_EQ(get_i32(list.FindRecord(258, 1), 0), 1);
    EXPECT_EQ(get_i32(list.FindRecord(258, 2), 0), 1);
}

TEST(SetupUtilities, AsciiLoggerCountersAndCodes)
{
    CSysDefList systems;
    sSysDef s{};
    s.nSystemId = 9;
    systems.AddCopy(s);
    // The odd start value tells an id that was written from one that was left alone.
    int32_t id = -7;
    EnsureAsciiLoggerSystem(systems, id);
    // The new system takes the next number after the existing 9.
    EXPECT_EQ(id, 10);
    const sSysDef* logger = systems.Find(10);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->nDriverId, 150133);
    EXPECT_EQ(logger->nType, 15);
    EXPECT_STREQ(logger->szName, "ASCII Logger");
    EXPECT_EQ(logger->nAttr3, 1);
    id = -7;
    EnsureAsciiLoggerSystem(systems, id);
    // The second call finds the logger and adds nothing. It does not report the logger's id
    // either, so a caller cannot rely on the variable being set.
    EXPECT_EQ(id, -7);
    EXPECT_EQ(systems.GetCount(), 2);

    sCounterState state{5, 3, 0, 0};
    int32_t target = 0;
    // The limit 2 is below the first counter 5, so that counter goes back to 0. With no source
    // pointer the target takes the last argument, 11.
    EXPECT_TRUE(UpdateCounterState(state, &target, nullptr, 2, 11)); // limit below the first counter
    EXPECT_EQ(target, 11);
    EXPECT_EQ(state.nFirst, 0);
    const int32_t same = 11;
    // Target and source are both 11 and the first counter is no longer above the limit, so no
    // change is reported.
    EXPECT_FALSE(UpdateCounterState(state, &target, &same, 2, 0));
    state.nThird = 9;
    // A third counter other than 0 is enough for a change to be reported, even without a target.
    EXPECT_TRUE(UpdateCounterState(state, nullptr, &same, 2, 0));
    int32_t value = 4;
    const int32_t other = 6;
    // The source pointer wins over the value 4, so the target becomes 6. With neither pointer
    // given there is nothing to change.
    EXPECT_TRUE(UpdateValue(value, &target, &other));
    EXPECT_EQ(target, 6);
    EXPECT_FALSE(UpdateValue(value, nullptr, nullptr));

    // The flag selects the mapping: 26 is reached from 3 with true but from 4 with false.
    EXPECT_EQ(MapLegacyCode(3, true), 26);
    EXPECT_EQ(MapLegacyCode(6, true), 7);
    EXPECT_EQ(MapLegacyCode(2, false), 1);
    EXPECT_EQ(MapLegacyCode(4, false), 26);
}

// Builds a 72-byte datum record: number at 0, datum name at 4, ellipsoid name at 23, semi-major
// axis at 48, its unit in metres at 56 and the inverse flattening at 64. The names are copied
// without a terminator and end at the zeros of the fresh vector, so a datum name must stay below
// 19 characters and an ellipsoid name below 25.
std::vector<uint8_t> ellipsoid(int32_t number, const char* datum, const char* name, double a, double unit, double f)
{
    std::vector<uint8_t> r(72, 0);
    set_i32(r.data(), 0, number);
    std::memcpy(r.data() + 4, datum, std::strlen(datum));
    std::memcpy(r.data() + 23, name, std::strlen(name));
    set_f64(r.data(), 48, a);
    set_f64(r.data(), 56, unit);
    set_f64(r.data(), 64, f);
    return r;
}

TEST(DatumRecords, Classification)
{
    const auto wgs = ellipsoid(1, "WGS84", "WGS 84", 6378137.0, 1.0, 298.257223563);
    const auto itrf = ellipsoid(2, "ITRF2014", "GRS 1980", 6378137.0, 1.0, 298.257222101);
    // The same ellipsoid given in kilometres: 6378.137 x 1000 is 6378137 m.
    const auto etrs = ellipsoid(3, "ETRS89", "GRS 1980", 6378.137, 1000.0, 298.257222101);
    // The results are grades, not yes or no: 4 is the highest seen here, 1 stands for a different
    // datum and -1 for a null record. The second argument can shift the grade of one and the same
    // record.
    EXPECT_EQ(CheckWgs84Datum(nullptr, 2), -1);
    EXPECT_EQ(CheckWgs84Datum(wgs.data(), 2), 4);
    EXPECT_EQ(CheckWgs84Datum(wgs.data(), 3), 3);
    EXPECT_EQ(CheckWgs84Datum(itrf.data(), 2), 1);
    EXPECT_EQ(CheckGrs80Datum(itrf.data(), 1), 4);
    EXPECT_EQ(CheckGrs80Datum(etrs.data(), 1), 3);
    EXPECT_EQ(CheckGrs80Datum(etrs.data(), 0), 4);
    EXPECT_EQ(CheckGrs80DatumName(itrf.data(), true), 3);
    EXPECT_EQ(CheckGrs80DatumName(etrs.data(), true), 4);
    EXPECT_EQ(CheckItrfDatum(itrf.data(), "ITRF2014"), 4);
    // Another ITRF realisation still gets 3, while a datum outside ITRF gets 1.
    EXPECT_EQ(CheckItrfDatum(itrf.data(), "ITRF2008"), 3);
    EXPECT_EQ(CheckItrfDatum(etrs.data(), "ITRF2014"), 1);

    EXPECT_TRUE(IsSameEllipsoid(itrf.data(), etrs.data())); // a x unit compared
    // The ellipsoids agree, but a datum must also match by name.
    EXPECT_FALSE(IsSameDatum(itrf.data(), etrs.data()));
    const auto itrf_lower = ellipsoid(5, "itrf2014", "grs 1980", 6378137.0, 1.0, 298.257222101);
    EXPECT_TRUE(IsSameDatum(itrf.data(), itrf_lower.data())); // words without regard to case

    auto feet = ellipsoid(4, "X", "Y", 6378137.0, 0.3048, 298.0);
    // With a unit of 0.3048 this axis would be about 1944056 m, far too short for the Earth; the
    // figure is already in metres, so the unit becomes 1. The kilometre record gives a plausible
    // axis and keeps its 1000.
    NormaliseEllipsoidUnit(feet.data());
    EXPECT_EQ(get_f64(feet.data(), 56), 1.0);
    auto km = etrs;
    NormaliseEllipsoidUnit(km.data());
    EXPECT_EQ(get_f64(km.data(), 56), 1000.0);
}

TEST(HeightModels, IdsAndBlocks)
{
    // The level id fills the upper 16 bits and the geoid id the lower: 1003 * 65536 + 5 =
    // 65732613. A level of 0 is replaced by 1000. A geoid id of 0 or -1 is returned as it is and
    // the level is ignored.
    EXPECT_EQ(MakeHeightModelId(5, 1003), (1003 << 16) | 5);
    EXPECT_EQ(MakeHeightModelId(5, 0), (1000 << 16) | 5);
    EXPECT_EQ(MakeHeightModelId(0, 1003), 0);
    EXPECT_EQ(MakeHeightModelId(-1, 1003), -1);
    EXPECT_EQ(GetLevelModelIdPart((1003 << 16) | 5), 1003);
    // A number without an upper half may itself be a level id, as 1500 is, and is then returned
    // unchanged. A plain geoid id such as 5 gives the default level 1000.
    EXPECT_EQ(GetLevelModelIdPart(1500), 1500);
    EXPECT_EQ(GetLevelModelIdPart(5), 1000);
    EXPECT_EQ(GetGeoidModelIdPart((1003 << 16) | 5), 5);
    // 999 and 1999 are outside the ranges; the last valid ids are 998 and 1998.
    EXPECT_TRUE(IsGeoidModelId(998));
    EXPECT_FALSE(IsGeoidModelId(999));
    EXPECT_TRUE(IsLevelModelId(1998));
    EXPECT_FALSE(IsLevelModelId(1999));

    uint8_t block[576];
    InitHeightModelBlock(block, 2);
    set_i32(block, 8, 5);
    set_i32(block, 4, -2);
    put_text(block, 12, 260, "C:/models/geoid.PRO");
    set_i32(block, 280, 0);
    put_text(block, 284, 260, "level.pro");
    // Normalising drops the folder and replaces the extension, also when it is in capitals. A
    // level id of 0 becomes 1000 and its file name is emptied, as that default level has no file.
    NormaliseHeightModelBlock(block, true);
    EXPECT_EQ(get_i32(block, 4), -3);
    EXPECT_EQ(get_text(block, 12, 261), "geoid.sgfvom");
    EXPECT_EQ(get_i32(block, 280), 1000);
    EXPECT_EQ(get_text(block, 284, 261), "");
    // This function keeps the folder and turns forward slashes into backslashes, unlike the
    // normalised block above.
    EXPECT_EQ(HeightModelFileName("a/b\\c.pro", false), "a\\b\\c.sgfvom");
}

} // namespace
