/*
 * Turns the ring records written since the previous look into fix objects. Each call takes the
 * buffer's lock for its whole length, snapshots the ring's counters and compares them with the
 * snapshot kept from last time. That comparison decides between returning nothing, reading the
 * whole ring, or walking just the new slots. The kept snapshot is replaced only at the end of a
 * look that found a change, so the next call continues from there.
 */
#include "setup/observations/dtm_fix_reader.h"

#include "foundation/logging/slog.h"
#include "foundation/time/time_conversions.h"
#include "setup/observations/buffer_hold.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A SYSTEMTIME with every field in its range (the date is not checked against its month).
bool in_range(const SYSTEMTIME& t)
{
    return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour <= 23 && t.wMinute <= 59 &&
           t.wSecond <= 59 && t.wMilliseconds <= 999;
}

bool same(const Vexlo::IpcRing::RingSnapshot& a, const Vexlo::IpcRing::RingSnapshot& b)
{
    return a.change_counter == b.change_counter && a.count == b.count && a.capacity == b.capacity &&
           a.newest == b.newest && a.written == b.written;
}

} // namespace

void ReadDtmFixRecord(const uint8_t* record, Vexlo::Dtm::Fix::CDtmFix& fix)
{
    sDtmFixRecord r;
    // Copies 44 bytes rather than sizeof, which is 48 where doubles are aligned to 8 bytes: the
    // trailing padding is not part of a record. The copy also avoids any demand on the alignment
    // of `record`.
    std::memcpy(&r, record, kDtmFixRecordSize);
    fix.m_nFixNumber = r.nFixNumber;
    // An all-zero date means a fix without a time and is accepted silently; other out-of-range
    // fields give the same result but are logged.
    if (r.tTime.wYear == 0 && r.tTime.wMonth == 0 && r.tTime.wDay == 0) {
        fix.m_tTime = CVEXLOTime();
    } else if (!in_range(r.tTime)) {
        SLog::log_plain(SLog::Warning, "Fix %d from the fix buffer has an invalid time; it is kept without a time",
                        r.nFixNumber);
        fix.m_tTime = CVEXLOTime();
    } else {
        fix.m_tTime = CVEXLOTime(SystemTimeToTimeValue(r.tTime));
    }
    fix.m_dX = r.dX;
    fix.m_dY = r.dY;
    fix.m_dZ = r.dZ;
}

DtmFixReader::DtmFixReader() : DtmFixReader(kBufferName) {}

DtmFixReader::DtmFixReader(const CString& buffer_name) : m_buffer(std::make_unique<CIpcRecordBuffer>(buffer_name, 0)) {}

std::vector<std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix>> DtmFixReader::ReadNewFixes()
{
    std::vector<std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix>> fixes;
    CIpcBufferHold hold(*m_buffer);
    if (!hold.IsLocked()) {
        return fixes;
    }
    try {
        read_locked(fixes);
    } catch (const std::out_of_range& e) {
        // A block directory that does not describe the mapping: nothing is read this time.
        SLog::log_plain(SLog::Error, "The fix buffer cannot be read: %s", e.what());
        // Fixes gathered before the exception are dropped. m_last has not been advanced, so the
        // next call starts from the same earlier snapshot.
        fixes.clear();
    }
    return fixes;
}

void DtmFixReader::read_locked(std::vector<std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix>>& fixes)
{
    const auto& buffer = std::as_const(m_buffer->Buffer());
    Vexlo::IpcRing::RingSnapshot now;
    now.Take(buffer, 0); // all zero for a plain block
    if (same(now, m_last)) {
        return;
    }
    uint32_t skipped = 0;
    // Declared outside the lambda because the warning after the loops reports the last size found.
    int32_t record_size = 0;
    const auto take = [&](int32_t i) {
        const uint8_t* record = buffer.FindRecord(0, i, record_size);
        if (!record) {
            return;
        }
        if (record_size < kDtmFixRecordSize) {
            ++skipped;
            return;
        }
        auto fix = std::make_shared<Vexlo::Dtm::Fix::CDtmFix>();
        ReadDtmFixRecord(record, *fix);
        fixes.push_back(std::move(fix));
    };
    if (now.count < m_last.count || now.capacity != m_last.capacity || now.change_counter < m_last.change_counter) {
        // The first look, or a ring laid out anew: every record it holds, oldest first (a full
        // ring's oldest record is the one after the newest).
        const int32_t n = std::clamp(now.count, 0, std::max(now.capacity, 0));
        // For a full ring of 5 with the newest record in slot 1, start is 2 and the order is 2, 3,
        // 4, 0, 1. A ring with 3 of 5 slots filled starts at 0 and gives 0, 1, 2.
        const int32_t start = n > 0 && n == now.capacity && now.newest >= 0 ? (now.newest + 1) % n : 0;
        for (int32_t j = 0; j < n; ++j) {
            take((start + j) % n);
        }
    } else {
        // Walks the slots written between the two snapshots; a negative index ends the walk.
        Vexlo::IpcRing::CBlockIterator records(m_last, now);
        if (records.Lost() > 0) {
            m_lost += records.Lost();
            SLog::log_plain(SLog::Warning, "The fix buffer was overwritten before it was read: %u fixes lost",
                            records.Lost());
        }
        for (int32_t i = records.First(); i >= 0; i = records.Next()) {
            take(i);
        }
    }
    if (skipped > 0) {
        m_skipped += skipped;
        SLog::log_plain(SLog::Warning, "The fix buffer's records are %d bytes, fewer than a fix (%d): %u records skipped",
                        record_size, kDtmFixRecordSize, skipped);
    }
    // Kept last, so that an exception above leaves the previous snapshot in place.
    m_last = now;
}
