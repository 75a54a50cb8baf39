/*
 * Pins the exact results of the text routines with short literal inputs, often as tables of cases
 * that one loop runs and whose failure messages name the input. Checksums are tested from three
 * sides: fixed values, a list computed by Python's zlib, and instrument sentences that are built
 * and then verified. The classic split, list and font tests turn a CStringArray into a vector of
 * std::string through fields_of, so one comparison covers both count and order. An entry put into
 * the string table stays there after its test, as the table lives as long as the process.
 */
#include "foundation/text/text_fields.h"

#include "testing/oracle.h"

#include <cstring>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace {

TEST(TextFields, FieldsAndBetween)
{
    EXPECT_EQ(GetTextBetween("x(abc)y", '(', ')'), "abc");
    EXPECT_EQ(GetTextBetween("a)b(c", '(', ')'), "");
    EXPECT_EQ(GetTextBetween("()", '(', ')'), "");
    // With the same character on both sides the two searches stop at the same place, index 0, so
    // there is nothing between them.
    EXPECT_EQ(GetTextBetween("|ab|", '|', '|'), "");
    struct Case { const char* text; int field; const char* want; };
    for (const Case& c : {Case{"a;b;c", 2, "c"}, Case{"a;b;c", 3, ""}, Case{"a;;c", 1, ""}, Case{"a;b;c", 0, "a"},
             Case{"", 0, ""}}) {
        EXPECT_EQ(GetTextField(c.text, c.field, ';'), c.want) << c.text << " " << c.field;
    }
    EXPECT_EQ(CountCharacter(CString("a;b;;"), ';'), 3);
    EXPECT_EQ(CountCharacter(std::string("xyz"), ';'), 0);
    EXPECT_EQ(FormatWithDetail("Failed", "code 5"), "Failed (code 5)");
    EXPECT_EQ(FormatWithDetail("Failed", nullptr), "Failed");
    // Has to come before the entry is set: the table is shared by the whole process, and a lookup
    // of an unknown id must not create one.
    EXPECT_EQ(LoadStringResource(61234), "");
    SetStringResource(61234, "Cannot open the file.");
    EXPECT_EQ(LoadStringResource(61234), "Cannot open the file.");
}

TEST(TextFields, StandardSplits)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitString("a;", ';'), (V{"a", ""}));
    EXPECT_EQ(SplitString("", ';'), V{});
    EXPECT_EQ(SplitString(";a;;b", ';'), (V{"", "a", "", "b"}));
    EXPECT_EQ(SplitStringAtAny("a,b c", ", "), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitStringAtAny("abc", ""), (V{"abc"}));
}

TEST(TextFields, GuessSeparatorAndComparisons)
{
    char sep = 'x';
    // With a point as the decimal sign the points are not counted, which leaves two semicolons
    // against one comma. With a decimal comma the two points would tie with the semicolons and win
    // by their lower code, so this result depends on the locale.
    EXPECT_TRUE(GuessSeparator("1.5;2.5;3,5", sep));
    EXPECT_EQ(sep, ';');
    EXPECT_FALSE(GuessSeparator("123", sep));
    EXPECT_EQ(sep, 0);
    EXPECT_TRUE(GuessSeparator("1\t2,3\t4,5", sep)); // equal counts: the lowest code wins
    EXPECT_EQ(sep, '\t');

    struct Case { const char* a; const char* b; int want; };
    // The results are exactly -1, 0 or 1, not just a sign, so the cases can test for equality. A
    // text that is the start of a longer one sorts before it.
    for (const Case& c : {Case{"abc", "ABC", 0}, Case{"abc", "abd", -1}, Case{"ab", "abc", -1}, Case{"b", "A", 1},
             Case{"\xE9", "a", -1}}) { // bytes of 128 and above sort first
        EXPECT_EQ(compare_no_case(c.a, c.b), c.want) << c.a << " " << c.b;
    }
    EXPECT_EQ(CompareTextNoCase("Line", "LINE"), 0);
    EXPECT_EQ(FindNoCase("Depth Value", "VALUE"), 6);
    EXPECT_EQ(FindNoCase("Depth", "x"), -1);
}

TEST(TextFields, PaddingAndCutting)
{
    EXPECT_EQ(PadText("ab", 5, false, true), "   ab");
    EXPECT_EQ(PadText("ab", 5, false, false), "ab   ");
    EXPECT_EQ(PadText("abcdef", 3, false, false), "abcdef");
    EXPECT_EQ(PadText("abcdef", 3, true, false), "abc");
    EXPECT_EQ(PadText("abcdef", 3, true, true), "def");
    // The first 13 characters are "the quick bro"; their last blank is at index 9, so the cut
    // leaves nine characters. In the next case the whole text fits and its blank is left alone.
    EXPECT_EQ(CutAtWord("the quick brown fox", 12), "the quick");
    EXPECT_EQ(CutAtWord("the quick", 9), "the quick");
    // No blank to cut at, so the word itself is cut at the limit.
    EXPECT_EQ(CutAtWord("abcdefghij", 4), "abcd");
}

TEST(TextFields, NumberTexts)
{
    struct Case { const char* text; bool number; bool integer; };
    // The two tests differ both ways: "1-2" fails as a number because its sign is not in front,
    // yet passes as an integer, where the place of a sign does not matter; "." passes only as a
    // number, because the integer test takes no point.
    const Case cases[] = {
        {"-12.5", true, false}, {"1-2", false, true}, {"1..2", false, false}, {"+-1", false, true},
        {"-", true, true}, {"+", true, true}, {".", true, false}, {"--5", false, true}, {" 42 ", true, true},
        {"", false, false}, {"   ", false, false}, {"1e5", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNumberText(c.text), c.number) << c.text;
        EXPECT_EQ(IsIntegerText(c.text), c.integer) << c.text;
    }
    EXPECT_FALSE(IsNumberText(nullptr));
    EXPECT_FALSE(IsIntegerText(nullptr));

    double v = 0;
    EXPECT_TRUE(ExtractNumber("depth -12.75m", v));
    EXPECT_EQ(v, -12.75);
    EXPECT_TRUE(ExtractNumber("7", v));
    EXPECT_EQ(v, 7.0);
    // The scan takes "1.2.3" as a whole, and the conversion then stops at the second point.
    EXPECT_TRUE(ExtractNumber("v1.2.3", v));
    EXPECT_EQ(v, 1.2);
    // A known value beforehand shows that the failing calls below leave the output untouched.
    v = 5;
    EXPECT_FALSE(ExtractNumber("x", v));
    EXPECT_FALSE(ExtractNumber("", v));
    EXPECT_FALSE(ExtractNumber("a-b", v));
    // The no-data marker has to be written out in full here, because the scan stops at an exponent
    // letter. The equals sign in front is skipped like other leading text.
    EXPECT_FALSE(ExtractNumber("=-340282346638528859811704183484516925440.0", v));
    EXPECT_EQ(v, 5.0);

    EXPECT_EQ(HexTextToInt("ff"), 255);
    EXPECT_EQ(HexTextToIntRaw("FF"), 255);
    EXPECT_EQ(HexTextToInt("7fffffff"), 0x7fffffff);
    EXPECT_EQ(ToBinaryText(0), "0");
    EXPECT_EQ(ToBinaryText(10), "1010");
    EXPECT_EQ(ToBinaryText(0x80000000u), "1" + std::string(31, '0'));
}

TEST(TextFields, ChecksumKnownValues)
{
    struct Case { const char* text; int start; int kind; const char* want; };
    // For "abc" the bytes are 0x61, 0x62 and 0x63: their XOR is 0x60, and their sum 0x126 keeps
    // only its low byte, 0x26. A start at or past the end covers no bytes and gives zeros in the
    // full width of the kind.
    const Case cases[] = {
        {"abc", 0, 1, "60"}, {"abc", 0, 2, "26"}, {"abc", 0, 3, "58E9"}, {"abc", 0, 4, "CA6598D0"},
        {"123456789", 0, 3, "2189"},  // the CRC-16/KERMIT check value
        {"abc", 0, 9, "60"},          // unknown kinds are XOR
        {"abc", 3, 1, "00"}, {"abc", 7, 3, "0000"}, {"abc", 7, 4, "00000000"},
        {"\xFF\x01", 0, 1, "FE"}, {"\xFF\x01", 0, 2, "00"}, // high bytes as 0..255
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChecksumText(c.text, c.start, c.kind), c.want) << c.text << " kind " << c.kind;
    }
    // The table entry of a byte is the CRC-32 register after that one byte, from 0.
    struct Entry { uint32_t byte; uint32_t entry; };
    // Byte 128 shows the polynomial itself: seven shifts bring its one bit to the lowest place,
    // and the eighth shifts it out and XORs the constant into zero.
    for (const Entry& e : {Entry{0, 0x00000000u}, Entry{1, 0x77073096u}, Entry{128, 0xEDB88320u}, Entry{255, 0x2D02EF8Du}}) {
        EXPECT_EQ(Crc32Step8(e.byte), e.entry) << e.byte;
    }
}

TEST(TextFields, Crc32AndXorAgreeWithPython)
{
    VEXLO_REQUIRE_PYTHON();
    // zlib inverts the register before and after its work. Starting from 0xFFFFFFFF therefore
    // means a register of 0, and the XOR of the result undoes the final inversion, which matches
    // ChecksumText. The fixed seed repeats the same data on each run, and zero bytes are left out
    // of it.
    const auto lines = vexlo_test::run_python(R"(
import random, zlib, functools
random.seed(9)
for n in list(range(0, 40)) + [200, 1000]:
    data = bytes(random.randint(1, 255) for _ in range(n))
    reg = zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF
    x = functools.reduce(lambda a, b: a ^ b, data, 0)
    print(data.hex(), '%08X' % reg, '%02X' % x, '%02X' % (sum(data) % 256))
)");
    // Lengths 0 to 39 give 40 lines, and 200 and 1000 give two more.
    ASSERT_EQ(lines.size(), 42u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string hex, crc, x, sum;
        // For no bytes the hexadecimal text is empty and the line starts with the blank after it.
        // Reading it like the others would put the checksum into hex and shift each value by one.
        if (line[0] == ' ') {
            in >> crc >> x >> sum;
        } else {
            in >> hex >> crc >> x >> sum;
        }
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        const CString text(bytes);
        EXPECT_EQ(ChecksumText(text, 0, 4), crc.c_str()) << line;
        EXPECT_EQ(ChecksumText(text, 0, 1), x.c_str()) << line;
        EXPECT_EQ(ChecksumText(text, 0, 2), sum.c_str()) << line;
    }
}

TEST(TextFields, AppendAndVerifySentences)
{
    CString sentence("$GPGGA,123519,4807.038,N");
    // Starts at 1 to leave out the dollar sign, the same range that VerifySentenceChecksum covers.
    AppendChecksum(sentence, 1, 1);
    EXPECT_TRUE(VerifySentenceChecksum(sentence));
    EXPECT_EQ(sentence.Left(25), "$GPGGA,123519,4807.038,N*");
    CString broken = sentence;
    // Index 3 lies between the dollar sign and the asterisk, so the XOR changes while the appended
    // digits stay.
    broken.SetAt(3, 'X');
    EXPECT_FALSE(VerifySentenceChecksum(broken));
    EXPECT_FALSE(VerifySentenceChecksum("GPGGA*00"));
    EXPECT_FALSE(VerifySentenceChecksum("$GPGGA"));
    EXPECT_TRUE(VerifySentenceChecksum("$*")); // nothing to XOR, no digits: 0 == 0
    // Known sentence with its published checksum.
    EXPECT_TRUE(VerifySentenceChecksum("$GPGLL,4916.45,N,12311.12,W,225444,A*31"));

    CString sum("abc");
    AppendChecksum(sum, 0, 2);
    EXPECT_EQ(sum, "abc26");
    std::string crc("abc");
    AppendChecksum(crc, 0, 4);
    EXPECT_EQ(crc, "abc*CA6598D0");
    std::string kermit("abc");
    AppendChecksum(kermit, 0, 3);
    EXPECT_EQ(kermit, "abc58E9");
}

} // namespace

namespace {

std::vector<std::string> fields_of(const CStringArray& a)
{
    return ToStringVector(a);
}

TEST(TextFields, ClassicSplits)
{
    using V = std::vector<std::string>;
    // One array serves all the calls, which also shows that each split clears what the one before
    // left in it.
    CStringArray out;
    EXPECT_EQ(SplitText(";a;;b", out, ';', false), 4);
    EXPECT_EQ(fields_of(out), (V{"", "a", "", "b"}));
    EXPECT_EQ(SplitText(";a;;b", out, ';', true), 2);
    EXPECT_EQ(fields_of(out), (V{"a", "b"}));
    EXPECT_EQ(SplitText("", out, ';', false), 0);
    EXPECT_EQ(SplitText("a;", out, ';', false), 2);

    EXPECT_EQ(SplitTextAtAny("a, b,", out, ", ", false, true), 2);
    EXPECT_EQ(fields_of(out), (V{"a", "b"}));
    EXPECT_EQ(SplitTextAtAny("a,,b", out, ",", true, false), 3);
    EXPECT_EQ(fields_of(out), (V{"a", "", "b"}));
    EXPECT_EQ(SplitTextAtAny("a ,b", out, ",", false, false), 2);
    EXPECT_EQ(fields_of(out), (V{"a ", "b"})); // fields keep blanks at their right end
    EXPECT_EQ(SplitTextAtAny("a,b", out, "", true, true), 0);
    EXPECT_EQ(SplitTextAtAny("   ", out, ",", true, true), 0);

    CStringArray back;
    ToStringArray(V{"x", "", "z"}, back);
    EXPECT_EQ(fields_of(back), (V{"x", "", "z"}));
}

TEST(TextFields, UniqueNames)
{
    CStringArray names;
    names.Add("Line");
    names.Add("line1");
    // Without case both "LINE" and "LINE1" are taken, so 2 is the first free number. With case,
    // "line1" does not block "Line1" two lines below.
    EXPECT_EQ(MakeUniqueName(names, false, "LINE"), "LINE2");
    EXPECT_EQ(MakeUniqueName(names, true, "LINE"), "LINE");
    EXPECT_EQ(MakeUniqueName(names, true, "Line"), "Line1");
    EXPECT_EQ(MakeUniqueName(CStringArray(), false, "Base"), "Base");
}

TEST(TextFields, FontCallbacks)
{
    using namespace Vexlo::Fonts;
    sFontNameList list{};
    list.type_mask = TRUETYPE_FONTTYPE | DEVICE_FONTTYPE;
    ENUMLOGFONTEXA font{};
    // The lengths include the terminating zero: five letters and one here, ten characters and one
    // for the full name.
    std::memcpy(font.elfLogFont.lfFaceName, "Arial", 6);
    std::memcpy(font.elfFullName, "Arial Bold", 11);
    EXPECT_NE(AddFontFaceName(&font.elfLogFont, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<intptr_t>(&list)), 0);
    EXPECT_NE(AddFontFullName(&font.elfLogFont, nullptr, TRUETYPE_FONTTYPE | DEVICE_FONTTYPE,
                  reinterpret_cast<intptr_t>(&list)), 0);
    // The raster bit lies outside the mask, so the name is not added, yet the result must stay
    // nonzero to keep an enumeration going.
    EXPECT_NE(AddFontFaceName(&font.elfLogFont, nullptr, RASTER_FONTTYPE, reinterpret_cast<intptr_t>(&list)), 0);
    // A face name that fills its field without a terminator is read to the field's end.
    std::memset(font.elfLogFont.lfFaceName, 'x', LF_FACESIZE);
    // A font type of 0 has no bit outside the mask and passes.
    AddFontFaceName(&font.elfLogFont, nullptr, 0, reinterpret_cast<intptr_t>(&list));
    EXPECT_EQ(fields_of(list.names), (std::vector<std::string>{"Arial", "Arial Bold", std::string(LF_FACESIZE, 'x')}));
}

} // namespace
