/*
 * Answers the observation readers' questions about the host's records by passing them to the
 * record-type tables, and wraps the two ring buffer classes as IObsTimeSeries. The size rule has
 * to be asked first: the key, time and stated-size lookups read fields at fixed offsets and check
 * no length themselves. The rules object holds no state of its own, so one instance can serve a
 * whole set of readers.
 */
#include "setup/observations/host_obs_rules.h"

#include "setup/observations/obs_record_types.h"
#include "setup/observations/ring_buffers.h"

namespace {

// A ring of the host's samples fed from its ring block: each update mirrors the block of the
// observation (the caller holds the buffer's lock), as the ring's users refresh it whenever the
// host's buffer has changed.
template <class Ring> class RingTimeSeries : public IObsTimeSeries {
public:
    RingTimeSeries(int32_t record_type, const sObsDef& observation, int32_t capacity)
        : m_nRecordType(record_type), m_ring(capacity, &observation, -1.0, -1.0, nullptr)
    {
        m_ring.SetFlags(0);
    }
    int32_t RecordType() const override { return m_nRecordType; }
    bool UpdateFromBuffer(const sObsDef& observation, CIpcRecordBuffer& locked_buffer) override
    {
        return m_ring.LoadFromIpc(observation.nId, locked_buffer, true);
    }
    void Clear() override { m_ring.Clear(); }

private:
    int32_t m_nRecordType;
    Ring m_ring;
};

} // namespace

int32_t HostObsRecordRules::RecordType(int32_t observation_type) const { return ObsTypeToRecordType(observation_type); }

size_t HostObsRecordRules::HeadSize(int32_t record_type) const { return RecordHeadSize(record_type); }

int64_t HostObsRecordRules::StatedSize(int32_t record_type, const void* record) const
{
    return RecordSize(record_type, record);
}

int32_t HostObsRecordRules::RecordKey(int32_t record_type, const void* record, int32_t n) const
{
    return RecordObsId(record_type, record, n);
}

CVEXLOTime HostObsRecordRules::RecordTime(int32_t record_type, const void* record) const
{
    // The leading :: is needed: unqualified, the name finds this member, whose parameters match,
    // and the call would recurse without end.
    return ::RecordTime(record_type, record);
}

std::unique_ptr<IObsTimeSeries> HostObsRecordRules::MakeTimeSeries(int32_t record_type, const sObsDef& observation,
                                                                   int32_t capacity) const
{
    if (record_type == kObsRecordTypeNavigation)
        return std::make_unique<RingTimeSeries<CNavRingBuffer>>(record_type, observation, capacity);
    if (record_type == kObsRecordTypeMotion)
        return std::make_unique<RingTimeSeries<CVRURingBuffer>>(record_type, observation, capacity);
    // SObsReader takes null to mean that the observation has no series, and its feed methods then
    // return false.
    return nullptr;
}
