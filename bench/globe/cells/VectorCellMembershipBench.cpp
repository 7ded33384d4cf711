// Feature ownership over 100 resident cells of 10,000 features (a fifth
// shared with the next cell): prepareMembership cold and with 99 cells kept
// as a prefix, beside building the same lists through a std::map.
#include "CellResidencyBenchSupport.h"

#include "globe/cells/VectorCellDrawCache.h"

#include <benchmark/benchmark.h>

#include <map>

namespace Vantrel3D::GlobeRuntime {

// Seeds the entries an update would leave, which this benchmark does not run.
struct VectorCellDrawCacheAccess {
    static QMap<QString, VectorCellDrawCache::Entry>& entries(VectorCellDrawCache& cache) { return cache.m_entries; }
};

} // namespace Vantrel3D::GlobeRuntime

namespace {

using namespace CellBenchSupport;
using Vantrel3D::GlobeRuntime::VectorCellDrawCache;
using Vantrel3D::GlobeRuntime::VectorCellDrawCacheAccess;

const BenchResidency& membershipBenchResidency()
{
    static const BenchResidency residency;
    return residency;
}

// Each iteration prepares the membership of every cell on a copy of `start`.
void prepareFrom(benchmark::State& state, const VectorCellDrawCache& start)
{
    const BenchResidency& bench = membershipBenchResidency();
    for (auto _ : state) {
        VectorCellDrawCache cache = start;
        VectorCellDrawCache::Membership membership;
        QString error;
        if (!cache.prepareMembership(bench.residency, bench.cells, membership, error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(membership.ownedFeatures);
    }
    state.SetItemsProcessed(state.iterations() * benchCells * benchCellFeatures);
}

void BM_PrepareMembershipCold(benchmark::State& state)
{
    prepareFrom(state, VectorCellDrawCache());
}
BENCHMARK(BM_PrepareMembershipCold)->Unit(benchmark::kMillisecond);

void BM_PrepareMembershipPrefix(benchmark::State& state)
{
    const BenchResidency& bench = membershipBenchResidency();
    VectorCellDrawCache cache;
    {
        VectorCellDrawCache::Membership membership;
        QString error;
        if (!cache.prepareMembership(bench.residency, bench.cells, membership, error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        auto& entries = VectorCellDrawCacheAccess::entries(cache);
        for (qsizetype i = 0; i + 1 < bench.cells.size(); ++i) {
            const QString& cell = bench.cells.at(i);
            VectorCellDrawCache::Entry entry;
            entry.result = bench.residency.currentSnapshot(cell);
            entry.ownership = membership.ownership.value(cell);
            entry.ownershipLease = membership.ownershipLeases.value(cell);
            entries.insert(cell, entry);
        }
    }
    prepareFrom(state, cache);
}
BENCHMARK(BM_PrepareMembershipPrefix)->Unit(benchmark::kMillisecond);

// The peer: first holder wins in a std::map over the cells in key order,
// then one list per cell.
void BM_StdMapOwnership(benchmark::State& state)
{
    const BenchResidency& bench = membershipBenchResidency();
    QList<QString> sorted = bench.cells;
    std::sort(sorted.begin(), sorted.end());
    for (auto _ : state) {
        std::map<QString, QString> owners;
        for (const QString& cell : sorted) {
            for (const auto& record : bench.residency.currentSnapshot(cell)->mesh->features) {
                owners.emplace(record.featureKey, cell);
            }
        }
        std::map<QString, QList<QString>> lists;
        for (const auto& [feature, cell] : owners) {
            lists[cell].append(feature);
        }
        benchmark::DoNotOptimize(lists.size());
    }
    state.SetItemsProcessed(state.iterations() * benchCells * benchCellFeatures);
}
BENCHMARK(BM_StdMapOwnership)->Unit(benchmark::kMillisecond);

} // namespace
