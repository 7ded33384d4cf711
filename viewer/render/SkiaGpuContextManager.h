#pragma once

#include "viewer/render/SkiaGpuHandles.h"
#include "viewer/render/SkiaGpuRenderTarget.h"

#include "vantrel.viewer_export.h"

#include <QSize>
#include <QString>

#include <memory>

namespace Vantrel::Viewer::Rendering {

// The GPU contexts of the Skia GPU back end. Skia is not built into this
// library: nothing is available and nothing is created.
class VANTREL_VIEWER_EXPORT SkiaGpuContextManager {
public:
    static bool isAvailable();
    static bool canUseGpuOnCurrentThread();
    static bool hasGuiThreadContext();
    static bool initializeGuiThreadContext();
    static bool shutdownGuiThreadContext();
    static void markUnavailable(const QString& reason);
    static void reportRuntimeStatus(const QString& status);
    static QString statusText();

    static std::unique_ptr<SkiaGpuWorkerContext> createWorkerContext();
    static std::unique_ptr<SkiaGpuWorkerSurface> createWorkerSurface(SkiaGpuWorkerContext* context, const QSize& size);
    // Takes the surface and deletes it.
    static void destroyWorkerSurface(std::unique_ptr<SkiaGpuWorkerSurface> surface);
    static std::unique_ptr<SkiaGpuRenderTarget> createRenderTarget();
};

} // namespace Vantrel::Viewer::Rendering
