// The thickness of the layer between a dredge head and the surveyed surface: a small cache of
// the level-0 cells of the dynamic surface grid that recent soundings touched, each with the
// cell's mean read once from the grid and the time it was last touched. The thickness at a
// position is the cached mean of its cell minus the head's level, never negative.
//
// Runs on the grid writer's thread; takes no lock.
#pragma once

#include "grid5/cell_configuration.h"

#include "recording/mberesult/mbe_ping.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Vexlo::Grid5 {
class grid;
class grid_crs_transform;
} // namespace Vexlo::Grid5

namespace Vexlo::Dredging {

struct LayerCellKey {
    // "<InnerX>,<InnerY>,<CellX>,<CellY>", or "???" for a position the grid cannot place.
    std::string Text = "???";
    int32_t CellX = 0;
    int32_t CellY = 0;
    int32_t InnerX = 0;
    int32_t InnerY = 0;
    // The position in grid coordinates, from which the coarser levels' cells are found.
    double GridX = 0.0;
    double GridY = 0.0;
    bool placed() const { return Text != "???"; }
};

struct LayerCellEntry {
    double Time = 0.0;  // Unix seconds (UTC) of the last touch
    double Level = 0.0; // mean surface value of the cell when the entry was made
    LayerCellKey Key;
};

class CLayerThickness {
public:
    CLayerThickness(Vexlo::Grid5::grid& grid, const Vexlo::Grid5::grid_crs_transform& transform);
    virtual ~CLayerThickness();
    CLayerThickness(const CLayerThickness&) = delete;
    CLayerThickness& operator=(const CLayerThickness&) = delete;

    // Renews the entries of the cells under the points (x, y of each) of one ping for the layer
    // with id `layer_index`; another layer empties the cache first.
    void Update(const Vexlo::MbeResult::sXYZData* points, int64_t count, int32_t layer_index);
    // Cached mean minus level, at least 0; 0 for a cell not in the cache or off the grid.
    double GetThickness(double x, double y, double level);
    // Removes the entries not touched within `age` seconds; true when any was removed.
    bool Purge(double age);
    LayerCellKey MakeCellKey(double x, double y) const;
    // The cell's mean ("SigmaX" / max("Count", 1)) at the finest of levels 0..2 that holds it;
    // the lowest finite double when none does; 0 when the grid is closed or there is no layer.
    double ReadCellLevel(const LayerCellKey& key) const;

    const std::map<std::string, LayerCellEntry>& entries() const { return Entries; }
    int32_t layer_index() const { return LayerIndex; }
    // The clock of Update and Purge (Unix seconds); the current UTC time unless set.
    double (*clock)() = nullptr;

private:
    double now() const;

    std::map<std::string, LayerCellEntry> Entries;
    Vexlo::Grid5::grid& Grid;
    const Vexlo::Grid5::grid_crs_transform& Transform;
    int32_t LayerIndex = -1;
    std::shared_ptr<Vexlo::Grid5::grid_cell_configuration> Layer;
};

} // namespace Vexlo::Dredging
