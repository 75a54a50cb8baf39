#include "session/cad_line_conversions.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// An in-memory project: elements as vertex lists.
class MemoryProject : public ICadLineProject {
public:
    struct Element {
        bool point = false;
        std::string name;
        uint32_t colour = 0;
        std::vector<sCadVertex> vertices;
    };
    std::string current;
    std::map<int32_t, Element> elements;
    int32_t writes = 0;

    void SetCurrentName(const std::string& name) override { current = name; }
    int32_t NewPoint(const sCadVertex& point, const std::string& name, uint32_t colour) override
    {
        const auto record = static_cast<int32_t>(elements.size()) + 1;
        elements[record] = {true, name, colour, {point}};
        return record;
    }
    int32_t NewLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                    const std::string& name, uint32_t colour) override
    {
        const auto record = static_cast<int32_t>(elements.size()) + 1;
        Element e{false, name, colour, {}};
        for (size_t i = 0; i < x.size(); ++i) {
            sCadVertex v;
            v.x = x[i];
            v.y = y[i];
            v.z = z[i];
            e.vertices.push_back(v);
        }
        elements[record] = e;
        return record;
    }
    bool GetLineInfo(int32_t record, sCadLineInfo& info) override
    {
        const auto it = elements.find(record);
        if (it == elements.end()) {
            return false;
        }
        info.project_text = current;
        info.name = it->second.name;
        info.colour_index = it->second.colour;
        info.line_type = it->second.point ? 0 : (it->second.vertices.size() == 2 ? 1 : 2);
        return true;
    }
    bool GetSetPoint(int32_t record, int32_t vertex, sCadVertex& point) override
    {
        auto& v = elements[record].vertices;
        if (vertex < 1 || vertex > static_cast<int32_t>(v.size())) {
            return false;
        }
        point = v[static_cast<size_t>(vertex - 1)];
        return true;
    }
    bool SetLinePointInfo(int32_t record, int32_t vertex, const sCadVertex& point) override
    {
        elements[record].vertices[static_cast<size_t>(vertex - 1)] = point;
        ++writes;
        return true;
    }
    bool GetPointCoordinates(int32_t record, sCadVertex& point) override
    {
        point = elements[record].vertices.at(0);
        return true;
    }
    bool SetPointXyz(int32_t record, const sCadVertex& point) override
    {
        elements[record].vertices.at(0) = point;
        ++writes;
        return true;
    }
    std::vector<sLinePoint> GetPolylineControlPoints(int32_t record) override
    {
        std::vector<sLinePoint> out;
        const auto& v = elements[record].vertices;
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            sLinePoint p{};
            p.start_x = v[i].x;
            p.start_y = v[i].y;
            p.start_z = v[i].z;
            p.end_x = v[i + 1].x;
            p.end_y = v[i + 1].y;
            p.end_z = v[i + 1].z;
            p.start_km = v[i].kp;
            p.end_km = v[i + 1].kp;
            p.radius = v[i].radius1;
            p.attr1 = v[i].attr1;
            p.attr2 = v[i].attr2;
            out.push_back(p);
        }
        return out;
    }
    void InsertArcMidpoints(int32_t) override {}
    void SyncPoints(int32_t) override {}
};

Vexlo::CSurveyLine CadRoute()
{
    std::vector<Vexlo::sSectionDef> defs(3);
    defs[0] = {0, 0, 0, 0, 100, 0, 0, 0, 100, {{Vexlo::kAttrSos1, 1}, {Vexlo::kAttrSos2, 2}, {Vexlo::kAttrEos1, 9}}};
    defs[1] = {0, 100, 0, 100, 100, 0, 0, 100, 200, {{Vexlo::kAttrSos1, 3}, {Vexlo::kAttrSos2, 4}}};
    defs[2] = {100, 100, 0, 100, 0, 0, 0, 200, 300,
               {{Vexlo::kAttrSos1, 5}, {Vexlo::kAttrSos2, 6}, {Vexlo::kAttrEos1, 7}, {Vexlo::kAttrEos2, 8}}};
    Vexlo::CSurveyLine route;
    route.SetSections(defs);
    route.name = "/db/lines.ldb";
    route.description = "Route A";
    return route;
}

TEST(CadLineConversions, RouteToElementAndBack)
{
    MemoryProject project;
    Vexlo::CSurveyLine route = CadRoute();
    const int32_t record = SurveyLineToCadElement(route, project);
    const auto& vertices = project.elements[record].vertices;
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(project.current, "/db/lines.ldb");
    EXPECT_DOUBLE_EQ(vertices[1].kp, 0.1);      // the second section's start KP
    EXPECT_DOUBLE_EQ(vertices[1].attr1, 3.0);   // and its start attributes
    EXPECT_DOUBLE_EQ(vertices[3].kp, 0.3);
    EXPECT_DOUBLE_EQ(vertices[3].attr2, 8.0);   // the last section's end attributes

    Vexlo::CSurveyLine back;
    ASSERT_TRUE(CadElementToSurveyLine(project, record, back));
    EXPECT_EQ(back.name, "/db/lines.ldb");
    EXPECT_EQ(back.description, "Route A");
    EXPECT_EQ(back.line_id, record);
    ASSERT_EQ(back.sections.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.sections[i].end, route.sections[i].end);
        EXPECT_NEAR(back.sections[i].start.kp, route.sections[i].start.kp, 1e-9);
    }
    EXPECT_EQ(back.sections[0].Attribute(Vexlo::kAttrEos1), 3.0); // the next start's, not 9
    EXPECT_EQ(back.sections[2].Attribute(Vexlo::kAttrEos1), 0.0);
}

TEST(CadLineConversions, UpdateNeedsMatchingControlPoints)
{
    MemoryProject project;
    Vexlo::CSurveyLine route = CadRoute();
    const int32_t record = SurveyLineToCadElement(route, project);
    route.AddPoint(200, 0, 0); // four sections on an element with three
    project.writes = 0;
    EXPECT_FALSE(UpdateCadElementFromLine(route, project, record));
    EXPECT_EQ(project.writes, 0);
    Vexlo::CSurveyLine moved = CadRoute();
    moved.sections[2].SetPoints(100, 100, 0, 120, 0, 0);
    EXPECT_TRUE(UpdateCadElementFromLine(moved, project, record));
    EXPECT_DOUBLE_EQ(project.elements[record].vertices[3].x, 120.0);
    EXPECT_FALSE(UpdateCadElementFromLine(moved, project, 99)); // no such element

    Vexlo::CSurveyLine point;
    point.SetPoint(5, 6, 7, 1, 2);
    point.description = std::string(100, 'n');
    const int32_t p = SurveyLineToCadElement(point, project);
    EXPECT_EQ(project.elements[p].name.size(), 80u);
    Vexlo::CSurveyLine read;
    ASSERT_TRUE(CadElementToSurveyLine(project, p, read));
    EXPECT_EQ(read.line_type, Vexlo::LINE_TYPE_POINT);
    EXPECT_DOUBLE_EQ(read.sections[0].start.x, 5.0);
}

} // namespace
