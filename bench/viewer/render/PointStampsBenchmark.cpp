// A million round points of 5 px on a 1200 x 900 frame: stamps blended
// straight into the image, the same stamps through QPainter::drawImage (a
// clip that leaves out one row sends them there), and QPainter::drawPoints,
// which the stamps stand in for.
#include "viewer/render/PointStamps.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <random>

using namespace Vantrel::Viewer::Rendering;

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 900;
constexpr int kPoints = 1000000;

const QList<QPointF>& scatteredPoints()
{
    static const QList<QPointF> points = [] {
        std::mt19937 random(244);
        std::uniform_real_distribution<double> x(0.0, kWidth);
        std::uniform_real_distribution<double> y(0.0, kHeight);
        QList<QPointF> out;
        out.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i)
            out.append(QPointF(x(random), y(random)));
        return out;
    }();
    return points;
}

QPen pointPen()
{
    QPen pen(QColor(0xe0, 0x40, 0x10), 5.0);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

enum class Path { Direct, DrawImage, QPainterPoints };

void drawPoints(benchmark::State& state, Path path)
{
    const QList<QPointF>& points = scatteredPoints();
    const QPen pen = pointPen();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (path == Path::DrawImage)
            painter.setClipRect(QRect(0, 0, kWidth, kHeight - 1));
        if (path == Path::QPainterPoints) {
            painter.setPen(pen);
            painter.drawPoints(points.constData(), int(points.size()));
        } else if (!drawPointStamps(painter, points.constData(), int(points.size()), pen)) {
            state.SkipWithError("stamps refused the painter");
            return;
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK_CAPTURE(drawPoints, stamps_direct, Path::Direct)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawPoints, stamps_drawImage, Path::DrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawPoints, QPainter_drawPoints, Path::QPainterPoints)->Unit(benchmark::kMillisecond);

} // namespace
