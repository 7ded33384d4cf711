#include "viewer3d/viewport/ReleaseQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vantrel3D::ReleaseQueue;

TEST(ReleaseQueue, ObjectsGoWhenTheirSlotComesBack)
{
    ReleaseQueue queue;
    std::vector<int> released;
    queue.setCurrentSlot(1);
    queue.retire([&] { released.push_back(10); });
    queue.setCurrentSlot(2);
    queue.retire([&] { released.push_back(20); });

    queue.releaseSlot(0);
    EXPECT_TRUE(released.empty());
    queue.releaseSlot(1);
    EXPECT_EQ(released, std::vector<int>{10});
    queue.releaseSlot(1);
    EXPECT_EQ(released, std::vector<int>{10});
    queue.releaseSlot(2);
    EXPECT_EQ(released, (std::vector<int>{10, 20}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(ReleaseQueue, ObjectsRetiredOutsideAFrameWaitForTheNextSlot)
{
    ReleaseQueue queue;
    int released = 0;
    queue.retire([&] { ++released; });
    // The slot coming back now was not the one the object was used in.
    queue.releaseSlot(2);
    EXPECT_EQ(released, 0);
    queue.releaseSlot(2);
    EXPECT_EQ(released, 1);
}

TEST(ReleaseQueue, FlushKeysPendingObjectsToSlotZero)
{
    ReleaseQueue queue;
    int released = 0;
    queue.setCurrentSlot(2);
    queue.retire([&] { ++released; });
    queue.flush();
    EXPECT_EQ(queue.currentSlot(), -1);
    queue.retire([&] { ++released; });
    queue.flush();
    queue.releaseSlot(0);
    EXPECT_EQ(released, 1);
    queue.releaseAll();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(queue.size(), 0u);
}

TEST(ReleaseQueue, ReleaseMayRetireMore)
{
    ReleaseQueue queue;
    int released = 0;
    queue.setCurrentSlot(0);
    queue.retire([&] {
        ++released;
        queue.retire([&] { ++released; });
    });
    queue.releaseAll();
    EXPECT_EQ(released, 2);
    queue.reserve(512);
    EXPECT_GE(queue.capacity(), 512u);
}

} // namespace
