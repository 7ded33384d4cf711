// How the road and building layers are filtered, themed and shown, the scene
// time filter, and the removal of a vector layer or of the imagery.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

std::size_t displayLayerSlot(DisplayLayer layer)
{
    const auto slot = static_cast<std::size_t>(layer);
    if (slot > 2)
        throw std::invalid_argument("Invalid display layer");
    return slot;
}

bool opaqueOrSourceColour(const QColor& colour)
{
    return !colour.isValid() || colour.alpha() == 255;
}

// Validates and stores; nothing changes when validation fails.
void storeLayerAppearance(VulkanViewport& window, DisplayLayer layer, const LayerAppearance& appearance)
{
    const std::size_t slot = displayLayerSlot(layer);
    const bool terrain = layer == DisplayLayer::Terrain;
    const bool opacityValid = std::isfinite(appearance.opacity) && appearance.opacity >= 0.0f
        && appearance.opacity <= 1.0f;
    const bool colourValid = terrain ? !appearance.colour.isValid() : opaqueOrSourceColour(appearance.colour);
    if (!opacityValid || !colourValid)
        throw std::invalid_argument("Invalid layer appearance");
    LayerAppearance& stored = window.display.layers[slot];
    stored.visible = appearance.visible;
    stored.opacity = appearance.opacity;
    if (!terrain)
        stored.colour = appearance.colour;
}

// Roads and buildings draw with the theme of the first scene layer of their
// kind; a colour replaces it.
void removeFirstTheme(VulkanViewport& window, DisplayLayer layer)
{
    const std::int32_t kind = layer == DisplayLayer::Roads ? 2 : 3;
    const Scene* shown = window.scene.mesh.scene.get();
    if (!shown)
        return;
    for (const Layer& candidate : shown->layers) {
        if (candidate.kind == kind) {
            window.setTheme(candidate.id, QString());
            return;
        }
    }
}

} // namespace

FeatureFilter ViewerController::filter(const QString& layer) const
{
    return viewport().presentation.filters.value(layer);
}

void ViewerController::setFilter(const QString& layer, const FeatureFilter& filter)
{
    viewport().setFilter(layer, filter);
}

std::optional<LayerFilterSummary> ViewerController::filterSummary(const QString& layer) const
{
    const VulkanViewport& window = viewport();
    const Scene* shown = window.scene.mesh.scene.get();
    const Layer* found = shown ? findLayer(*shown, layer) : nullptr;
    if (!found)
        return std::nullopt;
    LayerFilterSummary summary;
    summary.records = found->features.size();
    const FeatureFilter current = window.presentation.filters.value(layer);
    for (const Feature& feature : found->features) {
        if (current.matches(feature))
            ++summary.matchingRecords;
    }
    const std::vector<FeatureDrawRange>& ranges = window.scene.mesh.featureRanges;
    const std::vector<std::uint8_t>& bytes = window.presentation.filterMask;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Bytes of another length belong to other ranges: nothing passes.
        const bool passes = bytes.empty() || (i < bytes.size() && bytes[i] != 0);
        if (passes && ranges[i].layer == layer)
            ++summary.drawableRanges;
    }
    return summary;
}

QString ViewerController::theme(const QString& layer) const
{
    return viewport().presentation.themeFields.value(layer);
}

void ViewerController::setTheme(const QString& layer, const QString& field)
{
    viewport().setTheme(layer, field);
}

SceneTimeFilter ViewerController::timeFilter() const
{
    return viewport().presentation.timeFilter;
}

void ViewerController::setTimeFilter(const SceneTimeFilter& filter)
{
    viewport().setTimeFilter(filter);
}

LayerAppearance ViewerController::layerAppearance(DisplayLayer layer) const
{
    const VulkanViewport& window = viewport();
    LayerAppearance appearance = window.display.layers[displayLayerSlot(layer)];
    if (layer == DisplayLayer::Terrain)
        appearance.colour = QColor();
    return appearance;
}

void ViewerController::setLayerAppearance(DisplayLayer layer, const LayerAppearance& appearance)
{
    VulkanViewport& window = viewport();
    storeLayerAppearance(window, layer, appearance);
    window.clearHiddenSelection();
    window.requestUpdate();
}

void ViewerController::setLayerColor(DisplayLayer layer, const QColor& colour)
{
    VulkanViewport& window = viewport();
    displayLayerSlot(layer);
    if (layer == DisplayLayer::Terrain || !opaqueOrSourceColour(colour))
        throw std::invalid_argument("Expected opaque vector color");
    removeFirstTheme(window, layer);
    LayerAppearance appearance = layerAppearance(layer);
    appearance.colour = colour;
    setLayerAppearance(layer, appearance);
}

void ViewerController::restoreSourceColors()
{
    VulkanViewport& window = viewport();
    for (const DisplayLayer layer : {DisplayLayer::Roads, DisplayLayer::Buildings}) {
        removeFirstTheme(window, layer);
        LayerAppearance appearance = window.display.layers[static_cast<std::size_t>(layer)];
        appearance.colour = QColor();
        storeLayerAppearance(window, layer, appearance);
    }
    window.clearHiddenSelection();
    window.requestUpdate();
}

bool ViewerController::matchesVectorQueryFilter(const std::vector<std::uint8_t>& filter) const
{
    return filter == viewport().presentation.filterMask;
}

bool ViewerController::removeVectorLayer(const QString& layer, QString& error)
{
    VulkanViewport& window = viewport();
    const Scene* shown = window.scene.mesh.scene.get();
    const Layer* found = shown ? findLayer(*shown, layer) : nullptr;
    if (!found || (found->kind != 2 && found->kind != 3)) {
        error = QStringLiteral("Select a road or building layer");
        return false;
    }
    if (window.removeVectorLayer(layer)) {
        error.clear();
        return true;
    }
    error = window.memory.memoryMessage;
    if (error.isEmpty())
        error = QStringLiteral("Layer could not be removed. Current scene retained.");
    return false;
}

void ViewerController::removeImagery()
{
    VulkanViewport& window = viewport();
    // A new reference object: whatever was prepared against the old one by
    // pointer is stale from now on.
    if (const std::shared_ptr<const SceneReference>& shown = window.scene.mesh.reference) {
        auto copy = std::make_shared<SceneReference>(*shown);
        copy->imageryCrs.clear();
        window.scene.mesh.reference = std::move(copy);
    }
    window.removeImagery();
}

} // namespace Vantrel3D
