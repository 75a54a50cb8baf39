// The auto-survey's decisions: when recording starts and stops, the off-track window, the
// heading check, the time window and the split period, and the names of its settings.
#include "session/auto_survey.h"

#include "foundation/time/win32_time.h"
#include "numerics/numeric_helpers.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

const char* const kSplitModeNames[] = {"Disabled or Manual (F11)", "Time", "Db File Size", "DTM File Size"};
const char* const kSelectionModeNames[] = {"Disabled", "Planning", "Dynamic"};

} // namespace

int32_t CAutoSurvey::CheckFixRule(int32_t f, bool ascending) const
{
    const bool stop_counts = m_bStopRecording != 0 && m_nType != 5;
    const int32_t s = m_nStartFix;
    const int32_t e = m_nStopFix;
    if (m_bStartRecording == 0) {
        if (!stop_counts) {
            return 1;
        }
        return ascending ? (f >= e ? 2 : 1) : (f <= e ? 2 : 1);
    }
    if (!stop_counts) {
        return ascending ? (f < s ? 0 : 1) : (f > s ? 0 : 1);
    }
    if (s < e) {
        return f < s ? 0 : (f >= e ? 2 : 1);
    }
    return f > s ? 0 : (f <= e ? 2 : 1);
}

int32_t CAutoSurvey::CheckLinePositionRule(double p, bool ascending) const
{
    const bool stop_counts = m_bStopRecording != 0 && m_nType != 5;
    const auto s = static_cast<double>(m_nStartMP);
    const auto e = static_cast<double>(m_nStopMP);
    if (m_bStartRecording == 0) {
        if (!stop_counts) {
            return 1;
        }
        return ascending ? (p > e ? 2 : 1) : (p < e ? 2 : 1);
    }
    if (!stop_counts) {
        return ascending ? (p < s ? 0 : 1) : (p > s ? 0 : 1);
    }
    if (m_nStartMP < m_nStopMP) {
        return p < s ? 0 : (p > e ? 2 : 1);
    }
    return p > s ? 0 : (p < e ? 2 : 1);
}

int32_t CAutoSurvey::CheckDistanceRule(double d, double r) const
{
    if (m_bStartRecording != 0 && m_nStartDSOL + d < 0.0) {
        return 0;
    }
    if (m_bStopRecording != 0 && m_nType != 5) {
        return m_nStopDEOL + r < 0.0 ? 2 : 1;
    }
    return 1;
}

bool CAutoSurvey::LocalTimeSeconds(const SYSTEMTIME& t, int64_t& seconds)
{
    if (t.wYear < 1900) {
        seconds = 0;
        return true;
    }
    std::time_t value = 0;
    if (!Vexlo::Win32Time::LocalSystemTimeToUnixSeconds(t, value)) {
        return false;
    }
    seconds = static_cast<int64_t>(value);
    return true;
}

int32_t CAutoSurvey::CheckTimeRuleAt(int64_t now) const
{
    int64_t start = 0;
    int64_t stop = 0;
    if (m_bStartRecording != 0 && LocalTimeSeconds(m_stStartTime, start) && start > now) {
        return 0;
    }
    if (m_bStopRecording == 0 || m_nType == 5 || !LocalTimeSeconds(m_stStopTime, stop)) {
        return 1;
    }
    return now > stop ? 2 : 1;
}

bool CAutoSurvey::IsInsideOfftrackWindow(double x) const
{
    return m_nType == 4 || m_nType == 5 || m_bUseOfftrackWindow == 0 || m_nOfftrackWindow <= 0 ||
           m_nOfftrackWindow >= std::fabs(x);
}

bool CAutoSurvey::IsHeadingAcceptable(double h, double b) const
{
    if (m_bHeadingCheck == 0 || (m_nType != 2 && m_nType != 3) || (m_nLineBearingType != 1 && m_nLineBearingType != 2)) {
        return true;
    }
    return std::fabs(NormalizeAngle180(h - b)) < 90.0;
}

namespace {

SYSTEMTIME AutoSurveyLocalSystemTime(int64_t seconds)
{
    const auto value = static_cast<time_t>(seconds);
    std::tm tm{};
    localtime_r(&value, &tm);
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    t.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    t.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    t.wDay = static_cast<uint16_t>(tm.tm_mday);
    t.wHour = static_cast<uint16_t>(tm.tm_hour);
    t.wMinute = static_cast<uint16_t>(tm.tm_min);
    t.wSecond = static_cast<uint16_t>(std::min(tm.tm_sec, 59));
    return t;
}

} // namespace

void CAutoSurvey::ValidateTimeWindowAt(int64_t now)
{
    int64_t start = 0;
    int64_t stop = 0;
    if (!LocalTimeSeconds(m_stStartTime, start) || start < now) {
        m_stStartTime = AutoSurveyLocalSystemTime(now);
        start = now;
    }
    if (LocalTimeSeconds(m_stStopTime, stop) && start < stop) {
        return;
    }
    m_stStopTime = AutoSurveyLocalSystemTime(start);
}

int32_t CAutoSurvey::GetTimeWindowSeconds() const
{
    int64_t start = 0;
    int64_t stop = 0;
    if (!LocalTimeSeconds(m_stStartTime, start) || !LocalTimeSeconds(m_stStopTime, stop)) {
        return 0;
    }
    return static_cast<int32_t>(stop - start);
}

bool CAutoSurvey::IsSplitDueAt(int64_t now)
{
    const int64_t period = static_cast<int64_t>(m_nMaxPeriodMin) * 60;
    if (now - m_tLastSplit < period) {
        return false;
    }
    m_tLastSplit = now;
    return period > 0;
}

int64_t CAutoSurvey::RestartSplitPeriod()
{
    m_tLastSplit = static_cast<int64_t>(time(nullptr));
    return m_tLastSplit;
}

CString CAutoSurvey::GetTypeName(int32_t code) const
{
    const int32_t type = code == -1 ? m_nType : code;
    switch (type) {
    case 1:
        return CString("Line start and stop");
    case 2:
        return CString("Line start and stop with heading check");
    case 3:
        return CString("Route start and stop with heading check");
    case 4:
        return CString("Without off-track window");
    case 5:
        return CString("Area based");
    default:
        return CString("Manual");
    }
}

CString CAutoSurvey::GetSplitModeName(int32_t code) const
{
    const int32_t mode = code == -1 ? m_nAutoSplitMode : code;
    // The stream and the settings can hold any mode; only 0 to 3 have names.
    if (mode < 0 || mode > 3) {
        return CString();
    }
    return CString(kSplitModeNames[mode]);
}

CString CAutoSurvey::GetSelectionModeName(int32_t code) const
{
    const int32_t mode = code == -1 ? m_nAutoSplitMode : code;
    if (mode < 0 || mode > 2) {
        return CString();
    }
    return CString(kSelectionModeNames[mode]);
}

CString CAutoSurvey::GetSplitDescription(int32_t code) const
{
    const int32_t mode = code == -1 ? m_nAutoSplitMode : code;
    CString text;
    switch (mode) {
    case 1:
        if (m_nMaxPeriodMin == 1) {
            text = "Splitted every minute";
        } else if (m_nMaxPeriodMin == 60) {
            text = "Splitted every hour";
        } else {
            text.Format("Splitted every %d minutes", m_nMaxPeriodMin);
        }
        break;
    case 2:
        text.Format("Splitted when storage file exceeds %.1lf MB", (m_nMaxSizeDb / 1024) * (1.0 / 1024.0));
        break;
    case 3:
        text.Format("Splitted when DTM file exceeds %.1lf MB", (m_nMaxSizeDTM / 1024) * (1.0 / 1024.0));
        break;
    default:
        break;
    }
    return text;
}

bool CAutoSurvey::GetAreaRule(size_t index, sAreaRule& rule) const
{
    if (index >= m_AreaRules.size()) {
        return false;
    }
    rule = m_AreaRules[index];
    return true;
}

int32_t CAutoSurvey::AddAreaRule(const sAreaRule& rule)
{
    m_AreaRules.push_back(rule);
    return static_cast<int32_t>(m_AreaRules.size()) - 1;
}
