/*
 * Checks the code-page conversions against independent decoders and against fixed tables of
 * results and error codes. The single-byte pages are compared with iconv and UTF-8 decoding with
 * Python, while encoding, flags, lengths and the environment variable use expected values written
 * out here. The helpers to_wide and to_narrow make the usual two calls, one for the size and one
 * for the text, so most conversions also test that both calls agree.
 */
#include "platform/win32/codepage.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"
#include "testing/scoped_variable.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// Sets VEXLO_ANSI_CODEPAGE for one scope.
struct AnsiCodePage : vexlo_test::ScopedVariable {
    explicit AnsiCodePage(const char* value) : ScopedVariable("VEXLO_ANSI_CODEPAGE", value) {}
};

// A failed size query returns 0 and so gives an empty string; the caller sees the failure only by
// comparing the text.
std::u16string to_wide(UINT cp, const std::string& in, DWORD flags = 0)
{
    const int n = MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), out.data(), n), n);
    }
    return out;
}

// Passes def and used to both calls, so the flag left in used is that of the second call when
// there is one.
std::string to_narrow(UINT cp, const std::u16string& in, const char* def = nullptr, BOOL* used = nullptr)
{
    const int n = WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), nullptr, 0, def, used);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), out.data(), n, def, used), n);
    }
    return out;
}

// glibc's iconv is the oracle for the single-byte tables: each byte decoded on its own.
// Returns -1 for a byte iconv leaves undefined.
int iconv_decode(const char* charset, unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot open " << charset;
        // Differs from -1 so that a missing charset is not mistaken for an undefined byte, which
        // the caller would accept as a C1 control.
        return -2;
    }
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* pin = in;
    char* pout = out;
    size_t nin = 1, nout = sizeof out;
    const size_t r = iconv(cd, &pin, &nin, &pout, &nout);
    iconv_close(cd);
    // iconv lowers nout by the bytes it wrote; exactly 2 means a single UTF-16 unit.
    if (r == static_cast<size_t>(-1) || sizeof out - nout != 2) {
        return -1;
    }
    // The low byte comes first: AC 20 reads as 0x20AC. The unsigned casts stop bytes from 0x80 up
    // from being sign-extended.
    return static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8);
}

TEST(CodePage, SingleBytePagesAgreeWithIconvBothWays)
{
    const std::pair<UINT, const char*> pages[] = {
        {1252, "CP1252"}, {1250, "CP1250"}, {1251, "CP1251"}, {437, "IBM437"}, {850, "IBM850"}};
    for (const auto& [cp, charset] : pages) {
        std::string all;
        // Starts at 1, so byte b sits at index b - 1 in both strings.
        for (int b = 1; b < 256; ++b) {
            all += static_cast<char>(b);
        }
        const std::u16string wide = to_wide(cp, all);
        // Must stop the test on a mismatch, because the loop below indexes wide by byte.
        ASSERT_EQ(wide.size(), all.size()) << cp;
        for (int b = 1; b < 256; ++b) {
            const int expected = iconv_decode(charset, static_cast<unsigned char>(b));
            // Bytes the page leaves undefined are the C1 controls of the same value.
            EXPECT_EQ(static_cast<int>(wide[static_cast<size_t>(b - 1)]), expected == -1 ? b : expected)
                << "code page " << cp << " byte " << b;
        }
        // Starts as TRUE so that the check for FALSE proves the call wrote it.
        BOOL used = TRUE;
        // The way back also shows that no two bytes share a character: the search takes the lowest
        // match, so a duplicate would come back as a different byte.
        EXPECT_EQ(to_narrow(cp, wide, nullptr, &used), all) << cp;
        EXPECT_FALSE(used);
    }
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter)
{
    // U+4E2D and the two units of U+1F600 have no place in 1252: one default character each.
    const std::u16string text = u"a\u00E9\u4E2D\U0001F600\u20AC";
    BOOL used = FALSE;
    EXPECT_EQ(to_narrow(1252, text, nullptr, &used), "a\xE9???\x80");
    EXPECT_TRUE(used);
    // 1251 has no U+00E9 either, so four units are replaced here instead of three, and the euro
    // sign is byte 0x88.
    EXPECT_EQ(to_narrow(1251, text, "#", nullptr), "a####\x88");
}

// Python's codecs are the oracle for UTF-8 decoding with replacement: U+FFFD per maximal
// invalid sequence.
TEST(CodePage, Utf8DecodingAgreesWithPython)
{
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> inputs = {
        "plain", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",      // two, three and four bytes
        "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",        // overlong forms
        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80",        // surrogate, above U+10FFFF, bad lead
        "\xE2\x82", "x\xF0\x9F\x98", "\x80\xBF", "\xE2\x28\xA1", "a\xFF" "b", std::string("z\0y", 3),
    };
    // Each input travels as one argument of hex digits, since raw zero or invalid bytes would not
    // survive a command line. An empty input would vanish from the list and shift the results.
    std::string hex_list;
    for (const auto& s : inputs) {
        for (unsigned char c : s) {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02x", c);
            hex_list += buf;
        }
        hex_list += ' ';
    }
    // Python prints one line per argument in the same order, so line i belongs to input i.
    const std::string command = std::string(vexlo_test::python3())
        + " -c \"import sys\nfor h in sys.argv[1:]: print(bytes.fromhex(h).decode('utf-8','replace')"
          ".encode('utf-16-le').hex())\" "
        + hex_list;
    const std::vector<std::string> expected = ::oracle::lines(::oracle::run(command));
    // Guards the indexing of expected in the loop below.
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::u16string got = to_wide(CP_UTF8, inputs[i]);
        std::string got_hex;
        for (char16_t u : got) {
            char buf[5];
            // Writes the low byte first to match utf-16-le: U+20AC becomes "ac20".
            std::snprintf(buf, sizeof buf, "%02x%02x", u & 0xFF, u >> 8);
            got_hex += buf;
        }
        EXPECT_EQ(got_hex, expected[i]) << "input " << inputs[i];
    }
}

TEST(CodePage, Utf8EncodingAndStrictFlags)
{
    EXPECT_EQ(to_narrow(CP_UTF8, u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // An unpaired surrogate becomes U+FFFD, or fails the strict conversion.
    const std::u16string lone = u"x\xD800y\xDC00";
    // Covers both kinds of unpaired surrogate: a high one before an ordinary letter and a low one
    // at the end.
    EXPECT_EQ(to_narrow(CP_UTF8, lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    char out[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 4, out, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    char16_t wide[16];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\xAF", 3, wide, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // Valid text passes the strict flag: three bytes give two units.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3\xA9", 3, wide, 16), 2);
}

TEST(CodePage, LengthsAndErrorsFollowWin32)
{
    char16_t wide[8] = {};
    char narrow[8] = {};
    BOOL used = FALSE;
    // Each call gives its result and the last error it left.
    using Outcome = std::pair<int, DWORD>;
    auto m2w = [&](UINT cp, DWORD flags, const char* s, int n, int out) {
        // A successful call does not touch the last error, so it is cleared first; otherwise the
        // code of an earlier case would show up.
        SetLastError(0);
        const int r = MultiByteToWideChar(cp, flags, s, n, out ? wide : nullptr, out);
        return Outcome(r, GetLastError());
    };
    auto w2m = [&](UINT cp, DWORD flags, const char16_t* s, int n, int out, const char* def, BOOL* u) {
        SetLastError(0);
        const int r = WideCharToMultiByte(cp, flags, s, n, out ? narrow : nullptr, out, def, u);
        return Outcome(r, GetLastError());
    };
    // The left side of each row is the outcome of the call, the right side the expected one. The
    // calls run while the array is being built, and each captures its error at once, so later rows
    // cannot disturb it. The text U+00E9 z with length -1 needs 2 + 1 + 1 = 4 bytes, which is why
    // a buffer of 3 fails.
    const std::pair<Outcome, Outcome> cases[] = {
        {m2w(CP_UTF8, 0, "abc", -1, 0), {4, 0}}, // -1 counts the terminating zero
        {m2w(CP_UTF8, 0, "abc", 3, 0), {3, 0}},
        {m2w(CP_UTF8, 0, "abc", -1, 3), {0, ERROR_INSUFFICIENT_BUFFER}},
        {m2w(CP_UTF8, 0, "abc", 0, 8), {0, ERROR_INVALID_PARAMETER}},
        {m2w(CP_UTF8, 0, nullptr, 3, 8), {0, ERROR_INVALID_PARAMETER}},
        {m2w(CP_UTF8, 0, "abc", -2, 8), {0, ERROR_INVALID_PARAMETER}},
        {m2w(CP_UTF8, MB_PRECOMPOSED, "abc", 3, 8), {0, ERROR_INVALID_FLAGS}},
        {m2w(1252, MB_PRECOMPOSED, "abc", 3, 8), {3, 0}},
        {m2w(932, 0, "abc", 3, 8), {0, ERROR_INVALID_PARAMETER}}, // not a supported page
        {w2m(CP_UTF8, 0, u"\u00E9z", -1, 0, nullptr, nullptr), {4, 0}},
        {w2m(CP_UTF8, 0, u"\u00E9z", -1, 3, nullptr, nullptr), {0, ERROR_INSUFFICIENT_BUFFER}},
        {w2m(CP_UTF8, 0, u"abc", 3, 8, "?", nullptr), {0, ERROR_INVALID_PARAMETER}},
        {w2m(CP_UTF8, 0, u"abc", 3, 8, nullptr, &used), {0, ERROR_INVALID_PARAMETER}},
        {w2m(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"abc", 3, 8, nullptr, nullptr), {0, ERROR_INVALID_FLAGS}},
        {w2m(1252, WC_NO_BEST_FIT_CHARS, u"abc", 3, 8, nullptr, &used), {3, 0}},
        {w2m(1252, 0, u"abc", 0, 8, nullptr, nullptr), {0, ERROR_INVALID_PARAMETER}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].first, cases[i].second) << i;
    }
    EXPECT_EQ(m2w(CP_UTF8, 0, "abc", -1, 8).first, 4);
    // Compares four units, so the copied terminating zero is checked as well.
    EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"abc", 4));
}

TEST(CodePage, ActiveCodePageComesFromTheEnvironment)
{
    // The last three fall back to UTF-8 for different reasons: a page without a table, trailing
    // text after the number, and a number above 0xFFFF.
    const std::pair<const char*, UINT> cases[] = {
        {nullptr, 65001}, {"", 65001}, {"1252", 1252}, {"1251", 1251}, {"65001", 65001},
        {"932", 65001}, {"12x", 65001}, {"99999999999", 65001},
    };
    for (const auto& [value, expected] : cases) {
        AnsiCodePage scope(value);
        EXPECT_EQ(GetACP(), expected) << (value ? value : "(unset)");
    }
    {
        // The page is read anew on each call, so the aliases follow the variable at once. The
        // block ends this setting before the next one starts.
        AnsiCodePage scope("1252");
        EXPECT_EQ(to_wide(CP_ACP, "\xE9\x80"), u"\u00E9\u20AC");
        EXPECT_EQ(to_narrow(CP_THREAD_ACP, u"\u00E9"), "\xE9");
    }
    AnsiCodePage scope(nullptr);
    EXPECT_EQ(to_wide(CP_ACP, "\xC3\xA9"), u"\u00E9");
    EXPECT_EQ(to_narrow(CP_ACP, u"\u00E9"), "\xC3\xA9");
}

} // namespace
