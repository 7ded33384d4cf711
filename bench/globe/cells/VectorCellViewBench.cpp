// Deferred and full views over 100 resident cells of 10,000 points each,
// beside merging the same cell meshes one by one with mergePageMeshes.
#include "CellResidencyBenchSupport.h"

#include "globe/cells/VectorCellView.h"
#include "globe/vector/VectorPageMerge.h"

#include <benchmark/benchmark.h>

namespace {

using namespace CellBenchSupport;

const BenchResidency& viewBenchResidency()
{
    static const BenchResidency residency;
    return residency;
}

void buildView(benchmark::State& state, bool deferMeshes)
{
    const BenchResidency& bench = viewBenchResidency();
    VectorImportResult source;
    source.sourceKey = benchSourceKey();
    for (auto _ : state) {
        VectorImportResult view;
        QString error;
        if (!Vantrel3D::GlobeRuntime::buildVectorCellView(
                bench.residency, bench.cells, source, view, error, benchBytes, deferMeshes)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(view.recordCount);
    }
    state.SetItemsProcessed(state.iterations() * benchCells * benchCellFeatures);
}

void BM_DeferredCellView(benchmark::State& state)
{
    buildView(state, true);
}
BENCHMARK(BM_DeferredCellView)->Unit(benchmark::kMillisecond);

void BM_FullCellView(benchmark::State& state)
{
    buildView(state, false);
}
BENCHMARK(BM_FullCellView)->Unit(benchmark::kMillisecond);

// The peer: every cell's whole mesh merged onto the result so far.
void BM_MergePageMeshesOneByOne(benchmark::State& state)
{
    const BenchResidency& bench = viewBenchResidency();
    for (auto _ : state) {
        std::shared_ptr<VectorRenderMesh> merged;
        for (const QString& cell : bench.cells) {
            merged = Vantrel3D::GlobeRuntime::mergePageMeshes(merged, bench.residency.currentSnapshot(cell)->mesh);
        }
        benchmark::DoNotOptimize(merged->vertices.vertexCount);
    }
    state.SetItemsProcessed(state.iterations() * benchCells * benchCellFeatures);
}
BENCHMARK(BM_MergePageMeshesOneByOne)->Unit(benchmark::kMillisecond);

} // namespace
