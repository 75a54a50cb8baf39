// The 24-bit floats and the packed offsets against the independent encoder, and the vectors
// that the record layouts state.
#include "spd2/records/float24.h"
#include "spd2/records/packed_offsets.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace Vexlo::Spd2;

namespace {

uint32_t bits_of(float value)
{
    return std::bit_cast<uint32_t>(value);
}

} // namespace

TEST(Float24, EveryExponentEdgeMatchesTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    const ::Json::Value& cases = (*spd2_test::oracle())["float24"];
    ASSERT_GT(cases.size(), 100u);
    for (const ::Json::Value& c : cases) {
        const float in = std::bit_cast<float>(c["in"].asUInt());
        const uint32_t code = pack_float24(in);
        EXPECT_EQ(code, c["code"].asUInt()) << "input " << in << " (bits 0x" << std::hex << c["in"].asUInt() << ")";
        EXPECT_EQ(bits_of(unpack_float24(code)), c["out"].asUInt()) << "input " << in;
        uint8_t bytes[3];
        pack_float24(in, bytes);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16), static_cast<int>(code));
        EXPECT_EQ(bits_of(unpack_float24(bytes)), c["out"].asUInt());
    }
    for (const ::Json::Value& c : (*spd2_test::oracle())["float24_decodes"]) {
        EXPECT_EQ(bits_of(unpack_float24(c["code"].asUInt())), c["out"].asUInt()) << "code 0x" << std::hex
                                                                                   << c["code"].asUInt();
    }
}

TEST(Float24, StatedValues)
{
    // The largest finite value, infinity, the sign of zero, and no finite value read as infinity.
    EXPECT_EQ(unpack_float24(0x7FFFFFu), 65535.875f);
    EXPECT_EQ(pack_float24(65535.875f), 0x7FFFFFu);
    EXPECT_EQ(unpack_float24(0x7C0000u), std::numeric_limits<float>::infinity());
    EXPECT_EQ(unpack_float24(0xFC0000u), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(pack_float24(65536.0f), 0x7C0000u);
    EXPECT_EQ(pack_float24(std::numeric_limits<float>::quiet_NaN()), 0x7C0000u);
    EXPECT_EQ(pack_float24(-0.0f), 0x800000u);
    EXPECT_TRUE(std::signbit(unpack_float24(0x800000u)));
    EXPECT_EQ(unpack_float24(pack_float24(32768.0f)), 32768.125f);
    EXPECT_EQ(unpack_float24(pack_float24(-32768.0f)), -32768.125f);
    // Just below 2^-15 rounds up into the first normal step.
    EXPECT_EQ(unpack_float24(pack_float24(std::nextafter(0.000030517578125f, 0.0f))), 0.000030517578125f);
    EXPECT_EQ(unpack_float24(pack_float24(1.0f)), 1.0f);
}

TEST(PackedOffsets, MatchTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    for (const ::Json::Value& c : (*spd2_test::oracle())["packed"]) {
        const double x = spd2_test::real(c["x"]);
        const double y = spd2_test::real(c["y"]);
        const double z = spd2_test::real(c["z"]);
        const uint32_t bits = c["bits"].asUInt();
        int32_t packed[3];
        uint32_t resolution = 0;
        if (c["width"].asInt() == 16) {
            const PackedOffsets16 p = PackOffsets16(x, y, z, bits);
            packed[0] = p.x;
            packed[1] = p.y;
            packed[2] = p.z;
            resolution = p.resolution;
        } else {
            const PackedOffsets32 p = PackOffsets32(x, y, z, bits);
            packed[0] = p.x;
            packed[1] = p.y;
            packed[2] = p.z;
            resolution = p.resolution;
        }
        const std::string what = "(" + c["x"].asString() + ", " + c["y"].asString() + ", " + c["z"].asString() +
                                 ") bits " + std::to_string(bits) + " width " + c["width"].asString();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(packed[i], c["packed"][i].asInt()) << what << " value " << i;
        }
        EXPECT_EQ(resolution, c["resolution"].asUInt()) << what;
        double u[3];
        UnpackOffsets(packed[0], packed[1], packed[2], resolution, u[0], u[1], u[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(u[i], spd2_test::real(c["unpacked"][i])) << what << " unpacked " << i;
        }
    }
    for (const ::Json::Value& c : (*spd2_test::oracle())["unpacks"]) {
        double u[3];
        UnpackOffsets(c["a"].asInt(), c["b"].asInt(), c["c"].asInt(), c["bits"].asUInt(), u[0], u[1], u[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(u[i], spd2_test::real(c["unpacked"][i])) << c["a"].asInt() << " " << c["b"].asInt() << " " << c["c"].asInt();
        }
    }
}

TEST(PackedOffsets, StatedVectors)
{
    struct Case {
        double x, y, z;
        uint32_t bits;
        int16_t px, py, pz;
        uint32_t reached;
    };
    const Case cases[] = {
        {0.5, -0.5, 0.0, Resolution::kMillimetre, 500, -500, 0, Resolution::kMillimetre},
        // 32.767 m is 32767.000000000004 mm in doubles, over the limit before rounding: the
        // comparison steps to centimetres, as the independent encoder does too.
        {32.767, 0.0, 0.0, Resolution::kMillimetre, 3277, 0, 0, Resolution::kCentimetre},
        {32.766, 0.0, 0.0, Resolution::kMillimetre, 32766, 0, 0, Resolution::kMillimetre},
        {32.768, 0.0, 0.0, Resolution::kMillimetre, 3277, 0, 0, Resolution::kCentimetre},
        {327.674, 0.0, 0.0, Resolution::kCentimetre, 3277, 0, 0, Resolution::kDecimetre},
        {40000.0, 0.0, 0.0, Resolution::kMillimetre, 32767, 0, 0, Resolution::kMetre},
        {0.0, 0.0, -1234.567, Resolution::kLargeHeight, 0, -3, -25156, Resolution::kLargeHeight},
    };
    for (const Case& c : cases) {
        const PackedOffsets16 p = PackOffsets16(c.x, c.y, c.z, c.bits);
        EXPECT_EQ(p.x, c.px) << c.x;
        EXPECT_EQ(p.y, c.py) << c.x;
        EXPECT_EQ(p.z, c.pz) << c.x;
        EXPECT_EQ(p.resolution, c.reached) << c.x;
    }
    double x = 1.0;
    double y = 1.0;
    double z = 1.0;
    UnpackOffsets(0, -3, -25156, Resolution::kLargeHeight, x, y, z);
    EXPECT_DOUBLE_EQ(z, -1234.57);
    UnpackOffsets(4, 5, 6, 0x11000000, x, y, z);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0);
}

TEST(PackedOffsets, ValuesNoWidthHoldGiveDefinedResults)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Beyond the int32 range at metres: clamped both ways.
    const PackedOffsets32 big = PackOffsets32(1e300, -1e300, inf, Resolution::kCentimetre);
    EXPECT_EQ(big.x, 2147483647);
    EXPECT_EQ(big.y, -2147483647);
    EXPECT_EQ(big.z, 2147483647);
    EXPECT_EQ(big.resolution, Resolution::kMetre);
    // Unknown resolution bits with infinity end (clamped, bits kept).
    const PackedOffsets16 unknown = PackOffsets16(inf, 1.0, -inf, 0x11000000);
    EXPECT_EQ(unknown.x, 32767);
    EXPECT_EQ(unknown.z, -32767);
    EXPECT_EQ(unknown.resolution, 0x11000000u);
    // NaN packs as 0, also at large height.
    const PackedOffsets16 not_a_number = PackOffsets16(nan, 2.0, nan, Resolution::kCentimetre);
    EXPECT_EQ(not_a_number.x, 0);
    EXPECT_EQ(not_a_number.y, 200);
    EXPECT_EQ(not_a_number.z, 0);
    EXPECT_EQ(PackOffsets16(0.0, 0.0, nan, Resolution::kLargeHeight).z, 0);
    // Large height beyond what 16 bits split over two integers hold: the largest held value.
    const PackedOffsets16 high = PackOffsets16(0.0, 0.0, 1e12, Resolution::kLargeHeight);
    EXPECT_EQ(high.y, 32767);
    EXPECT_EQ(high.z, 32766);
}

TEST(PackedOffsets, ResolutionCodes)
{
    const uint32_t bits[] = {Resolution::kMillimetre, Resolution::kCentimetre, Resolution::kDecimetre,
                             Resolution::kMetre, Resolution::kLargeHeight};
    for (uint8_t code = 1; code <= 5; ++code) {
        EXPECT_EQ(ResolutionFromCode(code), bits[code - 1]);
        EXPECT_EQ(CodeFromResolution(bits[code - 1]), code);
    }
    EXPECT_EQ(ResolutionFromCode(0), 0u);
    EXPECT_EQ(ResolutionFromCode(6), 0u);
    EXPECT_EQ(CodeFromResolution(0x11000000), 2);
    EXPECT_EQ(CodeFromResolution(0x00040000 | Resolution::kMetre), 4); // other status bits ignored
}
