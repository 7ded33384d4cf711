#include "viewer3d/geometry/Geometry3DIndex.h"

#include "tests/support/TestNumbers.h"

#include "tests/viewer3d/geometry/Geometry3DFixtures.h"
#include "viewer3d/geometry/GeometryRelations3D.h"

#include <QMatrix4x4>
#include <QVector3D>
#include <QVector4D>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DIndex;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::Vec3d;
using namespace Vantrel3DTest;

namespace {

using Indices = std::vector<std::uint64_t>;
using Plane = Geometry3DIndex::Plane;

using Vantrel::Testing::NaN;
using Vantrel::Testing::Inf;
const std::string indexBad = "invalid_argument: ";

Geometry3DIndex::Box boxOf(const Geometry3D& geometry)
{
    Geometry3DIndex::Box box{geometry.positions.front(), geometry.positions.front()};
    for (const Vec3d& p : geometry.positions) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    return box;
}

// Nodes of the median-split tree over k geometries, leaves of at most 4.
std::uint64_t nodeCount(std::uint64_t k)
{
    return k == 0 ? 0 : k <= 4 ? 1 : 1 + nodeCount(k / 2) + nodeCount(k - k / 2);
}

// Points, short polylines and tetrahedra in a 1000 m cube; every 37th is a
// copy of an earlier geometry, so that exact distance ties occur.
std::vector<Geometry3D> randomGeometries(std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    std::uniform_real_distribution<double> size(0.5, 20.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Geometry3D> geometries;
    geometries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && i % 37 == 0) {
            geometries.push_back(geometries[random() % i]);
            continue;
        }
        const Vec3d base{coordinate(random), coordinate(random), coordinate(random)};
        const double s = size(random);
        switch (random() % 3) {
        case 0:
            geometries.push_back(pointGeometry(base));
            break;
        case 1: {
            Geometry3D line{Geometry3DKind::Polyline, {base}, {}};
            const int extra = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < extra; ++k) {
                const Vec3d& last = line.positions.back();
                line.positions.push_back({last.x + s * unit(random) + 0.01, last.y + s * unit(random),
                    last.z + s * unit(random)});
            }
            geometries.push_back(line);
            break;
        }
        default:
            geometries.push_back(tetrahedronGeometry(base, s));
        }
    }
    return geometries;
}

bool overlaps(const Geometry3DIndex::Box& box, const Vec3d& min, const Vec3d& max)
{
    return box.max.x >= min.x && max.x >= box.min.x && box.max.y >= min.y && max.y >= box.min.y
        && box.max.z >= min.z && max.z >= box.min.z;
}

struct RandomIndexTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        geometries = new std::vector<Geometry3D>(randomGeometries(10000, 0x3d1dc5));
        index = new Geometry3DIndex(*geometries, {});
    }
    static void TearDownTestSuite()
    {
        delete index;
        delete geometries;
    }
    static std::vector<Geometry3D>* geometries;
    static Geometry3DIndex* index;
};

std::vector<Geometry3D>* RandomIndexTest::geometries = nullptr;
Geometry3DIndex* RandomIndexTest::index = nullptr;

} // namespace

TEST_F(RandomIndexTest, BoxCandidatesEqualBruteForce)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> coordinate(-50.0, 1050.0);
    std::uniform_real_distribution<double> extent(0.0, 120.0);
    EXPECT_EQ(index->size(), 10000u);
    for (int q = 0; q < 40; ++q) {
        const Vec3d min{coordinate(random), coordinate(random), coordinate(random)};
        const Vec3d max{min.x + extent(random), min.y + extent(random), min.z + (q % 5 == 0 ? 0.0 : extent(random))};
        Indices expected;
        for (std::uint64_t g = 0; g < geometries->size(); ++g) {
            if (overlaps(boxOf((*geometries)[g]), min, max)) {
                expected.push_back(g);
            }
        }
        CancelProbe probe;
        const auto result = index->boxCandidates(min, max, probe.callback());
        EXPECT_EQ(result.geometryIndices, expected) << q;
        // Once at entry and once per node taken from the stack.
        EXPECT_EQ(probe.calls(), result.visitedNodes + 1) << q;
        EXPECT_LT(result.visitedNodes, nodeCount(10000)) << q;
    }
    const auto everything = index->boxCandidates({-1, -1, -1}, {1100, 1100, 1100}, {});
    EXPECT_EQ(everything.geometryIndices.size(), 10000u);
    EXPECT_EQ(everything.visitedNodes, nodeCount(10000));
}

TEST_F(RandomIndexTest, IntersectingSphereEqualsBruteForce)
{
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    std::uniform_real_distribution<double> radius(0.0, 60.0);
    for (int q = 0; q < 40; ++q) {
        const Vec3d centre{coordinate(random), coordinate(random), coordinate(random)};
        const double r = radius(random);
        std::vector<Vantrel3D::SphereGeometryHit3D> expected;
        for (std::uint64_t g = 0; g < geometries->size(); ++g) {
            const auto closest = Vantrel3D::closestPoint3D(centre, (*geometries)[g], {});
            if (closest.distance <= r) {
                expected.push_back({g, closest.point, closest.distance, closest.primitiveIndex});
            }
        }
        const auto result = index->intersectingSphere(centre, r, {});
        ASSERT_EQ(result.hits.size(), expected.size()) << q;
        for (std::size_t h = 0; h < expected.size(); ++h) {
            EXPECT_EQ(result.hits[h].geometryIndex, expected[h].geometryIndex);
            EXPECT_EQ(result.hits[h].distance, expected[h].distance);
            EXPECT_EQ(result.hits[h].primitiveIndex, expected[h].primitiveIndex);
            EXPECT_EQ(result.hits[h].point.x, expected[h].point.x);
            EXPECT_EQ(result.hits[h].point.y, expected[h].point.y);
            EXPECT_EQ(result.hits[h].point.z, expected[h].point.z);
        }
        EXPECT_GE(result.candidateCount, result.hits.size());
        EXPECT_EQ(index->sphereCandidates(centre, r).size(), result.candidateCount);
    }
}

TEST_F(RandomIndexTest, NearestEqualsBruteForce)
{
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> coordinate(-100.0, 1100.0);
    std::vector<Vec3d> queries;
    for (int q = 0; q < 30; ++q) {
        queries.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }
    // Beside a geometry that has a copy at a higher index: an exact tie.
    for (std::uint64_t g = 37; g < geometries->size() && queries.size() < 45; g += 37 * 17) {
        const Vec3d& p = (*geometries)[g].positions.front();
        queries.push_back({p.x - 0.25, p.y, p.z});
    }
    std::uint64_t evaluations = 0;
    std::uint64_t tiedQueries = 0;
    for (const Vec3d& query : queries) {
        // Ascending scan with a strict comparison: the lowest index wins a tie.
        std::uint64_t best = 0;
        std::uint64_t equallyNear = 0;
        Vantrel3D::ClosestGeometry3D closest;
        for (std::uint64_t g = 0; g < geometries->size(); ++g) {
            const auto c = Vantrel3D::closestPoint3D(query, (*geometries)[g], {});
            if (c.distance < closest.distance) {
                closest = c;
                best = g;
                equallyNear = 0;
            } else if (c.distance == closest.distance) {
                ++equallyNear;
            }
        }
        tiedQueries += equallyNear > 0 ? 1 : 0;
        const auto result = index->nearest(query, {});
        ASSERT_TRUE(result.found);
        EXPECT_EQ(result.geometryIndex, best);
        EXPECT_EQ(result.distance, closest.distance);
        EXPECT_EQ(result.primitiveIndex, closest.primitiveIndex);
        EXPECT_EQ(result.point.x, closest.point.x);
        EXPECT_EQ(result.point.y, closest.point.y);
        EXPECT_EQ(result.point.z, closest.point.z);
        evaluations += result.exactDistanceEvaluations;
    }
    EXPECT_GE(tiedQueries, 10u);
    // The box bounds prune nearly all exact evaluations.
    EXPECT_LT(evaluations, queries.size() * geometries->size() / 20);
}

TEST_F(RandomIndexTest, FrustumFromPerspective)
{
    QMatrix4x4 projection;
    projection.perspective(50.0f, 1.5f, 1.0f, 800.0f);
    QMatrix4x4 view;
    view.lookAt(QVector3D(500, 400, -200), QVector3D(500, 500, 500), QVector3D(0, 1, 0));
    const QMatrix4x4 clip = projection * view;
    // Clip-space -w <= x, y, z <= w as six planes on the world coordinates.
    std::vector<Plane> planes;
    for (int axis = 0; axis < 3; ++axis) {
        for (const float sign : {1.0f, -1.0f}) {
            const QVector4D p = clip.row(3) + sign * clip.row(axis);
            planes.push_back({p.x(), p.y(), p.z(), p.w()});
        }
    }
    // Inside and outside by a clear margin; the index answer lies between.
    Indices surelyInside;
    Indices possiblyInside;
    for (std::uint64_t g = 0; g < geometries->size(); ++g) {
        const auto box = boxOf((*geometries)[g]);
        double worst = Inf;
        for (const Plane& plane : planes) {
            double furthest = -Inf;
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3d c{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                    corner & 4 ? box.max.z : box.min.z};
                furthest = std::max(furthest, plane[0] * c.x + plane[1] * c.y + plane[2] * c.z + plane[3]);
            }
            worst = std::min(worst, furthest / std::hypot(plane[0], plane[1], plane[2]));
        }
        if (worst > 1e-6) {
            surelyInside.push_back(g);
        }
        if (worst > -1e-6) {
            possiblyInside.push_back(g);
        }
    }
    const auto result = index->frustumCandidates(planes, 0.0, {});
    EXPECT_TRUE(std::includes(result.geometryIndices.begin(), result.geometryIndices.end(), surelyInside.begin(),
        surelyInside.end()));
    EXPECT_TRUE(std::includes(possiblyInside.begin(), possiblyInside.end(), result.geometryIndices.begin(),
        result.geometryIndices.end()));
    EXPECT_TRUE(std::is_sorted(result.geometryIndices.begin(), result.geometryIndices.end()));
    // The view holds a real part of the data, not all of it.
    EXPECT_GT(surelyInside.size(), 100u);
    EXPECT_LT(possiblyInside.size(), 5000u);

    // A tolerance reaching past the whole cube keeps everything.
    EXPECT_EQ(index->frustumCandidates(planes, 1e6, {}).geometryIndices.size(), 10000u);
}

TEST(Geometry3DIndex, EmptyIndex)
{
    const Geometry3DIndex index({}, {});
    EXPECT_EQ(index.size(), 0u);
    const auto box = index.boxCandidates({0, 0, 0}, {1, 1, 1}, {});
    EXPECT_TRUE(box.geometryIndices.empty());
    EXPECT_EQ(box.visitedNodes, 0u);
    EXPECT_TRUE(index.sphereCandidates({0, 0, 0}, 5).empty());
    EXPECT_EQ(index.frustumCandidates({}, 0, {}).visitedNodes, 0u);
    const auto sphere = index.intersectingSphere({0, 0, 0}, 5, {});
    EXPECT_TRUE(sphere.hits.empty());
    EXPECT_EQ(sphere.visitedNodes + sphere.candidateCount, 0u);
    const auto nearest = index.nearest({0, 0, 0}, {});
    EXPECT_FALSE(nearest.found);
    EXPECT_EQ(nearest.visitedNodes + nearest.exactDistanceEvaluations, 0u);
    // Arguments are still checked.
    EXPECT_EQ(outcome([&] { index.boxCandidates({NaN, 0, 0}, {1, 1, 1}, {}); }), indexBad + "Non-finite distance coordinate");
    EXPECT_EQ(outcome([&] { index.nearest({0, 0, Inf}, {}); }), indexBad + "Non-finite distance coordinate");
    EXPECT_EQ(outcome([&] { index.sphereCandidates({0, 0, 0}, -1); }),
        indexBad + "Sphere radius must be finite and nonnegative");
}

TEST(Geometry3DIndex, TreeShape)
{
    // One to four geometries make one leaf; five a root over leaves of 2 and 3.
    for (const std::uint64_t n : {1u, 2u, 4u, 5u, 9u, 64u, 1000u}) {
        std::vector<Geometry3D> points;
        for (std::uint64_t i = 0; i < n; ++i) {
            points.push_back(pointGeometry({double(i % 7), double(i % 5), double(i % 3)}));
        }
        const Geometry3DIndex index(points, {});
        const auto all = index.boxCandidates({-1, -1, -1}, {10, 10, 10}, {});
        EXPECT_EQ(all.visitedNodes, nodeCount(n)) << n;
        EXPECT_EQ(all.geometryIndices.size(), n) << n;
    }
    EXPECT_EQ(nodeCount(5), 3u);
    EXPECT_EQ(Geometry3DIndex::type(), Vantrel::Core::Spatial::SpatialIndex3DType::BoundingVolumeHierarchy);
    EXPECT_EQ(static_cast<std::int32_t>(Geometry3DIndex::type()), 0);
}

TEST(Geometry3DIndex, CoincidentCentresSplitByIndex)
{
    // Eight cubes' diagonals around one centre, growing with the index: the
    // lower four (half-size 1 to 4) must form the left leaf, the upper four
    // the right one.
    std::vector<Geometry3D> nested;
    for (int i = 0; i < 8; ++i) {
        const double s = i + 1;
        nested.push_back(polylineGeometry({{-s, -s, -s}, {s, s, s}}));
    }
    const Geometry3DIndex index(nested, {});
    // Misses the left leaf's box [-4, 4] entirely, so only the root and the
    // right leaf pass; the left leaf is popped and rejected.
    const auto outer = index.boxCandidates({4.5, 4.5, 4.5}, {10, 10, 10}, {});
    EXPECT_EQ(outer.geometryIndices, (Indices{4, 5, 6, 7}));
    EXPECT_EQ(outer.visitedNodes, 3u);
    // From far out along the diagonal the right leaf holds the answer and the
    // left leaf's bound is beyond it, so it is never expanded.
    const auto nearest = index.nearest({100, 100, 100}, {});
    EXPECT_EQ(nearest.geometryIndex, 7u);
    EXPECT_EQ(nearest.visitedNodes, 2u);
    EXPECT_NEAR(nearest.distance, std::sqrt(3.0) * 92.0, 1e-9);
}

TEST(Geometry3DIndex, TiesGoToTheLowerIndex)
{
    // Equal distances from the origin, listed in an order that a layout-led
    // search would not visit first.
    const std::vector<Geometry3D> geometries{
        pointGeometry({50, 0, 0}),
        pointGeometry({0, 0, 5}),
        pointGeometry({9, 9, 9}),
        pointGeometry({-5, 0, 0}),
        pointGeometry({0, 5, 0}),
        pointGeometry({3, 4, 0}),
    };
    const Geometry3DIndex index(geometries, {});
    const auto nearest = index.nearest({0, 0, 0}, {});
    EXPECT_TRUE(nearest.found);
    EXPECT_EQ(nearest.geometryIndex, 1u);
    EXPECT_EQ(nearest.distance, 5.0);
    EXPECT_EQ(nearest.primitiveIndex, 0u);
}

TEST(Geometry3DIndex, BoxQueries)
{
    const std::vector<Geometry3D> geometries{
        polylineGeometry({{0, 0, 0}, {1, 1, 1}}),
        pointGeometry({1, 1, 1}),
        pointGeometry({2, 2, 2}),
        tetrahedronGeometry({1, 0.5, 0.5}, 1),
        tetrahedronGeometry({1.5, 1.5, 1.5}, 1),
    };
    const Geometry3DIndex index(geometries, {});
    struct Case {
        const char* name;
        Vec3d min;
        Vec3d max;
        std::string expected;
    };
    const std::string nonFinite = indexBad + "Non-finite distance coordinate";
    const std::string unordered = indexBad + "3D query bounds must be ordered";
    const Case cases[] = {
        // A point-like query box finds the boxes holding the point, touching included.
        {"point query", {1, 1, 1}, {1, 1, 1}, "0 1 3"},
        {"flat query", {0, 0, 1.5}, {3, 3, 1.5}, "3 4"},
        {"miss", {5, 5, 5}, {6, 6, 6}, ""},
        {"everything", {-1, -1, -1}, {3, 3, 3}, "0 1 2 3 4"},
        {"NaN min", {0, NaN, 0}, {1, 1, 1}, nonFinite},
        {"infinite max", {0, 0, 0}, {1, 1, Inf}, nonFinite},
        {"unordered", {0, 2, 0}, {1, 1, 1}, unordered},
    };
    for (const Case& c : cases) {
        std::string text;
        const std::string result = outcome([&] {
            for (const std::uint64_t g : index.boxCandidates(c.min, c.max, {}).geometryIndices) {
                text += (text.empty() ? "" : " ") + std::to_string(g);
            }
        });
        EXPECT_EQ(result == "ok" ? text : result, c.expected) << c.name;
    }
}

TEST(Geometry3DIndex, SphereQueries)
{
    const std::vector<Geometry3D> geometries{
        pointGeometry({0, 0, 0}),
        pointGeometry({3, 0, 0}),
        pointGeometry({0, 4, 0}),
        // Box within 1 of the origin, geometry itself farther.
        triangleGeometry({1, 0.5, 0.5}, {0.5, 1, 0.5}, {1, 1, 0.5}),
    };
    const Geometry3DIndex index(geometries, {});
    const auto three = index.intersectingSphere({0, 0, 0}, 3, {});
    ASSERT_EQ(three.hits.size(), 3u);
    EXPECT_EQ(three.hits[1].geometryIndex, 1u);
    EXPECT_EQ(three.hits[1].distance, 3.0);
    EXPECT_EQ(three.hits[2].geometryIndex, 3u);
    EXPECT_EQ(three.candidateCount, 3u);

    const auto one = index.intersectingSphere({0, 0, 0}, 1, {});
    EXPECT_EQ(one.candidateCount, 2u);
    ASSERT_EQ(one.hits.size(), 1u);
    EXPECT_EQ(one.hits[0].geometryIndex, 0u);
    EXPECT_EQ(index.sphereCandidates({0, 0, 0}, 1), (Indices{0, 3}));

    const auto zero = index.intersectingSphere({3, 0, 0}, 0, {});
    ASSERT_EQ(zero.hits.size(), 1u);
    EXPECT_EQ(zero.hits[0].geometryIndex, 1u);
    EXPECT_EQ(index.intersectingSphere({3, 0, 0}, -0.0, {}).hits.size(), 1u);

    const std::string radius = indexBad + "Sphere radius must be finite and nonnegative";
    for (const double r : {-1.0, NaN, Inf}) {
        EXPECT_EQ(outcome([&] { index.intersectingSphere({0, 0, 0}, r, {}); }), radius) << r;
        EXPECT_EQ(outcome([&] { index.sphereCandidates({0, 0, 0}, r); }), radius) << r;
    }
    EXPECT_EQ(outcome([&] { index.intersectingSphere({NaN, 0, 0}, 1, {}); }), indexBad + "Non-finite distance coordinate");
}

TEST(Geometry3DIndex, FrustumArguments)
{
    const std::vector<Geometry3D> geometries{pointGeometry({0, 0, 0}), pointGeometry({10, 0, 0})};
    const Geometry3DIndex index(geometries, {});
    EXPECT_EQ(index.frustumCandidates({}, 0, {}).geometryIndices, (Indices{0, 1}));
    // x <= 5, given with an unnormalised normal.
    EXPECT_EQ(index.frustumCandidates({{-4, 0, 0, 20}}, 0, {}).geometryIndices, (Indices{0}));
    // The tolerance widens every plane: x <= 5 + 5 reaches the second point.
    EXPECT_EQ(index.frustumCandidates({{-1, 0, 0, 5}}, 5, {}).geometryIndices, (Indices{0, 1}));
    EXPECT_EQ(index.frustumCandidates({{-1, 0, 0, 5}}, 4.99, {}).geometryIndices, (Indices{0}));
    struct Case {
        const char* name;
        std::vector<Plane> planes;
        double tolerance;
        std::string expected;
    };
    const std::string tolerance = indexBad + "3D query tolerance must be finite and nonnegative";
    const Case cases[] = {
        {"negative tolerance", {}, -1, tolerance},
        {"NaN tolerance", {}, NaN, tolerance},
        {"infinite tolerance", {}, Inf, tolerance},
        {"zero normal", {{0, 0, 0, 1}}, 0, indexBad + "Frustum plane must have a nonzero normal"},
        {"NaN component", {{1, 0, 0, 0}, {0, NaN, 1, 0}}, 0, indexBad + "Nonfinite frustum plane"},
        {"infinite offset", {{1, 0, 0, Inf}}, 0, indexBad + "Nonfinite frustum plane"},
        {"offset beyond range", {{1e-300, 0, 0, 1e10}}, 0, indexBad + "Frustum plane offset is not representable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { index.frustumCandidates(c.planes, c.tolerance, {}); }), c.expected) << c.name;
    }
}

TEST(Geometry3DIndex, DistanceRange)
{
    const Geometry3DIndex far({pointGeometry({-0.8e308, -0.8e308, 0})}, {});
    EXPECT_EQ(outcome([&] { far.nearest({0.9e308, 0.9e308, 0}, {}); }),
        "overflow_error: Distance exceeds numeric range");
    const Geometry3DIndex farther({pointGeometry({-1e308, 0, 0})}, {});
    EXPECT_EQ(outcome([&] { farther.nearest({1e308, 0, 0}, {}); }), indexBad + "Non-finite distance coordinate");
}

TEST(Geometry3DIndex, ConstructionValidatesEveryGeometry)
{
    std::vector<Geometry3D> geometries = randomGeometries(20, 5);
    geometries[13] = {Geometry3DKind::Solid, {{0, 0, 0}}, {}};
    EXPECT_EQ(outcome([&] { Geometry3DIndex index(geometries, {}); }),
        indexBad + "Solid geometry is not supported; closed surfaces are not implicitly solids");
    geometries[13] = polylineGeometry({{1, 1, 1}, {1, 1, 1}});
    EXPECT_EQ(outcome([&] { Geometry3DIndex index(geometries, {}); }), indexBad + "Zero-length polyline segment");
    // Open surfaces are indexed like closed ones.
    geometries[13] = triangleGeometry({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(Geometry3DIndex(geometries, {}).size(), 20u);
}

TEST(Geometry3DIndex, CancelPassesThrough)
{
    const std::vector<Geometry3D> geometries = randomGeometries(300, 6);
    CancelProbe counting;
    const Geometry3DIndex index(geometries, counting.callback());
    const std::uint64_t constructionCalls = counting.calls();
    for (const std::uint64_t at : {std::uint64_t{1}, constructionCalls / 2, constructionCalls}) {
        EXPECT_THROW(Geometry3DIndex(geometries, CancelProbe(at).callback()), Cancelled) << at;
    }
    EXPECT_THROW(index.boxCandidates({0, 0, 0}, {1, 1, 1}, CancelProbe(1).callback()), Cancelled);
    EXPECT_THROW(index.frustumCandidates({{1, 0, 0, 0}}, 0, CancelProbe(2).callback()), Cancelled);
    EXPECT_THROW(index.intersectingSphere({500, 500, 500}, 100, CancelProbe(3).callback()), Cancelled);
    EXPECT_THROW(index.nearest({500, 500, 500}, CancelProbe(4).callback()), Cancelled);
}

TEST(Geometry3DIndex, CopiesAnswerAlike)
{
    const std::vector<Geometry3D> geometries = randomGeometries(200, 7);
    const Geometry3DIndex original(geometries, {});
    const Geometry3DIndex copy(original);
    Geometry3DIndex source(geometries, {});
    const Geometry3DIndex moved(std::move(source));
    for (const Geometry3DIndex* index : std::initializer_list<const Geometry3DIndex*>{&copy, &moved}) {
        EXPECT_EQ(index->size(), 200u);
        EXPECT_EQ(index->boxCandidates({0, 0, 0}, {500, 500, 500}, {}).geometryIndices,
            original.boxCandidates({0, 0, 0}, {500, 500, 500}, {}).geometryIndices);
        EXPECT_EQ(index->nearest({250, 250, 250}, {}).geometryIndex, original.nearest({250, 250, 250}, {}).geometryIndex);
    }
}
