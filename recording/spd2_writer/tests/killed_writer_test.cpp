// A recording killed before Close: the file holds what the writer handed to the system, with
// the stream index of its last index write and no close-time records. It must open and load
// every ping whose packet reached the file, whenever the kill came after the first ping.
#include "serialization/genbin2/readers.h"
#include "spd2/file/spd_file.h"
#include "spd2/file/spd_model.h"
#include "recording/spd2_writer/dtm_writer_spd2.h"
#include "recording/spd2_writer/tests/run_configuration.h"
#include "tools/host_simulator/ping_publisher.h"

#include <gtest/gtest.h>

#include "serialization/json/json_helpers.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace killed_writer_test {

namespace fs = std::filesystem;
using namespace Vexlo;

using spd2_writer_test::RunConfiguration;
using spd2_writer_test::kSystem;
using spd2_writer_test::kTransducer;

// Pings of a varying number of beams (some large enough to pass the stream's buffer), each at
// its own time, so each also writes a reference-node sample.
std::vector<Es::PingResult> results(int count)
{
    std::vector<Es::PingResult> out;
    for (int k = 0; k < count; ++k) {
        host_sim::PingOptions options;
        options.beams = k % 4 == 2 ? 900 : 8 + 5 * k;
        options.systemId = kSystem;
        Es::PingResult r;
        r.FillFrom(host_sim::SyntheticSwath(options).MakePing(k, 1));
        r.ping_number = 100 + k;
        out.push_back(r);
    }
    return out;
}

std::vector<char> bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<char>& bytes, size_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(length));
}

// What a reader of the cut file gets: the model's pings of the one transducer, its node
// samples and fixes.
struct Loaded {
    std::vector<Spd2::CPing> pings;
    size_t samples = 0;
    size_t fixes = 0;
};

::testing::AssertionResult load(const fs::path& path, Loaded& out)
{
    Spd2::SpdFile file;
    if (!file.Open(path, Spd2::SpdFile::kRead)) {
        return ::testing::AssertionFailure() << "the file does not open";
    }
    Spd2::CSPD model;
    Spd2::ModelLoadReport report;
    if (!Spd2::LoadModel(file, model, &report)) {
        return ::testing::AssertionFailure() << "the model does not load";
    }
    if (report.orphan_pings != 0) {
        return ::testing::AssertionFailure() << report.orphan_pings << " pings without their system";
    }
    const Spd2::CSystem* system = model.FindSystem(kSystem);
    const Spd2::CTransducer* transducer = system != nullptr ? system->FindTransducer(kTransducer) : nullptr;
    if (transducer == nullptr) {
        return ::testing::AssertionFailure() << "the system or transducer is missing";
    }
    out.pings = transducer->pings;
    out.samples = 0;
    for (size_t i = 0; i < model.nodes.Size(); ++i) {
        out.samples += model.nodes.At(i).RecordCount();
    }
    out.fixes = model.fixes.size();
    return ::testing::AssertionSuccess();
}

// The loaded pings are the first ones written, in order, with their beams.
void expect_pings(const Loaded& loaded, const std::vector<Es::PingResult>& written, size_t count)
{
    ASSERT_EQ(loaded.pings.size(), count);
    for (size_t k = 0; k < count; ++k) {
        const Spd2::CPing& ping = loaded.pings[k];
        const Es::PingResult& r = written[k];
        EXPECT_EQ(ping.ping_number, static_cast<uint32_t>(r.ping_number)) << "ping " << k;
        ASSERT_EQ(ping.GetBeamCount(), r.beams.size()) << "ping " << k;
        const uint32_t last = ping.GetBeamCount() - 1;
        EXPECT_NEAR(ping.GetBeamPosition(last).z, r.beams[last].z, 0.002) << "ping " << k;
        EXPECT_NEAR(ping.GetBeamPosition(last).x, r.beams[last].x, 0.002) << "ping " << k;
    }
}

struct Scratch {
    Scratch()
    {
        folder = fs::temp_directory_path() / ("vexlo_killed_writer_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~Scratch() { fs::remove_all(folder); }
    fs::path folder;
};

// Runs a recording of the results and its Close in a child process that the system kills
// (SIGXFSZ) at the first write that would take the file beyond limit bytes: the file is left
// as a kill at that point leaves it, the last write possibly cut short.
void record_killed_at(const fs::path& path, const std::vector<Es::PingResult>& written, rlim_t limit)
{
    fs::remove(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit no_core{0, 0};
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &size);
        RunConfiguration config;
        ResWriter::CDTMWriterSPD2 writer;
        if (writer.Open(config, path.string())) {
            for (const Es::PingResult& r : written) {
                writer.AddPingResult(r);
            }
            writer.Close(writer.GetStatistics(), false);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// Stream ids of the records that lie in the file but belong to no stream its index lists
// (blank records and the index record, id 0, aside).
std::set<uint32_t> unlisted_streams(const fs::path& path)
{
    std::set<uint32_t> out;
    GenBin2::File file(0);
    if (!file.open(path, 2, false)) {
        out.insert(0xFFFFFFFF);
        return out;
    }
    GenBin2::FilePool pool(&file);
    GenBin2::CFileReaderAll all(pool);
    while (all.next_header()) {
        const uint32_t id = all.header().stream_id;
        if (id != 0 && file.index().find(id) == nullptr) {
            out.insert(id);
        }
        all.skip_payload();
    }
    return out;
}

} // namespace killed_writer_test

// After every ping the file as the system holds it (read while the writer still has it open)
// opens and loads every ping written so far, the newest one with every packet: the writer
// hands all packets of a ping result to the system before AddPingResult returns (and none of
// them before it has made them all). A stream started later (the fixes) is there as well.
TEST(Spd2KilledRecording, TheFileAfterEveryPingLoadsEveryPing)
{
    using namespace killed_writer_test;
    Scratch scratch;
    const fs::path live = scratch.folder / "live.spd2";
    const fs::path cut = scratch.folder / "cut.spd2";
    const std::vector<Es::PingResult> written = results(12);
    RunConfiguration config;
    ResWriter::CDTMWriterSPD2 writer;
    ASSERT_TRUE(writer.Open(config, live.string()));
    size_t fixes = 0;
    for (size_t k = 0; k < written.size(); ++k) {
        SCOPED_TRACE("after ping " + std::to_string(k));
        ASSERT_TRUE(writer.AddPingResult(written[k]));
        if (k >= 5 && k % 2 == 1) {
            ASSERT_TRUE(writer.AddFix(written[k].time, static_cast<int32_t>(k), 512000.0 + k, 5786000.0, 0.0));
            ++fixes;
        }
        const std::vector<char> image = bytes_of(live);
        write_bytes(cut, image, image.size());
        Loaded loaded;
        ASSERT_TRUE(load(cut, loaded));
        expect_pings(loaded, written, k + 1);
        // Its last packets (uncertainty, raw footprints, launch angles) too.
        ASSERT_EQ(loaded.pings.size(), k + 1);
        EXPECT_TRUE(loaded.pings[k].HasLaunchAngles());
        EXPECT_TRUE(loaded.pings[k].HasTpu());
        EXPECT_EQ(loaded.pings[k].raw_footprints.footprints.size(), written[k].beams.size());
        EXPECT_EQ(loaded.samples, k + 1);
        // The fix just added may still be on its way; every one before it is there.
        EXPECT_GE(loaded.fixes + 1, fixes);
        EXPECT_LE(loaded.fixes, fixes);
    }
    ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
}

// The file left by the last ping, cut anywhere behind the first ping (at and inside every
// ping packet): every ping whose packet lies wholly before the cut loads, none after it.
TEST(Spd2KilledRecording, AFileCutAnywhereLoadsThePingsBeforeTheCut)
{
    using namespace killed_writer_test;
    Scratch scratch;
    const fs::path live = scratch.folder / "live.spd2";
    const fs::path cut = scratch.folder / "cut.spd2";
    const std::vector<Es::PingResult> written = results(8);
    RunConfiguration config;
    ResWriter::CDTMWriterSPD2 writer;
    ASSERT_TRUE(writer.Open(config, live.string()));
    for (const Es::PingResult& r : written) {
        ASSERT_TRUE(writer.AddPingResult(r));
    }
    // One more ping: the last of the eight then has the links to it that a kill while
    // writing the next one leaves (written before that ping's packets).
    ASSERT_TRUE(writer.AddPingResult(results(9).back()));
    const std::vector<char> image = bytes_of(live);
    ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));

    // Where the ping packets lie, from the image as a whole.
    write_bytes(cut, image, image.size());
    std::vector<std::pair<int64_t, int64_t>> packets; // start, end
    {
        Spd2::SpdFile file;
        ASSERT_TRUE(file.Open(cut, Spd2::SpdFile::kRead));
        GenBin2::StreamRecords records;
        ASSERT_TRUE(file.File().stream_records({Spd2::kStreamPings, uint32_t(kSystem), uint32_t(kTransducer)}, records));
        ASSERT_EQ(records.records.size(), written.size() + 1);
        for (const GenBin2::RecordInfo& record : records.records) {
            const int64_t start = record.position;
            packets.emplace_back(start, start + file.File().record_header_size() + record.header.length);
        }
    }
    std::set<int64_t> cuts;
    for (size_t k = 0; k < written.size(); ++k) {
        const auto [start, end] = packets[k];
        cuts.insert({start, start + 7, (start + end) / 2, end, end + 3});
    }
    for (const int64_t at : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(at));
        const auto whole = static_cast<size_t>(
            std::count_if(packets.begin(), packets.end(), [&](const auto& p) { return p.second <= at; }));
        write_bytes(cut, image, static_cast<size_t>(at));
        Loaded loaded;
        ASSERT_TRUE(load(cut, loaded));
        expect_pings(loaded, written, std::min(whole, written.size()));
    }
}

// A recording killed at any point after its first result: every ping result is there whole
// (its node sample with it) or not at all, and no record lies in the file outside the streams
// its index lists, also when the kill comes inside Close.
TEST(Spd2KilledRecording, AKillAnywhereLeavesWholeResultsAndListedStreams)
{
    using namespace killed_writer_test;
    Scratch scratch;
    const fs::path live = scratch.folder / "live.spd2";
    const std::vector<Es::PingResult> written = results(8);
    // Where the file ends after each result and after Close, from a run that is not killed.
    std::vector<uintmax_t> ends;
    {
        RunConfiguration config;
        ResWriter::CDTMWriterSPD2 writer;
        ASSERT_TRUE(writer.Open(config, live.string()));
        for (const Es::PingResult& r : written) {
            ASSERT_TRUE(writer.AddPingResult(r));
            ends.push_back(fs::file_size(live));
        }
        ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
        ends.push_back(fs::file_size(live));
    }
    std::set<uintmax_t> limits;
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
        for (int part = 1; part < 8; ++part) {
            limits.insert(ends[k] + (ends[k + 1] - ends[k]) * static_cast<uintmax_t>(part) / 8);
        }
    }
    for (uintmax_t step = 1; step < 24; ++step) { // inside Close, more finely
        limits.insert(ends[ends.size() - 2] + (ends.back() - ends[ends.size() - 2]) * step / 24);
    }
    const fs::path cut = scratch.folder / "killed.spd2";
    for (const uintmax_t limit : limits) {
        SCOPED_TRACE("killed at " + std::to_string(limit) + " bytes");
        record_killed_at(cut, written, static_cast<rlim_t>(limit));
        Loaded loaded;
        ASSERT_TRUE(load(cut, loaded));
        ASSERT_GE(loaded.pings.size(), 1u);
        expect_pings(loaded, written, loaded.pings.size());
        EXPECT_EQ(loaded.samples, loaded.pings.size()) << "a ping result was left in part";
        EXPECT_EQ(unlisted_streams(cut), std::set<uint32_t>()) << "records of streams the index does not list";
    }
}

namespace full_disk_test {

using namespace killed_writer_test;

// Runs the recording and its Close in a child process whose files cannot grow past limit
// bytes (writes past it fail as on a full disk). Returns whether the writer reported a failure
// (1), or none (0); -1 when the child did not end on its own.
int record_full_at(const fs::path& path, const std::vector<Es::PingResult>& written, rlim_t limit)
{
    fs::remove(path);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        RunConfiguration config;
        ResWriter::CDTMWriterSPD2 writer;
        bool ok = writer.Open(config, path.string());
        if (ok) {
            for (const Es::PingResult& r : written) {
                ok = writer.AddPingResult(r) && ok;
            }
            ok = writer.Close(writer.GetStatistics(), false) && ok;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace full_disk_test

// A disk that is full at any point of a recording, also inside Open and Close: the writer
// reports the failure; a file that could not take its metadata is not left behind; any other
// file loads its first pings, whole, and Python's strict reader finds no record cut short and
// no link to nothing.
TEST(Spd2FullDisk, AFullDiskIsReportedAndLeavesAWholeFileOrNone)
{
    using namespace full_disk_test;
    Scratch scratch;
    const fs::path live = scratch.folder / "live.spd2";
    const std::vector<Es::PingResult> written = results(8);
    std::vector<uintmax_t> ends;
    {
        RunConfiguration config;
        ResWriter::CDTMWriterSPD2 writer;
        ASSERT_TRUE(writer.Open(config, live.string()));
        ends.push_back(fs::file_size(live));
        for (const Es::PingResult& r : written) {
            ASSERT_TRUE(writer.AddPingResult(r));
            ends.push_back(fs::file_size(live));
        }
        ASSERT_TRUE(writer.Close(writer.GetStatistics(), false));
        ends.push_back(fs::file_size(live));
    }
    std::set<uintmax_t> limits = {0, 200, 14000, ends.front() - 1};
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
        for (int part = 1; part < 4; ++part) {
            limits.insert(ends[k] + (ends[k + 1] - ends[k]) * static_cast<uintmax_t>(part) / 4);
        }
    }
    std::string names;
    std::vector<fs::path> kept;
    for (const uintmax_t limit : limits) {
        SCOPED_TRACE("full at " + std::to_string(limit) + " bytes");
        const fs::path path = scratch.folder / ("full" + std::to_string(limit) + ".spd2");
        ASSERT_EQ(record_full_at(path, written, static_cast<rlim_t>(limit)), 1) << "the failure is reported";
        if (limit < ends.front()) {
            EXPECT_FALSE(fs::exists(path)) << "a file without its metadata is left behind";
            continue;
        }
        ASSERT_TRUE(fs::exists(path));
        Loaded loaded;
        ASSERT_TRUE(load(path, loaded));
        size_t whole = 0;
        while (whole < written.size() && ends[whole + 1] <= limit) {
            ++whole;
        }
        // The writer goes on after a failed ping (a later, smaller one may fit): the pings
        // loaded are written ones, in order, whole, and all of those handed to the system
        // before the disk was full.
        ASSERT_LE(loaded.pings.size(), written.size());
        size_t at = 0;
        for (const Spd2::CPing& ping : loaded.pings) {
            while (at < written.size() && static_cast<uint32_t>(written[at].ping_number) != ping.ping_number) {
                EXPECT_GE(at, whole) << "ping " << at << " was handed to the system and is lost";
                ++at;
            }
            ASSERT_LT(at, written.size()) << "ping " << ping.ping_number << " out of order";
            EXPECT_EQ(ping.GetBeamCount(), written[at].beams.size());
            ++at;
        }
        EXPECT_GE(at, whole) << "pings handed to the system before the disk was full are lost";
        kept.push_back(path);
        names += " '" + path.string() + "'";
    }
    ASSERT_FALSE(kept.empty());
    const std::string script =
        std::string(vexlo_test::data_dir()) + "/../../../../serialization/genbin2/tests/data/genbin2_layout.py";
    bool ran = false;
    const std::string out =
        oracle::run("'" + oracle::interpreter() + "' '" + script + "' describe '" + kept.front().string() + "'" + names, ran);
    ASSERT_TRUE(ran);
    const ::Json::Value described = Vexlo::Json::parse(out);
    for (size_t n = 0; n < kept.size(); ++n) {
        SCOPED_TRACE(kept[n].filename().string());
        const ::Json::Value& got = described[static_cast<::Json::ArrayIndex>(n + 1)];
        EXPECT_TRUE(got["cut"].isNull()) << "a record cut short at " << got["cut"].asInt64();
        EXPECT_EQ(got["dangling"].size(), 0u) << got["dangling"].toStyledString();
        EXPECT_EQ(got["over_count"].size(), 0u) << got["over_count"].toStyledString();
    }
}
