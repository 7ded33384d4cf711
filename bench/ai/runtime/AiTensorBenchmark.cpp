#include "ai/runtime/AiTensor.h"

#include <benchmark/benchmark.h>

#include <cstring>

using Vantrel::AI::AiTensor;

namespace {

QList<float> planeValues()
{
    QList<float> values(3 * 512 * 512);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 251) / 251.0f;
    return values;
}

void BM_AiTensorFromFloat32(benchmark::State& state)
{
    const QList<float> values = planeValues();
    const QList<std::int64_t> shape{1, 3, 512, 512};
    for (auto _ : state) {
        AiTensor t = AiTensor::fromFloat32(QStringLiteral("input"), shape, values);
        benchmark::DoNotOptimize(t.data.constData());
    }
    state.SetBytesProcessed(state.iterations() * values.size() * 4);
}

void BM_MemcpyIntoByteArray(benchmark::State& state)
{
    const QList<float> values = planeValues();
    for (auto _ : state) {
        QByteArray bytes(values.size() * 4, Qt::Uninitialized);
        std::memcpy(bytes.data(), values.constData(), static_cast<std::size_t>(bytes.size()));
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * values.size() * 4);
}

} // namespace

BENCHMARK(BM_AiTensorFromFloat32);
BENCHMARK(BM_MemcpyIntoByteArray);
