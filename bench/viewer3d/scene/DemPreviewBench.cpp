// DEM preview: loadDem on a 4096 x 4096 Float32 GeoTIFF against the bare
// bilinear GDALRasterIOEx read of the same file to 256 x 256 (open, read,
// close), which is the work the preview cannot avoid.
#include "viewer3d/scene/DemPreview.h"
#include "viewer3d/scene/TerrainMesh.h"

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

constexpr int kDemSize = 4096;
constexpr int kPreviewSize = 256;

const std::string& benchDemFile()
{
    static const std::string path = [] {
        GDALAllRegister();
        const std::string folder = QDir::tempPath().toStdString() + "/vantrel-bench-dem-preview";
        QDir().mkpath(QString::fromStdString(folder));
        const std::string tif = folder + "/dem.tif";
        const char* const options[] = {"TILED=YES", nullptr};
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), kDemSize, kDemSize, 1,
                                          GDT_Float32, const_cast<char**>(options));
        if (!dataset) {
            std::fprintf(stderr, "cannot create %s\n", tif.c_str());
            std::exit(1);
        }
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        std::vector<float> row(static_cast<std::size_t>(kDemSize));
        for (int y = 0; y < kDemSize; ++y) {
            for (int x = 0; x < kDemSize; ++x)
                row[std::size_t(x)] = float(300.0 + 40.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 0.01 * y);
            if (GDALRasterIO(band, GF_Write, 0, y, kDemSize, 1, row.data(), kDemSize, 1, GDT_Float32, 0, 0)
                != CE_None)
                std::exit(1);
        }
        GDALClose(dataset);
        return tif;
    }();
    return path;
}

void BM_LoadDemPreview(benchmark::State& state)
{
    const QString path = QString::fromStdString(benchDemFile());
    for (auto _ : state) {
        Vantrel3D::TerrainMesh mesh;
        QString description;
        QString error;
        if (!Vantrel3D::loadDem(path, mesh, description, error))
            state.SkipWithError(error.toStdString().c_str());
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
}
BENCHMARK(BM_LoadDemPreview)->Unit(benchmark::kMillisecond);

void BM_GdalBilinearRead(benchmark::State& state)
{
    const std::string path = benchDemFile();
    std::vector<float> samples(std::size_t(kPreviewSize) * kPreviewSize);
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
        GDALRasterIOExtraArg args;
        INIT_RASTERIO_EXTRA_ARG(args);
        args.eResampleAlg = GRIORA_Bilinear;
        if (GDALRasterIOEx(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kDemSize, kDemSize, samples.data(),
                           kPreviewSize, kPreviewSize, GDT_Float32, 0, 0, &args)
            != CE_None)
            state.SkipWithError("read failed");
        GDALClose(dataset);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_GdalBilinearRead)->Unit(benchmark::kMillisecond);

} // namespace
