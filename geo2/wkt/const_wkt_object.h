// The read-only WKT tree: the text is copied once and tokenised, and every node refers to
// tokens of that copy. Used to inspect texts that are not changed; a node converts into a
// mutable `wkt_object` where a change is needed.
#pragma once

#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_tokenizer.h"

#include <boost/intrusive/slist.hpp>

#include <string>
#include <vector>

namespace Vexlo::geo2::wkt {

class const_wkt_object_node;

using const_wkt_child_list = boost::intrusive::slist<
    const_wkt_object_node, boost::intrusive::cache_last<true>, boost::intrusive::constant_time_size<true>,
    boost::intrusive::linear<true>>;

class const_wkt_object_node
    : public const_wkt_object_interface,
      public boost::intrusive::slist_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>> {
public:
    // The keyword token (kind `keyword`; empty of kind `other` for the root).
    wkt_token token;
    // The value tokens, a contiguous range of the owner's token list.
    const wkt_token* values_begin = nullptr;
    const wkt_token* values_end = nullptr;
    const_wkt_child_list children;

    const_wkt_object_node() = default;
    explicit const_wkt_object_node(const wkt_token& keyword_token) : token(keyword_token) {}
    const_wkt_object_node(const const_wkt_object_node&) = delete;
    const_wkt_object_node& operator=(const const_wkt_object_node&) = delete;
    const_wkt_object_node(const_wkt_object_node&& other) noexcept;
    ~const_wkt_object_node() override = default;

    // A quoted value is given back with its doubled quotes made single.
    std::string name() const override;
    // Exact, case-sensitive equality with the keyword.
    bool keyword_is(const std::string& text) const override;
    bool is_container() const override;
    unsigned value_count() const override;
    bool has_value(const std::string& text) const override;
    int value_as_int(unsigned index) const override;
    double value_as_double(unsigned index) const override;
    std::string value(unsigned index) const override;
    unsigned child_count() const override;
    const const_wkt_object_node* first_child() const override;
    const const_wkt_object_node* find(const std::string& keyword) const override;
    const const_wkt_object_node* find_named(const std::string& keyword, const std::string& name) const override;
    const const_wkt_object_node* find_child(const std::string& keyword) const override;
    const const_wkt_object_node* find_child_with_value(const std::string& keyword,
                                                       const std::string& value) const override;

    std::string_view keyword() const { return token.text; }
};

class const_wkt_object : public const_wkt_object_node {
public:
    const_wkt_object();
    explicit const_wkt_object(const char* text);
    explicit const_wkt_object(std::string text);
    const_wkt_object(const char* text, size_t length);
    const_wkt_object(const const_wkt_object& other);
    const_wkt_object(const_wkt_object&& other) noexcept;
    const_wkt_object& operator=(const_wkt_object&& other) noexcept;
    const_wkt_object& operator=(const const_wkt_object& other) = delete;
    ~const_wkt_object() override = default;

    // Always true for the root, whatever it holds.
    bool is_container() const override;

    void swap(const_wkt_object& other) noexcept;

    const wkt_tokenizer& tokenizer() const { return tokenizer_; }
    const std::string& text() const { return text_; }

private:
    void build();

    wkt_tokenizer tokenizer_;
    std::string text_;
    wkt_token_list tokens_;
    std::vector<const_wkt_object_node> nodes_;
};

// A mutable copy of the node's subtree.
wkt_object to_wkt_object(const const_wkt_object_node& node);
wkt_token_list to_tokens(const const_wkt_object_node& node);
std::string to_text(const const_wkt_object_node& node, bool pretty = false);
// The tolerant comparison of the mutable tree, with this tree's exact keyword rules.
bool equals(const const_wkt_object_node& node, const const_wkt_object_node& other, bool compare_names);
bool operator==(const const_wkt_object_node& a, const const_wkt_object_node& b);
inline bool operator!=(const const_wkt_object_node& a, const const_wkt_object_node& b) { return !(a == b); }

} // namespace Vexlo::geo2::wkt
