// The line source of a line geoid model: one survey line, or a centre line between two border
// lines, whose vertices carry the geoid height, kept in a CAD project with the layers
// "SURVEYLINES" (the lines) and "GEOIDPOINTS" (the corridor outline, whose DTM answers the
// heights). The CAD project is reached through `CGeoidLineProject`, which the CAD project
// adapter implements; the process's `CGeoidLineProjects` opens and creates projects.
#pragma once

#include "geodesy/heights/geoid_line_records.h"
#include "session/survey_line.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One control point of a project polyline: start and end vertices, KPs in kilometres, radius.
struct sGeoidControlPoint {
    double start[3] = {};
    double end[3] = {};
    double start_kp = 0.0;
    double end_kp = 0.0;
    double radius = 0.0;
};

// A polyline record of a project as the line source reads it.
struct sGeoidProjectLine {
    int32_t record = -1;
    int32_t record_type = 0; // 5 polyline
    int32_t layer = -1;
    int32_t colour = 0;      // EGA colour code
    std::string name;
    int32_t line_kind = 0;   // 0 point, 1 one segment, 2 longer polyline
    std::vector<sGeoidControlPoint> control_points;
};

// A river-profile import into a line project: its text lines in order; destroying it writes the
// collected cross profiles into the project as the model (the corridor outline on "GEOIDPOINTS"
// with its DTM, the left, centre and right lines on "SURVEYLINES").
class CGeoidProfileImport {
public:
    virtual ~CGeoidProfileImport() = default;
    virtual bool ParseLine(const std::string& line) = 0;
    // The number of cross profiles decoded so far.
    virtual int32_t CrossLines() const = 0;
};

class CGeoidLineProject {
public:
    virtual ~CGeoidLineProject() = default;
    // The engine's last code (0 success) and the lock status text of the project file.
    virtual int32_t Status() const = 0;
    virtual std::string LockStatus() const = 0;
    virtual int32_t GetNumLayers() = 0;
    // Name and number of objects of a layer; false when it cannot be read.
    virtual bool GetLayer(int32_t index, std::string& name, int32_t& objects) = 0;
    virtual int32_t GetOrCreateLayer(const std::string& name) = 0;
    virtual bool SetLayer(int32_t index, int32_t colour, int32_t style, bool visible) = 0;
    virtual int32_t GetObjectCount() = 0;
    // The record as a polyline; false when it is none or cannot be read.
    virtual bool GetLine(int32_t record, sGeoidProjectLine& line) = 0;
    virtual int32_t CountObjectsOnLayer(const std::string& layer, int32_t kind) = 0;
    virtual bool CheckDtm(int32_t layer, int32_t* dtm) = 0;
    virtual void SetLinkSettings(double angle_radians, double distance, bool keep) = 0;
    virtual void SetLayerDtm(int32_t layer, bool on) = 0;
    virtual bool LinkDtm(int32_t layer, int32_t* dtm) = 0;
    virtual bool GetDtmElevation(int32_t dtm, double x, double y, double* z) = 0;
    // A new two-vertex line (vertices with x, y, z, KP and value); its record number or -1.
    virtual int32_t NewLine(const std::string& name, int32_t layer, int32_t colour, const double first[5],
                            const double second[5]) = 0;
    virtual bool AppendVertex(int32_t record, const double vertex[5]) = 0;
    virtual bool CloseLine(int32_t record) = 0;
    virtual bool SaveProject(const std::string& file) = 0;
    // A river-profile import of the file `source` into this project; null when none can be made.
    virtual std::unique_ptr<CGeoidProfileImport> NewProfileImport(const std::string& source) = 0;
};

class CGeoidLineProjects {
public:
    virtual ~CGeoidLineProjects() = default;
    // An existing project file; null when it cannot be opened at all.
    virtual std::unique_ptr<CGeoidLineProject> Open(const std::string& file) const = 0;
    // A new project without a file (saved only under a name given to SaveProject).
    virtual std::unique_ptr<CGeoidLineProject> CreateScratch() const = 0;
};
// The process's projects (none until the CAD project adapter installs them); not owned.
void SetGeoidLineProjects(const CGeoidLineProjects* projects);
const CGeoidLineProjects* GetGeoidLineProjects();

class CGeoidLine final {
public:
    explicit CGeoidLine(const std::string& file_name);
    ~CGeoidLine();

    bool IsOpen() const { return m_pProject != nullptr && m_nPointLayer > 0; }
    // Discards the lines and the project.
    void Close();
    // The DTM elevation of the point layer; false without a DTM or where it has none.
    bool Elevation(double x, double y, double& z);
    // Loads the project of the file name (OpenShared of the source), then ArrangeLines.
    bool OpenShared();

    bool CreateConvertProject();
    bool CloseProject();
    bool CreateLines(int n);
    bool SwapLines(int a, int b);
    bool ArrangeLines();
    int32_t BuildCentreLine();
    bool HasLines() const;
    int32_t GetLineCount() const { return m_Lines.empty() ? 0 : m_nLineCount; }
    bool LoadProject(const std::string& file, bool report);
    // Looks the line and point layers up again by their names (after an import changed them);
    // false when the point layer is missing.
    bool FindLayers();
    bool SaveProject(const std::string& file, bool report);
    // Serialised line archives are not read: false for every file ("Could not read file" when
    // reporting a missing one); lines and project held before are discarded.
    bool LoadArchive(const std::string& file, bool report);
    bool LinkDtm(int enabled, int angle_deg, int distance, bool force);
    int32_t WriteLines();
    int32_t WriteOutline(double extension, double offset);
    int32_t CountLayerObjects(int32_t layer);
    static int32_t LineColour(int line);
    int32_t LineLayer(int line) const;
    bool AddLinePoint(int line, const sLinePointPair& points, int which);
    bool NewProjectLine(const std::string& name, const sLinePointPair& points, int32_t& record);
    bool AddProjectPoint(int32_t record, const sLinePointPair& points, int which);
    CGeoidLineProject* Project() { return m_pProject.get(); }
    std::string GetProjectFileName() const { return m_sFileName; }
    Vexlo::CSurveyLine& Line(int i) { return m_Lines[static_cast<size_t>(i)]; }

    std::string m_sFileName;
    double m_dFactor = 1.0;
    double m_dOffset = 0.0;
    int32_t m_nFileType = -1;
    int32_t m_nLineCount = 0;
    int32_t m_nDtm = -1;
    int32_t m_nLineLayer = -1;
    int32_t m_nPointLayer = -1;

private:
    // Discards the lines and the project when lines are held; false for an empty name, and for a
    // missing file (logging missing + file + after when reporting).
    bool DiscardAndFind(const std::string& file, bool report, const char* missing, const char* after);

    std::unique_ptr<CGeoidLineProject> m_pProject;
    std::vector<Vexlo::CSurveyLine> m_Lines;
};
