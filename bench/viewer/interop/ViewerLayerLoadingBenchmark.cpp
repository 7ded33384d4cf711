// VantrelViewer_AddLayerFile of a 100k-feature GeoPackage next to what a host
// would do with OGR alone: open the file and read every feature once. The
// viewer also prepares its feature source and spatial index.
#include "viewer/interop/VantrelViewer.h"

#include "BenchFixtures.h"

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int FeatureCount = 100000;

// Made once and kept with the other bench fixtures.
const QString& fixture()
{
    static const QString path = Vantrel::Bench::parcelsGeoPackage(QStringLiteral("parcels"), FeatureCount,
                                                                  42, 1e-4);
    return path;
}

void BM_VantrelViewer_AddLayerFile(benchmark::State& state)
{
    const QString path = fixture();
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    const std::wstring wide = path.toStdWString();
    for (auto _ : state) {
        void* viewer = VantrelViewer_Create(800, 600);
        if (!VantrelViewer_AddLayerFile(viewer, wide.c_str()))
            state.SkipWithError("load failed");
        state.PauseTiming();
        VantrelViewer_Destroy(viewer);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * FeatureCount);
}

void BM_Ogr_OpenAndReadAll(benchmark::State& state)
{
    const QString path = fixture();
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    GDALAllRegister();
    const QByteArray utf8 = path.toUtf8();
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpenEx(utf8.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
        OGR_L_ResetReading(layer);
        double sum = 0.0;
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            OGREnvelope envelope;
            OGR_G_GetEnvelope(OGR_F_GetGeometryRef(feature), &envelope);
            sum += envelope.MinX + OGR_F_GetFieldAsInteger(feature, 0);
            OGR_F_Destroy(feature);
        }
        benchmark::DoNotOptimize(sum);
        GDALClose(dataset);
    }
    state.SetItemsProcessed(state.iterations() * FeatureCount);
}

} // namespace

BENCHMARK(BM_VantrelViewer_AddLayerFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Ogr_OpenAndReadAll)->Unit(benchmark::kMillisecond)->Iterations(5);
