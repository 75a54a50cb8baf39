/*
 * Writes and reads the file-level description as one packet: ranges, recording identifier,
 * configuration and geodetic record, then the systems. Each system record is followed by a
 * transducer count and that many transducer records, which this code handles itself. The lookups
 * then join the two halves, going from a system's transducer to the node in the configuration that
 * carries it.
 */
#include "spd2/records/metadata.h"

#include "spd2/records/record_io.h"

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kMetadataTag = "SPD Metadata";

// Smallest stored entries: a version-1 system with an empty name and its transducer count,
// and a version-1 transducer without pings.
constexpr uint64_t kMinSystemEntryBytes = 4 + 1 + 4 + 4;
constexpr uint64_t kMinTransducerBytes = 1 + 1 + 1 + 4;

// With a null system the records are still read in full and then dropped, which keeps the archive
// at the start of the next entry.
void read_transducers(IArchive& archive, CSystem* system)
{
    int32_t m = 0;
    archive.read_int32(m);
    // Zero or a negative count means no transducers here; only positive counts are checked against
    // the packet.
    const size_t count = m > 0 ? CheckedCount(archive, m, kMinTransducerBytes, kMetadataTag) : 0;
    for (size_t j = 0; j < count; ++j) {
        CTransducer transducer;
        transducer.serialize_from(archive);
        if (system != nullptr) {
            system->AddTransducer(transducer);
        }
    }
}

} // namespace

void MetaData::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_uint8(1);
    archive.write_double(voetmaat_minimum).write_double(voetmaat_maximum);
    archive.write_int32(fix_number_minimum).write_int32(fix_number_maximum);
    recording_id.serialize_to(archive, 0);
    configuration.serialize_to(archive, 0);
    geodetic.serialize_to(archive, 0);
    archive.write_int32(static_cast<int32_t>(systems.size()));
    // Notes while writing whether a system of type 6 occurs, since that decides the placeholder
    // section after the loop.
    bool has_type6 = false;
    for (const CSystem& system : systems) {
        has_type6 = has_type6 || system.type == 6;
        system.serialize_to(archive, 0);
        archive.write_int32(static_cast<int32_t>(system.Transducers().size()));
        for (const auto& transducer : system.Transducers()) {
            transducer->serialize_to(archive, 0);
        }
    }
    archive.write_int32(has_type6 ? 0 : 1);
    if (!has_type6) {
        CSystem().serialize_to(archive, 0);
        // The placeholder has the shape of a real entry, system, count, transducer, so the reader
        // can use the same steps for both.
        archive.write_int32(1);
        CTransducer().serialize_to(archive, 0);
    }
}

void MetaData::serialize_from(IArchive& archive)
{
    uint8_t version = 0;
    archive.read_uint8(version);
    if (version != 1) {
        archive.fail(0, kMetadataTag);
    }
    archive.read_double(voetmaat_minimum).read_double(voetmaat_maximum);
    archive.read_int32(fix_number_minimum).read_int32(fix_number_maximum);
    recording_id.serialize_from(archive);
    configuration.serialize_from(archive);
    geodetic.serialize_from(archive);
    int32_t n = 0;
    archive.read_int32(n);
    // Resizing keeps the systems already in the list up to the new count, so the loop reads over
    // existing objects as well as new ones.
    systems.resize(CheckedCount(archive, n, kMinSystemEntryBytes, kMetadataTag));
    for (CSystem& system : systems) {
        // The transducers of a kept system come from the packet, not from what it held.
        system.transducers_.clear();
        system.serialize_from(archive);
        read_transducers(archive, &system);
    }
    int32_t k = 0;
    archive.read_int32(k);
    // Follows the stored count and not the system types, so any number of placeholders is passed
    // over.
    const size_t placeholders = k > 0 ? CheckedCount(archive, k, kMinSystemEntryBytes, kMetadataTag) : 0;
    for (size_t i = 0; i < placeholders; ++i) {
        CSystem placeholder;
        placeholder.serialize_from(archive);
        read_transducers(archive, nullptr);
    }
}

CSystem* MetaData::FindSystem(int32_t system_id)
{
    for (CSystem& system : systems) {
        if (system.system_id == system_id) {
            return &system;
        }
    }
    return nullptr;
}

const CSystem* MetaData::FindSystem(int32_t system_id) const
{
    // The cast only reaches the shared search, which changes nothing, and the result is const
    // again on return.
    return const_cast<MetaData*>(this)->FindSystem(system_id);
}

CNodeDefinition MetaData::GetNodeDefinition(int32_t system_id, int32_t transducer_id) const
{
    const CSystem* system = FindSystem(system_id);
    const CTransducer* transducer = system != nullptr ? system->FindTransducer(transducer_id) : nullptr;
    if (transducer == nullptr) {
        return CNodeDefinition();
    }
    // The ids come from two places: the transducer names its vehicle and node, and the
    // configuration holds the definitions.
    return configuration.GetVehicle(transducer->vehicle_id).FindNodeDefinition(static_cast<int32_t>(transducer->node_id));
}

} // namespace Vexlo::Spd2
