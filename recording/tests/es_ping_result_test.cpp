// The echosounder ping result (usable beams, the copy from a ping) and the arm-bending tables
// (equalised, sorted, exported), against hand-computed cases.
#include "recording/es/arm_bending.h"
#include "recording/es/ping_result.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Vexlo;

namespace es_ping_result_test {

Es::sArmBendingRecord pair(int32_t system, int32_t transducer, float key, float correction)
{
    Es::sArmBendingRecord r{};
    r.system_id = system;
    r.transducer_id = transducer;
    r.key = key;
    r.correction = correction;
    return r;
}

std::vector<uint8_t> system_record(int32_t id)
{
    std::vector<uint8_t> record(200, 0);
    std::memcpy(record.data() + 4, &id, 4);
    const int32_t settings[4] = {11, 22, 33, 44}; // at 180, 184, 176, 188
    std::memcpy(record.data() + 180, &settings[0], 4);
    std::memcpy(record.data() + 184, &settings[1], 4);
    std::memcpy(record.data() + 176, &settings[2], 4);
    std::memcpy(record.data() + 188, &settings[3], 4);
    return record;
}

} // namespace es_ping_result_test

using namespace es_ping_result_test;
using Pair = Es::ArmBendingCorrection::Pair;

TEST(EsPingResult, UsableBeamsAndTheCopyOfAPing)
{
    MbeResult::CommonPing p;
    p.beams.resize(5);
    std::memset(static_cast<void*>(p.beams.data()), 0, 5 * sizeof(MbeResult::sXYZData));
    const int32_t codes[5] = {0, 256, 1, 0, 0};
    const uint32_t status[5] = {0, 0, 0, 0x20000, 0x10};
    for (size_t i = 0; i < 5; ++i) {
        p.beams[i].rejection = codes[i];
        p.beams[i].status = status[i];
    }
    p.flagged_value_present = 2;            // only 1 means set
    p.head[1].flag = 1;
    p.common_sample_value = 3.5;
    p.sample_value = 9.0;    // the snippet field is not carried
    Es::PingResult r;
    EXPECT_EQ(r.node_data.last_two[0], 1.0);
    EXPECT_EQ(r.tide_strategy_id, -1);
    EXPECT_EQ(r.source_ids[14], -1);
    r.FillFrom(p);
    EXPECT_EQ(r.CountUsableBeams(), 3); // codes 0 and 256 without bits 0x10000 / 0x20000
    EXPECT_FALSE(r.flagged_value_present);
    EXPECT_FALSE(r.head[0].flag);
    EXPECT_TRUE(r.head[1].flag);
    EXPECT_EQ(r.sample_value, 3.5);
    EXPECT_EQ(r.node_data.last_two[0], 0.0); // copied from the ping
    r.Reset();
    EXPECT_TRUE(r.beams.empty());
    EXPECT_EQ(r.node_data.last_two[1], 1.0);
}

TEST(ArmBending, TablesAreEqualisedSortedAndExported)
{
    // Transducers 7 (3 pairs, unsorted) and 9 (5 pairs); a record of another system and one of
    // an unlisted transducer are dropped.
    const std::vector<Es::sArmBendingRecord> records = {
        pair(50, 7, 3.0f, 0.3f), pair(50, 9, 10.0f, 1.0f), pair(50, 7, 1.0f, 0.1f), pair(50, 9, 20.0f, 2.0f),
        pair(50, 7, 2.0f, 0.2f), pair(50, 9, 30.0f, 3.0f), pair(50, 9, 40.0f, 4.0f), pair(50, 9, 50.0f, 5.0f),
        pair(51, 7, 99.0f, 9.9f), pair(50, 8, 99.0f, 9.9f)};
    const std::vector<uint8_t> record = system_record(50);
    Es::ArmBendingCorrection c;
    c.Build(record, {7, 9}, records);
    EXPECT_EQ(c.system_id, 50);
    EXPECT_EQ(c.settings[0], 11);
    EXPECT_EQ(c.settings[2], 33);
    EXPECT_EQ(c.GetPairCount(), 5u);
    ASSERT_NE(c.FindTransducer(7), nullptr);
    EXPECT_EQ(c.FindTransducer(8), nullptr);
    // The shorter table took the longer one's keys (in its stored order) and zero corrections.
    const std::vector<Pair> seven = {{10.0f, 0.3f}, {20.0f, 0.1f}, {30.0f, 0.2f}, {40.0f, 0.0f}, {50.0f, 0.0f}};
    EXPECT_EQ(c.FindTransducer(7)->pairs, seven);
    EXPECT_EQ(c.FindTransducer(9)->pairs[4], (Pair{50.0f, 5.0f}));

    std::vector<uint8_t> out(200, 0);
    std::vector<Es::sArmBendingRecord> exported;
    c.Export(out, exported);
    int32_t at188 = 0;
    std::memcpy(&at188, out.data() + 188, 4);
    EXPECT_EQ(at188, 44);
    ASSERT_EQ(exported.size(), 10u);
    EXPECT_EQ(exported[5].transducer_id, 9);
    EXPECT_EQ(exported[5].index, 0);
    EXPECT_EQ(exported[3].key, 40.0f);

    // Equal tables keep their own keys and are only sorted.
    Es::ArmBendingCorrection equal;
    equal.Build(record, {7, 9}, {pair(50, 7, 2.0f, 0.2f), pair(50, 9, 5.0f, 0.5f), pair(50, 7, 1.0f, 0.1f),
                                 pair(50, 9, 6.0f, 0.6f)});
    EXPECT_EQ(equal.FindTransducer(7)->pairs, (std::vector<Pair>{{1.0f, 0.1f}, {2.0f, 0.2f}}));
    EXPECT_EQ(equal.FindTransducer(9)->pairs[0].key, 5.0f);

    // No transducers: empty; a short system record reads its missing fields as 0.
    Es::ArmBendingCorrection none;
    none.Build(std::vector<uint8_t>(8, 0), {}, records);
    EXPECT_EQ(none.GetLongestTable(), nullptr);
    EXPECT_EQ(none.GetPairCount(), 0u);
    none.Assign({1, 2}, 3);
    EXPECT_EQ(none.GetPairCount(), 3u);
    none.Resize(1);
    EXPECT_EQ(none.FindTransducer(2)->pairs.size(), 1u);
}
