// The partitions whose cells are in memory: per level of detail a least-recently-used list with a
// capacity chosen by the cache mode, a bound on the bytes held over all levels, the partition
// used last on each level, and age-based release.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace Vexlo::Grid5 {

class grid_partition;

class grid_partition_cache {
public:
    virtual ~grid_partition_cache() = default;
    // Moves a listed partition to the front, or puts a new one there.
    void touch(grid_partition* partition);
    // Removes and answers the least recently used entry (null when empty).
    grid_partition* evict();
    // Releases every partition last used before t (never one with last use -1).
    void release_older_than(double t);
    void flush();
    void clear();
    bool contains(grid_partition* partition) const { return places_.count(partition) != 0; }
    bool remove(grid_partition* partition);
    int32_t size() const { return count_; }
    const std::list<grid_partition*>& entries() const { return list_; }

private:
    std::list<grid_partition*> list_;
    std::map<grid_partition*, std::list<grid_partition*>::iterator> places_;
    int32_t count_ = 0;
};

class grid_cache {
public:
    // A few hundred MiB per grid: the default bound on the cells held over all levels.
    static constexpr int64_t default_memory_bound = 256LL * 1024 * 1024;

    grid_cache();
    virtual ~grid_cache() = default;

    // Capacities per level: 0: 512 .. 4; 1: 256 .. 2; 2: 128 .. 1; 3: 1 everywhere; any other
    // mode leaves them as they are.
    void set_mode(int32_t mode);
    // Touches the partition in its level's list, stamps it, and releases the least recently
    // used partitions while the level is over capacity or the cache over its memory bound.
    bool add(grid_partition* partition);
    grid_partition* current(int32_t level) const;
    void flush_all();
    void clear_all();
    void release_older_than(double t);
    std::string status_report() const;

    double time_stamp = -1.0;
    // Bytes of cells the cache may hold over all levels (0 or less: no bound). The partition
    // just added is never released by it.
    int64_t memory_bound = default_memory_bound;

    int32_t capacity(int32_t level) const { return capacities_.at(static_cast<size_t>(level)); }
    // Entries of a level, -1 when its list was never made.
    int32_t cached(int32_t level) const;
    int64_t cached_bytes() const;

private:
    grid_partition_cache& level_cache(int32_t level);

    std::map<int32_t, grid_partition_cache> levels_;
    std::array<grid_partition*, 8> current_{};
    std::array<int32_t, 8> capacities_{128, 64, 32, 16, 8, 4, 2, 1};
};

} // namespace Vexlo::Grid5
