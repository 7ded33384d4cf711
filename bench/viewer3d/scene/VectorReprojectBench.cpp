// Road vertices to WGS84: reprojectToWgs84 over 200,000 UTM 33N vertices
// (20,000 roads of 10 vertices, read from a ".prj" beside the layer) beside
// OGRCoordinateTransformation::Transform of the same coordinates as two plain
// arrays. Each iteration starts from untransformed copies, made outside the
// timed part.
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "viewer3d/scene/VectorReprojection.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolyline;

constexpr int kRoads = 20000;
constexpr int kVerticesPerRoad = 10;

// Seeded random walks of 5 to 60 m steps over a 40 km square.
const std::vector<std::vector<GisShapePoint>>& roadVertices()
{
    static const std::vector<std::vector<GisShapePoint>> roads = [] {
        std::mt19937_64 random(20261214);
        std::uniform_real_distribution<double> start(0.0, 40000.0);
        std::uniform_real_distribution<double> heading(0.0, 6.283185307179586);
        std::uniform_real_distribution<double> step(5.0, 60.0);
        std::vector<std::vector<GisShapePoint>> built(kRoads);
        for (auto& road : built) {
            double x = 480000.0 + start(random);
            double y = 5480000.0 + start(random);
            for (int i = 0; i < kVerticesPerRoad; ++i) {
                road.emplace_back(x, y);
                const double a = heading(random);
                const double d = step(random);
                x += d * std::cos(a);
                y += d * std::sin(a);
            }
        }
        return built;
    }();
    return roads;
}

GdalVectorOpenResult roadDataset()
{
    GdalVectorOpenResult dataset;
    for (const auto& road : roadVertices()) {
        auto line = std::make_unique<GisShapePolyline>();
        line->parts().append(QList<GisShapePoint>(road.begin(), road.end()));
        dataset.shapes.push_back(std::move(line));
    }
    return dataset;
}

OGRSpatialReference gisOrder(int epsg)
{
    OGRSpatialReference reference;
    reference.importFromEPSG(epsg);
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

void BM_ReprojectToWgs84(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("roads.shp"));
    char* wkt = nullptr;
    gisOrder(32633).exportToWkt(&wkt);
    QFile prj(folder.filePath(QStringLiteral("roads.prj")));
    if (!prj.open(QIODevice::WriteOnly) || prj.write(wkt) < 0) {
        state.SkipWithError("cannot write the projection file");
        CPLFree(wkt);
        return;
    }
    prj.close();
    CPLFree(wkt);
    for (auto _ : state) {
        state.PauseTiming();
        GdalVectorOpenResult dataset = roadDataset();
        state.ResumeTiming();
        Vantrel3D::reprojectToWgs84(path, dataset);
        benchmark::DoNotOptimize(dataset.shapes.data());
        state.PauseTiming();
        dataset = GdalVectorOpenResult();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRoads * kVerticesPerRoad);
}

void BM_OgrTransformArrays(benchmark::State& state)
{
    const OGRSpatialReference source = gisOrder(32633);
    const OGRSpatialReference target = gisOrder(4326);
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&source, &target));
    if (!transform) {
        state.SkipWithError("no transformation");
        return;
    }
    std::vector<double> xs;
    std::vector<double> ys;
    for (const auto& road : roadVertices()) {
        for (const GisShapePoint& point : road) {
            xs.push_back(point.x());
            ys.push_back(point.y());
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> x = xs;
        std::vector<double> y = ys;
        state.ResumeTiming();
        if (!transform->Transform(x.size(), x.data(), y.data())) {
            state.SkipWithError("transformation failed");
            return;
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kRoads * kVerticesPerRoad);
}

} // namespace

BENCHMARK(BM_ReprojectToWgs84)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OgrTransformArrays)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
