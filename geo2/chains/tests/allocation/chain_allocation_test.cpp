// A chain's conversion of one point allocates nothing once the chain is built and its grid cells
// are loaded: the grid step inside and outside its grid, a system's own TOWGS84 step, and a
// height through an operation between two vertical datums on both roads.
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "testing/counting_new.h"

#include <gtest/gtest.h>

#include <string>

namespace chain_allocation_test {

using namespace Vexlo::geo2;
using vexlo_test::allocations_in;

// Allocations of converting the point once more after a first conversion warmed it up.
size_t point_allocations(wkt_transformation_chain& chain, double lon, double lat)
{
    double x = lon;
    double y = lat;
    chain.transform_point(x, y);
    return allocations_in([&] {
        x = lon;
        y = lat;
        chain.transform_point(x, y);
    });
}

// The same for a point with a height.
size_t height_allocations(wkt_transformation_chain& chain, double x0, double y0)
{
    double x = x0;
    double y = y0;
    double z = 100.0;
    chain.transform_point(x, y, z);
    return allocations_in([&] {
        x = x0;
        y = y0;
        z = 100.0;
        chain.transform_point(x, y, z);
    });
}

TEST(ChainAllocations, PointsAllocateNothing)
{
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    ASSERT_FALSE(settings::find_model_file_any_kind(u"BETA2007.gsb").empty());
    wkt_transformation_chain grid(&chains_test::dataset(),
                                  wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(31467)),
                                  wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(4258)));
    ASSERT_TRUE(grid.built());
    ASSERT_TRUE(grid.direct());
    EXPECT_EQ(point_allocations(grid, 3500000.0, 5550000.0), 0u); // inside the grid
    // NZGD49 to NZGD2000: inside the grid, and north of its last row within the operation's
    // area, where the next operation of the pair (a Helmert step) takes the point.
    wkt_transformation_chain nz(&chains_test::dataset(),
                                wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(4272)),
                                wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(4167)));
    ASSERT_TRUE(nz.built());
    EXPECT_EQ(point_allocations(nz, 174.76, -41.29), 0u);
    EXPECT_EQ(point_allocations(nz, 172.0, -33.92), 0u);
    EXPECT_EQ(nz.grid_status_code(), 2);

    const std::string own_text =
        "GEOGCS[\"Bessel local\",DATUM[\"Bessel_local\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128],"
        "TOWGS84[565.2369,50.0087,465.658,-0.406857,0.350733,-1.87035,4.0812]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433]]";
    wkt_transformation_chain own(&chains_test::dataset(), wkt_reference_system(&chains_test::dataset(), own_text),
                                 wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(4258)));
    ASSERT_TRUE(own.built());
    ASSERT_TRUE(own.direct());
    EXPECT_EQ(point_allocations(own, 5.4, 52.1), 0u);

    // Heights between two vertical datums through the dataset's operation chosen at the point:
    // on the direct pipeline (NGF-IGN69 to EVRF2000 under a horizontal datum step, 5419) and
    // through the managers (ODN to EVRF2019 mean-tide on one horizontal datum, 9562).
    wkt_transformation_chain france(&chains_test::dataset(),
                                    wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(5698)),
                                    wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(7409)));
    ASSERT_TRUE(france.built());
    ASSERT_TRUE(france.direct());
    EXPECT_EQ(height_allocations(france, 652000.0, 6615000.0), 0u);
    EXPECT_EQ(france.last_vertical_operation(), 5419);
    wkt_transformation_chain britain(&chains_test::dataset(),
                                     wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(9424)),
                                     wkt_reference_system(&chains_test::dataset(), chains_test::crs_text(9423)));
    ASSERT_TRUE(britain.built());
    ASSERT_FALSE(britain.direct());
    EXPECT_EQ(height_allocations(britain, -2.63, 54.32), 0u);
    EXPECT_EQ(britain.last_vertical_operation(), 9562);
}

} // namespace chain_allocation_test
