// CTMProjectFile: line operations on PLINEs and SETs (segments, control points, radius points, kp
// values, moving, closing, reversing, offset and cross lines, short sections).
#include "cad/project/tm_project_file.h"

#include "numerics/arcs.h"
#include "numerics/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

double dist2d(const TMPointInfo& a, const TMPointInfo& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

} // namespace

// A height difference is combined with the plan length, which follows the arc when the radius is
// used. A plan length of 3 and a height difference of 4 give 5.
double TMSegmentLength(const TMSegmentInfo& s, bool use3d, bool useRadius)
{
    const double r = useRadius ? s.dRadius : 0.0;
    const double plan = ChordToArcLength(s.x1, s.y1, s.x2, s.y2, r);
    if (use3d && s.z2 != s.z1) {
        return std::sqrt(plan * plan + (s.z2 - s.z1) * (s.z2 - s.z1));
    }
    return plan;
}

double TMSegmentBearing(const TMSegmentInfo& s, bool useRadius)
{
    return BearingDegrees(s.x1, s.y1, s.x2, s.y2, useRadius ? s.dRadius : 0.0, true);
}

// The bearing is taken with radius 0, so it is that of the chord; useRadius affects the length
// only.
void TMSegmentLengthAndBearing(const TMSegmentInfo& s, double& length, double& bearing, bool use3d, bool useRadius)
{
    length = TMSegmentLength(s, use3d, useRadius);
    bearing = BearingDegrees(s.x1, s.y1, s.x2, s.y2, 0.0, true);
}

// ----- PLINE control points

BOOL CTMProjectFile::PutPlineSegment(int32_t pline, const TMSegmentInfo& segment, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(pline, rec) || rec.nType != kTmPline || n < 1 || n > rec.nCount) {
        return FALSE;
    }
    int32_t value = 0;
    double begin = 0.0;
    double elevation = 0.0;
    // A PLINE has one elevation in its header, so z1 becomes the height of the whole line and z2
    // is not stored. The header is read first to keep its other two values.
    if (Keep(TM_PlineGetHeader(pline, &value, &begin, &elevation)) != 0 ||
        Keep(TM_PlineSetHeader(pline, value, begin, segment.z1)) != 0 ||
        Keep(TM_PlineMoveCp(segment.x1, segment.y1, pline, n)) != 0) {
        return FALSE;
    }
    if (n + 1 <= rec.nCount && Keep(TM_PlineMoveCp(segment.x2, segment.y2, pline, n + 1)) != 0) {
        return FALSE;
    }
    double azimuth = 0.0;
    double distance = 0.0;
    return Keep(TM_Inverse(segment.x1, segment.y1, segment.x2, segment.y2, &azimuth, &distance)) == 0;
}

BOOL CTMProjectFile::PutPlineSegmentAndInfo(int32_t pline, const TMRecInfo& rec, const TMSegmentInfo& segment,
                                            int32_t n)
{
    const ContextScope context_scope(m_nContext);
    return PutRecInfo(pline, rec) && PutPlineSegment(pline, segment, n);
}

// The new point takes the start coordinates of segment n, so it needs moving afterwards to change
// the shape. n may be nCount + 1 to append; the segment read is then capped at nCount.
BOOL CTMProjectFile::AddPlineCp(int32_t pline, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(pline, rec) || rec.nType != kTmPline || n < 1 || n > rec.nCount + 1) {
        return FALSE;
    }
    TMSegmentInfo segment;
    if (!GetPlineSegment(pline, segment, std::min(n, rec.nCount))) {
        return FALSE;
    }
    return Keep(TM_PlineAddCp(segment.x1, segment.y1, pline, n)) == 0;
}

BOOL CTMProjectFile::DeletePlineCp(int32_t pline, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    // At least two control points must remain, so a line of two is refused.
    if (!GetRecInfo(pline, rec) || rec.nType != kTmPline || rec.nCount <= 2 || n < 1 || n > rec.nCount) {
        return FALSE;
    }
    return Keep(TM_PlineDeleteCp(pline, n)) == 0;
}

// ----- SET points

namespace {

// A snapshot of a SET's point list. A negative number marks a radius point, the centre of the arc
// between its neighbours. The snapshot goes stale as soon as points are inserted or deleted, so
// code that goes on after such a change has to read it again.
struct SetPoints {
    TMRecInfo rec;
    std::vector<int32_t> numbers; // signed, 1-based positions at index - 1
};

} // namespace

// Fails when the project has no attributes, when the record is not a SET or when a point number
// cannot be read. Being a free function, it writes the engine's code straight to m_nStatus.
static bool read_set(CTMProjectFile& project, int32_t set, SetPoints& view)
{
    if (!project.m_bAttributes || !project.GetRecInfo(set, view.rec) || view.rec.nType != kTmSet) {
        return false;
    }
    view.numbers.clear();
    for (int32_t n = 1; n <= view.rec.nCount; ++n) {
        int32_t number = 0;
        if ((project.m_nStatus = TM_GetSetPoint(set, n, &number)) != 0) {
            return false;
        }
        view.numbers.push_back(number);
    }
    return true;
}

// Writes both ends of a segment back to their points. The end is normally n + 1, or n + 2 when a
// radius point lies between: for numbers 12, -40, 13 and n = 1, the ends are positions 1 and 3.
// Two radius points in a row are refused.
BOOL CTMProjectFile::PutSetSegment(int32_t set, const TMSegmentInfo& segment, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    const int32_t count = v.rec.nCount;
    // The last point starts no segment, so it stands for the segment that ends there.
    if (n == count) {
        n = count - 1;
    }
    if (n < 1 || n > count || v.numbers[static_cast<size_t>(n - 1)] < 0) {
        return FALSE;
    }
    int32_t end = n + 1;
    if (end <= count && v.numbers[static_cast<size_t>(end - 1)] < 0) {
        ++end;
        if (end <= count && v.numbers[static_cast<size_t>(end - 1)] < 0) {
            return FALSE;
        }
    }
    if (end > count) {
        return FALSE;
    }
    TMPointInfo start;
    TMPointInfo stop;
    if (!GetSetPoint(set, start, n) || !GetSetPoint(set, stop, end)) {
        return FALSE;
    }
    start.x = segment.x1;
    start.y = segment.y1;
    start.z = segment.z1;
    start.attr.dKp = segment.dKp1;
    start.attr.dRadius1 = segment.dRadius;
    start.attr.dAttr1 = segment.dAttr1;
    start.attr.dAttr2 = segment.dAttr2;
    stop.x = segment.x2;
    stop.y = segment.y2;
    stop.z = segment.z2;
    stop.attr.dKp = segment.dKp2;
    stop.attr.dRadius1 = segment.dRadius;
    if (!PutPoint(start.nRecord, start) || !PutPoint(stop.nRecord, stop)) {
        return FALSE;
    }
    // The old centres no longer fit the moved ends. They are rebuilt from the stored radii, which
    // may change positions in the SET, so callers must not reuse earlier ones.
    return InsertRadiusPoints(set);
}

BOOL CTMProjectFile::PutSetSegmentAndInfo(int32_t set, const TMRecInfo& rec, const TMSegmentInfo& segment, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    return PutRecInfo(set, rec) && PutSetSegment(set, segment, n);
}

// With n inside the list, the new point is a copy of the point now at n and takes its position,
// while that point moves up. Otherwise it is a blank point on the SET's layer, put at the end.
BOOL CTMProjectFile::InsertSetPoint(int32_t set, int32_t n, BOOL radius_point)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v) || v.rec.nCount < 2) {
        return FALSE;
    }
    TMRecInfo rec;
    TMPointInfo point;
    if (n >= 1 && n <= v.rec.nCount) {
        // A radius point has to stay directly behind its arc's start. A point inserted between
        // them would break that pair.
        if (v.numbers[static_cast<size_t>(n - 1)] < 0) {
            Report(false, "Can not insert a new control point just before a radius point");
            return FALSE;
        }
        int32_t record = 0;
        if (Keep(TM_PtNum2PtRec(v.numbers[static_cast<size_t>(n - 1)], &record)) != 0 ||
            !GetPointCoordinates(record, rec, point)) {
            return FALSE;
        }
        std::memset(rec.szName, 0, sizeof rec.szName);
    } else {
        rec.nLayer = v.rec.nLayer;
    }
    rec.nType = kTmPoint;
    point.attr.nSetRec = set;
    // The copied radius is cleared, or the copy would start a second arc of its own.
    point.attr.dRadius1 = 0.0;
    if (radius_point) {
        std::snprintf(rec.szName, sizeof rec.szName, "RP");
    }
    const int32_t record = NewPoint(rec, point);
    if (record < 0) {
        return FALSE;
    }
    int32_t number = 0;
    if (Keep(TM_PtRec2PtNum(record, &number)) != 0) {
        return FALSE;
    }
    if (radius_point) {
        Keep(TM_SetRecInfo(record, 32, 0));
        // The minus sign in the SET's list is what marks the point as a radius point for the other
        // methods.
        number = -number;
    }
    const int32_t position = n >= 1 && n <= v.rec.nCount + 1 ? n : kTmSetAppend;
    return Keep(TM_SetAddPt(0, set, position, number)) == 0;
}

// Deletes positions from to to, along with the radius points whose arcs lose an end. In the list
// 1, -2, 3, -4, 5, deleting position 3 removes positions 2 to 4 and leaves 1 and 5. The radius of
// the point before a removed centre is cleared, so that the arc does not come back at the next
// rebuild.
BOOL CTMProjectFile::DeleteSetPoints(int32_t set, int32_t from, int32_t to)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    const int32_t count = v.rec.nCount;
    if (count <= 2 || from < 1 || from > count || to > count) {
        return FALSE;
    }
    // An end before the start means a single point; CloseLine relies on this by passing -1.
    if (to < from) {
        to = from;
    }
    auto number_at = [&](int32_t i) { return v.numbers[static_cast<size_t>(i - 1)]; };
    std::vector<int32_t> doomed;
    int32_t removed_radius = 0;
    // Records are gathered while the positions still hold. The sign is dropped because the engine
    // looks points up by their positive number.
    auto collect = [&](int32_t i) {
        int32_t record = 0;
        if (TM_PtNum2PtRec(std::abs(number_at(i)), &record) == 0) {
            doomed.push_back(record);
        }
    };
    for (int32_t i = from; i <= to; ++i) {
        collect(i);
        if (number_at(i) < 0) {
            ++removed_radius;
            if (i > 1) {
                TMPointInfo before;
                if (GetSetPoint(set, before, i - 1)) {
                    before.attr.dRadius1 = 0.0;
                    PutPoint(before.nRecord, before);
                }
            }
        }
    }
    // The point at from ends the arc whose centre lies just before it, so that centre goes too and
    // the arc's start becomes straight.
    if (from > 2 && number_at(from - 1) < 0) {
        collect(from - 1);
        ++removed_radius;
        --from;
        TMPointInfo before;
        if (GetSetPoint(set, before, from - 1)) {
            before.attr.dRadius1 = 0.0;
            PutPoint(before.nRecord, before);
        }
    }
    // The last deleted point starts the arc whose centre follows it, so this centre has no use
    // left. No radius needs clearing, as the start is deleted itself.
    if (to < count - 1 && number_at(to + 1) < 0) {
        collect(to + 1);
        ++removed_radius;
        ++to;
    }
    // The points are taken out of the SET first and their records are deleted afterwards, so the
    // SET does not refer to deleted records in between.
    if (Keep(TM_SetDelPt(0, set, from, to)) != 0) {
        return FALSE;
    }
    for (int32_t record : doomed) {
        TM_DeleteRecs(record);
    }
    TMLineAttributes line;
    if (removed_radius > 0 && GetLineAttributes(set, line)) {
        line.nRadiusPoints = std::max(0, line.nRadiusPoints - removed_radius);
        PutLineAttributes(set, line);
    }
    // From here on the deletion counts as done; codes left by the clean-up of neighbours and
    // attributes are not reported.
    m_nStatus = 0;
    return TRUE;
}

// ----- radius points

BOOL CTMProjectFile::RemoveRadiusPoints(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    // Runs from the end, so a removal does not shift the positions still to be visited and the
    // snapshot stays valid for them.
    for (int32_t n = v.rec.nCount; n >= 1; --n) {
        const int32_t number = v.numbers[static_cast<size_t>(n - 1)];
        if (number >= 0) {
            continue;
        }
        if (Keep(TM_SetDelPt(0, set, n, n)) != 0) {
            return FALSE;
        }
        int32_t record = 0;
        if (TM_PtNum2PtRec(-number, &record) == 0) {
            TM_DeleteRecs(record);
        }
    }
    TMLineAttributes line;
    GetLineAttributes(set, line);
    line.nRadiusPoints = 0;
    return PutLineAttributes(set, line);
}

// Rebuilds all centres from the radii stored on the arc starts. Old centres are removed first, so
// that neighbouring positions are the two ends of a segment.
BOOL CTMProjectFile::InsertRadiusPoints(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    if (!RemoveRadiusPoints(set)) {
        return FALSE;
    }
    TMRecInfo rec;
    if (!GetRecInfo(set, rec)) {
        return FALSE;
    }
    int32_t inserted = 0;
    // Working backwards, a centre inserted at n + 1 moves only points that are already done.
    for (int32_t n = rec.nCount - 1; n >= 1; --n) {
        TMPointInfo a;
        TMPointInfo b;
        if (!GetSetPoint(set, a, n) || !GetSetPoint(set, b, n + 1)) {
            return FALSE;
        }
        const double r = a.attr.dRadius1;
        if (r == 0.0) {
            continue;
        }
        const double c = dist2d(a, b);
        const double bearing = BearingRadians(a.x, a.y, b.x, b.y, 0.0, true);
        const double q = c * 0.5 / r;
        if (q < -1.0 || q > 1.0) {
            continue; // the chord is longer than the diameter: the radius stays, without centre
        }
        // The centre lies at distance r from a, turned from the chord by 90 degrees less half the
        // arc's angle. From (0, 0) to (0, 10) with r = 10, q is 0.5, the angle 60 degrees and the
        // centre about (8.66, 5). With r = -10 it is (-8.66, 5): the sign of the radius chooses
        // the side.
        const double angle = bearing + kPi / 2.0 - std::asin(q);
        if (!InsertSetPoint(set, n + 1, TRUE)) {
            return FALSE;
        }
        TMPointInfo centre;
        if (!GetSetPoint(set, centre, n + 1)) {
            return FALSE;
        }
        centre.x = a.x + r * std::sin(angle);
        centre.y = a.y + r * std::cos(angle);
        centre.z = a.z;
        centre.attr = TMPointAttributes{};
        centre.attr.nSetRec = set;
        if (!GetSetPointInfo(set, centre, n + 1)) {
            return FALSE;
        }
        ++inserted;
    }
    TMLineAttributes line;
    GetLineAttributes(set, line);
    line.nRadiusPoints = inserted;
    return PutLineAttributes(set, line);
}

// Only the radii are cleared; radius points stay in the SET, so RadiiFromRadiusPoints can still
// read the centres afterwards.
BOOL CTMProjectFile::ClearRadii(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    for (int32_t n = 1; n <= v.rec.nCount; ++n) {
        TMPointInfo p;
        if (GetSetPoint(set, p, n) && p.attr.dRadius1 != 0.0) {
            p.attr.dRadius1 = 0.0;
            if (!PutPoint(p.nRecord, p)) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

// The reverse of InsertRadiusPoints: each centre gives its distance to the arc's start as the
// radius. Radii are cleared first, so a segment without a centre ends up straight.
BOOL CTMProjectFile::RadiiFromRadiusPoints(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    if (!ClearRadii(set)) {
        return FALSE;
    }
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    const int32_t count = v.rec.nCount;
    int32_t arcs = 0;
    // Positions are 1-based: a radius point at i is the centre of the arc from i - 1 to i + 1.
    for (int32_t i = 2; i < count; ++i) {
        if (v.numbers[static_cast<size_t>(i - 1)] >= 0) {
            continue;
        }
        TMPointInfo start;
        TMPointInfo centre;
        TMPointInfo end;
        if (!GetSetPoint(set, start, i - 1) || !GetSetPoint(set, centre, i) || !GetSetPoint(set, end, i + 1)) {
            return FALSE;
        }
        double r = std::hypot(centre.x - start.x, centre.y - start.y);
        // The sign records the side of the chord on which the centre lies. A centre exactly on the
        // chord, as in a half circle, keeps a positive radius.
        if (PointSideOfLine(start.x, start.y, end.x, end.y, centre.x, centre.y) < 0) {
            r = -r;
        }
        start.attr.dRadius1 = r;
        if (!PutPoint(start.nRecord, start)) {
            return FALSE;
        }
        ++arcs;
        ++i; // continue after point i + 1
    }
    TMLineAttributes line;
    GetLineAttributes(set, line);
    line.nRadiusPoints = arcs;
    return PutLineAttributes(set, line);
}

namespace {

// Gathers all records before any is handled, because callers edit points and records while they go
// through the list. Each search starts one record after the last hit and ends at the first
// non-zero code.
std::vector<int32_t> all_sets()
{
    std::vector<int32_t> sets;
    TM_SelectByType(kTmSet, 0, 3, 0);
    int32_t from = 1;
    int32_t record = 0;
    while (TM_Search4SelectRec(0, 0, from, 1, &record) == 0) {
        sets.push_back(record);
        from = record + 1;
    }
    return sets;
}

} // namespace

void CTMProjectFile::InsertAllRadiusPoints()
{
    const ContextScope context_scope(m_nContext);
    // Results are not checked, so a SET that fails does not stop the ones after it.
    for (int32_t s : all_sets()) {
        InsertRadiusPoints(s);
    }
}

void CTMProjectFile::RemoveAllRadiusPoints()
{
    const ContextScope context_scope(m_nContext);
    for (int32_t s : all_sets()) {
        RemoveRadiusPoints(s);
    }
}

void CTMProjectFile::AllRadiiFromRadiusPoints()
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes) {
        return;
    }
    for (int32_t s : all_sets()) {
        RadiiFromRadiusPoints(s);
    }
}

void CTMProjectFile::ClearAllRadii()
{
    const ContextScope context_scope(m_nContext);
    for (int32_t s : all_sets()) {
        ClearRadii(s);
    }
}

// Returns the count stored in the line attributes and does not recount the points. It is 0 when
// the attributes cannot be read.
int32_t CTMProjectFile::GetRadiusPointCount(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    TMLineAttributes line;
    return GetLineAttributes(set, line) ? line.nRadiusPoints : 0;
}

// 0.0 is returned both for a line without a factor and for unreadable attributes; SetKpScale then
// numbers the line from zero without scaling.
double CTMProjectFile::GetKpScaleFactor(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    TMLineAttributes line;
    return GetLineAttributes(set, line) ? line.dKpScaleFactor : 0.0;
}

// ----- kp values

namespace {

// Replaces -1 by the first or last position and accepts only a range of at least two positions.
// With 6 points, -1 and -1 become 1 and 6, while 3 and 3 is refused.
bool resolve_range(int32_t count, int32_t& start, int32_t& end)
{
    if (start == -1) start = 1;
    if (end == -1) end = count;
    return start != end && start >= 1 && end >= 1 && start <= count && end <= count && start < end;
}

} // namespace

// Adds up lengths from point to point and stores the running kp on each. A kp unit is 1000
// coordinate units: from start_kp 2, a segment of 500 leads to 2.5. Radius points are skipped and
// keep their kp.
BOOL CTMProjectFile::ComputeKp(int32_t set, double start_kp, int32_t start, int32_t end, BOOL use3d)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v) || !resolve_range(v.rec.nCount, start, end)) {
        return FALSE;
    }
    bool first = true;
    TMPointInfo previous;
    double kp = start_kp;
    for (int32_t n = start; n <= end; ++n) {
        if (v.numbers[static_cast<size_t>(n - 1)] < 0) {
            continue;
        }
        TMPointInfo p;
        if (!GetSetPoint(set, p, n)) {
            return FALSE;
        }
        if (first) {
            kp = start_kp;
            first = false;
        } else {
            double d = dist2d(previous, p);
            const double r = previous.attr.dRadius1;
            // The arc length replaces the chord only if the chord fits within the diameter, since
            // asin has no result beyond 1. A negative radius still gives a positive length,
            // because the two signs cancel.
            if (r != 0.0 && std::fabs(d * 0.5 / r) <= 1.0) {
                d = 2.0 * r * std::asin(d * 0.5 / r);
            }
            if (use3d) {
                d = std::sqrt(d * d + (p.z - previous.z) * (p.z - previous.z));
            }
            kp += d * 0.001;
        }
        p.attr.dKp = kp;
        if (!PutPoint(p.nRecord, p)) {
            return FALSE;
        }
        previous = p;
    }
    TMLineAttributes line;
    GetLineAttributes(set, line);
    // Stores 1.0 for an unscaled line, or 0.0 if the kp did not advance. This overwrites any
    // earlier factor, so methods that scale must write theirs after this call.
    line.dKpScaleFactor = kp == start_kp ? 0.0 : 1.0;
    PutLineAttributes(set, line);
    return TRUE;
}

// Spreads the kp values linearly by length from kp_start to kp_end. The range is first numbered
// from 0, so the last kp is its length, then each value is scaled and shifted. With a ratio of
// 1.25 and kp_start 10, a point at 0.8 gets 11.
BOOL CTMProjectFile::ScaleKp(int32_t set, double kp_start, double kp_end, int32_t start, int32_t end, BOOL use3d)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v) || !resolve_range(v.rec.nCount, start, end)) {
        return FALSE;
    }
    if (!ComputeKp(set, 0.0, start, end, use3d)) {
        return FALSE;
    }
    TMPointInfo last;
    if (!GetSetPoint(set, last, end)) {
        return FALSE;
    }
    const double e = last.attr.dKp;
    // A range without length gives nothing to scale by. The points have been renumbered from 0 by
    // then.
    if (e == 0.0) {
        return FALSE;
    }
    double s = KpScaleRatio(kp_end - kp_start, e);
    // Equal end values with a non-zero start would put every point on the same kp; the line is
    // numbered from kp_start at its true length instead.
    if (s == 0.0 && kp_start != 0.0) {
        s = 1.0;
    }
    for (int32_t n = start; n <= end; ++n) {
        if (v.numbers[static_cast<size_t>(n - 1)] < 0) {
            continue;
        }
        TMPointInfo p;
        if (!GetSetPoint(set, p, n)) {
            return FALSE;
        }
        p.attr.dKp = s * p.attr.dKp + kp_start;
        if (!PutPoint(p.nRecord, p)) {
            return FALSE;
        }
    }
    TMLineAttributes line;
    GetLineAttributes(set, line);
    line.dKpScaleFactor = s;
    return PutLineAttributes(set, line);
}

// Renumbers the whole line from the kp of its first point, with the length multiplied by scale. A
// scale of 0.0 asks for the stored factor, and if that is 0.0 too, the line is numbered from zero.
BOOL CTMProjectFile::SetKpScale(int32_t set, double scale)
{
    const ContextScope context_scope(m_nContext);
    if (scale == 0.0) {
        scale = GetKpScaleFactor(set);
    }
    if (scale == 0.0) {
        return ComputeKp(set, 0.0, -1, -1, FALSE);
    }
    TMPointInfo first;
    if (!GetSetPoint(set, first, 1)) {
        return FALSE;
    }
    // Taken before ComputeKp overwrites it. With a first kp of 5 and a scale of -1, a point 0.3
    // along the line gets 4.7.
    const double a = first.attr.dKp;
    if (scale == 1.0) {
        return ComputeKp(set, a, -1, -1, FALSE);
    }
    if (!ComputeKp(set, 0.0, -1, -1, FALSE)) {
        return FALSE;
    }
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    for (int32_t n = 1; n <= v.rec.nCount; ++n) {
        if (v.numbers[static_cast<size_t>(n - 1)] < 0) {
            continue;
        }
        TMPointInfo p;
        if (!GetSetPoint(set, p, n)) {
            return FALSE;
        }
        p.attr.dKp = p.attr.dKp * scale + a;
        if (!PutPoint(p.nRecord, p)) {
            return FALSE;
        }
    }
    TMLineAttributes line;
    GetLineAttributes(set, line);
    // Written last, because ComputeKp has just put its own factor into the attributes.
    line.dKpScaleFactor = scale;
    return PutLineAttributes(set, line);
}

// Gives the points of the range the listed values in turn, passing over radius points. Surplus
// values are ignored.
BOOL CTMProjectFile::SetKpValues(int32_t set, const double* kps, int32_t count, int32_t start, int32_t end)
{
    const ContextScope context_scope(m_nContext);
    if (kps == nullptr || count < 1) {
        return FALSE;
    }
    SetPoints v;
    if (!read_set(*this, set, v) || !resolve_range(v.rec.nCount, start, end)) {
        return FALSE;
    }
    // Spreads the first and last value over the whole range before the list is applied. With 5
    // points and 3 values, the first three points take the list and the last two keep the kp from
    // this step.
    if (!ScaleKp(set, kps[0], kps[count - 1], start, end, FALSE)) {
        return FALSE;
    }
    int32_t k = 0;
    for (int32_t n = start; n <= end && k < count; ++n) {
        if (v.numbers[static_cast<size_t>(n - 1)] < 0) {
            continue;
        }
        TMPointInfo p;
        if (!GetSetPoint(set, p, n)) {
            return FALSE;
        }
        p.attr.dKp = kps[k++];
        if (!PutPoint(p.nRecord, p)) {
            return FALSE;
        }
    }
    return TRUE;
}

// Compares only the two end points: 1 for rising, -1 for falling. Equal ends and unreadable lines
// both give 0, which CrossLineAtKp treats as a failure.
int32_t CTMProjectFile::KpDirection(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(set, rec) || rec.nType != kTmSet || rec.nCount < 1) {
        return 0;
    }
    TMPointInfo first;
    TMPointInfo last;
    if (!GetSetPoint(set, first, 1) || !GetSetPoint(set, last, rec.nCount)) {
        return 0;
    }
    return last.attr.dKp > first.attr.dKp ? 1 : last.attr.dKp < first.attr.dKp ? -1 : 0;
}

// ----- whole lines

BOOL CTMProjectFile::MoveSet(int32_t set, double dx, double dy)
{
    const ContextScope context_scope(m_nContext);
    if (dx == 0.0 && dy == 0.0) {
        return TRUE;
    }
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    for (int32_t n = 1; n <= v.rec.nCount; ++n) {
        // Centres are not moved here; InsertRadiusPoints at the end places them anew from the
        // moved arc ends.
        if (v.numbers[static_cast<size_t>(n - 1)] < 0) {
            continue;
        }
        TMPointInfo p;
        if (!GetSetPoint(set, p, n)) {
            return FALSE;
        }
        p.x += dx;
        p.y += dy;
        if (!PutPoint(p.nRecord, p)) {
            return FALSE;
        }
    }
    // The model was built on the old coordinates, so a linked layer is linked again once the
    // points are stored.
    if (IsDtmLinked(v.rec.nLayer)) {
        LinkDtmLayer(v.rec.nLayer);
    }
    return InsertRadiusPoints(set);
}

// A point in a SET can be the end of an arc, so the SET's centres are rebuilt after the move. A
// point outside any SET needs only its own coordinates changed.
BOOL CTMProjectFile::MovePoint(int32_t point_record, double dx, double dy)
{
    const ContextScope context_scope(m_nContext);
    if (dx == 0.0 && dy == 0.0) {
        return TRUE;
    }
    TMPointInfo p;
    if (!GetPoint(point_record, p)) {
        return FALSE;
    }
    p.x += dx;
    p.y += dy;
    if (!PutPoint(point_record, p)) {
        return FALSE;
    }
    if (p.attr.nSetRec > 0) {
        TMRecInfo rec;
        if (GetRecInfo(p.attr.nSetRec, rec) && rec.nType == kTmSet) {
            if (IsDtmLinked(rec.nLayer)) {
                LinkDtmLayer(rec.nLayer);
            }
            return InsertRadiusPoints(p.attr.nSetRec);
        }
    }
    return TRUE;
}

// Asks the engine about the shape through a temporary polyseg. With same_point, the list must also
// begin and end with the same point number, which is stricter than equal coordinates.
BOOL CTMProjectFile::IsClosed(int32_t set, BOOL same_point)
{
    const ContextScope context_scope(m_nContext);
    int32_t a = 0, b = 0, polyseg = 0;
    if (Keep(TM_ComputePolysegRec(set, 0, 0.0, &a, &b, &polyseg)) != 0) {
        return FALSE;
    }
    int32_t closed = 0;
    Keep(TM_IsPolysegClosed(polyseg, &closed));
    // Freed before the result is used, so that each return below leaves no polyseg behind. Its
    // code is not kept, which leaves m_nStatus to the closed test.
    TM_DeletePolyseg(polyseg);
    if (closed != 1) {
        return FALSE;
    }
    if (!same_point) {
        return TRUE;
    }
    TMRecInfo rec;
    if (!GetRecInfo(set, rec) || rec.nType != kTmSet || rec.nCount < 2) {
        return FALSE;
    }
    return GetSetPointNumber(set, 1) == GetSetPointNumber(set, rec.nCount);
}

// Drops end points that lie within 0.01 of the first point, heights included, before the engine
// closes the line. For (0, 0), (10, 0), (10, 10), (0, 0.005) the last point goes, and the line is
// closed back to (0, 0). The record is read again on each pass because the count shrinks.
BOOL CTMProjectFile::CloseLine(int32_t set)
{
    const ContextScope context_scope(m_nContext);
    for (;;) {
        TMRecInfo rec;
        if (!GetRecInfo(set, rec) || rec.nType != kTmSet) {
            return FALSE;
        }
        if (rec.nCount <= 2) {
            break;
        }
        TMPointInfo first;
        TMPointInfo last;
        if (!GetSetPoint(set, first, 1) || !GetSetPoint(set, last, rec.nCount)) {
            return FALSE;
        }
        const double d = std::sqrt((last.x - first.x) * (last.x - first.x) + (last.y - first.y) * (last.y - first.y) +
                                   (last.z - first.z) * (last.z - first.z));
        if (d > 0.01 || !DeleteSetPoints(set, rec.nCount, -1)) {
            break;
        }
    }
    if (Keep(TM_CloseRec(set)) != 0) {
        return FALSE;
    }
    return IsClosed(set, TRUE);
}

// With negate_scale, each point keeps its kp and the factor changes sign. Without it, the kp
// values stay with the positions, so 0, 1, 3 still reads 0, 1, 3 along the reversed line.
BOOL CTMProjectFile::ReverseSet(int32_t set, BOOL negate_scale)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v) || v.rec.nCount <= 1) {
        return FALSE;
    }
    if (Keep(TM_SetReverseElems(0, set, 1, v.rec.nCount)) != 0) {
        return FALSE;
    }
    TMLineAttributes line;
    if (negate_scale && GetLineAttributes(set, line)) {
        line.dKpScaleFactor = -line.dKpScaleFactor;
        PutLineAttributes(set, line);
    }
    // Read again because the engine has changed the order of the points.
    SetPoints r;
    if (!read_set(*this, set, r)) {
        return FALSE;
    }
    std::vector<double> kps;
    double carried = 0.0;
    // A radius is stored at the start of its arc, and reversing makes the other end the start.
    // Going backwards, each point hands its radius to the one before it with the sign changed, as
    // the centre is now on the other side. If A carried 5 in A, B, C, then in C, B, A it is B that
    // carries -5.
    for (int32_t n = r.rec.nCount; n >= 1; --n) {
        if (r.numbers[static_cast<size_t>(n - 1)] < 0) {
            continue;
        }
        TMPointInfo p;
        if (!GetSetPoint(set, p, n)) {
            return FALSE;
        }
        const double own = p.attr.dRadius1;
        kps.push_back(p.attr.dKp);
        p.attr.dRadius1 = -carried;
        carried = own;
        if (!PutPoint(p.nRecord, p)) {
            return FALSE;
        }
    }
    if (!negate_scale) {
        size_t k = 0;
        // The walk above met the points in their old order, so the first value collected goes to
        // the new first point.
        for (int32_t n = 1; n <= r.rec.nCount && k < kps.size(); ++n) {
            if (r.numbers[static_cast<size_t>(n - 1)] < 0) {
                continue;
            }
            TMPointInfo p;
            if (!GetSetPoint(set, p, n)) {
                return FALSE;
            }
            p.attr.dKp = kps[k++];
            if (!PutPoint(p.nRecord, p)) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

// Creates a parallel copy of a SET, names it after the source and transfers the kp values,
// optionally cut to the part between source points first and last. Returns the new record, or 0 if
// none was made. Both temporary polysegs are deleted here.
int32_t CTMProjectFile::OffsetLine(int32_t set, double offset, const char* prefix, int32_t first, int32_t last)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo source;
    if (!m_bAttributes || !GetRecInfo(set, source) || source.nType != kTmSet) {
        return 0;
    }
    int32_t a = 0, b = 0, polyseg = 0, shifted = 0;
    if (Keep(TM_ComputePolysegRec(set, 0, 0.0, &a, &b, &polyseg)) != 0) {
        return 0;
    }
    // The code is held back until the source polyseg is deleted, since that deletion is needed
    // whatever the outcome.
    const int32_t offset_code = TM_OffsetPolyseg(polyseg, offset, &shifted);
    if (Keep(TM_DeletePolyseg(polyseg)) != 0) {
        return 0;
    }
    Keep(offset_code);
    if (offset_code != 0) {
        return 0;
    }
    int32_t created = 0;
    const int32_t to_record = TM_PolysegToRec(shifted, 1, 0, 1, set, 0, source.nType, source.nValueC, source.nLayer,
                                              source.nColor, source.nValueA, &created);
    if (Keep(TM_DeletePolyseg(shifted)) != 0 || to_record != 0 || created == 0) {
        Keep(to_record != 0 ? to_record : m_nStatus);
        return 0;
    }
    TMRecInfo rec;
    GetRecInfo(created, rec);
    char name[256];
    if (offset == 0.0) {
        std::snprintf(name, sizeof name, "%s%s (COPY)", prefix ? prefix : "", source.szName);
    } else {
        // The offset is rounded to a whole number in the name: prefix L_, source PIPE and 12.6
        // give L_PIPE (13). At most 80 characters are then copied.
        std::snprintf(name, sizeof name, "%s%s (%.0lf)", prefix ? prefix : "", source.szName, offset);
    }
    std::memset(rec.szName, 0, sizeof rec.szName);
    std::memcpy(rec.szName, name, strnlen(name, 80));
    PutRecInfo(created, rec);
    // Each new point belongs to the new line.
    for (int32_t n = 1; n <= rec.nCount; ++n) {
        TMPointInfo p;
        if (GetSetPoint(created, p, n)) {
            p.attr = TMPointAttributes{};
            GetSetPointInfo(created, p, n);
        }
    }
    // The attribute reset above leaves the points without radii, so they are derived from the
    // centres first. InsertRadiusPoints deletes the centres and would have nothing to rebuild them
    // from if it ran earlier. The source is rebuilt as well, so the point counts compared below
    // follow the same rule.
    RadiiFromRadiusPoints(created);
    InsertRadiusPoints(created);
    InsertRadiusPoints(set);
    SynchronizeSets();
    // kp transfer: point by point when both lines have the same points, else the ends.
    TMRecInfo src_now;
    TMRecInfo new_now;
    if (!GetRecInfo(set, src_now) || !GetRecInfo(created, new_now)) {
        return created;
    }
    if (src_now.nCount == new_now.nCount) {
        for (int32_t n = 1; n <= new_now.nCount; ++n) {
            TMPointInfo s;
            TMPointInfo t;
            if (GetSetPoint(set, s, n) && GetSetPoint(created, t, n)) {
                t.attr.dKp = s.attr.dKp;
                PutPoint(t.nRecord, t);
            }
        }
        // The tail is cut before the head, because cutting the head would shift the later
        // positions. With 6 points, first 2 and last 4, positions 5 to 6 go and then position 1.
        if (!(first == -1 && last == -1)) {
            if (last > 0 && last < new_now.nCount) {
                DeleteSetPoints(created, last + 1, new_now.nCount);
            }
            if (first > 1) {
                DeleteSetPoints(created, 1, first - 1);
            }
        }
    } else {
        // Each interior source point gives its kp to the new corner whose bisector passes within
        // 5 units of it (measured as a share of the offset when there is one).
        std::vector<TMSegmentInfo> segments;
        GetPolylineControlPoints(created, segments);
        // Marks the last matched segment. The search does not go back behind it, so matches follow
        // the order of the line.
        size_t cursor = 0;
        for (int32_t i = 2; i < src_now.nCount && cursor + 1 < segments.size(); ++i) {
            TMPointInfo s;
            if (!GetSetPoint(set, s, i) || s.bRadiusPoint) {
                continue;
            }
            for (size_t j = cursor; j + 1 < segments.size(); ++j) {
                const TMSegmentInfo& a = segments[j];
                size_t k = j + 1;
                // If the next segment does not begin where this one ends, the one after it is
                // tried as the second side of the corner.
                if ((segments[k].x1 != a.x2 || segments[k].y1 != a.y2) && k + 1 < segments.size()) {
                    ++k;
                }
                const TMSegmentInfo& b = segments[k];
                const double beta = BisectorDirection(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2);
                // A negative direction is no usable bisector, so the corner is passed over.
                if (beta < 0.0) {
                    continue;
                }
                const double r = beta * kPi / 180.0;
                // The distance at right angles from the source point to the line through the
                // corner along the bisector. Dividing by the offset below widens the limit with
                // it: for an offset of 10, points up to 50 units away still match.
                double d = std::fabs((a.y2 - s.y) * std::sin(r) - (a.x2 - s.x) * std::cos(r));
                if (offset != 0.0) {
                    d /= std::fabs(offset);
                }
                if (d <= 5.0) {
                    TMPointInfo corner;
                    if (GetSetPoint(created, corner, b.nIndex)) {
                        corner.attr.dKp = s.attr.dKp;
                        PutPoint(corner.nRecord, corner);
                    }
                    cursor = k;
                    break;
                }
            }
        }
        // The loop above covers interior points only, so the two ends are paired directly.
        TMPointInfo s;
        TMPointInfo t;
        if (GetSetPoint(set, s, 1) && GetSetPoint(created, t, 1)) {
            t.attr.dKp = s.attr.dKp;
            PutPoint(t.nRecord, t);
        }
        if (GetSetPoint(set, s, src_now.nCount) && GetSetPoint(created, t, new_now.nCount)) {
            t.attr.dKp = s.attr.dKp;
            PutPoint(t.nRecord, t);
        }
        // Trimming at the new points nearest to source points first and last.
        auto nearest = [&](int32_t source_index) {
            TMPointInfo src;
            int32_t best = 0;
            double best_d = 0.0;
            if (!GetSetPoint(set, src, source_index)) {
                return 0;
            }
            for (int32_t n = 1; n <= new_now.nCount; ++n) {
                TMPointInfo q;
                if (!GetSetPoint(created, q, n) || q.bRadiusPoint) {
                    continue;
                }
                const double d = std::hypot(q.x - src.x, q.y - src.y);
                // With equal distances the later position wins. The result is 0 if no point could
                // be read.
                if (best == 0 || d <= best_d) {
                    best = n;
                    best_d = d;
                }
            }
            return best;
        };
        if (!(first == -1 && last == -1)) {
            const int32_t to = last > 0 && last <= src_now.nCount ? nearest(last) : 0;
            if (to > 0 && to < new_now.nCount) {
                DeleteSetPoints(created, to + 1, new_now.nCount);
            }
            // Searched after the tail is gone, with the old count still in use; positions past the
            // new end cannot be read and are skipped.
            const int32_t from = first > 1 && first <= src_now.nCount ? nearest(first) : 0;
            if (from > 1) {
                DeleteSetPoints(created, 1, from - 1);
            }
        }
    }
    return created;
}

// Draws a straight line across a SET at a given kp, reaching before units to one side and after
// units to the other. It returns the new record, or 0 when the kp is not on the line or the line
// has no kp direction.
int32_t CTMProjectFile::CrossLineAtKp(int32_t set, double kp, double before, double after, const char* prefix,
                                      BOOL relative, double angle_degrees, int32_t decimals)
{
    const ContextScope context_scope(m_nContext);
    const int32_t direction = KpDirection(set);
    if (direction == 0 || decimals < 0 || decimals > 15) {
        return 0;
    }
    TMRecInfo source;
    if (!GetRecInfo(set, source)) {
        return 0;
    }
    std::vector<TMSegmentInfo> segments;
    GetPolylineControlPoints(set, segments);
    // The argument is in coordinate units, while the points store thousandths of that.
    const double k = kp * 0.001;
    double along = 0.0;
    double station = -1.0;
    for (const TMSegmentInfo& s : segments) {
        const double length = TMSegmentLength(s, false, true);
        // The first segment whose end reaches the kp holds it; on a falling line it is reached
        // from above.
        const bool holds = direction > 0 ? s.dKp2 >= k : s.dKp2 <= k;
        if (holds) {
            double f = 0.0;
            if (s.dKp2 != s.dKp1) {
                // The share of the segment before the kp. From 1.0 to 1.5, a kp of 1.2 gives 0.4;
                // on a falling line from 2 to 1, a kp of 1.25 gives 0.75.
                f = direction > 0 ? (k - s.dKp1) / (s.dKp2 - s.dKp1) : 1.0 - (k - s.dKp2) / (s.dKp1 - s.dKp2);
            }
            station = along + length * f;
            break;
        }
        along += length;
    }
    // Still -1 if the kp lies beyond the end, and negative through f if it lies before the first
    // segment. Neither place is on the line.
    if (station < 0.0) {
        return 0;
    }
    int32_t a = 0, b = 0, polyseg = 0;
    if (Keep(TM_ComputePolysegRec(set, 1, 0.0, &a, &b, &polyseg)) != 0) {
        return 0;
    }
    double begin = 0.0;
    // The station was added up from zero, so a polyseg that starts at another station is set back
    // to 0 first.
    if (TM_GetPolysegBegStation(polyseg, &begin) == 0 && begin != 0.0) {
        TM_StationPolyseg(polyseg, 0.0);
    }
    double x = 0.0, y = 0.0, z = 0.0, east = 0.0, north = 1.0;
    const int32_t located = TM_LocateStationOnPolyseg(polyseg, station, &x, &y, &z, &east, &north);
    TM_DeletePolyseg(polyseg);
    if (Keep(located) != 0) {
        return 0;
    }
    double bearing = angle_degrees * kPi / 180.0;
    // A relative angle is added to the direction the engine returns for this place; otherwise the
    // angle is a bearing of its own, with 0 along the positive y axis.
    if (relative) {
        bearing = std::atan2(east, north) + (angle_degrees == 0.0 ? 0.0 : angle_degrees * kPi / 180.0);
    }
    const double s = std::sin(bearing);
    const double c = std::cos(bearing);
    int32_t cross = 0;
    if (Keep(TM_NewPolyseg(&cross)) != 0) {
        return 0;
    }
    // At (100, 50) with a bearing of 90 degrees, before 10 and after 20, the line runs from (90,
    // 50) to (120, 50). Both ends take the height found on the SET.
    Keep(TM_AddLine2Polyseg(cross, x - s * before, y - c * before, z, x + s * after, y + c * after, z));
    int32_t created = 0;
    const int32_t made = TM_PolysegToRec(cross, 1, 0, 1, set, 0, source.nType, source.nValueC, source.nLayer,
                                         source.nColor, source.nValueA, &created);
    TM_DeletePolyseg(cross);
    if (Keep(made) != 0) {
        return 0;
    }
    char format[32];
    // Builds the number format from decimals: 3 gives a width of 8 with leading zeros, so kp 12500
    // is named 0012.500 after the prefix. The limit of 15 checked above keeps the format within
    // its buffer.
    std::snprintf(format, sizeof format, "%%s%%08.%dlf", decimals);
    char name[128];
    std::snprintf(name, sizeof name, format, prefix ? prefix : "", k);
    TMRecInfo rec;
    GetRecInfo(created, rec);
    std::memset(rec.szName, 0, sizeof rec.szName);
    std::memcpy(rec.szName, name, strnlen(name, 80));
    PutRecInfo(created, rec);
    for (int32_t n = 1; n <= rec.nCount; ++n) {
        TMPointInfo p;
        if (GetSetPoint(created, p, n)) {
            p.attr = TMPointAttributes{};
            GetSetPointInfo(created, p, n);
        }
    }
    // Numbering starts at minus before, so kp 0 falls on the crossing: before 10 and after 20 give
    // -0.010 and 0.020.
    ComputeKp(created, -before * 0.001, -1, -1, FALSE);
    return created;
}

// Thins out points that lie no farther than min_length from the last kept point. At 0, 1, 2 and 10
// along a line with a limit of 3, the two middle points go. The point at end stays even when it is
// close.
int32_t CTMProjectFile::RemoveSmallSections(int32_t set, double min_length, int32_t start, int32_t end)
{
    const ContextScope context_scope(m_nContext);
    SetPoints v;
    if (!read_set(*this, set, v)) {
        return FALSE;
    }
    if (start == -1) start = 1;
    if (end == -1) end = v.rec.nCount;
    if (start == end || start < 1 || end > v.rec.nCount || start > end) {
        return FALSE;
    }
    std::vector<CpRange> ranges;
    TMPointInfo reference;
    int32_t reference_index = 0;
    CpRange pending{0, 0};
    bool have_pending = false;
    for (int32_t n = 1; n <= end; ++n) {
        if (v.numbers[static_cast<size_t>(n - 1)] < 0) {
            continue;
        }
        TMPointInfo p;
        if (!GetSetPoint(set, p, n)) {
            return FALSE;
        }
        // Up to start the reference simply follows the points, so nothing is removed there and the
        // reference is a real point even if start falls on a radius point.
        if (n <= start || reference_index == 0) {
            reference = p;
            reference_index = n;
            continue;
        }
        const double d = ArcLength3D(reference.x, reference.y, reference.z, p.x, p.y, p.z, reference.attr.dRadius1);
        // A point far enough away closes the pending range and becomes the new reference; close
        // points leave the reference where it is, so short steps add up.
        if (d > min_length) {
            if (have_pending) {
                ranges.push_back(pending);
                have_pending = false;
            }
            reference = p;
            reference_index = n;
        } else if (n < end) {
            // A close point (never the last) joins the pending range.
            if (!have_pending) {
                pending = CpRange{n, n};
                have_pending = true;
            } else {
                pending.nLast = n;
            }
        }
    }
    if (have_pending) {
        ranges.push_back(pending);
    }
    // Ranges are deleted from the last to the first, so the positions noted for earlier ranges
    // still hold.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        DeleteSetPoints(set, it->nFirst, it->nLast);
    }
    if (!ranges.empty()) {
        // Deleted points may have taken arcs with them. Radii are read from the centres that are
        // left, then the centres are rebuilt from them.
        RadiiFromRadiusPoints(set);
        InsertRadiusPoints(set);
    }
    return TRUE;
}
