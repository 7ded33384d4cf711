// The scene imagery upload of the terrain renderer: after the scene geometry,
// the mesh imagery becomes orthophotoTexture and a white 1 x 1 placeholder
// becomes detailTexture, staged within the frame's upload budget.
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace Vantrel3D {

void TerrainRenderer::retireTexture(VulkanTexture& texture)
{
    if (releaseGeometryNow) {
        texture.release();
        return;
    }
    std::shared_ptr<VulkanTexture> retired = texture.handOver();
    releaseQueue.retire([retired] { retired->release(); });
}

void TerrainRenderer::startSceneImageryUpload()
{
    VulkanViewport& window = *viewport;
    try {
        // The previous scene's texture may still be sampled by frames in
        // flight: it goes with this frame slot.
        retireTexture(orthophotoTexture);
        orthophotoTexture.prepare(window.scene.mesh.imagery, true);
        sceneImageryPending = true;
        window.imagery.sceneUploadInProgress = true;
        window.imagery.sceneImageryBytesStaged = 0;
    } catch (const std::exception& error) {
        failSceneImagery(error);
        return;
    }
    if (!finishingUpload)
        return;
    while (window.imagery.sceneUploadInProgress) {
        const std::uint64_t before = window.imagery.sceneImageryBytesStaged;
        uploadSceneImageryStep();
        // Only a scaling job still running makes no progress.
        if (window.imagery.sceneUploadInProgress && window.imagery.sceneImageryBytesStaged == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TerrainRenderer::uploadSceneImageryStep()
{
    VulkanViewport& window = *viewport;
    ViewportImagery& imagery = window.imagery;
    if (sceneUpload.uploadingRevision != window.scene.revision) {
        ++imagery.staleImageryAborts;
        resetSceneGeometry();
        return;
    }
    try {
        if (sceneImageryStepHook)
            sceneImageryStepHook();
        FrameUploadBudget budget = frameBudget();
        const std::uint64_t left = budget.limitBytes > budget.usedBytes ? budget.limitBytes - budget.usedBytes : 0;
        const std::uint64_t copied = orthophotoTexture.stage(finishingUpload ? VulkanTexture::maxStageBytes : left);
        if (!finishingUpload) {
            budget.usedBytes += std::min(left, copied);
            if (copied > left)
                ++budget.deferrals;
            storeFrameBudget(budget);
        }
        ++imagery.sceneImagerySteps;
        imagery.sceneImageryBytesStaged += copied;
        imagery.largestSceneImageryStep = std::max(imagery.largestSceneImageryStep, copied);

        if (!orthophotoTexture.isStaged())
            return;
        if (!finishingUpload) {
            // The placeholder's four bytes.
            budget = frameBudget();
            if (budget.limitBytes - std::min(budget.limitBytes, budget.usedBytes) < 4) {
                ++budget.deferrals;
                storeFrameBudget(budget);
                return;
            }
            budget.usedBytes += 4;
            storeFrameBudget(budget);
        }
        if (!detailTexture) {
            detailTexture = std::make_unique<VulkanTexture>();
            detailTexture->initialize(viewport, &textureBudget);
        }
        retireTexture(*detailTexture);
        baseImagery.currentKey = BaseImageryKey{};
        detailTexture->prepare(QImage(), true);
        while (!detailTexture->isStaged() && detailTexture->stage(VulkanTexture::maxStageBytes) > 0) {
        }

        const VkCommandBuffer commands = window.currentCommandBuffer();
        const int slot = window.currentFrame();
        orthophotoTexture.finishStaging();
        orthophotoTexture.recordUpload(commands, slot);
        detailTexture->finishStaging();
        detailTexture->recordUpload(commands, slot);
        sceneImageryPending = false;
        imagery.sceneUploadInProgress = false;

        // A detail image on the viewport is uploaded again over the
        // placeholder.
        handledImageryGeneration = imagery.detailRevision - (imagery.detailImage.isNull() ? 0u : 1u);
        sceneUpload.uploadedRevision = window.scene.revision;
        window.geometryUpload.uploadedRevision = window.scene.revision;
    } catch (const std::exception& error) {
        failSceneImagery(error);
    }
}

void TerrainRenderer::failSceneImagery(const std::exception& error)
{
    VulkanViewport& window = *viewport;
    window.reportSceneUploadError(QStringLiteral("Scene imagery upload failed: %1").arg(QString::fromUtf8(error.what())));
    // Frames in flight may still sample both textures, and an upload may
    // already be recorded into this frame: they go with the frame slot.
    sceneImageryPending = false;
    retireTexture(orthophotoTexture);
    if (detailTexture)
        retireTexture(*detailTexture);
    baseImagery.currentKey = BaseImageryKey{};
    resetSceneGeometry();
}

} // namespace Vantrel3D
