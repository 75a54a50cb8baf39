// A shared buffer whose layout another process wrote, for the fuzz targets of the buffer and of
// its readers: the input becomes the whole data mapping (header, descriptors, data) of a buffer
// that this run writes, in an object folder of the run's own.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "platform/ipc/namespace.h"
#include "platform/ipc/objects.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ipc_fuzz {

inline std::string g_folder;
inline CIpcRecordBuffer* g_buffer = nullptr;

inline void clean_up()
{
    delete g_buffer;
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

// Each run has its own object folder "vexlo-ipc-fuzz-XXXXXX" beside the default one, holding an
// "owner" file that the run keeps locked. A run that crashed could not remove its folder: every
// run first removes the folders whose owner lock nobody holds (or that never got an owner file
// and are older than a minute).
inline std::string make_folder()
{
    namespace fs = std::filesystem;
    const fs::path base = fs::path(ipc::default_namespace_dir()).parent_path();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        if (entry.path().filename().string().rfind("vexlo-ipc-fuzz-", 0) != 0)
            continue;
        const int fd = ::open((entry.path() / "owner").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        if (fd >= 0) {
            stale = flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else {
            std::error_code time_ec;
            const auto written = fs::last_write_time(entry.path(), time_ec);
            stale = !time_ec && fs::file_time_type::clock::now() - written > std::chrono::minutes(1);
        }
        if (stale)
            fs::remove_all(entry.path(), ec);
    }
    std::string pattern = (base / "vexlo-ipc-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    const int owner = ::open((pattern + "/owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (owner < 0 || flock(owner, LOCK_EX) != 0)
        std::abort();
    // Kept open (and locked) for the life of the run.
    return pattern;
}

// The writing handle of the run's buffer `name` (the same one on every call).
inline CIpcRecordBuffer& writer(const char* name)
{
    if (!g_buffer) {
        g_folder = make_folder();
        setenv(ipc::kNamespaceEnv, (g_folder + "/ns").c_str(), 1);
        g_buffer = new CIpcRecordBuffer(name, 1);
        std::atexit(clean_up);
    }
    return *g_buffer;
}

// Lays the input out as the buffer's data mapping; the caller holds the exclusive lock.
inline void fill(CIpcRecordBuffer& b, const uint8_t* data, size_t size)
{
    auto& m = b.Buffer();
    m.Resize(static_cast<int32_t>(24 + size));
    // A second view of the current generation, as another process would have it.
    auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
    if (mapping && mapping->existed())
        std::memcpy(mapping->data(), data, std::min(size, mapping->size()));
}

// Back to an empty layout for the next input; the caller holds the exclusive lock.
inline void empty(CIpcRecordBuffer& b)
{
    auto& m = b.Buffer();
    m.Resize(24);
    auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
    if (mapping)
        std::memset(mapping->data(), 0, mapping->size());
}

// Runs one reader on the buffer. Readers throw on layouts they refuse, which is their contract
// and not a finding; only crashes and sanitizer reports are.
template <typename Read> void guarded(Read read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

} // namespace ipc_fuzz
