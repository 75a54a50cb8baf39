// The host simulator's command line: its options, their values read strictly (a whole number or
// a decimal number in the option's range, nothing else), and its help text.
#pragma once

#include "tools/host_simulator/survey_script.h"

#include <cstdio>
#include <string>

namespace host_sim {

struct CommandLine {
    ScriptOptions script;
    std::string output = "survey-output";
    std::string driver;       // empty: the driver of this build
    std::string ipcDir;       // empty: a new private folder
    std::string checkSpd2;    // --check-spd2: read this Spd2 file instead of running a survey
    bool wgs84 = false;       // the survey's system is WGS 84 / UTM zone 31N
    bool help = false;        // --help: show the help text and do nothing else
    bool checkOptions = false; // --check-options: read the options, run nothing
};

// The DTM format codes the simulator can ask the driver for.
bool IsKnownDtmFormat(int32_t format);

// Reads the command line into `out`. False with the reason in `error` for an unknown option, a
// missing value, a value that is not wholly a number of the option's kind or lies outside its
// range, or an argument that is no option (the simulator takes none).
bool ParseCommandLine(int argc, char** argv, CommandLine& out, std::string& error);

void PrintHelp(std::FILE* out);

} // namespace host_sim
