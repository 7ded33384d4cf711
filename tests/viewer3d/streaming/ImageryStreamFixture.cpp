#include "ImageryStreamFixture.h"

#include "tests/viewer3d/imagery/ImageryJobRasters.h"

#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <QThread>

#include <chrono>

using namespace Vantrel3D;

ImageryStreamFixture::ImageryStreamFixture()
{
    session = std::make_unique<ImageryStreamingSession>(&viewport);
    stream().timer.stop();
}

ImageryStream& ImageryStreamFixture::stream()
{
    return ImageryStreamingSessionAccess::stream(*session);
}

void ImageryStreamFixture::installScene(const QString& rasterPath, QRect baseSource, QSize baseSize)
{
    installImageryStreamScene(viewport, rasterPath, baseSource, baseSize);
}

void installImageryStreamScene(VulkanViewport& viewport, const QString& rasterPath, QRect baseSource, QSize baseSize)
{
    TerrainMesh mesh;
    auto scene = std::make_shared<Scene>();
    scene->layers.resize(2);
    scene->layers[1].kind = 1;
    scene->layers[1].path = rasterPath;
    mesh.scene = scene;
    QImage base;
    const QString raster = imageryStreamRaster();
    if (!raster.isEmpty() && rasterPath == raster && baseSize == QSize(150, 120))
        base = imageryJobTranslate(raster, {QStringLiteral("-outsize"), QStringLiteral("150"), QStringLiteral("120")});
    if (base.isNull()) {
        base = QImage(baseSize, QImage::Format_RGBA8888);
        base.fill(Qt::darkGreen);
    }
    mesh.imagery = base;
    mesh.imageryRect = baseSource;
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

void ImageryStreamFixture::settleAndPlan()
{
    for (int i = 0; i < 3; ++i)
        stream().tick();
}

bool ImageryStreamFixture::waitForJobDone()
{
    return waitForImageryStreamJob(stream().job);
}

bool waitForImageryStreamJob(const std::shared_ptr<ImageryStream::Job>& job)
{
    if (!job)
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!job->done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(5);
    }
    return true;
}

QString imageryStreamRaster()
{
    const ImageryJobRasters& rasters = imageryJobRasters();
    return rasters.failure.isEmpty() ? rasters.rgb : QString();
}
