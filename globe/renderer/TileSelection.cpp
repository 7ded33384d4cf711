#include "globe/renderer/TileSelection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadiusMetres = 6378137.0;

Vec3 onSphere(double longitude, double latitude)
{
    return {std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
}

double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double distance(const Vec3& a, const Vec3& b)
{
    const Vec3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(dot(d, d));
}

// acos of a value that rounding may have pushed just outside [-1, 1].
double safeAcos(double value)
{
    return std::acos(std::clamp(value, -1.0, 1.0));
}

} // namespace

TileSelection::TileSelection(Tiles& tiles, Substitutes& substitutes, double& sseLimit)
    : m_tiles(tiles)
    , m_substitutes(substitutes)
    , m_sseLimit(sseLimit)
{
}

GpuTile TileSelection::makeTile(const TileKey& key, int elevationZoomCap)
{
    GpuTile tile;
    const double n = std::ldexp(1.0, key.z);
    tile.west = 2.0 * kPi * key.x / n - kPi;
    tile.east = 2.0 * kPi * (key.x + 1) / n - kPi;
    tile.north = std::atan(std::sinh(kPi * (1.0 - 2.0 * key.y / n)));
    tile.south = std::atan(std::sinh(kPi * (1.0 - 2.0 * (key.y + 1) / n)));
    tile.northEdge = key.y == 0 ? kPi / 2.0 : tile.north;
    tile.southEdge = double(key.y) == n - 1.0 ? -kPi / 2.0 : tile.south;
    tile.center = onSphere((tile.west + tile.east) / 2.0, (tile.southEdge + tile.northEdge) / 2.0);
    double largest = 0.0;
    for (double fy : {0.0, 0.5, 1.0}) {
        for (double fx : {0.0, 0.5, 1.0}) {
            const Vec3 p = onSphere(tile.west + fx * (tile.east - tile.west),
                tile.southEdge + fy * (tile.northEdge - tile.southEdge));
            largest = std::max(largest, distance(p, tile.center));
        }
    }
    tile.radius = float(1.2 * largest);
    tile.geometricError = 2.0 * kPi / kSSEGrid / n;
    const int ez = std::max(0, std::min(elevationZoomCap, key.z));
    const int s = key.z - ez;
    tile.elevKey = TileKey{ez, key.x >> s, key.y >> s};
    tile.elevScale = float(1.0 / std::ldexp(1.0, s));
    tile.elevOffset = {float((key.x - (tile.elevKey.x << s)) * double(tile.elevScale)),
        float((key.y - (tile.elevKey.y << s)) * double(tile.elevScale))};
    return tile;
}

bool TileSelection::culled(const GpuTile& tile, const View& view)
{
    const double radius = double(tile.radius);
    const Vec3 toEye{view.eye.x - tile.center.x, view.eye.y - tile.center.y, view.eye.z - tile.center.z};
    if (radius * radius >= dot(toEye, toEye)) {
        return false; // the eye is inside the tile's sphere
    }
    // The tile's sphere slides along its centre direction over every scale
    // the terrain can lift it to; each plane narrows the scales left.
    double sLo = 1.0 + view.lowestMetres / kRadiusMetres;
    double sHi = 1.0 + view.highestMetres / kRadiusMetres;
    const double highest = sHi;
    const double r = std::max(std::abs(sLo), std::abs(sHi)) * radius;
    for (const FrustumPlane& plane : view.planes) {
        const double a = dot(plane.normal, tile.center);
        const double b = plane.offset + r;
        if (a > 0.0) {
            sLo = std::max(sLo, -b / a);
        } else if (a < 0.0) {
            sHi = std::min(sHi, -b / a);
        } else if (b < 0.0) {
            return true;
        }
        if (sLo > sHi) {
            return true;
        }
    }
    const double eyeDistance = std::sqrt(dot(view.eye, view.eye));
    if (eyeDistance > 1.0) {
        const double limit = std::cos(std::min(kPi, safeAcos(1.0 / highest) + safeAcos(1.0 / eyeDistance)));
        const double centreLength = std::sqrt(dot(tile.center, tile.center));
        const Vec3 up{tile.center.x / centreLength, tile.center.y / centreLength, tile.center.z / centreLength};
        const double facing = dot(view.eye, up) / eyeDistance;
        if (facing < limit - radius - 0.02) {
            return true;
        }
    }
    return false;
}

GpuTile& TileSelection::ensureTile(const TileKey& key)
{
    const auto found = m_tiles.find(key);
    if (found != m_tiles.end()) {
        return found->second;
    }
    GpuTile& tile = m_tiles.emplace(key, makeTile(key, settings.elevationZoomCap)).first->second;
    if (created) {
        created(key, tile);
    }
    return tile;
}

void TileSelection::selectTiles(
    const TileKey& key, TileKey substitute, bool haveSubstitute, std::vector<TileKey>& selection)
{
    // Made before the cull, so the four children of a split tile are all cached.
    GpuTile& tile = ensureTile(key);
    if (culled(tile, view)) {
        return;
    }
    m_undo.push_back({&tile, tile.lastUsed, tile.refined});
    tile.lastUsed = settings.frameCount;
    const auto append = [&](bool withSubstitute) {
        if (withSubstitute) {
            selection.push_back(key);
            m_substitutes[key] = substitute;
        } else if (key.z == 0) {
            selection.push_back(key); // the root is drawn flat while nothing is ready
        }
    };
    const bool ready = tile.state == 2 || settings.blankBasemap;
    if (!ready) {
        // Drawn with its parent's texture and never split.
        append(haveSubstitute);
        return;
    }
    substitute = key;
    if (key.z < settings.maxZoom) {
        const double d = std::max(0.0001, distance(view.eye, tile.center) - double(tile.radius));
        const double sse = double(view.viewportHeight) / (2.0 * d * double(view.tanHalfFov)) * tile.geometricError;
        // A tile split last pass stays split until its error falls to 0.8 of the limit.
        if (sse > m_sseLimit * (tile.refined ? 0.8 : 1.0)) {
            tile.refined = true;
            const TileKey children[4] = {{key.z + 1, 2 * key.x, 2 * key.y}, {key.z + 1, 2 * key.x + 1, 2 * key.y},
                {key.z + 1, 2 * key.x, 2 * key.y + 1}, {key.z + 1, 2 * key.x + 1, 2 * key.y + 1}};
            for (const TileKey& child : children) {
                selectTiles(child, key, true, selection);
            }
            return;
        }
    }
    tile.refined = false;
    append(true);
}

void TileSelection::selectWithinBudget(std::vector<TileKey>& selection)
{
    // Tiles already marked in this frame count towards the working set too.
    std::uint64_t marked = 0;
    for (const auto& [key, tile] : m_tiles) {
        marked += tile.lastUsed == settings.frameCount ? 1 : 0;
    }
    const TileKey root{0, 0, 0};
    for (;;) {
        selection.clear();
        m_substitutes.clear();
        m_undo.clear();
        selectTiles(root, root, false, selection);
        if (m_tiles.empty()) {
            return;
        }
        // The pass reaches each tile once, from its parent.
        std::uint64_t reached = marked;
        for (const Undo& change : m_undo) {
            reached += change.lastUsed != settings.frameCount ? 1 : 0;
        }
        if (reached <= kWorkingSetBudget || !std::isfinite(m_sseLimit)) {
            return;
        }
        // Tiles made by the failed pass stay cached, as if never reached.
        for (const Undo& change : m_undo) {
            change.tile->lastUsed = change.lastUsed;
            change.tile->refined = change.refined;
        }
        m_sseLimit *= 1.25;
    }
}

} // namespace Vantrel3D::GlobeRuntime
