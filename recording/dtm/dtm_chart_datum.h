// The lat/lon point file's conversion through the recording configuration's chart datum: each
// ping's points are converted under the configuration's lock, so a new set-up arriving on the
// command thread never meets a conversion half-way.
#pragma once

#include "recording/dtm/dtm_text_writers.h"
#include "recording/recording_configuration.h"

namespace Vexlo::Recording {

class CConfigurationGridToGeographic final : public IGridToGeographic {
public:
    // The configuration is not owned and must outlive this object.
    explicit CConfigurationGridToGeographic(IDtmConfiguration& configuration) : m_configuration(&configuration) {}
    bool IsSetUp() const override;
    // All points or none: false (outputs unspecified) when any point cannot be converted.
    bool ToGeographic(const double* x, const double* y, const double* z, size_t n, double* latitude,
                      double* longitude) override;

private:
    IDtmConfiguration* m_configuration;
};

} // namespace Vexlo::Recording
