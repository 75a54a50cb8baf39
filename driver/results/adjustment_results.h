// The results of one epoch as the driver keeps them in memory: per computation the adjustment
// result with its observation and node results, and the FIFO entry that carries one epoch from
// the command loop to the result-file writer. Built from the host's wire records (setup's
// result_records.h); the host's record cannot reach past the part that it may fill.
#pragma once

#include "setup/records/result_records.h"

#include <cstring>
#include <vector>

struct sAdjResults {
    sAdjResults() { std::memset(&head, 0, sizeof head); }

    // The first 128 bytes of the wire record: the host's 88 bytes and the IE record. The
    // host's array slots are not taken.
    struct Head {
        int32_t nAdjId;
        uint8_t abyHost[84];
        IeRecord ie;
    } head;
    std::vector<sAdjObsResult> obsResults;
    std::vector<sFiltNodeResult> nodeResults;

    int32_t AdjustmentId() const { return head.nAdjId; }
    void AssignHost(const sAdjResultsWire& wire) { std::memcpy(&head, &wire, sizeof head); }
    sAdjResultsWire ToWire() const
    {
        sAdjResultsWire wire{};
        std::memcpy(&wire, &head, sizeof head);
        return wire;
    }
};
static_assert(sizeof(sAdjResults::Head) == 128 && offsetof(sAdjResults::Head, ie) == offsetof(sAdjResultsWire, ie));

// One FIFO entry: the fix header of the epoch and one adjustment result per computation.
struct sFiFoRecord {
    sFiFoRecord() { header.Init(); }

    FixHeader header;
    std::vector<sAdjResults> adjustments;
};
