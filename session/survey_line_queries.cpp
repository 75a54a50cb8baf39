// The read side of a survey line: values by section selector, by position, and the along and
// across values, speeds and times that the writers and the host display report.
#include "session/survey_line.h"

#include "foundation/base/numeric_basics.h"
#include "numerics/numeric_helpers.h"
#include "numerics/plane_geometry.h"

#include <cmath>

namespace Vexlo {

namespace {

constexpr double kQueryDegToRad = 0.017453292519943295;
// Along speeds at or below this (m/s) give no time to go.
constexpr double kMinAlongSpeed = 0.05;

} // namespace

// Selector 0 is the first section, 1 the current one and any other value the last. An index out of
// range becomes 0: with five sections and current_section 7, selector 1 gives 0. An empty line
// also gives 0, which is no valid index, so callers must check for sections first.
int32_t CSurveyLine::SelectSection(int32_t selector) const
{
    const auto count = static_cast<int32_t>(sections.size());
    int32_t index = 0;
    if (selector == 1) {
        index = current_section;
    } else if (selector != 0) {
        index = count - 1;
    }
    return index < 0 || index >= count ? 0 : index;
}

// Selector 3 stands for the whole line, which no single section can answer, so it gives null as an
// empty line does. The pointer refers to the element in sections, not to a copy.
CSection* CSurveyLine::GetSelectedSection(int32_t selector)
{
    if (sections.empty() || selector == 3) {
        return nullptr;
    }
    return &sections[static_cast<size_t>(SelectSection(selector))];
}

// Null when no section holds the position. FoundOrFirst falls back to section 0 instead, so the
// two are not interchangeable.
CSection* CSurveyLine::GetSectionAt(double x, double y)
{
    const int32_t i = FindSection(x, y);
    return i < 0 ? nullptr : &sections[static_cast<size_t>(i)];
}

namespace {

// The found section, or section 0 when none holds the position; null without sections.
CSection* FoundOrFirst(CSurveyLine& line, double x, double y)
{
    if (line.sections.empty()) {
        return nullptr;
    }
    const int32_t i = line.FindSection(x, y);
    return &line.sections[static_cast<size_t>(i < 0 ? 0 : i)];
}

} // namespace

// The whole-line selector must be taken before GetSelectedSection, whose null for 3 would turn the
// length into 0.0.
double CSurveyLine::GetSectionLength(int32_t selector)
{
    if (selector == 3) {
        return GetLength();
    }
    const CSection* s = GetSelectedSection(selector);
    return s ? s->geometry.horizontal_length : 0.0;
}

double CSurveyLine::GetSectionLength(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->geometry.horizontal_length : 0.0;
}

double CSurveyLine::GetSectionSlopeLength(int32_t selector)
{
    if (selector == 3) {
        return GetSlopeLength();
    }
    const CSection* s = GetSelectedSection(selector);
    return s ? s->geometry.slope_length : 0.0;
}

double CSurveyLine::GetSectionSlopeLength(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->geometry.slope_length : 0.0;
}

double CSurveyLine::GetSectionKpScale(int32_t selector)
{
    if (selector == 3) {
        return GetKpScale();
    }
    const CSection* s = GetSelectedSection(selector);
    return s ? s->geometry.kp_scale : 0.0;
}

// Selector 3 has no whole-line answer here and gives 0.0, as an empty line does; GetLineBearing
// covers the line from end to end.
double CSurveyLine::GetSectionStartBearing(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->geometry.start_bearing : 0.0;
}

double CSurveyLine::GetSectionStartBearing(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->geometry.start_bearing : 0.0;
}

double CSurveyLine::GetSectionEndBearing(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->geometry.end_bearing : 0.0;
}

double CSurveyLine::GetSectionEndBearing(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->geometry.end_bearing : 0.0;
}

// With selector 3 or no sections the caller gets a default-constructed point, not an error.
sSectionPoint CSurveyLine::GetSectionStartPoint(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->start : sSectionPoint{};
}

sSectionPoint CSurveyLine::GetSectionStartPoint(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->start : sSectionPoint{};
}

sSectionPoint CSurveyLine::GetSectionEndPoint(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->end : sSectionPoint{};
}

sSectionPoint CSurveyLine::GetSectionEndPoint(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->end : sSectionPoint{};
}

double CSurveyLine::GetSectionStartKp(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->start.kp : 0.0;
}

double CSurveyLine::GetSectionStartKp(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->start.kp : 0.0;
}

double CSurveyLine::GetSectionEndKp(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->end.kp : 0.0;
}

double CSurveyLine::GetSectionEndKp(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s ? s->end.kp : 0.0;
}

double CSurveyLine::GetSectionAttribute(int32_t selector, int32_t code)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->Attribute(code) : 0.0;
}

double CSurveyLine::GetSectionRadius(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s ? s->geometry.radius : 0.0;
}

// A section counts as an arc only when its sagitta is strictly above the minimum.
// GetSectionBearing asks TreatedAsArc instead, so the two need not agree.
bool CSurveyLine::IsSectionArc(int32_t selector)
{
    const CSection* s = GetSelectedSection(selector);
    return s != nullptr && s->geometry.sagitta > kArcSagittaMin;
}

bool CSurveyLine::IsSectionArc(double x, double y)
{
    const CSection* s = FoundOrFirst(*this, x, y);
    return s != nullptr && s->geometry.sagitta > kArcSagittaMin;
}

// Taken straight from the start of the first section to the end of the last; bends in between have
// no influence.
double CSurveyLine::GetLineBearing() const
{
    if (sections.empty()) {
        return 0.0;
    }
    const CSection& first = sections.front();
    const CSection& last = sections.back();
    return BearingDegrees(first.start.x, first.start.y, last.end.x, last.end.y, 0.0, true);
}

// Away from the sections the result is 0.0, the same as exactly on the line, so a caller that must
// tell them apart has to ask GetSectionAt first.
double CSurveyLine::GetOffsetAt(double x, double y, double reference)
{
    CSection* s = GetSectionAt(x, y);
    return s ? s->GetOffset(x, y, reference) : 0.0;
}

double CSurveyLine::GetSignedOffsetAt(double x, double y)
{
    CSection* s = GetSectionAt(x, y);
    return s ? s->GetSignedOffset(x, y) : 0.0;
}

double CSurveyLine::GetHeightDifferenceAt(double x, double y, double z)
{
    CSection* s = GetSectionAt(x, y);
    return s ? s->GetHeightDifference(x, y, z) : 0.0;
}

double CSurveyLine::GetDistanceToSectionStartAt(double x, double y)
{
    CSection* s = GetSectionAt(x, y);
    return s ? s->GetDistanceToStart(x, y) : 0.0;
}

double CSurveyLine::GetDistanceToSectionEndAt(double x, double y)
{
    CSection* s = GetSectionAt(x, y);
    return s ? s->GetDistanceToEnd(x, y) : 0.0;
}

double CSurveyLine::GetBearingToGoAt(double x, double y)
{
    CSection* s = GetSectionAt(x, y);
    return s ? s->GetBearingToGo(x, y) : 0.0;
}

int32_t CSurveyLine::GetSideAt(double x, double y)
{
    CSection* s = GetSectionAt(x, y);
    return s ? s->GetSide(x, y) : 0;
}

// Adds the full horizontal lengths of the earlier sections to the distance within the found one.
// With lengths 100, 200 and 50, a position 30 into the third gives 100 + 200 + 30 = 330.
// GetTimeToGo reads a negative result as a position before the line start.
double CSurveyLine::GetDistanceAlongLine(double x, double y, double reference)
{
    const int32_t i = FindSection(x, y);
    if (i < 0) {
        return 0.0;
    }
    double before = 0.0;
    for (int32_t k = 0; k < i; ++k) {
        before += sections[static_cast<size_t>(k)].geometry.horizontal_length;
    }
    return sections[static_cast<size_t>(i)].GetDistanceAlong(x, y, reference) + before;
}

double CSurveyLine::GetDistanceToGoLine(double x, double y, double reference)
{
    const int32_t i = FindSection(x, y);
    if (i < 0) {
        return 0.0;
    }
    double after = 0.0;
    // Starts after the found section, whose own remainder comes from GetDistanceToGo. With lengths
    // 100, 200 and 50 and 170 left in the second, the result is 170 + 50 = 220.
    for (size_t k = static_cast<size_t>(i) + 1; k < sections.size(); ++k) {
        after += sections[k].geometry.horizontal_length;
    }
    return sections[static_cast<size_t>(i)].GetDistanceToGo(x, y, reference) + after;
}

// Routes measure the run by KP, other lines by section lengths. On a route starting at KP 1000
// with scale 1.25, KP 1500 is a run of 500 / 1.25 = 400.
double CSurveyLine::GetRunDistance(double x, double y)
{
    if (line_type != LINE_TYPE_ROUTE) {
        return GetDistanceAlongLine(x, y, 0.0);
    }
    const int32_t i = FindSection(x, y);
    if (i < 0) {
        return 0.0;
    }
    CSection& s = sections[static_cast<size_t>(i)];
    // A zero scale counts as 1, which keeps the division below defined.
    const double scale = s.geometry.kp_scale == 0.0 ? 1.0 : s.geometry.kp_scale;
    return (s.GetKpAt(x, y) - sections.front().start.kp) / scale;
}

double CSurveyLine::GetRunDistanceToGo(double x, double y)
{
    if (line_type != LINE_TYPE_ROUTE) {
        return GetDistanceToGoLine(x, y, 0.0);
    }
    // Without this check the 0.0 that GetRunDistance returns for a position off the sections would
    // come out as the full line length.
    if (FindSection(x, y) < 0) {
        return 0.0;
    }
    return GetLength() - GetRunDistance(x, y);
}

// Uses the first section directly, without FindSection, so a position that no section holds still
// gets a distance.
double CSurveyLine::GetDistanceToStart(double x, double y)
{
    return sections.empty() ? 0.0 : sections.front().GetDistanceToStart(x, y);
}

double CSurveyLine::GetBearingToLineStart(double x, double y)
{
    return sections.empty() ? 0.0 : sections.front().GetBearingToStart(x, y);
}

double CSurveyLine::GetDistanceToEnd(double x, double y)
{
    return sections.empty() ? 0.0 : sections.back().GetDistanceToEnd(x, y);
}

double CSurveyLine::GetBearingToLineEnd(double x, double y)
{
    return sections.empty() ? 0.0 : sections.back().GetBearingToEnd(x, y);
}

double CSurveyLine::GetSectionBearing()
{
    if (current_section < 0 || current_section >= static_cast<int32_t>(sections.size())) {
        return 0.0;
    }
    const CSection& s = sections[static_cast<size_t>(current_section)];
    const sSectionPosition& p = s.position;
    // An arc's bearing changes along it, so the tangent at the last queried position is used.
    // Query coordinates that are all zero count as no query, and then the chord bearing is
    // returned, as for a straight section.
    if (s.TreatedAsArc() && (p.query_x != 0.0 || p.query_y != 0.0 || p.query_z != 0.0)) {
        return p.tangent_bearing;
    }
    return s.geometry.chord_bearing;
}

double CSurveyLine::GetSectionBearing(double x, double y)
{
    // The index is dropped on purpose: the call is made for the current section and position that
    // the overload without arguments reads.
    FindSection(x, y);
    return GetSectionBearing();
}

double CSurveyLine::GetLineHeading()
{
    const double bearing = GetSectionBearing();
    // Against the KP direction the heading is turned round: a bearing of 200 becomes 380, which is
    // normalised to 20.
    return (flags & LINE_KP_INCREASING) != 0 ? bearing : NormalizeAngle360(bearing + 180.0);
}

double CSurveyLine::GetLineHeading(double x, double y)
{
    FindSection(x, y);
    return GetLineHeading();
}

// What the two values mean depends on the returned line type: distance and bearing to the point
// for a point, KP and offset for a line or route. Without a section both are 0.0; for other types
// they are left untouched, so the caller should initialise them.
int32_t CSurveyLine::GetAlongAcross(double x, double y, double& along, double& across)
{
    if (line_type == LINE_TYPE_POINT) {
        if (!sections.empty()) {
            along = sections.front().GetDistanceToStart(x, y);
            across = sections.front().GetBearingToStart(x, y);
        } else {
            along = across = 0.0;
        }
    } else if (line_type == LINE_TYPE_LINE || line_type == LINE_TYPE_ROUTE) {
        CSection* s = GetSectionAt(x, y);
        along = s ? s->GetKpAt(x, y) : 0.0;
        if (line_type == LINE_TYPE_ROUTE) {
            // Routes report thousandths of the stored KP: 12345 becomes 12.345.
            // GetPositionFromAlongAcross multiplies by 1000 to undo this, so the two must change
            // together.
            along *= 0.001;
        }
        across = s ? s->GetOffset(x, y, 0.0) : 0.0;
    }
    return line_type;
}

// Types other than these three leave both strings as they were.
void CSurveyLine::GetAlongAcrossLabels(int32_t type, bool no_unit, std::string& along, std::string& across)
{
    switch (type) {
    case LINE_TYPE_POINT:
        along = "DtP";
        // The two escaped bytes are the degree sign in UTF-8.
        across = no_unit ? "BtP" : "BtP (\xC2\xB0)";
        break;
    case LINE_TYPE_LINE:
        along = "MP";
        across = "DX";
        break;
    case LINE_TYPE_ROUTE:
        along = "KP";
        across = "DX";
        break;
    default:
        break;
    }
}

int32_t CSurveyLine::GetAlongAcross(double x, double y, double& along, double& across, std::string& along_label,
                                    std::string& across_label)
{
    GetAlongAcrossLabels(line_type, false, along_label, across_label);
    return GetAlongAcross(x, y, along, across);
}

// The inverse of GetAlongAcross, reading along and across by the same line type. A point line
// without sections and an unlisted type leave x and y unchanged.
int32_t CSurveyLine::GetPositionFromAlongAcross(double along, double across, double& x, double& y)
{
    if (line_type == LINE_TYPE_POINT) {
        if (!sections.empty()) {
            // Across is the bearing from the position to the point, so it is reversed to go from
            // the point to the position. With along 100 and across 90 the angle is -90 degrees,
            // which puts x 100 below the point and leaves y equal.
            const double b = (across - 180.0) * kQueryDegToRad;
            x = sections.front().start.x + along * std::sin(b);
            y = sections.front().start.y + along * std::cos(b);
        }
    } else if (line_type == LINE_TYPE_LINE || line_type == LINE_TYPE_ROUTE) {
        const double offset = (flags & LINE_REVERSED) != 0 ? -across : across;
        GetPositionAtKp(line_type == LINE_TYPE_ROUTE ? along * 1000.0 : along, offset, x, y);
    }
    return line_type;
}

// Returns -1.0 and leaves closest untouched when there are no sections. Only a route compares all
// its sections; other types use the first.
double CSurveyLine::GetNearestSection3D(double x, double y, double z, sSectionPoint& closest) const
{
    if (sections.empty()) {
        return -1.0;
    }
    size_t best = 0;
    double best_distance = sections[0].GetDistance3D(x, y, z);
    if (line_type == LINE_TYPE_ROUTE) {
        for (size_t i = 1; i < sections.size(); ++i) {
            const double d = sections[i].GetDistance3D(x, y, z);
            // The strict comparison keeps the earlier section when two are equally near.
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
    }
    // Cleared first because only x, y and z are filled in below; the other fields, such as kp,
    // keep their defaults.
    closest = sSectionPoint{};
    sections[best].GetClosestPoint(x, y, z, closest.x, closest.y, closest.z);
    return best_distance;
}

// Splits the speed into parts along and across the line: 2 m/s at 60 degrees off the bearing gives
// 1.0 along and about 1.73 across. False means that no section was found and the outputs are
// untouched. True with time 0 means that nothing is being approached or the along speed is too
// low.
bool CSurveyLine::GetTimeToGo(double x, double y, double speed, double heading, double& along_speed,
                              double& across_speed, double& time, int32_t mode)
{
    if (FindSection(x, y) < 0) {
        return false;
    }
    time = 0.0;
    if (line_type == LINE_TYPE_POINT) {
        const double beta = sections.front().GetBearingToStart(x, y);
        along_speed = speed * std::cos((heading - beta) * kQueryDegToRad);
        across_speed = speed * std::sin((heading - beta) * kQueryDegToRad);
        // Only movement towards the point gives a time; unlike the line case below, a negative
        // along speed is not used.
        if (along_speed > kMinAlongSpeed) {
            time = sections.front().GetDistanceToStart(x, y) / along_speed;
        }
        return true;
    }
    // Depends on the FindSection call above, which must come first so that the bearing belongs to
    // this position.
    const double beta = GetSectionBearing();
    const double v = speed * std::cos((heading - beta) * kQueryDegToRad);
    along_speed = v;
    across_speed = speed * std::sin((heading - beta) * kQueryDegToRad);
    // Tested on the absolute value because a negative speed, back along the line, is valid here.
    // It also keeps the division at the end away from zero.
    if (std::fabs(v) <= kMinAlongSpeed) {
        return true;
    }
    const bool ahead = v > 0.0;
    const bool before = GetDistanceAlongLine(x, y, 0.0) < 0.0;
    // Excluded when already before the start, so a position falls in exactly one of before, past
    // or between.
    const bool past = !before && GetDistanceToGoLine(x, y, 0.0) < 0.0;
    const CSection& first = sections.front();
    const CSection& last = sections.back();
    const double to_first = std::hypot(first.start.x - x, first.start.y - y);
    const double to_last = std::hypot(last.end.x - x, last.end.y - y);
    double distance = 0.0;
    switch (mode) {
    // Mode 0 aims at the line end when moving forward and at the line start when moving back;
    // moving away from the line gives 0.
    case 0:
        if (before) {
            distance = ahead ? to_first + GetLength() : 0.0;
        } else if (past) {
            distance = ahead ? 0.0 : to_first;
        } else if (ahead) {
            distance = line_type == LINE_TYPE_ROUTE ? GetLength() - GetRunDistance(x, y) : GetDistanceToGoLine(x, y, 0.0);
        } else {
            distance = GetRunDistance(x, y);
        }
        break;
    // Mode 1 aims at the next boundary: the near end of the line from outside, or the found
    // section's end or start from within. Distances are straight, also on an arc.
    case 1: {
        const CSection& found = sections[static_cast<size_t>(FindSection(x, y))];
        if (before) {
            distance = ahead ? to_first : 0.0;
        } else if (past) {
            distance = ahead ? 0.0 : to_last;
        } else {
            distance = ahead ? std::hypot(found.end.x - x, found.end.y - y)
                             : std::hypot(found.start.x - x, found.start.y - y);
        }
        break;
    }
    // Mode 2 aims only at the line start, so moving forward gives a time only before the line.
    case 2:
        if (before) {
            distance = ahead ? to_first : 0.0;
        } else if (past) {
            distance = ahead ? 0.0 : to_first;
        } else {
            distance = ahead ? 0.0 : GetRunDistance(x, y);
        }
        break;
    default:
        break;
    }
    // Moving back makes v negative: 300 at -1.5 m/s is 200 s. An unknown mode leaves the distance,
    // and so the time, at 0.
    time = std::fabs(distance / v);
    return true;
}

} // namespace Vexlo
