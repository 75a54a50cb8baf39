#include "geo2/wkt/wkt_parameter.h"

#include "foundation/text/number_parse.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_unit.h"

namespace Vexlo::geo2 {

namespace {
char fold_parameter_char(char c)
{
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        return '_';
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<char>(c - 'A' + 'a');
    }
    return c;
}

void fold_parameter_key(std::string& text)
{
    for (char& c : text) {
        c = fold_parameter_char(c);
    }
}
} // namespace

std::string wkt_parameter_key(const std::string& text)
{
    std::string out(text);
    fold_parameter_key(out);
    return out;
}

bool wkt_parameter::read(const wkt::wkt_object& node)
{
    if (!node.keyword_is(wkt::kw::PARAMETER)) {
        return false;
    }
    unit = unit_of_measure(1.0, 0);
    return read_into_fresh(node);
}

bool wkt_parameter::read_into_fresh(const wkt::wkt_object& node)
{
    if (!node.keyword_is(wkt::kw::PARAMETER)) {
        return false;
    }
    name = node.name_ref();
    fold_parameter_key(name);
    if (node.values.size() > 1) {
        value = node.values[1].text;
    } else {
        value.clear();
    }
    for (const wkt::wkt_object& child : node.children) {
        if (child.keyword_is(wkt::kw::UNIT)) {
            (void)read_wkt_unit(child, unit);
            break;
        }
    }
    return true;
}

double wkt_parameter::number() const
{
    return to_double_or_default(value, 0.0);
}

double wkt_parameter::value_in(const unit_of_measure& target) const
{
    const double v = number();
    if (!unit_present()) {
        return v;
    }
    return v * unit.factor / target.factor;
}

wkt_parameter_list::wkt_parameter_list(const std::vector<wkt::wkt_object>& children)
{
    entries_.reserve(children.size());
    for (const wkt::wkt_object& child : children) {
        if (!child.keyword_is(wkt::kw::PARAMETER)) {
            continue;
        }
        wkt_parameter& p = entries_.emplace_back();
        if (!p.read_into_fresh(child) || p.name.empty() || (p.value.empty() && !p.unit_present())) {
            entries_.pop_back();
        }
    }
}

const wkt_parameter* wkt_parameter_list::find(std::string_view key) const
{
    for (const wkt_parameter& p : entries_) {
        if (p.name.size() != key.size()) {
            continue;
        }
        size_t i = 0;
        while (i < key.size() && p.name[i] == fold_parameter_char(key[i])) {
            ++i;
        }
        if (i == key.size()) {
            return &p;
        }
    }
    return nullptr;
}

wkt_parameter wkt_parameter_list::get(const std::string& key) const
{
    if (const wkt_parameter* p = find(key)) {
        return *p;
    }
    return wkt_parameter{};
}

std::string wkt_parameter_list::text(const std::string& key) const
{
    const wkt_parameter* p = find(key);
    return p != nullptr ? p->value : std::string();
}

} // namespace Vexlo::geo2
