// Chains between EPSG systems against PROJ on the same pairs:
// - converting points: ED50 / UTM 31N to ETRS89 / UTM 31N (Helmert) and DHDN / Gauss-Kruger zone 3
//   to ETRS89 / UTM 32N (NTv2, BETA2007.gsb), through a ready chain, against proj_trans on the
//   transformation PROJ builds for the same pair;
// - building: reference systems from their WKT and the chain between them, against
//   proj_create_crs_to_crs on one context (both keep their dataset caches between runs).
// The ratio is PROJ's time over the chain's, read from the two rows of a pair.
#include "geo2/chains/reference_chain.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace {

struct pair_setup {
    int64_t from;
    int64_t to;
    double x0, y0;     // south-west of the sampled points, source units
    int64_t operation; // the EPSG transformation (0: the chain's own choice)
};

// The second pair names the NTv2 transformation, which PROJ also takes where the grid is installed.
const pair_setup pairs[] = {{23031, 25831, 400000.0, 5600000.0, 0}, {31467, 25832, 3450000.0, 5600000.0, 15948}};
constexpr int point_count = 10000;

epsg_db::epsg_manager& dataset()
{
    static epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

std::string crs_text(int64_t code)
{
    std::string errors;
    return dataset().get_crs_wkt(code, false, 0, errors);
}

void use_proj_grids()
{
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
}

void points(const pair_setup& p, std::vector<double>& xs, std::vector<double>& ys)
{
    xs.resize(point_count);
    ys.resize(point_count);
    for (int i = 0; i < point_count; ++i) {
        xs[i] = p.x0 + (i % 100) * 1000.0;
        ys[i] = p.y0 + (i / 100) * 1000.0;
    }
}

void chain_convert(benchmark::State& state)
{
    use_proj_grids();
    const pair_setup& p = pairs[state.range(0)];
    wkt_reference_system source(&dataset(), crs_text(p.from));
    wkt_reference_system target(&dataset(), crs_text(p.to));
    wkt_transformation_chain chain(&dataset(), source, target, p.operation);
    if (!chain.built()) {
        state.SkipWithError("chain not built");
        return;
    }
    std::vector<double> xs;
    std::vector<double> ys;
    for (auto _ : state) {
        points(p, xs, ys);
        chain.transform(point_count, xs.data(), ys.data(), nullptr);
        benchmark::DoNotOptimize(xs.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * point_count));
    state.SetLabel(std::to_string(p.from) + " -> " + std::to_string(p.to) + " by EPSG " +
                   std::to_string(chain.operation_code()));
}

void proj_convert(benchmark::State& state)
{
    const pair_setup& p = pairs[state.range(0)];
    PJ_CONTEXT* context = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(context, ("EPSG:" + std::to_string(p.from)).c_str(),
                                     ("EPSG:" + std::to_string(p.to)).c_str(), nullptr);
    PJ* operation = raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr;
    if (operation == nullptr) {
        state.SkipWithError("PROJ built no transformation");
        proj_context_destroy(context);
        return;
    }
    std::vector<double> xs;
    std::vector<double> ys;
    for (auto _ : state) {
        points(p, xs, ys);
        for (int i = 0; i < point_count; ++i) {
            const PJ_COORD c = proj_trans(operation, PJ_FWD, proj_coord(xs[i], ys[i], 0, 0));
            xs[i] = c.xy.x;
            ys[i] = c.xy.y;
        }
        benchmark::DoNotOptimize(xs.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * point_count));
    PJ_PROJ_INFO info = proj_pj_info(operation);
    state.SetLabel(info.description != nullptr ? info.description : "");
    proj_destroy(operation);
    proj_destroy(raw);
    proj_context_destroy(context);
}

void chain_create(benchmark::State& state)
{
    use_proj_grids();
    const pair_setup& p = pairs[state.range(0)];
    const std::string a = crs_text(p.from);
    const std::string b = crs_text(p.to);
    for (auto _ : state) {
        wkt_reference_system source(&dataset(), a);
        wkt_reference_system target(&dataset(), b);
        wkt_transformation_chain chain(&dataset(), source, target, p.operation);
        benchmark::DoNotOptimize(chain.built());
    }
}

void proj_create(benchmark::State& state)
{
    const pair_setup& p = pairs[state.range(0)];
    PJ_CONTEXT* context = proj_context_create();
    const std::string a = "EPSG:" + std::to_string(p.from);
    const std::string b = "EPSG:" + std::to_string(p.to);
    for (auto _ : state) {
        PJ* operation = proj_create_crs_to_crs(context, a.c_str(), b.c_str(), nullptr);
        benchmark::DoNotOptimize(operation);
        proj_destroy(operation);
    }
    proj_context_destroy(context);
}

} // namespace

BENCHMARK(chain_convert)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(proj_convert)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(chain_create)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(proj_create)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
