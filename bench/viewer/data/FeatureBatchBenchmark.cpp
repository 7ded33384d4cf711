// Batch feature reads of the feature source over 50k random records of a
// 200k-row shapefile, next to OGR's random GetFeature loop and a plain
// sequential OGR loop over the same file.
#include "support/viewer/data/AttributeFixtures.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;

constexpr int kRows = 200000;
constexpr int kIds = 50000;

struct Data {
    Data()
    {
        path = QDir(dir.path()).filePath(QStringLiteral("bench.shp"));
        written = Vantrel::Viewer::FeatureSources::Tests::writeAttributeShapefile(path, kRows);
        std::mt19937 random(50);
        std::uniform_int_distribution<int> pick(0, kRows - 1);
        for (int i = 0; i < kIds; ++i)
            ids.append(pick(random));
    }
    QTemporaryDir dir;
    QString path;
    bool written = false;
    QList<int> ids;
};

Data& data()
{
    static Data instance;
    return instance;
}

// What every loop does with a feature: touch the geometry and every field.
void consume(OGRFeature* feature, benchmark::State&)
{
    const OGRGeometry* geometry = feature->GetGeometryRef();
    benchmark::DoNotOptimize(geometry != nullptr ? geometry->toPolygon()->getExteriorRing()->getNumPoints() : 0);
    for (int i = 0; i < feature->GetFieldCount(); ++i)
        benchmark::DoNotOptimize(feature->GetFieldAsString(i));
}

void BM_ReadFeatureBatch(benchmark::State& state)
{
    if (!data().written) {
        state.SkipWithError("fixture not written");
        return;
    }
    GdalShapefileFeatureSource source(data().path, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
    if (!source.open()) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        long long points = 0;
        const bool ok = source.readFeatureBatch(
            data().ids, GisFeatureRequest(), state.range(0) != 0,
            [&](int, const GisFeatureGeometry& geometry, const QHash<QString, QVariant>& row) {
                points += geometry.points.size() + row.size();
                return true;
            });
        if (!ok)
            state.SkipWithError("batch failed");
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_ReadFeatureBatch)->ArgName("attributes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The file opened with plain OGR; null (and the benchmark skipped) on failure.
GDALDatasetUniquePtr openWithOgr(benchmark::State& state)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(data().path.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!dataset || dataset->GetLayerCount() < 1)
        state.SkipWithError("cannot open");
    return dataset;
}

void BM_OgrGetFeatureLoop(benchmark::State& state)
{
    const GDALDatasetUniquePtr dataset = openWithOgr(state);
    if (!dataset)
        return;
    OGRLayer* layer = dataset->GetLayer(0);
    for (auto _ : state) {
        for (const int id : data().ids) {
            OGRFeatureUniquePtr feature(layer->GetFeature(id));
            if (feature)
                consume(feature.get(), state);
        }
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_OgrGetFeatureLoop)->Unit(benchmark::kMillisecond);

void BM_OgrSequentialLoop(benchmark::State& state)
{
    const GDALDatasetUniquePtr dataset = openWithOgr(state);
    if (!dataset)
        return;
    OGRLayer* layer = dataset->GetLayer(0);
    for (auto _ : state) {
        layer->ResetReading();
        while (OGRFeatureUniquePtr feature{layer->GetNextFeature()})
            consume(feature.get(), state);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OgrSequentialLoop)->Unit(benchmark::kMillisecond);

} // namespace
