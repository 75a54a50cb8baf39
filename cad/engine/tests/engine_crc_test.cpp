// The project body's CRC against Python's zlib.crc32, over the lengths and alignments where the
// wide and narrow folded paths hand over to each other and to the byte loop, and over bodies
// checked in pieces.
#include "cad/engine/engine_crc.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bytes of a fixed pseudo-random sequence with a run of zeros and one of 0xFF in the middle.
std::vector<uint8_t> crc_test_bytes()
{
    std::vector<uint8_t> bytes(70000);
    uint32_t state = 12345;
    for (size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    std::fill(bytes.begin() + 30000, bytes.begin() + 31000, uint8_t{0});
    std::fill(bytes.begin() + 31000, bytes.begin() + 32000, uint8_t{0xFF});
    return bytes;
}

} // namespace

TEST(ProjectBodyCrc, AgreesWithZlibWholeAndInPiecesAtEveryAlignment)
{
    VEXLO_REQUIRE_PYTHON();
    const std::vector<uint8_t> bytes = crc_test_bytes();
    struct Span {
        size_t offset, length;
    };
    std::vector<Span> spans;
    for (const size_t offset : {0, 1, 3, 8, 13, 29950}) {
        for (const size_t length : {0, 1, 7, 8, 15, 16, 17, 48, 63, 64, 65, 79, 80, 127, 128, 129, 143, 255, 256, 257,
                                    271, 320, 511, 512, 513, 1000, 2047, 4111, 39999}) {
            spans.push_back({offset, length});
        }
    }
    spans.push_back({0, bytes.size()});
    std::vector<std::string> input{vexlo_test::to_hex(std::string(bytes.begin(), bytes.end()))};
    for (const Span& s : spans) {
        input.push_back(std::to_string(s.offset) + " " + std::to_string(s.length));
    }
    const std::vector<std::string> expected = vexlo_test::run_python(
        "import sys, zlib\n"
        "data = bytes.fromhex(sys.stdin.readline().strip())\n"
        "for line in sys.stdin:\n"
        "    o, n = map(int, line.split())\n"
        "    print(zlib.crc32(data[o:o + n]))\n",
        input);
    ASSERT_EQ(expected.size(), spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
        const uint8_t* data = bytes.data() + spans[k].offset;
        const size_t n = spans[k].length;
        const uint32_t want = static_cast<uint32_t>(std::stoul(expected[k]));
        const std::string where = "offset " + std::to_string(spans[k].offset) + " length " + std::to_string(n);
        EXPECT_EQ(Vexlo::TmEngine::crc32(0, data, n), want) << where;
        EXPECT_EQ(Vexlo::TmEngine::crc32_tables(0, data, n), want) << where;
        // In three pieces, cut where neither piece is a whole number of folds.
        const size_t a = n / 3;
        const size_t b = a + (n - a) / 2 + (n - a > 1 ? 1 : 0);
        uint32_t c = Vexlo::TmEngine::crc32(0, data, a);
        c = Vexlo::TmEngine::crc32(c, data + a, b - a);
        c = Vexlo::TmEngine::crc32(c, data + b, n - b);
        EXPECT_EQ(c, want) << where << " in pieces";
    }
}
