// The catalogue of installed geoid and height models: geoid height models (ellipsoidal heights to
// a vertical system), height correction models between two vertical systems, and either of them
// followed by a vertical offset. Each model is described by one WKT file holding a TRANSFORM; the
// geodetic resources fill the list once through a loader. Lookups go by identifier, name, EPSG
// operation code, geoid file and vertical system code at a position. The list also describes
// "local" models on the fly: the legacy geoid catalogue names them only by the reserved
// identifiers 900 (local geoid height model) or 1900 (local height level model) and a file.
#pragma once

#include "geo2/grids/grid_model_parameters.h"
#include "geo2/grids/id128.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/epsg_lookup.h"
#include "geo2/wkt/model_list.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::geo2::wkt {

// The reserved identifiers of local models.
inline constexpr int32_t local_geoid_height_model_id = 900;
inline constexpr int32_t local_height_level_model_id = 1900;
// The reference year of a model whose year is unknown (ranks above every known year).
inline constexpr uint32_t unknown_reference_year = 0xFFFFFFFFu;

// The description of one geoid or height model. It owns its parsed WKT; the node pointers point
// into that tree, so a description moves but is never copied.
class geoid_model_info {
public:
    // From the TRANSFORM's AUTHORITY["VEXLO", ...], else its PARAMETER "vexlo_id"; zero when absent.
    id128 id;
    bool id_is_number = false;
    // The transformation is a CONCAT_MT: the model followed by a vertical offset.
    bool concatenated = false;
    // The PARAMETER "geoid_model_name" as written, else the geoid file.
    std::string name;
    // Display text: "<region> - <model> - <transform>" and the like (see read_wkt).
    std::string description;
    std::string geoid_file;     // the PARAMETER "geoid_model_file"
    int32_t method_code = 0;    // EPSG code of the PARAM_MT
    int32_t operation_code = 0; // EPSG code of the TRANSFORM
    int32_t vertcs_code = 0;    // the target vertical system
    int32_t geogcs_code = 0;    // the geographic system
    int32_t horizontal_code = 0; // PROJCS, FITTED_CS or GEOGCS
    unit_of_measure file_unit{1.0, 0}; // the UNIT inside PARAMETER "file_unit"
    unit_of_measure unit{1.0, 0};      // the PARAM_MT's own UNIT
    bool has_data_mask = false;
    double data_mask = 0.0; // the value that marks a missing grid value
    bool has_accuracy = false;
    double accuracy = 0.0; // metres
    // The PARAMETER "reference_year", else a year taken from the geoid file's name.
    uint32_t reference_year = 0;
    // The text between the last "(" and the last ")" of the model name: its area of use's name.
    std::string region;
    std::string file_format;
    std::string file_type;
    std::string interpolation_method;
    std::string method_name; // "Geoid_Height_Model", "Height_Correction_Model", ...
    std::string transform_name;
    std::string vertcs_name;
    std::string geogcs_name;
    // The description file; set by the loader.
    std::string path;
    const_wkt_object wkt;
    const const_wkt_object_node* transformation_node = nullptr;
    const const_wkt_object_node* horizontal_node = nullptr;
    const const_wkt_object_node* geogcs_node = nullptr;
    const const_wkt_object_node* source_node = nullptr;
    const const_wkt_object_node* target_node = nullptr;

    geoid_model_info() = default;
    // Default values, the text parsed, then read_wkt (whose result is dropped).
    explicit geoid_model_info(const std::string& text);
    geoid_model_info(const geoid_model_info&) = delete;
    geoid_model_info& operator=(const geoid_model_info&) = delete;
    // The tree keeps its node storage, so the node pointers are taken over; the source is left
    // as a default description.
    geoid_model_info(geoid_model_info&& other) noexcept;
    geoid_model_info& operator=(geoid_model_info&& other) noexcept;
    ~geoid_model_info() = default;

    // Replaces the tree by the parse of the text, then read_wkt.
    bool set_wkt(const std::string& text);
    // Fills every field from the tree. False, leaving a default description, when the tree has no
    // TRANSFORM, lacks one of the transformation, horizontal, geographic, source or target nodes,
    // or carries a short "VEXLO" identifier that is no decimal integer; a long identifier with a
    // character other than a hexadecimal digit throws Vexlo::hex_error.
    bool read_wkt();
    void reset();
    // The file equals `geoid_file` without regard to case (folders included).
    bool matches_geoid_file(const std::string& file) const;
    // With an EPSG operation code: the WKT without the TRANSFORM's own "VEXLO" authority;
    // otherwise the WKT text unchanged.
    std::string wkt_without_vexlo_authority() const;
    // The ellipsoid of the geographic system; both semi-axes -1 when it has none that reads.
    datum_ellipsoid ellipsoid() const;
    // The model as grid-model parameters (kind 11, 12 or 1 by the method name); the parameter set
    // that stands for no model when `id` is zero.
    grid_model_parameters to_grid_model_parameters() const;

private:
    void take(geoid_model_info&& other) noexcept;
};

// The PARAM_MT text of a local model: the "Geoid_Height_Model" template for 900, the
// "Height_Correction_Model" template for 1900, with the file as its "geoid_model_file"; empty
// for any other id.
std::string local_model_param_mt(const std::string& file, int32_t id);

class geoid_model_list : public described_model_list<geoid_model_info> {
public:
    using info_ptr = std::shared_ptr<const geoid_model_info>;

    // The EPSG dataset answers the position tests and the system texts of local models; it is
    // not owned and may be null (then no position test passes and no local model reads).
    explicit geoid_model_list(epsg_db::epsg_lookup* epsg_database) : epsg(epsg_database) {}

    // First match in loader order; empty when none (also when the list was never loaded).
    info_ptr from_geoid_file(const std::string& file) const;
    // Among the models of that vertical system whose area of use (the model's region) holds the
    // position (degrees; -999 for either coordinate ignores the area), the one with the greatest
    // reference year; the first in loader order on equal years. The dataset is asked while the
    // list's shared lock is held.
    info_ptr from_vertcs_code(unsigned code, double longitude, double latitude) const;
    std::string geoid_file_from_id(const id128& id) const;
    // For 900 and 1900 a new description of a local model for the file's name (never empty; a
    // default description when the dataset cannot give the system texts), not added to the list;
    // for any other id, from_id.
    info_ptr from_id_or_file(const id128& id, const std::string& file) const;
    // The TRANSFORM text of a local model from WGS 84 heights (900) or the "Local Height Level"
    // system (1900) to the vertical system; empty for another id.
    std::string local_model_wkt(const std::string& file_name, int32_t id, int32_t geographic_code,
                                int32_t vertical_code) const;

private:
    epsg_db::epsg_lookup* epsg;
};

} // namespace Vexlo::geo2::wkt
