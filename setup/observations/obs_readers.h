// Readers of the observations that the host publishes in named shared buffers. An observation
// definition names the buffer of its observation; a reader opens that buffer, finds the
// observation's newest record and keeps a copy with the record's time, so that one record is
// reported once. A set holds the readers of one client and polls them together; the event
// monitor keeps one set with a reader per generic-event observation.
//
// What a record means depends on its record type, which is also the id of the buffer block that
// holds records of that kind: where its key (the observation's id) and its time lie, and how
// long it says it is. Those rules and the in-process time series of navigation and motion
// observations come from outside this file, through ObsRecordRules; the readers only walk the
// buffer and keep what they found.
//
// Records from the buffer are checked before they are read: a slot too small for the fields
// that identify its record, or smaller than the length the record states, is skipped and logged.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "foundation/time/vexlo_time.h"
#include "platform/mfc/collections.h"
#include "setup/records/def_records.h"
#include "setup/observations/nivra_data.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CObsDefList;

// Record types that the readers treat apart.
constexpr int32_t kObsRecordTypeNavigation = 11;  // single-value samples
constexpr int32_t kObsRecordTypeMotion = 40;      // roll, pitch and heave samples
constexpr int32_t kObsRecordTypeGenericEvent = 87; // data-record header and a serialised event
// Samples that a reader's time series holds.
constexpr int32_t kObsTimeSeriesCapacity = 500;

// The in-process time series of one navigation or motion observation.
class IObsTimeSeries {
public:
    virtual ~IObsTimeSeries() = default;
    // kObsRecordTypeNavigation or kObsRecordTypeMotion: the records it takes.
    virtual int32_t RecordType() const = 0;
    // Takes the observation's new records from the buffer, which the caller holds locked; true
    // when it took any.
    virtual bool UpdateFromBuffer(const sObsDef& observation, CIpcRecordBuffer& locked_buffer) = 0;
    virtual void Clear() = 0;
};

// The host's record types as the readers need them. Implemented over the tables of the
// observation record types and the observation ring buffers.
class ObsRecordRules {
public:
    virtual ~ObsRecordRules() = default;
    // The record type (block id) in which the host publishes observations of the type.
    virtual int32_t RecordType(int32_t observation_type) const = 0;
    // The bytes a record of the type must hold for RecordKey, RecordTime and StatedSize to read it.
    virtual size_t HeadSize(int32_t record_type) const = 0;
    // The length the record states it has (from its type and the counts it carries); 0 when the
    // type does not say.
    virtual int64_t StatedSize(int32_t record_type, const void* record) const = 0;
    // The record's key: for most types the id of the observation or system that produced it;
    // n numbers the records of types that carry several keys.
    virtual int32_t RecordKey(int32_t record_type, const void* record, int32_t n) const = 0;
    // The record's observation time; the invalid time for a type without one.
    virtual CVEXLOTime RecordTime(int32_t record_type, const void* record) const = 0;
    // A new time series of `capacity` samples for the observation, whose records are of the
    // record type (navigation or motion); none for other record types.
    virtual std::unique_ptr<IObsTimeSeries> MakeTimeSeries(int32_t record_type, const sObsDef& observation,
                                                          int32_t capacity) const = 0;
};

// How a typed accessor leaves the caller's record when the data is too short.
enum class ObsCopyFailure {
    Zero,    // all bytes zero
    Keep,    // untouched
    Default, // first byte 1, all others 0
};

// An array inside a record of variable length: element i lies at first + stride x i, where
// first is `offset`, plus 4 bytes for each of the int32 items counted by the int32 at
// `skip_count_offset` when that is not negative; the element count is the int32 at
// `count_offset`. The record must hold at least `needed` bytes.
struct ObsElementLayout {
    size_t needed;
    size_t count_offset;
    size_t offset;
    size_t stride;
    long skip_count_offset; // -1: none
};

// The element layouts of the host's records of variable length.
namespace ObsElements {
constexpr ObsElementLayout kRecords152{28, 20, 28, 152, -1};
constexpr ObsElementLayout kIds{112, 52, 112, 4, -1};
constexpr ObsElementLayout kItems36{112, 56, 112, 36, 52};
constexpr ObsElementLayout kItems48{128, 124, 128, 48, -1};
constexpr ObsElementLayout kItems120{60, 52, 60, 120, -1};
} // namespace ObsElements

// The newest record taken of one observation.
class SObsContainer {
public:
    SObsContainer() = default;
    // Holds the record: its time (as observation and block time) and key by the rules.
    SObsContainer(const ObsRecordRules& rules, const void* record, size_t size, int32_t record_type, int32_t n);
    virtual ~SObsContainer() = default;
    SObsContainer(const SObsContainer&) = default;
    SObsContainer& operator=(const SObsContainer&) = default;

    // As the constructor, on this container; a null record leaves it empty.
    void Assign(const ObsRecordRules& rules, const void* record, size_t size, int32_t record_type, int32_t n);
    // Stores every field and copies the bytes; a null record changes nothing.
    void SetFromRecord(const void* record, size_t size, const CVEXLOTime& observation_time, const CVEXLOTime& block_time,
                       int32_t key, int32_t record_type, int32_t record_number);
    void Reset();
    void CopyData(CByteArray& out) const;
    // The data-record object behind the 40-byte header of the held record. False (the object
    // cleared) when the data holds no more than the header; false when the payload cannot be
    // read.
    bool ToData(Vexlo::NIVRa::Data::NIVRaData& object) const;

    // The typed record accessors: the first `size` bytes of the data into the caller's record
    // when the data holds at least `size` bytes (more than `size` when `strictly_longer`).
    bool CopyRecord(void* out, size_t size, ObsCopyFailure failure, bool strictly_longer = false) const;
    // Element i of an array inside the record (`element_size` bytes); false, the element zeroed,
    // when the data is shorter than the layout needs, when i is not below the stored count or
    // when the element lies beyond the data.
    bool CopyElement(void* out, size_t element_size, const ObsElementLayout& layout, int32_t i) const;

    int32_t Key() const { return m_nKey; }
    int32_t RecordType() const { return m_nRecordType; }
    int32_t RecordNumber() const { return m_nRecordNumber; }
    const CVEXLOTime& ObservationTime() const { return m_tObservation; }
    const CVEXLOTime& BlockTime() const { return m_tBlock; }
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    int32_t m_nKey = 0;
    int32_t m_nRecordType = 0;
    int32_t m_nRecordNumber = 0;
    CVEXLOTime m_tObservation;
    CVEXLOTime m_tBlock;
    std::vector<uint8_t> m_data;
};

// Follows one observation. The rules outlive the reader.
class SObsReader {
public:
    explicit SObsReader(const ObsRecordRules& rules);
    virtual ~SObsReader();
    SObsReader(const SObsReader&) = delete;
    SObsReader& operator=(const SObsReader&) = delete;

    // Follows the observation: opens a reading handle on the buffer that it names and, for an
    // observation kept as a time series, makes the series. Nothing when it is the observation
    // already followed.
    void Configure(const sObsDef& observation);
    // Configure with the list's observation whose number equals key; nothing when none (or 0).
    void ConfigureByKey(const CObsDefList& observations, int32_t key);
    void Reset();

    // Searches the locked buffer for the observation's newest record not taken yet: in every
    // block of the reader's record type, a ring's newest record or a plain block's first record
    // of the observation; a record whose time is the held one was taken before and sends the
    // search to the next block. True when one was taken into the container. Raises
    // std::out_of_range when the block directory does not describe the mapping (Poll catches it).
    bool ReadNewest(CIpcRecordBuffer& locked_buffer);
    // One poll of this reader under the buffer's lock: ReadNewest and the time-series feed.
    bool Poll();
    bool FeedNavRing(CIpcRecordBuffer& locked_buffer);
    bool FeedMotionRing(CIpcRecordBuffer& locked_buffer);
    void ClearRing();

    const sObsDef& Definition() const { return m_def; }
    int32_t Id() const { return m_def.nId; }
    int32_t RecordType() const { return m_nRecordType; }
    bool HasBuffer() const { return m_buffer != nullptr; }
    IObsTimeSeries* TimeSeries() const { return m_ring.get(); }
    const SObsContainer& Container() const { return m_container; }
    SObsContainer& Container() { return m_container; }
    // Records passed over for their size since construction.
    uint64_t SkippedRecords() const { return m_skipped; }

private:
    struct SkippedSlot {
        int32_t block = -1;
        int32_t index = -1;
        int32_t change_counter = 0;
        bool operator==(const SkippedSlot&) const = default;
    };

    // Locks the buffer, reads and feeds the time series; the caller has checked the handle.
    bool poll_buffer();
    const uint8_t* checked_record(const Vexlo::MultiIPCBuffer& buffer, int32_t block, int32_t index, int32_t& size);

    const ObsRecordRules& m_rules;
    sObsDef m_def{};
    int32_t m_nRecordType = 0;
    std::unique_ptr<CIpcRecordBuffer> m_buffer;
    std::unique_ptr<IObsTimeSeries> m_ring;
    SObsContainer m_container;
    uint64_t m_skipped = 0;
    SkippedSlot m_lastSkip;
};

// The readers of one client; a reader's index is its position. The rules outlive the set.
class ObservationReaderSet {
public:
    explicit ObservationReaderSet(const ObsRecordRules& rules) : m_rules(rules) {}
    ObservationReaderSet(const ObservationReaderSet&) = delete;
    ObservationReaderSet& operator=(const ObservationReaderSet&) = delete;

    // The index of the reader of the observation, a new one appended when there is none.
    int32_t FindOrAdd(const sObsDef& observation);
    // As FindOrAdd with the list's observation whose number equals key; -1 when none (or 0).
    int32_t FindOrAddByKey(const CObsDefList& observations, int32_t key);
    // The first reader of the observation id; -1 when none.
    int32_t IndexOf(int32_t id) const;
    // Polls every reader in order; the indices of those that took a new record are appended to
    // `found` when given. True when any did.
    bool PollAll(CArray<int32_t, int32_t>* found);
    // Every reader follows an observation and has a buffer handle (true for an empty set).
    bool AllConfigured() const;
    void Resize(int32_t n);
    void ClearRingBuffers();
    // The reader holding the earliest (latest) valid observation time, the first on equal
    // times; -1 when none holds a valid time.
    int32_t IndexOfEarliest() const;
    int32_t IndexOfLatest() const;
    void Clear() { m_readers.clear(); }

    int32_t GetSize() const { return static_cast<int32_t>(m_readers.size()); }
    SObsReader& operator[](int32_t i) { return *m_readers.at(static_cast<size_t>(i)); }
    const SObsReader& operator[](int32_t i) const { return *m_readers.at(static_cast<size_t>(i)); }

private:
    const ObsRecordRules& m_rules;
    std::vector<std::unique_ptr<SObsReader>> m_readers;
};
