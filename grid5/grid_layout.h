// The byte layout of a grid file's data area. All numbers little-endian, packed without padding;
// a position is a signed 64-bit offset from the start of the data area.
//
// grid_header (108 bytes, at data area offset 0):
//   OFFSET SIZE   MEANING
//   0      4      version 20190221
//   4      4      number of chain records (4)
//   8      4      version again
//   12     4 x 24 chain records 0..3: int32 kind, int32 block count, int64 first, int64 last
// grid_extent_header (54 bytes, right after it):
//   0 version (int32) | 4 origin x | 12 origin y | 20 cell size | 28 partition size (doubles)
//   36/40/44/48 minimum column, maximum column, minimum row, maximum row key (int32)
//   52 geo flag (uint8) | 53 origin-set flag (uint8)
// block_header (first 24 bytes of every block):
//   0 kind (int32, = chain) | 4 length (int32) | 8 next block (int64, 0: last) | 16 previous (int64)
// Chain 0, cell configuration block, 1348 bytes:
//   24 surface kind | 28 reserved | 32 name (32, zero-terminated) | 64 column count (0..32)
//   68 32 x 40 columns: int32 attribute key, 32-byte name, int32 value type
// Chain 1, layer block, 120 bytes:
//   24 layer id | 28 name (64) | 92 surface kind | 96 16 reserved zero bytes | 112 double 1.0
// Chain 2, partition directory block, 41024 bytes: header, then 1000 entries of 41 bytes:
//   0 discriminator | 4 column key | 8 row key | 12 layer id (int32) | 16 level (uint8)
//   17 cell size (double) | 25 surface kind | 29 record size (int32) | 33 block position (int64)
// Chain 3, partition data block: header (length field 28) + int32 written flag, then
//   16384 cell records; 28 + 16384 x record size bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Grid5 {

inline constexpr int32_t grid_layout_version = 20190221;
inline constexpr int32_t partition_key_bias = 32768;
inline constexpr int32_t partition_cells = 128;
inline constexpr int32_t partition_cell_count = 128 * 128;

inline constexpr int32_t chain_cell_configurations = 0;
inline constexpr int32_t chain_layers = 1;
inline constexpr int32_t chain_directory = 2;
inline constexpr int32_t chain_partitions = 3;

inline constexpr size_t block_chain_size = 24;
inline constexpr size_t grid_header_size = 12 + 4 * block_chain_size;
inline constexpr size_t grid_extent_header_size = 54;
inline constexpr size_t block_header_size = 24;
inline constexpr size_t cell_configuration_block_size = 1348;
inline constexpr size_t cell_configuration_column_size = 40;
inline constexpr size_t max_cell_configuration_columns = 32;
inline constexpr size_t layer_block_size = 120;
inline constexpr size_t directory_entry_size = 41;
inline constexpr size_t directory_entries_per_block = 1000;
inline constexpr size_t directory_block_size = block_header_size + directory_entries_per_block * directory_entry_size;
inline constexpr size_t partition_header_size = 28;

static_assert(grid_header_size == 108);
static_assert(68 + max_cell_configuration_columns * cell_configuration_column_size == cell_configuration_block_size);
static_assert(112 + 8 == layer_block_size);
static_assert(33 + 8 == directory_entry_size);
static_assert(directory_block_size == 41024);
static_assert(block_header_size + 4 == partition_header_size);

struct block_chain {
    int32_t kind = 0;
    int32_t count = 0;
    int64_t first = 0;
    int64_t last = 0;
};

struct grid_header {
    int32_t version = grid_layout_version;
    int32_t chain_count = 4;
    int32_t version2 = grid_layout_version;
    std::array<block_chain, 4> chains{{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}};

    // The chain record of a kind (0..3), or null.
    block_chain* chain(int32_t kind);
    const block_chain* chain(int32_t kind) const;
};

struct grid_extent_header {
    int32_t version = grid_layout_version;
    double origin_x = 0.0;
    double origin_y = 0.0;
    double cell_size = 1.0;
    double partition_size = 128.0;
    int32_t min_column = partition_key_bias;
    int32_t max_column = partition_key_bias;
    int32_t min_row = partition_key_bias;
    int32_t max_row = partition_key_bias;
    uint8_t geo = 0;
    uint8_t origin_set = 0;
};

struct block_header {
    int32_t kind = 0;
    int32_t length = 0;
    int64_t next = 0;
    int64_t previous = 0;
};

struct partition_directory_entry {
    int32_t discriminator = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t layer = 0;
    uint8_t level = 0;
    double cell_size = 0.0;
    int32_t surface_kind = 0;
    int32_t record_size = 0;
    int64_t position = 0;
};

std::array<uint8_t, grid_header_size> encode_grid_header(const grid_header& header);
grid_header decode_grid_header(const uint8_t* bytes);
std::array<uint8_t, grid_extent_header_size> encode_extent_header(const grid_extent_header& header);
grid_extent_header decode_extent_header(const uint8_t* bytes);
void encode_block_header(const block_header& header, uint8_t* bytes);
block_header decode_block_header(const uint8_t* bytes);
void encode_directory_entry(const partition_directory_entry& entry, uint8_t* bytes);
partition_directory_entry decode_directory_entry(const uint8_t* bytes);
// A fresh directory block: header of kind 2, every entry zero but its cell size 1.0.
std::vector<uint8_t> make_directory_block();

} // namespace Vexlo::Grid5
