// Second process for the tests of the named objects. Runs its arguments as a list of steps:
//   mutex NAME         create the mutex and take it (kept until the process ends)
//   set NAME           create the event and set it
//   wait NAME MS       create the event and wait on it; exit status 3 on time-out
//   map NAME SIZE      create the mapping (kept) and fill it with 0x5A when new
//   hold               sleep until killed
// The folder comes from the environment, as in the parent.
#include "platform/ipc/objects.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::unique_ptr<ipc::Mutex>> mutexes;
    std::vector<std::unique_ptr<ipc::Event>> events;
    std::vector<std::unique_ptr<ipc::FileMapping>> maps;
    for (int i = 1; i < argc; ++i) {
        const std::string op = argv[i];
        auto arg = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (op == "mutex") {
            auto m = ipc::Mutex::Create(arg());
            if (!m || m->Wait(INFINITE) == WAIT_FAILED)
                return 2;
            mutexes.push_back(std::move(m));
        } else if (op == "set") {
            auto e = ipc::Event::Create(arg());
            if (!e)
                return 2;
            e->Set();
            events.push_back(std::move(e));
        } else if (op == "wait") {
            auto e = ipc::Event::Create(arg());
            const DWORD ms = static_cast<DWORD>(std::strtoul(arg(), nullptr, 10));
            if (!e)
                return 2;
            if (e->Wait(ms) != WAIT_OBJECT_0)
                return 3;
            events.push_back(std::move(e));
        } else if (op == "map") {
            const char* name = arg();
            auto m = ipc::FileMapping::Create(name, std::strtoul(arg(), nullptr, 10));
            if (!m)
                return 2;
            if (!m->existed())
                std::memset(m->data(), 0x5A, m->size());
            maps.push_back(std::move(m));
        } else if (op == "hold") {
            for (;;)
                pause();
        } else {
            return 1;
        }
    }
    return 0;
}
