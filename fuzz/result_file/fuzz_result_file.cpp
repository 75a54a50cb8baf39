// The host simulator's reader of result files: any bytes give a summary or an error, never a
// read outside the input or an endless chain; and the comparison of a file's records with
// published epochs reads only records its chains reach.
#include "tools/host_simulator/result_publisher.h"
#include "tools/host_simulator/result_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const host_sim::ResultFileSummary s = host_sim::ReadResultFile(bytes);
    if (s.valid) {
        // Two epochs of an adjustment with three observations and two nodes (the second node
        // not stored), keyed as the simulator's survey keys them.
        host_sim::ResultRecordComparer comparer(s);
        for (int32_t fix = 1; fix <= 2; ++fix) {
            host_sim::PublishedEpoch e;
            e.fixNumber = fix;
            e.adjustment.nAdjId = 1;
            e.observations.resize(3);
            for (int32_t k = 0; k < 3; ++k) {
                e.observations[static_cast<size_t>(k)].nValue0 = 100 + k;
            }
            e.nodes.resize(2);
            e.ieNodes.resize(2);
            e.nodeStored = {true, false};
            for (int32_t k = 0; k < 2; ++k) {
                e.nodes[static_cast<size_t>(k)].nNodeId = 10 + k;
                e.ieNodes[static_cast<size_t>(k)].nNodeId = 10 + k;
            }
            comparer.Compare(e);
        }
        const std::string difference = comparer.Finish();
        (void)difference;
    }
    return 0;
}
