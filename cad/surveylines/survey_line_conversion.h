// CAD curves as planned survey lines and back. The visitor collects one record per vertex with
// the KP ('vxmp') and the two offsets ('sga1', 'sga2') of the curve's per-vertex columns (a
// missing value counts as 0); consecutive records become sections. Splines and elliptical arcs
// contribute nothing.
#pragma once

#include "cad/model/primitives.h"
#include "session/survey_line.h"

#include <memory>
#include <vector>

namespace Vexlo::cad::geom {

inline constexpr uint32_t kp_column = 0x76786D70;      // 'vxmp'
inline constexpr uint32_t offset1_column = 0x73676131; // 'sga1'
inline constexpr uint32_t offset2_column = 0x73676132; // 'sga2'

struct survey_point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double kp = 0.0;
    // Of the section starting here: 0 straight, > 0 clockwise arc, < 0 counter-clockwise.
    double radius = 0.0;
    double offset1 = 0.0;
    double offset2 = 0.0;
    // A whole circle of `radius` around (x, y).
    bool full_circle = false;
};

class surveyline_visitor : public visitor {
public:
    void visit(arc_3d& a) override;
    void visit(arc& a) override;
    void visit(line_3d& l) override;
    void visit(line& l) override;

    // Appends the record, or overwrites the last one when the two lie closer than sqrt(1e-5).
    void add_point(const survey_point& p);
    // The survey line of the records; closed appends a copy of the first record first.
    std::unique_ptr<CSurveyLine> make_survey_line(bool closed);

    std::vector<survey_point> points;
};

} // namespace Vexlo::cad::geom

namespace Vexlo::cad {

std::unique_ptr<CSurveyLine> survey_line_from_line(const line& l);
// One closed line per edge, described "inner edge" or "outer edge".
std::vector<std::unique_ptr<CSurveyLine>> survey_lines_from_area(const area& a);
// line_3d polylines for straight runs and arc_3d arcs, with the KPs and offsets as columns.
std::unique_ptr<line> line_from_survey_line(const CSurveyLine& s);

} // namespace Vexlo::cad
