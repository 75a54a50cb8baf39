// Writes one coordinate set-up (a coordinate_manager) as the geodetic header records of a
// database set-up: survey unit (153), datums (13), map projection (16 with its parameter record
// 17 to 22 or 237), local grid (236), datum transformations (206, 188, 246, 247) and the vertical
// datum (228). Each step logs its problems on the standard error stream as one line, "the
// qualified operation name: message", and the conversion goes on with its next step; the result
// says whether every step succeeded. A caller adopts the records only when it did.
#pragma once

#include "geo2/items/vertex.h"
#include "geo2/setup_records/record_map.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {
class coordinate_manager;
class map_projection;
class shift_grid;
class authority;
class transformation_grid;
class transformation_matrix;
class transformation_matrix_epoch;
class transformation_polynomial;
using point3 = vertex<double>;
namespace wkt {
class geoid_model_list;
class shift_model_list;
} // namespace wkt
} // namespace Vexlo::geo2

namespace Vexlo::geo2::db {

// Status of items that were added without a record behind them; the formatter leaves them out.
inline constexpr int32_t status_added = 11;

// True when the points differ in any coordinate; a NaN coordinate counts as different.
bool points_differ(const point3& a, const point3& b);

class sdb_formatter {
public:
    sdb_formatter(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts);

    bool convert_geo_hdrlist(const coordinate_manager& manager, geodetic_record_map& map);

    bool handle_geodetic_datums(const coordinate_manager& manager, geodetic_record_map& map);
    bool handle_map_projection(const coordinate_manager& manager, geodetic_record_map& map);
    bool handle_engineering_grid(const coordinate_manager& manager, geodetic_record_map& map);
    bool handle_transformations(const coordinate_manager& manager, geodetic_record_map& map);
    bool handle_vertical_datums(const coordinate_manager& manager, geodetic_record_map& map);

    // Completes the four images of one datum pair (pair and shift fields copied) and appends them
    // in the order 206, 188, 246, 247.
    bool add_shift_records(std::string& shift, std::string& centre, std::string& rates, std::string& epochs,
                           geodetic_record_map& map);
    // Fills offsets 76 and 78 of a projection record from the grid's shift model; true without a
    // grid.
    bool handle_shift_grid(const shift_grid* grid, std::string& projection_record);

    // Remove every RecId-13 record with that number / with neither of the two kept numbers;
    // each removal is noted on the standard log stream.
    static bool remove_datum_record(int32_t number, const std::string& reason, geodetic_record_map& map);
    static bool remove_datum_record(int32_t keep_first, int32_t keep_second, const std::string& reason,
                                    geodetic_record_map& map);

    // Whether the last conversion wrote everything the set-up holds: false when a step failed on
    // something present, also a projection's grid correction whose shift model was not found
    // (the projection record is then written without it). A set-up without a map projection (a
    // geographic one) makes handle_map_projection, and so convert_geo_hdrlist, return false, yet
    // loses nothing.
    bool converted_everything() const { return lossless_; }

    // Metres per survey unit (0 before the first step ran).
    double survey_factor() const;

private:
    bool handle_transform_grid(const transformation_grid& grid, const authority& a, std::string& shift,
                               std::string& centre);
    bool handle_transform_poly(const transformation_polynomial& poly, const authority& a, std::string& shift,
                               std::string& centre);
    bool handle_transform_matrix(const transformation_matrix& m, std::string& shift);
    bool handle_transform_matrix_epoch(const transformation_matrix_epoch& m, std::string& shift, std::string& rates,
                                       std::string& epochs);
    bool update_shift_units(const transformation_matrix& m, std::string& shift, double& ft, double& fr, double& fs);
    bool update_shift_record(const transformation_matrix& m, std::string& shift);
    void update_centre_record(const transformation_matrix& m, std::string& centre);

    std::string survey_unit_;
    bool lossless_ = true;
    bool correction_lost_ = false;
    const wkt::shift_model_list* shifts_;
};

} // namespace Vexlo::geo2::db
