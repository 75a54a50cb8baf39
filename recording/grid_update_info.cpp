#include "recording/grid_update_info.h"

#include <algorithm>
#include <limits>

namespace Vexlo::Recording {

template <class Points> bool CGridUpdateInfo::add_points(const Points& points)
{
    if (points.empty()) {
        return false;
    }
    double min_x = points.front().x;
    double max_x = min_x;
    double min_y = points.front().y;
    double max_y = min_y;
    for (const auto& p : points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    if (!m_valid) {
        m_area.left = min_x;
        m_area.top = max_y;
        m_area.right = max_x;
        m_area.bottom = min_y;
        m_valid = true;
    } else {
        m_area.left = std::min(m_area.left, min_x);
        m_area.top = std::max(m_area.top, max_y);
        m_area.right = std::max(m_area.right, max_x);
        m_area.bottom = std::min(m_area.bottom, min_y);
    }
    return true;
}

bool CGridUpdateInfo::AddPing(const Vexlo::MbeResult::CommonPing& ping) { return add_points(ping.beams); }

bool CGridUpdateInfo::AddSnippetPing(const Vexlo::MbeResult::SnippetPing& ping) { return add_points(ping.samples); }

void CGridUpdateInfo::Reset()
{
    constexpr double big = std::numeric_limits<double>::max();
    m_valid = false;
    m_area.left = big;
    m_area.top = -big;
    m_area.right = -big;
    m_area.bottom = big;
}

bool CGridUpdateInfo::GetRectangle(CRealRect& rect) const
{
    if (!m_valid) {
        rect.left = rect.top = rect.right = rect.bottom = 0.0;
        return false;
    }
    rect.left = m_area.left;
    rect.top = m_area.top;
    rect.right = m_area.right;
    rect.bottom = m_area.bottom;
    return true;
}

} // namespace Vexlo::Recording
