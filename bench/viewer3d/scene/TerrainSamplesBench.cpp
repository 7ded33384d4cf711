// Terrain samples: readTerrainSource of a 1024 x 1024 lattice from a 4096 x
// 4096 tiled Float32 GeoTIFF (blocks of 128, margin 2) beside one bilinear
// GDALRasterIOEx of the whole lattice; and 1,000,000 geoid undulations from
// GeoidGrid::undulationAt beside PROJ's proj_trans_generic with vgridshift
// over the same grid.
#include "viewer3d/scene/GeoidGrid.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainSourceRead.h"

#include <QDir>
#include <QString>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSamplesDemSize = 4096;
constexpr int kSamplesLattice = 1024;
constexpr int kSamplesPoints = 1000000;

std::string samplesFolder()
{
    const std::string folder = QDir::tempPath().toStdString() + "/vantrel-bench-terrain-samples";
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

bool samplesWriteRaster(const std::string& path, int width, int height, const double* geoTransform, const char* srs,
                        double (*value)(int, int))
{
    const char* const options[] = {"TILED=YES", nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, 1, GDT_Float32,
                                      const_cast<char**>(options));
    if (!dataset)
        return false;
    double transform[6];
    std::copy(geoTransform, geoTransform + 6, transform);
    GDALSetGeoTransform(dataset, transform);
    GDALSetProjection(dataset, srs);
    std::vector<float> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] = float(value(x, y));
        ok = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, y, width, 1, row.data(), width, 1,
                          GDT_Float32, 0, 0)
             == CE_None;
    }
    GDALClose(dataset);
    return ok;
}

const std::string& samplesDem()
{
    static const std::string path = [] {
        GDALAllRegister();
        const std::string tif = samplesFolder() + "/dem.tif";
        const double transform[6] = {600000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
        if (!samplesWriteRaster(tif, kSamplesDemSize, kSamplesDemSize, transform, "EPSG:32632", [](int x, int y) {
                return 300.0 + 40.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 0.01 * y;
            }))
            std::exit(1);
        return tif;
    }();
    return path;
}

// A global 0.25-degree grid, as the common EGM grids are laid out.
const std::string& samplesGeoid()
{
    static const std::string path = [] {
        GDALAllRegister();
        const std::string tif = samplesFolder() + "/geoid.tif";
        const double transform[6] = {-180.0, 0.25, 0.0, 90.0, 0.0, -0.25};
        if (!samplesWriteRaster(tif, 1440, 720, transform, "EPSG:4326", [](int x, int y) {
                return 20.0 * std::sin(x * 0.02) + 30.0 * std::cos(y * 0.03);
            }))
            std::exit(1);
        return tif;
    }();
    return path;
}

// Points over Europe, within the grid and away from its border.
const std::vector<std::pair<double, double>>& samplesPoints()
{
    static const std::vector<std::pair<double, double>> points = [] {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> longitude(-10.0, 30.0);
        std::uniform_real_distribution<double> latitude(35.0, 60.0);
        std::vector<std::pair<double, double>> p;
        p.reserve(kSamplesPoints);
        for (int i = 0; i < kSamplesPoints; ++i)
            p.emplace_back(longitude(random), latitude(random));
        return p;
    }();
    return points;
}

void BM_ReadTerrainSource(benchmark::State& state)
{
    const auto provider = Vantrel3D::createElevationProvider();
    QString error;
    if (!provider->open(QString::fromStdString(samplesDem()), 1, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const QSize lattice(kSamplesLattice, kSamplesLattice);
    Vantrel3D::readTerrainSource(*provider, lattice, {}, 128, 1u << 30);
    for (auto _ : state) {
        const QList<float> heights = Vantrel3D::readTerrainSource(*provider, lattice, {}, 128, 1u << 30);
        benchmark::DoNotOptimize(heights.constData());
    }
}
BENCHMARK(BM_ReadTerrainSource)->Unit(benchmark::kMillisecond);

void BM_GdalBilinearLattice(benchmark::State& state)
{
    GDALDatasetH dataset = GDALOpen(samplesDem().c_str(), GA_ReadOnly);
    if (!dataset) {
        state.SkipWithError("open failed");
        return;
    }
    const auto read = [dataset](std::vector<float>& samples) {
        GDALRasterIOExtraArg args;
        INIT_RASTERIO_EXTRA_ARG(args);
        args.eResampleAlg = GRIORA_Bilinear;
        return GDALRasterIOEx(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kSamplesDemSize, kSamplesDemSize,
                              samples.data(), kSamplesLattice, kSamplesLattice, GDT_Float32, 0, 0, &args)
               == CE_None;
    };
    std::vector<float> warm(std::size_t(kSamplesLattice) * kSamplesLattice);
    if (!read(warm))
        state.SkipWithError("read failed");
    for (auto _ : state) {
        std::vector<float> samples(std::size_t(kSamplesLattice) * kSamplesLattice);
        if (!read(samples))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(samples.data());
    }
    GDALClose(dataset);
}
BENCHMARK(BM_GdalBilinearLattice)->Unit(benchmark::kMillisecond);

void BM_GeoidUndulationAt(benchmark::State& state)
{
    Vantrel3D::GeoidGrid grid(QString::fromStdString(samplesGeoid()));
    const auto& points = samplesPoints();
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& [longitude, latitude] : points)
            sum += grid.undulationAt(longitude, latitude);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSamplesPoints);
}
BENCHMARK(BM_GeoidUndulationAt)->Unit(benchmark::kMillisecond);

void BM_ProjVgridshift(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    proj_context_set_enable_network(context, 0);
    const std::string definition = "+proj=vgridshift +grids=" + samplesGeoid() + " +multiplier=1";
    PJ* shift = proj_create(context, definition.c_str());
    if (!shift) {
        state.SkipWithError("vgridshift failed");
        proj_context_destroy(context);
        return;
    }
    const auto& points = samplesPoints();
    std::vector<double> x(points.size());
    std::vector<double> y(points.size());
    std::vector<double> z(points.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < points.size(); ++i) {
            x[i] = proj_torad(points[i].first);
            y[i] = proj_torad(points[i].second);
            z[i] = 0.0;
        }
        state.ResumeTiming();
        proj_trans_generic(shift, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
                           z.data(), sizeof(double), z.size(), nullptr, 0, 0);
        benchmark::DoNotOptimize(z.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSamplesPoints);
    proj_destroy(shift);
    proj_context_destroy(context);
}
BENCHMARK(BM_ProjVgridshift)->Unit(benchmark::kMillisecond);

} // namespace
