// The per-system data of the recording configuration: one object per sounding system of the
// survey (single-beam, multibeam, multi-transducer, snippet multibeam, side-scan, dredge head,
// ADCP, FLS), keyed in the configuration by the id of the observation definition on which the
// system's data arrive. The writers ask it whether the system takes part in DTM output, its
// ids, name, kind, layer name, transducers, offsets and its uncertainty record.
//
// Threads: the configuration builds and updates the objects under its lock; the writer threads
// read them under the same lock (RecordingConfiguration::WithSystems). Nothing of a ping flows
// back into them: the sensor deviations are those set up (SetSensorDeviations, atomics kept so
// that a reader never sees a torn value), and a writer that follows the newest ping's deviations
// keeps them itself and hands them to GetSystemInfo.
#pragma once

#include "recording/es/es_config.h"
#include "recording/es/sound_velocity_obs.h"
#include "recording/snippet_settings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class C6041SideScanDevice;

namespace Vexlo::Es {
struct SurveySoundVelocitySource;
}

namespace Vexlo::Recording {

using Vexlo::Es::TpuVariances;

// A ping's pitch, roll and heading standard deviations (degrees) and a fourth value, as the
// ping's node data carry them.
using PingDeviations = std::array<float, 4>;
// The newest ping's deviations of a system that a writer has seen, with the set-up stamp of the
// system when it saw them (EchosounderInfoContainer::GetSetupStamp).
struct NewestPing {
    PingDeviations deviations{};
    uint64_t setup = 0;
};
// By the system's key (the id of its observation definition).
using NewestPingDeviations = std::map<int32_t, NewestPing>;

class IEsData {
public:
    virtual ~IEsData() = default;
    virtual bool IsDtmEnabled() const = 0;
    virtual int32_t GetSystemId() const = 0;
    virtual std::string GetName() const = 0;
    // 1 single-beam, 2 multibeam, 3 to 8 the further kinds of the system type; 0 other.
    virtual int32_t GetKind() const = 0;
    virtual int32_t GetSubKind() const = 0;
    // The system's a-priori variances with the sensor deviations as set up.
    virtual TpuVariances GetSystemInfo() const = 0;
    virtual int32_t GetTransducerCount() const = 0;
    // The node record of transducer entry i (the first entry for an index outside the list);
    // null when the system has no transducer.
    virtual const sNodeDef* GetTransducer(int32_t index) const = 0;
    // The transducer entry's own number (0 for an index outside the list).
    virtual int32_t GetTransducerNumber(int32_t index) const = 0;
    virtual std::string GetLayerName() const = 0;
    virtual double GetOffset1() const = 0;
    virtual double GetOffset2() const = 0;
    virtual double GetOffset3() const = 0;
    // The pitch, roll and heading standard deviations (degrees) of the system's sensors as set
    // up, and a fourth value: what the uncertainty record uses until a ping brings its own.
    virtual void SetSensorDeviations(float pitch, float roll, float heading, float fourth) = 0;
};

class EchosounderInfoContainer : public IEsData {
public:
    EchosounderInfoContainer();
    ~EchosounderInfoContainer() override;
    EchosounderInfoContainer(const EchosounderInfoContainer&) = delete;
    EchosounderInfoContainer& operator=(const EchosounderInfoContainer&) = delete;

    bool IsDtmEnabled() const override;
    int32_t GetSystemId() const override { return m_config.GetSystemId(); }
    std::string GetName() const override { return m_config.GetSystemName(); }
    int32_t GetKind() const override { return m_config.GetKind(); }
    int32_t GetSubKind() const override { return m_config.GetRecordCount(); }
    TpuVariances GetSystemInfo() const override;
    // The same with the deviations of a ping in place of those set up.
    TpuVariances GetSystemInfo(const PingDeviations& ping) const;
    int32_t GetTransducerCount() const override { return m_config.GetTransducerCount(); }
    const sNodeDef* GetTransducer(int32_t index) const override { return m_config.GetTransducerNode(index); }
    int32_t GetTransducerNumber(int32_t index) const override;
    std::string GetLayerName() const override;
    double GetOffset1() const override { return m_config.GetHead1Value1(); }
    double GetOffset2() const override { return m_config.GetHead1Value3(); }
    double GetOffset3() const override { return m_config.GetHead2Value2(); }
    void SetSensorDeviations(float pitch, float roll, float heading, float fourth) override;

    // The map key: the id of the system's observation definition.
    int32_t GetKey() const { return m_config.GetObservationId(); }
    // The smallest object id the configuration refers to; 0 when none.
    int32_t GetObjectId() const;
    void ApplyDtmDefinition(const CObjDefList* objects, const sEsDtmDef* definition)
    {
        m_config.UpdateFromSetup(objects, definition);
    }
    // A copy of the settings; null resets them to their defaults.
    void SetSnippetSettings(const CSnippetSettings* settings);
    const CSnippetSettings& GetSnippetSettings() const { return m_snippets; }
    // The configuration's profile source for the velocity-profile variance (may be null).
    void SetProfileSource(const Vexlo::Es::SurveySoundVelocitySource* profile) { m_profile = profile; }

    // Initialisation by kind (the system id is the record's first int32 unless said).
    void InitSinglebeam(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists);
    // Multibeam and snippet systems: system id at byte 4; `snippets` selects observation type 98.
    void InitMultibeam(const void* record, size_t size, bool snippets, const Vexlo::Es::EsSetupLists& lists);
    void InitMultitransducer(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists);
    void InitAdcp(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists);
    void InitFls(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists);

    Vexlo::Es::NIVRaESConfig& Config() { return m_config; }
    const Vexlo::Es::NIVRaESConfig& Config() const { return m_config; }
    // Which set-up of the sensor deviations the object holds: a number new with every object and
    // every SetSensorDeviations, so that deviations of a ping seen under an older set-up give way
    // to those set up since.
    uint64_t GetSetupStamp() const { return m_setupStamp.load(std::memory_order_relaxed); }
    // Pitch, roll and heading deviation as set up (degrees).
    float GetPitchDeviation() const { return m_pitchDeviation.load(std::memory_order_relaxed); }
    float GetRollDeviation() const { return m_rollDeviation.load(std::memory_order_relaxed); }
    float GetHeadingDeviation() const { return m_headingDeviation.load(std::memory_order_relaxed); }

protected:
    Vexlo::Es::NIVRaESConfig m_config;
    Vexlo::Es::CSoundVelocityObs m_soundVelocity;
    const Vexlo::Es::SurveySoundVelocitySource* m_profile = nullptr;
    std::atomic<float> m_headingDeviation{0.0f};
    std::atomic<float> m_pitchDeviation{0.0f};
    std::atomic<float> m_rollDeviation{0.0f};
    std::atomic<float> m_fourthValue{0.0f};
    std::atomic<uint64_t> m_setupStamp;
    CSnippetSettings m_snippets;
};

// A snippet-recording multibeam: never in DTM output.
class CSnippetsSystem : public EchosounderInfoContainer {
public:
    bool IsDtmEnabled() const override { return false; }
};

// A side-scan sonar: in DTM output exactly when its snippet settings' DTM flag is set.
class CSideScanSystem : public EchosounderInfoContainer {
public:
    bool IsDtmEnabled() const override { return m_snippets.m_nSetting7 != 0; }
    void Init(const C6041SideScanDevice& device, const Vexlo::Es::EsSetupLists& lists);
};

// A dredge head: never in DTM output; its sub-kind is its cell count.
class CDredgeheadSystem : public EchosounderInfoContainer {
public:
    bool IsDtmEnabled() const override { return false; }
    // System id: the record's first int32; transducers -1 and -2 from the node link numbers at
    // bytes 8 and 12 (each mounted at the first node of its object that sits at the origin).
    void Init(const void* record, size_t size, const Vexlo::Es::EsSetupLists& lists, int32_t cell_count);
};

} // namespace Vexlo::Recording
