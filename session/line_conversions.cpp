/*
 * Copies survey line sections to flat point records and back, scaling KPs between metres and
 * kilometres. Records carry only the start attributes, so the way back rebuilds end attributes
 * from the following record.
 */
#include "session/line_conversions.h"

bool SurveyLineToLinePoints(const std::vector<Vexlo::CSection>& sections, sLinePoint* points, size_t count)
{
    if (points == nullptr) {
        return false;
    }
    // Stops at the shorter of the two. With count 5 and 3 sections, records 3 and 4 keep their old
    // contents and the result is still true.
    for (size_t i = 0; i < count && i < sections.size(); ++i) {
        const Vexlo::CSection& s = sections[i];
        sLinePoint& p = points[i];
        p.start_x = s.start.x;
        p.start_y = s.start.y;
        p.start_z = s.start.z;
        p.end_x = s.end.x;
        p.end_y = s.end.y;
        p.end_z = s.end.z;
        p.start_km = s.start.kp * 0.001;
        p.end_km = s.end.kp * 0.001;
        p.radius = s.geometry.radius;
        p.attr1 = s.Attribute(Vexlo::kAttrSos1);
        p.attr2 = s.Attribute(Vexlo::kAttrSos2);
    }
    return count != 0;
}

bool LinePointsToSurveyLine(const sLinePoint* points, size_t count, Vexlo::CSurveyLine& line)
{
    if (count == 0 || points == nullptr) {
        return false;
    }
    line.SetProperties("", "", count == 1 ? Vexlo::LINE_TYPE_LINE : Vexlo::LINE_TYPE_ROUTE, -1,
                       Vexlo::color{1.0f, 1.0f, 0.0f, 1.0f});
    std::vector<Vexlo::sSectionDef> defs;
    defs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const sLinePoint& p = points[i];
        Vexlo::sSectionDef d;
        d.start_x = p.start_x;
        d.start_y = p.start_y;
        d.start_z = p.start_z;
        d.end_x = p.end_x;
        d.end_y = p.end_y;
        d.end_z = p.end_z;
        d.radius = p.radius;
        // 12.5 km becomes KP 12500, the inverse of the 0.001 factor used on the way out.
        d.start_kp = p.start_km * 1000.0;
        d.end_kp = p.end_km * 1000.0;
        d.attributes[Vexlo::kAttrSos1] = p.attr1;
        d.attributes[Vexlo::kAttrSos2] = p.attr2;
        // Must run before the push below, while defs.back() is still the previous section: record
        // 1's attributes close section 0.
        if (!defs.empty()) {
            defs.back().attributes[Vexlo::kAttrEos1] = p.attr1;
            defs.back().attributes[Vexlo::kAttrEos2] = p.attr2;
        }
        defs.push_back(std::move(d));
    }
    line.SetSections(defs);
    return line.sections.size() == count;
}
