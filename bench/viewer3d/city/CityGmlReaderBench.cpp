// readCityGml against OGR's GML driver reading every feature of the same
// file (GDALOpenEx + GetNextFeature loop) in one binary.
#include "viewer3d/city/CityGmlFileReader.h"

#include "CityGmlBenchData.h"

#include <QDir>
#include <QFile>

#include <gdal.h>
#include <ogr_api.h>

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
    for (auto _ : state) {
        const Vantrel3D::CityGmlDocument document = Vantrel3D::readCityGml(bytes, {});
        benchmark::DoNotOptimize(document.surfaces.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

void BM_OgrGmlDriver(benchmark::State& state)
{
    GDALAllRegister();
    const char* const drivers[] = {"GML", nullptr};
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpenEx(cityPath().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
        std::int64_t features = 0;
        for (int i = 0; dataset != nullptr && i < GDALDatasetGetLayerCount(dataset); ++i) {
            OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                ++features;
                OGR_F_Destroy(feature);
            }
        }
        if (dataset != nullptr)
            GDALClose(dataset);
        benchmark::DoNotOptimize(features);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * city().size());
}

} // namespace

BENCHMARK(BM_ReadCityGml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OgrGmlDriver)->Unit(benchmark::kMillisecond);
