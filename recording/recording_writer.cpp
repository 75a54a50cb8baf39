/*
 * Turns calls on a recording writer into queued closures and runs them one at a time on a worker
 * thread. Callers enter through Queue, which appends a task and signals m_wake; Run pops from the
 * front, signals m_room and calls the wrapped writer outside the lock. Control tasks (open, close,
 * pause, new settings) pass the queue limit and survive the destructor's timed drain, while data
 * tasks may wait or be dropped. Both sides share the queue, counters and batch state under m_mutex
 * until the worker is joined.
 */
#include "recording/recording_writer.h"

#include "channel/child_process.h"
#include "foundation/logging/logger_interface.h"

#include <exception>

namespace Vexlo::Recording {

// A limit of 0 becomes 1, since with 0 a data task could never find room and its caller would wait
// until the stop.
RecordingThreadWrapper::RecordingThreadWrapper(std::unique_ptr<INivraRecordingWriter> writer,
                                               std::shared_ptr<Vexlo::Logging::ILogger> logger, size_t queue_limit,
                                               std::chrono::milliseconds drain_timeout)
    : m_writer(std::move(writer)), m_logger(std::move(logger)), m_limit(queue_limit > 0 ? queue_limit : 1),
      m_drainTimeout(drain_timeout)
{
    // Read before the thread starts, because Run uses m_name from its first line on.
    m_writer->GetLoggerName(m_name);
    m_worker = std::thread([this] { Run(); });
}

RecordingThreadWrapper::~RecordingThreadWrapper()
{
    {
        std::unique_lock lock(m_mutex);
        // An open batch would hold back the wake-up, so the depth is cleared and the owed wake
        // given before the drain; otherwise a sleeping worker could leave the queue standing until
        // the timeout.
        m_batchDepth = 0;
        WakeOwed();
        if (!m_room.wait_for(lock, m_drainTimeout, [this] { return m_tasks.empty(); })) {
            // Out of time: the data tasks go, the opens and closes still run, so no file is left
            // without its close.
            std::deque<Task> kept;
            for (auto& t : m_tasks) {
                if (t.control) {
                    kept.push_back(std::move(t));
                } else {
                    ++m_dropped;
                }
            }
            m_tasks.swap(kept);
            if (m_logger) {
                m_logger->write(4, m_name + ": the writer did not drain its queue in time; " +
                                       std::to_string(m_dropped) + " queued pings, fixes or flushes were dropped");
            }
            // This second wait has no time limit: it lasts until the worker has taken the kept
            // control tasks.
            m_room.wait(lock, [this] { return m_tasks.empty(); });
        }
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_tasks.clear();
    m_writer.reset();
}

void RecordingThreadWrapper::WakeOwed()
{
    if (m_wakeOwed) {
        m_wakeOwed = false;
        m_wake.notify_one();
    }
}

void RecordingThreadWrapper::Queue(Task task)
{
    {
        std::unique_lock lock(m_mutex);
        // Back-pressure: a full queue holds the caller (control tasks are never held back).
        if (!task.control && m_tasks.size() >= m_limit && !m_stop) {
            WakeOwed(); // the worker must run to make the room
            m_room.wait(lock, [this] { return m_tasks.size() < m_limit || m_stop; });
        }
        m_tasks.push_back(std::move(task));
        // Inside a batch the wake is only noted; a worker that is already awake takes the task
        // without waiting for EndBatch.
        if (m_batchDepth > 0) {
            m_wakeOwed = true;
            return;
        }
    }
    m_wake.notify_one();
}

void RecordingThreadWrapper::BeginBatch()
{
    std::lock_guard lock(m_mutex);
    ++m_batchDepth;
}

void RecordingThreadWrapper::EndBatch()
{
    std::lock_guard lock(m_mutex);
    // With two nested batches the first EndBatch takes the depth from 2 to 1 and wakes nobody; the
    // second reaches 0 and gives the wake.
    if (m_batchDepth > 0 && --m_batchDepth == 0) {
        WakeOwed();
    }
}

uint64_t RecordingThreadWrapper::Wakes() const
{
    std::lock_guard lock(m_mutex);
    return m_wakes;
}

void RecordingThreadWrapper::Run()
{
    SetRoleThreadName(m_name.c_str());
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            if (m_tasks.empty() && !m_stop) {
                m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
                // Counted only when the worker had to wait: tasks found queued after the previous
                // one cost no wake. The wake for the stop counts too.
                ++m_wakes;
            }
            if (m_tasks.empty()) {
                return; // stopped and drained
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set in the same locked step as the pop, so WaitIdle cannot take an empty queue for
            // an idle writer while this task is still to run.
            m_running = true;
        }
        // Room exists once the task is popped, so blocked callers go on while it runs. The notify
        // after the run is for WaitIdle, which also needs m_running to be false.
        m_room.notify_all();
        try {
            task.run(*m_writer);
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            ++m_failed;
            if (m_logger) {
                m_logger->write(4, m_name + ": " + task.name + " failed: " + e.what());
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            ++m_failed;
            if (m_logger) {
                m_logger->write(4, m_name + ": " + task.name + " failed");
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_room.notify_all();
    }
}

void RecordingThreadWrapper::OpenFile()
{
    Queue({[](INivraRecordingWriter& w) { w.OpenFile(); }, true, "OpenFile"});
}

void RecordingThreadWrapper::CloseFile(bool split)
{
    Queue({[split](INivraRecordingWriter& w) { w.CloseFile(split); }, true, "CloseFile"});
}

void RecordingThreadWrapper::PauseFile()
{
    Queue({[](INivraRecordingWriter& w) { w.PauseFile(); }, true, "PauseFile"});
}

void RecordingThreadWrapper::WritePing(PingPtr ping)
{
    Queue({[ping = std::move(ping)](INivraRecordingWriter& w) { w.WritePing(ping); }, false, "WritePing"});
}

void RecordingThreadWrapper::WriteFix(FixPtr fix)
{
    Queue({[fix = std::move(fix)](INivraRecordingWriter& w) { w.WriteFix(fix); }, false, "WriteFix"});
}

void RecordingThreadWrapper::Flush()
{
    Queue({[](INivraRecordingWriter& w) { w.Flush(); }, false, "Flush"});
}

void RecordingThreadWrapper::GetLoggerName(std::string& name)
{
    m_writer->GetLoggerName(name);
}

void RecordingThreadWrapper::OnNewPings()
{
    Queue({[](INivraRecordingWriter& w) { w.OnNewPings(); }, false, "OnNewPings"});
}

void RecordingThreadWrapper::NewSettings()
{
    Queue({[](INivraRecordingWriter& w) { w.NewSettings(); }, true, "NewSettings"});
}

size_t RecordingThreadWrapper::GetQueueSize()
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

size_t RecordingThreadWrapper::QueueRoom()
{
    std::lock_guard lock(m_mutex);
    // Control tasks can push the queue past the limit: with 258 queued and a limit of 256 the
    // subtraction would wrap, so 0 is returned.
    return m_tasks.size() < m_limit ? m_limit - m_tasks.size() : 0;
}

bool RecordingThreadWrapper::WaitForRoom(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    WakeOwed();
    return m_room.wait_for(lock, timeout, [this] { return m_tasks.size() < m_limit || m_stop; });
}

bool RecordingThreadWrapper::WaitForQueueAtMost(size_t limit, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    WakeOwed();
    return m_room.wait_for(lock, timeout, [&] { return m_tasks.size() <= limit; });
}

bool RecordingThreadWrapper::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    WakeOwed();
    return m_room.wait_for(lock, timeout, [&] { return m_tasks.empty() && !m_running; });
}

uint64_t RecordingThreadWrapper::FailedTasks() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

uint64_t RecordingThreadWrapper::DroppedTasks() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

} // namespace Vexlo::Recording
