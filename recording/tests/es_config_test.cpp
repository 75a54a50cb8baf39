// The echosounder configuration: its builders over a small setup (systems, observations, nodes
// and objects), the default a-priori uncertainty against the default deviations of the setup's
// observation types, the settings-refresh rules, the DTM record queries and the transducer
// look-ups, including an empty transducer list.
#include "recording/es/es_config.h"

#include "foundation/units/units_library.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sys_def_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace es_config_test {

using namespace Vexlo::Es;
using namespace setup_record;

// Builds NIVRaESConfig from a small setup or a raw byte record and compares its answers with
// numbers worked out by hand. SetupFixture supplies the definition lists; multibeam_record
// supplies bytes whose float fields all differ, so a read from a wrong offset shows up. A builder
// reads its record together with the lists, while UpdateFromSetup brings in the DTM definition
// from which the GetDtm queries answer. The tests share no state, as each makes its own
// configuration. kRad is pi / 180, the factor from degrees to radians.
constexpr double kRad = 0.017453292519943295;

// System 7 (given type) with a multibeam observation 70 of type 98; transducer node 100 on
// object 5, whose reference node is 101; a second head on node 102.
struct SetupFixture {
    // The default type 20 gives a system of kind 2. The tests pass 1 for the singlebeam builder,
    // 27 for the header builder and 999 for a type that has no kind.
    explicit SetupFixture(int32_t system_type = 20)
    {
        sSysDef system{};
        system.nSystemId = 7;
        system.nType = system_type;
        std::strcpy(system.szName, "Sounder A");
        systems.AddCopy(system);
        sObsDef observation{};
        observation.nId = 70;
        observation.nSystemId = 7;
        observation.nType = 98;
        observation.nNodeA = 102;
        observations.AddCopy(observation);
        // Differs from observation 70 in id and type alone, so the observation id tells which of
        // the two was picked.
        sObsDef single = observation;
        single.nId = 71;
        single.nType = 50;
        observations.AddCopy(single);
        for (int32_t id : {100, 101, 102}) {
            sNodeDef node{};
            node.nId = id;
            node.nObjectId = 5;
            nodes.AddCopy(node);
        }
        sObjDef object{};
        object.nObjectId = 5;
        object.nRefNodeId = 101;
        std::strcpy(object.szName, "Vessel");
        set_f64(&object, 232, 3.25);
        set_f64(&object, 240, 1.0);
        objects.AddCopy(object);
        // These are pointers to the fixture's own members, so the fixture must outlive the calls
        // that use the lists, and a copy of it would still point into the original. Records added
        // to headers later are seen through the same pointers.
        lists = {&systems, &observations, &nodes, &objects, &headers};
    }
    CSysDefList systems;
    CObsDefList observations;
    CNodeDefList nodes;
    CObjDefList objects;
    CHdrList headers;
    EsSetupLists lists;
};

// Writes the fields at fixed byte offsets and leaves the other bytes 0. The argument changes just
// the head count at 28, so the node and the values of the second head are present in both forms.
std::vector<uint8_t> multibeam_record(bool two_heads)
{
    std::vector<uint8_t> r(360, 0);
    set_u16(r.data(), 8, 512);
    set_i32(r.data(), 28, two_heads ? 2 : 1);
    set_i32(r.data(), 32, 100);
    set_i32(r.data(), 36, 102);
    // The values lie in pairs, first head then second. The queries number them from the back:
    // value 1 of head 1 is the 5 at 56, value 2 the 3 at 48 and value 3 the 1 at 40.
    const float heads[] = {1, 2, 3, 4, 5, 6}; // floats at 40, 44, 48, 52, 56, 60
    for (int i = 0; i < 6; ++i) {
        set_f32(r.data(), 40 + 4 * static_cast<size_t>(i), heads[i]);
    }
    set_i32(r.data(), 64, 1);
    set_i32(r.data(), 68, 0);
    set_i32(r.data(), 72, 1);
    set_i32(r.data(), 76, 0);
    set_f32(r.data(), 80, 1500.0f);
    set_f32(r.data(), 84, 0.5f);
    set_f32(r.data(), 88, 1.25f);
    set_f32(r.data(), 92, 65.0f);
    set_f32(r.data(), 200, 7.0f);
    set_f32(r.data(), 204, 8.0f);
    set_i32(r.data(), 212, 2);
    set_i32(r.data(), 216, 2040);
    return r;
}

TEST(EsConfig, MultibeamBuilderReadsItsRecord)
{
    SetupFixture setup;
    const std::vector<uint8_t> r = multibeam_record(true);
    NIVRaESConfig config;
    config.BuildMultibeam(7, r.data(), r.size(), setup.lists, false);

    EXPECT_EQ(config.GetKind(), 2);
    EXPECT_EQ(config.GetSystemId(), 7);
    EXPECT_EQ(config.GetSystemName(), "Sounder A");
    EXPECT_EQ(config.GetObservationId(), 70);
    EXPECT_EQ(config.GetRecordCount(), 512);
    ASSERT_EQ(config.GetTransducerCount(), 2);
    EXPECT_EQ(config.GetTransducerNode(0)->nId, 100);
    EXPECT_EQ(config.GetTransducerNode(1)->nId, 102);
    EXPECT_EQ(config.GetTransducerNode(7)->nId, 100); // out of range: the first
    // Node 102 stands at index 1 but has the number 0, so the number is not the index. An unknown
    // node gives -1, which keeps a found 0 apart from a miss.
    EXPECT_EQ(config.FindTransducerNumber(102), 0);
    EXPECT_EQ(config.FindTransducerNumber(555), -1);
    EXPECT_EQ(config.GetNodeRecords().count(101), 1u); // the parent: the object's reference node
    EXPECT_EQ(config.GetFirstObjectName(), "Vessel");
    EXPECT_DOUBLE_EQ(config.GetObjectHeightDifference(0), 2.25);

    EXPECT_EQ(config.GetHead1Value1(), 5.0); // floats at 56, 48, 40
    EXPECT_EQ(config.GetHead1Value2(), 3.0);
    EXPECT_EQ(config.GetHead1Value3(), 1.0);
    EXPECT_EQ(config.GetHead2Value1(), 6.0); // floats at 60, 52, 44
    EXPECT_EQ(config.GetHead2Value3(), 2.0);
    EXPECT_EQ(config.GetSystemValue1(), 1.25);
    EXPECT_EQ(config.GetSystemValue2(), 0.5);
    EXPECT_EQ(config.GetSystemValue3(), 7.0);
    EXPECT_EQ(config.GetSystemValue4(), 8.0);
    // Chosen between values 1 and 2, here 1.25 and 0.5; values 3 and 4, at 7 and 8, take no part.
    EXPECT_EQ(config.GetLargerSystemValue(), 1.25);
    EXPECT_TRUE(config.GetSystemFlag1());
    EXPECT_FALSE(config.GetSystemFlag2());
    EXPECT_TRUE(config.GetSystemFlag3());
    EXPECT_FALSE(config.GetSystemFlag4());
    EXPECT_TRUE(config.UseObservedSoundVelocity());
    EXPECT_EQ(config.GetManualSoundVelocity(), 1500.0);
    EXPECT_EQ(config.GetCalibratedSoundVelocity(), 1500.0);
    EXPECT_EQ(config.GetMakerCode(), 2);
    EXPECT_EQ(config.GetModelCode(), 2040);
}

TEST(EsConfig, OneHeadRepeatsTheFirstHeadsValues)
{
    SetupFixture setup;
    const std::vector<uint8_t> r = multibeam_record(false);
    NIVRaESConfig config;
    config.BuildMultibeam(7, r.data(), r.size(), setup.lists, false);
    EXPECT_EQ(config.GetTransducerCount(), 1);
    // The record still holds 6 and 2 for the second head, so the expected answers 5 and 1 show
    // that the head count decides, not the bytes.
    EXPECT_EQ(config.GetHead2Value1(), config.GetHead1Value1());
    EXPECT_EQ(config.GetHead2Value3(), config.GetHead1Value3());
}

// The default a-priori uncertainty: squares of the default deviations of the setup's
// observation types (lengths in the survey unit, angles in radians).
TEST(EsConfig, DefaultAprioriUncertaintyByKind)
{
    const auto sd = [](int32_t type, int32_t unit) { return double(GetDefaultObsStdDevInUnit(type, unit, 0.0)); };
    for (const int32_t system_type : {20, 999}) {
        SCOPED_TRACE(system_type);
        SetupFixture setup(system_type);
        NIVRaESConfig config;
        // No record is read here, so the system flags stay clear and the elements that depend on
        // them are expected to be 0.
        config.SetSystem(7, 98, setup.lists);
        const bool kind2 = system_type == 20;
        EXPECT_EQ(config.GetKind(), kind2 ? 2 : 0);
        const TpuVariances v = config.DefaultTpuVariances();
        // Elements 0 and 1 are plain angles in radians. The squares begin at element 2, where
        // 0.0225 is 0.15 squared for kind 2.
        EXPECT_DOUBLE_EQ(v[0], (kind2 ? 1.5 : 10.0) * kRad);
        EXPECT_DOUBLE_EQ(v[1], M_PI);
        EXPECT_DOUBLE_EQ(v[2], kind2 ? 0.0225 : 1.0);
        EXPECT_DOUBLE_EQ(v[3], std::pow(sd(kind2 ? 54 : 50, 25), 2));
        EXPECT_DOUBLE_EQ(v[4], std::pow(5 * sd(81, 25), 2));
        EXPECT_DOUBLE_EQ(v[5], std::pow(sd(81, 25), 2));
        EXPECT_EQ(v[6], 0.0);
        EXPECT_EQ(v[7], 0.0);
        EXPECT_DOUBLE_EQ(v[8], std::pow(sd(47, 5), 2));
        EXPECT_EQ(v[10], 0.0); // system flag 2 clear
        EXPECT_DOUBLE_EQ(v[11], std::pow(sd(46, 5), 2));
        EXPECT_EQ(v[13], 0.0); // system flag 1 clear
        EXPECT_DOUBLE_EQ(v[15], std::pow(sd(11, 5), 2));
        EXPECT_EQ(v[16], 0.0); // system flag 3 clear
    }
}

TEST(EsConfig, TpuCodesOverrideTheDefaults)
{
    SetupFixture setup;
    std::vector<uint8_t> r = multibeam_record(false);
    set_i32(r.data(), 116, 2); // a flag bit among the low four
    // Code n goes to element n - 1: code 5 with 0.3 to element 4, code 17 with 0.04 to element 16.
    // Code 0 names no element.
    const std::pair<uint8_t, float> codes[] = {{3, 0.2f}, {5, 0.3f}, {10, 0.5f}, {17, 0.04f}, {0, 99.0f}};
    for (size_t i = 0; i < std::size(codes); ++i) {
        set_u8(r.data(), 184 + i, codes[i].first);
        set_f32(r.data(), 120 + 4 * i, codes[i].second);
    }
    NIVRaESConfig config;
    // A factor of 1.0 leaves lengths unscaled, so 0.3 is squared as it stands to 0.09.
    config.SetUnitToMetres(1.0);
    config.BuildMultibeam(7, r.data(), r.size(), setup.lists, false);
    TpuVariances v{};
    config.GetTpuVariances(v);
    EXPECT_NEAR(v[0], 1.25 * kRad, 1e-12);       // the larger system value
    EXPECT_NEAR(v[1], 65.0 * kRad, 1e-12);       // the record's angle
    EXPECT_NEAR(v[4], 0.3 * 0.3, 1e-7);          // code 5: a length
    EXPECT_NEAR(v[9], std::pow(0.5 * kRad, 2), 1e-12); // code 10: an angle
    EXPECT_NEAR(v[16], 0.04 * 0.04, 1e-9);       // code 17: the last length
}

TEST(EsConfig, SinglebeamWithoutSoundVelocitiesTakesTheDefault)
{
    SetupFixture setup(1);
    // The zero bytes matter: no sound velocity is stored, so the builder must supply the manual
    // one itself, while the calibrated one is expected to stay 0.
    std::vector<uint8_t> r(352, 0);
    set_i32(r.data(), 24, 25); // survey unit
    set_f32(r.data(), 188, 0.75f);
    set_i32(r.data(), 192, 2);
    set_i32(r.data(), 92, 1);
    NIVRaESConfig config;
    config.BuildSinglebeam(7, r.data(), r.size(), setup.lists);
    EXPECT_EQ(config.GetKind(), 1);
    EXPECT_DOUBLE_EQ(config.GetManualSoundVelocity(), MetersToUnits(1485.0));
    EXPECT_EQ(config.GetCalibratedSoundVelocity(), 0.0);
    EXPECT_FALSE(config.UseObservedSoundVelocity());
    EXPECT_EQ(config.GetManualDraft(), 0.75);
    EXPECT_EQ(config.GetSystemMode(), 2);
    EXPECT_TRUE(config.GetSystemFlag3());
    ASSERT_EQ(config.GetTransducerCount(), 1);
    EXPECT_EQ(config.GetTransducerNode(0)->nId, 102); // the observation's node
    EXPECT_EQ(config.GetRecordCount(), 1);
}

TEST(EsConfig, UpdateFromSetupKeepsAManualVelocityOfZeroOut)
{
    SetupFixture setup(1);
    NIVRaESConfig config;
    config.SetSystem(7, 50, setup.lists);
    sEsDtmDef dtm{};
    dtm.Init();
    dtm.wSvMode = 1;
    dtm.soundvelo_manual_used = 1490.0f;
    dtm.soundvelo_manual_cal = 1480.0f;
    dtm.nSvObsId = 33;
    dtm.sbe_manual_draft = 1.5f;
    config.UpdateFromSetup(&setup.objects, &dtm);
    EXPECT_FALSE(config.UseObservedSoundVelocity());
    EXPECT_EQ(config.GetManualSoundVelocity(), 1490.0);
    EXPECT_EQ(config.GetCalibratedSoundVelocity(), 1480.0);
    EXPECT_EQ(config.GetSvObservationId(), 33);
    EXPECT_EQ(config.GetManualDraft(), 1.5);
    EXPECT_EQ(config.GetDtmSoundVelocityObsId(), 33);

    // A manual velocity of 0 counts as not given. After the next refresh the configuration keeps
    // 1490 as its own value, while the query that reads the definition answers the 0.
    dtm.soundvelo_manual_used = 0.0f;
    dtm.wSvMode = 0;
    config.UpdateFromSetup(&setup.objects, &dtm);
    EXPECT_EQ(config.GetManualSoundVelocity(), 1490.0);
    EXPECT_TRUE(config.UseObservedSoundVelocity());
    EXPECT_EQ(config.GetDtmManualSoundVelocity(), 0.0);
}

TEST(EsConfig, DtmRecordQueries)
{
    sEsDtmDef dtm{};
    dtm.Init();
    set_i32(&dtm, 12, 2);
    set_i32(&dtm, 352, 7);     // outside 1..6
    set_i32(&dtm, 388, 2);
    set_f64(&dtm, 392, 4.5);
    set_i32(&dtm, 384, 1);     // bit 0
    set_u32(&dtm, 960, (1u << 15) | (1u << 19) | (1u << 2));
    // Above 127, so a signed read would answer -56 instead of 200.
    set_u8(&dtm, 465, 200);
    set_f32(&dtm, 448, 0.25f);
    std::strcpy(reinterpret_cast<char*>(&dtm) + 320, "4-6");
    NIVRaESConfig config;
    // Set before the refresh, because UpdateFromSetup brings in the transducer table for the maker
    // and model known at that moment.
    config.SetMakerModel(2, 2045);
    config.UpdateFromSetup(nullptr, &dtm);

    EXPECT_TRUE(config.IsDtmInt12Two());
    EXPECT_EQ(config.GetDtmMode352(), 0);
    EXPECT_EQ(config.GetDtmMode388(), 2);
    EXPECT_EQ(config.GetDtmDouble392(), 4.5);
    EXPECT_TRUE(config.TestDtmFlag384Bit0(0));
    EXPECT_FALSE(config.TestDtmFlag384Bit0(1));
    EXPECT_FALSE(config.TestDtmFlag384Bit1(0));
    EXPECT_TRUE(config.GetDtmFlag960Bit15());
    EXPECT_TRUE(config.GetDtmFlag960Bit19());
    EXPECT_TRUE(config.GetDtmFlag960Bit2());
    EXPECT_FALSE(config.GetDtmFlag960Bit3());
    EXPECT_EQ(config.GetDtmByteAsDouble465(), 200.0);
    EXPECT_EQ(config.GetDtmFloat448(), 0.25);
    EXPECT_TRUE(config.HasDtmKey(5, 0));
    EXPECT_FALSE(config.HasDtmKey(7, 0));
    EXPECT_TRUE(config.HasDtmKey(15, 2)); // 15 / 3 = 5
    // The key is divided by the second argument plus 1, so -1 would mean a division by 0; the
    // query must answer false instead.
    EXPECT_FALSE(config.HasDtmKey(15, -1));
    // The largest divisor leaves a quotient of 0 (found by fuzzing: divisor + 1 overflowed).
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // 2147483647 / 2147483648 is 0 in integers, so the answer must agree with the one for key 0
    // undivided.
    EXPECT_EQ(config.HasDtmKey(kMax, kMax), config.HasDtmKey(0, 0));
    // The transducer table of the maker and model comes with the settings.
    ASSERT_EQ(config.GetTransducerOffsets().size(), 1u);
    EXPECT_DOUBLE_EQ(config.GetTransducerOffsetAt(0).x, 0.04);
    EXPECT_EQ(config.GetTransducerOffsetAt(3), Offset3{});
    EXPECT_DOUBLE_EQ(config.GetStoredModelOffset().y, -0.046);

    struct WeightCase {
        uint8_t stored;
        // The weight is 1 - stored / 100, not below 0: 25 gives 0.75, while 250 would give -1.5
        // and is held at 0.
        double weight;
    } weights[] = {{0, 1.0}, {25, 0.75}, {100, 0.0}, {250, 0.0}};
    for (const WeightCase& w : weights) {
        set_u8(&dtm, 876, w.stored);
        config.UpdateFromSetup(nullptr, &dtm);
        EXPECT_DOUBLE_EQ(config.GetDtmWeight876(), w.weight) << int(w.stored);
    }
}

TEST(EsConfig, EmptyConfigurationHasNoTransducerOrObject)
{
    NIVRaESConfig config;
    EXPECT_EQ(config.GetTransducerCount(), 0);
    // In a filled list an index out of range falls back to the first transducer. An empty list has
    // none to fall back on, so the answer is null.
    EXPECT_EQ(config.GetTransducerNode(0), nullptr);
    EXPECT_EQ(config.GetTransducerNumber(0), -1);
    EXPECT_EQ(config.GetObjectRecord(0), nullptr);
    EXPECT_EQ(config.GetFirstObjectName(), "");
    EXPECT_EQ(config.GetObjectHeightDifference(0), 0.0);
    EXPECT_EQ(config.GetFirstListEntry(0), nullptr);
    EXPECT_EQ(config.GetManualSoundVelocity(), 1485.0);
    EXPECT_TRUE(config.UseObservedSoundVelocity());
}

TEST(EsConfig, DerivedValues)
{
    SetupFixture setup(27);
    std::vector<uint8_t> r(192, 0);
    set_i32(r.data(), 80, 1); // system code 1
    set_i32(r.data(), 68, 0);
    set_f64(r.data(), 72, 1470.0);
    NIVRaESConfig config;
    // Half a metre per unit makes a conversion visible: 1500 metres per second become 1500 / 0.5 =
    // 3000 units.
    config.SetUnitToMetres(0.5);
    config.BuildHeaderTransducers(7, r.data(), r.size(), setup.lists);
    EXPECT_EQ(config.GetSystemCode(), 1);
    EXPECT_EQ(config.ReduceHeight(1, 2, 3), 6.0);
    EXPECT_EQ(config.SelectSoundVelocity(1500.0), 3000.0); // metres per second to units
    EXPECT_EQ(config.SelectSoundVelocity(0.0), 1470.0);
    // Comes back unscaled, unlike the 3000 that SelectSoundVelocity gives for the same input.
    EXPECT_EQ(config.SelectCalibrationSoundVelocity(1500.0), 1500.0);

    struct Map {
        int32_t in, kind;
    } maps[] = {{1, 1}, {20, 2}, {26, 3}, {27, 4}, {35, 5}, {29, 6}, {45, 7}, {47, 8}, {2, 0}};
    // Type 2 has no kind and gives 0. The way back is skipped for it, as 0 does not lead to a
    // type.
    for (const Map& m : maps) {
        EXPECT_EQ(KindFromSystemType(m.in), m.kind);
        if (m.kind != 0) {
            EXPECT_EQ(SystemTypeFromKind(m.kind), m.in);
        }
    }
    EXPECT_EQ(SystemTypeFromKind(9), 0);
    EXPECT_EQ(SystemCodeFromSetup(3), 2);
    EXPECT_EQ(SystemCodeFromSetup(2), 0);
    EXPECT_EQ(SystemModeFromSetup(3), 0);
}

TEST(EsConfig, HeaderTransducersComeFromRecords171OfTheSystem)
{
    SetupFixture setup(27);
    // Adds a header record 171 for one transducer: system id at 0, node id at 4 and the transducer
    // number as text from 16.
    const auto add171 = [&](int32_t system, int32_t node, const char* number) {
        uint8_t rec[48] = {};
        set_i32(rec, 0, system);
        set_i32(rec, 4, node);
        std::strcpy(reinterpret_cast<char*>(rec) + 16, number);
        setup.headers.AddRecord(171, sizeof rec, rec, -1);
    };
    add171(7, 100, "3");
    // Belongs to system 8, so the builder must pass over it: three records, but two transducers.
    add171(8, 101, "4");
    add171(7, 102, "12");
    std::vector<uint8_t> r(192, 0);
    NIVRaESConfig config;
    config.BuildHeaderTransducers(7, r.data(), r.size(), setup.lists);
    ASSERT_EQ(config.GetTransducerCount(), 2);
    EXPECT_EQ(config.GetTransducerNumber(0), 3);
    EXPECT_EQ(config.GetTransducerNumber(1), 12);
    // The look-up goes by transducer number, not by index or node id; 12 was stored with node 102.
    EXPECT_EQ(config.FindTransducerNode(12)->nId, 102);
    EXPECT_EQ(config.GetRecordCount(), 3);
}

} // namespace es_config_test
