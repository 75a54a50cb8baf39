/*
 * Moves the tide settings of a setup through an archive, strategies first and sources second, and
 * finds elements in the two containers by predicate. Each element is stored behind an int32 naming
 * its class: the reader makes a default object from that number, lets it read its own record and
 * then hands it to its container. Archive failures travel as exceptions until serialize_from_bytes
 * turns them into false.
 */
#include "models/tides/tide_settings.h"

#include "models/tides/tide_records.h"
#include "serialization/byte_vector_archive.h"

namespace Vexlo {

namespace Tides {

namespace {

constexpr const char* settings_reader = "Vexlo::Tides::CTideSettingsContainer::serialize_from";

} // namespace

CTideStrategyBase* CTideStrategiesContainer::find_by_model(int32_t model_type) const
{
    return find_if(uses_model(model_type));
}

CTideSourceBase* CTideSourcesContainer::find_by_observation(uint32_t observation_id) const
{
    return find_if(uses_observation(observation_id));
}

CTideSourceBase* CTideSourcesContainer::find_by_node(uint32_t node_id) const
{
    return find_if(uses_node(node_id));
}

void CTideSettingsContainer::clear()
{
    strategies_.clear();
    sources_.clear();
}

void CTideSettingsContainer::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_int32(1);
    archive.write_uint32(static_cast<uint32_t>(strategies_.size()));
    for (const auto& strategy : strategies_) {
        // Stored ahead of the record because the reader must choose the class before it can read
        // the rest: a file strategy starts with -2, then its base record.
        archive.write_int32(strategy->model_type());
        strategy->serialize_to(archive, 0);
    }
    archive.write_uint32(static_cast<uint32_t>(sources_.size()));
    for (const auto& source : sources_) {
        archive.write_int32(source->source_type());
        source->serialize_to(archive, 0);
    }
}

void CTideSettingsContainer::serialize_from(IArchive& archive)
{
    // Comes before the version check, so an unsupported version also leaves the settings empty.
    clear();
    read_version(archive, 1, 1, settings_reader);
    // Each element consumes its bytes before the next is made, so a stored count larger than
    // the record ends in the archive's failure; nothing is reserved from it.
    uint32_t count = 0;
    archive.read_uint32(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t model = 0;
        archive.read_int32(model);
        std::unique_ptr<CTideStrategyBase> strategy = create_strategy(model);
        if (!strategy) {
            // fail does not return, so the dereference below needs no further check.
            archive.fail(1, std::string("Failed to create CTideStrategyBase in ") + settings_reader);
        }
        strategy->serialize_from(archive);
        // Added after reading, so that the container sees the stored id and can replace a 0 or a
        // duplicate.
        strategies_.add(std::move(strategy));
    }
    archive.read_uint32(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        archive.read_int32(type);
        std::unique_ptr<CTideSourceBase> source = create_source(type);
        if (!source) {
            archive.fail(1, std::string("Failed to create CTideSourceBase in ") + settings_reader);
        }
        source->serialize_from(archive);
        sources_.add(std::move(source));
    }
}

} // namespace Tides

bool serialize_from_bytes(const ByteVector& bytes, ISerializable& object)
{
    // The archive only reads, so it may look at the caller's vector.
    ByteVector& view = const_cast<ByteVector&>(bytes);
    ByteVectorArchive archive(view);
    try {
        object.serialize_from(archive);
    } catch (const IArchiveException&) {
        // Other exceptions, such as std::bad_alloc, pass on to the caller.
        return false;
    }
    return true;
}

} // namespace Vexlo
