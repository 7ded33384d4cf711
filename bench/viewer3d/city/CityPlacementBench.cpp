// placeCityJson of a generated 2,000-building LoD 2 city (UTM 32N, 12-gon
// prisms) against readCityJson of the same file: the ratio is the price of
// placement relative to reading.
#include "CityBenchData.h"

#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using namespace Vantrel3D;

const QByteArray& cityBytes()
{
    static const QByteArray bytes = [] {
        QByteArray text = Vantrel3DBench::generatedCity(2000, 12);
        text.replace("EPSG/0/25832", "EPSG/0/32632");
        // The cjio peer script times the same bytes.
        const QByteArray out = qgetenv("VANTREL_BENCH_CITY_OUT");
        if (!out.isEmpty()) {
            QFile file(QString::fromLocal8Bit(out));
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
        }
        return text;
    }();
    return bytes;
}

void ReadCityJson(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readCityJson(cityBytes(), {}, {}).vertices.size());
}

void PlaceCityJson(benchmark::State& state)
{
    const CityJsonDocument document = readCityJson(cityBytes(), {}, {});
    const HorizontalTransform utm(QStringLiteral("EPSG:32632"));
    auto reference = std::make_shared<SceneReference>(utm.toWgs84(500900.0, 5400900.0, 0.0));
    reference->terrainHeight.datum = HeightDatum::Ellipsoidal;
    reference->renderScale = 0.005; // the 1.8 km grid within +-20 render units
    CityJsonImportSettings settings;
    settings.axes = 1;
    settings.lod = QStringLiteral("2");
    settings.ellipsoidalMetres = true;
    std::size_t vertices = 0;
    for (auto _ : state) {
        const auto model = placeCityJson(document, QStringLiteral("city.json"), reference, settings, {}, nullptr);
        vertices = model->vertices.size();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["renderVertices"] = static_cast<double>(vertices);
}

} // namespace

BENCHMARK(ReadCityJson)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaceCityJson)->Unit(benchmark::kMillisecond);
