// NRCan geoid grids (format "nrcan"): an 80-byte header, then one 32-bit signed integer per
// cell, rows from the north, each row from the west. Header in arc-seconds.
//
//   OFFSET SIZE  MEANING
//   0      4     south limit (int32, arc-seconds)
//   4      4     north limit
//   8      4     west limit
//   12     4     east limit
//   16     2     latitude spacing (uint16, arc-seconds)
//   18     2     longitude spacing
//   20     2     not examined
//   22     2     must be 1 (int16)
//   24     8     value factor (float64): stored = value * factor
//   32     2     value size (int16); must be 4
//   34     6     not examined
//   40     2     must be 0 (int16)
//   42     6     not examined
//   48     2     must be 1 (int16)
//   50     30    not examined
//
// A non-zero value factor makes the value scale 1 / factor and the mask value factor * 9999, so
// the stored empty marker is caught before scaling.
#pragma once

#include "geo2/grids/float_grid_loader.h"

namespace Vexlo::geo2 {

class nrcan_loader : public int_grid_loader {
public:
    nrcan_loader();
    void register_format() override;
    std::unique_ptr<grid_loader> create() const override { return copy_loader(*this); }
    bool read_header() override;
    bool columns_ascending() const override { return true; }
    bool rows_ascending() const override { return false; }
};

} // namespace Vexlo::geo2
