// The backup's transfer in temporary folders: copies and moves with their log lines, the checks
// that refuse a file, renaming an existing target, and a moved source kept when the copy does
// not hold its bytes.
#include "session/auto_survey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace backup_transfer_test {

// Gives each test its own tree under the test temp directory: data for sources, transfer for
// targets, log for the log file. The destructor deletes the tree, so paths taken from it must not
// be used after the object is gone.
struct Folders {
    Folders()
    {
        // The process id separates test processes running at the same time, and the serial
        // separates several objects within one process.
        root = fs::path(testing::TempDir()) / ("backup_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        // A tree left behind by an earlier run that had the same process id would otherwise mix
        // its files into this test.
        fs::remove_all(root);
        fs::create_directories(root / "data");
        fs::create_directories(root / "transfer");
        fs::create_directories(root / "log");
    }
    ~Folders() { fs::remove_all(root); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const auto path = root / "data" / name;
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string Log() const
    {
        // A missing log does not fail here: the read yields an empty string. A check that some
        // text is absent from the log therefore proves something only beside a check that other
        // text is present.
        std::ifstream in(root / "log" / CBackup::GetLogFileName().GetString());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static inline int serial = 0;
    fs::path root;
};

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BackupTransfer, CopyMoveAndTheirLogLines)
{
    Folders f;
    CBackup backup;
    backup.m_bVerbose = 0;
    // Kind k is enabled by bit 1 << (k - 1), so 1 | 4 enables kinds 1 and 3 and leaves out kind 2.
    backup.m_nFlags = 1 | 4;
    backup.m_nMethod = 2;
    backup.SetFolder(1, (f.root / "transfer").c_str());
    backup.SetFolder(3, (f.root / "transfer").c_str());
    const std::string db = f.Write("data.db", "storage bytes");
    const std::string skipped = f.Write("x.res", "result");
    // With "data (old1).db" already taken, the existing data.db has to be renamed to the next free
    // number, "data (old2).db".
    std::ofstream(f.root / "transfer" / "data (old1).db") << "older";
    std::ofstream(f.root / "transfer" / "data.db") << "old";
    backup.QueueTransfer(db.c_str(), 1);
    backup.QueueTransfer(skipped.c_str(), 2); // kind 2 not flagged: skipped without a line
    backup.RunTransfer((f.root / "log").c_str());

    EXPECT_EQ(Read(f.root / "transfer" / "data.db"), "storage bytes");
    EXPECT_EQ(Read(f.root / "transfer" / "data (old2).db"), "old");
    EXPECT_FALSE(fs::exists(db));
    EXPECT_TRUE(fs::exists(skipped));
    const std::string log = f.Log();
    // Searching backwards from position 0 can match only at the start, so this checks that the log
    // begins with the heading.
    EXPECT_EQ(log.rfind("This backup log file tracks the results of all automatic data transfers. Time in UTC.\n", 0), 0u);
    EXPECT_NE(log.find(std::string(85, '-')), std::string::npos);
    EXPECT_NE(log.find(" Original File \"data.db\" has been renamed to \"data (old2).db\""), std::string::npos);
    EXPECT_NE(log.find(" Moved transfer: Successful from \"" + (f.root / "data").string() + "\""), std::string::npos);
    EXPECT_EQ(log.find("x.res"), std::string::npos);
}

TEST(BackupTransfer, RefusedFilesAndNothingToDo)
{
    Folders f;
    CBackup backup;
    backup.m_bVerbose = 0;
    backup.m_nMethod = 1;
    // Method 0 or an empty queue: no log at all.
    backup.RunTransfer((f.root / "log").c_str());
    EXPECT_FALSE(fs::exists(f.root / "log" / CBackup::GetLogFileName().GetString()));

    const std::string db = f.Write("same.db", "s");
    // Expected result codes: 2 for an empty or missing target folder, 8 for a missing source, 4
    // when the target is the source's own folder, with or without a trailing slash, and 0 when the
    // transfer may go ahead.
    struct Case {
        std::string folder;
        std::string source;
        int32_t code;
    };
    const Case cases[] = {
        {"", db, 2},
        {(f.root / "missing").string(), db, 2},
        {(f.root / "transfer").string(), (f.root / "data" / "none.db").string(), 8},
        {(f.root / "data").string(), db, 4},
        {(f.root / "data/").string(), db, 4},
        {(f.root / "transfer").string(), db, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBackup::CheckTransfer(c.folder.c_str(), c.source.c_str()), c.code) << c.folder << " " << c.source;
    }
    // Pointing the target at the source's own folder carries the code 4 case through a whole run,
    // to see both the reason and the failed result in the log.
    backup.SetFolder(1, (f.root / "data").c_str());
    backup.QueueTransfer(db.c_str(), 1);
    backup.RunTransfer((f.root / "log").c_str());
    const std::string log = f.Log();
    EXPECT_NE(log.find(" BACKUP ERROR: Can not perform transfer to the same folder\n"), std::string::npos);
    EXPECT_NE(log.find("Copied transfer: FAILED"), std::string::npos);
    EXPECT_STREQ(CBackup::GetErrorText(8), "");
}

TEST(BackupTransfer, ContentsNotSizeDecideTheDelete)
{
    Folders f;
    const std::string a = f.Write("a.db", "0123456789");
    // Differs from a.db in the last byte alone, 0 instead of 9, so neither the size nor the
    // leading bytes give it away.
    const std::string b = f.Write("b.db", "0123456780");
    const std::string c = f.Write("c.db", "0123456789");
    const std::string d = f.Write("d.db", "012345678");
    EXPECT_FALSE(CBackup::SameContents(a.c_str(), b.c_str())); // same size, other bytes
    EXPECT_TRUE(CBackup::SameContents(a.c_str(), c.c_str()));
    EXPECT_FALSE(CBackup::SameContents(a.c_str(), d.c_str()));
    // A file that can't be opened counts as different, not as an error.
    EXPECT_FALSE(CBackup::SameContents(a.c_str(), (f.root / "none").c_str()));
    const std::string big(200000, 'x');
    std::string other = big;
    // The changed byte lies far into the file: a comparison that stopped after a first block of,
    // say, 65536 bytes would call the two files equal.
    other[150000] = 'y';
    const std::string e = f.Write("e.db", big);
    const std::string g = f.Write("g.db", other);
    const std::string h = f.Write("h.db", big);
    EXPECT_FALSE(CBackup::SameContents(e.c_str(), g.c_str()));
    EXPECT_TRUE(CBackup::SameContents(e.c_str(), h.c_str()));
}

} // namespace backup_transfer_test
