// The file object: a file written through it read back packet by packet, continued and
// started anew, the attribute streams of a pair, and the safety rules: a damaged file is
// never written over or stamped, a missing stream description is no exception, and per-ping
// packets stop at the byte limit with the file still whole.
#include "session/survey_line.h"
#include "spd2/file/spd_file.h"
#include "spd2/records/coverage.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/history.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/recording_id.h"
#include "spd2/records/system.h"
#include "spd2/records/system_extents.h"
#include "spd2/tests/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Vexlo;
using namespace Vexlo::Spd2;

namespace spd_file_test {

namespace fs = std::filesystem;

// The process id keeps two runs at the same time apart, so within one run each test must pick
// names that no other test uses. The path is only composed, not created; the tests remove what
// they wrote.
fs::path scratch(const std::string& name)
{
    return fs::temp_directory_path() / ("vexlo_spd_file_" + std::to_string(::getpid()) + "_" + name);
}

// Binary mode keeps the bytes exactly as stored, which the byte-for-byte comparisons need. A file
// that cannot be opened yields an empty string, the same as an empty file.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything but the number and the added attribute comes from one stored record, so two calls
// with the same number build equal pings. That is how a ping read back can later be compared with
// a fresh make_ping(10).
CPing make_ping(uint32_t number)
{
    CPing ping;
    spd2_test::read_all(ping, spd2_test::record("ping_v9"));
    ping.ping_number = number;
    // Part 4 of WritePing needs this attribute; a ping without it makes that call throw. The
    // lookup relies on the predefined list being ordered by PingAttributeId.
    ping.AddAttribute(GetPredefinedPingAttributes()[static_cast<size_t>(PingAttributeId::Intensity)]);
    return ping;
}

// Numbers run on from first: first 10 and count 2 give pings 10 and 11, each written in five
// parts. Part 0 feeds the ping stream and part 4 the attribute stream. A failed ASSERT returns
// from this helper alone, so the calling test carries on.
void write_pings(SpdFile& file, int32_t system, int32_t transducer, uint32_t first, int count)
{
    for (int i = 0; i < count; ++i) {
        const CPing ping = make_ping(first + static_cast<uint32_t>(i));
        for (int32_t part : {0, 1, 2, 3, 4}) {
            ASSERT_TRUE(file.WritePing(system, transducer, ping, part)) << part;
        }
    }
}

// A finished file: metadata, survey line, two transducers' pings, fixes, node samples,
// history, index, extents and coverage.
void write_finished(const fs::path& path, MetaData& meta, CSurveyLine& line)
{
    // The caller's meta and line are filled here and serve afterwards as the expected values. The
    // file object is local, so the tests reopen the path with an object that shares no state with
    // the writer.
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
    spd2_test::read_all(meta, spd2_test::record("metadata"));
    ASSERT_TRUE(file.WriteMetaData(meta));
    line.AddPoint(0, 0, 0);
    line.AddPoint(0, 100, 0);
    line.name = "plan";
    ASSERT_TRUE(file.WriteSurveyLine(line));
    write_pings(file, 7, 2, 1, 3);
    write_pings(file, 7, 3, 10, 2);
    ASSERT_TRUE(file.WriteFix(CFixData(17, 5097600002.25)));
    CSPDNodeData sample;
    sample.node_id = 13;
    sample.time.SetTotalSeconds(5097600000.5);
    // Two samples for one node, at different times, so that the first and the last of the range
    // read back can be told apart.
    ASSERT_TRUE(file.WriteNodeData(13, -1, sample));
    sample.time.SetTotalSeconds(5097600009.5);
    ASSERT_TRUE(file.WriteNodeData(13, -1, sample));
    ASSERT_TRUE(file.WriteMetaData(meta)); // replaces the first
    CVEXLOTime a;
    a.SetTotalSeconds(5097600000.0);
    CVEXLOTime b;
    b.SetTotalSeconds(5097600100.0);
    // The two items differ in action, 1 and 5, and only the first has a comment. The history time
    // span is taken from an item with action 1, so this one matters to the time span test.
    ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(1, a, b, "surveyor", "Online")));
    ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(5, a, b)));
    PingIndex index;
    index.records.resize(2);
    index.records[1].ping_number = 2;
    ASSERT_TRUE(file.WritePingIndex(index));
    SystemExtentsContainer extents;
    // The container is empty, yet the packet still has to be written: HasSystemExtents and the
    // whole-file check go by its presence, not its content.
    ASSERT_TRUE(file.WriteSystemExtents(extents));
    CSPDCoverageContainer coverage;
    coverage.polygons[7][2] = {{1, 2}, {3, 4}, {5, 7}};
    ASSERT_TRUE(file.WriteCoverage(coverage));
    // Close writes the descriptions of the streams. Without it the file would open but would not
    // count as whole.
    ASSERT_TRUE(file.Close());
}

TEST(SpdFile, AFileWrittenReadsBackPacketByPacket)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("round.spd2");
    MetaData meta;
    CSurveyLine line;
    write_finished(path, meta, line);

    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kRead));
    MetaData meta_back;
    ASSERT_TRUE(file.ReadMetaData(meta_back));
    // Both sides are serialised again and compared as hex, which covers every field that goes into
    // the packet and prints a readable difference on failure.
    EXPECT_EQ(spd2_test::hex(spd2_test::written(meta_back)), spd2_test::hex(spd2_test::written(meta)));
    // The metadata was written twice, so a count of 1 shows that the second write replaced the
    // first instead of adding a packet.
    EXPECT_EQ(file.GetPacketCount(kStreamMetaData, 0, 0), 1u);
    CSurveyLine line_back;
    ASSERT_TRUE(file.ReadSurveyLine(line_back));
    EXPECT_TRUE(line_back.IsEqual(line));
    EXPECT_EQ(file.GetPacketCount(kStreamPings, 7, 2), 3u);
    EXPECT_EQ(file.GetPacketCount(kStreamPings, 7, 3), 2u);
    // CountPackets sums over the keys that match, here the 3 pings of transducer 2 and the 2 of
    // transducer 3. GetPacketCount above takes one full key.
    EXPECT_EQ(file.CountPackets(kStreamPings), 5u);
    EXPECT_EQ(file.CountPackets(kStreamFirstAttribute, 7), 5u);
    EXPECT_EQ(file.GetPacketCount(kStreamFirstAttribute, 7, 3), 2u);
    // Both pairs' columns went to stream 3000 under their own keys, and the registry knows.
    ASSERT_EQ(file.Registry().ListAll().size(), 2u);
    for (const auto& entry : file.Registry().ListAll()) {
        EXPECT_EQ(entry.stream_id, 3000);
        EXPECT_STREQ(entry.definition.name, "Intensity");
    }
    // The pings of transducer 3 began at number 10, so the first record under its key must be 10.
    // A mix-up with transducer 2 would give 1. The ids expected below are those of the key;
    // make_ping does not set them.
    CPing first;
    GenBin2::RecordHeader header;
    ASSERT_TRUE(file.File().read_record(&first, header, {kStreamPings, 7, 3}));
    EXPECT_EQ(first.ping_number, 10u);
    EXPECT_EQ(first.GetSystemId(), 7u);
    EXPECT_EQ(first.GetTransducerId(), 3u);
    EXPECT_EQ(spd2_test::hex(spd2_test::written(first)), spd2_test::hex(spd2_test::written(make_ping(10))));
    CSPDNodeData early;
    CSPDNodeData late;
    ASSERT_TRUE(file.ReadNodeDataRange(13, early, late));
    EXPECT_EQ(early.time.GetTotalSeconds(), 5097600000.5);
    EXPECT_EQ(late.time.GetTotalSeconds(), 5097600009.5);
    // Node 14 has no samples, which must come back as false and not as an empty range.
    EXPECT_FALSE(file.ReadNodeDataRange(14, early, late));
    EXPECT_EQ(file.ReadNodeAttributeSets().count(13), 1u);
    CHistory history;
    ASSERT_TRUE(file.ReadHistory(history));
    ASSERT_EQ(history.items.size(), 2u);
    EXPECT_EQ(history.items[0].comment, "Online");
    EXPECT_EQ(history.items[1].action, 5);
    PingIndex index;
    ASSERT_TRUE(file.ReadPingIndex(index));
    ASSERT_EQ(index.records.size(), 2u);
    EXPECT_EQ(index.records[1].ping_number, 2u);
    CSPDCoverageContainer coverage;
    ASSERT_TRUE(file.ReadCoverage(coverage));
    EXPECT_EQ(coverage.polygons.at(7).at(2).size(), 3u);
    EXPECT_TRUE(file.HasSystemExtents());
    EXPECT_FALSE(file.PipeMarkersExist());
    // The ids are counted against the systems in the metadata, not against the single system that
    // has ping streams here.
    EXPECT_EQ(file.GetSystemIds().size(), meta.systems.size());
    RecordingId id;
    ASSERT_TRUE(file.ReadRecordingId(id));
    EXPECT_EQ(id, meta.recording_id);
    file.Close();
    fs::remove(path);
}

// The strict reading of a finished file: whole only as its writer's close leaves it. Cut by any
// count of bytes, or left by a writer killed before or inside its close, the file still opens
// (with what is whole in it) but is not whole, and says why.
TEST(SpdFile, WholeOnlyAsItsWritersCloseLeavesIt)
{
    REQUIRE_ORACLE();
    // A file that does not open also yields a non-empty text, so it can pass neither as whole nor
    // as one of the exact reasons expected below.
    const auto problem_of = [](const fs::path& path) {
        SpdFile file;
        return file.Open(path, SpdFile::kRead) ? file.WholeFileProblem() : std::string("does not open");
    };
    const fs::path path = scratch("whole.spd2");
    MetaData meta;
    CSurveyLine line;
    write_finished(path, meta, line);
    EXPECT_EQ(problem_of(path), "");
    const std::string whole = contents(path);
    const fs::path cut = scratch("whole_cut.spd2");
    // Every cut through the packets of the close and the last pings, then cuts further in.
    for (size_t n = 1; n < whole.size(); n += n < 2000 ? 1 : 499) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before problem_of opens the file. The step is 1 up to n = 2000 and 499 after that: 2000,
        // 2499, 2998 and so on.
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() - n);
        const std::string problem = problem_of(cut);
        EXPECT_FALSE(problem.empty()) << "cut by " << n;
        if (n < 2000) {
            // Calling rfind with position 0 can match only at the very start, so this is a prefix
            // test. The byte number that follows depends on the cut and is left open.
            EXPECT_EQ(problem.rfind("it is cut short: no record is whole from byte ", 0), 0u) << n << ": " << problem;
        }
    }
    fs::remove(cut);
    // A writer killed while it recorded (each ping's streams listed in the stored index, as the
    // recording does), and one killed inside its close, after its last packet and before the
    // descriptions of its streams that the file's close writes.
    const fs::path killed = scratch("killed.spd2");
    const fs::path inside_close = scratch("inside_close.spd2");
    {
        SpdFile file;
        // Creating over the finished file starts it anew, so none of its closing packets are left
        // to hide what the copies below lack.
        ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
        ASSERT_TRUE(file.WriteMetaData(meta));
        write_pings(file, 7, 2, 1, 3);
        CSPDNodeData sample;
        sample.node_id = 13;
        sample.time.SetTotalSeconds(5097600000.5);
        ASSERT_TRUE(file.WriteNodeData(13, -1, sample));
        // The flush puts what has been written so far on disk, so the copy holds what a writer
        // killed at this point would leave. The writer itself goes on and closes normally later.
        ASSERT_TRUE(file.File().flush(true));
        fs::copy_file(path, killed, fs::copy_options::overwrite_existing);
        CVEXLOTime a;
        a.SetTotalSeconds(5097600000.0);
        // These are the four packets that the message for the killed file names, in the same
        // order. The last three are empty, since presence is what is checked. With them in place,
        // the next thing found lacking is a stream description.
        ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(1, a, a, "surveyor", "")));
        ASSERT_TRUE(file.WritePingIndex(PingIndex()));
        ASSERT_TRUE(file.WriteSystemExtents(SystemExtentsContainer()));
        ASSERT_TRUE(file.WriteCoverage(CSPDCoverageContainer()));
        ASSERT_TRUE(file.File().flush(true));
        fs::copy_file(path, inside_close, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(file.Close());
    }
    EXPECT_EQ(problem_of(killed),
              "it lacks its history, ping index, system extents, coverage, which its writer writes when it closes the "
              "file");
    EXPECT_EQ(problem_of(inside_close).rfind("it lacks the description of its stream ", 0), 0u)
        << problem_of(inside_close);
    // The same file after its regular Close is whole, which pins the difference between it and the
    // second copy on what Close adds.
    EXPECT_EQ(problem_of(path), "");
    for (const fs::path& p : {path, killed, inside_close}) {
        fs::remove(p);
    }
}

TEST(SpdFile, ContinuingAppendsAndReusesAttributeStreamsCreatingDiscards)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("continue.spd2");
    MetaData meta;
    CSurveyLine line;
    write_finished(path, meta, line);
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kContinue));
        // The number of streams before the new pings. Writing to the known pair must leave it
        // unchanged, which shows that the attribute stream is found again and no second one is
        // made.
        const size_t streams = file.File().index().size();
        write_pings(file, 7, 2, 4, 2);
        EXPECT_EQ(file.File().index().size(), streams);
        // Pings 4 and 5 join 1 to 3 in the same stream, giving 5. The attribute stream must grow
        // in step, so it also holds 5.
        EXPECT_EQ(file.GetPacketCount(kStreamPings, 7, 2), 5u);
        EXPECT_EQ(file.GetPacketCount(kStreamFirstAttribute, 7, 2), 5u);
        // A part that does not exist writes nothing; a ping without the pair's attribute throws.
        EXPECT_FALSE(file.WritePing(7, 2, make_ping(9), 5));
        // The same record as in make_ping, but without the Intensity attribute that the pair's
        // stream holds. After the exception the file must still close properly and keep its five
        // pings.
        CPing bare;
        spd2_test::read_all(bare, spd2_test::record("ping_v9"));
        EXPECT_THROW(file.WritePing(7, 2, bare, 4), std::out_of_range);
        ASSERT_TRUE(file.Close());
    }
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        EXPECT_EQ(file.GetPacketCount(kStreamPings, 7, 2), 5u);
        CHistory history;
        EXPECT_TRUE(file.ReadHistory(history));
    }
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
        // With -1 as the stream the count runs over every stream, so 0 means that creating dropped
        // all earlier packets.
        EXPECT_EQ(file.CountPackets(-1), 0u);
        CHistory history;
        // One item is put in beforehand to show that reading a file without history succeeds and
        // empties the container, rather than leaving old items in it.
        history.items.resize(1);
        EXPECT_TRUE(file.ReadHistory(history));
        EXPECT_TRUE(history.items.empty());
        // 7 is none of the open modes. The call fails and also leaves the object closed, although
        // the file was open just before.
        EXPECT_FALSE(file.Open(path, 7));
        EXPECT_FALSE(file.IsOpen());
    }
    fs::remove(path);
}

TEST(SpdFile, DamagedFilesAreNeverWrittenOverNorStamped)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("damaged.spd2");
    std::string garbage(5000, 'x');
    // The length is given explicitly because the text contains zero bytes, at which a plain C
    // string would end. Four bytes replace four, so the size stays 5000.
    garbage.replace(0, 4, "\x01\x00\x00\x00", 4);
    std::ofstream(path, std::ios::binary) << garbage;
    RecordingId id = RecordingId::Generate();
    {
        SpdFile file;
        EXPECT_FALSE(file.Open(path, SpdFile::kContinue));
        EXPECT_FALSE(file.Open(path, SpdFile::kRead));
    }
    // The refusal alone is not enough: the comparison that follows shows that neither the two
    // failed opens nor the stamp changed a byte.
    EXPECT_FALSE(SpdFile::StampRecordingId(path, id));
    EXPECT_EQ(contents(path), garbage);

    const fs::path missing = scratch("missing.spd2");
    EXPECT_FALSE(SpdFile::StampRecordingId(missing, id));
    // Stamping must not create a file as a side effect, or an empty one would be left where no
    // recording was made.
    EXPECT_FALSE(fs::exists(missing));

    // A nil identifier takes the stamp; another recording's file is left as it is.
    MetaData meta;
    CSurveyLine line;
    write_finished(path, meta, line);
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kContinue));
        // This overwrites the identifier that the metadata brought along with a nil one, which is
        // the state in which a file accepts any stamp.
        ASSERT_TRUE(file.WriteRecordingId(RecordingId()));
        ASSERT_TRUE(file.Close());
    }
    EXPECT_TRUE(SpdFile::StampRecordingId(path, id));
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        RecordingId stored;
        ASSERT_TRUE(file.ReadRecordingId(stored));
        EXPECT_EQ(stored, id);
        MetaData meta_back;
        ASSERT_TRUE(file.ReadMetaData(meta_back));
        // The identifier can be read on its own and as part of the metadata. Both must show the
        // stamp, or readers of the two would disagree about which recording this is.
        EXPECT_EQ(meta_back.recording_id, id);
    }
    EXPECT_TRUE(SpdFile::StampRecordingId(path, id)); // already carries it
    const std::string stamped = contents(path);
    RecordingId other = RecordingId::Generate();
    EXPECT_FALSE(SpdFile::StampRecordingId(path, other));
    EXPECT_EQ(contents(path), stamped);
    // The same identifier with just its last flag turned over still counts as the same recording,
    // so the stamp is accepted, unlike the other identifier above.
    RecordingId last_flag = id;
    last_flag.last = !id.last;
    EXPECT_TRUE(SpdFile::StampRecordingId(path, last_flag));
    fs::remove(path);
}

TEST(SpdFile, AStreamWithoutItsDescriptionIsNoException)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("nodesc.spd2");
    // The script writes the file at path and prints its streams as JSON, with the position of each
    // record and its bytes in hex. The cut below is worked out from that listing.
    const ::Json::Value expected = Vexlo::Json::parse(::oracle::run(
        std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR + "/spd2_oracle.py' file '" + path.string() + "'"));
    // Cut the file just before its stored descriptions (the last record).
    uint32_t end = 0;
    for (const auto& stream : expected["streams"]) {
        const auto& positions = stream["positions"];
        const auto& records = stream["records"];
        for (::Json::ArrayIndex i = 0; i < positions.size(); ++i) {
            // A record ends 14 bytes plus its payload after its position, and hex takes two
            // characters per byte: position 100 with 40 characters ends at 100 + 14 + 20 = 134.
            // The maximum is needed because the listing goes by stream, not by place in the file.
            end = std::max<uint32_t>(end, positions[i].asUInt() + 14 + static_cast<uint32_t>(records[i].asString().size() / 2));
        }
    }
    const std::string whole = contents(path);
    // Something must lie beyond the last listed record, otherwise the cut would remove nothing and
    // the test would prove nothing.
    ASSERT_GT(whole.size(), end);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, end);
    SpdFile file;
    bool opened = false;
    // The result is kept in a variable so that an exception and a plain refusal to open are
    // reported as separate failures.
    EXPECT_NO_THROW(opened = file.Open(path, SpdFile::kRead));
    ASSERT_TRUE(opened);
    // The attribute definitions went with the descriptions, so the registry is empty, while the
    // packets themselves can still be counted.
    EXPECT_TRUE(file.Registry().ListAll().empty());
    EXPECT_EQ(file.GetPacketCount(kStreamPings, 7, 2), 2u);
    EXPECT_NO_THROW((void)file.ReadNodeAttributeSets());
    file.Close();
    fs::remove(path);
}

TEST(SpdFile, PerPingPacketsStopAtTheByteLimitAndTheFileStaysWhole)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("limit.spd2");
    int written = 0;
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
        file.SetByteLimit(40000);
        const CPing ping = make_ping(1);
        // A refused ping ends the loop. The cap of 1000 only stops the test from running on if the
        // limit had no effect, and the check below it then fails.
        while (written < 1000 && file.WritePing(7, 2, ping, 0)) {
            ++written;
        }
        EXPECT_GT(written, 10);
        EXPECT_LT(written, 1000);
        // The limit holds for fixes too, not just for pings.
        EXPECT_FALSE(file.WriteFix(CFixData(1, 1.0)));
        // Closing packets still go in.
        CSPDCoverageContainer coverage;
        EXPECT_TRUE(file.WriteCoverage(coverage));
        ASSERT_TRUE(file.Close());
    }
    SpdFile file;
    ASSERT_TRUE(file.Open(path, SpdFile::kRead));
    // The count equals the number of accepted pings, so the refused one left no packet behind.
    EXPECT_EQ(file.GetPacketCount(kStreamPings, 7, 2), static_cast<uint64_t>(written));
    EXPECT_TRUE(file.HasCoverage());
    file.Close();
    fs::remove(path);
}

// The transducers keep the order of the list, which matters because the supplement queries look at
// the first one. An empty list gives a system without transducers.
CSystem system_of(int32_t id, int32_t type, std::initializer_list<int32_t> transducers)
{
    CSystem system;
    system.system_id = id;
    system.type = type;
    for (int32_t t : transducers) {
        CTransducer transducer;
        transducer.system_id = id;
        transducer.transducer_id = t;
        system.AddTransducer(transducer);
    }
    return system;
}

CVEXLOTime at(double total_seconds)
{
    CVEXLOTime t;
    t.SetTotalSeconds(total_seconds);
    return t;
}

TEST(SpdFile, TimeSpansStreamGroupsAndSupplements)
{
    REQUIRE_ORACLE();
    const fs::path path = scratch("queries.spd2");
    MetaData meta;
    CSurveyLine line;
    write_finished(path, meta, line);
    {
        SpdFile file;
        CVEXLOTime start;
        CVEXLOTime end;
        EXPECT_FALSE(file.GetTimeSpanFromNodeData(start, end)) << "closed";
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        ASSERT_TRUE(file.GetTimeSpanFromHistory(start, end));
        EXPECT_EQ(start.GetTotalSeconds(), 5097600000.0);
        EXPECT_EQ(end.GetTotalSeconds(), 5097600100.0);
        ASSERT_TRUE(file.GetTimeSpanFromNodeData(start, end));
        EXPECT_EQ(start.GetTotalSeconds(), 5097600000.5);
        EXPECT_EQ(end.GetTotalSeconds(), 5097600009.5);

        // Each transducer's group holds its own streams, not the other transducer's of the
        // same system.
        const std::vector<PingStreamGroup> groups = file.ListPingStreamGroups();
        // The groups come ordered by transducer within the system, which the checks by position
        // rely on.
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups[0].transducer_id, 2);
        EXPECT_EQ(groups[1].transducer_id, 3);
        for (const PingStreamGroup& group : groups) {
            EXPECT_EQ(group.system_id, 7);
            // Five parts were written for each ping, but the group lists four streams: the
            // attribute stream is not among them.
            ASSERT_EQ(group.streams.size(), 4u);
            for (uint32_t id : {kStreamPings, kStreamRawPings, kStreamTpu, kStreamLaunchAngles}) {
                const GenBin2::StreamEntry* entry = file.File().find_stream({id, 7, uint32_t(group.transducer_id)});
                ASSERT_NE(entry, nullptr);
                // Each stream id maps to a pair: the stream number from the file's index, then the
                // packet count. Transducer 2 has 3 pings and transducer 3 has 2, so mixed-up
                // groups would show in the counts.
                EXPECT_EQ(group.streams.at(int32_t(id)).first, int32_t(entry->stream_id)) << id;
                EXPECT_EQ(group.streams.at(int32_t(id)).second, group.transducer_id == 2 ? 3u : 2u) << id;
            }
        }
        const auto starts = file.ListPingStreamStarts(4);
        ASSERT_EQ(starts.size(), 2u);
        // The argument, 4, comes back as the first half of each pair; the second half is the place
        // where that ping stream begins in the index.
        EXPECT_EQ(starts[0], std::make_pair(4, file.File().find_stream({kStreamPings, 7, 2})->first));
        EXPECT_EQ(starts[1], std::make_pair(4, file.File().find_stream({kStreamPings, 7, 3})->first));

        // Supplements: a type-2 system whose first transducer has TPU packets has them; type
        // 10 never; other types, and a system without transducers, cannot tell.
        struct Case {
            CSystem system;
            bool present;
            bool absent;
        };
        // Present and absent are separate questions, and both are false when the file cannot tell.
        // System 7 of type 2 has TPU packets for transducer 2, hence true and false; with type 3
        // the same streams give false and false.
        const Case cases[] = {
            {system_of(7, 2, {2, 3}), true, false}, {system_of(7, 10, {2}), false, true},
            {system_of(7, 3, {2}), false, false},   {system_of(7, 2, {}), false, false},
            {system_of(8, 2, {1}), false, false}, // no stream at all
        };
        for (const Case& c : cases) {
            EXPECT_EQ(file.PingSupplementsPresent(c.system), c.present) << c.system.type;
            EXPECT_EQ(file.PingSupplementsAbsent(c.system), c.absent) << c.system.type;
        }
    }

    // Without TPU or launch angles the first ping's sound velocity tells; the recording item
    // is found after the first; node streams widen the span together.
    {
        SpdFile file;
        ASSERT_TRUE(file.Open(path, SpdFile::kCreate));
        CVEXLOTime start = at(1.0);
        CVEXLOTime end = at(2.0);
        // The two queries treat their arguments differently on failure: the history one leaves the
        // caller's times as they were, the node data one resets them to invalid. Callers must not
        // count on old values surviving the second.
        EXPECT_FALSE(file.GetTimeSpanFromHistory(start, end));
        EXPECT_EQ(start.GetTotalSeconds(), 1.0) << "untouched";
        EXPECT_FALSE(file.GetTimeSpanFromNodeData(start, end));
        EXPECT_FALSE(start.IsValid());
        CPing silent = make_ping(1);
        // System 8 begins with a ping whose sound velocity is 0 and follows it with an ordinary
        // one; system 9 begins with an ordinary one. Just the first ping decides, so 8 has no
        // supplements and 9 has them. Part 0 alone is written, so there is no TPU stream to settle
        // it sooner.
        silent.sound_velocity = 0;
        ASSERT_TRUE(file.WritePing(8, 1, silent, 0));
        ASSERT_TRUE(file.WritePing(8, 1, make_ping(2), 0));
        ASSERT_TRUE(file.WritePing(9, 1, make_ping(3), 0));
        // The item with action 5 is passed over although it comes first, and of the two with
        // action 1 the earlier wins. The span is therefore 30 to 40, not 10 to 20 or 50 to 60.
        ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(5, at(10.0), at(20.0))));
        ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(1, at(30.0), at(40.0))));
        ASSERT_TRUE(file.WriteHistoryItem(CHistoryItem(1, at(50.0), at(60.0))));
        // Node 13 runs from 100 to 200, node 14 from 90 to 150, and node 15 has the single time
        // 50. The span over all nodes is the smallest start and the largest end, 50 to 200, which
        // no single node has.
        for (auto [node, time] : {std::pair{13, 100.0}, {14, 90.0}, {13, 200.0}, {14, 150.0}, {15, 50.0}}) {
            CSPDNodeData sample;
            sample.time.SetTotalSeconds(time);
            ASSERT_TRUE(file.WriteNodeData(node, -1, sample));
        }
        ASSERT_TRUE(file.Close());
        // The same object is opened again after its Close, so nothing from the writing session may
        // leak into the queries that follow.
        ASSERT_TRUE(file.Open(path, SpdFile::kRead));
        EXPECT_FALSE(file.PingSupplementsPresent(system_of(8, 2, {1})));
        EXPECT_TRUE(file.PingSupplementsAbsent(system_of(8, 2, {1})));
        EXPECT_TRUE(file.PingSupplementsPresent(system_of(9, 2, {1})));
        EXPECT_FALSE(file.PingSupplementsAbsent(system_of(9, 2, {1})));
        ASSERT_TRUE(file.GetTimeSpanFromHistory(start, end));
        EXPECT_EQ(start.GetTotalSeconds(), 30.0);
        EXPECT_EQ(end.GetTotalSeconds(), 40.0);
        ASSERT_TRUE(file.GetTimeSpanFromNodeData(start, end));
        EXPECT_EQ(start.GetTotalSeconds(), 50.0);
        EXPECT_EQ(end.GetTotalSeconds(), 200.0);
        const std::vector<PingStreamGroup> groups = file.ListPingStreamGroups();
        ASSERT_EQ(groups.size(), 2u);
        // A stream that was not written still has its entry in the group, with -1 for the stream
        // number and a count of 0, so callers can look it up without checking for the key.
        EXPECT_EQ(groups[0].streams.at(int32_t(kStreamTpu)), std::make_pair(-1, uint64_t(0)));
    }
    fs::remove(path);
}

} // namespace spd_file_test
