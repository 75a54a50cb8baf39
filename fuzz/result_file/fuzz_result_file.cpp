// The host simulator's reader of result files: any bytes give a summary or an error, never a
// read outside the input or an endless chain.
#include "tools/host_simulator/result_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const host_sim::ResultFileSummary s = host_sim::ReadResultFile(bytes);
    (void)s;
    return 0;
}
