// Runs GeographicLib's GeoConvert on lines of input and hands back its output lines. A test
// without GeoConvert fails (VEXLO_REQUIRE_ORACLE, testing/oracle.h).
#pragma once

#include "testing/oracle.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace test_oracle {

inline const char* geoconvert_path()
{
    for (const char* path : {"/usr/bin/GeoConvert", "/usr/local/bin/GeoConvert"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

// GeoConvert's output lines for the `input` lines; arguments are fixed by the caller (no user
// text). A GeoConvert that cannot run or fails is a failure of the calling test.
inline std::vector<std::string> run_geoconvert(const std::string& arguments, const std::vector<std::string>& input)
{
    std::string text;
    for (const std::string& line : input) {
        text += line + "\n";
    }
    const std::string command = std::string(geoconvert_path()) + " " + arguments;
    bool ok = false;
    const std::string output = oracle::run_with_input(command, text, ok);
    EXPECT_TRUE(ok) << "GeoConvert failed: " << command;
    return oracle::lines(output);
}

} // namespace test_oracle
