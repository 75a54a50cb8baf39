// NTv2 files: the overview, every sub-grid it claims, and the reads of each.
#include "../grid_formats/scratch_file.h"

#include "geo2/grids/ntv2_loader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vexlo::geo2;
    const std::string& file = fuzz_scratch::write(data, size);
    ntv2_loader loader;
    loader.configure(0x0202, {0.0, 0.0, 0.0}, 0.0);
    loader.open(file);
    if (!loader.read()) {
        return 0;
    }
    value_pairs pairs;
    std::vector<double> first;
    std::vector<double> second;
    const uint32_t count = loader.sub_grid_count();
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        loader.select_grid(int32_t(i));
        loader.read_all(pairs);
        loader.read_all(first);
        loader.read_around(0, 0, first, second);
        loader.read_around(int32_t(loader.columns()), int32_t(loader.rows()) / 2, first);
        loader.read_around(loader.x_axis().minimum, loader.y_axis().maximum, first, second);
    }
    loader.select_grid(int32_t(count));
    return 0;
}
