// What the reader tests share to ask PROJ: projinfo texts and points inside a system's area.
#pragma once

#include "testing/oracle.h"

#include <algorithm>
#include <cstdio>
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

// The WKT 1 (GDAL), WKT 2 and PROJ forms of one EPSG system from one projinfo run.
struct projinfo_forms {
    std::string wkt1;
    std::string wkt2;
    std::string proj;
};

inline projinfo_forms projinfo_all(int code, const std::string& options = "")
{
    bool ok = false;
    const std::string out = ::oracle::run(std::string(projinfo_program) + " -o WKT1_GDAL,WKT2_2019,PROJ --single-line " +
                                              options + " EPSG:" + std::to_string(code),
                                          ok);
    projinfo_forms forms;
    if (!ok) {
        return forms;
    }
    std::string* target = nullptr;
    for (const std::string& line : ::oracle::lines(out)) {
        if (line == "WKT1:GDAL string:") {
            target = &forms.wkt1;
        } else if (line == "WKT2:2019 string:") {
            target = &forms.wkt2;
        } else if (line == "PROJ.4 string:") {
            target = &forms.proj;
        } else if (target != nullptr && !line.empty()) {
            *target = trimmed(line);
            target = nullptr;
        }
    }
    return forms;
}

// Three points inside the system's area of use (longitude, latitude in degrees), from the
// first BBOX[south, west, north, east] of its WKT 2 text; clear of the poles.
inline std::vector<std::pair<double, double>> points_in_area(const std::string& text)
{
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

// cct's rows for points (longitude, latitude in degrees) at height 0 and time 0; one row per
// point, empty when cct failed.
inline std::vector<std::string> cct_rows(const std::string& operation, int decimals,
                                         const std::vector<std::pair<double, double>>& points)
{
    std::string input;
    char line[96];
    for (const auto& [lon, lat] : points) {
        std::snprintf(line, sizeof line, "%.17g %.17g 0 0\n", lon, lat);
        input += line;
    }
    bool ok = false;
    const std::string out = ::oracle::run_with_input(
        std::string(cct_program) + " -d " + std::to_string(decimals) + " " + operation, input, ok);
    return ok ? ::oracle::lines(out) : std::vector<std::string>();
}

} // namespace wkt_oracle_support
