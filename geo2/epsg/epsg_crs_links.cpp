// The kind of a system, the links from a system to the systems it is built on (projected to
// geographic 2D to geographic 3D to geocentric, compound to its parts), and datums of systems.
#include "geo2/epsg/epsg_manager.h"

namespace Vexlo::geo2::epsg_db {

namespace {
const std::string crs_table = "epsg_coordinatereferencesystem";
} // namespace

int64_t epsg_manager::base_of(int64_t code)
{
    return find_code("coord_ref_sys_code", code, "base_crs_code", crs_table, std::string());
}

int64_t epsg_manager::systems_on(int64_t code, const std::string& condition)
{
    return find_code("base_crs_code", code, "coord_ref_sys_code", crs_table, condition);
}

std::string epsg_manager::get_crs_kind(int64_t code)
{
    const auto guard = lock();
    sql_statement statement = prepare("SELECT coord_ref_sys_kind FROM epsg_coordinatereferencesystem WHERE "
                                      "coord_ref_sys_code=?;");
    if (!statement.ok()) {
        return {};
    }
    statement.bind(1, code);
    std::string kind;
    while (statement.step()) {
        kind = statement.column_text(0);
    }
    return kind;
}

int64_t epsg_manager::geocentric_crs_of(int64_t code, const std::string& kind,
                                        std::vector<std::pair<int64_t, int64_t>>& pairs)
{
    const auto guard = lock();
    if (kind == "geocentric") {
        return code;
    }
    if (kind == "geographic 3D") {
        return base_of(code);
    }
    if (kind == "geographic 2D") {
        const int64_t base = base_of(code);
        const int64_t geocentric = base != 0 ? base_of(base) : 0;
        if (geocentric != 0) {
            pairs.emplace_back(code, geocentric);
        }
        return geocentric;
    }
    if (kind == "projected" || kind == "compound") {
        const int64_t horizontal =
            kind == "compound" ? find_code("coord_ref_sys_code", code, "cmpd_horizcrs_code", crs_table, std::string())
                               : code;
        const int64_t base2 = base_of(horizontal);
        const int64_t base3 = base_of(base2);
        const int64_t geocentric = base_of(base3);
        if (base2 != 0 && base3 != 0 && geocentric != 0) {
            pairs.emplace_back(base2, geocentric);
            return geocentric;
        }
        return 0;
    }
    return 0;
}

int64_t epsg_manager::geographic_3d_crs_of(int64_t code, const std::string& kind,
                                           std::vector<std::pair<int64_t, int64_t>>& pairs)
{
    const auto guard = lock();
    if (kind == "geocentric") {
        return systems_on(code, "COORD_REF_SYS_KIND='geographic 3D' AND COORD_REF_SYS_CODE<32767");
    }
    if (kind == "geographic 3D") {
        return code;
    }
    if (kind == "geographic 2D") {
        const int64_t base = base_of(code);
        if (base != 0) {
            pairs.emplace_back(code, base);
        }
        return base;
    }
    return 0;
}

int64_t epsg_manager::geographic_2d_crs_of(int64_t code, const std::string& kind)
{
    const auto guard = lock();
    if (kind == "geocentric") {
        const int64_t geographic_3d = systems_on(code, std::string());
        return geographic_3d == 0 ? 0 : systems_on(geographic_3d, std::string());
    }
    if (kind == "geographic 2D") {
        return code;
    }
    if (kind == "geographic 3D") {
        return systems_on(code, std::string());
    }
    return 0;
}

int64_t epsg_manager::geographic_crs_of_datum(int64_t datum_code)
{
    return find_code("datum_code", datum_code, "coord_ref_sys_code", crs_table, "COORD_REF_SYS_KIND='geographic 2D'");
}

int64_t epsg_manager::get_crs_datum_code(int64_t code)
{
    const auto guard = lock();
    const auto datum_of = [&](int64_t crs) {
        return find_code("coord_ref_sys_code", crs, "datum_code", crs_table, std::string());
    };
    if (const int64_t datum = datum_of(code); datum != 0) {
        return datum;
    }
    if (const int64_t base = base_of(code); base != 0) {
        return datum_of(base);
    }
    const int64_t horizontal = find_code("coord_ref_sys_code", code, "cmpd_horizcrs_code", crs_table, std::string());
    return datum_of(base_of(horizontal));
}

sql_statement epsg_manager::query_datum_row(int64_t datum_code)
{
    const auto guard = lock();
    // An ensemble takes its first member's ellipsoid and meridian; a datum without a usage record
    // has no row.
    sql_statement statement = prepare(R"(
          SELECT A.datum_name,
                 COALESCE(A.ellipsoid_code, B.ellipsoid_code) AS ellipsoid_code,
                 COALESCE(A.prime_meridian_code, B.prime_meridian_code) AS prime_meridian_code,
                 epsg_scope.scope
            FROM epsg_datum A
                 LEFT JOIN epsg_datumensemblemember MEMBER
                        ON MEMBER.datum_ensemble_code = A.datum_code AND MEMBER.datum_sequence = 1
                 LEFT JOIN epsg_datum B ON B.datum_code = MEMBER.datum_code
                 JOIN epsg_usage
                        ON epsg_usage.object_table_name = 'epsg_datum' AND epsg_usage.object_code = A.datum_code
                 JOIN epsg_scope ON epsg_scope.scope_code = epsg_usage.scope_code
          WHERE A.datum_code = ?;)");
    if (!statement.ok()) {
        return {};
    }
    if (!statement.bind(1, datum_code)) {
        set_error(statement.result(), nullptr, std::string());
        return {};
    }
    if (!statement.step()) {
        return {};
    }
    return statement;
}

const epsg_manager::datum_record* epsg_manager::datum_record_of(int64_t datum_code)
{
    const auto guard = lock();
    if (database == nullptr) {
        return nullptr;
    }
    if (datums_connection_ != database) {
        datums_.clear();
        datums_connection_ = database;
    }
    if (const auto found = datums_.find(datum_code); found != datums_.end()) {
        return found->second.get();
    }
    // Only rows found are kept: an empty answer may be a failed statement.
    const sql_statement row = query_datum_row(datum_code);
    if (row.get() == nullptr) {
        return nullptr;
    }
    auto record = std::make_unique<datum_record>();
    record->name = row.column_text(0);
    record->ellipsoid = row.column_int(1);
    record->prime_meridian = row.column_int(2);
    record->scope = row.column_text(3);
    return datums_.emplace(datum_code, std::move(record)).first->second.get();
}

int64_t epsg_manager::get_datum_ellipsoid_code(int64_t datum_code)
{
    const auto guard = lock();
    const datum_record* datum = datum_record_of(datum_code);
    return datum == nullptr ? 0 : datum->ellipsoid;
}

} // namespace Vexlo::geo2::epsg_db
