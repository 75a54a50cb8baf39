// Rewriting stored records in place through a pool: the expected-header checks, no stale tail,
// progress and stopping, and swapping two records with the files checked by the Python layout
// reader.
#include "serialization/byte_vector_archive.h"
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/record_modifier.h"
#include "support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;
using Vexlo::ByteVector;

// Both keys start with 20 and differ in the second number, so they are separate streams. kPing is
// appended first and gets id 1, kOther gets id 2; the layout reader's chains go by these ids.
const StreamKey kPing{20, 1, 0};
const StreamKey kOther{20, 2, 0};

// Objects are serialisable records, handed over as their ISerializable base.
class SerialFormat : public NamedFormat {
public:
    // The cast back from void* is right only for a pointer that was an ISerializable pointer when
    // it became void*, and nothing checks this at run time. Clearing out first makes it hold this
    // object's bytes alone.
    bool encode(const void* object, uint32_t, uint32_t, ByteVector& out, ::Json::Value&) override
    {
        out.clear();
        Vexlo::ByteVectorArchive archive(out);
        static_cast<const Vexlo::ISerializable*>(object)->serialize_to(archive, 0);
        return true;
    }
};

// Writes its bytes; throws for a version of 99.
class Blob : public Vexlo::ISerializable {
public:
    // Any non-zero fail_version makes serialize_to fail, not just 99. The version handed to
    // serialize_to is ignored.
    explicit Blob(ByteVector bytes_, int32_t fail_version = 0) : bytes(std::move(bytes_)), fail(fail_version) {}
    void serialize_to(Vexlo::IArchive& archive, int32_t) const override
    {
        if (fail != 0) {
            archive.fail(7, "blob");
        }
        archive.write_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Left empty because these tests only encode objects and compare the stored bytes.
    void serialize_from(Vexlo::IArchive&) override {}
    ByteVector bytes;
    int32_t fail;
};

// Records each progress value and returns false, meaning stop, at report number stop_at. With 1 it
// stops at the first report; with 0 it never stops, because the count is at least 1 by the time it
// is compared.
class Recorder : public IProgress {
public:
    explicit Recorder(int stop_at) : stop_at_(stop_at) {}
    bool Progress(double value, const std::string& text, const std::string& title) override
    {
        reports.push_back(value);
        EXPECT_EQ(text, "Modifying records...");
        EXPECT_EQ(title, "");
        return static_cast<int>(reports.size()) != stop_at_;
    }
    std::vector<double> reports;

private:
    int stop_at_;
};

// The File is given the address of format, so format is declared before it and destroyed after it.
// The records are listed once when the file is opened, and their positions and headers serve the
// tests as the expected state of each record.
struct Fixture {
    ScratchDir dir;
    SerialFormat format;
    std::unique_ptr<File> file;
    StreamRecords records;

    // Four 12-byte records in kPing and one in kOther; the file stays open in mode.
    explicit Fixture(int32_t mode = 1)
    {
        const auto path = dir / "m.gb2";
        {
            // The writer is closed and gone before the same path is opened again in the mode under
            // test.
            File writer(&format, 1);
            EXPECT_TRUE(writer.open(path, 1, false));
            for (uint32_t seed : {1u, 2u, 3u, 4u}) {
                EXPECT_TRUE(writer.append(kPing, 9, pattern(seed, 12).data(), 12));
            }
            EXPECT_TRUE(writer.append(kOther, 9, pattern(5, 12).data(), 12));
            EXPECT_TRUE(writer.close());
        }
        // Failures here use EXPECT because ASSERT cannot be used in a constructor. A test would
        // then go on, and at() throws for a record that was not listed.
        file = std::make_unique<File>(&format, 1);
        EXPECT_TRUE(file->open(path, mode, false));
        EXPECT_TRUE(file->stream_records(kPing, records));
    }
    const RecordInfo& at(size_t i) const { return records.records.at(i); }
    std::filesystem::path path() const { return dir / "m.gb2"; }
};

} // namespace

TEST(RecordModifier, WriteRecordChecksTheHeaderAndLeavesNoStaleTail)
{
    Fixture f;
    FilePool pool(f.file.get());
    RecordModifier modifier(pool);
    const RecordInfo& second = f.at(1);

    const int64_t before = f.file->io().tell();
    // Ten bytes go into a record of twelve: the write is accepted, the length stays 12 and the
    // last two bytes become zero. Keeping the length leaves every following record where it was.
    EXPECT_TRUE(modifier.WriteRecord(0, second.position, second.header, pattern(77, 10), true));
    EXPECT_EQ(f.file->io().tell(), before);
    RecordHeader header;
    ByteVector bytes;
    ASSERT_TRUE(modifier.ReadRecord(0, second.position, header, bytes));
    ByteVector want = pattern(77, 10);
    want.resize(12, 0); // the old tail is zeroed, the stored length kept
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(header.length, 12u);

    // Thirteen bytes do not fit into twelve, so the write is refused before anything is changed.
    EXPECT_FALSE(modifier.WriteRecord(0, second.position, second.header, pattern(78, 13), true));
    ASSERT_TRUE(modifier.ReadRecord(0, second.position, header, bytes));
    EXPECT_EQ(bytes, want) << "a refused write writes nothing";

    const int64_t here = f.file->io().tell();
    // Each of these headers differs from the stored one in a single field: length 11 for 12, key1
    // 21 for 20, and a stream id one too high. The four-byte payload would fit, so only the header
    // comparison can refuse the write.
    RecordHeader other_length = second.header;
    other_length.length = 11;
    RecordHeader other_type = second.header;
    other_type.key1 = 21;
    RecordHeader other_stream = second.header;
    other_stream.stream_id += 1;
    for (const RecordHeader& expected : {other_length, other_type, other_stream}) {
        EXPECT_FALSE(modifier.WriteRecord(0, second.position, expected, pattern(79, 4), true));
    }
    // One byte past the record start there is no matching header, and file index 1 is outside a
    // pool of one file.
    EXPECT_FALSE(modifier.WriteRecord(0, second.position + 1, second.header, pattern(79, 4), true));
    EXPECT_FALSE(modifier.WriteRecord(1, second.position, second.header, pattern(79, 4), true));
    EXPECT_EQ(f.file->io().tell(), here) << "the position comes back on failure too";

    // The file stays readable: every record complete and chained.
    ASSERT_TRUE(f.file->close());
    const ::Json::Value got = layout("describe", f.path());
    ASSERT_EQ(got["chains"]["1"].size(), 4u);
    EXPECT_TRUE(got["cut"].isNull());
}

TEST(RecordModifier, WriteRecordNeedsWriteMode)
{
    Fixture f(2);
    FilePool pool(f.file.get());
    RecordModifier modifier(pool);
    // Position, header and length are all right here, so only the read mode can be the reason for
    // refusal.
    EXPECT_FALSE(modifier.WriteRecord(0, f.at(0).position, f.at(0).header, pattern(7, 12), false));
    RecordHeader header;
    ByteVector bytes;
    ASSERT_TRUE(modifier.ReadRecord(0, f.at(0).position, header, bytes));
    EXPECT_EQ(bytes, pattern(1, 12));
    // Position 3 lies within the first 256 bytes, ahead of the first record.
    EXPECT_FALSE(modifier.ReadRecord(0, 3, header, bytes)) << "no record header there";
}

TEST(RecordModifier, ModifyRecordEncodesThroughTheFormatter)
{
    Fixture f;
    FilePool pool(f.file.get());
    RecordModifier modifier(pool);
    const Blob blob(pattern(50, 12));
    // The header is the one stored for the third record, and the blob encodes to exactly its
    // twelve bytes. The header is therefore unchanged afterwards, and m stays a valid starting
    // point for the failing cases below.
    RecordModification m{0, f.at(2).position, f.at(2).header, 9, &blob};
    EXPECT_TRUE(modifier.ModifyRecord(m, true));
    RecordHeader header;
    ByteVector bytes;
    ASSERT_TRUE(modifier.ReadRecord(0, m.position, header, bytes));
    EXPECT_EQ(bytes, pattern(50, 12));

    // Every failing case starts again from the good modification and changes one field, so each
    // refusal has one cause.
    RecordModification bad = m;
    bad.file_index = 1;
    EXPECT_FALSE(modifier.ModifyRecord(bad, true));
    bad = m;
    bad.object = nullptr;
    EXPECT_FALSE(modifier.ModifyRecord(bad, true));
    bad = m;
    bad.position = 0;
    EXPECT_FALSE(modifier.ModifyRecord(bad, true));
    bad = m;
    bad.header.key1 = 0;
    EXPECT_FALSE(modifier.ModifyRecord(bad, true));
    const Blob failing(pattern(51, 12), 99);
    bad = m;
    bad.object = &failing;
    EXPECT_FALSE(modifier.ModifyRecord(bad, true)) << "an encoder's exception gives false";
    // Encoding succeeds but gives thirteen bytes for a record of twelve, so the refusal comes from
    // the size.
    const Blob longer(pattern(52, 13));
    bad = m;
    bad.object = &longer;
    EXPECT_FALSE(modifier.ModifyRecord(bad, true));
}

TEST(RecordModifier, ModifyRecordsReportsStopsAndRestores)
{
    Fixture f;
    FilePool pool(f.file.get());
    RecordModifier modifier(pool);
    // All blobs are added before any address is taken. Growing the vector moves its elements, so
    // pointers stored in list during this loop would be left dangling.
    std::vector<Blob> blobs;
    for (uint32_t seed = 60; seed < 64; ++seed) {
        blobs.emplace_back(pattern(seed, 12));
    }
    std::vector<RecordModification> list;
    for (size_t i = 0; i < 4; ++i) {
        list.push_back({0, f.at(i).position, f.at(i).header, 9, &blobs[i]});
    }
    // An empty list counts as a failure, not as a success with nothing to do.
    EXPECT_FALSE(modifier.ModifyRecords({}, nullptr));

    const int64_t before = f.file->io().tell();
    // No report follows the first modification. After the second comes 0.25, after the third 0.5
    // and after the fourth 0.75, each being the modifications before the current one divided by
    // four. Stopping at the first report leaves two records written, and the result is still true.
    Recorder stop(1);
    EXPECT_TRUE(modifier.ModifyRecords(list, &stop));
    EXPECT_EQ(stop.reports, std::vector<double>{0.25}) << "first report after the second modification";
    EXPECT_EQ(f.file->io().tell(), before);
    RecordHeader header;
    ByteVector bytes;
    ASSERT_TRUE(modifier.ReadRecord(0, f.at(1).position, header, bytes));
    EXPECT_EQ(bytes, pattern(61, 12));
    ASSERT_TRUE(modifier.ReadRecord(0, f.at(2).position, header, bytes));
    EXPECT_EQ(bytes, pattern(3, 12)) << "stopped before the third";

    Recorder all(0);
    // The stored length is 12, so an expected length of 5 makes only the fourth modification fail.
    // The first two match again although already rewritten, as their headers did not change. The
    // failed one is still reported, as 0.75.
    list[3].header.length = 5; // one fails: the result says so, the rest are written
    EXPECT_FALSE(modifier.ModifyRecords(list, &all));
    EXPECT_EQ(all.reports, (std::vector<double>{0.25, 0.5, 0.75}));
    ASSERT_TRUE(modifier.ReadRecord(0, f.at(2).position, header, bytes));
    EXPECT_EQ(bytes, pattern(62, 12));
}

TEST(RecordModifier, SwapRecordsKeepsTheFileWalkable)
{
    Fixture f;
    FilePool pool(f.file.get());
    RecordModifier modifier(pool);
    StreamRecords other;
    ASSERT_TRUE(f.file->stream_records(kOther, other));
    // The first swap exchanges records of two different streams, the second two records of kPing.
    // The payloads change places while the streams keep their records: kPing goes from 1, 2, 3, 4
    // to 1, 5, 3, 4 and then to 4, 5, 3, 1, and kOther ends with 2.
    const uint32_t a = f.at(1).position;
    const uint32_t b = other.records.at(0).position;
    EXPECT_TRUE(modifier.SwapRecords(a, b));
    EXPECT_TRUE(modifier.SwapRecords(f.at(0).position, f.at(3).position));
    // a + 1 is not the start of a record, so nothing may be swapped; the seeds checked below would
    // show it.
    EXPECT_FALSE(modifier.SwapRecords(a, a + 1));
    ASSERT_TRUE(f.file->close());

    const ::Json::Value got = layout("describe", f.path());
    EXPECT_TRUE(got["cut"].isNull());
    const ::Json::Value& ping = got["chains"]["1"];
    ASSERT_EQ(ping.size(), 4u);
    const std::vector<uint32_t> seeds = {4, 5, 3, 1};
    for (::Json::ArrayIndex i = 0; i < 4; ++i) {
        EXPECT_EQ(ping[i]["seed"].asUInt(), seeds[i]) << i;
        // The link from each record to the one before it in its stream must still be right after
        // the swaps.
        EXPECT_TRUE(ping[i]["prev_ok"].asBool()) << i;
    }
    ASSERT_EQ(got["chains"]["2"].size(), 1u);
    EXPECT_EQ(got["chains"]["2"][0]["seed"].asUInt(), 2u);
}
