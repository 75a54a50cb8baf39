// Runs an oracle program on rows of numbers: the rows are written to a temporary file, one row
// a line with 17 significant digits, which becomes the program's standard input.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace oracle_process {

// The program's output lines; `ok` is false when it could not run or exited with a failure.
template <class Rows>
std::vector<std::string> run(const std::string& command, const Rows& rows, bool& ok)
{
    std::vector<std::string> lines;
    ok = false;
    char name[] = "/tmp/vexlo_oracle_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        return lines;
    }
    close(fd);
    {
        std::ofstream file(name);
        file.precision(17);
        for (const auto& row : rows) {
            bool first = true;
            for (const double v : row) {
                file << (first ? "" : " ") << v;
                first = false;
            }
            file << '\n';
        }
    }
    if (FILE* pipe = popen((command + " < " + name).c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            lines.emplace_back(line);
        }
        ok = pclose(pipe) == 0;
    }
    std::remove(name);
    return lines;
}

} // namespace oracle_process
