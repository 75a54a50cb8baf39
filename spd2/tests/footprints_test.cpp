// Beam and raw footprints in their per-beam layouts and the combined record, against the
// independent encoder; interpolation and status setters.
#include "spd2/records/float24.h"
#include "spd2/records/footprints.h"
#include "spd2/records/packed_offsets.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace {

// The beams of the oracle's fixtures (BEAMS there).
std::vector<BeamFootprint> fixture_beams()
{
    std::vector<BeamFootprint> beams(2);
    beams[0].SetBeamId(3);
    beams[0].SetOffsets(0.5, -0.25, 12.0);
    // The whole status is reset before its two words are set. It comes after SetOffsets because
    // that call changes the status too: it clears the resolution bits.
    beams[0].MutableStatus() = {};
    beams[0].MutableStatus().status = 0x00040000;
    beams[0].MutableStatus().extended = 0x00000400;
    beams[1].SetBeamId(4);
    // 400 m is 40000 cm, more than the 32767 a signed 16-bit value holds, so this beam drives
    // layout 6 to its coarser step while the first beam still fits centimetres.
    beams[1].SetOffsets(400.0, -1.0, 30.5);
    beams[1].MutableStatus().status = 0x00030001;
    return beams;
}

// Writes the beams back to back into one archive, with no count and nothing between them. A reader
// therefore has to know how many beams to expect and which layout they were written in.
ByteVector write_beams(const std::vector<BeamFootprint>& beams, int32_t layout)
{
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    for (const BeamFootprint& beam : beams) {
        beam.serialize_to(archive, layout);
    }
    return bytes;
}

// Shows the nine stored bytes of the three 24-bit values. Comparing them as text needs no
// tolerance, and a failing check prints the bytes themselves.
std::string offsets_hex(const Offsets24& offsets)
{
    return spd2_test::hex(ByteVector(offsets.bytes, offsets.bytes + 9));
}

} // namespace

TEST(BeamFootprint, LayoutsMatchTheIndependentEncoderAndReadBack)
{
    REQUIRE_ORACLE();
    const std::vector<BeamFootprint> beams = fixture_beams();
    for (int32_t layout : {6, 7, 8}) {
        const ByteVector expected = spd2_test::record("beam_layout" + std::to_string(layout));
        EXPECT_EQ(spd2_test::hex(write_beams(beams, layout)), spd2_test::hex(expected)) << "layout " << layout;
        // The archive type used for reading is the one that also writes into its buffer, so it
        // gets a copy it may change and the expected bytes stay constant.
        ByteVector copy = expected;
        ByteVectorArchive archive(copy);
        for (size_t i = 0; i < beams.size(); ++i) {
            BeamFootprint read;
            read.serialize_from(archive, layout);
            EXPECT_EQ(read.BeamId(), beams[i].BeamId());
            // Layout 8 gives back offsets and both status words exactly as they were set. Layouts
            // 6 and 7 need not, so their expected values come from the oracle's list of reads and
            // not from the input beams.
            if (layout == 8) {
                EXPECT_EQ(read.Offsets(), beams[i].Offsets());
                EXPECT_EQ(read.Status(), beams[i].Status());
                continue;
            }
            const ::Json::Value& want = (*spd2_test::oracle())["beam_layout_reads"][std::to_string(layout)][int(i)];
            EXPECT_EQ(offsets_hex(read.Offsets()), want["offsets"].asString()) << "layout " << layout << " beam " << i;
            EXPECT_EQ(read.Status().status, want["status"].asUInt());
            EXPECT_EQ(read.Status().extended, want["extended"].asUInt());
        }
        // Both beams together must use up the record exactly; a field read with the wrong width
        // would leave bytes over here even if the values happened to agree.
        EXPECT_EQ(archive.bytes_left(), 0u);
    }
}

TEST(BeamFootprint, CoarserResolutionTravelsInTheStoredStatus)
{
    // 400 m does not fit centimetres in 16 bits: decimetres, and the stored word says so.
    BeamFootprint beam;
    beam.SetOffsets(400.0, -1.0, 30.5);
    const ByteVector bytes = write_beams({beam}, 6);
    ByteVector copy = bytes;
    ByteVectorArchive archive(copy);
    BeamFootprint read;
    read.serialize_from(archive, 6);
    EXPECT_EQ(read.Status().status & Resolution::kMask, Resolution::kDecimetre);
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    read.GetOffsets(x, y, z);
    // 0.05 is half of a decimetre step, the largest error that rounding to decimetres can cause.
    EXPECT_NEAR(x, 400.0, 0.05);
    EXPECT_NEAR(y, -1.0, 0.05);
    EXPECT_NEAR(z, 30.5, 0.05);
}

TEST(BeamFootprint, UnknownLayoutsFail)
{
    BeamFootprint beam;
    // 5 and 9 lie just outside the known layouts 6 to 8, and 0 must not be taken as a request for
    // a default layout.
    for (int32_t layout : {0, 5, 9}) {
        ByteVector bytes(32, 0);
        ByteVectorArchive archive(bytes);
        // EXPECT_THROW would check the type alone. The code and text matter too, so the exception
        // is caught by hand, and ADD_FAILURE reports the case where nothing was thrown.
        try {
            beam.serialize_to(archive, layout);
            ADD_FAILURE() << "layout " << layout << " was written";
        } catch (const IArchiveException& e) {
            EXPECT_EQ(e.code, 7);
            EXPECT_EQ(e.text, spd2_test::failure_text(7, "SPD FOOTPRINT"));
        }
        EXPECT_THROW(beam.serialize_from(archive, layout), IArchiveException);
    }
    RawFootprint raw;
    ByteVector bytes(32, 0);
    ByteVectorArchive archive(bytes);
    try {
        // The raw footprint numbers its layouts separately from the beam, and its failure carries
        // its own record name, so a reader of the message can tell which of the two was refused.
        raw.serialize_from(archive, 3);
        ADD_FAILURE();
    } catch (const IArchiveException& e) {
        EXPECT_EQ(e.text, spd2_test::failure_text(7, "SPD FOOTPRINT RAW"));
    }
}

TEST(BeamFootprint, SettersAndInterpolation)
{
    BeamFootprint a;
    a.SetBeamId(5);
    // A resolution is put into the status first so that the next call has something to clear.
    a.SetStatus(0x40000 | Resolution::kMetre, 0);
    a.SetOffsets(1.0, 2.0, 3.0);
    EXPECT_EQ(a.Status().status & Resolution::kMask, 0u); // offsets set: resolution cleared
    a.SetHeightOnly(-7.5);
    EXPECT_EQ(a.Status().status & Resolution::kMask, Resolution::kLargeHeight);
    // Setting all three offsets also takes the large-height mark away again. That has to happen
    // before b is copied from a, because Interpolate refuses two beams whose status differs.
    a.SetOffsets(1.0, 2.0, 3.0);
    BeamFootprint b = a;
    b.SetOffsets(3.0, 2.0, -5.0);

    BeamFootprint target;
    target.SetExtendedStatus(0x1000);
    // The factor is (15 - 10) / (20 - 10) = 0.5, so x is 1 + 0.5 * 2 = 2, y stays 2 and z is 3 +
    // 0.5 * (-8) = -1.
    EXPECT_TRUE(target.Interpolate(a, b, 10.0, 20.0, 15.0));
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    target.GetOffsets(x, y, z);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(z, -1.0);
    EXPECT_EQ(target.BeamId(), 5);
    EXPECT_EQ(target.Status().extended & 0x1000u, 0x1000u); // own extended status kept
    // Time 30 lies beyond the second beam and gives the factor 2, so x is extrapolated to 1 + 2 *
    // 2 = 5.
    EXPECT_TRUE(target.Interpolate(a, b, 10.0, 20.0, 30.0)); // no clamping
    target.GetOffsets(x, y, z);
    EXPECT_EQ(x, 5.0);

    BeamFootprint other_status = b;
    // 0x30000 against the 0x40000 of a: the status is compared before anything is written, so the
    // target stays equal to its earlier copy.
    other_status.SetStatusWord(0x30000);
    BeamFootprint untouched;
    untouched.SetBeamId(77);
    const BeamFootprint before = untouched;
    EXPECT_FALSE(untouched.Interpolate(a, other_status, 0.0, 1.0, 0.5));
    EXPECT_EQ(untouched, before);

    BeamFootprint other_beam = b;
    other_beam.SetBeamId(6);
    // The beam ids, 5 and 6, are compared after the status has been copied. A false result
    // therefore does not promise an unchanged target; a caller that needs the old value must keep
    // a copy.
    EXPECT_FALSE(untouched.Interpolate(a, other_beam, 0.0, 1.0, 0.5));
    EXPECT_EQ(untouched.Status().status, a.Status().status); // status taken, then false
    EXPECT_EQ(untouched.BeamId(), 77);
}

TEST(RawFootprint, LayoutOneStepsToTheCodeItNeeds)
{
    RawFootprint raw;
    // One code covers all three offsets: 1 and -2 would fit a finer step, but 400 forces the
    // coarser one on them as well.
    raw.SetOffsets(400.0, 1.0, -2.0);
    raw.beam_angle = 10;
    ByteVector bytes;
    ByteVectorArchive out(bytes);
    raw.serialize_to(out, 1);
    EXPECT_EQ(bytes[0], 3); // decimetres
    ByteVectorArchive in(bytes);
    RawFootprint read;
    read.serialize_from(in, 1);
    EXPECT_EQ(read.Code(), 3);
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    read.GetOffsets(x, y, z);
    EXPECT_NEAR(x, 400.0, 0.05);
    EXPECT_NEAR(y, 1.0, 0.05);
    EXPECT_NEAR(z, -2.0, 0.05);
    EXPECT_EQ(read.beam_angle, 10);

    RawFootprint height;
    height.SetHeightOnly(12.0);
    EXPECT_EQ(height.Code(), 5);
    // Giving the offset bytes directly also replaces the height-only code 5 by 2; otherwise the
    // new x and y would still be marked as missing.
    height.SetOffsetBytes(raw.Offsets());
    EXPECT_EQ(height.Code(), 2);
}

TEST(CombinedRecord, ReadsEveryVersionFromTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    struct Case {
        const char* name;
        int16_t beam_id;
        uint32_t status;
        double validated[3];
        double raw[3];
        uint8_t code;
        uint8_t quality;
        int16_t angles[3];
        uint32_t travel;
    };
    // Quality, angles and travel time not stored by an older version keep the values set before.
    const Case cases[] = {
        {"combined_v1", -2, 0x00040000, {0.5, -0.25, 12.0}, {1.5, -2.25, 10.13}, 2, 99, {-1, -1, -1}, 1},
        {"combined_v3", 6, 0x00830000, {0.1, 0.2, 0.3}, {1.2, 0.0, -500.0}, 3, 17, {-1, -1, -1}, 1},
        {"combined_v4", 7, 0x01000001, {4.0, 5.0, 6.0}, {1.0, 2.0, 3.0}, 4, 9, {10, -20, 30}, 40},
    };
    for (const Case& c : cases) {
        BeamFootprint beam;
        // These starting values show which fields a version touches. Version 1 leaves quality 99,
        // version 3 stores 17 but no angles, and version 4 stores quality, angles and travel time.
        beam.SetQuality(99);
        beam.SetExtendedStatus(0x1000);
        RawFootprint raw;
        raw.beam_angle = raw.tilt_angle = raw.roll = -1;
        raw.travel_time = 1;
        ByteVector bytes = spd2_test::record(c.name);
        ByteVectorArchive archive(bytes);
        ReadLegacyBeam(archive, beam, raw);
        EXPECT_EQ(archive.bytes_left(), 0u) << c.name;
        EXPECT_EQ(beam.BeamId(), c.beam_id) << c.name;
        EXPECT_EQ(beam.Status().status, c.status) << c.name;
        // Unlike the quality, the extended status is not kept when the record lacks it: the 0x1000
        // set above is gone after reading, whatever the version.
        EXPECT_EQ(beam.Status().extended, 0u) << c.name;
        // The expected numbers pass through Offsets24 as well. Values such as 0.1 have no exact
        // binary form, so both sides must carry the same 24-bit rounding before their bytes can be
        // compared.
        Offsets24 validated;
        validated.Set(c.validated[0], c.validated[1], c.validated[2]);
        Offsets24 raw_offsets;
        raw_offsets.Set(c.raw[0], c.raw[1], c.raw[2]);
        EXPECT_EQ(offsets_hex(beam.Offsets()), offsets_hex(validated)) << c.name;
        EXPECT_EQ(offsets_hex(raw.Offsets()), offsets_hex(raw_offsets)) << c.name;
        EXPECT_EQ(raw.Code(), c.code) << c.name;
        EXPECT_EQ(beam.Quality(), c.quality) << c.name;
        EXPECT_EQ(raw.beam_angle, c.angles[0]) << c.name;
        EXPECT_EQ(raw.roll, c.angles[2]) << c.name;
        EXPECT_EQ(raw.travel_time, c.travel) << c.name;
    }
    ByteVector bad = spd2_test::record("combined_v4");
    // The first byte holds the version, and 5 is one above the newest version read here.
    bad[0] = 5;
    ByteVectorArchive archive(bad);
    BeamFootprint beam;
    RawFootprint raw;
    try {
        ReadLegacyBeam(archive, beam, raw);
        ADD_FAILURE();
    } catch (const IArchiveException& e) {
        EXPECT_EQ(e.text, spd2_test::failure_text(7, "SPD FOOTPRINT RAW"));
    }
}

TEST(CombinedRecord, WriteKeepsEveryValueItIsGiven)
{
    REQUIRE_ORACLE();
    // Validated offsets fit centimetres, raw ones need decimetres: both are stored at
    // decimetres, all three validated values included, and the status word says so.
    BeamFootprint beam;
    beam.SetBeamId(9);
    beam.SetOffsets(0.5, -0.25, 12.0);
    beam.MutableStatus().status = 0x00040000;
    beam.SetQuality(200);
    RawFootprint raw;
    raw.SetOffsets(400.0, 2.0, -3.0);
    raw.beam_angle = 100;
    raw.tilt_angle = -200;
    raw.roll = 300;
    raw.travel_time = 4000;
    ByteVector bytes;
    ByteVectorArchive out(bytes);
    WriteLegacyBeam(out, beam, raw);
    EXPECT_EQ(spd2_test::hex(bytes), spd2_test::hex(spd2_test::record("combined_write")));

    BeamFootprint beam_back;
    RawFootprint raw_back;
    ByteVectorArchive in(bytes);
    ReadLegacyBeam(in, beam_back, raw_back);
    const double want_validated[3] = {0.5, -0.25, 12.0};
    const double want_raw[3] = {400.0, 2.0, -3.0};
    double v[3];
    double r[3];
    beam_back.GetOffsets(v[0], v[1], v[2]);
    raw_back.GetOffsets(r[0], r[1], r[2]);
    for (int i = 0; i < 3; ++i) {
        // -0.25 lies halfway between two decimetre steps, so either neighbour is 0.05 away: the
        // tolerance is just wide enough and cannot be made tighter.
        EXPECT_NEAR(v[i], want_validated[i], 0.05) << i;
        EXPECT_NEAR(r[i], want_raw[i], 0.05) << i;
    }
    // 200 is above 127, so a quality read back as a signed byte would show up here as -56.
    EXPECT_EQ(beam_back.Quality(), 200);
    EXPECT_EQ(raw_back.travel_time, 4000u);
}
