// A shared buffer whose layout another process wrote: the input becomes the whole data mapping
// (header, descriptors, data), then the reading calls run on it with bounded destinations.
#include "fuzz/ipc_fuzz_buffer.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace fuzz_ipc_buffer {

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
    using namespace fuzz_ipc_buffer;
    if (size > 65536)
        return 0;
    CIpcRecordBuffer& b = ipc_fuzz::writer("FUZZ");
    auto& m = b.Buffer();
    if (!m.LockExclusive(-1))
        return 0;
    ipc_fuzz::fill(b, data, size);
    read_everything(b);
    ipc_fuzz::empty(b);
    m.Unlock();
    return 0;
}
