// Ingestion of 100k features (triage, id index, canonical text, SHA-256 chain) beside hashing the
// same canonical texts in a plain loop with QCryptographicHash and with OpenSSL's SHA-256.
#include "analysis/ai/AiQaReviewWorkflow.h"

#include <QCryptographicHash>

#include <openssl/sha.h>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using Vantrel::Analysis::AiQaAuditEvent;
using Vantrel::Analysis::AiQaFeature;
using Vantrel::Analysis::AiQaReviewWorkflow;

constexpr int AiQaFeatureCount = 100000;

// Ids like a detector's, confidences skewed towards high scores, a small polygon as WKB hex.
const QList<AiQaFeature>& aiQaFeatures()
{
    static const QList<AiQaFeature> list = [] {
        std::mt19937 random(222);
        std::gamma_distribution<double> a(5.0, 1.0);
        std::gamma_distribution<double> b(2.0, 1.0);
        const QString polygon = QStringLiteral(
            "0103000000010000000500000000000000000000000000000000000000000000000000F03F000000000000000000000000"
            "0000F03F000000000000F03F0000000000000000000000000000F03F00000000000000000000000000000000");
        QList<AiQaFeature> out;
        out.reserve(AiQaFeatureCount);
        for (int i = 0; i < AiQaFeatureCount; ++i) {
            const double x = a(random);
            AiQaFeature feature;
            feature.featureId = QStringLiteral("building-%1").arg(i, 6, 10, QLatin1Char('0'));
            feature.confidence = x / (x + b(random)); // beta(5, 2)
            feature.geometryWkbHex = polygon;
            feature.provenanceSha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
            out.append(feature);
        }
        return out;
    }();
    return list;
}

const QList<QByteArray>& aiQaCanonicalTexts()
{
    static const QList<QByteArray> texts = [] {
        AiQaReviewWorkflow workflow;
        workflow.ingest(aiQaFeatures(), QStringLiteral("system"));
        QList<QByteArray> out;
        for (const AiQaAuditEvent& event : workflow.auditTrail())
            out.append(Vantrel::Analysis::AiQaAuditChain::canonicalText(event));
        return out;
    }();
    return texts;
}

void BM_AiQaIngest(benchmark::State& state)
{
    const QList<AiQaFeature>& features = aiQaFeatures();
    for (auto _ : state) {
        AiQaReviewWorkflow workflow;
        workflow.ingest(features, QStringLiteral("system"));
        benchmark::DoNotOptimize(workflow.auditTrail().constLast().hash.constData());
        state.PauseTiming(); // the workflow's release is not ingestion
        { AiQaReviewWorkflow released = std::move(workflow); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * features.size());
}
BENCHMARK(BM_AiQaIngest)->Unit(benchmark::kMillisecond);

void BM_AiQaQtSha256Loop(benchmark::State& state)
{
    const QList<QByteArray>& texts = aiQaCanonicalTexts();
    for (auto _ : state) {
        for (const QByteArray& text : texts) {
            const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
            benchmark::DoNotOptimize(digest.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_AiQaQtSha256Loop)->Unit(benchmark::kMillisecond);

void BM_AiQaOpenSslSha256Loop(benchmark::State& state)
{
    const QList<QByteArray>& texts = aiQaCanonicalTexts();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        for (const QByteArray& text : texts) {
            SHA256(reinterpret_cast<const unsigned char*>(text.constData()), static_cast<size_t>(text.size()), digest);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_AiQaOpenSslSha256Loop)->Unit(benchmark::kMillisecond);

} // namespace
