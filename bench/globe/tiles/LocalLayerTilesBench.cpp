// 256 Web Mercator tiles at zoom 12 to 14 from a local UTM DEM (Terrarium
// elevation) and from a local UTM orthophoto (RGBA imagery) through the
// globe's local layer readers, beside GDALWarp (the C API of gdalwarp,
// bilinear, into a MEM dataset) making the same tiles from the same files,
// with its default approximate transformation and with exact transformations.
#include "globe/tiles/LocalDemLayer.h"
#include "globe/tiles/LocalRasterLayer.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace GR = Vantrel3D::GlobeRuntime;

// 1,200 x 1,200 pixels of 30 m in UTM 33N (36 km) around 15.2 E, 44.9 N.
constexpr double kBenchX0 = 500000.0;
constexpr double kBenchY0 = 4990000.0;
constexpr double kBenchPixel = 30.0;
constexpr int kBenchSize = 1200;

struct BenchFiles {
    QTemporaryDir folder;
    QString dem;
    QString raster;
    std::vector<GR::TileKey> keys;

    BenchFiles()
    {
        dem = folder.filePath(QStringLiteral("dem.tif"));
        raster = folder.filePath(QStringLiteral("ortho.tif"));
        LocalLayerTest::GridSpec spec;
        spec.width = kBenchSize;
        spec.height = kBenchSize;
        spec.projection = QStringLiteral("EPSG:32633");
        spec.geoTransform = std::array<double, 6>{kBenchX0, kBenchPixel, 0.0, kBenchY0, 0.0, -kBenchPixel};
        spec.noData = -9999.0;
        spec.creationOptions = {QStringLiteral("TILED=YES")};
        const bool demMade = LocalLayerTest::createGrid(dem, spec, [](int, int x, int y) {
            return 300.0 + 200.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 0.1 * x;
        });
        spec.bands = 3;
        spec.type = GDT_Byte;
        spec.noData.reset();
        const bool rasterMade = LocalLayerTest::createGrid(raster, spec, [](int band, int x, int y) {
            return std::fmod(band * 40.0 + x * 0.7 + y * 0.3 + 60.0 * std::sin((x + y) * 0.02), 256.0);
        });
        if (!demMade || !rasterMade) {
            std::fprintf(stderr, "benchmark fixtures could not be made\n");
            std::exit(1);
        }
        // 16 tiles at z 12, 64 at z 13 and 176 at z 14 inside the files.
        const auto centre = LocalLayerTest::transformPoint(QStringLiteral("EPSG:32633"), QStringLiteral("EPSG:4326"),
                                                           kBenchX0 + kBenchSize * kBenchPixel / 2,
                                                           kBenchY0 - kBenchSize * kBenchPixel / 2);
        const struct {
            int z;
            int columns;
            int rows;
        } levels[] = {{12, 4, 4}, {13, 8, 8}, {14, 16, 11}};
        for (const auto& level : levels) {
            const GR::TileKey middle = LocalLayerTest::tileKeyAt(level.z, centre[0], centre[1]);
            for (int r = 0; r < level.rows; ++r) {
                for (int c = 0; c < level.columns; ++c)
                    keys.push_back({level.z, middle.x - level.columns / 2 + c, middle.y - level.rows / 2 + r});
            }
        }
    }
};

const BenchFiles& benchFiles()
{
    static const BenchFiles files;
    return files;
}

// The reader's cache holds 64 tiles: 256 keys in turn always miss it.
void readAll(benchmark::State& state, const GR::TileReader& reader)
{
    const std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        for (const GR::TileKey& key : benchFiles().keys)
            benchmark::DoNotOptimize(reader(key, cancelled).bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(benchFiles().keys.size()));
}

void warpAll(benchmark::State& state, const QString& file, const QList<QByteArray>& extra)
{
    GDALAllRegister();
    GDALDatasetH input = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    if (input == nullptr) {
        state.SkipWithError("GDAL could not open the fixture");
        return;
    }
    for (auto _ : state) {
        for (const GR::TileKey& key : benchFiles().keys) {
            const auto box = LocalLayerTest::mercatorTileBox(key.z, key.x, key.y);
            QList<QByteArray> arguments{"-of", "MEM", "-t_srs", "EPSG:3857", "-te"};
            for (const double value : box)
                arguments << QByteArray::number(value, 'g', 17);
            arguments << "-ts" << "256" << "256" << "-r" << "bilinear";
            arguments << extra;
            std::vector<char*> argv;
            for (QByteArray& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
            GDALDatasetH output = GDALWarp("", nullptr, 1, &input, options, nullptr);
            GDALWarpAppOptionsFree(options);
            if (output == nullptr) {
                state.SkipWithError("GDALWarp failed");
                break;
            }
            GDALClose(output);
        }
    }
    GDALClose(input);
    state.SetItemsProcessed(state.iterations() * std::int64_t(benchFiles().keys.size()));
}

void BM_LocalDemTiles(benchmark::State& state)
{
    const GR::LocalDemResult layer = GR::openLocalDem(benchFiles().dem, 1.0, 0.0);
    if (!layer.error.isEmpty()) {
        state.SkipWithError(layer.error.toStdString().c_str());
        return;
    }
    readAll(state, layer.reader);
}

void BM_GdalWarpDemTiles(benchmark::State& state)
{
    warpAll(state, benchFiles().dem, {"-ot", "Float32"});
}

// gdalwarp's default approximates the transformation along each row (error
// threshold 0.125 pixel); the reader transforms every pixel exactly, as -et 0 does.
void BM_GdalWarpDemTilesExact(benchmark::State& state)
{
    warpAll(state, benchFiles().dem, {"-ot", "Float32", "-et", "0"});
}

void BM_LocalRasterTiles(benchmark::State& state)
{
    const GR::LocalDemResult layer = GR::openLocalRaster(benchFiles().raster, {0, 0, 0});
    if (!layer.error.isEmpty()) {
        state.SkipWithError(layer.error.toStdString().c_str());
        return;
    }
    readAll(state, layer.reader);
}

void BM_GdalWarpRasterTiles(benchmark::State& state)
{
    warpAll(state, benchFiles().raster, {"-dstalpha"});
}

} // namespace

BENCHMARK(BM_LocalDemTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalWarpDemTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalWarpDemTilesExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalRasterTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalWarpRasterTiles)->Unit(benchmark::kMillisecond);
