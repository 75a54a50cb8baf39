// The catalogue of installed grid-shift models (NTv2, NADCON and similar grids). Each model is
// described by one WKT file holding a TRANSFORM: the model's name and identifier, its EPSG
// operation and method codes, the two geographic systems it connects, the key of its grid file
// and the WKT itself. The geodetic resources fill the list once through a loader and hand it to
// the setup-record conversion and the legacy datum-shift catalogue, which look models up by
// identifier, name, operation code, grid file or a pair of EPSG system codes at a position.
#pragma once

#include "geo2/grids/grid_model_parameters.h"
#include "geo2/grids/id128.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/epsg_lookup.h"
#include "geo2/wkt/model_list.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::geo2::wkt {

// The description of one grid-shift model. Texts are UTF-8 as read; codes are EPSG codes, 0 when
// absent.
class shift_model_info {
public:
    // From the TRANSFORM's AUTHORITY["VEXLO", ...]; zero when absent.
    id128 id;
    // The identifier was a decimal text of at most 8 characters.
    bool id_is_number = false;
    // The TRANSFORM's name.
    std::string name;
    // The key of the grid file (shift_file_key); empty when no file parameter was found.
    std::string shift_file;
    int32_t method_code = 0;    // of the PARAM_MT
    int32_t operation_code = 0; // of the TRANSFORM
    // The projected system of a model with a single geographic system; 0 otherwise.
    int32_t projcs_code = 0;
    int32_t source_code = 0; // first GEOGCS
    // Never assigned by the reader; from_projcs_code compares it as well.
    int32_t second_projcs_code = 0;
    int32_t target_code = 0; // second GEOGCS
    datum_ellipsoid source_ellipsoid;
    datum_ellipsoid target_ellipsoid;
    // Kind 0, factor 1 unless another producer sets them.
    unit_of_measure file_unit{1.0, 0};
    unit_of_measure unit{1.0, 0};
    bool has_accuracy = false;
    double accuracy = 0.0; // metres, the PARAMETER "transformation_accuracy"
    // Set by other producers only; the WKT reader leaves these four empty.
    std::string area_name;
    std::string file_format;
    std::string file_type;
    std::string interpolation_method;
    std::string method_name;    // the PARAM_MT's name
    std::string transform_name; // the TRANSFORM's name
    std::string projcs_name;
    std::string source_name;
    std::string reserved;
    std::string target_name;
    // The description file; set by the loader after a successful read.
    std::string path;
    // The text that was read, or for a model with one geographic system and a PROJCS, that
    // PROJCS renamed "<PROJCS name> - <model name>" holding the PARAM_MT and the VEXLO authority.
    std::string wkt;

    shift_model_info() = default;
    // Default values, then read_wkt (whose result is dropped).
    explicit shift_model_info(const std::string& text);

    // Fills the description from a WKT text. False, changing nothing, when the text has no
    // TRANSFORM node; false also for a short "VEXLO" identifier that is no decimal integer (the
    // fields read before it keep their new values). A long identifier with a character other than
    // a hexadecimal digit throws Vexlo::hex_error.
    bool read_wkt(const std::string& text);
    void reset() { *this = shift_model_info(); }
    // With an EPSG operation code: `wkt` without the TRANSFORM's own "VEXLO" authority (see
    // without_vexlo_authority); otherwise `wkt` unchanged.
    std::string wkt_without_vexlo_authority() const;
    // Whether the file, reduced to its lookup key (shift_file_lookup_key), equals `shift_file`
    // without regard to case.
    bool matches_shift_file(const std::string& file) const;
    // The model as grid-model parameters for the legacy datum-shift catalogue: the parameter set
    // that stands for no model when `id` is zero, else a grid shift model (kind 3) with the
    // description's names, codes, file, units, accuracy, ellipsoids and area.
    grid_model_parameters to_grid_model_parameters() const;
};

// The key a grid-file parameter is stored under, so that both files of a NADCON or an east-north
// pair share one key. The parameter name is compared without regard to case:
// "latitude_difference_file" and "longitude_difference_file" give the value's file stem;
// "easting_difference_file" the stem without a final "E" or "X" (else without a final "X2C");
// "northing_difference_file" the stem without a final "N" or "Y" (else without "Y2C"); any other
// name the value unchanged. Separators are '/' and '\'.
std::string shift_file_key(const std::string& value, const std::string& parameter_name);
// A queried file reduced the same way by its extension (compared without regard to case):
// ".gsb" unchanged; ".las" and ".los" the stem; ".bin" and ".grd" the stem without a final "E",
// "X", "N" or "Y" (else without a final "X2C" or "Y2C"); anything else unchanged. The endings
// of stems are compared exactly.
std::string shift_file_lookup_key(const std::string& file);

class shift_model_list : public described_model_list<shift_model_info> {
public:
    using info_ptr = std::shared_ptr<const shift_model_info>;

    shift_model_list() = default;

    // First match in loader order; empty when none (also when the list was never loaded).
    info_ptr from_shift_file(const std::string& file) const;
    // A model between the two geographic systems in either direction whose area of use holds the
    // position (degrees; -999 for either coordinate ignores the area). The dataset is asked while
    // the list's shared lock is held.
    info_ptr from_geogcs_codes(epsg_db::epsg_lookup& epsg, unsigned code_a, unsigned code_b, double longitude,
                               double latitude) const;
    // A model of that projected system whose area of use holds the position, as above.
    info_ptr from_projcs_code(epsg_db::epsg_lookup& epsg, unsigned code, double longitude, double latitude) const;
    // The grid-file key of the model with that identifier; empty when none.
    std::string shift_file_from_id(const id128& id) const;
};

} // namespace Vexlo::geo2::wkt
