// Dredge bays built from bay records and node definitions laid out at their byte offsets.
#include "models/dredging/dredge_bays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace dredge_bays_test {

using namespace Vexlo::Dredging;

// Copies bytes so that a value can be placed at an offset without regard to alignment; the caller
// keeps it inside the record.
template <typename T>
void put(uint8_t* record, size_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// The two doubles take bytes 24 to 31 and 32 to 39, which matters to the test that cuts a record
// at byte 32. Bytes not set here stay zero.
std::vector<uint8_t> bay_record(int32_t system, int32_t node_link, double length, double width, int32_t shape)
{
    std::vector<uint8_t> r(200, 0);
    put(r.data(), 8, system);
    put(r.data(), 12, node_link);
    put(r.data(), 24, length);
    put(r.data(), 32, width);
    put(r.data(), 48, shape);
    return r;
}

// Only the X offset is set; the remaining members are zero, so a node made with dx = 0 has no
// offset at all.
sNodeDef node_record(int32_t id, int32_t number, int32_t object, double dx)
{
    sNodeDef n{};
    n.nId = id;
    n.nNumber = number;
    n.nObjectId = object;
    n.dOffsetX = dx;
    return n;
}

// A header list holding the bay records.
void add_bays(CHdrList& headers, const std::vector<std::vector<uint8_t>>& bays)
{
    for (const auto& bay : bays) {
        headers.AddRecord(217, static_cast<uint32_t>(bay.size()), bay.data(), -1);
    }
}

// Records of two systems are interleaved to show that the container keeps those of the requested
// system, in list order.
TEST(DredgeBays, BuildsTheBaysOfOneSystem)
{
    CNodeDefList nodes;
    const sNodeDef* on_vessel = nodes.AddCopy(node_record(1, 30, 4, 1.0));
    // Sits on the same object 4 as node 30 but without an offset, which is what the test expects
    // of a reference node.
    const sNodeDef* reference = nodes.AddCopy(node_record(2, 31, 4, 0.0));
    nodes.AddCopy(node_record(3, 32, 0, 0.0));
    CHdrList headers;
    // Bays link to nodes by number, not by id: 30, 31 and 32 are node numbers and 99 matches none.
    // System 7 gets the first, third and fifth records, and the short one added later.
    add_bays(headers, {bay_record(7, 30, 1.0, 3.0, 1), bay_record(8, 30, 5.0, 5.0, 1), bay_record(7, 99, 1.0, 0.2, 0),
                       bay_record(8, 31, 5.0, 5.0, 1), bay_record(7, 32, 2.0, 2.0, 2)});
    // A record stored shorter than 200 bytes is read as if zero-filled to its full size.
    std::vector<uint8_t> short_bay = bay_record(7, 0, 1.0, 1.0, 1);
    // Keeps system, node link and length, and loses width and shape.
    short_bay.resize(32);
    add_bays(headers, {short_bay});

    CDredgeBayContainer bays;
    // The result is not a bay count: it is 1 here with four bays and again below with none.
    EXPECT_EQ(bays.Update(7, headers, nodes), 1);
    ASSERT_EQ(bays.Bays.size(), 4u);

    // 3.0 / 0.3456 = 8.68 -> 8 -> 9 columns; 1.0 / 0.3456 = 2.89 -> 2 -> 3 rows.
    const CDredgeHeadModel& first = bays.Bays[0].HeadModel;
    EXPECT_EQ(first.Cells.GetColumnCount(), 9);
    EXPECT_EQ(first.Cells.GetRowCount(), 3);
    // The extent is divided by the number of gaps, not of columns: 3.0 / 8 = 0.375, and 1.0 / 2 =
    // 0.5 for the rows.
    EXPECT_DOUBLE_EQ(first.CellSizeX, 0.375);
    EXPECT_DOUBLE_EQ(first.CellSizeY, 0.5);
    EXPECT_EQ(first.Cells.Cell(1, 4).Value, -2.0);
    // The bay keeps a copy of its raw record; 1 selects the first record of the kind, the one this
    // bay was built from.
    EXPECT_TRUE(std::equal(bays.Bays[0].Definition.begin(), bays.Bays[0].Definition.end(), headers.FindRecord(217, 1)));
    EXPECT_EQ(bays.GetBayNode(0), on_vessel);
    EXPECT_EQ(bays.GetBayReferenceNode(0), reference);
    EXPECT_EQ(bays.GetFirstBayObjectId(), 4);

    // 0.2 wide: no whole cell, one column of the full width.
    const CDredgeHeadModel& narrow = bays.Bays[1].HeadModel;
    EXPECT_EQ(narrow.Cells.GetColumnCount(), 1);
    EXPECT_DOUBLE_EQ(narrow.CellSizeX, 0.2);
    EXPECT_EQ(bays.GetBayNode(1), nullptr) << "a node link that no node has";
    EXPECT_EQ(bays.GetBayReferenceNode(1), nullptr);
    EXPECT_EQ(bays.GetBayReferenceNode(2), nullptr) << "a node without an object";

    // 2.0 / 0.3456 = 5.79 -> 5 columns and rows.
    // The short record: width 1.0 at 32 is cut off, so one column of width 0.
    EXPECT_EQ(bays.Bays[3].HeadModel.Cells.GetColumnCount(), 1);
    EXPECT_EQ(bays.Bays[3].HeadModel.CellSizeX, 0.0);
    // The products are 9 x 3, 1 x 3, 5 x 5 and 1 x 3 cells.
    EXPECT_EQ(bays.GetTotalCellCount(), 27 + 3 + 25 + 3);
    EXPECT_EQ(bays.GetBayNode(4), nullptr);
    EXPECT_EQ(bays.GetBayNode(-1), nullptr);

    // Updating for a system without records drops the bays of the earlier update, and the object
    // id falls back to -1.
    EXPECT_EQ(bays.Update(9, headers, nodes), 1);
    EXPECT_TRUE(bays.Bays.empty());
    EXPECT_EQ(bays.GetTotalCellCount(), 0);
    EXPECT_EQ(bays.GetFirstBayObjectId(), -1);
}

TEST(DredgeBays, UnusableExtentsGiveTheSmallestModel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CHdrList headers;
    // Covers a negative, a NaN, an overflowing and an infinite extent. The 1000 x 1000 pair is
    // finite but would need about 2893 x 2893 cells, over eight million.
    for (auto [length, width] : {std::pair{-1.0, 2.0}, std::pair{2.0, nan}, std::pair{1e12, 1.0},
                                 std::pair{1000.0, 1000.0}, std::pair{2.0, std::numeric_limits<double>::infinity()}}) {
        add_bays(headers, {bay_record(1, 0, length, width, 1)});
    }
    CDredgeBayContainer bays;
    bays.Update(1, headers, CNodeDefList());
    // An unusable extent does not drop the bay; it stays in the list with a single cell.
    ASSERT_EQ(bays.Bays.size(), 5u);
    for (const CDredgeBay& bay : bays.Bays) {
        EXPECT_EQ(bay.HeadModel.Cells.GetCellCount(), 1);
    }
}

TEST(DredgeBays, QuantitiesPositionsAndFlags)
{
    CDredgeBay bay;
    bay.Quantity1 = 10.0;
    bay.Quantity2 = 20.0;
    double t1 = 0, t2 = 0;
    // Taking 4 of 10 is 40 percent, and the second quantity gives up the same share: 8 of 20.
    EXPECT_TRUE(bay.TakeQuantity(4.0, t1, t2));
    EXPECT_DOUBLE_EQ(t1, 4.0);
    EXPECT_DOUBLE_EQ(t2, 8.0);
    EXPECT_DOUBLE_EQ(bay.Quantity1, 6.0);
    EXPECT_DOUBLE_EQ(bay.Quantity2, 12.0);
    // A request beyond what is left takes the remainder, 6 and 12, and still succeeds.
    EXPECT_TRUE(bay.TakeQuantity(15.0, t1, t2));
    EXPECT_DOUBLE_EQ(t1, 6.0);
    EXPECT_DOUBLE_EQ(t2, 12.0);
    EXPECT_EQ(bay.Quantity1, 0.0);
    EXPECT_EQ(bay.Quantity2, 0.0);
    // With nothing left the call fails and sets both outputs to zero, so the earlier amounts do
    // not linger.
    EXPECT_FALSE(bay.TakeQuantity(1.0, t1, t2));
    EXPECT_EQ(t1 + t2, 0.0);

    CDredgeBay head;
    head.PositionZ = 10.0;
    head.LateralOffset = 2.0;
    head.ForwardOffset = 3.0;
    head.VerticalOffset = 1.0;
    double x, y, z;
    head.GetHeadPosition(x, y, z);
    EXPECT_NEAR(x, 2.0, 1e-12);
    EXPECT_NEAR(y, 3.0, 1e-12);
    // The vertical offset is subtracted from the position: 10 - 1 = 9.
    EXPECT_EQ(z, 9.0);
    head.Heading = 90.0; // facing +X: starboard is -Y
    head.GetHeadPosition(x, y, z);
    EXPECT_NEAR(x, 3.0, 1e-12);
    EXPECT_NEAR(y, -2.0, 1e-12);

    CDredgeBayContainer bays;
    bays.Bays.resize(3);
    bays.Bays[1].Enabled = 0;
    EXPECT_EQ(bays.SetBayPose(3, 1, 2, 3, 4, 5, 6, 7), 0);
    EXPECT_EQ(bays.SetBayPose(-1, 1, 2, 3, 4, 5, 6, 7), 0);
    // The fourth value after the index is the heading.
    EXPECT_EQ(bays.SetBayPose(2, 1, 2, 3, 45, 5, 6, 7), 1);
    EXPECT_EQ(bays.Bays[2].Heading, 45.0);
    EXPECT_EQ(bays.SetBayPair(0, 9.0, 8.0), 1);
    EXPECT_EQ(bays.Bays[0].Real9, 9.0);
    EXPECT_EQ(bays.Bays[0].Real8, 8.0);
    EXPECT_EQ(bays.SetBayPair(3, 9.0, 8.0), 0);

    EXPECT_EQ(bays.CountEnabledBays(), 2);
    EXPECT_FALSE(bays.AnyActiveBay());
    bays.ActivateBays();
    EXPECT_EQ(bays.Bays[1].Active, 0) << "a disabled bay stays inactive";
    EXPECT_TRUE(bays.AnyActiveBay());
    EXPECT_FALSE(bays.AnyActiveLoadedBay());
    // The amounts are split evenly over the active bays, here bays 0 and 2: 10 / 2 = 5 and 4 / 2 =
    // 2. Bay 1 is inactive and gets nothing.
    bays.DistributeQuantities(10.0, 4.0);
    EXPECT_EQ(bays.Bays[0].Quantity1, 5.0);
    EXPECT_EQ(bays.Bays[2].Quantity2, 2.0);
    EXPECT_EQ(bays.Bays[1].Quantity1, 0.0);
    EXPECT_TRUE(bays.AnyActiveLoadedBay());
    bays.DeactivateBays();
    EXPECT_FALSE(bays.AnyActiveBay());

    bays.Bays[0].PositionX = 4.0;
    // Follows the distribution above, so Quantity1 goes from 5 to 0 here.
    bays.Bays[0].Reset();
    EXPECT_EQ(bays.Bays[0].Quantity1, 0.0);
    EXPECT_EQ(bays.Bays[0].Enabled, 1);
    EXPECT_EQ(bays.Bays[0].PositionX, 4.0) << "the position survives a reset";
}

} // namespace dredge_bays_test
