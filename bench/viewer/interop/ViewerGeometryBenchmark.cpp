// The viewer's geometry C functions next to GEOS doing the same and writing
// GeoJSON: the union of two 10k-vertex rings, and a 100k-vertex polygon read
// from WKB.
#include "viewer/interop/VantrelViewerGeometry.h"

#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A wobbly ring of n vertices around (cx, cy), seeded so runs compare.
std::vector<double> ring(int n, double cx, double cy)
{
    std::vector<double> xy;
    xy.reserve(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * M_PI * i / n;
        const double radius = 100.0 + 3.0 * std::sin(17.0 * angle) + std::sin(131.0 * angle);
        xy.push_back(cx + radius * std::cos(angle));
        xy.push_back(cy + radius * std::sin(angle));
    }
    return xy;
}

GEOSGeometry* geosRing(GEOSContextHandle_t context, const std::vector<double>& xy)
{
    const unsigned n = static_cast<unsigned>(xy.size() / 2);
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, n + 1, 2);
    for (unsigned i = 0; i <= n; ++i)
        GEOSCoordSeq_setXY_r(context, sequence, i, xy[2 * (i % n)], xy[2 * (i % n) + 1]);
    return GEOSGeom_createPolygon_r(context, GEOSGeom_createLinearRing_r(context, sequence), nullptr, 0);
}

// The handle is only tested for null by these functions.
int notAWidget = 0;

void BM_VantrelViewer_UnionPolygonsJson(benchmark::State& state)
{
    const auto a = ring(10000, 0, 0);
    const auto b = ring(10000, 60, 10);
    std::vector<wchar_t> buffer(4 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(VantrelViewer_UnionPolygonsJson(&notAWidget, a.data(), 10000, b.data(), 10000,
                                                                 buffer.data(), static_cast<int>(buffer.size())));
}

void BM_Geos_UnionAndGeoJson(benchmark::State& state)
{
    GEOSContextHandle_t context = GEOS_init_r();
    GEOSGeometry* a = geosRing(context, ring(10000, 0, 0));
    GEOSGeometry* b = geosRing(context, ring(10000, 60, 10));
    GEOSGeoJSONWriter* writer = GEOSGeoJSONWriter_create_r(context);
    for (auto _ : state) {
        GEOSGeometry* result = GEOSUnion_r(context, a, b);
        char* text = GEOSGeoJSONWriter_writeGeometry_r(context, writer, result, -1);
        benchmark::DoNotOptimize(std::strlen(text));
        GEOSFree_r(context, text);
        GEOSGeom_destroy_r(context, result);
    }
    GEOSGeoJSONWriter_destroy_r(context, writer);
    GEOSGeom_destroy_r(context, a);
    GEOSGeom_destroy_r(context, b);
    GEOS_finish_r(context);
}

std::vector<unsigned char> bigPolygonWkb()
{
    const auto xy = ring(100000, 0, 0);
    const int counts[] = {100000};
    std::vector<unsigned char> bytes(
        static_cast<std::size_t>(VantrelViewer_WriteWkbPolygon(&notAWidget, xy.data(), counts, 1, nullptr, 0)));
    VantrelViewer_WriteWkbPolygon(&notAWidget, xy.data(), counts, 1, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

void BM_VantrelViewer_ReadWkbGeometryJson(benchmark::State& state)
{
    const auto wkb = bigPolygonWkb();
    std::vector<wchar_t> buffer(16 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(VantrelViewer_ReadWkbGeometryJson(&notAWidget, wkb.data(), static_cast<int>(wkb.size()),
                                                                   buffer.data(), static_cast<int>(buffer.size())));
}

void BM_Geos_WkbReadAndGeoJson(benchmark::State& state)
{
    const auto wkb = bigPolygonWkb();
    GEOSContextHandle_t context = GEOS_init_r();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(context);
    GEOSGeoJSONWriter* writer = GEOSGeoJSONWriter_create_r(context);
    for (auto _ : state) {
        GEOSGeometry* geometry = GEOSWKBReader_read_r(context, reader, wkb.data(), wkb.size());
        char* text = GEOSGeoJSONWriter_writeGeometry_r(context, writer, geometry, -1);
        benchmark::DoNotOptimize(std::strlen(text));
        GEOSFree_r(context, text);
        GEOSGeom_destroy_r(context, geometry);
    }
    GEOSGeoJSONWriter_destroy_r(context, writer);
    GEOSWKBReader_destroy_r(context, reader);
    GEOS_finish_r(context);
}

} // namespace

BENCHMARK(BM_VantrelViewer_UnionPolygonsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_UnionAndGeoJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VantrelViewer_ReadWkbGeometryJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_WkbReadAndGeoJson)->Unit(benchmark::kMillisecond);
