// The open of a source over a GeoPackage view of 300,000 points (and over its
// table) next to one plain scan of the view's FIDs with SQLite, the cost the
// open's FID read is held to.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <memory>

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
    for (const char* sql : {"CREATE VIEW v AS SELECT fid, geom, k FROM pts",
                            "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) "
                            "VALUES ('v', 'features', 'v', 4326)",
                            "INSERT INTO gpkg_geometry_columns VALUES ('v', 'geom', 'POINT', 4326, 0, 0)"}) {
        CPLErrorReset();
        dataset->ExecuteSQL(sql, nullptr, nullptr);
        if (CPLGetLastErrorType() >= CE_Failure)
            return false;
    }
    return true;
}

struct File {
    File()
        : path(QDir(dir.path()).filePath(QStringLiteral("view.gpkg")))
    {
        written = writeTableAndView(path);
        GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
        for (int i = 0; dataset && i < dataset->GetLayerCount(); ++i)
            (QByteArray(dataset->GetLayer(i)->GetName()) == "v" ? view : table) = i;
    }
    QTemporaryDir dir;
    QString path;
    bool written = false;
    int view = -1;
    int table = -1;
};

const File& file()
{
    static const File fixture;
    return fixture;
}

// 0: the view, 1: its table.
void BM_SourceOpen(benchmark::State& state)
{
    const File& fixture = file();
    const int layer = state.range(0) == 0 ? fixture.view : fixture.table;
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

void BM_ViewFidScan(benchmark::State& state)
{
    const File& fixture = file();
    if (!fixture.written) {
        state.SkipWithError("cannot write the view");
        return;
    }
    const QByteArray path = fixture.path.toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        long long rows = 0;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT fid FROM v", -1, &statement, nullptr) == SQLITE_OK) {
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

BENCHMARK(BM_SourceOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFidScan)->Unit(benchmark::kMillisecond);

} // namespace
