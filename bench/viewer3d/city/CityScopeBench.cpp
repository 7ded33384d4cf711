// Cutting one family out of a 2,000-building document against a full
// serialise-and-read round trip of the same document. city_reader_cjio.py
// with --subset times cjio's subset by id on the same file.
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonReader.h"

#include "CityBenchData.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const Vantrel3D::CityJsonDocument& document()
{
    static const Vantrel3D::CityJsonDocument instance = [] {
        const QByteArray text = Vantrel3DBench::generatedCity(2000, 40);
        // Leaves the file for the Python peer script when asked to.
        if (const char* path = std::getenv("VANTREL_BENCH_CITY_OUT")) {
            QFile file(QString::fromLocal8Bit(path));
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
        }
        return Vantrel3D::readCityJson(text, {}, {100000, 1000000});
    }();
    return instance;
}

void BM_ScopeOneFamily(benchmark::State& state)
{
    const auto& source = document();
    for (auto _ : state) {
        auto part = Vantrel3D::cityJsonObjectScope(
            source, QStringLiteral("b977"), QStringLiteral("2"), false, {}, {}, nullptr);
        benchmark::DoNotOptimize(part.vertices.data());
    }
}

void BM_FullRoundTrip(benchmark::State& state)
{
    const auto& source = document();
    for (auto _ : state) {
        auto again = Vantrel3D::readCityJsonText(Vantrel3D::cityJsonDocumentBytes(source, {}), {}, {100000, 1000000},
            Vantrel3D::CityJsonVertexText::Payload);
        benchmark::DoNotOptimize(again.vertices.data());
    }
}

} // namespace

BENCHMARK(BM_ScopeOneFamily)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRoundTrip)->Unit(benchmark::kMillisecond);
