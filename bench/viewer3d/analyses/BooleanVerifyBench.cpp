// Verifying a 10,000-triangle Boolean result (a closed UV sphere of 100
// slices and 51 stacks, every triangle from operand A with features) beside
// CGAL: the same JSON bytes parsed with QJsonDocument into a polygon soup,
// turned into a Surface_mesh, then is_closed and volume. Both sides start
// from the bytes; the volumes are cross-checked once before timing.
#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "viewer3d/analyses/ValidatedBooleanResult.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalMesh = CGAL::Surface_mesh<Kernel::Point_3>;

struct BooleanVerifyData {
    QByteArray bytes;
    Vantrel3D::BooleanResultExpectation expectation;
};

double booleanVerifyCgal(const QByteArray& bytes, bool& closed)
{
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    const QJsonObject geometry = root.value("geometry").toObject();
    std::vector<Kernel::Point_3> points;
    for (const QJsonValue& p : geometry.value("positions").toArray()) {
        const QJsonArray xyz = p.toArray();
        points.emplace_back(xyz[0].toDouble(), xyz[1].toDouble(), xyz[2].toDouble());
    }
    std::vector<std::array<std::size_t, 3>> polygons;
    for (const QJsonValue& t : geometry.value("triangles").toArray()) {
        const QJsonArray ijk = t.toArray();
        polygons.push_back({static_cast<std::size_t>(ijk[0].toDouble()), static_cast<std::size_t>(ijk[1].toDouble()),
            static_cast<std::size_t>(ijk[2].toDouble())});
    }
    CgalMesh mesh;
    CGAL::Polygon_mesh_processing::polygon_soup_to_polygon_mesh(points, polygons, mesh);
    closed = CGAL::is_closed(mesh);
    return CGAL::Polygon_mesh_processing::volume(mesh);
}

const BooleanVerifyData& booleanVerifyData()
{
    static const BooleanVerifyData data = [] {
        Vantrel3DTest::BooleanMesh sphere;
        sphere.sphere(25.0, 100, 51);
        BooleanVerifyData out;
        out.expectation = Vantrel3DTest::booleanExpectation("union", sphere.triangles.size(), 1, true);
        out.expectation.sources[1].features.clear();
        // The reported volume is CGAL's, so the check below holds both sides.
        bool closed = false;
        const double volume = booleanVerifyCgal(Vantrel3DTest::booleanResultBytes(
            Vantrel3DTest::booleanResultObject(sphere, out.expectation, 1.0)), closed);
        out.bytes = Vantrel3DTest::booleanResultBytes(Vantrel3DTest::booleanResultObject(sphere, out.expectation, volume));
        const auto ours = Vantrel3D::readValidatedBooleanResult(out.bytes, out.expectation, {});
        if (!closed || ours.geometry.triangles.size() != 10000 || ours.volumeCubicMetres != volume) {
            std::fprintf(stderr, "Boolean verification and CGAL disagree\n");
            std::abort();
        }
        return out;
    }();
    return data;
}

void BM_VantrelVerifyBooleanResult(benchmark::State& state)
{
    const BooleanVerifyData& data = booleanVerifyData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3D::readValidatedBooleanResult(data.bytes, data.expectation, {}));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_VantrelVerifyBooleanResult)->Unit(benchmark::kMillisecond);

void BM_CgalClosedVolume(benchmark::State& state)
{
    const BooleanVerifyData& data = booleanVerifyData();
    for (auto _ : state) {
        bool closed = false;
        benchmark::DoNotOptimize(booleanVerifyCgal(data.bytes, closed));
        benchmark::DoNotOptimize(closed);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CgalClosedVolume)->Unit(benchmark::kMillisecond);

} // namespace
