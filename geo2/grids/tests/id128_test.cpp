// 128-bit model identifiers against Python's arbitrary-precision integers as the oracle of the
// hexadecimal forms.
#include "grid_fixtures.h"

#include "geo2/grids/id128.h"

#include "foundation/data/hex_error.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Vexlo::geo2;

// One Python run prints a line per text in list order, so each extraction in the loop below pairs
// with its own text.
TEST(id128, hex_text_against_python)
{
    const std::vector<std::string> texts = {
        "", "0", "f", "DeadBeef", "0123456789abcdefABCDEF",
        "ffffffffffffffffffffffffffffffff", "1ffffffffffffffffffffffffffffffff0", // 33 digits: the last 32 count
        "00000000000000010000000000000000", "8000000000000000000000000000000000000001",
    };
    // The command wraps the script in double quotes, so its Python strings use single ones.
    std::string script = "for t in [";
    for (const std::string& t : texts) {
        script += "'" + t + "',";
    }
    script += "]:\n    print('%032x' % (int(t or '0', 16) % (1 << 128)))\n";
    bool ok = false;
    std::istringstream want(::oracle::run("'" + ::oracle::interpreter() + "' -c \"" + script + "\"", ok));
    ASSERT_TRUE(ok) << "python3 is missing";
    for (const std::string& t : texts) {
        std::string expected;
        want >> expected;
        const id128 id = id128_from_hex(t);
        EXPECT_EQ(id128_to_hex(id), expected) << t;
        // Digits 24 to 31 are the low 32 bits; the cast makes ffffffff -1.
        EXPECT_EQ(id128_low(id), static_cast<int32_t>(std::stoul(expected.substr(24), nullptr, 16))) << t;
    }
}

TEST(id128, integers_and_illegal_characters)
{
    // The sign fills only the low 64 bits.
    EXPECT_EQ(id128_to_hex(id128_from_int(-1)), "0000000000000000ffffffffffffffff");
    EXPECT_EQ(id128_low(id128_from_int(-1)), -1);
    EXPECT_EQ(id128_from_int(42), id128_from_hex("2A"));
    // Python's int would accept the first three in base 16, so these cases need expectations of
    // their own.
    for (const char* bad : {"-1", " 1", "0x10", "1g", "\xc3\xa9"}) {
        EXPECT_THROW(id128_from_hex(bad), Vexlo::hex_error) << bad;
    }
    try {
        id128_from_hex("z");
    } catch (const Vexlo::hex_error& e) {
        EXPECT_STREQ(e.what(), "illegal character in hex conversion");
    }
}
