// The coarser levels of detail of a grid made again from level 0. Each sounding goes into a cell
// at every level (grid_updater), one partition after another; a writer killed in between leaves
// levels 1-7 holding soundings that level 0 does not, or missing some. Rebuilt, the cell (i, j)
// at level L is the aggregate of the 2 x 2 cells under it at level L - 1 (count and sums added,
// minimum and maximum taken, the newest time kept), level after level.
#pragma once

#include "grid5/cell_geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Grid5 {

class grid;

// A level-0 cell that a rebuild emptied: it held values that no soundings give (why, as
// surface_grid_cell_data::impossible_values names them), what a power loss leaves of a cell
// record torn between two disk pages.
struct emptied_cell {
    int32_t layer = 0;
    int32_t discriminator = 0;
    partition_keys keys;
    cell_index cell;
    std::string why;
};

// What a rebuild found level 1 holding that level 0 under it no longer holds: the level-1 cells
// that held data over four level-0 cells holding none, or more soundings than those hold
// together, and those soundings (where the layer's configuration has a "Count"; 0 otherwise).
// Level-0 cells lost to a power loss, or never saved by a writer killed after it saved the
// coarser cells over them, show here; levels that only lagged behind level 0 lose nothing.
// `emptied` lists the level-0 cells the rebuild emptied first: what they held is lost, and counts
// among the cells and soundings above where level 1 held it.
struct level_losses {
    int64_t cells = 0;
    int64_t soundings = 0;
    std::vector<emptied_cell> emptied;
};

// Rebuilds levels 1-7 of every layer of a grid open for writing from its level 0: every coarser
// partition that exists, or that lies over a finer one, is written whole (a coarser partition
// over no finer one ends with empty cells). First, each level-0 cell whose values no soundings
// give is emptied in its partition, which is written back: nothing is added to it, and the
// levels above agree with level 0 without it. Partitions of a kind other than their layer's
// configuration, and those over a finer partition that cannot be read, are left alone. False,
// with `why`, when a partition cannot be written (the file refuses the write). `losses` receives
// what level 1 held beyond level 0 before it was rebuilt, over every layer, and the cells emptied.
bool rebuild_coarser_levels(grid& g, std::string& why, level_losses& losses);

} // namespace Vexlo::Grid5
