// One quiet-mode feature-source pass over 100k points, with the pass's
// diagnostic record writers on and switched off (as if compiled out). No
// outside library writes these records: the two runs are each other's peer,
// and the writers' share of the pass is the difference.
#include "bench/formats/gdal/support/PointGeoPackage.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/draw/FeatureSourceLayerDiagnostics.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gdal.h>

#include <cstdint>

namespace {

using namespace Vantrel::Viewer;
using Access = GisViewerDrawTestAccess;
using Vantrel::Core::Common::Logger;
using Vantrel::Core::Common::LoggingMode;

constexpr int kRecords = 100000;

struct PassFixture {
    PassFixture()
    {
        GDALAllRegister();
        const QString path = dir.filePath(QStringLiteral("points.gpkg"));
        Vantrel::Bench::writePointGeoPackage(path, kRecords);
        Logger::setLogPath(dir.filePath(QStringLiteral("log.tsv")));
        Logger::setMode(LoggingMode::None);
        viewer.resize(1024, 768);
        QString error;
        loaded = viewer.addLayerFromPath(path, &error);
        viewer.setViewExtent(GisExtent(-180, -90, 180, 90));
        // The first pass builds the source's caches; it is no part of either side.
        if (loaded)
            loaded = pass();
    }

    bool pass()
    {
        const Rendering::RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
        image.fill(Qt::white);
        Rendering::QtPainterRenderBackend backend;
        backend.begin(image);
        const bool drawn = Access::drawFeatureSourceLayer(viewer, backend, context.layers.front(), 0, context);
        backend.end();
        return drawn;
    }

    QTemporaryDir dir;
    GisViewer viewer;
    QImage image{1024, 768, QImage::Format_ARGB32_Premultiplied};
    bool loaded = false;
};

PassFixture& fixture()
{
    static PassFixture f;
    return f;
}

void runPasses(benchmark::State& state, bool writersOn)
{
    PassFixture& f = fixture();
    if (!f.loaded) {
        state.SkipWithError("cannot load the generated GeoPackage");
        return;
    }
    FeatureSourceLayerDiagnostics::setWritersEnabled(writersOn);
    for (auto _ : state) {
        if (!f.pass()) {
            state.SkipWithError("the pass did not run");
            break;
        }
    }
    FeatureSourceLayerDiagnostics::setWritersEnabled(true);
    state.counters["records"] = kRecords;
}

// Ours with the records written (quiet mode, as shipped).
void BM_QuietPassWithDiagnostics(benchmark::State& state)
{
    runPasses(state, true);
}

// Peer: the same pass with every record writer switched off.
void BM_QuietPassWritersOff(benchmark::State& state)
{
    runPasses(state, false);
}

// Both sides in alternating passes, so load swings on a shared machine fall on
// both alike; reports each side's mean and the writers' share of the pass.
void BM_QuietPassDiagnosticsShare(benchmark::State& state)
{
    PassFixture& f = fixture();
    if (!f.loaded) {
        state.SkipWithError("cannot load the generated GeoPackage");
        return;
    }
    double onNs = 0.0;
    double offNs = 0.0;
    std::int64_t pairs = 0;
    for (auto _ : state) {
        for (const bool on : {false, true}) {
            FeatureSourceLayerDiagnostics::setWritersEnabled(on);
            QElapsedTimer timer;
            timer.start();
            f.pass();
            (on ? onNs : offNs) += double(timer.nsecsElapsed());
        }
        ++pairs;
    }
    FeatureSourceLayerDiagnostics::setWritersEnabled(true);
    state.counters["on_ms"] = onNs / 1e6 / double(pairs);
    state.counters["off_ms"] = offNs / 1e6 / double(pairs);
    state.counters["cost_pct"] = offNs > 0.0 ? (onNs - offNs) / offNs * 100.0 : 0.0;
}

BENCHMARK(BM_QuietPassWritersOff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuietPassWithDiagnostics)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuietPassDiagnosticsShare)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
