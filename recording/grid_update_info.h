// The horizontal extent of everything a grid writer has put into its surface since the last
// report, handed out as one rectangle (left = smallest x, top = largest y, right = largest x,
// bottom = smallest y). Used on one writer thread only; no lock.
#pragma once

#include "numerics/real_rect.h"
#include "recording/mberesult/mbe_ping.h"

namespace Vexlo::Recording {

class CGridUpdateInfo {
public:
    CGridUpdateInfo() { Reset(); }
    virtual ~CGridUpdateInfo() = default;

    // Grows the area by the ping's beam points (x, y); false, nothing changed, without points.
    bool AddPing(const Vexlo::MbeResult::CommonPing& ping);
    bool AddSnippetPing(const Vexlo::MbeResult::SnippetPing& ping);
    // Empty: not valid, the area the inverted largest rectangle.
    void Reset();
    // The area when valid (true); otherwise all four coordinates 0 and false.
    bool GetRectangle(CRealRect& rect) const;

private:
    template <class Points> bool add_points(const Points& points);

    bool m_valid = false;
    CRealRect m_area;
};

} // namespace Vexlo::Recording
