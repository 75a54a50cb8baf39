// What the comparisons of both geodesy libraries on the host's set-up records share: a projection
// as its records hold it and the records written from it, and PROJ through its C API, the
// oracle they are held against.
#pragma once

#include "geo2/items/position_item.h"
#include "geo2/setup_records/record_map.h"
#include "geo2/setup_records/tests/record_builders.h"

#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace geodesy_projection_records {

using namespace Vexlo::geo2::db;
using Vexlo::geo2::point3;

// A projection as its records hold it (angles in degrees; lengths in metres here, the records
// take them in the projection's unit).
struct Projection {
    int32_t kind = 1;
    double lat0 = 0.0;
    double lon0 = 0.0;
    double fe = 0.0;
    double fn = 0.0;
    double k = 1.0;
    double sp1 = 0.0; // standard parallels; the stereographic's parallel; the equirectangular's
    double sp2 = 0.0;
    double azimuth = 0.0; // degrees
    double gamma = 0.0;   // degrees
    double h0 = 0.0;      // the tangent plane's height, metres
    double theta = 0.0;   // the tangent plane's orientation, degrees
    double radius = 0.0;  // the equirectangular's sphere, metres
};

// The projection record (RecId 16) and the kind's parameter record, in a projection unit of
// `unit` metres, with the grid correction's shift id and type.
inline void AddProjectionRecords(geodetic_record_map& m, const Projection& p, double unit, int16_t correction_id,
                                 int16_t correction_type)
{
    namespace b = setup_record_builders;
    const double u = unit;
    std::string head = b::projection(p.kind, "projection kind " + std::to_string(p.kind), u);
    put_field(head, 76, correction_id);
    put_field(head, 78, correction_type);
    m[rec_projection].push_back(head);
    std::string q;
    switch (p.kind) {
    case 1: case 2: case 3: case 4: case 23:
        q = zero_record(rec_tm);
        if (p.kind == 1 || p.kind == 2) {
            put_field(q, 0, static_cast<int32_t>(std::lround((p.lon0 + 183.0) / 6.0)));
        }
        b::angle(q, 4, p.lat0, true);
        b::angle(q, 20, p.lon0, false);
        put_field(q, 40, p.fn / u);
        put_field(q, 48, p.fe / u);
        put_field(q, 56, p.k);
        m[rec_tm].push_back(q);
        return;
    case 5: case 20: case 6: case 21: case 22: case 19: case 8:
        q = zero_record(rec_lambert);
        b::angle(q, 0, p.sp1, true);
        b::angle(q, 16, p.sp2, true);
        b::angle(q, 32, p.lat0, true);
        b::angle(q, 48, p.lon0, false);
        put_field(q, 64, p.fn / u);
        put_field(q, 72, p.fe / u);
        put_field(q, 80, p.k);
        m[rec_lambert].push_back(q);
        return;
    case 7: case 11: case 17:
        q = zero_record(rec_mercator);
        b::angle(q, 0, p.lat0, true);
        b::angle(q, 16, p.lon0, false);
        put_field(q, 32, p.fn / u);
        put_field(q, 40, p.fe / u);
        put_field(q, 48, p.k);
        m[rec_mercator].push_back(q);
        return;
    case 9: case 13:
        q = zero_record(rec_oblique);
        b::angle(q, 0, p.lat0, true);
        b::angle(q, 16, p.lon0, false);
        put_field(q, 64, p.azimuth);
        put_field(q, 72, p.gamma);
        put_field(q, 80, p.fn / u);
        put_field(q, 88, p.fe / u);
        put_field(q, 96, p.k);
        m[rec_oblique].push_back(q);
        return;
    case 12:
        q = zero_record(rec_tangent);
        b::angle(q, 0, p.lat0, true);
        b::angle(q, 16, p.lon0, false);
        put_field(q, 32, p.h0 / u);
        put_field(q, 40, p.theta);
        put_field(q, 48, p.fn / u);
        put_field(q, 56, p.fe / u);
        put_field(q, 64, p.k);
        m[rec_tangent].push_back(q);
        return;
    case 10: case 18:
        q = zero_record(rec_stereographic);
        b::angle(q, 0, p.lat0, true);
        b::angle(q, 16, p.lon0, false);
        put_field(q, 32, p.fn / u);
        put_field(q, 40, p.fe / u);
        put_field(q, 48, p.k);
        b::angle(q, 56, p.sp1, true);
        m[rec_stereographic].push_back(q);
        return;
    case 15: case 16:
        q = zero_record(rec_rectangular);
        b::angle(q, 0, p.lat0, true);
        b::angle(q, 16, p.lon0, false);
        put_field(q, 32, p.fn / u);
        put_field(q, 40, p.fe / u);
        put_field(q, 48, p.k);
        b::angle(q, 56, p.sp1, true);
        put_field(q, 88, p.radius / u);
        m[rec_rectangular].push_back(q);
        return;
    default:
        return;
    }
}

// Seeded draws.
class Draw {
public:
    explicit Draw(uint64_t seed) : rng_(seed) {}
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int32_t Integer(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
    bool Chance(double p) { return Uniform(0.0, 1.0) < p; }
    template <class T>
    const T& Pick(const std::vector<T>& list)
    {
        return list[static_cast<size_t>(Integer(0, static_cast<int32_t>(list.size()) - 1))];
    }

private:
    std::mt19937_64 rng_;
};

// ---- PROJ through its C API ----

struct PjRelease {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using PjPtr = std::unique_ptr<PJ, PjRelease>;

inline PJ_CONTEXT* Context()
{
    static PJ_CONTEXT* const context = [] {
        PJ_CONTEXT* c = proj_context_create();
        proj_log_level(c, PJ_LOG_NONE);
        return c;
    }();
    return context;
}

// A PROJ pipeline made once and run on many points.
class ProjPipeline {
public:
    explicit ProjPipeline(const std::string& pipeline) : p_(proj_create(Context(), pipeline.c_str()))
    {
        if (!p_) {
            ADD_FAILURE() << "PROJ does not take " << pipeline;
        }
    }
    // (x, y, z) at an epoch (decimal year: what a time-dependent Helmert step evaluates its rates
    // at); nullopt where PROJ gives no finite point.
    std::optional<point3> Run(const point3& in, bool inverse = false, double epoch = 0.0) const
    {
        if (!p_) {
            return std::nullopt;
        }
        proj_errno_reset(p_.get());
        const PJ_COORD c = proj_trans(p_.get(), inverse ? PJ_INV : PJ_FWD, proj_coord(in.x, in.y, in.z, epoch));
        if (proj_errno(p_.get()) != 0 || !std::isfinite(c.xyz.x) || !std::isfinite(c.xyz.y)) {
            return std::nullopt;
        }
        return point3{c.xyz.x, c.xyz.y, c.xyz.z};
    }

private:
    PjPtr p_;
};

// One point through a PROJ pipeline.
inline std::optional<point3> Through(const std::string& pipeline, const point3& in, bool inverse = false,
                                     double epoch = 0.0)
{
    return ProjPipeline(pipeline).Run(in, inverse, epoch);
}

// A number as PROJ's parameters take it.
inline std::string Number(double v)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace geodesy_projection_records
