// appendQuantizedGlobe on a 65,000-vertex terrain tile beside the floor of the
// same points through GeographicLib's Geocentric::Reverse and the sphere mapping.
#include "globe/tiles/QuantizedGlobeMesh.h"
#include "support/QuantizedMeshTestWriter.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include <GeographicLib/Geocentric.hpp>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const std::atomic<bool> quantizedGlobeBenchIdle{false};
constexpr Vantrel3D::QuantizedMeshGeodeticTile kQuantizedGlobeBenchTile{9, 540, 360};

Vantrel3D::HeightReference quantizedGlobeBenchHeights()
{
    Vantrel3D::HeightReference heights;
    heights.unit = QStringLiteral("m");
    heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    return heights;
}

const Vantrel3D::QuantizedMesh& quantizedGlobeBenchTile()
{
    static const Vantrel3D::QuantizedMesh tile = Vantrel3D::decodeQuantizedMesh(
        QuantizedMeshTestWriter::write(QuantizedMeshTestWriter::random(231, 65000, 90000)), quantizedGlobeBenchIdle);
    return tile;
}

void BM_AppendQuantizedGlobe(benchmark::State& state)
{
    const Vantrel3D::QuantizedMesh& tile = quantizedGlobeBenchTile();
    const Vantrel3D::HeightReference heights = quantizedGlobeBenchHeights();
    for (auto _ : state) {
        GlobeVectorMesh mesh;
        Vantrel3D::appendQuantizedGlobe(mesh, tile, kQuantizedGlobeBenchTile, heights, quantizedGlobeBenchIdle,
                                        std::numeric_limits<std::uint64_t>::max(), 2000.0);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tile.vertices.size()));
}
BENCHMARK(BM_AppendQuantizedGlobe)->Unit(benchmark::kMillisecond);

void BM_GeographicLibReverseAndSphere(benchmark::State& state)
{
    const Vantrel3D::QuantizedMesh& tile = quantizedGlobeBenchTile();
    const std::vector<Vantrel3D::Vec3d> ecef = Vantrel3D::quantizedMeshEcef(
        tile, kQuantizedGlobeBenchTile, quantizedGlobeBenchHeights(), quantizedGlobeBenchIdle);
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    std::vector<std::array<double, 3>> points(ecef.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < ecef.size(); ++i) {
            double latitude = 0;
            double longitude = 0;
            double height = 0;
            earth.Reverse(ecef[i].x, ecef[i].y, ecef[i].z, latitude, longitude, height);
            const double r = 1.0 + height / 6378137.0;
            const double phi = latitude * M_PI / 180.0;
            const double lambda = longitude * M_PI / 180.0;
            points[i] = {std::cos(phi) * std::cos(lambda) * r, std::cos(phi) * std::sin(lambda) * r,
                         std::sin(phi) * r};
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ecef.size()));
}
BENCHMARK(BM_GeographicLibReverseAndSphere)->Unit(benchmark::kMillisecond);

} // namespace
