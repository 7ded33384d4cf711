// Analysis, measurement and topology boundary lines over the scene.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/models/PlacedModel.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::size_t topologyEdgeLimit = 50000;

bool finite(const Vec3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The ENU point as render floats at scale 1; false when the point or the
// converted floats are not finite.
bool renderFloats(const SceneReference& reference, const Vec3d& enu, float* out)
{
    if (!finite(enu))
        return false;
    const Vec3d render = reference.toRender(enu, 1.0);
    out[0] = static_cast<float>(render.x);
    out[1] = static_cast<float>(render.y);
    out[2] = static_cast<float>(render.z);
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// Fills `line` from ENU points; false for too many or non-finite points.
bool overlayLine(const SceneReference& reference, const std::vector<Vec3d>& points, bool closed, OverlayLine& line)
{
    if (points.size() > overlayLinePointLimit)
        return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!renderFloats(reference, points[i], &line.points[3 * i]))
            return false;
    }
    line.count = static_cast<std::uint32_t>(points.size());
    line.closed = closed;
    return true;
}

} // namespace

bool ViewerController::setAnalysisLines(const std::shared_ptr<const SceneReference>& reference,
                                        const std::vector<AnalysisLine>& lines)
{
    VulkanViewport& window = viewport();
    const SceneReference* current = currentSceneReference(window, reference);
    if (!current)
        return false;
    std::vector<OverlayLine> built;
    for (const AnalysisLine& input : lines) {
        OverlayLine line;
        if (!overlayLine(*current, input.points, input.closed, line))
            return false;
        if (line.count > 0)
            built.push_back(line);
    }
    window.overlays.analysisLines = std::move(built);
    window.requestUpdate();
    return true;
}

void ViewerController::clearAnalysisLines()
{
    VulkanViewport& window = viewport();
    window.overlays.analysisLines.clear();
    window.requestUpdate();
}

bool ViewerController::setMeasurementLine(const std::shared_ptr<const SceneReference>& reference,
                                          const std::vector<Vec3d>& points, bool closed)
{
    VulkanViewport& window = viewport();
    const SceneReference* current = currentSceneReference(window, reference);
    if (!current || (closed && points.size() < 3))
        return false;
    OverlayLine line;
    if (!overlayLine(*current, points, closed, line))
        return false;
    window.overlays.measurementLine = line;
    window.requestUpdate();
    return true;
}

void ViewerController::clearMeasurementLine()
{
    VulkanViewport& window = viewport();
    window.overlays.measurementLine.count = 0;
    window.overlays.measurementLine.closed = false;
    window.requestUpdate();
}

MeasurementLineSnapshot ViewerController::measurementLine() const
{
    const VulkanViewport& window = viewport();
    MeasurementLineSnapshot snapshot;
    snapshot.reference = window.scene.mesh.reference;
    if (!snapshot.reference)
        return snapshot;
    const OverlayLine& line = window.overlays.measurementLine;
    snapshot.closed = line.closed;
    const std::size_t count = std::min<std::size_t>(line.count, overlayLinePointLimit);
    snapshot.points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = &line.points[3 * i];
        snapshot.points.push_back(snapshot.reference->fromRender(Vec3d{p[0], p[1], p[2]}, 1.0));
    }
    return snapshot;
}

void ViewerController::setTopologyBoundaryLines(const std::shared_ptr<const PlacedModel>& model,
                                                const std::vector<std::array<Vec3d, 2>>& edges)
{
    VulkanViewport& window = viewport();
    if (!model || model != window.models.placed.model || !model->reference
        || model->reference != window.scene.mesh.reference || window.preview.modelPreview)
        throw std::runtime_error("Topology scene changed. Inspect the current city model.");
    if (edges.size() > topologyEdgeLimit)
        throw std::runtime_error("Boundary overlay supports up to 50000 edges.");
    std::vector<std::array<Vec3f, 2>> converted;
    converted.reserve(edges.size());
    for (const std::array<Vec3d, 2>& edge : edges) {
        std::array<Vec3f, 2> out;
        for (std::size_t end = 0; end < 2; ++end) {
            if (!finite(edge[end]))
                throw std::runtime_error("Invalid boundary coordinate");
            float p[3];
            if (!renderFloats(*model->reference, edge[end], p))
                throw std::runtime_error("Invalid boundary display coordinate");
            out[end] = Vec3f{p[0], p[1], p[2]};
        }
        converted.push_back(out);
    }
    window.showTopologyBoundaryLines(model, std::move(converted));
}

void ViewerController::clearTopologyBoundaryLines()
{
    viewport().clearTopologyBoundaryLines();
}

BoundaryOverlayDiagnostics ViewerController::boundaryOverlayDiagnostics() const
{
    const ViewportOverlays& overlays = viewport().overlays;
    BoundaryOverlayDiagnostics diagnostics;
    diagnostics.counters = {overlays.boundaryEdges.size(),
                            overlays.boundaryGpuBytes,
                            overlays.boundaryPeakGpuBytes,
                            overlays.boundaryCpuBytes,
                            overlays.boundaryMappedBatches,
                            overlays.boundaryReleasedWhileMapped,
                            overlays.boundaryPendingUploadBytes,
                            overlays.boundaryFrameBytes};
    diagnostics.message = overlays.boundaryMessage;
    return diagnostics;
}

} // namespace Vantrel3D
