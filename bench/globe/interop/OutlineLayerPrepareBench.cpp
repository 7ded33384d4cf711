// The preparation of a globe vector layer of 2,000 small polygons (64-gons
// about 6 km across) and three wide ones shown as outlines, beside the same
// rings loaded as lines (the floor: no fill test), and the same polygons
// asked to fill, which the layer's 2,000,000 fill vertices refuse. The label
// carries the outline-only count, or the refusal.
#include "globe/interop/InteropLayersState.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;

constexpr int smallPolygons = 2000;
constexpr int widePolygons = 3;
constexpr int circlePoints = 64;
constexpr double pi = 3.141592653589793;
constexpr int polygonsLayer = 0;
constexpr int linesLayer = 1;

using Ring = std::vector<std::pair<double, double>>;

// Closed rings, longitude and latitude degrees (seeded): small circles of
// 3 km radius over central Europe, then three 8-degree squares with 40 points
// a side, wider than any fill reaches.
std::vector<Ring> rings()
{
    std::vector<Ring> result;
    std::mt19937 random(325);
    std::uniform_real_distribution<double> longitude(0.0, 20.0);
    std::uniform_real_distribution<double> latitude(40.0, 55.0);
    const double radius = 3000.0 / 6378137.0 * 180.0 / pi;
    for (int i = 0; i < smallPolygons; ++i) {
        const double x = longitude(random);
        const double y = latitude(random);
        Ring ring;
        for (int k = 0; k <= circlePoints; ++k) {
            const double angle = 2.0 * pi * (k % circlePoints) / circlePoints;
            ring.emplace_back(x + radius / std::cos(y * pi / 180.0) * std::cos(angle), y + radius * std::sin(angle));
        }
        result.push_back(std::move(ring));
    }
    for (int i = 0; i < widePolygons; ++i) {
        const double west = -20.0 + 10.0 * i;
        const double south = 10.0;
        const std::pair<double, double> corners[] = {{west, south}, {west + 8, south}, {west + 8, south + 8}, {west, south + 8}};
        Ring ring;
        for (int side = 0; side < 4; ++side) {
            const auto [x0, y0] = corners[side];
            const auto [x1, y1] = corners[(side + 1) % 4];
            for (int k = 0; k < 40; ++k)
                ring.emplace_back(x0 + (x1 - x0) * k / 40.0, y0 + (y1 - y0) * k / 40.0);
        }
        ring.push_back(ring.front());
        result.push_back(std::move(ring));
    }
    return result;
}

void writeLayer(GDALDatasetH dataset, const char* name, OGRwkbGeometryType type, const std::vector<Ring>& all)
{
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, name, wgs84, type, nullptr);
    OSRDestroySpatialReference(wgs84);
    if (OGR_L_StartTransaction(layer) != OGRERR_NONE)
        std::fprintf(stderr, "%s: no transaction\n", name);
    for (const Ring& ring : all) {
        OGRGeometryH line = OGR_G_CreateGeometry(type == wkbPolygon ? wkbLinearRing : wkbLineString);
        for (const auto& [x, y] : ring)
            OGR_G_AddPoint_2D(line, x, y);
        OGRGeometryH geometry = line;
        if (type == wkbPolygon) {
            geometry = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(geometry, line);
        }
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetGeometryDirectly(feature, geometry);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
            std::fprintf(stderr, "%s: feature not written\n", name);
        OGR_F_Destroy(feature);
    }
    if (OGR_L_CommitTransaction(layer) != OGRERR_NONE)
        std::fprintf(stderr, "%s: not committed\n", name);
}

// One GeoPackage: the rings as polygons (layer 0) and as lines (layer 1).
const std::string& ringsFile()
{
    static QTemporaryDir folder;
    static const std::string path = [] {
        const std::string file = QDir(folder.path()).filePath(QStringLiteral("rings.gpkg")).toStdString();
        GDALAllRegister();
        GDALDatasetH dataset
            = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        const std::vector<Ring> all = rings();
        writeLayer(dataset, "polygons", wkbPolygon, all);
        writeLayer(dataset, "rings_as_lines", wkbLineString, all);
        GDALClose(dataset);
        return file;
    }();
    return path;
}

void prepareLayer(benchmark::State& state, int sourceLayer, bool fill)
{
    const QJsonObject request{{QStringLiteral("id"), QStringLiteral("rings")},
        {QStringLiteral("path"), QString::fromStdString(ringsFile())}, {QStringLiteral("sourceLayer"), sourceLayer},
        {QStringLiteral("style"), QJsonObject{{QStringLiteral("fill"), fill}}}};
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        try {
            const auto layer = InteropLayerPreparation::prepare(QStringLiteral("vector"), request, {}, cancel, {});
            state.SetLabel("outlineOnly " + std::to_string(layer->statistics.value(QStringLiteral("outlineOnly")).toInt()));
        } catch (const std::runtime_error& refusal) {
            state.SetLabel(refusal.what());
        }
    }
    state.SetItemsProcessed(state.iterations() * (smallPolygons + widePolygons));
}

void BM_PrepareOutlineLayer(benchmark::State& state)
{
    prepareLayer(state, polygonsLayer, false);
}
BENCHMARK(BM_PrepareOutlineLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same rings as lines, which no fill test visits.
void BM_PrepareSameRingsAsLines(benchmark::State& state)
{
    prepareLayer(state, linesLayer, false);
}
BENCHMARK(BM_PrepareSameRingsAsLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareFilledLayerRefused(benchmark::State& state)
{
    prepareLayer(state, polygonsLayer, true);
}
BENCHMARK(BM_PrepareFilledLayerRefused)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
