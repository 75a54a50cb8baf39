// The result-output driver: started by the host as its child with the channel's base name in
// the environment variable "Prefix"; the first argument selects online (non-zero) or replay (0).
#include "driver/brevolt.h"
#include "driver/project_lock.h"
#include "driver/stop_signals.h"
#include "foundation/logging/output_failures.h"
#include "foundation/settings/project_settings.h"
#include "foundation/system/crash_handler.h"
#include "session/project_line_modes.h"
#include "driver/program/recording_listener.h"
#include "driver/program/session_services.h"
#include "driver/session_listener.h"
#include "geo2/startup/library_registration.h"
#include "cad/geodesy_adapters/geodesy_registration.h"
#include "geodesy/heights/classic_catalogues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <signal.h>

namespace {

void print_help()
{
    std::printf(
        "Usage: brevolt [MODE]\n"
        "\n"
        "The result-output driver of the survey suite. The host starts it as a child process and\n"
        "commands it over named shared memory and events whose base name it passes in the\n"
        "environment variable \"Prefix\". While the host records, the driver writes the result\n"
        "database: storage files (.Fix, .Adj, .Obs, .Node, .NodeIE) that become one .res file in\n"
        "the project's Results folder at stop or split. It records the multibeam pings and fixes\n"
        "that the host publishes into the DTM file the host names (inside the project's folder):\n"
        "an Spd2 file, a text point file (grid or lat/lon), a FAU, WSV or SPD file or a CAD\n"
        "project, as the recording's DTM format asks; bins the pings into the dynamic surface\n"
        "grids the recording names; and writes the events the host fires into the event\n"
        "database, with their positions converted through the survey's datum transformation.\n"
        "Without \"Prefix\", or when the channel cannot be opened, it reports why and ends with\n"
        "status 1; so it does when no host answers on the channel (no command, no settings laid\n"
        "out) within 30 s, or the seconds in the environment variable VEXLO_HOST_WAIT_SECONDS.\n"
        "Output that is lost (a file or folder that cannot be opened, or a link planted for one\n"
        "in the project folder, which is never followed; a write that fails; pings or results\n"
        "that could not be stored) is logged as it happens and listed when the driver ends, with\n"
        "status 1.\n"
        "One driver records into a project at a time, holding a lock on the project folder\n"
        "itself until it ends: a driver started into a project that another live driver holds,\n"
        "or whose folder it cannot lock, names the project folder and the reason (the holder's\n"
        "process id as its lock file names it) and ends with status 1, leaving the project as\n"
        "it is. The project's files are reached through the held folder, wherever it is moved.\n"
        "SIGTERM, SIGINT or SIGHUP end it as the host's going does (the result files finished,\n"
        "its named objects removed), with the signal named in its log; it then ends by that\n"
        "signal, or with status 1 when output was lost.\n"
        "\n"
        "Options:\n"
        "  MODE        0 or absent: replay mode; any other integer: online mode\n"
        "  -h, --help  show this text and exit\n");
}

// The driver's run with everything it stands on; every object (and the named objects they made)
// is gone when it returns. `stop_signal`: the stop signal that ended it, or 0.
int run_driver(int driver_index, int& stop_signal)
{
    // A crash leaves a crash log and ends the process with a non-zero status.
    GetCrashDumpState().full_dump = true;
    InstallCrashHandler();
    // The console may be a pipe that the host has closed: a log line must not end the driver.
    signal(SIGPIPE, SIG_IGN);
    // The geodesy library's transform manager and set-up record conversions, the set-up's
    // survey-WKT applier and the project settings' coordinate-system deriver.
    Vexlo::geo2::register_library_services();
    // The TIN height models' loaders over CAD drawings and projects, and the line height models'
    // CAD projects, through the CAD engine's project adapter, with the driver's settings key.
    Vexlo::cad::register_geodesy_adapters("Brevolt");
    // The geoid code's services for the classic geodesy: height-model names and loader, the
    // ellipsoid catalogue and the height-model block check. They outlive the driver and its
    // listeners.
    const CClassicHeightServices classic_heights;
    // The project's KP and bearing modes for the survey lines' KPs, followed while the driver runs.
    const CProjectSettings line_settings(true, 0);
    const ProjectSurveyLineModes line_modes(line_settings);
    // The session's CAD engine services (line databases, CAD elements) outlive the driver and
    // its session reader.
    Vexlo::Recording::SessionCadServices session_services;
    auto driver = std::make_unique<CBrevolt>(driver_index);
    // The recording, after the event threads: the host's pings into the DTM output (online only
    // for mode 1). The driver destroys its listeners before its log queue.
    if (driver->HasChannel()) {
        const CProjectSettings project(false, 0);
        // What the point files take from the project: its path, "user" value and support folder
        // ("wsvheader.bin"); the coordinate text format, height decimals and WSV header mode keep
        // their defaults (0, 2, 0).
        Vexlo::Recording::DtmProjectValues values;
        values.project_path = project.GetProjectFolder().GetString();
        if (const auto snapshot = project.Snapshot()) {
            values.user = snapshot->m_strUser.GetString();
        }
        values.support_folder = project.GetFolderPath(kFolderSupport, false).GetString();
        auto recording = std::make_unique<Vexlo::Recording::RecordingListener>(
            driver_index == 1, driver->Logger(), std::string(project.GetProjectFolder().GetString()), -1,
            std::move(values), driver->GridCacheMode(), driver->GridCacheInterval(), &classic_heights,
            &line_modes);
        // The survey line of the writers (the KP of each ping): the session's active line, read
        // from the host's session buffer whenever the configuration takes new settings.
        CSessionListener* session = &driver->Session();
        Vexlo::Recording::InstallSessionCadServices(*session, session_services);
        // The session recomputes its lines' KPs through the chart datum once that is set up.
        session->SetLineTransformation(&recording->LineTransformation());
        recording->Configuration().SetSurveyLineSource([session](Vexlo::CSurveyLine& line) {
            session->Poll();
            const auto active = session->GetSurveyLine();
            if (active) {
                line = *active;
            }
            return active != nullptr;
        });
        driver->AddListener(std::move(recording));
    }
    driver->MainLoop();
    int status = driver->ExitStatus();
    stop_signal = driver->StopSignal();
    driver.reset();
    // Files that the listeners close as they end may fail too.
    if (status == 0 && Vexlo::Logging::OutputFailureCount() > 0) {
        std::fprintf(stderr, "brevolt: output was lost while the driver ended: %s\n",
                     Vexlo::Logging::OutputFailures().front().c_str());
        status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_help();
        return 0;
    }
    // SIGTERM, SIGINT and SIGHUP are taken by the command loop, never acted on by default in
    // whichever thread they hit: blocked here, before any thread starts, in every thread.
    block_stop_signals();
    // One driver records into a project at a time: held until the process ends, whichever way.
    // A project that another driver holds is left as it is, before anything of it is made,
    // moved or removed, and before the log (which lies in it) is opened.
    ProjectLock project_lock;
    {
        const CProjectSettings project(false, 0);
        switch (project_lock.Take(project.GetFolderPath(0, false).GetString())) {
        case ProjectLock::Result::kHeld:
            if (!project_lock.Why().empty()) {
                // Held all the same: a driver refused meanwhile cannot name this process.
                std::fprintf(stderr, "brevolt: %s\n", project_lock.Why().c_str());
            }
            break;
        case ProjectLock::Result::kInUse:
        case ProjectLock::Result::kNotLocked:
            // A project this driver cannot hold may be another driver's: nothing of it is touched.
            std::fprintf(stderr, "brevolt: %s: this driver records nothing into the project and ends\n",
                         project_lock.Why().c_str());
            return 1;
        case ProjectLock::Result::kNoFolder:
            break;  // nothing can be written into it: reported by the writers that need the folder
        }
    }
    int stop_signal = 0;
    const int status = run_driver(argc >= 2 ? std::atoi(argv[1]) : 0, stop_signal);
    if (stop_signal == 0) {
        // Asked to end before the command loop ran (or without a channel to run it on).
        stop_signal = take_stop_signal();
    }
    // Ended by a stop signal with nothing lost: its parent sees the signal, as it would have
    // without the driver's clean-up. Lost output keeps status 1.
    if (stop_signal != 0 && status == 0) {
        std::fflush(nullptr);
        end_by_signal(stop_signal);
    }
    return status;
}
