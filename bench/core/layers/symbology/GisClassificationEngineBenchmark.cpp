// Natural breaks over growing samples, to size the number of values the
// viewer may sample before classifying (the method is quadratic in n).
#include "core/layers/symbology/GisClassificationEngine.h"

#include <benchmark/benchmark.h>

#include <random>

using Vantrel::Core::Symbology::GisClassificationEngine;

namespace {

QList<double> sample(int n)
{
    std::mt19937_64 random(4242);
    std::lognormal_distribution<double> distribution(3.0, 1.2);
    QList<double> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i)
        values.append(distribution(random));
    return values;
}

void naturalBreaks(benchmark::State& state)
{
    const QList<double> values = sample(int(state.range(0)));
    const int classes = int(state.range(1));
    for (auto _ : state) {
        const auto ranges = GisClassificationEngine::naturalBreaks(values, classes);
        benchmark::DoNotOptimize(ranges.constData());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(naturalBreaks)
    ->ArgNames({"n", "k"})
    ->ArgsProduct({{1000, 2000, 5000, 10000, 20000}, {5, 7, 10}})
    ->Unit(benchmark::kMillisecond);

} // namespace
