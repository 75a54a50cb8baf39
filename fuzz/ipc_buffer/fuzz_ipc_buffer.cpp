// A shared buffer whose layout another process wrote: the input becomes the whole data mapping
// (header, descriptors, data), then the reading calls run on it with bounded destinations.
#include "driver/ipc/ipc_record_buffer.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string g_folder;
CIpcRecordBuffer* g_buffer = nullptr;

void clean_up()
{
    delete g_buffer;
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

// Each run has its own object folder "vexlo-ipc-fuzz-XXXXXX" beside the default one, holding an
// "owner" file that the run keeps locked. A run that crashed could not remove its folder: every
// run first removes the folders whose owner lock nobody holds (or that never got an owner file
// and are older than a minute).
std::string make_folder()
{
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

CIpcRecordBuffer& buffer()
{
    if (!g_buffer) {
        g_folder = make_folder();
        setenv(ipc::kNamespaceEnv, (g_folder + "/ns").c_str(), 1);
        g_buffer = new CIpcRecordBuffer("FUZZ", 1);
        std::atexit(clean_up);
    }
    return *g_buffer;
}

void read_everything(CIpcRecordBuffer& b)
{
    auto& m = b.Buffer();
    std::vector<uint8_t> out(256);
    const int blocks = m.GetBlockCount();
    for (int i = 0; i < blocks && i < 64; ++i) {
        try {
            m.GetBlockId(i);
            m.GetBlockTime(i);
            b.GetBlockDataSize(i + 1);
            b.ReadBlockData(i + 1, out.data(), out.size());
            const int capacity = m.GetRingCapacity(i);
            for (int r : {0, 1, 2, capacity - 1, capacity, capacity + 1})
                b.ReadRecord(i + 1, r, out.data(), out.size());
            b.WriteRecord(i + 1, 1, out.data(), out.size());
            b.WriteBlockDataAt(i + 1, 4, out.data(), 8);
            b.GetNextRecordNumber(i + 1);
            Vexlo::IpcRing::RingSnapshot previous, now;
            if (now.Take(m, i)) {
                for (const auto& p : {previous, Vexlo::IpcRing::RingSnapshot{now.change_counter, 1, now.capacity, 0, now.written - 3}}) {
                    Vexlo::IpcRing::CBlockIterator it(p, now);
                    int steps = 0;
                    for (int k = it.First(); k >= 0 && steps <= capacity; k = it.Next(), ++steps)
                        b.ReadRecord(i + 1, k + 1, out.data(), out.size());
                    if (steps > capacity + 1)
                        std::abort(); // the iterator must stay inside the ring
                }
            }
        } catch (const std::exception&) {
        }
    }
    try {
        m.FindBlock(0);
        SYSTEMTIME st;
        b.GetTime(&st);
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    CIpcRecordBuffer& b = buffer();
    auto& m = b.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    m.Resize(static_cast<int32_t>(24 + size));
    {
        // A second view of the current generation, as another process would have it.
        auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
        if (mapping && mapping->existed())
            std::memcpy(mapping->data(), data, std::min(size, mapping->size()));
    }
    read_everything(b);
    // Start the next input from an empty layout.
    m.Resize(24);
    {
        auto mapping = ipc::FileMapping::Create(m.GetDataName(), 1);
        if (mapping)
            std::memset(mapping->data(), 0, mapping->size());
    }
    m.Unlock();
    return 0;
}
