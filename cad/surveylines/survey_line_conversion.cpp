/*
 * Turns curves into survey line sections and sections back into curves. Going in, each curve adds
 * records to the visitor's shared points list, and make_survey_line then pairs neighbouring
 * records, so the curves must be visited in order before it is called. A record's radius belongs
 * to the section that leaves it. Going back, straight sections gather in one polyline until an arc
 * or the end of the line closes it.
 */
#include "cad/surveylines/survey_line_conversion.h"

#include <cmath>

namespace Vexlo::cad::geom {
namespace {

double column_value(const vertex_attributes& c, uint32_t key, size_t i)
{
    const auto found = c.double_columns.find(key);
    if (found == c.double_columns.end() || i >= found->second.size()) {
        return 0.0;
    }
    return found->second[i];
}

survey_point vertex_record(const vertex_attributes& c, size_t i, double x, double y, double z, double radius)
{
    return {x, y, z, column_value(c, kp_column, i), radius, column_value(c, offset1_column, i),
            column_value(c, offset2_column, i), false};
}

template <class Arc>
void visit_arc(surveyline_visitor& v, const Arc& a, double centre_z, double start_z, double end_z)
{
    const double r = a.radius;
    const double s = a.counter_clockwise ? -r : r;
    // The two ends of a whole turn would coincide, and add_point would merge them into one record
    // of radius 0. A circle therefore becomes a single flagged record at its centre.
    if (a.start_angle == 0.0 && a.end_angle == full_circle_angle) {
        survey_point p = vertex_record(a, 0, a.centre.x, a.centre.y, centre_z, s);
        p.full_circle = true;
        v.add_point(p);
        return;
    }
    // Sine goes to x and cosine to y, so angles run clockwise from north: centre (0, 0), radius 10
    // and angle pi/2 give (10, 0). The end record's radius of 0 makes the next section straight
    // unless another arc starts there.
    v.add_point(vertex_record(a, 0, a.centre.x + r * std::sin(a.start_angle), a.centre.y + r * std::cos(a.start_angle),
                              start_z, s));
    v.add_point(
        vertex_record(a, 1, a.centre.x + r * std::sin(a.end_angle), a.centre.y + r * std::cos(a.end_angle), end_z, 0.0));
}

} // namespace

void surveyline_visitor::add_point(const survey_point& p)
{
    if (!points.empty()) {
        const survey_point& last = points.back();
        const double d2 = (p.x - last.x) * (p.x - last.x) + (p.y - last.y) * (p.y - last.y) + (p.z - last.z) * (p.z - last.z);
        // Overwriting is what joins curves: an arc's end record gives way to the start of the next
        // curve, whose radius, KP and offsets then count. A gap of 0.003 (square 9e-6) merges;
        // 0.004 (1.6e-5) does not.
        if (d2 < 1e-5) {
            points.back() = p;
            return;
        }
    }
    points.push_back(p);
}

void surveyline_visitor::visit(line& l)
{
    for (size_t i = 0; i < l.vertices.size(); ++i) {
        add_point(vertex_record(l, i, l.vertices[i].x, l.vertices[i].y, 0.0, 0.0));
    }
}

void surveyline_visitor::visit(line_3d& l)
{
    for (size_t i = 0; i < l.vertices.size(); ++i) {
        add_point(vertex_record(l, i, l.vertices[i].x, l.vertices[i].y, l.vertices[i].z, 0.0));
    }
}

void surveyline_visitor::visit(arc& a) { visit_arc(*this, a, 0.0, 0.0, 0.0); }

void surveyline_visitor::visit(arc_3d& a) { visit_arc(*this, a, a.centre.z, a.start.z, a.end.z); }

// A lone record that is not a circle gives a line without sections, not null. Closing adds to
// points, so call this once per visitor.
std::unique_ptr<CSurveyLine> surveyline_visitor::make_survey_line(bool closed)
{
    auto line = std::make_unique<CSurveyLine>();
    if (points.size() >= 2) {
        if (closed) {
            // The closing section runs back to the first KP: records at 0, 10 and 20 end with a
            // section from 20 to 0.
            survey_point first = points.front();
            first.full_circle = false;
            points.push_back(first);
        }
        std::vector<sSectionDef> definitions;
        for (size_t i = 1; i < points.size(); ++i) {
            const survey_point& p = points[i - 1];
            const survey_point& c = points[i];
            sSectionDef d;
            d.start_x = p.x;
            d.start_y = p.y;
            d.start_z = p.z;
            d.end_x = c.x;
            d.end_y = c.y;
            d.end_z = c.z;
            d.radius = p.radius;
            d.start_kp = p.kp;
            d.end_kp = c.kp;
            d.attributes = {{kAttrSos1, p.offset1}, {kAttrSos2, p.offset2}, {kAttrEos1, c.offset1}, {kAttrEos2, c.offset2}};
            definitions.push_back(std::move(d));
        }
        line->SetSections(definitions);
    } else if (points.size() == 1 && points.front().full_circle) {
        const survey_point& p = points.front();
        line->SetProperties("", "", 0, 0, color{0.0f, 0.0f, 0.0f, 1.0f});
        // A circle: one section of zero length at the centre carrying the radius.
        line->SetPoint(p.x, p.y, p.z, p.offset1, p.offset2, p.radius);
    }
    return line;
}

} // namespace Vexlo::cad::geom

namespace Vexlo::cad {

std::unique_ptr<CSurveyLine> survey_line_from_line(const line& l)
{
    // One visitor takes all the curves, so a gap between two of them, say from (10, 0) to (20, 0),
    // becomes a straight section.
    geom::surveyline_visitor v;
    for (const geom::primitive& c : l.curves) {
        const_cast<geom::primitive&>(c).accept(v); // visitors of curves take them by reference; v only reads
    }
    return v.make_survey_line(false);
}

std::vector<std::unique_ptr<CSurveyLine>> survey_lines_from_area(const area& a)
{
    std::vector<std::unique_ptr<CSurveyLine>> lines;
    for (const area_edge& edge : a.edges) {
        geom::surveyline_visitor v;
        for (const geom::primitive& c : edge.curves) {
            const_cast<geom::primitive&>(c).accept(v);
        }
        std::unique_ptr<CSurveyLine> s = v.make_survey_line(true);
        s->UpdateProperties("", edge.is_inner ? "inner edge" : "outer edge", 0, color{0.0f, 0.0f, 0.0f, 1.0f});
        lines.push_back(std::move(s));
    }
    return lines;
}

std::unique_ptr<line> line_from_survey_line(const CSurveyLine& s)
{
    auto result = std::make_unique<line>();
    geom::line_3d pending;
    // Vertices and columns must grow together, because a column value is matched to its vertex by
    // index.
    auto append_vertex = [&](const sSectionPoint& p, double kp, double o1, double o2) {
        pending.vertices.push_back({p.x, p.y, p.z});
        pending.double_columns[geom::kp_column].push_back(kp);
        pending.double_columns[geom::offset1_column].push_back(o1);
        pending.double_columns[geom::offset2_column].push_back(o2);
    };
    auto flush = [&] {
        if (!pending.vertices.empty()) {
            result->curves.push_back(pending.clone());
        }
        pending = geom::line_3d();
    };
    const auto count = static_cast<int32_t>(s.sections.size());
    for (int32_t i = 0; i < count; ++i) {
        sSectionPoint ps;
        sSectionPoint pe;
        double ks = 0, ke = 0, sos1 = 0, sos2 = 0, eos1 = 0, eos2 = 0;
        s.GetSection(i, &ps, &pe, &ks, &ke, &sos1, &sos2, &eos1, &eos2);
        sSectionDef definition;
        s.GetSectionDefinition(i, definition);
        const double r = definition.radius;
        const bool same = ps.x == pe.x && ps.y == pe.y && ps.z == pe.z;
        if (r != 0.0) {
            // A chord of zero length fixes no arc, so a section with a radius but equal ends adds
            // no curve.
            if (!same) {
                auto a = std::make_unique<geom::arc_3d>(
                    geom::arc_3d_from_chord({ps.x, ps.y, ps.z}, {pe.x, pe.y, pe.z}, r));
                a->double_columns[geom::kp_column] = {ks, ke};
                a->double_columns[geom::offset1_column] = {sos1, eos1};
                a->double_columns[geom::offset2_column] = {sos2, eos2};
                result->curves.push_back(a.release());
            }
            continue;
        }
        const vertex3d start{ps.x, ps.y, ps.z};
        if (pending.vertices.empty() || !(pending.vertices.back() == start)) {
            append_vertex(ps, ks, sos1, sos2);
        }
        // A vertex shared by two straight sections is left for the next section to append, so it
        // takes that section's start KP and offsets. Sections of KP 0 to 100 and 100 to 200 give
        // three vertices: 0, 100 and 200. The end is written here only before an arc, a gap or the
        // end of the line.
        bool next_arc = false;
        bool next_continues = false;
        if (i + 1 < count) {
            sSectionPoint ns;
            s.GetSection(i + 1, &ns, nullptr);
            sSectionDef nd;
            s.GetSectionDefinition(i + 1, nd);
            next_arc = nd.radius != 0.0;
            next_continues = !next_arc && ns.x == pe.x && ns.y == pe.y && ns.z == pe.z;
        }
        const vertex3d end{pe.x, pe.y, pe.z};
        if (!(pending.vertices.back() == end) && !next_continues) {
            append_vertex(pe, ke, eos1, eos2);
        }
        // Arcs go directly into the result, so the polyline before one must be stored first to
        // keep the curves in order.
        if (next_arc) {
            flush();
        }
    }
    // Stores the straight run at the end of the line; after a final arc there is nothing pending.
    flush();
    return result;
}

} // namespace Vexlo::cad
