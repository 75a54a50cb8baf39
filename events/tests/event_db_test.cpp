// The event record file and the event database: the bytes on disk checked by the independent
// Python reader and writer of the layout (data/event_db.py), the chains and the directory, the
// records kept in place, the refusal of files that are not event databases, the key limit, a
// writer killed with SIGKILL in the middle of appending, and the repair of damage on disk in
// closed files and in files a killed writer left.
#include "events/event_db.h"
#include "setup/observations/buffer_objects.h"
#include "testing/hang_guard.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace event_db_test {

namespace fs = std::filesystem;
using Vexlo::Event::CDb;
using Vexlo::Event::CFiredEvent;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> python_dump(const fs::path& path, bool& ok)
{
    const std::string out =
        oracle::run("'" + oracle::interpreter() + "' '" + vexlo_test::data_dir() + "/event_db.py' dump '" + path.string() + "'", ok);
    return oracle::lines(out);
}

bool has_line(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines) {
        if (l.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

CFiredEvent make_event(int32_t set, int32_t definition, int32_t aux, const CVEXLOTime& time)
{
    CFiredEvent e;
    e.eventData.id = set;
    e.eventData.fireDefinitionId = definition;
    e.eventData.nodeId = 7;
    e.eventData.time = time;
    e.eventData.auxNumber = aux;
    e.eventData.positionKind = 1;
    e.eventData.x = 512345.25;
    e.eventData.y = 6123456.5;
    e.nodeStatus = 3;
    e.nodeId = 7;
    e.easting = 512345.25;
    e.northing = 6123456.5;
    e.height = -12.75;
    e.latitude = 55.25;
    e.longitude = 4.125;
    e.heading = 359.5;
    e.quality = 0.5;
    return e;
}

class EventDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("event-db-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = folder / "events.db";
    }
    void TearDown() override { fs::remove_all(folder); }

    CString cpath() const { return CString(path.string().c_str()); }

    fs::path folder;
    fs::path path;
};

TEST_F(EventDb, NewFileHasTheLayoutTheIndependentReaderExpects)
{
    VEXLO_REQUIRE_PYTHON();
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
    }
    const std::string bytes = read_all(path);
    ASSERT_EQ(bytes.size(), 18618u);
    EXPECT_EQ(bytes.substr(0, 20), "NIVRa Event Database");
    EXPECT_EQ(vexlo_test::to_hex(bytes.substr(20, 16)), "8967320101000000fe00000000000000");
    bool ok = false;
    const auto lines = python_dump(path, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(has_line(lines, "directory key=2/0 type=2 version=1 next=-1 previous=-1 length=18292 free=0"));
    EXPECT_TRUE(has_line(lines, "keys 0"));
    EXPECT_TRUE(has_line(lines, "unused slots zero True"));
}

TEST_F(EventDb, FiredEventsAreChainedPerKeyAndDecodeInTheIndependentReader)
{
    VEXLO_REQUIRE_PYTHON();
    const CVEXLOTime t1(2024, 3, 1, 10, 0, 5.5);
    const CVEXLOTime t0(2024, 3, 1, 9, 0, 0.0);
    CFiredEvent a = make_event(4, 11, 1, t1);
    a.eventData.SetTextProperty(100, std::string(300, 'c'), false); // a long string: 0xFF length prefix
    a.eventData.SetNumberProperty(101, 1.5, true);
    CFiredEvent b = make_event(4, 11, 2, t0); // earlier: lowers the key's earliest time
    CFiredEvent c = make_event(4, 12, 3, CVEXLOTime()); // unset time: record time 1970-01-01
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        EXPECT_TRUE(db.WriteFiredEvent(a));
        EXPECT_TRUE(db.WriteFiredEvent(b));
        EXPECT_TRUE(db.WriteFiredEvent(c));
    }
    bool ok = false;
    const auto lines = python_dump(path, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(has_line(lines, "keys 2"));
    EXPECT_TRUE(has_line(lines, "chain 4 11 records=2"));
    EXPECT_TRUE(has_line(lines, "chain 4 12 records=1"));
    EXPECT_FALSE(has_line(lines, "broken chain"));
    EXPECT_FALSE(has_line(lines, "last mismatch"));
    EXPECT_TRUE(has_line(lines, "key 4 11 first=18618 "));
    // Earliest is b's time, latest a's; the unset time is stored as day 40587 at 0 seconds.
    const std::string key11 = "key 4 11 first=18618 last=";
    bool bounds = false;
    for (const auto& l : lines) {
        if (l.rfind(key11, 0) == 0) {
            bounds = l.find("earliest=" + std::to_string(t0.GetDay()) + "/32400.000000") != std::string::npos &&
                     l.find("latest=" + std::to_string(t1.GetDay()) + "/36005.500000") != std::string::npos;
        }
    }
    EXPECT_TRUE(bounds);
    EXPECT_TRUE(has_line(lines, "record 4 12 type=333 version=2 at="));
    bool unset_time = false;
    for (const auto& l : lines) {
        if (l.rfind("record 4 12 ", 0) == 0) {
            unset_time = l.find("time=40587/0.000000") != std::string::npos &&
                         l.find("\"day\": 0") != std::string::npos; // the payload keeps the unset time as written
        }
    }
    EXPECT_TRUE(unset_time);
    // The decoded payload of a: every field as written.
    bool decoded = false;
    for (const auto& l : lines) {
        if (l.rfind("record 4 11 ", 0) == 0 && l.find("\"auxNumber\": 1") != std::string::npos) {
            decoded = l.find("\"easting\": 512345.25") != std::string::npos && l.find("\"heading\": 359.5") != std::string::npos &&
                      l.find("\"height\": -12.75") != std::string::npos && l.find("\"nodeStatus\": 3") != std::string::npos &&
                      l.find("[101, 3, 1, \"1.500000000000000\"]") != std::string::npos &&
                      l.find("[100, 1, 0, \"" + std::string(300, 'c') + "\"]") != std::string::npos &&
                      l.find("\"positionKind\": 1") != std::string::npos;
        }
    }
    EXPECT_TRUE(decoded);
}

TEST_F(EventDb, AFileWrittenByTheIndependentWriterOpensAndItsChainsContinue)
{
    VEXLO_REQUIRE_PYTHON();
    const std::string events = R"([
      {"id": 5, "fireDefinitionId": 7, "day": 60000, "seconds": 10.0, "auxNumber": 1, "easting": 1.5,
       "properties": [[104, 1, 0, "Buoy A"]]},
      {"id": 5, "fireDefinitionId": 8, "day": 60000, "seconds": 20.0, "auxNumber": 2},
      {"id": 5, "fireDefinitionId": 7, "day": 60000, "seconds": 30.0, "auxNumber": 3}])";
    const oracle::TempFile listing(".json", events);
    bool ok = false;
    oracle::run("'" + oracle::interpreter() + "' '" + vexlo_test::data_dir() + "/event_db.py' write '" + path.string() +
                    "' '" + listing.path() + "'",
                ok);
    ASSERT_TRUE(ok);
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        ASSERT_EQ(db.Keys().size(), 2u);
        std::vector<int32_t> aux;
        std::string location;
        db.ReadKeyRecords(5, 7, [&](const GenBin::RecordHeader& h, const std::vector<uint8_t>& payload) {
            CFiredEvent e;
            CByteArray bytes;
            bytes.SetSize(static_cast<INT_PTR>(payload.size()));
            std::memcpy(bytes.GetData(), payload.data(), payload.size());
            ASSERT_TRUE(LoadObjectFromBytes(e, bytes));
            EXPECT_EQ(h.type, 333);
            aux.push_back(e.eventData.auxNumber);
            if (const auto* p = e.eventData.FindProperty(104)) {
                location = p->value;
            }
        });
        EXPECT_EQ(aux, (std::vector<int32_t>{1, 3}));
        EXPECT_EQ(location, "Buoy A");
        EXPECT_TRUE(db.WriteFiredEvent(make_event(5, 7, 4, CVEXLOTime(2024, 1, 1, 0, 0, 0.0))));
    }
    const auto lines = python_dump(path, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(has_line(lines, "chain 5 7 records=3"));
    EXPECT_TRUE(has_line(lines, "chain 5 8 records=1"));
    EXPECT_FALSE(has_line(lines, "broken chain"));
}

// Files that are not event databases are refused and left byte for byte as they were.
TEST_F(EventDb, FilesThatAreNotEventDatabasesAreRefusedAndNeverWritten)
{
    std::string valid;
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
    }
    valid = read_all(path);
    std::string wrong_magic = valid;
    wrong_magic[20] = 0x11;
    const std::string plain_file(20000, 'x');
    std::string bad_count = valid;
    const uint32_t count = 999;
    std::memcpy(bad_count.data() + 326, &count, 4);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "Some notes of the survey\n"},
        {"large plain file", plain_file},
        {"wrong magic", wrong_magic},
        {"cut short", valid.substr(0, 10000)},
        {"directory count beyond its area", bad_count},
    };
    for (const auto& c : cases) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        CDb db;
        EXPECT_FALSE(db.Open(cpath(), GenBin::kModeReadWrite)) << c.name;
        EXPECT_FALSE(db.IsOpen()) << c.name;
        EXPECT_FALSE(db.WriteFiredEvent(make_event(1, 1, 1, CVEXLOTime(2024, 1, 1, 0, 0, 0.0)))) << c.name;
        db.Close();
        EXPECT_EQ(read_all(path), c.bytes) << c.name;
    }
    // An empty file (a creation cut short) is laid out as a new database.
    { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
    CDb db;
    EXPECT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
    db.Close();
    const std::string laid_out = read_all(path);
    EXPECT_EQ(laid_out.size(), 18618u);
    EXPECT_EQ(laid_out.substr(0, 254), valid.substr(0, 254));
}

// A link planted in the database's place is never followed: not when it dangles (the driver
// would create its target) and not to an empty file (which would be laid out as a database).
TEST_F(EventDb, PlantedLinksAreRefusedAndTheirTargetsLeftAlone)
{
    const fs::path missing_target = folder / "elsewhere-new";
    const fs::path empty_target = folder / "elsewhere-empty";
    { std::ofstream out(empty_target, std::ios::binary); }
    for (const fs::path& target : {missing_target, empty_target}) {
        fs::remove(path);
        fs::create_symlink(target, path);
        CDb db;
        EXPECT_FALSE(db.Open(cpath(), GenBin::kModeReadWrite)) << target;
        db.Close();
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing_target)));
    EXPECT_EQ(fs::file_size(empty_target), 0u);
}

// A database opened to be read (the host's check of what the driver wrote) may lie in a project
// folder others write to: a FIFO in its place, or at the end of a link there, is refused in every
// mode without a wait, and left as it is; a link to a database is still read through.
TEST_F(EventDb, AFifoIsRefusedInEveryModeWithoutAWait)
{
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
    }
    const fs::path linked = folder / "linked.db";
    fs::create_symlink(path, linked);
    const fs::path fifo = folder / "fifo.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const fs::path to_fifo = folder / "to-fifo.db";
    fs::create_symlink(fifo, to_fifo);
    for (const int32_t mode : {GenBin::kModeRead, GenBin::kModeSharedRead, GenBin::kModeReadWrite}) {
        for (const fs::path& refused : {fifo, to_fifo}) {
            SCOPED_TRACE(refused.string() + " mode " + std::to_string(mode));
            vexlo_test::HangGuard guard("opening a FIFO as an event database");
            CDb db;
            EXPECT_FALSE(db.Open(CString(refused.string().c_str()), mode));
        }
    }
    CDb db;
    EXPECT_TRUE(db.Open(CString(linked.string().c_str()), GenBin::kModeRead));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST_F(EventDb, KeysSortUnsignedKeyOneZeroSurvivesAndA255thKeyIsRefused)
{
    VEXLO_REQUIRE_PYTHON();
    const CVEXLOTime t(2024, 1, 1, 0, 0, 0.0);
    const uint8_t payload[3] = {1, 2, 3};
    {
        CDb file;
        ASSERT_TRUE(file.Open(cpath(), GenBin::kModeReadWrite));
        EXPECT_TRUE(file.WriteRecord(-1, 0, 9, 1, t, payload, 3));
        EXPECT_TRUE(file.WriteRecord(0, 5, 9, 1, t, payload, 3));
        for (int32_t k = 1; k <= 252; ++k) {
            ASSERT_TRUE(file.WriteRecord(1, k, 9, 1, t, payload, 3));
        }
        const auto size_before = fs::file_size(path);
        EXPECT_FALSE(file.WriteRecord(1, 999, 9, 1, t, payload, 3)); // the 255th key
        EXPECT_EQ(fs::file_size(path), size_before);
        EXPECT_TRUE(file.WriteRecord(1, 1, 9, 1, t, payload, 3)); // a known key still takes records
    }
    CDb file;
    ASSERT_TRUE(file.Open(cpath(), GenBin::kModeRead));
    ASSERT_EQ(file.Keys().size(), 254u);
    EXPECT_EQ(file.Keys().begin()->first, GenBin::File::MakeKey(0, 5));
    EXPECT_EQ(file.Keys().rbegin()->first, GenBin::File::MakeKey(-1, 0));
    bool ok = false;
    const auto lines = python_dump(path, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(has_line(lines, "keys 254"));
    EXPECT_TRUE(has_line(lines, "chain 0 5 records=1"));
    EXPECT_TRUE(has_line(lines, "chain 1 1 records=2"));
    EXPECT_FALSE(has_line(lines, "broken chain"));
}

TEST_F(EventDb, StoredRecordsAreRewrittenInPlaceOrMovedLeavingAHole)
{
    const CVEXLOTime t(2024, 1, 1, 0, 0, 0.0);
    std::vector<uint8_t> big(100, 0xAB), small(60, 0xCD), mid(90, 0xEF), bigger(120, 0x11);
    GenBin::File file;
    ASSERT_TRUE(file.Open(cpath(), GenBin::kModeReadWrite));
    ASSERT_TRUE(file.StoreRecord(3, 1000, 111, 1, t, big.data(), 100));
    const int64_t at = file.Keys().at(GenBin::File::MakeKey(3, 1000)).first;
    ASSERT_TRUE(file.StoreRecord(3, 1000, 111, 1, t, small.data(), 60));
    GenBin::RecordHeader h{};
    ASSERT_TRUE(file.ReadFirstRecordHeader(3, 1000, h));
    EXPECT_EQ(h.length, 60u);
    EXPECT_EQ(h.free, 40u);
    ASSERT_TRUE(file.StoreRecord(3, 1000, 111, 1, t, mid.data(), 90)); // fits in length + free
    EXPECT_EQ(file.Keys().at(GenBin::File::MakeKey(3, 1000)).first, at);
    ASSERT_TRUE(file.StoreRecord(3, 1000, 111, 1, t, bigger.data(), 120));
    const auto& moved = file.Keys().at(GenBin::File::MakeKey(3, 1000));
    EXPECT_GT(moved.first, at);
    EXPECT_EQ(moved.first, moved.last);
    file.Close();
    const std::string bytes = read_all(path);
    GenBin::RecordHeader hole{};
    std::memcpy(&hole, bytes.data() + at, sizeof hole);
    EXPECT_EQ(hole.key1, 0);
    EXPECT_EQ(hole.type, 0);
    EXPECT_EQ(hole.free, 100u);
    // A key with two records is not stored over: false, nothing written.
    ASSERT_TRUE(file.Open(cpath(), GenBin::kModeReadWrite));
    ASSERT_TRUE(file.WriteRecord(8, 8, 333, 2, t, small.data(), 60));
    ASSERT_TRUE(file.WriteRecord(8, 8, 333, 2, t, small.data(), 60));
    const auto size = fs::file_size(path);
    EXPECT_FALSE(file.StoreRecord(8, 8, 111, 1, t, big.data(), 10));
    EXPECT_EQ(fs::file_size(path), size);
}

TEST_F(EventDb, ClosedOrReadOnlyFilesReportEveryWriteAsFailed)
{
    const CVEXLOTime t(2024, 1, 1, 0, 0, 0.0);
    const uint8_t b = 1;
    GenBin::File file;
    EXPECT_FALSE(file.WriteRecord(1, 1, 1, 1, t, &b, 1));
    ASSERT_TRUE(file.Open(cpath(), GenBin::kModeReadWrite));
    ASSERT_TRUE(file.WriteRecord(1, 1, 1, 1, t, &b, 1));
    file.Close();
    ASSERT_TRUE(file.Open(cpath(), GenBin::kModeRead));
    EXPECT_FALSE(file.WriteRecord(1, 1, 1, 1, t, &b, 1));
    EXPECT_FALSE(file.StoreRecord(2, 1, 1, 1, t, &b, 1));
    // A shared reader opens a file that a writer holds, and knows no keys.
    GenBin::File writer;
    file.Close();
    ASSERT_TRUE(writer.Open(cpath(), GenBin::kModeReadWrite));
    GenBin::File other;
    EXPECT_FALSE(other.Open(cpath(), GenBin::kModeReadWrite));
    ASSERT_TRUE(other.Open(cpath(), GenBin::kModeSharedRead));
    EXPECT_TRUE(other.Keys().empty());
}

TEST_F(EventDb, MaintenanceOperationsWalkLinkAndClearRecords)
{
    const CVEXLOTime t(2024, 1, 1, 0, 0, 0.0);
    const std::vector<uint8_t> payload(10, 0x5A);
    GenBin::File file;
    ASSERT_TRUE(file.Open(cpath(), GenBin::kModeReadWrite));
    ASSERT_TRUE(file.WriteRecord(6, 6, 333, 2, t, payload.data(), 10));
    ASSERT_TRUE(file.WriteRecord(6, 6, 333, 2, t, payload.data(), 10));
    GenBin::RecordHeader first{};
    ASSERT_TRUE(file.ReadFirstRecordHeader(6, 6, first));
    EXPECT_EQ(first.previous, -1);
    EXPECT_EQ(first.next, GenBin::kFirstRecordOffset + 72 + 10);
    EXPECT_FALSE(file.SeekToPrevious(first));
    ASSERT_TRUE(file.SeekToNext(first));
    GenBin::RecordHeader second{};
    ASSERT_TRUE(file.ReadRecordHeader(second));
    EXPECT_EQ(second.previous, GenBin::kFirstRecordOffset);
    EXPECT_FALSE(file.SeekToNext(second));
    // Unlink the second record from the first, then clear the second: a hole of 10 bytes.
    ASSERT_TRUE(file.SeekToPrevious(second));
    ASSERT_TRUE(file.SetLink(-1, true));
    ASSERT_TRUE(file.SeekToNext(first));
    ASSERT_TRUE(file.ClearRecord());
    uint8_t header[GenBin::kFileHeaderSize];
    ASSERT_TRUE(file.ReadFileHeader(header));
    int64_t directory = 0;
    std::memcpy(&directory, header + 28, 8);
    EXPECT_EQ(directory, 254);
    file.Close();
    const std::string bytes = read_all(path);
    GenBin::RecordHeader h{};
    std::memcpy(&h, bytes.data() + GenBin::kFirstRecordOffset, sizeof h);
    EXPECT_EQ(h.next, -1);
    std::memcpy(&h, bytes.data() + GenBin::kFirstRecordOffset + 82, sizeof h);
    EXPECT_EQ(h.key1, 0);
    EXPECT_EQ(h.free, 10u);
    EXPECT_EQ(bytes.substr(GenBin::kFirstRecordOffset + 82 + 72), std::string(10, '\0'));
}

// A writer killed with SIGKILL while it appends: every event whose write it had reported opens
// again, also those of keys first written after the last full directory write.
TEST_F(EventDb, AKilledWriterLeavesEveryCommittedEventReadable)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        CDb db;
        if (!db.Open(CString(path.string().c_str()), GenBin::kModeReadWrite)) {
            _exit(3);
        }
        for (int32_t i = 0;; ++i) {
            // A new fire definition every 25 events, so keys keep appearing.
            if (!db.WriteFiredEvent(make_event(9, 1 + i / 25, i, CVEXLOTime(2024, 1, 1, 0, 0, i)))) {
                _exit(4);
            }
            if (write(pipe_fds[1], &i, sizeof i) != sizeof i) {
                _exit(5);
            }
        }
    }
    ::close(pipe_fds[1]);
    int32_t committed = -1;
    int32_t value = 0;
    while (committed < 300 && read(pipe_fds[0], &value, sizeof value) == sizeof value) {
        committed = value;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(pipe_fds[0], &value, sizeof value) == sizeof value) {
        committed = value;
    }
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own with status " << status;
    ASSERT_GE(committed, 300);

    CDb db;
    ASSERT_TRUE(db.Open(cpath(), GenBin::kModeRead));
    std::set<int32_t> found;
    for (const auto& [key, info] : db.Keys()) {
        db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                          [&](const GenBin::RecordHeader&, const std::vector<uint8_t>& payload) {
                              CFiredEvent e;
                              CByteArray bytes;
                              bytes.SetSize(static_cast<INT_PTR>(payload.size()));
                              std::memcpy(bytes.GetData(), payload.data(), payload.size());
                              if (LoadObjectFromBytes(e, bytes)) {
                                  found.insert(e.eventData.auxNumber);
                              }
                          });
    }
    for (int32_t i = 0; i <= committed; ++i) {
        ASSERT_TRUE(found.count(i)) << "event " << i << " of " << committed << " committed is lost";
    }
    // And it takes further events behind the recovered chains.
    db.Close();
    ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
    const int32_t next_key = 1 + committed / 25;
    EXPECT_TRUE(db.WriteFiredEvent(make_event(9, next_key, 100000, CVEXLOTime(2024, 1, 2, 0, 0, 0.0))));
    int n = 0;
    bool last_is_new = false;
    db.ReadKeyRecords(9, next_key, [&](const GenBin::RecordHeader& h, const std::vector<uint8_t>&) {
        ++n;
        last_is_new = h.time.day == CVEXLOTime(2024, 1, 2, 0, 0, 0.0).GetDay();
    });
    EXPECT_GE(n, 2);
    EXPECT_TRUE(last_is_new);
}

// One damaged record on a chain of 100 fired events (key 7/1, beside key 7/0), whose directory
// lists the 100th as the key's last: the reading visits the events before the damage, reports
// the chain broken and names the damaged record's offset, the one the independent reader gives
// (its offsets of the whole file, and its "broken chain at" of the damaged one). Before, one
// flipped bit in the key of the 50th event left 49 events reported as the whole chain, and one
// in the first's left none.
TEST_F(EventDb, ADamagedChainIsReportedWithTheOffsetOfItsDamage)
{
    VEXLO_REQUIRE_PYTHON();
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        for (int32_t i = 0; i < 100; ++i) {
            ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 1, i, CVEXLOTime(2024, 1, 1, 0, 0, i))));
            if (i % 10 == 0) {
                ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 0, 1000 + i, CVEXLOTime(2024, 1, 1, 0, 0, i))));
            }
        }
    }
    const std::string whole = read_all(path);
    bool ok = false;
    std::vector<int64_t> offsets; // of the records of key 7/1, from the independent reader
    for (const std::string& line : python_dump(path, ok)) {
        if (line.rfind("record 7 1 ", 0) == 0) {
            offsets.push_back(std::stoll(line.substr(line.find(" at=") + 4)));
        }
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(offsets.size(), 100u);

    const auto read_events = [&](std::string& damage) {
        CDb db;
        EXPECT_TRUE(db.Open(cpath(), GenBin::kModeRead));
        std::vector<int32_t> aux;
        const bool whole_chain = db.ReadKeyRecords(
            7, 1,
            [&](const GenBin::RecordHeader&, const std::vector<uint8_t>& payload) {
                CFiredEvent e;
                CByteArray bytes;
                bytes.SetSize(static_cast<INT_PTR>(payload.size()));
                std::memcpy(bytes.GetData(), payload.data(), payload.size());
                aux.push_back(LoadObjectFromBytes(e, bytes) ? e.eventData.auxNumber : -1);
            },
            &damage);
        return std::make_pair(whole_chain, aux);
    };
    {
        std::string damage;
        const auto [whole_chain, aux] = read_events(damage);
        EXPECT_TRUE(whole_chain) << damage;
        EXPECT_EQ(aux.size(), 100u);
    }

    struct damage_case {
        const char* name;
        size_t record;        // 1-based on the chain
        size_t byte;          // in the record's header
        uint8_t flip;         // xor into that byte
        size_t visited;       // records read before the damage
        bool oracle_sees_it;  // the independent reader reports "broken chain at" the record
        const char* says;
    };
    const damage_case cases[] = {
        {"key of the 50th", 50, 4, 0x01, 49, true, "carries key (7, 0)"},
        {"key of the first", 1, 4, 0x01, 0, true, "carries key (7, 0)"},
        {"key1 of the 100th", 100, 0, 0x80, 99, true, "carries key (135, 1)"},
        {"back link of the 50th", 50, 25, 0x01, 49, true, "links back to"},
        {"length of the 50th", 50, 35, 0x40, 49, false, "more than the file has after it"},
        // The 50th is whole; its link leads nowhere (a negative offset).
        {"next link of the 50th", 50, 23, 0x80, 50, false, "links forward to -"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = whole;
        const int64_t at = offsets[c.record - 1];
        bytes[static_cast<size_t>(at) + c.byte] = static_cast<char>(bytes[static_cast<size_t>(at) + c.byte] ^ c.flip);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        std::string damage;
        const auto [whole_chain, aux] = read_events(damage);
        EXPECT_FALSE(whole_chain) << "a partial chain reported as the whole";
        ASSERT_EQ(aux.size(), c.visited);
        for (size_t i = 0; i < aux.size(); ++i) {
            EXPECT_EQ(aux[i], static_cast<int32_t>(i));
        }
        EXPECT_EQ(damage.rfind("record at offset " + std::to_string(at) + " on the chain of key (7, 1) ", 0), 0u) << damage;
        EXPECT_NE(damage.find(c.says), std::string::npos) << damage;
        if (c.oracle_sees_it) {
            bool dumped = false;
            EXPECT_TRUE(has_line(python_dump(path, dumped), "broken chain at " + std::to_string(at)));
        }
    }
}

} // namespace event_db_test

namespace event_db_full_disk {

using namespace event_db_test;

// A disk that is full when the file reaches a given size (the file size limit of a child
// process: writes past it fail as on a full disk). Every write that failed is reported, and
// the file left behind ends with its last whole record: the independent reader walks every
// record to the end and every chain, and our reader reads every event reported written.
TEST_F(EventDb, AFullDiskLeavesTheFileEndingWithItsLastWholeRecord)
{
    // Limits around the first records, a new key's record, and inside the file header.
    std::vector<int64_t> limits = {100, 18618};
    for (int64_t at = 18618 + 40; at < 18618 + 3000; at += 173) {
        limits.push_back(at);
    }
    for (int64_t limit : limits) {
        SCOPED_TRACE("full at " + std::to_string(limit));
        fs::remove(path);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
                _exit(3);
            }
            CDb db;
            if (!db.Open(CString(path.string().c_str()), GenBin::kModeReadWrite)) {
                _exit(fs::exists(path) ? 4 : 0); // refused, and no file left behind
            }
            for (int32_t i = 0; i < 40; ++i) {
                if (!db.WriteFiredEvent(make_event(9, 1 + i / 4, i, CVEXLOTime(2024, 1, 1, 0, 0, i)))) {
                    db.Close();
                    _exit(0);
                }
                if (write(pipe_fds[1], &i, sizeof i) != sizeof i) {
                    _exit(5);
                }
            }
            _exit(6); // the disk was never full
        }
        ::close(pipe_fds[1]);
        int32_t written = -1;
        int32_t value = 0;
        while (read(pipe_fds[0], &value, sizeof value) == sizeof value) {
            written = value;
        }
        ::close(pipe_fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        if (!fs::exists(path)) {
            EXPECT_LT(limit, 18618 + 72) << "no file although its layout fitted";
            continue;
        }
        bool ok = false;
        const auto lines = python_dump(path, ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(has_line(lines, "record at ")) << "a record runs past the end of the file";
        EXPECT_FALSE(has_line(lines, "broken chain")) << "a chain is broken";
        EXPECT_FALSE(has_line(lines, "last mismatch"));
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeRead));
        std::set<int32_t> found;
        for (const auto& [key, info] : db.Keys()) {
            db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                              [&](const GenBin::RecordHeader&, const std::vector<uint8_t>& payload) {
                                  CFiredEvent e;
                                  CByteArray bytes;
                                  bytes.SetSize(static_cast<INT_PTR>(payload.size()));
                                  std::memcpy(bytes.GetData(), payload.data(), payload.size());
                                  if (LoadObjectFromBytes(e, bytes)) {
                                      found.insert(e.eventData.auxNumber);
                                  }
                              });
        }
        for (int32_t i = 0; i <= written; ++i) {
            EXPECT_TRUE(found.count(i)) << "event " << i << " reported written is lost";
        }
    }
}

} // namespace event_db_full_disk

namespace event_db_damaged_tail {

using namespace event_db_test;

// A database whose last records were damaged on disk (a range zeroed, the file cut short, one
// bit flipped in a record's header), then opened for writing by the next survey, which appends
// events to the damaged chains and to a new key. Every event whose record the damage did not
// touch, and every new one, must read back whole, by our reader and by the independent one
// (data/event_db.py: every chain walked to its end with no break, its last the directory's).
// Before, an append behind a zeroed last record linked the new events to it, where no reader
// reaches them (the walk stops at a record that carries key (0, 0)), and a cut left the key out
// of the directory, so its new events started a chain of their own without the earlier ones.
TEST_F(EventDb, AppendsAfterADamagedTailReadBackWithEveryEventTheDamageSpared)
{
    VEXLO_REQUIRE_PYTHON();
    const int32_t kEvents = 60;
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        for (int32_t i = 0; i < kEvents; ++i) {
            ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 1, i, CVEXLOTime(2024, 1, 1, 0, 0, i))));
            if (i % 10 == 9) {
                ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 0, 1000 + i, CVEXLOTime(2024, 1, 1, 0, 0, i))));
            }
        }
    }
    const std::string whole = read_all(path);
    // Each record's place and event, from the independent reader.
    struct Placed {
        int64_t at;
        int64_t end;
        int32_t aux;
    };
    std::vector<Placed> records;
    {
        bool ok = false;
        for (const std::string& line : python_dump(path, ok)) {
            if (line.rfind("record 7 ", 0) != 0) {
                continue;
            }
            const int64_t at = std::stoll(line.substr(line.find(" at=") + 4));
            const int64_t length = std::stoll(line.substr(line.find(" length=") + 8));
            const int32_t aux = std::stoi(line.substr(line.find("\"auxNumber\": ") + 13));
            records.push_back({at, at + 72 + length, aux});
        }
        ASSERT_TRUE(ok);
        ASSERT_EQ(records.size(), static_cast<size_t>(kEvents + kEvents / 10));
        std::sort(records.begin(), records.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
        ASSERT_EQ(static_cast<size_t>(records.back().end), whole.size());
    }
    const auto record_at = [&](size_t from_end) { return records[records.size() - from_end]; };
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        EXPECT_TRUE(db.Repairs().empty()) << db.Repairs().front();
    }

    enum class Kind { Zero, Cut, Flip };
    struct Case {
        const char* name;
        Kind kind;
        size_t record;  // counted from the file's end (1: the last record)
        int64_t offset; // from that record's start: the first byte zeroed, flipped, or cut at
        int64_t count;  // bytes zeroed
        uint8_t flip;
    };
    const Case cases[] = {
        {"270 bytes zeroed over the last record", Kind::Zero, 1, -100, 270, 0},
        {"270 bytes zeroed over the header of the third from the end", Kind::Zero, 3, -30, 270, 0},
        {"270 bytes zeroed over the last event of key 7/0 and its neighbour", Kind::Zero, 2, -150, 270, 0},
        {"cut inside the last record's payload", Kind::Cut, 1, 100, 0, 0},
        {"cut inside the header of the second from the end", Kind::Cut, 2, 30, 0, 0},
        {"key of the last record flipped", Kind::Flip, 1, 4, 0, 0x01},
        {"back link of the second from the end flipped", Kind::Flip, 2, 25, 0, 0x01},
        {"next link of the fourth from the end flipped", Kind::Flip, 4, 17, 0, 0x02},
        {"length of the last record past the end of the file", Kind::Flip, 1, 35, 0, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t at = record_at(c.record).at + c.offset;
        std::string bytes = whole;
        int64_t damaged_from = at;
        int64_t damaged_to = at + 1;
        switch (c.kind) {
        case Kind::Zero:
            std::fill_n(bytes.begin() + at, c.count, '\0');
            damaged_to = at + c.count;
            break;
        case Kind::Cut:
            bytes.resize(static_cast<size_t>(at));
            damaged_to = static_cast<int64_t>(whole.size());
            break;
        case Kind::Flip:
            bytes[static_cast<size_t>(at)] = static_cast<char>(bytes[static_cast<size_t>(at)] ^ c.flip);
            break;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        {
            CDb db;
            ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite)) << "the database was refused: " << db.Refusal();
            ASSERT_FALSE(db.Repairs().empty()) << "damage found nothing to repair";
            EXPECT_NE(db.Repairs().front().find("key (7, "), std::string::npos) << db.Repairs().front();
            for (int32_t i = 0; i < 5; ++i) {
                ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 1, 500 + i, CVEXLOTime(2024, 1, 2, 0, 0, i))));
            }
            ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 0, 600, CVEXLOTime(2024, 1, 2, 0, 0, 9))));
            ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 2, 700, CVEXLOTime(2024, 1, 2, 0, 0, 9))));
        }
        std::set<int32_t> expected = {500, 501, 502, 503, 504, 600, 700};
        for (const Placed& r : records) {
            if (r.end <= damaged_from || r.at >= damaged_to) {
                expected.insert(r.aux);
            }
        }
        // Our reader: every chain whole, every expected event in it.
        std::set<int32_t> found;
        {
            CDb db;
            ASSERT_TRUE(db.Open(cpath(), GenBin::kModeRead));
            ASSERT_EQ(db.Keys().size(), 3u);
            for (const auto& [key, info] : db.Keys()) {
                std::string damage;
                EXPECT_TRUE(db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                                              [&](const GenBin::RecordHeader&, const std::vector<uint8_t>& payload) {
                                                  CFiredEvent e;
                                                  CByteArray b;
                                                  b.SetSize(static_cast<INT_PTR>(payload.size()));
                                                  std::memcpy(b.GetData(), payload.data(), payload.size());
                                                  if (LoadObjectFromBytes(e, b)) {
                                                      found.insert(e.eventData.auxNumber);
                                                  }
                                              },
                                              &damage))
                    << damage;
            }
        }
        for (int32_t aux : expected) {
            EXPECT_TRUE(found.count(aux)) << "event " << aux << " does not read back";
        }
        // The independent reader: no chain broken, each ends at the directory's last, and the
        // same events.
        bool ok = false;
        const auto lines = python_dump(path, ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(has_line(lines, "broken chain"));
        EXPECT_FALSE(has_line(lines, "last mismatch"));
        std::set<int32_t> dumped;
        for (const std::string& line : lines) {
            const size_t aux = line.find("\"auxNumber\": ");
            if (line.rfind("record 7 ", 0) == 0 && aux != std::string::npos) {
                dumped.insert(std::stoi(line.substr(aux + 13)));
            }
        }
        for (int32_t aux : expected) {
            EXPECT_TRUE(dumped.count(aux)) << "event " << aux << " is not on its chain for the independent reader";
        }
    }
}

} // namespace event_db_damaged_tail

namespace event_db_damage_anywhere {

using namespace event_db_test;

struct Planned {
    int32_t definition; // the key's second half; the eventing set is 7
    int32_t aux;
};

// Writes the planned events into a new database at `path` and returns the file's bytes: as Close
// leaves them (directory current), or, with `directory_at` >= 0, as a writer killed after its last
// event leaves them, its directory written at that event (Flush(true)) and at each new key only.
std::string write_planned(const fs::path& path, const std::vector<Planned>& plan, int directory_at)
{
    fs::remove(path);
    std::string killed;
    {
        CDb db;
        if (!db.Open(CString(path.string().c_str()), GenBin::kModeReadWrite)) {
            return {};
        }
        for (size_t i = 0; i < plan.size(); ++i) {
            if (!db.WriteFiredEvent(make_event(7, plan[i].definition, plan[i].aux, CVEXLOTime(2024, 1, 1, 0, 0, static_cast<double>(i))))) {
                return {};
            }
            if (static_cast<int>(i) == directory_at) {
                db.Flush(true);
            }
        }
        if (directory_at >= 0) {
            killed = read_all(path); // every write has reached the file: what a SIGKILL leaves
        }
    }
    return directory_at >= 0 ? killed : read_all(path);
}

struct Placed {
    int64_t at;
    int64_t end;
    int32_t definition;
    int32_t aux;
};

// The fired events on the chains the independent reader walks, with their places.
std::vector<Placed> placed_events(const std::vector<std::string>& lines)
{
    std::vector<Placed> records;
    for (const std::string& line : lines) {
        const size_t aux = line.find("\"auxNumber\": ");
        if (line.rfind("record 7 ", 0) != 0 || aux == std::string::npos) {
            continue;
        }
        const int64_t at = std::stoll(line.substr(line.find(" at=") + 4));
        const int64_t length = std::stoll(line.substr(line.find(" length=") + 8));
        const int64_t free = std::stoll(line.substr(line.find(" free=") + 6));
        records.push_back({at, at + 72 + length + free, std::stoi(line.substr(9)), std::stoi(line.substr(aux + 13))});
    }
    std::sort(records.begin(), records.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
    return records;
}

// The fired events on every chain our reader walks; `whole` false (with `damage`) when one broke.
std::multiset<int32_t> our_events(const fs::path& path, bool& whole, std::string& damage)
{
    std::multiset<int32_t> found;
    whole = true;
    CDb db;
    if (!db.Open(CString(path.string().c_str()), GenBin::kModeRead)) {
        whole = false;
        damage = "the file does not open";
        return found;
    }
    for (const auto& [key, info] : db.Keys()) {
        std::string broke;
        whole = db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                                  [&](const GenBin::RecordHeader&, const std::vector<uint8_t>& payload) {
                                      CFiredEvent e;
                                      CByteArray b;
                                      b.SetSize(static_cast<INT_PTR>(payload.size()));
                                      if (!payload.empty()) {
                                          std::memcpy(b.GetData(), payload.data(), payload.size());
                                      }
                                      if (LoadObjectFromBytes(e, b)) {
                                          found.insert(e.eventData.auxNumber);
                                      }
                                  },
                                  &broke) &&
                whole;
        if (!broke.empty()) {
            damage = broke;
        }
    }
    return found;
}

uint64_t environment_number(const char* name, uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

enum class Damage { ZeroHeader, ZeroRange, FlipKey, FlipBackLink, FlipNextLink, CutInRecord, CutAtRecord, ZeroTail };
const char* const kDamageNames[] = {"header zeroed",         "bytes zeroed",           "key flipped",
                                    "back link flipped",     "next link flipped",      "cut inside a record",
                                    "cut at a record's start", "last records zeroed whole"};

struct Case {
    int directory_at; // -1: closed (directory current); else the event of its last directory write
    Damage damage;
    size_t record;    // in file order; for ZeroTail the number of records zeroed
    int64_t offset;   // ZeroRange, CutInRecord: from the record's start
    int64_t count;    // ZeroRange: bytes zeroed
};

// Damage drawn from the whole class (a header zeroed, any bytes zeroed, a key or link flipped, a
// cut anywhere, the last records zeroed whole with the file's size kept) at any record, before or
// behind the last record the directory lists, in a closed file and in one a killed writer left
// (its directory stale: written at a new key and at Flush(true) only). The next survey opens it
// for writing and appends to the damaged keys, to a key cut off and to a new key. Then:
// every event whose record the damage did not touch, and every new one, is on its chain for our
// reader and for the independent one (data/event_db.py), which find every chain whole up to its
// listed last; each key whose records the damage reached is named in the repairs; and where the
// damage lay behind every untouched record (a tail cut or zeroed), the file walks record by
// record again. Before, in a killed writer's file, damage behind the directory's last record
// went unseen and the whole records behind it fell off their chain; a key cut off before its
// first record was dropped with no word; and zeroed records stayed between the old and new ones.
// VEXLO_EVENT_DB_DAMAGE_SEED (first seed, 1) and VEXLO_EVENT_DB_DAMAGE_COUNT (48) choose the
// drawn cases; the long test runs many more.
TEST_F(EventDb, DamageAnywhereInAClosedOrAKilledWritersFileIsRepairedKeepingEveryWholeRecord)
{
    VEXLO_REQUIRE_PYTHON();
    // Key 7/1 throughout, 7/0 every fourth event, 7/3 new at the 13th and every third after it.
    std::vector<Planned> plan;
    for (int32_t i = 0; i < 36; ++i) {
        plan.push_back({i >= 12 && i % 3 == 0 ? 3 : (i % 4 == 3 ? 0 : 1), 100 + i});
    }
    const std::string closed = write_planned(path, plan, -1);
    ASSERT_FALSE(closed.empty());
    bool ok = false;
    const std::vector<Placed> records = placed_events(python_dump(path, ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(records.size(), plan.size());
    ASSERT_EQ(static_cast<size_t>(records.back().end), closed.size());

    const auto run = [&](const Case& c, const std::string& label) {
        SCOPED_TRACE(label);
        std::string bytes = write_planned(path, plan, c.directory_at);
        ASSERT_EQ(bytes.size(), closed.size());
        const std::string before = bytes;
        const Placed& r = records[std::min(c.record, records.size() - 1)];
        int64_t from = r.at; // the damaged bytes [from, to)
        int64_t to = r.at + 1;
        const auto flip = [&](int64_t at, uint8_t bits) {
            bytes[static_cast<size_t>(at)] = static_cast<char>(bytes[static_cast<size_t>(at)] ^ bits);
            from = at;
            to = at + 1;
        };
        switch (c.damage) {
        case Damage::ZeroHeader:
            to = r.at + 72;
            break;
        case Damage::ZeroRange:
            from = r.at + c.offset;
            to = std::min<int64_t>(from + c.count, static_cast<int64_t>(bytes.size()));
            break;
        case Damage::FlipKey: flip(r.at, 0x80); break;         // key1 7 becomes 135
        case Damage::FlipBackLink: flip(r.at + 25, 0x01); break; // 256 bytes off
        case Damage::FlipNextLink: flip(r.at + 17, 0x02); break; // 512 bytes off
        case Damage::CutInRecord:
        case Damage::CutAtRecord:
            from = c.damage == Damage::CutAtRecord ? r.at : r.at + c.offset;
            to = static_cast<int64_t>(bytes.size());
            break;
        case Damage::ZeroTail:
            from = records[records.size() - c.record].at;
            to = static_cast<int64_t>(bytes.size());
            break;
        }
        const bool cut = c.damage == Damage::CutInRecord || c.damage == Damage::CutAtRecord;
        if (cut) {
            bytes.resize(static_cast<size_t>(from));
        } else if (c.damage == Damage::ZeroHeader || c.damage == Damage::ZeroRange || c.damage == Damage::ZeroTail) {
            std::fill(bytes.begin() + from, bytes.begin() + to, '\0');
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        // What the damage reached: the keys of records whose key or links changed or were cut
        // off (each must be named), and the events of the records it did not touch.
        std::set<int32_t> reached;
        std::set<int32_t> expected = {500, 501, 502, 600, 700, 900};
        bool behind_every_untouched = true;
        for (const Placed& p : records) {
            if (p.end <= from || p.at >= to) {
                expected.insert(p.aux);
                behind_every_untouched = behind_every_untouched && p.at < from;
            }
            for (int64_t b = p.at; b < p.at + 32; ++b) {
                const bool key_or_link = b < p.at + 8 || b >= p.at + 16;
                if (key_or_link && (b >= static_cast<int64_t>(bytes.size()) ||
                                    bytes[static_cast<size_t>(b)] != before[static_cast<size_t>(b)])) {
                    reached.insert(p.definition);
                }
            }
        }
        {
            CDb db;
            ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite)) << "the database was refused: " << db.Refusal();
            std::string repairs;
            for (const std::string& line : db.Repairs()) {
                repairs += line + "\n";
            }
            for (int32_t definition : reached) {
                EXPECT_NE(repairs.find("key (7, " + std::to_string(definition) + ")"), std::string::npos)
                    << "key (7, " << definition << ") is not named in:\n" << repairs;
            }
            const auto write = [&](int32_t definition, int32_t aux) {
                ASSERT_TRUE(db.WriteFiredEvent(make_event(7, definition, aux, CVEXLOTime(2024, 1, 2, 0, 0, aux % 100))));
            };
            write(1, 500);
            write(1, 501);
            write(0, 600);
            write(3, 700);
            write(9, 900);
            write(1, 502);
        }
        bool whole = false;
        std::string damage;
        const std::multiset<int32_t> ours = our_events(path, whole, damage);
        EXPECT_TRUE(whole) << damage;
        bool dumped = false;
        const std::vector<std::string> lines = python_dump(path, dumped);
        ASSERT_TRUE(dumped);
        EXPECT_FALSE(has_line(lines, "broken chain")) << "a chain is broken for the independent reader";
        EXPECT_FALSE(has_line(lines, "last mismatch")) << "a chain does not end at the directory's last record";
        std::multiset<int32_t> theirs;
        for (const Placed& p : placed_events(lines)) {
            theirs.insert(p.aux);
        }
        for (int32_t aux : expected) {
            EXPECT_EQ(ours.count(aux), 1u) << "event " << aux << " does not read back once";
            EXPECT_EQ(theirs.count(aux), 1u) << "event " << aux << " is not once on its chain for the independent reader";
        }
        if (behind_every_untouched) {
            EXPECT_FALSE(has_line(lines, "record of length 0 at")) << "zeroed records stay in the file";
            EXPECT_FALSE(has_line(lines, "record at ")) << "a record runs past the end of the file";
            EXPECT_FALSE(has_line(lines, "stray record at"));
        }
    };

    // The case as it was met: a killed writer's directory lists the 15th record as key 7/1's
    // last; the header of the 21st, of the same key, is zeroed, with 7 of its records behind it.
    run({14, Damage::ZeroHeader, 20, 0, 0}, "killed, a header zeroed behind the directory's last record");
    // The key made last, cut off with the file before its first record, and inside its header.
    run({-1, Damage::CutAtRecord, 12, 0, 0}, "closed, cut at the late key's first record");
    run({30, Damage::CutInRecord, 12, 40, 0}, "killed, cut inside the late key's first header");
    run({5, Damage::ZeroTail, 2, 0, 0}, "killed, the last two records zeroed whole");
    run({-1, Damage::ZeroTail, 1, 0, 0}, "closed, the last record zeroed whole");

    const uint64_t first = environment_number("VEXLO_EVENT_DB_DAMAGE_SEED", 1);
    const uint64_t count = environment_number("VEXLO_EVENT_DB_DAMAGE_COUNT", 48);
    for (uint64_t seed = first; seed < first + count && !HasFatalFailure(); ++seed) {
        std::mt19937_64 random(seed);
        const auto draw = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
        Case c{};
        c.directory_at = draw(0, 1) == 0 ? -1 : static_cast<int>(draw(0, static_cast<int64_t>(plan.size()) - 2));
        c.damage = static_cast<Damage>(draw(0, 7));
        c.record = static_cast<size_t>(draw(c.damage == Damage::CutAtRecord ? 1 : 0, static_cast<int64_t>(records.size()) - 1));
        const Placed& r = records[c.record];
        c.offset = draw(0, r.end - r.at - 1);
        c.count = draw(1, 400);
        if (c.damage == Damage::CutInRecord) {
            c.offset = draw(1, r.end - r.at - 1);
        } else if (c.damage == Damage::ZeroTail) {
            c.record = static_cast<size_t>(draw(1, 2));
        }
        run(c, "seed " + std::to_string(seed) + ": " + (c.directory_at < 0 ? "closed" : "killed, directory at event " + std::to_string(c.directory_at)) +
                   ", " + kDamageNames[static_cast<int>(c.damage)] + " at record " + std::to_string(c.record) + " offset " +
                   std::to_string(c.offset) + " count " + std::to_string(c.count));
    }
}

} // namespace event_db_damage_anywhere
