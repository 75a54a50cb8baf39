// Runs a Python oracle script of a tests/data folder on rows of numbers and reads its rows of
// numbers back: the independent formulas of the methods that no public program implements.
// The script takes its method and parameters as arguments and one input row per line on its
// standard input, and prints one output row per input row.
#pragma once

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace python_oracle {

inline std::string interpreter()
{
#ifdef VEXLO_PYTHON3
    return VEXLO_PYTHON3;
#else
    return "/usr/bin/python3";
#endif
}

// Empty when the script could not run, failed, or did not answer every row.
inline std::vector<std::vector<double>> run(const std::string& script, const std::vector<std::string>& arguments,
                                            const std::vector<std::vector<double>>& rows)
{
    std::vector<std::vector<double>> out;
    char name[] = "/tmp/python_oracle_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        return out;
    }
    close(fd);
    {
        std::ofstream file(name);
        file.precision(17);
        for (const auto& row : rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                file << (i ? " " : "") << row[i];
            }
            file << '\n';
        }
    }
    std::string command = "'" + interpreter() + "' '" + script + "'";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    command += std::string(" < ") + name;
    bool ok = false;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::istringstream fields(line);
            std::vector<double> row;
            double v = 0.0;
            while (fields >> v) {
                row.push_back(v);
            }
            out.push_back(row);
        }
        ok = pclose(pipe) == 0;
    }
    std::remove(name);
    if (!ok || out.size() != rows.size()) {
        out.clear();
    }
    return out;
}

// Numbers as arguments, printed exactly.
inline std::string number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace python_oracle
