// A set of processed-sounding files open together, in the order of their recording start
// times, with what the readers and the area queries ask of them: their combined extents, time
// spans, coverage outlines and spatial indexes, loaded on demand. The stream files sit in a
// file pool that keeps at most a set number of them open and reopens one when it is used
// again.
//
// Files are opened for reading or for writing in place (continuing an existing file): a
// collection never creates, truncates or rewrites a file while opening it, and a file that
// does not load is refused with its reason (Refusals), never initialised over. One thread at
// a time.
#pragma once

#include "numerics/geometry/area_measures.h"
#include "foundation/time/vexlo_time.h"
#include "serialization/genbin2/file_pool.h"
#include "spd2/records/system_extents.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::Spd2 {

class SpdFile;
class SpatialIndex;

// One polygon of a coverage outline.
struct CoverageArea {
    struct Polygon {
        std::vector<cg::point_2d> points;
        bool flag = false;
    };
    std::vector<Polygon> polygons;
};

enum class BoundsKind { A, B, C };

// The empty time span, seconds since 1970-01-01.
inline constexpr double kNoStart = DBL_MAX;
inline constexpr double kNoEnd = -DBL_MAX;

struct SpdFileEntry {
    std::filesystem::path path;
    std::shared_ptr<SpdFile> file; // open while the entry is in a collection; null in copies kept elsewhere
    std::shared_ptr<SpatialIndex> spatial_index;
    bool has_extents = false;
    // Minimum x, y, z, maximum x, y, z; all zero until the extents are read. A: raw footprint
    // positions; B: validated positions of valid footprints; C: validated positions of all
    // footprints (the raw ones for an extents record of another version than 2).
    Box bounds_a{};
    Box bounds_b{};
    Box bounds_c{};
    std::shared_ptr<CoverageArea> coverage;
    int64_t count_a = 0; // raw positions counted over the file's systems
    int64_t count_b = 0; // valid footprints counted
    double start_time = kNoStart;
    double end_time = kNoEnd;
    SystemExtentsContainer extents;
    int32_t format_version = 0; // of the stream file
};

// Seconds since 1970-01-01 of a time; 0 for an invalid one.
double UnixSeconds(const CVEXLOTime& time);
// The union of the validated boxes of every system: the other footprints' box where a
// system has no valid one, both joined where it has both (bounds C).
Box TotalBoundsUnion(const SystemExtentsContainer& extents);

class SPDFileCollection {
public:
    static constexpr int32_t kOpenFileLimit = 100;

    explicit SPDFileCollection(int32_t open_file_limit = kOpenFileLimit);
    SPDFileCollection(const std::filesystem::path& path, bool read_only, int32_t open_file_limit = kOpenFileLimit);
    SPDFileCollection(const std::vector<std::filesystem::path>& paths, bool read_only, bool extents,
                      int32_t open_file_limit = kOpenFileLimit);
    // A collection over one file the caller keeps open and owns; its entry has the empty span.
    explicit SPDFileCollection(SpdFile& file);
    SPDFileCollection(SPDFileCollection&& other) noexcept;
    SPDFileCollection& operator=(SPDFileCollection&&) = delete;
    SPDFileCollection(const SPDFileCollection&) = delete;
    ~SPDFileCollection();
    void Swap(SPDFileCollection& other) noexcept;

    // Close, then every path that can be added, then Finalize; the number added.
    int32_t OpenFiles(const std::vector<std::filesystem::path>& paths, bool read_only, bool extents);
    bool OpenFile(const std::filesystem::path& path, bool extents);
    // mode 0 read, 1 write in place; io_kind 1 reads through the memory map's back-end, any
    // other by positional reads into a window of the file's own (reading only; SpdFile::Reading).
    // False, with the reason kept, for a file that does not open, does not load, is missing
    // (write mode never creates one) or has no history item.
    bool AddFile(const std::filesystem::path& path, int32_t mode, bool extents, bool spatial_index, int32_t io_kind);
    // Opens the entry's path and appends a copy of the entry with the new file object.
    bool AddEntry(const SpdFileEntry& entry, bool read_only, int32_t io_kind);
    // Sorts the entries by start time (empty spans last) and rebuilds the pool in that order.
    void Finalize();
    // Closes and forgets every file; always true.
    bool Close();

    // Minimum x, minimum y, maximum x, maximum y over the entries' chosen boxes (boxes all
    // zero in x and y skipped); all zero without any.
    std::array<double, 4> GetBounds(BoundsKind kind) const;
    bool LoadExtents(size_t index);
    bool LoadCoverage(size_t index);
    bool LoadSpatialIndex(size_t index);
    bool LoadAllExtents();
    bool LoadAllCoverage();
    // False for an empty collection.
    bool LoadAllSpatialIndexes();
    void ReleaseSpatialIndexes();
    int32_t SpatialIndexCount() const;
    int64_t TotalPingCount() const;
    int64_t TotalCountA() const;
    int64_t TotalCountB() const;

    size_t Size() const { return entries_.size(); }
    SpdFileEntry& Entry(size_t index) { return entries_.at(index); }
    const SpdFileEntry& Entry(size_t index) const { return entries_.at(index); }
    GenBin2::FilePool& Pool() { return *pool_; }
    // The files refused since the collection was made or closed, with the reasons.
    const std::vector<std::pair<std::filesystem::path, std::string>>& Refusals() const { return refusals_; }

private:
    void MakeCurrent(size_t index);
    bool Refuse(const std::filesystem::path& path, const std::string& reason);

    std::vector<SpdFileEntry> entries_;
    std::unique_ptr<GenBin2::FilePool> pool_;
    std::vector<std::pair<std::filesystem::path, std::string>> refusals_;
    bool borrowed_ = false; // the one file belongs to the caller: never closed here
};

} // namespace Vexlo::Spd2
