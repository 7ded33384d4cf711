// Bulk build and window queries of our spatial indexes next to boost.geometry's
// packed rtree and GEOS's TemplateSTRtree, on the same boxes and windows.
#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/QuadTreeSpatialIndex.h"
#include "core/spatial/index/RTreeSpatialIndex.h"
#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef VANTREL_BENCH_HAVE_BOOST
// Boost 1.74's rtree still includes a header it has deprecated itself.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif
#ifdef VANTREL_BENCH_HAVE_GEOS
#include <geos/geom/Envelope.h>
#include <geos/index/strtree/TemplateSTRtree.h>
#endif

namespace {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Spatial::QuadTree::QuadTreeSpatialIndex;
using Vantrel::Core::Spatial::RTree::RTreeBuildStrategy;
using Vantrel::Core::Spatial::RTree::RTreeIndexHeader;
using Vantrel::Core::Spatial::RTree::RTreeSpatialIndex;

constexpr double kWorld = 1000.0;
constexpr int kQueries = 1000;
const double kWindowFractions[] = {0.0001, 0.01, 0.1};
const char* const kWindowNames[] = {"0.01%", "1%", "10%"};

using Vantrel::Core::Spatial::Testing::BoxShape;

#ifdef VANTREL_BENCH_HAVE_BOOST
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, const GisShape*>;
using BoostTree = bgi::rtree<BoostValue, bgi::quadratic<16>>;
#endif
#ifdef VANTREL_BENCH_HAVE_GEOS
using GeosTree = geos::index::strtree::TemplateSTRtree<const GisShape*>;
#endif

// Boxes placed uniformly, sides from a Weibull scaled to the density and
// aspect ratios from a lognormal; windows are squares of a fixed share of
// the world's area.
struct Scenario {
    explicit Scenario(int count)
    {
        std::mt19937_64 random(20240601u + unsigned(count));
        std::uniform_real_distribution<double> position(0.0, kWorld);
        std::weibull_distribution<double> size(1.5, kWorld / std::sqrt(double(count)));
        std::lognormal_distribution<double> aspect(0.0, 0.5);
        for (int i = 0; i < count; ++i) {
            const double side = size(random);
            const double ratio = std::sqrt(aspect(random));
            const double x = position(random);
            const double y = position(random);
            const GisExtent box(x, y, x + side * ratio, y + side / ratio);
            owned.push_back(std::make_unique<BoxShape>(i, box));
            shapes.append(owned.back().get());
        }
        for (double fraction : kWindowFractions) {
            const double side = kWorld * std::sqrt(fraction);
            std::vector<GisExtent> set;
            for (int q = 0; q < kQueries; ++q) {
                const double x = position(random) - side * 0.5;
                const double y = position(random) - side * 0.5;
                set.emplace_back(x, y, x + side, y + side);
            }
            windows.push_back(std::move(set));
        }
        header.setShapeCount(count);
        RTreeSpatialIndex saved;
        saved.build(shapes);
        filePath = folder.filePath(QStringLiteral("bench.rtree"));
        saved.save(filePath, header, {});
    }

    std::vector<std::unique_ptr<BoxShape>> owned;
    QList<GisShape*> shapes;
    std::vector<std::vector<GisExtent>> windows;
    QTemporaryDir folder{QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/vantrel-bench-XXXXXX")
                                                                  : QDir::tempPath() + QStringLiteral("/vantrel-bench-XXXXXX")};
    QString filePath;
    RTreeIndexHeader header;
    // Indexes built once for the query benchmarks, by contender name.
    std::map<std::string, std::shared_ptr<void>> built;
};

Scenario& scenario(int count)
{
    static std::map<int, std::unique_ptr<Scenario>> scenarios;
    std::unique_ptr<Scenario>& slot = scenarios[count];
    if (!slot) {
        scenarios.clear(); // sizes run one after another; keep one in memory
        scenarios[count] = std::make_unique<Scenario>(count);
        return *scenarios[count];
    }
    return *slot;
}

// Each contender: how to build it and how to run one window query, returning the hits.
struct Contender {
    std::string name;
    std::function<std::shared_ptr<void>(Scenario&)> build;
    std::function<size_t(void* index, const GisExtent& window)> query;
};

template <typename Index>
size_t searchOurs(void* index, const GisExtent& window)
{
    thread_local QList<GisShape*> out;
    out.clear();
    return size_t(static_cast<Index*>(index)->search(window, out));
}

std::vector<Contender> contenders()
{
    std::vector<Contender> list;
    const auto rtree = [](RTreeBuildStrategy strategy) {
        return [strategy](Scenario& s) -> std::shared_ptr<void> {
            auto index = std::make_shared<RTreeSpatialIndex>(64, strategy);
            index->build(s.shapes);
            return index;
        };
    };
    list.push_back({"rtree-sortaxis", rtree(RTreeBuildStrategy::SortAxis), searchOurs<RTreeSpatialIndex>});
    list.push_back({"rtree-hilbert", rtree(RTreeBuildStrategy::Hilbert), searchOurs<RTreeSpatialIndex>});
    list.push_back({"rtree-loaded-file",
                    [](Scenario& s) -> std::shared_ptr<void> {
                        auto index = std::make_shared<RTreeSpatialIndex>();
                        if (!index->load(s.filePath, s.header, s.shapes, {}))
                            std::abort();
                        return index;
                    },
                    searchOurs<RTreeSpatialIndex>});
    list.push_back({"quadtree",
                    [](Scenario& s) -> std::shared_ptr<void> {
                        auto index = std::make_shared<QuadTreeSpatialIndex>();
                        index->build(s.shapes);
                        return index;
                    },
                    searchOurs<QuadTreeSpatialIndex>});
#ifdef VANTREL_BENCH_HAVE_BOOST
    list.push_back({"boost-rtree-packed",
                    [](Scenario& s) -> std::shared_ptr<void> {
                        std::vector<BoostValue> values;
                        values.reserve(size_t(s.shapes.size()));
                        for (const GisShape* shape : s.shapes) {
                            const GisExtent e = shape->extent();
                            values.emplace_back(BoostBox(BoostPoint(e.xMin(), e.yMin()), BoostPoint(e.xMax(), e.yMax())),
                                                shape);
                        }
                        return std::make_shared<BoostTree>(values.begin(), values.end());
                    },
                    [](void* index, const GisExtent& w) -> size_t {
                        thread_local std::vector<BoostValue> out;
                        out.clear();
                        const BoostBox box(BoostPoint(w.xMin(), w.yMin()), BoostPoint(w.xMax(), w.yMax()));
                        static_cast<BoostTree*>(index)->query(bgi::intersects(box), std::back_inserter(out));
                        return out.size();
                    }});
#endif
#ifdef VANTREL_BENCH_HAVE_GEOS
    list.push_back({"geos-template-strtree",
                    [](Scenario& s) -> std::shared_ptr<void> {
                        auto tree = std::make_shared<GeosTree>(10, size_t(s.shapes.size()));
                        for (const GisShape* shape : s.shapes) {
                            const GisExtent e = shape->extent();
                            tree->insert(geos::geom::Envelope(e.xMin(), e.xMax(), e.yMin(), e.yMax()), shape);
                        }
                        tree->build();
                        return tree;
                    },
                    [](void* index, const GisExtent& w) -> size_t {
                        thread_local std::vector<const GisShape*> out;
                        out.clear();
                        static_cast<GeosTree*>(index)->query(geos::geom::Envelope(w.xMin(), w.xMax(), w.yMin(), w.yMax()),
                                                             [](const GisShape* shape) { out.push_back(shape); });
                        return out.size();
                    }});
#endif
    return list;
}

// Copies of one location, as many features at one address give: a zero-size
// box (a point record), the case that stays together in both trees.
struct Copies {
    explicit Copies(int count)
    {
        for (int i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<BoxShape>(i, kBox));
            shapes.append(owned.back().get());
        }
    }
    static inline const GisExtent kBox{500.0, 500.0, 500.0, 500.0};
    std::vector<std::unique_ptr<BoxShape>> owned;
    QList<GisShape*> shapes;
};

// Made on first use, one size at a time like the scenarios.
const Copies& copiesOf(int count)
{
    static std::unique_ptr<Copies> current;
    if (!current || current->shapes.size() != count) {
        current.reset();
        current = std::make_unique<Copies>(count);
    }
    return *current;
}

void registerCopies()
{
    for (int count : {2000, 10000, 100000, 1000000}) {
        if (count <= 100000) {
            benchmark::RegisterBenchmark(("insert-copies/rtree/" + std::to_string(count)).c_str(),
                                         [count](benchmark::State& state) {
                                             const Copies& copies = copiesOf(count);
                                             for (auto _ : state) {
                                                 RTreeSpatialIndex index;
                                                 for (GisShape* shape : copies.shapes)
                                                     index.insert(shape);
                                                 benchmark::DoNotOptimize(&index);
                                             }
                                         })
                ->Unit(benchmark::kMillisecond);
#ifdef VANTREL_BENCH_HAVE_BOOST
            benchmark::RegisterBenchmark(("insert-copies/boost-rtree-quadratic/" + std::to_string(count)).c_str(),
                                         [count](benchmark::State& state) {
                                             const Copies& copies = copiesOf(count);
                                             const GisExtent& e = Copies::kBox;
                                             const BoostBox box(BoostPoint(e.xMin(), e.yMin()),
                                                                BoostPoint(e.xMax(), e.yMax()));
                                             for (auto _ : state) {
                                                 BoostTree tree;
                                                 for (const GisShape* shape : copies.shapes)
                                                     tree.insert(BoostValue(box, shape));
                                                 benchmark::DoNotOptimize(&tree);
                                             }
                                         })
                ->Unit(benchmark::kMillisecond);
#endif
        }
        benchmark::RegisterBenchmark(("build-copies/quadtree/" + std::to_string(count)).c_str(),
                                     [count](benchmark::State& state) {
                                         const Copies& copies = copiesOf(count);
                                         for (auto _ : state) {
                                             QuadTreeSpatialIndex index;
                                             index.build(copies.shapes);
                                             benchmark::DoNotOptimize(&index);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond);
#ifdef VANTREL_BENCH_HAVE_GEOS
        benchmark::RegisterBenchmark(("build-copies/geos-template-strtree/" + std::to_string(count)).c_str(),
                                     [count](benchmark::State& state) {
                                         const Copies& copies = copiesOf(count);
                                         const GisExtent& e = Copies::kBox;
                                         for (auto _ : state) {
                                             GeosTree tree(10, size_t(copies.shapes.size()));
                                             for (const GisShape* shape : copies.shapes)
                                                 tree.insert(geos::geom::Envelope(e.xMin(), e.xMax(), e.yMin(), e.yMax()),
                                                             shape);
                                             tree.build();
                                             benchmark::DoNotOptimize(&tree);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

void registerAll()
{
    registerCopies();
    static const std::vector<Contender> all = contenders();
    for (int count : {10000, 100000, 1000000}) {
        for (const Contender& c : all) {
            benchmark::RegisterBenchmark(("build/" + c.name + "/" + std::to_string(count)).c_str(),
                                         [&c, count](benchmark::State& state) {
                                             Scenario& s = scenario(count);
                                             for (auto _ : state) {
                                                 std::shared_ptr<void> index = c.build(s);
                                                 benchmark::DoNotOptimize(index.get());
                                             }
                                         })
                ->Unit(benchmark::kMillisecond);
        }
        for (size_t w = 0; w < std::size(kWindowFractions); ++w) {
            for (const Contender& c : all) {
                benchmark::RegisterBenchmark(
                    ("query1000/" + std::string(kWindowNames[w]) + "/" + c.name + "/" + std::to_string(count)).c_str(),
                    [&c, count, w](benchmark::State& state) {
                        Scenario& s = scenario(count);
                        std::shared_ptr<void>& index = s.built[c.name];
                        if (!index)
                            index = c.build(s);
                        size_t hits = 0;
                        for (auto _ : state) {
                            hits = 0;
                            for (const GisExtent& window : s.windows[w])
                                hits += c.query(index.get(), window);
                            benchmark::DoNotOptimize(hits);
                        }
                        state.counters["hits"] = double(hits);
                    })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

const int registered = (registerAll(), 0);

} // namespace
