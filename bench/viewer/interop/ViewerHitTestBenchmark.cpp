// VantrelViewer_HitTestFeaturesInExtentJson over a 5 by 8 grid of rectangles
// on a 50k-polygon GeoPackage, next to what a host would do with OGR alone:
// a spatial filter rectangle and reading every feature it passes (envelope and
// attributes). The viewer's answer includes writing the hit JSON. And the hit
// count of one window over a GeoPackage view of a UNION (two tables of 62,500
// points), next to OGR's spatial read of the same window of the view.
#include "viewer/interop/VantrelViewer.h"

#include "BenchFixtures.h"

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <cpl_error.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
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

// A viewer holding the layer of `path` (with the load options `options` when
// given); null, with the run skipped, when it cannot be written or loaded.
void* loadedViewer(benchmark::State& state, const QString& path, const wchar_t* options = nullptr)
{
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return nullptr;
    }
    const std::wstring wide = path.toStdWString();
    void* viewer = VantrelViewer_Create(800, 600);
    const bool loaded = options != nullptr ? VantrelViewer_AddLayerFileWithOptionsJson(viewer, wide.c_str(), options)
                                           : VantrelViewer_AddLayerFile(viewer, wide.c_str());
    if (!loaded) {
        state.SkipWithError("load failed");
        VantrelViewer_Destroy(viewer);
        return nullptr;
    }
    return viewer;
}

void BM_VantrelViewer_HitTestFeaturesInExtentJson(benchmark::State& state)
{
    void* viewer = loadedViewer(state, fixture());
    if (viewer == nullptr)
        return;
    const std::vector<Cell> cells = grid();
    std::vector<wchar_t> buffer(1 << 20);
    // The answer of one cell, read again into a larger buffer when it did not fit.
    const auto answer = [&](const Cell& cell) {
        int length = VantrelViewer_HitTestFeaturesInExtentJson(viewer, cell.xMin, cell.yMin, cell.xMax, cell.yMax,
                                                               buffer.data(), int(buffer.size()));
        if (length >= int(buffer.size())) {
            buffer.resize(std::size_t(length) + 1);
            length = VantrelViewer_HitTestFeaturesInExtentJson(viewer, cell.xMin, cell.yMin, cell.xMax, cell.yMax,
                                                               buffer.data(), int(buffer.size()));
        }
        return length;
    };
    for (auto _ : state) {
        for (const Cell& cell : cells)
            benchmark::DoNotOptimize(answer(cell));
    }
    // Counted outside the timed loop: searching the text is the benchmark's
    // own work, where OGR's side counts features as it reads them.
    long long hits = 0;
    for (const Cell& cell : cells)
        hits += countHits(buffer, answer(cell));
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

constexpr int UnionHalf = 62500;
constexpr Cell UnionWindow{10, 10, 40, 30};

// Tables "a" and "b" of points scattered over 100 by 80 degrees, with a key
// "k" unique over both and a "name", and the view "ab" of both, layer 2.
bool writeUnionView(const QString& path)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    GDALDatasetH dataset =
        driver != nullptr ? GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (dataset == nullptr)
        return false;
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    bool ok = true;
    std::uint32_t random = 12345;
    const auto next = [&random] {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) / double(1u << 24);
    };
    for (int half = 0; half < 2 && ok; ++half) {
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, half == 0 ? "a" : "b", wgs84, wkbPoint, nullptr);
        OGRFieldDefnH key = OGR_Fld_Create("k", OFTInteger);
        OGRFieldDefnH name = OGR_Fld_Create("name", OFTString);
        ok = layer != nullptr && OGR_L_CreateField(layer, key, TRUE) == OGRERR_NONE
            && OGR_L_CreateField(layer, name, TRUE) == OGRERR_NONE && OGR_L_StartTransaction(layer) == OGRERR_NONE;
        OGR_Fld_Destroy(key);
        OGR_Fld_Destroy(name);
        for (int i = 0; i < UnionHalf && ok; ++i) {
            const int k = half * UnionHalf + i + 1;
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, next() * 100.0, next() * 80.0);
            OGR_F_SetGeometryDirectly(feature, point);
            OGR_F_SetFieldInteger(feature, 0, k);
            OGR_F_SetFieldString(feature, 1, ("p" + std::to_string(k)).c_str());
            ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
            OGR_F_Destroy(feature);
        }
        ok = ok && OGR_L_CommitTransaction(layer) == OGRERR_NONE;
    }
    for (const char* sql :
         {"CREATE VIEW ab AS SELECT k AS fid, geom, name FROM a UNION ALL SELECT k AS fid, geom, name FROM b",
          "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('ab', 'features', 'ab', 4326)",
          "INSERT INTO gpkg_geometry_columns VALUES ('ab', 'geom', 'POINT', 4326, 0, 0)"}) {
        if (!ok)
            break;
        CPLErrorReset();
        GDALDatasetExecuteSQL(dataset, sql, nullptr, nullptr);
        ok = CPLGetLastErrorType() < CE_Failure;
    }
    OSRDestroySpatialReference(wgs84);
    GDALClose(dataset);
    return ok;
}

// Made once per run.
const QString& unionView()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("union.gpkg"));
        return dir.isValid() && writeUnionView(file) ? file : QString();
    }();
    return path;
}

void BM_VantrelViewer_HitTestFeatureCountInExtent_UnionView(benchmark::State& state)
{
    void* viewer = loadedViewer(state, unionView(), L"{\"sourceLayerIndex\":2}");
    if (viewer == nullptr)
        return;
    int hits = 0;
    for (auto _ : state)
        hits = VantrelViewer_HitTestFeatureCountInExtent(viewer, UnionWindow.xMin, UnionWindow.yMin, UnionWindow.xMax,
                                                         UnionWindow.yMax);
    state.counters["hits"] = double(hits);
    VantrelViewer_Destroy(viewer);
}

void BM_Ogr_SpatialFilterRect_UnionView(benchmark::State& state)
{
    const QString path = unionView();
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    GDALDatasetH dataset =
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayerByName(dataset, "ab");
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        OGR_L_SetSpatialFilterRect(layer, UnionWindow.xMin, UnionWindow.yMin, UnionWindow.xMax, UnionWindow.yMax);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            benchmark::DoNotOptimize(OGR_F_GetGeometryRef(feature));
            OGR_F_Destroy(feature);
            ++hits;
        }
    }
    state.counters["hits"] = double(hits);
    GDALClose(dataset);
}

} // namespace

BENCHMARK(BM_VantrelViewer_HitTestFeaturesInExtentJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ogr_SpatialFilterRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VantrelViewer_HitTestFeatureCountInExtent_UnionView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ogr_SpatialFilterRect_UnionView)->Unit(benchmark::kMillisecond);
