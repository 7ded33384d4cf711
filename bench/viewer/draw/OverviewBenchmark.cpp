// The overview image of a 2500-polygon shapefile into 200 x 150 pixels:
// GisViewer::drawOverview (QPainter, feature source read with display detail)
// against Mapnik's AGG renderer on the same file and size.
#include "MapnikOverview.h"
#include "OverviewData.h"

#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/widget/GisViewer.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ogr_api.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <random>

namespace Vantrel::Viewer::Bench {

namespace {

constexpr int FeatureCount = 2500;
const QSize ImageSize(200, 150);

} // namespace

QString overviewPolygons(int count)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("polygons_%1.shp").arg(count));
    if (QFileInfo::exists(path))
        return path;
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayer* layer = dataset->CreateLayer("polygons", nullptr, wkbPolygon, nullptr);
    std::mt19937 random(20261214u);
    std::weibull_distribution<double> width(1.6, 1.1);
    std::lognormal_distribution<double> aspect(0.0, 0.35);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        const double w = std::min(width(random), 6.0);
        const double h = std::min(w * aspect(random), 6.0);
        const double cx = 3 + unit(random) * 94;
        const double cy = 3 + unit(random) * 69;
        OGRLinearRing ring;
        for (int k = 0; k < 12; ++k) {
            const double angle = k * 2 * M_PI / 12;
            const double jitter = 0.75 + 0.25 * unit(random);
            ring.addPoint(cx + std::cos(angle) * w / 2 * jitter, cy + std::sin(angle) * h / 2 * jitter);
        }
        ring.closeRings();
        OGRPolygon polygon;
        polygon.addRing(&ring);
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetGeometry(&polygon);
        layer->CreateFeature(&feature);
    }
    GDALClose(dataset);
    return path;
}

namespace {

void BM_DrawOverview(benchmark::State& state)
{
    const QString path = overviewPolygons(FeatureCount);
    auto source = std::make_shared<FeatureSources::GdalShapefileFeatureSource>(
        path, Core::Spatial::SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
    if (!source->open()) {
        state.SkipWithError("source did not open");
        return;
    }
    GisViewer viewer;
    viewer.resize(800, 600);
    auto layer = Core::Layers::GisLayerVector::createInMemory(QStringLiteral("polygons"),
                                                              Core::Shapes::GisShapeType::Polygon,
                                                              Core::Shapes::GisExtent::empty());
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(layer)), source);
    QImage image(ImageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        viewer.drawOverview(painter, QRectF(QPointF(0, 0), QSizeF(ImageSize)), Core::Shapes::GisExtent(0, 0, 100, 75));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    state.counters["painted"] = painted;
    state.SetItemsProcessed(state.iterations() * FeatureCount);
}
BENCHMARK(BM_DrawOverview)->Unit(benchmark::kMillisecond);

void BM_MapnikAgg(benchmark::State& state)
{
    const QString path = overviewPolygons(FeatureCount);
    MapnikOverview mapnik(path.toStdString(), ImageSize.width(), ImageSize.height(), 100, 75);
    int painted = 0;
    for (auto _ : state)
        painted = mapnik.render();
    state.counters["painted"] = painted;
    state.SetItemsProcessed(state.iterations() * FeatureCount);
}
BENCHMARK(BM_MapnikAgg)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vantrel::Viewer::Bench
