// A disk-part hit for one family against the rebuild path of the same
// request (source read and parse, then the scope cut).
#include "viewer3d/city/CityJsonDiskPart.h"
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonReader.h"

#include "CityBenchData.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("city.json"));
    QString cache = dir.filePath(QStringLiteral("cache"));

    Fixture()
    {
        const QByteArray text = Vantrel3DBench::generatedCity(2000, 80);
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            std::abort();
        file.close();
        Vantrel3D::CityJsonDiskReadStats stats;
        Vantrel3D::readCityJsonDiskPart(source, QStringLiteral("b977"), QStringLiteral("2"), false, {}, {}, &stats, cache);
        if (!stats.written)
            std::abort();
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_DiskPartHit(benchmark::State& state)
{
    Fixture& f = fixture();
    Vantrel3D::CityJsonDiskReadStats stats;
    for (auto _ : state) {
        auto part = Vantrel3D::readCityJsonDiskPart(
            f.source, QStringLiteral("b977"), QStringLiteral("2"), false, {}, {}, &stats, f.cache);
        if (!stats.hit)
            state.SkipWithError("no disk part hit");
        benchmark::DoNotOptimize(part.vertices.data());
    }
}

void BM_SourceParseAndScope(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QFile file(f.source);
        file.open(QIODevice::ReadOnly);
        const auto document = Vantrel3D::readCityJson(file.readAll(), {}, {100000, 1000000});
        auto part = Vantrel3D::cityJsonObjectScope(document, QStringLiteral("b977"), QStringLiteral("2"), false, {}, {}, nullptr);
        benchmark::DoNotOptimize(part.vertices.data());
    }
}

} // namespace

BENCHMARK(BM_DiskPartHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceParseAndScope)->Unit(benchmark::kMillisecond);
