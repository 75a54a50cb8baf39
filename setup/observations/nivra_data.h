// The base of the suite's serialisable data records (fired events, generic event data, ...):
// an ISerializable that also tells its kind, the version it writes, its id and its time, so
// that a record can be published behind a header that repeats those for readers that do not
// deserialise it (buffer_objects.h).
#pragma once

#include "foundation/time/vexlo_time.h"
#include "foundation/archive/archive.h"

#include <cstdint>

namespace Vexlo::NIVRa::Data {

class NIVRaData : public Vexlo::ISerializable {
public:
    ~NIVRaData() override = default;
    // Back to the default values.
    virtual void Clear() = 0;
    virtual CVEXLOTime GetTime() const = 0;
    // The record kind (333 a fired event, 0 generic event data).
    virtual int32_t GetType() const = 0;
    // The version that serialize_to writes.
    virtual int32_t GetVersion() const = 0;
    virtual int32_t GetId() const = 0;
};

} // namespace Vexlo::NIVRa::Data
