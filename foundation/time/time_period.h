// A closed interval of time, grown point by point.
#pragma once

#include "foundation/time/vexlo_time.h"

#include <string>

// Valid only when both bounds are valid; Extend keeps start <= end.
class CTimePeriod {
public:
    CTimePeriod() = default;
    CTimePeriod(const CTimePeriod& other) = default;
    CTimePeriod(const CVEXLOTime& start, const CVEXLOTime& end) : m_start(start), m_end(end) {}
    CTimePeriod& operator=(const CTimePeriod& other) = default;

    const CVEXLOTime& GetStart() const { return m_start; }
    const CVEXLOTime& GetEnd() const { return m_end; }
    bool IsValid() const { return m_start.IsValid() && m_end.IsValid(); }

    // Grows the period to hold the time; a period with an invalid bound restarts at it.
    // Returns whether the period changed.
    bool Extend(const CVEXLOTime& time);
    // Both bounds included.
    bool Contains(const CVEXLOTime& time) const;
    // The overlap with the other period; two invalid times when there is none.
    CTimePeriod Intersection(const CTimePeriod& other) const;
    // "hh:mm:ss.sss - hh:mm:ss.sss" (times of day only; "Invalid" for a missing bound).
    std::string Format() const;

private:
    CVEXLOTime m_start;
    CVEXLOTime m_end;
};
