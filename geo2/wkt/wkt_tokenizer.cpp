#include "geo2/wkt/wkt_tokenizer.h"

#include "geo2/wkt/wkt_keywords.h"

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
        if (k >= 0 && k < 13) {
            drop[static_cast<size_t>(k)] = true;
        }
    }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_punct(char c) { return c == '"' || c == '(' || c == '[' || c == ')' || c == ']' || c == ','; }
bool starts_number(char c) { return is_digit(c) || c == '-' || c == '+'; }
bool starts_word(char c) { return is_letter(c) || c == '_'; }
// A character that, with nothing classified yet, joins an `other` token.
bool is_other(char c) { return !is_space(c) && !is_punct(c) && !starts_number(c) && !starts_word(c); }

// The single pass over the text, one token per call.
class scanner {
public:
    explicit scanner(std::string_view text) : text_(text) {}

    // Fills the next token; false at the end of the text.
    bool next(wkt_token& token)
    {
        const size_t n = text_.size();
        if (quoted_pending_) {
            quoted_pending_ = false;
            size_t j = pos_;
            while (j < n) {
                if (text_[j] == '"') {
                    if (j + 1 < n && text_[j + 1] == '"') {
                        j += 2; // a doubled quote stays in the text
                        continue;
                    }
                    break;
                }
                ++j;
            }
            emit(token, pos_, j, wkt_token_kind::quoted_text);
            close_pending_ = j < n;
            return true;
        }
        if (close_pending_) {
            close_pending_ = false;
            emit(token, pos_, pos_ + 1, wkt_token_kind::close_quote);
            return true;
        }
        if (pos_ >= n) {
            return false;
        }
        const size_t start = pos_;
        const char c = text_[start];
        if (is_space(c)) {
            size_t j = start;
            while (j < n && is_space(text_[j])) {
                ++j;
            }
            emit(token, start, j, wkt_token_kind::whitespace);
            return true;
        }
        switch (c) {
        case '"':
            emit(token, start, start + 1, wkt_token_kind::open_quote);
            quoted_pending_ = true;
            return true;
        case '(':
        case '[':
            emit(token, start, start + 1, wkt_token_kind::open_bracket);
            return true;
        case ')':
        case ']':
            emit(token, start, start + 1, wkt_token_kind::close_bracket);
            return true;
        case ',':
            emit(token, start, start + 1, wkt_token_kind::comma);
            return true;
        default:
            break;
        }
        if (starts_number(c)) {
            scan_number(token, start);
            return true;
        }
        if (starts_word(c)) {
            size_t j = start + 1;
            while (j < n && is_word_char(text_[j])) {
                ++j;
            }
            emit(token, start, j, wkt_token_kind::word);
            return true;
        }
        // Characters of no class; followed by white space they become part of that run.
        size_t j = start;
        while (j < n && is_other(text_[j])) {
            ++j;
        }
        if (j < n && is_space(text_[j])) {
            while (j < n && is_space(text_[j])) {
                ++j;
            }
            emit(token, start, j, wkt_token_kind::whitespace);
            return true;
        }
        emit(token, start, j, wkt_token_kind::other);
        return true;
    }

private:
    void scan_number(wkt_token& token, size_t start)
    {
        const size_t n = text_.size();
        wkt_token_kind kind = wkt_token_kind::integer;
        size_t j = start + 1;
        for (; j < n; ++j) {
            const char c = text_[j];
            bool more = false;
            switch (kind) {
            case wkt_token_kind::integer:
                if (is_digit(c)) {
                    more = true;
                } else if (c == '.') {
                    kind = wkt_token_kind::decimal;
                    more = true;
                } else if (c == 'e' || c == 'E') {
                    kind = wkt_token_kind::exponent;
                    more = true;
                } else if (c == '-' && j - start == 4) {
                    kind = wkt_token_kind::date_time;
                    more = true;
                }
                break;
            case wkt_token_kind::decimal:
                if (is_digit(c)) {
                    more = true;
                } else if (c == 'e' || c == 'E') {
                    kind = wkt_token_kind::exponent;
                    more = true;
                }
                break;
            case wkt_token_kind::exponent:
                more = is_digit(c) || c == '-' || c == '+';
                break;
            default: // date_time
                more = is_digit(c) || c == '+' || c == '-' || c == '.' || c == ':' || c == 'T' || c == 'Z';
                break;
            }
            if (!more) {
                break;
            }
        }
        emit(token, start, j, kind);
    }

    void emit(wkt_token& token, size_t from, size_t to, wkt_token_kind kind)
    {
        token.source = text_;
        token.text = text_.substr(from, to - from);
        token.kind = kind;
        pos_ = to;
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool quoted_pending_ = false;
    bool close_pending_ = false;
};

} // namespace

wkt_token_list tokenize_wkt(wkt_tokenizer& tokenizer, const char* text, size_t length)
{
    tokenizer.reset();
    wkt_token_list tokens;
    if (text == nullptr || length == 0) {
        return tokens;
    }
    scanner scan(std::string_view(text, length));
    unsigned depth = 0;
    // The last token before an opening bracket that is not white space, and where it went.
    wkt_token_kind last_kind = wkt_token_kind::other;
    bool have_last = false;
    size_t last_index = 0;
    bool last_in_list = false;
    wkt_token token;
    while (scan.next(token)) {
        const wkt_token_kind kind = token.kind;
        if (kind == wkt_token_kind::open_bracket) {
            ++depth;
            if (depth > tokenizer.max_depth) {
                tokenizer.max_depth = depth;
            }
        } else if (kind == wkt_token_kind::close_bracket) {
            if (depth > 0) {
                --depth;
            } else {
                tokenizer.status = wkt_tokenizer::unmatched_close;
            }
        }
        const int k = static_cast<int>(kind);
        const bool keep = kind == wkt_token_kind::other || !tokenizer.drop[static_cast<size_t>(k)];
        if (keep) {
            tokens.push_back(token);
        }
        if (kind == wkt_token_kind::open_bracket) {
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
            last_index = keep ? tokens.size() - 1 : 0;
        }
    }
    if (depth != 0) {
        tokenizer.status = wkt_tokenizer::unclosed;
    }
    return tokens;
}

wkt_token_list tokenize_wkt(wkt_tokenizer& tokenizer, const char* text, size_t length, unsigned& depth)
{
    wkt_token_list tokens = tokenize_wkt(tokenizer, text, length);
    depth = tokenizer.max_depth;
    return tokens;
}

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
