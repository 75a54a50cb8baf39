// Files cut short by a crash: truncated at every record boundary and inside records.
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/readers.h"
#include "support.h"

#include <gtest/gtest.h>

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
    for (int64_t cut : all_cuts) {
        const auto path = dir_ / ("cont" + std::to_string(cut) + ".gb2");
        names += " '" + path.string() + "'";
        write_file(path, bytes_, static_cast<size_t>(cut));
        File file(1);
        ASSERT_TRUE(file.open(path, 1, false));
        for (uint32_t kind : {20u, 21u, 22u}) {
            ASSERT_TRUE(file.append({kind, 0, 0}, 0, pattern(900 + kind, 25).data(), 25));
        }
        ASSERT_TRUE(file.close());
    }
    const ::Json::Value described = layout("describe", dir_ / "full.gb2", names);
    for (::Json::ArrayIndex n = 0; n < all_cuts.size(); ++n) {
        const int64_t cut = all_cuts[n];
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const ::Json::Value& got = described[n + 1];
        ASSERT_TRUE(got["cut"].isNull()) << "no incomplete record is left in the file";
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
        ASSERT_TRUE(writer.close());
        const ::Json::Value got = layout("describe", path);
        EXPECT_TRUE(got["cut"].isNull());
        EXPECT_EQ(got["index"]["length"].asInt(), 14344);
    }
}

} // namespace
