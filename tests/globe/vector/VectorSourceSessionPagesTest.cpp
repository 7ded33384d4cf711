#include "globe/vector/VectorSourceSession.h"

#include "VectorSourceSessionTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorPolygonPageReader.h"
#include "globe/vector/VectorRingAdmission.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Formats::Tests::createDataset;
using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureField;
using Vantrel::Formats::Tests::FixtureLayer;
using Access = VectorSourceSessionTestAccess;

constexpr int pointRows = 100;
constexpr int polygonRecords = 10;
constexpr int largePolygonPoints = 200'000;

QString ring(const QList<QPair<double, double>>& points)
{
    QStringList parts;
    for (const auto& [x, y] : points) {
        parts.append(QStringLiteral("%1 %2").arg(x, 0, 'g', 17).arg(y, 0, 'g', 17));
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// A triangle of 4 points with a square hole of 5.
QString holedPolygon(int i)
{
    const double x = -170.0 + 20.0 * i;
    const double y = -40.0 + 5.0 * i;
    return QStringLiteral("POLYGON(") + ring({{x, y}, {x + 10, y}, {x, y + 10}, {x, y}}) + QStringLiteral(", ")
        + ring({{x + 1, y + 1}, {x + 2, y + 1}, {x + 2, y + 2}, {x + 1, y + 2}, {x + 1, y + 1}})
        + QLatin1Char(')');
}

QString largePolygon(double centreX)
{
    QList<QPair<double, double>> points;
    points.reserve(largePolygonPoints);
    for (int k = 0; k + 1 < largePolygonPoints; ++k) {
        const double angle = 2.0 * M_PI * k / (largePolygonPoints - 1);
        points.append({centreX + std::cos(angle), std::sin(angle)});
    }
    points.append(points.front());
    return QStringLiteral("POLYGON(") + ring(points) + QLatin1Char(')');
}

bool sameRings(const std::vector<QList<Vec3>>& a, const std::vector<QList<Vec3>>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size()) {
            return false;
        }
        for (qsizetype k = 0; k < a[r].size(); ++k) {
            const Vec3& p = a[r].at(k);
            const Vec3& q = b[r].at(k);
            if (p.x != q.x || p.y != q.y || p.z != q.z) {
                return false;
            }
        }
    }
    return true;
}

class VectorSourceSessionPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        const QDir dir(s_folder->path());
        s_points = dir.filePath(QStringLiteral("points.gpkg"));
        s_polygons = dir.filePath(QStringLiteral("polygons.gpkg"));
        s_large = dir.filePath(QStringLiteral("large.gpkg"));
        s_mixed = dir.filePath(QStringLiteral("mixed.gpkg"));

        FixtureLayer points{QStringLiteral("points"), wkbPoint, 4326,
            {{QStringLiteral("a"), OFTInteger}, {QStringLiteral("b"), OFTString}, {QStringLiteral("c"), OFTReal}},
            {}, {}};
        for (int i = 0; i < pointRows; ++i) {
            points.features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(i * 0.1).arg(i * 0.05),
                {i, QStringLiteral("row %1").arg(i), i * 0.5}});
        }
        ASSERT_TRUE(createDataset(s_points, QStringLiteral("GPKG"), {points}));

        FixtureLayer polygons{
            QStringLiteral("polygons"), wkbPolygon, 4326, {{QStringLiteral("n"), OFTInteger}}, {}, {}};
        for (int i = 0; i < polygonRecords; ++i) {
            polygons.features.append(FixtureFeature{holedPolygon(i), {i}});
        }
        ASSERT_TRUE(createDataset(s_polygons, QStringLiteral("GPKG"), {polygons}));

        FixtureLayer large{QStringLiteral("large"), wkbPolygon, 4326, {}, {}, {}};
        large.features = {FixtureFeature{largePolygon(-20.0), {}}, FixtureFeature{largePolygon(20.0), {}}};
        ASSERT_TRUE(createDataset(s_large, QStringLiteral("GPKG"), {large}));

        FixtureLayer mixed{QStringLiteral("mixed"), wkbUnknown, 4326, {}, {}, {}};
        mixed.features = {FixtureFeature{QStringLiteral("POINT(1 2)"), {}},
            FixtureFeature{QStringLiteral("LINESTRING(0 0, 1 1, 2 0)"), {}}};
        ASSERT_TRUE(createDataset(s_mixed, QStringLiteral("GPKG"), {mixed}));
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static std::shared_ptr<VectorSourceSession> prepared(const QString& path)
    {
        auto session = Access::prepared(path);
        EXPECT_TRUE(session);
        return session;
    }

    static std::unique_ptr<QTemporaryDir> s_folder;
    static QString s_points;
    static QString s_polygons;
    static QString s_large;
    static QString s_mixed;
    std::atomic<bool> m_cancel{false};
    QString m_error;
};

std::unique_ptr<QTemporaryDir> VectorSourceSessionPagesTest::s_folder;
QString VectorSourceSessionPagesTest::s_points;
QString VectorSourceSessionPagesTest::s_polygons;
QString VectorSourceSessionPagesTest::s_large;
QString VectorSourceSessionPagesTest::s_mixed;

// Record ids of the prepared source in ascending order: the first `count`
// from position `first`.
QList<int> recordIds(const VectorSourceSession& session, int first, int count)
{
    const auto& source = *session.state->featureSource;
    QList<int> ids = source.query(source.extent());
    std::sort(ids.begin(), ids.end());
    return ids.mid(first, count);
}

TEST_F(VectorSourceSessionPagesTest, OrdinalPagesCheckTheirRangeBeforeTheLock)
{
    const auto session = prepared(s_points);
    ASSERT_TRUE(session);
    const struct {
        int offset;
        int count;
        int rows;
        const char* error;
    } cases[] = {
        {0, 0, 0, ""},
        {0, 10, 10, ""},
        {95, 5, 5, ""},
        {0, 1025, 0, "Invalid attribute page range."},
        {-1, 10, 0, "Invalid attribute page range."},
        {0, -1, 0, "Invalid attribute page range."},
        {95, 6, 0, "SDK ordinal attribute read failed; source may have changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << ", " << c.count);
        const auto page = session->readAttributeOrdinalPage(c.offset, c.count, {QStringLiteral("a")}, m_cancel, m_error);
        EXPECT_EQ(m_error, QString::fromUtf8(c.error));
        EXPECT_EQ(page.keys.size(), c.rows);
        EXPECT_EQ(page.rows.size(), c.rows);
        EXPECT_FALSE(page.hasMore);
    }
    const auto page = session->readAttributeOrdinalPage(10, 2, {QStringLiteral("b")}, m_cancel, m_error);
    ASSERT_EQ(page.keys.size(), 2);
    EXPECT_EQ(page.rows.value(page.keys.front()).value(QStringLiteral("b")).toString(), QStringLiteral("row 10"));
}

TEST_F(VectorSourceSessionPagesTest, AttributePagesReadUpTo1024Ids)
{
    const auto session = prepared(s_points);
    ASSERT_TRUE(session);
    QList<int> ids = recordIds(*session, 0, pointRows);
    ASSERT_EQ(ids.size(), pointRows);
    while (ids.size() < 1024) {
        ids.append(ids.at(ids.size() % pointRows));
    }
    const auto rows = session->readAttributePage(ids, {QStringLiteral("a")}, m_cancel, m_error);
    EXPECT_TRUE(m_error.isEmpty()) << m_error.toStdString();
    EXPECT_EQ(rows.size(), pointRows);
    EXPECT_EQ(rows.value(QString::number(ids.at(42))).value(QStringLiteral("a")).toInt(), 42);

    ids.append(ids.front());
    EXPECT_TRUE(session->readAttributePage(ids, {}, m_cancel, m_error).isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("Attribute page exceeds 1,024 records."));
    EXPECT_TRUE(session->readAttributePage({}, {}, m_cancel, m_error).isEmpty());
    EXPECT_TRUE(m_error.isEmpty());
}

TEST_F(VectorSourceSessionPagesTest, UnpreparedSessionsAskForCoverageFirst)
{
    const auto session = Access::opened(s_points);
    ASSERT_TRUE(session);
    session->readAttributeOrdinalPage(0, 1, {}, m_cancel, m_error);
    EXPECT_EQ(m_error, QStringLiteral("Load source coverage before requesting attributes."));
    session->readAttributePage({0}, {}, m_cancel, m_error);
    EXPECT_EQ(m_error, QStringLiteral("Load source coverage before requesting attributes."));
    session->readPolygonPage({}, m_cancel, m_error);
    EXPECT_EQ(m_error, QStringLiteral("Source geometry is not prepared."));
    EXPECT_EQ(session->resolveProviderRow(0, m_cancel, m_error), -1);
    EXPECT_EQ(m_error, QStringLiteral("Source geometry is not prepared."));
    const auto page = session->readProviderAttributePage(0, 2, {}, m_cancel, m_error, false);
    EXPECT_TRUE(m_error.isEmpty()) << "provider pages need only the dataset";
    EXPECT_EQ(page.keys.size(), 2);
}

TEST_F(VectorSourceSessionPagesTest, ARaisedFlagRefusesEveryPage)
{
    const auto session = prepared(s_points);
    ASSERT_TRUE(session);
    m_cancel = true;
    EXPECT_TRUE(session->readAttributeOrdinalPage(0, 1, {}, m_cancel, m_error).keys.isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("Operation cancelled."));
    EXPECT_TRUE(session->readAttributePage({0}, {}, m_cancel, m_error).isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("Operation cancelled."));
    EXPECT_TRUE(session->readPolygonPage({0}, m_cancel, m_error).empty());
    EXPECT_EQ(m_error, QStringLiteral("Operation cancelled."));
    EXPECT_TRUE(session->readProviderAttributePage(0, 1, {}, m_cancel, m_error, false).keys.isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("Operation cancelled."));
    EXPECT_EQ(session->resolveProviderRow(-1, m_cancel, m_error), -1);
    EXPECT_EQ(m_error, QStringLiteral("Operation cancelled.")) << "the flag is tested first";
    EXPECT_EQ(session->state->activeCancel, nullptr);
}

TEST_F(VectorSourceSessionPagesTest, CancelRaisedDuringTheReadEndsItAndTheSessionGoesOn)
{
    std::atomic<bool> cancel{false};
    std::atomic<int> queries{0};
    const auto session = Access::prepared(s_points, 0, 4326, [&] {
        if (++queries == 20) {
            cancel = true; // on the reading thread, mid-read
        }
    });
    ASSERT_TRUE(session);
    queries = 0;
    const auto rows = session->readAttributePage(recordIds(*session, 0, pointRows), {}, cancel, m_error);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("Operation cancelled."));
    EXPECT_EQ(session->state->activeCancel, nullptr);

    cancel = false;
    queries = -1000000;
    const auto again = session->readAttributePage(recordIds(*session, 0, pointRows), {}, cancel, m_error);
    EXPECT_TRUE(m_error.isEmpty()) << m_error.toStdString();
    EXPECT_EQ(again.size(), pointRows);
}

TEST_F(VectorSourceSessionPagesTest, ProviderPagesCountRowsFromTheirOffset)
{
    const auto session = prepared(s_points);
    ASSERT_TRUE(session);
    const QList<QString> keys{
        QStringLiteral("source-row:40"), QStringLiteral("source-row:41"), QStringLiteral("source-row:42")};
    auto page = session->readProviderAttributePage(40, 3, {QStringLiteral("a")}, m_cancel, m_error, false);
    EXPECT_TRUE(m_error.isEmpty());
    EXPECT_EQ(page.keys, keys);
    EXPECT_FALSE(page.hasMore);
    EXPECT_EQ(page.rows.value(QStringLiteral("source-row:41")).value(QStringLiteral("a")).toInt(), 41);

    page = session->readProviderAttributePage(40, 3, {}, m_cancel, m_error, true);
    EXPECT_EQ(page.keys, keys);
    EXPECT_EQ(page.rows.size(), 3);
    EXPECT_TRUE(page.hasMore);

    page = session->readProviderAttributePage(98, 3, {}, m_cancel, m_error, true);
    EXPECT_TRUE(m_error.isEmpty());
    EXPECT_EQ(page.keys, (QList<QString>{QStringLiteral("source-row:98"), QStringLiteral("source-row:99")}));
    EXPECT_FALSE(page.hasMore);

    page = session->readProviderAttributePage(98, 3, {}, m_cancel, m_error, false);
    EXPECT_TRUE(page.keys.isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("SDK provider attribute page failed; source may have changed."));

    EXPECT_TRUE(session->readProviderAttributePage(0, 1024, {}, m_cancel, m_error, true).keys.isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("Invalid provider page size."));
    EXPECT_TRUE(session->readProviderAttributePage(0, -1, {}, m_cancel, m_error, false).keys.isEmpty());
    EXPECT_EQ(m_error, QStringLiteral("Invalid provider page size."));
    page = session->readProviderAttributePage(0, 1024, {}, m_cancel, m_error, false);
    EXPECT_NE(m_error, QStringLiteral("Invalid provider page size.")) << "accepted without look-ahead";
}

TEST_F(VectorSourceSessionPagesTest, ProviderRowsResolveThroughTheFeatureFoundThereNow)
{
    const auto session = prepared(s_points);
    ASSERT_TRUE(session);
    const int record = session->resolveProviderRow(3, m_cancel, m_error);
    EXPECT_TRUE(m_error.isEmpty()) << m_error.toStdString();
    EXPECT_EQ(session->state->featureSource->attributes(record).value(QStringLiteral("a")).toInt(), 3);
    EXPECT_EQ(session->resolveProviderRow(-1, m_cancel, m_error), -1);
    EXPECT_EQ(m_error, QStringLiteral("Invalid provider row."));
    EXPECT_EQ(session->resolveProviderRow(500, m_cancel, m_error), -1);
    EXPECT_EQ(m_error, QStringLiteral("Provider row no longer exists."));
    EXPECT_EQ(session->state->activeCancel, nullptr);
}

// A shapefile's record table remembers the feature at each row; once the file
// is rewritten so that the row holds another feature, no record matches it.
TEST_F(VectorSourceSessionPagesTest, ProviderRowHoldingAnotherFeatureMatchesNoRecord)
{
    const QString path = QDir(s_folder->path()).filePath(QStringLiteral("moved.shp"));
    FixtureLayer points{QStringLiteral("moved"), wkbPoint, 4326, {{QStringLiteral("a"), OFTInteger}}, {}, {}};
    for (int i = 0; i < 5; ++i) {
        points.features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(i).arg(i), {i}});
    }
    ASSERT_TRUE(createDataset(path, QStringLiteral("ESRI Shapefile"), {points}));
    const auto session = prepared(path);
    ASSERT_TRUE(session);
    ASSERT_GE(session->resolveProviderRow(3, m_cancel, m_error), 0) << m_error.toStdString();

    GDALDatasetH writer = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(OGR_L_DeleteFeature(GDALDatasetGetLayer(writer, 0), 0), OGRERR_NONE);
    GDALClose(writer);

    EXPECT_LT(session->resolveProviderRow(0, m_cancel, m_error), 0);
    EXPECT_EQ(m_error, QStringLiteral("Provider row has no matching prepared geometry."));
}

TEST_F(VectorSourceSessionPagesTest, PolygonPagesCheckTheirIds)
{
    const auto session = prepared(s_polygons);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->readPolygonPage({}, m_cancel, m_error).empty());
    EXPECT_TRUE(m_error.isEmpty());

    const QList<int> ids = recordIds(*session, 0, polygonRecords);
    ASSERT_EQ(ids.size(), polygonRecords);
    const auto one = session->readPolygonPage({ids[7], ids[7]}, m_cancel, m_error);
    EXPECT_TRUE(m_error.isEmpty()) << m_error.toStdString();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front().key, QString::number(ids[7]));
    EXPECT_FALSE(one.front().deferred);

    EXPECT_TRUE(session->readPolygonPage({1, -2}, m_cancel, m_error).empty());
    EXPECT_EQ(m_error, QStringLiteral("Invalid polygon record ID."));

    QList<int> many;
    for (int i = 0; i < 256; ++i) {
        many.append(ids[i % polygonRecords]);
    }
    EXPECT_EQ(session->readPolygonPage(many, m_cancel, m_error).size(), std::size_t(polygonRecords));
    EXPECT_TRUE(m_error.isEmpty());
    many.append(ids[0]);
    EXPECT_TRUE(session->readPolygonPage(many, m_cancel, m_error).empty());
    EXPECT_EQ(m_error, QStringLiteral("Polygon page exceeds 256 records."));

    EXPECT_TRUE(session->readPolygonPage({ids[3], ids.last() + 5}, m_cancel, m_error).empty());
    EXPECT_EQ(m_error, QStringLiteral("Polygon source read incomplete or changed."));
}

TEST_F(VectorSourceSessionPagesTest, PolygonRingsAreOgrsCoordinatesAsUnitVectors)
{
    const auto session = prepared(s_polygons);
    ASSERT_TRUE(session);
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t before = root->state->used.load();
    auto polygons = session->readPolygonPage(recordIds(*session, 0, polygonRecords), m_cancel, m_error);
    ASSERT_EQ(polygons.size(), std::size_t(polygonRecords)) << m_error.toStdString();
    EXPECT_EQ(root->state->used.load(), before + polygonRecords * (64 * (2 + 3) + 24 * 9));

    GDALDatasetH dataset = GDALOpenEx(s_polygons.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(dataset, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    for (const VectorPolygon& polygon : polygons) {
        const auto attributes = session->state->featureSource->attributes(polygon.key.toInt());
        const int n = attributes.value(QStringLiteral("n")).toInt();
        OGR_L_SetAttributeFilter(layer, QStringLiteral("n = %1").arg(n).toUtf8().constData());
        OGR_L_ResetReading(layer);
        OGRFeatureH feature = OGR_L_GetNextFeature(layer);
        ASSERT_NE(feature, nullptr);
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        ASSERT_EQ(polygon.rings.size(), std::size_t(OGR_G_GetGeometryCount(geometry)));
        ASSERT_EQ(polygon.admissions.size(), 1u);
        ASSERT_EQ(polygon.rings.size(), 2u);
        EXPECT_EQ(polygon.rings[0].size(), 4);
        EXPECT_EQ(polygon.rings[1].size(), 5);
        for (int r = 0; r < OGR_G_GetGeometryCount(geometry); ++r) {
            OGRGeometryH ogrRing = OGR_G_GetGeometryRef(geometry, r);
            ASSERT_EQ(polygon.rings[r].size(), OGR_G_GetPointCount(ogrRing));
            EXPECT_EQ(polygon.rings[r].constData(), polygon.admissions.front()->rings[r].constData())
                << "the polygon shares the admission's storage";
            for (int k = 0; k < OGR_G_GetPointCount(ogrRing); ++k) {
                const Vec3 expected = unitVector(OGR_G_GetX(ogrRing, k), OGR_G_GetY(ogrRing, k));
                const Vec3 actual = polygon.rings[r].at(k);
                EXPECT_NEAR(actual.x, expected.x, 1e-12);
                EXPECT_NEAR(actual.y, expected.y, 1e-12);
                EXPECT_NEAR(actual.z, expected.z, 1e-12);
            }
        }
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    polygons.clear();
    EXPECT_EQ(root->state->used.load(), before);
}

TEST_F(VectorSourceSessionPagesTest, APageOfTooManyPointsIsRefusedWithEveryLeaseBack)
{
    const auto session = prepared(s_large);
    ASSERT_TRUE(session);
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t before = root->state->used.load();
    const QList<int> ids = recordIds(*session, 0, 2);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(session->readPolygonPage({ids[0]}, m_cancel, m_error).size(), 1u);
    EXPECT_TRUE(m_error.isEmpty()) << m_error.toStdString();
    EXPECT_TRUE(session->readPolygonPage(ids, m_cancel, m_error).empty());
    EXPECT_EQ(m_error, QStringLiteral("Polygon page coordinate budget exceeded."));
    EXPECT_EQ(root->state->used.load(), before);
    EXPECT_EQ(session->state->activeCancel, nullptr);
}

TEST_F(VectorSourceSessionPagesTest, OnlyOriginalPolygonsAreRead)
{
    const auto session = prepared(s_mixed);
    ASSERT_TRUE(session);
    const QList<int> ids = recordIds(*session, 0, 2);
    ASSERT_EQ(ids.size(), 2);
    for (const int id : ids) {
        EXPECT_TRUE(session->readPolygonPage({id}, m_cancel, m_error).empty());
        EXPECT_EQ(m_error, QStringLiteral("Requested record is not an original polygon."));
    }
}

// Rings given by part starts; no source produces an empty ring, so the
// reader gets the geometry directly.
TEST(VectorPolygonPageReaderTest, RingOffsetsSplitThePoints)
{
    using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
    using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
    const auto wgs84 = CoordinateSystemFactory::fromEpsg(4326);
    const CoordinateTransformer identity(*wgs84, *wgs84);
    Vantrel::Viewer::FeatureSources::GisFeatureGeometry geometry;
    geometry.shapeType = Vantrel::Core::Shapes::GisShapeType::Polygon;
    for (int k = 0; k < 9; ++k) {
        geometry.points.append(Vantrel::Core::Shapes::GisShapePoint(k, k * 0.5));
    }
    const std::atomic<bool> cancel{false};
    const struct {
        QList<int> starts;
        QList<int> sizes;
        const char* error;
    } cases[] = {
        {{0, 4}, {4, 5}, ""},
        {{}, {9}, ""},
        {{0, 4, 4}, {}, "Invalid polygon ring."},
        {{0, 10}, {}, "Invalid polygon ring."},
        {{-1}, {}, "Invalid polygon ring."},
    };
    for (const auto& c : cases) {
        geometry.partStarts = c.starts;
        QSet<int> pending{5};
        std::vector<VectorPolygon> polygons;
        VectorPolygonPageReader reader(identity, cancel, pending, polygons);
        QString error;
        try {
            reader.read(5, geometry);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        if (*c.error == '\0') {
            ASSERT_EQ(polygons.size(), 1u);
            ASSERT_EQ(polygons.front().rings.size(), std::size_t(c.sizes.size()));
            for (qsizetype i = 0; i < c.sizes.size(); ++i) {
                EXPECT_EQ(polygons.front().rings[i].size(), c.sizes[i]);
            }
        }
    }
}

TEST(VectorPolygonPageReaderTest, UnrequestedRecordsAndBudgetOverrunsThrow)
{
    using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
    using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
    const auto wgs84 = CoordinateSystemFactory::fromEpsg(4326);
    const CoordinateTransformer identity(*wgs84, *wgs84);
    Vantrel::Viewer::FeatureSources::GisFeatureGeometry geometry;
    geometry.shapeType = Vantrel::Core::Shapes::GisShapeType::Polygon;
    geometry.points = QList<Vantrel::Core::Shapes::GisShapePoint>(4, Vantrel::Core::Shapes::GisShapePoint(1, 1));
    const std::atomic<bool> cancel{false};
    QSet<int> pending{1};
    std::vector<VectorPolygon> polygons;
    VectorPolygonPageReader reader(identity, cancel, pending, polygons);
    EXPECT_THROW(reader.read(2, geometry), std::runtime_error);
    EXPECT_TRUE(reader.read(1, geometry));
    EXPECT_THROW(reader.read(1, geometry), std::runtime_error) << "each record once";

    QSet<int> big{1};
    std::vector<VectorPolygon> out;
    VectorPolygonPageReader overrun(identity, cancel, big, out);
    geometry.points = QList<Vantrel::Core::Shapes::GisShapePoint>(
        VectorPolygonPageReader::maxPagePoints + 1, Vantrel::Core::Shapes::GisShapePoint(1, 1));
    EXPECT_THROW(overrun.read(1, geometry), VectorBudgetExceeded);
}

TEST_F(VectorSourceSessionPagesTest, LimitSettersActOnTheCaches)
{
    const auto session = std::make_shared<VectorSourceSession>(nullptr);
    VectorSourceSession::State& state = *session->state;
    session->setCellCacheLimits(1000, 0);
    EXPECT_EQ(state.cellRecordIds.cache.counters().entryLimit, 0u);
    EXPECT_EQ(state.requestRecordIds.cache.counters().entryLimit, 0u);
    EXPECT_FALSE(state.requestRecordIds.cache.put(QStringLiteral("k"), std::make_shared<const std::vector<int>>(), 1));
    session->setCellCacheLimits(2000, 5);
    EXPECT_EQ(state.cellRecordIds.cache.counters().byteLimit, 2000u);
    EXPECT_EQ(state.cellRecordIds.cache.counters().entryLimit, 5u);
    EXPECT_EQ(state.requestRecordIds.cache.counters().byteLimit, 2000u);
    EXPECT_EQ(state.requestRecordIds.cache.counters().entryLimit, 1u);

    ASSERT_TRUE(state.sourceFeatures.cache.put(1, std::make_shared<const VectorSourceFeature>(), 100));
    ASSERT_TRUE(state.sourceFeatures.cache.put(2, std::make_shared<const VectorSourceFeature>(), 100));
    session->setSourceCacheLimit(-5);
    const CacheCounters source = state.sourceFeatures.cache.counters();
    EXPECT_EQ(source.byteLimit, 0u);
    EXPECT_EQ(source.entries, 0u);
    EXPECT_EQ(source.evictions, 2u);
    EXPECT_EQ(source.entryLimit, VectorSourceFeatureCache::unlimited);
    session->setPreparedCacheLimit(-5);
    EXPECT_EQ(state.preparedFeatures.cache.counters().byteLimit, 0u);
    session->setPreparedCacheLimit(4096);
    EXPECT_EQ(state.preparedFeatures.cache.counters().byteLimit, 4096u);
}

TEST_F(VectorSourceSessionPagesTest, SnapshotReadsTheCachesTheFeatureSourceAndTheSharedBudget)
{
    const auto session = prepared(s_points);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->sdkOpenCount(), 1u);
    EXPECT_EQ(session->denseAttributeRecordCount(), -1);
    session->state->denseRecordCount = 77;
    EXPECT_EQ(session->denseAttributeRecordCount(), 77);

    VectorSourceSession::State& state = *session->state;
    ASSERT_TRUE(state.cellRecordIds.cache.put(QStringLiteral("c"), std::make_shared<const std::vector<int>>(3, 1), 300));
    state.cellRecordIds.cache.get(QStringLiteral("c"), state.cellRecordIds.hits, state.cellRecordIds.misses);
    state.cellRecordIds.cache.get(QStringLiteral("x"), state.cellRecordIds.hits, state.cellRecordIds.misses);
    ASSERT_TRUE(state.sourceFeatures.cache.put(4, std::make_shared<const VectorSourceFeature>(), 500));
    state.sourceFeatures.hits = 3;
    state.preparedFeatures.misses = 2;
    state.pageReads = 9;
    ASSERT_EQ(session->readAttributePage(recordIds(*session, 0, 10), {}, m_cancel, m_error).size(), 10);

    const auto snapshot = session->cacheSnapshot();
    EXPECT_EQ(snapshot.cellCache.bytes, 300u);
    EXPECT_EQ(snapshot.cellCache.entries, 1u);
    EXPECT_EQ(snapshot.cellCache.hits, 1u);
    EXPECT_EQ(snapshot.cellCache.misses, 1u);
    EXPECT_EQ(snapshot.cellCache.byteLimit, 8388608u);
    EXPECT_EQ(snapshot.requestCache.entryLimit, 1u);
    EXPECT_EQ(snapshot.sourceHits, 3u);
    EXPECT_EQ(snapshot.sourceBytes, 500u);
    EXPECT_EQ(snapshot.sourceEntries, 1u);
    EXPECT_EQ(snapshot.sourceByteLimit, 33554432u);
    EXPECT_EQ(snapshot.preparedMisses, 2u);
    EXPECT_EQ(snapshot.preparedByteLimit, 67108864u);
    EXPECT_EQ(snapshot.preparedEntries, 0u);
    const auto batch = state.featureSource->batchReadSnapshot();
    EXPECT_EQ(snapshot.batchReads[0], batch.featuresRead);
    EXPECT_EQ(snapshot.batchReads[1], batch.seeks);
    EXPECT_EQ(snapshot.batchReads[2], batch.rewinds);
    EXPECT_EQ(snapshot.geometryCostLimit, std::uint32_t(state.featureSource->geometryCacheSnapshot().maxCost));
    const auto& budget = *VectorSourceCacheBudget::shared()->state;
    EXPECT_EQ(snapshot.budgetLimit, budget.limit);
    EXPECT_EQ(snapshot.budgetUsed, budget.used.load());
    EXPECT_EQ(snapshot.budgetDenied, budget.denied.load());
    EXPECT_GE(snapshot.budgetPeak, snapshot.budgetUsed);
    EXPECT_EQ(snapshot.pageReads, 9u);

    const auto bare = std::make_shared<VectorSourceSession>(nullptr)->cacheSnapshot();
    EXPECT_EQ(bare.geometryHits, 0u);
    EXPECT_EQ(bare.batchReads[0] + bare.batchReads[1] + bare.batchReads[2], 0u);
}

TEST_F(VectorSourceSessionPagesTest, ConcurrentPagesAnswerAsTheyDoAlone)
{
    const auto session = prepared(s_polygons);
    ASSERT_TRUE(session);
    const QList<int> ids = recordIds(*session, 0, polygonRecords);
    const auto expectedRows = session->readAttributePage(ids, {}, m_cancel, m_error);
    const auto expectedOrdinal = session->readAttributeOrdinalPage(2, 5, {}, m_cancel, m_error);
    const auto expectedProvider = session->readProviderAttributePage(1, 4, {}, m_cancel, m_error, true);
    const auto expectedPolygons = session->readPolygonPage(ids, m_cancel, m_error);
    ASSERT_EQ(expectedPolygons.size(), std::size_t(polygonRecords));

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const std::atomic<bool> never{false};
            QString error;
            for (int round = 0; !stop.load() && round < 400; ++round) {
                bool same = true;
                switch ((round + t) % 4) {
                case 0:
                    same = session->readAttributePage(ids, {}, never, error) == expectedRows;
                    break;
                case 1: {
                    const auto page = session->readAttributeOrdinalPage(2, 5, {}, never, error);
                    same = page.keys == expectedOrdinal.keys && page.rows == expectedOrdinal.rows;
                    break;
                }
                case 2: {
                    const auto page = session->readProviderAttributePage(1, 4, {}, never, error, true);
                    same = page.keys == expectedProvider.keys && page.rows == expectedProvider.rows
                        && page.hasMore == expectedProvider.hasMore;
                    break;
                }
                default: {
                    const auto polygons = session->readPolygonPage(ids, never, error);
                    same = polygons.size() == expectedPolygons.size();
                    for (std::size_t i = 0; same && i < polygons.size(); ++i) {
                        same = polygons[i].key == expectedPolygons[i].key
                            && sameRings(polygons[i].rings, expectedPolygons[i].rings);
                    }
                }
                }
                if (!same || !error.isEmpty()) {
                    ++mismatches;
                }
            }
        });
    }
    std::thread setter([&] {
        for (int round = 0; round < 200; ++round) {
            session->setCellCacheLimits(1000 + round, round % 3);
            session->setPreparedCacheLimit(round);
            session->setSourceCacheLimit(round * 10);
            (void)session->cacheSnapshot();
        }
    });
    setter.join();
    for (std::thread& reader : readers) {
        reader.join();
    }
    stop = true;
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
