// NADCON shift grids (format "nadcon", the .las and .los files): fixed-length records of
// NC + 1 32-bit words. The first record is the header (96 bytes used); every following record is
// one grid row from the south: one word that is skipped, then NC floats from the west. Header in
// degrees.
//
//   OFFSET SIZE  MEANING
//   0      56    identification text, not examined
//   56     8     program name, not examined
//   64     4     number of columns NC (int32, at least 1)
//   68     4     number of rows NR (int32, at least 1)
//   72     4     values per node NZ (int32); must be 1
//   76     4     x of the first column (float32)
//   80     4     x spacing
//   84     4     y of the first row
//   88     4     y spacing
//   92     4     angle, not examined
//
// The file name is looked up in the NADCON model directories unless it already names that
// directory.
#pragma once

#include "geo2/grids/float_grid_loader.h"

namespace Vexlo::geo2 {

class nadcon_loader : public float_grid_loader {
public:
    nadcon_loader();
    void register_format() override;
    std::unique_ptr<grid_loader> create() const override { return copy_loader(*this); }
    bool read_header() override;
    bool columns_ascending() const override { return true; }
    bool rows_ascending() const override { return true; }
    void open(const std::string& name) override;
};

} // namespace Vexlo::geo2
