#include "viewer/render/RenderBackendSelection.h"

#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/SkiaCpuRenderBackend.h"
#include "viewer/render/SkiaGpuContextManager.h"
#include "viewer/render/SkiaGpuRenderBackend.h"

namespace Vantrel::Viewer::Rendering {

namespace {

QString requestedText(RenderBackendPreference preference, bool hardware)
{
    switch (preference) {
    case RenderBackendPreference::QtPainter:
        return QStringLiteral("Qt Painter");
    case RenderBackendPreference::SkiaCpu:
        return QStringLiteral("Skia CPU");
    case RenderBackendPreference::SkiaGpu:
        return QStringLiteral("Skia GPU");
    default:
        return hardware ? QStringLiteral("Auto hardware") : QStringLiteral("Auto software");
    }
}

struct Choice {
    RenderBackendKind kind;
    bool fallback;
    QString diagnostic;
};

Choice choose(RenderBackendPreference preference, bool hardware)
{
    const bool cpu = SkiaCpuRenderBackend::isAvailable();
    const bool gpu = SkiaGpuRenderBackend::isAvailable();
    const QString status = SkiaGpuContextManager::statusText();
    switch (preference) {
    case RenderBackendPreference::QtPainter:
        return { RenderBackendKind::QtPainter, false, {} };
    case RenderBackendPreference::SkiaCpu:
        if (cpu)
            return { RenderBackendKind::SkiaCpu, false, {} };
        return { RenderBackendKind::QtPainter, true, QStringLiteral("Skia CPU backend is not available") };
    case RenderBackendPreference::SkiaGpu:
        if (gpu)
            return { RenderBackendKind::SkiaGpu, false, {} };
        if (cpu)
            return { RenderBackendKind::SkiaCpu, true,
                QStringLiteral("Skia GPU backend is unavailable: %1").arg(status) };
        return { RenderBackendKind::QtPainter, true,
            QStringLiteral("Skia GPU backend is unavailable and Skia CPU backend is not available: %1").arg(status) };
    default:
        break;
    }
    if (hardware) {
        if (gpu)
            return { RenderBackendKind::SkiaGpu, false, {} };
        if (cpu)
            return { RenderBackendKind::SkiaCpu, true,
                QStringLiteral("Hardware acceleration was requested, but Skia GPU is unavailable: %1").arg(status) };
        return { RenderBackendKind::QtPainter, true,
            QStringLiteral("Hardware acceleration was requested, but no Skia backend is available") };
    }
    if (cpu)
        return { RenderBackendKind::SkiaCpu, false, {} };
    return { RenderBackendKind::QtPainter, true, QStringLiteral("Skia CPU backend is not available") };
}

std::unique_ptr<IRenderBackend> makeBackend(RenderBackendKind kind)
{
    switch (kind) {
    case RenderBackendKind::SkiaCpu:
        return std::make_unique<SkiaCpuRenderBackend>();
    case RenderBackendKind::SkiaGpu:
        return std::make_unique<SkiaGpuRenderBackend>();
    case RenderBackendKind::QtPainter:
        break;
    }
    return std::make_unique<QtPainterRenderBackend>();
}

} // namespace

RenderBackendCreateResult createRenderBackendWithDiagnostics(RenderBackendPreference preference, bool hardwareAcceleration)
{
    Choice choice = choose(preference, hardwareAcceleration);
    RenderBackendCreateResult result;
    result.backend = makeBackend(choice.kind);
    result.requested = requestedText(preference, hardwareAcceleration);
    result.backendName = result.backend->capabilities().name;
    result.diagnostic = std::move(choice.diagnostic);
    result.fallback = choice.fallback;
    return result;
}

std::unique_ptr<IRenderBackend> createRenderBackend(RenderBackendPreference preference, bool hardwareAcceleration)
{
    return createRenderBackendWithDiagnostics(preference, hardwareAcceleration).backend;
}

std::unique_ptr<IRenderBackend> createRenderBackend(bool hardwareAcceleration)
{
    return createRenderBackend(RenderBackendPreference::Auto, hardwareAcceleration);
}

QList<RenderBackendAvailability> renderBackendAvailabilityReport()
{
    return {
        { RenderBackendKind::QtPainter, QStringLiteral("Qt Painter"), true, false,
            QStringLiteral("Built-in fallback renderer") },
        { RenderBackendKind::SkiaCpu, QStringLiteral("Skia CPU"), SkiaCpuRenderBackend::isAvailable(), false,
            QStringLiteral("external/skia include or skia.lib not detected") },
        { RenderBackendKind::SkiaGpu, QStringLiteral("Skia GPU"), SkiaGpuRenderBackend::isAvailable(), true,
            QStringLiteral("Skia is not configured") },
    };
}

} // namespace Vantrel::Viewer::Rendering
