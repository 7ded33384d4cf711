// Drawing-style reads through the feature source (a paged cursor, then
// readGeometry per id) next to a plain OGR loop with a rectangle filter, on
// one million points and 200,000 polygons.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;

constexpr double kWorld = 100000.0;

bool writeShapefile(const QString& path, bool polygons, int count)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (driver == nullptr)
        return false;
    GDALDatasetUniquePtr dataset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return false;
    OGRLayer* layer = dataset->CreateLayer("data", nullptr, polygons ? wkbPolygon : wkbPoint, nullptr);
    if (layer == nullptr)
        return false;
    std::mt19937_64 random(2111);
    std::uniform_real_distribution<double> position(0.0, kWorld);
    std::uniform_real_distribution<double> size(2.0, 40.0);
    for (int i = 0; i < count; ++i) {
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        const double x = position(random);
        const double y = position(random);
        if (polygons) {
            const double w = size(random);
            const double h = size(random);
            OGRLinearRing ring;
            ring.addPoint(x, y);
            ring.addPoint(x + w, y);
            ring.addPoint(x + w, y + h);
            ring.addPoint(x, y + h);
            ring.addPoint(x, y);
            OGRPolygon polygon;
            polygon.addRing(&ring);
            feature->SetGeometry(&polygon);
        } else {
            OGRPoint point(x, y);
            feature->SetGeometry(&point);
        }
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            return false;
    }
    return true;
}

struct Dataset {
    Dataset(bool polygons, int count)
        : path(QDir(dir.path()).filePath(QStringLiteral("data.shp")))
    {
        writeShapefile(path, polygons, count);
        source = std::make_unique<GdalShapefileFeatureSource>(path, SpatialIndexType::RTree, true, nullptr, nullptr,
                                                              nullptr, -1);
        source->open();
        std::mt19937_64 random(977);
        std::uniform_real_distribution<double> corner(0.0, kWorld - 5000.0);
        std::uniform_real_distribution<double> side(1000.0, 5000.0);
        for (int i = 0; i < 100; ++i) {
            const double x = corner(random);
            const double y = corner(random);
            windows.emplace_back(x, y, x + side(random), y + side(random));
        }
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<GdalShapefileFeatureSource> source;
    std::vector<GisExtent> windows;
};

Dataset& points()
{
    static Dataset data(false, 1000000);
    return data;
}

Dataset& polygons()
{
    static Dataset data(true, 200000);
    return data;
}

Dataset& dataset(int which)
{
    return which == 0 ? points() : polygons();
}

// Every id of the window, page by page, each geometry read; the point count.
long long readThroughSource(const GdalShapefileFeatureSource& source, const GisExtent& window)
{
    GisFeatureRequest request;
    request.extent = window;
    const auto cursor = source.queryCursor(request);
    long long total = 0;
    for (;;) {
        const auto page = cursor->readPage(1024, 65536, {});
        for (const int id : page.recordIds) {
            GisFeatureGeometry geometry;
            if (source.readGeometry(id, geometry))
                total += geometry.points.size();
        }
        if (page.exhausted)
            break;
    }
    return total;
}

// The same with OGR alone: flat points out of each feature's geometry.
long long readThroughOgr(OGRLayer* layer, const GisExtent& window)
{
    if (window.isEmpty())
        layer->SetSpatialFilter(nullptr);
    else
        layer->SetSpatialFilterRect(window.xMin(), window.yMin(), window.xMax(), window.yMax());
    layer->ResetReading();
    long long total = 0;
    std::vector<OGRRawPoint> buffer;
    while (OGRFeature* feature = layer->GetNextFeature()) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        if (geometry != nullptr && wkbFlatten(geometry->getGeometryType()) == wkbPolygon) {
            const OGRLinearRing* ring = geometry->toPolygon()->getExteriorRing();
            buffer.resize(std::size_t(ring->getNumPoints()));
            ring->getPoints(buffer.data());
            total += ring->getNumPoints();
        } else if (geometry != nullptr) {
            total += 1;
        }
        OGRFeature::DestroyFeature(feature);
    }
    layer->SetSpatialFilter(nullptr);
    return total;
}

void BM_SourceWindows(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    for (auto _ : state) {
        long long total = 0;
        for (const GisExtent& window : data.windows)
            total += readThroughSource(*data.source, window);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_SourceWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OgrWindows(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    GDALDatasetUniquePtr ogr(GDALDataset::Open(data.path.toUtf8().constData(), GDAL_OF_VECTOR));
    for (auto _ : state) {
        long long total = 0;
        for (const GisExtent& window : data.windows)
            total += readThroughOgr(ogr->GetLayer(0), window);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_OgrWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SourceFullScan(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readThroughSource(*data.source, GisExtent()));
}
BENCHMARK(BM_SourceFullScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OgrFullScan(benchmark::State& state)
{
    Dataset& data = dataset(int(state.range(0)));
    GDALDatasetUniquePtr ogr(GDALDataset::Open(data.path.toUtf8().constData(), GDAL_OF_VECTOR));
    for (auto _ : state)
        benchmark::DoNotOptimize(readThroughOgr(ogr->GetLayer(0), GisExtent()));
}
BENCHMARK(BM_OgrFullScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Several readers of one source with a warm cache (the polygons fit the
// cache budget); each thread walks all windows.
void BM_SourceWindowsThreads(benchmark::State& state)
{
    Dataset& data = polygons();
    if (state.thread_index() == 0) {
        for (const GisExtent& window : data.windows)
            readThroughSource(*data.source, window);
    }
    for (auto _ : state) {
        long long total = 0;
        for (const GisExtent& window : data.windows)
            total += readThroughSource(*data.source, window);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_SourceWindowsThreads)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
