// The fixes that the host publishes in the shared ring "DTM_FIX_BUFFER", block 1: each record
// a numbered position at a time. The recording asks the reader, on every pass, for the fixes
// written since its previous look and hands each to its writers as a shared pointer.
//
// Fix record (the first 44 bytes of each ring record; the host chooses the record size):
//   offset  size  field
//   0       8     X (float64)
//   8       8     Y (float64)
//   16      8     Z (float64)
//   24      16    fix time: Win32 SYSTEMTIME, UTC (eight uint16, year first, milliseconds last)
//   40      4     fix number (int32)
#pragma once

#include "channel/ipc_record_buffer.h"
#include "channel/multi_ipc_buffer.h"
#include "foundation/time/vexlo_time.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct sDtmFixRecord {
    double dX;
    double dY;
    double dZ;
    SYSTEMTIME tTime;
    int32_t nFixNumber;
};
static_assert(offsetof(sDtmFixRecord, tTime) == 24 && offsetof(sDtmFixRecord, nFixNumber) == 40);
constexpr int32_t kDtmFixRecordSize = 44; // the bytes read of each record

namespace Vexlo::Dtm::Fix {

// One fix; shared read-only between the writers.
class CDtmFix {
public:
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
    // Invalid for a record whose date is all zero or whose time fields are out of range.
    CVEXLOTime m_tTime;
    int32_t m_nFixNumber = 0;
};

} // namespace Vexlo::Dtm::Fix

class DtmFixReader {
public:
    static constexpr const char* kBufferName = "DTM_FIX_BUFFER";

    // A reading handle on the buffer; the host may create it later.
    DtmFixReader();
    explicit DtmFixReader(const CString& buffer_name);
    DtmFixReader(const DtmFixReader&) = delete;
    DtmFixReader& operator=(const DtmFixReader&) = delete;

    // The fixes of every record written to block 1 since the previous call, in the order they
    // were written; on the first successful look every record the ring holds, in slot order.
    // Empty while the buffer has no blocks, when block 1 is not a ring or nothing was written.
    // Records smaller than a fix record are skipped and logged; when the host went round the
    // ring more than once since the previous look, the overwritten fixes are lost and their
    // number is logged.
    std::vector<std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix>> ReadNewFixes();

    // Fixes lost to the host's lapping and records skipped for their size, since construction.
    uint64_t LostFixes() const { return m_lost; }
    uint64_t SkippedRecords() const { return m_skipped; }

private:
    void read_locked(std::vector<std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix>>& fixes);

    std::unique_ptr<CIpcRecordBuffer> m_buffer;
    Vexlo::IpcRing::RingSnapshot m_last;
    uint64_t m_lost = 0;
    uint64_t m_skipped = 0;
};

// The fix of one record (at least kDtmFixRecordSize bytes).
void ReadDtmFixRecord(const uint8_t* record, Vexlo::Dtm::Fix::CDtmFix& fix);
