#pragma once

#include "viewer3d/geometry/TerrainHeightSampler.h"

#include <functional>
#include <optional>

namespace Vantrel3DTest {

// A sampler over a terrain given as ENU height (metres above the scene's
// tangent plane) by ENU x and y; an empty answer means no terrain. Render
// coordinates are (east, up, -north) times the render scale.
inline Vantrel3D::TerrainHeightSampler enuTerrain(
    std::function<std::optional<double>(double east, double north)> height, double renderScale = 1.0)
{
    return [height = std::move(height), renderScale](float renderX, float renderZ) -> std::optional<float> {
        const std::optional<double> h = height(renderX / renderScale, -renderZ / renderScale);
        if (!h) {
            return std::nullopt;
        }
        return static_cast<float>(*h * renderScale);
    };
}

// Level terrain at the given ENU height.
inline Vantrel3D::TerrainHeightSampler flatTerrain(double height = 0.0)
{
    return enuTerrain([height](double, double) { return height; });
}

// No terrain anywhere.
inline Vantrel3D::TerrainHeightSampler noTerrain()
{
    return [](float, float) -> std::optional<float> { return std::nullopt; };
}

} // namespace Vantrel3DTest
