// The overview image of a 2500-polygon shapefile into 200 x 150 pixels:
// GisViewer::drawOverview (QPainter, feature source read with display detail)
// against Mapnik's AGG renderer on the same file and size.
#include "BenchFixtures.h"
#include "MapnikMap.h"

#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/widget/GisViewer.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace Vantrel::Viewer::Bench {

namespace {

constexpr int FeatureCount = 2500;
const QSize ImageSize(200, 150);

QString overviewPolygons()
{
    return Vantrel::Bench::polygonShapefile(QStringLiteral("overview_polygons_%1").arg(FeatureCount), FeatureCount,
                                            {0, 0, 100, 75}, 1.0);
}

void BM_DrawOverview(benchmark::State& state)
{
    const QString path = overviewPolygons();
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
    const QString path = overviewPolygons();
    Vantrel::Bench::MapnikMap mapnik(ImageSize.width(), ImageSize.height());
    if (!mapnik.addLayer(path.toStdString(), Vantrel::Bench::MapnikMap::Kind::Polygon)) {
        state.SkipWithError(mapnik.error().c_str());
        return;
    }
    mapnik.zoomTo(0, 0, 100, 75);
    int painted = 0;
    for (auto _ : state)
        painted = mapnik.render();
    state.counters["painted"] = painted;
    state.SetItemsProcessed(state.iterations() * FeatureCount);
}
BENCHMARK(BM_MapnikAgg)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vantrel::Viewer::Bench
