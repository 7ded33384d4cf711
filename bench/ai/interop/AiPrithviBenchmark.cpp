// The Prithvi tile loop (runPrithviTiles) over a 2048 x 2048 scene, 121 tiles, against the
// same tiles run by hand on ONNX Runtime's C API: tile copy, the same location values, two
// named inputs, run, and the logits summed into the two planes with the coverage count.
// Same contract model, thread counts and optimisation level. The six planes are those the
// workflow keeps of a 13-band raster (bands 2, 3, 4, 9, 12, 13) once they are read.
#include "ai/interop/PrithviTask.h"

#include "support/ai/interop/PrithviTestFixture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kPrithviBenchSize = 2048;
constexpr double kPrithviBenchTransform[6] = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};

struct PrithviBenchInputs
{
    QTemporaryDir dir;
    QString package = dir.filePath(QStringLiteral("package"));
    QList<QList<float>> planes;
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OGRCoordinateTransformationH toWgs84 = nullptr;

    PrithviBenchInputs()
    {
        Vantrel::AI::Testing::prithviWritePackage(package);
        const std::int64_t pixels = std::int64_t{kPrithviBenchSize} * kPrithviBenchSize;
        for (int c = 0; c < 6; ++c) {
            QList<float> plane(pixels);
            for (std::int64_t p = 0; p < pixels; ++p)
                plane[p] = static_cast<float>(100 * (c + 1) + (p * 7 + c * 13) % 997);
            planes.append(std::move(plane));
        }
        OSRImportFromEPSG(utm, 32633);
        OSRImportFromEPSG(wgs84, 4326);
        OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        toWgs84 = OCTNewCoordinateTransformation(utm, wgs84);
        if (!toWgs84)
            std::abort();
    }
    ~PrithviBenchInputs()
    {
        OCTDestroyCoordinateTransformation(toWgs84);
        OSRDestroySpatialReference(utm);
        OSRDestroySpatialReference(wgs84);
    }
};

PrithviBenchInputs& prithviInputs()
{
    static PrithviBenchInputs instance;
    return instance;
}

void BM_PrithviTileLoop(benchmark::State& state)
{
    PrithviBenchInputs& inputs = prithviInputs();
    Vantrel::AI::AiSessionOptions options;
    options.provider = Vantrel::AI::AiExecutionProvider::CPU;
    options.intraOpThreads = 2;
    options.interOpThreads = 1;
    const Vantrel::AI::AiSession session(Vantrel::AI::Testing::buildingModelPath("prithvi.onnx"), options);
    // state.range(0): 1 hands every run a stop query, as the task does (the session then
    // watches each run from a thread of its own); 0 runs without one.
    Vantrel::AI::AiRunControl control;
    if (state.range(0))
        control.cancellationRequested = [] { return false; };
    const Vantrel::AI::TaskCheck check = [] {};
    for (auto _ : state) {
        const Vantrel::AI::PrithviTileSums sums = Vantrel::AI::runPrithviTiles(
            session, inputs.planes, kPrithviBenchSize, kPrithviBenchSize, kPrithviBenchTransform, inputs.toWgs84,
            control, check, {});
        if (sums.tiles != 121)
            std::abort();
        benchmark::DoNotOptimize(sums.logits.data());
    }
}

void prithviBenchCheck(const OrtApi* api, OrtStatus* status)
{
    if (status) {
        api->ReleaseStatus(status);
        std::abort();
    }
}

void BM_PrithviOnnxRuntimeCApiTiles(benchmark::State& state)
{
    PrithviBenchInputs& inputs = prithviInputs();
    const QList<int> origins = Vantrel::AI::tileOrigins(kPrithviBenchSize);
    // The location values of the tiles, worked out once (the loop above transforms them per tile).
    std::vector<float> locations;
    for (const int y0 : origins) {
        for (const int x0 : origins) {
            double x = kPrithviBenchTransform[0] + (x0 + 112.0) * kPrithviBenchTransform[1];
            double y = kPrithviBenchTransform[3] + (y0 + 112.0) * kPrithviBenchTransform[5];
            double z = 0.0;
            if (!OCTTransform(inputs.toWgs84, 1, &x, &y, &z))
                std::abort();
            locations.push_back(static_cast<float>(y));
            locations.push_back(static_cast<float>(x));
        }
    }

    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    OrtEnv* env = nullptr;
    prithviBenchCheck(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env));
    OrtSessionOptions* options = nullptr;
    prithviBenchCheck(api, api->CreateSessionOptions(&options));
    prithviBenchCheck(api, api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    prithviBenchCheck(api, api->SetIntraOpNumThreads(options, 2));
    prithviBenchCheck(api, api->SetInterOpNumThreads(options, 1));
    OrtSession* session = nullptr;
    const QByteArray path = Vantrel::AI::Testing::buildingModelPath("prithvi.onnx").toUtf8();
    prithviBenchCheck(api, api->CreateSession(env, path.constData(), options, &session));
    OrtMemoryInfo* memory = nullptr;
    prithviBenchCheck(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    const int64_t imageShape[4] = {1, 6, 224, 224};
    const int64_t locationShape[2] = {1, 2};
    const char* inNames[2] = {"image", "location_coords"};
    const char* outName = "logits";
    const std::int64_t n = kPrithviBenchSize;
    std::vector<float> tile(6 * 224 * 224);
    for (auto _ : state) {
        std::vector<float> sums(static_cast<size_t>(2 * n * n), 0.0f);
        std::vector<std::int32_t> coverage(static_cast<size_t>(n * n), 0);
        size_t t = 0;
        for (const int y0 : origins) {
            for (const int x0 : origins) {
                for (int c = 0; c < 6; ++c)
                    for (int j = 0; j < 224; ++j)
                        std::memcpy(tile.data() + (c * 224 + j) * 224,
                                    inputs.planes.at(c).constData() + (y0 + j) * n + x0, 224 * sizeof(float));
                OrtValue* in[2] = {nullptr, nullptr};
                prithviBenchCheck(api, api->CreateTensorWithDataAsOrtValue(memory, tile.data(), tile.size() * 4,
                                                                           imageShape, 4,
                                                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in[0]));
                prithviBenchCheck(api, api->CreateTensorWithDataAsOrtValue(memory, locations.data() + 2 * t, 8,
                                                                           locationShape, 2,
                                                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in[1]));
                OrtValue* out = nullptr;
                prithviBenchCheck(api, api->Run(session, nullptr, inNames, in, 2, &outName, 1, &out));
                void* data = nullptr;
                prithviBenchCheck(api, api->GetTensorMutableData(out, &data));
                const auto* logits = static_cast<const float*>(data);
                for (int j = 0; j < 224; ++j) {
                    const std::int64_t rowStart = (y0 + j) * n + x0;
                    for (int i = 0; i < 224; ++i) {
                        const float dry = logits[j * 224 + i];
                        const float wet = logits[50176 + j * 224 + i];
                        if (!std::isfinite(dry) || !std::isfinite(wet))
                            std::abort();
                        sums[static_cast<size_t>(rowStart + i)] += dry;
                        sums[static_cast<size_t>(n * n + rowStart + i)] += wet;
                        ++coverage[static_cast<size_t>(rowStart + i)];
                    }
                }
                api->ReleaseValue(out);
                api->ReleaseValue(in[1]);
                api->ReleaseValue(in[0]);
                ++t;
            }
        }
        benchmark::DoNotOptimize(sums.data());
    }
    api->ReleaseMemoryInfo(memory);
    api->ReleaseSession(session);
    api->ReleaseSessionOptions(options);
    api->ReleaseEnv(env);
}

} // namespace

BENCHMARK(BM_PrithviTileLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrithviOnnxRuntimeCApiTiles)->Unit(benchmark::kMillisecond)->UseRealTime();
