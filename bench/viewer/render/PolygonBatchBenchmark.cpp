// 100k random 8-vertex polygons into a 2048 x 2048 image: batched through the
// Qt Painter back end against one QPainter::drawPolygon each.
#include "viewer/render/QtPainterRenderBackend.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cmath>
#include <random>

using Vantrel::Viewer::Rendering::QtPainterRenderBackend;

namespace {

constexpr int ImageSize = 2048;
constexpr int PolygonCount = 100000;
const QColor Fill(47, 128, 194, 160);
const QPen Outline(QColor(20, 40, 60), 1.0);

const QList<QPolygonF>& polygons()
{
    static const QList<QPolygonF> data = [] {
        std::mt19937 random(42u);
        std::uniform_real_distribution<double> position(0.0, ImageSize);
        std::lognormal_distribution<double> radius(1.5, 0.6);
        std::uniform_real_distribution<double> jitter(0.6, 1.0);
        QList<QPolygonF> out;
        out.reserve(PolygonCount);
        for (int i = 0; i < PolygonCount; ++i) {
            const QPointF centre(position(random), position(random));
            const double r = radius(random);
            QPolygonF polygon;
            polygon.reserve(8);
            for (int v = 0; v < 8; ++v) {
                const double angle = v * M_PI / 4.0;
                polygon << centre + QPointF(std::cos(angle), std::sin(angle)) * r * jitter(random);
            }
            out.append(polygon);
        }
        return out;
    }();
    return data;
}

void BM_QtPainterBackendBatch(benchmark::State& state)
{
    const QList<QPolygonF>& data = polygons();
    QImage image(ImageSize, ImageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QtPainterRenderBackend backend;
        backend.begin(image);
        backend.setAntialiasing(state.range(0) != 0);
        const int limit = backend.capabilities().maxPolygonBatchParts;
        int inBatch = 0;
        backend.beginPolygonBatch(Fill, Outline);
        for (const QPolygonF& polygon : data) {
            if (inBatch == limit) {
                backend.endPolygonBatch();
                backend.beginPolygonBatch(Fill, Outline);
                inBatch = 0;
            }
            backend.addPolygonBatchPart(polygon);
            ++inBatch;
        }
        backend.endPolygonBatch();
        backend.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}

void BM_PlainQPainter(benchmark::State& state)
{
    const QList<QPolygonF>& data = polygons();
    QImage image(ImageSize, ImageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, state.range(0) != 0);
        painter.setBrush(Fill);
        painter.setPen(Outline);
        for (const QPolygonF& polygon : data)
            painter.drawPolygon(polygon, Qt::OddEvenFill);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}

} // namespace

BENCHMARK(BM_QtPainterBackendBatch)->Arg(0)->Arg(1)->ArgName("antialiasing")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQPainter)->Arg(0)->Arg(1)->ArgName("antialiasing")->Unit(benchmark::kMillisecond);
