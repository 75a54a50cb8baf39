/*
 * Turns paths into in-memory descriptions and answers area, time and point-count questions from
 * them, opening a file again only when its spatial index is needed. Descriptions live in a map by
 * normalised path, indexes in a least-recently-used list by file id, so the two change
 * independently. Queries that may read files first copy the descriptions under a shared lock, then
 * test the cheap bounds, and only then ask for the index. The id and generation carried by each
 * copy tell a finished load whether its result still belongs to the file held now.
 */
#include "spd2/reading/spatial_index_cache.h"

#include "spd2/file/file_format.h"
#include "spd2/file/spd_file.h"
#include "spd2/reading/guarded_read.h"
#include "spd2/reading/spatial_index.h"
#include "spd2/records/history.h"
#include "spd2/records/ping_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace Vexlo::Spd2 {

namespace {

// What reading a file gives its description.
struct Description {
    bool ok = false;
    SpdFileEntry entry;
    std::vector<std::pair<int32_t, int32_t>> points_per_ping;
};

// Reads the file in stages and returns early at the first failure, so a partial result is normal:
// the path is always set, the times survive unreadable extents, and ok turns true only at the very
// end.
Description describe(const std::string& key)
{
    Description d;
    d.entry.path = key;
    SpdFile file;
    if (!file.Open(key, SpdFile::kRead)) {
        return d;
    }
    CHistoryItem item;
    if (!ReadGuarded([&] { return file.ReadHistoryItem(item); })) {
        return d;
    }
    const double start = UnixSeconds(item.start);
    const double end = UnixSeconds(item.end);
    // A reversed span is not taken over; the entry then keeps the times it was constructed with,
    // while the rest of the file is still described.
    if (end >= start) {
        d.entry.start_time = start;
        d.entry.end_time = end;
    }
    SystemExtentsContainer extents;
    if (!ReadGuarded([&] { return file.ReadSystemExtents(extents); })) {
        return d;
    }
    SpdFileEntry& e = d.entry;
    e.extents = extents;
    e.has_extents = true;
    e.bounds_a = extents.TotalBoundsA();
    e.bounds_b = extents.TotalBoundsB();
    // Box C is the union only for extents of the current version; for any other version it equals
    // box A. The region tests below rely on box C alone.
    e.bounds_c = extents.version == SystemExtentsContainer::Version() ? TotalBoundsUnion(extents) : e.bounds_a;
    e.count_a = static_cast<int64_t>(extents.RawCount());
    e.count_b = static_cast<int64_t>(extents.ValidatedCount());
    e.format_version = file.File().header_info().format_version;
    for (const SystemExtents& s : extents.entries) {
        // The first operand is made 64-bit so that the sum cannot wrap at 32 bits.
        const uint64_t points = uint64_t{s.validated_count} + s.inactive_count;
        const uint64_t pings = file.CountPackets(static_cast<int32_t>(kStreamPings), s.system_id);
        // A system listed without pings has no points per ping (no division by zero).
        const uint64_t per_ping = pings == 0 ? 0 : (points + pings - 1) / pings;
        // The average was rounded up: 100 points in 3 pings give (100 + 2) / 3 = 34. Capping
        // before the cast keeps a huge average from turning negative in the 32-bit field.
        d.points_per_ping.emplace_back(s.system_id, static_cast<int32_t>(std::min<uint64_t>(per_ping, INT32_MAX)));
    }
    d.ok = true;
    return d;
}

// The file has footprints and a usable box C: a box at or across zero counts like any other.
bool has_area(const SpdInfo& info)
{
    // Corners are stored as minimum x, y, z at 0 to 2 and maximum x, y, z at 3 to 5. Only x and y
    // are tested, so an odd depth does not exclude a file; a box with equal corners still passes.
    const SpdFileEntry& e = info.entry;
    const Box& b = e.bounds_c;
    return info.described && e.has_extents && e.extents.ValidatedAndInactiveCount() > 0 && std::isfinite(b[0]) &&
           std::isfinite(b[1]) && std::isfinite(b[3]) && std::isfinite(b[4]) && b[0] <= b[3] && b[1] <= b[4];
}

bool bounds_meet(const SpdInfo& info, const cg::region& region)
{
    const Box& b = info.entry.bounds_c;
    // The area test comes first, so intersects is not called with infinite, NaN or reversed
    // bounds.
    return has_area(info) && region.intersects(b[0], b[1], b[3], b[4]);
}

} // namespace

struct SpatialIndexCache::impl {
    // Keyed by NormalizePath, and entry.path holds that same string; EnsureIndex depends on the
    // two being equal.
    std::unordered_map<std::string, SpdInfo> files;
    size_t capacity = kCapacity;
    // Mutable so that const queries can take the shared lock. It is not recursive: no method may
    // call another locking method while holding it.
    mutable std::shared_mutex mutex;
    lru_cache<int32_t, std::shared_ptr<SpatialIndex>> indexes;
    // Only ever grows, and Clear does not reset it. A file removed and added again starts at the
    // same generation as before, so the new id is what tells a late index apart.
    int32_t next_file_id = 0;
    IndexLoader loader = &SpatialIndexCache::LoadIndex;

    bool AddFiles(const std::vector<std::filesystem::path>& paths, bool reread);
    std::vector<SpdInfo> Snapshot(const std::vector<std::filesystem::path>* paths) const;
    std::shared_ptr<SpatialIndex> EnsureIndex(const SpdInfo& info);
    bool AnyPingInRegion(const cg::region& region, const SpdInfo& info);
    uint64_t EstimatePointsInRegion(const SpdInfo& info, const std::set<int32_t>& systems, const cg::region& region);
    std::array<double, 6> Box(const std::vector<std::filesystem::path>& paths, bool c) const;
    std::unique_ptr<SPDFileCollection> CollectionInRegion(const std::vector<SpdInfo>& infos, const cg::region& region,
                                                          bool read_only);
};

// The files whose pings meet the region: the bounds first, then the index's first hit (a
// file without an index is kept when its bounds meet).
std::unique_ptr<SPDFileCollection> SpatialIndexCache::impl::CollectionInRegion(const std::vector<SpdInfo>& infos,
                                                                               const cg::region& region, bool read_only)
{
    auto collection = std::make_unique<SPDFileCollection>(SPDFileCollection::kOpenFileLimit);
    for (const SpdInfo& info : infos) {
        if (!bounds_meet(info, region)) {
            continue;
        }
        const std::shared_ptr<SpatialIndex> index = EnsureIndex(info);
        // A missing index falls through and keeps the file; only a loaded index without a hit
        // rules it out.
        if (index && index->FirstHit(region) < 0) {
            continue;
        }
        // The index is attached to a copy. Storing it in the held entry would keep it alive after
        // eviction and defeat the capacity limit.
        SpdFileEntry entry = info.entry;
        entry.spatial_index = index;
        collection->AddEntry(entry, read_only, 0);
    }
    collection->Finalize();
    return collection;
}

// Each file takes three steps: a check under the shared lock, the slow read without a lock, and
// the store under the exclusive lock. A file that could not be described is stored all the same,
// so a later call without reread skips it as held and does not report it again. Skipped and empty
// paths leave the result true.
bool SpatialIndexCache::impl::AddFiles(const std::vector<std::filesystem::path>& paths, bool reread)
{
    bool ok = true;
    for (const std::filesystem::path& path : paths) {
        const std::string key = NormalizePath(path);
        if (key.empty()) {
            continue;
        }
        {
            std::shared_lock lock(mutex);
            if (files.count(key) != 0 && !reread) {
                continue;
            }
        }
        // The file is read without the lock.
        Description d = describe(key);
        std::unique_lock lock(mutex);
        // Another thread may have added the same key while this one was reading. The existing
        // entry then keeps its id and takes the description that arrives last.
        auto [it, added] = files.try_emplace(key);
        SpdInfo& info = it->second;
        if (added) {
            info.file_id = next_file_id++;
        }
        // The kept index may come from older contents, so it goes; raising the generation also
        // shuts out one that is still being loaded.
        indexes.erase(info.file_id);
        ++info.generation;
        info.entry = std::move(d.entry);
        info.points_per_ping = std::move(d.points_per_ping);
        info.described = d.ok;
        ok = ok && d.ok;
    }
    return ok;
}

// Returns copies, so callers can read files afterwards without holding the lock. A null pointer
// means all held files; unknown paths are left out, and a path listed twice yields two copies.
std::vector<SpdInfo> SpatialIndexCache::impl::Snapshot(const std::vector<std::filesystem::path>* paths) const
{
    std::shared_lock lock(mutex);
    std::vector<SpdInfo> out;
    if (paths == nullptr) {
        for (const auto& [key, info] : files) {
            out.push_back(info);
        }
        // In the order the files came in.
        std::sort(out.begin(), out.end(), [](const SpdInfo& a, const SpdInfo& b) { return a.file_id < b.file_id; });
        return out;
    }
    for (const std::filesystem::path& path : *paths) {
        auto it = files.find(NormalizePath(path));
        if (it != files.end()) {
            out.push_back(it->second);
        }
    }
    return out;
}

// Looks for a kept index, loads one without the lock if there is none, then checks again before
// keeping it. The caller shares ownership, so an index stays valid for it even when evicted
// meanwhile.
std::shared_ptr<SpatialIndex> SpatialIndexCache::impl::EnsureIndex(const SpdInfo& info)
{
    IndexLoader load;
    {
        // Exclusive even for a hit, because marking the slot as recently used reorders the list.
        std::unique_lock lock(mutex);
        // peek rather than obtain, which would create an empty slot for an absent key and make it
        // look like a kept index.
        if (std::shared_ptr<SpatialIndex>* slot = indexes.peek(info.file_id)) {
            std::shared_ptr<SpatialIndex> kept = *slot;
            indexes.obtain(info.file_id); // most recently used
            return kept;
        }
        // Copied under the lock, since SetIndexLoader may replace the loader while this thread is
        // calling it.
        load = loader;
    }
    // Loading or building reads the file: outside the lock.
    std::shared_ptr<SpatialIndex> index = load ? load(info.entry.path) : nullptr;
    if (!index) {
        return nullptr; // not kept: the next use tries again
    }
    std::unique_lock lock(mutex);
    auto it = files.find(info.entry.path.string());
    if (it == files.end() || it->second.file_id != info.file_id || it->second.generation != info.generation) {
        return index; // refreshed, renamed or removed meanwhile: answer with it, keep nothing
    }
    if (std::shared_ptr<SpatialIndex>* slot = indexes.peek(info.file_id)) {
        return *slot; // another thread was quicker
    }
    // Makes room before inserting: with a capacity of 100 at most 99 slots remain, and the new one
    // brings the count back to 100.
    indexes.trim(capacity - 1);
    indexes.obtain(info.file_id) = index;
    return index;
}

bool SpatialIndexCache::impl::AnyPingInRegion(const cg::region& region, const SpdInfo& info)
{
    // Rejecting by bounds first spares the index load for files that are clearly elsewhere.
    if (!bounds_meet(info, region)) {
        return false;
    }
    const std::shared_ptr<SpatialIndex> index = EnsureIndex(info);
    if (!index) {
        return true; // without an index the bounds decide
    }
    return index->FirstHit(region) >= 0;
}

uint64_t SpatialIndexCache::impl::EstimatePointsInRegion(const SpdInfo& info, const std::set<int32_t>& systems,
                                                         const cg::region& region)
{
    if (!AnyPingInRegion(region, info)) {
        return 0;
    }
    // Normally finds the index that AnyPingInRegion has just loaded; if that load failed, this
    // tries once more.
    const std::shared_ptr<SpatialIndex> index = EnsureIndex(info);
    uint64_t estimate = 0;
    if (!index) {
        // No index: every point of the chosen systems may lie inside.
        for (const SystemExtents& s : info.entry.extents.entries) {
            if (systems.count(s.system_id) != 0) {
                estimate += uint64_t{s.validated_count} + s.inactive_count;
            }
        }
        return estimate;
    }
    // Each ping hit adds its system's rounded-up average, not its real count. With 34 per ping,
    // three hits give 102 even if the system holds only 100 points. A system without a
    // points_per_ping pair adds nothing.
    index->Visit(region, [&](uint32_t system, uint64_t) {
        const int32_t id = static_cast<int32_t>(system);
        if (systems.count(id) == 0) {
            return;
        }
        for (const auto& [pair_system, points] : info.points_per_ping) {
            if (pair_system == id) {
                estimate += static_cast<uint64_t>(std::max(points, 0));
                break;
            }
        }
    });
    return estimate;
}

std::array<double, 6> SpatialIndexCache::impl::Box(const std::vector<std::filesystem::path>& paths, bool c) const
{
    // Starts with every interval reversed, so the first file with extents sets both ends.
    std::array<double, 6> out{DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    for (const SpdInfo& info : Snapshot(&paths)) {
        if (!info.entry.has_extents) {
            continue; // no extents read: nothing to widen by (not the origin)
        }
        // The qualified name is needed because plain Box means this method here.
        const Vexlo::Spd2::Box& b = c ? info.entry.bounds_c : info.entry.bounds_b;
        for (int k = 0; k < 3; ++k) {
            // Changes the layout from two corners to intervals: for k = 1, b[1] and b[4] become
            // out[2] and out[3]. Taking both corners for each end gives ordered intervals even
            // from swapped corners.
            out[2 * k] = std::min({out[2 * k], b[k], b[k + 3]});
            out[2 * k + 1] = std::max({out[2 * k + 1], b[k], b[k + 3]});
        }
    }
    return out;
}

SpatialIndexCache::SpatialIndexCache() : impl_(std::make_unique<impl>()) {}

SpatialIndexCache::SpatialIndexCache(const std::vector<std::filesystem::path>& paths) : SpatialIndexCache()
{
    impl_->AddFiles(paths, false);
}

// Defined here because unique_ptr needs the complete impl type to destroy it, and the header only
// declares it.
SpatialIndexCache::~SpatialIndexCache() = default;

std::shared_ptr<SpatialIndex> SpatialIndexCache::LoadIndex(const std::filesystem::path& path)
{
    SpdFile file;
    if (!file.Open(path, SpdFile::kRead)) {
        return nullptr;
    }
    // Building is only for files without a stored index. If one exists but cannot be read, the
    // result is null, with no attempt to build from the pings.
    if (file.PingIndexExists()) {
        PingIndex records;
        if (!ReadGuarded([&] { return file.ReadPingIndex(records); })) {
            return nullptr;
        }
        return std::make_shared<SpatialIndex>(std::move(records));
    }
    return BuildSpatialIndex(file);
}

void SpatialIndexCache::SetIndexLoader(IndexLoader loader)
{
    // Affects later loads only: indexes already kept stay, and a load under way finishes with its
    // own copy of the loader.
    std::unique_lock lock(impl_->mutex);
    impl_->loader = std::move(loader);
}

std::string SpatialIndexCache::NormalizePath(const std::filesystem::path& path)
{
    // Purely textual: nothing is resolved against the disk, so a/b and a/./b are two different
    // keys.
    std::string key = path.string();
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

bool SpatialIndexCache::AddFiles(const std::vector<std::filesystem::path>& paths)
{
    return impl_->AddFiles(paths, false);
}

bool SpatialIndexCache::UpdateFiles(const std::vector<std::filesystem::path>& paths)
{
    return impl_->AddFiles(paths, true);
}

bool SpatialIndexCache::AddFile(const std::filesystem::path& path)
{
    // The batch method passes over an empty path and returns true, so the single-file form rejects
    // it here.
    return !NormalizePath(path).empty() && impl_->AddFiles({path}, false);
}

bool SpatialIndexCache::UpdateFile(const std::filesystem::path& path)
{
    return !NormalizePath(path).empty() && impl_->AddFiles({path}, true);
}

bool SpatialIndexCache::RemoveFile(const std::filesystem::path& path)
{
    std::unique_lock lock(impl_->mutex);
    auto it = impl_->files.find(NormalizePath(path));
    if (it == impl_->files.end()) {
        return false;
    }
    // The index goes first because its key is read through the iterator, which is invalid once the
    // file entry is erased.
    impl_->indexes.erase(it->second.file_id);
    impl_->files.erase(it);
    return true;
}

bool SpatialIndexCache::RemoveFiles(const std::vector<std::filesystem::path>& paths)
{
    bool ok = true;
    for (const std::filesystem::path& path : paths) {
        // RemoveFile stands on the left so that it still runs after an earlier path has failed.
        ok = RemoveFile(path) && ok;
    }
    return ok;
}

// Changes only what the cache holds, not the file on disk. The id travels with the description, so
// the kept index is found under the new name without being moved.
bool SpatialIndexCache::RenameFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::string old_key = NormalizePath(from);
    const std::string new_key = NormalizePath(to);
    {
        std::unique_lock lock(impl_->mutex);
        auto it = impl_->files.find(old_key);
        if (it != impl_->files.end() && !new_key.empty()) {
            SpdInfo info = std::move(it->second);
            impl_->files.erase(it);
            // Must follow the key; with the old path left in, EnsureIndex would find no entry and
            // keep no index for this file.
            info.entry.path = new_key;
            impl_->files[new_key] = std::move(info);
            return true;
        }
    }
    // Reached only after the lock's scope has closed, because AddFile locks the mutex itself. An
    // empty new path also ends here: it returns false and leaves the old entry in place.
    return AddFile(to);
}

void SpatialIndexCache::Clear()
{
    std::unique_lock lock(impl_->mutex);
    impl_->files.clear();
    impl_->indexes.clear();
}

std::vector<std::filesystem::path> SpatialIndexCache::FilesInRectangle(const std::vector<std::filesystem::path>& paths,
                                                                       const std::array<double, 4>& r) const
{
    std::vector<std::filesystem::path> out;
    // from_bounds takes both x values before both y values, so the middle two are swapped:
    // {650000, 0, 800000, 1e7} is passed as 650000, 800000, 0, 1e7.
    const cg::region rectangle = cg::region::from_bounds(r[0], r[2], r[1], r[3]);
    // Holding the lock for the whole loop is acceptable because only descriptions in memory are
    // compared.
    std::shared_lock lock(impl_->mutex);
    for (const std::filesystem::path& path : paths) {
        auto it = impl_->files.find(NormalizePath(path));
        if (it != impl_->files.end() && bounds_meet(it->second, rectangle)) {
            out.push_back(path);
        }
    }
    return out;
}

std::unique_ptr<SPDFileCollection> SpatialIndexCache::GetCollection(bool read_only) const
{
    auto collection = std::make_unique<SPDFileCollection>(SPDFileCollection::kOpenFileLimit);
    // No area test here, so files that could not be described are passed on too, and no index is
    // loaded or attached.
    for (const SpdInfo& info : impl_->Snapshot(nullptr)) {
        collection->AddEntry(info.entry, read_only, 0);
    }
    collection->Finalize();
    return collection;
}

std::unique_ptr<SPDFileCollection> SpatialIndexCache::GetCollection(const std::vector<std::filesystem::path>& paths,
                                                                    bool read_only) const
{
    auto collection = std::make_unique<SPDFileCollection>(SPDFileCollection::kOpenFileLimit);
    for (const SpdInfo& info : impl_->Snapshot(&paths)) {
        collection->AddEntry(info.entry, read_only, 0);
    }
    collection->Finalize();
    return collection;
}

std::unique_ptr<SPDFileCollection> SpatialIndexCache::GetCollection(const std::filesystem::path& path) const
{
    auto collection = std::make_unique<SPDFileCollection>(SPDFileCollection::kOpenFileLimit);
    const std::vector<std::filesystem::path> paths{path};
    const std::vector<SpdInfo> found = impl_->Snapshot(&paths);
    if (found.empty()) {
        return collection;
    }
    if (!collection->AddEntry(found.front().entry, true, 1)) {
        return nullptr;
    }
    return collection;
}

std::unique_ptr<SPDFileCollection> SpatialIndexCache::GetCollection(const cg::region& region, bool read_only)
{
    return impl_->CollectionInRegion(impl_->Snapshot(nullptr), region, read_only);
}

std::unique_ptr<SPDFileCollection> SpatialIndexCache::GetCollection(const std::vector<std::filesystem::path>& paths,
                                                                    const cg::region& region, bool read_only)
{
    return impl_->CollectionInRegion(impl_->Snapshot(&paths), region, read_only);
}

std::array<double, 6> SpatialIndexCache::GetBoxB(const std::vector<std::filesystem::path>& paths) const
{
    return impl_->Box(paths, false);
}

std::array<double, 6> SpatialIndexCache::GetBoxC(const std::vector<std::filesystem::path>& paths) const
{
    return impl_->Box(paths, true);
}

namespace {

std::array<double, 4> bounds_of(const std::array<double, 6>& box)
{
    // Without any extents the box is still reversed and becomes four zeros, which looks the same
    // as a real point at the origin; GetBoxB and GetBoxC keep the two cases apart.
    if (box[0] > box[1] || box[2] > box[3]) {
        return {0.0, 0.0, 0.0, 0.0};
    }
    // Intervals become corners and z is dropped: {1, 5, 2, 6, 0, 9} gives {1, 2, 5, 6}.
    return {box[0], box[2], box[1], box[3]};
}

} // namespace

std::array<double, 4> SpatialIndexCache::GetBoundsB(const std::vector<std::filesystem::path>& paths) const
{
    return bounds_of(GetBoxB(paths));
}

std::array<double, 4> SpatialIndexCache::GetBoundsC(const std::vector<std::filesystem::path>& paths) const
{
    return bounds_of(GetBoxC(paths));
}

std::pair<double, double> SpatialIndexCache::GetTimeSpan(const std::vector<std::filesystem::path>& paths) const
{
    std::pair<double, double> span{kNoStart, kNoEnd};
    for (const SpdInfo& info : impl_->Snapshot(&paths)) {
        span.first = std::min(span.first, info.entry.start_time);
        span.second = std::max(span.second, info.entry.end_time);
    }
    return span;
}

bool SpatialIndexCache::IntersectsBounds(const std::filesystem::path& path, const cg::region& region) const
{
    // Answers from the held description without opening the file; a path not held gives false.
    std::shared_lock lock(impl_->mutex);
    auto it = impl_->files.find(NormalizePath(path));
    return it != impl_->files.end() && bounds_meet(it->second, region);
}

bool SpatialIndexCache::IntersectsPings(const std::filesystem::path& path, const cg::region& region)
{
    const std::vector<std::filesystem::path> paths{path};
    const std::vector<SpdInfo> found = impl_->Snapshot(&paths);
    // May load the index and so read the file, which is why it works on a copy and not under the
    // lock.
    return !found.empty() && impl_->AnyPingInRegion(region, found.front());
}

uint64_t SpatialIndexCache::EstimatePointsInRegion(const std::vector<std::filesystem::path>& paths,
                                                   const std::set<int32_t>& systems, const cg::region& region)
{
    uint64_t total = 0;
    // A path listed twice is counted twice. An empty set of systems gives 0, although the indexes
    // may still be loaded.
    for (const SpdInfo& info : impl_->Snapshot(&paths)) {
        total += impl_->EstimatePointsInRegion(info, systems, region);
    }
    return total;
}

std::unique_ptr<SpdFileEntry> SpatialIndexCache::GetFileInfo(const std::filesystem::path& path)
{
    const std::vector<std::filesystem::path> paths{path};
    const std::vector<SpdInfo> found = impl_->Snapshot(&paths);
    if (found.empty()) {
        return nullptr;
    }
    std::shared_ptr<SpatialIndex> index = impl_->EnsureIndex(found.front());
    if (!index) {
        return nullptr;
    }
    // The caller owns this copy, so later updates or removals in the cache do not change it.
    auto entry = std::make_unique<SpdFileEntry>(found.front().entry);
    entry->spatial_index = std::move(index);
    return entry;
}

size_t SpatialIndexCache::KeptIndexCount() const
{
    std::shared_lock lock(impl_->mutex);
    return impl_->indexes.size();
}

} // namespace Vexlo::Spd2
