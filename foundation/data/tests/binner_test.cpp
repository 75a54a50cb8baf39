#include "foundation/data/binner.h"

#include <cmath>
#include <map>
#include <utility>

#include <gtest/gtest.h>

namespace {

std::map<std::pair<double, double>, sBinCell> by_centre(const CBinner& binner)
{
    std::vector<sBinCell> cells;
    binner.GetCells(cells);
    std::map<std::pair<double, double>, sBinCell> out;
    for (const sBinCell& c : cells) {
        out[{c.centre_x, c.centre_y}] = c;
    }
    return out;
}

TEST(Binner, CellIndicesOnEdgesAndCentres)
{
    CBinner b(0.0, 0.0, 1.0, 0, 1);
    EXPECT_EQ(b.Add(0.5, 0.5, 1.0, 1), 1);
    EXPECT_EQ(b.Add(-1.5, 0.2, 2.0, 2), 1);
    std::vector<sBinCell> cells;
    b.GetCells(cells);
    ASSERT_EQ(cells.size(), 2u);
    // Cell (1, 1) first (non-negative x index), then cell (-2, 0).
    EXPECT_TRUE(cells[0].centre_x == 1.0 && cells[0].centre_y == 1.0 && cells[0].tag == 1);
    EXPECT_TRUE(cells[1].centre_x == -2.0 && cells[1].centre_y == 0.0 && cells[1].tag == 2);
    // The grid follows the given origin and cell size.
    CBinner shifted(100.0, 200.0, 5.0, 0, 1);
    shifted.Add(103.0, 196.0, 1.0, 0);
    shifted.GetCells(cells);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_TRUE(cells[0].centre_x == 105.0 && cells[0].centre_y == 195.0);
}

TEST(Binner, MinimumMaximumAndOtherModes)
{
    struct Case { int32_t mode; double value; int32_t tag; double px; };
    const Case cases[] = {{0, 3.0, 2, 0.2}, {1, 5.0, 1, 0.1}, {7, 5.0, 1, 0.1}};
    for (const Case& c : cases) {
        CBinner b(0.0, 0.0, 1.0, c.mode, 3); // spread 3 is forced to 1 outside mode 2
        EXPECT_EQ(b.Add(0.1, 0.0, 5.0, 1), 1);
        b.Add(0.2, 0.0, 3.0, 2);
        b.Add(0.3, 0.0, 4.0, 3);
        b.Add(0.4, 0.0, c.mode == 0 ? 3.0 : 5.0, 4); // ties never replace
        b.Add(0.45, 0.0, NAN, 5);                    // a NaN never replaces
        std::vector<sBinCell> cells;
        b.GetCells(cells);
        ASSERT_EQ(cells.size(), 1u) << c.mode;
        EXPECT_EQ(cells[0].value, c.value) << c.mode;
        EXPECT_EQ(cells[0].tag, c.tag) << c.mode;
        EXPECT_EQ(cells[0].position_x, c.px) << c.mode;
        EXPECT_EQ(cells[0].count, 5) << c.mode;
    }
}

TEST(Binner, DistributeOwnCellSumsAndAveragesPositions)
{
    CBinner b(0.0, 0.0, 1.0, 2, 1);
    b.Add(0.1, 0.2, 4.0, 1);
    b.Add(0.3, 0.0, 6.0, 2);
    std::vector<sBinCell> cells;
    b.GetCells(cells);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].value, 10.0);
    EXPECT_DOUBLE_EQ(cells[0].position_x, 0.2);
    EXPECT_DOUBLE_EQ(cells[0].position_y, 0.1);
    EXPECT_EQ(cells[0].tag, 2);
    EXPECT_EQ(cells[0].count, 2);
}

TEST(Binner, DistributeOverNineCellsByInverseDistance)
{
    {
        CBinner b(0.0, 0.0, 1.0, 2, 3);
        EXPECT_EQ(b.Add(0.0, 0.0, 10.0, 1), 9);
        const auto cells = by_centre(b);
        ASSERT_EQ(cells.size(), 9u);
        for (const auto& [centre, cell] : cells) {
            if (centre.first == 0.0 && centre.second == 0.0) {
                EXPECT_EQ(cell.value, 10.0);
            } else {
                EXPECT_LT(cell.value, 1e-307);
            }
            EXPECT_EQ(cell.count, 1);
        }
    }
    CBinner b(0.0, 0.0, 1.0, 2, 3);
    b.Add(0.25, 0.0, 10.0, 1);
    const auto cells = by_centre(b);
    ASSERT_EQ(cells.size(), 9u);
    const std::map<std::pair<double, double>, double> want = {
        {{0, 0}, 3.6620}, {{1, 0}, 1.2207}, {{0, 1}, 0.8882}, {{0, -1}, 0.8882}, {{-1, 0}, 0.7324},
        {{1, 1}, 0.7324}, {{1, -1}, 0.7324}, {{-1, 1}, 0.5719}, {{-1, -1}, 0.5719}};
    double sum = 0.0;
    for (const auto& [centre, value] : want) {
        ASSERT_EQ(cells.count(centre), 1u);
        EXPECT_NEAR(cells.at(centre).value, value, 5e-5) << centre.first << "," << centre.second;
        sum += cells.at(centre).value;
    }
    EXPECT_NEAR(sum, 10.0, 1e-12);
}

TEST(Binner, SpreadsAndOrder)
{
    CBinner none(0.0, 0.0, 1.0, 2, 4);
    EXPECT_EQ(none.Add(0.0, 0.0, 1.0, 0), 0);
    EXPECT_EQ(none.GetPointCount(), 1);
    std::vector<sBinCell> cells(3);
    none.GetCells(cells);
    EXPECT_TRUE(cells.empty());

    CBinner plus(0.0, 0.0, 1.0, 2, 2);
    EXPECT_EQ(plus.Add(0.0, 0.0, 1.0, 0), 5);

    // Key order: x then y, each unsigned, so negative indices come last.
    CBinner b(0.0, 0.0, 1.0, 0, 1);
    for (const auto& [x, y] : {std::pair{0.0, -1.0}, {-1.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {0.0, 0.0}}) {
        b.Add(x, y, 1.0, 0);
    }
    b.GetCells(cells);
    ASSERT_EQ(cells.size(), 5u);
    const double order[5][2] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(cells[i].centre_x == order[i][0] && cells[i].centre_y == order[i][1]) << i;
    }
}

TEST(Binner, FarAndNonFiniteCoordinatesStayDefined)
{
    CBinner b(0.0, 0.0, 1e-3, 2, 3);
    EXPECT_EQ(b.Add(1e300, -1e300, 1.0, 0), 9);
    EXPECT_EQ(b.Add(NAN, 0.0, 1.0, 0), 9);
    std::vector<sBinCell> cells;
    b.GetCells(cells);
    EXPECT_FALSE(cells.empty());
}

} // namespace
