// An in-memory CAD project for the session's tests: elements as vertex lists, writes counted.
#pragma once

#include "session/cad_line_conversions.h"

#include <map>
#include <string>
#include <vector>

namespace session_testing {

// An in-memory project: elements as vertex lists.
class MemoryProject : public ICadLineProject {
public:
    // The vertices are stored from index 0, while the methods that take a vertex number count from
    // 1. The point flag alone marks a point, since a line could also hold a single vertex.
    struct Element {
        bool point = false;
        std::string name;
        uint32_t colour = 0;
        std::vector<sCadVertex> vertices;
    };
    std::string current;
    std::map<int32_t, Element> elements;
    // Counts changes to existing elements through SetLinePointInfo and SetPointXyz; creating an
    // element does not raise it.
    int32_t writes = 0;

    void SetCurrentName(const std::string& name) override { current = name; }
    int32_t NewPoint(const sCadVertex& point, const std::string& name, uint32_t colour) override
    {
        // Records start at 1 and follow the map's size, so with three elements the next is 4. This
        // relies on elements never being erased: otherwise a number still in use could be handed
        // out again.
        const auto record = static_cast<int32_t>(elements.size()) + 1;
        elements[record] = {true, name, colour, {point}};
        return record;
    }
    int32_t NewLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                    const std::string& name, uint32_t colour) override
    {
        const auto record = static_cast<int32_t>(elements.size()) + 1;
        Element e{false, name, colour, {}};
        // The length of x decides the vertex count, so y and z must be at least as long.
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
        // Looking up with find keeps an unknown record from being inserted, and info is then left
        // untouched.
        const auto it = elements.find(record);
        if (it == elements.end()) {
            return false;
        }
        info.project_text = current;
        info.name = it->second.name;
        info.colour_index = it->second.colour;
        // Gives 0 for a point, 1 for a line of exactly two vertices and 2 for any other count.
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
        // The caller must pass a vertex from 1 to the vertex count, as the index is not checked
        // here.
        elements[record].vertices[static_cast<size_t>(vertex - 1)] = point;
        ++writes;
        return true;
    }
    bool GetPointCoordinates(int32_t record, sCadVertex& point) override
    {
        // An element without vertices makes at() throw std::out_of_range.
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
        // Writing the test as i + 1 < size avoids unsigned wrap-around on an empty list. Three
        // vertices give two sections, and none or one gives an empty result.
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
            // Radius and attributes come from the section's start vertex, so those of the last
            // vertex are not returned.
            p.radius = v[i].radius1;
            p.attr1 = v[i].attr1;
            p.attr2 = v[i].attr2;
            out.push_back(p);
        }
        return out;
    }
    // Does nothing, so the vertex list and the write count stay as they were.
    void InsertArcMidpoints(int32_t) override {}
    void SyncPoints(int32_t) override {}
};

} // namespace session_testing
