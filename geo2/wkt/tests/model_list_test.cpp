// The list's lifecycle (load once until clear, an empty loader, a throwing loader, entries that
// outlive clear, moves) and its locking under concurrent use: lookups while another thread
// clears and reloads, two threads loading at once, and two lists moved into each other from two
// threads. Run under AddressSanitizer; a race or a deadlock shows as a report or a time-out.
#include "geo2/wkt/shift_model_list.h"

#include "geo2/wkt/tests/model_list_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

namespace model_list_test {

// Models "m0" ... "m<n-1>", each with id i and operation code 1000 + i.
std::vector<std::shared_ptr<shift_model_info>> numbered_models(int n)
{
    std::vector<std::shared_ptr<shift_model_info>> models;
    for (int i = 0; i < n; ++i) {
        auto m = std::make_shared<shift_model_info>();
        m->id = id128_from_int(i);
        m->name = "m" + std::to_string(i);
        m->operation_code = 1000 + i;
        models.push_back(m);
    }
    return models;
}

} // namespace model_list_test

using namespace model_list_test;

TEST(ModelList, LoadsOnceUntilCleared)
{
    shift_model_list list;
    int calls = 0;
    const auto loader = [&calls] {
        ++calls;
        return numbered_models(3);
    };
    EXPECT_TRUE(list.empty());
    // An empty loader marks the list filled with no entries: a real loader then waits for clear.
    list.load({});
    list.load(loader);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(list.from_name("m0"));
    list.clear();
    list.load(loader);
    list.load(loader);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(list.from_operation(1002)->name, "m2");
    EXPECT_EQ(list.find_all([](const shift_model_info& m) { return m.operation_code >= 1001; }).size(), 2u);

    // An entry outlives clear for as long as a caller holds it.
    const auto kept = list.from_name("m1");
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(list.from_name("m1"));
    EXPECT_EQ(kept->operation_code, 1001);
}

TEST(ModelList, ALoaderThatThrowsLeavesTheListFilled)
{
    shift_model_list list;
    EXPECT_THROW(list.load([]() -> std::vector<std::shared_ptr<shift_model_info>> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    list.load([] { return numbered_models(1); });
    EXPECT_TRUE(list.empty());
    list.clear();
    list.load([] { return numbered_models(1); });
    EXPECT_FALSE(list.empty());
}

TEST(ModelList, MovesTakeTheEntries)
{
    shift_model_list a;
    a.load([] { return numbered_models(2); });
    shift_model_list b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.from_id(id128_from_int(1))->name, "m1");
    // The filled mark moves too: b ignores another loader.
    b.load([] { return numbered_models(5); });
    EXPECT_FALSE(b.from_name("m4"));

    shift_model_list c;
    c = std::move(b);
    EXPECT_EQ(c.from_name("m0")->operation_code, 1000);
    auto& self = c;
    c = std::move(self);
    EXPECT_EQ(c.from_name("m0")->operation_code, 1000);
}

TEST(ModelList, ConcurrentLookupsReloadsAndMoves)
{
    shift_model_list list;
    list.load([] { return numbered_models(50); });
    model_list_fixtures::fixture_epsg epsg;
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::atomic<int> first_passes{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            bool counted = false;
            while (!stop) {
                // A list is either empty or whole: every entry found is complete.
                const auto m = list.from_operation(1049);
                if (m && m->name != "m49") {
                    ++inconsistent;
                }
                const auto all = list.find_all([](const shift_model_info&) { return true; });
                if (!all.empty() && all.size() != 50) {
                    ++inconsistent;
                }
                // The dataset is asked under the shared lock, from several threads at once.
                (void)list.from_geogcs_codes(epsg, 0, 0, 1.0, 1.0);
                if (!counted) {
                    counted = true;
                    ++first_passes;
                }
                // Let the writer in now and then: the lock may favour readers.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    // Every reader makes one pass over the whole list before the reloads start: on a busy
    // machine the threads may otherwise first run after the last round.
    while (first_passes < 4) {
        std::this_thread::yield();
    }
    for (int round = 0; round < 20; ++round) {
        list.clear();
        list.load([] { return numbered_models(50); });
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_GT(epsg.extent_calls.load(), 0);

    // Two threads loading one list at once: one loader runs.
    shift_model_list fresh;
    std::atomic<int> loads{0};
    std::thread first([&] { fresh.load([&] { ++loads; return numbered_models(1); }); });
    std::thread second([&] { fresh.load([&] { ++loads; return numbered_models(1); }); });
    first.join();
    second.join();
    EXPECT_EQ(loads.load(), 1);

    // Two lists moved into each other from two threads, in opposite orders, must not deadlock.
    shift_model_list x;
    shift_model_list y;
    x.load([] { return numbered_models(3); });
    std::thread to_y([&] {
        for (int i = 0; i < 200; ++i) {
            y = std::move(x);
        }
    });
    std::thread to_x([&] {
        for (int i = 0; i < 200; ++i) {
            x = std::move(y);
        }
    });
    to_y.join();
    to_x.join();
    // A move empties its source: never do both lists hold entries.
    EXPECT_FALSE(!x.empty() && !y.empty());
}
