// Pairs per second (one forward and one inverse of a point) of the datum step ED50 -> WGS 84 as
// geographic -> geocentric -> seven-parameter Helmert -> geographic, three ways: the composed
// transform, the datum chain of operations, and PROJ's proj_trans_generic on the same pipeline.
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/operation_sequence.h"
#include "geo2/operations/transformation_matrix.h"
#include "testing/counting_new.h"

#include "bench/random_points.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdlib>
#include <random>
#include <vector>

// Every allocation of the program is counted (testing/counting_new.h), so each benchmark can
// report how many happened inside its timed loops (none are expected per point).

using namespace Vexlo::geo2;

namespace {

constexpr size_t point_count = 1000000;
constexpr double deg = 0.017453292519943295;

using points = vexlo_bench::point_columns;

// Built once, on the first call, and shared by the three benchmarks. Each calls it before its
// timed loop, so generating the points is never timed, and the fixed seed gives all of them the
// same points. Results go to a copy, because this set must stay unchanged.
const points& source_points()
{
    static const points p = vexlo_bench::random_points(point_count, 12345, {-10.0, 30.0}, {35.0, 71.0}, {-50.0, 500.0}, deg);
    return p;
}

// Shifts are in metres, rotations in arc-seconds and the scale in parts per million, so 1.2 stands
// for a factor of 1.0000012. The same seven numbers are written out in the PROJ pipeline below;
// change both together or the benchmarks no longer do the same work.
transformation_matrix ed50_to_wgs84()
{
    return transformation_matrix({-89.5, -93.8, -123.1}, {0.0, 0.0, -0.156}, 1.2, unit_meter(), unit_arcsecond(),
                                 unit_part_per_million(), 1, 0);
}

// A pair is one forward and one inverse step, so 3 iterations over 1,000,000 points count as
// 3,000,000 items, not 6,000,000. The test for zero pairs avoids a division by zero when no
// iteration ran.
void report(benchmark::State& state, size_t allocations)
{
    const double pairs = static_cast<double>(state.iterations()) * static_cast<double>(point_count);
    state.SetItemsProcessed(static_cast<int64_t>(pairs));
    state.counters["allocations_per_pair"] = pairs > 0 ? static_cast<double>(allocations) / pairs : 0.0;
}

// The last step is the geographic to geocentric conversion run backwards (+inv), on the target
// ellipsoid. The rotation sign depends on the convention, so +convention has to match the way the
// matrix above reads its rotations.
const char* const pipeline =
    "+proj=pipeline +step +proj=cart +ellps=intl +step +proj=helmert +x=-89.5 +y=-93.8 +z=-123.1 +rx=0 +ry=0 "
    "+rz=-0.156 +s=1.2 +convention=position_vector +exact +step +inv +proj=cart +ellps=WGS84";

void Combine(benchmark::State& state)
{
    const points& in = source_points();
    const auto helmert = ed50_to_wgs84().make_transform();
    // The three steps become one transform object here, and its inverse is derived from it, both
    // before timing starts. The loops then pay for one apply call per point and direction.
    const auto forward = make_geographic_chain(international_1924(), *helmert, default_datum_ellipsoid());
    const auto inverse = forward->inverse();
    points out = in;
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = vexlo_test::allocation_count.load();
        for (size_t i = 0; i < point_count; ++i) {
            const point3 p = forward->apply({in.x[i], in.y[i], in.z[i]});
            out.x[i] = p.x;
            out.y[i] = p.y;
            out.z[i] = p.z;
        }
        for (size_t i = 0; i < point_count; ++i) {
            // The inverse takes the forward results, not the source points. Reading and writing
            // the same slot works because all three coordinates are read before any is
            // overwritten.
            const point3 p = inverse->apply({out.x[i], out.y[i], out.z[i]});
            out.x[i] = p.x;
            out.y[i] = p.y;
            out.z[i] = p.z;
        }
        // Nothing reads the results afterwards, so these two calls keep the compiler from dropping
        // the stores as dead work.
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    report(state, allocations);
}
BENCHMARK(Combine)->Unit(benchmark::kMillisecond);

// The same step through the datum chain: datum operation, transformation operation, datum
// operation, with the caches and position matching a coordinate manager runs.
class chain_owner : public operation_owner {
public:
    // Plain pointers, not owned here. Lookups ask the operations in the order they were added and
    // return the first match, or null if none answers.
    std::vector<operation*> ops;
    error_policy policy{0};
    operation* find_operation(int32_t kind, uint32_t form, int32_t node) override
    {
        for (auto* op : ops) {
            if (auto* f = op->find(kind, form, node)) {
                return f;
            }
        }
        return nullptr;
    }
    operation* find_operation(int32_t kind, uint32_t form, const std::string& name) override
    {
        for (auto* op : ops) {
            if (auto* f = op->find(kind, form, name)) {
                return f;
            }
        }
        return nullptr;
    }
    // Lookups by these keys find nothing in this owner; only the three searches over ops can
    // return an operation.
    operation* find_operation(uint32_t, int32_t) override { return nullptr; }
    operation* find_operation(uint32_t, const std::string&) override { return nullptr; }
    operation* find_operation(int32_t kind, int32_t node) override
    {
        for (auto* op : ops) {
            if (auto* f = op->find(kind, node)) {
                return f;
            }
        }
        return nullptr;
    }
    operation* find_operation(int32_t, const std::string&) override { return nullptr; }
    // The owner converts nothing itself: a position passed to either transform overload comes back
    // unchanged.
    void transform(position_item&, int32_t, uint32_t) override {}
    void transform(position_item&, const std::string&, uint32_t) override {}
    // Both setters ignore their argument, so the outside and input policies stay the single value
    // set at construction.
    void set_outside_policy(const error_policy&) override {}
    const error_policy& outside_policy() const override { return policy; }
    void set_input_policy(const error_policy&) override {}
    const error_policy& input_policy() const override { return policy; }
};

void DatumChain(benchmark::State& state)
{
    const points& in = source_points();
    geodetic_datum ed50("ED50", international_1924(), greenwich());
    geodetic_datum wgs = wgs84_datum();
    transformation_matrix helmert = ed50_to_wgs84();
    chain_owner owner;
    operation* a = ed50.build();
    operation* b = wgs.build();
    operation* t = helmert.build();
    // The node numbers tie the chain together: ED50 is node 0, WGS 84 is node 1, and the
    // transformation leads from 0 to 1. The two chains and the positions below use the same
    // numbers.
    a->set_node(0);
    b->set_node(1);
    t->set_nodes(0, 1, false);
    for (operation* op : {a, t, b}) {
        op->set_owner(&owner);
        owner.ops.push_back(op);
    }
    datum_transformation forward(0, 1), backward(1, 0);
    for (operation* op : {a, t, b}) {
        forward.add(op);
    }
    // The same three operation objects serve both directions; only their order is reversed, so any
    // state they hold is shared by the two chains.
    for (operation* op : {b, t, a}) {
        backward.add(op);
    }
    points out = in;
    position_item p("", 0, kind_geographic_radians);
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = vexlo_test::allocation_count.load();
        for (size_t i = 0; i < point_count; ++i) {
            // One position is reused for all points and run leaves its result in it, so node and
            // kind are set again each time to say what the new coordinates are. The way back
            // starts at node 1 instead.
            p.node_id = 0;
            p.kind = kind_geographic_radians;
            p.store({in.x[i], in.y[i], in.z[i]});
            forward.run(p, 1, kind_geographic_radians);
            out.x[i] = p.point.x;
            out.y[i] = p.point.y;
            out.z[i] = p.point.z;
        }
        for (size_t i = 0; i < point_count; ++i) {
            p.node_id = 1;
            p.kind = kind_geographic_radians;
            p.store({out.x[i], out.y[i], out.z[i]});
            backward.run(p, 0, kind_geographic_radians);
            out.x[i] = p.point.x;
            out.y[i] = p.point.y;
            out.z[i] = p.point.z;
        }
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    report(state, allocations);
}
BENCHMARK(DatumChain)->Unit(benchmark::kMillisecond);

void Proj(benchmark::State& state)
{
    const points& in = source_points();
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, pipeline);
    // Only the context exists at this point, so it alone is released. After SkipWithError the
    // function must return without entering the timed loop.
    if (!p) {
        state.SkipWithError("PROJ could not create the pipeline");
        proj_context_destroy(context);
        return;
    }
    points out = in;
    // Each round runs forward and back over the same arrays, as the other two do.
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = vexlo_test::allocation_count.load();
        // Converts the three columns in place. Each stride is one double because x, y and z are
        // separate arrays, and the null fourth column with count 0 means the points carry no time.
        proj_trans_generic(p, PJ_FWD, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        proj_trans_generic(p, PJ_INV, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    report(state, allocations);
    // The operation was created in this context, so it is destroyed first.
    proj_destroy(p);
    proj_context_destroy(context);
}
BENCHMARK(Proj)->Unit(benchmark::kMillisecond);

} // namespace
