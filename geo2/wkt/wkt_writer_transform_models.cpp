// Grid-based transformations, height models and local grids of the WKT writer: the grid shift
// PARAM_MT, grid transformations on projected grids as CONCAT_MT of the projection, the grid and
// the inverse projection, NADCON and NTv2, geoid and height-correction models, fixed height
// offsets and the engineering (local grid) PARAM_MT.
#include "geo2/wkt/wkt_writer.h"

#include "geo2/grids/grid_model_item.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/items/position_item.h"
#include "geo2/wkt/wkt_keywords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

namespace {

using wkt::wkt_object;


// Coordinate kinds of a shift grid (the low four bits of its form flags).
constexpr int32_t geographic_grid = 2;
// The kinds are compared as whole values, not as single bits, so a grid with both bits set matches
// neither and is refused.
constexpr int32_t projected_grid = 4;

void reset_named_node(wkt_object& node, const std::string& keyword, const std::string& name)
{
    node.clear();
    node.keyword = keyword;
    node.add_value(name);
}

std::string upper(std::string text)
{
    // The lambda takes an unsigned char because toupper is undefined for negative values, which a
    // plain char may hold for non-ASCII text.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// --- Grid shifts -------------------------------------------------------------------------------

bool wkt_writer::write_grid_shift(const shift_grid& grid, wkt_object& node) const
{
    reset_named_node(node, wkt::kw::PARAM_MT, "grid_shift");
    // The higher bits of the flags are ignored: 0x12 masks to 2, a geographic grid.
    const int32_t kind = grid.form_flags & 0x000F;
    if (kind == geographic_grid) {
        add_text_parameter("coordinates", "geographic", node);
    } else if (kind == projected_grid) {
        add_text_parameter("coordinates", "topocentric", node);
    } else {
        return false;
    }
    if (grid.interpolation == 0 || grid.interpolation == 1) {
        add_text_parameter("interpolation_method", interpolation_text(grid.interpolation), node);
    } else {
        // Failing here leaves a partly filled node, so a caller must use the node only when the
        // result is true, as the string overload and write_grid_transformation do.
        return false;
    }
    add_text_parameter("file_format", grid_format_name(grid.format_id), node);
    const char* factor_names[] = {"x_factor", "y_factor", "z_factor"};
    for (size_t i = 0; i < 3; ++i) {
        // Factors equal to 1 within the limit are left out, so a grid without scaling gets no
        // factor parameters.
        if (std::fabs(grid.scale[i] - 1.0) > zero_limit) {
            add_number_parameter(factor_names[i], grid.scale[i], node);
        }
    }
    // A first difference file takes precedence over a height file. The first file holds the
    // easting or longitude differences and the second the northing or latitude ones, an order that
    // write_nadcon shares.
    if (!grid.first_file.empty()) {
        const bool projected = kind == projected_grid;
        add_text_parameter(projected ? "easting_difference_file" : "longitude_difference_file", grid.first_file,
                           node);
        add_text_parameter(projected ? "northing_difference_file" : "latitude_difference_file", grid.second_file,
                           node);
        return true;
    }
    if (!grid.height_file.empty()) {
        add_text_parameter("geoid_model_file", grid.height_file, node);
        return true;
    }
    // A grid that names neither a difference file nor a height file has nothing to refer to and is
    // refused.
    return false;
}

std::string wkt_writer::write_grid_shift(const shift_grid& grid) const
{
    wkt_object node;
    return write_grid_shift(grid, node) ? print(node) : std::string();
}

bool wkt_writer::write_grid_transformation(const transformation_grid& t, wkt_object& node) const
{
    const shift_grid* grid = t.grid_model();
    if (grid == nullptr) {
        return false;
    }
    wkt_object grid_part;
    // The grid goes into a node of its own, because whether it stands alone or becomes the middle
    // step of a chain is known only once the source projection has been looked up.
    const bool grid_written = write_grid_shift(*grid, grid_part);
    if (grid_written) {
        if (t.has_parameter(tp_accuracy)) {
            add_transformation_accuracy(t, t.get_unit(), grid_part);
        }
        add_authority(t.method_authority(), grid_part);
    }
    // The source projection decides the shape of the output: without one, the grid node is the
    // whole result and no CONCAT_MT is built.
    const map_projection* forward = t.source_projection();
    if (forward == nullptr) {
        if (grid_written) {
            node = std::move(grid_part);
        } else {
            node.clear();
        }
        return true;
    }
    // A projection step: its parameters, then the axes of the ellipsoid it projects on. The axes
    // are written in the ellipsoid's own unit, which the UNIT child names.
    const auto projection_step = [&](const std::string& keyword, const std::string& name,
                                     const map_projection& projection) {
        wkt_object step;
        // The step is named here because write_projection, called with full false, adds parameters
        // only and no PROJECTION_NAME or PROJECTION child.
        reset_named_node(step, keyword, name);
        (void)write_projection(projection, step, false);
        const datum_ellipsoid& body = projection.ellipsoid();
        const unit_of_measure unit = first_valid_unit(body.unit, unit_meter());
        // The axes are stored in metres and divided by the unit's factor: 6378137 metres with a
        // kilometre unit is written as 6378.137.
        add_unit_parameter("semi_major", body.semi_major_axis / unit.factor, unit, step);
        add_unit_parameter("semi_minor", body.semi_minor_axis / unit.factor, unit, step);
        return step;
    };
    node.clear();
    node.keyword = wkt::kw::CONCAT_MT;
    // Children stand in the order they are applied: projection to grid coordinates, the shift on
    // them, then the inverse projection back. Changing the order would describe another
    // transformation.
    node.add_child(projection_step(wkt::kw::PARAM_MT, forward->method_name(), *forward));
    if (grid_written) {
        node.add_child(grid_part);
    }
    // The target projection is optional; without one the chain ends after the grid shift.
    if (const map_projection* inverse = t.target_projection()) {
        // The reader recognises a projection step by its name: an unnamed definition is named
        // after its method rather than written as a step nobody can read back.
        const std::string& name = inverse->item_name().empty() ? inverse->method_name() : inverse->item_name();
        node.add_child(projection_step(wkt::kw::INVERSE_MT, name, *inverse));
    }
    return true;
}

namespace {

// NADCON and NTv2: PARAM_MT named with the format in capitals, the embedded Helmert's parameters,
// the files, the accuracy and the method authority (or the format's EPSG method).
bool write_file_shift(const wkt_writer& w, const transformation_grid& t, const char* format,
                      const std::vector<std::pair<const char*, std::string>>& files, int32_t method_code,
                      wkt_object& node)
{
    const shift_grid* grid = t.grid_model();
    // The format is checked again here because write_nadcon and write_ntv2 can be called directly,
    // without the dispatch in write_param_mt.
    if (grid == nullptr || grid_format_name(grid->format_id) != format) {
        return false;
    }
    // The reset has to come before the Helmert, whose parameters are appended to this node without
    // a name of their own.
    reset_named_node(node, wkt::kw::PARAM_MT, upper(format));
    if (const transformation_matrix* helmert = t.helmert()) {
        (void)w.write_helmert(helmert, node, true, false);
    }
    for (const auto& [name, file] : files) {
        w.add_text_parameter(name, file, node);
    }
    if (t.has_parameter(tp_accuracy)) {
        w.add_transformation_accuracy(t, t.get_unit(), node);
    }
    wkt_object method;
    // The grid's own method authority is preferred; method_code fills in only when write_authority
    // reports that it wrote none.
    if (w.write_authority(t.method_authority(), method)) {
        node.add_child(std::move(method));
    } else {
        w.add_authority(authority("EPSG", method_code), node);
    }
    return true;
}

} // namespace

bool wkt_writer::write_nadcon(const transformation_grid& t, wkt_object& node) const
{
    const shift_grid* grid = t.grid_model();
    // The null test must stay to the left of the call: the argument list reads the file names
    // through the pointer, and the short circuit keeps that from happening for a missing grid.
    return grid != nullptr && write_file_shift(*this, t, "nadcon",
                                               {{"latitude_difference_file", grid->second_file},
                                                {"longitude_difference_file", grid->first_file}},
                                               9613, node);
}

bool wkt_writer::write_ntv2(const transformation_grid& t, wkt_object& node) const
{
    const shift_grid* grid = t.grid_model();
    // A single file holds both the latitude and the longitude shifts, so only first_file is
    // passed.
    return grid != nullptr &&
           write_file_shift(*this, t, "ntv2", {{"latitude_and_longitude_difference_file", grid->first_file}}, 9615,
                            node);
}

// --- Height models -----------------------------------------------------------------------------

bool wkt_writer::write_geoid_model(const geoid_model& model, wkt_object& node) const
{
    if (!model.is_valid()) {
        return false;
    }
    const grid_model_item& p = model.parameters;
    // Height corrections and geoid heights share all parameters below; the model kind changes just
    // the node's name.
    reset_named_node(node, wkt::kw::PARAM_MT,
          model.model_kind() == vertical_model_height_correction ? "Height_Correction_Model" : "Geoid_Height_Model");
    // This unit serves both the accuracy and the UNIT child at the end; the unit of the values in
    // the file is written apart from it, as file_unit.
    const unit_of_measure height_unit = p.value_unit();
    add_text_parameter("geoid_model_name", p.name, node);
    add_text_parameter("geoid_model_file", p.file_name(), node);
    add_text_parameter("model_datum_name", model.position.name, node);
    add_text_parameter("file_format", upper(p.file_format_text()), node);
    add_text_parameter("file_type", "binary", node);
    add_parameter_unit("file_unit", p.file_unit(), node);
    add_text_parameter("interpolation_method", p.interpolation_keyword(), node);
    // The mask and the accuracy are written only if the model defines them, so that their absence
    // is not turned into a value.
    if (p.has_parameter(grid_model_parameter_id_t::data_mask)) {
        add_number_parameter("data_mask", p.data_mask(), node);
    }
    if (p.has_parameter(grid_model_parameter_id_t::accuracy)) {
        add_model_accuracy(model, height_unit, node);
    }
    add_text_parameter("vexlo_id", std::to_string(model.model_id()), node);
    add_unit(height_unit, node);
    add_authority(model.method_authority(), node);
    return true;
}

std::string wkt_writer::write_geoid_model(const geoid_model& model) const
{
    wkt_object node;
    return write_geoid_model(model, node) ? print(node) : std::string();
}

bool wkt_writer::write_vertical_offset(const fixed_vertical_offset& model, wkt_object& node) const
{
    if (!model.is_valid()) {
        return false;
    }
    reset_named_node(node, wkt::kw::PARAM_MT, "Vertical_Offset");
    // An offset model without a valid unit is written in metres. The division brings the stored
    // offset into the chosen unit: 0.3048 metres becomes 1 in international feet.
    const unit_of_measure unit = first_valid_unit(model.unit, unit_meter());
    add_unit_parameter("vertical_offset", model.offset() / unit.factor, unit, node);
    add_unit(unit, node);
    add_authority(authority("EPSG", 9616), node);
    return true;
}

std::string wkt_writer::write_vertical_offset(const fixed_vertical_offset& model) const
{
    wkt_object node;
    return write_vertical_offset(model, node) ? print(node) : std::string();
}

void wkt_writer::add_model_accuracy(const vertical_model& model, const unit_of_measure& unit,
                                    wkt_object& parent) const
{
    // Only a geoid model carries accuracy in its parameters; for other vertical models nothing is
    // added and no failure is reported.
    const auto* geoid = dynamic_cast<const geoid_model*>(&model);
    if (geoid == nullptr) {
        return;
    }
    add_accuracy(geoid->parameters.accuracy() / unit.factor, unit, parent);
}

// --- Local grids -------------------------------------------------------------------------------

bool wkt_writer::write_local_grid(const local_grid_item& grid, wkt_object& node) const
{
    // Just the one-point and two-point definitions have a text form; any other method is refused
    // before anything is built.
    const int32_t method = grid.definition_method();
    if (method != local_grid_one_point && method != local_grid_two_points) {
        return false;
    }
    // The parameters are gathered in a local node and moved out at the end, so the caller's node
    // keeps its content on failure.
    wkt_object out;
    reset_named_node(out, wkt::kw::PARAM_MT, "engineering");
    const point3& local = grid.local_origin();
    const point3& global = grid.global_origin();
    add_number_parameter("x_local", local.x, out);
    add_number_parameter("y_local", local.y, out);
    add_number_parameter("z_local", local.z, out);
    add_number_parameter("x_global", global.x, out);
    add_number_parameter("y_global", global.y, out);
    add_number_parameter("z_global", global.z, out);
    if (method == local_grid_one_point) {
        // A single azimuth is the direction of the y axis.
        add_unit_parameter("azimuth_local", grid.local_azimuth().y * degrees_per_radian, unit_degree(), out);
        // Both azimuths are held in radians and written in degrees, so pi / 2 becomes 90.
        add_unit_parameter("azimuth_global", grid.global_azimuth().y * degrees_per_radian, unit_degree(),
                           out);
        add_number_parameter("x_scale", grid.local_scale().x, out);
        add_number_parameter("y_scale", grid.local_scale().y, out);
    } else {
        // The second point pair takes the place of azimuths and scales, since two pairs of points
        // already fix the rotation and scale between the grids. Only its horizontal coordinates
        // are written; heights come from the origins above.
        add_number_parameter("x_local_to", grid.local_to().x, out);
        add_number_parameter("y_local_to", grid.local_to().y, out);
        add_number_parameter("x_global_to", grid.global_to().x, out);
        add_number_parameter("y_global_to", grid.global_to().y, out);
    }
    node = std::move(out);
    return true;
}

std::string wkt_writer::write_local_grid(const local_grid_item& grid) const
{
    wkt_object node;
    return write_local_grid(grid, node) ? print(node) : std::string();
}

} // namespace Vexlo::geo2
