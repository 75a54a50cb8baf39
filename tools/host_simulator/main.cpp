// The host simulator: plays the suite's host for the result-output driver. It lays out the
// channel and the result buffers, hands the driver a small survey, runs a scripted survey
// (init, settings, record, epochs of results, pause, record, split, stop, exit) and reports
// what the driver wrote, checked against what it published.
#include "foundation/settings/registry_settings.h"
#include "platform/ipc/namespace.h"
#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/result_reader.h"
#include "tools/host_simulator/survey_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <getopt.h>
#include <unistd.h>

namespace fs = std::filesystem;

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
        "published. The exit status is 0 when every check passed.\n"
        "\n"
        "Options:\n"
        "  -n, --epochs N          epochs to publish (default 300)\n"
        "  -r, --rate HZ           epochs per second; 0 publishes as fast as possible (default 10)\n"
        "  -o, --output DIR        output folder: project, settings, logs (default ./survey-output)\n"
        "  -s, --seed N            seed of the simulated results (default 1)\n"
        "  -d, --driver PATH       the driver program (default: brevolt of this build)\n"
        "      --kill-driver-after N  test: kill the driver outright after N recorded epochs and\n"
        "                          report its storage files instead of finishing the survey\n"
        "      --ipc-dir DIR       test: folder of the named objects (default: a new private one)\n"
        "      --malformed         test: send unknown command codes first; each must be acknowledged\n"
        "  -q, --quiet             no progress lines\n"
        "  -h, --help              show this text and exit\n");
}

std::string default_driver_path()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const char* candidate : {"brevolt", "../../driver/brevolt"}) {
            const fs::path p = self.parent_path() / candidate;
            if (fs::exists(p, ec)) {
                return fs::weakly_canonical(p, ec).string();
            }
        }
    }
    return "brevolt";
}

// A private folder of named objects for this run, so runs side by side never meet.
class IpcFolder {
public:
    explicit IpcFolder(const std::string& given)
    {
        if (!given.empty()) {
            std::error_code ec;
            fs::create_directories(given, ec);
            ipc::set_namespace_dir(given);
            return;
        }
        char pattern[] = "/dev/shm/vexlo-sim-XXXXXX";
        if (const char* dir = mkdtemp(pattern)) {
            m_dir = dir;
            ipc::set_namespace_dir(m_dir);
        }
    }
    ~IpcFolder()
    {
        if (!m_dir.empty()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
        }
    }

private:
    std::string m_dir;
};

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
        case 'q':
            script.quiet = true;
            break;
        case 'h':
            print_help();
            return 0;
        default:
            print_help();
            return 2;
        }
    }
    if (script.epochs < 3 || script.rate < 0) {
        std::fprintf(stderr, "host_simulator: --epochs must be at least 3 and --rate not negative\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(output, ec);
    const fs::path out = fs::absolute(output, ec).lexically_normal();
    const fs::path project = out / "Project";
    fs::create_directories(project, ec);
    fs::create_directories(out / "settings", ec);
    fs::create_directories(out / "appdata", ec);
    // The driver inherits these: its settings store, its logs and its project, all in the output folder.
    setenv("VEXLO_SETTINGS_DIR", (out / "settings").c_str(), 1);
    setenv("LOCALAPPDATA", (out / "appdata").c_str(), 1);
    {
        CVEXLORegistry store(0, 0, HKEY_CURRENT_USER, 0);
        store.WriteValue("ProjectSettingsFile 9", CString((project / "Survey.settings").string()));
    }
    IpcFolder ipc_folder(ipc_dir);

    host_sim::SessionOptions session;
    session.driverPath = driver.empty() ? default_driver_path() : driver;
    session.workFolder = out.string();
    script.resultsFolder = (project / "Results").string();
    return host_sim::RunSurvey(session, script);
}
