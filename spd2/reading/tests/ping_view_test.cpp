// Ping views against the decoded ping: the same stored packets (layouts 7, 8 and 9 with their
// raw, TPU and launch-angle companions) answer every IPing query alike, edits in place read
// back as the decoded ping edits them, and a packet cut short anywhere is refused.
#include "serialization/byte_vector_archive.h"
#include "spd2/file/file_format.h"
#include "spd2/reading/ping_view.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace ping_view_test {

using namespace Vexlo;
using namespace Vexlo::Spd2;

ByteVector encode(const ISerializable& object, int32_t version)
{
    // The archive writes into bytes by reference, so the vector returned holds exactly what
    // serialize_to produced for that version, with no padding. The tests that cut packets depend
    // on this: each byte in it belongs to the record.
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    object.serialize_to(archive, version);
    return bytes;
}

// A ping of n beams with every stored value set, different per beam.
CPing sample_ping(uint32_t n, bool with_offsets)
{
    CPing ping;
    // The beam count goes into the time, id and number, so pings of different sizes also differ in
    // their headers. The fraction .25 is exact in binary, which lets the time be compared with
    // EXPECT_EQ.
    ping.SetTime(5097600000.25 + n);
    ping.SetPingId(4000 + n);
    ping.ping_number = 77 + n;
    ping.SetPosition(1, 512001.5, 5786002.25, -3.5);
    ping.SetPosition(2, 512001.75, 5786002.5, -2.25);
    // Hundredths: -123 is read back as -1.23 by GetTide.
    ping.tide = -123;
    ping.flags = 0x00040000;
    ping.sound_velocity = 15012;
    ping.sound_velocity2 = 14987;
    // These three floats are sums of powers of two, so they survive storage bit for bit and need
    // no tolerance.
    ping.first_value = 2.5f;
    ping.second_value = 0.75f;
    ping.ping_value = 9.125f;
    ping.tpu_input = sTpuInput{150123, 45, 67, -1234, 2345, 31000, 0};
    // The count has to be set before the loop, which indexes the beams and raw footprints by j.
    // The raw offsets are the exception: they are appended, one for each beam, and stay empty when
    // with_offsets is false.
    ping.ResizeBeams(n);
    for (uint32_t j = 0; j < n; ++j) {
        const double a = static_cast<double>(j);
        BeamFootprint& beam = ping.beams[j];
        beam.SetBeamId(static_cast<int16_t>(j * 3 + 1));
        // Steps of 1/8 and its multiples are exact in binary. The first offset runs from -20.0
        // through -4.25 (beam 3) to 1.0 (beam 4), so both signs are covered once a ping has five
        // beams.
        beam.SetOffsets(-20.0 + 5.25 * a, 1.5 - 0.75 * a, -30.0 - 0.125 * a);
        // Periods of 3 and 2 give all four pairs of status and extended status within beams 0 to
        // 3.
        beam.SetStatus(j % 3 == 0 ? 0x00030001u : 0x00040000u, j % 2 == 0 ? 0x100u : 0u);
        // Starts at 10 because 0 has a meaning of its own: a ping whose qualities are all 0 is
        // stored without a quality block.
        beam.SetQuality(static_cast<uint8_t>(10 + j));
        beam.SetIntensity(-40.0f + 3.5f * static_cast<float>(j));
        ping.raw_footprints.footprints[j].SetOffsets(-19.0 + 5.0 * a, 1.0 - 0.5 * a, -29.0 - 0.25 * a);
        ping.raw_footprints.footprints[j].travel_time = 100000 + 1234 * j;
        ping.MutableTpu().horizontal[j] = 0.05f + 0.01f * static_cast<float>(j);
        ping.MutableTpu().vertical[j] = 0.07f + 0.02f * static_cast<float>(j);
        // Both casts hold for the pings used here: at seven beams the last pair is 6000 and 24200,
        // well inside the 16-bit ranges.
        ping.MutableAngles().beams[j] = BeamLaunchAngle(static_cast<int16_t>(-9000 + 2500 * static_cast<int>(j)),
                                                      static_cast<uint16_t>(20000 + 700 * j));
        if (with_offsets) {
            ping.MutableRawOffsets().push_back(sRawOffset{static_cast<int16_t>(j), static_cast<int16_t>(-2 * j), 5, 0, 0});
        }
    }
    return ping;
}

// The packets of the ping in the layouts of one view layout.
std::shared_ptr<RawPingMemory> stored(const CPing& ping, int32_t layout, bool companions = true)
{
    auto memory = std::make_shared<RawPingMemory>();
    memory->system_id = 4000;
    memory->transducer_id = 1;
    memory->file_info = std::make_shared<SharedFileInfo>();
    memory->file_info->file_index = 0;
    // One packet object is reused. push_back copies it, so the later changes of type and bytes
    // leave the stored packets alone, and all of them share this position. The ping itself must
    // stay at index 0, where the test of the huge count patches it.
    StoredPacket p;
    p.position = 123456;
    p.packet_type = kStreamPings;
    p.bytes = encode(ping, layout);
    memory->packets.push_back(p);
    if (companions) {
        p.packet_type = kStreamRawPings;
        // Each companion has its own version numbers. Raw pings use 1, 2 and 3 for layouts 7, 8
        // and 9, TPU stays at 1, and launch angles change to 2 only with layout 9.
        p.bytes = encode(ping.raw_footprints, layout - 6);
        memory->packets.push_back(p);
        p.packet_type = kStreamTpu;
        p.bytes = encode(ping.Tpu(), 1);
        memory->packets.push_back(p);
        p.packet_type = kStreamLaunchAngles;
        p.bytes = encode(ping.Angles(), layout == 9 ? 2 : 1);
        memory->packets.push_back(p);
    }
    return memory;
}

// Layout 7 keeps packed offsets, which the decoded ping turns into 24-bit floats: positions
// from them agree within the 24-bit step there.
void expect_same(const IPing& view, const IPing& decoded, double tolerance)
{
    EXPECT_EQ(view.GetFileIndex(), decoded.GetFileIndex());
    EXPECT_EQ(view.GetFileOffset(), decoded.GetFileOffset());
    EXPECT_EQ(view.GetSystemId(), decoded.GetSystemId());
    EXPECT_EQ(view.GetPingId(), decoded.GetPingId());
    EXPECT_EQ(view.GetPingNumber(), decoded.GetPingNumber());
    EXPECT_EQ(view.GetTotalSeconds(), decoded.GetTotalSeconds());
    EXPECT_EQ(view.GetUnixTime(), decoded.GetUnixTime());
    EXPECT_EQ(view.GetTime().GetTotalSeconds(), decoded.GetTime().GetTotalSeconds());
    EXPECT_EQ(view.GetSoundVelocity(), decoded.GetSoundVelocity());
    EXPECT_EQ(view.GetSoundVelocity2(), decoded.GetSoundVelocity2());
    EXPECT_EQ(view.GetFirstValue(), decoded.GetFirstValue());
    EXPECT_EQ(view.GetFlags(), decoded.GetFlags());
    EXPECT_EQ(view.GetTide(), decoded.GetTide());
    double a[6], b[6];
    view.GetTpuInput(a);
    decoded.GetTpuInput(b);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(a[k], b[k]) << "TPU input " << k;
    }
    // A fatal check, since the loops below index both pings by the view's count. It leaves only
    // this helper; the calling test goes on with its next combination.
    ASSERT_EQ(view.GetBeamCount(), decoded.GetBeamCount());
    // A companion packet is there (the decoded ping tells it from its lists, empty without beams).
    EXPECT_TRUE(view.HasTpu());
    EXPECT_TRUE(view.HasLaunchAngles());
    if (view.GetBeamCount() > 0) {
        EXPECT_TRUE(decoded.HasTpu());
    }
    // With a tolerance of 0.0 EXPECT_NEAR passes only for equal values, so the same lambda serves
    // the exact layouts and the packed one.
    auto same = [&](const Position3& p, const Position3& q, const std::string& what) {
        EXPECT_NEAR(p.x, q.x, tolerance) << what;
        EXPECT_NEAR(p.y, q.y, tolerance) << what;
        EXPECT_NEAR(p.z, q.z, tolerance) << what;
    };
    same(view.GetReducedPosition(), decoded.GetReducedPosition(), "reduced");
    same(view.GetValidatedPosition(), decoded.GetValidatedPosition(), "validated");
    for (uint32_t i = 0; i < view.GetBeamCount(); ++i) {
        const std::string at = "beam " + std::to_string(i);
        same(view.GetBeamOffset(i), decoded.GetBeamOffset(i), at + " offset");
        same(view.GetBeamPosition(i), decoded.GetBeamPosition(i), at + " position");
        same(view.GetRawBeamOffset(i), decoded.GetRawBeamOffset(i), at + " raw offset");
        same(view.GetRawBeamPosition(i), decoded.GetRawBeamPosition(i), at + " raw position");
        same(view.GetTransducerPosition(i), decoded.GetTransducerPosition(i), at + " transducer");
        same(view.GetReducedTransducerPosition(i), decoded.GetReducedTransducerPosition(i), at + " reduced transducer");
        same(view.GetLoweredTransducerPosition(i), decoded.GetLoweredTransducerPosition(i), at + " lowered");
        EXPECT_EQ(view.GetBeamId(i), decoded.GetBeamId(i)) << at;
        EXPECT_EQ(view.GetBeamStatus(i), decoded.GetBeamStatus(i)) << at;
        EXPECT_EQ(view.GetBeamQuality(i), decoded.GetBeamQuality(i)) << at;
        EXPECT_EQ(view.GetBeamIntensity(i), decoded.GetBeamIntensity(i)) << at;
        EXPECT_EQ(view.GetTravelTime(i), decoded.GetTravelTime(i)) << at;
        EXPECT_EQ(view.GetHorizontalTpu(i), decoded.GetHorizontalTpu(i)) << at;
        EXPECT_EQ(view.GetVerticalTpu(i), decoded.GetVerticalTpu(i)) << at;
        EXPECT_EQ(view.GetLaunchAngle1(i), decoded.GetLaunchAngle1(i)) << at;
        EXPECT_EQ(view.GetLaunchAngle2(i), decoded.GetLaunchAngle2(i)) << at;
    }
    // One past the last beam is refused in every layout, as by the per-beam columns.
    EXPECT_THROW(view.GetBeamOffset(view.GetBeamCount()), std::out_of_range);
    EXPECT_THROW(view.GetBeamPosition(view.GetBeamCount()), std::out_of_range);
    for (uint32_t step : {1u, 2u, 5u}) {
        // The additional 1e-9 allows for rounding in the sum when the two add up in a different
        // way. A NaN fails EXPECT_NEAR, so both have to return a real number for a ping without
        // beams too.
        EXPECT_NEAR(view.GetMeanBeamHeight(step), decoded.GetMeanBeamHeight(step), tolerance + 1e-9) << "step " << step;
    }
}

} // namespace ping_view_test

TEST(PingView, ReadsWhatTheDecodedPingReads)
{
    using namespace ping_view_test;
    for (int32_t layout : {7, 8, 9}) {
        for (bool offsets : {false, true}) {
            // No beams tests the empty lists, one beam makes the smallest and largest intensity
            // equal, and seven gives varied values.
            for (uint32_t n : {0u, 1u, 7u}) {
                SCOPED_TRACE("layout " + std::to_string(layout) + ", beams " + std::to_string(n) +
                             (offsets ? ", with per-beam offsets" : ""));
                const auto memory = stored(sample_ping(n, offsets), layout);
                // Both readers are built on the same memory, so a difference can only come from
                // how they read it, not from how it was encoded.
                const PingView view(memory, layout);
                const CPing decoded(memory, false);
                // Layout 7 does not carry the ping value, so the view answers 0 there although the
                // sample had 9.125.
                EXPECT_EQ(view.GetPingValue(), layout == 7 ? 0.0f : 9.125f);
                expect_same(view, decoded, layout == 7 ? 2e-4 : 0.0);
            }
        }
    }
}

TEST(PingView, ValuesWithoutTheirPackets)
{
    using namespace ping_view_test;
    CPing ping = sample_ping(3, false);
    for (BeamFootprint& beam : ping.beams) {
        // All qualities at 0 means no quality block is written, which the lookup at index 99 below
        // relies on.
        beam.SetQuality(0);
    }
    const auto memory = stored(ping, 9, false);
    const PingView view(memory, 9);
    EXPECT_FALSE(view.HasTpu());
    EXPECT_FALSE(view.HasLaunchAngles());
    EXPECT_EQ(view.GetHorizontalTpu(5), 0.0f) << "no index check without the packet";
    EXPECT_EQ(view.GetTravelTime(1), 0.0);
    EXPECT_EQ(view.GetBeamQuality(99), 0) << "no quality stored: 0 for any index";
    const auto with = stored(sample_ping(3, false), 9);
    const PingView full(with, 9);
    EXPECT_THROW(full.GetHorizontalTpu(3), std::out_of_range);
    EXPECT_THROW(full.GetBeamId(3), std::out_of_range);
    EXPECT_THROW(full.GetBeamStatus(3), std::out_of_range);
    // Node data attached: its tide, not the stored one.
    auto sample = std::make_shared<CSPDNodeData>();
    sample->tide = 250;
    // Linked and full share the same memory. That full still reads -1.23 after the link is set
    // shows the link belongs to one view and leaves the stored tide unchanged: 250 gives 2.5 only
    // through linked.
    PingView linked(with, 9);
    linked.SetNodeLink(sample);
    EXPECT_FLOAT_EQ(linked.GetTide(), 2.5f);
    EXPECT_FLOAT_EQ(full.GetTide(), -1.23f);
    // Intensity flag set with a scale of 0 (all intensities equal): each is the minimum, as
    // the decoded ping reads it.
    CPing flat = sample_ping(2, false);
    for (BeamFootprint& beam : flat.beams) {
        // Equal but not zero: the block is still written, with 7.0 as minimum and a scale of 0.
        // Equal intensities of 0.0 would drop the block instead, as the next test uses.
        beam.SetIntensity(7.0f);
    }
    const auto flat_memory = stored(flat, 8);
    EXPECT_EQ(PingView(flat_memory, 8).GetBeamIntensity(1), 7.0f);
    EXPECT_EQ(CPing(flat_memory, false).GetBeamIntensity(1), 7.0f);
}

TEST(PingView, RefusesEveryCutPacket)
{
    using namespace ping_view_test;
    // The quality and intensity blocks are each present or absent: every cut of every form.
    const auto without = [](bool quality, bool intensity) {
        // The arguments say which blocks to keep, despite the lambda's name: false sets that value
        // to 0 in all beams, and the encoder then leaves the block out.
        CPing ping = sample_ping(5, true);
        for (BeamFootprint& beam : ping.beams) {
            if (!quality) {
                beam.SetQuality(0);
            }
            if (!intensity) {
                beam.SetIntensity(0.0f);
            }
        }
        return ping;
    };
    const std::pair<bool, bool> forms[] = {{true, true}, {false, false}, {true, false}, {false, true}};
    // Alone (no companion packets), the validated-ping packet takes the constructor's short way.
    for (const auto& [quality, intensity] : forms) {
        for (const bool companions : {true, false}) {
            for (int32_t layout : {7, 8, 9}) {
                SCOPED_TRACE(testing::Message() << "layout " << layout << " quality " << quality << " intensity "
                                                << intensity << " companions " << companions);
                const auto whole = stored(without(quality, intensity), layout, companions);
                // Whole, it reads as the decoded ping.
                const PingView view(whole, layout);
                const CPing decoded(whole, false);
                for (uint32_t i = 0; i < decoded.GetBeamCount(); ++i) {
                    EXPECT_EQ(view.GetBeamQuality(i), decoded.GetBeamQuality(i));
                    EXPECT_EQ(view.GetBeamIntensity(i), decoded.GetBeamIntensity(i));
                    EXPECT_EQ(view.GetBeamId(i), decoded.GetBeamId(i));
                }
                for (size_t k = 0; k < whole->packets.size(); ++k) {
                    const size_t size = whole->packets[k].bytes.size();
                    // Runs from an empty packet to one byte short. The constructor itself has to
                    // throw in each case, so getters may count on the blocks being complete.
                    for (size_t cut = 0; cut < size; ++cut) {
                        // A new copy for each cut, because whole must keep its full packets for
                        // the next cut and for the patched count further down.
                        auto memory = std::make_shared<RawPingMemory>(*whole);
                        memory->packets[k].bytes.resize(cut);
                        EXPECT_THROW(PingView(memory, layout), View::memory_range_error)
                            << "packet " << k << " cut to " << cut << " of " << size;
                    }
                }
                // A count that runs past the end is caught before any position is kept.
                auto huge = std::make_shared<RawPingMemory>(*whole);
                // The count lies in bytes 95 to 98, lowest byte first, in all three layouts. A
                // stored 5 becomes 0x7F0000FF, which is still positive as a signed number, so a
                // check for negative counts alone would not catch it.
                huge->packets[0].bytes[95] = 0xFF;
                huge->packets[0].bytes[98] = 0x7F;
                // Caught by hand to compare the message as well as the type. An allocation failure
                // from trusting the count would be another type, pass by this handler and fail the
                // test.
                try {
                    PingView huge_view(huge, layout);
                    FAIL() << "no error";
                } catch (const View::memory_range_error& e) {
                    EXPECT_STREQ(e.what(), "the calculated size is greater than the provided memory range");
                }
            }
        }
    }
    // An unsupported layout is reported as invalid_argument, which keeps a wrong call apart from a
    // damaged packet.
    EXPECT_THROW(PingView(stored(sample_ping(1, false), 9), 6), std::invalid_argument);
    // The argument is numbered differently from the result: 9 as input gives layout 7, not 9.
    // Inputs 9 and 10 share layout 7, and 8 has no view at all.
    EXPECT_EQ(PingViewLayout(12), 9);
    EXPECT_EQ(PingViewLayout(11), 8);
    EXPECT_EQ(PingViewLayout(10), 7);
    EXPECT_EQ(PingViewLayout(9), 7);
    EXPECT_EQ(PingViewLayout(8), std::nullopt);
}

// Edits change the shared bytes so that the decoded ping of those bytes reads the new values,
// as the decoded ping reads its own edits.
TEST(PingView, EditsInPlaceReadBackDecoded)
{
    using namespace ping_view_test;
    for (int32_t layout : {7, 8, 9}) {
        SCOPED_TRACE(layout);
        const CPing original = sample_ping(6, true);
        const auto memory = stored(original, layout);
        PingView view(memory, layout);
        // Built from its own encoding of the same ping, not from memory. Otherwise the view's
        // edits would reach the bytes that expected was read from.
        CPing expected(stored(original, layout), false);
        view.SetBeamStatus(1, FootprintStatus(0x00030000u, 0x4u));
        expected.SetBeamStatus(1, FootprintStatus(0x00030000u, 0x4u));
        FootprintStatusChange change;
        change.status = 0x00200000u;
        // Mask and value name the same bit, so the change concerns that bit alone. It follows the
        // edit of beam 1, whose new status it has to combine with.
        change.status_mask = 0x00200000u;
        view.ApplyBeamStatusMask(change);
        expected.ApplyBeamStatusMask(change);
        view.SetBeamPosition(2, 512010.5, 5786001.0, -31.25, false);
        expected.SetBeamPosition(2, 512010.5, 5786001.0, -31.25, false);
        // The only call with the flag set, passing 0.0 for x and y. Beam 3's x is compared below
        // too, so both pings must treat those zeros alike.
        view.SetBeamPosition(3, 0.0, 0.0, -33.5, true);
        expected.SetBeamPosition(3, 0.0, 0.0, -33.5, true);
        view.SetRawBeamPosition(4, 511990.25, 5786003.5, -28.75, false);
        expected.SetRawBeamPosition(4, 511990.25, 5786003.5, -28.75, false);
        // The shift comes after the position edits and therefore moves them as well: beam 2 ends
        // at 512010.5 + 0.25 = 512010.75. In the reverse order the edit would overwrite the
        // shifted position.
        view.ApplyShift(0.25, -1.5, 0.125);
        expected.ApplyShift(0.25, -1.5, 0.125);
        // Decoded only now, when all edits are in the shared bytes. Beams 0 and 5 had no edit of
        // their own and show the mask and the shift alone.
        const CPing reread(memory, false);
        for (uint32_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // The view stores a status pair as passed (the decoded ping marks it modified,
            // 0x400) and a 24-bit offset with the millimetre resolution bits.
            auto bits = [](const FootprintStatus& s) {
                return std::make_pair(s.status & ~0x11800000u, s.extended & ~0x400u);
            };
            EXPECT_EQ(bits(reread.GetBeamStatus(i)), bits(expected.GetBeamStatus(i)));
            // No bits are masked here: the view and the reread ping take the status from the same
            // bytes, so it must match in full.
            EXPECT_EQ(view.GetBeamStatus(i), reread.GetBeamStatus(i));
            // Packed layouts store the edit at their own resolution: within a millimetre.
            const double tolerance = layout == 7 ? 0.0011 : 1e-6;
            EXPECT_NEAR(view.GetBeamPosition(i).x, expected.GetBeamPosition(i).x, tolerance);
            EXPECT_NEAR(view.GetBeamPosition(i).z, expected.GetBeamPosition(i).z, tolerance);
            EXPECT_NEAR(reread.GetBeamPosition(i).z, expected.GetBeamPosition(i).z, tolerance);
            EXPECT_NEAR(reread.GetRawBeamPosition(i).y, expected.GetRawBeamPosition(i).y, tolerance);
        }
        // Checked against plain numbers, so an error common to the view and the decoded ping would
        // show.
        EXPECT_NEAR(view.GetBeamPosition(2).x, 512010.5 + 0.25, 0.0011);
        EXPECT_EQ(reread.GetValidatedPosition().y, expected.GetValidatedPosition().y);
        // The reread ping knows nothing but the bytes, so the shift must be recorded in the packet
        // besides being applied to the positions.
        EXPECT_EQ(reread.applied_shift[1], expected.applied_shift[1]);
    }
}

// The packets of the independent encoder (spd2/tests/data/spd2_oracle.py, written from the
// layouts with Python's struct): layout 7 with a filled pipe-marker block, 8 and 9.
#include "serialization/tests/json_oracle.h"
#include "testing/test_paths.h"

#include <filesystem>

namespace ping_view_oracle {

const ::Json::Value* oracle()
{
    // The spd2 module's own test data, beside this module's folder.
    const std::filesystem::path spd2 = std::filesystem::path(VEXLO_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    return archive_test::json_oracle((spd2 / "tests" / "data" / "spd2_oracle.py").string());
}

Vexlo::Spd2::Position3 offsets_of(const std::string& hex)
{
    const Vexlo::ByteVector bytes = archive_test::from_hex(hex);
    Vexlo::Spd2::Offsets24 o;
    // Copies nine bytes, three for each of the three offsets, without looking at the length: the
    // hex text must hold at least 18 digits.
    std::memcpy(o.bytes, bytes.data(), 9);
    Vexlo::Spd2::Position3 p;
    o.Get(p.x, p.y, p.z);
    return p;
}

} // namespace ping_view_oracle

TEST(PingView, ReadsTheIndependentEncodersPackets)
{
    using namespace Vexlo;
    using namespace Vexlo::Spd2;
    // Has to stand before the next line, which dereferences the oracle's pointer.
    REQUIRE_JSON_ORACLE(ping_view_oracle::oracle());
    const ::Json::Value& o = *ping_view_oracle::oracle();
    for (int32_t layout : {7, 8, 9}) {
        const std::string name = "ping_v" + std::to_string(layout);
        SCOPED_TRACE(name);
        const ::Json::Value& e = o["ping_reads"][name];
        // Only the ping packet is filled in, without file info or companions, so the queries below
        // are limited to what that packet answers.
        auto memory = std::make_shared<RawPingMemory>();
        StoredPacket p;
        p.packet_type = kStreamPings;
        p.bytes = archive_test::oracle_record(o, name);
        memory->packets.push_back(p);
        const PingView view(memory, layout);
        // Goes through the text form and std::stod. The exact comparisons need that text to carry
        // enough digits to give the same double back.
        auto real = [](const ::Json::Value& v) { return std::stod(v.asString()); };
        EXPECT_EQ(view.GetTotalSeconds(), real(e["time"]));
        EXPECT_EQ(view.GetReducedPosition().y, real(e["reduced"][1]));
        EXPECT_EQ(view.GetValidatedPosition().z, real(e["validated"][2]));
        EXPECT_FLOAT_EQ(view.GetTide(), e["tide"].asInt() * 0.01f);
        EXPECT_EQ(view.GetFlags(), e["flags"].asUInt());
        EXPECT_EQ(view.GetPingId(), e["ping_id"].asUInt());
        EXPECT_EQ(view.GetPingNumber(), e["ping_number"].asUInt());
        // The oracle states floats as their bit patterns, for example 0x41120000 for 9.125.
        // Comparing the bits avoids decimal rounding and tells -0.0 from 0.0.
        EXPECT_EQ(std::bit_cast<uint32_t>(view.GetPingValue()), e["ping_value"].asUInt());
        EXPECT_EQ(std::bit_cast<uint32_t>(view.GetFirstValue()), e["first"].asUInt());
        EXPECT_EQ(view.GetSoundVelocity(), e["sv"].asUInt() / 10.0f);
        double tpu[6];
        view.GetTpuInput(tpu);
        // Ten-thousandths: 31000 reads as 3.1. The comparison is exact, so multiplying by 0.0001
        // in the view instead of dividing could already differ in the last bit.
        EXPECT_EQ(tpu[5], e["tpu"][5].asInt() / 10000.0);
        ASSERT_EQ(view.GetBeamCount(), e["beams"].size());
        const ::Json::Value& offsets = e["raw_offsets"];
        for (uint32_t i = 0; i < view.GetBeamCount(); ++i) {
            const ::Json::Value& b = e["beams"][i];
            // Narrowed to the signed 16-bit value the oracle lists, so that an id returned as
            // 65535 matches -1.
            EXPECT_EQ(static_cast<int16_t>(view.GetBeamId(i)), b["id"].asInt()) << i;
            EXPECT_EQ(view.GetBeamStatus(i).status, b["status"].asUInt()) << i;
            EXPECT_EQ(view.GetBeamStatus(i).extended, b["extended"].asUInt()) << i;
            EXPECT_EQ(view.GetBeamQuality(i), b["quality"].asUInt()) << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(view.GetBeamIntensity(i)), b["intensity"].asUInt()) << i;
            const Position3 want = ping_view_oracle::offsets_of(b["offsets"].asString());
            // Layout 7 keeps packed integers: the encoder states their value as 24-bit floats.
            const double tolerance = layout == 7 ? 1e-4 * std::max(1.0, std::fabs(want.x) + std::fabs(want.z)) : 0.0;
            EXPECT_NEAR(view.GetBeamOffset(i).x, want.x, tolerance) << i;
            EXPECT_NEAR(view.GetBeamOffset(i).z, want.z, tolerance) << i;
            // The list may be shorter than the beams; those beyond its end get no offset. The
            // values are hundredths, so 5 adds 0.05 to the validated height.
            const double dz = i < offsets.size() ? offsets[i][2].asInt() * 0.01 : 0.0;
            EXPECT_EQ(view.GetTransducerPosition(i).z, real(e["validated"][2]) + dz) << i;
        }
    }
}
