// The kinds of system: multibeam (SystemMbe), motion sensor (SystemMru), observation system
// (SystemObs), positioning system (SystemPos), single-beam (SystemSbe) and the XYZ point sensors
// (SystemLaser, SystemPipeTracker over the abstract SystemXyz).
//
// Every kind stores the base part (system_base.h) and then its own part, which begins with an
// int32 version; slot and node are stored in the kind's part. The own parts, newest version:
//
// SystemMbe (4): int32 manufacturer, int32 model, int32 max beams, bool combined node,
//   int32 slot, int32 head count (2), per head int32 node and float64 pitch, roll, heading
//   offsets, bool Tx steer forward, Rx steer starboard, Tx sonar relative, Rx sonar relative,
//   TPU parameters, bool heave compensated, float32 beam width across, along, steering angle,
//   travel-time scale, beam-angle scale. Version 1 ends after the TPU parameters, 2 adds the
//   heave flag, 3 the first three float32.
// SystemMru (3): uint8 usage, int32 slot, int32 node, bool roll heel starboard, pitch bow up,
//   heave up, int32 angle rotation type, int32 0, int32 0, float64 total latency, float64 CmO
//   pitch, roll, heading, heave, yaw offset, heave delay, SD roll-pitch, SD heading, SD heave
//   fixed, SD heave variable, SD roll, pitch, heading, heave offsets, float64 heave metre
//   conversion, angle degree conversion (from 2), float64 online applied latency (from 3).
// SystemObs (2): int32 observation type, int32 unit, float64 total latency, int32 node,
//   int32 slot, float64 CmO, scale factor, SD, float64 online applied latency (from 2).
// SystemPos (2): int32 node, int32 0, int32 slot, float64 total latency, float64 SD A, B, C,
//   float64 online applied latency (from 2).
// SystemSbe (1): int32 slot, int32 node, float64 SV used, SV calculated, uint8 SV unit, uint8
//   depth reference, float64 roll offset, pitch offset, bool pitch stabilised, roll stabilised,
//   heave compensated, float64 beam width, bool beam width applied, float64 draft correction,
//   uint8 processing mode, float64 travel-time scale, beam-angle scale, TPU parameters.
// SystemXyz (1): uint32 max beams, manufacturer, model, int32 node, int32 slot, float64 pitch,
//   roll, heading offsets, float64 beam width across, along, TPU parameters.
// The motion, observation and positioning parts of version 0 or below hold nothing more and set
// slot and node to -1.
#pragma once

#include "surveyconfig/system_base.h"
#include "surveyconfig/tpu_parameters.h"

#include <cstdint>

namespace Vexlo::SurveyConfig {

// The unit id of a system's values for a unit type of the database setup: 1, 4, 21 -> 2;
// 2, 6 -> 5; 5 -> 4; 7 -> 6; 12 -> 7; 25 (the survey unit) -> 1 for a factor of 1, 2 for
// 0.3048 or 0.304800609601219 metres, else 14; 0, 3, 20 -> 1; 27 -> 1001; 28 -> 1003;
// 29 -> 1002; 30 -> 1004; any other -> 0.
int32_t GetSystemUnitId(int32_t setup_unit_type, double unit_factor);

// The members every concrete system kind overrides: its archive form, clone, type code, whether
// it carries TPU parameters, its JSON form, comparison and printing.
#define VEXLO_SYSTEM_KIND_MEMBERS(Kind, type_code, has_tpu)                                          \
    void serialize_to(IArchive& archive, int32_t version) const override;                           \
    void serialize_from(IArchive& archive) override;                                                \
    std::unique_ptr<SystemBase> Clone() const override { return std::make_unique<Kind>(*this); }    \
    int32_t GetSystemType() const override { return type_code; }                                    \
    bool HasTpuParameters() const override { return has_tpu; }                                      \
    ::Json::Value& ToJson(::Json::Value& object) const override;                                    \
    void FromJson(const ::Json::Value& object) override;                                            \
    bool Equals(const SystemBase& other) const override;                                            \
    void Print(std::ostream& out) const override

// The latency pair of the motion, observation and positioning kinds (seconds).
class LatencyProperty {
public:
    double m_dTotalLatency = 0.0;
    double m_dOnlineAppliedLatency = 0.0;

protected:
    // "latency" and "online-applied-latency" when not 0.
    void LatencyToJson(::Json::Value& object) const;
    void LatencyFromJson(const ::Json::Value& object);
    bool LatencyEquals(const LatencyProperty& other) const;
};

class SystemMbe : public SystemBase {
public:
    SystemMbe() = default;
    // From a system definition and its Multibeam header record (RecId 220, 360 bytes; f the
    // length factor of its TPU terms): node int32 at 32, maker 212, model 216, beams uint16 at 8,
    // combined node when int32 at 28 is 1, head 1 offsets float32 at 56 (pitch), 48 (roll), 40
    // (heading); head 2 repeats head 1 with the combined node, else node int32 at 36 and offsets
    // at 60, 52, 44; sonar-relative transmit and receive when int32 at 64 and 68 are 0; heave
    // compensated when int32 at 72 is not 0; beam widths along 84, across 88, steering 92.
    SystemMbe(const sSysDef& definition, const void* multibeam_record, double f);

    // ToJson adds "TODO": true after the base members.
    VEXLO_SYSTEM_KIND_MEMBERS(SystemMbe, system_type::kMultiBeam, true);

    void ScaleTpuDistances(double factor) { m_TpuParameters.ScaleDistances(factor); }

    int32_t m_nManufacturerId = 0;
    int32_t m_nModelId = 0;
    int32_t m_nMaxBeamCount = 512;
    bool m_bUseCombinedNode = true;
    int32_t m_nNodeIdAdditional = 0;   // node of the second head (the first head's is m_nNodeId)
    double m_dPitchOffset[2] = {0, 0}; // heads 1 and 2, degrees
    double m_dRollOffset[2] = {0, 0};
    double m_dHeadingOffset[2] = {0, 0};
    TpuParameters m_TpuParameters;
    bool m_bTxSteerPositiveForward = true;
    bool m_bRxSteerPositiveStarboard = true;
    bool m_bTxSonarRelative = true;
    bool m_bRxSonarRelative = true;
    bool m_bIsHeaveCompensated = false;
    float m_fBeamWidthAlong = 1.5f;  // degrees
    float m_fBeamWidthAcross = 1.5f; // degrees
    float m_fSteeringAngle = 180.0f; // degrees
    float m_fTravelTimeScale = 1.0f;
    float m_fBeamAngleScale = 1.0f;

private:
    void ReadOwn(IArchive& archive);
};

// Motion sensor. m_nUsage: bit 1 pitch, 2 roll, 4 heading, 8 heave.
class SystemMru : public SystemBase, public LatencyProperty {
public:
    static constexpr int32_t kDefaultNodeId = 40001;
    static constexpr uint8_t kPitch = 1, kRoll = 2, kHeading = 4, kHeave = 8;

    // Node 40001, slot -1.
    SystemMru() : SystemBase(kDefaultNodeId, -1) {}

    // FromJson throws Vexlo::Json::Not_found for a missing (or null) "observation-sd".
    VEXLO_SYSTEM_KIND_MEMBERS(SystemMru, system_type::kMotion, false);

    // Every field, base part included, as a new motion sensor.
    void ResetToDefaults() { *this = SystemMru(); }
    // The sum of 4, 1, 2 and 8 for the arguments that are true; returns the new usage.
    uint8_t SetUsage(bool heading, bool pitch, bool roll, bool heave);
    void SetUsageHeadingOnly() { m_nUsage = kHeading; }
    bool UsesPitch() const { return (m_nUsage & kPitch) != 0; }
    bool UsesRoll() const { return (m_nUsage & kRoll) != 0; }
    bool UsesHeading() const { return (m_nUsage & kHeading) != 0; }
    bool UsesHeave() const { return (m_nUsage & kHeave) != 0; }

    uint8_t m_nUsage = 15;
    bool m_bRollHeelStarboard = true;
    bool m_bPitchBowUp = true;
    bool m_bHeaveUp = true;
    int32_t m_AngleRotationType = 0;
    double m_dHeaveMeterConv = 1.0;
    double m_dAngleDegConv = 1.0;
    double m_dCmOPitch = 0, m_dCmORoll = 0, m_dCmOHeading = 0, m_dCmOHeave = 0; // observation offsets
    double m_dYawOffset = 0;
    double m_dHeaveDelay = 0;
    double m_dSDRollPitch = 0.01, m_dSDHeading = 0.01;
    double m_dSDHeaveFixed = 0.05, m_dSDHeaveVariable = 0.05;
    double m_dSDRollOffset = 0.05, m_dSDPitchOffset = 0.05, m_dSDHeadingOffset = 0.05, m_dSDHeaveOffset = 0.05;

private:
    void ReadOwn(IArchive& archive);
    void ReadJson(const ::Json::Value& object);
};

class SystemObs : public SystemBase, public LatencyProperty {
public:
    SystemObs() = default;

    // FromJson: "obs-type" must be an integer (Vexlo::Json::Not_found or Type_mismatch otherwise).
    VEXLO_SYSTEM_KIND_MEMBERS(SystemObs, system_type::kObservation, false);

    int32_t m_nObsType = 0; // observation type of the database setup
    int32_t m_nUnitID = 0;
    double m_dCmO = 0.0;    // offset of the observation
    double m_dScaleFactor = 1.0;
    double m_dSD = 0.01;

private:
    void ReadOwn(IArchive& archive);
};

class SystemPos : public SystemBase, public LatencyProperty {
public:
    // Node 0, slot -1.
    SystemPos() : SystemBase(0, -1) {}

    // ToJson writes "sd": [B, A, C] when any is not 0; FromJson takes "sd" only as an array of
    // exactly three numbers, else all three become 0.
    VEXLO_SYSTEM_KIND_MEMBERS(SystemPos, system_type::kPosition, false);

    void ScaleStandardDeviations(double factor);

    double m_dSD[3] = {0.5, 0.5, 1.0}; // storage order A, B, C

private:
    void ReadOwn(IArchive& archive);
};

class SystemSbe : public SystemBase {
public:
    SystemSbe() = default;
    // From a system definition and its Singlebeam header record (RecId 219, 352 bytes): node
    // int32 at 12, sound velocities float32 at 16 and 20, unit from the int32 at 24
    // (GetSystemUnitId with factor 0), depth reference byte 28, pitch and roll offsets float32 at
    // 80 and 76, stabilised pitch, roll and heave when int32 at 84, 88, 92 are not 0, beam width
    // float32 at 96 applied when int32 at 100 is not 0, draft correction float32 at 188,
    // processing mode byte 192.
    SystemSbe(const sSysDef& definition, const void* singlebeam_record, double f);

    // Equals: the TPU parameters take no part.
    VEXLO_SYSTEM_KIND_MEMBERS(SystemSbe, system_type::kSingleBeam, true);

    double m_fSvpUsed = 0.0;   // sound velocity used
    double m_fSvpCalc = 0.0;   // sound velocity calculated
    int32_t m_eSvpUnit = 0;    // stored as one byte
    uint8_t m_eDepthReference = 0;
    double m_dPitchOffset = 0.0;
    double m_dRollOffset = 0.0;
    bool m_bPitchStabilized = false;
    bool m_bRollStabilized = false;
    bool m_bIsHeaveCompensated = false;
    double m_fBeamWidth = 0.0; // degrees
    bool m_bBeamWidthApplied = false;
    double m_fDraftCorrection = 0.0;
    uint8_t m_eProcessingMode = 0;
    double m_fTravelTimeScale = 1.0;
    double m_fBeamAngleScale = 1.0;
    TpuParameters m_TpuParameters;

private:
    void ReadOwn(IArchive& archive);
};

// The point sensors; abstract (the concrete kinds add their type code and Clone).
class SystemXyz : public SystemBase {
public:
    void serialize_to(IArchive& archive, int32_t version) const override;
    void serialize_from(IArchive& archive) override;
    bool HasTpuParameters() const override { return true; }
    ::Json::Value& ToJson(::Json::Value& object) const override;
    void FromJson(const ::Json::Value& object) override;
    bool Equals(const SystemBase& other) const override;
    void Print(std::ostream& out) const override;

    void ScaleTpuDistances(double factor) { m_TpuParameters.ScaleDistances(factor); }

    uint32_t m_nMaxBeamCount = 512;
    uint32_t m_nManufacturerId = 0;
    uint32_t m_nModelId = 0;
    double m_dPitchOffset = 0.0, m_dRollOffset = 0.0, m_dHeadingOffset = 0.0;
    double m_fBeamWidthAlong = 1.5;  // degrees
    double m_fBeamWidthAcross = 1.5; // degrees
    TpuParameters m_TpuParameters;

protected:
    SystemXyz() = default;
    // The base part, beam count, maker and model, head 1's offsets, the widths and the TPU
    // parameters of a multibeam system.
    explicit SystemXyz(const SystemMbe& multibeam);

private:
    void ReadOwn(IArchive& archive);
};

class SystemLaser : public SystemXyz {
public:
    SystemLaser() = default;
    explicit SystemLaser(const SystemMbe& multibeam) : SystemXyz(multibeam) {}
    std::unique_ptr<SystemBase> Clone() const override { return std::make_unique<SystemLaser>(*this); }
    int32_t GetSystemType() const override { return system_type::kLaser; }
};

class SystemPipeTracker : public SystemXyz {
public:
    SystemPipeTracker() = default;
    explicit SystemPipeTracker(const SystemMbe& multibeam) : SystemXyz(multibeam) {}
    std::unique_ptr<SystemBase> Clone() const override { return std::make_unique<SystemPipeTracker>(*this); }
    int32_t GetSystemType() const override { return system_type::kPipeTracker; }
};

} // namespace Vexlo::SurveyConfig
