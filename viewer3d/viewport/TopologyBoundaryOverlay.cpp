#include "viewer3d/viewport/TopologyBoundaryOverlay.h"

#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/ScreenPolyline.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

void checkTopologyBoundaryEdges(const std::vector<std::array<Vec3f, 2>>& edges)
{
    if (edges.size() > boundaryEdgeLimit)
        throw std::runtime_error("Boundary overlay supports up to 50000 edges. Use GeoJSON export for this inspection.");
    for (const std::array<Vec3f, 2>& edge : edges) {
        for (const Vec3f& end : edge) {
            if (!std::isfinite(end.x) || !std::isfinite(end.y) || !std::isfinite(end.z))
                throw std::runtime_error("Invalid boundary display coordinate");
        }
    }
}

bool topologyBoundaryOverlayCurrent(VulkanViewport& viewport)
{
    ViewportOverlays& overlays = viewport.overlays;
    if (overlays.boundaryEdges.empty())
        return false;
    const std::shared_ptr<const PlacedModel> model = overlays.boundaryModel.lock();
    if (model && model == viewport.models.placed.model && model->reference == viewport.scene.mesh.reference
        && overlays.boundaryModelRevision == viewport.models.placed.revision)
        return true;
    viewport.clearTopologyBoundaryLines();
    return false;
}

std::vector<BoundaryLineInstance> boundaryInstances(const std::vector<std::array<Vec3f, 2>>& edges,
                                                    const QMatrix4x4& viewProjection, float heightScale)
{
    std::vector<BoundaryLineInstance> instances;
    instances.reserve(std::min(edges.size(), boundaryEdgeLimit));
    for (const std::array<Vec3f, 2>& edge : edges) {
        QVector4D a = viewProjection * QVector4D(edge[0].x, edge[0].y * heightScale, edge[0].z, 1.0f);
        QVector4D b = viewProjection * QVector4D(edge[1].x, edge[1].y * heightScale, edge[1].z, 1.0f);
        if (!clipSegment(a, b))
            continue;
        if (instances.size() >= boundaryEdgeLimit)
            throw std::runtime_error("Boundary instance buffer capacity exceeded");
        instances.push_back({a.x() / a.w(), a.y() / a.w(), b.x() / b.w(), b.y() / b.w()});
    }
    return instances;
}

bool boundaryInstancesEqual(const std::vector<BoundaryLineInstance>& a, const std::vector<BoundaryLineInstance>& b)
{
    return a.size() == b.size()
        && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(BoundaryLineInstance)) == 0);
}

BoundaryStagingResult stageBoundaryInstances(BoundaryBatch& batch, const std::vector<BoundaryLineInstance>& instances,
                                             std::uint64_t transferRoom)
{
    BoundaryStagingResult result;
    if (batch.mapped && boundaryInstancesEqual(instances, batch.copied))
        return result;
    const std::uint64_t total = instances.size() * sizeof(BoundaryLineInstance);
    if (!batch.mapped || total > batch.size)
        throw std::logic_error("Boundary buffer is smaller than its instances");
    if (!boundaryInstancesEqual(instances, batch.staging)) {
        result.restarted = batch.stagedBytes > 0 && batch.stagedBytes < batch.staging.size() * sizeof(BoundaryLineInstance);
        batch.staging = instances;
        batch.stagedBytes = 0;
    }
    // Bytes are about to change under the old copy.
    batch.copied.clear();
    const std::uint64_t count = std::min(total - batch.stagedBytes, transferRoom);
    if (count > 0) {
        std::memcpy(static_cast<char*>(batch.mapped) + batch.stagedBytes,
                    reinterpret_cast<const char*>(batch.staging.data()) + batch.stagedBytes, count);
    }
    batch.stagedBytes += count;
    result.bytesCopied = count;
    if (batch.stagedBytes < total) {
        result.state = BoundaryStaging::Partial;
        return result;
    }
    batch.copied.swap(batch.staging);
    batch.staging.clear();
    batch.stagedBytes = 0;
    result.state = BoundaryStaging::Complete;
    return result;
}

} // namespace Vantrel3D
