// A 4096 x 4096 RGB window to the SAM3 pixel tensor: prepareSamRaster + samPixelValues against
// GDAL's own bilinear read of the same window into 1008 x 1008.
#include "ai/vision/SamPreparedRaster.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Vantrel::AI;

namespace {

struct SamRasterBenchFixture
{
    QTemporaryDir dir;
    QString path;

    SamRasterBenchFixture()
    {
        GDALAllRegister();
        path = dir.filePath(QStringLiteral("window.tif"));
        const char* options[] = {"TILED=YES", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 4096, 4096, 3, GDT_Byte,
                                     const_cast<char**>(options));
        if (!ds)
            std::abort();
        std::vector<unsigned char> row(4096);
        std::uint32_t state = 12345;
        const GDALColorInterp tags[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
        for (int b = 1; b <= 3; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(ds, b);
            GDALSetRasterColorInterpretation(band, tags[b - 1]);
            for (int y = 0; y < 4096; ++y) {
                // Smooth gradients with a little seeded noise, like imagery.
                for (int x = 0; x < 4096; ++x) {
                    state = state * 1664525u + 1013904223u;
                    row[std::size_t(x)] = static_cast<unsigned char>(((x + y * b) >> 4) + (state >> 29));
                }
                if (GDALRasterIO(band, GF_Write, 0, y, 4096, 1, row.data(), 4096, 1, GDT_Byte, 0, 0) != CE_None)
                    std::abort();
            }
        }
        GDALClose(ds);
    }
};

SamRasterBenchFixture& samRasterBenchFixture()
{
    static SamRasterBenchFixture fixture;
    return fixture;
}

void BM_SamPrepareAndPixelValues(benchmark::State& state)
{
    const QString path = samRasterBenchFixture().path;
    for (auto _ : state) {
        const SamPreparedRaster raster = prepareSamRaster(path, 67108864, AiSamRasterOptions(), nullptr, 0, 0);
        benchmark::DoNotOptimize(samPixelValues(raster, {}));
    }
}
BENCHMARK(BM_SamPrepareAndPixelValues)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamGdalBilinearPeer(benchmark::State& state)
{
    const QString path = samRasterBenchFixture().path;
    std::vector<float> tensor(std::size_t(3) * 1008 * 1008);
    for (auto _ : state) {
        GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                                     nullptr);
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        extra.eResampleAlg = GRIORA_Bilinear;
        int bands[] = {1, 2, 3};
        if (GDALDatasetRasterIOEx(ds, GF_Read, 0, 0, 4096, 4096, tensor.data(), 1008, 1008, GDT_Float32, 3, bands, 0,
                                  0, 0, &extra)
            != CE_None)
            std::abort();
        GDALClose(ds);
        benchmark::DoNotOptimize(tensor.data());
    }
}
BENCHMARK(BM_SamGdalBilinearPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
