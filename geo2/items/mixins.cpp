/*
 * Keeps the units and areas of items usable after every change. Each unit setter stores what it is
 * given and then runs a completion step, which keeps a named unit with a positive factor, looks up
 * a built-in for an unnamed one, and installs the default when the factor does not exceed the
 * tolerance. The method units pick the built-in by a fixed kind, the model units by an argument or
 * by the kind the unit already carries. The unit fields are public, so code that writes them
 * directly has to call the completion itself.
 */
#include "geo2/items/mixins.h"

#include <cmath>

namespace Vexlo::geo2 {

namespace {
// The name-and-factor setters: a factor that counts as absent leaves the stored one.
void set_name_and_factor(unit_of_measure& u, const std::string& unit_name, double unit_factor)
{
    u.name = unit_name;
    // The magnitude is tested, so a factor of -2 is stored here; the completion that follows then
    // refuses it and installs the default, name included. A not-a-number fails the comparison and
    // leaves the stored factor.
    if (std::fabs(unit_factor) > unit_factor_tolerance) {
        u.factor = unit_factor;
    }
}

// Shared completion: false when the default must be set instead.
bool complete_by_factor(unit_of_measure& u, int32_t selector)
{
    // Negated so that a not-a-number factor also counts as missing; a plain "factor <= tolerance"
    // test would let it through.
    if (!(u.factor > unit_factor_tolerance)) {
        return false;
    }
    // A named unit stays exactly as given, even when its factor is that of a built-in.
    if (u.name.empty()) {
        u = find_builtin_unit(u, selector);
    }
    return true;
}
} // namespace

void unit_item::complete_unit()
{
    if (!complete_by_factor(unit, unit.kind)) {
        set_default_unit();
    }
}

void unit_item::set_unit(const unit_of_measure& u)
{
    // The argument may be the item's own unit: nothing is copied then, but the completion still
    // runs.
    if (&u != &unit) {
        unit = u;
    }
    complete_unit();
}

void method_units_item::set_linear_unit(const std::string& unit_name, double unit_factor)
{
    set_name_and_factor(linear_unit, unit_name, unit_factor);
    // The kind has to be written here, because neither the name-and-factor step nor the completion
    // of a named unit changes it; a named unit would otherwise keep its earlier kind.
    linear_unit.kind = unit_kind_linear;
    complete_linear_unit();
}

void method_units_item::set_linear_unit(const unit_of_measure& u)
{
    if (&u != &linear_unit) {
        linear_unit = u;
    }
    complete_linear_unit();
}

void method_units_item::set_angular_unit(const std::string& unit_name, double unit_factor)
{
    set_name_and_factor(angular_unit, unit_name, unit_factor);
    angular_unit.kind = unit_kind_angular;
    complete_angular_unit();
}

void method_units_item::set_angular_unit(const unit_of_measure& u)
{
    if (&u != &angular_unit) {
        angular_unit = u;
    }
    complete_angular_unit();
}

void method_units_item::set_scale_unit(const std::string& unit_name, double unit_factor)
{
    set_name_and_factor(scale_unit, unit_name, unit_factor);
    scale_unit.kind = unit_kind_scale;
    complete_scale_unit();
}

void method_units_item::set_scale_unit(const unit_of_measure& u)
{
    if (&u != &scale_unit) {
        scale_unit = u;
    }
    complete_scale_unit();
}

void method_units_item::complete_units()
{
    complete_linear_unit();
    complete_angular_unit();
    complete_scale_unit();
}

void method_units_item::complete_linear_unit()
{
    if (!complete_by_factor(linear_unit, unit_kind_linear)) {
        set_default_linear_unit();
    }
}

void method_units_item::complete_angular_unit()
{
    if (!complete_by_factor(angular_unit, unit_kind_angular)) {
        set_default_angular_unit();
    }
}

void method_units_item::complete_scale_unit()
{
    if (!complete_by_factor(scale_unit, unit_kind_scale)) {
        set_default_scale_unit();
    }
}

void method_units_item::set_default_linear_unit() { linear_unit = unit_meter(); }
void method_units_item::set_default_angular_unit() { angular_unit = unit_degree(); }
void method_units_item::set_default_scale_unit() { scale_unit = unit_unity(); }

void model_units_item::set_angular_unit(const std::string& unit_name, double unit_factor)
{
    set_name_and_factor(angular_unit, unit_name, unit_factor);
    // Zero selects the built-in by the kind already in angular_unit, which this setter leaves
    // unchanged.
    complete_angular_unit(0);
}

void model_units_item::set_angular_unit(const unit_of_measure& u)
{
    if (&u != &angular_unit) {
        angular_unit = u;
    }
    complete_angular_unit(0);
}

void model_units_item::set_linear_unit(const std::string& unit_name, double unit_factor)
{
    set_name_and_factor(linear_unit, unit_name, unit_factor);
    complete_linear_unit(0);
}

void model_units_item::set_linear_unit(const unit_of_measure& u)
{
    if (&u != &linear_unit) {
        linear_unit = u;
    }
    complete_linear_unit(0);
}

void model_units_item::complete_units()
{
    complete_angular_unit(0);
    complete_linear_unit(0);
}

namespace {
// Completion of a model unit; false when the default must be set instead.
bool complete_model_unit(unit_of_measure& u, int32_t kind)
{
    if (!(u.factor > unit_factor_tolerance)) {
        return false;
    }
    int32_t selector = kind;
    if (kind == 0) {
        if (!u.name.empty()) {
            return true;
        }
        selector = u.kind;
    }
    // Reached by an unnamed unit, and with a non-zero kind by a named one too, whose name and
    // factor are then replaced by the lookup's result.
    u = find_builtin_unit(u, selector);
    return true;
}
} // namespace

void model_units_item::complete_angular_unit(int32_t kind)
{
    if (!complete_model_unit(angular_unit, kind)) {
        set_default_angular_unit();
    }
}

void model_units_item::complete_linear_unit(int32_t kind)
{
    if (!complete_model_unit(linear_unit, kind)) {
        set_default_linear_unit();
    }
}

void model_units_item::set_default_angular_unit() { angular_unit = unit_degree(); }
void model_units_item::set_default_linear_unit() { linear_unit = unit_meter(); }

void area_item::validate_area()
{
    // Equal bounds pass, so an area may shrink to a line or a point. West 1.0 with east 0.5 fails,
    // as does a not-a-number bound, since every ordered comparison with it is false.
    if (area.east >= area.west && area.north >= area.south) {
        return;
    }
    set_default_area();
}

} // namespace Vexlo::geo2
