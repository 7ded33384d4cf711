// The draw cache over the 100 cells of a view of the million-point
// GeoPackage, loaded once through a cell stream: a cold update (presentation
// and chunking of every cell), an unchanged one (every cell reused) and a
// base-colour change (every cell recoloured). Each update is given the
// ownership the presentation job prepares first, made once outside the timing.

#include "globe/cells/VectorCellDrawCache.h"
#include "globe/cells/VectorCellStream.h"

#include "GlobeVectorFixtures.h"
#include "StreamViewBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using MeshList = VectorCellDrawCache::MeshList;

// The cells of a box around the first record, as wide as 100 base cells
// allow, resident in a stream kept for the whole run.
struct ResidentView {
    std::unique_ptr<VectorCellStream> stream;
    QList<QString> cells;
    int features = 0;
};

const ResidentView& residentView()
{
    static const ResidentView view = [] {
        ResidentView made;
        const CellBenchSupport::StreamView source = CellBenchSupport::firstRecordView();
        if (source.cells.isEmpty()) {
            return made;
        }
        made.cells = source.cells;
        QString error;

        made.stream = std::make_unique<VectorCellStream>();
        if (!CellBenchSupport::loadStreamView(*made.stream, source)) {
            made.cells.clear();
            return made;
        }
        VectorCellDrawCache counter;
        VectorCellDrawCache::Membership membership;
        if (counter.prepareMembership(made.stream->residency(), made.cells, membership, error)) {
            made.features = static_cast<int>(membership.ownedFeatures);
        }
        return made;
    }();
    return view;
}

VectorImportResult publishedView(const char* colour)
{
    VectorImportResult view;
    view.mesh = std::make_shared<VectorRenderMesh>();
    view.featureCount = residentView().features;
    view.style = QJsonObject{{QStringLiteral("baseColor"), QString::fromLatin1(colour)}};
    return view;
}

// The ownership the presentation job prepares before its update; the same
// for every update of the unchanged residency.
const VectorCellDrawCache::Membership& membership()
{
    static const VectorCellDrawCache::Membership prepared = [] {
        VectorCellDrawCache cache;
        VectorCellDrawCache::Membership made;
        QString error;
        cache.prepareMembership(residentView().stream->residency(), residentView().cells, made, error);
        return made;
    }();
    return prepared;
}

bool present(VectorCellDrawCache& cache, const VectorImportResult& view, MeshList& meshes, QString& error)
{
    const ResidentView& resident = residentView();
    return cache.update(resident.stream->residency(), resident.cells, view, QStringLiteral("points"), meshes, error,
        nullptr, nullptr, {}, &membership());
}

bool ready(benchmark::State& state)
{
    if (residentView().cells.isEmpty() || residentView().features == 0) {
        state.SkipWithError("no resident view");
        return false;
    }
    return true;
}

void counters(benchmark::State& state, const MeshList& meshes)
{
    state.counters["cells"] = static_cast<double>(residentView().cells.size());
    state.counters["features"] = static_cast<double>(residentView().features);
    state.counters["chunks"] = static_cast<double>(meshes.size());
    double blocks = 0;
    for (const auto& mesh : meshes) {
        blocks += static_cast<double>(mesh->vertices.chunks.size());
    }
    state.counters["blockViews"] = blocks;
}

void BM_DrawCacheCold(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    const VectorImportResult view = publishedView("#3366aa");
    MeshList meshes;
    QString error;
    for (auto _ : state) {
        VectorCellDrawCache cache;
        if (!present(cache, view, meshes, error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
    }
    counters(state, meshes);
}
BENCHMARK(BM_DrawCacheCold)->Unit(benchmark::kMillisecond);

void BM_DrawCacheReuse(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    const VectorImportResult view = publishedView("#3366aa");
    VectorCellDrawCache cache;
    MeshList meshes;
    QString error;
    if (!present(cache, view, meshes, error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const std::uint64_t builds = cache.builds();
    for (auto _ : state) {
        if (!present(cache, view, meshes, error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
    }
    if (cache.builds() != builds) {
        state.SkipWithError("an unchanged update rebuilt cells");
    }
    counters(state, meshes);
}
BENCHMARK(BM_DrawCacheReuse)->Unit(benchmark::kMillisecond);

void BM_DrawCacheRestyle(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    const VectorImportResult views[] = {publishedView("#3366aa"), publishedView("#aa6633")};
    VectorCellDrawCache cache;
    MeshList meshes;
    QString error;
    if (!present(cache, views[0], meshes, error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const std::uint64_t builds = cache.builds();
    std::size_t next = 1;
    for (auto _ : state) {
        if (!present(cache, views[next], meshes, error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        next ^= 1;
    }
    if (cache.builds() != builds) {
        state.SkipWithError("a base-colour change rebuilt cells");
    }
    counters(state, meshes);
}
BENCHMARK(BM_DrawCacheRestyle)->Unit(benchmark::kMillisecond);

} // namespace
