// DEM level read: readTerrainSampleLevel of a 4096 x 4096 tiled Float32
// GeoTIFF to 1024 x 1024 against one bilinear GDALRasterIOEx of the same band
// to the same size. Both keep their dataset open across iterations and read
// once before timing, so that both run from a warm block cache.
#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainSampleLevel.h"

#include <QDir>
#include <QString>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kLevelDemSize = 4096;
constexpr int kLevelSize = 1024;

const std::string& levelBenchDemFile()
{
    static const std::string path = [] {
        GDALAllRegister();
        const std::string folder = QDir::tempPath().toStdString() + "/vantrel-bench-terrain-level";
        QDir().mkpath(QString::fromStdString(folder));
        const std::string tif = folder + "/dem.tif";
        const char* const options[] = {"TILED=YES", nullptr};
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), kLevelDemSize, kLevelDemSize,
                                          1, GDT_Float32, const_cast<char**>(options));
        if (!dataset) {
            std::fprintf(stderr, "cannot create %s\n", tif.c_str());
            std::exit(1);
        }
        double geoTransform[6] = {600000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
        GDALSetGeoTransform(dataset, geoTransform);
        GDALSetProjection(dataset, "EPSG:32632");
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        std::vector<float> row(static_cast<std::size_t>(kLevelDemSize));
        for (int y = 0; y < kLevelDemSize; ++y) {
            for (int x = 0; x < kLevelDemSize; ++x)
                row[std::size_t(x)] = float(300.0 + 40.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 0.01 * y);
            if (GDALRasterIO(band, GF_Write, 0, y, kLevelDemSize, 1, row.data(), kLevelDemSize, 1, GDT_Float32, 0,
                             0)
                != CE_None)
                std::exit(1);
        }
        GDALClose(dataset);
        return tif;
    }();
    return path;
}

void BM_ReadTerrainSampleLevel(benchmark::State& state)
{
    const auto provider = Vantrel3D::createElevationProvider();
    QString error;
    if (!provider->open(QString::fromStdString(levelBenchDemFile()), 1, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const std::uint64_t budget = 4ull * kLevelSize * kLevelSize;
    Vantrel3D::readTerrainSampleLevel(*provider, QSize(kLevelSize, kLevelSize), budget, [] {});
    for (auto _ : state) {
        const auto level =
            Vantrel3D::readTerrainSampleLevel(*provider, QSize(kLevelSize, kLevelSize), budget, [] {});
        benchmark::DoNotOptimize(level.samples->constData());
    }
}
BENCHMARK(BM_ReadTerrainSampleLevel)->Unit(benchmark::kMillisecond);

void BM_GdalBilinearLevel(benchmark::State& state)
{
    GDALDatasetH dataset = GDALOpen(levelBenchDemFile().c_str(), GA_ReadOnly);
    if (!dataset) {
        state.SkipWithError("open failed");
        return;
    }
    const auto read = [dataset](std::vector<float>& samples) {
        GDALRasterIOExtraArg args;
        INIT_RASTERIO_EXTRA_ARG(args);
        args.eResampleAlg = GRIORA_Bilinear;
        return GDALRasterIOEx(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kLevelDemSize, kLevelDemSize,
                              samples.data(), kLevelSize, kLevelSize, GDT_Float32, 0, 0, &args)
               == CE_None;
    };
    std::vector<float> warm(std::size_t(kLevelSize) * kLevelSize);
    if (!read(warm))
        state.SkipWithError("read failed");
    for (auto _ : state) {
        // A fresh grid each time, as the level read hands out its own.
        std::vector<float> samples(std::size_t(kLevelSize) * kLevelSize);
        if (!read(samples))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(samples.data());
    }
    GDALClose(dataset);
}
BENCHMARK(BM_GdalBilinearLevel)->Unit(benchmark::kMillisecond);

} // namespace
