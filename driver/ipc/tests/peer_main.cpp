// Second process for the tests of the shared buffers and the host channel. Runs its arguments
// as a list of steps:
//   shared LOCK / exclusive LOCK   take the lock (kept)
//   unshared                       release the shared hold taken last
//   set EVENT / wait EVENT         set an event / wait for it (exit 3 after 10 s)
//   ring BUFFER ID N SIZE          append N records of SIZE bytes to the ring block with that id,
//                                  each starting with its running number (uint32) from the
//                                  block's current "written" count
//   addblock BUFFER ID SIZE        add a plain block
//   driver                         serve the channel named by "Prefix" until CMD_EXIT, which
//                                  ends the process with status 8
//   hold                           sleep until killed
#include "driver/ipc/child_process.h"
#include "driver/ipc/ipc_record_buffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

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
            auto b = std::make_unique<CIpcRecordBuffer>(name, 1);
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
            auto b = std::make_unique<CIpcRecordBuffer>(name, 1);
            b->Lock();
            b->Buffer().AddBlock(id, size, 0);
            std::memset(b->Buffer().GetBlockData(b->Buffer().GetBlockCount() - 1), 0x42, static_cast<size_t>(size));
            b->Unlock();
            buffers.push_back(std::move(b));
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
        } else if (op == "hold") {
            for (;;)
                pause();
        } else {
            return 1;
        }
    }
    return 0;
}
