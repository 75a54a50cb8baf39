/*
 * Runs the recording's geodesy on one classic datum object: the set-up block is copied into it,
 * after which grid points can be turned into latitude and longitude and line KPs recomputed. Setup
 * also hands the line transformation a new helper pointing at that same datum, so both paths work
 * from the latest set-up. Until the datum is set up, point conversion and line recomputation
 * return false, while the helper's calculations give zeros.
 */
#include "recording/classic_chart_datum.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vexlo::Recording {

namespace {
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
// The survey datum (datum index 0), in degrees.
constexpr int32_t kSurveySide = 0;
constexpr int32_t kDegrees = 0;
} // namespace

void ChartDatumTransformationHelper::GetDistanceAndAzimuth(double e0, double n0, double /*h0*/, double e1, double n1,
                                                           double /*h1*/, double& distance, double& azimuth) const
{
    distance = 0.0;
    azimuth = 0.0;
    if (!IsUsable()) {
        return;
    }
    // Heights are dropped here: both points go in at height 0, so a height difference never
    // changes the distance.
    const double p1[3] = {e0, n0, 0.0};
    const double p2[3] = {e1, n1, 0.0};
    if (!m_trafo->GetGeodeticAzimuth(p1, p2, &distance, &azimuth, kSurveySide, kDegrees)) {
        distance = azimuth = kNotANumber;
    }
}

double ChartDatumTransformationHelper::GetConvergence(double e, double n, double /*h*/) const
{
    if (!IsUsable()) {
        return 0.0;
    }
    const double p[3] = {e, n, 0.0};
    return m_trafo->ComputeConvergenceGrid(p, 1, kSurveySide, kDegrees);
}

void ChartDatumTransformationHelper::GeographicToGrid(double lon, double lat, double h, double& e, double& n,
                                                      double& z) const
{
    e = n = z = 0.0;
    if (!IsUsable()) {
        return;
    }
    // The array takes latitude before longitude, the reverse of the parameters. Convert works in
    // place, so afterwards p[0] holds the easting and p[1] the northing.
    double p[3] = {lat, lon, h};
    if (m_trafo->Convert(p, 0, 1, -2, kSurveySide, kDegrees) == CDatumTrafo::kRefused) {
        e = n = z = kNotANumber;
        return;
    }
    e = p[0];
    n = p[1];
    z = p[2];
}

ClassicRecordingChartDatum::ClassicRecordingChartDatum(const CHeightModelSource* models,
                                                       const ISurveyLineModes* modes,
                                                       const CSpheroidCatalogue* spheroids)
    : m_shiftModels(spheroids), m_datum(models, &m_files), m_modes(modes)
{
    // m_files is declared before m_datum, so what the datum points to here is destroyed only after
    // the datum itself.
    m_datum.SetShiftCatalogue(&m_files.Catalogue());
}

void ClassicRecordingChartDatum::Setup(const std::array<uint8_t, kGeodeticSetupSize>& block)
{
    static_assert(sizeof(sGeodeticSetup) == kGeodeticSetupSize);
    sGeodeticSetup setup;
    std::memcpy(&setup, block.data(), sizeof setup);
    m_datum.Setup(&setup, -1, -1);
    m_datum.Reinitialise(&setup, false, true);
    m_lines.SetHelper(std::make_unique<ChartDatumTransformationHelper>(&m_datum), m_modes);
}

std::array<uint8_t, kGeodeticSetupSize> ClassicRecordingChartDatum::GetGeodeticSetup() const
{
    std::array<uint8_t, kGeodeticSetupSize> out{};
    std::memcpy(out.data(), &m_datum.WorkingSetup(), out.size());
    return out;
}

bool ClassicRecordingChartDatum::TransformLine(CSurveyLine& line, int32_t mode)
{
    if ((mode != 0 && mode != 1) || !IsSetUp()) {
        return false;
    }
    return m_lines.ComputeKp(&line, mode, mode, false);
}

bool ClassicRecordingChartDatum::Convert(double point[3], int32_t mode)
{
    if (mode != 1 || point == nullptr || !IsSetUp()) {
        return false;
    }
    // Works on a copy, so a refused or non-finite result leaves the caller's point as it was. On
    // success point[2] still holds the input height, as only latitude and longitude are written
    // back.
    double p[3] = {point[0], point[1], point[2]};
    if (m_datum.Convert(p, 1, 0, kSurveySide, kSurveySide, kDegrees) == CDatumTrafo::kRefused ||
        !std::isfinite(p[0]) || !std::isfinite(p[1])) {
        return false;
    }
    point[0] = p[0]; // latitude
    point[1] = p[1]; // longitude
    return true;
}

} // namespace Vexlo::Recording
