#include "grid5/level_rebuild.h"

#include "grid5/cell_access.h"
#include "grid5/grid.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace Vexlo::Grid5 {

namespace {

// The keys of the level `level` partition that holds partition keys `keys` of a finer level.
partition_keys lr_coarser_keys(const partition_keys& keys, int32_t level)
{
    const int32_t f = level_factor(level);
    return {(keys.column / f) * f, (keys.row / f) * f};
}

// Empties the cells of the level-0 partition `keys`, read into `cells`, whose values no soundings
// give, noting each in `losses`, and writes the partition back when it emptied any. False, with
// `why`, when the write is refused.
bool lr_empty_impossible_cells(grid& g, int32_t layer, int32_t discriminator, const partition_keys& keys,
                               surface_grid_cell_data& cells, level_losses& losses, std::string& why)
{
    const auto rs = static_cast<size_t>(cells.record_size());
    bool emptied = false;
    for (int32_t k = 0; k < partition_cell_count; ++k) {
        const char* impossible = cells.impossible_values(k);
        if (impossible == nullptr) {
            continue;
        }
        std::memset(cells.buffer()->data() + static_cast<size_t>(k) * rs, 0, rs);
        losses.emptied.push_back({layer, discriminator, keys, {k % partition_cells, k / partition_cells}, impossible});
        emptied = true;
    }
    if (!emptied) {
        return true;
    }
    grid_writer writer(g);
    writer.layer = layer;
    writer.level = 0;
    writer.discriminator = discriminator;
    if (!writer.write(keys, {0, 0}, cells)) {
        why = "a level 0 partition of layer " + std::to_string(layer) + " cannot be written";
        return false;
    }
    return true;
}

} // namespace

bool rebuild_coarser_levels(grid& g, std::string& why, level_losses& losses)
{
    losses = level_losses{};
    if (!g.is_open() || g.is_read_only()) {
        why = "the grid is not open for writing";
        return false;
    }
    std::vector<int32_t> layers;
    for (const auto& [layer, container] : g.partition_containers()) {
        layers.push_back(layer);
    }
    for (const int32_t layer : layers) {
        const auto configuration = g.cell_configuration(layer);
        if (!configuration || configuration->record_size() <= 0) {
            continue;
        }
        const int32_t kind = configuration->surface_kind();
        const auto rs = static_cast<size_t>(configuration->record_size());
        surface_grid_cell_data fine(configuration, partition_cell_count);
        surface_grid_cell_data coarse(configuration, partition_cell_count);
        surface_grid_cell_data quad(configuration, 4);
        surface_grid_cell_data one(configuration, 1);
        surface_grid_cell_data before(configuration, partition_cell_count);
        const bool counted = before.has(key_count);
        for (int32_t level = 1; level < 8; ++level) {
            // Where level `level` must be written: over every finer partition, and wherever it
            // has a partition already. Taken before any is made (making one adds to the list).
            std::set<std::tuple<int32_t, int32_t, int32_t>> targets;
            for (const auto& p : g.partition_container(layer).items()) {
                if (p->surface_kind() != kind || (p->level() != level - 1 && p->level() != level)) {
                    continue;
                }
                const partition_keys k = lr_coarser_keys(p->keys(), level);
                targets.emplace(p->discriminator(), k.column, k.row);
            }
            const int32_t half = level_factor(level - 1);
            for (const auto& [discriminator, column, row] : targets) {
                coarse.clear();
                grid_reader reader(g, layer, level - 1);
                reader.discriminator = discriminator;
                bool readable = true;
                for (int32_t q = 0; q < 4; ++q) {
                    const int32_t ci = q % 2;
                    const int32_t cj = q / 2;
                    const partition_keys child{column + ci * half, row + cj * half};
                    if (g.find_partition(layer, level - 1, kind, discriminator, child) == nullptr) {
                        continue;
                    }
                    fine.clear();
                    if (!reader.read_partition(child, fine)) {
                        // A partition whose block does not match its layer's records (a damaged
                        // file): what lies over it is left as it is. Its neighbours at level 0
                        // are still read, for the cells to empty.
                        readable = false;
                        continue;
                    }
                    if (level == 1 && !lr_empty_impossible_cells(g, layer, discriminator, child, fine, losses, why)) {
                        return false;
                    }
                    if (!readable) {
                        continue;
                    }
                    const uint8_t* from = fine.buffer()->data();
                    uint8_t* to = coarse.buffer()->data();
                    for (int32_t y = 0; y < partition_cells / 2; ++y) {
                        for (int32_t x = 0; x < partition_cells / 2; ++x) {
                            // Children in rows: (2x, 2y), (2x + 1, 2y), (2x, 2y + 1), (2x + 1, 2y + 1).
                            uint16_t flags = 0;
                            for (int32_t s = 0; s < 4; ++s) {
                                const int64_t cell = static_cast<int64_t>(2 * y + s / 2) * partition_cells + 2 * x + s % 2;
                                flags |= fine.get_int_attribute(key_flags, static_cast<int32_t>(cell), 0);
                                std::memcpy(quad.buffer()->data() + static_cast<size_t>(s) * rs,
                                            from + static_cast<size_t>(cell) * rs, rs);
                            }
                            if (flags == 0) {
                                continue; // the aggregate of four empty cells is an empty cell
                            }
                            one.clear();
                            if (!one.aggregate_2x2(quad)) {
                                why = "the cells of layer " + std::to_string(layer) + " cannot be aggregated";
                                return false;
                            }
                            const int64_t target = static_cast<int64_t>(cj * (partition_cells / 2) + y) * partition_cells +
                                                   ci * (partition_cells / 2) + x;
                            std::memcpy(to + static_cast<size_t>(target) * rs, one.buffer()->data(), rs);
                        }
                    }
                }
                if (!readable) {
                    continue;
                }
                if (level == 1 && g.find_partition(layer, level, kind, discriminator, {column, row}) != nullptr) {
                    // What the level-1 partition held beyond the level 0 under it, before it is
                    // written over (see level_losses).
                    grid_reader old_cells(g, layer, level);
                    old_cells.discriminator = discriminator;
                    before.clear();
                    if (old_cells.read_partition({column, row}, before)) {
                        for (int32_t k = 0; k < partition_cell_count; ++k) {
                            if (!before.is_valid(k)) {
                                continue;
                            }
                            const int64_t held = counted ? before.get_uint32_attribute(key_count, k, 0) : 0;
                            const bool kept = coarse.is_valid(k);
                            const int64_t kept_count = kept && counted ? coarse.get_uint32_attribute(key_count, k, 0) : 0;
                            if (!kept || held > kept_count) {
                                ++losses.cells;
                                losses.soundings += std::max<int64_t>(held - kept_count, 0);
                            }
                        }
                    }
                }
                grid_writer writer(g);
                writer.layer = layer;
                writer.level = level;
                writer.discriminator = discriminator;
                if (!writer.write({column, row}, {0, 0}, coarse)) {
                    why = "a level " + std::to_string(level) + " partition of layer " + std::to_string(layer) +
                          " cannot be written";
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace Vexlo::Grid5
