// Random-kill stress of the cross-process lock: two writers and two readers on one shared buffer,
// one of them killed (SIGKILL) at a random moment over and over and replaced at once. The lock
// must never be lost (every lock attempt has 5 s), never be held twice, and the survivors must
// keep going; at the end every worker stops when told and nothing is left in the object folder.
//
// VEXLO_IPC_STRESS_KILLS (default 40) and VEXLO_IPC_STRESS_ROUNDS (default 1) make it longer.
//
// A worker killed while it held may still be on the board, as a holder, when the next holder
// looks; so may one killed as the last process that had the lock objects open, whose objects
// the next opener makes anew. Neither can run again: the workers check for holders that can.
#include "channel/tests/stress_board.h"
#include "platform/ipc/objects.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Stress = ipc_test::PrivateFolder;
using ipc_test::Peer;
using namespace ipc_stress;

int env_number(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// A worker makes a round every few ms; one that makes none for as long as its lock attempts may
// last (a loaded machine can keep a reader out behind the writers for a second or more) has
// stalled.
constexpr int64_t kStallNs = 5000000000LL;
// A replaced worker first has to start (a sanitized program on a loaded machine).
constexpr int64_t kStartNs = 10000000000LL;

struct Worker {
    std::unique_ptr<Peer> peer;
    int64_t started_ns = 0;
    uint64_t rounds_at_start = 0;
};

TEST_F(Stress, RandomKillsNeverLoseTheLock)
{
    const int kills = env_number("VEXLO_IPC_STRESS_KILLS", 40);
    const int rounds = env_number("VEXLO_IPC_STRESS_ROUNDS", 1);
    std::mt19937 random(12345);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto board_map = ipc::FileMapping::Create(kBoardName, sizeof(Board));
        auto stop = ipc::Event::Create(kStopName);
        ASSERT_TRUE(board_map && stop);
        auto* board = static_cast<Board*>(board_map->data());
        Worker workers[kWorkers];
        auto spawn = [&](int slot) {
            workers[slot].started_ns = now_ns();
            workers[slot].rounds_at_start = std::atomic_ref<uint64_t>(board->rounds[slot]).load();
            workers[slot].peer = std::make_unique<Peer>(
                ipc_test::peer_path(), std::vector<std::string>{"stress", std::to_string(slot), slot < 2 ? "w" : "r",
                                                        std::to_string(random())});
        };
        // Fails the test when a worker ended by itself (a lost or doubled lock) or stalled.
        auto check = [&](int64_t now) {
            for (int slot = 0; slot < kWorkers; ++slot) {
                Worker& w = workers[slot];
                int status = 0;
                if (!w.peer->running(status)) {
                    ADD_FAILURE() << "worker " << slot << " ended with " << status
                                  << (status == 5   ? " (lock time-out)"
                                      : status == 6 ? " (two holders)"
                                      : status == 7 ? " (a layout that does not read)"
                                                    : "");
                    return false;
                }
                const uint64_t done = std::atomic_ref<uint64_t>(board->rounds[slot]).load();
                const int64_t last = std::atomic_ref<int64_t>(board->last_round_ns[slot]).load();
                const bool began = done > w.rounds_at_start;
                const int64_t since = now - (began ? std::max(last, w.started_ns) : w.started_ns);
                if (since > (began ? kStallNs : kStartNs)) {
                    ADD_FAILURE() << "worker " << slot << " made no round for " << since / 1000000 << " ms";
                    return false;
                }
            }
            return true;
        };
        for (int slot = 0; slot < kWorkers; ++slot)
            spawn(slot);
        int kills_holding = 0;
        for (int k = 0; k < kills; ++k) {
            const int64_t until = now_ns() + static_cast<int64_t>(random() % 40000000);
            while (now_ns() < until) {
                ASSERT_TRUE(check(now_ns())) << "after " << k << " kills";
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            // Kill only workers that got going: on a loaded machine a replacement can take longer
            // to start than the pause between kills, and killing it again shows nothing.
            std::vector<int> going;
            for (;;) {
                for (int slot = 0; slot < kWorkers; ++slot) {
                    if (std::atomic_ref<uint64_t>(board->rounds[slot]).load() > workers[slot].rounds_at_start)
                        going.push_back(slot);
                }
                if (!going.empty())
                    break;
                ASSERT_TRUE(check(now_ns())) << "after " << k << " kills";
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            const int victim = going[random() % going.size()];
            workers[victim].peer->kill_now();
            if ((load(board->holder[victim]) & 0xFFFFFFFFu) != kNone)
                ++kills_holding;
            spawn(victim);
        }
        // Some of the kills must have met a holder, or the test shows nothing.
        EXPECT_GT(kills_holding, 0);
        std::printf("round %d: %d kills, %d of them of a holder\n", round, kills, kills_holding);
        // The survivors and the replacements all get going again.
        const int64_t settle = now_ns();
        for (;;) {
            ASSERT_TRUE(check(now_ns()));
            bool all = true;
            for (int slot = 0; slot < kWorkers; ++slot)
                all = all && std::atomic_ref<uint64_t>(board->rounds[slot]).load() > workers[slot].rounds_at_start;
            if (all)
                break;
            ASSERT_LT(now_ns() - settle, kStartNs) << "not every worker got going after the last kill";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop->Set();
        for (int slot = 0; slot < kWorkers; ++slot)
            EXPECT_EQ(workers[slot].peer->join_within(10000), 0) << "worker " << slot << " did not stop";
        board_map.reset();
        stop.reset();
        EXPECT_TRUE(files().empty()) << "left in the object folder: " << ::testing::PrintToString(files());
    }
}

} // namespace
