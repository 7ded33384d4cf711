#include "viewer/render/SkiaGpuRenderBackend.h"

namespace Vantrel::Viewer::Rendering {

bool SkiaGpuRenderBackend::isAvailable()
{
    return false;
}

RenderBackendKind SkiaGpuRenderBackend::kind() const
{
    return RenderBackendKind::SkiaGpu;
}

RenderBackendCapabilities SkiaGpuRenderBackend::capabilities() const
{
    RenderBackendCapabilities caps;
    caps.name = QStringLiteral("Skia GPU");
    caps.hardwareAccelerated = true;
    caps.maxPolygonBatchParts = 1048576;
    caps.maxPolygonBatchVertices = 67108864;
    return caps;
}

bool SkiaGpuRenderBackend::beginFramebuffer(quint32, const QSize&)
{
    return false;
}

SkiaGpuAsyncReadbackHandle SkiaGpuRenderBackend::endAsyncReadback()
{
    return {};
}

bool SkiaGpuRenderBackend::isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle&) const
{
    return false;
}

bool SkiaGpuRenderBackend::waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle&, QImage&, int)
{
    return false;
}

void SkiaGpuRenderBackend::concatWorldToScreenTransform(const QTransform&) { }

} // namespace Vantrel::Viewer::Rendering
