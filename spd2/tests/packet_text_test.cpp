// The text view of stored records: each packet kind's template, as a table of records and
// the exact text they give.
#include "spd2/file/file_format.h"
#include "spd2/records/coverage.h"
#include "spd2/records/history.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace packet_text_test {

// Formats one record through a fresh FileFormat, so nothing carries over from one case to the
// next. Only the header's type and version are filled in; a version left out is 0, which is what
// each call in these tests uses.
std::string text_of(uint32_t type, const ByteVector& bytes, uint32_t version = 0)
{
    FileFormat format;
    GenBin2::RecordHeader header;
    header.key1 = type;
    header.version = version;
    return format.describe(header, bytes, 0);
}

TEST(PacketText, TemplatesByPacketKind)
{
    // This has to come before the case table: record() dereferences the oracle's output, which is
    // null when Python is missing.
    REQUIRE_ORACLE();
    CSPDCoverageContainer coverage;
    // Written before the polygons go in, because the same container is filled below for the
    // non-empty case.
    ByteVector empty_coverage = spd2_test::written(coverage);
    // System 3 is added before system -2, yet the expected text lists -2 first: lines follow key
    // order, not insertion order. The polygon without vertices still gets its line.
    coverage.polygons[3][1] = {{0, 0}, {1, 0}, {1, 1}};
    coverage.polygons[-2][5] = {};
    CTpuContainer tpu;
    tpu.ping_id = 9;
    // The first term is exactly 59000 days, so only the remainder shows: 3723.5 s is 1 h, 2 min
    // and 3.5 s, printed as 01:02:03.500.
    tpu.time = 5097600000.0 + 3723.5;
    // Three horizontal values against two vertical ones: the beam count follows the longer
    // horizontal list, and the missing third vertical value prints as 0.0000.
    tpu.horizontal = {0.05f, 1.25f, 2.0f};
    tpu.vertical = {0.5f, 0.75f};
    LaunchAngles angles;
    angles.ping_id = 4;
    // Exactly one day, which must print as 00:00:00.000 and not as 24:00:00.
    angles.time = 86400.0;
    angles.beams.resize(1);
    // The two angles have different scales: 16384 as azimuth and 32768 as depression both print as
    // 90.000, so swapped scales would show up.
    angles.beams[0].azimuth = 16384;
    angles.beams[0].depression = 32768;
    CVEXLOTime start;
    // Day 40587 of this time count is 1970-Jan-01, so the text shows that date at 1.5 seconds past
    // midnight.
    start.SetTotalSeconds(40587.0 * 86400.0 + 1.5);
    CHistoryItem item(1, start, start, "me", "note");
    // A damaged file's time far past the calendar's last year (9999).
    CVEXLOTime far_off;
    far_off.SetTotalSeconds(1.0e9 * 86400.0);
    // Only the end time is out of range; the start must still print normally beside it.
    CHistoryItem damaged(1, start, far_off, "me", "note");
    struct Case {
        const char* name;
        uint32_t type;
        ByteVector bytes;
        std::string text;
    };
    // The last three rows separate a known kind that has no text view from types reported as
    // unknown. The expected history texts take the action's wording from ActionName(), so that
    // wording is not pinned here.
    const Case cases[] = {
        {"empty ping index", kStreamPingIndex, spd2_test::written(PingIndex()),
         "Ping Index\n\n\nNumber of ping records: 0\n"},
        {"empty coverage", kStreamCoverage, empty_coverage, "Coverage container\n\n"},
        {"coverage", kStreamCoverage, spd2_test::written(coverage),
         "Coverage container\n\nSystem ID: -2, Transducer ID: 5, Vertices: 0\n"
         "System ID: 3, Transducer ID: 1, Vertices: 3\n"},
        {"fix", kStreamFixes, spd2_test::record("fix_v2"),
         "Fix Data\n\nFix Time: 00:00:02.250, Fix Number: 17\nX: 123456.500, Y: 6543210.250, Z: -3.750"},
        {"tpu", kStreamTpu, spd2_test::written(tpu),
         "TPU Container\n\nTime: 01:02:03.500, Ping ID: 9, Beam Count: 3\n\n"
         "FP: 0 Horz.TPU: 0.0500, Vert.TPU: 0.5000\nFP: 1 Horz.TPU: 1.2500, Vert.TPU: 0.7500\n"
         "FP: 2 Horz.TPU: 2.0000, Vert.TPU: 0.0000\n"},
        {"launch angles", kStreamLaunchAngles, spd2_test::written(angles),
         "Ping Launch Angle Data\n\nPing ID: 4, Time: 00:00:00.000, Beam Count: 1\n\n"
         "FP: 0, azimuth: 90.000, depression: 90.000\n"},
        {"history item", kStreamHistory, spd2_test::written(item),
         "History Item\n\nAction: " + item.ActionName() +
             "\nComment: note\nUser: me\nStarted: 1970-Jan-01 00:00:01.500000\nEnded: 1970-Jan-01 00:00:01.500000"},
        {"history item with a time out of range", kStreamHistory, spd2_test::written(damaged),
         "History Item\n\nAction: " + damaged.ActionName() +
             "\nComment: note\nUser: me\nStarted: 1970-Jan-01 00:00:01.500000\nEnded: (out of range)"},
        {"ping without beams", kStreamPings, spd2_test::written(CPing()),
         "Validated Ping Data\n\nPing ID: 0, Ping Number: 0, Time: 00:00:00.000, Status: 40000\n"
         "Validated X: 0.000, Y: 0.000, Z: 0.000\nTide: 0.000 Footprint Count: 0, Valid Footprint Count: 0\n\n"
         "TPU Input: Horz.TPU: 0.000, Vert.TPU: 0.000, SV: 0.000, Heading: 0.000, Pitch: 0.000, Roll: 0.000\n\n"},
        {"survey line", kStreamSurveyLine, {}, "Format View not implemented for this record yet"},
        {"pipe markers", kStreamPipeMarkers, {}, "Unknown packet type"},
        {"attribute column", 3000, spd2_test::record("attribute_column"), "Unknown packet type"},
    };
    for (const Case& c : cases) {
        // Names the failing row; EXPECT_EQ then lets the remaining rows run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(c.type, c.bytes), c.text);
    }
}

TEST(PacketText, MetaDataListsVehiclesSystemsAndRecording)
{
    REQUIRE_ORACLE();
    const std::string text = text_of(kStreamMetaData, spd2_test::record("metadata"));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(text.rfind("Meta Data\n\nProject Name: ", 0), 0u);
    // These searches check that each heading is present, not the order or the values after it.
    EXPECT_NE(text.find("\nSystems:\n1: System ID: "), std::string::npos);
    EXPECT_NE(text.find("  Transducer 1: System ID: "), std::string::npos);
    EXPECT_NE(text.find("Recording ID:\nGU ID: "), std::string::npos);
    EXPECT_NE(text.find("\n\nWKT:\n"), std::string::npos);
    // A record cut short reaches the caller as the archive's failure.
    ByteVector cut = spd2_test::record("metadata");
    cut.resize(cut.size() / 2);
    EXPECT_THROW(text_of(kStreamMetaData, cut), IArchiveException);
}

} // namespace packet_text_test
