// The native back end's spatial filter, buffer and union beside GEOS's C API over the same WKB
// input; both sides decode their input and encode their answers.
#include "analysis/backends/NativeAnalysisBackend.h"

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <random>

using namespace Vantrel::Analysis;

namespace {

// Seeded squares with widths drawn from a Weibull, over a 1000 × 1000 area.
QVariantList squares(int count)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> position(0, 1000);
    std::weibull_distribution<double> width(1.5, 4.0);
    QVariantList out;
    for (int i = 0; i < count; ++i) {
        const double x = position(random);
        const double y = position(random);
        const double w = width(random) + 0.1;
        QByteArray wkb;
        const auto append = [&wkb](const auto value) { wkb.append(reinterpret_cast<const char*>(&value), sizeof value); };
        wkb.append('\x01');
        append(std::uint32_t(3));
        append(std::uint32_t(1));
        append(std::uint32_t(5));
        const double ring[10] = {x, y, x + w, y, x + w, y + w, x, y + w, x, y};
        for (const double c : ring)
            append(c);
        out.append(wkb);
    }
    return out;
}

AnalysisRequest request(AnalysisOperation operation, const QVariantList& geometries)
{
    AnalysisRequest r;
    r.operation = operation;
    r.options.insert(QStringLiteral("geometries"), geometries);
    r.options.insert(QStringLiteral("extent"), QVariantList{200, 200, 520, 520});
    r.options.insert(QStringLiteral("distance"), 1.5);
    r.options.insert(QStringLiteral("pointsPerQuadrant"), 8);
    return r;
}

struct Geos {
    GEOSContextHandle_t context = GEOS_init_r();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(context);
    GEOSWKBWriter* writer = GEOSWKBWriter_create_r(context);
    ~Geos()
    {
        GEOSWKBReader_destroy_r(context, reader);
        GEOSWKBWriter_destroy_r(context, writer);
        GEOS_finish_r(context);
    }
    GEOSGeometry* read(const QByteArray& wkb)
    {
        return GEOSWKBReader_read_r(context, reader, reinterpret_cast<const unsigned char*>(wkb.constData()),
                                    static_cast<size_t>(wkb.size()));
    }
    QByteArray write(const GEOSGeometry* geometry)
    {
        size_t size = 0;
        unsigned char* data = GEOSWKBWriter_write_r(context, writer, geometry, &size);
        QByteArray out(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        GEOSFree_r(context, data);
        return out;
    }
};

void BM_SpatialFilter_Native(benchmark::State& state)
{
    const AnalysisRequest r = request(AnalysisOperation::SpatialFilter, squares(10000));
    NativeAnalysisBackend backend;
    for (auto _ : state)
        benchmark::DoNotOptimize(backend.execute(r, {}, {}));
}
BENCHMARK(BM_SpatialFilter_Native);

void BM_SpatialFilter_Geos(benchmark::State& state)
{
    const QVariantList input = squares(10000);
    Geos geos;
    for (auto _ : state) {
        QVariantList hits;
        for (const QVariant& wkb : input) {
            GEOSGeometry* g = geos.read(wkb.toByteArray());
            double xMin, yMin, xMax, yMax;
            GEOSGeom_getXMin_r(geos.context, g, &xMin);
            GEOSGeom_getYMin_r(geos.context, g, &yMin);
            GEOSGeom_getXMax_r(geos.context, g, &xMax);
            GEOSGeom_getYMax_r(geos.context, g, &yMax);
            if (xMax >= 200 && xMin <= 520 && yMax >= 200 && yMin <= 520)
                hits.append(geos.write(g));
            GEOSGeom_destroy_r(geos.context, g);
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SpatialFilter_Geos);

void BM_Buffer_Native(benchmark::State& state)
{
    const QVariantList input = squares(1000);
    NativeAnalysisBackend backend;
    for (auto _ : state) {
        for (const QVariant& wkb : input)
            benchmark::DoNotOptimize(backend.execute(request(AnalysisOperation::Buffer, {wkb}), {}, {}));
    }
}
BENCHMARK(BM_Buffer_Native);

void BM_Buffer_Geos(benchmark::State& state)
{
    const QVariantList input = squares(1000);
    Geos geos;
    for (auto _ : state) {
        for (const QVariant& wkb : input) {
            GEOSGeometry* g = geos.read(wkb.toByteArray());
            GEOSGeometry* b = GEOSBufferWithStyle_r(geos.context, g, 1.5, 8, GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_MITRE, 10);
            benchmark::DoNotOptimize(geos.write(b));
            GEOSGeom_destroy_r(geos.context, b);
            GEOSGeom_destroy_r(geos.context, g);
        }
    }
}
BENCHMARK(BM_Buffer_Geos);

void BM_Union_Native(benchmark::State& state)
{
    const AnalysisRequest r = request(AnalysisOperation::Union, squares(static_cast<int>(state.range(0))));
    NativeAnalysisBackend backend;
    for (auto _ : state)
        benchmark::DoNotOptimize(backend.execute(r, {}, {}));
}
BENCHMARK(BM_Union_Native)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Union_Geos(benchmark::State& state)
{
    const QVariantList input = squares(static_cast<int>(state.range(0)));
    Geos geos;
    for (auto _ : state) {
        std::vector<GEOSGeometry*> parts;
        for (const QVariant& wkb : input)
            parts.push_back(geos.read(wkb.toByteArray()));
        GEOSGeometry* collection = GEOSGeom_createCollection_r(geos.context, GEOS_MULTIPOLYGON, parts.data(),
                                                               static_cast<unsigned>(parts.size()));
        GEOSGeometry* merged = GEOSUnaryUnion_r(geos.context, collection);
        benchmark::DoNotOptimize(geos.write(merged));
        GEOSGeom_destroy_r(geos.context, merged);
        GEOSGeom_destroy_r(geos.context, collection);
    }
}
BENCHMARK(BM_Union_Geos)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
