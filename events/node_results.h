// What the fired-event monitor needs of the driver's node-result cache: the cached results of a
// node around a time. The driver's cache implements it (it lives above this library); the cache
// takes its own lock in every call, so a caller that holds the shared event data's lock takes
// the two in the documented order (shared data first).
#pragma once

#include "setup/records/result_records.h"

#include <cstddef>
#include <cstdint>

// One cached result: the time in seconds since 1970-01-01 UTC and the node result.
struct EventNodeResult {
    double time = 0.0;
    sFiltNodeResult result{};
};

class IEventNodeResults {
public:
    // The key of the results of the best computation of each node.
    static constexpr int32_t kBest = -1;

    virtual ~IEventNodeResults() = default;
    // The first result of the node later than `time` and the one before it; false when the key
    // or node is unknown, no result is later, or the first result is already later.
    virtual bool GetBracketingResults(int32_t key, int32_t node, double time, EventNodeResult& earlier,
                                      EventNodeResult& later) const = 0;
    // The time of the node's oldest cached result; false when it has none.
    virtual bool GetOldestTime(int32_t key, int32_t node, double& time) const = 0;
};
