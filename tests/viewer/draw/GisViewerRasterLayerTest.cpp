// Raster layer drawing through the viewer: the tile grid, the single and the
// reprojected window, the cached preview, their events and metrics, and
// pixel comparisons with GDAL's own exports of the same areas.
#include "DrawTestSupport.h"
#include "FrameContext.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "RasterFixtures.h"
#include "RecordingRenderBackend.h"
#include "../render/RenderLogReader.h"
#include "../../core/foundation/coordinatesystems/CoordinateSystemTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderMetrics.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::CoordinateSystems::CoordinateSystem;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateSystemTestAccess;
using Formats::Common::Gdal::GisLayerGdalRaster;
using Rendering::RenderContext;

const QString StepChannel = QStringLiteral("viewer.render.step");

// A smooth pattern for comparisons after resampling: every channel changes
// by at most one level per pixel.
std::array<std::uint8_t, 3> gentlePixel(int x, int y)
{
    return {static_cast<std::uint8_t>(x * 255 / 999), static_cast<std::uint8_t>(y * 255 / 699),
            static_cast<std::uint8_t>((x + y) * 255 / 1698)};
}

// A host-derived raster layer that holds its own image.
class ImageRaster : public Core::Layers::GisLayerRaster {
public:
    ImageRaster(const QImage& image, const GisExtent& extent)
        : m_image(image)
        , m_extent(extent)
    {
        setName(QStringLiteral("image"));
    }
    const QImage& image() const override { return m_image; }
    GisExtent extent() const override { return m_extent; }
    void open() override { }
    void close() override { }

private:
    QImage m_image;
    GisExtent m_extent;
};

class GisViewerRasterLayerTest : public VerboseLogTest {
protected:
    void SetUp() override
    {
        VerboseLogTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        viewer.resize(400, 300);
        setViewSystem(CoordinateSystemFactory::fromEpsg(3857));
    }

    void setViewSystem(std::shared_ptr<CoordinateSystem> system)
    {
        viewSystem = system;
        viewer.setCoordinateSystem(std::move(system));
    }

    QString path(const QString& name) const { return m_files.filePath(name); }

    // An open GDAL raster layer written from `spec`.
    std::unique_ptr<GisLayerGdalRaster> openRaster(const QString& name, const GeoTiffSpec& spec)
    {
        const QString file = path(name);
        if (!writeGeoTiff(file, spec))
            return nullptr;
        auto layer = std::make_unique<GisLayerGdalRaster>(file);
        layer->open();
        return layer;
    }

    // A frame of `size` showing `extent` in the viewer's coordinate system.
    RenderContext frame(const GisExtent& extent, const QSize& size, const Core::Layers::GisLayer* layer,
                        bool withMetrics = true) const
    {
        RenderContext c = frameContext(extent, size);
        c.coordinateSystem = viewSystem;
        c.layers = {LayerEntry{const_cast<Core::Layers::GisLayer*>(layer), nullptr}};
        c.generation = viewer.renderGeneration();
        if (withMetrics)
            c.metrics = viewer.createRenderMetrics(c);
        return c;
    }

    // The raster drawing's own events.
    QList<LogRecord> rasterSteps() const
    {
        QList<LogRecord> out;
        for (const LogRecord& record : recordsOf(records(), StepChannel)) {
            if (record.value("step").startsWith(QLatin1String("raster.")))
                out.append(record);
        }
        return out;
    }

    QList<LogRecord> steps(const char* step) const
    {
        QList<LogRecord> out;
        for (const LogRecord& record : recordsOf(records(), StepChannel)) {
            if (record.value("step") == QLatin1String(step))
                out.append(record);
        }
        return out;
    }

    // Nothing reached the back end, the step log or the metrics.
    void expectNothingDrawn(const RecordingRenderBackend& backend, const RenderContext& c) const
    {
        EXPECT_TRUE(backend.calls.isEmpty());
        EXPECT_TRUE(rasterSteps().isEmpty());
        std::lock_guard<std::mutex> lock(c.metrics->mutex);
        EXPECT_EQ(c.metrics->featureCount, 0);
    }

    static int drawImageCalls(const RecordingRenderBackend& backend)
    {
        return static_cast<int>(backend.calls.count(QStringLiteral("drawImage")));
    }

    QTemporaryDir m_files;
    GisViewer viewer;
    std::shared_ptr<CoordinateSystem> viewSystem;
};

TEST_F(GisViewerRasterLayerTest, WholeRasterInViewDrawsTwoByTwoTilesAndAccountsOneFeature)
{
    auto layer = openRaster(QStringLiteral("grid.tif"), GeoTiffSpec());
    ASSERT_TRUE(layer);
    const RenderContext c = frame(GisExtent(0, 0, 1000, 700), QSize(500, 350), layer.get());
    RecordingRenderBackend backend;
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);

    EXPECT_EQ(backend.calls,
              names({"save", "setSmoothImageTransform", "drawImage", "drawImage", "drawImage", "drawImage",
                     "restore"}));
    const auto ends = steps("raster.tilegrid.end");
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0].value("layer"), QStringLiteral("grid"));
    EXPECT_EQ(ends[0].value("tiles"), QStringLiteral("4"));
    EXPECT_EQ(ends[0].value("cacheHits"), QStringLiteral("0"));
    EXPECT_EQ(ends[0].value("cacheMisses"), QStringLiteral("0"));
    EXPECT_EQ(ends[0].value("overview"), QStringLiteral("-1"));
    EXPECT_EQ(ends[0].value("source"), QStringLiteral("0,0,1000,700"));
    EXPECT_EQ(ends[0].value("sourcePerTarget"), QStringLiteral("2"));
    EXPECT_EQ(ends[0].value("smooth"), QStringLiteral("1"));
    EXPECT_EQ(ends[0].value("preview"), QStringLiteral("0"));
    EXPECT_EQ(ends[0].value("providerCacheItems"), QStringLiteral("4"));
    EXPECT_EQ(ends[0].value("providerCachePixels"),
              QString::number(512 * 512 + 488 * 512 + 512 * 188 + 488 * 188));
    EXPECT_EQ(ends[0].value("providerCacheEnabled"), QStringLiteral("1"));
    const QStringList keys = ends[0].keys();
    // The log keeps the first of two equal keys: the context's generation folds into the record's.
    const QStringList expected = names({"generation", "step", "elapsed_ms", "layer", "extent",
                                        "queryExtent", "size", "target", "scale", "padding", "tiles",
                                        "cacheHits", "cacheMisses", "overview", "source", "sourcePerTarget",
                                        "smooth", "preview", "providerCacheItems", "providerCachePixels",
                                        "providerCacheBudget", "providerCacheEnabled",
                                        "providerCacheMaxItemPixels"});
    EXPECT_EQ(keys, expected);

    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->featureCount, 1);
    EXPECT_EQ(c.metrics->drawnFeatureCount, 1);
    EXPECT_EQ(c.metrics->layers[0].featureCount, 1);
    EXPECT_EQ(c.metrics->layers[0].drawnCount, 1);
    EXPECT_EQ(c.metrics->layers[0].drawCallCount, 0);
}

TEST_F(GisViewerRasterLayerTest, MagnifiedRasterReadsFullResolutionUnsmoothed)
{
    auto layer = openRaster(QStringLiteral("grid.tif"), GeoTiffSpec{.overviewFactors = {2, 4}});
    ASSERT_TRUE(layer);
    const RenderContext c = frame(GisExtent(480, 540, 560, 600), QSize(320, 240), layer.get());
    RecordingRenderBackend backend;
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);
    EXPECT_EQ(drawImageCalls(backend), 2);
    const auto ends = steps("raster.tilegrid.end");
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0].value("overview"), QStringLiteral("-1"));
    EXPECT_EQ(ends[0].value("smooth"), QStringLiteral("0"));
    EXPECT_EQ(ends[0].value("sourcePerTarget"), QStringLiteral("0.25"));
    EXPECT_EQ(ends[0].value("source"), QStringLiteral("480,100,80,60"));
}

TEST_F(GisViewerRasterLayerTest, RotationTermsChooseTheRoad)
{
    struct Case {
        double rotation;
        bool singleWindow;
    };
    const Case cases[] = {{2e-12, true}, {5e-13, false}};
    int index = 0;
    for (const Case& k : cases) {
        GeoTiffSpec spec;
        spec.geoTransform = {0.0, 1.0, k.rotation, 700.0, 0.0, -1.0};
        auto layer = openRaster(QStringLiteral("rotated%1.tif").arg(index++), spec);
        ASSERT_TRUE(layer);
        ASSERT_DOUBLE_EQ(layer->worldTransform().rotationY, k.rotation);
        const auto windowsBefore = steps("raster.window").size();
        const auto readsBefore = steps("raster.read.end").size();
        const auto gridsBefore = steps("raster.tilegrid.end").size();
        const RenderContext c = frame(GisExtent(0, 0, 1000, 700), QSize(500, 350), layer.get());
        RecordingRenderBackend backend;
        Access::drawRasterLayer(viewer, backend, *layer, 0, c);
        EXPECT_EQ(drawImageCalls(backend), k.singleWindow ? 1 : 4) << k.rotation;
        EXPECT_EQ(steps("raster.window").size() - windowsBefore, k.singleWindow ? 1u : 0u) << k.rotation;
        EXPECT_EQ(steps("raster.read.end").size() - readsBefore, k.singleWindow ? 1u : 0u) << k.rotation;
        EXPECT_EQ(steps("raster.tilegrid.end").size() - gridsBefore, k.singleWindow ? 0u : 1u) << k.rotation;
        if (k.singleWindow) {
            std::lock_guard<std::mutex> lock(c.metrics->mutex);
            EXPECT_EQ(c.metrics->layers[0].drawCallCount, 1);
        }
    }
    const auto windows = steps("raster.window");
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].value("source"), QStringLiteral("0,0,1000,700"));
    EXPECT_EQ(windows[0].value("targetSize"), QStringLiteral("500x350"));
    EXPECT_EQ(windows[0].value("targetPixel"), QStringLiteral("0,0,500,350"));
    const auto reads = steps("raster.read.end");
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].value("layer"), QStringLiteral("rotated0"));
    EXPECT_EQ(reads[0].value("cacheHit"), QStringLiteral("0"));
    EXPECT_EQ(reads[0].value("providerCacheItems"), QStringLiteral("1"));
}

TEST_F(GisViewerRasterLayerTest, LayerOutsideTheQueryExtentWritesNothing)
{
    auto layer = openRaster(QStringLiteral("grid.tif"), GeoTiffSpec());
    ASSERT_TRUE(layer);
    const RenderContext c = frame(GisExtent(5000, 5000, 6000, 5700), QSize(500, 350), layer.get());
    RecordingRenderBackend backend;
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);
    expectNothingDrawn(backend, c);
}

TEST_F(GisViewerRasterLayerTest, CancellationStopsTheGridAndLeavesTheMetrics)
{
    auto layer = openRaster(QStringLiteral("grid.tif"), GeoTiffSpec());
    ASSERT_TRUE(layer);
    const RenderContext c = frame(GisExtent(0, 0, 1000, 700), QSize(500, 350), layer.get());
    RecordingRenderBackend backend;
    backend.onCall = [this](const QString& call) {
        if (call == QLatin1String("drawImage"))
            Access::advanceGeneration(viewer);
    };
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);
    EXPECT_EQ(drawImageCalls(backend), 1);
    EXPECT_EQ(backend.calls.last(), QStringLiteral("restore"));
    EXPECT_TRUE(steps("raster.tilegrid.end").isEmpty());
    const auto cancelled = steps("raster.tilegrid.cancelled");
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0].value("tiles"), QStringLiteral("1"));
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->featureCount, 0);
    EXPECT_EQ(c.metrics->layers[0].drawnCount, 0);
}

TEST_F(GisViewerRasterLayerTest, ObsoletePreviewWithinItsGapIsNotCancelled)
{
    auto layer = openRaster(QStringLiteral("grid.tif"), GeoTiffSpec());
    ASSERT_TRUE(layer);
    RenderContext c = frame(GisExtent(0, 0, 1000, 700), QSize(500, 350), layer.get());
    c.obsoletePreview = true;
    c.obsoletePreviewGap = 2;
    RecordingRenderBackend backend;
    int advanced = 0;
    backend.onCall = [this, &advanced](const QString& call) {
        if (call == QLatin1String("drawImage") && advanced++ < 2)
            Access::advanceGeneration(viewer);
    };
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);
    EXPECT_EQ(drawImageCalls(backend), 4);
    EXPECT_EQ(steps("raster.tilegrid.end").size(), 1);
}

TEST_F(GisViewerRasterLayerTest, ViewSystemWithOnlyACodeIsSentAsEpsgText)
{
    GeoTiffSpec spec;
    spec.geoTransform = {10.0, 0.001, 0.0, 50.7, 0.0, -0.001};
    spec.epsg = 4326;
    auto layer = openRaster(QStringLiteral("geographic.tif"), spec);
    ASSERT_TRUE(layer);
    setViewSystem(std::make_shared<CoordinateSystem>(CoordinateSystemTestAccess::make(
        3857, QStringLiteral("WGS 84 / Pseudo-Mercator"), false, QString(), 1.0)));
    const GisExtent projected = viewer.projectedExtent(*layer);
    ASSERT_FALSE(projected.isEmpty());
    const RenderContext c = frame(projected, QSize(400, 440), layer.get());
    RecordingRenderBackend backend;
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);
    // Only "EPSG:3857" lets the provider warp the raster: the definition is blank.
    EXPECT_EQ(backend.calls, names({"save", "setSmoothImageTransform", "drawImage", "restore"}));
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->layers[0].drawCallCount, 1);
}

TEST_F(GisViewerRasterLayerTest, FinePixelsInDegreesAreDrawn)
{
    GeoTiffSpec spec;
    spec.width = 100;
    spec.height = 100;
    spec.geoTransform = {10.0, 1e-7, 0.0, 50.0, 0.0, -1e-7};
    spec.epsg = 4326;
    spec.pixel = [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 2), 100};
    };
    auto owned = openRaster(QStringLiteral("drone.tif"), spec);
    ASSERT_TRUE(owned);
    const GisExtent extent = owned->extent();
    setViewSystem(CoordinateSystemFactory::fromEpsg(4326));
    viewer.addLayer(std::move(owned));
    QString error;
    const QImage image = viewer.renderToImage(QSize(100, 100), extent, &error).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    int matching = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const auto p = spec.pixel(x, y);
            const QRgb q = image.pixel(x, y);
            if (std::abs(qRed(q) - p[0]) <= 2 && std::abs(qGreen(q) - p[1]) <= 2 && std::abs(qBlue(q) - p[2]) <= 2)
                ++matching;
        }
    }
    EXPECT_GE(matching, 9900);
}

TEST_F(GisViewerRasterLayerTest, SingularTransformDrawsNothingAndWritesNoEvent)
{
    GeoTiffSpec spec;
    spec.width = 50;
    spec.height = 50;
    spec.geoTransform = {0.0, 1.0, 1.0, 0.0, 1.0 - 1e-15, 1.0};
    auto layer = openRaster(QStringLiteral("singular.tif"), spec);
    ASSERT_TRUE(layer);
    const GisExtent extent = layer->extent();
    ASSERT_FALSE(extent.isEmpty());
    const RenderContext c = frame(extent, QSize(200, 200), layer.get());
    RecordingRenderBackend backend;
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);
    expectNothingDrawn(backend, c);
}

TEST_F(GisViewerRasterLayerTest, HostRasterPartlyInViewKeepsItsScale)
{
    QImage picture(100, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x)
            picture.setPixel(x, y, qRgb(x * 2, y * 2, 100));
    }
    viewer.addLayer(std::make_unique<ImageRaster>(picture, GisExtent(0, 0, 100, 100)));
    QString error;
    const QImage whole =
        viewer.renderToImage(QSize(100, 100), GisExtent(0, 0, 100, 100), &error).convertToFormat(QImage::Format_ARGB32);
    const QImage half = viewer.renderToImage(QSize(100, 100), GisExtent(-50, 0, 50, 100), &error)
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(whole.isNull());
    ASSERT_FALSE(half.isNull());
    // The left half of the layer, at the right half of the frame, pixel for pixel.
    int differing = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 50; ++x) {
            const QRgb a = whole.pixel(x, y);
            const QRgb b = half.pixel(x + 50, y);
            if (std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_NEAR(qRed(half.pixel(99, 50)), 98, 2);
}

TEST_F(GisViewerRasterLayerTest, PreviewCountsMissesWithoutReadingAndHitsAfterARender)
{
    auto layer = openRaster(QStringLiteral("grid.tif"), GeoTiffSpec());
    ASSERT_TRUE(layer);
    const RenderContext c = frame(GisExtent(0, 0, 1000, 700), QSize(500, 350), layer.get(), false);
    const auto& provider = layer->provider();

    const Rendering::RasterTilePreviewStats empty = Access::collectPreview(viewer, c);
    EXPECT_EQ(empty.layers, 1);
    EXPECT_EQ(empty.drawnTiles, 0);
    EXPECT_EQ(empty.cacheHits, 0);
    EXPECT_EQ(empty.cacheMisses, 4);
    EXPECT_EQ(provider.memoryTileCacheStats().insertions, 0);
    EXPECT_EQ(provider.memoryTileCacheStats().rejections, 0);
    // Counting writes no tile-grid event of its own.
    EXPECT_TRUE(steps("raster.tilegrid.end").isEmpty());
    const auto collected = steps("raster.preview.tilegrid.collect");
    ASSERT_EQ(collected.size(), 1);
    EXPECT_EQ(collected[0].value("layers"), QStringLiteral("1"));
    EXPECT_EQ(collected[0].value("cacheMisses"), QStringLiteral("4"));

    RecordingRenderBackend backend;
    Access::drawRasterLayer(viewer, backend, *layer, 0, c);
    const qint64 reads = provider.memoryTileCacheStats().insertions;
    EXPECT_EQ(reads, 4);

    QImage canvas(500, 350, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const Rendering::RasterTilePreviewStats cached = Access::drawPreview(viewer, painter, c, true);
    painter.end();
    EXPECT_EQ(cached.layers, 1);
    EXPECT_EQ(cached.drawnTiles, 4);
    EXPECT_EQ(cached.cacheHits, 4);
    EXPECT_EQ(cached.cacheMisses, 0);
    EXPECT_EQ(provider.memoryTileCacheStats().insertions, reads);
    EXPECT_EQ(qAlpha(canvas.pixel(10, 10)), 255);
    EXPECT_EQ(qAlpha(canvas.pixel(490, 340)), 255);
    const auto drawn = steps("raster.preview.tilegrid.draw");
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawn[0].value("drawnTiles"), QStringLiteral("4"));
    EXPECT_EQ(drawn[0].value("cacheHits"), QStringLiteral("4"));
    const auto ends = steps("raster.tilegrid.end");
    ASSERT_EQ(ends.size(), 2);
    EXPECT_EQ(ends[1].value("preview"), QStringLiteral("1"));
}

TEST_F(GisViewerRasterLayerTest, PreviewLeavesXyzLayersOut)
{
    Formats::Raster::Xyz::GisLayerXYZ xyz(QStringLiteral("tiles"), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"),
                                          0, 5, 256, QString());
    const RenderContext c = frame(GisExtent(-2e7, -2e7, 2e7, 2e7), QSize(256, 256), &xyz, false);
    const Rendering::RasterTilePreviewStats stats = Access::collectPreview(viewer, c);
    EXPECT_EQ(stats.layers, 0);
    EXPECT_TRUE(steps("raster.preview.tilegrid.collect").isEmpty());
    Rendering::RasterTilePreviewStats direct;
    RecordingRenderBackend backend;
    Access::drawRasterLayer(viewer, backend, xyz, 0, c, &direct, true);
    EXPECT_EQ(direct.drawnTiles + direct.cacheHits + direct.cacheMisses + direct.layers, 0);
}

// Magnified four times across the seam of the first two tile columns: the
// frame equals GDAL's export of the same source window, scaled by nearest
// neighbour.
TEST_F(GisViewerRasterLayerTest, MagnifiedFrameEqualsGdalSourceWindow)
{
    const QString file = path(QStringLiteral("grid.tif"));
    ASSERT_TRUE(writeGeoTiff(file, GeoTiffSpec()));
    auto layer = std::make_unique<GisLayerGdalRaster>(file);
    layer->open();
    viewer.addLayer(std::move(layer));
    QString error;
    const QImage frameImage =
        viewer.renderToImage(QSize(320, 240), GisExtent(480, 540, 560, 600), &error).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(frameImage.isNull()) << error.toStdString();

    const QString reference = path(QStringLiteral("srcwin.tif"));
    ASSERT_TRUE(runGdalTool(QStringLiteral("gdal_translate"),
                            {QStringLiteral("-q"), QStringLiteral("-srcwin"), QStringLiteral("480"),
                             QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("60"), file, reference}));
    const QImage expected = readRgb(reference).scaled(320, 240, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    ASSERT_EQ(expected.size(), QSize(320, 240));
    EXPECT_EQ(differingPixels(frameImage, expected, 0), 0);
}

// Reduced four times: the tiles come from the second overview and match
// GDAL's read of that overview inside every tile. Each tile is drawn half a
// pixel wider on every side with smoothing on, and Qt's bilinear filter
// works with coarse weights, so a channel may be 2 levels off.
TEST_F(GisViewerRasterLayerTest, ReducedFrameMatchesGdalOverviewRead)
{
    const QString file = path(QStringLiteral("pyramid.tif"));
    ASSERT_TRUE(writeGeoTiff(file, GeoTiffSpec{.overviewFactors = {2, 4}, .pixel = gentlePixel}));
    auto layer = std::make_unique<GisLayerGdalRaster>(file);
    layer->open();
    ASSERT_EQ(layer->metadata().overviews.size(), 2);
    viewer.addLayer(std::move(layer));
    QString error;
    const QImage frameImage =
        viewer.renderToImage(QSize(250, 175), GisExtent(0, 0, 1000, 700), &error).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(frameImage.isNull()) << error.toStdString();

    const QString reference = path(QStringLiteral("overview.tif"));
    ASSERT_TRUE(runGdalTool(QStringLiteral("gdal_translate"),
                            {QStringLiteral("-q"), QStringLiteral("-ovr"), QStringLiteral("1"),
                             QStringLiteral("-outsize"), QStringLiteral("250"), QStringLiteral("175"), file,
                             reference}));
    const QImage expected = readRgb(reference);
    ASSERT_EQ(expected.size(), QSize(250, 175));

    int compared = 0;
    int differing = 0;
    for (int y = 0; y < 175; ++y) {
        for (int x = 0; x < 250; ++x) {
            // Tile interiors: away from the half-pixel overlap at the seams (128 frame pixels per tile).
            if (x % 128 < 2 || x % 128 > 125 || y % 128 < 2 || y % 128 > 125)
                continue;
            ++compared;
            const QRgb a = frameImage.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2
                || std::abs(qBlue(a) - qBlue(b)) > 2)
                ++differing;
        }
    }
    EXPECT_GT(compared, 30000);
    EXPECT_EQ(differing, 0);
}

// A geographic raster in a Web Mercator view goes through the warped
// window and matches gdalwarp's output of the same extent and size.
TEST_F(GisViewerRasterLayerTest, GeographicRasterInMercatorViewMatchesGdalwarp)
{
    GeoTiffSpec spec;
    spec.geoTransform = {10.0, 0.001, 0.0, 50.7, 0.0, -0.001};
    spec.epsg = 4326;
    spec.pixel = gentlePixel;
    const QString file = path(QStringLiteral("geographic.tif"));
    ASSERT_TRUE(writeGeoTiff(file, spec));
    auto layer = std::make_unique<GisLayerGdalRaster>(file);
    layer->open();
    const GisExtent projected = viewer.projectedExtent(*layer);
    ASSERT_FALSE(projected.isEmpty());
    viewer.addLayer(std::move(layer));
    // The first layer hands the viewer its coordinate system; the view stays in Web Mercator.
    setViewSystem(CoordinateSystemFactory::fromEpsg(3857));
    // A frame just inside the raster, so that every pixel has data in both.
    const double inset = projected.width() * 0.02;
    const GisExtent view(projected.xMin() + inset, projected.yMin() + inset, projected.xMax() - inset,
                         projected.yMax() - inset);
    const int width = 400;
    const int height = static_cast<int>(std::lround(width * view.height() / view.width()));
    const GisExtent exact(view.xMin(), view.yMax() - height * (view.width() / width), view.xMax(), view.yMax());
    QString error;
    const QImage frameImage =
        viewer.renderToImage(QSize(width, height), exact, &error).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(frameImage.isNull()) << error.toStdString();

    const QString reference = path(QStringLiteral("warped.tif"));
    ASSERT_TRUE(runGdalTool(QStringLiteral("gdalwarp"),
                            {QStringLiteral("-q"), QStringLiteral("-t_srs"), QStringLiteral("EPSG:3857"),
                             QStringLiteral("-r"), QStringLiteral("bilinear"), QStringLiteral("-te"),
                             QString::number(exact.xMin(), 'g', 17), QString::number(exact.yMin(), 'g', 17),
                             QString::number(exact.xMax(), 'g', 17), QString::number(exact.yMax(), 'g', 17),
                             QStringLiteral("-ts"), QString::number(width), QString::number(height), file,
                             reference}));
    const QImage expected = readRgb(reference);
    ASSERT_EQ(expected.size(), frameImage.size());
    const int total = width * height;
    EXPECT_LE(differingPixels(frameImage, expected, 2), total / 100);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
