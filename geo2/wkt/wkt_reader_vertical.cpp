// Vertical transformations: a TRANSFORM holding a VERT_CS, its horizontal partner and the height
// models (PARAM_MT, alone or in a CONCAT_MT) read into a vertical datum.
#include "geo2/wkt/wkt_reader.h"
#include "foundation/base/c_number.h"

#include "geo2/grids/settings.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_unit.h"

#include "foundation/base/unicode.h"
#include "foundation/text/number_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace Vexlo::geo2 {

namespace {

using wkt::wkt_object;
namespace kw = wkt::kw;

// The two kinds read_geoid_model_parameters reports through model_kind, which read_vertical_model
// hands on to add_geoid_model. A reported kind of 0 means the node was refused before its name was
// compared.
constexpr int32_t geoid_height_model = 11;
constexpr int32_t height_correction_model = 12;
// Code given to a local model whose interpolation_method is "pro" or "tin".
constexpr int32_t local_geoid_model_id = 900;

// A container root stands for its first child.
const wkt_object& first_if_container(const wkt_object& node)
{
    // An empty container comes back as itself, so front() is not called on an empty list and the
    // keyword test in the caller decides what happens to it.
    return node.is_container() && !node.children.empty() ? node.children.front() : node;
}

// The leading number of the text; false when the text starts with no number or its number lies
// beyond the range of a double.
bool leading_number(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    const char* end = nullptr;
    bool out_of_range = false;
    const double v = read_c_double(begin, &end, &out_of_range);
    if (end == begin || out_of_range || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

// The first UNIT child of the node, else the metre.
unit_of_measure node_unit(const wkt_object& node)
{
    unit_of_measure unit = unit_meter();
    if (const wkt_object* u = node.find_child(kw::UNIT)) {
        // Read into a separate object, so that a UNIT that fails to read leaves the metre in place
        // whatever was written before the failure.
        unit_of_measure read(1.0, 0);
        if (read_wkt_unit(*u, read)) {
            unit = read;
        }
    }
    return unit;
}

// The folder of the geoid model directories that holds the file; empty when none does.
std::string geoid_model_folder(const std::string& file_name)
{
    if (file_name.empty()) {
        return {};
    }
    try {
        // Whatever the case of its name.
        std::u16string folder;
        if (!settings::find_existing_model_file(utf8_to_utf16(file_name), 1, &folder).empty()) {
            return utf16_to_utf8(folder);
        }
    } catch (const std::exception&) {
        // A name that is no valid UTF-8, or a folder that cannot be inspected, names no file.
    }
    return {};
}

} // namespace

// Maps a parameter name to the id that read_geoid_model_parameters switches on. The match is exact
// and case-sensitive. Names with the same id are synonyms there: geoid_model_file and
// shift_model_file both give 14. An unknown name gives -1 and is ignored by that switch. Ids 0,
// 15, 17 and 26 are cast to grid_model_parameter_id_t, so they have to agree with that enum.
int32_t geoid_parameter_id(const std::string& name)
{
    struct entry {
        const char* name;
        int32_t id;
    };
    static constexpr entry table[] = {
        {"geoid_model_name", 1}, {"shift_model_name", 1},      {"geoid_model_file", 14}, {"shift_model_file", 14},
        {"file_format", 15},     {"file_type", 17},            {"interpolation_method", 18}, {"data_mask", 20},
        {"file_unit", 22},       {"transformation_accuracy", 26}, {"vexlo_id", 0},         {"model_datum_name", 7},
        {"ellipsoid", 7},
    };
    for (const entry& e : table) {
        if (name == e.name) {
            return e.id;
        }
    }
    return -1;
}

bool is_fixed_offset_model_name(const std::string& name)
{
    return equals_relaxed(name, "Fixed_Height_Offset", true, true, true) ||
           equals_relaxed(name, "Vertical_Offset", true, true, true);
}

bool is_geoid_model_name(const std::string& name)
{
    return equals_relaxed(name, "Geoid_Height_Model", true, true, true) ||
           equals_relaxed(name, "Height_Correction_Model", true, true, true);
}

// Index of the first child with the keyword at or after start, or -1. A negative start is raised
// to 0 before the cast to size_t, which would otherwise turn it into a huge index; a start beyond
// the last child gives -1.
int32_t find_child_index(const wkt::wkt_object& node, const std::string& keyword, int32_t start)
{
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < node.children.size(); ++i) {
        if (node.children[i].keyword_is(keyword)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Builds the parameters of one geoid model without adding it to a datum; read_vertical_model does
// that. The node's name picks the kind, the PARAMETER entries fill in the values, and what depends
// on several of them (local or not, unit, folder) is settled after the loop, so the order of the
// entries in the text does not matter to it.
grid_model_parameters wkt_reader::read_geoid_model_parameters(const node_type& given, int32_t& model_kind,
                                                              std::string& datum_name)
{
    model_kind = 0;
    datum_name.clear();
    const node_type& node = first_if_container(given);
    if (!node.keyword_is(kw::PARAM_MT) || node.name().empty()) {
        error_text += "Geoid not of PARAM_MT type. ";
        return grid_model_parameters();
    }
    const std::string node_name = node.name();
    bool local = false;
    // Exact comparison: any other name, even one differing in case, makes this a local model of
    // the geoid height kind, unless a model name parameter follows.
    if (node_name == "Geoid_Height_Model") {
        model_kind = geoid_height_model;
    } else if (node_name == "Height_Correction_Model") {
        model_kind = height_correction_model;
    } else {
        model_kind = geoid_height_model;
        local = true;
    }

    grid_model_parameters p;
    p.set_unit_code("meters", false);
    std::string model_name = node_name;
    std::string model_file;
    std::string interpolation;
    // Remembered rather than returned at once, so the remaining entries are still read; one
    // unreadable mask refuses the model even if another data_mask entry is readable.
    bool mask_unreadable = false;
    for (const wkt_parameter& parameter : wkt_parameter_list(node)) {
        const int32_t id = geoid_parameter_id(parameter.name);
        switch (id) {
        // An explicit model name replaces the node's name and ends the local treatment, while
        // model_kind stays as the node's name set it.
        case 1:
            model_name = parameter.value;
            local = false;
            break;
        case 7:
            datum_name = parameter.value;
            break;
        case 14:
            p.set_parameter_text(grid_model_parameter_id_t::file_name, parameter.value, false);
            model_file = parameter.value;
            break;
        case 18:
            interpolation = parameter.value;
            p.set_parameter_text(grid_model_parameter_id_t::interpolation_method, parameter.value, false);
            break;
        case 20: {
            double mask = 0.0;
            if (leading_number(parameter.value, mask)) {
                p.set_data_mask(mask, false);
            } else {
                mask_unreadable = true;
            }
            break;
        }
        // The unit attached to the parameter counts here; its value is not looked at.
        case 22:
            p.set_file_unit(parameter.unit, false);
            break;
        case 0:
        case 15:
        case 17:
        case 26:
            p.set_parameter_text(static_cast<grid_model_parameter_id_t>(id), parameter.value, false);
            break;
        default:
            break;
        }
    }
    if (!local) {
        p.name = model_name;
    } else {
        // For a local model the node's name is the file format, not a model name, and p.name is
        // not assigned. A node named "abc" with interpolation_method "tin" gets file format "abc",
        // code 900 and the datum name "Local Geoid Height Model"; with another method or none, the
        // datum name is the model file and the unit code becomes "degrees". Either way a datum
        // name taken from the parameters is replaced.
        p.set_file_format(model_name, false);
        if (interpolation == "pro" || interpolation == "tin") {
            datum_name = "Local Geoid Height Model";
            p.set_code(local_geoid_model_id, false);
            p.set_unit_code("meters", false);
        } else {
            datum_name = model_file;
            p.set_unit_code("degrees", false);
        }
    }
    p.assign_value_unit(node_unit(node));
    // Has to follow the loop, which sets the file name. When no folder holds the file the path is
    // left alone and the model is still returned, so a missing grid file is not an error here.
    const std::string folder = geoid_model_folder(p.file_name());
    if (!folder.empty()) {
        p.set_file_path(folder, false);
    }
    if (mask_unreadable) {
        // A model whose empty-cell marker cannot be read would apply the marker as a height.
        error_text += "Data mask of geoid model is not a number. ";
        return grid_model_parameters::invalid();
    }
    return p;
}

// Adds one height model to the datum: a fixed offset or a geoid model, chosen by the node's name.
// The partner name and index, found by read_vertical_transformation, serve as the fallback
// horizontal datum of a geoid model. On failure it returns false with a message added to
// error_text.
bool wkt_reader::read_vertical_model(const node_type& given, const std::string& partner_datum_name,
                                     int32_t partner_datum_index, vertical_datum& datum, coordinate_manager& manager)
{
    const node_type& node = first_if_container(given);
    if (!node.keyword_is(kw::PARAM_MT)) {
        error_text += "Vertical model not of type param_mt.";
        return false;
    }
    if (node.name().empty()) {
        error_text += "Vertical model does not have enough parameters.";
        return false;
    }
    const wkt_parameter_list parameters(node);
    vertical_model* added = nullptr;
    if (is_fixed_offset_model_name(node.name())) {
        if (const wkt_parameter* offset = parameters.find("vertical_offset")) {
            // A fixed offset is tied to the vertical datum's own name and index, not to the
            // horizontal partner. Its value is in the node's UNIT, or in metres when there is
            // none.
            added = datum.add_fixed_offset(to_double_or_default(offset->value, 0.0), node_unit(node),
                                           datum.datum_name(), datum.datum_index());
        }
        if (!added) {
            // Without its offset (or with one the datum refuses) no model is made: say so, as the
            // geoid models do, so that a failed read never ends without a message.
            error_text += "Could not construct vertical model - missing or invalid parameters.";
            return false;
        }
    } else {
        int32_t kind = 0;
        std::string model_datum;
        grid_model_parameters p = read_geoid_model_parameters(node, kind, model_datum);
        // A code of -1 marks parameters that cannot be used, so nothing is added to the datum for
        // them.
        if (p.code() == -1) {
            error_text += "Could not construct vertical model - invalid model id.";
            return false;
        }
        if (model_datum.empty()) {
            model_datum = partner_datum_name;
        }
        // An unregistered datum name keeps its text but borrows the partner's index: with the
        // model datum "X" unknown to the manager and the partner at 0, the model is added with "X"
        // and 0.
        int32_t index = manager.index_of(model_datum);
        if (index < 0) {
            index = partner_datum_index;
        }
        // Can be null, so both uses of the ellipsoid below are guarded.
        const geodetic_datum* horizontal = manager.datum(index);
        if (horizontal) {
            p.set_ellipsoid(horizontal->ellipsoid, false);
        }
        added = datum.add_geoid_model(p, model_datum, index, kind);
        if (!added) {
            error_text += "Could not construct vertical model - missing or invalid parameters.";
            return false;
        }
        auto* geoid = dynamic_cast<geoid_model*>(added);
        // A local model has no name assigned by read_geoid_model_parameters; an empty name must
        // not replace the one the added model already has.
        if (!p.name.empty()) {
            added->name = p.name;
        }
        // Sets the ellipsoid on the parameters held by the added model itself, besides those in p
        // that it was made from.
        if (horizontal && geoid) {
            geoid->parameters.set_ellipsoid(horizontal->ellipsoid, false);
        }
    }
    if (!added) {
        return false;
    }
    // Accuracy and method authority are stored in the parameters of a geoid_model. For another
    // type of model the cast gives null and both are skipped.
    if (auto* geoid = dynamic_cast<geoid_model*>(added)) {
        if (const wkt_parameter* accuracy = parameters.find("transformation_accuracy")) {
            // Stored here as a number converted to metres, whereas read_geoid_model_parameters
            // passes the same entry on as plain text.
            geoid->parameters.set_accuracy(accuracy->value_in(unit_meter()), false);
        }
        authority method_authority;
        if (wkt_find_authority(node.children, method_authority)) {
            geoid->parameters.method.authority = method_authority;
        }
    }
    return true;
}

// Works in two steps: it first finds the horizontal partner, which the models need as their
// fallback datum, then reads the children in the order of the text. Nothing is rolled back on
// failure: models already added stay in the datum, and a horizontal datum registered on the way
// stays in the manager.
bool wkt_reader::read_vertical_transformation(const node_type& given, vertical_datum& datum,
                                              coordinate_manager& manager)
{
    const node_type& node = first_if_container(given);
    if (!node.keyword_is(kw::TRANSFORM)) {
        error_text += "Vertical transformation not of type transform. ";
        return false;
    }
    if (node.children.empty()) {
        error_text += "No elements in vertical transformation. ";
        return false;
    }

    std::string partner_name;
    int32_t partner_index = -1;
    bool found = false;
    if (const node_type* projcs = node.find(kw::PROJCS)) {
        // A PROJCS is read only while the manager has no projection. Once it has one, the node's
        // content is not compared with it and the manager's first datum becomes the partner.
        if (manager.map_projection() == nullptr) {
            std::string datum_name;
            if (!add_projcs(*projcs, datum_name, manager)) {
                return false;
            }
            partner_index = manager.index_of(datum_name);
            partner_name = datum_name;
            found = partner_index >= 0;
        } else if (const geodetic_datum* first = manager.datum(0)) {
            partner_index = 0;
            partner_name = first->name;
            found = true;
        }
    } else if (const node_type* geogcs = node.find(kw::GEOGCS)) {
        partner_name = geogcs->name();
        partner_index = manager.index_of(partner_name);
        // A datum already registered under the GEOGCS name is reused, so repeated transformations
        // over the same system do not add it again.
        if (partner_index < 0) {
            geodetic_datum horizontal;
            unit_of_measure angular_unit = unit_radian();
            transformation_ptr datum_transformation;
            if (geogcs->children.empty() || !read_geogcs(*geogcs, horizontal, angular_unit, datum_transformation)) {
                error_text += "Vertical transformation referred to a non-existent horizontal CRS.";
                return false;
            }
            partner_index = manager.add_datum(horizontal);
            // Later look-ups need the name the datum was registered with, which may differ from
            // that of the GEOGCS.
            partner_name = horizontal.name;
        }
        found = partner_index >= 0;
    } else if (node.count_keyword(kw::VERT_CS) == 1) {
        if (const geodetic_datum* first = manager.datum(0)) {
            partner_index = 0;
            partner_name = first->name;
            found = true;
        }
    }
    if (!found) {
        error_text += "No geographic CRS found - Vertical to vertical transformations are not currently supported. ";
        return false;
    }

    // The last AUTHORITY child decides: an unusable one after a usable one clears the flag, and
    // the transformation's authority is then left as it was.
    bool authority_valid = false;
    authority transformation_authority;
    // Children act on the datum in text order, so a fixed offset standing before the VERT_CS takes
    // the datum name and index as they are at that moment.
    for (const node_type& child : node.children) {
        bool ok = true;
        if (child.keyword_is(kw::PARAM_MT)) {
            ok = read_vertical_model(child, partner_name, partner_index, datum, manager);
        } else if (child.keyword_is(kw::CONCAT_MT)) {
            if (child.children.empty()) {
                error_text += "No models in concat_mt list of vertical transformation.";
                ok = false;
            }
            // Models of a CONCAT_MT are added in their listed order, and the first failure stops
            // the rest.
            for (const node_type& model : child.children) {
                if (!ok) {
                    break;
                }
                ok = read_vertical_model(model, partner_name, partner_index, datum, manager);
            }
        } else if (child.keyword_is(kw::VERT_CS)) {
            ok = read_vert_cs(child, datum);
        } else if (child.keyword_is(kw::AUTHORITY)) {
            authority a;
            // An authority without a name or with a negative code is passed over and does not fail
            // the transformation.
            authority_valid = wkt_read_authority(child, a) && a.code >= 0 && !a.name.empty();
            if (authority_valid) {
                transformation_authority = a;
            }
        }
        if (!ok) {
            return false;
        }
    }
    // Slot 2 of the identities belongs to the transformation. It is written only after all
    // children were read, and an empty node name keeps the name already there.
    authorized_index_item& transformation = datum.identities[2];
    if (authority_valid) {
        transformation.authority = transformation_authority;
    }
    if (!node.name().empty()) {
        transformation.name = node.name();
    }
    return true;
}

bool wkt_reader::read_vertical_transformation(const std::string& text, vertical_datum& datum,
                                              coordinate_manager& manager)
{
    // Parses into a local tree; a container root is unwrapped by the overload called below.
    wkt_object root;
    if (!root.parse(text.c_str(), text.size())) {
        error_text += "Vertical transformation text does not parse. ";
        return false;
    }
    return read_vertical_transformation(root, datum, manager);
}

} // namespace Vexlo::geo2
