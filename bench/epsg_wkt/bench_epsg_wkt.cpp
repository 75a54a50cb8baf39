// The EPSG manager against PROJ on the same systems: an EPSG code to WKT text (get_crs_wkt, with
// its text cache and with it emptied, against proj_create of "EPSG:<code>" and proj_as_wkt in
// WKT 1, PROJ keeping its own object cache), the identification of an ESRI
// WKT text (identify_crs_text against proj_create and proj_identify, what projinfo --identify
// calls), and the full catalogue export.
#include "geo2/epsg/epsg_manager.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace epsg = Vexlo::geo2::epsg_db;

std::filesystem::path build_dir()
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / VEXLO_EPSG_BUILD_DIR).lexically_normal();
}

epsg::epsg_manager& manager()
{
    static epsg::epsg_manager m((build_dir() / epsg::dataset_file_name).string());
    return m;
}

// Geographic, projected (several methods), compound and vertical systems.
const std::vector<int64_t> codes = {4326, 4230, 4277, 4289, 32631, 27700, 28992, 2056, 3857, 3395,
                                    2154, 25832, 2263, 26910, 3031, 7415, 5714, 5709, 31467, 23031};

// ESRI texts of the same projected systems (what projinfo writes), built once with PROJ.
std::vector<std::string> esri_texts()
{
    std::vector<std::string> texts;
    PJ_CONTEXT* ctx = proj_context_create();
    for (const int64_t code : codes) {
        PJ* crs = proj_create(ctx, ("EPSG:" + std::to_string(code)).c_str());
        if (crs == nullptr) {
            continue;
        }
        if (proj_get_type(crs) == PJ_TYPE_PROJECTED_CRS) {
            if (const char* wkt = proj_as_wkt(ctx, crs, PJ_WKT1_ESRI, nullptr)) {
                texts.emplace_back(wkt);
            }
        }
        proj_destroy(crs);
    }
    proj_context_destroy(ctx);
    return texts;
}

void BM_epsg_code_to_wkt(benchmark::State& state)
{
    auto& m = manager();
    if (!m.is_open()) {
        state.SkipWithError(m.last_error.c_str());
        return;
    }
    for (auto _ : state) {
        for (const int64_t code : codes) {
            std::string errors;
            benchmark::DoNotOptimize(m.get_crs_wkt(code, false, 0, errors));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}

// The same with the manager's text cache emptied before each round: every text built from the
// dataset's rows.
void BM_epsg_code_to_wkt_uncached(benchmark::State& state)
{
    auto& m = manager();
    for (auto _ : state) {
        m.set_name_style(m.name_style);
        for (const int64_t code : codes) {
            std::string errors;
            benchmark::DoNotOptimize(m.get_crs_wkt(code, false, 0, errors));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}

// The baseline: PROJ building the same systems from its database and writing them as WKT 1.
void BM_proj_code_to_wkt(benchmark::State& state)
{
    PJ_CONTEXT* ctx = proj_context_create();
    for (auto _ : state) {
        for (const int64_t code : codes) {
            PJ* crs = proj_create(ctx, ("EPSG:" + std::to_string(code)).c_str());
            if (crs != nullptr) {
                benchmark::DoNotOptimize(proj_as_wkt(ctx, crs, PJ_WKT1_GDAL, nullptr));
                proj_destroy(crs);
            }
        }
    }
    proj_context_destroy(ctx);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}

void BM_epsg_identify_esri(benchmark::State& state)
{
    auto& m = manager();
    static const std::vector<std::string> texts = esri_texts();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            epsg::crs_identification result;
            benchmark::DoNotOptimize(m.identify_crs_text(text, result));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

// The baseline: PROJ parsing the text and identifying it against its EPSG tables.
void BM_proj_identify_esri(benchmark::State& state)
{
    static const std::vector<std::string> texts = esri_texts();
    PJ_CONTEXT* ctx = proj_context_create();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            PJ* crs = proj_create(ctx, text.c_str());
            if (crs != nullptr) {
                int* confidence = nullptr;
                PJ_OBJ_LIST* list = proj_identify(ctx, crs, "EPSG", nullptr, &confidence);
                benchmark::DoNotOptimize(list);
                proj_int_list_destroy(confidence);
                proj_list_destroy(list);
                proj_destroy(crs);
            }
        }
    }
    proj_context_destroy(ctx);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

void BM_catalogue_export(benchmark::State& state)
{
    auto& m = manager();
    const std::string file =
        (std::filesystem::temp_directory_path() / ("bench_catalogue." + std::to_string(::getpid()))).string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.export_coordinate_system_file(file));
    }
    std::filesystem::remove(file);
}

} // namespace

BENCHMARK(BM_epsg_code_to_wkt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_epsg_code_to_wkt_uncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_proj_code_to_wkt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_epsg_identify_esri)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_proj_identify_esri)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_catalogue_export)->Unit(benchmark::kMillisecond);
