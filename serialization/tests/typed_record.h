// One value of every typed archive operation, in a fixed order: the record that the archive
// tests write and compare with what Python's struct writes for the same values.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <limits>
#include <string>

namespace archive_test {

inline void write_typed_record(Vexlo::IArchive& archive)
{
    archive.write_string(std::string("a\0b", 3))
        .write_bool(true)
        .write_double(-1.5e300)
        .write_float(3.25f)
        .write_int64(-(int64_t{1} << 62))
        .write_uint64(std::numeric_limits<uint64_t>::max())
        .write_int32(-123456789)
        .write_uint32(0xDEADBEEF)
        .write_int16(-2)
        .write_uint16(0xFFFE)
        .write_int8(-128)
        .write_uint8(255);
    const uint8_t raw[] = {1, 2, 3};
    archive.write_bytes(raw, 3);
}

} // namespace archive_test
