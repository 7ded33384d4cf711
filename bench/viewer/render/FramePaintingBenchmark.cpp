// One buffered frame of the map widget (a 1920 x 1080 snapshot drawn
// transformed to the view, then 40 progressive tiles) against the floor: a
// plain QPainter drawing the same scaled image onto an image of that size.
#include "support/viewer/render/GisViewerPaintTestAccess.h"
#include "viewer/render/FramePainting.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace Vantrel::Viewer;

namespace {

const QSize frameSize(1920, 1080);

QImage pattern(const QSize& size, int seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7 + seed) & 255, (y * 5 + seed * 3) & 255, ((x ^ y) + seed) & 255);
    }
    return image;
}

// A viewer whose committed snapshot was drawn at 80 % of the current zoom,
// with tiles of the running render (up to 8 x 5 of 240 x 216 pixels).
struct Frame {
    GisViewer viewer;
    QImage target{frameSize, QImage::Format_ARGB32_Premultiplied};

    explicit Frame(int tileCount)
    {
        viewer.resize(frameSize);
        viewer.setViewExtent(Vantrel::Core::Shapes::GisExtent(0, 0, 1920, 1080));
        GisViewerPaintTestAccess::RenderContext drawn = GisViewerPaintTestAccess::context(viewer);
        drawn.extent = Vantrel::Core::Shapes::GisExtent(-240, -135, 2160, 1215);
        drawn.scale = 0.8;
        // Drawn for an earlier view: a zoom advances the generation.
        drawn.generation -= 1;
        GisViewerPaintTestAccess::committed(viewer) =
            Rendering::renderSnapshotForContext(pattern(frameSize, 1), drawn);
        // The render this frame would ask for is already running.
        GisViewerPaintTestAccess::setRenderInProgress(viewer, true);
        const int g = viewer.renderGeneration();
        for (int i = 0; i < tileCount; ++i) {
            const QRect rect((i % 8) * 240, (i / 8) * 216, 240, 216);
            GisViewerPaintTestAccess::tiles(viewer).append({rect, pattern(rect.size(), i), g, 0});
        }
    }
};

// The floor: the snapshot scaled into its place in the view.
const QRectF mappedSnapshot(-240, -135, 2400, 1350);

void drawFloor(QImage& target, const QImage& snapshot)
{
    QPainter painter(&target);
    painter.fillRect(target.rect(), QColor(228, 228, 228));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(mappedSnapshot, snapshot);
}

void BM_PaintBufferedFrame(benchmark::State& state)
{
    Frame frame(static_cast<int>(state.range(0)));
    {
        // Without its tiles the frame must be the floor's picture, or the ratio means nothing.
        const QList<Rendering::RenderTile> tiles = GisViewerPaintTestAccess::tiles(frame.viewer);
        GisViewerPaintTestAccess::tiles(frame.viewer).clear();
        QImage floor(frameSize, QImage::Format_ARGB32_Premultiplied);
        drawFloor(floor, GisViewerPaintTestAccess::committed(frame.viewer).image);
        if (GisViewerPaintTestAccess::paint(frame.viewer) != floor) {
            state.SkipWithError("the painted frame is not the scaled snapshot");
            return;
        }
        GisViewerPaintTestAccess::tiles(frame.viewer) = tiles;
    }
    for (auto _ : state) {
        QPainter painter(&frame.target);
        GisViewerPaintTestAccess::paintOn(frame.viewer, painter);
        painter.end();
        benchmark::DoNotOptimize(frame.target.constBits());
    }
}

void BM_PlainScaledDrawImage(benchmark::State& state)
{
    const QImage snapshot = pattern(frameSize, 1);
    QImage target(frameSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        drawFloor(target, snapshot);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// 0 tiles shows the frame's own cost over the floor; 40 the whole frame.
BENCHMARK(BM_PaintBufferedFrame)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScaledDrawImage)->Unit(benchmark::kMillisecond);

} // namespace
