// The named objects between processes: wake-ups, a killed owner, files a killed process left.
#include "platform/ipc/objects.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

namespace {

using Processes = ipc_test::PrivateFolder;
using ipc_test::Peer;

TEST_F(Processes, EventsWakeAcrossProcessesBothWays)
{
    auto go = ipc::Event::Create("go");
    auto idle = ipc::Event::Create("idle");
    auto done = ipc::Event::Create("done");
    Peer peer(ipc_test::peer_path(), {"wait", "go", "10000", "set", "done", "hold"});
    ipc::Event* both[] = {idle.get(), done.get()};
    EXPECT_EQ(ipc::WaitForEvents(both, 2, 30), WAIT_TIMEOUT);
    go->Set();
    EXPECT_EQ(ipc::WaitForEvents(both, 2, 10000), WAIT_OBJECT_0 + 1);

    Peer timing_out(ipc_test::peer_path(), {"wait", "never", "20"});
    EXPECT_EQ(timing_out.join(), 3);
}

TEST_F(Processes, MutexOfAKilledProcessIsAbandonedToTheNextWaiter)
{
    auto ready = ipc::Event::Create("ready");
    Peer peer(ipc_test::peer_path(), {"mutex", "owned", "set", "ready", "hold"});
    ASSERT_EQ(ready->Wait(10000), WAIT_OBJECT_0);
    auto m = ipc::Mutex::Create("owned");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->existed());
    EXPECT_EQ(m->Wait(0), WAIT_TIMEOUT);
    peer.kill_now();
    EXPECT_EQ(m->Wait(10000), WAIT_ABANDONED);
    EXPECT_TRUE(m->Release());
    EXPECT_EQ(m->Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(m->Release());
}

TEST_F(Processes, NothingIsLeftAfterAKilledProcess)
{
    {
        auto ready = ipc::Event::Create("ready");
        Peer peer(ipc_test::peer_path(), {"map", "orphan", "64", "mutex", "lonely", "set", "ready", "hold"});
        ASSERT_EQ(ready->Wait(10000), WAIT_OBJECT_0);
        auto shared = ipc::FileMapping::Create("orphan", 8);
        ASSERT_TRUE(shared);
        EXPECT_TRUE(shared->existed());
        EXPECT_EQ(shared->size(), 64u);
        EXPECT_EQ(static_cast<unsigned char*>(shared->data())[63], 0x5A);
        peer.kill_now();
        // The killed process held "lonely" alone: its file has no holder left.
        EXPECT_EQ(files().size(), 3u);
        EXPECT_EQ(ipc::remove_stale_objects(), 1);
        EXPECT_EQ(files().size(), 2u);
    }
    // This process closed the rest: the last closer removes.
    EXPECT_TRUE(files().empty());

    // A name whose every holder died is fresh for the next opener.
    auto ready = ipc::Event::Create("ready");
    Peer again(ipc_test::peer_path(), {"map", "fresh", "16", "mutex", "fresh", "set", "ready", "hold"});
    ASSERT_EQ(ready->Wait(10000), WAIT_OBJECT_0);
    again.kill_now();
    auto m = ipc::Mutex::Create("fresh");
    auto f = ipc::FileMapping::Create("fresh", 8);
    ASSERT_TRUE(m && f);
    EXPECT_FALSE(m->existed());
    EXPECT_FALSE(f->existed());
    EXPECT_EQ(f->size(), 8u);
    EXPECT_EQ(m->Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(m->Release());
}

// What a killed process held alone stays behind until somebody sweeps: the last handle a process
// closes in the folder does, so that the last process out leaves nothing.
TEST_F(Processes, TheLastHandleClosedSweepsWhatKilledProcessesLeft)
{
    {
        auto ready = ipc::Event::Create("ready");
        Peer peer(ipc_test::peer_path(), {"mutex", "lonely", "set", "ready", "hold"});
        ASSERT_EQ(ready->Wait(10000), WAIT_OBJECT_0);
        peer.kill_now();
        EXPECT_EQ(files().size(), 2u);
    }
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
}

} // namespace
