// The globe's bridges to the 3D library's readers, side by side with GDAL:
// - 256 tiles at z 12-14 of a UTM orthophoto through readGlobeImagery, beside
//   GDALWarp (bilinear, to EPSG:3857, into a MEM dataset) making the same tiles;
// - the 256 tiles of zoom 4 as GetMap requests to a loopback WMS service
//   through globeWmsReader (a new fetcher per tile, a fresh cache per round),
//   beside GDAL's WMS driver reading the same tiles from the same server.
#include "globe/tiles/GlobeImageryReader.h"
#include "globe/tiles/GlobeWebImageryReaders.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include "support/viewer3d/imagery/ImageryTestServer.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kBridgeX0 = 500000.0;
constexpr double kBridgeY0 = 4990000.0;
constexpr double kBridgePixel = 30.0;
constexpr int kBridgeSize = 1200;

struct BridgeFiles {
    QTemporaryDir folder;
    QString raster;
    std::vector<TileKey> keys;
};

BridgeFiles& bridgeFiles()
{
    static BridgeFiles files;
    return files;
}

bool makeBridgeFiles()
{
    BridgeFiles& files = bridgeFiles();
    files.raster = files.folder.filePath(QStringLiteral("ortho.tif"));
    LocalLayerTest::GridSpec spec;
    spec.width = kBridgeSize;
    spec.height = kBridgeSize;
    spec.bands = 3;
    spec.type = GDT_Byte;
    spec.projection = QStringLiteral("EPSG:32633");
    spec.geoTransform = std::array<double, 6>{kBridgeX0, kBridgePixel, 0.0, kBridgeY0, 0.0, -kBridgePixel};
    spec.creationOptions = {QStringLiteral("TILED=YES")};
    if (!LocalLayerTest::createGrid(files.raster, spec, [](int band, int x, int y) {
            return std::fmod(band * 40.0 + x * 0.7 + y * 0.3 + 60.0 * std::sin((x + y) * 0.02), 256.0);
        }))
        return false;
    const auto centre = LocalLayerTest::transformPoint(QStringLiteral("EPSG:32633"), QStringLiteral("EPSG:4326"),
                                                       kBridgeX0 + kBridgeSize * kBridgePixel / 2,
                                                       kBridgeY0 - kBridgeSize * kBridgePixel / 2);
    const struct {
        int z;
        int columns;
        int rows;
    } levels[] = {{12, 4, 4}, {13, 8, 8}, {14, 16, 11}};
    for (const auto& level : levels) {
        const auto middle = LocalLayerTest::tileKeyAt(level.z, centre[0], centre[1]);
        for (int r = 0; r < level.rows; ++r) {
            for (int c = 0; c < level.columns; ++c)
                files.keys.push_back({level.z, middle.x - level.columns / 2 + c, middle.y - level.rows / 2 + r});
        }
    }
    return true;
}

void BM_ReadGlobeImagery(benchmark::State& state)
{
    const std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        for (const TileKey& key : bridgeFiles().keys)
            benchmark::DoNotOptimize(Vantrel3D::readGlobeImagery(bridgeFiles().raster, key, cancelled).bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(bridgeFiles().keys.size()));
}

// Opens the file per tile, as readGlobeImagery does. `exact` transforms every
// pixel (-et 0) as readGlobeImagery does; otherwise gdalwarp's default
// approximation along rows.
void gdalWarpImagery(benchmark::State& state, bool exact)
{
    for (auto _ : state) {
        for (const TileKey& key : bridgeFiles().keys) {
            GDALDatasetH input = GDALOpen(bridgeFiles().raster.toUtf8().constData(), GA_ReadOnly);
            const auto box = LocalLayerTest::mercatorTileBox(key.z, key.x, key.y);
            QList<QByteArray> arguments{"-of", "MEM", "-t_srs", "EPSG:3857", "-te"};
            for (const double value : box)
                arguments << QByteArray::number(value, 'g', 17);
            arguments << "-ts" << "256" << "256" << "-r" << "bilinear" << "-dstalpha";
            if (exact)
                arguments << "-et" << "0";
            std::vector<char*> argv;
            for (QByteArray& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
            GDALDatasetH output = input != nullptr ? GDALWarp("", nullptr, 1, &input, options, nullptr) : nullptr;
            GDALWarpAppOptionsFree(options);
            if (input != nullptr)
                GDALClose(input);
            if (output == nullptr) {
                state.SkipWithError("GDALWarp failed");
                return;
            }
            GDALClose(output);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(bridgeFiles().keys.size()));
}

void BM_GdalWarpImagery(benchmark::State& state)
{
    gdalWarpImagery(state, false);
}

void BM_GdalWarpImageryExact(benchmark::State& state)
{
    gdalWarpImagery(state, true);
}

long long globeWmsRound(ImageryTest::ImageryServer& server)
{
    QTemporaryDir cache;
    const TileReader reader = Vantrel3D::globeWmsReader(
        ImageryTest::wmsSource(server.url(QStringLiteral("/wms")).toString()), cache.path());
    const std::atomic<bool> cancelled{false};
    long long sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            sum += reader(TileKey{4, x, y}, cancelled).bytes[0];
    }
    return sum;
}

long long gdalWmsRound(ImageryTest::ImageryServer& server)
{
    const QByteArray description =
        "<GDAL_WMS><Service name=\"WMS\"><Version>1.3.0</Version><ServerUrl>"
        + server.url(QStringLiteral("/wms?")).toEncoded()
        + "</ServerUrl><Layers>roads</Layers><CRS>EPSG:3857</CRS><ImageFormat>image/png</ImageFormat>"
          "<Transparent>TRUE</Transparent></Service><DataWindow>"
          "<UpperLeftX>-20037508.342789244</UpperLeftX><UpperLeftY>20037508.342789244</UpperLeftY>"
          "<LowerRightX>20037508.342789244</LowerRightX><LowerRightY>-20037508.342789244</LowerRightY>"
          "<SizeX>4096</SizeX><SizeY>4096</SizeY></DataWindow><BlockSizeX>256</BlockSizeX>"
          "<BlockSizeY>256</BlockSizeY><BandsCount>4</BandsCount></GDAL_WMS>";
    GDALDatasetH dataset = GDALOpen(description.constData(), GA_ReadOnly);
    if (dataset == nullptr)
        throw std::runtime_error("GDAL could not open the WMS description");
    std::vector<unsigned char> pixels(256 * 256 * 4);
    int bands[4] = {1, 2, 3, 4};
    long long sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (GDALDatasetRasterIO(dataset, GF_Read, x * 256, y * 256, 256, 256, pixels.data(), 256, 256, GDT_Byte,
                                    4, bands, 4, 256 * 4, 1)
                != CE_None) {
                GDALClose(dataset);
                throw std::runtime_error(CPLGetLastErrorMsg());
            }
            sum += pixels[0];
        }
    }
    GDALClose(dataset);
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    GDALAllRegister();
    // GDAL's own WMS tile cache would serve later rounds from disk.
    CPLSetConfigOption("GDAL_ENABLE_WMS_CACHE", "NO");
    if (!makeBridgeFiles()) {
        std::fprintf(stderr, "benchmark fixtures could not be made\n");
        return 1;
    }
    ImageryTest::ImageryServer server;
    benchmark::Initialize(&argc, argv);
    // One untimed round each: the server draws and encodes every tile once.
    globeWmsRound(server);
    gdalWmsRound(server);
    benchmark::RegisterBenchmark("BM_ReadGlobeImagery", BM_ReadGlobeImagery)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_GdalWarpImagery", BM_GdalWarpImagery)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_GdalWarpImageryExact", BM_GdalWarpImageryExact)->Unit(benchmark::kMillisecond);
    for (const auto& [side, round] : {std::pair{"BM_GlobeWmsReader", &globeWmsRound},
                                      std::pair{"BM_GdalWmsDriver", &gdalWmsRound}}) {
        benchmark::RegisterBenchmark(side,
                                     [&server, round = round](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(round(server));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
