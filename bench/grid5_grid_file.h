// Shared by the surface grid benchmarks: a grid file with one layer "Depth" of one surface kind,
// laid out as the host's tools make one (header, extent, configuration, layer, settings,
// georeference, end).
#pragma once

#include "serialization/byte_codec.h"
#include "grid5/cell_configuration.h"
#include "grid5/grid.h"
#include "grid5/grid_layout.h"
#include "serialization/sd_object_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vexlo_bench {

// Builds the whole data area in memory first, since the header at its front stores offsets of
// blocks behind it and the tag around it needs the final size. An existing file at the path is
// replaced.
inline void write_grid5_file(const std::filesystem::path& path, uint32_t kind, bool origin_set)
{
    using namespace Vexlo::Grid5;
    grid_header header;
    // Offsets count from the start of the data area, not of the file, so the blocks must be
    // appended below in this order: header, extent, configuration, layer.
    const int64_t config_at = static_cast<int64_t>(grid_header_size + grid_extent_header_size);
    const int64_t layer_at = config_at + static_cast<int64_t>(cell_configuration_block_size);
    // Each chain holds a single block, so both of its offsets are equal.
    header.chains[0] = {0, 1, config_at, config_at};
    header.chains[1] = {1, 1, layer_at, layer_at};
    grid_extent_header extent;
    extent.origin_set = origin_set ? 1 : 0;
    std::vector<uint8_t> area;
    const auto h = encode_grid_header(header);
    const auto e = encode_extent_header(extent);
    area.insert(area.end(), h.begin(), h.end());
    area.insert(area.end(), e.begin(), e.end());
    const auto configuration = make_cell_configuration(kind)->to_block();
    area.insert(area.end(), configuration.begin(), configuration.end());
    // Zero-filled, so every field not set below reads as 0. The name takes bytes 28 to 91, which
    // puts the kind at 92.
    std::vector<uint8_t> layer(layer_block_size, 0);
    encode_block_header({chain_layers, static_cast<int32_t>(layer_block_size), 0, 0}, layer.data());
    put_le<int32_t>(layer.data(), 24, 1);
    put_text(layer.data(), 28, 64, "Depth");
    put_le<int32_t>(layer.data(), 92, static_cast<int32_t>(kind));
    put_le<double>(layer.data(), 112, 1.0);
    area.insert(area.end(), layer.begin(), layer.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "%% TDR 2.1 Binary\n%%\f\n";
    // Writes a tag header carrying the payload size, then the payload.
    auto tag = [&](int32_t id, int16_t version, const void* data, size_t size) {
        const auto bytes = encode_tag_header(make_tag_header(id, version, static_cast<int64_t>(size)));
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    };
    tag(tag_id_grd5_data, 1, area.data(), area.size());
    const std::string settings = R"({"Version":20230101})";
    // Two lengths, then a fixed text area: 4096 bytes reserved, 20 used by the settings, the rest
    // zero, giving a payload of 4104 bytes.
    std::vector<uint8_t> meta(8 + 4096, 0);
    put_le<int32_t>(meta.data(), 0, 4096);
    put_le<int32_t>(meta.data(), 4, static_cast<int32_t>(settings.size()));
    std::memcpy(meta.data() + 8, settings.data(), settings.size());
    tag(tag_id_grd5_metadata, 1, meta.data(), meta.size());
    const auto georef = georeference_record{}.encode();
    tag(tag_id_georef, 2, georef.data(), georef.size());
    // The end tag has no payload, so its null pointer goes with size 0.
    tag(tag_id_eof, 1, nullptr, 0);
}

} // namespace vexlo_bench
