/*
 * Checks the text comparisons and searches that can ignore case, white space or punctuation. Only
 * ASCII letters fold, and bytes above 0x7F are compared as they are. Most tables run each row with
 * and without case folding, so a row shows both what must match and what must not. The character
 * classes underneath are checked separately against the C library.
 */
#include "foundation/text/string_compare.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

TEST(StringCompare, EqualsAndNormalized)
{
    struct Case {
        std::string a, b;
        bool exact, folded;
    };
    // "@" and "`" differ by 0x20, just as "A" and "a" do, so folding by that bit alone would
    // wrongly join them. The rows with a zero byte give their length explicitly and show that
    // comparison goes on past the zero.
    const Case cases[] = {
        {"WGS 84", "wgs 84", false, true},
        {"", "", true, true},
        {"abc", "abcd", false, false},
        {"\xC3\xA9", "\xC3\x89", false, false}, // é and É in UTF-8 never fold
        {"[@`{", "[@`{", true, true},
        {"@", "`", false, false},               // neighbours of the letters are not letters
        {"[", "{", false, false},
        {std::string("a\0b", 3), std::string("A\0B", 3), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + "|" + c.b);
        EXPECT_EQ(equals(c.a, c.b, false), c.exact);
        EXPECT_EQ(equals(c.a, c.b, true), c.folded);
    }

    struct Normalized {
        std::string a, b;
        bool ignore_case, white, punct, want;
    };
    // Each flag drops its class from both texts before comparing. "WGS-84" and "WGS 84" need both
    // flags: dropping only white space leaves "WGS-84" against "WGS84".
    const Normalized normalized[] = {
        {"WGS 84", "WGS84", false, true, false, true},
        {"WGS 84", "WGS84", false, false, false, false},
        {"D_WGS_1984", "DWGS1984", false, false, true, true},
        {"WGS-84", "WGS 84", false, true, false, false},
        {"WGS-84", "WGS 84", false, false, true, false},
        {"WGS-84", "WGS 84", false, true, true, true},
        {"w g\ts\n8\v4\f\r", "WGS84", true, true, false, true},
        {"wgs 84", "WGS84", false, true, false, false},
        {"a\xC2\xA0" "b", "ab", false, true, true, false}, // bytes above 0x7F are neither class
    };
    for (const Normalized& c : normalized) {
        SCOPED_TRACE(c.a + "|" + c.b);
        EXPECT_EQ(equals_normalized(c.a, c.b, c.ignore_case, c.white, c.punct), c.want);
    }
}

// Exactly 32 punctuation and 6 white-space characters, as the classic C classification has.
TEST(StringCompare, ClassesMatchTheClassicLocale)
{
    // The C functions are asked only about values below 128; above that the expected answer is
    // fixed here, as no class and no case change.
    for (unsigned c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(text_ascii::is_space(c), c < 128 && std::isspace(static_cast<int>(c)) != 0);
        EXPECT_EQ(text_ascii::is_punct(c), c < 128 && std::ispunct(static_cast<int>(c)) != 0);
        EXPECT_EQ(text_ascii::to_upper(c), c < 128 ? static_cast<unsigned>(std::toupper(static_cast<int>(c))) : c);
    }
}

TEST(StringCompare, PairsAndSearches)
{
    // An empty text in a pair prevents a match, even when both pairs are identical.
    EXPECT_FALSE(matches_pair("", "", "", "", false));
    EXPECT_FALSE(matches_pair("x", "", "x", "", false));
    // The two pairs may match in either order, but both members have to match.
    EXPECT_TRUE(matches_pair("x", "y", "y", "x", false));
    EXPECT_TRUE(matches_pair("x", "y", "x", "y", false));
    EXPECT_TRUE(matches_pair("X", "y", "x", "Y", true));
    EXPECT_FALSE(matches_pair("X", "y", "x", "Y", false));
    // The first two texts equal each other once case is ignored, and that alone is a match,
    // although neither is "a" or "b".
    EXPECT_TRUE(matches_pair("same", "SAME", "a", "b", true));
    EXPECT_FALSE(matches_pair("x", "y", "x", "z", false));

    struct Case {
        std::string text, part;
        bool exact, folded;
    };
    // An empty part is found in any text, even an empty one. In "xxaXAb" the search for "xab"
    // fails after "xa" at index 1 and must still find the match at index 3.
    const Case cases[] = {
        {"anything", "", true, true},
        {"", "", true, true},
        {"", "a", false, false},
        {"GRS 1980", "grs", false, true},
        {"GRS 1980", "S 19", true, true},
        {"ab", "abc", false, false},
        {"xxaXAb", "xab", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + "|" + c.part);
        EXPECT_EQ(contains(c.text, c.part, false), c.exact);
        EXPECT_EQ(contains(c.text, c.part, true), c.folded);
    }

    const std::vector<std::string> none;
    const std::vector<std::string> parts = {"wgs", "84"};
    // The third argument asks for all parts (true) or any part (false), the fourth ignores case.
    // With no parts, "all" holds and "any" does not.
    EXPECT_TRUE(contains_all_or_any("WGS 84", none, true, false));
    EXPECT_FALSE(contains_all_or_any("WGS 84", none, false, false));
    EXPECT_TRUE(contains_all_or_any("WGS 84", parts, true, true));
    // Without folding "wgs" is missing, which fails "all"; the "any" check below still passes
    // through "84".
    EXPECT_FALSE(contains_all_or_any("WGS 84", parts, true, false));
    EXPECT_TRUE(contains_all_or_any("WGS 84", parts, false, false));
    EXPECT_FALSE(contains_all_or_any("ETRS", parts, false, true));
}

TEST(StringCompare, PrefixesAndSuffixes)
{
    EXPECT_FALSE(starts_with("abc", "abcd", false));
    EXPECT_TRUE(starts_with("abc", "", false));
    EXPECT_TRUE(starts_with("", "", false));
    EXPECT_TRUE(starts_with("Abc", "aB", true));
    EXPECT_FALSE(starts_with("Abc", "aB", false));
    EXPECT_TRUE(ends_with("Datum.dat", ".DAT", true));
    EXPECT_FALSE(ends_with("Datum.dat", ".DAT", false));
    // A suffix longer than the text is simply no match.
    EXPECT_FALSE(ends_with("at", "dat", true));
    EXPECT_TRUE(ends_with("x", "", false));

    const std::vector<std::string> none;
    const std::vector<std::string> list = {".gtx", ".BIN"};
    // An empty list matches nothing, unlike an empty prefix or suffix, which always matches.
    EXPECT_FALSE(starts_with_any("abc", none, false));
    EXPECT_FALSE(ends_with_any("abc", none, false));
    EXPECT_TRUE(ends_with_any("geoid.bin", list, true));
    EXPECT_FALSE(ends_with_any("geoid.bin", list, false));
    EXPECT_TRUE(starts_with_any("ETRS89", {"WGS", "etrs"}, true));
    EXPECT_FALSE(starts_with_any("ETRS89", {"WGS", "etrs"}, false));
}

} // namespace
