// Reads a reference table written by data/gen_oracles.py: one case per line, numbers separated
// by blanks, '#' lines are comments.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<double>> LoadOracleTable(const std::string& name, size_t columns)
{
    const std::string path = std::string(VEXLO_TEST_DATA_DIR).substr(0) + "/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "missing " << path;
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<double> row;
        double v = 0.0;
        while (fields >> v) {
            row.push_back(v);
        }
        EXPECT_EQ(row.size(), columns) << name << ": " << line;
        if (row.size() == columns) {
            rows.push_back(row);
        }
    }
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}
