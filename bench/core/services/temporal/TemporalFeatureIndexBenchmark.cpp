// TemporalFeatureIndex against a brute-force filter on 10^6 seeded rows: the
// same closed-range queries answered by the index and by a linear scan over the
// rows' times (already converted to UTC milliseconds, the fastest form a scan
// can have). Narrow ranges select about 0.01 % of the rows, wide ones about 3 %.
#include "core/services/temporal/TemporalFeatureIndex.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <cstdint>
#include <random>
#include <vector>

using namespace Vantrel::Core::Temporal;
using Vantrel::Core::Operations::FeatureBatch;
using Vantrel::Core::Operations::FeatureColumn;

namespace {

constexpr std::int64_t kRows = 1000000;
constexpr std::int64_t kBase = 1700000000000;                // 2023-11-14
constexpr std::int64_t kSpan = 365LL * 24 * 3600 * 1000;     // one year of events
constexpr std::int64_t kNarrow = 3600LL * 1000;              // one hour
constexpr std::int64_t kWide = 11LL * 24 * 3600 * 1000;      // eleven days
constexpr int kQueries = 256;

struct Data
{
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> end;
    FeatureBatch batch;
};

// Event starts uniform over a year; durations from a lognormal around 20 minutes.
const Data& data()
{
    static const Data instance = [] {
        std::mt19937_64 random(1704);
        std::uniform_int_distribution<std::int64_t> when(kBase, kBase + kSpan);
        std::lognormal_distribution<double> minutes(3.0, 1.0);
        Data d;
        FeatureColumn from;
        from.name = QStringLiteral("from");
        FeatureColumn to;
        to.name = QStringLiteral("to");
        from.values.reserve(kRows);
        to.values.reserve(kRows);
        for (std::int64_t row = 0; row < kRows; ++row) {
            const std::int64_t s = when(random);
            const std::int64_t e = s + static_cast<std::int64_t>(minutes(random) * 60000.0);
            d.start.push_back(s);
            d.end.push_back(e);
            from.values.append(QDateTime::fromMSecsSinceEpoch(s, Qt::UTC));
            to.values.append(QDateTime::fromMSecsSinceEpoch(e, Qt::UTC));
        }
        d.batch = FeatureBatch({from, to});
        return d;
    }();
    return instance;
}

const TemporalFeatureIndex& index(TemporalIndexMode mode)
{
    static const TemporalFeatureIndex instant(data().batch, {TemporalIndexMode::Instant, QStringLiteral("from"), {}, true});
    static const TemporalFeatureIndex interval(data().batch,
                                               {TemporalIndexMode::Interval, QStringLiteral("from"), QStringLiteral("to"), true});
    return mode == TemporalIndexMode::Instant ? instant : interval;
}

std::vector<TemporalRange> ranges(std::int64_t length)
{
    std::mt19937_64 random(length);
    std::uniform_int_distribution<std::int64_t> when(kBase, kBase + kSpan - length);
    std::vector<TemporalRange> result;
    for (int q = 0; q < kQueries; ++q) {
        const std::int64_t a = when(random);
        result.push_back({QDateTime::fromMSecsSinceEpoch(a, Qt::UTC), QDateTime::fromMSecsSinceEpoch(a + length, Qt::UTC)});
    }
    return result;
}

void indexQuery(benchmark::State& state, TemporalIndexMode mode, std::int64_t length)
{
    const TemporalFeatureIndex& built = index(mode);
    const std::vector<TemporalRange> wanted = ranges(length);
    std::size_t q = 0;
    std::int64_t matches = 0;
    for (auto _ : state) {
        const TemporalQueryResult result = built.query(wanted[q++ % wanted.size()]);
        matches += result.rowIndices.size();
        benchmark::DoNotOptimize(result.rowIndices.constData());
    }
    state.counters["matches/query"] = double(matches) / double(state.iterations());
}

// What a host does without the index: test every row, collecting ascending rows.
void bruteForce(benchmark::State& state, TemporalIndexMode mode, std::int64_t length)
{
    const Data& d = data();
    const std::vector<TemporalRange> wanted = ranges(length);
    std::size_t q = 0;
    std::int64_t matches = 0;
    for (auto _ : state) {
        const TemporalRange& range = wanted[q++ % wanted.size()];
        const std::int64_t a = range.start.toMSecsSinceEpoch();
        const std::int64_t b = range.end.toMSecsSinceEpoch();
        std::vector<std::int64_t> rows;
        for (std::int64_t row = 0; row < kRows; ++row) {
            const bool hit = mode == TemporalIndexMode::Instant ? d.start[row] >= a && d.start[row] <= b
                                                                : d.start[row] <= b && d.end[row] >= a;
            if (hit)
                rows.push_back(row);
        }
        matches += std::int64_t(rows.size());
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["matches/query"] = double(matches) / double(state.iterations());
}

void BM_Build_Instant(benchmark::State& state)
{
    for (auto _ : state) {
        TemporalFeatureIndex built(data().batch, {TemporalIndexMode::Instant, QStringLiteral("from"), {}, true});
        benchmark::DoNotOptimize(&built);
    }
}

} // namespace

BENCHMARK(BM_Build_Instant)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(indexQuery, Instant_Narrow, TemporalIndexMode::Instant, kNarrow)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bruteForce, Instant_Narrow, TemporalIndexMode::Instant, kNarrow)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(indexQuery, Instant_Wide, TemporalIndexMode::Instant, kWide)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bruteForce, Instant_Wide, TemporalIndexMode::Instant, kWide)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(indexQuery, Interval_Narrow, TemporalIndexMode::Interval, kNarrow)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bruteForce, Interval_Narrow, TemporalIndexMode::Interval, kNarrow)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(indexQuery, Interval_Wide, TemporalIndexMode::Interval, kWide)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bruteForce, Interval_Wide, TemporalIndexMode::Interval, kWide)->Unit(benchmark::kMicrosecond);
