#include "EditTestSupport.h"
#include "../GisViewerEditTestAccess.h"
#include "../GisViewerTestAccess.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::Shapes::GisShapePolygon;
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
