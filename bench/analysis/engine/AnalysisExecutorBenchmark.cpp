// Cost of the executor (planning, fallback bookkeeping) and of a background job (thread start,
// hand-over, wait) around a trivial native request, against calling the back end directly.
#include "analysis/backends/NativeAnalysisBackend.h"
#include "analysis/engine/AnalysisExecutor.h"
#include "core/foundation/shapes/GisShapePoint.h"

#include <benchmark/benchmark.h>

#include <thread>

using namespace Vantrel::Analysis;

namespace {

AnalysisRequest twoPoints()
{
    AnalysisRequest request;
    request.operation = AnalysisOperation::SpatialFilter;
    request.inputKind = AnalysisInputKind::MemoryVector;
    request.options.insert(QStringLiteral("geometries"),
                           QVariantList{Vantrel::Core::Shapes::GisShapePoint(1, 2).toWkb(),
                                        Vantrel::Core::Shapes::GisShapePoint(5, 6).toWkb()});
    request.options.insert(QStringLiteral("extent"), QVariantList{0, 0, 3, 3});
    return request;
}

void BM_NativeDirect(benchmark::State& state)
{
    const AnalysisRequest request = twoPoints();
    NativeAnalysisBackend backend;
    for (auto _ : state)
        benchmark::DoNotOptimize(backend.execute(request, {}, {}));
}
BENCHMARK(BM_NativeDirect);

void BM_ExecutorSync(benchmark::State& state)
{
    const AnalysisRequest request = twoPoints();
    const AnalysisExecutor executor = AnalysisExecutor::createDefault();
    for (auto _ : state)
        benchmark::DoNotOptimize(executor.execute(request, {}, {}));
}
BENCHMARK(BM_ExecutorSync);

void BM_ExecutorAsyncWait(benchmark::State& state)
{
    const AnalysisRequest request = twoPoints();
    const AnalysisExecutor executor = AnalysisExecutor::createDefault();
    for (auto _ : state)
        benchmark::DoNotOptimize(executor.executeAsync(request, {}).wait());
}
BENCHMARK(BM_ExecutorAsyncWait)->UseRealTime();

// What starting and joining one bare thread costs on this machine, for scale.
void BM_BareThread(benchmark::State& state)
{
    for (auto _ : state) {
        std::thread thread([] { benchmark::ClobberMemory(); });
        thread.join();
    }
}
BENCHMARK(BM_BareThread)->UseRealTime();

} // namespace
