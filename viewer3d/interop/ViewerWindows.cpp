#include "viewer3d/interop/ViewerWindows.h"

#include "viewer3d/interop/ViewerGuiThread.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QImage>
#include <QThread>
#include <QVariant>
#include <QVulkanInstance>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t minimumBudget = 1ull << 20;
constexpr std::uint64_t maximumBudget = 16ull << 30;
constexpr int maximumFacadePixels = 2048;

VulkanViewport* viewerWindow(QWindow* window)
{
    return dynamic_cast<VulkanViewport*>(window);
}

bool onCallingThread(const VulkanViewport* viewport)
{
    return viewport && viewport->thread() == QThread::currentThread();
}

bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

std::unique_ptr<VulkanViewport> newViewport(QVulkanInstance* instance)
{
    requireViewerGuiThread();
    auto viewport = std::make_unique<VulkanViewport>();
    if (instance) {
        viewport->setVulkanInstance(instance);
        // Without a created instance Qt cannot list the supported counts and
        // refuses the call; the window's default is one sample anyway.
        if (instance->isValid())
            viewport->setSampleCount(1);
    }
    return viewport;
}

} // namespace

QWindow* createViewerWindow(QVulkanInstance* instance)
{
    return newViewport(instance).release();
}

QWindow* createModelPreviewWindow(QVulkanInstance* instance)
{
    std::unique_ptr<VulkanViewport> viewport = newViewport(instance);
    viewport->preview.modelPreview = true;
    viewport->preview.previewCamera = true;
    viewport->preview.freePreviewDistance = true;
    viewport->streaming.terrainDetailDemand = false;
    viewport->streaming.compactTerrain = false;
    viewport->streaming.compactFallback = false;
    return viewport.release();
}

void setViewerResourceBudgets(QWindow* window, const ViewerResourceBudgets& budgets)
{
    requireViewerGuiThread();
    VulkanViewport* viewport = viewerWindow(window);
    if (!onCallingThread(viewport))
        throw std::invalid_argument("Expected a viewer window on the GUI thread");
    for (std::uint64_t value : {budgets.geometryLimit, budgets.imageryLimit, budgets.combinedGpuLimit,
                                budgets.texturePreparationLimit}) {
        if (value < minimumBudget || value > maximumBudget)
            throw std::invalid_argument("Viewer resource budgets must be 1 MiB..16 GiB");
    }
    if (budgets.geometryLimit > budgets.combinedGpuLimit || budgets.imageryLimit > budgets.combinedGpuLimit)
        throw std::invalid_argument("Category budget exceeds combined GPU budget");
    ViewportMemory& memory = viewport->memory;
    memory.geometryLimit = budgets.geometryLimit;
    memory.imageryLimit = budgets.imageryLimit;
    memory.combinedGpuLimit = budgets.combinedGpuLimit;
    memory.texturePreparationLimit = budgets.texturePreparationLimit;
    viewport->requestUpdate();
}

void setArchitecturalDaylight(QWindow* window, bool enabled, float exposure)
{
    requireViewerGuiThread();
    VulkanViewport* viewport = viewerWindow(window);
    if (!viewport || !within(exposure, 0.25f, 4.0f))
        throw std::invalid_argument("Expected viewer and daylight exposure 0.25..4");
    viewport->setProperty(daylightExposureProperty, QVariant(enabled ? exposure : 0.0f));
    viewport->requestUpdate();
}

void setArchitecturalDepthPrecision(QWindow* window, float nearFraction)
{
    requireViewerGuiThread();
    VulkanViewport* viewport = viewerWindow(window);
    if (!onCallingThread(viewport) || !within(nearFraction, 0.001f, 0.05f))
        throw std::invalid_argument("Expected viewer window and near fraction 0.001..0.05");
    viewport->setProperty(architecturalNearFractionProperty, QVariant(nearFraction));
    viewport->requestUpdate();
}

void setBuildingFacadeTexture(QWindow* window, const QImage& image, float tileMetres)
{
    requireViewerGuiThread();
    VulkanViewport* viewport = viewerWindow(window);
    if (!viewport || viewport->isExposed() || !within(tileMetres, 1.0f, 100.0f)
        || image.width() > maximumFacadePixels || image.height() > maximumFacadePixels)
        throw std::invalid_argument("Set building facade before exposure: image <=2048px, tile size 1..100m");
    // The window is not shown yet: the first frame picks both up.
    viewport->setProperty(buildingFacadeProperty, QVariant::fromValue(image));
    viewport->setProperty(buildingFacadeMetresProperty, QVariant(tileMetres));
}

} // namespace Vantrel3D
