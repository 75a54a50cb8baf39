/*
 * Gathers points with a value and a tag into the cells of a square grid. Add() finds the cell of a
 * point, ComputeTargets() decides which cells share its value and with what weight, and Add() then
 * merges the shares into m_cells by mode: smallest value, largest value, or sum with averaged
 * position. The target list is kept between calls, so successive points in one cell reuse it.
 */
#include "foundation/data/binner.h"

#include <cfloat>
#include <cmath>
#include <limits>

// The half-cell shift puts a cell centre on the origin: with origin 0 and size 10, cell 0 spans -5
// to 5. Spreading applies to mode 2 only; other modes get one cell.
CBinner::CBinner(double origin_x, double origin_y, double cell_size, int32_t combine_mode, int32_t spread)
    : m_mode(combine_mode),
      m_spread(combine_mode == 2 || spread == 1 ? spread : 1),
      m_grid_x(origin_x - cell_size * 0.5),
      m_grid_y(origin_y - cell_size * 0.5),
      m_cell_size(cell_size)
{
}

int32_t CBinner::CellIndex(double offset, double cell_size)
{
    const double q = std::trunc(offset / cell_size);
    // A NaN or a coordinate far outside the grid is clamped to the outermost index instead of
    // an undefined conversion.
    int32_t index = 0;
    if (q >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        index = std::numeric_limits<int32_t>::max();
    } else if (q <= static_cast<double>(std::numeric_limits<int32_t>::min()) + 1.0) {
        // The limit is one above the minimum because the return below may still subtract 1. That
        // step is needed as truncation takes both -0.5 and 0.5 to 0; the first must give -1.
        index = std::numeric_limits<int32_t>::min() + 1;
    } else if (q == q) {
        index = static_cast<int32_t>(q);
    }
    return offset < 0.0 ? index - 1 : index;
}

void CBinner::AddTarget(int32_t ix, int32_t iy)
{
    Target t{};
    t.key = CellKey(ix, iy);
    t.ix = ix;
    t.iy = iy;
    t.centre_x = ix * m_cell_size + (m_cell_size * 0.5 + m_grid_x);
    t.centre_y = iy * m_cell_size + (m_cell_size * 0.5 + m_grid_y);
    m_targets.push_back(t);
}

void CBinner::ComputeTargets(double x, double y, double value, bool moved, int32_t i, int32_t j)
{
    if (moved) {
        m_targets.clear();
        // Neighbour indices wrap as 32-bit numbers, like the cell keys they form.
        const auto plus = [](int32_t a, int32_t d) { return static_cast<int32_t>(uint32_t(a) + uint32_t(d)); };
        // The cases build on each other: 3 yields nine cells, 2 yields five and 1 just the point's
        // own. Other spreads yield none, and Add() then stores nothing.
        switch (m_spread) {
        case 3:
            AddTarget(plus(i, -1), plus(j, -1));
            AddTarget(plus(i, 1), plus(j, 1));
            AddTarget(plus(i, 1), plus(j, -1));
            AddTarget(plus(i, -1), plus(j, 1));
            [[fallthrough]];
        case 2:
            AddTarget(plus(i, -1), j);
            AddTarget(i, plus(j, 1));
            AddTarget(plus(i, 1), j);
            AddTarget(i, plus(j, -1));
            [[fallthrough]];
        case 1:
            AddTarget(i, j);
            break;
        default:
            break;
        }
    }
    if (m_targets.empty()) {
        return;
    }
    if (m_targets.size() == 1) {
        m_targets[0].weight = 1.0;
        m_targets[0].share = value;
        return;
    }
    double sum = 0.0;
    for (Target& t : m_targets) {
        const double d = std::sqrt((y - t.centre_y) * (y - t.centre_y) + (x - t.centre_x) * (x - t.centre_x));
        // Nearer cells get more: distances 1 and 3 give 1 and 1/3, scaled below to 0.75 and 0.25.
        // A point exactly on a centre gives that cell practically everything.
        t.weight = d == 0.0 ? DBL_MAX : 1.0 / d;
        sum += t.weight;
    }
    for (Target& t : m_targets) {
        t.weight = sum == 0.0 ? 1.0 / static_cast<double>(m_targets.size()) : t.weight / sum;
        t.share = value * t.weight;
    }
}

int32_t CBinner::Add(double x, double y, double value, int32_t tag)
{
    const int32_t ix = CellIndex(x - m_grid_x, m_cell_size);
    const int32_t iy = CellIndex(y - m_grid_y, m_cell_size);
    const uint64_t key = CellKey(ix, iy);
    // Before the first point m_last_key refers to no cell, so the count is tested too.
    const bool moved = m_point_count == 0 || key != m_last_key;
    ComputeTargets(x, y, value, moved, ix, iy);
    ++m_point_count;
    m_last_key = key;

    for (const Target& t : m_targets) {
        auto found = m_cells.find(t.key);
        if (found == m_cells.end()) {
            m_cells.emplace(t.key, sBinCell{t.centre_x, t.centre_y, x, y, t.share, tag, 1});
            continue;
        }
        sBinCell& cell = found->second;
        switch (m_mode) {
        case 0:
            // With a single target t.share equals value, so the comparison and the stored number
            // agree. On a tie the earlier point stays.
            if (cell.value > value) {
                cell.position_x = x;
                cell.position_y = y;
                cell.value = t.share;
                cell.tag = tag;
            }
            break;
        case 1:
            if (value > cell.value) {
                cell.position_x = x;
                cell.position_y = y;
                cell.value = t.share;
                cell.tag = tag;
            }
            break;
        case 2: {
            // count still excludes this point: a mean of 4 over 2 points and a new 7 give (2 * 4 +
            // 7) / 3 = 5.
            const double n = cell.count;
            cell.position_x = (n * cell.position_x + x) / (n + 1.0);
            cell.position_y = (n * cell.position_y + y) / (n + 1.0);
            cell.value += t.share;
            cell.tag = tag;
            break;
        }
        default:
            break;
        }
        ++cell.count;
    }
    return static_cast<int32_t>(m_targets.size());
}

// Replaces whatever cells held, in the iteration order of m_cells.
void CBinner::GetCells(std::vector<sBinCell>& cells) const
{
    cells.resize(m_cells.size());
    size_t i = 0;
    for (const auto& entry : m_cells) {
        cells[i++] = entry.second;
    }
}
