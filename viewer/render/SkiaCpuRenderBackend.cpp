#include "viewer/render/SkiaCpuRenderBackend.h"

namespace Vantrel::Viewer::Rendering {

bool SkiaCpuRenderBackend::isAvailable()
{
    return false;
}

RenderBackendKind SkiaCpuRenderBackend::kind() const
{
    return RenderBackendKind::SkiaCpu;
}

RenderBackendCapabilities SkiaCpuRenderBackend::capabilities() const
{
    RenderBackendCapabilities caps;
    caps.name = QStringLiteral("Skia CPU");
    caps.hardwareAccelerated = false;
    caps.maxPolygonBatchParts = 4096;
    caps.maxPolygonBatchVertices = 24576;
    return caps;
}

} // namespace Vantrel::Viewer::Rendering
