/*
 * Moves survey lines between CSurveyLine, CAD project records and SGF files. CadLineProject wraps
 * an open CTMProjectFile so that the session's conversion functions can read and write its
 * records; the session classes further down build one for the length of a single call.
 * ReadLineDatabase picks its path by file extension: an SGF file goes through
 * read_top_level_groups, collect_group and convert_sgf_object, a project file through the adapter.
 * Record numbers above zero mean success here; zero or less is treated as failure.
 */
#include "cad/surveylines/cad_project_lines.h"

#include "cad/readers/sgf_reader.h"
#include "cad/surveylines/survey_line_conversion.h"
#include "foundation/logging/slog.h"

#include <cstdio>
#include <fstream>
#include <cstring>
#include <strings.h>

namespace Vexlo::cad {

namespace {

// Overwrites eight fields and leaves the rest of p alone. SetPointXyz relies on that: it loads the
// stored point first, so whatever else the record holds goes back unchanged.
void to_point_info(const sCadVertex& v, TMPointInfo& p)
{
    p.x = v.x;
    p.y = v.y;
    p.z = v.z;
    p.attr.dKp = v.kp;
    p.attr.dRadius1 = v.radius1;
    p.attr.dRadius2 = v.radius2;
    p.attr.dAttr1 = v.attr1;
    p.attr.dAttr2 = v.attr2;
}

// The inverse of to_point_info. A field added to one has to be added to the other, or a point read
// and written back would lose it.
sCadVertex from_point_info(const TMPointInfo& p)
{
    sCadVertex v;
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.kp = p.attr.dKp;
    v.radius1 = p.attr.dRadius1;
    v.radius2 = p.attr.dRadius2;
    v.attr1 = p.attr.dAttr1;
    v.attr2 = p.attr.dAttr2;
    return v;
}

// Looks in four typed maps, since a tag may be stored under different types. The answer is mere
// presence: an 'islk' of 0 still counts as set in convert_sgf_object.
bool has_attribute(const primitive& p, uint32_t k)
{
    return p.int_attributes.contains(k) || p.double_attributes.contains(k) || p.string_attributes.contains(k)
           || p.color_attributes.contains(k);
}

// Consults the double map alone, so a value stored as an integer reads as 0.0, just like a missing
// one.
double double_or_zero(const primitive& p, uint32_t k)
{
    const auto it = p.double_attributes.find(k);
    return it != p.double_attributes.end() ? it->second : 0.0;
}

// The vertices of an area's first outer curve, when it is a polyline (2-D vertices at height 0).
bool area_outline(const area& a, std::vector<vertex3d>& out)
{
    // The first outer edge with curves settles the answer. If its leading curve is neither line
    // type the function gives up instead of trying later edges, and further curves of that edge
    // are not looked at.
    for (const area_edge& edge : a.edges) {
        if (edge.is_inner || edge.curves.empty()) {
            continue;
        }
        const geom::primitive& first = edge.curves.front();
        if (const auto* l = dynamic_cast<const geom::line*>(&first)) {
            for (const vertex2d& v : l->vertices) {
                out.push_back(vertex3d{v.x, v.y, 0.0});
            }
            return true;
        }
        if (const auto* l3 = dynamic_cast<const geom::line_3d*>(&first)) {
            out = l3->vertices;
            return true;
        }
        return false;
    }
    return false;
}

// What collecting the objects of one file needs beside the objects: the database path, the
// session's transformation for geographic groups, and the count of objects it could not convert.
struct sgf_collection {
    std::string path;
    // May be null; to_grid then counts the object as unconverted.
    const ISessionLineTransformation* grid = nullptr;
    int32_t unconverted = 0;
};

// A geographic position (longitude, latitude in degrees, height) to the survey's grid.
bool to_grid(sgf_collection& c, double& x, double& y, double& z)
{
    // Overwrites x, y and z in place on success. Callers give up on an object at its first
    // failure, so the counter counts objects and not vertices: an outline of 50 vertices without a
    // grid adds 1.
    if (c.grid != nullptr && c.grid->ConvertPointToGrid(x, y, z)) {
        return true;
    }
    ++c.unconverted;
    return false;
}

// One object of a group as a survey line named for the database; false for objects that make
// none (locked, unnamed, other kinds, curves without sections, points and areas of a WGS84 group
// that cannot be brought into the grid).
bool convert_sgf_object(sgf_collection& c, const primitive& owner, bool wgs84, const primitive& object,
                        CSurveyLine& result)
{
    if (has_attribute(object, key("islk")) || object.name().empty()) {
        return false;
    }
    const std::string& path = c.path;
    const std::string& name = object.name();
    // Colour falls back in two steps: the object's own 'lcol', then that of the group passed as
    // owner, else opaque black. For a nested group the owner is that group, so its parent's colour
    // is not consulted.
    Vexlo::color colour{0.0f, 0.0f, 0.0f, 1.0f};
    if (const auto it = object.color_attributes.find(keys::lcol); it != object.color_attributes.end()) {
        colour = it->second;
    } else if (const auto g = owner.color_attributes.find(keys::lcol); g != owner.color_attributes.end()) {
        colour = g->second;
    }
    const auto id = static_cast<int32_t>(object.id);
    switch (object.kind()) {
    case primitive_kind::point_3d: {
        const auto& p = static_cast<const point_3d&>(object);
        double x = p.x;
        double y = p.y;
        double z = p.z;
        // The test short-circuits, so coordinates from other groups pass through untouched and are
        // not counted.
        if (wgs84 && !to_grid(c, x, y, z)) {
            return false;
        }
        result.SetProperties(path, name, 0, id, colour);
        result.SetPoint(x, y, z, double_or_zero(p, key("sga1")), double_or_zero(p, key("sga2")),
                        double_or_zero(p, key("rad1")));
        return !result.sections.empty();
    }
    case primitive_kind::line: {
        std::unique_ptr<CSurveyLine> made = survey_line_from_line(static_cast<const line&>(object));
        if (!made || made->sections.empty()) {
            return false;
        }
        made->UpdateProperties(path, name, id, colour);
        result = std::move(*made);
        return true;
    }
    case primitive_kind::area: {
        // Both branches build into made, so result stays untouched if the area turns out unusable.
        std::unique_ptr<CSurveyLine> made;
        if (wgs84) {
            std::vector<vertex3d> outline;
            if (!area_outline(static_cast<const area&>(object), outline)) {
                return false;
            }
            made = std::make_unique<CSurveyLine>();
            for (vertex3d v : outline) {
                if (!to_grid(c, v.x, v.y, v.z)) {
                    return false; // an outline is taken whole or not at all
                }
                made->AddPoint(v.x, v.y, v.z, 0.0, 0.0, 0.0);
            }
        } else {
            geom::surveyline_visitor visitor;
            // Here the curves of inner edges go in as well, and one visitor gathers the whole
            // area, whereas the WGS84 branch takes a single outer curve.
            for (const area_edge& edge : static_cast<const area&>(object).edges) {
                for (const geom::primitive& curve : edge.curves) {
                    const_cast<geom::primitive&>(curve).accept(visitor); // the visitor only reads
                }
            }
            made = visitor.make_survey_line(false);
        }
        // An area needs at least two sections to count as a line, while a line object above is
        // accepted with one.
        if (!made || made->sections.size() < 2) {
            return false;
        }
        made->UpdateProperties(path, name, id, colour);
        result = std::move(*made);
        return true;
    }
    // Groups end up here too; collect_sgf_lines walks those nested one level down itself.
    default:
        return false;
    }
}

// The objects of one group, in order.
void collect_group(sgf_collection& c, const group& g, std::vector<CSurveyLine>& lines)
{
    // The flag comes from g itself and needs the exact text, so a nested group is judged by its
    // own 'wkte' and inherits nothing from its parent.
    const std::string* wkt = g.get_string(key("wkte"), nullptr);
    const bool wgs84 = wkt != nullptr && *wkt == "WGS84";
    for (const primitive& child : g.children) {
        CSurveyLine line;
        if (convert_sgf_object(c, g, wgs84, child, line)) {
            lines.push_back(std::move(line));
        }
    }
}

// The file's top-level groups, each with its own attributes ('wkte', 'lcol'). A plain SGF file
// is walked group by group; a file in another wrapping is read whole into one group.
std::vector<group> read_top_level_groups(const std::string& path)
{
    std::vector<group> groups;
    std::ifstream file(path, std::ios::binary);
    // The signature is tested from the second byte on; the first may have any value. A file that
    // is missing or shorter than four bytes also takes the fallback, and what happens then is up
    // to read_sgf_group_file.
    char magic[4] = {};
    if (!file || !file.read(magic, sizeof magic) || std::memcmp(magic + 1, "SGF", 3) != 0) {
        groups.push_back(read_sgf_group_file(path));
        return groups;
    }
    // Undo the signature read, so that the iterator starts from the beginning of the file.
    file.clear();
    file.seekg(0);
    sgf::file_iterator it(file, 0, 0);
    const sgf::file_iterator end = it.end();
    while (!(it == end)) {
        const sgf::block_header h = it.header();
        if (h.tag == key("grup") && sgf::file_iterator::is_hierarchical(h)) {
            groups.emplace_back();
            read_sgf_group(it.descend(), groups.back());
        }
        // Runs for groups as well as for the blocks passed over; it is what moves the loop on to
        // the next block at this level.
        it.skip_block();
    }
    return groups;
}

// The lines of an SGF file: the objects of its top-level groups and of the groups nested one
// level below. A read error ends the collection with what was collected.
std::vector<CSurveyLine> collect_sgf_lines(const std::string& path, const ISessionLineTransformation* grid)
{
    std::vector<CSurveyLine> lines;
    sgf_collection c{path, grid, 0};
    // The whole file is read before the first object is converted. An exception while reading
    // therefore yields no lines, whereas one during conversion keeps those gathered so far.
    try {
        for (const group& g : read_top_level_groups(path)) {
            collect_group(c, g, lines);
            // Nested groups come after the direct objects of their parent; deeper levels are not
            // visited.
            for (const primitive& child : g.children) {
                if (child.kind() == primitive_kind::group) {
                    collect_group(c, static_cast<const group&>(child), lines);
                }
            }
        }
    } catch (const std::exception& e) {
        SLog::log_plain(SLog::Error, "Line database %s: %s", path.c_str(), e.what());
    }
    if (c.unconverted > 0) {
        SLog::log_plain(SLog::Warning,
                        "Line database %s: %d WGS84 object(s) left out: no survey grid to convert them to",
                        path.c_str(), c.unconverted);
    }
    return lines;
}

} // namespace

// A name longer than szName is cut to fit, terminator included.
int32_t CadLineProject::NewPoint(const sCadVertex& point, const std::string& name, uint32_t colour_index)
{
    TMRecInfo rec;
    rec.nType = kTmPoint;
    rec.nLayer = -1;
    rec.nColor = static_cast<int32_t>(colour_index);
    std::snprintf(rec.szName, sizeof rec.szName, "%s", name.c_str());
    TMPointInfo p;
    to_point_info(point, p);
    return m_project.NewPoint(rec, p);
}

int32_t CadLineProject::NewLine(const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& z, const std::string& name, uint32_t colour_index)
{
    // The engine call takes one count for the three arrays, so unequal lengths would make it read
    // past the shorter ones.
    if (x.size() != y.size() || x.size() != z.size() || x.empty()) {
        return -1;
    }
    return m_project.NewLine(x.data(), y.data(), z.data(), static_cast<int32_t>(x.size()), name.c_str(), -1,
                             static_cast<int32_t>(colour_index));
}

bool CadLineProject::GetLineInfo(int32_t record, sCadLineInfo& info)
{
    TMLineInfo line;
    if (!m_project.GetLineInfo(record, line)) {
        return false;
    }
    // The name given through SetCurrentName wins; without it the project's own file name is used.
    // ReadLineDatabase sets it to the path it was given.
    info.project_text = m_currentName.empty() ? std::string(m_project.m_szFileName) : m_currentName;
    info.name = line.szName;
    info.line_type = line.nKind;
    info.colour_index = static_cast<uint32_t>(line.nColor);
    return true;
}

// Scans the set from its start and counts the positions with a positive point number. With four
// positions of which the second has none, vertex 1 is position 1, vertex 2 is position 3 and
// vertex 4 gives 0. The scan is repeated on each call, so walking a long set vertex by vertex
// takes quadratic time.
int32_t CadLineProject::Position(int32_t record, int32_t vertex)
{
    TMRecInfo rec;
    if (vertex < 1 || !m_project.GetRecInfo(record, rec) || rec.nType != kTmSet) {
        return 0;
    }
    int32_t seen = 0;
    for (int32_t n = 1; n <= rec.nCount; ++n) {
        if (m_project.GetSetPointNumber(record, n) > 0 && ++seen == vertex) {
            return n;
        }
    }
    return 0;
}

// Position gives 0 for an unreadable record, one that is not a SET or a vertex out of range, so
// one test covers them. The caller's point is written on success alone.
bool CadLineProject::GetSetPoint(int32_t record, int32_t vertex, sCadVertex& point)
{
    const int32_t n = Position(record, vertex);
    TMPointInfo p;
    if (n == 0 || !m_project.GetSetPoint(record, p, n)) {
        return false;
    }
    point = from_point_info(p);
    return true;
}

bool CadLineProject::SetLinePointInfo(int32_t record, int32_t vertex, const sCadVertex& point)
{
    const int32_t n = Position(record, vertex);
    TMPointInfo p;
    if (n == 0 || !m_project.GetSetPoint(record, p, n)) {
        return false;
    }
    to_point_info(point, p);
    return m_project.GetSetPointInfo(record, p, n) != FALSE;
}

bool CadLineProject::GetPointCoordinates(int32_t record, sCadVertex& point)
{
    TMPointInfo p;
    if (!m_project.GetPoint(record, p)) {
        return false;
    }
    point = from_point_info(p);
    return true;
}

// Writes kp, radii and attributes along with the coordinates, so a caller that fills in just x, y
// and z replaces the stored values of the others.
bool CadLineProject::SetPointXyz(int32_t record, const sCadVertex& point)
{
    TMPointInfo p;
    if (!m_project.GetPoint(record, p)) {
        return false;
    }
    to_point_info(point, p);
    return m_project.PutPoint(record, p) != FALSE;
}

// A count of 0 from the engine gives an empty vector. Each entry describes a segment with both of
// its ends, not a single vertex.
std::vector<sLinePoint> CadLineProject::GetPolylineControlPoints(int32_t record)
{
    std::vector<TMSegmentInfo> segments;
    std::vector<sLinePoint> points;
    if (m_project.GetPolylineControlPoints(record, segments) == 0) {
        return points;
    }
    for (const TMSegmentInfo& s : segments) {
        sLinePoint p{};
        p.start_x = s.x1;
        p.start_y = s.y1;
        p.start_z = s.z1;
        p.end_x = s.x2;
        p.end_y = s.y2;
        p.end_z = s.z2;
        p.start_km = s.dKp1;
        p.end_km = s.dKp2;
        p.radius = s.dRadius;
        p.attr1 = s.dAttr1;
        p.attr2 = s.dAttr2;
        points.push_back(p);
    }
    return points;
}

// Does nothing for a record that cannot be read or is not a SET, and the caller is not told.
void CadLineProject::InsertArcMidpoints(int32_t record)
{
    TMRecInfo rec;
    if (m_project.GetRecInfo(record, rec) && rec.nType == kTmSet) {
        m_project.InsertRadiusPoints(record);
    }
}

// The engine call takes no record, so the argument has no influence on what is synchronised.
void CadLineProject::SyncPoints(int32_t)
{
    m_project.SynchronizeSets();
}

bool SessionCadElements::LineToCadElement(const CSurveyLine& line, CTMProjectFile* project)
{
    if (project == nullptr) {
        return false;
    }
    CadLineProject lines(*project);
    // The conversion works on a copy, which keeps the caller's line unchanged whatever it does to
    // its argument.
    CSurveyLine copy = line;
    return SurveyLineToCadElement(copy, lines) > 0;
}

bool SessionCadElements::CadElementToLine(CTMProjectFile* project, int32_t element, CSurveyLine& line)
{
    if (project == nullptr) {
        return false;
    }
    CadLineProject lines(*project);
    return CadElementToSurveyLine(lines, element, line);
}

bool SessionLineDatabases::ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines)
{
    // Without a transformation, points and areas of WGS84 groups in an SGF file are left out.
    return ReadLineDatabase(path, lines, nullptr);
}

bool SessionLineDatabases::ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines,
                                            const ISessionLineTransformation* transformation)
{
    const std::string name = path.GetString();
    // SGF files by their exact extension; a file without a usable object changes nothing.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".sgf") == 0) {
        // The assignment replaces the caller's lines whatever was found, so they are empty when
        // this branch returns false.
        lines = collect_sgf_lines(name, transformation);
        return !lines.empty();
    }
    // An ".SGF" in capitals also ends here with the error, since the test above is case-sensitive.
    // The length test comes first to keep the pointer to the last four characters inside the
    // string.
    if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".pro") != 0) {
        SLog::log_plain(SLog::Error, "Line database %s is neither an SGF file nor a CAD project file", name.c_str());
        return false;
    }
    CTMProjectFile project(name.c_str(), TRUE, FALSE, FALSE);
    if (project.m_nStatus != 0 || !project.AttributesLoaded()) {
        return false;
    }
    CadLineProject adapter(project);
    adapter.SetCurrentName(name);
    CStringArray names;
    CArray<int32_t, int32_t> points;
    CArray<int32_t, int32_t> sets;
    // Two calls fill two lists, so that stand-alone points come out before the SETs.
    project.CollectRecordNames(names, points, 0, TRUE);
    project.CollectRecordNames(names, sets, -1, TRUE);
    // Cleared this late so that a project that fails to open leaves the caller's lines as they
    // were.
    lines.clear();
    for (const auto* list : {&points, &sets}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            CSurveyLine line;
            // Elements the conversion refuses are passed over, and the result is true even if none
            // is left, unlike in the SGF branch.
            if (CadElementToSurveyLine(adapter, (*list)[i], line)) {
                lines.push_back(line);
            }
        }
    }
    return true;
}

bool SessionLineOffsetter::OffsetLine(const CSurveyLine& line, double offset, CSurveyLine& result)
{
    // The scratch project is a workspace: the line is written as a record, the engine offsets it
    // and returns another record number, and that record is read back. The project lasts no longer
    // than this call.
    CTMProjectFile scratch(nullptr, TRUE, FALSE, TRUE);
    if (scratch.m_nStatus != 0 || !scratch.AttributesLoaded()) {
        return false;
    }
    CadLineProject adapter(scratch);
    CSurveyLine copy = line;
    const int32_t record = SurveyLineToCadElement(copy, adapter);
    if (record <= 0) {
        return false;
    }
    const int32_t shifted = scratch.OffsetLine(record, offset, "", -1, -1);
    // If the offset fails the read is skipped and result is left alone.
    return shifted > 0 && CadElementToSurveyLine(adapter, shifted, result);
}

} // namespace Vexlo::cad
