// Storage files on a disk that fills, frees a little room and fills again (disk_fault.h): the
// chains a reader finds from their first records in the files left on disk, read by the
// independent Python reader (data/result_files.py), and the count of the records that were lost.
#include "driver/result_storage.h"
#include "driver/tests/disk_fault.h"
#include "driver/tests/result_reader_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage_faults_test {

namespace fs = std::filesystem;

struct Disk {
    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::string folder;
    int64_t room = 0;
    bool everyByte = false;
    uint64_t refused = 0;
};

Disk& disk()
{
    static Disk d;
    return d;
}

using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

// The folder of the file open as `fd`, when the disk is armed for it.
bool watched(int fd)
{
    if (!disk().armed.load() || fd < 0) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n <= 0) {
        return false;
    }
    std::lock_guard lock(disk().mutex);
    return fs::path(std::string(target, static_cast<size_t>(n))).parent_path().string() == disk().folder;
}

// How many of `length` bytes at `offset` the disk lets through, taking the room they grow the
// file by; -1 with ENOSPC for none.
ssize_t allowed(int fd, int64_t offset, size_t length)
{
    struct stat info {};
    ::fstat(fd, &info);
    const int64_t end = offset + static_cast<int64_t>(length);
    std::lock_guard lock(disk().mutex);
    Disk& d = disk();
    const int64_t grown_from = d.everyByte ? offset : std::max<int64_t>(info.st_size, offset);
    if (end <= grown_from || end - grown_from <= d.room) {
        d.room -= std::max<int64_t>(0, end - grown_from);
        return static_cast<ssize_t>(length);
    }
    // A device stores whole words: a write is cut short at a 4-byte boundary of the file, so a
    // 4-byte link is written whole or not at all, as on a real disk.
    const int64_t may = (grown_from + d.room) / 4 * 4 - offset;
    if (may <= 0) {
        ++d.refused;
        errno = ENOSPC;
        return -1;
    }
    d.room = 0;
    return static_cast<ssize_t>(may);
}

ssize_t fault_pwrite(PwriteFn next, int fd, const void* data, size_t length, off_t offset)
{
    if (!watched(fd)) {
        return next(fd, data, length, offset);
    }
    const ssize_t may = allowed(fd, offset, length);
    return may < 0 ? -1 : next(fd, data, static_cast<size_t>(may), offset);
}

} // namespace storage_faults_test

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset)
{
    static const auto next = reinterpret_cast<storage_faults_test::PwriteFn>(::dlsym(RTLD_NEXT, "pwrite"));
    return storage_faults_test::fault_pwrite(next, fd, data, length, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t length, off_t offset)
{
    static const auto next = reinterpret_cast<storage_faults_test::PwriteFn>(::dlsym(RTLD_NEXT, "pwrite64"));
    return storage_faults_test::fault_pwrite(next, fd, data, length, offset);
}

} // extern "C"

namespace driver_test {

FaultDisk::FaultDisk(const std::string& folder, int64_t room, bool every_byte)
{
    auto& d = storage_faults_test::disk();
    {
        std::lock_guard lock(d.mutex);
        d.folder = std::filesystem::absolute(folder).lexically_normal().string();
        while (!d.folder.empty() && d.folder.back() == '/') {
            d.folder.pop_back();
        }
        d.room = room;
        d.everyByte = every_byte;
        d.refused = 0;
    }
    d.armed = true;
}

FaultDisk::~FaultDisk() { storage_faults_test::disk().armed = false; }

void FaultDisk::SetRoom(int64_t room)
{
    std::lock_guard lock(storage_faults_test::disk().mutex);
    storage_faults_test::disk().room = room;
}

int64_t FaultDisk::Room() const
{
    std::lock_guard lock(storage_faults_test::disk().mutex);
    return storage_faults_test::disk().room;
}

uint64_t FaultDisk::Refused() const
{
    std::lock_guard lock(storage_faults_test::disk().mutex);
    return storage_faults_test::disk().refused;
}

} // namespace driver_test

namespace storage_faults_test {

constexpr int64_t kPlenty = int64_t{1} << 40;
// The keys of one epoch in each file: a record's fix number is key * kKeyStep + its epoch, so
// the reader's chains show which key and epoch each record is.
constexpr int32_t kKeyStep = 100000;
constexpr int kObsKeys = 3;
constexpr int kNodeKeys = 2;

class StorageFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        folder = driver_test::fresh_test_folder("brevolt-faults-");
        name = CString((folder / "Line 1.res").string());
    }
    void TearDown() override { fs::remove_all(folder); }

    // What one file was given: the fix numbers of the records it accepted, in order, and how
    // many it refused.
    struct Given {
        std::vector<int32_t> accepted;
        int64_t refused = 0;
    };

    template <class Record>
    void store(CResultStorage& storage, CResultStorage::FileIndex file, sResChain& chain, int32_t key, int epoch)
    {
        Record r{};
        r.hdr.tTime = SYSTEMTIME{2026, 12, 1, 14, static_cast<WORD>(epoch / 3600), static_cast<WORD>(epoch / 60 % 60),
                                 static_cast<WORD>(epoch % 60), 0};
        r.hdr.nFixNumber = key * kKeyStep + epoch;
        if (storage.Store(file, chain, &r, sizeof r)) {
            given[file].accepted.push_back(r.hdr.nFixNumber);
        } else {
            ++given[file].refused;
        }
    }

    void epoch(CResultStorage& storage, int e)
    {
        store<sFixStoreRecord>(storage, CResultStorage::kFix, fixChain, 1, e);
        store<sAdjStoreRecord>(storage, CResultStorage::kAdj, adjChain, 1, e);
        for (int k = 0; k < kObsKeys; ++k) {
            store<sObsStoreRecord>(storage, CResultStorage::kObs, obsChains[k], k + 1, e);
        }
        for (int k = 0; k < kNodeKeys; ++k) {
            store<sNodeStoreRecord>(storage, CResultStorage::kNode, nodeChains[k], k + 1, e);
        }
    }

    // Checks one storage file left on disk against what it accepted: the file holds the first
    // records it accepted; a reader finds one chain per key from its first record, holding every
    // record of that key on disk in order and none twice. Returns the records on disk.
    int64_t check_file(CResultStorage::FileIndex file, const char* kind)
    {
        const std::string path = StorageFilePath(name, CResultStorage::kExtensions[file]);
        const std::vector<int32_t>& accepted = given[file].accepted;
        if (!fs::exists(path)) {
            return 0;
        }
        const driver_test::StorageChains found = driver_test::storage_chains(path, kind);
        EXPECT_TRUE(found.ok) << kind << ": " << found.output;
        const size_t on_disk = found.records();
        EXPECT_EQ(fs::file_size(path) % sizeof(int32_t), 0u) << kind;
        EXPECT_LE(on_disk, accepted.size()) << kind;
        EXPECT_GT(on_disk, 0u) << kind << ": a storage file without records is kept";
        std::map<int32_t, std::vector<int32_t>> expected;
        for (size_t i = 0; i < std::min(on_disk, accepted.size()); ++i) {
            expected[accepted[i] / kKeyStep].push_back(accepted[i]);
        }
        EXPECT_EQ(found.chains.size(), expected.size()) << kind << ": " << on_disk << " records on disk in chains "
                                                        << describe(found.chains);
        for (const auto& chain : found.chains) {
            const int32_t key = chain.front() / kKeyStep;
            EXPECT_TRUE(chain == expected[key]) << kind << " key " << key << ": chain " << describe({chain})
                                                << ", records on disk " << describe({expected[key]});
        }
        return static_cast<int64_t>(on_disk);
    }

    // "first..last (count)" of each chain.
    static std::string describe(const std::vector<std::vector<int32_t>>& chains)
    {
        std::string text;
        for (const auto& c : chains) {
            text += (text.empty() ? "" : ", ") + (c.empty() ? std::string("empty")
                                                            : std::to_string(c.front()) + ".." + std::to_string(c.back()) +
                                                                  " (" + std::to_string(c.size()) + ")");
        }
        return text;
    }

    fs::path folder;
    CString name;
    sResChain fixChain;
    sResChain adjChain;
    sResChain obsChains[kObsKeys];
    sResChain nodeChains[kNodeKeys];
    Given given[CResultStorage::kFileCount];
};

TEST_F(StorageFaults, ChainsLeftOnAFullDiskAreWholeFromTheirFirstRecords)
{
    // The free space at the start of each round of epochs (each round ends with a flush), and
    // at the close. A round of 40 epochs is 22 KiB; 400 epochs fill the failing node file's
    // memory, beyond which records are refused.
    const struct {
        const char* what;
        int epochsPerRound;
        std::vector<int64_t> rooms;
        int64_t roomAtClose;
        bool everyByte = false;  // links need room too
    } cases[] = {
        {"the disk fills inside a flush and stays full", 40, {kPlenty, 5000, 0, 0}, 0},
        {"writing resumes part-way, again and again", 40, {kPlenty, 3000, 0, 1000, 0, 2500, 0, 777, 0, 60}, 0},
        {"the disk is full from the first write", 40, {0, 0, 500, 0, 1300}, 0},
        {"room returns for good", 40, {kPlenty, 3000, 0, 1000, kPlenty}, kPlenty},
        {"records beyond the memory cap are refused", 400, {kPlenty, 2000, 0, 1500, 0, 0}, 100},
        {"a device that refuses links too fills inside a flush", 40, {kPlenty, 5000, 0, 0}, 0, true},
        {"a device that refuses links too resumes part-way", 40, {kPlenty, 3000, 0, 1000, 0, 2502, 0, 777, 0, 62}, 0, true},
        {"a device that refuses links too gets room for good", 40, {kPlenty, 3000, 0, 1000, kPlenty}, kPlenty, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fixChain = adjChain = sResChain{};
        for (auto& ch : obsChains) {
            ch = sResChain{};
        }
        for (auto& ch : nodeChains) {
            ch = sResChain{};
        }
        for (auto& g : given) {
            g = Given{};
        }
        CResultStorage storage;
        std::string error;
        std::vector<CResultStorage::Note> notes;
        ASSERT_TRUE(storage.Open(name, error, notes)) << error;
        driver_test::FaultDisk disk(folder.string(), kPlenty, c.everyByte);
        int e = 0;
        for (const int64_t room : c.rooms) {
            disk.SetRoom(room);
            for (int i = 0; i < c.epochsPerRound; ++i) {
                epoch(storage, ++e);
            }
            storage.Flush();
        }
        disk.SetRoom(c.roomAtClose);
        const bool closed = storage.Close(error);
        EXPECT_EQ(closed, c.roomAtClose == kPlenty) << error;

        int64_t lost = 0;
        std::map<std::string, int64_t> on_disk;
        const char* kinds[] = {"Fix", "Adj", "Obs", "Node"};
        for (int f = CResultStorage::kFix; f <= CResultStorage::kNode; ++f) {
            const auto file = static_cast<CResultStorage::FileIndex>(f);
            const int64_t records = check_file(file, kinds[f]);
            if (records > 0) {
                on_disk[StorageFilePath(name, CResultStorage::kExtensions[f])] = records;
            }
            lost += static_cast<int64_t>(given[f].accepted.size()) - records + given[f].refused;
        }
        EXPECT_FALSE(fs::exists(StorageFilePath(name, ".NodeIE")));
        // Each case lost records to the full disk, but the one whose room came back for good;
        // the storage counts them all, and lists the files that stay with their records.
        EXPECT_EQ(lost == 0, c.roomAtClose == kPlenty) << lost;
        EXPECT_GT(disk.Refused(), 0u);
        EXPECT_EQ(storage.LostRecords(), lost);
        EXPECT_EQ(storage.LostError(), lost == 0 ? 0 : ENOSPC);
        std::map<std::string, int64_t> kept;
        for (const auto& k : storage.KeptFiles()) {
            kept[k.path] = k.records;
        }
        EXPECT_EQ(kept, on_disk);
    }
}

} // namespace storage_faults_test
