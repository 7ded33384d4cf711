// Cancellation polling against a bare shared atomic flag, the floor it cannot beat.
#include "core/foundation/operations/OperationCancellationSource.h"
#include "core/foundation/operations/OperationContext.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace Vantrel::Core::Operations;

static void BM_Peer_SharedAtomicLoad(benchmark::State& state)
{
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(flag->load(std::memory_order_acquire));
}
BENCHMARK(BM_Peer_SharedAtomicLoad);

static void BM_ContextPoll_UnsetNoCallback(benchmark::State& state)
{
    OperationCancellationSource source;
    OperationContext context;
    context.cancellationToken = source.token();
    for (auto _ : state)
        benchmark::DoNotOptimize(context.isCancellationRequested());
}
BENCHMARK(BM_ContextPoll_UnsetNoCallback);

static void BM_ContextPoll_SetWithCallback(benchmark::State& state)
{
    OperationCancellationSource source;
    source.cancel();
    OperationContext context;
    context.cancellationToken = source.token();
    context.cancellationCallback = []() { return false; };
    for (auto _ : state)
        benchmark::DoNotOptimize(context.isCancellationRequested());
}
BENCHMARK(BM_ContextPoll_SetWithCallback);

static void BM_ContextPoll_UnsetWithCallback(benchmark::State& state)
{
    OperationContext context;
    context.cancellationCallback = []() { return false; };
    for (auto _ : state)
        benchmark::DoNotOptimize(context.isCancellationRequested());
}
BENCHMARK(BM_ContextPoll_UnsetWithCallback);

static void BM_ContextEnforce_Allowed(benchmark::State& state)
{
    OperationContext context;
    context.resourceBudget.maximumMemoryBytes = 1 << 30;
    context.resourceBudget.maximumOutputRows = 1'000'000;
    OperationResourceUsage usage;
    usage.memoryBytes = 1 << 20;
    usage.outputRows = 1000;
    const QString component = QStringLiteral("Vantrel.Analysis");
    const QString id = QStringLiteral("job-1");
    for (auto _ : state)
        benchmark::DoNotOptimize(context.enforceResourceUsage(usage, component, id));
}
BENCHMARK(BM_ContextEnforce_Allowed);
