// drawXyzLayer (reached through drawRasterLayer, as a frame does) of a
// 1920 x 1080 view with every tile in memory: a Web Mercator view at
// 152.87 m per pixel (zoom 10, about 54 visible tiles), and the same area in
// an EPSG:4326 view (tiles reprojected in strips), against QGIS 3.22 drawing
// the same local XYZ source ("file://" template) with a warm cache: a child
// process, the median of its frames after the first. Tiles are 256-pixel PNGs
// written once into the fixture folder.
#include "QgisRenderPeer.h"
#include "ViewerFrames.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace Vantrel::Bench;
using Vantrel::Formats::Raster::Xyz::GisLayerXYZ;
using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Vantrel::Viewer::GisViewer;
using Vantrel::Viewer::GisViewerDrawTestAccess;
using Vantrel::Viewer::Rendering::RenderContext;

const QSize FrameSize(1920, 1080);
constexpr double Radius = 6378137.0;
constexpr double CentreX = 1200000.0;
constexpr double CentreY = 6000000.0;
constexpr double MetresPerPixel = 152.8740565703525;

BenchExtent mercatorView()
{
    const double w = FrameSize.width() * MetresPerPixel / 2, h = FrameSize.height() * MetresPerPixel / 2;
    return {CentreX - w, CentreY - h, CentreX + w, CentreY + h};
}

// The same centre and width in degrees, square degree pixels.
BenchExtent geographicView()
{
    const double lon = CentreX / Radius * 180.0 / M_PI;
    const double lat = std::atan(std::sinh(CentreY / Radius)) * 180.0 / M_PI;
    const double w = (mercatorView().width() / Radius * 180.0 / M_PI) / 2;
    const double h = w * FrameSize.height() / FrameSize.width();
    return {lon - w, lat - h, lon + w, lat + h};
}

QString tileFolder()
{
    // Covers both views (the 4326 one is taller in Web Mercator) at every
    // zoom either may pick.
    return xyzTileFolder(QStringLiteral("xyz_tiles"), 8, 12,
                         {CentreX - 170000.0, CentreY - 140000.0, CentreX + 170000.0, CentreY + 140000.0});
}

struct View {
    std::unique_ptr<GisViewer> viewer;
    GisLayerXYZ* layer = nullptr;
    QTemporaryDir cache;
    QString error;
    int visible = 0;
    int drawn = 0;

    explicit View(int epsg)
    {
        const QString folder = tileFolder();
        if (folder.isEmpty()) {
            error = QStringLiteral("tiles not written");
            return;
        }
        auto owned = std::make_unique<GisLayerXYZ>(QStringLiteral("tiles"),
                                                   QStringLiteral("file://") + folder + QStringLiteral("/{z}/{x}/{y}.png"),
                                                   0, 19, 256, QString());
        owned->setCacheDirectory(cache.path());
        owned->setLocalCacheEnabled(false);
        layer = owned.get();
        viewer = std::make_unique<GisViewer>();
        viewer->resize(FrameSize);
        viewer->setMapBackgroundColor(Qt::white);
        viewer->addLayer(std::unique_ptr<Vantrel::Core::Layers::GisLayer>(std::move(owned)));
        // After the layer: the first layer gives the map its coordinate system.
        viewer->setCoordinateSystem(Vantrel::Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(epsg));
        viewer->setViewExtent(toExtent(epsg == 3857 ? mercatorView() : geographicView()));
        // Frames until every visible tile came from memory.
        for (int round = 0; round < 10; ++round) {
            RenderContext c = context();
            c.metrics = viewer->createRenderMetrics(c);
            QImage image(FrameSize, QImage::Format_ARGB32_Premultiplied);
            draw(c, image);
            XyzTileProvider::waitForTileDownloads();
            QCoreApplication::processEvents();
            std::lock_guard<std::mutex> lock(c.metrics->mutex);
            visible = c.metrics->featureCount;
            drawn = c.metrics->drawnFeatureCount;
            if (visible > 0 && drawn == visible)
                break;
        }
        if (visible == 0 || drawn != visible)
            error = QStringLiteral("tiles not in memory: %1 of %2").arg(drawn).arg(visible);
    }
    ~View()
    {
        XyzTileProvider::waitForTileDownloads();
    }
    RenderContext context() const { return viewer->createRenderContext(viewer->renderGeneration()); }
    void draw(const RenderContext& c, QImage& image) const
    {
        image.fill(Qt::white);
        Vantrel::Viewer::Rendering::QtPainterRenderBackend backend;
        backend.begin(image);
        backend.setAntialiasing(true);
        backend.setSmoothImageTransform(true);
        GisViewerDrawTestAccess::drawRasterLayer(*viewer, backend, *layer, 0, c);
        backend.end();
    }
};

void vantrelDrawXyzLayer(benchmark::State& state)
{
    const int epsg = static_cast<int>(state.range(0));
    View view(epsg);
    if (!view.error.isEmpty()) {
        state.SkipWithError(qPrintable(view.error));
        return;
    }
    const RenderContext c = view.context();
    QImage image(FrameSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        view.draw(c, image);
    state.counters["tiles"] = view.visible;
    state.counters["painted"] = paintedPixels(image);
}
BENCHMARK(vantrelDrawXyzLayer)->Arg(3857)->Arg(4326)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void qgis322XyzWarm(benchmark::State& state)
{
    const int epsg = static_cast<int>(state.range(0));
    const QString folder = tileFolder();
    QJsonObject layer = qgisLayer(QStringLiteral("xyz"), folder);
    layer.insert(QStringLiteral("zmin"), 0);
    layer.insert(QStringLiteral("zmax"), 19);
    const QgisFrameTimes run = qgisFrames(QJsonArray{layer}, epsg == 3857 ? mercatorView() : geographicView(),
                                          FrameSize.width(), FrameSize.height(), 6,
                                          QStringLiteral("EPSG:%1").arg(epsg));
    reportPeerSeconds(state, run.error, run.warm());
    state.counters["painted"] = run.painted;
}
BENCHMARK(qgis322XyzWarm)->Arg(3857)->Arg(4326)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
