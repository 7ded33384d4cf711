// Streaming 50,000 boundary edges (a 250 x 200 grid of 1 m segments around a
// scene origin at 9 E, 50 N) as GeoJSON LineStrings beside OGR's GeoJSON
// driver writing the same LineStrings, with the same three properties, to a
// /vsimem/ file. Both sides convert the ENU end points with the same
// SceneReference::fromEnu; ours appends the pieces to one byte buffer.
#include "viewer3d/analyses/CitySelectionTopology.h"
#include "viewer3d/geometry/SceneReference.h"

#include <benchmark/benchmark.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>

#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCityGeoJsonEdges = 50000;

struct CityGeoJsonBenchData {
    Vantrel3D::SceneReference reference {Vantrel3D::Geodetic {9.0, 50.0, 100.0}};
    Vantrel3D::SurfaceTopology3D topology;
    QJsonObject header {{QStringLiteral("groupId"), QStringLiteral("B1")}, {QStringLiteral("lod"), QStringLiteral("2")},
        {QStringLiteral("schema"), QStringLiteral("vantrel.city-topology/2")}};
};

const CityGeoJsonBenchData& cityGeoJsonBenchData()
{
    static const CityGeoJsonBenchData data = [] {
        CityGeoJsonBenchData out;
        out.topology.components.resize(4);
        for (int i = 0; i < kCityGeoJsonEdges; ++i) {
            const double x = i % 250;
            const double y = i / 250;
            out.topology.boundarySegments.push_back(
                {static_cast<std::uint64_t>(i % 4), {x, y, 10.0}, {x + 1.0, y, 10.0}});
        }
        out.topology.validation.boundaryEdges = kCityGeoJsonEdges;
        return out;
    }();
    return data;
}

void BM_VantrelCityBoundaryGeoJson(benchmark::State& state)
{
    const CityGeoJsonBenchData& data = cityGeoJsonBenchData();
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray out;
        out.reserve(16 * 1024 * 1024);
        Vantrel3D::exportCityBoundaryGeoJson(data.reference, data.header, data.topology, [] {},
            [&out](const QByteArray& piece) { out += piece; });
        bytes = static_cast<std::size_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kCityGeoJsonEdges);
}
BENCHMARK(BM_VantrelCityBoundaryGeoJson)->Unit(benchmark::kMillisecond);

void BM_OgrGeoJsonLineStrings(benchmark::State& state)
{
    GDALAllRegister();
    const CityGeoJsonBenchData& data = cityGeoJsonBenchData();
    GDALDriverH driver = GDALGetDriverByName("GeoJSON");
    if (!driver) {
        state.SkipWithError("no GeoJSON driver");
        return;
    }
    const char* path = "/vsimem/city-boundary.geojson";
    vsi_l_offset bytes = 0;
    for (auto _ : state) {
        GDALDatasetH dataset = GDALCreate(driver, path, 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "boundary", nullptr, wkbLineString25D, nullptr);
        for (const char* name : {"part", "groupId", "lod"}) {
            OGRFieldDefnH field = OGR_Fld_Create(name, OFTString);
            OGR_L_CreateField(layer, field, TRUE);
            OGR_Fld_Destroy(field);
        }
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
        for (const Vantrel3D::SurfaceBoundarySegment3D& segment : data.topology.boundarySegments) {
            OGRFeatureH feature = OGR_F_Create(definition);
            OGR_F_SetFieldString(feature, 0, std::to_string(segment.component + 1).c_str());
            OGR_F_SetFieldString(feature, 1, "B1");
            OGR_F_SetFieldString(feature, 2, "2");
            OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString25D);
            for (const Vantrel3D::Vec3d& enu : {segment.start, segment.end}) {
                const Vantrel3D::Geodetic g = data.reference.fromEnu(enu);
                OGR_G_AddPoint(line, g.longitude, g.latitude, g.height);
            }
            OGR_F_SetGeometryDirectly(feature, line);
            OGR_L_CreateFeature(layer, feature);
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
        VSIGetMemFileBuffer(path, &bytes, FALSE);
        VSIUnlink(path);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kCityGeoJsonEdges);
}
BENCHMARK(BM_OgrGeoJsonLineStrings)->Unit(benchmark::kMillisecond);

} // namespace
