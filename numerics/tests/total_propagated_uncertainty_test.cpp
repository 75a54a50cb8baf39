#include "numerics/total_propagated_uncertainty.h"

#include "serialization/byte_vector_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRad = 0.017453292519943295;

// The set-up of a vertical beam: sound speed 1500 m/s, reference deviations 0.5 m and 0.2 m.
CTotalPropagatedUncertainty VerticalBeamModel()
{
    CTotalPropagatedUncertainty tpu;
    tpu.SetGeometryValue(1, 1500);
    tpu.SetGeometryValue(2, 0.5);
    tpu.SetGeometryValue(3, 0.2);
    return tpu;
}

double TanSeries(double angle)
{
    const double s = std::pow(std::sin(angle), 2);
    return s + s * s + std::pow(s, 3) + std::pow(s, 4) + std::pow(s, 5);
}

TEST(Uncertainty, ResetParametersAndValidation)
{
    CTotalPropagatedUncertainty tpu;
    EXPECT_EQ(tpu.GetModelName(-1), "Undefined");
    EXPECT_EQ(tpu.GetErrorParameter(1), 0);
    EXPECT_EQ(tpu.Validate(), 1);
    EXPECT_FALSE(tpu.SetModel(4));
    EXPECT_EQ(tpu.model, 0);
    EXPECT_TRUE(tpu.SetModel(3));
    EXPECT_EQ(tpu.GetModelName(-1), "CHS Error Budget Analysis");
    EXPECT_EQ(tpu.state, 1); // SetModel keeps the state

    tpu.SetGeometryValue(1, 15);
    EXPECT_EQ(tpu.state, 0);
    EXPECT_EQ(tpu.Validate(), 2);
    EXPECT_EQ(tpu.G[1], 1500);
    tpu.SetAngles(0, 90, 0);
    EXPECT_EQ(tpu.Validate(), 1);
    tpu.SetAngles(1, -89, 2);
    EXPECT_EQ(tpu.Validate(), 2);
    EXPECT_NEAR(tpu.GetGeometryValue(5), -89, 1e-12);
    EXPECT_EQ(tpu.GetGeometryValue(7), 0);

    // Each index converts on the way in and back.
    struct Case {
        int index;
        double input, stored;
    };
    for (const Case& c : {Case{1, 2.0, 2 * kRad}, Case{2, 60, 60 * kRad}, Case{3, 0.1, 0.01},
                          Case{7, 0.1, 0.01}, Case{8, 0.1, std::pow(0.1 * kRad, 2)},
                          Case{12, 0.2, std::pow(0.2 * kRad, 2)}, Case{17, 0.3, 0.09}}) {
        tpu.SetErrorParameter(c.index, c.input);
        EXPECT_NEAR(tpu.E[c.index], c.stored, 1e-15) << c.index;
        EXPECT_NEAR(tpu.GetErrorParameter(c.index), c.input, 1e-12) << c.index;
    }
    tpu.SetErrorParameter(0, 5);
    EXPECT_EQ(tpu.E[0], 0);
    tpu.SetErrorParameter(18, 5); // beyond the table: nothing stored
    tpu.SetErrorParameter(-1, 5);
    EXPECT_EQ(tpu.GetErrorParameter(18), 0);
    tpu.SetGeometryValue(9, 5);
    EXPECT_EQ(tpu.GetGeometryValue(9), 0);

    EXPECT_EQ(tpu.GetModelReference(3).rfind("Error Budget Analysis for US Naval", 0), 0u);
    EXPECT_NE(tpu.GetModelReference(1).find("DTM Error Analysis Computations.doc"),
              std::string::npos);
    EXPECT_EQ(tpu.GetModelReference(0), "Undefined");
    EXPECT_EQ(CTotalPropagatedUncertainty::GetLimitModeName(2), "Horizontal position limit");
    EXPECT_EQ(CTotalPropagatedUncertainty::GetLimitModeName(4), "Undefined");
}

TEST(Uncertainty, VerticalBeamContributions)
{
    struct Case {
        int index;
        double value;
        double horizontal, vertical;
    };
    // A vertical beam of 10 m: the range term goes to the vertical, across-track angle terms
    // to the horizontal (r^2 times the variance in radians squared).
    for (const Case& c : {Case{0, 0, 0.25, 0.04}, Case{7, 0.1, 0.25, 0.05},
                          Case{9, 1.0, 0.25 + 100 * kRad * kRad, 0.04},
                          Case{17, 0.3, 0.25, 0.04 + 0.09}}) {
        CTotalPropagatedUncertainty tpu = VerticalBeamModel();
        tpu.SetErrorParameter(c.index, c.value);
        EXPECT_NEAR(tpu.ComputeFromVector(0, 0, -10), c.vertical, 1e-12) << c.index;
        EXPECT_NEAR(tpu.horizontalVar, c.horizontal, 1e-12) << c.index;
        EXPECT_EQ(tpu.model, 2);
        EXPECT_NEAR(tpu.GetVerticalVariance(0, 0, -10), c.vertical, 1e-12);
        EXPECT_NEAR(tpu.GetHorizontalVariance(0, 0, -10), c.horizontal, 1e-12);
        // The same beam as range and angle.
        EXPECT_NEAR(tpu.ComputeFromRangeAngle(10, 0, true), c.vertical, 1e-12) << c.index;
        EXPECT_EQ(tpu.model, 1);
    }
    // Too short a beam, or a missing reference deviation: the reset values.
    CTotalPropagatedUncertainty tpu = VerticalBeamModel();
    tpu.SetErrorParameter(7, 0.1);
    EXPECT_NEAR(tpu.ComputeFromVector(0, 0, -0.05), 0.04, 1e-15);
    tpu.SetGeometryValue(2, 0);
    EXPECT_NEAR(tpu.ComputeFromVector(0, 0, -10), 0.04, 1e-15);
    // No sound speed: not computable at all.
    CTotalPropagatedUncertainty none;
    none.SetGeometryValue(3, 0.2);
    EXPECT_EQ(none.ComputeFromVector(0, 0, -10), 0);
}

TEST(Uncertainty, RangeVarianceFollowsTheSoundSpeed)
{
    CTotalPropagatedUncertainty tpu = VerticalBeamModel();
    tpu.SetErrorParameter(3, 0.1); // pulse length term
    tpu.SetErrorParameter(4, 0.2); // sampling length term
    const double at1500 = 1500.0 * 1500.0 * 0.01 * 3.125e-8 + 0.04 * 0.125;
    EXPECT_NEAR(tpu.ComputeFromVector(0, 0, -10), 0.04 + at1500, 1e-12);
    EXPECT_EQ(tpu.E[7], 0); // the computed value is not kept as a given range variance
    tpu.SetGeometryValue(1, 1400);
    const double at1400 = 1400.0 * 1400.0 * 0.01 * 3.125e-8 + 0.04 * 0.125;
    EXPECT_NEAR(tpu.ComputeFromVector(0, 0, -10), 0.04 + at1400, 1e-12);
    EXPECT_NEAR(tpu.rangeVar, at1400, 1e-15);
}

TEST(Uncertainty, BeamGeometryAndSteering)
{
    CTotalPropagatedUncertainty tpu = VerticalBeamModel();
    tpu.ComputeFromVector(5, 0, -5);
    EXPECT_NEAR(tpu.cosTotal, 0.5, 1e-15);
    EXPECT_NEAR(tpu.beamAngle, M_PI / 4, 1e-12);
    tpu.ComputeFromVector(-5, 0, -5);
    EXPECT_NEAR(tpu.beamAngle, -M_PI / 4, 1e-12);
    tpu.ComputeFromVector(5, 0, 5); // upward beam
    EXPECT_NEAR(tpu.beamAngle, 3 * M_PI / 4, 1e-12);
    tpu.SetAngles(10, 0, 0);
    tpu.ComputeFromVector(5, 0, -5);
    EXPECT_NEAR(tpu.vesselAngle, (45 + 10) * kRad, 1e-12);
    tpu.ComputeFromRangeAngle(10, 30, false);
    EXPECT_NEAR(tpu.beamAngle, 20 * kRad, 1e-12);
    EXPECT_NEAR(tpu.vesselAngle, 30 * kRad, 1e-12);

    // Surface sound-speed error with a steering limit of 30 degrees.
    const double q = 0.25 / (1500.0 * 1500.0);
    struct Case {
        double angle;
        int model;
        double expectedAngleVar;
    };
    const double tb40 = TanSeries(40 * kRad);
    const double t10 = std::pow(std::tan(10 * kRad), 2);
    for (const Case& c :
         {Case{20, 1, q * TanSeries(20 * kRad)}, Case{20, 2, q * TanSeries(20 * kRad)},
          Case{40, 1, q * (tb40 + t10 - 2 * std::sqrt(tb40 * t10))},
          Case{40, 2, q * std::pow(std::sqrt(tb40) - std::tan(10 * kRad), 2)}}) {
        CTotalPropagatedUncertainty s = VerticalBeamModel();
        s.SetErrorParameter(2, 30);
        s.SetErrorParameter(6, 0.5);
        if (c.model == 1) {
            s.ComputeFromRangeAngle(10, c.angle, true);
        } else {
            s.ComputeFromVector(10 * std::sin(c.angle * kRad), 0, -10 * std::cos(c.angle * kRad));
        }
        EXPECT_NEAR(s.angleVar, c.expectedAngleVar, 1e-15) << c.angle << " model " << c.model;
    }
}

TEST(Uncertainty, BeamAnglesAroundTheTransducerTilt)
{
    // A transducer tilted 30 degrees; beams in its plane (no azimuth) at total angles from the
    // vertical across the tilt, downward and upward. Where the total angle is at least the
    // tilt, cos^2(beam) cos^2(tilt) = cos^2(total); nearer the vertical the beam angle is 0.
    const double tilt = 30.0;
    for (const double total : {0.0, 1e-9, 10.0, 29.999999, 30.0, 30.000001, 45.0, 80.0, 100.0, 150.0, 180.0}) {
        CTotalPropagatedUncertainty tpu = VerticalBeamModel();
        tpu.SetAngles(0, tilt, 0);
        const double v = tpu.ComputeFromVector(0, 10 * std::sin(total * kRad), -10 * std::cos(total * kRad));
        const double folded = std::min(total, 180.0 - total); // the formula sees cos^2 only
        const double expected =
            folded < tilt ? 0.0 : std::acos(std::sqrt(std::pow(std::cos(folded * kRad) / std::cos(tilt * kRad), 2)));
        EXPECT_TRUE(std::isfinite(tpu.beamAngle)) << total;
        EXPECT_TRUE(std::isfinite(v)) << total;
        EXPECT_GE(tpu.cosBeam, 0.0) << total;
        EXPECT_LE(tpu.cosBeam, 1.0) << total;
        EXPECT_GE(tpu.tanBeam, 0.0) << total;
        const double angle = std::fabs(tpu.beamAngle);
        EXPECT_NEAR(std::min(angle, M_PI - angle), expected, 2e-6) << total;
    }
}

TEST(Uncertainty, ArchiveAndCopies)
{
    CTotalPropagatedUncertainty tpu = VerticalBeamModel();
    tpu.SetModel(2);
    for (int i = 1; i < 18; ++i) {
        tpu.SetErrorParameter(i, 0.01 * i);
    }
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive archive(bytes);
    tpu.serialize_to(archive, 0);
    ASSERT_EQ(bytes.size(), 1u + 4 + 4 + 4 + 144);
    EXPECT_EQ(bytes[0], 1);
    CTotalPropagatedUncertainty back;
    back.serialize_from(archive);
    EXPECT_EQ(back.model, 2);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(back.E[i], tpu.E[i]) << i;
    }
    EXPECT_EQ(back.G[1], 0); // the geometry does not travel

    // Version 2 and counts beyond the tables are refused; the object keeps its values.
    auto header = [](uint8_t version, int32_t errors, int32_t geometry) {
        Vexlo::ByteVector record;
        Vexlo::ByteVectorArchive a(record);
        a.write_uint8(version);
        a.write_int32(1).write_int32(errors).write_int32(geometry);
        for (int i = 0; i < 40; ++i) {
            a.write_double(7.0);
        }
        return record;
    };
    for (auto record : {header(2, 18, 7), header(1, 19, 7), header(1, 1000000, 7),
                        header(1, -1, 7), header(1, 18, 8)}) {
        CTotalPropagatedUncertainty target = tpu;
        Vexlo::ByteVectorArchive bad(record);
        try {
            target.serialize_from(bad);
            FAIL() << "accepted a bad record";
        } catch (const Vexlo::IArchiveException& e) {
            EXPECT_EQ(e.code, 7);
            EXPECT_NE(std::string(e.what()).find("CTotalPropagatedUncertainty"),
                      std::string::npos);
        }
        EXPECT_EQ(target.errorCount, 18);
        EXPECT_EQ(target.E[17], tpu.E[17]);
    }
    // A shorter table is read as far as it goes.
    Vexlo::ByteVector shortRecord = header(1, 3, 7);
    Vexlo::ByteVectorArchive shortTable(shortRecord);
    CTotalPropagatedUncertainty partial;
    partial.serialize_from(shortTable);
    EXPECT_EQ(partial.errorCount, 3);
    EXPECT_EQ(partial.E[2], 7.0);
    EXPECT_EQ(partial.E[3], 0.0);
    // A copy resets, takes model, E and G, and keeps full counts; equality is by model.
    CTotalPropagatedUncertainty copy(partial);
    EXPECT_EQ(copy.errorCount, 18);
    EXPECT_EQ(copy.E[2], 7.0);
    EXPECT_TRUE(copy == partial);
    tpu.Validate();
    CTotalPropagatedUncertainty assigned;
    assigned = tpu;
    EXPECT_EQ(assigned.state, 0);
    EXPECT_EQ(assigned.G[1], 1500);
    EXPECT_TRUE(assigned != partial);
}

TEST(Uncertainty, SeriesAndWrapping)
{
    EXPECT_EQ(SumOfPowers(1, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(SumOfPowers(5, 0.5), 0.5 + 0.25 + 0.125 + 0.0625 + 0.03125);
    EXPECT_DOUBLE_EQ(SumOfPowers(3, 2.0), 14.0);
    double a = 4.0;
    EXPECT_TRUE(WrapAngleInPlace(a, M_PI));
    EXPECT_NEAR(a, 4.0 - 2 * M_PI, 1e-15);
    EXPECT_FALSE(WrapAngleInPlace(a, M_PI));
    EXPECT_EQ(WrapAngle(-190, 180), 170);
    EXPECT_EQ(WrapAngle(-600, 180), -240); // one step only
}

} // namespace
