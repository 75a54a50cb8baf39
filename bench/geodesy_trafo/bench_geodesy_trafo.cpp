// Positions per second of a full classic conversion as the DTM writers and the event monitor
// make it (a UTM zone 31 grid position on ED50 to WGS 84 latitude, longitude and height:
// Transverse Mercator inverse, geocentric, 7-parameter shift, geographic), then the same with the
// chart-datum reduction through the EGM96 geoid (Debian's egm96_15.gtx), each next to the same
// PROJ pipeline on the same points, in one run. Compare rates taken under the same load, e.g.
//   bench_geodesy_trafo --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "geo2/grids/grid_shift_operation.h"
#include "geo2/items/position_item.h"
#include "geodesy/chart_datum.h"
#include "geodesy/datum_trafo.h"

#include "bench/random_points.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Converts a fixed set of grid positions one way, from ED50 grid coordinates to WGS 84, with and
// without a geoid step. A set-up block describes datums, projection and shift for the classic
// classes, and a PROJ pipeline string repeats the same numbers, so a change to one needs the same
// change in the other. RunClassic and RunProjPipeline hold the timed loops; the benchmarks prepare
// a converter or a pipeline and pass it in. As nothing converts the results back, both loops copy
// the input again in every iteration.
constexpr size_t point_count = 200000;
constexpr double deg = std::numbers::pi / 180.0;

using grid_points = vexlo_bench::point_columns;

// Eastings, northings and heights in ED50 / UTM zone 31N.
const grid_points& positions()
{
    // Eastings reach 200 km either side of the false easting of 500000, the line of the central
    // meridian.
    static const grid_points p =
        vexlo_bench::random_points(point_count, 20261214, {300000.0, 700000.0}, {4500000.0, 6900000.0}, {-50.0, 50.0});
    return p;
}

void SetDatum(sGeodeticSetup& block, int number, const char* datum, const char* ellipsoid, double a, double rf)
{
    // Numbers start at 1 and slots at 0, so datum 2 goes into datums[1]; a number of 0 would index
    // before the array.
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    // Copies at most one byte less than the field holds and leaves the last byte alone. The
    // terminating zero of a long name thus comes from the block having been zeroed beforehand, as
    // Ed50Utm does.
    std::strncpy(d.datum_name, datum, sizeof d.datum_name - 1);
    std::strncpy(d.ellipsoid_name, ellipsoid, sizeof d.ellipsoid_name - 1);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(point_count));
}

sGeodeticSetup Ed50Utm()
{
    // The empty braces zero the whole block. The parameters not set below, 0 and 3, rely on it:
    // latitude of origin and false northing are both 0.
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * deg;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    SetDatum(block, 1, "ED50", "International 1924", 6378388.0, 297.0);
    SetDatum(block, 2, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
    // The record runs from datum 2 (WGS 84) to datum 1 (ED50), while the benchmarks convert the
    // other way. The PROJ strings therefore use the same seven values in a helmert step marked
    // +inv.
    sDatumShiftRecord& s = block.shifts[0];
    s.from = 2;
    s.to = 1;
    s.convention = 1;
    s.translation[0] = 89.5;
    s.translation[1] = 93.8;
    s.translation[2] = 123.1;
    s.rotation[2] = 0.156;
    s.scale_ppm = -1.2;
    // Slot 1 of datums is where SetDatum put number 2, the WGS 84 record.
    block.wgs84_index = 1;
    return block;
}

// PROJ's proj_trans_generic over the same grid positions, through the pipeline given.
void RunProjPipeline(benchmark::State& state, const char* pipeline)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, pipeline);
    if (!p) {
        state.SkipWithError("PROJ could not create the pipeline");
        proj_context_destroy(context);
        return;
    }
    const grid_points& in = positions();
    std::vector<double> x(point_count), y(point_count), z(point_count);
    for (auto _ : state) {
        // Restores the input that PROJ overwrote. The sizes are equal, so the assignments copy
        // without allocating, and their cost is inside the timing just as the copying in
        // RunClassic is.
        x = in.x;
        y = in.y;
        z = in.z;
        proj_trans_generic(p, PJ_FWD, x.data(), sizeof(double), point_count, y.data(), sizeof(double), point_count,
                           z.data(), sizeof(double), point_count, nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    report(state);
    proj_destroy(p);
    proj_context_destroy(context);
}

// The classic conversion of each grid position in turn (easting, northing, height in place).
template <class Convert>
void RunClassic(benchmark::State& state, Convert convert)
{
    const grid_points& in = positions();
    std::vector<double> out(3 * point_count);
    for (auto _ : state) {
        for (size_t i = 0; i < point_count; ++i) {
            // Positions lie in triples, so position 2 occupies elements 6 to 8. The converter
            // reads and overwrites these three values.
            double* p = &out[3 * i];
            p[0] = in.x[i];
            p[1] = in.y[i];
            p[2] = in.z[i];
            convert(p);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

void ClassicConvert(benchmark::State& state)
{
    const sGeodeticSetup block = Ed50Utm();
    // Constructed outside the timed loop. The lambda refers to it by reference, which holds
    // because RunClassic finishes before this function returns.
    CDatumTrafo trafo(block, -1, -1);
    RunClassic(state, [&](double* p) { trafo.Convert(p, 1, 0, 0, -2, 0); });
}
BENCHMARK(ClassicConvert)->Unit(benchmark::kMillisecond);

void ProjPipeline(benchmark::State& state)
{
    // The inverse UTM step yields radians, which the cart step needs to form geocentric
    // coordinates. The shift works on those, the inverse cart step returns to latitude, longitude
    // and height, and degrees are made last.
    RunProjPipeline(state, "+proj=pipeline +step +inv +proj=utm +zone=31 +ellps=intl +step +proj=cart "
                           "+ellps=intl +step +inv +proj=helmert +exact +convention=coordinate_frame +x=89.5 "
                           "+y=93.8 +z=123.1 +rz=0.156 +s=-1.2 +step +inv +proj=cart +ellps=WGS84 +step "
                           "+proj=unitconvert +xy_in=rad +xy_out=deg");
}
BENCHMARK(ProjPipeline)->Unit(benchmark::kMillisecond);

constexpr const char* egm96 = "/usr/share/proj/egm96_15.gtx";
constexpr double rad = std::numbers::pi / 180.0;

// The EGM96 geoid through the geo2 grid library, as the geoid code would load it.
class Egm96 final : public CHeightModel {
public:
    Egm96() : op_(0x0212, 0, -1, "gtx", std::array<double, 3>{1.0, 1.0, 1.0}, 0.0, egm96) {}
    bool IsFileBased() const override { return false; }
    // Takes degrees and passes radians, longitude first, to the grid operation. The input height
    // is 0, so the z that comes back is the grid's contribution alone.
    double GetHeight(double latitude, double longitude, double) override
    {
        const Vexlo::geo2::position_item in("", Vexlo::geo2::kind_geographic_radians,
                                            Vexlo::geo2::point3{longitude * rad, latitude * rad, 0.0});
        const Vexlo::geo2::position_item& out = op_.forward(in);
        // When either bit of 0x0300 is set in the mask, -999.0 is returned in place of a height.
        // Otherwise the sign is turned: a z of -45 gives a height of 45.
        return (out.valid_mask & 0x0300) != 0 ? -999.0 : -out.point.z;
    }

private:
    // Kept as a member, so the grid operation is constructed once with the model and not at every
    // look-up.
    Vexlo::geo2::grid_height_operation op_;
};

// Stands in for a catalogue with a single entry: its methods ignore their arguments, so whatever
// number is asked for leads to the same grid. Nothing is looked up or resolved, and the strings
// passed by reference stay as they were. Load returns a new model that the caller owns.
class Egm96Source final : public CHeightModelSource {
public:
    int32_t FileDatum(int32_t) const override { return -2; } // on WGS 84
    std::string CatalogueFile(int32_t) const override { return egm96; }
    bool ResolveFile(int32_t, std::string&, const CProjectSettings*) const override { return true; }
    int32_t CheckFile(int32_t, std::string&, const CProjectSettings*) const override { return 0; }
    std::string TempFolder(const CProjectSettings*) const override { return ""; }
    std::unique_ptr<CHeightModel> Load(int32_t, bool, const std::string&, double, double) const override
    {
        return std::make_unique<Egm96>();
    }
};

void ClassicChartDatum(benchmark::State& state)
{
    if (!std::filesystem::exists(egm96)) {
        state.SkipWithError("egm96_15.gtx (package proj-data) is missing");
        return;
    }
    sGeodeticSetup block = Ed50Utm();
    // The same selector that FileDatum returns for the grid file.
    block.height_models[0].datum_selector = -2;
    block.height_models[0].geoid_id = 5;
    block.height_models[0].level_id = 1000;
    // The chart datum receives a pointer to this source, so the source is declared first and
    // outlives it.
    Egm96Source models;
    CChartDatum chart(&models);
    chart.Setup(&block, -1, -1);
    // A result of -999 is treated as a failed load and ends the benchmark before any timing.
    if (chart.Reinitialise(&block, false, true) == -999) {
        state.SkipWithError("the geoid model did not load");
        return;
    }
    RunClassic(state, [&](double* p) { chart.ConvertToChartDatum(p, 1, 0, 0, -2, 0); });
}
BENCHMARK(ClassicChartDatum)->Unit(benchmark::kMillisecond);

void ProjPipelineGeoid(benchmark::State& state)
{
    // The geoid step stands before unitconvert because vgridshift expects radians. Without a
    // +multiplier PROJ uses -1 and subtracts the grid value: an ellipsoidal height of 50 over a
    // geoid height of 45 becomes 5.
    RunProjPipeline(state, "+proj=pipeline +step +inv +proj=utm +zone=31 +ellps=intl +step +proj=cart "
                           "+ellps=intl +step +inv +proj=helmert +exact +convention=coordinate_frame +x=89.5 "
                           "+y=93.8 +z=123.1 +rz=0.156 +s=-1.2 +step +inv +proj=cart +ellps=WGS84 +step "
                           "+proj=vgridshift +grids=/usr/share/proj/egm96_15.gtx +step +proj=unitconvert "
                           "+xy_in=rad +xy_out=deg");
}
BENCHMARK(ProjPipelineGeoid)->Unit(benchmark::kMillisecond);

} // namespace

