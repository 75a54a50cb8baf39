#include "session/cad_line_conversions.h"

#include "foundation/data/palette.h"

namespace {

constexpr size_t kCadElementNameLength = 80;

sCadVertex CadSectionStart(const Vexlo::CSection& s)
{
    sCadVertex v;
    v.x = s.start.x;
    v.y = s.start.y;
    v.z = s.start.z;
    v.kp = s.start.kp / 1000.0;
    v.radius1 = s.geometry.radius;
    v.attr1 = s.Attribute(Vexlo::kAttrSos1);
    v.attr2 = s.Attribute(Vexlo::kAttrSos2);
    return v;
}

} // namespace

int32_t SurveyLineToCadElement(Vexlo::CSurveyLine& line, ICadLineProject& project)
{
    project.SetCurrentName(line.name);
    const uint32_t colour = Vexlo::nearest_ega_color(line.colour);
    if (line.line_type == Vexlo::LINE_TYPE_POINT) {
        const Vexlo::CSection* s = line.GetSelectedSection(1);
        if (s == nullptr) {
            return -1;
        }
        sCadVertex p = CadSectionStart(*s);
        p.kp = 0.0;
        p.radius2 = 0.0;
        return project.NewPoint(p, line.description.substr(0, kCadElementNameLength), colour);
    }
    if (line.line_type != Vexlo::LINE_TYPE_LINE && line.line_type != Vexlo::LINE_TYPE_ROUTE) {
        return -1;
    }
    if (line.sections.empty()) {
        return -1;
    }
    std::vector<double> x{line.sections.front().start.x};
    std::vector<double> y{line.sections.front().start.y};
    std::vector<double> z{line.sections.front().start.z};
    for (const Vexlo::CSection& s : line.sections) {
        x.push_back(s.end.x);
        y.push_back(s.end.y);
        z.push_back(s.end.z);
    }
    const int32_t record = project.NewLine(x, y, z, line.description, colour);
    for (size_t i = 0; i < line.sections.size(); ++i) {
        const Vexlo::CSection& s = line.sections[i];
        const auto vertex = static_cast<int32_t>(i) + 1;
        sCadVertex v;
        if (project.GetSetPoint(record, vertex, v)) {
            v.kp = s.start.kp / 1000.0;
            v.radius1 = s.geometry.radius;
            v.attr1 = s.Attribute(Vexlo::kAttrSos1);
            v.attr2 = s.Attribute(Vexlo::kAttrSos2);
            project.SetLinePointInfo(record, vertex, v);
        }
        if (project.GetSetPoint(record, vertex + 1, v)) {
            v.kp = s.end.kp / 1000.0;
            v.attr1 = s.Attribute(Vexlo::kAttrEos1);
            v.attr2 = s.Attribute(Vexlo::kAttrEos2);
            project.SetLinePointInfo(record, vertex + 1, v);
        }
    }
    project.InsertArcMidpoints(record);
    return record;
}

bool UpdateCadElementFromLine(Vexlo::CSurveyLine& line, ICadLineProject& project, int32_t record)
{
    sCadLineInfo info;
    if (!project.GetLineInfo(record, info)) {
        return false;
    }
    if (line.line_type == Vexlo::LINE_TYPE_POINT) {
        sCadVertex p;
        const Vexlo::CSection* s = line.GetSelectedSection(1);
        if (s == nullptr || !project.GetPointCoordinates(record, p)) {
            return false;
        }
        p.x = s->start.x;
        p.y = s->start.y;
        p.z = s->start.z;
        p.radius1 = s->geometry.radius;
        p.radius2 = 0.0;
        project.SetPointXyz(record, p);
        project.InsertArcMidpoints(record);
        project.SyncPoints(record);
        return true;
    }
    if (line.line_type != Vexlo::LINE_TYPE_LINE && line.line_type != Vexlo::LINE_TYPE_ROUTE) {
        return false;
    }
    const std::vector<sLinePoint> controls = project.GetPolylineControlPoints(record);
    if (controls.empty() || controls.size() != line.sections.size()) {
        return false;
    }
    bool written = false;
    for (size_t i = 0; i < line.sections.size(); ++i) {
        const Vexlo::CSection& s = line.sections[i];
        const auto vertex = static_cast<int32_t>(i) + 1;
        sCadVertex v;
        if (project.GetSetPoint(record, vertex, v)) {
            const sCadVertex start = CadSectionStart(s);
            v.x = start.x;
            v.y = start.y;
            v.z = start.z;
            v.attr1 = start.attr1;
            v.attr2 = start.attr2;
            v.kp = start.kp;
            v.radius1 = start.radius1;
            written = project.SetLinePointInfo(record, vertex, v) || written;
        }
        if (project.GetSetPoint(record, vertex + 1, v)) {
            v.x = s.end.x;
            v.y = s.end.y;
            v.z = s.end.z;
            v.attr1 = s.Attribute(Vexlo::kAttrEos1);
            v.attr2 = s.Attribute(Vexlo::kAttrEos2);
            v.kp = s.end.kp / 1000.0;
            written = project.SetLinePointInfo(record, vertex + 1, v) || written;
        }
    }
    if (written) {
        project.InsertArcMidpoints(record);
        project.SyncPoints(record);
    }
    return written;
}

bool CadElementToSurveyLine(ICadLineProject& project, int32_t record, Vexlo::CSurveyLine& line)
{
    line.Reset();
    sCadLineInfo info;
    if (!project.GetLineInfo(record, info)) {
        return false;
    }
    line.SetProperties(info.project_text, info.name.substr(0, kCadElementNameLength), info.line_type, record,
                       Vexlo::ega_color(info.colour_index));
    if (info.line_type == Vexlo::LINE_TYPE_POINT) {
        sCadVertex p;
        if (project.GetPointCoordinates(record, p)) {
            line.SetPoint(p.x, p.y, p.z, p.attr1, p.attr2, p.radius1);
        }
    } else {
        const std::vector<sLinePoint> controls = project.GetPolylineControlPoints(record);
        if (!controls.empty()) {
            Vexlo::CSurveyLine converted;
            LinePointsToSurveyLine(controls.data(), controls.size(), converted);
            line.SetSections([&] {
                std::vector<Vexlo::sSectionDef> defs;
                for (int32_t i = 0; i < static_cast<int32_t>(converted.sections.size()); ++i) {
                    Vexlo::sSectionDef d;
                    converted.GetSectionDefinition(i, d);
                    defs.push_back(d);
                }
                return defs;
            }());
        }
    }
    return !line.sections.empty();
}
