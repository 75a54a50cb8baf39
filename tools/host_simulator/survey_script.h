// The scripted survey of the host simulator and its report.
#pragma once

#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/ping_publisher.h"

#include <cstdint>
#include <string>

namespace host_sim {

struct ScriptOptions {
    int64_t epochs = 300;
    double rate = 10.0;          // epochs per second; 0: as fast as possible
    uint32_t seed = 1;
    int64_t killDriverAfter = -1;
    bool quiet = false;
    bool malformed = false;      // send unknown command codes before the survey
    bool hugeNameRecords = false;  // a first CMD_INIT whose buffer-name records claim 2 GiB
    std::string resultsFolder;   // where the driver's Results folder lies
    // After the scripted survey: cycles of STOP, a new name ("Cycle 0001", ...), SETTINGS and
    // RECORD, or of a new name and SPLIT, each followed by `cycleEpochs` recorded epochs.
    int64_t cycles = 0;
    int64_t cycleEpochs = 30;
    bool cycleSplits = false;
    // Spd2 files of the cycles are checked on a thread of their own while the survey runs, each
    // once the recording has moved two files on, and deleted when whole: a long run keeps only a
    // few files on disk.
    bool deleteChecked = false;
    // Multibeam pings into "MBE_Results" beside the epochs (0.1 s of survey time each); a
    // rate of 0 publishes none. The driver records them, with the DTM fixes of the epochs,
    // into an Spd2 file per survey line.
    PingOptions pings{256, 2, 5.0};
    // One event every this many epochs into the event observation's ring, checked in the event
    // database afterwards; 0 fires none.
    int64_t eventEvery = 0;
    // Publish a survey session whose active line (a route with a line plan) carries this
    // description before CMD_INIT; empty publishes none.
    std::string surveyLine;
    // The recording's DTM format code: 5, 7 or 14 an Spd2 file per line (checked here), any
    // other the point file of that format (".pts", ".fau", ".wsv", ".spd"; an ".spd" file is
    // loaded here, the others are listed for an outside reader).
    int32_t dtmFormat = 5;
    // A grid and surface configuration already in the project's "Surfaces" folder (an earlier
    // survey's) are recorded into as they are instead of being made anew; their cells and file
    // list, which then hold the earlier survey's too, are not compared (the test that continues
    // a grid compares them).
    bool continueSurfaces = false;
};

// Whether the DTM format records Spd2 files (5, 7 and 14), which the simulator checks with the
// survey grid; the others record point files.
bool IsSpd2DtmFormat(int32_t format);

// The host's path fields (the DTM file, the grid file, the event database) are 260-byte records
// that hold a path and its terminating NUL: a path of at most this many bytes.
constexpr size_t kPathFieldLimit = 259;

// Empty when every path the survey names to the driver in a path field fits it, for the output
// folder `output` (absolute); otherwise why not, with the limit and the longest output folder
// that fits.
std::string PathFieldProblem(const std::string& output, const ScriptOptions& options);

// Empty when the driver reads the output folder `output` (absolute) as the same folder;
// otherwise why not. The driver takes a backslash for a separator of path parts, as '/': a name
// holding one ("o\..\..\esc") would lead it elsewhere, even out of the output folder.
std::string OutputNameProblem(const std::string& output);

// Whether the environment variable VEXLO_SIMULATOR_CUT_PATH_FIELDS is "1" (tests of the
// driver's refusal): an output folder whose paths do not fit the path fields is then taken, and
// its paths fill their fields without an end, as a host's strncpy leaves them.
bool CutPathFieldsAsked();

// Runs the survey against a new driver; returns the process exit status (0: all checks passed).
int RunSurvey(const SessionOptions& session, const ScriptOptions& options);

} // namespace host_sim
