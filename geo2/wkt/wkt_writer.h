// The WKT writer: a geo2 coordinate set-up (coordinate_manager) to WKT nodes or text, the inverse
// of wkt_reader. It writes the coordinate systems of a set-up (GEOGCS with DATUM, PROJCS,
// COMPD_CS, VERT_CS, FITTED_CS), the TRANSFORM nodes of its datum transformations and height
// models, the PARAM_MT forms of every transformation, height model and local grid, the
// projection nodes, the leaf nodes (SPHEROID, PRIMEM, UNIT, AUTHORITY, AREA, AXIS), the PARAMETER
// builders and METADATA.
//
// The members are defined by topic: leaf nodes and parameters (wkt_writer.cpp), entry points and
// coordinate systems (wkt_writer_cs.cpp), transformations and models (wkt_writer_transform*.cpp),
// projections (wkt_writer_projection.cpp).
//
// A node writer clears the node it is given and fills it; one that returns false leaves the node
// unusable and its caller does not append it. Numbers are unquoted values printed under a
// precision policy; names, codes and other texts are quoted values.
#pragma once

#include "geo2/grids/shift.h"
#include "geo2/grids/vertical_model.h"
#include "geo2/items/area_of_use.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/datum_meridian.h"
#include "geo2/items/mixins.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/manager/engineering_datum.h"
#include "geo2/manager/transform_manager.h"
#include "geo2/manager/vertical_datum.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/transformation.h"
#include "geo2/projections/local_grid_item.h"
#include "geo2/projections/map_projection.h"
#include "geo2/wkt/wkt_metadata.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_precision.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

class transformation_matrix;
class transformation_matrix_epoch;
class transformation_polynomial;
class transformation_grid;

// Fills the node as PARAMETER[name, value] with the value printed under the policy; returns it.
wkt::wkt_object& make_parameter(wkt::wkt_object& node, const std::string& name, double value,
                                const wkt::precision& policy);

// a when its factor exceeds unit_factor_tolerance and its name is not empty, else b.
const unit_of_measure& first_valid_unit(const unit_of_measure& a, const unit_of_measure& b);

class wkt_writer {
public:
    // One projection parameter as collected for writing: its id and its value in base units
    // (metres, radians, unity).
    using projection_parameter = std::pair<int32_t, double>;

    // Extra decimals of the balanced and unit-based precision policies.
    int32_t extra_decimals = 3;
    // Print with line breaks and indentation.
    bool pretty = false;
    // 0 compact; 1 full: values in their own units with a UNIT child, and the extra nodes.
    int32_t mode = 0;
    // Written as the METADATA node that closes a coordinate-system definition.
    wkt_metadata metadata;
    // Why the last write_object (or write_string) of a whole set-up wrote nothing; empty after one
    // that succeeded.
    std::string error_text;

    explicit wkt_writer(int32_t writer_mode = 0) : mode(writer_mode) {}

    // Stored unless negative.
    void set_extra_decimals(int32_t value)
    {
        if (value >= 0) {
            extra_decimals = value;
        }
    }
    void set_pretty(bool value) { pretty = value; }
    void reset_format()
    {
        extra_decimals = 3;
        pretty = false;
    }

    // --- Leaf nodes (false: the node was not written) ------------------------------------------
    bool write_spheroid(const datum_ellipsoid& ellipsoid, wkt::wkt_object& node) const;
    bool write_primem(const datum_meridian& meridian, wkt::wkt_object& node) const;
    // False for an unnamed unit of factor exactly 1.0.
    bool write_unit(const unit_of_measure& unit, wkt::wkt_object& node) const;
    // False for a code of 0 or below or an empty name.
    bool write_authority(const authority& a, wkt::wkt_object& node) const;
    // Box in the stored order west, south, east, north; false when east < west or north < south.
    bool write_area(const area_of_use<double>& area, wkt::wkt_object& node) const;
    // False when the version is 0. Throws std::runtime_error when the time of writing is needed
    // and cannot be converted to local time.
    bool write_metadata(const wkt_metadata& record, wkt::wkt_object& node) const;

    // Text forms: the printed node, or an empty text when the node writer returned false.
    std::string write_spheroid(const datum_ellipsoid& ellipsoid) const;
    std::string prime_meridian_to_wkt(const datum_meridian& meridian) const;
    std::string write_unit(const unit_of_measure& unit) const;
    std::string write_authority(const authority& a) const;
    std::string write_area(const area_of_use<double>& area) const;
    std::string write_metadata(const wkt_metadata& record) const;

    // --- Children appended to a parent ---------------------------------------------------------
    void add_authority(const authority& a, wkt::wkt_object& parent) const;
    void add_unit(const unit_of_measure& unit, wkt::wkt_object& parent) const;
    void add_text_parameter(const std::string& name, const std::string& text, wkt::wkt_object& parent) const;
    // The value under the unit-based policy of the unit, then the unit's UNIT child.
    void add_unit_parameter(const std::string& name, double value, const unit_of_measure& unit,
                            wkt::wkt_object& parent) const;
    // As add_unit_parameter with three more decimals: rates of change.
    void add_rate_parameter(const std::string& name, double value, const unit_of_measure& unit,
                            wkt::wkt_object& parent) const;
    // As add_unit_parameter, with the UNIT child only in mode 1.
    void add_unit_parameter_if_full(const std::string& name, double value, const unit_of_measure& unit,
                                    wkt::wkt_object& parent) const;
    void add_number_parameter(const std::string& name, double value, wkt::wkt_object& parent) const;
    // PARAMETER holding only the name and the UNIT child.
    void add_parameter_unit(const std::string& name, const unit_of_measure& unit, wkt::wkt_object& parent) const;
    // "transformation_accuracy" for a value of 0 or more.
    void add_accuracy(double value, const unit_of_measure& unit, wkt::wkt_object& parent) const;
    void add_axis(const std::string& name, const std::string& direction, wkt::wkt_object& parent) const;

    // --- Numbers and units ---------------------------------------------------------------------
    // Decimals below 0: balanced with extra_decimals; else fixed with that many decimals.
    std::string format_number(double value, int32_t decimals) const;
    // The text read as a number, printed balanced with extra_decimals.
    std::string format_number_text(const std::string& text) const;
    // The item's unit completed for the kind.
    static unit_of_measure unit_of_kind(const unit_item& item, int32_t kind);

    // --- Whole set-ups and coordinate systems -------------------------------------------------
    // Writing changes the set-up: its definitions are linked to its datums on first use, and the
    // generated PROJCS, COMPD_CS and FITTED_CS names are stored back. A transformation argument
    // may be null (none). with_helmert: write only the current CRS with its Helmert
    // transformation to WGS 84 as TOWGS84, when the set-up has exactly one.
    //
    // The top-level nodes are appended to the node (normally an empty container). A set-up without
    // a current datum writes the VERT_CS of each of its vertical datums (a vertical system read on
    // its own). False, with nothing written and the reason in error_text, when the set-up has no
    // system at all, when its current geographic system has no name, or when height models would
    // have to be written without a geographic system.
    bool write_object(coordinate_manager& setup, wkt::wkt_object& node, bool with_helmert);
    // The first set-up of the transform manager, without Helmert; false when it has none.
    bool write_object(transform_manager& managers, wkt::wkt_object& node);
    // not_current: the datum is not the set-up's current one (no FITTED_CS wrapping).
    bool write_crs(coordinate_manager& setup, const geodetic_datum& datum, const transformation* datum_transformation,
                   wkt::wkt_object& node, bool not_current);
    // One component of a set-up by datum name and coordinate-kind flags (2 geographic, 4
    // projected; the set-up's own flags write its whole CRS).
    bool write_crs_by_name(coordinate_manager& setup, const std::string& datum_name, int16_t kind_flags,
                           wkt::wkt_object& node);
    // False when the geographic CRS name is empty; full adds DATUM, PRIMEM and UNIT.
    bool write_geogcs(const geodetic_datum& datum, const transformation* datum_transformation, wkt::wkt_object& node,
                      bool full);
    bool write_datum(const geodetic_datum& datum, const transformation* datum_transformation, wkt::wkt_object& node);
    // False when the projection has no map projection.
    bool write_projcs(coordinate_manager& setup, const geo2::projection& projection, const geodetic_datum& datum,
                      const transformation* datum_transformation, wkt::wkt_object& node, bool full);
    bool write_compd_cs_projected(coordinate_manager& setup, const vertical_datum& vertical,
                                  const geo2::projection& projection, const geodetic_datum& datum,
                                  const transformation* datum_transformation, wkt::wkt_object& node);
    // False unless both the GEOGCS and the VERT_CS were written.
    bool write_compd_cs_geographic(coordinate_manager& setup, const vertical_datum& vertical,
                                   const geodetic_datum& datum, const transformation* datum_transformation,
                                   wkt::wkt_object& node);
    bool write_vert_cs(const vertical_datum& vertical, wkt::wkt_object& node, bool full) const;
    // Wraps the base CRS node; false without a local grid definition or when it cannot be written.
    bool write_fitted_cs(coordinate_manager& setup, const geo2::engineering_datum& engineering,
                         const wkt::wkt_object& base, wkt::wkt_object& node);
    // Eight lower-case hexadecimal digits that depend only on the written local grid definition;
    // empty without one.
    std::string local_grid_name(const geo2::engineering_datum& engineering) const;
    // TRANSFORM of a datum transformation; false unless both datums are in the set-up and both
    // GEOGCS nodes were written.
    bool write_transform(coordinate_manager& setup, const geo2::transformation_definition& definition,
                         wkt::wkt_object& node);
    // TRANSFORM of the height models of a vertical datum; false without models.
    bool write_vertical_transform(const vertical_datum& vertical, coordinate_manager& setup, wkt::wkt_object& node);

    // Text forms: the printed node, or an empty text when the node writer returned false.
    std::string write_string(coordinate_manager& setup, bool with_helmert);
    std::string write_string(transform_manager& managers);
    // not_current false.
    std::string write_crs(coordinate_manager& setup, const geodetic_datum& datum,
                          const transformation* datum_transformation);
    // full true.
    std::string write_geogcs(const geodetic_datum& datum, const transformation* datum_transformation);
    std::string write_datum(const geodetic_datum& datum, const transformation* datum_transformation);
    std::string write_projcs(coordinate_manager& setup, const geo2::projection& projection, const geodetic_datum& datum,
                             const transformation* datum_transformation, bool full);
    std::string write_compd_cs_projected(coordinate_manager& setup, const vertical_datum& vertical,
                                         const geo2::projection& projection, const geodetic_datum& datum,
                                         const transformation* datum_transformation);
    std::string write_compd_cs_geographic(coordinate_manager& setup, const vertical_datum& vertical,
                                          const geodetic_datum& datum, const transformation* datum_transformation);
    std::string write_vert_cs(const vertical_datum& vertical, bool full) const;
    std::string write_transform(coordinate_manager& setup, const geo2::transformation_definition& definition);
    std::string write_vertical_transform(const vertical_datum& vertical, coordinate_manager& setup);

    // --- Transformations and models ------------------------------------------------------------
    // Dispatch on the transformation's kind; false for none or an unwritable one. A
    // time-dependent Helmert sets the metadata's epoch (and its name "time_dep" when empty).
    bool write_param_mt(const transformation* t, bool as_towgs84, wkt::wkt_object& node);
    // False for none or a method code outside the Helmert table.
    bool write_helmert(const transformation_matrix* t, wkt::wkt_object& node, bool parameters_only,
                       bool geocentric) const;
    bool write_helmert7(const transformation_matrix* t, wkt::wkt_object& node) const;
    bool write_time_dependent_helmert(const transformation_matrix_epoch* t, wkt::wkt_object& node);
    // Appends the polynomial's PARAMETER nodes to the parent; false for none.
    bool write_polynomial_coefficients(const transformation_polynomial* t, wkt::wkt_object& parent) const;
    bool write_grid_shift(const shift_grid& grid, wkt::wkt_object& node) const;
    bool write_grid_transformation(const transformation_grid& t, wkt::wkt_object& node) const;
    bool write_nadcon(const transformation_grid& t, wkt::wkt_object& node) const;
    bool write_ntv2(const transformation_grid& t, wkt::wkt_object& node) const;
    bool write_geoid_model(const geoid_model& model, wkt::wkt_object& node) const;
    bool write_vertical_offset(const fixed_vertical_offset& model, wkt::wkt_object& node) const;
    // PARAM_MT["engineering"]; false for a definition method other than one or two points.
    bool write_local_grid(const local_grid_item& grid, wkt::wkt_object& node) const;
    // The accuracy divided by the unit's factor through add_accuracy.
    void add_transformation_accuracy(const transformation& t, const unit_of_measure& unit,
                                     wkt::wkt_object& parent) const;
    void add_model_accuracy(const vertical_model& model, const unit_of_measure& unit, wkt::wkt_object& parent) const;

    // Text forms (write_helmert: parameters_only and geocentric false).
    std::string write_param_mt(const transformation* t, bool as_towgs84);
    std::string write_helmert(const transformation_matrix* t) const;
    std::string write_polynomial_coefficients(const transformation_polynomial* t) const;
    std::string write_grid_shift(const shift_grid& grid) const;
    std::string write_geoid_model(const geoid_model& model) const;
    std::string write_vertical_offset(const fixed_vertical_offset& model) const;
    std::string write_local_grid(const local_grid_item& grid) const;

    // --- Projections ---------------------------------------------------------------------------
    // Appends to the container: with full, PROJECTION_NAME (mode 1) and PROJECTION; always the
    // PARAMETER nodes. True. The lengths are written in system_unit where one is given (the unit
    // of the PROJCS the nodes go into, in which OGC 01-009 readers such as PROJ and GDAL take
    // every parameter whatever UNIT it carries), else in the projection's own linear unit.
    bool write_projection(const map_projection& projection, wkt::wkt_object& container, bool full,
                          const unit_of_measure* system_unit = nullptr) const;
    // Every set parameter of a kind other than 0, ascending by id; true when any was collected.
    bool projection_parameters(const map_projection& projection, std::vector<projection_parameter>& out) const;
    // True when a PARAMETER was appended to the parent; a length in system_unit as above.
    bool write_projection_parameter(const map_projection& projection, const projection_parameter& entry,
                                    wkt::wkt_object& parent, const unit_of_measure* system_unit = nullptr) const;
    // (id, the parameter set's own text) of every set parameter, ascending by id; with
    // without_id0 the entry of id 0 is dropped. True when the list is not empty.
    template <class ID>
    static bool parameter_texts(const parameter_item<ID>& item, std::vector<std::pair<int32_t, std::string>>& out,
                                bool without_id0)
    {
        out.clear();
        for (int32_t i = 0; i < item.parameter_count(); ++i) {
            const ID id = static_cast<ID>(i);
            if (item.has_parameter(id) && !(without_id0 && i == 0)) {
                out.emplace_back(i, item.parameter_text(id));
            }
        }
        return !out.empty();
    }

    std::string write_projection(const map_projection& projection, bool full) const;
    std::string write_projection_parameter(const map_projection& projection, const projection_parameter& entry) const;

private:
    std::string print(const wkt::wkt_object& node) const;
    // write_object of a set-up without a current datum: the VERT_CS of each vertical datum.
    bool write_vertical_systems(coordinate_manager& setup, wkt::wkt_object& node);
    // The METADATA node closing a whole set-up, when the metadata has a name.
    void append_metadata(const coordinate_manager& setup, wkt::wkt_object& node);
    // TOWGS84[dx, dy, dz, ex, ey, ez, ppm] in metres, arc-seconds and parts per million,
    // position-vector signs.
    bool write_towgs84(const transformation_matrix& t, wkt::wkt_object& node) const;
};

} // namespace Vexlo::geo2
