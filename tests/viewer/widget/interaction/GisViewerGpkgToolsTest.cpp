#include "InteractionTestSupport.h"

#include "../GisViewerEditTestAccess.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;

// The main road on an editable GeoPackage: select with a click, draw a
// polygon, drag a vertex, and keep it all through a commit.
TEST(GisViewerGpkgToolsTest, SelectDrawAndDragOnAGeoPackage)
{
    QTemporaryDir folder;
    QString gpkg;
    QString shp;
    ASSERT_TRUE(makeParcels(folder.path(), gpkg, shp));
    ShownViewer shown;
    GisViewer& viewer = shown.viewer;
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(gpkg, &error)) << error.toStdString();
    ASSERT_TRUE(viewer.beginEditLayer(0));
    shown.showExtent();

    // Parcel "b" (20..30 x 0..10) lies at pixels 200..300 x 400..500.
    viewer.setActiveTool(GisViewerTool::Select);
    QSignalSpy selection(&viewer, &GisViewer::selectionChanged);
    shown.click(QPoint(250, 450));
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(viewer.selectedFeatures().front().featureId, 2);
    EXPECT_EQ(selection.size(), 1);

    viewer.setActiveTool(GisViewerTool::EditVertex);
    shown.press(QPoint(200, 400));
    shown.move(QPoint(190, 390));
    shown.release(QPoint(190, 390));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex moved"));

    viewer.setActiveTool(GisViewerTool::AddPolygon);
    shown.click(ShownViewer::pixel(40, 0));
    shown.click(ShownViewer::pixel(50, 0));
    shown.click(ShownViewer::pixel(50, 10));
    shown.doubleClick(ShownViewer::pixel(50, 10));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Polygon added"));
    EXPECT_FALSE(viewer.hasActiveEditSketch());
    ASSERT_TRUE(viewer.commitEditLayer(0));

    const QList<StoredFeature> stored = readFeatures(gpkg);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_TRUE(stored.at(1).wkt.contains(QStringLiteral("19 11"))) << stored.at(1).wkt.toStdString();
    EXPECT_TRUE(stored.at(2).wkt.contains(QStringLiteral("((40 0,50 0,50 10,40 0))")))
        << stored.at(2).wkt.toStdString();
}

} // namespace
} // namespace Vantrel::Viewer::Tests
