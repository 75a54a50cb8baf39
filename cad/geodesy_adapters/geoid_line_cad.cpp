/*
 * Lets the line height models work on engine projects through abstract interfaces, translating
 * structures, strings and BOOL results on the way. An installed factory opens an existing file or
 * creates a scratch project, and wraps the engine object in an adapter that owns it. Lines are
 * then read, drawn and extended through that adapter, and terrain models are linked and queried by
 * layer. A profile import made by the adapter borrows the same engine project, so the adapter must
 * outlive it.
 */
#include "cad/geodesy_adapters/geoid_line_cad.h"

#include "cad/project/tm_project_file.h"
#include "cad/riverprofile/profil2000.h"
#include "foundation/settings/registry_settings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kPointLayerName = "GEOIDPOINTS";

// One vertex of a project line: x, y, z, KP (as the caller's unit) and a value, which goes into
// both "attr1" and "attr2" (the survey lines keep it as both section attributes).
bool WriteVertex(CTMProjectFile& project, int32_t set, int32_t position, const double vertex[5])
{
    // The stored point is read before it is changed, so that the fields not set below go back with
    // the values they had. Positions count from 1, as NewLine shows by writing its two vertices at
    // 1 and 2.
    TMPointInfo point;
    if (!project.GetSetPoint(set, point, position)) {
        return false;
    }
    point.x = vertex[0];
    point.y = vertex[1];
    point.z = vertex[2];
    point.attr.dKp = vertex[3];
    point.attr.dAttr1 = vertex[4];
    point.attr.dAttr2 = vertex[4];
    // Writes the point of the SET position back (coordinates and attributes).
    return project.GetSetPointInfo(set, point, position) != FALSE;
}

// The river-profile importer on a line project, building the model when it ends.
class CadProfileImport final : public CGeoidProfileImport {
public:
    // The importer keeps working on the caller's project by pointer, so the project must live
    // longer than this object. If the settings key cannot be opened, the importer gets a null
    // pointer in place of the settings.
    CadProfileImport(CTMProjectFile& project, const std::string& source, const std::string& application)
        : m_settings(CString(application.c_str()), CString("Profil2000"), 2, 3, HKEY_CURRENT_USER, 0),
          m_import(&project, true, m_settings.IsOpen() ? &m_settings : nullptr)
    {
        // The path can be set only once the importer exists, but it is in place before the first
        // ParseLine call.
        m_import.m_strSourcePath = source.c_str();
    }
    bool ParseLine(const std::string& line) override { return m_import.ParseLine(line.c_str()); }
    int32_t CrossLines() const override { return m_import.m_nModelProfiles; }

private:
    CVEXLORegistry m_settings; // before the importer, which reads it when made
    CProfil2000 m_import;
};

class CadGeoidLineProject final : public CGeoidLineProject {
public:
    // Takes sole ownership of the engine project; the application name is kept for the settings of
    // later profile imports.
    CadGeoidLineProject(std::unique_ptr<CTMProjectFile> project, const std::string& application)
        : m_project(std::move(project)), m_sApplication(application)
    {
    }

    int32_t Status() const override { return m_project->m_nStatus; }
    std::string LockStatus() const override { return m_project->GetLockStatusText().GetString(); }
    int32_t GetNumLayers() override { return m_project->GetNumLayers(); }

    bool GetLayer(int32_t index, std::string& name, int32_t& objects) override
    {
        TMLayerInfo info;
        // The index is an input here: it tells GetLayerInfo which layer to describe. On failure
        // name and objects are left as the caller passed them.
        info.nIndex = index;
        if (!m_project->GetLayerInfo(info)) {
            return false;
        }
        name = info.szName;
        objects = info.nObjects;
        return true;
    }

    int32_t GetOrCreateLayer(const std::string& name) override { return m_project->GetOrCreateLayer(name.c_str()); }

    bool SetLayer(int32_t index, int32_t colour, int32_t style, bool visible) override
    {
        // The layer keeps its name: only colour, style and visibility change.
        return index >= 0 && m_project->SetLayerInfo(index, colour, style, visible ? TRUE : FALSE, FALSE, FALSE, FALSE);
    }

    int32_t GetObjectCount() override { return m_project->GetObjectCount(); }

    bool GetLine(int32_t record, sGeoidProjectLine& line) override
    {
        TMRecInfo rec;
        if (!m_project->IsValidRecord(record) || !m_project->GetRecInfo(record, rec)) {
            return false;
        }
        // Starting from a fresh value drops the control points of an earlier call, since the loop
        // below only appends.
        line = sGeoidProjectLine();
        line.record = record;
        line.record_type = rec.nType;
        line.layer = rec.nLayer;
        line.colour = rec.nColor;
        line.name = rec.szName;
        // Other record types succeed with the general fields alone; their line kind and control
        // points keep the default values.
        if (rec.nType != kTmSet) {
            return true;
        }
        TMLineInfo info;
        if (!m_project->GetLineInfo(record, info)) {
            return false;
        }
        line.line_kind = info.nKind;
        std::vector<TMSegmentInfo> segments;
        m_project->GetPolylineControlPoints(record, segments);
        for (const TMSegmentInfo& s : segments) {
            sGeoidControlPoint c;
            c.start[0] = s.x1;
            c.start[1] = s.y1;
            c.start[2] = s.z1;
            c.end[0] = s.x2;
            c.end[1] = s.y2;
            c.end[2] = s.z2;
            c.start_kp = s.dKp1;
            c.end_kp = s.dKp2;
            c.radius = s.dRadius;
            line.control_points.push_back(c);
        }
        return true;
    }

    int32_t CountObjectsOnLayer(const std::string& layer, int32_t kind) override
    {
        return m_project->CountObjectsOnLayer(layer.c_str(), kind);
    }
    bool CheckDtm(int32_t layer, int32_t* dtm) override { return m_project->CheckDtm(layer, dtm) != FALSE; }
    void SetLinkSettings(double angle_radians, double distance, bool keep) override
    {
        m_project->SetLinkSettings(angle_radians, distance, keep ? TRUE : FALSE);
    }
    void SetLayerDtm(int32_t layer, bool on) override { m_project->SetLayerDtm(layer, on ? TRUE : FALSE); }
    bool LinkDtm(int32_t layer, int32_t* dtm) override { return m_project->LinkDtm(layer, dtm) != FALSE; }
    bool GetDtmElevation(int32_t dtm, double x, double y, double* z) override
    {
        return m_project->GetDtmElevation(dtm, x, y, z) != FALSE;
    }

    int32_t NewLine(const std::string& name, int32_t layer, int32_t colour, const double first[5],
                    const double second[5]) override
    {
        // A negative layer is refused before anything is drawn, so the project stays unchanged.
        if (layer < 0) {
            return -1;
        }
        // The engine takes the points as one flat array: (1, 2, 3) and (4, 5, 6) become {1, 2, 3,
        // 4, 5, 6}. KP and value have no place in it, so WriteVertex adds them afterwards.
        const double xyz[6] = {first[0], first[1], first[2], second[0], second[1], second[2]};
        const int32_t set = m_project->NewLine(xyz, 2, name.c_str(), layer, colour);
        if (set <= 0) {
            return -1;
        }
        if (!WriteVertex(*m_project, set, 1, first) || !WriteVertex(*m_project, set, 2, second)) {
            return -1;
        }
        return set;
    }

    bool AppendVertex(int32_t record, const double vertex[5]) override
    {
        TMRecInfo rec;
        // Only an existing set record can be extended, and its layer, needed for the append, comes
        // from the same query.
        if (record <= 0 || !m_project->GetRecInfo(record, rec) || rec.nType != kTmSet) {
            return false;
        }
        // New points go to the current layer: the line's own, for the time of the append.
        const int32_t current = m_project->GetCurrentLayerIndex();
        m_project->SetCurrentLayerIndex(rec.nLayer);
        const int32_t set = m_project->AddPointsToSet(record, &vertex[0], &vertex[1], &vertex[2], 1);
        // The former layer is restored before the result is checked, so a failed append does not
        // leave later points going to the wrong layer.
        m_project->SetCurrentLayerIndex(current);
        TMRecInfo after;
        // The record is read again for its new point count, which is the position of the appended
        // vertex: a line that had 2 points now reports 3, and position 3 receives the KP and
        // value.
        if (set != record || !m_project->GetRecInfo(record, after)) {
            return false;
        }
        return WriteVertex(*m_project, record, after.nCount, vertex);
    }

    bool CloseLine(int32_t record) override { return m_project->CloseLine(record) != FALSE; }

    bool SaveProject(const std::string& file) override
    {
        return m_project->SaveProject(file.c_str(), 1, FALSE) != FALSE;
    }

    std::unique_ptr<CGeoidProfileImport> NewProfileImport(const std::string& source) override
    {
        // The line source's empty "GEOIDPOINTS" layer makes way for the model's own: the importer
        // keeps (and builds no model over) a layer that holds anything.
        TMLayerInfo points;
        points.nIndex = m_project->FindLayer(kPointLayerName);
        // Requiring an index above 0 means that layer 0 is never deleted, and a layer that holds
        // objects is left in place.
        if (points.nIndex > 0 && m_project->GetLayerInfo(points) && points.nObjects == 0) {
            m_project->DeleteLayer(points.nIndex, FALSE);
        }
        return std::make_unique<CadProfileImport>(*m_project, source, m_sApplication);
    }

private:
    std::unique_ptr<CTMProjectFile> m_project;
    std::string m_sApplication;
};

} // namespace

std::unique_ptr<CGeoidLineProject> CCadGeoidLineProjects::Open(const std::string& file) const
{
    std::error_code error;
    // The overload with an error code reports a file system failure as false instead of throwing,
    // so such a path also gives null.
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
        return nullptr;
    }
    // The engine status is not examined here; callers must ask Status() before they use the
    // project.
    return std::make_unique<CadGeoidLineProject>(std::make_unique<CTMProjectFile>(file.c_str(), TRUE, FALSE, TRUE),
                                                 m_sApplication);
}

std::unique_ptr<CGeoidLineProject> CCadGeoidLineProjects::CreateScratch() const
{
    auto project = std::make_unique<CTMProjectFile>(nullptr, TRUE, FALSE, TRUE);
    // Unlike Open, a scratch project with a non-zero status is dropped, so a non-null result had
    // status 0 when made.
    if (project->m_nStatus != 0) {
        return nullptr;
    }
    return std::make_unique<CadGeoidLineProject>(std::move(project), m_sApplication);
}

void InstallCadGeoidLineProjects(const std::string& application)
{
    // Installed projects live as long as the process: a replaced one may still be in use.
    static std::mutex lock;
    // The vector holds pointers, so when it grows the objects themselves stay where they are and
    // the address given to SetGeoidLineProjects remains valid.
    static std::vector<std::unique_ptr<CCadGeoidLineProjects>> installed;
    // The lock covers both the insertion and the publication, so with concurrent calls the last
    // object added is also the one in force.
    const std::lock_guard<std::mutex> guard(lock);
    installed.push_back(std::make_unique<CCadGeoidLineProjects>(application));
    SetGeoidLineProjects(installed.back().get());
}
