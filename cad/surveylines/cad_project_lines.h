// Survey lines in CAD projects through the CAD engine's project adapter: the element form the
// session's line conversions write and read (ICadLineProject), the session's CAD elements, line
// databases of project files and offset lines.
#pragma once

#include "cad/project/tm_project_file.h"
#include "session/cad_line_conversions.h"
#include "session/session.h"

#include <string>
#include <vector>

namespace Vexlo::cad {

// ICadLineProject over an open project (not owned). Vertices count the points of a SET that are
// not radius points, from 1.
class CadLineProject : public ICadLineProject {
public:
    explicit CadLineProject(CTMProjectFile& project) : m_project(project) {}
    void SetCurrentName(const std::string& name) override { m_currentName = name; }
    int32_t NewPoint(const sCadVertex& point, const std::string& name, uint32_t colour_index) override;
    int32_t NewLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                    const std::string& name, uint32_t colour_index) override;
    bool GetLineInfo(int32_t record, sCadLineInfo& info) override;
    bool GetSetPoint(int32_t record, int32_t vertex, sCadVertex& point) override;
    bool SetLinePointInfo(int32_t record, int32_t vertex, const sCadVertex& point) override;
    bool GetPointCoordinates(int32_t record, sCadVertex& point) override;
    bool SetPointXyz(int32_t record, const sCadVertex& point) override;
    std::vector<sLinePoint> GetPolylineControlPoints(int32_t record) override;
    void InsertArcMidpoints(int32_t record) override;
    void SyncPoints(int32_t record) override;

private:
    // The SET position of a vertex, or 0.
    int32_t Position(int32_t record, int32_t vertex);
    CTMProjectFile& m_project;
    std::string m_currentName;
};

// The session's CAD elements over the engine.
class SessionCadElements : public ISessionCadElements {
public:
    bool LineToCadElement(const CSurveyLine& line, CTMProjectFile* project) override;
    bool CadElementToLine(CTMProjectFile* project, int32_t element, CSurveyLine& line) override;
};

// Line databases: CAD project files (".pro", any case): every stand-alone point and every SET;
// SGF files (".sgf", exactly): every named point, line and area of the file's groups that is not
// locked ('islk'), identified by its object id, coloured by its own or its group's 'lcol'. Points
// and area outlines of a group whose 'wkte' is "WGS84" are longitude and latitude: they are
// converted to the survey's grid through the session's transformation, and left out (logged)
// when there is none or it cannot convert them; lines of such a group are taken as they stand.
// An SGF file without a usable object gives false, as does any other file.
class SessionLineDatabases : public ISessionLineDatabases {
public:
    bool ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines) override;
    bool ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines,
                          const ISessionLineTransformation* transformation) override;
};

// Offset lines made by the engine in a scratch project.
class SessionLineOffsetter : public ISessionLineOffsetter {
public:
    bool OffsetLine(const CSurveyLine& line, double offset, CSurveyLine& result) override;
};

} // namespace Vexlo::cad
