/*
 * Opens processed-sounding files, keeps one entry for each and answers area, count and index
 * queries from what the entries hold. Opening appends the entry and its pool file together, and
 * sorting rebuilds the pool in the entries' new order, so one index names the same file in both
 * lists. Extents, coverage and spatial indexes are read on demand and then kept in the entry.
 * Bounds and the two footprint totals come from those kept values, so the extents have to be
 * loaded first. A path that cannot be opened is recorded with its reason and the others go on.
 */
#include "spd2/reading/file_collection.h"

#include "spd2/file/file_format.h"
#include "spd2/file/spd_file.h"
#include "spd2/reading/guarded_read.h"
#include "spd2/reading/spatial_index.h"
#include "spd2/records/coverage.h"
#include "spd2/records/history.h"
#include "spd2/records/ping_index.h"

#include <algorithm>
#include <system_error>

namespace Vexlo::Spd2 {

namespace {

// Only x and y are tested, so a box with a depth range but no horizontal position still counts as
// empty.
bool all_zero_xy(const Box& box)
{
    return box[0] == 0.0 && box[1] == 0.0 && box[3] == 0.0 && box[4] == 0.0;
}

Box joined(const Box& a, const Box& b)
{
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2]),
            std::max(a[3], b[3]), std::max(a[4], b[4]), std::max(a[5], b[5])};
}

// Both sides must be longer than zero: a single point or a line along one axis has no area.
bool has_area(const Box& box)
{
    return box[3] - box[0] > 0.0 && box[4] - box[1] > 0.0;
}

bool all_zero(const Box& box)
{
    return std::all_of(box.begin(), box.end(), [](double v) { return v == 0.0; });
}

// Reading only: the memory map's back-end when asked for, else positional reads into a
// window (a reader walks the file front to back). Writing in place: the standard stream.
SpdFile::Reading ReadingFor(bool read_only, int32_t io_kind)
{
    if (!read_only) {
        return SpdFile::Reading::kStream;
    }
    return io_kind == 1 ? SpdFile::Reading::kMapped : SpdFile::Reading::kWindowed;
}

} // namespace

// Counts whole days from the epoch and adds the seconds of the day: one day past kMjdUnixEpoch
// with 30 seconds gives 86430.
double UnixSeconds(const CVEXLOTime& time)
{
    if (!time.IsValid()) {
        return 0.0;
    }
    return (static_cast<double>(time.GetDay()) - kMjdUnixEpoch) * 86400.0 + time.GetSeconds();
}

Box TotalBoundsUnion(const SystemExtentsContainer& extents)
{
    // The zero box doubles as the answer when no system contributes.
    Box total{};
    bool any = false;
    for (const SystemExtents& e : extents.entries) {
        Box box;
        if (e.validated_count == 0) {
            box = e.inactive_box;
        } else if (e.inactive_count == 0 || all_zero(e.inactive_box)) {
            // An all-zero inactive box is treated as unset even with a count; joining it would
            // stretch the result to the origin.
            box = e.validated_box;
        } else {
            box = joined(e.validated_box, e.inactive_box);
        }
        if (!has_area(box)) {
            continue;
        }
        // The first box replaces the zero start instead of being joined to it: x from 5 to 9 would
        // otherwise become 0 to 9.
        total = any ? joined(total, box) : box;
        any = true;
    }
    return total;
}

SPDFileCollection::SPDFileCollection(int32_t open_file_limit) : pool_(std::make_unique<GenBin2::FilePool>())
{
    // Raised to at least 1 before the unsigned conversion, where -1 would turn into 4294967295.
    pool_->SetLimit(static_cast<uint32_t>(std::max(open_file_limit, 1)));
}

// Extents are loaded at once here. A refused path does not throw: the collection is then empty and
// Refusals tells why.
SPDFileCollection::SPDFileCollection(const std::filesystem::path& path, bool read_only, int32_t open_file_limit)
    : SPDFileCollection(open_file_limit)
{
    OpenFiles({path}, read_only, true);
}

SPDFileCollection::SPDFileCollection(const std::vector<std::filesystem::path>& paths, bool read_only, bool extents,
                                     int32_t open_file_limit)
    : SPDFileCollection(open_file_limit)
{
    OpenFiles(paths, read_only, extents);
}

SPDFileCollection::SPDFileCollection(SpdFile& file) : SPDFileCollection(kOpenFileLimit)
{
    SpdFileEntry entry;
    entry.path = file.File().io().path();
    // The empty deleter lets the entry share the pointer type of owned files without ever deleting
    // the caller's object, which must outlive this collection.
    entry.file = std::shared_ptr<SpdFile>(&file, [](SpdFile*) {}); // the caller's
    entry.format_version = file.File().header_info().format_version;
    entries_.push_back(std::move(entry));
    pool_->AddFile(&file.File());
    // Makes Close forget the file without closing it.
    borrowed_ = true;
}

SPDFileCollection::SPDFileCollection(SPDFileCollection&& other) noexcept
    : entries_(std::move(other.entries_)), pool_(std::move(other.pool_)), refusals_(std::move(other.refusals_)),
      borrowed_(other.borrowed_)
{
    // Pool() dereferences the pointer unconditionally, so the emptied collection gets a new pool.
    other.pool_ = std::make_unique<GenBin2::FilePool>();
    other.entries_.clear();
}

SPDFileCollection::~SPDFileCollection()
{
    Close();
}

// Entries, pool and the borrowed flag have to change hands together: the pool refers to files the
// entries hold, and the flag decides whether Close closes them.
void SPDFileCollection::Swap(SPDFileCollection& other) noexcept
{
    entries_.swap(other.entries_);
    pool_.swap(other.pool_);
    refusals_.swap(other.refusals_);
    std::swap(borrowed_, other.borrowed_);
}

// Returns false so that a caller can record the reason and fail in one statement.
bool SPDFileCollection::Refuse(const std::filesystem::path& path, const std::string& reason)
{
    refusals_.emplace_back(path, reason);
    return false;
}

int32_t SPDFileCollection::OpenFiles(const std::vector<std::filesystem::path>& paths, bool read_only, bool extents)
{
    // Close also empties the refusals, so afterwards they concern this call's paths alone.
    Close();
    int32_t added = 0;
    for (const std::filesystem::path& path : paths) {
        added += AddFile(path, read_only ? 0 : 1, extents, false, 0) ? 1 : 0;
    }
    Finalize();
    return added;
}

// Reads through the memory map (io_kind 1). On failure the collection is left empty, since the
// earlier files are closed first, and the reason stays in Refusals.
bool SPDFileCollection::OpenFile(const std::filesystem::path& path, bool extents)
{
    Close();
    if (!AddFile(path, 0, extents, false, 1)) {
        return false;
    }
    Finalize();
    return true;
}

bool SPDFileCollection::AddFile(const std::filesystem::path& path, int32_t mode, bool extents, bool spatial_index,
                                int32_t io_kind)
{
    if (mode != 0 && mode != 1) {
        return Refuse(path, "no such open mode");
    }
    std::error_code error;
    // The error_code form reports a failed lookup as false instead of throwing. A directory is
    // refused here as well.
    if (!std::filesystem::is_regular_file(path, error)) {
        // Never created here, in either mode.
        return Refuse(path, "the file does not exist");
    }
    auto file = std::make_shared<SpdFile>(ReadingFor(mode == 0, io_kind));
    // Continuing (mode 1) loads the existing file and fails for one that does not load; the
    // file is then left as it was.
    if (!file->Open(path, mode == 0 ? SpdFile::kRead : SpdFile::kContinue)) {
        return Refuse(path, mode == 0 ? "the file does not open as a processed-sounding file"
                                      : "the file does not load, so it is not opened for writing");
    }
    CHistoryItem item;
    // A stored item that makes the read throw is refused like a missing one.
    if (!ReadGuarded([&] { return file->ReadHistoryItem(item); })) {
        file->Close();
        return Refuse(path, "the file has no history item");
    }
    SpdFileEntry entry;
    entry.path = path;
    entry.file = file;
    entry.format_version = file->File().header_info().format_version;
    const double start = UnixSeconds(item.start);
    const double end = UnixSeconds(item.end);
    // An invalid time counts as 0. With a valid start after 1970 and an invalid end the test fails
    // and the empty span stays, which sorts last; with both invalid the span is 0 to 0.
    if (end >= start) {
        entry.start_time = start;
        entry.end_time = end;
    }
    // Entry and pool file are appended as a pair, before the loads below, which look the file up
    // by its index in both.
    entries_.push_back(std::move(entry));
    pool_->AddFile(&file->File());
    // The result of either load does not decide whether the file is added: one without readable
    // extents stays, and GetBounds passes over it.
    if (extents) {
        LoadExtents(entries_.size() - 1);
    }
    if (spatial_index) {
        LoadSpatialIndex(entries_.size() - 1);
    }
    return true;
}

// Extents, coverage, spatial index and time span come along from the given entry and are not read
// again; the format version is taken from the file just opened. The new entry stands at the end
// until Finalize sorts it in.
bool SPDFileCollection::AddEntry(const SpdFileEntry& entry, bool read_only, int32_t io_kind)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry.path, error)) {
        return Refuse(entry.path, "the file does not exist");
    }
    auto file = std::make_shared<SpdFile>(ReadingFor(read_only, io_kind));
    if (!file->Open(entry.path, read_only ? SpdFile::kRead : SpdFile::kContinue)) {
        return Refuse(entry.path, "the file does not open");
    }
    SpdFileEntry copy = entry;
    copy.file = file;
    copy.format_version = file->File().header_info().format_version;
    entries_.push_back(std::move(copy));
    pool_->AddFile(&file->File());
    return true;
}

void SPDFileCollection::Finalize()
{
    // Starts of 300, none and 100 end up as 100, 300, none, because kNoStart is the largest
    // double. Equal starts keep the order they were added in. Indexes taken before this call may
    // name another file afterwards.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const SpdFileEntry& a, const SpdFileEntry& b) { return a.start_time < b.start_time; });
    pool_->Clear(false);
    std::vector<GenBin2::File*> files;
    for (SpdFileEntry& entry : entries_) {
        files.push_back(&entry.file->File());
    }
    pool_->AddFiles(files);
}

bool SPDFileCollection::Close()
{
    // The pool lets go of its file pointers before the entries that keep those files alive are
    // cleared.
    if (pool_) {
        pool_->Clear(false);
    }
    for (SpdFileEntry& entry : entries_) {
        if (entry.file && !borrowed_) {
            // Closes the file for anyone else still sharing this pointer too.
            entry.file->Close();
        }
    }
    entries_.clear();
    borrowed_ = false;
    refusals_.clear();
    return true;
}

// The loaders read through the entry's own file object, not through the pool, so they ask the pool
// for the file first; the call is made for that effect and its result is dropped.
void SPDFileCollection::MakeCurrent(size_t index)
{
    if (!pool_->RecentlyUsed().empty() && index < pool_->Size()) {
        pool_->GetFile(static_cast<uint32_t>(index));
    }
}

std::array<double, 4> SPDFileCollection::GetBounds(BoundsKind kind) const
{
    std::array<double, 4> out{0.0, 0.0, 0.0, 0.0};
    bool any = false;
    for (const SpdFileEntry& entry : entries_) {
        if (!entry.has_extents) {
            continue;
        }
        const Box& box = kind == BoundsKind::A ? entry.bounds_a : kind == BoundsKind::B ? entry.bounds_b : entry.bounds_c;
        // A file without positions would otherwise pull the combined bounds to the origin.
        if (all_zero_xy(box)) {
            continue;
        }
        if (!any) {
            out = {box[0], box[1], box[3], box[4]};
            any = true;
        } else {
            out = {std::min(out[0], box[0]), std::min(out[1], box[1]), std::max(out[2], box[3]), std::max(out[3], box[4])};
        }
    }
    return out;
}

// Throws std::out_of_range for a bad index, as the other loaders do. The record is read into a
// local, so a failed read leaves the entry untouched and a later call tries again.
bool SPDFileCollection::LoadExtents(size_t index)
{
    SpdFileEntry& entry = entries_.at(index);
    if (entry.has_extents) {
        return true;
    }
    MakeCurrent(index);
    SystemExtentsContainer extents;
    if (!ReadGuarded([&] { return entry.file->ReadSystemExtents(extents); })) {
        return false;
    }
    entry.extents = extents;
    entry.has_extents = true;
    entry.bounds_a = extents.TotalBoundsA();
    entry.bounds_b = extents.TotalBoundsB();
    // Needs bounds_a set above, its fallback for a record of another version.
    entry.bounds_c = extents.version == SystemExtentsContainer::Version() ? TotalBoundsUnion(extents) : entry.bounds_a;
    entry.count_a = static_cast<int64_t>(extents.RawCount());
    entry.count_b = static_cast<int64_t>(extents.ValidatedCount());
    return true;
}

bool SPDFileCollection::LoadCoverage(size_t index)
{
    SpdFileEntry& entry = entries_.at(index);
    if (entry.coverage) {
        return true;
    }
    MakeCurrent(index);
    CSPDCoverageContainer coverage;
    if (!ReadGuarded([&] { return entry.file->ReadCoverage(coverage); })) {
        return false;
    }
    auto area = std::make_shared<CoverageArea>();
    CoverageArea::Polygon polygon;
    // Only the first outline of the first group is taken. Without one, a single polygon with no
    // points is stored, so the entry still counts as loaded and is not read again.
    if (!coverage.polygons.empty() && !coverage.polygons.begin()->second.empty()) {
        for (const CoveragePoint& p : coverage.polygons.begin()->second.begin()->second) {
            polygon.points.push_back({p.x, p.y});
        }
    }
    area->polygons.push_back(std::move(polygon));
    entry.coverage = std::move(area);
    return true;
}

// Takes the index stored in the file when there is one and builds it from the file otherwise.
bool SPDFileCollection::LoadSpatialIndex(size_t index)
{
    SpdFileEntry& entry = entries_.at(index);
    if (entry.spatial_index) {
        return true;
    }
    MakeCurrent(index);
    if (entry.file->PingIndexExists()) {
        PingIndex records;
        // An unreadable stored index ends in false; building is not tried in its place.
        if (!ReadGuarded([&] { return entry.file->ReadPingIndex(records); })) {
            return false;
        }
        entry.spatial_index = std::make_shared<SpatialIndex>(std::move(records));
        return true;
    }
    // Only format versions up to 9 get a built index; a version 10 file without a stored one
    // answers false.
    if (entry.format_version > 9) {
        return false;
    }
    std::unique_ptr<SpatialIndex> built = BuildSpatialIndex(*entry.file);
    entry.spatial_index = std::move(built);
    return entry.spatial_index != nullptr;
}

bool SPDFileCollection::LoadAllExtents()
{
    bool ok = true;
    for (size_t i = 0; i < entries_.size(); ++i) {
        // The load stands left of && so that it runs for each entry even after an earlier failure.
        ok = LoadExtents(i) && ok;
    }
    return ok;
}

bool SPDFileCollection::LoadAllCoverage()
{
    bool ok = true;
    for (size_t i = 0; i < entries_.size(); ++i) {
        ok = LoadCoverage(i) && ok;
    }
    return ok;
}

bool SPDFileCollection::LoadAllSpatialIndexes()
{
    // Starts false for an empty collection, whereas the other two load-all methods answer true
    // there.
    bool ok = !entries_.empty();
    for (size_t i = 0; i < entries_.size(); ++i) {
        ok = LoadSpatialIndex(i) && ok;
    }
    return ok;
}

// Drops this collection's references only: an index shared elsewhere lives on, and the next
// LoadSpatialIndex makes a new one.
void SPDFileCollection::ReleaseSpatialIndexes()
{
    for (SpdFileEntry& entry : entries_) {
        entry.spatial_index.reset();
    }
}

int32_t SPDFileCollection::SpatialIndexCount() const
{
    return static_cast<int32_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const SpdFileEntry& e) { return e.spatial_index != nullptr; }));
}

// Asks the files themselves, so it needs nothing loaded beforehand, unlike the two totals below.
int64_t SPDFileCollection::TotalPingCount() const
{
    int64_t total = 0;
    for (const SpdFileEntry& entry : entries_) {
        total += static_cast<int64_t>(entry.file->CountPackets(static_cast<int32_t>(kStreamPings)));
    }
    return total;
}

// An entry whose extents are not loaded adds 0, so call LoadAllExtents first for a full total.
int64_t SPDFileCollection::TotalCountA() const
{
    int64_t total = 0;
    for (const SpdFileEntry& entry : entries_) {
        total += entry.count_a;
    }
    return total;
}

// Depends on loaded extents in the same way as TotalCountA.
int64_t SPDFileCollection::TotalCountB() const
{
    int64_t total = 0;
    for (const SpdFileEntry& entry : entries_) {
        total += entry.count_b;
    }
    return total;
}

} // namespace Vexlo::Spd2
