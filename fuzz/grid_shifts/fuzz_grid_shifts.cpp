// Grid shift operations over grid files: the first byte picks the operation (geoid heights from
// a GTX file, bilinear or spline; position shifts from an NTv2 file or an east-north pair read
// twice from the one file; spline or bilinear), the rest is the file. Each operation built on
// what its loaders accepted shifts points at the corners, middles and cell edges of every grid
// it holds, outside them and at values that are no numbers, forward and back, then does the same
// through a copy that shares the grid.
#include "../grid_formats/scratch_file.h"

#include "geo2/grids/grid_shift_operation.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace fuzz_grid_shifts {

using namespace Vexlo::geo2;

void collect(const bounded_shift& s, std::vector<point3>& points)
{
    const double x0 = s.x_minimum();
    const double x1 = s.x_maximum();
    const double y0 = s.y_minimum();
    const double y1 = s.y_maximum();
    const double xm = (x0 + x1) / 2.0;
    const double ym = (y0 + y1) / 2.0;
    for (const point3& p : {point3{x0, y0, 1.0}, point3{x1, y1, 1.0}, point3{x0, y1, 1.0}, point3{x1, y0, 1.0},
                            point3{xm, ym, 1.0}, point3{xm, y0, 1.0}, point3{x1 + (x1 - x0), ym, 1.0},
                            point3{x0 + (x1 - x0) / 3.0, y0 + (y1 - y0) / 7.0, 1.0}}) {
        points.push_back(p);
    }
    for (const auto& child : s.children()) {
        collect(*child, points);
    }
}

void exercise(operation& op, const std::vector<point3>& points, uint16_t kind)
{
    position_item p("", kind, point3{});
    for (const point3& q : points) {
        p.point = q;
        const point3 forward = op.forward(p).point;
        p.point = forward;
        op.inverse(p);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_grid_shifts;
    if (size < 1) {
        return 0;
    }
    const std::string& file = fuzz_scratch::write(data + 1, size - 1);
    const int choice = data[0] % 4;
    const int32_t interpolation = (data[0] & 0x80) ? 1 : 0;
    const std::array<double, 3> unit_scale{1.0, 1.0, 1.0};
    std::unique_ptr<grid_shift_operation> op;
    uint16_t kind = kind_geographic_radians;
    if (choice == 0 || choice == 1) {
        op = std::make_unique<grid_height_operation>(0x0212, choice, 0, "gtx", unit_scale, 0.0, file);
    } else if (choice == 2) {
        op = std::make_unique<grid_position_operation>(0x0212, interpolation, 0, "ntv2", unit_scale, 0.0, file, "");
    } else {
        op = std::make_unique<grid_position_operation>(0x1014, interpolation, 0, "eednnd", std::array{-1.0, -1.0, -1.0},
                                                       0.0, file, file);
        kind = kind_projected_metres;
    }
    std::vector<point3> points;
    for (const auto& top : op->shifts().shifts()) {
        collect(*top, points);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    points.push_back({nan, 0.5, 0.0});
    points.push_back({1e300, -1e300, 0.0});
    points.push_back({0.01, 0.01, 0.0});
    exercise(*op, points, kind);
    op->set_cell_edge(1);
    exercise(*op, points, kind);
    const std::unique_ptr<operation> copy = op->clone();
    exercise(*copy, points, kind);
    return 0;
}
