// The event database's append of one fired event (serialising it, the record header, the link
// of the key's previous record and the flush to the disk) next to a plain file that appends the
// same serialised bytes with the same flush: the ratio is what the keyed record file costs
// beyond the disk.
#include "bench/scratch_file.h"
#include "events/event_db.h"
#include "setup/observations/buffer_objects.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

Vexlo::Event::CFiredEvent bench_event(int64_t i)
{
    Vexlo::Event::CFiredEvent e;
    e.eventData.id = 3;
    e.eventData.fireDefinitionId = static_cast<int32_t>(1 + i % 8); // eight chains
    e.eventData.time = CVEXLOTime(2024, 1, 1, 0, 0, static_cast<double>(i % 80000));
    e.eventData.SetTextProperty(100, "Event comment", true);
    e.easting = 500000.0 + static_cast<double>(i);
    e.northing = 6000000.0;
    return e;
}

void BM_EventDatabaseAppend(benchmark::State& state)
{
    static vexlo_bench::ScratchFile file{vexlo_bench::scratch_path("events.db")};
    std::filesystem::remove(file.path);
    Vexlo::Event::CDb db;
    if (!db.Open(CString(file.path.string().c_str()), GenBin::kModeReadWrite)) {
        state.SkipWithError("cannot create the event database");
        return;
    }
    int64_t i = 0;
    for (auto _ : state) {
        if (!db.WriteFiredEvent(bench_event(i++))) {
            state.SkipWithError("an append failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The same serialised bytes (and a 72-byte header's worth) appended to a plain file and flushed.
void BM_PlainAppendBaseline(benchmark::State& state)
{
    static vexlo_bench::ScratchFile file{vexlo_bench::scratch_path("plain.bin")};
    const int fd = ::open(file.path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    int64_t i = 0;
    uint8_t header[72] = {};
    for (auto _ : state) {
        Vexlo::Event::CFiredEvent e = bench_event(i++);
        CByteArray bytes;
        StoreObjectToBytes(bytes, e, 1024);
        if (::write(fd, header, sizeof header) != sizeof header ||
            ::write(fd, bytes.GetData(), static_cast<size_t>(bytes.GetSize())) != bytes.GetSize() || ::fsync(fd) != 0) {
            state.SkipWithError("a write failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_PlainAppendBaseline)->MinTime(1.0);
BENCHMARK(BM_EventDatabaseAppend)->MinTime(1.0);

BENCHMARK_MAIN();
