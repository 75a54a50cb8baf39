// The upgrade chain: a set-up file that Python's struct wrote with one record of every retired
// type and layout; each step's result checked field by field against the layout rules.
#include "foundation/units/units_library.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/tests/setup_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace setup_record;
using setup_test::Fixture;

// Metres in a US survey foot, 1200/3937, rounded to ten decimals. The rounding is off by about
// 1.2e-12, more than the 1e-12 allowed below, so the unit library must use this same rounded
// value.
constexpr double kUsFoot = 0.3048006096;

// Reads the whole set-up again for each test, so every test sees a freshly upgraded list and none
// depends on another. The result of the read is only kept here; the first test checks it.
class Upgrades : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stands before the file is opened, because the CFile constructor throws when it cannot
        // open one.
        SETUP_REQUIRE_FIXTURES();
        CFile file(Fixture("upgrade_all.set").c_str(), CFile::modeRead);
        ok = list.ReadBlock(file, FALSE, 2);
    }
    // Reading the set-up selects its survey unit for the whole process. Both units go back to 1 so
    // that later tests do not calculate in US feet.
    void TearDown() override
    {
        SetUnit(1);
        SetAngUnit(1);
    }
    // Finds the n-th record of a type, counted from 1, and names type and position in the failure
    // message. The pointer leads into the list, so it holds only while the record stays there.
    const uint8_t* one(int32_t rec_id, int n = 1) const
    {
        const uint8_t* r = list.FindRecord(rec_id, n);
        EXPECT_NE(r, nullptr) << "record " << rec_id << " #" << n;
        return r;
    }
    CHdrList list;
    int ok = 0;
};

TEST_F(Upgrades, ChainAcceptsTheSetUpAndLeavesOnlyCurrentLayouts)
{
    EXPECT_EQ(ok, 1);
    // Some of these types are also stations on the way: 25 becomes 166 and then 267. Finding no
    // 166 thus shows that the chain ran on to its end and did not stop after one step.
    const std::vector<int32_t> retired = {1,   14,  25,  26,  29,  34,  35,  36,  37,  38,  40,  41,  63,  64,  73,
                                          76,  125, 128, 142, 144, 154, 157, 160, 162, 163, 164, 166, 170, 177, 180,
                                          181, 182, 190, 191, 192, 196, 199, 203, 205, 218, 257, 19};
    for (int32_t r : retired)
        EXPECT_FALSE(list.HasRecord(r)) << r;
    for (POSITION p = list.GetHeadPosition(); p;) {
        const sHdrEntry* e = list.GetNextEntry(p);
        // The catalogue gives the current size of each type, so a record left in an old layout
        // shows up here even if its type is still in use.
        EXPECT_EQ(e->Size, GetHeaderRecordSize(e->RecId)) << e->RecId;
        EXPECT_EQ(e->Link, -1);
    }
    EXPECT_NEAR(GetConvToMeters(), kUsFoot, 1e-12); // step 1: the survey unit selected
}

TEST_F(Upgrades, NamesObjectsAndShapes)
{
    const uint8_t* line = one(176);
    EXPECT_EQ(get_text(line, 0, 81), std::string(16, 'L'));
    EXPECT_EQ(get_i32(line, 84), 321);
    EXPECT_EQ(get_text(line, 88, 32), "remark");

    const uint8_t* object = one(267); // 25 -> 166 -> 267 and its shape
    EXPECT_EQ(get_i32(object, 0), 41);
    // 35 letters are the longest text the 36-byte field can hold with its terminator.
    EXPECT_EQ(get_text(object, 4, 36), std::string(35, 'A'));
    EXPECT_EQ(get_i32(object, 40), 41);
    EXPECT_EQ(get_i32(object, 72), 148);
    std::vector<uint8_t> points;
    ASSERT_TRUE(list.GetObjectShape(41, points));
    ASSERT_EQ(points.size(), 100u * 28u); // a count of 250 takes the 100 points the old record holds
    // Looks at the last point kept: index 99 starts at 2772 and its field at 24 lies at 2796, just
    // inside the 2800 bytes.
    EXPECT_EQ(get_i32(points.data(), 99 * 28 + 24), 99 + 6);
    const uint8_t* shape = one(268);
    EXPECT_EQ(get_i32(shape, 4), 1);
    EXPECT_EQ(get_i32(shape, 288), 63);
    EXPECT_EQ(get_f64(shape, 352), 1.0);
    EXPECT_EQ(get_f64(shape, 320), 0.0);

    const uint8_t* streamer = one(167);
    EXPECT_EQ(get_i32(streamer, 0), 202);
    EXPECT_EQ(get_i32(streamer, 64), 76);
    EXPECT_EQ(get_i32(streamer, 68), 3);
    // Entries of 28 bytes start at 72. Index 2 at offset 128 is the last of the three, and index 3
    // at 156 must have stayed zero.
    EXPECT_EQ(get_i32(streamer, 72 + 2 * 28), 2);
    EXPECT_EQ(get_i32(streamer, 72 + 3 * 28), 0);
}

TEST_F(Upgrades, GeodeticRecords)
{
    const uint8_t* shift = one(206);
    // The old record packed three values into one word. 0xA50B has the low byte 0x0B, which gives
    // bit 0 = 1 and 0x0B >> 1 = 5, and the high byte 0xA5 = 165.
    EXPECT_EQ(get_i32(shift, 8), 1);    // bit 0 of 0xA50B
    EXPECT_EQ(get_i32(shift, 16), 5);   // bits 1 to 7
    EXPECT_EQ(get_i32(shift, 20), 165); // bits 8 to 15
    EXPECT_EQ(get_f64(shift, 32), 1.0);
    EXPECT_EQ(get_f64(shift, 80), 7.0);
    // The companions completed for the datum pair (step 32), with the rates record's head copied.
    EXPECT_NE(list.FindDatumShiftSetting(2, 1), nullptr);
    EXPECT_NE(list.FindDatumEpochSetting(1, 2), nullptr);
    // The same 165 as at offset 20 of the shift: the companion takes it from there.
    EXPECT_EQ(get_i32(list.FindDatumEpoch(1, 2), 20), 165);

    const uint8_t* chart = one(228);
    EXPECT_EQ(get_i32(chart, 8), -999);
    EXPECT_EQ(get_i32(chart, 16 + 8), 5);      // geoid model
    EXPECT_EQ(get_i32(chart, 16 + 280), 1000); // no level model
    EXPECT_EQ(get_f64(chart, 16 + 552), 1.25);
    EXPECT_EQ(get_i32(chart, 16 + 4), -3);     // step 34: the model's datum selector resolved
    // The expected values all differ, so a field copied to a wrong offset cannot pass unnoticed.
    const uint8_t* copied = one(228, 2);
    EXPECT_EQ(get_i32(copied, 4), 61);
    EXPECT_EQ(get_i32(copied, 8), 62);
    EXPECT_EQ(get_i32(copied, 16), 7);
    EXPECT_EQ(get_i32(copied, 600), 8);
    EXPECT_EQ(get_i32(copied, 1168), 63);

    EXPECT_EQ(get_f64(one(13), 56), 1.0); // the foot factor of an earth-sized axis normalised

    const uint8_t* tangent = one(21); // Lambert record under projection type 12
    // The first two values are compared with a tolerance, which leaves room for rounding in the
    // conversion; the scale 0.9996 must arrive unchanged.
    EXPECT_DOUBLE_EQ(get_f64(tangent, 32), -52500.0);
    EXPECT_NEAR(get_f64(tangent, 40), 10.26, 1e-12);
    EXPECT_EQ(get_i32(tangent, 0), 1);
    EXPECT_EQ(get_i32(tangent, 28), 8);
    EXPECT_EQ(get_i32(tangent, 48), 9);
    EXPECT_EQ(get_f64(tangent, 64), 0.9996);
}

TEST_F(Upgrades, SmallRecords)
{
    EXPECT_EQ(get_i32(one(215), 0), 0);

    // Looked up by number and not by position, because other steps, such as the one for dredging,
    // add reference points to the same list.
    const uint8_t* point = list.FindReferencePoint(3);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(get_f32(point, 12), 12.5f);
    EXPECT_EQ(get_text(point, 32, 70), "ref point");
    const uint8_t* point2 = list.FindReferencePoint(4);
    ASSERT_NE(point2, nullptr);
    EXPECT_EQ(get_i32(point2, 4), 10);
    EXPECT_EQ(get_f32(point2, 12), 7.5f);
    EXPECT_EQ(get_text(point2, 32, 70), "second point");

    EXPECT_EQ(get_i32(one(213), 28), 102);
    const uint8_t* squat_point = one(214);
    EXPECT_EQ(get_i32(squat_point, 4), 0);
    EXPECT_EQ(get_i32(squat_point, 12), 3);
    EXPECT_EQ(get_f64(squat_point, 16), 4.5);
    EXPECT_EQ(get_i32(squat_point, 40), 1);

    const uint8_t* svp = one(193);
    // Offset 76 counts downwards over the converted profiles: -1 for the first, -2 for the second.
    EXPECT_EQ(get_i32(svp, 76), -1);
    EXPECT_EQ(get_i32(svp, 80), 5);
    EXPECT_EQ(get_i32(svp, 88), -1);
    EXPECT_EQ(get_text(svp, 100, 29), "svp name");
    const uint8_t* svp2 = one(193, 2);
    EXPECT_EQ(get_i32(svp2, 76), -2);
    EXPECT_EQ(get_i32(svp2, 80), -1);
    EXPECT_EQ(get_f32(one(194), 20), 4.0f);
}

TEST_F(Upgrades, NodesAndDeviceRecords)
{
    const uint8_t* fixed = one(204, 2); // after the file's own 204
    EXPECT_EQ(get_text(fixed, 4, 17), "fixed node name!");
    EXPECT_EQ(get_i32(fixed, 608 + 28), 7);
    EXPECT_EQ(get_f64(fixed, 648), 200.0);
    EXPECT_EQ(get_f64(fixed, 656), 5.5);
    // The three heights belong together: 5.5 less the offset 1.5, itself kept at 672, gives 4.0.
    EXPECT_EQ(get_f64(fixed, 664), 4.0); // the height offset of record 142 subtracted
    EXPECT_EQ(get_f64(fixed, 672), 1.5);
    const uint8_t* fixed2 = one(204, 3);
    EXPECT_EQ(get_f64(fixed2, 672), 5.0);
    EXPECT_EQ(get_i32(fixed2, 32), 2);         // the block's value
    EXPECT_EQ(get_i32(fixed2, 32 + 8), 17);    // its geoid model
    EXPECT_EQ(get_f64(fixed2, 32 + 552), 0.5); // its model value

    const uint8_t* variable = list.FindVariableNodeById(10023); // folded to number 23
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(get_text(variable, 8, 17), "vnode");
    // The default is 1 cm, and 0.01 / 0.3048006096 is about 0.0328 survey feet. The field is a
    // float, hence the wider tolerance.
    EXPECT_NEAR(get_f32(variable, 44), 0.01 / kUsFoot, 1e-6); // default in survey units
    EXPECT_NEAR(get_f32(variable, 48), 0.01 / kUsFoot, 1e-6);

    const uint8_t* dgps = one(200);
    EXPECT_EQ(get_text(dgps, 8, 9), "dgps");
    EXPECT_EQ(get_i32(dgps, 20), 3);
    EXPECT_EQ(get_i32(dgps, 60), 5);
    EXPECT_FLOAT_EQ(get_f32(dgps, 84), 0.7f);
    EXPECT_EQ(get_text(dgps, 88, 11), "corr");
    // This text starts right behind the previous field, 88 + 11 = 99, so an overlong copy there
    // would damage it.
    EXPECT_EQ(get_text(dgps, 99, 11), "format");

    const uint8_t* usbl = one(202);
    EXPECT_EQ(get_i32(usbl, 16), 1);
    EXPECT_EQ(get_i32(usbl, 28), 9);
    EXPECT_EQ(get_i32(usbl, 44), 13);
    EXPECT_EQ(get_i32(usbl, 48), 23); // the variable node at the old node's origin
    const uint8_t* usbl2 = one(195);
    EXPECT_EQ(get_i32(usbl2, 8), 30);
    EXPECT_EQ(get_i32(usbl2, 28), 14);
    // 3 feet become 0.9144 m with the international foot. The survey foot would give 0.9144018,
    // which this comparison rejects, so the two feet must not be mixed up.
    EXPECT_FLOAT_EQ(get_f32(usbl2, 52), 3.0f * 0.3048f); // feet to metres by the unit factors
    EXPECT_FLOAT_EQ(get_f32(usbl2, 64), 0.125f);
    const uint8_t* usbl3 = one(260);
    EXPECT_EQ(get_i32(usbl3, 0), 1); // mode field: no linked source
    EXPECT_EQ(get_i32(usbl3, 12), 23);
    EXPECT_EQ(get_text(usbl3, 27, 11), "usbl two");
}

TEST_F(Upgrades, GnssPositions)
{
    // One position comes from record 73 and one from 181, in that order; the lookups by position
    // below depend on it.
    ASSERT_EQ(list.GetRecordCount(258), 2);
    const uint8_t* from73 = one(258);
    EXPECT_EQ(get_i32(from73, 0), 1);
    EXPECT_EQ(get_i32(from73, 8), 6);
    EXPECT_EQ(get_f32(from73, 612), 0.2f);
    // Two conversions in float leave a small rounding error, so an exact comparison would be too
    // strict here.
    EXPECT_NEAR(get_f32(from73, 620), 0.5, 1e-6); // via survey units back to metres
    EXPECT_EQ(get_text(from73, 632, 37), "gnss73");
    EXPECT_EQ(get_i32(from73, 32), 2);     // receiver type 6 - 4
    EXPECT_EQ(get_i32(from73, 36), 2);     // no geoid model: the reference codes take the type
    // The datum block starts at 32 in this record, so 312 is its level model at 32 + 280. As in
    // the chart record, 1000 means that there is none.
    EXPECT_EQ(get_i32(from73, 312), 1000);
    const uint8_t* from181 = one(258, 2);
    EXPECT_EQ(get_i32(from181, 32 + 8), 7);
    EXPECT_EQ(get_i32(from181, 36), -3); // -2 for a geoid model, resolved by the name refresh
    EXPECT_EQ(get_text(from181, 632, 37), "g181");
}

TEST_F(Upgrades, SounderMotionMultibeamAndTransducers)
{
    const uint8_t* sounder = one(219);
    // The field is 1 because this source has no link; the test with linked records expects 0 in
    // the same place.
    EXPECT_EQ(get_i32(sounder, 0), 1);
    EXPECT_EQ(get_i32(sounder, 8), 7);
    EXPECT_EQ(get_i32(sounder, 12), 0); // no variable node at those offsets
    EXPECT_EQ(get_f32(sounder, 20), 0.75f);
    EXPECT_EQ(get_i32(sounder, 28), 9);
    EXPECT_EQ(get_text(sounder, 32, 32), "sounder");
    EXPECT_EQ(get_i32(sounder, 92), 10);
    const uint8_t* sounder2 = one(219, 2);
    EXPECT_EQ(get_i32(sounder2, 12), 3);
    EXPECT_EQ(get_text(sounder2, 64, 11), "txt");
    EXPECT_EQ(get_i32(sounder2, 76 + 28), 7);
    EXPECT_EQ(get_i32(sounder2, 108 + 76), 19);

    // One motion record gathers data from several old ones, such as 154 and 41. The step has to
    // read those before they are removed from the list.
    const uint8_t* motion = one(226);
    EXPECT_EQ(get_i32(motion, 0), 1);
    EXPECT_EQ(get_i32(motion, 12), 55); // from record 154
    EXPECT_EQ(get_i32(motion, 36), 8);
    EXPECT_EQ(get_f64(motion, 48), 2.5);
    EXPECT_EQ(get_f32(motion, 56), 20.0f);
    EXPECT_EQ(get_text(motion, 72, 22), "prh");
    EXPECT_EQ(get_text(motion, 105, 73), "long motion name"); // from record 41
    EXPECT_EQ(get_f32(motion, 204), 0.3f);

    const uint8_t* multibeam = one(220);
    EXPECT_EQ(get_i32(multibeam, 0), 2);
    EXPECT_EQ(get_i32(multibeam, 4), 12);
    // A 16-bit field whose two bytes differ, so swapped bytes would be noticed.
    EXPECT_EQ(get_u16(multibeam, 8), 0x1234);
    EXPECT_EQ(get_i32(multibeam, 36), 3);
    EXPECT_EQ(get_i32(multibeam, 52), 7);
    EXPECT_EQ(get_i32(multibeam, 76), 11);
    EXPECT_EQ(get_f32(multibeam, 92), 180.0f);
    EXPECT_EQ(get_i32(multibeam, 112), 15);

    const uint8_t* transducer = one(221);
    EXPECT_EQ(get_i32(transducer, 0), 2);
    EXPECT_EQ(get_i32(transducer, 4), 14);
    EXPECT_EQ(get_f64(transducer, 48), 8.5);
    EXPECT_EQ(get_i32(transducer, 68), 12);
    EXPECT_EQ(get_f64(transducer, 72), 13.5);
    EXPECT_EQ(get_i32(transducer, 80), 14);
}

TEST_F(Upgrades, SystemNumbersPpsAndDredging)
{
    ASSERT_EQ(list.GetRecordCount(238), 2); // system 32 existed already
    EXPECT_EQ(get_i32(one(238), 0), 1);
    // New system numbers run 31, 33, 34, 35, 36: the used 32 is skipped and record 265 takes two.
    // They depend on the order of the steps, so moving a step changes the numbers expected here.
    EXPECT_EQ(get_i32(one(238, 2), 4), 31);
    EXPECT_EQ(get_i32(one(254), 4), 33);
    const uint8_t* sbp = one(265);
    EXPECT_EQ(get_i32(sbp, 4), 34);
    EXPECT_EQ(get_i32(sbp, 8), 35);
    EXPECT_EQ(get_i32(sbp, 12), 1);
    EXPECT_EQ(get_i32(one(266), 0), 36);

    const uint8_t* pps = one(249);
    EXPECT_EQ(get_i32(pps, 0), 1);
    EXPECT_EQ(get_i32(pps, 16), 1);

    // The two new points 91 and 92 are what the records 208 and 210 refer to at offset 4, so
    // points and references must be numbered together.
    EXPECT_EQ(get_i32(list.FindReferencePoint(91), 4), 12);
    EXPECT_EQ(get_i32(list.FindReferencePoint(92), 4), 12);
    ASSERT_EQ(list.GetRecordCount(208), 2);
    EXPECT_EQ(get_i32(one(208), 4), 91);
    EXPECT_EQ(get_text(one(208), 28, 32), "Upgraded System 5");
    EXPECT_EQ(get_i32(one(208, 2), 4), 92);
    // Both systems come from the same source, and the suffix keeps their names apart.
    EXPECT_EQ(get_text(one(208, 2), 28, 32), "Upgraded System 5(2)");
    ASSERT_EQ(list.GetRecordCount(210), 2);
    EXPECT_EQ(get_i32(one(210, 2), 4), 92);
    EXPECT_EQ(get_i32(one(207), 4), 1);
}

TEST_F(Upgrades, ObservationsAndQuality)
{
    const uint8_t* layback = list.FindObservationRecord(65, 70);
    ASSERT_NE(layback, nullptr);
    // Number 97 returns in the values record 68 below; this shared number connects the two, so
    // both must receive the same one.
    EXPECT_EQ(get_i32(layback, 0), 97);
    const uint8_t* height = one(78);
    EXPECT_EQ(get_i32(height, 4), 93);
    EXPECT_EQ(get_i32(height, 8), 60);
    EXPECT_EQ(get_i32(height, 12), 71);
    EXPECT_EQ(get_text(height, 24, 58), "laybacknode");

    const uint8_t* values = list.FindObservationRecord(68, 70);
    EXPECT_EQ(get_i32(values, 0), 97);
    EXPECT_EQ(get_i32(values, 24), 25);
    // Byte 62 is set for the ROV depth and must stay clear for the layback.
    EXPECT_EQ(values[62], 0);
    EXPECT_EQ(list.FindObservationRecord(68, 72)[62], 1); // ROV depth

    // The value 1000 is reserved for no level model, so the old number moves up by 1000: 900 +
    // 1000 = 1900.
    EXPECT_EQ(get_i32(one(204), 32 + 280), 1900); // level lines 900 become 1900

    const uint8_t* q1 = one(129);
    const uint8_t* q2 = one(129, 2);
    EXPECT_EQ(get_i32(q1, 0), 2);
    EXPECT_EQ(get_i32(q2, 0), 1);
    EXPECT_EQ(get_i32(q2, 4), 1);
}

// Counterpart to the tests above, with records that are linked. An upgraded record must keep the
// link of the one it replaces, and some steps have to pass over linked records altogether.
TEST(UpgradesWithEvents, LinkedRecordsKeepTheirLinksAndStepsThatNeedNoLinksStayOut)
{
    SETUP_REQUIRE_FIXTURES();
    CHdrList list;
    {
        CFile file(Fixture("upgrade_linked.set").c_str(), CFile::modeRead);
        ASSERT_EQ(list.ReadBlock(file, FALSE, 1), 1);
    }
    int32_t link = 0;
    ASSERT_NE(list.FindRecordAndLink(200, 1, link), nullptr);
    // Each record expected here has a different link, 11, 12 or 13, so a link handed to the wrong
    // record would be seen.
    EXPECT_EQ(link, 11);
    ASSERT_NE(list.FindRecordAndLink(219, 2, link), nullptr);
    EXPECT_EQ(link, 12);
    EXPECT_EQ(setup_record::get_i32(list.FindRecord(219, 1), 0), 0); // a linked source: no mode field
    // The same type must disappear from the unlinked set-up, so the link alone makes the
    // difference.
    EXPECT_TRUE(list.HasRecord(125)); // linked: kept
    EXPECT_FALSE(list.HasRecord(215));
    EXPECT_EQ(setup_record::get_i32(list.FindRecord(65, 1), 0), 60); // a linked type-60 observation
    EXPECT_FALSE(list.HasRecord(78));
    ASSERT_NE(list.FindRecordAndLink(238, 1, link), nullptr);
    EXPECT_EQ(link, 13);
    // The field is 1 for the unlinked system in the other set-up and 0 here, as with the sounder.
    EXPECT_EQ(setup_record::get_i32(list.FindRecord(238, 1), 0), 0);
    // This test has no fixture class to restore the units that reading the set-up selected.
    SetUnit(1);
    SetAngUnit(1);
}

// Reads one file twice and changes only the last argument: with 1 the old positions make the read
// return 0, with 2 they are converted to record 258 and it returns 1.
TEST(UpgradesWithEvents, OldGnssPositionsRejectTheSetUpUnlessUpgradedToTheCurrentKind)
{
    SETUP_REQUIRE_FIXTURES();
    CHdrList normal;
    {
        CFile file(Fixture("upgrade_events_73.set").c_str(), CFile::modeRead);
        EXPECT_EQ(normal.ReadBlock(file, TRUE, 1), 0);
    }
    EXPECT_TRUE(normal.HasRecord(73)); // what the steps made stays
    // A second, empty list is needed, since the rejected read leaves its records behind in the
    // first.
    CHdrList forced;
    {
        CFile file(Fixture("upgrade_events_73.set").c_str(), CFile::modeRead);
        EXPECT_EQ(forced.ReadBlock(file, TRUE, 2), 1);
    }
    int32_t link = 0;
    const uint8_t* position = forced.FindRecordAndLink(258, 1, link);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(link, 4);
    // With a link the field is -1, where the position upgraded without one has 1.
    EXPECT_EQ(setup_record::get_i32(position, 0), -1);
    SetUnit(1);
    SetAngUnit(1);
}

} // namespace
