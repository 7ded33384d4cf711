// The bounding-volume index against its peers on the same seeded data in one
// run: build and box queries against boost.geometry's R*-tree over 3D boxes,
// and nearest geometry against CGAL's AABB tree closest point over a triangle
// soup cut from a synthetic terrain. Every query answer is cross-checked
// against the peer once, before timing. On virtual machines where page faults
// are dear, the builds mostly measure the kernel handing back the memory that
// malloc trimmed after the previous iteration; run with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=1000000000:glibc.malloc.mmap_threshold=1000000000
// to see the work of the builds themselves.
#include "viewer3d/geometry/Geometry3DIndex.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#ifdef VANTREL_BENCH_CGAL
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DIndex;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::Vec3d;

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using BoostPoint = bg::model::point<double, 3, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, std::uint64_t>;
using BoostTree = bgi::rtree<BoostValue, bgi::rstar<16>>;

constexpr int queryCount = 1024;

[[noreturn]] void mismatch(const char* what)
{
    std::fprintf(stderr, "peer answers differ: %s\n", what);
    std::abort();
}

// Boxes in a 1000 m cube: widths from a Weibull, the other two sides from
// lognormal aspect ratios, as building and feature extents tend to be.
struct BoxData {
    std::vector<Geometry3D> geometries; // one diagonal polyline per box
    std::vector<BoostValue> values;
    std::vector<std::pair<Vec3d, Vec3d>> queries;
    std::unique_ptr<Geometry3DIndex> index;
    std::unique_ptr<BoostTree> tree;
    double hitsPerQuery = 0.0;
};

std::vector<std::uint64_t> boostQuery(const BoostTree& tree, const std::pair<Vec3d, Vec3d>& q)
{
    std::vector<BoostValue> found;
    const BoostBox box({q.first.x, q.first.y, q.first.z}, {q.second.x, q.second.y, q.second.z});
    tree.query(bgi::intersects(box), std::back_inserter(found));
    std::vector<std::uint64_t> ids;
    ids.reserve(found.size());
    for (const auto& value : found) {
        ids.push_back(value.second);
    }
    // Our index answers in ascending order; ask the same of the peer.
    std::sort(ids.begin(), ids.end());
    return ids;
}

const BoxData& boxData(int count)
{
    static std::map<int, BoxData> cache;
    auto [it, inserted] = cache.try_emplace(count);
    BoxData& data = it->second;
    if (!inserted) {
        return data;
    }
    std::mt19937_64 random(0xb0c5 + count);
    std::uniform_real_distribution<double> position(0.0, 1000.0);
    std::weibull_distribution<double> width(1.5, 4.0);
    std::lognormal_distribution<double> aspect(0.0, 0.5);
    for (int i = 0; i < count; ++i) {
        const Vec3d lo{position(random), position(random), position(random)};
        const double w = width(random) + 0.01;
        const Vec3d hi{lo.x + w, lo.y + w * aspect(random), lo.z + w * aspect(random)};
        data.geometries.push_back({Geometry3DKind::Polyline, {lo, hi}, {}});
        data.values.push_back({BoostBox({lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}), std::uint64_t(i)});
    }
    // Query boxes of about 1/25 of the cube's side.
    std::uniform_real_distribution<double> side(20.0, 60.0);
    for (int q = 0; q < queryCount; ++q) {
        const Vec3d lo{position(random), position(random), position(random)};
        data.queries.push_back({lo, {lo.x + side(random), lo.y + side(random), lo.z + side(random)}});
    }
    data.index = std::make_unique<Geometry3DIndex>(data.geometries, std::function<void()>());
    data.tree = std::make_unique<BoostTree>(data.values.begin(), data.values.end());
    std::uint64_t hits = 0;
    for (const auto& q : data.queries) {
        const auto ours = data.index->boxCandidates(q.first, q.second, {}).geometryIndices;
        if (ours != boostQuery(*data.tree, q)) {
            mismatch("box query");
        }
        hits += ours.size();
    }
    data.hitsPerQuery = double(hits) / queryCount;
    return data;
}

// The index takes its geometries over, so the copy it is given is made, and
// freed with it, outside the timing (the R*-tree copies flat box pairs inside).
void buildTimed(benchmark::State& state, const std::vector<Geometry3D>& geometries)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Geometry3D> input = geometries;
        state.ResumeTiming();
        Geometry3DIndex index(std::move(input), {});
        benchmark::DoNotOptimize(index.size());
        state.PauseTiming();
        index = Geometry3DIndex({}, {});
        state.ResumeTiming();
    }
}

void BM_BuildIndex_Vantrel(benchmark::State& state)
{
    buildTimed(state, boxData(int(state.range(0))).geometries);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BuildIndex_BoostRtree(benchmark::State& state)
{
    const BoxData& data = boxData(int(state.range(0)));
    for (auto _ : state) {
        BoostTree tree(data.values.begin(), data.values.end());
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BoxQuery_Vantrel(benchmark::State& state)
{
    const BoxData& data = boxData(int(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& q = data.queries[next++ % data.queries.size()];
        benchmark::DoNotOptimize(data.index->boxCandidates(q.first, q.second, {}));
    }
    state.counters["hitsPerQuery"] = data.hitsPerQuery;
}

void BM_BoxQuery_BoostRtree(benchmark::State& state)
{
    const BoxData& data = boxData(int(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boostQuery(*data.tree, data.queries[next++ % data.queries.size()]));
    }
    state.counters["hitsPerQuery"] = data.hitsPerQuery;
}

// A rolling terrain of side x side cells, two triangles each, taken as a
// soup: one single-triangle surface per triangle.
struct TriangleSoup {
    std::vector<std::array<Vec3d, 3>> triangles;
    std::vector<Geometry3D> geometries;
    std::vector<Vec3d> queries;
    std::unique_ptr<Geometry3DIndex> index;
    std::vector<double> distances; // ours, per query
    double exactPerQuery = 0.0;
};

const TriangleSoup& soup(int side)
{
    static std::map<int, TriangleSoup> cache;
    auto [it, inserted] = cache.try_emplace(side);
    TriangleSoup& data = it->second;
    if (!inserted) {
        return data;
    }
    std::mt19937_64 random(0x50f + side);
    std::normal_distribution<double> noise(0.0, 0.4);
    const double cell = 1000.0 / side;
    std::vector<Vec3d> grid;
    for (int j = 0; j <= side; ++j) {
        for (int i = 0; i <= side; ++i) {
            const double x = i * cell;
            const double y = j * cell;
            const double z = 40.0 * std::sin(x / 170.0) * std::cos(y / 130.0) + 15.0 * std::sin((x + y) / 55.0)
                + noise(random);
            grid.push_back({x, y, z});
        }
    }
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const std::size_t v = std::size_t(j) * (side + 1) + i;
            const Vec3d& a = grid[v];
            const Vec3d& b = grid[v + 1];
            const Vec3d& c = grid[v + side + 2];
            const Vec3d& d = grid[v + side + 1];
            data.triangles.push_back({a, b, c});
            data.triangles.push_back({a, c, d});
        }
    }
    for (const auto& t : data.triangles) {
        data.geometries.push_back({Geometry3DKind::Surface, {t[0], t[1], t[2]}, {{0, 1, 2}}});
    }
    std::uniform_real_distribution<double> horizontal(-50.0, 1050.0);
    std::uniform_real_distribution<double> height(-100.0, 150.0);
    for (int q = 0; q < queryCount; ++q) {
        data.queries.push_back({horizontal(random), horizontal(random), height(random)});
    }
    data.index = std::make_unique<Geometry3DIndex>(data.geometries, std::function<void()>());
    std::uint64_t evaluations = 0;
    for (const Vec3d& q : data.queries) {
        const auto nearest = data.index->nearest(q, {});
        data.distances.push_back(nearest.distance);
        evaluations += nearest.exactDistanceEvaluations;
    }
    data.exactPerQuery = double(evaluations) / queryCount;
    return data;
}

void BM_Nearest_Vantrel(benchmark::State& state)
{
    const TriangleSoup& data = soup(int(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.index->nearest(data.queries[next++ % data.queries.size()], {}));
    }
    state.counters["triangles"] = double(data.triangles.size());
    state.counters["exactPerQuery"] = data.exactPerQuery;
}

void BM_BuildTriangles_Vantrel(benchmark::State& state)
{
    const TriangleSoup& data = soup(int(state.range(0)));
    buildTimed(state, data.geometries);
    state.counters["triangles"] = double(data.triangles.size());
}

#ifdef VANTREL_BENCH_CGAL
using Kernel = CGAL::Simple_cartesian<double>;
using CgalTriangles = std::vector<Kernel::Triangle_3>;
using CgalPrimitive = CGAL::AABB_triangle_primitive<Kernel, CgalTriangles::const_iterator>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CgalPrimitive>>;

CgalTriangles cgalTriangles(const TriangleSoup& data)
{
    CgalTriangles triangles;
    for (const auto& t : data.triangles) {
        triangles.emplace_back(Kernel::Point_3(t[0].x, t[0].y, t[0].z), Kernel::Point_3(t[1].x, t[1].y, t[1].z),
            Kernel::Point_3(t[2].x, t[2].y, t[2].z));
    }
    return triangles;
}

struct CgalSoup {
    CgalTriangles triangles;
    std::unique_ptr<CgalTree> tree;
};

const CgalSoup& cgalSoup(int side)
{
    static std::map<int, CgalSoup> cache;
    auto [it, inserted] = cache.try_emplace(side);
    CgalSoup& peer = it->second;
    if (!inserted) {
        return peer;
    }
    const TriangleSoup& data = soup(side);
    peer.triangles = cgalTriangles(data);
    peer.tree = std::make_unique<CgalTree>(peer.triangles.begin(), peer.triangles.end());
    peer.tree->accelerate_distance_queries();
    for (std::size_t q = 0; q < data.queries.size(); ++q) {
        const Kernel::Point_3 p(data.queries[q].x, data.queries[q].y, data.queries[q].z);
        const double d = std::sqrt(CGAL::squared_distance(p, peer.tree->closest_point(p)));
        if (std::abs(data.distances[q] - d) > 1e-9 * (1.0 + d)) {
            mismatch("nearest distance");
        }
    }
    return peer;
}

void BM_Nearest_CgalAabbTree(benchmark::State& state)
{
    const TriangleSoup& data = soup(int(state.range(0)));
    const CgalTree& tree = *cgalSoup(int(state.range(0))).tree;
    std::size_t next = 0;
    for (auto _ : state) {
        const Vec3d& q = data.queries[next++ % data.queries.size()];
        benchmark::DoNotOptimize(tree.closest_point_and_primitive(Kernel::Point_3(q.x, q.y, q.z)));
    }
    state.counters["triangles"] = double(data.triangles.size());
}

void BM_BuildTriangles_CgalAabbTree(benchmark::State& state)
{
    const TriangleSoup& data = soup(int(state.range(0)));
    const CgalTriangles triangles = cgalTriangles(data);
    for (auto _ : state) {
        CgalTree tree(triangles.begin(), triangles.end());
        tree.accelerate_distance_queries();
        benchmark::DoNotOptimize(tree.size());
    }
    state.counters["triangles"] = double(data.triangles.size());
}
#endif

} // namespace

BENCHMARK(BM_BuildIndex_Vantrel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndex_BoostRtree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxQuery_Vantrel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxQuery_BoostRtree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// 64 and 224 cells a side: about 8 thousand and 100 thousand triangles.
BENCHMARK(BM_BuildTriangles_Vantrel)->Arg(64)->Arg(224)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nearest_Vantrel)->Arg(64)->Arg(224)->Unit(benchmark::kMicrosecond);
#ifdef VANTREL_BENCH_CGAL
BENCHMARK(BM_BuildTriangles_CgalAabbTree)->Arg(64)->Arg(224)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nearest_CgalAabbTree)->Arg(64)->Arg(224)->Unit(benchmark::kMicrosecond);
#endif
