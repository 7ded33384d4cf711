// Composing 8 layer images of 512 x 512 into one tile through
// composeLayerTileResults against the same stack drawn with a plain QPainter.
#include "viewer/render/RenderLayerTileScheduler.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <random>

using namespace Vantrel::Viewer::Rendering;

namespace {

constexpr int Side = 512;
constexpr int Layers = 8;

// Half-transparent layers with scattered opaque blocks, as drawn vector layers look.
const QList<RenderLayerTileResult>& layerResults()
{
    static const QList<RenderLayerTileResult> results = [] {
        std::mt19937 random(7u);
        std::uniform_int_distribution<int> position(0, Side - 32);
        QList<RenderLayerTileResult> out;
        for (int layer = 0; layer < Layers; ++layer) {
            RenderLayerTileResult result;
            result.layerIndex = layer;
            result.tileIndex = 0;
            result.tileRect = QRect(0, 0, Side, Side);
            result.state = 1;
            result.image = QImage(Side, Side, QImage::Format_ARGB32_Premultiplied);
            result.image.fill(Qt::transparent);
            QPainter painter(&result.image);
            for (int i = 0; i < 200; ++i)
                painter.fillRect(position(random), position(random), 32, 32,
                                 QColor::fromHsv((layer * 40 + i) % 360, 200, 220, 160));
            out.append(result);
        }
        return out;
    }();
    return results;
}

void BM_ComposeLayerTileResults(benchmark::State& state)
{
    const QList<RenderLayerTileResult>& results = layerResults();
    RenderComposeJob job{0, QRect(0, 0, Side, Side), {}, false};
    for (int i = Layers - 1; i >= 0; --i)
        job.inputs.append(i);
    const ComposeBackground background{QColor(228, 228, 228), false};
    for (auto _ : state) {
        RenderComposeResult composed = composeLayerTileResults(job, results, background);
        benchmark::DoNotOptimize(composed.image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * Layers);
}

void BM_PlainQPainterStack(benchmark::State& state)
{
    const QList<RenderLayerTileResult>& results = layerResults();
    for (auto _ : state) {
        QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(228, 228, 228));
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (int i = Layers - 1; i >= 0; --i)
            painter.drawImage(0, 0, results.at(i).image);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * Layers);
}

} // namespace

BENCHMARK(BM_ComposeLayerTileResults)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQPainterStack)->Unit(benchmark::kMicrosecond);
