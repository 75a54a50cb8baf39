// Fixtures of the grid-shift tests: the suite's geodetic folders below a temporary common
// documents folder, where the catalogue finds grid files, and a NADCON pair and an OSTN-layout
// easting/northing pair whose shifts are planes, so that the interpolated shift at any point is
// known exactly.
#pragma once

#include "foundation/base/unicode.h"
#include "foundation/system/suite_folders.h"
#include "geo2/grids/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace geodesy_grid_fixtures {

// The suite folders of this process, removed again when the test ends.
class TemporarySuiteFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() / ("geodesy_folders_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        setenv("VEXLO_COMMON_DOCUMENTS_DIR", root_.c_str(), 1);
        CString nadcon;
        CString shift;
        ASSERT_TRUE(GetSuiteFolder(27, "NadCon", nadcon, true, true));
        ASSERT_TRUE(GetSuiteFolder(27, "Shift", shift, true, true));
        nadcon_folder_ = nadcon.GetString();
        shift_folder_ = shift.GetString();
    }
    void TearDown() override
    {
        unsetenv("VEXLO_COMMON_DOCUMENTS_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root_;
    // With a trailing '/'.
    std::string nadcon_folder_;
    std::string shift_folder_;
};

// The suite folders with geo2's shift folder and its extra model folders pointed at the
// temporary "Shift" folder, where a test installs grid files; geo2's settings are restored after.
class ShiftGridFolders : public TemporarySuiteFolders {
protected:
    void SetUp() override
    {
        TemporarySuiteFolders::SetUp();
        directories_ = Vexlo::geo2::settings::directories();
        folders_ = Vexlo::geo2::settings::extra_model_folders();
        Vexlo::geo2::settings::set_directory(2, u"Shift");
        Vexlo::geo2::settings::set_extra_model_folders({::utf8_to_utf16(shift_folder_)});
    }
    void TearDown() override
    {
        Vexlo::geo2::settings::set_directories(directories_);
        Vexlo::geo2::settings::set_extra_model_folders(folders_);
        TemporarySuiteFolders::TearDown();
    }

private:
    Vexlo::geo2::settings::entry_list directories_;
    std::vector<std::u16string> folders_;
};

// One file of a NADCON pair over 100 W..92.75 W and 30 N..35.5 N (30 by 12 nodes, 0.25 by 0.5
// degrees) whose shift is a plane in the node indices (c, r): latitude 0.4 + 0.2 c + 0.5 r
// seconds, longitude (positive west) -1 + 0.8 c - 0.3 r seconds. Returns the path.
inline std::string WritePlaneNadcon(const std::string& path, bool latitude)
{
    const int32_t nc = 30;
    const int32_t nr = 12;
    const int32_t nz = 1;
    const float lattice[4] = {-100.0f, 0.25f, 30.0f, 0.5f};
    const size_t record = 4 * (nc + 1);
    std::vector<char> bytes(record * (nr + 1), 0);
    auto put = [&](size_t at, const void* v) { std::memcpy(&bytes[at], v, 4); }; // little-endian host
    put(64, &nc);
    put(68, &nr);
    put(72, &nz);
    for (int i = 0; i < 4; ++i) {
        put(76 + 4 * i, &lattice[i]);
    }
    for (int r = 0; r < nr; ++r) {
        for (int c = 0; c < nc; ++c) {
            const float v = static_cast<float>(latitude ? 0.4 + 0.2 * c + 0.5 * r : -1.0 + 0.8 * c - 0.3 * r);
            put(record * (r + 1) + 4 + 4 * c, &v);
        }
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The plane pair's shift at a point (degrees): the latitude's and the longitude's, east positive,
// in seconds of arc.
inline void PlaneNadconShift(double longitude, double latitude, double& dlat_seconds, double& dlon_east_seconds)
{
    const double c = (longitude + 100.0) / 0.25;
    const double r = (latitude - 30.0) / 0.5;
    dlat_seconds = 0.4 + 0.2 * c + 0.5 * r;
    dlon_east_seconds = -(-1.0 + 0.8 * c - 0.3 * r);
}

// An easting/northing shift pair in the OSTN layout (".bin": six float32 of xmin, xmax, dx,
// ymin, ymax, dy, then the nodes, rows from the north, each from the west) over easting 300 to
// 500 km and northing 100 to 400 km (11 by 7 nodes, 20 by 50 km), whose shifts (metres) are
// planes, so that the interpolated shift at any point is known exactly. With `by_columns` the
// nodes are stored as the other grid types store them: columns from the east, each from the
// south. Returns the path.
inline double PlaneEastShift(double x, double y) { return 95.0 + 1e-4 * (x - 300000.0) - 2e-5 * (y - 100000.0); }
inline double PlaneNorthShift(double x, double y) { return -81.0 + 3e-5 * (x - 300000.0) + 7e-5 * (y - 100000.0); }

inline std::string WritePlaneEastNorth(const std::string& path, bool easting, bool by_columns = false)
{
    const int nc = 11;
    const int nr = 7;
    std::vector<char> b(24 + 4 * nc * nr);
    const float h[6] = {300000.0f, 500000.0f, 20000.0f, 100000.0f, 400000.0f, 50000.0f};
    std::memcpy(b.data(), h, sizeof h);
    for (int r = 0; r < nr; ++r) {
        for (int c = 0; c < nc; ++c) {
            const double x = 300000.0 + 20000.0 * c;
            const double y = 100000.0 + 50000.0 * r;
            const float v = static_cast<float>(easting ? PlaneEastShift(x, y) : PlaneNorthShift(x, y));
            const int index = by_columns ? (nc - 1 - c) * nr + r : (nr - 1 - r) * nc + c;
            std::memcpy(&b[24 + 4 * static_cast<size_t>(index)], &v, 4);
        }
    }
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    return path;
}

} // namespace geodesy_grid_fixtures
