// Reading 8 families from a city package against reading the whole source
// and cutting the same families out of it: the ratio is what a package saves.
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonPackageReader.h"
#include "viewer3d/city/CityJsonPackageWriter.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include "CityBenchData.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The source is about 20 MB. A package holds at most 32 selected families, so the 2,000-building
// source is packaged for 32 of them and 8 are read back.
struct Fixture {
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("city.json"));
    QString cache = dir.filePath(QStringLiteral("cache"));
    QByteArray text = Vantrel3DBench::generatedCity(2000, 80);
    QJsonObject eight;

    Fixture()
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            std::abort();
        file.close();
        const auto document = Vantrel3D::readCityJson(text, {}, {100000, 1000000});
        QJsonObject selection;
        for (int b = 0; b < 32; ++b) {
            const QString id = QStringLiteral("b%1").arg(b * 61);
            selection.insert(id, QStringLiteral("2"));
            if (b % 4 == 0)
                eight.insert(id, QStringLiteral("2"));
        }
        Vantrel3D::buildCityJsonPackage(
            source, document, Vantrel3D::cityJsonSourceStamp(source), {}, cache, selection);
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_ReadEightFamiliesFromPackage(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto merged = Vantrel3D::readCityJsonPackage(f.source, f.eight, {}, f.cache);
        if (!merged)
            state.SkipWithError("package read failed");
        benchmark::DoNotOptimize(merged);
    }
    state.counters["source_bytes"] = static_cast<double>(f.text.size());
}

void BM_ReadSourceAndScopeEightFamilies(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QFile file(f.source);
        file.open(QIODevice::ReadOnly);
        const auto document = Vantrel3D::readCityJson(file.readAll(), {}, {100000, 1000000});
        auto scoped = Vantrel3D::cityJsonObjectScope(document, {}, {}, false, {}, f.eight, nullptr);
        benchmark::DoNotOptimize(scoped.vertices.data());
    }
}

} // namespace

BENCHMARK(BM_ReadEightFamiliesFromPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSourceAndScopeEightFamilies)->Unit(benchmark::kMillisecond);
