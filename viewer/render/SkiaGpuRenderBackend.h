#pragma once

#include "viewer/render/SkiaGpuHandles.h"
#include "viewer/render/UnavailableRenderBackend.h"

#include <QSize>
#include <QTransform>

namespace Vantrel::Viewer::Rendering {

// The Skia GPU back end as this build has it: never available; it can begin
// neither an image nor a framebuffer and never reads anything back.
class VANTREL_VIEWER_EXPORT SkiaGpuRenderBackend final : public UnavailableRenderBackend {
public:
    static bool isAvailable();

    RenderBackendKind kind() const override;
    RenderBackendCapabilities capabilities() const override;

    bool beginFramebuffer(quint32 framebufferObject, const QSize& size);
    SkiaGpuAsyncReadbackHandle endAsyncReadback();
    bool isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle& handle) const;
    bool waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle& handle, QImage& result, int timeoutMs);
    void concatWorldToScreenTransform(const QTransform& transform);
};

} // namespace Vantrel::Viewer::Rendering
