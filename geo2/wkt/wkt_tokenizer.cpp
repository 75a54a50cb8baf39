/*
 * Turns WKT text into a list of tokens by driving wkt_token_scanner, and joins such a list back
 * into text. While the tokens go by, tokenize_wkt tracks bracket depth, promotes a word before an
 * opening bracket to a keyword and leaves out the kinds the tokenizer was told to drop. Depth,
 * keyword count and status are recorded in the tokenizer, which is reset at the start of each run.
 * Tokens are views into the source text, so that text must outlive them.
 */
#include "geo2/wkt/wkt_tokenizer.h"

#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_token_scanner.h"

#include <cstdint>
#include <limits>

namespace Vexlo::geo2::wkt {

namespace {
std::string_view pool_view(const std::string& pool, size_t at)
{
    return std::string_view(pool).substr(at, 1);
}

wkt_token pool_token(const std::string& pool, size_t at, wkt_token_kind kind)
{
    return wkt_token{std::string_view(pool), pool_view(pool, at), kind};
}
} // namespace

const wkt_token token_open_round = pool_token(kw::brackets, 0, wkt_token_kind::open_bracket);
const wkt_token token_close_round = pool_token(kw::brackets, 1, wkt_token_kind::close_bracket);
const wkt_token token_open_square = pool_token(kw::brackets, 2, wkt_token_kind::open_bracket);
const wkt_token token_close_square = pool_token(kw::brackets, 3, wkt_token_kind::close_bracket);
const wkt_token token_comma = pool_token(kw::comma_and_quote, 0, wkt_token_kind::comma);
// Both quote tokens view the same character of the pool and differ in kind alone.
const wkt_token token_open_quote = pool_token(kw::comma_and_quote, 1, wkt_token_kind::open_quote);
const wkt_token token_close_quote = pool_token(kw::comma_and_quote, 1, wkt_token_kind::close_quote);

wkt_tokenizer::wkt_tokenizer(std::initializer_list<wkt_token_kind> drop_kinds)
    : wkt_tokenizer(std::vector<wkt_token_kind>(drop_kinds))
{
}

wkt_tokenizer::wkt_tokenizer(const std::vector<wkt_token_kind>& drop_kinds)
{
    for (wkt_token_kind kind : drop_kinds) {
        const int k = static_cast<int>(kind);
        // Kinds outside 0 to 12 have no flag and are ignored; tokenize_wkt keeps tokens of kind
        // other without looking at the flags.
        if (k >= 0 && k < 13) {
            drop[static_cast<size_t>(k)] = true;
        }
    }
}

// Tokens are returned even when the text is malformed, so a caller has to look at the tokenizer's
// status. A later problem overwrites an earlier one there, and scanning goes on after either.
wkt_token_list tokenize_wkt(wkt_tokenizer& tokenizer, const char* text, size_t length)
{
    tokenizer.reset();
    wkt_token_list tokens;
    if (text == nullptr || length == 0) {
        return tokens;
    }
    if (length > std::numeric_limits<uint32_t>::max()) {
        // Far beyond max_wkt_text_length: refused like a text left open.
        tokenizer.status = wkt_tokenizer::unclosed;
        return tokens;
    }
    const std::string_view source(text, length);
    // About one kept token per six characters in the usual texts: room for them up front spares
    // the vector's regrowth and copies.
    tokens.reserve(length / 6 + 16);
    wkt_token_scanner scan(text, static_cast<uint32_t>(length));
    if (scan.advance()) {
        scan.scan();
    }
    unsigned depth = 0;
    // The last token before an opening bracket that is not white space, and where it went.
    wkt_token_kind last_kind = wkt_token_kind::other;
    bool have_last = false;
    size_t last_index = 0;
    bool last_in_list = false;
    while (!scan.at_end()) {
        // Taken before the scanner moves on, since advance overwrites its token, length and kind.
        const wkt_token token{source, std::string_view(scan.token, scan.length),
                              static_cast<wkt_token_kind>(scan.kind)};
        if (scan.advance()) {
            scan.scan();
        }
        const wkt_token_kind kind = token.kind;
        if (kind == wkt_token_kind::open_bracket) {
            ++depth;
            if (depth > tokenizer.max_depth) {
                tokenizer.max_depth = depth;
            }
        } else if (kind == wkt_token_kind::close_bracket) {
            // depth is unsigned and stays at 0 for a surplus closing bracket; the brackets after
            // it are counted as if it were not there.
            if (depth > 0) {
                --depth;
            } else {
                tokenizer.status = wkt_tokenizer::unmatched_close;
            }
        }
        const int k = static_cast<int>(kind);
        // Dropping affects only the list. A dropped token still counts for depth, keywords and
        // status.
        const bool keep = kind == wkt_token_kind::other || !tokenizer.drop[static_cast<size_t>(k)];
        if (keep) {
            tokens.push_back(token);
        }
        if (kind == wkt_token_kind::open_bracket) {
            // In GEOGCS [ the word is found despite the space, as white space is not remembered
            // below. A bracket at the start of the text, after another bracket or after a closing
            // quote has no word before it and sets missing_keyword. If words are dropped, the
            // keyword is counted but there is no list entry to change.
            if (have_last && last_kind == wkt_token_kind::word) {
                if (last_in_list) {
                    tokens[last_index].kind = wkt_token_kind::keyword;
                }
                ++tokenizer.keyword_count;
            } else {
                tokenizer.status = wkt_tokenizer::missing_keyword;
            }
        }
        if (kind != wkt_token_kind::whitespace) {
            // A word that became a keyword is a keyword from now on, so a second bracket
            // after it has no word before it.
            last_kind = kind == wkt_token_kind::open_bracket ? wkt_token_kind::open_bracket : kind;
            have_last = true;
            last_in_list = keep;
            // The 0 for a dropped token is a filler; last_in_list has to be tested before
            // last_index is used.
            last_index = keep ? tokens.size() - 1 : 0;
        }
    }
    // Set last, so an unclosed bracket hides a missing keyword or a surplus closing bracket noted
    // earlier.
    if (depth != 0) {
        tokenizer.status = wkt_tokenizer::unclosed;
    }
    return tokens;
}

wkt_token_list tokenize_wkt(wkt_tokenizer& tokenizer, const char* text, size_t length, unsigned& depth)
{
    wkt_token_list tokens = tokenize_wkt(tokenizer, text, length);
    // Gives the deepest nesting reached, not what is left open at the end: A[B[1],C[2]] gives 2.
    depth = tokenizer.max_depth;
    return tokens;
}

// Joins the tokens without separators. If nothing was dropped this gives the source text back,
// doubled quotes included; with white space dropped, A["x", 1] comes back as A["x",1]. The lengths
// are summed first so that the string is allocated once.
std::string tokens_to_text(const wkt_token_list& tokens)
{
    size_t total = 0;
    for (const wkt_token& t : tokens) {
        total += t.text.size();
    }
    std::string out;
    out.reserve(total);
    for (const wkt_token& t : tokens) {
        out.append(t.text);
    }
    return out;
}

} // namespace Vexlo::geo2::wkt
