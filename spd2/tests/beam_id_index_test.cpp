// The ping's beam id index against std::map: ids set in any order and repeated (a later index
// wins), across growth, many clears (the slot generations wrap) and copies.
#include "spd2/records/beam_id_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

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

// Indexes of a few ids live in the index itself until they grow out of it: fresh indexes of
// each size across that step, copies changed apart from their source, and indexes moved
// from, which must come back empty and usable rather than keep slots that look used.
TEST(BeamIdIndex, SmallIndexesCopiesAndMovedFromIndexes)
{
    using namespace beam_id_index_test;
    std::mt19937 random(31);
    const std::vector<std::vector<uint16_t>> cases = {
        {}, {7}, {0, 0}, {65535, 1}, {3, 9, 3}, {5, 4, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    for (const auto& ids : cases) {
        BeamIdIndex index;
        std::map<uint16_t, uint32_t> oracle;
        for (uint32_t i = 0; i < ids.size(); ++i) {
            index.Set(ids[i], i);
            oracle[ids[i]] = i;
        }
        expect_same(index, oracle, 50, random);

        BeamIdIndex copy = index;
        copy.Set(4000, 77);
        expect_same(index, oracle, 50, random); // the source keeps its own slots
        EXPECT_EQ(copy.Size(), oracle.size() + 1);

        BeamIdIndex moved = std::move(copy);
        auto with_new = oracle;
        with_new[4000] = 77;
        expect_same(moved, with_new, 50, random);
        // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is checked
        expect_same(copy, {}, 50, random);
        copy.Set(12, 1);
        copy.Set(13, 2);
        copy.Set(14, 3);
        expect_same(copy, {{12, 1}, {13, 2}, {14, 3}}, 50, random);

        BeamIdIndex assigned;
        assigned.Set(1, 1);
        assigned = std::move(moved);
        expect_same(assigned, with_new, 50, random);
        expect_same(moved, {}, 50, random);
    }
}

// A filler sets the ids of a walk with the room made once: after it the index holds what Set
// one by one gives, across the inline slots' step, growth, repeats, ids set before the filler
// (its room then counts on top of them), clears past the generation wrap, and Set after it.
TEST(BeamIdIndex, AFillerSetsWhatSetOneByOneSets)
{
    using namespace beam_id_index_test;
    std::mt19937 random(37);
    BeamIdIndex one_by_one;
    BeamIdIndex filled;
    for (int ping = 0; ping < 66000; ++ping) {
        one_by_one.Clear();
        filled.Clear();
        const bool checked = ping % 991 == 0 || (ping >= 65530 && ping <= 65540) || ping < 40;
        const uint32_t beams = checked ? random() % 1100 : random() % 6;
        const uint32_t before = ping % 3 == 0 ? std::min<uint32_t>(beams, random() % 5) : 0;
        std::map<uint16_t, uint32_t> oracle;
        std::vector<uint16_t> ids(beams);
        for (uint32_t i = 0; i < beams; ++i) {
            ids[i] = static_cast<uint16_t>(ping % 2 == 0 ? i * 7 + 65000 : random() % 400); // wraps; repeats
            one_by_one.Set(ids[i], i);
            oracle[ids[i]] = i;
        }
        for (uint32_t i = 0; i < before; ++i) {
            filled.Set(ids[i], i);
        }
        {
            BeamIdIndex::Filler filler(filled, beams - before);
            for (uint32_t i = before; i < beams; ++i) {
                filler.Set(ids[i], i);
            }
        }
        if (checked) {
            expect_same(filled, oracle, 100, random);
            EXPECT_TRUE(filled == one_by_one);
            filled.Set(static_cast<uint16_t>(ping), 5);
            one_by_one.Set(static_cast<uint16_t>(ping), 5);
            EXPECT_TRUE(filled == one_by_one);
            EXPECT_EQ(filled.Size(), one_by_one.Size());
        }
    }
}
