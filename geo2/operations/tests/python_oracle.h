// Runs a Python oracle script of a tests/data folder on rows of numbers and reads its rows of
// numbers back: the independent formulas of the methods that no public program implements.
// The script takes its method and parameters as arguments and one input row per line on its
// standard input, and prints one output row per input row.
#pragma once

#include "oracle_process.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace python_oracle {

// Empty when the script could not run, failed, or did not answer every row.
inline std::vector<std::vector<double>> run(const std::string& script, const std::vector<std::string>& arguments,
                                            const std::vector<std::vector<double>>& rows)
{
    std::string command = "'" + ::oracle::interpreter() + "' '" + script + "'";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    bool ok = false;
    std::vector<std::vector<double>> out;
    for (const std::string& line : oracle_process::run(command, rows, ok)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v = 0.0;
        while (fields >> v) {
            row.push_back(v);
        }
        out.push_back(row);
    }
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
