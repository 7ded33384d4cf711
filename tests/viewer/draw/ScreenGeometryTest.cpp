#include "viewer/draw/ScreenGeometry.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <random>

using namespace Vantrel::Viewer::ScreenGeometry;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
namespace Rendering = Vantrel::Viewer::Rendering;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Identity mapping except that y is flipped: screen (x, -y).
const ScreenMapping flipOnly { 0.0, 0.0, 1.0, 0.0, 0.0 };

QPolygonF line(std::initializer_list<QPointF> points)
{
    return QPolygonF(QList<QPointF>(points));
}

// 13 points along y = 0 from x 0 to 12, with some replaced.
QPolygonF chord13(std::initializer_list<std::pair<int, QPointF>> replaced = {})
{
    QPolygonF points;
    for (int i = 0; i <= 12; ++i)
        points << QPointF(i, 0);
    for (const auto& [index, point] : replaced)
        points[index] = point;
    return points;
}

QList<GisShapePoint> layerPoints(std::initializer_list<QPointF> points)
{
    QList<GisShapePoint> out;
    for (const QPointF& p : points)
        out.append(GisShapePoint(p.x(), p.y()));
    return out;
}

double shoelaceArea(const QPolygonF& ring)
{
    double twice = 0.0;
    for (qsizetype i = 0; i + 1 < ring.size(); ++i)
        twice += ring[i].x() * ring[i + 1].y() - ring[i + 1].x() * ring[i].y();
    return std::abs(twice) / 2.0;
}

} // namespace

TEST(SimplifyScreenPoints, Table)
{
    // A circle of 13 points plus its closing point, radius 0.5.
    QPolygonF tinyRing;
    for (int i = 0; i < 13; ++i)
        tinyRing << QPointF(0.5 * std::cos(i * 2 * M_PI / 13), 0.5 * std::sin(i * 2 * M_PI / 13));
    tinyRing << tinyRing.first();
    // A 12 x 12 square walked in steps of 2, closed, with a 0.5 bump on one side.
    QPolygonF square;
    for (int x = 0; x < 12; x += 2)
        square << QPointF(x, 0);
    for (int y = 0; y < 12; y += 2)
        square << QPointF(12, y);
    for (int x = 12; x > 0; x -= 2)
        square << QPointF(x, 12);
    for (int y = 12; y > 0; y -= 2)
        square << QPointF(0, y);
    square << square.first();
    QPolygonF twelve = chord13();
    twelve.removeLast();
    twelve[5] = QPointF(5, 9);

    struct Case {
        const char* name;
        QPolygonF input;
        double tolerance;
        bool closed;
        QPolygonF expected;
    };
    const Case cases[] = {
        { "12 points never simplified", twelve, 100.0, false, twelve },
        { "13 points on the chord", chord13(), 0.1, false, line({ QPointF(0, 0), QPointF(12, 0) }) },
        { "point at exactly the tolerance is dropped", chord13({ { 6, QPointF(6, 1.5) } }), 1.5, false,
            line({ QPointF(0, 0), QPointF(12, 0) }) },
        { "point beyond the tolerance stays", chord13({ { 6, QPointF(6, 1.5) } }), 1.25, false,
            line({ QPointF(0, 0), QPointF(6, 1.5), QPointF(12, 0) }) },
        { "equal distances keep the lower index", chord13({ { 4, QPointF(4, 2) }, { 8, QPointF(8, 2) } }), 1.9,
            false, line({ QPointF(0, 0), QPointF(4, 2), QPointF(12, 0) }) },
        { "distance to the segment, not the line", chord13({ { 12, QPointF(6, 0) }, { 7, QPointF(9, 0) } }), 1.0,
            false, line({ QPointF(0, 0), QPointF(11, 0), QPointF(6, 0) }) },
        { "tolerance 0", chord13(), 0.0, false, chord13() },
        { "tolerance NaN", chord13(), NaN, false, chord13() },
        { "negative tolerance", chord13(), -3.0, false, chord13() },
        { "ring collapsing to 2 points is returned unchanged", tinyRing, 5.0, true, tinyRing },
        // The last work point always stays, so (0, 2) survives beside the corners.
        { "ring keeps its corners and closing point", square, 0.5, true,
            line({ QPointF(0, 0), QPointF(12, 0), QPointF(12, 12), QPointF(0, 12), QPointF(0, 2), QPointF(0, 0) }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(simplifyScreenPoints(c.input, c.tolerance, c.closed), c.expected) << c.name;
}

TEST(SimplifyScreenPoints, CoincidentEndsMeasureFromThePoint)
{
    // Open part whose ends coincide: distances are to the common point.
    QPolygonF loop = chord13({ { 12, QPointF(0, 0) }, { 6, QPointF(3, 3) } });
    const QPolygonF result = simplifyScreenPoints(loop, 4.0, false);
    EXPECT_EQ(result, line({ QPointF(0, 0), QPointF(11, 0), QPointF(0, 0) }));
}

TEST(ClipPolygonToRect, Table)
{
    const QRectF box(0, 0, 100, 100);
    const QPolygonF inside = line({ QPointF(10, 10), QPointF(20, 10), QPointF(20, 20), QPointF(10, 20) });
    QPolygonF insideClosed = inside;
    insideClosed << inside.first();
    struct Case {
        const char* name;
        QPolygonF polygon;
        QRectF rect;
        QPolygonF expected;
    };
    const Case cases[] = {
        { "inside, open input", inside, box, insideClosed },
        { "inside, closed input", insideClosed, box, insideClosed },
        { "outside", inside.translated(200, 0), box, QPolygonF() },
        { "touching from outside", line({ QPointF(100, 10), QPointF(120, 10), QPointF(120, 20) }), box,
            QPolygonF() },
        { "empty rectangle", inside, QRectF(0, 0, 0, 100), QPolygonF() },
        { "two points", line({ QPointF(1, 1), QPointF(5, 5) }), box, QPolygonF() },
        { "two points and closing", line({ QPointF(1, 1), QPointF(5, 5), QPointF(1, 1) }), box, QPolygonF() },
        { "cut by the left edge", line({ QPointF(-10, 10), QPointF(10, 10), QPointF(10, 30) }), box,
            line({ QPointF(0, 20), QPointF(0, 10), QPointF(10, 10), QPointF(10, 30), QPointF(0, 20) }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(clipPolygonToRect(c.polygon, c.rect), c.expected) << c.name;
}

TEST(ClipPolygonToRect, InvertedRectangleIsNormalised)
{
    const QPolygonF square = line({ QPointF(-5, -5), QPointF(5, -5), QPointF(5, 5), QPointF(-5, 5) });
    const QPolygonF clipped = clipPolygonToRect(square, QRectF(QPointF(10, 10), QPointF(0, 0)));
    EXPECT_EQ(clipped.boundingRect(), QRectF(0, 0, 5, 5));
    ASSERT_EQ(clipped.size(), 5);
    EXPECT_EQ(clipped.first(), clipped.last());
    EXPECT_TRUE(clipPolygonToRect(square, QRectF(20, 20, 5, 5)).isEmpty());
}

TEST(ClipPolygonToRect, CoveringPolygonGivesTheCorners)
{
    const QPolygonF cover = line({ QPointF(-10, -10), QPointF(110, -10), QPointF(110, 110), QPointF(-10, 110) });
    const QPolygonF result = clipPolygonToRect(cover, QRectF(0, 0, 100, 100));
    ASSERT_EQ(result.size(), 5);
    EXPECT_EQ(result.first(), result.last());
    const QList<QPointF> corners { QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100) };
    for (const QPointF& corner : corners)
        EXPECT_TRUE(result.mid(0, 4).contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_DOUBLE_EQ(shoelaceArea(result), 10000.0);
}

TEST(ClipPolygonAgainstEdge, NearlyVerticalStepKeepsTheStartHeight)
{
    // Crossing x = 5 over 2e-13 px: the cut takes the start point's y
    // instead of dividing by the tiny step.
    const QPolygonF polygon = line({ QPointF(5 - 1e-13, 0), QPointF(5 + 1e-13, 10), QPointF(20, 10), QPointF(20, 0) });
    const QPolygonF result = clipPolygonAgainstEdge(polygon, Rendering::leftClipEdge(5.0));
    EXPECT_EQ(result, line({ QPointF(5, 0), QPointF(5 + 1e-13, 10), QPointF(20, 10), QPointF(20, 0) }));
    EXPECT_TRUE(clipPolygonAgainstEdge(QPolygonF(), Rendering::topClipEdge(0.0)).isEmpty());
}

TEST(ClipPolygonToRect, AreaMatchesGeosIntersection)
{
    GEOSContextHandle_t geos = GEOS_init_r();
    const auto geosArea = [geos](const QPolygonF& ring, const QRectF& rect) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos, static_cast<unsigned>(ring.size() + 1), 2);
        for (qsizetype i = 0; i <= ring.size(); ++i) {
            const QPointF& p = ring[i % ring.size()];
            GEOSCoordSeq_setXY_r(geos, seq, static_cast<unsigned>(i), p.x(), p.y());
        }
        GEOSGeometry* polygon = GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, seq), nullptr, 0);
        GEOSGeometry* box = GEOSGeom_createRectangle_r(geos, rect.left(), rect.top(), rect.right(), rect.bottom());
        GEOSGeometry* cut = GEOSIntersection_r(geos, polygon, box);
        double area = -1.0;
        GEOSArea_r(geos, cut, &area);
        GEOSGeom_destroy_r(geos, cut);
        GEOSGeom_destroy_r(geos, box);
        GEOSGeom_destroy_r(geos, polygon);
        return area;
    };
    const QRectF rect(0, 0, 100, 80);

    const QPolygonF triangle = line({ QPointF(-30, 10), QPointF(60, 20), QPointF(15, 70) });
    const QPolygonF clipped = clipPolygonToRect(triangle, rect);
    ASSERT_FALSE(clipped.isEmpty());
    EXPECT_NEAR(shoelaceArea(clipped), geosArea(triangle, rect), 1e-9);
    EXPECT_LT(shoelaceArea(clipped), shoelaceArea(triangle + QPolygonF({ triangle.first() })));

    // Star-shaped (concave) rings around random centres: the clip's bridging
    // edges along the box enclose no area, so the areas still agree.
    std::mt19937 random(7u);
    std::uniform_real_distribution<double> centre(-40.0, 140.0);
    std::uniform_real_distribution<double> radius(5.0, 70.0);
    for (int n = 0; n < 200; ++n) {
        const QPointF c(centre(random), centre(random));
        QPolygonF star;
        const int vertices = 3 + n % 12;
        for (int v = 0; v < vertices; ++v) {
            const double angle = v * 2 * M_PI / vertices;
            const double r = radius(random);
            star << c + QPointF(r * std::cos(angle), r * std::sin(angle));
        }
        const QPolygonF result = clipPolygonToRect(star, rect);
        const double expected = geosArea(star, rect);
        EXPECT_NEAR(result.isEmpty() ? 0.0 : shoelaceArea(result), expected, 1e-7 * (1.0 + expected)) << n;
    }
    GEOS_finish_r(geos);
}

TEST(BuildScreenPartBulk, MapsWithTheContextNumbers)
{
    const ScreenMapping mapping { 100.0, 50.0, 2.0, 3.0, 4.0 };
    const QPolygonF result = buildScreenPartBulk(layerPoints({ QPointF(100, 50), QPointF(110, 45) }), 0, 2, mapping,
        nullptr, false, 0.0, false, 0.0);
    EXPECT_EQ(result, line({ QPointF(3, 4), QPointF(23, 14) }));
}

TEST(BuildScreenPartBulk, RangesAreClamped)
{
    const QList<GisShapePoint> points = layerPoints({ QPointF(0, 0), QPointF(1, 0), QPointF(2, 5), QPointF(3, 0) });
    struct Case {
        int start;
        int end;
        qsizetype size;
    };
    const Case cases[] = { { -5, 2, 2 }, { 1, 99, 3 }, { -1, 99, 4 }, { 2, 2, 0 }, { 3, 1, 0 }, { 7, 9, 0 },
        { 0, -3, 0 } };
    for (const Case& c : cases) {
        const QPolygonF result = buildScreenPartBulk(points, c.start, c.end, flipOnly, nullptr, false, 0.0, false, 0.0);
        EXPECT_EQ(result.size(), c.size) << c.start << ".." << c.end;
    }
    EXPECT_EQ(buildScreenPartBulk(points, 1, 99, flipOnly, nullptr, false, 0.0, false, 0.0).first(), QPointF(1, 0));
}

TEST(BuildScreenPartBulk, ThinsByLayerDistanceKeepingFirstAndLast)
{
    QList<GisShapePoint> points;
    for (int i = 0; i <= 25; ++i)
        points.append(GisShapePoint(i, 0));
    const QPolygonF result = buildScreenPartBulk(points, 0, points.size(), flipOnly, nullptr, false, 10.0, false, 0.01);
    EXPECT_EQ(result, line({ QPointF(0, 0), QPointF(10, 0), QPointF(20, 0), QPointF(25, 0) }));
}

TEST(BuildScreenPartBulk, DropsFuzzyDuplicatesAndEmptyPoints)
{
    QList<GisShapePoint> points = layerPoints({ QPointF(1, 1), QPointF(1, 1 + 1e-14), QPointF(2, 2), QPointF(NaN, 0),
        QPointF(2, 2), QPointF(3, 1), QPointF(1, 1) });
    const QPolygonF result = buildScreenPartBulk(points, 0, points.size(), flipOnly, nullptr, false, 0.0, false, 0.0);
    EXPECT_EQ(result, line({ QPointF(1, -1), QPointF(2, -2), QPointF(3, -1), QPointF(1, -1) }));
}

TEST(BuildScreenPartBulk, ClosesRingsOfThreeOrMorePoints)
{
    const QList<GisShapePoint> triangle = layerPoints({ QPointF(0, 0), QPointF(4, 0), QPointF(4, 4) });
    EXPECT_EQ(buildScreenPartBulk(triangle, 0, 3, flipOnly, nullptr, false, 0.0, true, 0.0),
        line({ QPointF(0, 0), QPointF(4, 0), QPointF(4, -4), QPointF(0, 0) }));
    // Already closed: not closed twice. Two points: left open.
    const QList<GisShapePoint> closed = layerPoints({ QPointF(0, 0), QPointF(4, 0), QPointF(4, 4), QPointF(0, 0) });
    EXPECT_EQ(buildScreenPartBulk(closed, 0, 4, flipOnly, nullptr, false, 0.0, true, 0.0).size(), 4);
    EXPECT_EQ(buildScreenPartBulk(triangle, 0, 2, flipOnly, nullptr, false, 0.0, true, 0.0).size(), 2);
}

TEST(BuildScreenPartBulk, DefaultToleranceIsNarrowerForOpenParts)
{
    // A 0.5 px deviation: above 0.35, below 0.75.
    QList<GisShapePoint> open;
    for (int i = 0; i <= 12; ++i)
        open.append(GisShapePoint(i, i == 6 ? 0.5 : 0.0));
    const QPolygonF openDefault = buildScreenPartBulk(open, 0, 13, flipOnly, nullptr, false, 0.0, false, -1.0);
    EXPECT_EQ(openDefault, buildScreenPartBulk(open, 0, 13, flipOnly, nullptr, false, 0.0, false, 0.35));
    EXPECT_TRUE(openDefault.contains(QPointF(6, -0.5)));
    EXPECT_EQ(buildScreenPartBulk(open, 0, 13, flipOnly, nullptr, false, 0.0, false, 0.75),
        line({ QPointF(0, 0), QPointF(12, 0) }));

    QList<GisShapePoint> ring;
    for (int i = 0; i <= 12; ++i)
        ring.append(GisShapePoint(i, i == 6 ? 0.5 : 0.0));
    ring.append(GisShapePoint(12, 12));
    ring.append(GisShapePoint(0, 12));
    ring.append(GisShapePoint(0, 0));
    const QPolygonF defaulted = buildScreenPartBulk(ring, 0, ring.size(), flipOnly, nullptr, false, 0.0, true, -1.0);
    EXPECT_EQ(defaulted, line({ QPointF(0, 0), QPointF(12, 0), QPointF(12, -12), QPointF(0, -12), QPointF(0, 0) }));
    EXPECT_EQ(defaulted, buildScreenPartBulk(ring, 0, ring.size(), flipOnly, nullptr, false, 0.0, true, 0.75));
    EXPECT_TRUE(buildScreenPartBulk(ring, 0, ring.size(), flipOnly, nullptr, false, 0.0, true, 0.35)
                    .contains(QPointF(6, -0.5)));
}

TEST(BuildSimplifiedScreenPart, Table)
{
    struct Case {
        const char* name;
        QList<GisShapePoint> points;
        double distance;
        bool closed;
        QPolygonF expected;
    };
    const Case cases[] = {
        { "empty", {}, 1.0, false, QPolygonF() },
        { "closing point counts once and closes again",
            layerPoints({ QPointF(0, 0), QPointF(5, 0), QPointF(5, 5), QPointF(0, 0) }), 1.0, true,
            line({ QPointF(0, 0), QPointF(5, 0), QPointF(5, -5), QPointF(0, 0) }) },
        { "open ring is closed", layerPoints({ QPointF(0, 0), QPointF(5, 0), QPointF(5, 5) }), 1.0, true,
            line({ QPointF(0, 0), QPointF(5, 0), QPointF(5, -5), QPointF(0, 0) }) },
        { "collapsed ring comes back open",
            layerPoints({ QPointF(0, 0), QPointF(0.2, 0), QPointF(0.2, 0.2), QPointF(0, 0) }), 1.0, true,
            line({ QPointF(0, 0) }) },
        { "near closing point is not folded",
            layerPoints({ QPointF(0, 0), QPointF(5, 0), QPointF(5, 5), QPointF(0, 1e-15) }), 0.0, true,
            line({ QPointF(0, 0), QPointF(5, 0), QPointF(5, -5), QPointF(0, -1e-15), QPointF(0, 0) }) },
        { "open part keeps its last point", layerPoints({ QPointF(0, 0), QPointF(5, 0), QPointF(5.5, 0) }), 1.0,
            false, line({ QPointF(0, 0), QPointF(5, 0), QPointF(5.5, 0) }) },
        { "open part drops a last point equal to the previous",
            layerPoints({ QPointF(0, 0), QPointF(5, 0), QPointF(5, 0) }), 0.0, false,
            line({ QPointF(0, 0), QPointF(5, 0) }) },
        { "distance 0 keeps duplicates", layerPoints({ QPointF(0, 0), QPointF(0, 0), QPointF(3, 0) }), 0.0, false,
            line({ QPointF(0, 0), QPointF(0, 0), QPointF(3, 0) }) },
        { "close points are thinned", layerPoints({ QPointF(0, 0), QPointF(0.5, 0), QPointF(2, 0), QPointF(9, 0) }),
            1.0, false, line({ QPointF(0, 0), QPointF(2, 0), QPointF(9, 0) }) },
        { "empty points are skipped", layerPoints({ QPointF(NaN, NaN), QPointF(1, 0), QPointF(3, 0) }), 1.0, false,
            line({ QPointF(1, 0), QPointF(3, 0) }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildSimplifiedScreenPart(c.points, flipOnly, nullptr, c.distance, c.closed), c.expected) << c.name;
}

namespace {

struct Reprojection {
    std::unique_ptr<CoordinateTransformer> transformer;
    ScreenMapping mapping;
};

Reprojection geographicToWebMercator()
{
    const auto geographic = CoordinateSystemFactory::fromEpsg(4326);
    const auto mercator = CoordinateSystemFactory::fromEpsg(3857);
    Reprojection r;
    r.transformer = std::make_unique<CoordinateTransformer>(*geographic, *mercator);
    // A 512 px view of the whole Web Mercator square, with paddings.
    const double half = 20037508.342789244;
    r.mapping = ScreenMapping { -half, half, 512.0 / (2 * half), 7.0, 3.0 };
    return r;
}

} // namespace

TEST(ScreenPartReprojection, RefusedPointsAreLeftOutNotDrawnAtTheirDegrees)
{
    const Reprojection r = geographicToWebMercator();
    // Latitude 95 has no Mercator image: drawing it raw would put it near (0, 0) metres.
    const QList<GisShapePoint> points = layerPoints({ QPointF(10, 50), QPointF(20, 95), QPointF(30, 40) });
    const QPointF origin = r.mapping.map(0, 0);
    const QList<QPolygonF> results {
        buildScreenPartBulk(points, 0, 3, r.mapping, r.transformer.get(), true, 0.0, false, 0.0),
        buildSimplifiedScreenPart(points, r.mapping, r.transformer.get(), 0.0, false),
    };
    for (const QPolygonF& result : results) {
        ASSERT_EQ(result.size(), 2);
        for (const QPointF& p : result)
            EXPECT_GT(std::hypot(p.x() - origin.x(), p.y() - origin.y()), 1.0);
    }
    // The use flag off: the transformer is not used at all.
    EXPECT_EQ(buildScreenPartBulk(points, 0, 3, r.mapping, r.transformer.get(), false, 0.0, false, 0.0)[1],
        r.mapping.map(20, 95));
}

TEST(ScreenPartReprojection, RingMatchesGdalTransform)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gdaltransform"));
    if (tool.isEmpty())
        GTEST_SKIP() << "gdaltransform (gdal-bin) is not installed";
    const QList<QPointF> lonLat { QPointF(5.5, 45.25), QPointF(16.75, 46.5), QPointF(18.125, 54.0),
        QPointF(6.0, 55.5), QPointF(-3.25, 51.0) };
    QByteArray input;
    for (const QPointF& p : lonLat)
        input += QByteArray::number(p.x(), 'g', 17) + ' ' + QByteArray::number(p.y(), 'g', 17) + '\n';
    QProcess process;
    process.start(tool, { QStringLiteral("-s_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-t_srs"),
                            QStringLiteral("EPSG:3857"), QStringLiteral("-output_xy") });
    ASSERT_TRUE(process.waitForStarted(-1));
    process.write(input);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(-1));
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), lonLat.size());

    const Reprojection r = geographicToWebMercator();
    QList<GisShapePoint> ring;
    for (const QPointF& p : lonLat)
        ring.append(GisShapePoint(p.x(), p.y()));
    ring.append(ring.first());
    const QPolygonF result = buildScreenPartBulk(ring, 0, ring.size(), r.mapping, r.transformer.get(), true, 0.0,
        true, 0.75);
    ASSERT_EQ(result.size(), lonLat.size() + 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> xy = lines[i].simplified().split(' ');
        ASSERT_EQ(xy.size(), 2) << lines[i].constData();
        const QPointF expected = r.mapping.map(xy[0].toDouble(), xy[1].toDouble());
        EXPECT_NEAR(result[i].x(), expected.x(), 1e-6) << i;
        EXPECT_NEAR(result[i].y(), expected.y(), 1e-6) << i;
    }
    EXPECT_EQ(result.last(), result.first());
}

TEST(FeatureGeometryPart, PartsByTheirStarts)
{
    GisFeatureGeometry geometry;
    for (int i = 0; i < 8; ++i)
        geometry.points.append(GisShapePoint(i, 0));
    const auto xs = [](const QList<GisShapePoint>& points) {
        QList<int> out;
        for (const GisShapePoint& p : points)
            out.append(static_cast<int>(p.x()));
        return out;
    };
    EXPECT_EQ(xs(featureGeometryPart(geometry, 0)), QList<int>({ 0, 1, 2, 3, 4, 5, 6, 7 }));
    geometry.partStarts = { 0, 3, 5 };
    struct Case {
        int index;
        QList<int> expected;
    };
    const Case cases[] = { { 0, { 0, 1, 2 } }, { 1, { 3, 4 } }, { 2, { 5, 6, 7 } }, { 3, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { -1, { 0, 1, 2, 3, 4, 5, 6, 7 } } };
    for (const Case& c : cases)
        EXPECT_EQ(xs(featureGeometryPart(geometry, c.index)), c.expected) << c.index;
    geometry.partStarts = { 5, 2, 20 };
    EXPECT_TRUE(featureGeometryPart(geometry, 0).isEmpty());
    EXPECT_EQ(xs(featureGeometryPart(geometry, 1)), QList<int>({ 2, 3, 4, 5, 6, 7 }));
    EXPECT_TRUE(featureGeometryPart(geometry, 2).isEmpty());
}

TEST(ScreenGeometryCacheKeys, Formats)
{
    const int layer = 0;
    const int layerSystem = 0;
    const int viewSystem = 0;
    const QString id = QString::number(reinterpret_cast<quintptr>(&layer));
    const QString layerId = QString::number(reinterpret_cast<quintptr>(&layerSystem));
    const QString viewId = QString::number(reinterpret_cast<quintptr>(&viewSystem));
    EXPECT_EQ(screenGeometryCacheTransformKey(&layer, &layerSystem, &viewSystem, QSize(640, 480),
                  GisExtent(0.1, -2, 10, 20.5), 0.1, 0, -1.5),
        id + u'|' + layerId + u'|' + viewId
            + QStringLiteral("|640x480|0.10000000000000001,-2,10,20.5|0.10000000000000001|0|-1.5"));
    EXPECT_EQ(screenGeometryCacheTransformKey(nullptr, &layerSystem, nullptr, QSize(1, 2), GisExtent(), 2, 3, 4),
        QStringLiteral("0|0|0|1x2|empty|2|3|4"));
    EXPECT_EQ(screenGeometryCachePartKey(QStringLiteral("base%1"), 7, 2, -1, 40, true, 0.75, 0.3),
        QStringLiteral("base%1|r7|p2|-1:40|c1|st0.75|pt0.29999999999999999"));
    EXPECT_EQ(screenGeometryCachePartKey(QString(), 0, 0, 0, 0, false, 0, 0), QStringLiteral("|r0|p0|0:0|c0|st0|pt0"));
}
