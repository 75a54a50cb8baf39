// The grid's coordinate holder: converts sounding positions into the grid's coordinate system
// when the grid carries one (its geo flag).
//
// The conversion itself is the geodesy library's coordinate transform between the survey's
// system and the grid's; the holder reaches it through `grid_position_transform`, made by a
// factory from the grid's coordinate-system text (WKT). The factory answers null when the text
// cannot be read into a transform; the holder then stays not ready and refuses to convert.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Vexlo::Grid5 {

class grid;

class grid_position_transform {
public:
    virtual ~grid_position_transform() = default;
    // Source and target systems are both set.
    virtual bool usable() const = 0;
    // Converts one point in place; false when the conversion failed.
    virtual bool transform_point(double& x, double& y, double& z) = 0;
};

using grid_transform_factory = std::function<std::unique_ptr<grid_position_transform>(const std::string& wkt)>;

class grid_crs_transform {
public:
    // Reads the grid's coordinate-system text through the factory (none: not ready).
    grid_crs_transform(const grid& owner, const grid_transform_factory& factory);
    virtual ~grid_crs_transform() = default;
    grid_crs_transform(const grid_crs_transform&) = delete;
    grid_crs_transform& operator=(const grid_crs_transform&) = delete;

    // Not ready: false, outputs untouched. Geo flag clear: the inputs, true. Otherwise the
    // converted position, or false when the transform is not usable or fails.
    bool transform_point(double x, double y, double& out_x, double& out_y) const;
    bool ready() const { return ready_; }

private:
    const grid& grid_;
    std::unique_ptr<grid_position_transform> transform_;
    bool ready_ = false;
};

} // namespace Vexlo::Grid5
