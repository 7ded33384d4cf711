// WKB decode/encode and WKT encode of our codecs side by side with GEOS
// and OGR on the same generated polygons: 10k small ones and one large one.
#ifndef USE_UNSTABLE_GEOS_CPP_API
#define USE_UNSTABLE_GEOS_CPP_API 1
#endif

#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWkbWriter.h"
#include "core/foundation/serialization/GisWktWriter.h"

#include <benchmark/benchmark.h>

#include <geos/geom/Geometry.h>
#include <geos/geom/GeometryFactory.h>
#include <geos/io/WKBReader.h>
#include <geos/io/WKBWriter.h>
#include <geos/io/WKTWriter.h>

#include <ogr_geometry.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

using namespace Vantrel::Core::Shapes;
using Vantrel::Core::Serialization::Wkb::GisWkbReader;
using Vantrel::Core::Serialization::Wkb::GisWkbWriter;
using Vantrel::Core::Serialization::Wkt::GisWktWriter;

namespace {

// A star-shaped ring around (cx, cy): realistic, closed, never self-touching.
QList<GisShapePoint> ring(std::mt19937_64& random, double cx, double cy, double radius, int vertices)
{
    std::uniform_real_distribution<double> jitter(0.6, 1.0);
    QList<GisShapePoint> points;
    points.reserve(vertices + 1);
    for (int i = 0; i < vertices; ++i) {
        const double angle = 2 * M_PI * i / vertices;
        const double r = radius * jitter(random);
        points.append(GisShapePoint(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    points.append(points.first());
    return points;
}

struct Dataset {
    std::vector<GisShapePolygon> polygons;
    std::vector<QByteArray> wkb;
};

// Widths from a Weibull and vertex counts from 5 to 40, over a UTM-like area.
Dataset makeSmallPolygons()
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> x(300000.0, 700000.0);
    std::uniform_real_distribution<double> y(4000000.0, 5000000.0);
    std::weibull_distribution<double> size(1.5, 200.0);
    std::uniform_int_distribution<int> vertices(5, 40);
    Dataset data;
    for (int i = 0; i < 10000; ++i) {
        GisShapePolygon polygon;
        polygon.parts().append(ring(random, x(random), y(random), 1.0 + size(random), vertices(random)));
        data.wkb.push_back(GisWkbWriter::writePolygon(polygon));
        data.polygons.push_back(std::move(polygon));
    }
    return data;
}

Dataset makeLargePolygon()
{
    std::mt19937_64 random(7);
    Dataset data;
    GisShapePolygon polygon;
    polygon.parts().append(ring(random, 8.5, 47.3, 0.25, 100000)); // degrees
    data.wkb.push_back(GisWkbWriter::writePolygon(polygon));
    data.polygons.push_back(std::move(polygon));
    return data;
}

const Dataset& dataset(int which)
{
    static const Dataset small = makeSmallPolygons();
    static const Dataset large = makeLargePolygon();
    return which == 0 ? small : large;
}

void label(benchmark::State& state)
{
    state.SetLabel(state.range(0) == 0 ? "10k small polygons" : "one 100k-vertex polygon");
    std::size_t bytes = 0;
    for (const QByteArray& wkb : dataset(static_cast<int>(state.range(0))).wkb)
        bytes += static_cast<std::size_t>(wkb.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

std::vector<std::unique_ptr<geos::geom::Geometry>> geosGeometries(const Dataset& data)
{
    const auto factory = geos::geom::GeometryFactory::getDefaultInstance();
    geos::io::WKBReader reader(*factory);
    std::vector<std::unique_ptr<geos::geom::Geometry>> geometries;
    for (const QByteArray& wkb : data.wkb)
        geometries.push_back(reader.read(reinterpret_cast<const unsigned char*>(wkb.constData()), static_cast<std::size_t>(wkb.size())));
    return geometries;
}

std::vector<std::unique_ptr<OGRPolygon>> ogrGeometries(const Dataset& data)
{
    std::vector<std::unique_ptr<OGRPolygon>> geometries;
    for (const QByteArray& wkb : data.wkb) {
        auto polygon = std::make_unique<OGRPolygon>();
        std::size_t consumed = 0;
        polygon->importFromWkb(reinterpret_cast<const unsigned char*>(wkb.constData()),
                               static_cast<std::size_t>(wkb.size()), wkbVariantIso, consumed);
        geometries.push_back(std::move(polygon));
    }
    return geometries;
}

// ---- WKB decode ----

void WkbDecode_Vantrel(benchmark::State& state)
{
    const Dataset& data = dataset(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const QByteArray& wkb : data.wkb)
            benchmark::DoNotOptimize(GisWkbReader::read(wkb));
    }
    label(state);
}

void WkbDecode_Geos(benchmark::State& state)
{
    const Dataset& data = dataset(static_cast<int>(state.range(0)));
    geos::io::WKBReader reader(*geos::geom::GeometryFactory::getDefaultInstance());
    for (auto _ : state) {
        for (const QByteArray& wkb : data.wkb)
            benchmark::DoNotOptimize(reader.read(reinterpret_cast<const unsigned char*>(wkb.constData()), static_cast<std::size_t>(wkb.size())));
    }
    label(state);
}

void WkbDecode_Ogr(benchmark::State& state)
{
    const Dataset& data = dataset(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const QByteArray& wkb : data.wkb) {
            auto polygon = std::make_unique<OGRPolygon>();
            std::size_t consumed = 0;
            polygon->importFromWkb(reinterpret_cast<const unsigned char*>(wkb.constData()),
                                   static_cast<std::size_t>(wkb.size()), wkbVariantIso, consumed);
            benchmark::DoNotOptimize(polygon);
        }
    }
    label(state);
}

// ---- WKB encode ----

void WkbEncode_Vantrel(benchmark::State& state)
{
    const Dataset& data = dataset(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const GisShapePolygon& polygon : data.polygons)
            benchmark::DoNotOptimize(GisWkbWriter::writePolygon(polygon));
    }
    label(state);
}

void WkbEncode_Geos(benchmark::State& state)
{
    const auto geometries = geosGeometries(dataset(static_cast<int>(state.range(0))));
    geos::io::WKBWriter writer(2, geos::io::WKBConstants::wkbNDR);
    for (auto _ : state) {
        for (const auto& geometry : geometries) {
            std::ostringstream out;
            writer.write(*geometry, out);
            benchmark::DoNotOptimize(out.str());
        }
    }
    label(state);
}

void WkbEncode_Ogr(benchmark::State& state)
{
    const auto geometries = ogrGeometries(dataset(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        for (const auto& geometry : geometries) {
            std::vector<unsigned char> out(geometry->WkbSize());
            geometry->exportToWkb(wkbNDR, out.data(), wkbVariantIso);
            benchmark::DoNotOptimize(out);
        }
    }
    label(state);
}

// ---- WKT encode ----

void WktEncode_Vantrel(benchmark::State& state)
{
    const Dataset& data = dataset(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const GisShapePolygon& polygon : data.polygons)
            benchmark::DoNotOptimize(GisWktWriter::writePolygon(polygon));
    }
    label(state);
}

// GEOS set to the same text form as ours: fixed notation, 16 places, trimmed.
void WktEncode_Geos(benchmark::State& state)
{
    const auto geometries = geosGeometries(dataset(static_cast<int>(state.range(0))));
    geos::io::WKTWriter writer;
    writer.setRoundingPrecision(16);
    writer.setTrim(true);
    for (auto _ : state) {
        for (const auto& geometry : geometries)
            benchmark::DoNotOptimize(writer.write(geometry.get()));
    }
    label(state);
}

void WktEncode_GeosDefault(benchmark::State& state)
{
    const auto geometries = geosGeometries(dataset(static_cast<int>(state.range(0))));
    geos::io::WKTWriter writer;
    for (auto _ : state) {
        for (const auto& geometry : geometries)
            benchmark::DoNotOptimize(writer.write(geometry.get()));
    }
    label(state);
}

void WktEncode_Ogr(benchmark::State& state)
{
    const auto geometries = ogrGeometries(dataset(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        for (const auto& geometry : geometries) {
            char* text = nullptr;
            geometry->exportToWkt(&text, wkbVariantIso);
            benchmark::DoNotOptimize(text);
            CPLFree(text);
        }
    }
    label(state);
}

} // namespace

#define VANTREL_CODEC_BENCHMARK(name) BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)

VANTREL_CODEC_BENCHMARK(WkbDecode_Vantrel);
VANTREL_CODEC_BENCHMARK(WkbDecode_Geos);
VANTREL_CODEC_BENCHMARK(WkbDecode_Ogr);
VANTREL_CODEC_BENCHMARK(WkbEncode_Vantrel);
VANTREL_CODEC_BENCHMARK(WkbEncode_Geos);
VANTREL_CODEC_BENCHMARK(WkbEncode_Ogr);
VANTREL_CODEC_BENCHMARK(WktEncode_Vantrel);
VANTREL_CODEC_BENCHMARK(WktEncode_Geos);
VANTREL_CODEC_BENCHMARK(WktEncode_GeosDefault);
VANTREL_CODEC_BENCHMARK(WktEncode_Ogr);
