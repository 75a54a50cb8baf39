/*
 * Keeps correction entries in a fixed-size ring and interpolates between neighbours to correct a
 * range. Entries and their keys sit in two parallel vectors, and slot turns an age-ordered
 * position into an index for both. The binary search needs keys ascending from oldest to newest:
 * Load sorts them, while Add takes them as they come, so its callers must supply that order.
 */
#include "recording/es/range_correction_table.h"

#include "numerics/numeric_helpers.h"

#include <algorithm>
#include <map>

namespace Vexlo::Es {

void RangeCorrectionTable::Resize(int32_t capacity)
{
    const auto n = static_cast<size_t>(std::max(capacity, 0));
    m_entries.assign(n, sRangeCorrectionEntry{});
    m_keys.assign(n, 0.0);
    m_nHead = -1;
    m_nCount = 0;
}

void RangeCorrectionTable::Clear()
{
    // Capacity and old entries stay in the vectors; the count of 0 keeps them out of the search.
    m_nHead = -1;
    m_nCount = 0;
}

void RangeCorrectionTable::Add(const sRangeCorrectionEntry& entry)
{
    const int32_t capacity = GetCapacity();
    if (capacity == 0) {
        return;
    }
    // With capacity 3 the head runs 0, 1, 2, 0.
    m_nHead = m_nHead + 1 >= capacity ? 0 : m_nHead + 1;
    if (m_nCount < capacity) {
        ++m_nCount;
    }
    m_entries[static_cast<size_t>(m_nHead)] = entry;
    m_keys[static_cast<size_t>(m_nHead)] = entry.range;
}

void RangeCorrectionTable::Load(const std::vector<sRangeCorrectionEntry>& entries)
{
    std::map<double, sRangeCorrectionEntry> by_range;
    for (const sRangeCorrectionEntry& e : entries) {
        by_range[e.range] = e;
    }
    // An empty list gives capacity 0, after which Add does nothing until Resize or Load makes
    // room.
    Resize(static_cast<int32_t>(by_range.size()));
    for (const auto& [range, e] : by_range) {
        Add(e);
    }
}

int32_t RangeCorrectionTable::slot(int32_t i) const
{
    const int32_t capacity = GetCapacity();
    // Once full, the oldest entry follows the head. Capacity 3 after four adds: head 0, start 1,
    // so i = 2 gives 3, wrapped to slot 0.
    const int32_t start = m_nCount < capacity ? 0 : m_nHead + 1;
    const int32_t s = start + i;
    return s >= capacity ? s - capacity : s;
}

int32_t RangeCorrectionTable::Find(double range, bool widen, int32_t& lower, int32_t& upper) const
{
    lower = upper = -1;
    if (m_nCount == 0) {
        return kEmpty;
    }
    const auto key = [this](int32_t i) { return m_keys[static_cast<size_t>(slot(i))]; };
    const int32_t last = m_nCount - 1;
    int32_t code;
    int32_t lo;
    int32_t hi;
    if (range < key(0)) {
        code = kBelowFirst;
        lo = hi = 0;
    } else if (range > key(last)) {
        code = kAboveLast;
        lo = hi = last;
    } else {
        code = kBracketed;
        lo = 0;
        hi = last;
        // Keeps key(lo) <= range <= key(hi). Keys 10, 20, 30, 40 and range 25: lo becomes 1, then
        // hi becomes 2.
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            if (key(mid) <= range) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        // An exact hit returns the same slot twice.
        if (key(lo) == range) {
            hi = lo;
        } else if (key(hi) == range) {
            lo = hi;
        }
    }
    if (widen && m_nCount > 1 && code != kBracketed) {
        if (code == kAboveLast) {
            lo = last - 1;
        } else {
            hi = lo + 1;
        }
    }
    lower = slot(lo);
    upper = slot(hi);
    return code;
}

double RangeCorrectionTable::Correct(double range) const
{
    if (m_nCount == 0) {
        return range;
    }
    if (GetCapacity() == 1) {
        const sRangeCorrectionEntry& e = m_entries[0];
        return (range + e.offset) * e.scale;
    }
    int32_t lower = 0;
    int32_t upper = 0;
    Find(range, false, lower, upper);
    const sRangeCorrectionEntry& a = m_entries[static_cast<size_t>(lower)];
    const sRangeCorrectionEntry& b = m_entries[static_cast<size_t>(upper)];
    // Entries (10, offset 1, scale 1) and (20, offset 3, scale 2) give range 15 the offset 2 and
    // scale 1.5: (15 + 2) x 1.5 = 25.5.
    const double offset = InterpolateLinear(a.range, b.range, a.offset, b.offset, range, false);
    const double scale = InterpolateLinear(a.range, b.range, a.scale, b.scale, range, false);
    return (range + offset) * scale;
}

double RangeCorrectionTable::CorrectionFactor(double range) const
{
    if (m_nCount == 0 || range == 0.0) {
        return 1.0;
    }
    return Correct(range) / range;
}

} // namespace Vexlo::Es
