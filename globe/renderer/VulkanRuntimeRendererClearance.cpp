// Navigation speed and terrain clearance of the runtime camera: the speed
// scale that slows navigation near the ground and the radial lift that keeps
// the eye above the displayed terrain.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/SurfaceCameraMath.h"
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/Terrarium.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

using namespace CameraMath;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMaxMercatorLatitude = 1.4844222297453324;
constexpr double kEquatorMetres = 40075016.68557849;
constexpr double kEverestMetres = 8849.0;

double fraction(double value)
{
    return value - std::floor(value);
}

std::int32_t tileIndex(double unit, std::int32_t n)
{
    return std::clamp(std::int32_t(std::floor(double(n) * unit)), std::int32_t(0), n - 1);
}

} // namespace

bool VulkanRuntimeRenderer::webTerrariumElevation() const
{
    return !m_options.demOverlay && !m_options.localElevation && !m_options.terrainLerc;
}

double VulkanRuntimeRenderer::navigationScale()
{
    const Vec3 eye = surfaceCameraPose(m_camera).eye;
    const double eyeRadius = norm(eye);
    const double altitude = (eyeRadius - 1.0) * kRadiusMetres;
    const double distanceMetres = m_camera.distance * kRadiusMetres;
    std::optional<double> groundClearance;
    const double exaggeration = m_exaggeration;
    double height = 0.0;
    if (m_terrainEnabled && eyeRadius > 0.0 && elevationAt(scale(eye, 1.0 / eyeRadius), height)
        && std::isfinite(height) && std::isfinite(exaggeration) && exaggeration >= 0.0) {
        groundClearance = altitude - exaggeration * height;
    }
    const double dt = m_navigationTimer.isValid() ? double(m_navigationTimer.nsecsElapsed()) / 1e9 : 0.0;
    m_navigationTimer.start();

    // Below 100 km without elevation the ground may be just under the eye.
    const bool waiting = m_terrainEnabled && !groundClearance && altitude < 100000.0;
    double target = 0.05;
    if (!waiting) {
        const double above = groundClearance ? *groundClearance : altitude;
        target = std::clamp(std::max(above, 5.0) / std::max(std::cos(m_camera.pitch), 0.2)
                / std::max(distanceMetres, 1.0),
            1e-5, 1.0);
    } else if (m_smoothedNavigationScale > 0.0) {
        target = std::min(m_smoothedNavigationScale, target);
    }
    if (m_smoothedNavigationScale < 0.0) {
        m_smoothedNavigationScale = target;
    } else {
        const double v = m_smoothedNavigationScale;
        const double blend = 1.0 - std::exp(-std::clamp(dt, 0.0, 0.1) / 0.2);
        m_smoothedNavigationScale = std::exp(std::log(v) + blend * (std::log(target) - std::log(v)));
    }
    return m_smoothedNavigationScale;
}

void VulkanRuntimeRenderer::constrainCameraToTerrain(double dt)
{
    SurfaceCamera unlifted = m_camera;
    unlifted.clearance = 0.0;
    const Vec3 eye = surfaceCameraPose(unlifted).eye;
    const double eyeRadius = norm(eye);
    if (!m_terrainEnabled || eyeRadius - 1.0 > 0.02) {
        applyClearance(0.0, dt);
        return;
    }
    const Vec3 u = normalized(eye);
    const double longitude = std::atan2(u.y, u.x);
    const double latitude
        = std::clamp(std::asin(std::clamp(u.z, -1.0, 1.0)), -kMaxMercatorLatitude, kMaxMercatorLatitude);
    const double mx = (longitude + kPi) / (2.0 * kPi);
    const double my = (1.0 - std::asinh(std::tan(latitude)) / kPi) / 2.0;
    if (!std::isfinite(mx) || !std::isfinite(my)) {
        return; // a camera that is not finite stays as it is
    }

    // The finest level whose tile under the eye is resident.
    const int maxZoom = m_options.localElevation ? 14 : m_options.terrainMaxZoom;
    if (maxZoom < 0) {
        return;
    }
    const auto readyTile = [this](const TileKey& key) -> ElevTile* {
        const auto found = m_elevTiles.find(key);
        if (found == m_elevTiles.end() || found->second.state != 2 || found->second.pixels.size() != kTileBytes) {
            return nullptr;
        }
        found->second.lastUsed = m_frameCount;
        return &found->second;
    };
    int level = -1;
    for (int z = std::min(maxZoom, 30); z >= 0; --z) {
        const std::int32_t n = std::int32_t(1) << z;
        const TileKey key{z, tileIndex(mx, n), tileIndex(my, n)};
        requestElev(key);
        if (readyTile(key) != nullptr) {
            level = z;
            break;
        }
    }
    if (level < 0) {
        return;
    }

    // A 3 x 3 grid about a metre apart around the point under the eye.
    const std::int32_t n = std::int32_t(1) << level;
    const double delta = 1.0 / (std::max(std::cos(latitude), 0.08) * kEquatorMetres);
    const bool web = webTerrariumElevation();
    bool complete = true;
    bool produced = false;
    double highest = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            const double y = std::clamp(my + j * delta, 0.0, 0.999999999999);
            const double x = fraction(mx + i * delta);
            const TileKey key{level, tileIndex(x, n), tileIndex(y, n)};
            const ElevTile* tile = readyTile(key);
            if (tile == nullptr) {
                requestElev(key);
                complete = false;
                continue;
            }
            const double px = fraction(n * x) * kTilePixels - 0.5;
            const double py = fraction(n * y) * kTilePixels - 0.5;
            const double x0 = std::floor(px);
            const double y0 = std::floor(py);
            const double fx = px - x0;
            const double fy = py - y0;
            double weightSum = 0.0;
            double heightSum = 0.0;
            for (int dy = 0; dy <= 1; ++dy) {
                for (int dx = 0; dx <= 1; ++dx) {
                    const double weight = (dx != 0 ? fx : 1.0 - fx) * (dy != 0 ? fy : 1.0 - fy);
                    const int col = std::clamp(int(x0) + dx, 0, kTilePixels - 1);
                    const int row = std::clamp(int(y0) + dy, 0, kTilePixels - 1);
                    const std::uint8_t* pixel = tile->pixels.data() + (std::size_t(row) * kTilePixels + col) * 4;
                    if (weight <= 1e-12 || pixel[3] < 128) {
                        continue;
                    }
                    double height = terrariumHeight(pixel[0], pixel[1], pixel[2]);
                    if (web) {
                        height = std::clamp(height, 0.0, kEverestMetres);
                    }
                    weightSum += weight;
                    heightSum += weight * height;
                }
            }
            if (weightSum < 0.999) {
                complete = false;
                continue;
            }
            highest = std::max(highest, heightSum / weightSum);
            produced = true;
        }
    }
    if (!produced) {
        return;
    }
    const double displayed = double(m_exaggeration) * highest;
    double lift = 0.0;
    if (std::isfinite(displayed)) {
        lift = std::max(0.0, std::max(displayed, 0.0) / kRadiusMetres + 1.0 + 2.0 * kMetre - eyeRadius);
    }
    // Never lower the lift while part of the ground is missing.
    applyClearance(complete ? lift : std::max(lift, m_camera.clearance), dt);
}

void VulkanRuntimeRenderer::applyClearance(double target, double dt)
{
    if (!std::isfinite(target) || target < 0.0) {
        return;
    }
    double& clearance = m_camera.clearance;
    if (target >= clearance) {
        clearance = target;
    } else if (std::isfinite(dt) && dt > 0.0) {
        clearance = target + (clearance - target) * std::exp(-4.0 * std::min(dt, 0.1));
    }
    if (clearance - target < kCentimetre) {
        clearance = target;
    }
    if (clearance > target) {
        m_redrawFrames = std::max(m_redrawFrames, 2);
    }
}

} // namespace Vantrel3D::GlobeRuntime
