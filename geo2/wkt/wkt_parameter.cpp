#include "geo2/wkt/wkt_parameter.h"

#include "foundation/text/number_parse.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_unit.h"

namespace Vexlo::geo2 {

std::string wkt_parameter_key(const std::string& text)
{
    std::string out(text);
    for (char& c : out) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            c = '_';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool wkt_parameter::read(const wkt::wkt_object& node)
{
    if (!node.keyword_is(wkt::kw::PARAMETER)) {
        return false;
    }
    name = wkt_parameter_key(node.value(0));
    value = node.value(1);
    unit = unit_of_measure(1.0, 0);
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
    for (const wkt::wkt_object& child : children) {
        wkt_parameter p;
        if (p.read(child) && !p.name.empty() && (!p.value.empty() || p.unit_present())) {
            entries_.push_back(std::move(p));
        }
    }
}

const wkt_parameter* wkt_parameter_list::find(const std::string& key) const
{
    const std::string folded = wkt_parameter_key(key);
    for (const wkt_parameter& p : entries_) {
        if (p.name == folded) {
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
