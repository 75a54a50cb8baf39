// Runs a Python script as an independent oracle for tests: the script reads input lines from
// stdin and prints one answer line per input line.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_oracle {

inline bool python_available()
{
#ifdef VEXLO_PYTHON3
    return true;
#else
    return false;
#endif
}

// Lines that the script prints for the given input lines; empty when Python is missing.
inline std::vector<std::string> run_python(const std::string& script, const std::vector<std::string>& input)
{
    std::vector<std::string> output;
#ifdef VEXLO_PYTHON3
    char script_name[] = "/tmp/oracle_script_XXXXXX";
    char input_name[] = "/tmp/oracle_input_XXXXXX";
    const int script_fd = mkstemp(script_name);
    const int input_fd = mkstemp(input_name);
    if (script_fd < 0 || input_fd < 0) {
        ADD_FAILURE() << "cannot create oracle files";
        return output;
    }
    close(script_fd);
    close(input_fd);
    std::ofstream(script_name) << script;
    {
        std::ofstream in(input_name);
        for (const std::string& line : input) {
            in << line << '\n';
        }
    }
    const std::string command = std::string("'") + VEXLO_PYTHON3 + "' '" + script_name + "' < '" + input_name + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string line;
        int c;
        while ((c = fgetc(pipe)) != EOF) {
            if (c == '\n') {
                output.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        EXPECT_EQ(pclose(pipe), 0) << "oracle script failed";
    }
    std::filesystem::remove(script_name);
    std::filesystem::remove(input_name);
#else
    (void)script;
    (void)input;
#endif
    return output;
}

}  // namespace test_oracle
