// Upgrade of system type codes in system definition records of older set-up layouts.
//
// The records are the 776-byte system definition records of the set-up's system list; only
// three fields are touched: the layout version byte (offset 4), the category (int32 at 28) and
// the type code (int32 at 32), little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace system_type_record {
constexpr size_t k_layout_version_offset = 4;
constexpr size_t k_category_offset = 28;
constexpr size_t k_type_code_offset = 32;
constexpr size_t k_min_size = 36; // bytes a record must have for the fields above
} // namespace system_type_record

// Upgrades one record read from the set-up. A record of the current layout (version byte 1 or
// more) is left alone and true is returned; an older one gets a current six-digit type code
// (and category where the code moved to another) and false is returned; null gives false.
bool UpgradeSystemTypeCode(uint8_t* record);

// Replaces retired type codes by their successors in every record of a contiguous array of
// `count` records of `record_size` bytes; true when at least one code was replaced.
bool RemapSystemTypeCodes(uint8_t* records, size_t count, size_t record_size);
