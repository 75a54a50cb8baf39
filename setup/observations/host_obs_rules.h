// The host's record-type rules for the observation readers: the tables of the observation record
// types, and the navigation and motion rings as the readers' time series.
#pragma once

#include "setup/observations/obs_readers.h"

class HostObsRecordRules : public ObsRecordRules {
public:
    int32_t RecordType(int32_t observation_type) const override;
    size_t HeadSize(int32_t record_type) const override;
    int64_t StatedSize(int32_t record_type, const void* record) const override;
    int32_t RecordKey(int32_t record_type, const void* record, int32_t n) const override;
    CVEXLOTime RecordTime(int32_t record_type, const void* record) const override;
    // A CNavRingBuffer for navigation records and a CVRURingBuffer for motion records, each of
    // `capacity` samples configured from the observation with both time limits -1 (the
    // observation type's defaults) and no flags; none for other record types.
    std::unique_ptr<IObsTimeSeries> MakeTimeSeries(int32_t record_type, const sObsDef& observation,
                                                   int32_t capacity) const override;
};
