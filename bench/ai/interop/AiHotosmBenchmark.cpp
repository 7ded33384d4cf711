// The HOTOSM building task end to end (start, run, poll, release) on a 2048 x 2048 raster,
// against the same work done by hand: AiRasterInferenceExecutor::runDecodedOutputs,
// AiInstanceSeparator::separate and GDALPolygonize into a GeoPackage in one transaction.
#include "ai/interop/HotosmTask.h"
#include "ai/interop/VantrelAI.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiInstanceSeparator.h"

#include "support/ai/interop/BuildingTaskTestFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <gdal_alg.h>
#include <ogr_api.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kHotosmBenchSize = 2048;

struct HotosmBenchInputs
{
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("source.tif"));
    QString package = dir.filePath(QStringLiteral("package"));

    HotosmBenchInputs()
    {
        // A building of 12 x 12 pixels in every 32 x 32 block: 4096 instances.
        const auto inside = [](int x, int y) { return x % 32 >= 10 && x % 32 < 22 && y % 32 >= 10 && y % 32 < 22; };
        if (!Vantrel::AI::Testing::writeBuildingRaster(source, kHotosmBenchSize, kHotosmBenchSize, "Float32", 3,
                                                       [&](int band, int x, int y) -> double {
                                                           const bool in = inside(x, y);
                                                           if (band == 1)
                                                               return -10.0;
                                                           return in ? (band == 0 ? 10.0 : 5.0)
                                                                     : (band == 0 ? -10.0 : -5.0);
                                                       }))
            std::abort();
        Vantrel::AI::Testing::writeHotosmPackage(package, {QStringLiteral("building-probability"),
                                                           QStringLiteral("building-boundary"),
                                                           QStringLiteral("building-distance")},
                                                 QString::fromLatin1(Vantrel::AI::kHotosmPackageId), 512);
    }
};

HotosmBenchInputs& hotosmInputs()
{
    static HotosmBenchInputs instance;
    return instance;
}

void BM_HotosmTask(benchmark::State& state)
{
    HotosmBenchInputs& in = hotosmInputs();
    const QByteArray request = QJsonDocument(QJsonObject{{QStringLiteral("task"), QStringLiteral("hotosm-buildings")},
                                                         {QStringLiteral("rasterPath"), in.source},
                                                         {QStringLiteral("modelPackagePath"), in.package}})
                                   .toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const std::uint64_t id = VantrelAI_StartTaskUtf8(request.constData());
        if (id == 0)
            std::abort();
        for (;;) {
            char* status = VantrelAI_GetTaskStatusUtf8(id);
            const bool completed = std::strstr(status, "\"state\":\"completed\"") != nullptr;
            const bool ended =
                std::strstr(status, "\"state\":\"failed\"") || std::strstr(status, "\"state\":\"cancelled\"");
            VantrelAI_FreeTaskString(status);
            if (completed)
                break;
            if (ended)
                std::abort();
            // A host's pace: polling every millisecond competes with the model's threads
            // on a loaded machine and measures the polling instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        VantrelAI_ReleaseTask(id);
    }
}

Vantrel::AI::AiTensor hotosmBenchTensor(const Vantrel::AI::AiRasterInferenceResult& head)
{
    Vantrel::AI::AiTensor tensor;
    tensor.shape = {1, 1, head.height, head.width};
    tensor.data = head.data;
    return tensor;
}

void BM_HotosmByHand(benchmark::State& state)
{
    using namespace Vantrel::AI;
    HotosmBenchInputs& in = hotosmInputs();
    const AiModelPackage package = AiModelPackage::open(in.package);
    const AiModelManifest& manifest = package.manifest();
    for (auto _ : state) {
        QTemporaryDir out;
        AiRasterInferenceRequest request;
        request.modelPath = package.modelPath();
        request.rasterPath = in.source;
        request.inputName = manifest.inputs.first().name;
        request.bands = manifest.inputAdapters.first().bands;
        request.tiling = manifest.tiling;
        request.sessionOptions.provider = AiExecutionProvider::CPU;
        request.sessionOptions.intraOpThreads = 2;
        request.sessionOptions.interOpThreads = 1;
        const QList<AiDecodedRasterOutput> heads =
            AiRasterInferenceExecutor::runDecodedOutputs(request, manifest.outputDecoders);
        const AiTensor probability = hotosmBenchTensor(heads[0].result);
        const AiTensor boundary = hotosmBenchTensor(heads[1].result);
        const AiTensor distance = hotosmBenchTensor(heads[2].result);
        const AiInstanceSeparationResult separated =
            AiInstanceSeparator::separate(probability, &boundary, &distance, hotosmSeparationOptions(0.5));

        const AiRasterInferenceResult& grid = heads[0].result;
        GDALDriverH memory = GDALGetDriverByName("MEM");
        GDALDatasetH labels = GDALCreate(memory, "", grid.width, grid.height, 1, GDT_Int32, nullptr);
        GDALDatasetH mask = GDALCreate(memory, "", grid.width, grid.height, 1, GDT_Byte, nullptr);
        double transform[6];
        std::copy(grid.geoTransform.cbegin(), grid.geoTransform.cend(), transform);
        GDALSetGeoTransform(labels, transform);
        GDALSetProjection(labels, grid.projectionWkt.toUtf8().constData());
        const auto* ids = reinterpret_cast<const std::int32_t*>(separated.labels.data.constData());
        std::vector<std::uint8_t> valid(static_cast<size_t>(grid.width) * grid.height);
        for (size_t p = 0; p < valid.size(); ++p)
            valid[p] = ids[p] > 0 ? 1 : 0;
        GDALRasterIO(GDALGetRasterBand(labels, 1), GF_Write, 0, 0, grid.width, grid.height,
                     const_cast<std::int32_t*>(ids), grid.width, grid.height, GDT_Int32, 0, 0);
        GDALRasterIO(GDALGetRasterBand(mask, 1), GF_Write, 0, 0, grid.width, grid.height, valid.data(), grid.width,
                     grid.height, GDT_Byte, 0, 0);
        GDALDatasetH gpkg = GDALCreate(GDALGetDriverByName("GPKG"),
                                       out.filePath(QStringLiteral("buildings.gpkg")).toUtf8().constData(), 0, 0, 0,
                                       GDT_Unknown, nullptr);
        OGRLayerH layer =
            GDALDatasetCreateLayer(gpkg, "building_predictions", GDALGetSpatialRef(labels), wkbPolygon, nullptr);
        OGRFieldDefnH field = OGR_Fld_Create("instance_id", OFTInteger64);
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        GDALDatasetStartTransaction(gpkg, FALSE);
        if (GDALPolygonize(GDALGetRasterBand(labels, 1), GDALGetRasterBand(mask, 1), layer, 0, nullptr, nullptr,
                           nullptr)
            != CE_None)
            std::abort();
        GDALDatasetCommitTransaction(gpkg);
        benchmark::DoNotOptimize(OGR_L_GetFeatureCount(layer, TRUE));
        GDALClose(gpkg);
        GDALClose(mask);
        GDALClose(labels);
    }
}

} // namespace

// Each side twice, alternating, so that neither pays alone for a cold file cache; read the
// ratio from the second pair.
BENCHMARK(BM_HotosmTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HotosmByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HotosmTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HotosmByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
