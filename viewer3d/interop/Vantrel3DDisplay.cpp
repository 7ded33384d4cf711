// How a viewer handle draws its scene: terrain colouring, the visibility and
// colours of the imagery, roads, buildings and model, and the read-outs of the
// display settings.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"

#include <QColor>

#include <cmath>
#include <stdexcept>

using Vantrel3D::DisplayLayer;
using Vantrel3D::LayerAppearance;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;

namespace {

constexpr int lastColorRamp = 5;
constexpr int lastDisplayMode = 2;

bool colourChannel(int value)
{
    return value >= 0 && value <= 255;
}

// The checks come before the handle's: `message` names the layer.
int setVectorStyle(void* viewer, DisplayLayer layer, const char* message, int visible, float opacity, int red,
                   int green, int blue)
{
    return guarded([&] {
        if (!std::isfinite(opacity) || opacity < 0.0f || opacity > 1.0f || !colourChannel(red)
            || !colourChannel(green) || !colourChannel(blue))
            throw std::invalid_argument(message);
        Vantrel3D::ViewerController& controller = *requireHost(viewer).controller;
        LayerAppearance appearance = controller.layerAppearance(layer);
        appearance.visible = visible != 0;
        appearance.opacity = opacity;
        controller.setLayerAppearance(layer, appearance);
        controller.setLayerColor(layer, QColor(red, green, blue, 255));
        return 1;
    });
}

} // namespace

extern "C" {

int Vantrel3D_SetColorRamp(void* viewer, int ramp)
{
    return guarded([&] {
        if (ramp < 0 || ramp > lastColorRamp)
            throw std::invalid_argument("Invalid terrain color ramp.");
        requireHost(viewer).controller->setTerrainColorRamp(static_cast<Vantrel3D::TerrainColorRamp>(ramp));
        return 1;
    });
}

int Vantrel3D_SetTerrainDisplayMode(void* viewer, int mode)
{
    return guarded([&] {
        if (mode < 0 || mode > lastDisplayMode)
            throw std::invalid_argument("Invalid terrain display mode.");
        requireHost(viewer).controller->setTerrainDisplayMode(static_cast<Vantrel3D::TerrainDisplayMode>(mode));
        return 1;
    });
}

int Vantrel3D_SetImageryVisible(void* viewer, int visible)
{
    return guarded([&] {
        Vantrel3D::ViewerController& controller = *requireHost(viewer).controller;
        LayerAppearance appearance = controller.layerAppearance(DisplayLayer::Terrain);
        appearance.visible = visible != 0;
        controller.setLayerAppearance(DisplayLayer::Terrain, appearance);
        return 1;
    });
}

int Vantrel3D_SetModelVisible(void* viewer, int visible)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        host.modelVisible = visible != 0;
        host.controller->setModel(host.modelVisible ? host.placedModel : nullptr);
        return 1;
    });
}

int Vantrel3D_SetRoadStyle(void* viewer, int visible, float opacity, int red, int green, int blue)
{
    return setVectorStyle(viewer, DisplayLayer::Roads, "Invalid road opacity or RGB color.", visible, opacity, red,
                          green, blue);
}

int Vantrel3D_SetBuildingStyle(void* viewer, int visible, float opacity, int red, int green, int blue)
{
    return setVectorStyle(viewer, DisplayLayer::Buildings, "Invalid building opacity or RGB color.", visible, opacity,
                          red, green, blue);
}

int Vantrel3D_GetProjectDisplay(void* viewer, float* heightScale, int* imageryVisible)
{
    return guarded([&] {
        if (!heightScale || !imageryVisible)
            throw std::invalid_argument("Display outputs are required.");
        const Vantrel3D::ViewerController& controller = *requireHost(viewer).controller;
        const float scale = controller.heightScale();
        const bool visible = controller.layerAppearance(DisplayLayer::Terrain).visible;
        *heightScale = scale;
        *imageryVisible = visible ? 1 : 0;
        return 1;
    });
}

} // extern "C"
