/*
 * Computes the horizontal and vertical uncertainty of the beams of a ping. Run loads the
 * configured variances, lets ApplyRealTimeVariances replace those for which real-time values
 * exist, and copies them into the error model. It then sets the ping-wide geometry once and, beam
 * by beam, the angles and vector, and scales the resulting variances to 95 %. A beam that fails is
 * zeroed and counted without stopping the others.
 */
#include "recording/es/tpu_calculator.h"

#include "foundation/base/numeric_basics.h"
#include "numerics/confidence.h"
#include "numerics/total_propagated_uncertainty.h"

#include <cmath>

namespace Vexlo::Es {
namespace {

using NumericConstants::kRadPerDeg;
constexpr double kDefaultSoundVelocitySd = 0.05;
constexpr double kUnobservedSdFactor = 5.0;

// A 95 % value from a model variance; false for a negative or undefined variance.
bool tpu_of(double variance, int32_t dimension, double& tpu)
{
    // Written as a negated >= so that NaN is rejected too; a plain < 0 test would let it through.
    if (!(variance >= 0.0)) {
        tpu = 0.0;
        return false;
    }
    tpu = ConfidenceScaleFactor(std::sqrt(variance), dimension);
    return true;
}

} // namespace

void ApplyRealTimeVariances(TpuVariances& variances, const IESConfig& config, const ISoundVelocityObs* observation,
                            const SurveySoundVelocitySource* survey, double angular_sd1, double angular_sd2,
                            double angular_sd3)
{
    if (observation != nullptr && observation->IsValid()) {
        const double sd = observation->GetStandardDeviation();
        if (sd > 0.0) {
            variances[variance_index::kSoundVelocityObs] = sd * sd;
        }
    }
    double sd = kDefaultSoundVelocitySd;
    if (survey != nullptr && survey->parameter_bytes >= SurveySoundVelocitySource::kFilledParameterBytes &&
        survey->sound_velocity_sd > 0.0) {
        sd = survey->sound_velocity_sd;
    }
    // Without the flag the deviation is widened fivefold: the default 0.05 becomes 0.25, a
    // variance of 0.0625 instead of 0.0025. Unlike the other overrides, this one is written on
    // every call.
    if (!config.GetDtmFlag960Bit15()) {
        sd *= kUnobservedSdFactor;
    }
    variances[variance_index::kSoundVelocity] = sd * sd;
    const auto angular = [&](size_t index, double sd_degrees) {
        if (sd_degrees > 0.0) {
            // The variance is in square radians: 1 degree is 0.01745 rad, stored as about
            // 0.000305.
            const double r = sd_degrees * kRadPerDeg;
            variances[index] = r * r;
        }
    };
    angular(variance_index::kAngular1, angular_sd1);
    angular(variance_index::kAngular2, angular_sd2);
    angular(variance_index::kAngular3, angular_sd3);
}

bool TpuCalculator::Run(ProcessedPing& ping)
{
    if (!m_config.IsAvailable()) {
        return false;
    }
    TpuVariances variances{};
    m_config.GetTpuVariances(variances);
    ApplyRealTimeVariances(variances, m_config, m_pObservation, m_pSurvey, ping.angular_sd[0], ping.angular_sd[1],
                           ping.angular_sd[2]);

    CTotalPropagatedUncertainty model;
    model.SetModel(1);
    for (size_t i = 0; i < variances.size(); ++i) {
        // The model's array is filled from index 1: variances[0] goes to E[1].
        model.E[i + 1] = variances[i];
    }
    model.ResetDerived();

    double velocity = 0.0;
    // Only the last value is read, with no interpolation at the ping's time, so GetValueAt has to
    // run beforehand for the observation to supply a current velocity.
    if (m_pObservation != nullptr && m_pObservation->IsValid() && m_pObservation->GetLastValue() != 0.0) {
        velocity = m_pObservation->GetLastValue();
    } else if (m_config.GetDtmFlag960Bit15()) {
        velocity = m_pSurvey != nullptr && !m_pSurvey->samples.empty() ? m_pSurvey->samples.front() : 0.0;
    } else {
        velocity = ping.sound_velocity;
    }
    if (ping.fixed_velocity) {
        velocity = kFixedSoundVelocity;
    }
    model.SetGeometryValue(1, velocity);
    model.SetGeometryValue(2, ErrorEllipseMajor(ping.position_covariance));
    model.SetGeometryValue(3, std::sqrt(ping.height_variance));

    ping.failed_beams = 0;
    for (ProcessedBeam& beam : ping.beams) {
        if (beam.excluded) {
            beam.horizontal_tpu = beam.vertical_tpu = 0.0;
            beam.tpu_failed = false;
            continue;
        }
        // The slots do not follow the array order: angles[0] goes to 5 and angles[1] to 4.
        model.SetGeometryValue(5, beam.angles[0]);
        model.SetGeometryValue(4, beam.angles[1]);
        model.SetGeometryValue(6, beam.angles[2]);
        // The DTM model over the beam's vector: the derived values start again from the
        // reference deviations for every beam.
        model.ResetDerived();
        if (model.Validate() == 2) {
            model.SetBeamFromVector(beam.geometry[0], beam.geometry[1], beam.geometry[2]);
            model.ComputeDtmModel();
        }
        beam.auxiliary = 0.0;
        // Both values are computed before they are combined, so a horizontal failure does not skip
        // the vertical call; either failure zeroes both.
        const bool h = tpu_of(model.horizontalVar, 2, beam.horizontal_tpu);
        const bool v = tpu_of(model.verticalVar, 1, beam.vertical_tpu);
        beam.tpu_failed = !(h && v);
        if (beam.tpu_failed) {
            beam.horizontal_tpu = beam.vertical_tpu = 0.0;
            ++ping.failed_beams;
        }
    }
    // A ping with no beams, or only excluded ones, also counts as success.
    return ping.failed_beams == 0;
}

} // namespace Vexlo::Es
