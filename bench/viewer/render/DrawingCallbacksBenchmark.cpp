// Small screen polygons through the polygon batch callbacks (dense-stroke
// policy on) against one QPainter::drawPolygon each, and points through the
// occupancy-grid sink against a plain QImage pixel loop.
#include "viewer/render/DrawingCallbacks.h"
#include "viewer/render/QtPainterRenderBackend.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <random>

using namespace Vantrel::Viewer::Rendering;

namespace {

constexpr int kSide = 2048;
constexpr int kPolygons = 200000;
constexpr int kPoints = 10000000;

// Seeded quadrilaterals of 2 to 14 px, so that the policy drops some outlines.
const QList<QPolygonF>& smallPolygons()
{
    static const QList<QPolygonF> polygons = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> position(0.0, kSide - 16.0);
        std::lognormal_distribution<double> size(1.6, 0.5);
        QList<QPolygonF> out;
        out.reserve(kPolygons);
        for (int i = 0; i < kPolygons; ++i) {
            const double x = position(random);
            const double y = position(random);
            const double w = std::min(size(random), 14.0);
            const double h = std::min(size(random), 14.0);
            out.append(QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)}));
        }
        return out;
    }();
    return polygons;
}

const std::vector<QPointF>& randomPoints()
{
    static const std::vector<QPointF> points = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> position(-20.0, kSide + 20.0);
        std::vector<QPointF> out(kPoints);
        for (QPointF& point : out)
            point = QPointF(position(random), position(random));
        return out;
    }();
    return points;
}

const QPen& linePen()
{
    static const QPen pen(QColor(111, 131, 128), 1.0);
    return pen;
}

void BM_PolygonBatchCallbacks(benchmark::State& state)
{
    const QList<QPolygonF>& polygons = smallPolygons();
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QtPainterRenderBackend backend;
        backend.begin(image);
        PolygonBatchState batch;
        batch.backend = &backend;
        batch.fillColor = QColor(200, 214, 210);
        batch.linePen = linePen();
        batch.denseStrokePolicy = true;
        for (const QPolygonF& polygon : polygons)
            addScreenPolygon(batch, polygon);
        flushPolygonBatch(batch);
        backend.end();
        benchmark::DoNotOptimize(batch.polygonBatches);
    }
    state.SetItemsProcessed(state.iterations() * kPolygons);
}
BENCHMARK(BM_PolygonBatchCallbacks)->Unit(benchmark::kMillisecond);

void BM_QPainterDrawPolygonEach(benchmark::State& state)
{
    const QList<QPolygonF>& polygons = smallPolygons();
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(linePen());
        painter.setBrush(QColor(200, 214, 210));
        for (const QPolygonF& polygon : polygons)
            painter.drawPolygon(polygon);
    }
    state.SetItemsProcessed(state.iterations() * kPolygons);
}
BENCHMARK(BM_QPainterDrawPolygonEach)->Unit(benchmark::kMillisecond);

void BM_GridPointSink(benchmark::State& state)
{
    const std::vector<QPointF>& points = randomPoints();
    ScreenPointSinkState sink;
    sink.clipRect = QRect(0, 0, kSide, kSide);
    for (auto _ : state) {
        sink.occupancy.assign(std::size_t(kSide) * kSide, 0);
        sink.drawnCount = 0;
        for (const QPointF& point : points)
            acceptScreenPoint(sink, point);
        benchmark::DoNotOptimize(sink.drawnCount);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GridPointSink)->Unit(benchmark::kMillisecond);

// The obvious alternative: round, test the image bounds and set the pixel.
void BM_QImagePixelLoop(benchmark::State& state)
{
    const std::vector<QPointF>& points = randomPoints();
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        int drawn = 0;
        for (const QPointF& point : points) {
            const QPoint pixel = point.toPoint();
            if (!image.rect().contains(pixel))
                continue;
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(pixel.y()));
            if (line[pixel.x()] == 0) {
                line[pixel.x()] = 0xff000000;
                ++drawn;
            }
        }
        benchmark::DoNotOptimize(drawn);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_QImagePixelLoop)->Unit(benchmark::kMillisecond);

} // namespace
