// The settings extractor over setup files written by tests/data/make_setup_file.py (Python's
// struct, from the stated layouts): vehicles, nodes, systems of every kind and their
// distribution to the vehicles, profiles, echosounder, tide and computation settings, the scale
// from the setup's unit to the caller's, and damaged or incomplete files.
#include "surveyconfig/extractor/settings_extractor.h"
#include "surveyconfig/extractor/vehicle_computation_record.h"
#include "surveyconfig/system_kinds.h"

#include "foundation/base/unicode.h"
#include "serialization/byte_vector_archive.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace settings_extractor_test {

using namespace Vexlo::SurveyConfig;

// Expected lengths below are written as stored value x kFoot, since the tests ask for a target
// unit of 1.0, that is metres.
constexpr double kFoot = 0.3048; // the setup files' survey unit

// A setup file of the case, written by the Python encoder; null without Python.
std::unique_ptr<oracle::TempFile> setup_file(const std::string& which)
{
#ifdef VEXLO_PYTHON3
    // The file starts out empty; the encoder gets its path as the last argument and writes the
    // setup into it.
    auto file = std::make_unique<oracle::TempFile>(".set", "");
    oracle::run(std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR + "/make_setup_file.py' '" + which +
                "' '" + file->path() + "'");
    return file;
#else
    (void)which;
    return nullptr;
#endif
}

// Declares var in the enclosing scope, so it must stand as a statement of its own in a test body
// or a braced block. GTEST_SKIP returns from the whole test, also when the macro is used inside a
// nested block.
#define SETUP_FILE(var, which)                                                                             \
    VEXLO_REQUIRE_PYTHON();                                                                                \
    const auto var = setup_file(which);                                                                    \
    if (!var) {                                                                                            \
        GTEST_SKIP() << "no python3 to write the setup file";                                              \
    }

// Every flag of extract_flag together, 1 + 2 + 4 + 8 + 16 = 31. A flag added there has to be added
// here too.
constexpr int32_t kAll = extract_flag::kVehicles | extract_flag::kUnitFactor | extract_flag::kProfiles |
                         extract_flag::kEchosounders | extract_flag::kComputation;

TEST(SettingsExtractor, VehiclesNodesAndSquat)
{
    SETUP_FILE(file, "survey");
    NIVRaDbSettingsExtractor extractor(file->path(), 1.0);
    EXPECT_EQ(extractor.GetExtractorId(), 31);
    ExtractedConfiguration config;
    ASSERT_TRUE(extractor.Extract(config, kAll));
    EXPECT_EQ(config.m_dUnitFactor, kFoot);
    EXPECT_EQ(config.m_sNote, "Jaja we still have to do this");
    EXPECT_EQ(extractor.GetSetupVersion(), 22);
    // Setup factor over target factor, 0.3048 / 1.0. Dividing by 1.0 changes no bit, so the exact
    // comparison holds.
    EXPECT_EQ(extractor.GetScale(), kFoot);
    EXPECT_EQ(extractor.CountObjectRecords(), 2);
    const std::vector<uint8_t> meta = extractor.GetMetaDataBlock();
    EXPECT_EQ(std::string(meta.begin(), meta.begin() + 16), "0123456789abcdef");
    // The block is 21 bytes long: the 16 characters, then the int32 at 16 to 19, of which this is
    // the low byte, then the single byte at 20.
    EXPECT_EQ(meta[16], 77);
    EXPECT_EQ(meta[20], 9);

    // Object 2 has no reference point: no vehicle 2.
    ASSERT_EQ(config.m_Vehicles.size(), 2u);
    const Vehicle& boat = config.m_Vehicles[0];
    const Vehicle& fish = config.m_Vehicles[1];
    EXPECT_EQ(boat.m_nVehicleId, 1);
    EXPECT_EQ(boat.m_sName, "Survey-Boat-1");
    EXPECT_EQ(boat.m_nObjectType, 10);
    EXPECT_EQ(boat.m_Time, CVEXLOTime(sDaySeconds{59000, 0, 43200.0}));
    EXPECT_EQ(boat.m_dUnitScale, 1.0);
    // A cast to a reference throws std::bad_cast when the draft setup is of another type, so the
    // test fails here instead of reading through a null pointer. The 10 ft become 3.048 m and the
    // deviation of 0.5 ft becomes 0.1524 m.
    const auto& draft = dynamic_cast<const VehicleDraftSetupManual&>(boat.DraftSetup());
    EXPECT_DOUBLE_EQ(draft.m_dDraft, 10.0 * kFoot);
    EXPECT_DOUBLE_EQ(draft.m_dStdDev, 0.5 * kFoot);
    EXPECT_DOUBLE_EQ(boat.m_dExtraA, 4.0 * kFoot);
    EXPECT_DOUBLE_EQ(boat.m_dExtraB, 2.0 * kFoot);
    // The squat model's points (in metres, not scaled), in speed order; every vehicle gets them.
    for (const Vehicle* v : {&boat, &fish}) {
        const auto& squat = dynamic_cast<const VehicleSquatTableSetup&>(v->SquatSetup());
        ASSERT_EQ(squat.GetPairCount(), 2);
        EXPECT_EQ(squat.GetPair(0), (VehicleSquatTableSetup::Pair{2.0, 0.1}));
        EXPECT_EQ(squat.GetPair(1), (VehicleSquatTableSetup::Pair{5.0, 0.2}));
    }
    // The points are common to the vehicles but the deviation is each vehicle's own. It comes from
    // a float32, and 0.1f widened to double is not the double 0.1, so the expected value is
    // widened in the same way to allow an exact comparison.
    EXPECT_EQ(boat.SquatSetup().GetStdDev(), static_cast<double>(0.1f));
    EXPECT_EQ(fish.SquatSetup().GetStdDev(), static_cast<double>(0.2f));
    EXPECT_EQ(fish.m_nObjectType, 14);
    // Only the plain ASCII start is compared. The characters after it depend on the code page
    // conversion, which the next check covers.
    EXPECT_EQ(fish.m_sName.substr(0, 5), "Fisch");
    EXPECT_TRUE(is_valid_utf8(fish.m_sName)) << "a name in the code page is converted";

    // Nodes by vehicle, offsets scaled to the caller's unit; the reference node is the one at
    // the origin, none for a vehicle whose nodes all lie off it.
    const NodeDef* gps = boat.m_Nodes.FindById(40002);
    ASSERT_NE(gps, nullptr);
    // 10, 20 and -5 ft give 3.048, 6.096 and -1.524 m; the sign is kept, and the deviations are
    // scaled by the same factor as the offsets.
    EXPECT_DOUBLE_EQ(gps->m_crd[0], 10.0 * kFoot);
    EXPECT_DOUBLE_EQ(gps->m_crd[1], 20.0 * kFoot);
    EXPECT_DOUBLE_EQ(gps->m_crd[2], -5.0 * kFoot);
    EXPECT_DOUBLE_EQ(gps->m_sd[2], 1.0 * kFoot);
    EXPECT_EQ(boat.m_nRefNodeId, 40001);
    EXPECT_EQ(fish.m_nRefNodeId, 0);
    EXPECT_EQ(fish.m_Nodes.GetCount(), 1u);
    // The argument is a vehicle id, not an index: index 1 is the fish, which has no reference
    // node.
    EXPECT_EQ(config.GetVehicleReferenceNode(1)->m_sName, "COG");
    // Vehicle 3 sits at index 1 because object 2 gave no vehicle, so ids and positions in
    // m_Vehicles differ.
    EXPECT_EQ(config.FindNodeInVehicles(40010)->m_nVehicleId, 3);
    // 0 collects over all vehicles: the boat's nodes and the single one of the fish.
    EXPECT_EQ(config.CollectNodes(0)->GetCount(), boat.m_Nodes.GetCount() + 1);
}

TEST(SettingsExtractor, SystemsOfEveryKindGoToTheVehiclesThatCarryTheirNodes)
{
    SETUP_FILE(file, "survey");
    NIVRaDbSettingsExtractor extractor(file->path(), 1.0);
    ExtractedConfiguration config;
    // Only the vehicles flag is set, so the systems show what the header records alone give. The
    // computation settings would add systems and change the positioning deviations, and the counts
    // at the end would no longer hold.
    ASSERT_TRUE(extractor.Extract(config, extract_flag::kVehicles));
    const Vehicle& boat = config.m_Vehicles[0];
    const Vehicle& fish = config.m_Vehicles[1];

    // The pointer cast gives null both for a missing system and for one of another kind, so the
    // one assertion that follows covers both.
    const auto* sbe = dynamic_cast<const SystemSbe*>(boat.FindSystem(1));
    ASSERT_NE(sbe, nullptr);
    EXPECT_EQ(sbe->m_nSlotId, 100);
    EXPECT_EQ(sbe->m_nNodeId, 40001);
    EXPECT_EQ(sbe->m_fSvpUsed, 1500.0);

    const auto* mru = dynamic_cast<const SystemMru*>(boat.FindSystem(2));
    ASSERT_NE(mru, nullptr);
    EXPECT_EQ(mru->m_sName, "Octans");
    EXPECT_EQ(mru->m_nSlotId, 200);
    EXPECT_EQ(mru->m_nUsage, 11);
    EXPECT_EQ(mru->m_nNodeId, 40002);
    EXPECT_FALSE(mru->m_bPitchBowUp);
    EXPECT_TRUE(mru->m_bRollHeelStarboard);
    EXPECT_TRUE(mru->m_bHeaveUp);
    EXPECT_EQ(mru->m_AngleRotationType, 2);
    EXPECT_EQ(mru->m_dAngleDegConv, 2.0);
    EXPECT_EQ(mru->m_dHeaveMeterConv, 0.01) << "heave unit 9 takes the record's factor";
    // The fixed heave deviation is multiplied by the heave factor, 10 x 0.01 = 0.1, while the
    // variable one below comes out as the plain float32 0.07.
    EXPECT_DOUBLE_EQ(mru->m_dSDHeaveFixed, 10.0 * 0.01);
    EXPECT_EQ(mru->m_dSDHeaveVariable, static_cast<double>(0.07f));
    EXPECT_EQ(mru->m_dCmOHeave, static_cast<double>(0.3f));
    EXPECT_EQ(mru->m_dSDRollOffset, static_cast<double>(0.05f));
    EXPECT_EQ(mru->m_dTotalLatency, static_cast<double>(0.005f));
    EXPECT_EQ(mru->m_dOnlineAppliedLatency, static_cast<double>(0.005f));

    // Deviations of unit type 25 (the survey unit, feet) in metres.
    const auto* pos = dynamic_cast<const SystemPos*>(boat.FindSystem(3));
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->m_nNodeId, 40002);
    EXPECT_EQ(pos->m_nSlotId, 300);
    EXPECT_DOUBLE_EQ(pos->m_dSD[0], 1.0 * kFoot);
    EXPECT_DOUBLE_EQ(pos->m_dSD[2], 3.0 * kFoot);
    EXPECT_EQ(pos->m_dTotalLatency, static_cast<double>(0.1f));
    // A positioning system has its latency in the total only. The motion sensor above carries the
    // same 0.005 in both fields.
    EXPECT_EQ(pos->m_dOnlineAppliedLatency, 0.0);

    const auto* mbe = dynamic_cast<const SystemMbe*>(boat.FindSystem(4));
    ASSERT_NE(mbe, nullptr) << "400 beams: a multibeam, not a pipe tracker";
    EXPECT_EQ(mbe->m_nSlotId, 400);
    EXPECT_EQ(mbe->m_nModelId, 2045);

    const SystemBase* tracker = boat.FindSystem(9);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->GetSystemType(), system_type::kPipeTracker) << "five beams";
    EXPECT_EQ(tracker->m_nSlotId, 900);

    // The search runs over the vehicles together, so null means that no vehicle received the
    // system, not just that the boat lacks it.
    EXPECT_EQ(config.FindSystemInVehicles(5), nullptr) << "a magnetometer gives no system";
    EXPECT_EQ(config.FindSystemInVehicles(6), nullptr) << "a positioning system without its record";

    const auto* heading = dynamic_cast<const SystemMru*>(boat.FindSystem(8));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->m_nUsage, 4);
    // The slot id is the sum of two numbers, 1601, where the other systems checked here have a
    // single one.
    EXPECT_EQ(heading->m_nSlotId, 800 + 801);
    EXPECT_EQ(heading->m_dCmOHeading, 2.0);
    EXPECT_EQ(heading->m_dSDHeading, static_cast<double>(0.3f));

    // Observation systems: one per observation with values; the tide goes to every vehicle.
    const auto* tide = dynamic_cast<const SystemObs*>(boat.FindSystem(1401));
    ASSERT_NE(tide, nullptr);
    EXPECT_EQ(tide->m_sName, "Gauge Tide");
    EXPECT_EQ(tide->m_nObsType, 59);
    EXPECT_EQ(tide->m_nUnitID, 2);
    EXPECT_EQ(tide->m_nSlotId, 1401);
    EXPECT_EQ(tide->m_dCmO, 0.75);
    EXPECT_EQ(tide->m_dScaleFactor, 2.0);
    // The deviation goes through the unit and then the scale factor of the observation: 0.1 x
    // 0.3048 x 2 = 0.06096.
    EXPECT_DOUBLE_EQ(tide->m_dSD, static_cast<double>(0.1f) * kFoot * 2.0);
    ASSERT_NE(fish.FindSystem(1401), nullptr);
    // The tide is the fish's only system, so 1402 went to the boat alone.
    EXPECT_EQ(fish.m_Systems.GetCount(), 1u);
    ASSERT_NE(boat.FindSystem(1402), nullptr);
    EXPECT_EQ(config.FindSystemInVehicles(1403), nullptr) << "an observation without values";
    // The eight are 1, 2, 3, 4, 8, 9, 1401 and 1402.
    EXPECT_EQ(boat.m_Systems.GetCount(), 8u);
    EXPECT_EQ(config.CollectTpuSystems(1)->GetCount(), 3u);
    // The vehicles hold nine entries, eight on the boat and one on the fish, but 1401 is on both
    // and counts once.
    EXPECT_EQ(config.CollectSystems(0)->GetCount(), 8u);
}

TEST(SettingsExtractor, ProfilesEchosoundersAndComputationSettings)
{
    SETUP_FILE(file, "survey");
    NIVRaDbSettingsExtractor extractor(file->path(), 1.0);
    ExtractedConfiguration config;
    ASSERT_TRUE(extractor.Extract(config, kAll));

    ASSERT_EQ(config.m_SoundVelocityProfiles.size(), 1u);
    const SoundVelocityProfileEntry& svp = config.m_SoundVelocityProfiles[0];
    EXPECT_EQ(svp.m_nProfileId, 5);
    EXPECT_EQ(svp.m_Time, CVEXLOTime(2020, 6, 15, 12, 30, 15.5));
    EXPECT_DOUBLE_EQ(svp.m_dLatitude, 52.5);
    EXPECT_DOUBLE_EQ(svp.m_dLongitude, -4.25);
    EXPECT_DOUBLE_EQ(svp.m_dValue2, 20.0 * kFoot);
    ASSERT_EQ(svp.m_Points.size(), 2u);
    EXPECT_DOUBLE_EQ(svp.m_Points[1].first, 10.0 * kFoot);
    // Both halves of a point are scaled by the length factor: 10 ft give 3.048 m, and 4950 ft/s
    // give 1508.76 m/s.
    EXPECT_DOUBLE_EQ(svp.m_Points[1].second, 4950.0 * kFoot);

    ASSERT_EQ(config.m_EchosounderSettings.size(), 1u);
    const EchosounderSettings& es = config.m_EchosounderSettings[0];
    EXPECT_EQ(es.GetRecord().nKey, 4);
    EXPECT_EQ(es.GetNumbers(), (std::set<int32_t>{1, 2, 3}));
    double at264 = 0;
    // The value is copied out by its byte offset, which needs no field name and makes no demand on
    // alignment. It has to come out as one foot in metres.
    std::memcpy(&at264, reinterpret_cast<const uint8_t*>(&es.GetRecord()) + 264, 8);
    EXPECT_DOUBLE_EQ(at264, kFoot);
    EXPECT_EQ(es.GetTime(), CVEXLOTime(sDaySeconds{59000, 0, 43200.0}));

    // Tide settings from block 44, then the computation settings of each vehicle.
    EXPECT_EQ(extractor.TideSettings().strategies().size(), 1u);
    // System 6 is listed here although it gave no system, so an id from this map may have no match
    // among the vehicles' systems. The position list of vehicle 1 below holds 3 alone.
    EXPECT_EQ(config.m_SystemIdsByPriority, (std::map<int32_t, std::vector<int32_t>>{{0, {3, 6}}}));
    ASSERT_EQ(config.m_ComputationSettings.size(), 2u);
    const ComputationSettings* s = config.FindComputationSettings(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_PositionSystemIds, (std::vector<int32_t>{3}));
    // The heading sensor 8 and the motion sensor 2 go to separate lists, so exchanging the two
    // lists would fail here.
    EXPECT_EQ(s->m_MotionSystemIdsA, (std::vector<int32_t>{8}));
    EXPECT_EQ(s->m_MotionSystemIdsB, (std::vector<int32_t>{2}));
    EXPECT_EQ(s->m_IdList4, (std::vector<int32_t>{1401}));
    EXPECT_EQ(s->m_IdList5, (std::vector<int32_t>{1401}));
    EXPECT_EQ(s->m_nMode, 3u) << "a gauge strategy";
    EXPECT_DOUBLE_EQ(s->m_dValue, 3.0 * kFoot);
    EXPECT_EQ(s->m_nValue, 42);
    EXPECT_EQ(s->m_fValueA, 1.5f);
    // The byte is passed on whole: 7 stays 7 and is not reduced to 1.
    EXPECT_EQ(s->m_bFlag, 7);
    EXPECT_EQ(s->m_fValueB, 2.5f);
    // This is the id of the applied sound-velocity system looked up at the end of the test.
    EXPECT_EQ(s->m_nValue3, 60001);
    EXPECT_EQ(s->GetTime(), CVEXLOTime(sDaySeconds{59000, 0, 43200.0}));
    // Vehicle 3 has default settings apart from its id. The lambda builds that expected object on
    // the spot, so the comparison follows any field that operator== takes in.
    EXPECT_TRUE(*config.FindComputationSettings(3) == [] {
        ComputationSettings fresh;
        fresh.m_nVehicleId = 3;
        return fresh;
    }());

    // The positioning system's deviations from the computation's observation entries.
    const auto* pos = dynamic_cast<const SystemPos*>(config.m_Vehicles[0].FindSystem(3));
    // The 1 ft and 3 ft that the position record gives at indexes 0 and 2 are replaced by 0.25 ft
    // and 0.5 ft, that is 0.0762 and 0.1524 m.
    EXPECT_DOUBLE_EQ(pos->m_dSD[0], static_cast<double>(0.25f) * kFoot);
    EXPECT_DOUBLE_EQ(pos->m_dSD[1], 2.0 * kFoot);
    EXPECT_DOUBLE_EQ(pos->m_dSD[2], static_cast<double>(0.5f) * kFoot);
    // The draft and applied sound-velocity systems the records add.
    const auto* draft = dynamic_cast<const SystemObs*>(config.m_Vehicles[0].FindSystem(50001));
    ASSERT_NE(draft, nullptr);
    // This is the 3 ft of m_dValue in the computation settings, 0.9144 m, not the 10 ft of the
    // vehicle's draft setup.
    EXPECT_DOUBLE_EQ(draft->m_dCmO, 3.0 * kFoot);
    EXPECT_DOUBLE_EQ(draft->m_dSD, 0.5 * kFoot * kFoot);
    const auto* sv = dynamic_cast<const SystemObs*>(config.m_Vehicles[0].FindSystem(60001));
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sv->m_dSD, 0.05);
    // The added system brings a node of its own, found here by its name.
    EXPECT_NE(config.m_Vehicles[0].m_Nodes.FindByName("Applied Surface Sound Speed"), nullptr);
}

TEST(SettingsExtractor, OldComputationFormatLeavesTheDefaults)
{
    SETUP_FILE(file, "old_computation");
    NIVRaDbSettingsExtractor extractor(file->path(), 1.0);
    ExtractedConfiguration config;
    ASSERT_TRUE(extractor.Extract(config, extract_flag::kVehicles | extract_flag::kComputation));
    // The old format is no failure: Extract returns true and each vehicle still gets its settings
    // with the id filled in, but no lists and no added systems.
    ASSERT_EQ(config.m_ComputationSettings.size(), 2u);
    EXPECT_EQ(config.m_ComputationSettings[0].m_nVehicleId, 1);
    EXPECT_EQ(config.m_ComputationSettings[0].m_nMode, 1u);
    EXPECT_TRUE(config.m_ComputationSettings[0].m_PositionSystemIds.empty());
    EXPECT_EQ(config.m_Vehicles[0].FindSystem(50001), nullptr);
}

TEST(SettingsExtractor, ComputationBlockCutShortFailsAndLeavesTheConfigurationAsItWas)
{
    SETUP_FILE(file, "cut_computation");
    NIVRaDbSettingsExtractor extractor(file->path(), 1.0);
    ExtractedConfiguration config;
    // The configuration is filled beforehand so that a partial write would show. The note, the
    // vehicle and m_nExtra are values the setup file would not produce together.
    config.m_sNote = "before";
    config.m_Vehicles.emplace_back(0, "Earlier", 77);
    config.m_Vehicles.back().m_nExtra = 5;
    // The exception is caught by hand because its code and text are checked too, which
    // EXPECT_THROW cannot do.
    try {
        extractor.Extract(config, kAll);
        FAIL() << "no failure";
    } catch (const Vexlo::IArchiveException& e) {
        EXPECT_EQ(e.code, 7);
        // The expected text is taken from an exception built in the same way, so the check does
        // not depend on how the constructor forms it.
        EXPECT_EQ(e.text, Vexlo::IArchiveException(7, "Tried to serialize outside block").text);
    }
    EXPECT_EQ(config.m_sNote, "before");
    ASSERT_EQ(config.m_Vehicles.size(), 1u);
    EXPECT_EQ(config.m_Vehicles[0].m_nExtra, 5);
    // kAll asks for profiles as well; none may remain from an extraction that failed.
    EXPECT_TRUE(config.m_SoundVelocityProfiles.empty());
}

TEST(SettingsExtractor, FilesThatGiveNoConfiguration)
{
    // One configuration serves every case. It has to start without vehicles, because Extract
    // judges success by whether any are there afterwards, and the last check shows that no case
    // left one behind.
    ExtractedConfiguration config;
    EXPECT_FALSE(NIVRaDbSettingsExtractor("", 1.0).Extract(config, kAll));
    EXPECT_FALSE(NIVRaDbSettingsExtractor("/nonexistent/setup.set", 1.0).Extract(config, kAll));
    {
        SETUP_FILE(file, "no_reference_point");
        EXPECT_FALSE(NIVRaDbSettingsExtractor(file->path(), 1.0).Extract(config, kAll));
    }
    {
        // Only the history and header blocks: no system definitions.
        SETUP_FILE(file, "history");
        EXPECT_FALSE(NIVRaDbSettingsExtractor(file->path(), 1.0).Extract(config, kAll));
    }
    // Counts and lengths beyond the file: nothing is read past it and nothing huge is made.
    const std::string cut = std::string("\xff\xff\xff\xff", 4) + std::string("\x21\x00\x00\x00\xff\xff\xff\x7f", 8);
    oracle::TempFile damaged(".set", cut);
    EXPECT_FALSE(NIVRaDbSettingsExtractor(damaged.path(), 1.0).Extract(config, kAll));
    EXPECT_TRUE(config.m_Vehicles.empty());
}

TEST(SettingsExtractor, DatabaseHeaderGivesTimeAndObjectNames)
{
    SETUP_FILE(file, "history");
    CVEXLOTime time;
    // The old entry shows that the list is replaced, not appended to.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(NIVRaDbSettingsExtractor::ReadDatabaseHeader(file->path(), time, names));
    EXPECT_EQ(time, CVEXLOTime(2021, 3, 4, 5, 6, 7.5));
    // Names come back as stored, with the slash, the dot and the single code page byte 0xe4, which
    // is not valid UTF-8 on its own. Extract, in contrast, gives converted names.
    EXPECT_EQ(names, (std::vector<std::string>{"Survey/Boat.1", "ROV", "Fisch\xe4"}));

    SETUP_FILE(survey, "survey"); // no history block
    EXPECT_FALSE(NIVRaDbSettingsExtractor::ReadDatabaseHeader(survey->path(), time, names));
    // A failed read clears both outputs, so the time and names of the earlier successful call do
    // not survive.
    EXPECT_FALSE(time.IsValid());
    EXPECT_TRUE(names.empty());
}

TEST(SettingsExtractor, HeaderEntriesStopAtACutAndPadShortRecords)
{
    std::vector<uint8_t> block;
    // Writes one entry as stored: size, version 1, RecId, data, link -1. The size is given apart
    // from the data, so that an entry can claim more bytes than it has.
    auto add = [&block](uint32_t size, int32_t rec_id, std::vector<uint8_t> data) {
        Vexlo::ByteVector bytes;
        Vexlo::ByteVectorArchive a(bytes);
        a.write_uint32(size).write_uint8(1).write_int32(rec_id);
        a.write_bytes(data.data(), static_cast<int32_t>(data.size()));
        a.write_int32(-1);
        block.insert(block.end(), bytes.begin(), bytes.end());
    };
    add(4, 151, {1, 0, 0, 0});           // a version record of 8 bytes, stored with 4
    add(2, 9999, {7, 8});                // a kind without a catalogue size
    add(0, 9998, {});                    // an empty record of such a kind
    add(1000, 65, std::vector<uint8_t>(10, 0)); // runs past the block
    const std::vector<HeaderEntry> entries = ParseHeaderEntries(block);
    // The fourth entry claims 1000 bytes but brings 10, so it ends the list; the three before it
    // are kept, and the size of 0 does not stop the parsing.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[2].data.empty());
    EXPECT_EQ(entries[0].data.size(), 8u);
    EXPECT_EQ(entries[0].first, 1);
    EXPECT_EQ(entries[1].data.size(), 2u);
    // Two bytes are too few for an int32 and this kind is not padded, so first stays 0 and not a
    // value made from 7 and 8.
    EXPECT_EQ(entries[1].first, 0);
}

TEST(SettingsExtractor, ObservationCodesDecoded)
{
    std::vector<uint8_t> block;
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive a(bytes);
    // The record is all zeros but for the low bytes of two little-endian int32, the observation
    // number at 4 and the system number at 44.
    std::vector<uint8_t> obs(104, 0);
    obs[4] = 25;  // observation number 25
    obs[44] = 3;  // of system 3
    a.write_uint32(104).write_uint8(1).write_int32(65);
    a.write_bytes(obs.data(), 104);
    a.write_int32(-1);
    const std::vector<HeaderEntry> headers = ParseHeaderEntries(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    struct Case {
        int32_t kind, code, result;
    };
    // Code 11000025 gives v = 25 and so system 3; 26 matches no record, and 10999999 gives v = -1.
    // Integer division makes 123 / 10 = 12. Kind 51 gives 25 + 100 x 3 = 325, while 59000099 has
    // no observation and keeps v = 99. Kind 2000 gives a product of 2000000000, still within
    // int32.
    const Case cases[] = {
        {11, 11000025, 3}, {11, 11000026, 0}, {11, 10999999, 0}, {30, 30000123, 12}, {46, 46000020, 2},
        {40, 40030000, 3}, {51, 51000025, 325}, {59, 59000025, 325}, {59, 59000099, 99}, {12, 12000025, 0},
        {2000, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeObservationCode(c.kind, c.code, headers), c.result) << c.kind << " " << c.code;
    }
    // Code 0 is turned into 10, 15 is kept, and 12 gives 0.
    EXPECT_EQ(NIVRaDbSettingsExtractor::MapObjectType(0), 10);
    EXPECT_EQ(NIVRaDbSettingsExtractor::MapObjectType(15), 15);
    EXPECT_EQ(NIVRaDbSettingsExtractor::MapObjectType(12), 0);
}

} // namespace settings_extractor_test
