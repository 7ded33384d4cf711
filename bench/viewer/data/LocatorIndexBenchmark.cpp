// The feature source's run-time index over one million locator extents and
// its ".pgidx" cache, next to boost.geometry's R-tree over the same boxes,
// and its rebuild from a Shapefile next to OGR's read of that file.
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "OgrEnvelopeRead.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapeType;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::FeatureLocator;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Access = Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSourceTestAccess;
using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, int>;
using BoostTree = bgi::rtree<BoostValue, bgi::quadratic<64>>;

constexpr int kFeatures = 1000000;
constexpr int kQueries = 10000;
constexpr double kWorld = 1000000.0;

// Box sizes from a Weibull, aspect ratios from a lognormal, as feature
// extents of real line and polygon layers spread.
struct Data {
    Data()
    {
        std::mt19937_64 random(1103);
        std::uniform_real_distribution<double> position(0.0, kWorld);
        std::weibull_distribution<double> size(1.2, 60.0);
        std::lognormal_distribution<double> aspect(0.0, 0.6);
        boxes.reserve(kFeatures);
        for (int i = 0; i < kFeatures; ++i) {
            const double x = position(random);
            const double y = position(random);
            const double area = size(random);
            const double ratio = aspect(random);
            boxes.emplace_back(x, y, x + area * ratio, y + area / ratio);
        }
        std::uniform_real_distribution<double> side(500.0, 5000.0);
        for (int i = 0; i < kQueries; ++i) {
            const double x = position(random);
            const double y = position(random);
            const double w = side(random);
            windows.emplace_back(x, y, x + w, y + w);
        }
    }

    QList<FeatureLocator> locators() const
    {
        QList<FeatureLocator> rows;
        rows.reserve(kFeatures);
        for (int i = 0; i < kFeatures; ++i) {
            FeatureLocator row;
            row.fid = i;
            row.sequence = i;
            row.extent = boxes[std::size_t(i)];
            row.shapeType = GisShapeType::Polyline;
            rows.append(std::move(row));
        }
        return rows;
    }

    std::vector<BoostValue> boostValues() const
    {
        std::vector<BoostValue> values;
        values.reserve(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const GisExtent& b = boxes[i];
            values.emplace_back(BoostBox(BoostPoint(b.xMin(), b.yMin()), BoostPoint(b.xMax(), b.yMax())), int(i));
        }
        return values;
    }

    std::vector<GisExtent> boxes;
    std::vector<GisExtent> windows;
};

const Data& data()
{
    static const Data instance;
    return instance;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

std::unique_ptr<GdalShapefileFeatureSource> sourceWithLocators(const QString& file)
{
    auto source = std::make_unique<GdalShapefileFeatureSource>(file, SpatialIndexType::RTree, true, nullptr,
                                                               nullptr, nullptr, -1);
    Access::setLocators(*source, data().locators());
    return source;
}

// A shapefile of two-point lines spanning the boxes, written once.
QString shapefile()
{
    static const QString path = [] {
        const QString file = QDir(folder().path()).filePath(QStringLiteral("lines.shp"));
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDataset* dataset = driver->Create(file.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayer* layer = dataset->CreateLayer("lines", nullptr, wkbLineString, nullptr);
        dataset->StartTransaction();
        for (const GisExtent& box : data().boxes) {
            OGRFeature feature(layer->GetLayerDefn());
            OGRLineString line;
            line.addPoint(box.xMin(), box.yMin());
            line.addPoint(box.xMax(), box.yMax());
            feature.SetGeometry(&line);
            if (layer->CreateFeature(&feature) != OGRERR_NONE)
                break;
        }
        dataset->CommitTransaction();
        GDALClose(dataset);
        return file;
    }();
    return path;
}

void BM_SourceIndexBuild(benchmark::State& state)
{
    const auto source = sourceWithLocators(QDir(folder().path()).filePath(QStringLiteral("build.shp")));
    for (auto _ : state)
        benchmark::DoNotOptimize(Access::buildSpatialIndexFromLocators(*source));
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_SourceIndexBuild)->Unit(benchmark::kMillisecond);

void BM_BoostRTreeBuild(benchmark::State& state)
{
    const std::vector<BoostValue> values = data().boostValues();
    for (auto _ : state) {
        BoostTree tree(values.begin(), values.end());
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_BoostRTreeBuild)->Unit(benchmark::kMillisecond);

void BM_SourceIndexWindowQueries(benchmark::State& state)
{
    const auto source = sourceWithLocators(QDir(folder().path()).filePath(QStringLiteral("query.shp")));
    Access::buildSpatialIndexFromLocators(*source);
    const auto* index = Access::spatialIndex(*source);
    QList<GisShape*> hits;
    std::size_t total = 0;
    for (auto _ : state) {
        for (const GisExtent& window : data().windows) {
            hits.clear();
            total += std::size_t(index->search(window, hits));
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["hits_per_query"] = double(total) / double(state.iterations() * kQueries);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_SourceIndexWindowQueries)->Unit(benchmark::kMillisecond);

void BM_BoostRTreeWindowQueries(benchmark::State& state)
{
    const std::vector<BoostValue> values = data().boostValues();
    const BoostTree tree(values.begin(), values.end());
    std::vector<BoostValue> hits;
    std::size_t total = 0;
    for (auto _ : state) {
        for (const GisExtent& window : data().windows) {
            hits.clear();
            const BoostBox box(BoostPoint(window.xMin(), window.yMin()), BoostPoint(window.xMax(), window.yMax()));
            tree.query(bgi::intersects(box), std::back_inserter(hits));
            total += hits.size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["hits_per_query"] = double(total) / double(state.iterations() * kQueries);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_BoostRTreeWindowQueries)->Unit(benchmark::kMillisecond);

// A hit: locators, index shapes and the R-tree from the cache file.
void BM_PgidxLoad(benchmark::State& state)
{
    // The cache is keyed on the files of its source, so it is written beside
    // the Shapefile the same boxes were drawn into.
    const QString file = shapefile();
    {
        const auto writer = sourceWithLocators(file);
        Access::buildSpatialIndexFromLocators(*writer);
        Access::trySaveSpatialIndexToDisk(*writer);
    }
    GdalShapefileFeatureSource source(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
    for (auto _ : state) {
        if (!Access::tryLoadSpatialIndexFromDisk(source)) {
            // The timer may not be paused once the run is an error.
            state.SkipWithError("cache miss");
            break;
        }
        state.PauseTiming();
        source.releaseResources();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(QFileInfo(QDir(folder().path()).filePath(QStringLiteral("lines.pgidx"))).size());
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_PgidxLoad)->Unit(benchmark::kMillisecond);

// What a miss costs instead: one pass over the features with GDAL and the index build.
void BM_RebuildFromShapefile(benchmark::State& state)
{
    const QString file = shapefile();
    GdalShapefileFeatureSource source(file, SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
    for (auto _ : state) {
        Access::buildFeatureLocatorTable(source);
        Access::buildSpatialIndexFromLocators(source);
        state.PauseTiming();
        if (Access::locators(source).size() != kFeatures)
            state.SkipWithError("short table");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_RebuildFromShapefile)->Unit(benchmark::kMillisecond);

// OGR's own read of the same Shapefile, every feature's envelope taken: the
// floor of a table built through OGR, the peer of a rebuild.
void BM_OgrEnvelopeRead(benchmark::State& state)
{
    const QString file = shapefile();
    for (auto _ : state) {
        if (Vantrel::Bench::ogrEnvelopeRead(file) != kFeatures)
            state.SkipWithError("short read");
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_OgrEnvelopeRead)->Unit(benchmark::kMillisecond);

// The same boxes bulk-loaded into boost's R-tree: its counterpart of a rebuild from memory.
void BM_BoostRTreeRebuildFromBoxes(benchmark::State& state)
{
    for (auto _ : state) {
        const std::vector<BoostValue> values = data().boostValues();
        BoostTree tree(values.begin(), values.end());
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_BoostRTreeRebuildFromBoxes)->Unit(benchmark::kMillisecond);

} // namespace
