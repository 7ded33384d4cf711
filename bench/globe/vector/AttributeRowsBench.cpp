// One attribute field of 100,000 features read through the feature source's
// batch read and the import row sink into a record map, beside a sequential
// OGR read of the same field alone (OGR_L_GetNextFeature), once into a plain vector
// and once into the same record map.
#include "globe/vector/VectorAttributeRowSinks.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel3D::GlobeRuntime::VectorAttributeRecords;

constexpr int featureCount = 100'000;
const char* const fieldName = "cat";

// A GeoPackage of points with a text field and two others, written once.
class RowsFixture {
public:
    RowsFixture()
    {
        GDALAllRegister();
        path = QDir(folder.path()).filePath(QStringLiteral("rows.gpkg"));
        GDALDriverH driver = GDALGetDriverByName("GPKG");
        GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        if (dataset == nullptr) {
            throw std::runtime_error("cannot create the benchmark GeoPackage");
        }
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "rows", srs, wkbPoint, nullptr);
        OSRDestroySpatialReference(srs);
        for (const auto& [name, type] : {std::pair{fieldName, OFTString}, std::pair{"num", OFTInteger},
                 std::pair{"value", OFTReal}}) {
            OGRFieldDefnH field = OGR_Fld_Create(name, type);
            OGR_L_CreateField(layer, field, TRUE);
            OGR_Fld_Destroy(field);
        }
        GDALDatasetStartTransaction(dataset, FALSE);
        for (int i = 0; i < featureCount; ++i) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldString(feature, 0, QStringLiteral("category %1").arg(i % 997).toUtf8().constData());
            OGR_F_SetFieldInteger(feature, 1, i);
            OGR_F_SetFieldDouble(feature, 2, i * 0.5);
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, -170.0 + (i % 1000) * 0.34, -80.0 + (i / 1000) * 1.6);
            OGR_F_SetGeometryDirectly(feature, point);
            OGR_L_CreateFeature(layer, feature);
            OGR_F_Destroy(feature);
        }
        GDALDatasetCommitTransaction(dataset);
        GDALClose(dataset);
    }

    QTemporaryDir folder;
    QString path;
};

const RowsFixture& fixture()
{
    static const RowsFixture made;
    return made;
}

void BM_FeatureSourceImportSink(benchmark::State& state)
{
    GdalShapefileFeatureSource source(fixture().path, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
    if (!source.open()) {
        state.SkipWithError("cannot open the source");
        return;
    }
    QList<int> ids;
    ids.reserve(featureCount);
    for (int fid = 1; fid <= featureCount; ++fid) {
        ids.append(fid);
    }
    const QList<QString> fields{QString::fromLatin1(fieldName)};
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        VectorAttributeRecords records;
        if (!source.readAttributeBatch(ids, fields, Vantrel3D::GlobeRuntime::vectorImportRowSink(cancel, records))
            || records.size() != featureCount) {
            state.SkipWithError("incomplete read");
            return;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * featureCount);
}
BENCHMARK(BM_FeatureSourceImportSink)->Unit(benchmark::kMillisecond);

// The peer: one sequential pass with OGR. `intoRecords` stores each value
// the way the sink does.
void ogrSequentialRead(benchmark::State& state, bool intoRecords)
{
    GDALDatasetH dataset = GDALOpenEx(fixture().path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = dataset != nullptr ? GDALDatasetGetLayer(dataset, 0) : nullptr;
    if (layer == nullptr) {
        state.SkipWithError("cannot open the dataset");
        return;
    }
    const int index = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), fieldName);
    const QString name = QString::fromLatin1(fieldName);
    // Only the field itself is decoded.
    const char* ignored[] = {"OGR_GEOMETRY", "num", "value", nullptr};
    OGR_L_SetIgnoredFields(layer, ignored);
    for (auto _ : state) {
        VectorAttributeRecords records;
        std::vector<QString> values;
        values.reserve(featureCount);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            QString value = QString::fromUtf8(OGR_F_GetFieldAsString(feature, index));
            if (intoRecords) {
                QMap<QString, QVariant> record;
                record.insert(name, value);
                records.insert(QString::number(OGR_F_GetFID(feature)), std::move(record));
            } else {
                values.push_back(std::move(value));
            }
            OGR_F_Destroy(feature);
        }
        benchmark::DoNotOptimize(records);
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * featureCount);
    GDALClose(dataset);
}

void BM_OgrSequentialIntoRecords(benchmark::State& state)
{
    ogrSequentialRead(state, true);
}
BENCHMARK(BM_OgrSequentialIntoRecords)->Unit(benchmark::kMillisecond);

void BM_OgrSequentialIntoVector(benchmark::State& state)
{
    ogrSequentialRead(state, false);
}
BENCHMARK(BM_OgrSequentialIntoVector)->Unit(benchmark::kMillisecond);

} // namespace
