// CRC-32 of the project file's body: the reflected polynomial 0xEDB88320 with the initial and
// final inversion, as zlib's crc32() and Python's zlib.crc32() compute it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexlo::TmEngine {

// CRC of the bytes before data (0 for none) continued over data: the CRC of a body read or
// written in pieces is that of the whole body. data may be null when size is 0.
uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size);

// The same through the eight-table loop alone, whatever the processor offers; the reference the
// faster path is checked against.
uint32_t crc32_tables(uint32_t crc, const uint8_t* data, size_t size);

} // namespace Vexlo::TmEngine
