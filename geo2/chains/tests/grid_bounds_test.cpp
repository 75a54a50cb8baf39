// Grid bounds carried into another system through the transform manager over the chain services,
// against GDAL: the output extent that gdalwarp chooses for the same grid (its edge sampling,
// gdalwarp without -te) and the corners through GDAL's own transformation.
#include "geo2/chains/chain_services.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Vexlo::geo2;

namespace {

epsg_db::epsg_manager& bounds_dataset()
{
    static epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

std::string bounds_crs_text(int64_t code)
{
    std::string errors;
    return bounds_dataset().get_crs_wkt(code, false, 0, errors);
}

// GDAL's warped extent (edge to edge: xmin xmax ymin ymax) and pixel size for a grid whose cell
// centres run over the box, and the two edge-to-edge corners through osr.
const char* gdal_script = R"(
import sys
from osgeo import gdal, osr
gdal.UseExceptions()
s, t, x0, x1, y0, y1, rows, cols = sys.stdin.readline().split()
x0, x1, y0, y1 = map(float, (x0, x1, y0, y1)); rows, cols = int(rows), int(cols)
dx = (x1 - x0) / (cols - 1); dy = (y1 - y0) / (rows - 1)
src = gdal.GetDriverByName('MEM').Create('', cols, rows, 1, gdal.GDT_Float32)
src.SetGeoTransform((x0 - dx / 2, dx, 0, y1 + dy / 2, 0, -dy))
ss = osr.SpatialReference(); ss.ImportFromEPSG(int(s)); ss.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
ts = osr.SpatialReference(); ts.ImportFromEPSG(int(t)); ts.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
src.SetProjection(ss.ExportToWkt())
out = gdal.Warp('', src, format='MEM', dstSRS=ts.ExportToWkt())
g = out.GetGeoTransform()
print(g[0], g[0] + out.RasterXSize * g[1], g[3] + out.RasterYSize * g[5], g[3], g[1])
ct = osr.CoordinateTransformation(ss, ts)
for p in ((x0 - dx / 2, y0 - dy / 2), (x1 + dx / 2, y1 + dy / 2)):
    q = ct.TransformPoint(p[0], p[1])
    print(q[0], q[1])
)";

struct bounds_case {
    int64_t from;
    int64_t to;
    double x_min, x_max, y_min, y_max; // cell centres, source units
    int32_t rows, columns;
};

TEST(GridBounds, AgainstGdalwarp)
{
    if (!oracle::have_python()) {
        return;
    }
    chain_services services(bounds_dataset());
    TransformManager manager(services);
    const std::vector<bounds_case> cases = {
        {32631, 4326, 400000, 600000, 5700000, 5900000, 201, 201},  // UTM to geographic
        {4326, 32631, 1.0, 5.0, 50.0, 54.0, 81, 81},                 // geographic to UTM
        {32631, 32632, 600000, 700000, 5500000, 5600000, 101, 51},   // across a zone border
        {25832, 4258, 300000, 900000, 5300000, 6100000, 61, 61},     // a large ETRS89 grid
        {4326, 3857, -10.0, 10.0, 40.0, 60.0, 41, 21},               // Web Mercator
    };
    for (const bounds_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        grid_extent source{c.x_min, c.x_max, c.y_min, c.y_max, 0, 0, bounds_crs_text(c.from)};
        grid_extent target;
        target.crs_wkt = bounds_crs_text(c.to);
        int32_t rows = 0;
        int32_t columns = 0;
        double cell = 0.0;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(reproject_grid_bounds(manager, target, source, c.rows, c.columns, rows, columns, cell))
            << manager.last_error();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("Final Surf Dims r,c = {" + std::to_string(rows) + ", " + std::to_string(columns) + "}"),
                  std::string::npos)
            << log;

        char arguments[256];
        std::snprintf(arguments, sizeof arguments, "%lld %lld %.10f %.10f %.10f %.10f %d %d",
                      static_cast<long long>(c.from), static_cast<long long>(c.to), c.x_min, c.x_max, c.y_min,
                      c.y_max, c.rows, c.columns);
        std::string out;
        for (const std::string& line : vexlo_test::run_python(gdal_script, {arguments})) {
            out += line + "\n";
        }
        std::stringstream s(out);
        double gx0, gx1, gy0, gy1, gres, c0x, c0y, c1x, c1y;
        s >> gx0 >> gx1 >> gy0 >> gy1 >> gres >> c0x >> c0y >> c1x >> c1y;
        ASSERT_FALSE(s.fail()) << out;

        // Corners: the first converted corner is logged as it is.
        double fx = 0.0;
        double fy = 0.0;
        const size_t at = log.find("1st Corner -> {");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(log.c_str() + at, "1st Corner -> {%lf, %lf}", &fx, &fy), 2);
        const double corner_tolerance = c.to == 4326 || c.to == 4258 ? 1e-6 : 1e-3; // %lf prints 6 decimals
        EXPECT_NEAR(fx, c0x, corner_tolerance);
        EXPECT_NEAR(fy, c0y, corner_tolerance);

        // Extent: the edge-to-edge box is the centre box widened by half an output cell; the
        // edge walk samples one cell beyond the far edges, and the counts round the far side.
        const double ex0 = target.x_min - cell / 2;
        const double ey0 = target.y_min - cell / 2;
        const double ex1 = target.x_max + cell / 2;
        const double ey1 = target.y_max + cell / 2;
        EXPECT_NEAR(ex0, gx0, 0.5 * cell);
        EXPECT_NEAR(ey0, gy0, 0.5 * cell);
        EXPECT_GT(ex1, gx1 - 1.5 * cell);
        EXPECT_LT(ex1, gx1 + 2.0 * cell);
        EXPECT_GT(ey1, gy1 - 1.5 * cell);
        EXPECT_LT(ey1, gy1 + 2.0 * cell);
        // Cell sizes: GDAL keeps the pixel count of the diagonal, the chain the size of the central
        // cell; on these grids both lie within a fifth of each other.
        EXPECT_NEAR(cell / gres, 1.0, 0.2) << cell << " against " << gres;
        std::printf("[  BOUNDS  ] %lld -> %lld: x %.6f..%.6f (GDAL %.6f..%.6f) y %.6f..%.6f (GDAL %.6f..%.6f) cell %.6g "
                    "(GDAL %.6g)\n",
                    static_cast<long long>(c.from), static_cast<long long>(c.to), ex0, ex1, gx0, gx1, ey0, ey1, gy0,
                    gy1, cell, gres);
    }
}

TEST(GridBounds, SpecialLayouts)
{
    chain_services services(bounds_dataset());
    TransformManager manager(services);
    int32_t rows = 0;
    int32_t columns = 0;
    double cell = 0.0;
    grid_extent source{400000, 600000, 5700000, 5900000, 0, 0, bounds_crs_text(32631)};
    grid_extent target;
    target.crs_wkt = bounds_crs_text(4326);
    EXPECT_FALSE(reproject_grid_bounds(manager, target, source, 1, 10, rows, columns, cell));
    EXPECT_FALSE(reproject_grid_bounds(manager, target, source, 10, 1, rows, columns, cell));

    // The same system: samples unchanged, the cell the mean of dx and dy, the far bounds one cell wider.
    grid_extent same;
    same.crs_wkt = source.crs_wkt;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reproject_grid_bounds(manager, same, source, 201, 101, rows, columns, cell));
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(cell, (2000.0 + 1000.0) / 2);
    EXPECT_DOUBLE_EQ(same.x_min, 400000 - 1000 + cell / 2);

    // A grid across the date line into a geographic system runs past 180 degrees.
    grid_extent east{700000, 900000, 5700000, 5800000, 0, 0, bounds_crs_text(32660)};
    grid_extent geographic;
    geographic.crs_wkt = bounds_crs_text(4326);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reproject_grid_bounds(manager, geographic, east, 11, 21, rows, columns, cell));
    testing::internal::GetCapturedStdout();
    EXPECT_LT(geographic.x_min, 180.0);
    EXPECT_GT(geographic.x_max, 180.0);

    // A northern polar stereographic grid into geographic: the global layout.
    grid_extent polar{-1000000, 1000000, -1000000, 1000000, 0, 0, bounds_crs_text(3413)};
    grid_extent global;
    global.crs_wkt = bounds_crs_text(4326);
    ASSERT_TRUE(reproject_grid_bounds(manager, global, polar, 11, 11, rows, columns, cell));
    EXPECT_EQ(columns, 2880);
    EXPECT_EQ(cell, 0.125);
    EXPECT_EQ(global.x_min, -180.0);
    EXPECT_EQ(global.y_max, 90.0);
    EXPECT_EQ(rows, static_cast<int32_t>((90.0 - global.y_min) * 8.0));
    // The corners at (+-1000 km, +-1000 km) from the pole lie near 77.3 degrees north
    // (polar stereographic at 70 degrees true scale, radius sqrt(2) 1000 km).
    EXPECT_NEAR(global.y_min, 77.3, 0.5);
}

} // namespace

namespace {

TEST(SystemHandles, UtmZones)
{
    chain_services services(bounds_dataset());
    TransformManager manager(services);
    struct name_case {
        const char* name;
        bool found;
        int32_t zone;
        int32_t hemisphere;
    } names[] = {{"WGS 84 / UTM zone 31N", true, 31, 1},
                 {"WGS 84 / UTM zone 59S", true, 59, 0},
                 {"UTM 32N", true, 32, 1},
                 {"Zone 12X", true, 12, -1},
                 {"ED50", false, 0, 0},
                 {"abc", false, 0, 0}};
    for (const name_case& c : names) {
        SCOPED_TRACE(c.name);
        wkt_reference_system system(nullptr, std::string("GEOGCS[\"") + c.name +
                                                 "\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                                                 "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
        int32_t zone = -7;
        int32_t hemisphere = -7;
        EXPECT_EQ(utm_zone_from_name(reference_system_handle(&system), zone, hemisphere), c.found);
        EXPECT_EQ(zone, c.found ? c.zone : -7);
        EXPECT_EQ(hemisphere, c.found ? c.hemisphere : -7);
    }
    int32_t zone = 0;
    int32_t hemisphere = 0;
    EXPECT_FALSE(utm_zone_from_name(reference_system_handle(), zone, hemisphere));

    const reference_system_handle ed50 = manager.get_system(bounds_crs_text(4230));
    const reference_system_handle utm = manager.get_system(bounds_crs_text(23031));
    EXPECT_EQ(utm_system_code(bounds_dataset(), ed50, 3.5, 52.0), 23031);
    EXPECT_EQ(utm_system_code(bounds_dataset(), ed50, -6.0, 40.0), 23030); // the border belongs east
    // Latitude 0 asks for the southern zone: ED50 has none there, WGS 84 does.
    EXPECT_EQ(utm_system_code(bounds_dataset(), ed50, 3.5, 0.0), 32731);
    EXPECT_EQ(utm_system_code(bounds_dataset(), utm, 100.0, 10.0), 4230); // projected: its base
    EXPECT_EQ(utm_system_code(bounds_dataset(), reference_system_handle(), 3.5, 52.0), 0);
}

} // namespace
