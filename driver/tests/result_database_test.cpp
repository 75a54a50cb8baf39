// The result database: storage chains, the result file's assembly and its limits, checked by
// the independent Python reader of the file layouts (data/result_files.py).
#include "driver/brevolt.h"
#include "driver/result_storage.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace result_database_test {

namespace fs = std::filesystem;

// Runs the Python reader on a result file: its output, and whether it accepted the file.
struct ReaderResult {
    bool ok = false;
    std::string output;
};

ReaderResult read_with_python(const std::string& path)
{
    ReaderResult r;
    r.output = oracle::run("'" + oracle::interpreter() + "' '" + vexlo_test::data_dir() + "/result_files.py' '" + path + "'",
                           r.ok);
    return r;
}

class ResultDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        folder = fs::temp_directory_path() / ("brevolt-db-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        name = CString((folder / "Results" / "Line 1.res").string());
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
        std::vector<std::string> notes;
        return storage.Open(name, error, notes);
    }
    static sFixStoreRecord fix_record(int second, int number)
    {
        sFixStoreRecord r{};
        r.hdr.tTime = SYSTEMTIME{2026, 12, 1, 14, 10, 0, static_cast<WORD>(second), 0};
        r.hdr.nFixNumber = number;
        return r;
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
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(name.str()));
    EXPECT_FALSE(fs::exists(name.str() + ".part"));
    EXPECT_TRUE(fs::exists(StorageFilePath(name, ".Fix")));
    EXPECT_EQ(fs::file_size(StorageFilePath(name, ".Fix")), 24u);
    // Once the way is clear the same storage files make the result file.
    fs::remove(name.str());
    ASSERT_TRUE(storage.Assemble(sources(), error)) << error;
    EXPECT_TRUE(read_with_python(name.str()).ok);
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

} // namespace result_database_test
