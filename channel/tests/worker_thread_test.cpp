/*
 * Checks how a worker thread takes, acknowledges and refuses numbered commands, and how it stops.
 * The test thread posts commands, while the recorder's loop stays behind a gate event until the
 * test opens it, then notes each command it takes under the lock that the test also uses to read
 * them.
 */
#include "channel/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Takes commands after the gate opens and records them in order.
class Recorder : public CWorkerThread {
public:
    explicit Recorder(int commands) : CWorkerThread(0)
    {
        for (int i = 0; i < commands; ++i)
            AddCommandEvent();
        gate = ipc::Event::Create("");
    }
    // Stops the thread while the gate, the list and this class's MainLoop still exist; the base
    // destructor would run too late for that.
    ~Recorder() override { Stop(); }
    void MainLoop() override
    {
        // The short wait lets the loop return to Run, which looks for the stop event between
        // rounds.
        if (gate->Wait(10) != WAIT_OBJECT_0)
            return;
        int command = -1;
        if (WaitForCommand(command, 10)) {
            CSingleLock lock(&m_csSection, TRUE);
            taken.push_back(command);
        }
        ++loops;
    }
    std::vector<int> Taken()
    {
        CSingleLock lock(&m_csSection, TRUE);
        return taken;
    }
    std::unique_ptr<ipc::Event> gate;
    std::atomic<int> loops{0};

private:
    std::vector<int> taken;
};

TEST(WorkerThread, CommandsPendingTogetherAreTakenLowestFirst)
{
    Recorder worker(3);
    ASSERT_TRUE(worker.CreateThread());
    // The worker is not looking: both posters give up after 1000 ms, the commands stay set.
    bool posted[2] = {true, true};
    std::thread first([&] { posted[0] = worker.PostCommand(2); });
    std::thread second([&] { posted[1] = worker.PostCommand(1); });
    first.join();
    second.join();
    EXPECT_FALSE(posted[0]);
    EXPECT_FALSE(posted[1]);
    worker.gate->Set();
    while (worker.Taken().size() < 2)
        std::this_thread::yield();
    // The order follows the command numbers, whichever thread posted first.
    EXPECT_EQ(worker.Taken(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(worker.PostCommand(3));
    EXPECT_FALSE(worker.PostCommand(-1));
}

TEST(WorkerThread, AcknowledgedCommandAndStopWhileWaiting)
{
    Recorder worker(1);
    worker.gate->Set();
    ASSERT_TRUE(worker.CreateThread());
    EXPECT_TRUE(worker.PostCommand(0));
    // Further rounds that time out without a command must add nothing to the list.
    while (worker.loops.load() < 3)
        std::this_thread::yield();
    worker.Stop(); // the loop is inside a 10 ms wait
    EXPECT_EQ(worker.Taken(), (std::vector<int>{0}));

    EXPECT_TRUE(worker.IsKindOf(RUNTIME_CLASS(CWinThread)));
    EXPECT_STREQ(RUNTIME_CLASS(CWorkerThread)->m_lpszClassName, "CWorkerThread");

    Recorder none(0);
    EXPECT_FALSE(none.PostCommand(0));
}

} // namespace
