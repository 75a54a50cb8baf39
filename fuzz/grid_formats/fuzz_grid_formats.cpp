// The single-grid formats: the first byte picks the format (bit 0x40 turns "eednnd" into its
// column-stored form), the rest is the file. Every read of the loader runs on what the header
// accepted: whole grid, windows around cells inside and far outside, positions that are no
// numbers.
#include "scratch_file.h"

#include "geo2/grids/loader_registry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vexlo::geo2;
    if (size < 1) {
        return 0;
    }
    static const char* const formats[] = {"dsbb", "lldlld", "eednnd", "nadcon", "ngs", "nrcan", "gtx"};
    const char* format = formats[data[0] % 7];
    if (data[0] % 7 == 2 && (data[0] & 0x40) != 0) {
        format = "eednnd_columns";
    }
    const uint16_t flags = (data[0] & 0x80) ? 0x0212 : 0;
    const std::string& file = fuzz_scratch::write(data + 1, size - 1);

    auto loader = loader_registry::create_grid_loader(format);
    loader->configure(flags, {0.0, 0.0, 0.0}, 0.0);
    loader->open(file);
    if (!loader->read()) {
        return 0;
    }
    std::vector<double> values;
    std::vector<double> second;
    value_pairs pairs;
    loader->read_all(values);
    loader->read_all(values, second);
    loader->read_all(pairs);
    const int32_t far = std::numeric_limits<int32_t>::max();
    for (const int32_t c : {0, 1, int32_t(loader->columns()) - 1, -far, far}) {
        loader->read_around(c, c, values);
        loader->read_around(c, -c, values, second);
    }
    loader->read_around(std::nan(""), 0.0, values);
    loader->read_around(1e300, -1e300, values, second);
    loader->read_run(0, 3, values);
    loader->read_block(2, -1, 0, 2, pairs);
    return 0;
}
