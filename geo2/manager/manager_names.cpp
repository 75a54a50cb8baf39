// Names and authorities of the coordinate manager by component: a name or authority given to the
// projection or the engineering datum also fills the compound system's and the set-up's when those
// are empty; the getters fall back to neighbouring components when asked.
#include "geo2/manager/coordinate_manager.h"

#include "foundation/text/number_parse.h"

namespace Vexlo::geo2 {

namespace {

// Both halves are needed: a name with code 0 counts as set, while code 5 with an empty name does
// not. The fallbacks and the filling of empty authorities below rest on this test.
bool is_set(const geo2::authority& a) { return a.code >= 0 && !a.name.empty(); }

void copy_authority(geo2::authority& target, const geo2::authority& a)
{
    target.name = a.name;
    target.code = a.code;
}

// Code -1 with an empty name fails is_set, so this value means that there is no authority.
geo2::authority empty_authority() { return geo2::authority(std::string(), -1); }

// The authority of a transform that is also an authorised item (map projections, local grids).
geo2::authority transform_authority(const transform* t)
{
    // A null transform may be passed: dynamic_cast of a null pointer gives null, which ends in the
    // empty authority just as a transform that is no authorized_item does. That is why
    // authority_of hands over the grid untested.
    const auto* item = dynamic_cast<const authorized_item*>(t);
    return item ? item->authority : empty_authority();
}

} // namespace

// Cases that break go on to the last step, which gives the set-up the same name if it has none;
// the cases that return skip it. With all names empty, naming the projection "A" also names the
// compound system and the set-up "A"; naming it "B" afterwards changes the projection alone.
void coordinate_manager::set_name(uint16_t component, const std::string& name_text)
{
    switch (component) {
    case component_datum:
        set_datum_name(name_text);
        break;
    case component_projection:
        projection_def_.name = name_text;
        if (compound_identity_.name.empty()) {
            compound_identity_.name = name_text;
        }
        break;
    case component_engineering:
        engineering_.name = name_text;
        // Unlike a projection's name, the engineering name replaces a compound name that is
        // already there.
        compound_identity_.name = name_text;
        break;
    case component_compound:
        compound_identity_.name = name_text;
        break;
    case component_vertical:
        // Without a current vertical datum the name is dropped silently. Either way it does not
        // reach the set-up, hence the return.
        if (geo2::vertical_datum* vd = current_vertical_datum()) {
            vd->name = name_text;
        }
        return;
    case component_setup:
        name = name_text;
        return;
    default:
        return;
    }
    if (name.empty()) {
        name = name_text;
    }
}

// Without fallback the component's own name comes back even when it is empty, so an empty result
// can mean either an unnamed component or an unknown one.
std::string coordinate_manager::name_of(uint16_t component, bool fallback) const
{
    const geo2::map_projection* mp = projection_def_.get_map_projection();
    const geo2::transform* grid = engineering_.grid();
    switch (component) {
    case component_datum:
        return datum_identity_.name;
    case component_projection:
        if (!projection_def_.name.empty()) {
            return projection_def_.name;
        }
        // The condition groups as (fallback && mp), so mp is read only when it exists.
        return fallback && mp ? mp->name() : std::string();
    case component_engineering:
        if (!engineering_.name.empty()) {
            return engineering_.name;
        }
        return fallback && grid ? grid->name() : std::string();
    case component_compound: {
        if (!compound_identity_.name.empty() || !fallback) {
            return compound_identity_.name;
        }
        // The first non-empty candidate wins: engineering before projection, and in each the given
        // name before that of its transform. With no engineering name or grid and a definition
        // named "P" the result is "P", whatever its map projection is called.
        for (const std::string& candidate : {engineering_.name, grid ? grid->name() : std::string(),
                                             projection_def_.name, mp ? mp->name() : std::string()}) {
            if (!candidate.empty()) {
                return candidate;
            }
        }
        return {};
    }
    case component_vertical: {
        const geo2::vertical_datum* vd = current_vertical_datum();
        // A missing vertical datum and an unnamed one are treated alike: both lead to the datum's
        // name when fallback is asked for.
        if (vd && !vd->name.empty()) {
            return vd->name;
        }
        return fallback ? datum_identity_.name : std::string();
    }
    case component_setup:
        return name;
    default:
        return {};
    }
}

// Follows the flow of set_name, with is_set in place of the test for an empty name. A compound
// authority with a name but code -1 therefore counts as missing and is overwritten.
void coordinate_manager::set_authority(uint16_t component, const geo2::authority& a)
{
    switch (component) {
    case component_datum:
        set_datum_authority(a);
        break;
    case component_projection:
        copy_authority(projection_def_.authority, a);
        if (!is_set(compound_identity_.authority)) {
            copy_authority(compound_identity_.authority, a);
        }
        break;
    case component_engineering:
        copy_authority(engineering_.authority, a);
        copy_authority(compound_identity_.authority, a);
        break;
    case component_compound:
        copy_authority(compound_identity_.authority, a);
        break;
    case component_vertical:
        if (geo2::vertical_datum* vd = current_vertical_datum()) {
            copy_authority(vd->authority, a);
        }
        return;
    case component_setup:
        copy_authority(authority, a);
        return;
    default:
        return;
    }
    if (!is_set(authority)) {
        copy_authority(authority, a);
    }
}

void coordinate_manager::set_authority(uint16_t component, const std::string& authority_name, int32_t code)
{
    set_authority(component, geo2::authority(authority_name, code));
}

void coordinate_manager::set_authority(uint16_t component, const std::string& authority_name,
                                       const std::string& code_text)
{
    set_authority(component, geo2::authority(authority_name, to_int_or_default(code_text, 0)));
}

geo2::authority coordinate_manager::authority_of(uint16_t component, bool fallback) const
{
    const geo2::map_projection* mp = projection_def_.get_map_projection();
    const geo2::transform* grid = engineering_.grid();
    // Starting empty makes an unknown component, or heights without a vertical datum, come out as
    // no authority.
    geo2::authority a = empty_authority();
    switch (component) {
    case component_datum:
        a = datum_identity_.authority;
        break;
    case component_projection:
        a = projection_def_.authority;
        if (!is_set(a) && fallback && mp) {
            a = mp->authority;
        }
        break;
    case component_engineering:
        a = engineering_.authority;
        if (!is_set(a) && fallback) {
            a = transform_authority(grid);
        }
        break;
    case component_compound:
        a = compound_identity_.authority;
        if (!is_set(a) && fallback) {
            // The order is that of the compound case in name_of, but half-filled authorities are
            // passed over too.
            for (const geo2::authority& candidate :
                 {engineering_.authority, transform_authority(grid), projection_def_.authority,
                  mp ? mp->authority : empty_authority()}) {
                if (is_set(candidate)) {
                    a = candidate;
                    break;
                }
            }
        }
        break;
    case component_vertical: {
        const geo2::vertical_datum* vd = current_vertical_datum();
        if (vd) {
            a = vd->authority;
        }
        if (!is_set(a) && fallback) {
            a = datum_identity_.authority;
        }
        break;
    }
    case component_setup:
        a = authority;
        break;
    default:
        break;
    }
    // A half-filled authority, such as a name with code -1, comes out wholly empty, so the caller
    // gets either both parts or neither.
    return is_set(a) ? geo2::authority(a.name, a.code) : empty_authority();
}

// The outputs are written even when the result is false: the name is then empty and the code -1.
bool coordinate_manager::get_authority(uint16_t component, bool fallback, std::string& authority_name,
                                       int32_t& code) const
{
    const geo2::authority a = authority_of(component, fallback);
    authority_name = a.name;
    code = a.code;
    return is_set(a);
}

bool coordinate_manager::get_authority(uint16_t component, bool fallback, std::string& authority_name,
                                       std::string& code_text) const
{
    int32_t code = -1;
    const bool found = get_authority(component, fallback, authority_name, code);
    // When nothing is found the text is "-1" rather than empty, so callers must go by the returned
    // flag.
    code_text = std::to_string(code);
    return found;
}

void coordinate_manager::set_identity(uint16_t component, const std::string& name_text, const geo2::authority& a)
{
    // Name and authority pass through their filling rules separately. One may reach the compound
    // system or the set-up while the other stays out because a value was already there.
    set_name(component, name_text);
    set_authority(component, a);
}

// This overload writes the set-up's own identity, replacing what was there, and touches no
// component.
void coordinate_manager::set_identity(const std::string& name_text, const geo2::authority& a)
{
    name = name_text;
    copy_authority(authority, a);
}

void coordinate_manager::clear_identity()
{
    name.clear();
    authority.name.clear();
    authority.code = -1;
}

// Fills gaps and never replaces a name. The compound component offers the name to the set-up as
// well, the set-up component only to itself, and other components change nothing.
void coordinate_manager::fill_name(uint16_t component, const std::string& name_text)
{
    if (component == component_compound && compound_identity_.name.empty()) {
        compound_identity_.name = name_text;
    }
    if ((component == component_compound || component == component_setup) && name.empty()) {
        name = name_text;
    }
}

void coordinate_manager::fill_authority(uint16_t component, const geo2::authority& a)
{
    if (component == component_compound && !is_set(compound_identity_.authority)) {
        copy_authority(compound_identity_.authority, a);
    }
    if ((component == component_compound || component == component_setup) && !is_set(authority)) {
        copy_authority(authority, a);
    }
}

uint16_t coordinate_manager::coordinate_kind(bool internal) const
{
    uint16_t kind = 0;
    if (projection_def_.get_map_projection()) {
        // The two values differ in the length unit: linear_factor takes 0x1000 as factor 1 and
        // 0x8000 as the factor of linear_unit_.
        kind = internal ? 0x1004 : 0x8004;
    } else {
        // Likewise for angles: angular_factor takes 0x0100 as factor 1 and 0x0800 as the factor of
        // angular_unit_.
        kind = internal ? 0x0102 : 0x0802;
    }
    if (engineering_.grid()) {
        kind |= kind_engineering;
    }
    if (!vertical_datums_.empty()) {
        kind |= kind_vertical_height;
    }
    return kind;
}

} // namespace Vexlo::geo2
