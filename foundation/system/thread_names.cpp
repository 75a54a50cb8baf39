/*
 * Sets and reads thread names through the comm files under /proc, and keeps the full text in a map
 * because the kernel stores only a cut one. Reading compares the cut form of the kept name with
 * the kernel's to decide which of the two to return.
 */
#include "foundation/system/thread_names.h"

#include <fstream>
#include <map>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::map<uint32_t, std::string> g_names;

std::string comm_path(uint32_t thread_id)
{
    return "/proc/self/task/" + std::to_string(thread_id) + "/comm";
}

// Cuts to at most 15 bytes without splitting a UTF-8 character.
std::string kernel_name(const std::string& name)
{
    if (name.size() <= 15) {
        return name;
    }
    size_t cut = 15;
    // Steps back over continuation bytes: after 14 ASCII bytes, a two-byte character would be
    // split at 15, so the cut moves to 14.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

} // namespace

uint32_t GetCurrentThreadIdValue()
{
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

bool SetThreadName(uint32_t thread_id, const std::string& name)
{
    std::ofstream comm(comm_path(thread_id));
    if (!comm) {
        return false;
    }
    comm << kernel_name(name);
    comm.close();
    // Closing flushes the buffer, so a failed write shows only here. The map is changed only after
    // this check.
    if (!comm) {
        return false;
    }
    std::lock_guard guard(g_lock);
    g_names[thread_id] = name;
    return true;
}

std::string GetThreadName(uint32_t thread_id)
{
    std::ifstream comm(comm_path(thread_id));
    if (!comm) {
        return std::string();
    }
    std::string kernel;
    std::getline(comm, kernel);
    std::lock_guard guard(g_lock);
    const auto it = g_names.find(thread_id);
    // A name changed elsewhere since (the kernel's differs from ours) wins.
    if (it != g_names.end() && kernel_name(it->second) == kernel) {
        return it->second;
    }
    return kernel;
}
