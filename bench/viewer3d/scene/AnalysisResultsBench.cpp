// Saved analysis results: validateAnalysisResults over 32 maximal records
// (4 MiB of compact JSON: longest texts in three-byte UTF-8, 64 points,
// 65 x 65 viewsheds, 1024-sample profiles) beside QJsonDocument::fromJson of
// the same bytes, the parse every project read pays anyway.
#include "AnalysisBenchData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>

namespace {

using AnalysisBench::analysisBenchBytes;

void BM_ValidateAnalysisResults(benchmark::State& state)
{
    const QJsonArray results = QJsonDocument::fromJson(analysisBenchBytes()).array();
    for (auto _ : state) {
        Vantrel3D::validateAnalysisResults(results);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * analysisBenchBytes().size());
}
BENCHMARK(BM_ValidateAnalysisResults)->Unit(benchmark::kMillisecond);

void BM_QJsonDocumentFromJson(benchmark::State& state)
{
    const QByteArray& bytes = analysisBenchBytes();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMillisecond);

} // namespace
