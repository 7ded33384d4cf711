// Publication of four streamed layers over the same 100 resident cells of a
// view of the million-point GeoPackage: unchanged (nothing to rebuild) and
// after a line-width change of every layer (each rebuilt through its draw
// cache), beside gathering the same mesh pointers into a list, the least any
// publication does.

#include "globe/cells/FrameIntervalStats.h"
#include "globe/cells/VectorCellPresentationJob.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerPresentation.h"
#include "globe/cells/VectorLayerPublication.h"
#include "globe/cells/VectorLayerState.h"

#include "StreamViewBenchSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Job = VectorCellPresentationJob;

constexpr int layerCount = 4;

std::shared_ptr<VectorCellStream> residentStream(QList<QString>& cells)
{
    static QList<QString> loadedCells;
    static const std::shared_ptr<VectorCellStream> stream = [] {
        auto made = std::make_shared<VectorCellStream>();
        const CellBenchSupport::StreamView view = CellBenchSupport::firstRecordView();
        if (!view.cells.isEmpty() && CellBenchSupport::loadStreamView(*made, view)) {
            loadedCells = view.cells;
        }
        return made;
    }();
    cells = loadedCells;
    return stream;
}

// Four layers with their presentations installed; empty after reporting why.
std::vector<VectorLayerState> presentedLayers(benchmark::State& state)
{
    QList<QString> cells;
    const std::shared_ptr<VectorCellStream> stream = residentStream(cells);
    std::vector<VectorLayerState> layers;
    if (cells.isEmpty()) {
        state.SkipWithError("no resident view");
        return layers;
    }
    const auto notCancelled = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < layerCount; ++i) {
        VectorLayerState layer;
        layer.viewportStreaming = true;
        layer.layerId = QStringLiteral("points-%1").arg(i);
        layer.cellStream = stream;
        layer.cellViewKey = QStringLiteral("bench");
        layer.cellViewKeys = cells;
        layer.result.settings = QJsonObject{{QStringLiteral("autoViewport"), true}};
        layer.result.sourceKey = stream->residency().sourceKey;
        layer.result.style = QJsonObject{{QStringLiteral("baseColor"), QStringLiteral("#3366aa")}};
        layer.result.mesh = std::make_shared<VectorRenderMesh>();
        auto input = vectorLayerPresentationInput(layer, layer.cellViewKey, false, false);
        Job::Result result = Job::presentCells(std::move(*input), notCancelled, 1);
        if (applyVectorLayerPresentation(layer, std::move(result), layer.cellViewKey)
            != VectorLayerCompletion::Applied) {
            state.SkipWithError(layer.status.toStdString().c_str());
            return {};
        }
        // The cell path publishes the view's own cells.
        layer.result.cellKeys = cells;
        layers.push_back(std::move(layer));
    }
    prepareVectorLayerPublication(layers);
    return layers;
}

void counters(benchmark::State& state, const std::vector<VectorLayerState>& layers, std::size_t meshes)
{
    state.counters["layers"] = static_cast<double>(layers.size());
    state.counters["cells"] = static_cast<double>(layers.front().cellViewKeys.size());
    state.counters["meshes"] = static_cast<double>(meshes);
}

void BM_PublicationUnchanged(benchmark::State& state)
{
    std::vector<VectorLayerState> layers = presentedLayers(state);
    if (layers.empty()) {
        return;
    }
    Vantrel3D::FrameIntervalStats stats;
    std::size_t meshes = 0;
    for (auto _ : state) {
        const auto published = prepareVectorLayerPublication(layers, &stats);
        meshes = published.size();
        benchmark::DoNotOptimize(published.data());
    }
    if (stats.count != 0) {
        state.SkipWithError("an unchanged publication rebuilt a layer");
    }
    counters(state, layers, meshes);
}
BENCHMARK(BM_PublicationUnchanged)->Unit(benchmark::kMicrosecond);

void BM_PublicationAfterStyleChange(benchmark::State& state)
{
    std::vector<VectorLayerState> layers = presentedLayers(state);
    if (layers.empty()) {
        return;
    }
    Vantrel3D::FrameIntervalStats stats;
    std::size_t meshes = 0;
    float width = 2.0f;
    for (auto _ : state) {
        // A committed style gives the layer a new mesh object.
        width = width == 2.0f ? 3.0f : 2.0f;
        for (VectorLayerState& layer : layers) {
            auto restyled = std::make_shared<VectorRenderMesh>(*layer.result.mesh);
            restyled->style.lineWidth = width;
            layer.result.mesh = std::move(restyled);
        }
        const auto published = prepareVectorLayerPublication(layers, &stats);
        meshes = published.size();
        benchmark::DoNotOptimize(published.data());
    }
    if (stats.count != state.iterations() * layers.size()) {
        state.SkipWithError("a restyled layer was not rebuilt");
    }
    for (const VectorLayerState& layer : layers) {
        if (layer.committedStyle.lineWidth != width) {
            state.SkipWithError(layer.status.toStdString().c_str());
            break;
        }
    }
    counters(state, layers, meshes);
    state.counters["rebuildP50Ms"] = stats.snapshot().p50;
}
BENCHMARK(BM_PublicationAfterStyleChange)->Unit(benchmark::kMicrosecond);

// The peer: the same cell and label mesh pointers gathered into one list.
void BM_GatherMeshPointers(benchmark::State& state)
{
    std::vector<VectorLayerState> layers = presentedLayers(state);
    if (layers.empty()) {
        return;
    }
    std::size_t meshes = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<const VectorRenderMesh>> published;
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            published.insert(published.end(), layer->cellMeshes.begin(), layer->cellMeshes.end());
        }
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            const auto labels = layer->drawCache.labels();
            published.insert(published.end(), labels.begin(), labels.end());
        }
        meshes = published.size();
        benchmark::DoNotOptimize(published.data());
    }
    counters(state, layers, meshes);
}
BENCHMARK(BM_GatherMeshPointers)->Unit(benchmark::kMicrosecond);

} // namespace
