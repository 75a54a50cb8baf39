// Decodes one packet body with one of the record readers, then writes what was read in every
// layout the record writes. Input: one selector byte (reader and version), then the body.
// Readers may only fail through the archive (codes 0 and 7); anything else is a fault.
#include "fuzz/spd2_record_checks.h"
#include "serialization/byte_vector_archive.h"
#include "spd2/records/attributes.h"
#include "spd2/records/footprints.h"
#include "spd2/records/geodetic.h"
#include "spd2/records/history.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/node_data.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/records/point_data.h"
#include "spd2/records/raw_footprint_collection.h"
#include "spd2/records/recording_id.h"
#include "spd2/records/system_extents.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace fuzz_spd2_packets {

using namespace Vexlo;
using namespace Vexlo::Spd2;

// The record type cannot be deduced from the arguments, so each case names it and lists the
// versions to pass on.
template <typename T> void round(ByteVectorArchive& archive, std::initializer_list<int32_t> versions)
{
    RoundSpd2Record<T>(archive, versions);
}

// A node set whose custom attribute has the size the input chooses.
AttributeSet node_set(uint8_t selector)
{
    AttributeSet set = MakeNodeAttributeSet();
    // Bit 0x20 decides whether the custom attribute is added, and the low five bits give its size.
    // The caller is reached only when the low four bits are 11, so the size is 11 (selector 0x2B)
    // or 27 (selector 0x3B).
    if (selector & 0x20) {
        set.AddCustom("extra", ParseAttributeType("struct", selector & 0x1F, 4));
    }
    return set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_spd2_packets;
    // Without a first byte there is no selector to read. An input of one byte is accepted and
    // gives an empty body.
    if (size == 0) {
        return 0;
    }
    const uint8_t selector = data[0];
    ByteVector body(data + 1, data + size);
    ByteVectorArchive archive(body);
    try {
        // The low four bits pick the reader, with 14 and 15 falling to the default. The high four
        // bits stay free for cases 11 to 13, which take a version, attribute or layout from them.
        switch (selector % 16) {
        case 0: round<CRawFootPrintCollection>(archive, {0, 1, 2, 3}); break;
        case 1: round<LaunchAngles>(archive, {0, 1, 2}); break;
        case 2: round<CTpuContainer>(archive, {0}); break;
        case 3: round<PipeMarkerSourceDataContainer>(archive, {0}); break;
        case 4: round<FootPrintInfo::Container>(archive, {0}); break;
        case 5: round<CPointData>(archive, {0}); break;
        case 6: round<SystemExtentsContainer>(archive, {0}); break;
        case 7: round<CHistory>(archive, {0, 1}); break;
        case 8: round<CHistoryItem>(archive, {0, 2}); break;
        case 9: round<CGeodetic>(archive, {0}); break;
        case 10: round<RecordingId>(archive, {0}); break;
        case 11: {
            CSPDNodeData node;
            try {
                // The high four bits modulo 7 give a version from 0 to 6. Selector 0x9B gives 9 %
                // 7 = 2 without the custom attribute, while 0x2B gives 2 with it.
                node.Read(archive, (selector >> 4) % 7, node_set(selector));
            } catch (const IArchiveException& e) {
                // Handled inside the case so that the node, as far as it was filled, still goes
                // through the writers below.
                CheckSpd2ArchiveFailure(e);
            }
            WriteSpd2Versions(node, {0, 3, 4});
            break;
        }
        case 12: {
            const auto& catalogue = GetPredefinedPingAttributes();
            AttributeContainer container;
            try {
                // The shifted selector is at most 15, so no entry past the first sixteen is
                // chosen, and the modulo keeps the index inside a shorter catalogue.
                container.Read(archive, 1, catalogue[(selector >> 4) % catalogue.size()]);
            } catch (const IArchiveException& e) {
                CheckSpd2ArchiveFailure(e);
            }
            WriteSpd2Versions(container, {0});
            break;
        }
        case 13: {
            BeamFootprint beam;
            RawFootprint raw;
            // Gives a layout from 5 to 9: selector 0x4D yields 5 + 4 = 9, and 0x5D wraps back to
            // 5.
            const int32_t layout = 5 + (selector >> 4) % 5;
            try {
                beam.serialize_from(archive, layout);
            } catch (const IArchiveException& e) {
                CheckSpd2ArchiveFailure(e);
            }
            for (int32_t l : {6, 7, 8}) {
                ByteVector out;
                ByteVectorArchive writer(out);
                beam.serialize_to(writer, l);
            }
            try {
                // Reads on from the same archive, so it gets only what the first read left, and it
                // works on the beam that read already filled.
                ReadLegacyBeam(archive, beam, raw);
            } catch (const IArchiveException& e) {
                CheckSpd2ArchiveFailure(e);
            }
            ByteVector out;
            ByteVectorArchive writer(out);
            WriteLegacyBeam(writer, beam, raw);
            raw.serialize_to(writer, 1);
            BeamFootprint mixed;
            mixed.Interpolate(beam, beam, 0.0, 0.0, 1.0);
            break;
        }
        default: round<SystemExtents>(archive, {0}); break;
        }
    } catch (const IArchiveException& e) {
        // Receives archive failures that no inner handler took, including those thrown while
        // writing in cases 11 to 13.
        CheckSpd2ArchiveFailure(e);
    }
    return 0;
}
