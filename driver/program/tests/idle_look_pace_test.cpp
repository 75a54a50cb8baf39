#include "driver/program/recording_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Vexlo::Recording::IdleLookPace;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The waits of looks that find nothing, one after another from `pace`'s state at `t`.
std::vector<unsigned> quiet_waits(IdleLookPace& pace, IdleLookPace::Clock::time_point& t, int looks)
{
    std::vector<unsigned> waits;
    for (int i = 0; i < looks; ++i) {
        waits.push_back(pace.Next(false, 0, t));
        t += milliseconds(waits.back());
    }
    return waits;
}

// The loop looks at the rings less often while nothing comes, but never so seldom that the
// fastest rate read lately could fill a third of a 70-ping ring between two looks; before any
// ping it keeps the short cap, since a sonar may start at any rate.
TEST(IdleLookPace, QuietLooksBackOffToACapThatTheRecentPingRateAllows)
{
    IdleLookPace::Clock::time_point t{};
    IdleLookPace unknown;
    EXPECT_EQ(quiet_waits(unknown, t, 6), (std::vector<unsigned>{10, 15, 15, 15, 15, 15}));
    EXPECT_EQ(unknown.Next(true, 0, t), 5u); // a fix found: back to the shortest wait
    // No ring laid out by the host: nothing can be lapped, the long cap.
    IdleLookPace no_rings;
    std::vector<unsigned> waits;
    for (int i = 0; i < 6; ++i)
        waits.push_back(no_rings.Next(false, 0, t, false));
    EXPECT_EQ(waits, (std::vector<unsigned>{10, 20, 40, 80, 100, 100}));
    EXPECT_EQ(no_rings.Next(false, 0, t, true), 15u); // rings laid out, no ping read yet

    // A slow sonar: 2 pings (two heads) a second.
    IdleLookPace slow;
    t = {};
    slow.Next(false, 0, t);
    for (int second = 1; second <= 3; ++second) {
        t = IdleLookPace::Clock::time_point{} + seconds(second);
        EXPECT_EQ(slow.Next(true, 2, t), 5u);
        t += milliseconds(5);
        quiet_waits(slow, t, 7);
    }
    EXPECT_EQ(quiet_waits(slow, t, 7), (std::vector<unsigned>{100, 100, 100, 100, 100, 100, 100}));

    // A fast host: 20 pings within 5 ms (4,000 a second) keeps the shortest wait for 10 s.
    IdleLookPace fast;
    t = {};
    fast.Next(false, 0, t);
    t += milliseconds(5);
    fast.Next(true, 20, t);
    t += milliseconds(5);
    EXPECT_EQ(quiet_waits(fast, t, 6), (std::vector<unsigned>{5, 5, 5, 5, 5, 5}));
    // 400 pings a second lets 20 in within 50 ms: the cap lies between.
    IdleLookPace medium;
    t = {};
    medium.Next(false, 0, t);
    t += milliseconds(50);
    medium.Next(true, 20, t);
    EXPECT_EQ(quiet_waits(medium, t, 6), (std::vector<unsigned>{10, 20, 40, 50, 50, 50}));
    // Then the fast rate is forgotten: quiet for longer than the memory, the cap is the long one.
    t += seconds(11);
    EXPECT_EQ(quiet_waits(fast, t, 6), (std::vector<unsigned>{10, 20, 40, 80, 100, 100}));
}

// A sonar that goes quiet for a while (the host busy with a command, a pause, the first record
// before any ping) and starts again at its rate: the longest wait the quiet looks reach must not
// let the rate lap a ring of 70 pings before the next look, with half a ring to spare for the
// loop's own pass. The oracle is the ring's size over the rate, not the pace's own formula.
TEST(IdleLookPace, NoQuietWaitLetsASonarRestartingAtItsRateLapARing)
{
    constexpr double kRing = 70.0;
    struct Case {
        const char* what;
        double known_rate; // pings a second per source read before the quiet time; 0: none read
        double restart_rate;
    };
    const Case cases[] = {
        {"first record, no ping read yet, 2,000 a second", 0.0, 2000.0},
        {"resume after a pause at 2,000 a second", 2000.0, 2000.0},
        {"resume at 1,000 a second", 1000.0, 1000.0},
        {"resume at 4,000 a second", 4000.0, 4000.0},
        {"resume at 500 a second", 500.0, 500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdleLookPace pace;
        IdleLookPace::Clock::time_point t{};
        pace.Next(false, 0, t);
        if (c.known_rate > 0.0) {
            // Pinging for a second, looked at every 5 ms.
            for (int i = 0; i < 200; ++i) {
                t += milliseconds(5);
                pace.Next(true, static_cast<uint64_t>(c.known_rate * 0.005), t);
            }
        }
        t += milliseconds(pace.WaitMs());
        // Two seconds without a ping.
        unsigned longest = 0;
        for (const unsigned wait : quiet_waits(pace, t, 200)) {
            longest = std::max(longest, wait);
        }
        EXPECT_LE(c.restart_rate * longest / 1000.0, kRing / 2) << "longest quiet wait " << longest << " ms";
    }
}

} // namespace
