/*
 * Checks CCriticalSection directly and through CSingleLock. Other threads try the lock while the
 * main thread holds it, and each is joined before its result is read, so the steps run in a fixed
 * order.
 */
#include "platform/mfc/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CriticalSection, ReentrantAndExclusiveBetweenThreads)
{
    CCriticalSection section;
    ASSERT_TRUE(section.Lock());
    ASSERT_TRUE(section.Lock()); // the same thread again
    // -1 is neither TRUE nor FALSE, so a thread that stored nothing would be noticed.
    std::atomic<int> other_result{-1};
    std::thread([&] { other_result = section.Lock(0); }).join();
    EXPECT_EQ(other_result, FALSE);
    std::thread([&] { other_result = section.Lock(20); }).join(); // gives up after 20 ms
    EXPECT_EQ(other_result, FALSE);
    section.Unlock();
    std::thread([&] { other_result = section.Lock(0); }).join();
    EXPECT_EQ(other_result, FALSE); // still held once
    section.Unlock();
    std::thread([&] {
        other_result = section.Lock(0);
        if (other_result) {
            // The lock belongs to the thread that took it, so it is released before that thread
            // ends.
            section.Unlock();
        }
    }).join();
    EXPECT_EQ(other_result, TRUE);
    EXPECT_TRUE(section.IsKindOf(RUNTIME_CLASS(CSyncObject)));
}

TEST(CriticalSection, SingleLockReleasesAtScopeEnd)
{
    CCriticalSection section;
    // This is a plain int on purpose: the total of 20000 relies on the lock alone.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            CSingleLock lock(&section, TRUE);
            EXPECT_TRUE(lock.IsLocked());
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    // Without the second argument the object starts out not holding the lock.
    CSingleLock lock(&section);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(lock.Lock(0));
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
}

} // namespace
