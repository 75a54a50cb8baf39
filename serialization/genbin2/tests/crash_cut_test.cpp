// Files cut short by a crash: truncated at every record boundary and inside records.
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/readers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

struct Record {
    int64_t pos;
    int64_t end;
    uint32_t id;
    int64_t seed;
};

// A file as a crash leaves it: records appended after the last index write, the last one
// possibly cut. Streams 1..3 exist when the index is written; their later records are
// reachable only through the links on disk.
class CrashCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        full_ = dir_ / "full.gb2";
        File file(1);
        ASSERT_TRUE(file.open(full_, 1, false));
        uint32_t seed = 1;
        for (int round = 0; round < 3; ++round) {
            for (uint32_t kind : {20u, 21u, 22u}) {
                const size_t length = 20 + 37 * ((seed * 7) % 5);
                ASSERT_TRUE(file.append({kind, 0, 0}, 0, pattern(seed, length).data(), static_cast<uint32_t>(length)));
                ++seed;
            }
        }
        file.meta(1)["a"] = 1;
        ASSERT_TRUE(file.close());
        ASSERT_TRUE(file.open(full_, 1, false));
        for (int round = 0; round < 3; ++round) {
            for (uint32_t kind : {22u, 20u}) {
                const size_t length = 30 + 11 * round;
                ASSERT_TRUE(file.append({kind, 0, 0}, 0, pattern(seed, length).data(), static_cast<uint32_t>(length)));
                ++seed;
            }
        }
        ASSERT_TRUE(file.flush(false));
        bytes_ = read_file(full_);
        file.close();

        const ::Json::Value got = layout("describe", full_);
        for (const ::Json::Value& r : got["records"]) {
            records_.push_back({r["pos"].asInt64(), r["pos"].asInt64() + 14 + r["length"].asInt64(), r["id"].asUInt(),
                                r["seed"].isNull() ? -1 : r["seed"].asInt64()});
        }
        ASSERT_EQ(records_.back().end, static_cast<int64_t>(bytes_.size()));
        // Chains of the crash image: follow the links on disk (Python's view of them).
        for (const auto& name : got["chains"].getMemberNames()) {
            for (const ::Json::Value& link : got["chains"][name]) {
                chains_[static_cast<uint32_t>(std::stoul(name))].push_back(link["pos"].asInt64());
            }
        }
    }

    // Cut points: every record boundary, inside every header and inside every payload.
    std::vector<int64_t> cuts() const
    {
        std::set<int64_t> at;
        for (const Record& r : records_) {
            if (r.pos < 14614) {
                continue;
            }
            at.insert(r.pos);
            at.insert(r.pos + 7);
            at.insert(r.pos + 14 + (r.end - r.pos - 14) / 2);
        }
        at.insert(records_.back().end);
        return {at.begin(), at.end()};
    }

    // The complete prefix of a chain before the cut, and where the first missing one was.
    std::vector<int64_t> complete_chain(uint32_t id, int64_t cut) const
    {
        std::vector<int64_t> kept;
        for (int64_t pos : chains_.at(id)) {
            const auto& r = *std::find_if(records_.begin(), records_.end(), [&](const Record& x) { return x.pos == pos; });
            if (r.end > cut) {
                break;
            }
            kept.push_back(pos);
        }
        return kept;
    }

    int64_t expected_cut(int64_t cut) const
    {
        int64_t reported = 0;
        for (const auto& [id, chain] : chains_) {
            const auto kept = complete_chain(id, cut);
            if (kept.size() < chain.size()) {
                const int64_t missing = std::min<int64_t>(chain[kept.size()], cut);
                reported = reported == 0 ? missing : std::min(reported, missing);
            }
        }
        return reported;
    }

    ScratchDir dir_;
    fs::path full_;
    Vexlo::ByteVector bytes_;
    std::vector<Record> records_;
    std::map<uint32_t, std::vector<int64_t>> chains_;
};

TEST_F(CrashCut, EveryCompleteRecordReadsAndTheCutIsReported)
{
    const auto path = dir_ / "cut.gb2";
    for (int64_t cut : cuts()) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        write_file(path, bytes_, static_cast<size_t>(cut));
        File file(2);
        ASSERT_TRUE(file.open(path, 2, false));
        EXPECT_EQ(file.cut_position(), static_cast<uint32_t>(expected_cut(cut)));
        for (uint32_t id : {1u, 2u, 3u}) {
            const auto want = complete_chain(id, cut);
            StreamRecords records;
            ASSERT_TRUE(file.stream_records(file.find_stream_by_id(id)->key(), records));
            ASSERT_EQ(records.records.size(), want.size()) << "stream " << id;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(records.records[i].position, want[i]);
            }
            EXPECT_EQ(file.find_stream_by_id(id)->count, want.size());
        }
        // The sequential reader sees every complete record and reads its payload.
        FilePool pool(&file);
        CFileReaderAll all(pool);
        size_t seen = 0;
        while (all.next_header()) {
            ASSERT_LT(seen, records_.size());
            EXPECT_EQ(all.position(), records_[seen].pos);
            if (all.header().length > 0) {
                ASSERT_TRUE(all.read_payload());
            }
            ++seen;
        }
        size_t complete = 0;
        for (const Record& r : records_) {
            complete += r.end <= cut;
        }
        EXPECT_EQ(seen, complete);
    }
}

TEST_F(CrashCut, ContinuingACutFileKeepsItWhole)
{
    // Every cut is continued into a file of its own; one Python run reads them all.
    const std::vector<int64_t> all_cuts = cuts();
    std::string names;
    std::string new_names;
    for (int64_t cut : all_cuts) {
        const auto path = dir_ / ("cont" + std::to_string(cut) + ".gb2");
        names += " '" + path.string() + "'";
        write_file(path, bytes_, static_cast<size_t>(cut));
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        // The three streams, then one the file never held.
        for (uint32_t kind : {20u, 21u, 22u, 23u}) {
            ASSERT_TRUE(file.append({kind, 0, 0}, 0, pattern(900 + kind, 25).data(), 25));
        }
        ASSERT_TRUE(file.close());
        // Continued with records of a new stream only.
        const auto only_new = dir_ / ("new" + std::to_string(cut) + ".gb2");
        write_file(only_new, bytes_, static_cast<size_t>(cut));
        File other(1);
        ASSERT_TRUE(other.open(only_new, 1, false));
        ASSERT_TRUE(other.append({24, 0, 0}, 0, pattern(924, 25).data(), 25));
        ASSERT_TRUE(other.close());
        new_names += " '" + only_new.string() + "'";
    }
    const ::Json::Value described = layout("describe", dir_ / "full.gb2", names + new_names);
    for (::Json::ArrayIndex n = 0; n < all_cuts.size(); ++n) {
        const int64_t cut = all_cuts[n];
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const ::Json::Value& got = described[n + 1];
        ASSERT_TRUE(got["cut"].isNull()) << "no incomplete record is left in the file";
        EXPECT_EQ(got["problems"].size(), 0u) << got["problems"].toStyledString();
        EXPECT_EQ(got["over_count"].size(), 0u) << got["over_count"].toStyledString();
        EXPECT_EQ(got["dangling"].size(), 0u) << got["dangling"].toStyledString();
        int64_t end = 256;
        for (const ::Json::Value& record : got["records"]) {
            ASSERT_EQ(record["pos"].asInt64(), end);
            end += 14 + record["length"].asInt64();
        }
        EXPECT_EQ(end, got["size"].asInt64());
        for (uint32_t id : {1u, 2u, 3u}) {
            const auto want = complete_chain(id, cut);
            const ::Json::Value& chain = got["chains"][std::to_string(id)];
            ASSERT_EQ(chain.size(), want.size() + 1) << "stream " << id;
            for (::Json::ArrayIndex i = 0; i < want.size(); ++i) {
                EXPECT_EQ(chain[i]["pos"].asInt64(), want[i]);
                EXPECT_TRUE(chain[i]["prev_ok"].asBool());
            }
            EXPECT_EQ(chain[static_cast<::Json::ArrayIndex>(want.size())]["seed"].asUInt(), 900 + 19 + id);
        }
        // The new stream is listed with its one record.
        bool found = false;
        for (const ::Json::Value& entry : got["index"]["entries"]) {
            if (entry["key"][0].asUInt() == 23) {
                found = true;
                const ::Json::Value& chain = got["chains"][std::to_string(entry["id"].asUInt())];
                ASSERT_EQ(chain.size(), 1u);
                EXPECT_EQ(chain[0]["seed"].asUInt(), 923u);
            }
        }
        EXPECT_TRUE(found);
        // Python's strict reader reads every record of the file continued with a new stream only.
        const ::Json::Value& only_new = described[static_cast<::Json::ArrayIndex>(all_cuts.size() + n + 1)];
        EXPECT_TRUE(only_new["cut"].isNull());
        EXPECT_EQ(only_new["over_count"].size(), 0u) << only_new["over_count"].toStyledString();
        EXPECT_EQ(only_new["dangling"].size(), 0u) << only_new["dangling"].toStyledString();
        EXPECT_EQ(only_new["problems"].size(), 0u) << only_new["problems"].toStyledString();
    }
}

TEST_F(CrashCut, CutsInsideTheHeaderOrIndex)
{
    const auto path = dir_ / "head.gb2";
    // Cut inside the index record, a file holds no record any more, so writing may go on
    // (or start afresh); a file whose header is damaged is left alone.
    struct Case {
        int64_t cut;
        bool opens;
        bool writable;
        const char* what;
    };
    const std::vector<Case> cases = {
        {100, false, false, "inside the file header"},
        {256 + 10, false, true, "inside the index record header"},
        {256 + 14 + 5, false, true, "before the index count"},
        {256 + 14 + 8 + 56 + 10, true, true, "inside the second index entry"},
        {256 + 14 + 8 + 56 + 42, true, true, "inside the second index entry, behind first and last"},
        {256 + 14 + 8 + 56 * 2, true, true, "after two index entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, bytes_, static_cast<size_t>(c.cut));
        File reader(1);
        EXPECT_EQ(reader.open(path, 2, false), c.opens);
        if (c.opens) {
            EXPECT_EQ(reader.index().size(), 2u) << "entries cut off are lost";
            EXPECT_NE(reader.cut_position(), 0u);
        }
        reader.close();
        File writer(1);
        ASSERT_EQ(writer.open(path, 1, false), c.writable);
        if (!c.writable) {
            EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(c.cut));
            continue;
        }
        ASSERT_TRUE(writer.append({20, 0, 0}, 0, pattern(5, 10).data(), 10));
        ASSERT_TRUE(writer.append({30, 0, 0}, 0, pattern(6, 10).data(), 10)); // a new stream
        ASSERT_TRUE(writer.close());
        const ::Json::Value got = layout("describe", path);
        EXPECT_TRUE(got["cut"].isNull());
        EXPECT_EQ(got["index"]["length"].asInt(), 14344);
        EXPECT_EQ(got["problems"].size(), 0u) << got["problems"].toStyledString();
        EXPECT_EQ(got["over_count"].size(), 0u) << got["over_count"].toStyledString();
    }
}

} // namespace

// The test programs are built as one unit: names of their own.
namespace unreached {

const StreamKey kA{20, 0, 0};
const StreamKey kB{21, 0, 0};
const StreamKey kC{22, 0, 0};

// Every record lies end to end up to the file's end (Python's view), and our own sequential
// reader walks them all to the end.
void expect_whole(const fs::path& path)
{
    const ::Json::Value got = layout("describe", path);
    ASSERT_TRUE(got["cut"].isNull()) << "an incomplete record is left in the file";
    EXPECT_EQ(got["problems"].size(), 0u) << got["problems"].toStyledString();
    EXPECT_EQ(got["over_count"].size(), 0u) << got["over_count"].toStyledString();
    EXPECT_EQ(got["dangling"].size(), 0u) << got["dangling"].toStyledString();
    int64_t end = 256;
    for (const ::Json::Value& record : got["records"]) {
        ASSERT_EQ(record["pos"].asInt64(), end);
        end += 14 + record["length"].asInt64();
    }
    EXPECT_EQ(end, got["size"].asInt64());
    File file(2);
    ASSERT_TRUE(file.open(path, 2, false));
    EXPECT_EQ(file.cut_position(), 0u);
    FilePool pool(&file);
    CFileReaderAll all(pool);
    int64_t walked = 256;
    while (all.next_header()) {
        ASSERT_EQ(all.position(), walked);
        walked += 14 + all.header().length;
        all.skip_payload();
    }
    EXPECT_EQ(walked, got["size"].asInt64()) << "the sequential reader stops before the end";
}

// The seeds of a stream's chain in Python's view, checking the back links on the way.
std::vector<uint32_t> chain_seeds(const ::Json::Value& got, uint32_t id)
{
    std::vector<uint32_t> seeds;
    for (const ::Json::Value& link : got["chains"][std::to_string(id)]) {
        EXPECT_TRUE(link["prev_ok"].asBool()) << "stream " << id;
        EXPECT_FALSE(link.isMember("broken_at")) << "stream " << id;
        seeds.push_back(link["seed"].asUInt());
    }
    return seeds;
}

::Json::Value layout_key(const StreamKey& key)
{
    ::Json::Value out(::Json::arrayValue);
    for (uint32_t part : {key.part1, key.part2, key.part3}) {
        out.append(static_cast<::Json::Int64>(part));
    }
    return out;
}

void append_seed(File& file, const StreamKey& key, uint32_t seed, size_t length)
{
    ASSERT_TRUE(file.append(key, 0, pattern(seed, length).data(), static_cast<uint32_t>(length)));
}

// The last thing in a file is a record that no stream's chain reaches; a crash cuts it. Going
// on writing must cut it off too, or the appended records hide behind it.
TEST(CrashCutUnreached, ContinuingDropsTheCutRecordAndKeepsTheRest)
{
    struct Case {
        const char* what;
        // Writes the file's last part after streams A and B hold seeds 1-4; returns where
        // the cut goes.
        std::function<int64_t(File&, const fs::path&)> last_part;
        std::vector<uint32_t> want_a; // stream A after continuing (seed 50 appended)
    };
    const std::vector<Case> cases = {
        {"a removed stream's record, blanked",
         [](File& file, const fs::path& path) {
             append_seed(file, kC, 9, 400);
             const int64_t at = file.find_stream(kC)->first;
             EXPECT_TRUE(file.remove_stream(file.find_stream(kC)->stream_id));
             EXPECT_TRUE(file.flush(true));
             EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), at + 14 + 400);
             return at + 14 + 200;
         },
         {1, 3, 50}},
        {"the freed rest of a shortened record",
         [](File& file, const fs::path&) {
             append_seed(file, kA, 9, 400);
             const int64_t at = file.find_stream(kA)->last;
             EXPECT_TRUE(file.rewrite(kA, 0, static_cast<uint32_t>(at), pattern(10, 100).data(), 100));
             EXPECT_TRUE(file.flush(true));
             return at + 14 + 100 + 14 + 100;
         },
         {1, 3, 10, 50}},
        {"a stream created after the last index write",
         [](File& file, const fs::path&) {
             EXPECT_TRUE(file.flush(true));
             append_seed(file, kC, 9, 400);
             return file.find_stream(kC)->first + 14 + 200;
         },
         {1, 3, 50}},
        {"zeros where the crash extended the file (71 empty blanks and a piece of one)",
         [](File& file, const fs::path& path) {
             EXPECT_TRUE(file.flush(true));
             const int64_t size = static_cast<int64_t>(fs::file_size(path));
             fs::resize_file(path, static_cast<uintmax_t>(size + 1000));
             return size + 1000;
         },
         {1, 3, 50}},
        {"an empty blank whose header has other bytes set, then zeros",
         [](File& file, const fs::path& path) {
             EXPECT_TRUE(file.flush(true));
             std::vector<uint8_t> tail(14 + 300, 0);
             for (size_t i = 6; i < 14; ++i) {
                 tail[i] = static_cast<uint8_t>(i);
             }
             std::ofstream out(path, std::ios::binary | std::ios::app);
             out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
             out.close();
             return static_cast<int64_t>(fs::file_size(path));
         },
         {1, 3, 50}},
        {"a whole record of a stream created after the last index write",
         [](File& file, const fs::path&) {
             EXPECT_TRUE(file.flush(true));
             append_seed(file, kC, 9, 400);
             append_seed(file, kA, 11, 30);
             EXPECT_TRUE(file.flush(false));
             return file.find_stream(kA)->last + 14 + 30;
         },
         {1, 3, 11, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const auto path = dir / "u.gb2";
        int64_t cut = 0;
        {
            File file(1);
            ASSERT_TRUE(file.open(path, 1, false));
            append_seed(file, kA, 1, 40);
            append_seed(file, kB, 2, 40);
            append_seed(file, kA, 3, 40);
            append_seed(file, kB, 4, 40);
            cut = c.last_part(file, path);
            // The crash: nothing more reaches the disk.
            const Vexlo::ByteVector bytes = read_file(path);
            write_file(path, bytes, static_cast<size_t>(cut));
        }
        {
            File file(1);
            ASSERT_TRUE(file.open(path, 1, false));
            append_seed(file, kA, 50, 20);
            append_seed(file, kB, 51, 20);
            ASSERT_TRUE(file.close());
        }
        expect_whole(path);
        const ::Json::Value got = layout("describe", path);
        EXPECT_EQ(chain_seeds(got, 1), c.want_a);
        EXPECT_EQ(chain_seeds(got, 2), (std::vector<uint32_t>{2, 4, 51}));
    }
}

// A stream's first record was moved to the end (replaced by a longer one) and the index
// written; the crash cuts the file exactly where the moved record starts.
TEST(CrashCutUnreached, AMovedFirstRecordCutAwayLeavesTheRestOfItsStream)
{
    ScratchDir dir;
    const auto path = dir / "m.gb2";
    uint32_t moved_to = 0;
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        append_seed(file, kA, 1, 40);
        append_seed(file, kB, 2, 40);
        append_seed(file, kA, 3, 40);
        append_seed(file, kA, 4, 40);
        ASSERT_TRUE(file.rewrite(kA, 0, 0, pattern(5, 300).data(), 300));
        moved_to = file.find_stream(kA)->first;
        ASSERT_TRUE(file.flush(true));
    }
    ASSERT_EQ(fs::file_size(path), moved_to + 14u + 300u);
    fs::resize_file(path, moved_to);
    {
        File reader(2);
        ASSERT_TRUE(reader.open(path, 2, false));
        EXPECT_EQ(reader.cut_position(), moved_to);
        StreamRecords records;
        ASSERT_TRUE(reader.stream_records(kA, records));
        ASSERT_EQ(records.records.size(), 2u);
        EXPECT_EQ(reader.find_stream(kA)->count, 2u);
        EXPECT_EQ(reader.find_stream(kA)->first, records.records[0].position);
    }
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        append_seed(file, kB, 6, 40); // lands where the moved record began
        append_seed(file, kA, 7, 40);
        ASSERT_TRUE(file.close());
    }
    expect_whole(path);
    const ::Json::Value got = layout("describe", path);
    EXPECT_EQ(chain_seeds(got, 1), (std::vector<uint32_t>{3, 4, 7}));
    EXPECT_EQ(chain_seeds(got, 2), (std::vector<uint32_t>{2, 6}));
    EXPECT_EQ(got["index"]["entries"][0]["count"].asUInt(), 3u);
    File reader(2);
    ASSERT_TRUE(reader.open(path, 2, false));
    FilePool pool(&reader);
    CFileReaderStream stream(pool, kA);
    std::vector<uint32_t> seeds;
    while (stream.next_header()) {
        ASSERT_TRUE(stream.read_payload());
        seeds.push_back(stream.payload()[0]);
    }
    EXPECT_EQ(seeds, (std::vector<uint32_t>{3, 4, 7}));
}

// A cut inside the index record's payload: the streams it names lost every record. Going on
// writing must neither put records inside the index's area nor lose them when the index is
// written; the streams stay as empty streams that take new records.
TEST(CrashCutUnreached, ACutIndexIsWrittenOutAndItsStreamsStayEmpty)
{
    ScratchDir dir;
    const auto path = dir / "i.gb2";
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        append_seed(file, kA, 1, 40);
        append_seed(file, kB, 2, 40);
        append_seed(file, kC, 3, 40);
        file.meta(1)["unit"] = "m";
        ASSERT_TRUE(file.close()); // index: A, B, C and the metadata stream
    }
    // Cut behind the fourth index entry, well inside the 14,344-byte payload.
    fs::resize_file(path, 256 + 14 + 8 + 56 * 4 + 100);
    {
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        ASSERT_EQ(file.index().size(), 4u);
        for (const StreamEntry& entry : file.index().list()) {
            EXPECT_EQ(entry.first, 0u);
            EXPECT_EQ(entry.last, 0u);
            EXPECT_EQ(entry.count, 0u);
        }
        append_seed(file, kB, 20, 30);
        file.meta(file.find_stream(kB)->stream_id)["unit"] = "ft";
        ASSERT_TRUE(file.close());
    }
    expect_whole(path);
    const ::Json::Value got = layout("describe", path);
    EXPECT_EQ(got["index"]["length"].asInt(), 14344);
    EXPECT_EQ(got["records"][1]["pos"].asInt(), 14614) << "the first record lands behind the index";
    // The streams left without records are no longer listed on disk; the streams that took
    // records took the lowest ids (stream B and the metadata stream).
    EXPECT_EQ(chain_seeds(got, 1), (std::vector<uint32_t>{20}));
    EXPECT_EQ(got["index"]["count"].asUInt(), 2u);
    EXPECT_FALSE(got["chains"].isMember("3"));
    EXPECT_FALSE(got["chains"].isMember("4"));
    ASSERT_EQ(got["meta"]["items"].size(), 1u);
    EXPECT_EQ(got["meta"]["items"][0]["text"].asString(), "{\"unit\":\"ft\"}");
    {
        // A stream no longer listed reads as empty and takes new records as a new stream.
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        EXPECT_EQ(file.cut_position(), 0u);
        FilePool pool(&file);
        CFileReaderStream stream(pool, kA);
        EXPECT_FALSE(stream.next_header());
        RecordHeader header;
        Vexlo::ByteVector bytes;
        EXPECT_FALSE(file.read_first_bytes(kA, header, bytes));
        append_seed(file, kA, 21, 30);
        append_seed(file, kA, 22, 30);
        ASSERT_TRUE(file.close());
    }
    expect_whole(path);
    const ::Json::Value again = layout("describe", path);
    const uint32_t a = again["index"]["entries"][2]["id"].asUInt();
    EXPECT_EQ(again["index"]["entries"][2]["key"].toStyledString(), layout_key(kA).toStyledString());
    EXPECT_EQ(chain_seeds(again, a), (std::vector<uint32_t>{21, 22}));
    EXPECT_EQ(again["index"]["entries"][2]["count"].asUInt(), 2u);
}

} // namespace unreached

namespace killed_writer {

using namespace genbin2_test;

// The seeds and lengths of a stream's records in chain order, read back from the file.
std::vector<std::pair<uint32_t, uint32_t>> stream_seeds(File& file, const StreamKey& key)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    StreamRecords records;
    if (!file.stream_records(key, records)) {
        return out;
    }
    for (const RecordInfo& r : records.records) {
        uint8_t seed[4] = {};
        EXPECT_TRUE(file.seek_to(r.position + 14) && file.read_raw(seed, 4));
        out.emplace_back(uint32_t{seed[0]} | uint32_t{seed[1]} << 8 | uint32_t{seed[2]} << 16 | uint32_t{seed[3]} << 24,
                         r.header.length);
    }
    return out;
}

} // namespace killed_writer

// A killed writer leaves in the file what it handed to the system. With the standard stream
// back-end each append writes its record and then the link to it, which hands the record on
// first: so after every append the file, as the system holds it, reads every record appended
// before, chained, with the right bytes (the last one may still be on its way).
TEST(CrashCutKilledWriter, EveryAppendLeavesTheRecordsBeforeItReadable)
{
    using namespace killed_writer;
    ScratchDir dir;
    const auto path = dir / "live.gb2";
    const auto cut = dir / "cut.gb2";
    const StreamKey keys[3] = {{20, 0, 0}, {21, 1, 0}, {22, 0, 5}};
    File file(0);
    ASSERT_TRUE(file.open(path, 1, true));
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> appended;
    uint32_t seed = 1;
    auto append = [&](size_t stream, uint32_t length) {
        ASSERT_TRUE(file.append(keys[stream], 0, pattern(seed, length).data(), length));
        appended[static_cast<uint32_t>(stream)].emplace_back(seed, length);
        ++seed;
    };
    for (size_t s = 0; s < 3; ++s) {
        append(s, 40);
    }
    ASSERT_TRUE(file.flush(true)); // the streams are in the stored index from here on
    for (int k = 0; k < 30; ++k) {
        const size_t stream = static_cast<size_t>(k * 7 % 3);
        const uint32_t length = k % 4 == 1 ? 6000 : 40 + 13 * static_cast<uint32_t>(k);
        append(stream, length);
        const Vexlo::ByteVector left = read_file(path);
        write_file(cut, left, left.size());
        File reader(0);
        ASSERT_TRUE(reader.open(cut, 2, false)) << "after append " << k;
        for (uint32_t s = 0; s < 3; ++s) {
            SCOPED_TRACE("after append " + std::to_string(k) + ", stream " + std::to_string(s));
            const auto got = stream_seeds(reader, keys[s]);
            auto want = appended[s];
            if (s == stream && got.size() + 1 == want.size()) {
                want.pop_back(); // the record just appended, not yet handed on
            }
            EXPECT_EQ(got, want);
        }
    }
    ASSERT_TRUE(file.close());
}

// Held writes (a ping with its packets in one write): while a group is held the system gets
// only the links into records before it, so the file as the system holds it after every
// append of the group still reads exactly the records appended before the group (links that
// point past its end end their chains); after the hand-over it reads every record. Links
// between records of one group are set in memory. The bytes end up as without holding.
TEST(CrashCutKilledWriter, HeldGroupsReachTheSystemWholeAndLeaveEarlierRecordsReadable)
{
    using namespace killed_writer;
    ScratchDir dir;
    const auto held_path = dir / "held.gb2";
    const auto plain_path = dir / "plain.gb2";
    const auto cut = dir / "cut.gb2";
    const StreamKey keys[3] = {{20, 0, 0}, {21, 1, 0}, {22, 0, 5}};
    File held(0);
    File plain(0);
    ASSERT_TRUE(held.open(held_path, 1, true));
    ASSERT_TRUE(plain.open(plain_path, 1, true));
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> appended;
    uint32_t seed = 1;
    auto append = [&](size_t stream, uint32_t length) {
        const Vexlo::ByteVector bytes = pattern(seed, length);
        ASSERT_TRUE(held.append(keys[stream], 0, bytes.data(), length));
        ASSERT_TRUE(plain.append(keys[stream], 0, bytes.data(), length));
        appended[static_cast<uint32_t>(stream)].emplace_back(seed, length);
        ++seed;
    };
    auto expect_reads = [&](const std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>& want,
                            const std::string& when) {
        const Vexlo::ByteVector left = read_file(held_path);
        write_file(cut, left, left.size());
        File reader(0);
        ASSERT_TRUE(reader.open(cut, 2, false)) << when;
        for (uint32_t s = 0; s < 3; ++s) {
            EXPECT_EQ(stream_seeds(reader, keys[s]), want.at(s)) << when << ", stream " << s;
        }
        // No link on disk leads past what the file holds (Python's view, not our recovery).
        const ::Json::Value got = layout("describe", cut);
        for (const auto& id : got["chains"].getMemberNames()) {
            for (const ::Json::Value& link : got["chains"][id]) {
                EXPECT_FALSE(link.isMember("broken_at")) << when << ", stream id " << id;
            }
        }
    };
    for (size_t s = 0; s < 3; ++s) {
        append(s, 40);
    }
    ASSERT_TRUE(held.flush(true));
    ASSERT_TRUE(plain.flush(true));
    for (int group = 0; group < 8; ++group) {
        const auto before = appended;
        const size_t size_before = read_file(held_path).size();
        held.hold_writes();
        // Four records over the three streams: one stream gets two, linked inside the group.
        for (int k = 0; k < 4; ++k) {
            const size_t stream = static_cast<size_t>((group + k) % 3);
            append(stream, k == 1 ? 7000 : 30 + 17 * static_cast<uint32_t>(group + k));
            const std::string when = "group " + std::to_string(group) + ", append " + std::to_string(k);
            EXPECT_EQ(read_file(held_path).size(), size_before) << when << ": held bytes reached the system";
            expect_reads(before, when);
        }
        ASSERT_TRUE(held.flush(false));
        expect_reads(appended, "group " + std::to_string(group) + " handed over");
    }
    ASSERT_TRUE(held.close());
    ASSERT_TRUE(plain.close());
    EXPECT_EQ(read_file(held_path), read_file(plain_path));
}
