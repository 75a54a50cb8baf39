// The tree of a WKT text built the long way, from the complete token list of tokenize_wkt: the
// reference that wkt_object::parse, which reads the characters in one pass, must agree with on
// every text (the tests compare the two on hand-picked and random texts, the fuzz target on its
// whole corpus).
#pragma once

#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_tokenizer.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace Vexlo::geo2::wkt::token_reference {

// Reads one node from the keyword token at i into the parent's children; i ends behind the
// node's closing bracket. False when the tokens end before it closes.
inline bool token_tree_node(std::vector<wkt_object>& parent, const wkt_token_list& tokens, size_t& i)
{
    wkt_object& node = parent.emplace_back();
    node.keyword.assign(tokens[i].text);
    ++i;
    while (i < tokens.size()) {
        const wkt_token& t = tokens[i];
        switch (t.kind) {
        case wkt_token_kind::keyword:
            if (!token_tree_node(node.children, tokens, i)) {
                return false;
            }
            continue;
        case wkt_token_kind::close_bracket:
            ++i;
            return true;
        case wkt_token_kind::quoted_text:
            node.values.push_back({wkt_object::quoted, unescape_wkt_quotes(t.text)});
            break;
        case wkt_token_kind::integer:
        case wkt_token_kind::decimal:
        case wkt_token_kind::exponent:
        case wkt_token_kind::word:
        case wkt_token_kind::date_time:
            if (!t.text.empty()) {
                node.values.push_back({wkt_object::unquoted, std::string(t.text)});
            }
            break;
        default:
            break;
        }
        ++i;
    }
    return false;
}

// The container of the text's nodes; none when the text is refused (brackets left open, nesting
// deeper than max_wkt_depth, longer than max_wkt_text_length).
inline std::optional<wkt_object> token_tree(const char* text, size_t length)
{
    if (length > max_wkt_text_length) {
        return std::nullopt;
    }
    wkt_tokenizer tokenizer({wkt_token_kind::whitespace, wkt_token_kind::comma, wkt_token_kind::open_quote,
                             wkt_token_kind::close_quote});
    const wkt_token_list tokens = tokenize_wkt(tokenizer, text, length);
    if (tokenizer.status == wkt_tokenizer::unclosed || tokenizer.max_depth > max_wkt_depth) {
        return std::nullopt;
    }
    wkt_object root;
    size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i].kind == wkt_token_kind::keyword) {
            if (!token_tree_node(root.children, tokens, i)) {
                return std::nullopt;
            }
        } else {
            ++i;
        }
    }
    return root;
}

} // namespace Vexlo::geo2::wkt::token_reference
