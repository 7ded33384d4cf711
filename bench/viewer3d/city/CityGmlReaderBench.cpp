// readCityGml against a bare QXmlStreamReader token pass over the same bytes
// and against OGR's GML driver reading every feature of the same file
// (GDALOpenEx + GetNextFeature loop) in one binary. Each side runs once
// untimed first, so that neither pays for growing a cold heap.
#include "viewer3d/city/CityGmlFileReader.h"

#include "CityGmlBenchData.h"
#include "OgrFeatureLoop.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

const QByteArray& city()
{
    static const QByteArray bytes = Vantrel3DBench::generatedCityGml(2800);
    return bytes;
}

const QByteArray& cityPath()
{
    static const QByteArray path = [] {
        const QString file = QDir::temp().filePath(QStringLiteral("vantrel_bench_citygml_reader.gml"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(city());
        return file.toLocal8Bit();
    }();
    return path;
}

void BM_ReadCityGml(benchmark::State& state)
{
    const QByteArray& bytes = city();
    benchmark::DoNotOptimize(Vantrel3D::readCityGml(bytes, {}).surfaces.size());
    for (auto _ : state) {
        const Vantrel3D::CityGmlDocument document = Vantrel3D::readCityGml(bytes, {});
        benchmark::DoNotOptimize(document.surfaces.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

void BM_QXmlStreamReaderPass(benchmark::State& state)
{
    const QByteArray& bytes = city();
    benchmark::DoNotOptimize(Vantrel3DBench::xmlTokenPass(bytes));
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3DBench::xmlTokenPass(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

void BM_OgrGmlDriver(benchmark::State& state)
{
    benchmark::DoNotOptimize(Vantrel3DBench::readAllOgrFeatures(cityPath().constData(), "GML"));
    for (auto _ : state) {
        const std::int64_t features = Vantrel3DBench::readAllOgrFeatures(cityPath().constData(), "GML");
        benchmark::DoNotOptimize(features);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * city().size());
}

} // namespace

BENCHMARK(BM_ReadCityGml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QXmlStreamReaderPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OgrGmlDriver)->Unit(benchmark::kMillisecond);
