#include "recording/grid5_writer/layer_thickness.h"

#include "grid5/cell_access.h"
#include "grid5/cell_data.h"
#include "grid5/cell_geometry.h"
#include "grid5/grid.h"
#include "grid5/grid_crs_transform.h"

#include <chrono>
#include <cstdio>
#include <limits>

namespace Vexlo::Dredging {

using namespace Vexlo::Grid5;

CLayerThickness::CLayerThickness(grid& g, const grid_crs_transform& transform) : Grid(g), Transform(transform) {}

CLayerThickness::~CLayerThickness()
{
    Layer.reset();
    Entries.clear();
}

double CLayerThickness::now() const
{
    if (clock != nullptr) {
        return clock();
    }
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

LayerCellKey CLayerThickness::MakeCellKey(double x, double y) const
{
    LayerCellKey key;
    double gx = x;
    double gy = y;
    if (Grid.extent().geo != 0 && !Transform.transform_point(x, y, gx, gy)) {
        // A position that cannot be converted is off the grid: it never borrows the cell at the
        // converted origin.
        return key;
    }
    partition_keys keys;
    cell_index cell;
    const point2 p{{gx, gy}};
    if (!point_to_cell(Grid, 0, p, keys) || !cell_in_partition(Grid, 0, keys, p, cell)) {
        return key;
    }
    key.CellX = keys.column;
    key.CellY = keys.row;
    key.InnerX = cell.i;
    key.InnerY = cell.j;
    key.GridX = gx;
    key.GridY = gy;
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", key.InnerX, key.InnerY, key.CellX, key.CellY);
    key.Text = text;
    return key;
}

double CLayerThickness::ReadCellLevel(const LayerCellKey& key) const
{
    if (!Grid.is_open() || !Layer) {
        return 0.0;
    }
    constexpr double lowest = -std::numeric_limits<double>::max();
    if (!key.placed()) {
        return lowest;
    }
    surface_grid_cell_data data(Layer, 1);
    for (int32_t level = 0; level <= 2; ++level) {
        // The cell holding the position at this level (the level-0 indices address level 0 only).
        partition_keys keys{key.CellX, key.CellY};
        cell_index cell{key.InnerX, key.InnerY};
        if (level > 0) {
            const point2 p{{key.GridX, key.GridY}};
            if (!point_to_cell(Grid, level, p, keys) || !cell_in_partition(Grid, level, keys, p, cell)) {
                continue;
            }
        }
        grid_reader reader(Grid, LayerIndex, level);
        data.clear();
        if (reader.read(keys, cell, data) && data.buffer() != nullptr && Layer->record_size() > 0 &&
            (data.get_int_attribute(key_flags, 0, 0) & 1u) != 0) {
            const uint32_t n = data.get_uint32_attribute(key_count, 0, 0);
            const double s = data.get_double_attribute(key_sigma_x, 0, 0.0);
            return s / static_cast<double>(n > 1 ? n : 1u);
        }
    }
    return lowest;
}

void CLayerThickness::Update(const Vexlo::MbeResult::sXYZData* points, int64_t count, int32_t layer_index)
{
    if (!Grid.is_open()) {
        return;
    }
    if (layer_index != LayerIndex) {
        Entries.clear();
        LayerIndex = layer_index;
        Layer = Grid.cell_configuration(layer_index);
        if (!Grid.has_layer(layer_index) || !Layer) {
            LayerIndex = -1;
            Layer.reset();
            return;
        }
    }
    if (LayerIndex < 0 || points == nullptr) {
        return;
    }
    const double t = now();
    for (int64_t i = 0; i < count; ++i) {
        const LayerCellKey key = MakeCellKey(points[i].x, points[i].y);
        if (!key.placed()) {
            continue;
        }
        if (auto found = Entries.find(key.Text); found != Entries.end()) {
            found->second.Time = t;
            continue;
        }
        const double level = ReadCellLevel(key);
        if (level == -std::numeric_limits<double>::max()) {
            continue;
        }
        Entries.emplace(key.Text, LayerCellEntry{t, level, key});
    }
}

double CLayerThickness::GetThickness(double x, double y, double level)
{
    if (!Grid.is_open()) {
        return 0.0;
    }
    const LayerCellKey key = MakeCellKey(x, y);
    if (!key.placed()) {
        return 0.0;
    }
    const auto found = Entries.find(key.Text);
    if (found == Entries.end()) {
        return 0.0;
    }
    const double d = found->second.Level - level;
    return d < 0.0 ? 0.0 : d;
}

bool CLayerThickness::Purge(double age)
{
    const double t = now();
    bool removed = false;
    for (auto it = Entries.begin(); it != Entries.end();) {
        if (it->second.Time + age < t) {
            it = Entries.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

} // namespace Vexlo::Dredging
