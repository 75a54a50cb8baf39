/*
 * Turns WKT text into a tree for lookup and offers conversion to the mutable tree, printing and
 * two kinds of comparison. A constructor stores the text, then build() tokenises it and links one
 * node per keyword below the object itself, which acts as the root. Token views point into text_,
 * value ranges into tokens_ and child links into nodes_, so the three buffers must stay in place
 * and change owner together. A text that is too long, unclosed or too deeply nested raises no
 * error: it leaves a root without children.
 */
#include "geo2/wkt/const_wkt_object.h"
#include "foundation/base/c_number.h"

#include "geo2/wkt/wkt_formatter.h"
#include "geo2/wkt/wkt_keywords.h"

#include <cmath>
#include <cstdlib>

namespace Vexlo::geo2::wkt {

namespace {

// Only quoted values are unescaped, and the kind is then lost: has_value("1") matches both a
// quoted "1" and a bare 1.
std::string token_value(const wkt_token& t)
{
    if (t.kind == wkt_token_kind::quoted_text) {
        return unescape_wkt_quotes(t.text);
    }
    return std::string(t.text);
}

// The position is the index of the node's own closing bracket, or the token count when the tokens
// ran out first; closed tells the two apart.
struct read_result {
    size_t position;
    bool closed;
};

} // namespace

// The list hook is not carried over, so only a node that is not yet in a child list may be moved;
// its neighbours would keep pointing at the old address.
const_wkt_object_node::const_wkt_object_node(const_wkt_object_node&& other) noexcept
    : token(other.token), values_begin(other.values_begin), values_end(other.values_end)
{
    children.swap(other.children);
}

// The first value of whatever kind, quoted or not; empty when the node has no values.
std::string const_wkt_object_node::name() const
{
    return values_begin != values_end ? token_value(*values_begin) : std::string();
}

bool const_wkt_object_node::keyword_is(const std::string& text) const { return token.text == text; }

bool const_wkt_object_node::is_container() const { return false; }

unsigned const_wkt_object_node::value_count() const { return static_cast<unsigned>(values_end - values_begin); }

bool const_wkt_object_node::has_value(const std::string& text) const
{
    for (const wkt_token* t = values_begin; t != values_end; ++t) {
        if (token_value(*t) == text) {
            return true;
        }
    }
    return false;
}

// A missing or non-numeric value gives 0, and "12.7" gives 12, since atoi stops at the first
// character that does not fit. The number must be within the range of int.
int const_wkt_object_node::value_as_int(unsigned index) const { return std::atoi(value(index).c_str()); }

double const_wkt_object_node::value_as_double(unsigned index) const { return read_c_double(value(index).c_str()); }

// An index past the end gives the same empty string as an empty quoted value; value_count() tells
// them apart.
std::string const_wkt_object_node::value(unsigned index) const
{
    return index < value_count() ? token_value(values_begin[index]) : std::string();
}

unsigned const_wkt_object_node::child_count() const { return static_cast<unsigned>(children.size()); }

const const_wkt_object_node* const_wkt_object_node::first_child() const
{
    return children.empty() ? nullptr : &children.front();
}

// Depth first, starting with the node itself, so a deep match in an early child wins over a direct
// child further on. In a PROJCS whose GEOGCS comes before its own UNIT, searching for UNIT gives
// the degree of the GEOGCS, not the metre; find_child gives the metre. The pointer is valid only
// as long as the tree that owns the node.
const const_wkt_object_node* const_wkt_object_node::find(const std::string& key) const
{
    if (token.text == key) {
        return this;
    }
    for (const const_wkt_object_node& child : children) {
        if (const const_wkt_object_node* found = child.find(key)) {
            return found;
        }
    }
    return nullptr;
}

// Compares only the first value, and goes on into the children of a node whose keyword matches but
// whose name does not.
const const_wkt_object_node* const_wkt_object_node::find_named(const std::string& key, const std::string& wanted) const
{
    if (token.text == key && name() == wanted) {
        return this;
    }
    for (const const_wkt_object_node& child : children) {
        if (const const_wkt_object_node* found = child.find_named(key, wanted)) {
            return found;
        }
    }
    return nullptr;
}

const const_wkt_object_node* const_wkt_object_node::find_child(const std::string& key) const
{
    for (const const_wkt_object_node& child : children) {
        if (child.token.text == key) {
            return &child;
        }
    }
    return nullptr;
}

// Direct children only; unlike find_named, the wanted text may stand at any position among the
// values.
const const_wkt_object_node* const_wkt_object_node::find_child_with_value(const std::string& key,
                                                                          const std::string& wanted) const
{
    for (const const_wkt_object_node& child : children) {
        if (child.token.text == key && child.has_value(wanted)) {
            return &child;
        }
    }
    return nullptr;
}

// A node's value range takes in every token up to the next keyword or closing bracket, so the
// separators and quotes listed here must not reach tokens_, or they would count as values.
const_wkt_object::const_wkt_object()
    : tokenizer_({wkt_token_kind::whitespace, wkt_token_kind::open_bracket, wkt_token_kind::comma,
                  wkt_token_kind::open_quote, wkt_token_kind::close_quote})
{
    text_.reserve(31); // keeps the characters on the heap, so moves keep the token views valid
    build();
}

const_wkt_object::const_wkt_object(const char* text) : const_wkt_object()
{
    // A null text keeps the empty tree that the delegated constructor has built.
    if (text != nullptr) {
        text_.assign(text);
        build();
    }
}

const_wkt_object::const_wkt_object(std::string text) : const_wkt_object()
{
    text_ = std::move(text);
    // A short string taken over by the move may sit inside the string object itself, so the
    // capacity has to be raised again before build() takes views of it.
    text_.reserve(31);
    build();
}

const_wkt_object::const_wkt_object(const char* text, size_t length) : const_wkt_object()
{
    if (text != nullptr) {
        text_.assign(text, length);
        build();
    }
}

// Parses the text anew: copied tokens and nodes would still point into the other object's buffers.
const_wkt_object::const_wkt_object(const const_wkt_object& other) : const_wkt_object()
{
    text_ = other.text_;
    text_.reserve(31);
    build();
}

// Does not delegate like the other constructors, because the default one allocates and a throw in
// here would end the program. The source is left with an empty tree.
const_wkt_object::const_wkt_object(const_wkt_object&& other) noexcept : const_wkt_object_node()
{
    swap(other);
}

// The source receives this object's former tree, which therefore lives on until the source is
// destroyed or assigned to.
const_wkt_object& const_wkt_object::operator=(const_wkt_object&& other) noexcept
{
    swap(other);
    return *this;
}

bool const_wkt_object::is_container() const { return true; }

// Swapping vectors exchanges their buffers without moving elements, so value ranges and child
// links stay valid. The same holds for the views into text_ only while its characters are on the
// heap. A new member that takes part in the tree must be swapped here too.
void const_wkt_object::swap(const_wkt_object& other) noexcept
{
    std::swap(token, other.token);
    std::swap(values_begin, other.values_begin);
    std::swap(values_end, other.values_end);
    children.swap(other.children);
    std::swap(tokenizer_, other.tokenizer_);
    text_.swap(other.text_);
    tokens_.swap(other.tokens_);
    nodes_.swap(other.nodes_);
}

void const_wkt_object::build()
{
    children.clear();
    nodes_.clear();
    tokens_.clear();
    token = wkt_token{};
    values_begin = values_end = nullptr;
    // The text is kept, but tokenizer_ is not run and still describes its previous input.
    if (text_.size() > max_wkt_text_length) {
        return;
    }
    tokens_ = tokenize_wkt(tokenizer_, text_.data(), text_.size());
    // Dropping the tokens leaves an empty tree instead of a partial one. Depth matters because
    // reading, searching, printing and comparing all recurse into children.
    if (tokenizer_.status == wkt_tokenizer::unclosed || tokenizer_.max_depth > max_wkt_depth) {
        tokens_.clear();
        return;
    }
    // The nodes must never be reallocated while reading: the recursion holds references to them
    // and the child lists store their addresses.
    nodes_.reserve(tokenizer_.keyword_count);
    const wkt_token* base = tokens_.data();
    const size_t n = tokens_.size();

    // Reads the node's values and children from position p; stops on its closing bracket.
    auto read = [&](auto& self, const_wkt_object_node& node, size_t p) -> read_result {
        // With A and B as keywords, A["x",B[1],2] leaves the tokens A x B 1 ] 2 ]. A gets the
        // value x, B the value 1 and returns position 4, and A goes on at 5. The 2 is skipped,
        // because values count only before the first child.
        size_t i = p;
        while (i < n && tokens_[i].kind != wkt_token_kind::keyword && tokens_[i].kind != wkt_token_kind::close_bracket) {
            ++i;
        }
        node.values_begin = base + p;
        node.values_end = base + i;
        while (i < n) {
            const wkt_token& t = tokens_[i];
            if (t.kind == wkt_token_kind::close_bracket) {
                return {i, true};
            }
            // The capacity check keeps emplace_back from reallocating.
            if (t.kind == wkt_token_kind::keyword && nodes_.size() < nodes_.capacity()) {
                const_wkt_object_node& child = nodes_.emplace_back(t);
                const read_result r = self(self, child, i + 1);
                node.children.push_back(child);
                if (!r.closed) {
                    return {n, false};
                }
                i = r.position + 1;
                continue;
            }
            ++i;
        }
        return {n, false};
    };
    // The empty keyword text is what append_tokens recognises the root by.
    token = wkt_token{std::string_view(text_), std::string_view(text_).substr(0, 0), wkt_token_kind::other};
    read(read, *this, 0);
}

// Copies all characters, so the result does not depend on the source tree. Quoted values are
// unescaped but stay marked as quoted.
wkt_object to_wkt_object(const const_wkt_object_node& node)
{
    wkt_object out;
    out.keyword.assign(node.token.text);
    for (const wkt_token* t = node.values_begin; t != node.values_end; ++t) {
        if (t->kind == wkt_token_kind::quoted_text) {
            out.add_value(unescape_wkt_quotes(t->text));
        } else {
            out.add_unquoted_value(std::string(t->text));
        }
    }
    for (const const_wkt_object_node& child : node.children) {
        out.add_child(to_wkt_object(child));
    }
    return out;
}

namespace {
// Quoted values go out in their raw form, with doubled quotes still doubled, so they need no
// escaping. Brackets come out square whatever the source used.
void append_tokens(const const_wkt_object_node& node, wkt_token_list& out)
{
    if (node.token.text.empty()) {
        // The root: its children separated by commas; its own values are never printed.
        const size_t start = out.size();
        for (const const_wkt_object_node& child : node.children) {
            append_tokens(child, out);
            out.push_back(token_comma);
        }
        if (out.size() > start) {
            out.pop_back();
        }
        return;
    }
    out.push_back(node.token);
    out.push_back(token_open_square);
    for (const wkt_token* t = node.values_begin; t != node.values_end; ++t) {
        if (t->kind == wkt_token_kind::quoted_text) {
            out.push_back(token_open_quote);
            out.push_back(*t);
            out.push_back(token_close_quote);
        } else {
            out.push_back(*t);
        }
        out.push_back(token_comma);
    }
    for (const const_wkt_object_node& child : node.children) {
        append_tokens(child, out);
        out.push_back(token_comma);
    }
    // Removes the comma after the last value or child. With neither, the last token is the opening
    // bracket, which stays, giving A[].
    if (out.back().kind == wkt_token_kind::comma) {
        out.pop_back();
    }
    out.push_back(token_close_square);
}

// True for a TRANSFORM with no CONCAT_MT whose PARAM_MT is absent or has no PARAMETER; equals()
// lets such a child go unmatched.
bool is_empty_transformation_exact(const const_wkt_object_node& node)
{
    if (!node.keyword_is(kw::TRANSFORM) || node.find_child(kw::CONCAT_MT) != nullptr) {
        return false;
    }
    const const_wkt_object_node* param = node.find_child(kw::PARAM_MT);
    return param == nullptr || param->find_child(kw::PARAMETER) == nullptr;
}

bool is_number(wkt_token_kind kind)
{
    return kind == wkt_token_kind::integer || kind == wkt_token_kind::decimal || kind == wkt_token_kind::exponent;
}
} // namespace

// Apart from the added punctuation, the tokens are views into the owner's text and must not
// outlive it.
wkt_token_list to_tokens(const const_wkt_object_node& node)
{
    wkt_token_list out;
    append_tokens(node, out);
    return out;
}

std::string to_text(const const_wkt_object_node& node, bool pretty)
{
    const wkt_token_list tokens = to_tokens(node);
    if (!pretty) {
        return tokens_to_text(tokens);
    }
    wkt_formatter formatter;
    formatter.multiline = true;
    formatter.indent_char = ' ';
    formatter.indent_width = 4;
    formatter.break_before_keywords = true;
    formatter.bracket_style = 0;
    return formatter.format(tokens);
}

bool equals(const const_wkt_object_node& node, const const_wkt_object_node& other, bool compare_names)
{
    if (&node == &other) {
        return true;
    }
    if (node.token.text != other.token.text || node.token.kind != other.token.kind ||
        node.value_count() != other.value_count()) {
        return false;
    }
    // Skips the first value, the name: for AXIS in every case, for the other kinds below only when
    // names are not compared. DATUM["WGS_1984"] and DATUM["D_WGS_1984"] are then equal as far as
    // their values go.
    size_t first = 0;
    if (node.token.text == kw::AXIS) {
        first = 1;
    } else if (!compare_names && (is_coordinate_system(node) || node.keyword_is(kw::DATUM) ||
                                  node.keyword_is(kw::SPHEROID) || node.keyword_is(kw::TRANSFORM) ||
                                  node.keyword_is(kw::PROJECTION_NAME))) {
        first = 1;
    }
    for (size_t i = first; i < node.value_count(); ++i) {
        const wkt_token& a = node.values_begin[i];
        const wkt_token& b = other.values_begin[i];
        // Tested before the numbers are read, so an integer token never equals a decimal one, even
        // at the same value.
        if (a.kind != b.kind) {
            return false;
        }
        if (a.kind == wkt_token_kind::quoted_text || a.kind == wkt_token_kind::word) {
            if (a.text != b.text) {
                return false;
            }
        } else if (is_number(a.kind)) {
            const double x = read_c_double(a.text.data(), a.text.data() + a.text.size());
            const double y = read_c_double(b.text.data(), b.text.data() + b.text.size());
            // The tolerance is absolute: 0.0174532925199433 and 0.01745329252 are equal, 6378137
            // and 6378137.001 are not. The negated form also makes NaN unequal.
            if (!(std::fabs(x - y) <= 1e-7)) {
                return false;
            }
        }
    }
    std::ptrdiff_t a = static_cast<std::ptrdiff_t>(node.child_count());
    std::ptrdiff_t b = static_cast<std::ptrdiff_t>(other.child_count());
    // These three may be missing on either side, but must agree when both have them, except that a
    // differing PROJECTION_NAME is accepted when names are not compared. They are taken out of the
    // counts: a DATUM with SPHEROID and AUTHORITY counts 2 - 1 = 1, the same as one with SPHEROID
    // alone.
    for (const std::string* key : {&kw::AUTHORITY, &kw::UNIT, &kw::PROJECTION_NAME}) {
        const const_wkt_object_node* mine = node.find_child(*key);
        const const_wkt_object_node* theirs = other.find_child(*key);
        if (mine != nullptr) {
            --a;
        }
        if (theirs != nullptr) {
            --b;
        }
        if (mine != nullptr && theirs != nullptr && !equals(*mine, *theirs, compare_names)) {
            if (key != &kw::PROJECTION_NAME || compare_names) {
                return false;
            }
        }
    }
    for (const const_wkt_object_node& child : node.children) {
        if (is_empty_transformation(to_wkt_object(child))) {
            --a;
        }
    }
    for (const const_wkt_object_node& child : other.children) {
        if (is_empty_transformation(to_wkt_object(child))) {
            --b;
        }
    }
    if (a != b) {
        return false;
    }
    auto it = node.children.begin();
    // Under a root the first child must match the other root's first child; the remaining children
    // may match in any order.
    if (node.is_container() && a != 0) {
        if (other.children.empty() || !equals(*it, other.children.front(), compare_names)) {
            return false;
        }
        ++it;
    }
    // Looks only for node's children in other; surplus children of other show up only in the count
    // check above.
    for (; it != node.children.end(); ++it) {
        const const_wkt_object_node& child = *it;
        if (child.token.text == kw::AUTHORITY || child.token.text == kw::UNIT ||
            child.token.text == kw::PROJECTION_NAME) {
            continue;
        }
        bool found = false;
        for (const const_wkt_object_node& candidate : other.children) {
            if (equals(child, candidate, compare_names)) {
                found = true;
                break;
            }
        }
        if (!found && !is_empty_transformation_exact(child)) {
            return false;
        }
    }
    return true;
}

// The strict comparison: values must have the same raw text and kind, so 1.0 and 1.00 differ, and
// children must come in the same order. Spacing in the source text plays no part.
bool operator==(const const_wkt_object_node& a, const const_wkt_object_node& b)
{
    if (a.token.text != b.token.text || a.token.kind != b.token.kind || a.value_count() != b.value_count() ||
        a.child_count() != b.child_count()) {
        return false;
    }
    for (unsigned i = 0; i < a.value_count(); ++i) {
        if (a.values_begin[i].text != b.values_begin[i].text || a.values_begin[i].kind != b.values_begin[i].kind) {
            return false;
        }
    }
    auto ia = a.children.begin();
    auto ib = b.children.begin();
    // Only ia needs an end test, because the child counts were found equal above.
    for (; ia != a.children.end(); ++ia, ++ib) {
        if (*ia != *ib) {
            return false;
        }
    }
    return true;
}

} // namespace Vexlo::geo2::wkt
