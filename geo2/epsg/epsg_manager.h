// The reader of the EPSG geodetic dataset (an SQLite file): opens it read-only, loads caches of
// units, ellipsoids, prime meridians, datum and system names and kinds, operation methods and
// parameter names, and answers look-ups of codes, names, units, vertical systems, base-system
// links and extents from them or through prepared statements.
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

    // The WKT of a system by its code: not built in this manager yet, so it always answers
    // empty and says so in `errors`.
    std::string get_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, std::string& errors) override;

private:
    using lock_type = std::unique_lock<std::recursive_mutex>;
    lock_type lock() const { return lock_type(mutex_); }

    // Prepares a statement on the connection; a failure is recorded in `last_error` and leaves
    // the statement empty (`ok()` false).
    sql_statement prepare(const std::string& sql);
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

    mutable std::recursive_mutex mutex_;
};

} // namespace Vexlo::geo2::epsg_db
