// Locale-independent number reading: strtod in the "C" locale is the oracle for what is read and
// where reading stops; under a comma locale (de_DE.UTF-8, which scripts/install-deps.sh makes)
// the results stay those of the "C" locale while strtod's change.
#include "foundation/base/c_number.h"

#include "testing/numeric_locale.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace c_number_test {

void expect_like_strtod(const std::string& text)
{
    char* strtod_end = nullptr;
    const double want = std::strtod(text.c_str(), &strtod_end);
    const char* stop = nullptr;
    const double got = read_c_double(text.c_str(), &stop);
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << text;
    } else {
        EXPECT_EQ(got, want) << text;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << text;
    }
    EXPECT_EQ(stop - text.c_str(), strtod_end - text.c_str()) << text;
}

TEST(CNumber, ReadsAsStrtodInTheCLocale)
{
    for (const char* text :
         {"298.257223563", "  -2.5e3xyz", "+7", "-+1", "--1", "+-1", ".5", "5.", "-.e1", "e5", "", "  ", "1e400",
          "-1e400", "1e-400", "4.9e-324", "2.2250738585072011e-308", "0x1.8p1", "0x", "0X10", "-0x1p-2000", "0x1p5000",
          "inf", "-Infinity", "INFx", "nan", "nan(0x1)", "-0", "0.000000000000000000000000000001e-300", "12,5",
          "\t\n\v\f\r 3", "1e", "1e+", "1e-5z", "123456789012345678901234567890"}) {
        expect_like_strtod(text);
    }
    // Random decimal texts, some with surplus digits and extreme exponents.
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        const double mantissa = std::uniform_real_distribution<double>(-10.0, 10.0)(random);
        const int exponent = std::uniform_int_distribution<int>(-330, 330)(random);
        const int digits = std::uniform_int_distribution<int>(1, 25)(random);
        std::snprintf(text, sizeof text, "%.*fe%d", digits, mantissa, exponent);
        expect_like_strtod(text);
    }
}

TEST(CNumber, BoundsAndOutOfRange)
{
    const std::string text = "12.5e3 and more";
    const char* stop = nullptr;
    EXPECT_EQ(read_c_double(text.data(), text.data() + 4, &stop), 12.5);
    EXPECT_EQ(stop, text.data() + 4);
    bool out_of_range = false;
    EXPECT_EQ(read_c_double("-1e999", nullptr, &out_of_range), -HUGE_VAL);
    EXPECT_TRUE(out_of_range);
    EXPECT_EQ(read_c_double("1e-999", nullptr, &out_of_range), 0.0);
    EXPECT_TRUE(out_of_range);
    EXPECT_EQ(read_c_double("1e99", nullptr, &out_of_range), 1e99);
    EXPECT_FALSE(out_of_range);
}

TEST(CNumber, CommaLocaleChangesNothing)
{
    vexlo_test::numeric_locale comma;
    VEXLO_REQUIRE_ORACLE(comma.active(), "the de_DE.UTF-8 locale (scripts/install-deps.sh makes it)");
    // The locale is in force: strtod now stops at the '.'.
    EXPECT_EQ(std::strtod("298.257223563", nullptr), 298.0);
    EXPECT_EQ(read_c_double("298.257223563"), 298.257223563);
    EXPECT_EQ(read_c_double("12,5"), 12.0);
}

} // namespace c_number_test
