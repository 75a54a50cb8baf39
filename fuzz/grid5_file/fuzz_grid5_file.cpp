// Grid files: the input is the file. It is opened read-only and everything is read (layers,
// configurations, every partition's cells, the min/max scan, the extent); then it is opened for
// writing, soundings are binned into its layers, a layer is added, a cell written and the file
// saved and opened again.
#include "../grid_formats/scratch_file.h"

#include "grid5/cell_access.h"
#include "grid5/grid.h"
#include "grid5/grid_updater.h"
#include "grid5/min_max.h"

#include <cstddef>
#include <cstdint>

namespace fuzz_grid5_file {

void read_everything(Vexlo::Grid5::grid& g)
{
    using namespace Vexlo::Grid5;
    (void)g.bounds(false);
    (void)g.settings_text();
    for (const grid_layer& layer : g.layers().items()) {
        const auto configuration = g.cell_configuration(layer.id);
        if (!configuration || configuration->record_size() <= 0) {
            continue;
        }
        surface_grid_cell_data data(configuration, partition_cell_count);
        grid_reader reader(g, layer.id, 0);
        reader.coarsest_fallback = 7;
        if (g.has_partition_container(layer.id)) {
            for (const auto& partition : g.partition_container(layer.id).items()) {
                reader.level = partition->level();
                reader.read_partition(partition->keys(), data);
                surface_grid_cell_data one(configuration, 1);
                reader.read(partition->keys(), {1, 2}, one);
            }
        }
        IProgress progress;
        for (int32_t level = 0; level < 8; ++level) {
            (void)grid_min_max_list(g, layer.id, {0, 1, 2, 4, 15, 16}, level, empty_bounds(), progress);
            double low = 0;
            double high = 0;
            layer_value_range(g, low, high, level, layer.id);
        }
    }
}

} // namespace fuzz_grid5_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_scratch::write(data, size);
    {
        Vexlo::Grid5::grid g;
        if (!g.open(path, true)) {
            return 0;
        }
        fuzz_grid5_file::read_everything(g);
    }
    {
        Vexlo::Grid5::grid g;
        if (!g.open(path, false)) {
            return 0;
        }
        // Soundings binned into every layer the file holds, as the recording does with a survey's
        // grid: a layer whose records cannot hold their columns refuses it (the recording then
        // stops), anything else must be taken in or declined.
        for (const Vexlo::Grid5::grid_layer& layer : g.layers().items()) {
            Vexlo::Grid5::Grid5Updater updater(g, layer.id, 1);
            try {
                for (const double value : {-5.0, -7.0}) {
                    updater.update(10.5, 20.5, value, 1.7e9, 0, 0, nullptr);
                }
            } catch (const Vexlo::Grid5::record_overrun&) {
            }
        }
        g.add_layer("Fuzz", Vexlo::Grid5::make_cell_configuration(9), 0);
        g.set_origin_at(Vexlo::Point<2, double>{{10.0, 20.0}});
        Vexlo::Grid5::surface_grid_cell_data cell(Vexlo::Grid5::make_cell_configuration(9), 1);
        cell.set_int_attribute(0, 0, 1);
        Vexlo::Grid5::grid_writer writer(g);
        writer.layer = 1;
        writer.write({32768, 32768}, {3, 3}, cell);
        g.set_modified(true);
        g.close();
    }
    Vexlo::Grid5::grid again;
    if (again.open(path, true)) {
        fuzz_grid5_file::read_everything(again);
    }
    return 0;
}
