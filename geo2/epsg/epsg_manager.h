// The reader of the EPSG geodetic dataset (an SQLite file): opens it read-only, loads caches of
// units, ellipsoids, prime meridians, datum and system names and kinds, operation methods and
// parameter names, and answers look-ups of codes, names, units, vertical systems, base-system
// links and extents from them or through prepared statements. From the dataset's rows it writes
// systems and transformations as WKT, chooses the best transformation between two systems,
// identifies WKT systems, and exports the coordinate-system catalogue file.
//
// Nothing here throws for dataset problems or logs: a miss answers 0, an empty text or false, and
// the text of the last SQLite failure is kept in `last_error`.
//
// Threads: every operation takes the manager's one (recursive) lock for its whole run, so one
// manager may serve several threads; the connection is used under that lock only. The public
// data members are the caches; read them directly only while no other thread uses the manager.
#pragma once

#include "geo2/epsg/name_normalizer.h"
#include "geo2/epsg/sql_statement.h"
#include "geo2/items/area_of_use.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/datum_meridian.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/epsg_lookup.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace Vexlo::geo2 {
class wkt_writer;
namespace wkt {
class wkt_object;
} // namespace wkt
} // namespace Vexlo::geo2

namespace Vexlo::geo2::epsg_db {

// The file name of the dataset among the set-up resources.
inline constexpr const char* dataset_file_name = "EPSGGeodeticDatasetV10.sqlite3";

// Program-wide sets of EPSG operation method codes.
extern const std::set<int64_t> grid_shift_methods;
extern const std::set<int64_t> geographic_2d_methods;
extern const std::set<int64_t> geocentric_methods;
extern const std::set<int64_t> helmert_methods;
// The dataset's coord_ref_sys_kind words that the caches tell apart.
extern const std::array<const char*, 6> crs_kind_names;

// One coordinate operation of the dataset as a chain weighs it: a transformation or a
// concatenated operation, with the extents of its usages.
struct operation_record {
    int64_t code = 0;
    int64_t source = 0; // source CRS code
    int64_t target = 0; // target CRS code
    int64_t method = 0; // 0 for a concatenated operation
    double accuracy = -1.0; // metres; negative when the dataset gives none
    bool concatenated = false;
    std::string name;
    std::vector<int64_t> extents;
    // The description of the first extent ("... - offshore ..." marks an area at sea).
    std::string area_description;
};

// A plain box: minimum x, minimum y, maximum x, maximum y (for extents west, south, east, north).
struct bounding_box {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

double box_area(const bounding_box& box);
bounding_box box_intersection(const bounding_box& a, const bounding_box& b);
// Touching boxes do not overlap.
bool boxes_overlap(const bounding_box& a, const bounding_box& b);
// Subtracts (dx, dy) from both corners.
bounding_box box_translate(const bounding_box& box, double dx, double dy);

// x within [west, east] and y within [south, north], bounds included.
bool area_contains(const area_of_use<double>& area, double x, double y);

// The EPSG code of a lower-cased unit name ("meter", "ft", "us survey foot", "deg", "grad");
// 0 when the name is not recognised.
int64_t unit_code_from_name(const std::string& name);
// The direction of the first AXIS node at or below the node, upper-cased; empty without one.
std::string axis_direction(const wkt::wkt_object* node);
// Exact, case-sensitive substring test.
bool text_contains(const std::string& text, const std::string& part);

// The WKT projection parameter name of an EPSG parameter code; empty for other codes.
std::string wkt_parameter_name(int64_t code);
// The same under a method written in its WKT 1 form, where the name PROJ and GDAL read for that
// method differs (Polar Stereographic variant B's standard parallel is "latitude_of_origin").
std::string wkt_parameter_name(int64_t method_code, int64_t code);
// Whether a projection method is written in its WKT 1 form: the PROJECTION name and parameter
// names that PROJ and GDAL give it, which their WKT 1 readers take for that method and no other
// names. Every other method (those without a WKT 1 form, and those whose WKT 1 form stands for
// another method too, as the spherical methods) is written under its EPSG name and its
// parameters' EPSG names, as PROJ and GDAL write such methods.
bool wkt1_projection_method(int64_t method_code);

// Normalised parameter name to value; "UNIT" holds the EPSG code of the linear unit.
using projection_parameters = std::map<std::string, double>;
// Old name to new name of system nodes renamed to their EPSG names.
using rename_map = std::map<std::string, std::string>;

// Method classes of transformation searches.
enum method_class : int32_t { horizontal = 0, horizontal_or_grid = 1, helmert = 2 };

// What identification found; every code 0 when not found.
struct crs_identification {
    int64_t geographic_code = 0;
    int64_t projected_code = 0;
    int64_t compound_code = 0;
    int64_t vertical_code = 0;
    int64_t datum_code = 0;
    int64_t method_code = 0;
    int64_t unit_code = 0;
    int64_t vertical_datum_code = 0;
    int64_t vertical_unit_code = 0;
    int64_t extent_code = 0;
    int64_t geocentric_code = 0;
    bool vertical_identified = false;
    bool horizontal_identified = false;
    bool complete = false;
    bool fitted = false;
};

// A projected system and its conversion.
struct projected_candidate {
    int64_t crs_code = 0;
    int64_t conversion_code = 0;
    int64_t length_unit = 0; // of the system's axes; 0 for none
};

// The EPSG code of the node's first direct AUTHORITY["EPSG", code] child; 0 without one.
int64_t epsg_authority_code(const wkt::wkt_object* node);
// A value in unit 9110 (DDD.MMSSsss) or 9121 (DDDMMSS.sss) in decimal degrees; other units unchanged.
double epsg_sexagesimal_to_degrees(double value, int64_t unit);
// A value in the unit `from` expressed in `to` through the units' factors; unchanged when `to`
// is 0 or either unit is unknown or without factor.
double convert_unit_value(const std::map<int64_t, unit_of_measure>& units, double value, int64_t from, int64_t to);
// "xy_plane_rotation" becomes "rectified_grid_angle".
void normalize_parameter_name(std::string& name);
// COMPD_CS, FITTED_CS, GEOCCS, GEOGCS or PROJCS, case ignored.
bool is_crs_keyword(const wkt::wkt_object& node);
bool rename_node(wkt::wkt_object& node, const rename_map& renames);
bool rename_tree(wkt::wkt_object* node, const rename_map& renames);
bool ensure_epsg_authority(wkt::wkt_object* node, int64_t code);
bool add_epsg_authority(wkt::wkt_object* tree, const std::string& keyword, int64_t code);
bool add_epsg_authorities(wkt::wkt_object* tree, const crs_identification& identification);
// The catalogue folder of an extent name ("Europe - onshore" is "Europe", "USA - Alabama - SPCS"
// is "USA - Alabama").
std::string catalogue_area_name(const std::string& extent_name);

class epsg_manager : public epsg_lookup {
public:
    std::string database_path;
    std::map<int64_t, area_of_use<double>> extents;
    std::map<int64_t, unit_of_measure> units;
    std::map<int64_t, datum_ellipsoid> ellipsoids;
    std::map<int64_t, datum_meridian> prime_meridians;
    std::map<int64_t, int64_t> conversion_methods;
    std::map<int64_t, int64_t> longitude_rotations;
    std::map<int64_t, int64_t> longitude_rotation_sources;
    std::map<int64_t, std::string> method_names;
    std::map<int64_t, std::string> crs_names;
    std::map<std::string, int64_t> prime_meridian_codes;
    std::map<std::string, int64_t> ellipsoid_codes;
    std::map<std::string, int64_t> method_codes;
    std::map<std::string, int64_t> vertical_datum_codes;
    std::map<std::string, int64_t> geodetic_datum_codes;
    std::map<std::string, int64_t> unit_codes;
    std::map<std::string, int64_t> geographic_2d_crs_codes;
    std::map<std::string, int64_t> geocentric_crs_codes;
    std::map<std::string, int64_t> projected_crs_codes;
    std::map<std::string, int64_t> compound_crs_codes;
    std::map<std::string, int64_t> vertical_crs_codes;
    std::set<int64_t> geographic_crs_set;
    std::set<int64_t> geocentric_crs_set;
    std::set<int64_t> projected_crs_set;
    std::set<int64_t> compound_crs_set;
    std::set<int64_t> vertical_crs_set;
    std::map<std::string, std::string> datum_aliases;
    std::map<std::string, std::string> prefixed_datum_aliases;
    std::map<int64_t, std::string> parameter_labels;
    std::map<int64_t, std::string> parameter_names;
    std::map<std::string, std::string> parameter_aliases;
    std::string geographic_prefix;
    std::string projected_prefix;
    std::string vertical_prefix;
    std::string compound_prefix;
    std::string datum_prefix;
    int32_t name_style = 0;
    int32_t name_case = 0;
    sqlite3* database = nullptr;
    std::string last_error;
    bool extents_loaded = false;
    std::unique_ptr<wkt_writer> writer;
    bool caches_loaded = false;

    // Stores the path, fills the alias tables, sets name style 0 and opens the file (a failure
    // leaves the manager closed; `is_open` tells).
    explicit epsg_manager(std::string path);
    epsg_manager(const epsg_manager&) = delete;
    epsg_manager& operator=(const epsg_manager&) = delete;
    ~epsg_manager() override;

    // --- Life cycle and caches ---
    void open();
    void reopen(const std::string& path);
    void clear_crs_name_maps();
    bool is_open() const;
    sqlite3* handle() const { return database; }
    void set_name_style(int32_t style);
    // The dataset's version number; `text` gets "EPSG Geodetic Dataset v<n>, Release Date: <d>".
    double get_version(std::string& text);
    bool get_unit(int64_t code, unit_of_measure& unit);
    bool is_geographic_crs(int64_t code);
    bool is_projected_crs(int64_t code);
    bool get_prime_meridian(int64_t code, const std::string& name, datum_meridian& meridian);
    bool get_ellipsoid(int64_t code, const std::string& name, datum_ellipsoid& ellipsoid);
    int64_t prime_meridian_code(const std::string& name);
    int64_t ellipsoid_code(const std::string& name);
    static bool is_not_grid_shift_method(int64_t code);
    static const std::set<int64_t>& unsupported_projection_methods();
    static const std::set<int64_t>& supported_projection_methods();
    // Rebuilt (under a lock of its own) by every construction and reopen; read it while no
    // manager is being constructed or reopened.
    static const std::set<int64_t>& horizontal_and_grid_methods();
    static void build_method_sets();

    // --- SQL access ---
    // Column, table and condition arguments are the program's own fixed texts, never outside
    // input; codes are bound as parameters.
    int64_t find_code(const std::string& key_column, int64_t code, const std::string& result_column,
                      const std::string& table, const std::string& condition);
    std::string find_text(const std::string& key_column, int64_t code, const std::string& result_column,
                          const std::string& table, const std::string& condition);
    int64_t find_compound_crs(int64_t horizontal_code, int64_t vertical_code);
    bool load_name_map(std::map<std::string, int64_t>& map, const std::string& code_column,
                       const std::string& name_column, const std::string& table, const std::string& condition);
    // Records a failure in `last_error` and frees the SQLite message.
    void set_error(int32_t code, char* sqlite_message, const std::string& context);
    bool open_database();
    void close_database();

    // --- Dataset creation ---
    // Replaces the file at `database_path` by a new database built from the two scripts (tables,
    // then data) and the look-up indexes; true when both scripts ran without error.
    bool create_database(const std::string& table_script, const std::string& data_script);
    // Runs one script file inside a transaction; 0, an SQLite result code, or 1 when the file
    // cannot be opened.
    int32_t execute_script(sqlite3* connection, const std::string& script_path);

    // --- Alias tables, parameter names ---
    void build_alias_tables();
    std::string parameter_name(int64_t code);
    std::string parameter_label(int64_t code);
    std::string parameter_alias(const std::string& label);
    std::string parameter_alias_of(int64_t code);
    std::string check_parameters(int64_t method_code, const std::map<int64_t, double>& values, int32_t use_wkt_names);

    // --- Units, axes, vertical systems ---
    int64_t find_unit(const wkt::wkt_object* node);
    int64_t find_unit_by_factor(double factor, const wkt::wkt_object* node);
    int64_t find_vertical_crs(int64_t vertical_datum_code, const std::string& direction, int64_t unit_code);
    int64_t identify_vertical_datum_by_name(const std::string& name);
    int64_t identify_vertical_crs_by_name(const std::string& name);

    // --- CRS kind, base-system links, datums ---
    std::string get_crs_kind(int64_t code);
    int64_t geocentric_crs_of(int64_t code, const std::string& kind, std::vector<std::pair<int64_t, int64_t>>& pairs);
    int64_t geographic_3d_crs_of(int64_t code, const std::string& kind,
                                 std::vector<std::pair<int64_t, int64_t>>& pairs);
    int64_t geographic_2d_crs_of(int64_t code, const std::string& kind);
    int64_t geographic_crs_of_datum(int64_t datum_code);
    int64_t get_crs_datum_code(int64_t code);
    int64_t get_datum_ellipsoid_code(int64_t datum_code);
    // The datum row (name, ellipsoid code, prime meridian code, scope) of a datum with a usage
    // record, an ensemble taking its first member's ellipsoid and meridian; an empty statement
    // when there is none.
    sql_statement query_datum_row(int64_t datum_code);
    // The same row read into a record, kept per connection (the dataset is read-only); null when
    // query_datum_row has no row. Valid until the connection closes or changes.
    struct datum_record {
        std::string name;
        int64_t ellipsoid = 0;
        int64_t prime_meridian = 0;
        std::string scope;
    };
    const datum_record* datum_record_of(int64_t datum_code);

    // --- Names ---
    int64_t find_code_by_name(const std::map<std::string, int64_t>& map, const std::string& name);
    int64_t find_crs_code_by_name(const std::string& name);
    int64_t find_zone_crs_code(const std::string& zone, int64_t base_code, const std::string& qualifier,
                               const std::string& unit);
    void expand_datum_name(std::string& name);
    void replace_crs_short_name(std::string& name);
    std::string wkt_projection_name(int64_t method_code);
    std::string display_projection_name(int64_t method_code);
    std::string get_crs_name(int64_t code);

    // --- Extents ---
    void load_extents();
    bool get_area_of_use(int64_t code, area_of_use<double>& area);
    bool get_area_of_use_by_name(const std::string& name, area_of_use<double>& area);
    bool extent_contains(const std::string& name, area_of_use<double>& area, double longitude,
                         double latitude) override;
    int64_t get_crs_extent_code(int64_t code);
    double coverage(int64_t first_code, int64_t second_code);
    void set_user_defined_extent(double west, double east, double south, double north);

    // --- CRS definitions as WKT ---
    // The WKT of a geographic, geographic 3D, geocentric (written GEOGCS), projected, vertical or
    // compound system; empty for an unknown code or another kind. `with_towgs84` puts the
    // TOWGS84 of the best Helmert transformation to WGS 84 into each DATUM; `wkt_names` 1 gives
    // names in the manager's style and WKT projection names. Messages are appended to `errors`.
    std::string get_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, std::string& errors) override;
    std::string get_geographic_crs_wkt(int64_t code, int64_t area_code, bool with_towgs84, int32_t wkt_names,
                                       const sql_statement& row, std::string& errors);
    std::string get_geographic_3d_crs_wkt(int64_t code, int64_t area_code, bool with_towgs84, int32_t wkt_names,
                                          const sql_statement& row, std::string& errors);
    std::string get_projected_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, const sql_statement& row,
                                      std::string& errors);
    std::string get_compound_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, const sql_statement& row,
                                     std::string& errors);
    std::string get_vertical_crs_wkt(int64_t code, int32_t wkt_names, std::string& errors);
    std::string get_vertical_datum_wkt(int64_t datum_code, int32_t wkt_names, std::string& errors);
    std::string get_datum_wkt(int64_t datum_code, int64_t crs_code, int64_t area_code, bool with_towgs84,
                              int32_t wkt_names, const datum_record& datum, std::string& errors);
    std::string get_unit_wkt(int64_t unit_code, std::string& errors);
    // The AXIS nodes, each followed by ","; `unit_code` gets the first axis's unit (untouched
    // when the coordinate system has no axis).
    std::string get_axes_wkt(int64_t coordinate_system_code, int64_t& unit_code, std::string& errors);
    // The AXIS nodes of a projected system, each followed by ",", when its two axes are not
    // easting then northing (another order, or a west or south direction); empty otherwise.
    // `unit_code` gets the first axis's unit as in get_axes_wkt.
    std::string projected_axes_wkt(int64_t coordinate_system_code, int64_t& unit_code);
    // PARAMETER nodes in key order ("UNIT" skipped; names holding "file" get an empty quoted
    // value), then the UNIT node of the "UNIT" entry when `with_unit`.
    std::string get_parameters_wkt(int64_t method_code, const projection_parameters& parameters,
                                   std::string& errors, bool with_unit);
    // Whether a conversion is written under its method's and parameters' EPSG names (see
    // wkt1_projection_method), as is Mercator variant A with a latitude of natural origin other than
    // 0, which WKT 1 readers take as variant B's standard parallel.
    bool written_with_epsg_names(int64_t conversion_code);
    // The PROJECTION name of a conversion's method as get_crs_wkt writes it: with `wkt_names` 1
    // the WKT name (blanks as '_'), otherwise the same with blanks.
    std::string conversion_projection_name(int64_t conversion_code, int32_t wkt_names);
    // The parameter values of a conversion with the linear unit as "UNIT": with `as_written` under
    // the names get_crs_wkt writes (see written_with_epsg_names; Mercator variant A's WKT 1 form
    // has no latitude of natural origin, its 0 is left out), otherwise under the generic WKT
    // names of wkt_parameter_name(code) that identification compares; sexagesimal angles in
    // degrees, and, when `angular_unit` is not 0, every angle in that unit (the unit of the base
    // system that the WKT reader reads the parameters in). When `target_linear_unit` is a length
    // unit, every length is converted to it and it is the "UNIT" (a system whose axes count in
    // metres may give its false origin in feet).
    projection_parameters conversion_parameters(int64_t conversion_code, int64_t angular_unit = 0,
                                                int64_t target_linear_unit = 0, bool as_written = true);
    // The CRS row (code, name, area, kind, coordinate system, datum, base, conversion, compound
    // horizontal and vertical parts, then the base system's code, name, coordinate system and
    // datum, null without a base) positioned on its row; empty when there is none.
    sql_statement query_crs_row(int64_t code);
    int64_t find_vertical_crs_code(int64_t datum_code, int64_t unit_code, bool up);
    // The extent of a system's first usage (the dataset's area-of-use column is empty in v10).
    int64_t usage_extent_code(int64_t code);

    static std::string quoted(const std::string& text);
    static std::string quoted_value(const std::string& text);
    static std::string authority_wkt(int64_t code);
    std::string styled_name(const sql_statement& row, int column, int32_t wkt_names, int32_t case_mode,
                            const std::string& prefix) const;

    // --- Identification and matching ---
    bool identify_crs(const wkt::wkt_object& root, crs_identification& result);
    bool identify_crs_text(const std::string& text, crs_identification& result);
    std::vector<int64_t> projection_method_candidates(const std::string& name);
    std::vector<projected_candidate> find_projected_candidates(int64_t base_code, const std::vector<int64_t>& methods);
    void normalize_projection_parameters(const std::vector<int64_t>& methods, projection_parameters& parameters);
    bool projection_parameters_tree(const projection_parameters& parameters, wkt::wkt_object* out);
    // Matches a PROJCS by method and parameters among the projected systems on the bases (and
    // their longitude-rotation partners); sets the projected, method and unit codes.
    void match_projected(const wkt::wkt_object& projected, const wkt::wkt_object* geographic,
                         const std::vector<int64_t>& bases, crs_identification& result);
    // The geographic 2D systems whose datum has the GEOGCS's ellipsoid and prime meridian.
    std::vector<int64_t> geographic_systems_like(const wkt::wkt_object& geographic);

    // --- Names and authorities in WKT trees ---
    bool rename_to_epsg_name(wkt::wkt_object& tree, const std::string& keyword, std::string& old_name,
                             std::string& new_name);
    bool collect_epsg_renames(wkt::wkt_object& tree, rename_map& renames);

    // --- Transformations between systems ---
    // The best transformation from the source to the target covering at least minimum_coverage of
    // the area (the smallest accuracy, none counting 999; one defined for the area itself first;
    // not deprecated before deprecated). in_force_only: deprecated transformations are never
    // taken (0 when only those exist).
    int64_t find_transformations(int64_t source_code, int64_t target_code, int64_t area_code, int32_t method_class,
                                 double minimum_coverage, bool in_force_only = false);
    // The same with the coverage lowered from 0.75 to 0.25 to any until one is found.
    int64_t find_transformation_by_coverage(int64_t source_code, int64_t target_code, int64_t area_code,
                                            int32_t method_class, bool in_force_only = false);
    // TOWGS84[dx,dy,dz,rx,ry,rz,ds] in metres, arc-seconds and parts per million.
    std::string get_towgs84(int64_t code, int64_t area_code, std::string& errors);
    int64_t get_projection_operation(int64_t code, std::string& name);
    int64_t get_projection_method(int64_t code, std::string& name);
    int64_t get_operation_method(int64_t code, std::string& name);
    std::string query_crs_name(int64_t code);
    // The non-deprecated transformations and concatenated operations that start or end on the
    // system (extents by usage, in code order).
    std::vector<operation_record> operations_of_crs(int64_t code);
    // One transformation or concatenated operation by code (deprecated ones too); false when
    // there is none.
    bool operation_by_code(int64_t code, operation_record& record);
    // The operations of a concatenated operation, in order (code, source, target, method, name
    // and accuracy of each); empty for any other code.
    std::vector<operation_record> operation_steps(int64_t code);
    // The operations the dataset names as successors of an operation.
    std::vector<int64_t> superseding_operations(int64_t code);
    // Every parameter value of the operation is 0 (a null transformation written with parameters).
    bool operation_parameters_zero(int64_t code);
    // The files an operation's parameters name, in parameter order: the values of the parameters
    // whose name ends in "file" (the grid files, and method 1040's programme file). The dataset
    // also stores other values as text in the file reference (the interpolation system's code,
    // parameter 1048; the boundary operations' names of the Norwegian offshore interpolation;
    // an identifier inside a programme file): those name no file and are left out. Names come
    // without the blanks that some rows carry around them.
    std::vector<std::string> operation_files(int64_t code);

    // --- Transformations as WKT ---
    // Form 0: TRANSFORM with PARAM_MT; form 1: GEOGTRAN with METHOD. A negative code asks for
    // the reversed operation.
    std::string get_transformation_wkt(int64_t code, int32_t form, int32_t wkt_names, std::string& errors,
                                       int64_t rotated_code);
    std::string get_geocentric_transformation_wkt(int64_t code, int32_t form, int32_t wkt_names,
                                                  std::string& errors);
    std::string get_vertical_transformation_wkt(int64_t code, int32_t form, bool geographic_2d, int32_t wkt_names,
                                                std::string& errors);
    std::string get_null_transformation_wkt(int32_t form, int64_t source_code, int64_t target_code,
                                            int32_t wkt_names, std::string& errors);
    static std::string wkt_transformation_method(int64_t method_code);

    // --- Catalogue file ---
    // Writes the dataset's systems as a version 2.0 catalogue; false without an open dataset.
    bool export_coordinate_system_file(const std::string& path);

private:
    using lock_type = std::unique_lock<std::recursive_mutex>;
    lock_type lock() const { return lock_type(mutex_); }

    // Prepares a statement on the connection; a failure is recorded in `last_error` and leaves
    // the statement empty (`ok()` false).
    sql_statement prepare(std::string_view sql);
    void load_units();
    void load_ellipsoids_and_meridians();
    void load_crs_names();
    void load_longitude_rotations();
    void load_conversions_and_methods();
    void load_parameter_names();
    int64_t systems_on(int64_t code, const std::string& condition);
    int64_t base_of(int64_t code);
    bool read_extent_rows(sql_statement& statement, area_of_use<double>& area);
    bool extent_by_name_from_cache(const std::string& name, area_of_use<double>& area);

    // The texts (and messages) of get_crs_wkt by code, options and name style; only codes the
    // dataset holds are kept, so the cache is bounded by the dataset. Emptied by reopen and by a
    // change of name style.
    struct crs_wkt_entry {
        std::string text;
        std::string errors;
    };
    std::map<std::tuple<int64_t, bool, int32_t, int32_t, int32_t>, crs_wkt_entry> crs_wkt_cache_;
    std::string build_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, std::string& errors);
    // The prepared statements of the open connection, reused by `prepare`; closed before the
    // connection closes.
    std::shared_ptr<statement_pool> statements_;
    void close_statements();
    // The axis rows of every coordinate system (a small table), read once per connection in
    // axis order: name, orientation in capitals, unit code. Emptied with the statements.
    struct axis_row {
        std::string name;
        std::string orientation;
        int64_t unit = 0;
    };
    std::map<int64_t, std::vector<axis_row>> axes_;
    // The datum records read so far on this connection (rows found only).
    std::map<int64_t, std::unique_ptr<datum_record>> datums_;
    sqlite3* datums_connection_ = nullptr;
    sqlite3* axes_connection_ = nullptr;
    const std::vector<axis_row>* axis_rows(int64_t coordinate_system_code);

    mutable std::recursive_mutex mutex_;
};

} // namespace Vexlo::geo2::epsg_db
