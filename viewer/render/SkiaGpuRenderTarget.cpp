#include "viewer/render/SkiaGpuRenderTarget.h"

namespace Vantrel::Viewer::Rendering {

bool SkiaGpuRenderTarget::begin(QImage&)
{
    return false;
}

bool SkiaGpuRenderTarget::beginFramebuffer(quint32, const QSize&)
{
    return false;
}

void SkiaGpuRenderTarget::end() { }

void SkiaGpuRenderTarget::cancel() { }

SkiaGpuCanvas* SkiaGpuRenderTarget::canvas() const
{
    return nullptr;
}

SkiaGpuAsyncReadbackHandle SkiaGpuRenderTarget::endAsyncReadback()
{
    return {};
}

bool SkiaGpuRenderTarget::isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle&) const
{
    return false;
}

bool SkiaGpuRenderTarget::waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle&, QImage&, int)
{
    return false;
}

} // namespace Vantrel::Viewer::Rendering
