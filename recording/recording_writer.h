// The interface of every consumer of the recording (the Spd2 writer, the grid writers) and the
// wrapper that runs one consumer on a thread of its own, so the driver's main loop never waits
// for file work.
//
// RecordingThreadWrapper: every call queues a task and returns; a worker thread runs the tasks
// in call order. The worker waits on a condition variable when idle. The queue is bounded: a
// call that finds it full waits until the worker has made room (the ring reader then falls
// behind the host instead of growing memory). A task that throws is caught at the task
// boundary and logged with the writer's name; the worker goes on with the next task.
#pragma once

#include "recording/mberesult/mbe_ping.h"
#include "setup/observations/dtm_fix_reader.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Vexlo::Logging {
class ILogger;
}

namespace Vexlo::Recording {

using PingPtr = std::shared_ptr<Vexlo::MbeResult::PingBase>;
using FixPtr = std::shared_ptr<Vexlo::Dtm::Fix::CDtmFix>;

class INivraRecordingWriter {
public:
    virtual ~INivraRecordingWriter() = default;
    // Opens the output of a new recording, or reopens it after a split or a pause.
    virtual void OpenFile() = 0;
    // split: a split follows at once (false at stop and exit).
    virtual void CloseFile(bool split) = 0;
    virtual void PauseFile() = 0;
    virtual void WritePing(PingPtr ping) = 0;
    virtual void WriteFix(FixPtr fix) = 0;
    // Periodic update of the output, at every result update of the host.
    virtual void Flush() = 0;
    virtual void GetLoggerName(std::string& name) = 0;
    // A batch of new pings has been read (also while paused).
    virtual void OnNewPings() = 0;
    // The recording configuration has been re-read.
    virtual void NewSettings() = 0;
};

class INivraQueuedRecordingWriter : public INivraRecordingWriter {
public:
    // Tasks waiting; the task being run is not counted.
    virtual size_t GetQueueSize() = 0;
    // Waits until the writer has run every task queued so far; false when the time ran out.
    virtual bool WaitIdle(std::chrono::milliseconds /*timeout*/) { return GetQueueSize() == 0; }
    // Ping and fix tasks the queue takes now without holding the caller.
    virtual size_t QueueRoom() { return std::numeric_limits<size_t>::max(); }
    // Wakes the writer and waits up to `timeout` until its queue takes a ping or fix task without
    // holding the caller (or the writer is stopping and holds no one); true when it does.
    virtual bool WaitForRoom(std::chrono::milliseconds /*timeout*/) { return QueueRoom() > 0; }
    // Between BeginBatch and the matching EndBatch (they nest) the tasks queued wake the writer
    // once, at the outermost EndBatch, instead of once each: a pass of the loop costs a writer
    // one wake-up whatever it hands on. A caller that must wait for room wakes it at once.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
};

// BeginBatch on construction and EndBatch on destruction, on every writer given.
template <class Writers> class WriterBatch {
public:
    explicit WriterBatch(Writers& writers) : m_writers(writers)
    {
        for (auto& w : m_writers) {
            w->BeginBatch();
        }
    }
    ~WriterBatch()
    {
        for (auto& w : m_writers) {
            w->EndBatch();
        }
    }
    WriterBatch(const WriterBatch&) = delete;
    WriterBatch& operator=(const WriterBatch&) = delete;

private:
    Writers& m_writers;
};

class RecordingThreadWrapper : public INivraQueuedRecordingWriter {
public:
    // Tasks a queue holds before a caller waits for room.
    static constexpr size_t kDefaultQueueLimit = 256;
    // How long the destructor lets the worker drain its queue before it drops the pings, fixes
    // and flushes still queued (the opens and closes still run).
    static constexpr std::chrono::seconds kDrainTimeout{60};

    // Starts the worker, named after the writer's logger name. `logger` (may be null) receives
    // the failures of tasks. Throws std::system_error when the thread cannot start.
    explicit RecordingThreadWrapper(std::unique_ptr<INivraRecordingWriter> writer,
                                    std::shared_ptr<Vexlo::Logging::ILogger> logger = nullptr,
                                    size_t queue_limit = kDefaultQueueLimit,
                                    std::chrono::milliseconds drain_timeout = kDrainTimeout);
    ~RecordingThreadWrapper() override;
    RecordingThreadWrapper(const RecordingThreadWrapper&) = delete;
    RecordingThreadWrapper& operator=(const RecordingThreadWrapper&) = delete;

    void OpenFile() override;
    void CloseFile(bool split) override;
    void PauseFile() override;
    void WritePing(PingPtr ping) override;
    void WriteFix(FixPtr fix) override;
    void Flush() override;
    void GetLoggerName(std::string& name) override;
    void OnNewPings() override;
    void NewSettings() override;
    size_t GetQueueSize() override;
    size_t QueueRoom() override;
    bool WaitForRoom(std::chrono::milliseconds timeout) override;
    void BeginBatch() override;
    void EndBatch() override;
    // Times the worker woke from its wait to tasks, since construction.
    uint64_t Wakes() const;

    // Waits until at most `limit` tasks are queued; false when the time ran out first.
    bool WaitForQueueAtMost(size_t limit, std::chrono::milliseconds timeout);
    bool WaitIdle(std::chrono::milliseconds timeout) override;
    // Tasks that threw, and tasks dropped by a drain that ran out of time.
    uint64_t FailedTasks() const;
    uint64_t DroppedTasks() const;

private:
    struct Task {
        std::function<void(INivraRecordingWriter&)> run;
        bool control = false; // open, close, pause: never dropped
        const char* name = "";
    };
    void Queue(Task task);
    void Run();
    // The worker's wake-up owed by the batch, given now; the lock held.
    void WakeOwed();

    std::unique_ptr<INivraRecordingWriter> m_writer;
    std::shared_ptr<Vexlo::Logging::ILogger> m_logger;
    std::string m_name;
    size_t m_limit;
    std::chrono::milliseconds m_drainTimeout;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;   // the worker: a task or the stop flag
    std::condition_variable m_room;   // callers and the drain: the queue got shorter
    std::deque<Task> m_tasks;
    bool m_stop = false;
    bool m_running = false;           // a task is being run
    uint64_t m_failed = 0;
    uint64_t m_dropped = 0;
    uint64_t m_wakes = 0;
    int m_batchDepth = 0;             // open BeginBatch calls
    bool m_wakeOwed = false;          // tasks queued in the batch, the worker not yet woken
    std::thread m_worker; // last: started when everything else is built
};

} // namespace Vexlo::Recording
