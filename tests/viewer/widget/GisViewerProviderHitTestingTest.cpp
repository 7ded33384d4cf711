// Hit tests over layers read through their feature source, on files made by
// ogr2ogr: feature ids are the layer's rows plus 1 whatever the file's FIDs.
#include "support/viewer/widget/GisViewerTestAccess.h"
#include "WidgetTestSupport.h"
#include "../draw/FeatureSourceTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/interop/ViewerJsonConversions.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using FeatureSources::FeatureHitTestResult;
using Formats::Common::Gdal::GisLayerGdalVector;

// Features written to `name` (its suffix picks the driver) by GDAL's vector
// translation, as ogr2ogr does, in the given system and with the layer `base`.
QString writeLayer(const QTemporaryDir& dir, const QString& name, const QStringList& features,
                   const QString& srs = QStringLiteral("EPSG:3857"))
{
    return writeVector(dir, name, features,
                       {QStringLiteral("-a_srs"), srs, QStringLiteral("-nln"), name.section(QLatin1Char('.'), 0, 0)});
}

// "none" has no geometry and comes first; a, b, c are squares at x 0, 20, 40.
// In the GeoPackage the FIDs are 1..5 and "x" (FID 3) is deleted afterwards,
// so the rows a, b, c have FIDs 2, 4, 5; in the Shapefile 1, 2, 3.
QString writeParcels(const QTemporaryDir& dir, const QString& suffix)
{
    const bool gpkg = suffix == QStringLiteral(".gpkg");
    QStringList features{QStringLiteral(R"({"type":"Feature","properties":{"kind":"none"},"geometry":null})"),
                         squareFeature(0, 0, 10, QStringLiteral("a"))};
    if (gpkg)
        features.append(squareFeature(60, 0, 10, QStringLiteral("x")));
    features += {squareFeature(20, 0, 10, QStringLiteral("b")), squareFeature(40, 0, 10, QStringLiteral("c"))};
    const QString path = writeLayer(dir, QStringLiteral("parcels") + suffix, features);
    if (!path.isEmpty() && gpkg
        && !runGdalTool(QStringLiteral("ogrinfo"),
                        {path, QStringLiteral("-sql"), QStringLiteral("DELETE FROM parcels WHERE kind = 'x'")}))
        return {};
    return path;
}

struct LoadedViewer {
    std::unique_ptr<GisViewer> viewer = std::make_unique<GisViewer>();
    bool load(const QString& path, bool spatialIndex = true, int sourceLayerIndex = -1)
    {
        Loading::LayerLoadOptions options;
        options.useSpatialIndex = spatialIndex;
        options.sourceLayerIndex = sourceLayerIndex;
        QString error;
        const bool loaded = !path.isEmpty() && viewer->addLayerFromPath(path, options, &error);
        EXPECT_TRUE(loaded) << path.toStdString() << ": " << error.toStdString();
        return loaded;
    }
    GisLayerGdalVector* gdal(int index = 0) const { return dynamic_cast<GisLayerGdalVector*>(viewer->layerAt(index)); }
};

QString nameOf(const FeatureHitTestResult& hit)
{
    return hit.attributes().value(QStringLiteral("kind")).toString();
}

TEST(GisViewerProviderHits, FeatureIdsAreLayerRowsWhateverTheFids)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gpkg = writeParcels(dir, QStringLiteral(".gpkg"));
    const QString shp = writeParcels(dir, QStringLiteral(".shp"));
    const struct {
        QString path;
        bool spatialIndex;
    } sources[] = {{gpkg, true}, {shp, true}, {shp, false}};
    for (const auto& source : sources) {
        SCOPED_TRACE(source.path.toStdString() + (source.spatialIndex ? " indexed" : " by FID"));
        LoadedViewer v;
        ASSERT_TRUE(v.load(source.path, source.spatialIndex));
        GisLayerGdalVector* layer = v.gdal();
        ASSERT_NE(layer, nullptr);
        const struct {
            QString name;
            double x;
            int featureId;
        } parcels[] = {{QStringLiteral("a"), 5, 1}, {QStringLiteral("b"), 25, 2}, {QStringLiteral("c"), 45, 3}};
        for (const auto& parcel : parcels) {
            const QList<FeatureHitTestResult> hits = v.viewer->hitTestFeatures(GisShapePoint(parcel.x, 5), 0.5);
            ASSERT_EQ(hits.size(), 1) << parcel.name.toStdString();
            EXPECT_TRUE(hits.front().fromFeatureSource);
            EXPECT_EQ(hits.front().featureId, parcel.featureId);
            EXPECT_EQ(hits.front().shape->id(), parcel.featureId);
            EXPECT_EQ(nameOf(hits.front()), parcel.name);
            // The layer, which edits and writes by these ids, names the same feature.
            EXPECT_EQ(layer->attributesForFeatureId(parcel.featureId).value(QStringLiteral("kind")).toString(),
                      parcel.name);
        }
        QList<int> ids;
        for (const FeatureHitTestResult& hit : v.viewer->hitTestFeaturesInExtent(GisExtent(-1, -1, 51, 11)))
            ids.append(hit.featureId);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, QList<int>({1, 2, 3}));
    }
}

// A view over a UNION is read in one pass, not a run of the view per
// candidate: its windows give the features OGR's spatial read gives, as do
// those of a view whose order changes from read to read.
TEST(GisViewerProviderHits, WindowsOverAViewGiveOgrsFeatures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("union.gpkg"));
    Formats::Tests::FixtureLayer halves[2];
    for (int half = 0; half < 2; ++half) {
        halves[half] = {QString(QLatin1Char(char('a' + half))), wkbPoint, 4326,
                        {{QStringLiteral("k"), OFTInteger}, {QStringLiteral("name"), OFTString}}, {}, {}};
        for (int i = 0; i < 400; ++i) {
            const int k = 2 * i + half + 1;
            halves[half].features.append({QStringLiteral("POINT (%1 %2)").arg((k * 7) % 50).arg((k * 13) % 30),
                                          {k, QStringLiteral("p%1").arg(k)}});
        }
    }
    ASSERT_TRUE(Formats::Tests::createDataset(path, QStringLiteral("GPKG"), {halves[0], halves[1]}));
    ASSERT_TRUE(Formats::Tests::addPointFeatureTable(
        path, QStringLiteral("ab"),
        {QStringLiteral("CREATE VIEW ab AS SELECT k AS fid, geom, name FROM a "
                        "UNION ALL SELECT k AS fid, geom, name FROM b")}));
    // Keys past 2^31: the source numbers the records itself.
    ASSERT_TRUE(Formats::Tests::addPointFeatureTable(
        path, QStringLiteral("abwide"),
        {QStringLiteral("CREATE VIEW abwide AS SELECT fid + 10000000000 AS fid, geom, name FROM ab")}));
    ASSERT_TRUE(Formats::Tests::addPointFeatureTable(
        path, QStringLiteral("shuffled"),
        {QStringLiteral("CREATE VIEW shuffled AS SELECT * FROM ab ORDER BY random()")}));

    const GisExtent windows[] = {GisExtent(10.5, 10.5, 40.5, 29.5), GisExtent(-0.5, -0.5, 3.5, 3.5),
                                 GisExtent(-1, -1, 51, 31)};
    // The rows of a view in changing order have no place of their own, which
    // a feature id could name.
    const struct {
        const char* view;
        bool stableRows;
    } views[] = {{"ab", true}, {"abwide", true}, {"shuffled", false}};
    for (const auto& [view, stableRows] : views) {
        SCOPED_TRACE(view);
        LoadedViewer v;
        ASSERT_TRUE(v.load(path, true, Formats::Tests::layerIndexOf(path, view)));
        for (const GisExtent& window : windows) {
            SCOPED_TRACE(window.xMin());
            const QList<FeatureHitTestResult> results = v.viewer->hitTestFeaturesInExtent(window);
            QStringList hit;
            for (const FeatureHitTestResult& result : results)
                hit.append(result.attributes().value(QStringLiteral("name")).toString());
            // The feature id names the row that holds the feature (each read
            // of a row of a view by id costs a run of the view: one is asked).
            if (stableRows && !results.isEmpty()) {
                const QHash<QString, QVariant> row = v.gdal()->attributesForFeatureId(results.front().featureId);
                EXPECT_EQ(row.value(QStringLiteral("name")).toString(), hit.front());
            }
            QStringList ogr;
            GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
            ASSERT_TRUE(dataset);
            OGRLayer* layer = dataset->GetLayerByName(view);
            ASSERT_NE(layer, nullptr);
            layer->SetSpatialFilterRect(window.xMin(), window.yMin(), window.xMax(), window.yMax());
            for (const auto& feature : *layer)
                ogr.append(QString::fromUtf8(feature->GetFieldAsString("name")));
            hit.sort();
            ogr.sort();
            EXPECT_FALSE(ogr.isEmpty());
            EXPECT_EQ(hit, ogr);
        }
    }
}

TEST(GisViewerProviderHits, DeletedRowsAreNeverHitAndEditedRowsAtTheirNewPlace)
{
    QTemporaryDir dir;
    LoadedViewer v;
    ASSERT_TRUE(v.load(writeParcels(dir, QStringLiteral(".gpkg"))));
    GisLayerGdalVector* layer = v.gdal();
    // A window's hit, taken with its row before the edits, answers with them.
    const QList<FeatureHitTestResult> before = v.viewer->hitTestFeaturesInExtent(GisExtent(1, 1, 9, 9));
    ASSERT_EQ(before.size(), 1);
    const auto kindInJson = [](const FeatureHitTestResult& hit) {
        return Interop::hitTestResultToJson(hit)
            .value(QStringLiteral("attributes"))
            .toObject()
            .value(QStringLiteral("kind"))
            .toString();
    };
    EXPECT_EQ(kindInJson(before.front()), QStringLiteral("a"));
    ASSERT_TRUE(layer->beginEdit());
    ASSERT_TRUE(layer->deleteProviderFeatureEdit(2)); // b
    auto moved = std::make_unique<GisShapePolygon>();
    moved->parts().append({GisShapePoint(40, 30), GisShapePoint(50, 30), GisShapePoint(50, 40), GisShapePoint(40, 40),
                           GisShapePoint(40, 30)});
    ASSERT_TRUE(layer->setProviderFeatureGeometryEdit(3, std::move(moved))); // c
    ASSERT_TRUE(layer->setProviderFeatureAttributesEdit(1, {{QStringLiteral("kind"), QStringLiteral("renamed")}}));

    EXPECT_TRUE(v.viewer->hitTestFeatures(GisShapePoint(25, 5), 0.5).isEmpty());
    EXPECT_TRUE(v.viewer->hitTestFeatures(GisShapePoint(45, 5), 0.5).isEmpty());
    const QList<FeatureHitTestResult> c = v.viewer->hitTestFeatures(GisShapePoint(45, 35), 0.5);
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c.front().featureId, 3);
    EXPECT_EQ(c.front().shape->extent().yMin(), 30.0);
    EXPECT_EQ(nameOf(c.front()), QStringLiteral("c"));
    // Pending attribute edits show through the hit's loader.
    const QList<FeatureHitTestResult> a = v.viewer->hitTestFeatures(GisShapePoint(5, 5), 0.5);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a.front().featureId, 1);
    EXPECT_EQ(nameOf(a.front()), QStringLiteral("renamed"));
    EXPECT_EQ(kindInJson(before.front()), QStringLiteral("renamed"));
    EXPECT_EQ(kindInJson(a.front()), QStringLiteral("renamed"));
    EXPECT_EQ(v.viewer->hitTestFeaturesInExtent(GisExtent(-1, -1, 51, 41)).size(), 2);
    ASSERT_TRUE(layer->rollbackEdit());
    EXPECT_EQ(v.viewer->hitTestFeatures(GisShapePoint(25, 5), 0.5).size(), 1);
}

// A multipoint is drawn at every point, so a click or window at any of them
// finds it (OGR's spatial filter finds it too).
TEST(GisViewerProviderHits, MultipointIsHitAtEveryPoint)
{
    QTemporaryDir dir;
    LoadedViewer v;
    ASSERT_TRUE(v.load(writeLayer(
        dir, QStringLiteral("pairs.gpkg"),
        {QStringLiteral(
            R"({"type":"Feature","properties":{"kind":"pair"},"geometry":{"type":"MultiPoint","coordinates":[[10,10],[30,30]]}})")})));
    const QList<FeatureHitTestResult> first = v.viewer->hitTestFeatures(GisShapePoint(10.5, 10), 1.0);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.front().featureId, 1);
    EXPECT_NEAR(first.front().shape->extent().xMax(), 10.0, 1e-6);
    EXPECT_NEAR(first.front().shape->extent().yMax(), 10.0, 1e-6);
    EXPECT_EQ(v.viewer->hitTestFeatures(GisShapePoint(30.5, 30), 1.0).size(), 1);
    EXPECT_EQ(v.viewer->hitTestFeaturesInExtent(GisExtent(25, 25, 35, 35)).size(), 1);
    EXPECT_TRUE(v.viewer->hitTestFeatures(GisShapePoint(20, 20), 1.0).isEmpty());
    EXPECT_TRUE(v.viewer->hitTestFeaturesInExtent(GisExtent(15, 15, 25, 25)).isEmpty());
}

TEST(GisViewerProviderHits, RecordZeroIsFeatureOne)
{
    QTemporaryDir dir;
    const QStringList points{
        QStringLiteral(R"({"type":"Feature","properties":{"kind":"p0"},"geometry":{"type":"Point","coordinates":[1,1]}})"),
        QStringLiteral(R"({"type":"Feature","properties":{"kind":"p1"},"geometry":{"type":"Point","coordinates":[5,5]}})"),
    };
    // Locator row 0 of the GeoJSON, FID 0 of the Shapefile read by FID.
    const QString geoJson = writeLayer(dir, QStringLiteral("points.json"), points);
    const QString shp = writeLayer(dir, QStringLiteral("points.shp"), points);
    for (const auto& [path, spatialIndex] : {std::pair{geoJson, true}, std::pair{shp, false}}) {
        LoadedViewer v;
        ASSERT_TRUE(v.load(path, spatialIndex));
        const FeatureHitTestResult hit = GisViewerTestAccess::firstInLayer(*v.viewer, 0, GisShapePoint(1, 1), 0.1);
        ASSERT_TRUE(hit.isValid()) << path.toStdString();
        EXPECT_TRUE(hit.fromFeatureSource);
        EXPECT_EQ(hit.featureId, 1);
        EXPECT_EQ(nameOf(hit), QStringLiteral("p0"));
    }
}

// FIDs an int cannot hold (as ogr2ogr -preserve_fid keeps OpenStreetMap ids)
// are hit, selected with their own attributes and written back to their FID.
TEST(GisViewerProviderHits, FeaturesOfEveryFidAreHitAndWrittenBackToTheirFid)
{
    for (const auto& set : Formats::Tests::wideFidSets()) {
        SCOPED_TRACE(set.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("points.gpkg"));
        ASSERT_TRUE(Formats::Tests::createDataset(path, QStringLiteral("GPKG"),
                                                  {Formats::Tests::numberedPoints(set.fids)}));
        LoadedViewer v;
        ASSERT_TRUE(v.load(path));
        EXPECT_EQ(v.viewer->hitTestFeaturesInExtent(GisExtent(-1, -1, 5, 5)).size(), 1000);
        // The first five features hold the extreme FIDs; the fifth is edited.
        FeatureHitTestResult edited;
        for (int i = 0; i < 5; ++i) {
            const QList<FeatureHitTestResult> hits = v.viewer->hitTestFeatures(GisShapePoint(i / 10.0, 0), 0.01);
            ASSERT_EQ(hits.size(), 1) << i;
            EXPECT_EQ(hits.front().attributes().value(QStringLiteral("name")).toString(),
                      QStringLiteral("f%1").arg(set.fids[i]));
            edited = hits.front();
        }
        v.viewer->setSelectedFeature(edited);
        ASSERT_EQ(v.viewer->selectedFeatures().size(), 1);
        const int featureId = v.viewer->selectedFeatures().front().featureId;
        ASSERT_TRUE(v.viewer->beginEditLayer(0));
        ASSERT_TRUE(v.gdal()->setProviderFeatureAttributesEdit(featureId, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
        ASSERT_TRUE(v.viewer->commitEditLayer(0));

        GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
        ASSERT_TRUE(dataset);
        QList<GIntBig> renamed;
        for (const auto& feature : *dataset->GetLayer(0)) {
            if (QString::fromUtf8(feature->GetFieldAsString("name")) == QStringLiteral("renamed"))
                renamed.append(feature->GetFID());
        }
        EXPECT_EQ(renamed, QList<GIntBig>{set.fids[4]});
    }
}

TEST(GisViewerProviderHits, MercatorViewFindsFeaturesOfAGeographicLayer)
{
    QTemporaryDir dir;
    LoadedViewer v;
    ASSERT_TRUE(v.load(writeParcels(dir, QStringLiteral(".gpkg"))));
    ASSERT_TRUE(v.load(writeLayer(
        dir, QStringLiteral("city.gpkg"),
        {QStringLiteral(R"({"type":"Feature","properties":{"kind":"city"},"geometry":{"type":"Point","coordinates":[10,50]}})")},
        QStringLiteral("EPSG:4326"))));
    ASSERT_EQ(v.viewer->layerCount(), 2);
    // The first layer gave the view its system; set it anyway, as a host would.
    v.viewer->setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857));
    ASSERT_EQ(v.gdal(0)->coordinateSystem()->epsgCode(), 4326);
    constexpr double radius = 6378137.0;
    constexpr double degree = std::numbers::pi / 180.0;
    const GisShapePoint city(radius * 10 * degree, radius * std::log(std::tan(std::numbers::pi / 4 + 25 * degree)));

    // 100 m around the city's mercator point hits it; its shape stays in degrees.
    const QList<FeatureHitTestResult> hits = v.viewer->hitTestFeatures(city, 100.0);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.front().layerIndex, 0); // added last, so on top
    EXPECT_EQ(hits.front().featureId, 1);
    EXPECT_NEAR(hits.front().shape->extent().xMin(), 10.0, 1e-6);
    EXPECT_NEAR(hits.front().shape->extent().yMin(), 50.0, 1e-6);
    EXPECT_EQ(hits.front().point.x(), city.x());
    EXPECT_TRUE(v.viewer->hitTestFeatures(GisShapePoint(city.x() + 2000, city.y()), 100.0).isEmpty());
    const QList<FeatureHitTestResult> boxed =
        v.viewer->hitTestFeaturesInExtent(GisExtent(city.x() - 500, city.y() - 500, city.x() + 500, city.y() + 500));
    ASSERT_EQ(boxed.size(), 1);
    EXPECT_EQ(nameOf(boxed.front()), QStringLiteral("city"));
    // The mercator layer beside it is searched untransformed.
    const QList<FeatureHitTestResult> parcel = v.viewer->hitTestFeatures(GisShapePoint(25, 5), 0.5);
    ASSERT_EQ(parcel.size(), 1);
    EXPECT_EQ(parcel.front().layerIndex, 1);
    EXPECT_EQ(nameOf(parcel.front()), QStringLiteral("b"));
}

TEST(GisViewerProviderHits, EqualVertexDistancesPickTheLaterSelection)
{
    QTemporaryDir dir;
    LoadedViewer v;
    v.viewer->resize(100, 100);
    ASSERT_TRUE(v.load(writeLayer(
        dir, QStringLiteral("posts.gpkg"),
        {QStringLiteral(R"({"type":"Feature","properties":{"kind":"west"},"geometry":{"type":"Point","coordinates":[10,10]}})"),
         QStringLiteral(R"({"type":"Feature","properties":{"kind":"east"},"geometry":{"type":"Point","coordinates":[14,10]}})")})));
    v.viewer->setViewExtent(GisExtent(0, 0, 100, 100));
    ASSERT_NEAR(GisViewerTestAccess::scale(*v.viewer), 1.0, 1e-9);
    ASSERT_TRUE(v.viewer->beginEditLayer(0));
    const FeatureHitTestResult west = GisViewerTestAccess::firstInLayer(*v.viewer, 0, GisShapePoint(10, 10), 0.5);
    const FeatureHitTestResult east = GisViewerTestAccess::firstInLayer(*v.viewer, 0, GisShapePoint(14, 10), 0.5);
    ASSERT_TRUE(west.isValid() && east.isValid());
    ASSERT_EQ(west.featureId, 1);
    ASSERT_EQ(east.featureId, 2);
    const QPointF between = v.viewer->worldToScreen(GisShapePoint(12, 10));
    for (const bool westFirst : {true, false}) {
        v.viewer->clearSelectedFeatures();
        v.viewer->addSelectedFeature(westFirst ? west : east);
        v.viewer->addSelectedFeature(westFirst ? east : west);
        FeatureHitTestResult found;
        int part = -1;
        int vertex = -1;
        ASSERT_TRUE(GisViewerTestAccess::editableVertexAt(*v.viewer, between, 4, found, part, vertex));
        EXPECT_EQ(found.featureId, westFirst ? 2 : 1);
        EXPECT_EQ(part, 0);
        EXPECT_EQ(vertex, 0);
    }
}

TEST(GisViewerProviderHits, GoldenJsonOfAProviderAndAnInMemoryHit)
{
    QTemporaryDir dir;
    LoadedViewer v;
    ASSERT_TRUE(v.load(writeParcels(dir, QStringLiteral(".gpkg"))));
    v.viewer->addPolygonLayer(QStringLiteral("plots"),
                              {{GisShapePoint(24, 4), GisShapePoint(26, 4), GisShapePoint(26, 6), GisShapePoint(24, 6),
                                GisShapePoint(24, 4)}},
                              Core::Layers::GisLayerStyle(), nullptr);
    const QList<FeatureHitTestResult> hits = v.viewer->hitTestFeatures(GisShapePoint(25, 5), 0.5);
    ASSERT_EQ(hits.size(), 2);
    const auto compact = [](const FeatureHitTestResult& hit) {
        return QString::fromUtf8(QJsonDocument(Interop::hitTestResultToJson(hit)).toJson(QJsonDocument::Compact));
    };
    EXPECT_EQ(compact(hits.at(1)).toStdString(),
              QStringLiteral(R"({"attributes":{"kind":"b"},"extent":{"xMax":30,"xMin":20,"yMax":10,"yMin":0},)"
                             R"("featureId":2,"isProviderFeature":true,"isValid":true,"layerIndex":1,)"
                             R"("layerName":"parcels","shapeId":2,"shapeType":5,"worldPoint":{"x":25,"y":5}})")
                  .toStdString());
    EXPECT_EQ(compact(hits.at(0)).toStdString(),
              QStringLiteral(R"({"attributes":{},"extent":{"xMax":26,"xMin":24,"yMax":6,"yMin":4},)"
                             R"("featureId":1,"isProviderFeature":false,"isValid":true,"layerIndex":0,)"
                             R"("layerName":"plots","shapeId":1,"shapeType":5,"worldPoint":{"x":25,"y":5}})")
                  .toStdString());
}

// A window's hits on a table: ids in the table's order, each with the fields
// of its own row (a text, an integer, a real, an unset value), whole or only
// touching the window, and the same answer a second time.
TEST(GisViewerProviderHits, WindowHitsOnATableCarryTheirOwnRows)
{
    QTemporaryDir dir;
    QStringList features;
    const struct {
        double x;
        const char* properties;
    } rows[] = {{0, R"("kind":"a","n":7,"share":0.25,"note":"first")"},
                {20, R"("kind":"b","n":-3,"share":1.5,"note":null)"},
                {40, R"("kind":"c","n":0,"share":-2,"note":"third")"},
                {60, R"("kind":"d","n":12,"share":0,"note":"")"}};
    for (const auto& row : rows)
        features.append(squareFeature(row.x, 0, 10).replace(QStringLiteral(R"("kind":"a")"),
                                                             QString::fromUtf8(row.properties)));
    LoadedViewer v;
    ASSERT_TRUE(v.load(writeLayer(dir, QStringLiteral("plots.gpkg"), features)));
    const auto json = [](const QList<FeatureHitTestResult>& hits) {
        QStringList texts;
        for (const FeatureHitTestResult& hit : hits) {
            const QJsonObject object = Interop::hitTestResultToJson(hit);
            texts.append(QString::number(object.value(QStringLiteral("featureId")).toInt()) + QLatin1Char(' ')
                         + QString::fromUtf8(QJsonDocument(object.value(QStringLiteral("attributes")).toObject())
                                                 .toJson(QJsonDocument::Compact)));
        }
        return texts.join(QLatin1Char('\n')).toStdString();
    };
    const std::string a = R"(1 {"kind":"a","n":7,"note":"first","share":0.25})";
    const std::string b = R"(2 {"kind":"b","n":-3,"note":null,"share":1.5})";
    const std::string c = R"(3 {"kind":"c","n":0,"note":"third","share":-2})";
    const std::string d = R"(4 {"kind":"d","n":12,"note":"","share":0})";
    const struct {
        GisExtent window;
        std::string expected;
    } cases[] = {{GisExtent(-1, -1, 71, 11), a + "\n" + b + "\n" + c + "\n" + d},
                 {GisExtent(15, 2, 45, 8), b + "\n" + c},
                 {GisExtent(10, 10, 20, 12), a + "\n" + b},
                 {GisExtent(11, 1, 19, 9), ""}};
    for (const auto& [window, expected] : cases) {
        SCOPED_TRACE(window.xMin());
        EXPECT_EQ(json(v.viewer->hitTestFeaturesInExtent(window)), expected);
        EXPECT_EQ(json(v.viewer->hitTestFeaturesInExtent(window)), expected);
    }
}

QString polygonFeature(const QString& ring, const QString& kind)
{
    return QStringLiteral(R"({"type":"Feature","properties":{"kind":"%2"},"geometry":{"type":"Polygon","coordinates":[[%1]]}})")
        .arg(ring, kind);
}

// An L whose notch is empty and a thin diagonal band: each has a box that
// covers rectangles its shape misses. Two islands, one feature, and a path
// of two parts: a rectangle around one part alone finds them.
TEST(GisViewerProviderHits, RectangleHitsAgreeWithAndWithoutIndex)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shp = writeLayer(
        dir, QStringLiteral("shapes.shp"),
        {polygonFeature(QStringLiteral("[0,0],[10,0],[10,2],[2,2],[2,10],[0,10],[0,0]"), QStringLiteral("ell")),
         polygonFeature(QStringLiteral("[20,0],[21,0],[30,9],[30,10],[29,10],[20,1],[20,0]"), QStringLiteral("band")),
         squareFeature(40, 0, 10, QStringLiteral("square")),
         QStringLiteral(R"({"type":"Feature","properties":{"kind":"islands"},"geometry":{"type":"MultiPolygon",)"
                        R"("coordinates":[[[[60,0],[62,0],[62,2],[60,2],[60,0]]],[[[80,0],[82,0],[82,2],[80,2],[80,0]]]]}})")});
    const QString paths = writeLayer(
        dir, QStringLiteral("paths.shp"),
        {QStringLiteral(R"({"type":"Feature","properties":{"kind":"path"},"geometry":{"type":"MultiLineString",)"
                        R"("coordinates":[[[60,20],[62,22]],[[80,20],[82,22]]]}})")});
    for (const bool spatialIndex : {true, false}) {
        LoadedViewer v;
        ASSERT_TRUE(v.load(paths, spatialIndex));
        for (const GisExtent& around : {GisExtent(59, 19, 63, 23), GisExtent(81, 21, 90, 30)})
            EXPECT_EQ(v.viewer->hitTestFeaturesInExtent(around).size(), 1) << around.xMin();
        EXPECT_TRUE(v.viewer->hitTestFeaturesInExtent(GisExtent(63, 19, 79, 30)).isEmpty());
    }
    const struct {
        GisExtent rect;
        QStringList expected;
    } cases[] = {
        {GisExtent(5, 5, 9, 9), {}},                                        // the L's notch
        {GisExtent(1, 5, 9, 9), {QStringLiteral("ell")}},                   // reaches the L's upright
        {GisExtent(26, 1, 29, 3), {}},                                      // below the band
        {GisExtent(24, 4, 26, 6), {QStringLiteral("band")}},                // across the band
        {GisExtent(8, 3, 21.5, 8), {}},                                     // between L and band, both boxes
        {GisExtent(9, 1, 41, 9), {QStringLiteral("band"), QStringLiteral("ell"), QStringLiteral("square")}},
        {GisExtent(10, 5, 20, 6), {}},                                      // touches both boxes' edges only
        {GisExtent(-5, -5, 0, 0), {QStringLiteral("ell")}},                 // touches the L's corner
        {GisExtent(59, -1, 63, 3), {QStringLiteral("islands")}},            // around one island
        {GisExtent(81, 1, 90, 9), {QStringLiteral("islands")}},             // a corner of the other
        {GisExtent(63, -1, 79, 3), {}},                                     // between them
    };
    for (const bool spatialIndex : {true, false}) {
        LoadedViewer v;
        ASSERT_TRUE(v.load(shp, spatialIndex));
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2,%3,%4,%5")
                             .arg(spatialIndex ? QStringLiteral("indexed") : QStringLiteral("by FID"))
                             .arg(c.rect.xMin())
                             .arg(c.rect.yMin())
                             .arg(c.rect.xMax())
                             .arg(c.rect.yMax())
                             .toStdString());
            QStringList names;
            for (const FeatureHitTestResult& hit : v.viewer->hitTestFeaturesInExtent(c.rect))
                names.append(nameOf(hit));
            names.sort();
            EXPECT_EQ(names, c.expected);
        }
    }
}

// A hole is empty, as drawn, whichever way its ring winds and whatever the
// layer's geometry type: a click or window in it finds only the island there.
TEST(GisViewerProviderHits, HolesAreEmptyOnEveryLayerType)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The hole winds the same way as its outer ring, as many files store it.
    const QStringList features{
        QStringLiteral(R"({"type":"Feature","properties":{"kind":"country"},"geometry":{"type":"Polygon",)"
                       R"("coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[8,2],[8,8],[2,8],[2,2]]]}})"),
        polygonFeature(QStringLiteral("[4,4],[6,4],[6,6],[4,6],[4,4]"), QStringLiteral("island")),
        QStringLiteral(R"({"type":"Feature","properties":{"kind":"city"},"geometry":{"type":"Point","coordinates":[30,30]}})")};
    const QString mixed = writeVector(dir, QStringLiteral("mixed.gpkg"), features,
                                      {QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-nlt"),
                                       QStringLiteral("GEOMETRY"), QStringLiteral("-nln"), QStringLiteral("mixed")});
    const QString areas = writeLayer(dir, QStringLiteral("areas.gpkg"), features.first(2));
    for (const QString& path : {mixed, areas}) {
        SCOPED_TRACE(path.toStdString());
        LoadedViewer v;
        ASSERT_TRUE(v.load(path));
        const auto names = [](const QList<FeatureHitTestResult>& hits) {
            QStringList list;
            for (const FeatureHitTestResult& hit : hits)
                list.append(nameOf(hit));
            list.sort();
            return list;
        };
        EXPECT_EQ(names(v.viewer->hitTestFeatures(GisShapePoint(5, 5), 0.1)), QStringList{QStringLiteral("island")});
        EXPECT_TRUE(v.viewer->hitTestFeatures(GisShapePoint(3, 3), 0.1).isEmpty());
        EXPECT_EQ(names(v.viewer->hitTestFeatures(GisShapePoint(1, 1), 0.1)), QStringList{QStringLiteral("country")});
        EXPECT_TRUE(v.viewer->hitTestFeaturesInExtent(GisExtent(2.5, 2.5, 3.5, 3.5)).isEmpty());
        EXPECT_EQ(names(v.viewer->hitTestFeaturesInExtent(GisExtent(3, 3, 4.5, 4.5))), QStringList{QStringLiteral("island")});
        EXPECT_EQ(names(v.viewer->hitTestFeaturesInExtent(GisExtent(1, 1, 3, 3))), QStringList{QStringLiteral("country")});
    }
}

// Merged or collected features keep overlapping and repeated parts: a click
// in the overlap of two parts, or anywhere in a part stored twice, hits the
// feature, as it is drawn filled there.
TEST(GisViewerProviderHits, OverlappingAndRepeatedPartsAreFilled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList features{
        QStringLiteral(R"({"type":"Feature","properties":{"kind":"overlap"},"geometry":{"type":"MultiPolygon",)"
                       R"("coordinates":[[[[0,0],[4,0],[4,4],[0,4],[0,0]]],[[[2,2],[6,2],[6,6],[2,6],[2,2]]]]}})"),
        QStringLiteral(R"({"type":"Feature","properties":{"kind":"twice"},"geometry":{"type":"MultiPolygon",)"
                       R"("coordinates":[[[[20,0],[30,0],[30,10],[20,10],[20,0]]],)"
                       R"([[[20,0],[30,0],[30,10],[20,10],[20,0]]]]}})")};
    for (const QString& name : {QStringLiteral("parts.gpkg"), QStringLiteral("parts.shp")}) {
        const QString path = writeLayer(dir, name, features);
        SCOPED_TRACE(name.toStdString());
        LoadedViewer v;
        ASSERT_TRUE(v.load(path));
        const struct {
            double x, y;
            QString kind;
        } clicks[] = {{3, 3, QStringLiteral("overlap")},
                      {1, 1, QStringLiteral("overlap")},
                      {5, 5, QStringLiteral("overlap")},
                      {25, 5, QStringLiteral("twice")}};
        for (const auto& click : clicks) {
            const QList<FeatureHitTestResult> hits = v.viewer->hitTestFeatures(GisShapePoint(click.x, click.y), 0.1);
            ASSERT_EQ(hits.size(), 1) << click.x << " " << click.y;
            EXPECT_EQ(nameOf(hits.front()), click.kind);
        }
        EXPECT_TRUE(v.viewer->hitTestFeatures(GisShapePoint(1, 5), 0.1).isEmpty());
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
