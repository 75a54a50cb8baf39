// A long comparison, outside the regular runs, of chains with geocentric and three-dimensional
// geographic systems against PROJ's C API. For every pair of geographic 2D systems that the EPSG
// dataset links by a non-deprecated transformation, and whose datums have geographic 3D and
// geocentric systems too (their "twins"), six pairs are derived: 3D -> 3D both ways, geocentric
// -> geocentric, 2D -> 3D, 3D -> 2D and 2D -> geocentric. Each is converted at random points
// (with random heights) inside the transformation's area of use.
//
// PROJ's reference: its own conversion of the pair, except with a geocentric side, where it runs
// the legs through the 3D twins (the conversion into the source's 3D twin, the 3D pair, the
// conversion out of the target's 3D twin): PROJ 9.1 chooses, for a pair with a geocentric side,
// other operations than for the twins at some points (see chain_ellipsoidal_test.cpp), and the
// geocentric conversions are exact.
//
// Every point is classed by its 3D distance: both converted within 1 cm ("agree") or further
// apart ("differ"); status 0 with the point unchanged where PROJ moves it ("unchanged but OK");
// only the chain converted ("ours only"); only PROJ ("PROJ only": the chain converts nothing
// outside the operations' areas, PROJ falls back to a ballpark); neither ("both fail"). A point
// whose 2D pair (the twins' 2D systems, the same direction) does not agree with PROJ either is
// "as the 2D pair": the 2D sweep (chain_sweep_test.cpp) explains those. "2D side's height": a
// pair of a 2D and a 3D (or geocentric) system, the same position within 1 cm, the chain keeping
// the height as given and PROJ moving it: PROJ keeps a 2D side's height through operations of the
// 2D domain but not through those it runs on geocentric coordinates (GDA94 <-> GDA2020 through
// ITRF2014, ONGD14 to WGS 84 (1)); the chain never moves the height of a system that has none.
// "explained": the operations listed in explained_differences, with their reasons. "lost from
// 2D": the chain of the 2D pair converts the point, this one does not. The test fails on "lost
// from 2D", and on "differ", "unchanged but OK" and "ours only" where the 2D pair agrees.
//
// Run (a Release build is much faster than the sanitizer build):
//   VEXLO_CHAIN_SWEEP=1 geo2_chains_tests --gtest_filter='ChainSweep.Ellipsoidal*'
// with VEXLO_CHAIN_SWEEP_POINTS (points per transformation, 3), VEXLO_CHAIN_SWEEP_SEED and
// VEXLO_CHAIN_SWEEP_PAIRS (2D pairs, e.g. 4230-4326) as for the 2D sweep.
#include "geo2/chains/reference_chain.h"
#include "geo2/epsg/sql_statement.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_PROJ_API
#include "geo2/epsg/tests/proj_api_oracle.h"
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlo::geo2;

namespace ellipsoidal_sweep {

constexpr double agreement_metres = 0.01;

enum kind { three_d, three_d_back, geocentric, two_to_three, three_to_two, two_to_geocentric, kind_count };
const char* const kind_names[kind_count] = {"3D -> 3D",        "3D -> 3D (back)", "geocentric -> geocentric",
                                            "2D -> 3D",        "3D -> 2D",        "2D -> geocentric"};

enum outcome { agree, differ, unchanged_ok, ours_only, proj_only, both_fail, as_2d, height_2d, explained, lost,
               outcome_count };
const char* const outcome_names[outcome_count] = {"agree",          "differ",           "unchanged but OK",
                                                  "ours only",      "PROJ only",        "both fail",
                                                  "as the 2D pair", "2D side's height", "explained",
                                                  "lost from 2D"};

// Differences explained one by one: the chain's operation at the point, and why PROJ differs.
struct explained_difference {
    int64_t operation;
    const char* reason;
};
constexpr explained_difference explained_differences[] = {
    {-7377, "PROJ 9.1 finds ONGD14 to WGS 84 (1) (0.1 m, registered on the geocentric systems) only from ONGD14; "
            "towards ONGD14 it takes the reverse of (2), 2 m, a null shift: 1.27 m apart"},
};

std::string env_text(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The twins of one geographic 2D system of Greenwich longitudes in degrees.
struct twins {
    int64_t two = 0;
    int64_t three = 0;
    int64_t centric = 0;
};

struct pair_row {
    twins a;
    twins b;
    std::vector<std::array<double, 3>> points; // Greenwich longitude, latitude (degrees), height
};

epsg_db::epsg_manager& sweep_dataset()
{
    static epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

int64_t base_of(int64_t code)
{
    epsg_db::sql_statement query(sweep_dataset().handle(),
                                 "SELECT base_crs_code FROM epsg_coordinatereferencesystem "
                                 "WHERE coord_ref_sys_code = ?1 AND base_crs_code IS NOT NULL");
    return query.ok() && query.bind(1, code) && query.step() ? query.column_int(0) : 0;
}

// The twins of a 2D system, when it has both and counts Greenwich longitudes in degrees.
bool find_twins(int64_t code, twins& out)
{
    out.two = code;
    out.three = base_of(code);
    out.centric = out.three != 0 ? base_of(out.three) : 0;
    if (out.three == 0 || out.centric == 0 || sweep_dataset().get_crs_kind(out.three) != "geographic 3D" ||
        sweep_dataset().get_crs_kind(out.centric) != "geocentric") {
        return false;
    }
    std::string errors;
    const wkt_reference_system system(&sweep_dataset(), sweep_dataset().get_crs_wkt(code, false, 0, errors));
    return system.valid() && system.prime_meridian() == 0.0 &&
           std::fabs(system.horizontal_unit().factor - 0.017453292519943295) < 1e-15;
}

// The unordered pairs of 2D systems with their points, drawn in each transformation's box.
std::vector<pair_row> sweep_pairs(int points, uint64_t seed, const std::set<std::pair<int64_t, int64_t>>& only)
{
    epsg_db::sql_statement query(
        sweep_dataset().handle(),
        "SELECT o.coord_op_code, o.source_crs_code, o.target_crs_code, e.bbox_west_bound_lon, e.bbox_east_bound_lon, "
        "e.bbox_south_bound_lat, e.bbox_north_bound_lat FROM epsg_coordoperation o "
        "JOIN epsg_coordinatereferencesystem s ON s.coord_ref_sys_code = o.source_crs_code "
        "JOIN epsg_coordinatereferencesystem t ON t.coord_ref_sys_code = o.target_crs_code "
        "JOIN epsg_usage u ON u.object_table_name = 'epsg_coordoperation' AND u.object_code = o.coord_op_code "
        "JOIN epsg_extent e ON e.extent_code = u.extent_code "
        "WHERE o.coord_op_type = 'transformation' AND o.deprecated = 0 AND s.coord_ref_sys_kind = 'geographic 2D' "
        "AND t.coord_ref_sys_kind = 'geographic 2D' AND e.bbox_west_bound_lon IS NOT NULL "
        "ORDER BY o.coord_op_code, u.usage_code");
    std::map<std::pair<int64_t, int64_t>, pair_row> pairs;
    std::map<int64_t, twins> known;
    std::set<int64_t> without;
    int64_t last = 0;
    while (query.ok() && query.step()) {
        const int64_t code = query.column_int(0);
        if (code == last) {
            continue; // the first usage's area
        }
        last = code;
        const int64_t a = std::min(query.column_int(1), query.column_int(2));
        const int64_t b = std::max(query.column_int(1), query.column_int(2));
        if (!only.empty() && only.count({a, b}) == 0) {
            continue;
        }
        twins ta;
        twins tb;
        for (const auto& [c, t] : {std::pair<int64_t, twins*>{a, &ta}, {b, &tb}}) {
            if (known.count(c) != 0) {
                *t = known[c];
            } else if (without.count(c) == 0) {
                if (find_twins(c, *t)) {
                    known[c] = *t;
                } else {
                    *t = twins();
                    without.insert(c);
                }
            }
        }
        if (ta.three == 0 || tb.three == 0) {
            continue;
        }
        pair_row& row = pairs[{a, b}];
        row.a = ta;
        row.b = tb;
        std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                               static_cast<uint32_t>(code)};
        std::mt19937_64 random(sequence);
        const double west = query.column_double(3);
        double east = query.column_double(4);
        east = east < west ? east + 360.0 : east;
        std::uniform_real_distribution<double> lon(west, east);
        std::uniform_real_distribution<double> lat(query.column_double(5), query.column_double(6));
        std::uniform_real_distribution<double> height(-50.0, 2000.0);
        for (int i = 0; i < points; ++i) {
            double x = lon(random);
            x = x > 180.0 ? x - 360.0 : x;
            const double y = lat(random);
            row.points.push_back({x, y, height(random)});
        }
    }
    std::vector<pair_row> rows;
    for (auto& entry : pairs) {
        rows.push_back(std::move(entry.second));
    }
    return rows;
}

#if VEXLO_HAVE_PROJ_API
// PROJ's first choice between two codes, in three dimensions; the same code is no conversion.
struct proj_pairs {
    bool convert(int64_t from, int64_t to, double& x, double& y, double& z) const
    {
        return from == to || proj_api_oracle::crs_to_crs_point("EPSG:" + std::to_string(from),
                                                               "EPSG:" + std::to_string(to), x, y, z);
    }
};
#endif

struct chain_cache {
    std::map<std::pair<int64_t, int64_t>, std::unique_ptr<wkt_transformation_chain>> chains;

    wkt_transformation_chain* get(int64_t from, int64_t to)
    {
        std::unique_ptr<wkt_transformation_chain>& chain = chains[{from, to}];
        if (!chain) {
            std::string errors;
            const wkt_reference_system source(&sweep_dataset(), sweep_dataset().get_crs_wkt(from, false, 0, errors));
            const wkt_reference_system target(&sweep_dataset(), sweep_dataset().get_crs_wkt(to, false, 0, errors));
            chain = std::make_unique<wkt_transformation_chain>(&sweep_dataset(), source, target);
        }
        return chain->built() ? chain.get() : nullptr;
    }
};

// Metres between two results: geocentric directly, geographic by a local metric with the height.
double apart(bool geocentric_target, const double a[3], const double b[3])
{
    if (geocentric_target) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
    const double dlon = std::remainder(a[0] - b[0], 360.0);
    const double horizontal = std::hypot(dlon * std::cos(b[1] * M_PI / 180.0) * 111320.0, (a[1] - b[1]) * 110574.0);
    return std::hypot(horizontal, a[2] - b[2]);
}

struct failure_line {
    int kind;
    int64_t from;
    int64_t to;
    double point[3];
    int outcome;
    double distance;
    int64_t operation;
};

} // namespace ellipsoidal_sweep

TEST(ChainSweep, EllipsoidalTwinsAgreeWithProj)
{
    using namespace ellipsoidal_sweep;
    if (env_text("VEXLO_CHAIN_SWEEP") != "1") {
        GTEST_SKIP() << "set VEXLO_CHAIN_SWEEP=1 to run the sweep of geocentric and 3D pairs";
    }
    if (!vexlo_test::oracle_present(VEXLO_HAVE_PROJ_API != 0, "PROJ's C API (package libproj-dev)")) {
        return;
    }
#if VEXLO_HAVE_PROJ_API
    int points = 3;
    if (const std::string text = env_text("VEXLO_CHAIN_SWEEP_POINTS"); !text.empty()) {
        points = std::max(1, std::atoi(text.c_str()));
    }
    uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000ULL;
    if (const std::string text = env_text("VEXLO_CHAIN_SWEEP_SEED"); !text.empty()) {
        seed = std::strtoull(text.c_str(), nullptr, 10);
    }
    std::set<std::pair<int64_t, int64_t>> only;
    std::stringstream list(env_text("VEXLO_CHAIN_SWEEP_PAIRS"));
    for (std::string item; std::getline(list, item, ',');) {
        long long a = 0;
        long long b = 0;
        if (std::sscanf(item.c_str(), "%lld-%lld", &a, &b) == 2) {
            only.insert({std::min<int64_t>(a, b), std::max<int64_t>(a, b)});
        }
    }
    std::printf("[  SWEEP   ] geocentric and 3D pairs, seed %llu (repeat with VEXLO_CHAIN_SWEEP_SEED=%llu)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    const auto started = std::chrono::steady_clock::now();
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    const std::vector<pair_row> rows = sweep_pairs(points, seed, only);
    ASSERT_FALSE(rows.empty()) << "no pair of geographic 2D systems with 3D and geocentric twins";

    proj_pairs proj;
    chain_cache chains;
    int counts[kind_count][outcome_count] = {};
    std::vector<failure_line> failures;
    size_t pair_count = 0;
    for (const pair_row& row : rows) {
        for (const bool reversed : {false, true}) {
            const twins& s = reversed ? row.b : row.a;
            const twins& t = reversed ? row.a : row.b;
            ++pair_count;
            // The derived pairs: (from, to, the 3D twins PROJ's reference goes through, or 0).
            struct derived {
                int kind;
                int64_t from;
                int64_t to;
                int64_t via_from;
                int64_t via_to;
            };
            const derived pairs[] = {
                {reversed ? three_d_back : three_d, s.three, t.three, 0, 0},
                {geocentric, s.centric, t.centric, s.three, t.three},
                {two_to_three, s.two, t.three, 0, 0},
                {three_to_two, s.three, t.two, 0, 0},
                {two_to_geocentric, s.two, t.centric, s.two, t.three},
            };
            for (const std::array<double, 3>& p : row.points) {
                // The 2D pair at the point: agrees with PROJ within 1 cm, or not.
                bool two_d_agrees = false;
                bool two_d_converted = false;
                if (wkt_transformation_chain* chain = chains.get(s.two, t.two)) {
                    double a[3] = {p[0], p[1], 0.0};
                    double b[3] = {p[0], p[1], 0.0};
                    const bool ours = chain->transform_point(a[0], a[1], a[2]) && chain->status_code() == 0;
                    const bool theirs = proj.convert(s.two, t.two, b[0], b[1], b[2]);
                    a[2] = b[2] = 0.0;
                    two_d_agrees = ours && theirs && apart(false, a, b) < agreement_metres;
                    two_d_converted = ours;
                }
                bool two_d_height = false;
                for (const derived& d : pairs) {
                    // The point in the source system (a conversion inside its datum).
                    double given[3] = {p[0], p[1], p[2]};
                    const bool geocentric_source = d.from == s.centric;
                    const bool geocentric_target = d.to == t.centric;
                    if (geocentric_source && !proj.convert(s.three, s.centric, given[0], given[1], given[2])) {
                        continue;
                    }
                    double ours[3] = {given[0], given[1], given[2]};
                    wkt_transformation_chain* chain = chains.get(d.from, d.to);
                    const bool converted = chain != nullptr && chain->transform_point(ours[0], ours[1], ours[2]) &&
                                           chain->status_code() == 0;
                    double theirs[3] = {given[0], given[1], given[2]};
                    auto leg = [&proj, &theirs](int64_t a, int64_t b) {
                        return proj.convert(a, b, theirs[0], theirs[1], theirs[2]);
                    };
                    const bool reference = d.via_from == 0 ? leg(d.from, d.to)
                                                           : leg(d.from, d.via_from) && leg(d.via_from, d.via_to) &&
                                                                 leg(d.via_to, d.to);
                    double distance = NAN;
                    int result = both_fail;
                    if (converted && reference) {
                        distance = apart(geocentric_target, ours, theirs);
                        const double moved = apart(geocentric_target, given, theirs);
                        const bool unchanged = ours[0] == given[0] && ours[1] == given[1] && ours[2] == given[2];
                        result = distance < agreement_metres       ? agree
                                 : unchanged && moved > agreement_metres ? unchanged_ok
                                                                          : differ;
                    } else if (converted) {
                        result = ours_only;
                    } else if (reference) {
                        result = proj_only;
                    }
                    if (result == differ && (d.kind == two_to_three || d.kind == three_to_two) && ours[2] == given[2]) {
                        const double flat_ours[3] = {ours[0], ours[1], 0.0};
                        const double flat_theirs[3] = {theirs[0], theirs[1], 0.0};
                        if (apart(false, flat_ours, flat_theirs) < agreement_metres) {
                            result = height_2d;
                        }
                    }
                    if (d.kind == two_to_three) {
                        two_d_height = result == height_2d;
                    } else if (d.kind == two_to_geocentric && result == differ && two_d_height) {
                        result = height_2d; // the same point converted to the 3D twin, then to geocentric
                    }
                    if (!converted && two_d_converted) {
                        result = lost; // the 2D pair converts the point, this pair does not
                    }
                    if ((result == differ || result == unchanged_ok || result == ours_only) && !two_d_agrees) {
                        result = as_2d;
                    }
                    if (result == differ && chain != nullptr) {
                        for (const explained_difference& e : explained_differences) {
                            result = e.operation == chain->last_area_operation() ? explained : result;
                        }
                    }
                    ++counts[d.kind][result];
                    if (result == differ || result == unchanged_ok || result == ours_only || result == lost) {
                        failures.push_back({d.kind, d.from, d.to, {p[0], p[1], p[2]}, result, distance,
                                            chain != nullptr ? chain->last_area_operation() : 0});
                    }
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[  SWEEP   ] %zu pairs of 2D systems with twins (both ways), %d points each per transformation, "
                "%.1f s\n",
                pair_count, points, seconds);
    for (const explained_difference& e : explained_differences) {
        std::printf("[  SWEEP   ] explained: chain operation %lld: %s\n", static_cast<long long>(e.operation),
                    e.reason);
    }
    std::printf("[  SWEEP   ] %-26s", "kind");
    for (const char* name : outcome_names) {
        std::printf(" %16s", name);
    }
    std::printf("\n");
    for (int k = 0; k < kind_count; ++k) {
        std::printf("[  SWEEP   ] %-26s", kind_names[k]);
        for (int o = 0; o < outcome_count; ++o) {
            std::printf(" %16d", counts[k][o]);
        }
        std::printf("\n");
    }
    for (size_t i = 0; i < failures.size() && i < 40; ++i) {
        const failure_line& f = failures[i];
        std::printf("[  SWEEP   ] %s %lld -> %lld at (%.6f, %.6f, %.1f): %s, %.4f m (chain operation %lld)\n",
                    kind_names[f.kind], static_cast<long long>(f.from), static_cast<long long>(f.to), f.point[0],
                    f.point[1], f.point[2], outcome_names[f.outcome], f.distance, static_cast<long long>(f.operation));
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " points differ from PROJ where the 2D pair agrees";
#endif
}
