// Road draping: buildRoadMesh of 10,000 road segments on a 1025 x 1025 terrain
// lattice against GDAL's bilinear GDALRasterIOEx sampling of the same corner
// points from the DEM file. The peer does only the height lookups; the ribbon
// also transforms every corner into the DEM and builds the triangles.
#include "viewer3d/scene/RoadMesh.h"

#include "support/viewer3d/scene/SceneTerrainGridFixture.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/SourceGeometry.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolyline;
namespace Grid = Vantrel3D::TerrainGridFixture;

constexpr int kLattice = 1025;
constexpr double kPixel = 10.0;
constexpr int kRoads = 10000;

double benchHeight(int c, int r)
{
    return 300.0 + 40.0 * std::sin(c * 0.01) * std::cos(r * 0.013) + 0.01 * r;
}

struct RoadBenchData {
    QTemporaryDir folder;
    QString dem;
    Vantrel3D::TerrainGrid grid;
    std::vector<GisShapePolyline> roads;
    std::vector<Vantrel3D::SourceGeometry> geometries;
    // DEM pixel coordinates of every ribbon corner, four per piece.
    std::vector<std::array<double, 2>> cornerPixels;
};

Vantrel3D::Vec3d benchPlace(const GisShapePoint& point, const Vantrel3D::SourceVertex&,
                            const Vantrel3D::LayerPlacement&, const Vantrel3D::TerrainGrid&)
{
    return {point.x(), point.y(), 0.0};
}

const RoadBenchData& benchData()
{
    static RoadBenchData* data = [] {
        auto* d = new RoadBenchData;
        d->dem = d->folder.filePath(QStringLiteral("dem.tif"));
        if (!Grid::writeDem(d->dem, kLattice, kLattice, kPixel, benchHeight)) {
            std::fprintf(stderr, "cannot write the DEM\n");
            std::exit(1);
        }
        d->grid = Grid::utmGrid(kLattice, kLattice, kPixel, benchHeight);
        // Seeded segments of 5 to 40 m inside the lattice (about +-5 km).
        std::mt19937_64 random(159);
        std::uniform_real_distribution<double> position(-4500.0, 4500.0);
        std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
        std::uniform_real_distribution<double> length(5.0, 40.0);
        const char* classes[] = {"primary", "residential", "footway", "service"};
        const auto& gt = Grid::demGeoTransform(kPixel);
        for (int i = 0; i < kRoads; ++i) {
            const double x = position(random);
            const double y = position(random);
            const double a = angle(random);
            const double l = length(random);
            GisShapePolyline road;
            road.parts().append({GisShapePoint(x, y), GisShapePoint(x + l * std::cos(a), y + l * std::sin(a))});
            road.attributes().insert(QStringLiteral("fclass"), QString::fromLatin1(classes[i % 4]));
            Vantrel3D::SourceGeometry geometry;
            geometry.kind = 2;
            geometry.parts.push_back({{x, y}, {x + l * std::cos(a), y + l * std::sin(a)}});
            // The corners the ribbon drapes, in DEM pixels for the peer.
            const double w = Vantrel3D::roadClassWidth(QString::fromLatin1(classes[i % 4])) / 2.0;
            const double dx = l * std::cos(a);
            const double dy = l * std::sin(a);
            const double n = std::ceil(l / 5.0);
            const double ox = -dy / l * w;
            const double oy = dx / l * w;
            for (int j = 0; j < int(n); ++j) {
                for (const double t : {j / n, (j + 1) / n}) {
                    for (const double side : {1.0, -1.0}) {
                        const double cx = x + t * dx + side * ox;
                        const double cy = y + t * dy + side * oy;
                        const auto geo = d->grid.reference->fromEnu({cx, -cy, 0.0});
                        const auto world = d->grid.transform->fromWgs84(geo.longitude, geo.latitude);
                        d->cornerPixels.push_back({(world[0] - gt[0]) / gt[1], (world[1] - gt[3]) / gt[5]});
                    }
                }
            }
            d->roads.push_back(std::move(road));
            d->geometries.push_back(std::move(geometry));
        }
        return d;
    }();
    return *data;
}

void BM_DrapeRoads(benchmark::State& state)
{
    const RoadBenchData& data = benchData();
    const Vantrel3D::LayerPlacement placement;
    for (auto _ : state) {
        Vantrel3D::TerrainMesh mesh;
        for (std::size_t i = 0; i < data.roads.size(); ++i)
            Vantrel3D::buildRoadMesh(data.roads[i], data.geometries[i], placement, data.grid, mesh, benchPlace);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.counters["corners"] = double(data.cornerPixels.size());
    state.SetItemsProcessed(state.iterations() * kRoads);
}

void BM_GdalBilinearCorners(benchmark::State& state)
{
    const RoadBenchData& data = benchData();
    GDALDatasetH dataset = GDALOpen(data.dem.toUtf8().constData(), GA_ReadOnly);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Bilinear;
    extra.bFloatingPointWindowValidity = TRUE;
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& p : data.cornerPixels) {
            // A one-pixel window centred on the point, resampled bilinearly.
            const double x0 = std::clamp(p[0] - 0.5, 0.0, double(kLattice - 1));
            const double y0 = std::clamp(p[1] - 0.5, 0.0, double(kLattice - 1));
            extra.dfXOff = x0;
            extra.dfYOff = y0;
            extra.dfXSize = 1.0;
            extra.dfYSize = 1.0;
            float value = 0.0f;
            if (GDALRasterIOEx(band, GF_Read, int(x0), int(y0), 1, 1, &value, 1, 1, GDT_Float32, 0, 0, &extra)
                != CE_None)
                state.SkipWithError("GDALRasterIOEx failed");
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    GDALClose(dataset);
    state.counters["corners"] = double(data.cornerPixels.size());
    state.SetItemsProcessed(state.iterations() * kRoads);
}

BENCHMARK(BM_DrapeRoads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalBilinearCorners)->Unit(benchmark::kMillisecond);

} // namespace

