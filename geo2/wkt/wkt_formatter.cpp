/*
 * Lays WKT out by turning text into tokens, copying them to a second list with white space tokens
 * put in between, and joining that list. Two counters steer the layout: the bracket depth, which
 * sets the indentation, and the level inside an inline node, which suppresses line breaks until
 * that node closes. Length and depth are checked before the indentation is built. Tokens only view
 * their characters, so the source text and the indentation string must outlive the final join.
 */
#include "geo2/wkt/wkt_formatter.h"

#include "geo2/wkt/wkt_keywords.h"

#include <algorithm>
#include <stdexcept>

namespace Vexlo::geo2::wkt {

namespace {
// Folds only the ASCII letters A to Z, so the result does not depend on the locale; other bytes
// pass unchanged.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

wkt_token whitespace_token(std::string_view text)
{
    return wkt_token{text, text, wkt_token_kind::whitespace};
}

void check_text_length(size_t length)
{
    if (length > max_wkt_text_length) {
        throw std::length_error("WKT text longer than 8 MiB");
    }
}

void check_depth(size_t depth)
{
    if (depth > max_wkt_depth) {
        throw std::length_error("WKT brackets nested deeper than 256 levels");
    }
}

// The length is checked before tokenizing, the depth after it, because the tokenizer finds the
// depth on its way. The returned tokens view text, which must stay alive while they are used.
wkt_token_list tokens_of(const std::string& text)
{
    check_text_length(text.size());
    wkt_tokenizer tokenizer({wkt_token_kind::whitespace});
    wkt_token_list tokens = tokenize_wkt(tokenizer, text.data(), text.size());
    check_depth(tokenizer.max_depth);
    return tokens;
}
} // namespace

void wkt_formatter::init()
{
    set_inline_keywords({kw::AUTHORITY, kw::PRIMEM, kw::PARAMETER, kw::PROJECTION_NAME, kw::PROJECTION,
                         kw::SPHEROID, kw::UNIT, kw::VERT_DATUM});
}

// Replaces the whole list. Entries are folded here because format compares them with the folded
// keyword; entries put in through inline_keywords() must already be lower case.
void wkt_formatter::set_inline_keywords(const std::vector<std::string>& keywords)
{
    inline_keywords_.clear();
    for (const std::string& k : keywords) {
        inline_keywords_.push_back(lower(k));
    }
}

std::string wkt_formatter::format(const std::string& text) const { return format(tokens_of(text)); }

std::string wkt_formatter::format(const wkt_token_list& tokens) const
{
    // The indentation source: long enough for the deepest bracket level of the input.
    size_t nesting = 0;
    // For A[B[1]] the deepest level is 2, which at width 4 makes 8 indentation characters. Surplus
    // closing brackets are not counted, so nesting cannot wrap below zero.
    size_t deepest = 0;
    size_t length = 0;
    for (const wkt_token& t : tokens) {
        length += t.text.size();
        if (t.kind == wkt_token_kind::open_bracket) {
            deepest = std::max(deepest, ++nesting);
        } else if (t.kind == wkt_token_kind::close_bracket && nesting > 0) {
            --nesting;
        }
    }
    check_text_length(length);
    check_depth(deepest);
    // A negative width counts as 0.
    const size_t width = indent_width > 0 ? static_cast<size_t>(indent_width) : 0;
    const std::string indentation(width * deepest, indent_char);
    const std::string_view indent_view(indentation);
    const std::string_view newline(kw::line_feed);
    const std::string_view blank(" ");

    wkt_token_list out;
    out.reserve(tokens.size() * 2);
    size_t depth = 0;
    long inline_level = -1; // -1 outside an inline node, 0 just after its keyword

    // Level 0 still indents, since the keyword that opens an inline node starts a line of its own;
    // from level 1 on everything stays on that line.
    auto indented = [&](const wkt_token& t) {
        if (multiline && inline_level <= 0) {
            out.push_back(whitespace_token(indent_view.substr(0, std::min(depth * width, indent_view.size()))));
        }
        out.push_back(t);
    };
    // Styles 1 and 2 replace each bracket by its side, opening or closing; other values keep the
    // token as written.
    auto bracket = [&](const wkt_token& t, bool open) {
        if (bracket_style == 1) {
            return open ? token_open_square : token_close_square;
        }
        if (bracket_style == 2) {
            return open ? token_open_round : token_close_round;
        }
        return t;
    };

    for (const wkt_token& t : tokens) {
        switch (t.kind) {
        case wkt_token_kind::keyword:
            // The test for an empty list keeps the layout from starting with a blank line. With
            // default settings PROJCS["a",UNIT["m",1]] breaks once, before UNIT, which gets 4
            // spaces.
            if (multiline && break_before_keywords && inline_level == -1 && !out.empty()) {
                out.push_back(whitespace_token(newline));
            }
            if (!inline_keywords_.empty() && inline_level == -1) {
                const std::string key = lower(t.text);
                if (std::find(inline_keywords_.begin(), inline_keywords_.end(), key) != inline_keywords_.end()) {
                    inline_level = 0;
                }
            }
            indented(t);
            break;
        case wkt_token_kind::open_bracket: {
            const wkt_token b = bracket(t, true);
            if (!newline_before_open || inline_level >= 0) {
                out.push_back(b);
            } else {
                out.push_back(whitespace_token(newline));
                indented(b);
            }
            // Brackets of an inline node count in inline_level and not in depth.
            // UNIT["m",1,AUTHORITY["EPSG","9001"]] runs 0, 1, 2, 1, 0 and then back to -1.
            if (inline_level == -1) {
                ++depth;
            } else {
                ++inline_level;
            }
            if (multiline && inline_level == -1 && !break_before_keywords) {
                out.push_back(whitespace_token(newline));
            }
            break;
        }
        case wkt_token_kind::close_bracket: {
            if (inline_level >= 1) {
                --inline_level;
            } else if (depth > 0) {
                --depth;
            }
            const wkt_token b = bracket(t, false);
            if (!newline_before_close || inline_level >= 0) {
                // Closing brackets follow each other directly.
                size_t end = out.size();
                while (end > 0 && out[end - 1].kind == wkt_token_kind::whitespace) {
                    --end;
                }
                if (end < out.size() && end > 0 && out[end - 1].kind == wkt_token_kind::close_bracket) {
                    out.resize(end);
                }
                out.push_back(b);
            } else {
                out.push_back(whitespace_token(newline));
                indented(b);
            }
            // Reset only after the bracket is written: at level 0 the test above still keeps it on
            // the node's line.
            if (inline_level == 0) {
                inline_level = -1;
            }
            break;
        }
        case wkt_token_kind::comma:
            // With break_before_keywords the next keyword brings its own line break, so the comma
            // adds none; otherwise the break follows the comma, in place of the optional blank.
            if (!multiline || inline_level > 0 || break_before_keywords) {
                if (space_before_comma) {
                    out.push_back(whitespace_token(blank));
                }
                out.push_back(t);
                if (space_after_comma) {
                    out.push_back(whitespace_token(blank));
                }
            } else {
                if (space_before_comma) {
                    out.push_back(whitespace_token(blank));
                }
                out.push_back(t);
                out.push_back(whitespace_token(newline));
            }
            break;
        // These tokens begin a value. Without break_before_keywords each value has its own line
        // and needs the indentation.
        case wkt_token_kind::open_quote:
        case wkt_token_kind::integer:
        case wkt_token_kind::decimal:
        case wkt_token_kind::exponent:
        case wkt_token_kind::word:
        case wkt_token_kind::date_time:
            if (break_before_keywords) {
                out.push_back(t);
            } else {
                indented(t);
            }
            break;
        // No white space may go in here: between the quotes it would become part of the value.
        case wkt_token_kind::close_quote:
        case wkt_token_kind::quoted_text:
        case wkt_token_kind::other:
            out.push_back(t);
            break;
        // White space of the input is dropped, as a caller's own token list may contain it.
        case wkt_token_kind::whitespace:
            break;
        }
    }
    return join_tokens(out.begin(), out.end());
}

std::string minify_wkt(const std::string& text)
{
    const wkt_token_list tokens = tokens_of(text);
    return join_tokens(tokens.begin(), tokens.end());
}

// Adds up the sizes first so that the string is allocated once; an empty range gives an empty
// string.
std::string join_tokens(wkt_token_list::const_iterator first, wkt_token_list::const_iterator last)
{
    size_t total = 0;
    for (auto it = first; it != last; ++it) {
        total += it->text.size();
    }
    std::string out;
    out.reserve(total);
    for (auto it = first; it != last; ++it) {
        out.append(it->text);
    }
    return out;
}

} // namespace Vexlo::geo2::wkt
