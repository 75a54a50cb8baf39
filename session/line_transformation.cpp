/*
 * Recomputes the KPs of survey lines from their section lengths and answers length and direction
 * queries, on the grid or through a geodetic helper. CAD records and point arrays are first turned
 * into a temporary line, go through the same KP computation and are then written back. The
 * mode-dependent queries attach the project's own settings on first need, but updates need a
 * usable helper and attached modes beforehand, so SetHelper or CreateGeo2Helper comes first. The
 * helper factory is shared by the whole process and guarded by a mutex.
 */
#include "session/line_transformation.h"

#include "foundation/base/numeric_basics.h"
#include "foundation/settings/project_settings.h"
#include "session/project_line_modes.h"
#include "numerics/arcs.h"
#include "numerics/numeric_helpers.h"
#include "numerics/plane_geometry.h"

#include <cmath>
#include <mutex>

using Vexlo::CSection;
using Vexlo::CSurveyLine;

namespace {

// What passes has at least one section, which the front() and back() calls and SelectedSection
// rely on.
bool LineHasGeometry(const CSurveyLine* line)
{
    return line != nullptr && !line->sections.empty() && line->line_type != Vexlo::LINE_TYPE_POINT;
}

// 0 the first section, 1 the current one, another value the last; outside the list the first.
const CSection& SelectedSection(const CSurveyLine& line, int32_t selector)
{
    const auto count = static_cast<int32_t>(line.sections.size());
    int32_t index = 0;
    if (selector == 1) {
        index = line.current_section;
    } else if (selector != 0) {
        index = count - 1;
    }
    // With 4 sections, selector 2 gives index 3, and a current_section of 7 falls back to 0. The
    // list must not be empty, since index 0 is then read regardless.
    if (index < 0 || index >= count) {
        index = 0;
    }
    return line.sections[static_cast<size_t>(index)];
}

struct Geo2FactorySlot {
    std::mutex mutex;
    Geo2HelperFactory factory;
};

Geo2FactorySlot& Geo2Factory()
{
    // A function-local static is built on first use, so a registration during static
    // initialisation of another source finds it ready.
    static Geo2FactorySlot slot;
    return slot;
}

} // namespace

void SetGeo2HelperFactory(Geo2HelperFactory factory)
{
    Geo2FactorySlot& slot = Geo2Factory();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    slot.factory = std::move(factory);
}

bool HasGeo2HelperFactory()
{
    Geo2FactorySlot& slot = Geo2Factory();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    return static_cast<bool>(slot.factory);
}

CSurveyLineTransformation::CSurveyLineTransformation() = default;
CSurveyLineTransformation::~CSurveyLineTransformation() = default;

bool CSurveyLineTransformation::SetHelper(std::unique_ptr<ITransformationHelper> helper,
                                          const ISurveyLineModes* modes)
{
    // The new helper first, then the old one goes.
    std::unique_ptr<ITransformationHelper> old = std::move(m_pHelper);
    m_pHelper = std::move(helper);
    old.reset();
    if (modes != nullptr) {
        // The caller keeps ownership, so these modes must live until they are replaced or this
        // object is gone.
        m_pSettings = modes;
    } else {
        // The project's own settings: read again when this object made them before.
        m_pSettings = nullptr;
        // EnsureSettings loads the file only when it creates the store, so an existing store is
        // reloaded here. The pointer cleared above keeps EnsureSettings from returning early with
        // the former caller's modes.
        if (m_pOwnSettings != nullptr) {
            m_pOwnSettings->LoadProjectSettingsFile();
        }
        EnsureSettings();
    }
    return m_pHelper != nullptr && m_pHelper->IsUsable();
}

bool CSurveyLineTransformation::CreateGeo2Helper(const std::string& wkt, const ISurveyLineModes* modes)
{
    // The factory is copied under the lock and called after its release. A factory that itself
    // uses the registration functions would otherwise block on the mutex, which is not recursive.
    Geo2HelperFactory factory;
    {
        Geo2FactorySlot& slot = Geo2Factory();
        const std::lock_guard<std::mutex> lock(slot.mutex);
        factory = slot.factory;
    }
    // Without a factory a null helper is installed, which also drops the previous helper, and the
    // result is false.
    return SetHelper(factory ? factory(wkt) : nullptr, modes);
}

bool CSurveyLineTransformation::EnsureSettings() const
{
    if (m_pSettings != nullptr) {
        return true;
    }
    if (m_pOwnSettings == nullptr) {
        // The current project's settings, reloaded when the suite signals a change. A file that
        // cannot be read leaves the reset state (KP mode 1, bearing mode 0).
        m_pOwnSettings = std::make_unique<CProjectSettings>(true, 0);
        m_pOwnSettings->LoadProjectSettingsFile();
        m_pOwnModes = std::make_unique<ProjectSurveyLineModes>(*m_pOwnSettings);
    }
    m_pSettings = m_pOwnModes.get();
    return m_pSettings != nullptr;
}

// Attaches nothing itself: without modes it stays false even when the helper is usable.
bool CSurveyLineTransformation::IsUsable() const
{
    return m_pSettings != nullptr && m_pHelper != nullptr && m_pHelper->IsUsable();
}

bool CSurveyLineTransformation::ComputeKp(CSurveyLine* line, int32_t kp_mode, int32_t /*bearing_mode*/,
                                          bool force)
{
    // Lines with LINE_KP_SCALED are refused even with force, which lifts only the two checks
    // below.
    if (!LineHasGeometry(line) || (line->flags & Vexlo::LINE_KP_SCALED) != 0) {
        return false;
    }
    if (kp_mode != 0 && kp_mode != 1) {
        return false;
    }
    if (!force) {
        if (kp_mode == 1 && (line->flags & Vexlo::LINE_KP_UNIT_SCALE) != 0) {
            return false;
        }
        if (kp_mode == 0 && (line->flags & Vexlo::LINE_KP_SCALE_FIXED) != 0) {
            return false;
        }
    }
    // All lengths first, so that a failed one leaves the line as it was.
    std::vector<double> lengths;
    lengths.reserve(line->sections.size());
    for (const CSection& s : line->sections) {
        const double horizontal = s.geometry.horizontal_length;
        // True mode without a helper: the true lengths are unknown, the grid ones stand in
        // (every KP would otherwise collapse onto the anchor with scale 0).
        const double length = kp_mode == 1 || m_pHelper == nullptr ? horizontal : GetTrueSectionLength(s);
        if (!std::isfinite(length)) {
            return false;
        }
        lengths.push_back(length);
    }
    const bool increasing = (line->flags & Vexlo::LINE_KP_INCREASING) != 0;
    // The scale is signed KP change per grid metre. A section of 1000 m on the grid and 1000.4 m
    // true gets 1.0004 with increasing KPs and -1.0004 with decreasing ones. A section of zero
    // length gets 1.0, which avoids the division.
    auto set_section = [](CSection& s, double start_kp, double end_kp) {
        s.start.kp = start_kp;
        s.end.kp = end_kp;
        const double h = s.geometry.horizontal_length;
        s.geometry.kp_scale = h > 0.0 ? (end_kp - start_kp) / h : 1.0;
    };
    const size_t n = line->sections.size();
    if ((line->flags & Vexlo::LINE_REVERSED) == 0) {
        // The first section's start KP is the anchor and stays. From 1000 with decreasing KPs,
        // lengths 100 and 200 give 1000 to 900, then 900 to 700.
        double k = line->sections.front().start.kp;
        for (size_t i = 0; i < n; ++i) {
            const double end = increasing ? k + lengths[i] : k - lengths[i];
            set_section(line->sections[i], k, end);
            k = end;
        }
    } else {
        // A reversed line is anchored at the end KP of its last section and worked backwards. From
        // 5000 with increasing KPs, lengths 100 and 200 give 4800 to 5000 for the last section,
        // then 4700 to 4800 for the first.
        double k = line->sections.back().end.kp;
        // The test comes before the decrement, so the unsigned index runs from n - 1 down to 0
        // without wrapping inside the body.
        for (size_t i = n; i-- > 0;) {
            const double start = increasing ? k - lengths[i] : k + lengths[i];
            set_section(line->sections[i], start, k);
            k = start;
        }
    }
    // Setting one flag clears the other: at most one mode is recorded, and a later call in the
    // other mode is not turned away.
    if (kp_mode == 1) {
        line->flags = (line->flags | Vexlo::LINE_KP_UNIT_SCALE) & ~Vexlo::LINE_KP_SCALE_FIXED;
    } else {
        line->flags = (line->flags | Vexlo::LINE_KP_SCALE_FIXED) & ~Vexlo::LINE_KP_UNIT_SCALE;
    }
    return true;
}

bool CSurveyLineTransformation::UpdateLine(CSurveyLine* line, bool force)
{
    if (line == nullptr || line->sections.empty() || !IsUsable()) {
        return false;
    }
    // Stored before the computation, so later change queries compare with the modes seen here,
    // even when ComputeKp then refuses the line.
    m_nBearingMode = m_pSettings->GetBearingMode();
    m_nKpMode = m_pSettings->GetKpMode();
    return ComputeKp(line, m_nKpMode, m_nBearingMode, force);
}

bool CSurveyLineTransformation::UpdateLineRecord(ICadLineProject& project, int32_t record, bool force)
{
    if (!IsUsable()) {
        return false;
    }
    CSurveyLine line;
    // All work is done on the temporary line, so the record is written only after both steps
    // succeed. A line already in the wanted mode also counts as failure unless force is set.
    if (!CadElementToSurveyLine(project, record, line) || !UpdateLine(&line, force)) {
        return false;
    }
    return UpdateCadElementFromLine(line, project, record);
}

bool CSurveyLineTransformation::UpdateLinePoints(sLinePoint* points, size_t count, bool force)
{
    if (points == nullptr || !IsUsable()) {
        return false;
    }
    CSurveyLine line;
    if (!LinePointsToSurveyLine(points, count, line) || !UpdateLine(&line, force)) {
        return false;
    }
    // The conversion above made sure there are exactly count sections, so every record is
    // rewritten, with coordinates and radius taken from the line as well.
    return SurveyLineToLinePoints(line.sections, points, count);
}

bool CSurveyLineTransformation::HasKpModeChanged(bool update)
{
    if (!EnsureSettings()) {
        return false;
    }
    const int32_t mode = m_pSettings->GetKpMode();
    const bool changed = mode != m_nKpMode;
    // Without update the stored mode stays, and the change is reported again on the next call. The
    // initial value 2 matches neither mode, so the first query reports a change.
    if (changed && update) {
        m_nKpMode = mode;
    }
    return changed;
}

bool CSurveyLineTransformation::HasBearingModeChanged(bool update)
{
    if (!EnsureSettings()) {
        return false;
    }
    const int32_t mode = m_pSettings->GetBearingMode();
    const bool changed = mode != m_nBearingMode;
    if (changed && update) {
        m_nBearingMode = mode;
    }
    return changed;
}

bool CSurveyLineTransformation::IsTrueKpMode(bool update)
{
    if (!EnsureSettings()) {
        return false;
    }
    // The answer comes from the live settings either way; update only stores the mode, after which
    // HasKpModeChanged no longer reports that change.
    if (update) {
        m_nKpMode = m_pSettings->GetKpMode();
    }
    return m_pSettings->GetKpMode() == 0;
}

bool CSurveyLineTransformation::IsTrueBearingMode(bool update)
{
    if (!EnsureSettings()) {
        return false;
    }
    if (update) {
        m_nBearingMode = m_pSettings->GetBearingMode();
    }
    return m_pSettings->GetBearingMode() == 0;
}

double CSurveyLineTransformation::GetGridLength(const CSurveyLine* line, int32_t selector)
{
    if (!LineHasGeometry(line)) {
        return 0.0;
    }
    // Has to be handled before SelectedSection, which would take this selector for the last
    // section.
    if (selector == kSelectWholeLine) {
        return line->GetLength();
    }
    return SelectedSection(*line, selector).geometry.horizontal_length;
}

double CSurveyLineTransformation::GetTrueLength(const CSurveyLine* line, int32_t selector) const
{
    if (!LineHasGeometry(line) || m_pHelper == nullptr) {
        return 0.0;
    }
    if (selector != kSelectWholeLine) {
        return GetTrueSectionLength(SelectedSection(*line, selector));
    }
    double sum = 0.0;
    for (const CSection& s : line->sections) {
        sum += GetTrueSectionLength(s);
    }
    return sum;
}

double CSurveyLineTransformation::GetLength(const CSurveyLine* line, int32_t selector) const
{
    // Without a helper, true mode yields 0 here rather than the grid length, unlike ComputeKp,
    // which falls back to grid lengths.
    if (EnsureSettings() && m_pSettings->GetKpMode() == 0) {
        return GetTrueLength(line, selector);
    }
    return GetGridLength(line, selector);
}

double CSurveyLineTransformation::GetLengthAt(CSurveyLine* line, double x, double y) const
{
    if (!LineHasGeometry(line)) {
        return 0.0;
    }
    line->FindSection(x, y);
    return GetLength(line, 1);
}

double CSurveyLineTransformation::GetDirectionAt(CSurveyLine* line, double x, double y) const
{
    if (!LineHasGeometry(line)) {
        return 0.0;
    }
    // The position only selects the section. On an arc the result is the direction at the
    // section's start, not at (x, y).
    line->FindSection(x, y);
    return GetDirection(line, 1);
}

double CSurveyLineTransformation::GetTrueSectionLength(const CSection& s) const
{
    const double horizontal = s.geometry.horizontal_length;
    if (m_pHelper == nullptr || horizontal == 0.0) {
        return 0.0;
    }
    double distance = 0.0;
    double azimuth = 0.0;
    m_pHelper->GetDistanceAndAzimuth(s.start.x, s.start.y, 0.0, s.end.x, s.end.y, 0.0, distance, azimuth);
    // A zero distance between separate ends means the helper gave no value, so the grid length
    // stands in.
    if (distance == 0.0) {
        return horizontal;
    }
    // The helper measures the straight chord, and arc_ratio stretches it to the arc: 1000.4 m with
    // ratio 1.05 gives 1050.42 m. Sections with a sagitta up to the limit count as straight.
    return s.geometry.sagitta > Vexlo::kArcSagittaMin ? distance * s.geometry.arc_ratio : distance;
}

double CSurveyLineTransformation::GetGridSegmentLength(const sLineSegment& g)
{
    const double dx = g.ex - g.sx;
    const double dy = g.ey - g.sy;
    // Coinciding ends give 0 whatever the radius, as there is no chord to put an arc on.
    if (dx == 0.0 && dy == 0.0) {
        return 0.0;
    }
    return ChordToArcLengthDelta(dx, dy, 0.0, g.radius);
}

double CSurveyLineTransformation::GetTrueSegmentLength(const sLineSegment& g) const
{
    const double dx = g.ex - g.sx;
    const double dy = g.ey - g.sy;
    if (m_pHelper == nullptr || (dx == 0.0 && dy == 0.0)) {
        return 0.0;
    }
    const double grid = GetGridSegmentLength(g);
    double distance = 0.0;
    double azimuth = 0.0;
    m_pHelper->GetDistanceAndAzimuth(g.sx, g.sy, 0.0, g.ex, g.ey, 0.0, distance, azimuth);
    if (distance == 0.0) {
        return grid;
    }
    if (g.radius == 0.0) {
        return distance;
    }
    // A segment has no stored arc ratio, so it is formed here as grid arc over grid chord. An arc
    // of 1050 m on a 1000 m chord with a distance of 1000.4 m gives 1050.42 m. The early return
    // above rules out a zero divisor.
    return distance * grid / Hypot2D(dx, dy);
}

double CSurveyLineTransformation::GetGridDirection(const CSurveyLine* line, int32_t selector)
{
    if (!LineHasGeometry(line)) {
        return 0.0;
    }
    // The whole line's direction is the straight one from its first start to its last end,
    // whatever the sections between do. A single section gives its bearing at the start instead.
    if (selector == kSelectWholeLine) {
        const CSection& first = line->sections.front();
        const CSection& last = line->sections.back();
        return DirectionDegrees(last.end.x - first.start.x, last.end.y - first.start.y);
    }
    return SelectedSection(*line, selector).geometry.start_bearing;
}

double CSurveyLineTransformation::GetTrueSectionDirection(const CSection& s) const
{
    if (m_pHelper == nullptr || s.geometry.horizontal_length == 0.0) {
        return 0.0;
    }
    double distance = 0.0;
    double azimuth = 0.0;
    m_pHelper->GetDistanceAndAzimuth(s.start.x, s.start.y, 0.0, s.end.x, s.end.y, 0.0, distance, azimuth);
    if (distance != 0.0) {
        if (s.geometry.sagitta > Vexlo::kArcSagittaMin) {
            // The azimuth belongs to the chord, so the angle from chord to start tangent is
            // carried over from the grid. With chord 90, start 80 and azimuth 91.2 the result is
            // 81.2.
            return azimuth + (s.geometry.start_bearing - s.geometry.chord_bearing);
        }
        return azimuth;
    }
    // Without a distance the azimuth is unusable, and convergence is added to the grid bearing:
    // 1.2 + 359.5 wraps to 0.7.
    return NormalizeAngle360(m_pHelper->GetConvergence(s.start.x, s.start.y, 0.0) + s.geometry.start_bearing);
}

double CSurveyLineTransformation::GetTrueSegmentDirection(const sLineSegment& g) const
{
    const double dx = g.ex - g.sx;
    const double dy = g.ey - g.sy;
    if (m_pHelper == nullptr || (dx == 0.0 && dy == 0.0)) {
        return 0.0;
    }
    // Unlike a section, a segment stores no bearings, so the start bearing is worked out from its
    // ends and radius.
    const double start_bearing = BearingDegrees(g.sx, g.sy, g.ex, g.ey, g.radius, true);
    double distance = 0.0;
    double azimuth = 0.0;
    m_pHelper->GetDistanceAndAzimuth(g.sx, g.sy, 0.0, g.ex, g.ey, 0.0, distance, azimuth);
    if (distance != 0.0) {
        return g.radius != 0.0 ? azimuth + (start_bearing - DirectionDegrees(dx, dy)) : azimuth;
    }
    return NormalizeAngle360(m_pHelper->GetConvergence(g.sx, g.sy, 0.0) + start_bearing);
}

double CSurveyLineTransformation::GetTrueDirection(const CSurveyLine* line, int32_t selector) const
{
    if (!LineHasGeometry(line) || m_pHelper == nullptr) {
        return 0.0;
    }
    if (selector != kSelectWholeLine) {
        return GetTrueSectionDirection(SelectedSection(*line, selector));
    }
    const CSection& first = line->sections.front();
    const CSection& last = line->sections.back();
    double distance = 0.0;
    double azimuth = 0.0;
    // A closed line has no azimuth between its ends, so the helper is not asked for one and the
    // convergence branch below is taken.
    const bool same = first.start.x == last.end.x && first.start.y == last.end.y;
    if (!same) {
        m_pHelper->GetDistanceAndAzimuth(first.start.x, first.start.y, 0.0, last.end.x, last.end.y, 0.0, distance,
                                         azimuth);
    }
    if (same || distance == 0.0) {
        return NormalizeAngle360(m_pHelper->GetConvergence(first.start.x, first.start.y, 0.0) +
                                 GetGridDirection(line, kSelectWholeLine));
    }
    return azimuth;
}

double CSurveyLineTransformation::GetDirection(const CSurveyLine* line, int32_t selector) const
{
    // Depends on the bearing mode alone, so directions can be true while lengths are on the grid.
    if (EnsureSettings() && m_pSettings->GetBearingMode() == 0) {
        return GetTrueDirection(line, selector);
    }
    return GetGridDirection(line, selector);
}

double CSurveyLineTransformation::GetGridSectionDirection(const CSection& s)
{
    const auto& p = s.position;
    // On an arc the direction varies, so the tangent at the query point is used when there is one;
    // a query point of all zeros counts as none. Otherwise the chord stands for the whole section.
    if (s.geometry.sagitta > Vexlo::kArcSagittaMin &&
        (p.query_x != 0.0 || p.query_y != 0.0 || p.query_z != 0.0)) {
        return p.tangent_bearing;
    }
    return s.geometry.chord_bearing;
}

double CSurveyLineTransformation::GetGridSegmentDirection(const sLineSegment& g)
{
    // The chord's direction: the radius plays no part here, though GetTrueSegmentDirection does
    // take it into account.
    return DirectionDegrees(g.ex - g.sx, g.ey - g.sy);
}

bool CSurveyLineTransformation::ConvertPointToGrid(double& x, double& y, double& z) const
{
    // An unusable helper yields zeros, which are finite and would pass the check below as a real
    // position.
    if (m_pHelper == nullptr || !m_pHelper->IsUsable()) {
        return false;
    }
    double e = 0.0;
    double n = 0.0;
    double h = 0.0;
    // Results go to locals first, so a failed conversion leaves the caller's point as it was.
    m_pHelper->GeographicToGrid(x, y, z, e, n, h);
    if (!std::isfinite(e) || !std::isfinite(n) || !std::isfinite(h)) {
        return false;
    }
    x = e;
    y = n;
    z = h;
    return true;
}
