// The result-file writer driven through its queue as the command loop drives it, and the
// storage files under faults (a full disk, files left by a killed run, planted links). Result
// and storage files are checked by the independent Python reader (data/result_files.py).
#include "driver/file_io.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace file_io_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects the writer's log lines; a test can wait for one.
class TestLog : public Vexlo::Logging::ILogger {
public:
    void write(int32_t, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(text);
        m_changed.notify_all();
    }
    bool WaitFor(const std::string& part, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return has(part); });
    }
    bool Has(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return has(part);
    }

private:
    bool has(const std::string& part) const
    {
        for (const auto& l : m_lines) {
            if (l.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

std::string run_reader(const std::string& args, bool& ok)
{
    return oracle::run("'" + oracle::interpreter() + "' '" + vexlo_test::data_dir() + "/result_files.py' " + args, ok);
}

// The reader's record count of one kind in a result file; -1 when it refuses the file.
int result_records(const std::string& path, const char* kind)
{
    bool ok = false;
    const std::string out = run_reader("'" + path + "'", ok);
    const std::string key = std::string("records ") + kind + " ";
    const size_t at = out.find(key);
    return ok && at != std::string::npos ? std::stoi(out.substr(at + key.size())) : -1;
}

// The reader's count of whole records of a storage file whose links it accepts; -1 otherwise.
int storage_records(const std::string& path, const char* kind)
{
    bool ok = false;
    const std::string out = run_reader("--storage '" + path + "' " + kind, ok);
    return ok && out.rfind("records ", 0) == 0 ? std::stoi(out.substr(8)) : -1;
}

// One epoch: a fix and one computation with two observations (the second second per epoch).
std::unique_ptr<sFiFoRecord> epoch(int number)
{
    auto r = std::make_unique<sFiFoRecord>();
    r->header.tTime = SYSTEMTIME{2026, 12, 1, 14, 10, static_cast<WORD>(number / 60), static_cast<WORD>(number % 60), 0};
    r->header.nFixNumber = number;
    sAdjResults a;
    a.head.nAdjId = 1;
    for (int o = 1; o <= 2; ++o) {
        sAdjObsResult obs{};
        obs.nValue0 = o;
        a.obsResults.push_back(obs);
    }
    r->adjustments.push_back(std::move(a));
    return r;
}

class Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        folder = fs::temp_directory_path() / ("brevolt-writer-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        writer = std::make_unique<CFileIO>(log, false);
        thread = std::thread([this] { writer->Run(); });
        WriterCommand setup;
        setup.kind = WriterCommandKind::kSetup;
        writer->Post(std::move(setup));
    }
    void TearDown() override
    {
        if (thread.joinable()) {
            Post(WriterCommandKind::kExit);
            thread.join();
        }
        writer.reset();
        fs::remove_all(folder);
    }
    std::string Name(const char* line) const { return (folder / (std::string(line) + ".res")).string(); }
    void Post(WriterCommandKind kind, const std::string& name = {})
    {
        WriterCommand c;
        c.kind = kind;
        c.resultName = CString(name);
        writer->Post(std::move(c));
    }
    void Epochs(int first, int last)
    {
        for (int i = first; i <= last; ++i) {
            WriterCommand c;
            c.kind = WriterCommandKind::kFixResults;
            c.record = epoch(i);
            writer->Post(std::move(c));
        }
    }
    void Finish()
    {
        Post(WriterCommandKind::kExit);
        thread.join();
    }

    fs::path folder;
    TestLog log;
    std::unique_ptr<CFileIO> writer;
    std::thread thread;
};

TEST_F(Writer, StopThenRecordUnderANewNameGivesEachFileItsOwnChains)
{
    // Posted without a pause, as a host sends them: the second Record must not reset the
    // chains before the first file is assembled.
    for (int cycle = 0; cycle < 20; ++cycle) {
        Post(WriterCommandKind::kRecord, Name(("Line " + std::to_string(cycle)).c_str()));
        Epochs(cycle * 30 + 1, cycle * 30 + 30);
        Post(WriterCommandKind::kStop);
    }
    Finish();
    for (int cycle = 0; cycle < 20; ++cycle) {
        const std::string path = Name(("Line " + std::to_string(cycle)).c_str());
        EXPECT_EQ(result_records(path, "Fix"), 30) << path;
        EXPECT_EQ(result_records(path, "Obs"), 60) << path;
    }
}

TEST_F(Writer, ASplitStoresNewResultsWhileTheOldFileIsAssembled)
{
    std::mutex gate;
    gate.lock();
    writer->SetAssemblyHook([&](const CString&) { std::lock_guard<std::mutex> wait(gate); });
    Post(WriterCommandKind::kRecord, Name("A"));
    Epochs(1, 10);
    Post(WriterCommandKind::kSplit, Name("B"));
    Epochs(11, 20);
    // The assembly of A is held; B's storage file reaches the disk all the same.
    const std::string b_fix = StorageFilePath(CString(Name("B")), ".Fix");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && !(fs::exists(b_fix) && fs::file_size(b_fix) == 10 * 24)) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(fs::exists(b_fix) ? fs::file_size(b_fix) : 0u, 10u * 24u);
    EXPECT_FALSE(fs::exists(Name("A")));
    EXPECT_TRUE(fs::exists(StorageFilePath(CString(Name("A")), ".Fix")));  // kept until A is whole
    gate.unlock();
    Finish();
    EXPECT_EQ(result_records(Name("A"), "Fix"), 10);
    EXPECT_EQ(result_records(Name("B"), "Fix"), 10);
    EXPECT_FALSE(fs::exists(StorageFilePath(CString(Name("A")), ".Fix")));
}

TEST_F(Writer, AFailedStopFollowedByRecordKeepsTheFirstRecordingReachable)
{
    const struct {
        bool clearedBeforeRecord;  // the way to A's result file is free again before Record
        int fixesInA;
        int fixesInB;
    } cases[] = {{true, 5, 5}, {false, 10, -1}};
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A folder in the result file's place: its assembly fails.
        fs::create_directories(Name("A"));
        Post(WriterCommandKind::kRecord, Name("A"));
        Epochs(1, 5);
        Post(WriterCommandKind::kStop);
        ASSERT_TRUE(log.WaitFor("the storage files are kept"));
        if (c.clearedBeforeRecord) {
            fs::remove(Name("A"));
        }
        Post(WriterCommandKind::kRecord, Name("B"));
        Epochs(6, 10);
        if (!c.clearedBeforeRecord) {
            ASSERT_TRUE(log.WaitFor("The recording goes on in the storage files"));
            fs::remove(Name("A"));
        }
        Post(WriterCommandKind::kStop);
        Post(WriterCommandKind::kExit);
        thread.join();
        EXPECT_EQ(result_records(Name("A"), "Fix"), c.fixesInA) << c.clearedBeforeRecord;
        EXPECT_EQ(fs::exists(Name("B")) ? result_records(Name("B"), "Fix") : -1, c.fixesInB) << c.clearedBeforeRecord;
        // A new writer for the next case.
        writer = std::make_unique<CFileIO>(log, false);
        thread = std::thread([this] { writer->Run(); });
        Post(WriterCommandKind::kSetup);
    }
}

// ---- storage files

class Storage : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        folder = fs::temp_directory_path() / ("brevolt-storage-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        name = CString((folder / "Line 1.res").string());
        fix.Create();
    }
    void TearDown() override { fs::remove_all(folder); }
    bool Open(CResultStorage& storage, std::vector<std::string>* notes_out = nullptr)
    {
        std::string error;
        std::vector<std::string> notes;
        const bool ok = storage.Open(name, error, notes);
        if (notes_out) {
            *notes_out = notes;
        }
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    ResultFileSources Sources()
    {
        return ResultFileSources{DefinitionBlocks(observations, nodes, systems, objects),
                                 IndexBlocks(fix, adj, obs, node, nodeIE)};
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

    fs::path folder;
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

TEST_F(Storage, LinkRefusesPositionsOutsideItsFile)
{
    CStorageFile f;
    ASSERT_TRUE(f.Create((folder / "x.Obs").string(), sizeof(sObsStoreRecord)));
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
    EXPECT_EQ(storage_records((folder / "x.Obs").string(), "Obs"), 2);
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

TEST_F(Storage, AFullDiskLeavesReadableFilesStopsGrowingAndGoesOnWhenSpaceReturns)
{
    CResultStorage storage;
    ASSERT_TRUE(Open(storage));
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
    ASSERT_TRUE(storage.Assemble(Sources(), error)) << error;
    EXPECT_EQ(result_records(name.str(), "Obs"), stored);
}

TEST_F(Storage, CloseReportsAFileThatCouldNotBeWrittenWhole)
{
    CStorageFile f;
    const std::string path = (folder / "x.Obs").string();
    ASSERT_TRUE(f.Create(path, sizeof(sObsStoreRecord)));
    const sObsStoreRecord r = obs_record(1);
    for (int i = 0; i < 10; ++i) {
        f.Append(&r, sizeof r);
    }
    FileSizeLimit limit(100);
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.Error(), EFBIG);
}

TEST_F(Storage, FilesLeftByAKilledRunAreMovedAsideNeverTruncated)
{
    const std::string fix_path = StorageFilePath(name, ".Fix");
    {
        std::ofstream(fix_path, std::ios::binary) << std::string(48, 'x');
        std::ofstream(StorageFilePath(name, ".Node"), std::ios::binary) << "node";
    }
    CResultStorage storage;
    std::vector<std::string> notes;
    ASSERT_TRUE(Open(storage, &notes));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("moved to"), std::string::npos) << notes[0];
    EXPECT_EQ(fs::file_size(fix_path), 0u);
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.find("Line 1 (interrupted ") == 0) {
            ++kept;
            EXPECT_EQ(read_all(entry.path().string()), entry.path().extension() == ".Fix" ? std::string(48, 'x') : "node");
        }
    }
    EXPECT_EQ(kept, 2);
}

TEST_F(Storage, PartsOfKilledAssembliesAreRemovedAndOnesBeingWrittenStay)
{
    const std::string abandoned = (folder / "Old.res.part").string();
    const std::string busy = (folder / "Busy.res.part").string();
    std::ofstream(abandoned) << "cut";
    std::ofstream(busy) << "writing";
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // flock belongs to the open file: another open of it in this process does not share it.
    CResultStorage storage;
    std::vector<std::string> notes;
    ASSERT_TRUE(Open(storage, &notes));
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_EQ(notes.size(), 1u);
    ::close(held);
}

TEST_F(Storage, PlantedLinksAreNeitherFollowedNorKept)
{
    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, StorageFilePath(name, ".Obs"));
    fs::create_symlink(victim, name.str() + ".part");
    fs::create_symlink(victim, name.str());
    CResultStorage storage;
    ASSERT_TRUE(Open(storage));
    const sFixStoreRecord f{};
    ASSERT_TRUE(storage.Store(CResultStorage::kFix, fix.GetState()->chain, &f, sizeof f));
    std::string error;
    ASSERT_TRUE(storage.Assemble(Sources(), error)) << error;
    storage.Remove();
    EXPECT_EQ(read_all(victim.string()), "precious");
    EXPECT_FALSE(fs::is_symlink(name.str()));
    EXPECT_EQ(result_records(name.str(), "Fix"), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(name.str() + ".part")));
}

} // namespace file_io_test
