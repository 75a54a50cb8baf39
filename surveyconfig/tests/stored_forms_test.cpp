// Stored forms of the survey configuration against the independent Python encoder: every
// current form written byte for byte as the encoder writes it and read back; the older forms
// read with the fields they carry; unknown versions, short data and impossible counts failing
// with the archive's code 7 while the object stays as it was.
#include "surveyconfig/tests/fixtures.h"
#include "surveyconfig/tests/oracle.h"

#include "platform/mfc/archive.h"
#include "platform/mfc/file.h"
#include "serialization/mfc_archive_wrapper.h"

#include <gtest/gtest.h>

namespace stored_forms_test {

using namespace surveyconfig_test;
using Vexlo::ByteVector;

// Squat tables have no equality operator of their own; their IsEqual serves.
bool operator==(const VehicleSquatTableSetup& a, const VehicleSquatTableSetup& b)
{
    return a.IsEqual(b);
}

template <typename T> void expect_current_form(const std::string& name, const T& object)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(hex(written(object)), hex(record(name)));
    T read;
    read_all(read, record(name));
    EXPECT_TRUE(read == object);
}

TEST(StoredForms, CurrentFormsMatchTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    expect_current_form("node_default", NodeDef());
    expect_current_form("node_gps", NodeGps());
    NodeDefContainer nodes;
    nodes.Add(NodeDef());
    nodes.Add(NodeGps());
    expect_current_form("nodes", nodes);
    expect_current_form("tpu_default", TpuParameters());
    expect_current_form("tpu_custom", TpuCustom());
    expect_current_form("mbe", Mbe());
    expect_current_form("mru", Mru());
    expect_current_form("obs", Obs());
    expect_current_form("pos", Pos());
    expect_current_form("sbe", Sbe());
    expect_current_form("laser", Xyz<SystemLaser>(7, "Laser"));
    expect_current_form("pipe", Xyz<SystemPipeTracker>(8, "Pipe"));
    expect_current_form("systems_empty", SystemContainer());
    expect_current_form("systems_boat", BoatSystems());
    VehicleDraftSetupManual draft;
    draft.m_dDraft = 1.5;
    draft.m_dStdDev = 0.1;
    expect_current_form("draft_v2", draft);
    VehicleSquatTableSetup squat;
    squat.Reset();
    squat.SetStdDev(0.02);
    squat.InsertPair(5.0, 0.2);
    squat.InsertPair(2.0, 0.1);
    expect_current_form("squat_v2", squat);
    expect_current_form("vehicle_default", Vehicle());
    expect_current_form("vehicle_boat", Boat());
    expect_current_form("comp_default", ComputationSettings());
    expect_current_form("comp_full", CompFull());
}

TEST(StoredForms, StoredSizesOfTheSmallestObjects)
{
    // A default node with an empty name: version, id, the empty string (a uint32 length), vehicle
    // id, type and six doubles.
    EXPECT_EQ(written(NodeDef()).size(), 4u + 4 + 4 + 4 + 4 + 48);
    // An empty container is its version and a zero count.
    EXPECT_EQ(written(SystemContainer()).size(), 8u);
}

TEST(StoredForms, VehicleReadKeepsItsExtraWordWhichEqualityIgnores)
{
    REQUIRE_ORACLE();
    Vehicle read;
    read_all(read, record("vehicle_boat"));
    EXPECT_EQ(read.m_nExtra, 7);
    Vehicle other = Boat();
    other.m_nExtra = 99;
    EXPECT_TRUE(other == read);
    // The copy leaves the extra word out.
    EXPECT_EQ(Vehicle(read).m_nExtra, 0);
}

TEST(StoredForms, VehicleThroughAnMfcArchiveUsesTheCStringForm)
{
    REQUIRE_ORACLE();
    const Vehicle boat = Boat();
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        Vexlo::MFCArchiveWrapper wrapper(ar);
        boat.serialize_to(wrapper, 0);
        ar.Close();
    }
    ByteVector bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_EQ(hex(bytes), hex(record("vehicle_boat_mfc")));

    ByteVector stored = record("vehicle_boat_mfc");
    CMemFile in(stored.data(), static_cast<UINT>(stored.size()));
    CArchive ar(&in, CArchive::load);
    Vexlo::MFCArchiveWrapper wrapper(ar);
    Vehicle read;
    read.serialize_from(wrapper);
    EXPECT_TRUE(read == boat);
}

TEST(StoredForms, OlderNodeTpuAndSetupForms)
{
    REQUIRE_ORACLE();
    TpuParameters tpu;
    read_all(tpu, record("tpu_v1"));
    TpuParameters expected = TpuCustom();
    expected.m_nErrorTypeFlag = 2; // version 1 has no flag
    EXPECT_TRUE(tpu == expected);

    VehicleDraftSetupManual draft;
    read_all(draft, record("draft_v1"));
    EXPECT_EQ(draft.m_dDraft, 2.0);
    EXPECT_EQ(draft.m_dStdDev, 0.0);

    VehicleSquatTableSetup squat;
    read_all(squat, record("squat_v1_unsorted"));
    EXPECT_EQ(squat.GetStdDev(), 0.05);
    ASSERT_EQ(squat.GetPairCount(), 2);
    EXPECT_EQ(squat.GetPair(0), (VehicleSquatTableSetup::Pair{2.0, 0.1}));
    EXPECT_EQ(squat.GetPair(1), (VehicleSquatTableSetup::Pair{5.0, 0.2}));

    // Version 1 carries no unit scale: the one the vehicle had stays; its extra word becomes 0.
    Vehicle vehicle;
    vehicle.m_dUnitScale = 2.5;
    vehicle.m_nExtra = 3;
    read_all(vehicle, record("vehicle_v1"));
    EXPECT_EQ(vehicle.m_nObjectType, 14);
    EXPECT_EQ(vehicle.m_nVehicleId, 3);
    EXPECT_EQ(vehicle.m_sName, "Fish");
    EXPECT_EQ(vehicle.m_dUnitScale, 2.5);
    EXPECT_EQ(vehicle.m_nExtra, 0);
    EXPECT_EQ(vehicle.DraftSetup().GetStdDev(), 0.0);
    EXPECT_EQ(vehicle.SquatSetup().GetKind(), setup_kind::kSquatDisabled);
}

TEST(StoredForms, OlderSystemForms)
{
    REQUIRE_ORACLE();
    // Multibeam version 2 with one head: head 1 gives the node; head 2 and the float32 fields keep
    // their values; the heave flag is read.
    SystemMbe mbe;
    mbe.m_nNodeIdAdditional = 77;
    mbe.m_fTravelTimeScale = 3.0f;
    read_all(mbe, record("mbe_v2_one_head"));
    EXPECT_EQ(mbe.m_nNodeId, 40004);
    EXPECT_EQ(mbe.m_nNodeIdAdditional, 77);
    EXPECT_EQ(mbe.m_dPitchOffset[1], 0.0);
    EXPECT_EQ(mbe.m_fBeamWidthAcross, 1.5f);
    EXPECT_EQ(mbe.m_fTravelTimeScale, 3.0f);
    EXPECT_TRUE(mbe.m_bIsHeaveCompensated);
    // Version 1 without heads: node -1, no heave flag.
    SystemMbe bare;
    read_all(bare, record("mbe_v1_no_heads"));
    EXPECT_EQ(bare.m_nNodeId, -1);
    EXPECT_EQ(bare.m_nSlotId, 400);
    EXPECT_FALSE(bare.m_bIsHeaveCompensated);
    // Version 3: the first three float32, not the two scales.
    SystemMbe v3;
    read_all(v3, record("mbe_v3"));
    EXPECT_EQ(v3.m_fSteeringAngle, 150.0f);
    EXPECT_EQ(v3.m_fTravelTimeScale, 1.0f);

    // A variable heave deviation of 0.5 or more was a percentage.
    struct Case {
        const char* record;
        double heave_variable;
    };
    for (const Case c : {Case{"mru_v1_percent", 0.05}, Case{"mru_v1_small", 0.4}}) {
        SystemMru mru;
        read_all(mru, record(c.record));
        EXPECT_DOUBLE_EQ(mru.m_dSDHeaveVariable, c.heave_variable) << c.record;
        EXPECT_EQ(mru.m_dHeaveMeterConv, 1.0) << "version 1 has no conversions";
    }
    // Kind parts of version 0 hold nothing more: slot and node -1.
    SystemMru empty;
    read_all(empty, record("mru_v0"));
    EXPECT_EQ(empty.m_nSlotId, -1);
    EXPECT_EQ(empty.m_nNodeId, -1);

    // Base part versions 1 and 2: the flags they do not carry keep their values.
    SystemObs obs;
    obs.m_isUserSystem = true;
    obs.m_useRealTimeSDs = false;
    read_all(obs, record("obs_v1_base_v1"));
    EXPECT_EQ(obs.m_nSystemId, 2301);
    EXPECT_TRUE(obs.m_isUserSystem);
    EXPECT_FALSE(obs.m_useRealTimeSDs);
    EXPECT_EQ(obs.m_dOnlineAppliedLatency, 0.0);
    EXPECT_EQ(obs.m_dSD, 0.03);
    SystemObs obs2;
    obs2.m_useRealTimeSDs = false;
    read_all(obs2, record("obs_base_v2"));
    EXPECT_TRUE(obs2.m_isUserSystem);
    EXPECT_FALSE(obs2.m_useRealTimeSDs);

    SystemPos pos;
    read_all(pos, record("pos_v1"));
    EXPECT_EQ(pos.m_dSD[1], 0.4);
    EXPECT_EQ(pos.m_dOnlineAppliedLatency, 0.0);
}

TEST(StoredForms, ContainerKeepsTheLaterOfTwoSystemsWithOneId)
{
    REQUIRE_ORACLE();
    SystemContainer systems;
    read_all(systems, record("systems_same_id"));
    ASSERT_EQ(systems.GetCount(), 1u);
    EXPECT_EQ(systems.Find(3)->m_sName, "Later");
    EXPECT_EQ(systems.Find(3)->GetSystemType(), system_type::kMotion);
}

TEST(StoredForms, OlderComputationSettingsAppendIdsToTheListsAsTheyAre)
{
    REQUIRE_ORACLE();
    // (7, 3, 7): the second 7 removes the first and is appended.
    ComputationSettings v4;
    read_all(v4, record("comp_v4_repeat"));
    EXPECT_EQ(v4.m_PositionSystemIds, (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(v4.m_nMode, 2u);

    ComputationSettings v1;
    v1.m_PositionSystemIds = {5};
    read_all(v1, record("comp_v1"));
    EXPECT_EQ(v1.m_PositionSystemIds, (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(v1.m_MotionSystemIdsA, (std::vector<int32_t>{10}));
    EXPECT_EQ(v1.m_MotionSystemIdsB, (std::vector<int32_t>{11}));
    EXPECT_EQ(v1.m_nVehicleId, 5);
    EXPECT_EQ(v1.m_dValue, 2.5);
    EXPECT_EQ(v1.m_nValue, 0);

    ComputationSettings v2;
    read_all(v2, record("comp_v2"));
    EXPECT_EQ(v2.m_IdList4, (std::vector<int32_t>{1101}));
    EXPECT_EQ(v2.m_fValueB, 0.5f);
    EXPECT_EQ(v2.m_nValue3, 0);
    ComputationSettings v3;
    read_all(v3, record("comp_v3"));
    EXPECT_EQ(v3.m_nValue3, 60001);
}

// Each bad stream fails with the expected text, and the object that was read into (filled
// with a known value first) stays exactly as it was.
template <typename T> void expect_unchanged_failure(const char* name, const T& before, const std::string& message)
{
    SCOPED_TRACE(name);
    T object = before;
    EXPECT_EQ(read_failure(object, record(name)), failure(7, message));
    EXPECT_TRUE(object == before);
}

TEST(StoredForms, BadStreamsFailAndLeaveTheObjectAsItWas)
{
    REQUIRE_ORACLE();
    const std::string outside = "Tried to serialize outside block";
    expect_unchanged_failure("node_v2", NodeGps(), "NodeDef - Version unknown");
    NodeDefContainer nodes;
    nodes.Add(NodeGps());
    expect_unchanged_failure("nodes_v2", nodes, "Node Def Container - Version unknown");
    expect_unchanged_failure("tpu_v3", TpuCustom(), "TpuParameters - Version unknown");
    expect_unchanged_failure("mbe_v5", Mbe(), "SystemMbe - Version unknown");
    expect_unchanged_failure("mru_v4", Mru(), "SystemMru - Version unknown");
    expect_unchanged_failure("obs_base_v4", Obs(), "class System Base Version unknown");
    expect_unchanged_failure("systems_unknown_type", BoatSystems(), "SystemMeta Container - System type unknown");
    expect_unchanged_failure("systems_huge_count", BoatSystems(), outside);
    VehicleDraftSetupManual draft;
    draft.m_dDraft = 4.0;
    expect_unchanged_failure("draft_v3", draft, "VehicleDraftSetupManual - Version unknown");
    VehicleSquatTableSetup squat;
    squat.InsertPair(3.0, 0.3);
    expect_unchanged_failure("squat_negative_count", squat, outside);
    expect_unchanged_failure("vehicle_v5", Boat(), "Vehicle - Version unknown");
    expect_unchanged_failure("vehicle_cut", Boat(), outside);
    expect_unchanged_failure("comp_v6", CompFull(), "ComputationSettings - Version unknown");
    expect_unchanged_failure("comp_count_too_large", CompFull(), outside);
}

TEST(StoredForms, EveryCutOfAVehicleFailsInsideTheArchive)
{
    REQUIRE_ORACLE();
    const ByteVector whole = record("vehicle_boat");
    const Vehicle before = Boat();
    for (size_t n = 0; n < whole.size(); ++n) {
        Vehicle vehicle = before;
        const ByteVector cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(read_failure(vehicle, cut).first, 7) << "cut at " << n;
        ASSERT_TRUE(vehicle == before) << "cut at " << n;
    }
}

} // namespace stored_forms_test
