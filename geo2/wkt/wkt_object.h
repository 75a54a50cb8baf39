// The mutable WKT tree: every node has a keyword, an ordered list of values (quoted texts or
// unquoted numbers and words) and an ordered list of child nodes held by value.
#pragma once

#include "geo2/wkt/wkt_tokenizer.h"

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::geo2::wkt {

// The read interface shared by the mutable and the read-only trees.
class const_wkt_object_interface {
public:
    virtual ~const_wkt_object_interface() = default;
    // The first value's text; empty without values.
    virtual std::string name() const = 0;
    virtual bool keyword_is(const std::string& text) const = 0;
    virtual bool is_container() const = 0;
    virtual unsigned value_count() const = 0;
    virtual bool has_value(const std::string& text) const = 0;
    virtual int value_as_int(unsigned index) const = 0;
    virtual double value_as_double(unsigned index) const = 0;
    virtual std::string value(unsigned index) const = 0;
    virtual unsigned child_count() const = 0;
    virtual const const_wkt_object_interface* first_child() const = 0;
    // Pre-order searches (this node first) and searches of the direct children.
    virtual const const_wkt_object_interface* find(const std::string& keyword) const = 0;
    virtual const const_wkt_object_interface* find_named(const std::string& keyword,
                                                         const std::string& name) const = 0;
    virtual const const_wkt_object_interface* find_child(const std::string& keyword) const = 0;
    virtual const const_wkt_object_interface* find_child_with_value(const std::string& keyword,
                                                                    const std::string& value) const = 0;
};

// True when keyword_is holds for one of the coordinate-system keywords.
bool is_coordinate_system(const const_wkt_object_interface& node);

class wkt_object : public const_wkt_object_interface {
public:
    enum value_kind_type : uint32_t {
        quoted = 0,   // the text between the quotes, without them
        unquoted = 2, // a number, an enumeration word or a date-time as written
    };

    struct value_entry {
        uint32_t kind = quoted;
        std::string text;
    };

    std::string keyword;
    boost::container::small_vector<value_entry, 2> values;
    std::vector<wkt_object> children;

    // Written out, not defaulted: `wkt_object()` (as in emplace_back) then does not zero-fill the
    // whole node before constructing its members, which was much of the time of reading a text.
    wkt_object() {}
    // Builds the tree as `parse` does; a text that does not parse leaves the node empty.
    wkt_object(const char* text, size_t length);
    wkt_object(const wkt_object&) = default;
    wkt_object(wkt_object&&) noexcept = default;
    wkt_object& operator=(const wkt_object& other);
    wkt_object& operator=(wkt_object&&) noexcept = default;
    ~wkt_object() override = default;

    // Adds the nodes of the text as children; false for brackets left open, a nesting deeper
    // than max_wkt_depth or a text longer than max_wkt_text_length (nodes read so far stay).
    bool parse(const char* text, size_t length);
    void clear();
    std::string to_text(bool pretty = false) const;
    // The tokens that to_text prints; they point into this tree, which must outlive them.
    wkt_token_list to_tokens() const;

    std::string name() const override;
    // Whether the text, after leading white space, begins with this node's keyword.
    bool keyword_is(const std::string& text) const override;
    bool is_container() const override;
    unsigned value_count() const override;
    bool has_value(const std::string& text) const override;
    int value_as_int(unsigned index) const override;
    double value_as_double(unsigned index) const override;
    std::string value(unsigned index) const override;
    unsigned child_count() const override;
    const wkt_object* first_child() const override;
    const wkt_object* find(const std::string& keyword) const override;
    const wkt_object* find_named(const std::string& keyword, const std::string& name) const override;
    const wkt_object* find_child(const std::string& keyword) const override;
    const wkt_object* find_child_with_value(const std::string& keyword, const std::string& value) const override;
    wkt_object* find(const std::string& keyword);
    wkt_object* find_named(const std::string& keyword, const std::string& name);
    wkt_object* find_child(const std::string& keyword);
    wkt_object* find_child_with_value(const std::string& keyword, const std::string& value);

    void add_value(const std::string& text);
    void add_unquoted_value(const std::string& text);
    void add_value(double number);
    void add_value(const char* text) { add_value(std::string(text)); }
    void add_point(double x, double y, double z);
    // Appends a copy; a container is replaced by its children (recursively).
    wkt_object* add_child(const wkt_object& node);
    // The same for a node that is not part of this tree: its contents are moved, not copied.
    wkt_object* add_child(wkt_object&& node);
    bool set_value(unsigned index, const std::string& text);
    int value_kind(unsigned index) const;
    const std::string& name_ref() const;
    void remove_child_at(unsigned index);
    bool remove_child(const wkt_object* node);
    bool remove_all(const std::string& keyword);
    bool remove_leaf(const std::string& keyword);
    bool remove_with_value(const std::string& keyword, const std::string& value);
    void find_all(const std::string& keyword, std::vector<wkt_object>& out) const;
    void find_all(const std::string& keyword, const std::string& value, std::vector<wkt_object>& out) const;
    const wkt_object* find_containing(const std::string& keyword, const std::string& inner_keyword,
                                      const std::string& inner_name) const;
    unsigned count_keyword(const std::string& keyword) const;
    bool rename(const std::string& keyword, const std::string& old_name, const std::string& new_name);
    void clear_names();
    void underscores_to_spaces();
    void spaces_to_underscores();

    // The tolerant comparison that recognises one system in differently written texts.
    bool equals(const wkt_object& other, bool compare_names) const;
    bool operator==(const wkt_object& other) const;
    bool operator!=(const wkt_object& other) const { return !(*this == other); }

private:
    void append_tokens(wkt_token_list& out) const;
    void append_text(std::string& out) const;
};

// An empty transformation: a TRANSFORM without CONCAT_MT and without parameters in its PARAM_MT.
bool is_empty_transformation(const wkt_object& node);

// The quoted form of a text inside WKT: every double quote doubled.
std::string escape_wkt_quotes(const std::string& text);
// The text of a quoted value as read: every doubled quote made single.
std::string unescape_wkt_quotes(std::string_view text);

} // namespace Vexlo::geo2::wkt
