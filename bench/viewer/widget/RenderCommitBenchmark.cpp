// Committing a finished 8-tile 1920 x 1080 frame (decision, snapshot swap,
// logs off) against painting the same 8 tiles into one image with a plain
// QPainter.
#include "support/viewer/widget/GisViewerTestAccess.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderJobShared.h"
#include "viewer/widget/GisViewer.h"

#include <QPainter>

#include <benchmark/benchmark.h>

using namespace Vantrel::Viewer;

namespace {

QList<Rendering::RenderTile> frameTiles(int generation)
{
    QList<Rendering::RenderTile> tiles;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            Rendering::RenderTile tile;
            tile.rect = QRect(column * 480, row * 540, 480, 540);
            tile.image = QImage(480, 540, QImage::Format_ARGB32_Premultiplied);
            tile.image.fill(QColor::fromHsv((row * 4 + column) * 40, 160, 220));
            tile.generation = generation;
            tiles.append(tile);
        }
    }
    return tiles;
}

void BM_CommitRenderJob(benchmark::State& state)
{
    GisViewer viewer;
    viewer.resize(1920, 1080);
    Rendering::RenderJobOutcome outcome;
    outcome.context = viewer.createRenderContext(viewer.renderGeneration());
    outcome.expectedTiles = 8;
    outcome.results = frameTiles(outcome.context.generation);
    outcome.tilesComplete = std::make_shared<std::atomic<bool>>(true);
    for (auto _ : state) {
        GisViewerTestAccess::setRenderInProgress(viewer, true);
        GisViewerTestAccess::commit(viewer, outcome);
        benchmark::DoNotOptimize(GisViewerTestAccess::renderSnapshot(viewer).image.constBits());
    }
}

void BM_PlainQPainterTiles(benchmark::State& state)
{
    const QList<Rendering::RenderTile> tiles = frameTiles(0);
    for (auto _ : state) {
        QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(228, 228, 228));
        QPainter painter(&image);
        for (const Rendering::RenderTile& tile : tiles)
            painter.drawImage(tile.rect.topLeft(), tile.image);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_CommitRenderJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQPainterTiles)->Unit(benchmark::kMicrosecond);

} // namespace
