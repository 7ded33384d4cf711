#include "viewer3d/viewport/TerrainDemandQueue.h"

#include "TerrainDemandTestMesh.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Vantrel3D::TerrainDemandQueue;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainMesh;
using Vantrel3D::Testing::terrainDemandCamera;
using Vantrel3D::Testing::terrainDemandLeafMesh;

// A queue working for the mesh at threshold 0 (full detail everywhere).
void demandQueuePrepare(TerrainDemandQueue& queue, const TerrainMesh& mesh)
{
    queue.revision = mesh.revision;
    queue.view.viewProjection = terrainDemandCamera();
    queue.view.viewportSize = QSize(800, 600);
    queue.view.lodThreshold = 0.0f;
}

TEST(TerrainDemandQueue, HandsOutOneTicketAtATimeAndNeverAKnownOneAgain)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(1);
    TerrainDemandQueue queue;
    EXPECT_FALSE(queue.next(mesh, {}, {}));
    demandQueuePrepare(queue, mesh);

    const std::optional<TerrainDemandTicket> ticket = queue.next(mesh, {}, {});
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->sequence, 1u);
    ASSERT_TRUE(ticket->cancelled);
    EXPECT_FALSE(ticket->cancelled->load());
    EXPECT_EQ(ticket->kind, 0u);
    EXPECT_EQ(ticket->count, 6u);
    // One in flight: nothing more.
    EXPECT_FALSE(queue.next(mesh, {}, {}));

    // Another sequence, or another flag object, leaves the ticket in flight.
    TerrainDemandTicket other = *ticket;
    other.sequence = 2;
    EXPECT_FALSE(queue.complete(other, true));
    other = *ticket;
    other.cancelled = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(queue.complete(other, true));
    ASSERT_TRUE(queue.inFlight);

    EXPECT_TRUE(queue.complete(*ticket, true));
    EXPECT_FALSE(queue.inFlight);
    EXPECT_TRUE(queue.isKnown(*ticket));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(queue.next(mesh, {}, {}));
    EXPECT_EQ(queue.plan.known, 1u);

    // Evicted from the GPU: wanted again, with a new sequence and flag.
    queue.eraseKnown(*ticket);
    const std::optional<TerrainDemandTicket> again = queue.next(mesh, {}, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sequence, 2u);
    EXPECT_NE(again->cancelled, ticket->cancelled);
}

TEST(TerrainDemandQueue, FailedCancelledOrStaleCompletionsAreReleasedButNotKnown)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(1);
    TerrainDemandQueue queue;
    demandQueuePrepare(queue, mesh);

    std::optional<TerrainDemandTicket> ticket = queue.next(mesh, {}, {});
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(queue.complete(*ticket, false));
    EXPECT_FALSE(queue.inFlight);
    EXPECT_FALSE(queue.isKnown(*ticket));

    ticket = queue.next(mesh, {}, {});
    ASSERT_TRUE(ticket);
    ticket->cancelled->store(true);
    EXPECT_FALSE(queue.complete(*ticket, true));
    EXPECT_FALSE(queue.isKnown(*ticket));

    // reset cancels the ticket but keeps it in flight until completed.
    ticket = queue.next(mesh, {}, {});
    ASSERT_TRUE(ticket);
    queue.reset();
    EXPECT_TRUE(ticket->cancelled->load());
    EXPECT_TRUE(queue.inFlight);
    EXPECT_EQ(queue.revision, 0u);
    EXPECT_EQ(queue.sequence, 3u);
    EXPECT_FALSE(queue.complete(*ticket, true));
    EXPECT_FALSE(queue.inFlight);
}

TEST(TerrainDemandQueue, RefusesAnotherMeshAndAsksBothPredicates)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(2);
    TerrainDemandQueue queue;
    demandQueuePrepare(queue, mesh);
    const TerrainMesh other = terrainDemandLeafMesh(2, 9);
    try {
        queue.next(other, {}, {});
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Terrain queue source revision mismatch");
    }
    EXPECT_FALSE(queue.inFlight);

    // Local demands need no source; fits decides.
    int fitsAsked = 0;
    EXPECT_FALSE(queue.next(mesh, {}, [&](const Vantrel3D::TerrainPacketDemand&) {
        ++fitsAsked;
        return false;
    }));
    EXPECT_EQ(fitsAsked, 2);
    // Released vertices: only an accepting source makes them wanted.
    TerrainMesh released = terrainDemandLeafMesh(2);
    released.vertices.clear();
    released.residentCount = 12;
    EXPECT_FALSE(queue.next(released, {}, {}));
    const auto ticket = queue.next(released, [](const Vantrel3D::TerrainPacketDemand& d) { return d.nodeIndex == 1; },
                                   {});
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->nodeIndex, 1);
}

TEST(TerrainDemandQueue, DestructionCancelsATicketStillHeld)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(1);
    std::shared_ptr<std::atomic<bool>> flag;
    {
        TerrainDemandQueue queue;
        demandQueuePrepare(queue, mesh);
        flag = queue.next(mesh, {}, {})->cancelled;
        EXPECT_FALSE(flag->load());
    }
    EXPECT_TRUE(flag->load());
}

} // namespace
