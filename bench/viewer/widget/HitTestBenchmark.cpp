// 1,000 hitTestFeaturesAt (6 px) and 240 hitTestFeaturesInExtent on a
// generated 1M-point GeoPackage, next to QGIS 3.22 answering the same world
// queries on the same file with getFeatures(setFilterRect(box)) and the exact
// test (a child process: QGIS is built on Qt 5; it times its own queries).
// Queries sit at seeded features of the view, so most of them hit.
#include "bench/formats/gdal/support/PointGeoPackage.h"

#include "viewer/widget/GisViewer.h"

#include "PeerProcess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <gdal.h>
#include <ogr_api.h>

#include <random>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Viewer::GisViewer;

constexpr int kPoints = 1000000;
constexpr int kAtQueries = 1000;
constexpr int kExtentQueries = 240;
constexpr int kTolerancePixels = 6;
constexpr int kPeerRounds = 3;
// A 40 x 30 degree view at 800 x 600 pixels: 0.05 degrees a pixel.
const GisExtent kView(-20.0, -15.0, 20.0, 15.0);

// Seeded features inside the view, read back with OGR.
std::vector<QPointF> sampleFeatures(const QString& path, int count)
{
    std::vector<QPointF> all;
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                      nullptr, nullptr);
    if (!dataset)
        return all;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGR_L_SetSpatialFilterRect(layer, kView.xMin() + 1, kView.yMin() + 1, kView.xMax() - 1, kView.yMax() - 1);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH point = OGR_F_GetGeometryRef(feature);
        all.emplace_back(OGR_G_GetX(point, 0), OGR_G_GetY(point, 0));
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    std::mt19937 random(59);
    std::vector<QPointF> chosen;
    for (int i = 0; i < count && !all.empty(); ++i)
        chosen.push_back(all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(random)]);
    return chosen;
}

struct HitFixture {
    HitFixture()
    {
        GDALAllRegister();
        path = QDir(dir.path()).filePath(QStringLiteral("points.gpkg"));
        Vantrel::Bench::writePointGeoPackage(path, kPoints);
        viewer.resize(800, 600);
        QString error;
        if (!viewer.addLayerFromPath(path, &error))
            return;
        viewer.setViewExtent(kView);
        // Pixels per world unit, as the viewer converts its pixel tolerance.
        const double s = viewer.worldToScreen(GisShapePoint(1.0, 0.0)).x() - viewer.worldToScreen(GisShapePoint(0.0, 0.0)).x();
        const std::vector<QPointF> at = sampleFeatures(path, kAtQueries);
        const std::vector<QPointF> boxCentres = sampleFeatures(path, kAtQueries + kExtentQueries);
        if (!(s > 0.0) || at.size() != std::size_t(kAtQueries))
            return;
        // The same world queries for both sides: the click pixel's world point
        // and the tolerance in world units, and boxes of 20 x 20 pixels.
        QFile file(QDir(dir.path()).filePath(QStringLiteral("queries.txt")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        QTextStream out(&file);
        out.setRealNumberPrecision(17);
        const double tolerance = kTolerancePixels / s;
        for (const QPointF& world : at) {
            const QPointF pixel = viewer.worldToScreen(GisShapePoint(world.x(), world.y()));
            const auto back = viewer.screenToWorld(pixel);
            pixels.push_back(pixel);
            out << "at " << back.x() << ' ' << back.y() << ' ' << tolerance << '\n';
        }
        const double half = 10.0 / s;
        for (int i = kAtQueries; i < kAtQueries + kExtentQueries; ++i) {
            const QPointF& c = boxCentres[std::size_t(i)];
            boxes.emplace_back(c.x() - half, c.y() - half, c.x() + half, c.y() + half);
            out << "in " << c.x() - half << ' ' << c.y() - half << ' ' << c.x() + half << ' ' << c.y() + half << '\n';
        }
        queries = file.fileName();
        // The first query warms the source's index and caches.
        viewer.hitTestFeaturesAt(pixels.front(), kTolerancePixels);
        ok = true;
    }

    QTemporaryDir dir;
    QString path;
    QString queries;
    GisViewer viewer;
    std::vector<QPointF> pixels;
    std::vector<GisExtent> boxes;
    bool ok = false;
};

HitFixture& fixture()
{
    static HitFixture f;
    return f;
}

const QJsonObject& qgisResult()
{
    static const QJsonObject result = [] {
        HitFixture& f = fixture();
        return Vantrel::Bench::runPythonPeerJson(QStringLiteral(VANTREL_HIT_TEST_PEER_SCRIPT),
                                                 {f.path, f.queries, QString::number(kPeerRounds)}, 1800000,
                                                 nullptr);
    }();
    return result;
}

// Times every query of `queries` per iteration; `hitsOf` answers one query.
template <typename Query, typename HitsOf>
void timeQueries(benchmark::State& state, const std::vector<Query>& queries, HitsOf hitsOf)
{
    if (!fixture().ok) {
        state.SkipWithError("fixture");
        return;
    }
    long long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Query& query : queries)
            hits += hitsOf(query);
    }
    state.counters["hits"] = double(hits);
    state.counters["us_per_query"] = benchmark::Counter(double(state.iterations()) * double(queries.size()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VantrelHitTestAt1000(benchmark::State& state)
{
    HitFixture& f = fixture();
    timeQueries(state, f.pixels,
                [&](const QPointF& pixel) { return f.viewer.hitTestFeaturesAt(pixel, kTolerancePixels).size(); });
}

void BM_VantrelHitTestInExtent240(benchmark::State& state)
{
    HitFixture& f = fixture();
    timeQueries(state, f.boxes, [&](const GisExtent& box) { return f.viewer.hitTestFeaturesInExtent(box).size(); });
}

void reportPeer(benchmark::State& state, const char* timeKey, const char* hitKey, int queries)
{
    const QJsonObject& result = qgisResult();
    const QJsonArray times = result.value(QLatin1String(timeKey)).toArray();
    if (times.isEmpty()) {
        state.SkipWithError("QGIS peer failed");
        return;
    }
    int i = 0;
    for (auto _ : state)
        state.SetIterationTime(times.at(i++ % times.size()).toDouble() / 1000.0);
    state.counters["hits"] = result.value(QLatin1String(hitKey)).toDouble();
    state.counters["us_per_query"] = benchmark::Counter(double(state.iterations()) * queries,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Qgis322HitTestAt1000(benchmark::State& state)
{
    reportPeer(state, "at_ms", "at_hits", kAtQueries);
}

void BM_Qgis322HitTestInExtent240(benchmark::State& state)
{
    reportPeer(state, "extent_ms", "extent_hits", kExtentQueries);
}

} // namespace

BENCHMARK(BM_VantrelHitTestAt1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Qgis322HitTestAt1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerRounds);
BENCHMARK(BM_VantrelHitTestInExtent240)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Qgis322HitTestInExtent240)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerRounds);
