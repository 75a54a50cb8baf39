/*
 * Copies the newest record of each followed observation out of a shared buffer and reports it
 * once. A poll runs from ObservationReaderSet::PollAll through SObsReader::Poll to ReadNewest
 * under the buffer's lock. There checked_record vets a slot before its key and time are read, and
 * the accepted bytes go into the SObsContainer, whose stored time marks the record as taken. The
 * time series is fed only after a record was taken. A reader must be configured before polling
 * gives anything; callers then work on the container's copy and need no lock.
 */
#include "setup/observations/obs_readers.h"

#include "foundation/logging/slog.h"
#include "setup/observations/buffer_hold.h"
#include "setup/observations/buffer_objects.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/deflists/setup_enums.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

int32_t read_int32(const std::vector<uint8_t>& data, size_t offset)
{
    // The copy through memcpy allows any alignment. Nothing is checked here: the caller must know
    // that offset + 4 lies within the data, which CopyElement ensures through the layout's
    // `needed`.
    int32_t v = 0;
    std::memcpy(&v, data.data() + offset, sizeof v);
    return v;
}

// The buffer name text of an observation definition (at most its 14 bytes).
std::string buffer_name(const sObsDef& observation)
{
    // A name that fills the whole field has no terminating zero, so the length is bounded by the
    // field and not found by strlen.
    return std::string(observation.szCode3, strnlen(observation.szCode3, sizeof observation.szCode3));
}

} // namespace

// ---- SObsContainer ----

SObsContainer::SObsContainer(const ObsRecordRules& rules, const void* record, size_t size, int32_t record_type, int32_t n)
{
    Assign(rules, record, size, record_type, n);
}

void SObsContainer::Assign(const ObsRecordRules& rules, const void* record, size_t size, int32_t record_type, int32_t n)
{
    if (!record) {
        return;
    }
    const CVEXLOTime time = rules.RecordTime(record_type, record);
    SetFromRecord(record, size, time, time, rules.RecordKey(record_type, record, n), record_type, n);
}

void SObsContainer::SetFromRecord(const void* record, size_t size, const CVEXLOTime& observation_time,
                                  const CVEXLOTime& block_time, int32_t key, int32_t record_type, int32_t record_number)
{
    if (!record) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(record);
    m_data.assign(bytes, bytes + size);
    m_tObservation = observation_time;
    m_tBlock = block_time;
    m_nKey = key;
    m_nRecordType = record_type;
    m_nRecordNumber = record_number;
}

void SObsContainer::Reset()
{
    *this = SObsContainer();
}

void SObsContainer::CopyData(CByteArray& out) const
{
    out.SetSize(static_cast<INT_PTR>(m_data.size()));
    // An empty vector may give a null pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!m_data.empty()) {
        std::memcpy(out.GetData(), m_data.data(), m_data.size());
    }
}

bool SObsContainer::ToData(Vexlo::NIVRa::Data::NIVRaData& object) const
{
    // Data of exactly the header's size has no payload, so it counts as empty too.
    if (m_data.size() <= kObservationRecordHeaderSize) {
        object.Clear();
        return false;
    }
    return LoadDataRecordPayload(object, m_data.data(), m_data.size());
}

bool SObsContainer::CopyRecord(void* out, size_t size, ObsCopyFailure failure, bool strictly_longer) const
{
    // With size 56 and 56 bytes held, the copy is made normally but refused when strictly_longer
    // is set. Bytes held beyond `size` are not an error and are left out.
    if (strictly_longer ? m_data.size() > size : m_data.size() >= size) {
        std::memcpy(out, m_data.data(), size);
        return true;
    }
    switch (failure) {
    case ObsCopyFailure::Zero:
        std::memset(out, 0, size);
        break;
    case ObsCopyFailure::Default:
        std::memset(out, 0, size);
        // A zero-size record has no first byte to set.
        if (size > 0) {
            static_cast<uint8_t*>(out)[0] = 1;
        }
        break;
    case ObsCopyFailure::Keep:
        break;
    }
    return false;
}

bool SObsContainer::CopyElement(void* out, size_t element_size, const ObsElementLayout& layout, int32_t i) const
{
    // Zeroing comes before the checks so that each failing return leaves the caller a cleared
    // element and never an old one.
    std::memset(out, 0, element_size);
    // This check must precede the reads below: `needed` covers the count fields, for example 112
    // bytes for kItems36 with its counts at 52 and 56.
    if (m_data.size() < layout.needed || i < 0) {
        return false;
    }
    if (i >= read_int32(m_data, layout.count_offset)) {
        return false;
    }
    // The count and the skipped items come from the host: the element must lie in the data.
    uint64_t offset = layout.offset;
    if (layout.skip_count_offset >= 0) {
        const int32_t skipped = read_int32(m_data, static_cast<size_t>(layout.skip_count_offset));
        if (skipped < 0) {
            return false;
        }
        offset += 4u * static_cast<uint64_t>(skipped);
    }
    // For kItems36 with 3 skipped items, element 2 starts at 112 + 4 x 3 + 36 x 2 = 196 and ends
    // at 232, so the data must hold at least 232 bytes. The sums are 64-bit, so large counts from
    // the record do not wrap before the comparison.
    offset += static_cast<uint64_t>(layout.stride) * static_cast<uint64_t>(i);
    if (offset + element_size > m_data.size()) {
        return false;
    }
    std::memcpy(out, m_data.data() + offset, element_size);
    return true;
}

// ---- SObsReader ----

SObsReader::SObsReader(const ObsRecordRules& rules) : m_rules(rules) {}

SObsReader::~SObsReader()
{
    Reset();
}

void SObsReader::Configure(const sObsDef& observation)
{
    // Only the id is compared, so a definition with the same id but another buffer or type is
    // ignored until Reset is called. An unconfigured reader has id 0, which makes a definition
    // with id 0 a no-op as well.
    if (observation.nId == m_def.nId) {
        return;
    }
    // The old handle, series and held record must go before the new definition is stored. A kept
    // record time could otherwise make the new observation's first record look already taken.
    if (m_def.nId != 0) {
        Reset();
    }
    m_def = observation;
    m_nRecordType = m_rules.RecordType(observation.nType);
    const std::string name = buffer_name(observation);
    if (!name.empty()) {
        m_buffer = std::make_unique<CIpcRecordBuffer>(CString(name.c_str()), 0);
    } else {
        SLog::log_plain(SLog::Warning, "Observation %d names no buffer; it is not read", observation.nId);
    }
    // Both conditions are needed: the observation type must be one that is buffered, and its
    // records must be of a kind that has a ring. Otherwise m_ring stays null and only the
    // container is filled.
    if (IsBufferableObsType(observation.nType, true) &&
        (m_nRecordType == kObsRecordTypeNavigation || m_nRecordType == kObsRecordTypeMotion)) {
        m_ring = m_rules.MakeTimeSeries(m_nRecordType, m_def, kObsTimeSeriesCapacity);
    }
}

void SObsReader::ConfigureByKey(const CObsDefList& observations, int32_t key)
{
    if (const sObsDef* observation = observations.FindByNumber(key)) {
        Configure(*observation);
    }
}

void SObsReader::Reset()
{
    // Id 0 makes Poll return at once and lets Configure accept any non-zero id again. The count of
    // skipped records is left alone, as it runs over the reader's whole life.
    m_def = sObsDef{};
    m_nRecordType = 0;
    m_buffer.reset();
    m_ring.reset();
    m_container.Reset();
}

const uint8_t* SObsReader::checked_record(const Vexlo::MultiIPCBuffer& buffer, int32_t block, int32_t index, int32_t& size)
{
    const uint8_t* record = buffer.FindRecord(block, index, size);
    if (!record || size <= 0) {
        return nullptr;
    }
    // A record skipped on an earlier poll and not written since is passed over quietly.
    const SkippedSlot slot{block, index, buffer.GetBlockChangeCounter(block)};
    if (slot == m_lastSkip) {
        return nullptr;
    }
    // HeadSize is the least length at which the key, time and stated size can be read, so nothing
    // may look into the record before this test. Size is known to be positive here, which makes
    // the cast to size_t harmless.
    const size_t head = m_rules.HeadSize(m_nRecordType);
    if (static_cast<size_t>(size) < head) {
        ++m_skipped;
        m_lastSkip = slot;
        SLog::log_plain(SLog::Warning,
                        "Observation %d: the %d-byte records of block %d are too small for a record of type %d (%zu "
                        "bytes); record %d skipped",
                        m_def.nId, size, block + 1, m_nRecordType, head, index + 1);
        return nullptr;
    }
    // The stated length comes from counts inside the record. By the host's table a type 55 record
    // with 3 items states 128 + 48 x 3 = 272 bytes and is refused in a 256-byte slot. A type that
    // states no length gives 0 and passes.
    const int64_t stated = m_rules.StatedSize(m_nRecordType, record);
    if (stated > size) {
        ++m_skipped;
        m_lastSkip = slot;
        SLog::log_plain(SLog::Warning,
                        "Observation %d: record %d of block %d states %lld bytes, more than its %d-byte slot; skipped",
                        m_def.nId, index + 1, block + 1, static_cast<long long>(stated), size);
        return nullptr;
    }
    return record;
}

bool SObsReader::ReadNewest(CIpcRecordBuffer& locked_buffer)
{
    const auto& buffer = std::as_const(locked_buffer.Buffer());
    const int32_t blocks = buffer.GetBlockCount();
    for (int32_t b = 0; b < blocks; ++b) {
        // A buffer can hold several blocks of the same record type, so the search goes on through
        // the directory after a block that yields nothing.
        if (buffer.GetBlockId(b) != m_nRecordType) {
            continue;
        }
        int32_t first = 0;
        int32_t last = 0; // one past
        if (buffer.IsRingBlock(b)) {
            // Only the newest record of a ring counts.
            const int32_t next = locked_buffer.GetNextRecordNumber(b + 1);
            if (next <= 0) {
                continue;
            }
            // GetNextRecordNumber takes a block number counted from 1, while the record index here
            // counts from 0: a result of 5 makes the loop visit index 4 alone.
            first = next - 1;
            last = next;
        } else {
            // The count comes from the host: no further than the records the block has room for.
            const int32_t record_size = buffer.GetRecordSize(b);
            // A 1000-byte block of 300-byte records has room for 3, so a stated count of 7 is cut
            // to 3. A record size of zero or less gives no room, which also avoids the division by
            // zero.
            const int32_t room = record_size > 0 ? buffer.GetBlockSize(b) / record_size : 0;
            // std::clamp requires that its upper bound is not below the lower one, hence the inner
            // max.
            last = std::clamp(buffer.GetRecordCount(b), 0, std::max(room, 0));
        }
        for (int32_t i = first; i < last; ++i) {
            int32_t size = 0;
            const uint8_t* record = checked_record(buffer, b, i, size);
            if (!record || m_rules.RecordKey(m_nRecordType, record, 1) != m_def.nId) {
                continue;
            }
            const CVEXLOTime time = m_rules.RecordTime(m_nRecordType, record);
            // The test is for equality, not order, so a record with an earlier time than the held
            // one, as after a clock set back, still counts as new.
            if (time == m_container.ObservationTime()) {
                break; // taken before; the next block may hold a newer one
            }
            // The bytes are copied while the lock is held, because the record pointer leads into
            // the shared buffer. The stored record number counts from 1.
            m_container.SetFromRecord(record, static_cast<size_t>(size), time, buffer.GetBlockTime(b), m_def.nId,
                                      m_nRecordType, i + 1);
            return true;
        }
    }
    return false;
}

bool SObsReader::FeedNavRing(CIpcRecordBuffer& locked_buffer)
{
    // The series' own record type is tested as well, so calling the feed of the other kind does
    // nothing and returns false.
    return m_ring && m_ring->RecordType() == kObsRecordTypeNavigation && m_ring->UpdateFromBuffer(m_def, locked_buffer);
}

bool SObsReader::FeedMotionRing(CIpcRecordBuffer& locked_buffer)
{
    return m_ring && m_ring->RecordType() == kObsRecordTypeMotion && m_ring->UpdateFromBuffer(m_def, locked_buffer);
}

void SObsReader::ClearRing()
{
    if (m_ring) {
        m_ring->Clear();
    }
}

bool SObsReader::poll_buffer()
{
    // The hold spans the search and the feed, so both see the same state of the buffer, and its
    // scope also covers the catch block below.
    CIpcBufferHold hold(*m_buffer);
    if (!hold.IsLocked()) {
        return false; // no blocks yet: tried again on the next poll
    }
    try {
        const bool found = ReadNewest(*m_buffer);
        // Refreshing the series only when a new record was taken spares the ring a reload on polls
        // that found nothing.
        if (found && m_ring) {
            if (m_nRecordType == kObsRecordTypeNavigation) {
                FeedNavRing(*m_buffer);
            } else if (m_nRecordType == kObsRecordTypeMotion) {
                FeedMotionRing(*m_buffer);
            }
        }
        return found;
    } catch (const std::out_of_range& e) {
        // A block directory that does not describe the mapping: nothing is read this time.
        SLog::log_plain(SLog::Error, "Observation %d: its buffer cannot be read: %s", m_def.nId, e.what());
        return false;
    }
}

bool SObsReader::Poll()
{
    if (!m_buffer || m_def.nId == 0) {
        return false;
    }
    return poll_buffer();
}

// ---- ObservationReaderSet ----

int32_t ObservationReaderSet::FindOrAdd(const sObsDef& observation)
{
    const int32_t i = IndexOf(observation.nId);
    if (i >= 0) {
        return i;
    }
    auto reader = std::make_unique<SObsReader>(m_rules);
    // The reader is appended even when its definition names no buffer. It then polls as false and
    // makes AllConfigured false.
    reader->Configure(observation);
    m_readers.push_back(std::move(reader));
    return GetSize() - 1;
}

int32_t ObservationReaderSet::FindOrAddByKey(const CObsDefList& observations, int32_t key)
{
    const sObsDef* observation = observations.FindByNumber(key);
    return observation ? FindOrAdd(*observation) : -1;
}

int32_t ObservationReaderSet::IndexOf(int32_t id) const
{
    for (size_t i = 0; i < m_readers.size(); ++i) {
        if (m_readers[i]->Id() == id) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool ObservationReaderSet::PollAll(CArray<int32_t, int32_t>* found)
{
    bool any = false;
    for (size_t i = 0; i < m_readers.size(); ++i) {
        // There is no early exit: stopping at the first success would leave the later readers'
        // records waiting for another poll.
        if (m_readers[i]->Poll()) {
            if (found) {
                found->Add(static_cast<int32_t>(i));
            }
            any = true;
        }
    }
    return any;
}

bool ObservationReaderSet::AllConfigured() const
{
    return std::all_of(m_readers.begin(), m_readers.end(),
                       [](const auto& r) { return r->Id() > 0 && r->HasBuffer(); });
}

void ObservationReaderSet::Resize(int32_t n)
{
    // A negative n counts as 0 and empties the set. Shrinking drops readers from the end, so the
    // indices of the remaining ones stay valid.
    const size_t size = static_cast<size_t>(std::max(n, 0));
    if (size < m_readers.size()) {
        m_readers.resize(size);
    }
    while (m_readers.size() < size) {
        m_readers.push_back(std::make_unique<SObsReader>(m_rules));
    }
}

void ObservationReaderSet::ClearRingBuffers()
{
    for (auto& r : m_readers) {
        r->ClearRing();
    }
}

int32_t ObservationReaderSet::IndexOfEarliest() const
{
    int32_t best = -1;
    for (size_t i = 0; i < m_readers.size(); ++i) {
        const CVEXLOTime& t = m_readers[i]->Container().ObservationTime();
        // The strict comparison keeps the lower index on equal times, and readers that hold no
        // record yet are passed over by the validity test.
        if (t.IsValid() && (best < 0 || t < m_readers[static_cast<size_t>(best)]->Container().ObservationTime())) {
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

int32_t ObservationReaderSet::IndexOfLatest() const
{
    int32_t best = -1;
    for (size_t i = 0; i < m_readers.size(); ++i) {
        const CVEXLOTime& t = m_readers[i]->Container().ObservationTime();
        if (t.IsValid() && (best < 0 || m_readers[static_cast<size_t>(best)]->Container().ObservationTime() < t)) {
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}
