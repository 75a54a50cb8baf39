// Runs an oracle program on rows of numbers: the rows become the program's standard input, one
// row a line with 17 significant digits.
#pragma once

#include "testing/oracle.h"

#include <sstream>
#include <string>
#include <vector>

namespace oracle_process {

// The program's output lines; `ok` is false when it could not run or exited with a failure.
template <class Rows>
std::vector<std::string> run(const std::string& command, const Rows& rows, bool& ok)
{
    std::ostringstream input;
    input.precision(17);
    for (const auto& row : rows) {
        bool first = true;
        for (const double v : row) {
            input << (first ? "" : " ") << v;
            first = false;
        }
        input << '\n';
    }
    return ::oracle::lines(::oracle::run_with_input(command, input.str(), ok));
}

} // namespace oracle_process
