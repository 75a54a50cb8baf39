/*
 * Checks how the tokenizer cuts a WKT text into classified tokens, and what it reports about the
 * brackets. One table compares kinds and texts with nothing dropped, another the status, keyword
 * count and nesting depth with a drop set in use. The last test joins the tokens again and expects
 * the text back byte for byte. Status and counts are read from the tokenizer after the run, so
 * each text gets a tokenizer of its own.
 */
#include "geo2/wkt/wkt_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexlo::geo2::wkt;
using K = wkt_token_kind;

namespace {
struct token_case {
    std::string text;
    std::vector<std::pair<K, std::string>> tokens;
};

// The caller passes the tokenizer in, so it chooses the drop set and can read the status
// afterwards. Token texts are copied into strings, which makes them comparable with the tables.
std::vector<std::pair<K, std::string>> scan_all(const std::string& text, wkt_tokenizer& tokenizer)
{
    std::vector<std::pair<K, std::string>> out;
    for (const wkt_token& t : tokenize_wkt(tokenizer, text.data(), text.size())) {
        out.emplace_back(t.kind, std::string(t.text));
    }
    return out;
}
} // namespace

TEST(WktTokenizer, ClassifiesTokens)
{
    // A word becomes a keyword only when a bracket follows: "A(" against "VERT_CS WGS84". A number
    // cannot start with a point, so ".5" is a stray "." and the integer 5. Brackets and commas
    // inside quotes are plain text. A round bracket may be closed by a square one.
    const std::vector<token_case> cases = {
        {"2005", {{K::integer, "2005"}}},
        {"-0.5", {{K::decimal, "-0.5"}}},
        {"1.5E-3", {{K::exponent, "1.5E-3"}}},
        {"2023-04-01T12:30:00Z", {{K::date_time, "2023-04-01T12:30:00Z"}}},
        {"VERT_CS WGS84", {{K::word, "VERT_CS"}, {K::whitespace, " "}, {K::word, "WGS84"}}},
        {".5", {{K::other, "."}, {K::integer, "5"}}},
        {"1abc", {{K::integer, "1"}, {K::word, "abc"}}},
        {"1-2", {{K::integer, "1"}, {K::integer, "-2"}}},
        {".. x", {{K::whitespace, ".. "}, {K::word, "x"}}},
        {"\xC3\xA9", {{K::other, "\xC3\xA9"}}},
        {"\"a, [b]\"", {{K::open_quote, "\""}, {K::quoted_text, "a, [b]"}, {K::close_quote, "\""}}},
        {"\"a\"\"b\"", {{K::open_quote, "\""}, {K::quoted_text, "a\"\"b"}, {K::close_quote, "\""}}},
        {"\"\",", {{K::open_quote, "\""}, {K::quoted_text, ""}, {K::close_quote, "\""}, {K::comma, ","}}},
        // Two quotes at the very end: the first opens, the second (last character) closes.
        {"\"\"", {{K::open_quote, "\""}, {K::quoted_text, ""}, {K::close_quote, "\""}}},
        {"\"abc", {{K::open_quote, "\""}, {K::quoted_text, "abc"}}},
        {"\"", {{K::open_quote, "\""}, {K::quoted_text, ""}}},
        {"A(\"x\",2]",
         {{K::keyword, "A"},
          {K::open_bracket, "("},
          {K::open_quote, "\""},
          {K::quoted_text, "x"},
          {K::close_quote, "\""},
          {K::comma, ","},
          {K::integer, "2"},
          {K::close_bracket, "]"}}},
    };
    for (const token_case& c : cases) {
        wkt_tokenizer tokenizer;
        EXPECT_EQ(scan_all(c.text, tokenizer), c.tokens) << c.text;
    }
}

TEST(WktTokenizer, DropSetAndBracketStatus)
{
    struct status_case {
        std::string text;
        int status;
        unsigned keywords;
        unsigned depth;
    };
    // Depth counts brackets even without a keyword, so "[1]" has depth 1 and no keywords. In
    // "A[1]]" the surplus bracket does not raise the depth. "]A[1" has both faults, and the
    // bracket left open decides the status.
    const std::vector<status_case> cases = {
        {"", wkt_tokenizer::ok, 0, 0},
        {"A[B[C[1]]]", wkt_tokenizer::ok, 3, 3},
        {"A [1]", wkt_tokenizer::ok, 1, 1},
        {"[1]", wkt_tokenizer::missing_keyword, 0, 1},
        {"\"x\"[1]", wkt_tokenizer::missing_keyword, 0, 1},
        {"A[[1]]", wkt_tokenizer::missing_keyword, 1, 2},
        {"A[1]]", wkt_tokenizer::unmatched_close, 1, 1},
        {"A[1", wkt_tokenizer::unclosed, 1, 1},
        {"]A[1", wkt_tokenizer::unclosed, 1, 1},
    };
    for (const status_case& c : cases) {
        wkt_tokenizer tokenizer({K::whitespace, K::comma, K::open_quote, K::close_quote});
        // A value no case expects, so the call has to write the depth, also the 0 for an empty
        // text.
        unsigned depth = 99;
        tokenize_wkt(tokenizer, c.text.data(), c.text.size(), depth);
        EXPECT_EQ(tokenizer.status, c.status) << c.text;
        EXPECT_EQ(tokenizer.keyword_count, c.keywords) << c.text;
        EXPECT_EQ(tokenizer.max_depth, c.depth) << c.text;
        EXPECT_EQ(depth, c.depth) << c.text;
    }

    // The tree's drop set: quotes, commas and white space leave; a keyword stays a keyword
    // across the dropped blank; `other` tokens are kept whatever the drop set says.
    wkt_tokenizer tree({K::whitespace, K::comma, K::open_quote, K::close_quote, K::other});
    const std::string text = "A (\"x\", 2] @";
    std::vector<std::pair<K, std::string>> expected = {{K::keyword, "A"},     {K::open_bracket, "("},
                                                       {K::quoted_text, "x"}, {K::integer, "2"},
                                                       {K::close_bracket, "]"}, {K::other, "@"}};
    EXPECT_EQ(scan_all(text, tree), expected);
    EXPECT_EQ(tree.status, wkt_tokenizer::ok);
}

TEST(WktTokenizer, TokensJoinBackToTheText)
{
    const std::string text = "PROJCS[\"x \"\"y\"\"\", GEOGCS[\"g\",1.5e-3,-2, 2020-01-01T00:00:00Z], .5 @ ]";
    wkt_tokenizer tokenizer;
    // The default tokenizer drops nothing. With a drop set the blanks, commas or quotes would be
    // gone and the joined text would differ.
    const wkt_token_list tokens = tokenize_wkt(tokenizer, text.data(), text.size());
    EXPECT_EQ(tokens_to_text(tokens), text);
    for (const wkt_token& t : tokens) {
        // Each token refers to the caller's buffer instead of a copy, so the text must outlive the
        // token list.
        EXPECT_EQ(t.source.data(), text.data());
    }
    EXPECT_EQ(token_open_round.text, "(");
    EXPECT_EQ(token_close_square.text, "]");
    EXPECT_EQ(token_open_quote.kind, K::open_quote);
    EXPECT_EQ(token_close_quote.text, "\"");
}
