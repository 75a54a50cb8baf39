// The recording object against rings that the host simulator's publishers fill: the fan-out
// of pings and fixes to every writer in time and registration order, the commands with their
// drains and the paused state, the flush wait; the writer thread (order, queue count, bounded
// queue, failures caught at the task, a drain out of time that keeps the closes); and the
// changed-area tracker.
#include "recording/grid_update_info.h"
#include "recording/nivra_recording.h"

#include "foundation/logging/logger_interface.h"
#include "foundation/logging/slog.h"
#include "recording/tests/ipc_folder.h"
#include "tools/host_simulator/ping_publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace recording_object_test {

using namespace Vexlo::Recording;
using Vexlo::MbeResult::CommonPing;

// Writes down every call, "<name>:<call>", into a shared journal.
class Journal : public INivraQueuedRecordingWriter {
public:
    Journal(std::string name, std::vector<std::string>& out) : m_name(std::move(name)), m_out(out) {}
    void OpenFile() override { add("open"); }
    void CloseFile(bool split) override { add(split ? "close(split)" : "close"); }
    void PauseFile() override { add("pause"); }
    void WritePing(PingPtr ping) override
    {
        const auto* c = dynamic_cast<const CommonPing*>(ping.get());
        add("ping " + std::to_string(c->ping_number) + "." + std::to_string(c->observation_id - 4000));
    }
    void WriteFix(FixPtr fix) override { add("fix " + std::to_string(fix->m_nFixNumber)); }
    void Flush() override { add("flush"); }
    void GetLoggerName(std::string& name) override { name = m_name; }
    void OnNewPings() override { add("batch"); }
    void NewSettings() override { add("settings"); }
    size_t GetQueueSize() override { return queued; }
    std::atomic<size_t> queued{0};

private:
    void add(const std::string& what) { m_out.push_back(m_name + ":" + what); }
    std::string m_name;
    std::vector<std::string>& m_out;
};

class Rings : public ::testing::Test {
protected:
    Rings()
    {
        host_sim::PingOptions options;
        options.beams = 4;
        options.heads = 2;
        options.rate = 10.0;
        pings = std::make_unique<host_sim::PingPublisher>(options);
        EXPECT_TRUE(pings->Prepare());
        EXPECT_TRUE(fixes.Prepare());
    }
    CNivraRecording& make(bool online)
    {
        recording = std::make_unique<CNivraRecording>(online, [this](int, const std::string& t) { log.push_back(t); });
        auto a = std::make_unique<Journal>("A", journal);
        auto b = std::make_unique<Journal>("B", journal);
        writer_a = a.get();
        writer_b = b.get();
        recording->AddWriter(std::move(a));
        recording->AddWriter(std::move(b));
        recording->ReadAllPings(); // the first look: the rings are still empty
        return *recording;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(journal);
        return out;
    }

    recording_ipc_folder::PrivateIpcFolder folder;
    std::unique_ptr<host_sim::PingPublisher> pings;
    host_sim::FixPublisher fixes;
    std::vector<std::string> journal;
    std::vector<std::string> log;
    std::unique_ptr<CNivraRecording> recording;
    Journal* writer_a = nullptr;
    Journal* writer_b = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(Rings, PingsReachEveryWriterInTimeOrderThenTheFixes)
{
    CNivraRecording& r = make(true);
    r.ReadAllPings();
    EXPECT_TRUE(take().empty()); // nothing new: no writer is called
    ASSERT_TRUE(pings->Publish(0));
    ASSERT_TRUE(pings->Publish(1));
    ASSERT_TRUE(fixes.Publish(7));
    r.ReadAllPings();
    // Head 1's ring is read before head 2's; the batch is sorted by time (stable for equal times).
    EXPECT_EQ(take(), (Calls{"A:batch", "B:batch", "A:ping 1.1", "B:ping 1.1", "A:ping 1.2", "B:ping 1.2",
                             "A:ping 2.1", "B:ping 2.1", "A:ping 2.2", "B:ping 2.2", "A:fix 7", "B:fix 7"}));
}

TEST_F(Rings, AHostThatLapsTheRingLosesTheOverwrittenPingsCountedNeverMisread)
{
    CNivraRecording& r = make(true);
    r.OnRecordEvent();
    take();
    ASSERT_TRUE(pings->Publish(0));
    r.ReadAllPings();
    take();
    // 75 more pings per head between two looks into rings of 70: the first 5 of each head are
    // gone, the other 70 arrive whole and in order.
    for (int64_t i = 1; i <= 75; ++i) {
        ASSERT_TRUE(pings->Publish(i));
    }
    // The loss is logged at the driver's default log level (1: errors only).
    std::vector<std::string> logged;
    SLog::message_signal.connect(
        [&logged](const CVEXLOTime&, SLog::eSeverity, const std::string& line) { logged.push_back(line); });
    const int32_t options = SLog::set_options(SLog::OptionSubscribers);
    const int32_t level = SLog::set_level(1);
    r.ReadAllPings();
    SLog::set_options(options);
    SLog::set_level(level);
    SLog::message_signal.disconnect_all_slots();
    EXPECT_EQ(r.LostPings(), 10u);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("the host overwrote 5 pings"), std::string::npos) << logged[0];
    const Calls calls = take();
    ASSERT_EQ(calls.size(), 2u + 2 * 2 * 70);
    EXPECT_EQ(calls[2], "A:ping 7.1");
    EXPECT_EQ(calls[3], "B:ping 7.1");
    EXPECT_EQ(calls[4], "A:ping 7.2");
    EXPECT_EQ(calls.back(), "B:ping 76.2");
    EXPECT_EQ(r.BadRecords(), 0u);
}

TEST_F(Rings, PauseDrainsFirstDropsPingsWhilePausedAndPassesFixes)
{
    CNivraRecording& r = make(true);
    r.OnRecordEvent();
    EXPECT_EQ(take(), (Calls{"A:open", "B:open"}));
    ASSERT_TRUE(pings->Publish(0));
    r.OnPauseEvent(); // the waiting ping is written before the writers pause
    EXPECT_EQ(take(), (Calls{"A:batch", "B:batch", "A:ping 1.1", "B:ping 1.1", "A:ping 1.2", "B:ping 1.2", "A:pause",
                             "B:pause"}));
    EXPECT_TRUE(r.IsPaused());
    EXPECT_EQ(log, (std::vector<std::string>{"Stop read loop iteration 1", "Stop read loop iteration 2"}));
    ASSERT_TRUE(pings->Publish(1));
    ASSERT_TRUE(fixes.Publish(1));
    r.ReadAllPings();
    EXPECT_EQ(take(), (Calls{"A:batch", "B:batch", "A:fix 1", "B:fix 1"}));
    ASSERT_TRUE(pings->Publish(2));
    r.OnRecordEvent(); // the ping published while paused is read and dropped
    EXPECT_EQ(take(), (Calls{"A:batch", "B:batch", "A:open", "B:open"}));
    EXPECT_FALSE(r.IsPaused());
    ASSERT_TRUE(pings->Publish(3));
    r.OnSplitEvent();
    EXPECT_EQ(take(), (Calls{"A:batch", "B:batch", "A:ping 4.1", "B:ping 4.1", "A:ping 4.2", "B:ping 4.2",
                             "A:close(split)", "A:open", "B:close(split)", "B:open"}));
    r.OnStopEvent();
    EXPECT_EQ(take(), (Calls{"A:close", "B:close"}));
    r.OnExitEvent();
    EXPECT_EQ(take(), (Calls{"A:close", "B:close"}));
}

// The host publishes on while the driver takes a record command: what was published up to
// the moment the command was taken is drained as before (dropped after a pause, handed to the
// closed writers after a stop), everything published after it reaches the opened files, also
// when the loop read it into memory while it waited for the writers.
TEST_F(Rings, PingsPublishedAfterTheRecordCommandWasTakenReachTheOpenedFiles)
{
    struct Case {
        bool paused;
        bool held; // the loop reads the rings into memory between the mark and the record event
        Calls drained;
    };
    const Case cases[] = {
        {true, false, {"A:batch", "B:batch"}},
        {true, true, {"A:batch", "B:batch"}},
        {false, false, {"A:batch", "B:batch", "A:ping 2.1", "B:ping 2.1", "A:ping 2.2", "B:ping 2.2"}},
        {false, true, {"A:batch", "B:batch", "A:ping 2.1", "B:ping 2.1", "A:ping 2.2", "B:ping 2.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.paused ? "paused" : "stopped") + (c.held ? ", held" : ""));
        recording.reset();
        journal.clear();
        pings = std::make_unique<host_sim::PingPublisher>(host_sim::PingOptions{4, 2, 10.0});
        ASSERT_TRUE(pings->Prepare());
        CNivraRecording& r = make(true);
        r.OnRecordEvent();
        ASSERT_TRUE(pings->Publish(0));
        if (c.paused) {
            r.OnPauseEvent();
        } else {
            r.OnStopEvent();
        }
        take();
        ASSERT_TRUE(pings->Publish(1)); // before the command was taken
        r.MarkRecordTaken();
        ASSERT_TRUE(pings->Publish(2));
        if (c.held) {
            ASSERT_TRUE(r.WaitForWriters(std::chrono::milliseconds(1)));
            EXPECT_EQ(r.HeldPings(), 4u); // both heads, on either side of the mark
        }
        ASSERT_TRUE(pings->Publish(3));
        r.OnRecordEvent();
        EXPECT_FALSE(r.IsPaused());
        EXPECT_EQ(r.HeldPings(), 4u); // the later pings wait for the loop's pass
        r.ReadAllPings();
        Calls want = c.drained;
        for (const char* call : {"A:open", "B:open", "A:batch", "B:batch", "A:ping 3.1", "B:ping 3.1", "A:ping 3.2",
                                 "B:ping 3.2", "A:ping 4.1", "B:ping 4.1", "A:ping 4.2", "B:ping 4.2"}) {
            want.emplace_back(call);
        }
        EXPECT_EQ(take(), want);
        // The mark serves one record command: the next one without a mark drains all as before.
        ASSERT_TRUE(pings->Publish(4));
        r.OnPauseEvent();
        take();
        ASSERT_TRUE(pings->Publish(5));
        r.OnRecordEvent();
        EXPECT_EQ(take(), (Calls{"A:batch", "B:batch", "A:open", "B:open"}));
    }
}

TEST_F(Rings, ReplayOpensOnPlayOnlyAndIgnoresSplit)
{
    CNivraRecording& r = make(false);
    r.OnRecordEvent(); // replay, not paused: no writer call
    r.OnSplitEvent();
    EXPECT_TRUE(take().empty());
    r.OnPlayEvent();
    EXPECT_EQ(take(), (Calls{"A:open", "B:open"}));
    r.OnPauseEvent();
    take();
    r.OnSplitEvent();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(r.IsPaused());
    r.OnRecordEvent(); // after a pause, replay too reopens
    EXPECT_EQ(take(), (Calls{"A:open", "B:open"}));
}

TEST_F(Rings, ABoundedDrainStopsAfterTenPassesWhilePingsKeepComing)
{
    CNivraRecording& r = make(true);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int64_t i = 0; !stop.load(); ++i) {
            pings->Publish(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r.OnStopEvent();
    stop = true;
    host.join();
    // Ten passes while the host keeps up; a loaded machine may leave the host thread without a
    // ping for a whole pass, which ends the drain early. Never more than ten.
    ASSERT_GE(log.size(), 1u);
    ASSERT_LE(log.size(), 10u);
    EXPECT_EQ(log.back(), "Stop read loop iteration " + std::to_string(log.size()));
    const Calls calls = take();
    EXPECT_EQ(calls[calls.size() - 2], "A:close");
}

TEST_F(Rings, FlushWaitsForTheWritersToComeWithinFiftyTasks)
{
    CNivraRecording& r = make(true);
    writer_b->queued = 51;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer_b->queued = 50;
    });
    const auto start = std::chrono::steady_clock::now();
    r.FlushWriters();
    worker.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(take(), (Calls{"A:flush", "B:flush"}));
    // A writer that stays behind holds the loop only until the time-out, then is flushed anyway.
    writer_a->queued = 500;
    r.SetFlushTimeout(std::chrono::milliseconds(30));
    r.FlushWriters();
    EXPECT_EQ(take(), (Calls{"A:flush", "B:flush"}));
    EXPECT_NE(log.back().find("still 500 tasks behind"), std::string::npos);
}

// A writer stalled behind a file open or close holds the loop in the flush wait and in the wait
// before a split's new names; meanwhile the host laps its rings of 70 three times. Every ping
// reaches the writers afterwards, in order, the split's pings before its close.
class StalledWriter : public Rings, public ::testing::WithParamInterface<bool> {};

TEST_P(StalledWriter, TheRingsAreReadOnWhileTheLoopWaits)
{
    {
        const bool split = GetParam();
        CNivraRecording& r = make(true);
        r.OnRecordEvent();
        take();
        writer_b->queued = split ? 1 : 51;
        constexpr int64_t kPings = 3 * 70;
        std::thread host([&] {
            for (int64_t i = 0; i < kPings; ++i) {
                EXPECT_TRUE(pings->Publish(i));
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            writer_b->queued = 0;
        });
        if (split) {
            EXPECT_TRUE(r.WaitForWriters(std::chrono::seconds(30)));
        } else {
            r.FlushWriters();
        }
        host.join();
        EXPECT_EQ(r.LostPings(), 0u);
        split ? r.OnSplitEvent() : r.ReadAllPings();
        const Calls calls = take();
        std::vector<std::string> a_pings;
        for (const std::string& c : calls) {
            if (c.rfind("A:ping ", 0) == 0) {
                a_pings.push_back(c);
            }
        }
        ASSERT_EQ(a_pings.size(), 2u * kPings);
        EXPECT_EQ(a_pings.front(), "A:ping 1.1");
        EXPECT_EQ(a_pings.back(), "A:ping 210.2");
        if (split) {
            EXPECT_EQ(calls[calls.size() - 4], "A:close(split)");
        }
        EXPECT_EQ(r.PingsRead(), 2u * kPings);
    }
}

INSTANTIATE_TEST_SUITE_P(FlushAndSplit, StalledWriter, ::testing::Bool());

// ---- the writer thread ----

class Slow : public INivraRecordingWriter {
public:
    explicit Slow(std::vector<std::string>& out, std::mutex& m) : m_out(out), m_mutex(m) {}
    void OpenFile() override { add("open"); }
    void CloseFile(bool split) override { add(split ? "close(split)" : "close"); }
    void PauseFile() override { add("pause"); }
    void WritePing(PingPtr ping) override
    {
        if (gate) {
            stalled = true;
            while (!released.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (!ping) {
            throw std::runtime_error("No space left on device, 'Line 0001.spd2'");
        }
        add("ping");
    }
    void WriteFix(FixPtr) override { add("fix"); }
    void Flush() override { add("flush"); }
    void GetLoggerName(std::string& name) override { name = "Test.Slow"; }
    void OnNewPings() override {}
    void NewSettings() override { add("settings"); }
    std::atomic<bool> released{false};
    std::atomic<bool> stalled{false}; // a ping reached the closed gate
    bool gate = false;

private:
    void add(const std::string& s)
    {
        std::lock_guard lock(m_mutex);
        m_out.push_back(s);
    }
    std::vector<std::string>& m_out;
    std::mutex& m_mutex;
};

class Lines : public Vexlo::Logging::ILogger {
public:
    void write(int32_t, const std::string& text) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// An online recording into one Slow writer, its gate shut, behind a writer thread whose queue
// takes 8 tasks; recording, the first look taken. The writer.
Slow* record_into_gated_writer(std::unique_ptr<CNivraRecording>& recording, std::vector<std::string>& out,
                               std::mutex& mutex)
{
    auto slow = std::make_unique<Slow>(out, mutex);
    slow->gate = true;
    Slow* writer = slow.get();
    recording = std::make_unique<CNivraRecording>(true);
    recording->AddWriter(std::make_unique<RecordingThreadWrapper>(std::move(slow), nullptr, 8));
    recording->ReadAllPings();
    recording->OnRecordEvent();
    return writer;
}

// The Spd2 writer stalls (its file is being opened or closed) while the host laps its rings of
// 70 three times: the loop's passes keep reading, the pings its full queue cannot take wait in
// memory, and every one is written once the writer goes on.
TEST_F(Rings, AFullWriterQueueNeverHoldsTheLoopsReading)
{
    std::vector<std::string> out;
    std::mutex mutex;
    Slow* writer = record_into_gated_writer(recording, out, mutex);
    constexpr int64_t kPings = 3 * 70;
    std::atomic<bool> published{false};
    std::thread host([&] {
        for (int64_t i = 0; i < kPings; ++i) {
            EXPECT_TRUE(pings->Publish(i));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        published = true;
        writer->released = true;
    });
    while (!published.load()) {
        recording->ReadAllPings();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.join();
    EXPECT_EQ(recording->LostPings(), 0u);
    EXPECT_GT(recording->HeldPings(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recording->HeldPings() > 0 && std::chrono::steady_clock::now() < deadline) {
        recording->ReadAllPings();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(recording->PingsRead(), 2u * kPings);
    recording.reset(); // the writer works off its queue
    EXPECT_EQ(std::count(out.begin(), out.end(), "ping"), 2 * kPings);
}


// A split hands the pings read so far to the writers before their files close, waiting for room
// in a full queue; the host publishes on meanwhile and laps its rings of 70 twice. The rings are
// read on between the waits: nothing is lost, the pings read before the split are written
// before its close and the later ones after the new open.
TEST_F(Rings, ASplitDrainingIntoAFullWriterQueueReadsTheRingsOnWhileItWaits)
{
    std::vector<std::string> out;
    std::mutex mutex;
    Slow* writer = record_into_gated_writer(recording, out, mutex);
    constexpr int64_t kBefore = 20;
    constexpr int64_t kAfter = 2 * 70;
    for (int64_t i = 0; i < kBefore; ++i) {
        ASSERT_TRUE(pings->Publish(i));
    }
    std::thread host([&] {
        // Once the split has read the first pings and handed one to the stalled writer.
        while (!writer->stalled.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        for (int64_t i = kBefore; i < kBefore + kAfter; ++i) {
            EXPECT_TRUE(pings->Publish(i));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        writer->released = true;
    });
    recording->OnSplitEvent();
    host.join();
    EXPECT_EQ(recording->LostPings(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((recording->HeldPings() > 0 || recording->PingsRead() < 2u * (kBefore + kAfter)) &&
           std::chrono::steady_clock::now() < deadline) {
        recording->ReadAllPings();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(recording->PingsRead(), 2u * (kBefore + kAfter));
    EXPECT_EQ(recording->LostPings(), 0u);
    recording.reset(); // the writer works off its queue
    const auto close = std::find(out.begin(), out.end(), "close(split)");
    ASSERT_NE(close, out.end());
    EXPECT_EQ(std::count(out.begin(), close, "ping"), 2 * kBefore);
    ASSERT_NE(std::next(close), out.end());
    EXPECT_EQ(*std::next(close), "open");
    EXPECT_EQ(std::count(close, out.end(), "ping"), 2 * kAfter);
}

TEST(RecordingThread, TasksRunInOrderAndAFailingTaskIsLoggedAndPassedBy)
{
    std::vector<std::string> calls;
    std::mutex m;
    auto logger = std::make_shared<Lines>();
    auto slow = std::make_unique<Slow>(calls, m);
    Slow* raw = slow.get();
    raw->gate = true;
    auto ping = std::make_shared<CommonPing>();
    std::weak_ptr<CommonPing> alive = ping;
    {
        RecordingThreadWrapper w(std::move(slow), logger);
        w.WritePing(ping);
        // The running task is not counted.
        for (int i = 0; i < 1000 && w.GetQueueSize() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(w.GetQueueSize(), 0u);
        w.CloseFile(true);
        w.OpenFile();
        w.WritePing(nullptr); // throws inside the writer
        w.WriteFix(nullptr);
        EXPECT_EQ(w.GetQueueSize(), 4u);
        ping.reset();
        EXPECT_FALSE(alive.expired()); // the queued task holds it
        raw->released = true;
        EXPECT_TRUE(w.WaitForQueueAtMost(0, std::chrono::seconds(10)));
    }
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(calls, (std::vector<std::string>{"ping", "close(split)", "open", "fix"}));
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0], "Test.Slow: WritePing failed: No space left on device, 'Line 0001.spd2'");
}

// A batch wakes the worker once for all it queued; a batch that fills the queue still gets its
// room (the worker is woken to make it), and a wait for the writer wakes it too.
TEST(RecordingThread, ABatchWakesTheWorkerOnceAndNeverHoldsItAsleep)
{
    struct Case {
        size_t limit;
        int tasks;
        bool wait_inside; // WaitIdle before the batch ends
    };
    for (const Case c : {Case{256, 20, false}, Case{4, 50, false}, Case{256, 3, true}}) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.tasks) + (c.wait_inside ? " wait inside" : ""));
        std::vector<std::string> calls;
        std::mutex m;
        RecordingThreadWrapper w(std::make_unique<Slow>(calls, m), nullptr, c.limit);
        EXPECT_TRUE(w.WaitIdle(std::chrono::seconds(10)));
        const uint64_t before = w.Wakes();
        w.BeginBatch();
        w.BeginBatch(); // nested: only the outer end wakes
        for (int i = 0; i < c.tasks; ++i) {
            w.WriteFix(nullptr);
        }
        w.EndBatch();
        if (c.wait_inside) {
            EXPECT_TRUE(w.WaitIdle(std::chrono::seconds(10)));
        }
        w.EndBatch();
        EXPECT_TRUE(w.WaitIdle(std::chrono::seconds(10)));
        {
            std::lock_guard lock(m);
            EXPECT_EQ(calls, std::vector<std::string>(static_cast<size_t>(c.tasks), "fix"));
        }
        if (c.tasks < static_cast<int>(c.limit) && !c.wait_inside) {
            // At most once: none when the worker had not yet gone to sleep when the batch began.
            EXPECT_LE(w.Wakes() - before, 1u);
        }
    }
}

TEST(RecordingThread, AFullQueueHoldsTheCallerAndADrainOutOfTimeKeepsTheCloses)
{
    std::vector<std::string> calls;
    std::mutex m;
    auto slow = std::make_unique<Slow>(calls, m);
    Slow* raw = slow.get();
    raw->gate = true;
    auto logger = std::make_shared<Lines>();
    auto w = std::make_unique<RecordingThreadWrapper>(std::move(slow), logger, 4, std::chrono::milliseconds(50));
    const auto ping = std::make_shared<CommonPing>();
    for (int i = 0; i < 5; ++i) {
        w->WritePing(ping); // one running, four queued
    }
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        w->WritePing(ping);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()); // back-pressure: the fifth queued ping waits for room
    EXPECT_EQ(w->GetQueueSize(), 4u);
    w->CloseFile(false); // control tasks are never held back
    EXPECT_EQ(w->GetQueueSize(), 5u);
    raw->released = true;
    caller.join(); // room once the worker moved on
    EXPECT_TRUE(w->WaitForQueueAtMost(0, std::chrono::seconds(10)));
    w.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"ping", "ping", "ping", "ping", "ping", "close", "ping"}));

    // A drain that runs out of time while the writer is still slow: the pings go, the close runs.
    calls.clear();
    auto slow2 = std::make_unique<Slow>(calls, m);
    Slow* raw2 = slow2.get();
    raw2->gate = true;
    w = std::make_unique<RecordingThreadWrapper>(std::move(slow2), logger, 4, std::chrono::milliseconds(50));
    for (int i = 0; i < 3; ++i) {
        w->WritePing(ping);
    }
    w->CloseFile(false);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        raw2->released = true;
    });
    w.reset();
    release.join();
    EXPECT_EQ(calls, (std::vector<std::string>{"ping", "close"}));
    EXPECT_NE(logger->lines.back().find("2 queued pings, fixes or flushes were dropped"), std::string::npos)
        << logger->lines.back();
}

// A settings or split command waits until the writer has run what was queued before it (the
// task being run included), so a queued open reads the output name of its own time.
TEST(RecordingThread, WaitIdleReturnsOnlyWhenTheRunningTaskHasEnded)
{
    std::vector<std::string> calls;
    std::mutex m;
    auto slow = std::make_unique<Slow>(calls, m);
    Slow* raw = slow.get();
    raw->gate = true;
    RecordingThreadWrapper w(std::move(slow));
    w.WritePing(std::make_shared<CommonPing>());
    w.OpenFile();
    for (int i = 0; i < 1000 && w.GetQueueSize() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(w.WaitIdle(std::chrono::milliseconds(30)));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        raw->released = true;
    });
    EXPECT_TRUE(w.WaitIdle(std::chrono::seconds(10)));
    release.join();
    std::lock_guard lock(m);
    EXPECT_EQ(calls, (std::vector<std::string>{"ping", "open"}));
}

TEST(RecordingThread, AnIdleWorkerUsesNoProcessorTime)
{
    std::vector<std::string> calls;
    std::mutex m;
    RecordingThreadWrapper w(std::make_unique<Slow>(calls, m));
    // The worker has started and worked off a task before the window opens, so what its start-up
    // costs (thread creation, the sanitizers' first allocations) is not counted as idle time.
    w.NewSettings();
    ASSERT_TRUE(w.WaitForQueueAtMost(0, std::chrono::seconds(5)));
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double used = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) * 1e-9;
    // Below 1 % of a core over 0.6 s; a worker that polled every millisecond would use several
    // times that.
    EXPECT_LT(used, 0.006);
    w.NewSettings();
    EXPECT_TRUE(w.WaitForQueueAtMost(0, std::chrono::seconds(5)));
}

// ---- the changed-area tracker ----

TEST(GridUpdateInfo, GrowsByThePointsAndHandsOutTheRectangle)
{
    CGridUpdateInfo info;
    CRealRect r(1, 2, 3, 4);
    EXPECT_FALSE(info.GetRectangle(r));
    EXPECT_EQ(r.left + r.top + r.right + r.bottom, 0.0);
    CommonPing empty;
    EXPECT_FALSE(info.AddPing(empty));
    CommonPing one;
    one.beams.resize(1);
    one.beams[0].x = 10.0;
    one.beams[0].y = -5.0;
    ASSERT_TRUE(info.AddPing(one));
    ASSERT_TRUE(info.GetRectangle(r));
    EXPECT_EQ((std::vector<double>{r.left, r.top, r.right, r.bottom}), (std::vector<double>{10, -5, 10, -5}));
    Vexlo::MbeResult::SnippetPing snippet;
    snippet.samples.resize(2);
    snippet.samples[0].x = 12.0;
    snippet.samples[0].y = -9.0;
    snippet.samples[1].x = 11.0;
    snippet.samples[1].y = 1.0;
    ASSERT_TRUE(info.AddSnippetPing(snippet));
    EXPECT_FALSE(info.AddPing(empty)); // a valid tracker stays as it is
    ASSERT_TRUE(info.GetRectangle(r));
    EXPECT_EQ((std::vector<double>{r.left, r.top, r.right, r.bottom}), (std::vector<double>{10, 1, 12, -9}));
    info.Reset();
    EXPECT_FALSE(info.GetRectangle(r));
    // After a reset the first ping replaces the area: the inverted largest values never leak in.
    one.beams[0].x = -std::numeric_limits<double>::max() / 2;
    ASSERT_TRUE(info.AddPing(one));
    ASSERT_TRUE(info.GetRectangle(r));
    EXPECT_EQ(r.right, one.beams[0].x);
    EXPECT_EQ(r.bottom, -5.0);
}

} // namespace recording_object_test
