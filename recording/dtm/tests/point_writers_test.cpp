// The point-file writers of the DTM output (text, FAU, CAD project, WSV), each file read back by
// the independent reader tests/data/point_files.py written from the layouts: record bytes,
// headers, appending, failed writes returned instead of thrown, and values that do not fit
// their fields clamped and counted.
#include "recording/dtm/dtm_text_writers.h"
#include "recording/dtm/dtm_writer.h"
#include "recording/dtm/cad_project_adapter.h"
#include "recording/dtm/dtm_writer_fau.h"
#include "recording/dtm/point_file.h"
#include "recording/dtm/wsv_header.h"
#include "recording/wsv_table.h"

#include "cad/engine/engine_file.h"
#include "cad/engine/tm_engine.h"
#include "foundation/logging/logger_interface.h"
#include "foundation/logging/output_failures.h"
#include "foundation/logging/slog.h"
#include "foundation/text/coordinate_formats.h"
#include "testing/oracle.h"
#include "testing/hang_guard.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <iostream>
#include <iterator>
#include <sstream>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

namespace point_writers_test {

namespace fs = std::filesystem;
using namespace Vexlo::Recording;
using Vexlo::MbeResult::CommonPing;
using Vexlo::MbeResult::sXYZData;

// Object 1 "Survey Vessel", one DTM system 100 "Multibeam A" (key 7) and a disabled one.
class Configuration : public IDtmConfiguration {
public:
    Configuration()
    {
        sObjDef vessel{};
        vessel.nObjectId = 1;
        std::strcpy(vessel.szName, "Survey Vessel");
        objects.AddCopy(vessel);
        sNodeDef n{};
        n.nId = 3;
        n.nObjectId = 1;
        nodes.AddCopy(n);
        add_system(7, 100, true);
        add_system(9, 200, false);
    }
    int32_t GetDtmFormat() const override { return format; }
    std::string GetDtmFileName() const override { return file; }
    std::array<uint8_t, kProjectNameRecordSize> GetProjectNameRecord() const override { return {}; }
    std::array<uint8_t, kMediaFormatRecordSize> GetMediaFormatRecord() const override { return {}; }
    std::array<uint8_t, kLineRecordSize> GetLineRecord() const override { return line; }
    std::string GetCrsWkt() const override { return ""; }
    std::array<uint8_t, kRecordingIdValueSize> GetRecordingId() const override { return {}; }
    bool GetSurveyLine(Vexlo::CSurveyLine&) const override { return false; }
    void WithDefinitions(
        const std::function<void(const CObjDefList&, const CNodeDefList&, const SystemsMap&)>& use) const override
    {
        use(objects, nodes, systems);
    }
    bool WithSystem(int32_t, const std::function<void(EchosounderInfoContainer&)>&) override { return false; }

    // `layer`: the system's DTM layer name (17 bytes at 544 of its DTM definition), none when null.
    void add_system(int32_t key, int32_t system_id, bool enabled, const char* layer = nullptr)
    {
        auto s = std::make_unique<EchosounderInfoContainer>();
        CSysDefList sys;
        sSysDef d{};
        d.nSystemId = system_id;
        d.nType = 20;
        std::snprintf(d.szName, sizeof d.szName, "Multibeam %c", enabled ? 'A' : 'B');
        sys.AddCopy(d);
        Vexlo::Es::EsSetupLists lists;
        lists.systems = &sys;
        s->Config().SetSystem(system_id, 54, lists);
        sEsDtmDef def{};
        def.Init();
        def.nKey = system_id;
        def.dwFlags = enabled ? 0x4000u : 0u;
        if (layer != nullptr) {
            std::memcpy(reinterpret_cast<uint8_t*>(&def) + 544, layer, std::min<size_t>(std::strlen(layer), 16));
        }
        s->ApplyDtmDefinition(&objects, &def);
        systems[key] = std::move(s);
    }
    template <typename T> void put(size_t offset, T value) { std::memcpy(line.data() + offset, &value, sizeof value); }

    int32_t format = 1;
    std::string file;
    std::array<uint8_t, kLineRecordSize> line{};
    CObjDefList objects;
    CNodeDefList nodes;
    SystemsMap systems;
};

struct Folder {
    Folder()
    {
        path = fs::temp_directory_path() /
               ("vexlo-points-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path / "Support");
    }
    ~Folder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The independent reader's lines for a file; empty with a failure when it refuses it.
std::vector<std::string> read_back(const char* kind, const std::string& path)
{
    bool ok = false;
    const std::string out = oracle::run("'" + std::string(vexlo_test::python3()) + "' '" + vexlo_test::data_dir() +
                                            "/point_files.py' " + kind + " '" + path + "' 2>&1",
                                        ok);
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

std::string field(const std::vector<std::string>& lines, const std::string& name)
{
    for (const auto& l : lines) {
        if (l.rfind(name + "=", 0) == 0) {
            return l.substr(name.size() + 1);
        }
    }
    return "<missing>";
}

sXYZData point(double x, double y, double z, uint32_t status, int32_t beam)
{
    sXYZData p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.rejection = static_cast<int32_t>(status);
    p.beam_number = beam;
    return p;
}

// A ping at 14 December 2026 10:00:01.25 UTC of system 100.
CommonPing ping_of(std::vector<sXYZData> points, int32_t number = 17)
{
    CommonPing p;
    p.system_id = 100;
    p.observation_id = 7;
    p.ping_number = number;
    p.time = CVEXLOTime(2026, 12, 14, 10, 0, 1.25);
    p.valid = true;
    p.node_data.position[0] = 512000.0;
    p.node_data.position[1] = 5786000.0;
    p.texts[2] = "MB-A";
    p.beams = std::move(points);
    return p;
}

bool oracle_there()
{
    return vexlo_test::program_available(vexlo_test::python3());
}

// A folder on a full disk: write() to a file directly in it passes `room` bytes and then fails
// with `error` (ENOSPC; EDQUOT for a user's quota used up), as a full disk refuses a file that
// grows; with `no_new_files`, a file is not even made there (open with O_CREAT of a name not
// there yet fails alike, as when the disk has no room left for the folder's entries). The CAD
// engine writes its temporary file with write(); the text of its lock file goes by pwrite() and
// passes. This program's own write() and open() (below) ask it; armed while the object lives.
class FullFolder {
public:
    FullFolder(const fs::path& folder, int error, int64_t room, bool no_new_files = false)
    {
        std::lock_guard lock(state().mutex);
        state().folder = fs::absolute(folder).lexically_normal().string();
        state().error = error;
        state().room = room;
        state().no_new_files = no_new_files;
        state().refused = 0;
        state().armed = true;
    }
    ~FullFolder() { state().armed = false; }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;
    static uint64_t refused()
    {
        std::lock_guard lock(state().mutex);
        return state().refused;
    }

    // How many of `length` bytes written to descriptor `fd` the disk takes; -1 with errno set
    // when it takes none.
    static ssize_t allowed(int fd, size_t length)
    {
        if (!state().armed.load()) {
            return static_cast<ssize_t>(length);
        }
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        std::error_code ec;
        const fs::path target = fs::read_symlink(link, ec);
        std::lock_guard lock(state().mutex);
        if (ec || target.parent_path().string() != state().folder) {
            return static_cast<ssize_t>(length);
        }
        if (state().room <= 0) {
            ++state().refused;
            errno = state().error;
            return -1;
        }
        const auto taken = std::min<int64_t>(state().room, static_cast<int64_t>(length));
        state().room -= taken;
        return static_cast<ssize_t>(taken);
    }

    // Whether a file may be made at `path` (opened with O_CREAT); false with errno set when not.
    static bool may_create(const char* path)
    {
        if (!state().armed.load() || path == nullptr) {
            return true;
        }
        std::error_code ec;
        const fs::path named(path);
        const bool there = fs::exists(fs::symlink_status(named, ec));
        const fs::path folder = fs::weakly_canonical(fs::absolute(named).parent_path(), ec);
        std::lock_guard lock(state().mutex);
        if (there || !state().no_new_files || ec || folder.string() != state().folder) {
            return true;
        }
        ++state().refused;
        errno = state().error;
        return false;
    }

private:
    struct State {
        std::atomic<bool> armed{false};
        std::mutex mutex;
        std::string folder;
        int error = ENOSPC;
        int64_t room = 0;
        bool no_new_files = false;
        uint64_t refused = 0;
    };
    static State& state()
    {
        static State s;
        return s;
    }
};

// A link planted in the place of a point file is refused, its target neither created nor changed.
TEST(PointFiles, PlantedLinksAreRefused)
{
    Folder folder;
    const std::string absent = folder / "elsewhere-new";
    const std::string victim = folder / "elsewhere-old";
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(absent, folder / "dangling.pts");
    fs::create_symlink(victim, folder / "linked.pts");
    for (const char* name : {"dangling.pts", "linked.pts"}) {
        PointFile file;
        bool existed = false;
        EXPECT_FALSE(file.Open(folder / name, existed)) << name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST(FauWriter, RecordsAreBigEndianAsTheReaderDecodesThem)
{
    VEXLO_REQUIRE_ORACLE(oracle_there(), "python3");
    Folder folder;
    Configuration c;
    c.format = 6;
    const CDTMConfiguration run(c, "Meters", 1.0);
    CDTMWriterFAU writer(run);
    const std::string path = folder / "points.fau";
    ASSERT_TRUE(writer.OpenFile(path));
    std::vector<sXYZData> points = {point(500000.25, 1234567.891, 12.345, 0, 1), point(1, 2, 3, 0x100, 2),
                                    point(1, 2, 3, 0x180, 3), point(1, 2, 3, 0x21, 4), point(1, 2, 3, 0x80, 5),
                                    point(1, 2, 3, 0x40, 6)};
    points[0].beam_angle = -12.34; // -123
    points[0].intensity = 3.9;     // 3 + 128
    CommonPing ping = ping_of(points);
    ping.node_data.heave = 0.5;      // 25
    ping.node_data.motion[7] = 10.0; // roll: -50, stored 206
    ping.node_data.motion[6] = -2.0; // pitch: 20
    ASSERT_TRUE(writer.WritePing(ping));
    CommonPing invalid_time = ping_of({point(1, 2, 3, 0, 1)});
    invalid_time.time = CVEXLOTime();
    ASSERT_TRUE(writer.WritePing(invalid_time));
    ASSERT_TRUE(writer.WritePing(ping_of({}))); // no points: nothing written
    ASSERT_TRUE(writer.CloseFile(false));
    EXPECT_EQ(writer.ClampedValues(), 0u);

    const std::string bytes = bytes_of(path);
    ASSERT_EQ(bytes.size(), 7u * 24u);
    EXPECT_EQ(vexlo_test::to_hex(bytes.substr(0, 4)), "075bcd15");
    EXPECT_EQ(vexlo_test::to_hex(bytes.substr(8, 4)), "fffffb2e");
    const auto lines = read_back("fau", path);
    ASSERT_EQ(lines.size(), 7u);
    // 10:00:01.25 of 14 December 2026: 1797242401 s and 25 hundredths.
    EXPECT_EQ(lines[0], "123456789 50000025 -1234 1797242401 -123 25 206 1 131 20 25");
    const char* quality[] = {"1", "2", "128", "133", "132", "132"};
    for (size_t i = 1; i < 6; ++i) {
        std::istringstream s(lines[i]);
        std::vector<std::string> v{std::istream_iterator<std::string>(s), {}};
        ASSERT_EQ(v.size(), 11u);
        EXPECT_EQ(v[7], quality[i]) << "point " << i;
    }
    EXPECT_EQ(lines[6], "200 100 -300 0 0 0 0 1 128 0 0"); // invalid time: seconds and hundredths 0
}

TEST(FauWriter, ValuesOutsideTheirFieldsAreClampedAndCounted)
{
    VEXLO_REQUIRE_ORACLE(oracle_there(), "python3");
    Folder folder;
    Configuration c;
    c.format = 6;
    const CDTMConfiguration run(c, "Meters", 1.0);
    CDTMWriterFAU writer(run);
    const std::string path = folder / "wide.fau";
    ASSERT_TRUE(writer.OpenFile(path));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    sXYZData p = point(nan, 1e300, -1e12, 0, 1);
    p.beam_angle = 4000.0;   // x 10 beyond int16
    p.intensity = nan;
    ASSERT_TRUE(writer.WritePing(ping_of({p})));
    ASSERT_TRUE(writer.CloseFile(false));
    EXPECT_EQ(writer.ClampedValues(), 5u);
    const auto lines = read_back("fau", path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "2147483647 0 2147483647 1797242401 32767 0 0 1 128 0 25");
}

TEST(TextWriters, HeaderPingLinesAndAppending)
{
    VEXLO_REQUIRE_ORACLE(oracle_there(), "python3");
    Folder folder;
    Configuration c;
    c.put<int32_t>(348, 1);
    std::memcpy(c.line.data() + 260, "L-0042", 6);
    c.put<double>(360, 512000.0);
    c.put<double>(368, 5786000.5);
    c.put<double>(376, 512100.25);
    c.put<double>(384, 5786100.0);
    const CDTMConfiguration run(c, "Meters", 1.0);
    const CommonPing ping = ping_of({point(512001.2344, 5786002.5, -31.0004, 0, 12), point(1, 2, 3, 0x2, 13),
                                     point(512003.0, 5786004.0, -30.5, 0, 14)});
    CommonPing rejected = ping_of({point(1, 2, 3, 0x2, 13)}, 18);
    rejected.node_data.motion[7] = 1.5; // roll
    const std::string normal = folder / "normal.pts";
    {
        CDTMWriterASCIINormal w(run);
        ASSERT_TRUE(w.OpenFile(normal));
        ASSERT_TRUE(w.WritePing(ping));
        ASSERT_TRUE(w.WritePing(rejected)); // the four ping lines only
        ASSERT_TRUE(w.CloseFile(false));
    }
    const std::vector<std::string> expected = {
        "LINE L-0042",
        "SOL E: 512000.000 N: 5786000.500",
        "EOL E: 512100.250 N: 5786100.000",
        "SYSTEM ID 100 Multibeam A",
        "ID 17",
        "UTC 14-12-2026 10:00:01.250",
        "POS 1 E: 0.000 N: 0.000 H: 0.000",
        "ATT R: 0.000 P: 0.000 H: 0.000",
        "512001.234 5786002.500 -31.000 100 12",
        "512003.000 5786004.000 -30.500 100 14",
        "ID 18",
        "UTC 14-12-2026 10:00:01.250",
        "POS 1 E: 0.000 N: 0.000 H: 0.000",
        "ATT R: 1.500 P: 0.000 H: 0.000",
    };
    EXPECT_EQ(read_back("text", normal), expected);
    EXPECT_NE(bytes_of(normal).find("512001.234   5786002.500   -31.000   100   12\r\n"), std::string::npos);

    // Condensed, appended to an existing file: no second header.
    const std::string condensed = folder / "condensed.pts";
    for (int open = 0; open < 2; ++open) {
        CDTMWriterASCIICondensed w(run);
        ASSERT_TRUE(w.OpenFile(condensed));
        ASSERT_TRUE(w.WritePing(ping));
        ASSERT_TRUE(w.WritePing(rejected)); // nothing
        ASSERT_TRUE(w.CloseFile(false));
    }
    const auto lines = read_back("text", condensed);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "512001.234 5786002.500 -31.000 100 12");
    EXPECT_EQ(lines[6], lines[4]);
    EXPECT_EQ(lines[0], "LINE L-0042");

    // Laser: never a header; X Y Z, the fourth value, the quality and the system id.
    const std::string laser = folder / "laser.pts";
    CDTMWriterASCIILaser w(run);
    ASSERT_TRUE(w.OpenFile(laser));
    CommonPing l = ping_of({point(10.0, 20.0, 30.0, 0, 1)});
    l.beams[0].intensity = 77.125;
    l.beams[0].head = 3;
    ASSERT_TRUE(w.WritePing(l));
    ASSERT_TRUE(w.CloseFile(false));
    EXPECT_EQ(read_back("text", laser), std::vector<std::string>{"10.000 20.000 30.000 77.125 3 100"});
}

// Latitude = northing / 100000, longitude = easting / 100000, counting its calls.
class Datum : public IGridToGeographic {
public:
    bool IsSetUp() const override { return set_up; }
    bool ToGeographic(const double* x, const double* y, const double*, size_t n, double* lat, double* lon) override
    {
        ++calls;
        for (size_t i = 0; i < n; ++i) {
            lat[i] = y[i] / 100000.0;
            lon[i] = x[i] / 100000.0;
        }
        return true;
    }
    bool set_up = true;
    int calls = 0;
};

TEST(TextWriters, LatLonConvertsEachPingInOneBatchAndCarriesAt59Point999996Seconds)
{
    VEXLO_REQUIRE_ORACLE(oracle_there(), "python3");
    // The carry: 52.999999999 degrees gives seconds of 59.999996 in single precision and
    // becomes 53 0 0; 52.9999999 stays 52 59 59.99964.
    sDegMinSec dms{};
    GeographicToDms(52.999999999, true, dms);
    EXPECT_EQ(dms.nDegrees, 53);
    EXPECT_EQ(dms.nMinutes, 0);
    EXPECT_EQ(dms.fSeconds, 0.0f);
    EXPECT_EQ(dms.cHemisphere, 'N');
    GeographicToDms(52.9999999, true, dms);
    EXPECT_EQ(dms.nDegrees, 52);
    EXPECT_EQ(dms.nMinutes, 59);
    EXPECT_NEAR(dms.fSeconds, 59.99964f, 2e-5f);
    GeographicToDms(-4.5, false, dms);
    EXPECT_EQ(dms.nDegrees, 4);
    EXPECT_EQ(dms.nMinutes, 30);
    EXPECT_EQ(dms.cHemisphere, 'W');

    Folder folder;
    Configuration c;
    c.format = 9;
    c.put<int32_t>(348, 1);
    const CDTMConfiguration run(c, "Meters", 1.0, DtmProjectValues{"", "", "", 0, 2, 0});
    Datum datum;
    CDTMWriterASCIILatLon w(run);
    const std::string path = folder / "geo.pts";
    ASSERT_TRUE(w.OpenFile(path));
    const CommonPing ping = ping_of({point(-450000.0, 5299999.9999, -31.004, 0, 12), point(1, 2, 3, 0x4, 13),
                                     point(100000.0, 5300000.0, -7.5, 0, 14)});
    EXPECT_FALSE(w.WritePing(ping)); // no chart datum: nothing written
    w.SetChartDatum(&datum);
    datum.set_up = false;
    EXPECT_FALSE(w.WritePing(ping));
    datum.set_up = true;
    ASSERT_TRUE(w.WritePing(ping));
    EXPECT_EQ(datum.calls, 1);
    ASSERT_TRUE(w.CloseFile(false));
    const auto lines = read_back("text", path);
    // The header: the line name only (no start and end), then the system.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "LINE");
    EXPECT_EQ(lines[1], "SYSTEM ID 100 Multibeam A");
    sDegMinSec lat{};
    sDegMinSec lon{};
    GeographicToDms(52.999999999, true, lat);
    GeographicToDms(-4.5, false, lon);
    // The reader's blank-separated fields of the point line.
    std::istringstream text(std::string(FormatDmsCoordinate(0, lat, false).GetString()) + " " +
                            FormatDmsCoordinate(0, lon, false).GetString() + " -31.00 100 12");
    std::string expected;
    for (std::string word; text >> word;) {
        expected += (expected.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(lines[2], expected);
    EXPECT_NE(bytes_of(path).find(", -31.00, 100,  12\r\n"), std::string::npos);
}

std::unique_ptr<CWSVTable> table_of(const std::string& xml)
{
    auto table = std::make_unique<CWSVTable>(false);
    table->ParseDocument(xml);
    return table;
}

TEST(WsvWriter, HeaderPointsAndTranslatedCodesAsTheReaderSeesThem)
{
    VEXLO_REQUIRE_ORACLE(oracle_there(), "python3");
    Folder folder;
    Configuration c;
    c.format = 10;
    DtmProjectValues project{"/data/projects/Harbour 2026", "surveyor-with-a-long-name", (folder.path / "Support").string(),
                             0, 2, 2};
    // A template with codes and a text of its own; its start time is cleared on reading.
    WsvHeader tmpl;
    tmpl.SetInt(WsvLayout::kPositionStatus, 5);
    tmpl.SetInt(WsvLayout::kHeightStatus, 6);
    tmpl.SetText(148, 40, "from the template");
    tmpl.SetInt(WsvLayout::kStartTime, 1999);
    std::ofstream(folder / "Support/wsvheader.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(tmpl.Bytes().data()), WsvLayout::kHeaderSize);
    const CDTMConfiguration run(c, "Meters", 1.0, project);
    CDTMWriterWSV w(run);
    w.Wsv().SetTableLoader([] {
        return table_of("<WSV><LageStatus/><Entry id=\"5\" value1=\"51\" value2=\"x\"/>"
                        "<HoehenStatus/><Entry id=\"6\" value1=\"61\" value2=\"\"/>"
                        "<SchwingerFrequenz/><Entry id=\"4130\" value1=\"33\" value2=\"kHz\"/></WSV>");
    });
    const std::string path = folder / "line 7.wsv";
    ASSERT_TRUE(w.OpenFile(path));
    CommonPing first = ping_of({point(1.5, 2.5, -3.25, 0, 1), point(9, 9, 9, 0x8, 2), point(4.0, 5.0, -6.0, 0, 3)});
    first.time = CVEXLOTime(); // an invalid time leaves the start time 0
    ASSERT_TRUE(w.WritePing(first));
    CommonPing second = ping_of({point(7.0, 8.0, -9.0, 0, 1)});
    second.node_data.position[0] = 511999.996;
    second.node_data.position[1] = 5786100.004;
    ASSERT_TRUE(w.WritePing(second));
    ASSERT_TRUE(w.CloseFile(false));

    EXPECT_EQ(fs::file_size(path), 476u + 3u * 28u);
    const auto lines = read_back("wsv", path);
    EXPECT_EQ(field(lines, "count"), "3");
    EXPECT_EQ(field(lines, "object"), "Survey Vessel");
    EXPECT_EQ(field(lines, "project"), "Harbour 2026");
    EXPECT_EQ(field(lines, "user"), "surveyor-with-a-lon"); // 19 characters
    EXPECT_EQ(field(lines, "text148"), "from the template");
    EXPECT_EQ(field(lines, "start"), "2026 12 14 10 0 1");
    EXPECT_EQ(field(lines, "easting"), "512000.0 512000.0");
    EXPECT_EQ(field(lines, "northing"), "5786000.0 5786100.0");
    EXPECT_EQ(field(lines, "chainage"), "0.0 0.0");
    EXPECT_EQ(field(lines, "position_status"), "51");
    EXPECT_EQ(field(lines, "height_status"), "0"); // its entry has no value2
    EXPECT_EQ(field(lines, "frequency"), "33.0");
    EXPECT_EQ(field(lines, "positioning"), "0"); // not in the table
    EXPECT_EQ(field(lines, "xml"), "line 7.mbes.xml");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "1.5 2.5 -3.25");
    EXPECT_EQ(lines.back(), "7.0 8.0 -9.0");
    // The object keeps the untranslated codes; the template now holds the ranges.
    EXPECT_EQ(w.Wsv().Header()->Int(WsvLayout::kPositionStatus), 5);
    WsvHeader stored;
    std::ifstream(folder / "Support/wsvheader.bin", std::ios::binary)
        .read(reinterpret_cast<char*>(stored.Bytes().data()), WsvLayout::kHeaderSize);
    EXPECT_EQ(stored.Double(WsvLayout::kNorthingMax), 5786100.004);
}

TEST(WsvWriter, AppendsToItsOwnFilesAndLeavesOtherFilesUntouched)
{
    VEXLO_REQUIRE_ORACLE(oracle_there(), "python3");
    Folder folder;
    Configuration c;
    c.format = 10;
    const CDTMConfiguration run(c, "Meters", 1.0);
    const std::string path = folder / "a.wsv";
    std::vector<sXYZData> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(point(i, i, i, 0, i));
    }
    {
        CDTMWriterWSV w(run);
        ASSERT_TRUE(w.OpenFile(path));
        ASSERT_TRUE(w.WritePing(ping_of(ten)));
        ASSERT_TRUE(w.CloseFile(false));
    }
    {
        CDTMWriterWSV w(run);
        ASSERT_TRUE(w.OpenFile(path));
        CommonPing five = ping_of({ten.begin(), ten.begin() + 5});
        five.node_data.position[0] = 1000.0;
        five.node_data.position[1] = 2000.0;
        ASSERT_TRUE(w.WritePing(five));
        ASSERT_TRUE(w.CloseFile(false));
    }
    const auto lines = read_back("wsv", path);
    EXPECT_EQ(field(lines, "count"), "15");
    EXPECT_EQ(field(lines, "easting"), "1000.0 1000.0"); // the new points' ranges only
    // Files that are not whole WSV files are refused and keep every byte.
    const std::string text = std::string(600, 'x');
    for (const std::string& content : {text, bytes_of(path) + "12"}) {
        const std::string other = folder / "other.wsv";
        std::ofstream(other, std::ios::binary) << content;
        CDTMWriterWSV w(run);
        EXPECT_FALSE(w.OpenFile(other));
        EXPECT_EQ(bytes_of(other), content);
    }
}

// A FIFO in the place of a point file (planted by whoever may write to the project's folder)
// is refused by every point writer's open, without a byte written to it and without a wait:
// the WSV writer's check of an existing file read it before, and waited for a writer for good.
TEST(PointWriters, AFifoInTheFilesPlaceIsRefusedWithoutAWait)
{
    Folder folder;
    Configuration c;
    const CDTMConfiguration run(c, "Meters", 1.0);
    c.format = 10;
    const CDTMConfiguration wsv_run(c, "Meters", 1.0);
    const std::string fifo = folder / "planted.pts";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::pair<const char*, std::function<std::unique_ptr<IDTMWriter>()>> writers[] = {
        {"text points", [&] { return std::make_unique<CDTMWriterASCIINormal>(run); }},
        {"condensed text points", [&] { return std::make_unique<CDTMWriterASCIICondensed>(run); }},
        {"laser text points", [&] { return std::make_unique<CDTMWriterASCIILaser>(run); }},
        {"FAU", [&] { return std::make_unique<CDTMWriterFAU>(run); }},
        {"WSV", [&] { return std::make_unique<CDTMWriterWSV>(wsv_run); }},
    };
    for (const auto& [name, make] : writers) {
        SCOPED_TRACE(name);
        vexlo_test::HangGuard guard(std::string("a FIFO opened by the ") + name + " writer");
        auto writer = make();
        errno = 0;
        EXPECT_FALSE(writer->OpenFile(fifo));
        EXPECT_EQ(errno, ENODEV) << std::strerror(errno);
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST(PointWriters, AFullDiskIsAFailedWriteNotAnException)
{
    Folder folder;
    Configuration c;
    const CDTMConfiguration run(c, "Meters", 1.0);
    const CommonPing ping = ping_of({point(1, 2, 3, 0, 1)});
    // A file that may not grow (the file size limit at 0, its signal ignored) accepts the open
    // of an existing empty file, continued at its end without a header, and refuses every write
    // (EFBIG), as a full disk does (ENOSPC).
    std::vector<std::unique_ptr<IDTMWriter>> writers;
    writers.push_back(std::make_unique<CDTMWriterASCIINormal>(run));
    writers.push_back(std::make_unique<CDTMWriterASCIICondensed>(run));
    writers.push_back(std::make_unique<CDTMWriterASCIILaser>(run));
    writers.push_back(std::make_unique<CDTMWriterFAU>(run));
    c.format = 10;
    const CDTMConfiguration wsv_run(c, "Meters", 1.0);
    CDTMWriterWSV wsv(wsv_run);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    none.rlim_cur = 0;
    for (size_t i = 0; i < writers.size(); ++i) {
        const std::string file = folder / ("full" + std::to_string(i) + ".pts");
        std::ofstream(file).close();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
        const bool opened = writers[i]->OpenFile(file);
        const bool written = opened && writers[i]->WritePing(ping);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_TRUE(opened) << i;
        EXPECT_FALSE(written) << i;
        writers[i]->CloseFile(false);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const bool wsv_opened = wsv.OpenFile(folder / "full.wsv"); // the header cannot be written
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(wsv_opened);
    // A device in the file's place (here /dev/full) is no file: refused at the open.
    PointFile device;
    bool existed = false;
    errno = 0;
    EXPECT_FALSE(device.Open("/dev/full", existed));
    EXPECT_EQ(errno, ENODEV);
    EXPECT_TRUE(existed);
}

// A CAD project that notes what it is asked.
class Project : public ICadProject {
public:
    explicit Project(int32_t error) : error(error) {}
    int32_t ErrorCode() const override { return error; }
    int32_t GetOrCreateLayer(const std::string& name) override
    {
        layers.push_back(name);
        return static_cast<int32_t>(layers.size()) - 1;
    }
    int32_t SetCurrentLayer(const std::string& name) override
    {
        for (size_t i = 0; i < layers.size(); ++i) {
            if (layers[i] == name) {
                current = name;
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    int32_t AddPoints(const double* x, const double* y, const double* z, int32_t n, int32_t layer) override
    {
        for (int32_t i = 0; i < n; ++i) {
            points.push_back(current + " " + std::to_string(x[i]) + " " + std::to_string(y[i]) + " " +
                             std::to_string(z[i]) + " " + std::to_string(layer));
        }
        return n;
    }
    bool SaveProject(const std::string& path) override
    {
        saved = path;
        return true;
    }
    std::string SaveFailure() const override { return {}; }
    int32_t error;
    std::string current;
    std::string saved;
    std::vector<std::string> layers, points;
};

TEST(CadProjectWriter, ValidPointsIntoTheLayerOfTheirSystem)
{
    Configuration c;
    c.format = 2;
    const CDTMConfiguration run(c, "Meters", 1.0);
    Project* made = nullptr;
    int32_t error = 3;
    CDTMWriterSpectraPro refused(run, [&](const std::string&) { return std::make_unique<Project>(error); });
    EXPECT_FALSE(refused.OpenFile("/x.prj"));
    EXPECT_FALSE(refused.CloseFile(false)); // no project: nothing saved

    error = 0;
    CDTMWriterSpectraPro w(run, [&](const std::string&) {
        auto p = std::make_unique<Project>(error);
        made = p.get();
        return p;
    });
    ASSERT_TRUE(w.OpenFile("/x.prj"));
    ASSERT_NE(made, nullptr);
    const std::string layer = made->layers.at(0); // the enabled system's only
    EXPECT_EQ(made->layers.size(), 1u);
    CommonPing ping = ping_of({point(1, 2, 3, 0, 1), point(4, 5, 6, 0x10, 2)});
    ping.texts[2] = layer;
    ASSERT_TRUE(w.WritePing(ping));
    EXPECT_EQ(made->points, std::vector<std::string>{layer + " 1.000000 2.000000 3.000000 -1"});
    ping.beams[0].rejection = 1;
    EXPECT_TRUE(w.WritePing(ping)); // no valid point: nothing added
    EXPECT_EQ(made->points.size(), 1u);
    ping.texts[2] = "no such layer";
    EXPECT_FALSE(w.WritePing(ping));
    EXPECT_TRUE(w.CloseFile(false));
}

class Lines : public Vexlo::Logging::ILogger {
public:
    void write(int32_t level, const std::string& text) override { all += std::to_string(level) + " " + text + "\n"; }
    std::string all;
};

class Grid : public IGridConfiguration {
public:
    int32_t GetGridKind(int32_t) const override { return 0; }
    std::string GetGridFileName(int32_t) const override { return ""; }
    int32_t GetGridCount() const override { return 0; }
    std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const override { return {}; }
    double GetGridDistanceLimit() const override { return 0.0; }
    int32_t GetLayerIndex(int32_t, int32_t, int32_t) const override { return -1; }
    int32_t GetGridValueMode(int32_t, int32_t) const override { return 0; }
    double GetGridValue(int32_t, int32_t) const override { return 0.0; }
    bool GetGridOption(int32_t, int32_t, int32_t) const override { return false; }
};

// The CAD project writer writes the project under the path the host names, whatever it ends in
// (no ".pro" added): the file the DTM writer checked and counts as its own is the one written,
// and a recording paused and resumed into it keeps the points of both parts.
TEST(CadProjectWriter, TheProjectIsWrittenUnderTheNameGivenAndAResumedRecordingKeepsItsPoints)
{
    Folder folder;
    Configuration c;
    c.format = 2;
    c.add_system(7, 100, true, "MB-A"); // the DTM layer that the pings name
    Grid grid;
    auto logger = std::make_shared<Lines>();
    CDtmWriter writer(c, grid, logger, folder.path.string());
    writer.SetCadProjectFactory(MakeCadProjectFactory());
    const char* names[] = {"Line 0001.spd2", "Line 0002", "Line 0003.pro"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        c.file = folder / name;
        for (int part = 0; part < 2; ++part) {
            writer.OpenFile();
            ASSERT_TRUE(writer.IsOpen()) << logger->all;
            auto ping = std::make_shared<CommonPing>(
                ping_of({point(1 + part, 2, 3, 0, 1), point(4, 5 + part, 6, 0, 2), point(7, 8, 9, 0x10, 3)}));
            writer.WritePing(ping);
            writer.CloseFile(false);
        }
        int32_t header[12] = {};
        ASSERT_EQ(TM_ReadProjectHeader(c.file.c_str(), header), 0);
        EXPECT_EQ(header[9], 4); // two valid points of each part
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, std::vector<std::string>(std::begin(names), std::end(names)));
    EXPECT_EQ(("\n" + logger->all).find("\n4 "), std::string::npos) << logger->all; // no error logged
}

// The CAD project is written at the close only: a close that cannot write it loses every point of
// the recording, whatever the engine left in errno. A lock file in the project's way, planted as
// a link to another file or left by another writer, is named as the cause, noted as lost output,
// and its target keeps its bytes. A full disk (at the temporary file's first write or inside its
// body; a user's quota used up) is named as the cause in the log, in the lost output and in the
// CAD project's own message, none of which speaks of the lock; the project's earlier copy, if
// any, stays, and neither the temporary file nor the lock file is left behind.
TEST(CadProjectWriter, AProjectThatCannotBeSavedAtTheCloseIsLostOutputWithItsCause)
{
    Folder folder;
    Configuration c;
    c.format = 2;
    c.add_system(7, 100, true, "MB-A");
    Grid grid;
    auto logger = std::make_shared<Lines>();
    CDtmWriter writer(c, grid, logger, folder.path.string());
    writer.SetCadProjectFactory(MakeCadProjectFactory());
    const std::string target = folder / "notes.txt";
    std::ofstream(target) << "12 host\nLocked for Read\n";
    std::vector<std::string> messages; // the CAD project's messages (the process log)
    SLog::message_signal.connect(
        [&messages](const CVEXLOTime&, SLog::eSeverity, const std::string& line) { messages.push_back(line); });
    const int32_t options = SLog::set_options(SLog::OptionSubscribers);
    const int32_t level = SLog::set_level(2);
    enum Way { link, held, full, full_for_files };
    struct Case {
        const char* what;
        Way way;       // a link to the notes, another process's write lock, a full disk (no new file)
        int error;     // what the full disk answers
        int64_t room;  // bytes the full disk still takes
        const char* cause;
    };
    const Case cases[] = {
        {"a link planted as the lock file", link, 0, 0, "Line 0001.plk' is a symbolic link, which is never followed"},
        {"another writer's lock file", held, 0, 0, "Line 0001.plk' is held or was left by another process"},
        {"a full disk", full, ENOSPC, 0, "the disk is full (No space left on device)"},
        {"a disk full inside the project's body", full, ENOSPC, 700, "the disk is full (No space left on device)"},
        {"a user's quota used up", full, EDQUOT, 0, "the disk is full for this user (Disk quota exceeded)"},
        {"a disk full before the lock file is made", full_for_files, ENOSPC, 0,
         "the disk is full (No space left on device)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string lock = folder / "Line 0001.plk";
        fs::remove(lock);
        if (k.way == link) {
            fs::create_symlink(target, lock);
        } else if (k.way == held) {
            std::ofstream(lock) << "1 elsewhere\nLocked for Write\n";
        }
        c.file = folder / "Line 0001.pro";
        Vexlo::Logging::ResetOutputFailures();
        logger->all.clear();
        messages.clear();
        writer.OpenFile();
        ASSERT_TRUE(writer.IsOpen()) << logger->all;
        writer.WritePing(std::make_shared<CommonPing>(ping_of({point(1, 2, 3, 0, 1)})));
        errno = 0;
        {
            std::optional<FullFolder> disk;
            if (k.way == full || k.way == full_for_files) {
                disk.emplace(folder.path, k.error, k.room, k.way == full_for_files);
            }
            writer.CloseFile(false);
            EXPECT_TRUE(!disk || FullFolder::refused() > 0) << "the disk refused nothing";
        }
        EXPECT_FALSE(fs::exists(c.file));
        ASSERT_EQ(Vexlo::Logging::OutputFailureCount(), 1u) << logger->all;
        const std::string lost = Vexlo::Logging::OutputFailures().front();
        EXPECT_NE(lost.find("'" + c.file + "' could not be closed whole"), std::string::npos) << lost;
        EXPECT_NE(lost.find(k.cause), std::string::npos) << lost;
        EXPECT_NE(logger->all.find(k.cause), std::string::npos) << logger->all;
        if (k.way == full || k.way == full_for_files) {
            // Nothing sends the operator to the lock.
            for (const std::string& text : {lost, logger->all}) {
                EXPECT_EQ(text.find("lock"), std::string::npos) << text;
                EXPECT_EQ(text.find("Lock"), std::string::npos) << text;
            }
            ASSERT_EQ(messages.size(), 1u);
            // (The engine names the file as the writer reached it, through its held folder.)
            EXPECT_NE(messages[0].find("Could not write project file "), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find("/Line 0001.pro: " + std::string(k.cause)), std::string::npos) << messages[0];
            EXPECT_EQ(messages[0].find("Lock"), std::string::npos) << messages[0];
            for (const auto& entry : fs::directory_iterator(folder.path)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "notes.txt" || name == "Support") << name << " left behind";
            }
        }
    }
    SLog::set_options(options);
    SLog::set_level(level);
    SLog::message_signal.disconnect_all_slots();
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "12 host\nLocked for Read\n");
    Vexlo::Logging::ResetOutputFailures();
}

// A driver killed in the middle of a save of the CAD project (a power loss at a split) leaves the
// lock file "Line 0001.plk" with its text and, by the moment of the kill, its temporary file
// "Line 0001.pro.tmp<pid>": cut short, or whole before its rename. Here a child process makes
// them as a save does (the lock flocked, its text, the temporary file) and is killed with
// SIGKILL. The next recording of the line saves the project (no lost output), leaves no lock or
// temporary file behind, keeps a whole temporary file under a name that says so and removes one
// cut short, each named in the log. A lock that a live process holds, and (as the superuser)
// another user's lock or temporary file, are left as they are: the lock refuses the save, named
// as its cause. Before, every left lock refused every later save of the line for good.
TEST(CadProjectWriter, WhatAKilledSaveLeftIsClearedAndTheNextRecordingSavesTheLine)
{
    Folder folder;
    Configuration c;
    c.format = 2;
    c.add_system(7, 100, true, "MB-A");
    c.file = folder / "Line 0001.pro";
    Grid grid;
    auto logger = std::make_shared<Lines>();
    CDtmWriter writer(c, grid, logger, folder.path.string());
    writer.SetCadProjectFactory(MakeCadProjectFactory());
    const auto record = [&] {
        Vexlo::Logging::ResetOutputFailures();
        logger->all.clear();
        writer.OpenFile();
        ASSERT_TRUE(writer.IsOpen()) << logger->all;
        writer.WritePing(std::make_shared<CommonPing>(ping_of({point(1, 2, 3, 0, 1)})));
        writer.CloseFile(false);
    };
    record();
    ASSERT_EQ(Vexlo::Logging::OutputFailureCount(), 0u) << logger->all;
    const std::string whole_project = bytes_of(c.file);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const bool root = ::geteuid() == 0;

    enum class Holder { Killed, Alive };
    struct Case {
        const char* what;
        Holder holder;
        const char* temporary; // "": none; "cut": cut short; "whole": a whole project
        bool other_user;       // the left files belong to another user (superuser only)
        bool saves;
    };
    const Case cases[] = {
        {"killed after it took the lock", Holder::Killed, "", false, true},
        {"killed while it wrote the temporary file", Holder::Killed, "cut", false, true},
        {"killed between the temporary file's flush and its rename", Holder::Killed, "whole", false, true},
        {"a live process holds the lock", Holder::Alive, "cut", false, false},
        {"another user's lock and temporary file left by a killed save", Holder::Killed, "cut", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.other_user && !root) {
            std::cout << "[ SKIPPED  ] " << k.what << ": another user's files need the superuser\n";
            continue;
        }
        for (const auto& entry : fs::directory_iterator(folder.path)) {
            if (entry.path().filename() != "Support") {
                fs::remove_all(entry.path());
            }
        }
        const std::string lock = folder / "Line 0001.plk";
        const std::string body = std::string(k.temporary) == "whole" ? whole_project
                                 : std::string(k.temporary) == "cut"  ? std::string(64, '\0') + whole_project.substr(64, 40)
                                                                      : std::string();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string text = std::to_string(::getpid()) + " " + host + "\nLocked for Write\n";
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                ::_exit(1);
            }
            if (!body.empty()) {
                const std::string temporary = c.file + ".tmp" + std::to_string(::getpid());
                const int t = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (t < 0 || ::write(t, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
                    ::_exit(1);
                }
            }
            if (::write(ready[1], "x", 1) != 1) {
                ::_exit(1);
            }
            if (k.holder == Holder::Killed) {
                ::raise(SIGKILL);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char x = 0;
        ASSERT_EQ(::read(ready[0], &x, 1), 1);
        ::close(ready[0]);
        if (k.holder == Holder::Killed) {
            ::waitpid(child, nullptr, 0);
        }
        const std::string temporary = c.file + ".tmp" + std::to_string(child);
        if (k.other_user) {
            ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(temporary.c_str(), 65534, 65534), 0);
        }
        const std::string lock_text = bytes_of(lock);
        record();
        if (k.holder == Holder::Alive) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (k.saves) {
            EXPECT_EQ(Vexlo::Logging::OutputFailureCount(), 0u) << logger->all;
            EXPECT_FALSE(fs::exists(lock));
            EXPECT_FALSE(fs::exists(temporary));
            std::unique_ptr<Vexlo::TmEngine::Project> saved;
            int32_t status = 0;
            EXPECT_EQ(Vexlo::TmEngine::read_project_file(c.file, saved, status), kTmOk);
            // At level 4, the errors' level, which the driver's default log level shows.
            EXPECT_NE(logger->all.find("4 CAD project '" + c.file + "': the lock file '" + lock +
                                       "' left by an interrupted save was taken over and removed"),
                      std::string::npos)
                << logger->all;
        } else {
            ASSERT_EQ(Vexlo::Logging::OutputFailureCount(), 1u) << logger->all;
            EXPECT_NE(Vexlo::Logging::OutputFailures().front().find("Line 0001.plk' is held or was left by another process"),
                      std::string::npos)
                << Vexlo::Logging::OutputFailures().front();
            EXPECT_EQ(bytes_of(lock), lock_text);
            EXPECT_EQ(bytes_of(temporary), body);
        }
        // A whole temporary file is kept, under a name that says so, and opens as a project.
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(folder.path)) {
            if (entry.path().filename().string().rfind("Line 0001 (interrupted ", 0) == 0) {
                kept.push_back(entry.path());
            }
        }
        if (k.saves && std::string(k.temporary) == "whole") {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].extension(), ".pro");
            EXPECT_EQ(bytes_of(kept[0].string()), whole_project);
            EXPECT_NE(logger->all.find("4 CAD project '" + c.file + "': the temporary file '" + temporary +
                                       "' of an interrupted save was kept as '" + kept[0].string() + "'"),
                      std::string::npos)
                << logger->all;
        } else {
            EXPECT_TRUE(kept.empty());
        }
        if (k.saves && std::string(k.temporary) == "cut") {
            EXPECT_NE(logger->all.find("4 CAD project '" + c.file + "': the temporary file '" + temporary +
                                       "' of an interrupted save, cut short, was removed"),
                      std::string::npos)
                << logger->all;
        }
    }
    Vexlo::Logging::ResetOutputFailures();
}

TEST(DtmWriter, EachPointFormatIsChosenByItsCodeAndClampsAreLogged)
{
    VEXLO_REQUIRE_ORACLE(oracle_there(), "python3");
    Folder folder;
    Configuration c;
    Grid grid;
    auto logger = std::make_shared<Lines>();
    CDtmWriter writer(c, grid, logger, folder.path.string());
    struct Case {
        int32_t format;
        const char* name;
        const char* reader;
        size_t lines;
    };
    const Case cases[] = {{1, "n.pts", "text", 7}, {3, "c.pts", "text", 3}, {11, "l.pts", "text", 2},
                          {6, "f.fau", "fau", 3},  {10, "w.wsv", "wsv", 22}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.format = k.format;
        c.file = folder / k.name;
        writer.OpenFile();
        ASSERT_TRUE(writer.IsOpen()) << logger->all;
        auto ping = std::make_shared<CommonPing>(
            ping_of({point(1, 2, 3, 0, 1), point(4, 5, 6, 0, 2), point(7, 8, 9, 0x10, 3)}));
        ping->beams[0].x = std::numeric_limits<double>::infinity();
        writer.WritePing(ping);
        writer.CloseFile(false);
        EXPECT_EQ(read_back(k.reader, c.file).size(), k.lines);
    }
    EXPECT_NE(logger->all.find("1 values did not fit their fields in '" + (folder / "f.fau") + "'"),
              std::string::npos)
        << logger->all;
    c.format = 2;
    c.file = folder / "p.prj";
    writer.OpenFile();
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_NE(logger->all.find("CAD project files (DTM format 2) are not available"), std::string::npos);
}

} // namespace point_writers_test

extern "C" ssize_t write(int fd, const void* data, size_t length)
{
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    const ssize_t may = point_writers_test::FullFolder::allowed(fd, length);
    return may < 0 ? -1 : next(fd, data, static_cast<size_t>(may));
}

// The CAD engine makes its lock and temporary files with open() (each row checks that the disk
// refused something).
extern "C" int open(const char* path, int flags, ...)
{
    using Open = int (*)(const char*, int, ...);
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list more;
        va_start(more, flags);
        mode = va_arg(more, mode_t);
        va_end(more);
    }
    if ((flags & O_CREAT) != 0 && !point_writers_test::FullFolder::may_create(path)) {
        return -1;
    }
    return next(path, flags, mode);
}
