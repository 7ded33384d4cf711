#include "EditTestSupport.h"
#include "../GisViewerEditTestAccess.h"
#include "support/viewer/widget/GisViewerTestAccess.h"
#include "../WidgetTestSupport.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/widget/GisViewer.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisExtent;
using P = GisShapePoint;

QList<Points> squares(int count)
{
    QList<Points> rings;
    for (int i = 0; i < count; ++i)
        rings.append(square(i * 20.0, 0, 10));
    return rings;
}

QStringList names(const GisViewer::GisLayerVector& layer)
{
    QStringList out;
    for (const auto* shape : layer.items())
        out.append(shape->attributes().value(QStringLiteral("name")).toString());
    return out;
}

TEST(GisViewerEditFeatures, DeletionOrderKeepsTheRightShapes)
{
    GisViewer viewer;
    viewer.addLayer(std::unique_ptr<GisLayer>(memoryLayer(QStringLiteral("L"), squares(10)).release()));
    auto* layer = viewer.layerAt(0);
    EXPECT_FALSE(viewer.deleteSelectedFeaturesFromEditLayer());
    EXPECT_FALSE(viewer.moveSelectedFeaturesInEditLayer(1, 1));
    ASSERT_TRUE(viewer.beginEditLayer(0));
    for (const int id : {4, 9, 2})
        viewer.addSelectedFeature(Access::hit(viewer, 0, layer->getShape(id)));
    QList<int> selection;
    QObject::connect(&viewer, &GisViewer::selectionChanged, [&selection](int n) { selection.append(n); });
    ASSERT_TRUE(viewer.deleteSelectedFeaturesFromEditLayer());
    EXPECT_EQ(names(*layer), QStringList({QStringLiteral("s1"), QStringLiteral("s3"), QStringLiteral("s5"),
                                          QStringLiteral("s6"), QStringLiteral("s7"), QStringLiteral("s8"),
                                          QStringLiteral("s10")}));
    EXPECT_EQ(selection, QList<int>{0});
    // Each deletion is its own step.
    EXPECT_TRUE(viewer.undoEditLayer(0));
    EXPECT_EQ(layer->count(), 8);
}

TEST(GisViewerEditFeatures, MoveSelection)
{
    GisViewer viewer;
    viewer.addLayer(std::unique_ptr<GisLayer>(memoryLayer(QStringLiteral("L"), squares(2)).release()));
    auto* layer = viewer.layerAt(0);
    ASSERT_TRUE(viewer.beginEditLayer(0));
    viewer.addSelectedFeature(Access::hit(viewer, 0, layer->getShape(1)));
    viewer.addSelectedFeature(Access::hit(viewer, 0, layer->getShape(2)));
    QList<int> selection;
    QObject::connect(&viewer, &GisViewer::selectionChanged, [&selection](int n) { selection.append(n); });
    EXPECT_TRUE(viewer.moveSelectedFeaturesInEditLayer(1e-13, -1e-13));
    EXPECT_FALSE(viewer.canUndoEditLayer(0));
    EXPECT_TRUE(selection.isEmpty());
    ASSERT_TRUE(viewer.moveSelectedFeaturesInEditLayer(1e-12, 0));
    ASSERT_TRUE(viewer.moveSelectedFeaturesInEditLayer(5, 1));
    EXPECT_EQ(selection, QList<int>({2, 2}));
    ASSERT_EQ(viewer.selectedFeatureCount(), 2);
    const auto hits = viewer.selectedFeatures();
    EXPECT_EQ(hits.at(0).shape, layer->getShape(1));
    EXPECT_NEAR(hits.at(0).point.x(), 10.0, 1e-9);
    EXPECT_NEAR(hits.at(0).point.y(), 6.0, 1e-9);
    EXPECT_NEAR(hits.at(1).point.x(), 30.0, 1e-9);
    EXPECT_NEAR(layer->getShape(2)->extent().xMin(), 25.0, 1e-9);
    // Attributes replace the feature's map as a whole.
    ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(0, 2, -1, {{QStringLiteral("note"), 1}}));
    EXPECT_EQ(layer->getShape(2)->attributes().size(), 1);
    EXPECT_FALSE(viewer.setFeatureAttributesInEditLayer(0, 9, -1, {{QStringLiteral("note"), 1}}));
}

TEST(GisViewerEditFeatures, ProviderHitsAndCacheDrop)
{
    QTemporaryDir folder;
    QString gpkg, shp;
    ASSERT_TRUE(makeParcels(folder.path(), gpkg, shp));
    GisViewer viewer;
    ASSERT_TRUE(viewer.addLayerFromPath(shp, nullptr));
    // Outside a session the delete fails after the caches were dropped.
    GisViewerTestAccess::fillRenderCaches(viewer);
    EXPECT_FALSE(viewer.deleteShapeFromEditLayer(0, 1));
    EXPECT_EQ(GisViewerTestAccess::layerRenderCacheSize(viewer), 0);
    ASSERT_TRUE(viewer.beginEditLayer(0));
    auto zero = std::make_unique<GisShapePolygon>();
    zero->parts().append(square(0, 0, 10));
    viewer.setSelectedFeature(Access::providerHit(viewer, 0, std::move(zero), 0));
    EXPECT_FALSE(viewer.canEditSelectedFeatures());
    EXPECT_FALSE(viewer.deleteSelectedFeaturesFromEditLayer());

    // A pending attribute change is read through the layer until the commit.
    EXPECT_EQ(Access::attributeValue(viewer, 0, 1, QStringLiteral("name")).toString(), QStringLiteral("b"));
    ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(
        0, -1, 2, {{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("pending")}}));
    EXPECT_EQ(Access::attributeValue(viewer, 0, 1, QStringLiteral("name")).toString(), QStringLiteral("pending"));
    auto moved = std::make_unique<GisShapePolygon>();
    moved->parts().append(square(20, 0, 10));
    viewer.setSelectedFeature(Access::providerHit(viewer, 0, std::move(moved), 2));
    ASSERT_TRUE(viewer.moveSelectedFeaturesInEditLayer(0, 5));
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_TRUE(viewer.selectedFeatures().front().fromFeatureSource);
    EXPECT_EQ(viewer.selectedFeatures().front().point.y(), 10.0);
    ASSERT_TRUE(viewer.commitEditLayer(0));
    EXPECT_EQ(Access::attributeValue(viewer, 0, 1, QStringLiteral("name")).toString(), QStringLiteral("pending"));
    const QList<StoredFeature> stored = readFeatures(shp);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(1).fields.value(QStringLiteral("name")).toString(), QStringLiteral("pending"));
    EXPECT_TRUE(stored.at(1).wkt.contains(QStringLiteral("20 5"))) << stored.at(1).wkt.toStdString();
}

// Parcels "none" (no geometry, first), a, b, c (squares at x 0, 20, 40) as a
// GeoPackage (FIDs from 1) and a Shapefile (FIDs from 0, a null shape first).
bool makeParcelsAfterAGap(const QString& folder, QString& gpkg, QString& shp)
{
    return makeCsvLayers(folder, QStringLiteral("gap"),
                         "0,none,\n1,a,\"POLYGON ((0 0,10 0,10 10,0 10,0 0))\"\n"
                         "2,b,\"POLYGON ((20 0,30 0,30 10,20 10,20 0))\"\n3,c,\"POLYGON ((40 0,50 0,50 10,40 10,40 0))\"\n",
                         {QStringLiteral("-nlt"), QStringLiteral("POLYGON")}, gpkg, shp);
}

// The select, delete, move and attribute paths driven by real clicks: each
// edit lands on the feature under the cursor, in the session and in the file.
TEST(GisViewerEditFeatures, ClickedProviderFeaturesAreTheOnesEdited)
{
    QTemporaryDir folder;
    QString gpkg, shp;
    ASSERT_TRUE(makeParcelsAfterAGap(folder.path(), gpkg, shp));
    for (const auto& [path, spatialIndex] : {std::pair{gpkg, true}, std::pair{shp, true}, std::pair{shp, false}}) {
        SCOPED_TRACE(path.toStdString() + (spatialIndex ? " indexed" : " by FID"));
        // Each round edits a fresh copy of the file.
        const QString copy = folder.filePath(QStringLiteral("round%1").arg(spatialIndex) + QFileInfo(path).fileName());
        ASSERT_TRUE(runGdalTool(QStringLiteral("ogr2ogr"), {copy, path}));
        GisViewer viewer;
        viewer.resize(120, 40);
        Loading::LayerLoadOptions options;
        options.useSpatialIndex = spatialIndex;
        QString error;
        ASSERT_TRUE(viewer.addLayerFromPath(copy, options, &error)) << error.toStdString();
        viewer.setViewExtent(GisExtent(-5, -5, 55, 15));
        const auto click = [&viewer](double x, double y) {
            return viewer.hitTestTopFeatureAt(viewer.worldToScreen(GisShapePoint(x, y)), 2);
        };
        const auto nameAt = [&viewer](double x, double y) {
            const auto hits = viewer.hitTestFeatures(GisShapePoint(x, y), 0.5);
            return hits.size() == 1 ? hits.front().attributes().value(QStringLiteral("name")).toString()
                                    : QStringLiteral("%1 hits").arg(hits.size());
        };
        ASSERT_TRUE(viewer.beginEditLayer(0));

        const GisViewer::FeatureHitTestResult b = click(25, 5);
        ASSERT_TRUE(b.isValid());
        EXPECT_EQ(b.featureId, 2);
        viewer.setSelectedFeature(b);
        ASSERT_TRUE(viewer.deleteSelectedFeaturesFromEditLayer());
        viewer.setSelectedFeature(click(45, 5));
        ASSERT_TRUE(viewer.moveSelectedFeaturesInEditLayer(0, 20));
        const GisViewer::FeatureHitTestResult a = click(5, 5);
        ASSERT_TRUE(a.isValid());
        ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(
            0, -1, a.featureId, {{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("renamed")}}));

        EXPECT_EQ(nameAt(25, 5), QStringLiteral("0 hits"));
        EXPECT_EQ(nameAt(45, 5), QStringLiteral("0 hits"));
        EXPECT_EQ(nameAt(45, 25), QStringLiteral("c"));
        EXPECT_EQ(nameAt(5, 5), QStringLiteral("renamed"));
        ASSERT_TRUE(viewer.commitEditLayer(0));

        QStringList stored;
        for (const StoredFeature& feature : readFeatures(copy))
            stored.append(feature.fields.value(QStringLiteral("name")).toString() + QLatin1Char(' ') + feature.wkt);
        ASSERT_EQ(stored.size(), 3) << stored.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(stored.at(0).section(QLatin1Char(' '), 0, 0), QStringLiteral("none"));
        EXPECT_TRUE(stored.at(1).startsWith(QStringLiteral("renamed POLYGON ((0 0,"))) << stored.at(1).toStdString();
        EXPECT_TRUE(stored.at(2).startsWith(QStringLiteral("c POLYGON ((40 20,"))) << stored.at(2).toStdString();
    }
}

TEST(GisViewerEditFeatures, GdalLayerFallsBackToInMemoryShape)
{
    QTemporaryDir folder;
    QString gpkg, shp;
    ASSERT_TRUE(makeParcels(folder.path(), gpkg, shp));
    GisViewer viewer;
    ASSERT_TRUE(viewer.addLayerFromPath(gpkg, nullptr));
    ASSERT_TRUE(viewer.beginEditLayer(0));
    ASSERT_TRUE(viewer.addPolygonToEditLayer(0, {P(50, 0), P(60, 0), P(60, 10)}));
    ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(0, 1, 0, {{QStringLiteral("name"), QStringLiteral("new")}}));
    EXPECT_EQ(viewer.layerAt(0)->getShape(1)->attributes().value(QStringLiteral("name")).toString(),
              QStringLiteral("new"));
    ASSERT_TRUE(viewer.rollbackEditLayer(0));
    EXPECT_EQ(viewer.layerAt(0)->count(), 0);
    EXPECT_EQ(readFeatures(gpkg).size(), 2);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
