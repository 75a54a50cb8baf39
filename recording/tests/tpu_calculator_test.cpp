// The TPU calculator against an independent computation of the same model (a Python script
// written from the equations) over a table of beams, angles, depths, sensor deviations and
// sound-velocity sources; the real-time variance overrides; and a negative model variance,
// which marks the beam as failed instead of storing a TPU.
#include "recording/es/tpu_calculator.h"

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace tpu_calculator_test {

using namespace Vexlo::Es;

// A configuration whose variance record and sound-velocity flag the test chooses.
class ChosenConfig : public NIVRaESConfig {
public:
    // Hands over the chosen values as they are, so the calculator's variances do not depend on any
    // setup record.
    void GetTpuVariances(TpuVariances& v) const override { v = variances; }
    bool GetDtmFlag960Bit15() const override { return flag15; }
    TpuVariances variances{};
    bool flag15 = false;
};

// A sound-velocity observation without a buffer or samples. Both value functions return the same
// number, so the time of the ping has no influence on the result.
class ChosenObservation : public ISoundVelocityObs {
public:
    bool IsValid() const override { return valid; }
    double GetLastValue() const override { return last; }
    double GetValueAt(const CVEXLOTime&) override { return last; }
    double GetStandardDeviation() const override { return sd; }
    bool valid = false;
    double sd = 0.0;
    double last = 0.0;
};

// The complete input of one calculator run. The ping is also where the results are written, so a
// case can be used for one run only.
struct Case {
    TpuVariances variances;
    bool flag15;
    ChosenObservation observation;
    SurveySoundVelocitySource survey;
    ProcessedPing ping; // one beam
};

// Writes a case as one line of numbers for the script, which has nothing but the order to go by. A
// field added or moved here must be changed in the script as well.
std::string line_of(const Case& c)
{
    std::ostringstream out;
    // 17 significant digits bring a double back exactly; fewer would add a difference that is not
    // the calculator's.
    out.precision(17);
    for (double v : c.variances) {
        out << v << ' ';
    }
    const ProcessedPing& p = c.ping;
    const ProcessedBeam& b = p.beams[0];
    out << c.flag15 << ' ' << c.observation.valid << ' ' << c.observation.sd << ' ' << c.observation.last << ' '
        << c.survey.parameter_bytes << ' ' << c.survey.sound_velocity_sd << ' '
        << (c.survey.samples.empty() ? 0.0 : c.survey.samples[0]) << ' ' << p.sound_velocity << ' '
        << p.fixed_velocity << ' ' << p.angular_sd[0] << ' ' << p.angular_sd[1] << ' ' << p.angular_sd[2] << ' '
        << p.position_covariance[0] << ' ' << p.position_covariance[1] << ' ' << p.position_covariance[2] << ' '
        << p.height_variance << ' ' << b.excluded << ' ' << b.angles[0] << ' ' << b.angles[1] << ' '
        << b.angles[2] << ' ' << b.geometry[0] << ' ' << b.geometry[1] << ' ' << b.geometry[2];
    return out.str();
}

// A multibeam a-priori record: beam width 1.5 degrees, steering limit 60 degrees, pulse and
// sampling terms, attitude variances.
TpuVariances base_variances()
{
    // One degree in radians. Entries 0 and 1 are plain angles; the others set below are variances,
    // so deviations are squared after conversion. Entries 6 and 7 stay 0, meaning that none is
    // given.
    const double r = 0.017453292519943295;
    TpuVariances v{};
    v[0] = 1.5 * r;
    v[1] = 60.0 * r;
    v[2] = 0.15 * 0.15;
    v[3] = 0.05 * 0.05;
    v[4] = 0.25 * 0.25;
    v[5] = 0.05 * 0.05;
    v[9] = std::pow(0.02 * r, 2);
    v[10] = std::pow(0.03 * r, 2);
    v[12] = std::pow(0.02 * r, 2);
    v[13] = std::pow(0.03 * r, 2);
    v[15] = std::pow(0.1 * r, 2);
    v[16] = 0.05 * 0.05;
    return v;
}

// Builds 6 angles x 3 depths x 3 sets of deviations = 54 cases. The running number n switches the
// other inputs at different intervals, which mixes them without a full product of all choices.
std::vector<Case> cases()
{
    std::vector<Case> out;
    // -70 and 75 lie outside the 60 degree limit of the base record, so beams on both sides of it
    // are covered.
    const double beam_angles[] = {-70.0, -35.0, 0.0, 12.5, 50.0, 75.0};
    const double depths[] = {5.0, 50.0, 300.0};
    const double sds[][3] = {{0, 0, 0}, {0.02, 0.03, 0.1}, {0.5, 0.5, 1.0}};
    int n = 0;
    for (double angle : beam_angles) {
        for (double depth : depths) {
            for (const auto& sd : sds) {
                Case c{};
                c.variances = base_variances();
                if (n % 4 == 3) {
                    c.variances[6] = 0.1 * 0.1;     // a given range variance
                    c.variances[7] = std::pow(0.2 * 0.017453292519943295, 2);
                }
                c.flag15 = n % 3 == 0;
                c.observation.valid = n % 5 != 0;
                c.observation.sd = n % 2 ? 0.3 : 0.0;
                // Every seventh case has no usable last value, also when the observation itself is
                // valid: case 7 is an example.
                c.observation.last = n % 7 == 0 ? 0.0 : 1490.0 + n;
                c.survey.parameter_bytes = n % 2 ? 64 : 32;
                c.survey.sound_velocity_sd = 0.2;
                c.survey.samples = {1478.5};
                c.ping.sound_velocity = 1502.0;
                c.ping.fixed_velocity = n % 11 == 0;
                for (int i = 0; i < 3; ++i) {
                    c.ping.angular_sd[i] = sd[i];
                }
                c.ping.position_covariance[0] = 0.04;
                // The cross term changes sign between cases. It is small enough that 0.04 x 0.09
                // stays above its square, so the position covariance remains a possible one.
                c.ping.position_covariance[1] = n % 2 ? 0.01 : -0.005;
                c.ping.position_covariance[2] = 0.09;
                c.ping.height_variance = 0.0225;
                ProcessedBeam beam;
                // One case in the table is excluded, to compare how both sides treat a beam that
                // is left out.
                beam.excluded = n == 5;
                beam.angles[0] = n % 6 == 1 ? 89.9 : 2.0; // a tilt close to vertical once in a while
                beam.angles[1] = 10.0;
                beam.angles[2] = 30.0;
                const double a = angle * 0.017453292519943295;
                // The distance across the track is depth x tan(angle), turned by 0.5 radians into
                // two horizontal parts. At 50 m and 50 degrees it is about 59.6 m. The depth is
                // negative because the third axis points up.
                beam.geometry[0] = depth * std::tan(a) * std::sin(0.5);
                beam.geometry[1] = depth * std::tan(a) * std::cos(0.5);
                beam.geometry[2] = -depth;
                c.ping.beams = {beam};
                out.push_back(c);
                ++n;
            }
        }
    }
    return out;
}

// Gives all cases to the script in one call and then runs the calculator on each, comparing the
// failure mark and both TPU values.
TEST(TpuCalculator, MatchesTheIndependentModel)
{
    if (!vexlo_test::oracle_present(vexlo_test::program_available(vexlo_test::python3()), "python3")) {
        return;
    }
    // The lines are written before any run, because Run changes the ping that they describe.
    std::vector<Case> table = cases();
    std::vector<std::string> lines;
    for (const Case& c : table) {
        lines.push_back(line_of(c));
    }
    std::ifstream script_file(std::string(vexlo_test::data_dir()) + "/tpu_oracle.py");
    ASSERT_TRUE(script_file) << "tpu_oracle.py is missing";
    std::stringstream script;
    script << script_file.rdbuf();
    const std::vector<std::string> expected = vexlo_test::run_python(script.str(), lines);
    // Results are matched to cases by position, so a missing line would shift all the later ones.
    ASSERT_EQ(expected.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << lines[i]);
        Case& c = table[i];
        ChosenConfig config;
        config.variances = c.variances;
        config.flag15 = c.flag15;
        TpuCalculator calculator(config, &c.observation, &c.survey);
        calculator.Run(c.ping);
        std::istringstream in(expected[i]);
        double h = 0, v = 0;
        int failed = 0;
        in >> h >> v >> failed;
        const ProcessedBeam& b = c.ping.beams[0];
        EXPECT_EQ(b.tpu_failed, failed != 0);
        // The tolerance is relative above 1 and absolute below it, so large values at 300 m and
        // values near 0 are both judged fairly.
        EXPECT_NEAR(b.horizontal_tpu, h, 1e-9 * std::max(1.0, h));
        EXPECT_NEAR(b.vertical_tpu, v, 1e-9 * std::max(1.0, v));
    }
}

// Calls the override step alone, first with nothing to apply and then with every source present.
TEST(TpuCalculator, RealTimeOverrides)
{
    ChosenConfig config;
    TpuVariances v = base_variances();
    const TpuVariances before = v;
    // The last three arguments are angular deviations in degrees. Zero and negative ones leave the
    // stored variance alone, so -1 must not turn into a variance of 1 degree squared.
    ApplyRealTimeVariances(v, config, nullptr, nullptr, 0.0, -1.0, 0.0);
    // With no survey parameters and the flag clear: (0.05 x 5)^2; nothing else changes.
    EXPECT_DOUBLE_EQ(v[variance_index::kSoundVelocity], 0.0625);
    for (size_t i = 0; i < v.size(); ++i) {
        if (i != variance_index::kSoundVelocity) {
            EXPECT_EQ(v[i], before[i]) << i;
        }
    }
    ChosenObservation observation;
    observation.valid = true;
    observation.sd = 0.4;
    SurveySoundVelocitySource survey;
    survey.parameter_bytes = 64;
    survey.sound_velocity_sd = 0.1;
    config.flag15 = true;
    // Works on the same array as the first call. Now the observation gives 0.4 squared = 0.16, the
    // survey gives 0.1 squared = 0.01, and the angles are converted to radians before squaring, so
    // 2 degrees become 4 x r x r.
    ApplyRealTimeVariances(v, config, &observation, &survey, 1.0, 2.0, 3.0);
    const double r = 0.017453292519943295;
    EXPECT_DOUBLE_EQ(v[variance_index::kSoundVelocityObs], 0.16);
    EXPECT_DOUBLE_EQ(v[variance_index::kSoundVelocity], 0.01);
    EXPECT_DOUBLE_EQ(v[variance_index::kAngular1], r * r);
    EXPECT_DOUBLE_EQ(v[variance_index::kAngular2], 4 * r * r);
    EXPECT_DOUBLE_EQ(v[variance_index::kAngular3], 9 * r * r);
}

TEST(TpuCalculator, NegativeVarianceIsAFailureAndZeroIsZero)
{
    ChosenConfig config;
    config.variances = base_variances();
    config.variances[9] = -1.0; // a damaged record: an across-track variance below zero
    ProcessedPing ping;
    ping.sound_velocity = 1500.0;
    ping.position_covariance[0] = ping.position_covariance[2] = 0.01;
    ping.height_variance = 0.01;
    ProcessedBeam beam;
    beam.geometry[0] = 20.0;
    beam.geometry[2] = -20.0;
    // The same geometry and the same damaged variance, but excluded: it must be passed over and
    // not counted as a failure.
    ProcessedBeam excluded = beam;
    excluded.excluded = true;
    ping.beams = {beam, excluded};
    TpuCalculator calculator(config, nullptr, nullptr);
    // False means that at least one beam failed. The mark on each beam and the count in the ping
    // tell which and how many.
    EXPECT_FALSE(calculator.Run(ping));
    EXPECT_TRUE(ping.beams[0].tpu_failed);
    EXPECT_EQ(ping.beams[0].horizontal_tpu, 0.0);
    EXPECT_NE(ping.beams[0].horizontal_tpu, 999.0);
    EXPECT_FALSE(ping.beams[1].tpu_failed);
    EXPECT_EQ(ping.failed_beams, 1);

    // A ping without reference deviations and a zero beam: the variances stay 0, and so do the
    // TPU values, without a failure.
    ProcessedPing still;
    still.sound_velocity = 1500.0;
    still.beams = {ProcessedBeam{}};
    // The damaged variance is put right first, so that the zero results below come from the empty
    // ping and beam.
    config.variances = base_variances();
    EXPECT_TRUE(calculator.Run(still));
    EXPECT_EQ(still.beams[0].horizontal_tpu, 0.0);
    EXPECT_EQ(still.beams[0].vertical_tpu, 0.0);
    EXPECT_FALSE(still.beams[0].tpu_failed);
}

} // namespace tpu_calculator_test
