// The session's line-list export and the check of the selection's line directions.
#include "foundation/base/numeric_basics.h"
#include "numerics/plane_geometry.h"
#include "foundation/base/format.h"
#include "session/session.h"

#include <cstdio>
#include <string>
#include <strings.h>

using Vexlo::CSurveyLine;

namespace {

// Line feeds become CR LF, as a text-mode file on the original system wrote them.
std::string WithCrLf(const std::string& text)
{
    // Expects bare line feeds, since a carriage return already in the text is copied as it is. The
    // reserve allows for one line feed in 16 characters; more of them only cost a reallocation.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Appends nothing for a line without sections or of another type, so the caller needs no check of
// its own.
void AppendRecords(std::string& out, const CSurveyLine& line)
{
    const char* reversed = (line.flags & Vexlo::LINE_REVERSED) != 0 ? "r" : "";
    Vexlo::sSectionPoint start;
    Vexlo::sSectionPoint end;
    double skp = 0.0;
    double ekp = 0.0;
    switch (line.line_type) {
    case Vexlo::LINE_TYPE_POINT:
        // A line without sections has no position to list: it is skipped.
        if (line.GetSection(0, &start, &end)) {
            out += format_string("P, %3d, %.2lf, %.2lf, , , , , , %s\n", line.line_id, start.x, start.y,
                          line.description.c_str());
        }
        break;
    case Vexlo::LINE_TYPE_LINE:
        if (line.GetSection(0, &start, &end, &skp, &ekp)) {
            out += format_string("L, %3d, %.2lf, %.2lf, %.2lf, %.2lf, %.2lf, %.2lf, %s, %s\n", line.line_id, start.x, start.y,
                          end.x, end.y, skp, ekp, reversed, line.description.c_str());
        }
        break;
    case Vexlo::LINE_TYPE_ROUTE:
        // GetSection ends the loop by failing at the first index past the last section. Only the
        // first record carries the line number and description; later ones have 0 and an empty
        // name, which marks them as a continuation. KPs are scaled to kilometres here, unlike
        // those of single lines: 12345.6 is written as 12.346.
        for (int32_t i = 0; line.GetSection(i, &start, &end, &skp, &ekp); ++i) {
            out += format_string("R, %3d, %.2lf, %.2lf, %.2lf, %.2lf, %.3lf, %.3lf, %s, %s\n", i == 0 ? line.line_id : 0,
                          start.x, start.y, end.x, end.y, skp * 0.001, ekp * 0.001, reversed,
                          i == 0 ? line.description.c_str() : "");
        }
        break;
    default:
        break;
    }
}

} // namespace

// With no selection or no active line this returns true without creating or touching the file, so
// true does not prove that a file exists.
bool CSession::ExportLineList(const CString& path) const
{
    const CSurveyLine* active = GetActiveLine();
    if (m_Priorities.empty() || active == nullptr) {
        return true;
    }
    std::string out = format_string("Version=%d\n\n", m_nSchema);
    out += "; Column1:\tLineType ('P'=Point, 'L'=Single Line, 'R'=Route)\n";
    out += "; Column2:\tRecord Number (zero for route sections)\n";
    out += "; Column3..6:\tStart/End Coordinate (E1, N1, E2, N2) (n/a for points)\n";
    out += "; Column7..8:\tStart/End MP for Lines, Start/End KP for Routes, (n/a for points)\n";
    out += "; Column9:\tLinename (n/a for route sections)\n";
    out += "; Column10:\t'r'=Reversed\n";
    out += "; Records are preceeded with their linedatabase filename\n\n";
    // The first group header takes the active line's name, even when the first exported line
    // belongs to another group; that line then opens its own group straight after.
    std::string group = active->name;
    out += format_string("PRO=%s\n", group.c_str());
    for (const PRIORITY& entry : m_Priorities) {
        if (entry.nLineIndex < 0 || static_cast<size_t>(entry.nLineIndex) >= m_Lines.size()) {
            continue;
        }
        const CSurveyLine* line = m_Lines[static_cast<size_t>(entry.nLineIndex)].get();
        if (line == nullptr) {
            continue;
        }
        // A header is written whenever the name differs from that of the line before, ignoring
        // case. The selection order is kept, so a name that comes back after another one gets a
        // second header.
        if (line->name.size() != group.size() || strcasecmp(line->name.c_str(), group.c_str()) != 0) {
            group = line->name;
            out += format_string("\nPRO=%s\n", group.c_str());
        }
        AppendRecords(out, *line);
    }
    out += "EOF\n";
    const std::string bytes = WithCrLf(out);
    // Binary mode, because the line ends are already converted and a text-mode stream could
    // convert them again.
    FILE* file = std::fopen(path.GetString(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so that the file is closed after a failed write too.
    // Its own result counts because buffered data may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// Expects the selected single lines to alternate in direction, each within 2 degrees of the first
// line's bearing or its opposite. Returns 0 when nothing is found, otherwise a number that tells
// which of the two findings apply.
int32_t CSession::CheckLineDirections() const
{
    bool other_types = false;
    bool not_parallel = false;
    bool have_first = false;
    double forward = 0.0;
    double backward = 0.0;
    int32_t k = 0;
    for (const PRIORITY& entry : m_Priorities) {
        if (entry.nLineIndex < 0 || static_cast<size_t>(entry.nLineIndex) >= m_Lines.size()) {
            continue;
        }
        const CSurveyLine* line = m_Lines[static_cast<size_t>(entry.nLineIndex)].get();
        if (line == nullptr) {
            continue;
        }
        if (line->line_type != Vexlo::LINE_TYPE_LINE) {
            other_types = true;
            continue;
        }
        Vexlo::sSectionPoint start;
        Vexlo::sSectionPoint end;
        // A single line without sections has no direction to check: it is skipped.
        if (!line->GetSection(0, &start, &end)) {
            continue;
        }
        const double bearing = ::BearingDegrees(start.x, start.y, end.x, end.y, 0.0, true);
        if (!have_first) {
            forward = bearing;
            backward = ::BearingDegrees(end.x, end.y, start.x, start.y, 0.0, true);
            have_first = true;
            continue;
        }
        // Counts only single lines that have a bearing, so skipped entries do not disturb the
        // alternation. Odd counts are compared with the opposite bearing, even ones with the first
        // line's own.
        ++k;
        const double difference = NormalizeAngle360(bearing - (k % 2 == 1 ? backward : forward));
        // The difference wraps at 360, hence the two limits. With a first line at 90, a second at
        // 269 differs from 270 by 359 and passes; a third at 93 differs from 90 by 3 and fails.
        if (difference > 2.0 && difference < 358.0) {
            not_parallel = true;
        }
    }
    // Tested before the single findings, which would otherwise hide that both apply.
    if (not_parallel && other_types) {
        return 42298;
    }
    if (not_parallel) {
        return 42297;
    }
    return other_types ? 42299 : 0;
}
