// VantrelAI_RunRasterInference over a 2048x2048 3-band GeoTIFF with the pointwise model
// (class mask, 512 tiles, overlap 32, GeoTIFF written), against the same request built in
// C++ and handed to AiRasterInferenceExecutor::runIsolated and writeGeoTiff directly: the
// price of the wide JSON road.
#include "ai/interop/VantrelAI.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kSyncSize = 2048;

QString syncBenchModel()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/sync_models/pointwise.onnx");
}

struct SyncScene
{
    QTemporaryDir dir;
    QString raster;
    QString output;

    SyncScene()
    {
        raster = dir.filePath(QStringLiteral("scene.tif"));
        output = dir.filePath(QStringLiteral("classes.tif"));
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.toUtf8().constData(), kSyncSize, kSyncSize,
                                     3, GDT_Float32, nullptr);
        const double transform[6] = {500000.0, 10.0, 0.0, 5220480.0, 0.0, -10.0};
        GDALSetGeoTransform(ds, const_cast<double*>(transform));
        std::vector<float> row(kSyncSize);
        for (int b = 1; b <= 3; ++b)
            for (int y = 0; y < kSyncSize; ++y) {
                for (int x = 0; x < kSyncSize; ++x)
                    row[static_cast<size_t>(x)] = static_cast<float>((x * 7 + y * 3 + b * 11) % 255) / 50.0f;
                if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, y, kSyncSize, 1, row.data(), kSyncSize, 1,
                                 GDT_Float32, 0, 0)
                    != CE_None)
                    std::abort();
            }
        GDALClose(ds);
    }
};

SyncScene& syncScene()
{
    static SyncScene s;
    return s;
}

void BM_SyncRasterInferenceCFunction(benchmark::State& state)
{
    SyncScene& s = syncScene();
    const QJsonObject request{{QStringLiteral("rasterPath"), s.raster},
                              {QStringLiteral("modelPath"), syncBenchModel()},
                              {QStringLiteral("provider"), QStringLiteral("cpu")},
                              {QStringLiteral("outputPath"), s.output}};
    const std::wstring text =
        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)).toStdWString();
    for (auto _ : state) {
        wchar_t* answer = VantrelAI_RunRasterInference(text.c_str(), nullptr, nullptr);
        if (!answer) {
            state.SkipWithError("VantrelAI_RunRasterInference failed");
            break;
        }
        VantrelAI_FreeString(answer);
    }
    state.SetItemsProcessed(state.iterations() * kSyncSize * kSyncSize);
}

void BM_SyncRasterInferenceExecutorDirect(benchmark::State& state)
{
    SyncScene& s = syncScene();
    AiRasterInferenceRequest request;
    request.rasterPath = s.raster;
    request.modelPath = syncBenchModel();
    request.sessionOptions.provider = AiExecutionProvider::CPU;
    for (auto _ : state) {
        const AiRasterInferenceResult result = AiRasterInferenceExecutor::runIsolated(request, {});
        AiRasterInferenceExecutor::writeGeoTiff(result, s.output);
        benchmark::DoNotOptimize(result.data.constData());
    }
    state.SetItemsProcessed(state.iterations() * kSyncSize * kSyncSize);
}

} // namespace

BENCHMARK(BM_SyncRasterInferenceCFunction)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_SyncRasterInferenceExecutorDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
