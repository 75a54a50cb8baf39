// The result database: storage chains, the result file's assembly and its limits, and storage
// files under faults, checked by the independent Python reader of the file layouts
// (data/result_files.py).
#include "driver/brevolt.h"
#include "driver/result_storage.h"
#include "driver/tests/result_reader_oracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace result_database_test {

namespace fs = std::filesystem;

using driver_test::result_records;
using driver_test::storage_records;

// Runs the Python reader on a result file: its output, and whether it accepted the file.
struct ReaderResult {
    bool ok = false;
    std::string output;
};

ReaderResult read_with_python(const std::string& path)
{
    ReaderResult r;
    r.output = driver_test::run_result_reader("'" + path + "'", r.ok);
    return r;
}

class ResultDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        folder = driver_test::fresh_test_folder("brevolt-db-");
        results = folder / "Results";
        fs::create_directories(results);
        name = CString((results / "Line 1.res").string());
        fix.Create();
    }
    void TearDown() override { fs::remove_all(folder); }

    ResultFileSources sources()
    {
        return ResultFileSources{DefinitionBlocks(observations, nodes, systems, objects),
                                 IndexBlocks(fix, adj, obs, node, nodeIE)};
    }
    bool open(CResultStorage& storage, std::string& error)
    {
        std::vector<CResultStorage::Note> notes;
        return storage.Open(name, error, notes);
    }
    bool open(CResultStorage& storage, std::vector<CResultStorage::Note>* notes_out = nullptr)
    {
        std::string error;
        std::vector<CResultStorage::Note> notes;
        const bool ok = storage.Open(name, error, notes);
        if (notes_out) {
            *notes_out = notes;
        }
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    static sObsStoreRecord obs_record(int i)
    {
        sObsStoreRecord r{};
        r.hdr.nNext = -1;
        r.hdr.tTime = SYSTEMTIME{2026, 12, 1, 14, static_cast<WORD>(i / 3600), static_cast<WORD>(i / 60 % 60),
                                 static_cast<WORD>(i % 60), 0};
        r.hdr.nFixNumber = i;
        return r;
    }
    static std::string read_all(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static sFixStoreRecord fix_record(int second, int number)
    {
        sFixStoreRecord r{};
        r.hdr.tTime = SYSTEMTIME{2026, 12, 1, 14, 10, 0, static_cast<WORD>(second), 0};
        r.hdr.nFixNumber = number;
        return r;
    }

    fs::path folder;
    fs::path results;
    CString name;
    CObsDefList observations;
    CNodeDefList nodes;
    CSysDefList systems;
    CObjDefList objects;
    CResFix fix;
    CResAdjList adj;
    CResObsList obs;
    CResNodeList node;
    CResNodeList nodeIE;
};

TEST_F(ResultDatabase, ChainsAcrossBufferFlushesAreFollowedToTheirLastRecord)
{
    CResultStorage storage;
    std::string error;
    ASSERT_TRUE(open(storage, error)) << error;
    // Two observation keys interleaved over more than one 64 KiB buffer: links are patched both
    // in the buffer and in the file after a flush.
    auto* a = obs.FindOrAdd(7, 1);
    auto* b = obs.FindOrAdd(7, 2);
    const int n = 3000;  // 3000 x 60 bytes x 2 keys: about 350 KiB
    for (int i = 0; i < n; ++i) {
        for (auto* e : {a, b}) {
            sObsStoreRecord r{};
            r.hdr.tTime = SYSTEMTIME{2026, 12, 1, 14, static_cast<WORD>(i / 3600), static_cast<WORD>(i / 60 % 60),
                                     static_cast<WORD>(i % 60), 0};
            r.hdr.nFixNumber = i;
            ASSERT_TRUE(storage.Store(CResultStorage::kObs, e->chain, &r, sizeof r));
        }
    }
    auto* entry = adj.FindOrAdd(7);
    std::strcpy(entry->szName, "GNSS");
    sFixStoreRecord f = fix_record(1, 1);
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    storage.Remove();
    const ReaderResult r = read_with_python(name.str());
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_NE(r.output.find("records Obs 6000\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("records Fix 1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("name 7 GNSS\n"), std::string::npos) << r.output;
    // Nothing but the result file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "Results"), fs::directory_iterator{}), 1);
}

TEST_F(ResultDatabase, RecordsBeyondThePositionLimitAreRefusedAndTheFileStaysWhole)
{
    CResultStorage storage;
    std::string error;
    ASSERT_TRUE(open(storage, error)) << error;
    // A limit of 10 records stands for the 2 GiB of a 32-bit record position.
    storage.SetPositionLimit(9 * 24);
    int stored = 0;
    for (int i = 0; i < 15; ++i) {
        const sFixStoreRecord f = fix_record(i, i);
        stored += storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f) ? 1 : 0;
    }
    EXPECT_EQ(stored, 10);
    EXPECT_TRUE(storage.LimitReached());
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    const ReaderResult r = read_with_python(name.str());
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_NE(r.output.find("records Fix 10\n"), std::string::npos) << r.output;
}

TEST_F(ResultDatabase, AResultFileThatCannotBeCompletedIsAbsentAndTheStorageFilesStay)
{
    CResultStorage storage;
    std::string error;
    ASSERT_TRUE(open(storage, error)) << error;
    const sFixStoreRecord f = fix_record(1, 1);
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    // A folder in the result file's place: the finished file cannot take its name.
    fs::create_directories(name.str());
    EXPECT_FALSE(storage.Assemble(sources(), error));
    // The message names what is in the way, not the part the result file is written under.
    EXPECT_EQ(error, "Unable to write result file '" + name.str() + "': '" + name.str() +
                         "' is a folder, which is in the way");
    EXPECT_TRUE(fs::is_directory(name.str()));
    EXPECT_FALSE(fs::exists(name.str() + ".part"));
    EXPECT_TRUE(fs::exists(StorageFilePath(name, ".Fix")));
    EXPECT_EQ(fs::file_size(StorageFilePath(name, ".Fix")), 24u);
    // Once the way is clear the same storage files make the result file.
    fs::remove(name.str());
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    EXPECT_TRUE(read_with_python(name.str()).ok);
}

// Storage files removed while they are written (their folder removed) or replaced by another
// file: Close keeps none of them, names those whose records went with them, and leaves what is
// in their place as it is (an empty one of its own would be removed).
TEST_F(ResultDatabase, StorageFilesRemovedOrReplacedWhileWrittenAreNamedAndWhatIsInTheirPlaceStays)
{
    CResultStorage storage;
    std::string error;
    ASSERT_TRUE(open(storage, error)) << error;
    for (int i = 1; i <= 3; ++i) {
        const sFixStoreRecord f = fix_record(i, i);
        ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    }
    auto* key = obs.FindOrAdd(7, 1);
    for (int i = 0; i < 2; ++i) {
        const sObsStoreRecord r = obs_record(i);
        ASSERT_TRUE(storage.Store(CResultStorage::kObs, key->chain, &r, sizeof r));
    }
    ASSERT_TRUE(storage.Flush());
    // The observations' file and the (empty) adjustments' file replaced by files of someone else.
    for (const char* ext : {".Obs", ".Adj"}) {
        const std::string theirs = (folder / (std::string("theirs") + ext)).string();
        std::ofstream(theirs) << "theirs";
        fs::rename(theirs, StorageFilePath(name, ext));
    }
    // The fixes' file removed.
    fs::remove(StorageFilePath(name, ".Fix"));
    EXPECT_TRUE(storage.Close(error)) << error;
    EXPECT_TRUE(storage.KeptFiles().empty());
    std::vector<std::pair<std::string, int64_t>> removed;
    for (const CResultStorage::KeptFile& file : storage.RemovedFiles()) {
        removed.emplace_back(file.path, file.records);
    }
    const std::vector<std::pair<std::string, int64_t>> expected = {{StorageFilePath(name, ".Fix"), 3},
                                                                   {StorageFilePath(name, ".Obs"), 2}};
    EXPECT_EQ(removed, expected);
    for (const char* ext : {".Obs", ".Adj"}) {
        EXPECT_EQ(read_all(StorageFilePath(name, ext)), "theirs") << ext;
    }
}

TEST_F(ResultDatabase, AStorageFileThatCannotBeCreatedLeavesNoneOfTheOthers)
{
    // A folder where the fourth storage file would go.
    fs::create_directories(StorageFilePath(name, ".Node"));
    CResultStorage storage;
    std::string error;
    EXPECT_FALSE(open(storage, error));
    EXPECT_NE(error.find(".Node"), std::string::npos) << error;
    for (const char* ext : {".Fix", ".Adj", ".Obs", ".NodeIE"}) {
        EXPECT_FALSE(fs::exists(StorageFilePath(name, ext))) << ext;
    }
}

TEST_F(ResultDatabase, AResultsFolderThatCannotBeMadeIsReportedWithItsCause)
{
    // A file where the project folder would be.
    std::ofstream((folder / "Project").string()) << "x";
    name = CString((folder / "Project" / "Results" / "Line 1.res").string());
    CResultStorage storage;
    std::string error;
    std::vector<CResultStorage::Note> notes;
    EXPECT_FALSE(storage.Open(name, error, notes));
    EXPECT_NE(error.find("Unable to create the folder"), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(ENOTDIR)), std::string::npos) << error;
}

// Under umask 000 the results folders are made 0755, not 0777: nobody else may plant links or
// files there under the names of the files to come.
TEST_F(ResultDatabase, NewResultsFoldersAreClosedToOthersWhateverTheUmask)
{
    name = CString((folder / "Project" / "Results" / "Line 1.res").string());
    CResultStorage storage;
    const mode_t before = ::umask(0);
    const bool opened = open(storage);
    ::umask(before);
    ASSERT_TRUE(opened);
    for (const fs::path& made : {folder / "Project", folder / "Project" / "Results"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << made;
    }
}

TEST(ResultFileName, HostNamesStayInsideTheResultsFolder)
{
    const CString folder("/data/project/Results/");
    const struct {
        const char* host;
        const char* expected;
    } cases[] = {
        {"C:\\Data\\Line 12.db", "/data/project/Results/Line 12.res"},
        {"Line 12", "/data/project/Results/Line 12.res"},
        {"archive.2026.db", "/data/project/Results/archive.2026.res"},
        {"..\\..\\etc\\passwd", "/data/project/Results/passwd.res"},
        {"../../../etc/cron.d/job", "/data/project/Results/job.res"},
        {"C:\\Data\\..", "/data/project/Results/Result.res"},
        {"/tmp/..", "/data/project/Results/Result.res"},
        {"..", "/data/project/Results/Result.res"},
        {"", "/data/project/Results/Result.res"},
        {"C:\\Data\\", "/data/project/Results/Result.res"},
        {".hidden", "/data/project/Results/Result.res"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultFileNameIn(folder, CString(c.host)).str(), c.expected) << c.host;
    }
}

// ---- storage files under faults: a full disk, files left by a killed run, planted links


TEST_F(ResultDatabase, LinkRefusesPositionsOutsideItsFile)
{
    CStorageFile f;
    ASSERT_TRUE(f.Create((results / "x.Obs").string(), sizeof(sObsStoreRecord)));
    const sObsStoreRecord r = obs_record(1);
    f.Append(&r, sizeof r);
    f.Append(&r, sizeof r);
    const struct {
        int64_t position;
        int32_t value;
        bool accepted;
    } cases[] = {
        {0, 60, true},      // the first record to the second
        {60, 120, false},   // a link word beyond the file
        {-4, 60, false},    // before the file
        {0, 4000, false},   // to a record that is not there
        {60, 0, false},     // backwards
        {1000000, 60, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.Link(c.position, c.value), c.accepted) << c.position << " -> " << c.value;
    }
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(storage_records((results / "x.Obs").string(), "Obs"), 2);
}

// The process's file size limit stands for a full disk: writes beyond it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(ResultDatabase, AFullDiskLeavesReadableFilesStopsGrowingAndGoesOnWhenSpaceReturns)
{
    CResultStorage storage;
    ASSERT_TRUE(open(storage));
    auto* a = obs.FindOrAdd(7, 1);
    auto* b = obs.FindOrAdd(7, 2);
    const std::string path = StorageFilePath(name, ".Obs");
    int stored = 0;
    {
        // Room for 1000 records and a bit: the write of a buffer stops inside a record.
        FileSizeLimit limit(1000 * 60 + 37);
        for (int i = 0; i < 4000; ++i) {
            for (auto* e : {a, b}) {
                const sObsStoreRecord r = obs_record(i);
                stored += storage.Store(CResultStorage::kObs, e->chain, &r, sizeof r) ? 1 : 0;
            }
        }
        EXPECT_FALSE(storage.Flush());
        ASSERT_NE(storage.FailedFile(), nullptr);
        EXPECT_EQ(storage.FailedFile()->Path(), path);
        EXPECT_EQ(storage.FailedFile()->Error(), EFBIG);
        // What reached the disk is whole records whose links a reader can follow.
        EXPECT_EQ(storage_records(path, "Obs"), 1000);
        // The buffer stopped growing: the rest was refused and counted.
        const int64_t dropped = storage.TakeDropped();
        EXPECT_GT(dropped, 0);
        EXPECT_EQ(stored + dropped, 8000);
        EXPECT_LE(static_cast<int64_t>(stored) * 60, 1000 * 60 + 37 + static_cast<int64_t>(CStorageFile::kMaxFailingBuffer) + 64 * 1024);
    }
    // Space is back: everything kept is written and the chains are whole.
    EXPECT_TRUE(storage.Flush());
    EXPECT_EQ(storage.FailedFile(), nullptr);
    EXPECT_EQ(storage_records(path, "Obs"), stored);
    std::string error;
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    EXPECT_EQ(result_records(name.str(), "Obs"), stored);
}

TEST_F(ResultDatabase, CloseReportsAFileThatCouldNotBeWrittenWhole)
{
    CStorageFile f;
    const std::string path = (results / "x.Obs").string();
    ASSERT_TRUE(f.Create(path, sizeof(sObsStoreRecord)));
    const sObsStoreRecord r = obs_record(1);
    for (int i = 0; i < 10; ++i) {
        f.Append(&r, sizeof r);
    }
    FileSizeLimit limit(100);
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.Error(), EFBIG);
}

TEST_F(ResultDatabase, FilesLeftByAKilledRunAreMovedAsideNeverTruncated)
{
    const std::string fix_path = StorageFilePath(name, ".Fix");
    {
        std::ofstream(fix_path, std::ios::binary) << std::string(48, 'x');
        std::ofstream(StorageFilePath(name, ".Node"), std::ios::binary) << "node";
    }
    CResultStorage storage;
    std::vector<CResultStorage::Note> notes;
    ASSERT_TRUE(open(storage, &notes));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].text.find("moved to"), std::string::npos) << notes[0].text;
    // What a recording that did not end left: named as such (the driver logs it as an error).
    EXPECT_TRUE(notes[0].unfinished) << notes[0].text;
    EXPECT_EQ(fs::file_size(fix_path), 0u);
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(results)) {
        const std::string file = entry.path().filename().string();
        if (file.find("Line 1 (interrupted ") == 0) {
            ++kept;
            EXPECT_EQ(read_all(entry.path().string()), entry.path().extension() == ".Fix" ? std::string(48, 'x') : "node");
        }
    }
    EXPECT_EQ(kept, 2);
}

// A result file of an earlier recording of the same name (an earlier survey into the project, a
// killed run's finished line, an earlier Stop) is whole: recording the name again keeps it under
// a name that says so instead of replacing it with the new one at the assembly.
TEST_F(ResultDatabase, AResultFileOfAnEarlierRecordingIsKeptBesideTheNewOne)
{
    const std::string earlier_bytes = "an earlier survey's result file";
    std::ofstream(name.str(), std::ios::binary) << earlier_bytes;
    for (int run = 0; run < 2; ++run) {
        CResultStorage storage;
        std::vector<CResultStorage::Note> notes;
        ASSERT_TRUE(open(storage, &notes));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].text.find("The result file '" + name.str() + "' of an earlier recording was moved to '" +
                                (results / "Line 1 (earlier ").string()),
                  0u)
            << notes[0].text;
        EXPECT_FALSE(notes[0].unfinished); // a whole file kept: nothing lost
        // The first run stores one fix, the second two: the reader tells the files apart.
        for (int k = 0; k <= run; ++k) {
            const sFixStoreRecord f = fix_record(10 * run + k + 1, 10 * run + k + 1);
            ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
        }
        std::string error;
        ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
        storage.Remove();
        fix.Reset();
    }
    // The survey's file and the first run's, each whole, and the second run's under the name.
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(results)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("Line 1 (earlier ", 0) == 0) {
            EXPECT_EQ(entry.path().extension(), ".res") << file;
            kept.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(kept.size(), 2u);
    if (read_all(kept[0]) != earlier_bytes) {
        std::swap(kept[0], kept[1]);
    }
    EXPECT_EQ(read_all(kept[0]), earlier_bytes);
    EXPECT_EQ(result_records(kept[1], "Fix"), 1);
    EXPECT_EQ(result_records(name.str(), "Fix"), 2);
}

TEST_F(ResultDatabase, PartsOfKilledAssembliesAreRemovedAndOnesBeingWrittenStay)
{
    const std::string abandoned = (results / "Old.res.part").string();
    const std::string busy = (results / "Busy.res.part").string();
    std::ofstream(abandoned) << "cut";
    std::ofstream(busy) << "writing";
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // flock belongs to the open file: another open of it in this process does not share it.
    CResultStorage storage;
    std::vector<CResultStorage::Note> notes;
    ASSERT_TRUE(open(storage, &notes));
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_EQ(notes.size(), 1u);
    ::close(held);
}

TEST_F(ResultDatabase, APartBeingCreatedIsNeverTakenForAnAbandonedOne)
{
    // One storage assembles a result while another opens the next line's storage, which sweeps
    // the folder for parts of killed assemblies: the part being created must survive the sweep.
    const std::string part = (results / "Racing.res.part").string();
    std::atomic<bool> done{false};
    std::thread sweeper([&] {
        while (!done.load()) {
            RemoveAbandonedResultParts(results.string());
        }
    });
    int lost = 0;
    for (int i = 0; i < 300; ++i) {
        const int fd = CreateLockedResultPart(part);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        struct stat held {};
        struct stat linked {};
        ASSERT_EQ(::fstat(fd, &held), 0);
        if (::lstat(part.c_str(), &linked) != 0 || linked.st_ino != held.st_ino) {
            ++lost;
        }
        ::unlink(part.c_str());
        ::close(fd);
    }
    done = true;
    sweeper.join();
    EXPECT_EQ(lost, 0);
}

TEST_F(ResultDatabase, EmptyStorageFilesOfKilledRunsGoAndOnesHeldOrHoldingRecordsStay)
{
    // The previous line's storage is still open in this process (its assembly is queued), with
    // empty files; and an empty storage file another process holds.
    CResultStorage previous;
    std::string error;
    std::vector<CResultStorage::Note> previous_notes;
    ASSERT_TRUE(previous.Open(CString((results / "Line 0.res").string()), error, previous_notes)) << error;
    // Left by killed runs: empty ones (also under this line's own name), one with records.
    for (const char* file : {"Old.Fix", "Old.NodeIE", "Old.Adj", "Line 1.Node"}) {
        std::ofstream(results / file).flush();
    }
    std::ofstream(results / "Old.Obs", std::ios::binary) << std::string(60, 'o');
    std::ofstream(results / "notes.txt").flush();
    const std::string held_path = (results / "Held.Node").string();
    std::ofstream(held_path).flush();
    const int held = ::open(held_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    CResultStorage storage;
    std::vector<CResultStorage::Note> notes;
    ASSERT_TRUE(open(storage, &notes));
    for (const char* gone : {"Old.Fix", "Old.NodeIE", "Old.Adj"}) {
        EXPECT_FALSE(fs::exists(results / gone)) << gone;
    }
    EXPECT_EQ(fs::file_size(results / "Old.Obs"), 60u);
    EXPECT_TRUE(fs::exists(results / "notes.txt"));
    EXPECT_TRUE(fs::exists(held_path));
    for (const char* ext : CResultStorage::kExtensions) {
        EXPECT_TRUE(fs::exists(StorageFilePath(CString((results / "Line 0.res").string()), ext))) << ext;
        EXPECT_TRUE(fs::exists(StorageFilePath(name, ext))) << ext;
    }
    // The empty file under this line's name was removed, not moved aside as a killed run's results.
    for (const auto& entry : fs::directory_iterator(results)) {
        EXPECT_EQ(entry.path().filename().string().find("(interrupted"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(notes.size(), 4u);
    // Each names what a recording that did not end left.
    for (const CResultStorage::Note& note : notes) {
        EXPECT_TRUE(note.unfinished) << note.text;
    }
    ::close(held);
    previous.Remove();
}

TEST_F(ResultDatabase, CloseKeepsTheStorageFilesThatHoldRecordsOnly)
{
    CResultStorage storage;
    ASSERT_TRUE(open(storage));
    const sFixStoreRecord f = fix_record(1, 1);
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    std::string error;
    ASSERT_TRUE(storage.Close(error)) << error;
    EXPECT_EQ(fs::file_size(StorageFilePath(name, ".Fix")), sizeof f);
    for (const char* ext : {".Adj", ".Obs", ".Node", ".NodeIE"}) {
        EXPECT_FALSE(fs::exists(StorageFilePath(name, ext))) << ext;
    }
    EXPECT_EQ(storage_records(StorageFilePath(name, ".Fix"), "Fix"), 1);

    // On a full disk none of the records held in memory reaches the files: Close reports it,
    // and leaves no empty file behind.
    fs::remove(StorageFilePath(name, ".Fix"));
    CResultStorage full;
    ASSERT_TRUE(open(full));
    for (int i = 0; i < 5; ++i) {
        const sObsStoreRecord r = obs_record(i);
        ASSERT_TRUE(full.Store(CResultStorage::kObs, obs.FindOrAdd(7, 1)->chain, &r, sizeof r));
    }
    {
        FileSizeLimit limit(0);
        EXPECT_FALSE(full.Close(error));
    }
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    for (const char* ext : CResultStorage::kExtensions) {
        EXPECT_FALSE(fs::exists(StorageFilePath(name, ext))) << ext;
    }
}

TEST_F(ResultDatabase, AStorageFileBeingCreatedIsNeverTakenForAnEmptyLeftOne)
{
    // The next line's storage sweeps the folder while this one creates its (empty) files.
    std::atomic<bool> done{false};
    std::thread sweeper([&] {
        while (!done.load()) {
            RemoveEmptyStorageFiles(results.string());
        }
    });
    int lost = 0;
    for (int i = 0; i < 100; ++i) {
        CResultStorage storage;
        std::string error;
        std::vector<CResultStorage::Note> notes;
        ASSERT_TRUE(storage.Open(CString((results / "Racing.res").string()), error, notes)) << error;
        for (const char* ext : CResultStorage::kExtensions) {
            lost += fs::exists(StorageFilePath(CString((results / "Racing.res").string()), ext)) ? 0 : 1;
        }
        storage.Remove();
    }
    done = true;
    sweeper.join();
    EXPECT_EQ(lost, 0);
}

TEST_F(ResultDatabase, PlantedLinksAreNeitherFollowedNorKept)
{
    const fs::path victim = results / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, StorageFilePath(name, ".Obs"));
    fs::create_symlink(victim, name.str() + ".part");
    fs::create_symlink(victim, name.str());
    CResultStorage storage;
    ASSERT_TRUE(open(storage));
    const sFixStoreRecord f{};
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    std::string error;
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    storage.Remove();
    EXPECT_EQ(read_all(victim.string()), "precious");
    EXPECT_FALSE(fs::is_symlink(name.str()));
    EXPECT_EQ(result_records(name.str(), "Fix"), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(name.str() + ".part")));
}

// A project folder others may write to: a link planted for its Results folder (to a folder of
// whoever planted it) is refused when the storage files open, and when the Results folder is
// swapped for one while the recording runs, the result file is not made through it: it is made
// in the folder that was checked (held since the storage files opened), beside them.
TEST_F(ResultDatabase, FolderLinksPlantedInTheProjectAreRefused)
{
    const fs::path project = folder / "Project";
    const fs::path elsewhere = folder / "attacker";
    fs::create_directories(project);
    fs::create_directories(elsewhere);
    name = CString((project / "Results" / "Line 1.res").string());
    fs::create_directory_symlink(elsewhere, project / "Results");
    {
        CResultStorage storage;
        std::string error;
        std::vector<CResultStorage::Note> notes;
        EXPECT_FALSE(storage.Open(name, error, notes, project.string()));
        EXPECT_NE(error.find("'" + (project / "Results").string() + "' is a symbolic link, which is never followed"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    fs::remove(project / "Results");
    CResultStorage storage;
    std::string error;
    std::vector<CResultStorage::Note> notes;
    ASSERT_TRUE(storage.Open(name, error, notes, project.string())) << error;
    const sFixStoreRecord f{};
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    fs::rename(project / "Results", project / "Moved");
    fs::create_directory_symlink(elsewhere, project / "Results");
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    storage.Remove();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(result_records((project / "Moved" / "Line 1.res").string(), "Fix"), 1);
    // Only the result file stays; the storage files went with Remove, from the checked folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(project / "Moved"), fs::directory_iterator()), 1);
}

// Between the check of the folders and the opens of the files (the hook runs once the folder is
// held): a Results folder swapped for a link then leads no storage file, part or result file
// into the link's target.
TEST_F(ResultDatabase, AFolderSwappedForALinkAfterItsCheckLeadsNoFileElsewhere)
{
    const fs::path project = folder / "Project";
    const fs::path elsewhere = folder / "attacker";
    fs::create_directories(project / "Results");
    fs::create_directories(elsewhere);
    name = CString((project / "Results" / "Line 1.res").string());
    bool swapped = false;
    set_own_folder_held_hook([&](const std::string&) {
        if (!swapped) {
            swapped = true;
            fs::rename(project / "Results", project / "Moved");
            fs::create_directory_symlink(elsewhere, project / "Results");
        }
    });
    CResultStorage storage;
    std::string error;
    std::vector<CResultStorage::Note> notes;
    const bool opened = storage.Open(name, error, notes, project.string());
    set_own_folder_held_hook(nullptr);
    ASSERT_TRUE(opened) << error;
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(std::distance(fs::directory_iterator(project / "Moved"), fs::directory_iterator()),
              CResultStorage::kFileCount);
    const sFixStoreRecord f{};
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    // The messages name the files as they were named.
    EXPECT_EQ(storage.FailedFile(), nullptr);
    ASSERT_TRUE(storage.Close(error)) << error;
    ASSERT_EQ(storage.KeptFiles().size(), 1u);
    EXPECT_EQ(storage.KeptFiles()[0].path, (project / "Results" / "Line 1.Fix").string());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(result_records((project / "Moved" / "Line 1.res").string(), "Fix"), 1);
}

// Every step of moving earlier files aside runs in the folder that was checked: with the Results
// folder swapped for a link once it is held, a killed assembly's part and an empty storage file
// are removed, a killed run's storage files and an earlier result file are kept under their new
// names there, and files of the same names in the link's target are neither moved nor removed.
// The new result file then lies beside the earlier one, which it does not replace.
TEST_F(ResultDatabase, EarlierFilesAreMovedAsideInTheHeldFolderWhenItIsSwappedForALink)
{
    const fs::path project = folder / "Project";
    const fs::path elsewhere = folder / "attacker";
    fs::create_directories(project / "Results");
    fs::create_directories(elsewhere);
    name = CString((project / "Results" / "Line 1.res").string());
    struct Planted {
        const char* file;
        std::string bytes;
        const char* kept_as;  // the label of its new name; null: removed
    };
    const Planted planted[] = {
        {"Old.res.part", "part of a killed assembly", nullptr},
        {"Empty.Obs", "", nullptr},
        {"Line 1.Fix", std::string(48, 'x'), "interrupted"},
        {"Line 1.Node", "node", "interrupted"},
        {"Line 1.res", "an earlier survey's result file", "earlier"},
    };
    for (const Planted& p : planted) {
        std::ofstream(project / "Results" / p.file, std::ios::binary) << p.bytes;
        std::ofstream(elsewhere / p.file, std::ios::binary) << "theirs: " << p.file;
    }
    bool swapped = false;
    set_own_folder_held_hook([&](const std::string&) {
        if (!swapped) {
            swapped = true;
            fs::rename(project / "Results", project / "Moved");
            fs::create_directory_symlink(elsewhere, project / "Results");
        }
    });
    CResultStorage storage;
    std::string error;
    std::vector<CResultStorage::Note> notes;
    const bool opened = storage.Open(name, error, notes, project.string());
    set_own_folder_held_hook(nullptr);
    ASSERT_TRUE(opened) << error;
    ASSERT_TRUE(swapped);
    const sFixStoreRecord f = fix_record(1, 1);
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    storage.Remove();

    std::map<std::string, std::string> theirs;
    for (const auto& entry : fs::directory_iterator(elsewhere)) {
        theirs[entry.path().filename().string()] = read_all(entry.path().string());
    }
    std::map<std::string, std::string> expected_theirs;
    for (const Planted& p : planted) {
        expected_theirs[p.file] = std::string("theirs: ") + p.file;
    }
    EXPECT_EQ(theirs, expected_theirs);

    std::set<std::string> kept;
    for (const auto& entry : fs::directory_iterator(project / "Moved")) {
        kept.insert(entry.path().filename().string());
    }
    EXPECT_EQ(kept.count("Line 1.res"), 1u);
    EXPECT_EQ(result_records((project / "Moved" / "Line 1.res").string(), "Fix"), 1);
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.file);
        const fs::path file(p.file);
        std::vector<std::string> matches;
        for (const std::string& k : kept) {
            if (p.kept_as ? k.rfind(file.stem().string() + " (" + p.kept_as + " ", 0) == 0 &&
                                fs::path(k).extension() == file.extension()
                          : k == p.file) {
                matches.push_back(k);
            }
        }
        if (!p.kept_as) {
            EXPECT_TRUE(matches.empty());
            continue;
        }
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(read_all((project / "Moved" / matches[0]).string()), p.bytes);
        // Named in the notes as the folder was named.
        const std::string moved_to = "'" + (project / "Results" / matches[0]).string() + "'";
        const std::string group = "'" + (project / "Results" / fs::path(matches[0]).stem()).string() + ".*'";
        bool noted = false;
        std::string texts;
        for (const CResultStorage::Note& note : notes) {
            noted = noted || note.text.find(moved_to) != std::string::npos || note.text.find(group) != std::string::npos;
            texts += note.text + "\n";
        }
        EXPECT_TRUE(noted) << texts;
    }
}

} // namespace result_database_test
