// Draping 1,000,000 polyline vertices over one resident zoom-11 tile of
// rolling seeded terrain (vertices per second on one core), beside the same
// vertices taken from geographic to geocentric coordinates by PROJ
// (EPSG:4979 to EPSG:4978) with heights read by GDALRasterIO from a GeoTIFF
// of the same terrain.

#include "globe/renderer/DisplayedHeight.h"
#include "globe/renderer/VectorDrape.h"
#include "globe/tiles/Terrarium.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <gdal.h>
#include <proj.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

constexpr Key kTile{11, 1080, 720};
constexpr int kVertices = 1000000;
constexpr double kPi = std::numbers::pi;

double terrainHeight(int x, int y) { return 1500.0 + 800.0 * std::sin(x / 23.0) * std::cos(y / 31.0); }

std::vector<std::uint8_t> terrainTile()
{
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            writeTerrariumPixel(
                pixels.data() + (std::size_t(y) * 256 + std::size_t(x)) * 4, terrariumCode(terrainHeight(x, y)), 255);
    return pixels;
}

// A seeded random walk inside the tile, as longitude and latitude in radians.
std::vector<std::pair<double, double>> polyline(const VectorDrapeTile& tile)
{
    std::mt19937_64 random(270);
    std::normal_distribution<double> step(0.0, 2e-6);
    std::vector<std::pair<double, double>> points;
    points.reserve(kVertices);
    double lon = 0.5 * (tile.west + tile.east);
    double lat = 0.5 * (tile.south + tile.north);
    for (int i = 0; i < kVertices; ++i) {
        lon = std::clamp(lon + step(random), tile.west + 1e-7, tile.east - 1e-7);
        lat = std::clamp(lat + step(random), tile.south + 1e-7, tile.north - 1e-7);
        points.emplace_back(lon, lat);
    }
    return points;
}

void BM_VantrelDrape(benchmark::State& state)
{
    const std::vector<std::uint8_t> pixels = terrainTile();
    VectorDrapeTile tile = VectorDrape::keyTile(kTile);
    tile.elevKey = kTile;
    tile.revision = 1;
    VectorDrape::Terrain terrain;
    terrain.enabled = true;
    terrain.maxZoom = kTile.z;
    terrain.cached = [&](const Key& key) { return key == kTile ? &tile : nullptr; };
    terrain.height = [&](const VectorDrapeTile&, double ex, double ey) {
        return std::clamp(bilinearTerrariumHeight(pixels, ex, ey), 0.0, 8849.0);
    };
    VectorDrape drape(terrain);
    const auto points = polyline(tile);
    std::vector<std::array<float, 3>> local;
    const Vec3 origin{std::cos(points[0].second) * std::cos(points[0].first),
        std::cos(points[0].second) * std::sin(points[0].first), std::sin(points[0].second)};
    for (const auto& [lon, lat] : points)
        local.push_back({float(std::cos(lat) * std::cos(lon) - origin.x), float(std::cos(lat) * std::sin(lon) - origin.y),
            float(std::sin(lat) - origin.z)});
    for (auto _ : state) {
        drape.clearMemos();
        double sum = 0.0;
        VectorDrapeJournal* none = nullptr;
        for (const auto& p : local)
            sum += drape.drape(origin, p, none).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_VantrelDrape)->Unit(benchmark::kMillisecond);

void BM_ProjGdalRasterIO(benchmark::State& state)
{
    const VectorDrapeTile tile = VectorDrape::keyTile(kTile);
    const auto points = polyline(tile);
    QTemporaryDir folder;
    const QByteArray path = (folder.path() + QStringLiteral("/terrain.tif")).toUtf8();
    GDALAllRegister();
    // The same heights on a plain longitude/latitude grid over the tile.
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.constData(), 256, 256, 1, GDT_Float32, nullptr);
    const double degrees = 180.0 / kPi;
    double transform[6] = {tile.west * degrees, (tile.east - tile.west) * degrees / 256.0, 0.0, tile.north * degrees, 0.0,
        -(tile.north - tile.south) * degrees / 256.0};
    GDALSetGeoTransform(dataset, transform);
    GDALSetProjection(dataset, "EPSG:4326");
    std::vector<float> heights(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            heights[std::size_t(y) * 256 + std::size_t(x)] = float(terrainHeight(x, y));
    if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, 256, 256, heights.data(), 256, 256, GDT_Float32, 0, 0)
        != CE_None) {
        state.SkipWithError("GeoTIFF write failed");
        GDALClose(dataset);
        return;
    }
    GDALClose(dataset);
    dataset = GDALOpen(path.constData(), GA_ReadOnly);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    PJ_CONTEXT* context = proj_context_create();
    PJ* transformation = proj_create_crs_to_crs(context, "EPSG:4979", "EPSG:4978", nullptr);
    PJ* normalised = transformation ? proj_normalize_for_visualization(context, transformation) : nullptr;
    if (normalised == nullptr) {
        state.SkipWithError("PROJ transformation unavailable");
    } else {
        std::vector<double> xs(kVertices), ys(kVertices), zs(kVertices);
        for (auto _ : state) {
            for (int i = 0; i < kVertices; ++i) {
                const double lonDeg = points[std::size_t(i)].first * degrees;
                const double latDeg = points[std::size_t(i)].second * degrees;
                const int px = std::clamp(int((lonDeg - transform[0]) / transform[1]), 0, 255);
                const int py = std::clamp(int((latDeg - transform[3]) / transform[5]), 0, 255);
                float h = 0.0f;
                if (GDALRasterIO(band, GF_Read, px, py, 1, 1, &h, 1, 1, GDT_Float32, 0, 0) != CE_None)
                    h = 0.0f;
                xs[std::size_t(i)] = lonDeg;
                ys[std::size_t(i)] = latDeg;
                zs[std::size_t(i)] = h;
            }
            proj_trans_generic(normalised, PJ_FWD, xs.data(), sizeof(double), kVertices, ys.data(), sizeof(double),
                kVertices, zs.data(), sizeof(double), kVertices, nullptr, 0, 0);
            benchmark::DoNotOptimize(xs.data());
        }
        state.SetItemsProcessed(state.iterations() * kVertices);
    }
    proj_destroy(normalised);
    proj_destroy(transformation);
    proj_context_destroy(context);
    GDALClose(dataset);
}
BENCHMARK(BM_ProjGdalRasterIO)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
