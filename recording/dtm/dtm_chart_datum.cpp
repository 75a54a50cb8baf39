/*
 * Converts arrays of grid points to latitude and longitude, one point at a time inside a single
 * WithChartDatum callback.
 */
#include "recording/dtm/dtm_chart_datum.h"

namespace Vexlo::Recording {

bool CConfigurationGridToGeographic::IsSetUp() const
{
    // The callback has nothing to do; the answer is WithChartDatum's own return value.
    return m_configuration->WithChartDatum([](IRecordingChartDatum&) {});
}

bool CConfigurationGridToGeographic::ToGeographic(const double* x, const double* y, const double* z, size_t n,
                                                  double* latitude, double* longitude)
{
    if (n > 0 && (x == nullptr || y == nullptr || z == nullptr || latitude == nullptr || longitude == nullptr)) {
        return false;
    }
    bool converted = true;
    const bool ran = m_configuration->WithChartDatum([&](IRecordingChartDatum& datum) {
        // The first refused point ends the loop, so output entries after it are not written.
        for (size_t i = 0; i < n && converted; ++i) {
            double point[3] = {x[i], y[i], z[i]};
            converted = datum.Convert(point, 1);
            latitude[i] = point[0];
            longitude[i] = point[1];
        }
    });
    return ran && converted;
}

} // namespace Vexlo::Recording
