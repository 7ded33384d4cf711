// Picks of a window point: the drawn ground by a march along the view ray,
// the overlay feature drawn there, and the nearest scene model in front of
// the ground.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/SurfaceCameraMath.h"
#include "globe/scene/ScenePicking.h"

#include <QVector4D>
#include <QVulkanWindow>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Metres = std::array<double, 3>;
using namespace CameraMath;

// 0.2 m in globe units: a model this far behind the ground is still taken.
constexpr double kModelGroundSlack = 3.135711885774796e-08;
constexpr double kModelFarLimit = 18.0;
constexpr double kPickStepMetres = 10.0;
constexpr std::uint64_t kPickSamples = 8192;
constexpr double kHighestWebGround = 8849.0;

double dot3(const Metres& a, const Metres& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double length3(const Metres& a)
{
    return std::sqrt(dot3(a, a));
}

// Roots of |O + t d| = radius for a unit d: nearer and farther, or nothing.
std::optional<std::pair<double, double>> shellRoots(double b, double length, double radius)
{
    const double c = (length - radius) * (length + radius);
    const double disc = b * b - c;
    if (disc < 0.0) {
        return std::nullopt;
    }
    const double q = -b - std::copysign(std::sqrt(disc), b);
    const double r1 = q == 0.0 ? -b : q;
    const double r2 = q == 0.0 ? -b : c / q;
    return std::pair<double, double>{std::min(r1, r2), std::max(r1, r2)};
}

} // namespace

VulkanRuntimeRenderer::TerrainRayHit VulkanRuntimeRenderer::marchTerrainRay(const Metres& origin,
    const Metres& direction, double radius, double minHeight, double maxHeight, const HeightSource& height,
    double step, std::uint64_t maxSamples)
{
    TerrainRayHit result;
    const double originLength = length3(origin);
    const double directionLength = length3(direction);
    if (!std::isfinite(originLength) || !std::isfinite(directionLength) || !(directionLength > 0.0)
        || !std::isfinite(radius) || !(radius > 0.0) || !std::isfinite(minHeight) || !std::isfinite(maxHeight)
        || !(-radius < minHeight) || !(minHeight <= maxHeight) || !std::isfinite(step) || !(step > 0.0)
        || maxSamples == 0 || !height) {
        result.status = GroundPick::Invalid;
        return result;
    }
    const Metres d{direction[0] / directionLength, direction[1] / directionLength, direction[2] / directionLength};
    result.status = GroundPick::Miss;
    const double b = dot3(d, origin);
    const auto outer = shellRoots(b, originLength, radius + maxHeight);
    if (!outer || outer->second < 0.0) {
        return result;
    }
    const double tNear = std::max(outer->first, 0.0);
    double end = outer->second;
    if (const auto inner = shellRoots(b, originLength, radius + minHeight); inner && inner->first >= tNear) {
        end = std::min(inner->first, outer->second);
    }

    // The ray's height above the ground at t, or the status that ends the march.
    int failure = GroundPick::Hit;
    const auto sample = [&](double t) -> std::optional<double> {
        if (result.samples >= maxSamples) {
            failure = GroundPick::Limit;
            return std::nullopt;
        }
        ++result.samples;
        const Metres p{origin[0] + t * d[0], origin[1] + t * d[1], origin[2] + t * d[2]};
        const double length = length3(p);
        if (!std::isfinite(length) || !(length > 0.0)) {
            failure = GroundPick::Invalid;
            return std::nullopt;
        }
        const std::optional<double> h = height(Vec3{p[0] / length, p[1] / length, p[2] / length});
        if (!h || !std::isfinite(*h)) {
            failure = GroundPick::Unavailable;
            return std::nullopt;
        }
        if (*h < minHeight - 1e-6 || *h > maxHeight + 1e-6) {
            failure = GroundPick::Invalid;
            return std::nullopt;
        }
        return length - radius - *h;
    };
    const auto hitAt = [&](double t) {
        result.status = GroundPick::Hit;
        result.point = {origin[0] + t * d[0], origin[1] + t * d[1], origin[2] + t * d[2]};
        result.distance = t;
        return result;
    };
    const auto failed = [&] {
        result.status = failure;
        return result;
    };

    const std::optional<double> first = sample(tNear);
    if (!first) {
        return failed();
    }
    if (std::abs(*first) < 1e-6) {
        return hitAt(tNear);
    }
    if (*first < 0.0) {
        return result; // starts below the ground
    }
    double t = tNear;
    double fAtT = *first;
    while (t < end) {
        const double next = std::min(t + step, end);
        const std::optional<double> f = sample(next);
        if (!f) {
            return failed();
        }
        if (*f <= 0.0) {
            double lo = t;
            double hi = next;
            double fLo = fAtT;
            double fHi = *f;
            while (hi - lo > 0.01) {
                const double mid = 0.5 * (lo + hi);
                const std::optional<double> fm = sample(mid);
                if (!fm) {
                    return failed();
                }
                if (*fm > 0.0) {
                    lo = mid;
                    fLo = *fm;
                } else {
                    hi = mid;
                    fHi = *fm;
                }
            }
            const bool takeLo = std::abs(fLo) < std::abs(fHi);
            if (std::abs(takeLo ? fLo : fHi) > 0.05) {
                result.status = GroundPick::Unavailable;
                return result;
            }
            return hitAt(takeLo ? lo : hi);
        }
        if (next == end && std::abs(*f) < 1e-6) {
            return hitAt(next);
        }
        t = next;
        fAtT = *f;
    }
    return result;
}

Vec3 VulkanRuntimeRenderer::viewRay(QPointF position) const
{
    const QSizeF size = windowSize();
    const double w = size.width();
    const double h = size.height();
    const SurfaceCameraPose pose = surfaceCameraPose(m_camera);
    const double xs = (2.0 * position.x() / w - 1.0) * (w * kTanHalfFov / h);
    const double ys = (1.0 - 2.0 * position.y() / h) * kTanHalfFov;
    return normalized(Vec3{pose.forward.x + xs * pose.right.x + ys * pose.up.x,
        pose.forward.y + xs * pose.right.y + ys * pose.up.y, pose.forward.z + xs * pose.right.z + ys * pose.up.z});
}

RuntimeRenderer::GroundPick VulkanRuntimeRenderer::groundAt(QPointF position) const
{
    GroundPick pick;
    const QSizeF size = windowSize();
    if (!(size.width() > 0.0) || !(size.height() > 0.0)) {
        pick.status = GroundPick::Unavailable;
        return pick;
    }
    const Vec3 d = viewRay(position);
    const Vec3 eye = surfaceCameraPose(m_camera).eye;
    const std::optional<std::pair<double, double>> range = residentRasterTerrainHeightRange(false);
    if (!range) {
        pick.status = GroundPick::Unavailable;
        return pick;
    }
    const TerrainRayHit hit = marchTerrainRay({eye.x * kRadiusMetres, eye.y * kRadiusMetres, eye.z * kRadiusMetres},
        {d.x, d.y, d.z}, kRadiusMetres, range->first, range->second,
        [this](const Vec3& point) { return displayedGroundHeightAt(point); }, kPickStepMetres, kPickSamples);
    pick.status = hit.status;
    pick.samples = hit.samples;
    if (hit.status == GroundPick::Hit) {
        pick.hit = true;
        pick.position = normalized(Vec3{hit.point[0], hit.point[1], hit.point[2]});
    }
    return pick;
}

std::optional<Vec3> VulkanRuntimeRenderer::modelAt(QPointF position) const
{
    const QSizeF size = windowSize();
    if (m_scenesDirty || !(size.width() > 0.0) || !(size.height() > 0.0)) {
        return std::nullopt;
    }
    const Vec3 d = viewRay(position);
    const Vec3 eye = surfaceCameraPose(m_camera).eye;
    const GroundPick ground = groundAt(position);
    double limit = kModelFarLimit;
    if (ground.hit) {
        double h = 0.0;
        if (m_terrainEnabled) {
            if (!elevationAt(ground.position, h)) {
                return std::nullopt;
            }
            if (webTerrariumElevation()) {
                h = std::clamp(h, 0.0, kHighestWebGround);
            }
            h *= double(m_exaggeration);
        }
        const double lift = 1.0 + h / kRadiusMetres;
        limit = (ground.position.x * lift - eye.x) * d.x + (ground.position.y * lift - eye.y) * d.y
            + (ground.position.z * lift - eye.z) * d.z + kModelGroundSlack;
    } else {
        // Behind the bare sphere in front of the eye: nothing can be seen.
        const double eyeLength = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
        const auto sphere = shellRoots(eye.x * d.x + eye.y * d.y + eye.z * d.z, eyeLength, 1.0);
        if (sphere && sphere->first > 0.0) {
            return std::nullopt;
        }
    }
    std::optional<Vec3> nearest;
    for (const SceneGpu& scene : m_frontScenes) {
        if (!scene.payload) {
            continue;
        }
        if (const std::optional<double> r = pickSceneMesh(*scene.payload, eye, d, limit)) {
            nearest = Vec3{eye.x + *r * d.x, eye.y + *r * d.y, eye.z + *r * d.z};
            limit = *r;
        }
    }
    return nearest;
}

std::optional<QPointF> VulkanRuntimeRenderer::projectOverlayVertex(
    const GlobeVectorMesh& mesh, const VectorVertex& vertex, const QMatrix4x4& matrix, QSize framebuffer) const
{
    const Vec3 world{mesh.origin.x + double(vertex.position[0]), mesh.origin.y + double(vertex.position[1]),
        mesh.origin.z + double(vertex.position[2])};
    const Vec3 up = normalized(world);
    if (up.x * m_eye.x + up.y * m_eye.y + up.z * m_eye.z < 1.0) {
        return std::nullopt; // beyond the horizon
    }
    const QVector4D clip = matrix * QVector4D(vertex.position[0], vertex.position[1], vertex.position[2], 1.0f);
    if (clip.w() <= 0.0f || clip.z() < 0.0f || clip.z() > clip.w()) {
        return std::nullopt;
    }
    return QPointF(double(framebuffer.width()) * (double(clip.x() / clip.w()) * 0.5 + 0.5),
        double(framebuffer.height()) * (double(clip.y() / clip.w()) * 0.5 + 0.5));
}

bool VulkanRuntimeRenderer::featureHit(std::size_t overlay, const GlobeVectorMesh::FeatureRecord& record, QPointF c,
    const QMatrix4x4& matrix, QSize framebuffer, double pixelRatio) const
{
    const GlobeVectorMesh& mesh = *m_overlayMeshes[overlay];
    const OverlayStorage& storage = m_overlays[overlay];
    const std::uint64_t first = record.firstVertex;
    const std::uint64_t end = std::min<std::uint64_t>(first + record.vertexCount, mesh.vertices.vertexCount);
    bool inside = false;
    bool complete = true;
    for (std::uint64_t v = first; v + 2 < end; v += 3) {
        const auto& table = storage.pages.table;
        const auto after = std::upper_bound(table.begin(), table.end(), v,
            [](std::uint64_t value, const VectorPageEntry& page) { return value < page.firstVertex; });
        if (after == table.begin()) {
            throw std::out_of_range("Invalid vertex offset");
        }
        const std::size_t page = std::size_t(after - table.begin()) - 1;
        if (page >= storage.buffers.size() || storage.buffers[page].buffer == VK_NULL_HANDLE) {
            complete = false;
            continue;
        }
        const VectorVertex a = mesh.vertices.vertexAt(v);
        const int code = a.kind;
        if (code == 3 || code == -1 || code == -5 || code == 6 || code == -6) {
            continue;
        }
        const std::optional<QPointF> p0 = projectOverlayVertex(mesh, a, matrix, framebuffer);
        if (!p0) {
            complete = false;
            continue;
        }
        const double tolerance
            = ((code == 2 ? double(mesh.style.pointSize) : double(mesh.style.lineWidth)) / 2.0 + 6.0) * pixelRatio;
        if (code != 1 && code != 5) {
            if (std::hypot(p0->x() - c.x(), p0->y() - c.y()) <= tolerance) {
                return true;
            }
            continue;
        }
        const int middle = mesh.vertices.vertexAt(v + 1).kind;
        const VectorVertex b = mesh.vertices.vertexAt(v + 2);
        if ((code == 1 && (middle != -1 || b.kind != 1)) || (code == 5 && (middle != -5 || b.kind != 6))) {
            continue;
        }
        const std::optional<QPointF> p1 = projectOverlayVertex(mesh, b, matrix, framebuffer);
        if (!p1) {
            complete = false;
            continue;
        }
        const QPointF edge = *p1 - *p0;
        const double lengthSquared = QPointF::dotProduct(edge, edge);
        const double t
            = lengthSquared > 0.0 ? std::clamp(QPointF::dotProduct(c - *p0, edge) / lengthSquared, 0.0, 1.0) : 0.0;
        const QPointF closest = *p0 + edge * t;
        if (std::hypot(closest.x() - c.x(), closest.y() - c.y()) <= tolerance) {
            return true;
        }
        // Even-odd count of the outline crossings right of the point.
        if (record.closed && (p1->y() > c.y()) != (p0->y() > c.y())) {
            const double x = p0->x() + (c.y() - p0->y()) * edge.x() / edge.y();
            if (x > c.x()) {
                inside = !inside;
            }
        }
    }
    return record.closed && complete && inside;
}

RuntimeRenderer::Pick VulkanRuntimeRenderer::identify(QPointF position) const
{
    if (m_vectorDirty || m_window == nullptr) {
        return {};
    }
    const double ratio = m_window->devicePixelRatio();
    const QPointF c = position * ratio;
    const QSize framebuffer = m_window->swapChainImageSize();
    for (std::size_t i = std::min(m_overlays.size(), m_overlayMeshes.size()); i-- > 0;) {
        const std::shared_ptr<const GlobeVectorMesh>& mesh = m_overlayMeshes[i];
        if (!mesh || !(mesh->style.opacity > 0.0f) || m_overlays[i].buffers.empty()) {
            continue;
        }
        const QMatrix4x4 matrix = cameraRelativeTransform(m_projection, m_pose, mesh->origin);
        for (const GlobeVectorMesh::FeatureRecord& record : mesh->features) {
            if (featureHit(i, record, c, matrix, framebuffer, ratio)) {
                return Pick{mesh, record.featureKey};
            }
        }
    }
    return {};
}

} // namespace Vantrel3D::GlobeRuntime
