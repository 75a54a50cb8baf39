// Named command-line parameters of the suite's programs, in the form --name="value".
// Building is strict (a double quote inside a name or value is refused); reading is lenient.
#pragma once

#include <cstdint>
#include <map>
#include <string>

enum eCmdLineParamKey : int32_t {
    eCmdLineParamMode = 0,            // "mode"
    eCmdLineParamDatabase = 1,        // "database"
    eCmdLineParamProjectSettings = 2, // "project-settings"
    eCmdLineParamExportFormat = 3,    // "export-format"
};

using CmdLineParameters = std::map<eCmdLineParamKey, std::string>;
using CmdLineArguments = std::map<std::string, std::string>;

// Throws std::invalid_argument for a key outside the enumeration or a quote in a name or value;
// the output is left empty then.
void FormatCommandLineParameters(std::string& out, const CmdLineParameters& parameters);
void FormatCommandLineArguments(std::string& out, const CmdLineArguments& arguments);
// Never throw: text that does not follow the form is skipped or ends the reading.
void ParseCommandLineArguments(CmdLineArguments& arguments, const std::string& text);
void ParseCommandLineParameters(CmdLineParameters& parameters, const std::string& text);
// Exact, case-sensitive match of a key text; throws std::invalid_argument otherwise.
eCmdLineParamKey CommandLineParamKeyFromName(const std::string& name);
