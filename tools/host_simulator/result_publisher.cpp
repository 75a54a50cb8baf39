#include "tools/host_simulator/result_publisher.h"

namespace host_sim {

ResultPublisher::ResultPublisher(const SurveySetup& setup, uint32_t seed) : m_setup(setup), m_seed(seed) {}

// The result records are not laid out yet: nothing is published, so nothing may be stored.
bool ResultPublisher::PublishEpoch(HostSession& /*host*/, int64_t /*index*/) { return true; }

PublishedCounts ResultPublisher::Expected(int64_t /*epochs*/) const { return PublishedCounts{}; }

} // namespace host_sim
