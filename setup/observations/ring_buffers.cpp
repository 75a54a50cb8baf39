/*
 * Keeps timed navigation and motion records in fixed-size rings and gives back values interpolated
 * to a requested time. The base class holds the settings and the arithmetic for wrap range,
 * weights and lever arm; the template stores records in parallel with their converted times, and
 * the derived classes read the host's buffer and evaluate the result. A query runs through
 * FindBracket, which picks two neighbours, then InterpolationWeights, then scaling and
 * corrections. Searches use sorted indices, oldest first, and rely on write position, count and
 * cached end times agreeing. Allocation resets the settings, so Configure and the setters have to
 * come after Allocate.
 */
#include "setup/observations/ring_buffers.h"

#include "foundation/time/time_conversions.h"
#include "setup/deflists/def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

using namespace setup_record;

namespace {

CVEXLOTime time_of(const SYSTEMTIME& t) { return CVEXLOTime(SystemTimeToTimeValue(t)); }

// Calls visit(record bytes, record size) for the records of every block of the id, in block
// and record order, until it returns true; records shorter than `min_size` are skipped. The
// record count is bounded by what the block can hold.
template <typename Visit> bool visit_records(CIpcRecordBuffer& buffer, int32_t block_id, int32_t min_size, Visit visit)
try {
    auto& m = buffer.Buffer();
    const int32_t blocks = m.GetBlockCount();
    for (int32_t b = 0; b < blocks; ++b) {
        if (m.GetBlockId(b) != block_id || m.GetRecordSize(b) < min_size) {
            continue;
        }
        // ReadableRecordCount takes a block number counted from 1, while GetBlockId, GetRecordSize
        // and FindRecord count from 0.
        const int32_t n = ReadableRecordCount(buffer, b + 1);
        for (int32_t r = 0; r < n; ++r) {
            int32_t size = 0;
            const uint8_t* record = std::as_const(m).FindRecord(b, r, size);
            if (record && size >= min_size && visit(record, size)) {
                return true;
            }
        }
    }
    return false;
} catch (const std::exception&) {
    // A block that the host laid out wrongly ends the walk: nothing found.
    return false;
}

// Under the buffer's lock, the first record of the type (of at least `min_size` bytes) that
// `match` accepts, handed to `take`.
template <typename Match, typename Take>
bool fetch_first(CIpcRecordBuffer& buffer, int32_t block_id, int32_t min_size, Match match, Take take)
{
    // The lock has to outlive the whole walk: `match` and `take` work on pointers into the shared
    // buffer, so whatever is needed later must be copied inside `take`.
    CIpcRecordLock lock(buffer, false);
    if (!lock.held()) {
        return false;
    }
    return visit_records(buffer, block_id, min_size, [&](const uint8_t* record, int32_t) {
        if (!match(record)) {
            return false;
        }
        take(record);
        return true;
    });
}

} // namespace

// ---- CRingBuffer ----

void CRingBuffer::reset_fields()
{
    m_nCapacity = 0;
    m_nWritePos = 0;
    m_nCount = 0;
    m_nRotationOrder = 0;
    m_dHeaveDelay = 0.0;
    m_dMeanWindow = 0.0;
    m_dMaxGap = 0.0;
    m_dMaxExtrapolation = 0.0;
    // A span of 0 switches wrapping off in GetValueAt.
    m_dWrapMin = m_dWrapMax = m_dWrapSpan = 0.0;
    m_pLeverArm.reset();
    m_nFlags = kSkipInvalid | kStrictOrder;
    m_tFirst = CVEXLOTime();
    m_tLast = CVEXLOTime();
}

// Resets the settings as well as the contents, so a lever arm, gap limit or wrap range set earlier
// is gone afterwards. A negative capacity becomes 0, and AddRecord then refuses records.
void CRingBuffer::Allocate(int32_t capacity)
{
    reset_fields();
    m_nCapacity = std::max(capacity, 0);
}

void CRingBuffer::Release() { reset_fields(); }

// Forgets the contents but keeps capacity, flags and settings, unlike Release.
void CRingBuffer::Clear()
{
    m_nCount = 0;
    m_nWritePos = 0;
    m_tFirst = CVEXLOTime();
    m_tLast = CVEXLOTime();
}

bool CRingBuffer::IsWithin(const CVEXLOTime& t) const { return m_nCount > 0 && m_tFirst <= t && t <= m_tLast; }

// Takes the settings from an observation definition; a null `obs` leaves them as they are. A
// negative `max_gap` asks for the type's default limit, while 0 turns the gap test in FindBracket
// off. A negative `max_extrapolation` becomes 0, which makes InterpolationWeights hold the end
// value.
void CRingBuffer::Configure(const sObsDef* obs, double max_gap, double max_extrapolation,
                            const sNodeDef* lever_arm_source)
{
    if (obs) {
        if (max_gap < 0.0) {
            max_gap = GetDefaultObsTimeLimit(obs->nType);
        }
        m_dMaxGap = max_gap > 0.0 ? max_gap : 0.0;
        if (max_extrapolation < 0.0) {
            max_extrapolation = 0.0;
        }
        m_dMaxExtrapolation = max_extrapolation > 0.0 ? max_extrapolation : 0.0;
        // For the types accepted here two general-purpose fields of the definition serve as mean
        // window and heave delay; the setters clamp both.
        if (in(obs->nType, 46, 48)) {
            SetMeanWindow(obs->dRatioBase);
            SetHeaveDelay(obs->dAttr1);
        }
        m_nRotationOrder = obs->nAttr2;
        SetWrapFromDef(obs);
    }
    // A null source keeps the present lever arm; a given one replaces it, even if the new one
    // turns out not to be stored.
    if (lever_arm_source) {
        m_pLeverArm.reset();
        store_lever_arm(lever_arm_source->dOffsetX, lever_arm_source->dOffsetY, lever_arm_source->dOffsetZ, obs);
    }
}

// Stores the arm only for a type with a non-zero sign and only if some component is non-zero.
// Otherwise the pointer stays as it was, so callers reset it first; a null pointer then means no
// heave correction.
void CRingBuffer::store_lever_arm(double x, double y, double z, const sObsDef* obs)
{
    if (GetObsTypeSign(obs) != 0 && !(x == 0.0 && y == 0.0 && z == 0.0)) {
        m_pLeverArm = std::make_unique<LeverArm>(LeverArm{x, y, z});
    }
}

void CRingBuffer::SetMaxGap(double x) { m_dMaxGap = std::max(x, 0.0); }
void CRingBuffer::SetMaxExtrapolation(double x) { m_dMaxExtrapolation = std::max(x, 0.0); }
// Clamped to 0..60: 75 becomes 60, and a negative window becomes 0, which turns the means off.
void CRingBuffer::SetMeanWindow(double x) { m_dMeanWindow = std::max(std::min(x, 60.0), 0.0); }
// Clamped to -0.2..2. A positive delay makes GetMotionAt read heave from an earlier time, a
// negative one from a slightly later time.
void CRingBuffer::SetHeaveDelay(double x) { m_dHeaveDelay = std::max(std::min(x, 2.0), -0.2); }

void CRingBuffer::SetLeverArm(double x, double y, double z, const sObsDef* obs)
{
    m_pLeverArm.reset();
    store_lever_arm(x, y, z, obs);
}

// The ends may come in either order. Equal ends would give a span of 0, so the call leaves the
// present range alone.
void CRingBuffer::SetWrapRange(double a, double b)
{
    if (a == b) {
        return;
    }
    m_dWrapMin = std::min(a, b);
    m_dWrapMax = std::max(a, b);
    m_dWrapSpan = m_dWrapMax - m_dWrapMin;
}

// Lays the range evenly around `centre`: a span of 360 around 10 gives -170..190. The sign of the
// span is dropped, and a span of 0 changes nothing.
void CRingBuffer::SetWrapSpan(double span, double centre)
{
    if (span == 0.0) {
        return;
    }
    m_dWrapSpan = std::fabs(span);
    m_dWrapMin = centre - m_dWrapSpan / 2.0;
    m_dWrapMax = centre + m_dWrapSpan / 2.0;
}

namespace {

// The wrap range of an observation type in its scaled unit: 0..360 for angles, bearings and
// courses, -180..180 for vertical angles and rotations; false for other types.
bool wrap_range_of(const sObsDef* obs, double& a, double& b)
{
    if (!obs) {
        return false;
    }
    // GetValueAt wraps before it multiplies by dScale, so the limits are divided by the scale
    // here. With dScale 0.5 the factor is 2 and a full circle runs 0..720, which scales back to
    // 0..360. A scale of 0 counts as 1. A negative scale swaps the ends, which SetWrapRange sorts
    // out.
    const double f = obs->dScale == 0.0 ? 1.0 : 1.0 / obs->dScale;
    if (IsWrappedTo360ObsType(obs)) {
        a = 0.0;
        b = 360.0 * f;
        return true;
    }
    if (IsWrappedTo180ObsType(obs)) {
        a = -180.0 * f;
        b = 180.0 * f;
        return true;
    }
    return false;
}

} // namespace

void CRingBuffer::SetWrapFromDef(const sObsDef* obs)
{
    double a = 0.0;
    double b = 0.0;
    // Cleared first because SetWrapRange is not reached for a type that does not wrap; the range
    // of an earlier definition would otherwise stay in force.
    m_dWrapMin = m_dWrapMax = m_dWrapSpan = 0.0;
    if (wrap_range_of(obs, a, b)) {
        SetWrapRange(a, b);
    }
}

void CRingBuffer::SetWrapFromDefCentered(const sObsDef* obs, double centre)
{
    double a = 0.0;
    double b = 0.0;
    m_dWrapMin = m_dWrapMax = m_dWrapSpan = 0.0;
    if (wrap_range_of(obs, a, b)) {
        // Only the width of the type's range is used; its position comes from `centre`. The
        // difference may be negative for a negative scale, and SetWrapSpan takes its absolute
        // value.
        SetWrapSpan(b - a, centre);
    }
}

// Gives two linear weights that add up to 1. With neighbours at 10 and 12, t = 11.5 gives a = 1.5,
// b = 2 and weights 0.25 and 0.75. Outside the pair the distance is limited to
// m_dMaxExtrapolation: with a limit of 0.5, t = 13 gives 0.5 / 2 + 1 = 1.25 for the later record
// and -0.25 for the earlier one.
void CRingBuffer::InterpolationWeights(const CVEXLOTime& t, const CVEXLOTime& before, const CVEXLOTime& after,
                                       double& w_before, double& w_after) const
{
    const double a = t - before;
    const double b = after - before;
    const double e = m_dMaxExtrapolation;
    double c = 0.0;
    // Both times can be equal, for instance when FindBracket returns one record twice; taking the
    // later record avoids a division by zero.
    if (b <= 0.0) {
        w_after = 1.0;
        w_before = 0.0;
        return;
    }
    if (a <= 0.0) {
        // Without extrapolation the nearer record's value is held unchanged.
        if (e == 0.0) {
            w_after = 0.0;
            w_before = 1.0;
            return;
        }
        // `a` is zero or negative here, so the larger of -e and a is the shorter step back. With
        // neighbours 10 and 12, a limit of 0.5 and t = 9, this is -0.5 / 2 = -0.25.
        c = std::max(-e, a) / b;
    } else if (a >= b) {
        if (e == 0.0) {
            w_after = 1.0;
            w_before = 0.0;
            return;
        }
        c = std::min(e, a - b) / b + 1.0;
    } else {
        c = a / b;
    }
    w_after = c;
    w_before = 1.0 - c;
}

// Picks a sorted index for `t` lying between the neighbours `low` and `high`. The strict modes
// step past an exact hit: with t equal to `low` at index 3, kBefore gives 2. The result is -1 when
// that step would leave the ring, and for an unknown mode.
int32_t CRingBuffer::ChooseIndex(const CVEXLOTime& t, const CVEXLOTime& low, const CVEXLOTime& high, int32_t i_low,
                                 int32_t i_high, int32_t mode, int32_t last)
{
    switch (mode) {
    case kAtOrBefore:
        return t == high && !(t == low) ? i_high : i_low;
    case kAtOrAfter:
        return t == low && !(t == high) ? i_low : i_high;
    case kBefore:
        if (t == low) {
            return i_low == 0 ? -1 : i_low - 1;
        }
        return i_low;
    case kAfter:
        if (t == high) {
            return i_high >= last ? -1 : i_high + 1;
        }
        return i_high;
    default:
        return -1;
    }
}

// Without a lever arm roll and pitch induce no heave, hence 0. The functions below that correct a
// given value return that value unchanged in this case.
double CRingBuffer::InducedHeave(double roll, double pitch, int32_t order) const
{
    return m_pLeverArm ? ::InducedHeave(*m_pLeverArm, roll, pitch, order_for(order)) : 0.0;
}

double CRingBuffer::InducedHeaveChange(double r1, double p1, double r2, double p2, int32_t order) const
{
    return m_pLeverArm ? ::InducedHeaveChange(*m_pLeverArm, r1, p1, r2, p2, order_for(order)) : 0.0;
}

double CRingBuffer::HeaveCorrectedValue(double r1, double p1, double value, double r2, double p2, double offset,
                                        int32_t order) const
{
    return m_pLeverArm ? ::HeaveCorrectedValue(*m_pLeverArm, r1, p1, value, r2, p2, offset, order_for(order)) : value;
}

double CRingBuffer::HeaveChangePlus(double r1, double p1, double value, double r2, double p2, double unused,
                                    int32_t order) const
{
    return m_pLeverArm ? ::HeaveChangePlus(*m_pLeverArm, r1, p1, value, r2, p2, unused, order_for(order)) : value;
}

// The sign of the observation type selects the direction of the correction; a type with sign 0 is
// not a heave-dependent one here and passes through unchanged.
double CRingBuffer::RemoveLeverArmHeave(double value, const sObsDef* obs, double roll, double pitch,
                                        int32_t order) const
{
    const int sign = GetObsTypeSign(obs);
    if (!m_pLeverArm || sign == 0) {
        return value;
    }
    return ::RemoveLeverArmHeave(*m_pLeverArm, value, sign > 0, roll, pitch, order_for(order));
}

double CRingBuffer::AddLeverArmHeave(double value, const sObsDef* obs, double roll, double pitch, int32_t order) const
{
    const int sign = GetObsTypeSign(obs);
    if (!m_pLeverArm || sign == 0) {
        return value;
    }
    return ::AddLeverArmHeave(*m_pLeverArm, value, sign > 0, roll, pitch, order_for(order));
}

// ---- CRingBufferOf ----

template <class Entry> void CRingBufferOf<Entry>::Allocate(int32_t capacity)
{
    // Has to run first: it clamps the capacity that sizes both arrays. They get their full length
    // at once, so slots can be assigned by index, and m_nCount tells how many hold records.
    CRingBuffer::Allocate(capacity);
    m_records.assign(static_cast<size_t>(m_nCapacity), Entry{});
    m_times.assign(static_cast<size_t>(m_nCapacity), CVEXLOTime());
}

template <class Entry> void CRingBufferOf<Entry>::Release()
{
    CRingBuffer::Release();
    m_records.clear();
    // clear() alone would keep the memory, so the vectors are asked to give it back.
    m_records.shrink_to_fit();
    m_times.clear();
    m_times.shrink_to_fit();
}

template <class Entry> void CRingBufferOf<Entry>::Clear()
{
    CRingBuffer::Clear();
    std::fill(m_records.begin(), m_records.end(), Entry{});
    std::fill(m_times.begin(), m_times.end(), CVEXLOTime());
}

// Writes both arrays together, since searches read only m_times and the answer is taken from
// m_records at the same slot. `slot` is not checked and must lie below the capacity.
template <class Entry> void CRingBufferOf<Entry>::put(int32_t slot, const Entry& e, const CVEXLOTime& t)
{
    m_records[static_cast<size_t>(slot)] = e;
    m_times[static_cast<size_t>(slot)] = t;
}

// Refreshes the cached end times, which the searches test before they look at any record. The
// write position and count must be final by then. An empty ring leaves the cached times untouched.
template <class Entry> void CRingBufferOf<Entry>::RebuildOrder()
{
    if (m_nCount <= 0) {
        return;
    }
    m_tFirst = SortedTime(0);
    m_tLast = SortedTime(m_nCount - 1);
}

// Recovers the write position from the times alone, assuming the slots hold one ascending sequence
// that may be rotated. The first slot earlier than slot 0 holds the oldest record, which is the
// next to be overwritten: times 50, 60, 20, 30 give position 2. Without such a slot, writing goes
// on after the last record, or at 0 when the ring is full.
template <class Entry> void CRingBufferOf<Entry>::Reorder()
{
    if (m_nCount <= 0) {
        m_nWritePos = 0;
        return;
    }
    const CVEXLOTime t0 = m_times[0];
    int32_t wp = m_nCount;
    for (int32_t i = 1; i < m_nCount; ++i) {
        if (m_times[static_cast<size_t>(i)] < t0) {
            wp = i;
            break;
        }
    }
    m_nWritePos = wp == m_nCapacity ? 0 : wp;
    RebuildOrder();
}

// Example with capacity 5: times 50, 60, 20, 30 with write position 2 become 20, 30, 50, 60 with
// write position 4, so the next record goes into the free slot. A full ring needs no move, because
// there the oldest record is meant to be overwritten.
template <class Entry> void CRingBufferOf<Entry>::normalise_partial()
{
    if (m_nCount >= m_nCapacity || m_nWritePos >= m_nCount || m_nWritePos == 0) {
        return;
    }
    std::rotate(m_records.begin(), m_records.begin() + m_nWritePos, m_records.begin() + m_nCount);
    std::rotate(m_times.begin(), m_times.begin() + m_nWritePos, m_times.begin() + m_nCount);
    m_nWritePos = m_nCount;
}

// The result reports more than storage: a record that fails the validity test gives false but
// still goes in, while a capacity of 0 or a refused time ends the call with nothing stored.
// `record` is not const because after_add may fill in computed fields.
template <class Entry> bool CRingBufferOf<Entry>::AddRecord(Entry& record)
{
    if (m_nCapacity <= 0) {
        return false;
    }
    const CVEXLOTime t = time_of(record.tTime);
    bool result = true;
    if ((m_nFlags & kSkipInvalid) && !is_valid(record)) {
        result = false;
    }
    // Strict order refuses a repeated time as well as an earlier one, which keeps the sorted times
    // ascending for the bisection.
    if ((m_nFlags & kStrictOrder) && (!t.IsValid() || t <= m_tLast)) {
        return false;
    }
    if (m_nCount > 0) {
        // Reached only with strict order off. A time before the oldest record restarts the ring
        // with this record alone.
        if (t < m_tFirst) {
            Clear();
        } else if (m_nWritePos == m_nCapacity) {
            // After the last slot is filled the write position rests one past the end; it returns
            // to 0 only when the next record arrives.
            m_nWritePos = 0;
        }
    }
    // A ring that was loaded wrapped but not full would have its oldest record overwritten and
    // an empty slot put into its order: its records move into time order first.
    normalise_partial();
    put(m_nWritePos, record, t);
    ++m_nWritePos;
    if (m_nCount < m_nCapacity) {
        ++m_nCount;
    }
    // The end times must be current before after_add, because the motion buffer's means reach back
    // from m_tLast.
    RebuildOrder();
    after_add(record);
    return result;
}

// Copies the tail of `records` into slots 0 upwards and blanks the rest: 7 records into 5 slots
// start at index 2. The input must be oldest first if it exceeds the capacity. Write position and
// end times are left for the caller to set through Reorder.
template <class Entry> void CRingBufferOf<Entry>::take_newest(const std::vector<Entry>& records)
{
    const size_t keep = std::min(records.size(), static_cast<size_t>(m_nCapacity));
    const size_t first = records.size() - keep;
    for (size_t i = 0; i < keep; ++i) {
        put(static_cast<int32_t>(i), records[first + i], time_of(records[first + i].tTime));
    }
    for (size_t i = keep; i < m_records.size(); ++i) {
        m_records[i] = Entry{};
        m_times[i] = CVEXLOTime();
    }
    m_nCount = static_cast<int32_t>(keep);
}

// `already_locked` tells the lock object that the caller holds the buffer's lock. Without a lock
// nothing is read.
template <class Entry> bool CRingBufferOf<Entry>::LoadFromIpc(const int32_t& key, CIpcRecordBuffer& buffer,
                                                             bool already_locked)
{
    CIpcRecordLock lock(buffer, already_locked);
    if (!lock.held()) {
        return false;
    }
    try {
        return load_block(key, buffer);
    } catch (const std::exception&) {
        // A block that the host laid out wrongly: the ring stays as it was.
        return false;
    }
}

template <class Entry> bool CRingBufferOf<Entry>::load_block(int32_t key, CIpcRecordBuffer& buffer)
{
    auto& m = buffer.Buffer();
    const int32_t blocks = m.GetBlockCount();
    const int32_t size = static_cast<int32_t>(sizeof(Entry));
    for (int32_t b = 0; b < blocks; ++b) {
        if (m.GetBlockId(b) != block_id() || m.GetRecordSize(b) < size) {
            continue;
        }
        const int32_t n = ReadableRecordCount(buffer, b + 1);
        if (n < 1) {
            continue;
        }
        Entry first{};
        // The id at byte 16 of the first record stands for the whole block; the ids of later
        // records are not compared. Block and record numbers count from 1 in ReadRecord.
        if (!buffer.ReadRecord(b + 1, 1, &first, sizeof first) || get_i32(&first, 16) != key) {
            continue;
        }
        // Records are gathered in a local list first, so an exception while reading leaves the
        // ring untouched.
        std::vector<Entry> block;
        block.reserve(static_cast<size_t>(n));
        for (int32_t r = 1; r <= n; ++r) {
            Entry e{};
            buffer.ReadRecord(b + 1, r, &e, sizeof e);
            if ((m_nFlags & kSkipInvalid) && !is_valid(e)) {
                continue;
            }
            block.push_back(e);
        }
        if (block.size() > static_cast<size_t>(m_nCapacity)) {
            // More records than slots: put them into time order (the block is itself a ring)
            // and keep the newest.
            std::vector<CVEXLOTime> times;
            times.reserve(block.size());
            for (const Entry& e : block) {
                times.push_back(time_of(e.tTime));
            }
            size_t start = 0;
            for (size_t i = 1; i < block.size(); ++i) {
                if (times[i] < times[0]) {
                    start = i;
                    break;
                }
            }
            std::rotate(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(start), block.end());
        }
        // A block that fits may go in still rotated, as Reorder finds the break in the times. The
        // first block with the key ends the search.
        take_newest(block);
        Reorder();
        return true;
    }
    return false;
}

// Narrows lo and hi, whose times must enclose `t` on entry, until they are adjacent. Returns true
// with lo == hi on an exact hit at an inner index. The two starting ends are never compared, so
// false does not rule out a hit there.
template <class Entry> bool CRingBufferOf<Entry>::bisect(const CVEXLOTime& t, int32_t& lo, int32_t& hi) const
{
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        const CVEXLOTime& tm = SortedTime(mid);
        if (t > tm) {
            lo = mid;
        } else if (t < tm) {
            hi = mid;
        } else {
            lo = hi = mid;
            return true;
        }
    }
    return false;
}

// Returns 0 for no match, 2 for a match found inside the stored span and 3 when `t` lies outside
// and the nearest end serves. With times 10, 20, 30, t = 35 gives index 2 and result 3 for
// kAtOrBefore, but 0 for kAfter. `index` may be overwritten even when the result is 0.
template <class Entry> int32_t CRingBufferOf<Entry>::FindIndex(const CVEXLOTime& t, int32_t& index,
                                                               int32_t mode) const
{
    if (m_nCount <= 0) {
        return 0;
    }
    if (t > m_tLast) {
        index = m_nCount - 1;
        return mode == kAtOrBefore || mode == kBefore ? 3 : 0;
    }
    if (t < m_tFirst) {
        index = 0;
        return mode == kAtOrAfter || mode == kAfter ? 3 : 0;
    }
    int32_t lo = 0;
    int32_t hi = m_nCount - 1;
    bisect(t, lo, hi);
    const int32_t choice = ChooseIndex(t, SortedTime(lo), SortedTime(hi), lo, hi, mode, m_nCount - 1);
    if (choice < 0) {
        return 0;
    }
    index = choice;
    return 2;
}

// Asks for `t` to keep clear of both ends: with times 10, 20, 30, 40, 50 and n = 2 it must lie in
// 20..40. With fewer than n records, or n not positive, lying inside the stored span is enough.
template <class Entry> bool CRingBufferOf<Entry>::IsWithin(const CVEXLOTime& t, int32_t n) const
{
    if (m_nCount <= 0 || t < m_tFirst || t > m_tLast) {
        return false;
    }
    if (m_nCount < n || n <= 0) {
        return true;
    }
    return SortedTime(n - 1) <= t && t <= SortedTime(m_nCount - n);
}

// Finds the inclusive sorted range for t1..t2. With times 10, 20, 30, 40 and the span 15..35,
// including both ends gives 1..2; asking also for one record before and one after gives 0..3. The
// one-before and one-after flags count only together with their include flag.
template <class Entry> bool CRingBufferOf<Entry>::FindRange(const CVEXLOTime& t1, const CVEXLOTime& t2, int32_t& i1,
                                                            int32_t& i2, int32_t flags) const
{
    if (t2 < t1) {
        return false;
    }
    i1 = i2 = 0;
    const bool mandatory = (flags & kRangeMandatory) != 0;
    if ((flags & kRangeIncludeStart) && (flags & kRangeOneBefore)) {
        if (FindIndex(t1, i1, kBefore) == 0) {
            // No earlier record exists: unless the extra one is mandatory, the range starts at the
            // first record inside the span.
            if (mandatory || FindIndex(t1, i1, kAtOrAfter) == 0) {
                return false;
            }
        }
    } else if (FindIndex(t1, i1, (flags & kRangeIncludeStart) ? kAtOrAfter : kAfter) == 0) {
        return false;
    }
    if ((flags & kRangeIncludeEnd) && (flags & kRangeOneAfter)) {
        if (FindIndex(t2, i2, kAfter) == 0) {
            if (mandatory || FindIndex(t2, i2, kAtOrBefore) == 0) {
                return false;
            }
        }
    } else if (FindIndex(t2, i2, (flags & kRangeIncludeEnd) ? kAtOrBefore : kBefore) == 0) {
        return false;
    }
    // A span that falls between two records yields crossed indices: 21..29 in the example gives 2
    // and 1, hence no range.
    return i1 <= i2;
}

// Chooses the two records from which a value at `t` is computed. Returns 0 for none, 1 for one
// record given twice, 2 for a pair around `t`, and 3 for a pair that may need extrapolation.
// Results other than 1 go through InterpolationWeights. The outputs may have been written even
// when the result is 0, so callers must test it first.
template <class Entry> int32_t CRingBufferOf<Entry>::FindBracket(const CVEXLOTime& t, CVEXLOTime& t_before,
                                                                 CVEXLOTime& t_after, const Entry*& before,
                                                                 const Entry*& after) const
{
    auto pick = [&](int32_t b, int32_t a) {
        before = SortedRecord(b);
        after = SortedRecord(a);
        t_before = SortedTime(b);
        t_after = SortedTime(a);
    };
    const double gap = m_dMaxGap;
    if (!t.IsValid() || m_nCount <= 0) {
        return 0;
    }
    const int32_t last = m_nCount - 1;
    if (t == m_tLast) {
        pick(last, last);
        return 1;
    }
    if (t > m_tLast) {
        if (gap > 0.0 && t - m_tLast > gap) {
            return 0;
        }
        // One record gives no slope to extrapolate, so it counts as a direct hit and its value is
        // held.
        if (m_nCount == 1) {
            pick(0, 0);
            return 1;
        }
        pick(last - 1, last);
        return 3;
    }
    if (t == m_tFirst) {
        pick(0, 0);
        return 1;
    }
    if (t < m_tFirst) {
        if (gap > 0.0 && m_tFirst - t > gap) {
            return 0;
        }
        if (m_nCount == 1) {
            pick(0, 0);
            return 1;
        }
        pick(0, 1);
        return 3;
    }
    int32_t lo = 0;
    int32_t hi = last;
    if (bisect(t, lo, hi)) {
        pick(lo, lo);
        return 1;
    }
    // The bisection does not compare its starting ends, so both neighbours are checked for
    // equality here.
    if (t == SortedTime(hi)) {
        pick(hi, hi);
        return 1;
    }
    if (t == SortedTime(lo)) {
        pick(lo, lo);
        return 1;
    }
    pick(lo, hi);
    if (gap <= 0.0) {
        return 2;
    }
    int32_t result = 2;
    int32_t b = lo;
    int32_t a = hi;
    // The later neighbour is too far away, so the pair moves one step back. With times 10, 11, 20,
    // a gap of 3 and t = 12, the pair 11 and 20 becomes 10 and 11. At the oldest record both
    // pointers name that record, and the weights then hold its value.
    if (t_after - t > gap) {
        if (t - t_before > gap) {
            return 0;
        }
        b = lo >= 1 ? lo - 1 : lo;
        a = lo;
        pick(b, a);
        result = 3;
    }
    // The earlier neighbour is too far away, so the pair moves one step on: with times 10, 18, 19,
    // a gap of 3 and t = 17, it becomes 18 and 19. Without a further record there is no answer.
    if (t - t_before > gap) {
        if (a + 1 > last) {
            return 0;
        }
        b = b + 1;
        a = a + 1;
        pick(b, a);
        result = 3;
    }
    return result;
}

template <class Entry> int32_t CRingBufferOf<Entry>::GetTimeSpan(CVEXLOTime& first, CVEXLOTime& last) const
{
    if (m_nCount <= 0) {
        first = CVEXLOTime();
        last = CVEXLOTime();
        return 0;
    }
    first = m_tFirst;
    last = m_tLast;
    return m_nCount;
}

// Reads the stored times slot by slot and so depends neither on their order nor on the cached ends
// that GetTimeSpan returns.
template <class Entry> void CRingBufferOf<Entry>::ScanTimeSpan(CVEXLOTime& earliest, CVEXLOTime& latest) const
{
    earliest = CVEXLOTime();
    latest = CVEXLOTime();
    for (int32_t i = 0; i < m_nCount; ++i) {
        const CVEXLOTime& t = m_times[static_cast<size_t>(i)];
        if (i == 0 || t < earliest) {
            earliest = t;
        }
        if (i == 0 || t > latest) {
            latest = t;
        }
    }
}

template <class Entry> bool CRingBufferOf<Entry>::GetAt(Entry& out, int32_t i) const
{
    if (i < 0 || i >= m_nCount) {
        return false;
    }
    out = *SortedRecord(i);
    return true;
}

// Searches back from the newest record and replaces `t` with the time of the record found. If `t`
// precedes the whole ring, the oldest record is returned, so true does not by itself mean at or
// before; compare the returned time.
template <class Entry> bool CRingBufferOf<Entry>::GetAtOrBefore(Entry& out, CVEXLOTime& t) const
{
    if (m_nCount <= 0) {
        return false;
    }
    int32_t found = 0;
    for (int32_t i = m_nCount - 1; i >= 0; --i) {
        if (SortedTime(i) <= t) {
            found = i;
            break;
        }
    }
    out = *SortedRecord(found);
    t = SortedTime(found);
    return true;
}

// Hands out pointers into the ring's own storage, oldest first. A later add, load or clear can
// change what they point to, and Allocate or Release can invalidate them.
template <class Entry> int32_t CRingBufferOf<Entry>::GetAll(Array& out)
{
    out.SetSize(m_nCount);
    for (int32_t i = 0; i < m_nCount; ++i) {
        out[i] = &m_records[static_cast<size_t>(sorted_slot(i))];
    }
    return m_nCount;
}

template <class Entry> INT_PTR CRingBufferOf<Entry>::GetRange(const CVEXLOTime& t1, const CVEXLOTime& t2, Array& out,
                                                              int32_t flags)
{
    out.RemoveAll();
    int32_t i1 = 0;
    int32_t i2 = 0;
    if (FindRange(t1, t2, i1, i2, flags)) {
        for (int32_t i = i1; i <= i2; ++i) {
            out.Add(&m_records[static_cast<size_t>(sorted_slot(i))]);
        }
    }
    return out.GetSize();
}

// Gives the storage slot, not the sorted index that GetAt expects; the two differ once the ring
// has wrapped.
template <class Entry> int32_t CRingBufferOf<Entry>::IndexOf(const Entry* record) const
{
    if (m_records.empty() || record < m_records.data() || record >= m_records.data() + m_records.size()) {
        return -1;
    }
    return static_cast<int32_t>(record - m_records.data());
}

// Steps a caller-kept cursor through the slots up to the write position, so a later call picks up
// records added since. With capacity 5, a full ring leaves the cursor at 5; the next record goes
// into slot 0 and moves the write position to 1. The cursor then becomes 0, slot 0 is returned,
// and the following call finds 1 == 1 and ends.
template <class Entry> Entry* CRingBufferOf<Entry>::NextStored(int32_t& pos)
{
    if (pos == m_nWritePos || (m_nWritePos == 0 && pos == m_nCount)) {
        return nullptr;
    }
    if (pos >= m_nCapacity) {
        pos -= m_nCapacity;
    }
    if (pos < 0 || pos >= m_nCount) {
        return nullptr;
    }
    return &m_records[static_cast<size_t>(pos++)];
}

// Copies records and times but not the settings: gap, wrap range, lever arm and flags remain this
// ring's own. With different capacities the records are first put into time order, so that a
// smaller ring keeps the newest.
template <class Entry> void CRingBufferOf<Entry>::CopyFrom(const CRingBufferOf& other)
{
    if (this == &other) {
        return;
    }
    if (other.m_nCapacity == m_nCapacity) {
        m_records = other.m_records;
        m_times = other.m_times;
        m_nCount = other.m_nCount;
    } else {
        std::vector<Entry> sorted;
        sorted.reserve(static_cast<size_t>(other.m_nCount));
        for (int32_t i = 0; i < other.m_nCount; ++i) {
            sorted.push_back(*other.SortedRecord(i));
        }
        take_newest(sorted);
    }
    Reorder();
}

// The member templates are defined in this source file, so these instantiations are what other
// sources link against; a further entry type needs its own line.
template class CRingBufferOf<sNavBufEntry>;
template class CRingBufferOf<sVRUBufEntry>;

// ---- CVRURingBuffer ----

IMPLEMENT_DYNCREATE(CVRURingBuffer, CObject)

void CVRURingBuffer::update_means()
{
    // Means are stored in the newest record, and older records keep those computed when they
    // arrived. GetMotionAt can therefore interpolate means between records like any other value.
    sVRUBufEntry& n = m_records[static_cast<size_t>(sorted_slot(m_nCount - 1))];
    if (!(m_dMeanWindow > 0.0)) {
        n.dMeanRoll = n.dMeanPitch = n.dMeanHeave = n.dWindow = 0.0;
        return;
    }
    const CVEXLOTime start = m_tLast - m_dMeanWindow;
    double roll = n.dRoll;
    double pitch = n.dPitch;
    double heave = n.dHeave;
    int32_t count = 1;
    for (int32_t i = m_nCount - 2; i >= 0; --i) {
        // Sorted order allows the walk to stop at the first record older than the window; one
        // exactly at its start still counts.
        if (SortedTime(i) < start) {
            break;
        }
        const sVRUBufEntry& e = *SortedRecord(i);
        roll += e.dRoll;
        pitch += e.dPitch;
        heave += e.dHeave;
        ++count;
    }
    n.dMeanRoll = roll / count;
    n.dMeanPitch = pitch / count;
    // The mean heave fades out as the ring fills, by 1 - (count - 1) / (capacity - 1). With
    // capacity 11 the factor is 1 for one record, 0.5 for six and 0 when full. The count is that
    // of the whole ring, not of the window. The capacity test keeps the divisor above zero.
    if (m_nCount >= m_nCapacity || m_nCapacity <= 1) {
        n.dMeanHeave = 0.0;
    } else {
        n.dMeanHeave = heave / count * (1.0 - static_cast<double>(m_nCount - 1) / (m_nCapacity - 1));
    }
    n.dWindow = m_dMeanWindow;
}

// Copies the fresh means back into the caller's record, which was stored before they were
// computed.
void CVRURingBuffer::after_add(sVRUBufEntry& record)
{
    update_means();
    const sVRUBufEntry& n = *SortedRecord(m_nCount - 1);
    record.dMeanRoll = n.dMeanRoll;
    record.dMeanPitch = n.dMeanPitch;
    record.dMeanHeave = n.dMeanHeave;
    record.dWindow = n.dWindow;
}

// The result is the number of records in the ring, not the number that went into the means.
int32_t CVRURingBuffer::GetMeans(double& roll, double& pitch, double& heave, double& window) const
{
    if (m_nCount <= 0) {
        roll = pitch = heave = 0.0;
        return 0;
    }
    const sVRUBufEntry& n = *SortedRecord(m_nCount - 1);
    roll = n.dMeanRoll;
    pitch = n.dMeanPitch;
    heave = n.dMeanHeave;
    window = n.dWindow;
    return m_nCount;
}

// The minimum size given to fetch_first guarantees enough bytes for the memcpy into `out`.
bool CVRURingBuffer::FetchFromIpc(int32_t key, CIpcRecordBuffer& buffer, sVRUBufEntry& out)
{
    return fetch_first(
        buffer, kFetchRecordType, sizeof(sVRUBufEntry), [&](const uint8_t* r) { return get_i32(r, 16) == key; },
        [&](const uint8_t* r) { std::memcpy(&out, r, sizeof out); });
}

bool CVRURingBuffer::AddFromIpc(int32_t key, CIpcRecordBuffer& buffer, sVRUBufEntry& out)
{
    return add_fetched(FetchFromIpc(key, buffer, out), out);
}

// True means that records were found for `t`, not that each component is present. Bits 4, 2 and 1
// of `flags` report roll, pitch and heave; a component without a definition or with an invalid
// neighbour is not read. Output pointers may be null.
bool CVRURingBuffer::GetMotionAt(const CVEXLOTime& t, const sObsDef* roll_def, const sObsDef* pitch_def,
                                 const sObsDef* heave_def, double* roll, double* pitch, double* heave,
                                 double* mean_roll, double* mean_pitch, double* mean_heave, int32_t* rotation_order,
                                 int32_t* flags, double* roll_sd, double* pitch_sd, double* heave_sd) const
{
    CVEXLOTime tb;
    CVEXLOTime ta;
    const sVRUBufEntry* b = nullptr;
    const sVRUBufEntry* a = nullptr;
    if (!t.IsValid()) {
        return false;
    }
    const int32_t found = FindBracket(t, tb, ta, b, a);
    if (found == 0) {
        return false;
    }
    double wb = 0.0;
    double wa = 1.0;
    // For a direct hit both pointers name the same record, so the preset weights 0 and 1 suffice.
    if (found != 1) {
        InterpolationWeights(t, tb, ta, wb, wa);
    }
    double r = 0.0, p = 0.0, h = 0.0, mr = 0.0, mp = 0.0, mh = 0.0, rsd = 0.0, psd = 0.0, hsd = 0.0;
    int32_t f = 0;
    const bool means = m_dMeanWindow > 0.0;
    if (roll_def && b->IsRollValid() && a->IsRollValid()) {
        r = CObsDefList::ApplyCalibration(wb * b->dRoll + wa * a->dRoll, roll_def);
        if (means) {
            mr = CObsDefList::ApplyCalibration(wb * b->dMeanRoll + wa * a->dMeanRoll, roll_def);
        }
        // The deviation follows the calibration's scale only; the absolute value keeps a negative
        // scale from flipping its sign.
        rsd = std::fabs(roll_def->dScale) * (b->fRollStdDev * wb + a->fRollStdDev * wa);
        f = 4;
    }
    if (pitch_def && b->IsPitchValid() && a->IsPitchValid()) {
        p = CObsDefList::ApplyCalibration(wb * b->dPitch + wa * a->dPitch, pitch_def);
        if (means) {
            mp = CObsDefList::ApplyCalibration(wb * b->dMeanPitch + wa * a->dMeanPitch, pitch_def);
        }
        psd = std::fabs(pitch_def->dScale) * (b->fPitchStdDev * wb + a->fPitchStdDev * wa);
        f |= 2;
    }
    if (heave_def && b->IsHeaveValid() && a->IsHeaveValid()) {
        const sVRUBufEntry* hb = b;
        const sVRUBufEntry* ha = a;
        double hwb = wb;
        double hwa = wa;
        // Heave is taken from `t` minus the delay, with its own neighbours and weights, while roll
        // and pitch stay at `t`. If nothing is found at the delayed time, the neighbours of `t`
        // serve instead.
        if (m_dHeaveDelay != 0.0) {
            CVEXLOTime db;
            CVEXLOTime da;
            const sVRUBufEntry* pb = nullptr;
            const sVRUBufEntry* pa = nullptr;
            const CVEXLOTime delayed = t - m_dHeaveDelay;
            const int32_t again = FindBracket(delayed, db, da, pb, pa);
            if (again != 0) {
                hb = pb;
                ha = pa;
                hwb = 0.0;
                hwa = 1.0;
                if (again != 1) {
                    InterpolationWeights(delayed, db, da, hwb, hwa);
                }
            }
        }
        h = CObsDefList::ApplyCalibration(hwb * hb->dHeave + hwa * ha->dHeave, heave_def);
        if (means) {
            mh = CObsDefList::ApplyCalibration(hwb * hb->dMeanHeave + hwa * ha->dMeanHeave, heave_def);
        }
        hsd = std::fabs(heave_def->dScale) * (hb->fHeaveStdDev * hwb + ha->fHeaveStdDev * hwa);
        f |= 1;
    }
    // Runs after the calibration because it works on the calibrated roll, pitch and heave, and it
    // needs both angles from both neighbours.
    if (m_pLeverArm && roll_def && pitch_def && b->IsRollPitchValid() && a->IsRollPitchValid()) {
        h = ::HeaveCorrectedValue(*m_pLeverArm, r, p, h, means ? mr : 0.0, means ? mp : 0.0, means ? mh : 0.0, -1);
    }
    if (roll) *roll = r;
    if (pitch) *pitch = p;
    if (heave) *heave = h;
    if (mean_roll) *mean_roll = mr;
    if (mean_pitch) *mean_pitch = mp;
    if (mean_heave) *mean_heave = mh;
    if (rotation_order) *rotation_order = m_nRotationOrder;
    if (flags) *flags = f;
    if (roll_sd) *roll_sd = rsd;
    if (pitch_sd) *pitch_sd = psd;
    if (heave_sd) *heave_sd = hsd;
    return true;
}

// ---- CNavRingBuffer ----

IMPLEMENT_DYNCREATE(CNavRingBuffer, CObject)

sNavBufEntry CNavRingBuffer::NavEntryFromType48(const uint8_t* record)
{
    // Zeroed first, so fields that this record type does not supply hold 0. The time starts at
    // byte 2 and is copied bytewise, which needs no alignment.
    sNavBufEntry e{};
    std::memcpy(&e.tTime, record + 2, sizeof e.tTime);
    e.nId = get_i32(record, 20);
    e.dValue = get_f64(record, 40);
    e.fStdDev = static_cast<float>(get_f64(record, 48));
    return e;
}

sNavBufEntry CNavRingBuffer::NavEntryFromType35(const uint8_t* record)
{
    sNavBufEntry e{};
    std::memcpy(&e.tTime, record, sizeof e.tTime);
    e.nId = get_i32(record, 64);
    e.dValue = get_f64(record, 72);
    e.fStdDev = get_f32(record, 180);
    std::memcpy(e.adExtra, record + 16, sizeof e.adExtra);
    return e;
}

namespace {

// The record carries three ids, and a match on any of them selects it. NavEntryFromType35 takes
// its id from byte 64, so the entry's id can differ from the key searched for.
bool type35_has_key(const uint8_t* record, int32_t key)
{
    return get_i32(record, 32) == key || get_i32(record, 48) == key || get_i32(record, 64) == key;
}

} // namespace

// Type 11 already has the layout of an entry and is copied whole; types 35 and 48 are converted.
// The minimum sizes of 256 and 80 cover the offsets read by their converters. Another type returns
// false and leaves `out` alone.
bool CNavRingBuffer::FetchFromIpc(int32_t key, CIpcRecordBuffer& buffer, sNavBufEntry& out, int32_t record_type)
{
    switch (record_type) {
    case 11:
        return fetch_first(
            buffer, 11, sizeof(sNavBufEntry), [&](const uint8_t* r) { return get_i32(r, 16) == key; },
            [&](const uint8_t* r) { std::memcpy(&out, r, sizeof out); });
    case 35:
        return fetch_first(
            buffer, 35, 256, [&](const uint8_t* r) { return type35_has_key(r, key); },
            [&](const uint8_t* r) { out = NavEntryFromType35(r); });
    case 48:
        return fetch_first(
            buffer, 48, 80, [&](const uint8_t* r) { return get_i32(r, 20) == key; },
            [&](const uint8_t* r) { out = NavEntryFromType48(r); });
    default:
        return false;
    }
}

bool CNavRingBuffer::FetchType35FromIpc(int32_t key, CIpcRecordBuffer& buffer, uint8_t (&out)[256])
{
    // `out` is a reference to an array, so sizeof gives its 256 bytes, the same as the minimum
    // record size asked for.
    return fetch_first(
        buffer, 35, 256, [&](const uint8_t* r) { return type35_has_key(r, key); },
        [&](const uint8_t* r) { std::memcpy(out, r, sizeof out); });
}

bool CNavRingBuffer::AddFromIpc(int32_t key, CIpcRecordBuffer& buffer, sNavBufEntry& out)
{
    return add_fetched(FetchFromIpc(key, buffer, out), out);
}

// Interpolates in the stored unit, adds the definition's addends, wraps, scales and then corrects
// for the lever arm. The order matters, as the wrap range is expressed in the unit before scaling.
// `value` is written only on success.
bool CNavRingBuffer::GetValueAt(const CVEXLOTime& t, const sObsDef* obs, double& value, double roll, double pitch,
                                int32_t correction_mode) const
{
    if (!t.IsValid()) {
        return false;
    }
    CVEXLOTime tb;
    CVEXLOTime ta;
    const sNavBufEntry* b = nullptr;
    const sNavBufEntry* a = nullptr;
    const int32_t found = FindBracket(t, tb, ta, b, a);
    if (found == 0) {
        return false;
    }
    double wb = 0.0;
    double wa = 1.0;
    if (found != 1) {
        InterpolationWeights(t, tb, ta, wb, wa);
    }
    const double vb = b->dValue;
    double va = a->dValue;
    // Neighbours more than half a span apart are taken to lie across the wrap point. With range
    // 0..360, 350 and 10 become 350 and 370; weights 0.25 and 0.75 give 365, which the wrap below
    // turns into 5, where plain averaging would give 95.
    if (m_dWrapSpan > 0.0 && std::fabs(va - vb) > m_dWrapSpan / 2.0) {
        va += va > vb ? -m_dWrapSpan : m_dWrapSpan;
    }
    double v = wb * vb + wa * va;
    if (obs) {
        v += obs->dAddend1 + obs->dAddend2;
    }
    if (m_dWrapSpan > 0.0 && std::isfinite(v)) {
        // Whole spans at once: the same result as stepping, and no endless loop for a value far
        // out of range. The upper end itself stays.
        if (v > m_dWrapMax) {
            // With range 0..360, 725 lies 365 above the end, so two spans come off and 5 remains;
            // 720 loses one span and stays at 360.
            v -= std::ceil((v - m_dWrapMax) / m_dWrapSpan) * m_dWrapSpan;
        }
        if (v < m_dWrapMin) {
            v += std::ceil((m_dWrapMin - v) / m_dWrapSpan) * m_dWrapSpan;
        }
    }
    if (obs && obs->dScale != 0.0) {
        v *= obs->dScale;  // a scale of 0 means none, as in the calibration
    }
    // A negative `correction_mode` switches the correction off. It acts on the scaled value, using
    // the caller's roll and pitch.
    if (correction_mode >= 0 && obs && m_pLeverArm) {
        const int sign = GetObsTypeSign(obs);
        if (sign != 0) {
            v = ::RemoveLeverArmHeave(*m_pLeverArm, v, sign > 0, roll, pitch, m_nRotationOrder);
        }
    }
    value = v;
    return true;
}
