// AiVlmCatalogPrototype::query in search mode over 10,000 items, against a plain reference
// loop in the same binary that lower-cases, splits and counts once per item and then sorts.
// The prototype recomputes relevance from the texts at every comparison of its ordering,
// so the ratio shows what that costs.
#include "ai/vision/AiVlmCatalogPrototype.h"

#include <QRegularExpression>
#include <QSet>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kVlmItems = 10000;
const QString kVlmQuery = QStringLiteral("Flooded roads near the river bridge");

const QStringList& vlmWords()
{
    static const QStringList words{
        QStringLiteral("flooded"), QStringLiteral("roads"),    QStringLiteral("river"),  QStringLiteral("bridge"),
        QStringLiteral("harbour"), QStringLiteral("ships"),    QStringLiteral("wheat"),  QStringLiteral("fields"),
        QStringLiteral("forest"),  QStringLiteral("clearing"), QStringLiteral("tents"),  QStringLiteral("camp"),
        QStringLiteral("urban"),   QStringLiteral("roofs"),    QStringLiteral("solar"),  QStringLiteral("panels"),
        QStringLiteral("snow"),    QStringLiteral("glacier"),  QStringLiteral("dunes"),  QStringLiteral("airport"),
        QStringLiteral("runway"),  QStringLiteral("parking"),  QStringLiteral("cars"),   QStringLiteral("quarry"),
    };
    return words;
}

// Seeded captions of 4-12 words, 0-4 tags and 0-2 questions per item.
QList<AiVlmCatalogItem> vlmBenchItems()
{
    std::mt19937 random(20240611u);
    const QStringList& words = vlmWords();
    std::uniform_int_distribution<int> word(0, static_cast<int>(words.size()) - 1);
    std::uniform_int_distribution<int> captionLength(4, 12);
    std::uniform_int_distribution<int> few(0, 4);
    QList<AiVlmCatalogItem> items;
    items.reserve(kVlmItems);
    for (int i = 0; i < kVlmItems; ++i) {
        AiVlmCatalogItem item;
        item.itemId = QStringLiteral("scene-%1").arg(i, 5, 10, QLatin1Char('0'));
        item.crs = QStringLiteral("EPSG:32632");
        item.extent.maximumX = 1000;
        item.extent.maximumY = 1000;
        QStringList caption;
        for (int w = captionLength(random); w > 0; --w)
            caption.append(words[word(random)]);
        caption.first()[0] = caption.first()[0].toUpper();
        item.caption = caption.join(QLatin1Char(' ')) + QLatin1Char('.');
        for (int t = few(random); t > 0; --t)
            item.tags.append(words[word(random)]);
        for (int q = few(random) / 2; q > 0; --q)
            item.questionAnswers.insert(QStringLiteral("Is there %1?").arg(words[word(random)]), QStringLiteral("yes"));
        items.append(item);
    }
    return items;
}

const QList<AiVlmCatalogItem>& vlmBenchCatalogItems()
{
    static const QList<AiVlmCatalogItem> items = vlmBenchItems();
    return items;
}

// Lower-case, split, count: each item's relevance once, then the same ordering and limit.
QStringList vlmReferenceSearch(const QList<AiVlmCatalogItem>& items, const QString& text, int limit)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    const auto split = [](const QString& value) {
        QStringList kept;
        for (const QString& part : value.toLower().split(separators, Qt::SkipEmptyParts))
            if (part.size() >= 2 && !kept.contains(part))
                kept.append(part);
        return kept;
    };
    const QStringList query = split(text);
    std::vector<std::pair<double, const AiVlmCatalogItem*>> scored;
    scored.reserve(static_cast<size_t>(items.size()));
    for (const AiVlmCatalogItem& item : items) {
        const QStringList words = split(item.itemId + QLatin1Char(' ') + item.caption + QLatin1Char(' ')
                                        + item.tags.join(QLatin1Char(' ')) + QLatin1Char(' ')
                                        + item.questionAnswers.keys().join(QLatin1Char(' ')));
        const auto found = std::count_if(query.cbegin(), query.cend(), [&words](const QString& w) { return words.contains(w); });
        const double relevance = query.isEmpty() ? 0.0 : static_cast<double>(found) / query.size();
        if (relevance > 0.0)
            scored.emplace_back(relevance, &item);
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second->itemId < b.second->itemId;
    });
    QStringList ids;
    for (const auto& entry : scored) {
        ids.append(entry.second->itemId);
        if (ids.size() >= limit)
            break;
    }
    return ids;
}

void BM_VlmCatalogQuerySearch(benchmark::State& state)
{
    const AiVlmCatalogPrototype catalog(vlmBenchCatalogItems());
    AiVlmQueryRequest request;
    request.text = kVlmQuery;
    for (auto _ : state) {
        const QList<AiVlmQueryResult> results = catalog.query(request);
        benchmark::DoNotOptimize(results.constData());
    }
    state.SetItemsProcessed(state.iterations() * kVlmItems);
}

void BM_VlmReferenceLoopSearch(benchmark::State& state)
{
    const QList<AiVlmCatalogItem>& items = vlmBenchCatalogItems();
    // Same answer as the prototype, checked once before timing.
    AiVlmQueryRequest request;
    request.text = kVlmQuery;
    QStringList expected;
    for (const AiVlmQueryResult& result : AiVlmCatalogPrototype(items).query(request))
        expected.append(result.itemId);
    if (vlmReferenceSearch(items, kVlmQuery, 5) != expected) {
        state.SkipWithError("reference loop and prototype disagree");
        return;
    }
    for (auto _ : state) {
        const QStringList ids = vlmReferenceSearch(items, kVlmQuery, 5);
        benchmark::DoNotOptimize(ids.constData());
    }
    state.SetItemsProcessed(state.iterations() * kVlmItems);
}

} // namespace

BENCHMARK(BM_VlmCatalogQuerySearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VlmReferenceLoopSearch)->Unit(benchmark::kMillisecond);
