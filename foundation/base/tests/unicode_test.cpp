/*
 * Checks the text converters in two ways: small tables of chosen inputs with their expected result
 * or error, and bulk runs whose expected answers come from Python's codecs. A bulk run turns each
 * input into one text line, hands the lines and a script to run_python, and compares answer i with
 * input i, so the order of inputs, lines and answers must stay the same. Both sides are compared
 * as hex in little-endian order. In the UTF comparisons a success starts with V and a refusal is
 * E, which keeps an empty result apart from an error. Each bulk loop stops after ten mismatches.
 */
#include "foundation/base/unicode.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <random>

using vexlo_test::from_hex;
using vexlo_test::to_hex;
using vexlo_test::units_le;

namespace {

// Outcome of one conversion: it returned, or it threw one of the two exception classes.
enum class Fails { none, encoding, plane };

// Runs f and turns the exception type into a value that a table row can name. The message text is
// checked on the way, so changing either wording fails these tests. Other exception types are not
// caught here and leave the helper.
template <typename F>
Fails failure_of(F&& f)
{
    try {
        f();
        return Fails::none;
    } catch (const Vexlo::utf_encoding_error& e) {
        EXPECT_STREQ(e.what(), "invalid UTF encoding");
        return Fails::encoding;
    } catch (const Vexlo::unicode_plane_error& e) {
        EXPECT_STREQ(e.what(), "character value is outside the Unicode plane");
        return Fails::plane;
    }
}

// Hex of the units with the low byte first, the layout of Python's utf-16-le: U+00E9 gives e900.
std::string hex_units(const std::u16string& s)
{
    return to_hex(units_le(s));
}

// Hex of each value as four bytes, low byte first, the layout of Python's utf-32-le. The bytes are
// taken by shifting, so values above 0x10FFFF can be shown too: 0x110000 gives 00001100.
std::string hex_values(const std::u32string& s)
{
    std::string le;
    for (const char32_t c : s) {
        for (int k = 0; k < 4; ++k) {
            le.push_back(static_cast<char>((static_cast<uint32_t>(c) >> (8 * k)) & 0xFF));
        }
    }
    return to_hex(le);
}

// Strict decoding, including which error wins when several apply. The row fc8080808080 is overlong
// as well as too long a form, yet expects the plane error, because strict mode refuses the
// six-byte form before its value is worked out.
TEST(Utf8Decode, RulesAndErrorClasses)
{
    struct Case {
        const char* hex;
        std::u16string utf16; // expected when `fails` is none
        Fails fails;
    };
    const Case cases[] = {
        {"", u"", Fails::none},
        {"410042", u"AB", Fails::none},                 // the zero byte is dropped
        {"c3a9", u"\u00e9", Fails::none},
        {"e0a080", u"\u0800", Fails::none},             // smallest three-byte value
        {"efbfbf", u"\uffff", Fails::none},
        {"f09f9880", u"\U0001F600", Fails::none},
        {"f0908080", u"\U00010000", Fails::none},       // smallest four-byte value
        {"f48fbfbf", u"\U0010FFFF", Fails::none},
        {"c080", u"", Fails::encoding},                 // overlong two-byte lead
        {"c1bf", u"", Fails::encoding},
        {"80", u"", Fails::encoding},                   // continuation byte as lead
        {"e080", u"", Fails::encoding},                 // cut short
        {"c341", u"", Fails::encoding},                 // wrong continuation
        {"eda080", u"", Fails::encoding},               // encoded high surrogate
        {"edbfbf", u"", Fails::encoding},               // encoded low surrogate
        {"e080af", u"", Fails::encoding},               // overlong '/'
        {"e09fbf", u"", Fails::encoding},               // overlong U+07FF
        {"e08080", u"", Fails::encoding},               // overlong U+0000
        {"f0808080", u"", Fails::encoding},             // overlong U+0000 in four bytes
        {"f08080af", u"", Fails::encoding},             // overlong '/' in four bytes
        {"f08fbfbf", u"", Fails::encoding},             // overlong U+FFFF
        {"f4908080", u"", Fails::plane},                // 0x110000
        {"f7bfbfbf", u"", Fails::plane},
        {"f888808080", u"", Fails::plane},              // five-byte form
        {"fc8480808080", u"", Fails::plane},            // six-byte form
        {"f8808080", u"", Fails::encoding},             // five-byte lead cut short: bytes first
        {"fc8080808080", u"", Fails::plane},
        {"fc80808080", u"", Fails::encoding},
        {"fe", u"", Fails::encoding},
        {"fe808080808080", u"", Fails::encoding},
        {"ff", u"", Fails::encoding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::string bytes = from_hex(c.hex);
        std::u16string got;
        // The assignment inside the lambda runs only when the decoder returns, so got stays empty
        // for a refused row.
        EXPECT_EQ(failure_of([&] { got = utf8_to_utf16(bytes); }), c.fails);
        // The validity check must accept exactly the rows that decode, whichever exception the
        // others raise.
        EXPECT_EQ(is_valid_utf8(bytes), c.fails == Fails::none);
        if (c.fails == Fails::none) {
            EXPECT_EQ(hex_units(got), hex_units(c.utf16));
        }
    }
}

// The same walk with the UTF-16 limits lifted. Rows sit on both sides of a length boundary:
// f888808080 is 0x200000, the smallest value that needs five bytes, while f887bfbfbf is 0x1FFFFF
// and is refused because four bytes can hold it.
TEST(Utf8Decode, WideDecoderAcceptsWhatUtf16CannotHold)
{
    struct Case {
        const char* hex;
        std::u32string values;
        Fails fails;
    };
    // Surrogates and values above 0x10FFFF are built with the count constructor, since a character
    // escape in a literal may not name them.
    const Case cases[] = {
        {"410042", U"AB", Fails::none},
        {"eda080", std::u32string(1, 0xD800), Fails::none},
        {"f4908080", std::u32string(1, 0x110000), Fails::none},
        {"f7bfbfbf", std::u32string(1, 0x1FFFFF), Fails::none},
        {"f888808080", std::u32string(1, 0x200000), Fails::none},
        {"fbbfbfbfbf", std::u32string(1, 0x3FFFFFF), Fails::none},
        {"fc8480808080", std::u32string(1, 0x4000000), Fails::none},
        {"fdbfbfbfbfbf", std::u32string(1, 0x7FFFFFFF), Fails::none},
        {"e080af", U"", Fails::encoding},               // overlong forms stay refused
        {"f0808080", U"", Fails::encoding},
        {"f887bfbfbf", U"", Fails::encoding},           // 0x1FFFFF in five bytes
        {"fc8080808080", U"", Fails::encoding},
        {"fe", U"", Fails::encoding},
        {"c080", U"", Fails::encoding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        std::u32string got;
        EXPECT_EQ(failure_of([&] { got = utf8_to_utf32(from_hex(c.hex)); }), c.fails);
        if (c.fails == Fails::none) {
            EXPECT_EQ(hex_values(got), hex_values(c.values));
        }
    }
}

// Byte strings that reach every branch of the decoder: all single bytes, every byte after each
// lead byte, the interesting three- to six-byte shapes, and random strings biased towards high
// bytes.
std::vector<std::string> utf8_inputs()
{
    std::vector<std::string> inputs;
    // The empty string is an input too. Its line is blank, and the script must still answer it,
    // with V;V.
    inputs.emplace_back();
    for (int a = 0; a < 256; ++a) {
        inputs.emplace_back(1, static_cast<char>(a));
        // Pairs whose first byte is ASCII or a continuation byte say nothing new.
        for (int b = 0; b < 256 && (a >= 0xC0 || a == 0x41 || a == 0x80); ++b) {
            // The brace list gives the string its length, so pairs holding a zero byte keep both
            // bytes.
            inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    // Second and third bytes on both sides of the limits the decoder tests. After E0, 9F is still
    // overlong and A0 is not; after ED, A0 starts the surrogates; after F4, 90 passes 0x10FFFF.
    const unsigned char tails[] = {0x00, 0x2F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0xC0; lead < 0x100; ++lead) {
        for (const unsigned char b : tails) {
            for (const unsigned char c : tails) {
                inputs.push_back({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
                // Leads below F0 are complete with three bytes at most. The higher ones get a
                // fourth byte, valid or not, and then one or two more continuation bytes, which
                // completes the five- and six-byte forms and also leaves stray bytes behind the
                // shorter ones.
                if (lead >= 0xF0) {
                    for (const unsigned char d : {0x80, 0xBF, 0x41}) {
                        std::string s{static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c),
                                      static_cast<char>(d)};
                        inputs.push_back(s);
                        inputs.push_back(s + "\x80");
                        inputs.push_back(s + "\x80\x80");
                    }
                }
            }
        }
    }
    // The fixed seed gives the same strings on every run, so a reported mismatch can be
    // reproduced.
    std::mt19937 rng(20261213);
    const unsigned char pool[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC2, 0xDF, 0xE0,
                                  0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE};
    for (int n = 0; n < 4000; ++n) {
        std::string s;
        const size_t len = rng() % 12;
        for (size_t k = 0; k < len; ++k) {
            // About one byte in three is drawn from all 256 values and the rest from the pool. The
            // pool's elements are single bytes, so sizeof is also its element count.
            s.push_back(static_cast<char>(rng() % 3 == 0 ? rng() % 256 : pool[rng() % sizeof pool]));
        }
        inputs.push_back(s);
    }
    return inputs;
}

// Python's strict UTF-8 codec refuses exactly what ours refuses; its results, with U+0000
// removed, are ours. The wide decoder matches Python's "surrogatepass" mode except that it also
// takes values above 0x10FFFF (any lead byte from F4 up).
TEST(Utf8Decode, AgreesWithPythonCodec)
{
    const std::vector<std::string> inputs = utf8_inputs();
    std::vector<std::string> lines;
    lines.reserve(inputs.size());
    for (const std::string& s : inputs) {
        // Inputs travel as hex because they may contain zero bytes and line breaks, which would
        // upset a protocol of one input per line.
        lines.push_back(to_hex(s));
    }
    // Each input gets two answers split by a semicolon: strict decoding to UTF-16, then
    // surrogatepass decoding to UTF-32. The byte 41 is answered V4100;V41000000, and a single zero
    // byte V;V, because the replace call removes U+0000 as our decoder does.
    const char* script = R"(import sys
def run(b, errors, codec):
    try:
        return 'V' + b.decode('utf-8', errors).replace('\0', '').encode(codec, errors).hex()
    except UnicodeError:
        return 'E'
for line in sys.stdin:
    b = bytes.fromhex(line.strip())
    print(run(b, 'strict', 'utf-16-le') + ';' + run(b, 'surrogatepass', 'utf-32-le'))
)";
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> answers = vexlo_test::run_python(script, lines);
    ASSERT_EQ(answers.size(), inputs.size());
    int mismatches = 0;
    for (size_t i = 0; i < inputs.size() && mismatches < 10; ++i) {
        const std::string& s = inputs[i];
        const size_t semi = answers[i].find(';');
        const std::string want16 = answers[i].substr(0, semi);
        const std::string want32 = answers[i].substr(semi + 1);
        // Both results start as a refusal and are overwritten only if the converter returns.
        std::string got16 = "E";
        std::string got32 = "E";
        try {
            got16 = std::string("V") + hex_units(utf8_to_utf16(s));
        } catch (const Vexlo::utf_encoding_error&) {
        } catch (const Vexlo::unicode_plane_error&) {
        }
        // Only the encoding error is caught, since the wide decoder has no other refusal. A plane
        // error here would escape and fail the test.
        try {
            got32 = std::string("V") + hex_values(utf8_to_utf32(s));
        } catch (const Vexlo::utf_encoding_error&) {
        }
        // True when the input holds a lead byte that can begin a value above 0x10FFFF. FE and FF
        // are left out because both decoders refuse them. The explicit length of ten goes with the
        // ten listed bytes.
        const bool wider = s.find_first_of(std::string("\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD", 10)) !=
                           std::string::npos;
        // The allowance works one way: it excuses our result only where Python refuses. For
        // f4908080 Python says E and we give V00001100, which passes; if Python decodes the input,
        // the two must be equal.
        const bool ok32 = got32 == want32 || (wider && want32 == "E");
        if (got16 != want16 || is_valid_utf8(s) != (want16 != "E") || !ok32) {
            ++mismatches;
            ADD_FAILURE() << "input " << lines[i] << ": utf16 " << got16 << " want " << want16 << ", utf32 "
                          << got32 << " want " << want32;
        }
    }
}

// Each row goes through both UTF-16 decoders, which must accept and refuse the same inputs.
TEST(Utf16Decode, SurrogateRules)
{
    struct Case {
        std::u16string units;
        const char* utf8_hex;  // nullptr: encoding error
    };
    const Case cases[] = {
        {u"", ""},
        {std::u16string(u"A\0B", 3), "410042"},   // the zero unit is kept
        {u"\U0001F600", "f09f9880"},
        {u"\uffff", "efbfbf"},
        {std::u16string(1, 0xD83D), nullptr},
        {std::u16string{0xD83D, u'A'}, nullptr},
        {std::u16string(1, 0xDC00), nullptr},
        {std::u16string(1, 0xDFFF), nullptr},
        {std::u16string{0xDE00, 0xD83D}, nullptr}, // reversed pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex_units(c.units));
        std::string got;
        std::u32string got32;
        // A null pointer marks a refused row. An empty string cannot do so, because it is the
        // correct result for empty input.
        const Fails want = c.utf8_hex ? Fails::none : Fails::encoding;
        EXPECT_EQ(failure_of([&] { got = utf16_to_utf8(c.units); }), want);
        EXPECT_EQ(failure_of([&] { got32 = utf16_to_utf32(c.units); }), want);
        if (c.utf8_hex) {
            EXPECT_EQ(to_hex(got), c.utf8_hex);
            // The UTF-8 reached by way of UTF-32 must be the same bytes as the direct conversion.
            EXPECT_EQ(utf32_to_utf8(got32), got);
        }
    }
}

// Every single unit, and every sequence of two and three units over the units next to the
// surrogate and encoding boundaries, against Python's strict UTF-16 codec.
TEST(Utf16Decode, AgreesWithPythonCodec)
{
    std::vector<std::u16string> inputs;
    // The counter is wider than a unit on purpose: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (uint32_t u = 0; u < 0x10000; ++u) {
        inputs.emplace_back(1, static_cast<char16_t>(u));
    }
    // Thirteen units at the ends of the one-, two- and three-byte UTF-8 ranges and of the
    // surrogate ranges, giving 169 pairs and 2197 triples.
    const char16_t edges[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                              0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    for (const char16_t a : edges) {
        for (const char16_t b : edges) {
            inputs.push_back({a, b});
            // Triples show that a joined pair is stepped over whole: in D800 DC00 DC00 the first
            // two units join and the last one must be refused as unpaired.
            for (const char16_t c : edges) {
                inputs.push_back({a, b, c});
            }
        }
    }
    std::vector<std::string> lines;
    for (const std::u16string& s : inputs) {
        lines.push_back(hex_units(s));
    }
    // Naming the little-endian codec keeps Python from taking U+FEFF as a byte order mark, so that
    // unit is compared like the others. One failed decode answers for both of our converters.
    const char* script = R"(import sys
for line in sys.stdin:
    try:
        s = bytes.fromhex(line.strip()).decode('utf-16-le')
        print('V' + s.encode('utf-8').hex() + ';V' + s.encode('utf-32-le').hex())
    except UnicodeError:
        print('E;E')
)";
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> answers = vexlo_test::run_python(script, lines);
    ASSERT_EQ(answers.size(), inputs.size());
    int mismatches = 0;
    for (size_t i = 0; i < inputs.size() && mismatches < 10; ++i) {
        std::string got8 = "E";
        std::string got32 = "E";
        try {
            got8 = std::string("V") + to_hex(utf16_to_utf8(inputs[i]));
        } catch (const Vexlo::utf_encoding_error&) {
        }
        try {
            got32 = std::string("V") + hex_values(utf16_to_utf32(inputs[i]));
        } catch (const Vexlo::utf_encoding_error&) {
        }
        if (got8 + ";" + got32 != answers[i]) {
            ++mismatches;
            ADD_FAILURE() << "input " << lines[i] << ": got " << got8 << ";" << got32 << " want " << answers[i];
        }
    }
}

// Single values across the whole range against Python ("surrogatepass" writes surrogate values
// as three bytes, as utf32_to_utf8 does; UTF-16 refuses them).
TEST(Utf32Encode, AgreesWithPythonCodec)
{
    std::vector<uint32_t> values;
    for (uint32_t v = 0; v < 0x10000; ++v) {
        values.push_back(v);
    }
    // A step one short of 0x400 moves both halves of the pair. The offsets 0, 0x3FF and 0x7FE give
    // D800 DC00, D800 DFFF and D801 DFFE, and the whole run meets each high and each low surrogate
    // and ends exactly on 0x10FFFF.
    for (uint32_t v = 0x10000; v <= 0x10FFFF; v += 0x3FF) {
        values.push_back(v);
    }
    // The last accepted value, the first refused one and larger ones. 0xFFFFFFFF would slip past a
    // limit check done in signed arithmetic.
    for (const uint32_t v : {0x10FFFFu, 0x110000u, 0x1FFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        values.push_back(v);
    }
    std::vector<std::string> lines;
    for (const uint32_t v : values) {
        lines.push_back(std::to_string(v));
    }
    // Values above 0x10FFFF are answered before chr is called, because chr raises an error for
    // them. A surrogate such as 0xD800 gives a V answer for UTF-8 and E for UTF-16.
    const char* script = R"(import sys
for line in sys.stdin:
    v = int(line)
    if v > 0x10FFFF:
        print('E;E')
        continue
    c = chr(v)
    u8 = 'V' + c.encode('utf-8', 'surrogatepass').hex()
    u16 = 'E' if 0xD800 <= v <= 0xDFFF else 'V' + c.encode('utf-16-le').hex()
    print(u8 + ';' + u16)
)";
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> answers = vexlo_test::run_python(script, lines);
    ASSERT_EQ(answers.size(), values.size());
    int mismatches = 0;
    for (size_t i = 0; i < values.size() && mismatches < 10; ++i) {
        const std::u32string in(1, static_cast<char32_t>(values[i]));
        std::string got8 = "E";
        std::string got16 = "E";
        try {
            got8 = std::string("V") + to_hex(utf32_to_utf8(in));
        } catch (const Vexlo::unicode_plane_error&) {
        }
        try {
            got16 = std::string("V") + hex_units(utf32_to_utf16(in));
        } catch (const Vexlo::unicode_plane_error&) {
        }
        if (got8 + ";" + got16 != answers[i]) {
            ++mismatches;
            ADD_FAILURE() << "value " << values[i] << ": got " << got8 << ";" << got16 << " want " << answers[i];
        }
    }
    // Whole strings convert value by value, zero included.
    const std::u32string mixed{U'a', 0, 0xE9, 0x1F600};
    EXPECT_EQ(utf16_to_utf32(utf32_to_utf16(mixed)), mixed);
    // The zero is written as a byte by the encoder and dropped again by the decoder, so four
    // values come back as three.
    EXPECT_EQ(utf8_to_utf32(utf32_to_utf8(mixed)), (std::u32string{U'a', 0xE9, 0x1F600}));
}

TEST(SingleByteSets, AgreeWithPythonCodecs)
{
    // Every byte decoded, and every code point up to U+2200 (surrogates aside) encoded.
    std::vector<std::string> lines;
    // The first letter of a line picks the direction: b decodes one byte, c encodes one code
    // point.
    for (int b = 0; b < 256; ++b) {
        lines.push_back(std::string("b") + std::to_string(b));
    }
    // Zero is left out because the UTF-8 decoder would drop it before either single-byte encoder
    // saw it. The range goes beyond 0x2122, the highest character in the Windows-1252 table.
    for (uint32_t v = 1; v < 0x2200; ++v) {
        if (v < 0xD800 || v > 0xDFFF) {
            lines.push_back(std::string("c") + std::to_string(v));
        }
    }
    // Python's cp1252 codec refuses the five unassigned bytes, so the script maps them to the same
    // value itself, both ways. A b line has three answers and a c line two; an empty first field
    // on a c line means the character was dropped.
    const char* script = R"(import sys
unassigned = (0x81, 0x8D, 0x8F, 0x90, 0x9D)
for line in sys.stdin:
    kind, n = line[0], int(line[1:])
    if kind == 'b':
        b = bytes([n])
        cp = chr(n) if n in unassigned else b.decode('cp1252')
        print(b.decode('latin-1').encode('utf-8').hex() + ';' + cp.encode('utf-16-le').hex() + ';' +
              cp.encode('utf-8').hex())
    else:
        if n in unassigned:
            cp = bytes([n])
        else:
            try:
                cp = chr(n).encode('cp1252')
            except UnicodeError:
                cp = b''
        l1 = bytes([n]).hex() if n < 256 else 'E'
        print(cp.hex() + ';' + l1)
)";
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> answers = vexlo_test::run_python(script, lines);
    ASSERT_EQ(answers.size(), lines.size());
    int mismatches = 0;
    for (size_t i = 0; i < lines.size() && mismatches < 10; ++i) {
        const uint32_t n = static_cast<uint32_t>(std::stoul(lines[i].substr(1)));
        std::string got;
        if (lines[i][0] == 'b') {
            const std::string b(1, static_cast<char>(n));
            got = to_hex(latin1_to_utf8(b)) + ";" + hex_units(cp1252_to_utf16(b)) + ";" + to_hex(cp1252_to_utf8(b));
        } else {
            const std::string utf8 = utf32_to_utf8(std::u32string(1, static_cast<char32_t>(n)));
            std::string l1 = "E";
            // Only the Latin-1 call can refuse these characters; the Windows-1252 call drops what
            // it cannot hold. U+20AC therefore gives 80;E, while U+0080, which has no Windows-1252
            // byte, gives ;80.
            try {
                l1 = to_hex(utf8_to_latin1(utf8));
            } catch (const Vexlo::utf_encoding_error&) {
            }
            got = to_hex(utf8_to_cp1252(utf8)) + ";" + l1;
        }
        if (got != answers[i]) {
            ++mismatches;
            ADD_FAILURE() << lines[i] << ": got " << got << " want " << answers[i];
        }
    }
}

TEST(SingleByteSets, StringsAndInvalidInput)
{
    EXPECT_EQ(latin1_to_utf8(""), "");
    // Explicit lengths keep the embedded zero; without them both literals would end after the a.
    EXPECT_EQ(latin1_to_utf8(std::string("a\0\xE9", 3)), std::string("a\0\xC3\xA9", 4));
    EXPECT_EQ(utf8_to_cp1252("x\xE2\x82\xAC\xC4\x80y"), "x\x80y"); // U+0100 dropped
    EXPECT_EQ(cp1252_to_utf8(""), "");
    // Both encoders read their input through the strict UTF-8 decoder, so its two exceptions come
    // out unchanged.
    EXPECT_THROW(utf8_to_cp1252("\xC0\x80"), Vexlo::utf_encoding_error);
    EXPECT_THROW(utf8_to_cp1252("\xF4\x90\x80\x80"), Vexlo::unicode_plane_error);
    // This is valid UTF-8 for U+1F600, so the refusal comes from the Latin-1 range check and not
    // from decoding.
    EXPECT_THROW(utf8_to_latin1("\xF0\x9F\x98\x80"), Vexlo::utf_encoding_error);
    EXPECT_THROW(utf8_to_latin1("\xF8\x88\x80\x80\x80"), Vexlo::unicode_plane_error);
}

} // namespace
