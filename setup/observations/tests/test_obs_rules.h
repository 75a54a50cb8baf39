// The host's record-type rules for three record types, as the host peer writes them, for the
// tests and the fuzz target of the observation readers: generic events (87: the data-record
// header, key at 8, day and seconds at 16, stated length 40 + the payload length at 32),
// single-value navigation samples (11: SYSTEMTIME at 0, key at 16, 56 bytes) and motion samples
// (40, whose time series only counts its calls).
#pragma once

#include "foundation/time/time_conversions.h"
#include "setup/observations/obs_readers.h"

#include <cstring>
#include <memory>
#include <vector>

namespace setup_test {

inline int32_t int32_at(const void* record, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

class FakeSeries : public IObsTimeSeries {
public:
    FakeSeries(int32_t type, int* updates, int* clears) : type_(type), updates_(updates), clears_(clears) {}
    int32_t RecordType() const override { return type_; }
    bool UpdateFromBuffer(const sObsDef&, CIpcRecordBuffer&) override
    {
        ++*updates_;
        return true;
    }
    void Clear() override { ++*clears_; }

private:
    int32_t type_;
    int* updates_;
    int* clears_;
};

class TestRules : public ObsRecordRules {
public:
    int32_t RecordType(int32_t type) const override
    {
        if (type == 75)
            return kObsRecordTypeGenericEvent;
        if (type >= 46 && type <= 48)
            return kObsRecordTypeMotion;
        return kObsRecordTypeNavigation;
    }
    size_t HeadSize(int32_t record_type) const override { return record_type == kObsRecordTypeNavigation ? 56 : 40; }
    int64_t StatedSize(int32_t record_type, const void* record) const override
    {
        return record_type == kObsRecordTypeGenericEvent ? 40 + int64_t{int32_at(record, 32)} : 0;
    }
    int32_t RecordKey(int32_t record_type, const void* record, int32_t) const override
    {
        return int32_at(record, record_type == kObsRecordTypeGenericEvent ? 8 : 16);
    }
    CVEXLOTime RecordTime(int32_t record_type, const void* record) const override
    {
        if (record_type == kObsRecordTypeGenericEvent) {
            sDaySeconds t;
            std::memcpy(&t, static_cast<const uint8_t*>(record) + 16, sizeof t);
            return CVEXLOTime(t);
        }
        SYSTEMTIME t;
        std::memcpy(&t, record, sizeof t);
        return CVEXLOTime(SystemTimeToTimeValue(t));
    }
    std::unique_ptr<IObsTimeSeries> MakeTimeSeries(int32_t record_type, const sObsDef&, int32_t capacity) const override
    {
        made.push_back(capacity);
        return std::make_unique<FakeSeries>(record_type, &updates, &clears);
    }

    mutable std::vector<int32_t> made;
    mutable int updates = 0;
    mutable int clears = 0;
};

} // namespace setup_test
