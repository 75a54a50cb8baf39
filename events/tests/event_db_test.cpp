// The event record file and the event database: the bytes on disk checked by the independent
// Python reader and writer of the layout (data/event_db.py), the chains and the directory, the
// records kept in place, the refusal of files that are not event databases, the key limit, a
// writer killed with SIGKILL in the middle of appending, the repair of damage on disk in closed
// files and in files a killed writer left, and power losses (what the syncs put on the disk and
// any part of what was written since).
#include "events/event_db.h"
#include "events/tests/power_loss_support.h"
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
#include <functional>
#include <limits>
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

// The aux number of the fired event a record's payload holds; -1 when it does not load.
int32_t payload_aux(const std::vector<uint8_t>& payload)
{
    CFiredEvent e;
    CByteArray bytes;
    bytes.SetSize(static_cast<INT_PTR>(payload.size()));
    if (!payload.empty()) {
        std::memcpy(bytes.GetData(), payload.data(), payload.size());
    }
    return LoadObjectFromBytes(e, bytes) ? e.eventData.auxNumber : -1;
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

// What the next survey may set aside as a database a power loss took before its first sync: a
// file holding nothing but parts of a new database's layout and no fired event that reads whole.
// A whole database, one holding an event (wherever a whole one lies), and a file of other bytes
// are not.
TEST_F(EventDb, OnlyPartsOfANewLayoutWithoutAnEventCountAsHoldingNoEvent)
{
    const auto bytes_of = [&](int events, bool classes) {
        fs::remove(path);
        {
            CDb db;
            EXPECT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
            if (classes) {
                Vexlo::Event::TemplateClassCollection collection;
                collection.classes.emplace_back();
                EXPECT_TRUE(db.WriteClassCollection(4, collection));
            }
            for (int32_t i = 0; i < events; ++i) {
                EXPECT_TRUE(db.WriteFiredEvent(make_event(4, 1, i, CVEXLOTime(2024, 1, 1, 0, 0, i))));
            }
        }
        return read_all(path);
    };
    const auto zeroed = [](std::string bytes, size_t from, size_t count) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count, '\0');
        return bytes;
    };
    const std::string fresh = bytes_of(0, false);
    const std::string classes = bytes_of(0, true);
    const std::string events = bytes_of(3, true);
    const size_t second_event = events.size() - (events.size() - classes.size()) * 2 / 3;
    const struct {
        const char* name;
        std::string bytes;
        bool none; // holds no fired event, only parts of the layout
    } cases[] = {
        {"a new database", fresh, false},
        {"a new database cut short", fresh.substr(0, 10000), true},
        {"a new database, its first page zeroed", zeroed(fresh, 0, 4096), true},
        {"a new database, its header zeroed", zeroed(fresh, 0, 254), true},
        {"zeros the size of a new database", std::string(fresh.size(), '\0'), true},
        {"a class collection alone, the first page zeroed", zeroed(classes, 0, 4096), true},
        {"three events, the first page zeroed", zeroed(events, 0, 4096), false},
        {"three events, the first page and the first two records' headers zeroed",
         zeroed(zeroed(zeroed(events, 0, 4096), GenBin::kFirstRecordOffset, 72), classes.size(), 72), false},
        {"three events cut before the second, the first page zeroed", zeroed(events, 0, 4096).substr(0, second_event), false},
        {"three events cut before their records", events.substr(0, 10000), true},
        {"the survey's notes", "Some notes of the survey\n", false},
        {"a count of 999 keys, the header zeroed", zeroed(fresh, 0, 254).replace(326, 4, std::string("\xe7\x03\0\0", 4)), false},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        CDb db;
        EXPECT_EQ(db.HoldsNoRecordOf(cpath(), Vexlo::Event::kFiredEventRecordType), c.none) << c.name;
        EXPECT_EQ(read_all(path), c.bytes) << c.name << ": changed";
    }
    // The class collection is a record: a file holding one holds a record of some type.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << zeroed(classes, 0, 4096);
    EXPECT_FALSE(CDb().HoldsNoRecordOf(cpath(), -1));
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
    // Every record holds a fired event's bytes, so that the independent reader finds it whole.
    CFiredEvent event = make_event(1, 1, 0, t);
    CByteArray bytes;
    ASSERT_TRUE(StoreObjectToBytes(bytes, event, 1024));
    const uint8_t* payload = bytes.GetData();
    const auto n = static_cast<uint32_t>(bytes.GetSize());
    {
        CDb file;
        ASSERT_TRUE(file.Open(cpath(), GenBin::kModeReadWrite));
        EXPECT_TRUE(file.WriteRecord(-1, 0, 333, 2, t, payload, n));
        EXPECT_TRUE(file.WriteRecord(0, 5, 333, 2, t, payload, n));
        for (int32_t k = 1; k <= 252; ++k) {
            ASSERT_TRUE(file.WriteRecord(1, k, 333, 2, t, payload, n));
        }
        const auto size_before = fs::file_size(path);
        EXPECT_FALSE(file.WriteRecord(1, 999, 333, 2, t, payload, n)); // the 255th key
        EXPECT_EQ(fs::file_size(path), size_before);
        EXPECT_TRUE(file.WriteRecord(1, 1, 333, 2, t, payload, n)); // a known key still takes records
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
            [&](const GenBin::RecordHeader&, const std::vector<uint8_t>& payload) { aux.push_back(payload_aux(payload)); },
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

// What a planned event's nine position doubles hold (72 bytes from the payload's 13th byte on, the
// record's 85th): the usual values, or bytes shaped like a record header of key 7/1 that a search
// byte by byte meets inside the payload once the record's own header is lost: a short record, one
// that spans the records behind its host up to the start of one of them, or a copy of the header
// of the key's last record before the host as it stood then (its links real offsets).
enum class Shape { None, Short, Spanning, Copy };

struct Planned {
    int32_t definition; // the key's second half; the eventing set is 7
    int32_t aux;
    Shape shape = Shape::None;
};

// A record of the undamaged file as the independent reader places it; `aux` -1 for a collection.
struct Placed {
    int64_t at;
    int64_t end;
    int32_t definition;
    int32_t aux;
};

// Every record on the chains the independent reader walks, with its place, in file order.
std::vector<Placed> placed_records(const std::vector<std::string>& lines)
{
    std::vector<Placed> records;
    for (const std::string& line : lines) {
        if (line.rfind("record 7 ", 0) != 0 || line.find(" at=") == std::string::npos) {
            continue;
        }
        const size_t aux = line.find("\"auxNumber\": ");
        const int64_t at = std::stoll(line.substr(line.find(" at=") + 4));
        const int64_t length = std::stoll(line.substr(line.find(" length=") + 8));
        const int64_t free = std::stoll(line.substr(line.find(" free=") + 6));
        records.push_back({at, at + 72 + length + free, std::stoi(line.substr(9)),
                           aux == std::string::npos ? -1 : std::stoi(line.substr(aux + 13))});
    }
    std::sort(records.begin(), records.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
    return records;
}

std::vector<Placed> placed_events(const std::vector<std::string>& lines)
{
    std::vector<Placed> events = placed_records(lines);
    events.erase(std::remove_if(events.begin(), events.end(), [](const Placed& p) { return p.aux < 0; }), events.end());
    return events;
}

// The database of a plan: the eventing set's templates first, then the events, with its classes
// stored among them (after event kClassesAfter) holding, as a symbol's bytes, a whole copy of key
// 7/1's last record then (header and payload, its link forward -1): a record that reads whole,
// inside a record of another key. `headers` holds the 72 bytes each shaped event's doubles carry.
constexpr size_t kClassesAfter = 17;

struct Layout {
    std::map<size_t, GenBin::RecordHeader> headers; // by event
    std::vector<uint8_t> copy;                      // the classes' symbol bytes
};

// Puts the 72 bytes of `h` into the event's nine position doubles, in the order they are stored.
void carry_header(CFiredEvent& e, const GenBin::RecordHeader& h)
{
    double v[9];
    static_assert(sizeof v == sizeof(GenBin::RecordHeader));
    std::memcpy(v, &h, sizeof v);
    e.easting = v[0];
    e.northing = v[1];
    e.height = v[2];
    e.heading = v[3];
    e.spare1 = v[4];
    e.spare2 = v[5];
    e.quality = v[6];
    e.latitude = v[7];
    e.longitude = v[8];
}

// A header of a fired event of key 7/1 that is its key's last, as header-shaped payload bytes.
GenBin::RecordHeader shaped_header(int64_t previous, uint32_t length, double seconds)
{
    GenBin::RecordHeader h{};
    h.key1 = 7;
    h.key2 = 1;
    h.type = Vexlo::Event::kFiredEventRecordType;
    h.version = 2;
    h.next = -1;
    h.previous = previous;
    h.length = length;
    h.time = GenBin::PackTime(CVEXLOTime(2024, 1, 1, 0, 0, seconds));
    return h;
}

CFiredEvent planned_event(const Planned& p, size_t i, const Layout& layout)
{
    CFiredEvent e = make_event(7, p.definition, p.aux, CVEXLOTime(2024, 1, 1, 0, 0, static_cast<double>(i)));
    if (const auto h = layout.headers.find(i); h != layout.headers.end()) {
        carry_header(e, h->second);
    }
    return e;
}

// Writes the plan into a new database at `path` and returns the file's bytes: as Close leaves
// them (directory current), or, with `directory_at` >= 0, as a writer killed after its last event
// leaves them, its directory written at that event (Flush(true)) and at each new key only.
std::string write_planned(const fs::path& path, const std::vector<Planned>& plan, int directory_at, const Layout& layout)
{
    fs::remove(path);
    std::string killed;
    {
        CDb db;
        if (!db.Open(CString(path.string().c_str()), GenBin::kModeReadWrite)) {
            return {};
        }
        Vexlo::Event::TemplateCollection templates;
        templates.templates.emplace_back();
        if (!db.WriteTemplateCollection(7, templates)) {
            return {};
        }
        for (size_t i = 0; i < plan.size(); ++i) {
            if (!db.WriteFiredEvent(planned_event(plan[i], i, layout))) {
                return {};
            }
            if (i == kClassesAfter) {
                Vexlo::Event::TemplateClassCollection classes;
                classes.classes.emplace_back();
                classes.classes.back().symbol.SetData(layout.copy.data(), static_cast<INT_PTR>(layout.copy.size()));
                if (!db.WriteClassCollection(7, classes)) {
                    return {};
                }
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

// The shaped headers and the classes' copy, from the places of a first writing (the shapes change
// no record's length).
bool lay_out(const fs::path& path, const std::vector<Planned>& plan, Layout& layout)
{
    layout = {};
    layout.copy.assign(72 + 155, 0);
    const std::string first = write_planned(path, plan, -1, layout);
    bool ok = false;
    const std::vector<Placed> events = placed_events(python_dump(path, ok));
    if (!ok || events.size() != plan.size()) {
        return false;
    }
    std::map<int32_t, size_t> by_aux;
    for (size_t k = 0; k < events.size(); ++k) {
        by_aux[events[k].aux] = k;
    }
    // The header of key 7/1's last record before event i, as it stood then.
    const auto last_of_key_before = [&](size_t i, GenBin::RecordHeader& h) {
        for (size_t k = i; k-- > 0;) {
            const Placed& p = events[by_aux[plan[k].aux]];
            if (plan[k].definition == 1) {
                std::memcpy(&h, first.data() + p.at, sizeof h);
                h.next = -1;
                return p.at;
            }
        }
        return int64_t{-1};
    };
    for (size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].shape == Shape::None) {
            continue;
        }
        const size_t k = by_aux[plan[i].aux];
        const int64_t fake = events[k].at + 84;
        GenBin::RecordHeader h{};
        const int64_t before = last_of_key_before(i, h);
        if (plan[i].shape != Shape::Copy) {
            const bool spanning = plan[i].shape == Shape::Spanning && k + 3 < events.size();
            h = shaped_header(before, spanning ? static_cast<uint32_t>(events[k + 3].at - fake - 72) : 40,
                              static_cast<double>(i));
        }
        layout.headers[i] = h;
    }
    GenBin::RecordHeader h{};
    const int64_t copied = last_of_key_before(kClassesAfter + 1, h);
    std::memcpy(layout.copy.data(), &h, sizeof h);
    std::memcpy(layout.copy.data() + 72, first.data() + copied + 72, 155);
    return true;
}

// The (offset, key2) of every record on a chain, with its fired event's aux number (-1: none).
using Places = std::map<std::pair<int64_t, int32_t>, int32_t>;

// The fired events on every chain our reader walks, and their `places`; `whole` false (with
// `damage`) when one broke.
std::multiset<int32_t> our_events(const fs::path& path, bool& whole, std::string& damage, Places& places)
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
        int64_t at = info.first;
        whole = db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                                  [&](const GenBin::RecordHeader& h, const std::vector<uint8_t>& payload) {
                                      const auto place = places.emplace(std::make_pair(at, h.key2), -1).first;
                                      at = h.next;
                                      if (h.type == Vexlo::Event::kFiredEventRecordType) {
                                          place->second = payload_aux(payload);
                                          found.insert(place->second);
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

// The numbers after each `marker` in `text`.
std::vector<int64_t> numbers_after(const std::string& text, const std::string& marker)
{
    std::vector<int64_t> out;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        out.push_back(std::stoll(text.substr(at + marker.size())));
    }
    return out;
}

// The offsets each repair line names as lost or damaged, as closed ranges (up to INT64_MAX for
// "from offset N on", the bytes cut off, and the records past the end of a file cut short).
std::vector<std::pair<int64_t, int64_t>> named_ranges(const std::string& line)
{
    constexpr int64_t kOn = std::numeric_limits<int64_t>::max();
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const int64_t at : numbers_after(line, "at offset ")) {
        ranges.emplace_back(at, at);
    }
    for (size_t at = line.find("from offset "); at != std::string::npos; at = line.find("from offset ", at + 1)) {
        const std::string rest = line.substr(at + 12);
        const int64_t from = std::stoll(rest);
        const size_t digits = rest.find_first_not_of("0123456789");
        const std::string after = digits == std::string::npos ? std::string() : rest.substr(digits);
        if (after.rfind(" to offset ", 0) == 0) {
            ranges.emplace_back(from, std::stoll(after.substr(11)));
        } else if (after.rfind(" (listed up to offset ", 0) == 0) {
            ranges.emplace_back(from, std::stoll(after.substr(22)));
        } else if (after.rfind(" on", 0) == 0 || after.rfind(" to the end of the file", 0) == 0) {
            ranges.emplace_back(from, kOn);
        }
    }
    for (const int64_t at : numbers_after(line, "cut short at offset ")) {
        ranges.emplace_back(at, kOn);
    }
    for (const int64_t size : numbers_after(line, "past the end of the file (")) {
        ranges.emplace_back(size, kOn);
    }
    return ranges;
}

// Checks what a repair line of a chain joined or ended says is left out against `lost`, the
// offsets of the key's records (before the damage) that no longer read back: those between the two
// records it names as kept must be the ones it counts. Empty when it holds, else what is wrong.
std::string check_left_out(const std::string& line, const std::map<int32_t, std::set<int64_t>>& lost)
{
    const size_t key_at = line.find("the chain of key (7, ");
    if (key_at != 0) {
        return {};
    }
    const int32_t definition = std::stoi(line.substr(key_at + 21));
    int64_t before = -1;
    int64_t after = std::numeric_limits<int64_t>::max();
    const std::string links = " now links to the whole records from offset ";
    const std::string starts = "it now starts at the whole records from offset ";
    const std::string ends = "it now ends at its last whole record, at offset ";
    size_t clause = std::string::npos;
    if (const size_t at = line.find(links); at != std::string::npos) {
        before = std::stoll(line.substr(line.rfind("the record at offset ", at) + 21));
        after = std::stoll(line.substr(at + links.size()));
        clause = line.find("; ", at);
    } else if (const size_t at = line.find(starts); at != std::string::npos) {
        after = std::stoll(line.substr(at + starts.size()));
        clause = line.find("; ", at);
    } else if (const size_t at = line.find(ends); at != std::string::npos) {
        before = std::stoll(line.substr(at + ends.size()));
        clause = line.find("; ", at);
    } else {
        return {};
    }
    std::set<int64_t> truth;
    if (const auto l = lost.find(definition); l != lost.end()) {
        for (const int64_t at : l->second) {
            if (at > before && at < after) {
                truth.insert(at);
            }
        }
    }
    const std::string says = clause == std::string::npos ? std::string() : line.substr(clause + 2);
    const auto wrong = [&](const std::string& what) {
        std::string t;
        for (const int64_t at : truth) {
            t += " " + std::to_string(at);
        }
        return what + " (lost between:" + t + ")";
    };
    if (says.rfind("no record is left out", 0) == 0) {
        return truth.empty() ? std::string() : wrong("records are lost where none is said to be");
    }
    if (says.rfind("1 record, at offset ", 0) == 0) {
        return truth == std::set<int64_t>{std::stoll(says.substr(20))} ? std::string() : wrong("not the one record named");
    }
    if (says.rfind("the records from offset ", 0) == 0) {
        // Not counted (links that lead nowhere): every one lost lies in the range it names.
        const int64_t from = std::stoll(says.substr(24));
        const size_t to = says.find(" to offset ");
        const int64_t last = to == std::string::npos ? std::numeric_limits<int64_t>::max() : std::stoll(says.substr(to + 11));
        for (const int64_t at : truth) {
            if (at < from || at > last) {
                return wrong("a lost record lies outside the range named");
            }
        }
        return truth.empty() ? wrong("records are said to be left out where none is lost") : std::string();
    }
    if (says.rfind("the ", 0) == 0) {
        const size_t n = std::stoul(says.substr(4));
        const std::vector<int64_t> from = numbers_after(says, "from offset ");
        const std::vector<int64_t> to = numbers_after(says, "to offset ");
        const bool right = truth.size() == n && !from.empty() && !to.empty() && *truth.begin() == from[0] &&
                           *truth.rbegin() == to[0];
        return right ? std::string() : wrong("the count or the range of the records left out is wrong");
    }
    return "an unknown account of what is left out";
}

enum class Damage {
    None,
    ZeroHeader,
    ZeroRange,
    FlipKey,
    FlipBackLink,
    FlipNextLink,
    CutInRecord,
    CutAtRecord,
    ZeroTail,
    ZeroPage,
    ZeroFrom,
};
const char* const kDamageNames[] = {"none",
                                    "header zeroed",
                                    "bytes zeroed",
                                    "key flipped",
                                    "back link flipped",
                                    "next link flipped",
                                    "cut inside a record",
                                    "cut at a record's start",
                                    "last records zeroed whole",
                                    "a 4096-byte page zeroed",
                                    "zeroed from a byte to the end"};

struct Case {
    int directory_at; // -1: closed (directory current); else the event of its last directory write
    Damage damage;
    size_t record;    // in file order; for ZeroTail the number of records zeroed; for ZeroPage the page
    int64_t offset;   // ZeroRange, CutInRecord: from the record's start; ZeroFrom: bytes zeroed before the end
    int64_t count;    // ZeroRange: bytes zeroed
};

// Damage drawn from the whole class of what a crash or a power loss leaves (a header zeroed, any
// bytes zeroed, a key or link flipped, a cut anywhere, the last records zeroed whole, a 4096-byte
// page zeroed at any page boundary of the records, the file zeroed from any byte to its end with
// its size kept), at any record, before or behind the last record the directory lists, in a closed
// file and in one a killed writer left (its directory stale: written at a new key and at
// Flush(true) only). Some events hold bytes shaped like a record header in their payloads (a short
// record, one spanning the records behind it, a copy of a real header), and the class collection
// holds a whole copy of a record of key 7/1 (reading whole). The next survey opens the file for
// writing and appends to the damaged keys, to a key cut off and to a new key. Then:
// - every record the damage did not touch, and every new event, is once on its chain for our
//   reader and for the independent one (data/event_db.py, which takes a record as whole only when
//   its payload reads), which find every chain whole up to its listed last: the file reads whole;
// - every record of the file before the damage reads back whole or is named as lost in the
//   repairs (its offset, or a range holding it), no event reads back twice (no record that was
//   never written joined a chain), and each account of the records left out between two kept
//   ones counts the ones lost there;
// - each key whose records' keys or links the damage reached is named;
// - where the damage lay behind every untouched record, the file walks record by record again,
//   each record reading whole.
// Before, a record whose payload did not reach the disk (the last bytes of the file zeroed, a page
// zeroed from inside a record) stayed on its chain, and header-shaped bytes in a damaged record's
// payload became records, taking whole ones off their chain or counting them wrong.
// VEXLO_EVENT_DB_DAMAGE_SEED (first seed, 1) and VEXLO_EVENT_DB_DAMAGE_COUNT (48) choose the drawn
// cases; the long test runs many more.
TEST_F(EventDb, DamageAnywhereInAClosedOrAKilledWritersFileIsRepairedKeepingEveryWholeRecord)
{
    VEXLO_REQUIRE_PYTHON();
    // Key 7/1 throughout, 7/0 every fourth event, 7/3 new at the 13th and every third after it;
    // header-shaped bytes in every fifth event's payload.
    std::vector<Planned> plan;
    for (int32_t i = 0; i < 36; ++i) {
        const Shape shape = i % 5 != 2 ? Shape::None : i % 3 == 0 ? Shape::Short : i % 3 == 1 ? Shape::Spanning : Shape::Copy;
        plan.push_back({i >= 12 && i % 3 == 0 ? 3 : (i % 4 == 3 ? 0 : 1), 100 + i, shape});
    }
    Layout layout;
    ASSERT_TRUE(lay_out(path, plan, layout));
    const std::string closed = write_planned(path, plan, -1, layout);
    ASSERT_FALSE(closed.empty());
    bool ok = false;
    const std::vector<Placed> records = placed_records(python_dump(path, ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(records.size(), plan.size() + 2);
    ASSERT_EQ(static_cast<size_t>(records.back().end), closed.size());
    for (const auto& [i, h] : layout.headers) {
        const auto p = std::find_if(records.begin(), records.end(), [&](const Placed& r) { return r.aux == plan[i].aux; });
        ASSERT_EQ(std::memcmp(closed.data() + p->at + 84, &h, sizeof h), 0) << "event " << i << " holds no header shape";
    }
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        ASSERT_TRUE(db.Repairs().empty()) << db.Repairs().front();
    }

    const auto run = [&](const Case& c, const std::string& label) {
        SCOPED_TRACE(label);
        std::string bytes = write_planned(path, plan, c.directory_at, layout);
        ASSERT_EQ(bytes.size(), closed.size());
        const std::string before = bytes;
        const auto size = static_cast<int64_t>(bytes.size());
        const Placed& r = records[std::min(c.record, records.size() - 1)];
        int64_t from = size; // the damaged bytes [from, to)
        int64_t to = size;
        const auto flip = [&](int64_t at, uint8_t bits) {
            bytes[static_cast<size_t>(at)] = static_cast<char>(bytes[static_cast<size_t>(at)] ^ bits);
            from = at;
            to = at + 1;
        };
        switch (c.damage) {
        case Damage::None: break;
        case Damage::ZeroHeader:
            from = r.at;
            to = r.at + 72;
            break;
        case Damage::ZeroRange:
            from = r.at + c.offset;
            to = std::min<int64_t>(from + c.count, size);
            break;
        case Damage::FlipKey: flip(r.at, 0x80); break;         // key1 7 becomes 135
        case Damage::FlipBackLink: flip(r.at + 25, 0x01); break; // 256 bytes off
        case Damage::FlipNextLink: flip(r.at + 17, 0x02); break; // 512 bytes off
        case Damage::CutInRecord:
        case Damage::CutAtRecord: from = c.damage == Damage::CutAtRecord ? r.at : r.at + c.offset; break;
        case Damage::ZeroTail: from = records[records.size() - c.record].at; break;
        case Damage::ZeroPage:
            from = static_cast<int64_t>(c.record) * 4096;
            to = std::min<int64_t>(from + 4096, size);
            break;
        case Damage::ZeroFrom: from = size - c.offset; break;
        }
        const bool cut = c.damage == Damage::CutInRecord || c.damage == Damage::CutAtRecord;
        if (cut) {
            bytes.resize(static_cast<size_t>(from));
        } else if (c.damage != Damage::None && c.damage != Damage::FlipKey && c.damage != Damage::FlipBackLink &&
                   c.damage != Damage::FlipNextLink) {
            std::fill(bytes.begin() + from, bytes.begin() + to, '\0');
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        // What the damage reached: the keys of records whose key or links changed or were cut off
        // (each must be named), and the records it did not touch.
        std::set<int32_t> reached;
        std::vector<const Placed*> untouched;
        bool behind_every_untouched = true;
        for (const Placed& p : records) {
            if (p.end <= from || p.at >= to) {
                untouched.push_back(&p);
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
        std::vector<std::string> repairs;
        {
            CDb db;
            ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite)) << "the database was refused: " << db.Refusal();
            repairs = db.Repairs();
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
        std::string said;
        for (const std::string& line : repairs) {
            said += line + "\n";
        }
        SCOPED_TRACE("repairs:\n" + said);
        if (c.damage == Damage::None) {
            EXPECT_TRUE(repairs.empty());
        }
        for (int32_t definition : reached) {
            EXPECT_NE(said.find("key (7, " + std::to_string(definition) + ")"), std::string::npos)
                << "key (7, " << definition << ") is not named";
        }

        // The file reads whole for both readers, each new event once on its chain.
        bool whole = false;
        std::string damage;
        Places our_places;
        const std::multiset<int32_t> ours = our_events(path, whole, damage, our_places);
        EXPECT_TRUE(whole) << damage;
        bool dumped = false;
        const std::vector<std::string> lines = python_dump(path, dumped);
        ASSERT_TRUE(dumped);
        EXPECT_FALSE(has_line(lines, "broken chain")) << "a chain is broken for the independent reader";
        EXPECT_FALSE(has_line(lines, "last mismatch")) << "a chain does not end at the directory's last record";
        std::multiset<int32_t> theirs;
        Places their_places;
        for (const Placed& p : placed_records(lines)) {
            if (p.aux >= 0) {
                theirs.insert(p.aux);
            }
            their_places.emplace(std::make_pair(p.at, p.definition), p.aux);
        }
        for (int32_t aux : {500, 501, 502, 600, 700, 900}) { // new
            EXPECT_EQ(ours.count(aux), 1u) << "new event " << aux << " does not read back once";
            EXPECT_EQ(theirs.count(aux), 1u) << "new event " << aux << " is not once on its chain for the independent reader";
        }
        for (int32_t aux : theirs) {
            EXPECT_EQ(theirs.count(aux), 1u) << "event " << aux << " reads back twice: a record never written joined a chain";
        }
        EXPECT_EQ(ours.count(-1), 0u) << "a fired event on a chain does not load";

        // Every record before the damage reads back whole (damaged bytes may still read, with
        // other values), or is named as lost; every untouched one reads back as it was.
        const std::set<int32_t> added = {500, 501, 502, 600, 700, 900};
        const auto read_back = [&](const Placed& p) {
            const auto here = [&](const Places& places) {
                const auto at = places.find({p.at, p.definition});
                return at != places.end() && added.count(at->second) == 0; // not a new event in its place
            };
            return here(our_places) && here(their_places);
        };
        std::vector<std::pair<int64_t, int64_t>> named;
        for (const std::string& line : repairs) {
            for (const auto& range : named_ranges(line)) {
                named.push_back(range);
            }
        }
        std::map<int32_t, std::set<int64_t>> lost;
        for (const Placed& p : records) {
            if (read_back(p)) {
                continue;
            }
            lost[p.definition].insert(p.at);
            const bool is_named = std::any_of(named.begin(), named.end(), [&](const auto& n) {
                return p.at >= n.first && p.at <= n.second;
            });
            EXPECT_TRUE(is_named) << "the record of key (7, " << p.definition << ") at offset " << p.at
                                  << " (event " << p.aux << ") is lost and not named";
        }
        for (const Placed* p : untouched) {
            EXPECT_TRUE(read_back(*p) && (p->aux < 0 || (ours.count(p->aux) == 1 && theirs.count(p->aux) == 1)))
                << "the untouched record of key (7, " << p->definition << ") at offset " << p->at << " (event " << p->aux
                << ") does not read back";
        }
        for (const std::string& line : repairs) {
            const std::string wrong = check_left_out(line, lost);
            EXPECT_TRUE(wrong.empty()) << wrong << ": " << line;
        }
        if (behind_every_untouched) {
            EXPECT_FALSE(has_line(lines, "record of length 0 at")) << "zeroed records stay in the file";
            EXPECT_FALSE(has_line(lines, "record at ")) << "a record runs past the end of the file or does not read";
            EXPECT_FALSE(has_line(lines, "stray record at"));
        }
    };

    const auto page_of = [&](int64_t at) { return static_cast<size_t>(at / 4096); };
    // Controls that held before: the database undamaged, and cut at a record's start.
    run({-1, Damage::None, 0, 0, 0}, "closed, undamaged");
    run({20, Damage::None, 0, 0, 0}, "killed, undamaged");
    run({-1, Damage::CutAtRecord, 20, 0, 0}, "closed, cut at a record's start");
    // The case as it was met: a killed writer's directory lists the 15th record as key 7/1's
    // last; the header of the 21st, of the same key, is zeroed, with 7 of its records behind it.
    run({14, Damage::ZeroHeader, 21, 0, 0}, "killed, a header zeroed behind the directory's last record");
    // The key made last, cut off with the file before its first record, and inside its header.
    run({-1, Damage::CutAtRecord, 13, 0, 0}, "closed, cut at the late key's first record");
    run({30, Damage::CutInRecord, 13, 40, 0}, "killed, cut inside the late key's first header");
    run({5, Damage::ZeroTail, 2, 0, 0}, "killed, the last two records zeroed whole");
    run({-1, Damage::ZeroTail, 1, 0, 0}, "closed, the last record zeroed whole");
    // A power loss while the last event was written: its header reached the disk, the end of its
    // payload did not (the last 126 bytes zeroed, the size kept); the file's last page zeroed.
    run({-1, Damage::ZeroFrom, 0, 126, 0}, "closed, the last 126 bytes zeroed");
    run({30, Damage::ZeroFrom, 0, 126, 0}, "killed, the last 126 bytes zeroed");
    run({-1, Damage::ZeroPage, page_of(static_cast<int64_t>(closed.size()) - 1), 0, 0}, "closed, the last page zeroed");
    // A page's 4096 bytes zeroed from inside a record's payload in the middle (its header whole),
    // and a page zeroed over the class collection's header, exposing the whole record its symbol
    // holds.
    run({-1, Damage::ZeroRange, 12, 100, 4096}, "closed, 4096 bytes zeroed from inside a record");
    run({20, Damage::ZeroRange, 25, 90, 4096}, "killed, 4096 bytes zeroed from inside a record");
    const auto classes = std::find_if(records.begin(), records.end(), [](const Placed& p) { return p.definition == 2000; });
    ASSERT_NE(classes, records.end());
    run({-1, Damage::ZeroHeader, static_cast<size_t>(classes - records.begin()), 0, 0}, "closed, the classes' header zeroed");
    run({-1, Damage::ZeroPage, page_of(classes->at + 40), 0, 0}, "closed, a page zeroed over the classes' header");

    const uint64_t first = environment_number("VEXLO_EVENT_DB_DAMAGE_SEED", 1);
    const uint64_t count = environment_number("VEXLO_EVENT_DB_DAMAGE_COUNT", 48);
    const size_t first_page = page_of(GenBin::kFirstRecordOffset) ; // pages before it hold the directory's keys
    for (uint64_t seed = first; seed < first + count && !HasFatalFailure(); ++seed) {
        std::mt19937_64 random(seed);
        const auto draw = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
        Case c{};
        c.directory_at = draw(0, 1) == 0 ? -1 : static_cast<int>(draw(0, static_cast<int64_t>(plan.size()) - 2));
        c.damage = static_cast<Damage>(draw(1, 10));
        c.record = static_cast<size_t>(draw(c.damage == Damage::CutAtRecord ? 1 : 0, static_cast<int64_t>(records.size()) - 1));
        const Placed& r = records[c.record];
        c.offset = draw(0, r.end - r.at - 1);
        c.count = draw(1, 400);
        if (c.damage == Damage::CutInRecord) {
            c.offset = draw(1, r.end - r.at - 1);
        } else if (c.damage == Damage::ZeroTail) {
            c.record = static_cast<size_t>(draw(1, 2));
        } else if (c.damage == Damage::ZeroPage) {
            c.record = static_cast<size_t>(draw(static_cast<int64_t>(first_page), static_cast<int64_t>(page_of(static_cast<int64_t>(closed.size()) - 1))));
        } else if (c.damage == Damage::ZeroFrom) {
            c.offset = draw(1, static_cast<int64_t>(closed.size()) - GenBin::kFirstRecordOffset);
        }
        run(c, "seed " + std::to_string(seed) + ": " + (c.directory_at < 0 ? "closed" : "killed, directory at event " + std::to_string(c.directory_at)) +
                   ", " + kDamageNames[static_cast<int>(c.damage)] + " at record (or page) " + std::to_string(c.record) + " offset " +
                   std::to_string(c.offset) + " count " + std::to_string(c.count));
    }
}

// Six events of 600 bytes each on key 7/1, the header of the third (record 2) zeroed, its payload
// holding bytes shaped like a header of key 7/1 (in its position doubles, 84 bytes from the
// record's start): a 40-byte record, or one that spans the records behind it up to the sixth's
// start; and, beside them, the same damage with ordinary payload bytes, which held before. The
// next survey finds records 0, 1, 3, 4 and 5 and its own on the chain, in that order, for our
// reader and for the independent one, and names one record left out, the third. Before, the short
// shape joined the chain as a record never written (0, 1, the 40 bytes, 3, 4, 5, and "no record is
// left out"), and the spanning one took records 3 and 4 off it (0, 1, the shape, 5, one named).
TEST_F(EventDb, HeaderShapedBytesInADamagedRecordsPayloadNeverBecomeARecord)
{
    VEXLO_REQUIRE_PYTHON();
    enum class Shape { Ordinary, Short, Spanning };
    const auto write = [&](Shape shape, std::vector<int64_t>& at) {
        fs::remove(path);
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        at.clear();
        for (int32_t i = 0; i < 6; ++i) {
            CFiredEvent e = make_event(7, 1, i, CVEXLOTime(2024, 1, 1, 0, 0, i));
            e.eventData.SetTextProperty(Vexlo::NIVRa::Data::kPropertyComment, std::string(363, 'c'), false);
            if (i == 2 && shape != Shape::Ordinary) {
                // Record 2 starts 600 bytes behind record 1, the shape 84 bytes into it.
                carry_header(e, shaped_header(at[1], shape == Shape::Short ? 40 : 3 * 600 - 84 - 72, 2.0));
            }
            at.push_back(static_cast<int64_t>(fs::file_size(path)));
            ASSERT_TRUE(db.WriteFiredEvent(e));
        }
        ASSERT_EQ(static_cast<int64_t>(fs::file_size(path)) - at[0], 6 * 600) << "the records are not 600 bytes each";
    };
    const std::pair<Shape, const char*> cases[] = {
        {Shape::Ordinary, "ordinary payload bytes"},
        {Shape::Short, "a 40-byte record's header in the payload"},
        {Shape::Spanning, "the header of a record spanning records 3 and 4 in the payload"},
    };
    const auto check = [&](Shape shape) {
        std::vector<int64_t> at;
        write(shape, at);
        if (HasFatalFailure()) {
            return;
        }
        std::string bytes = read_all(path);
        std::fill_n(bytes.begin() + at[2], 72, '\0');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        {
            CDb db;
            ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite)) << db.Refusal();
            std::string said;
            for (const std::string& line : db.Repairs()) {
                said += line + "\n";
            }
            EXPECT_EQ(said, "the chain of key (7, 1) was broken (record at offset " + std::to_string(at[2]) +
                                " carries key (0, 0)): the record at offset " + std::to_string(at[1]) +
                                " now links to the whole records from offset " + std::to_string(at[3]) +
                                "; 1 record, at offset " + std::to_string(at[2]) + ", is left out\n");
            ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 1, 6, CVEXLOTime(2024, 1, 2, 0, 0, 0.0))));
        }
        const std::vector<int32_t> expected = {0, 1, 3, 4, 5, 6};
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeRead));
        std::vector<int32_t> ours;
        std::string damage;
        EXPECT_TRUE(db.ReadKeyRecords(
            7, 1,
            [&](const GenBin::RecordHeader&, const std::vector<uint8_t>& payload) { ours.push_back(payload_aux(payload)); },
            &damage))
            << damage;
        EXPECT_EQ(ours, expected);
        bool ok = false;
        std::vector<int32_t> theirs;
        for (const std::string& line : python_dump(path, ok)) {
            EXPECT_EQ(line.rfind("broken chain", 0), std::string::npos) << line;
            const size_t aux = line.find("\"auxNumber\": ");
            if (line.rfind("record 7 1 ", 0) == 0) {
                theirs.push_back(aux == std::string::npos ? -1 : std::stoi(line.substr(aux + 13)));
            }
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(theirs, expected);
    };
    for (const auto& [shape, name] : cases) {
        SCOPED_TRACE(name);
        check(shape);
    }
}

} // namespace event_db_damage_anywhere

namespace event_db_power_loss {

using namespace event_db_test;
using namespace event_db_damage_anywhere;
using namespace event_power_loss;

// Every fired event the readers find on the chains of the file at `path`: ours and the
// independent one's (data/event_db.py), by aux number, and whether both found every chain whole.
struct Found {
    std::multiset<int32_t> ours;
    std::multiset<int32_t> theirs;
    bool whole = false;
    std::string damage;
};

Found found_events(const fs::path& path)
{
    Found f;
    Places places;
    f.ours = our_events(path, f.whole, f.damage, places);
    bool ok = false;
    const std::vector<std::string> lines = python_dump(path, ok);
    if (!ok) {
        f.whole = false;
        f.damage = "the independent reader refused the file";
        return f;
    }
    for (const Placed& p : placed_records(lines)) {
        if (p.aux >= 0) {
            f.theirs.insert(p.aux);
        }
    }
    for (const std::string& line : lines) {
        if (line.rfind("broken chain", 0) == 0 || line.rfind("last mismatch", 0) == 0) {
            f.whole = false;
            f.damage = line;
        }
    }
    return f;
}

// Whether a repair line names the record at `at`.
bool named_at(const std::vector<std::string>& repairs, int64_t at)
{
    for (const std::string& line : repairs) {
        for (const auto& [from, to] : named_ranges(line)) {
            if (at >= from && at <= to) {
                return true;
            }
        }
    }
    return false;
}

// Directories of 53 to 254 keys (the entries past the 52nd lie on the file's second 4 KiB page,
// and each key's entry moves one slot on when a key that sorts before it is entered), each key
// holding 3 events synced long before; a survey enters new keys at drawn places among them, adds
// events to old keys and closes (its directory write unsynced). A power loss drawn at any of its
// writes and syncs (any subset of the 4 KiB pages written since the last sync, in any order) is
// followed by the next survey's open, which appends new events. Every event that was synced
// before the power went must then read back on its chain, for our reader and for the independent
// one, or its loss be named; the new events read back once; every chain is whole. The controls:
// 52 keys, whose entries all lie on the first page, with either page of the directory lost. Before,
// a power loss that kept the directory's first page new and its second old (or the other way)
// dropped a key: with 60 keys its 3 events synced long before were lost and nothing was named.
// VEXLO_EVENT_DB_POWER_LOSS_SEED (first seed, 1) and VEXLO_EVENT_DB_POWER_LOSS_COUNT (6) choose
// the drawn cases; the long test runs many more.
TEST_F(EventDb, APowerLossWhileTheDirectoryIsRewrittenLosesNoSyncedEvent)
{
    VEXLO_REQUIRE_PYTHON();
    const uint64_t first = environment_number("VEXLO_EVENT_DB_POWER_LOSS_SEED", 1);
    const uint64_t count = environment_number("VEXLO_EVENT_DB_POWER_LOSS_COUNT", 6);
    // Keys (7, 2k) for k = 0..keys-1 with events 1000k + 0..2, and the file as each count left it.
    struct Drawn {
        size_t keys;   // before the survey (52 to 251: the surveys enter 3 more)
        uint64_t seed; // 0: a fixed case
        size_t place;  // the survey's first new key sorts before the key of this index
        int lost_page; // fixed cases: the page of the directory whose new bytes are lost
    };
    std::vector<Drawn> cases = {{51, 0, 10, 1}, {51, 0, 10, 0}, {59, 0, 10, 1}, {59, 0, 10, 0}};
    for (uint64_t seed = first; seed < first + count; ++seed) {
        std::mt19937_64 random(seed);
        const size_t keys = std::uniform_int_distribution<size_t>(52, 251)(random);
        cases.push_back({keys, seed, std::uniform_int_distribution<size_t>(0, keys)(random), -1});
    }
    size_t most = 0;
    for (const Drawn& c : cases) {
        most = std::max(most, c.keys);
    }
    std::map<size_t, std::string> snapshots;
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        for (size_t k = 0; k < most; ++k) {
            for (int32_t j = 0; j < 3; ++j) {
                const auto aux = static_cast<int32_t>(1000 * k) + j;
                ASSERT_TRUE(db.WriteFiredEvent(make_event(7, static_cast<int32_t>(2 * k), aux, CVEXLOTime(2024, 1, 1, 0, 0, j))));
            }
            for (const Drawn& c : cases) {
                if (c.keys == k + 1 && snapshots.count(k + 1) == 0) {
                    snapshots[k + 1] = read_all(path); // every record synced
                }
            }
        }
    }

    for (const Drawn& c : cases) {
        const std::string label = c.seed == 0 ? std::to_string(c.keys + 1) + " keys, the directory's page " +
                                                    std::to_string(c.lost_page) + " lost"
                                              : "seed " + std::to_string(c.seed) + ": " + std::to_string(c.keys) +
                                                    " keys, a new one before the key of index " + std::to_string(c.place);
        SCOPED_TRACE(label);
        const std::string& before = snapshots.at(c.keys);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
        std::vector<int32_t> synced; // every base event, then the survey's each once its write returned
        for (size_t k = 0; k < c.keys; ++k) {
            for (int32_t j = 0; j < 3; ++j) {
                synced.push_back(static_cast<int32_t>(1000 * k) + j);
            }
        }
        const size_t base = synced.size();
        std::vector<size_t> synced_by; // of each survey event: the journal's size once it was written
        std::vector<Entry> journal;
        {
            Journaled journaled(journal);
            CDb db;
            ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
            ASSERT_TRUE(db.Repairs().empty()) << db.Repairs().front();
            const auto write = [&](size_t definition, int32_t aux) {
                ASSERT_TRUE(db.WriteFiredEvent(make_event(7, static_cast<int32_t>(definition), aux, CVEXLOTime(2024, 1, 2, 0, 0, aux % 60))));
                synced.push_back(aux);
                synced_by.push_back(journal.size());
            };
            write(2 * c.place + 1, 500001);       // a new key among the old ones
            write(0, 500002);                      // an old key
            write(2 * (c.keys / 2) + 1, 500003);   // another new key
            write(2 * c.place + 1, 500004);
            write(2 * (c.keys - 1), 500005);
        }
        const std::string whole = read_all(path);
        std::map<int32_t, int64_t> at; // every event's place in the file the survey left
        {
            bool ok = false;
            for (const Placed& p : placed_events(python_dump(path, ok))) {
                at[p.aux] = p.at;
            }
            ASSERT_TRUE(ok);
            ASSERT_EQ(at.size(), synced.size());
        }
        Loss loss;
        if (c.seed == 0) {
            // The power gone just before the survey's first sync: its new key's record written,
            // the directory with the key entered written whole but for the lost page.
            loss.cut = synced_by[0] - 1;
            ASSERT_EQ(journal[loss.cut].what, Entry::Kind::Sync);
            const int lost_page = c.lost_page;
            loss.keep = [lost_page](size_t, int64_t from, int64_t) { return from / 4096 != lost_page; };
            loss.size_kept = true;
            loss.what = "the directory's page " + std::to_string(lost_page) + " lost";
        } else {
            std::mt19937_64 random(c.seed * 7919);
            loss = draw_loss(random, before, journal, journal.size());
        }
        SCOPED_TRACE(loss.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << after_power_loss(before, journal, loss.cut, loss.keep, loss.size_kept);

        std::vector<std::string> repairs;
        {
            CDb db;
            ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite)) << db.Refusal();
            repairs = db.Repairs();
            ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 100001, 900001, CVEXLOTime(2024, 1, 3, 0, 0, 1.0))));
            ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 2, 900002, CVEXLOTime(2024, 1, 3, 0, 0, 2.0))));
        }
        std::string said;
        for (const std::string& line : repairs) {
            said += line + "\n";
        }
        SCOPED_TRACE("repairs:\n" + said);
        const Found found = found_events(path);
        EXPECT_TRUE(found.whole) << found.damage;
        for (size_t i = 0; i < synced.size(); ++i) {
            const int32_t aux = synced[i];
            if (i >= base && synced_by[i - base] > loss.cut) {
                continue; // not synced when the power went
            }
            const bool back = found.ours.count(aux) == 1 && found.theirs.count(aux) == 1;
            EXPECT_TRUE(back || named_at(repairs, at.at(aux)))
                << "the synced event " << aux << " at offset " << at.at(aux) << " is lost and not named";
        }
        for (const int32_t aux : {900001, 900002}) {
            EXPECT_EQ(found.ours.count(aux), 1u) << "new event " << aux;
            EXPECT_EQ(found.theirs.count(aux), 1u) << "new event " << aux;
        }
    }
}


// The independent reader's dump of each file of `paths`, in one run of it.
std::vector<std::vector<std::string>> python_dumps(const std::vector<fs::path>& paths)
{
    const std::string script = std::string("import importlib.util, sys\n") +
                               "spec = importlib.util.spec_from_file_location('event_db', '" + vexlo_test::data_dir() +
                               "/event_db.py')\n"
                               "walker = importlib.util.module_from_spec(spec)\n"
                               "spec.loader.exec_module(walker)\n"
                               "for path in sys.stdin.read().splitlines():\n"
                               "    print('== file')\n"
                               "    try:\n"
                               "        walker.dump(path)\n"
                               "    except SystemExit:\n"
                               "        pass\n";
    std::vector<std::string> input;
    for (const fs::path& p : paths) {
        input.push_back(p.string());
    }
    std::vector<std::vector<std::string>> dumps;
    for (const std::string& line : vexlo_test::run_python(script, input)) {
        if (line == "== file") {
            dumps.emplace_back();
        } else if (!dumps.empty()) {
            dumps.back().push_back(line);
        }
    }
    return dumps;
}

// The fired events of a dump, as the independent reader decodes them, by record offset.
std::map<int64_t, std::string> dumped_events(const std::vector<std::string>& lines)
{
    std::map<int64_t, std::string> events;
    for (const std::string& line : lines) {
        const size_t fired = line.find(" fired=");
        if (line.rfind("record ", 0) == 0 && fired != std::string::npos) {
            events[std::stoll(line.substr(line.find(" at=") + 4))] = line.substr(fired + 7);
        }
    }
    return events;
}

// The payload of every record on our reader's chains, by offset; `whole` false when a chain broke.
std::map<int64_t, std::vector<uint8_t>> our_payloads(const fs::path& path, bool& whole)
{
    std::map<int64_t, std::vector<uint8_t>> payloads;
    CDb db;
    whole = db.Open(CString(path.string().c_str()), GenBin::kModeRead);
    for (const auto& [key, info] : db.Keys()) {
        int64_t at = info.first;
        whole = db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                                  [&](const GenBin::RecordHeader& h, const std::vector<uint8_t>& payload) {
                                      payloads[at] = payload;
                                      at = h.next;
                                  }) &&
                whole;
    }
    return payloads;
}

// The bytes of a fired event's payload whose zeros its writer never writes (file offsets, the
// payload at `payload_at`): its version's, its event data's version's, each property's version's
// and each property text's, whose form the independent reader gives: 84 bytes of the fired event
// (version, node, nine doubles), 71 of its event data, then per property a version byte, a flag
// byte, a type byte, a 4-byte key and the text (its length in 1 byte below 255, else 0xFF and 2).
// `length` receives the payload's length by that form.
std::vector<int64_t> never_zero(const CFiredEvent& e, int64_t payload_at, int64_t& length)
{
    std::vector<int64_t> bytes = {payload_at, payload_at + 84};
    int64_t at = payload_at + 84 + 71;
    for (const auto& p : e.eventData.properties) {
        const auto n = static_cast<int64_t>(p.value.size());
        bytes.push_back(at);
        const int64_t body = at + 7 + (n < 255 ? 1 : 3);
        for (int64_t b = body; b < body + n; ++b) {
            bytes.push_back(b);
        }
        at = body + n;
    }
    length = at - payload_at;
    return bytes;
}

// Zeros in a fired event's record: at the end of the file's last record, any number of them (a
// power loss that lost the record's last page: the issue met its last 5 to 8 bytes zeroed, the end
// of a property text), and runs inside any text of the last record and of one in the middle. Every
// run that zeroes a byte whose zeros the writer never writes (a text's, which the writer ends at its
// first NUL, or a version's) leaves a record that is not whole: after the next survey's open, which
// appends, it reads back neither for our reader nor for the independent one, and its loss is named;
// or it reads back with the value it was written with. Every record the zeros did not touch reads
// back as written, the new event once, every chain whole. The control: the file cut at the last
// record's start. Before, zeros in the last 5 to 8 bytes kept the record with its text cut ("line
// 0045" read "l") and named nothing. Every tail of up to 24 bytes and 8 drawn beyond, and 8 drawn
// runs inside texts (VEXLO_EVENT_DB_ZEROED_SEED, 1, and VEXLO_EVENT_DB_ZEROED_COUNT, 16); the long
// test draws many more.
TEST_F(EventDb, ZerosInARecordsTextsLeaveItNotWholeNeverWithAnotherValue)
{
    VEXLO_REQUIRE_PYTHON();
    std::vector<CFiredEvent> events;
    for (int32_t i = 0; i < 6; ++i) {
        CFiredEvent e = make_event(7, i % 2, 100 + i, CVEXLOTime(2024, 1, 1, 0, 0, i));
        e.eventData.SetNumberProperty(Vexlo::NIVRa::Data::kPropertyLength, 1.5 + i, true);
        e.eventData.SetTextProperty(Vexlo::NIVRa::Data::kPropertyComment, std::string(300, static_cast<char>('a' + i)), false);
        e.eventData.SetTextProperty(Vexlo::NIVRa::Data::kPropertyLocation, "Buoy " + std::to_string(i), false);
        e.eventData.SetTextProperty(105, "line 004" + std::to_string(i), true);
        events.push_back(e);
    }
    {
        CDb db;
        ASSERT_TRUE(db.Open(cpath(), GenBin::kModeReadWrite));
        for (const CFiredEvent& e : events) {
            ASSERT_TRUE(db.WriteFiredEvent(e));
        }
    }
    const std::string written = read_all(path);
    bool ok = false;
    const std::vector<std::string> lines = python_dump(path, ok);
    ASSERT_TRUE(ok);
    const std::vector<Placed> records = placed_events(lines);
    const std::map<int64_t, std::string> decoded = dumped_events(lines);
    ASSERT_EQ(records.size(), events.size());
    ASSERT_EQ(records.back().end, static_cast<int64_t>(written.size()));
    std::map<int64_t, std::vector<int64_t>> never; // by record
    std::map<int64_t, std::vector<uint8_t>> payloads;
    for (const Placed& r : records) {
        int64_t length = 0;
        never[r.at] = never_zero(events.at(static_cast<size_t>(r.aux - 100)), r.at + 72, length);
        ASSERT_EQ(r.end - r.at - 72, length) << "the payload's form is not the one laid out";
        payloads[r.at].assign(written.begin() + r.at + 72, written.begin() + r.end);
    }

    struct Case {
        std::string name;
        int64_t from; // the bytes [from, to) zeroed, or the file cut at `from` (to -1)
        int64_t to;
    };
    const Placed& last = records.back();
    const Placed& middle = records[2];
    std::vector<Case> cases = {{"cut at the last record's start", last.at, -1}};
    for (int64_t k = 1; k <= 24; ++k) {
        cases.push_back({"the last " + std::to_string(k) + " bytes zeroed", last.end - k, last.end});
    }
    const uint64_t first = environment_number("VEXLO_EVENT_DB_ZEROED_SEED", 1);
    const uint64_t count = environment_number("VEXLO_EVENT_DB_ZEROED_COUNT", 16);
    for (uint64_t seed = first; seed < first + count; ++seed) {
        std::mt19937_64 random(seed);
        const auto draw = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
        if (seed % 2 == 0) {
            const int64_t k = draw(25, last.end - last.at);
            cases.push_back({"seed " + std::to_string(seed) + ": the last " + std::to_string(k) + " bytes zeroed", last.end - k,
                             last.end});
            continue;
        }
        // A run inside one text of the last record or of the middle one.
        const Placed& r = draw(0, 1) == 0 ? last : middle;
        const CFiredEvent& e = events.at(static_cast<size_t>(r.aux - 100));
        const auto text = static_cast<size_t>(draw(0, static_cast<int64_t>(e.eventData.properties.size()) - 1));
        int64_t at = r.at + 72 + 84 + 71;
        for (size_t p = 0; p < text; ++p) {
            const auto n = static_cast<int64_t>(e.eventData.properties[p].value.size());
            at += 7 + (n < 255 ? 1 : 3) + n;
        }
        const auto n = static_cast<int64_t>(e.eventData.properties[text].value.size());
        const int64_t body = at + 7 + (n < 255 ? 1 : 3);
        const int64_t from = body + draw(0, n - 1);
        const int64_t to = draw(from + 1, body + n);
        cases.push_back({"seed " + std::to_string(seed) + ": bytes " + std::to_string(from - body) + " to " +
                             std::to_string(to - body) + " of text " + std::to_string(text) + " of the event " +
                             std::to_string(r.aux) + " zeroed",
                         from, to});
    }

    std::vector<fs::path> files;
    std::vector<std::vector<std::string>> repairs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string bytes = written;
        if (c.to < 0) {
            bytes.resize(static_cast<size_t>(c.from));
        } else {
            std::fill(bytes.begin() + c.from, bytes.begin() + c.to, '\0');
        }
        files.push_back(folder / ("case-" + std::to_string(i) + ".db"));
        std::ofstream(files.back(), std::ios::binary | std::ios::trunc) << bytes;
        CDb db;
        ASSERT_TRUE(db.Open(CString(files.back().string().c_str()), GenBin::kModeReadWrite)) << c.name << ": " << db.Refusal();
        repairs.push_back(db.Repairs());
        ASSERT_TRUE(db.WriteFiredEvent(make_event(7, 1, 900, CVEXLOTime(2024, 1, 2, 0, 0, 0.0)))) << c.name;
    }
    const std::vector<std::vector<std::string>> dumps = python_dumps(files);
    ASSERT_EQ(dumps.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string said;
        for (const std::string& line : repairs[i]) {
            said += line + "\n";
        }
        SCOPED_TRACE(c.name + "; repairs:\n" + said);
        bool whole = false;
        const std::map<int64_t, std::vector<uint8_t>> ours = our_payloads(files[i], whole);
        EXPECT_TRUE(whole) << "a chain is broken for our reader";
        const std::map<int64_t, std::string> theirs = dumped_events(dumps[i]);
        for (const std::string& line : dumps[i]) {
            EXPECT_NE(line.rfind("broken chain", 0), 0u) << line;
            EXPECT_NE(line.rfind("last mismatch", 0), 0u) << line;
        }
        std::multiset<int32_t> auxes;
        for (const auto& [at, payload] : ours) {
            auxes.insert(payload_aux(payload));
        }
        EXPECT_EQ(auxes.count(900), 1u) << "the new event does not read back once";
        for (const Placed& r : records) {
            const int64_t to = c.to < 0 ? std::numeric_limits<int64_t>::max() : c.to;
            const bool touched = r.end > c.from && r.at < to;
            const std::vector<int64_t>& n = never.at(r.at);
            const bool never_written = c.to < 0 ? touched
                                                : std::any_of(n.begin(), n.end(), [&](int64_t b) { return b >= c.from && b < to; });
            if (touched && !never_written) {
                continue; // zeros the writer writes too: any value may read back
            }
            // The new event may stand where a record was cut off.
            auto our = ours.find(r.at);
            if (our != ours.end() && payload_aux(our->second) == 900) {
                our = ours.end();
            }
            auto their = theirs.find(r.at);
            if (their != theirs.end() && their->second.find("\"auxNumber\": 900,") != std::string::npos) {
                their = theirs.end();
            }
            bool unchanged = false;
            if (our != ours.end()) {
                CFiredEvent e;
                CByteArray in;
                in.SetSize(static_cast<INT_PTR>(our->second.size()));
                std::memcpy(in.GetData(), our->second.data(), our->second.size());
                CByteArray out;
                unchanged = LoadObjectFromBytes(e, in) && StoreObjectToBytes(out, e, 1024) &&
                            std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()) == payloads.at(r.at);
            }
            const bool theirs_unchanged = their != theirs.end() && their->second == decoded.at(r.at);
            if (!touched) {
                EXPECT_TRUE(unchanged && theirs_unchanged) << "the untouched event " << r.aux << " does not read back as written";
                continue;
            }
            if (unchanged && theirs_unchanged) {
                continue;
            }
            EXPECT_TRUE(our == ours.end()) << "the event " << r.aux << " reads back with another value";
            EXPECT_TRUE(their == theirs.end()) << "the event " << r.aux << " reads back with another value (independent reader): "
                                               << their->second;
            EXPECT_TRUE(named_at(repairs[i], r.at)) << "the loss of the event " << r.aux << " at offset " << r.at << " is not named";
        }
    }
}

} // namespace event_db_power_loss
