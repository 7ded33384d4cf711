// placePointCloud of 250,000 UTM points against a plain OGR transformation
// plus GeographicLib LocalCartesian loop over the same points. Each side runs
// once untimed first, so that neither pays for growing a cold heap.
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PointCloudPlacing.h"

#include <GeographicLib/LocalCartesian.hpp>
#include <benchmark/benchmark.h>
#include <ogr_spatialref.h>

#include <memory>
#include <vector>

namespace {

Vantrel3D::LasPointCloud cloud()
{
    Vantrel3D::LasPointCloud c;
    c.points.reserve(250000);
    for (int i = 0; i < 250000; ++i) {
        Vantrel3D::LasPoint p;
        p.x = 500000.0 + (i % 500) * 2.0;
        p.y = 5000000.0 + (i / 500) * 2.0;
        p.z = 100.0 + (i % 37);
        c.points.push_back(p);
    }
    return c;
}

void PlacePointCloud(benchmark::State& state)
{
    const Vantrel3D::LasPointCloud points = cloud();
    auto scene = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.14, 0.0});
    scene->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    scene->renderScale = 0.005;
    Vantrel3D::HeightReference heights;
    heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    heights.unitAssumed = false;
    const std::atomic<bool> cancel{false};
    benchmark::DoNotOptimize(Vantrel3D::placePointCloud(points, Vantrel3D::PointStyle::Height,
        QStringLiteral("EPSG:32633"), heights, scene, cancel));
    for (auto _ : state) {
        auto model = Vantrel3D::placePointCloud(points, Vantrel3D::PointStyle::Height, QStringLiteral("EPSG:32633"),
                                                heights, scene, cancel);
        benchmark::DoNotOptimize(model->vertices.data());
    }
}

void OgrLocalCartesian(benchmark::State& state)
{
    const Vantrel3D::LasPointCloud points = cloud();
    OGRSpatialReference utm, wgs84;
    utm.importFromEPSG(32633);
    wgs84.importFromEPSG(4326);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&utm, &wgs84));
    GeographicLib::LocalCartesian frame(45.14, 15.0, 0.0);
    std::vector<float> out(points.points.size() * 3);
    const auto place = [&] {
        for (std::size_t i = 0; i < points.points.size(); ++i) {
            double x = points.points[i].x, y = points.points[i].y;
            transform->Transform(1, &x, &y);
            double e = 0, n = 0, u = 0;
            frame.Forward(y, x, points.points[i].z, e, n, u);
            out[3 * i] = float(e * 0.005);
            out[3 * i + 1] = float(u * 0.005);
            out[3 * i + 2] = float(-n * 0.005);
        }
    };
    place();
    for (auto _ : state) {
        place();
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(PlacePointCloud)->Unit(benchmark::kMillisecond);
BENCHMARK(OgrLocalCartesian)->Unit(benchmark::kMillisecond);
