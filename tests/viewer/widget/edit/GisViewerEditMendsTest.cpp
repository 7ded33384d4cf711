// Edits while renders run, posted calls during waits, and selections that
// outlive the shapes they named.
#include "EditTestSupport.h"
#include "../GisViewerEditTestAccess.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <latch>
#include <thread>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::Common::Logger;
using Core::Shapes::GisShapePolygon;
using P = GisShapePoint;

void addSquares(GisViewer& viewer, int count)
{
    QList<Points> rings;
    for (int i = 0; i < count; ++i)
        rings.append(square(i * 20.0, 0, 10));
    viewer.addLayer(std::unique_ptr<GisLayer>(memoryLayer(QStringLiteral("L"), rings).release()));
}

// A render pool task that holds a worker until released.
class HeldPoolTask {
public:
    explicit HeldPoolTask(GisViewer& viewer)
    {
        m_caller = std::thread([this, &viewer] {
            Access::pool(viewer).run(1, [this](std::int32_t, Rendering::RenderWorkerPool::BackendSlot&) {
                m_started.count_down();
                m_release.get_future().wait();
            });
        });
        m_started.wait();
    }
    ~HeldPoolTask() { release(); }
    void release()
    {
        if (m_caller.joinable()) {
            m_release.set_value();
            m_caller.join();
        }
    }

private:
    std::latch m_started{1};
    std::promise<void> m_release;
    std::thread m_caller;
};

TEST(GisViewerEditMends, EditRefusedWhileARenderHoldsThePool)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("log.tsv"));
    const QString previous = Logger::logPath();
    Logger::setLogPath(log);
    GisViewer viewer;
    addSquares(viewer, 2);
    ASSERT_TRUE(viewer.beginEditLayer(0));
    {
        HeldPoolTask task(viewer);
        Access::setRenderInProgress(viewer, true);
        EXPECT_FALSE(viewer.deleteShapeFromEditLayer(0, 1));
        EXPECT_EQ(viewer.layerAt(0)->count(), 2);
        EXPECT_FALSE(viewer.canUndoEditLayer(0));
        task.release();
        Access::setRenderInProgress(viewer, false);
    }
    EXPECT_TRUE(viewer.deleteShapeFromEditLayer(0, 1));
    EXPECT_EQ(viewer.layerAt(0)->count(), 1);
    Logger::setLogPath(previous);
    bool warned = false;
    for (const LogRow& row : readLogRows(log, QStringLiteral("viewer.edit"))) {
        if (row.event == QLatin1String("edit.mutation.render_wait.timeout")) {
            warned = row.level == QLatin1String("warning") && row.fields.contains(QStringLiteral("reason=delete_shape"));
        }
    }
    EXPECT_TRUE(warned);
}

// The GDAL commit refuses after its 5000 ms limit: the file and the feature
// source stay as they were, and the same commit succeeds once the pool is free.
TEST(GisViewerEditMends, GdalCommitRefusedWhileThePoolIsHeld)
{
    QTemporaryDir folder;
    QString gpkg, shp;
    ASSERT_TRUE(makeParcels(folder.path(), gpkg, shp));
    const QString log = folder.filePath(QStringLiteral("log.tsv"));
    const QString previous = Logger::logPath();
    Logger::setLogPath(log);
    GisViewer viewer;
    ASSERT_TRUE(viewer.addLayerFromPath(shp, nullptr));
    ASSERT_TRUE(viewer.beginEditLayer(0));
    ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(0, -1, 1, {{QStringLiteral("name"), QStringLiteral("z")}}));
    {
        HeldPoolTask task(viewer);
        EXPECT_FALSE(viewer.commitEditLayer(0));
        EXPECT_TRUE(viewer.isLayerEditing(0));
        EXPECT_EQ(readFeatures(shp).at(0).fields.value(QStringLiteral("name")).toString(), QStringLiteral("a"));
    }
    EXPECT_EQ(viewer.hitTestFeatures(GisShapePoint(25, 5), 0.5).size(), 1);
    EXPECT_TRUE(viewer.commitEditLayer(0));
    EXPECT_EQ(readFeatures(shp).at(0).fields.value(QStringLiteral("name")).toString(), QStringLiteral("z"));
    Logger::setLogPath(previous);
    QStringList events;
    for (const LogRow& row : readLogRows(log, QStringLiteral("viewer.edit")))
        events.append(row.event + QLatin1Char('/') + row.level);
    EXPECT_TRUE(events.contains(QStringLiteral("edit.commit.render_wait.timeout/warning"))) << events.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("edit.commit.end/error")));
}

// A worker waits for a call into the GUI thread: the commit's pool wait must
// deliver it instead of blocking for good.
TEST(GisViewerEditMends, CommitWaitDeliversPostedCalls)
{
    QTemporaryDir folder;
    QString gpkg, shp;
    ASSERT_TRUE(makeParcels(folder.path(), gpkg, shp));
    GisViewer viewer;
    ASSERT_TRUE(viewer.addLayerFromPath(shp, nullptr));
    ASSERT_TRUE(viewer.beginEditLayer(0));
    ASSERT_TRUE(viewer.setFeatureAttributesInEditLayer(0, -1, 1, {{QStringLiteral("name"), QStringLiteral("z")}}));
    std::latch started(1);
    bool delivered = false;
    std::thread caller([&] {
        Access::pool(viewer).run(1, [&](std::int32_t, Rendering::RenderWorkerPool::BackendSlot&) {
            started.count_down();
            QMetaObject::invokeMethod(&viewer, [&delivered] { delivered = true; }, Qt::BlockingQueuedConnection);
        });
    });
    started.wait();
    EXPECT_TRUE(viewer.commitEditLayer(0));
    caller.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(readFeatures(shp).at(0).fields.value(QStringLiteral("name")).toString(), QStringLiteral("z"));
}

// Queued calls run during the wait; one removes the layer, and the edit,
// which takes its layer and records afterwards, refuses instead of using it.
TEST(GisViewerEditMends, WaitRefusesALayerRemovedMeanwhile)
{
    struct Case {
        const char* name;
        std::function<bool(GisViewer&)> edit;
    };
    const QList<Case> cases = {
        {"delete_selected", [](GisViewer& v) { return v.deleteSelectedFeaturesFromEditLayer(); }},
        {"move_selected", [](GisViewer& v) { return v.moveSelectedFeaturesInEditLayer(1, 1); }},
        {"delete_shape", [](GisViewer& v) { return v.deleteShapeFromEditLayer(0, 1); }},
        {"set_attributes", [](GisViewer& v) { return v.setFeatureAttributesInEditLayer(0, 1, -1, {}); }},
        {"add_shape", [](GisViewer& v) { return v.addPolygonToEditLayer(0, {P(0, 0), P(1, 0), P(0, 1)}); }},
        {"undo", [](GisViewer& v) { return v.undoEditLayer(0); }},
        {"commit", [](GisViewer& v) { return v.commitEditLayer(0); }},
    };
    for (const Case& c : cases) {
        GisViewer viewer;
        addSquares(viewer, 2);
        ASSERT_TRUE(viewer.beginEditLayer(0));
        viewer.setSelectedFeature(Access::hit(viewer, 0, viewer.layerAt(0)->getShape(1)));
        Access::setRenderInProgress(viewer, true);
        QMetaObject::invokeMethod(
            &viewer,
            [&viewer] {
                viewer.removeLayer(0);
                Access::setRenderInProgress(viewer, false);
            },
            Qt::QueuedConnection);
        EXPECT_FALSE(c.edit(viewer)) << c.name;
        EXPECT_EQ(viewer.layerCount(), 0) << c.name;
        EXPECT_EQ(viewer.selectedFeatureCount(), 0) << c.name;
    }
}

void paintSelection(GisViewer& viewer)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    Access::drawSelectionOverlay(viewer, painter, viewer.createRenderContext(viewer.renderGeneration()));
    painter.end();
    (void)viewer.selectedFeaturesExtent();
}

// Selected shapes that an edit or a commit destroys leave the selection
// (or are refreshed by id); reading the selection afterwards is safe.
TEST(GisViewerEditMends, SelectionNeverKeepsFreedShapes)
{
    GisViewer viewer;
    viewer.resize(64, 64);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    addSquares(viewer, 3);
    auto* layer = viewer.layerAt(0);
    ASSERT_TRUE(viewer.beginEditLayer(0));
    // Delete one selected shape, keep another.
    viewer.addSelectedFeature(Access::hit(viewer, 0, layer->getShape(1)));
    viewer.addSelectedFeature(Access::hit(viewer, 0, layer->getShape(3)));
    Access::setActiveVertex(viewer, viewer.selectedFeatures().front(), 0, 0);
    ASSERT_TRUE(viewer.deleteShapeFromEditLayer(0, 1));
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(viewer.selectedFeatures().front().featureId, 2);
    EXPECT_FALSE(Access::activeVertexHit(viewer).isValid());
    // A host replaces a selected shape behind the widget's back.
    auto replacement = std::make_unique<GisShapePolygon>();
    replacement->parts().append(square(40, 40, 5));
    ASSERT_TRUE(layer->setShapeGeometryEdit(2, std::move(replacement)));
    ASSERT_TRUE(viewer.commitEditLayer(0));
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(viewer.selectedFeatures().front().shape, layer->getShape(2));
    paintSelection(viewer);
    EXPECT_NEAR(viewer.selectedFeaturesExtent().xMin(), 40.0, 1e-9);

    // A selection entry of an added shape that undo removes is not painted.
    ASSERT_TRUE(viewer.beginEditLayer(0));
    ASSERT_TRUE(viewer.addPolygonToEditLayer(0, {P(70, 0), P(80, 0), P(80, 10)}));
    viewer.setSelectedFeature(Access::hit(viewer, 0, layer->getShape(3)));
    auto moved = std::make_unique<GisShapePolygon>();
    moved->parts().append(square(70, 20, 5));
    ASSERT_TRUE(viewer.deleteShapeFromEditLayer(0, 3));
    ASSERT_TRUE(viewer.commitEditLayer(0));
    EXPECT_EQ(viewer.selectedFeatureCount(), 0);
    paintSelection(viewer);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
