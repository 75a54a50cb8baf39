/*
 * Turns lines of a semicolon-separated river survey into points and polylines of an open project.
 * ParseLine drives the import: ReadLine splits the text and fills a record through the column map,
 * so a header must come before the data. AddPoint then draws a single point or gathers vertices
 * until a last point hands them to AddLine. In model mode AddLine also stores each two-point
 * profile as a widened section, and CreateModel joins the sections into a triangulated boundary.
 * The destructor calls CreateModel, so the project must outlive the importer.
 */
#include "cad/riverprofile/profil2000.h"

#include "foundation/base/c_number.h"
#include "foundation/settings/registry_settings.h"
#include "numerics/plane_geometry.h"
#include "platform/mfc/archive.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Hyperlinks and comments of records hold at most 255 characters.
constexpr size_t kLinkTextMax = 255;

struct column_name {
    const char* name;
    int32_t code;
};

// The codes are the keys of m_mapColumns and the numbers ReadLine passes to its field lambda, so a
// new column needs an entry here and a matching line there.
constexpr column_name kColumns[] = {{"Datum", 1},  {"Name", 2},   {"StromKm", 3}, {"Rechtsw", 4}, {"Hochw", 5},
                                    {"Tiefe", 6},  {"Abschnitt", 7}, {"Hoehe", 8}, {"RNW", 9},     {"Station", 10},
                                    {"Ufer", 11},  {"Code", 12},  {"Typ", 13}};

// Whole numbers as atoi reads them (leading white space, a sign, decimal digits; 0 when there is
// none), cut to the int range instead of overflowing.
int32_t read_c_int(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) {
        return 0;
    }
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap of 2^32 lies outside the int range with either sign, so more digits cannot
        // overflow int64 and the clamp below still sees a value out of range: "99999999999" stops
        // at 4294967296 and comes out as INT32_MAX.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 32);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void copy_cut(char* out, size_t capacity, const std::string& text)
{
    // At most capacity - 1 characters are written, then a zero, so the 11-byte szDate keeps ten
    // characters.
    std::snprintf(out, capacity, "%s", text.c_str());
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Results longer than 511 characters are cut and still end with a zero.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Moves p by `along` away from `from`, on the line through both, and keeps its height. The bearing
// is measured from +y towards +x, hence sine for x and cosine for y: from y 6105100 through p at
// 6105000, an `along` of 10 gives 6104990.
std::array<double, 3> extended(const std::array<double, 3>& p, const std::array<double, 3>& from, double along)
{
    const double b = BearingRadians(from[0], from[1], p[0], p[1], 0.0, true);
    return {p[0] + along * std::sin(b), p[1] + along * std::cos(b), p[2]};
}

} // namespace

CProfil2000::CProfil2000(CTMProjectFile* project, bool build_model, ISettingsProvider* settings)
    : m_bBuildModel(build_model), m_pProject(project)
{
    if (settings != nullptr) {
        // A value that is absent is written with its default.
        auto number = [settings](const char* name, int32_t& value, int def) {
            int read = def;
            if (!settings->ReadValue(name, read, def)) {
                settings->WriteValue(name, def);
            }
            value = read;
        };
        auto text = [settings](const char* name, CString& value, const char* def) {
            if (!settings->ReadValue(name, value, def)) {
                settings->WriteValue(name, def);
            }
        };
        number("LinkAcross", m_nLinkAcross, 10);
        number("LinkAlong", m_nLinkAlong, 10);
        number("LinkDist", m_nLinkDist, 1000);
        number("LinkAngle", m_nLinkAngle, 160);
        text("LayerPoints", m_strPointsLayer, "EINZELPUNKTE");
        text("LayerLines", m_strLinesLayer, "PROFILLINIEN");
        text("LayerRoutes", m_strRoutesLayer, "FAHRRINNEN");
    }
    // Parsing and SerializeSections work without a project; the layer numbers then stay at -1.
    if (m_pProject == nullptr) {
        m_bBuildModel = false;
        return;
    }
    // The old layer must be gone before GetOrCreateLayer runs below, which would otherwise return
    // it with its points. Looking it up again, not a return value, decides whether it went.
    if (m_bBuildModel && m_pProject->FindLayer("GEOIDPOINTS") >= 0) {
        m_pProject->DeleteLayer("GEOIDPOINTS", TRUE);
        if (m_pProject->FindLayer("GEOIDPOINTS") >= 0) {
            // Declined or failed: the old model's points stay, so no new model is built over them.
            m_bBuildModel = false;
        }
    }
    m_nPointsLayer = m_pProject->GetOrCreateLayer(m_strPointsLayer.GetString());
    m_nLinesLayer = m_pProject->GetOrCreateLayer(m_strLinesLayer.GetString());
    m_nRoutesLayer = m_pProject->GetOrCreateLayer(m_strRoutesLayer.GetString());
    if (m_bBuildModel) {
        m_nModelAreaLayer = m_pProject->GetOrCreateLayer("GEOIDPOINTS");
        m_nModelLineLayer = m_pProject->GetOrCreateLayer("SURVEYLINES");
    }
}

CProfil2000::~CProfil2000()
{
    // Building comes first, because CreateModel needs the sections, the project and the source
    // path that are released below.
    if (m_bBuildModel) {
        CreateModel();
    }
    m_mapColumns.clear();
    m_strSourcePath = "";
    m_arrSections.clear();
    m_arrVertices.clear();
    m_pProject = nullptr;
}

// The result says whether the line was understood, not whether something was drawn: type 0 and a
// single point with a zero coordinate both return true. Without a mapped "Typ" column nType stays
// -1 and the line is refused.
bool CProfil2000::ParseLine(const char* line)
{
    ProfileRecord r;
    switch (ReadLine(line, r)) {
    case LineKind::header:
        return true;
    case LineKind::data:
        if (r.nType < 0 || r.nType > 4) {
            return false;
        }
        if (r.nType >= 1) {
            AddPoint(r);
        }
        return true;
    default:
        return false;
    }
}

CProfil2000::LineKind CProfil2000::ReadLine(const char* line, ProfileRecord& r)
{
    if (line == nullptr) {
        return LineKind::unusable;
    }
    std::string text(line);
    // In a line of blanks nothing is found, npos makes erase empty the text, and the one empty
    // field left fails the count check.
    text.erase(0, text.find_first_not_of(' '));
    // This covers the whole line, so commas in names become points too.
    std::replace(text.begin(), text.end(), ',', '.');
    // Line ends must go before the split, or the last column name of a header would not match.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        // Empty fields are kept, so positions agree with those of the header.
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // Headers are held to this as well: one with fewer than five columns is refused before it can
    // change the map.
    if (fields.size() < 5) {
        return LineKind::unusable;
    }
    if (text.find("Rechtsw;Hochw") != std::string::npos) {
        ParseHeader(fields);
        return LineKind::header;
    }
    r = ProfileRecord{};
    // A column the last header mapped but this line lacks counts as absent.
    auto field = [&](int32_t code, std::string& out) {
        const auto at = m_mapColumns.find(code);
        if (at == m_mapColumns.end() || at->second >= static_cast<int32_t>(fields.size())) {
            return false;
        }
        out = fields[static_cast<size_t>(at->second)];
        return true;
    };
    // A column that field() does not deliver leaves the record's default in place. An empty "Typ"
    // field does count as present and reads as 0, which ParseLine accepts without effect.
    std::string f;
    if (field(1, f)) copy_cut(r.szDate, sizeof r.szDate, f);
    if (field(2, f)) copy_cut(r.szName, sizeof r.szName, f);
    if (field(3, f)) r.dKm = read_c_double(f.c_str());
    if (field(4, f)) r.dEasting = read_c_double(f.c_str());
    if (field(5, f)) r.dNorthing = read_c_double(f.c_str());
    if (field(6, f)) r.dDepth = read_c_double(f.c_str());
    if (field(7, f)) copy_cut(r.szSection, sizeof r.szSection, f);
    if (field(8, f)) r.dHeight = read_c_double(f.c_str());
    if (field(9, f)) r.dLowWater = read_c_double(f.c_str());
    if (field(10, f)) r.dStation = read_c_double(f.c_str());
    if (field(11, f)) r.nBank = f == "Links" ? -1 : (f == "Rechts" ? 1 : 0);
    if (field(12, f)) r.nCode = read_c_int(f);
    if (field(13, f)) r.nType = read_c_int(f);
    return LineKind::data;
}

// Entries are overwritten but not removed, so a name that a later header omits keeps its old
// index. If a name occurs twice in one header, the column further right wins.
void CProfil2000::ParseHeader(const std::vector<std::string>& fields)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        for (const column_name& c : kColumns) {
            if (fields[i] == c.name) {
                m_mapColumns[c.code] = static_cast<int32_t>(i);
            }
        }
    }
    ++m_nHeaderLines;
}

void CProfil2000::AddPoint(const ProfileRecord& r)
{
    switch (r.nType) {
    case 1: {
        // A coordinate of zero counts as no position, since an absent column leaves 0.0 in the
        // record.
        if (r.dEasting == 0.0 || r.dNorthing == 0.0 || m_pProject == nullptr) {
            return;
        }
        TMRecInfo rec;
        rec.nLayer = m_nPointsLayer;
        rec.nColor = 2;
        TMPointInfo point;
        point.x = r.dEasting;
        point.y = r.dNorthing;
        point.z = r.dHeight;
        point.attr.dAttr1 = r.nCode;
        point.attr.dAttr2 = r.dStation;
        m_pProject->NewPoint(rec, point);
        ++m_nSinglePoints;
        return;
    }
    case 2:
        // Clearing drops a line that never got its last point. The first record is kept because
        // AddLine starts its low-water and code ranges from it.
        m_arrVertices.clear();
        m_arrVertices.push_back({r.dEasting, r.dNorthing, r.dHeight, r.dKm});
        m_firstRecord = r;
        return;
    case 3:
        m_arrVertices.push_back({r.dEasting, r.dNorthing, r.dHeight, r.dKm});
        ++m_nRouteVertices;
        return;
    case 4:
        m_arrVertices.push_back({r.dEasting, r.dNorthing, r.dHeight, r.dKm});
        // A last point with nothing gathered before it is a single vertex and makes no line.
        if (m_arrVertices.size() >= 2) {
            AddLine(r);
        }
        return;
    default:
        return;
    }
}

// Takes the last point's record and draws the gathered vertices. Their number decides the kind:
// two make a cross profile, more make a route, so a route given by its ends alone is drawn as a
// profile.
void CProfil2000::AddLine(const ProfileRecord& r)
{
    if (m_pProject == nullptr) {
        return;
    }
    const size_t n = m_arrVertices.size();
    std::vector<double> x, y, z;
    for (const auto& v : m_arrVertices) {
        x.push_back(v[0]);
        y.push_back(v[1]);
        z.push_back(v[2]);
    }
    const bool profile = n == 2;
    const int32_t layer = profile ? (m_bBuildModel ? m_nModelAreaLayer : m_nLinesLayer) : m_nRoutesLayer;
    const int32_t colour = profile ? (m_bBuildModel ? 9 : 14) : 9;
    const int32_t line = m_pProject->NewLine(x.data(), y.data(), z.data(), static_cast<int32_t>(n), r.szName, layer, colour);
    if (line > 0) {
        TMRecInfo rec;
        if (m_pProject->GetRecInfo(line, rec)) {
            copy_cut(rec.szName, sizeof rec.szName, r.szName);
            copy_cut(rec.szHyperlink, kLinkTextMax + 1, m_strSourcePath.GetString());
            // Low water and code start from the first record and gain the last one's value when it
            // differs, as in "RWN: 0.500 - 0.750"; a first value of zero leaves the part out.
            // Depth and station come from the last record.
            std::string comment = formatted("Name:      %s\r\nAbschnitt: %s\r\n", r.szName, r.szSection);
            if (m_firstRecord.dLowWater != 0.0) {
                comment += formatted("RWN: %.3lf", m_firstRecord.dLowWater);
                if (r.dLowWater != m_firstRecord.dLowWater) {
                    comment += formatted(" - %.3lf", r.dLowWater);
                }
                comment += "\r\n";
            }
            if (r.dDepth != 0.0) {
                comment += formatted("Tiefe:  %.2lf\r\n", r.dDepth);
            }
            if (r.dStation != 0.0) {
                comment += formatted("Station: %.2lf\r\n", r.dStation);
            }
            if (m_firstRecord.nCode != 0) {
                comment += formatted("Code: %d", m_firstRecord.nCode);
                if (r.nCode != m_firstRecord.nCode) {
                    comment += formatted(" - %d", r.nCode);
                }
            }
            copy_cut(rec.szComment, kLinkTextMax + 1, comment);
            m_pProject->PutRecInfo(line, rec);
        }
    }
    if (profile) {
        if (m_bBuildModel) {
            ++m_nModelProfiles;
            const auto& a = m_arrVertices[0];
            const auto& b = m_arrVertices[1];
            // Both ends move outwards by LinkAcross and keep their heights. A profile running east
            // from x 452000 to 452200 has sine 1, so 10 widens it to 451990 and 452210. The
            // offsets are stored so that CreateModel can return to the surveyed ends.
            const double bearing = BearingRadians(a[0], a[1], b[0], b[1], 0.0, true);
            const double s = m_nLinkAcross * std::sin(bearing), c = m_nLinkAcross * std::cos(bearing);
            m_arrSections.push_back({a[0] - s, a[1] - c, a[2], b[0] + s, b[1] + c, b[2], s, c});
        } else {
            ++m_nProfileLines;
        }
        return;
    }
    // These are the route's two ends; AddPoint has already counted the vertices between them.
    m_nRouteVertices += 2;
    ++m_nRoutes;
    if (line > 0) {
        for (size_t i = 1; i < n; ++i) {
            // Vertex numbers start at 1 here, so each pass gives the segment from vertex i to i +
            // 1 the river kilometres of array entries i - 1 and i.
            m_pProject->ScaleKp(line, m_arrVertices[i - 1][3], m_arrVertices[i][3], static_cast<int32_t>(i),
                                static_cast<int32_t>(i + 1), FALSE);
        }
        m_pProject->RemoveSmallSections(line, 0.05, -1, -1);
    }
}

int32_t CProfil2000::NewModelLine(const std::vector<std::array<double, 3>>& points, const char* suffix,
                                  int32_t layer, int32_t colour, const char* comment_kind)
{
    const std::string model = std::filesystem::path(m_strSourcePath.GetString()).stem().string();
    // A source "elbe.txt" with the suffix "area" gives "elbe - area".
    const std::string name = formatted("%s - %s", model.c_str(), suffix).substr(0, 80);
    std::vector<double> x, y, z;
    for (const auto& p : points) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        z.push_back(p[2]);
    }
    const int32_t line =
        m_pProject->NewLine(x.data(), y.data(), z.data(), static_cast<int32_t>(points.size()), name.c_str(), layer, colour);
    TMRecInfo rec;
    if (line > 0 && m_pProject->GetRecInfo(line, rec)) {
        copy_cut(rec.szName, sizeof rec.szName, name);
        copy_cut(rec.szHyperlink, kLinkTextMax + 1, m_strSourcePath.GetString());
        copy_cut(rec.szComment, kLinkTextMax + 1, formatted("Name: %s\r\n%s", name.c_str(), comment_kind));
        m_pProject->PutRecInfo(line, rec);
    }
    return line;
}

// Sections stay in place afterwards, so a caller that runs this early has to clear m_arrSections,
// or the destructor builds the model again.
void CProfil2000::CreateModel()
{
    const size_t m = m_arrSections.size();
    // An end section takes the direction of its extension from its neighbour, so one section is
    // not enough.
    if (m < 2 || m_pProject == nullptr) {
        return;
    }
    const double along = m_nLinkAlong;
    auto start = [&](size_t i) {
        const CSection& s = m_arrSections[i];
        return std::array<double, 3>{s.dStartX, s.dStartY, s.dStartZ};
    };
    auto end = [&](size_t i) {
        const CSection& s = m_arrSections[i];
        return std::array<double, 3>{s.dEndX, s.dEndY, s.dEndZ};
    };
    // The ring follows the starts upwards, crosses at the last section and returns along the ends.
    // Sections must all run from the same bank, or the boundary crosses itself. Three sections
    // give 6 ends, 4 extension points and the closing point, 11 in all; a LinkAlong of 0 leaves
    // out the four.
    std::vector<std::array<double, 3>> ring;
    if (along > 0) {
        ring.push_back(extended(start(0), start(1), along));
    }
    for (size_t i = 0; i < m; ++i) {
        ring.push_back(start(i));
    }
    if (along > 0) {
        ring.push_back(extended(start(m - 1), start(m - 2), along));
        ring.push_back(extended(end(m - 1), end(m - 2), along));
    }
    // Comparing before the decrement lets the unsigned index reach 0 and stop: m = 3 visits 2, 1,
    // 0.
    for (size_t i = m; i-- > 0;) {
        ring.push_back(end(i));
    }
    if (along > 0) {
        ring.push_back(extended(end(0), end(1), along));
    }
    ring.push_back(ring.front());
    m_arrModelRing = ring;

    const int32_t area = NewModelLine(ring, "area", m_nModelAreaLayer, 11, "Geoid Model Area");
    m_pProject->SetLinkSettings(m_nLinkAngle * kRadiansPerDegree, m_nLinkDist, TRUE);
    m_pProject->SetLayerDtm(m_nModelAreaLayer, TRUE);
    int32_t reference = area > 0 ? m_pProject->GetSetPointNumber(area, 1) : -1;
    m_pProject->LinkDtm(m_nModelAreaLayer, &reference);

    std::vector<std::array<double, 3>> left, centre, right;
    for (const CSection& s : m_arrSections) {
        // Adding the stored offsets undoes the widening: 451990 + 10 = 452000. The centre needs no
        // correction, because both ends moved equally far.
        left.push_back({s.dStartX + s.dExtX, s.dStartY + s.dExtY, s.dStartZ});
        centre.push_back({(s.dStartX + s.dEndX) / 2, (s.dStartY + s.dEndY) / 2, (s.dStartZ + s.dEndZ) / 2});
        right.push_back({s.dEndX - s.dExtX, s.dEndY - s.dExtY, s.dEndZ});
    }
    NewModelLine(left, "left", m_nModelLineLayer, 12, "Geoid Model Outer Line");
    NewModelLine(centre, "center", m_nModelLineLayer, 9, "Geoid Model Center Line");
    NewModelLine(right, "right", m_nModelLineLayer, 10, "Geoid Model Outer Line");
}

void CProfil2000::SerializeSections(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(m_arrSections.size());
        for (const CSection& c : m_arrSections) {
            ar << c.dStartX << c.dStartY << c.dStartZ << c.dEndX << c.dEndY << c.dEndZ << c.dExtX << c.dExtY;
        }
        return;
    }
    const DWORD_PTR count = ar.ReadCount();
    // The check precedes the allocation, so a false count cannot ask for a huge vector.
    ar.CheckAvailable(count, sizeof(CSection));
    // Loading into a separate vector leaves m_arrSections as it was if the archive throws midway.
    std::vector<CSection> loaded(count);
    for (CSection& c : loaded) {
        ar >> c.dStartX >> c.dStartY >> c.dStartZ >> c.dEndX >> c.dEndY >> c.dEndZ >> c.dExtX >> c.dExtY;
    }
    m_arrSections = std::move(loaded);
}
