/*
 * Splits WKT text into tokens, one per step, by moving a window (token, length) over a buffer it
 * does not own. A caller alternates advance, which steps behind the current token, with scan,
 * which grows the new one until a character of another kind turns up, and calls scan only when
 * advance returns true. When scan meets a character whose kind is already clear, it leaves that
 * kind in pending, and the next advance starts from it instead of classifying the character again.
 * Quoted text takes three tokens: opening quote, content and closing quote.
 */
#include "geo2/wkt/wkt_token_scanner.h"

#include "foundation/base/format.h"

#include <stdexcept>

namespace Vexlo::geo2::wkt {

namespace {

// These numbers are cast straight to wkt_token_kind by tokenize_wkt, so the two lists must stay in
// step.
enum : int32_t {
    k_space = 0,
    k_open = 2,
    k_close = 3,
    k_comma = 4,
    k_open_quote = 5,
    k_close_quote = 6,
    k_quoted = 7,
    k_integer = 8,
    k_decimal = 9,
    k_exponent = 10,
    k_word = 11,
    k_date_time = 12,
};

bool scanner_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The "C" classification, whatever the process's locale; bytes from 0x80 up are neither digits
// nor letters. Range tests rather than the <cctype> calls, which cost a call and a table look-up
// through the locale per character.
bool scanner_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool scanner_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool scanner_alnum(char c)
{
    return scanner_digit(c) || scanner_letter(c);
}

} // namespace

bool is_sign_char(char c)
{
    return c == '-' || c == '+';
}

bool is_quote_char(char c)
{
    return c == '"';
}

// "%g" keeps six significant digits, so 123456789.0 becomes "1.23457e+08"; the text is not meant
// for reading the value back exactly.
std::string format_g(double value)
{
    return format_string("%g", value);
}

bool wkt_token_scanner::advance()
{
    const char* next = token + length;
    if (next > begin + size) {
        throw std::out_of_range("WKT token beyond the end of the text");
    }
    if (pending == none) {
        token = next;
        length = 0;
        kind = none;
        return true;
    }
    token = next;
    // A pending token starts with its first character already counted. At the end of the text
    // there is none to count, as after an opening quote that is the last character, and the token
    // is empty.
    length = next == begin + size ? 0 : 1;
    kind = pending;
    pending = none;
    switch (kind) {
    case k_open:
    case k_close:
    case k_comma:
    case k_close_quote:
        return false;
    case k_open_quote:
        // Whatever follows an opening quote is quoted text, even a bracket or a comma.
        pending = k_quoted;
        return false;
    case k_quoted:
        if (length == 1 && is_quote_char(*token) && token + 1 == begin + size) {
            // An empty quoted text at the very end: its quote closes it, as anywhere else.
            length = 0;
            pending = k_close_quote;
            return false;
        }
        return true;
    default:
        return true;
    }
}

bool wkt_token_scanner::step_back()
{
    // length is unsigned, so taking one from 0 would wrap round to a huge value.
    if (length == 0) {
        return false;
    }
    --length;
    return true;
}

// For A["b",1.5] the first call stops at the bracket: the token is A, a word, and pending is
// k_open. The next advance returns the bracket without a scan. If the text runs out first, the
// token keeps what it has and nothing is pending, so a quoted text left open simply reaches to the
// end.
void wkt_token_scanner::scan()
{
    const char* end = begin + size;
    // Ends the token before the character just taken.
    const auto end_before = [this](int32_t next_pending) {
        --length;
        pending = next_pending;
    };
    while (token + length < end) {
        const char c = token[length];
        ++length;
        if (kind == k_quoted) {
            // The content began with a quote, and only the second character tells what it means.
            // In "", the comma shows that the text is empty, so the token shrinks to nothing and
            // the same quote is returned next as the closing one. Another quote makes an escaped
            // pair, which stays in the token as two characters.
            if (length == 2 && is_quote_char(token[0])) {
                if (!is_quote_char(c)) {
                    // The text was empty: its first character is the closing quote.
                    length = 0;
                    pending = k_close_quote;
                    return;
                }
                continue; // an escaped quote
            }
            if (is_quote_char(c)) {
                if (token + length < end && is_quote_char(token[length])) {
                    ++length; // an escaped quote stays in the text
                    continue;
                }
                end_before(k_close_quote);
                return;
            }
            continue;
        }
        const bool first = length == 1;
        if (scanner_space(c)) {
            if (kind == none) {
                kind = k_space;
                continue;
            }
            if (kind == k_space) {
                continue;
            }
            end_before(k_space);
            return;
        }
        if (is_quote_char(c)) {
            if (first) {
                kind = k_open_quote;
                pending = k_quoted;
                return;
            }
            end_before(k_open_quote);
            return;
        }
        // Kinds start at 0, so -1 stands for no one-character token. Round and square brackets
        // share their kinds.
        int32_t single = -1;
        if (c == '(' || c == '[') {
            single = k_open;
        } else if (c == ')' || c == ']') {
            single = k_close;
        } else if (c == ',') {
            single = k_comma;
        }
        if (single >= 0) {
            if (first) {
                kind = single;
                return;
            }
            end_before(single);
            return;
        }
        switch (kind) {
        case none:
            // Characters no rule knows gather in a token of kind none. In #12 the digit ends that
            // token, and pending makes the next one an integer from its first character.
            if (scanner_digit(c) || is_sign_char(c)) {
                if (!first) {
                    end_before(k_integer);
                    return;
                }
                kind = k_integer;
            } else if (scanner_letter(c) || c == '_') {
                if (!first) {
                    end_before(k_word);
                    return;
                }
                kind = k_word;
            }
            continue;
        case k_space:
            end_before(none);
            return;
        case k_integer:
            if (scanner_digit(c)) {
                continue;
            }
            if (c == '.') {
                kind = k_decimal;
                continue;
            }
            if (c == 'e' || c == 'E') {
                kind = k_exponent;
                continue;
            }
            // length already counts the hyphen, so it has to be the fifth character: 2024- turns
            // into a date, while 12-3 splits into 12 and -3.
            if (c == '-' && length == 5) {
                kind = k_date_time;
                continue;
            }
            end_before(none);
            return;
        case k_decimal:
            if (scanner_digit(c)) {
                continue;
            }
            if (c == 'e' || c == 'E') {
                kind = k_exponent;
                continue;
            }
            end_before(none);
            return;
        case k_exponent:
            // Signs are accepted at any place after the exponent letter, so 1e-5 stays whole, and
            // so does 1e5-3; the number's form is not checked here.
            if (scanner_digit(c) || is_sign_char(c)) {
                continue;
            }
            end_before(none);
            return;
        case k_word:
            if (scanner_alnum(c) || c == '_') {
                continue;
            }
            end_before(none);
            return;
        case k_date_time:
            if (scanner_digit(c) || is_sign_char(c) || c == '.' || c == ':' || c == 'T' || c == 'Z') {
                continue;
            }
            end_before(none);
            return;
        default:
            continue;
        }
    }
}

} // namespace Vexlo::geo2::wkt
