// Nodes, TPU parameters and the system container: comparisons with their tolerances, the code
// table of the uncertainty terms, the variance form, and the container's finds and copies.
#include "surveyconfig/tests/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace systems_test {

using namespace surveyconfig_test;

// Checks nodes, uncertainty parameters and the system container purely in memory, without the
// Python encoder. The fixture functions return a fresh object with known values at each call, so a
// test can change one copy and compare it with another. Comparison strictness differs by type:
// nodes allow a small difference in offsets and deviations, TpuParameters allows none, and
// single-beam systems leave their uncertainty parameters out.
TEST(NodeDefs, EqualityAllowsSmallOffsetDifferencesOnly)
{
    struct Case {
        const char* what;
        void (*change)(NodeDef&);
        bool equal;
    };
    const Case cases[] = {
        {"offset by 0.00009", [](NodeDef& n) { n.m_crd[1] += 0.00009; }, true},
        {"deviation by 0.00009", [](NodeDef& n) { n.m_sd[2] -= 0.00009; }, true},
        {"offset by 0.0002", [](NodeDef& n) { n.m_crd[0] += 0.0002; }, false},
        {"offset NaN", [](NodeDef& n) { n.m_crd[0] = std::nan(""); }, false},
        {"name case", [](NodeDef& n) { n.m_sName = "gps Antenna"; }, false},
        {"type", [](NodeDef& n) { n.m_Type = 2; }, false},
        {"vehicle", [](NodeDef& n) { n.m_nVehicleId = 2; }, false},
    };
    // The tolerance lies between 0.00009 and 0.0002. The NaN case guards the direction of the
    // test: comparisons with NaN are false, so equality has to require a difference below the
    // limit, since merely rejecting one above it would let NaN pass as equal.
    for (const Case& c : cases) {
        NodeDef changed = NodeGps();
        c.change(changed);
        EXPECT_EQ(changed == NodeGps(), c.equal) << c.what;
    }
}

TEST(NodeDefs, PrintingAndScaling)
{
    NodeDef node(3, "a", 2, 1.5, 0, -2);
    // Scaling touches the deviations only: 0.005 x 2.0 prints as 0.01, while the offsets 1.5, 0
    // and -2 stay.
    node.ScaleStandardDeviations(2.0);
    std::ostringstream out;
    out << node;
    EXPECT_EQ(out.str(), "NodeDef(m_nId=3, m_sName=a, m_nVehicleId=2, m_Type=4, m_crd=1.5,0,-2, m_sd=0.01,0.01,0.01 )");
}

TEST(NodeDefs, ContainerFinds)
{
    NodeDefContainer nodes;
    EXPECT_EQ(nodes.GetMaxId(), 0);
    nodes.Add(NodeDef(40001, "A", 1, 1, 0, 0));
    nodes.Add(NodeDef(3, "B", 1, 0, 0, 0));
    nodes.Add(NodeDef(40002, "A", 1, 0, 0, 0));
    EXPECT_EQ(nodes.GetMaxId(), 40002);
    // Two nodes are named A, and the one added first is returned. The same goes for the origin
    // below, where node 3 was added before 40002.
    EXPECT_EQ(nodes.FindByName("A")->m_nId, 40001);
    EXPECT_EQ(nodes.FindByName("a"), nullptr);
    EXPECT_EQ(nodes.FindAtOrigin()->m_nId, 3);
    EXPECT_EQ(nodes.FindAtOffsets(1, 0, 0)->m_nId, 40001);
    EXPECT_EQ(nodes.FindById(40002)->m_sName, "A");
    EXPECT_EQ(nodes.FindById(7), nullptr);
    NodeDefContainer negative;
    negative.Add(NodeDef(-5, "n", 1, 0, 0, 0));
    // The maximum has to start from the first node, not from 0, or a container with only negative
    // ids would report an id it does not hold.
    EXPECT_EQ(negative.GetMaxId(), -5);
}

TEST(TpuParameters, VarianceFormIsTheInverseOfTheConstruction)
{
    for (double f : {1.0, 0.3048, 2.5}) {
        const TpuParameters original = TpuCustom(); // error type flag 1
        const TpuVariances v = original.ToVariances(f);
        // An entry's index is one less than the code of its term: codes 9, 12 and 15 set nothing,
        // so entries 8, 11 and 14 stay zero, and entry 3 belongs to code 4, the sampling length.
        EXPECT_EQ(v[8], 0.0);
        EXPECT_EQ(v[11], 0.0);
        EXPECT_EQ(v[14], 0.0);
        const TpuParameters back(v, f);
        // The variances do not carry the error type flag, so the original's 1 is lost and the
        // rebuilt object has 2.
        EXPECT_EQ(back.m_nErrorTypeFlag, 2);
        using P = TpuParameters;
        for (double P::*field : {&P::m_dBeamWidth, &P::m_dBeamSteering, &P::m_dPulseLength, &P::m_dSamplingLength,
                                 &P::m_dVelocityProfileSD, &P::m_dVelocitySensorSD, &P::m_dBeamRangeSD,
                                 &P::m_dBeamAngleSD, &P::m_dRollOffsetSD, &P::m_dPitchOffsetSD,
                                 &P::m_dHeadingOffsetSD, &P::m_dRollStabilSD, &P::m_dPitchStabilSD,
                                 &P::m_dHeaveCompensSD}) {
            // Squaring and taking the root again can cost the last digits, so the tolerance is
            // 1e-12, growing with the value for fields above 1.
            EXPECT_NEAR(back.*field, original.*field, 1e-12 * std::max(1.0, std::fabs(original.*field))) << f;
        }
    }
    // A negative variance is not clamped.
    TpuVariances negative{};
    negative[3] = -1.0;
    // Entry 3 feeds the sampling length, and the square root of -1 is NaN.
    EXPECT_TRUE(std::isnan(TpuParameters(negative, 1.0).m_dSamplingLength));
}

TEST(TpuParameters, CodeTableSetsItsFields)
{
    struct Case {
        uint8_t code;
        float value;
        double f;
        double TpuParameters::*field;
        double expected;
    };
    // An f of 3.0 shows which codes scale: 4 to 7 and 17 turn 0.5 into 1.5, code 3 multiplies by
    // 0.001 instead, so 0.25 becomes 0.00025, and the others store the value unchanged.
    const Case cases[] = {
        {1, 2.0f, 3.0, &TpuParameters::m_dBeamWidth, 2.0},
        {2, 45.0f, 3.0, &TpuParameters::m_dBeamSteering, 45.0},
        {3, 0.25f, 3.0, &TpuParameters::m_dPulseLength, 0.00025},
        {4, 0.5f, 3.0, &TpuParameters::m_dSamplingLength, 1.5},
        {5, 0.5f, 3.0, &TpuParameters::m_dVelocityProfileSD, 1.5},
        {6, 0.5f, 3.0, &TpuParameters::m_dVelocitySensorSD, 1.5},
        {7, 0.5f, 3.0, &TpuParameters::m_dBeamRangeSD, 1.5},
        {8, 0.5f, 3.0, &TpuParameters::m_dBeamAngleSD, 0.5},
        {10, 0.5f, 3.0, &TpuParameters::m_dRollOffsetSD, 0.5},
        {11, 0.5f, 3.0, &TpuParameters::m_dRollStabilSD, 0.5},
        {13, 0.5f, 3.0, &TpuParameters::m_dPitchOffsetSD, 0.5},
        {14, 0.5f, 3.0, &TpuParameters::m_dPitchStabilSD, 0.5},
        {16, 0.5f, 3.0, &TpuParameters::m_dHeadingOffsetSD, 0.5},
        {17, 0.5f, 3.0, &TpuParameters::m_dHeaveCompensSD, 1.5},
    };
    for (const Case& c : cases) {
        uint8_t codes[16] = {};
        float values[16] = {};
        // The pair sits in the middle of zero codes, which set nothing, so the update has to walk
        // past them to reach it.
        codes[5] = c.code;
        values[5] = c.value;
        TpuParameters p;
        p.UpdateFromCodes(7, codes, values, c.f);
        EXPECT_DOUBLE_EQ(p.*c.field, c.expected) << "code " << int(c.code);
        // Only the low two bits of the flag argument are kept: 7 & 3 = 3.
        EXPECT_EQ(p.m_nErrorTypeFlag, 3);
    }
    // Code 3 with 0.15 gives 0.00015 (the value widened from float32 first).
    uint8_t codes[16] = {3};
    float values[16] = {0.15f};
    TpuParameters pulse;
    pulse.UpdateFromCodes(2, codes, values, 1.0);
    EXPECT_EQ(pulse.m_dPulseLength, static_cast<double>(0.15f) * 0.001);
    // Codes that set nothing, and a later pair that wins.
    uint8_t idle[16] = {0, 9, 12, 15, 18, 255, 1, 1};
    float idle_values[16] = {1, 1, 1, 1, 1, 1, 4.0f, 6.0f};
    TpuParameters p;
    p.UpdateFromCodes(0, idle, idle_values, 1.0);
    TpuParameters expected;
    // The flag is overwritten even when no code applies, so the expected object needs the 0 that
    // was passed in.
    expected.m_nErrorTypeFlag = 0;
    expected.m_dBeamWidth = 6.0;
    EXPECT_TRUE(p == expected);
}

TEST(TpuParameters, DefaultsAndExactComparison)
{
    TpuParameters p;
    p.SetDefaults(false);
    EXPECT_EQ(p.m_dBeamWidth, 10.0);
    EXPECT_EQ(p.m_dPulseLength, 0.001);
    EXPECT_EQ(p.m_dSamplingLength, 0.1);
    TpuParameters q = p;
    // Even 1e-12 makes two objects unequal; there is no tolerance here, unlike in nodes.
    q.m_dHeadingOffsetSD += 1e-12;
    EXPECT_TRUE(p != q);
    p.ScaleDistances(2.0);
    // Lengths and velocity terms double, the sampling length from 0.1 to 0.2, but the beam width
    // is not a distance and keeps its 10.
    EXPECT_EQ(p.m_dSamplingLength, 0.2);
    EXPECT_EQ(p.m_dVelocityProfileSD, 0.5);
    EXPECT_EQ(p.m_dBeamWidth, 10.0);
}

TEST(SystemContainer, FindsCopiesAndComparisons)
{
    SystemContainer systems;
    SystemMbe a;
    a.m_nSystemId = 9;
    a.m_nSlotId = 1;
    SystemMbe b;
    b.m_nSystemId = 5;
    b.m_nSlotId = 1;
    systems.InsertSystem(a);
    systems.InsertSystem(b);
    systems.InsertSystem(Pos());
    // The search runs in id order, not insertion order: 5 was inserted after 9 but comes first.
    // Both also share slot 1, so the slot search below returns 5 too.
    EXPECT_EQ(systems.FindNthOfType(system_type::kMultiBeam, 0)->first, 5);
    EXPECT_EQ(systems.FindNthOfType(system_type::kMultiBeam, 1)->first, 9);
    EXPECT_EQ(systems.FindNthOfType(system_type::kMultiBeam, 2), systems.end());
    EXPECT_EQ(systems.FindByTypeAndSlot(system_type::kMultiBeam, 1)->first, 5);
    EXPECT_EQ(systems.FindByTypeAndSlot(system_type::kPosition, 1), systems.end());

    SystemContainer copy = systems;
    EXPECT_TRUE(copy == systems);
    // The copy owns its systems, so renaming one in the copy must leave the original's name empty.
    copy.Find(5)->m_sName = "changed";
    EXPECT_EQ(systems.Find(5)->m_sName, "");
    EXPECT_TRUE(copy != systems);

    // Two single-beam systems that differ only in their TPU parameters compare equal; other
    // kinds under the same id do not.
    SystemSbe s1 = Sbe();
    SystemSbe s2 = Sbe();
    s2.m_TpuParameters.m_dBeamWidth = 99.0;
    EXPECT_TRUE(s1 == s2);
    SystemLaser laser = Xyz<SystemLaser>(1, "Sbe");
    EXPECT_FALSE(laser == Xyz<SystemPipeTracker>(1, "Sbe"));
}

TEST(SystemContainer, PointSensorFromAMultibeamSystem)
{
    const SystemMbe mbe = Mbe();
    // The conversion keeps the identity, node, beam count and uncertainty parameters of the
    // multibeam system, but the result reports its own system type.
    const SystemPipeTracker pipe(mbe);
    EXPECT_EQ(pipe.m_nSystemId, 4);
    EXPECT_EQ(pipe.m_sName, "EM2040C");
    EXPECT_EQ(pipe.m_nNodeId, 40004);
    EXPECT_EQ(pipe.m_nMaxBeamCount, 400u);
    EXPECT_EQ(pipe.m_dHeadingOffset, 1.75);
    EXPECT_EQ(pipe.m_fBeamWidthAlong, 2.0);
    EXPECT_TRUE(pipe.m_TpuParameters == mbe.m_TpuParameters);
    EXPECT_EQ(pipe.GetSystemType(), system_type::kPipeTracker);
}

TEST(SystemContainer, WholeSystemPrinting)
{
    SystemPos pos = Pos();
    std::ostringstream out;
    // Printing goes through a base reference on purpose: the position fields, from m_dSD on, must
    // still appear, so the output has to follow the object's real type.
    out << static_cast<const SystemBase&>(pos);
    EXPECT_EQ(out.str(), "SystemBase(type=position, m_sName=Trimble, m_nSystemId=3, m_TimeTagUsage=decoded-time, "
                         "m_isUserSystem=false, m_useRealTimeSDs=true, m_nSlotId=300, m_nNodeId=40002, "
                         "m_dSD=0.4,0.3,1, m_dTotalLatency=0.1, m_dOnlineAppliedLatency=0.05 )");
}

} // namespace systems_test
