// One presentation run over the 100 cells of a view of the million-point
// GeoPackage, resident in a cell stream: cold (a fresh draw cache, every cell
// presented and chunked) and with the draw cache the previous run of the
// same request carried over, as the job does for a queued input.

#include "globe/cells/VectorCellPresentationJob.h"
#include "globe/cells/VectorCellStream.h"

#include "StreamViewBenchSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Job = VectorCellPresentationJob;

struct Resident {
    std::unique_ptr<VectorCellStream> stream;
    QList<QString> cells;
};

const Resident& resident()
{
    static const Resident loaded = [] {
        Resident made;
        const CellBenchSupport::StreamView view = CellBenchSupport::firstRecordView();
        made.stream = std::make_unique<VectorCellStream>();
        if (!view.cells.isEmpty() && CellBenchSupport::loadStreamView(*made.stream, view)) {
            made.cells = view.cells;
        }
        return made;
    }();
    return loaded;
}

Job::Input request(VectorCellDrawCache cache)
{
    Job::Input in;
    in.residency = resident().stream->residency();
    in.drawCache = std::move(cache);
    in.source.sourceKey = in.residency.sourceKey;
    in.source.style = QJsonObject{{QStringLiteral("baseColor"), QStringLiteral("#3366aa")}};
    in.source.mesh = std::make_shared<VectorRenderMesh>();
    in.cells = resident().cells;
    in.layerId = QStringLiteral("points");
    in.viewKey = QStringLiteral("bench");
    in.profile = true;
    return in;
}

const auto notCancelled = std::make_shared<std::atomic<bool>>(false);

// A run that must succeed; false after reporting why.
bool run(benchmark::State& state, VectorCellDrawCache cache, Job::Result& result)
{
    result = Job::presentCells(request(std::move(cache)), notCancelled, 1);
    if (!result.error.isEmpty() || result.waiting) {
        state.SkipWithError(result.waiting ? "waiting" : result.error.toStdString().c_str());
        return false;
    }
    return true;
}

void counters(benchmark::State& state, const Job::Result& result)
{
    state.counters["cells"] = static_cast<double>(resident().cells.size());
    state.counters["features"] = static_cast<double>(result.view.recordCount);
    state.counters["meshes"] = static_cast<double>(result.meshes.size());
    // The last run's stages, to read the rest as membership and presentation.
    state.counters["viewMs"] = result.viewMs;
    state.counters["updateMs"] = result.updateMs;
}

void BM_PresentationCold(benchmark::State& state)
{
    if (resident().cells.isEmpty()) {
        state.SkipWithError("no resident view");
        return;
    }
    Job::Result result;
    for (auto _ : state) {
        if (!run(state, VectorCellDrawCache(), result)) {
            break;
        }
    }
    counters(state, result);
}
BENCHMARK(BM_PresentationCold)->Unit(benchmark::kMillisecond);

void BM_PresentationCarriedOver(benchmark::State& state)
{
    if (resident().cells.isEmpty()) {
        state.SkipWithError("no resident view");
        return;
    }
    Job::Result result;
    if (!run(state, VectorCellDrawCache(), result)) {
        return;
    }
    const std::uint64_t builds = result.drawCache.builds();
    for (auto _ : state) {
        if (!run(state, std::move(result.drawCache), result)) {
            break;
        }
    }
    if (result.drawCache.builds() != builds) {
        state.SkipWithError("a carried-over run rebuilt cells");
    }
    // What the carried-over run reuses must present what a cold run does.
    Job::Result cold;
    if (run(state, VectorCellDrawCache(), cold)
        && (result.view.attributes != cold.view.attributes || result.view.recordCount != cold.view.recordCount
            || vectorImportResultBytes(result.view) != vectorImportResultBytes(cold.view)
            || result.meshes.size() != cold.meshes.size())) {
        state.SkipWithError("a carried-over run presented another view");
    }
    counters(state, result);
}
BENCHMARK(BM_PresentationCarriedOver)->Unit(benchmark::kMillisecond);

} // namespace
