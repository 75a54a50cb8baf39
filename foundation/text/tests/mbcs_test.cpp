#include "foundation/text/mbcs.h"
#include "testing/oracle.h"
#include "testing/scoped_variable.h"
#include "foundation/base/unicode.h"

#include <gtest/gtest.h>

#include <cstdlib>

using vexlo_test::to_hex;

namespace {

// Makes the platform's active ANSI code page `value` (nullptr: the default, UTF-8) for one scope.
struct AnsiCodePage : vexlo_test::ScopedVariable {
    explicit AnsiCodePage(const char* value) : ScopedVariable("VEXLO_ANSI_CODEPAGE", value) {}
};

std::string bytes(const CString& s)
{
    return std::string(s.view());
}

TEST(Mbcs, ThroughTheAnsiCodePage)
{
    struct Case {
        const char* code_page;    // nullptr: UTF-8
        std::string mbcs;         // ANSI bytes
        std::string utf8;         // the same text in UTF-8
    };
    const Case cases[] = {
        {nullptr, "", ""},
        {"1252", "", ""},
        {nullptr, "abc", "abc"},
        {"1252", "abc", "abc"},
        {nullptr, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"1250", "\x8A\xE8", "\xC5\xA0\xC4\x8D"},
        {"1251", "\xC6\xE8", "\xD0\x96\xD0\xB8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code_page ? c.code_page : "utf-8") + " " + c.utf8);
        AnsiCodePage acp(c.code_page);
        EXPECT_EQ(mbcs_to_utf8(CString(std::string_view(c.mbcs))), c.utf8);
        EXPECT_EQ(bytes(utf8_to_mbcs(c.utf8)), c.mbcs);
        EXPECT_EQ(utf16_to_utf8(ansi_to_wide(c.mbcs)), c.utf8);
        EXPECT_EQ(wide_to_ansi(utf8_to_utf16(c.utf8)), c.mbcs);
        EXPECT_EQ(ansi_to_utf8(c.mbcs), c.utf8);
        EXPECT_EQ(utf8_to_ansi(c.utf8), c.mbcs);
    }
}

TEST(Mbcs, ReplacementsZerosAndErrors)
{
    {
        AnsiCodePage acp("1252");
        // A character outside the code page becomes the default character.
        EXPECT_EQ(bytes(utf8_to_mbcs("a\xC4\x80" "b\xF0\x9F\x98\x80")), "a?b??");
        EXPECT_EQ(utf8_to_ansi("\xC4\x80"), "?");
        // A zero byte inside the CString is converted along; UTF-8 decoding drops it again.
        const CString with_zero(std::string_view("x\0\xE9", 3));
        EXPECT_EQ(mbcs_to_utf8(with_zero), std::string("x\0\xC3\xA9", 4));
        EXPECT_EQ(bytes(utf8_to_mbcs(std::string("x\0\xC3\xA9", 4))), "x\xE9");
    }
    {
        AnsiCodePage acp(nullptr);
        EXPECT_EQ(mbcs_to_utf8(CString("\xE9")), "\xEF\xBF\xBD"); // not UTF-8: the replacement
        EXPECT_EQ(ansi_to_utf8("\xE9"), "\xEF\xBF\xBD");
        EXPECT_EQ(wide_to_ansi(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
    }
    EXPECT_THROW(utf8_to_mbcs("\xE0\x80\xAF"), Vexlo::utf_encoding_error);
    EXPECT_THROW(utf8_to_mbcs("\xF4\x90\x80\x80"), Vexlo::unicode_plane_error);
    EXPECT_THROW(utf8_to_ansi("\xC0\xAF"), Vexlo::utf_encoding_error);
}

TEST(Mbcs, NamedCodePages)
{
    // Code page 0 follows the thread's ANSI code page.
    {
        AnsiCodePage acp("1252");
        EXPECT_EQ(mbcs_to_wide(CString("\xE9\x80"), 0), u"\u00e9\u20ac");
        EXPECT_EQ(bytes(wide_to_mbcs(u"\u00e9\u20ac\u0100", 0)), "\xE9\x80?");
        EXPECT_EQ(mbcs_to_wide(CString("\xC3\xA9"), 65001), u"\u00e9"); // 65001 is UTF-8 whatever the ANSI page
    }
    {
        AnsiCodePage acp(nullptr);
        EXPECT_EQ(mbcs_to_wide(CString("\xC3\xA9"), 0), u"\u00e9");
        EXPECT_EQ(bytes(wide_to_mbcs(u"\u00e9", 0)), "\xC3\xA9");
        EXPECT_EQ(bytes(wide_to_mbcs(u"\u00e9", 1252)), "\xE9");
    }
    // Read up to the first zero; an empty text converts to an empty one.
    EXPECT_EQ(mbcs_to_wide(CString(std::string_view("ab\0cd", 5)), 65001), u"ab");
    EXPECT_EQ(bytes(wide_to_mbcs(std::u16string(u"ab\0cd", 5), 65001)), "ab");
    EXPECT_EQ(mbcs_to_wide(CString(), 65001), u"");
    EXPECT_EQ(bytes(wide_to_mbcs(u"", 1252)), "");
    // Four UTF-8 bytes per pair, three per BMP unit: more than one byte per unit.
    const std::u16string long_text(1000, u'\u20ac');
    EXPECT_EQ(wide_to_mbcs(long_text, 65001).GetLength(), 3000);
    EXPECT_EQ(mbcs_to_wide(wide_to_mbcs(long_text + u"\U0001F600", 65001), 65001), long_text + u"\U0001F600");

    // A code page the platform cannot convert is a failed system call.
    for (const int32_t unknown : {1253, 12345, -7}) {
        SCOPED_TRACE(unknown);
        try {
            mbcs_to_wide(CString("abc"), unknown);
            ADD_FAILURE() << "no exception";
        } catch (COleException* e) {
            EXPECT_EQ(static_cast<uint32_t>(e->m_sc), 0x80070057u); // ERROR_INVALID_PARAMETER
            e->Delete();
        }
        try {
            wide_to_mbcs(u"abc", unknown);
            ADD_FAILURE() << "no exception";
        } catch (COleException* e) {
            EXPECT_EQ(static_cast<uint32_t>(e->m_sc), 0x80070057u);
            e->Delete();
        }
    }
}

// Every byte of each single-byte page against Python's codecs (a byte the page leaves undefined
// stands for the control character of the same value).
TEST(Mbcs, SingleBytePagesAgreeWithPython)
{
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::vector<std::string> pages = {"1250", "1251", "1252", "437", "850"};
    const char* script = R"(import sys
for line in sys.stdin:
    page = line.strip()
    text = ''.join(bytes([b]).decode('cp' + page, errors='replace').replace('\ufffd', chr(b)) for b in range(1, 256))
    print(text.encode('utf-16-le').hex())
)";
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> answers = vexlo_test::run_python(script, pages);
    ASSERT_EQ(answers.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i]);
        const std::u16string wide = mbcs_to_wide(CString(all.c_str()), std::stoi(pages[i]));
        EXPECT_EQ(to_hex(vexlo_test::units_le(wide)), answers[i]);
        EXPECT_EQ(bytes(wide_to_mbcs(wide, std::stoi(pages[i]))), all);
    }
}

TEST(Mbcs, PlainCopies)
{
    EXPECT_EQ(bytes(to_cstring(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(bytes(to_cstring("")), "");
    EXPECT_EQ(to_std_string(CString(std::string_view("ab\0cd", 5))), std::string("ab\0cd", 5));
    EXPECT_EQ(to_std_string(CString("\xE9")), "\xE9");
}

} // namespace
