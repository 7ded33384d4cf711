#include "EditTestSupport.h"
#include "../GisViewerEditTestAccess.h"
#include "../WidgetTestSupport.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::Common::Logger;
using Core::Common::LoggingMode;
using Core::Shapes::GisShapePolygon;

// Sends the process log into a temporary file for one test.
class LogCapture {
public:
    explicit LogCapture(bool verbose) : m_previousPath(Logger::logPath()), m_previousMode(Logger::mode())
    {
        m_path = m_folder.filePath(QStringLiteral("edit.tsv"));
        Logger::setLogPath(m_path);
        Logger::setMode(verbose ? LoggingMode::Verbose : LoggingMode::None);
    }
    ~LogCapture()
    {
        Logger::setLogPath(m_previousPath);
        Logger::setMode(m_previousMode);
    }
    QList<LogRow> rows() const { return readLogRows(m_path, QStringLiteral("viewer.edit")); }
    QList<LogRow> rows(const QString& event) const
    {
        QList<LogRow> out;
        for (const LogRow& row : rows()) {
            if (row.event == event)
                out.append(row);
        }
        return out;
    }

private:
    QTemporaryDir m_folder;
    QString m_path;
    QString m_previousPath;
    LoggingMode m_previousMode;
};

std::unique_ptr<Core::Shapes::GisShape> polygon(const Points& ring)
{
    auto shape = std::make_unique<GisShapePolygon>();
    shape->parts().append(ring);
    return shape;
}

int addMemoryLayer(GisViewer& viewer, const QString& name, const QList<Points>& rings)
{
    viewer.addLayer(std::unique_ptr<GisLayer>(memoryLayer(name, rings).release()));
    return 0;
}

TEST(GisViewerEditSession, BeginRefusalsAndActiveLayer)
{
    QTemporaryDir folder;
    WidgetFixtures fixtures;
    ASSERT_TRUE(makeFixtures(folder.path(), fixtures));
    LogCapture log(false);
    GisViewer viewer;
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.worldTiff, nullptr));
    addMemoryLayer(viewer, QStringLiteral("A"), {square(0, 0, 10)});
    addMemoryLayer(viewer, QStringLiteral("B"), {square(0, 0, 10)});
    // Layers: 0 B, 1 A, 2 raster.
    int started = 0;
    QObject::connect(&viewer, &GisViewer::layerEditSessionStarted, [&started](GisLayer*) { ++started; });
    EXPECT_TRUE(viewer.beginEditLayer(1));
    EXPECT_EQ(viewer.activeEditLayerIndex(), 1);
    EXPECT_EQ(started, 1);
    Access::sketch(viewer).append(GisShapePoint(1, 1));

    struct Case {
        int index;
        QString level;
        QString detail;
    };
    const QList<Case> refusals = {
        {1, QStringLiteral("warning"), QStringLiteral("detail=reason=beginEdit-failed;index=1;layer=A")},
        {2, QStringLiteral("warning"), QStringLiteral("detail=reason=beginEdit-failed;index=2;layer=")},
        {-1, QStringLiteral("error"), QStringLiteral("detail=reason=no-layer;index=-1")},
        {3, QStringLiteral("error"), QStringLiteral("detail=reason=no-layer;index=3")},
    };
    for (const Case& c : refusals) {
        EXPECT_FALSE(viewer.beginEditLayer(c.index)) << c.index;
        EXPECT_EQ(viewer.activeEditLayerIndex(), 1) << c.index;
        const LogRow row = log.rows(QStringLiteral("edit.session.begin")).back();
        EXPECT_EQ(row.level, c.level) << c.index;
        EXPECT_TRUE(row.fields.contains(c.detail)) << row.fields.toStdString();
    }
    EXPECT_EQ(Access::sketch(viewer).size(), 1);
    // B begins: A stays in its session, the sketch goes.
    EXPECT_TRUE(viewer.beginEditLayer(0));
    EXPECT_EQ(viewer.activeEditLayerIndex(), 0);
    EXPECT_TRUE(Access::sketch(viewer).isEmpty());
    EXPECT_TRUE(viewer.isLayerEditing(1));

    EXPECT_FALSE(viewer.setActiveEditLayerIndex(2));
    EXPECT_TRUE(viewer.setActiveEditLayerIndex(1));
    EXPECT_EQ(viewer.activeEditLayerIndex(), 1);
    // Committing a layer that is not active leaves the active one alone.
    Access::sketch(viewer).append(GisShapePoint(1, 1));
    EXPECT_TRUE(viewer.commitEditLayer(0));
    EXPECT_EQ(viewer.activeEditLayerIndex(), 1);
    EXPECT_EQ(Access::sketch(viewer).size(), 1);
    EXPECT_FALSE(viewer.setActiveEditLayerIndex(0));
    EXPECT_TRUE(viewer.setActiveEditLayerIndex(-5));
    EXPECT_EQ(viewer.activeEditLayerIndex(), -1);
    EXPECT_TRUE(Access::sketch(viewer).isEmpty());
    // Outside a session a commit fails.
    EXPECT_FALSE(viewer.commitEditLayer(0));
    EXPECT_TRUE(log.rows(QStringLiteral("edit.commit.end")).back().fields.contains(QStringLiteral("committed=false")));
}

TEST(GisViewerEditSession, DiagnosticFieldsAndLevels)
{
    LogCapture log(false);
    GisViewer viewer;
    addMemoryLayer(viewer, QStringLiteral("Parcels"), {square(0, 0, 10)});
    Access::log(viewer, QStringLiteral("quiet"), QStringLiteral("ok"), QStringLiteral("x"), -1);
    Access::log(viewer, QStringLiteral("loud"), QStringLiteral(" Warning "), QStringLiteral("a\tb\nc\rd"), 7);
    Access::log(viewer, QStringLiteral("failed"), QStringLiteral("FAILED"), QString(), -1);
    Access::log(viewer, QStringLiteral("cancelled"), QStringLiteral("cancelled"), QString(), -1);
    EXPECT_TRUE(log.rows(QStringLiteral("quiet")).isEmpty());
    const LogRow loud = log.rows(QStringLiteral("loud")).value(0);
    EXPECT_EQ(loud.level, QStringLiteral("warning"));
    EXPECT_EQ(loud.elapsed, 7);
    EXPECT_EQ(loud.fields, QStringLiteral("status= Warning ;tool=0;activeLayerIndex=-1;activeLayer=<none>;"
                                          "activeLayerEditing=false;sketchVertices=0;snapping=false;"
                                          "snapTolerancePx=10;detail=a b c d"));
    EXPECT_EQ(log.rows(QStringLiteral("failed")).value(0).level, QStringLiteral("warning"));
    EXPECT_EQ(log.rows(QStringLiteral("cancelled")).value(0).level, QStringLiteral("warning"));
}

TEST(GisViewerEditSession, SessionRowsInVerboseMode)
{
    LogCapture log(true);
    GisViewer viewer;
    addMemoryLayer(viewer, QStringLiteral("Parcels"), {square(0, 0, 10)});
    ASSERT_TRUE(viewer.beginEditLayer(0));
    ASSERT_TRUE(viewer.commitEditLayer(0));
    const LogRow begin = log.rows(QStringLiteral("edit.session.begin")).value(0);
    EXPECT_EQ(begin.level, QStringLiteral("debug"));
    EXPECT_EQ(begin.fields, QStringLiteral("status=ok;tool=0;activeLayerIndex=0;activeLayer=Parcels;"
                                           "activeLayerEditing=true;sketchVertices=0;snapping=false;"
                                           "snapTolerancePx=10;detail=index=0;layer=Parcels"));
    const LogRow start = log.rows(QStringLiteral("edit.commit.start")).value(0);
    EXPECT_EQ(start.elapsed, -1);
    EXPECT_TRUE(start.fields.endsWith(
        QStringLiteral("detail=index=0;layer=Parcels;dirty=false;gdal=false;refreshFeatureSource=false")));
    const LogRow end = log.rows(QStringLiteral("edit.commit.end")).value(0);
    EXPECT_GE(end.elapsed, 0);
    EXPECT_TRUE(end.fields.startsWith(QStringLiteral("status=ok;tool=0;activeLayerIndex=-1;activeLayer=<none>;")));
    EXPECT_TRUE(end.fields.endsWith(
        QStringLiteral("detail=index=0;layer=Parcels;committed=true;refreshFeatureSource=false")));
}

TEST(GisViewerEditSession, EmptyUndoStillClearsSelection)
{
    LogCapture log(false);
    GisViewer viewer;
    addMemoryLayer(viewer, QStringLiteral("Parcels"), {square(0, 0, 10)});
    ASSERT_TRUE(viewer.beginEditLayer(0));
    viewer.setSelectedFeature(Access::hit(viewer, 0, viewer.layerAt(0)->getShape(1)));
    QList<int> selection;
    QObject::connect(&viewer, &GisViewer::selectionChanged, [&selection](int count) { selection.append(count); });
    EXPECT_FALSE(viewer.canUndoEditLayer(0));
    EXPECT_FALSE(viewer.undoEditLayer(0));
    EXPECT_EQ(viewer.selectedFeatureCount(), 0);
    EXPECT_EQ(selection, QList<int>{0});
    EXPECT_TRUE(log.rows(QStringLiteral("edit.undo.end")).back().fields.endsWith(
        QStringLiteral("detail=reason=undoEdit-failed;index=0;layer=Parcels")));
    EXPECT_FALSE(viewer.redoEditLayer(0));
    EXPECT_FALSE(viewer.undoEditLayer(4));
    EXPECT_EQ(log.rows(QStringLiteral("edit.undo.end")).back().level, QStringLiteral("error"));
    EXPECT_FALSE(viewer.canUndoEditLayer(-1));
}

// In memory: add, move a vertex, set attributes, delete, undo, redo,
// commit; then a second session rolled back restores the committed state.
TEST(GisViewerEditSession, MemoryLayerEndToEndAndRollback)
{
    GisViewer viewer;
    addMemoryLayer(viewer, QStringLiteral("Parcels"), {square(0, 0, 10), square(20, 0, 10)});
    GisViewer::GisLayerVector* layer = viewer.layerAt(0);
    ASSERT_TRUE(viewer.beginEditLayer(0));
    ASSERT_TRUE(viewer.addPolygonToEditLayer(
        0, {GisShapePoint(0, 0), GisShapePoint(2, 2), GisShapePoint(2, 0), GisShapePoint(0, 1)}));
    EXPECT_EQ(viewer.lastEditMessage(), QStringLiteral("Polygon added; self-intersection was repaired"));
    ASSERT_EQ(layer->count(), 3);
    ASSERT_TRUE(Access::moveVertex(viewer, Access::hit(viewer, 0, layer->getShape(2)), 0, 0, GisShapePoint(19, -1)));
    ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(0, 2, -1, {{QStringLiteral("name"), QStringLiteral("moved")}}));
    viewer.setSelectedFeature(Access::hit(viewer, 0, layer->getShape(1)));
    ASSERT_TRUE(viewer.deleteSelectedFeaturesFromEditLayer());
    EXPECT_EQ(layer->count(), 2);
    EXPECT_TRUE(viewer.undoEditLayer(0));
    EXPECT_EQ(layer->count(), 3);
    EXPECT_TRUE(viewer.canRedoEditLayer(0));
    EXPECT_TRUE(viewer.redoEditLayer(0));
    EXPECT_TRUE(viewer.isLayerDirty(0));
    ASSERT_TRUE(viewer.commitEditLayer(0));
    EXPECT_FALSE(viewer.canUndoEditLayer(0));
    EXPECT_FALSE(viewer.canRedoEditLayer(0));
    ASSERT_EQ(layer->count(), 2);
    const auto* moved = dynamic_cast<const GisShapePolygon*>(layer->getShape(1));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parts().at(0).front().x(), 19.0);
    EXPECT_EQ(moved->parts().at(0).back().y(), -1.0);
    EXPECT_EQ(moved->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("moved"));

    ASSERT_TRUE(viewer.beginEditLayer(0));
    ASSERT_TRUE(viewer.deleteShapeFromEditLayer(0, 1));
    ASSERT_TRUE(viewer.addPointToEditLayer(0, GisShapePoint(1, 1)) == false);
    EXPECT_EQ(viewer.lastEditMessage(), QStringLiteral("Active layer does not accept point geometries"));
    int rolledBack = 0;
    QObject::connect(&viewer, &GisViewer::layerEditSessionRolledBack, [&rolledBack](GisLayer*) { ++rolledBack; });
    ASSERT_TRUE(viewer.rollbackEditLayer(0));
    EXPECT_EQ(rolledBack, 1);
    EXPECT_EQ(viewer.activeEditLayerIndex(), -1);
    ASSERT_EQ(layer->count(), 2);
    EXPECT_EQ(dynamic_cast<const GisShapePolygon*>(layer->getShape(1))->parts().at(0).front().x(), 19.0);
    EXPECT_FALSE(viewer.rollbackEditLayer(0));
}

// GeoPackage copy: the edits reach the file on commit, read back with GDAL.
TEST(GisViewerEditSession, GeoPackageEndToEnd)
{
    QTemporaryDir folder;
    QString gpkg, shp;
    ASSERT_TRUE(makeParcels(folder.path(), gpkg, shp));
    LogCapture log(true);
    GisViewer viewer;
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(gpkg, &error)) << error.toStdString();
    ASSERT_TRUE(viewer.beginEditLayer(0));
    // Feature ids of a GDAL-backed layer are source rows plus 1.
    const GisViewer::FeatureHitTestResult second = Access::providerHit(viewer, 0, polygon(square(20, 0, 10)), 2);
    viewer.setSelectedFeature(second);
    ASSERT_TRUE(Access::moveVertex(viewer, second, 0, 0, GisShapePoint(19, -1)));
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(viewer.selectedFeatures().front().featureId, 2);
    EXPECT_EQ(viewer.selectedFeatures().front().shape->extent().xMin(), 19.0);
    EXPECT_EQ(Access::activeVertexIndex(viewer), 0);

    ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(
        0, -1, 2, {{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("renamed")}}));
    EXPECT_EQ(Access::attributeValue(viewer, 0, 1, QStringLiteral("name")).toString(), QStringLiteral("renamed"));
    viewer.setSelectedFeature(Access::providerHit(viewer, 0, polygon(square(0, 0, 10)), 1));
    ASSERT_TRUE(viewer.deleteSelectedFeaturesFromEditLayer());
    EXPECT_EQ(viewer.selectedFeatureCount(), 0);
    EXPECT_TRUE(viewer.undoEditLayer(0));
    EXPECT_TRUE(viewer.redoEditLayer(0));
    // Added last: the layer counts its source rows by its in-memory shapes
    // once it holds any, which would refuse the row edits above.
    ASSERT_TRUE(viewer.addPolygonToEditLayer(
        0, {GisShapePoint(0, 0), GisShapePoint(2, 2), GisShapePoint(2, 0), GisShapePoint(0, 1)}));
    EXPECT_EQ(viewer.lastEditMessage(), QStringLiteral("Polygon added; self-intersection was repaired"));

    QList<int> progress;
    ASSERT_TRUE(viewer.commitEditLayer(0, [&progress](int percent) { progress.append(percent); }));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(log.rows(QStringLiteral("edit.commit.start")).value(0).fields.endsWith(
        QStringLiteral("dirty=true;gdal=true;refreshFeatureSource=true")));

    const QList<StoredFeature> stored = readFeatures(gpkg);
    ASSERT_EQ(stored.size(), 2);
    QStringList wkts;
    for (const StoredFeature& feature : stored)
        wkts.append(feature.wkt + QStringLiteral(" id=") + feature.fields.value(QStringLiteral("id")).toString()
                    + QStringLiteral(" name=") + feature.fields.value(QStringLiteral("name")).toString()
                    + (feature.fields.value(QStringLiteral("name")).isValid() ? QStringLiteral(" set")
                                                                              : QStringLiteral(" null")));
    wkts.sort();
    EXPECT_EQ(wkts, QStringList({QStringLiteral("MULTIPOLYGON (((0 0,2 0,2 2,0 1,0 0))) id= name= null"),
                                 QStringLiteral("MULTIPOLYGON (((19 -1,30 0,30 10,20 10,19 -1))) id=2 name=renamed set")}));
    QString info;
    ASSERT_TRUE(runGdalTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-so"), gpkg}, &info));
    EXPECT_TRUE(info.contains(QStringLiteral("Feature Count: 2"))) << info.toStdString();
    // The rebuilt feature source serves the committed file.
    EXPECT_TRUE(viewer.hitTestFeatures(GisShapePoint(5, 5), 0.5).isEmpty());
    EXPECT_EQ(viewer.hitTestFeatures(GisShapePoint(25, 5), 0.5).size(), 1);
    EXPECT_EQ(Access::attributeValue(viewer, 0, 0, QStringLiteral("name")).toString(), QStringLiteral("renamed"));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
