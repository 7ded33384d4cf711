// One run compares, on one generated 16384 x 16384 RGB GeoTIFF (tiled, no
// overviews, UTM 33N, 10 m pixels):
//   - the whole raster read to 1024 x 1024 by GdalRasterProvider::readWindow
//     against gdal_translate -outsize 1024 1024 -r average to memory;
//   - 1,000 random 256 x 256 full-resolution tiles through the provider with
//     a cold cache, with a warm cache, and as plain GDAL RasterIO calls;
//   - a 2048 x 2048 read into Web Mercator by readReprojectedWindow against
//     gdalwarp -ts 2048 2048 -r bilinear to memory, over the same extent.
#include "formats/gdal/raster/GdalRasterProvider.h"

#include <QDir>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Formats::Common::Gdal::GdalRasterProvider;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;

namespace {

constexpr int RasterSize = 16384;
constexpr int TileSize = 256;
constexpr int TileCount = 1000;
constexpr double Origin[2] = {400000.0, 5200000.0};
constexpr double PixelSize = 10.0;

struct Fixture {
    QTemporaryDir dir;
    QString path;
    std::vector<std::pair<int, int>> tiles;
    GisExtent mercatorExtent;

    Fixture()
    {
        GDALAllRegister();
        path = QDir(dir.path()).filePath(QStringLiteral("big.tif"));
        char** options = CSLSetNameValue(nullptr, "TILED", "YES");
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDataset* dataset =
            driver->Create(path.toUtf8().constData(), RasterSize, RasterSize, 3, GDT_Byte, options);
        CSLDestroy(options);
        double transform[6] = {Origin[0], PixelSize, 0.0, Origin[1], 0.0, -PixelSize};
        dataset->SetGeoTransform(transform);
        OGRSpatialReference utm;
        utm.importFromEPSG(32633);
        dataset->SetSpatialRef(&utm);
        std::mt19937 generator(42);
        std::uniform_int_distribution<int> noise(0, 15);
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(RasterSize) * 256 * 3);
        for (int top = 0; top < RasterSize; top += 256) {
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < RasterSize; ++x) {
                    const std::size_t i = (static_cast<std::size_t>(y) * RasterSize + x) * 3;
                    const int row = top + y;
                    rows[i] = static_cast<std::uint8_t>((x >> 5) + noise(generator));
                    rows[i + 1] = static_cast<std::uint8_t>((row >> 5) + noise(generator));
                    rows[i + 2] = static_cast<std::uint8_t>(((x ^ row) >> 4) + noise(generator));
                }
            }
            if (dataset->RasterIO(GF_Write, 0, top, RasterSize, 256, rows.data(), RasterSize, 256, GDT_Byte, 3,
                                  nullptr, 3, GSpacing(3) * RasterSize, 1, nullptr)
                != CE_None)
                std::abort();
        }
        GDALClose(GDALDataset::ToHandle(dataset));

        std::uniform_int_distribution<int> position(0, RasterSize - TileSize);
        for (int i = 0; i < TileCount; ++i)
            tiles.emplace_back(position(generator), position(generator));

        // The central 2048 x 2048 source pixels, in Web Mercator.
        OGRSpatialReference mercator;
        mercator.importFromEPSG(3857);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> toMercator(OGRCreateCoordinateTransformation(&utm, &mercator));
        const double half = RasterSize * PixelSize / 2.0;
        const double span = 1024 * PixelSize;
        double x[2] = {Origin[0] + half - span, Origin[0] + half + span};
        double y[2] = {Origin[1] - half - span, Origin[1] - half + span};
        toMercator->Transform(2, x, y);
        mercatorExtent = GisExtent(x[0], y[0], x[1], y[1]);
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

GdalRasterWindowRequest tileRequest(int x, int y)
{
    GdalRasterWindowRequest request;
    request.x = x;
    request.y = y;
    request.width = TileSize;
    request.height = TileSize;
    request.outputWidth = TileSize;
    request.outputHeight = TileSize;
    request.overviewLevel = -2;
    return request;
}

void BM_ProviderReadTo1024(benchmark::State& state)
{
    GdalRasterProvider provider;
    provider.open(fixture().path);
    provider.setMemoryTileCacheEnabled(false);
    GdalRasterWindowRequest request;
    request.width = RasterSize;
    request.height = RasterSize;
    request.outputWidth = 1024;
    request.outputHeight = 1024;
    request.overviewLevel = -2;
    for (auto _ : state)
        benchmark::DoNotOptimize(provider.readWindow(request));
}
BENCHMARK(BM_ProviderReadTo1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalTranslateAverageTo1024(benchmark::State& state)
{
    GDALDatasetH source = GDALOpen(fixture().path.toUtf8().constData(), GA_ReadOnly);
    const char* argv[] = {"-of", "MEM", "-outsize", "1024", "1024", "-r", "average", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(argv), nullptr);
    for (auto _ : state) {
        GDALDatasetH output = GDALTranslate("", source, options, nullptr);
        benchmark::DoNotOptimize(output);
        GDALClose(output);
    }
    GDALTranslateOptionsFree(options);
    GDALClose(source);
}
BENCHMARK(BM_GdalTranslateAverageTo1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProviderRandomTilesCold(benchmark::State& state)
{
    GdalRasterProvider provider;
    provider.open(fixture().path);
    for (auto _ : state) {
        provider.clearMemoryTileCache();
        for (const auto& [x, y] : fixture().tiles)
            benchmark::DoNotOptimize(provider.readWindow(tileRequest(x, y)));
    }
    state.SetItemsProcessed(state.iterations() * TileCount);
}
BENCHMARK(BM_ProviderRandomTilesCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProviderRandomTilesWarm(benchmark::State& state)
{
    GdalRasterProvider provider;
    provider.open(fixture().path);
    provider.setMemoryTileCachePixelBudget(TileCount * TileSize * TileSize);
    for (const auto& [x, y] : fixture().tiles)
        provider.readWindow(tileRequest(x, y));
    for (auto _ : state) {
        for (const auto& [x, y] : fixture().tiles)
            benchmark::DoNotOptimize(provider.readWindow(tileRequest(x, y)));
    }
    state.SetItemsProcessed(state.iterations() * TileCount);
    state.counters["hits"] = static_cast<double>(provider.memoryTileCacheStats().hits);
}
BENCHMARK(BM_ProviderRandomTilesWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalRasterIORandomTiles(benchmark::State& state)
{
    GDALDataset* dataset = GDALDataset::FromHandle(GDALOpen(fixture().path.toUtf8().constData(), GA_ReadOnly));
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TileSize) * TileSize * 4);
    for (auto _ : state) {
        for (const auto& [x, y] : fixture().tiles) {
            const CPLErr result = dataset->RasterIO(GF_Read, x, y, TileSize, TileSize, buffer.data(), TileSize,
                                                    TileSize, GDT_Byte, 3, nullptr, 4, GSpacing(4) * TileSize, 1,
                                                    nullptr);
            benchmark::DoNotOptimize(result);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * TileCount);
    GDALClose(GDALDataset::ToHandle(dataset));
}
BENCHMARK(BM_GdalRasterIORandomTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProviderReprojectTo2048(benchmark::State& state)
{
    GdalRasterProvider provider;
    provider.open(fixture().path);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            provider.readReprojectedWindow(fixture().mercatorExtent, QStringLiteral("EPSG:3857"), 2048, 2048));
}
BENCHMARK(BM_ProviderReprojectTo2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalwarpTo2048(benchmark::State& state)
{
    GDALDatasetH source = GDALOpen(fixture().path.toUtf8().constData(), GA_ReadOnly);
    const GisExtent& e = fixture().mercatorExtent;
    const QByteArray bounds[4] = {QByteArray::number(e.xMin(), 'g', 17), QByteArray::number(e.yMin(), 'g', 17),
                                  QByteArray::number(e.xMax(), 'g', 17), QByteArray::number(e.yMax(), 'g', 17)};
    const char* argv[] = {"-of", "MEM", "-t_srs", "EPSG:3857", "-te", bounds[0].constData(), bounds[1].constData(),
                          bounds[2].constData(), bounds[3].constData(), "-ts", "2048", "2048", "-r", "bilinear",
                          nullptr};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
    for (auto _ : state) {
        GDALDatasetH output = GDALWarp("", nullptr, 1, &source, options, nullptr);
        benchmark::DoNotOptimize(output);
        GDALClose(output);
    }
    GDALWarpAppOptionsFree(options);
    GDALClose(source);
}
BENCHMARK(BM_GdalwarpTo2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
