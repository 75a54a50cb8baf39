/*
 * Grows, tests and intersects closed spans of time by comparing their bounds with CVEXLOTime's
 * operators. An empty Intersection comes back with invalid bounds, which Extend then takes as a
 * fresh start.
 */
#include "foundation/time/time_period.h"

#include "foundation/base/format.h"

bool CTimePeriod::Extend(const CVEXLOTime& time)
{
    if (!m_start.IsValid() || !m_end.IsValid()) {
        m_start = time;
        m_end = time;
        return true;
    }
    if (time < m_start) {
        m_start = time;
        return true;
    }
    if (time > m_end) {
        m_end = time;
        return true;
    }
    return false;
}

bool CTimePeriod::Contains(const CVEXLOTime& time) const
{
    return time >= m_start && time <= m_end;
}

CTimePeriod CTimePeriod::Intersection(const CTimePeriod& other) const
{
    if (!other.m_start.IsValid() || !other.m_end.IsValid()) {
        return CTimePeriod();
    }
    if (other.m_start > m_end || other.m_end < m_start) {
        return CTimePeriod();
    }
    if (Contains(other.m_start) && Contains(other.m_end)) {
        return other;
    }
    if (other.Contains(m_start) && other.Contains(m_end)) {
        return *this;
    }
    // Neither period holds the other here, so exactly one end needs cutting: 10 to 20 with 5 to 15
    // keeps its start and gives 10 to 15.
    CTimePeriod result(*this);
    if (other.m_end < m_end) {
        result.m_end = other.m_end;
    } else if (other.m_start > m_start) {
        result.m_start = other.m_start;
    }
    return result;
}

std::string CTimePeriod::Format() const
{
    return format_string("%s - %s", m_start.FormatTimeOfDay(3, ':').c_str(), m_end.FormatTimeOfDay(3, ':').c_str());
}
