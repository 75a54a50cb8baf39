// The eventing settings from "SEvtSettings" and the event-database writer thread: write modes
// and the recording state, commands carried out in the order posted, the file switch and the
// stored collections, a database that cannot be opened (reported once and counted as lost
// output), and the hand-over of the database lock to another holder without blocking the thread.
// GCC 12 reports boost::signals2's slot-group optional as maybe-uninitialised (false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "events/event_file_io.h"
#include "events/tests/event_threads_support.h"
#include "events/tests/power_loss_support.h"
#include "foundation/files/own_folders.h"
#include "foundation/logging/output_failures.h"
#include "foundation/logging/slog.h"
#include "platform/ipc/tests/ipc_test_support.h"
#include "testing/hang_guard.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>

namespace event_writer_test {

namespace fs = std::filesystem;
using namespace event_test;
using Vexlo::Event::CDb;
using Vexlo::Event::CFiredEvent;

CFiredEvent writer_event(int32_t set, int32_t definition, int32_t aux)
{
    CFiredEvent e;
    e.eventData.id = set;
    e.eventData.fireDefinitionId = definition;
    e.eventData.auxNumber = aux;
    e.eventData.time = CVEXLOTime(2024, 2, 2, 0, 0, aux);
    return e;
}

// The lines logged at the errors' level while it lives, the log at the driver's default level
// (errors only) and told to its subscribers.
class ErrorsLogged {
public:
    ErrorsLogged()
    {
        SLog::message_signal.connect([this](const CVEXLOTime&, SLog::eSeverity severity, const std::string& line) {
            if (severity == SLog::Error) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
            }
        });
        m_options = SLog::set_options(SLog::OptionSubscribers);
        m_level = SLog::set_level(1);
    }
    ~ErrorsLogged() { End(); }
    ErrorsLogged(const ErrorsLogged&) = delete;
    ErrorsLogged& operator=(const ErrorsLogged&) = delete;
    // The log as it was again; the lines logged.
    std::vector<std::string> End()
    {
        if (!m_ended) {
            m_ended = true;
            SLog::set_options(m_options);
            SLog::set_level(m_level);
            SLog::message_signal.disconnect_all_slots();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int32_t m_options = 0;
    int32_t m_level = 0;
    bool m_ended = false;
};

class EventWriter : public ipc_test::PrivateFolder {
protected:
    void SetUp() override
    {
        ipc_test::PrivateFolder::SetUp();
        folder = fs::path(base_) / "db";
        fs::create_directories(folder);
        host = std::make_unique<CIpcRecordBuffer>(CString("SEvtSettings"), 1);
        reader = std::make_unique<CIpcRecordBuffer>(CString("SEvtSettings"), 0);
        PublishedSet s;
        s.id = 4;
        Vexlo::Event::Template t;
        t.id.text1 = "Buoy";
        s.templates.templates.push_back(t);
        Vexlo::Event::Class c;
        c.text1 = "Hazard";
        s.classes.classes.push_back(c);
        sets.push_back(s);
    }
    void TearDown() override
    {
        stop();
        reader.reset();
        host.reset();
        ipc_test::PrivateFolder::TearDown();
    }
    void start()
    {
        writer = std::make_unique<CEventFileIO>(shared);
        ASSERT_TRUE(writer->Start());
    }
    void stop()
    {
        if (writer) {
            writer->Stop();
            writer.reset();
        }
    }
    // Publishes the settings and, when they changed, posts the settings command.
    void settings(const std::string& path, int32_t mode)
    {
        publish_settings(*host, settings_record(path, mode, ++counter, static_cast<int32_t>(sets.size())), sets);
        ASSERT_TRUE(update_settings(shared, *reader));
        if (writer) {
            EXPECT_TRUE(writer->Post(kEventSettings));
        }
    }
    // As the monitor queues them: the taker is told.
    void queue(const CFiredEvent& e)
    {
        shared.Lock();
        shared.FiredEvents.push_back(e);
        if (shared.FiredEventsQueued) {
            shared.FiredEventsQueued();
        }
        shared.Unlock();
    }
    bool queue_empty()
    {
        shared.Lock();
        const bool empty = shared.FiredEvents.empty();
        shared.Unlock();
        return empty;
    }
    // The auxiliary numbers of the fired events in the file, read after the writer let go.
    std::vector<int32_t> written(const fs::path& path)
    {
        std::vector<int32_t> out;
        CDb db;
        if (!db.Open(CString(path.string().c_str()), GenBin::kModeRead)) {
            return out;
        }
        for (const auto& [key, info] : db.Keys()) {
            db.ReadKeyRecords(static_cast<int32_t>(key.first), static_cast<int32_t>(key.second),
                              [&](const GenBin::RecordHeader& h, const std::vector<uint8_t>& payload) {
                                  if (h.type != 333) {
                                      return;
                                  }
                                  CFiredEvent e;
                                  std::vector<uint8_t> bytes = payload;
                                  CByteArray array;
                                  array.SetSize(static_cast<INT_PTR>(bytes.size()));
                                  std::memcpy(array.GetData(), bytes.data(), bytes.size());
                                  if (LoadObjectFromBytes(e, array)) {
                                      out.push_back(e.eventData.auxNumber);
                                  }
                              });
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    CEventSharedData shared;
    std::unique_ptr<CIpcRecordBuffer> host;
    std::unique_ptr<CIpcRecordBuffer> reader;
    std::vector<PublishedSet> sets;
    std::unique_ptr<CEventFileIO> writer;
    fs::path folder;
    int16_t counter = 0;
};

TEST_F(EventWriter, SettingsRefreshOnlyWhenTheCounterMovesAndSetsAreBoundedByTheBlocks)
{
    settings("a.db", 1);
    ASSERT_EQ(shared.EventSettings.size(), 1u);
    EXPECT_EQ(shared.EventSettings[0].id, 4);
    ASSERT_EQ(shared.EventSettings[0].templates.templates.size(), 1u);
    EXPECT_EQ(shared.EventSettings[0].templates.templates.front().id.text1, "Buoy");
    shared.EventSettings[0].name = "kept";
    // The same counter: false, the record replaced, the sets as they were.
    publish_settings(*host, settings_record("b.db", 0, counter, 0), sets);
    EXPECT_FALSE(update_settings(shared, *reader));
    EXPECT_EQ(shared.EventSettings.DatabasePath(), "b.db");
    EXPECT_EQ(shared.EventSettings.size(), 1u);
    // A set count beyond the blocks in the buffer: only the sets that are there.
    publish_settings(*host, settings_record("c.db", 1, ++counter, 1000000), sets);
    EXPECT_TRUE(update_settings(shared, *reader));
    ASSERT_EQ(shared.EventSettings.size(), 1u);
    EXPECT_EQ(shared.EventSettings[0].name, "kept");
    // A path that fills its field without a NUL is read within the field.
    EventSettingsRecord full = settings_record("", 1, ++counter, 0);
    std::memset(full.eventDatabasePath, 'p', sizeof full.eventDatabasePath);
    std::vector<PublishedSet> none;
    publish_settings(*host, full, none);
    EXPECT_TRUE(update_settings(shared, *reader));
    EXPECT_EQ(shared.EventSettings.DatabasePath(), std::string(260, 'p'));
    EXPECT_TRUE(shared.EventSettings.empty());
}

TEST_F(EventWriter, SerializedSettingsCutLongPathsAndCheckTheSchema)
{
    CEventingWrapperVector v;
    std::strcpy(v.m_record.auxPath, "aux");
    v.m_record.writeMode = 1;
    v.push_back(sEventingWrapper{});
    v[0].id = 12;
    v[0].name = "Set";
    std::vector<uint8_t> bytes = stored_bytes(v);
    CEventingWrapperVector back;
    ASSERT_TRUE(load_bytes(back, bytes).ok);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "Set");
    EXPECT_EQ(back.m_record.writeMode, 1);
    // A 300-character path keeps its first 259 characters.
    std::vector<uint8_t> long_path;
    put_i32(long_path, CEventingWrapperVector::kSchema);
    long_path.push_back(0xFF);
    long_path.push_back(300 & 0xFF);
    long_path.push_back(300 >> 8);
    long_path.insert(long_path.end(), 300, 'q');
    long_path.resize(long_path.size() + 4 + 4 + 2 + 2, 0);
    long_path.push_back(0);
    long_path.resize(long_path.size() + 8, 0);
    ASSERT_TRUE(load_bytes(back, long_path).ok);
    EXPECT_EQ(back.DatabasePath(), std::string(259, 'q'));
    bytes[0] = 1;
    const LoadResult r = load_bytes(back, bytes);
    EXPECT_EQ(r.cause, CArchiveException::badSchema);
    EXPECT_NE(r.text.find("(CEventingWrapperVector class)"), std::string::npos);
}

TEST_F(EventWriter, WriteModesAndTheRecordingState)
{
    const fs::path path = folder / "events.db";
    start();
    settings(path.string(), 0);
    ASSERT_TRUE(eventually([&] { return writer->DatabaseOpen(); }));
    queue(writer_event(4, 1, 1)); // before the first record command: dropped
    ASSERT_TRUE(eventually([&] { return queue_empty(); }));
    EXPECT_TRUE(writer->Post(kEventRecord));
    queue(writer_event(4, 1, 2));
    ASSERT_TRUE(eventually([&] { return writer->WrittenEvents() == 1; }));
    EXPECT_TRUE(writer->Post(kEventPause));
    queue(writer_event(4, 1, 3)); // paused: dropped
    ASSERT_TRUE(eventually([&] { return queue_empty(); }));
    settings(path.string(), 1); // always, whatever the recording state
    queue(writer_event(4, 2, 4));
    ASSERT_TRUE(eventually([&] { return writer->WrittenEvents() == 2; }));
    settings(path.string(), 3); // unknown mode: open, nothing written
    queue(writer_event(4, 2, 5));
    ASSERT_TRUE(eventually([&] { return queue_empty(); }));
    EXPECT_TRUE(writer->DatabaseOpen());
    settings(path.string(), 2); // no database: closed, lock released
    ASSERT_TRUE(eventually([&] { return !writer->DatabaseOpen() && !writer->LockHeld(); }));
    queue(writer_event(4, 2, 6));
    ASSERT_TRUE(eventually([&] { return queue_empty(); }));
    EXPECT_EQ(writer->WrittenEvents(), 2u);
    EXPECT_EQ(writer->DroppedEvents(), 4u);
    stop();
    EXPECT_EQ(written(path), (std::vector<int32_t>{2, 4}));
    // The collections of the set were stored.
    CDb db;
    ASSERT_TRUE(db.Open(CString(path.string().c_str()), GenBin::kModeRead));
    EXPECT_TRUE(db.Keys().count(GenBin::File::MakeKey(4, 1000)));
    EXPECT_TRUE(db.Keys().count(GenBin::File::MakeKey(4, 2000)));
}

// The next survey into a database whose last record's header a disk fault zeroed: the writer's
// events go behind the last whole record, where they read back (the zeroed record cut off first),
// and the damage is named in the log at the errors' level (the driver's default), without
// counting this run's output as lost.
// Before, they were linked behind the zeroed record, where no reader reaches them, with nothing
// said.
TEST_F(EventWriter, EventsAfterADamagedLastRecordReadBackAndTheDamageIsNamed)
{
    const fs::path path = folder / "events.db";
    int64_t last = 0;
    {
        CDb db;
        ASSERT_TRUE(db.Open(CString(path.string().c_str()), GenBin::kModeReadWrite));
        for (int32_t aux = 1; aux <= 4; ++aux) {
            ASSERT_TRUE(db.WriteFiredEvent(writer_event(4, 1, aux)));
        }
        last = db.Keys().at(GenBin::File::MakeKey(4, 1)).last;
    }
    {
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(last);
        const std::string zeros(72, '\0');
        io.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    Vexlo::Logging::ResetOutputFailures();
    ErrorsLogged logged;
    start();
    settings(path.string(), 1);
    queue(writer_event(4, 1, 10));
    queue(writer_event(4, 1, 11));
    EXPECT_TRUE(eventually([&] { return writer->WrittenEvents() == 2; }));
    stop();
    const std::vector<std::string> errors = logged.End();
    EXPECT_EQ(written(path), (std::vector<int32_t>{1, 2, 3, 10, 11}));
    // The chain's repair, then the zeroed record cut off behind it before the new events went in.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("The event database '" + path.string() + "' was damaged on disk: the chain of key (4, 1) "),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("offset " + std::to_string(last) + " carries key (0, 0)"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("bytes from offset " + std::to_string(last) + " to the end of the file hold no whole record"),
              std::string::npos)
        << errors[1];
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u);
}

TEST_F(EventWriter, PendingCommandsAreCarriedOutInTheOrderPosted)
{
    writer = std::make_unique<CEventFileIO>(shared);
    // Not running yet: both posts time out and stay pending.
    EXPECT_FALSE(writer->Post(kEventStop));
    EXPECT_FALSE(writer->Post(kEventRecord));
    ASSERT_TRUE(writer->Start());
    ASSERT_TRUE(eventually([&] { return writer->Recording(); }));
    stop();
    EXPECT_FALSE(writer.get());
}

// What the writer logged at the errors' level, and the lost output it noted, while it met a
// database that does not open.
struct OpenFailureSeen {
    std::vector<std::string> errors;
    std::vector<std::string> lost;
};

class EventWriterOpenFailure : public EventWriter {
protected:
    // Starts the writer on `path` (write mode 1: every event wanted), queues two events, posts
    // the same settings once more (the file is tried again) and stops.
    OpenFailureSeen run(const fs::path& path)
    {
        OpenFailureSeen seen;
        Vexlo::Logging::ResetOutputFailures();
        ErrorsLogged logged;
        start();
        settings(path.string(), 1);
        queue(writer_event(4, 1, 1));
        queue(writer_event(4, 1, 2));
        EXPECT_TRUE(eventually([&] { return queue_empty() && writer->DroppedEvents() == 2; }));
        settings(path.string(), 1);
        queue(writer_event(4, 1, 3));
        EXPECT_TRUE(eventually([&] { return queue_empty() && writer->DroppedEvents() == 3; }));
        EXPECT_FALSE(writer->DatabaseOpen());
        EXPECT_FALSE(writer->LockHeld());
        stop();
        seen.errors = logged.End();
        seen.lost = Vexlo::Logging::OutputFailures();
        Vexlo::Logging::ResetOutputFailures();
        return seen;
    }
    // Once in the log, once as lost output, each naming the file and the cause.
    static void expect_reported_once(const OpenFailureSeen& seen, const fs::path& path, const std::string& cause)
    {
        ASSERT_EQ(seen.errors.size(), 1u);
        EXPECT_NE(seen.errors[0].find("The event database '" + path.string() + "' could not be opened: " + cause),
                  std::string::npos)
            << seen.errors[0];
        ASSERT_EQ(seen.lost.size(), 1u);
        EXPECT_EQ(seen.lost[0],
                  "the event database '" + path.string() + "' could not be opened (" + cause + "); fired events were dropped");
    }
};

TEST_F(EventWriterOpenFailure, ADatabaseThatCannotBeOpenedIsReportedOnceAndCountedAsLostOutput)
{
    // Another file in its place, a link to a database that another user planted (never followed:
    // the database behind it keeps what it holds), and a folder in its place.
    const fs::path text = folder / "notes.evdb";
    std::ofstream(text, std::ios::binary) << "survey notes";
    const fs::path target = folder / "theirs.evdb";
    {
        CDb db;
        ASSERT_TRUE(db.Open(CString(target.string().c_str()), GenBin::kModeReadWrite));
    }
    const auto target_size = fs::file_size(target);
    const fs::path link = folder / "linked.evdb";
    fs::create_symlink(target, link);
    const fs::path directory = folder / "folder.evdb";
    fs::create_directories(directory);
    // A FIFO that another user planted in a folder open to all: neither written nor waited on.
    const fs::path fifo = folder / "fifo.evdb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::pair<fs::path, std::string> cases[] = {
        {text, "it is not an event database, and is left as it is"},
        {link, "it is a symbolic link, which is never followed"},
        {directory, "it is not a regular file"},
        {fifo, "it is not a regular file"},
    };
    for (const auto& [path, cause] : cases) {
        SCOPED_TRACE(path.string());
        vexlo_test::HangGuard guard("an event database at " + path.string());
        expect_reported_once(run(path), path, cause);
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    std::ifstream in(text, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "survey notes");
    EXPECT_EQ(fs::file_size(target), target_size);
    EXPECT_TRUE(written(target).empty());
}

// A path that fills its 260-byte field without an end was cut by the host: the database it
// names (a shorter name, here still in the folder) is not the one meant. It is refused, nothing
// is made, the events are dropped, and the refusal is reported once as lost output.
TEST_F(EventWriterOpenFailure, APathThatFillsItsFieldWithoutAnEndIsRefused)
{
    Vexlo::Logging::ResetOutputFailures();
    const std::string whole = (folder / std::string(300, 'e')).string() + ".evdb";
    EventSettingsRecord record = settings_record("", 1, ++counter, static_cast<int32_t>(sets.size()));
    std::memcpy(record.eventDatabasePath, whole.data(), sizeof record.eventDatabasePath);
    start();
    for (int round = 0; round < 2; ++round) {
        publish_settings(*host, record, sets);
        ASSERT_TRUE(update_settings(shared, *reader));
        EXPECT_TRUE(writer->Post(kEventSettings));
        ++record.changeCounter;
        queue(writer_event(4, 1, round));
        EXPECT_TRUE(eventually([&] { return queue_empty() && writer->DroppedEvents() == static_cast<uint64_t>(round) + 1; }));
    }
    EXPECT_FALSE(writer->DatabaseOpen());
    stop();
    EXPECT_TRUE(fs::is_empty(folder));
    const std::vector<std::string> lost = Vexlo::Logging::OutputFailures();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], "The event database's path fills its 260-byte field without an end ('" + whole.substr(0, 60) +
                           "...'): it is refused; fired events are dropped until the eventing settings name a "
                           "database that fits");
    Vexlo::Logging::ResetOutputFailures();
}

TEST_F(EventWriterOpenFailure, AReadOnlyDatabaseIsReportedOnceAndCountedAsLostOutput)
{
    // Permissions do not stop the superuser, whose writes a read-only file lets through; the
    // cases above (a file that is no database, a folder) make the same failure for every user.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as the superuser: a read-only file does not stop its writes";
    }
    const fs::path path = folder / "Events.evdb";
    {
        CDb db;
        ASSERT_TRUE(db.Open(CString(path.string().c_str()), GenBin::kModeReadWrite));
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    expect_reported_once(run(path), path, std::strerror(EACCES));
    EXPECT_TRUE(written(path).empty());
}

TEST_F(EventWriter, TheDatabaseIsHandedOverAndTakenBackWithoutBlockingTheThread)
{
    const fs::path path = folder / "events.db";
    start();
    settings(path.string(), 1);
    ASSERT_TRUE(eventually([&] { return writer->DatabaseOpen() && writer->LockHeld(); }));
    queue(writer_event(4, 1, 1));
    ASSERT_TRUE(eventually([&] { return writer->WrittenEvents() == 1; }));

    // Another holder asks: the writer closes the file and lets go of the lock.
    Vexlo::Event::CDbLock other;
    ASSERT_TRUE(other.Valid());
    ASSERT_TRUE(other.Acquire(5000));
    EXPECT_FALSE(writer->DatabaseOpen());
    {
        // The other holder can open the file for writing: the writer has really let go.
        CDb db;
        ASSERT_TRUE(db.Open(CString(path.string().c_str()), GenBin::kModeReadWrite));
        EXPECT_TRUE(db.WriteFiredEvent(writer_event(4, 1, 100)));
    }
    // While it waits for the lock the writer still takes commands and keeps the events queued.
    queue(writer_event(4, 1, 2));
    EXPECT_TRUE(writer->Post(kEventRecord));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(queue_empty());
    EXPECT_TRUE(other.Requested()); // the writer wants the file back
    other.Release();
    ASSERT_TRUE(eventually([&] { return queue_empty() && writer->DatabaseOpen(); }));
    stop();
    EXPECT_EQ(written(path), (std::vector<int32_t>{1, 2, 100}));
}

// An idle writer makes no passes of its own: it sleeps until fired events are queued, a command
// or another process's request for the file comes (a pass per millisecond cost the driver CPU
// time all day long). Each of those still gets its pass before the idle wait's end.
TEST_F(EventWriter, AnIdleWriterSleepsUntilEventsCommandsOrARequestCome)
{
    const fs::path path = folder / "events.db";
    start();
    settings(path.string(), 1);
    ASSERT_TRUE(eventually([&] { return writer->DatabaseOpen() && writer->LockHeld(); }));
    const auto passes_over = [&](int ms) {
        const uint64_t before = writer->Passes();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return writer->Passes() - before;
    };
    EXPECT_LE(passes_over(300), 1u);
    const int woken_within = static_cast<int>(CEventFileIO::kIdleWaitMs) * 8 / 10;
    queue(writer_event(4, 1, 1));
    EXPECT_TRUE(eventually([&] { return writer->WrittenEvents() == 1; }, woken_within));
    EXPECT_TRUE(writer->Post(kEventRecord));
    EXPECT_TRUE(eventually([&] { return writer->Recording(); }, woken_within));
    EXPECT_LE(passes_over(300), 1u);
    // Another process asks for the file: handed over at once, not after the idle wait.
    Vexlo::Event::CDbLock other;
    ASSERT_TRUE(other.Acquire(static_cast<uint32_t>(woken_within)));
    other.Release();
    ASSERT_TRUE(eventually([&] { return writer->DatabaseOpen(); }));
    stop();
    EXPECT_EQ(written(path), (std::vector<int32_t>{1}));
}

// The lock comes before the file: while another holder has it, the settings command is taken at
// once, the file is not even created and fired events wait in the queue.
TEST_F(EventWriter, TheFileIsOpenedOnlyOnceTheLockIsHeld)
{
    const fs::path path = folder / "later.db";
    Vexlo::Event::CDbLock other;
    ASSERT_TRUE(other.Acquire(1000));
    start();
    const auto before = std::chrono::steady_clock::now();
    settings(path.string(), 1); // posts the settings command: acknowledged within its wait
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
    queue(writer_event(4, 1, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(queue_empty());
    EXPECT_TRUE(writer->Post(kEventStop)); // commands are still taken
    other.Release();
    ASSERT_TRUE(eventually([&] { return queue_empty() && writer->DatabaseOpen(); }));
    EXPECT_TRUE(writer->LockHeld());
    stop();
    EXPECT_EQ(written(path), (std::vector<int32_t>{1}));
}

// The database's folder swapped for a link to another user's folder between its check and the
// database's open (the hook runs once the folder is held): the events go into the database in
// the folder that was opened, wherever it was moved; nothing is made behind the link.
TEST_F(EventWriter, AFolderSwappedForALinkAfterItsCheckLeadsNoEventElsewhere)
{
    const fs::path attacker = fs::path(base_) / "attacker";
    const fs::path moved = fs::path(base_) / "moved";
    fs::create_directories(attacker);
    bool swapped = false;
    set_own_folder_held_hook([&](const std::string&) {
        if (!swapped) {
            swapped = true;
            fs::rename(folder, moved);
            fs::create_directory_symlink(attacker, folder);
        }
    });
    start();
    settings((folder / "events.evdb").string(), 1);
    queue(writer_event(4, 1, 7));
    EXPECT_TRUE(eventually([&] { return queue_empty() && writer->DatabaseOpen(); }));
    stop();
    set_own_folder_held_hook(nullptr);
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(attacker));
    EXPECT_EQ(written(moved / "events.evdb"), (std::vector<int32_t>{7}));
    fs::remove(folder);
    fs::rename(moved, folder);
}

// The database lock is a private file of the user, and a holder that is killed lets it go.
TEST_F(EventWriter, TheDatabaseLockIsPrivateAndDiesWithItsHolder)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Vexlo::Event::CDbLock held;
        const char ok = held.Acquire(1000) ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) {
            _exit(2);
        }
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    Vexlo::Event::CDbLock mine;
    EXPECT_FALSE(mine.Acquire(50));
    EXPECT_TRUE(mine.Requested());
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(mine.Acquire(1000));
    EXPECT_FALSE(mine.Requested());
    struct stat st {};
    ASSERT_EQ(stat(Vexlo::Event::CDbLock::LockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    ::close(ready[0]);
    ::close(ready[1]);
}


// A power loss in the first second of a new project's first survey, before the event database's
// first sync: what reached the disk is any part of the database's layout and of its first
// records (drawn: the power gone before any of the first survey's writes up to that sync, with a
// prefix of the 4 KiB pages written, each page with even odds, or all but one; the file's size
// kept or not; and fixed: every page but the first, nothing but the size, the header alone). The
// next survey's writer opens such a file where it opens; one that does not open and holds no
// event is kept under a name that says so and named in the log at the errors' level (the
// driver's default), and a new database takes the survey's events, which our reader and the
// independent one find, with no output noted lost. The controls: the power gone after the first
// sync, a database that opens. A database that does not open but holds events (its first page
// zeroed) is never set aside: it is reported as before and left as it is. Before, every later
// survey's events were dropped and the database reported, until someone moved the file.
// VEXLO_EVENT_DB_FIRST_SYNC_SEED (1) and VEXLO_EVENT_DB_FIRST_SYNC_COUNT (12) choose the drawn
// losses; the long test draws many more.
TEST_F(EventWriter, ADatabaseAPowerLossTookBeforeItsFirstSyncIsSetAsideAndANewOneTakesTheEvents)
{
    VEXLO_REQUIRE_PYTHON();
    using namespace event_power_loss;
    const fs::path path = folder / "Events.evdb";
    // The first survey, every write recorded.
    std::vector<Entry> journal;
    {
        Journaled journaled(journal);
        start();
        settings(path.string(), 1);
        for (int32_t aux = 1; aux <= 3; ++aux) {
            queue(writer_event(4, 1, aux));
        }
        ASSERT_TRUE(eventually([&] { return writer->WrittenEvents() == 3; }));
        stop();
    }
    const std::string whole = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    const auto first_sync = static_cast<size_t>(
        std::find_if(journal.begin(), journal.end(), [](const Entry& e) { return e.what == Entry::Kind::Sync; }) -
        journal.begin());
    ASSERT_LT(first_sync, journal.size());

    struct Case {
        std::string name;
        std::string bytes;
        bool holds_events = false;
    };
    std::vector<Case> cases;
    const auto lost = [&](const std::string& name, size_t cut, const KeepPiece& keep, bool size_kept) {
        cases.push_back({name, after_power_loss("", journal, cut, keep, size_kept)});
    };
    lost("every page but the first", first_sync, [](size_t, int64_t at, int64_t) { return at >= 4096; }, true);
    lost("nothing but the size", first_sync, [](size_t, int64_t, int64_t) { return false; }, true);
    lost("the header alone", 1, [](size_t, int64_t, int64_t) { return true; }, true);
    lost("the power gone after the first sync", first_sync + 1, [](size_t, int64_t, int64_t) { return false; }, false);
    const auto number = [](const char* name, uint64_t fallback) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
    };
    const uint64_t first = number("VEXLO_EVENT_DB_FIRST_SYNC_SEED", 1);
    const uint64_t count = number("VEXLO_EVENT_DB_FIRST_SYNC_COUNT", 12);
    for (uint64_t seed = first; seed < first + count; ++seed) {
        std::mt19937_64 random(seed);
        const Loss loss = draw_loss(random, "", journal, first_sync);
        lost("seed " + std::to_string(seed) + ": " + loss.what, loss.cut, loss.keep, loss.size_kept);
    }
    std::string events_lost = whole;
    std::fill_n(events_lost.begin(), 4096, '\0');
    cases.push_back({"a database holding events, its first page zeroed", events_lost, true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Whether it opens, and whether it holds a whole fired event, on a copy.
        const fs::path probe = fs::path(base_) / "probe.evdb";
        std::ofstream(probe, std::ios::binary | std::ios::trunc) << c.bytes;
        const bool opens = CDb().Open(CString(probe.string().c_str()), GenBin::kModeReadWrite);
        fs::remove(probe);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;

        Vexlo::Logging::ResetOutputFailures();
        ErrorsLogged log;
        start();
        settings(path.string(), 1);
        queue(writer_event(4, 1, 11));
        queue(writer_event(4, 2, 12));
        EXPECT_TRUE(eventually([&] { return queue_empty() && writer->WrittenEvents() + writer->DroppedEvents() == 2; }));
        stop();
        const std::vector<std::string> errors = log.End();
        const std::vector<std::string> failures = Vexlo::Logging::OutputFailures();
        Vexlo::Logging::ResetOutputFailures();
        std::string logged;
        for (const std::string& line : errors) {
            logged += line + "\n";
        }
        SCOPED_TRACE("logged:\n" + logged);

        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path() != path) {
                kept.push_back(entry.path());
            }
        }
        if (c.holds_events) {
            // Never set aside: reported and left as it is.
            EXPECT_FALSE(opens);
            EXPECT_TRUE(kept.empty());
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.bytes);
            EXPECT_EQ(failures.size(), 1u);
            continue;
        }
        EXPECT_TRUE(failures.empty()) << failures.front();
        std::vector<int32_t> found = written(path);
        EXPECT_TRUE(std::find(found.begin(), found.end(), 11) != found.end() &&
                    std::find(found.begin(), found.end(), 12) != found.end())
            << "the survey's events are not in the database";
        bool ok = false;
        const std::string dump = oracle::run("'" + oracle::interpreter() + "' '" + vexlo_test::data_dir() +
                                                 "/event_db.py' dump '" + path.string() + "'",
                                             ok);
        EXPECT_TRUE(ok) << dump;
        EXPECT_EQ(dump.find("broken chain"), std::string::npos) << dump;
        EXPECT_NE(dump.find("\"auxNumber\": 11,"), std::string::npos) << dump;
        EXPECT_NE(dump.find("\"auxNumber\": 12,"), std::string::npos) << dump;
        if (opens) {
            EXPECT_TRUE(kept.empty()) << "a database that opens was set aside";
            continue;
        }
        if (kept.size() != 1) {
            ADD_FAILURE() << "the database that does not open was not set aside (" << kept.size() << " files beside it)";
            continue;
        }
        const std::string name = kept[0].filename().string();
        EXPECT_EQ(name.rfind("Events (damaged ", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 6), ").evdb") << name;
        std::ifstream in(kept[0], std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.bytes)
            << "the database set aside is not kept as it was";
        EXPECT_NE(logged.find("The event database '" + path.string() + "' could not be opened and holds no event"),
                  std::string::npos);
        EXPECT_NE(logged.find("it was kept as '" + kept[0].string() + "'"), std::string::npos);
    }
}

} // namespace event_writer_test
