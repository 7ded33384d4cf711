#include "globe/vector/VectorQueryWorkspace.h"

#include "SharedBudgetsRestored.h"

#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorQueryCursor.h"
#include "tests/support/ExceptionMessage.h"

#include <climits>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Testing::exceptionMessage;
using VectorQueryWorkspaceTest = SharedBudgetsRestored;

std::uint64_t rootUsed()
{
    return VectorSourceCacheBudget::sharedCpuRoot()->state->used.load();
}

TEST_F(VectorQueryWorkspaceTest, ChargesEightBytesPerIdAndReplacesTheLease)
{
    const std::uint64_t before = rootUsed();
    VectorQueryWorkspace workspace;
    admitQueryWorkspace(workspace, 0);
    EXPECT_NE(workspace.lease, nullptr); // a lease of 0 bytes
    EXPECT_EQ(rootUsed(), before);

    admitQueryWorkspace(workspace, 1000);
    EXPECT_EQ(rootUsed(), before + 8000);
    EXPECT_GE(workspace.ids.capacity(), 1000u);
    admitQueryWorkspace(workspace, 10);
    EXPECT_EQ(rootUsed(), before + 80);
}

TEST_F(VectorQueryWorkspaceTest, RefusalsDropThePreviousLease)
{
    const std::uint64_t before = rootUsed();
    const char* message = "Shared CPU admission denied query workspace; previous coverage retained.";
    for (const int count : {-1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(count);
        VectorQueryWorkspace workspace;
        admitQueryWorkspace(workspace, 100);
        EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] { admitQueryWorkspace(workspace, count); }), message);
        EXPECT_EQ(workspace.lease, nullptr);
        EXPECT_EQ(rootUsed(), before);
    }
}

TEST_F(VectorQueryWorkspaceTest, RetainedPageKeepsTheCursorWhenRefused)
{
    const std::uint64_t before = rootUsed();
    VectorQueryCursor cursor;
    reserveRetainedPage(cursor, 256);
    EXPECT_EQ(rootUsed(), before + 1024);
    EXPECT_GE(cursor.pageIds.capacity(), 256u);
    cursor.pageIds.assign({1, 2, 3});
    std::shared_ptr<void> firstLease = cursor.pageLease;

    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    {
        auto hold = root->tryAcquire(root->state->limit - rootUsed());
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] { reserveRetainedPage(cursor, 1); }),
            "Shared CPU admission denied retained query page.");
        EXPECT_EQ(cursor.pageLease, firstLease);
        EXPECT_EQ(cursor.pageIds, (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] { reserveRetainedPage(cursor, -1); }),
        "Shared CPU admission denied retained query page.");

    firstLease.reset();
    reserveRetainedPage(cursor, 16); // the old lease goes once the new one is held
    EXPECT_EQ(rootUsed(), before + 64);
    EXPECT_EQ(cursor.pageIds, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
