// pickCityJson (a linear scan, as specified) over a 200,000-triangle city
// model against a CGAL AABB-tree first-intersection query on the same
// triangles; the tree build is timed on its own.
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonPicking.h"
#include "viewer3d/models/PlacedModel.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace Vantrel3D;
using Kernel = CGAL::Simple_cartesian<double>;
using Triangle = Kernel::Triangle_3;
using Primitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<Triangle>::const_iterator>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

constexpr int triangleCount = 200000;
constexpr int trianglesPerFace = 18;

// Small random triangles in the +-20 render box, 18 per face.
const PlacedModel& model()
{
    static const PlacedModel data = [] {
        PlacedModel m;
        auto city = std::make_shared<CityJsonModelData>();
        std::mt19937 random(3);
        std::uniform_real_distribution<double> place(-19.0, 19.0);
        std::uniform_real_distribution<double> offset(-0.3, 0.3);
        for (int t = 0; t < triangleCount; ++t) {
            if (t % trianglesPerFace == 0) {
                CityJsonModelFace face;
                face.firstVertex = m.vertices.size();
                face.visible = true;
                city->faces.push_back(face);
            }
            const double cx = place(random);
            const double cy = place(random);
            const double cz = place(random);
            for (int k = 0; k < 3; ++k) {
                TerrainVertex v;
                v.position[0] = static_cast<float>(cx + offset(random));
                v.position[1] = static_cast<float>(cy + offset(random));
                v.position[2] = static_cast<float>(cz + offset(random));
                m.vertices.push_back(v);
            }
            city->faces.back().vertexCount += 3;
        }
        m.cityJson = city;
        return m;
    }();
    return data;
}

const std::vector<Triangle>& triangles()
{
    static const std::vector<Triangle> data = [] {
        std::vector<Triangle> list;
        const auto& v = model().vertices;
        for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
            const auto point = [&](std::size_t k) {
                return Kernel::Point_3(v[k].position[0], v[k].position[1], v[k].position[2]);
            };
            list.emplace_back(point(i), point(i + 1), point(i + 2));
        }
        return list;
    }();
    return data;
}

struct Ray {
    Vec3d origin;
    Vec3d direction;
};

const std::vector<Ray>& rays()
{
    static const std::vector<Ray> data = [] {
        std::vector<Ray> list;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> spread(-18.0, 18.0);
        for (int i = 0; i < 64; ++i) {
            const Vec3d origin{spread(random), 40.0, spread(random)};
            const Vec3d target{spread(random), spread(random), spread(random)};
            list.push_back({origin, {target.x - origin.x, target.y - origin.y, target.z - origin.z}});
        }
        return list;
    }();
    return data;
}

void VantrelPickLinearScan(benchmark::State& state)
{
    model();
    std::size_t i = 0;
    for (auto _ : state) {
        const Ray& ray = rays()[i++ % rays().size()];
        benchmark::DoNotOptimize(pickCityJson(model(), ray.origin, ray.direction, 0.0, 1e6, 1.0));
    }
}

void CgalTreeBuild(benchmark::State& state)
{
    for (auto _ : state) {
        Tree tree(triangles().cbegin(), triangles().cend());
        tree.build();
        benchmark::DoNotOptimize(tree.size());
    }
}

void CgalFirstIntersection(benchmark::State& state)
{
    Tree tree(triangles().cbegin(), triangles().cend());
    tree.build();
    tree.accelerate_distance_queries();
    std::size_t i = 0;
    for (auto _ : state) {
        const Ray& ray = rays()[i++ % rays().size()];
        const Kernel::Ray_3 query(Kernel::Point_3(ray.origin.x, ray.origin.y, ray.origin.z),
            Kernel::Vector_3(ray.direction.x, ray.direction.y, ray.direction.z));
        benchmark::DoNotOptimize(tree.first_intersection(query));
    }
}

} // namespace

BENCHMARK(VantrelPickLinearScan)->Unit(benchmark::kMillisecond);
BENCHMARK(CgalTreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(CgalFirstIntersection)->Unit(benchmark::kMicrosecond);
