/*
 * Converts the error parameters of a sounding system between three forms: fields in degrees,
 * seconds and a length unit; an array of variances based on radians and milliseconds; and the code
 * tables of binary header records. Construction starts from a full set of defaults, so a source
 * that covers only some fields leaves the others at those values. The record factories lay the
 * record's direct fields over the defaults, then its code table, then its switches, and a later
 * layer overrides an earlier one. Comparison, writing and reading walk the 14 values through one
 * shared list and treat the error type flag separately.
 */
#include "surveyconfig/tpu_parameters.h"

#include "setup/records/record_bytes.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace Vexlo::SurveyConfig {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// The 14 values in field (and stored) order.
template <typename P> auto values(P& p)
{
    // Pointers let one list serve both directions: a const object yields pointers to read from, a
    // mutable one pointers to fill. They are valid only while p lives, and moving an entry changes
    // the stored layout.
    return std::array{&p.m_dBeamWidth,     &p.m_dBeamSteering,     &p.m_dPulseLength,     &p.m_dSamplingLength,
                      &p.m_dVelocityProfileSD, &p.m_dVelocitySensorSD, &p.m_dBeamRangeSD, &p.m_dBeamAngleSD,
                      &p.m_dRollOffsetSD,  &p.m_dPitchOffsetSD,    &p.m_dHeadingOffsetSD, &p.m_dRollStabilSD,
                      &p.m_dPitchStabilSD, &p.m_dHeaveCompensSD};
}

} // namespace

TpuParameters::TpuParameters()
{
    SetDefaults(true);
}

// Delegating first matters for what the array does not hold: m_nErrorTypeFlag keeps its default of
// 2.
TpuParameters::TpuParameters(const TpuVariances& v, double f) : TpuParameters()
{
    // Entries 0 and 1 are plain angles rather than variances, so they take no square root.
    m_dBeamWidth = v[0] * kRadToDeg;
    m_dBeamSteering = v[1] * kRadToDeg;
    // Entry 2 is in ms^2: 0.0225 gives 0.15 ms, kept as 0.00015 s.
    m_dPulseLength = std::sqrt(v[2]) * 0.001;
    m_dSamplingLength = std::sqrt(v[3]) * f;
    m_dVelocityProfileSD = std::sqrt(v[4]) * f;
    m_dVelocitySensorSD = std::sqrt(v[5]) * f;
    m_dBeamRangeSD = std::sqrt(v[6]) * f;
    m_dBeamAngleSD = std::sqrt(v[7]) * kRadToDeg;
    m_dRollOffsetSD = std::sqrt(v[9]) * kRadToDeg;
    m_dPitchOffsetSD = std::sqrt(v[12]) * kRadToDeg;
    m_dHeadingOffsetSD = std::sqrt(v[15]) * kRadToDeg;
    m_dRollStabilSD = std::sqrt(v[10]) * kRadToDeg;
    m_dPitchStabilSD = std::sqrt(v[13]) * kRadToDeg;
    m_dHeaveCompensSD = std::sqrt(v[16]) * f;
}

namespace {

// The code table of a header record and the three switches that clear the stabilisation and
// heave terms.
struct RecordTable {
    // Byte offsets into the record. With values at 120 and codes at 184, table entry 5 has its
    // float32 at 120 + 4 * 5 = 140 and its one-byte code at 189.
    size_t flags, values, codes, roll_switch, pitch_switch, heave_switch;
};

void apply_record(TpuParameters& p, const void* record, const RecordTable& t, double f)
{
    using namespace setup_record;
    uint8_t codes[16];
    float values_in[16];
    for (size_t i = 0; i < 16; ++i) {
        codes[i] = get_u8(record, t.codes + i);
        values_in[i] = get_f32(record, t.values + 4 * i);
    }
    // The table goes in before the switches are tested, so a switch of 0 wins even over a
    // stabilisation or heave value that the table supplied.
    p.UpdateFromCodes(get_i32(record, t.flags), codes, values_in, f);
    if (get_i32(record, t.roll_switch) == 0) {
        p.m_dRollStabilSD = 0.0;
    }
    if (get_i32(record, t.pitch_switch) == 0) {
        p.m_dPitchStabilSD = 0.0;
    }
    if (get_i32(record, t.heave_switch) == 0) {
        p.m_dHeaveCompensSD = 0.0;
    }
}

} // namespace

TpuParameters TpuParameters::FromMultibeamRecord(const void* record, double f)
{
    using namespace setup_record;
    TpuParameters p;
    // Code 1 or 2 in the table replaces the width or steering angle set here, because the table is
    // applied afterwards.
    p.m_dBeamWidth = std::max(get_f32(record, 84), get_f32(record, 88));
    p.m_dBeamSteering = get_f32(record, 92);
    apply_record(p, record, RecordTable{116, 120, 184, 68, 64, 72}, f);
    return p;
}

TpuParameters TpuParameters::FromSinglebeamRecord(const void* record, double f)
{
    using namespace setup_record;
    TpuParameters p;
    // Overwrites every field the constructor set, so it has to run before any value is taken from
    // the record.
    p.SetDefaults(false);
    p.m_dBeamWidth = get_f32(record, 96);
    apply_record(p, record, RecordTable{104, 108, 172, 88, 84, 92}, f);
    return p;
}

void TpuParameters::SetDefaults(bool multibeam)
{
    m_dBeamWidth = multibeam ? 1.5 : 10.0;
    m_dBeamSteering = 180.0;
    m_dPulseLength = multibeam ? 0.00015 : 0.001;
    m_dSamplingLength = multibeam ? 0.05 : 0.1;
    m_dVelocityProfileSD = 0.25;
    m_dVelocitySensorSD = 0.05;
    m_dBeamRangeSD = 0.0;
    m_dBeamAngleSD = 0.0;
    m_dRollOffsetSD = 0.05;
    m_dPitchOffsetSD = 0.05;
    m_dHeadingOffsetSD = 0.05;
    m_dRollStabilSD = 0.0;
    m_dPitchStabilSD = 0.0;
    m_dHeaveCompensSD = 0.0;
    m_nErrorTypeFlag = 2;
}

TpuVariances TpuParameters::ToVariances(double f) const
{
    auto sq = [](double x) { return x * x; };
    // Value-initialised, so the entries no field feeds (8, 11 and 14) come out as 0.
    TpuVariances v{};
    v[0] = m_dBeamWidth * kDegToRad;
    v[1] = m_dBeamSteering * kDegToRad;
    v[2] = sq(m_dPulseLength * 1000.0);
    v[3] = sq(m_dSamplingLength / f);
    v[4] = sq(m_dVelocityProfileSD / f);
    v[5] = sq(m_dVelocitySensorSD / f);
    v[6] = sq(m_dBeamRangeSD / f);
    v[7] = sq(m_dBeamAngleSD * kDegToRad);
    v[9] = sq(m_dRollOffsetSD * kDegToRad);
    v[10] = sq(m_dRollStabilSD * kDegToRad);
    v[12] = sq(m_dPitchOffsetSD * kDegToRad);
    v[13] = sq(m_dPitchStabilSD * kDegToRad);
    v[15] = sq(m_dHeadingOffsetSD * kDegToRad);
    v[16] = sq(m_dHeaveCompensSD / f);
    return v;
}

void TpuParameters::UpdateFromCodes(int32_t flags, const uint8_t codes[16], const float values_in[16], double f)
{
    // Keeps the low two bits: flags of 6 gives 2.
    m_nErrorTypeFlag = flags & 3;
    for (int i = 0; i < 16; ++i) {
        // Unlike the variance array, the table holds the deviations themselves, so they are scaled
        // but not square-rooted.
        const double value = values_in[i];
        switch (codes[i]) {
        case 1: m_dBeamWidth = value; break;
        case 2: m_dBeamSteering = value; break;
        case 3: m_dPulseLength = value * 0.001; break;
        case 4: m_dSamplingLength = value * f; break;
        case 5: m_dVelocityProfileSD = value * f; break;
        case 6: m_dVelocitySensorSD = value * f; break;
        case 7: m_dBeamRangeSD = value * f; break;
        case 8: m_dBeamAngleSD = value; break;
        case 10: m_dRollOffsetSD = value; break;
        case 11: m_dRollStabilSD = value; break;
        case 13: m_dPitchOffsetSD = value; break;
        case 14: m_dPitchStabilSD = value; break;
        case 16: m_dHeadingOffsetSD = value; break;
        case 17: m_dHeaveCompensSD = value * f; break;
        default: break; // 0, 9, 12, 15 and codes above 17 set nothing
        }
    }
}

// Angles and the pulse length do not depend on the length unit and stay as they are. Scaling by k
// and multiplying the f given to ToVariances by k leaves the variances unchanged, apart from
// rounding.
void TpuParameters::ScaleDistances(double factor)
{
    m_dSamplingLength *= factor;
    m_dVelocityProfileSD *= factor;
    m_dVelocitySensorSD *= factor;
    m_dBeamRangeSD *= factor;
    m_dHeaveCompensSD *= factor;
}

bool TpuParameters::operator==(const TpuParameters& other) const
{
    const auto a = values(*this);
    const auto b = values(other);
    for (size_t i = 0; i < a.size(); ++i) {
        // A NaN in a field makes the objects unequal, even when an object is compared with itself.
        if (!(*a[i] == *b[i])) {
            return false;
        }
    }
    return m_nErrorTypeFlag == other.m_nErrorTypeFlag;
}

void TpuParameters::serialize_to(IArchive& archive, int32_t /*version*/) const
{
    archive.write_int32(2);
    for (const double* v : values(*this)) {
        archive.write_double(*v);
    }
    archive.write_int32(m_nErrorTypeFlag);
}

void TpuParameters::serialize_from(IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1 && version != 2) {
        FailVersion(archive, "TpuParameters");
    }
    // The reads fill a separate object, so this one stays unchanged until the last of them is
    // done.
    TpuParameters read; // the multibeam defaults
    for (double* v : values(read)) {
        archive.read_double(*v);
    }
    if (version == 2) {
        archive.read_int32(read.m_nErrorTypeFlag);
    }
    *this = read;
}

// The numbers follow the precision set on the stream, so two objects that compare unequal can
// print alike.
std::ostream& operator<<(std::ostream& out, const TpuParameters& p)
{
    return out << "TpuParameters(m_dBeamWidth=" << p.m_dBeamWidth << ", m_dBeamSteering=" << p.m_dBeamSteering
               << ", m_dPulseLength=" << p.m_dPulseLength << ", m_dSamplingLength=" << p.m_dSamplingLength
               << ", m_dVelocityProfileSD=" << p.m_dVelocityProfileSD
               << ", m_dVelocitySensorSD=" << p.m_dVelocitySensorSD << ", m_dBeamRangeSD=" << p.m_dBeamRangeSD
               << ", m_dBeamAngleSD=" << p.m_dBeamAngleSD << ", m_dRollOffsetSD=" << p.m_dRollOffsetSD
               << ", m_dPitchOffsetSD=" << p.m_dPitchOffsetSD << ", m_dHeadingOffsetSD=" << p.m_dHeadingOffsetSD
               << ", m_dRollStabilSD=" << p.m_dRollStabilSD << ", m_dPitchStabilSD=" << p.m_dPitchStabilSD
               << ", m_dHeaveCompensSD=" << p.m_dHeaveCompensSD << ", m_nErrorTypeFlag=" << p.m_nErrorTypeFlag << ")";
}

} // namespace Vexlo::SurveyConfig
