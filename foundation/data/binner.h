// Gathers scattered points into the square cells of a regular grid, one value per cell.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

// One cell of the result.
struct sBinCell {
    double centre_x;
    double centre_y;
    double position_x; // the point that set the value, or the mean of all points (mode 2)
    double position_y;
    double value;      // minimum, maximum, or sum of inverse-distance shares
    int32_t tag;       // tag of the point that set the value (mode 2: the last point)
    int32_t count;     // points that reached the cell
};

// Combine modes: 0 keeps the minimum, 1 the maximum, 2 distributes each value over the
// neighbouring cells by inverse distance; any other mode keeps the first point and counts.
// Spread (mode 2 only; other modes use 1): 1 the own cell, 2 plus the four edge neighbours,
// 3 plus all eight neighbours; any other spread bins nothing.
class CBinner {
public:
    // The origin is the centre of cell (0, 0).
    CBinner(double origin_x, double origin_y, double cell_size, int32_t combine_mode, int32_t spread);
    virtual ~CBinner() = default;
    CBinner(const CBinner&) = delete;
    CBinner& operator=(const CBinner&) = delete;

    // Bins one point; returns the number of cells that received a share of it.
    int32_t Add(double x, double y, double value, int32_t tag);
    // The cells in key order (x index, then y index, each as an unsigned 32-bit number).
    void GetCells(std::vector<sBinCell>& cells) const;

    int32_t GetPointCount() const { return m_point_count; }

    // Cell index of a coordinate: truncation, minus one for a negative offset.
    static int32_t CellIndex(double offset, double cell_size);
    static uint64_t CellKey(int32_t ix, int32_t iy)
    {
        return (uint64_t(uint32_t(ix)) << 32) | uint64_t(uint32_t(iy));
    }

private:
    struct Target {
        double share;
        double weight;
        uint64_t key;
        int32_t ix;
        int32_t iy;
        double centre_x;
        double centre_y;
    };

    void ComputeTargets(double x, double y, double value, bool moved, int32_t ix, int32_t iy);
    void AddTarget(int32_t ix, int32_t iy);

    int32_t m_mode;
    int32_t m_spread;
    double m_grid_x;
    double m_grid_y;
    double m_cell_size;
    std::map<uint64_t, sBinCell> m_cells;
    uint64_t m_last_key = 0;
    int32_t m_point_count = 0;
    std::vector<Target> m_targets;
};
