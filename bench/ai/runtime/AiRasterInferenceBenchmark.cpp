// Tiled inference of a 3x3 convolution network (3->16->16->2) over a 2048x2048 3-band GeoTIFF,
// 512 tiles with overlap 32, against the same windows, GDAL reads and normalisation in a plain
// C API loop (one session, no blending). Both use two intra-op threads.
#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/runtime/AiTilePlanner.h"
#include "AiBenchModels.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <onnxruntime_c_api.h>

#include <sys/resource.h>

#include <cstdlib>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kSize = 2048;

struct Scene
{
    QTemporaryDir dir;
    QString raster;

    Scene()
    {
        raster = dir.filePath(QStringLiteral("scene.tif"));
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.toUtf8().constData(), kSize, kSize, 3,
                                     GDT_Float32, nullptr);
        std::vector<float> row(kSize);
        for (int b = 1; b <= 3; ++b)
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x)
                    row[static_cast<size_t>(x)] = static_cast<float>((x * 7 + y * 3 + b * 11) % 255) / 255.0f;
                if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, y, kSize, 1, row.data(), kSize, 1, GDT_Float32,
                                 0, 0)
                    != CE_None)
                    std::abort();
            }
        GDALClose(ds);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_AiRasterInferenceRun(benchmark::State& state)
{
    AiRasterInferenceRequest request;
    request.modelPath = benchModelPath("convnet.onnx");
    request.rasterPath = scene().raster;
    request.sessionOptions.intraOpThreads = 2;
    request.normalization.mean = {0.5};
    request.normalization.standardDeviation = {0.25};
    for (auto _ : state)
        benchmark::DoNotOptimize(AiRasterInferenceExecutor::run(request).data.constData());
    state.counters["peakRssMiB"] = peakRssMiB();
}

void check(const OrtApi* api, OrtStatus* status)
{
    if (status) {
        api->ReleaseStatus(status);
        std::abort();
    }
}

void BM_CApiTileLoop(benchmark::State& state)
{
    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    OrtEnv* env = nullptr;
    check(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env));
    OrtSessionOptions* options = nullptr;
    check(api, api->CreateSessionOptions(&options));
    check(api, api->SetIntraOpNumThreads(options, 2));
    check(api, api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    const QByteArray model = benchModelPath("convnet.onnx").toUtf8();
    OrtMemoryInfo* memory = nullptr;
    check(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    const QList<AiTileWindow> windows = AiTilePlanner::plan(kSize, kSize, {});
    const char* inName = "x";
    const char* outName = "y";
    const int64_t shape[4] = {1, 3, 512, 512};
    for (auto _ : state) {
        // One session per raster, as the executor opens one per call.
        OrtSession* session = nullptr;
        check(api, api->CreateSession(env, model.constData(), options, &session));
        GDALDatasetH ds = GDALOpenEx(scene().raster.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                     nullptr, nullptr);
        std::vector<float> pixels(512 * 512);
        for (const AiTileWindow& w : windows) {
            std::vector<float> tensor(3 * 512 * 512, 0.0f);
            for (int b = 0; b < 3; ++b) {
                if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, w.x, w.y, w.width, w.height, pixels.data(),
                                 w.width, w.height, GDT_Float32, 0, 0)
                    != CE_None)
                    std::abort();
                for (int r = 0; r < w.height; ++r)
                    for (int c = 0; c < w.width; ++c)
                        tensor[static_cast<size_t>((b * 512 + r) * 512 + c)] =
                            static_cast<float>((pixels[static_cast<size_t>(r * w.width + c)] - 0.5) / 0.25);
            }
            OrtValue* in = nullptr;
            check(api, api->CreateTensorWithDataAsOrtValue(memory, tensor.data(), tensor.size() * 4, shape, 4,
                                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in));
            OrtValue* out = nullptr;
            check(api, api->Run(session, nullptr, &inName, &in, 1, &outName, 1, &out));
            void* data = nullptr;
            check(api, api->GetTensorMutableData(out, &data));
            benchmark::DoNotOptimize(data);
            api->ReleaseValue(out);
            api->ReleaseValue(in);
        }
        GDALClose(ds);
        api->ReleaseSession(session);
    }
    api->ReleaseMemoryInfo(memory);
    api->ReleaseSessionOptions(options);
    api->ReleaseEnv(env);
    state.counters["peakRssMiB"] = peakRssMiB();
}

} // namespace

// The C loop runs first so that its peak RSS is not the inference's.
BENCHMARK(BM_CApiTileLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AiRasterInferenceRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
