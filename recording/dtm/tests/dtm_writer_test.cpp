// The run configuration's Spd2 metadata from a recording configuration, and the DTM writer:
// output paths held inside the project folder, files it did not create left alone, formats
// without a writer refused, and a recording written through the writer thread that the
// project's reader loads back.
#include "recording/dtm/dtm_writer.h"

#include "foundation/logging/logger_interface.h"
#include "foundation/logging/output_failures.h"
#include "tools/host_simulator/ping_publisher.h"
#include "tools/host_simulator/spd2_reader.h"
#include "testing/hang_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dtm_writer_test {

namespace fs = std::filesystem;
using namespace Vexlo::Recording;

template <size_t N> void put_text(std::array<uint8_t, N>& record, size_t offset, const std::string& text)
{
    std::memcpy(record.data() + offset, text.data(), std::min(text.size(), N - offset));
}

// A recording configuration held in plain members.
class Configuration : public IDtmConfiguration, public IGridConfiguration {
public:
    int32_t GetDtmFormat() const override { return format; }
    std::string GetDtmFileName() const override { return file; }
    std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const override { return project; }
    std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const override { return media; }
    std::array<uint8_t, kLineRecordSize> GetLineRecord() const override { return {}; }
    std::string GetCrsWkt() const override { return wkt; }
    std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const override { return id; }
    bool GetSurveyLine(Vexlo::CSurveyLine&) const override { return false; }
    void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const override
    {
        use(objects, nodes, systems);
    }
    bool WithSystem(int32_t key, const std::function<void(EchosounderInfoContainer&)>& use) override
    {
        const auto it = systems.find(key);
        if (it == systems.end()) {
            return false;
        }
        use(*it->second);
        return true;
    }
    int32_t GetGridKind(int32_t) const override { return 0; }
    std::string GetGridFileName(int32_t) const override { return ""; }
    int32_t GetGridCount() const override { return 0; }
    std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const override { return {}; }
    double GetGridDistanceLimit() const override { return 0.0; }
    int32_t GetLayerIndex(int32_t, int32_t, int32_t) const override { return -1; }
    int32_t GetGridValueMode(int32_t, int32_t) const override { return 0; }
    double GetGridValue(int32_t, int32_t) const override { return 0.0; }
    bool GetGridOption(int32_t, int32_t, int32_t) const override { return false; }

    // One system of the kind with one transducer entry of the number on node 3 of object 1.
    EchosounderInfoContainer& add_system(int32_t key, int32_t system_id, int32_t system_type, int32_t number,
                                         bool enabled)
    {
        auto s = std::make_unique<EchosounderInfoContainer>();
        CSysDefList sys;
        sSysDef d{};
        d.nSystemId = system_id;
        d.nType = system_type;
        std::strcpy(d.szName, ("System " + std::to_string(system_id)).c_str());
        sys.AddCopy(d);
        Vexlo::Es::EsSetupLists lists;
        lists.systems = &sys;
        s->Config().SetSystem(system_id, 54, lists);
        s->Config().AddTransducer(*nodes.Find(3), number, *nodes.Find(3), *objects.Find(1));
        sEsDtmDef def{};
        def.Init();
        def.nKey = system_id;
        def.dwFlags = enabled ? 0x4000u : 0u;
        s->ApplyDtmDefinition(&objects, &def);
        auto& ref = *s;
        systems[key] = std::move(s);
        return ref;
    }

    Configuration()
    {
        sObjDef vessel{};
        vessel.nObjectId = 1;
        vessel.nRefNodeId = 2;
        std::memset(vessel.szName, 'V', sizeof vessel.szName); // no terminating zero
        objects.AddCopy(vessel);
        for (int32_t id : {2, 3, 3}) {
            sNodeDef n{};
            n.nId = id;
            n.nObjectId = 1;
            n.nType = 4;
            n.dOffsetX = id * 1.5;
            n.afStdDev[0] = n.afStdDev[1] = n.afStdDev[2] = 0.25f * static_cast<float>(nodes.GetCount() + 1);
            std::snprintf(n.szName, sizeof n.szName, "node %d.%d", id, static_cast<int>(nodes.GetCount()));
            nodes.AddCopy(n);
        }
        put_text(project, 9, "Harbour survey");
        put_text(media, 23, std::string(40, 'm')); // runs to the record's end
        id[0] = 0xAB;
        id[16] = 3; // sequence 3
    }

    int32_t format = 5;
    std::string file;
    std::string wkt = "PROJCS[\"test\"]";
    std::array<uint8_t, kProjectNameRecordSize> project{};
    std::array<uint8_t, kMediaFormatRecordSize> media{};
    std::array<uint8_t, kRecordingIdValueSize> id{};
    CObjDefList objects;
    CNodeDefList nodes;
    SystemsMap systems;
};

class Lines : public Vexlo::Logging::ILogger {
public:
    void write(int32_t level, const std::string& text) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::to_string(level) + " " + text);
    }
    std::string all()
    {
        std::lock_guard lock(mutex);
        std::string out;
        for (const auto& l : lines) {
            out += l + "\n";
        }
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

struct Scratch {
    Scratch()
    {
        folder = fs::temp_directory_path() / ("vexlo_dtm_writer_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "project" / "Results");
    }
    ~Scratch() { fs::remove_all(folder); }
    fs::path folder;
};

TEST(RunConfiguration, MetaDataFromTheRecordingConfiguration)
{
    Configuration c;
    c.add_system(11, 100, 20, 10123, true);         // multibeam, sub-kind 0: Spd2 type 3
    c.add_system(12, 200, 1, 7, false);             // not in DTM output
    EchosounderInfoContainer& single = c.add_system(13, 300, 1, 20005, true);
    single.SetSensorDeviations(1.0f, 0.0f, 0.0f, 0.0f);
    const CDTMConfiguration run(c, "Feet", 0.3048);
    EXPECT_EQ(run.GetMetersPerUnit(), 0.3048);
    EXPECT_EQ(run.GetBeamSelectionMode(), 5);
    ASSERT_NE(run.FindNodeDef(3), nullptr);
    EXPECT_EQ(run.FindNodeDef(3)->name, "node 3.2"); // a node id given twice: its last definition
    EXPECT_EQ(run.FindNodeDef(3)->sd[0], 0.75);
    EXPECT_EQ(run.FindNodeDef(9), nullptr);
    const Vexlo::Spd2::MetaData meta = run.CreateMetaData();
    EXPECT_EQ(meta.configuration.project_name, "Harbour survey");
    EXPECT_EQ(meta.configuration.user_name, std::string(33, 'm'));
    ASSERT_EQ(meta.configuration.vehicles.size(), 1u);
    const auto& vehicle = meta.configuration.vehicles[0];
    EXPECT_EQ(vehicle.name, std::string(36, 'V'));
    EXPECT_EQ(vehicle.vehicle_id, 1);
    EXPECT_EQ(vehicle.ref_node_id, 2);
    EXPECT_EQ(vehicle.node_definitions.size(), 3u);
    EXPECT_EQ(meta.geodetic.wkt, "PROJCS[\"test\"]");
    EXPECT_EQ(meta.geodetic.unit_name, "Feet");
    EXPECT_EQ(meta.geodetic.metres_per_unit, 0.3048);
    EXPECT_EQ(meta.recording_id.split_sequence, 3);
    ASSERT_EQ(meta.systems.size(), 2u);
    EXPECT_EQ(meta.systems[0].system_id, 100);
    EXPECT_EQ(meta.systems[0].name, "System 100");
    EXPECT_EQ(meta.systems[0].type, 3);
    ASSERT_EQ(meta.systems[0].Transducers().size(), 1u);
    const Vexlo::Spd2::CTransducer& t = *meta.systems[0].Transducers()[0];
    EXPECT_EQ(t.transducer_id, 123); // the entry number modulo 10000
    EXPECT_EQ(t.setup_transducer_id, 10123u);
    EXPECT_EQ(t.node_id, 3u);
    EXPECT_EQ(t.vehicle_id, 1);
    EXPECT_EQ(meta.systems[1].type, 1);
    // The uncertainty block with the newest pitch deviation of 1 degree (index 11, rad^2).
    EXPECT_DOUBLE_EQ(meta.systems[1].uncertainty[11], 0.00030461741978670857);
}

TEST(RunConfiguration, Spd2SystemTypeOfEachKind)
{
    const int32_t table[][3] = {{1, 0, 1}, {3, 9, 1}, {4, 0, 1}, {2, 5, 3}, {2, 6, 2}, {2, -1, 3},
                                {5, 0, 7}, {6, 0, 0}, {0, 0, 0}, {8, 0, 0}};
    for (const auto& row : table) {
        EXPECT_EQ(CDTMConfiguration::Spd2SystemType(row[0], row[1]), row[2]) << row[0] << "/" << row[1];
    }
}

// Every path the writer refuses leaves the recording's pings nowhere to go: each refusal is
// logged and noted as lost output with its reason, and nothing is made or written through it.
TEST(DtmWriter, EveryRefusedPathIsLostOutputWithItsReason)
{
    Scratch scratch;
    Configuration c;
    c.add_system(4001, 4000, 20, 0, true);
    auto logger = std::make_shared<Lines>();
    const fs::path project = scratch.folder / "project";
    CDtmWriter writer(c, c, logger, project.string());
    std::ofstream(project / "Results" / "theirs.spd2") << "not ours";
    std::ofstream(scratch.folder / "outside.txt") << "not ours";
    // A link that another user planted in the project for one of its folders, to a folder of
    // theirs: never followed, nothing made or written there. Links planted for the file itself,
    // to a file outside the project and to one inside it, and a folder in the file's place.
    const fs::path attacker = scratch.folder / "attacker";
    fs::create_directories(attacker);
    fs::create_directory_symlink(attacker, project / "Linked");
    fs::create_symlink(scratch.folder / "outside.txt", project / "Results" / "out-link.spd2");
    fs::create_symlink(project / "Results" / "theirs.spd2", project / "Results" / "in-link.spd2");
    fs::create_directories(project / "Results" / "folder.spd2");
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(scratch.folder / "elsewhere.spd2").string(), "outside the project folder"},
        {(project / ".." / "escape.spd2").string(), "outside the project folder"},
        {"relative.spd2", "not a full path"},
        {"", "no output file name"},
        {(project / "Results" / "theirs.spd2" / "x.spd2").string(), "Not a directory"}, // the system's text
        {(project / "Linked" / "x.spd2").string(), "is a symbolic link, which is never followed"},
        {(project / "Linked" / "Sub" / "x.spd2").string(), "is a symbolic link, which is never followed"},
        {(project / "Results" / "out-link.spd2").string(), "out-link.spd2' is a symbolic link, which is never followed"},
        {(project / "Results" / "in-link.spd2").string(), "in-link.spd2' is a symbolic link, which is never followed"},
        {(project / "Results" / "folder.spd2").string(), "something that is not a file is in its place"},
        // A link for the file itself, to a file of theirs or to nothing there yet.
        {(project / "Results" / "to-theirs.spd2").string(), "is a symbolic link, which is never followed"},
        {(project / "Results" / "to-nothing.pts").string(), "is a symbolic link, which is never followed"},
    };
    std::ofstream(attacker / "file.spd2") << "theirs";
    fs::create_symlink(attacker / "file.spd2", project / "Results" / "to-theirs.spd2");
    fs::create_symlink(attacker / "made.pts", project / "Results" / "to-nothing.pts");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        Vexlo::Logging::ResetOutputFailures();
        c.file = k.path;
        writer.OpenFile();
        writer.OpenFile(); // asked again (a pause): the same loss, noted once
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_NE(logger->all().find(k.reason), std::string::npos) << logger->all();
        ASSERT_EQ(Vexlo::Logging::OutputFailureCount(), 1u);
        EXPECT_NE(Vexlo::Logging::OutputFailures().front().find(k.reason), std::string::npos)
            << Vexlo::Logging::OutputFailures().front();
        logger->lines.clear();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(attacker), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(attacker / "made.pts"));
    EXPECT_TRUE(fs::is_symlink(project / "Results" / "out-link.spd2"));
    EXPECT_TRUE(fs::is_symlink(project / "Results" / "in-link.spd2"));
    // Without a project folder nothing can be recorded: lost as well.
    Vexlo::Logging::ResetOutputFailures();
    CDtmWriter homeless(c, c, logger, "");
    c.file = (project / "Results" / "a.spd2").string();
    homeless.OpenFile();
    EXPECT_FALSE(homeless.IsOpen());
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 1u);
    EXPECT_NE(logger->all().find("there is no project folder to write into"), std::string::npos);
    logger->lines.clear();
    Vexlo::Logging::ResetOutputFailures();
    EXPECT_FALSE(fs::exists(scratch.folder / "elsewhere.spd2"));
    // A missing folder inside the project is made.
    c.file = (project / "Lines" / "new.spd2").string();
    writer.OpenFile();
    EXPECT_TRUE(writer.IsOpen()) << logger->all();
    writer.CloseFile(false);
    EXPECT_TRUE(fs::exists(project / "Lines" / "new.spd2"));
    logger->lines.clear();
    EXPECT_FALSE(fs::exists(scratch.folder / "escape.spd2"));
    for (const fs::path& kept : {project / "Results" / "theirs.spd2", scratch.folder / "outside.txt"}) {
        std::ifstream in(kept);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "not ours") << kept;
    }
    // A format without a writer here: lost too. Format 0 (no DTM output) is nothing at all.
    c.file = (project / "Results" / "a.spd2").string();
    c.format = 4;
    writer.OpenFile();
    EXPECT_NE(logger->all().find("DTM format 4 has no writer"), std::string::npos);
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 1u);
    logger->lines.clear();
    Vexlo::Logging::ResetOutputFailures();
    c.format = 0;
    writer.OpenFile();
    EXPECT_TRUE(logger->lines.empty());
    writer.CloseFile(false); // not open: no log
    EXPECT_TRUE(logger->lines.empty());
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u);
}

// A file of an earlier recording under the name the host gives (a survey recorded before into
// the same project, a killed run's file) keeps its bytes under a name that says so, and the new
// recording is written whole beside it. A file the writer itself made earlier in this run is
// moved aside too when its format would start it anew (Spd2), and continued when it would not
// (text points).
TEST(DtmWriter, AFileOfAnEarlierRecordingIsMovedAsideAndTheNewOneWritten)
{
    Scratch scratch;
    Configuration c;
    c.add_system(4001, 4000, 20, 0, true);
    auto logger = std::make_shared<Lines>();
    const fs::path results = scratch.folder / "project" / "Results";
    host_sim::PingOptions options;
    options.beams = 16;
    const host_sim::SyntheticSwath swath(options);
    const auto record = [&](CDtmWriter& writer, int64_t first, int64_t count) {
        writer.OpenFile();
        ASSERT_TRUE(writer.IsOpen()) << logger->all();
        for (int64_t i = first; i < first + count; ++i) {
            writer.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(i, 1)));
        }
        writer.CloseFile(false);
    };
    const auto kept = [&](const std::string& stem, const std::string& extension) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(results)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(stem + " (earlier ", 0) == 0 && entry.path().extension() == extension) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    Vexlo::Logging::ResetOutputFailures();
    // An earlier survey's Spd2 file, written by another writer (another driver run).
    c.file = (results / "Line 0001.spd2").string();
    {
        CDtmWriter earlier(c, c, logger, (scratch.folder / "project").string());
        record(earlier, 0, 3);
    }
    std::ifstream in(c.file, std::ios::binary);
    const std::string earlier_bytes((std::istreambuf_iterator<char>(in)), {});
    CDtmWriter writer(c, c, logger, (scratch.folder / "project").string());
    record(writer, 10, 4);
    record(writer, 20, 5); // recorded again in this run: Spd2 starts the file anew
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u) << logger->all();
    std::vector<fs::path> aside = kept("Line 0001", ".spd2");
    ASSERT_EQ(aside.size(), 2u) << logger->all();
    // Which is which by their bytes (two kept in one second are told apart by a number).
    const auto bytes_of = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    if (bytes_of(aside[0]) != earlier_bytes) {
        std::swap(aside[0], aside[1]);
    }
    EXPECT_TRUE(bytes_of(aside[0]) == earlier_bytes);
    EXPECT_EQ(host_sim::ReadSpd2File(aside[1].string(), 4000).pings.size(), 4u);
    const host_sim::Spd2FileSummary now = host_sim::ReadSpd2File(c.file, 4000);
    ASSERT_TRUE(now.valid) << now.error;
    ASSERT_EQ(now.pings.size(), 5u);
    EXPECT_EQ(now.pings[0].pingNumber, 21u);
    EXPECT_NE(logger->all().find("3 Spd file '" + c.file + "' of an earlier recording was moved to '" +
                                 aside[0].string() + "'"),
              std::string::npos)
        << logger->all();
    // Text points (format 1): an earlier survey's file is moved aside, this run's own file is
    // continued at its end.
    c.format = 1;
    c.file = (results / "Line 0002.pts").string();
    std::ofstream(c.file) << "earlier survey\r\n";
    record(writer, 0, 2);
    const auto lines_of = [](const fs::path& path) {
        std::ifstream text(path);
        size_t n = 0;
        for (std::string line; std::getline(text, line);) {
            n += line.rfind("ID ", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(lines_of(c.file), 2u);
    record(writer, 2, 3);
    EXPECT_EQ(lines_of(c.file), 5u);
    ASSERT_EQ(kept("Line 0002", ".pts").size(), 1u);
    std::ifstream survey(kept("Line 0002", ".pts")[0]);
    std::string line;
    std::getline(survey, line);
    EXPECT_EQ(line, "earlier survey\r");
    EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u) << logger->all();
}

// A project folder others may write to: its Results folder swapped for a link to another
// user's folder between the check of the folders and the open of the file (the hook runs once
// the folder is held). Whatever the format's writer, the file is made in the folder that was
// checked, wherever it was moved; nothing is made through the link.
TEST(DtmWriter, AFolderSwappedForALinkAfterItsCheckLeadsNoFileElsewhere)
{
    Scratch scratch;
    Configuration c;
    c.add_system(4001, 4000, 20, 0, true);
    auto logger = std::make_shared<Lines>();
    const fs::path project = scratch.folder / "project";
    const fs::path attacker = scratch.folder / "attacker";
    fs::create_directories(attacker);
    CDtmWriter writer(c, c, logger, project.string());
    const std::pair<int32_t, const char*> formats[] = {{5, "a.spd2"}, {1, "a.pts"}, {6, "a.fau"}, {12, "a.spd"}};
    for (const auto& [format, name] : formats) {
        SCOPED_TRACE(name);
        Vexlo::Logging::ResetOutputFailures();
        c.format = format;
        c.file = (project / "Results" / name).string();
        bool swapped = false;
        set_own_folder_held_hook([&](const std::string&) {
            if (!swapped) {
                swapped = true;
                fs::rename(project / "Results", project / "Moved");
                fs::create_directory_symlink(attacker, project / "Results");
            }
        });
        writer.OpenFile();
        set_own_folder_held_hook(nullptr);
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(writer.IsOpen()) << logger->all();
        writer.CloseFile(false);
        EXPECT_TRUE(fs::is_empty(attacker));
        EXPECT_TRUE(fs::is_regular_file(project / "Moved" / name));
        // Named in the log as the host named it.
        EXPECT_NE(logger->all().find("Opened Spd file '" + c.file + "'"), std::string::npos) << logger->all();
        EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u);
        fs::remove(project / "Results");
        fs::rename(project / "Moved", project / "Results");
        logger->lines.clear();
    }
}

TEST(DtmWriter, ARecordingThroughTheWriterThreadLoadsBack)
{
    Scratch scratch;
    Configuration c;
    c.add_system(4001, 4000, 20, 0, true);
    auto logger = std::make_shared<Lines>();
    const fs::path path = scratch.folder / "project" / "Results" / "Line 0001.spd2";
    c.file = path.string();
    host_sim::PingOptions options;
    options.beams = 16;
    const host_sim::SyntheticSwath swath(options);
    {
        RecordingThreadWrapper w(std::make_unique<CDtmWriter>(c, c, logger, (scratch.folder / "project").string()),
                                 logger);
        for (int pass = 0; pass < 2; ++pass) { // a second recording moves the first aside
            w.OpenFile();
            for (int64_t i = 0; i < 5; ++i) {
                w.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(i, 1)));
                w.WritePing(std::make_shared<Vexlo::MbeResult::SnippetPing>()); // dropped
                auto fix = std::make_shared<Vexlo::Dtm::Fix::CDtmFix>();
                fix->m_nFixNumber = static_cast<int32_t>(i + 1);
                fix->m_tTime = swath.PingTime(i);
                w.WriteFix(fix);
            }
            w.CloseFile(false);
        }
        w.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(9, 1))); // closed: dropped
    }
    const host_sim::Spd2FileSummary s = host_sim::ReadSpd2File(path.string(), 4000);
    ASSERT_TRUE(s.valid) << s.error << "\n" << logger->all();
    ASSERT_EQ(s.pings.size(), 5u);
    EXPECT_EQ(s.pings[4].pingNumber, 5u);
    EXPECT_EQ(s.pings[4].beams, 16u);
    EXPECT_NEAR(s.pings[4].lastBeamZ, swath.MakePing(4, 1).beams.back().z, 0.002);
    EXPECT_EQ(s.nodeSamples, 5u);
    EXPECT_EQ(s.fixNumbers, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    const std::string log = logger->all();
    EXPECT_NE(log.find("1 Opened Spd file '" + path.string() + "'"), std::string::npos) << log;
    EXPECT_NE(log.find("1 Closed Spd file"), std::string::npos) << log;
    // The pings' deviations stayed with the writer: the shared configuration keeps those set up.
    EXPECT_EQ(c.systems[4001]->GetPitchDeviation(), 0.0f);
}

// Two writers share one configuration. What one writer's next file records as a system's
// uncertainty comes from the pings that writer has seen, in its order, never from another
// writer: a run configuration built while another writer takes pings is the same before and
// after, and the writer's own newest ping sets the angular variances (degrees to rad^2).
TEST(DtmWriter, APingsDeviationsStayWithTheWriterThatSawThem)
{
    Configuration c;
    c.format = 0; // no file: the writer only takes pings
    c.add_system(4001, 4000, 20, 0, true);
    c.add_system(4002, 4100, 20, 0, true);
    const auto logger = std::make_shared<Lines>();
    host_sim::PingOptions options;
    options.beams = 4;
    const host_sim::SyntheticSwath swath(options);
    const auto ping = [&](int32_t key, float pitch, float roll, float heading) {
        auto p = std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(0, 1));
        p->observation_id = key;
        p->node_data.realtime_sd[0] = pitch;
        p->node_data.realtime_sd[1] = roll;
        p->node_data.realtime_sd[2] = heading;
        return p;
    };
    const auto uncertainty = [](const CDTMConfiguration& run, int32_t key) {
        for (const DtmSystemEntry& e : run.GetSystems()) {
            if (e.key == key) {
                return e.uncertainty;
            }
        }
        ADD_FAILURE() << "no system " << key;
        return decltype(DtmSystemEntry::uncertainty){};
    };
    const CDTMConfiguration before(c, "metre", 1.0);

    CDtmWriter other(c, c, logger, "/");
    other.WritePing(ping(4001, 2.0f, 3.0f, 4.0f));
    other.WritePing(ping(4002, 0.5f, 0.0f, 0.0f));
    other.WritePing(ping(9999, 1.0f, 1.0f, 1.0f)); // no such system: nothing kept
    const CDTMConfiguration after(c, "metre", 1.0);
    EXPECT_EQ(uncertainty(after, 4001), uncertainty(before, 4001));
    EXPECT_EQ(uncertainty(after, 4002), uncertainty(before, 4002));
    EXPECT_EQ(c.systems[4001]->GetPitchDeviation(), 0.0f);

    // The writer's own newest ping of each system, as its next open would take it.
    NewestPingDeviations newest{{4001, {{2.0f, 3.0f, 4.0f, 0.0f}, c.systems[4001]->GetSetupStamp()}},
                                {4002, {{0.5f, 0.0f, 0.0f, 0.0f}, c.systems[4002]->GetSetupStamp()}}};
    const CDTMConfiguration own(c, "metre", 1.0, {}, &newest);
    const double rad = 3.14159265358979323846 / 180.0;
    namespace vi = Vexlo::Es::variance_index;
    EXPECT_NEAR(uncertainty(own, 4001)[vi::kAngular1], (2.0 * rad) * (2.0 * rad), 1e-12);
    EXPECT_NEAR(uncertainty(own, 4001)[vi::kAngular2], (3.0 * rad) * (3.0 * rad), 1e-12);
    EXPECT_NEAR(uncertainty(own, 4001)[vi::kAngular3], (4.0 * rad) * (4.0 * rad), 1e-12);
    // A deviation of 0 leaves the variance set up.
    EXPECT_NEAR(uncertainty(own, 4002)[vi::kAngular1], (0.5 * rad) * (0.5 * rad), 1e-12);
    EXPECT_EQ(uncertainty(own, 4002)[vi::kAngular2], uncertainty(before, 4002)[vi::kAngular2]);
    // Set up again after the ping (a new settings command): the deviations set up count again.
    c.systems[4001]->SetSensorDeviations(0.0f, 0.0f, 0.0f, 0.0f);
    const CDTMConfiguration again(c, "metre", 1.0, {}, &newest);
    EXPECT_EQ(uncertainty(again, 4001), uncertainty(before, 4001));
}

// The point formats that hold no fixes (text 1, FAU 6, WSV 10) are not offered the recording's
// fixes: no failed write is counted or logged for them, while their pings are written.
TEST(DtmWriter, PointFormatsWithoutFixesAreNotOfferedThem)
{
    host_sim::PingOptions options;
    options.beams = 16;
    const host_sim::SyntheticSwath swath(options);
    for (const auto& [format, name] : {std::pair{1, "Line.pts"}, std::pair{6, "Line.fau"}, std::pair{10, "Line.wsv"}}) {
        Scratch scratch;
        Configuration c;
        c.add_system(4001, 4000, 20, 0, true);
        c.format = format;
        auto logger = std::make_shared<Lines>();
        const fs::path project = scratch.folder / "project";
        c.file = (project / "Results" / name).string();
        CDtmWriter writer(c, c, logger, project.string());
        writer.OpenFile();
        ASSERT_TRUE(writer.IsOpen()) << format << "\n" << logger->all();
        for (int64_t i = 0; i < 3; ++i) {
            writer.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(i, 1)));
            auto fix = std::make_shared<Vexlo::Dtm::Fix::CDtmFix>();
            fix->m_nFixNumber = static_cast<int32_t>(i + 1);
            fix->m_tTime = swath.PingTime(i);
            writer.WriteFix(fix);
        }
        writer.CloseFile(false);
        const std::string log = logger->all();
        EXPECT_EQ(writer.FailedWrites(), 0u) << format << "\n" << log;
        EXPECT_EQ(log.find("could not be written"), std::string::npos) << format << "\n" << log;
        EXPECT_EQ(log.find("failed"), std::string::npos) << format << "\n" << log;
        EXPECT_GT(fs::file_size(c.file), 0u) << format;
    }
}

// What a recording that did not end left under the name (a power loss, a kill): each format's
// file whole as its writer closed it (the control), and the same file cut, with a page zeroed,
// or as it stood before its close. The next recording of the name moves each aside unchanged;
// a whole one with a warning (nothing lost), every other at the errors' level (the default log
// level's) with what shows it.
TEST(DtmWriter, AnEarlierFileNotWholeIsNamedAtTheErrorsLevelWhenItIsMovedAside)
{
    host_sim::PingOptions options;
    options.beams = 64;
    const host_sim::SyntheticSwath swath(options);
    const auto bytes_of = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    struct Damage {
        const char* name;
        std::function<std::string(const std::string& whole, const std::string& unclosed)> make;
    };
    const Damage damages[] = {
        {"whole", [](const std::string& whole, const std::string&) { return whole; }},
        // A page a power loss did not write, as the file stood before its close (a writer that
        // writes at its close puts the rest on the disk first: a file with what the close wrote
        // has every page before it).
        {"page zeroed",
         [](const std::string&, const std::string& unclosed) {
             std::string z = unclosed;
             const size_t at = (z.size() / 2) / 4096 * 4096;
             std::fill(z.begin() + static_cast<std::ptrdiff_t>(at),
                       z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + 4096)), '\0');
             return z;
         }},
        {"cut", [](const std::string& whole, const std::string&) { return whole.substr(0, whole.size() - 5); }},
        {"before its close", [](const std::string&, const std::string& unclosed) { return unclosed; }},
    };
    for (const auto& [format, name] : {std::pair{5, "Line.spd2"}, std::pair{1, "Line.pts"}, std::pair{6, "Line.fau"},
                                       std::pair{10, "Line.wsv"}}) {
        // The file as its writer leaves it before and after its close.
        std::string whole;
        std::string unclosed;
        {
            Scratch scratch;
            Configuration c;
            c.add_system(4001, 4000, 20, 0, true);
            c.format = format;
            auto logger = std::make_shared<Lines>();
            c.file = (scratch.folder / "project" / "Results" / name).string();
            CDtmWriter writer(c, c, logger, (scratch.folder / "project").string());
            writer.OpenFile();
            ASSERT_TRUE(writer.IsOpen()) << logger->all();
            for (int64_t i = 0; i < 12; ++i) {
                writer.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(i, 1)));
            }
            unclosed = bytes_of(c.file);
            writer.CloseFile(false);
            whole = bytes_of(c.file);
            ASSERT_GT(whole.size(), 8192u) << name;
        }
        for (const Damage& damage : damages) {
            const std::string left = damage.make(whole, unclosed);
            if (left == whole && std::string(damage.name) != "whole") {
                continue; // a format whose close writes nothing: its unclosed file is whole
            }
            Scratch scratch;
            Configuration c;
            c.add_system(4001, 4000, 20, 0, true);
            c.format = format;
            auto logger = std::make_shared<Lines>();
            const fs::path results = scratch.folder / "project" / "Results";
            c.file = (results / name).string();
            std::ofstream(c.file, std::ios::binary) << left;
            Vexlo::Logging::ResetOutputFailures();
            CDtmWriter writer(c, c, logger, (scratch.folder / "project").string());
            writer.OpenFile();
            ASSERT_TRUE(writer.IsOpen()) << logger->all();
            writer.CloseFile(false);
            std::vector<fs::path> aside;
            for (const auto& entry : fs::directory_iterator(results)) {
                if (entry.path().filename().string().find(" (earlier ") != std::string::npos) {
                    aside.push_back(entry.path());
                }
            }
            const std::string log = logger->all();
            const std::string what = std::string(name) + ", " + damage.name + ":\n" + log;
            ASSERT_EQ(aside.size(), 1u) << what;
            EXPECT_TRUE(bytes_of(aside[0]) == left) << what;
            const std::string moved = "' of an earlier recording was moved to '" + aside[0].string() + "'";
            const std::string not_whole = "4 Spd file '" + c.file + "' of an earlier recording is not whole: ";
            if (std::string(damage.name) == "whole") {
                EXPECT_NE(log.find("3 Spd file '" + c.file + moved), std::string::npos) << what;
                EXPECT_EQ(log.find(not_whole), std::string::npos) << what;
            } else {
                EXPECT_NE(log.find(not_whole), std::string::npos) << what;
                EXPECT_NE(log.find("The file was moved to '" + aside[0].string() + "'"), std::string::npos) << what;
            }
            // Moving the earlier file aside loses nothing of this recording.
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u) << what;
        }
    }
}

} // namespace dtm_writer_test

namespace dtm_writer_full_disk_test {

using namespace dtm_writer_test;

// The file system refuses the file's growth (a full disk, here a file-size limit): the first
// refused ping is logged with the file name and the system's error text, the writer goes on
// with the next ping and the next file, and the close reports how many were lost.
TEST(DtmWriter, AFileTheSystemRefusesToGrowIsLoggedAndTheRecordingGoesOn)
{
    Scratch scratch;
    Configuration c;
    c.add_system(4001, 4000, 20, 0, true);
    auto logger = std::make_shared<Lines>();
    const fs::path project = scratch.folder / "project";
    c.file = (project / "Results" / "full.spd2").string();
    host_sim::PingOptions options;
    options.beams = 512;
    const host_sim::SyntheticSwath swath(options);
    CDtmWriter writer(c, c, logger, project.string());
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    writer.OpenFile();
    ASSERT_TRUE(writer.IsOpen()) << logger->all();
    for (int64_t i = 0; i < 40; ++i) {
        writer.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(i, 1)));
    }
    writer.CloseFile(false);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_GT(writer.FailedWrites(), 0u);
    const std::string log = logger->all();
    EXPECT_NE(log.find("Writing a ping to Spd file '" + c.file + "' failed: File too large"), std::string::npos) << log;
    EXPECT_NE(log.find("pings or fixes could not be written to Spd file"), std::string::npos) << log;
    // The next file of the recording is written whole.
    c.file = (project / "Results" / "next.spd2").string();
    writer.OpenFile();
    ASSERT_TRUE(writer.IsOpen());
    writer.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(0, 1)));
    writer.CloseFile(false);
    EXPECT_EQ(host_sim::ReadSpd2File(c.file, 4000).pings.size(), 1u);
}

} // namespace dtm_writer_full_disk_test

namespace dtm_writer_reuse_test {

using namespace dtm_writer_test;

// The run configuration of an open lives only for that open: a second open of the same
// point-file writer after it is gone is refused instead of reading freed memory.
TEST(DtmWriter, APointFileWriterNeverReusesTheConfigurationOfAnEarlierOpen)
{
    Scratch scratch;
    Configuration c;
    c.add_system(4001, 4000, 20, 0, true);
    std::unique_ptr<CDTMWriterSPD2Shared> writer;
    {
        const CDTMConfiguration run(c, "Meters", 1.0);
        writer = std::make_unique<CDTMWriterSPD2Shared>(run);
        ASSERT_TRUE(writer->OpenFile((scratch.folder / "a.spd2").string()));
        ASSERT_TRUE(writer->CloseFile(false));
    }
    EXPECT_FALSE(writer->OpenFile((scratch.folder / "b.spd2").string()));
    EXPECT_FALSE(fs::exists(scratch.folder / "b.spd2"));
}

} // namespace dtm_writer_reuse_test

namespace dtm_writer_fifo_test {

using namespace dtm_writer_test;

// Whoever may write to the project's Results folder planted a FIFO in the place of the DTM
// file, before the survey or during a pause of it (in the place of a file this run made and
// would continue). Whatever the format, the FIFO is neither written nor waited on: the open is
// refused, logged with its reason and noted once as lost output, and the FIFO is left as it is.
TEST(DtmWriter, AFifoInTheFilesPlaceBeforeOrDuringTheSurveyIsLostOutputWithoutAWait)
{
    Scratch scratch;
    Configuration c;
    c.add_system(4001, 4000, 20, 0, true);
    auto logger = std::make_shared<Lines>();
    const fs::path project = scratch.folder / "project";
    host_sim::PingOptions options;
    options.beams = 16;
    const host_sim::SyntheticSwath swath(options);
    struct fifo_case {
        int32_t format;
        const char* name;
    };
    // Spd2, SPD, text points, FAU and WSV.
    const fifo_case cases[] = {{5, "Line.spd2"}, {12, "Line.spd"}, {1, "Line.pts"}, {6, "Line.fau"}, {10, "Line.wsv"}};
    for (const fifo_case& k : cases) {
        for (bool during : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (during ? " planted during a pause" : " planted before"));
            vexlo_test::HangGuard guard(std::string("a FIFO as ") + k.name);
            c.format = k.format;
            c.file = (project / "Results" / k.name).string();
            fs::remove(c.file);
            CDtmWriter writer(c, c, logger, project.string());
            if (during) {
                writer.OpenFile();
                ASSERT_TRUE(writer.IsOpen()) << logger->all();
                writer.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(0, 1)));
                writer.CloseFile(true);
                fs::remove(c.file);
            }
            ASSERT_EQ(::mkfifo(c.file.c_str(), 0666), 0);
            Vexlo::Logging::ResetOutputFailures();
            logger->lines.clear();
            writer.OpenFile();
            writer.OpenFile(); // asked again: the same loss, noted once
            EXPECT_FALSE(writer.IsOpen());
            for (int64_t i = 1; i < 3; ++i) {
                writer.WritePing(std::make_shared<Vexlo::MbeResult::CommonPing>(swath.MakePing(i, 1)));
            }
            writer.CloseFile(false);
            const std::string reason = "something that is not a file is in its place; it is left as it is";
            EXPECT_NE(logger->all().find("Failed to open Spd file '" + c.file + "': " + reason), std::string::npos)
                << logger->all();
            EXPECT_EQ(Vexlo::Logging::OutputFailures(),
                      std::vector<std::string>{"Spd file '" + c.file + "' could not be opened: " + reason});
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(c.file)));
            fs::remove(c.file);
        }
    }
}

} // namespace dtm_writer_fifo_test
