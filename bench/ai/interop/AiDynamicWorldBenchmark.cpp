// The Dynamic World task end to end (start, run, poll, release) on a 2048 x 2048 nine-band
// raster, against the same work done by hand: AiRasterInferenceExecutor::run, the mask,
// writeGeoTiff, an RGBA alpha band and GDALPolygonize into a GeoPackage in one transaction.
#include "ai/interop/VantrelAI.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include "support/ai/interop/DynamicWorldTestFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <gdal_alg.h>
#include <ogr_api.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kSize = 2048;

struct DynamicWorldBenchInputs
{
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("source.tif"));
    QString mask = dir.filePath(QStringLiteral("mask.tif"));
    QString package = dir.filePath(QStringLiteral("package"));

    DynamicWorldBenchInputs()
    {
        // Blocks of 64 pixels: about a thousand class polygons.
        const auto classOf = [](int x, int y) { return ((x / 64) * 3 + (y / 64) * 5) % 9; };
        if (!Vantrel::AI::Testing::writeDynamicWorldSource(source, kSize, kSize, classOf)
            || !Vantrel::AI::Testing::writeDynamicWorldMask(mask, kSize, kSize,
                                                            [](int x, int y) { return (x + y) % 97 ? 255 : 0; }))
            std::abort();
        Vantrel::AI::Testing::writeDynamicWorldPackage(package, QStringLiteral("google-dynamicworld"), 512);
    }
};

DynamicWorldBenchInputs& inputs()
{
    static DynamicWorldBenchInputs instance;
    return instance;
}

void BM_DynamicWorldTask(benchmark::State& state)
{
    DynamicWorldBenchInputs& in = inputs();
    const QByteArray request =
        QJsonDocument(QJsonObject{{QStringLiteral("task"), QStringLiteral("dynamic-world")},
                                  {QStringLiteral("rasterPath"), in.source},
                                  {QStringLiteral("validityMaskPath"), in.mask},
                                  {QStringLiteral("modelPackagePath"), in.package}})
            .toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const std::uint64_t id = VantrelAI_StartTaskUtf8(request.constData());
        if (id == 0)
            std::abort();
        for (;;) {
            char* status = VantrelAI_GetTaskStatusUtf8(id);
            const bool completed = std::strstr(status, "\"state\":\"completed\"") != nullptr;
            const bool ended = std::strstr(status, "\"state\":\"failed\"") || std::strstr(status, "\"state\":\"cancelled\"");
            VantrelAI_FreeTaskString(status);
            if (completed)
                break;
            if (ended)
                std::abort();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        VantrelAI_ReleaseTask(id);
    }
}

void BM_DynamicWorldByHand(benchmark::State& state)
{
    using namespace Vantrel::AI;
    DynamicWorldBenchInputs& in = inputs();
    const AiModelPackage package = AiModelPackage::open(in.package);
    const AiModelManifest& manifest = package.manifest();
    for (auto _ : state) {
        QTemporaryDir out;
        AiRasterInferenceRequest request;
        request.modelPath = package.modelPath();
        request.rasterPath = in.source;
        request.inputName = manifest.inputs.first().name;
        request.outputName = manifest.outputs.first().name;
        request.bands = manifest.inputAdapters.first().bands;
        request.tiling = manifest.tiling;
        request.outputDecoder = manifest.outputDecoders.first();
        request.sessionOptions.intraOpThreads = 4;
        request.sessionOptions.interOpThreads = 1;
        AiRasterInferenceResult result = AiRasterInferenceExecutor::run(request);
        // The mask, read whole.
        GDALDatasetH mask = GDALOpen(in.mask.toUtf8().constData(), GA_ReadOnly);
        std::vector<std::uint8_t> valid(static_cast<size_t>(kSize) * kSize);
        if (GDALRasterIO(GDALGetRasterBand(mask, 1), GF_Read, 0, 0, kSize, kSize, valid.data(), kSize, kSize, GDT_Byte,
                         0, 0)
            != CE_None)
            std::abort();
        GDALClose(mask);
        auto* codes = reinterpret_cast<std::int32_t*>(result.data.data());
        for (size_t p = 0; p < valid.size(); ++p) {
            if (!valid[p])
                codes[p] = -1;
            valid[p] = codes[p] >= 0 ? 255 : 0;
        }
        const QString classes = out.filePath(QStringLiteral("classes.tif"));
        AiRasterInferenceExecutor::writeGeoTiff(result, classes);
        GDALDatasetH alpha = GDALCreate(GDALGetDriverByName("GTiff"), out.filePath(QStringLiteral("alpha.tif")).toUtf8().constData(),
                                        kSize, kSize, 1, GDT_Byte, nullptr);
        GDALRasterIO(GDALGetRasterBand(alpha, 1), GF_Write, 0, 0, kSize, kSize, valid.data(), kSize, kSize, GDT_Byte, 0, 0);
        GDALDatasetH source = GDALOpen(classes.toUtf8().constData(), GA_ReadOnly);
        GDALDatasetH gpkg = GDALCreate(GDALGetDriverByName("GPKG"), out.filePath(QStringLiteral("classes.gpkg")).toUtf8().constData(),
                                       0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(gpkg, "classes", GDALGetSpatialRef(source), wkbPolygon, nullptr);
        OGRFieldDefnH field = OGR_Fld_Create("class_id", OFTInteger);
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        GDALDatasetStartTransaction(gpkg, FALSE);
        if (GDALPolygonize(GDALGetRasterBand(source, 1), GDALGetRasterBand(alpha, 1), layer, 0, nullptr, nullptr, nullptr)
            != CE_None)
            std::abort();
        GDALDatasetCommitTransaction(gpkg);
        benchmark::DoNotOptimize(OGR_L_GetFeatureCount(layer, TRUE));
        GDALClose(gpkg);
        GDALClose(source);
        GDALClose(alpha);
    }
}

} // namespace

BENCHMARK(BM_DynamicWorldTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DynamicWorldByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
