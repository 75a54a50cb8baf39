// Writing a processed-data file the way a recording does (one transducers section per ping of
// 512 beams, each through the file object) and loading it whole, each against plain buffered
// stdio writing and reading the same bytes in the same run:
//   build/release/bench/spd/bench_spd --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_format=json > spd.json
//   scripts/bench_ratios.py spd.json BM_FwriteBaseline/...
// BM_FreadIntoFreshMemory reads the same bytes into memory taken fresh each time: the floor of
// any load that holds the file's content, whatever it decodes. BM_WidenIntoFreshMemory reads them
// as a load does (through its 256 KiB buffer) and widens every 30 stored bytes into a 32-byte
// footprint in fresh memory, moving the fields as a version-4 footprint's are moved: the least a
// load does that keeps footprints in their in-memory form, without pings, maps or indexes.
// The argument is the number of pings (10^5 pings make a file of about 1.6 GB in the temporary
// folder; it is removed again when the program ends).
#include "bench/fresh_read.h"
#include "bench/scratch_file.h"
#include "spd/spd_file.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kBeams = 512;

CTransducer transducer_with_one_ping()
{
    CTransducer t;
    t.m_nSystemId = 1;
    t.m_nTransducerId = 1;
    CPing p;
    p.m_nFlags = SpdResolution::kCentimetre;
    p.SetPosition(CPing::kRaw | CPing::kValidated, 500000.0, 6000000.0, -20.0);
    p.m_FootPrints.resize(kBeams);
    for (int b = 0; b < kBeams; ++b) {
        SpdFootPrint& f = p.m_FootPrints[static_cast<size_t>(b)];
        f.m_nBeam = static_cast<int16_t>(b);
        f.UpdateValidFlag();
        f.SetOffsets(CFootPrint::kRaw | CFootPrint::kValidated, (b - 256) * 0.2, 1.0, -30.0 + b * 0.01);
        f.m_nTravelTime = 1000 + b;
    }
    p.RebuildBeamMap();
    t.m_Pings.push_back(p);
    return t;
}

bool write_recording(const std::string& path, int pings)
{
    CSPD spd;
    if (!spd.OpenArchive(path.c_str(), 0)) {
        return false;
    }
    CSystem system;
    system.m_nSystemId = 1;
    system.m_strName = "MBES";
    spd.m_Systems.push_back(system);
    spd.m_bHeaderChanged = 1;
    bool ok = spd.SerializeToArchive();
    CTransducer t = transducer_with_one_ping();
    for (int i = 0; i < pings && ok; ++i) {
        t.m_Pings[0].m_dTime = 5184000000.0 + i * 0.1;
        t.m_Pings[0].m_nPingNumber = i;
        spd.AddTransducer(t);
        ok = spd.SerializeToArchive();
    }
    return spd.CloseArchive() && ok;
}

std::vector<char> file_bytes(const std::string& path)
{
    std::vector<char> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// The file of `pings` pings, written once for the loading benchmarks and removed at the end.
const std::string& prepared(int pings)
{
    static std::map<int, vexlo_bench::ScratchFile> files;
    auto it = files.find(pings);
    if (it == files.end()) {
        it = files.emplace(pings, vexlo_bench::ScratchFile{vexlo_bench::scratch_path("pings_" + std::to_string(pings) + ".spd")}).first;
        write_recording(it->second.path.string(), pings);
    }
    static std::string path;
    path = it->second.path.string();
    return path;
}

void BM_WriteRecording(benchmark::State& state)
{
    const auto path = vexlo_bench::scratch_path("write.spd");
    const int pings = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!write_recording(path.string(), pings)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

void BM_FwriteBaseline(benchmark::State& state)
{
    const int pings = static_cast<int>(state.range(0));
    const std::vector<char> bytes = file_bytes(prepared(pings));
    const auto path = vexlo_bench::scratch_path("fwrite.bin");
    const size_t per_ping = bytes.size() / static_cast<size_t>(pings);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        for (size_t at = 0; at < bytes.size(); at += per_ping) {
            std::fwrite(bytes.data() + at, 1, std::min(per_ping, bytes.size() - at), f);
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    std::filesystem::remove(path);
}

void BM_LoadFile(benchmark::State& state)
{
    const int pings = static_cast<int>(state.range(0));
    const std::string& path = prepared(pings);
    for (auto _ : state) {
        CSPD spd;
        if (!spd.Load(path.c_str()) || spd.GetTotalPingCount() != pings) {
            state.SkipWithError("loading failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

void BM_FreadBaseline(benchmark::State& state)
{
    const int pings = static_cast<int>(state.range(0));
    const std::string& path = prepared(pings);
    const size_t size = std::filesystem::file_size(path);
    const size_t per_ping = size / static_cast<size_t>(pings);
    std::vector<char> buffer(per_ping);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t total = 0;
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            total += n;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The same reads into fresh memory: the floor of any load that holds the file's content.
void BM_FreadIntoFreshMemory(benchmark::State& state)
{
    const int pings = static_cast<int>(state.range(0));
    const std::string& path = prepared(pings);
    const size_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        if (vexlo_bench::read_into_fresh_memory(path, size / static_cast<size_t>(pings)) != size) {
            state.SkipWithError("reading failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Every 30 bytes of the file (a ping's header bytes too: under 2 % of it) as one footprint.
void BM_WidenIntoFreshMemory(benchmark::State& state)
{
    constexpr size_t kStored = 30;
    constexpr size_t kWide = 32;
    const int pings = static_cast<int>(state.range(0));
    const std::string& path = prepared(pings);
    const size_t size = std::filesystem::file_size(path);
    const size_t out_size = size / kStored * kWide;
    std::vector<uint8_t> buffer(256 * 1024);
    for (auto _ : state) {
        void* memory = ::mmap(nullptr, out_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FILE* f = std::fopen(path.c_str(), "rb");
        if (memory == MAP_FAILED || f == nullptr) {
            state.SkipWithError("no memory or no file");
            break;
        }
        auto* out = static_cast<uint8_t*>(memory);
        size_t held = 0;
        size_t n = 0;
        while ((n = std::fread(buffer.data() + held, 1, buffer.size() - held, f)) > 0) {
            held += n;
            const size_t whole = held / kStored;
            for (size_t i = 0; i < whole; ++i) {
                const uint8_t* in = buffer.data() + i * kStored;
                // Four 64-bit words, each stored where it goes (no footprint assembled on the
                // stack and read back).
                uint64_t word = 0;
                uint64_t flags_on = 0;
                uint16_t beam_angle = 0;
                std::memcpy(&word, in + 1, 8); // beam, raw offset
                std::memcpy(out, &word, 8);
                std::memcpy(&word, in + 9, 8); // validated offset, the gap after it
                word &= 0x0000FFFFFFFFFFFFu;
                std::memcpy(out + 8, &word, 8);
                std::memcpy(&flags_on, in + 15, 8); // flags, quality
                std::memcpy(&beam_angle, in + 20, 2);
                word = (flags_on & 0xFFFFFFFFFFu) | (uint64_t{beam_angle} << 48);
                std::memcpy(out + 16, &word, 8);
                std::memcpy(&word, in + 22, 8); // tilt angle, roll, travel time
                std::memcpy(out + 24, &word, 8);
                out += kWide;
            }
            held -= whole * kStored;
            std::memmove(buffer.data(), buffer.data() + whole * kStored, held);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(out);
        ::munmap(memory, out_size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

} // namespace

BENCHMARK(BM_WriteRecording)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteBaseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreadBaseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreadIntoFreshMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WidenIntoFreshMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
