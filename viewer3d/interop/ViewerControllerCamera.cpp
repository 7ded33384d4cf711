// The orbit camera, the display settings and the framing checks.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/models/PlacedModel.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint32_t lastRasterLayer = 1;
constexpr std::uint32_t lastColorRamp = 5;
constexpr std::uint32_t lastDisplayMode = 2;

void requireRasterLayer(RasterLayer layer)
{
    if (static_cast<std::uint32_t>(layer) > lastRasterLayer)
        throw std::invalid_argument("Unknown raster layer");
}

} // namespace

CameraState ViewerController::camera() const
{
    return viewport().cameraState();
}

void ViewerController::setCamera(const CameraState& state)
{
    VulkanViewport& window = viewport();
    // A host's camera passes the same checks as a project's.
    const CameraState checked = readCameraStateJson(cameraStateJson(state));
    window.restoreCamera(checked);
}

void ViewerController::resetCamera()
{
    viewport().resetCamera();
}

ViewProjectionSnapshot ViewerController::viewProjection() const
{
    const VulkanViewport& window = viewport();
    return {window.viewProjection(), window.width(), window.height(), window.display.heightScale};
}

float ViewerController::heightScale() const
{
    return viewport().display.heightScale;
}

void ViewerController::setHeightScale(float scale)
{
    VulkanViewport& window = viewport();
    if (!std::isfinite(scale) || scale < 0.25f || scale > 10.0f)
        throw std::invalid_argument("Height scale must be finite in [0.25,10]");
    window.display.heightScale = scale;
    window.constrainCamera();
    window.requestUpdate();
}

bool ViewerController::hasRasterExtent(RasterLayer layer) const
{
    const VulkanViewport& window = viewport();
    requireRasterLayer(layer);
    return !window.scene.mesh.rasterExtents[static_cast<std::size_t>(layer)].empty();
}

bool ViewerController::canFocusModelBounds(const std::shared_ptr<const PlacedModel>& model) const
{
    const VulkanViewport& window = viewport();
    return model && model == window.models.placed.model && model->reference
        && model->reference == window.scene.mesh.reference && !window.preview.modelPreview && window.width() > 0
        && window.height() > 0;
}

void ViewerController::focusBuildings()
{
    viewport().focusBuildings();
}

void ViewerController::focusSelection()
{
    viewport().focusSelection();
}

void ViewerController::focusCitySelection(bool wholeBuilding)
{
    viewport().focusCitySelection(wholeBuilding);
}

void ViewerController::focusLayer(const QString& name)
{
    viewport().focusLayer(name);
}

bool ViewerController::focusVisibleCity()
{
    return viewport().focusVisibleCity();
}

void ViewerController::focusRaster(RasterLayer layer)
{
    VulkanViewport& window = viewport();
    requireRasterLayer(layer);
    window.focusRaster(static_cast<int>(layer));
}

bool ViewerController::focusModelBounds(const std::shared_ptr<const PlacedModel>& model, const Vec3d& minimum,
                                        const Vec3d& maximum)
{
    VulkanViewport& window = viewport();
    return canFocusModelBounds(model) && window.focusEnuBounds(minimum, maximum);
}

void ViewerController::setTerrainColorRamp(TerrainColorRamp ramp)
{
    // The range comes first: a bad value is reported even off the GUI thread.
    if (static_cast<std::uint32_t>(ramp) > lastColorRamp)
        throw std::invalid_argument("Invalid terrain color ramp");
    VulkanViewport& window = viewport();
    window.display.terrainColourRamp = static_cast<std::int32_t>(ramp);
    window.requestUpdate();
}

TerrainColorRamp ViewerController::terrainColorRamp() const
{
    return static_cast<TerrainColorRamp>(viewport().display.terrainColourRamp);
}

void ViewerController::setTerrainDisplayMode(TerrainDisplayMode mode)
{
    VulkanViewport& window = viewport();
    if (static_cast<std::uint32_t>(mode) > lastDisplayMode)
        throw std::invalid_argument("Invalid terrain display mode");
    window.display.terrainDisplayMode = static_cast<std::int32_t>(mode);
    // Frame times of the other mode would mix into the new samples.
    window.resetTimingSamples();
    window.requestUpdate();
}

TerrainDisplayMode ViewerController::terrainDisplayMode() const
{
    return static_cast<TerrainDisplayMode>(viewport().display.terrainDisplayMode);
}

void ViewerController::setBuildingShadowsEnabled(bool enabled)
{
    VulkanViewport& window = viewport();
    window.display.buildingShadows = enabled;
    window.requestUpdate();
}

bool ViewerController::buildingShadowsEnabled() const
{
    return viewport().display.buildingShadows;
}

} // namespace Vantrel3D
