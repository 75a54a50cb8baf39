/*
 * Helpers that turn the WKT tree of a model description into the values a grid model needs, and
 * then into its parameters. Small readers pull codes, parameters, identifiers and the ellipsoid
 * out of const nodes, reporting absence through a 0, a null, a false or an undefined ellipsoid.
 * fill_model_parameters tests for such absent values before it sets the optional parameters. The
 * functions keep no state between calls.
 */
#include "geo2/wkt/model_description.h"

#include "geo2/items/area_of_use.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_reader.h"

#include "foundation/files/path_helpers.h"
#include "foundation/text/string_compare.h"

#include <stdexcept>

namespace Vexlo::geo2::wkt {

int32_t epsg_code_of(const const_wkt_object_node& node)
{
    const const_wkt_object_node* authority = node.find_child_with_value(kw::AUTHORITY, kw::EPSG);
    // Index 1 is the value after the authority name, so AUTHORITY["EPSG","4326"] gives 4326. A
    // result of 0 makes fill_model_parameters leave the authority out.
    return authority != nullptr ? authority->value_as_int(1) : 0;
}

const const_wkt_object_node* parameter_named(const const_wkt_object_node& node, const std::string& name)
{
    for (const const_wkt_object_node& child : node.children) {
        if (child.keyword() == kw::PARAMETER && child.name() == name) {
            // The pointer refers into the node's own children, so it must not outlive them.
            return &child;
        }
    }
    return nullptr;
}

bool read_vexlo_identifier(const std::string& text, id128& id, bool& is_number)
{
    // Length alone decides the base: "12345678" is read as decimal, while "123456789" is taken as
    // hexadecimal. std::stoi stops at the first non-digit, so "12ab" gives 12.
    if (text.size() < 9) {
        try {
            id = id128_from_int(std::stoi(text, nullptr, 10));
        } catch (const std::logic_error&) { // no digits, or out of range
            return false;
        }
        is_number = true;
        return true;
    }
    id = id128_from_hex(text);
    is_number = false;
    return true;
}

datum_ellipsoid model_ellipsoid(const const_wkt_object_node& system)
{
    const const_wkt_object_node* spheroid = system.find(kw::SPHEROID);
    if (spheroid == nullptr) {
        return datum_ellipsoid::undefined(std::string());
    }
    wkt_reader reader;
    datum_ellipsoid e;
    if (reader.read_spheroid(to_wkt_object(*spheroid), e)) {
        return e;
    }
    return datum_ellipsoid::undefined(spheroid->name());
}

// The -1 axes of an undefined ellipsoid fail here, as does NaN, while a semi-minor axis of 0
// passes.
bool usable_ellipsoid(const datum_ellipsoid& e) { return e.semi_major_axis > 0.0 && e.semi_minor_axis >= 0.0; }

std::string without_vexlo_authority(const const_wkt_object_node& root, const std::string& unchanged)
{
    wkt_object tree = to_wkt_object(root);
    wkt_object* transform = tree.find(kw::TRANSFORM);
    if (transform == nullptr) {
        return unchanged;
    }
    const wkt_object* vexlo = transform->find_named(kw::AUTHORITY, kw::VEXLO);
    // Removal needs an index, so the node is located again by address. A null pointer or a more
    // deeply nested authority matches no direct child. The loop stops after removing, since the
    // children have then changed.
    for (size_t i = 0; i < transform->children.size(); ++i) {
        if (&transform->children[i] == vexlo) {
            transform->remove_child_at(static_cast<unsigned>(i));
            break;
        }
    }
    return tree.to_text(false);
}

std::string trim_right(std::string text)
{
    while (!text.empty() && text_ascii::is_space(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

void fill_model_parameters(grid_model_parameters& p, const model_parameter_fields& f)
{
    p.set_code(id128_low(f.id), false);
    p.set_parameter_text(grid_model_parameter_id_t::name, f.name, false);
    if (f.operation_code != 0) {
        p.set_authority(authority(kw::EPSG, f.operation_code));
    }
    if (f.method_code != 0) {
        p.set_method_authority(authority(kw::EPSG, f.method_code));
    }
    p.set_model_kind(f.model_kind, false);
    p.set_file_name(f.file, false);
    p.set_file_path(path_parent(f.description_path), false);
    p.set_file_format(f.file_format, false);
    p.set_file_type(f.interpolation_method, false);
    p.set_interpolation_method(f.interpolation_method, false);
    if (unit_is_defined(f.file_unit)) {
        p.set_file_unit(f.file_unit, false);
    }
    if (unit_is_defined(f.unit)) {
        p.assign_value_unit(f.unit);
    }
    if (f.has_accuracy) {
        p.set_accuracy(f.accuracy, false);
    }
    // An ellipsoid with real axes wins over the name; one left undefined by model_ellipsoid falls
    // through to source_name.
    if (f.source_ellipsoid != nullptr && usable_ellipsoid(*f.source_ellipsoid)) {
        p.set_source_ellipsoid(*f.source_ellipsoid, false);
    } else if (!f.source_name.empty()) {
        p.set_ellipsoid(f.source_name, false);
    }
    if (!f.source_name.empty()) {
        p.set_source_name(f.source_name, false);
    }
    if (!f.target_name.empty()) {
        p.set_target_name(f.target_name, false);
    }
    if (!f.area_name.empty()) {
        set_named_world_area(p, f.area_name);
    }
}

void set_named_world_area(grid_model_item& model, const std::string& area_name)
{
    // Starting from a fresh area drops everything the model held before, and validation comes last
    // so that it sees the new name.
    model.area = world_area();
    model.area.name = area_name;
    model.validate_area();
}

bool model_area_contains(epsg_db::epsg_lookup* epsg, const std::string& area_name, double longitude, double latitude)
{
    // This test precedes the dataset check, so (-999, 50) is accepted even without a dataset,
    // whereas (10, 50) is then refused.
    if (longitude == no_position || latitude == no_position) {
        return true;
    }
    if (epsg == nullptr) {
        return false;
    }
    area_of_use<double> area("", -180.0, 180.0, -90.0, 90.0);
    return epsg->extent_contains(area_name, area, longitude, latitude);
}

} // namespace Vexlo::geo2::wkt
