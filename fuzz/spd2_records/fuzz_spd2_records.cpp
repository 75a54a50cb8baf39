// Decodes one packet body with one of the file-level and ping record readers, reads the rest
// of the body into the same object again (the readers that resize lists read in place), then
// writes what was read in every layout the record writes and runs the operations that work on
// what a file holds: the footprint of a ping, the ping index built from it, the time slices of
// an index, the sample lookups of a node. Input: one selector byte, then the body.
// Readers may only fail through the archive (codes 0 and 7); anything else is a fault.
#include "fuzz/spd2_record_checks.h"
#include "serialization/byte_vector_archive.h"
#include "spd2/records/ping_geometry.h"
#include "spd2/records/configuration.h"
#include "spd2/records/extents_filler.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/system.h"
#include "spd2/records/transducer.h"
#include "spd2/records/vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace fuzz_spd2_records {

using namespace Vexlo;
using namespace Vexlo::Spd2;

// Two passes: a record read in full is read again from what is left of the body.
template <typename T> T round(ByteVectorArchive& archive, std::initializer_list<int32_t> versions)
{
    return RoundSpd2Record<T>(archive, versions, 2);
}

void ping_operations(const CPing& ping)
{
    (void)MakePingRegion(ping);
    PingIndex index;
    index.AddPing(1, 2, 4096, ping);
    index.Add(ping);
    WriteSpd2Versions(index, {0});
    SystemExtentsContainer extents;
    ExtentsFiller(extents).Add(1, 2, ping);
    Position3 first;
    Position3 second;
    (void)ping.GetSwathEdges(first, second);
}

// Slices at a step that gives at most about a thousand slices over the finite times held.
void time_slices(const PingIndex& index)
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const PingIndex::PingIndexRecord& r : index.records) {
        if (std::isfinite(r.time)) {
            low = std::min(low, r.time);
            high = std::max(high, r.time);
        }
    }
    const double span = high > low ? high - low : 0.0;
    const double step = std::isfinite(span / 1000.0) && span > 0.0 ? span / 1000.0 : 1.0;
    (void)index.GetTimeSlices(step, {});
    if (!index.records.empty()) {
        (void)index.GetTimeSlices(step, {index.records.front().system_id});
    }
}

void node_lookups(CSPDNode& node)
{
    for (size_t i = 0; i < node.RecordCount() && i < 4; ++i) {
        const double t = node.Record(i).time.GetTotalSeconds();
        (void)node.IndexOfTime(t);
        (void)node.NodeDataAt(t + 0.5);
    }
    (void)node.NodeDataAt(0.0);
    CSPDNodeList list;
    list.AddNode(node, false);
    list.AddNode(node, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_spd2_records;
    if (size == 0) {
        return 0;
    }
    const uint8_t selector = data[0];
    ByteVector body(data + 1, data + size);
    ByteVectorArchive archive(body);
    try {
        switch (selector % 11) {
        case 0: ping_operations(round<CPing>(archive, {5, 6, 7, 8, 9})); break;
        case 1: round<CTransducer>(archive, {6, 5}); break;
        case 2: round<CTransducerData>(archive, {0}); break;
        case 3: round<CSystem>(archive, {6}); break;
        case 4: round<CNodeDefinition>(archive, {0}); break;
        case 5: round<CSPDVehicle>(archive, {0}); break;
        case 6: round<CConfiguration>(archive, {0}); break;
        case 7: round<MetaData>(archive, {0}); break;
        case 8: {
            CSPDNode node = round<CSPDNode>(archive, {1, 2});
            node_lookups(node);
            break;
        }
        case 9: round<CFixData>(archive, {0}); break;
        default: time_slices(round<PingIndex>(archive, {0})); break;
        }
    } catch (const IArchiveException& e) {
        CheckSpd2ArchiveFailure(e);
    }
    return 0;
}
