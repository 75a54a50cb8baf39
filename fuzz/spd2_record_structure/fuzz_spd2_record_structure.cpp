// The host simulator's walk of an Spd2 file's records and stream chains, and its reading of the
// records as stored (status words, system records): any bytes give an answer (whole, or the
// first fault), never a read outside the input or an endless chain.
#include "tools/host_simulator/spd2_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto read = [data, size](uint64_t offset, void* out, size_t n) {
        if (offset > size || n > size - offset) {
            return false;
        }
        std::memcpy(out, data + offset, n);
        return true;
    };
    std::vector<uint32_t> ping_records;
    const std::string problem = host_sim::Spd2RecordStructureProblem(read, size, &ping_records);
    // The validated pings' records found lie inside the input, in file order.
    for (size_t k = 0; k < ping_records.size(); ++k) {
        if (ping_records[k] >= size || (k > 0 && ping_records[k] <= ping_records[k - 1])) {
            __builtin_trap();
        }
    }
    (void)problem;
    // The records as stored: each found inside the input, a status pair per beam.
    host_sim::Spd2StoredRecords stored;
    const std::string read_problem =
        host_sim::ReadSpd2StoredRecords(std::string(reinterpret_cast<const char*>(data), size), stored);
    for (const host_sim::Spd2StoredPing& ping : stored.pings) {
        if (ping.record >= size || ping.beamStatus.size() % 2 != 0 || ping.beamStatus.size() > size) {
            __builtin_trap();
        }
    }
    for (const host_sim::Spd2StoredNodeSample& sample : stored.nodeSamples) {
        if (sample.record >= size) {
            __builtin_trap();
        }
    }
    (void)read_problem;
    (void)host_sim::Spd2DerivedBitProblem(stored);
    return 0;
}
