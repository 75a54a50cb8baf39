/*
 * Turns the stored names of a coordinate system set-up into readable ones, from the EPSG dataset
 * where a component has an EPSG code and from the stored text otherwise. apply_epsg_names runs the
 * steps on one coordinate_manager, which they edit in place. The order matters: datums come first,
 * then the projection, the projected system, the transformations and the vertical and local parts,
 * and the set-up last, because later names are composed from earlier ones. The WKT functions apply
 * the same text rule to a tree, without a set-up.
 */
#include "geo2/resources/epsg_display_names.h"

#include "geo2/epsg/epsg_manager.h"
#include "geo2/projections/map_projection.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <algorithm>

namespace Vexlo::geo2 {

namespace {

// Each entry is three characters long; display_name erases exactly 3, so a prefix of another
// length needs that count changed too.
constexpr const char* display_prefixes[] = {"FG_", "FP_", "FV_", "FC_", "FD_", "F3_"};

// Code 0 counts as set; a negative code or an empty authority name does not.
bool is_set(const authority& a)
{
    return a.code >= 0 && !a.name.empty();
}

bool is_epsg(const authority& a)
{
    return is_set(a) && a.name == "EPSG";
}

bool iequals(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               // Without the casts a negative char, as in non-ASCII text, would be an invalid
               // argument to tolower.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void remove_all(std::string& text, const std::string& part)
{
    // An empty part is found at every position and erases nothing, so the loop below would not
    // end.
    if (part.empty()) {
        return;
    }
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

} // namespace

std::string display_name(const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    std::string out = name;
    for (const char* prefix : display_prefixes) {
        if (out.rfind(prefix, 0) == 0) {
            out.erase(0, 3);
            // At most one prefix goes: "FG_FP_X" becomes "FP X".
            break;
        }
    }
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

void display_wkt_names(wkt::wkt_object& node)
{
    const std::string n = node.name();
    // PARAMETER and PARAM_MT nodes keep their own name, but the recursion below still enters their
    // children.
    if (!n.empty() && !iequals(node.keyword, "PARAMETER") && !iequals(node.keyword, "PARAM_MT")) {
        node.set_value(0, display_name(n));
    }
    for (wkt::wkt_object& child : node.children) {
        display_wkt_names(child);
    }
}

std::string display_wkt(const std::string& wkt_text)
{
    wkt::wkt_object tree(wkt_text.data(), wkt_text.size());
    display_wkt_names(tree);
    return tree.to_text(false);
}

void join_names(std::string& composite, const std::string& part)
{
    if (composite.empty()) {
        composite = part;
        return;
    }
    if (part.empty()) {
        return;
    }
    // Containment is tested in one direction: "WGS 84" joined with "WGS 84 / UTM zone 32N" becomes
    // the longer text, while a part already inside composite is appended again.
    if (part.find(composite) != std::string::npos) {
        composite = part;
    } else {
        composite += " + " + part;
    }
}

void name_geodetic_datums(epsg_db::epsg_manager& epsg, coordinate_manager& manager, epsg_naming* naming)
{
    for (int32_t i = 0; i < manager.datum_count(); ++i) {
        const geodetic_datum* datum = manager.datum(i);
        if (datum == nullptr) {
            continue;
        }
        authority a = datum->authority;
        // A datum with no authority is written as a geographic system and identified by its
        // content. The code found steers the lookups below and is not stored as the datum's own
        // authority.
        if (!is_set(a) && naming != nullptr) {
            wkt::wkt_object geographic;
            wkt_writer writer(0);
            if (writer.write_crs_by_name(manager, datum->name, kind_geographic, geographic)) {
                const int64_t code = naming->identify_geographic_crs(geographic);
                if (code > 0) {
                    a = authority("EPSG", static_cast<int32_t>(code));
                }
            }
        }
        geodetic_datum copy(*datum);
        const std::string old_name = datum->name;
        if (is_epsg(a)) {
            // The datum's authority holds the code of its geographic system, not of the datum
            // itself: 4326 leads to datum 6326 and from there to ellipsoid 7030.
            const std::string crs_name = epsg.get_crs_name(a.code);
            // A code the dataset has no name for leaves the datum wholly as it was, without even
            // the display-name rule.
            if (crs_name.empty()) {
                continue;
            }
            copy.name = crs_name;
            const int64_t datum_code = epsg.get_crs_datum_code(a.code);
            if (datum_code != 0) {
                copy.identity.name = epsg.find_text("datum_code", datum_code, "datum_name", "epsg_datum", "");
                copy.identity.authority = authority("EPSG", static_cast<int32_t>(datum_code));
                const int64_t ellipsoid_code = epsg.get_datum_ellipsoid_code(datum_code);
                datum_ellipsoid e;
                if (ellipsoid_code != 0 && epsg.get_ellipsoid(ellipsoid_code, "", e)) {
                    copy.ellipsoid = e;
                }
            }
        } else {
            copy.name = display_name(datum->name);
            copy.identity.name = display_name(datum->identity.name);
        }
        // Replacing a datum renames the transformations that refer to it: only a datum whose names
        // change is replaced, so a transformation keeps a name of its own otherwise.
        if (copy.name != datum->name || copy.identity.name != datum->identity.name ||
            copy.identity.authority != datum->identity.authority || !(copy.ellipsoid == datum->ellipsoid)) {
            manager.replace_datum(old_name, copy);
        }
    }
}

void rename_map_projection(coordinate_manager& manager, const std::string& name, const std::optional<authority>& a)
{
    // The change is made on a clone whose ownership goes back to the manager, so callers fetch
    // map_projection() again afterwards instead of keeping an older pointer.
    std::unique_ptr<map_projection> p = clone_map_projection(manager.map_projection());
    if (!p) {
        return;
    }
    if (a) {
        p->authority = *a;
    }
    p->named_item::name = name;
    manager.set_map_projection(std::move(p));
}

void rename_projection_method(coordinate_manager& manager, const std::string& name,
                              const std::optional<authority>& a)
{
    std::unique_ptr<map_projection> p = clone_map_projection(manager.map_projection());
    if (!p) {
        return;
    }
    if (a) {
        p->set_method_authority(*a);
    }
    p->method.name = name;
    // A projection with an authority and a name of its own keeps that name: "UTM zone 32N" stays
    // while its method becomes "Transverse Mercator". Otherwise the projection is called after its
    // method.
    if (p->item_name().empty() || !is_set(p->authority)) {
        p->named_item::name = name;
    }
    manager.set_map_projection(std::move(p));
}

void tidy_map_projection_name(coordinate_manager& manager)
{
    const map_projection* p = manager.map_projection();
    if (p == nullptr) {
        return;
    }
    const std::string tidy = display_name(p->item_name());
    if (tidy != p->item_name()) {
        rename_map_projection(manager, tidy, std::nullopt);
    }
}

namespace {

bool name_projection_from_crs_code(epsg_db::epsg_manager& epsg, coordinate_manager& manager, epsg_naming& naming,
                                   int64_t projected_code)
{
    const auto [operation, operation_name] = naming.projection_operation(projected_code);
    if (operation == 0) {
        return false;
    }
    // The operation goes in before the method, because its authority is what stops
    // rename_projection_method from overwriting the operation's name.
    rename_map_projection(manager, operation_name, authority("EPSG", static_cast<int32_t>(operation)));
    const auto [method, method_name] = naming.operation_method(operation);
    // The operation's name and authority stay in place here; false merely sends the caller on to
    // its remaining steps.
    if (method == 0) {
        return false;
    }
    rename_projection_method(manager, epsg.display_projection_name(method),
                             authority("EPSG", static_cast<int32_t>(method)));
    return true;
}

// The set-up must have a projection, which the caller has checked. False means that nothing was
// changed and the name still needs tidying.
bool name_projection_from_method_code(epsg_db::epsg_manager& epsg, coordinate_manager& manager, int64_t method)
{
    const map_projection* p = manager.map_projection();
    const std::string current = p->method_name();
    const std::string wanted = epsg.display_projection_name(method);
    if (wanted.empty()) {
        return false;
    }
    if (current == wanted) {
        if (p->method_authority().code == method) {
            // Method name and code already agree. A projection with its own authority is left
            // alone; one without takes the method's name.
            if (is_set(p->authority)) {
                return false;
            }
            rename_map_projection(manager, wanted, std::nullopt);
            return true;
        }
        rename_projection_method(manager, wanted, authority("EPSG", static_cast<int32_t>(method)));
        return true;
    }
    rename_projection_method(manager, wanted, std::nullopt);
    return true;
}

} // namespace

void name_projection_from_epsg(epsg_db::epsg_manager& epsg, coordinate_manager& manager, epsg_naming* naming)
{
    const map_projection* p = manager.map_projection();
    if (p == nullptr) {
        return;
    }
    // Both authorities are copied before any renaming, since the steps below replace the
    // projection that p points to.
    const authority projected = manager.authority_of(component_projection, false);
    const authority method = p->method_authority();
    // The route through the projected system's code is taken when the method has no code; a method
    // code, if present, decides directly.
    if (is_set(projected) && !is_set(method) && naming != nullptr &&
        name_projection_from_crs_code(epsg, manager, *naming, projected.code)) {
        return;
    }
    if (is_set(method) && name_projection_from_method_code(epsg, manager, method.code)) {
        return;
    }
    tidy_map_projection_name(manager);
}

void name_projected_system(epsg_db::epsg_manager& epsg, coordinate_manager& manager,
                           const std::string& datum_display)
{
    const map_projection* p = manager.map_projection();
    if (p == nullptr) {
        return;
    }
    const authority projected = manager.authority_of(component_projection, false);
    if (is_epsg(projected)) {
        const std::string crs_name = epsg.get_crs_name(projected.code);
        if (!crs_name.empty()) {
            manager.set_name(component_projection, crs_name);
            return;
        }
    }
    std::string s = display_name(manager.name_of(component_projection, true));
    const std::string datum = manager.name_of(component_datum, true);
    // With a datum name the text in s is dropped and the name composed anew, as in "WGS 84 / UTM
    // zone 32N". The projection's own name is used if it has an authority, else the method's.
    if (!datum.empty()) {
        s = datum + " / " + (!p->item_name().empty() && is_set(p->authority) ? p->item_name() : p->method_name());
    } else if (!datum_display.empty()) {
        remove_all(s, datum_display);
    }
    manager.set_name(component_projection, s);
}

void name_coordinate_system(epsg_db::epsg_manager& epsg, coordinate_manager& manager)
{
    const authority whole = manager.authority_of(component_setup, true);
    if (is_epsg(whole)) {
        const std::string crs_name = epsg.get_crs_name(whole.code);
        if (!crs_name.empty()) {
            manager.set_name(component_setup, crs_name);
            return;
        }
    }
    // The base is the projected system's name, or the datum's without a projection. With a
    // vertical part it grows to, say, "WGS 84 / UTM zone 32N + EGM96 height".
    std::string s = manager.map_projection() != nullptr ? manager.name_of(component_projection, true)
                                                        : manager.name_of(component_datum, true);
    if (manager.current_vertical_datum() != nullptr) {
        join_names(s, manager.name_of(component_vertical, true));
    }
    if (manager.local_grid() != nullptr) {
        join_names(s, manager.name_of(component_engineering, true));
    }
    manager.set_name(component_setup, s);
}

void apply_epsg_names(epsg_db::epsg_manager& epsg, coordinate_manager& manager, const authority& given,
                      bool keep_system_name, epsg_naming* naming)
{
    // The given authority fills a gap and does not override one read with the set-up;
    // name_coordinate_system looks it up at the end.
    if (is_set(given) && !is_set(manager.authority_of(component_setup, true))) {
        manager.set_authority(component_setup, given);
    }
    // Taken before the datums are renamed, because name_projected_system may have to cut this
    // earlier name out of the stored text.
    const std::string datum_display = display_name(manager.name_of(component_datum, true));
    name_geodetic_datums(epsg, manager, naming);
    name_projection_from_epsg(epsg, manager, naming);
    name_projected_system(epsg, manager, datum_display);
    for (int32_t i = 0; i < manager.definition_count(); ++i) {
        transformation_definition* d = manager.transformation_definition(i);
        // A name with a parenthesis is kept. The others are rebuilt now that the datums have their
        // final names.
        if (d != nullptr && d->name.find_first_of("()") == std::string::npos) {
            d->name = d->source_datum_name() + " to " + d->target.name;
        }
    }
    if (manager.current_vertical_datum() != nullptr) {
        manager.set_name(component_vertical, display_name(manager.name_of(component_vertical, true)));
    }
    if (manager.local_grid() != nullptr) {
        manager.set_name(component_engineering, display_name(manager.name_of(component_engineering, true)));
    }
    if (!keep_system_name) {
        name_coordinate_system(epsg, manager);
    }
}

coordinate_manager read_coordinate_manager_with_epsg_names(epsg_db::epsg_manager& epsg, const std::string& wkt_text,
                                                           const authority& given, bool keep_system_name,
                                                           epsg_naming* naming)
{
    coordinate_manager manager;
    wkt_reader reader;
    (void)reader.read_coordinate_manager(wkt_text, manager, false);
    // Naming runs on whatever the reader left in the manager, and the reader's result is not
    // passed on; a caller that needs to know must inspect the returned set-up.
    apply_epsg_names(epsg, manager, given, keep_system_name, naming);
    return manager;
}

} // namespace Vexlo::geo2
