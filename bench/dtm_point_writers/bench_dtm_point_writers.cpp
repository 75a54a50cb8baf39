// Points per second of the DTM point writers on one core (pings of 512 points, 10% rejected),
// each beside plain fwrite of the bytes that writer produced, ping by ping, in the same run:
//   build/release/bench/dtm_point_writers/bench_dtm_point_writers --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_format=json > dtm.json
//   scripts/bench_ratios.py dtm.json BM_Fwrite/...
// The argument is the format code (3 condensed text, 6 FAU, 10 WSV, 13 SPD).
#include "bench/scratch_file.h"
#include "recording/dtm/dtm_text_writers.h"
#include "recording/dtm/dtm_writer_fau.h"
#include "recording/dtm/dtm_writer_spd.h"
#include "recording/dtm/wsv_header.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace Vexlo::Recording;
using Vexlo::MbeResult::CommonPing;

// Each file holds 2000 pings of 512 points, which is 1,024,000 points.
constexpr int kPoints = 512;
constexpr int kPings = 2000;

// One DTM-enabled multibeam, system 100.
class Configuration : public IDtmConfiguration {
public:
    // Sets up the one vessel and the one echosounder the writers look up. Object 1 and system 100
    // must agree with the ids make_ping puts into its pings, and the DTM definition carries the
    // same key, 100.
    explicit Configuration(int32_t format) : format(format)
    {
        sObjDef vessel{};
        vessel.nObjectId = 1;
        objects.AddCopy(vessel);
        auto s = std::make_unique<EchosounderInfoContainer>();
        CSysDefList sys;
        sSysDef d{};
        d.nSystemId = 100;
        d.nType = 20;
        sys.AddCopy(d);
        Vexlo::Es::EsSetupLists lists;
        lists.systems = &sys;
        s->Config().SetSystem(100, 54, lists);
        sEsDtmDef def{};
        def.Init();
        def.nKey = 100;
        def.dwFlags = 0x4000u;
        s->ApplyDtmDefinition(&objects, &def);
        // The map key 7 is separate from system id 100. The move comes last because s is still
        // used above.
        systems[7] = std::move(s);
    }
    int32_t GetDtmFormat() const override { return format; }
    std::string GetDtmFileName() const override { return ""; }
    std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const override { return {}; }
    std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const override { return {}; }
    std::array<uint8_t, kLineRecordSize> GetLineRecord() const override { return {}; }
    std::string GetCrsWkt() const override { return ""; }
    std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const override { return {}; }
    bool GetSurveyLine(Vexlo::CSurveyLine&) const override { return false; }
    // Lends the member lists by reference for the length of the call, without copying them.
    void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const override
    {
        use(objects, nodes, systems);
    }
    // Reports false without calling the function it is given.
    bool WithSystem(int32_t, const std::function<void(EchosounderInfoContainer&)>&) override { return false; }

    int32_t format;
    CObjDefList objects;
    CNodeDefList nodes;
    SystemsMap systems;
};

// Builds a ping that depends on n alone, so every run writes the same data. Pings are 0.05 s
// apart, and the vessel and its beams move 0.1 in x with each.
CommonPing make_ping(int n)
{
    CommonPing p;
    p.system_id = 100;
    p.object_id = 1;
    p.ping_number = n;
    p.time = CVEXLOTime(2026, 12, 14, 10, 0, n * 0.05);
    p.valid = true;
    p.node_data.position[0] = 512000.0 + n * 0.1;
    p.node_data.position[1] = 5786000.0;
    for (int i = 0; i < kPoints; ++i) {
        Vexlo::MbeResult::sXYZData b{};
        // The beams run across in x at a spacing of 0.4: beam index 511 lies 204.4 from the first,
        // at z -35.11 and angle 62.75.
        b.x = 511900.0 + i * 0.4 + n * 0.1;
        b.y = 5786000.0 + n * 0.1;
        b.z = -30.0 - 0.01 * i;
        b.beam_number = i + 1;
        // Flags indices 0, 10, 20 and so on up to 510, which is 52 of the 512 beams.
        b.rejection = i % 10 == 0 ? 0x8 : 0;
        b.beam_angle = -65.0 + i * 0.25;
        b.travel_time = 0.04;
        p.beams.push_back(b);
    }
    return p;
}

// Eight pings are built once and reused in turn, so a file of 2000 pings goes through them 250
// times and its ping numbers and times repeat.
const std::vector<CommonPing>& pings()
{
    static const std::vector<CommonPing> all = [] {
        std::vector<CommonPing> v;
        for (int n = 0; n < 8; ++n) {
            v.push_back(make_ping(n));
        }
        return v;
    }();
    return all;
}

std::unique_ptr<IDTMWriter> make_writer(int32_t format, const CDTMConfiguration& run)
{
    switch (format) {
    case 3:
        return std::make_unique<CDTMWriterASCIICondensed>(run);
    case 6:
        return std::make_unique<CDTMWriterFAU>(run);
    case 10:
        return std::make_unique<CDTMWriterWSV>(run);
    // Format 13 arrives here, as would any code not listed above.
    default:
        return std::make_unique<CDTMWriterSPD>(run);
    }
}

// Writes kPings pings into a new file; false on a failure.
bool write_file(int32_t format, const std::string& path)
{
    // Removing a file that does not exist is no error, so the first write passes here too.
    std::filesystem::remove(path);
    Configuration c(format);
    // Declared between the configuration and the writer, so that destruction runs in reverse: the
    // writer goes first and the configuration last.
    const CDTMConfiguration run(c, "Meters", 1.0);
    auto w = make_writer(format, run);
    if (!w->OpenFile(path)) {
        return false;
    }
    bool ok = true;
    for (int n = 0; n < kPings && ok; ++n) {
        ok = w->WritePing(pings()[static_cast<size_t>(n) % pings().size()]);
    }
    // CloseFile stands on the left so that it runs even after a failed ping; with the operands
    // swapped, && would skip it.
    return w->CloseFile(false) && ok;
}

// Each iteration writes a complete file, so the time includes the set-up of the configuration, the
// opening and the closing.
void BM_Writer(benchmark::State& state)
{
    const auto format = static_cast<int32_t>(state.range(0));
    const auto path = vexlo_bench::scratch_path("writer_" + std::to_string(format));
    for (auto _ : state) {
        if (!write_file(format, path.string())) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    // Rejected points are counted as well, here and in BM_Fwrite, so the two rates have the same
    // base.
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings * kPoints);
    std::filesystem::remove(path);
}

// Has the real writer produce the file once, loads its bytes, and then times only writing them
// back out.
void BM_Fwrite(benchmark::State& state)
{
    const auto format = static_cast<int32_t>(state.range(0));
    const auto path = vexlo_bench::scratch_path("bytes_" + std::to_string(format));
    write_file(format, path.string());
    std::vector<char> bytes(std::filesystem::file_size(path));
    FILE* in = std::fopen(path.c_str(), "rb");
    // Trims the buffer to what was really read, and to nothing if the file did not open.
    bytes.resize(in != nullptr ? std::fread(bytes.data(), 1, bytes.size(), in) : 0);
    if (in != nullptr) {
        std::fclose(in);
    }
    // The average size of a ping, rounded down, with a floor of 1 so that the loop below advances
    // even for a tiny file. With 20,481,000 bytes it is 10,240, and the 1,000 bytes left after
    // 2000 writes go out in one more.
    const size_t per_ping = std::max<size_t>(1, bytes.size() / kPings);
    for (auto _ : state) {
        // Opening with "wb" empties the file the bytes came from, which is harmless because they
        // are already in memory.
        FILE* f = std::fopen(path.c_str(), "wb");
        for (size_t at = 0; at < bytes.size(); at += per_ping) {
            std::fwrite(bytes.data() + at, 1, std::min(per_ping, bytes.size() - at), f);
        }
        std::fclose(f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings * kPoints);
    std::filesystem::remove(path);
}

} // namespace

// Both benchmarks take the same format codes, so each writer has a baseline with the same
// argument.
BENCHMARK(BM_Writer)->Arg(3)->Arg(6)->Arg(10)->Arg(13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite)->Arg(3)->Arg(6)->Arg(10)->Arg(13)->Unit(benchmark::kMillisecond);
