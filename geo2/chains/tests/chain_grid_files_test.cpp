// Grid files that cannot be used, through a chain: NRCan's NTv1 grid of NAD27 to NAD83 (EPSG 1312,
// "NTv1_0.gsb") written by Python's struct, once whole (3 x 3 nodes, applied as PROJ's hgridshift
// applies it) and once for each way of being malformed. A malformed grid fails its points, and the
// chain's error text names the file and what is wrong with it.
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"
#include "foundation/base/unicode.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_PROJ_API
#include "geo2/epsg/tests/proj_api_oracle.h"
#endif

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace chain_grid_files_test {

// Writes NTv1_0.gsb into the folder: 3 x 3 nodes over 112..100 W, 50..56 N, big-endian, 12 header
// records of 16 bytes (label, value), then per node the latitude and longitude shifts (arc-seconds,
// longitude positive west), rows from the south, each row from the east. `flaw` spoils one part.
const char* const writer = R"py(
import math, os, struct, sys
folder, flaw = sys.argv[1], sys.argv[2]
south, north, east_w, west_w, lat_step, lon_step = 50.0, 56.0, 100.0, 112.0, 3.0, 6.0
count = 12
if flaw == 'count': count = 13
if flaw == 'bounds': south, north = 56.0, 50.0
if flaw == 'step': lon_step = 0.0
if flaw == 'nan_step': lat_step = float('nan')
def rec(label, value):
    return label.ljust(8).encode('ascii') + value
out = rec('HEADER', struct.pack('>i', count) + bytes(4))
for label, v in (('S LAT', south), ('N LAT', north), ('E LONG', east_w), ('W LONG', west_w),
                 ('N GRID', lat_step), ('W GRID', lon_step)):
    out += rec(label, struct.pack('>d', v))
for label, text in (('TYPE', 'SECONDS'), ('FROM', 'NAD27'), ('TO', 'NAD83'), ('VERSION', 'NTV1.0'), ('', '')):
    out += rec(label, text.ljust(8).encode('ascii'))
nodes = b''
for r in range(3):
    for k in range(3):
        c = 2 - k
        lat = 0.4 + 0.05 * c - 0.03 * r + 0.01 * c * r
        lon = -(3.1 + 0.07 * c + 0.02 * r - 0.015 * c * r)
        if flaw == 'nan_values' and r == 1: lat, lon = math.nan, math.nan
        nodes += struct.pack('>2d', lat, lon)
if flaw == 'short': nodes = nodes[:-16]
with open(os.path.join(folder, 'NTv1_0.gsb'), 'wb') as f:
    f.write(out + nodes)
)py";

// A model folder of its own for each grid (the grid caches go by file name), searched first.
class grid_folder {
public:
    explicit grid_folder(const std::string& flaw)
        : folder_(std::filesystem::temp_directory_path() /
                  ("vexlo_chain_grid_files_" + std::to_string(::getpid()) + "_" + flaw))
    {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        const oracle::TempFile script(".py", writer);
        oracle::run("'" + oracle::interpreter() + "' '" + script.path() + "' '" + folder_.string() + "' " + flaw,
                    written_);
        settings::set_directory(2, u"Shift");
        std::vector<std::u16string> folders{utf8_to_utf16(folder_.string())};
        for (const std::u16string& f : proj_data_folders()) {
            folders.push_back(f);
        }
        settings::set_extra_model_folders(folders);
    }
    ~grid_folder()
    {
        settings::set_extra_model_folders(proj_data_folders());
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    grid_folder(const grid_folder&) = delete;
    grid_folder& operator=(const grid_folder&) = delete;
    bool written() const { return written_; }
    std::string file() const { return (folder_ / "NTv1_0.gsb").string(); }

private:
    std::filesystem::path folder_;
    bool written_ = false;
};

// PROJ's hgridshift of a point (degrees) on the grid file.
bool hgridshift(const std::string& file, double& lon, double& lat)
{
#if VEXLO_HAVE_PROJ_API
    const proj_api_oracle::pj_ptr shift(
        proj_create(proj_api_oracle::context(), ("+proj=hgridshift +grids=" + file).c_str()));
    if (!shift) {
        return false;
    }
    const PJ_COORD r = proj_trans(shift.get(), PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, HUGE_VAL));
    lon = proj_todeg(r.xy.x);
    lat = proj_todeg(r.xy.y);
    return r.xy.x != HUGE_VAL && std::isfinite(r.xy.x);
#else
    (void)file, (void)lon, (void)lat;
    return false;
#endif
}

bool proj_present()
{
#if VEXLO_HAVE_PROJ_API
    return vexlo_test::oracle_present(true, "PROJ's C API (package libproj-dev)") && proj_api_oracle::present();
#else
    return vexlo_test::oracle_present(false, "PROJ's C API (package libproj-dev)");
#endif
}

// The small whole grid is applied where it covers the point, as PROJ applies it.
TEST(ChainGridFiles, SmallNtv1GridIsApplied)
{
    VEXLO_REQUIRE_PYTHON();
    VEXLO_REQUIRE_ORACLE(proj_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    const grid_folder grid("whole");
    ASSERT_TRUE(grid.written());
    const wkt_reference_system nad27(&chains_test::dataset(), chains_test::crs_text(4267));
    const wkt_reference_system nad83(&chains_test::dataset(), chains_test::crs_text(4269));
    wkt_transformation_chain chain(&chains_test::dataset(), nad27, nad83);
    ASSERT_TRUE(chain.built()) << chain.status_text();
    for (const auto& [lon, lat] : {std::pair<double, double>{-104.25, 51.6}, {-110.5, 55.1}, {-106.0, 53.0}}) {
        SCOPED_TRACE(std::to_string(lon) + " " + std::to_string(lat));
        double x = lon;
        double y = lat;
        ASSERT_TRUE(chain.transform_point(x, y)) << chain.status_text() << " " << chain.error_text();
        EXPECT_EQ(chain.last_area_operation(), 1312);
        double ex = lon;
        double ey = lat;
        ASSERT_TRUE(hgridshift(grid.file(), ex, ey));
        EXPECT_NEAR(x, ex, 1e-8); // about 1 mm
        EXPECT_NEAR(y, ey, 1e-8);
        EXPECT_GT(std::fabs(x - lon), 2.0 / 3600); // the grid's few arc-seconds were applied
    }
    EXPECT_EQ(chain.error_text(), "");
}

// Each malformed grid fails the point (it lies in the grid's area; no other operation of the pair
// is installed there) and the chain's error text names the file and the fault; a grid without
// values at a point names that point.
TEST(ChainGridFiles, MalformedNtv1GridsAreNamed)
{
    VEXLO_REQUIRE_PYTHON();
    struct flaw_case {
        const char* flaw;
        const char* reason;
    };
    for (const flaw_case& c : {flaw_case{"count", "its header record count is 13 (big-endian), neither NTv1's 12 nor NTv2's 11"},
                               flaw_case{"bounds", "are not finite and ordered"},
                               flaw_case{"step", "are not finite and non-zero"},
                               flaw_case{"nan_step", "are not finite and non-zero"},
                               flaw_case{"short", "does not fit the file"},
                               flaw_case{"nan_values", "gives no finite shift at longitude"}}) {
        SCOPED_TRACE(c.flaw);
        const grid_folder grid(c.flaw);
        ASSERT_TRUE(grid.written());
        const wkt_reference_system nad27(&chains_test::dataset(), chains_test::crs_text(4267));
        const wkt_reference_system nad83(&chains_test::dataset(), chains_test::crs_text(4269));
        wkt_transformation_chain chain(&chains_test::dataset(), nad27, nad83);
        ASSERT_TRUE(chain.built()) << chain.status_text();
        double x = -106.0;
        double y = 54.5; // in the row of the grid that the NaN values spoil
        EXPECT_FALSE(chain.transform_point(x, y));
        EXPECT_EQ(chain.status_code(), 3);
        EXPECT_EQ(x, -106.0);
        const std::string error = chain.error_text();
        EXPECT_NE(error.find("EPSG operation 1312"), std::string::npos) << error;
        EXPECT_NE(error.find("NTv1_0.gsb"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A second point gets its own text: the same fault of the file (it names no point), or
        // the values at its own position.
        double x2 = -105.0;
        double y2 = 54.0;
        EXPECT_FALSE(chain.transform_point(x2, y2));
        if (std::string(c.flaw) == "nan_values") {
            EXPECT_NE(chain.error_text().find("at longitude -105, latitude 54 inside its grid"), std::string::npos)
                << chain.error_text();
            EXPECT_EQ(chain.error_text().find("-106"), std::string::npos) << chain.error_text();
        } else {
            EXPECT_EQ(chain.error_text(), error);
        }
    }
}

} // namespace chain_grid_files_test
