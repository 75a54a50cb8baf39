// The a-priori uncertainty parameters of one sounding system and their variance form.
//
// Stored form (version 2): int32 version 2, the 14 float64 fields in the order below,
// int32 m_nErrorTypeFlag. Version 1 lacks the flag (it reads as 2).
#pragma once

#include "surveyconfig/setup_base.h"

#include <array>
#include <cstdint>
#include <iosfwd>

namespace Vexlo::SurveyConfig {

// The variance form the echosounder processing computes with, 17 values (index: meaning):
//  0 beam width (rad), 1 beam steering (rad), 2 pulse length variance (ms^2),
//  3 sampling length, 4 velocity profile, 5 velocity sensor, 6 beam range variances (in the
//  unit of the variances), 7 beam angle (rad^2), 9 roll offset, 10 roll stabilisation,
//  12 pitch offset, 13 pitch stabilisation, 15 heading offset variances (rad^2),
//  16 heave compensation variance; 8, 11 and 14 are not carried by the parameters.
using TpuVariances = std::array<double, 17>;

class TpuParameters : public ISetupBase {
public:
    // The multibeam defaults.
    TpuParameters();
    // The multibeam defaults, then the fields from the variances; f maps the unit of the
    // variances to the caller's length unit (lengths are multiplied by f). Square roots are
    // plain: a negative variance gives NaN.
    TpuParameters(const TpuVariances& variances, double f);
    TpuParameters(const TpuParameters&) = default;
    TpuParameters& operator=(const TpuParameters&) = default;
    ~TpuParameters() override = default;

    // From a database setup's Multibeam header record (RecId 220, 360 bytes): the multibeam
    // defaults, the larger of the two beam widths (float32 at 84 and 88), the steering angle
    // (92), the code table (flags int32 at 116, values float32 at 120-183, codes at 184-199)
    // and no stabilisation or heave term for a switch (int32 at 68 roll, 64 pitch, 72 heave)
    // that is 0.
    static TpuParameters FromMultibeamRecord(const void* record, double f);
    // From a Singlebeam header record (RecId 219, 352 bytes): the single-beam defaults, the beam
    // width (float32 at 96), the code table (flags at 104, values at 108-171, codes at
    // 172-187), and the switches at 88 (roll), 84 (pitch) and 92 (heave).
    static TpuParameters FromSinglebeamRecord(const void* record, double f);

    // Every field from the multibeam (true) or single-beam (false) column.
    void SetDefaults(bool multibeam);
    // Lengths divided by f, angles in radians, variances squared; the inverse of the
    // construction from variances for the fields both carry.
    TpuVariances ToVariances(double f) const;
    // Error type flag = flags & 3; then for i = 0..15 the value of code i sets the code's field
    // (code k is index k - 1 of the variances; 0, 9, 12, 15 and codes above 17 set nothing),
    // lengths multiplied by f, pulse length (code 3) by 0.001. Later codes win.
    void UpdateFromCodes(int32_t flags, const uint8_t codes[16], const float values[16], double f);
    // Multiplies the five length terms by the factor.
    void ScaleDistances(double factor);

    // All 14 values exactly equal and the flags equal.
    bool operator==(const TpuParameters& other) const;
    bool operator!=(const TpuParameters& other) const { return !(*this == other); }

    void serialize_to(IArchive& archive, int32_t version) const override;
    // An unknown version fails with "TpuParameters - Version unknown"; the fields a version
    // does not carry take the multibeam defaults.
    void serialize_from(IArchive& archive) override;

    double m_dBeamWidth;         // degrees
    double m_dBeamSteering;      // degrees
    double m_dPulseLength;       // seconds
    double m_dSamplingLength;    // length unit
    double m_dVelocityProfileSD; // length unit per second
    double m_dVelocitySensorSD;  // length unit per second
    double m_dBeamRangeSD;       // length unit
    double m_dBeamAngleSD;       // degrees
    double m_dRollOffsetSD;      // degrees
    double m_dPitchOffsetSD;     // degrees
    double m_dHeadingOffsetSD;   // degrees
    double m_dRollStabilSD;      // degrees
    double m_dPitchStabilSD;     // degrees
    double m_dHeaveCompensSD;    // length unit
    int32_t m_nErrorTypeFlag;    // 0-3
};

// "TpuParameters(m_dBeamWidth=1.5, m_dBeamSteering=180, ..., m_nErrorTypeFlag=2)"
std::ostream& operator<<(std::ostream& out, const TpuParameters& parameters);

} // namespace Vexlo::SurveyConfig
