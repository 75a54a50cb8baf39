// The uncertainty side of the echosounder processing model: the a-priori variances of a system
// with the real-time overrides of the recording road, and the calculator that turns them into a
// total propagated uncertainty (TPU, 95 %) per beam of a processed ping with the sounding
// uncertainty model ("VEXLO DTM Error Analysis").
#pragma once

#include "recording/es/es_config.h"
#include "recording/es/sound_velocity_obs.h"

#include <cstdint>
#include <vector>

namespace Vexlo::Es {

// What the survey's sound-velocity source offers the calculator: its samples (the first one is
// used) and the survey TPU parameters' surface sound-velocity standard deviation, taken only
// when their parameter list is filled (kFilledParameterBytes or more).
struct SurveySoundVelocitySource {
    static constexpr size_t kFilledParameterBytes = 64;
    std::vector<double> samples;   // setup units per second
    size_t parameter_bytes = 0;    // filled size of the survey TPU parameter list
    double sound_velocity_sd = 0.0;
};

// One beam of a processed ping.
struct ProcessedBeam {
    bool excluded = false;
    double angles[3] = {};   // degrees: tilt, mounting, azimuth of the beam
    double geometry[3] = {}; // x, y, z from the transducer to the sounding (z vertical)
    double auxiliary = 0.0;
    // Outputs: 95 % horizontal and vertical uncertainty; both 0 with tpu_failed set when the
    // model gave a negative (or undefined) variance.
    double horizontal_tpu = 0.0;
    double vertical_tpu = 0.0;
    bool tpu_failed = false;
};

// The ping as the calculator works on it.
struct ProcessedPing {
    double sound_velocity = 0.0;       // setup units per second, measured at the transducer
    bool fixed_velocity = false;       // computed with kFixedSoundVelocity instead
    double angular_sd[3] = {};         // degrees: the real-time SDs 1, 2, 3
    double position_covariance[3] = {}; // sxx, sxy, syy of the horizontal position
    double height_variance = 0.0;
    std::vector<ProcessedBeam> beams;
    int32_t failed_beams = 0;          // output: beams whose TPU could not be computed
};

// Overrides of the a-priori variances from the observation, the survey and the ping's three
// real-time angular standard deviations (degrees; zero or negative ones keep the a-priori
// value).
void ApplyRealTimeVariances(TpuVariances& variances, const IESConfig& config, const ISoundVelocityObs* observation,
                            const SurveySoundVelocitySource* survey, double angular_sd1, double angular_sd2,
                            double angular_sd3);

class CProcTask {
public:
    explicit CProcTask(const IESConfig& config) : m_config(config) {}
    virtual ~CProcTask() = default;
    virtual bool Task() { return false; }
    virtual bool Run(ProcessedPing&) { return false; }

protected:
    const IESConfig& m_config;
    int32_t m_nState1 = 1;
    int32_t m_nState0 = 0;
};

class TpuCalculator : public CProcTask {
public:
    static constexpr double kFixedSoundVelocity = 1485.0;

    TpuCalculator(const IESConfig& config, ISoundVelocityObs* observation, const SurveySoundVelocitySource* survey)
        : CProcTask(config), m_pObservation(observation), m_pSurvey(survey)
    {
    }

    // False when the configuration is not available (nothing computed) or when some beam's
    // TPU could not be computed (those beams are marked; the others hold their results).
    bool Run(ProcessedPing& ping) override;

private:
    ISoundVelocityObs* m_pObservation;
    const SurveySoundVelocitySource* m_pSurvey;
};

} // namespace Vexlo::Es
