// Where the recording joins the driver's command loop: owns the recording configuration and
// the recording object with its writers (the Grid5 writers of grid indices 0 and 1 and the Spd2
// DTM writer, each on a thread of its own), feeds
// the configuration from the settings buffer at CMD_INIT, CMD_SETTINGS and CMD_SPLIT and passes
// record, play, pause, stop, split, exit, new settings and the result-update flush to the
// recording. Every pass of the loop reads the new pings and fixes.
//
// The recording is destroyed before the configuration, so each writer thread works off its
// queue (its last close among it) while the configuration is still alive.
#pragma once

#include "recording/dtm/dtm_chart_datum.h"
#include "recording/dtm/dtm_configuration.h"

#include "driver/driver_listener.h"
#include "recording/nivra_recording.h"
#include "recording/recording_configuration.h"

#include <chrono>
#include <memory>
#include <string>

struct CClassicHeightServices;
class ISurveyLineModes;

namespace Vexlo {
class ISessionLineTransformation;
}

namespace Vexlo::Logging {
class ILogger;
}

namespace Vexlo::Recording {

class CDtmWriter;
class ClassicRecordingChartDatum;

class RecordingListener : public IDriverListener {
public:
    // online: hand the recording the online mode (replay otherwise). `project_folder`: the DTM
    // output paths of the host must lie inside it. `project`: the project's settings that the
    // point files read. `geodesy`: the geoid code's services (may be null: the chart datum then
    // has no height models and no ellipsoid catalogue); `line_modes`: the project's KP and
    // bearing modes (may be null: the chart datum's line transformation is then never usable).
    // Neither owned.
    RecordingListener(bool online, std::shared_ptr<Vexlo::Logging::ILogger> logger, const std::string& project_folder,
                      int32_t survey_line_mode = -1, DtmProjectValues project = {}, int32_t grid_cache_mode = 1,
                      int32_t grid_cache_interval_seconds = -1, const CClassicHeightServices* geodesy = nullptr,
                      const ISurveyLineModes* line_modes = nullptr);
    ~RecordingListener() override;

    void OnInit(CIpcRecordBuffer& settings) override;
    void OnSettings(CIpcRecordBuffer& settings) override;
    void OnSplit(CIpcRecordBuffer& settings) override;
    void OnPlay() override { m_recording->OnPlayEvent(); }
    void OnRecord() override { m_recording->OnRecordEvent(); }
    void OnPause() override { m_recording->OnPauseEvent(); }
    void OnStop() override { m_recording->OnStopEvent(); }
    void OnExit() override { m_recording->OnExitEvent(); }
    void OnResultsUpdated() override { m_recording->FlushWriters(); }
    void OnIdle() override;
    // 5 ms after a pass that found pings or fixes, doubling after each pass that found none, up
    // to 40 ms: a recording without pings costs the driver little, and a ping after a quiet
    // spell waits at most 40 ms to be read.
    unsigned IdleWaitMs() const override { return m_idleWaitMs; }
    static constexpr unsigned kMinIdleWaitMs = 5;
    static constexpr unsigned kMaxIdleWaitMs = 40;
    // How long CMD_SETTINGS and CMD_SPLIT wait for the writers to run what is queued.
    static constexpr std::chrono::seconds kWriterWait{30};

    RecordingConfiguration& Configuration() { return m_configuration; }
    // The chart datum's survey-line KP transformation, which the session takes once it is usable.
    Vexlo::ISessionLineTransformation& LineTransformation();
    ClassicRecordingChartDatum& ChartDatum() { return *m_chartDatum; }
    CNivraRecording& Recording() { return *m_recording; }

private:
    void Log(int level, const std::string& text);

    std::shared_ptr<Vexlo::Logging::ILogger> m_logger;
    RecordingConfiguration m_configuration;
    ClassicRecordingChartDatum* m_chartDatum = nullptr; // owned by the configuration
    // The lat/lon point file's conversions through the configuration's chart datum.
    CConfigurationGridToGeographic m_gridToGeographic{m_configuration};
    std::unique_ptr<CNivraRecording> m_recording;
    unsigned m_idleWaitMs = kMinIdleWaitMs;
};

} // namespace Vexlo::Recording
