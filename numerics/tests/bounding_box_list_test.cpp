// The boundary point list: the edge cases of keeping only points on the box's edge, and a
// random stream against the definition (the box only grows, so the kept points are exactly
// those not strictly inside the final box, in insertion order).
#include "numerics/bounding_box_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace bounding_box_list_test {

std::vector<BoundingBoxList::Entry> entries(const BoundingBoxList& list)
{
    return {list.Entries().begin(), list.Entries().end()};
}

TEST(BoundingBoxList, KeepsOnlyPointsOnTheEdgeOfTheBox)
{
    BoundingBoxList list;
    list.Add(1.0, 2.0, 7);
    EXPECT_EQ(list.MinX(), 1.0);
    EXPECT_EQ(list.MaxX(), 1.0);
    EXPECT_EQ(list.MinY(), 2.0);
    EXPECT_EQ(list.MaxY(), 2.0);
    EXPECT_EQ(list.Count(), 1);

    BoundingBoxList square;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {4.0, 0.0}, {4.0, 4.0}, {0.0, 4.0}, {2.0, 2.0}}) {
        square.Add(x, y, 0);
    }
    EXPECT_EQ(square.Count(), 4) << "the centre goes at once";

    // On the left edge it stays; once the box widens past that edge it is inside and goes.
    square.Add(0.0, 1.0, 5);
    EXPECT_EQ(square.Count(), 5);
    square.Add(-1.0, 2.0, 6);
    const std::vector<BoundingBoxList::Entry> expected = {
        {0, 0.0, 0.0}, {0, 4.0, 0.0}, {0, 4.0, 4.0}, {0, 0.0, 4.0}, {6, -1.0, 2.0}};
    EXPECT_EQ(entries(square), expected);

    // NaN never enters nor widens the box.
    square.Add(std::nan(""), 100.0, 9);
    square.Add(100.0, std::nan(""), 9);
    EXPECT_EQ(entries(square), expected);
    EXPECT_EQ(square.MaxX(), 4.0);
}

TEST(BoundingBoxList, FindFarthestPairResetAndCopy)
{
    BoundingBoxList list;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EXPECT_FALSE(list.GetFarthestPair(x1, y1, x2, y2));
    list.Add(0.0, 0.0, 3);
    EXPECT_FALSE(list.GetFarthestPair(x1, y1, x2, y2));
    list.Add(10.0, 0.0, 3);
    list.Add(5.0, 1.0, 4);
    double x = 0, y = 0;
    ASSERT_TRUE(list.Find(3, x, y));
    EXPECT_EQ(x, 0.0) << "the first entry with the key";
    EXPECT_FALSE(list.Find(8, x, y));
    // The single farthest pair comes back later entry first.
    ASSERT_TRUE(list.GetFarthestPair(x1, y1, x2, y2));
    EXPECT_EQ(x1, 10.0);
    EXPECT_EQ(x2, 0.0);

    BoundingBoxList copy = list;
    EXPECT_EQ(copy, list);
    copy.AddAll(copy);
    EXPECT_EQ(copy, list) << "adding a list to itself does nothing";
    BoundingBoxList other;
    other.AddAll(list);
    EXPECT_EQ(other, list);

    list.Reset();
    EXPECT_EQ(list.MinX(), std::numeric_limits<double>::max());
    EXPECT_EQ(list.MaxY(), -1.7976931348623157e308);
    EXPECT_EQ(list, BoundingBoxList());
}

TEST(BoundingBoxList, RandomStreamMatchesTheDefinition)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> coordinate(-20, 20); // many shared edges
    for (int round = 0; round < 50; ++round) {
        BoundingBoxList list;
        std::vector<BoundingBoxList::Entry> all;
        const int n = 1 + round * 7;
        for (int i = 0; i < n; ++i) {
            const BoundingBoxList::Entry e{i, double(coordinate(random)), double(coordinate(random))};
            all.push_back(e);
            list.Add(e.x, e.y, e.key);
        }
        double min_x = all[0].x, max_x = all[0].x, min_y = all[0].y, max_y = all[0].y;
        for (const auto& e : all) {
            min_x = std::min(min_x, e.x);
            max_x = std::max(max_x, e.x);
            min_y = std::min(min_y, e.y);
            max_y = std::max(max_y, e.y);
        }
        std::vector<BoundingBoxList::Entry> kept;
        for (const auto& e : all) {
            if (!(e.x > min_x && e.x < max_x && e.y > min_y && e.y < max_y)) {
                kept.push_back(e);
            }
        }
        EXPECT_EQ(entries(list), kept) << round;
        EXPECT_EQ(list.MinX(), min_x);
        EXPECT_EQ(list.MaxY(), max_y);
    }
}

// The definition of the farthest pair: every (p, q) in list order, a later pair of equal
// distance replacing the one kept.
bool farthest_pair_by_definition(const BoundingBoxList& list, double& x1, double& y1, double& x2, double& y2)
{
    if (list.Count() < 2) {
        return false;
    }
    double best = 0.0;
    bool found = false;
    for (auto p = list.Entries().begin(); p != list.Entries().end(); ++p) {
        for (auto q = list.Entries().begin(); q != list.Entries().end(); ++q) {
            if (p == q) {
                continue;
            }
            const double d = std::hypot(p->x - q->x, p->y - q->y);
            if (!found || d >= best) {
                found = true;
                best = d;
                x1 = p->x, y1 = p->y, x2 = q->x, y2 = q->y;
            }
        }
    }
    return true;
}

TEST(BoundingBoxList, FarthestPairMatchesTheDefinitionWithTies)
{
    std::mt19937 random(777);
    for (int range : {1, 3, 20, 1000}) {
        std::uniform_int_distribution<int> coordinate(-range, range); // small ranges: many equal distances
        for (int round = 0; round < 40; ++round) {
            BoundingBoxList list;
            const int n = 2 + round * 5;
            for (int i = 0; i < n; ++i) {
                list.Add(double(coordinate(random)), double(coordinate(random)), i);
            }
            double a[4] = {}, b[4] = {};
            ASSERT_EQ(list.GetFarthestPair(a[0], a[1], a[2], a[3]), farthest_pair_by_definition(list, b[0], b[1], b[2], b[3]));
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(a[k], b[k]) << "range " << range << " round " << round << " value " << k;
            }
        }
    }
    // A long track that widens the box at every point stays cheap and keeps its ends.
    BoundingBoxList track;
    for (int i = 0; i < 200000; ++i) {
        track.Add(i * 0.5, i * 0.25 + (i % 2), 0);
    }
    EXPECT_LE(track.Count(), 6);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(track.GetFarthestPair(x1, y1, x2, y2));
    EXPECT_EQ(x1, 199999 * 0.5);
    EXPECT_EQ(x2, 0.0);
}

} // namespace bounding_box_list_test
