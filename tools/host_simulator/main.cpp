// The host simulator: plays the suite's host for the result-output driver. It lays out the
// channel and the result buffers, hands the driver a small survey, runs a scripted survey
// (init, settings, record, epochs of results, pause, record, split, stop, exit) and reports
// what the driver wrote, checked against what it published.
#include "foundation/settings/registry_settings.h"
#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/options.h"
#include "tools/host_simulator/read_back_file.h"
#include "tools/host_simulator/run_environment.h"
#include "tools/host_simulator/spd2_reader.h"
#include "tools/host_simulator/survey_script.h"
#include "tools/host_simulator/survey_setup.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    host_sim::CommandLine command;
    std::string error;
    if (!host_sim::ParseCommandLine(argc, argv, command, error)) {
        std::fprintf(stderr, "host_simulator: %s\n(host_simulator --help lists the options and their values)\n",
                     error.c_str());
        return 2;
    }
    if (command.help) {
        host_sim::PrintHelp(stdout);
        return 0;
    }
    if (!command.checkSpd2.empty()) {
        // The file the user names: a link there is the user's own choice and is followed; what
        // it leads to is opened as any file read back (a FIFO or a device refused at once). Read
        // as far as it is whole, and said whether it is whole.
        const char* path = command.checkSpd2.c_str();
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::canonical(command.checkSpd2, ec);
        const std::string opened = ec ? command.checkSpd2 : target.string();
        if (command.checkOptions) {
            // The options' check: the file opens as its check would open it (it is not read).
            const host_sim::ReadBackFile file(opened);
            if (!file.IsOpen()) {
                std::fprintf(stderr, "host_simulator: --check-spd2: %s\n", file.Refusal().c_str());
                return 2;
            }
            return 0;
        }
        const host_sim::Spd2FileSummary s =
            host_sim::ReadSpd2File(opened, host_sim::PingOptions{}.systemId, true);
        if (!s.valid) {
            std::printf("%s: %s\n", path, s.error.c_str());
            return 1;
        }
        const std::string counts = std::to_string(s.pings.size()) + " pings, " + std::to_string(s.nodeSamples) +
                                   " node samples, " + std::to_string(s.fixes) + " fixes";
        if (!s.notWhole.empty()) {
            std::printf("%s: %s as far as it is whole; NOT WHOLE: %s\n", path, counts.c_str(), s.notWhole.c_str());
            return 1;
        }
        std::printf("%s: %s; whole\n", path, counts.c_str());
        return 0;
    }
    if (command.wgs84) {
        host_sim::UseWgs84SurveySystem();
    }
    host_sim::ScriptOptions& script = command.script;
    // The output folder's path without a link, which the run works on.
    std::string physical;
    {
        // Refused before anything is made: a folder that another user may change (whose files
        // could be written through links planted there), a name the driver reads as another
        // folder, a path cut to its field (a shorter name, outside the output folder).
        std::error_code ec;
        const std::string output = std::filesystem::absolute(command.output, ec).lexically_normal().string();
        if (const std::string problem = host_sim::OutputNameProblem(output); !problem.empty()) {
            std::fprintf(stderr, "host_simulator: %s\n", problem.c_str());
            return 2;
        }
        if (const std::string problem = host_sim::OutputFolderProblem(output, physical); !problem.empty()) {
            std::fprintf(stderr, "host_simulator: %s\n", problem.c_str());
            return 2;
        }
        if (const std::string problem = host_sim::OutputNameProblem(physical); !problem.empty()) {
            std::fprintf(stderr, "host_simulator: %s\n", problem.c_str());
            return 2;
        }
        if (const std::string problem = host_sim::PathFieldProblem(physical, script);
            !problem.empty() && !host_sim::CutPathFieldsAsked()) {
            std::fprintf(stderr, "host_simulator: %s\n", problem.c_str());
            return 2;
        }
    }
    if (!command.ipcDir.empty()) {
        // The named objects' folder, reached as the output folder is: another user's link or
        // folder on the way would lead the run's objects and lock file where that user chose.
        std::error_code ec;
        command.ipcDir = std::filesystem::absolute(command.ipcDir, ec).lexically_normal().string();
        std::string ipc_physical;
        if (const std::string problem = host_sim::IpcFolderProblem(command.ipcDir, ipc_physical); !problem.empty()) {
            std::fprintf(stderr, "host_simulator: %s\n", problem.c_str());
            return 2;
        }
    }
    if (command.checkOptions) {
        return 0; // every value taken, the output folder is usable and its paths fit, and so is --ipc-dir
    }
    host_sim::RunEnvironment environment(command.output, command.ipcDir, physical);
    if (!environment.Error().empty()) {
        std::fprintf(stderr, "host_simulator: %s\n", environment.Error().c_str());
        return 2;
    }
    if (!script.surveyLine.empty()) {
        // The driver names the active line it took over in an information line of its log.
        CVEXLORegistry store(CString("Brevolt"), 2, 3, HKEY_CURRENT_USER, 0);
        store.WriteValue("Log level", 2);
    }

    host_sim::SessionOptions session;
    session.driverPath = command.driver.empty() ? host_sim::RunEnvironment::DefaultDriverPath() : command.driver;
    session.workFolder = environment.Output();
    script.resultsFolder = environment.ResultsFolder();
    return host_sim::RunSurvey(session, script);
}
