// SpatialEmbeddingIndex on 10^6 seeded records (64 dimensions, 16 signature
// bits) against an exhaustive cosine scan and, when available, faiss IndexLSH:
// query latency, and recall@10 against the exhaustive ranking reported as a
// counter. Records are drawn around 4096 cluster centres (as embeddings of
// real tiles cluster by land use); queries are new draws around random centres.
// Every record passes the CRS and extent filters, so only similarity decides.
#include "core/services/semantic/SpatialEmbeddingIndex.h"

#include <benchmark/benchmark.h>

#ifdef VANTREL_BENCH_FAISS
#include <faiss/IndexLSH.h>
#include <omp.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Vantrel::Core::Semantic;
using Vantrel::Core::Shapes::GisExtent;

namespace {

constexpr int kRecords = 1000000;
constexpr int kDimensions = 64;
constexpr int kBits = 16;
constexpr int kClusters = 4096;
constexpr int kQueries = 100;
constexpr int kTop = 10;

struct Data
{
    std::vector<float> vectors; // row-major, kRecords x kDimensions
    std::vector<std::vector<float>> queries;
    std::vector<std::vector<int>> truth; // exhaustive top-10 per query
    std::unique_ptr<SpatialEmbeddingIndex> index;
};

std::vector<int> exhaustiveTop(const std::vector<float>& vectors, const std::vector<float>& query, int top)
{
    double queryNorm = 0.0;
    for (const float v : query)
        queryNorm += double(v) * double(v);
    queryNorm = std::sqrt(queryNorm);
    std::vector<std::pair<double, int>> best;
    best.reserve(top + 1);
    for (int n = 0; n < kRecords; ++n) {
        const float* row = vectors.data() + std::size_t(n) * kDimensions;
        double dot = 0.0;
        double norm = 0.0;
        for (int j = 0; j < kDimensions; ++j) {
            dot += double(row[j]) * double(query[j]);
            norm += double(row[j]) * double(row[j]);
        }
        const double similarity = dot / (queryNorm * std::sqrt(norm));
        if (int(best.size()) < top || similarity > best.back().first) {
            best.emplace_back(similarity, n);
            std::sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            if (int(best.size()) > top)
                best.pop_back();
        }
    }
    std::vector<int> ids;
    for (const auto& [similarity, n] : best)
        ids.push_back(n);
    return ids;
}

const Data& data()
{
    static const Data instance = [] {
        std::mt19937_64 random(4106);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        std::uniform_int_distribution<int> cluster(0, kClusters - 1);
        std::uniform_real_distribution<double> lon(-179.0, 179.0);
        std::uniform_real_distribution<double> lat(-89.0, 89.0);
        std::vector<float> centres(std::size_t(kClusters) * kDimensions);
        for (float& v : centres)
            v = gauss(random);
        const auto draw = [&](std::vector<float>& out, std::size_t offset) {
            const float* centre = centres.data() + std::size_t(cluster(random)) * kDimensions;
            for (int j = 0; j < kDimensions; ++j)
                out[offset + j] = centre[j] + 0.35f * gauss(random);
        };

        Data d;
        d.vectors.resize(std::size_t(kRecords) * kDimensions);
        d.index = std::make_unique<SpatialEmbeddingIndex>(kDimensions, kBits);
        const QString crs = QStringLiteral("EPSG:4326");
        for (int n = 0; n < kRecords; ++n) {
            draw(d.vectors, std::size_t(n) * kDimensions);
            SpatialEmbeddingRecord record;
            record.id = QString::number(n);
            record.embedding = QList<float>(d.vectors.begin() + std::ptrdiff_t(n) * kDimensions,
                                            d.vectors.begin() + std::ptrdiff_t(n + 1) * kDimensions);
            const double x = lon(random);
            const double y = lat(random);
            record.extent = GisExtent(x, y, x + 0.5, y + 0.5);
            record.crs = crs;
            d.index->add(std::move(record));
        }
        for (int q = 0; q < kQueries; ++q) {
            std::vector<float> query(kDimensions);
            draw(query, 0);
            d.truth.push_back(exhaustiveTop(d.vectors, query, kTop));
            d.queries.push_back(std::move(query));
        }
        return d;
    }();
    return instance;
}

SpatialEmbeddingQuery queryFor(const std::vector<float>& embedding, std::int64_t budget)
{
    SpatialEmbeddingQuery query;
    query.embedding = QList<float>(embedding.begin(), embedding.end());
    query.extent = GisExtent(-180, -90, 180, 90);
    query.crs = QStringLiteral("EPSG:4326");
    query.maximumResults = kTop;
    query.candidateBudget = budget;
    return query;
}

double recallOf(const std::vector<std::vector<int>>& found)
{
    const Data& d = data();
    std::int64_t hits = 0;
    for (std::size_t q = 0; q < found.size(); ++q) {
        const std::set<int> truth(d.truth[q].begin(), d.truth[q].end());
        for (const int n : found[q])
            hits += truth.count(n);
    }
    return double(hits) / double(found.size() * kTop);
}

void BM_Index(benchmark::State& state)
{
    const Data& d = data();
    const std::int64_t budget = state.range(0);
    std::vector<SpatialEmbeddingQuery> queries;
    for (const auto& q : d.queries)
        queries.push_back(queryFor(q, budget));
    std::vector<std::vector<int>> found(queries.size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
        for (const SpatialEmbeddingMatch& match : d.index->query(queries[q]).matches)
            found[q].push_back(match.id.toInt());
    }
    std::size_t q = 0;
    for (auto _ : state) {
        const SpatialEmbeddingQueryResult result = d.index->query(queries[q++ % queries.size()]);
        benchmark::DoNotOptimize(result.matches.constData());
    }
    state.counters["recall@10"] = recallOf(found);
}

void BM_ExhaustiveScan(benchmark::State& state)
{
    const Data& d = data();
    std::size_t q = 0;
    for (auto _ : state) {
        const std::vector<int> top = exhaustiveTop(d.vectors, d.queries[q++ % d.queries.size()], kTop);
        benchmark::DoNotOptimize(top.data());
    }
    state.counters["recall@10"] = 1.0;
}

#ifdef VANTREL_BENCH_FAISS
// faiss ranks by the Hamming distance of its codes alone, scanning every code.
void BM_FaissIndexLSH(benchmark::State& state)
{
    const Data& d = data();
    omp_set_num_threads(1);
    faiss::IndexLSH lsh(kDimensions, int(state.range(0)), true, false);
    lsh.train(100000, d.vectors.data());
    lsh.add(kRecords, d.vectors.data());
    std::vector<float> distances(kTop);
    std::vector<faiss::Index::idx_t> labels(kTop);
    std::vector<std::vector<int>> found(d.queries.size());
    for (std::size_t q = 0; q < d.queries.size(); ++q) {
        lsh.search(1, d.queries[q].data(), kTop, distances.data(), labels.data());
        found[q].assign(labels.begin(), labels.end());
    }
    std::size_t q = 0;
    for (auto _ : state) {
        lsh.search(1, d.queries[q++ % d.queries.size()].data(), kTop, distances.data(), labels.data());
        benchmark::DoNotOptimize(labels.data());
    }
    state.counters["recall@10"] = recallOf(found);
}
#endif

} // namespace

// 256 is the default budget; the larger budgets show the recall it buys.
BENCHMARK(BM_Index)->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExhaustiveScan)->Unit(benchmark::kMicrosecond);
#ifdef VANTREL_BENCH_FAISS
BENCHMARK(BM_FaissIndexLSH)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
#endif
