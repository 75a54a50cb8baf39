#include "cad/engine/engine_model.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace Vexlo::TmEngine {

namespace {

// The contexts of the process, each with its engine. A thread's selection names a handle, never
// an engine: an engine is reached through the table, so a handle that was destroyed (or dropped
// by reset_engine) falls back to the default engine instead of a freed one.
struct context_table {
    std::mutex mutex;
    std::map<int32_t, std::unique_ptr<Engine>> engines;
    int32_t serial = 0;
    Engine default_engine;
};

context_table& table()
{
    static context_table t;
    return t;
}

// Bumped whenever a context goes, so that a thread's cached engine is looked up again.
std::atomic<uint64_t> g_generation{1};

struct thread_selection {
    int32_t context = 0;
    Engine* cached = nullptr;
    uint64_t generation = 0;
};

thread_selection& selection()
{
    thread_local thread_selection s;
    return s;
}

} // namespace

Engine& engine()
{
    thread_selection& s = selection();
    if (s.context == 0) {
        return table().default_engine;
    }
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    if (s.cached != nullptr && s.generation == generation) {
        return *s.cached;
    }
    context_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.engines.find(s.context);
    if (it == t.engines.end()) {
        s.context = 0;
        s.cached = nullptr;
        return t.default_engine;
    }
    s.cached = it->second.get();
    s.generation = generation;
    return *s.cached;
}

Project* current()
{
    return engine().project.get();
}

int32_t create_context()
{
    context_table& t = table();
    int32_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        handle = ++t.serial;
        t.engines.emplace(handle, std::make_unique<Engine>());
    }
    select_context(handle);
    return handle;
}

bool destroy_context(int32_t context)
{
    context_table& t = table();
    std::unique_ptr<Engine> gone;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto it = t.engines.find(context);
        if (it == t.engines.end()) {
            return false;
        }
        gone = std::move(it->second);
        t.engines.erase(it);
        g_generation.fetch_add(1, std::memory_order_acq_rel);
    }
    thread_selection& s = selection();
    if (s.context == context) {
        s = thread_selection{};
    }
    return true;
}

bool select_context(int32_t context)
{
    thread_selection& s = selection();
    if (context == 0) {
        s = thread_selection{};
        return true;
    }
    // Every call of a project object selects its context: the usual case, the context selected
    // already, takes no lock.
    if (context == s.context && s.cached != nullptr && s.generation == g_generation.load(std::memory_order_acquire)) {
        return true;
    }
    context_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.engines.find(context);
    if (it == t.engines.end()) {
        return false;
    }
    s.context = context;
    s.cached = it->second.get();
    s.generation = g_generation.load(std::memory_order_acquire);
    return true;
}

int32_t selected_context()
{
    engine(); // drops a handle that no longer exists
    return selection().context;
}

void reset_engine()
{
    context_table& t = table();
    std::map<int32_t, std::unique_ptr<Engine>> gone;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        gone.swap(t.engines);
        g_generation.fetch_add(1, std::memory_order_acq_rel);
        Engine& e = t.default_engine;
        e.project.reset();
        e.polysegs.clear();
        e.next_polyseg = 1;
    }
    selection() = thread_selection{};
}

} // namespace Vexlo::TmEngine
