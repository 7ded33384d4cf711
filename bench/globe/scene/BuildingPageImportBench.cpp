// Building pages: importBuildingPage on 256-building pages of generated
// footprints (8 to 40 vertices) written to a Shapefile, beside a plain loop
// that reads the same Shapefile with OGR, triangulates each roof with GEOS's
// constrained Delaunay triangulation, builds the wall quads and writes float
// vertex arrays. Ours is timed on a page already loaded (what the function
// receives) and with the OGR read of the page into an import result included.
#include "globe/vector/VectorImportResult.h"
#include "globe/scene/BuildingPageImport.h"
#include "globe/scene/GlobeScenePayload.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <geos_c.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;

constexpr double kLon = 13.4;
constexpr double kLat = 52.5;
constexpr int kBuildings = 256;
constexpr int kSide = 16;
constexpr double kRadius = 6378137.0;
constexpr double kMetresPerDegreeLat = kRadius * std::numbers::pi / 180.0;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// 256 star-shaped footprints of 8 to 40 vertices, 6 to 24 m across, with a
// height and an absolute base, in a 16 x 16 grid of 40 m cells.
class BuildingShapefile {
public:
    BuildingShapefile()
    {
        if (!m_folder.isValid())
            throw std::runtime_error("No temporary folder.");
        m_path = QDir(m_folder.path()).filePath(QStringLiteral("buildings.shp"));
        GDALAllRegister();
        GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
        GDALDatasetH dataset = GDALCreate(driver, m_path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "buildings", srs, wkbPolygon, nullptr);
        OSRRelease(srs);
        for (const char* name : {"height", "base"}) {
            OGRFieldDefnH field = OGR_Fld_Create(name, OFTReal);
            OGR_L_CreateField(layer, field, TRUE);
            OGR_Fld_Destroy(field);
        }
        std::mt19937 random(276);
        std::uniform_int_distribution<int> vertices(8, 40);
        std::uniform_real_distribution<double> radius(3.0, 12.0);
        std::uniform_real_distribution<double> wobble(0.75, 1.0);
        std::uniform_real_distribution<double> height(6.0, 60.0);
        for (int k = 0; k < kBuildings; ++k) {
            const double lat = kLat + 40.0 * (k / kSide) / kMetresPerDegreeLat;
            const double lon = kLon + 40.0 * (k % kSide) / (kMetresPerDegreeLat * std::cos(radians(lat)));
            const int count = vertices(random);
            const double r = radius(random);
            OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
            const double metresPerDegreeLon = kMetresPerDegreeLat * std::cos(radians(lat));
            for (int i = 0; i < count; ++i) {
                const double angle = 2.0 * std::numbers::pi * i / count;
                const double d = r * wobble(random);
                OGR_G_AddPoint_2D(ring, lon + d * std::cos(angle) / metresPerDegreeLon,
                                  lat + d * std::sin(angle) / kMetresPerDegreeLat);
            }
            OGR_G_AddPoint_2D(ring, OGR_G_GetX(ring, 0), OGR_G_GetY(ring, 0));
            OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(polygon, ring);
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldDouble(feature, 0, height(random));
            OGR_F_SetFieldDouble(feature, 1, 35.0);
            OGR_F_SetGeometryDirectly(feature, polygon);
            if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
                throw std::runtime_error("Cannot write a footprint.");
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
    }

    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_folder;
    QString m_path;
};

const BuildingShapefile& shapefile()
{
    static const BuildingShapefile file;
    return file;
}

QJsonObject pageSettings()
{
    const auto key = [](const char* name) { return QString::fromLatin1(name); };
    QJsonObject settings{{key("path"), shapefile().path()},
                         {key("name"), key("Buildings")},
                         {key("visible"), true},
                         {key("kind"), key("buildings")},
                         {key("mappedAttributes"), true},
                         {key("defaultHeight"), 9.0},
                         {key("demPath"), QString()},
                         {key("heightField"), key("height")},
                         {key("baseField"), key("base")},
                         {key("baseDatum"), key("ellipsoidal")},
                         {key("sourceCrs"), QString()},
                         {key("sourceLayer"), 0.0},
                         {key("heightMultiplier"), 1.0}};
    settings.insert(key("buildingColors"),
                    QJsonObject{{key("mode"), key("uniform")}, {key("fallback"), key("#c0c0c0")}});
    return settings;
}

Vec3 unitPoint(double lon, double lat)
{
    return {std::cos(radians(lat)) * std::cos(radians(lon)), std::cos(radians(lat)) * std::sin(radians(lon)),
            std::sin(radians(lat))};
}

// The page as an import leaves it: polygons as unit vectors keyed by FID and
// the records of both fields.
VectorImportResult readPage()
{
    VectorImportResult page;
    page.path = shapefile().path();
    page.sourceKey = QStringLiteral("buildings");
    GDALDatasetH dataset
        = GDALOpenEx(shapefile().path().toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGR_L_ResetReading(layer);
    page.polygons.reserve(kBuildings);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        const QString key = QString::number(OGR_F_GetFID(feature));
        OGRGeometryH ring = OGR_G_GetGeometryRef(OGR_F_GetGeometryRef(feature), 0);
        QList<Vec3> points;
        points.reserve(OGR_G_GetPointCount(ring));
        for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
            points.append(unitPoint(OGR_G_GetX(ring, i), OGR_G_GetY(ring, i)));
        page.polygons.emplace_back(key, std::vector<QList<Vec3>>{std::move(points)});
        page.attributes.insert(key, {{QStringLiteral("height"), OGR_F_GetFieldAsDouble(feature, 0)},
                                     {QStringLiteral("base"), OGR_F_GetFieldAsDouble(feature, 1)}});
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return page;
}

void run(benchmark::State& state, bool readEachTime)
{
    const VectorImportResult loaded = readPage();
    const QJsonObject settings = pageSettings();
    const std::atomic<bool> cancel{false};
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        const VectorImportResult page = readEachTime ? readPage() : VectorImportResult();
        const GlobeSceneLayer layer
            = importBuildingPage(readEachTime ? page : loaded, settings, {}, cancel, QStringLiteral("page"));
        if (!layer.payload) {
            state.SkipWithError(layer.error.toUtf8().constData());
            break;
        }
        vertices = layer.payload->mesh.vertices.vertexCount;
        benchmark::DoNotOptimize(layer.payload.get());
    }
    state.counters["vertices"] = double(vertices);
    state.counters["buildings/s"] = benchmark::Counter(double(kBuildings), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportBuildingPage(benchmark::State& state)
{
    run(state, false);
}

void BM_ReadAndImportBuildingPage(benchmark::State& state)
{
    run(state, true);
}

// The peer: OGR read, GEOS roof triangulation, wall quads, float vertices
// (x east, y north, z up in metres around the page origin) in one array.
void BM_OgrGeosExtrusion(benchmark::State& state)
{
    GEOSContextHandle_t geos = GEOS_init_r();
    const double metresPerDegreeLon = kMetresPerDegreeLat * std::cos(radians(kLat));
    std::uint64_t vertexCount = 0;
    for (auto _ : state) {
        std::vector<float> vertices;
        GDALDatasetH dataset
            = GDALOpenEx(shapefile().path().toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
        OGR_L_ResetReading(layer);
        const auto put = [&vertices](double x, double y, double z) {
            vertices.push_back(float(x));
            vertices.push_back(float(y));
            vertices.push_back(float(z));
        };
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            const double height = OGR_F_GetFieldAsDouble(feature, 0);
            const double base = OGR_F_GetFieldAsDouble(feature, 1);
            const double roof = base + height;
            OGRGeometryH ring = OGR_G_GetGeometryRef(OGR_F_GetGeometryRef(feature), 0);
            const int n = OGR_G_GetPointCount(ring);
            GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, unsigned(n), 2);
            std::vector<std::array<double, 2>> local;
            local.resize(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                local[std::size_t(i)] = {(OGR_G_GetX(ring, i) - kLon) * metresPerDegreeLon,
                                         (OGR_G_GetY(ring, i) - kLat) * kMetresPerDegreeLat};
                GEOSCoordSeq_setXY_r(geos, sequence, unsigned(i), local[std::size_t(i)][0], local[std::size_t(i)][1]);
            }
            GEOSGeometry* polygon = GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, sequence), nullptr, 0);
            GEOSGeometry* triangles = GEOSConstrainedDelaunayTriangulation_r(geos, polygon);
            for (int t = 0; t < GEOSGetNumGeometries_r(geos, triangles); ++t) {
                const GEOSCoordSequence* corners
                    = GEOSGeom_getCoordSeq_r(geos, GEOSGetExteriorRing_r(geos, GEOSGetGeometryN_r(geos, triangles, t)));
                for (unsigned c = 0; c < 3; ++c) {
                    double x = 0.0;
                    double y = 0.0;
                    GEOSCoordSeq_getXY_r(geos, corners, c, &x, &y);
                    put(x, y, roof);
                }
            }
            for (int i = 0; i + 1 < n; ++i) {
                const auto& a = local[std::size_t(i)];
                const auto& b = local[std::size_t(i + 1)];
                put(a[0], a[1], base);
                put(b[0], b[1], base);
                put(a[0], a[1], roof);
                put(b[0], b[1], base);
                put(b[0], b[1], roof);
                put(a[0], a[1], roof);
            }
            GEOSGeom_destroy_r(geos, triangles);
            GEOSGeom_destroy_r(geos, polygon);
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        vertexCount = vertices.size() / 3;
        benchmark::DoNotOptimize(vertices.data());
    }
    GEOS_finish_r(geos);
    state.counters["vertices"] = double(vertexCount);
    state.counters["buildings/s"] = benchmark::Counter(double(kBuildings), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ImportBuildingPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndImportBuildingPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OgrGeosExtrusion)->Unit(benchmark::kMillisecond);

} // namespace
