// The overview diagnostics with their 40-read benchmark next to what a host
// would do with GDAL alone: 40 RasterIO calls of the whole raster at 128 by 64
// on the same GeoTIFF (GDAL picks an overview for the reduced read too).
#include "BenchFixtures.h"
#include "viewer/interop/VantrelViewer.h"

#include <benchmark/benchmark.h>

#include <gdal.h>

#include <string>
#include <vector>

namespace {

constexpr int RasterWidth = 4000;
constexpr int RasterHeight = 3000;
constexpr int Reads = 40;

// A three-band GeoTIFF with an overview pyramid, made once and kept with the
// other bench fixtures.
const QString& fixture()
{
    static const QString path =
        Vantrel::Bench::flatGeoTiffWithOverviews(QStringLiteral("flat-scene"), RasterWidth, RasterHeight);
    return path;
}

void overviewDiagnosticsBenchmark(benchmark::State& state)
{
    if (fixture().isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    void* viewer = VantrelViewer_Create(256, 256);
    const std::wstring path = fixture().toStdWString();
    if (!VantrelViewer_AddLayerFile(viewer, path.c_str())) {
        state.SkipWithError("raster could not be loaded");
        VantrelViewer_Destroy(viewer);
        return;
    }
    std::vector<wchar_t> buffer(16384);
    for (auto _ : state) {
        const int length = VantrelViewer_GetRasterOverviewDiagnosticsJson(viewer, 0, state.range(0) != 0, buffer.data(),
                                                                          static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(length);
    }
    if (state.range(0) != 0)
        state.SetItemsProcessed(state.iterations() * Reads);
    VantrelViewer_Destroy(viewer);
}
// Without the reads: what the report itself costs.
BENCHMARK(overviewDiagnosticsBenchmark)->Arg(1)->Arg(0)->ArgName("reads")->Unit(benchmark::kMillisecond);

// The peer reads with GDAL's default nearest-neighbour resampling, or with
// the averaging the viewer's provider uses when it reduces a window.
void gdalRasterIoPeer(benchmark::State& state)
{
    if (fixture().isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(fixture().toUtf8().constData(), GA_ReadOnly);
    if (!dataset) {
        state.SkipWithError("GDAL could not open the raster");
        return;
    }
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = state.range(0) ? GRIORA_Average : GRIORA_NearestNeighbour;
    const int bands = GDALGetRasterCount(dataset);
    std::vector<unsigned char> pixels(static_cast<size_t>(128) * 64 * bands);
    for (auto _ : state) {
        for (int read = 0; read < Reads; ++read) {
            const CPLErr error = GDALDatasetRasterIOEx(dataset, GF_Read, 0, 0, RasterWidth, RasterHeight,
                                                       pixels.data(), 128, 64, GDT_Byte, bands, nullptr, 0, 0, 0,
                                                       &extra);
            benchmark::DoNotOptimize(error);
        }
    }
    state.SetItemsProcessed(state.iterations() * Reads);
    GDALClose(dataset);
}
BENCHMARK(gdalRasterIoPeer)->Arg(0)->Arg(1)->ArgName("average")->Unit(benchmark::kMillisecond);

} // namespace
