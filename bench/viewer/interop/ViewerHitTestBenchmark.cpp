// VantrelViewer_HitTestFeaturesInExtentJson over a 5 by 8 grid of rectangles
// on a 50k-polygon GeoPackage, next to what a host would do with OGR alone:
// a spatial filter rectangle and reading every feature it passes (envelope and
// attributes). The viewer's answer includes writing the hit JSON.
#include "viewer/interop/VantrelViewer.h"

#include "BenchFixtures.h"

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int FeatureCount = 50000;
constexpr int Columns = 5;
constexpr int Rows = 8;

// Made once and kept with the other bench fixtures.
const QString& fixture()
{
    static const QString path = Vantrel::Bench::parcelsGeoPackage(QStringLiteral("parcels"), FeatureCount, 7,
                                                                  2e-4);
    return path;
}

struct Cell {
    double xMin, yMin, xMax, yMax;
};

// The unit square cut into 5 columns by 8 rows.
std::vector<Cell> grid()
{
    std::vector<Cell> cells;
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            cells.push_back({column / double(Columns), row / double(Rows), (column + 1) / double(Columns),
                             (row + 1) / double(Rows)});
        }
    }
    return cells;
}

// Counts the hits of a JSON array by its "isValid" keys.
int countHits(const std::vector<wchar_t>& text, int length)
{
    static const std::wstring key = L"\"isValid\":";
    int hits = 0;
    const std::wstring_view view(text.data(), static_cast<std::size_t>(length));
    for (std::size_t at = view.find(key); at != std::wstring_view::npos; at = view.find(key, at + key.size()))
        ++hits;
    return hits;
}

void BM_VantrelViewer_HitTestFeaturesInExtentJson(benchmark::State& state)
{
    const QString path = fixture();
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    const std::wstring wide = path.toStdWString();
    void* viewer = VantrelViewer_Create(800, 600);
    if (!VantrelViewer_AddLayerFile(viewer, wide.c_str())) {
        state.SkipWithError("load failed");
        VantrelViewer_Destroy(viewer);
        return;
    }
    const std::vector<Cell> cells = grid();
    std::vector<wchar_t> buffer(1 << 20);
    long long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Cell& cell : cells) {
            int length = VantrelViewer_HitTestFeaturesInExtentJson(viewer, cell.xMin, cell.yMin, cell.xMax,
                                                                   cell.yMax, buffer.data(), int(buffer.size()));
            if (length >= int(buffer.size())) {
                buffer.resize(std::size_t(length) + 1);
                length = VantrelViewer_HitTestFeaturesInExtentJson(viewer, cell.xMin, cell.yMin, cell.xMax,
                                                                   cell.yMax, buffer.data(), int(buffer.size()));
            }
            hits += countHits(buffer, length);
        }
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * hits);
    VantrelViewer_Destroy(viewer);
}

void BM_Ogr_SpatialFilterRect(benchmark::State& state)
{
    const QString path = fixture();
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    const std::vector<Cell> cells = grid();
    long long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Cell& cell : cells) {
            OGR_L_SetSpatialFilterRect(layer, cell.xMin, cell.yMin, cell.xMax, cell.yMax);
            OGR_L_ResetReading(layer);
            double sum = 0.0;
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                OGREnvelope envelope;
                OGR_G_GetEnvelope(OGR_F_GetGeometryRef(feature), &envelope);
                sum += envelope.MinX + OGR_F_GetFieldAsInteger(feature, 0) + OGR_F_GetFID(feature);
                benchmark::DoNotOptimize(OGR_F_GetFieldAsString(feature, 1));
                OGR_F_Destroy(feature);
                ++hits;
            }
            benchmark::DoNotOptimize(sum);
        }
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * hits);
    GDALClose(dataset);
}

} // namespace

BENCHMARK(BM_VantrelViewer_HitTestFeaturesInExtentJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ogr_SpatialFilterRect)->Unit(benchmark::kMillisecond);
