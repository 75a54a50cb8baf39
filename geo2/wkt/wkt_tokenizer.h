// Splits WKT text into classified tokens (views into the caller's text), turns every word that
// precedes an opening bracket into a keyword, and reports bracket nesting and balance.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Vexlo::geo2::wkt {

// Outside text is refused beyond these bounds: a deeper nesting or a longer text makes the
// parse (and the layout) fail instead of exhausting the stack or the memory.
inline constexpr unsigned max_wkt_depth = 256;
inline constexpr size_t max_wkt_text_length = size_t{8} << 20;

// White space between tokens: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class wkt_token_kind : int {
    whitespace = 0,
    keyword = 1,
    open_bracket = 2,
    close_bracket = 3,
    comma = 4,
    open_quote = 5,
    close_quote = 6,
    quoted_text = 7,
    integer = 8,
    decimal = 9,
    exponent = 10,
    word = 11,
    date_time = 12,
    other = 13,
};

// A token does not own characters: `source` is the whole text, `text` the token inside it.
struct wkt_token {
    std::string_view source;
    std::string_view text;
    wkt_token_kind kind = wkt_token_kind::other;
};

using wkt_token_list = std::vector<wkt_token>;

class wkt_tokenizer {
public:
    enum status_type : int {
        ok = 0,
        unclosed = 1,         // brackets still open at the end
        unmatched_close = 2,  // a closing bracket with none open
        missing_keyword = 3,  // an opening bracket that does not follow a word
    };

    int status = ok;
    unsigned keyword_count = 0;
    unsigned max_depth = 0;
    // One flag per kind 0 to 12; `other` tokens are always kept.
    std::array<bool, 13> drop{};

    wkt_tokenizer() = default;
    explicit wkt_tokenizer(std::initializer_list<wkt_token_kind> drop_kinds);
    explicit wkt_tokenizer(const std::vector<wkt_token_kind>& drop_kinds);

    void reset()
    {
        status = ok;
        keyword_count = 0;
        max_depth = 0;
    }
};

wkt_token_list tokenize_wkt(wkt_tokenizer& tokenizer, const char* text, size_t length);
wkt_token_list tokenize_wkt(wkt_tokenizer& tokenizer, const char* text, size_t length, unsigned& depth);

// The token texts concatenated in order (the compact print).
std::string tokens_to_text(const wkt_token_list& tokens);

// Shared tokens, views into the constant pools of the keyword table.
extern const wkt_token token_open_round;
extern const wkt_token token_close_round;
extern const wkt_token token_open_square;
extern const wkt_token token_close_square;
extern const wkt_token token_comma;
extern const wkt_token token_open_quote;
extern const wkt_token token_close_quote;

} // namespace Vexlo::geo2::wkt
