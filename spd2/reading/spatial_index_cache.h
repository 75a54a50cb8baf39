// What the rest of the system knows of a changing set of processed-sounding files without
// keeping them open: per file its time span, extents, bounds and points per ping, and the
// spatial indexes of the most recently used files (at most 100). From it come collections of
// exactly the files whose pings meet an area, the combined area or span of files, and an
// estimate of the points of chosen systems inside an area. Safe to use from several threads.
//
// Locking: one reader/writer mutex guards the descriptions and the kept indexes. Reading a
// file (to describe it, or to load or build its index) happens outside the exclusive lock, so
// a slow file never stalls the other users; an index loaded for a file that was refreshed or
// removed meanwhile is dropped. An index that cannot be loaded or built is not kept: the file
// then counts as meeting every area its bounds meet, and the next use tries again.
#pragma once

#include "spd2/reading/file_collection.h"
#include "spd2/reading/region.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vexlo::Spd2 {

class SpatialIndex;

// Least-recently-used slots of shared values by key.
template <class Key, class Value> class lru_cache {
public:
    // The slot of key, made (empty) at the most recently used end when absent; an existing
    // slot moves there.
    Value& obtain(const Key& key)
    {
        auto it = where_.find(key);
        if (it != where_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            return it->second->second;
        }
        order_.emplace_front(key, Value());
        where_[key] = order_.begin();
        return order_.front().second;
    }
    // Without moving it; throws std::runtime_error when absent.
    Value& get(const Key& key)
    {
        auto it = where_.find(key);
        if (it == where_.end()) {
            throw std::runtime_error("lru_cache::get: key not found");
        }
        return it->second->second;
    }
    Value* peek(const Key& key)
    {
        auto it = where_.find(key);
        return it == where_.end() ? nullptr : &it->second->second;
    }
    void erase(const Key& key)
    {
        auto it = where_.find(key);
        if (it != where_.end()) {
            order_.erase(it->second);
            where_.erase(it);
        }
    }
    // Drops the least recently used slots until at most n remain.
    void trim(size_t n)
    {
        while (order_.size() > n) {
            where_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    void clear()
    {
        order_.clear();
        where_.clear();
    }
    size_t size() const { return order_.size(); }

private:
    std::list<std::pair<Key, Value>> order_;
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator> where_;
};

// The description of one file inside the cache.
struct SpdInfo {
    SpdFileEntry entry;                                   // file and index always empty here
    std::vector<std::pair<int32_t, int32_t>> points_per_ping; // (system id, points per ping)
    int32_t file_id = 0;
    uint64_t generation = 0; // raised by every refresh, so that a late index is not kept
    bool described = false;  // history and extents were read
};

class SpatialIndexCache {
public:
    static constexpr size_t kCapacity = 100;
    // Loads (or builds) the spatial index of a file; null when it cannot.
    using IndexLoader = std::function<std::shared_ptr<SpatialIndex>(const std::filesystem::path&)>;

    SpatialIndexCache();
    explicit SpatialIndexCache(const std::vector<std::filesystem::path>& paths);
    ~SpatialIndexCache();
    SpatialIndexCache(const SpatialIndexCache&) = delete;
    SpatialIndexCache& operator=(const SpatialIndexCache&) = delete;

    // The stored ping index, or one built from the pings of an old file.
    static std::shared_ptr<SpatialIndex> LoadIndex(const std::filesystem::path& path);
    void SetIndexLoader(IndexLoader loader);

    // Paths are keys once every backslash is a slash (case kept); empty paths are ignored.
    static std::string NormalizePath(const std::filesystem::path& path);

    // Adds the paths not held (held ones stay); true when every new one could be described.
    bool AddFiles(const std::vector<std::filesystem::path>& paths);
    // Adds new paths and describes held ones again.
    bool UpdateFiles(const std::vector<std::filesystem::path>& paths);
    bool AddFile(const std::filesystem::path& path);
    bool UpdateFile(const std::filesystem::path& path);
    bool RemoveFile(const std::filesystem::path& path);
    bool RemoveFiles(const std::vector<std::filesystem::path>& paths);
    // The description and kept index move to the new path; an unknown old path adds the new.
    bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
    void Clear();

    // The listed paths, as passed, whose bounds C meet the rectangle (minimum x, minimum y,
    // maximum x, maximum y).
    std::vector<std::filesystem::path> FilesInRectangle(const std::vector<std::filesystem::path>& paths,
                                                        const std::array<double, 4>& rectangle) const;
    std::unique_ptr<SPDFileCollection> GetCollection(bool read_only) const;
    std::unique_ptr<SPDFileCollection> GetCollection(const std::vector<std::filesystem::path>& paths, bool read_only) const;
    // The one file read-only; an empty collection for a path not held, null when it does not open.
    std::unique_ptr<SPDFileCollection> GetCollection(const std::filesystem::path& path) const;
    // The files whose pings meet the region (all held files, or the listed ones).
    std::unique_ptr<SPDFileCollection> GetCollection(const cg::region& region, bool read_only);
    std::unique_ptr<SPDFileCollection> GetCollection(const std::vector<std::filesystem::path>& paths,
                                                     const cg::region& region, bool read_only);

    // x, y and z intervals (minimum, maximum) covering bounds B or C of the listed files;
    // each empty (largest double, its negative) without any.
    std::array<double, 6> GetBoxB(const std::vector<std::filesystem::path>& paths) const;
    std::array<double, 6> GetBoxC(const std::vector<std::filesystem::path>& paths) const;
    // Minimum x, minimum y, maximum x, maximum y of those boxes; all zero when empty.
    std::array<double, 4> GetBoundsB(const std::vector<std::filesystem::path>& paths) const;
    std::array<double, 4> GetBoundsC(const std::vector<std::filesystem::path>& paths) const;
    // (earliest start, latest end) in Unix seconds; the empty span without a known file.
    std::pair<double, double> GetTimeSpan(const std::vector<std::filesystem::path>& paths) const;

    bool IntersectsBounds(const std::filesystem::path& path, const cg::region& region) const;
    bool IntersectsPings(const std::filesystem::path& path, const cg::region& region);
    uint64_t EstimatePointsInRegion(const std::vector<std::filesystem::path>& paths, const std::set<int32_t>& systems,
                                    const cg::region& region);
    // A copy of the file's entry with its index attached; null when the file is not held or
    // its index cannot be had.
    std::unique_ptr<SpdFileEntry> GetFileInfo(const std::filesystem::path& path);

    // Indexes kept in memory.
    size_t KeptIndexCount() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace Vexlo::Spd2
