#include "viewer3d/geometry/TerrainSlope.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Vantrel3D {

namespace {

void requireSpacing(double spacing)
{
    if (!std::isfinite(spacing) || !(spacing > 0.0)) {
        throw std::runtime_error("Invalid slope sample spacing.");
    }
}

} // namespace

std::optional<TerrainSlope> slopeFromSamples(const std::array<std::optional<double>, 9>& heights, double spacing)
{
    requireSpacing(spacing);
    std::array<double, 9> z{};
    for (std::size_t i = 0; i < z.size(); ++i) {
        if (!heights[i] || !std::isfinite(*heights[i])) {
            return std::nullopt;
        }
        z[i] = *heights[i];
    }
    const double dzdx = (2.0 * z[5] + z[2] + z[8] - z[0] - 2.0 * z[3] - z[6]) / (8.0 * spacing);
    const double dzdy = (2.0 * z[7] + z[6] + z[8] - z[0] - 2.0 * z[1] - z[2]) / (8.0 * spacing);
    const double gradient = std::hypot(dzdx, dzdy);
    TerrainSlope slope;
    slope.slopeDegrees = std::atan(gradient) * 180.0 / std::numbers::pi;
    slope.slopePercent = 100.0 * gradient;
    if (slope.slopeDegrees >= 0.01) {
        slope.aspectDegrees = std::fmod(std::atan2(-dzdx, -dzdy) * 180.0 / std::numbers::pi + 360.0, 360.0);
    }
    return slope;
}

std::optional<TerrainSlope> terrainSlopeAt(const SceneReference& reference, Geodetic point, double spacing,
    const TerrainHeightSampler& sampler)
{
    requireSpacing(spacing);
    const Vec3d centre = reference.toEnu(point);
    std::array<std::optional<double>, 9> heights;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const Vec3d p{centre.x + (column - 1) * spacing, centre.y + (row - 1) * spacing, centre.z};
            const Vec3d render = reference.toRender(p, 1.0);
            const std::optional<float> h = sampler(static_cast<float>(render.x), static_cast<float>(render.z));
            if (h) {
                // Not tested for finiteness: a non-finite height fails in the conversion.
                const Geodetic ground = reference.fromEnu(reference.fromRender({render.x, *h, render.z}, 1.0));
                heights[static_cast<std::size_t>(column + 3 * row)] =
                    reference.terrainHeight.sourceMetres(ground.height, ground.longitude, ground.latitude);
            }
        }
    }
    return slopeFromSamples(heights, spacing);
}

} // namespace Vantrel3D
