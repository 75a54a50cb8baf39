/*
 * Checks the scanner by cutting short texts into tokens and comparing each piece with its integer
 * kind. A helper drives the scanner to the end of a text, and a table lists the expected pieces.
 * The second test steps the scanner by hand, then checks the character helpers, the choice of
 * number notation and the tokenizer that runs on the scanner.
 */
#include "geo2/wkt/wkt_precision.h"
#include "geo2/wkt/wkt_token_scanner.h"
#include "geo2/wkt/wkt_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Vexlo::geo2::wkt::wkt_token_scanner;
using scanned = std::vector<std::pair<std::string, int>>;

// The tokenizer's loop over a fresh scanner.
scanned scan_all(const std::string& text)
{
    scanned out;
    wkt_token_scanner s(text.data(), static_cast<uint32_t>(text.size()));
    // scan() runs only after advance() returned true. The end is tested before a token is stored,
    // so an empty text yields none.
    if (s.advance()) {
        s.scan();
    }
    while (!s.at_end()) {
        out.emplace_back(std::string(s.token, s.length), s.kind);
        if (s.advance()) {
            s.scan();
        }
    }
    return out;
}

} // namespace

TEST(WktTokenScanner, TokenKinds)
{
    // A quoted text gives three tokens, 5, 7 and 6, even when it is empty; an unclosed one lacks
    // the 6. Doubled quotes stay doubled. Of four quotes the outer two delimit and the inner two
    // are the text. A sign starts a new number, so "1-2" is 1 and -2. Stray characters are 13, but
    // a run of them ending in a blank counts as white space, 0.
    const std::pair<std::string, scanned> cases[] = {
        {R"(PROJCS["a""b",1.5e-3])",
         {{"PROJCS", 11}, {"[", 2}, {"\"", 5}, {"a\"\"b", 7}, {"\"", 6}, {",", 4}, {"1.5e-3", 10}, {"]", 3}}},
        {"2021-03-04T10:00:00Z", {{"2021-03-04T10:00:00Z", 12}}},
        {"-12.5", {{"-12.5", 9}}},
        {"1-2", {{"1", 8}, {"-2", 8}}},
        {"\"\"x", {{"\"", 5}, {"", 7}, {"\"", 6}, {"x", 11}}},
        {"\"\"", {{"\"", 5}, {"", 7}, {"\"", 6}}},
        {"\"\"\"\"", {{"\"", 5}, {"\"\"", 7}, {"\"", 6}}},
        {"\"open", {{"\"", 5}, {"open", 7}}},
        {"AXIS,", {{"AXIS", 11}, {",", 4}}},
        {"a  (", {{"a", 11}, {"  ", 0}, {"(", 2}}},
        {"@@ x", {{"@@ ", 0}, {"x", 11}}},
        {"@@12", {{"@@", 13}, {"12", 8}}},
        {"\xC3\xA9t\xC3\xA9", {{"\xC3\xA9", 13}, {"t", 11}, {"\xC3\xA9", 13}}},
        {"12abc", {{"12", 8}, {"abc", 11}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(scan_all(text), expected) << text;
    }
}

TEST(WktTokenScanner, StepBackHelpersAndNotation)
{
    const std::string text = "AB";
    wkt_token_scanner s(text.data(), 2);
    // Nothing has been read yet, so there is nothing to give back.
    EXPECT_FALSE(s.step_back());
    ASSERT_TRUE(s.advance());
    s.scan();
    EXPECT_EQ(s.length, 2u);
    EXPECT_TRUE(s.step_back());
    EXPECT_EQ(s.length, 1u);
    s.length = 3;  // beyond the text: refused
    EXPECT_THROW(s.advance(), std::out_of_range);
    EXPECT_TRUE(Vexlo::geo2::wkt::is_sign_char('+'));
    EXPECT_FALSE(Vexlo::geo2::wkt::is_sign_char('.'));
    EXPECT_TRUE(Vexlo::geo2::wkt::is_quote_char('"'));
    EXPECT_EQ(Vexlo::geo2::wkt::format_g(0.0001), "0.0001");
    // One step below 0.0001 the text changes to an exponent, as with printf's %g.
    EXPECT_EQ(Vexlo::geo2::wkt::format_g(1e-5), "1e-05");

    using Vexlo::geo2::wkt::number_notation;
    const Vexlo::geo2::wkt::fixed_precision six(6);
    // Fixed notation holds from 1e-5 up to and including 1e8, judged by magnitude, so -1.5e8 is
    // scientific. 5e-17 is far below that range and still comes out fixed, with 0.
    EXPECT_EQ(six.number_format_of(5e-17), std::make_pair(0, number_notation::fixed));
    EXPECT_EQ(six.number_format_of(1e-5).second, number_notation::fixed);
    EXPECT_EQ(six.number_format_of(9.9e-6).second, number_notation::scientific);
    EXPECT_EQ(six.number_format_of(1e8).second, number_notation::fixed);
    EXPECT_EQ(six.number_format_of(-1.5e8).second, number_notation::scientific);

    // The tokenizer on the scanner keeps every byte.
    Vexlo::geo2::wkt::wkt_tokenizer tokenizer;
    const std::string wkt = R"(GEOGCS["x""y",  DATUM["d"], 2021-03-04T10:00:00Z, @@ ""])";
    const auto tokens = Vexlo::geo2::wkt::tokenize_wkt(tokenizer, wkt.data(), wkt.size());
    EXPECT_EQ(Vexlo::geo2::wkt::tokens_to_text(tokens), wkt);
    EXPECT_EQ(tokenizer.keyword_count, 2u);
    EXPECT_EQ(tokenizer.status, 0);
}
