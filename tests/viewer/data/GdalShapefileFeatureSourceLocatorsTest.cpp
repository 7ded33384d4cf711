#include "viewer/data/GdalShapefileFeatureSource.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"
#include "tests/viewer/data/LocatorTestSupport.h"

#include <QDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Formats::Tests::FixtureFeature;
using Formats::Tests::FixtureLayer;
using Access = GdalShapefileFeatureSourceTestAccess;
using State = SpatialIndexPreparationState;

class GdalShapefileFeatureSourceLocatorsTest : public Formats::Tests::TemporaryFolderTest {
protected:
    static std::unique_ptr<GdalShapefileFeatureSource> makeSource(const QString& path, SpatialIndexType type,
                                                                  bool useSpatialIndex, int layerIndex = -1,
                                                                  std::function<bool()> cancel = {})
    {
        return std::make_unique<GdalShapefileFeatureSource>(path, type, useSpatialIndex, nullptr, nullptr,
                                                            std::move(cancel), layerIndex);
    }

    // Two layers: three polygons, then two points.
    QString writeTwoLayerPackage()
    {
        const QString gpkg = path(QStringLiteral("two.gpkg"));
        FixtureLayer polygons{QStringLiteral("parcels"), wkbPolygon, 4326, {}, {}, {}};
        for (int i = 0; i < 3; ++i) {
            polygons.features.append(FixtureFeature{
                QStringLiteral("POLYGON ((%1 0, %2 0, %2 1, %1 1, %1 0))").arg(i * 2).arg(i * 2 + 1), {}});
        }
        FixtureLayer points{QStringLiteral("wells"), wkbPoint, 4326, {}, {}, {}};
        points.features.append(FixtureFeature{QStringLiteral("POINT (10 10)"), {}});
        points.features.append(FixtureFeature{QStringLiteral("POINT (-3 4)"), {}});
        EXPECT_TRUE(Formats::Tests::createDataset(gpkg, QStringLiteral("GPKG"), {polygons, points}));
        return gpkg;
    }
};

TEST_F(GdalShapefileFeatureSourceLocatorsTest, DecidesWhichDatasetsNeedTheTable)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeLineShapefile(shp, {QStringLiteral("LINESTRING (0 0, 1 1)")}));
    const QString gpkg = writeTwoLayerPackage();
    const QString mixed = path(QStringLiteral("mixed.geojson"));
    ASSERT_TRUE(Formats::Tests::writeTextFile(
        mixed, R"({"type":"FeatureCollection","features":[
            {"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,2]}},
            {"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}}]})"));
    const QString csv = path(QStringLiteral("points.csv"));
    ASSERT_TRUE(Tests::writeCsvOfSize(csv, 10));

    const struct {
        const char* name;
        QString path;
        int layerIndex;
        bool expected;
    } cases[] = {
        {"single line layer", shp, -1, false},
        {"all layers of two", gpkg, -1, true},
        {"one chosen layer", gpkg, 1, false},
        {"mixed geometry types", mixed, -1, true},
        {"csv", csv, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = makeSource(c.path, SpatialIndexType::Linear, false, c.layerIndex);
        EXPECT_EQ(Access::useFeatureLocatorTableForDataset(*source), c.expected);
    }
    // FIDs an int cannot hold cannot be record ids: the table numbers them.
    for (const auto& set : Formats::Tests::wideFidSets()) {
        SCOPED_TRACE(set.name);
        const QString wide = path(QString::fromUtf8(set.name) + QStringLiteral(".gpkg"));
        ASSERT_TRUE(Formats::Tests::createDataset(wide, QStringLiteral("GPKG"),
                                                  {Formats::Tests::numberedPoints(set.fids)}));
        EXPECT_TRUE(Access::useFeatureLocatorTableForDataset(*makeSource(wide, SpatialIndexType::Linear, false)));
    }
}

TEST_F(GdalShapefileFeatureSourceLocatorsTest, FeaturesWithoutGeometryGetNoRowButCountInSequence)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    QList<QString> wkts;
    for (int i = 0; i < 10; ++i) {
        const bool missing = i == 2 || i == 5 || i == 9;
        wkts.append(missing ? QString() : QStringLiteral("LINESTRING (%1 0, %1 1)").arg(i));
    }
    ASSERT_TRUE(Tests::writeLineShapefile(shp, wkts));

    const auto source = makeSource(shp, SpatialIndexType::Linear, true);
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->usesFeatureLocatorTable());
    const QList<FeatureLocator>& rows = Access::locators(*source);
    ASSERT_EQ(rows.size(), 7);
    const QList<int> sequences{0, 1, 3, 4, 6, 7, 8};
    for (int row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rows[row].layerIndex, 0);
        EXPECT_EQ(rows[row].sequence, sequences[row]);
        EXPECT_EQ(rows[row].fid, sequences[row]);
        EXPECT_EQ(rows[row].shapeType, GisShapeType::Polyline);
        EXPECT_DOUBLE_EQ(rows[row].extent.xMin(), sequences[row]);
        EXPECT_DOUBLE_EQ(rows[row].extent.yMax(), 1.0);
    }
    EXPECT_EQ(source->featureCount(), 7);
    EXPECT_EQ(source->denseRecordCount(), 7);
    EXPECT_EQ(source->shapeType(), GisShapeType::Polyline);
    EXPECT_DOUBLE_EQ(source->extent().xMin(), 0.0);
    EXPECT_DOUBLE_EQ(source->extent().xMax(), 8.0);
}

TEST_F(GdalShapefileFeatureSourceLocatorsTest, MultiLayerDatasetListsEveryLayer)
{
    const QString gpkg = writeTwoLayerPackage();
    const auto source = makeSource(gpkg, SpatialIndexType::RTree, false);
    ASSERT_TRUE(source->open());
    const QList<FeatureLocator>& rows = Access::locators(*source);
    ASSERT_EQ(rows.size(), 5);
    const int layers[] = {0, 0, 0, 1, 1};
    const int sequences[] = {0, 1, 2, 0, 1};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(rows[row].layerIndex, layers[row]);
        EXPECT_EQ(rows[row].sequence, sequences[row]);
    }
    EXPECT_EQ(rows[3].shapeType, GisShapeType::Point);
    EXPECT_EQ(source->featureCount(), 5);
    // The first typed row gives the source its type.
    EXPECT_EQ(source->shapeType(), GisShapeType::Polygon);
    EXPECT_DOUBLE_EQ(source->extent().xMin(), -3.0);
    EXPECT_DOUBLE_EQ(source->extent().yMax(), 10.0);
    // GeoPackage has no run-time index and is not cached.
    EXPECT_FALSE(source->isSpatialIndexReady());
    EXPECT_FALSE(Access::cacheLocatorGeometry(*source));
}

// A file GDAL cannot read to the end (a .shp cut mid-record, a line of a
// GeoJSON sequence cut short, a blob a GeoPackage cannot decode) gives the
// records GDAL reads, and the open says what GDAL said first. No cache is
// kept of such a read, so the next open meets the damage and says so again.
TEST_F(GdalShapefileFeatureSourceLocatorsTest, DamagedFilesSayWhyAtEveryOpen)
{
    const QString shp = path(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 40, 50));
    ASSERT_TRUE(Tests::cutShapefileMidRecord(shp, 2000, 1000));

    const QString sequence = path(QStringLiteral("points.geojsonseq"));
    QByteArray lines;
    for (int i = 0; i < 10; ++i) {
        QByteArray line = QStringLiteral(R"({"type":"Feature","properties":{"id":%1},)"
                                         R"("geometry":{"type":"Point","coordinates":[%1,%1]}})")
                              .arg(i)
                              .toUtf8();
        if (i == 4)
            line.truncate(40);
        lines += line + '\n';
    }
    ASSERT_TRUE(Formats::Tests::writeTextFile(sequence, lines));

    const QString gpkg = writeTwoLayerPackage();
    {
        GDALDatasetUniquePtr dataset(GDALDataset::Open(gpkg.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
        ASSERT_TRUE(dataset);
        CPLErrorReset();
        dataset->ExecuteSQL("UPDATE parcels SET geom = substr(geom, 1, 30) WHERE fid = 2", nullptr, nullptr);
        ASSERT_EQ(CPLGetLastErrorType(), CE_None) << CPLGetLastErrorMsg();
    }

    const struct {
        const char* name;
        QString path;
        int rows;
        const char* error;
    } cases[] = {
        {"cut shapefile", shp, 1000, "Error in fread()"},
        {"cut line", sequence, 9, "JSON parsing error"},
        {"undecodable blob", gpkg, 4, "Unable to read geometry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tests::GdalReadOutcome gdal = Tests::readWithGdal(c.path);
        ASSERT_EQ(gdal.withGeometry, c.rows);
        ASSERT_TRUE(gdal.firstError.startsWith(QLatin1String(c.error))) << gdal.firstError.toStdString();
        for (int open = 1; open <= 2; ++open) {
            SCOPED_TRACE(open);
            const auto source = makeSource(c.path, SpatialIndexType::RTree, true);
            ASSERT_TRUE(source->open());
            EXPECT_EQ(source->featureCount(), c.rows);
            const GdalShapefileFeatureSource::ReadFailure failure = source->readFailure();
            EXPECT_EQ(failure.atOpen, gdal.firstError);
            EXPECT_EQ(failure.message, gdal.firstError);
            EXPECT_EQ(failure.count, 1u);
            EXPECT_TRUE(QDir(m_dir.path()).entryList({QStringLiteral("*.pgidx")}).isEmpty());
        }
    }
}

TEST_F(GdalShapefileFeatureSourceLocatorsTest, GeometryCachingFollowsSizeAndLayerLimits)
{
    const QString smallCsv = path(QStringLiteral("small.csv"));
    const QString largeCsv = path(QStringLiteral("large.csv"));
    ASSERT_TRUE(Tests::writeCsvOfSize(smallCsv, 10LL << 20));
    ASSERT_TRUE(Tests::writeCsvOfSize(largeCsv, 40LL << 20));
    const QString osm = path(QStringLiteral("town.osm"));
    ASSERT_TRUE(Tests::writeSmallOsm(osm));
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeLineShapefile(shp, {QStringLiteral("LINESTRING (0 0, 1 1)")}));

    const struct {
        const char* name;
        QString path;
        SpatialIndexType type;
        int layerIndex;
        bool expected;
    } cases[] = {
        {"csv of 10 MiB", smallCsv, SpatialIndexType::Linear, -1, true},
        {"csv of 40 MiB", largeCsv, SpatialIndexType::Linear, -1, false},
        {"osm points layer", osm, SpatialIndexType::RTree, 0, false},
        {"osm lines layer", osm, SpatialIndexType::RTree, 1, true},
        {"shapefile cached with an R-tree", shp, SpatialIndexType::RTree, -1, true},
        {"shapefile without a cache file", shp, SpatialIndexType::QuadTree, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = makeSource(c.path, c.type, true, c.layerIndex);
        EXPECT_EQ(Access::shouldCacheLocatorGeometry(*source), c.expected);
    }
}

TEST_F(GdalShapefileFeatureSourceLocatorsTest, CachedGeometriesArePaidForOrLeftOut)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeLineShapefile(
        shp, {QStringLiteral("LINESTRING (0 0, 1 1, 2 0)"), QStringLiteral("LINESTRING (5 5, 6 6)")}));

    Tests::AdmissionProbe granting;
    const auto cached = makeSource(shp, SpatialIndexType::Linear, true);
    cached->setGeometryCacheAdmission(granting.function());
    ASSERT_TRUE(cached->open());
    // Linear indexes have no cache file, so nothing is decoded at open.
    EXPECT_TRUE(granting.requests->isEmpty());

    const auto persisted = makeSource(shp, SpatialIndexType::RTree, true);
    persisted->setGeometryCacheAdmission(granting.function());
    ASSERT_TRUE(persisted->open());
    const QList<FeatureLocator>& rows = Access::locators(*persisted);
    ASSERT_EQ(rows.size(), 2);
    ASSERT_TRUE(rows[0].hasCachedGeometry);
    EXPECT_EQ(rows[0].geometry().points.size(), 3);
    EXPECT_EQ(rows[0].geometry().partStarts, QList<int>{0});
    EXPECT_EQ(rows[0].geometry().shapeType, GisShapeType::Polyline);
    EXPECT_TRUE(rows[0].geometry().memoryLease);
    ASSERT_EQ(granting.requests->size(), 2);
    const FeatureLocator& first = rows[0];
    EXPECT_EQ(granting.requests->at(0), 112ULL + 40ULL * quint64(first.geometry().points.capacity())
                                            + 4ULL * quint64(first.geometry().partStarts.capacity()));

    Tests::AdmissionProbe refusing(0);
    const auto refused = makeSource(shp, SpatialIndexType::RTree, true);
    refused->setGeometryCacheAdmission(refusing.function());
    ASSERT_TRUE(refused->open());
    ASSERT_EQ(Access::locators(*refused).size(), 2);
    for (const FeatureLocator& row : Access::locators(*refused)) {
        EXPECT_FALSE(row.hasCachedGeometry);
        EXPECT_TRUE(row.geometry().points.isEmpty());
        EXPECT_EQ(row.shapeType, GisShapeType::Polyline);
    }
}

TEST_F(GdalShapefileFeatureSourceLocatorsTest, PolygonRingsBecomeParts)
{
    const QString gpkg = path(QStringLiteral("holes.geojson"));
    ASSERT_TRUE(Formats::Tests::createDataset(
        gpkg, QStringLiteral("GeoJSON"),
        {FixtureLayer{QStringLiteral("holes"), wkbMultiPolygon, 4326, {}, {FixtureFeature{
             QStringLiteral("MULTIPOLYGON (((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2)),"
                            " ((20 20, 21 20, 21 21, 20 20)))"), {}}}, {}}}));
    const auto source = makeSource(gpkg, SpatialIndexType::RTree, true);
    ASSERT_TRUE(source->open());
    const QList<FeatureLocator> rows = Access::locators(*source);
    ASSERT_EQ(rows.size(), 1);
    const GisFeatureGeometry& geometry = rows[0].geometry();
    EXPECT_EQ(geometry.shapeType, GisShapeType::Polygon);
    EXPECT_EQ(geometry.partStarts, (QList<int>{0, 5, 9}));
    EXPECT_EQ(geometry.points.size(), 13);
    EXPECT_EQ(source->shapeType(), GisShapeType::Polygon);
}

TEST_F(GdalShapefileFeatureSourceLocatorsTest, ReservationIsAdmittedAndBounded)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeLineShapefile(shp, {QStringLiteral("LINESTRING (0 0, 1 1)")}));

    Tests::AdmissionProbe refusing(0);
    const auto refused = makeSource(shp, SpatialIndexType::Linear, true);
    refused->setLocatorAdmission(refusing.function());
    try {
        refused->open();
        ADD_FAILURE() << "open did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Shared CPU admission denied SDK locator table.");
    }
    EXPECT_FALSE(refused->isOpen());

    Tests::AdmissionProbe granting;
    const auto source = makeSource(shp, SpatialIndexType::Linear, true);
    source->setLocatorAdmission(granting.function());
    EXPECT_EQ(source->locatorPayloadBytes(), 0u);
    ASSERT_TRUE(source->open());
    ASSERT_EQ(granting.requests->size(), 1);
    EXPECT_EQ(granting.requests->at(0), sizeof(FeatureLocator));
    EXPECT_EQ(source->locatorPayloadBytes(),
              Access::builtLocatorCapacity(*source) * sizeof(FeatureLocator));

    // Room that already exists asks for nothing; impossible sizes throw.
    Access::reserveLocators(*source, 1);
    EXPECT_EQ(granting.requests->size(), 1);
    try {
        Access::reserveLocators(*source, std::numeric_limits<qint64>::max());
        ADD_FAILURE() << "no overflow";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "Locator capacity overflow.");
    }
}

TEST_F(GdalShapefileFeatureSourceLocatorsTest, CancelDuringTheBuildStopsBeforeTheNextFeature)
{
    const QString shp = path(QStringLiteral("roads.shp"));
    ASSERT_TRUE(Tests::writeManyLinesShapefile(shp, 50));
    bool building = false;
    int checksWhileBuilding = 0;
    GdalShapefileFeatureSource source(
        shp, SpatialIndexType::Linear, true, {}, [&](State state) { building = state == State::PreparingLocators; },
        [&] { return building && ++checksWhileBuilding > 10; }, -1);
    EXPECT_FALSE(source.open());
    EXPECT_EQ(source.spatialIndexState(), State::Cancelled);
    EXPECT_FALSE(source.isOpen());
    EXPECT_TRUE(Access::locators(source).isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
