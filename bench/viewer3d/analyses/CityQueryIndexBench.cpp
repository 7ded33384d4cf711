// The city query index of a generated 2,000-building LoD 2 city (UTM 32N,
// 8-gon prisms: 20,000 shown surfaces, 56,000 triangles) beside CGAL's AABB
// tree over the same triangles: one build each, and 100,000 seeded
// nearest-surface queries against closest_point_and_primitive. The answers
// are cross-checked once before timing.
#include "../city/CityBenchData.h"

#include "viewer3d/analyses/CityJsonQuerySurface.h"
#include "viewer3d/analyses/CityQueryIndex.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using CgalTriangle = Kernel::Triangle_3;
using CgalPrimitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<CgalTriangle>::const_iterator>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CgalPrimitive>>;

constexpr int kQueries = 100000;

struct CityQueryBenchData {
    std::shared_ptr<const Vantrel3D::PlacedModel> model;
    std::vector<CgalTriangle> triangles;
    std::vector<Vantrel3D::Vec3d> points;
};

const CityQueryBenchData& cityQueryBenchData()
{
    static const CityQueryBenchData data = [] {
        QByteArray text = Vantrel3DBench::generatedCity(2000, 8);
        text.replace("EPSG/0/25832", "EPSG/0/32632");
        const Vantrel3D::CityJsonDocument document = Vantrel3D::readCityJson(text, {}, {});
        const Vantrel3D::HorizontalTransform utm(QStringLiteral("EPSG:32632"));
        auto reference = std::make_shared<Vantrel3D::SceneReference>(utm.toWgs84(500900.0, 5400900.0, 0.0));
        reference->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
        reference->renderScale = 0.005; // the 1.8 km grid within +-20 render units
        Vantrel3D::CityJsonImportSettings settings;
        settings.axes = 1;
        settings.lod = QStringLiteral("2");
        settings.ellipsoidalMetres = true;
        CityQueryBenchData out;
        out.model = Vantrel3D::placeCityJson(document, QStringLiteral("city.json"), reference, settings, {}, nullptr);

        // The same triangles, in the index's positions.
        const Vantrel3D::CityQueryIndex index = Vantrel3D::cityQueryIndex(*out.model, {});
        Vantrel3D::Vec3d low{1e300, 1e300, 1e300};
        Vantrel3D::Vec3d high{-1e300, -1e300, -1e300};
        for (const std::uint64_t s : index.surfaces) {
            const auto query = Vantrel3D::cityJsonQuerySurface(*out.model, s, {});
            const auto& p = query.geometry.positions;
            for (const auto& t : query.geometry.triangles) {
                out.triangles.emplace_back(Kernel::Point_3(p[t[0]].x, p[t[0]].y, p[t[0]].z),
                    Kernel::Point_3(p[t[1]].x, p[t[1]].y, p[t[1]].z), Kernel::Point_3(p[t[2]].x, p[t[2]].y, p[t[2]].z));
            }
            for (const Vantrel3D::Vec3d& v : p) {
                low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
                high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
            }
        }
        std::mt19937_64 random(143);
        std::uniform_real_distribution<double> x(low.x, high.x);
        std::uniform_real_distribution<double> y(low.y, high.y);
        std::uniform_real_distribution<double> z(low.z - 10.0, high.z + 10.0);
        for (int q = 0; q < kQueries; ++q)
            out.points.push_back({x(random), y(random), z(random)});

        CgalTree tree(out.triangles.begin(), out.triangles.end());
        tree.accelerate_distance_queries();
        for (int q = 0; q < kQueries; q += 997) {
            const Vantrel3D::Vec3d& v = out.points[static_cast<std::size_t>(q)];
            const Kernel::Point_3 point(v.x, v.y, v.z);
            const double expected = std::sqrt(CGAL::squared_distance(point, tree.closest_point(point)));
            const auto nearest = Vantrel3D::nearestCitySurface(index, v, {});
            if (!nearest || std::abs(nearest->distance - expected) > 1e-9) {
                std::fprintf(stderr, "nearest surface disagrees with CGAL\n");
                std::abort();
            }
        }
        std::fprintf(stderr, "%zu surfaces, %zu triangles\n", index.surfaces.size(), out.triangles.size());
        return out;
    }();
    return data;
}

void BM_CityQueryIndexBuild(benchmark::State& state)
{
    const CityQueryBenchData& data = cityQueryBenchData();
    for (auto _ : state) {
        const Vantrel3D::CityQueryIndex index = Vantrel3D::cityQueryIndex(*data.model, {});
        benchmark::DoNotOptimize(index.surfaces.data());
    }
}
BENCHMARK(BM_CityQueryIndexBuild)->Unit(benchmark::kMillisecond);

void BM_CgalAabbTreeBuild(benchmark::State& state)
{
    const CityQueryBenchData& data = cityQueryBenchData();
    for (auto _ : state) {
        CgalTree tree(data.triangles.begin(), data.triangles.end());
        tree.accelerate_distance_queries();
        benchmark::DoNotOptimize(tree.size());
    }
}
BENCHMARK(BM_CgalAabbTreeBuild)->Unit(benchmark::kMillisecond);

void BM_NearestCitySurface(benchmark::State& state)
{
    const CityQueryBenchData& data = cityQueryBenchData();
    const Vantrel3D::CityQueryIndex index = Vantrel3D::cityQueryIndex(*data.model, {});
    for (auto _ : state) {
        double total = 0.0;
        for (const Vantrel3D::Vec3d& point : data.points)
            total += Vantrel3D::nearestCitySurface(index, point, {})->distance;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQueries);
}
BENCHMARK(BM_NearestCitySurface)->Unit(benchmark::kMillisecond);

void BM_CgalClosestPointAndPrimitive(benchmark::State& state)
{
    const CityQueryBenchData& data = cityQueryBenchData();
    CgalTree tree(data.triangles.begin(), data.triangles.end());
    tree.accelerate_distance_queries();
    for (auto _ : state) {
        double total = 0.0;
        for (const Vantrel3D::Vec3d& v : data.points) {
            const Kernel::Point_3 point(v.x, v.y, v.z);
            const auto hit = tree.closest_point_and_primitive(point);
            total += std::sqrt(CGAL::squared_distance(point, hit.first));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQueries);
}
BENCHMARK(BM_CgalClosestPointAndPrimitive)->Unit(benchmark::kMillisecond);

} // namespace
