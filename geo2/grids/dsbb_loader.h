// Surfer binary grids (format "dsbb"): a 56-byte header, then one 32-bit float per cell, rows
// from the south, each row from the west. Header coordinates are degrees for an angular loader.
//
//   OFFSET SIZE  MEANING
//   0      4     identifier, not examined
//   4      2     number of columns nx (uint16, at least 2)
//   6      2     number of rows ny (uint16, at least 2)
//   8      8     x of the first column (float64)
//   16     8     x of the last column
//   24     8     y of the first row
//   32     8     y of the last row
//   40     8     lowest value
//   48     8     highest value
//
// Spacings follow from the extents: (last - first) / (count - 1). When both the lowest and the
// highest value differ from 0 they become the loader's value range (scaled by ex and ey).
#pragma once

#include "geo2/grids/float_grid_loader.h"

namespace Vexlo::geo2 {

class dsbb_loader : public float_grid_loader {
public:
    dsbb_loader();
    void register_format() override;
    std::unique_ptr<grid_loader> create() const override { return copy_loader(*this); }
    bool read_header() override;
    bool columns_ascending() const override { return true; }
    bool rows_ascending() const override { return true; }
};

} // namespace Vexlo::geo2
