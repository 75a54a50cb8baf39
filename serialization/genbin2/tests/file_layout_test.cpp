// Files written here, read back by an independent Python reader of the layout.
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/file_info.h"
#include "serialization/genbin2/readers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

// One planned append: the stream it goes to, the seed that lets its payload be regenerated with
// pattern(), and the payload size in bytes. The plan is used twice, to write the file and later to
// predict what the chains must contain.
struct Written {
    StreamKey key;
    uint32_t seed;
    size_t length;
};

// Streams interleaved, empty and 50 KiB payloads, metadata values of several kinds.
class FileLayout : public ::testing::TestWithParam<int> {};

// Runs once per writing back-end. The file is written and closed in an inner scope, then described
// by the Python reader, and finally reopened by File itself, so a mistake shared by the writer and
// reader here would still show up against Python.
TEST_P(FileLayout, WrittenFileMatchesPythonReader)
{
    ScratchDir dir;
    const auto path = dir / "a.gb2";
    // Declared before the File objects because they are given its address, so it has to outlive
    // them.
    NamedFormat format;
    // Stream ids follow first appearance in this list: {20, 1, 2} becomes 1, {30, 0, 0} becomes 2
    // and {40, 7, 9} becomes 3. Reordering the entries changes the ids, counts and versions
    // expected further down.
    const std::vector<Written> plan = {
        {{20, 1, 2}, 101, 40}, {{30, 0, 0}, 201, 51200}, {{20, 1, 2}, 102, 0},  {{40, 7, 9}, 301, 5},
        {{20, 1, 2}, 103, 300}, {{30, 0, 0}, 202, 17},   {{20, 1, 2}, 104, 4},
    };
    {
        File file(&format, GetParam());
        ASSERT_TRUE(file.open(path, 1, false));
        // Rises with each append, so the seven records are passed versions 3 to 9. The streams
        // first appear at the first, second and fourth append, which is where the expected index
        // versions 3, 4 and 6 come from.
        uint32_t version = 3;
        for (const Written& w : plan) {
            // The buffer from pattern() is a temporary that dies at the end of this statement, so
            // append must be finished with it on return.
            ASSERT_TRUE(file.append(w.key, version++, pattern(w.seed, w.length).data(), static_cast<uint32_t>(w.length)));
        }
        // Metadata is addressed by stream id, which exists once the stream has a record, so these
        // calls have to follow the appends.
        file.meta(file.find_stream({20, 1, 2})->stream_id)["unit"] = "m";
        file.meta(file.find_stream({30, 0, 0})->stream_id) = 42;
        // Asking for the metadata without assigning anything is deliberate: it still leaves an
        // entry with a null value, which the Python reader must find as the third item, "null".
        file.meta(file.find_stream({40, 7, 9})->stream_id);
        ASSERT_TRUE(file.close());
    }

    const ::Json::Value got = layout("describe", path);
    const ::Json::Value& header = got["header"];
    EXPECT_EQ(header["marker"].asInt(), 1);
    EXPECT_EQ(header["format_version"].asInt(), 12);
    EXPECT_EQ(header["name"].asString(), "TESTFMT");
    EXPECT_EQ(header["container"].asInt(), 3);
    EXPECT_EQ(header["index_offset"].asInt(), 256);
    EXPECT_TRUE(got["cut"].isNull());

    // Index: one entry per stream in id order, the metadata stream last; padding zero.
    const ::Json::Value& index = got["index"];
    EXPECT_EQ(index["version"].asInt(), 1);
    // The index payload has a fixed size however few streams exist. With the 256 bytes before it
    // and its 14-byte record header, data starts at 256 + 14 + 14344 = 14614, the same number as
    // the size of a file without records.
    EXPECT_EQ(index["length"].asInt(), 14344);
    ASSERT_EQ(index["count"].asInt(), 4);
    // The fourth key, {1, 0, 0}, is the metadata stream. It was not in the plan; it appears
    // because metadata was set, takes the next free id, 4, and has one record with version 0.
    const std::vector<std::vector<uint32_t>> keys = {{20, 1, 2}, {30, 0, 0}, {40, 7, 9}, {1, 0, 0}};
    const std::vector<uint32_t> counts = {4, 2, 1, 1};
    const std::vector<uint32_t> versions = {3, 4, 6, 0};
    ASSERT_EQ(index["entries"].size(), 4u);
    for (::Json::ArrayIndex i = 0; i < 4; ++i) {
        const ::Json::Value& entry = index["entries"][i];
        EXPECT_EQ(entry["id"].asUInt(), i + 1);
        for (::Json::ArrayIndex k = 0; k < 3; ++k) {
            EXPECT_EQ(entry["key"][k].asUInt(), keys[i][k]);
        }
        EXPECT_EQ(entry["count"].asUInt(), counts[i]);
        EXPECT_EQ(entry["version"].asUInt(), versions[i]);
        EXPECT_TRUE(entry["reserved_zero"].asBool());
    }

    // Every record is complete, the first data record starts at 14614, and each chain
    // gives the payloads in the order they were appended with sound back links.
    EXPECT_EQ(got["records"][1]["pos"].asInt(), 14614);
    // Groups the plan by key while keeping append order, which is the order a chain must have. The
    // pointers refer to elements of plan, which is const and lives to the end of the test.
    std::map<std::vector<uint32_t>, std::vector<const Written*>> expected;
    for (const Written& w : plan) {
        expected[{w.key.part1, w.key.part2, w.key.part3}].push_back(&w);
    }
    // Stops at three to leave out the metadata stream, which has no entry in the plan. Chains are
    // looked up by the stream id as decimal text, so i = 0 reads chain "1".
    for (::Json::ArrayIndex i = 0; i < 3; ++i) {
        const ::Json::Value& chain = got["chains"][std::to_string(i + 1)];
        const auto& want = expected[keys[i]];
        ASSERT_EQ(chain.size(), want.size());
        for (::Json::ArrayIndex r = 0; r < chain.size(); ++r) {
            EXPECT_EQ(chain[r]["length"].asUInt64(), want[r]->length);
            // A payload under four bytes is too short to yield a seed for comparison. In this plan
            // that exempts just the empty record with seed 102; the four-byte record with seed 104
            // is still checked.
            if (want[r]->length >= 4) {
                EXPECT_EQ(chain[r]["seed"].asUInt(), want[r]->seed);
            }
            EXPECT_TRUE(chain[r]["prev_ok"].asBool());
        }
        // The index must agree with the chain at both ends: first is where a forward walk starts
        // and last is the record whose link the next append continues from.
        EXPECT_EQ(index["entries"][i]["first"], chain[0]["pos"]);
        EXPECT_EQ(index["entries"][i]["last"], chain[chain.size() - 1]["pos"]);
    }

    const ::Json::Value& meta = got["meta"];
    ASSERT_FALSE(meta.isNull());
    EXPECT_EQ(meta["trailing"].asInt(), 0);
    ASSERT_EQ(meta["count"].asInt(), 3);
    EXPECT_EQ(meta["items"][0]["text"].asString(), "{\"unit\":\"m\"}");
    EXPECT_EQ(meta["items"][1]["text"].asString(), "42");
    EXPECT_EQ(meta["items"][2]["text"].asString(), "null");

    // And our own reading agrees, with every back-end.
    for (int io_type : {0, 1, 2}) {
        File file(&format, io_type);
        ASSERT_TRUE(file.open(path, 2, false)) << io_type;
        EXPECT_EQ(file.cut_position(), 0u);
        StreamRecords records;
        ASSERT_TRUE(file.stream_records({20, 1, 2}, records));
        ASSERT_EQ(records.records.size(), 4u);
        Vexlo::ByteVector bytes;
        RecordHeader last;
        ASSERT_TRUE(file.read_last_bytes({20, 1, 2}, last, bytes));
        EXPECT_EQ(bytes, pattern(104, 4));
        EXPECT_EQ(last.version, 3u) << "a stream keeps the version of its first record";
        // This key differs from the stored {40, 7, 9} in its last part alone, so a lookup that
        // compared fewer than three parts would wrongly succeed.
        RecordHeader empty;
        EXPECT_FALSE(file.read_first_bytes({40, 7, 8}, empty, bytes));
        EXPECT_EQ(file.meta_at(StreamKey{20, 1, 2})["unit"].asString(), "m");
        EXPECT_EQ(FileInfo(file).find_streams(-1).size(), 4u);
    }
}

// The values are the io types used for writing. The parameterized test is registered under the
// BackEnds/FileLayout prefix, while the plain TEST cases below are under FileLayout, so a test
// filter has to name both to run everything.
INSTANTIATE_TEST_SUITE_P(BackEnds, FileLayout, ::testing::Values(0, 1));

// Follows one path through its states: no records, one record, several refused variants, then
// truncated. The steps depend on each other, since each open meets the file the previous step
// left.
TEST(FileLayout, NewEmptyFileAndTheOpenRules)
{
    ScratchDir dir;
    const auto path = dir / "empty.gb2";
    NamedFormat format;
    {
        File file(&format, 1);
        ASSERT_TRUE(file.open(path, 1, false));
        ASSERT_TRUE(file.close());
    }
    EXPECT_EQ(fs::file_size(path), 14614u);
    const ::Json::Value got = layout("describe", path);
    EXPECT_EQ(got["index"]["count"].asInt(), 0);
    EXPECT_EQ(got["index"]["entries"].size(), 0u);

    // A failed open must leave the object closed, which mode 0 shows.
    File reader(&format, 1);
    EXPECT_FALSE(reader.open(path, 2, false)) << "an empty index does not open for reading";
    EXPECT_EQ(reader.mode(), 0);

    // Nothing stored yet, so writing may start it afresh; a record makes it precious.
    File writer(&format, 1);
    ASSERT_TRUE(writer.open(path, 1, false));
    ASSERT_TRUE(writer.append({5, 0, 0}, 1, pattern(7, 10).data(), 10));
    ASSERT_TRUE(writer.close());
    const Vexlo::ByteVector stored = read_file(path);

    // One way of making the stored file unacceptable: damage edits a copy of the good bytes in
    // place, and format is a borrowed pointer to the formatter that tries to open the result.
    struct Case {
        const char* what;
        std::function<void(Vexlo::ByteVector&)> damage;
        IFileFormat* format;
    };
    NamedFormat other("OTHER");
    // The first case leaves the bytes intact and changes the formatter alone. The others alter one
    // byte each: offset 0 is the marker, 28 the container version, 35 part of the index offset,
    // and 256 + 14 the index version, just behind the index's record header.
    const std::vector<Case> cases = {
        {"another format", [](Vexlo::ByteVector&) {}, &other},
        {"damaged marker", [](Vexlo::ByteVector& b) { b[0] = 7; }, &format},
        {"index version", [](Vexlo::ByteVector& b) { b[256 + 14] = 2; }, &format},
        {"index offset past the end", [](Vexlo::ByteVector& b) { b[35] = 0x70; }, &format},
        {"container version 9", [](Vexlo::ByteVector& b) { b[28] = 9; }, &format},
    };
    for (const Case& c : cases) {
        // Starting again from the good bytes keeps the cases independent; otherwise a refusal
        // could be due to damage left by an earlier case.
        Vexlo::ByteVector bytes = stored;
        c.damage(bytes);
        write_file(path, bytes, bytes.size());
        File file(c.format, 1);
        EXPECT_FALSE(file.open(path, 1, false)) << c.what;
        EXPECT_EQ(read_file(path), bytes) << c.what << ": the recorded data must stay as it was";
    }

    // Truncation starts a new file whatever it held.
    File fresh(&format, 0);
    // The file still holds the last case's bytes, with container version 9, which an open without
    // truncation has just refused. With the third argument true the old content is not a reason to
    // refuse.
    ASSERT_TRUE(fresh.open(path, 1, true));
    EXPECT_TRUE(fresh.index().empty());
    fresh.close();
    EXPECT_EQ(fs::file_size(path), 14614u);
}

// Here Python is the writer, so the older layouts are checked against files this library did not
// produce. Version 2 can be read and extended; version 1 can be read but not opened for writing.
TEST(FileLayout, ContainerVersionTwoAndLegacyFilesWrittenByPython)
{
    ScratchDir dir;
    const auto v2 = dir / "v2.gb2";
    // The result gives the positions at which Python placed the records, so the expectations below
    // need no hard-coded offsets.
    const ::Json::Value where = layout("write-v2", v2);
    NamedFormat format("PYFMT", 4);
    {
        File file(&format, 2);
        ASSERT_TRUE(file.open(v2, 2, false));
        EXPECT_EQ(file.header_info().container_version, 2);
        EXPECT_EQ(file.header_info().format_header[3], 4);
        StreamRecords records;
        ASSERT_TRUE(file.stream_records({20, 1, 2}, records));
        ASSERT_EQ(records.records.size(), 3u);
        const std::vector<uint32_t> lengths = {40, 8, 60};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(records.records[i].position, where["a"][static_cast<::Json::ArrayIndex>(i)].asUInt());
            EXPECT_EQ(records.records[i].header.length, lengths[i]);
            EXPECT_EQ(records.records[i].header.version, 5u) << "version 2 stores the version per record";
        }
        RecordHeader header;
        Vexlo::ByteVector bytes;
        ASSERT_TRUE(file.read_first_bytes({21, 0, 0}, header, bytes));
        EXPECT_EQ(bytes, pattern(9, 12));
        EXPECT_EQ(header.version, 7u);
        EXPECT_EQ(file.meta_at(StreamKey{20, 1, 2})["unit"].asString(), "m");
    }
    {
        // Continued in its own container version.
        File file(&format, 1);
        ASSERT_TRUE(file.open(v2, 1, false));
        ASSERT_TRUE(file.append({20, 1, 2}, 5, pattern(4, 30).data(), 30));
        ASSERT_TRUE(file.close());
        const ::Json::Value got = layout("describe", v2);
        EXPECT_EQ(got["header"]["container"].asInt(), 2);
        // The three records Python wrote plus the one appended here; index 3 is therefore the new
        // record, and seed 4 confirms it was linked at the end of the existing chain.
        const ::Json::Value& chain = got["chains"]["1"];
        ASSERT_EQ(chain.size(), 4u);
        EXPECT_EQ(chain[3]["seed"].asUInt(), 4u);
        for (const ::Json::Value& record : got["records"]) {
            EXPECT_TRUE(record["pad_zero"].asBool());
            // Picks out the appended record by position, because the records list covers the whole
            // file while the chain covers one stream.
            if (record["pos"].asInt() == chain[3]["pos"].asInt()) {
                EXPECT_EQ(record["type"].asInt(), 1020) << "type code from the formatter for key part 1";
                EXPECT_EQ(record["version"].asInt(), 5);
            }
        }
    }

    const auto v1 = dir / "v1.gb2";
    const ::Json::Value legacy = layout("write-v1", v1);
    // No formatter is passed, so the built-in dummy one is used and the stored name "OLDF" is
    // accepted.
    File file(2);
    ASSERT_TRUE(file.open(v1, 2, false));
    EXPECT_EQ(file.header_info().container_version, 1);
    EXPECT_EQ(file.header_info().format_name, "OLDF");
    ASSERT_EQ(file.index().size(), 2u);
    // Two streams are loaded, yet this one has id 3. In such files ids can have gaps, so an id
    // must not be taken as a position in the index or be bounded by its size.
    EXPECT_EQ(file.find_stream({kLegacyKind, 7, 0})->stream_id, 3u) << "ids are directory slots";
    StreamRecords records;
    ASSERT_TRUE(file.stream_records({kLegacyKind, 5, 6}, records));
    ASSERT_EQ(records.records.size(), 2u);
    EXPECT_EQ(records.records[1].position, legacy["r2"].asUInt());
    EXPECT_EQ(records.records[1].header.previous, legacy["r1"].asUInt());
    EXPECT_EQ(records.records[1].header.next, 0u) << "-1 reads as none";
    Vexlo::ByteVector bytes;
    RecordHeader header;
    ASSERT_TRUE(file.read_last_bytes({kLegacyKind, 5, 6}, header, bytes));
    EXPECT_EQ(bytes, pattern(12, 24));
    file.close();

    // Its directory cannot take the index written here: writing is refused, bytes unchanged.
    const Vexlo::ByteVector before = read_file(v1);
    File writer(1);
    EXPECT_FALSE(writer.open(v1, 1, false));
    EXPECT_EQ(read_file(v1), before);
}

// Simulates a crash in a second writing session. The index on disk dates from the first close, and
// the header is rewritten while a newer record exists; the header must still lead to that index.
TEST(FileLayout, UpdatedHeaderKeepsPointingAtTheIndex)
{
    ScratchDir dir;
    const auto path = dir / "upd.gb2";
    NamedFormat format;
    File file(&format, 1);
    ASSERT_TRUE(file.open(path, 1, false));
    ASSERT_TRUE(file.append({5, 0, 0}, 0, pattern(1, 8).data(), 8));
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.open(path, 1, false));
    ASSERT_TRUE(file.append({5, 0, 0}, 0, pattern(2, 8).data(), 8));
    ASSERT_TRUE(file.update_header());
    // Has to come before the copy, so that the new record and header are in the file being copied.
    // The writer is not closed, since closing would finish the file and hide the case under test.
    ASSERT_TRUE(file.flush(false));
    // What a crash right now would leave behind still opens.
    const auto image = dir / "image.gb2";
    fs::copy_file(path, image);
    EXPECT_EQ(layout("describe", image)["header"]["index_offset"].asInt(), 256);
    File reader(&format, 2);
    ASSERT_TRUE(reader.open(image, 2, false));
    // The first session stored one record and its index; a count of 2 means the reader went on
    // from the last indexed record to the one appended later.
    EXPECT_EQ(reader.find_stream({5, 0, 0})->count, 2u) << "the record after the index write is found by its link";
}

// The 26-letter identifier is stored as its first 19 letters, A to S. Opening for reading compares
// the stored name with the full identifier, so a formatter with a longer name cannot reopen its
// own file.
TEST(FileLayout, FormatNamesAreCutToNineteenCharacters)
{
    ScratchDir dir;
    const auto path = dir / "long.gb2";
    NamedFormat format("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    File file(&format, 1);
    ASSERT_TRUE(file.open(path, 1, false));
    ASSERT_TRUE(file.append({5, 0, 0}, 0, pattern(1, 8).data(), 8));
    ASSERT_TRUE(file.close());
    EXPECT_EQ(layout("describe", path)["header"]["name"].asString(), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_FALSE(file.open(path, 2, false)) << "the stored name no longer equals the identifier";
    File dummy(1);
    EXPECT_TRUE(dummy.open(path, 2, false)) << "the own dummy formatter accepts any name";
    File raw(&format, 1);
    EXPECT_TRUE(raw.open(path, 3, false)) << "raw reading loads nothing, so the name does not matter";
    EXPECT_TRUE(raw.index().empty());
    EXPECT_EQ(raw.mode(), 3);
}

// A walk over every record through the read-only window back-end decodes each header where it
// lies in the window (or, across the window's edge, through the general reader): stream id,
// length and both links must be those the Python reader finds at the same position. Lengths
// vary record by record, and one payload is larger than the first window, so headers sit at
// every offset, straddle refills and follow a read that bypasses the window.
TEST(FileLayout, EveryHeaderAWindowedWalkDecodesMatchesPythonReader)
{
    ScratchDir dir;
    const auto path = dir / "walk.gb2";
    NamedFormat format;
    const std::vector<StreamKey> keys = {{20, 1, 2}, {30, 0, 0}, {40, 7, 9}};
    {
        File file(&format, 1);
        ASSERT_TRUE(file.open(path, 1, false));
        for (uint32_t i = 0; i < 400; ++i) {
            // Since 37 and 301 have no common factor, the formula gives 301 different lengths from
            // 0 to 300 before it repeats: 0, 37, 74 and so on, with i = 9 wrapping to 32. Record
            // 150 is replaced by the oversized payload.
            const size_t length = i == 150 ? 40000 : (i * 37) % 301;
            // Because 7 leaves remainder 1 when divided by 3, the index equals i % 3 and the
            // streams take strict turns. Links therefore jump over records of the two other
            // streams, so a link mixed up with the neighbouring record is noticed.
            ASSERT_TRUE(file.append(keys[(i * 7) % 3], 1, pattern(i + 1, length).data(), static_cast<uint32_t>(length)));
        }
        ASSERT_TRUE(file.close());
    }
    const ::Json::Value expected = layout("describe", path)["records"];
    // The list has more than the 400 appended records because it also includes the index record
    // that precedes the data.
    ASSERT_GT(expected.size(), 400u);

    File file(&format, 3);
    ASSERT_TRUE(file.open(path, 2, false));
    // Guards the purpose of the test: if this back-end fell back to ordinary reads, the
    // comparisons could all pass without decoding a header in the window.
    ASSERT_TRUE(file.reads_through_window());
    FilePool pool;
    // The pool gets a pointer to a local object. Declaring file before pool and walk means it is
    // destroyed after both.
    pool.AddFile(&file);
    CFileReaderAll walk(pool);
    ASSERT_TRUE(walk.reset());
    ::Json::ArrayIndex at = 0;
    while (walk.next_header()) {
        ASSERT_LT(at, expected.size());
        const ::Json::Value& want = expected[at++];
        SCOPED_TRACE(walk.position());
        EXPECT_EQ(walk.position(), want["pos"].asUInt());
        EXPECT_EQ(walk.header().stream_id, want["id"].asUInt());
        EXPECT_EQ(walk.header().length, want["length"].asUInt());
        EXPECT_EQ(walk.header().next, want["next"].asUInt());
        EXPECT_EQ(walk.header().previous, want["prev"].asUInt());
        // Moves past the payload without reading it, so the next call to next_header starts at the
        // following record.
        ASSERT_TRUE(walk.skip_payload());
    }
    // Catches a walk that ends early, which the comparisons inside the loop cannot see.
    EXPECT_EQ(at, expected.size());
}

} // namespace
