/*
 * Checks CString through its public calls: building, formatting, slicing, searching, editing,
 * comparing, raw buffer access and conversion from UTF-16. The tests build their own strings, so
 * nothing passes from one to the next; the code page variable set near the end is unset again in
 * the same test. The table tests run their calls while the table is being filled and compare
 * afterwards, printing the row index on failure. Misuse goes through thrown_cause, where 0 means
 * that the expected exception type arrived with no cause to report.
 */
#include "platform/mfc/cstring.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

namespace {

TEST(CString, StoresLengthAndEmbeddedZeroBytes)
{
    // The explicit length carries the text past the zero byte: a, b, zero, c, d. Mid(3) therefore
    // starts at the c, just behind the zero.
    const CString s("ab\0cd", 5);
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s.view(), std::string_view("ab\0cd", 5));
    EXPECT_STREQ(s.GetString(), "ab"); // the C view stops at the zero byte
    EXPECT_EQ((s + "x").GetLength(), 6);
    EXPECT_EQ(s.Mid(3).view(), "cd");
    EXPECT_EQ(s.Right(2).view(), "cd");
    // A null pointer gives an empty string, and so does the negative repeat count below.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(CString('x', 3), "xxx");
    EXPECT_TRUE(CString('x', -1).IsEmpty());
}

TEST(CString, FormatsLikePrintfInTheCLocale)
{
    struct Case {
        std::string got;
        const char* expected;
    };
    // The result is copied into a std::string because the view refers to a CString that ends with
    // the lambda.
    auto f = [](auto... args) {
        CString s;
        s.Format(args...);
        return std::string(s.view());
    };
    // Exact ties round to even, so 2.5 gives 2 and 2.25 gives 2.2. The double nearest to 0.0005
    // lies slightly above it, which is why -0.0005 becomes -0.001 at three decimals.
    const Case cases[] = {
        {f("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, 42, 42), "42|   42|42   |00042|+42"},
        {f("%u %x %X %#x %o", 4000000000u, 255u, 255u, 255u, 8u), "4000000000 ff FF 0xff 10"},
        {f("%.2f %.0f %e %g %g", 3.14159, 2.5, 12345.678, 0.0001, 1e20), "3.14 2 1.234568e+04 0.0001 1e+20"},
        {f("%.3lf %10.4f %-8.1f|", -0.0005, 1.5, 2.25), "-0.001     1.5000 2.2     |"},
        {f("%s-%c-%%-%5s-%-3s|", "ab", 'Z', "r", "l"), "ab-Z-%-    r-l  |"},
        {f("%lld %llu", -9000000000LL, 18000000000000000000ULL), "-9000000000 18000000000000000000"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].expected) << i;
    }

    // Long output must not be cut at a fixed size: 10000 letters plus the two brackets make 10002.
    CString big;
    const std::string long_text(10000, 'q');
    big.Format("<%s>", long_text.c_str());
    EXPECT_EQ(big.GetLength(), 10002);
    big.AppendFormat("%d", 7);
    EXPECT_EQ(big.Right(2), ">7");
}

TEST(CString, SubTextsClampLikeTheClassicClass)
{
    const CString s("abcdef");
    struct Case {
        CString got;
        const char* expected;
    };
    // Out-of-range arguments are clamped instead of failing. Mid(-3, 2) moves the start to 0 but
    // keeps the count of 2, giving "ab"; Mid(4, 10) is cut to the two characters left.
    // SpanIncluding stops at the first character outside the set, SpanExcluding at the first one
    // inside it.
    const Case cases[] = {
        {s.Mid(2), "cdef"},      {s.Mid(2, 2), "cd"},    {s.Mid(-3, 2), "ab"},  {s.Mid(4, 10), "ef"},
        {s.Mid(6), ""},          {s.Mid(9, 1), ""},      {s.Mid(1, -1), ""},    {s.Left(2), "ab"},
        {s.Left(-1), ""},        {s.Left(99), "abcdef"}, {s.Right(2), "ef"},    {s.Right(99), "abcdef"},
        {s.Right(-5), ""},       {s.SpanIncluding("bac"), "abc"},               {s.SpanIncluding("x"), ""},
        {s.SpanExcluding("dx"), "abc"},                  {s.SpanExcluding("q"), "abcdef"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].expected) << i;
    }
}

TEST(CString, Searches)
{
    const CString s("a,b;;c,b");
    EXPECT_EQ(s.Find(','), 1);
    // The search starts at the given index, but the result still counts from the start of the
    // text. A start at the length (8) or below zero finds nothing.
    EXPECT_EQ(s.Find(',', 2), 6);
    EXPECT_EQ(s.Find(',', 8), -1);
    EXPECT_EQ(s.Find(',', -1), -1);
    EXPECT_EQ(s.Find("b"), 2);
    EXPECT_EQ(s.Find("b", 3), 7);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.Find("zz"), -1);
    EXPECT_EQ(s.Find("x", 99), -1);
    EXPECT_EQ(s.ReverseFind('b'), 7);
    EXPECT_EQ(s.ReverseFind('q'), -1);
    EXPECT_EQ(s.FindOneOf(";c"), 3);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
}

TEST(CString, TokenizeSkipsRunsOfDelimiters)
{
    const CString s(";;alpha;beta,,gamma;");
    std::vector<std::string> tokens;
    int pos = 0;
    // pos is both input and output: each call moves it past the token it returns and sets it to -1
    // once none is left. The loop tests pos and not the token, and the final ';' adds no empty
    // token.
    for (CString t = s.Tokenize(";,", pos); pos != -1; t = s.Tokenize(";,", pos)) {
        tokens.emplace_back(t.view());
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"alpha", "beta", "gamma"}));

    // With no delimiters the rest of the text is one token. From 2 that is "z", leaving pos at the
    // length, 3; the next call finds nothing and sets -1.
    pos = 2;
    EXPECT_EQ(CString("xyz").Tokenize("", pos), "z");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(CString("xyz").Tokenize("", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(CString, EditingOperations)
{
    CString s("one two one");
    EXPECT_EQ(s.Replace("one", "three"), 2);
    EXPECT_EQ(s, "three two three");
    EXPECT_EQ(s.Replace("", "x"), 0);
    // Replace returns the number of replacements; each "three" holds two e's, so removing them
    // counts 4.
    EXPECT_EQ(s.Replace("e", ""), 4);
    EXPECT_EQ(s, "thr two thr");
    EXPECT_EQ(s.Replace('t', 'T'), 3);
    EXPECT_EQ(s.Remove('T'), 3);
    EXPECT_EQ(s, "hr wo hr");
    // Insert returns the new length. An index past the end appends and a negative one inserts at
    // the front.
    EXPECT_EQ(s.Insert(0, '<'), 9);
    EXPECT_EQ(s.Insert(99, ">"), 10);
    EXPECT_EQ(s.Insert(-4, "^"), 11);
    EXPECT_EQ(s, "^<hr wo hr>");
    // Delete also returns the new length. From 9 characters, Delete(7, 99) can remove just the
    // last two, and an index past the end removes nothing.
    EXPECT_EQ(s.Delete(0, 2), 9);
    EXPECT_EQ(s.Delete(7, 99), 7);
    EXPECT_EQ(s.Delete(50), 7);
    EXPECT_EQ(s, "hr wo h");

    CString t("\t Mixed Case \xC3\xA9 \r\n");
    t.Trim();
    EXPECT_EQ(t, "Mixed Case \xC3\xA9");
    t.MakeUpper();
    EXPECT_EQ(t, "MIXED CASE \xC3\xA9"); // bytes above 127 are never folded
    // Reversal works on bytes, so the two bytes of the UTF-8 letter come out swapped.
    t.MakeLower().MakeReverse();
    EXPECT_EQ(t, "\xA9\xC3 esac dexim");

    CString u("xxabcxyx");
    u.Trim('x');
    EXPECT_EQ(u, "abcxy");
    // The argument is a set of characters, not a suffix: "abcxy" loses y, then x, and stops at c.
    u.TrimRight("yx").TrimLeft("a");
    EXPECT_EQ(u, "bc");
    CString all("   ");
    EXPECT_TRUE(all.TrimLeft().IsEmpty());
}

TEST(CString, ComparisonsFoldAsciiOnly)
{
    EXPECT_EQ(CString("abc").Compare("abd"), -1);
    EXPECT_EQ(CString("abd").Compare("abc"), 1);
    EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
    EXPECT_LT(CString("a").CompareNoCase("B"), 0);
    // These are the UTF-8 forms of an upper and a lower case letter; they stay different because
    // folding stops at ASCII.
    EXPECT_NE(CString("\xC3\x89").CompareNoCase("\xC3\xA9"), 0);
    EXPECT_GT(CString("\xE9").Compare("a"), 0); // bytes compare unsigned
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE("b" > CString("a"));
    EXPECT_TRUE(CString("x") == "x" && "x" == CString("x") && CString("x") != "y");
    // A second, separately built key must be found, so equal strings have to hash alike.
    std::unordered_set<CString> set{CString("k")};
    EXPECT_EQ(set.count(CString("k")), 1u);
}

TEST(CString, ConcatenationAndCharacterAccess)
{
    CString s = CString("a") + "b" + 'c' + CString("d");
    s = 'x' + s;
    s = "w" + s;
    s += 'e';
    s += "f";
    s += CString("g");
    EXPECT_EQ(s, "wxabcdefg");
    EXPECT_EQ(s[2], 'a');
    s.SetAt(0, 'W');
    EXPECT_EQ(s.GetAt(0), 'W');
    // The text has 9 characters, so index 9 is the first one out of range.
    EXPECT_EQ(thrown_cause<CInvalidArgException>([&] { s.GetAt(9); }), 0);
    EXPECT_EQ(thrown_cause<CInvalidArgException>([&] { s.SetAt(-1, 'a'); }), 0);
}

TEST(CString, BufferAccess)
{
    CString s("abc");
    // GetBuffer keeps the old text and makes room for 10 characters. After a direct write,
    // ReleaseBuffer without an argument sets the length by looking for the zero byte.
    char* p = s.GetBuffer(10);
    EXPECT_STREQ(p, "abc");
    std::strcpy(p, "hello");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s, "hello");

    // The text is cut to "hel" first, and the write then replaces its last character.
    p = s.GetBufferSetLength(3);
    p[2] = 'Z';
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, "heZ");

    p = s.GetBuffer(4);
    p[1] = '\0';
    s.ReleaseBuffer(3); // an explicit length keeps the zero byte
    EXPECT_EQ(s.GetLength(), 3);
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 1);
    EXPECT_EQ(thrown_cause<CInvalidArgException>([&] { s.ReleaseBuffer(5); }), 0);
}

} // namespace

namespace {

TEST(CString, FromUtf16FollowsTheAnsiCodePage)
{
    // Without the variable the result is UTF-8, two bytes for the accented letter and three for
    // the euro sign.
    EXPECT_EQ(CString(u"a\u00E9\u20AC"), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_TRUE(CString(static_cast<const char16_t*>(nullptr)).IsEmpty());
    // A conversion has already run above, so this passes only if the setting is read anew and not
    // remembered. Code page 1252 has no place for U+4E2D, which becomes '?'.
    setenv("VEXLO_ANSI_CODEPAGE", "1252", 1);
    CString s;
    s = u"a\u00E9\u20AC\u4E2D";
    unsetenv("VEXLO_ANSI_CODEPAGE");
    EXPECT_EQ(s, "a\xE9\x80?");
}

} // namespace
