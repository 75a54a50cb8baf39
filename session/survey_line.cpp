/*
 * Keeps a survey line as an ordered run of sections, each with two end points, their KPs and
 * attribute values, and answers which section lies nearest a position or where a KP falls. Code
 * that changes the sections has to finish with Update, which fills in missing KPs, renews the
 * scale, direction and end flags and drops the remembered section. FindSection and GetPositionAtKp
 * share current_section and the cached position, so one query speeds up the next and a lookup
 * changes the object. The archive code writes versions 6 and 4 and reads 4 to 6, and the
 * comparisons at the end treat colours at the same byte precision as the stored form.
 */
#include "session/survey_line.h"

#include "foundation/base/numeric_basics.h"
#include "foundation/data/palette.h"
#include "numerics/numeric_helpers.h"
#include "numerics/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace Vexlo {

namespace {

using NumericConstants::kDegPerRad;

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

} // namespace

// Version 6 matches what serialize_to writes. A current_section of -1 means that no section is
// remembered, which also makes the cached position of 0, 0 invalid for FindSection.
// LINE_FULL_SEARCH is set, so the windowed search is not used until that flag is cleared.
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

CSurveyLine::CSurveyLine(const std::string& line_name, const std::string& text, int32_t type, int32_t id,
                         const color& c)
{
    SetProperties(line_name, text, type, id, c);
}

// Shortens the caller's vector: its last definition is removed and does not become a section. With
// a single definition nothing is left, and the line stays empty.
CSurveyLine::CSurveyLine(std::vector<sSectionDef>& definitions)
{
    Reset();
    if (!definitions.empty()) {
        definitions.pop_back();
        SetSections(definitions);
    }
}

// Unlike Reset, this keeps the name, description, type, ID, colour and search window.
void CSurveyLine::ResetGeometry()
{
    sections.clear();
    current_section = -1;
    flags = LINE_ACTIVE | LINE_KP_INCREASING | LINE_FULL_SEARCH;
    cached_x = 0.0;
    cached_y = 0.0;
}

// Starts from Reset, so existing sections are lost. UpdateProperties is the way to change the
// names and colour of a line that keeps its sections.
void CSurveyLine::SetProperties(const std::string& line_name, const std::string& text, int32_t type, int32_t id,
                                const color& c)
{
    Reset();
    name = line_name;
    description = text;
    line_type = type;
    line_id = id;
    colour = c;
    current_section = -1;
}

// Takes no type, because the type is worked out from the sections the line already has.
void CSurveyLine::UpdateProperties(const std::string& line_name, const std::string& text, int32_t id, const color& c)
{
    name = line_name;
    description = text;
    line_id = id;
    colour = c;
    UpdateLineType();
    Update();
}

// The comparison is case sensitive, so "a.sgf" matches and "a.SGF" does not. WriteHead uses the
// result to choose the stored form of the colour.
bool CSurveyLine::HasSgfName() const
{
    return std::filesystem::path(name).extension().string() == ".sgf";
}

// The part that both written versions share. The version comes first because the reader needs it
// to decide what follows, and the section count comes last, directly before the sections.
void CSurveyLine::WriteHead(IArchive& archive, int32_t v) const
{
    archive.write_int32(v);
    write_mfc_string(archive, name);
    write_mfc_string(archive, description);
    archive.write_int32(line_type);
    archive.write_int32(line_id);
    uint32_t code = 0;
    if (HasSgfName()) {
        // Alpha is in the top byte, then red, green and blue: opaque red becomes 0xFFFF0000. For
        // other names a code from the nearest palette colour is stored, so the exact shade is not
        // kept.
        code = ComponentByte(colour.a) << 24 | ComponentByte(colour.r) << 16 | ComponentByte(colour.g) << 8 |
               ComponentByte(colour.b);
    } else {
        code = nearest_ega_color(colour);
    }
    archive.write_uint32(code);
    archive.write_int32(static_cast<int32_t>(flags));
    archive.write_int32(static_cast<int32_t>(sections.size()));
}

// The version argument is ignored and version 6 is always written. The search window follows the
// sections, where serialize_from expects it from version 5 on.
void CSurveyLine::serialize_to(IArchive& archive, int32_t) const
{
    WriteHead(archive, 6);
    for (const CSection& section : sections) {
        section.serialize_to(archive, 4);
    }
    archive.write_double(search_window);
}

// The older form has its own section layout and ends after the last section, so the search window
// is not stored.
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
            // Joins the values across the sections: the end values of the section before are
            // overwritten with the start values of the one just read. The last section keeps its
            // own end values.
            sections[i - 1].attributes[kAttrEos1] = sections[i].Attribute(kAttrSos1);
            sections[i - 1].attributes[kAttrEos2] = sections[i].Attribute(kAttrSos2);
        }
    }
    // For version 4 the search window keeps the value the object had before reading.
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

// A line without sections counts as a point too, like a single section of zero length. Two or more
// sections make a route, whatever their lengths.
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

// Gives the KP change per unit of length, negative when the KPs fall and 0 for a line without
// length. A range within 0.005 of the length counts as exactly 1 or -1: KP 0 to 999.997 over a
// length of 1000 gives 1, while 1000 to 500 over a length of 250 gives -2.
double CSurveyLine::GetKpScale() const
{
    const double length = GetLength();
    if (length <= 0.0) {
        return 0.0;
    }
    // A length above zero means there is at least one section, so front and back are valid here.
    const double d = sections.back().end.kp - sections.front().start.kp;
    if (std::fabs(std::fabs(d) - length) < 0.005) {
        return d < 0.0 ? -1.0 : 1.0;
    }
    return d / length;
}

// A scale of 0 asks for the line's own scale to be worked out. A unit scale in either direction
// also clears LINE_KP_SCALE_FIXED; with any other scale, a line that has that flag keeps its flags
// unchanged.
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

// Makes the KPs continuous, each section starting where the one before ended. From 100 with 2 per
// metre, lengths of 10 and 5 give 100 to 120 and 120 to 130. A section of zero length gets a scale
// of 1 to avoid dividing by zero.
void CSurveyLine::AssignKps(double from, double per_metre)
{
    for (CSection& section : sections) {
        const double length = section.geometry.horizontal_length;
        section.start.kp = from;
        section.end.kp = from + per_metre * length;
        section.geometry.kp_scale = length > 0.0 ? (section.end.kp - section.start.kp) / length : 1.0;
        from = section.end.kp;
    }
}

void CSurveyLine::Update()
{
    if (sections.empty()) {
        return;
    }
    // First and last KP that practically coincide are taken to mean that the line has no KPs yet.
    // They are then counted from the first KP at one per metre, up or down by LINE_KP_INCREASING,
    // so that flag must be read before it is renewed below.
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
    // The remembered index may no longer fit the changed sections, so the next lookup starts
    // afresh; a single section needs no search.
    current_section = sections.size() == 1 ? 0 : -1;
}

// The first point becomes a section of zero length, the second turns it into a real section, and
// later points append one each. A kp of 0 means that none is given, and the KP then continues from
// the end of the line.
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
    // The old last section is about to become an inner one. Update sets the flag again on the new
    // last section.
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
        // The lone point was set with KPs 0 and 1 although both its ends are at one place.
        // Continuing from its start avoids adding that extra 1 to the KP.
        from = last.start;
        sos1 = last.Attribute(kAttrSos1);
        sos2 = last.Attribute(kAttrSos2);
    }
    CSection next;
    // The end KP is only a placeholder here, because it depends on the length that Set works out.
    next.Set(from.x, from.y, from.z, x, y, z, from.kp, from.kp, 0.0);
    next.attributes = {{kAttrSos1, sos1}, {kAttrSos2, sos2}, {kAttrEos1, value1}, {kAttrEos2, value2}};
    const double length = next.geometry.horizontal_length;
    // Without a given KP the line goes on at the scale of its last section: from KP 50 with scale
    // 2, a point 10 further on gets 70. The first real section after a lone point uses scale 1.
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

// Drops the sections but keeps the name, description, ID and colour. The point is stored as a
// section whose two ends coincide.
void CSurveyLine::SetPoint(double x, double y, double z, double value1, double value2, double radius)
{
    ClearSections();
    CSection point;
    point.Set(x, y, z, x, y, z, 0.0, 1.0, radius);
    point.attributes = {{kAttrSos1, value1}, {kAttrEos1, value1}, {kAttrSos2, value2}, {kAttrEos2, value2}};
    sections.push_back(point);
    UpdateLineType();
    Update();
}

void CSurveyLine::SetSingleSection(double sx, double sy, double sz, double ex, double ey, double ez,
                                   double start_kp, double end_kp, double radius, double sos1, double sos2,
                                   double eos1, double eos2)
{
    ClearSections();
    CSection section;
    section.Set(sx, sy, sz, ex, ey, ez, start_kp, end_kp, radius);
    // Written as a negated comparison so that a NaN length is turned away as well as zero. The old
    // sections are already gone by then, so the line is left empty with its type unchanged.
    if (!(section.geometry.horizontal_length > 0.0)) {
        return;
    }
    section.attributes = {{kAttrSos1, sos1}, {kAttrSos2, sos2}, {kAttrEos1, eos1}, {kAttrEos2, eos2}};
    sections.push_back(section);
    UpdateLineType();
    Update();
}

// An empty list leaves the line as it is. A list in which no definition has a length does clear
// it, and the line becomes an empty one of point type.
void CSurveyLine::SetSections(const std::vector<sSectionDef>& definitions)
{
    if (definitions.empty()) {
        return;
    }
    ClearSections();
    for (const sSectionDef& definition : definitions) {
        CSection section(definition, false, false);
        if (section.geometry.horizontal_length > 0.0) {
            sections.push_back(section);
        }
    }
    UpdateLineType();
    Update();
}

// Works on a line of exactly one section and adds a straight one at its end, which carries on its
// KP scale and end values.
void CSurveyLine::ExtendStraight(double length)
{
    if (sections.size() != 1) {
        return;
    }
    const CSection& s = sections[0];
    const sSectionPosition& q = s.position;
    // An arc that has been evaluated is extended along the tangent found at that position,
    // otherwise the chord gives the direction. A query position of all zeros counts as not
    // evaluated.
    const bool at_query = s.TreatedAsArc() && (q.query_x != 0.0 || q.query_y != 0.0 || q.query_z != 0.0);
    const double direction = (at_query ? q.tangent_bearing : s.geometry.chord_bearing) / kDegPerRad;
    const double eos1 = s.Attribute(kAttrEos1);
    // Bearings run clockwise from north, hence sine for x and cosine for y: a bearing of 90 moves
    // the point along x alone.
    const double eos2 = s.Attribute(kAttrEos2);
    AddPoint(s.end.x + length * std::sin(direction), s.end.y + length * std::cos(direction), s.end.z, 0.0, eos1,
             eos2);
}

// The old start point becomes the middle of the new line. A start at 100, 500 and a length of 40
// give a section from 100, 480 to 100, 520, with the old KPs at its ends and the old start values
// at both.
void CSurveyLine::MakeNorthSouthLine(double length)
{
    if (sections.size() != 1) {
        return;
    }
    // This must be a copy, because ClearSections destroys the section it comes from.
    const CSection old = sections[0];
    ClearSections();
    line_type = LINE_TYPE_LINE;
    CSection section;
    section.Set(old.start.x, old.start.y - length / 2.0, old.start.z, old.start.x, old.start.y + length / 2.0,
                old.start.z, old.start.kp, old.end.kp, 0.0);
    if (!(section.geometry.horizontal_length > 0.0)) {
        return;
    }
    const double sos1 = old.Attribute(kAttrSos1);
    const double sos2 = old.Attribute(kAttrSos2);
    section.attributes = {{kAttrSos1, sos1}, {kAttrSos2, sos2}, {kAttrEos1, sos1}, {kAttrEos2, sos2}};
    sections.push_back(section);
    UpdateLineType();
    Update();
}

// Handles three cases: a run up to the end is simply cut off, one in the middle is bridged, and
// one at the start moves the beginning of the line. With keep_kps the KPs after the run are
// shifted to close the gap; without it the remaining sections keep their numbers. Returns false,
// with nothing changed, for a bad start or count.
bool CSurveyLine::DeleteSections(int32_t first, int32_t count, bool keep_kps)
{
    const auto n = static_cast<int32_t>(sections.size());
    if (first < 0 || first > n - 1 || count <= 0) {
        return false;
    }
    // Comparing count with what is left, instead of adding first, avoids an overflow for a huge
    // count. With 10 sections, first 7 and count 100, last is 9.
    const int32_t last = count > n - first ? n - 1 : first + count - 1;
    const auto at = [this](int32_t i) { return sections.begin() + i; };
    if (last == n - 1) {
        sections.erase(at(first), sections.end());
    } else if (first > 0) {
        // The run is replaced by one straight section from the start of its first section to
        // the end of its last, keeping the values at both ends so that they stay continuous
        // with the neighbours.
        const CSection& from = sections[static_cast<size_t>(first)];
        const CSection& to = sections[static_cast<size_t>(last)];
        // The end KP and scale of the run are saved before the bridge is written over its last
        // section.
        const double old_end_kp = to.end.kp;
        const double old_scale = to.geometry.kp_scale;
        CSection bridge;
        bridge.Set(from.start.x, from.start.y, from.start.z, to.end.x, to.end.y, to.end.z, from.start.kp, to.end.kp,
                   0.0);
        bridge.attributes = {{kAttrSos1, from.Attribute(kAttrSos1)},
                             {kAttrSos2, from.Attribute(kAttrSos2)},
                             {kAttrEos1, to.Attribute(kAttrEos1)},
                             {kAttrEos2, to.Attribute(kAttrEos2)}};
        if (keep_kps) {
            const double length = bridge.geometry.horizontal_length;
            // The bridge is straight and may be shorter than the run it replaces. From KP 100 with
            // scale 1 and a length of 20 it ends at 120; if the run ended at 130, the shift is -10
            // and later sections move down by 10.
            bridge.end.kp = bridge.start.kp + length * old_scale;
            bridge.geometry.kp_scale = length > 0.0 ? (bridge.end.kp - bridge.start.kp) / length : 1.0;
        }
        const double shift = bridge.end.kp - old_end_kp;
        // The bridge takes the slot of the last section and the ones before it are erased, so it
        // ends up at index first and the shift starts one after it.
        sections[static_cast<size_t>(last)] = bridge;
        sections.erase(at(first), at(last));
        if (keep_kps) {
            for (size_t i = static_cast<size_t>(first) + 1; i < sections.size(); ++i) {
                sections[i].start.kp += shift;
                sections[i].end.kp += shift;
            }
        }
    } else {
        // A run at the start: the line then begins with the section after it.
        const double old_start_kp = sections.front().start.kp;
        sections.erase(at(0), at(last + 1));
        if (keep_kps) {
            // The remaining line begins at the KP the old one began with: if it started at 0 and
            // the new first section at 50, all sections move by -50.
            const double shift = old_start_kp - sections.front().start.kp;
            for (CSection& section : sections) {
                section.start.kp += shift;
                section.end.kp += shift;
            }
        }
    }
    UpdateLineType();
    Update();
    return true;
}

void CSurveyLine::Reverse(bool keep_current)
{
    if (line_type == LINE_TYPE_POINT) {
        return;
    }
    // One loop for single lines and routes: a single line's one section is reversed in place,
    // and a stored line whose type does not match its section count is still reversed whole.
    const size_t n = sections.size();
    // Swaps sections from both ends towards the middle and reverses each one once. With 5 sections
    // the third pass meets the middle one, where a and b are the same object and a second Reverse
    // would undo the first.
    for (size_t i = 0; i < (n + 1) / 2; ++i) {
        CSection& a = sections[i];
        CSection& b = sections[n - 1 - i];
        a.Reverse();
        if (&a != &b) {
            b.Reverse();
            std::swap(a, b);
        }
    }
    // Saved first because Update resets the index. Mirrored in a line of 5 sections, index 1
    // becomes 3.
    const int32_t before = current_section;
    Update();
    if (keep_current && before >= 0 && n > 0) {
        current_section = std::max<int32_t>(0, static_cast<int32_t>(n) - 1 - before);
    }
    // A toggle, so a second reversal clears the mark again.
    flags ^= LINE_REVERSED;
}

// Renumbers the whole line at one per metre in its present direction; any other KP scale is lost.
void CSurveyLine::SetStartKp(double kp)
{
    const double sign = (flags & LINE_KP_INCREASING) ? 1.0 : -1.0;
    AssignKps(kp, sign);
    UpdateKpScaleFlags(sign);
}

void CSurveyLine::SetKpRange(double first_kp, double last_kp)
{
    const double length = GetLength();
    if (!(length > 0.0)) {
        return;
    }
    // The sign carries the direction: KP 5000 to 3000 over a length of 1000 gives -2 per metre.
    const double d = (last_kp - first_kp) / length;
    AssignKps(first_kp, d);
    UpdateKpScaleFlags(d);
    // A range that runs the other way turns the KP direction round: the lookups by KP and the
    // line heading follow the flag, which would otherwise stay stale until the next update.
    SetFlag(flags, LINE_KP_INCREASING, last_kp >= first_kp);
}

double CSurveyLine::GetSlopeLength() const
{
    double length = 0.0;
    for (const CSection& section : sections) {
        length += section.geometry.slope_length;
    }
    return length;
}

// Any output pointer may be null. With a bad index the outputs are left untouched.
bool CSurveyLine::GetSection(int32_t index, sSectionPoint* start, sSectionPoint* end, double* start_kp,
                             double* end_kp, double* sos1, double* sos2, double* eos1, double* eos2) const
{
    if (index < 0 || static_cast<size_t>(index) >= sections.size()) {
        return false;
    }
    const CSection& s = sections[static_cast<size_t>(index)];
    auto put = [](double* out, double value) {
        if (out != nullptr) {
            *out = value;
        }
    };
    if (start != nullptr) {
        *start = s.start;
    }
    if (end != nullptr) {
        *end = s.end;
    }
    put(start_kp, s.start.kp);
    put(end_kp, s.end.kp);
    put(sos1, s.Attribute(kAttrSos1));
    put(sos2, s.Attribute(kAttrSos2));
    put(eos1, s.Attribute(kAttrEos1));
    put(eos2, s.Attribute(kAttrEos2));
    return true;
}

// The middle of the straight chord, so for an arc the point is not on the curve itself. The KP is
// the mean of the two end KPs.
bool CSurveyLine::GetSectionCentre(int32_t index, sSectionPoint* point, double* kp) const
{
    if (index < 0 || static_cast<size_t>(index) >= sections.size()) {
        return false;
    }
    const CSection& s = sections[static_cast<size_t>(index)];
    const double mean_kp = (s.start.kp + s.end.kp) / 2.0;
    if (point != nullptr) {
        *point = {(s.start.x + s.end.x) / 2.0, (s.start.y + s.end.y) / 2.0, (s.start.z + s.end.z) / 2.0, mean_kp};
    }
    if (kp != nullptr) {
        *kp = mean_kp;
    }
    return true;
}

bool CSurveyLine::GetSectionDefinition(int32_t index, sSectionDef& definition) const
{
    if (index < 0 || static_cast<size_t>(index) >= sections.size()) {
        return false;
    }
    definition = sections[static_cast<size_t>(index)].GetDefinition();
    return true;
}

namespace {

// Distances within this of each other (relative, at least a nanometre) are a tie: the two
// sections reach the point at the same nearest point, their shared joint.
bool SameDistance(double a, double b)
{
    // At a distance of 5000 the tolerance is 0.000005; below a distance of 1 it stays at 1e-9.
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::max(a, b));
}

// Whether the section stays farther than limit from (x, y), by a bound alone: every point q of a
// curve of length L between two points lies within L / 2 of their midpoint, since
// |q - start| + |q - end| <= L.
bool FartherThan(const CSection& s, double x, double y, double limit)
{
    const double dx = x - (s.start.x + s.end.x) / 2.0;
    const double dy = y - (s.start.y + s.end.y) / 2.0;
    // For a length of 100 and a limit of 5, a midpoint more than 55 away rules the section out.
    // The squares are compared, which saves a root but needs a limit that is not negative.
    const double reach = limit + s.geometry.horizontal_length / 2.0;
    return dx * dx + dy * dy > reach * reach;
}

} // namespace

// Clamps the range to the sections that exist and returns -1 when none in it has a length. It
// first picks the smallest distance and then settles ties at the joints.
int32_t CSurveyLine::SearchSections(int32_t from, int32_t to, double x, double y)
{
    const auto n = static_cast<int32_t>(sections.size());
    from = std::max(from, 0);
    to = std::min(to, n - 1);
    // The section whose own geometry (arc or chord) comes nearest the point; sections of zero
    // length stand for a repeated vertex and take no part. On equal distances the earlier.
    int32_t best = -1;
    double best_value = 0.0;
    for (int32_t i = from; i <= to; ++i) {
        const CSection& section = sections[static_cast<size_t>(i)];
        if (section.geometry.horizontal_length == 0.0) {
            continue;
        }
        const double value = section.GetDistanceToGeometry(x, y);
        if (best < 0 || value < best_value) {
            best = i;
            best_value = value;
        }
    }
    if (best < 0) {
        return -1;
    }
    // The next section of non-zero length in the range after (step +1) or before (-1) i.
    const auto neighbour = [&](int32_t i, int32_t step) {
        for (int32_t j = i + step; j >= from && j <= to; j += step) {
            if (sections[static_cast<size_t>(j)].geometry.horizontal_length != 0.0) {
                return j;
            }
        }
        return -1;
    };
    const auto tied = [&](int32_t j) {
        return j >= 0 && SameDistance(sections[static_cast<size_t>(j)].GetDistanceToGeometry(x, y), best_value);
    };
    // Two neighbours tied at the nearest point reach it at their joint (outside a corner): the
    // bisector of the joint decides, the later section once the point has passed it.
    const auto passed_joint = [&](int32_t i, int32_t j) {
        const CSection& a = sections[static_cast<size_t>(i)];
        const double d = a.GetJointBisector(sections[static_cast<size_t>(j)]) / kDegPerRad;
        return PointSideOfLine(a.end.x, a.end.y, a.end.x + std::sin(d), a.end.y + std::cos(d), x, y) < 0;
    };
    // The walk goes on over several tied sections in a row. The backward loop cannot undo a step
    // made here, because it stops as soon as the joint before best has been passed.
    for (int32_t j = neighbour(best, 1); tied(j) && passed_joint(best, j); j = neighbour(best, 1)) {
        best = j;
    }
    // Needed when rounding let the later of two tied sections win although the point has not
    // passed their joint.
    for (int32_t j = neighbour(best, -1); tied(j) && !passed_joint(j, best); j = neighbour(best, -1)) {
        best = j;
    }
    return best;
}

// Returns the section nearest the position and remembers both, or -1 for an empty line. A repeated
// query is answered from memory. Otherwise the neighbourhood of the remembered section is tried
// first, and the whole line when that gives no certain answer.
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
        // The length of section c itself is counted. With sections of 4 and a window of 10, the
        // sums are 4, 8 and 12, so the range reaches two sections back; if the window is not
        // filled, it reaches the end of the line.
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
        // The window's answer stands only when no section outside it can come as near (a
        // vessel that turned, jumped or runs the line backward is found where a search of the
        // whole line finds it): the cheap bound clears the far sections, the rest are searched.
        bool certain = hit >= 0;
        if (certain) {
            const double d = sections[static_cast<size_t>(hit)].GetDistanceToGeometry(x, y);
            // Widened by the tolerance of SameDistance, so that a section outside the window that
            // could tie also forces the full search, where the joint rule can decide.
            const double limit = d + 1e-9 * std::max(1.0, d);
            for (int32_t i = 0; i < n && certain; ++i) {
                const CSection& section = sections[static_cast<size_t>(i)];
                certain = (i >= lo && i <= hi) || section.geometry.horizontal_length == 0.0 ||
                          FartherThan(section, x, y, limit);
            }
        }
        if (certain) {
            current_section = hit;
            // The section found holds the evaluation of the position (its tangent there is
            // the section bearing of an arc).
            sections[static_cast<size_t>(hit)].Evaluate(x, y);
            return hit;
        }
    }
    // A miss of the window always searches the whole line. (A shortcut to the nearer end for a
    // point not past the first section would hold a vessel that turned onto the second section
    // on the first one, its KP stuck at the first section's end.)
    const int32_t hit = SearchSections(0, n - 1, x, y);
    if (hit >= 0) {
        current_section = hit;
    } else {
        // Reached when all sections have zero length. The nearer end of the line is taken, and the
        // first section when both are equally far.
        const CSection& first = sections.front();
        const CSection& last = sections.back();
        current_section =
            std::hypot(x - first.start.x, y - first.start.y) <= std::hypot(x - last.end.x, y - last.end.y) ? 0 : n - 1;
    }
    sections[static_cast<size_t>(current_section)].Evaluate(x, y);
    return current_section;
}

// Forgets the current section when the position is farther from the line than limit, on either
// side. FindSection then cannot use its memory or the window and searches the whole line. Lines
// other than routes, and those that search fully anyway, need no such step.
void CSurveyLine::CheckOffLine(double x, double y, double limit)
{
    if ((flags & LINE_FULL_SEARCH) || line_type != LINE_TYPE_ROUTE) {
        return;
    }
    const int32_t i = FindSection(x, y);
    const double offset = i >= 0 ? std::fabs(sections[static_cast<size_t>(i)].GetOffset(x, y)) : 0.0;
    if (offset > limit) {
        current_section = -1;
    }
}

// Picks the section by KP, lets it work out the point, and returns false for a line without
// sections. A KP at or before the start uses the first section, one at or past the end the last.
// The KPs must run in one direction along the line, as the flag LINE_KP_INCREASING says.
bool CSurveyLine::GetPositionAtKp(double kp, double offset, double& x, double& y, double* z)
{
    const auto n = static_cast<int32_t>(sections.size());
    if (n == 0) {
        return false;
    }
    int32_t c = 0;
    if (n > 1) {
        const bool increasing = (flags & LINE_KP_INCREASING) != 0;
        // before(a, b): a lies earlier along the line than b in KP terms.
        const auto before = [increasing](double a, double b) { return increasing ? a < b : a > b; };
        const double first_kp = sections.front().start.kp;
        const double last_kp = sections.back().end.kp;
        if (!before(first_kp, kp)) {
            c = 0;
        } else if (!before(kp, last_kp)) {
            c = n - 1;
        } else if (current_section >= 0 && current_section < n &&
                   !before(kp, sections[static_cast<size_t>(current_section)].start.kp) &&
                   !before(sections[static_cast<size_t>(current_section)].end.kp, kp)) {
            c = current_section;
        } else {
            // The first section whose end KP is not before kp.
            int32_t lo = 0;
            int32_t hi = n - 1;
            // With end KPs of 10, 20 and 30 and a kp of 20, the middle section is not before it,
            // so hi becomes 1; the first one is, so lo becomes 1. A KP on a joint thus belongs to
            // the earlier section.
            while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if (before(sections[static_cast<size_t>(mid)].end.kp, kp)) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            c = lo;
        }
    }
    // The section is stored together with the computed point, so a FindSection for exactly that
    // point returns it without a search.
    current_section = c;
    sections[static_cast<size_t>(c)].GetPointAtKp(kp, offset, x, y, z);
    cached_x = x;
    cached_y = y;
    return true;
}

// Gives the KP at the position, or 0 for a line without sections, which cannot be told from a real
// KP of 0.
double CSurveyLine::GetSectionValueAt(double x, double y)
{
    const int32_t i = FindSection(x, y);
    if (i < 0) {
        return 0.0;
    }
    return sections[static_cast<size_t>(i)].GetKpAt(x, y);
}

// Colours count as equal when their bytes agree, so 0.5 and 0.501 both give 127 and match. The
// section counts are compared here too, which lets IsSame and IsEqual walk both lists with one
// index.
bool CSurveyLine::HasProperties(const CSurveyLine& other) const
{
    auto same_colour = [](const color& a, const color& b) {
        return ComponentByte(a.r) == ComponentByte(b.r) && ComponentByte(a.g) == ComponentByte(b.g) &&
               ComponentByte(a.b) == ComponentByte(b.b) && ComponentByte(a.a) == ComponentByte(b.a);
    };
    return version == other.version && name == other.name && description == other.description &&
           line_id == other.line_id && line_type == other.line_type && same_colour(colour, other.colour) &&
           flags == other.flags && search_window == other.search_window && sections.size() == other.sections.size();
}

// Stricter than IsEqual, since the cached position and the current section must match as well.
// With skip_sections the sections are compared by number alone.
bool CSurveyLine::IsSame(const CSurveyLine& other, bool skip_sections) const
{
    if (this == &other) {
        return true;
    }
    if (!HasProperties(other) || cached_x != other.cached_x || cached_y != other.cached_y ||
        current_section != other.current_section) {
        return false;
    }
    if (skip_sections) {
        return true;
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!sections[i].IsEqual(other.sections[i])) {
            return false;
        }
    }
    return true;
}

// Ignores what earlier lookups left behind, so two lines with the same content stay equal after
// different queries.
bool CSurveyLine::IsEqual(const CSurveyLine& other) const
{
    if (this == &other) {
        return true;
    }
    if (!HasProperties(other)) {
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
