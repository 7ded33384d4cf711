// superResolveRgbn on a 1024 x 1024 four-band scene (121 tiles) against the same tiles run
// by hand on ONNX Runtime's C API: mirrored tensor fill, run, and the cropped core copied
// into the enhanced planes. Same model, thread counts and optimisation level.
#include "ai/interop/Sen2srTask.h"

#include "support/ai/interop/Sen2srTestFixture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSen2srBenchSize = 1024;

struct Sen2srBenchInputs
{
    QTemporaryDir dir;
    QString package = dir.filePath(QStringLiteral("package"));
    Vantrel::AI::AiRasterInferenceResult source =
        Vantrel::AI::Testing::sen2srSourceRecord(kSen2srBenchSize, kSen2srBenchSize);

    Sen2srBenchInputs() { Vantrel::AI::Testing::sen2srWritePackage(package); }
};

Sen2srBenchInputs& sen2srInputs()
{
    static Sen2srBenchInputs instance;
    return instance;
}

Vantrel::AI::AiSessionOptions sen2srBenchOptions()
{
    Vantrel::AI::AiSessionOptions options;
    options.provider = Vantrel::AI::AiExecutionProvider::CPU;
    options.intraOpThreads = 2;
    options.interOpThreads = 1;
    return options;
}

// state.range(0): 1 hands a stop query to every run (as the task does), 0 runs without one.
void BM_Sen2srSuperResolveRgbn(benchmark::State& state)
{
    Sen2srBenchInputs& inputs = sen2srInputs();
    const std::function<bool()> stop = state.range(0) ? std::function<bool()>([] { return false; })
                                                      : std::function<bool()>();
    for (auto _ : state) {
        const Vantrel::AI::AiRasterInferenceResult enhanced =
            Vantrel::AI::superResolveRgbn(inputs.package, inputs.source, sen2srBenchOptions(), stop, {});
        if (enhanced.cancelled || enhanced.processedTiles != 121)
            std::abort();
        benchmark::DoNotOptimize(enhanced.data.constData());
    }
}

void sen2srBenchCheck(const OrtApi* api, OrtStatus* status)
{
    if (status) {
        api->ReleaseStatus(status);
        std::abort();
    }
}

std::int64_t sen2srBenchMirror(std::int64_t i, std::int64_t n)
{
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - i - 2;
    return i;
}

void BM_Sen2srOnnxRuntimeCApiTiles(benchmark::State& state)
{
    Sen2srBenchInputs& inputs = sen2srInputs();
    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    OrtEnv* env = nullptr;
    sen2srBenchCheck(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env));
    OrtSessionOptions* options = nullptr;
    sen2srBenchCheck(api, api->CreateSessionOptions(&options));
    sen2srBenchCheck(api, api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    sen2srBenchCheck(api, api->SetIntraOpNumThreads(options, 2));
    sen2srBenchCheck(api, api->SetInterOpNumThreads(options, 1));
    OrtSession* session = nullptr;
    const QByteArray path = Vantrel::AI::Testing::sen2srModelPath("sen2sr.onnx").toUtf8();
    sen2srBenchCheck(api, api->CreateSession(env, path.constData(), options, &session));
    OrtMemoryInfo* memory = nullptr;
    sen2srBenchCheck(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    const int64_t shape[4] = {1, 4, 128, 128};
    const char* inName = "image";
    const char* outName = "enhanced";
    const std::int64_t n = kSen2srBenchSize;
    const std::int64_t outSide = 4 * n;
    const auto* planes = reinterpret_cast<const float*>(inputs.source.data.constData());
    std::vector<float> tile(4 * 128 * 128);
    for (auto _ : state) {
        // Left uninitialised, as the enhanced planes of superResolveRgbn are.
        const std::unique_ptr<float[]> enhanced(new float[static_cast<size_t>(4 * outSide * outSide)]);
        for (std::int64_t y0 = 0; y0 < n; y0 += 96) {
            for (std::int64_t x0 = 0; x0 < n; x0 += 96) {
                std::int64_t rowOf[128];
                std::int64_t columnOf[128];
                for (std::int64_t i = 0; i < 128; ++i) {
                    rowOf[i] = sen2srBenchMirror(y0 - 16 + i, n);
                    columnOf[i] = sen2srBenchMirror(x0 - 16 + i, n);
                }
                for (std::int64_t b = 0; b < 4; ++b)
                    for (std::int64_t r = 0; r < 128; ++r)
                        for (std::int64_t c = 0; c < 128; ++c)
                            tile[static_cast<size_t>((b * 128 + r) * 128 + c)] =
                                planes[b * n * n + rowOf[r] * n + columnOf[c]];
                OrtValue* in = nullptr;
                sen2srBenchCheck(api, api->CreateTensorWithDataAsOrtValue(memory, tile.data(), tile.size() * 4, shape,
                                                                          4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in));
                OrtValue* out = nullptr;
                sen2srBenchCheck(api, api->Run(session, nullptr, &inName, &in, 1, &outName, 1, &out));
                void* data = nullptr;
                sen2srBenchCheck(api, api->GetTensorMutableData(out, &data));
                const auto* result = static_cast<const float*>(data);
                const std::int64_t rows = 4 * std::min<std::int64_t>(96, n - y0);
                const std::int64_t columns = 4 * std::min<std::int64_t>(96, n - x0);
                for (std::int64_t b = 0; b < 4; ++b)
                    for (std::int64_t r = 0; r < rows; ++r)
                        std::memcpy(enhanced.get() + b * outSide * outSide + (4 * y0 + r) * outSide + 4 * x0,
                                    result + (b * 512 + 64 + r) * 512 + 64, static_cast<size_t>(columns) * 4);
                api->ReleaseValue(out);
                api->ReleaseValue(in);
            }
        }
        benchmark::DoNotOptimize(enhanced.get());
    }
    api->ReleaseMemoryInfo(memory);
    api->ReleaseSession(session);
    api->ReleaseSessionOptions(options);
    api->ReleaseEnv(env);
}

} // namespace

BENCHMARK(BM_Sen2srSuperResolveRgbn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sen2srOnnxRuntimeCApiTiles)->Unit(benchmark::kMillisecond)->UseRealTime();
