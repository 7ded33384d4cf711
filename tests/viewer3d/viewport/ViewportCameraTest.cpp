#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

using Vantrel3D::CameraState;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;

// Flat terrain at the given height over [-1, 1]^2: two triangles.
TerrainMesh viewportCameraTerrain(float height)
{
    TerrainMesh mesh;
    mesh.revision = 1;
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
        TerrainVertex v;
        v.position[0] = corner[0];
        v.position[1] = height;
        v.position[2] = corner[1];
        mesh.vertices.push_back(v);
    }
    mesh.firstVectorVertex = 6;
    return mesh;
}

void viewportCameraInstall(VulkanViewport& viewport, TerrainMesh mesh)
{
    viewport.scene.mesh = std::move(mesh);
    ++viewport.scene.revision;
}

TEST(ViewportCamera, NewWindowCameraAndEye)
{
    VulkanViewport viewport;
    const CameraState c = viewport.cameraState();
    EXPECT_EQ(c.yaw, 35.0f);
    EXPECT_EQ(c.pitch, 45.0f);
    EXPECT_EQ(c.distance, 4.0f);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    const QVector3D eye = viewport.cameraEye();
    EXPECT_NEAR(eye.x(), 1.6223, 5e-5);
    EXPECT_NEAR(eye.y(), 2.8284, 5e-5);
    EXPECT_NEAR(eye.z(), 2.3169, 5e-5);
    EXPECT_EQ(viewport.modelCameraEye(), eye);
    const QVector3D forward = viewport.modelCameraForward();
    EXPECT_NEAR(forward.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(QVector3D::dotProduct(forward, -eye.normalized()), 1.0f, 1e-6f);

    viewport.restoreCamera({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(viewport.modelCameraForward(), QVector3D());
}

TEST(ViewportCamera, RestoreTakesValuesUncheckedAndResetRestoresDefaults)
{
    VulkanViewport viewport;
    viewport.camera.drag = Vantrel3D::CameraDrag::Orbit;
    viewport.camera.dragging = true;
    viewport.camera.pendingClick = true;
    viewport.restoreCamera({-400.0f, 89.0f, 25.0f, 1.0f, 2.0f, 3.0f});
    const CameraState c = viewport.cameraState();
    EXPECT_EQ(c.yaw, -400.0f);
    EXPECT_EQ(c.pitch, 89.0f);
    EXPECT_EQ(c.distance, 25.0f);
    EXPECT_EQ(c.z, 3.0f);
    EXPECT_EQ(viewport.camera.drag, Vantrel3D::CameraDrag::None);
    EXPECT_FALSE(viewport.camera.dragging);
    EXPECT_FALSE(viewport.camera.pendingClick);

    viewport.camera.pendingClick = true;
    viewport.resetCamera();
    const CameraState d = viewport.cameraState();
    EXPECT_EQ(d.yaw, 35.0f);
    EXPECT_EQ(d.pitch, 45.0f);
    EXPECT_EQ(d.distance, 4.0f);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_FALSE(viewport.camera.pendingClick);
}

TEST(ViewportCamera, EyeIsKeptAboveTheExaggeratedTerrain)
{
    const struct {
        float heightScale;
        float renderScale; // 0: no georeference
        float distance;
        float clearance;
    } cases[] = {
        {1.0f, 0.0f, 1.0f, 0.002f},      // 0.002 x distance
        {2.0f, 0.01f, 1.0f, 0.02f},      // one exaggerated metre
        {1.0f, 0.0f, 0.005f, 2e-5f},     // the floor
        {0.25f, 0.001f, 0.05f, 0.00025f} // a quarter metre
    };
    for (const auto& c : cases) {
        VulkanViewport viewport;
        TerrainMesh mesh = viewportCameraTerrain(0.5f);
        if (c.renderScale > 0.0f) {
            auto reference = std::make_shared<Vantrel3D::SceneReference>();
            reference->renderScale = c.renderScale;
            mesh.reference = reference;
        }
        viewportCameraInstall(viewport, std::move(mesh));
        viewport.display.heightScale = c.heightScale;
        viewport.restoreCamera({10.0f, 5.0f, c.distance, 0.1f, 0.0f, -0.5f});
        const QVector3D eye = viewport.cameraEye();
        EXPECT_NEAR(eye.y(), 0.5f * c.heightScale + c.clearance, 1e-5f) << c.heightScale;
        EXPECT_EQ(viewport.cameraState().pitch, 5.0f);
        EXPECT_EQ(viewport.cameraState().distance, c.distance);
        // Already above: nothing moves.
        viewport.restoreCamera({10.0f, 5.0f, c.distance, 0.1f, 3.0f, -0.5f});
        EXPECT_EQ(viewport.cameraState().y, 3.0f);
    }

    // Outside the terrain the eye is not raised.
    VulkanViewport viewport;
    viewportCameraInstall(viewport, viewportCameraTerrain(0.5f));
    viewport.restoreCamera({10.0f, 5.0f, 1.0f, 5.0f, 0.0f, 5.0f});
    EXPECT_EQ(viewport.cameraState().y, 0.0f);
}

TEST(ViewportCamera, ModelPreviewClampsOnlyTheDistance)
{
    VulkanViewport viewport;
    viewport.preview.modelPreview = true;
    viewportCameraInstall(viewport, viewportCameraTerrain(0.5f));
    viewport.restoreCamera({0.0f, 5.0f, 50.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(viewport.cameraState().distance, 20.0f);
    EXPECT_EQ(viewport.cameraState().y, 0.0f);
    viewport.restoreCamera({0.0f, 5.0f, 0.0001f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(viewport.cameraState().distance, 0.005f);

    // Straight down the up vector still gives a usable matrix.
    viewport.restoreCamera({0.0f, 90.0f, 2.0f, 0.0f, 0.0f, 0.0f});
    const QMatrix4x4 vp = viewport.viewProjection();
    bool invertible = false;
    vp.inverted(&invertible);
    EXPECT_TRUE(invertible);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(vp.constData()[i]));
}

TEST(ViewportCamera, ZeroWidthGivesAnAspectOfOneOverHeight)
{
    VulkanViewport viewport;
    viewport.resize(0, 120);
    ASSERT_EQ(viewport.width(), 0);
    const CameraState c = viewport.cameraState();
    QMatrix4x4 expected = viewport.clipCorrectionMatrix();
    expected.perspective(45.0f, 1.0f / 120.0f, 0.001f * c.distance, 30.0f);
    expected.lookAt(viewport.cameraEye(), {c.x, c.y, c.z}, {0.0f, 1.0f, 0.0f});
    const QMatrix4x4 actual = viewport.viewProjection();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.constData()[i], expected.constData()[i], 1e-4f) << i;
}

TEST(ViewportCamera, TerrainQueriesUseTheRetainedGridWhenCurrent)
{
    VulkanViewport viewport;
    TerrainMesh mesh = viewportCameraTerrain(0.5f);
    // A retained grid built from other heights shows which one answers.
    auto retained = std::make_shared<Vantrel3D::TerrainClearance>();
    const TerrainMesh higher = viewportCameraTerrain(0.7f);
    Vantrel3D::buildTerrainClearance(*retained, higher, UINT64_MAX, UINT64_MAX, UINT64_MAX);
    mesh.clearance = retained;
    mesh.clearanceRevision = mesh.revision;
    viewportCameraInstall(viewport, std::move(mesh));

    EXPECT_EQ(viewport.profileHeightAt(0.0f, 0.0f), std::optional<float>(0.7f));
    EXPECT_EQ(viewport.surfacePosition(2), QVector3D(1.0f, 0.7f, 1.0f));
    EXPECT_EQ(viewport.terrainQueryGrid.readinessIndex, -1);

    // A stale one is ignored; the window builds its own for this revision.
    viewport.scene.mesh.clearanceRevision = 0;
    EXPECT_EQ(viewport.profileHeightAt(0.0f, 0.0f), std::optional<float>(0.5f));
    EXPECT_FALSE(viewport.profileHeightAt(2.0f, 0.0f));
    EXPECT_EQ(viewport.surfacePosition(2), QVector3D(1.0f, 0.5f, 1.0f));
    EXPECT_EQ(viewport.terrainQueryGrid.readinessIndex, std::int64_t{viewport.scene.revision});
    EXPECT_THROW(viewport.surfacePosition(6), std::out_of_range);
}

TEST(ViewportCamera, FailedGridBuildThrowsAndIsTriedAgain)
{
    VulkanViewport viewport;
    TerrainMesh mesh = viewportCameraTerrain(0.5f);
    // The CPU copy was released, and the mesh keeps no grid of its own.
    mesh.firstVectorVertex = 12;
    mesh.residentCount = 12;
    viewportCameraInstall(viewport, std::move(mesh));
    EXPECT_THROW(viewport.profileHeightAt(0.0f, 0.0f), std::runtime_error);
    EXPECT_EQ(viewport.terrainQueryGrid.readinessIndex, -1);
    EXPECT_THROW(viewport.restoreCamera({0.0f, 5.0f, 1.0f, 0.0f, 0.0f, 0.0f}), std::runtime_error);

    viewport.scene.mesh.firstVectorVertex = 6;
    viewport.scene.mesh.residentCount.reset();
    EXPECT_EQ(viewport.profileHeightAt(0.0f, 0.0f), std::optional<float>(0.5f));
    EXPECT_EQ(viewport.terrainQueryGrid.readinessIndex, std::int64_t{viewport.scene.revision});
}

} // namespace
