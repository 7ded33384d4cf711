#include "ViewerFrames.h"

#include "ViewerBenchData.h"

#include "core/layers/layers/GisLayerVector.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <sys/resource.h>

namespace Vantrel::Bench {

std::unique_ptr<Viewer::GisViewer> loadViewer(const QStringList& paths, const QSize& size, QString* error,
                                              bool buildOverviews)
{
    Viewer::Loading::LayerLoadOptions options;
    options.prepareRasterOverviews = buildOverviews;
    auto viewer = std::make_unique<Viewer::GisViewer>();
    viewer->resize(size);
    viewer->setMapBackgroundColor(Qt::white);
    // Added bottom first: each new layer goes on top.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        if (it->isEmpty() || !viewer->addLayerFromPath(*it, options, error))
            return nullptr;
    }
    for (int i = 0; i < viewer->layerCount(); ++i) {
        if (Core::Layers::GisLayer* layer = viewer->mapLayerAt(i))
            applyBenchStyle(layer->style());
    }
    return viewer;
}

void waitForSpatialIndexes(Viewer::GisViewer& viewer, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto ready = [&viewer] {
        for (int i = 0; i < viewer.layerCount(); ++i) {
            const auto source = std::dynamic_pointer_cast<Viewer::FeatureSources::GdalShapefileFeatureSource>(
                Viewer::GisViewerDrawTestAccess::featureSource(viewer, i));
            if (source && !source->isSpatialIndexReady())
                return false;
        }
        return true;
    };
    while (!ready() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

int paintedPixels(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("VANTREL_BENCH_SAVE_FRAMES");
    if (!folder.isEmpty() && !name.isEmpty())
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            painted += line[x] != 0xffffffffu ? 1 : 0;
    }
    return painted;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void reportPeerSeconds(benchmark::State& state, const QString& error, double seconds)
{
    if (!error.isEmpty() || seconds <= 0.0) {
        state.SkipWithError(error.isEmpty() ? "peer gave no time" : qPrintable(error));
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
}

} // namespace Vantrel::Bench
