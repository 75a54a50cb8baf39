// Chains walked through blocks of the file: every record the links reach, as the Python layout
// reader follows them, and on files cut short the same answers as record-by-record reads.
#include "serialization/genbin2/chain_reader.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Vexlo::GenBin2;
using namespace genbin2_test;

// Streams 20..22 interleaved record by record, 23 with payloads longer than a small block
// every seventh round, 24 one record in forty rounds, and a record of 20 moved to the end by
// a longer rewrite, so that its chain steps forward past the others and back.
class ChainReaderFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir();
        path_ = *dir_ / "chains.gb2";
        File file(1);
        ASSERT_TRUE(file.open(path_, 1, true));
        uint32_t seed = 1;
        int64_t moved = 0;
        for (uint32_t round = 0; round < 400; ++round) {
            for (uint32_t kind : {20u, 21u, 22u}) {
                const size_t length = 9 + 13 * ((round + kind) % 7);
                const Vexlo::ByteVector bytes = pattern(seed++, length);
                ASSERT_TRUE(file.append({kind, 0, 0}, 0, bytes.data(), static_cast<uint32_t>(length)));
                if (round == 200 && kind == 20) {
                    moved = file.saved_position();
                }
            }
            if (round % 7 == 3) {
                ASSERT_TRUE(file.append({23, 0, 0}, 0, pattern(seed++, 3000).data(), 3000));
            }
            if (round % 40 == 0) {
                ASSERT_TRUE(file.append({24, 0, 0}, 0, pattern(seed++, 40).data(), 40));
            }
        }
        ASSERT_TRUE(file.rewrite({20, 0, 0}, 0, static_cast<uint32_t>(moved), pattern(seed++, 500).data(), 500));
        ASSERT_TRUE(file.close());
        oracle_ = new ::Json::Value(layout("describe", path_));
    }
    static void TearDownTestSuite()
    {
        delete oracle_;
        delete dir_;
    }

    static inline ScratchDir* dir_ = nullptr;
    static inline fs::path path_;
    static inline ::Json::Value* oracle_ = nullptr;
};

TEST_F(ChainReaderFile, WalksEveryChainAsTheLinksOnDiskLeadOnEveryBackEnd)
{
    const ::Json::Value& chains = (*oracle_)["chains"];
    ASSERT_EQ(chains.size(), 5u); // 20..24
    for (int32_t io_type : {0, 1, 2, 3}) {
        for (size_t block : {size_t{1024}, ChainReader::kBlock}) {
            SCOPED_TRACE("io type " + std::to_string(io_type) + ", block " + std::to_string(block));
            File file(io_type);
            ASSERT_TRUE(file.open(path_, 2, false));
            uint64_t served = 0;
            for (const std::string& name : chains.getMemberNames()) {
                const uint32_t id = static_cast<uint32_t>(std::stoul(name));
                const StreamEntry* entry = file.find_stream_by_id(id);
                ASSERT_NE(entry, nullptr) << name;
                ChainReader chain(file, block);
                uint32_t link = entry->first;
                for (const ::Json::Value& expected : chains[name]) {
                    ASSERT_TRUE(expected.isMember("pos")) << name;
                    ASSERT_EQ(link, expected["pos"].asUInt()) << name;
                    RecordHeader header;
                    ASSERT_TRUE(chain.read_header(link, header)) << name << " at " << link;
                    ASSERT_EQ(header.stream_id, id);
                    ASSERT_EQ(header.length, expected["length"].asUInt());
                    Vexlo::ByteVector payload(header.length);
                    // Two pieces: a payload may be taken in parts.
                    const size_t first = payload.size() / 3;
                    ASSERT_TRUE((first == 0 || chain.read_payload(payload.data(), first)) &&
                                chain.read_payload(payload.data() + first, payload.size() - first));
                    if (!expected["seed"].isNull()) {
                        EXPECT_EQ(payload, pattern(expected["seed"].asUInt(), payload.size()))
                            << name << " at " << link;
                    }
                    link = header.next;
                }
                EXPECT_EQ(link, 0u) << name;
                served += chain.served_from_block();
            }
            // The window back-end serves small reads itself; the others must use the blocks.
            if (io_type == 3) {
                EXPECT_EQ(served, 0u);
            } else {
                EXPECT_GT(served, 2000u);
            }
        }
    }
}

// A read as a reader without blocks makes it.
struct Step {
    bool header_ok = false;
    RecordHeader header;
    bool payload_ok = false;
    Vexlo::ByteVector payload;
    bool operator==(const Step& o) const
    {
        return header_ok == o.header_ok && payload_ok == o.payload_ok && payload == o.payload &&
               (!header_ok || (header.stream_id == o.header.stream_id && header.length == o.header.length &&
                               header.next == o.header.next && header.previous == o.header.previous &&
                               header.version == o.header.version));
    }
};

std::vector<Step> walk(File& file, const std::vector<uint32_t>& positions, ChainReader* chain)
{
    std::vector<Step> steps;
    for (uint32_t at : positions) {
        Step step;
        step.header_ok = chain != nullptr ? chain->read_header(at, step.header)
                                          : file.seek_to(at) && file.read_record_header(step.header);
        if (step.header_ok && step.header.length > 0) {
            step.payload.resize(step.header.length);
            step.payload_ok = chain != nullptr ? chain->read_payload(step.payload.data(), step.payload.size())
                                               : file.read_raw(step.payload.data(), step.payload.size());
            if (!step.payload_ok) {
                step.payload.clear();
            }
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

TEST_F(ChainReaderFile, FilesCutShortAnswerAsRecordByRecordReads)
{
    const Vexlo::ByteVector bytes = read_file(path_);
    // Every record of the whole file in file order, then each stream's chain as the links of
    // the whole file give it, asked of copies cut inside a header, inside a payload and at
    // a record's end, near the end and in the middle.
    std::vector<std::vector<uint32_t>> walks(1);
    for (const ::Json::Value& r : (*oracle_)["records"]) {
        walks[0].push_back(r["pos"].asUInt());
    }
    for (const std::string& name : (*oracle_)["chains"].getMemberNames()) {
        walks.emplace_back();
        for (const ::Json::Value& c : (*oracle_)["chains"][name]) {
            walks.back().push_back(c["pos"].asUInt());
        }
    }
    const ::Json::Value& records = (*oracle_)["records"];
    const uint32_t late = records[records.size() - 40]["pos"].asUInt();
    const uint32_t middle = records[records.size() / 2]["pos"].asUInt();
    const fs::path cut = *dir_ / "cut.gb2";
    for (uint32_t length : {late + 5, late + 14 + 3, late, middle + 7, middle + 20, uint32_t(bytes.size()) - 1}) {
        write_file(cut, bytes, length);
        for (int32_t io_type : {0, 1, 2}) {
            SCOPED_TRACE("cut at " + std::to_string(length) + ", io type " + std::to_string(io_type));
            File plain(io_type);
            File blocks(io_type);
            ASSERT_TRUE(plain.open(cut, 2, false));
            ASSERT_TRUE(blocks.open(cut, 2, false));
            for (const std::vector<uint32_t>& positions : walks) {
                ChainReader chain(blocks, 1024);
                const std::vector<Step> want = walk(plain, positions, nullptr);
                EXPECT_TRUE(walk(blocks, positions, &chain) == want);
                EXPECT_GT(chain.served_from_block(), 0u);
            }
        }
    }
}

} // namespace
