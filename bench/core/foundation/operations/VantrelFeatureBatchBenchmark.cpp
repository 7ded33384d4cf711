// The batch's JSON form against Qt's JSON parser and writer alone on the same text,
// which is the floor of what the C functions do.
#include "core/foundation/operations/VantrelFeatureBatch.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <random>
#include <string>
#include <vector>

namespace {

// A batch of an id column, a measured double column and a WKT point column.
QByteArray generatedBatchJson(int rows)
{
    std::mt19937 random(20240611);
    std::lognormal_distribution<double> measure(2.0, 0.75);
    std::uniform_real_distribution<double> coordinate(-180.0, 180.0);
    QJsonArray ids;
    QJsonArray measures;
    QJsonArray points;
    for (int i = 0; i < rows; ++i) {
        ids.append(i);
        measures.append(measure(random));
        points.append(QStringLiteral("POINT (%1 %2)").arg(coordinate(random)).arg(coordinate(random) / 2));
    }
    auto column = [](const char* name, int type, const QJsonArray& values) {
        return QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("values"), values}};
    };
    const QJsonObject root{
        {QStringLiteral("crs"), QStringLiteral("EPSG:4326")},
        {QStringLiteral("geometryColumn"), QStringLiteral("geom")},
        {QStringLiteral("columns"),
         QJsonArray{column("id", 2, ids), column("measure", 3, measures), column("geom", 4, points)}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::wstring wideText(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8).toStdWString();
}

} // namespace

static void BM_Peer_QJsonParse(benchmark::State& state)
{
    const std::wstring text = wideText(generatedBatchJson(int(state.range(0))));
    for (auto _ : state) {
        const QByteArray utf8 = QString::fromWCharArray(text.c_str()).toUtf8();
        benchmark::DoNotOptimize(QJsonDocument::fromJson(utf8).object());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Peer_QJsonParse)->Arg(1000)->Arg(100000);

static void BM_FeatureBatch_FromJson(benchmark::State& state)
{
    const std::wstring text = wideText(generatedBatchJson(int(state.range(0))));
    for (auto _ : state) {
        VantrelFeatureBatch* batch = VantrelFeatureBatch_FromJson(text.c_str());
        benchmark::DoNotOptimize(batch);
        VantrelFeatureBatch_Destroy(batch);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FeatureBatch_FromJson)->Arg(1000)->Arg(100000);

static void BM_Peer_QJsonWrite(benchmark::State& state)
{
    const QJsonDocument document = QJsonDocument::fromJson(generatedBatchJson(int(state.range(0))));
    std::vector<wchar_t> buffer;
    for (auto _ : state) {
        const QString text = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
        buffer.resize(size_t(text.size()) + 1);
        benchmark::DoNotOptimize(text.toWCharArray(buffer.data()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Peer_QJsonWrite)->Arg(1000)->Arg(100000);

static void BM_FeatureBatch_ToJson(benchmark::State& state)
{
    VantrelFeatureBatch* batch = VantrelFeatureBatch_FromJson(wideText(generatedBatchJson(int(state.range(0)))).c_str());
    std::vector<wchar_t> buffer(size_t(VantrelFeatureBatch_ToJson(batch, nullptr, 0)) + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(VantrelFeatureBatch_ToJson(batch, buffer.data(), int(buffer.size())));
    VantrelFeatureBatch_Destroy(batch);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FeatureBatch_ToJson)->Arg(1000)->Arg(100000);
