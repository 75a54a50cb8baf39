/*
 * Plans a line from the vessel's pose into one end of the target line and on along it. Build
 * checks the inputs, picks the entry point and heading, and has a CDubinsPathTrack turn the
 * settings into points. These and the target's sections are gathered in a local line, which is
 * copied over the object's base part at the end. The vessel and target members must be set before
 * the call.
 */
#include "session/turning_track.h"

#include "foundation/base/numeric_basics.h"
#include "numerics/plane_geometry.h"
#include "session/dubins.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kTurnDegToRad = 0.017453292519943295;
// Flag bits of the settings.
constexpr uint16_t kTurnEnterFarEnd = 2;
constexpr uint16_t kTurnTargetColour = 4;

// Each search resumes behind the text just inserted, so a replacement that contains the token
// cannot loop. The searched text must not be empty, since that matches everywhere.
void TurnReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

} // namespace

bool CTurningTrack::Build(const Vexlo::TurningTrack::Settings& settings)
{
    using Vexlo::CSurveyLine;
    Reset();
    const int32_t mode = settings.mode;
    const bool from_vessel = mode >= 0 && mode <= 2;
    if (from_vessel && !m_bVesselValid) {
        return false;
    }
    if (mode == 3 && (m_PreviousLine.sections.empty() || m_TargetLine.sections.empty())) {
        return false;
    }
    if (mode == 0 && m_TargetLine.sections.empty()) {
        return false;
    }
    if (mode == 2 && !m_bSecondValid) {
        return false;
    }
    if (m_TargetLine.sections.empty()) {
        return true;
    }
    const double px = from_vessel ? m_dVesselX : 0.0;
    const double py = from_vessel ? m_dVesselY : 0.0;
    const double to_start = m_TargetLine.GetDistanceToStart(px, py);
    const double to_end = m_TargetLine.GetDistanceToEnd(px, py);
    const bool near_is_start = to_end >= to_start;
    // The flag bit swaps the nearer end for the farther one; on a tie the start counts as nearer.
    // From (300, -100) to a line from (0, 0) to (0, 500) the start is nearer, so the bit moves the
    // entry to (0, 500).
    const bool enter_at_end = (settings.flag & kTurnEnterFarEnd) != 0 ? near_is_start : !near_is_start;
    const Vexlo::CSection& first = m_TargetLine.sections.front();
    const Vexlo::CSection& last = m_TargetLine.sections.back();
    double entry_x = enter_at_end ? last.end.x : first.start.x;
    double entry_y = enter_at_end ? last.end.y : first.start.y;
    double entry_heading = enter_at_end ? NormalizeAngle360(last.geometry.end_bearing + 180.0)
                                        : first.geometry.start_bearing;
    const bool point_target = m_TargetLine.line_type == Vexlo::LINE_TYPE_POINT;
    if (point_target) {
        entry_heading = BearingDegrees(px, py, entry_x, entry_y, 0.0, true);
    }

    CDubinsPathTrack path;
    path.m_dRadius = std::fabs(settings.min_radius);
    // A negative start extension sets the start back behind the vessel, so the run-out grows by
    // the same amount. With run_out 10 and an extension of -20, the path starts 20 behind and its
    // run-out of 30 ends 10 ahead.
    path.m_dRunOut = settings.extend_start_of_track < 0.0
                         ? std::fabs(settings.run_out + std::fabs(settings.extend_start_of_track))
                         : std::fabs(settings.run_out);
    path.m_dRunIn = std::fabs(settings.run_in);
    path.m_nStepAngle = std::clamp(settings.max_turn_angle, 1, 30);
    path.m_dMinSpacing = 1.0;
    path.m_bFixedRadius = false;
    path.m_dSameDirThreshold = std::clamp(static_cast<double>(settings.same_dir_threshold), 0.0, 135.0);
    if (!from_vessel) {
        return false;
    }
    path.m_dStartX = m_dVesselX;
    path.m_dStartY = m_dVesselY;
    path.m_dStartHeading = m_dVesselHeading;
    if (settings.extend_start_of_track != 0.0) {
        const double h = m_dVesselHeading * kTurnDegToRad;
        path.m_dStartX += settings.extend_start_of_track * std::sin(h);
        path.m_dStartY += settings.extend_start_of_track * std::cos(h);
    }
    path.m_dEndX = entry_x;
    path.m_dEndY = entry_y;
    path.m_dEndHeading = entry_heading;
    std::vector<std::pair<double, double>> points;
    if (path.GetPoints(points, settings.best_fit_scenario) == 0) {
        return false;
    }

    std::string description = settings.name_specifier;
    TurnReplaceAll(description, "#L", m_TargetLine.description);
    TurnReplaceAll(description, "#l", m_TargetLine.description);
    const Vexlo::color colour = (settings.flag & kTurnTargetColour) != 0 ? m_TargetLine.colour
                                                                         : Vexlo::color{1.0f, 0.647f, 0.0f, 1.0f};
    CSurveyLine track;
    track.SetProperties(m_TargetLine.name, description, Vexlo::LINE_TYPE_ROUTE, m_TargetLine.line_id, colour);
    for (const auto& [x, y] : points) {
        track.AddPoint(x, y, 0.0);
    }
    if (!point_target) {
        if (enter_at_end) {
            m_TargetLine.Reverse(false);
        }
        const double k0 = m_TargetLine.sections.front().start.kp;
        const double s = m_TargetLine.GetKpScale();
        // Must be worked out before the target's points are added, while the length is still that
        // of the turn alone. An approach of 80 to KP 0 at scale 1 starts at -80; where the KPs
        // fall along the way, the start lies above the entry KP.
        const double start_kp = k0 - track.GetLength() * s;
        double end_kp = m_TargetLine.sections.back().end.kp;
        for (size_t i = 0; i < m_TargetLine.sections.size(); ++i) {
            const Vexlo::CSection& section = m_TargetLine.sections[i];
            // End points are enough, as the turn already ends on the first section's start.
            track.AddPoint(section.end.x, section.end.y, 0.0);
            if (section.geometry.radius != 0.0) {
                track.sections.back().SetRadius(section.geometry.radius);
            }
            if (i + 1 == m_TargetLine.sections.size() && settings.extend_stop_of_track > 0.0) {
                const double b = section.geometry.end_bearing * kTurnDegToRad;
                track.AddPoint(section.end.x + settings.extend_stop_of_track * std::sin(b),
                               section.end.y + settings.extend_stop_of_track * std::cos(b), 0.0);
                end_kp += settings.extend_stop_of_track * s;
            }
        }
        if (enter_at_end) {
            // Puts the target back as the caller set it, so that a second Build sees the same
            // line.
            m_TargetLine.Reverse(false);
        }
        track.SetKpRange(start_kp, end_kp);
    }
    // Assigns only the base part, so the vessel, previous-line and target members keep their
    // values.
    static_cast<CSurveyLine&>(*this) = track;
    flags |= Vexlo::LINE_FULL_SEARCH;
    full_search = true;
    // The returned distance is dropped. Both full-search marks are up for this one call and
    // cleared again, so the finished track carries neither.
    GetDistanceToStart(m_dVesselX, m_dVesselY);
    flags &= ~Vexlo::LINE_FULL_SEARCH;
    full_search = false;
    return true;
}
