// Soundings per second through the three transforms the surface grid keeps (map grid to
// geographic on the set-up's datum, WGS 84 geographic to vertical-datum heights through the EGM96
// geoid, WGS 84 geographic to the map grid) on a WGS 84 / UTM zone 31N set-up with the EGM96
// geoid (PROJ's egm96_15.gtx), two ways: coordinate_transform::transform_point, and PROJ's
// proj_trans on the three ready pipelines of the same steps. One sounding is one point through all
// three transforms. Run (one command line):
//   build/release/bench/geo2_coordinate_transform/bench_geo2_coordinate_transform
//     --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "geo2/grids/settings.h"
#include "geo2/resources/coordinate_transform.h"
#include "geo2/wkt/wkt_reader.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <random>
#include <stdexcept>
#include <vector>

using namespace Vexlo::geo2;

namespace {

// Sends one fixed set of 20,000 random soundings through the library's three transforms and
// through three PROJ pipelines. The transforms and pipelines are prepared before the timed loops,
// so the rates cover conversion alone and not parsing or set-up. Each loop adds a coordinate of
// every result to a sum that is handed to DoNotOptimize, which keeps the compiler from dropping
// the work. A further benchmark runs the transforms one at a time to split the total.
constexpr size_t point_count = 20000;

// Holds two unrelated positions, one in map metres and one in degrees, which are drawn separately
// and do not describe the same place. Only the height is shared by all three transforms.
struct sounding {
    double easting, northing, longitude, latitude, height;
};

const std::vector<sounding>& soundings()
{
    // Filled by the first call and kept, so later calls only return the reference and every
    // benchmark sees the same points.
    static const std::vector<sounding> s = [] {
        std::vector<sounding> out(point_count);
        // The fixed seed repeats the same points on each run of a build.
        std::mt19937_64 random(4321);
        // Eastings stay within 200 km of the 500000 central line, and the longitudes below within
        // 2.5 degrees of the central meridian at 3, so both kinds of position lie inside zone 31.
        std::uniform_real_distribution<double> e(300000.0, 700000.0), n(5500000.0, 6200000.0);
        std::uniform_real_distribution<double> lon(0.5, 5.5), lat(50.0, 56.0), h(-40.0, 60.0);
        for (sounding& p : out) {
            // Braced initialisers are evaluated left to right, so the order of the draws is fixed;
            // reordering the fields would change the points.
            p = {e(random), n(random), lon(random), lat(random), h(random)};
        }
        return out;
    }();
    return s;
}

const std::string wgs84 =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],)"
    R"(UNIT["degree",0.0174532925199433]])";

// Joins a projected system and a TRANSFORM to geoid heights in one text, with the same WGS 84
// definition in both. The projection parameters are those of PROJ's +zone=31: the central meridian
// is 31 * 6 - 183 = 3 degrees, where the easting is 500000.
std::string setup_text()
{
    return R"(PROJCS["WGS 84 / UTM zone 31N",)" + wgs84 +
           R"(,PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],)"
           R"(PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],PARAMETER["false_northing",0],)"
           R"(UNIT["metre",1]],TRANSFORM["WGS 84 to EGM96 height",VERT_CS["EGM96 height",VERT_DATUM["EGM96 geoid",2005]],)" +
           wgs84 +
           R"(,PARAM_MT["Geoid_Height_Model",PARAMETER["geoid_model_name","EGM96"],)"
           R"(PARAMETER["geoid_model_file","egm96_15.gtx"],PARAMETER["file_format","gtx"],)"
           R"(PARAMETER["interpolation_method","bilinear"]]])";
}

// Builds the library's side of the comparison: one set-up read once and given to three transforms
// that differ only in the preset chosen. No benchmark here catches what the constructor throws, so
// no rate can come from a partly built set.
struct three_transforms {
    coordinate_transform grid_to_geographic;
    coordinate_transform wgs84_to_vertical;
    coordinate_transform wgs84_to_grid;

    three_transforms()
    {
        // The set-up text names the geoid file without a folder, so the folder is given before the
        // text is read. The PROJ side searches the same one.
        settings::set_extra_model_folders({u"/usr/share/proj"});
        transform_manager managers;
        wkt_reader reader;
        if (!reader.read_transform_manager(setup_text(), managers, true)) {
            throw std::runtime_error(reader.error_text);
        }
        for (coordinate_transform* t : {&grid_to_geographic, &wgs84_to_vertical, &wgs84_to_grid}) {
            t->set_transform_manager(managers);
        }
        // The presets are chosen after the set-up is handed over, and the first that returns false
        // stops the chain.
        if (!grid_to_geographic.select_grid_to_geographic() || !wgs84_to_vertical.select_wgs84_to_vertical() ||
            !wgs84_to_grid.select_wgs84_geographic_to_grid()) {
            throw std::runtime_error("the presets cannot be chosen");
        }
    }
};

void coordinate_transforms(benchmark::State& state)
{
    three_transforms t;
    double sum = 0.0;
    for (auto _ : state) {
        for (const sounding& s : soundings()) {
            const point3 g = t.grid_to_geographic.transform_point({s.easting, s.northing, s.height});
            const point3 v = t.wgs84_to_vertical.transform_point({s.longitude, s.latitude, s.height});
            const point3 m = t.wgs84_to_grid.transform_point({s.longitude, s.latitude, s.height});
            // Takes one coordinate from each result. The sum mixes degrees and metres and has no
            // meaning beyond using all three.
            sum += g.x + v.z + m.y;
        }
    }
    benchmark::DoNotOptimize(sum);
    // An item is a sounding, not a transform: ten iterations count 200,000 items for 600,000
    // transforms.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * point_count));
}

void proj_pipelines(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    const char* folders[] = {"/usr/share/proj"};
    proj_context_set_search_paths(context, 1, folders);
    // PROJ's inverse projection gives radians, so a last step turns them into degrees, the unit
    // the library's geographic side uses.
    PJ* inverse_utm = proj_create(context, "+proj=pipeline +step +inv +proj=utm +zone=31 +ellps=WGS84 "
                                           "+step +proj=unitconvert +xy_in=rad +xy_out=deg");
    // The grid shift works on radians, so the position is converted before it and back to degrees
    // after it.
    PJ* geoid = proj_create(context, "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                                     "+step +proj=vgridshift +grids=egm96_15.gtx +multiplier=1 "
                                     "+step +proj=unitconvert +xy_in=rad +xy_out=deg");
    PJ* utm = proj_create(context, "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                                   "+step +proj=utm +zone=31 +ellps=WGS84");
    if (inverse_utm == nullptr || geoid == nullptr || utm == nullptr) {
        state.SkipWithError("PROJ cannot create the pipelines");
        return;
    }
    double sum = 0.0;
    for (auto _ : state) {
        // The pipelines take longitude before latitude, as they contain no axis swap; the last
        // argument of proj_coord is the time, unused here.
        for (const sounding& s : soundings()) {
            const PJ_COORD g = proj_trans(inverse_utm, PJ_FWD, proj_coord(s.easting, s.northing, s.height, 0));
            const PJ_COORD v = proj_trans(geoid, PJ_FWD, proj_coord(s.longitude, s.latitude, s.height, 0));
            const PJ_COORD m = proj_trans(utm, PJ_FWD, proj_coord(s.longitude, s.latitude, s.height, 0));
            sum += g.xyz.x + v.xyz.z + m.xyz.y;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * point_count));
    // The pipelines belong to the context, so they are destroyed before it.
    proj_destroy(inverse_utm);
    proj_destroy(geoid);
    proj_destroy(utm);
    proj_context_destroy(context);
}

// Each transform on its own (argument 0, 1, 2: grid to geographic, WGS 84 to vertical, WGS 84 to
// grid), to show where the time goes.
void one_coordinate_transform(benchmark::State& state)
{
    three_transforms t;
    // The argument indexes this array, so it must stay within the 0 to 2 that the registration
    // passes, and the order here fixes what each row means.
    coordinate_transform* chosen[] = {&t.grid_to_geographic, &t.wgs84_to_vertical, &t.wgs84_to_grid};
    coordinate_transform& c = *chosen[state.range(0)];
    const bool grid_input = state.range(0) == 0;
    double sum = 0.0;
    for (auto _ : state) {
        for (const sounding& s : soundings()) {
            // Only argument 0 starts from map coordinates; 1 and 2 both start from longitude and
            // latitude.
            const point3 in = grid_input ? point3{s.easting, s.northing, s.height} : point3{s.longitude, s.latitude, s.height};
            sum += c.transform_point(in).z;
        }
    }
    benchmark::DoNotOptimize(sum);
    // An item here is a single transform, so times per item add up, not rates: 3, 6 and 2 million
    // per second are 1/3 + 1/6 + 1/2 = 1 microsecond, or about one million soundings per second
    // through all three.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * point_count));
}

} // namespace

// DenseRange includes both ends, which gives three rows.
BENCHMARK(one_coordinate_transform)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(coordinate_transforms)->Unit(benchmark::kMillisecond);
BENCHMARK(proj_pipelines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
