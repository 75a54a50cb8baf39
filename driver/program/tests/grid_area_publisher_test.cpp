// The Grid5 writer's changed areas reach the shared grid update rectangles: the adapter opens the
// buffer at its first publication, keeps the writer's rectangle orientation and time, and a
// reader of the buffer sees what was published after a time.
#include "driver/program/grid_area_publisher.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

namespace {

using GridAreaPublisher = ipc_test::PrivateFolder;

TEST_F(GridAreaPublisher, ChangedAreasReachTheSharedRectangles)
{
    const double t0 = 1797242400.0; // 2026-12-14 10:00 UTC
    Vexlo::Recording::GridUpdateRectanglePublisher publisher;
    EXPECT_EQ(publisher.Buffer().GetState(), CGridUpdateRectangleBuffer::kClosed);
    // The writer's rectangle: left = minimum x, top = maximum y, right = maximum x, bottom = minimum y.
    ASSERT_TRUE(publisher.Publish(t0, CRealRect(512000.0, 5786010.0, 512020.0, 5786000.0)));
    EXPECT_EQ(publisher.Buffer().GetState(), CGridUpdateRectangleBuffer::kWriting);
    ASSERT_TRUE(publisher.Publish(t0 + 2.0, CRealRect(511990.0, 5786030.0, 512004.0, 5786020.0)));
    EXPECT_EQ(publisher.Buffer().GetRing().m_keys[1], t0 + 2.0);

    CGridUpdateRectangleBuffer reader;
    const CRealRectPosUp both = reader.GetUpdatedArea(CVEXLOTime(t0 - 1.0));
    EXPECT_DOUBLE_EQ(both.left, 511990.0);
    EXPECT_DOUBLE_EQ(both.right, 512020.0);
    EXPECT_DOUBLE_EQ(both.top, 5786030.0);
    EXPECT_DOUBLE_EQ(both.bottom, 5786000.0);
    // Only the second change lies after the first one's time.
    const CRealRectPosUp later = reader.GetUpdatedArea(CVEXLOTime(t0 + 1.0));
    EXPECT_DOUBLE_EQ(later.left, 511990.0);
    EXPECT_DOUBLE_EQ(later.bottom, 5786020.0);
}

} // namespace
