// GTX height grids (format "gtx"): a 40-byte header, then one 32-bit float per cell, rows
// from the south, each row from the west. Header in degrees. The prototype masks -88.8888.
//
//   OFFSET SIZE  MEANING
//   0      8     latitude of the first row (float64)
//   8      8     longitude of the first column
//   16     8     latitude spacing
//   24     8     longitude spacing
//   32     4     number of rows (int32, at least 1)
//   36     4     number of columns (int32, at least 1)
//
// Byte order: when either count, read little-endian, exceeds 65535 the whole file is big-endian
// (header and every value). Files whose name holds "vertcon" (else "vcn") store millimetres
// with the opposite sign: their value factors are multiplied by -0.001.
#pragma once

#include "geo2/grids/float_grid_loader.h"

namespace Vexlo::geo2 {

class gtx_loader : public float_grid_loader {
public:
    gtx_loader();
    void register_format() override;
    std::unique_ptr<grid_loader> create() const override { return copy_loader(*this); }
    bool read_header() override;
    bool columns_ascending() const override { return true; }
    bool rows_ascending() const override { return true; }
    void rescale() override;
};

} // namespace Vexlo::geo2
