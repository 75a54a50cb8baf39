// The host simulator: plays the suite's host for the result-output driver. It lays out the
// channel and the result buffers, hands the driver a small survey, runs a scripted survey
// (init, settings, record, epochs of results, pause, record, split, stop, exit) and reports
// what the driver wrote, checked against what it published.
#include "foundation/settings/registry_settings.h"
#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/run_environment.h"
#include "tools/host_simulator/spd2_reader.h"
#include "tools/host_simulator/survey_script.h"
#include "tools/host_simulator/survey_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <getopt.h>

namespace {

void print_help()
{
    std::printf(
        "Usage: host_simulator [OPTIONS]\n"
        "\n"
        "Plays the host application for the result-output driver: creates the channel, the result\n"
        "buffers and the event settings buffer, fills the database setup with a small survey (one\n"
        "vessel with a GNSS receiver, a motion sensor and a gyro, its nodes, one computation),\n"
        "starts the driver and runs a scripted survey: INIT, SETTINGS, RECORD, epochs of results\n"
        "(FIX_UPDATE, RES_UPDATE), PAUSE, RECORD, SPLIT, STOP, EXIT. It then reports the result\n"
        "files the driver wrote (records per kind, time span) and checks them against what it\n"
        "published. The survey's coordinate system is ED50 / UTM zone 31N with a datum shift to\n"
        "WGS 84 (the geodetic set-up block). Beside the epochs it publishes multibeam pings and\n"
        "DTM fixes, which the driver records into an Spd2 file per survey line; the simulator\n"
        "reads each Spd2 file back and checks its system record, pings (count, numbers, times,\n"
        "depths), node samples and fixes. With Spd2 files the survey also records a dynamic\n"
        "surface grid (\"Project/Surfaces/Survey.grd5\" and its surface configuration\n"
        "\"Survey.xml\", made before the recording with python3); the simulator checks its level-0\n"
        "cells (soundings, depths, the multibeam's quality) against its own binning of the\n"
        "recorded soundings. The exit status is 0 when every check passed.\n"
        "\n"
        "Options:\n"
        "  -n, --epochs N          epochs to publish (default 300)\n"
        "  -r, --rate HZ           epochs per second; 0 publishes as fast as possible (default 10)\n"
        "  -o, --output DIR        output folder: the project (\"Project\": results, surfaces, events)\n"
        "                          and the driver's settings (\"settings\") (default ./survey-output)\n"
        "  -s, --seed N            seed of the simulated results (default 1)\n"
        "  -d, --driver PATH       the driver program (default: brevolt of this build)\n"
        "      --kill-driver-after N  test: kill the driver outright after N recorded epochs and\n"
        "                          report its storage files instead of finishing the survey\n"
        "      --ipc-dir DIR       test: folder of the named objects (default: a new private one)\n"
        "      --cycles N          after the survey, N cycles of STOP, a new name, SETTINGS and\n"
        "                          RECORD (with --cycle-split: a new name and SPLIT), each\n"
        "                          followed by --cycle-epochs recorded epochs (default 30)\n"
        "      --delete-checked    with --cycles and Spd2 files: check each cycle's Spd2 file while\n"
        "                          the survey runs, once the recording is two files further (the\n"
        "                          driver has closed it), and delete it when it holds what was\n"
        "                          published, so that a long run keeps at most three on disk; the\n"
        "                          report lists each and the pings published, recorded and lost\n"
        "      --huge-name-records test: a first CMD_INIT whose result buffer names lie in records\n"
        "                          said to be 2 GiB long; reports the driver's peak memory\n"
        "      --malformed         test: send unknown command codes and CMD_INIT twice, and publish\n"
        "                          observation and node records larger than their kinds\n"
        "      --ping-rate HZ      multibeam pings per second and head into \"MBE_Results\", a\n"
        "                          synthetic swath over a sloping, rippled seabed (default 5; 0: no\n"
        "                          pings, fixes or Spd2 files)\n"
        "      --ping-beams N      beams per ping and head, 1 to 1024 (default 256)\n"
        "      --ping-heads N      transducer heads, 1 or 2, each its own ring (default 2)\n"
        "      --check-spd2 FILE   read an Spd2 file the driver recorded (the simulator's multibeam)\n"
        "                          and print one line: its ping, node-sample and fix counts; status\n"
        "                          0 when it loads whole\n"
        "      --dtm-format N      the recording's DTM format code (default 5: Spd2 files, checked\n"
        "                          here); 1, 3, 9, 11 text, 6 FAU, 10 WSV, 12, 13 SPD point files,\n"
        "                          listed (SPD files loaded) for an outside reader\n"
        "      --events N          fire an event every N epochs into the event observation and\n"
        "                          check the event database afterwards: this run's events, their\n"
        "                          WGS 84 latitude, longitude and heading against PROJ (default 0)\n"
        "      --wgs84             the survey's coordinate system is WGS 84 / UTM zone 31N (no datum\n"
        "                          shift) instead of ED50 / UTM zone 31N\n"
        "      --survey-line NAME  publish a survey session whose active line is a route named NAME,\n"
        "                          and a line record asking the point files for its line header\n"
        "  -q, --quiet             no progress lines\n"
        "  -h, --help              show this text and exit\n");
}

} // namespace

int main(int argc, char** argv)
{
    host_sim::ScriptOptions script;
    std::string output = "survey-output";
    std::string driver;
    std::string ipc_dir;
    static const option long_options[] = {
        {"epochs", required_argument, nullptr, 'n'},
        {"rate", required_argument, nullptr, 'r'},
        {"output", required_argument, nullptr, 'o'},
        {"seed", required_argument, nullptr, 's'},
        {"driver", required_argument, nullptr, 'd'},
        {"kill-driver-after", required_argument, nullptr, 'k'},
        {"ipc-dir", required_argument, nullptr, 'i'},
        {"malformed", no_argument, nullptr, 'm'},
        {"cycles", required_argument, nullptr, 'C'},
        {"cycle-epochs", required_argument, nullptr, 'c'},
        {"cycle-split", no_argument, nullptr, 'S'},
        {"delete-checked", no_argument, nullptr, 'D'},
        {"huge-name-records", no_argument, nullptr, 'G'},
        {"ping-rate", required_argument, nullptr, 'P'},
        {"ping-beams", required_argument, nullptr, 'B'},
        {"ping-heads", required_argument, nullptr, 'H'},
        {"check-spd2", required_argument, nullptr, 'K'},
        {"events", required_argument, nullptr, 'E'},
        {"survey-line", required_argument, nullptr, 'L'},
        {"dtm-format", required_argument, nullptr, 'F'},
        {"wgs84", no_argument, nullptr, 'W'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = getopt_long(argc, argv, "n:r:o:s:d:qh", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'n':
            script.epochs = std::strtoll(optarg, nullptr, 10);
            break;
        case 'r':
            script.rate = std::strtod(optarg, nullptr);
            break;
        case 'o':
            output = optarg;
            break;
        case 's':
            script.seed = static_cast<uint32_t>(std::strtoul(optarg, nullptr, 10));
            break;
        case 'd':
            driver = optarg;
            break;
        case 'k':
            script.killDriverAfter = std::strtoll(optarg, nullptr, 10);
            break;
        case 'i':
            ipc_dir = optarg;
            break;
        case 'm':
            script.malformed = true;
            break;
        case 'C':
            script.cycles = std::strtoll(optarg, nullptr, 10);
            break;
        case 'c':
            script.cycleEpochs = std::strtoll(optarg, nullptr, 10);
            break;
        case 'S':
            script.cycleSplits = true;
            break;
        case 'D':
            script.deleteChecked = true;
            break;
        case 'G':
            script.hugeNameRecords = true;
            break;
        case 'P':
            script.pings.rate = std::strtod(optarg, nullptr);
            break;
        case 'B':
            script.pings.beams = static_cast<int32_t>(std::strtol(optarg, nullptr, 10));
            break;
        case 'H':
            script.pings.heads = static_cast<int32_t>(std::strtol(optarg, nullptr, 10));
            break;
        case 'E':
            script.eventEvery = std::strtoll(optarg, nullptr, 10);
            break;
        case 'L':
            script.surveyLine = optarg;
            break;
        case 'F':
            script.dtmFormat = static_cast<int32_t>(std::strtol(optarg, nullptr, 10));
            break;
        case 'q':
            script.quiet = true;
            break;
        case 'W':
            host_sim::UseWgs84SurveySystem();
            break;
        case 'K': {
            const host_sim::Spd2FileSummary s = host_sim::ReadSpd2File(optarg, host_sim::PingOptions{}.systemId);
            if (!s.valid) {
                std::printf("%s: %s\n", optarg, s.error.c_str());
                return 1;
            }
            std::printf("%s: %zu pings, %llu node samples, %llu fixes\n", optarg, s.pings.size(),
                        static_cast<unsigned long long>(s.nodeSamples), static_cast<unsigned long long>(s.fixes));
            return 0;
        }
        case 'h':
            print_help();
            return 0;
        default:
            print_help();
            return 2;
        }
    }
    if (script.pings.beams < 1 || script.pings.beams > 1024 || script.pings.heads < 1 || script.pings.heads > 2 ||
        !(script.pings.rate >= 0)) {
        std::fprintf(stderr, "host_simulator: --ping-beams must be 1 to 1024, --ping-heads 1 or 2, --ping-rate not negative\n");
        return 2;
    }
    if (script.epochs < 3 || script.rate < 0 || script.cycles < 0 || script.cycleEpochs < 1) {
        std::fprintf(stderr, "host_simulator: --epochs must be at least 3, --rate and --cycles not negative, "
                             "--cycle-epochs at least 1\n");
        return 2;
    }
    host_sim::RunEnvironment environment(output, ipc_dir);
    if (!script.surveyLine.empty()) {
        // The driver names the active line it took over in an information line of its log.
        CVEXLORegistry store(CString("Brevolt"), 2, 3, HKEY_CURRENT_USER, 0);
        store.WriteValue("Log level", 2);
    }

    host_sim::SessionOptions session;
    session.driverPath = driver.empty() ? host_sim::RunEnvironment::DefaultDriverPath() : driver;
    session.workFolder = environment.Output();
    script.resultsFolder = environment.ResultsFolder();
    return host_sim::RunSurvey(session, script);
}
