/*
 * Translates the grid's structures to and from their packed bytes, one field at a time at fixed
 * offsets, so that neither compiler padding nor the machine's byte order reaches the file. Each
 * encoder has a decoder using the same offsets, and the two must change together. The decoders
 * check neither versions nor ranges, and they take a bare pointer, so the caller must supply
 * enough bytes and judge the values.
 */
#include "grid5/grid_layout.h"

#include "serialization/byte_codec.h"

namespace Vexlo::Grid5 {

block_chain* grid_header::chain(int32_t kind)
{
    // Matches the stored kind and not the array index, so a header decoded with its chains in
    // another order still works. If two records had the same kind, the first would be used.
    for (block_chain& c : chains) {
        if (c.kind == kind) {
            return &c;
        }
    }
    return nullptr;
}

const block_chain* grid_header::chain(int32_t kind) const
{
    // The cast only lets both overloads share one search, which changes nothing; the result is
    // const again on return.
    return const_cast<grid_header*>(this)->chain(kind);
}

std::array<uint8_t, grid_header_size> encode_grid_header(const grid_header& header)
{
    std::array<uint8_t, grid_header_size> b{};
    put_le<int32_t>(b.data(), 0, header.version);
    put_le<int32_t>(b.data(), 4, header.chain_count);
    put_le<int32_t>(b.data(), 8, header.version2);
    for (size_t i = 0; i < 4; ++i) {
        // Chain record 2 starts at 12 + 2 x 24 = 60, with its count at 64, first at 68 and last at
        // 76.
        const size_t at = 12 + i * block_chain_size;
        put_le<int32_t>(b.data(), at, header.chains[i].kind);
        put_le<int32_t>(b.data(), at + 4, header.chains[i].count);
        put_le<int64_t>(b.data(), at + 8, header.chains[i].first);
        put_le<int64_t>(b.data(), at + 16, header.chains[i].last);
    }
    return b;
}

grid_header decode_grid_header(const uint8_t* b)
{
    grid_header header;
    header.version = get_le<int32_t>(b, 0);
    header.chain_count = get_le<int32_t>(b, 4);
    header.version2 = get_le<int32_t>(b, 8);
    // Four records are read whatever chain_count says, so the input must hold all 108 bytes.
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = 12 + i * block_chain_size;
        header.chains[i].kind = get_le<int32_t>(b, at);
        header.chains[i].count = get_le<int32_t>(b, at + 4);
        header.chains[i].first = get_le<int64_t>(b, at + 8);
        header.chains[i].last = get_le<int64_t>(b, at + 16);
    }
    return header;
}

std::array<uint8_t, grid_extent_header_size> encode_extent_header(const grid_extent_header& h)
{
    std::array<uint8_t, grid_extent_header_size> b{};
    put_le<int32_t>(b.data(), 0, h.version);
    // After the 4-byte version the doubles sit at offsets that are not multiples of 8, so they are
    // written by offset and not through a struct pointer.
    put_le<double>(b.data(), 4, h.origin_x);
    put_le<double>(b.data(), 12, h.origin_y);
    put_le<double>(b.data(), 20, h.cell_size);
    put_le<double>(b.data(), 28, h.partition_size);
    put_le<int32_t>(b.data(), 36, h.min_column);
    put_le<int32_t>(b.data(), 40, h.max_column);
    put_le<int32_t>(b.data(), 44, h.min_row);
    put_le<int32_t>(b.data(), 48, h.max_row);
    b[52] = h.geo;
    b[53] = h.origin_set;
    return b;
}

grid_extent_header decode_extent_header(const uint8_t* b)
{
    grid_extent_header h;
    h.version = get_le<int32_t>(b, 0);
    h.origin_x = get_le<double>(b, 4);
    h.origin_y = get_le<double>(b, 12);
    h.cell_size = get_le<double>(b, 20);
    h.partition_size = get_le<double>(b, 28);
    h.min_column = get_le<int32_t>(b, 36);
    h.max_column = get_le<int32_t>(b, 40);
    h.min_row = get_le<int32_t>(b, 44);
    h.max_row = get_le<int32_t>(b, 48);
    h.geo = b[52];
    h.origin_set = b[53];
    return h;
}

void encode_block_header(const block_header& h, uint8_t* b)
{
    put_le<int32_t>(b, 0, h.kind);
    put_le<int32_t>(b, 4, h.length);
    put_le<int64_t>(b, 8, h.next);
    put_le<int64_t>(b, 16, h.previous);
}

block_header decode_block_header(const uint8_t* b)
{
    // The values fill the struct in the order its members are declared, so reordering block_header
    // would silently swap fields here.
    return {get_le<int32_t>(b, 0), get_le<int32_t>(b, 4), get_le<int64_t>(b, 8), get_le<int64_t>(b, 16)};
}

void encode_directory_entry(const partition_directory_entry& e, uint8_t* b)
{
    put_le<int32_t>(b, 0, e.discriminator);
    put_le<int32_t>(b, 4, e.column);
    put_le<int32_t>(b, 8, e.row);
    put_le<int32_t>(b, 12, e.layer);
    b[16] = e.level;
    // The single level byte puts every later field at an odd offset; the last one, 8 bytes from
    // 33, ends the entry at 41.
    put_le<double>(b, 17, e.cell_size);
    put_le<int32_t>(b, 25, e.surface_kind);
    put_le<int32_t>(b, 29, e.record_size);
    put_le<int64_t>(b, 33, e.position);
}

partition_directory_entry decode_directory_entry(const uint8_t* b)
{
    partition_directory_entry e;
    e.discriminator = get_le<int32_t>(b, 0);
    e.column = get_le<int32_t>(b, 4);
    e.row = get_le<int32_t>(b, 8);
    e.layer = get_le<int32_t>(b, 12);
    e.level = b[16];
    e.cell_size = get_le<double>(b, 17);
    e.surface_kind = get_le<int32_t>(b, 25);
    e.record_size = get_le<int32_t>(b, 29);
    e.position = get_le<int64_t>(b, 33);
    return e;
}

std::vector<uint8_t> make_directory_block()
{
    std::vector<uint8_t> block(directory_block_size, 0);
    // Both links start at 0; grid_block_io fills in the previous link when it appends the block.
    encode_block_header({chain_directory, static_cast<int32_t>(directory_block_size), 0, 0}, block.data());
    for (size_t i = 0; i < directory_entries_per_block; ++i) {
        partition_directory_entry e;
        e.cell_size = 1.0;
        // Entry 2, for example, starts at 24 + 2 x 41 = 106. Each entry is encoded because a cell
        // size of 1.0 is not all zero bytes.
        encode_directory_entry(e, block.data() + block_header_size + i * directory_entry_size);
    }
    return block;
}

} // namespace Vexlo::Grid5
