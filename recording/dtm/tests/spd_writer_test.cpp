// The first-generation SPD writer: files read back through the project's SPD reader (the
// model's own load), format 12 against 13, scan pings, scaled values and their rounding, and
// values outside their fields clamped instead of wrapping.
#include "recording/dtm/dtm_writer_spd.h"

#include "spd/spd_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace spd_writer_test {

namespace fs = std::filesystem;
using namespace Vexlo::Recording;
using Vexlo::MbeResult::CommonPing;
using Vexlo::MbeResult::sXYZData;

// Gives the writer one small project whose ids agree with each other: object 1 names node 3 as its
// reference node, node 3 names object 1 as its owner, and the only system has id 100.
// ten_point_ping() uses the same three ids, so an id changed here must be changed there too.
class Configuration : public IDtmConfiguration {
public:
    Configuration()
    {
        sObjDef vessel{};
        vessel.nObjectId = 1;
        vessel.nRefNodeId = 3;
        std::strcpy(vessel.szName, "Survey Vessel");
        objects.AddCopy(vessel);
        sNodeDef n{};
        n.nId = 3;
        n.nObjectId = 1;
        n.dOffsetX = 1.25;
        std::strcpy(n.szName, "Ref");
        nodes.AddCopy(n);
        auto s = std::make_unique<EchosounderInfoContainer>();
        CSysDefList sys;
        sSysDef d{};
        d.nSystemId = 100;
        d.nType = 20; // multibeam
        std::strcpy(d.szName, "Multibeam A");
        sys.AddCopy(d);
        Vexlo::Es::EsSetupLists lists;
        lists.systems = &sys;
        s->Config().SetSystem(100, 54, lists);
        sEsDtmDef def{};
        def.Init();
        def.nKey = 100;
        def.dwFlags = 0x4000u;
        s->ApplyDtmDefinition(&objects, &def);
        // The map key 7 differs from the system's own id 100. Pings carry 100 and are accepted, so
        // the writer cannot be taking the key for the id.
        systems[7] = std::move(s);
        // The name starts at byte 9 of the record. No NUL is copied: the array's zero
        // initialisation, done before this constructor body runs, ends the text that is read back
        // as "Harbour".
        std::memcpy(project.data() + 9, "Harbour", 7);
    }
    int32_t GetDtmFormat() const override { return format; }
    std::string GetDtmFileName() const override { return ""; }
    std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const override { return project; }
    std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const override { return {}; }
    std::array<uint8_t, kLineRecordSize> GetLineRecord() const override { return {}; }
    std::string GetCrsWkt() const override { return ""; }
    std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const override { return {}; }
    bool GetSurveyLine(Vexlo::CSurveyLine&) const override { return false; }
    void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const override
    {
        use(objects, nodes, systems);
    }
    bool WithSystem(int32_t, const std::function<void(EchosounderInfoContainer&)>&) override { return false; }

    // The first test assigns this before it builds its CDTMConfiguration; the scan test leaves it
    // at 12.
    int32_t format = 12;
    std::array<uint8_t, kProjectNameRecordSize> project{};
    CObjDefList objects;
    CNodeDefList nodes;
    SystemsMap systems;
};

// A scratch folder that lives as long as the object. The process id and the test name in its path
// keep tests running at the same time out of each other's files.
struct Folder {
    Folder()
    {
        path = fs::temp_directory_path() / ("vexlo-spdw-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an aborted run with the same process id would hand the writer files
        // that already exist, so it is removed before the new one is made.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
    fs::path path;
};

// Ten points, every third of them rejected (points 0, 3, 6, 9: four), beam numbers 20 up.
CommonPing ten_point_ping(int32_t number)
{
    // The number shifts the time and the node's x: ping 1 is at 10:00:02 with x 512001, ping 2 at
    // 10:00:03 with x 512002. The beams do not move with it, so the same footprint checks hold for
    // both pings.
    CommonPing p;
    p.system_id = 100;
    p.object_id = 1;
    p.ping_number = number;
    p.time = CVEXLOTime(2026, 12, 14, 10, 0, 1.0 + number);
    p.valid = true;
    p.node_data.node_id = 3;
    p.node_data.position[0] = 512000.0 + number;
    p.node_data.position[1] = 5786000.0;
    p.node_data.position[2] = 1.5;
    Vexlo::MbeResult::SetNodeResultDouble(p.node_result[0], Vexlo::MbeResult::NodeResultField::kX, 512000.5 + number);
    Vexlo::MbeResult::SetNodeResultDouble(p.node_result[0], Vexlo::MbeResult::NodeResultField::kY, 5786000.5);
    Vexlo::MbeResult::SetNodeResultDouble(p.node_result[0], Vexlo::MbeResult::NodeResultField::kHeight, 2.0);
    for (int i = 0; i < 10; ++i) {
        sXYZData b{};
        b.x = 512010.0 + i;
        b.y = 5786005.0;
        // An eighth is exact in binary, so these depths carry no rounding of their own into the
        // writer.
        b.z = -30.0 - 0.125 * i;
        b.beam_number = 20 + i;
        b.rejection = i % 3 == 0 ? 0x8 : 0;
        b.beam_angle = -0.5;
        b.tilt_angle = 0.003;
        // Stored in units of 1e-7: 0.0123456789 gives 123456.789, which rounds to the 123457
        // checked below.
        b.travel_time = 0.0123456789;
        p.beams.push_back(b);
    }
    p.tpu_roll_pitch_heading[2] = 6.2; // radians: 62000 as stored
    // Stored in hundredths: 150000.4 rounds to 150000.
    p.tpu_sv_htpu_vtpu[0] = 1500.004;
    p.flagged_value = 12.34; // 123 as stored, with its flag
    p.flagged_value_present = 1;
    p.value_after_flag = -7;  // -69: -70 + 0.5 truncated toward zero
    // These two come back as m_fValueC and m_fValueD. Both are exact as floats, which is why the
    // test can compare them for equality.
    p.head[0].before[0] = 0.25;
    p.head[0].before[1] = -1.5;
    return p;
}

// The time, 10:00:05, is later than both pings that the format test stores.
Vexlo::Dtm::Fix::CDtmFix fix_of(int32_t number)
{
    Vexlo::Dtm::Fix::CDtmFix f;
    f.m_nFixNumber = number;
    f.m_tTime = CVEXLOTime(2026, 12, 14, 10, 0, 5.0);
    return f;
}

TEST(SpdWriter, FormatsTwelveAndThirteenReadBackThroughTheSpdReader)
{
    Folder folder;
    // Both formats get the same input and differ in what becomes of rejected points: 12 stores all
    // ten, 13 only the six with i = 1, 2, 4, 5, 7 and 8.
    for (const int32_t format : {12, 13}) {
        SCOPED_TRACE(format);
        Configuration c;
        c.format = format;
        const CDTMConfiguration run(c, "Meters", 1.0);
        CDTMWriterSPD w(run);
        EXPECT_FALSE(w.WriteFix(fix_of(1))); // no file open
        const std::string path = folder.file(format == 12 ? "all.spd" : "valid.spd");
        ASSERT_TRUE(w.OpenFile(path));
        ASSERT_TRUE(w.WritePing(ten_point_ping(1)));
        ASSERT_TRUE(w.WritePing(ten_point_ping(2)));
        // Refused in format 12 as well, although that format stores rejected points beside valid
        // ones: a ping needs at least one valid point. The rejection value here is 1 and not the 8
        // used above, and it counts just the same.
        CommonPing none = ten_point_ping(3);
        for (auto& b : none.beams) {
            b.rejection = 1;
        }
        EXPECT_FALSE(w.WritePing(none)); // no valid point
        CommonPing stranger = ten_point_ping(4);
        stranger.system_id = 999;
        EXPECT_FALSE(w.WritePing(stranger)); // a system the file does not hold
        ASSERT_TRUE(w.WriteFix(fix_of(41)));
        ASSERT_TRUE(w.CloseFile(false));
        // The heading's 62000 still fits an unsigned 16-bit field, which ends at 65535, so nothing
        // is clamped. The refused pings must not add to the count either.
        EXPECT_EQ(w.ClampedValues(), 0u);

        CSPD back;
        ASSERT_TRUE(back.Load(path.c_str())) << back.GetLastError();
        EXPECT_EQ(std::string(back.m_Configuration.m_strFirst.GetString()), "Harbour");
        ASSERT_EQ(back.m_Configuration.m_Vehicles.size(), 1u);
        EXPECT_EQ(std::string(back.m_Configuration.m_Vehicles[0].m_strName.GetString()), "Survey Vessel");
        ASSERT_EQ(back.m_Configuration.m_Vehicles[0].m_NodeDefinitions.size(), 1u);
        EXPECT_EQ(back.m_Configuration.m_Vehicles[0].m_NodeDefinitions[0].m_dOffset[0], 1.25);
        ASSERT_EQ(back.m_Systems.size(), 1u);
        const CSystem& s = back.m_Systems[0];
        EXPECT_EQ(std::string(s.m_strName.GetString()), "Multibeam A");
        EXPECT_EQ(s.m_nSystemId, 100);
        EXPECT_EQ(s.m_nType, 3); // a multibeam of sub-kind 5 or less
        // Counted over all transducers, so the test does not depend on how the pings are spread
        // among them. Checking the total after the loops also proves that the checks inside them
        // ran.
        size_t pings = 0;
        for (const CTransducer& t : s.m_Transducers) {
            for (const CPing& ping : t.m_Pings) {
                ++pings;
                ASSERT_EQ(ping.m_FootPrints.size(), format == 13 ? 6u : 10u);
                // The second stored point is i = 1 in format 12, but i = 2 in format 13, where
                // point 0 is dropped. That moves the expected beam from 21 to 22, x from 512011 to
                // 512012 and z from -30.125 to -30.25.
                const SpdFootPrint& f = ping.m_FootPrints[1];
                EXPECT_EQ(f.m_nBeam, format == 13 ? 22 : 21);
                EXPECT_EQ(f.m_nBeamAngle, -91); // -0.5 x 182
                EXPECT_EQ(f.m_nTiltAngle, 1);   // 0.546, rounded
                EXPECT_EQ(f.m_nTravelTime, 123457);
                EXPECT_EQ(ping.m_Motion.heading, 62000);
                EXPECT_EQ(ping.m_Motion.soundVelocity, 150000);
                EXPECT_EQ(ping.m_nValueA, 123);
                EXPECT_EQ(ping.m_nValueB, -69);
                EXPECT_EQ(ping.m_fValueC, 0.25f);
                EXPECT_EQ(ping.m_fValueD, -1.5f);
                const SpdPoint v = ping.GetFootprintValidatedPosition(1);
                EXPECT_NEAR(v.x, format == 13 ? 512012.0 : 512011.0, 1e-3);
                EXPECT_NEAR(v.z, format == 13 ? -30.25 : -30.125, 1e-3);
            }
        }
        EXPECT_EQ(pings, 2u);
        ASSERT_EQ(back.m_Nodes.size(), 1u);
        // One node record for each accepted ping; the two refused ones must leave none behind.
        EXPECT_EQ(back.m_Nodes[0].m_NodeData.size(), 2u);
        ASSERT_EQ(back.m_Fixes.size(), 1u);
        EXPECT_EQ(back.m_Fixes[0].m_nFixNumber, 41);
    }
}

// A single WritePing() call with three scans must come back as three pings, each with its own
// footprints and its own copy of the motion values.
TEST(SpdWriter, ScanPingsGiveATransducerRecordPerScanAndWideValuesAreClamped)
{
    Folder folder;
    Configuration c;
    const CDTMConfiguration run(c, "Meters", 1.0);
    CDTMWriterSPD w(run);
    const std::string path = folder.file("scan.spd");
    ASSERT_TRUE(w.OpenFile(path));
    CommonPing p = ten_point_ping(1);
    p.system_type = 27;
    p.sub_ping_count = 3;
    // The ten beams from ten_point_ping() give way to nine, three for each scan.
    p.beams.clear();
    for (int32_t scan = 1; scan <= 3; ++scan) {
        for (int32_t role : {1, 2, 3}) {
            sXYZData b{};
            // The head field carries the scan number and beam_number the role, so one flat list
            // describes all three scans. Role 3 is in the input but must not come back as a
            // footprint.
            b.head = scan;
            b.beam_number = role;
            b.x = 100.0 * scan + role;
            b.y = 200.0;
            b.z = -10.0 * role;
            // Each scan has its own transducer position, 100 apart in x, with its points 1, 2 and
            // 3 beyond it.
            b.transducer_x = 100.0 * scan;
            b.transducer_y = 200.0;
            p.beams.push_back(b);
        }
    }
    // The roll must be stored as 0 and the heading as 65535, the top of its field; each of them
    // counts as a clamped value.
    p.tpu_roll_pitch_heading[0] = std::nan(""); // roll: not a number
    p.tpu_roll_pitch_heading[2] = 9.0;          // 90000: beyond 16 bits
    ASSERT_TRUE(w.WritePing(p));
    ASSERT_TRUE(w.CloseFile(false));
    EXPECT_EQ(w.ClampedValues(), 6u); // the two in the header of each of the three scans
    CSPD back;
    ASSERT_TRUE(back.Load(path.c_str())) << back.GetLastError();
    ASSERT_EQ(back.m_Systems.size(), 1u);
    // Gathered from all transducers, since the scans need not share one. The pointers lead into
    // back, which must stay alive and unchanged while they are used.
    std::vector<const CPing*> pings;
    for (const CTransducer& t : back.m_Systems[0].m_Transducers) {
        for (const CPing& ping : t.m_Pings) {
            pings.push_back(&ping);
        }
    }
    ASSERT_EQ(pings.size(), 3u);
    for (const CPing* ping : pings) {
        ASSERT_EQ(ping->m_FootPrints.size(), 2u); // roles 1 and 2 only
        EXPECT_EQ(ping->m_FootPrints[0].m_nBeam, 1);
        EXPECT_EQ(ping->m_FootPrints[1].m_nBeam, 2);
        EXPECT_EQ(ping->m_Motion.heading, 65535);
        EXPECT_EQ(ping->m_Motion.roll, 0);
    }
}

} // namespace spd_writer_test
