// The open of a source over a GeoPackage view of 300,000 points (over its
// table, and over a view keyed past 2^31), and the whole load of such a
// layer as the viewer's C functions run it (the layer's metadata open, then
// its source), next to one plain scan of the view's FIDs with SQLite, the
// cost the open's FID read is held to; and a
// small window of a view whose key is NULL on every tenth row next to the
// same window of the plain view.
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/loading/LayerLoadPipeline.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace {

using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;

constexpr int kPoints = 300000;

bool writeTableAndView(const QString& path)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDatasetUniquePtr dataset(
        driver != nullptr ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    OGRLayer* layer = dataset ? dataset->CreateLayer("pts", &wgs84, wkbPoint, nullptr) : nullptr;
    OGRFieldDefn field("k", OFTInteger);
    if (layer == nullptr || layer->CreateField(&field) != OGRERR_NONE || layer->StartTransaction() != OGRERR_NONE)
        return false;
    for (int i = 0; i < kPoints; ++i) {
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        OGRPoint point((i % 1000) * 0.01, (i / 1000) * 0.01);
        feature->SetGeometry(&point);
        feature->SetField(0, i);
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            return false;
    }
    if (layer->CommitTransaction() != OGRERR_NONE)
        return false;
    const std::pair<const char*, const char*> views[] = {
        {"v", "fid"},
        {"vlarge", "fid + 10000000000 AS fid"},
        {"vnull", "CASE WHEN fid % 10 = 0 THEN NULL ELSE fid END AS fid"},
    };
    for (const auto& [name, key] : views) {
        const QByteArray view(name);
        for (const QByteArray& sql :
             {"CREATE VIEW " + view + " AS SELECT " + key + ", geom, k FROM pts",
              "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('" + view
                  + "', 'features', '" + view + "', 4326)",
              "INSERT INTO gpkg_geometry_columns VALUES ('" + view + "', 'geom', 'POINT', 4326, 0, 0)"}) {
            CPLErrorReset();
            dataset->ExecuteSQL(sql.constData(), nullptr, nullptr);
            if (CPLGetLastErrorType() >= CE_Failure)
                return false;
        }
    }
    return true;
}

struct File {
    File()
        : path(QDir(dir.path()).filePath(QStringLiteral("view.gpkg")))
    {
        written = writeTableAndView(path);
        GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
        for (int i = 0; dataset && i < dataset->GetLayerCount(); ++i) {
            const QByteArray name(dataset->GetLayer(i)->GetName());
            (name == "v" ? view : name == "vlarge" ? largeKeys : name == "vnull" ? nullKeys : table) = i;
        }
    }
    QTemporaryDir dir;
    QString path;
    bool written = false;
    int view = -1;
    int table = -1;
    int largeKeys = -1;
    int nullKeys = -1;
};

const File& file()
{
    static const File fixture;
    return fixture;
}

int layerOf(const File& fixture, std::int64_t which)
{
    switch (which) {
    case 0:
        return fixture.view;
    case 1:
        return fixture.table;
    case 2:
        return fixture.largeKeys;
    default:
        return fixture.nullKeys;
    }
}

// 0: the view, 1: its table, 2: the view keyed past 2^31, 3: the view whose
// key is NULL on every tenth row.
void BM_SourceOpen(benchmark::State& state)
{
    const File& fixture = file();
    const int layer = layerOf(fixture, state.range(0));
    if (!fixture.written || layer < 0) {
        state.SkipWithError("cannot write the view");
        return;
    }
    for (auto _ : state) {
        GdalShapefileFeatureSource source(fixture.path, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr,
                                          layer);
        if (!source.open() || source.featureCount() != kPoints) {
            state.SkipWithError("cannot open the source");
            return;
        }
    }
}

// The layer's whole load: 0 the view, 1 its table, 2 the view keyed past 2^31.
void BM_LayerLoad(benchmark::State& state)
{
    const File& fixture = file();
    const int layer = layerOf(fixture, state.range(0));
    if (!fixture.written || layer < 0) {
        state.SkipWithError("cannot write the view");
        return;
    }
    Vantrel::Viewer::Loading::LayerLoadOptions options;
    options.sourceLayerIndex = layer;
    for (auto _ : state) {
        const Vantrel::Viewer::Loading::LayerLoadResult loaded =
            Vantrel::Viewer::Loading::LayerLoadPipeline::loadFromPath(fixture.path, options);
        if (!loaded.layer || !loaded.featureSource || loaded.featureSource->featureCount() != kPoints
            || loaded.layer->extent().isEmpty()) {
            state.SkipWithError("cannot load the layer");
            return;
        }
    }
}

// A small window (about 30 points) of a source already open. 0: the view,
// 3: the view whose key is NULL on every tenth row.
void BM_ViewWindowQuery(benchmark::State& state)
{
    const File& fixture = file();
    const int layer = layerOf(fixture, state.range(0));
    if (!fixture.written || layer < 0) {
        state.SkipWithError("cannot write the view");
        return;
    }
    GdalShapefileFeatureSource source(fixture.path, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, layer);
    if (!source.open()) {
        state.SkipWithError("cannot open the source");
        return;
    }
    const Vantrel::Core::Shapes::GisExtent window(2.0, 2.0, 2.05, 2.05);
    for (auto _ : state) {
        const QList<int> hits = source.query(window);
        if (hits.isEmpty()) {
            state.SkipWithError("the window is empty");
            return;
        }
        benchmark::DoNotOptimize(hits.size());
    }
}

// 0: the view, 2: the view keyed past 2^31.
void BM_ViewFidScan(benchmark::State& state)
{
    const File& fixture = file();
    if (!fixture.written) {
        state.SkipWithError("cannot write the view");
        return;
    }
    const QByteArray path = fixture.path.toUtf8();
    const char* sql = state.range(0) == 0 ? "SELECT fid FROM v" : "SELECT fid FROM vlarge";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        long long rows = 0;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows += sqlite3_column_int64(statement, 0) >= 0 ? 1 : 0;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (rows != kPoints) {
            state.SkipWithError("cannot scan the view");
            return;
        }
    }
}

BENCHMARK(BM_SourceOpen)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFidScan)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewWindowQuery)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
