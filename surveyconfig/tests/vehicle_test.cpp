// Vehicles: squat interpolation (tables of cases, damaged tables included), names, set-up kinds
// and their comparisons, the systems a vehicle adds itself, computation settings' id lists and
// the default configuration checked field by field.
#include "surveyconfig/default_configuration.h"
#include "surveyconfig/tests/fixtures.h"
#include "surveyconfig/tests/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vehicle_test {

using namespace surveyconfig_test;

// Exercises a vehicle and the objects it holds: squat and draft set-ups, nodes, systems and the id
// lists of the computation settings. A system refers to its node by id, so tests that add systems
// check the node container as well. Boat() and CompFull() supply filled objects, which are changed
// one field at a time or overwritten to show what a reset or a builder replaces. Byte archives
// appear only where a stored form is part of the case, and none of the tests here needs Python;
// oracle.h supplies read_all.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

VehicleSquatTableSetup table(std::initializer_list<VehicleSquatTableSetup::Pair> pairs)
{
    VehicleSquatTableSetup t;
    // A newly made table already holds one default pair, so it is emptied first. The result of
    // InsertPair is ignored, which lets a case list non-finite pairs and simply find them missing.
    t.Reset();
    for (const auto& [lookup, squat] : pairs) {
        t.InsertPair(lookup, squat);
    }
    return t;
}

TEST(Squat, InterpolatesBetweenPairsInLookupOrder)
{
    struct Case {
        const char* what;
        VehicleSquatTableSetup table;
        double x;
        double squat;
    };
    // Below the first pair the line runs from (0, 0): at 1.0 with (2, 0.1) it gives 0.1 x 1 / 2 =
    // 0.05. Between pairs, 3.5 gives 0.1 + 0.1 x 1.5 / 3 = 0.15, and past the last pair its squat
    // is held. A table with a single pair gives 0.
    const Case cases[] = {
        {"below the first pair: from (0, 0)", table({{5, 0.2}, {2, 0.1}}), 1.0, 0.05},
        {"at zero", table({{5, 0.2}, {2, 0.1}}), 0.0, 0.0},
        {"below zero extrapolates", table({{5, 0.2}, {2, 0.1}}), -1.0, -0.05},
        {"on a pair's lookup value", table({{5, 0.2}, {2, 0.1}}), 2.0, 0.1},
        {"between pairs", table({{5, 0.2}, {2, 0.1}}), 3.5, 0.15},
        {"at the last lookup value", table({{5, 0.2}, {2, 0.1}}), 5.0, 0.2},
        {"beyond the last", table({{5, 0.2}, {2, 0.1}}), 9.0, 0.2},
        {"the single default pair", VehicleSquatTableSetup(), 3.0, 0.0},
        {"one pair only", table({{5, 0.2}}), 3.0, 0.0},
        {"empty", table({}), 3.0, 0.0},
        {"duplicate speed, below", table({{2, 0.1}, {2, 0.3}, {5, 0.5}}), 1.0, 0.05},
        {"duplicate speed, on it: the later pair", table({{2, 0.1}, {2, 0.3}, {5, 0.5}}), 2.0, 0.3},
        {"duplicate speed, after it", table({{2, 0.1}, {2, 0.3}, {5, 0.5}}), 3.5, 0.4},
        {"all speeds equal", table({{2, 0.1}, {2, 0.3}}), 2.0, 0.3},
        {"first speed nearly zero", table({{1e-12, 0.4}, {5, 0.5}}), 0.0, 0.2},
        {"negative first speed", table({{-1, 0.1}, {2, 0.2}}), -3.0, 0.3},
        {"NaN speed asked", table({{5, 0.2}, {2, 0.1}}), kNaN, 0.2},
        {"infinite speed asked", table({{5, 0.2}, {2, 0.1}}), kInf, 0.2},
        {"non-finite pairs refused", table({{2, 0.1}, {kNaN, 9}, {kInf, 9}, {3, kInf}, {5, 0.2}, {-kInf, 1}}), 3.5,
         0.15},
    };
    for (const Case& c : cases) {
        // Special cases by number: a first speed of 1e-12 asked at 0 gives 0.2, the mean of 0 and
        // 0.4, rather than a division by a tiny span. A first pair (-1, 0.1) asked at -3 gives 0.1
        // x 3 = 0.3. A NaN speed is below no lookup value, so it ends at the last pair like a
        // speed beyond the table.
        EXPECT_NEAR(c.table.GetSquat(c.x), c.squat, 1e-12) << c.what;
    }
}

TEST(Squat, NonFinitePairsAreRefusedAndTablesStayOrdered)
{
    // Pairs are sorted by lookup value, and equal values keep the order of insertion, so 0.3 stays
    // before 0.35. The interpolation relies on that to choose the later pair of a duplicate speed.
    VehicleSquatTableSetup t = table({{3, 0.3}, {1, 0.1}, {3, 0.35}, {2, 0.2}});
    EXPECT_FALSE(t.InsertPair(kNaN, 0.1));
    EXPECT_FALSE(t.InsertPair(1.0, kNaN));
    EXPECT_FALSE(t.InsertPair(-kInf, 0.1));
    ASSERT_EQ(t.GetPairCount(), 4);
    const VehicleSquatTableSetup::Pair expected[] = {{1, 0.1}, {2, 0.2}, {3, 0.3}, {3, 0.35}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.GetPair(i), expected[i]) << i;
    }
    // An index outside the table yields a pair of zeros instead of failing, so a caller cannot
    // tell it from a stored (0, 0).
    EXPECT_EQ(t.GetPair(-1), (VehicleSquatTableSetup::Pair{0, 0}));
    EXPECT_EQ(t.GetPair(4), (VehicleSquatTableSetup::Pair{0, 0}));

    // A stored table with a NaN pair reads the finite pairs only.
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive out(bytes);
    // The stored table is version, deviation, pair count and then the pairs. The count of 3
    // includes the NaN pair, whose bytes must still be consumed to reach the pair after it.
    out.write_int32(2).write_double(0.05).write_int32(3);
    out.write_double(4).write_double(0.4).write_double(kNaN).write_double(1).write_double(2).write_double(0.2);
    VehicleSquatTableSetup read;
    read_all(read, bytes);
    ASSERT_EQ(read.GetPairCount(), 2);
    // The pairs were stored as 4 then 2, so reading also sorts them: halfway between (2, 0.2) and
    // (4, 0.4) the squat is 0.3.
    EXPECT_NEAR(read.GetSquat(3), 0.3, 1e-12);
}

TEST(Vehicles, NamesLoseCharactersThatCannotStandInFileNames)
{
    Vehicle v;
    v.SetName("a/b.c:d");
    EXPECT_EQ(v.m_sName, "a-b-c-d");
    v.SetName("\\/?%*:|\".<>x");
    // Each of the eleven special characters becomes one dash, so the length of the name does not
    // change.
    EXPECT_EQ(v.m_sName, "-----------x");
    // Only SetName replaces characters; the constructor stores the name as given.
    EXPECT_EQ(Vehicle(0, "a/b", 1).m_sName, "a/b");
}

TEST(Vehicles, SetupKindsAndComparisons)
{
    EXPECT_EQ(CreateDraftSetup(7)->GetKind(), setup_kind::kDraftManual);
    EXPECT_EQ(CreateSquatSetup(3)->GetKind(), setup_kind::kSquatDisabled);
    auto made = CreateSquatSetup(setup_kind::kSquatTable);
    // The factory returns the base type. The cast is valid because the table kind was asked for.
    auto& squat = static_cast<VehicleSquatTableSetup&>(*made);
    EXPECT_EQ(squat.GetPairCount(), 1);
    EXPECT_EQ(squat.GetStdDev(), 0.05);

    // A disabled squat set-up equals anything; a table only a table.
    const VehicleSquatSetupDisabled disabled;
    EXPECT_TRUE(disabled.IsEqual(squat));
    EXPECT_FALSE(squat.IsEqual(disabled));
    Vehicle a;
    Vehicle b;
    // Since a disabled set-up equals anything, comparing the set-ups alone would make the result
    // depend on which vehicle is on the left. Comparing the kinds first avoids that.
    b.SetSquatSetupKind(setup_kind::kSquatTable);
    EXPECT_TRUE(a != b) << "the kinds are compared before the set-ups";

    // Draft and squat deviations within 1e-4 compare equal; table pairs must match exactly.
    VehicleDraftSetupManual d1, d2;
    d2.m_dStdDev += 0.00005;
    EXPECT_TRUE(d1 == d2);
    d2.m_dDraft += 0.001;
    EXPECT_TRUE(d1 != d2);
    VehicleSquatTableSetup t1 = table({{1, 0.1}});
    VehicleSquatTableSetup t2 = table({{1, 0.1 + 1e-9}});
    EXPECT_FALSE(t1.IsEqual(t2));

    // Masked comparison: a clear bit counts as equal; the extra word is never compared.
    Vehicle boat = Boat();
    Vehicle other = Boat();
    other.SetName("Other");
    other.m_nExtra = 1;
    EXPECT_FALSE(boat == other);
    EXPECT_TRUE(boat.IsEqualMasked(other, Vehicle::kCompareAll & ~Vehicle::kCompareName));
    // The name's bit is still clear, but this field's bit is set, so the difference now counts. A
    // cleared bit hides its own field and nothing else.
    other.m_dExtraB = 9;
    EXPECT_FALSE(boat.IsEqualMasked(other, Vehicle::kCompareAll & ~Vehicle::kCompareName));
}

TEST(Vehicles, ResetKeepsTheSetupKindsAndTheExtraWord)
{
    Vehicle v = Boat();
    v.m_nExtra = 7;
    v.Reset();
    EXPECT_EQ(v.m_nExtra, 7);
    EXPECT_EQ(v.SquatSetup().GetKind(), setup_kind::kSquatTable);
    // The reset table is empty, unlike a newly made one, which starts with one pair.
    EXPECT_EQ(static_cast<VehicleSquatTableSetup&>(v.SquatSetup()).GetPairCount(), 0);
    EXPECT_EQ(v.DraftSetup().GetStdDev(), 0.05);
    EXPECT_EQ(v.m_Systems.GetCount(), 0u);
    EXPECT_EQ(v.m_Nodes.GetCount(), 0u);
    EXPECT_FALSE(v.m_Time.IsValid());
    EXPECT_EQ(v.m_dUnitScale, 1.0);
    EXPECT_EQ(v.m_dExtraA, 0.1);
}

TEST(Vehicles, MovesKeepTheExtraWordThatCopiesDrop)
{
    std::vector<Vehicle> vehicles;
    // Twenty insertions make the vector grow several times. It moves its elements on growth only
    // if the move constructor is noexcept; otherwise it copies them, and a copy sets the extra
    // word to 0. Losing noexcept on that constructor would therefore fail this test.
    for (int32_t i = 0; i < 20; ++i) {
        Vehicle v = Boat();
        v.m_nExtra = i;
        vehicles.push_back(std::move(v));
    }
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(vehicles[static_cast<size_t>(i)].m_nExtra, i);
        // Equality ignores the extra word, so this checks that the rest of the vehicle survived
        // the moves, apart from the check above.
        EXPECT_TRUE(vehicles[static_cast<size_t>(i)] == Boat());
    }
}

TEST(Vehicles, SystemsAddedByTheVehicle)
{
    Vehicle v(10, "Boat", 3);
    v.m_dUnitScale = 0.5;
    v.m_Nodes.Add(NodeDef(7, "Draft", 3, 1, 2, 3));
    v.AddDraftSystem(50001, 50001, 1.25, 0.02, "Draft");
    v.AddSoundVelocitySystem(60001, 60001, 0.0, 0.05, "Applied Surface Sound Speed");
    // The first argument is the id for a node that has to be created, the second the id of the
    // system: the attitude call below makes system 30 on node 40003.
    v.AddDepthSystem(51, 510, "Depth");
    v.AddPositionSystem(12, 120, "Antenna");
    v.AddAttitudeSystem(40003, 30, "PRH", true, false);

    // An existing node of that name is used; otherwise one is added at the origin.
    ASSERT_EQ(v.m_Nodes.GetCount(), 5u);
    // The draft system asked for node 50001 but a node named Draft was there already, so it uses
    // node 7. The other four calls each added a node, which makes five.
    EXPECT_EQ(v.FindSystem(50001)->m_nNodeId, 7);
    const NodeDef* sv_node = v.FindSystemNode(60001);
    ASSERT_NE(sv_node, nullptr);
    EXPECT_EQ(sv_node->m_nId, 60001);
    EXPECT_EQ(sv_node->m_nVehicleId, 3);
    EXPECT_EQ(v.m_Nodes.FindByName("Depth")->m_crd[2], 0.0);

    struct Expected {
        int32_t id;
        int32_t type;
        int32_t obs_type;
        double offset;
        double sd;
    };
    for (const Expected e : {Expected{50001, 88, 88, 1.25, 0.02}, Expected{60001, 81, 81, 0.0, 0.05},
                             Expected{510, 51, 51, 0.0, 0.01}}) {
        const auto* obs = dynamic_cast<const SystemObs*>(v.FindSystem(e.id));
        ASSERT_NE(obs, nullptr) << e.id;
        EXPECT_EQ(obs->m_nObsType, e.obs_type);
        EXPECT_EQ(obs->m_dCmO, e.offset);
        EXPECT_EQ(obs->m_dSD, e.sd);
        EXPECT_EQ(obs->m_dScaleFactor, 1.0);
        // These systems take their own id as slot number.
        EXPECT_EQ(obs->m_nSlotId, e.id);
    }
    const auto* pos = dynamic_cast<const SystemPos*>(v.FindSystem(120));
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->m_sName, "Antenna");
    // With a unit scale of 0.5 the deviations are 1.0 and 2.0, twice the 0.5 and 1.0 that the
    // default configuration has at a scale of 1.
    EXPECT_EQ(pos->m_dSD[0], 1.0);
    EXPECT_EQ(pos->m_dSD[2], 2.0);
    const auto* mru = dynamic_cast<const SystemMru*>(v.FindSystem(30));
    ASSERT_NE(mru, nullptr);
    EXPECT_EQ(mru->m_nUsage, 11);
    EXPECT_EQ(mru->m_nNodeId, 40003);
    EXPECT_EQ(mru->m_dSDHeaveFixed, 0.1);
    // The index counts from 0 within one type and in id order: the observations are 510, 50001 and
    // 60001, so index 2 is the sound velocity system.
    EXPECT_EQ(v.GetSystemByType(system_type::kObservation, 2)->m_nSystemId, 60001);

    // A second system under an id replaces the first.
    v.AddDepthSystem(51, 120, "Depth");
    // Id 120 belonged to the position system, so the replacement crosses kinds. The pointer pos
    // taken earlier must not be used after this.
    EXPECT_EQ(v.FindSystem(120)->GetSystemType(), system_type::kObservation);
}

TEST(Vehicles, TravelIntoAProcessedSoundingFileAndBack)
{
    Vehicle v(10, "Boat", 3);
    v.m_nRefNodeId = 7;
    NodeDef antenna(12, "Antenna", 3, 0.5, -1.25, 14.0);
    antenna.m_sd[2] = 0.25;
    // A type other than the default is needed here, or the loss of the type on the way back would
    // not show.
    antenna.m_Type = 2;
    v.m_Nodes.Add(NodeDef(7, "Reference", 3, 0, 0, 0));
    v.m_Nodes.Add(antenna);

    const Vexlo::Spd2::CSPDVehicle spd = v.ToSpdVehicle();
    EXPECT_EQ(spd.name, "Boat");
    EXPECT_EQ(spd.vehicle_id, 3);
    EXPECT_EQ(spd.ref_node_id, 7);
    ASSERT_EQ(spd.node_definitions.size(), 2u);
    EXPECT_EQ(spd.node_definitions[1].node_id, 12);
    EXPECT_EQ(spd.node_definitions[1].vehicle_id, 3);
    EXPECT_EQ(spd.node_definitions[1].standard_deviations[2], 0.25);

    // Through the stored record and back: every field survives but the type, which becomes 4.
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive writer(bytes);
    spd.serialize_to(writer, 0);
    // A second archive over the same bytes starts reading at the beginning.
    Vexlo::ByteVectorArchive reader(bytes);
    Vexlo::Spd2::CSPDVehicle read;
    read.serialize_from(reader);
    ASSERT_EQ(read.node_definitions.size(), 2u);
    EXPECT_EQ(NodeDef(read.node_definitions[0]), v.m_Nodes[0]);
    const NodeDef back(read.node_definitions[1]);
    EXPECT_EQ(back.m_Type, kVariableNodeType);
    // The stored node carries no type, so the expected one is adjusted before the comparison;
    // offsets and the deviation of 0.25 must still agree. The reference node above needs no such
    // change because it already had the default type.
    antenna.m_Type = kVariableNodeType;
    EXPECT_EQ(back, antenna);
}

TEST(ComputationSettings, IdListOperations)
{
    std::vector<int32_t> list{1, 4, 6};
    // The result tells whether the id was new to the list: false means it was there and only
    // moved. AppendUnique below follows the same rule.
    EXPECT_FALSE(ComputationSettings::MoveToFront(list, 4));
    EXPECT_EQ(list, (std::vector<int32_t>{4, 1, 6}));
    EXPECT_FALSE(ComputationSettings::MoveToFront(list, 4));
    EXPECT_EQ(list, (std::vector<int32_t>{4, 1, 6}));
    EXPECT_TRUE(ComputationSettings::MoveToFront(list, 9));
    EXPECT_EQ(list, (std::vector<int32_t>{9, 4, 1, 6}));
    EXPECT_FALSE(ComputationSettings::AppendUnique(list, 4));
    // An id already in the list is taken out and put at the end, so 4 leaves its second place; the
    // list never holds it twice.
    EXPECT_EQ(list, (std::vector<int32_t>{9, 1, 6, 4}));
    EXPECT_TRUE(ComputationSettings::AppendUnique(list, 2));
    EXPECT_EQ(list.back(), 2);
}

TEST(ComputationSettings, EqualityLeavesOutTheFifthListAndOptionallyTheTime)
{
    ComputationSettings a = CompFull();
    ComputationSettings b = CompFull();
    b.m_IdList5 = {1, 2, 3};
    EXPECT_TRUE(a == b);
    // A default time differs from the one CompFull() sets, so plain equality fails while the
    // comparison without time still holds.
    b.m_Time = CVEXLOTime();
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.IsEqualWithTime(b, false));
    // The fourth list does count, unlike the fifth, even when the time is left out.
    b.m_IdList4.push_back(1);
    EXPECT_FALSE(a.IsEqualWithTime(b, false));
    b.Reset();
    EXPECT_TRUE(b == ComputationSettings());
    EXPECT_EQ(b.GetTypeId(), 1);
}

TEST(ComputationSettings, SystemsTakenFromAVehicle)
{
    Vehicle v;
    CreateDefaultConfiguration(v, false);
    SystemMru second;
    second.m_nSystemId = 7;
    second.m_nSlotId = 700;
    v.m_Systems.InsertSystem(second);

    ComputationSettings s;
    s.m_PositionSystemIds = {9, 3};
    // The arguments are the position index and two motion indexes, the first for list B and the
    // second for list A. Motion systems are counted in id order, so index 1 is system 7 and index
    // 0 is system 2. Position system 3 was in the list already and moves to the front.
    EXPECT_TRUE(s.AddSystemsByIndex(v, 0, 1, 0));
    EXPECT_EQ(s.m_PositionSystemIds, (std::vector<int32_t>{3, 9}));
    EXPECT_EQ(s.m_MotionSystemIdsB, (std::vector<int32_t>{7}));
    EXPECT_EQ(s.m_MotionSystemIdsA, (std::vector<int32_t>{2}));
    // The vehicle has a single position system, so position index 1 finds nothing and the call
    // reports failure.
    EXPECT_FALSE(s.AddSystemsByIndex(v, 1, 0, 0));

    ComputationSettings t;
    t.m_PositionSystemIds = {9, 3};
    // Here slots select the systems: 300 is position system 3, 200 is motion system 2 for list B,
    // and 700 is motion system 7 for list A. Unlike the call by index, this leaves 3 behind 9.
    EXPECT_TRUE(t.AddSystemsBySlot(v, 300, 200, 700));
    EXPECT_EQ(t.m_PositionSystemIds, (std::vector<int32_t>{9, 3}));
    EXPECT_EQ(t.m_MotionSystemIdsB, (std::vector<int32_t>{2}));
    EXPECT_EQ(t.m_MotionSystemIdsA, (std::vector<int32_t>{7}));
    // No motion system has slot 1, and one slot that cannot be found is enough for the result to
    // be false.
    EXPECT_FALSE(t.AddSystemsBySlot(v, 300, 200, 1));
}

// The default configuration as its description lists it, field by field.
TEST(DefaultConfiguration, FieldByField)
{
    struct NodeRow {
        const char* name;
        int32_t id;
        double x, y, z;
    };
    // The rows are in the order in which the builder adds the nodes, as they are compared by index
    // below. A single-node configuration has only the first row.
    const NodeRow node_rows[] = {
        {"COG", 40001, 0, 0, 0},
        {"GPS Antenna", 40002, 5.0, 8.0, 13.0},
        {"PRH", 40003, 0, -1.0, -2.0},
        {"Multibeam AC", 40004, 0, 9.0, -6.0},
    };
    struct Builder {
        void (*build)(Vehicle&, bool);
        const char* multibeam;
        int32_t multibeam_id;
    };
    // Both builders go through the same checks; only the name and id of the multibeam system
    // differ between them.
    for (const Builder builder : {Builder{CreateDefaultConfiguration, "EM2040C", 4},
                                  Builder{CreateDefaultProcessedPointsConfiguration, "Processed Points", 9999}}) {
        for (bool single : {false, true}) {
            SCOPED_TRACE(std::string(builder.multibeam) + (single ? ", single node" : ", four nodes"));
            // Starting from a filled boat shows that the builder clears what was there. An empty
            // vehicle would pass even if old systems and nodes were left behind.
            Vehicle v = Boat(); // systems, nodes and set-ups to be replaced
            v.m_nExtra = 5;
            builder.build(v, single);

            EXPECT_EQ(v.m_nObjectType, 10);
            EXPECT_EQ(v.m_sName, "Default Survey Boat");
            EXPECT_EQ(v.m_nVehicleId, 1);
            EXPECT_EQ(v.m_nRefNodeId, 40001);
            EXPECT_FALSE(v.m_Time.IsValid());
            EXPECT_EQ(v.m_dUnitScale, 1.0);
            EXPECT_EQ(v.m_dExtraA, 0.1);
            EXPECT_EQ(v.m_dExtraB, 0.05);
            EXPECT_EQ(v.m_nExtra, 5);
            // A cast to a reference throws when the set-up is of another kind, so the test fails
            // here rather than reading the wrong object.
            const auto& draft = dynamic_cast<const VehicleDraftSetupManual&>(v.DraftSetup());
            EXPECT_EQ(draft.m_dDraft, 0.0);
            EXPECT_EQ(draft.m_dStdDev, 0.05);
            // The builder keeps the kind of squat set-up it finds and only empties it, so the
            // result depends partly on the vehicle passed in. The extra word survives in the same
            // way.
            EXPECT_EQ(v.SquatSetup().GetKind(), setup_kind::kSquatTable) << "the kind it had, reset";
            EXPECT_EQ(static_cast<const VehicleSquatTableSetup&>(v.SquatSetup()).GetPairCount(), 0);

            ASSERT_EQ(v.m_Nodes.GetCount(), single ? 1u : 4u);
            for (size_t i = 0; i < v.m_Nodes.GetCount(); ++i) {
                const NodeDef& n = v.m_Nodes[i];
                EXPECT_EQ(n.m_sName, node_rows[i].name);
                EXPECT_EQ(n.m_nId, node_rows[i].id);
                EXPECT_EQ(n.m_nVehicleId, 1);
                EXPECT_EQ(n.m_Type, 4);
                EXPECT_EQ(n.m_crd[0], node_rows[i].x);
                EXPECT_EQ(n.m_crd[1], node_rows[i].y);
                EXPECT_EQ(n.m_crd[2], node_rows[i].z);
                for (double sd : n.m_sd) {
                    EXPECT_EQ(sd, 0.005);
                }
            }

            ASSERT_EQ(v.m_Systems.GetCount(), 3u);
            const auto* pos = dynamic_cast<const SystemPos*>(v.FindSystem(3));
            ASSERT_NE(pos, nullptr);
            EXPECT_EQ(pos->m_sName, "Trimble");
            EXPECT_EQ(pos->m_nSlotId, 300);
            // With a single node there is no antenna node to refer to, so the system must point at
            // the reference node 40001. The motion and multibeam systems follow the same rule.
            EXPECT_EQ(pos->m_nNodeId, single ? 40001 : 40002);
            EXPECT_EQ(pos->m_dSD[0], 0.5);
            EXPECT_EQ(pos->m_dSD[1], 0.5);
            EXPECT_EQ(pos->m_dSD[2], 1.0);

            const auto* mru = dynamic_cast<const SystemMru*>(v.FindSystem(2));
            ASSERT_NE(mru, nullptr);
            EXPECT_EQ(mru->m_sName, "Octans");
            EXPECT_EQ(mru->m_nSlotId, 200);
            EXPECT_EQ(mru->m_nNodeId, single ? 40001 : 40003);
            EXPECT_EQ(mru->m_nUsage, 15);
            EXPECT_TRUE(mru->m_bRollHeelStarboard && mru->m_bPitchBowUp && mru->m_bHeaveUp);
            EXPECT_EQ(mru->m_dHeaveMeterConv, 1.0);
            EXPECT_EQ(mru->m_dAngleDegConv, 1.0);
            EXPECT_EQ(mru->m_dSDRollPitch, 0.01);
            EXPECT_EQ(mru->m_dSDHeading, 0.01);
            EXPECT_EQ(mru->m_dSDHeaveFixed, 0.05);
            EXPECT_EQ(mru->m_dSDHeaveOffset, 0.05);

            const auto* mbe = dynamic_cast<const SystemMbe*>(v.FindSystem(builder.multibeam_id));
            ASSERT_NE(mbe, nullptr);
            EXPECT_EQ(mbe->m_sName, builder.multibeam);
            EXPECT_EQ(mbe->m_nSlotId, 400);
            EXPECT_EQ(mbe->m_nNodeId, single ? 40001 : 40004);
            EXPECT_TRUE(mbe->m_bUseCombinedNode);
            EXPECT_EQ(mbe->m_nManufacturerId, 2);
            EXPECT_EQ(mbe->m_nModelId, 2045);
            EXPECT_EQ(mbe->m_nMaxBeamCount, 512);
            EXPECT_EQ(mbe->m_dPitchOffset[0], 0.0);
            EXPECT_EQ(mbe->m_dRollOffset[0], 0.0);
            EXPECT_EQ(mbe->m_dHeadingOffset[0], 0.0);
            EXPECT_TRUE(mbe->m_TpuParameters == TpuParameters());
        }
    }
}

TEST(DefaultConfiguration, TheTwoBuildersDifferOnlyInTheMultibeamSystem)
{
    Vehicle a;
    Vehicle b;
    CreateDefaultConfiguration(a, false);
    CreateDefaultProcessedPointsConfiguration(b, false);
    EXPECT_TRUE(a != b);
    // Clearing the systems bit compares nodes, set-ups and the remaining fields, so a change made
    // to only one builder shows up here.
    EXPECT_TRUE(a.IsEqualMasked(b, Vehicle::kCompareAll & ~Vehicle::kCompareSystems));
    EXPECT_TRUE(*a.FindSystem(3) == *b.FindSystem(3));
    EXPECT_TRUE(*a.FindSystem(2) == *b.FindSystem(2));
    // A clone is renamed so that vehicle b keeps its own system. Once name and id are set to those
    // of the other builder, 4 in place of 9999, the two systems must compare equal, so equality
    // sees no other difference.
    std::unique_ptr<SystemBase> renamed = b.FindSystem(9999)->Clone();
    renamed->m_sName = "EM2040C";
    renamed->m_nSystemId = 4;
    EXPECT_TRUE(*renamed == *a.FindSystem(4));
}

} // namespace vehicle_test
