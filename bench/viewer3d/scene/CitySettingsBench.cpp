// Reading a city settings record whose "hiddenSurfaceTypes" holds 1,000,000
// entries (every text twice, the repeats spread over the list), beside
// QJsonDocument::fromJson of the same bytes. The reader parses the bytes
// too, so the ratio is the reader's cost over parsing alone.
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kEntries = 1000000;

const QByteArray& citySettingsBytes()
{
    static const QByteArray bytes = [] {
        QJsonArray types;
        for (int i = 0; i < kEntries; ++i)
            types.append(QStringLiteral("SurfaceType%1").arg(i % (kEntries / 2)));
        const QJsonObject record{{QStringLiteral("axes"), 1}, {QStringLiteral("ellipsoidalMetres"), false},
            {QStringLiteral("lod"), QStringLiteral("2.2")}, {QStringLiteral("planarityToleranceMetres"), 0.05},
            {QStringLiteral("hiddenSurfaceTypes"), types}};
        return QJsonDocument(record).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

void BM_ReadCitySettings(benchmark::State& state)
{
    const QByteArray& bytes = citySettingsBytes();
    for (auto _ : state) {
        const Vantrel3D::CityJsonImportSettings settings
            = Vantrel3D::readCityJsonImportJson(QJsonDocument::fromJson(bytes).object());
        if (settings.hiddenSurfaceTypes.size() != kEntries / 2) {
            std::fprintf(stderr, "unexpected surface type count\n");
            std::abort();
        }
        benchmark::DoNotOptimize(settings.hiddenSurfaceTypes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ReadCitySettings)->Unit(benchmark::kMillisecond);

void BM_QtFromJson(benchmark::State& state)
{
    const QByteArray& bytes = citySettingsBytes();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.object().value(QLatin1String("hiddenSurfaceTypes")).toArray().size() != kEntries) {
            std::fprintf(stderr, "unexpected entry count\n");
            std::abort();
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_QtFromJson)->Unit(benchmark::kMillisecond);

} // namespace
