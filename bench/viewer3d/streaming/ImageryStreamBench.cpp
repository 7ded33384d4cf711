// The CPU detail road of the imagery stream: from the tick that plans (after
// the two-tick camera settle, which is by design and not timed) to the
// installed 2048 x 2048 composite of a 4096 x 4096 window of a tiled
// 16384 x 16384 GeoTIFF. Every run starts a new session on the viewport, so
// its caches are cold and the raster is opened again, as after a scene
// change. The job's wake-up is delivered through the event loop, as in the
// viewer. The peer is one GDALDataset::RasterIO of the same window at the
// same size into RGBA, with the dataset opened per run.
// Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.
#include "viewer3d/streaming/ImageryStream.h"
#include "viewer3d/streaming/ImageryStreamingSession.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "BenchFixtures.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <memory>

using namespace Vantrel3D;

namespace {

constexpr int kStreamRasterSize = 16384;
const QRect kStreamWindow(4096, 4096, 4096, 4096);
const QSize kStreamOutput(2048, 2048);

const QString& streamRaster()
{
    // The same file as the atlas and job benchmarks'.
    static const QString path =
        Vantrel::Bench::rasterGeoTiff(QStringLiteral("imagery-atlas-16k"), kStreamRasterSize, 1.0, false);
    return path;
}

// A scene whose base image is a 256 x 256 view of the window, seen whole by
// the default camera: the planned detail is the window at 2048 x 2048.
void installStreamScene(VulkanViewport& viewport)
{
    TerrainMesh mesh;
    auto scene = std::make_shared<Scene>();
    scene->layers.resize(2);
    scene->layers[1].kind = 1;
    scene->layers[1].path = streamRaster();
    mesh.scene = scene;
    mesh.imagery = QImage(256, 256, QImage::Format_RGBA8888);
    mesh.imagery.fill(Qt::gray);
    mesh.imageryRect = kStreamWindow;
    auto index = std::make_shared<VisibilityIndex>();
    VertexRangeBounds box;
    box.min[0] = -1.0f;
    box.max[0] = 1.0f;
    box.min[2] = -1.0f;
    box.max[2] = 1.0f;
    box.valid = true;
    index->terrainChunks.push_back(box);
    index->terrainTexcoordRects.push_back(QRectF(0, 0, 1, 1));
    mesh.visibilityIndex = index;
    viewport.scene.mesh = std::move(mesh);
    ++viewport.scene.revision;
}

void imageryStreamSettledToInstalled(benchmark::State& state)
{
    if (streamRaster().isEmpty()) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    VulkanViewport viewport;
    viewport.imagery.gpuDetail = false;
    installStreamScene(viewport);
    for (auto _ : state) {
        viewport.clearDetailImagery();
        ImageryStreamingSession session(&viewport);
        ImageryStream& stream = ImageryStreamingSessionAccess::stream(session);
        stream.timer.stop();
        stream.tick();
        stream.tick();
        const auto start = std::chrono::steady_clock::now();
        stream.tick();
        if (!stream.job) {
            state.SkipWithError("no job was submitted");
            return;
        }
        QElapsedTimer limit;
        limit.start();
        while (viewport.imagery.detailImage.isNull() && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        const auto end = std::chrono::steady_clock::now();
        if (viewport.imagery.detailImage.size() != kStreamOutput) {
            state.SkipWithError(viewport.imagery.statusMessage.isEmpty()
                                    ? "no detail installed"
                                    : viewport.imagery.statusMessage.toUtf8().constData());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void directRasterIoOfTheWindow(benchmark::State& state)
{
    if (streamRaster().isEmpty()) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    GDALAllRegister();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        GDALDataset* dataset =
            GDALDataset::Open(streamRaster().toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY);
        QImage image(kStreamOutput, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        int bands[3] = {1, 2, 3};
        GDALRasterIOExtraArg args;
        INIT_RASTERIO_EXTRA_ARG(args);
        args.eResampleAlg = GRIORA_Average;
        const bool ok = dataset
            && dataset->RasterIO(GF_Read, kStreamWindow.x(), kStreamWindow.y(), kStreamWindow.width(),
                                 kStreamWindow.height(), image.bits(), kStreamOutput.width(), kStreamOutput.height(),
                                 GDT_Byte, 3, bands, 4, image.bytesPerLine(), 1, &args)
                == CE_None;
        GDALClose(dataset);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("RasterIO failed");
            return;
        }
        benchmark::DoNotOptimize(image.constBits());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

} // namespace

BENCHMARK(imageryStreamSettledToInstalled)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(directRasterIoOfTheWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
