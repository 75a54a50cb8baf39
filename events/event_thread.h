// The common frame of the two event threads (the event-database writer and the fired-event
// monitor): a worker thread with the four commands below. The owner posts them through Post,
// which also queues the code in order, so that a thread that finds several commands pending
// carries them out in the order they were posted (a pending Stop and Record end in the state of
// the later one), not lowest code first.
#pragma once

#include "channel/worker_thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

enum EventThreadCommand { kEventRecord = 0, kEventStop = 1, kEventPause = 2, kEventSettings = 3, kEventCommandCount = 4 };

class CEventThread : public CWorkerThread {
public:
    // `role` names the thread ("EventIO", "EventMonitor").
    explicit CEventThread(const char* role);
    ~CEventThread() override = default;

    // The worker thread's own set-up, then the thread's name from its role.
    BOOL InitInstance() override;

    // Owner: queues the command and posts it; false when the thread did not acknowledge it
    // within 1000 ms (it is still carried out when the thread next looks).
    bool Post(EventThreadCommand command);
    // Starts the thread.
    bool Start();
    // Any thread: new work for the thread (fired events queued, new results): its wait ends
    // without a command and it makes a pass.
    void Wake();
    // Passes made (waits for work ended), for tests: an idle thread makes few.
    uint64_t Passes() const { return m_passes.load(); }

protected:
    // Worker: waits up to `timeout_ms` for a posted command, a Wake, the stop request or
    // `watched` being set (not reset here; may be null), then carries out every queued command
    // in the order posted through OnCommand. A Wake that comes during the pass that follows
    // makes the next wait return at once: none is lost.
    void TakeCommands(DWORD timeout_ms, ipc::Event* watched = nullptr);
    virtual void OnCommand(EventThreadCommand command) = 0;

private:
    const char* m_role;
    std::unique_ptr<ipc::Event> m_wake;
    std::atomic<uint64_t> m_passes{0};
    std::mutex m_orderLock;
    std::deque<EventThreadCommand> m_order;
};
