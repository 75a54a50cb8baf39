// Grid-shift file sets of the classic geodesy:
//   - `CNadconGridPair`: a NADCON pair (".las" latitude, ".los" longitude shifts, arc-seconds)
//     held in memory; also the correction of a HARN datum's ellipsoid;
//   - `CNtv2GridSet`: an NTv2 ".gsb" file applied through the geo2 grid library;
//   - `CShiftGridPair`: an easting and a northing shift grid (".bin"), read once into memory.
// Paths given here are already resolved (the catalogue and folder look-up finds them). Every
// look-up reports failure by its result and leaves the coordinates unchanged; every inverse
// iteration has a bound and fails when it does not converge.
#pragma once

#include "geodesy/core/ellipsoid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {
class grid_position_operation;
}

class CNadconGridPair final : public CGeographicCorrection {
public:
    // Header of either file (the first 96 bytes of record 0).
    struct Header {
        int32_t nc = 0;
        int32_t nr = 0;
        int32_t nz = 0;
        float xmin = 0;
        float dx = 0;
        float ymin = 0;
        float dy = 0;
        float angle = 0;
    };

    // `kind` is the catalogue type (2 NADCON shift, 3 HARN). A pair that cannot be read (missing
    // file, differing headers, counts out of range, a file shorter than its grid) is unusable
    // (kind -1) and `Error` says why.
    CNadconGridPair(const std::string& las_path, const std::string& los_path, int32_t kind);
    int32_t Kind() const override { return kind_; }
    const std::string& Error() const { return error_; }
    const Header& GetHeader() const { return header_; }

    // Latitude and longitude in radians, changed only on success.
    bool Forward(double& latitude, double& longitude) override;
    bool Inverse(double& latitude, double& longitude) override;
    // Degrees: x longitude (east positive), y latitude; direction 0 forward, 1 inverse.
    bool Interpolate(double& x, double& y) const;
    bool Solve(double& x, double& y, int direction) const;

private:
    bool Radians(double& latitude, double& longitude, int direction) const;

    int32_t kind_ = -1;
    std::string error_;
    Header header_;
    double xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0, xmax_m360_ = 0, xmin_p360_ = 0, margin_x_ = 0, margin_y_ = 0;
    std::vector<float> lat_; // nr rows of nc, south to north, west to east
    std::vector<float> lon_;
};

class CShiftGridPair {
public:
    // Files base + "E" + extension and base + "N" + extension are the caller's: pass both paths.
    CShiftGridPair(const std::string& easting_path, const std::string& northing_path, double no_data,
                   int32_t shift_type);
    int32_t Kind() const { return kind_; }
    const std::string& Error() const { return error_; }
    bool Forward(double& easting, double& northing) const;
    bool Inverse(double& easting, double& northing) const;
    // Component 1 easting, 2 northing; 0 for another component or a node beyond the data.
    double ReadValue(int component, int64_t column, int64_t row) const;
    int64_t Columns() const { return ncols_; }
    int64_t Rows() const { return nrows_; }

private:
    int32_t kind_ = -1;
    std::string error_;
    bool rows_from_north_ = false;
    double no_data_ = -999.0;
    double xmin_ = 0, xmax_ = 0, dx_ = 0, ymin_ = 0, ymax_ = 0, dy_ = 0;
    int64_t ncols_ = 0, nrows_ = 0;
    std::vector<float> east_;
    std::vector<float> north_;
};

class CNtv2GridSet {
public:
    explicit CNtv2GridSet(const std::string& path);
    ~CNtv2GridSet();
    CNtv2GridSet(const CNtv2GridSet&) = delete;
    CNtv2GridSet& operator=(const CNtv2GridSet&) = delete;
    int32_t Kind() const { return kind_; }
    // Radians. A point outside every grid: false. The inverse iterates to 1.6e-10 rad, at most
    // 20 steps.
    bool Forward(double& latitude, double& longitude) const;
    bool Inverse(double& latitude, double& longitude) const;
    bool MatchesSource(const sDatumEllipsoid& e) const;
    bool MatchesTarget(const sDatumEllipsoid& e) const;
    void Reset();

private:
    // A point the grid serves whose shift gives the point (radians) that lies outside the grid,
    // the estimate the inverse iteration starts from; false when there is none.
    bool StartInside(double& latitude, double& longitude) const;
    int32_t kind_ = -1;
    std::unique_ptr<Vexlo::geo2::grid_position_operation> operation_;
};
