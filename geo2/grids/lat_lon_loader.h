// Geographic grids (format "lldlld"): a 24-byte header of six 32-bit floats in arc-seconds,
// then one float per cell, rows from the north, each row from the west. The prototype masks
// grid_mask_value.
//
//   OFFSET SIZE  MEANING
//   0      4     latitude minimum (float32, arc-seconds)
//   4      4     latitude maximum
//   8      4     latitude spacing
//   12     4     longitude minimum
//   16     4     longitude maximum
//   20     4     longitude spacing
#pragma once

#include "geo2/grids/float_grid_loader.h"

namespace Vexlo::geo2 {

class lat_lon_loader : public float_grid_loader {
public:
    lat_lon_loader();
    void register_format() override;
    std::unique_ptr<grid_loader> create() const override { return copy_loader(*this); }
    bool read_header() override;
    bool columns_ascending() const override { return true; }
    bool rows_ascending() const override { return false; }
};

} // namespace Vexlo::geo2
