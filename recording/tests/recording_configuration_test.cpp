// The recording configuration fed from a settings buffer as the host simulator's setup writer
// lays it out: the systems it builds, the recording settings and names it takes, the grid
// queries, the defaults for snippet systems; a second CMD_INIT that replaces rather than
// appends, systems dropped with the setup, truncated and malformed blocks refused with the
// previous configuration in force, and writer threads reading while the commands rewrite it.
#include "recording/recording_configuration.h"

#include "recording/tests/ipc_folder.h"
#include "foundation/logging/output_failures.h"
#include "testing/oracle.h"
#include "tools/host_simulator/survey_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <sstream>
#include <cstring>
#include <thread>

namespace recording_configuration_test {

using namespace Vexlo::Recording;

class Settings : public ::testing::Test {
protected:
    Settings() : buffer(CString("RECCFG_SETTINGS"), 1)
    {
        setup.Build();
        write();
    }
    // Lays the survey out in a new buffer layout (blocks are added once per buffer).
    void write(const std::string& dtm = "/project/Results/Line 0001.spd2")
    {
        ASSERT_TRUE(buffer.Lock());
        setup.WriteSettings(buffer, {"ADJ", "IE", "FIX"}, "Line 0001.db", dtm);
        buffer.Unlock();
    }
    template <class F> void edit(F f)
    {
        ASSERT_TRUE(buffer.Lock());
        f(buffer.Buffer());
        buffer.Unlock();
    }
    void write_record(int block, const void* data, size_t size)
    {
        ASSERT_TRUE(buffer.Lock());
        buffer.Buffer().SetRecordCount(block - 1, 1);
        ASSERT_TRUE(buffer.WriteRecord(block, 1, data, size));
        buffer.Unlock();
    }

    recording_ipc_folder::PrivateIpcFolder folder;
    host_sim::SurveySetup setup;
    CIpcRecordBuffer buffer;
    RecordingConfiguration config;
};

TEST_F(Settings, InitAndSettingsBuildTheMultibeamAndTakeTheRecordingSettings)
{
    std::string error;
    ASSERT_TRUE(config.OnCommandInit(buffer, &error)) << error;
    ASSERT_TRUE(config.OnCommandSettings(buffer, &error)) << error;
    // The multibeam, keyed by its ping observation.
    EXPECT_EQ(config.GetSystemKeys(), std::vector<int32_t>{host_sim::kMultibeamObservationId});
    EXPECT_EQ(config.GetListSizes(), (std::array<int, 5>{3, 4, 1, 4, 1}));
    EXPECT_EQ(config.GetDtmFormat(), host_sim::kSpd2Format);
    EXPECT_EQ(config.GetDtmFileName(), "/project/Results/Line 0001.spd2");
    const auto id = config.GetRecordingId();
    int32_t sequence = 0;
    std::memcpy(&sequence, id.data() + 16, 4);
    EXPECT_EQ(sequence, 1);
    EXPECT_EQ(id[0], 0x5e);
    bool found = config.WithSystem(host_sim::kMultibeamObservationId, [](EchosounderInfoContainer& s) {
        EXPECT_TRUE(s.IsDtmEnabled());
        EXPECT_EQ(s.GetSystemId(), host_sim::kMultibeamSystemId);
        EXPECT_EQ(s.GetName(), "Multibeam");
        EXPECT_EQ(s.GetKind(), 2);
        EXPECT_EQ(s.GetSubKind(), 1);
        EXPECT_EQ(s.GetLayerName(), "Multibeam");
        ASSERT_EQ(s.GetTransducerCount(), 1);
        EXPECT_EQ(s.GetTransducer(0)->nId, host_sim::kMultibeamNodeId);
        EXPECT_EQ(s.GetTransducer(5), s.GetTransducer(0)); // out of range: the first entry
        EXPECT_EQ(s.GetObjectId(), 1);
    });
    EXPECT_TRUE(found);
    EXPECT_FALSE(config.WithSystem(4002, [](EchosounderInfoContainer&) {}));
    // Grid queries: no grid names, no layers, kinds as stored.
    EXPECT_EQ(config.GetGridCount(), 0);
    EXPECT_EQ(config.GetGridFileName(5), "");
    EXPECT_EQ(config.GetGridCount(), 0); // a look-up adds nothing
    for (int g = 0; g < 5; ++g) {
        EXPECT_FALSE(config.HasGridLayers(g)) << g;
    }
    EXPECT_EQ(config.GetLayerIndex(host_sim::kMultibeamSystemId, 0, 0), -1);
    EXPECT_EQ(config.GetLayerIndex(77, 0, 0), -1);
    EXPECT_EQ(config.GetGridValueMode(77, 1), 0);
    EXPECT_EQ(config.GetGridValue(77, 1), 0.0);
    EXPECT_FALSE(config.GetGridOption(77, 0, 3));
    EXPECT_FALSE(config.GetGridOption(host_sim::kMultibeamSystemId, 0, 16));
}

TEST_F(Settings, GridKindsAndPerSystemGridValuesComeFromTheirBytes)
{
    sRecordingSettingsRecord r{};
    r.nGridKind0 = 9; // returned as stored
    r.nDtmFormat = 14;
    r.dGridDistanceLimit = 12.5;
    r.acGridKinds[0] = 3;
    r.acGridKinds[1] = 7; // outside 0-3: 0
    r.acGridKinds[2] = 1;
    write_record(13, &r, sizeof r);
    sEsDtmDef d{};
    d.Init();
    d.nKey = 55;
    auto put = [&d](size_t offset, auto v) { std::memcpy(reinterpret_cast<uint8_t*>(&d) + offset, &v, sizeof v); };
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k < 15; ++k) {
            put(g == 0 ? 468 + 4 * k : 504 + 60 * g + 4 * k, int32_t{-1});
        }
    }
    put(504 + 60 * 1 + 4 * 14, int32_t{6}); // layer 14 of grid 1
    put(528, int32_t{2});                   // value mode, grid 0
    put(800 + 4 * 3, int32_t{4});           // value mode, grid 3
    put(536, 1.25);                         // value, grid 0
    put(816 + 8 * 2, -3.5);                 // value, grid 2
    put(532, uint16_t{0x8001});             // options, grid 0
    put(876 + 2 * 4, uint16_t{0x0004});     // options, grid 4
    write_record(11, &d, sizeof d);
    ASSERT_TRUE(config.OnCommandInit(buffer));
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    struct Case {
        int32_t grid;
        int32_t kind;
    };
    for (const Case c : {Case{-1, 9}, Case{0, 9}, Case{1, 3}, Case{2, 0}, Case{3, 1}, Case{4, 0}}) {
        EXPECT_EQ(config.GetGridKind(c.grid), c.kind) << c.grid;
    }
    EXPECT_EQ(config.GetDtmFormat(), 14);
    EXPECT_EQ(config.GetGridDistanceLimit(), 12.5);
    EXPECT_TRUE(config.HasGridLayers(1));
    EXPECT_FALSE(config.HasGridLayers(0));
    EXPECT_EQ(config.GetLayerIndex(55, 1, 14), 6);
    EXPECT_EQ(config.GetLayerIndex(55, 0, 14), -1);
    EXPECT_EQ(config.GetGridValueMode(55, 0), 2);
    EXPECT_EQ(config.GetGridValueMode(55, -4), 2);
    EXPECT_EQ(config.GetGridValueMode(55, 3), 4);
    EXPECT_EQ(config.GetGridValue(55, 0), 1.25);
    EXPECT_EQ(config.GetGridValue(55, 2), -3.5);
    EXPECT_TRUE(config.GetGridOption(55, 0, 0));
    EXPECT_TRUE(config.GetGridOption(55, 0, 15));
    EXPECT_FALSE(config.GetGridOption(55, 0, 1));
    EXPECT_TRUE(config.GetGridOption(55, 4, 2));
    EXPECT_FALSE(config.GetGridOption(55, 0, 16));
    // The multibeam lost its definition with block 11: out of DTM output.
    config.WithSystem(host_sim::kMultibeamObservationId,
                      [](EchosounderInfoContainer& s) { EXPECT_FALSE(s.IsDtmEnabled()); });
}

TEST_F(Settings, ASnippetSystemWithoutDefinitionGetsOneDefaultAndTheGridNameOfGridZero)
{
    edit([](Vexlo::MultiIPCBuffer& m) { m.SetRecordCount(10, 0); }); // block 11 empty
    CSnippetSettings snippets;
    snippets.m_nSetting1 = 1;
    snippets.m_nSystemId = host_sim::kMultibeamSystemId;
    snippets.m_strFirstText = "Snippets of the multibeam, a long name";
    snippets.m_nSetting7 = 1;
    CSnippetSettings::Output out = snippets.GetOutput();
    out.setting15 = 4;
    snippets.SetOutput(out);
    sSnippetSettingsRecord record{};
    snippets.ToRecord(record);
    write_record(12, &record, sizeof record);
    sRecordingSettingsRecord r{};
    r.nGridKind0 = 3;
    r.nDtmFormat = 5;
    write_record(13, &r, sizeof r);
    ASSERT_TRUE(config.OnCommandInit(buffer));
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(config.OnCommandSettings(buffer));
        const std::vector<sEsDtmDef> defs = config.GetEsDtmDefinitions();
        ASSERT_EQ(defs.size(), 1u) << "pass " << pass; // one default, never two
        const sEsDtmDef& d = defs[0];
        EXPECT_EQ(d.nKey, host_sim::kMultibeamSystemId);
        EXPECT_EQ(d.dwFlags, 0x1000u | 0x4000u);
        EXPECT_EQ(d.nSize, 0u); // every byte zero but the fields set
        EXPECT_EQ(config.GetLayerIndex(host_sim::kMultibeamSystemId, 0, 0), 4);
        EXPECT_EQ(config.GetLayerIndex(host_sim::kMultibeamSystemId, 0, 1), -1);
        EXPECT_EQ(config.GetLayerIndex(host_sim::kMultibeamSystemId, 3, 7), -1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d) + 544), "Snippets of the ");
        // Grid 0 has no name: an empty one is entered, so the grid count is 1.
        EXPECT_EQ(config.GetGridCount(), 1);
        EXPECT_EQ(config.GetGridFileName(0), "");
    }
    config.WithSystem(host_sim::kMultibeamObservationId, [](EchosounderInfoContainer& s) {
        // The default serves the grid queries; the system was updated before it was made.
        EXPECT_FALSE(s.IsDtmEnabled());
        EXPECT_EQ(s.GetSnippetSettings().m_nSetting7, 1);
        EXPECT_EQ(s.GetSnippetSettings().GetOutput().setting14, 3); // grid kind of index 0
    });
}

TEST_F(Settings, ASecondInitReplacesTheListsAndDropsSystemsTheSetupNoLongerHolds)
{
    ASSERT_TRUE(config.OnCommandInit(buffer));
    ASSERT_TRUE(config.OnCommandInit(buffer));
    EXPECT_EQ(config.GetListSizes(), (std::array<int, 5>{3, 4, 1, 4, 1}));
    EXPECT_EQ(config.GetSystemKeys().size(), 1u);
    // A set-up without the multibeam's header record: its system goes.
    CIpcRecordBuffer other(CString("RECCFG_OTHER"), 1);
    host_sim::SurveySetup setup2;
    setup2.Build();
    setup2.headers.RemoveAll();
    ASSERT_TRUE(other.Lock());
    setup2.WriteSettings(other, {"A", "B", "C"}, "x", "/p/l.spd2");
    other.Unlock();
    ASSERT_TRUE(config.OnCommandInit(other));
    EXPECT_TRUE(config.GetSystemKeys().empty());
    EXPECT_EQ(config.GetListSizes()[4], 0);
}

TEST_F(Settings, TruncatedOrMalformedBlocksAreRefusedAndThePreviousConfigurationStays)
{
    ASSERT_TRUE(config.OnCommandInit(buffer));
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    struct Case {
        const char* what;
        int block;
        int32_t record_size; // 0: keep
        int32_t count;       // -1: keep
        bool init;           // which command reads the block
    };
    const Case cases[] = {
        {"node records of another size", 3, 100, -1, true},
        {"more observation records than the block holds", 4, 0, 50, true},
        {"a recording settings record of 16 bytes", 13, 16, -1, false},
        {"a recording id record of 40 bytes", 16, 40, -1, false},
        {"DTM definitions of the old 768-byte layout", 11, 768, -1, false},
        {"a line record cut short", 17, 400, -1, false},
        {"profile points past their block", 19, 32, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingConfiguration fresh;
        ASSERT_TRUE(fresh.OnCommandInit(buffer));
        ASSERT_TRUE(fresh.OnCommandSettings(buffer));
        int32_t old_size = 0;
        int32_t old_count = 0;
        edit([&](Vexlo::MultiIPCBuffer& m) {
            old_size = m.GetRecordSize(c.block - 1);
            old_count = m.GetRecordCount(c.block - 1);
            if (c.record_size > 0) {
                m.SetRecordSize(c.block - 1, c.record_size);
            }
            if (c.count >= 0) {
                m.SetRecordCount(c.block - 1, c.count);
            }
        });
        std::string error;
        EXPECT_FALSE(c.init ? fresh.OnCommandInit(buffer, &error) : fresh.OnCommandSettings(buffer, &error));
        EXPECT_NE(error.find("settings block " + std::to_string(c.block)), std::string::npos) << error;
        // In force as before.
        EXPECT_EQ(fresh.GetListSizes(), (std::array<int, 5>{3, 4, 1, 4, 1}));
        EXPECT_EQ(fresh.GetDtmFormat(), host_sim::kSpd2Format);
        EXPECT_EQ(fresh.GetSystemKeys().size(), 1u);
        edit([&](Vexlo::MultiIPCBuffer& m) {
            m.SetRecordSize(c.block - 1, old_size);
            m.SetRecordCount(c.block - 1, old_count);
        });
    }
    // A buffer without the recording's blocks (a host of an older layout).
    CIpcRecordBuffer small(CString("RECCFG_SMALL"), 1);
    ASSERT_TRUE(small.Lock());
    const int ids[] = {1, 2, 3};
    const int sizes[] = {40, 16, 0};
    const int record_sizes[] = {40, 16, 128};
    small.AddBlocks(3, ids, sizes, record_sizes);
    small.Unlock();
    std::string error;
    EXPECT_FALSE(config.OnCommandSettings(small, &error));
    EXPECT_NE(error.find("is missing"), std::string::npos) << error;
    EXPECT_EQ(config.GetDtmFormat(), host_sim::kSpd2Format);
}

// Blocks 18 and 19: the profile header (136 bytes: id at 0, velocity standard deviation as a
// float at 96) and its points (32 bytes: id at 0, depth and velocity as floats at 4 and 8). The
// systems' velocity-profile variance takes the profile's deviation in place of the default 0.05;
// without a profile (or a profile without points) the default holds again.
TEST_F(Settings, TheSoundVelocityProfileOfBlocks18And19SetsTheProfileVariance)
{
    ASSERT_TRUE(config.OnCommandInit(buffer));
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    const auto profile_variance = [&] {
        double v = -1.0;
        EXPECT_TRUE(config.WithSystem(host_sim::kMultibeamObservationId, [&](EchosounderInfoContainer& s) {
            v = s.GetSystemInfo()[Vexlo::Es::variance_index::kSoundVelocity];
        }));
        return v;
    };
    const double without = profile_variance();
    EXPECT_EQ(config.GetVelocityProfile().items.size(), 0u);
    // 0.05^2, or (5 x 0.05)^2 for a system whose velocity is not observed.
    EXPECT_TRUE(std::fabs(without - 0.0025) < 1e-12 || std::fabs(without - 0.0625) < 1e-12) << without;

    const float sd = 0.3f;
    const auto write_profile = [&](int32_t point_id, int points) {
        edit([&](Vexlo::MultiIPCBuffer& m) {
            m.ResizeBlock(17, 136, false);
            m.SetRecordSize(17, 136);
            m.ResizeBlock(18, 32 * 3, false);
            m.SetRecordSize(18, 32);
        });
        uint8_t header[136] = {};
        const int32_t id = 5;
        std::memcpy(header, &id, 4);
        std::memcpy(header + 96, &sd, 4);
        write_record(18, header, sizeof header);
        const float depth_velocity[3][2] = {{2.0f, 1500.0f}, {10.0f, 1490.0f}, {30.0f, 1485.0f}};
        ASSERT_TRUE(buffer.Lock());
        for (int i = 0; i < points; ++i) {
            uint8_t point[32] = {};
            std::memcpy(point, &point_id, 4);
            std::memcpy(point + 4, depth_velocity[i], 8);
            ASSERT_TRUE(buffer.WriteRecord(19, i + 1, point, sizeof point));
        }
        buffer.Buffer().SetRecordCount(18, points);
        buffer.Unlock();
    };
    write_profile(5, 3);
    std::string error;
    ASSERT_TRUE(config.OnCommandSettings(buffer, &error)) << error;
    const double factor = static_cast<double>(sd) / 0.05;
    EXPECT_NEAR(profile_variance(), without * factor * factor, 1e-12);
    const Vexlo::Svp::CVelocityProfile profile = config.GetVelocityProfile();
    EXPECT_EQ(profile.id, 5);
    ASSERT_FALSE(profile.items.empty());
    // Prepared: extended up to the surface with the shallowest point's velocity.
    EXPECT_DOUBLE_EQ(profile.items.front().depth, 0.0);
    EXPECT_NEAR(profile.items.front().velocity, 1500.0, 1e-9);
    EXPECT_NEAR(profile.GetVelocityAtDepth(30.0), 1485.0, 1e-9);

    // Points of another profile id: a header without points gives no deviation.
    write_profile(6, 3);
    ASSERT_TRUE(config.OnCommandSettings(buffer, &error)) << error;
    EXPECT_EQ(config.GetVelocityProfile().items.size(), 0u);
    EXPECT_NEAR(profile_variance(), without, 1e-12);

    // The next settings without a profile put the default back.
    write_profile(5, 3);
    ASSERT_TRUE(config.OnCommandSettings(buffer, &error)) << error;
    EXPECT_NEAR(profile_variance(), without * factor * factor, 1e-12);
    edit([](Vexlo::MultiIPCBuffer& m) { m.SetRecordCount(17, 0); });
    ASSERT_TRUE(config.OnCommandSettings(buffer, &error)) << error;
    EXPECT_NEAR(profile_variance(), without, 1e-12);
}

// A chart datum that records what the configuration asks of it: its set-up block comes back with
// a last byte of its own, and a line it converts gets the mode appended to its description.
class RecordingDatum : public IRecordingChartDatum {
public:
    void Setup(const std::array<uint8_t, kGeodeticSetupSize>& block) override
    {
        ++setups;
        held = block;
        held.back() = 0xAB;
    }
    bool IsSetUp() const override { return setups > 0; }
    std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const override { return held; }
    bool TransformLine(Vexlo::CSurveyLine& line, int32_t mode) override
    {
        modes.push_back(mode);
        line.description += mode == 0 ? " true" : " grid";
        return true;
    }
    bool Convert(double* /*point*/, int32_t /*mode*/) override { return false; }

    int setups = 0;
    std::array<uint8_t, kGeodeticSetupSize> held{};
    std::vector<int32_t> modes;
};

// The session's active line becomes the current line on every CMD_SETTINGS (none when the session
// cannot be read); with a survey-line mode of 0 or 1 it is converted through the chart datum,
// with -1 it keeps the session's coordinates. The chart datum is set up from block 10 on
// CMD_INIT and the geodetic query returns its block.
TEST_F(Settings, TheSessionLineIsConvertedThroughTheChartDatumAsTheLineModeAsks)
{
    bool session_readable = true;
    config.SetSurveyLineSource([&](Vexlo::CSurveyLine& line) {
        if (session_readable) {
            line = Vexlo::CSurveyLine();
            line.description = "Line 7";
            line.line_id = 7;
        }
        return session_readable;
    });
    auto owned = std::make_unique<RecordingDatum>();
    RecordingDatum* datum = owned.get();
    config.SetChartDatum(std::move(owned));
    EXPECT_FALSE(config.WithChartDatum([](IRecordingChartDatum&) {})); // not set up before CMD_INIT
    Vexlo::CSurveyLine line;
    EXPECT_FALSE(config.GetSurveyLine(line));

    ASSERT_TRUE(config.OnCommandInit(buffer));
    EXPECT_EQ(datum->setups, 1);
    const auto setup = config.GetGeodeticSetup();
    EXPECT_EQ(setup, datum->held);
    EXPECT_EQ(setup.back(), 0xAB);
    EXPECT_TRUE(config.WithChartDatum([&](IRecordingChartDatum& d) { EXPECT_EQ(&d, datum); }));

    struct Step {
        int32_t mode;
        bool readable;
        bool has_line;
        const char* description;
        std::vector<int32_t> modes; // the datum's conversions so far
    };
    const Step steps[] = {
        {-1, true, true, "Line 7", {}},
        {1, true, true, "Line 7 grid", {1}},
        {0, true, true, "Line 7 true", {1, 0}},
        {0, false, false, "", {1, 0}},
        {-1, true, true, "Line 7", {1, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        config.SetSurveyLineMode(step.mode);
        session_readable = step.readable;
        ASSERT_TRUE(config.OnCommandSettings(buffer));
        line = Vexlo::CSurveyLine();
        EXPECT_EQ(config.GetSurveyLine(line), step.has_line);
        EXPECT_EQ(line.description, step.description);
        EXPECT_EQ(datum->modes, step.modes);
    }
    // A second CMD_INIT sets the datum up again.
    ASSERT_TRUE(config.OnCommandInit(buffer));
    EXPECT_EQ(datum->setups, 2);

    // Without a chart datum: the block as read, and the line as the session gives it.
    RecordingConfiguration plain;
    plain.SetSurveyLineSource([](Vexlo::CSurveyLine& l) {
        l.description = "Line 7";
        return true;
    });
    plain.SetSurveyLineMode(0);
    ASSERT_TRUE(plain.OnCommandInit(buffer));
    ASSERT_TRUE(plain.OnCommandSettings(buffer));
    auto raw = datum->held;
    raw.back() = plain.GetGeodeticSetup().back();
    EXPECT_EQ(plain.GetGeodeticSetup(), raw);
    EXPECT_FALSE(plain.WithChartDatum([](IRecordingChartDatum&) {}));
    ASSERT_TRUE(plain.GetSurveyLine(line));
    EXPECT_EQ(line.description, "Line 7");
}

// A path that fills its 260-byte field without an end was cut by the host (a longer path copied
// without its end): the file it names is not the one meant. The DTM file name and a grid file
// name cut so are refused, logged and noted as lost output once, however often they are read.
TEST_F(Settings, APathThatFillsItsFieldWithoutAnEndIsRefusedAndSplitTakesTheNextNameAndId)
{
    ASSERT_TRUE(config.OnCommandInit(buffer));
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    Vexlo::Logging::ResetOutputFailures();
    const std::vector<char> cut(260, 'a'); // no terminating zero
    write_record(15, cut.data(), cut.size());
    ASSERT_TRUE(buffer.Lock());
    buffer.WriteBlockData(14, cut.data(), static_cast<int>(cut.size()));
    buffer.Unlock();
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    ASSERT_TRUE(config.OnCommandSplit(buffer));
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    EXPECT_EQ(config.GetDtmFileName(), "");
    EXPECT_EQ(config.GetGridFileName(0), "");
    ASSERT_EQ(Vexlo::Logging::OutputFailureCount(), 2u);
    const std::vector<std::string> lost = Vexlo::Logging::OutputFailures();
    for (const char* what : {"DTM file name", "grid file name"}) {
        EXPECT_EQ(std::count(lost.begin(), lost.end(),
                             std::string("The host's ") + what + " fills its 260-byte field without an end ('" +
                                 std::string(60, 'a') + "...'): the path is refused and nothing is recorded into it"),
                  1)
            << what;
    }
    // One byte shorter, the path ends within its field and is taken whole.
    const std::string fits(259, 'a');
    ASSERT_TRUE(buffer.Lock());
    buffer.WriteBlockData(14, fits.c_str(), static_cast<int>(fits.size() + 1));
    buffer.Unlock();
    ASSERT_TRUE(config.OnCommandSplit(buffer));
    EXPECT_EQ(config.GetDtmFileName(), fits);
    Vexlo::Logging::ResetOutputFailures();
    ASSERT_TRUE(buffer.Lock());
    host_sim::WriteDtmOutput(buffer, "/project/Results/Line 0002.spd2", 2);
    buffer.Unlock();
    ASSERT_TRUE(config.OnCommandSplit(buffer));
    EXPECT_EQ(config.GetDtmFileName(), "/project/Results/Line 0002.spd2");
    int32_t sequence = 0;
    std::memcpy(&sequence, config.GetRecordingId().data() + 16, 4);
    EXPECT_EQ(sequence, 2);
}

// Writer threads query the configuration (and store ping deviations) while the main thread
// runs CMD_INIT and CMD_SETTINGS again and again: no reference escapes the lock (run under
// ThreadSanitizer to see races).
TEST_F(Settings, WriterThreadsReadWhileCommandsRewriteTheConfiguration)
{
    ASSERT_TRUE(config.OnCommandInit(buffer));
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&] {
            while (!stop.load()) {
                config.WithDefinitions([&](const CObjDefList& objects, const CNodeDefList& nodes, const SystemsMap& systems) {
                    EXPECT_EQ(objects.GetCount(), 1);
                    EXPECT_EQ(nodes.GetCount(), 3);
                    for (const auto& [key, system] : systems) {
                        EXPECT_EQ(system->GetSystemId(), host_sim::kMultibeamSystemId);
                        (void)system->GetSystemInfo();
                    }
                });
                config.WithSystem(host_sim::kMultibeamObservationId,
                                  [](EchosounderInfoContainer& s) { s.SetSensorDeviations(0.1f, 0.2f, 0.3f, 0.0f); });
                EXPECT_EQ(config.GetDtmFileName(), "/project/Results/Line 0001.spd2");
                EXPECT_EQ(config.GetLayerIndex(host_sim::kMultibeamSystemId, 0, 0), -1);
                ++reads;
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(config.OnCommandInit(buffer));
        ASSERT_TRUE(config.OnCommandSettings(buffer));
    }
    while (reads.load() < 100) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& t : writers) {
        t.join();
    }
}

} // namespace recording_configuration_test


namespace recording_configuration_oracle {

using namespace Vexlo::Recording;

// Blocks 1 to 19 laid out with room; the set-up lists written by the setup library, the
// recording's blocks by the independent Python writer (data/settings_blocks.py), which also
// prints the answers the configuration must give.
class PythonBlocks : public ::testing::Test {
protected:
    PythonBlocks() : buffer(CString("RECCFG_PY"), 1)
    {
        setup.Build();
        EXPECT_TRUE(buffer.Lock());
        const int n_nodes = static_cast<int>(setup.nodes.GetCount());
        const int n_obs = static_cast<int>(setup.observations.GetCount());
        const int n_sys = static_cast<int>(setup.systems.GetCount());
        std::vector<int> ids;
        for (int i = 1; i <= 19; ++i) {
            ids.push_back(i);
        }
        const int record_sizes[] = {40, 16, 128, 240, 384, 776, 1, 260, 1, 64, 968, 616, 32, 260, 260, 28, 464, 1, 1};
        const int sizes[] = {40, 48, 128 * n_nodes, 240 * n_obs, 384, 776 * n_sys, 0, 260, 0, 64,
                             968 * 4, 616 * 2, 32, 260, 260 * 4, 28, 464, 0, 0};
        buffer.AddBlocks(19, ids.data(), sizes, record_sizes);
        setup.nodes.WriteToIpc(buffer, 3);
        setup.observations.WriteToIpc(buffer, 4);
        setup.objects.WriteToIpc(buffer, 5);
        setup.systems.WriteToIpc(buffer, 6);
        setup.headers.WriteToIpc(buffer, 7);
        buffer.Unlock();
    }
    // Writes the case and returns the expected answers by query.
    std::map<std::string, std::string> write(const std::string& which)
    {
        bool ok = false;
        const std::string out = oracle::run("'" + oracle::interpreter() + "' '" + std::string(VEXLO_TEST_DATA_DIR) +
                                                "/settings_blocks.py' '" + folder.Dir() + "' RECCFG_PY " + which,
                                            ok);
        EXPECT_TRUE(ok) << out;
        std::map<std::string, std::string> answers;
        for (const std::string& line : oracle::lines(out)) {
            const size_t eq = line.find(" = ");
            if (eq != std::string::npos) {
                answers[line.substr(0, eq)] = line.substr(eq + 3);
            }
        }
        return answers;
    }

    recording_ipc_folder::PrivateIpcFolder folder;
    host_sim::SurveySetup setup;
    CIpcRecordBuffer buffer;
    RecordingConfiguration config;
};

TEST_F(PythonBlocks, EveryQueryAnswersAsTheIndependentWriterSays)
{
    VEXLO_REQUIRE_PYTHON();
    for (const char* which : {"survey", "empty"}) {
        SCOPED_TRACE(which);
        const auto answers = write(which);
        ASSERT_GT(answers.size(), 100u);
        std::string error;
        ASSERT_TRUE(config.OnCommandInit(buffer, &error)) << error;
        ASSERT_TRUE(config.OnCommandSettings(buffer, &error)) << error;
        size_t checked = 0;
        for (const auto& [query, want] : answers) {
            std::istringstream in(query);
            std::string name;
            int32_t a = 0, b = 0, c = 0;
            in >> name >> a >> b >> c;
            std::string got;
            if (name == "format") {
                got = std::to_string(config.GetDtmFormat());
            } else if (name == "limit") {
                EXPECT_EQ(config.GetGridDistanceLimit(), std::stod(want));
                got = want;
            } else if (name == "kind") {
                got = std::to_string(config.GetGridKind(a));
            } else if (name == "dtm") {
                got = config.GetDtmFileName();
            } else if (name == "count") {
                got = std::to_string(config.GetGridCount());
            } else if (name == "grid") {
                got = config.GetGridFileName(a);
            } else if (name == "sequence") {
                int32_t sequence = 0;
                std::memcpy(&sequence, config.GetRecordingId().data() + 16, 4);
                got = std::to_string(sequence);
            } else if (name == "line") {
                int64_t sum = 0;
                for (uint8_t v : config.GetLineRecord()) {
                    sum += v;
                }
                got = std::to_string(sum);
            } else if (name == "has") {
                got = config.HasGridLayers(a) ? "1" : "0";
            } else if (name == "layer") {
                got = std::to_string(config.GetLayerIndex(a, b, c));
            } else if (name == "mode") {
                got = std::to_string(config.GetGridValueMode(a, b));
            } else if (name == "value") {
                EXPECT_EQ(config.GetGridValue(a, b), std::stod(want)) << query;
                got = want;
            } else if (name == "option") {
                got = config.GetGridOption(a, b, c) ? "1" : "0";
            } else {
                ADD_FAILURE() << "unknown query " << query;
                continue;
            }
            EXPECT_EQ(got, want) << query;
            ++checked;
        }
        EXPECT_EQ(checked, answers.size());
    }
}

} // namespace recording_configuration_oracle

namespace recording_configuration_builders {

using namespace Vexlo::Recording;

// Dredge heads: the cell count is 9801 per head matrix of the dredge type (two for type 3, none
// for type 4), and types 7 and 8 with a head model (int32 at byte 36 > 0) add the 61 x 61 =
// 3721 usable cells of a flat model of the head size (float at byte 308).
TEST(SystemBuilders, DredgeHeadsCountTheCellsOfTheirTypeAndNeverJoinDtmOutput)
{
    recording_ipc_folder::PrivateIpcFolder folder;
    host_sim::SurveySetup setup;
    setup.Build();
    struct Dredge {
        int32_t system;
        int32_t type;
        int32_t observation;
        int32_t head_model;
        float head_size;
        int32_t cells;
    };
    const Dredge dredges[] = {{71, 3, 7101, 0, 0.0f, 19602},         {72, 4, 7201, 0, 0.0f, 0},
                              {73, 7, 7301, 0, 6.0f, 9801},          {74, 7, 7401, 2, 6.0f, 9801 + 61 * 61},
                              {75, 8, 7501, 1, 0.5f, 9801 + 61 * 61}, {76, 5, 7601, 3, 6.0f, 9801}};
    for (const Dredge& d : dredges) {
        sSysDef s{};
        s.nSystemId = d.system;
        s.nType = 45;
        setup.systems.AddCopy(s);
        sObsDef o{};
        o.nId = d.observation;
        o.nSystemId = d.system;
        o.nType = 76;
        setup.observations.AddCopy(o);
        uint8_t record[552] = {};
        std::memcpy(record, &d.system, 4);
        std::memcpy(record + 16, &d.type, 4);
        std::memcpy(record + 36, &d.head_model, 4);
        std::memcpy(record + 308, &d.head_size, 4);
        setup.headers.AddRecord(207, sizeof record, record, -1);
    }
    CIpcRecordBuffer buffer(CString("RECCFG_DREDGE"), 1);
    ASSERT_TRUE(buffer.Lock());
    setup.WriteSettings(buffer, {"A", "B", "C"}, "x", "/p/l.spd2");
    buffer.Unlock();
    RecordingConfiguration config;
    ASSERT_TRUE(config.OnCommandInit(buffer));
    ASSERT_TRUE(config.OnCommandSettings(buffer));
    EXPECT_EQ(config.GetSystemKeys(),
              (std::vector<int32_t>{host_sim::kMultibeamObservationId, 7101, 7201, 7301, 7401, 7501, 7601}));
    for (const Dredge& d : dredges) {
        config.WithSystem(d.observation, [&](EchosounderInfoContainer& s) {
            EXPECT_EQ(s.GetSubKind(), d.cells) << d.system;
            EXPECT_EQ(s.GetKind(), 7);
            EXPECT_FALSE(s.IsDtmEnabled());
            EXPECT_EQ(s.GetTransducerCount(), 0); // no nodes of its link numbers
            EXPECT_EQ(s.GetTransducer(0), nullptr);
        });
    }
}

} // namespace recording_configuration_builders
