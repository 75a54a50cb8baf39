/*
 * Checks the life of a CWinThread: suspended start, resume, the order of its hooks, exit code and
 * self-deletion. CountingThread records the hooks it passes through and stays in Run until the
 * test sets m_stop.
 */
#include "platform/mfc/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CountingThread : public CWinThread {
public:
    explicit CountingThread(bool init_ok, std::atomic<int>* destroyed = nullptr)
        : m_initOk(init_ok), m_destroyed(destroyed)
    {
    }
    ~CountingThread() override
    {
        if (m_destroyed) {
            ++*m_destroyed;
        }
    }
    BOOL InitInstance() override
    {
        // Each hook appends a digit, 1 for InitInstance, 2 for Run and 3 for ExitInstance, so a
        // full run reads 123.
        m_order = m_order * 10 + 1;
        return m_initOk;
    }
    int Run() override
    {
        m_order = m_order * 10 + 2;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // 2 from ExitInstance plus 40 gives 42, which shows that the result of Run becomes the
        // exit code.
        return ExitInstance() + 40;
    }
    int ExitInstance() override
    {
        m_order = m_order * 10 + 3;
        return 2;
    }

    bool m_initOk;
    std::atomic<int>* m_destroyed;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_order{0};
};

TEST(WinThread, RunsInitRunExitAndReportsTheExitCode)
{
    CountingThread t(true);
    // The object lives on the stack, so the thread must not delete it.
    t.m_bAutoDelete = FALSE;
    ASSERT_TRUE(t.CreateThread(CREATE_SUSPENDED));
    EXPECT_NE(t.m_hThread, nullptr);
    EXPECT_NE(t.m_nThreadID, 0u);
    EXPECT_FALSE(t.CreateThread()); // one thread per object
    EXPECT_FALSE(t.WaitForExit(20));
    EXPECT_EQ(t.m_order, 0); // still suspended
    // ResumeThread returns the earlier suspend state: 1 the first time, 0 once the thread is
    // running.
    EXPECT_EQ(t.ResumeThread(), 1u);
    EXPECT_EQ(t.ResumeThread(), 0u);
    EXPECT_FALSE(t.WaitForExit(20));
    EXPECT_EQ(t.GetExitCode(), STILL_ACTIVE);
    t.m_stop = true;
    ASSERT_TRUE(t.WaitForExit(INFINITE));
    EXPECT_EQ(t.m_order, 123);
    EXPECT_EQ(t.GetExitCode(), 42u);

    CountingThread refused(false);
    refused.m_bAutoDelete = FALSE;
    ASSERT_TRUE(refused.CreateThread());
    ASSERT_TRUE(refused.WaitForExit(INFINITE));
    EXPECT_EQ(refused.m_order, 13); // no Run after a failed InitInstance
    EXPECT_EQ(refused.GetExitCode(), 2u);
}

TEST(WinThread, AutoDeleteFreesTheObject)
{
    std::atomic<int> destroyed{0};
    auto* t = new CountingThread(true, &destroyed);
    // Stop is set before the start because the object may already be gone when CreateThread
    // returns. From there on the test touches just its own counter, polling for about five seconds
    // at least.
    t->m_stop = true;
    ASSERT_TRUE(t->CreateThread());
    for (int i = 0; i < 5000 && destroyed == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(destroyed, 1);
}

} // namespace
