#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// What the render scheduling and commit decisions look at.
struct RenderGraphInput {
    std::int32_t generation = 0;
    bool renderInProgress = false;
    bool interacting = false;
    bool fullRenderPending = false;
    bool externalTileRenderPending = false;
    bool waitingExternalTiles = false;
    bool externalComplete = true;
    std::int32_t completedExternalTiles = 0;
    std::int32_t expectedExternalMissing = 0;
    std::int32_t externalDeferrals = 0;
    std::int32_t readinessTarget = 0;
};

// Codes of the decisions; their logged names come from renderGraphActionName.
enum RenderGraphAction : std::int32_t {
    RenderGraphNone = 0,
    RenderGraphStartRender = 1,
    RenderGraphDirectPaint = 2,
    RenderGraphDeferRenderInProgress = 3,
    RenderGraphIgnoreStaleExternalTiles = 4,
    RenderGraphCoalesceExternalTiles = 5,
    RenderGraphRenderExternalTiles = 6,
    RenderGraphDeferExternalRenderInProgress = 7,
    RenderGraphDeferExternalInteraction = 8,
    RenderGraphPreserveSnapshotWaitExternal = 9,
    RenderGraphPreserveSnapshotFollowup = 10,
    RenderGraphCommitSnapshot = 11,
};

// A decision and the state flags it leaves behind when applied.
struct RenderGraphDecision {
    std::int32_t action = RenderGraphNone;
    bool requestRender = false;
    bool update = false;
    bool fullRenderPending = false;
    bool externalTileRenderPending = false;
    bool waitingExternalTiles = false;
    std::int32_t delayMs = 0;
    QString reason;
};

} // namespace Vantrel::Viewer::Rendering
