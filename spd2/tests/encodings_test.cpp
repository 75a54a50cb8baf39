// The 24-bit floats and the packed offsets against the independent encoder, and the vectors
// that the record layouts state.
#include "spd2/records/float24.h"
#include "spd2/records/packed_offsets.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include "spd2/records/footprints.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Vexlo::Spd2;

namespace {

// Floats are compared through their bit patterns here, since == treats 0.0 and -0.0 as equal and
// would let a lost sign of zero pass.
uint32_t bits_of(float value)
{
    return std::bit_cast<uint32_t>(value);
}

} // namespace

TEST(Float24, EveryExponentEdgeMatchesTheIndependentEncoder)
{
    // The expected values come from the oracle, so this line has to stand before the first use of
    // its data.
    REQUIRE_ORACLE();
    const ::Json::Value& cases = (*spd2_test::oracle())["float24"];
    // A loop over an empty or shortened list would pass without checking much, so the size is
    // asserted first. The ASSERT form leaves the test at once.
    ASSERT_GT(cases.size(), 100u);
    for (const ::Json::Value& c : cases) {
        // Inputs travel as integer bit patterns because JSON numbers have no form for infinities,
        // NaN or an exact float pattern. The bit_cast restores the float without a conversion.
        const float in = std::bit_cast<float>(c["in"].asUInt());
        const uint32_t code = pack_float24(in);
        EXPECT_EQ(code, c["code"].asUInt()) << "input " << in << " (bits 0x" << std::hex << c["in"].asUInt() << ")";
        EXPECT_EQ(bits_of(unpack_float24(code)), c["out"].asUInt()) << "input " << in;
        uint8_t bytes[3];
        pack_float24(in, bytes);
        // The byte form stores the low byte first: code 0x7C0001 becomes 01 00 7C. The uint8_t
        // operands promote to int, so the code is cast to int to compare like with like; 24 bits
        // fit without touching the sign.
        EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16), static_cast<int>(code));
        EXPECT_EQ(bits_of(unpack_float24(bytes)), c["out"].asUInt());
    }
    // These cases start from a code instead of a float, so the decoder is judged alone and an
    // encoder that errs in the matching way can't hide its fault.
    for (const ::Json::Value& c : (*spd2_test::oracle())["float24_decodes"]) {
        EXPECT_EQ(bits_of(unpack_float24(c["code"].asUInt())), c["out"].asUInt()) << "code 0x" << std::hex
                                                                                   << c["code"].asUInt();
    }
}

TEST(Float24, StatedValues)
{
    // The largest finite value, infinity, the sign of zero, and no finite value read as infinity.
    EXPECT_EQ(unpack_float24(0x7FFFFFu), 65535.875f);
    // 0x7FFFFF is exponent field 31 with all 18 mantissa bits set: 2^15 * (2 - 2^-18) = 65535.875.
    // The number is exact in a float, so both directions must hit it without rounding.
    EXPECT_EQ(pack_float24(65535.875f), 0x7FFFFFu);
    EXPECT_EQ(unpack_float24(0x7C0000u), std::numeric_limits<float>::infinity());
    EXPECT_EQ(unpack_float24(0xFC0000u), -std::numeric_limits<float>::infinity());
    // The first power of two past the range: exponent field 31 covers 2^15 up to just below 2^16,
    // so 65536 turns into the infinity code.
    EXPECT_EQ(pack_float24(65536.0f), 0x7C0000u);
    // The format has no code for NaN. A NaN shares the path of the values too large to hold and
    // reads back as infinity.
    EXPECT_EQ(pack_float24(std::numeric_limits<float>::quiet_NaN()), 0x7C0000u);
    EXPECT_EQ(pack_float24(-0.0f), 0x800000u);
    // signbit is needed because EXPECT_EQ against -0.0f would also accept a positive zero.
    EXPECT_TRUE(std::signbit(unpack_float24(0x800000u)));
    // 32768 is 2^15, which would encode as exponent field 31 with mantissa 0, and that is the
    // infinity code 0x7C0000. The mantissa is raised to 1, one step of 2^15 / 2^18 = 0.125, giving
    // 32768.125.
    EXPECT_EQ(unpack_float24(pack_float24(32768.0f)), 32768.125f);
    EXPECT_EQ(unpack_float24(pack_float24(-32768.0f)), -32768.125f);
    // Just below 2^-15 rounds up into the first normal step.
    EXPECT_EQ(unpack_float24(pack_float24(std::nextafter(0.000030517578125f, 0.0f))), 0.000030517578125f);
    EXPECT_EQ(unpack_float24(pack_float24(1.0f)), 1.0f);
}

namespace {

// The branching encoder the integer one replaced, kept as it was to compare every kind of input.
uint32_t branching_float24(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // The sign moves from bit 31 of the float to bit 23 of the code. It is ORed into the result on
    // all three return paths, so small values that round to zero and NaNs keep theirs.
    const uint32_t sign = (bits >> 31) << 23;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    // Exponent field 143 means 2^16. Fields from there to 255 take this branch, so large finite
    // values, infinities and NaNs end in the same code and a NaN's mantissa is dropped.
    if (exponent >= 127 + 16) {
        return sign | (31u << 18);
    }
    // Fields 112 to 142 map to 1 to 31, which is 2^-15 up to just below 2^16. For 1.0f the field
    // is 127, so e is 16 and the code is 16 << 18 = 0x400000.
    if (exponent >= 127 - 15) {
        const uint32_t e = exponent - 111;
        // The five low mantissa bits are cut off, not rounded, so normal values move toward zero
        // and no carry can reach the exponent. 65535.9 therefore gives 0x7FFFFF and not infinity.
        uint32_t m = (bits & 0x7FFFFF) >> 5;
        // Exponent 31 with a zero mantissa is reserved for infinity, so exactly 2^15, and anything
        // whose mantissa is cut to zero there, takes the next code up.
        if (e == 31 && m == 0) {
            m = 1;
        }
        return sign | (e << 18) | m;
    }
    // Below 2^-15 the code is a plain count of steps of 2^-33. Scaling in double is exact for any
    // float in this range, denormals included, so the one rounding is the floor on the next line.
    const double scaled = std::ldexp(std::fabs(static_cast<double>(value)), 33);
    // Halves go up: 2^-34 scales to 0.5 and gives code 1. The float just below 2^-15 scales to
    // 2^18 - 2^-6 and rounds to 2^18, which is exponent field 1 with mantissa 0, so the carry
    // lands on the first normal value without special handling.
    return sign | static_cast<uint32_t>(std::floor(scaled + 0.5));
}

// Every sign and exponent field (zeros, denormals, the small range, its edges, the largest
// finite codes, 2^16 and beyond, infinities and NaNs) with mantissas at every step of 2^13
// plus their neighbours and the cut's edges, then random bit patterns.
std::vector<uint32_t> float24_inputs()
{
    std::vector<uint32_t> inputs;
    // The nine bits of sign and exponent are counted together: 0 to 255 are the positive fields
    // and 256 to 511 the negative ones.
    for (uint32_t sign_exponent = 0; sign_exponent < 512; ++sign_exponent) {
        for (uint32_t step = 0; step < (1u << 23); step += 1u << 13) {
            // 0x1F is the largest pattern the five-bit cut drops whole, and 0x20 the first that
            // survives it. The step leaves the low 13 bits clear, so the OR can't disturb the
            // mantissa above.
            for (const uint32_t low : {0u, 1u, 0x1Fu, 0x20u, 0x21u, 0x7FFu}) {
                inputs.push_back((sign_exponent << 23) | step | low);
            }
        }
        inputs.push_back((sign_exponent << 23) | 0x7FFFFF);
        // 0x7FFFE0 is the smallest mantissa that is cut to the full 0x3FFFF, and 0x7FFFDF below it
        // the largest that gives 0x3FFFE.
        inputs.push_back((sign_exponent << 23) | 0x7FFFE0);
        inputs.push_back((sign_exponent << 23) | 0x7FFFDF);
    }
    // A fixed seed gives the same patterns on each run, since the standard defines this engine's
    // output. With the 512 * (1024 * 6 + 3) patterns above, the list holds 4,195,840 inputs.
    std::mt19937 random(20261215);
    for (int i = 0; i < (1 << 20); ++i) {
        inputs.push_back(static_cast<uint32_t>(random()));
    }
    return inputs;
}

} // namespace

TEST(Float24, IntegerAndVectorEncodersAndStoredValuesAgreeWithTheBranchingEncoder)
{
    const std::vector<uint32_t> inputs = float24_inputs();
    size_t mismatched_codes = 0;
    size_t mismatched_values = 0;
    for (const uint32_t bits : inputs) {
        const float value = std::bit_cast<float>(bits);
        const uint32_t expected = branching_float24(value);
        const Float24Stored both = pack_float24_stored(value);
        // Both scalar paths are held against the branching encoder and not against each other, so
        // a fault they share still shows.
        if (pack_float24(value) != expected || both.code != expected) {
            // The first five mismatches are printed and the others just counted. With over four
            // million inputs, a broken encoder would otherwise bury the log.
            if (++mismatched_codes <= 5) {
                ADD_FAILURE() << "code of bits 0x" << std::hex << bits << ": 0x" << pack_float24(value) << " / 0x"
                              << both.code << ", expected 0x" << expected;
            }
        }
        // The value read back, bit for bit (the sign of zero and infinities included).
        if (bits_of(both.stored) != bits_of(unpack_float24(expected))) {
            if (++mismatched_values <= 5) {
                ADD_FAILURE() << "stored value of bits 0x" << std::hex << bits << ": 0x" << bits_of(both.stored)
                              << ", read back 0x" << bits_of(unpack_float24(expected));
            }
        }
    }
    // The same inputs three at a time through the offsets' vector encoder, each in every lane.
    size_t mismatched_offsets = 0;
    // The window moves by one input, so apart from the two at either end of the list an input
    // passes through all three lanes with changing neighbours. Writing i + 2 < size avoids the
    // unsigned wrap that size - 2 would have on a short list.
    for (size_t i = 0; i + 2 < inputs.size(); ++i) {
        const float in[3] = {std::bit_cast<float>(inputs[i]), std::bit_cast<float>(inputs[i + 1]),
                             std::bit_cast<float>(inputs[i + 2])};
        Offsets24 offsets;
        double stored[3] = {};
        offsets.Set(in[0], in[1], in[2], stored[0], stored[1], stored[2]);
        bool same = true;
        for (int k = 0; k < 3; ++k) {
            const uint32_t expected = branching_float24(in[k]);
            // Lane k occupies bytes 3k to 3k + 2 with the low byte first. Widening to uint32_t
            // before the shifts keeps them unsigned.
            const uint32_t code = uint32_t{offsets.bytes[3 * k]} | (uint32_t{offsets.bytes[3 * k + 1]} << 8) |
                                  (uint32_t{offsets.bytes[3 * k + 2]} << 16);
            // The decoded float widens to double without loss, so the comparison of 64-bit
            // patterns below is strict and also tells 0.0 from -0.0.
            const double read_back = unpack_float24(expected);
            same = same && code == expected && std::bit_cast<uint64_t>(stored[k]) == std::bit_cast<uint64_t>(read_back);
        }
        // The short circuit matters: the counter moves just for windows that differ.
        if (!same && ++mismatched_offsets <= 5) {
            ADD_FAILURE() << "offsets of bits 0x" << std::hex << inputs[i] << ", 0x" << inputs[i + 1] << ", 0x"
                          << inputs[i + 2];
        }
    }
    // The printed failures stop at five, so these totals tell how widespread a mismatch is.
    EXPECT_EQ(mismatched_codes, 0u);
    EXPECT_EQ(mismatched_values, 0u);
    EXPECT_EQ(mismatched_offsets, 0u);
}

namespace {

// The branching decoder the selecting one replaced, kept as it was.
float branching_unpack_float24(uint32_t code)
{
    const uint32_t magnitude = code & 0x7FFFFF;
    // Bit 23 goes back to bit 31, the reverse of the shift in the encoder.
    const uint32_t sign = (code & 0x800000) << 8;
    // Exponent field 0 is the fixed-point range and 31 << 18 is infinity. What remains is a normal
    // number, including field 31 with a nonzero mantissa.
    if ((magnitude >> 18) != 0 && magnitude != (31u << 18)) {
        // Shifting by 5 lines the fields up with a float's, and adding 111 << 23 changes the
        // exponent's base. Code 0x400000 becomes 0x08000000 + 0x37800000 = 0x3F800000, which is
        // 1.0f.
        return std::bit_cast<float>(sign | ((magnitude << 5) + (111u << 23)));
    }
    const float value =
        magnitude == 0x7C0000 ? std::numeric_limits<float>::infinity() : static_cast<float>(magnitude) * 0x1p-33f;
    // Negating works for zero too: code 0x800000 has magnitude 0 and must come back as -0.0.
    return sign != 0 ? -value : value;
}

} // namespace

TEST(Float24, EveryCodeDecodesAsTheBranchingDecoderInEveryPlaceOfTheOffsets)
{
    // All 2^24 codes: both signs of every exponent field, zero, the fixed-point range, the
    // infinities and the largest finite values; through the decoder and through each of the
    // three places of the stored offsets (the neighbours hold other kinds of code).
    size_t mismatched = 0;
    for (uint32_t code = 0; code < (1u << 24); ++code) {
        const uint32_t expected = bits_of(branching_unpack_float24(code));
        bool same = bits_of(unpack_float24(code)) == expected;
        // The slower check by place runs on one code in 64, which includes zero and both
        // infinities, and on the last 64 mantissas of an exponent field, where the largest finite
        // values lie.
        if ((code & 0x3F) == 0 || (code & 0x3FFFF) >= 0x3FFC0) {
            const uint32_t other = code ^ 0x9C0001u; // the other sign, another exponent field
            // Row by row the code under test moves from the first place to the third. Its
            // neighbours are an infinity, the smallest fixed-point code and the flipped code, so a
            // vector decoder that picks one branch for all lanes would be caught.
            const uint32_t lanes[3][3] = {{code, other, 0x7C0000u}, {0x000001u, code, other}, {other, 0xFC0000u, code}};
            for (int place = 0; place < 3; ++place) {
                Offsets24 offsets;
                for (int k = 0; k < 3; ++k) {
                    for (int b = 0; b < 3; ++b) {
                        offsets.bytes[3 * k + b] = static_cast<uint8_t>(lanes[place][k] >> (8 * b));
                    }
                }
                double read[3] = {};
                offsets.Get(read[0], read[1], read[2]);
                for (int k = 0; k < 3; ++k) {
                    // The neighbours are checked as well as the code itself, so one lane spoiling
                    // another is noticed.
                    const double want = branching_unpack_float24(lanes[place][k]);
                    same = same && std::bit_cast<uint64_t>(read[k]) == std::bit_cast<uint64_t>(want);
                }
            }
        }
        if (!same && ++mismatched <= 5) {
            ADD_FAILURE() << "code 0x" << std::hex << code << " reads 0x" << bits_of(unpack_float24(code))
                          << ", expected 0x" << expected;
        }
    }
    EXPECT_EQ(mismatched, 0u);
}

TEST(Float24, OffsetsSetWithTheirStoredValuesMatchSetThenGet)
{
    // Doubles beyond the float range, the double-to-float rounding edges and special values.
    std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, 3.5e38, -3.5e38, 65535.9, -65536.0,
                                  32768.0, 0x1p-15, std::nextafter(0x1p-15, 0.0), 0x1p-34, 0x1.8p-34,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    // The float range's end: just above the largest float a conversion rounds down to it, from
    // half a step above up to infinity.
    for (const double edge : {static_cast<double>(std::numeric_limits<float>::max()), 0x1.fffffeffffffffp127,
                              0x1.ffffffp127, std::nextafter(0x1.ffffffp127, 0.0), 0x1p128}) {
        values.push_back(edge);
        values.push_back(-edge);
    }
    // Both seeds are fixed for repeatable runs, but the standard leaves the distribution's
    // algorithm open, so the metres may differ between standard libraries.
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> metres(-300.0, 300.0);
    for (int i = 0; i < 20000; ++i) {
        // Ordinary distances alternate with raw 64-bit patterns, so a window of three values mixes
        // the two kinds in one call.
        values.push_back(metres(random));
        values.push_back(std::bit_cast<double>(random()));
    }
    for (size_t i = 0; i + 2 < values.size(); ++i) {
        Offsets24 plain;
        plain.Set(values[i], values[i + 1], values[i + 2]);
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        plain.Get(x, y, z);
        Offsets24 fused;
        // These start at 1.0 while x, y and z start at 0.0, so a lane that neither call writes
        // fails the comparison.
        double sx = 1.0;
        double sy = 1.0;
        double sz = 1.0;
        fused.Set(values[i], values[i + 1], values[i + 2], sx, sy, sz);
        // Nine bytes are the three 3-byte codes. ASSERT ends the test at the first window that
        // differs.
        ASSERT_EQ(std::memcmp(plain.bytes, fused.bytes, 9), 0) << values[i] << " " << values[i + 1] << " " << values[i + 2];
        ASSERT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(sx)) << values[i];
        ASSERT_EQ(std::bit_cast<uint64_t>(y), std::bit_cast<uint64_t>(sy)) << values[i + 1];
        ASSERT_EQ(std::bit_cast<uint64_t>(z), std::bit_cast<uint64_t>(sz)) << values[i + 2];
    }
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
        // Both widths are copied into the same int32_t array, so the checks and the unpacking
        // below serve either one.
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
        // The resolution that comes back may be coarser than the one asked for, since packing
        // steps up when a value doesn't fit.
        EXPECT_EQ(resolution, c["resolution"].asUInt()) << what;
        double u[3];
        // Unpacking must use the resolution reached, not the requested bits: 32.767 asked for in
        // millimetres is stored as 3277 centimetres, and read as millimetres it would be ten times
        // too small.
        UnpackOffsets(packed[0], packed[1], packed[2], resolution, u[0], u[1], u[2]);
        for (int i = 0; i < 3; ++i) {
            // Exact equality is intended, so a change in the order of the arithmetic that moves
            // the last bit fails here.
            EXPECT_EQ(u[i], spd2_test::real(c["unpacked"][i])) << what << " unpacked " << i;
        }
    }
    // These integers and resolution bits go straight into the unpacker, so it is also tested on
    // combinations that no packing call above has to produce.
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
    // 327.674 m is 32767.4 cm, over 32767, so it steps to decimetres and 3276.74 rounds to 3277.
    // 40000 m is too large even in metres, the last step, and is clamped. At large height one
    // value fills y and z in centimetres: -1234.567 m rounds to -123457 = -3 * 32767 - 25156.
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
    // The two parts join as (-3 * 32767 - 25156) / 100. The near comparison allows for the last
    // bits of the scaling.
    EXPECT_DOUBLE_EQ(z, -1234.57);
    // With resolution bits it doesn't know, the unpacker writes zeros. z still holds -1234.57 from
    // the call above, so the check shows that the outputs are really overwritten.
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
    // The lower limit is the negated upper one, not -2147483648, so the range is symmetric. The
    // 16-bit form does the same with -32767.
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
    // 200 is 2.0 m in centimetres, so the NaNs on both sides neither disturb this value nor push
    // it to a coarser unit.
    EXPECT_EQ(not_a_number.y, 200);
    EXPECT_EQ(not_a_number.z, 0);
    EXPECT_EQ(PackOffsets16(0.0, 0.0, nan, Resolution::kLargeHeight).z, 0);
    // Large height beyond what 16 bits split over two integers hold: the largest held value.
    const PackedOffsets16 high = PackOffsets16(0.0, 0.0, 1e12, Resolution::kLargeHeight);
    // The low part counts up to 32766 before the high part moves, so the largest pair is 32767 *
    // 32767 + 32766 = 1073709055 cm, about 10737 km.
    EXPECT_EQ(high.y, 32767);
    EXPECT_EQ(high.z, 32766);
}

TEST(PackedOffsets, ResolutionCodes)
{
    const uint32_t bits[] = {Resolution::kMillimetre, Resolution::kCentimetre, Resolution::kDecimetre,
                             Resolution::kMetre, Resolution::kLargeHeight};
    // Codes start at 1, so code n belongs to entry n - 1. Checking both directions shows that the
    // two functions undo each other for these five.
    for (uint8_t code = 1; code <= 5; ++code) {
        EXPECT_EQ(ResolutionFromCode(code), bits[code - 1]);
        EXPECT_EQ(CodeFromResolution(bits[code - 1]), code);
    }
    // 0 and 6 lie just outside the valid codes and give 0, which stands for no resolution.
    EXPECT_EQ(ResolutionFromCode(0), 0u);
    EXPECT_EQ(ResolutionFromCode(6), 0u);
    // Bits without a known resolution fall back to code 2, the centimetre one. A round trip
    // through the code therefore doesn't keep such bits.
    EXPECT_EQ(CodeFromResolution(0x11000000), 2);
    EXPECT_EQ(CodeFromResolution(0x00040000 | Resolution::kMetre), 4); // other status bits ignored
}
