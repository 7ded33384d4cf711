// The overlay side of the viewshed tool over a loaded scene in a viewer
// window that is never shown: builds run from the state's timer.
#include "viewer3d/interop/ViewshedInteropState.h"

#include "support/EventWait.h"
#include "tests/viewer3d/interop/InteropTestScene.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/TerrainOverlayBuild.h"
#include "viewer3d/models/PlacedModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace {

using Vantrel3D::Interop::ViewshedInteropState;

class ViewshedInteropStateTest : public Vantrel3D::Testing::InteropSceneTest {
protected:
    void SetUp() override
    {
        if (!Vantrel3D::Testing::interopSceneProject())
            GTEST_SKIP() << "GDAL's tools are unavailable";
        reference = showScene();
        ASSERT_TRUE(reference);
        state = std::make_unique<ViewshedInteropState>(controller, &viewport());
        state->syncScene();
        ASSERT_EQ(state->scene, reference);
    }

    // A finished job of `code` cells around the first terrain triangle, or
    // `offset` metres east of it.
    Vantrel3D::Viewshed handMadeJob(std::uint8_t code, double offset = 0.0)
    {
        const auto triangle = controller.terrainTriangle(reference, controller.terrainTriangleCount(reference) / 2);
        EXPECT_TRUE(triangle);
        Vantrel3D::Viewshed job;
        job.observer = triangle ? (*triangle)[0] : Vantrel3D::Vec3d{};
        job.observer.x += offset;
        job.radius = 60.0;
        job.cellsPerSide = 9;
        job.cellSize = 15.0;
        job.cells.assign(81, code);
        job.nextCell = 81;
        return job;
    }

    // Runs the overlay timer until the build is done.
    void finishOverlay()
    {
        Vantrel::Support::waitUntil([&] { return !state->overlayTimer.isActive(); });
        EXPECT_FALSE(state->overlayTimer.isActive());
        EXPECT_FALSE(state->overlayBuild);
    }

    std::shared_ptr<const Vantrel3D::SceneReference> reference;
    std::unique_ptr<ViewshedInteropState> state;
};

TEST_F(ViewshedInteropStateTest, OverlayIsBuiltInSlicesAndShown)
{
    state->job = handMadeJob(2);
    state->startOverlay();
    EXPECT_EQ(state->overlayMessage, QStringLiteral(u"Preparing terrain overlay…"));
    ASSERT_TRUE(state->overlayBuild);
    EXPECT_EQ(state->overlayBuild->triangleCount, controller.terrainTriangleCount(reference));
    EXPECT_GT(state->overlayBuild->triangleCount, 1024u);
    state->advanceOverlay();
    EXPECT_EQ(state->overlayBuild->nextTriangle, 1024u);
    EXPECT_TRUE(state->overlayMessage.startsWith(QStringLiteral("Preparing terrain overlay: ")));
    EXPECT_TRUE(state->overlayMessage.endsWith(QLatin1Char('%')));
    finishOverlay();
    EXPECT_EQ(state->overlayMessage, QStringLiteral("Terrain overlay ready (55% opacity)."));
    ASSERT_TRUE(state->overlayModel);
    EXPECT_FALSE(state->overlayModel->vertices.empty());
    EXPECT_EQ(state->overlayModel->reference, reference);
    EXPECT_EQ(state->shownOverlay(), state->overlayModel);

    // Clearing takes it off the viewer.
    state->clearOverlay();
    EXPECT_FALSE(state->shownOverlay());
    EXPECT_FALSE(state->overlayModel);
    EXPECT_TRUE(state->overlayMessage.isEmpty());
}

TEST_F(ViewshedInteropStateTest, OverlayCoveringNoTerrainLeavesTheSlotEmpty)
{
    state->job = handMadeJob(3, 1.0e5);
    state->startOverlay();
    finishOverlay();
    EXPECT_EQ(state->overlayMessage, QStringLiteral("Terrain overlay ready (55% opacity)."));
    EXPECT_FALSE(state->overlayModel);
    EXPECT_FALSE(state->shownOverlay());
}

TEST_F(ViewshedInteropStateTest, NoTerrainTrianglesFinishAtOnce)
{
    state->job = handMadeJob(2);
    state->startOverlay();
    ASSERT_TRUE(state->overlayBuild);
    // As for a scene whose terrain has no triangles.
    state->overlayBuild->triangleCount = 0;
    state->advanceOverlay();
    EXPECT_FALSE(state->overlayTimer.isActive());
    EXPECT_FALSE(state->overlayBuild);
    EXPECT_EQ(state->overlayMessage, QStringLiteral("Terrain overlay ready (55% opacity)."));
    EXPECT_FALSE(state->overlayModel);
    EXPECT_FALSE(state->shownOverlay());
}

TEST_F(ViewshedInteropStateTest, HiddenWhileBuildingStaysAvailableForLater)
{
    state->job = handMadeJob(4);
    state->startOverlay();
    state->setOverlayVisible(false);
    finishOverlay();
    ASSERT_TRUE(state->overlayModel);
    EXPECT_FALSE(state->shownOverlay());
    state->setOverlayVisible(true);
    EXPECT_EQ(state->shownOverlay(), state->overlayModel);
}

TEST_F(ViewshedInteropStateTest, NewSceneDiscardsARunningBuild)
{
    state->job = handMadeJob(2);
    state->startOverlay();
    state->advanceOverlay();
    ASSERT_TRUE(state->overlayBuild);
    showScene();
    state->advanceOverlay();
    EXPECT_FALSE(state->overlayBuild);
    EXPECT_FALSE(state->overlayTimer.isActive());
    EXPECT_TRUE(state->overlayMessage.isEmpty());
    EXPECT_EQ(state->message, QStringLiteral("Select an observer on the terrain."));
    EXPECT_TRUE(state->job.cells.empty());
}

TEST_F(ViewshedInteropStateTest, AnotherToolStopsTheCalculationAndTheOverlay)
{
    state->job = handMadeJob(2);
    state->job.nextCell = 3;
    state->capture = true;
    state->message = QStringLiteral("kept");
    state->calculationTimer.start();
    state->startOverlay();
    state->yieldToOtherTool();
    EXPECT_FALSE(state->capture);
    EXPECT_FALSE(state->calculationTimer.isActive());
    EXPECT_FALSE(state->overlayTimer.isActive());
    EXPECT_FALSE(state->overlayBuild);
    // The job stays partial and the text stays until the next action.
    EXPECT_EQ(state->job.nextCell, 3u);
    EXPECT_EQ(state->message, QStringLiteral("kept"));
}

} // namespace
