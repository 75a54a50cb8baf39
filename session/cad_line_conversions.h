// Survey lines as elements of a CAD project: a point element for a point line, a polyline with
// values at its vertices ("kp" in kilometres, "radius1", "attr1", "attr2") for a single line or
// a route. The project is reached through ICadLineProject, which the CAD project engine
// implements.
#pragma once

#include "session/line_conversions.h"
#include "session/survey_line.h"

#include <cstdint>
#include <string>
#include <vector>

// One vertex of an element, or the point of a point element, with its values.
struct sCadVertex {
    double x = 0.0, y = 0.0, z = 0.0;
    double kp = 0.0; // kilometres
    double radius1 = 0.0;
    double radius2 = 0.0;
    double attr1 = 0.0;
    double attr2 = 0.0;
};

// What a line needs of an element: the project text (the current name, a database path), the
// element's name, its line type (0 point, 1 a polyline of one segment, 2 more) and colour index.
struct sCadLineInfo {
    std::string project_text;
    std::string name;
    int32_t line_type = 0;
    uint32_t colour_index = 0;
};

class ICadLineProject {
public:
    virtual ~ICadLineProject() = default;
    virtual void SetCurrentName(const std::string& name) = 0;
    // New elements on the current layer; their record numbers.
    virtual int32_t NewPoint(const sCadVertex& point, const std::string& name, uint32_t colour_index) = 0;
    virtual int32_t NewLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                            const std::string& name, uint32_t colour_index) = 0;
    virtual bool GetLineInfo(int32_t record, sCadLineInfo& info) = 0;
    // Vertices numbered from 1.
    virtual bool GetSetPoint(int32_t record, int32_t vertex, sCadVertex& point) = 0;
    virtual bool SetLinePointInfo(int32_t record, int32_t vertex, const sCadVertex& point) = 0;
    virtual bool GetPointCoordinates(int32_t record, sCadVertex& point) = 0;
    virtual bool SetPointXyz(int32_t record, const sCadVertex& point) = 0;
    virtual std::vector<sLinePoint> GetPolylineControlPoints(int32_t record) = 0;
    virtual void InsertArcMidpoints(int32_t record) = 0;
    virtual void SyncPoints(int32_t record) = 0;
};

// The record number of the new element; -1 for a line type other than 0, 1 and 2.
int32_t SurveyLineToCadElement(Vexlo::CSurveyLine& line, ICadLineProject& project);
// True when at least one point of the element was written.
bool UpdateCadElementFromLine(Vexlo::CSurveyLine& line, ICadLineProject& project, int32_t record);
// True when the line holds at least one section afterwards.
bool CadElementToSurveyLine(ICadLineProject& project, int32_t record, Vexlo::CSurveyLine& line);
