#include "globe/vector/SourceRecordReadContext.h"

#include "SourceRecordHarness.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRequest.h"

#include <QTemporaryDir>

#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureField;
using Vantrel::Formats::Tests::FixtureLayer;
using Vantrel::Testing::exceptionMessage;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapeType;

// Layers of the fixture, in this order.
enum Layer { Points, Lines, Polygons, MultiPoints, Mercator, Collections };

const char* const inLoading = "The selected area exceeds the 300,000 source-coordinate budget. Enable area loading "
                              "in Add Layer, or choose smaller bounds in Vector Loading.";
const char* const inBounds = "The selected area exceeds the 300,000 source-coordinate budget. Choose smaller bounds.";

QString lineWkt(int points, double y)
{
    QStringList coordinates;
    for (int i = 0; i < points; ++i) {
        coordinates.append(QStringLiteral("%1 %2").arg(10.0 + 0.01 * i).arg(y));
    }
    return QStringLiteral("LINESTRING(%1)").arg(coordinates.join(QStringLiteral(", ")));
}

QList<FixtureLayer> fixtureLayers()
{
    const QList<FixtureField> fields{{QStringLiteral("name"), OFTString}, {QStringLiteral("rank"), OFTInteger}};
    FixtureLayer points{QStringLiteral("points"), wkbPoint, 4326, fields, {}, {}};
    for (int i = 0; i < 70; ++i) {
        points.features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(-20.0 + i * 0.5).arg(10.0 + i * 0.25),
            {QStringLiteral("p%1").arg(i), i}});
    }
    FixtureLayer lines{QStringLiteral("lines"), wkbUnknown, 4326, fields,
        {FixtureFeature{lineWkt(11, 1.0), {QStringLiteral("eleven"), 11}},
            FixtureFeature{lineWkt(10, 2.0), {QStringLiteral("ten"), 10}},
            FixtureFeature{QStringLiteral("MULTILINESTRING((0 0, 1 1), (2 2, 3 3, 4 4))"), {QStringLiteral("multi"), 2}}},
        {}};
    FixtureLayer polygons{QStringLiteral("polygons"), wkbPolygon, 4326, fields,
        {FixtureFeature{QStringLiteral("POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 3 2, 3 3, 2 2))"),
            {QStringLiteral("holed"), 1}}},
        {}};
    FixtureLayer multiPoints{QStringLiteral("multipoints"), wkbMultiPoint, 4326, fields,
        {FixtureFeature{QStringLiteral("MULTIPOINT((1 1), (2 2), (3 3))"), {QStringLiteral("three"), 3}}}, {}};
    FixtureLayer mercator{QStringLiteral("mercator"), wkbLineString, 3857, fields,
        {FixtureFeature{QStringLiteral("LINESTRING(1000000 2000000, -3000000 4500000, 15000000 -7000000)"),
            {QStringLiteral("projected"), 1}}},
        {}};
    FixtureLayer collections{QStringLiteral("collections"), wkbGeometryCollection, 4326, fields,
        {FixtureFeature{QStringLiteral("GEOMETRYCOLLECTION(CIRCULARSTRING(0 0, 1 1, 2 0))"), {QStringLiteral("arc"), 1}},
            FixtureFeature{QStringLiteral("GEOMETRYCOLLECTION EMPTY"), {QStringLiteral("empty"), 2}}},
        {}};
    return {points, lines, polygons, multiPoints, mercator, collections};
}

// One read of a layer: the session prepared on it and the import state the
// reader works on.
struct ReadHarness : SourceRecordHarness {
    ReadHarness(const std::shared_ptr<VectorSourceSession>& opened, bool cellImport, bool allAttributes)
        : SourceRecordHarness(opened, allAttributes, cellImport ? QStringLiteral("wgs84-grid-v1/100/0/0") : QString())
    {
    }

    bool read(int id, const GisFeatureGeometry* geometry = nullptr, const QHash<QString, QVariant>* values = nullptr)
    {
        return readSourceRecord(*context, id, geometry, values);
    }

    void readAll()
    {
        for (const int id : ids) {
            read(id);
        }
    }
};

class SourceRecordReadContextTest : public SourceLayersTest {
protected:
    static void SetUpTestSuite() { writeLayers(fixtureLayers()); }

    std::shared_ptr<VectorSourceSession> session(Layer layer)
    {
        return SourceLayersTest::session(static_cast<int>(layer), layer == Mercator ? 3857 : 4326);
    }

    static GisFeatureGeometry line(const QList<int>& partStarts, int points, GisShapeType type = GisShapeType::Polyline)
    {
        GisFeatureGeometry geometry;
        geometry.shapeType = type;
        geometry.partStarts = partStarts;
        for (int i = 0; i < points; ++i) {
            geometry.points.append(GisShapePoint(5.0 + i, 6.0));
        }
        return geometry;
    }
};

TEST_F(SourceRecordReadContextTest, PartStartsAreCheckedAndEmptyPartsDropped)
{
    ReadHarness harness(session(Lines), false, false);
    const GisFeatureGeometry split = line({0, 3, 3}, 5);
    ASSERT_TRUE(harness.read(7, &split));
    ASSERT_EQ(harness.context->parts.size(), 2u);
    EXPECT_EQ(harness.context->parts[0]->points.size(), 3u);
    EXPECT_EQ(harness.context->parts[1]->points.size(), 2u);
    EXPECT_EQ(harness.context->parts[1]->key, QStringLiteral("7"));
    EXPECT_FALSE(harness.context->parts[0]->polygon || harness.context->parts[0]->point);
    EXPECT_EQ(harness.result.recordCount, 1);
    EXPECT_EQ(harness.context->admittedCoordinates, 5u);

    for (const QList<int>& starts : {QList<int>{0, 6}, QList<int>{-1}, QList<int>{0, 3, 2}, QList<int>{6}}) {
        SCOPED_TRACE(starts.size());
        const GisFeatureGeometry bad = line(starts, 5);
        EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { harness.read(8, &bad); }), "Invalid vector fragment.");
    }
    EXPECT_EQ(harness.result.recordCount, 1);
}

TEST_F(SourceRecordReadContextTest, RecordsWithoutDrawableGeometryAreCountedAndSkipped)
{
    ReadHarness harness(session(Lines), false, true);
    const GisFeatureGeometry none = line({}, 3, GisShapeType::None);
    const GisFeatureGeometry multiPatch = line({}, 3, GisShapeType(31));
    const GisFeatureGeometry empty = line({}, 0);
    // Drawn nothing in 2D either: a line of one vertex, rings of two.
    const GisFeatureGeometry onePoint = line({0, 1}, 2);
    const GisFeatureGeometry flatRings = line({0, 2}, 4, GisShapeType::Polygon);
    for (const GisFeatureGeometry* geometry : {&none, &multiPatch, &empty, &onePoint, &flatRings}) {
        EXPECT_TRUE(harness.read(1, geometry));
    }
    EXPECT_TRUE(harness.read(1'000'000)); // a record the source cannot read
    EXPECT_EQ(harness.result.recordsWithoutExtent, 6);
    EXPECT_EQ(harness.result.recordCount, 0);
    EXPECT_TRUE(harness.context->parts.empty());
    EXPECT_TRUE(harness.result.attributes.isEmpty());

    // The source decodes the members of a collection; these have none it draws.
    ReadHarness collections(session(Collections), false, true);
    ASSERT_FALSE(collections.ids.empty());
    collections.readAll();
    EXPECT_EQ(collections.result.recordsWithoutExtent, static_cast<int>(collections.ids.size()));
    EXPECT_EQ(collections.result.recordCount, 0);
}

TEST_F(SourceRecordReadContextTest, RecordsAreClassifiedByShapeType)
{
    const struct {
        Layer layer;
        bool polygon;
        bool point;
        std::uint64_t coordinates;
        std::size_t parts;
    } cases[] = {
        {Points, false, true, 70, 70},
        {Lines, false, false, 11 + 10 + 5, 4},
        {Polygons, true, false, 5 + 4, 2},
        {MultiPoints, false, true, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layer));
        ReadHarness harness(session(c.layer), false, false);
        harness.readAll();
        EXPECT_EQ(harness.result.recordCount, static_cast<int>(harness.ids.size()));
        EXPECT_EQ(harness.context->admittedCoordinates, c.coordinates);
        if (c.parts != 0) {
            EXPECT_EQ(harness.context->parts.size(), c.parts);
        }
        Vec3 sum;
        for (const auto& part : harness.context->parts) {
            EXPECT_EQ(part->polygon, c.polygon);
            EXPECT_EQ(part->point, c.point);
            for (const Vec3& v : part->points) {
                sum.x += v.x;
                sum.y += v.y;
                sum.z += v.z;
            }
        }
        EXPECT_NEAR(harness.context->unitSum.x, sum.x, 1e-9);
        EXPECT_NEAR(harness.context->unitSum.y, sum.y, 1e-9);
        EXPECT_NEAR(harness.context->unitSum.z, sum.z, 1e-9);
    }

    ReadHarness collapsed(session(Polygons), false, false);
    GisFeatureGeometry centre = line({}, 1, GisShapeType::Polygon);
    centre.collapsedToPoint = true;
    centre.simplified = true;
    collapsed.read(3, &centre);
    EXPECT_EQ(collapsed.result.simplifiedRecords, 1);
    ASSERT_EQ(collapsed.context->parts.size(), 1u);
    EXPECT_TRUE(collapsed.context->parts[0]->point);
    EXPECT_FALSE(collapsed.context->parts[0]->polygon);
}

TEST_F(SourceRecordReadContextTest, ProjectedSourcesBecomeOgrTransformedUnitVectors)
{
    ReadHarness harness(session(Mercator), false, false);
    harness.readAll();
    ASSERT_EQ(harness.context->parts.size(), 1u);
    const auto& points = harness.context->parts[0]->points;
    ASSERT_EQ(points.size(), 3u);

    OGRSpatialReferenceH mercator = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(mercator, 3857), OGRERR_NONE);
    ASSERT_EQ(OSRImportFromEPSG(wgs84, 4326), OGRERR_NONE);
    OSRSetAxisMappingStrategy(mercator, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(mercator, wgs84);
    ASSERT_NE(transform, nullptr);
    double x[] = {1000000, -3000000, 15000000};
    double y[] = {2000000, 4500000, -7000000};
    ASSERT_TRUE(OCTTransform(transform, 3, x, y, nullptr));
    for (int i = 0; i < 3; ++i) {
        const Vec3 expected = unitVector(x[i], y[i]);
        EXPECT_DOUBLE_EQ(points[i].x, expected.x);
        EXPECT_DOUBLE_EQ(points[i].y, expected.y);
        EXPECT_DOUBLE_EQ(points[i].z, expected.z);
    }
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(mercator);
    OSRDestroySpatialReference(wgs84);
}

TEST_F(SourceRecordReadContextTest, CoordinateBudgetStopsAtThePointPastIt)
{
    // Decoding: the 11th point passes the budget, before the 12th (not a
    // valid coordinate) is reached.
    ReadHarness decoding(session(Lines), false, false);
    decoding.context->admittedCoordinates = 299'990;
    GisFeatureGeometry eleven = line({}, 12);
    eleven.points[11] = GisShapePoint(std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] { decoding.read(1, &eleven); }), inLoading);
    const GisFeatureGeometry ten = line({}, 10);
    decoding.read(2, &ten);
    EXPECT_EQ(decoding.context->admittedCoordinates, 300'000u);
    EXPECT_EQ(decoding.result.recordCount, 1);

    // A cached feature meets the other text. The lines layer's first record has 11 points.
    ReadHarness warm(session(Lines), true, false);
    warm.read(warm.ids.front());
    ASSERT_EQ(warm.context->admittedCoordinates, 11u);
    ReadHarness cached(warm.session, true, false);
    cached.context->admittedCoordinates = 299'990;
    EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] { cached.read(cached.ids.front()); }), inBounds);
    EXPECT_EQ(warm.session->state->sourceFeatures.hits, 1u);
}

TEST_F(SourceRecordReadContextTest, FailedRecordLeavesNothingForTheNextOne)
{
    // Runs of points share buffers from record to record: a record skipped
    // in the middle of a run must not leak into the next, and a part longer
    // than one run must come out whole.
    ReadHarness harness(session(Lines), false, false);
    GisFeatureGeometry refused = line({}, 6);
    refused.points[3] = GisShapePoint(std::numeric_limits<double>::infinity(), 6.0);
    EXPECT_TRUE(harness.read(1, &refused));
    EXPECT_EQ(harness.context->coordinateRefusal, QStringLiteral("GDAL/PROJ coordinate transformation failed."));
    EXPECT_EQ(harness.result.recordsWithoutExtent, 1);
    EXPECT_TRUE(harness.context->parts.empty());

    GisFeatureGeometry longLine;
    longLine.shapeType = GisShapeType::Polyline;
    for (int i = 0; i < 2500; ++i) {
        longLine.points.append(GisShapePoint(-60.0 + 0.04 * i, 20.0 - 0.01 * i));
    }
    ASSERT_TRUE(harness.read(2, &longLine));
    const GisFeatureGeometry two = line({}, 2);
    ASSERT_TRUE(harness.read(3, &two));
    ASSERT_EQ(harness.context->parts.size(), 2u);
    const auto& points = harness.context->parts[0]->points;
    ASSERT_EQ(points.size(), 2500u);
    for (int i = 0; i < 2500; ++i) {
        const Vec3 expected = unitVector(longLine.points[i].x(), longLine.points[i].y());
        ASSERT_EQ(points[std::size_t(i)].x, expected.x) << i;
        ASSERT_EQ(points[std::size_t(i)].y, expected.y) << i;
        ASSERT_EQ(points[std::size_t(i)].z, expected.z) << i;
    }
    EXPECT_EQ(harness.context->parts[1]->points.size(), 2u);
    EXPECT_EQ(harness.context->parts[1]->key, QStringLiteral("3"));
    EXPECT_EQ(harness.context->admittedCoordinates, 2502u);
    EXPECT_EQ(harness.result.recordCount, 2);
}

TEST_F(SourceRecordReadContextTest, UncachedPartsOutliveTheirRead)
{
    // Features no cache owns are kept together with their points, in small
    // blocks for a few records and in one large block for many: either way
    // the parts must stay whole after the read, its session and its blocks'
    // other records are gone, and a part larger than the block planned for
    // must come out whole too.
    GisFeatureGeometry longLine;
    longLine.shapeType = GisShapeType::Polyline;
    for (int i = 0; i < 3000; ++i) {
        longLine.points.append(GisShapePoint(-60.0 + 0.04 * i, 20.0 - 0.01 * i));
    }
    GisFeatureGeometry point;
    point.shapeType = GisShapeType::Point;
    point.points = {GisShapePoint(12.5, -33.25)};
    for (const std::size_t plannedRecords : {std::size_t(3), std::size_t(200'000)}) {
        SCOPED_TRACE(plannedRecords);
        std::vector<std::shared_ptr<const VectorSourcePart>> kept;
        {
            ReadHarness harness(session(Lines), false, false);
            harness.ids.resize(plannedRecords, 1);
            for (int record = 0; record < 300; ++record) {
                ASSERT_TRUE(harness.read(record + 1, record % 100 == 7 ? &longLine : &point));
            }
            kept = harness.context->parts;
        }
        ASSERT_EQ(kept.size(), 300u);
        const Vec3 pointUnit = unitVector(12.5, -33.25);
        for (std::size_t record = 0; record < kept.size(); ++record) {
            const VectorSourcePart& part = *kept[record];
            ASSERT_EQ(part.key, QString::number(record + 1));
            const GisFeatureGeometry& read = record % 100 == 7 ? longLine : point;
            ASSERT_EQ(part.points.size(), std::size_t(read.points.size()));
            for (qsizetype i = 0; i < read.points.size(); i += 997) {
                const Vec3 expected = record % 100 == 7 ? unitVector(read.points[i].x(), read.points[i].y()) : pointUnit;
                ASSERT_EQ(part.points[std::size_t(i)].x, expected.x) << record << ' ' << i;
                ASSERT_EQ(part.points[std::size_t(i)].z, expected.z) << record << ' ' << i;
            }
        }
        kept.clear();
    }
}

TEST_F(SourceRecordReadContextTest, PointRecordsAreSkippedForTheirPointAlone)
{
    // A record of one point that cannot be placed is skipped with what its
    // point alone gives as the reason, and the records around it read as ever.
    ReadHarness harness(session(Points), false, false);
    const auto& transformer = harness.context->transformer;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const GisShapePoint refused[] = {{inf, 6.0}, {5.0, nan}, {5.0, 95.0}, {1e20, 6.0}, {-181.0, 6.0}};
    GisFeatureGeometry geometry;
    geometry.shapeType = GisShapeType::Point;
    int id = 0;
    for (const GisShapePoint& point : refused) {
        SCOPED_TRACE(id);
        const std::string alone = exceptionMessage<std::runtime_error>([&] {
            const GisShapePoint wgs84 = transformer.transform(point);
            (void)unitVector(wgs84.x(), wgs84.y());
        });
        ASSERT_NE(alone, "no exception");
        geometry.points = {point};
        harness.context->coordinateRefusal.clear();
        EXPECT_TRUE(harness.read(++id, &geometry));
        EXPECT_EQ(harness.context->coordinateRefusal.toStdString(), alone);
        geometry.points = {GisShapePoint(12.0, 46.0)};
        EXPECT_TRUE(harness.read(++id, &geometry));
    }
    ASSERT_EQ(harness.context->parts.size(), std::size(refused));
    const Vec3 expected = unitVector(12.0, 46.0);
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(harness.context->parts[i]->key, QString::number(2 * (i + 1)));
        ASSERT_EQ(harness.context->parts[i]->points.size(), 1u);
        EXPECT_EQ(harness.context->parts[i]->points[0].x, expected.x);
        EXPECT_EQ(harness.context->parts[i]->points[0].y, expected.y);
        EXPECT_EQ(harness.context->parts[i]->points[0].z, expected.z);
    }
    EXPECT_EQ(harness.context->admittedCoordinates, std::size(refused));
    EXPECT_EQ(harness.result.recordCount, static_cast<int>(std::size(refused)));
    EXPECT_EQ(harness.result.recordsWithoutExtent, static_cast<int>(std::size(refused)));
}

TEST_F(SourceRecordReadContextTest, ProgressEveryThirtyTwoRecords)
{
    ReadHarness harness(session(Points), false, false);
    ASSERT_EQ(harness.ids.size(), 70u);
    QList<QPair<int, int>> calls;
    harness.progress = [&](const QString& text, int done, int total) {
        EXPECT_EQ(text, QStringLiteral("Reading geometries and attributes"));
        calls.append({done, total});
    };
    harness.readAll();
    EXPECT_EQ(calls, (QList<QPair<int, int>>{{0, 70}, {32, 70}, {64, 70}}));
    EXPECT_EQ(harness.context->visited, 70);
}

TEST_F(SourceRecordReadContextTest, CancelStopsTheRead)
{
    ReadHarness harness(session(Points), true, false);
    harness.cancel = true;
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { harness.read(harness.ids.front()); }), "Operation cancelled.");
    EXPECT_EQ(harness.result.recordCount, 0);
    EXPECT_EQ(harness.session->state->sourceFeatures.cache.counters().entries, 0u);
}

TEST_F(SourceRecordReadContextTest, OverviewsReadNoAttributesAndSkipTheCache)
{
    ReadHarness harness(session(Points), true, true);
    harness.result.overview = true;
    harness.readAll();
    EXPECT_EQ(harness.result.recordCount, 70);
    EXPECT_TRUE(harness.result.attributes.isEmpty());
    EXPECT_TRUE(harness.context->deferredAttributeIds.isEmpty());
    const VectorSourceSession::SourceFeatureCache& cache = harness.session->state->sourceFeatures;
    EXPECT_EQ(cache.hits + cache.misses, 0u);
    EXPECT_EQ(cache.cache.counters().entries, 0u);
}

TEST_F(SourceRecordReadContextTest, CellImportsShareDecodedFeatures)
{
    const auto opened = session(Points);
    const VectorSourceSession::SourceFeatureCache& cache = opened->state->sourceFeatures;

    // Without all attributes: cached without them, the ids deferred.
    ReadHarness first(opened, true, false);
    first.readAll();
    EXPECT_EQ(cache.misses, 70u);
    EXPECT_EQ(cache.cache.counters().entries, 70u);
    EXPECT_EQ(first.context->deferredAttributeIds.size(), 70);
    EXPECT_TRUE(first.result.attributes.isEmpty());

    // All attributes: the cached features lack them, so each is decoded again.
    ReadHarness second(opened, true, true);
    second.readAll();
    EXPECT_EQ(cache.hits, 70u);
    ASSERT_EQ(second.result.attributes.size(), 70);
    const int lastId = second.ids.back();
    EXPECT_EQ(second.result.attributes.value(QString::number(lastId)).value(QStringLiteral("name")),
        QStringLiteral("p69"));
    EXPECT_TRUE(second.context->deferredAttributeIds.isEmpty());

    // Now cached with attributes: served from the cache either way.
    ReadHarness third(opened, true, true);
    third.readAll();
    EXPECT_EQ(cache.hits, 140u);
    EXPECT_EQ(third.result.attributes, second.result.attributes);
    ReadHarness fourth(opened, true, false);
    fourth.readAll();
    EXPECT_EQ(cache.hits, 210u);
    EXPECT_EQ(fourth.context->deferredAttributeIds.size(), 70);

    // Admitted parts keep their features when the cache lets them go.
    opened->state->sourceFeatures.cache.clear();
    ASSERT_EQ(fourth.context->parts.size(), 70u);
    EXPECT_EQ(fourth.context->parts.back()->key, QString::number(lastId));
    EXPECT_EQ(fourth.context->parts.back()->points.size(), 1u);
}

// Attribute rows land as plain inserts would put them whatever the order of
// the ids, and whatever the caller does to the rows between two reads.
TEST_F(SourceRecordReadContextTest, AttributeRowsInAnyOrder)
{
    enum class Between { Nothing, Clear, Replace, Copy };
    const auto opened = session(Points);
    std::vector<int> all;
    for (const int id : opened->state->featureSource->query(GisFeatureRequest{})) {
        all.push_back(id);
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 70u);
    std::vector<int> descending(all.rbegin(), all.rend());
    std::vector<int> digits(all.begin(), all.begin() + 10); // short keys, then long ones, then between
    digits.insert(digits.end(), all.begin() + 60, all.end());
    digits.insert(digits.end(), all.begin() + 10, all.begin() + 60);
    std::vector<int> twice;
    for (const int id : all) {
        twice.insert(twice.end(), {id, id});
    }
    const struct {
        const char* name;
        std::vector<int> ids;
        Between between;
    } cases[] = {
        {"ascending", all, Between::Nothing},
        {"descending", descending, Between::Nothing},
        {"across digit counts", digits, Between::Nothing},
        {"each twice", twice, Between::Nothing},
        {"cleared between", all, Between::Clear},
        {"replaced between", digits, Between::Replace},
        {"copied between", all, Between::Copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadHarness harness(opened, false, true);
        QMap<QString, QVariantMap> expected;
        QMap<QString, QVariantMap> copy;
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            if (i % 25 == 24) {
                if (c.between == Between::Clear) {
                    harness.result.attributes.clear();
                    expected.clear();
                } else if (c.between == Between::Replace) {
                    QMap<QString, QVariantMap> other;
                    for (qsizetype k = 0; k < harness.result.attributes.size(); ++k) {
                        other.insert(QStringLiteral("other %1").arg(k), {});
                    }
                    harness.result.attributes = other;
                    expected = other;
                } else if (c.between == Between::Copy) {
                    copy = harness.result.attributes;
                }
            }
            const int id = c.ids[i];
            ASSERT_TRUE(harness.read(id));
            const QHash<QString, QVariant> row = opened->state->featureSource->attributes(id);
            QVariantMap expectedRow;
            for (auto it = row.cbegin(); it != row.cend(); ++it) {
                expectedRow.insert(it.key(), it.value());
            }
            ASSERT_EQ(expectedRow.size(), 2);
            expected.insert(QString::number(id), expectedRow);
            ASSERT_EQ(harness.result.attributes, expected);
        }
        if (c.between == Between::Copy) {
            EXPECT_EQ(copy.size(), 49);
        }
    }
}

TEST_F(SourceRecordReadContextTest, PassedValuesAreTheAttributes)
{
    ReadHarness harness(session(Lines), false, true);
    const GisFeatureGeometry two = line({}, 2);
    const QHash<QString, QVariant> values{{QStringLiteral("name"), QStringLiteral("given")}};
    harness.read(5, &two, &values);
    EXPECT_EQ(harness.result.attributes.value(QStringLiteral("5")),
        (QVariantMap{{QStringLiteral("name"), QStringLiteral("given")}}));
}

TEST_F(SourceRecordReadContextTest, FeaturesTheCacheRefusesAreChargedOrFail)
{
    const auto opened = session(Points);
    opened->setSourceCacheLimit(0); // put refuses, the charge alone succeeds
    {
        ReadHarness harness(opened, true, false);
        harness.readAll();
        EXPECT_EQ(harness.result.recordCount, 70);
        EXPECT_EQ(opened->state->sourceFeatures.cache.counters().entries, 0u);
        EXPECT_GT(VectorSourceCacheBudget::shared()->state->used.load(), m_cacheUsed);
    }
    EXPECT_EQ(VectorSourceCacheBudget::shared()->state->used.load(), m_cacheUsed);

    const auto budget = VectorSourceCacheBudget::shared();
    auto hold = budget->tryAcquire(budget->state->limit - budget->state->used.load());
    ASSERT_NE(hold, nullptr);
    ReadHarness refused(opened, true, false);
    EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] { refused.read(refused.ids.front()); }),
        "Active vector geometry exceeds the shared source memory budget. Previous completed coverage is retained.");
    EXPECT_EQ(refused.result.recordCount, 0);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
