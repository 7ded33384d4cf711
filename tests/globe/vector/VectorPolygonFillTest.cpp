#include "globe/vector/VectorPolygonFill.h"

#include "VectorPolygonFixtures.h"

#include "globe/vector/VectorMeshInstances.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using VectorPolygonFixtures::circleRing;
using VectorPolygonFixtures::offsetPoint;
using VectorPolygonFixtures::pointAt;
using VectorPolygonFixtures::polygonOf;
using VectorPolygonFixtures::squareRing;

using VectorPolygonFillMesh = GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, Vec3>;
using VectorPolygonFillVertex = GlobeRenderVertex<GlobeVectorVertexTag>;

const QString vectorPolygonFillUntouched = QStringLiteral("untouched");

Vec3 vectorPolygonFillCorner(const VectorPolygonFillMesh& mesh, std::uint64_t index)
{
    const VectorPolygonFillVertex v = mesh.vertices.vertexAt(index);
    return {double(v.position[0]) + mesh.origin.x, double(v.position[1]) + mesh.origin.y,
        double(v.position[2]) + mesh.origin.z};
}

Vec3 vectorPolygonFillCross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double vectorPolygonFillDot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 vectorPolygonFillMinus(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Area of the emitted flat triangles from `first`, in square sphere radii.
double vectorPolygonFillArea(const VectorPolygonFillMesh& mesh, std::uint64_t first = 0)
{
    double area = 0.0;
    for (std::uint64_t i = first; i + 2 < mesh.vertices.vertexCount; i += 3) {
        const Vec3 a = vectorPolygonFillCorner(mesh, i);
        const Vec3 n = vectorPolygonFillCross(vectorPolygonFillMinus(vectorPolygonFillCorner(mesh, i + 1), a),
            vectorPolygonFillMinus(vectorPolygonFillCorner(mesh, i + 2), a));
        area += 0.5 * std::sqrt(vectorPolygonFillDot(n, n));
    }
    return area;
}

// Spherical excess of a convex ring with great-circle edges (closing point
// included), as a fan of spherical triangles.
double vectorPolygonFillSphericalArea(const QList<Vec3>& ring)
{
    double area = 0.0;
    const Vec3& a = ring.front();
    for (qsizetype i = 1; i + 2 < ring.size(); ++i) {
        const Vec3& b = ring[i];
        const Vec3& c = ring[i + 1];
        const double numerator = std::abs(vectorPolygonFillDot(a, vectorPolygonFillCross(b, c)));
        const double denominator = 1.0 + vectorPolygonFillDot(a, b) + vectorPolygonFillDot(b, c)
            + vectorPolygonFillDot(c, a);
        area += 2.0 * std::atan2(numerator, denominator);
    }
    return area;
}

// A mesh already holding `count` vertices, sharing blocks of one array.
void vectorPolygonFillPrefill(VectorPolygonFillMesh& mesh, std::uint64_t count)
{
    SharedVertexArray<VectorPolygonFillVertex> block;
    for (std::uint64_t i = 0; i < 3072; ++i) {
        block.appendVertex(VectorPolygonFillVertex{});
    }
    while (mesh.vertices.vertexCount + 3072 <= count) {
        mesh.vertices.append(block);
    }
    mesh.vertices.appendRange(block, 0, count - mesh.vertices.vertexCount);
    ASSERT_EQ(mesh.vertices.vertexCount, count);
}

// Right triangle whose hypotenuse is about `longest` metres.
VectorPolygon vectorPolygonFillTriangle(double longest)
{
    const Vec3 a = offsetPoint(8.5, 47.4, 0.0, 0.0);
    return polygonOf(QStringLiteral("4"),
        {{a, offsetPoint(8.5, 47.4, 0.6 * longest, 0.0), offsetPoint(8.5, 47.4, 0.0, 0.8 * longest), a}});
}

TEST(VectorPolygonFillTest, FillsASmallSquareWithOneColourAndAFeatureRange)
{
    VectorPolygonFillMesh mesh;
    mesh.origin = pointAt(10.0, 45.0);
    vectorPolygonFillPrefill(mesh, 5);
    mesh.primaryVertexCount = 5;
    QString error = vectorPolygonFillUntouched;
    const VectorPolygon polygon = polygonOf(QStringLiteral("1001"), {squareRing(10.0, 45.0, 1000.0)});
    ASSERT_TRUE(appendVectorPolygonFill(mesh, polygon, QColor(255, 128, 0, 10), error, nullptr)) << error.toStdString();
    EXPECT_EQ(error, vectorPolygonFillUntouched);

    // Two triangles, edges up to 1.4 km: four halvings.
    const std::uint64_t expected = 6 * 256;
    ASSERT_EQ(mesh.vertices.vertexCount, 5 + expected);
    EXPECT_EQ(mesh.primaryVertexCount, 5 + expected);
    ASSERT_EQ(mesh.features.size(), 1);
    const auto& range = mesh.features.constFirst();
    EXPECT_EQ(range.firstVertex, 5u);
    EXPECT_EQ(range.vertexCount, expected);
    EXPECT_TRUE(range.layerId.isEmpty());
    EXPECT_EQ(range.featureKey, QStringLiteral("1001"));
    EXPECT_TRUE(range.closed);
    EXPECT_TRUE(range.spatialKey.isEmpty());
    for (std::uint64_t i = 5; i < mesh.vertices.vertexCount; ++i) {
        const VectorPolygonFillVertex v = mesh.vertices.vertexAt(i);
        ASSERT_EQ(v.kind, 3);
        ASSERT_EQ(v.color[0], 255);
        ASSERT_EQ(v.color[1], 128);
        ASSERT_EQ(v.color[2], 0);
        ASSERT_EQ(v.offset[0], 0.0f);
        ASSERT_EQ(v.offset[1], 0.0f);
        ASSERT_EQ(v.offset[2], 0.0f);
    }
}

TEST(VectorPolygonFillTest, CornersLieOnTheUnitSphereWhateverTheHeights)
{
    VectorPolygonFillMesh mesh;
    mesh.origin = pointAt(-70.0, -33.0, 1.0005);
    QList<Vec3> ring = squareRing(-70.0, -33.0, 50000.0, 1.002);
    ring[2] = offsetPoint(-70.0, -33.0, 25000.0, 25000.0, 0.999);
    QString error;
    ASSERT_TRUE(appendVectorPolygonFill(mesh, polygonOf(QStringLiteral("2"), {ring}), Qt::white, error, nullptr))
        << error.toStdString();
    ASSERT_GT(mesh.vertices.vertexCount, 0u);
    for (std::uint64_t i = 0; i < mesh.vertices.vertexCount; ++i) {
        const Vec3 p = vectorPolygonFillCorner(mesh, i);
        ASSERT_NEAR(std::sqrt(vectorPolygonFillDot(p, p)), 1.0, 1e-6) << i;
    }
}

TEST(VectorPolygonFillTest, FilledAreaMatchesTheSphericalArea)
{
    struct Case {
        const char* name;
        std::vector<QList<Vec3>> rings;
        bool hole;
    };
    const Case cases[] = {
        {"100 km square", {squareRing(135.0, 35.0, 100000.0)}, false},
        {"square with a hole", {squareRing(-3.7, 40.4, 80000.0), squareRing(-3.7, 40.4, 30000.0)}, true},
        {"square over the antimeridian", {squareRing(180.0, -17.0, 60000.0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorPolygonFillMesh mesh;
        mesh.origin = c.rings.front().front();
        QString error;
        ASSERT_TRUE(appendVectorPolygonFill(mesh, polygonOf(QStringLiteral("6"), c.rings), Qt::red, error, nullptr))
            << error.toStdString();
        double expected = vectorPolygonFillSphericalArea(c.rings.front());
        if (c.hole) {
            expected -= vectorPolygonFillSphericalArea(c.rings.back());
        }
        EXPECT_NEAR(vectorPolygonFillArea(mesh) / expected, 1.0, 1e-3);
    }
}

TEST(VectorPolygonFillTest, PolarCapUsesTheXAxisFrame)
{
    // Left open so that the points sum to the polar axis itself.
    QList<Vec3> cap;
    for (int i = 0; i < 36; ++i) {
        cap.append(pointAt(i * 10.0, 89.0));
    }
    VectorPolygonFillMesh mesh;
    mesh.origin = Vec3{0.0, 0.0, 1.0};
    QString error;
    ASSERT_TRUE(appendVectorPolygonFill(mesh, polygonOf(QStringLiteral("90"), {cap}), Qt::blue, error, nullptr))
        << error.toStdString();
    ASSERT_EQ(mesh.features.size(), 1);
    QList<Vec3> closed = cap;
    closed.append(cap.constFirst());
    EXPECT_NEAR(vectorPolygonFillArea(mesh) / vectorPolygonFillSphericalArea(closed), 1.0, 1e-3);
    for (std::uint64_t i = 0; i < mesh.vertices.vertexCount; ++i) {
        ASSERT_GT(vectorPolygonFillCorner(mesh, i).z, std::sin(88.9 * std::numbers::pi / 180.0));
    }
}

TEST(VectorPolygonFillTest, SubdividesUntilEdgesAreWithin100Metres)
{
    struct Case {
        double longest;
        std::uint64_t vertices;
    };
    const Case cases[] = {{99.0, 3}, {101.0, 12}, {1000.0, 3 * 256}, {100000.0, 3 * 4096}, {400000.0, 3 * 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longest);
        VectorPolygonFillMesh mesh;
        QString error;
        ASSERT_TRUE(appendVectorPolygonFill(mesh, vectorPolygonFillTriangle(c.longest), Qt::green, error, nullptr))
            << error.toStdString();
        EXPECT_EQ(mesh.vertices.vertexCount, c.vertices);
    }
}

TEST(VectorPolygonFillTest, VertexLimitsAreCheckedBeforeAppending)
{
    struct Case {
        const char* name;
        std::uint64_t prefill;
        VectorPolygon polygon;
        const char* message; // null: filled
    };
    // A convex n-gon gives n - 2 triangles; 60 km wide ones subdivide 6 times.
    const Case cases[] = {
        {"489 indices at level 6", 0, polygonOf(QStringLiteral("31"), {circleRing(0.0, 0.0, 30000.0, 165)}),
            "Feature 31: Polygon fill detail limit exceeded."},
        // Passes the detail test and fails only on the layer total.
        {"486 indices at level 6", 100000, polygonOf(QStringLiteral("32"), {circleRing(0.0, 0.0, 30000.0, 164)}),
            "Feature 32: Layer fill exceeds the 2,000,000 vertex limit. Split the dataset into smaller layers."},
        {"999 more up to the limit", 1999001, polygonOf(QStringLiteral("33"), {circleRing(0.0, 0.0, 30.0, 335)}),
            nullptr},
        {"1,002 more", 1999001, polygonOf(QStringLiteral("34"), {circleRing(0.0, 0.0, 30.0, 336)}),
            "Feature 34: Layer fill exceeds the 2,000,000 vertex limit. Split the dataset into smaller layers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorPolygonFillMesh mesh;
        vectorPolygonFillPrefill(mesh, c.prefill);
        mesh.primaryVertexCount = 7;
        QString error = vectorPolygonFillUntouched;
        const bool filled = appendVectorPolygonFill(mesh, c.polygon, Qt::white, error, nullptr);
        if (c.message == nullptr) {
            ASSERT_TRUE(filled) << error.toStdString();
            EXPECT_EQ(mesh.vertices.vertexCount, 2000000u);
            EXPECT_EQ(mesh.primaryVertexCount, 2000000u);
            ASSERT_EQ(mesh.features.size(), 1);
            EXPECT_EQ(mesh.features.constFirst().firstVertex, c.prefill);
            EXPECT_EQ(mesh.features.constFirst().vertexCount, 999u);
        } else {
            EXPECT_FALSE(filled);
            EXPECT_EQ(error, QString::fromUtf8(c.message));
            EXPECT_EQ(mesh.vertices.vertexCount, c.prefill);
            EXPECT_EQ(mesh.primaryVertexCount, 7u);
            EXPECT_TRUE(mesh.features.isEmpty());
        }
    }
}

TEST(VectorPolygonFillTest, AFailedSecondSetKeepsTheFirstSetsVerticesButNoRange)
{
    // Two separate triangles: one triangle set each, three vertices each.
    const Vec3 a = offsetPoint(0.0, 0.0, 0.0, 0.0);
    const Vec3 b = offsetPoint(0.0, 0.0, 200.0, 0.0);
    const VectorPolygon twoParts = polygonOf(QStringLiteral("55"),
        {{a, offsetPoint(0.0, 0.0, 60.0, 0.0), offsetPoint(0.0, 0.0, 0.0, 60.0), a},
            {b, offsetPoint(0.0, 0.0, 260.0, 0.0), offsetPoint(0.0, 0.0, 200.0, 60.0), b}});
    VectorPolygonFillMesh mesh;
    vectorPolygonFillPrefill(mesh, 1999997);
    mesh.primaryVertexCount = 9;
    QString error;
    EXPECT_FALSE(appendVectorPolygonFill(mesh, twoParts, Qt::white, error, nullptr));
    EXPECT_EQ(error,
        QStringLiteral("Feature 55: Layer fill exceeds the 2,000,000 vertex limit. Split the dataset into smaller layers."));
    EXPECT_EQ(mesh.vertices.vertexCount, 2000000u);
    EXPECT_EQ(mesh.primaryVertexCount, 9u);
    EXPECT_TRUE(mesh.features.isEmpty());
}

TEST(VectorPolygonFillTest, UnfillablePolygonsReportTheirReasonBehindTheKey)
{
    const Vec3 o = offsetPoint(0.0, 0.0, 0.0, 0.0);
    struct Case {
        const char* name;
        VectorPolygon polygon;
        const char* message;
    };
    const Case cases[] = {
        {"no rings", polygonOf(QStringLiteral("61"), {}), "Feature 61: Polygon is too large for local fill."},
        {"no points", polygonOf(QStringLiteral("62"), {QList<Vec3>()}),
            "Feature 62: Polygon is too large for local fill."},
        {"points summing to zero",
            polygonOf(QStringLiteral("63"), {{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, -1, 0}}}),
            "Feature 63: Polygon is too large for local fill."},
        {"touching rings",
            polygonOf(QStringLiteral("17"),
                {squareRing(0.0, 0.0, 1000.0),
                    {squareRing(0.0, 0.0, 1000.0).front(), offsetPoint(0.0, 0.0, 0.0, -200.0),
                        offsetPoint(0.0, 0.0, -200.0, 0.0), squareRing(0.0, 0.0, 1000.0).front()}}),
            "Feature 17: Polygon rings intersect or touch. Repair the geometry before enabling fill."},
        {"two points", polygonOf(QStringLiteral("64"), {{o, offsetPoint(0.0, 0.0, 10.0, 0.0), o}}),
            "Feature 64: Polygon ring has fewer than three distinct vertices."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorPolygonFillMesh mesh;
        QString error = vectorPolygonFillUntouched;
        EXPECT_FALSE(appendVectorPolygonFill(mesh, c.polygon, Qt::white, error, nullptr));
        EXPECT_EQ(error, QString::fromUtf8(c.message));
        EXPECT_EQ(mesh.vertices.vertexCount, 0u);
        EXPECT_TRUE(mesh.features.isEmpty());
    }
}

// Smallest cosine between a ring's points and its centre direction, as the
// fill computes it (closing point included).
double vectorPolygonFillMinCosine(const QList<Vec3>& ring)
{
    Vec3 sum;
    for (const Vec3& p : ring) {
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
    }
    const double length = std::sqrt(vectorPolygonFillDot(sum, sum));
    const Vec3 c{sum.x / length, sum.y / length, sum.z / length};
    double smallest = 1.0;
    for (const Vec3& p : ring) {
        smallest = std::min(smallest, vectorPolygonFillDot(p, c));
    }
    return smallest;
}

TEST(VectorPolygonFillTest, ExtentIsLimitedTo570KilometresFromTheCentre)
{
    const auto ringOf = [](double side) { return squareRing(25.0, -5.0, side); };
    // Bisect the square's side where its farthest point sits at 0.996, then
    // step a millionth to either side.
    double low = 500000.0;
    double high = 1000000.0;
    ASSERT_GE(vectorPolygonFillMinCosine(ringOf(low)), 0.996);
    ASSERT_LT(vectorPolygonFillMinCosine(ringOf(high)), 0.996);
    for (int i = 0; i < 80; ++i) {
        const double middle = 0.5 * (low + high);
        (vectorPolygonFillMinCosine(ringOf(middle)) >= 0.996 ? low : high) = middle;
    }
    const double inside = low * (1.0 - 1e-6);
    const double outside = low * (1.0 + 1e-6);
    ASSERT_GT(vectorPolygonFillMinCosine(ringOf(inside)), 0.996 + 1e-9);
    ASSERT_LT(vectorPolygonFillMinCosine(ringOf(outside)), 0.996 - 1e-9);

    VectorPolygonFillMesh mesh;
    QString error;
    EXPECT_TRUE(appendVectorPolygonFill(mesh, polygonOf(QStringLiteral("70"), {ringOf(inside)}), Qt::white, error,
        nullptr))
        << error.toStdString();
    EXPECT_EQ(mesh.features.size(), 1);

    VectorPolygonFillMesh refused;
    EXPECT_FALSE(appendVectorPolygonFill(refused, polygonOf(QStringLiteral("71"), {ringOf(outside)}), Qt::white,
        error, nullptr));
    EXPECT_EQ(error, QStringLiteral("Feature 71: Polygon fill supports extents within approximately 570 km of the "
                                    "feature center."));
    EXPECT_TRUE(refused.features.isEmpty());
}

TEST(VectorPolygonFillTest, CancelFlagIsHonouredAndNullNeverCancels)
{
    const VectorPolygon polygon = polygonOf(QStringLiteral("80"), {squareRing(0.0, 0.0, 5000.0)});
    std::atomic<bool> cancel{true};
    VectorPolygonFillMesh mesh;
    QString error;
    EXPECT_FALSE(appendVectorPolygonFill(mesh, polygon, Qt::white, error, &cancel));
    EXPECT_EQ(error, QStringLiteral("Feature 80: Operation cancelled."));
    EXPECT_TRUE(mesh.features.isEmpty());

    cancel = false;
    error.clear();
    EXPECT_TRUE(appendVectorPolygonFill(mesh, polygon, Qt::white, error, &cancel));
    EXPECT_TRUE(appendVectorPolygonFill(mesh, polygon, Qt::white, error, nullptr));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(mesh.features.size(), 2);
}

TEST(VectorPolygonFillTest, RefusedProjectionAdmissionFailsTheFill)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    ASSERT_TRUE(root);
    // Take all but a few bytes of the shared root.
    const std::uint64_t room = root->state->limit - root->state->used.load();
    const auto hold = root->tryAcquire(room - 100);
    ASSERT_TRUE(hold);
    VectorPolygonFillMesh mesh;
    QString error;
    const VectorPolygon polygon = polygonOf(QStringLiteral("90"), {squareRing(0.0, 0.0, 5000.0)});
    EXPECT_FALSE(appendVectorPolygonFill(mesh, polygon, Qt::white, error, nullptr));
    EXPECT_EQ(error, QStringLiteral("Feature 90: Polygon projection CPU admission denied."));
    EXPECT_TRUE(mesh.features.isEmpty());
}

TEST(VectorPolygonFillTest, TheFillTestDecidesAsTheFillOnAnEmptyMesh)
{
    const char* layerLimit
        = "Layer fill exceeds the 2,000,000 vertex limit. Split the dataset into smaller layers.";
    const QList<Vec3> outer = squareRing(0.0, 0.0, 1000.0);
    struct Case {
        const char* name;
        VectorPolygon polygon;
        bool cancelled;
        QString message; // empty: filled
    };
    const Case cases[] = {
        {"small square", polygonOf(QStringLiteral("1"), {squareRing(8.5, 47.4, 5000.0)}), false, {}},
        // 486 indices at level 6: 1,990,656 vertices, just within both limits.
        {"detailed but within the limits", polygonOf(QStringLiteral("2"), {circleRing(0.0, 0.0, 30000.0, 164)}),
            false, {}},
        {"too wide", polygonOf(QStringLiteral("3"), {squareRing(25.0, -5.0, 1000000.0)}), false,
            QStringLiteral("Feature 3: Polygon fill supports extents within approximately 570 km of the feature "
                           "center.")},
        {"touching rings",
            polygonOf(QStringLiteral("4"),
                {outer, {outer.front(), offsetPoint(0.0, 0.0, 0.0, -200.0), offsetPoint(0.0, 0.0, -200.0, 0.0),
                            outer.front()}}),
            false, QStringLiteral("Feature 4: Polygon rings intersect or touch. Repair the geometry before enabling fill.")},
        {"too detailed for one set", polygonOf(QStringLiteral("5"), {circleRing(0.0, 0.0, 30000.0, 165)}), false,
            QStringLiteral("Feature 5: Polygon fill detail limit exceeded.")},
        // Two sets of 1,990,656 vertices: the second passes the limit.
        {"past the vertex limit",
            polygonOf(QStringLiteral("6"),
                {circleRing(0.0, 0.0, 30000.0, 164), circleRing(1.0, 0.0, 30000.0, 164)}),
            false, QStringLiteral("Feature 6: %1").arg(QString::fromUtf8(layerLimit))},
        {"no rings", polygonOf(QStringLiteral("7"), {}), false,
            QStringLiteral("Feature 7: Polygon is too large for local fill.")},
        {"cancelled", polygonOf(QStringLiteral("8"), {squareRing(0.0, 0.0, 5000.0)}), true,
            QStringLiteral("Feature 8: Operation cancelled.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::atomic<bool> cancel{c.cancelled};
        QString tested = vectorPolygonFillUntouched;
        const bool fillable = vectorPolygonFillable(c.polygon, tested, &cancel);
        VectorPolygonFillMesh mesh;
        QString filledError = vectorPolygonFillUntouched;
        const bool filled = appendVectorPolygonFill(mesh, c.polygon, Qt::white, filledError, &cancel);
        EXPECT_EQ(fillable, filled);
        EXPECT_EQ(tested, filledError);
        EXPECT_EQ(filled, c.message.isEmpty());
        EXPECT_EQ(filledError, c.message.isEmpty() ? vectorPolygonFillUntouched : c.message);
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
