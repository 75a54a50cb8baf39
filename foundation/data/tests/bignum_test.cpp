#include "foundation/data/bignum.h"
#include "foundation/data/hex_error.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"

#include <cstdio>
#include <sstream>

using Vexlo::crypto::bignum;
using Vexlo::crypto::byte_string;

namespace {

bignum dec(const char* s) { return bignum(s, 10); }
std::string str(const bignum& b) { return b.to_string(10); }

TEST(Bignum, TextForms)
{
    EXPECT_TRUE(bignum("-0", 10).is_zero());
    EXPECT_FALSE(bignum("-0", 10).is_negative());
    EXPECT_TRUE(bignum("00000000", 16).is_zero());
    const bignum h("123456789ABCDEF0", 16);
    ASSERT_EQ(h.limb_count(), 2u);
    EXPECT_EQ(h.limbs()[0], 0x9ABCDEF0u);
    EXPECT_EQ(h.limbs()[1], 0x12345678u);
    EXPECT_EQ(bignum("abcdef123", 16).to_string(16), "ABCDEF123");
    EXPECT_EQ(bignum(-7).to_string(10), "-7");
    EXPECT_EQ(bignum(0).to_string(10), "0");
    EXPECT_EQ(bignum(35).to_string(36), "Z");
    EXPECT_EQ(bignum("-zz", 36).to_string(36), "-ZZ");
}

TEST(Bignum, StrayDigitsAreRejected)
{
    EXPECT_THROW(bignum("12x4", 10), std::invalid_argument);
    EXPECT_THROW(bignum("19", 8), std::invalid_argument);
    EXPECT_THROW(bignum("0G", 16), Vexlo::hex_error);
    EXPECT_THROW(bignum(" 1", 10), std::invalid_argument);
}

TEST(Bignum, DivisionIsEuclidean)
{
    struct Case { const char* v; const char* d; const char* q; const char* r; };
    const Case cases[] = {
        {"7", "3", "2", "1"},
        {"-7", "3", "-3", "2"},
        {"7", "-3", "-2", "1"},
        {"-7", "-3", "3", "2"},
        {"-5", "4294967297", "-1", "4294967292"}, // longer divisor: remainder 2^32 - 4
        {"7", "1", "7", "0"},
        {"-7", "-1", "7", "0"},
        {"0", "5", "0", "0"},
    };
    for (const auto& c : cases) {
        bignum q, r;
        dec(c.v).divmod(dec(c.d), q, r);
        EXPECT_EQ(str(q), c.q) << c.v << " / " << c.d;
        EXPECT_EQ(str(r), c.r) << c.v << " % " << c.d;
    }
    bignum q, r;
    EXPECT_THROW(bignum(7).divmod(bignum(0), q, r), bignum::divide_by_zero);
    EXPECT_THROW(Vexlo::crypto::mod(bignum(7), bignum(0)), bignum::divide_by_zero);
    // The value may be its own quotient or remainder.
    bignum v = dec("100000000000000000000");
    v.divide(dec("3"));
    EXPECT_EQ(str(v), "33333333333333333333");
    v.modulo(dec("1000"));
    EXPECT_EQ(str(v), "333");
}

TEST(Bignum, RootsPowersAndShifts)
{
    bignum p(1u);
    p.shift_left(40);
    EXPECT_EQ(str(Vexlo::crypto::isqrt(p)), "1048576");
    EXPECT_EQ(str(Vexlo::crypto::isqrt(bignum(15))), "3");
    EXPECT_EQ(str(Vexlo::crypto::isqrt(bignum(16))), "4");
    EXPECT_TRUE(Vexlo::crypto::isqrt(bignum(0)).is_zero());
    EXPECT_EQ(str(Vexlo::crypto::powmod(bignum(4), bignum(13), bignum(497))), "445");
    EXPECT_EQ(str(Vexlo::crypto::powmod(bignum(4), bignum(0), bignum(1))), "1");
    EXPECT_EQ(str(Vexlo::crypto::pow(bignum(2), bignum(100))), "1267650600228229401496703205376");
    bignum one(1u);
    one.shift_left(33);
    EXPECT_EQ(str(one), "8589934592");
    bignum small(5);
    small.shift_right(64);
    EXPECT_TRUE(small.is_zero());
    bignum m1(-1);
    m1.increment();
    EXPECT_TRUE(m1.is_zero());
    EXPECT_FALSE(m1.is_negative());
    bignum z;
    z.decrement();
    EXPECT_EQ(str(z), "-1");
}

TEST(Bignum, GcdInverseAndCasts)
{
    auto [x, y, g] = Vexlo::crypto::extended_gcd(bignum(240), bignum(46));
    EXPECT_EQ(str(x), "-9");
    EXPECT_EQ(str(y), "47");
    EXPECT_EQ(str(g), "2");
    EXPECT_EQ(str(Vexlo::crypto::modular_multiplicative_inverse(bignum(3), bignum(11))), "4");
    EXPECT_EQ(str(Vexlo::crypto::modular_multiplicative_inverse(bignum(7), bignum(11))), "-3");
    EXPECT_THROW(Vexlo::crypto::modular_multiplicative_inverse(bignum(6), bignum(9)), std::logic_error);
    EXPECT_THROW(dec("2147483648").to_int(), bignum::out_of_bounds);
    EXPECT_THROW(dec("-2147483648").to_int(), bignum::out_of_bounds);
    EXPECT_EQ(dec("-2147483647").to_int(), -2147483647);
    EXPECT_EQ(bignum(-5).to_uint(), 5u);
    EXPECT_THROW(dec("4294967296").to_uint(), bignum::out_of_bounds);
    EXPECT_TRUE(bignum(-5).equals(5u));
    EXPECT_FALSE(bignum(5).equals(-5));
    EXPECT_TRUE(bignum(-5).equals(-5));
    EXPECT_EQ(str(bignum(INT32_MIN)), "-2147483648");
}

TEST(Bignum, ByteStrings)
{
    using namespace Vexlo::crypto;
    EXPECT_EQ(bytes_from_hex("ABC"), (byte_string{0x0A, 0xBC}));
    EXPECT_THROW(bytes_from_hex("0G"), Vexlo::hex_error);
    EXPECT_EQ(bytes_to_hex({0x0A, 0xBC}), "0ABC");
    EXPECT_EQ(bytes_compare({0x01}, {0x01, 0x00}), 1);
    EXPECT_EQ(bytes_compare({0x02}, {0x01, 0xFF}), -1);
    EXPECT_EQ(bytes_compare({0x80}, {0x80}), 0);
    EXPECT_TRUE(bytes_test_bit({0x80, 0x01}, 0));
    EXPECT_TRUE(bytes_test_bit({0x80, 0x01}, 15));
    EXPECT_FALSE(bytes_test_bit({0x80, 0x01}, 16));
    byte_string data{1, 2, 3, 4, 5};
    bytes_xor_cycled(data, {0xFF, 0x0F});
    EXPECT_EQ(data, (byte_string{0xFE, 0x0D, 0xFC, 0x0B, 0xFA}));
    bignum b;
    const uint8_t raw[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    b.set_bytes(raw, sizeof raw);
    EXPECT_EQ(b.to_string(16), "102030405");
    EXPECT_EQ(bytes_of(b), (byte_string{0x01, 0x02, 0x03, 0x04, 0x05}));
    EXPECT_TRUE(bytes_of(bignum()).empty());
}

#ifdef VEXLO_PYTHON3
// Python's integers as the oracle over random operands of up to ~600 bits, both signs.
TEST(Bignum, AgreesWithPythonIntegers)
{
    VEXLO_REQUIRE_PYTHON();
    const char* script =
        "import random, math\n"
        "random.seed(20261213)\n"
        "def rnd():\n"
        "    v = random.getrandbits(random.choice([1, 31, 32, 33, 64, 65, 200, 600]))\n"
        "    return -v if random.random() < 0.4 else v\n"
        "for _ in range(300):\n"
        "    a, b = rnd(), rnd()\n"
        "    if b == 0: b = 3\n"
        "    r = a % abs(b); q = (a - r) // b\n"
        "    m = abs(rnd()) + 2; e = abs(rnd()) % 5000\n"
        "    print(a, b, a + b, a - b, a * b, q, r, math.isqrt(abs(a)), pow(abs(a), e, m), e, m, format(abs(a), 'X'))\n";
    const std::string out = oracle::python(script);
    std::istringstream lines(out);
    std::string a, b, sum, diff, prod, q, r, root, pm, e, m, hex;
    int count = 0;
    while (lines >> a >> b >> sum >> diff >> prod >> q >> r >> root >> pm >> e >> m >> hex) {
        ++count;
        const bignum A = dec(a.c_str()), B = dec(b.c_str());
        bignum s(A); s.add(B);
        EXPECT_EQ(str(s), sum);
        bignum d(A); d.subtract(B);
        EXPECT_EQ(str(d), diff);
        bignum p(A); p.multiply(B);
        EXPECT_EQ(str(p), prod);
        bignum qq, rr;
        A.divmod(B, qq, rr);
        EXPECT_EQ(str(qq), q) << a << " / " << b;
        EXPECT_EQ(str(rr), r) << a << " % " << b;
        bignum absA(A);
        if (absA.is_negative()) absA.multiply(bignum(-1));
        EXPECT_EQ(str(Vexlo::crypto::isqrt(absA)), root);
        EXPECT_EQ(str(Vexlo::crypto::powmod(absA, dec(e.c_str()), dec(m.c_str()))), pm);
        EXPECT_EQ(absA.to_string(16), hex);
        EXPECT_EQ(str(bignum(hex, 16)), str(absA));
    }
    EXPECT_EQ(count, 300);
}
#endif

} // namespace
