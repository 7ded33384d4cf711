// AiSession::run of a 3x3 convolution on [1,3,512,512] against the same run written directly
// on ONNX Runtime's C API; and a run with a deadline against one without.
#include "ai/runtime/AiSession.h"
#include "AiBenchModels.h"

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>

#include <cstring>
#include <vector>

using namespace Vantrel::AI;

namespace {

QList<float> input()
{
    QList<float> v(3 * 512 * 512);
    for (qsizetype i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i % 255) / 255.0f;
    return v;
}

void BM_AiSessionRun(benchmark::State& state)
{
    AiSessionOptions options;
    options.intraOpThreads = 2;
    const AiSession session(benchModelPath("conv3x3.onnx"), options);
    const QList<AiTensor> in{AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, 512, 512}, input())};
    AiRunControl control;
    control.deadlineMilliseconds = state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(session.run(in, control).outputs.size());
}

void check(const OrtApi* api, OrtStatus* status)
{
    if (status) {
        api->ReleaseStatus(status);
        std::abort();
    }
}

// The peer: one session, one input copy and one output copy per run, as a plain C loop.
void BM_OnnxRuntimeCApiRun(benchmark::State& state)
{
    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    OrtEnv* env = nullptr;
    check(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env));
    OrtSessionOptions* options = nullptr;
    check(api, api->CreateSessionOptions(&options));
    check(api, api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    check(api, api->SetIntraOpNumThreads(options, 2));
    OrtSession* session = nullptr;
    const QByteArray path = benchModelPath("conv3x3.onnx").toUtf8();
    check(api, api->CreateSession(env, path.constData(), options, &session));
    OrtMemoryInfo* memory = nullptr;
    check(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    const QList<float> source = input();
    const int64_t shape[4] = {1, 3, 512, 512};
    const char* inName = "x";
    const char* outName = "y";
    for (auto _ : state) {
        std::vector<float> copy(source.cbegin(), source.cend());
        OrtValue* in = nullptr;
        check(api, api->CreateTensorWithDataAsOrtValue(memory, copy.data(), copy.size() * 4, shape, 4,
                                                       ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in));
        OrtValue* out = nullptr;
        check(api, api->Run(session, nullptr, &inName, &in, 1, &outName, 1, &out));
        void* data = nullptr;
        check(api, api->GetTensorMutableData(out, &data));
        std::vector<float> result(2 * 512 * 512);
        std::memcpy(result.data(), data, result.size() * 4);
        benchmark::DoNotOptimize(result.data());
        api->ReleaseValue(out);
        api->ReleaseValue(in);
    }
    api->ReleaseMemoryInfo(memory);
    api->ReleaseSession(session);
    api->ReleaseSessionOptions(options);
    api->ReleaseEnv(env);
}

} // namespace

BENCHMARK(BM_AiSessionRun)->Arg(0)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnnxRuntimeCApiRun)->Unit(benchmark::kMillisecond)->UseRealTime();
