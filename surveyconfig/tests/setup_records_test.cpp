// Systems and uncertainty parameters built from the database setup's records (system
// definitions, Multibeam and Singlebeam header records) made by the independent encoder, and the
// unit ids of the setup's unit types.
#include "surveyconfig/tests/fixtures.h"
#include "surveyconfig/tests/oracle.h"

#include "setup/records/def_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace setup_records_test {

using namespace surveyconfig_test;

// Feeds stored byte records to the SystemMbe and SystemSbe constructors and compares the resulting
// fields with literal values. system_definition copies a named record into an sSysDef, which goes
// to the constructor together with the raw header bytes and a factor f of 2.0, so terms that scale
// with f differ from those that do not. The expected uncertainty parameters start from the
// defaults of the system's kind and are then changed term by term. The unit id test is a plain
// table and needs no Python.
sSysDef system_definition(const char* name)
{
    const Vexlo::ByteVector bytes = record(name);
    sSysDef definition;
    // Copying into a real sSysDef avoids reading the struct through a cast byte pointer, which
    // alignment and aliasing rules forbid. The record must hold at least sizeof definition bytes
    // in the struct's own memory layout.
    std::memcpy(&definition, bytes.data(), sizeof definition);
    return definition;
}

TEST(SetupRecords, MultibeamSystemFromItsHeaderRecord)
{
    // This must come before the first record() call, because record() dereferences oracle(), which
    // is null when Python is missing.
    REQUIRE_ORACLE();
    const sSysDef definition = system_definition("sysdef_mbe");
    for (bool combined : {false, true}) {
        SCOPED_TRACE(combined ? "combined node" : "separate heads");
        const Vexlo::ByteVector header = record(combined ? "multibeam_combined" : "multibeam_separate");
        const SystemMbe s(definition, header.data(), 2.0);
        EXPECT_EQ(s.m_sName, "EM2040");
        EXPECT_EQ(s.m_nSystemId, 4);
        EXPECT_EQ(s.m_nSlotId, 0);
        EXPECT_EQ(s.m_nNodeId, 40004);
        EXPECT_EQ(s.m_nManufacturerId, 2);
        EXPECT_EQ(s.m_nModelId, 2045);
        EXPECT_EQ(s.m_nMaxBeamCount, 256);
        EXPECT_EQ(s.m_bUseCombinedNode, combined);
        EXPECT_EQ(s.m_dPitchOffset[0], 0.5);
        EXPECT_EQ(s.m_dRollOffset[0], 0.25);
        EXPECT_EQ(s.m_dHeadingOffset[0], 1.5);
        // With separate heads the second has its own node 40005 and offsets of opposite sign; with
        // a combined node it repeats head 1's node 40004 and offsets.
        EXPECT_EQ(s.m_nNodeIdAdditional, combined ? 40004 : 40005);
        EXPECT_EQ(s.m_dPitchOffset[1], combined ? 0.5 : -0.5);
        EXPECT_EQ(s.m_dRollOffset[1], combined ? 0.25 : -0.25);
        EXPECT_EQ(s.m_dHeadingOffset[1], combined ? 1.5 : -1.5);
        EXPECT_TRUE(s.m_bTxSteerPositiveForward && s.m_bRxSteerPositiveStarboard);
        EXPECT_TRUE(s.m_bTxSonarRelative);
        EXPECT_FALSE(s.m_bRxSonarRelative);
        EXPECT_TRUE(s.m_bIsHeaveCompensated);
        EXPECT_EQ(s.m_fBeamWidthAlong, 1.0f);
        EXPECT_EQ(s.m_fBeamWidthAcross, 2.0f);
        EXPECT_EQ(s.m_fSteeringAngle, 130.0f);

        TpuParameters tpu; // multibeam defaults, then the record
        tpu.m_dBeamWidth = 2.0;
        tpu.m_dBeamSteering = 130.0;
        // TpuParameters compares exactly, so the scaled values are ones that binary floating point
        // holds exactly: 0.5 x 2.0 = 1.0 here and 0.25 x 2.0 = 0.5 for code 17.
        tpu.m_dSamplingLength = 1.0;      // code 4: 0.5 x f
        tpu.m_dHeaveCompensSD = 0.5;      // code 17: 0.25 x f, heave switch on
        tpu.m_dPitchStabilSD = 0.0;       // code 14, cleared by the pitch switch
        tpu.m_dRollStabilSD = 0.0625;     // code 11, roll switch on
        tpu.m_nErrorTypeFlag = 1;         // 5 & 3
        EXPECT_TRUE(s.m_TpuParameters == tpu) << s.m_TpuParameters;
    }
}

TEST(SetupRecords, SinglebeamSystemFromItsHeaderRecord)
{
    REQUIRE_ORACLE();
    const Vexlo::ByteVector header = record("singlebeam");
    const SystemSbe s(system_definition("sysdef_sbe"), header.data(), 2.0);
    EXPECT_EQ(s.m_sName, "Echotrac");
    EXPECT_EQ(s.m_nSystemId, 1);
    EXPECT_EQ(s.m_nNodeId, 40010);
    EXPECT_EQ(s.m_fSvpUsed, 1500.0);
    EXPECT_EQ(s.m_fSvpCalc, 1480.0);
    EXPECT_EQ(s.m_eSvpUnit, 14) << "unit type 25 with a factor of 0";
    EXPECT_EQ(s.m_eDepthReference, 3);
    EXPECT_EQ(s.m_dPitchOffset, -0.5);
    EXPECT_EQ(s.m_dRollOffset, 0.75);
    EXPECT_TRUE(s.m_bPitchStabilized);
    EXPECT_FALSE(s.m_bRollStabilized);
    EXPECT_TRUE(s.m_bIsHeaveCompensated);
    EXPECT_EQ(s.m_fBeamWidth, 12.0);
    EXPECT_TRUE(s.m_bBeamWidthApplied);
    EXPECT_EQ(s.m_fDraftCorrection, 0.5);
    EXPECT_EQ(s.m_eProcessingMode, 2);

    TpuParameters tpu;
    tpu.SetDefaults(false);
    // The header's beam width of 12 stays in m_fBeamWidth, while the code 1 pair replaces it in
    // the uncertainty parameters only.
    tpu.m_dBeamWidth = 8.0;                                  // code 1 after the record's 12
    tpu.m_dVelocityProfileSD = 1.0;                          // code 5: 0.5 x f
    tpu.m_dRollStabilSD = 0.0;                               // code 11, roll switch off
    // The value is a float32 widened to double, about 0.200000003, so the literal 0.2 would fail
    // the exact comparison.
    tpu.m_dPitchStabilSD = static_cast<double>(0.2f);        // code 14, pitch switch on
    tpu.m_nErrorTypeFlag = 2;                                // 6 & 3
    EXPECT_TRUE(s.m_TpuParameters == tpu) << s.m_TpuParameters;
}

TEST(SetupRecords, UnitIdsOfSetupUnitTypes)
{
    struct Case {
        int32_t type;
        double factor;
        int32_t id;
    };
    // Type 25 is the one listed with several factors: 1.0 gives 1, 0.3048 and the slightly larger
    // 0.304800609601219 both give 2, and 0.5 or 0.0 fall to 14. Types 8 and -1 give 0, whereas
    // type 0 gives 1.
    const Case cases[] = {
        {1, 1, 2},    {4, 1, 2},        {21, 1, 2},     {2, 1, 5},      {6, 1, 5},     {5, 1, 4},
        {7, 1, 6},    {12, 1, 7},       {25, 1.0, 1},   {25, 0.3048, 2}, {25, 0.304800609601219, 2},
        {25, 0.5, 14}, {25, 0.0, 14},   {0, 1, 1},      {3, 1, 1},      {20, 1, 1},    {27, 1, 1001},
        {28, 1, 1003}, {29, 1, 1002},   {30, 1, 1004},  {8, 1, 0},      {-1, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSystemUnitId(c.type, c.factor), c.id) << c.type << " " << c.factor;
    }
}

} // namespace setup_records_test
