// Back end selection, the availability report and the unavailable Skia back ends.
#include "viewer/render/RenderBackendSelection.h"
#include "viewer/render/SkiaCpuRenderBackend.h"
#include "viewer/render/SkiaGpuContextManager.h"
#include "viewer/render/SkiaGpuRenderBackend.h"
#include "viewer/render/SkiaGpuRenderTarget.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Vantrel::Viewer::Rendering;

TEST(RenderBackendSelection, EveryPreferenceAndHardwareFlag)
{
    const QString gpuFallback = QStringLiteral(
        "Skia GPU backend is unavailable and Skia CPU backend is not available: Skia GPU backend is not compiled");
    struct Case {
        int preference;
        bool hardware;
        const char* requested;
        bool fallback;
        QString diagnostic;
    };
    const Case cases[] = {
        { 0, false, "Auto software", true, QStringLiteral("Skia CPU backend is not available") },
        { 0, true, "Auto hardware", true,
            QStringLiteral("Hardware acceleration was requested, but no Skia backend is available") },
        { 1, false, "Qt Painter", false, QString() },
        { 1, true, "Qt Painter", false, QString() },
        { 2, false, "Skia CPU", true, QStringLiteral("Skia CPU backend is not available") },
        { 2, true, "Skia CPU", true, QStringLiteral("Skia CPU backend is not available") },
        { 3, false, "Skia GPU", true, gpuFallback },
        { 3, true, "Skia GPU", true, gpuFallback },
        { 7, false, "Auto software", true, QStringLiteral("Skia CPU backend is not available") },
        { 7, true, "Auto hardware", true,
            QStringLiteral("Hardware acceleration was requested, but no Skia backend is available") },
        { -1, true, "Auto hardware", true,
            QStringLiteral("Hardware acceleration was requested, but no Skia backend is available") },
    };
    for (const Case& c : cases) {
        const auto preference = static_cast<RenderBackendPreference>(c.preference);
        const RenderBackendCreateResult result = createRenderBackendWithDiagnostics(preference, c.hardware);
        const std::string label = std::to_string(c.preference) + (c.hardware ? " hardware" : " software");
        ASSERT_NE(result.backend, nullptr) << label;
        EXPECT_EQ(result.backend->kind(), RenderBackendKind::QtPainter) << label;
        EXPECT_EQ(result.requested, QString::fromLatin1(c.requested)) << label;
        EXPECT_EQ(result.backendName, QStringLiteral("Qt QPainter")) << label;
        EXPECT_EQ(result.fallback, c.fallback) << label;
        EXPECT_EQ(result.diagnostic, c.diagnostic) << label;

        const auto plain = createRenderBackend(preference, c.hardware);
        ASSERT_NE(plain, nullptr) << label;
        EXPECT_EQ(plain->kind(), RenderBackendKind::QtPainter) << label;
    }
    const auto autoBackend = createRenderBackend(true);
    ASSERT_NE(autoBackend, nullptr);
    EXPECT_EQ(autoBackend->capabilities().name, QStringLiteral("Qt QPainter"));
}

TEST(RenderBackendSelection, CreatedBackendDraws)
{
    auto backend = createRenderBackend(RenderBackendPreference::SkiaGpu, true);
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    ASSERT_TRUE(backend->begin(image));
    backend->fillRect(QRect(0, 0, 4, 4), Qt::blue);
    backend->end();
    EXPECT_EQ(image.pixel(1, 1), QColor(Qt::blue).rgba());
}

TEST(RenderBackendSelection, AvailabilityReportRowsInOrder)
{
    const QList<RenderBackendAvailability> rows = renderBackendAvailabilityReport();
    ASSERT_EQ(rows.size(), 3);
    struct Row {
        RenderBackendKind kind;
        const char* name;
        bool available;
        bool hardware;
        const char* detail;
    };
    const Row expected[] = {
        { RenderBackendKind::QtPainter, "Qt Painter", true, false, "Built-in fallback renderer" },
        { RenderBackendKind::SkiaCpu, "Skia CPU", false, false, "external/skia include or skia.lib not detected" },
        { RenderBackendKind::SkiaGpu, "Skia GPU", false, true, "Skia is not configured" },
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].kind, expected[i].kind) << i;
        EXPECT_EQ(rows[i].name, QString::fromLatin1(expected[i].name)) << i;
        EXPECT_EQ(rows[i].available, expected[i].available) << i;
        EXPECT_EQ(rows[i].hardware, expected[i].hardware) << i;
        EXPECT_EQ(rows[i].detail, QString::fromLatin1(expected[i].detail)) << i;
    }
    EXPECT_EQ(static_cast<int>(RenderBackendKind::QtPainter), 0);
    EXPECT_EQ(static_cast<int>(RenderBackendKind::SkiaCpu), 1);
    EXPECT_EQ(static_cast<int>(RenderBackendKind::SkiaGpu), 2);
}

namespace {

template <typename Backend>
void expectInertAndStoringState(Backend& backend)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const QImage before = image;
    EXPECT_FALSE(backend.begin(image));
    const QPolygonF ring({ QPointF(0, 0), QPointF(7, 0), QPointF(7, 7) });
    backend.fillRect(QRect(0, 0, 8, 8), Qt::red);
    backend.beginPolygonBatch(Qt::red, QPen());
    backend.addPolygonBatchPart(ring);
    backend.addPolygonBatchRings({ ring });
    backend.endPolygonBatch();
    backend.drawPolygon(ring, Qt::red, QPen());
    backend.end();
    backend.cancel();
    EXPECT_EQ(image, before);
    EXPECT_EQ(backend.qtPainterBridge(), nullptr);
    EXPECT_FALSE(backend.drawTextOnPath(ring, QStringLiteral("a"), QFont(), Qt::black, false, Qt::white, 0.0));
    EXPECT_FALSE(backend.lastPolygonBatchStats().valid);

    EXPECT_FALSE(backend.antialiasing());
    EXPECT_EQ(backend.opacity(), 1.0);
    backend.setAntialiasing(true);
    backend.setSmoothImageTransform(true);
    EXPECT_TRUE(backend.antialiasing());
    EXPECT_TRUE(backend.smoothImageTransform());
    const std::pair<double, double> opacities[] = {
        { 0.25, 0.25 }, { 1.5, 1.0 }, { -0.2, 0.0 }, { std::numeric_limits<double>::quiet_NaN(), 0.0 } };
    for (const auto& [given, stored] : opacities) {
        backend.setOpacity(given);
        EXPECT_EQ(backend.opacity(), stored) << given;
    }
}

} // namespace

TEST(SkiaCpuRenderBackend, ReportsItselfAndDoesNothing)
{
    EXPECT_FALSE(SkiaCpuRenderBackend::isAvailable());
    SkiaCpuRenderBackend backend;
    EXPECT_EQ(backend.kind(), RenderBackendKind::SkiaCpu);
    const RenderBackendCapabilities caps = backend.capabilities();
    EXPECT_EQ(caps.name, QStringLiteral("Skia CPU"));
    EXPECT_FALSE(caps.hardwareAccelerated);
    EXPECT_TRUE(caps.supportsImageTargets);
    EXPECT_EQ(caps.maxPolygonBatchParts, 4096);
    EXPECT_EQ(caps.maxPolygonBatchVertices, 24576);
    expectInertAndStoringState(backend);

    const SkiaCpuRenderBackend copy = backend; // copyable, state and all
    EXPECT_TRUE(copy.antialiasing());
}

TEST(SkiaGpuRenderBackend, ReportsItselfAndDoesNothing)
{
    EXPECT_FALSE(SkiaGpuRenderBackend::isAvailable());
    SkiaGpuRenderBackend backend;
    EXPECT_EQ(backend.kind(), RenderBackendKind::SkiaGpu);
    const RenderBackendCapabilities caps = backend.capabilities();
    EXPECT_EQ(caps.name, QStringLiteral("Skia GPU"));
    EXPECT_TRUE(caps.hardwareAccelerated);
    EXPECT_EQ(caps.maxPolygonBatchParts, 1048576);
    EXPECT_EQ(caps.maxPolygonBatchVertices, 67108864);
    expectInertAndStoringState(backend);

    EXPECT_FALSE(backend.beginFramebuffer(1, QSize(16, 16)));
    const SkiaGpuAsyncReadbackHandle handle = backend.endAsyncReadback();
    EXPECT_EQ(handle, nullptr);
    QImage result;
    EXPECT_FALSE(backend.isAsyncReadbackReady(handle));
    EXPECT_FALSE(backend.waitForAsyncReadback(handle, result, 10));
    EXPECT_TRUE(result.isNull());
    backend.concatWorldToScreenTransform(QTransform::fromScale(2, 2));
}

TEST(SkiaGpuContextManager, NothingIsAvailable)
{
    EXPECT_FALSE(SkiaGpuContextManager::isAvailable());
    EXPECT_FALSE(SkiaGpuContextManager::canUseGpuOnCurrentThread());
    EXPECT_FALSE(SkiaGpuContextManager::hasGuiThreadContext());
    EXPECT_FALSE(SkiaGpuContextManager::initializeGuiThreadContext());
    EXPECT_TRUE(SkiaGpuContextManager::shutdownGuiThreadContext());
    EXPECT_EQ(SkiaGpuContextManager::statusText(), QStringLiteral("Skia GPU backend is not compiled"));
    SkiaGpuContextManager::markUnavailable(QStringLiteral("test"));
    SkiaGpuContextManager::reportRuntimeStatus(QStringLiteral("test"));
    EXPECT_EQ(SkiaGpuContextManager::createWorkerContext(), nullptr);
    EXPECT_EQ(SkiaGpuContextManager::createWorkerSurface(nullptr, QSize(8, 8)), nullptr);
    SkiaGpuContextManager::destroyWorkerSurface(std::make_unique<SkiaGpuWorkerSurface>());
    SkiaGpuContextManager::destroyWorkerSurface(nullptr);

    const std::unique_ptr<SkiaGpuRenderTarget> target = SkiaGpuContextManager::createRenderTarget();
    ASSERT_NE(target, nullptr);
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(target->begin(image));
    EXPECT_FALSE(target->beginFramebuffer(3, QSize(4, 4)));
    EXPECT_EQ(target->canvas(), nullptr);
    target->end();
    target->cancel();
    const SkiaGpuAsyncReadbackHandle handle = target->endAsyncReadback();
    EXPECT_EQ(handle, nullptr);
    QImage result;
    EXPECT_FALSE(target->isAsyncReadbackReady(handle));
    EXPECT_FALSE(target->waitForAsyncReadback(handle, result, 5));
}
