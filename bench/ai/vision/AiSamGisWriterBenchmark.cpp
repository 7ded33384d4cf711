// The SAM3 GIS writer consuming 64 tiles of 512 x 512 pixels (8 x 8, overlapping by 64) with
// 20 instances each on 288 x 288 mask grids, against a plain GDAL loop that reads and writes
// the same windows of three GeoTIFFs made with the same creation options and stamps the same
// instance rectangles.
#include "ai/vision/AiSamGisWriter.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <random>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kGisBenchTile = 512;
constexpr int kGisBenchStep = 448;
constexpr int kGisBenchTiles = 8;
constexpr int kGisBenchSize = kGisBenchStep * (kGisBenchTiles - 1) + kGisBenchTile;
constexpr int kGisBenchGrid = 288;
constexpr int kGisBenchInstances = 20;

struct GisBenchRect
{
    int c0, r0, c1, r1;
    double score;
};

struct GisBenchScene
{
    QTemporaryDir dir;
    QString raster;
    QString wkt;
    const double transform[6] = {500000, 0.5, 0, 5000000, 0, -0.5};
    // Per tile, its instances as mask-grid rectangles.
    std::vector<std::vector<GisBenchRect>> rects;
    std::vector<AiSamTileResult> tiles;

    GisBenchScene()
    {
        raster = dir.filePath(QStringLiteral("source.tif"));
        GDALAllRegister();
        const char* sparse[] = {"SPARSE_OK=YES", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.toUtf8().constData(), kGisBenchSize,
                                     kGisBenchSize, 1, GDT_Byte, const_cast<char**>(sparse));
        double g[6];
        std::copy(transform, transform + 6, g);
        GDALSetGeoTransform(ds, g);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32632);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
        wkt = QString::fromUtf8(GDALGetProjectionRef(ds));
        GDALClose(ds);

        std::mt19937 random(218);
        std::uniform_int_distribution<int> corner(0, kGisBenchGrid - 40);
        std::uniform_int_distribution<int> extent(8, 40);
        std::uniform_real_distribution<double> score(0.3, 1.0);
        for (int ty = 0; ty < kGisBenchTiles; ++ty) {
            for (int tx = 0; tx < kGisBenchTiles; ++tx) {
                const int x = tx * kGisBenchStep;
                const int y = ty * kGisBenchStep;
                AiSamTileResult tile;
                tile.window = AiTileWindow{tx, ty, x, y, kGisBenchTile, kGisBenchTile};
                AiSamTextResult& r = tile.result;
                r.width = kGisBenchTile;
                r.height = kGisBenchTile;
                r.geoTransform = {g[0] + x * g[1], g[1], 0, g[3] + y * g[5], 0, g[5]};
                r.projectionWkt = wkt;
                r.window = tile.window;
                r.validityMask = QByteArray(kGisBenchTile * kGisBenchTile, '\1');
                r.validPixels = kGisBenchTile * kGisBenchTile;
                std::vector<GisBenchRect> tileRects;
                for (int i = 0; i < kGisBenchInstances; ++i) {
                    const int c0 = corner(random);
                    const int r0 = corner(random);
                    const GisBenchRect rect{c0, r0, c0 + extent(random), r0 + extent(random), score(random)};
                    AiSamTextInstance instance;
                    instance.score = rect.score;
                    instance.mask = QByteArray(kGisBenchGrid * kGisBenchGrid, '\0');
                    for (int row = rect.r0; row < rect.r1; ++row)
                        for (int column = rect.c0; column < rect.c1; ++column)
                            instance.mask[row * kGisBenchGrid + column] = 1;
                    r.instances.append(instance);
                    tileRects.push_back(rect);
                }
                tiles.push_back(tile);
                rects.push_back(tileRects);
            }
        }
    }
};

GisBenchScene& gisBenchScene()
{
    static GisBenchScene scene;
    return scene;
}

void BM_SamGisWriterConsume(benchmark::State& state)
{
    GisBenchScene& scene = gisBenchScene();
    int run = 0;
    for (auto _ : state) {
        AiSamGisOptions options;
        options.outputDirectory = scene.dir.filePath(QStringLiteral("writer/product%1").arg(run++));
        AiSamGisWriter writer(scene.raster, options);
        for (const AiSamTileResult& tile : scene.tiles)
            writer.consume(tile);
    }
}

void BM_GdalWindowLoop(benchmark::State& state)
{
    GisBenchScene& scene = gisBenchScene();
    const char* creation[] = {"TILED=YES",     "BLOCKXSIZE=256",   "BLOCKYSIZE=256", "COMPRESS=DEFLATE",
                              "SPARSE_OK=YES", "BIGTIFF=IF_SAFER", nullptr};
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    int run = 0;
    const qint64 n = qint64(kGisBenchTile) * kGisBenchTile;
    std::vector<std::int32_t> labels(static_cast<std::size_t>(n));
    std::vector<double> scores(static_cast<std::size_t>(n));
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(n));
    for (auto _ : state) {
        const QString folder = scene.dir.filePath(QStringLiteral("loop%1").arg(run++));
        QDir().mkpath(folder);
        GDALDatasetH files[3];
        const GDALDataType types[3] = {GDT_Int32, GDT_Float64, GDT_Byte};
        const char* names[3] = {"/labels.tif", "/scores.tif", "/coverage.tif"};
        for (int i = 0; i < 3; ++i) {
            files[i] = GDALCreate(driver, (folder + QString::fromLatin1(names[i])).toUtf8().constData(), kGisBenchSize,
                                  kGisBenchSize, 1, types[i], const_cast<char**>(creation));
            double g[6];
            std::copy(scene.transform, scene.transform + 6, g);
            GDALSetGeoTransform(files[i], g);
            GDALSetProjection(files[i], scene.wkt.toUtf8().constData());
        }
        void* buffers[3] = {labels.data(), scores.data(), coverage.data()};
        std::int32_t next = 1;
        for (std::size_t t = 0; t < scene.tiles.size(); ++t) {
            const AiTileWindow& w = scene.tiles[t].window;
            for (int i = 0; i < 3; ++i) {
                if (GDALRasterIO(GDALGetRasterBand(files[i], 1), GF_Read, w.x, w.y, w.width, w.height, buffers[i],
                                 w.width, w.height, types[i], 0, 0)
                    != CE_None)
                    std::abort();
            }
            // The instance rectangles in tile pixels, higher score first.
            for (const GisBenchRect& rect : scene.rects[t]) {
                const int x0 = rect.c0 * kGisBenchTile / kGisBenchGrid;
                const int x1 = rect.c1 * kGisBenchTile / kGisBenchGrid;
                const int y0 = rect.r0 * kGisBenchTile / kGisBenchGrid;
                const int y1 = rect.r1 * kGisBenchTile / kGisBenchGrid;
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const std::size_t i = std::size_t(y) * kGisBenchTile + std::size_t(x);
                        if (labels[i] > 0 && !(rect.score > scores[i]))
                            continue;
                        labels[i] = next;
                        scores[i] = rect.score;
                    }
                }
                ++next;
            }
            std::fill(coverage.begin(), coverage.end(), 1);
            for (int i = 0; i < 3; ++i) {
                if (GDALRasterIO(GDALGetRasterBand(files[i], 1), GF_Write, w.x, w.y, w.width, w.height, buffers[i],
                                 w.width, w.height, types[i], 0, 0)
                    != CE_None)
                    std::abort();
            }
        }
        for (GDALDatasetH ds : files)
            GDALClose(ds);
    }
}

} // namespace

BENCHMARK(BM_GdalWindowLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SamGisWriterConsume)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
