#include "session/survey_line.h"

#include "foundation/data/palette.h"
#include "numerics/plane_geometry.h"

#include <cmath>
#include <filesystem>
#include <numbers>

namespace Vexlo {

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

// A colour component as the byte the stored forms and comparisons use.
uint32_t ComponentByte(float c)
{
    if (c < 0.0f) {
        return 0;
    }
    if (c > 1.0f) {
        return 255;
    }
    return static_cast<uint32_t>(c * 255.0f);
}

// Side of the boundary line through (x, y) in direction d: +1 not yet reached, -1 passed.
int32_t SideOfBoundary(double x, double y, double d, double px, double py)
{
    return PointSideOfLine(x, y, x + std::sin(d / kDeg), y + std::cos(d / kDeg), px, py);
}

} // namespace

void CSurveyLine::Reset()
{
    version = 6;
    name.clear();
    description.clear();
    line_type = LINE_TYPE_LINE;
    line_id = 0;
    colour = {0.0f, 0.0f, 0.0f, 1.0f};
    sections.clear();
    current_section = -1;
    flags = LINE_ACTIVE | LINE_KP_INCREASING | LINE_FULL_SEARCH;
    cached_x = 0.0;
    cached_y = 0.0;
    full_search = false;
    search_window = 10.0;
}

bool CSurveyLine::HasSgfName() const
{
    return std::filesystem::path(name).extension().string() == ".sgf";
}

void CSurveyLine::WriteHead(IArchive& archive, int32_t v) const
{
    archive.write_int32(v);
    write_mfc_string(archive, name);
    write_mfc_string(archive, description);
    archive.write_int32(line_type);
    archive.write_int32(line_id);
    uint32_t code = 0;
    if (HasSgfName()) {
        code = ComponentByte(colour.a) << 24 | ComponentByte(colour.r) << 16 | ComponentByte(colour.g) << 8 |
               ComponentByte(colour.b);
    } else {
        code = nearest_ega_color(colour);
    }
    archive.write_uint32(code);
    archive.write_int32(static_cast<int32_t>(flags));
    archive.write_int32(static_cast<int32_t>(sections.size()));
}

void CSurveyLine::serialize_to(IArchive& archive, int32_t) const
{
    WriteHead(archive, 6);
    for (const CSection& section : sections) {
        section.serialize_to(archive, 4);
    }
    archive.write_double(search_window);
}

void CSurveyLine::WriteVersion4(IArchive& archive) const
{
    WriteHead(archive, 4);
    for (const CSection& section : sections) {
        section.WriteVersion3(archive);
    }
}

void CSurveyLine::serialize_from(IArchive& archive)
{
    archive.read_int32(version);
    if (version < 4 || version > 6) {
        archive.fail(7, "Survey line");
    }
    read_mfc_string(archive, name);
    read_mfc_string(archive, description);
    archive.read_int32(line_type);
    archive.read_int32(line_id);
    uint32_t code = 0;
    archive.read_uint32(code);
    colour = palette_or_rgb_color(code);
    int32_t stored_flags = 0;
    archive.read_int32(stored_flags);
    flags = static_cast<uint32_t>(stored_flags);
    int32_t n = 0;
    archive.read_int32(n);
    // A stored section takes at least 84 bytes: refuse counts the archive cannot hold before
    // making room for them.
    if (n < 0 || (archive.bytes_left() != UINT64_MAX && static_cast<uint64_t>(n) > archive.bytes_left() / 84)) {
        archive.fail(7, "Survey line");
    }
    sections.assign(static_cast<size_t>(n), CSection());
    for (size_t i = 0; i < sections.size(); ++i) {
        sections[i].serialize_from(archive);
        if (i > 0) {
            sections[i - 1].attributes[kAttrEos1] = sections[i].Attribute(kAttrSos1);
            sections[i - 1].attributes[kAttrEos2] = sections[i].Attribute(kAttrSos2);
        }
    }
    if (version >= 5) {
        archive.read_double(search_window);
    }
    Update();
}

void CSurveyLine::ClearSections()
{
    sections.clear();
    current_section = -1;
}

void CSurveyLine::UpdateLineType()
{
    if (sections.empty() || (sections.size() == 1 && sections[0].geometry.horizontal_length == 0.0)) {
        line_type = LINE_TYPE_POINT;
    } else {
        line_type = sections.size() == 1 ? LINE_TYPE_LINE : LINE_TYPE_ROUTE;
    }
}

double CSurveyLine::GetLength() const
{
    double length = 0.0;
    for (const CSection& section : sections) {
        length += section.geometry.horizontal_length;
    }
    return length;
}

double CSurveyLine::GetKpScale() const
{
    const double length = GetLength();
    if (length <= 0.0) {
        return 0.0;
    }
    const double d = sections.back().end.kp - sections.front().start.kp;
    if (std::fabs(std::fabs(d) - length) < 0.005) {
        return d < 0.0 ? -1.0 : 1.0;
    }
    return d / length;
}

void CSurveyLine::UpdateKpScaleFlags(double scale)
{
    if (scale == 0.0) {
        scale = GetKpScale();
    }
    if (std::fabs(std::fabs(scale) - 1.0) < 1e-6) {
        flags |= LINE_KP_UNIT_SCALE;
        flags &= ~(LINE_KP_SCALED | LINE_KP_SCALE_FIXED);
    } else if (!(flags & LINE_KP_SCALE_FIXED)) {
        flags &= ~LINE_KP_UNIT_SCALE;
        flags |= LINE_KP_SCALED;
    }
}

void CSurveyLine::AssignKps(double from, double sign)
{
    for (CSection& section : sections) {
        const double length = section.geometry.horizontal_length;
        section.start.kp = from;
        section.end.kp = from + sign * length;
        section.geometry.kp_scale = length > 0.0 ? (section.end.kp - section.start.kp) / length : 1.0;
        from = section.end.kp;
    }
}

void CSurveyLine::Update()
{
    if (sections.empty()) {
        return;
    }
    if (std::fabs(sections.front().start.kp - sections.back().end.kp) < 0.005) {
        const double sign = (flags & LINE_KP_INCREASING) ? 1.0 : -1.0;
        AssignKps(sections.front().start.kp, sign);
        UpdateKpScaleFlags(sign);
    } else {
        UpdateKpScaleFlags(0.0);
    }
    if (sections.back().end.kp >= sections.front().start.kp) {
        flags |= LINE_KP_INCREASING;
    } else {
        flags &= ~LINE_KP_INCREASING;
    }
    sections.front().flags |= SECTION_EXTEND_START;
    sections.back().flags |= SECTION_EXTEND_END;
    current_section = sections.size() == 1 ? 0 : -1;
}

void CSurveyLine::AddPoint(double x, double y, double z, double kp, double value1, double value2)
{
    if (sections.empty()) {
        line_type = LINE_TYPE_POINT;
        current_section = -1;
        CSection point;
        point.Set(x, y, z, x, y, z, 0.0, 1.0, 0.0);
        point.attributes = {{kAttrSos1, value1}, {kAttrEos1, value1}, {kAttrSos2, value2}, {kAttrEos2, value2}};
        sections.push_back(point);
        UpdateLineType();
        Update();
        if (kp != 0.0) {
            sections[0].start.kp += kp;
            sections[0].end.kp += kp;
        }
        return;
    }
    CSection& last = sections.back();
    const double scale = last.geometry.kp_scale;
    last.flags &= ~SECTION_EXTEND_END;
    sSectionPoint from;
    double sos1 = 0.0;
    double sos2 = 0.0;
    const bool point_line = sections.size() == 1 && last.geometry.horizontal_length == 0.0;
    if (!point_line) {
        from = last.end;
        sos1 = last.Attribute(kAttrEos1);
        sos2 = last.Attribute(kAttrEos2);
    } else {
        from = last.start;
        sos1 = last.Attribute(kAttrSos1);
        sos2 = last.Attribute(kAttrSos2);
    }
    CSection next;
    next.Set(from.x, from.y, from.z, x, y, z, from.kp, from.kp, 0.0);
    next.attributes = {{kAttrSos1, sos1}, {kAttrSos2, sos2}, {kAttrEos1, value1}, {kAttrEos2, value2}};
    const double length = next.geometry.horizontal_length;
    next.end.kp = kp != 0.0 ? kp : from.kp + length * (point_line ? 1.0 : scale);
    next.geometry.kp_scale = length > 0.0 ? (next.end.kp - next.start.kp) / length : 1.0;
    if (point_line) {
        sections[0] = next;
    } else {
        sections.push_back(next);
    }
    UpdateLineType();
    Update();
}

int32_t CSurveyLine::SearchSections(int32_t from, int32_t to, double x, double y)
{
    const auto n = static_cast<int32_t>(sections.size());
    int32_t best = -1;
    double best_value = 0.0;
    const CSection& first = sections[static_cast<size_t>(from)];
    int32_t entry = SideOfBoundary(first.start.x, first.start.y, first.geometry.start_bearing + 90.0, x, y);
    for (int32_t i = from; i <= to; ++i) {
        CSection& section = sections[static_cast<size_t>(i)];
        const double exit_direction = i < n - 1 ? section.GetJointBisector(sections[static_cast<size_t>(i) + 1])
                                                : section.geometry.end_bearing + 90.0;
        const int32_t exit = SideOfBoundary(section.end.x, section.end.y, exit_direction, x, y);
        bool candidate = true;
        double value = 0.0;
        if (entry > 0 && (section.flags & SECTION_EXTEND_START)) {
            value = section.GetDistanceToStart(x, y);
        } else if (exit < 0 && (section.flags & SECTION_EXTEND_END)) {
            value = section.GetDistanceToEnd(x, y);
        } else if (entry <= 0 && exit >= 0) {
            value = std::fabs(section.GetOffset(x, y));
        } else {
            candidate = false;
        }
        if (candidate && (best < 0 || value < best_value)) {
            best = i;
            best_value = value;
        }
        entry = exit;
    }
    return best;
}

int32_t CSurveyLine::FindSection(double x, double y)
{
    if (x == cached_x && y == cached_y && current_section != -1) {
        return current_section;
    }
    cached_x = x;
    cached_y = y;
    const auto n = static_cast<int32_t>(sections.size());
    if (n == 0) {
        current_section = -1;
        return -1;
    }
    if (n == 1) {
        current_section = 0;
        return 0;
    }
    const int32_t c = current_section;
    const bool windowed = c >= 0 && c < n && !(flags & LINE_FULL_SEARCH);
    if (windowed) {
        int32_t lo = 0;
        double sum = 0.0;
        for (int32_t i = c; i >= 0; --i) {
            sum += sections[static_cast<size_t>(i)].geometry.horizontal_length;
            if (sum > search_window) {
                lo = i;
                break;
            }
        }
        int32_t hi = n - 1;
        sum = 0.0;
        for (int32_t i = c; i < n; ++i) {
            sum += sections[static_cast<size_t>(i)].geometry.horizontal_length;
            if (sum > search_window) {
                hi = i;
                break;
            }
        }
        const int32_t hit = SearchSections(lo, hi, x, y);
        if (hit >= 0) {
            current_section = hit;
            return hit;
        }
    }
    // A miss of the window always searches the whole line. (A shortcut to the nearer end for a
    // point not past the first section would hold a vessel that turned onto the second section
    // on the first one, its KP stuck at the first section's end.)
    const int32_t hit = SearchSections(0, n - 1, x, y);
    if (hit >= 0) {
        current_section = hit;
        return hit;
    }
    const CSection& first = sections.front();
    const CSection& last = sections.back();
    current_section = std::hypot(x - first.start.x, y - first.start.y) <= std::hypot(x - last.end.x, y - last.end.y)
                          ? 0
                          : n - 1;
    return current_section;
}

double CSurveyLine::GetSectionValueAt(double x, double y)
{
    const int32_t i = FindSection(x, y);
    if (i < 0) {
        return 0.0;
    }
    return sections[static_cast<size_t>(i)].GetKpAt(x, y);
}

bool CSurveyLine::IsEqual(const CSurveyLine& other) const
{
    if (this == &other) {
        return true;
    }
    auto same_colour = [](const color& a, const color& b) {
        return ComponentByte(a.r) == ComponentByte(b.r) && ComponentByte(a.g) == ComponentByte(b.g) &&
               ComponentByte(a.b) == ComponentByte(b.b) && ComponentByte(a.a) == ComponentByte(b.a);
    };
    if (version != other.version || name != other.name || description != other.description ||
        line_id != other.line_id || line_type != other.line_type || !same_colour(colour, other.colour) ||
        flags != other.flags || search_window != other.search_window || sections.size() != other.sections.size()) {
        return false;
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!sections[i].IsEqual(other.sections[i])) {
            return false;
        }
    }
    return true;
}

} // namespace Vexlo
