#include "foundation/base/fill_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace Vexlo;

namespace {

struct Item {
    uint32_t value = 0;
    double weight = 0.0;
};
using Items = std::vector<Item, FillArenaAllocator<Item>>;

// Lists filled from one arena across several block ends get storage apart from each other,
// aligned for their type; after the seal lists grow on the heap; the arena lives until the last
// list made from it goes.
TEST(FillArena, ListsFilledAcrossBlocksStayApartAndKeepTheArena)
{
    FillArena* arena = FillArena::Create(256, 4096, false);
    std::vector<Items> lists;
    {
        const FillArenaAllocator<Item> from(arena);
        for (uint32_t i = 0; i < 300; ++i) {
            Items& list = lists.emplace_back(from);
            list.reserve(1 + i % 7);
            for (uint32_t k = 0; k < 1 + i % 7; ++k) {
                list.push_back({i * 10 + k, 0.5 * i});
            }
            ASSERT_TRUE(arena->Holds(list.data()));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(list.data()) % alignof(Item), 0u);
        }
    }
    EXPECT_GT(arena->ReservedBytes(), 4096u); // more than one block
    arena->Seal();
    lists[5].push_back({999, 0.0});
    EXPECT_FALSE(arena->Holds(lists[5].data()));
    const Items copy = lists[6];
    EXPECT_EQ(copy.get_allocator().arena(), nullptr); // a copy is a heap list

    for (uint32_t i = 0; i < lists.size(); ++i) {
        ASSERT_EQ(lists[i].size(), 1 + i % 7 + (i == 5 ? 1 : 0));
        for (uint32_t k = 0; k < 1 + i % 7; ++k) {
            ASSERT_EQ(lists[i][k].value, i * 10 + k) << i;
        }
    }
    EXPECT_EQ(arena->UseCount(), 301u); // the creator's and one per list
    Items survivor = std::move(lists[7]);
    lists.clear();
    EXPECT_EQ(arena->UseCount(), 2u); // the creator's and the survivor's
    EXPECT_EQ(survivor[0].value, 70u);
    arena->Release(); // address sanitiser builds see the blocks given back once, with the survivor
}

// References banked for the lists about to be made count as theirs: lists made while some are
// left take them, more lists count their own, lists that go give theirs back either way, and the
// seal gives back the ones not taken, so that the count is that of the lists held from then on
// and the arena goes with the last of them.
TEST(FillArena, BankedReferencesAreTakenByListsAndTheRestGoAtTheSeal)
{
    struct Case {
        size_t banked;
        size_t made;
    };
    for (const Case c : {Case{5, 8}, Case{10, 4}, Case{6, 6}, Case{0, 3}}) {
        SCOPED_TRACE(testing::Message() << c.banked << " banked, " << c.made << " made");
        FillArena* arena = FillArena::Create(256, 4096, false);
        const FillArenaAllocator<Item> from(arena); // made before the bank: counted on its own
        arena->Bank(c.banked);
        EXPECT_EQ(arena->UseCount(), 2 + c.banked);
        std::vector<Items> lists;
        lists.reserve(c.made);
        for (size_t i = 0; i < c.made; ++i) {
            lists.emplace_back(from).resize(2); // the list's allocator: a copy of from
        }
        EXPECT_EQ(arena->UseCount(), 2 + std::max(c.banked, c.made));
        lists.pop_back(); // one gone before the seal
        arena->Seal();
        EXPECT_EQ(arena->UseCount(), 2 + c.made - 1) << "the creator's, from's and one per list";
        Items moved = c.made > 1 ? std::move(lists.back()) : Items();
        EXPECT_EQ(arena->UseCount(), 2 + c.made - 1 + (c.made > 1 ? 1 : 0)) << "a move counts after the seal";
        lists.clear();
        arena->Release();
        if (c.made > 1) {
            EXPECT_EQ(arena->UseCount(), 2u); // from's and the moved list's
            EXPECT_TRUE(arena->Holds(moved.data()));
        }
    }
}

// A standard allocator moved from keeps its value and equals the one made from it, whether
// constructed or assigned (a moved-from arena allocator once became a heap one, so storage
// taken through it and given back through the new one went to the wrong place). Lists moved
// from while the arena is filled and grown again take their storage through the allocator they
// kept; every list stays as it was made, and the arena goes with the last of them.
TEST(FillArenaAllocator, MovesLeaveTheSourceEqualToTheTarget)
{
    FillArena* arena = FillArena::Create(64 << 10, 4 << 20, true);
    const FillArenaAllocator<Item> held(arena);
    arena->Release(); // the allocators hold it from here
    const auto check = [&](const FillArenaAllocator<Item>& source, const FillArenaAllocator<Item>& target) {
        EXPECT_EQ(source.arena(), arena);
        EXPECT_EQ(target.arena(), arena);
        EXPECT_TRUE(source == target);
        Item* p = FillArenaAllocator<Item>(source).allocate(3);
        EXPECT_TRUE(arena->Holds(p));
        FillArenaAllocator<Item>(target).deallocate(p, 3);
    };
    {
        SCOPED_TRACE("move construction");
        FillArenaAllocator<Item> source(held);
        const FillArenaAllocator<Item> target(std::move(source));
        check(source, target);
    }
    {
        SCOPED_TRACE("move assignment");
        FillArenaAllocator<Item> source(held);
        FillArenaAllocator<Item> target;
        target = std::move(source);
        check(source, target);
    }
    {
        SCOPED_TRACE("swap");
        FillArenaAllocator<Item> a(held);
        FillArenaAllocator<Item> b;
        using std::swap;
        swap(a, b); // exchanges the references, counting none
        EXPECT_EQ(a.arena(), nullptr);
        EXPECT_EQ(b.arena(), arena);
    }

    Items first(held);
    first.resize(4);
    first[3].value = 77;
    Items second(std::move(first));
    first.resize(2); // the moved-from list, grown again
    first[1].value = 5;
    EXPECT_TRUE(arena->Holds(first.data()));
    EXPECT_TRUE(arena->Holds(second.data()));
    Items third;
    third = std::move(second);
    EXPECT_EQ(second.get_allocator().arena(), arena);
    arena->Seal();
    second.resize(3); // after the seal: from the heap
    EXPECT_FALSE(arena->Holds(second.data()));
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(third[3].value, 77u);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].value, 5u);
}

} // namespace
