#include "viewer/render/SkiaGpuContextManager.h"

namespace Vantrel::Viewer::Rendering {

bool SkiaGpuContextManager::isAvailable()
{
    return false;
}

bool SkiaGpuContextManager::canUseGpuOnCurrentThread()
{
    return false;
}

bool SkiaGpuContextManager::hasGuiThreadContext()
{
    return false;
}

bool SkiaGpuContextManager::initializeGuiThreadContext()
{
    return false;
}

bool SkiaGpuContextManager::shutdownGuiThreadContext()
{
    return true;
}

void SkiaGpuContextManager::markUnavailable(const QString&) { }

void SkiaGpuContextManager::reportRuntimeStatus(const QString&) { }

QString SkiaGpuContextManager::statusText()
{
    return QStringLiteral("Skia GPU backend is not compiled");
}

std::unique_ptr<SkiaGpuWorkerContext> SkiaGpuContextManager::createWorkerContext()
{
    return nullptr;
}

std::unique_ptr<SkiaGpuWorkerSurface> SkiaGpuContextManager::createWorkerSurface(SkiaGpuWorkerContext*, const QSize&)
{
    return nullptr;
}

void SkiaGpuContextManager::destroyWorkerSurface(std::unique_ptr<SkiaGpuWorkerSurface> surface)
{
    surface.reset();
}

std::unique_ptr<SkiaGpuRenderTarget> SkiaGpuContextManager::createRenderTarget()
{
    return std::make_unique<SkiaGpuRenderTarget>();
}

} // namespace Vantrel::Viewer::Rendering
