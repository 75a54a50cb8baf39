// Runs PROJ's cct on a list of points and reads its answers back: the independent oracle of the
// transform tests. A test without cct fails (testing/oracle.h).
#pragma once

#include "geo2/items/position_item.h"
#include "oracle_process.h"
#include "testing/oracle.h"

#include <array>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace cct_oracle {

inline const char* cct_path()
{
    static const char* path = access("/usr/bin/cct", X_OK) == 0 ? "/usr/bin/cct" : nullptr;
    return path;
}

// Four input columns (x, y, z, t) per point; angular columns in degrees as cct expects.
// Returns the x, y, z of every output line; empty when cct fails.
inline std::vector<Vexlo::geo2::point3> run(const std::string& pipeline, const std::vector<std::array<double, 4>>& in,
                                            bool inverse = false)
{
    std::vector<Vexlo::geo2::point3> out;
    if (!cct_path()) {
        return out;
    }
    bool ok = false;
    const std::string command =
        std::string(cct_path()) + " -d 12 " + (inverse ? "-I " : "") + pipeline + " 2>/dev/null";
    for (const std::string& line : oracle_process::run(command, in, ok)) {
        std::istringstream fields(line);
        Vexlo::geo2::point3 p;
        if (fields >> p.x >> p.y >> p.z) {
            out.push_back(p);
        }
    }
    if (out.size() != in.size()) {
        out.clear();
    }
    return out;
}

} // namespace cct_oracle

// A missing cct fails the test (see testing/oracle.h).
#define REQUIRE_CCT() VEXLO_REQUIRE_ORACLE(cct_oracle::cct_path() != nullptr, "PROJ's cct (package proj-bin)")
