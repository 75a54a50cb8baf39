// Publishes the simulated results of one epoch into the host's result buffers, as the host's
// computation does, and counts what a driver recording every epoch must store.
#pragma once

#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/survey_setup.h"

#include <cstdint>

namespace host_sim {

struct PublishedCounts {
    int64_t fixes = 0;
    int64_t adjustments = 0;
    int64_t observations = 0;
    int64_t nodes = 0;
    int64_t ieNodes = 0;
};

class ResultPublisher {
public:
    ResultPublisher(const SurveySetup& setup, uint32_t seed);
    // Writes epoch `index` into the three result buffers; false when a buffer cannot be locked.
    bool PublishEpoch(HostSession& host, int64_t index);
    // The records a result file holds after `epochs` recorded epochs.
    PublishedCounts Expected(int64_t epochs) const;

private:
    const SurveySetup& m_setup;
    uint32_t m_seed;
};

} // namespace host_sim
