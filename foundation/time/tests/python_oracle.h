// Runs a short Python script as an independent oracle and hands back its output lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_oracle {

inline bool python_available()
{
#ifdef VEXLO_PYTHON3
    return true;
#else
    return false;
#endif
}

// The script goes through a temporary file, so quoting never matters.
inline std::vector<std::string> run_python(const std::string& script)
{
    std::vector<std::string> lines;
#ifdef VEXLO_PYTHON3
    char path[] = "/tmp/vexlo_oracle_XXXXXX";
    // mkstemp writes the unique name into path itself, so path is a writable array; the command
    // and both removals use that name afterwards.
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create a temporary script";
        return lines;
    }
    FILE* f = fdopen(fd, "w");
    fwrite(script.data(), 1, script.size(), f);
    // Closing flushes the script to disk and closes fd as well; it has to come before popen, or
    // Python could read a partial script.
    fclose(f);
    const std::string command = std::string(VEXLO_PYTHON3) + " " + path;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run python";
        remove(path);
        return lines;
    }
    std::string current;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            // current outlives the buffer, so a line split across two reads is joined. Only a
            // newline hands a line over: text after the last one is not returned.
            if (buffer[i] == '\n') {
                lines.push_back(current);
                current.clear();
            } else {
                current += buffer[i];
            }
        }
    }
    const int status = pclose(p);
    remove(path);
    EXPECT_EQ(status, 0) << "python oracle failed";
#else
    (void)script;
#endif
    return lines;
}

} // namespace test_oracle
