// Shared memory and the reader/writer lock across threads and processes.
#include "channel/shared_memory.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lock = ipc_test::PrivateFolder;
using ipc_test::Peer;

TEST_F(Lock, MappingOfSizeZeroIsNothingAndTheFirstCreatorFixesSizeAndContents)
{
    Vexlo::SharedMemory none("zero", 0, 0, nullptr);
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_TRUE(files().empty());

    const char first[] = "first";
    const char second[] = "second!";
    Vexlo::SharedMemory a("mem", sizeof first, 0, first);
    Vexlo::SharedMemory b("mem", sizeof second, 0, second);
    ASSERT_NE(b.GetData(), nullptr);
    EXPECT_TRUE(b.Existed());
    EXPECT_EQ(b.GetSize(), sizeof first);
    EXPECT_STREQ(static_cast<const char*>(b.GetData()), "first");
    a.Close();
    b.Close();
    EXPECT_TRUE(files().empty()); // the creation mutex went with its last handle, too
}

TEST_F(Lock, ReadersShareWritersExcludeAndTimeOut)
{
    Vexlo::IpcReadWriteLock r1("L"), r2("L"), w("L");
    ASSERT_TRUE(r1.LockShared(-1));
    ASSERT_TRUE(r2.LockShared(0));
    EXPECT_EQ(r1.ReaderCount(), 2);
    EXPECT_TRUE(r1.IsLockedShared() && !r1.IsLockedExclusive() && r1.IsLocked());
    EXPECT_FALSE(w.LockExclusive(20));
    EXPECT_FALSE(w.IsLocked());
    EXPECT_EQ(r1.ReaderCount(), 2); // a failed lock leaves the count as it was
    r1.UnlockShared();
    r2.UnlockShared();
    EXPECT_FALSE(r2.IsLocked());
    ASSERT_TRUE(w.LockExclusive(0));
    EXPECT_TRUE(w.IsLockedExclusive());
    EXPECT_FALSE(r1.LockShared(20));
    EXPECT_EQ(r1.ReaderCount(), 0);
    w.UnlockExclusive();
    {
        Vexlo::SharedLockGuard g(r1, 0);
        EXPECT_TRUE(g.IsLocked());
        Vexlo::ExclusiveLockGuard x(w, 10);
        EXPECT_FALSE(x.IsLocked());
    }
    Vexlo::ExclusiveLockGuard x(w, 0);
    EXPECT_TRUE(x.IsLocked());
}

TEST_F(Lock, AWaitingWriterKeepsNewReadersOut)
{
    Vexlo::IpcReadWriteLock inside("L"), later("L");
    ASSERT_TRUE(inside.LockShared(-1));
    std::atomic<bool> writer_got{false};
    std::thread writer([&] {
        Vexlo::IpcReadWriteLock w("L");
        if (w.LockExclusive(10000)) {
            writer_got = true;
            w.UnlockExclusive();
        }
    });
    // The writer owns the turnstile while it waits for the reader inside: a new reader times out.
    bool later_got = true;
    for (int i = 0; i < 5000 && later_got; ++i) {
        later_got = later.LockShared(10);
        if (later_got) {
            later.UnlockShared(); // the writer had not yet reached the turnstile
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_FALSE(later_got);
    EXPECT_FALSE(writer_got);
    inside.UnlockShared();
    writer.join();
    EXPECT_TRUE(writer_got);
    EXPECT_TRUE(later.LockShared(0));
    later.UnlockShared();
}

TEST_F(Lock, TheLastReaderHandsBackWhatAnotherProcessTook)
{
    Vexlo::IpcReadWriteLock mine("L"), writer("L");
    ASSERT_TRUE(mine.LockShared(-1)); // first reader: takes the resource
    auto in = ipc::Event::Create("in");
    auto go = ipc::Event::Create("go");
    auto out = ipc::Event::Create("out");
    Peer peer(ipc_test::peer_path(), {"shared", "L", "set", "in", "wait", "go", "unshared", "set", "out", "hold"});
    ASSERT_EQ(in->Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(mine.ReaderCount(), 2);
    mine.UnlockShared();
    EXPECT_FALSE(writer.LockExclusive(20));
    go->Set();
    ASSERT_EQ(out->Wait(10000), WAIT_OBJECT_0);
    EXPECT_TRUE(writer.LockExclusive(0));
    writer.UnlockExclusive();
}

// A process killed while it holds the lock must not block the others.
TEST_F(Lock, AHolderKilledInsideTheLockIsHandedBack)
{
    const struct {
        const char* hold;
        bool exclusive;
    } cases[] = {{"exclusive", true}, {"shared", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold);
        auto ready = ipc::Event::Create("ready");
        ready->Reset();
        Vexlo::IpcReadWriteLock reader("L"), writer("L");
        Peer peer(ipc_test::peer_path(), {c.hold, "L", "set", "ready", "hold"});
        ASSERT_EQ(ready->Wait(10000), WAIT_OBJECT_0);
        EXPECT_FALSE(writer.LockExclusive(30));
        if (c.exclusive) {
            EXPECT_FALSE(reader.LockShared(30));
        }
        peer.kill_now();
        ASSERT_TRUE(writer.LockExclusive(10000));
        writer.UnlockExclusive();
        ASSERT_TRUE(reader.LockShared(10000));
        EXPECT_EQ(reader.ReaderCount(), 1);
        reader.UnlockShared();
        EXPECT_EQ(reader.ReaderCount(), 0);
        ASSERT_TRUE(writer.LockExclusive(0));
        writer.UnlockExclusive();
    }
}

TEST_F(Lock, AWriterKilledWhileWaitingTakesNothingWithIt)
{
    Vexlo::IpcReadWriteLock inside("L"), later("L"), writer("L");
    ASSERT_TRUE(inside.LockShared(-1));
    Peer peer(ipc_test::peer_path(), {"exclusive", "L", "hold"});
    // Once the peer waits for the resource it owns the turnstile: a new reader times out.
    bool later_got = true;
    for (int i = 0; i < 5000 && later_got; ++i) {
        later_got = later.LockShared(10);
        if (later_got) {
            later.UnlockShared();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_FALSE(later_got);
    peer.kill_now();
    ASSERT_TRUE(later.LockShared(10000)); // the abandoned turnstile lets readers in again
    EXPECT_EQ(later.ReaderCount(), 2);
    later.UnlockShared();
    EXPECT_FALSE(writer.LockExclusive(30)); // the reader inside still holds the resource
    inside.UnlockShared();
    ASSERT_TRUE(writer.LockExclusive(10000));
    EXPECT_FALSE(later.LockShared(0));
    writer.UnlockExclusive();
}

// Every step of the lock protocol is a point at which a process may be killed. A peer is killed
// at each step in turn (also inside a buffer's constructor, which waits without time limit); the
// others must still get the lock, shared and exclusive, with the reader count right.
TEST_F(Lock, NoKillPointLosesTheLock)
{
    const struct {
        const char* name;
        std::vector<std::string> ops;
    } cases[] = {
        {"shared hold", {"cycle", "K", "shared"}},
        {"exclusive hold", {"cycle", "K", "exclusive"}},
        {"buffer construction and change", {"build", "KB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lock_name = c.ops[1];
        Vexlo::IpcReadWriteLock reader(lock_name), writer(lock_name);
        int steps = 0;
        for (int n = 1; n < 200; ++n) {
            std::vector<std::string> args = {"killat", std::to_string(n)};
            args.insert(args.end(), c.ops.begin(), c.ops.end());
            const int status = Peer(ipc_test::peer_path(), args).join_within(20000);
            if (status == 0) {
                steps = n - 1; // it ran past its last step
                break;
            }
            ASSERT_EQ(status, -1) << "step " << n; // killed, not failed
            ASSERT_TRUE(writer.LockExclusive(5000)) << "step " << n;
            writer.UnlockExclusive();
            ASSERT_TRUE(reader.LockShared(5000)) << "step " << n;
            EXPECT_EQ(reader.ReaderCount(), 1) << "step " << n;
            reader.UnlockShared();
            EXPECT_EQ(reader.ReaderCount(), 0) << "step " << n;
        }
        EXPECT_GT(steps, 5);
    }
    // A buffer's constructor takes the lock without time limit: it must still come back.
    EXPECT_EQ(Peer(ipc_test::peer_path(), {"build", "KB"}).join_within(20000), 0);
}

} // namespace
