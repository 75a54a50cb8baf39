// The tide settings of a database setup: every tide strategy and every tide source, each with
// an id that is unique within its container. A setup file keeps them in its block 44
// ("Tide Definitions") as the record below, written through the byte-vector archive.
//
// Record:
//   int32 version 1
//   uint32 number of strategies, then per strategy: int32 model type, the strategy's record
//   uint32 number of sources, then per source: int32 source type, the source's record
// Reading replaces the content. A stored id of 0, or one already used in the container, is
// replaced by the smallest free positive id. A model or source type without a class fails
// the archive with code 1; an unknown version with code 7. The elements read before a
// failure stay in the containers.
#pragma once

#include "models/tides/tide_sources.h"
#include "models/tides/tide_strategies.h"
#include "models/tides/unique_ptr_container.h"
#include "foundation/archive/archive.h"
#include "serialization/byte_vector.h"

#include <cstdint>

namespace Vexlo {

namespace Tides {

class CTideStrategiesContainer : public CUniquePtrWithIdContainer<CTideStrategyBase> {
public:
    // The first strategy of that model type, or null.
    CTideStrategyBase* find_by_model(int32_t model_type) const;
};

class CTideSourcesContainer : public CUniquePtrWithIdContainer<CTideSourceBase> {
public:
    // The first observation source of that observation, or null.
    CTideSourceBase* find_by_observation(uint32_t observation_id) const;
    // The first file source of that node, or null.
    CTideSourceBase* find_by_node(uint32_t node_id) const;
};

class CTideSettingsContainer : public ISerializable {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;

    CTideStrategiesContainer& strategies() { return strategies_; }
    const CTideStrategiesContainer& strategies() const { return strategies_; }
    CTideSourcesContainer& sources() { return sources_; }
    const CTideSourcesContainer& sources() const { return sources_; }
    // Destroys every strategy, then every source.
    void clear();

private:
    CTideStrategiesContainer strategies_;
    CTideSourcesContainer sources_;
};

} // namespace Tides

// Reads the object from the start of the vector; false when the archive reports a failure
// (the object then holds what was read before it).
bool serialize_from_bytes(const ByteVector& bytes, ISerializable& object);

} // namespace Vexlo
