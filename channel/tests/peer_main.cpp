// Second process for the tests of the shared buffers and the host channel. Runs its arguments
// as a list of steps:
//   shared LOCK / exclusive LOCK   take the lock (kept)
//   unshared                       release the shared hold taken last
//   set EVENT / wait EVENT         set an event / wait for it (exit 3 after 10 s)
//   ring BUFFER ID N SIZE          append N records of SIZE bytes to the ring block with that id,
//                                  each starting with its running number (uint32) from the
//                                  block's current "written" count
//   addblock BUFFER ID SIZE        add a plain block
//   open BUFFER                    construct a reader of the buffer (kept)
//   driver                         serve the channel named by "Prefix" until CMD_EXIT, which
//                                  ends the process with status 8
//   hold                           sleep until killed
//   killat N                       end this process with SIGKILL at the Nth step of the lock
//                                  protocol (counted over everything that follows)
//   cycle LOCK shared|exclusive    take the lock and release it again
//   build BUFFER                   construct a writer of the buffer, add a block, release
//   stress SLOT r|w SEED           random-kill stress worker (stress_board.h) until stopped
#include "channel/child_process.h"
#include "channel/ipc_record_buffer.h"
#include "channel/tests/stress_board.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

namespace {

long g_kill_at = 0;
long g_steps = 0;

// Prints what /proc says of a process: its stat line (state, flags, start time), its command line
// (empty once its memory is gone) and the object files it maps, with their inode numbers.
void print_process(int pid)
{
    for (const char* what : {"stat", "cmdline"}) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/%s", pid, what);
        char buf[512] = {};
        size_t n = 0;
        if (FILE* f = std::fopen(path, "r")) {
            n = std::fread(buf, 1, sizeof buf - 1, f);
            std::fclose(f);
            for (size_t i = 0; i < n; ++i)
                buf[i] = buf[i] == 0 || buf[i] == '\n' ? ' ' : buf[i];
            std::fprintf(stderr, "  %s: %s\n", what, buf);
        } else {
            std::fprintf(stderr, "  %s: unreadable (%s)\n", what, std::strerror(errno));
        }
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/maps", pid);
    if (FILE* f = std::fopen(path, "r")) {
        const char* dir = std::getenv(ipc::kNamespaceEnv);
        char line[512];
        while (std::fgets(line, sizeof line, f))
            if (dir && std::strstr(line, dir))
                std::fprintf(stderr, "  maps: %s", line);
        std::fclose(f);
    }
}

void count_step()
{
    if (++g_steps == g_kill_at)
        kill(getpid(), SIGKILL);
}

// Says on stderr what a stress worker saw when it failed: the board, the lock's record, what /proc
// says of every worker on the board, and the object files (their inode numbers show objects made
// anew).
void explain(const ipc_stress::Board* board, int slot, bool writer, const char* what)
{
    using namespace ipc_stress;
    std::fprintf(stderr, "stress worker %d (pid %d, %s) %s\nboard (pid:hold):", slot, static_cast<int>(getpid()),
                 writer ? "exclusive" : "shared", what);
    for (int s = 0; s < kWorkers; ++s) {
        const uint64_t b = load(board->holder[s]);
        std::fprintf(stderr, " %u:%u", static_cast<unsigned>(b >> 32), static_cast<unsigned>(b & 0xFFFFFFFFu));
    }
    const Vexlo::IpcReadWriteLock lock(kBufferName);
    std::fprintf(stderr, "\nlock: %s\n", lock.Describe().c_str());
    for (int s = 0; s < kWorkers; ++s) {
        const int pid = static_cast<int>(load(board->holder[s]) >> 32);
        std::fprintf(stderr, "worker %d, pid %d:\n", s, pid);
        print_process(pid);
    }
    if (const char* dir = std::getenv(ipc::kNamespaceEnv)) {
        if (DIR* d = opendir(dir)) {
            std::fprintf(stderr, "objects (inode name):");
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    std::fprintf(stderr, " %lu %s;", static_cast<unsigned long>(e->d_ino), e->d_name);
            std::fprintf(stderr, "\n");
            closedir(d);
        }
    }
}

// True when no other worker that can still run holds the lock against this hold (shared holds
// only conflict with an exclusive one); else says what it saw.
bool alone(const ipc_stress::Board* board, int slot, bool writer)
{
    using namespace ipc_stress;
    for (int other = 0; other < kWorkers; ++other) {
        const uint64_t h = load(board->holder[other]);
        const auto hold = static_cast<uint32_t>(h & 0xFFFFFFFFu);
        if (other == slot || hold == kNone || (!writer && hold == kShared))
            continue;
        const int pid = static_cast<int>(h >> 32);
        if (!ended(pid, load(board->started[other]))) {
            char what[96];
            std::snprintf(what, sizeof what, "found worker %d (pid %d) holding %s", other, pid,
                          hold == kExclusive ? "exclusive" : "shared");
            explain(board, slot, writer, what);
            return false;
        }
    }
    return true;
}

// Takes the stress buffer's lock over and over, holding it 0-0.5 ms (a reader every 0.3 s for
// 150 ms), and checks on the board at both ends of each hold that nobody alive holds it against
// this hold. Exit 5: a lock attempt timed out (5 s);
// exit 6: two live holders at once; exit 7: a layout that does not read.
int stress(int slot, bool writer, unsigned seed)
{
    using namespace ipc_stress;
    auto board_map = ipc::FileMapping::Create(kBoardName, sizeof(Board));
    auto stop = ipc::Event::Create(kStopName);
    if (!board_map || !stop)
        return 4;
    auto* board = static_cast<Board*>(board_map->data());
    const uint64_t me = static_cast<uint64_t>(getpid()) << 32;
    ProcStat self;
    if (!read_stat(getpid(), self))
        return 4;
    store(board->started[slot], self.started);
    store(board->holder[slot], me | kNone);
    std::mt19937 random(seed);
    Vexlo::MultiIPCBuffer buffer(kBufferName);
    constexpr int64_t kLongHoldEveryNs = 300000000;
    int64_t next_long_hold_ns = now_ns() + static_cast<int64_t>(random() % kLongHoldEveryNs);
    while (!stop->IsSet()) {
        if (!(writer ? buffer.LockExclusive(5000) : buffer.LockShared(5000)))
            return 5;
        store(board->holder[slot], me | (writer ? kExclusive : kShared));
        if (!alone(board, slot, writer))
            return 6;
        if (writer && random() % 16 == 0) {
            // Now and then a structural change, so that kills also meet new generations. A
            // writer killed inside one must leave a layout that still reads (exit 7).
            try {
                if (buffer.GetBlockCount() < 3)
                    buffer.AddBlock(1, 64, 0);
                else
                    buffer.TruncateBlocks(1);
                for (int b = 0; b < buffer.GetBlockCount(); ++b)
                    buffer.GetBlockData(b)[63] = 1;
            } catch (const std::exception& e) {
                char what[160];
                std::snprintf(what, sizeof what, "met a layout that does not read: %s", e.what());
                explain(board, slot, writer, what);
                return 7;
            }
        }
        // Holds of 0-0.5 ms, half of them none, spent running rather than asleep, so that a kill
        // (which lands when the process next enters the kernel) often meets the lock code.
        const int64_t hold_ns = random() % 2 ? static_cast<int64_t>(random() % 500001) : 0;
        for (const int64_t until = now_ns() + hold_ns; now_ns() < until;) {
        }
        // A reader now and then holds longer than a waiting writer sleeps before it checks
        // whether the holders still live: a lock that took this live reader for dead would let
        // the writer in during the hold.
        if (!writer && now_ns() >= next_long_hold_ns) {
            usleep(Vexlo::IpcReadWriteLock::kHolderCheckMs * 1500);
            next_long_hold_ns = now_ns() + kLongHoldEveryNs;
        }
        // Checked again at the end of the hold: another holder may have come in during it.
        if (!alone(board, slot, writer))
            return 6;
        store(board->holder[slot], me | kNone);
        buffer.Unlock();
        std::atomic_ref<uint64_t>(board->rounds[slot]).fetch_add(1);
        std::atomic_ref<int64_t>(board->last_round_ns[slot]).store(now_ns());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::unique_ptr<Vexlo::IpcReadWriteLock>> locks;
    std::vector<std::unique_ptr<ipc::Event>> events;
    std::vector<std::unique_ptr<CIpcRecordBuffer>> buffers;
    for (int i = 1; i < argc; ++i) {
        const std::string op = argv[i];
        auto arg = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        auto num = [&]() { return std::atoi(arg().c_str()); };
        if (op == "shared" || op == "exclusive") {
            auto l = std::make_unique<Vexlo::IpcReadWriteLock>(arg());
            if (!(op == "shared" ? l->LockShared(10000) : l->LockExclusive(10000)))
                return 3;
            locks.push_back(std::move(l));
        } else if (op == "unshared") {
            if (locks.empty())
                return 2;
            locks.back()->UnlockShared();
        } else if (op == "set") {
            auto e = ipc::Event::Create(arg());
            e->Set();
            events.push_back(std::move(e));
        } else if (op == "wait") {
            auto e = ipc::Event::Create(arg());
            if (e->Wait(10000) != WAIT_OBJECT_0)
                return 3;
            events.push_back(std::move(e));
        } else if (op == "ring") {
            const std::string name = arg();
            const int id = num(), n = num(), size = num();
            auto b = std::make_unique<CIpcRecordBuffer>(name.c_str(), 1);
            auto& m = b->Buffer();
            m.LockExclusive(-1);
            const int block = m.FindBlock(id);
            std::vector<uint8_t> record(static_cast<size_t>(size), 0xEE);
            for (int k = 0; k < n; ++k) {
                const uint32_t seq = m.GetRingWritten(block);
                std::memcpy(record.data(), &seq, sizeof seq);
                m.AddRingRecord(block, record.data(), size);
            }
            m.Unlock();
            buffers.push_back(std::move(b));
        } else if (op == "addblock") {
            const std::string name = arg();
            const int id = num(), size = num();
            auto b = std::make_unique<CIpcRecordBuffer>(name.c_str(), 1);
            b->Lock();
            b->Buffer().AddBlock(id, size, 0);
            std::memset(b->Buffer().GetBlockData(b->Buffer().GetBlockCount() - 1), 0x42, static_cast<size_t>(size));
            b->Unlock();
            buffers.push_back(std::move(b));
        } else if (op == "open") {
            buffers.push_back(std::make_unique<CIpcRecordBuffer>(arg().c_str(), 0));
        } else if (op == "driver") {
            const char* prefix = std::getenv("Prefix");
            if (!prefix)
                return 4;
            CChildProcess channel(prefix);
            for (;;) {
                if (!channel.WaitEventSignalled(EVT_NEW_SETTINGS, 10000))
                    return 3;
                channel.ResetEventByIndex(EVT_NEW_SETTINGS);
                const int code = channel.ReadCommand();
                channel.SignalEvent(EVT_SETTINGS_READ);
                if (code == CMD_EXIT)
                    return 8;
            }
        } else if (op == "killat") {
            g_kill_at = std::atol(arg().c_str());
            Vexlo::SetLockStepHook(count_step);
        } else if (op == "cycle") {
            Vexlo::IpcReadWriteLock l(arg());
            const bool exclusive = arg() == "exclusive";
            if (!(exclusive ? l.LockExclusive(10000) : l.LockShared(10000)))
                return 3;
            if (exclusive)
                l.UnlockExclusive();
            else
                l.UnlockShared();
        } else if (op == "build") {
            CIpcRecordBuffer b(arg().c_str(), 1);
            if (!b.Lock())
                return 3;
            b.Buffer().AddBlock(1, 16, 0);
            b.Unlock();
        } else if (op == "stress") {
            const int slot = num();
            const bool writer = arg() == "w";
            return stress(slot, writer, static_cast<unsigned>(num()));
        } else if (op == "hold") {
            for (;;)
                pause();
        } else {
            return 1;
        }
    }
    return 0;
}
