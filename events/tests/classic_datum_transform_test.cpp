// The monitor's datum transformation over the classic geodesy: the set-up block is taken only at
// its exact size, and event positions go between the survey grid and WGS84 degrees.
#include "events/classic_datum_transform.h"
#include "geodesy/core/geodetic_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace classic_datum_transform_test {

sGeodeticSetup UtmSetup()
{
    sGeodeticSetup block{};
    block.projection_kind = 1; // UTM north, zone 31
    block.parameters[1] = 3.0 * 3.14159265358979323846 / 180.0;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    for (int n = 1; n <= 2; ++n) {
        sDatumRecord& d = block.datums[n - 1];
        d.number = n;
        std::strcpy(d.datum_name, n == 1 ? "ED50" : "WGS 84");
        std::strcpy(d.ellipsoid_name, n == 1 ? "International 1924" : "WGS 84");
        d.a = n == 1 ? 6378388.0 : 6378137.0;
        d.unit = 1.0;
        d.inverse_flattening = n == 1 ? 297.0 : 298.257223563;
    }
    block.shifts[0].from = 2;
    block.shifts[0].to = 1;
    block.shifts[0].translation[0] = 89.5;
    block.shifts[0].translation[1] = 93.8;
    block.shifts[0].translation[2] = 123.1;
    block.wgs84_index = 1;
    return block;
}

TEST(ClassicDatumTransform, SetsUpFromTheExactBlockAndConvertsBothWays)
{
    auto datum = Vexlo::Event::MakeClassicDatumTransform();
    const sGeodeticSetup block = UtmSetup();
    std::vector<uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    datum->Setup(bytes.data(), bytes.size() - 1, 0, 1);
    EXPECT_FALSE(datum->IsSetUp());
    double x = 500000.0;
    double y = 5800000.0;
    EXPECT_EQ(datum->ConvertXYZ(&x, &y, nullptr, 1, 0, 0, -2, 0), 0.0);
    EXPECT_EQ(x, 500000.0);

    datum->Setup(bytes.data(), bytes.size(), 0, 1);
    ASSERT_TRUE(datum->IsSetUp());
    datum->ConvertXYZ(&x, &y, nullptr, 1, 0, 0, -2, 0);
    // Latitude near 52.3 N, and the ED50 to WGS 84 shift moves the longitude off 3 E slightly.
    EXPECT_NEAR(x, 52.3, 0.1);
    EXPECT_NEAR(y, 3.0, 0.01);
    EXPECT_GT(std::fabs(y - 3.0), 1e-6);
    double h = 0.0;
    datum->ConvertXYZ(&x, &y, &h, 0, 1, -2, 0, 0);
    // Back from height 0 on WGS 84 (the first call kept no height): within a millimetre.
    EXPECT_NEAR(x, 500000.0, 1e-3);
    EXPECT_NEAR(y, 5800000.0, 1e-3);
}

} // namespace classic_datum_transform_test
