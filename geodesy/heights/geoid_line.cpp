/*
 * Holds up to three survey lines (two borders with a centre line between them) and moves them to
 * and from a project with a line layer and a point layer. Lines arrive from a project file through
 * LoadProject, or point by point through CreateLines and AddLinePoint. ArrangeLines then puts the
 * centre at index 1, which HasLines and WriteOutline rely on. The writers need an open project
 * whose layers are already resolved, and LinkDtm has to yield a terrain model before Elevation can
 * answer. The layer and model numbers are shared state that is valid just for the project
 * currently open.
 */
#include "geodesy/heights/geoid_line.h"

#include "foundation/data/palette.h"
#include "geodesy/heights/geoid_data.h"

#include <strings.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

// A plain pointer that is not owned or freed here, so the registered object must stay alive while
// projects are opened or created through it. While it is null, CreateConvertProject and
// LoadProject fail.
std::atomic<const CGeoidLineProjects*> g_line_projects{nullptr};

constexpr const char* kLineLayer = "SURVEYLINES";
constexpr const char* kPointLayer = "GEOIDPOINTS";

Vexlo::color LineColourValue(int32_t code) { return Vexlo::ega_color(static_cast<uint32_t>(code), Vexlo::ega_color(14)); }

int32_t SectionCount(const Vexlo::CSurveyLine& line) { return static_cast<int32_t>(line.sections.size()); }

// A vertex as the project writers take it: x, y, z, KP, value.
struct Vertex {
    // One contiguous array, because NewLine and AppendVertex are handed the five values as a bare
    // pointer; x() and y() are aliases into it.
    double v[5] = {};
    double& x() { return v[0]; }
    double& y() { return v[1]; }
};

// Selects the previous point for which == 1 and the current point for any other number, so
// NewProjectLine can pass 0 for the current one.
Vertex PairVertex(const sLinePointPair& p, int which)
{
    Vertex out;
    const double* xyz = which == 1 ? p.previous : p.current;
    out.v[0] = xyz[0];
    out.v[1] = xyz[1];
    out.v[2] = xyz[2];
    out.v[3] = which == 1 ? p.previous_kp : p.current_kp;
    out.v[4] = which == 1 ? p.previous_value : p.current_value;
    return out;
}

// Layers 1 to count - 1 (layer 0 is skipped): the last one named "SURVEYLINES" and the last one
// named "GEOIDPOINTS" (ignoring case) with their object counts; -1 for a missing one.
void LookUpLayers(CGeoidLineProject& project, int32_t& line_layer, int32_t& line_objects, int32_t& point_layer,
                  int32_t& point_objects)
{
    line_layer = point_layer = -1;
    line_objects = point_objects = 0;
    const int32_t layers = project.GetNumLayers();
    for (int32_t i = 1; i < layers; ++i) {
        std::string name;
        int32_t objects = 0;
        if (!project.GetLayer(i, name, objects)) {
            continue;
        }
        if (strcasecmp(name.c_str(), kLineLayer) == 0) {
            line_layer = i;
            line_objects = objects;
        } else if (strcasecmp(name.c_str(), kPointLayer) == 0) {
            point_layer = i;
            point_objects = objects;
        }
    }
}

} // namespace

void SetGeoidLineProjects(const CGeoidLineProjects* projects) { g_line_projects.store(projects); }
const CGeoidLineProjects* GetGeoidLineProjects() { return g_line_projects.load(); }

CGeoidLine::CGeoidLine(const std::string& file_name) : m_sFileName(file_name), m_nFileType(LineFileType(file_name)) {}

CGeoidLine::~CGeoidLine() { Close(); }

void CGeoidLine::Close()
{
    m_Lines.clear();
    m_nLineCount = 0;
    CloseProject();
}

// Needs a model number from LinkDtm. On failure z keeps the caller's value, since the result goes
// through a local first.
bool CGeoidLine::Elevation(double x, double y, double& z)
{
    if (!m_pProject || m_nDtm < 0) {
        return false;
    }
    double value = 0.0;
    if (!m_pProject->GetDtmElevation(m_nDtm, x, y, &value)) {
        return false;
    }
    z = value;
    return true;
}

bool CGeoidLine::OpenShared()
{
    if (!LoadProject(m_sFileName, false)) {
        return false;
    }
    // The result is ignored on purpose of the return value: a project holding just a point layer
    // has no lines to arrange but still counts as opened.
    ArrangeLines();
    return true;
}

bool CGeoidLine::CreateConvertProject()
{
    // The scratch project has no file: nothing is written into the working folder.
    const CGeoidLineProjects* projects = GetGeoidLineProjects();
    m_pProject = projects ? projects->CreateScratch() : nullptr;
    if (!m_pProject) {
        return false;
    }
    m_nLineLayer = m_pProject->GetOrCreateLayer(kLineLayer);
    m_pProject->SetLayer(m_nLineLayer, 11, 3, true);
    m_nPointLayer = m_pProject->GetOrCreateLayer(kPointLayer);
    m_pProject->SetLayer(m_nPointLayer, 9, 1, true);
    return true;
}

// Layer and model numbers mean nothing without their project, so they go back to -1 together with
// it. The lines in m_Lines are kept; Close and DiscardAndFind clear those themselves.
bool CGeoidLine::CloseProject()
{
    m_pProject.reset();
    m_nDtm = m_nLineLayer = m_nPointLayer = -1;
    m_nFileType = LineFileType("");
    return true;
}

// Three slots are allocated whatever n is, so ArrangeLines has a spare one for the centre when n
// is 2. In that case the second border is filled in at index 1, under the centre's properties,
// until ArrangeLines moves it to index 2.
bool CGeoidLine::CreateLines(int n)
{
    m_Lines.assign(3, Vexlo::CSurveyLine());
    m_nLineCount = std::min(n, 3);
    if (n == 1) {
        m_Lines[0].SetProperties("", "Center Line ", 2, -1, LineColourValue(11));
    } else {
        m_Lines[0].SetProperties("", "Left / Right", 2, -1, LineColourValue(10));
        m_Lines[1].SetProperties("", "Center Line ", 2, -1, LineColourValue(11));
        m_Lines[2].SetProperties("", "Right / Left", 2, -1, LineColourValue(10));
    }
    return m_nLineCount > 0;
}

bool CGeoidLine::SwapLines(int a, int b)
{
    // The limit is m_nLineCount, not the three allocated slots, so a slot beyond the count cannot
    // be swapped until the count is raised.
    if (m_Lines.empty() || a < 0 || b < 0 || a >= m_nLineCount || b >= m_nLineCount) {
        return false;
    }
    if (a != b) {
        std::swap(m_Lines[static_cast<size_t>(a)], m_Lines[static_cast<size_t>(b)]);
    }
    return true;
}

// Looks at the centre line: index 0 when there is a single line, index 1 when there are three. Two
// lines give false, because no centre exists before ArrangeLines has run.
bool CGeoidLine::HasLines() const
{
    if (m_Lines.empty()) {
        return false;
    }
    if (m_nLineCount == 1) {
        return !m_Lines[0].sections.empty();
    }
    if (m_nLineCount == 3) {
        return !m_Lines[1].sections.empty();
    }
    return false;
}

// Brings the lines into the order border, centre, border. Two lines get a computed centre, three
// lines are sorted by position, and a single line stays as it is. The result tells whether the
// centre line has sections.
bool CGeoidLine::ArrangeLines()
{
    if (m_Lines.empty()) {
        return false;
    }
    if (m_nLineCount == 1) {
        return HasLines();
    }
    if (m_nLineCount == 2) {
        // The count must rise before the swap, as SwapLines refuses index 2 otherwise. The second
        // border then moves to index 2 and the unused slot lands at index 1, where BuildCentreLine
        // fills it.
        m_nLineCount = 3;
        SwapLines(1, 2);
        BuildCentreLine();
    } else if (m_nLineCount == 3) {
        if (!m_Lines[1].sections.empty()) {
            Vexlo::sSectionPoint centres[3];
            bool present[3] = {};
            double mx = 0.0, my = 0.0;
            int n = 0;
            for (int i = 0; i < 3; ++i) {
                double kp = 0.0;
                present[i] = m_Lines[static_cast<size_t>(i)].GetSectionCentre(0, &centres[i], &kp);
                if (present[i]) {
                    mx += centres[i].x;
                    my += centres[i].y;
                    ++n;
                }
            }
            if (n > 0) {
                mx /= n;
                my /= n;
                int nearest = 1;
                // A negative best marks that nothing has been compared yet. The strict comparison
                // below lets the lower index win a tie.
                double best = -1.0;
                for (int i = 0; i < 3; ++i) {
                    if (!present[i]) {
                        continue;
                    }
                    const double d = (centres[i].x - mx) * (centres[i].x - mx) + (centres[i].y - my) * (centres[i].y - my);
                    if (best < 0.0 || d < best) {
                        best = d;
                        nearest = i;
                    }
                }
                SwapLines(nearest, 1);
            }
        } else {
            // Three lines with an empty middle one: the centre is computed from the two borders.
            BuildCentreLine();
        }
    } else {
        return false;
    }
    return HasLines();
}

int32_t CGeoidLine::BuildCentreLine()
{
    if (m_nLineCount == 1) {
        return 1;
    }
    if (m_nLineCount != 3 || m_Lines.size() < 3) {
        return 0;
    }
    Vexlo::CSurveyLine& centre = m_Lines[1];
    centre = Vexlo::CSurveyLine();
    centre.SetProperties("", "Center Line ", 2, -1, LineColourValue(11));
    Vexlo::CSurveyLine& left = m_Lines[0];
    Vexlo::CSurveyLine& right = m_Lines[2];
    // The longer border loses sections at the shorter one's count until both have as many.
    for (int guard = 0; SectionCount(left) != SectionCount(right) && guard < 100000; ++guard) {
        Vexlo::CSurveyLine& longer = SectionCount(left) > SectionCount(right) ? left : right;
        const int32_t shorter = std::min(SectionCount(left), SectionCount(right));
        const int32_t before = SectionCount(longer);
        // With 12 and 10 sections, index 10 is deleted twice. The inner limit keeps the index
        // within the longer line.
        longer.DeleteSections(std::min(shorter, before - 1), 1, false);
        // A deletion that removes nothing would repeat without effect, so the loop stops here; the
        // minimum taken afterwards then still keeps both borders in range.
        if (SectionCount(longer) >= before) {
            break;
        }
    }
    const int32_t n = std::min(SectionCount(left), SectionCount(right));
    if (n == 0) {
        return 0;
    }
    // Averages one end of section i across both borders. Border points at x = 0 and 20 with KP 100
    // and 104 give a centre point at x = 10 with KP 102.
    auto mean_point = [&](int32_t i, bool start) {
        Vexlo::sSectionPoint ls, le, rs, re;
        double lskp = 0, lekp = 0, rskp = 0, rekp = 0, l1 = 0, l2 = 0, r1 = 0, r2 = 0;
        left.GetSection(i, &ls, &le, &lskp, &lekp, &l1, &l2);
        right.GetSection(i, &rs, &re, &rskp, &rekp, &r1, &r2);
        const Vexlo::sSectionPoint& a = start ? ls : le;
        const Vexlo::sSectionPoint& b = start ? rs : re;
        const double kp = start ? (lskp + rskp) / 2 : (lekp + rekp) / 2;
        centre.AddPoint((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, kp, (l1 + r1) / 2, (l2 + r2) / 2);
    };
    // The first section supplies its start, after which each section adds just its end, so n
    // sections give n + 1 points without doubled joints.
    mean_point(0, true);
    for (int32_t i = 0; i < n; ++i) {
        mean_point(i, false);
    }
    return SectionCount(centre);
}

// Shared first step of the loaders. Lines already held are dropped, along with their project,
// before the new file is looked for, so a missing file does not bring them back.
bool CGeoidLine::DiscardAndFind(const std::string& file, bool report, const char* missing, const char* after)
{
    if (!m_Lines.empty()) {
        m_Lines.clear();
        m_nLineCount = 0;
        CloseProject();
    }
    if (file.empty()) {
        return false;
    }
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined is treated as
    // missing.
    if (!std::filesystem::exists(file, error)) {
        if (report) {
            LogGeoidError(missing + file + after);
        }
        return false;
    }
    return true;
}

// Opens the file, resolves both layers and reads at most three lines. It succeeds with at least
// one line read, or with a point layer alone, provided the layers hold some object. Each failure
// is logged just when report is set.
bool CGeoidLine::LoadProject(const std::string& file, bool report)
{
    if (!DiscardAndFind(file, report, "Could not find or open project file ", "\n")) {
        return false;
    }
    const CGeoidLineProjects* projects = GetGeoidLineProjects();
    m_pProject = projects ? projects->Open(file) : nullptr;
    if (!m_pProject || m_pProject->Status() != 0) {
        if (report) {
            LogGeoidError(FormatGeoidText(
                "Could not open project file %s\n\nLock Status: %s\n\n(Check also maximum objects setting, if status "
                "(%d) is not zero)",
                file.c_str(), m_pProject ? m_pProject->LockStatus().c_str() : "", m_pProject ? m_pProject->Status() : -1));
        }
        return false;
    }
    int32_t line_objects = 0, point_objects = 0;
    LookUpLayers(*m_pProject, m_nLineLayer, line_objects, m_nPointLayer, point_objects);
    if (m_nLineLayer < 0 && m_nPointLayer < 0) {
        if (report) {
            LogGeoidError(std::string("Could not find layer ") + kPointLayer + "\nPlease check or select another project file");
        }
        return false;
    }
    if (line_objects == 0 && point_objects == 0) {
        if (report) {
            LogGeoidError(std::string("Could not find (enough) objects on layer ") + kPointLayer +
                          "\nPlease check or select another project file");
        }
        return false;
    }
    if (m_nLineLayer >= 0) {
        m_Lines.assign(3, Vexlo::CSurveyLine());
        m_nLineCount = 0;
        const int32_t records = m_pProject->GetObjectCount();
        // Record numbers run from 0 up to and including the object count; any number GetLine
        // refuses is skipped, as are records of another type, layer or kind and lines without
        // control points.
        for (int32_t r = 0; r <= records && m_nLineCount < 3; ++r) {
            sGeoidProjectLine line;
            if (!m_pProject->GetLine(r, line) || line.record_type != 5 || line.layer != m_nLineLayer ||
                (line.line_kind != 1 && line.line_kind != 2) || line.control_points.empty()) {
                continue;
            }
            Vexlo::CSurveyLine& target = m_Lines[static_cast<size_t>(m_nLineCount)];
            target.SetProperties(file, line.name, line.line_kind, line.record, LineColourValue(line.colour));
            std::vector<Vexlo::sSectionDef> sections;
            for (const sGeoidControlPoint& c : line.control_points) {
                Vexlo::sSectionDef d;
                d.start_x = c.start[0];
                d.start_y = c.start[1];
                d.start_z = c.start[2];
                d.end_x = c.end[0];
                d.end_y = c.end[1];
                d.end_z = c.end[2];
                d.radius = c.radius;
                // KPs are scaled by 1000 on the way in: a stored 1.25 becomes 1250 in the section.
                d.start_kp = c.start_kp * 1000.0;
                d.end_kp = c.end_kp * 1000.0;
                sections.push_back(d);
            }
            target.SetSections(sections);
            ++m_nLineCount;
        }
    }
    return m_nLineCount > 0 || m_nPointLayer >= 0;
}

bool CGeoidLine::LoadArchive(const std::string& file, bool report)
{
    return DiscardAndFind(file, report, "Could not read file ", "") && m_nLineCount > 0;
}

// Resolves the layers again and forgets the linked model, so LinkDtm must run before Elevation
// works again. LookUpLayers skips layer 0, hence a point layer that was found is above 0.
bool CGeoidLine::FindLayers()
{
    if (!m_pProject) {
        return false;
    }
    int32_t line_objects = 0, point_objects = 0;
    LookUpLayers(*m_pProject, m_nLineLayer, line_objects, m_nPointLayer, point_objects);
    m_nDtm = -1;
    return m_nPointLayer > 0;
}

// A project without objects is not written. The message covers that case and a missing project; a
// failed write by the project itself is passed back through the result without logging.
bool CGeoidLine::SaveProject(const std::string& file, bool report)
{
    if (file.empty()) {
        return false;
    }
    if (m_pProject && m_pProject->GetObjectCount() >= 1) {
        return m_pProject->SaveProject(file);
    }
    if (report) {
        LogGeoidError("Unable to write to file: " + file);
    }
    return false;
}

bool CGeoidLine::LinkDtm(int enabled, int angle_deg, int distance, bool force)
{
    if (!m_pProject || m_nPointLayer <= 0) {
        return false;
    }
    // Without force, a model the project already reports for the layer is reused, and the angle
    // and distance given here have no effect.
    if (!force && m_pProject->CheckDtm(m_nPointLayer, &m_nDtm)) {
        return m_nDtm >= 0;
    }
    // Settings and the layer's switch are set before the link that uses them. The angle is
    // converted to radians, so 180 degrees becomes about 3.1416.
    m_pProject->SetLinkSettings(angle_deg * std::numbers::pi / 180.0, distance, true);
    m_pProject->SetLayerDtm(m_nPointLayer, enabled != 0);
    m_pProject->LinkDtm(m_nPointLayer, &m_nDtm);
    return m_nDtm >= 0;
}

int32_t CGeoidLine::LineColour(int line)
{
    switch (line) {
    case 0:
    case 2:
        return 10;
    case 1:
        return 11;
    case 4:
        return 9;
    case 5:
        return 12;
    default:
        return 14;
    }
}

// Indices 0 to 2 are the survey lines; 4 and 5 go to the point layer, with 4 used by
// NewProjectLine. Other numbers have no layer and give -1.
int32_t CGeoidLine::LineLayer(int line) const
{
    if (line >= 0 && line <= 2) {
        return m_nLineLayer;
    }
    if (line == 4 || line == 5) {
        return m_nPointLayer;
    }
    return -1;
}

// A negative layer adds up both layers; a number that is neither of the two gives 0.
int32_t CGeoidLine::CountLayerObjects(int32_t layer)
{
    if (!m_pProject) {
        return 0;
    }
    int32_t n = 0;
    for (const int32_t which : {m_nLineLayer, m_nPointLayer}) {
        std::string name;
        int32_t objects = 0;
        if (which >= 0 && (layer < 0 || layer == which) && m_pProject->GetLayer(which, name, objects)) {
            n += m_pProject->CountObjectsOnLayer(name, 3);
        }
    }
    return n;
}

bool CGeoidLine::AddLinePoint(int line, const sLinePointPair& points, int which)
{
    if (m_Lines.empty() || line < 0 || line >= m_nLineCount) {
        return false;
    }
    const Vertex v = PairVertex(points, which);
    // The pair carries one value per point, so it is passed for both value arguments.
    m_Lines[static_cast<size_t>(line)].AddPoint(v.v[0], v.v[1], v.v[2], v.v[3], v.v[4], v.v[4]);
    return true;
}

// Starts a line on the point layer from previous to current. The record handed back is what
// AddProjectPoint needs to extend it; a negative one means failure, and AddProjectPoint rejects
// it.
bool CGeoidLine::NewProjectLine(const std::string& name, const sLinePointPair& points, int32_t& record)
{
    if (!m_pProject) {
        return false;
    }
    const Vertex a = PairVertex(points, 1);
    const Vertex b = PairVertex(points, 0);
    record = m_pProject->NewLine(name.substr(0, 80), LineLayer(4), LineColour(4), a.v, b.v);
    return record >= 0;
}

bool CGeoidLine::AddProjectPoint(int32_t record, const sLinePointPair& points, int which)
{
    if (!m_pProject || record < 0) {
        return false;
    }
    const Vertex v = PairVertex(points, which);
    return m_pProject->AppendVertex(record, v.v);
}

// Copies each held line to the project and returns how many were created. The first section
// creates the line with two vertices and later ones append their end, so 5 sections become 6
// vertices.
int32_t CGeoidLine::WriteLines()
{
    if (m_Lines.empty() || m_nLineCount < 1 || !m_pProject) {
        return 0;
    }
    int32_t records = 0;
    for (int i = 0; i < m_nLineCount; ++i) {
        const Vexlo::CSurveyLine& line = m_Lines[static_cast<size_t>(i)];
        int32_t record = -1;
        for (int32_t j = 0; j < SectionCount(line); ++j) {
            Vexlo::sSectionPoint s, e;
            double skp = 0, ekp = 0, sos1 = 0, sos2 = 0;
            line.GetSection(j, &s, &e, &skp, &ekp, &sos1, &sos2);
            const double start[5] = {s.x, s.y, s.z, skp, sos1};
            const double end[5] = {e.x, e.y, e.z, ekp, sos2};
            if (j == 0) {
                const std::string name = (GetProjectFileName() + " - " + line.description).substr(0, 80);
                record = m_pProject->NewLine(name, LineLayer(i), LineColour(i), start, end);
                if (record >= 0) {
                    ++records;
                }
            } else if (record >= 0) {
                // When NewLine failed, record is still -1 and the rest of that line is skipped,
                // while the following lines are still tried.
                m_pProject->AppendVertex(record, end);
            }
        }
    }
    return records;
}

int32_t CGeoidLine::WriteOutline(double extension, double offset)
{
    if (m_Lines.size() < 3 || m_nLineCount != 3 || !m_pProject) {
        return 0;
    }
    // Both distances are held at 0.01 or more, so the ring keeps some distance from the borders
    // even for zero or negative input.
    const double e = std::max(extension, 0.01);
    const double o = std::max(offset, 0.01);
    const std::string name = (GetProjectFileName() + " - GEOID POINTS").substr(0, 80);
    int32_t record = -1;
    double last_bearing = 0.0;
    // Pushes v straight away from p and returns the bearing from v to p, measured from the y axis
    // towards x. For v at (0, 0), p at (10, 0) and distance 2, the bearing is pi / 2 and v moves
    // to (-2, 0).
    auto away = [](Vertex& v, double px, double py, double distance) {
        const double b = std::atan2(px - v.v[0], py - v.v[1]);
        v.v[0] -= distance * std::sin(b);
        v.v[1] -= distance * std::cos(b);
        return b;
    };
    auto vertex_of = [](const Vexlo::CSurveyLine& line, int32_t j, bool forward, bool first) {
        Vexlo::sSectionPoint s, en;
        double skp = 0, ekp = 0, sos1 = 0, sos2 = 0;
        line.GetSection(j, &s, &en, &skp, &ekp, &sos1, &sos2);
        // Travelling forward, a section's first point is its start; travelling backward, it is its
        // end. The equality covers all four combinations.
        const bool take_start = forward == first;
        Vertex v;
        const Vexlo::sSectionPoint& p = take_start ? s : en;
        v.v[0] = p.x;
        v.v[1] = p.y;
        v.v[2] = p.z;
        v.v[3] = take_start ? skp : ekp;
        v.v[4] = first ? sos1 : sos2;
        return v;
    };
    for (const int border : {0, 2}) {
        const bool forward = border == 0;
        const Vexlo::CSurveyLine& line = m_Lines[static_cast<size_t>(border)];
        const Vexlo::CSurveyLine& other = m_Lines[static_cast<size_t>(2 - border)];
        const int32_t n = SectionCount(line);
        const int32_t n_other = SectionCount(other);
        if (n == 0 || n_other == 0) {
            return 0;
        }
        Vertex last;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t j = forward ? k : n - 1 - k;
            // A border with more sections than the other is measured against the other's last
            // section once that runs out.
            const int32_t jo = std::min(j, n_other - 1);
            Vertex previous = vertex_of(line, j, forward, true);
            Vertex current = vertex_of(line, j, forward, false);
            Vertex p1 = vertex_of(other, jo, forward, true);
            Vertex p2 = vertex_of(other, jo, forward, false);
            away(previous, p1.v[0], p1.v[1], e);
            last_bearing = away(current, p2.v[0], p2.v[1], e);
            if (record < 0) {
                record = m_pProject->NewLine(name, m_nPointLayer, 12, previous.v, current.v);
                if (record < 0) {
                    return 0;
                }
            } else {
                m_pProject->AppendVertex(record, current.v);
            }
            last = current;
        }
        // The end cap: the other border's first point in its next travel direction.
        const bool other_forward = !forward;
        Vertex partner = vertex_of(other, other_forward ? 0 : n_other - 1, other_forward, true);
        // last_bearing points from this border to the other, so adding along it pushes the partner
        // outward by the same extension its own border gets.
        partner.v[0] += e * std::sin(last_bearing);
        partner.v[1] += e * std::cos(last_bearing);
        // The caps are shifted at a right angle to the line joining the borders. With last_bearing
        // at -pi / 2, c is 0 and both cap points move by o in y alone.
        const double c = last_bearing + std::numbers::pi / 2.0;
        Vertex cap1 = last;
        cap1.v[0] += o * std::sin(c);
        cap1.v[1] += o * std::cos(c);
        Vertex cap2 = partner;
        cap2.v[0] += o * std::sin(c);
        cap2.v[1] += o * std::cos(c);
        m_pProject->AppendVertex(record, cap1.v);
        m_pProject->AppendVertex(record, cap2.v);
        if (border == 0) {
            m_pProject->AppendVertex(record, partner.v);
        }
    }
    m_pProject->CloseLine(record);
    return 1;
}
