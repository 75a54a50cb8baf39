// Beams per second through the TPU calculator (variance set-up per ping, the sounding
// uncertainty model per beam, 95 % factors) next to the floor, a plain loop that evaluates the
// same per-beam equations inline with the ping's constants precomputed. Pings of 256 beams
// across a 140-degree swath at 50 m depth. Run a release build:
//   build/release/bench/tpu_calculator/bench_tpu_calculator
#include "recording/es/tpu_calculator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Vexlo::Es;

namespace {

// Sets the calculator's whole run beside a flat loop over the same 256 beams. FixedConfig supplies
// the variances and make_ping the geometry and ping-level deviations. The inline loop reads the
// same variances but repeats the ping's values as literals, so a change in make_ping must be
// carried over there by hand. Both sides leave their results in the beams of one ping that is
// reused across iterations.
constexpr int kBeams = 256;
constexpr double kRad = 0.017453292519943295;

class FixedConfig : public NIVRaESConfig {
public:
    FixedConfig()
    {
        // The first two entries are angles in radians, not variances: the inline loop takes the
        // cosine of half the first and subtracts the second from a beam angle. Entries not set
        // here stay zero.
        variances[0] = 1.5 * kRad;
        variances[1] = 60.0 * kRad;
        variances[2] = 0.15 * 0.15;
        variances[3] = 0.05 * 0.05;
        variances[4] = 0.0625;
        variances[9] = std::pow(0.02 * kRad, 2);
        variances[12] = std::pow(0.02 * kRad, 2);
        variances[15] = std::pow(0.1 * kRad, 2);
        variances[16] = 0.0025;
    }
    void GetTpuVariances(TpuVariances& v) const override { v = variances; }
    TpuVariances variances{};
};

ProcessedPing make_ping()
{
    ProcessedPing ping;
    ping.sound_velocity = 1500.0;
    ping.angular_sd[0] = ping.angular_sd[1] = 0.02;
    ping.angular_sd[2] = 0.05;
    ping.position_covariance[0] = 0.04;
    ping.position_covariance[2] = 0.09;
    ping.height_variance = 0.0225;
    for (int i = 0; i < kBeams; ++i) {
        // Dividing by kBeams - 1 puts the end beams at exactly -70 and +70 degrees; beam 0 gets x
        // of about -137.4.
        const double a = (-70.0 + 140.0 * i / (kBeams - 1)) * kRad;
        ProcessedBeam b;
        b.angles[0] = 2.0;
        b.angles[1] = 10.0;
        b.angles[2] = 30.0;
        b.geometry[0] = 50.0 * std::tan(a);
        b.geometry[1] = 1.0;
        b.geometry[2] = -50.0;
        ping.beams.push_back(b);
    }
    return ping;
}

void BM_TpuCalculator(benchmark::State& state)
{
    FixedConfig config;
    TpuCalculator calculator(config, nullptr, nullptr);
    ProcessedPing ping = make_ping();
    for (auto _ : state) {
        calculator.Run(ping);
        benchmark::DoNotOptimize(ping.beams.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBeams);
}
BENCHMARK(BM_TpuCalculator);

double wrap(double a)
{
    // Corrects by a single turn, enough for the sums formed here: 200 degrees becomes -160.
    return a < -M_PI ? a + 2 * M_PI : a > M_PI ? a - 2 * M_PI : a;
}

// The per-beam equations of the model inline, with the ping's variances and constants fixed.
void BM_InlineEquations(benchmark::State& state)
{
    FixedConfig config;
    ProcessedPing ping = make_ping();
    double E[18] = {};
    for (size_t i = 0; i < 17; ++i) {
        // E counts from one, so variances[0] lands in E[1] and variances[16] in E[17]. The
        // assignments after the loop then put in the ping's own values, with the angular
        // deviations turned from degrees to radians and squared.
        E[i + 1] = config.variances[i];
    }
    E[5] = 0.0625;
    E[12] = E[9] = std::pow(0.02 * kRad, 2);
    E[15] = std::pow(0.05 * kRad, 2);
    const double c = 1500.0, c2 = c * c;
    // The larger eigenvalue of the position covariance without a cross term: (0.13 + 0.05) / 2 =
    // 0.09, so h0 is 0.3.
    const double h0 = std::sqrt((0.04 + 0.09 + std::sqrt(0.05 * 0.05)) / 2), v0 = 0.15;
    const double tilt = 2.0 * kRad, mount = 10.0 * kRad, azimuth = 30.0 * kRad;
    // Despite the names, cos_tilt, cos_total and cos_beam hold squared cosines.
    const double cos_tilt = std::cos(tilt) * std::cos(tilt);
    for (auto _ : state) {
        for (ProcessedBeam& b : ping.beams) {
            const double x = b.geometry[0], y = b.geometry[1], z = b.geometry[2];
            const double r2 = x * x + y * y + z * z;
            const double cos_total = z * z / r2;
            const double cos_beam = cos_total / cos_tilt;
            const double s = 1.0 - cos_beam;
            // The first five terms of s + s² + ..., the series for the squared tangent when s is
            // the squared sine. At s = 0.5 it gives 0.96875 against 1, and it reaches 5 at s = 1
            // instead of growing without limit.
            const double tan_beam = s * (1 + s * (1 + s * (1 + s * (1 + s))));
            double a = std::acos(std::sqrt(cos_beam));
            // The arccosine loses the side, so beams on the negative side of the azimuth get their
            // sign back here.
            if (wrap(std::atan2(x, y) - azimuth) < 0) {
                a = -a;
            }
            const double vessel = wrap(a + mount);
            const double beta = std::fabs(vessel) - E[2];
            double t = 0.0;
            // This term applies just beyond the 60 degrees in E[2]: the +70 degree beam with the
            // 10 degree mount gives beta of about 20 degrees and t of about 0.13.
            if (beta > 0) {
                t = std::tan(beta) * std::tan(beta);
            }
            double rv = c2 * E[3] * 3.125e-8 + E[4] * 0.125;
            double av = E[1] * E[1] * 0.00694444;
            const double m = std::sqrt(E[4] * 0.0016 * E[1] * E[1] / (r2 * tan_beam));
            av = m < av ? m : av;
            const double q = E[5] / c2;
            rv += q * r2;
            av += q * tan_beam * 0.25 + (beta > 0 ? t * q : 0.0);
            double hv = h0 * h0 + rv * (1 - cos_total);
            double vv = v0 * v0 + rv * cos_total;
            const double d = cos_tilt - cos_total;
            const double u = av + E[9] + E[10] + E[11];
            const double w = E[12] + E[13] + E[14];
            hv += (1 - d) * r2 * u + r2 * cos_total * w + (E[15] + E[16]) * r2 * (1 - cos_total);
            vv += r2 * d * u + (cos_beam - cos_total) * r2 * w;
            const double half = E[1] / 2;
            hv += half * half * 0.33333333 * r2;
            const double k = 1 - std::cos(half);
            vv += r2 * k * k * cos_total + E[17];
            // The horizontal factor is the 95 % radius of a circular two-dimensional normal error,
            // the vertical one the two-sided 95 % limit in one dimension.
            b.horizontal_tpu = std::sqrt(hv) * 2.447746830681256;
            b.vertical_tpu = std::sqrt(vv) * 1.959963984535437;
        }
        benchmark::DoNotOptimize(ping.beams.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBeams);
}
BENCHMARK(BM_InlineEquations);

} // namespace

BENCHMARK_MAIN();
