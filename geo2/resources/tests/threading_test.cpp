// Two writer threads convert through their own coordinate transforms while a third reads the
// set-up again, publishes it, reloads the model lists and starts and stops the library: every
// conversion gives the answer of the first set-up, and the library is torn down only when the
// last reference goes. Run once under ThreadSanitizer (-DVEXLO_SANITIZE=thread).
#include "geo2/resources/coordinate_transform.h"
#include "geo2/resources/geo2_initializer.h"

#include "geo2/wkt/tests/egm96_setup.h"
#include "setups.h"
#include "startup_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace Vexlo::geo2;

namespace {

using threaded_startup = resources_test::startup_machine;

// The transform a writer copies from: replaced by the reloading thread.
class published_transform {
public:
    void publish(const coordinate_transform& t)
    {
        const std::lock_guard guard(lock_);
        current_ = t;
        ++generation_;
    }
    coordinate_transform copy(int& generation) const
    {
        const std::lock_guard guard(lock_);
        generation = generation_;
        return current_;
    }

private:
    mutable std::mutex lock_;
    coordinate_transform current_;
    int generation_ = 0;
};

coordinate_transform grid_to_geographic()
{
    coordinate_transform t;
    t.set_transform_manager(resources_test::read_setup(resources_test::utm31_ed50()));
    EXPECT_TRUE(t.select_grid_to_wgs84_geographic());
    return t;
}

} // namespace

TEST_F(threaded_startup, WritersConvertWhileTheSetUpIsReloaded)
{
    install_dataset();
    geo2_initialize(2);
    published_transform shared;
    shared.publish(grid_to_geographic());
    int unused = 0;
    coordinate_transform reference = shared.copy(unused);
    const point3 grid{500000.0, 5800000.0, 10.0};
    const point3 expected = reference.transform_point(grid);
    ASSERT_NEAR(expected.x, 3.0, 0.01);

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> conversions{0};
    std::atomic<int> ready{0};
    auto writer = [&] {
        const geo2_reference held(2); // no shut-down while this thread converts
        int generation = -1;
        coordinate_transform t = shared.copy(generation);
        // Heights through the EGM96 grid, found in PROJ's data folder: the grid loaders are
        // shared by the threads.
        coordinate_transform geoid;
        geoid.set_transform_manager(resources_test::read_setup(egm96_setup::setup_text()));
        const bool with_geoid = geoid.select_wgs84_to_vertical();
        const double undulation = geoid.transform_point({4.9, 52.37, 0.0}).z;
        if (!with_geoid || undulation > -30.0) { // EGM96 lies some 41 m above the ellipsoid here
            ++wrong;
        }
        ++ready;
        while (!stop.load()) {
            int now = 0;
            if (conversions.load() % 50 == 0) {
                t = shared.copy(now);
            }
            for (int i = 0; i < 20; ++i) {
                const point3 p = t.transform_point({grid.x + i, grid.y, grid.z});
                const point3 q = t.transform_point_inverse(p);
                if (std::fabs(q.x - (grid.x + i)) > 1e-4 || std::fabs(q.y - grid.y) > 1e-4) {
                    ++wrong;
                }
            }
            if (with_geoid && geoid.transform_point({4.9, 52.37, 0.0}).z != undulation) {
                ++wrong;
            }
            ++conversions;
        }
    };
    std::thread first(writer);
    std::thread second(writer);
    std::thread reloader([&] {
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        for (int round = 0; round < 20 || conversions.load() < 100; ++round) {
            shared.publish(grid_to_geographic());
            geo2_reload_model_lists();
            geo2_initialize(4);
            geo2_shutdown();
        }
        stop = true;
    });
    reloader.join();
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(conversions.load(), 0);
    EXPECT_EQ(geo2_reference_count(), 1); // only this test's own reference is left
    geo2_shutdown();
    EXPECT_EQ(geo2_level(), -1);
}
