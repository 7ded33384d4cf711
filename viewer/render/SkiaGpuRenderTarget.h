#pragma once

#include "viewer/render/SkiaGpuHandles.h"

#include "vantrel.viewer_export.h"

#include <QImage>
#include <QSize>
#include <QtGlobal>

namespace Vantrel::Viewer::Rendering {

// A GPU drawing target. Without Skia it can never begin and has no canvas.
class VANTREL_VIEWER_EXPORT SkiaGpuRenderTarget {
public:
    bool begin(QImage& target);
    bool beginFramebuffer(quint32 framebufferObject, const QSize& size);
    void end();
    void cancel();
    SkiaGpuCanvas* canvas() const;

    SkiaGpuAsyncReadbackHandle endAsyncReadback();
    bool isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle& handle) const;
    bool waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle& handle, QImage& result, int timeoutMs);
};

} // namespace Vantrel::Viewer::Rendering
