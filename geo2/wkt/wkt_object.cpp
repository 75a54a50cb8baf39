/*
 * Turns WKT text into a tree of nodes, each with a keyword, ordered values and child nodes, and
 * searches, edits, compares and writes that tree. Parsing is one pass over the characters, with a
 * class for each byte and a stack of pointers to the nodes still open; the result is handed over
 * only once the whole text is accepted. A node with children but no keyword or values is a
 * container: writing or adding it handles its children instead. Children are held by value in
 * vectors, so adding or removing one can invalidate pointers that earlier searches returned.
 */
#include "geo2/wkt/wkt_object.h"

#include <algorithm>
#include "foundation/base/c_number.h"

#include "foundation/base/format.h"
#include "geo2/wkt/wkt_formatter.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_tokenizer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Vexlo::geo2::wkt {

namespace {

// Character classes of the one-pass reader. They give the same token boundaries as
// wkt_token_scanner: white space, the double quote, brackets of either shape, the comma, digits,
// the two signs, letters and '_' (a word), and every other byte (0x80 and up included).
enum char_class : uint8_t {
    cc_other = 0,
    cc_space,
    cc_quote,
    cc_open,
    cc_close,
    cc_comma,
    cc_digit,
    cc_sign,
    cc_letter,
};

// Filled at compile time with one class for each of the 256 byte values, so the reader classifies
// a byte with one array load and no locale.
struct char_class_table {
    uint8_t of[256];
    // The empty initializer zeroes the array first: before C++20 a constexpr constructor may not
    // leave a member uninitialized.
    constexpr char_class_table() : of()
    {
        for (int c = 0; c < 256; ++c) {
            of[c] = cc_other;
        }
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            of[static_cast<unsigned char>(c)] = cc_space;
        }
        of[static_cast<unsigned char>('"')] = cc_quote;
        of[static_cast<unsigned char>('[')] = cc_open;
        // Both bracket shapes share a class, so the reader does not pair them by shape:
        // UNIT("m",1] reads like UNIT["m",1].
        of[static_cast<unsigned char>('(')] = cc_open;
        of[static_cast<unsigned char>(']')] = cc_close;
        of[static_cast<unsigned char>(')')] = cc_close;
        of[static_cast<unsigned char>(',')] = cc_comma;
        for (int c = '0'; c <= '9'; ++c) {
            of[c] = cc_digit;
        }
        of[static_cast<unsigned char>('+')] = cc_sign;
        of[static_cast<unsigned char>('-')] = cc_sign;
        // One step fills both cases: 'g' (103) gives 103 - 97 + 65 = 71, which is 'G'. This counts
        // on letters being contiguous, as in ASCII.
        for (int c = 'a'; c <= 'z'; ++c) {
            of[c] = cc_letter;
            of[c - 'a' + 'A'] = cc_letter;
        }
        // With '_' as a letter, a text such as PARAM_MT is one word and not two.
        of[static_cast<unsigned char>('_')] = cc_letter;
    }
};

constexpr char_class_table char_classes;

// The cast matters where plain char is signed: byte 0x80 would otherwise become index -128.
inline uint8_t class_of(char c) { return char_classes.of[static_cast<unsigned char>(c)]; }

// The end of a number that starts at p (a digit or a sign): digits, then an optional fraction
// and exponent; a '-' as its fifth character makes it a date-time (2020-01-01T00:00:00Z).
const char* number_end(const char* p, const char* end)
{
    // Digits are accepted before the switch in whatever state, so a state decides only about the
    // other characters. The state moves forward and not back: 1.5e-3 goes from integer to decimal
    // to exponent.
    enum { integer, decimal, exponent, date_time } state = integer;
    const char* q = p + 1;
    for (; q < end; ++q) {
        const char c = *q;
        const uint8_t k = class_of(c);
        if (k == cc_digit) {
            continue;
        }
        switch (state) {
        case integer:
            if (c == '.') {
                state = decimal;
                continue;
            }
            if (c == 'e' || c == 'E') {
                state = exponent;
                continue;
            }
            // The distance from the start tells a year from a subtraction-like text: 2020-01 goes
            // on as a date-time, while 123-4 ends after 123 and -4 is read as the next number.
            if (c == '-' && q - p == 4) {
                state = date_time;
                continue;
            }
            return q;
        case decimal:
            if (c == 'e' || c == 'E') {
                state = exponent;
                continue;
            }
            return q;
        case exponent:
            // A sign does not end an exponent, which keeps 1e-5 in one piece; a point or a letter
            // does.
            if (k == cc_sign) {
                continue;
            }
            return q;
        case date_time:
            if (k == cc_sign || c == '.' || c == ':' || c == 'T' || c == 'Z') {
                continue;
            }
            return q;
        }
    }
    return q;
}

// The end of a run of bytes of no class, and whether white space follows it: such a run and the
// blanks after it are one white-space token, which never stands before a keyword's bracket.
const char* other_end(const char* p, const char* end, bool& blank)
{
    // Starting one past p makes the result lie beyond p even for a single byte, so the callers'
    // loops advance.
    const char* q = p + 1;
    while (q < end && class_of(*q) == cc_other) {
        ++q;
    }
    blank = q < end && class_of(*q) == cc_space;
    while (q < end && class_of(*q) == cc_space) {
        ++q;
    }
    return q;
}

// Whether the next token from p that is not white space opens a bracket (the word before it is
// then a keyword).
bool bracket_follows(const char* p, const char* end)
{
    while (p < end) {
        const uint8_t k = class_of(*p);
        if (k == cc_space) {
            ++p;
            continue;
        }
        if (k == cc_other) {
            bool blank = false;
            const char* q = other_end(p, end, blank);
            // The blank after the run decides. In "DATUM; [" the word is still a keyword, in
            // "DATUM;[" it is a plain value.
            if (!blank) {
                return false;
            }
            p = q;
            continue;
        }
        return k == cc_open;
    }
    return false;
}

// The text of a quoted value: doubled quotes made single, copied only when there are any.
void assign_quoted(std::string& out, const char* begin, const char* end, bool escaped)
{
    if (!escaped) {
        out.assign(begin, end);
        return;
    }
    out = unescape_wkt_quotes(std::string_view(begin, static_cast<size_t>(end - begin)));
}

// Reads the nodes of the text into `out` in one pass over the characters, with the token
// boundaries and keyword rule of tokenize_wkt and the node rules below:
// - a word whose next token other than white space is an opening bracket is a keyword and opens
//   a node, a child of the innermost node still open (or of `out` when none is);
// - a closing bracket ends the innermost open node; brackets with no keyword before them only
//   count for the nesting;
// - quoted texts, numbers, words and date-times are values of the innermost open node, in
//   order; outside every node they are skipped, and so are bytes of no class.
// False, with `out` in an unspecified state, for brackets left open at the end or nested deeper
// than max_wkt_depth.
bool read_nodes(std::vector<wkt_object>& out, const char* text, size_t length)
{
    const char* p = text;
    const char* const end = text + length;
    unsigned depth = 0;
    // A keyword is pushed before its bracket is counted, so at full depth one more node can be on
    // the stack for a moment; the extra slot holds it until the bracket raises depth past the
    // limit and the read is refused.
    wkt_object* open[max_wkt_depth + 1];
    unsigned open_count = 0;
    // Stores a value in the innermost open node and drops it when no node is open. The text is
    // copied, so the tree does not depend on the input buffer afterwards.
    const auto add_value = [&](uint32_t kind, const char* begin, const char* stop, bool escaped) {
        if (open_count == 0) {
            return;
        }
        wkt_object::value_entry& v = open[open_count - 1]->values.emplace_back();
        v.kind = kind;
        if (kind == wkt_object::quoted) {
            assign_quoted(v.text, begin, stop, escaped);
        } else {
            v.text.assign(begin, stop);
        }
    };
    while (p < end) {
        const uint8_t k = class_of(*p);
        switch (k) {
        case cc_space:
            ++p;
            while (p < end && class_of(*p) == cc_space) {
                ++p;
            }
            break;
        case cc_comma:
            ++p;
            break;
        case cc_open:
            // The limit also bounds how deep the recursive methods, such as append_text and
            // equals, go on a tree that was read from text.
            if (++depth > max_wkt_depth) {
                return false;
            }
            ++p;
            break;
        case cc_close:
            // A closing bracket too many is ignored: A[1]] leaves both counters at 0 and is
            // accepted.
            if (depth > 0) {
                --depth;
            }
            if (open_count > 0) {
                --open_count;
            }
            ++p;
            break;
        case cc_quote: {
            // The text runs to the next single quote; a doubled quote stays in it. Without a
            // closing quote it runs to the end of the text.
            const char* begin = p + 1;
            const char* q = begin;
            bool escaped = false;
            for (;;) {
                const void* found = q < end ? std::memchr(q, '"', static_cast<size_t>(end - q)) : nullptr;
                if (found == nullptr) {
                    q = end;
                    break;
                }
                q = static_cast<const char*>(found);
                // A quote counts as doubled only if a second one lies within the text, so q + 2
                // does not pass end. In "a""b" the scan steps over the pair and stops at the last
                // quote.
                if (q + 1 < end && q[1] == '"') {
                    escaped = true;
                    q += 2;
                    continue;
                }
                break;
            }
            add_value(wkt_object::quoted, begin, q, escaped);
            // Steps over the closing quote, which is absent when the scan reached the end of the
            // text.
            p = q < end ? q + 1 : end;
            break;
        }
        case cc_digit:
        case cc_sign: {
            const char* q = number_end(p, end);
            add_value(wkt_object::unquoted, p, q, false);
            p = q;
            break;
        }
        case cc_letter: {
            const char* q = p + 1;
            while (q < end && (class_of(*q) == cc_letter || class_of(*q) == cc_digit)) {
                ++q;
            }
            // The word alone does not tell what it is: in AXIS["X",EAST] the bracket makes AXIS a
            // node, and EAST becomes an unquoted value of it.
            if (bracket_follows(q, end)) {
                // Nodes open are never more than brackets open, so the stack holds them.
                std::vector<wkt_object>& siblings = open_count == 0 ? out : open[open_count - 1]->children;
                if (siblings.capacity() == 0) {
                    // A node with children mostly has several (a GEOGCS six, a PROJCS a dozen):
                    // room for four spares the regrowth through one and two.
                    siblings.reserve(4);
                }
                // Growing this vector can move the siblings, but those are closed by now. The open
                // nodes on the stack are ancestors held in other vectors, so their pointers stay
                // valid.
                wkt_object& node = siblings.emplace_back();
                node.keyword.assign(p, q);
                open[open_count++] = &node;
            } else {
                add_value(wkt_object::unquoted, p, q, false);
            }
            // The bracket after a keyword is left for the main loop, which counts it in depth.
            p = q;
            break;
        }
        default: {
            bool blank = false;
            p = other_end(p, end, blank);
            break;
        }
        }
    }
    // Brackets still open mean a truncated text, for example one whose closing quote is missing
    // and swallowed the rest.
    return depth == 0;
}

// The token is made of views, so the argument must be the node's own string, which has to outlive
// the token; a temporary would leave it dangling.
wkt_token keyword_token(const std::string& keyword)
{
    return wkt_token{std::string_view(keyword), std::string_view(keyword), wkt_token_kind::keyword};
}

// Direct children that equals compares on their own, by the first of each keyword, and leaves out
// of its child count. One that is present on one side only does not make two nodes differ.
const std::string* const skipped_children[] = {&kw::AUTHORITY, &kw::UNIT, &kw::PROJECTION_NAME};

} // namespace

// Doubles each quote: a"b becomes a""b. The surrounding quotes are not added.
std::string escape_wkt_quotes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '"') {
            out.push_back('"');
        }
    }
    return out;
}

// Reads from the left and makes one quote of each pair, so three quotes in a row give two, and a
// lone quote stays.
std::string unescape_wkt_quotes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
        }
    }
    return out;
}

bool is_coordinate_system(const const_wkt_object_interface& node)
{
    for (const std::string* k : {&kw::COMPD_CS, &kw::FITTED_CS, &kw::GEOCCS, &kw::GEOGCS, &kw::PROJCS,
                                 &kw::VERT_CS, &kw::LOCAL_CS}) {
        if (node.keyword_is(*k)) {
            return true;
        }
    }
    return false;
}

// True for a TRANSFORM that holds no parameters: no CONCAT_MT, and either no PARAM_MT or a first
// PARAM_MT without a PARAMETER. equals lets such a node be missing on the other side.
bool is_empty_transformation(const wkt_object& node)
{
    if (!node.keyword_is(kw::TRANSFORM) || node.find_child(kw::CONCAT_MT) != nullptr) {
        return false;
    }
    const wkt_object* param = node.find_child(kw::PARAM_MT);
    return param == nullptr || param->find_child(kw::PARAMETER) == nullptr;
}

// A refused text raises no error here: the node ends up empty, as it does for an empty text. Call
// parse to tell the two apart.
wkt_object::wkt_object(const char* text, size_t length)
{
    if (!parse(text, length)) {
        clear();
    }
}

wkt_object& wkt_object::operator=(const wkt_object& other)
{
    if (this != &other) {
        wkt_object copy(other); // the other node may live inside this tree
        *this = std::move(copy);
    }
    return *this;
}

// Adds the nodes of the text to the children already present, without clearing them first. A null
// or empty text succeeds and adds nothing; a text that is too long, too deeply nested or left
// unclosed gives false and leaves the node as it was.
bool wkt_object::parse(const char* text, size_t length)
{
    if (length > max_wkt_text_length) {
        return false;
    }
    if (text == nullptr || length == 0) {
        return true;
    }
    // Read apart from this node, so that a text refused at its end adds nothing.
    std::vector<wkt_object> read;
    if (!read_nodes(read, text, length)) {
        return false;
    }
    if (children.empty()) {
        children = std::move(read);
    } else {
        // One reserve for both sets avoids repeated regrowth. It may move the existing children,
        // so pointers to them do not survive a parse.
        children.reserve(children.size() + read.size());
        for (wkt_object& node : read) {
            children.push_back(std::move(node));
        }
    }
    return true;
}

void wkt_object::clear()
{
    keyword.clear();
    values.clear();
    children.clear();
}

// Writes the node as keyword, bracket, values, then children. A container writes its children side
// by side with commas and no bracket of its own; a node without a keyword that has values, or has
// no children, writes nothing. append_text follows the same rules and has to be changed along with
// this one.
void wkt_object::append_tokens(wkt_token_list& out) const
{
    if (keyword.empty()) {
        if (!values.empty() || children.empty()) {
            return;
        }
        const size_t start = out.size();
        for (const wkt_object& child : children) {
            // The size before and after shows whether the child wrote anything, so that a silent
            // child leaves no stray comma.
            const size_t before = out.size();
            child.append_tokens(out);
            if (out.size() != before) {
                out.push_back(token_comma);
            }
        }
        if (out.size() > start) {
            out.pop_back();
        }
        return;
    }
    out.push_back(keyword_token(keyword));
    out.push_back(token_open_square);
    for (const value_entry& v : values) {
        const std::string_view text(v.text);
        if (v.kind == unquoted) {
            // The node records only quoted or unquoted, so words, decimals and date-times go out
            // under the integer kind too.
            out.push_back(wkt_token{text, text, wkt_token_kind::integer});
        } else {
            out.push_back(token_open_quote);
            // A quote inside the text is written twice: each piece ends at a quote and the
            // next piece starts with that same quote.
            size_t start = 0;
            // For a"b the pieces are a" and "b, which join to a""b. Overlapping views double the
            // quote without building a new string.
            for (size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', q + 1)) {
                out.push_back(wkt_token{text, text.substr(start, q + 1 - start), wkt_token_kind::quoted_text});
                start = q;
            }
            out.push_back(wkt_token{text, text.substr(start), wkt_token_kind::quoted_text});
            out.push_back(token_close_quote);
        }
        out.push_back(token_comma);
    }
    for (const wkt_object& child : children) {
        const size_t before = out.size();
        child.append_tokens(out);
        if (out.size() != before) {
            out.push_back(token_comma);
        }
    }
    // At least the keyword and the bracket are in the list here, so back() has an element. For a
    // node without content it is the bracket, which stays.
    if (out.back().kind == wkt_token_kind::comma) {
        out.pop_back();
    }
    out.push_back(token_close_square);
}

// The tokens refer to strings inside this tree, so use them before the tree is changed or
// destroyed.
wkt_token_list wkt_object::to_tokens() const
{
    wkt_token_list out;
    append_tokens(out);
    return out;
}

void wkt_object::append_text(std::string& out) const
{
    if (keyword.empty()) {
        if (!values.empty() || children.empty()) {
            return;
        }
        // Set only when a child wrote text, so the final pop_back removes a comma written here and
        // not what the caller already had in out.
        bool any = false;
        for (const wkt_object& child : children) {
            const size_t before = out.size();
            child.append_text(out);
            if (out.size() != before) {
                out += ',';
                any = true;
            }
        }
        if (any) {
            out.pop_back();
        }
        return;
    }
    out += keyword;
    out += '[';
    // Whether the text ends with a separator written here (a value's own text may end in a
    // comma, which stays).
    bool separator = false;
    for (const value_entry& v : values) {
        if (v.kind == unquoted) {
            out += v.text;
        } else {
            out += '"';
            // A quote inside the text is written twice.
            size_t start = 0;
            for (size_t q = v.text.find('"'); q != std::string::npos; q = v.text.find('"', q + 1)) {
                out.append(v.text, start, q + 1 - start);
                start = q;
            }
            out.append(v.text, start, std::string::npos);
            out += '"';
        }
        out += ',';
        separator = true;
    }
    for (const wkt_object& child : children) {
        const size_t before = out.size();
        child.append_text(out);
        if (out.size() != before) {
            out += ',';
            separator = true;
        }
    }
    if (separator) {
        out.pop_back();
    }
    out += ']';
}

std::string wkt_object::to_text(bool pretty) const
{
    if (!pretty) {
        // The same bytes as joining the tokens, written without the token list.
        std::string out;
        out.reserve(1024);
        append_text(out);
        return out;
    }
    // The tokens view this node's strings, which stay unchanged until the formatter has used them.
    const wkt_token_list tokens = to_tokens();
    wkt_formatter formatter;
    formatter.multiline = true;
    formatter.indent_char = ' ';
    formatter.indent_width = 4;
    formatter.break_before_keywords = true;
    formatter.bracket_style = 0;
    return formatter.format(tokens);
}

// The name is simply the first value, quoted or not.
std::string wkt_object::name() const { return values.empty() ? std::string() : values.front().text; }

// True when the node's keyword is a beginning of the given text, not only when the two are equal:
// a node GEOG matches "GEOGCS", a node GEOGCSX does not. The find methods compare for equality
// instead.
bool wkt_object::keyword_is(const std::string& text) const
{
    // The usual call: a keyword constant without leading blanks.
    if (!text.empty() && !is_space(text[0])) {
        return !keyword.empty() && text.size() >= keyword.size() &&
               std::memcmp(text.data(), keyword.data(), keyword.size()) == 0;
    }
    // Blanks are skipped in the argument only; the node's own keyword is compared as it stands.
    size_t start = 0;
    while (start < text.size() && is_space(text[start])) {
        ++start;
    }
    if (keyword.empty()) {
        return start == text.size();
    }
    return text.compare(start, keyword.size(), keyword) == 0;
}

bool wkt_object::is_container() const { return keyword.empty() && values.empty() && !children.empty(); }

unsigned wkt_object::value_count() const { return static_cast<unsigned>(values.size()); }

// Compares the stored text, without surrounding or doubled quotes, and does not tell quoted from
// unquoted values.
bool wkt_object::has_value(const std::string& text) const
{
    for (const value_entry& v : values) {
        if (v.text == text) {
            return true;
        }
    }
    return false;
}

// atoi reads the leading integer, so "9122" gives 9122 and "2.9" gives 2. A result of 0 can also
// mean a missing value or a text that is no number.
int wkt_object::value_as_int(unsigned index) const
{
    return index < values.size() ? std::atoi(values[index].text.c_str()) : 0;
}

double wkt_object::value_as_double(unsigned index) const
{
    return index < values.size() ? read_c_double(values[index].text.c_str()) : 0.0;
}

std::string wkt_object::value(unsigned index) const
{
    return index < values.size() ? values[index].text : std::string();
}

unsigned wkt_object::child_count() const { return static_cast<unsigned>(children.size()); }

const wkt_object* wkt_object::first_child() const { return children.empty() ? nullptr : &children.front(); }

// Depth first, this node before its children, so the outermost match on a branch comes first.
// find_child looks at direct children only.
const wkt_object* wkt_object::find(const std::string& key) const
{
    if (keyword == key) {
        return this;
    }
    for (const wkt_object& child : children) {
        if (const wkt_object* found = child.find(key)) {
            return found;
        }
    }
    return nullptr;
}

// Keyword and name must match on the same node; a node with the right keyword and another name is
// passed over, and its children are still searched.
const wkt_object* wkt_object::find_named(const std::string& key, const std::string& wanted) const
{
    if (keyword == key && name_ref() == wanted) {
        return this;
    }
    for (const wkt_object& child : children) {
        if (const wkt_object* found = child.find_named(key, wanted)) {
            return found;
        }
    }
    return nullptr;
}

const wkt_object* wkt_object::find_child(const std::string& key) const
{
    for (const wkt_object& child : children) {
        if (child.keyword == key) {
            return &child;
        }
    }
    return nullptr;
}

const wkt_object* wkt_object::find_child_with_value(const std::string& key, const std::string& wanted) const
{
    for (const wkt_object& child : children) {
        if (child.keyword == key && child.has_value(wanted)) {
            return &child;
        }
    }
    return nullptr;
}

// The cast removes only the const added for the call: the node found belongs to this tree, which
// is not const here.
wkt_object* wkt_object::find(const std::string& key)
{
    return const_cast<wkt_object*>(static_cast<const wkt_object*>(this)->find(key));
}

wkt_object* wkt_object::find_named(const std::string& key, const std::string& wanted)
{
    return const_cast<wkt_object*>(static_cast<const wkt_object*>(this)->find_named(key, wanted));
}

wkt_object* wkt_object::find_child(const std::string& key)
{
    return const_cast<wkt_object*>(static_cast<const wkt_object*>(this)->find_child(key));
}

wkt_object* wkt_object::find_child_with_value(const std::string& key, const std::string& wanted)
{
    return const_cast<wkt_object*>(static_cast<const wkt_object*>(this)->find_child_with_value(key, wanted));
}

// An empty text is kept and written as "", unlike an empty unquoted value.
void wkt_object::add_value(const std::string& text) { values.push_back({quoted, text}); }

void wkt_object::add_unquoted_value(const std::string& text)
{
    // An empty unquoted value would be written as nothing between commas and be lost when the text
    // is read again.
    if (!text.empty()) {
        values.push_back({unquoted, text});
    }
}

// The number is stored as unquoted text, so equals compares it as a number and set_value refuses
// to change it.
void wkt_object::add_value(double number) { values.push_back({unquoted, to_string_fixed(number, 15)}); }

void wkt_object::add_point(double x, double y, double z)
{
    add_value(x);
    add_value(y);
    add_value(z);
}

// Adds a copy of the node, or for a container a copy of each of its children, and returns the last
// node added. The pointer holds until this node's children change again.
wkt_object* wkt_object::add_child(const wkt_object& node)
{
    if (!node.is_container()) {
        wkt_object copy(node); // the node may be this one or live inside this tree
        children.push_back(std::move(copy));
        return &children.back();
    }
    // The loop grows this node's children while it reads the source, so the source has to be a
    // separate copy when it is this node.
    const wkt_object copy(node);
    wkt_object* last = nullptr;
    for (const wkt_object& child : copy.children) {
        last = add_child(child);
    }
    return last;
}

// Moves instead of copying and takes no private copy first, so the node passed must lie outside
// this tree. Its contents are moved out.
wkt_object* wkt_object::add_child(wkt_object&& node)
{
    if (!node.is_container()) {
        children.push_back(std::move(node));
        return &children.back();
    }
    wkt_object* last = nullptr;
    for (wkt_object& child : node.children) {
        last = add_child(std::move(child));
    }
    return last;
}

// Changes quoted values only; for an unquoted value or an index out of range it returns false and
// changes nothing.
bool wkt_object::set_value(unsigned index, const std::string& text)
{
    if (index >= values.size() || values[index].kind != quoted) {
        return false;
    }
    values[index].text = text;
    return true;
}

int wkt_object::value_kind(unsigned index) const
{
    return index < values.size() ? static_cast<int>(values[index].kind) : -1;
}

// Returns a reference to avoid a copy. It refers into values, so it must not be used after the
// first value is changed or removed; without values it is a shared constant.
const std::string& wkt_object::name_ref() const { return values.empty() ? kw::empty : values.front().text; }

void wkt_object::remove_child_at(unsigned index)
{
    if (index < children.size()) {
        children.erase(children.begin() + index);
    }
}

// Finds the node by address and not by content, at whatever depth below this one. This node itself
// is not found. After a removal the pointer passed in no longer refers to the removed node.
bool wkt_object::remove_child(const wkt_object* node)
{
    for (size_t i = 0; i < children.size(); ++i) {
        if (&children[i] == node) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        if (children[i].remove_child(node)) {
            return true;
        }
    }
    return false;
}

namespace {
// Removes matching nodes with their whole subtrees, at each level below the starting list. After
// an erase the index stays, because the next sibling has moved into that place.
template <class Match>
bool remove_matching(std::vector<wkt_object>& children, const Match& match)
{
    bool removed = false;
    size_t i = 0;
    while (i < children.size()) {
        if (match(children[i])) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            // The recursive call stands first so that it runs even when something was removed
            // before; the other order would skip it.
            removed = remove_matching(children[i].children, match) || removed;
            ++i;
        }
    }
    return removed;
}
} // namespace

bool wkt_object::remove_all(const std::string& key)
{
    return remove_matching(children, [&](const wkt_object& n) { return n.keyword == key; });
}

// Restricts the removal to nodes that hold one quoted value and nothing else, so a node with the
// same keyword but children or more values stays.
bool wkt_object::remove_leaf(const std::string& key)
{
    return remove_matching(children, [&](const wkt_object& n) {
        return n.keyword == key && n.children.empty() && n.values.size() == 1 && n.values[0].kind == quoted;
    });
}

bool wkt_object::remove_with_value(const std::string& key, const std::string& wanted)
{
    return remove_matching(children, [&](const wkt_object& n) { return n.keyword == key && n.has_value(wanted); });
}

// Appends copies to out without clearing it, so changing them does not change the tree. This node
// is not tested, and the search goes on inside a match: a nested match appears both in its
// parent's copy and by itself.
void wkt_object::find_all(const std::string& key, std::vector<wkt_object>& out) const
{
    for (const wkt_object& child : children) {
        if (child.keyword == key) {
            out.push_back(child);
        }
        child.find_all(key, out);
    }
}

void wkt_object::find_all(const std::string& key, const std::string& wanted, std::vector<wkt_object>& out) const
{
    for (const wkt_object& child : children) {
        if (child.keyword == key && child.has_value(wanted)) {
            out.push_back(child);
        }
        child.find_all(key, wanted, out);
    }
}

// Gives the outermost node with the key whose subtree holds the inner node, for example the PROJCS
// around a DATUM of a given name. The subtree includes the node itself, so it can meet both
// conditions alone.
const wkt_object* wkt_object::find_containing(const std::string& key, const std::string& inner_keyword,
                                              const std::string& inner_name) const
{
    if (keyword == key && find_named(inner_keyword, inner_name) != nullptr) {
        return this;
    }
    for (const wkt_object& child : children) {
        if (const wkt_object* found = child.find_containing(key, inner_keyword, inner_name)) {
            return found;
        }
    }
    return nullptr;
}

// Counts this node as well as its descendants, unlike find_all.
unsigned wkt_object::count_keyword(const std::string& key) const
{
    unsigned count = keyword == key ? 1u : 0u;
    for (const wkt_object& child : children) {
        count += child.count_keyword(key);
    }
    return count;
}

// Renames each matching node in the tree, this one included, if its name is quoted and equals
// old_name exactly.
bool wkt_object::rename(const std::string& key, const std::string& old_name, const std::string& new_name)
{
    bool renamed = false;
    if (keyword == key && !values.empty() && values[0].text == old_name && values[0].kind == quoted) {
        values[0].text = new_name;
        renamed = true;
    }
    for (wkt_object& child : children) {
        // The call comes before the || so that later children are renamed even after a first
        // success.
        renamed = child.rename(key, old_name, new_name) || renamed;
    }
    return renamed;
}

// Blanks the quoted names of coordinate systems, of TRANSFORM nodes and of nodes with a direct
// AUTHORITY child. Other nodes, such as a PARAMETER without an AUTHORITY, keep theirs.
void wkt_object::clear_names()
{
    bool has_authority = false;
    for (const wkt_object& child : children) {
        if (child.keyword == kw::AUTHORITY) {
            has_authority = true;
            break;
        }
    }
    if ((has_authority || is_coordinate_system(*this) || keyword_is(kw::TRANSFORM)) && !values.empty() &&
        values[0].kind == quoted) {
        // The value is emptied and not erased, so the values after it keep their indexes.
        values[0].text.clear();
    }
    for (wkt_object& child : children) {
        child.clear_names();
    }
}

void wkt_object::underscores_to_spaces()
{
    // The names of these three kinds stay unchanged, but the loop below still visits their
    // children.
    if (keyword != kw::PARAMETER && keyword != kw::PARAM_MT && keyword != kw::TRANSFORM && !name_ref().empty()) {
        std::string changed = name_ref();
        for (char& c : changed) {
            if (c == '_') {
                c = ' ';
            }
        }
        set_value(0, changed);
    }
    for (wkt_object& child : children) {
        child.underscores_to_spaces();
    }
}

// Has no excluded keywords, so it is not the exact inverse of underscores_to_spaces: a PARAMETER
// name changed here is not changed back there.
void wkt_object::spaces_to_underscores()
{
    if (!name_ref().empty()) {
        std::string changed = name_ref();
        for (char& c : changed) {
            if (c == ' ') {
                c = '_';
            }
        }
        set_value(0, changed);
    }
    for (wkt_object& child : children) {
        child.spaces_to_underscores();
    }
}

// A looser comparison than operator==: numbers may differ slightly, most children may stand in
// another order, and some children may be missing on one side. Without compare_names the names of
// coordinate systems, datums, spheroids, transforms and projections are ignored too.
bool wkt_object::equals(const wkt_object& other, bool compare_names) const
{
    if (this == &other) {
        return true;
    }
    if (keyword != other.keyword || values.size() != other.values.size()) {
        return false;
    }
    size_t first = 0;
    // The first value of an AXIS is skipped even when names are compared.
    if (keyword_is(kw::AXIS)) {
        first = 1;
    } else if (!compare_names && (is_coordinate_system(*this) || keyword_is(kw::DATUM) || keyword_is(kw::SPHEROID) ||
                                  keyword_is(kw::TRANSFORM) || keyword_is(kw::PROJECTION_NAME))) {
        first = 1;
    }
    for (size_t i = first; i < values.size(); ++i) {
        const value_entry& a = values[i];
        const value_entry& b = other.values[i];
        if (a.kind != b.kind) {
            return false;
        }
        if (a.kind == unquoted) {
            // Text differences such as 1 and 1.0 do not count: 0.0174532925 and 0.0174532925199433
            // differ by about 2e-11 and are equal. The negated test makes a NaN unequal, which a
            // plain >= would let through.
            if (!(std::fabs(read_c_double(a.text.c_str()) - read_c_double(b.text.c_str())) < 1e-7)) {
                return false;
            }
        } else if (a.text != b.text) {
            return false;
        }
    }
    // Counts of the children that need a counterpart. With AUTHORITY, UNIT and three others here,
    // and UNIT and three others there, 5 - 2 and 4 - 1 both give 3, so the missing AUTHORITY is no
    // difference.
    std::ptrdiff_t a = static_cast<std::ptrdiff_t>(children.size());
    std::ptrdiff_t b = static_cast<std::ptrdiff_t>(other.children.size());
    for (const std::string* key : skipped_children) {
        const wkt_object* mine = find_child(*key);
        const wkt_object* theirs = other.find_child(*key);
        if (mine != nullptr) {
            --a;
        }
        if (theirs != nullptr) {
            --b;
        }
        if (mine != nullptr && theirs != nullptr && !mine->equals(*theirs, compare_names)) {
            // The table holds the addresses of the keyword constants, so comparing pointers
            // identifies the entry. Projections that differ are accepted when names are not
            // compared.
            if (key != &kw::PROJECTION_NAME || compare_names) {
                return false;
            }
        }
    }
    for (const wkt_object& child : children) {
        if (is_empty_transformation(child)) {
            --a;
        }
    }
    for (const wkt_object& child : other.children) {
        if (is_empty_transformation(child)) {
            --b;
        }
    }
    if (a != b) {
        return false;
    }
    size_t start = 0;
    // The first child of a container must match the first one of the other container; the
    // remaining children may match in whatever order.
    if (is_container() && a != 0) {
        if (other.children.empty() || !children.front().equals(other.children.front(), compare_names)) {
            return false;
        }
        start = 1;
    }
    for (size_t i = start; i < children.size(); ++i) {
        const wkt_object& child = children[i];
        // These were compared above, where a missing one is allowed; looking for a counterpart
        // here would refuse it.
        if (child.keyword_is(kw::AUTHORITY) || child.keyword_is(kw::UNIT) || child.keyword_is(kw::PROJECTION_NAME)) {
            continue;
        }
        bool found = false;
        for (const wkt_object& candidate : other.children) {
            if (child.equals(candidate, compare_names)) {
                found = true;
                break;
            }
        }
        // An empty transformation was taken out of the counts above, so it may also lack a
        // counterpart here.
        if (!found && !is_empty_transformation(child)) {
            return false;
        }
    }
    return true;
}

// Exact comparison: the same keywords, value kinds, texts and order throughout the tree. Here 1
// and 1.0 differ, although equals accepts them.
bool wkt_object::operator==(const wkt_object& other) const
{
    if (keyword != other.keyword || values.size() != other.values.size() ||
        children.size() != other.children.size()) {
        return false;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].kind != other.values[i].kind || values[i].text != other.values[i].text) {
            return false;
        }
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i] != other.children[i]) {
            return false;
        }
    }
    return true;
}

} // namespace Vexlo::geo2::wkt
