// Helpers shared by the readers of model descriptions (one TRANSFORM per definition file) of the
// shift and geoid model lists. All keyword and name comparisons are exact.
#pragma once

#include "geo2/grids/grid_model_item.h"
#include "geo2/grids/grid_model_parameters.h"
#include "geo2/grids/id128.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/epsg_lookup.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2::wkt {

// A longitude or latitude of this value means that no position is given.
inline constexpr double no_position = -999.0;

// value_as_int at index 1 of the node's direct AUTHORITY child holding the value "EPSG"; 0 when
// there is none.
int32_t epsg_code_of(const const_wkt_object_node& node);

// The first direct PARAMETER child whose name (first value) equals the name; null when none.
const const_wkt_object_node* parameter_named(const const_wkt_object_node& node, const std::string& name);

// The identifier text of a "VEXLO" authority (its second value): shorter than 9 characters it is
// a decimal integer as std::stoi reads it (is_number true), false when that fails; otherwise
// hexadecimal digits (is_number false), where any other character throws Vexlo::hex_error.
bool read_vexlo_identifier(const std::string& text, id128& id, bool& is_number);

// The ellipsoid of a geographic system: its first SPHEROID node (depth-first) as the WKT reader
// reads one; when that fails an ellipsoid named after the node with both semi-axes -1; without a
// SPHEROID node one with an empty name and both semi-axes -1.
datum_ellipsoid model_ellipsoid(const const_wkt_object_node& system);

// An ellipsoid counts as usable with a semi-major axis above 0 and a semi-minor axis not below 0.
bool usable_ellipsoid(const datum_ellipsoid& e);

// The text printed compactly without the first "VEXLO" AUTHORITY found (depth-first) below its
// first TRANSFORM node, when that AUTHORITY is a direct child of the TRANSFORM; otherwise the
// text unchanged.
std::string without_vexlo_authority(const const_wkt_object_node& root, const std::string& unchanged);

// The text with trailing white space (classic locale) removed.
std::string trim_right(std::string text);

// What both kinds of description give their grid-model parameters first.
struct model_parameter_fields {
    id128 id;
    std::string name;
    int32_t operation_code = 0;
    int32_t method_code = 0;
    int32_t model_kind = 0;
    std::string file;
    std::string description_path; // the description file, whose folder becomes the model's path
    std::string file_format;
    std::string interpolation_method; // also the file type
    unit_of_measure file_unit;
    unit_of_measure unit;
    bool has_accuracy = false;
    double accuracy = 0.0;
    const datum_ellipsoid* source_ellipsoid = nullptr; // taken when usable, else the one named source_name
    std::string source_name;          // the source system's name (when not empty)
    std::string target_name;          // the target system's name (when not empty)
    std::string area_name;            // the "World" area under this name (when not empty)
};
// Fills code (the identifier's low 32 bits), name, EPSG authorities of operation and method
// (when not 0), model kind, file and path, format, file type and interpolation, file and value
// units (when present), accuracy (when given), source ellipsoid, source and target names and
// the named area, each setter marking its parameter.
void fill_model_parameters(grid_model_parameters& p, const model_parameter_fields& f);

// Sets the model's area of use to the library's "World" area under the name, then validates it.
void set_named_world_area(grid_model_item& model, const std::string& area_name);

// The position test of the EPSG finders: true when either coordinate is `no_position`;
// otherwise whether the EPSG dataset places the position (degrees) inside the named area (false
// without a dataset).
bool model_area_contains(epsg_db::epsg_lookup* epsg, const std::string& area_name, double longitude, double latitude);

} // namespace Vexlo::geo2::wkt
