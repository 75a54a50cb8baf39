// Projected shift or height grids (format "eednnd"): a 24-byte header of six 32-bit floats,
// then one float per cell, rows from the north, each row from the west. The header is in the
// grid's own units (degrees when the loader is angular). The prototype masks grid_mask_value.
// The same grids stored by columns (format "eednnd_columns", the projection correction grids of
// shift type 13): the cells column by column from the east, each column from the south.
//
//   OFFSET SIZE  MEANING
//   0      4     easting minimum (float32)
//   4      4     easting maximum
//   8      4     easting spacing
//   12     4     northing minimum
//   16     4     northing maximum
//   20     4     northing spacing
#pragma once

#include "geo2/grids/float_grid_loader.h"

namespace Vexlo::geo2 {

class east_north_loader : public float_grid_loader {
public:
    east_north_loader();
    void register_format() override;
    std::unique_ptr<grid_loader> create() const override { return copy_loader(*this); }
    bool read_header() override;
    bool columns_ascending() const override { return true; }
    bool rows_ascending() const override { return false; }
};

class east_north_columns_loader : public east_north_loader {
public:
    void register_format() override;
    std::unique_ptr<grid_loader> create() const override { return copy_loader(*this); }
    bool columns_ascending() const override { return false; }
    bool rows_ascending() const override { return true; }
    bool stored_by_columns() const override { return true; }
};

} // namespace Vexlo::geo2
