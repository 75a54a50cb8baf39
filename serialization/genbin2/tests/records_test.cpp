// Replacing, removing and refusing records; checked by the Python layout reader.
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/readers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

// In the tests that append kA first and kB second, these get stream ids 1 and 2, which is how the
// chains and metadata are looked up.
const StreamKey kA{20, 0, 0};
const StreamKey kB{21, 0, 0};

// Every record of the file is complete and lies end to end up to the file's end.
void expect_contiguous(const ::Json::Value& got)
{
    EXPECT_TRUE(got["cut"].isNull());
    // The first record starts at byte 256, and each takes a 14-byte header plus its payload. The
    // index record with 14344 bytes therefore puts the next one at 14614. A gap or an overlap
    // anywhere shifts end and fails at the following record.
    int64_t end = 256;
    for (const ::Json::Value& record : got["records"]) {
        EXPECT_EQ(record["pos"].asInt64(), end);
        end = record["pos"].asInt64() + 14 + record["length"].asInt64();
    }
    EXPECT_EQ(end, got["size"].asInt64());
}

TEST(Records, RewritingTheMiddleOfThree)
{
    // One way of rewriting a record of 100 bytes, with the outcome expected: whether the record
    // moves to the end of the file, and whether a blank record follows it in place.
    struct Case {
        const char* what;
        uint32_t new_length;
        bool moves;
        bool blank_after; // the freed rest stands as a blank record behind it
    };
    // With 60 bytes, 40 are left over: 14 for a blank's header and 26 for its payload. With 90
    // bytes only 10 are left, too few for a header, so the record has to move although it is
    // shorter. With 250 it cannot fit at all.
    const std::vector<Case> cases = {
        {"same length", 100, false, false},
        {"shorter, rest holds a blank", 60, false, true},
        {"shorter by less than a header", 90, true, false},
        {"longer", 250, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const auto path = dir / "r.gb2";
        uint32_t middle = 0;
        {
            File file(1);
            ASSERT_TRUE(file.open(path, 1, false));
            // Records of kB lie between those of kA, so a rewrite that runs past the middle record
            // would damage a neighbour from another stream.
            for (uint32_t seed : {1u, 2u, 3u}) {
                ASSERT_TRUE(file.append(kA, 0, pattern(seed, 100).data(), 100));
                ASSERT_TRUE(file.append(kB, 0, pattern(seed + 10, 20).data(), 20));
            }
            StreamRecords records;
            ASSERT_TRUE(file.stream_records(kA, records));
            // Taken before the rewrite, so it is the old place of the record even in the cases
            // where it moves.
            middle = records.records[1].position;
            ASSERT_TRUE(file.rewrite(kA, 0, middle, pattern(77, c.new_length).data(), c.new_length));
            ASSERT_TRUE(file.append(kA, 0, pattern(4, 10).data(), 10)) << "appending goes on at the end";
            ASSERT_TRUE(file.close());
        }
        const ::Json::Value got = layout("describe", path);
        expect_contiguous(got);
        const ::Json::Value& chain = got["chains"]["1"];
        ASSERT_EQ(chain.size(), 4u);
        // The chain follows the links between records, not their places in the file. A record
        // moved to the end, behind seed 3, still stands second in its stream.
        const std::vector<uint32_t> seeds = {1, 77, 3, 4};
        for (::Json::ArrayIndex i = 0; i < 4; ++i) {
            EXPECT_EQ(chain[i]["seed"].asUInt(), seeds[i]);
            EXPECT_TRUE(chain[i]["prev_ok"].asBool());
        }
        EXPECT_EQ(chain[1]["length"].asUInt(), c.new_length) << "readers get exactly the new payload";
        EXPECT_EQ(chain[1]["pos"].asUInt() == middle, !c.moves);
        // A rewrite adds nothing to the count: three records were appended before it and one after
        // it.
        EXPECT_EQ(got["index"]["entries"][0]["count"].asUInt(), 4u);
        int blanks = 0;
        for (const ::Json::Value& record : got["records"]) {
            // The index record and the blanks both have id 0, so the index is told apart by its
            // position, 256.
            if (record["id"].asInt() == 0 && record["pos"].asInt() != 256) {
                ++blanks;
                // A moved record leaves its whole old place as a blank, starting at middle. A
                // shortened one is followed by the blank, so with 60 bytes that starts at middle +
                // 74.
                const int64_t expected_at = c.moves ? middle : middle + 14 + c.new_length;
                EXPECT_EQ(record["pos"].asInt64(), expected_at);
            }
        }
        EXPECT_EQ(blanks, (c.moves || c.blank_after) ? 1 : 0);

        // The sequential reader walks every record, blanks included, without a stumble.
        File file(1);
        ASSERT_TRUE(file.open(path, 2, false));
        FilePool pool(&file);
        CFileReaderAll all(pool);
        size_t seen = 0;
        while (all.next_header()) {
            ASSERT_TRUE(all.skip_payload());
            ++seen;
        }
        EXPECT_EQ(seen, got["records"].size());
    }
}

TEST(Records, WriteRecordKeepsOneRecordPerStream)
{
    ScratchDir dir;
    const auto path = dir / "w.gb2";
    File file(1);
    ASSERT_TRUE(file.open(path, 1, false));
    Vexlo::ByteVector object = pattern(5, 40);
    ASSERT_TRUE(file.write_record(kA, 2, &object));
    object = pattern(6, 40);
    // The second write replaces the first record where append would add another, so the count
    // stays 1 and reading gives the newer object.
    ASSERT_TRUE(file.write_record(kA, 2, &object));
    EXPECT_EQ(file.find_stream(kA)->count, 1u);
    Vexlo::ByteVector back;
    RecordHeader header;
    ASSERT_TRUE(file.read_record(&back, header, kA));
    EXPECT_EQ(back, object);
    EXPECT_FALSE(file.write_record(kA, 2, nullptr)) << "no object";
    EXPECT_FALSE(file.append(kA, 0, nullptr, 5)) << "no bytes";
    ASSERT_TRUE(file.close());
    File reader(1);
    ASSERT_TRUE(reader.open(path, 2, false));
    EXPECT_FALSE(reader.append(kA, 0, object.data(), 4)) << "read mode never writes";
    EXPECT_FALSE(reader.write_record(kA, 2, &object));
}

TEST(Records, A257thStreamIsRefused)
{
    ScratchDir dir;
    const auto path = dir / "many.gb2";
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        // Uses the keys 100 to 355, one stream each, which fills the index to its last entry.
        for (uint32_t i = 0; i < kMaxStreams; ++i) {
            ASSERT_TRUE(file.append({100 + i, 0, 0}, 0, pattern(i, 8).data(), 8)) << i;
        }
        const auto size = file.known_size();
        EXPECT_FALSE(file.append({999, 0, 0}, 0, pattern(1, 8).data(), 8));
        EXPECT_EQ(file.known_size(), size) << "nothing written for the refused stream";
        // Key 100 is already in the index, so this append needs no new entry and works although
        // the index is full.
        EXPECT_TRUE(file.append({100, 0, 0}, 0, pattern(1, 8).data(), 8)) << "known streams go on";
        ASSERT_TRUE(file.close());
    }
    const ::Json::Value got = layout("describe", path);
    expect_contiguous(got);
    EXPECT_EQ(got["index"]["length"].asInt(), 14344);
    EXPECT_EQ(got["index"]["count"].asInt(), 256);
    // 256 + 14 + 14344 is 14614, so the index has room for all 256 entries without reaching into
    // the first data record.
    EXPECT_EQ(got["records"][1]["pos"].asInt(), 14614) << "the index record was not overrun";
    File reader(2);
    ASSERT_TRUE(reader.open(path, 2, false));
    EXPECT_EQ(reader.index().size(), 256u);
}

TEST(Records, RemovedStreamsLeaveTheFileReadable)
{
    ScratchDir dir;
    const auto path = dir / "rm.gb2";
    {
        // The three keys get the ids 1, 2 and 3 and two records each. Stream 2 also has metadata,
        // which must go away with it.
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        for (uint32_t seed : {1u, 2u}) {
            ASSERT_TRUE(file.append(kA, 0, pattern(seed, 30).data(), 30));
            ASSERT_TRUE(file.append(kB, 0, pattern(seed + 10, 30).data(), 30));
            ASSERT_TRUE(file.append({22, 0, 0}, 0, pattern(seed + 20, 30).data(), 30));
        }
        file.meta(2)["x"] = 1;
        ASSERT_TRUE(file.remove_stream(2)) << "a stream in the middle of the ids";
        ASSERT_TRUE(file.remove_stream(3)) << "the stream with the greatest id";
        EXPECT_FALSE(file.remove_stream(3));
        // The new stream gets id 2 again (1 is the greatest left) and must not inherit the
        // removed stream's records.
        ASSERT_TRUE(file.append({23, 0, 0}, 0, pattern(31, 30).data(), 30));
        // A new id is one more than the greatest in use, so removing 2 and 3 makes 2 the next one.
        // Records still marked with 2 would then be read as part of the new stream.
        EXPECT_EQ(file.find_stream({23, 0, 0})->stream_id, 2u);
        ASSERT_TRUE(file.close());
    }
    const ::Json::Value got = layout("describe", path);
    expect_contiguous(got);
    File file(1);
    ASSERT_TRUE(file.open(path, 2, false));
    StreamRecords records;
    ASSERT_TRUE(file.stream_records({23, 0, 0}, records));
    ASSERT_EQ(records.records.size(), 1u);
    ASSERT_TRUE(file.stream_records(kA, records));
    EXPECT_EQ(records.records.size(), 2u);
    EXPECT_FALSE(file.stream_records(kB, records));
    EXPECT_THROW(file.meta_at(kB), std::out_of_range);
    FilePool pool(&file);
    CFileReaderAll all(pool);
    size_t seen = 0;
    size_t blanks = 0;
    while (all.next_header()) {
        // Counts id 0 anywhere but at 256, where the index record lies. Two removed streams with
        // two records each give four blanks, and the new record took none of their places.
        blanks += all.header().stream_id == 0 && all.position() != 256;
        ASSERT_TRUE(all.skip_payload());
        ++seen;
    }
    EXPECT_EQ(seen, got["records"].size()) << "the walk reaches the end of the file";
    EXPECT_EQ(blanks, 4u);
}

TEST(Records, MetadataThatDoesNotParseIsReportedAndKept)
{
    ScratchDir dir;
    const auto path = dir / "meta.gb2";
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        ASSERT_TRUE(file.append(kA, 0, pattern(1, 8).data(), 8));
        ASSERT_TRUE(file.append(kB, 0, pattern(2, 8).data(), 8));
        // A JSON string is stored with its quotes, which gives the patch below a text to find.
        file.meta(1) = "marker";
        file.meta(2)["good"] = true;
        ASSERT_TRUE(file.close());
    }
    // Both texts are eight characters long, so the patch breaks the JSON without changing a length
    // or position in the file.
    layout("patch", path, "'\"marker\"' '{marker\"'");
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        // The file still opens, and only the broken entry is set aside. Asking for that stream's
        // metadata throws as if there were none, while the metadata of kB stays usable.
        ASSERT_EQ(file.stream_meta().rejected().size(), 1u);
        EXPECT_EQ(file.stream_meta().rejected().begin()->second, "{marker\"");
        EXPECT_THROW(file.meta_at(kA), std::out_of_range);
        EXPECT_TRUE(file.meta_at(kB)["good"].asBool());
        // Changes the file, so that closing it has to carry the unreadable text along with the
        // good metadata.
        ASSERT_TRUE(file.append(kB, 0, pattern(3, 8).data(), 8));
        ASSERT_TRUE(file.close());
    }
    const ::Json::Value meta = layout("describe", path)["meta"];
    ASSERT_EQ(meta["count"].asInt(), 2);
    EXPECT_TRUE(meta["items"][0]["invalid"].asBool()) << "the unreadable text is written back as it was";
    EXPECT_EQ(meta["items"][0]["text"].asString(), "{marker\"");
}

TEST(Records, SizeRuleRefusesRecordsReachingFourGigabytes)
{
    ScratchDir dir;
    const auto path = dir / "big.gb2";
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        ASSERT_TRUE(file.append(kA, 0, pattern(1, 8).data(), 8));
        ASSERT_TRUE(file.close());
    }
    // A sparse tail brings the end close to 4 GiB. Its zeros read as empty blank records of
    // 14 bytes, so it is made a whole number of them (a partial one would be cut off).
    const uint64_t start = fs::file_size(path);
    // Rounds the space down to whole 14-byte records, which leaves end up to 13 bytes below the
    // limit minus 114. too_long therefore comes out between 100 and 113.
    const uint64_t end = start + (0xFFFFFFFFull - 14 - 100 - start) / 14 * 14;
    const uint32_t too_long = static_cast<uint32_t>(0xFFFFFFFFull - 14 - end);
    fs::resize_file(path, end);
    File file(1);
    ASSERT_TRUE(file.open(path, 1, false));
    // A cut position of 0 shows that the zeros were accepted as complete records and nothing was
    // cut off on opening.
    EXPECT_EQ(file.cut_position(), 0u);
    const Vexlo::ByteVector payload = pattern(2, too_long);
    EXPECT_FALSE(file.append(kA, 0, payload.data(), too_long)) << "end + header + length reaches 2^32 - 1";
    EXPECT_FALSE(file.rewrite(kA, 0, 0, payload.data(), too_long)) << "a move to the end is refused as well";
    // One byte less brings the end to 2^32 - 2, the largest file size the rule lets through. The
    // count of 2 then shows that neither refused call added a record.
    EXPECT_TRUE(file.append(kA, 0, payload.data(), too_long - 1));
    EXPECT_EQ(file.find_stream(kA)->count, 2u);
    file.close();
    // Closing adds nothing behind the last record, so the size is exactly where the append ended.
    EXPECT_EQ(fs::file_size(path), 0xFFFFFFFFull - 1);
}

} // namespace
