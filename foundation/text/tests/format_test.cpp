#include "foundation/text/format.h"

#include <gtest/gtest.h>

namespace {

// The format attribute rejects a literal empty format; a non-literal one is allowed.
std::string format_through(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = format_string_v(fmt, args);
    va_end(args);
    return out;
}

TEST(FormatString, EmptyResults)
{
    EXPECT_EQ(format_through(""), "");
    EXPECT_EQ(format_string("%s", ""), "");
}

TEST(FormatString, ValuesAndLongResults)
{
    EXPECT_EQ(format_string("%s-%d", "abc", 7), "abc-7");
    EXPECT_EQ(format_string("%.1lf", 2.25), "2.2"); // round-half-even of the binary value, '.' always
    const std::string big(5000, 'x');
    EXPECT_EQ(format_string("[%s]", big.c_str()), "[" + big + "]");
}

TEST(FormatString, ArgumentListIsReadTwiceSafely)
{
    EXPECT_EQ(format_through("%d %s %.3f", 12, "mid", 0.5), "12 mid 0.500");
}

} // namespace
