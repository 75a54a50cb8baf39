// Polysegs: chains of lines and arcs built from SETs and PLINEs (arcs of a SET come from its radius
// points), offset, stationed and turned back into records.
//
// An arc runs from its start to its end over the minor arc of its signed radius: positive when the
// centre lies right of the chord from start to end (x east, y north), so the arc turns clockwise.
#include "cad/engine/engine_internal.h"

#include <algorithm>
#include <cmath>

using namespace Vexlo::TmEngine;

namespace {

// Result of arc_geometry. The sweep is in radians and unsigned, from 0 up to pi for a half circle;
// the turning direction is kept only in the sign of the element's radius, so callers apply that
// sign themselves.
struct ArcGeometry {
    double cx = 0.0, cy = 0.0, radius = 0.0, sweep = 0.0;
};

// Centre, |r| and sweep of an arc element; false when the chord does not fit the radius.
bool arc_geometry(const PolysegElement& e, ArcGeometry& g)
{
    // Half the chord and the radius form a right triangle whose third side is the distance from
    // the chord's midpoint to the centre. For (0,0) to (10,0) with radius +7.071, h is 5 and d is
    // 5, so the centre is (5,-5), right of the eastbound chord, and the sweep is 2 asin(5 /
    // 7.071), a quarter turn.
    const double dx = e.x2 - e.x1;
    const double dy = e.y2 - e.y1;
    const double c = std::hypot(dx, dy);
    const double r = std::fabs(e.radius);
    // The small factor lets a half circle pass when rounding makes its chord slightly longer than
    // the diameter. Such a chord is then cut to r by std::min, which keeps the argument of asin at
    // 1 or below.
    if (c <= 0.0 || r <= 0.0 || c > 2.0 * r * (1.0 + 1e-12)) {
        return false;
    }
    const double h = std::min(c * 0.5, r);
    const double d = std::sqrt(std::max(0.0, r * r - h * h));
    const double ux = dx / c;
    const double uy = dy / c;
    const double side = e.radius > 0.0 ? 1.0 : -1.0;
    // (uy, -ux) is the unit normal to the right of the chord, so a positive radius puts the centre
    // on the right and a negative one on the left.
    g.cx = (e.x1 + e.x2) * 0.5 + side * d * uy;
    g.cy = (e.y1 + e.y2) * 0.5 - side * d * ux;
    g.radius = r;
    g.sweep = 2.0 * std::asin(h / r);
    return true;
}

// Length in plan; heights do not count. An element whose radius does not fit its chord is measured
// as a straight line, in step with the other functions here, which also fall back to the chord
// when arc_geometry refuses.
double element_length(const PolysegElement& e)
{
    ArcGeometry g;
    if (e.radius != 0.0 && arc_geometry(e, g)) {
        return g.radius * g.sweep;
    }
    return std::hypot(e.x2 - e.x1, e.y2 - e.y1);
}

// Looks in the engine of the calling thread's context, so a handle is known only in the engine
// that issued it. No open project is needed.
Polyseg* find_polyseg(int32_t handle)
{
    auto& all = engine().polysegs;
    const auto it = all.find(handle);
    return it == all.end() ? nullptr : &it->second;
}

// Takes the polyseg over and issues the next handle. The counter only moves forward here, so
// deleting a polyseg does not make its handle come back for another one.
int32_t store(Polyseg p, int32_t* handle)
{
    Engine& e = engine();
    const int32_t h = e.next_polyseg++;
    e.polysegs[h] = std::move(p);
    *handle = h;
    return kTmOk;
}

// The tolerance grows with the size of the coordinate, because large map coordinates carry larger
// rounding errors: near 0 it is 1e-9, at x = 500000 about 0.0005. The first point alone sets the
// scale.
bool same_xy(double x1, double y1, double x2, double y2)
{
    return std::fabs(x1 - x2) <= 1e-9 * (1.0 + std::fabs(x1)) && std::fabs(y1 - y2) <= 1e-9 * (1.0 + std::fabs(y1));
}

} // namespace

// The azimuth runs clockwise from north in radians, from 0 up to 2 pi; that is why atan2 gets the
// east difference first. From (0,0) to (-1,0) atan2 gives -pi/2, which becomes 3 pi/2. Two equal
// points give azimuth 0 and distance 0.
int32_t TM_Inverse(double x1, double y1, double x2, double y2, double* azimuth, double* distance)
{
    if (azimuth == nullptr || distance == nullptr) {
        return kTmBadArgument;
    }
    double a = std::atan2(x2 - x1, y2 - y1);
    if (a < 0.0) {
        a += 2.0 * M_PI;
    }
    *azimuth = a;
    *distance = std::hypot(x2 - x1, y2 - y1);
    return kTmOk;
}

// Copies the geometry of a PLINE or SET into a new polyseg. The coordinates are taken as they are
// now, so later edits of the record or its points do not reach the polyseg. The optional outputs
// receive the number of elements and the record's type.
int32_t TM_ComputePolysegRec(int32_t record, int32_t mode, double, int32_t* a, int32_t* b, int32_t* polyseg)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (polyseg == nullptr) {
        return kTmBadArgument;
    }
    const Record* r = p->record(record);
    if (r == nullptr) {
        return kTmNoRecord;
    }
    Polyseg ps;
    ps.source_record = record;
    if (r->type == kTmPline) {
        const double z = r->data().elevation == kTmUndefinedHeight ? 0.0 : r->data().elevation;
        for (size_t i = 0; i + 1 < r->data().cps.size(); ++i) {
            ps.elements.push_back({r->data().cps[i][0], r->data().cps[i][1], z, r->data().cps[i + 1][0], r->data().cps[i + 1][1], z, 0.0});
        }
        // The closing side is added only from three control points on, since with two it would run
        // back over the first one. A closed PLINE of 4 points gives 3 elements plus this one.
        if (r->closed && r->data().cps.size() > 2) {
            ps.elements.push_back({r->data().cps.back()[0], r->data().cps.back()[1], z, r->data().cps[0][0], r->data().cps[0][1], z, 0.0});
        }
        // A single point becomes an element of length zero, so the polyseg is not empty and still
        // has a position to report.
        if (r->data().cps.size() == 1) {
            ps.elements.push_back({r->data().cps[0][0], r->data().cps[0][1], z, r->data().cps[0][0], r->data().cps[0][1], z, 0.0});
        }
    } else if (r->type == kTmSet) {
        const auto& pts = r->data().set_points;
        size_t i = 0;
        // Radius points ahead of the first real point have no start point to belong to and are
        // passed over.
        while (i < pts.size() && pts[i] < 0) {
            ++i;
        }
        // Each pass joins one real point to the next; a radius point between them makes the piece
        // an arc. The numbers {1, -5, 2, 3} give an arc from 1 to 2 about 5, then a line from 2 to
        // 3. With several radius points in a row the last one counts.
        while (i < pts.size()) {
            size_t j = i + 1;
            const PointEntry* centre = nullptr;
            while (j < pts.size() && pts[j] < 0) {
                centre = p->point(-pts[j]);
                if (centre == nullptr) {
                    return kTmNoPoint;
                }
                ++j;
            }
            if (j >= pts.size()) {
                break;
            }
            const PointEntry* s = p->point(pts[i]);
            const PointEntry* e = p->point(pts[j]);
            if (s == nullptr || e == nullptr) {
                return kTmNoPoint;
            }
            PolysegElement el{s->x, s->y, s->z, e->x, e->y, e->z, 0.0};
            if (centre != nullptr) {
                // The cross product of the chord with the direction to the centre is negative when
                // the centre lies on the right. With start (0,0), end (10,0) and centre (5,-5) it
                // is 10 * -5 = -50, so the radius is stored as +7.071.
                const double cross = (e->x - s->x) * (centre->y - s->y) - (e->y - s->y) * (centre->x - s->x);
                const double radius = std::hypot(s->x - centre->x, s->y - centre->y);
                el.radius = cross < 0.0 ? radius : -radius;
                ArcGeometry g;
                // The radius is measured from the start point only, so an end point off the circle
                // can leave a chord longer than the diameter. Such a piece is kept as a straight
                // line.
                if (!arc_geometry(el, g)) {
                    el.radius = 0.0;
                }
            }
            ps.elements.push_back(el);
            i = j;
        }
        // A SET with no pair of real points to join, such as one holding a single point, becomes
        // one element of length zero at its first point.
        if (ps.elements.empty() && !pts.empty()) {
            const PointEntry* s = p->point(std::abs(pts[0]));
            if (s == nullptr) {
                return kTmNoPoint;
            }
            ps.elements.push_back({s->x, s->y, s->z, s->x, s->y, s->z, 0.0});
        }
    } else {
        return kTmWrongType;
    }
    if (ps.elements.empty()) {
        return kTmGeometry;
    }
    const PolysegElement& first = ps.elements.front();
    const PolysegElement& last = ps.elements.back();
    // Closed by the record's flag or because the chain ends where it began. One element alone does
    // not count by coordinates, or a single point would pass as a closed ring.
    ps.closed = r->closed || (ps.elements.size() > 1 && same_xy(first.x1, first.y1, last.x2, last.y2));
    // Only mode 1 takes over the record's begin station; other modes start at 0.
    ps.begin_station = mode == 1 ? r->data().begin_station : 0.0;
    if (a != nullptr) {
        *a = static_cast<int32_t>(ps.elements.size());
    }
    if (b != nullptr) {
        *b = r->type;
    }
    return store(std::move(ps), polyseg);
}

// Starts with no elements, open and at station 0; TM_AddLine2Polyseg fills it.
int32_t TM_NewPolyseg(int32_t* polyseg)
{
    if (polyseg == nullptr) {
        return kTmBadArgument;
    }
    return store(Polyseg{}, polyseg);
}

int32_t TM_DeletePolyseg(int32_t polyseg)
{
    return engine().polysegs.erase(polyseg) == 1 ? kTmOk : kTmNoPolyseg;
}

int32_t TM_IsPolysegClosed(int32_t polyseg, int32_t* closed)
{
    const Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    if (closed == nullptr) {
        return kTmBadArgument;
    }
    *closed = ps->closed ? 1 : 0;
    return kTmOk;
}

// Appends the line as given. Its start is not compared with the end of the element before, so the
// caller supplies the pieces in order and end to end.
int32_t TM_AddLine2Polyseg(int32_t polyseg, double x1, double y1, double z1, double x2, double y2, double z2)
{
    Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    for (double v : {x1, y1, z1, x2, y2, z2}) {
        if (!std::isfinite(v)) {
            return kTmBadArgument;
        }
    }
    ps->elements.push_back({x1, y1, z1, x2, y2, z2, 0.0});
    return kTmOk;
}

// A positive offset moves to the right of the running direction, a negative one to the left. The
// result is a new polyseg with the source's begin station, closed flag and source record; the
// source stays as it is. The elements are first moved one by one, then joined at their corners,
// and stored last, so a refusal leaves no handle behind.
int32_t TM_OffsetPolyseg(int32_t polyseg, double offset, int32_t* offset_polyseg)
{
    const Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    if (offset_polyseg == nullptr || !std::isfinite(offset)) {
        return kTmBadArgument;
    }
    Polyseg out;
    out.begin_station = ps->begin_station;
    out.closed = ps->closed;
    out.source_record = ps->source_record;
    std::vector<PolysegElement> moved;
    for (const PolysegElement& e : ps->elements) {
        PolysegElement m = e;
        ArcGeometry g;
        if (e.radius != 0.0 && arc_geometry(e, g)) {
            // Right offset moves towards a centre on the right.
            const double r2 = e.radius > 0.0 ? g.radius - offset : g.radius + offset;
            // The arc would shrink to its centre or past it. A radius of +10 offset by 3 becomes
            // 7, one of -10 becomes 13, and +10 offset by 10 is refused together with the whole
            // polyseg.
            if (r2 <= 0.0) {
                return kTmGeometry;
            }
            const double k = r2 / g.radius;
            m.x1 = g.cx + (e.x1 - g.cx) * k;
            m.y1 = g.cy + (e.y1 - g.cy) * k;
            m.x2 = g.cx + (e.x2 - g.cx) * k;
            m.y2 = g.cy + (e.y2 - g.cy) * k;
            m.radius = e.radius > 0.0 ? r2 : -r2;
        } else {
            const double len = std::hypot(e.x2 - e.x1, e.y2 - e.y1);
            if (len <= 0.0) {
                continue; // a zero-length element has no direction to offset along
            }
            // The unit normal to the right of the line: for an eastbound line it is (0,-1),
            // pointing south.
            const double nx = (e.y2 - e.y1) / len;
            const double ny = -(e.x2 - e.x1) / len;
            m.x1 += offset * nx;
            m.y1 += offset * ny;
            m.x2 += offset * nx;
            m.y2 += offset * ny;
            m.radius = 0.0;
        }
        moved.push_back(m);
    }
    if (moved.empty()) {
        return kTmGeometry;
    }
    // Neighbouring lines meet at the intersection of their offsets (a mitre corner); any other gap
    // is bridged by a line.
    for (size_t i = 0; i + 1 < moved.size(); ++i) {
        PolysegElement& a = moved[i];
        PolysegElement& b = moved[i + 1];
        if (a.radius == 0.0 && b.radius == 0.0) {
            const double d1x = a.x2 - a.x1, d1y = a.y2 - a.y1;
            const double d2x = b.x2 - b.x1, d2y = b.y2 - b.y1;
            const double den = d1x * d2y - d1y * d2x;
            // The cross product is compared with the lengths of both lines, so the test depends on
            // their angle and not on their size. Lines in nearly the same or the opposite
            // direction have no usable intersection and are left as moved.
            if (std::fabs(den) > 1e-12 * std::hypot(d1x, d1y) * std::hypot(d2x, d2y)) {
                // Solves for the corner along the first line. (0,0)-(10,0)-(10,10) offset by 1
                // gives (0,-1)-(10,-1) and (11,0)-(11,10); t is 1.1 and both lines then meet at
                // (11,-1).
                const double t = ((b.x1 - a.x1) * d2y - (b.y1 - a.y1) * d2x) / den;
                a.x2 = b.x1 = a.x1 + t * d1x;
                a.y2 = b.y1 = a.y1 + t * d1y;
            }
        }
    }
    for (size_t i = 0; i < moved.size(); ++i) {
        out.elements.push_back(moved[i]);
        if (i + 1 < moved.size() && !same_xy(moved[i].x2, moved[i].y2, moved[i + 1].x1, moved[i + 1].y1)) {
            out.elements.push_back({moved[i].x2, moved[i].y2, moved[i].z2, moved[i + 1].x1, moved[i + 1].y1,
                                    moved[i + 1].z1, 0.0});
        }
    }
    return store(std::move(out), offset_polyseg);
}

// Changes only the station at which the polyseg begins; TM_LocateStationOnPolyseg subtracts it
// from the station asked for.
int32_t TM_StationPolyseg(int32_t polyseg, double begin_station)
{
    Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    if (!std::isfinite(begin_station)) {
        return kTmBadArgument;
    }
    ps->begin_station = begin_station;
    return kTmOk;
}

int32_t TM_GetPolysegBegStation(int32_t polyseg, double* begin_station)
{
    const Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    if (begin_station == nullptr) {
        return kTmBadArgument;
    }
    *begin_station = ps->begin_station;
    return kTmOk;
}

// Gives the position at a station and the unit direction of travel there as east and north parts.
// A station before the beginning or past the end is not found, with a tolerance of 1e-9 at both
// ends.
int32_t TM_LocateStationOnPolyseg(int32_t polyseg, double station, double* x, double* y, double* z, double* east,
                                  double* north)
{
    const Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    if (x == nullptr || y == nullptr || z == nullptr || east == nullptr || north == nullptr || !std::isfinite(station)) {
        return kTmBadArgument;
    }
    double s = station - ps->begin_station;
    if (s < -1e-9) {
        return kTmNotFound;
    }
    // Uses up whole elements until the rest falls inside one. With begin station 100 and lines of
    // 10 and 20, station 115 leaves 15, then 5 on the second line, so t is 0.25. A station exactly
    // on a joint belongs to the element that ends there, which also decides the direction.
    for (size_t i = 0; i < ps->elements.size(); ++i) {
        const PolysegElement& e = ps->elements[i];
        const double len = element_length(e);
        if (s > len + 1e-9 && i + 1 < ps->elements.size()) {
            s -= len;
            continue;
        }
        if (s > len + 1e-9) {
            return kTmNotFound;
        }
        const double t = len > 0.0 ? std::clamp(s / len, 0.0, 1.0) : 0.0;
        *z = e.z1 + t * (e.z2 - e.z1);
        ArcGeometry g;
        if (e.radius != 0.0 && arc_geometry(e, g)) {
            const double side = e.radius > 0.0 ? 1.0 : -1.0;
            // A positive radius turns clockwise, so the angle falls from that of the start point
            // as t grows; a negative radius makes it rise. The direction is the tangent for that
            // same turn.
            const double a = std::atan2(e.y1 - g.cy, e.x1 - g.cx) - side * t * g.sweep;
            *x = g.cx + g.radius * std::cos(a);
            *y = g.cy + g.radius * std::sin(a);
            *east = side * std::sin(a);
            *north = -side * std::cos(a);
        } else {
            *x = e.x1 + t * (e.x2 - e.x1);
            *y = e.y1 + t * (e.y2 - e.y1);
            // An element of length zero has no direction of its own, so north is reported, which
            // also avoids dividing by zero.
            if (len > 0.0) {
                *east = (e.x2 - e.x1) / len;
                *north = (e.y2 - e.y1) / len;
            } else {
                *east = 0.0;
                *north = 1.0;
            }
        }
        return kTmOk;
    }
    return kTmNotFound;
}

int32_t TM_AreaOfPolyseg(int32_t polyseg, double* area, double* out1, double* out2, int32_t* value)
{
    const Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    if (area == nullptr) {
        return kTmBadArgument;
    }
    // Sums the cross products of the chords for twice the signed area, and corrects separately for
    // the segments between arcs and chords. Three sides of a square, (0,0)-(10,0)-(10,10)-(0,10),
    // sum to 200 and so give area 100, with length 30 and closing side 10.
    double twice = 0.0;
    double length = 0.0;
    double bulges = 0.0;
    for (const PolysegElement& e : ps->elements) {
        twice += e.x1 * e.y2 - e.x2 * e.y1;
        length += element_length(e);
        ArcGeometry g;
        if (e.radius != 0.0 && arc_geometry(e, g)) {
            // An arc turning clockwise bulges to the left of its chord: into a counter-clockwise ring.
            const double segment = 0.5 * g.radius * g.radius * (g.sweep - std::sin(g.sweep));
            bulges += e.radius > 0.0 ? -segment : segment;
        }
    }
    const PolysegElement& first = ps->elements.front();
    const PolysegElement& last = ps->elements.back();
    // Adds the side from the last point back to the first, so the area is that of the closed ring
    // even when the chain is open. The first length output includes this side, the second does
    // not.
    twice += last.x2 * first.y1 - first.x1 * last.y2;
    const double closing = std::hypot(first.x1 - last.x2, first.y1 - last.y2);
    *area = std::fabs(0.5 * twice + bulges);
    if (out1 != nullptr) {
        *out1 = length + closing;
    }
    if (out2 != nullptr) {
        *out2 = length;
    }
    if (value != nullptr) {
        *value = 0;
    }
    return kTmOk;
}

// Turns a polyseg into a new SET or PLINE on the given layer; other types are refused. The view
// comes from the source record, or is 0 when that record is not live. A SET keeps arcs through
// radius points, a PLINE has them broken into chords.
int32_t TM_PolysegToRec(int32_t polyseg, int32_t, int32_t, int32_t, int32_t source, int32_t, int32_t type,
                        int32_t value_c, int32_t layer, int32_t colour, int32_t value_a, int32_t* created)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    const Polyseg* ps = find_polyseg(polyseg);
    if (ps == nullptr) {
        return kTmNoPolyseg;
    }
    if (created == nullptr || ps->elements.empty()) {
        return kTmBadArgument;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    const Record* src = p->record(source);
    const int32_t view = src != nullptr ? src->view : 0;
    const std::vector<PolysegElement> elements = ps->elements;
    const bool closed = ps->closed;
    if (type == kTmSet) {
        std::vector<int32_t> numbers;
        auto add_point = [&](double x, double y, double z, bool radius_point) -> int32_t {
            int32_t number = 0;
            const int32_t rec = new_point(*p, x, y, z, layer, view, &number);
            if (rec < 0) {
                return rec;
            }
            if (radius_point) {
                p->records[static_cast<size_t>(rec - 1)].name = "RP";
            }
            numbers.push_back(radius_point ? -number : number);
            return 0;
        };
        // Each element adds its start point and, for an arc, its centre as a negative number; the
        // last end point follows after the loop. An arc and then a line give {1, -2, 3, 4} in a
        // project without points. The layer was checked above, so a failure here can only be a
        // limit.
        for (const PolysegElement& e : elements) {
            if (add_point(e.x1, e.y1, e.z1, false) < 0) {
                return kTmLimit;
            }
            ArcGeometry g;
            if (e.radius != 0.0 && arc_geometry(e, g) && add_point(g.cx, g.cy, e.z1, true) < 0) {
                return kTmLimit;
            }
        }
        const PolysegElement& last = elements.back();
        // A ring that meets its start repeats the first point number instead of creating a second
        // point at the same place: a triangle gives {1, 2, 3, 1}.
        if (closed && elements.size() > 1 && same_xy(last.x2, last.y2, elements.front().x1, elements.front().y1)) {
            numbers.push_back(numbers.front());
        } else if (add_point(last.x2, last.y2, last.z2, false) < 0) {
            return kTmLimit;
        }
        const int32_t rec = new_record(*p, kTmSet, layer, view);
        if (rec < 0) {
            return -rec;
        }
        // The reference is taken only after all points and the SET exist, because adding records
        // can move the whole array.
        Record& r = p->records[static_cast<size_t>(rec - 1)];
        r.edit().set_points = numbers;
        r.colour = colour;
        r.value_a = value_a;
        r.value_c = value_c;
        r.edit().begin_station = ps->begin_station;
        r.closed = closed;
        *created = rec;
        return kTmOk;
    }
    if (type == kTmPline) {
        std::vector<double> xy;
        for (const PolysegElement& e : elements) {
            xy.push_back(e.x1);
            xy.push_back(e.y1);
            ArcGeometry g;
            if (e.radius != 0.0 && arc_geometry(e, g)) {
                // Arcs become chords of at most 5 degrees.
                const int32_t n = std::max(2, static_cast<int32_t>(std::ceil(g.sweep / (M_PI / 36.0))));
                const double side = e.radius > 0.0 ? 1.0 : -1.0;
                const double a0 = std::atan2(e.y1 - g.cy, e.x1 - g.cx);
                // Only the points between the ends are added: the start is already in the list and
                // the end comes from the next element or from after the loop. A sweep of 12
                // degrees gives n = 3 and two points, 4 degrees apart.
                for (int32_t k = 1; k < n; ++k) {
                    const double a = a0 - side * g.sweep * k / n;
                    xy.push_back(g.cx + g.radius * std::cos(a));
                    xy.push_back(g.cy + g.radius * std::sin(a));
                }
            }
        }
        xy.push_back(elements.back().x2);
        xy.push_back(elements.back().y2);
        const int32_t code = TM_NewPlineRec(layer, view, static_cast<int32_t>(xy.size() / 2), xy.data(), created);
        if (code == kTmOk) {
            Record& r = p->records[static_cast<size_t>(*created - 1)];
            r.colour = colour;
            r.value_a = value_a;
            r.value_c = value_c;
            r.edit().begin_station = ps->begin_station;
            r.edit().elevation = elements.front().z1;
        }
        return code;
    }
    return kTmUnsupported;
}
