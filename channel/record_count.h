// A helper of the readers of several modules that take records from a shared buffer's block.
#pragma once

#include "channel/ipc_record_buffer.h"

#include <algorithm>
#include <cstdint>

// The number of records a reader takes from a block: its record count, but never more than the
// block's data can hold at its record size (0 for a record size of 0). Throws for a block that
// does not exist.
inline int32_t ReadableRecordCount(CIpcRecordBuffer& buffer, int block)
{
    auto& m = buffer.Buffer();
    const int32_t count = m.GetRecordCount(block - 1);
    const int32_t size = m.GetRecordSize(block - 1);
    const int32_t capacity = size > 0 ? m.GetBlockSize(block - 1) / size : 0;
    return std::clamp(count, 0, capacity);
}
