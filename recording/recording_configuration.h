// The recording pipeline's copy of what the host hands over about the survey: the set-up's
// definition lists and header records, the project records, the per-system echosounder data,
// the echosounder DTM definitions with their grid settings, the snippet settings, the output
// file names and the recording settings. The driver's command loop feeds it from the channel's
// settings buffer (OnCommandInit, OnCommandSettings, OnCommandSplit); the writers read it
// through IGridConfiguration and IDtmConfiguration on their own threads.
//
// Settings buffer blocks (numbered from 1): 3 node, 4 observation, 5 object, 6 system
// definitions, 7 header records, 10 geodetic set-up, 11 echosounder DTM definitions, 12 snippet
// settings, 13 recording settings (32-byte record), 14 DTM file name (text), 15 grid file names
// (one text record per grid index), 16 recording id (28-byte record), 17 survey-line record
// (464 bytes), 18 and 19 sound-velocity profile (header records of 136 bytes, point records
// of 32 bytes).
//
// Threads: one mutex guards the object. Every getter returns a value (a copy) or runs the
// caller's function under the lock (WithSystems, WithDefinitions), so no reference escapes it.
// A command reads the settings buffer into a new state first and puts it in force under the
// lock only when every block read was whole: a truncated or malformed block leaves the previous
// configuration in force and is reported.
#pragma once

#include "models/svp/ray_tracing_model.h"
#include "recording/es/tpu_calculator.h"
#include "recording/es_data.h"
#include "recording/recording_chart_datum.h"
#include "recording/snippet_settings.h"
#include "setup/deflists/es_dtm_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "session/survey_line.h"
#include "setup/deflists/sys_def_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CIpcRecordBuffer;

namespace Vexlo::Recording {

// Recording settings record (settings block 13, record 1).
struct sRecordingSettingsRecord {
    int32_t nGridKind0;          // grid kind of grid index 0 (returned as stored)
    int32_t nDtmFormat;          // DTM format code; 0 no point-file output
    uint8_t abyReserved8[8];
    double dGridDistanceLimit;   // read by the grid writer
    int8_t acGridKinds[3];       // grid kinds of grid indices 1 to 3 (0 to 3)
    uint8_t abyReserved27[5];
};
static_assert(sizeof(sRecordingSettingsRecord) == 32);
static_assert(offsetof(sRecordingSettingsRecord, nDtmFormat) == 4 &&
              offsetof(sRecordingSettingsRecord, dGridDistanceLimit) == 16 &&
              offsetof(sRecordingSettingsRecord, acGridKinds) == 24);

// Recording id record (settings block 16, record 1): the first 24 bytes are the id value.
inline constexpr size_t kRecordingIdRecordSize = 28;
inline constexpr size_t kRecordingIdValueSize = 24;
inline constexpr size_t kLineRecordSize = 464;
inline constexpr size_t kProjectNameRecordSize = 60;
inline constexpr size_t kProjectDataRecordSize = 53;
inline constexpr size_t kMediaFormatRecordSize = 56;
// Texts of blocks 14 and 15 hold at most this many characters.
inline constexpr size_t kMaxPathCharacters = 260;
inline constexpr int32_t kGridIndexCount = 5;
inline constexpr int32_t kLayersPerGrid = 15;

using SystemsMap = std::map<int32_t, std::unique_ptr<EchosounderInfoContainer>>;

class IGridConfiguration {
public:
    virtual ~IGridConfiguration() = default;
    virtual int32_t GetConstantZero() const { return 0; }
    virtual int32_t GetGridKind(int32_t grid) const = 0;
    virtual std::string GetGridFileName(int32_t grid) const = 0;
    virtual int32_t GetGridCount() const = 0;
    // A copy of the chart datum's first geodetic set-up block; without a chart datum that has
    // been set up, the block as read (settings block 10).
    virtual std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const = 0;
    virtual double GetGridDistanceLimit() const = 0;
    virtual int32_t GetLayerIndex(int32_t system_id, int32_t grid, int32_t k) const = 0;
    virtual int32_t GetGridValueMode(int32_t system_id, int32_t grid) const = 0;
    virtual double GetGridValue(int32_t system_id, int32_t grid) const = 0;
    virtual bool GetGridOption(int32_t system_id, int32_t grid, int32_t bit) const = 0;
};

class IDtmConfiguration {
public:
    virtual ~IDtmConfiguration() = default;
    virtual int32_t GetDtmFormat() const = 0;
    virtual std::string GetDtmFileName() const = 0;
    virtual std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const = 0;
    virtual std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const = 0;
    virtual std::array<uint8_t, kLineRecordSize> GetLineRecord() const = 0;
    virtual std::string GetCrsWkt() const = 0;
    virtual std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const = 0;
    // The current survey line; false when there is none.
    virtual bool GetSurveyLine(CSurveyLine& line) const = 0;
    // Runs `use` on the chart datum under the configuration's lock; false (not run) when there
    // is none or it has not been set up.
    virtual bool WithChartDatum(const std::function<void(IRecordingChartDatum&)>& /*use*/) { return false; }
    // Runs `use` under the configuration's lock with the object and node definitions and the
    // systems; nothing may be kept past the call.
    virtual void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const = 0;
    // Runs `use` on the system of the key under the lock; false when there is none.
    virtual bool WithSystem(int32_t key, const std::function<void(EchosounderInfoContainer&)>& use) = 0;
};

class RecordingConfiguration : public IGridConfiguration, public IDtmConfiguration {
public:
    // The survey's coordinate reference system as WKT from the header records; false when it
    // cannot be given. Supplied by the geodesy layer (see SetCrsWktSource).
    using CrsWktSource = std::function<bool(const CHdrList&, std::string&)>;
    // The active survey line of the survey session; false when there is none.
    using SurveyLineSource = std::function<bool(CSurveyLine&)>;

    RecordingConfiguration();
    ~RecordingConfiguration() override;
    RecordingConfiguration(const RecordingConfiguration&) = delete;
    RecordingConfiguration& operator=(const RecordingConfiguration&) = delete;

    // Each returns false, with the reason in `error` and the configuration unchanged, when the
    // buffer cannot be locked or a block it reads is missing or malformed.
    bool OnCommandInit(CIpcRecordBuffer& settings, std::string* error = nullptr);
    bool OnCommandSettings(CIpcRecordBuffer& settings, std::string* error = nullptr);
    bool OnCommandSplit(CIpcRecordBuffer& settings, std::string* error = nullptr);

    bool HasGridLayers(int32_t grid) const;
    void SetSurveyLineMode(int32_t mode);
    int32_t GetSurveyLineMode() const;
    void SetCrsWktSource(CrsWktSource source);
    void SetSurveyLineSource(SurveyLineSource source);
    // The survey's chart datum; set up from block 10 by every later CMD_INIT. With a survey-line mode
    // of 0 or more the current line is converted through it (0 true, 1 grid) whenever CMD_SETTINGS
    // reads the session's line.
    void SetChartDatum(std::unique_ptr<IRecordingChartDatum> datum);

    // IGridConfiguration
    int32_t GetGridKind(int32_t grid) const override;
    std::string GetGridFileName(int32_t grid) const override;
    int32_t GetGridCount() const override;
    std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const override;
    double GetGridDistanceLimit() const override;
    int32_t GetLayerIndex(int32_t system_id, int32_t grid, int32_t k) const override;
    int32_t GetGridValueMode(int32_t system_id, int32_t grid) const override;
    double GetGridValue(int32_t system_id, int32_t grid) const override;
    bool GetGridOption(int32_t system_id, int32_t grid, int32_t bit) const override;

    // IDtmConfiguration
    int32_t GetDtmFormat() const override;
    std::string GetDtmFileName() const override;
    std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const override;
    std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const override;
    std::array<uint8_t, kLineRecordSize> GetLineRecord() const override;
    std::string GetCrsWkt() const override;
    std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const override;
    bool GetSurveyLine(CSurveyLine& line) const override;
    bool WithChartDatum(const std::function<void(IRecordingChartDatum&)>& use) override;
    void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const override;
    bool WithSystem(int32_t key, const std::function<void(EchosounderInfoContainer&)>& use) override;

    // For the driver's own checks and the tests.
    std::array<uint8_t, kProjectDataRecordSize> GetProjectDataRecord() const;
    sRecordingSettingsRecord GetRecordingSettings() const;
    // Copies of the echosounder DTM definitions in list order.
    std::vector<sEsDtmDef> GetEsDtmDefinitions() const;
    // Keys of the systems in ascending order.
    std::vector<int32_t> GetSystemKeys() const;
    // Definition-list sizes: nodes, observations, objects, systems, header records.
    std::array<int, 5> GetListSizes() const;
    // A copy of the sound-velocity profile of blocks 18 and 19 as prepared for ray tracing
    // (no points when the settings held none).
    Vexlo::Svp::CVelocityProfile GetVelocityProfile() const;

private:
    struct SetupLists;

    // Builders of the per-system data (the order of their calls is the order of precedence).
    // Every system reads the profile's values through `profile`, which outlives it.
    static void BuildSystems(const SetupLists& lists, const Vexlo::Es::SurveySoundVelocitySource* profile,
                             SystemsMap& systems);
    // Applies the echosounder DTM definitions, snippet settings and deviations to every system;
    // appends a default definition for a system with snippet settings and no definition.
    void UpdateSystemsLocked();
    void RebuildDtmIndexLocked();
    // The definition of the system, null for none (ids of 0 or less find nothing).
    const sEsDtmDef* FindDtmLocked(int32_t system_id) const;

    // A copy of a member, taken under the lock.
    template <class T> T locked(const T& member) const
    {
        std::lock_guard lock(m_mutex);
        return member;
    }

    mutable std::mutex m_mutex;
    std::unique_ptr<SetupLists> m_lists;
    std::array<uint8_t, kProjectNameRecordSize> m_projectName{};
    std::array<uint8_t, kProjectDataRecordSize> m_projectData{};
    std::array<uint8_t, kMediaFormatRecordSize> m_mediaFormat{};
    SystemsMap m_systems;
    std::string m_crsWkt;
    std::array<uint8_t, kLineRecordSize> m_lineRecord{};
    std::array<uint8_t, kGeodeticSetupSize> m_geodeticSetup{};
    std::map<int32_t, std::string> m_gridFileNames;
    std::string m_defaultGridFileName;
    std::string m_dtmFileName;
    std::array<uint8_t, kRecordingIdRecordSize> m_recordingId{};
    sRecordingSettingsRecord m_settings{};
    std::vector<sEsDtmDef> m_esDtmDefs;
    // System id -> position in m_esDtmDefs of its first definition; grids with a layer.
    std::unordered_map<int32_t, size_t> m_esDtmIndex;
    std::array<bool, kGridIndexCount> m_hasGridLayers{};
    int32_t m_surveyLineMode = -1;
    CSnippetSettingsArray m_snippets;
    // The profile of the last CMD_SETTINGS prepared for ray tracing, and what the systems' velocity
    // profile variance reads of it (its velocities in depth order, its standard deviation).
    Vexlo::Svp::CRayTracingModel m_rayTracing;
    Vexlo::Es::SurveySoundVelocitySource m_profile;
    CrsWktSource m_crsSource;
    SurveyLineSource m_lineSource;
    std::unique_ptr<IRecordingChartDatum> m_chartDatum;
    bool m_hasLine = false;
    CSurveyLine m_line;
};

} // namespace Vexlo::Recording
