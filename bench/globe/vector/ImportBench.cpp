// importVector of a whole layer of 200,000 points and of 40,000 polygons (the
// 280,000 ring points of 50,000 would pass the import's coordinate budget),
// beside reading and transforming the same features with plain OGR/OSR and
// writing the same vertices by hand: three corners per point, a six-corner
// ribbon per ring edge.
#include "GlobeVectorFixtures.h"
#include "OgrPlainRows.h"

#include "globe/vector/GlobeRenderVertex.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorImport.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

namespace Fixtures = Vantrel3D::GlobeRuntime::GlobeVectorFixtures;
using Vantrel3D::GlobeRuntime::Vec3;
using Vertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>;

struct ImportFixture {
    ImportFixture()
    {
        path = folder.filePath(QStringLiteral("import.gpkg"));
        QString error;
        if (!Fixtures::writeGeoPackage(path, 200'000, 40'000, 11, &error)) {
            throw std::runtime_error(error.toStdString());
        }
    }
    QTemporaryDir folder;
    QString path;
};

const ImportFixture& fixture()
{
    static const ImportFixture made;
    return made;
}

// "rows" 0 asks for no attribute fields, so the import keeps no rows; 1 is
// the default import, which keeps every record's fields.
void BM_ImportVector(benchmark::State& state)
{
    const int layer = static_cast<int>(state.range(0));
    QJsonObject settings;
    if (state.range(1) == 0) {
        settings.insert(QStringLiteral("attributeFields"), QJsonArray());
    }
    const std::atomic<bool> cancel{false};
    const QString& path = fixture().path; // written once, outside the timing
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        const auto result = Vantrel3D::GlobeRuntime::importVector(
            path, layer, QString(), cancel, settings, {}, nullptr, nullptr, nullptr);
        if (!result.error.isEmpty() || !result.mesh) {
            state.SkipWithError(result.error.toUtf8().constData());
            return;
        }
        vertices = result.mesh->vertices.vertexCount;
    }
    state.counters["vertices"] = double(vertices);
}

Vec3 unit(double lon, double lat)
{
    const double l = lon * M_PI / 180.0;
    const double p = lat * M_PI / 180.0;
    return {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)};
}

Vertex vertexAt(const Vec3& p, const Vec3& origin, const Vec3& offset, std::int8_t kind)
{
    Vertex v;
    v.position = {float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z)};
    v.kind = kind;
    v.offset = {float(offset.x), float(offset.y), float(offset.z)};
    return v;
}

// "rows" 1 also keeps every record's fields as a map by field name, in a map
// by decimal record id: the rows an import without "attributeFields" must
// keep, written with plain Qt containers.
void BM_OgrByHand(benchmark::State& state)
{
    const int layerIndex = static_cast<int>(state.range(0));
    const bool withRows = state.range(1) != 0;
    GDALDatasetH dataset
        = GDALOpenEx(fixture().path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(wgs84, wgs84);
    const Vec3 origin = unit(11.5, 46.0);
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, layerIndex);
        OGR_L_ResetReading(layer);
        std::vector<Vertex> mesh;
        QMap<QString, QVariantMap> rows;
        std::vector<double> x;
        std::vector<double> y;
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
            if (wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon) {
                geometry = OGR_G_GetGeometryRef(geometry, 0);
            }
            const int count = OGR_G_GetPointCount(geometry);
            x.resize(std::size_t(count));
            y.resize(std::size_t(count));
            OGR_G_GetPoints(geometry, x.data(), sizeof(double), y.data(), sizeof(double), nullptr, 0);
            OCTTransform(transform, count, x.data(), y.data(), nullptr);
            if (count == 1) {
                const Vec3 p = unit(x[0], y[0]);
                for (const auto& offset : {Vec3{-1, -1, 0}, Vec3{3, -1, 0}, Vec3{-1, 3, 0}}) {
                    mesh.push_back(vertexAt(p, origin, offset, 2));
                }
            } else {
                for (int k = 1; k < count; ++k) {
                    const Vec3 p = unit(x[std::size_t(k - 1)], y[std::size_t(k - 1)]);
                    const Vec3 q = unit(x[std::size_t(k)], y[std::size_t(k)]);
                    const Vec3 pq{q.x - p.x, q.y - p.y, q.z - p.z};
                    const Vec3 qp{-pq.x, -pq.y, -pq.z};
                    for (const std::int8_t code : Vantrel3D::SegmentRecord::cornerCodes) {
                        const bool atEnd = code == 6 || code == -6;
                        mesh.push_back(vertexAt(atEnd ? q : p, origin, atEnd ? qp : pq, code));
                    }
                }
            }
            if (withRows) {
                Fixtures::keepPlainOgrRow(feature, rows);
            }
            OGR_F_Destroy(feature);
        }
        benchmark::DoNotOptimize(rows.size());
        vertices = mesh.size();
        benchmark::DoNotOptimize(mesh.data());
    }
    state.counters["vertices"] = double(vertices);
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(wgs84);
    GDALClose(dataset);
}

// The same arguments mean the same on both sides, so rows pair by name:
// "layer" 0 points, 1 polygons; "rows" 0 no attribute rows, 1 every record's
// fields kept.
BENCHMARK(BM_ImportVector)
    ->ArgNames({"layer", "rows"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OgrByHand)
    ->ArgNames({"layer", "rows"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
