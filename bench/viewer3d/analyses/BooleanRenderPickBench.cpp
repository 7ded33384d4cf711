// Drawing and picking a committed 10,000-triangle Boolean result (a closed UV
// sphere of 100 slices and 51 stacks, radius 8 render units, half from each
// operand) beside CGAL's AABB tree over the same float triangles: the render
// model build against the tree build, and 100,000 seeded rays from outside
// through the linear pick against first_intersection. The picks are
// cross-checked once before timing.
#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"
#include "viewer3d/analyses/CityBooleanRenderModel.h"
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
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using CgalTriangle = Kernel::Triangle_3;
using CgalPrimitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<CgalTriangle>::const_iterator>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CgalPrimitive>>;

constexpr int kPickRays = 100000;

struct BooleanRenderBenchData {
    Vantrel3D::CityBooleanAnalysisLayer layer;
    std::shared_ptr<const Vantrel3D::PlacedModel> model;
    std::vector<CgalTriangle> triangles;
    std::vector<std::pair<Vantrel3D::Vec3d, Vantrel3D::Vec3d>> rays;
};

const BooleanRenderBenchData& booleanRenderBenchData()
{
    static const BooleanRenderBenchData data = [] {
        BooleanRenderBenchData made;
        Vantrel3DTest::BooleanMesh mesh;
        mesh.sphere(8.0, 100, 51);
        made.layer.reference
            = std::make_shared<const Vantrel3D::SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 100.0});
        made.layer.result.geometry.kind = Vantrel3D::Geometry3DKind::Surface;
        made.layer.result.geometry.positions = mesh.positions;
        made.layer.result.geometry.triangles = mesh.triangles;
        const std::size_t count = mesh.triangles.size();
        for (std::size_t t = 0; t < count; ++t) {
            Vantrel3D::BooleanTriangleProvenance entry;
            entry.operand = t < count / 2 ? 0 : 1;
            made.layer.result.provenance.push_back(entry);
            made.layer.faces.emplace_back(t, 0);
        }
        made.model = Vantrel3D::cityBooleanRenderModel(made.layer, {});
        for (std::size_t v = 0; v + 2 < made.model->vertices.size(); v += 3) {
            const auto point = [&made](std::size_t i) {
                const float* p = made.model->vertices[i].position;
                return Kernel::Point_3(p[0], p[1], p[2]);
            };
            made.triangles.emplace_back(point(v), point(v + 1), point(v + 2));
        }
        std::mt19937_64 random(146);
        std::uniform_real_distribution<double> place(-15.0, 15.0);
        std::uniform_real_distribution<double> jitter(-9.0, 9.0);
        while (made.rays.size() < static_cast<std::size_t>(kPickRays)) {
            const Vantrel3D::Vec3d origin {place(random), place(random), place(random)};
            if (std::hypot(origin.x, origin.y, origin.z) < 8.5)
                continue;
            const Vantrel3D::Vec3d target {jitter(random), jitter(random), jitter(random)};
            made.rays.push_back({origin, {target.x - origin.x, target.y - origin.y, target.z - origin.z}});
        }
        return made;
    }();
    return data;
}


Kernel::Ray_3 booleanRenderRay(const std::pair<Vantrel3D::Vec3d, Vantrel3D::Vec3d>& ray)
{
    return {Kernel::Point_3(ray.first.x, ray.first.y, ray.first.z),
        Kernel::Vector_3(ray.second.x, ray.second.y, ray.second.z)};
}

// The two picks agree on hit, triangle and distance before anything is timed.
void booleanRenderCrossCheck()
{
    static const bool checked = [] {
        const BooleanRenderBenchData& data = booleanRenderBenchData();
        const CgalTree tree(data.triangles.cbegin(), data.triangles.cend());
        for (std::size_t i = 0; i < 2000; ++i) {
            const auto ours = Vantrel3D::pickBooleanTriangle(*data.model, data.rays[i].first, data.rays[i].second, 0.0,
                std::numeric_limits<double>::infinity(), 1.0);
            const Kernel::Ray_3 query = booleanRenderRay(data.rays[i]);
            const auto theirs = tree.first_intersection(query);
            bool same = ours.has_value() == theirs.has_value();
            if (same && ours) {
                const Kernel::Point_3* point = boost::get<Kernel::Point_3>(&theirs->first);
                same = point && ours->first == static_cast<std::uint64_t>(theirs->second - data.triangles.cbegin())
                    && std::abs(ours->second - std::sqrt(CGAL::squared_distance(query.source(), *point))) < 1e-6;
            }
            if (!same) {
                std::fprintf(stderr, "pick disagrees with CGAL at ray %zu\n", i);
                std::abort();
            }
        }
        return true;
    }();
    (void)checked;
}

void BM_BooleanRenderModel(benchmark::State& state)
{
    const BooleanRenderBenchData& data = booleanRenderBenchData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3D::cityBooleanRenderModel(data.layer, {}));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.triangles.size()));
}

void BM_CgalAabbTreeBuild(benchmark::State& state)
{
    const BooleanRenderBenchData& data = booleanRenderBenchData();
    for (auto _ : state) {
        CgalTree tree(data.triangles.cbegin(), data.triangles.cend());
        tree.build();
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.triangles.size()));
}

void BM_BooleanPickLinear(benchmark::State& state)
{
    booleanRenderCrossCheck();
    const BooleanRenderBenchData& data = booleanRenderBenchData();
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (const auto& ray : data.rays) {
            hits += Vantrel3D::pickBooleanTriangle(
                *data.model, ray.first, ray.second, 0.0, std::numeric_limits<double>::infinity(), 1.0)
                        .has_value();
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetItemsProcessed(state.iterations() * kPickRays);
}

void BM_CgalAabbFirstIntersection(benchmark::State& state)
{
    booleanRenderCrossCheck();
    const BooleanRenderBenchData& data = booleanRenderBenchData();
    CgalTree tree(data.triangles.cbegin(), data.triangles.cend());
    tree.build();
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (const auto& ray : data.rays)
            hits += tree.first_intersection(booleanRenderRay(ray)).has_value();
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetItemsProcessed(state.iterations() * kPickRays);
}

} // namespace

BENCHMARK(BM_BooleanRenderModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalAabbTreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BooleanPickLinear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CgalAabbFirstIntersection)->Unit(benchmark::kMillisecond);
