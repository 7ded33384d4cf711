// AiOutputDecoder::decode with softmax over [1,8,512,512] against ONNX Runtime running a
// one-node Softmax(axis=1) model on the same tensor.
#include "ai/runtime/AiOutputDecoder.h"
#include "ai/runtime/AiSession.h"
#include "AiBenchModels.h"

#include <benchmark/benchmark.h>

using namespace Vantrel::AI;

namespace {

AiTensor logits()
{
    QList<float> v(8 * 512 * 512);
    for (qsizetype i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>((i * 7919) % 1000) / 100.0f - 5.0f;
    return AiTensor::fromFloat32(QStringLiteral("x"), {1, 8, 512, 512}, v);
}

void BM_AiOutputDecoderSoftmax(benchmark::State& state)
{
    const AiTensor in = logits();
    AiOutputDecoderSpec spec;
    spec.activation = QStringLiteral("softmax");
    for (auto _ : state)
        benchmark::DoNotOptimize(AiOutputDecoder::decode(in, spec).data.constData());
}

void BM_OnnxRuntimeSoftmax(benchmark::State& state)
{
    AiSessionOptions options;
    options.intraOpThreads = 1;
    const AiSession session(benchModelPath("softmax8.onnx"), options);
    const QList<AiTensor> in{logits()};
    for (auto _ : state)
        benchmark::DoNotOptimize(session.run(in).outputs.size());
}

} // namespace

BENCHMARK(BM_AiOutputDecoderSoftmax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnnxRuntimeSoftmax)->Unit(benchmark::kMillisecond)->UseRealTime();
