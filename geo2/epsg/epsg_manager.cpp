/*
 * Reads an SQLite copy of the EPSG dataset into in-memory maps and answers look-ups by code or
 * name from them. Construction and a switch to another path both end in open(), which connects,
 * probes the file and runs the loaders one after another. Units must be loaded before ellipsoids,
 * whose axes are scaled by the unit factors. Most name look-ups go from a normalised lower-case
 * key to a code and from there to the item, with 0 meaning no code. The sets of method codes are
 * shared by every manager in the process and have their own mutex, while the caches belong to one
 * manager.
 */
#include "geo2/epsg/epsg_manager.h"

#include "geo2/wkt/wkt_writer.h"

#include "foundation/base/c_number.h"

#include <cmath>
#include <cstdlib>

namespace Vexlo::geo2::epsg_db {

// These sets are constants that hold operation method codes, not codes of operations. The grid
// methods are kept apart so that build_method_sets() can offer the horizontal methods both with
// and without them.
const std::set<int64_t> grid_shift_methods{9613, 9614, 9615};
const std::set<int64_t> geographic_2d_methods{1054, 1057, 1063, 1133, 9603, 9606, 9607, 9619, 9620, 9636};
const std::set<int64_t> geocentric_methods{1031, 1032, 1033, 1034, 1053, 1056, 1061, 1065, 1132, 9604};
// Not a subset of the horizontal methods: 1035, 1037, 1038 and 1140 are in neither
// geographic_2d_methods nor geocentric_methods, while 9603 and 1031, for example, are shared with
// them.
const std::set<int64_t> helmert_methods{1031, 1032, 1033, 1035, 1037, 1038, 1132, 1133, 1140, 9603, 9606, 9607};
// The order is part of the contract: load_crs_names() picks a map and a set by index, and compares
// the dataset's kind text with these words exactly, case included.
const std::array<const char*, 6> crs_kind_names{"geographic 2D", "geographic 3D", "geocentric",
                                                "projected",     "vertical",      "compound"};

namespace {

// Disjoint from supported_methods, but the two do not cover every code: 9836 is in neither.
// Absence from one set therefore does not prove membership of the other.
const std::set<int64_t> unsupported_methods{1041, 1042, 1043, 1052, 1078, 1102, 1119, 1125, 1130, 9816, 9817,
                                            9819, 9827, 9828, 9831, 9832, 9833, 9834, 9835, 9838, 9839, 9840};
const std::set<int64_t> supported_methods{1024, 1026, 1027, 1028, 1029, 1044, 1051, 1108, 1111, 9801, 9802, 9803,
                                          9804, 9805, 9806, 9807, 9808, 9809, 9810, 9811, 9812, 9813, 9814, 9815,
                                          9818, 9820, 9821, 9822, 9823, 9824, 9825, 9826, 9829, 9830, 9841, 9842};

// Written at start-up and at each construction or reopen, under this lock, since managers of
// several threads may rebuild them at once.
std::mutex method_sets_mutex;
// Union of geographic_2d_methods and geocentric_methods; the set below it adds grid_shift_methods.
std::set<int64_t> horizontal_methods;
std::set<int64_t> horizontal_and_grid_method_set;

// A factor_c at or below this magnitude counts as absent (factor 1).
constexpr double min_factor_c = 1.5696105811844188e-11;
constexpr double degrees_per_radian = 57.29577951308232;

// Only the first letter of the type decides, so "length" gives 1 and "angle" gives 2. A rate adds
// 10, so an angle rate is 12. An empty or unrecognised type stays 0 even for a rate, which
// load_units() takes as "leave the kind alone".
int32_t unit_kind_of(const std::string& type, bool is_rate)
{
    int32_t kind = 0;
    if (!type.empty()) {
        switch (type[0]) {
        case 'a':
            kind = 2;
            break;
        case 'l':
            kind = 1;
            break;
        case 's':
            kind = 3;
            break;
        case 't':
            kind = 4;
            break;
        default:
            break;
        }
    }
    if (kind != 0 && is_rate) {
        kind += 10;
    }
    return kind;
}

// Sexagesimal DDD.MMSSsss to degrees; the small lift keeps values such as 2.2014025 from
// falling just below their last digit.
double sexagesimal_to_degrees(double value)
{
    const double v = value + value * 5e-16;
    const double d = std::trunc(v);
    // Each step removes the part already read. For 2.2014025, d is 2, m is 220 - 200 = 20 and s is
    // 22014.025 - 22000 = 14.025, which makes 2.3372292 degrees. Truncation goes towards zero, so
    // for a negative value all three parts carry the minus sign and still add up correctly.
    const double m = std::trunc(100.0 * v) - 100.0 * d;
    const double s = 10000.0 * v - (100.0 * m + 10000.0 * d);
    return d + m / 60.0 + s / 3600.0;
}

// An item of a cache by its code, or by its normalised name when the code is 0.
template <class Item>
bool cached_item(int64_t code, const std::string& name, const std::map<std::string, int64_t>& codes,
                 const std::map<int64_t, Item>& items, Item& out)
{
    // A non-zero code takes precedence and the name is then ignored, even if the two disagree. On
    // a miss `out` keeps its previous content, so callers must test the result.
    if (code == 0) {
        // The name must be normalised in the same mode the loaders used for their keys, otherwise
        // nothing would match.
        const auto named = codes.find(normalized_name(name, name_case_lower));
        if (named == codes.end() || named->second == 0) {
            return false;
        }
        code = named->second;
    }
    const auto found = items.find(code);
    if (found == items.end()) {
        return false;
    }
    out = found->second;
    return true;
}

} // namespace

epsg_manager::epsg_manager(std::string path) : database_path(std::move(path))
{
    build_alias_tables();
    set_name_style(0);
    writer = std::make_unique<wkt_writer>(0);
    writer->set_extra_decimals(2);
    build_method_sets();
    open();
}

epsg_manager::~epsg_manager()
{
    clear_crs_name_maps();
    // Statements go before the connection: sqlite3_close_v2() keeps a connection alive internally
    // for as long as a statement on it has not been finalised.
    close_statements();
    if (database != nullptr) {
        sqlite3_close_v2(database);
        database = nullptr;
    }
}

void epsg_manager::build_method_sets()
{
    const std::lock_guard<std::mutex> guard(method_sets_mutex);
    horizontal_methods.insert(geographic_2d_methods.begin(), geographic_2d_methods.end());
    horizontal_methods.insert(geocentric_methods.begin(), geocentric_methods.end());
    // Assigned afresh on each call, so iterators taken earlier from horizontal_and_grid_methods()
    // become invalid, although the reference it returned still refers to the same set.
    horizontal_and_grid_method_set = horizontal_methods;
    horizontal_and_grid_method_set.insert(grid_shift_methods.begin(), grid_shift_methods.end());
}

const std::set<int64_t>& epsg_manager::unsupported_projection_methods()
{
    return unsupported_methods;
}

const std::set<int64_t>& epsg_manager::supported_projection_methods()
{
    return supported_methods;
}

const std::set<int64_t>& epsg_manager::horizontal_and_grid_methods()
{
    return horizontal_and_grid_method_set;
}

bool epsg_manager::is_not_grid_shift_method(int64_t code)
{
    // True for every code outside the three grid methods, including 0 and codes the dataset does
    // not know.
    return grid_shift_methods.count(code) == 0;
}

void epsg_manager::clear_crs_name_maps()
{
    const auto guard = lock();
    geographic_2d_crs_codes.clear();
    geocentric_crs_codes.clear();
    projected_crs_codes.clear();
    vertical_crs_codes.clear();
    compound_crs_codes.clear();
}

bool epsg_manager::is_open() const
{
    const auto guard = lock();
    return database != nullptr;
}

// Styles 0 and 1 differ in prefixes only, while style 2 also changes the case mode. Another value
// is stored in name_style but leaves the prefixes and case mode of the previous style in force.
void epsg_manager::set_name_style(int32_t style)
{
    const auto guard = lock();
    name_style = style;
    crs_wkt_cache_.clear();
    switch (style) {
    case 0:
        geographic_prefix.clear();
        projected_prefix.clear();
        vertical_prefix.clear();
        compound_prefix.clear();
        datum_prefix.clear();
        name_case = 0;
        break;
    case 1:
        geographic_prefix = "FG_";
        projected_prefix = "FP_";
        vertical_prefix = "FV_";
        compound_prefix = "FC_";
        datum_prefix = "FD_";
        name_case = 0;
        break;
    case 2:
        geographic_prefix = "GCS_";
        projected_prefix.clear();
        vertical_prefix.clear();
        compound_prefix.clear();
        datum_prefix = "D_";
        name_case = name_case_words;
        break;
    default:
        break;
    }
}

void epsg_manager::open()
{
    const auto guard = lock();
    // Makes a repeated call cheap and harmless. A manager that has a connection but no caches yet
    // passes this check, skips the opening below and goes straight to the loaders.
    if (caches_loaded) {
        return;
    }
    if (database == nullptr) {
        // An empty path is not treated as a failure: the manager stays closed and no error is
        // recorded.
        if (database_path.empty()) {
            return;
        }
        const int result = sqlite3_open_v2(database_path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
        if (result != SQLITE_OK) {
            set_error(result, nullptr, std::string());
            // SQLite usually hands back a handle even when opening fails, and it has to be closed
            // or it would leak. Closing a null handle does nothing.
            sqlite3_close_v2(database);
            database = nullptr;
            return;
        }
        // SQLite opens any file lazily: a file that is not a dataset is refused here, with the
        // reason, rather than leaving an open manager with empty caches.
        sql_statement probe(database, "SELECT version_number FROM epsg_versionhistory LIMIT 1;");
        if (!probe.ok()) {
            set_error(probe.result(), nullptr,
                      std::string(sqlite3_errmsg(database)) + " (" + database_path + " is not an EPSG dataset)");
            // Finalised by hand, because the destructor of `probe` would run only after the
            // connection below has been closed. The error text is built before this, while the
            // connection that owns the message still exists.
            probe.finalize();
            sqlite3_close_v2(database);
            database = nullptr;
            return;
        }
        keep_shared_lock(database);
    }
    // Must stay first: load_ellipsoids_and_meridians() looks up the unit of each axis here and
    // skips an ellipsoid whose unit is missing.
    load_units();
    load_ellipsoids_and_meridians();
    load_name_map(vertical_datum_codes, "datum_code", "datum_name", "epsg_datum", "datum_type='vertical'");
    // Dynamic geodetic datums (WGS 72, the ITRF and WGS 84 realisations) are geodetic datums too.
    load_name_map(geodetic_datum_codes, "datum_code", "datum_name", "epsg_datum",
                  "datum_type IN ('geodetic','dynamic geodetic','ensemble')");
    load_crs_names();
    load_longitude_rotations();
    load_conversions_and_methods();
    load_parameter_names();
    // Set whatever the loaders found. A table whose query could not be prepared leaves its cache
    // unfilled, and later calls of open() do not retry it.
    caches_loaded = true;
}

void epsg_manager::reopen(const std::string& path)
{
    // The calls below rely on the mutex being recursive: clear_crs_name_maps(), set_name_style()
    // and open() each take it again on this thread.
    const auto guard = lock();
    // The same path is a no-op only while a connection exists. After a failed opening, the same
    // path can be passed again to retry.
    if (database != nullptr && path == database_path) {
        return;
    }
    clear_crs_name_maps();
    close_statements();
    if (database != nullptr) {
        sqlite3_close_v2(database);
        database = nullptr;
    }
    set_name_style(0);
    crs_wkt_cache_.clear();
    extents.clear();
    extents_loaded = false;
    // Without this reset, open() below would return at its first check and leave the manager
    // without a connection.
    caches_loaded = false;
    build_method_sets();
    // open() takes the path from this member, so it has to be set first. If opening then fails,
    // the new path is kept and the manager stays closed.
    database_path = path;
    open();
}

void epsg_manager::load_units()
{
    // The last column marks a rate by its target unit, not by its own name: a unit counts as a
    // rate when the unit it converts to has " per " in its name, such as "radian per second".
    sql_statement statement = prepare("SELECT uom_code, unit_of_meas_name, unit_of_meas_type, factor_b, factor_c, "
                                      "target_uom_code IN ( SELECT uom_code FROM epsg_unitofmeasure WHERE "
                                      "unit_of_meas_name LIKE '% per %' ) is_rate FROM epsg_unitofmeasure;");
    if (!statement.ok()) {
        return;
    }
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        if (code == 0) {
            continue;
        }
        const std::string name = statement.column_text(1);
        const int32_t kind = unit_kind_of(statement.column_text(2), statement.column_int(5) != 0);
        const double factor_b = statement.column_double(3);
        const double factor_c = statement.column_double(4);
        // Multiplying by the factor converts to the target unit: b = 12 and c = 39.37 give
        // 0.3048006. When c counts as absent, the result is 1 whatever b holds.
        const double factor = std::fabs(factor_c) > min_factor_c ? factor_b / factor_c : 1.0;
        // An existing entry is reused and its fields overwritten, so loading again updates units
        // instead of failing on duplicates.
        unit_of_measure& unit = units.try_emplace(code, 1.0, 0).first->second;
        unit.name = name;
        unit.alias.clear();
        unit.authority.name = "EPSG";
        unit.authority.code = static_cast<int32_t>(code);
        unit.factor = factor;
        // An unrecognised type must not wipe out a kind the entry already has.
        if (kind != 0) {
            unit.kind = kind;
        }
        // Keyed by the name exactly as stored, unlike the normalised keys of the ellipsoid and
        // meridian maps. If two units share a name, the later row wins.
        unit_codes[name] = code;
    }
}

void epsg_manager::load_ellipsoids_and_meridians()
{
    {
        // Columns are read by position, so the table's column order matters: code, name,
        // semi-major axis, axis unit, inverse flattening, semi-minor axis.
        sql_statement statement = prepare("SELECT * FROM epsg_ellipsoid;");
        if (statement.ok()) {
            while (statement.step()) {
                const int64_t code = statement.column_int(0);
                if (code == 0) {
                    continue;
                }
                const auto unit = units.find(statement.column_int(3));
                // An axis whose unit is unknown cannot be scaled, so the ellipsoid is left out
                // rather than stored with a wrong size.
                if (unit == units.end()) {
                    continue;
                }
                const std::string name = statement.column_text(1);
                const double f = unit->second.factor;
                const double a = statement.column_double(2) * f;
                const double inverse_flattening = statement.column_double(4);
                // An inverse flattening of 0 means that the row defines the shape by its two axes,
                // so the semi-minor axis is used instead. Both axes are scaled by the unit factor;
                // the inverse flattening is a ratio and is not.
                datum_ellipsoid entry =
                    inverse_flattening != 0.0
                        ? datum_ellipsoid(name, a, inverse_flattening)
                        : datum_ellipsoid(name, ellipsoid::from_axes(a, statement.column_double(5) * f));
                entry.authority.name = "EPSG";
                entry.authority.code = static_cast<int32_t>(code);
                ellipsoids[code] = entry;
                if (const std::string key = normalized_name(name, name_case_lower); !name.empty()) {
                    ellipsoid_codes[key] = code;
                }
            }
        }
    }
    sql_statement statement = prepare("SELECT prime_meridian_code,prime_meridian_name,greenwich_longitude,uom_code "
                                      "FROM epsg_primemeridian;");
    if (!statement.ok()) {
        return;
    }
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        if (code == 0) {
            continue;
        }
        std::string name = statement.column_text(1);
        const double value = statement.column_double(2);
        const int64_t uom = statement.column_int(3);
        // Values in units other than the two handled below are taken as degrees already. A grad is
        // 0.9 degree, so 2.5969213 in unit 9105 becomes 2.3372292 degrees.
        double degrees = value;
        if (uom == 9105) {
            degrees = value * 0.9;
        } else if (uom == 9110) {
            degrees = sexagesimal_to_degrees(value);
        }
        normalize_name(name, name_case_keep);
        // Stored in radians, whatever unit the row used.
        datum_meridian meridian(name, degrees / degrees_per_radian);
        meridian.authority.name = "EPSG";
        meridian.authority.code = static_cast<int32_t>(code);
        prime_meridians[code] = meridian;
        // This turns `name` into the lower-case key, so it has to follow the construction of the
        // meridian, which needs the spelling with its case kept. If it returns false, the meridian
        // can still be found by code.
        if (normalize_name(name, name_case_lower)) {
            prime_meridian_codes[name] = code;
        }
    }
}

void epsg_manager::load_crs_names()
{
    sql_statement statement = prepare("SELECT coord_ref_sys_code,coord_ref_sys_name,coord_ref_sys_kind FROM "
                                      "epsg_coordinatereferencesystem;");
    if (!statement.ok()) {
        return;
    }
    // Gives code 0, used for "no system", an empty name.
    crs_names[0] = std::string();
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        std::string name = statement.column_text(1);
        const std::string kind = statement.column_text(2);
        // Stored before normalisation to keep the dataset's spelling. A name that fails to
        // normalise still gets this entry, but its code reaches none of the kind sets below.
        crs_names[code] = name;
        if (!normalize_name(name, name_case_lower)) {
            continue;
        }
        if (kind == crs_kind_names[0]) {
            geographic_2d_crs_codes[name] = code;
            geographic_crs_set.insert(code);
        } else if (kind == crs_kind_names[1]) {
            geographic_crs_set.insert(code);
        } else if (kind == crs_kind_names[2]) {
            // Drops each "_geocentric" (11 characters) so that the system is found under its plain
            // name: "wgs_84_geocentric" becomes "wgs_84". The search resumes where the text was
            // cut, since the remainder has moved up to that position.
            for (size_t at = name.find("_geocentric"); at != std::string::npos; at = name.find("_geocentric", at)) {
                name.erase(at, 11);
            }
            geocentric_crs_codes[name] = code;
            geocentric_crs_set.insert(code);
        } else if (kind == crs_kind_names[3]) {
            projected_crs_codes[name] = code;
            projected_crs_set.insert(code);
        } else if (kind == crs_kind_names[4]) {
            vertical_crs_codes[name] = code;
            vertical_crs_set.insert(code);
        } else if (kind == crs_kind_names[5]) {
            compound_crs_codes[name] = code;
            compound_crs_set.insert(code);
        }
    }
}

void epsg_manager::load_longitude_rotations()
{
    sql_statement statement = prepare("SELECT source_crs_code,target_crs_code FROM epsg_coordoperation WHERE "
                                      "coord_op_method_code=9601;");
    if (!statement.ok()) {
        return;
    }
    while (statement.step()) {
        const int64_t source = statement.column_int(0);
        const int64_t target = statement.column_int(1);
        if (target == 0) {
            continue;
        }
        // Both directions are kept, so a partner can be found from either end. Each map holds one
        // partner per system, and a later row replaces an earlier one.
        longitude_rotations[source] = target;
        longitude_rotation_sources[target] = source;
    }
}

void epsg_manager::load_conversions_and_methods()
{
    {
        // The join yields one row per usage, so a conversion with several usages is simply written
        // again with the same method, and one without a usage is not cached.
        sql_statement statement = prepare("SELECT coord_op_code,extent_code,coord_op_method_code FROM "
                                          "epsg_coordoperation JOIN epsg_usage ON object_code = coord_op_code AND "
                                          "object_table_name = 'epsg_coordoperation' "
                                          "WHERE coord_op_type='conversion';");
        if (statement.ok()) {
            while (statement.step()) {
                const int64_t code = statement.column_int(0);
                if (code != 0) {
                    conversion_methods[code] = statement.column_int(2);
                }
            }
        }
    }
    sql_statement statement = prepare("SELECT coord_op_method_code,coord_op_method_name FROM "
                                      "epsg_coordoperationmethod;");
    if (!statement.ok()) {
        return;
    }
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        if (code == 0) {
            continue;
        }
        std::string name = statement.column_text(1);
        // method_names keeps the dataset's spelling, so this must come before `name` is normalised
        // into the key for method_codes.
        method_names[code] = name;
        if (normalize_name(name, name_case_lower)) {
            method_codes[name] = code;
        }
    }
}

void epsg_manager::load_parameter_names()
{
    sql_statement statement = prepare("SELECT parameter_code,parameter_name FROM epsg_coordoperationparam");
    if (!statement.ok()) {
        return;
    }
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        if (code == 0) {
            continue;
        }
        const std::string name = statement.column_text(1);
        parameter_names[code] = name;
        // Two forms are kept per code: the dataset's own name above, and this one normalised in
        // the words mode.
        parameter_labels[code] = normalized_name(name, name_case_words);
    }
}

// Returns 0.0 and leaves `text` untouched when there is no connection or the query fails.
double epsg_manager::get_version(std::string& text)
{
    const auto guard = lock();
    if (database == nullptr) {
        return 0.0;
    }
    sql_statement statement = prepare("SELECT version_date,version_number FROM epsg_versionhistory WHERE "
                                      "version_history_code=(SELECT MAX(version_history_code) FROM "
                                      "epsg_versionhistory);");
    if (!statement.ok()) {
        return 0.0;
    }
    double version = 0.0;
    while (statement.step()) {
        const std::string date = statement.column_text(0);
        const std::string number = statement.column_text(1);
        version = read_c_double(number.c_str());
        // The text uses the number as stored, because the numeric result loses trailing zeros:
        // "10.040" would come back as 10.04.
        text = "EPSG Geodetic Dataset v" + number + ", Release Date: " + date;
    }
    return version;
}

bool epsg_manager::get_unit(int64_t code, unit_of_measure& unit)
{
    const auto guard = lock();
    const auto found = units.find(code);
    if (found == units.end()) {
        // On a miss only the authority is reset, to EPSG code 0. The name, factor and kind keep
        // what the caller passed in, so the result must be checked before the unit is used.
        unit.authority.name = "EPSG";
        unit.authority.code = 0;
        return false;
    }
    unit = found->second;
    return true;
}

bool epsg_manager::is_geographic_crs(int64_t code)
{
    const auto guard = lock();
    // Covers both geographic 2D and geographic 3D systems, since load_crs_names() puts the two
    // kinds into this one set.
    return geographic_crs_set.count(code) != 0;
}

bool epsg_manager::is_projected_crs(int64_t code)
{
    const auto guard = lock();
    return projected_crs_set.count(code) != 0;
}

bool epsg_manager::get_prime_meridian(int64_t code, const std::string& name, datum_meridian& meridian)
{
    const auto guard = lock();
    // The longitude comes back in radians, already converted from the row's unit.
    return cached_item(code, name, prime_meridian_codes, prime_meridians, meridian);
}

bool epsg_manager::get_ellipsoid(int64_t code, const std::string& name, datum_ellipsoid& ellipsoid)
{
    const auto guard = lock();
    // The axes were multiplied by their unit factor when loaded, so callers must not scale them
    // again.
    return cached_item(code, name, ellipsoid_codes, ellipsoids, ellipsoid);
}

int64_t epsg_manager::prime_meridian_code(const std::string& name)
{
    const auto guard = lock();
    const auto found = prime_meridian_codes.find(normalized_name(name, name_case_lower));
    // 0 is unambiguous as "not found", because the loader skips rows with code 0.
    return found == prime_meridian_codes.end() ? 0 : found->second;
}

int64_t epsg_manager::ellipsoid_code(const std::string& name)
{
    const auto guard = lock();
    const auto found = ellipsoid_codes.find(normalized_name(name, name_case_lower));
    return found == ellipsoid_codes.end() ? 0 : found->second;
}


} // namespace Vexlo::geo2::epsg_db
