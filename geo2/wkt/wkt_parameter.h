// The PARAMETER children of one WKT node as the readers use them: names folded to lower case
// with blanks read as "_", the value as written and the parameter's own UNIT.
#pragma once

#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/wkt_object.h"

#include <string>
#include <string_view>
#include <vector>

namespace Vexlo::geo2 {

// The parameter name as lookups compare it: lower case (classic locale), each blank as "_".
std::string wkt_parameter_key(const std::string& text);

struct wkt_parameter {
    std::string name;  // folded by wkt_parameter_key
    std::string value; // the second value as written; empty when there is none
    // The UNIT child; without one an unnamed unit of factor 1.0 and kind 0.
    unit_of_measure unit{1.0, 0};

    // Written out, not defaulted, so that `wkt_parameter()` does not zero-fill the entry first.
    wkt_parameter() {}
    // Reads one PARAMETER node; a node of another keyword gives an empty entry.
    explicit wkt_parameter(const wkt::wkt_object& node) { (void)read_into_fresh(node); }

    // Reads one PARAMETER node (false, leaving the entry as it was, for another keyword).
    bool read(const wkt::wkt_object& node);
    // A unit counts as present with a name and a factor above unit_factor_tolerance.
    bool unit_present() const { return unit_is_defined(unit); }
    // The value as a number (0.0 for a text that is no number).
    double number() const;
    // The value converted from the parameter's unit into the target unit; the plain number when
    // the parameter carries no unit.
    double value_in(const unit_of_measure& target) const;

private:
    friend class wkt_parameter_list;
    // read() for an entry whose unit is still the default one (it is not reset first).
    bool read_into_fresh(const wkt::wkt_object& node);
};

// The kept PARAMETER children in document order: an entry is kept when its name is not empty
// and its value is not empty or its unit is present.
class wkt_parameter_list {
public:
    wkt_parameter_list() = default;
    explicit wkt_parameter_list(const std::vector<wkt::wkt_object>& children);
    // The PARAMETER children of the node.
    explicit wkt_parameter_list(const wkt::wkt_object& node) : wkt_parameter_list(node.children) {}

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    std::vector<wkt_parameter>::const_iterator begin() const { return entries_.begin(); }
    std::vector<wkt_parameter>::const_iterator end() const { return entries_.end(); }
    const wkt_parameter& operator[](size_t i) const { return entries_[i]; }
    const std::vector<wkt_parameter>& entries() const { return entries_; }
    void add(wkt_parameter entry) { entries_.push_back(std::move(entry)); }

    // The first entry whose name equals the folded key exactly; null when none.
    const wkt_parameter* find(std::string_view key) const;
    const wkt_parameter* find(const std::string& key) const { return find(std::string_view(key)); }
    const wkt_parameter* find(const char* key) const { return find(std::string_view(key)); }
    bool has(const std::string& key) const { return find(key) != nullptr; }
    // A copy of the entry, or an entry with empty name and value when none matches.
    wkt_parameter get(const std::string& key) const;
    // The entry's value text, empty when none matches.
    std::string text(const std::string& key) const;

private:
    std::vector<wkt_parameter> entries_;
};

} // namespace Vexlo::geo2
