// The objects whose stored forms tests/data/surveyconfig_oracle.py encodes, built field by field
// from the same values.
#pragma once

#include "surveyconfig/computation_settings.h"
#include "surveyconfig/system_kinds.h"
#include "surveyconfig/vehicle.h"

namespace surveyconfig_test {

using namespace Vexlo::SurveyConfig;

// Node 40002 is the one that Pos() names. The three deviations differ from each other, so a
// swapped order shows in the stored bytes.
inline NodeDef NodeGps()
{
    NodeDef node(40002, "GPS Antenna", 1, 5.0, 8.0, 13.0);
    node.m_sd[0] = 0.01;
    node.m_sd[1] = 0.02;
    node.m_sd[2] = 0.03;
    return node;
}

// Node 40001 serves as the reference node of Boat() and is also the default node of a new motion
// sensor.
inline NodeDef NodeCog()
{
    return NodeDef(40001, "COG", 1, 0.0, 0.0, 0.0);
}

// Values for the point sensors built by Xyz, which replaces the error type flag afterwards. Mbe()
// keeps the default parameters instead.
inline TpuParameters TpuCustom()
{
    TpuParameters p;
    p.m_dBeamWidth = 2.0;
    p.m_dBeamSteering = 90.0;
    p.m_dPulseLength = 0.0002;
    p.m_dSamplingLength = 0.1;
    p.m_dVelocityProfileSD = 0.5;
    p.m_dVelocitySensorSD = 0.1;
    p.m_dBeamRangeSD = 0.01;
    p.m_dBeamAngleSD = 0.2;
    p.m_dRollOffsetSD = 0.03;
    p.m_dPitchOffsetSD = 0.04;
    p.m_dHeadingOffsetSD = 0.06;
    p.m_dRollStabilSD = 0.07;
    p.m_dPitchStabilSD = 0.08;
    p.m_dHeaveCompensSD = 0.09;
    p.m_nErrorTypeFlag = 1;
    return p;
}

inline SystemMbe Mbe()
{
    SystemMbe s;
    s.m_nSystemId = 4;
    s.m_sName = "EM2040C";
    s.m_TimeTagUsage = 0;
    s.m_isUserSystem = true;
    s.m_useRealTimeSDs = false;
    s.m_nManufacturerId = 2;
    s.m_nModelId = 2045;
    // Differs from the default of 512, which lets the JSON test tell that the beam count is not
    // read back.
    s.m_nMaxBeamCount = 400;
    // With separate nodes the second head has its own node and offsets, so both per-head entries
    // of the stored form carry different values.
    s.m_bUseCombinedNode = false;
    s.m_nSlotId = 400;
    s.m_nNodeId = 40004;
    s.m_dPitchOffset[0] = 0.5;
    s.m_dRollOffset[0] = -0.25;
    s.m_dHeadingOffset[0] = 1.75;
    s.m_nNodeIdAdditional = 40005;
    s.m_dPitchOffset[1] = 0.125;
    s.m_dRollOffset[1] = 0.0625;
    s.m_dHeadingOffset[1] = -2.5;
    // The transmit and receive flags alternate between true and false, so exchanging neighbours
    // changes the bytes.
    s.m_bTxSteerPositiveForward = true;
    s.m_bRxSteerPositiveStarboard = false;
    s.m_bTxSonarRelative = true;
    s.m_bRxSonarRelative = false;
    s.m_bIsHeaveCompensated = true;
    // These five are stored as float32 and are all exact in binary, so the encoder gets the same
    // bytes without any rounding.
    s.m_fBeamWidthAcross = 1.0f;
    s.m_fBeamWidthAlong = 2.0f;
    s.m_fSteeringAngle = 150.0f;
    s.m_fTravelTimeScale = 1.5f;
    s.m_fBeamAngleScale = 0.75f;
    return s;
}

inline SystemMru Mru()
{
    SystemMru s;
    s.m_nSystemId = 2;
    s.m_sName = "Octans";
    // 11 is 1 + 2 + 8: pitch, roll and heave without heading. The heading values below are still
    // stored in the archive form but are left out of the JSON document.
    s.m_nUsage = 11;
    s.m_nSlotId = 200;
    s.m_nNodeId = 40003;
    s.m_bRollHeelStarboard = false;
    s.m_bPitchBowUp = true;
    s.m_bHeaveUp = false;
    s.m_AngleRotationType = 1;
    s.m_dTotalLatency = 0.02;
    s.m_dCmOPitch = 0.1;
    s.m_dCmORoll = 0.2;
    s.m_dCmOHeading = 0.3;
    s.m_dCmOHeave = 0.4;
    s.m_dYawOffset = 0.5;
    s.m_dHeaveDelay = 0.6;
    s.m_dSDRollPitch = 0.02;
    s.m_dSDHeading = 0.03;
    s.m_dSDHeaveFixed = 0.04;
    s.m_dSDHeaveVariable = 0.0625;
    s.m_dSDRollOffset = 0.07;
    s.m_dSDPitchOffset = 0.08;
    s.m_dSDHeadingOffset = 0.09;
    s.m_dSDHeaveOffset = 0.1;
    s.m_dHeaveMeterConv = 0.3048;
    // This is 180 / pi, the factor from radians to degrees.
    s.m_dAngleDegConv = 57.29577951308232;
    s.m_dOnlineAppliedLatency = 0.01;
    return s;
}

inline SystemObs Obs()
{
    SystemObs s;
    s.m_nSystemId = 2301;
    s.m_sName = "Draft";
    s.m_TimeTagUsage = 2;
    s.m_nObsType = 88;
    // The values from here on differ from the defaults of a new system, so a field that is skipped
    // when writing or reading is noticed.
    s.m_nUnitID = 1;
    s.m_dTotalLatency = 0.5;
    s.m_nNodeId = 50001;
    s.m_nSlotId = 2301;
    s.m_dCmO = 1.25;
    s.m_dScaleFactor = 2.0;
    s.m_dSD = 0.03;
    s.m_dOnlineAppliedLatency = 0.25;
    return s;
}

inline SystemPos Pos()
{
    SystemPos s;
    s.m_nSystemId = 3;
    s.m_sName = "Trimble";
    s.m_nNodeId = 40002;
    s.m_nSlotId = 300;
    s.m_dTotalLatency = 0.1;
    // Storage order is A, B, C, while JSON puts B first and writes [0.4, 0.3, 1.0]. A and B must
    // stay different for the tests to see the exchange.
    s.m_dSD[0] = 0.3;
    s.m_dSD[1] = 0.4;
    s.m_dSD[2] = 1.0;
    s.m_dOnlineAppliedLatency = 0.05;
    return s;
}

inline SystemSbe Sbe()
{
    SystemSbe s;
    s.m_nSystemId = 1;
    s.m_sName = "Sbe";
    s.m_nSlotId = 100;
    s.m_nNodeId = 40010;
    s.m_fSvpUsed = 1500.0;
    s.m_fSvpCalc = 1480.5;
    // Held as int32 but stored as one byte, so only values from 0 to 255 survive storage.
    s.m_eSvpUnit = 2;
    s.m_eDepthReference = 1;
    s.m_dRollOffset = 0.5;
    s.m_dPitchOffset = -0.5;
    s.m_bPitchStabilized = true;
    s.m_bRollStabilized = false;
    s.m_bIsHeaveCompensated = true;
    s.m_fBeamWidth = 8.0;
    s.m_bBeamWidthApplied = true;
    s.m_fDraftCorrection = 0.75;
    s.m_eProcessingMode = 3;
    // Equals ignores these parameters, so only a comparison of the stored bytes can reveal an
    // error in them.
    s.m_TpuParameters.SetDefaults(false);
    return s;
}

// Kind must derive from SystemXyz. Both point sensors get the same values, so apart from the id
// and name passed in, their stored forms can differ only by what the kind itself determines.
template <typename Kind> Kind Xyz(int32_t id, const char* name)
{
    Kind s;
    s.m_nSystemId = id;
    s.m_sName = name;
    s.m_nMaxBeamCount = 256;
    s.m_nManufacturerId = 3;
    s.m_nModelId = 4;
    s.m_nNodeId = 40011;
    s.m_nSlotId = 700;
    s.m_dPitchOffset = 0.1;
    s.m_dRollOffset = 0.2;
    s.m_dHeadingOffset = 0.3;
    s.m_fBeamWidthAcross = 2.5;
    s.m_fBeamWidthAlong = 3.5;
    s.m_TpuParameters = TpuCustom();
    // Replaces the 1 set by TpuCustom().
    s.m_TpuParameters.m_nErrorTypeFlag = 2;
    return s;
}

// The systems go in with ids 4, 3 and 2, so the insertion order is not ascending by id.
inline SystemContainer BoatSystems()
{
    SystemContainer systems;
    systems.InsertSystem(Mbe());
    systems.InsertSystem(Pos());
    systems.InsertSystem(Mru());
    return systems;
}

inline Vehicle Boat()
{
    Vehicle v(10, "Survey Boat", 1);
    // Only nodes 40001 and 40002 are added below. The motion sensor and the multibeam heads name
    // 40003 to 40005, so this boat does not suit tests that look up the node of every system.
    v.m_nRefNodeId = 40001;
    v.m_Time = CVEXLOTime(sDaySeconds{59000, 0, 3600.5});
    v.m_Systems = BoatSystems();
    v.m_Nodes.Add(NodeCog());
    v.m_Nodes.Add(NodeGps());
    // The vehicle creates and keeps the setup; the pointer is only borrowed to fill it. The cast
    // is unchecked, so the kind passed and the class cast to must be changed together. The same
    // holds for the squat table.
    auto* draft = static_cast<VehicleDraftSetupManual*>(v.SetDraftSetupKind(setup_kind::kDraftManual));
    draft->m_dDraft = 1.5;
    draft->m_dStdDev = 0.1;
    auto* squat = static_cast<VehicleSquatTableSetup*>(v.SetSquatSetupKind(setup_kind::kSquatTable));
    // Reset comes before the deviation and the pairs so that it cannot discard them.
    squat->Reset();
    squat->SetStdDev(0.02);
    squat->InsertPair(2.0, 0.1);
    squat->InsertPair(5.0, 0.2);
    v.m_dUnitScale = 0.3048;
    v.m_nExtra = 7;
    v.m_dExtraA = 0.2;
    v.m_dExtraB = 0.3;
    return v;
}

inline ComputationSettings CompFull()
{
    ComputationSettings c;
    c.m_Time = CVEXLOTime(sDaySeconds{59000, 0, 10.0});
    c.m_nVehicleId = 1;
    c.m_nMode = 3;
    c.m_dValue = 1.5;
    c.m_nValue = 4;
    c.m_fValueA = 0.25f;
    c.m_bFlag = 1;
    c.m_fValueB = 0.5f;
    c.m_nValue3 = 60001;
    // Two ids here against one in each of the other lists, so the element counts in the stored
    // form are not all alike. Ids 3 and 2 are those of Pos() and Mru().
    c.m_PositionSystemIds = {3, 12};
    c.m_MotionSystemIdsA = {2};
    c.m_MotionSystemIdsB = {5};
    c.m_IdList4 = {1101};
    c.m_IdList5 = {5902};
    return c;
}

} // namespace surveyconfig_test
