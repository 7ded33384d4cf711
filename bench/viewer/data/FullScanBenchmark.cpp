// A cold full scan through the feature source (every id, then readGeometry
// per id) next to a plain OGR GetNextFeature loop, on one million points in a
// GeoPackage and a shapefile; "ById" is the same scan with every record
// fetched by FID (the reads before ascending runs were read in order).
#include "viewer/data/SequentialFeatureReads.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <random>

namespace {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;

constexpr int kPoints = 1000000;

bool writePoints(const QString& path, const char* driverName)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (driver == nullptr)
        return false;
    GDALDatasetUniquePtr dataset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return false;
    OGRLayer* layer = dataset->CreateLayer("points", nullptr, wkbPoint, nullptr);
    OGRFieldDefn value("value", OFTInteger);
    if (layer == nullptr || layer->CreateField(&value) != OGRERR_NONE)
        return false;
    std::mt19937_64 random(4099);
    std::uniform_real_distribution<double> position(0.0, 100000.0);
    if (layer->StartTransaction() != OGRERR_NONE)
        return false;
    for (int i = 0; i < kPoints; ++i) {
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        OGRPoint point(position(random), position(random));
        feature->SetGeometry(&point);
        feature->SetField(0, i % 1000);
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            return false;
    }
    if (layer->CommitTransaction() != OGRERR_NONE)
        return false;
    return true;
}

struct Files {
    Files()
        : gpkg(QDir(dir.path()).filePath(QStringLiteral("points.gpkg")))
        , shp(QDir(dir.path()).filePath(QStringLiteral("points.shp")))
    {
        writePoints(gpkg, "GPKG");
        writePoints(shp, "ESRI Shapefile");
    }
    QTemporaryDir dir;
    QString gpkg;
    QString shp;
};

const QString& path(int which)
{
    static Files files;
    return which == 0 ? files.gpkg : files.shp;
}

void BM_OgrGetNextFeatureLoop(benchmark::State& state)
{
    const QByteArray file = path(int(state.range(0))).toUtf8();
    GDALDatasetUniquePtr dataset;
    for (auto _ : state) {
        state.PauseTiming();
        dataset.reset();
        dataset.reset(GDALDataset::Open(file.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        state.ResumeTiming();
        OGRLayer* layer = dataset->GetLayer(0);
        long long total = 0;
        for (auto& feature : *layer) {
            if (const OGRGeometry* geometry = feature->GetGeometryRef())
                total += geometry->toPoint()->getX() != 0.0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(total);
    }
}

void scanThroughSource(benchmark::State& state, bool sequential)
{
    const QString& file = path(int(state.range(0)));
    std::unique_ptr<GdalShapefileFeatureSource> source;
    for (auto _ : state) {
        // A fresh source each time: nothing cached, the scan is cold.
        state.PauseTiming();
        source.reset();
        source = std::make_unique<GdalShapefileFeatureSource>(file, SpatialIndexType::RTree, false, nullptr, nullptr,
                                                              nullptr, -1);
        Vantrel::Viewer::FeatureSources::SequentialReads::setEnabled(sequential);
        if (!source->open()) {
            state.SkipWithError("cannot open");
            return;
        }
        state.ResumeTiming();
        long long total = 0;
        for (const int id : source->query(GisExtent())) {
            GisFeatureGeometry geometry;
            if (source->readGeometry(id, geometry))
                total += geometry.points.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_SourceFullScan(benchmark::State& state)
{
    scanThroughSource(state, true);
}

void BM_SourceFullScanById(benchmark::State& state)
{
    scanThroughSource(state, false);
}

// 0: GeoPackage, 1: shapefile.
BENCHMARK(BM_OgrGetNextFeatureLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SourceFullScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SourceFullScanById)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
