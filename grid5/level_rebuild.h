// The coarser levels of detail of a grid made again from level 0. Each sounding goes into a cell
// at every level (grid_updater), one partition after another; a writer killed in between leaves
// levels 1-7 holding soundings that level 0 does not, or missing some. Rebuilt, the cell (i, j)
// at level L is the aggregate of the 2 x 2 cells under it at level L - 1 (count and sums added,
// minimum and maximum taken, the newest time kept), level after level.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::Grid5 {

class grid;

// Rebuilds levels 1-7 of every layer of a grid open for writing from its level 0: every coarser
// partition that exists, or that lies over a finer one, is written whole (a coarser partition
// over no finer one ends with empty cells). Partitions of a kind other than their layer's
// configuration, and those over a finer partition that cannot be read, are left alone. False,
// with `why`, when a partition cannot be written (the file refuses the write).
bool rebuild_coarser_levels(grid& g, std::string& why);

} // namespace Vexlo::Grid5
