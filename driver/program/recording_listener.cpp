#include "driver/program/recording_listener.h"

#include "channel/child_process.h"
#include "driver/program/grid_area_publisher.h"
#include "foundation/logging/logger_interface.h"
#include "foundation/logging/output_failures.h"
#include "foundation/settings/project_settings.h"
#include "geo2/setup_records/setup_crs.h"
#include "geodesy/heights/classic_catalogues.h"
#include "grid5/surface_configuration.h"
#include "recording/grid5_writer/geo2_grid_transform.h"
#include "recording/grid5_writer/grid5_writer.h"
#include "recording/classic_chart_datum.h"
#include "recording/dtm/cad_project_adapter.h"
#include "recording/dtm/dtm_writer.h"

#include <algorithm>

namespace Vexlo::Recording {

RecordingListener::RecordingListener(bool online, std::shared_ptr<Vexlo::Logging::ILogger> logger,
                                     const std::string& project_folder, int32_t survey_line_mode,
                                     DtmProjectValues project, int32_t grid_cache_mode,
                                     int32_t grid_cache_interval_seconds, const CClassicHeightServices* geodesy,
                                     const ISurveyLineModes* line_modes)
    : m_logger(std::move(logger))
{
    m_configuration.SetSurveyLineMode(survey_line_mode);
    // The survey's chart datum on the classic geodesy, set up from the geodetic set-up block on
    // every CMD_INIT; its vertical datum reduces heights with the geoid code's height models.
    auto chart_datum = std::make_unique<ClassicRecordingChartDatum>(geodesy != nullptr ? &geodesy->models : nullptr,
                                                                    line_modes,
                                                                    geodesy != nullptr ? &geodesy->spheroids : nullptr);
    m_chartDatum = chart_datum.get();
    m_configuration.SetChartDatum(std::move(chart_datum));
    // The survey's coordinate reference system as WKT: the project's text, else the one stored
    // with or built from the set-up's geodetic records.
    m_configuration.SetCrsWktSource([](const CHdrList& headers, std::string& text) {
        const CProjectSettings project(false, 0);
        return Vexlo::geo2::db::GetSurveyCrsWkt(project, headers, text);
    });
    m_recording = std::make_unique<CNivraRecording>(online, [this](int level, const std::string& text) { Log(level, text); });
    // The Grid5 writers of grid indices 0 and 1, then the DTM writer, each on a thread of its own;
    // only grid index 0 publishes its changed areas.
    for (int32_t grid_index = 0; grid_index < 2; ++grid_index) {
        auto settings = GridWriterSettings::of(m_configuration, grid_index, grid_cache_mode, grid_cache_interval_seconds);
        settings->project_folder = project_folder;
        auto grid = std::make_unique<CGrid5Writer>(
            std::move(settings), m_logger,
            grid_index == 0 ? std::make_unique<GridUpdateRectanglePublisher>() : nullptr,
            Vexlo::Grid5::geo2_grid_transform_factory());
        m_recording->AddWriter(std::make_unique<RecordingThreadWrapper>(std::move(grid), m_logger));
    }
    auto dtm = std::make_unique<CDtmWriter>(m_configuration, m_configuration, m_logger, project_folder);
    dtm->SetProjectValues(std::move(project));
    dtm->SetChartDatum(&m_gridToGeographic);
    // DTM format 2 writes the points into a CAD project through the CAD engine.
    dtm->SetCadProjectFactory(Vexlo::Recording::MakeCadProjectFactory());
    // A closed Spd2 file joins the surface configuration of the grid it was recorded with.
    dtm->SetSurfaceUpdater([this, project_folder](const std::string& grid_file, const std::string& spd2_file) {
        return add_to_surface_configuration(project_folder, grid_file, spd2_file,
                                            [this](const std::string& text) { Log(4, text); });
    });
    m_recording->AddWriter(std::make_unique<RecordingThreadWrapper>(std::move(dtm), m_logger));
}

Vexlo::ISessionLineTransformation& RecordingListener::LineTransformation()
{
    return m_chartDatum->LineTransformation();
}

RecordingListener::~RecordingListener()
{
    m_recording.reset();
}

void RecordingListener::Log(int level, const std::string& text)
{
    if (m_logger) {
        m_logger->write(level, text);
    }
}

unsigned IdleLookPace::Cap(Clock::time_point now) const
{
    if (!m_pingsSeen) {
        return m_rings ? kCapWaitMs : kSlowCapWaitMs;
    }
    const double rate = now - m_peakAt <= kRateMemory ? m_peakRate : 0.0;
    // The wait that lets kPingsToSpare pings in at that rate.
    const double spare_ms = rate > 0.0 ? 1000.0 * kPingsToSpare / rate : kSlowCapWaitMs;
    // A fast sonar waits less than the unknown rate's cap: at 2,000 pings a second 40 ms would
    // let 80 into a 70-ping ring.
    return spare_ms >= kSlowCapWaitMs ? kSlowCapWaitMs
                                      : std::max(kMinWaitMs, static_cast<unsigned>(spare_ms));
}

unsigned IdleLookPace::Next(bool found, uint64_t pings, Clock::time_point now, bool rings)
{
    m_rings = rings;
    if (pings > 0 && m_looked) {
        // At least one wait of the shortest kind since the look before: a first look after a
        // long gap is not taken for a slow rate, nor a look just after one for a fast one.
        const double seconds =
            std::max(std::chrono::duration<double>(now - m_lastLook).count(), kMinWaitMs * 1e-3);
        const double rate = static_cast<double>(pings) / seconds;
        if (rate >= m_peakRate || now - m_peakAt > kRateMemory) {
            m_peakRate = rate;
            m_peakAt = now;
        }
    }
    if (pings > 0) {
        m_pingsSeen = true;
    }
    m_looked = true;
    m_lastLook = now;
    m_waitMs = found ? kMinWaitMs : std::min(Cap(now), m_waitMs * 2);
    return m_waitMs;
}

void RecordingListener::OnCommandTaken(int code)
{
    if (code == CMD_RECORD) {
        m_recording->MarkRecordTaken();
    }
}

void RecordingListener::OnIdle()
{
    const uint64_t pings_before = m_recording->PingsRead();
    const uint64_t before = pings_before + m_recording->FixesRead();
    m_recording->ReadAllPings();
    // Pings held back for a full writer queue are offered again after the shortest wait.
    const bool found = m_recording->PingsRead() + m_recording->FixesRead() != before || m_recording->HeldPings() != 0;
    m_pace.Next(found, m_recording->PingsRead() - pings_before, IdleLookPace::Clock::now(),
                !m_recording->Current().empty());
}

void RecordingListener::OnExit()
{
    m_recording->OnExitEvent();
    // Each overwrite was logged as it was found; the run's total is lost output.
    if (const uint64_t lost = m_recording->LostPings(); lost > 0 && !m_lostPingsNoted) {
        m_lostPingsNoted = true;
        const std::string text = std::to_string(lost) +
                                 " pings were overwritten by the host in its ping rings before the driver read them";
        Log(4, text);
        Vexlo::Logging::NoteOutputFailure(text);
    }
}

void RecordingListener::OnInit(CIpcRecordBuffer& settings)
{
    std::string error;
    if (!m_configuration.OnCommandInit(settings, &error)) {
        Log(4, "CMD_INIT: the recording configuration keeps its previous set-up: " + error);
    }
}

void RecordingListener::OnSettings(CIpcRecordBuffer& settings)
{
    // The writers' queued opens and closes first run with the names of their own time.
    m_recording->WaitForWriters(kWriterWait);
    std::string error;
    if (!m_configuration.OnCommandSettings(settings, &error)) {
        Log(4, "CMD_SETTINGS: the recording configuration keeps its previous settings: " + error);
    }
    m_recording->NewSettings();
}

void RecordingListener::OnSplit(CIpcRecordBuffer& settings)
{
    m_recording->WaitForWriters(kWriterWait);
    std::string error;
    if (!m_configuration.OnCommandSplit(settings, &error)) {
        Log(4, "CMD_SPLIT: the recording keeps its output name: " + error);
    }
    m_recording->OnSplitEvent();
}

} // namespace Vexlo::Recording
