// PROJ through its C API as the oracle of the whole-dataset comparisons: one context for the
// test program, so that proj.db is opened once instead of once per system by a projinfo or cs2cs
// process (which made those comparisons take minutes under the sanitizers).
#pragma once

#include "testing/oracle.h"

#include <proj.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace proj_api_oracle {

struct pj_release {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using pj_ptr = std::unique_ptr<PJ, pj_release>;

// The program's context; PROJ's messages stay off the test output.
inline PJ_CONTEXT* context()
{
    static PJ_CONTEXT* const ctx = [] {
        PJ_CONTEXT* c = proj_context_create();
        proj_log_level(c, PJ_LOG_NONE);
        // "+init=epsg:<code>" as cs2cs takes it (the legacy init rules: longitude-latitude and
        // easting-northing order).
        proj_context_use_proj4_init_rules(c, 1);
        return c;
    }();
    return ctx;
}

// The comparisons over the dataset take every n-th row (by code order) of what they compare, a
// sample spread over the whole dataset that keeps the default run short under the sanitizers;
// with VEXLO_EPSG_WHOLE_DATASET=1 (the test geo2_epsg_whole_dataset, built with
// -DVEXLO_LONG_TESTS=ON) they take every row.
inline int sample_stride(int default_stride)
{
    const char* whole = std::getenv("VEXLO_EPSG_WHOLE_DATASET");
    return whole != nullptr && std::string(whole) == "1" ? 1 : default_stride;
}

// Whether PROJ's database is there (package proj-data); a failure of the test otherwise.
inline bool present()
{
    const char* db = proj_context_get_database_path(context());
    return vexlo_test::oracle_present(db != nullptr && vexlo_test::file_available(db), "PROJ's proj.db (package proj-data)");
}

// The system of an EPSG code as WKT 1 of the flavour (PJ_WKT1_GDAL or PJ_WKT1_ESRI) on one line,
// as `projinfo EPSG:<code> -o WKT1_GDAL --single-line` writes it; empty when PROJ has none.
inline std::string crs_wkt1(int64_t code, PJ_WKT_TYPE flavour)
{
    const std::string text = std::to_string(code);
    pj_ptr crs(proj_create_from_database(context(), "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs) {
        return std::string();
    }
    const char* const options[] = {"MULTILINE=NO", nullptr};
    const char* wkt = proj_as_wkt(context(), crs.get(), flavour, options);
    return wkt != nullptr ? std::string(wkt) : std::string();
}

// A CRS text as cs2cs takes it: a PROJ string becomes a CRS with "+type=crs".
inline std::string as_crs_text(const std::string& definition)
{
    if (!definition.empty() && definition[0] == '+' && definition.find("+type=crs") == std::string::npos) {
        return definition + " +type=crs";
    }
    return definition;
}

// PROJ's own string of a CRS definition (such as "+init=epsg:8044"); empty when PROJ has none.
inline std::string proj_string(const std::string& definition)
{
    pj_ptr crs(proj_create(context(), as_crs_text(definition).c_str()));
    const char* text = crs ? proj_as_proj_string(context(), crs.get(), PJ_PROJ_5, nullptr) : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

// Converts (x, y) from one CRS to the other as `cs2cs <from> +to <to>` does for "+init=" and
// "+proj=" definitions (longitude before latitude, easting before northing, degrees); nullopt
// where PROJ builds no operation or gives no finite answer (cs2cs's "*").
inline std::optional<std::pair<double, double>> convert(const std::string& from, const std::string& to, double x,
                                                        double y)
{
    pj_ptr source(proj_create(context(), as_crs_text(from).c_str()));
    pj_ptr target(proj_create(context(), as_crs_text(to).c_str()));
    if (!source || !target) {
        return std::nullopt;
    }
    pj_ptr operation(proj_create_crs_to_crs_from_pj(context(), source.get(), target.get(), nullptr, nullptr));
    if (!operation) {
        return std::nullopt;
    }
    pj_ptr ordered(proj_normalize_for_visualization(context(), operation.get()));
    if (!ordered) {
        return std::nullopt;
    }
    PJ_COORD c = proj_coord(x, y, 0.0, HUGE_VAL);
    c = proj_trans(ordered.get(), PJ_FWD, c);
    if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) {
        return std::nullopt;
    }
    return std::make_pair(c.xy.x, c.xy.y);
}

// PROJ's own first choice between two systems (proj_create_crs_to_crs), its axes as PROJ
// normalises them for display (longitude or easting first), made once per pair in the program's
// context; null where PROJ has none.
inline PJ* crs_to_crs(const std::string& from, const std::string& to)
{
    static std::map<std::pair<std::string, std::string>, pj_ptr> made;
    auto found = made.find({from, to});
    if (found == made.end()) {
        const pj_ptr raw(proj_create_crs_to_crs(context(), from.c_str(), to.c_str(), nullptr));
        found = made.emplace(std::make_pair(from, to),
                             pj_ptr(raw ? proj_normalize_for_visualization(context(), raw.get()) : nullptr))
                    .first;
    }
    return found->second.get();
}

// (x, y, z) through PROJ's first choice between the two systems; false, with the point
// unchanged, where PROJ gives no finite point.
inline bool crs_to_crs_point(const std::string& from, const std::string& to, double& x, double& y, double& z)
{
    PJ* operation = crs_to_crs(from, to);
    if (operation == nullptr) {
        return false;
    }
    const PJ_COORD c = proj_trans(operation, PJ_FWD, proj_coord(x, y, z, HUGE_VAL));
    if (!std::isfinite(c.xyz.x) || !std::isfinite(c.xyz.y) || !std::isfinite(c.xyz.z)) {
        return false;
    }
    x = c.xyz.x;
    y = c.xyz.y;
    z = c.xyz.z;
    return true;
}

} // namespace proj_api_oracle
