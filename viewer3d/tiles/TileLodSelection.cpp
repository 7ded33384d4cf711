#include "viewer3d/tiles/TileLodSelection.h"

#include "viewer3d/tiles/TileVolumeGeometry.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::size_t maxNodes = 10000;
constexpr int maxDepth = 1104;

double dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3d combine(const Vec3d& a, double s, const Vec3d& b, double t)
{
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t};
}

double length(const Vec3d& v)
{
    return std::sqrt(dot(v, v));
}

bool finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3d normalised(const Vec3d& v)
{
    const double l = length(v);
    require(std::isfinite(l) && l > 1e-12, QStringLiteral("Invalid camera basis"));
    return {v.x / l, v.y / l, v.z / l};
}

struct Selector {
    const TileLodIndex& index;
    const std::atomic<bool>& cancel;
    std::uint64_t budget;
    Vec3d eye, f;
    Vec3d planes[4];
    double nearDistance = 0.0, farDistance = 0.0, k = 0.0, maxError = 0.0;
    Vec3d q;
    TileLodSelection selection;

    Selector(const TileLodIndex& nodes, const std::atomic<bool>& flag, std::uint64_t most)
        : index(nodes), cancel(flag), budget(most)
    {
    }

    void checkCancel() const { require(!cancel.load(), QStringLiteral("Tile selection cancelled")); }

    bool selectNode(std::size_t i)
    {
        if (!index.nodes[i].hasContent)
            return true;
        if (selection.tiles.size() >= budget) {
            selection.budgetExhausted = true;
            return false;
        }
        selection.tiles.push_back(i);
        return true;
    }

    std::pair<double, double> childOrderKey(std::size_t i) const
    {
        const Vec3d d = combine(index.nodes[i].centre, 1.0, eye, -1.0);
        const double distance = length(d);
        require(std::isfinite(distance), QStringLiteral("Invalid child bounds"));
        const double cosine = distance <= 1e-9 ? 0.0 : 1.0 - dot(f, d) / distance;
        return {cosine, distance};
    }

    // Recursion is bounded by the depth and visit limits.
    bool visitTile(std::size_t i, int depth)
    {
        checkCancel();
        ++selection.visited;
        require(i < index.nodes.size() && depth <= maxDepth && selection.visited <= maxNodes,
                QStringLiteral("Invalid/cyclic LOD traversal"));
        const TileLodNode& node = index.nodes[i];
        require(finite(node.centre) && std::isfinite(node.radius) && node.radius >= 0.0 && std::isfinite(node.error)
                    && node.error >= 0.0,
                QStringLiteral("Invalid LOD node"));
        if (node.requestVolume && !requestVolumeContains(*node.requestVolume, q))
            return true;
        const Vec3d d = combine(node.centre, 1.0, eye, -1.0);
        const double along = dot(d, f);
        const double distances[6] = {dot(d, planes[0]), dot(d, planes[1]), dot(d, planes[2]), dot(d, planes[3]),
                                     along - nearDistance, farDistance - along};
        for (const double signedDistance : distances) {
            if (signedDistance < -node.radius)
                return true;
        }
        const double distance = length(d);
        if (node.children.empty())
            return selectNode(i);
        if (node.hasContent && k * node.error / std::max(distance - node.radius, 1e-6) <= maxError)
            return selectNode(i);

        const std::size_t kept = selection.tiles.size();
        if (node.additive && !selectNode(i))
            return false;
        for (const std::uint64_t child : node.children)
            require(child > i && child < index.nodes.size(), QStringLiteral("Invalid LOD child order"));
        std::vector<std::uint64_t> order = node.children;
        std::stable_sort(order.begin(), order.end(), [this](std::uint64_t a, std::uint64_t b) {
            checkCancel();
            return childOrderKey(a) < childOrderKey(b);
        });
        for (const std::uint64_t child : order) {
            if (visitTile(child, depth + 1))
                continue;
            if (node.additive || !node.hasContent)
                return false;
            selection.tiles.resize(kept);
            return selectNode(i);
        }
        return true;
    }
};

} // namespace

TileLodSelection selectTileLod(const TileLodIndex& index, const TileLodCamera& camera, const std::atomic<bool>& cancel,
                               std::uint64_t budget)
{
    require(!index.nodes.empty() && index.nodes.size() <= maxNodes && budget >= 1 && budget <= 256,
            QStringLiteral("Invalid LOD index/budget"));
    require(finite(camera.eye) && std::isfinite(camera.verticalFovDegrees) && std::isfinite(camera.aspect)
                && std::isfinite(camera.nearDistance) && std::isfinite(camera.farDistance)
                && std::isfinite(camera.maximumScreenSpaceError),
            QStringLiteral("Non-finite camera"));
    require(camera.verticalFovDegrees > 0.0 && camera.verticalFovDegrees < 179.0 && camera.aspect > 0.0
                && camera.nearDistance > 0.0 && camera.farDistance > camera.nearDistance && camera.viewportHeight >= 1
                && camera.maximumScreenSpaceError > 0.0,
            QStringLiteral("Invalid camera projection"));

    Selector s(index, cancel, budget);
    s.eye = camera.eye;
    s.f = normalised(camera.forward);
    const Vec3d r = normalised(cross(s.f, camera.up));
    const Vec3d u = cross(r, s.f);
    const double t = std::tan(camera.verticalFovDegrees * std::numbers::pi / 360.0);
    const double tx = t * camera.aspect;
    s.k = camera.viewportHeight / (2.0 * t);
    require(std::isfinite(tx) && std::isfinite(s.k), QStringLiteral("Projection overflow"));
    s.planes[0] = normalised(combine(r, 1.0, s.f, tx));
    s.planes[1] = normalised(combine(s.f, tx, r, -1.0));
    s.planes[2] = normalised(combine(u, 1.0, s.f, t));
    s.planes[3] = normalised(combine(s.f, t, u, -1.0));
    s.nearDistance = camera.nearDistance;
    s.farDistance = camera.farDistance;
    s.maxError = camera.maximumScreenSpaceError;
    s.q = camera.requestPosition.value_or(camera.eye);
    require(finite(s.q), QStringLiteral("Non-finite request camera"));
    (void)s.visitTile(0, 0);
    return std::move(s.selection);
}

} // namespace Vantrel3D
