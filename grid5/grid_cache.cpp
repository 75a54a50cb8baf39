/*
 * Keeps track of which partitions hold their cells in memory and decides whose cells go when room
 * runs out. A call to add moves the partition to the front of its level's list, stamps it, then
 * evicts from the back, first for the level's capacity and then for the byte bound shared by the
 * levels. The lists hold plain pointers and delete nothing, so a partition has to leave them
 * before it is destroyed. Eviction only unlinks an entry; the caller then calls release on it.
 */
#include "grid5/grid_cache.h"

#include "grid5/partitions.h"

#include <vector>

namespace Vexlo::Grid5 {

void grid_partition_cache::touch(grid_partition* partition)
{
    const auto found = places_.find(partition);
    if (found != places_.end()) {
        // Splicing relinks the existing node, so no entry is copied, the stored iterator stays
        // valid and the count does not change.
        list_.splice(list_.begin(), list_, found->second);
        found->second = list_.begin();
        return;
    }
    list_.push_front(partition);
    places_[partition] = list_.begin();
    ++count_;
}

grid_partition* grid_partition_cache::evict()
{
    if (list_.empty()) {
        return nullptr;
    }
    grid_partition* partition = list_.back();
    list_.pop_back();
    places_.erase(partition);
    --count_;
    return partition;
}

bool grid_partition_cache::remove(grid_partition* partition)
{
    const auto found = places_.find(partition);
    if (found == places_.end()) {
        return false;
    }
    list_.erase(found->second);
    places_.erase(found);
    --count_;
    return true;
}

void grid_partition_cache::release_older_than(double t)
{
    // Collected first, because remove erases list nodes and would invalidate the iterator of a
    // loop over list_.
    std::vector<grid_partition*> old;
    for (grid_partition* p : list_) {
        // The comparison is strict: with t = 100 a partition stamped 100 stays and one stamped 99
        // goes.
        if (p->last_use() != -1.0 && p->last_use() < t) {
            old.push_back(p);
        }
    }
    // The list runs from newest to oldest use, so walking backwards releases the least recently
    // used first.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        remove(*it);
        (*it)->release();
    }
}

void grid_partition_cache::flush()
{
    for (grid_partition* p : list_) {
        if (p->is_dirty()) {
            p->save();
        }
    }
}

// Only forgets the entries: no partition is saved, released or even read, so unsaved changes need
// a flush beforehand.
void grid_partition_cache::clear()
{
    list_.clear();
    places_.clear();
    count_ = 0;
}

grid_cache::grid_cache() = default;

// Releases nothing itself; smaller capacities are first applied by the next add on a level.
void grid_cache::set_mode(int32_t mode)
{
    switch (mode) {
    case 0: capacities_ = {512, 256, 128, 64, 32, 16, 8, 4}; break;
    case 1: capacities_ = {256, 128, 64, 32, 16, 8, 4, 2}; break;
    case 2: capacities_ = {128, 64, 32, 16, 8, 4, 2, 1}; break;
    case 3: capacities_ = {1, 1, 1, 1, 1, 1, 1, 1}; break;
    default: break;
    }
}

grid_partition_cache& grid_cache::level_cache(int32_t level)
{
    // Creates the level's list on first use, after which cached answers 0 or more instead of -1.
    return levels_[level];
}

bool grid_cache::add(grid_partition* partition)
{
    if (partition == nullptr || partition->level() < 0 || partition->level() > 7) {
        return false;
    }
    const int32_t level = partition->level();
    grid_partition_cache& cache = level_cache(level);
    cache.touch(partition);
    // While time_stamp is still -1, partitions added get a stamp that release_older_than passes
    // over.
    partition->set_last_use(time_stamp);
    // Capacities are at least 1 and the new entry is at the front, so the one evicted is another.
    // With capacity 1, adding B after A makes the size 2 and A goes.
    if (cache.size() > capacities_[static_cast<size_t>(level)]) {
        if (grid_partition* old = cache.evict()) {
            if (current_[static_cast<size_t>(level)] == old) {
                current_[static_cast<size_t>(level)] = nullptr;
            }
            old->release();
        }
    }
    // The memory bound: release the least recently used partition of the level holding the most
    // bytes, never the one just added.
    if (memory_bound > 0) {
        // The total is summed again on each pass, and an evicted entry no longer counts, so the
        // loop ends once the rest fits or no candidate is left.
        while (cached_bytes() > memory_bound) {
            grid_partition_cache* fullest = nullptr;
            int32_t fullest_level = -1;
            int64_t most = 0;
            for (auto& [l, c] : levels_) {
                int64_t bytes = 0;
                for (grid_partition* p : c.entries()) {
                    // Leaving out the new partition keeps a level that holds nothing else from
                    // being chosen.
                    if (p != partition) {
                        bytes += p->cell_bytes();
                    }
                }
                if (bytes > most) {
                    most = bytes;
                    fullest = &c;
                    fullest_level = l;
                }
            }
            // No other partition holds any bytes, so the new one stays even if it exceeds the
            // bound alone.
            if (fullest == nullptr) {
                break;
            }
            grid_partition* old = fullest->evict();
            if (old == partition) {
                fullest->touch(old); // back to the front: the next oldest goes
                old = fullest->evict();
            }
            if (old == nullptr) {
                break;
            }
            // The victim may be on another level than the new partition, so that level's current
            // entry must not go on naming it.
            if (current_[static_cast<size_t>(fullest_level)] == old) {
                current_[static_cast<size_t>(fullest_level)] = nullptr;
            }
            old->release();
        }
    }
    current_[static_cast<size_t>(level)] = partition;
    return true;
}

grid_partition* grid_cache::current(int32_t level) const
{
    if (level < 0 || level > 7) {
        return nullptr;
    }
    return current_[static_cast<size_t>(level)];
}

void grid_cache::flush_all()
{
    for (int32_t level = 0; level < 8; ++level) {
        level_cache(level).flush();
    }
}

void grid_cache::clear_all()
{
    for (int32_t level = 0; level < 8; ++level) {
        level_cache(level).clear();
    }
    current_.fill(nullptr);
}

void grid_cache::release_older_than(double t)
{
    for (int32_t level = 0; level < 8; ++level) {
        level_cache(level).release_older_than(t);
    }
}

int32_t grid_cache::cached(int32_t level) const
{
    const auto found = levels_.find(level);
    return found == levels_.end() ? -1 : found->second.size();
}

int64_t grid_cache::cached_bytes() const
{
    int64_t total = 0;
    for (const auto& [level, cache] : levels_) {
        for (const grid_partition* p : cache.entries()) {
            total += p->cell_bytes();
        }
    }
    return total;
}

// A level whose list was never made shows as -1, for example "lod : 3 cached: -1 (16)" with the
// default capacities.
std::string grid_cache::status_report() const
{
    std::string text = "Cache status report\n";
    for (int32_t level = 0; level < 8; ++level) {
        text += "lod : " + std::to_string(level) + " cached: " + std::to_string(cached(level)) + " (" +
                std::to_string(capacities_[static_cast<size_t>(level)]) + ")\n";
    }
    return text;
}

} // namespace Vexlo::Grid5
