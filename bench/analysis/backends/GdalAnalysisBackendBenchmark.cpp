// The GDAL back end ("where" + "extent", WKB out) over a generated 1M-point GeoPackage beside
// a plain OGR loop doing the same filtering and export; materializing its rows separately.
#include "analysis/backends/GdalAnalysisBackend.h"
#include "analysis/materialize/AnalysisLayerMaterializer.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>

using namespace Vantrel::Analysis;

namespace {

const char* const Where = "category < 3";

// 1M points with an integer category and a real value, written once per process.
const QString& pointsFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        GDALAllRegister();
        const QString file = dir.filePath(QStringLiteral("points.gpkg"));
        GDALDataset* dataset = GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            file.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        OGRLayer* layer = dataset->CreateLayer("points", &wgs84, wkbPoint, nullptr);
        OGRFieldDefn category("category", OFTInteger);
        OGRFieldDefn value("value", OFTReal);
        if (layer->CreateField(&category) != OGRERR_NONE || layer->CreateField(&value) != OGRERR_NONE)
            throw std::runtime_error("benchmark fixture: fields");
        std::mt19937 random(99);
        std::uniform_real_distribution<double> lon(-10, 30), lat(35, 60), v(0, 100);
        std::uniform_int_distribution<int> cat(0, 9);
        if (layer->StartTransaction() != OGRERR_NONE)
            throw std::runtime_error("benchmark fixture: transaction");
        for (int i = 0; i < 1000000; ++i) {
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            feature->SetField(0, cat(random));
            feature->SetField(1, v(random));
            OGRPoint point(lon(random), lat(random));
            feature->SetGeometry(&point);
            const OGRErr written = layer->CreateFeature(feature);
            OGRFeature::DestroyFeature(feature);
            if (written != OGRERR_NONE)
                throw std::runtime_error("benchmark fixture: feature");
        }
        if (layer->CommitTransaction() != OGRERR_NONE)
            throw std::runtime_error("benchmark fixture: commit");
        GDALClose(dataset);
        return file;
    }();
    return path;
}

AnalysisRequest request()
{
    AnalysisRequest r;
    r.operation = AnalysisOperation::AttributeFilter;
    r.source = pointsFile();
    r.options.insert(QStringLiteral("where"), QString::fromLatin1(Where));
    r.options.insert(QStringLiteral("extent"), QVariantList{0, 40, 20, 55});
    return r;
}

void BM_GdalBackend(benchmark::State& state)
{
    const AnalysisRequest r = request();
    GdalAnalysisBackend backend;
    qint64 rows = 0;
    for (auto _ : state)
        rows = backend.execute(r, {}, {}).value(QStringLiteral("rowCount")).toLongLong();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GdalBackend)->Unit(benchmark::kMillisecond);

void BM_PlainOgrLoop(benchmark::State& state)
{
    const QByteArray path = pointsFile().toUtf8();
    qint64 rows = 0;
    for (auto _ : state) {
        GDALDataset* dataset =
            GDALDataset::FromHandle(GDALOpenEx(path.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        OGRLayer* layer = dataset->GetLayer(0);
        if (layer->SetAttributeFilter(Where) != OGRERR_NONE)
            state.SkipWithError("filter refused");
        layer->SetSpatialFilterRect(0, 40, 20, 55);
        QVariantList geometries;
        QVariantList attributes;
        rows = 0;
        while (OGRFeature* feature = layer->GetNextFeature()) {
            const OGRGeometry* geometry = feature->GetGeometryRef();
            QByteArray wkb(static_cast<qsizetype>(geometry->WkbSize()), Qt::Uninitialized);
            geometry->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(wkb.data()), wkbVariantOldOgc);
            geometries.append(wkb);
            attributes.append(QVariantList{feature->GetFieldAsInteger(0), feature->GetFieldAsDouble(1)});
            OGRFeature::DestroyFeature(feature);
            ++rows;
        }
        GDALClose(dataset);
        benchmark::DoNotOptimize(geometries);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PlainOgrLoop)->Unit(benchmark::kMillisecond);

// The feature-count estimate the back end asks for before reading, alone.
void BM_FeatureCountEstimate(benchmark::State& state)
{
    const QByteArray path = pointsFile().toUtf8();
    for (auto _ : state) {
        GDALDataset* dataset =
            GDALDataset::FromHandle(GDALOpenEx(path.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        OGRLayer* layer = dataset->GetLayer(0);
        if (layer->SetAttributeFilter(Where) != OGRERR_NONE)
            state.SkipWithError("filter refused");
        layer->SetSpatialFilterRect(0, 40, 20, 55);
        benchmark::DoNotOptimize(layer->GetFeatureCount(FALSE));
        GDALClose(dataset);
    }
}
BENCHMARK(BM_FeatureCountEstimate)->Unit(benchmark::kMillisecond);

void BM_MaterializeAllRows(benchmark::State& state)
{
    AnalysisRequest r;
    r.source = pointsFile();
    AnalysisResult result;
    result.succeeded = true;
    result.output = GdalAnalysisBackend().execute(r, {}, {});
    AnalysisLayerMaterializerOptions options;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnalysisLayerMaterializer::materialize(result, options).materializedCount);
    state.counters["rows"] = result.output.value(QStringLiteral("rowCount")).toDouble();
}
BENCHMARK(BM_MaterializeAllRows)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
