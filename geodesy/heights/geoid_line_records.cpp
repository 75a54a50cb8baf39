/*
 * Turns single text lines of survey files into a pair of consecutive vertices that the caller
 * keeps between calls. The text and Simrad parsers push the current vertex back to the previous
 * one on every call, so one pair object has to see the lines of a file in file order. The SZ
 * parser does not shift: several records together fill both vertices, and a true result marks the
 * moment to use them. The file type, by which the caller picks a parser, comes from the extension
 * alone.
 */
#include "geodesy/heights/geoid_line_records.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Numbers read one after another with strtod, up to the first text that is not a number or an
// infinite value.
std::vector<double> RecordNumbers(const char* p)
{
    // White space is all that may stand between numbers: "10 20;30" gives 10 and 20, because
    // strtod finds no number at the semicolon.
    std::vector<double> out;
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || std::isinf(v)) {
            return out;
        }
        out.push_back(v);
        p = end;
    }
}

// The new current vertex starts at zero, so a short line leaves 0 in its missing fields rather
// than the numbers of the line before.
void ShiftVertex(sLinePointPair& p)
{
    std::copy(p.current, p.current + 3, p.previous);
    p.previous_kp = p.current_kp;
    p.previous_value = p.current_value;
    std::fill(p.current, p.current + 3, 0.0);
    p.current_kp = 0.0;
    p.current_value = 0.0;
    p.third = 0.0;
    ++p.count;
}

} // namespace

int32_t LineFileType(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    const size_t separator = name.find_last_of("\\/");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return -1;
    }
    std::string e = name.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    if (e == "txt" || e == "dat") {
        return 30;
    }
    if (e == "pro") {
        return 31;
    }
    if (e == "vexlo") {
        return 32;
    }
    if (e == "geoid") {
        return 33;
    }
    if (e == "sz") {
        return 34;
    }
    if (e == "csv") {
        return 35;
    }
    return -1;
}

bool ParseTextPoint(const char* text, sLineRecordText*, sLinePointPair* points)
{
    ShiftVertex(*points);
    const std::vector<double> n = RecordNumbers(text ? text : "");
    if (n.size() > 0) points->current[0] = n[0];
    if (n.size() > 1) points->current[1] = n[1];
    if (n.size() > 2) points->current[2] = n[2];
    if (n.size() > 3) points->current_kp = n[3];
    if (n.size() > 4) points->current_value = n[4];
    return true;
}

bool ParseSimradPoint(const char* text, sLineRecordText*, sLinePointPair* points)
{
    ShiftVertex(*points);
    const std::vector<double> n = RecordNumbers(text ? text : "");
    if (n.size() > 2) points->current_kp = n[2];
    if (n.size() > 3) points->current_value = n[3];
    if (n.size() > 6) points->current[0] = n[6];
    if (n.size() > 7) points->current[1] = n[7];
    if (n.size() > 8) points->current[2] = n[8];
    return true;
}

bool ParseSzRecord(const char* text, sLineRecordText* record, sLinePointPair* points)
{
    if (text == nullptr || std::strncmp(text, "SZ", 2) != 0) {
        return false;
    }
    const std::string line(text);
    const std::string code = line.substr(0, 6);
    const char* data = line.size() > 7 ? text + 7 : "";
    if (code == "SZ0001" && record != nullptr) {
        record->text = line.substr(0, 255);
    } else if (code == "SZ0003" && record != nullptr) {
        record->number = std::atoi(data);
    } else if (code == "SZ0100" && record != nullptr) {
        record->text = (record->text + "  " + line).substr(0, 255);
    } else if (code == "SZ2051") {
        // Hundredths of a metre become kilometres: 12345600 gives a KP of 123.456 for both
        // vertices.
        points->previous_kp = points->current_kp = std::atof(data) * 0.01 * 0.001;
    } else if (code == "SZ2060") {
        const std::vector<double> n = RecordNumbers(data);
        if (n.size() > 0) points->previous[0] = n[0] * 0.01;
        if (n.size() > 1) points->previous[1] = n[1] * 0.01;
        if (n.size() > 2) points->current[0] = n[2] * 0.01;
        if (n.size() > 3) points->current[1] = n[3] * 0.01;
        points->previous_value = 2.0;
        points->current_value = 4.0;
    } else if (code == "SZ2070") {
        // One height serves both vertices. With fewer than two numbers the pair still counts as
        // complete and keeps the height it had.
        const std::vector<double> n = RecordNumbers(data);
        if (n.size() > 1) {
            points->previous[2] = points->current[2] = n[1] * 0.01;
        }
        return true;
    }
    return false;
}
