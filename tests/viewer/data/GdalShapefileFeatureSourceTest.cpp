#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/foundation/logging/Logger.h"
#include "tests/formats/gdal/support/OgrInfo.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include <QDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_core.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;
using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Access = GdalShapefileFeatureSourceTestAccess;
using State = SpatialIndexPreparationState;
using Tests::CallbackLog;
using Tests::LogCapture;

class GdalShapefileFeatureSourceTest : public Formats::Tests::TemporaryFolderTest {
protected:
    std::unique_ptr<GdalShapefileFeatureSource> makeSource(const QString& path, bool useSpatialIndex = false,
                                                           std::function<bool()> cancel = {}, int layerIndex = -1)
    {
        return std::make_unique<GdalShapefileFeatureSource>(path, SpatialIndexType::Linear, useSpatialIndex,
                                                            m_callbacks.progress(), m_callbacks.states(),
                                                            std::move(cancel), layerIndex);
    }

    CallbackLog m_callbacks;
};

TEST_F(GdalShapefileFeatureSourceTest, ConstructionTouchesNothing)
{
    const auto source = makeSource(path(QStringLiteral("missing.shp")));
    EXPECT_FALSE(source->isOpen());
    EXPECT_EQ(source->path(), path(QStringLiteral("missing.shp")));
    EXPECT_EQ(source->spatialIndexState(), State::Idle);
    EXPECT_EQ(source->shapeType(), GisShapeType::None);
    EXPECT_TRUE(source->extent().isEmpty());
    EXPECT_EQ(source->featureCount(), 0);
    EXPECT_FALSE(source->usesFeatureLocatorTable());
    EXPECT_FALSE(source->isSpatialIndexReady());
    EXPECT_EQ(Access::datasetCount(*source), 0u);
    EXPECT_TRUE(m_callbacks.progressValues.isEmpty());
    EXPECT_TRUE(m_callbacks.stateValues.isEmpty());

    const auto cache = source->geometryCacheSnapshot();
    EXPECT_EQ(cache.hits, 0u);
    EXPECT_EQ(cache.misses, 0u);
    EXPECT_EQ(cache.stores, 0u);
    EXPECT_EQ(cache.entries, 0);
    EXPECT_EQ(cache.cost, 0);
    EXPECT_EQ(cache.maxCost, 250000);
    const auto batch = source->batchReadSnapshot();
    EXPECT_EQ(batch.featuresRead, 0u);
    EXPECT_EQ(batch.seeks, 0u);
    EXPECT_EQ(batch.rewinds, 0u);
}

TEST_F(GdalShapefileFeatureSourceTest, OpensShapefileWithoutIndexAsOgrinfoReportsIt)
{
    const QString shp = path(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 4, 3));
    const Formats::Tests::OgrInfoLayer reference = Formats::Tests::runOgrInfo(shp);
    ASSERT_TRUE(reference.ok);
    ASSERT_TRUE(reference.hasExtent);

    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());

    EXPECT_EQ(m_callbacks.stateValues, (QList<State>{State::Loading, State::Ready}));
    EXPECT_EQ(m_callbacks.progressValues, (QList<int>{0, 100}));
    EXPECT_TRUE(source->isOpen());
    EXPECT_EQ(source->spatialIndexState(), State::Ready);
    EXPECT_EQ(source->featureCount(), reference.featureCount);
    EXPECT_EQ(source->featureCount(), 12);
    EXPECT_EQ(source->shapeType(), GisShapeType::Polygon);
    EXPECT_DOUBLE_EQ(source->extent().xMin(), reference.extent[0]);
    EXPECT_DOUBLE_EQ(source->extent().yMin(), reference.extent[1]);
    EXPECT_DOUBLE_EQ(source->extent().xMax(), reference.extent[2]);
    EXPECT_DOUBLE_EQ(source->extent().yMax(), reference.extent[3]);
    EXPECT_FALSE(source->usesFeatureLocatorTable());
    EXPECT_EQ(source->denseRecordCount(), -1);
    EXPECT_FALSE(source->isSpatialIndexReady());
    EXPECT_EQ(Access::datasetCount(*source), 1u);
}

TEST_F(GdalShapefileFeatureSourceTest, ReopenStartsOverAndReleaseResetsEverything)
{
    const QString shp = path(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 2, 2));
    const auto source = makeSource(shp);
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->open());
    EXPECT_EQ(m_callbacks.stateValues, (QList<State>{State::Loading, State::Ready, State::Loading, State::Ready}));
    EXPECT_EQ(source->featureCount(), 4);

    source->releaseResources();
    EXPECT_FALSE(source->isOpen());
    // The close itself is silent.
    EXPECT_EQ(m_callbacks.stateValues.size(), 4);
    EXPECT_EQ(source->spatialIndexState(), State::Idle);
    EXPECT_EQ(source->shapeType(), GisShapeType::None);
    EXPECT_TRUE(source->extent().isEmpty());
    EXPECT_EQ(source->featureCount(), 0);
    EXPECT_EQ(Access::datasetCount(*source), 0u);
    EXPECT_EQ(source->geometryCacheSnapshot().maxCost, 250000);

    ASSERT_TRUE(source->open());
    EXPECT_EQ(source->featureCount(), 4);
}

TEST_F(GdalShapefileFeatureSourceTest, UnreadableInputsFailWithoutKeepingADataset)
{
    const QString shp = path(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 2, 1));
    const QString png = path(QStringLiteral("picture.png"));
    ASSERT_TRUE(Tests::writePng(png));
    const QString database = path(QStringLiteral("layerless.sqlite"));
    ASSERT_TRUE(Tests::writeLayerlessDatabase(database));
    // The fixture must really be a dataset without layers, not an unopenable file.
    ASSERT_EQ(Tests::vectorLayerCount(database), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));

    const struct {
        const char* name;
        QString path;
        int layerIndex;
    } cases[] = {
        {"missing path", path(QStringLiteral("missing.shp")), -1},
        {"directory", path(QStringLiteral("folder")), -1},
        {"png", png, -1},
        {"zero layers", database, -1},
        {"layer past the last", shp, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_callbacks = CallbackLog();
        const auto source = makeSource(c.path, false, {}, c.layerIndex);
        bool opened = true;
        EXPECT_NO_THROW(opened = source->open());
        EXPECT_FALSE(opened);
        EXPECT_FALSE(source->isOpen());
        EXPECT_EQ(source->spatialIndexState(), State::Failed);
        EXPECT_EQ(m_callbacks.stateValues, (QList<State>{State::Loading, State::Failed}));
        EXPECT_EQ(Access::datasetCount(*source), 0u);
        EXPECT_EQ(source->featureCount(), 0);
        EXPECT_TRUE(source->extent().isEmpty());
    }
}

TEST_F(GdalShapefileFeatureSourceTest, CancelRequestedBeforeOpenOpensNothing)
{
    // A missing file would fail; being cancelled first shows that GDAL was never asked.
    for (const QString& file : {QStringLiteral("missing.shp"), QStringLiteral("cells.shp")}) {
        SCOPED_TRACE(file.toStdString());
        if (file == QStringLiteral("cells.shp")) {
            ASSERT_TRUE(Tests::writePolygonShapefile(path(file), 1, 1));
        }
        m_callbacks = CallbackLog();
        const auto source = makeSource(path(file), false, [] { return true; });
        EXPECT_FALSE(source->open());
        EXPECT_EQ(source->spatialIndexState(), State::Cancelled);
        EXPECT_EQ(m_callbacks.stateValues, (QList<State>{State::Loading, State::Cancelled}));
        EXPECT_TRUE(m_callbacks.progressValues.isEmpty());
        EXPECT_EQ(Access::datasetCount(*source), 0u);
        EXPECT_FALSE(source->isOpen());
    }
}

TEST_F(GdalShapefileFeatureSourceTest, CancelWhileLocatorsArePreparedClosesTheSource)
{
    const QString shp = path(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 2, 2));
    bool cancel = false;
    QList<State> states;
    GdalShapefileFeatureSource source(
        shp, SpatialIndexType::RTree, true, {},
        [&](State state) {
            states.append(state);
            if (state == State::PreparingLocators)
                cancel = true;
        },
        [&] { return cancel; }, -1);

    EXPECT_FALSE(source.open());
    EXPECT_EQ(states, (QList<State>{State::Loading, State::PreparingLocators, State::Cancelled}));
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(source.usesFeatureLocatorTable());
    EXPECT_EQ(Access::datasetCount(source), 0u);
}

// A GeoPackage table read by FID counts its records without a geometry from
// its R-tree when they are asked for, on any thread, and again after a reopen.
TEST_F(GdalShapefileFeatureSourceTest, GeoPackageTableCountsRecordsWithoutAGeometryWhenAsked)
{
    const QString geoPackage = path(QStringLiteral("empties.gpkg"));
    ASSERT_TRUE(Formats::Tests::createDataset(
        geoPackage, QStringLiteral("GPKG"),
        {{QStringLiteral("nulls"), wkbPoint, 4326, {}, {{QStringLiteral("POINT (1 1)"), {}}, {QString(), {}},
                                                         {QStringLiteral("POINT (3 3)"), {}},
                                                         {QStringLiteral("POINT EMPTY"), {}},
                                                         {QStringLiteral("POINT (5 5)"), {}}},
          {}}}));
    const auto source = makeSource(geoPackage, true);
    for (int open = 1; open <= 2; ++open) {
        SCOPED_TRACE(open);
        ASSERT_TRUE(source->open());
        ASSERT_FALSE(source->usesFeatureLocatorTable());
        EXPECT_EQ(source->featureCount(), 5);
        qint64 counted = -1;
        std::thread([&] { counted = source->recordsWithoutUsableGeometry(); }).join();
        EXPECT_EQ(counted, 2);
        EXPECT_EQ(source->recordsWithoutUsableGeometry(), 2);
    }
    source->releaseResources();
    EXPECT_EQ(source->recordsWithoutUsableGeometry(), 0);
}

TEST_F(GdalShapefileFeatureSourceTest, MapsOgrGeometryTypes)
{
    const struct {
        int ogrType;
        GisShapeType expected;
    } cases[] = {
        {wkbPoint, GisShapeType::Point},
        {int(wkbPoint25D), GisShapeType::Point},
        {wkbPointZM, GisShapeType::Point},
        {wkbLineString, GisShapeType::Polyline},
        {wkbMultiLineString, GisShapeType::Polyline},
        {wkbLineStringM, GisShapeType::Polyline},
        {wkbPolygon, GisShapeType::Polygon},
        {int(wkbMultiPolygon25D), GisShapeType::Polygon},
        {wkbMultiPoint, GisShapeType(8)},
        {wkbMultiPointZM, GisShapeType(8)},
        {wkbUnknown, GisShapeType::None},
        {wkbGeometryCollection, GisShapeType::None},
        {wkbCircularString, GisShapeType::None},
        {wkbCurvePolygon, GisShapeType::None},
        {wkbNone, GisShapeType::None},
        {-1, GisShapeType::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ogrType);
        EXPECT_EQ(GdalShapefileFeatureSource::mapGeometryType(c.ogrType), c.expected);
    }
}

TEST_F(GdalShapefileFeatureSourceTest, ProgressIsClampedAndSilentWhileCancelling)
{
    bool cancel = false;
    const auto source = makeSource(path(QStringLiteral("any.shp")), false, [&] { return cancel; });
    for (int percent : {150, -5, 42, 0, 100})
        Access::reportIndexProgress(*source, percent);
    EXPECT_EQ(m_callbacks.progressValues, (QList<int>{100, 0, 42, 0, 100}));

    cancel = true;
    Access::reportIndexProgress(*source, 50);
    EXPECT_EQ(m_callbacks.progressValues.size(), 5);
}

TEST_F(GdalShapefileFeatureSourceTest, IndexStateCallbackOnlyOnChange)
{
    const auto source = makeSource(path(QStringLiteral("any.shp")));
    Access::setIndexState(*source, State::Idle);
    Access::setIndexState(*source, State::Loading);
    Access::setIndexState(*source, State::Loading);
    Access::setIndexState(*source, State::Ready);
    EXPECT_EQ(m_callbacks.stateValues, (QList<State>{State::Loading, State::Ready}));
    EXPECT_EQ(source->spatialIndexState(), State::Ready);

    // No callback at all is fine too.
    GdalShapefileFeatureSource silent(path(QStringLiteral("any.shp")), SpatialIndexType::RTree, false, {}, {}, {}, -1);
    Access::setIndexState(silent, State::Failed);
    Access::reportIndexProgress(silent, 10);
    EXPECT_EQ(silent.spatialIndexState(), State::Failed);
}

TEST_F(GdalShapefileFeatureSourceTest, OpenPhaseRecordOnlyWhenVerbose)
{
    const QString shp = path(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 3, 1));
    const QString channel = QStringLiteral("vector.source.open");

    {
        LogCapture log;
        ASSERT_TRUE(makeSource(shp)->open());
        EXPECT_TRUE(log.events(channel, QStringLiteral("open")).isEmpty());
    }

    Logger::setMode(LoggingMode::Verbose);
    LogCapture log;
    const bool opened = makeSource(shp)->open();
    const bool failed = !makeSource(path(QStringLiteral("missing.shp")))->open();
    Logger::setMode(LoggingMode::None);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(failed);

    const QStringList records = log.events(channel, QStringLiteral("open"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records[0].contains(QStringLiteral("phase=open;status=ready;path=") + shp));
    EXPECT_TRUE(records[0].contains(QStringLiteral(";uses_locator=0;cache_locator_geometry=0;use_spatial_index=0;"
                                                   "loaded_persistent_index=0;locator_count=0;feature_count=3;"
                                                   "shape_type=5")));
    EXPECT_TRUE(records[1].contains(QStringLiteral("phase=open;status=failed;")));
    EXPECT_TRUE(records[1].contains(QStringLiteral(";feature_count=0;shape_type=0")));
}

TEST_F(GdalShapefileFeatureSourceTest, ShapefileWritesNoSourceEvents)
{
    const QString shp = path(QStringLiteral("cells.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, 1, 1));
    LogCapture log;
    ASSERT_TRUE(makeSource(shp)->open());
    for (const QString& line : log.newLines())
        EXPECT_FALSE(line.contains(QStringLiteral(".source\topen."))) << line.toStdString();
}

TEST_F(GdalShapefileFeatureSourceTest, GpxLayerWritesInspectAndReadyEvents)
{
    const QString gpx = path(QStringLiteral("trip.gpx"));
    ASSERT_TRUE(Tests::writeGpxWaypoints(gpx));
    LogCapture log;
    const auto source = makeSource(gpx, false, {}, 0);
    ASSERT_TRUE(source->open());
    EXPECT_EQ(source->shapeType(), GisShapeType::Point);
    // GPX layers cannot count without reading; the unknown count (-1) reads as 0.
    ASSERT_EQ(Tests::unforcedFeatureCount(gpx, 0), -1);
    EXPECT_EQ(source->featureCount(), 0);

    const QStringList inspect = log.events(QStringLiteral("gpx.source"), QStringLiteral("open.inspect"));
    ASSERT_EQ(inspect.size(), 1);
    EXPECT_EQ(inspect[0].section(QLatin1Char('\t'), 2, 2), QStringLiteral("warning"));
    EXPECT_TRUE(inspect[0].contains(QStringLiteral("path=") + gpx + QLatin1Char(';')));
    EXPECT_TRUE(inspect[0].contains(QStringLiteral(
        "details=sourceLayerIndex=0;driver=GPX;layerCount=5;requiresLocator=0;cacheGeometry=0;useSpatialIndex=0;"
        "useRuntimeSpatialIndex=0;useFeatureLocator=0")));

    const QStringList ready = log.events(QStringLiteral("gpx.source"), QStringLiteral("open.ready"));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_TRUE(ready[0].contains(
        QStringLiteral("details=sourceLayerIndex=0;locator=0;runtimeSpatialIndex=0;cacheGeometry=0;"
                       "loadedPersistentIndex=0;locatorCount=0;featureCount=%1;extent=%2;shapeType=1")
            .arg(source->featureCount())
            .arg(source->extent().isEmpty() ? QStringLiteral("empty") : source->extent().toString())));
}

// A GeoPackage with FIDs 10, 11 (no geometry), 12 and 20: read by FID, the
// records map to the rows 0, -, 1, 2 that the vector layer numbers.
TEST_F(GdalShapefileFeatureSourceTest, RecordsOfAFidSourceMapToLayerRows)
{
    const QString file = path(QStringLiteral("gaps.gpkg"));
    {
        GDALDriverH driver = GDALGetDriverByName("GPKG");
        ASSERT_NE(driver, nullptr);
        GDALDatasetH dataset = GDALCreate(driver, file.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(dataset, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "gaps", nullptr, wkbPoint, nullptr);
        ASSERT_NE(layer, nullptr);
        for (const auto& [fid, hasGeometry] : {std::pair{10, true}, {11, false}, {12, true}, {20, true}}) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFID(feature, fid);
            if (hasGeometry) {
                OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
                OGR_G_SetPoint_2D(point, 0, fid, 0);
                OGR_F_SetGeometryDirectly(feature, point);
            }
            EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
            OGR_F_Destroy(feature);
        }
        GDALClose(dataset);
    }
    const auto source = makeSource(file);
    EXPECT_EQ(source->layerRowForRecord(10), -1); // closed
    ASSERT_TRUE(source->open());
    ASSERT_FALSE(source->usesFeatureLocatorTable());
    const struct {
        int record;
        int row;
    } rows[] = {{10, 0}, {11, -1}, {12, 1}, {20, 2}, {0, -1}, {13, -1}, {-1, -1}};
    for (const auto& entry : rows) {
        EXPECT_EQ(source->layerRowForRecord(entry.record), entry.row) << entry.record;
        if (entry.row >= 0)
            EXPECT_EQ(source->recordForLayerRow(entry.row), entry.record);
    }
    EXPECT_EQ(source->recordForLayerRow(3), -1);
    EXPECT_EQ(source->recordForLayerRow(-1), -1);
    // Reads of other records on the same thread are not disturbed by the pass.
    EXPECT_EQ(source->recordExtent(20).xMin(), 20.0);

    // Read through locators the records are the rows already.
    const QString grid = path(QStringLiteral("grid.shp"));
    ASSERT_TRUE(Tests::writePolygonShapefile(grid, 2, 2));
    const auto located = makeSource(grid, true);
    ASSERT_TRUE(located->open());
    ASSERT_TRUE(located->usesFeatureLocatorTable());
    EXPECT_EQ(located->layerRowForRecord(3), 3);
    EXPECT_EQ(located->layerRowForRecord(4), -1);
    EXPECT_EQ(located->recordForLayerRow(1), 1);
    source->releaseResources();
    EXPECT_EQ(source->layerRowForRecord(12), -1);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
