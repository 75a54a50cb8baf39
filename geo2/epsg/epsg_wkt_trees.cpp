// Bringing a WKT tree into line with the dataset: system nodes renamed to their EPSG names (and
// every other use of the old names), and EPSG authorities added where identification found codes.
#include "geo2/epsg/epsg_manager.h"

#include "geo2/wkt/wkt_object.h"

namespace Vexlo::geo2::epsg_db {

namespace {

// A map hit on the name alone is not enough for rename_node, because a DATUM often bears the same
// name as its GEOGCS and must keep it. VERT_CS is listed separately because is_crs_keyword does
// not accept it.
bool is_renamed_system(const wkt::wkt_object& node)
{
    return is_crs_keyword(node) || node.keyword == "VERT_CS" || node.keyword == "LOCAL_CS";
}

} // namespace

// Looks up the dataset name by the code in the node's EPSG authority, never by the current name.
// On the early false returns both output strings are left as the caller passed them.
bool epsg_manager::rename_to_epsg_name(wkt::wkt_object& tree, const std::string& keyword, std::string& old_name,
                                       std::string& new_name)
{
    const auto guard = lock();
    wkt::wkt_object* node = tree.find(keyword);
    if (node == nullptr) {
        return false;
    }
    const wkt::wkt_object* authority = node->find_child_with_value("AUTHORITY", "EPSG");
    if (authority == nullptr) {
        return false;
    }
    const int64_t code = authority->value_as_int(1);
    if (code == 0) {
        return false;
    }
    const auto stored = crs_names.find(code);
    if (stored == crs_names.end()) {
        return false;
    }
    // The old name has to be read before set_value overwrites value 0, since collect_epsg_renames
    // uses it as the map key.
    old_name = node->name();
    new_name = stored->second;
    return node->set_value(0, new_name);
}

// Changes the tree as well as filling the map: each node found is renamed on the spot, and
// rename_tree then carries the new names to the other uses. The lock is taken here and again in
// each rename_to_epsg_name call, so it must be re-entrant.
bool epsg_manager::collect_epsg_renames(wkt::wkt_object& tree, rename_map& renames)
{
    const auto guard = lock();
    renames.clear();
    for (const char* keyword : {"GEOGCS", "PROJCS", "COMPD_CS", "VERT_CS"}) {
        std::string old_name;
        std::string new_name;
        if (rename_to_epsg_name(tree, keyword, old_name, new_name)) {
            renames[old_name] = new_name;
        }
    }
    return true;
}

bool rename_node(wkt::wkt_object& node, const rename_map& renames)
{
    const auto found = renames.find(node.name());
    if (found != renames.end() && is_renamed_system(node)) {
        return node.set_value(0, found->second);
    }
    // Value 0 of a PARAMETER is its own name, so the system name to follow is in value 1.
    if (node.keyword == "PARAMETER" && node.name() == "model_datum_name") {
        const auto mapped = renames.find(node.value(1));
        if (mapped != renames.end()) {
            return node.set_value(1, mapped->second);
        }
    }
    return false;
}

// The result only says that there was a tree; whether any node was renamed is not reported.
bool rename_tree(wkt::wkt_object* node, const rename_map& renames)
{
    if (node == nullptr) {
        return false;
    }
    rename_node(*node, renames);
    for (wkt::wkt_object& child : node->children) {
        rename_tree(&child, renames);
    }
    return true;
}

// An existing EPSG authority with a non-zero code wins, whatever code is passed, so the call
// succeeds even for code 0.
bool ensure_epsg_authority(wkt::wkt_object* node, int64_t code)
{
    if (node != nullptr) {
        if (const wkt::wkt_object* authority = node->find_child_with_value("AUTHORITY", "EPSG")) {
            if (authority->value_as_int(1) != 0) {
                return true;
            }
        }
    }
    if (code == 0 || node == nullptr) {
        return false;
    }
    wkt::wkt_object authority;
    authority.keyword = "AUTHORITY";
    authority.add_value("EPSG");
    authority.add_value(std::to_string(code));
    node->add_child(authority);
    return true;
}

bool add_epsg_authority(wkt::wkt_object* tree, const std::string& keyword, int64_t code)
{
    if (code == 0 || tree == nullptr) {
        return false;
    }
    wkt::wkt_object* node = tree->find(keyword);
    if (node == nullptr) {
        return false;
    }
    const std::string name = node->name();
    const bool result = ensure_epsg_authority(node, code);
    if (result) {
        // The same system can occur again elsewhere in the tree. One further node of equal keyword
        // and name under each top-level child gets the code too.
        for (wkt::wkt_object& child : tree->children) {
            wkt::wkt_object* same = child.find_named(keyword, name);
            if (same != nullptr && same != node) {
                ensure_epsg_authority(same, code);
            }
        }
    }
    return result;
}

bool add_epsg_authorities(wkt::wkt_object* tree, const crs_identification& identification)
{
    // A code of 0 means not identified, and add_epsg_authority returns at once for it.
    add_epsg_authority(tree, "GEOGCS", identification.geographic_code);
    add_epsg_authority(tree, "PROJCS", identification.projected_code);
    add_epsg_authority(tree, "COMPD_CS", identification.compound_code);
    add_epsg_authority(tree, "VERT_CS", identification.vertical_code);
    return true;
}

} // namespace Vexlo::geo2::epsg_db
