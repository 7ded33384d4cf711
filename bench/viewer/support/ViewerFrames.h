#pragma once

#include "BenchFixtures.h"

#include "core/foundation/shapes/GisExtent.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Viewer {
class GisViewer;
}

// Map widgets loaded with benchmark files, the frame helpers the viewer
// benchmarks share, and manual-time reporting of the QGIS child process.
namespace Vantrel::Bench {

inline Core::Shapes::GisExtent toExtent(const BenchExtent& e)
{
    return Core::Shapes::GisExtent(e.xMin, e.yMin, e.xMax, e.yMax);
}

// A hidden widget of `size` with white background and the files added as
// layers in order (the first on top), each in the benchmarks' style. Null
// with the reason in `error` when a file does not load. Without
// `buildOverviews` a raster without overviews is drawn as it is (the loader
// would otherwise build them).
std::unique_ptr<Viewer::GisViewer> loadViewer(const QStringList& paths, const QSize& size, QString* error,
                                              bool buildOverviews = true);

// Waits (GUI events turning) until every feature source of the widget has
// its spatial index, at most `timeoutMs`.
void waitForSpatialIndexes(Viewer::GisViewer& viewer, int timeoutMs);

// Pixels differing from white. With VANTREL_BENCH_SAVE_FRAMES naming a
// folder, the image is also saved there as "<name>.png" for a look.
int paintedPixels(const QImage& image, const QString& name = QString());

// CPU seconds of every thread of this process so far: next to the wall time
// of a parallel frame it tells the work done from the waiting.
double processCpuSeconds();

// One manual-time iteration per call of `seconds`, or the peer's error.
void reportPeerSeconds(benchmark::State& state, const QString& error, double seconds);

} // namespace Vantrel::Bench
