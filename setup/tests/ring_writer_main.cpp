// Second process of the ring tests: plays the host writing single-value observation records
// into the ring block (index 0) of a shared buffer, one record per hold of the writer's lock.
//   setup_ring_writer BUFFER FIRST COUNT
// Record i (from FIRST) is stamped 2024-01-02 00:00:00 + i x 10 ms, carries id 7 and value i.
#include "driver/ipc/ipc_record_buffer.h"
#include "foundation/time/time_conversions.h"
#include "setup/ring_buffers.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    CIpcRecordBuffer writer(CString(argv[1]), 1);
    const CVEXLOTime base(2024, 1, 2, 0, 0, 0.0);
    for (int i = first; i < first + count; ++i) {
        sNavBufEntry e{};
        e.tTime = TimeValueToSystemTime(base + i * 0.01);
        e.nId = 7;
        e.dValue = i;
        e.fStdDev = 0.1f;
        if (!writer.Lock()) {
            return 3;
        }
        writer.Buffer().AddRingRecord(0, &e, sizeof e);
        writer.Unlock();
    }
    return 0;
}
