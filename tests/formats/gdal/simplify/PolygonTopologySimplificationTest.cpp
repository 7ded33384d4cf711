#include "formats/gdal/simplify/PolygonTopologySimplification.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>
#include "tests/support/TestNumbers.h"

using Vantrel::Core::Shapes::GisShapePoint;
using namespace Vantrel::Formats::Tests;
using Vantrel::Formats::Common::Gdal::PolygonSimplificationAdmission;
using Vantrel::Formats::Common::Gdal::simplifyPolygonRingsTopology;
using Vantrel::Formats::Common::Gdal::simplifyPolygonTopology;

namespace {

using Ring = QList<GisShapePoint>;

using Vantrel::Testing::NaN;
const QString StructureChanged =
    QStringLiteral("Topology-preserving polygon LOD unavailable or changed component/ring structure.");
const QString NotAValidPolygon = QStringLiteral("Polygon LOD requires a valid nonempty 2D polygon or multipolygon.");
const QString BadWkbOrTolerance =
    QStringLiteral("Polygon LOD requires nonempty WKB and a finite nonnegative tolerance.");

struct GeometryDeleter {
    void operator()(OGRGeometry* geometry) const { OGRGeometryFactory::destroyGeometry(geometry); }
};
using GeometryPtr = std::unique_ptr<OGRGeometry, GeometryDeleter>;

GeometryPtr fromWkt(const QString& wkt)
{
    OGRGeometry* geometry = nullptr;
    const QByteArray text = wkt.toUtf8();
    OGRGeometryFactory::createFromWkt(text.constData(), nullptr, &geometry);
    return GeometryPtr(geometry);
}

GeometryPtr fromWkb(const QByteArray& wkb)
{
    OGRGeometry* geometry = nullptr;
    OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &geometry, static_cast<size_t>(wkb.size()));
    return GeometryPtr(geometry);
}

QByteArray wkbFromWkt(const QString& wkt, OGRwkbByteOrder order = wkbNDR)
{
    const GeometryPtr geometry = fromWkt(wkt);
    if (!geometry) {
        ADD_FAILURE() << "bad WKT " << wkt.toStdString();
        return {};
    }
    QByteArray wkb(static_cast<qsizetype>(geometry->WkbSize()), '\0');
    geometry->exportToWkb(order, reinterpret_cast<unsigned char*>(wkb.data()), wkbVariantIso);
    return wkb;
}

QString wktOf(const OGRGeometry& geometry)
{
    return QString::fromStdString(geometry.exportToWkt());
}

// Rings of a polygon or multi-polygon; -1 for anything else.
int ringCount(const OGRGeometry* geometry)
{
    if (geometry == nullptr)
        return -1;
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPolygon:
        return geometry->toPolygon()->IsEmpty() ? 0 : 1 + geometry->toPolygon()->getNumInteriorRings();
    case wkbMultiPolygon: {
        int count = 0;
        for (const OGRPolygon* polygon : *geometry->toMultiPolygon())
            count += ringCount(polygon);
        return count;
    }
    default:
        return -1;
    }
}

// Every ring of a polygon or multi-polygon, without shell or hole roles.
QList<Ring> ringsOf(const OGRGeometry& geometry)
{
    QList<Ring> rings;
    const auto addPolygon = [&rings](const OGRPolygon* polygon) {
        for (const OGRLinearRing* member : *polygon) {
            Ring points;
            for (const OGRPoint& point : *member)
                points.append(GisShapePoint(point.getX(), point.getY()));
            rings.append(points);
        }
    };
    if (wkbFlatten(geometry.getGeometryType()) == wkbPolygon) {
        addPolygon(geometry.toPolygon());
    } else if (wkbFlatten(geometry.getGeometryType()) == wkbMultiPolygon) {
        for (const OGRPolygon* polygon : *geometry.toMultiPolygon())
            addPolygon(polygon);
    }
    return rings;
}

Ring ring(std::initializer_list<std::pair<double, double>> points)
{
    Ring result;
    for (const auto& [x, y] : points)
        result.append(GisShapePoint(x, y));
    return result;
}

Ring square(double x, double y, double size)
{
    return ring({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
}

// A closed star-shaped ring of `count` vertices with seeded wiggles.
Ring wigglyRing(std::mt19937& random, double cx, double cy, double radius, int count)
{
    std::uniform_real_distribution<double> wiggle(0.85, 1.15);
    Ring points;
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * M_PI * i / count;
        const double r = radius * wiggle(random);
        points.append(GisShapePoint(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    points.append(points.first());
    return points;
}

QString ringWkt(const Ring& points)
{
    QStringList coordinates;
    for (const GisShapePoint& point : points)
        coordinates.append(QStringLiteral("%1 %2").arg(point.x(), 0, 'g', 17).arg(point.y(), 0, 'g', 17));
    return QStringLiteral("(%1)").arg(coordinates.join(QLatin1Char(',')));
}

bool closedRing(const Ring& points)
{
    return points.size() >= 4 && points.first().x() == points.last().x() && points.first().y() == points.last().y();
}

bool sameRings(const QList<Ring>& first, const QList<Ring>& second)
{
    if (first.size() != second.size())
        return false;
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i].size() != second[i].size())
            return false;
        for (qsizetype k = 0; k < first[i].size(); ++k) {
            if (first[i][k].x() != second[i][k].x() || first[i][k].y() != second[i][k].y())
                return false;
        }
    }
    return true;
}

// Signed area (shoelace) of a closed ring, to tell shells from holes by size.
double absoluteArea(const Ring& points)
{
    double twice = 0.0;
    for (qsizetype i = 1; i < points.size(); ++i)
        twice += points[i - 1].x() * points[i].y() - points[i].x() * points[i - 1].y();
    return std::fabs(twice) / 2.0;
}

// --- the ring variant ------------------------------------------------------

struct Admission {
    QList<quint64> requests;
    bool deny = false;
    std::shared_ptr<bool> released;

    PolygonSimplificationAdmission function()
    {
        return [this](quint64 bytes) -> std::shared_ptr<void> {
            requests.append(bytes);
            if (deny)
                return nullptr;
            auto flag = std::make_shared<bool>(false);
            released = flag;
            return std::shared_ptr<void>(new int(0), [flag](void* lease) {
                *flag = true;
                delete static_cast<int*>(lease);
            });
        };
    }
};

struct RingCase {
    const char* name;
    QList<Ring> rings;
    double tolerance;
    bool withAdmission;
    bool denyAdmission;
    QString error; // empty: success expected
    QList<quint64> requests;
    std::function<void(const QList<Ring>& input, const QList<Ring>& output)> check; // may be empty
};

TEST(PolygonRingsTopologyTest, FollowsTheDocumentedCases)
{
    std::mt19937 random(17);
    const Ring shell = wigglyRing(random, 0, 0, 100, 64);
    const Ring hole = wigglyRing(random, 0, 0, 30, 32);
    const Ring bowTie = ring({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    const Ring fivePoints = ring({{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}});
    const Ring withNaN = ring({{0, 0}, {NaN, 0}, {1, 1}});

    const QList<RingCase> cases {
        {"five points: admission asked once with the estimate",
         {fivePoints}, 0.1, true, false, {}, {4096 + 512 + 5 * 1024},
         [](const QList<Ring>&, const QList<Ring>& output) {
             ASSERT_EQ(output.size(), 1);
             EXPECT_TRUE(closedRing(output[0]));
         }},
        {"denied admission comes before any geometry work",
         {bowTie, square(50, 50, 1)}, 1.0, true, true,
         QStringLiteral("Polygon LOD workspace admission denied."), {4096 + 2 * 512 + 8 * 1024}, {}},
        {"open square at tolerance 0 comes back closed",
         {square(0, 0, 10)}, 0.0, false, false, {}, {},
         [](const QList<Ring>&, const QList<Ring>& output) {
             ASSERT_EQ(output.size(), 1);
             EXPECT_EQ(output[0].size(), 5);
             EXPECT_TRUE(closedRing(output[0]));
         }},
        {"hole before shell comes back shell first",
         {square(2, 2, 2), square(0, 0, 10)}, 0.0, true, false, {}, {4096 + 2 * 512 + 8 * 1024},
         [](const QList<Ring>&, const QList<Ring>& output) {
             ASSERT_EQ(output.size(), 2);
             EXPECT_DOUBLE_EQ(absoluteArea(output[0]), 100.0);
             EXPECT_DOUBLE_EQ(absoluteArea(output[1]), 4.0);
         }},
        {"two disjoint squares",
         {square(0, 0, 1), square(5, 5, 1)}, 0.0, false, false, {}, {},
         [](const QList<Ring>&, const QList<Ring>& output) { EXPECT_EQ(output.size(), 2); }},
        {"wiggly shell with hole keeps both rings",
         {hole, shell}, 5.0, false, false, {}, {},
         [](const QList<Ring>& input, const QList<Ring>& output) {
             ASSERT_EQ(output.size(), 2);
             EXPECT_LT(output[0].size(), input[1].size());
             EXPECT_GT(absoluteArea(output[0]), absoluteArea(output[1]));
             for (const Ring& points : output)
                 EXPECT_TRUE(closedRing(points));
         }},
        {"no rings", {}, 1.0, true, false, QStringLiteral("No polygon rings."), {}, {}},
        {"negative tolerance", {square(0, 0, 1)}, -1.0, true, false, QStringLiteral("Invalid polygon tolerance."), {}, {}},
        {"NaN tolerance", {square(0, 0, 1)}, NaN, true, false, QStringLiteral("Invalid polygon tolerance."), {}, {}},
        {"infinite tolerance", {square(0, 0, 1)}, std::numeric_limits<double>::infinity(), true, false,
         QStringLiteral("Invalid polygon tolerance."), {}, {}},
        {"two-point ring after a good one; the NaN ring after it is not examined",
         {square(0, 0, 1), ring({{0, 0}, {1, 1}}), withNaN}, 1.0, true, false,
         QStringLiteral("Polygon ring has fewer than three points."), {}, {}},
        {"NaN coordinate before a short ring",
         {withNaN, ring({{0, 0}, {1, 1}})}, 1.0, true, false, QStringLiteral("Nonfinite polygon coordinate."), {}, {}},
        {"infinite coordinate",
         {ring({{0, 0}, {1, std::numeric_limits<double>::infinity()}, {1, 1}})}, 1.0, false, false,
         QStringLiteral("Nonfinite polygon coordinate."), {}, {}},
        {"self-crossing ring", {bowTie}, 1.0, false, false, QStringLiteral("Cannot organize polygon rings."), {}, {}},
    };

    for (const RingCase& example : cases) {
        SCOPED_TRACE(example.name);
        Admission admission;
        admission.deny = example.denyAdmission;
        QString error = QStringLiteral("left over from an earlier call");
        QList<Ring> output;
        EXPECT_NO_THROW(output = example.withAdmission
                            ? simplifyPolygonRingsTopology(example.rings, example.tolerance, error, admission.function())
                            : simplifyPolygonRingsTopology(example.rings, example.tolerance, error));
        EXPECT_EQ(error, example.error);
        EXPECT_EQ(output.isEmpty(), !example.error.isEmpty());
        if (example.withAdmission) {
            EXPECT_EQ(admission.requests, example.requests);
            if (admission.released) {
                EXPECT_TRUE(*admission.released) << "the lease outlived the call";
            }
        }
        if (example.error.isEmpty() && example.check)
            example.check(example.rings, output);
    }
}

TEST(PolygonRingsTopologyTest, CountsEveryPointInTheEstimate)
{
    std::mt19937 random(5);
    const QList<Ring> rings {wigglyRing(random, 0, 0, 50, 100), wigglyRing(random, 0, 0, 10, 20),
                             wigglyRing(random, 200, 0, 50, 40)};
    Admission admission;
    QString error;
    const QList<Ring> output = simplifyPolygonRingsTopology(rings, 0.5, error, admission.function());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(output.size(), 3);
    // The generated rings are closed: 101, 21 and 41 points.
    EXPECT_EQ(admission.requests, QList<quint64>({4096 + 3 * 512 + (101 + 21 + 41) * 1024}));
}

// A tolerance far beyond the rings: every shell, hole and island comes back
// (GEOS keeps rings at their smallest), or the call fails; never fewer rings.
TEST(PolygonRingsTopologyTest, HugeToleranceNeverLosesRings)
{
    std::mt19937 random(11);
    const QList<Ring> rings {wigglyRing(random, 0, 0, 100, 64), wigglyRing(random, 0, 0, 30, 32),
                             wigglyRing(random, 40, 40, 5, 12), wigglyRing(random, 500, 0, 3, 10)};
    for (const double tolerance : {1000.0, 1e9}) {
        QString error;
        const QList<Ring> output = simplifyPolygonRingsTopology(rings, tolerance, error);
        if (output.isEmpty()) {
            EXPECT_EQ(error, StructureChanged);
            continue;
        }
        EXPECT_TRUE(error.isEmpty());
        ASSERT_EQ(output.size(), rings.size());
        for (const Ring& points : output)
            EXPECT_TRUE(closedRing(points));
        QString wkbError;
        const QByteArray wkb = simplifyPolygonTopology(
            wkbFromWkt(QStringLiteral("MULTIPOLYGON ((%1,%2),(%3))")
                           .arg(ringWkt(rings[0]), ringWkt(rings[1]), ringWkt(rings[3]))),
            tolerance, wkbError);
        if (wkb.isEmpty()) {
            EXPECT_EQ(wkbError, StructureChanged);
            continue;
        }
        const GeometryPtr simplified = fromWkb(wkb);
        ASSERT_TRUE(simplified);
        EXPECT_EQ(ringCount(simplified.get()), 3);
        EXPECT_TRUE(simplified->IsValid());
    }
}

TEST(PolygonRingsTopologyTest, CallsOnSeveralThreadsGiveTheSingleThreadResult)
{
    std::mt19937 random(23);
    const QList<Ring> rings {wigglyRing(random, 0, 0, 100, 200), wigglyRing(random, 0, 0, 40, 80),
                             wigglyRing(random, 300, 0, 60, 120)};
    QString error;
    const QList<Ring> expected = simplifyPolygonRingsTopology(rings, 3.0, error);
    ASSERT_EQ(expected.size(), 3) << error.toStdString();

    constexpr int ThreadCount = 4;
    std::vector<int> matches(ThreadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                QString threadError;
                if (sameRings(simplifyPolygonRingsTopology(rings, 3.0, threadError), expected) && threadError.isEmpty())
                    ++matches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(matches, std::vector<int>(ThreadCount, 10));
}

// --- the WKB variant -------------------------------------------------------

struct WkbCase {
    const char* name;
    QByteArray wkb;
    double tolerance;
    QString error;
};

TEST(PolygonTopologyTest, RejectsBadInputWithoutThrowing)
{
    const QByteArray square = wkbFromWkt(QStringLiteral("POLYGON ((0 0,10 0,10 10,0 10,0 0))"));
    const QList<WkbCase> cases {
        {"empty WKB", QByteArray(), 1.0, BadWkbOrTolerance},
        {"negative tolerance", square, -1.0, BadWkbOrTolerance},
        {"NaN tolerance", square, NaN, BadWkbOrTolerance},
        {"infinite tolerance", square, std::numeric_limits<double>::infinity(), BadWkbOrTolerance},
        {"bytes that are no WKB", QByteArrayLiteral("\x01\x03\x00\x00\x00\xff\xff\xff\x7f"), 1.0,
         QStringLiteral("Invalid polygon WKB.")},
        {"truncated polygon", square.left(square.size() - 8), 1.0, QStringLiteral("Invalid polygon WKB.")},
        {"polygon with Z", wkbFromWkt(QStringLiteral("POLYGON Z ((0 0 1,10 0 1,10 10 1,0 10 1,0 0 1))")), 1.0,
         NotAValidPolygon},
        {"polygon with M", wkbFromWkt(QStringLiteral("POLYGON M ((0 0 1,10 0 1,10 10 1,0 10 1,0 0 1))")), 0.0,
         NotAValidPolygon},
        {"bow-tie", wkbFromWkt(QStringLiteral("POLYGON ((0 0,10 10,10 0,0 10,0 0))")), 1.0, NotAValidPolygon},
        {"line", wkbFromWkt(QStringLiteral("LINESTRING (0 0,10 10)")), 1.0, NotAValidPolygon},
        {"empty polygon", wkbFromWkt(QStringLiteral("POLYGON EMPTY")), 1.0, NotAValidPolygon},
    };
    for (const WkbCase& example : cases) {
        SCOPED_TRACE(example.name);
        QString error = QStringLiteral("left over");
        QByteArray output;
        EXPECT_NO_THROW(output = simplifyPolygonTopology(example.wkb, example.tolerance, error));
        EXPECT_TRUE(output.isEmpty());
        EXPECT_EQ(error, example.error);
    }
}

TEST(PolygonTopologyTest, ZeroToleranceReturnsTheInputBytes)
{
    const QString wkt = QStringLiteral("MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2)),((20 0,21 0,21 1,20 0)))");
    for (const OGRwkbByteOrder order : {wkbNDR, wkbXDR}) {
        const QByteArray input = wkbFromWkt(wkt, order);
        QString error = QStringLiteral("left over");
        EXPECT_EQ(simplifyPolygonTopology(input, 0.0, error), input);
        EXPECT_TRUE(error.isEmpty());
    }
}

TEST(PolygonTopologyTest, PositiveToleranceWritesLittleEndian)
{
    std::mt19937 random(3);
    const QString wkt = QStringLiteral("POLYGON (%1)").arg(ringWkt(wigglyRing(random, 0, 0, 100, 200)));
    QString error;
    const QByteArray output = simplifyPolygonTopology(wkbFromWkt(wkt, wkbXDR), 2.0, error);
    ASSERT_FALSE(output.isEmpty()) << error.toStdString();
    EXPECT_EQ(output.at(0), '\x01');
    const GeometryPtr simplified = fromWkb(output);
    ASSERT_TRUE(simplified);
    EXPECT_TRUE(simplified->IsValid());
    EXPECT_LT(simplified->toPolygon()->getExteriorRing()->getNumPoints(), 201);
}

// --- against GDAL's own topology-preserving simplify (ogr2ogr -simplify) -----

class AgainstOgr2OgrTest : public TemporaryFolderTest {
protected:
    // Seeded polygons: single shells, shells with holes, multi-polygons, and
    // small islands that a large tolerance would collapse.
    QList<FixtureFeature> polygons()
    {
        std::mt19937 random(2024);
        QList<FixtureFeature> features;
        for (int i = 0; i < 12; ++i) {
            const double cx = i * 400.0;
            QString wkt;
            switch (i % 4) {
            case 0:
                wkt = QStringLiteral("POLYGON (%1)").arg(ringWkt(wigglyRing(random, cx, 0, 100, 80)));
                break;
            case 1:
                wkt = QStringLiteral("POLYGON (%1,%2,%3)")
                          .arg(ringWkt(wigglyRing(random, cx, 0, 150, 120)))
                          .arg(ringWkt(wigglyRing(random, cx - 60, 0, 30, 24)))
                          .arg(ringWkt(wigglyRing(random, cx + 60, 0, 20, 16)));
                break;
            case 2:
                wkt = QStringLiteral("MULTIPOLYGON ((%1),(%2,%3))")
                          .arg(ringWkt(wigglyRing(random, cx, 0, 80, 60)))
                          .arg(ringWkt(wigglyRing(random, cx, 200, 90, 60)))
                          .arg(ringWkt(wigglyRing(random, cx, 200, 25, 12)));
                break;
            default:
                wkt = QStringLiteral("MULTIPOLYGON ((%1),(%2))")
                          .arg(ringWkt(wigglyRing(random, cx, 0, 120, 90)))
                          .arg(ringWkt(wigglyRing(random, cx + 160, 0, 6, 10)));
                break;
            }
            features.append({wkt, {}});
        }
        return features;
    }

    // GDAL's ogr2ogr with -simplify into a new GeoPackage.
    bool simplifyWithOgr2Ogr(const QString& source, const QString& target, double tolerance)
    {
        const QByteArray value = QByteArray::number(tolerance, 'g', 17);
        std::vector<char*> argv {const_cast<char*>("-f"), const_cast<char*>("GPKG"), const_cast<char*>("-simplify"),
                                 const_cast<char*>(value.constData()), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
        GDALDatasetH input = GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        int usageError = 0;
        GDALDatasetH output = input == nullptr
            ? nullptr
            : GDALVectorTranslate(target.toUtf8().constData(), nullptr, 1, &input, options, &usageError);
        GDALVectorTranslateOptionsFree(options);
        if (output != nullptr)
            GDALClose(output);
        if (input != nullptr)
            GDALClose(input);
        return output != nullptr;
    }
};

TEST_F(AgainstOgr2OgrTest, SameRingCountsAndValidOutput)
{
    const QList<FixtureFeature> features = polygons();
    const QString source = path(QStringLiteral("polygons.gpkg"));
    ASSERT_TRUE(createDataset(source, QStringLiteral("GPKG"),
                              {FixtureLayer {QStringLiteral("polygons"), wkbUnknown, 32633, {}, features, {}}}));

    for (const double tolerance : {0.5, 4.0, 15.0, 40.0}) {
        const QString target = path(QStringLiteral("simplified-%1.gpkg").arg(tolerance));
        ASSERT_TRUE(simplifyWithOgr2Ogr(source, target, tolerance));
        const ReadBackLayer gdal = readBack(target);
        ASSERT_TRUE(gdal.ok);
        ASSERT_EQ(gdal.features.size(), features.size());

        for (qsizetype i = 0; i < features.size(); ++i) {
            SCOPED_TRACE(QStringLiteral("feature %1, tolerance %2").arg(i).arg(tolerance).toStdString());
            const GeometryPtr input = fromWkt(features[i].wkt);
            const GeometryPtr expected = fromWkt(gdal.features[i].wkt);
            QString error;
            const QByteArray output = simplifyPolygonTopology(wkbFromWkt(features[i].wkt), tolerance, error);

            const bool gdalKeptStructure = expected && ringCount(expected.get()) == ringCount(input.get())
                && expected->getGeometryType() == input->getGeometryType() && expected->IsValid();
            if (!gdalKeptStructure) {
                EXPECT_TRUE(output.isEmpty());
                EXPECT_EQ(error, StructureChanged);
                continue;
            }
            ASSERT_FALSE(output.isEmpty()) << error.toStdString();
            const GeometryPtr ours = fromWkb(output);
            ASSERT_TRUE(ours);
            EXPECT_TRUE(ours->IsValid());
            EXPECT_EQ(ringCount(ours.get()), ringCount(expected.get()));
            EXPECT_TRUE(sameGeometry(wktOf(*ours), gdal.features[i].wkt));

            // The ring variant, given the same rings without roles, agrees.
            QString ringError;
            const QList<Ring> ringOutput = simplifyPolygonRingsTopology(ringsOf(*input), tolerance, ringError);
            EXPECT_EQ(ringOutput.size(), ringCount(expected.get())) << ringError.toStdString();
        }
    }
}

} // namespace
