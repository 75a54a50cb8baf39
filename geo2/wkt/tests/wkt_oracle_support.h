// What the reader tests share to ask PROJ: projinfo texts and points inside a system's area.
#pragma once

#include "testing/oracle.h"

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace wkt_oracle_support {

inline const char* const projinfo_program = "/usr/bin/projinfo";
inline const char* const cct_program = "/usr/bin/cct";
inline const char* const cs2cs_program = "/usr/bin/cs2cs";

inline std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// projinfo's answer for one EPSG code, without its line end ("" when it fails).
inline std::string projinfo_text(const std::string& options, int code)
{
    bool ok = false;
    const std::string out =
        ::oracle::run(std::string(projinfo_program) + " -q " + options + " EPSG:" + std::to_string(code), ok);
    return ok ? trimmed(out) : std::string();
}

// Three points inside the system's area of use (longitude, latitude in degrees), from the
// BBOX[south, west, north, east] of the WKT 2 text; clear of the poles.
inline std::vector<std::pair<double, double>> points_in_area(int code)
{
    const std::string text = projinfo_text("-o WKT2_2019 --single-line", code);
    static const std::regex bbox(R"(BBOX\[([-0-9.]+),([-0-9.]+),([-0-9.]+),([-0-9.]+)\])");
    std::smatch m;
    if (!std::regex_search(text, m, bbox)) {
        return {};
    }
    const double south = std::stod(m[1]);
    const double west = std::stod(m[2]);
    const double north = std::stod(m[3]);
    double east = std::stod(m[4]);
    if (east < west) {
        east += 360.0;
    }
    std::vector<std::pair<double, double>> out;
    for (const double f : {0.25, 0.5, 0.8}) {
        double lon = west + f * (east - west);
        if (lon > 180.0) {
            lon -= 360.0;
        }
        out.emplace_back(lon, std::clamp(south + f * (north - south), -89.0, 89.0));
    }
    return out;
}

} // namespace wkt_oracle_support
