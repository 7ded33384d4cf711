// A "sam3-text" task through the task functions (start, poll every 10 ms, read the result,
// release) against AiSamTextSession::segmentToGis called directly with the task's settings:
// a session opened per run with the task's options, 512-pixel tiles with 96 overlap, 200
// instances per tile, the same GIS limits and provenance seed, and the product removed
// afterwards as release removes the task's. The scene is a 1200 x 800 Byte RGB GeoTIFF
// (EPSG:32632) with two red rectangles; the vision encoder is a stack of convolutions, so
// that the graphs weigh what a real encoder's share of a tile does.
#include "ai/interop/Sam3Task.h"
#include "ai/interop/TaskFrame.h"
#include "ai/interop/VantrelAI.h"
#include "ai/vision/AiSamTextSession.h"
#include "support/ai/vision/AiSamTestPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kSam3BenchWidth = 1200;
constexpr int kSam3BenchHeight = 800;

struct Sam3TaskBenchScene
{
    int argc = 1;
    char name[24] = "bench_ai_interop_sam3";
    char* argv[2] = {name, nullptr};
    // The package fixture finds the models beside the program through the application.
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    QString raster;
    QString package;
    QJsonObject request;

    Sam3TaskBenchScene()
    {
        raster = dir.filePath(QStringLiteral("scene.tif"));
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.toUtf8().constData(), kSam3BenchWidth,
                                     kSam3BenchHeight, 3, GDT_Byte, nullptr);
        double transform[6] = {500000, 10, 0, 5008000, 0, -10};
        GDALSetGeoTransform(ds, transform);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32632);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
        std::vector<unsigned char> row(kSam3BenchWidth);
        for (int y = 0; y < kSam3BenchHeight; ++y) {
            for (int x = 0; x < kSam3BenchWidth; ++x) {
                const bool red = (x >= 200 && x < 400 && y >= 100 && y < 300) || (x >= 800 && x < 950 && y >= 500 && y < 650);
                row[std::size_t(x)] = red ? 255 : 0;
            }
            if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, kSam3BenchWidth, 1, row.data(),
                             kSam3BenchWidth, 1, GDT_Byte, 0, 0)
                != CE_None)
                std::abort();
        }
        GDALClose(ds);
        Testing::AiSamTestPackage fixture(dir.filePath(QStringLiteral("package")));
        fixture.replaceFile(QStringLiteral("vision_encoder.onnx"),
                            Testing::samReadAll(Testing::samModelPath(QStringLiteral("sam3_vision_encoder_heavy.onnx"))));
        fixture.replaceFile(QStringLiteral("decoder.onnx"),
                            Testing::samReadAll(Testing::samModelPath(QStringLiteral("sam3_segment_decoder.onnx"))));
        fixture.write();
        package = fixture.root();
        request = QJsonObject{{QStringLiteral("task"), QStringLiteral("sam3-text")},
                              {QStringLiteral("rasterPath"), raster},
                              {QStringLiteral("modelPackagePath"), package},
                              {QStringLiteral("text"), QStringLiteral("red roof")},
                              {QStringLiteral("intraOpThreads"), 2}};
    }
};

Sam3TaskBenchScene& sam3TaskBenchScene()
{
    static Sam3TaskBenchScene scene;
    return scene;
}

std::string sam3BenchTake(char* text)
{
    std::string copy = text ? text : "";
    VantrelAI_FreeTaskString(text);
    return copy;
}

void BM_Sam3TextTask(benchmark::State& state)
{
    Sam3TaskBenchScene& scene = sam3TaskBenchScene();
    const QByteArray request = QJsonDocument(scene.request).toJson(QJsonDocument::Compact);
    double workerMs = 0;
    for (auto _ : state) {
        const std::uint64_t id = VantrelAI_StartTaskUtf8(request.constData());
        if (id == 0) {
            state.SkipWithError("start failed");
            break;
        }
        std::string status;
        for (;;) {
            status = sam3BenchTake(VantrelAI_GetTaskStatusUtf8(id));
            if (status.find("\"state\":\"completed\"") != std::string::npos
                || status.find("\"state\":\"failed\"") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string result = sam3BenchTake(VantrelAI_GetTaskResultUtf8(id));
        VantrelAI_ReleaseTask(id);
        if (result.empty()) {
            state.SkipWithError(status.c_str());
            break;
        }
        workerMs += QJsonDocument::fromJson(QByteArray::fromStdString(result))
                        .object()
                        .value(QStringLiteral("elapsedMilliseconds"))
                        .toDouble();
    }
    // The worker's own time, as the result document reports it.
    state.counters["workerMs"] = workerMs / double(state.iterations());
}

// One task's segmentation called directly; false when nothing was published.
bool sam3BenchSegmentDirect(const Sam3TaskBenchScene& scene)
{
    QTemporaryDir workspace;
    AiSamTextSession session(scene.package + QStringLiteral("/sam3-package.json"),
                             sam3TaskSessionOptions(scene.request), 0, kSam3TaskPixelBudget);
    AiSamTiledRequest tiled;
    tiled.rasterPath = scene.raster;
    tiled.text = QStringLiteral("red roof");
    tiled.scoreThreshold = 0.5;
    tiled.maximumInstances = kSam3TaskInstancesPerTile;
    tiled.tileWidth = kSam3TaskTileSize;
    tiled.tileHeight = kSam3TaskTileSize;
    tiled.overlapX = kSam3TaskTileOverlap;
    tiled.overlapY = kSam3TaskTileOverlap;
    tiled.cancellationRequested = [] { return false; };
    AiSamGisOptions gis;
    gis.outputDirectory = workspace.filePath(QStringLiteral("result"));
    gis.maximumOutputPixels = kSam3TaskPixelBudget;
    gis.cancellationRequested = [] { return false; };
    gis.provenance = QJsonObject{{QStringLiteral("task"), QStringLiteral("sam3-text")},
                                 {QStringLiteral("review_required"), true}};
    gis.executionOptions.deadlineMilliseconds = 600000;
    const AiSamGisResult result = session.segmentToGis(tiled, gis, [](const AiRasterInferenceProgress&) {});
    benchmark::DoNotOptimize(result.instances);
    return result.published;
}

void BM_Sam3SegmentToGisDirect(benchmark::State& state)
{
    Sam3TaskBenchScene& scene = sam3TaskBenchScene();
    for (auto _ : state) {
        if (!sam3BenchSegmentDirect(scene)) {
            state.SkipWithError("not published");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_Sam3TextTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Sam3SegmentToGisDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
