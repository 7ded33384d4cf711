#include "FileFrameBenchmarks.h"

#include "QgisRenderPeer.h"
#include "ViewerFrames.h"

#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace Vantrel::Bench {

namespace {

using Viewer::GisViewer;

const QSize FrameSize(1920, 1080);

// The name a frame is saved under when frames are kept (old and new builds
// compared by their digests).
QString frameName(const FileFrameCase& c, const char* run)
{
    return QString::fromStdString(c.name).replace(QLatin1Char('/'), QLatin1Char('_')) + QLatin1Char('_')
        + QLatin1String(run);
}

void vantrelCold(benchmark::State& state, const FileFrameCase& c)
{
    const QString path = c.path();
    int painted = 0;
    for (auto _ : state) {
        QString error;
        auto viewer = loadViewer({path}, FrameSize, &error, c.buildOverviews);
        const QImage image = viewer ? viewer->renderToImage(FrameSize, toExtent(c.view), &error) : QImage();
        state.PauseTiming();
        if (image.isNull()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        painted = paintedPixels(image, frameName(c, "cold"));
        viewer.reset();
        state.ResumeTiming();
    }
    state.counters["painted"] = painted;
}

// One loaded map per file, its spatial index ready and a first frame drawn.
GisViewer* warmViewer(const QString& path, bool buildOverviews, QString* error)
{
    static std::map<QString, std::unique_ptr<GisViewer>> viewers;
    auto& slot = viewers[path];
    if (!slot) {
        slot = loadViewer({path}, FrameSize, error, buildOverviews);
        if (!slot)
            return nullptr;
        slot->renderToImage(FrameSize, error);
        waitForSpatialIndexes(*slot, 120000);
    }
    return slot.get();
}

void vantrelWarm(benchmark::State& state, const FileFrameCase& c)
{
    QString error;
    GisViewer* viewer = warmViewer(c.path(), c.buildOverviews, &error);
    if (!viewer || viewer->renderToImage(FrameSize, toExtent(c.view), &error).isNull()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    QImage image;
    for (auto _ : state)
        image = viewer->renderToImage(FrameSize, toExtent(c.view), &error);
    state.counters["painted"] = paintedPixels(image, frameName(c, "warm"));
}

bool openMapnik(benchmark::State& state, MapnikMap& map, const FileFrameCase& c)
{
    if (!map.addLayer(c.path().toStdString(), c.mapnikKind)) {
        state.SkipWithError(map.error().c_str());
        return false;
    }
    map.zoomTo(c.view.xMin, c.view.yMin, c.view.xMax, c.view.yMax);
    return true;
}

void mapnikCold(benchmark::State& state, const FileFrameCase& c)
{
    int painted = 0;
    for (auto _ : state) {
        MapnikMap map(FrameSize.width(), FrameSize.height());
        if (!openMapnik(state, map, c))
            break;
        painted = map.render();
    }
    state.counters["painted"] = painted;
}

void mapnikWarm(benchmark::State& state, const FileFrameCase& c)
{
    MapnikMap map(FrameSize.width(), FrameSize.height());
    if (!openMapnik(state, map, c))
        return;
    int painted = map.render();
    for (auto _ : state)
        painted = map.render();
    state.counters["painted"] = painted;
}

// A new QGIS child per repetition: its cold row is a fresh map's first frame,
// its warm row the median of the frames after the first of that child.
void qgis(benchmark::State& state, const FileFrameCase& c, bool cold)
{
    const QgisFrameTimes run = qgisFrames(QJsonArray{qgisLayer(c.qgisKind, c.path())}, c.view, FrameSize.width(),
                                          FrameSize.height(), cold ? 1 : 4);
    reportPeerSeconds(state, run.error, cold ? run.cold() : run.warm());
    state.counters["painted"] = run.painted;
}

} // namespace

void registerFileFrameBenchmarks(const FileFrameCase& c)
{
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark((c.name + "/Vantrel/cold").c_str(), vantrelCold, c)->Unit(ms)->Iterations(2);
    benchmark::RegisterBenchmark((c.name + "/Vantrel/warm").c_str(), vantrelWarm, c)->Unit(ms)->Iterations(3);
    benchmark::RegisterBenchmark((c.name + "/Mapnik/cold").c_str(), mapnikCold, c)->Unit(ms)->Iterations(2);
    benchmark::RegisterBenchmark((c.name + "/Mapnik/warm").c_str(), mapnikWarm, c)->Unit(ms)->Iterations(3);
    benchmark::RegisterBenchmark((c.name + "/Qgis322/cold").c_str(), qgis, c, true)
        ->Unit(ms)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark((c.name + "/Qgis322/warm").c_str(), qgis, c, false)
        ->Unit(ms)
        ->UseManualTime()
        ->Iterations(1);
}

} // namespace Vantrel::Bench
