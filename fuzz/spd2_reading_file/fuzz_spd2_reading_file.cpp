// Any bytes as a processed-sounding file read through the reading side: a read-only
// collection with its extents, coverage and spatial index (stored, or built from the pings),
// every ping gathered with all its packets and viewed or decoded, its values read; the node
// samples read; the cache describing the file and answering area queries. Nothing may be
// written to the file, and failures are refusals, never crashes.
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"
#include "spd2/reading/ref_position_reader.h"
#include "spd2/reading/spatial_index.h"
#include "spd2/reading/spatial_index_cache.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fuzz_spd2_reading_file {

using namespace Vexlo;
using namespace Vexlo::Spd2;

void read_ping(const IPing& ping)
{
    volatile double sink = ping.GetTotalSeconds() + ping.GetTide() + ping.GetValidatedPosition().z;
    const uint32_t n = std::min<uint32_t>(ping.GetBeamCount(), 32);
    for (uint32_t i = 0; i < n; ++i) {
        try {
            sink = sink + ping.GetBeamPosition(i).z + ping.GetRawBeamPosition(i).x + ping.GetBeamIntensity(i) +
                   ping.GetBeamStatus(i).status + ping.GetTravelTime(i);
            sink = sink + ping.GetHorizontalTpu(i) + ping.GetLaunchAngle1(i);
        } catch (const std::out_of_range&) {
        }
    }
    sink = sink + ping.GetMeanBeamHeight(2);
}

} // namespace fuzz_spd2_reading_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_spd2_reading_file;
    static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                              ("vexlo_fuzz_spd2_reading_file_" + std::to_string(::getpid()) + ".spd2");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        SPDFileCollection collection(std::vector<std::filesystem::path>{path}, true, true);
        if (collection.Size() == 1) {
            collection.LoadCoverage(0);
            collection.LoadSpatialIndex(0);
            collection.GetBounds(BoundsKind::C);
            PingReader reader(collection);
            reader.SetTpu(true);
            reader.SetLaunchAngles(true);
            AttributeSet asked;
            asked.Add(GetPredefinedPingAttributes()[13]);
            asked.Add(GetPredefinedPingAttributes()[23]); // node data too
            reader.SetAttributes(asked);
            int pings = 0;
            reader.ForEachPing([&](const IPing& ping) {
                if (++pings <= 200) {
                    read_ping(ping);
                }
            });
            // The same pings decoded into one ping, with their transducer.
            reader.Reset();
            CPing decoded;
            for (int k = 0; k < 200 && reader.Next(decoded); ++k) {
                read_ping(decoded);
                reader.CurrentTransducer();
            }
            RefPositionReader samples(collection, nullptr, true);
            samples.Reset();
            CSPDNodeData sample;
            for (int k = 0; k < 200 && samples.Next(sample); ++k) {
            }
        }
    }
    {
        SpatialIndexCache cache({path});
        cache.GetCollection(cg::region(true), true);
        cache.EstimatePointsInRegion({path}, {7}, cg::region::from_box(-1e9, -1e9, 1e9, 1e9));
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return 0;
}
