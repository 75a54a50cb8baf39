// The ping's beam id index against std::map: ids set in any order and repeated (a later index
// wins), across growth, many clears (the slot generations wrap) and copies.
#include "spd2/records/beam_id_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace beam_id_index_test {

using Vexlo::Spd2::BeamIdIndex;

void expect_same(const BeamIdIndex& index, const std::map<uint16_t, uint32_t>& oracle, uint32_t probes, std::mt19937& random)
{
    ASSERT_EQ(index.Size(), oracle.size());
    for (const auto& [id, at] : oracle) {
        const uint32_t* found = index.Find(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(*found, at) << id;
    }
    for (uint32_t k = 0; k < probes; ++k) {
        const auto id = static_cast<uint16_t>(random());
        EXPECT_EQ(index.Find(id) != nullptr, oracle.count(id) != 0) << id;
    }
}

} // namespace beam_id_index_test

TEST(BeamIdIndex, AgreesWithAnOrderedMap)
{
    using namespace beam_id_index_test;
    std::mt19937 random(29);
    BeamIdIndex index;
    EXPECT_EQ(index.Find(0), nullptr);
    // Pings of different sizes: ascending, descending, scattered (repeats included), and ids
    // at the ends of the range; 70,000 clears pass the generation wrap.
    for (int ping = 0; ping < 70000; ++ping) {
        index.Clear();
        std::map<uint16_t, uint32_t> oracle;
        const bool checked = ping % 997 == 0 || (ping >= 65530 && ping <= 65540);
        const uint32_t beams = checked ? 1 + random() % 1500 : random() % 8;
        for (uint32_t i = 0; i < beams; ++i) {
            uint16_t id = 0;
            switch (ping % 4) {
            case 0: id = static_cast<uint16_t>(i + 1); break;
            case 1: id = static_cast<uint16_t>(beams - i); break;
            case 2: id = static_cast<uint16_t>(random() % 300); break;
            default: id = static_cast<uint16_t>(i % 2 == 0 ? 65535 - i : i); break;
            }
            index.Set(id, i);
            oracle[id] = i;
        }
        if (checked || ping < 50) {
            expect_same(index, oracle, 200, random);
            const BeamIdIndex copy = index;
            EXPECT_TRUE(copy == index);
            BeamIdIndex other;
            for (auto it = oracle.rbegin(); it != oracle.rend(); ++it) {
                other.Set(it->first, it->second); // another order, another layout
            }
            EXPECT_TRUE(other == index);
            if (!oracle.empty()) {
                other.Set(oracle.begin()->first, oracle.begin()->second + 1);
                EXPECT_FALSE(other == index);
                other.Set(oracle.begin()->first, oracle.begin()->second);
                other.Set(static_cast<uint16_t>(oracle.rbegin()->first + 1), 0);
                EXPECT_FALSE(other == index);
            }
        }
    }
}
