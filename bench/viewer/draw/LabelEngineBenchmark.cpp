#include "viewer/draw/LabelCollisionIndex.h"
#include "viewer/draw/LabelEngine.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <QGuiApplication>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using namespace Vantrel::Viewer::Labeling;

namespace {

using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, int>;

constexpr int LabelCount = 100000;

// Label-sized boxes over a 20 000 px square: widths from a Weibull and
// heights of one text line, the shape of real label rectangles.
std::vector<QRectF> labelBoxes(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, 20000.0);
    std::weibull_distribution<double> width(2.0, 60.0);
    std::uniform_real_distribution<double> height(10.0, 16.0);
    std::vector<QRectF> boxes;
    boxes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        boxes.emplace_back(position(random), position(random), std::max(1.0, width(random)), height(random));
    return boxes;
}

Box toBox(const QRectF& r)
{
    return Box(Point(r.left(), r.top()), Point(r.right(), r.bottom()));
}

const std::vector<QRectF>& boxes()
{
    static const std::vector<QRectF> data = labelBoxes(LabelCount, 11);
    return data;
}

const std::vector<QRectF>& queries()
{
    static const std::vector<QRectF> data = labelBoxes(LabelCount, 23);
    return data;
}

void IndexInsertQuery(benchmark::State& state)
{
    const auto& data = boxes();
    const auto& probes = queries();
    for (auto _ : state) {
        LabelCollisionIndex index;
        for (int i = 0; i < LabelCount; ++i)
            index.insert(data[static_cast<std::size_t>(i)], i);
        std::size_t hits = 0;
        for (const QRectF& q : probes)
            hits += static_cast<std::size_t>(index.search(q).size());
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * LabelCount);
}
BENCHMARK(IndexInsertQuery)->Unit(benchmark::kMillisecond);

void BoostRtreeInsertQuery(benchmark::State& state)
{
    const auto& data = boxes();
    const auto& probes = queries();
    for (auto _ : state) {
        bgi::rtree<Value, bgi::quadratic<16>> tree;
        for (int i = 0; i < LabelCount; ++i)
            tree.insert(Value(toBox(data[static_cast<std::size_t>(i)]), i));
        std::size_t hits = 0;
        std::vector<Value> found;
        for (const QRectF& q : probes) {
            found.clear();
            // Open-interior overlap like the label index: touching is no hit.
            const Box box = toBox(q);
            tree.query(bgi::intersects(box) && bgi::satisfies([&box](const Value& v) {
                return bg::get<bg::min_corner, 0>(v.first) < bg::get<bg::max_corner, 0>(box)
                    && bg::get<bg::min_corner, 0>(box) < bg::get<bg::max_corner, 0>(v.first)
                    && bg::get<bg::min_corner, 1>(v.first) < bg::get<bg::max_corner, 1>(box)
                    && bg::get<bg::min_corner, 1>(box) < bg::get<bg::max_corner, 1>(v.first);
            }), std::back_inserter(found));
            hits += found.size();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * LabelCount);
}
BENCHMARK(BoostRtreeInsertQuery)->Unit(benchmark::kMillisecond);

// 100k point labels, each with the nine positions around its point.
void ResolvePointLabels(benchmark::State& state)
{
    LabelEngine engine;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> position(0.0, 20000.0);
    std::uniform_int_distribution<int> priority(0, 100);
    for (int i = 0; i < LabelCount; ++i) {
        const QPointF point(position(random), position(random));
        LabelCandidate candidate;
        candidate.text = QStringLiteral("Place %1").arg(i % 500);
        candidate.layerName = QStringLiteral("places");
        candidate.featureId = i;
        candidate.priority = priority(random);
        candidate.anchor = point;
        candidate.bounds = QRectF(point.x() - 25, point.y() - 6, 50, 12);
        for (int k = 0; k < 9; ++k) {
            LabelPlacementAlternative alternative;
            alternative.anchor = point + QPointF((k % 3 - 1) * 30.0, (k / 3 - 1) * 14.0);
            alternative.bounds = QRectF(alternative.anchor.x() - 25, alternative.anchor.y() - 6, 50, 12);
            alternative.cost = k == 4 ? 0.0 : 1.0 + k * 0.1;
            alternative.index = k;
            alternative.position = k;
            candidate.addPlacementAlternative(alternative);
        }
        engine.addCandidate(candidate);
        engine.addObstacle(QRectF(point.x() - 3, point.y() - 3, 6, 6), QStringLiteral("places"), i, 1.0);
    }
    LabelResolveStats stats;
    for (auto _ : state) {
        const QList<LabelCandidate> labels = engine.resolveCollisions(0, 4.0, 0, &stats);
        benchmark::DoNotOptimize(labels.size());
    }
    state.counters["accepted"] = stats.accepted;
    state.SetItemsProcessed(state.iterations() * LabelCount);
}
BENCHMARK(ResolvePointLabels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QFont inside the candidates wants a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
