// readCityJson against a bare QJsonDocument parse of the same bytes: the
// ratio is the price of the checks, the transform and the notes.
#include "viewer3d/city/CityJsonReader.h"

#include "CityBenchData.h"

#include <QFile>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const QByteArray& city()
{
    static const QByteArray bytes = [] {
        QByteArray text = Vantrel3DBench::generatedCity(2000, 40);
        // Leaves the file for the Python peer script when asked to.
        if (const char* path = std::getenv("VANTREL_BENCH_CITY_OUT")) {
            QFile file(QString::fromLocal8Bit(path));
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
        }
        return text;
    }();
    return bytes;
}

void BM_ReadCityJson(benchmark::State& state)
{
    const QByteArray& text = city();
    for (auto _ : state) {
        auto document = Vantrel3D::readCityJson(text, {}, Vantrel3D::CityJsonInstanceLimits {100000, 1000000});
        benchmark::DoNotOptimize(document.vertices.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

void BM_QJsonDocumentFromJson(benchmark::State& state)
{
    const QByteArray& text = city();
    for (auto _ : state) {
        auto document = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(document.isObject());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

} // namespace

BENCHMARK(BM_ReadCityJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMillisecond);
