// Runs GeographicLib's GeoConvert on lines of input and hands back its output lines. A test
// without GeoConvert fails (VEXLO_REQUIRE_ORACLE, testing/oracle.h).
#pragma once

#include "testing/oracle.h"

#include <cstdio>
#include <cstdlib>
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

// Input through a temporary file; arguments are fixed by the caller (no user text).
inline std::vector<std::string> run_geoconvert(const std::string& arguments, const std::vector<std::string>& input)
{
    std::vector<std::string> lines;
    char path[] = "/tmp/vexlo_geoconvert_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create GeoConvert's input file";
        return lines;
    }
    FILE* f = fdopen(fd, "w");
    for (const std::string& line : input) {
        std::fprintf(f, "%s\n", line.c_str());
    }
    std::fclose(f);
    const std::string command = std::string(geoconvert_path()) + " " + arguments + " < " + path;
    FILE* p = popen(command.c_str(), "r");
    if (p != nullptr) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            lines.push_back(line);
        }
        EXPECT_EQ(pclose(p), 0) << "GeoConvert failed: " << command;
    } else {
        ADD_FAILURE() << "cannot start GeoConvert";
    }
    std::remove(path);
    return lines;
}

} // namespace test_oracle
