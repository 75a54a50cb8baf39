// A long comparison, outside the regular runs, of the chains between compound systems (a
// horizontal system with heights above a vertical datum) against PROJ's C API and against the
// chains between their two-dimensional twins (the compound systems' horizontal parts).
//
// Run (a Release build is much faster than the sanitizer build):
//   VEXLO_CHAIN_SWEEP_COMPOUND=1 geo2_chains_tests --gtest_filter='ChainSweepCompound.*'
// Variables:
//   VEXLO_CHAIN_SWEEP_COMPOUND=1          the sweep itself (skipped without it)
//   VEXLO_CHAIN_SWEEP_COMPOUND_PAIRS=N    pairs of compound systems drawn (150)
//   VEXLO_CHAIN_SWEEP_SEED=N              the random seed (default from the clock; always printed)
//
// The pairs are drawn by the seed among the ordered pairs of non-deprecated compound systems of
// the EPSG dataset whose horizontal parts lie on the same geographic system, or on two that a
// non-deprecated transformation links (either way), and whose areas of use meet. Each pair A -> B
// is taken twice: compound to compound, and compound to B's horizontal part (its 2D twin). At 3
// points drawn in the box shared by both areas (Greenwich degrees, projected into A's horizontal
// system by PROJ's map projection), with a height of 100 in A's vertical unit:
//  (a) the compound chain's horizontal result equals that of the chain between the two
//      horizontal parts within 1 mm, or both refuse the point, or the compound chain refuses the
//      height alone (between two vertical datums that no operation it can apply relates);
//  (b) against PROJ (proj_create_crs_to_crs, proj_trans in three dimensions) the position agrees
//      within 1 cm and, compound to compound, the height within 1 cm; where both vertical parts
//      are the same system the height stays exactly as given, whatever PROJ does;
//  (c) a point the chain does not convert never comes back with status 0.
// Points against PROJ are classed as chain_sweep_test.cpp classes them: "agree", "differ", "ours
// only" (converted with status 0 where PROJ gives nothing), "PROJ only", "both fail", and "PROJ
// ballpark" where PROJ's operation at the point is a ballpark of its own. Between two different
// vertical systems a height that differs from PROJ's, or a height the chain refuses where PROJ
// converts it, is a failure ("differ", "height refused, PROJ applies an operation") unless PROJ
// applied no operation between the two vertical datums (its grid missing, or no method PROJ
// applies: its operation is a ballpark vertical transformation): those are "PROJ without a
// vertical operation" and "height refused, PROJ without a vertical operation". The test fails on
// (a), on (c), on a changed height between equal vertical systems and on the failing classes.
#include "geo2/chains/chain_services.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/epsg/sql_statement.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlo::geo2;

namespace chain_sweep_compound {

constexpr double agreement_metres = 0.01; // against PROJ
constexpr double twin_metres = 0.001;     // against the 2D twin pair
constexpr double given_height = 100.0;

std::string env_text(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string epsg(int64_t code) { return "EPSG:" + std::to_string(code); }

// A compound system of the dataset: its parts, the geographic system under its horizontal part
// and the box of its area (west > east across 180 degrees).
struct compound_row {
    int64_t code = 0;
    int64_t horizontal = 0;
    int64_t vertical = 0;
    int64_t base = 0;
    double west = 0;
    double east = 0;
    double south = 0;
    double north = 0;
};

std::vector<compound_row> dataset_compounds(epsg_db::epsg_manager& dataset)
{
    std::vector<compound_row> rows;
    epsg_db::sql_statement query(
        dataset.handle(),
        "SELECT c.coord_ref_sys_code, c.cmpd_horizcrs_code, c.cmpd_vertcrs_code, h.coord_ref_sys_kind, "
        "h.base_crs_code, e.bbox_west_bound_lon, e.bbox_east_bound_lon, e.bbox_south_bound_lat, "
        "e.bbox_north_bound_lat "
        "FROM epsg_coordinatereferencesystem c "
        "JOIN epsg_coordinatereferencesystem h ON h.coord_ref_sys_code = c.cmpd_horizcrs_code "
        "JOIN epsg_usage u ON u.object_table_name = 'epsg_coordinatereferencesystem' "
        "AND u.object_code = c.coord_ref_sys_code "
        "JOIN epsg_extent e ON e.extent_code = u.extent_code "
        "WHERE c.coord_ref_sys_kind = 'compound' AND c.deprecated = 0 AND e.bbox_west_bound_lon IS NOT NULL "
        "AND h.coord_ref_sys_kind IN ('geographic 2D', 'projected') "
        "ORDER BY c.coord_ref_sys_code, u.usage_code");
    while (query.ok() && query.step()) {
        compound_row row;
        row.code = query.column_int(0);
        if (!rows.empty() && rows.back().code == row.code) {
            continue; // the first usage's area
        }
        row.horizontal = query.column_int(1);
        row.vertical = query.column_int(2);
        row.base = query.column_text(3) == "projected" ? query.column_int(4) : row.horizontal;
        row.west = query.column_double(5);
        row.east = query.column_double(6);
        row.south = query.column_double(7);
        row.north = query.column_double(8);
        rows.push_back(row);
    }
    return rows;
}

// The unordered pairs of geographic systems that a non-deprecated transformation links.
std::set<std::pair<int64_t, int64_t>> linked_bases(epsg_db::epsg_manager& dataset)
{
    std::set<std::pair<int64_t, int64_t>> pairs;
    epsg_db::sql_statement query(dataset.handle(),
                                 "SELECT source_crs_code, target_crs_code FROM epsg_coordoperation "
                                 "WHERE coord_op_type = 'transformation' AND deprecated = 0 "
                                 "AND source_crs_code IS NOT NULL AND target_crs_code IS NOT NULL");
    while (query.ok() && query.step()) {
        const int64_t a = query.column_int(0);
        const int64_t b = query.column_int(1);
        pairs.insert({std::min(a, b), std::max(a, b)});
    }
    return pairs;
}

// The box shared by two areas (longitudes possibly beyond 180 east); false when they do not meet.
struct box {
    double west = 0;
    double east = 0;
    double south = 0;
    double north = 0;
};

bool shared_box(const compound_row& a, const compound_row& b, box& out)
{
    const double a_east = a.east < a.west ? a.east + 360.0 : a.east;
    const double b_east = b.east < b.west ? b.east + 360.0 : b.east;
    out.south = std::max(a.south, b.south);
    out.north = std::min(a.north, b.north);
    if (out.south >= out.north) {
        return false;
    }
    for (const double shift : {0.0, 360.0, -360.0}) {
        const double west = std::max(a.west, b.west + shift);
        const double east = std::min(a_east, b_east + shift);
        if (west < east) {
            out.west = west;
            out.east = east;
            return true;
        }
    }
    return false;
}

// The chain's outcome at one point.
struct chain_outcome {
    bool built = false;
    bool returned = false;  // transform_3d said true
    bool converted = false; // and status 0, finite
    int32_t status = -1;
    double x = NAN;
    double y = NAN;
    double z = NAN;
    std::string text;
    std::string route; // the operation the chain took at the point
    int64_t vertical = 0; // the operation between two vertical datums the height took (0: none)
};

class sweep_context {
public:
    sweep_context() : geoids_(chains_test::egm96_list()), services_(chains_test::dataset(), nullptr, nullptr, geoids_.get())
    {
    }

    const wkt_reference_system& system(int64_t code)
    {
        auto found = systems_.find(code);
        if (found == systems_.end()) {
            found = systems_
                        .emplace(code, std::make_unique<wkt_reference_system>(&chains_test::dataset(),
                                                                              chains_test::crs_text(code)))
                        .first;
        }
        return *found->second;
    }

    // The chain of the ordered pair made by the chain services, once; null when none was made.
    wkt_transformation_chain* chain(int64_t from, int64_t to, std::string& failure)
    {
        auto found = chains_.find({from, to});
        if (found == chains_.end()) {
            std::unique_ptr<transformation_chain> made;
            std::string why;
            try {
                const auto source = services_.make_system(chains_test::crs_text(from));
                const auto target = services_.make_system(chains_test::crs_text(to));
                if (source && target) {
                    made = services_.make_chain(*source, *target, 0);
                } else {
                    why = "no system";
                }
            } catch (const std::exception& e) {
                why = std::string("threw: ") + e.what();
                made.reset();
            }
            found = chains_.emplace(std::make_pair(from, to), std::make_pair(std::move(made), why)).first;
        }
        failure = found->second.second;
        return dynamic_cast<wkt_transformation_chain*>(found->second.first.get());
    }

    chain_outcome convert(int64_t from, int64_t to, double x, double y, double z)
    {
        chain_outcome out;
        std::string failure;
        wkt_transformation_chain* c = chain(from, to, failure);
        if (c == nullptr || !c->built()) {
            out.text = c == nullptr ? "no chain " + failure : "not built: " + c->error_text();
            return out;
        }
        out.built = true;
        try {
            out.returned = c->transform_3d(x, y, z);
        } catch (const std::exception& e) {
            out.text = std::string("threw: ") + e.what();
            return out;
        }
        out.status = c->status_code();
        out.converted = out.returned && out.status == 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
        out.route = c->last_area_operation_name();
        out.vertical = out.converted ? c->last_vertical_operation() : 0;
        if (c->last_area_operation() != 0) {
            out.route += " (" + std::to_string(c->last_area_operation()) + ")";
        }
        out.x = x;
        out.y = y;
        out.z = z;
        if (!out.converted) {
            out.text = c->error_text();
        }
        return out;
    }

private:
    std::unique_ptr<wkt::geoid_model_list> geoids_;
    chain_services services_;
    std::map<int64_t, std::unique_ptr<wkt_reference_system>> systems_;
    std::map<std::pair<int64_t, int64_t>, std::pair<std::unique_ptr<transformation_chain>, std::string>> chains_;
};

// Metres between two results in a horizontal system (geographic: a local metric; projected: its
// unit's metres).
double metres_apart(const wkt_reference_system& system, bool geographic, double ax, double ay, double bx, double by)
{
    if (geographic) {
        return std::hypot(std::remainder(ax - bx, 360.0) * std::cos(by * M_PI / 180.0) * 111320.0,
                          (ay - by) * 110574.0);
    }
    const double factor = system.horizontal_unit().factor > 0 ? system.horizontal_unit().factor : 1.0;
    return std::hypot(ax - bx, ay - by) * factor;
}

#if VEXLO_HAVE_PROJ_API
// Whether the dataset holds an operation of that name.
bool dataset_has_operation(const std::string& name)
{
    epsg_db::sql_statement query(chains_test::dataset().handle(),
                                 "SELECT COUNT(*) FROM epsg_coordoperation WHERE coord_op_name = ?");
    return query.ok() && query.bind(1, name) && query.step() && query.column_int(0) > 0;
}

// The first vertical transformation among the steps of PROJ's operation (its name's parts
// between " + "; an inverse by the name of the operation it inverts) that the project's dataset
// does not hold; empty when every one is there. PROJ's own steps (axis order changes, unit
// conversions, ballparks) are passed over.
std::string operation_not_in_dataset(const std::string& operation_name)
{
    const std::string separator = " + ";
    const std::string inverse = "Inverse of ";
    size_t start = 0;
    while (start <= operation_name.size()) {
        size_t end = operation_name.find(separator, start);
        if (end == std::string::npos) {
            end = operation_name.size();
        }
        std::string name = operation_name.substr(start, end - start);
        start = end + separator.size();
        if (name.rfind(inverse, 0) == 0) {
            name.erase(0, inverse.size());
        }
        const bool vertical = name.find(" height") != std::string::npos || name.find(" depth") != std::string::npos;
        const bool projs_own = name.rfind("Conversion from ", 0) == 0 || name.rfind("Transformation from ", 0) == 0 ||
                               name.find("allpark") != std::string::npos || name.find("axis order") != std::string::npos;
        if (vertical && !projs_own && !dataset_has_operation(name)) {
            return name;
        }
    }
    return {};
}
#endif

// Known classes reported apart that do not fail the sweep: "PROJ without a vertical operation"
// and "height refused, PROJ without a vertical operation" (the vertical systems differ and PROJ
// applies no operation between their datums: a ballpark vertical transformation keeps the height),
// "height refused, PROJ's later dataset" (PROJ's operation goes through an EPSG operation that the
// project's EPSG 10.019 does not have, such as BI height to ODN height or Baltic 1957 height to
// EVRF2019 height), "height refused outside the area" (the point lies outside the area of use of
// every operation between the two vertical systems; PROJ 9.1 applies a pair's only operation
// everywhere), and "dataset version" (the chain takes NAD83(CSRS) to WGS 84 (1), EPSG 1842, which the
// project's EPSG 10.019 rates as accurately as (2), PROJ's choice in its 10.076;
// chain_sweep_test.cpp explains the same difference between the two-dimensional systems).
// "height refused, PROJ applies an operation" fails the sweep as "differ" does.
enum point_class : int {
    agree = 0,
    differ,
    ours_only,
    proj_only,
    both_fail,
    proj_ballpark,
    proj_no_vertical,
    height_refused,
    height_refused_newer_dataset,
    height_refused_outside_area,
    height_refused_proj_applies,
    dataset_version,
    class_count
};

const char* class_name(int c)
{
    static const char* const names[class_count] = {"agree",
                                                   "differ",
                                                   "ours only (status OK)",
                                                   "PROJ only",
                                                   "both fail",
                                                   "PROJ ballpark",
                                                   "PROJ without a vertical operation",
                                                   "height refused, PROJ without a vertical operation",
                                                   "height refused, PROJ's later dataset",
                                                   "height refused outside the area",
                                                   "height refused, PROJ applies an operation",
                                                   "dataset version (1842)"};
    return names[c];
}

// The classes that fail the sweep.
bool failing_class(int c) { return c == differ || c == height_refused_proj_applies; }

struct point_result {
    int64_t from = 0;
    int64_t to = 0;
    bool to_compound = true;
    bool same_vertical = false;
    double lon = 0;
    double lat = 0;
    double x = 0; // the given point in the source's horizontal system
    double y = 0;
    chain_outcome ours;
    chain_outcome twin;
    bool proj_converted = false;
    double px = NAN;
    double py = NAN;
    double pz = NAN;
    std::string proj_operation;
    // A transformation among the steps PROJ took that the project's dataset does not hold (PROJ's
    // is a later version); empty when there is none.
    std::string proj_newer_operation;
    double metres = NAN;       // horizontal, against PROJ
    double height_apart = NAN; // against PROJ, compound to compound
    double twin_apart = NAN;   // against the 2D twin pair
    int klass = both_fail;
};

} // namespace chain_sweep_compound

TEST(ChainSweepCompound, CompoundPairsAgainstProjAndTheirTwins)
{
    using namespace chain_sweep_compound;
    if (env_text("VEXLO_CHAIN_SWEEP_COMPOUND") != "1") {
        GTEST_SKIP() << "a long comparison of compound systems with PROJ, left out: run it with "
                        "VEXLO_CHAIN_SWEEP_COMPOUND=1 (see the head of chain_sweep_compound_test.cpp)";
    }
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
#if VEXLO_HAVE_PROJ_API
    int pair_count = 150;
    if (const std::string text = env_text("VEXLO_CHAIN_SWEEP_COMPOUND_PAIRS"); !text.empty()) {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        ASSERT_TRUE(*end == '\0' && value >= 1) << "VEXLO_CHAIN_SWEEP_COMPOUND_PAIRS must be a count from 1: " << text;
        pair_count = static_cast<int>(value);
    }
    uint64_t seed = 0;
    if (const std::string text = env_text("VEXLO_CHAIN_SWEEP_SEED"); !text.empty()) {
        char* end = nullptr;
        seed = std::strtoull(text.c_str(), &end, 10);
        ASSERT_TRUE(*end == '\0') << "VEXLO_CHAIN_SWEEP_SEED must be a number: " << text;
    } else {
        seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000ULL;
    }
    std::printf("[ COMPOUND ] seed %llu (repeat with VEXLO_CHAIN_SWEEP_SEED=%llu), %d pairs\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), pair_count);
    const auto started = std::chrono::steady_clock::now();
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    ASSERT_TRUE(chains_test::dataset().is_open()) << VEXLO_EPSG_DATASET;

    sweep_context context;
    // Compound systems whose horizontal part lies on a geographic system in Greenwich degrees (the
    // points are drawn in those).
    std::vector<compound_row> compounds;
    for (const compound_row& row : dataset_compounds(chains_test::dataset())) {
        const wkt_reference_system& base = context.system(row.base);
        if (base.valid() && base.prime_meridian() == 0.0 &&
            std::fabs(base.horizontal_unit().factor - M_PI / 180.0) < 1e-12 && context.system(row.code).valid()) {
            compounds.push_back(row);
        }
    }
    const auto links = linked_bases(chains_test::dataset());
    std::vector<std::pair<size_t, size_t>> candidates;
    for (size_t i = 0; i < compounds.size(); ++i) {
        for (size_t j = 0; j < compounds.size(); ++j) {
            const compound_row& a = compounds[i];
            const compound_row& b = compounds[j];
            box shared;
            if (i != j &&
                (a.base == b.base || links.count({std::min(a.base, b.base), std::max(a.base, b.base)}) != 0) &&
                shared_box(a, b, shared)) {
                candidates.emplace_back(i, j);
            }
        }
    }
    std::printf("[ COMPOUND ] %zu compound systems, %zu ordered pairs linked and sharing an area\n",
                compounds.size(), candidates.size());
    ASSERT_FALSE(candidates.empty());
    std::mt19937_64 random(seed);
    std::shuffle(candidates.begin(), candidates.end(), random);
    candidates.resize(std::min<size_t>(candidates.size(), static_cast<size_t>(pair_count)));

    std::vector<point_result> results;
    std::vector<std::string> violations; // (a) and (c)
    std::vector<std::string> height_changes;
    for (const auto& [i, j] : candidates) {
        const compound_row& a = compounds[i];
        const compound_row& b = compounds[j];
        box shared;
        shared_box(a, b, shared);
        std::uniform_real_distribution<double> lon_draw(shared.west, shared.east);
        std::uniform_real_distribution<double> lat_draw(shared.south, shared.north);
        for (int k = 0; k < 3; ++k) {
            double lon = lon_draw(random);
            lon = lon > 180.0 ? lon - 360.0 : lon < -180.0 ? lon + 360.0 : lon;
            const double lat = lat_draw(random);
            // The point in A's horizontal system, by PROJ's map projection.
            double x = lon;
            double y = lat;
            double unused = 0.0;
            if (a.horizontal != a.base &&
                !proj_api_oracle::crs_to_crs_point(epsg(a.base), epsg(a.horizontal), x, y, unused)) {
                continue;
            }
            const chain_outcome twin = context.convert(a.horizontal, b.horizontal, x, y, given_height);
            for (const bool to_compound : {true, false}) {
                point_result r;
                r.from = a.code;
                r.to = to_compound ? b.code : b.horizontal;
                r.to_compound = to_compound;
                r.same_vertical = to_compound && a.vertical == b.vertical;
                r.lon = lon;
                r.lat = lat;
                r.x = x;
                r.y = y;
                r.twin = twin;
                r.ours = context.convert(r.from, r.to, x, y, given_height);
                const wkt_reference_system& target = context.system(b.horizontal);
                const bool geographic = b.horizontal == b.base;
                char where[200];
                std::snprintf(where, sizeof where, "%lld -> %lld at (%.6f, %.6f)", static_cast<long long>(r.from),
                              static_cast<long long>(r.to), lon, lat);
                // (c)
                if (!r.ours.converted && r.ours.built && r.ours.status == 0) {
                    violations.push_back(std::string("(c) ") + where + ": not converted (returned " +
                                         (r.ours.returned ? "true" : "false") + ") with status 0");
                }
                // The chain refused the height alone (two vertical datums), not the position.
                const bool ours_height_refused =
                    !r.ours.converted && r.ours.text.rfind("The height is not converted from ", 0) == 0;
                // (a)
                if (r.ours.converted && twin.converted) {
                    r.twin_apart = metres_apart(target, geographic, r.ours.x, r.ours.y, twin.x, twin.y);
                    if (!(r.twin_apart <= twin_metres)) {
                        char line[400];
                        std::snprintf(line, sizeof line, "(a) %s: %.4f m from the 2D twin %lld -> %lld", where,
                                      r.twin_apart, static_cast<long long>(a.horizontal),
                                      static_cast<long long>(b.horizontal));
                        violations.push_back(line);
                    }
                } else if (r.ours.converted != twin.converted && !(ours_height_refused && twin.converted)) {
                    violations.push_back(std::string("(a) ") + where + ": " +
                                         (r.ours.converted ? "converted" : "refused (" + r.ours.text + ")") +
                                         ", the 2D twin " + std::to_string(a.horizontal) + " -> " +
                                         std::to_string(b.horizontal) + " " +
                                         (twin.converted ? "converted" : "refused (" + twin.text + ")"));
                }
                // Equal vertical systems keep the height.
                if (r.same_vertical && r.ours.converted && r.ours.z != given_height) {
                    char line[300];
                    std::snprintf(line, sizeof line, "%s: height %.6f for %.1f (vertical %lld on both sides)", where,
                                  r.ours.z, given_height, static_cast<long long>(a.vertical));
                    height_changes.push_back(line);
                }
                // (b) PROJ in three dimensions, its operation at the point named.
                PJ* operation = proj_api_oracle::crs_to_crs(epsg(r.from), epsg(r.to));
                if (operation != nullptr) {
                    proj_errno_reset(operation);
                    const PJ_COORD c = proj_trans(operation, PJ_FWD, proj_coord(x, y, given_height, HUGE_VAL));
                    r.proj_converted = std::isfinite(c.xyz.x) && std::isfinite(c.xyz.y) && std::isfinite(c.xyz.z) &&
                                       c.xyz.x != HUGE_VAL;
                    if (r.proj_converted) {
                        r.px = c.xyz.x;
                        r.py = c.xyz.y;
                        r.pz = c.xyz.z;
                        PJ* used = proj_trans_get_last_used_operation(operation);
                        const char* name = proj_get_name(used != nullptr ? used : operation);
                        r.proj_operation = name != nullptr ? name : "";
                        r.proj_newer_operation = operation_not_in_dataset(r.proj_operation);
                        proj_destroy(used);
                    }
                }
                std::string lower = r.proj_operation;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                // PROJ applied no operation between the two vertical datums: its vertical step is a
                // ballpark (the grid missing, or no method it applies).
                const bool proj_vertical_ballpark = lower.find("ballpark vertical") != std::string::npos;
                const bool ballpark = lower.find("ballpark") != std::string::npos && !proj_vertical_ballpark;
                if (r.ours.converted && r.proj_converted) {
                    r.metres = metres_apart(target, geographic, r.ours.x, r.ours.y, r.px, r.py);
                    r.height_apart = to_compound ? std::fabs(r.ours.z - r.pz) : 0.0;
                    // Between equal vertical systems the height is checked above, whatever PROJ does.
                    const bool height_ok = r.same_vertical || r.height_apart <= agreement_metres;
                    if (r.metres <= agreement_metres && height_ok) {
                        r.klass = agree;
                    } else if (ballpark) {
                        r.klass = proj_ballpark;
                    } else if (r.metres <= agreement_metres && !r.same_vertical && proj_vertical_ballpark) {
                        r.klass = proj_no_vertical;
                    } else if (r.ours.route.find("NAD83(CSRS) to WGS 84 (1)") != std::string::npos &&
                               r.proj_operation.find("NAD83(CSRS) to WGS 84 (2)") != std::string::npos) {
                        r.klass = dataset_version;
                    } else {
                        r.klass = differ;
                    }
                } else if (r.ours.converted) {
                    r.klass = ours_only;
                } else if (r.proj_converted && ours_height_refused) {
                    r.klass = proj_vertical_ballpark        ? height_refused
                              : ballpark                    ? proj_ballpark
                              : !r.proj_newer_operation.empty() ? height_refused_newer_dataset
                              : r.ours.text.find("lies outside the area of use of every operation between them") !=
                                      std::string::npos
                                  ? height_refused_outside_area
                                  : height_refused_proj_applies;
                } else if (r.proj_converted) {
                    r.klass = ballpark || proj_vertical_ballpark ? proj_ballpark : proj_only;
                } else {
                    r.klass = both_fail;
                }
                results.push_back(std::move(r));
            }
        }
    }

    // The summary.
    size_t counts[class_count] = {};
    size_t compound_counts[class_count] = {};
    for (const point_result& r : results) {
        ++counts[r.klass];
        compound_counts[r.klass] += r.to_compound ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n[ COMPOUND ] %zu points over %zu pairs (each compound -> compound and compound -> 2D), seed %llu, "
                "%.1f s\n",
                results.size(), candidates.size(), static_cast<unsigned long long>(seed), seconds);
    std::printf("[ COMPOUND ] %-24s %8s %12s %12s\n", "class", "points", "to compound", "to 2D");
    for (int c = 0; c < class_count; ++c) {
        std::printf("[ COMPOUND ] %-24s %8zu %12zu %12zu%s\n", class_name(c), counts[c], compound_counts[c],
                    counts[c] - compound_counts[c], failing_class(c) ? "  (fails the test)" : "");
    }
    size_t through_vertical = 0;
    size_t through_vertical_agree = 0;
    for (const point_result& r : results) {
        through_vertical += r.ours.vertical != 0 ? 1 : 0;
        through_vertical_agree += r.ours.vertical != 0 && r.klass == agree ? 1 : 0;
    }
    std::printf("[ COMPOUND ] heights through an operation between two vertical datums: %zu (agreeing with PROJ: "
                "%zu)\n",
                through_vertical, through_vertical_agree);
    std::printf("[ COMPOUND ] (a)/(c) violations: %zu; heights changed between equal vertical systems: %zu\n",
                violations.size(), height_changes.size());
    for (const std::string& line : violations) {
        std::printf("[ VIOLATION] %s\n", line.c_str());
    }
    for (const std::string& line : height_changes) {
        std::printf("[ HEIGHT   ] %s\n", line.c_str());
    }
    // The rows that differ from PROJ, worst first: those that fail, then those of PROJ's ballparks.
    auto size_of = [](const point_result* r) {
        return std::max(std::isfinite(r->metres) ? r->metres : -1.0,
                        std::isfinite(r->height_apart) ? r->height_apart : -1.0);
    };
    for (const int shown_class : {static_cast<int>(differ), static_cast<int>(proj_no_vertical),
                                  static_cast<int>(dataset_version), static_cast<int>(proj_ballpark)}) {
        std::vector<const point_result*> differing;
        for (const point_result& r : results) {
            if (r.klass == shown_class && r.ours.converted && r.proj_converted) {
                differing.push_back(&r);
            }
        }
        std::stable_sort(differing.begin(), differing.end(),
                         [&size_of](const point_result* p, const point_result* q) { return size_of(p) > size_of(q); });
        std::printf("[ COMPOUND ] rows of class \"%s\" with both converted (worst first, %zu in all):\n",
                    class_name(shown_class), differing.size());
        for (size_t n = 0; n < differing.size() && n < 20; ++n) {
            const point_result& r = *differing[n];
            std::printf("[ DIFFER   ] %-14s %lld -> %lld at (%.6f, %.6f) given (%.4f, %.4f, %.1f): ours (%.6f, %.6f, "
                        "%.4f) PROJ (%.6f, %.6f, %.4f): %.4f m, height %.4f; ours: %s; PROJ: %s\n",
                        class_name(r.klass), static_cast<long long>(r.from), static_cast<long long>(r.to), r.lon,
                        r.lat, r.x, r.y, given_height, r.ours.x, r.ours.y, r.ours.z, r.px, r.py, r.pz, r.metres,
                        r.height_apart, r.ours.route.c_str(), r.proj_operation.c_str());
        }
    }
    // The heights refused where PROJ converts them through an operation between the two vertical
    // datums, first 20 of each class (those of "PROJ applies an operation" fail the sweep).
    for (const int shown_class : {static_cast<int>(height_refused_proj_applies),
                                  static_cast<int>(height_refused_newer_dataset),
                                  static_cast<int>(height_refused_outside_area)}) {
        std::printf("[ COMPOUND ] heights of class \"%s\" (first 20):\n", class_name(shown_class));
        size_t refused_shown = 0;
        for (const point_result& r : results) {
            if (r.klass == shown_class && refused_shown++ < 20) {
                std::printf("[ REFUSED  ] %lld -> %lld at (%.6f, %.6f): ours: %s; PROJ (height %.4f): %s%s%s\n",
                            static_cast<long long>(r.from), static_cast<long long>(r.to), r.lon, r.lat,
                            r.ours.text.c_str(), r.pz, r.proj_operation.c_str(),
                            r.proj_newer_operation.empty() ? "" : "; not in the dataset: ",
                            r.proj_newer_operation.c_str());
            }
        }
    }
    // The points only one side converted, first 20 (heights refused where PROJ applies an operation
    // fail the sweep; the others are for reading).
    std::printf("[ COMPOUND ] points only one side converted (first 20):\n");
    size_t shown = 0;
    for (const point_result& r : results) {
        if ((r.klass == ours_only || r.klass == proj_only || r.klass == height_refused_proj_applies ||
             (r.klass == proj_ballpark && !r.ours.converted)) &&
            shown++ < 20) {
            std::printf("[ ONE SIDE ] %-14s %lld -> %lld at (%.6f, %.6f): ours status %d%s%s; PROJ %s\n",
                        class_name(r.klass), static_cast<long long>(r.from), static_cast<long long>(r.to), r.lon,
                        r.lat, r.ours.status, r.ours.text.empty() ? "" : " ", r.ours.text.c_str(),
                        r.proj_converted ? r.proj_operation.c_str() : "failed");
        }
    }

    EXPECT_TRUE(violations.empty()) << violations.size() << " (a)/(c) violations (see [ VIOLATION] lines)";
    EXPECT_TRUE(height_changes.empty()) << height_changes.size()
                                        << " heights changed between equal vertical systems (see [ HEIGHT   ] lines)";
    EXPECT_EQ(counts[differ], 0u) << "points that differ from PROJ by more than 1 cm (see [ DIFFER   ] lines)";
    EXPECT_EQ(counts[height_refused_proj_applies], 0u)
        << "heights refused where PROJ applies an operation between the two vertical datums (see [ ONE SIDE ] lines)";
#endif
}
