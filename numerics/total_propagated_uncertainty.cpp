#include "numerics/total_propagated_uncertainty.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/base/numeric_basics.h"

using namespace NumericConstants;

namespace {

constexpr double kMinimumRange = 0.1;

double WrapOncePi(double a)
{
    if (a < -kPi) {
        return a + kTwoPi;
    }
    if (a > kPi) {
        return a - kTwoPi;
    }
    return a;
}

// Five-term series for the squared tangent of an angle from its squared cosine.
double TanSeries(double cosSquared)
{
    const double s = 1.0 - cosSquared;
    return SumOfPowers(5, s);
}

const char* const kModelNames[] = {"Undefined", "VEXLO DTM Error Analysis",
                                   "VEXLO SPD Error Analysis", "CHS Error Budget Analysis"};

} // namespace

double SumOfPowers(int32_t n, double x)
{
    if (n < 2) {
        return x;
    }
    double result = x;
    for (int32_t i = 1; i < n; ++i) {
        result = (result + 1.0) * x;
    }
    return result;
}

bool WrapAngleInPlace(double& a, double half)
{
    if (a < -half) {
        a += 2.0 * half;
        return true;
    }
    if (a > half) {
        a -= 2.0 * half;
        return true;
    }
    return false;
}

double WrapAngle(double a, double half)
{
    WrapAngleInPlace(a, half);
    return a;
}

CTotalPropagatedUncertainty::CTotalPropagatedUncertainty()
{
    Reset();
}

CTotalPropagatedUncertainty::CTotalPropagatedUncertainty(const CTotalPropagatedUncertainty& other)
    : Vexlo::ISerializable()
{
    Reset();
    *this = other;
}

CTotalPropagatedUncertainty& CTotalPropagatedUncertainty::operator=(
    const CTotalPropagatedUncertainty& other)
{
    if (&other == this) {
        return *this;
    }
    Reset();
    model = other.model;
    // The counts of the source never exceed the tables; clamp anyway so a damaged object
    // cannot make a copy read past them.
    const int32_t ne = std::clamp(other.errorCount, 0, kErrorCount);
    const int32_t ng = std::clamp(other.geometryCount, 0, kGeometryCount);
    std::copy(other.E, other.E + ne, E);
    std::copy(other.G, other.G + ng, G);
    return *this;
}

void CTotalPropagatedUncertainty::serialize_to(Vexlo::IArchive& archive, int32_t) const
{
    const int32_t ne = std::clamp(errorCount, 0, kErrorCount);
    archive.write_uint8(1);
    archive.write_int32(model).write_int32(ne).write_int32(geometryCount);
    // Little-endian doubles, which is the host's own order here.
    archive.write_bytes(E, ne * static_cast<int32_t>(sizeof(double)));
}

void CTotalPropagatedUncertainty::serialize_from(Vexlo::IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(7, "CTotalPropagatedUncertainty");
    }
    int32_t m = 0;
    int32_t ne = 0;
    int32_t ng = 0;
    archive.read_int32(m).read_int32(ne).read_int32(ng);
    // Counts that do not fit the tables are refused instead of overrunning them.
    if (ne < 0 || ne > kErrorCount || ng < 0 || ng > kGeometryCount) {
        archive.fail(7, "CTotalPropagatedUncertainty");
    }
    double table[kErrorCount] = {};
    archive.read_bytes(table, ne * static_cast<int32_t>(sizeof(double)));
    model = m;
    errorCount = ne;
    geometryCount = ng;
    std::copy(table, table + ne, E);
}

bool CTotalPropagatedUncertainty::operator==(const CTotalPropagatedUncertainty& other) const
{
    return model == other.model;
}

bool CTotalPropagatedUncertainty::operator!=(const CTotalPropagatedUncertainty& other) const
{
    return model != other.model;
}

void CTotalPropagatedUncertainty::Reset()
{
    model = 0;
    state = 0;
    errorCount = kErrorCount;
    geometryCount = kGeometryCount;
    std::fill(std::begin(E), std::end(E), 0.0);
    std::fill(std::begin(G), std::end(G), 0.0);
    ResetDerived();
}

void CTotalPropagatedUncertainty::ResetDerived()
{
    ResetBeamGeometry();
    rangeVar = 0.0;
    angleVar = 0.0;
    horizontalVar = G[2] * G[2];
    verticalVar = G[3] * G[3];
}

void CTotalPropagatedUncertainty::ResetBeamGeometry()
{
    r = 0.0;
    r2 = 0.0;
    beamAngle = 0.0;
    vesselAngle = 0.0;
    cosTotal = 1.0;
    cosTilt = 1.0;
    cosBeam = 1.0;
    tanBeam = 0.0;
}

bool CTotalPropagatedUncertainty::SetModel(int32_t m)
{
    if (m < 1 || m > 3) {
        return false;
    }
    model = m;
    return true;
}

void CTotalPropagatedUncertainty::SetErrorParameter(int32_t index, double value)
{
    state = 0;
    if (index < 0 || index >= kErrorCount) {
        return;
    }
    if (index == 0) {
        E[0] = 0.0;
    } else if (index == 1 || index == 2) {
        E[index] = value * kRadPerDeg;
    } else if ((index >= 3 && index <= 7) || index == 17) {
        E[index] = value * value;
    } else {
        const double radians = value * kRadPerDeg;
        E[index] = radians * radians;
    }
}

double CTotalPropagatedUncertainty::GetErrorParameter(int32_t index) const
{
    if (index <= 0 || index >= kErrorCount) {
        return 0.0;
    }
    if (index == 1 || index == 2) {
        return E[index] * kDegPerRad;
    }
    if ((index >= 3 && index <= 7) || index == 17) {
        return std::sqrt(E[index]);
    }
    return std::sqrt(E[index]) * kDegPerRad;
}

void CTotalPropagatedUncertainty::SetGeometryValue(int32_t index, double value)
{
    state = 0;
    if (index < 0 || index >= kGeometryCount) {
        return;
    }
    if (index == 0) {
        G[0] = 0.0;
    } else if (index <= 3) {
        G[index] = value;
    } else {
        G[index] = value * kRadPerDeg;
    }
}

double CTotalPropagatedUncertainty::GetGeometryValue(int32_t index) const
{
    if (index >= 1 && index <= 3) {
        return G[index];
    }
    if (index >= 4 && index <= 6) {
        return G[index] * kDegPerRad;
    }
    return 0.0;
}

void CTotalPropagatedUncertainty::SetAngles(double mounting, double tilt, double azimuth)
{
    state = 0;
    G[4] = mounting * kRadPerDeg;
    G[5] = tilt * kRadPerDeg;
    G[6] = azimuth * kRadPerDeg;
}

void CTotalPropagatedUncertainty::Invalidate()
{
    state = 0;
}

int32_t CTotalPropagatedUncertainty::Validate()
{
    if (state != 0) {
        return state;
    }
    state = IsComputable() ? 2 : 1;
    return state;
}

bool CTotalPropagatedUncertainty::IsComputable()
{
    if (G[1] < 100.0) {
        G[1] *= 100.0;
    }
    if (G[1] == 0.0) {
        return false;
    }
    return std::fabs(G[5]) < kHalfPi;
}

double CTotalPropagatedUncertainty::ComputeFromVector(double x, double y, double z)
{
    model = 2;
    ResetDerived();
    if (Validate() != 2) {
        return 0.0;
    }
    SetBeamFromVector(x, y, z);
    return Evaluate();
}

double CTotalPropagatedUncertainty::ComputeFromRangeAngle(double range, double angle,
                                                          bool angleInTransducerFrame)
{
    model = 1;
    ResetDerived();
    if (Validate() != 2) {
        return 0.0;
    }
    SetBeamFromRangeAngle(range, angle, angleInTransducerFrame);
    return ComputeDtmModel();
}

double CTotalPropagatedUncertainty::GetVerticalVariance(double x, double y, double z)
{
    ComputeFromVector(x, y, z);
    return verticalVar;
}

double CTotalPropagatedUncertainty::GetHorizontalVariance(double x, double y, double z)
{
    ComputeFromVector(x, y, z);
    return horizontalVar;
}

double CTotalPropagatedUncertainty::Evaluate()
{
    if (model == 1) {
        return ComputeDtmModel();
    }
    if (model == 2) {
        return ComputeSpdModel();
    }
    return 0.0;
}

double CTotalPropagatedUncertainty::ComputeDtmModel()
{
    return ComputeModel(1);
}

double CTotalPropagatedUncertainty::ComputeSpdModel()
{
    return ComputeModel(2);
}

void CTotalPropagatedUncertainty::SetBeamFromVector(double x, double y, double z)
{
    r2 = x * x + y * y + z * z;
    r = std::sqrt(r2);
    if (r < kMinimumRange) {
        return;
    }
    cosTotal = z * z / r2;
    const double ct = std::cos(G[5]);
    cosTilt = ct * ct;
    double a;
    if (cosTilt < 0.0002) {
        a = WrapOncePi(std::atan2(x, y) - G[6]);
        if (G[5] < 0.0) {
            a = WrapOncePi(a - kPi);
        }
        const double c = std::cos(a);
        cosBeam = c * c;
        tanBeam = TanSeries(cosBeam);
    } else {
        // A beam closer to the vertical than the transducer's tilt has no angle in the tilted
        // plane that gives its total angle: it is taken as the plane's own direction (cosBeam
        // 1, angle 0) rather than an arc cosine of more than 1.
        cosBeam = std::clamp(cosTotal / cosTilt, 0.0, 1.0);
        tanBeam = TanSeries(cosBeam);
        a = std::acos(std::sqrt(cosBeam));
        if (z > 0.0) {
            a = kPi - a;
        }
        const double h = WrapOncePi(std::atan2(x, y) - G[6]);
        if (h < 0.0) {
            a = -a;
        }
        a = WrapOncePi(a);
    }
    beamAngle = a;
    vesselAngle = WrapOncePi(beamAngle + G[4]);
}

void CTotalPropagatedUncertainty::SetBeamFromRangeAngle(double range, double angle,
                                                        bool angleInTransducerFrame)
{
    r = range;
    r2 = range * range;
    if (r < kMinimumRange) {
        return;
    }
    const double alpha = angle * kRadPerDeg;
    if (angleInTransducerFrame) {
        beamAngle = alpha;
        vesselAngle = alpha + G[4];
    } else {
        beamAngle = alpha - G[4];
        vesselAngle = alpha;
    }
    beamAngle = WrapOncePi(beamAngle);
    vesselAngle = WrapOncePi(vesselAngle);
    const double ct = std::cos(G[5]);
    cosTilt = ct * ct;
    const double cb = std::cos(beamAngle);
    cosBeam = cb * cb;
    cosTotal = cosBeam * cosTilt;
    tanBeam = TanSeries(cosBeam);
}

double CTotalPropagatedUncertainty::ComputeModel(int32_t which)
{
    if (G[1] <= 0.0 || G[2] <= 0.0 || G[3] <= 0.0 || r < kMinimumRange ||
        std::fabs(G[5]) >= kHalfPi) {
        return verticalVar;
    }
    // Steering beyond the limit angle.
    double beta = 0.0;
    double t = 0.0;
    double k = 0.0;
    if (E[2] < kPi) {
        beta = std::fabs(vesselAngle) - E[2];
        if (beta > 0.0) {
            const double tb = std::tan(beta);
            t = tb * tb;
            if (which == 1) {
                k = tanBeam + t - 2.0 * std::sqrt(tanBeam * t);
            } else {
                const double d = std::sqrt(tanBeam) - tb;
                k = d * d;
            }
        }
    }
    const double speed2 = G[1] * G[1];
    // Range variance: a given one, else from the pulse and sampling terms at the current sound
    // speed. The computed value is not stored back into the table, so a later change of sound
    // speed takes effect.
    rangeVar = E[7] > 0.0 ? E[7] : speed2 * E[3] * 3.125e-8 + E[4] * 0.125;
    // Beam-angle variance.
    if (E[8] > 0.0) {
        angleVar = E[8];
    } else {
        angleVar = E[1] * E[1] * 0.00694444;
        if (r2 > 0.0 && tanBeam > 0.0) {
            const double m = std::sqrt(E[4] * 0.0016 * E[1] * E[1] / (r2 * tanBeam));
            if (m < angleVar) {
                angleVar = m;
            }
        }
    }
    if (E[5] > 0.0) {
        const double q = E[5] / speed2;
        rangeVar += q * r2;
        angleVar += q * tanBeam * 0.25;
        if (beta > 0.0) {
            angleVar += t * q;
        }
    }
    if (E[6] > 0.0) {
        const double q = E[6] / speed2;
        angleVar += beta > 0.0 ? k * q : q * tanBeam;
    }
    horizontalVar += rangeVar * (1.0 - cosTotal);
    verticalVar += rangeVar * cosTotal;
    if (r2 == 0.0) {
        return verticalVar;
    }
    const double d = cosTilt - cosTotal;
    const double u = angleVar + E[9] + E[10] + E[11];
    const double w = E[12] + E[13] + E[14];
    horizontalVar = horizontalVar + (1.0 - d) * r2 * u + r2 * cosTotal * w +
                    (E[15] + E[16]) * r2 * (1.0 - cosTotal);
    verticalVar = verticalVar + r2 * d * u + (cosBeam - cosTotal) * r2 * w;
    if (E[1] > 0.0) {
        const double halfWidth = E[1] / 2.0;
        horizontalVar += halfWidth * halfWidth * 0.33333333 * r2;
        const double c = 1.0 - std::cos(halfWidth);
        verticalVar += r2 * c * c * cosTotal;
    }
    if (E[17] > 0.0) {
        verticalVar += E[17];
    }
    return verticalVar;
}

std::string CTotalPropagatedUncertainty::GetModelName(int32_t m) const
{
    if (m < 0) {
        m = model;
    }
    if (m >= 0 && m <= 3) {
        return kModelNames[m];
    }
    return "Undefined";
}

std::string CTotalPropagatedUncertainty::GetModelReference(int32_t m) const
{
    if (m < 0) {
        m = model;
    }
    switch (m) {
    case 1:
    case 2:
        return "DTM Error Analysis Computations.doc, 2003";
    case 3:
        return "Error Budget Analysis for US Naval Oceanographic Office (NAVOCEANO) Hydrographic "
               "Survey Systems, HSRC, University of Southern Mississippi, Hattiesburg, USA, "
               "September 2001";
    default:
        return "Undefined";
    }
}

std::string CTotalPropagatedUncertainty::GetLimitModeName(int32_t mode)
{
    switch (mode) {
    case 1:
        return "Vertical depth limit";
    case 2:
        return "Horizontal position limit";
    case 3:
        return "Depth and position limit";
    default:
        return "Undefined";
    }
}
