// Publishes the simulated results of one epoch into the host's result buffers, as the host's
// computation does: per computation an adjustment result with its observation results, a fix
// header with the node results, and an IE record with the IE node results.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "setup/records/result_records.h"
#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/survey_setup.h"

#include <cstdint>
#include <random>
#include <vector>

namespace host_sim {

// What one or more recorded epochs put into a result file.
struct PublishedCounts {
    int64_t fixes = 0;
    int64_t adjustments = 0;
    int64_t observations = 0;
    int64_t nodes = 0;
    int64_t ieNodes = 0;

    PublishedCounts& operator+=(const PublishedCounts& o)
    {
        fixes += o.fixes;
        adjustments += o.adjustments;
        observations += o.observations;
        nodes += o.nodes;
        ieNodes += o.ieNodes;
        return *this;
    }
};

// The host's records of one epoch as the publisher writes them into the result buffers.
struct PublishedEpoch {
    int64_t index = 0;
    int32_t fixNumber = 0;
    sAdjResultsWire adjustment{};
    std::vector<sAdjObsResult> observations;
    FixHeader header{};
    IeRecord ie{};
    std::vector<sFiltNodeResult> nodes;   // the fix's node results, a bad one among them
    std::vector<bool> nodeStored;          // whether a driver stores each of them (a good status)
    std::vector<sFiltNodeResult> ieNodes;
    PublishedCounts stored;                // what a driver recording the epoch stores
};

class ResultPublisher {
public:
    // `oversize`: the host's observation and node records are laid out larger than their record
    // kinds, the bytes beyond filled with 0xFF (a driver must keep to its own record sizes).
    ResultPublisher(const SurveySetup& setup, uint32_t seed, bool oversize = false);
    // Lays out the three result buffers for one computation (the caller has started the host).
    bool Prepare(HostSession& host);
    // Writes epoch `index` (epoch time 10:00 UTC of 14 December 2026 plus 0.1 s per epoch) and
    // returns what a driver recording it stores: node results of a bad status are not stored.
    PublishedCounts PublishEpoch(HostSession& host, int64_t index, bool& ok);
    // The records of epoch `index` without publishing them. The values are drawn from the
    // publisher's random sequence: a publisher of the same set-up and seed that is asked for
    // epochs 0, 1, 2, ... in turn makes the same records as the one that published them.
    PublishedEpoch MakeEpoch(int64_t index);

private:
    const SurveySetup& m_setup;
    std::mt19937 m_random;
    int m_obsSize;
    int m_nodeSize;
    double m_easting = 512000.0;
    double m_northing = 5786000.0;
};

} // namespace host_sim
