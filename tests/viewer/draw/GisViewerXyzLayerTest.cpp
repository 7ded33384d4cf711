// Web tile layer drawing against a loopback tile server: zoom choice, memory
// tiles only, prioritised requests, prefetch, epochs, the tile-ready
// callback and the "xyz.tiles" event.
#include "FrameContext.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "LoopbackHttpServer.h"
#include "RecordingRenderBackend.h"
#include "XyzTileTestSupport.h"
#include "../render/RenderLogReader.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/draw/XyzTileZoom.h"
#include "viewer/render/DrawingCallbacks.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderMetrics.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Formats::Raster::Xyz::GisLayerXYZ;
using Formats::Raster::Xyz::XyzTileProvider;
using Formats::Web::Testing::LoopbackHttpServer;
using Rendering::RenderContext;
namespace Zoom = Rendering::XyzTileZoom;

TEST(XyzTileZoomTest, ZoomRoundsUpAndClamps)
{
    struct Case {
        double unitsPerPixel;
        int tileSize, minZoom, maxZoom, zoom;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {152.8740565703525, 256, 0, 21, 10},
        {150.0, 256, 0, 21, 11},
        {Span / 256.0, 256, 3, 5, 3}, // world scale
        {0.5, 256, 3, 5, 5},         // street scale
        {0.0, 256, 0, 19, 19},       // an infinite logarithm
        {inf, 256, 2, 19, 2},
        {std::nan(""), 256, 4, 19, 4},
        {150.0, 0, 0, 21, 19},       // tile size below 1 counts as 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zoom::zoomForUnitsPerPixel(c.unitsPerPixel, c.tileSize, c.minZoom, c.maxZoom), c.zoom)
            << c.unitsPerPixel;
}

TEST(XyzTileZoomTest, TileCountsDoNotOverflow)
{
    Rendering::XyzTileRange range;
    EXPECT_EQ(Zoom::tileCount(range), 0);
    range = Rendering::xyzTileRangeForExtent(GisExtent(-Half, -Half, Half, Half), 20);
    EXPECT_EQ(Zoom::tileCount(range), std::int64_t(1) << 40);
}

class GisViewerXyzLayerTest : public VerboseLogTest {
protected:
    void SetUp() override
    {
        VerboseLogTest::SetUp();
        viewer = std::make_unique<GisViewer>();
        viewer->setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    }
    void TearDown() override
    {
        XyzTileProvider::waitForTileDownloads();
        viewer.reset();
        VerboseLogTest::TearDown();
    }

    std::unique_ptr<GisLayerXYZ> tileLayer(int minZoom, int maxZoom, const QString& query = QString())
    {
        auto layer = std::make_unique<GisLayerXYZ>(QStringLiteral("tiles"),
                                                   server.baseUrl() + QStringLiteral("/xyz/{z}/{x}/{y}.png") + query,
                                                   minZoom, maxZoom, 256, QString());
        layer->setCacheDirectory(cache.path());
        layer->setLocalCacheEnabled(false);
        return layer;
    }

    RenderContext frame(const GisExtent& extent, const QSize& size, const GisLayerXYZ& layer) const
    {
        RenderContext c = frameContext(extent, size);
        c.coordinateSystem = CoordinateSystemFactory::fromEpsg(3857);
        c.layers = {LayerEntry{const_cast<GisLayerXYZ*>(&layer), nullptr}};
        c.generation = viewer->renderGeneration();
        c.externalComplete = std::make_shared<bool>(true);
        c.metrics = viewer->createRenderMetrics(c);
        return c;
    }

    QList<LogRecord> xyzEvents() const
    {
        QList<LogRecord> out;
        for (const LogRecord& record : recordsOf(records(), QStringLiteral("viewer.render.step"))) {
            if (record.value("step") == QLatin1String("xyz.tiles"))
                out.append(record);
        }
        return out;
    }

    static QByteArray tilePath(int z, int x, int y)
    {
        return QStringLiteral("/xyz/%1/%2/%3.png").arg(z).arg(x).arg(y).toUtf8();
    }

    LoopbackHttpServer server;
    QTemporaryDir cache;
    std::unique_ptr<GisViewer> viewer;
};

TEST_F(GisViewerXyzLayerTest, FirstFrameRequestsNearestFirstAndSecondFrameDrawsTheTiles)
{
    auto layer = tileLayer(0, 19);
    const RenderContext c = frame(zoomThreeView(), QSize(512, 512), *layer);
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Answers wait until the download pool's threads (8) are all taken: the
    // requests they hold are the first the pool started.
    server.holdPrefix("/xyz/");
    {
        Rendering::QtPainterRenderBackend backend;
        ASSERT_TRUE(backend.begin(image));
        Access::drawRasterLayer(*viewer, backend, *layer, 0, c);
        backend.end();
    }
    while (server.heldCount() < 8)
        QThread::msleep(5);
    ASSERT_EQ(server.heldCount(), 8);
    QList<QByteArray> first;
    for (const auto& request : server.requests())
        first.append(request.path);
    server.releaseGate();
    XyzTileProvider::waitForTileDownloads();
    auto events = xyzEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("zoom"), QStringLiteral("3"));
    EXPECT_EQ(events[0].value("range"), QStringLiteral("0,0,3,3"));
    EXPECT_EQ(events[0].value("requested"), QStringLiteral("16"));
    EXPECT_EQ(events[0].value("visible"), QStringLiteral("16"));
    EXPECT_EQ(events[0].value("drawn"), QStringLiteral("0"));
    EXPECT_EQ(events[0].value("missing"), QStringLiteral("16"));
    EXPECT_EQ(events[0].value("queued"), QStringLiteral("16"));
    EXPECT_EQ(events[0].value("prefetchQueued"), QStringLiteral("9"));
    EXPECT_EQ(events[0].value("smooth"), QStringLiteral("1"));
    EXPECT_FALSE(*c.externalComplete);
    {
        std::lock_guard<std::mutex> lock(c.metrics->mutex);
        EXPECT_EQ(c.metrics->featureCount, 16);
        EXPECT_EQ(c.metrics->drawnFeatureCount, 0);
        EXPECT_EQ(c.metrics->layers[0].drawCallCount, 1);
    }

    // The first requests the pool started are the nearest tiles, the four
    // around the centre among them, and no prefetch.
    EXPECT_EQ(server.requestCount(), 25);
    ASSERT_EQ(first.size(), 8);
    for (int x = 1; x <= 2; ++x) {
        for (int y = 1; y <= 2; ++y)
            EXPECT_TRUE(first.contains(tilePath(3, x, y))) << x << "," << y;
    }
    for (const QByteArray& path : first)
        EXPECT_FALSE(path.contains("/4/") || path.contains("/4.png")) << path.constData();

    // Arrived: the next frame draws every tile from memory.
    QCoreApplication::processEvents();
    const RenderContext second = frame(zoomThreeView(), QSize(512, 512), *layer);
    image.fill(Qt::transparent);
    {
        Rendering::QtPainterRenderBackend backend;
        ASSERT_TRUE(backend.begin(image));
        Access::drawRasterLayer(*viewer, backend, *layer, 0, second);
        backend.end();
    }
    events = xyzEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].value("drawn"), QStringLiteral("16"));
    EXPECT_EQ(events[1].value("missing"), QStringLiteral("0"));
    EXPECT_EQ(events[1].value("memoryHit"), QStringLiteral("16"));
    EXPECT_TRUE(*second.externalComplete);
    const double u = zoomThreeView().width() / 512.0;
    for (int x = 0; x <= 3; ++x) {
        for (int y = 0; y <= 3; ++y) {
            const double wx = (x + 0.5) / 8.0 * Span - Half;
            const double wy = Half - (y + 0.5) / 8.0 * Span;
            const QPoint p(static_cast<int>((wx - zoomThreeView().xMin()) / u),
                           static_cast<int>((zoomThreeView().yMax() - wy) / u));
            if (!QRect(0, 0, 512, 512).contains(p))
                continue;
            expectTileColour(image, p, 3, x, y);
        }
    }
}

TEST_F(GisViewerXyzLayerTest, DiagnosticAndPreviewRendersKeepTheEpoch)
{
    auto layer = tileLayer(0, 19);
    const quint64 epoch = layer->provider().currentRequestEpoch();
    RenderContext diagnostic = frame(zoomThreeView(), QSize(512, 512), *layer);
    diagnostic.diagnosticRender = true;
    RecordingRenderBackend backend;
    Access::drawRasterLayer(*viewer, backend, *layer, 0, diagnostic);
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(layer->provider().currentRequestEpoch(), epoch);
    EXPECT_TRUE(*diagnostic.externalComplete);

    RenderContext preview = frame(zoomThreeView(), QSize(512, 512), *layer);
    preview.preview = true;
    Access::drawRasterLayer(*viewer, backend, *layer, 0, preview);
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(server.requestCount(), 16);
    EXPECT_EQ(layer->provider().currentRequestEpoch(), epoch);
    const auto events = xyzEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value("queued"), QStringLiteral("0"));
    EXPECT_EQ(events[1].value("queued"), QStringLiteral("16"));
    EXPECT_EQ(events[1].value("prefetchQueued"), QStringLiteral("0"));
    EXPECT_FALSE(*preview.externalComplete);
}

TEST_F(GisViewerXyzLayerTest, ZoomIsLoweredToTheTileBound)
{
    struct Case {
        int minZoom, maxZoom;
        QSize size;
        double unitsPerPixel;
        const char* zoom;
    };
    const Case cases[] = {
        // 20 x 15 tiles and more at zoom 12: drawn at 11.
        {0, 19, QSize(5120, 3840), 1.01 * Span / (256.0 * 4096.0), "11"},
        // Zooms 3 to 5 at world scale: zoom 3, 64 tiles.
        {3, 5, QSize(256, 256), Span / 256.0, "3"},
    };
    for (const Case& k : cases) {
        auto layer = tileLayer(k.minZoom, k.maxZoom);
        const double w = k.size.width() * k.unitsPerPixel;
        const double h = k.size.height() * k.unitsPerPixel;
        const GisExtent view = k.minZoom == 3 ? GisExtent(-Half, -Half, Half, Half)
                                              : GisExtent(1000.0, 1000.0, 1000.0 + w, 1000.0 + h);
        RenderContext c = frame(view, k.size, *layer);
        c.diagnosticRender = true;
        RecordingRenderBackend backend;
        Access::drawRasterLayer(*viewer, backend, *layer, 0, c);
        const auto events = xyzEvents();
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().value("zoom"), QString::fromLatin1(k.zoom));
        EXPECT_LE(events.last().value("requested").toLongLong(), 256);
    }
    EXPECT_EQ(xyzEvents().last().value("requested"), QStringLiteral("64"));
}

TEST_F(GisViewerXyzLayerTest, HighMinimumZoomAtWorldScaleRequestsNothing)
{
    auto layer = tileLayer(18, 19);
    const RenderContext c = frame(GisExtent(-Half, -Half, Half, Half), QSize(512, 512), *layer);
    RecordingRenderBackend backend;
    Access::drawRasterLayer(*viewer, backend, *layer, 0, c);
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(backend.calls.isEmpty());
    const auto events = xyzEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("zoom"), QStringLiteral("18"));
    EXPECT_EQ(events[0].value("requested"), QString::number(std::int64_t(1) << 36));
    EXPECT_EQ(events[0].value("visible"), QStringLiteral("0"));
}

TEST_F(GisViewerXyzLayerTest, UnnamedLayerLogsNoSecret)
{
    auto layer = tileLayer(0, 19, QStringLiteral("?apikey=SECRET123"));
    layer->setName(QString());
    RenderContext c = frame(zoomThreeView(), QSize(512, 512), *layer);
    c.diagnosticRender = true;
    RecordingRenderBackend backend;
    Access::drawRasterLayer(*viewer, backend, *layer, 0, c);
    const auto events = xyzEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_FALSE(events[0].value("layer").contains(QStringLiteral("SECRET123")));
    EXPECT_TRUE(events[0].value("layer").contains(QStringLiteral("apikey")));
}

// A geographic view of the same layer: tiles are reprojected in strips and
// each tile's colour sits where PROJ places the tile's centre.
TEST_F(GisViewerXyzLayerTest, GeographicViewPlacesTilesWhereProjPutsTheirCentres)
{
    auto layer = tileLayer(0, 19);
    const auto geographic = CoordinateSystemFactory::fromEpsg(4326);
    viewer->setCoordinateSystem(geographic);
    const GisExtent view(-100.0, 0.0, 0.0, 70.0);
    const QSize size(500, 350);
    const auto render = [&](QImage& image) {
        RenderContext c = frame(view, size, *layer);
        c.coordinateSystem = geographic;
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        Rendering::QtPainterRenderBackend backend;
        ASSERT_TRUE(backend.begin(image));
        Access::drawRasterLayer(*viewer, backend, *layer, 0, c);
        backend.end();
    };
    QImage image;
    render(image);
    XyzTileProvider::waitForTileDownloads();
    QCoreApplication::processEvents();
    render(image);
    const auto events = xyzEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].value("missing"), QStringLiteral("0"));
    const int checked = expectTileColoursAtProjectedCentres(image, view, *geographic, events[1].value("zoom").toInt(),
                                                            events[1].value("range"));
    EXPECT_GE(checked, 4);
}

// Tile arrivals from several download threads while the widget goes away:
// nothing may touch the destroyed widget.
TEST_F(GisViewerXyzLayerTest, TileReadyCallbacksRaceTheWidgetsDestruction)
{
    for (int round = 0; round < 10; ++round) {
        auto widget = std::make_unique<GisViewer>();
        const std::function<void()> ready = widget->tileReadyCallback();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 50; ++i)
                    ready();
            });
        }
        go = true;
        widget.reset();
        for (std::thread& thread : threads)
            thread.join();
        QCoreApplication::processEvents();
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
