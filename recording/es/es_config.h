// The processing settings of one echosounder system. The TPU calculation reads them through
// IESConfig; the rest of the recording holds the concrete NIVRaESConfig. Its values come from the
// system's setup records (NIVRaESConfig) and from the echosounder settings, i.e. the system's
// echosounder DTM record, read by byte position where the record gives a field no meaning
// (CESConfig). Lengths are in the setup's length unit unless a name says metres; sound
// velocities in setup units per second.
//
// A configuration is built once by the builder of its system kind and refreshed by
// UpdateFromSetup; the recording configuration builds it under its exclusive lock and readers
// use it under its shared lock. The class takes no lock of its own.
#pragma once

#include "recording/es/range_correction_table.h"
#include "setup/records/def_records.h"
#include "surveyconfig/echosounder_settings.h"
#include "surveyconfig/tpu_parameters.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CSysDefList;
class CObsDefList;
class CNodeDefList;
class CObjDefList;
class CHdrList;
class C6041SideScanDevice;

namespace Vexlo::Es {

using TpuVariances = Vexlo::SurveyConfig::TpuVariances;

// Positions in the variance record (two angles, then fifteen variances).
namespace variance_index {
inline constexpr size_t kBeamWidth = 0;          // radians
inline constexpr size_t kSteeringLimit = 1;      // radians
inline constexpr size_t kSoundVelocity = 4;      // (length unit / s)^2
inline constexpr size_t kSoundVelocityObs = 5;   // (length unit / s)^2
inline constexpr size_t kAngular2 = 8;           // rad^2, from the second real-time SD
inline constexpr size_t kAngular1 = 11;          // rad^2, from the first real-time SD
inline constexpr size_t kAngular3 = 14;          // rad^2, from the third real-time SD
} // namespace variance_index

// The setup lists the builders look records up in; any may be absent.
struct EsSetupLists {
    const CSysDefList* systems = nullptr;
    const CObsDefList* observations = nullptr;
    const CNodeDefList* nodes = nullptr;
    const CObjDefList* objects = nullptr;
    const CHdrList* headers = nullptr;
};

struct Offset3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Offset3&) const = default;
};

// What the TPU calculation reads of a system's processing settings.
class IESConfig {
public:
    virtual ~IESConfig() = default;

    virtual bool IsAvailable() const = 0;
    virtual void GetTpuVariances(TpuVariances& variances) const = 0;
    virtual bool GetDtmFlag960Bit15() const = 0;
};

class CESConfig : public virtual IESConfig {
public:
    CESConfig();
    ~CESConfig() override = default;

    // The factor of the setup's length unit to metres, with which the TPU variances are converted.
    virtual double GetUnitToMetres() const = 0;

    bool IsAvailable() const override { return true; }
    void GetTpuVariances(TpuVariances& variances) const override;
    int32_t GetDtmMode388() const;
    double GetDtmDouble392() const { return dtm_f64(392); }
    double GetDtmDouble400() const { return dtm_f64(400); }
    bool GetDtmFlag960Bit2() const { return flag_bit(2); }
    bool GetDtmFlag960Bit5() const { return flag_bit(5); }
    bool GetDtmFlag960Bit7() const { return flag_bit(7); }
    bool GetDtmFlag960Bit3() const { return flag_bit(3); }
    bool GetDtmFlag960Bit4() const { return flag_bit(4); }
    bool GetDtmFlag960Bit8() const { return flag_bit(8); }
    bool GetDtmFlag960Bit6() const { return flag_bit(6); }
    bool GetDtmFlag408Bit1() const { return dtm_bit(408, 1); }
    bool GetDtmFlag408Bit0() const { return dtm_bit(408, 0); }
    bool GetDtmFlag960Bit1() const { return flag_bit(1); }
    bool GetDtmFlag960Bit0() const { return flag_bit(0); }
    bool GetDtmFlag960Bit19() const { return flag_bit(19); }
    // When the bit of the word at 384 is set: true when that bit of the mask is clear.
    bool TestDtmFlag384Bit0(int32_t mask) const { return dtm_bit(384, 0) && (mask & 1) == 0; }
    bool TestDtmFlag384Bit1(int32_t mask) const { return dtm_bit(384, 1) && (mask & 2) == 0; }
    double GetDtmDouble264() const { return dtm_f64(264); }
    double GetDtmDouble272() const { return dtm_f64(272); }
    double GetDtmDouble312() const { return dtm_f64(312); }
    int32_t GetDtmInt440() const { return dtm_i32(440); }
    int32_t GetDtmInt444() const { return dtm_i32(444); }
    double GetDtmDouble280() const { return dtm_f64(280); }
    double GetDtmDouble288() const { return dtm_f64(288); }
    double GetDtmDouble296() const { return dtm_f64(296); }
    double GetDtmDouble304() const { return dtm_f64(304); }
    double GetDtmFloat448() const { return dtm_f32(448); }
    double GetDtmFloat452() const { return dtm_f32(452); }
    double GetDtmFloat456() const { return dtm_f32(456); }
    double GetDtmFloat460() const { return dtm_f32(460); }
    const std::array<uint8_t, 16>* GetFirstListEntry(int32_t index) const;
    const std::array<uint8_t, 40>* GetSecondListEntry(int32_t index) const;
    int32_t GetFirstListCount() const { return static_cast<int32_t>(m_firstList.size()); }
    int32_t GetDtmInt412() const { return dtm_i32(412); }
    int32_t GetDtmInt416() const { return dtm_i32(416); }
    double GetDtmDouble424() const { return dtm_f64(424); }
    double GetDtmDouble432() const { return dtm_f64(432); }
    int32_t GetDtmMode352() const;
    double GetDtmDouble360() const { return dtm_f64(360); }
    double GetDtmDouble368() const { return dtm_f64(368); }
    double GetDtmDouble376() const { return dtm_f64(376); }
    bool GetDtmFlag960Bit18() const { return flag_bit(18); }
    uint8_t GetDtmByte467() const { return dtm_u8(467); }
    double GetDtmByteAsDouble465() const { return dtm_u8(465); }
    double GetDtmByteAsDouble466() const { return dtm_u8(466); }
    uint8_t GetDtmByte464() const { return dtm_u8(464); }
    double GetDtmWeight876() const;
    bool GetDtmFlag960Bit15() const override { return flag_bit(15); }
    bool GetDtmFlag960Bit16() const { return flag_bit(16); }
    bool IsDtmInt12Two() const { return dtm_i32(12) == 2; }
    bool GetDtmFlag960Bit17() const { return flag_bit(17); }
    bool HasDtmKey(int32_t value, int32_t divisor) const;
    int32_t GetMakerCode() const { return m_nMaker; }
    int32_t GetModelCode() const { return m_nModel; }
    int16_t GetManualSoundVelocityFlag() const;
    double GetDtmManualSoundVelocity() const { return m_settings.GetRecord().soundvelo_manual_used; }
    double GetDtmCalibratedSoundVelocity() const { return m_settings.GetRecord().soundvelo_manual_cal; }
    int32_t GetDtmSoundVelocityObsId() const { return m_settings.GetRecord().nSvObsId; }
    double GetDtmManualDraft() const { return m_settings.GetRecord().sbe_manual_draft; }

    // Copies the settings, then the element and model offsets of the built-in transducer table
    // for the current maker and model.
    void SetFromEchosounderSettings(const Vexlo::SurveyConfig::EchosounderSettings& settings);
    const Vexlo::SurveyConfig::EchosounderSettings& GetEchosounderSettings() const { return m_settings; }
    void SetTpuParameterRecord(const Vexlo::SurveyConfig::TpuParameters& parameters) { m_tpu = parameters; }
    const Vexlo::SurveyConfig::TpuParameters& GetTpuParameters() const { return m_tpu; }

    void SetMakerModel(int32_t maker, int32_t model)
    {
        m_nMaker = maker;
        m_nModel = model;
    }
    void SetTransducerOffsets(const std::vector<Offset3>& offsets) { m_transducerOffsets = offsets; }
    const std::vector<Offset3>& GetTransducerOffsets() const { return m_transducerOffsets; }
    // Zeros for an index outside the list.
    Offset3 GetTransducerOffsetAt(int32_t index) const;
    void SetModelOffset(const Offset3& offset) { m_modelOffset = offset; }
    const Offset3& GetStoredModelOffset() const { return m_modelOffset; }

    RangeCorrectionTable& GetRangeCorrectionTable() { return m_rangeCorrection; }
    const RangeCorrectionTable& GetRangeCorrectionTable() const { return m_rangeCorrection; }

    int32_t GetKind() const { return m_nKind; }

protected:
    int32_t dtm_i32(size_t offset) const;
    double dtm_f64(size_t offset) const;
    double dtm_f32(size_t offset) const;
    uint8_t dtm_u8(size_t offset) const;
    bool dtm_bit(size_t offset, int bit) const { return ((static_cast<uint32_t>(dtm_i32(offset)) >> bit) & 1u) != 0; }
    // A bit of the record's option bits (sEsDtmDef::dwFlags).
    bool flag_bit(int bit) const { return ((m_settings.GetRecord().dwFlags >> bit) & 1u) != 0; }

    int32_t m_nKind = 0;
    std::vector<std::array<uint8_t, 16>> m_firstList;
    std::vector<std::array<uint8_t, 40>> m_secondList;
    Vexlo::SurveyConfig::EchosounderSettings m_settings;
    Vexlo::SurveyConfig::TpuParameters m_tpu;
    int32_t m_nMaker = 0;
    int32_t m_nModel = 0;
    RangeCorrectionTable m_rangeCorrection;
    std::vector<Offset3> m_transducerOffsets;
    Offset3 m_modelOffset;
};

// Code maps of the builders.
int32_t KindFromSystemType(int32_t system_type);  // 1->1, 20->2, 26->3, 27->4, 35->5, 29->6, 45->7, 47->8, else 0
int32_t SystemTypeFromKind(int32_t kind);         // the inverse; 0 for kinds outside 1..8
int32_t SystemCodeFromSetup(int32_t value);       // 1->1, 3->2, else 0
int32_t SystemModeFromSetup(int32_t value);       // 1->1, 2->2, else 0

class NIVRaESConfig : public CESConfig {
public:
    struct Transducer {
        int32_t number = 0;
        sNodeDef node{};
    };

    // Observation types under which the builders look the system's observation up.
    static constexpr int32_t kMultibeamType = 98;
    static constexpr int32_t kMultibeamAltType = 54;
    static constexpr int32_t kSinglebeamType = 50;
    static constexpr int32_t kHeaderTransducerType = 73;
    static constexpr int32_t kSideScanType = 74;
    static constexpr int32_t kDredgeHeadType = 76;

    NIVRaESConfig();
    ~NIVRaESConfig() override = default;

    bool GetSystemFlag1() const { return m_bFlags[0]; }
    bool GetSystemFlag2() const { return m_bFlags[1]; }
    bool GetSystemFlag3() const { return m_bFlags[2]; }
    bool GetSystemFlag4() const { return m_bFlags[3]; }
    int32_t GetSystemMode() const { return m_nSystemMode; }
    int32_t GetSystemCode() const { return m_nSystemCode; }
    double GetManualDraft() const { return m_dManualDraft; }
    double GetUnitToMetres() const override { return m_dUnitToMetres; }
    bool UseObservedSoundVelocity() const { return m_bUseObservedSv; }
    double GetManualSoundVelocity() const { return m_dManualSv; }
    double GetCalibratedSoundVelocity() const { return m_dCalibratedSv; }
    double GetHead1Value1() const { return m_head1[0]; }
    double GetHead1Value2() const { return m_head1[1]; }
    double GetHead1Value3() const { return m_head1[2]; }
    double GetHead2Value1() const { return m_head2[0]; }
    double GetHead2Value2() const { return m_head2[1]; }
    double GetHead2Value3() const { return m_head2[2]; }
    double GetSystemValue1() const { return m_systemValues[0]; }
    double GetSystemValue2() const { return m_systemValues[1]; }
    double GetSystemValue3() const { return m_systemValues[2]; }
    double GetSystemValue4() const { return m_systemValues[3]; }

    // Derived values.
    // System code 1: a + b + c; system code 2: a minus the manual draft; otherwise a.
    double ReduceHeight(double a, double b, double c) const;
    // The observed value (metres per second) in setup units when observed values are used and
    // it is non-zero, else the manual sound velocity.
    double SelectSoundVelocity(double observed) const;
    // The observed value as given under the same condition, else the calibration velocity.
    double SelectCalibrationSoundVelocity(double observed) const;
    double GetLargerSystemValue() const;

    // Builders, one per system kind; each sets the system (with its observation type), the
    // transducers and the members its record carries. A record shorter than its layout reads
    // as zero past its end.
    // Multibeam record (360 bytes): observation type 54 when `alt_type`, else 98.
    void BuildMultibeam(int32_t system_id, const void* record, size_t size, const EsSetupLists& setup, bool alt_type);
    // Single-beam record (352 bytes).
    void BuildSinglebeam(int32_t system_id, const void* record, size_t size, const EsSetupLists& setup);
    // A system whose transducers are the setup's header records 171 (record of 192 bytes).
    void BuildHeaderTransducers(int32_t system_id, const void* record, size_t size, const EsSetupLists& setup);
    void BuildSideScan(int32_t system_id, const C6041SideScanDevice& device, const EsSetupLists& setup);
    void BuildDredgeHead(int32_t system_id, const void* record, size_t size, int32_t record_count,
                         const EsSetupLists& setup);
    // Observation type 113 or 114: one transducer node at 12, head values at 20, 24, 16.
    void BuildSingleNode(int32_t system_id, int32_t observation_type, const void* record, size_t size,
                         const EsSetupLists& setup);

    // Refreshes the held object records from the list; with a DTM record also the sound-velocity
    // settings (kind 1) and the echosounder settings.
    void UpdateFromSetup(const CObjDefList* objects, const sEsDtmDef* dtm);
    // The sound-velocity settings as diagnostic trace lines (written in debug builds only).
    void DumpSettings(const sEsDtmDef& dtm) const;
    void SetSystem(int32_t system_id, int32_t observation_type, const EsSetupLists& setup);
    void AddTransducer(const sNodeDef& node, int32_t number, const sNodeDef& parent, const sObjDef& object);
    // Starts from the default a-priori uncertainty; when any of the low four flag bits is set,
    // the angles and the (value, kind) pairs override it. `unit` is the unit-type code of the
    // lengths.
    void SetTpuParameters(int32_t unit, double angle_degrees, int32_t flags, const float values[16],
                          const uint8_t kinds[16]);
    TpuVariances DefaultTpuVariances() const;

    int32_t GetTransducerCount() const { return static_cast<int32_t>(m_transducers.size()); }
    // The node record of the transducer at the index, the first one when out of range; null
    // when there is no transducer.
    const sNodeDef* GetTransducerNode(int32_t index) const;
    // -1 when out of range.
    int32_t GetTransducerNumber(int32_t index) const;
    // The number of the transducer on that node, -1 when none.
    int32_t FindTransducerNumber(int32_t node_id) const;
    const sNodeDef* FindTransducerNode(int32_t number) const;
    int32_t GetObjectRecordCount() const { return static_cast<int32_t>(m_objects.size()); }
    // The first one when out of range; null when there is none.
    const sObjDef* GetObjectRecord(int32_t index) const;
    std::string GetFirstObjectName() const;
    double GetObjectHeightDifference(int32_t index) const;
    const std::map<int32_t, sNodeDef>& GetNodeRecords() const { return m_nodes; }

    int32_t GetSystemId() const { return m_nSystemId; }
    const std::string& GetSystemName() const { return m_systemName; }
    int32_t GetRecordCount() const { return m_nRecordCount; }
    void SetRecordCount(int32_t count) { m_nRecordCount = count; }
    int32_t GetObservationId() const { return m_observation.nId; }
    const sObsDef& GetObservationDefinition() const { return m_observation; }
    int32_t GetSvObservationId() const { return m_nSvObsId; }
    void SetUnitToMetres(double factor) { m_dUnitToMetres = factor; }

private:
    void add_transducer_node(int32_t node_id, int32_t number, const EsSetupLists& setup);
    void set_head1(double a, double b, double c) { m_head1 = {a, b, c}; }

    std::vector<Transducer> m_transducers;
    std::map<int32_t, sObjDef> m_objects;
    std::map<int32_t, sNodeDef> m_nodes;
    std::string m_systemName;
    std::array<double, 3> m_head1{};
    std::array<double, 3> m_head2{};
    std::array<double, 4> m_systemValues{};  // values 1, 2, 3, 4
    int32_t m_nSystemCode = 0;
    std::array<bool, 4> m_bFlags{};
    double m_dManualDraft = 0.0;
    int32_t m_nSystemMode = 0;
    double m_dUnitToMetres = 1.0;
    bool m_bUseObservedSv = true;
    double m_dManualSv = 1485.0;
    double m_dCalibratedSv = 1485.0;
    int32_t m_nSvObsId = 0;
    int32_t m_nSystemId = 0;
    sObsDef m_observation{};
    int32_t m_nRecordCount = 0;
};

} // namespace Vexlo::Es
