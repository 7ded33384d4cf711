// readCityJson against a bare QJsonDocument parse of the same bytes plus a
// walk of every vertex, for a 10 MB and a 50 MB city: the ratio is the price
// of the checks, the transform and the notes. Each side runs once untimed
// first, so that neither pays for growing a cold heap.
#include "viewer3d/city/CityJsonReader.h"

#include "CityBenchData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

namespace {

// 40-gon prisms: 2,000 buildings make about 10 MB, 10,000 about 50 MB.
const QByteArray& city(int buildings)
{
    static std::map<int, QByteArray> cities;
    auto found = cities.find(buildings);
    if (found != cities.end())
        return found->second;
    QByteArray text = Vantrel3DBench::generatedCity(buildings, 40);
    // Leaves the 10 MB file for the Python peer script when asked to.
    if (const char* path = std::getenv("VANTREL_BENCH_CITY_OUT"); path && buildings == 2000) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    return cities.emplace(buildings, std::move(text)).first->second;
}

std::size_t readCity(const QByteArray& text)
{
    auto document = Vantrel3D::readCityJson(text, {}, Vantrel3D::CityJsonInstanceLimits {100000, 1000000});
    return document.vertices.size();
}

// The peer: parse, then read every vertex's three numbers as doubles.
std::size_t parseAndWalk(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonArray vertices = document.object().value(QLatin1String("vertices")).toArray();
    double sum = 0.0;
    for (const QJsonValue& vertex : vertices) {
        const QJsonArray xyz = vertex.toArray();
        for (const QJsonValue& c : xyz)
            sum += c.toDouble();
    }
    benchmark::DoNotOptimize(sum);
    return static_cast<std::size_t>(vertices.size());
}

void BM_ReadCityJson(benchmark::State& state)
{
    const QByteArray& text = city(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(readCity(text));
    for (auto _ : state)
        benchmark::DoNotOptimize(readCity(text));
    state.counters["MB"] = text.size() / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

void BM_QJsonDocumentFromJsonWalk(benchmark::State& state)
{
    const QByteArray& text = city(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(parseAndWalk(text));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAndWalk(text));
    state.counters["MB"] = text.size() / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

} // namespace

BENCHMARK(BM_ReadCityJson)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocumentFromJsonWalk)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
