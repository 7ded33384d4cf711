// View mapping, wheel input, selection setters, edit permissions, vertex
// handles, snapping, shape translation and the retire rules of the widget.
#include "GisViewerEditTestAccess.h"
#include "support/viewer/widget/GisViewerTestAccess.h"
#include "WidgetTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "tests/core/foundation/coordinatesystems/CoordinateSystemTestAccess.h"
#include "viewer/widget/ShapeTranslation.h"
#include "viewer/widget/SnapCandidateSearch.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <atomic>
#include <thread>

namespace Vantrel::Viewer::Tests {
namespace {

using EditAccess = GisViewerEditTestAccess;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateSystemTestAccess;
using Core::Layers::GisLayerStyle;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;
using Hit = FeatureSources::FeatureHitTestResult;

void sendWheel(GisViewer& viewer, const QPointF& position, const QPoint& pixelDelta, const QPoint& angleDelta)
{
    QWheelEvent event(position, position, pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&viewer, &event);
}

QList<GisShapePoint> square(double x0, double y0, double x1, double y1)
{
    return {GisShapePoint(x0, y0), GisShapePoint(x1, y0), GisShapePoint(x1, y1), GisShapePoint(x0, y1),
            GisShapePoint(x0, y0)};
}

// A 100 x 100 pixel view of (0,0)-(100,100): one pixel per map unit.
struct SquareView {
    GisViewer viewer;
    SquareView()
    {
        viewer.resize(100, 100);
        viewer.addPolygonLayer(QStringLiteral("square"), {square(20, 20, 80, 80)}, GisLayerStyle(), nullptr);
        viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    }
    Hit firstHit()
    {
        return GisViewerTestAccess::firstInLayer(viewer, 0, GisShapePoint(50, 20), 1.0);
    }
};

// ---- View mapping and wheel ------------------------------------------------

TEST(GisViewerEditSupport, ScreenToWorldInvertsWorldToScreen)
{
    const struct {
        QSize size;
        GisExtent extent;
    } views[] = {
        {{400, 300}, GisExtent(0, 0, 100, 100)},
        {{123, 457}, GisExtent(-180, -90, 180, 90)},
        {{640, 480}, GisExtent(500000, 4000000, 510000, 4003000)},
        {{97, 97}, GisExtent(-0.001, 51.5, 0.002, 51.501)},
    };
    for (const auto& v : views) {
        GisViewer viewer;
        viewer.resize(v.size);
        viewer.setViewExtent(v.extent);
        const GisExtent e = viewer.viewExtent();
        for (double fx : {0.0, 0.25, 0.5, 0.9, 1.3}) {
            for (double fy : {-0.2, 0.1, 0.5, 1.0}) {
                const GisShapePoint p(e.xMin() + fx * e.width(), e.yMin() + fy * e.height());
                const GisShapePoint back = viewer.screenToWorld(viewer.worldToScreen(p));
                EXPECT_NEAR(back.x(), p.x(), 1e-9) << v.size.width();
                EXPECT_NEAR(back.y(), p.y(), 1e-9) << v.size.width();
            }
        }
        // The padding centres the extent in the widget.
        const QPointF centre = viewer.worldToScreen(GisShapePoint((e.xMin() + e.xMax()) / 2, (e.yMin() + e.yMax()) / 2));
        EXPECT_NEAR(centre.y(), v.size.height() / 2.0, 1e-9);
    }
    GisViewer empty;
    empty.resize(100, 100);
    EXPECT_TRUE(empty.screenToWorld(QPointF(10, 10)).isEmpty());
}

TEST(GisViewerEditSupport, WheelStepTable)
{
    struct Event {
        QPoint pixel;
        QPoint angle;
    };
    const struct {
        const char* name;
        QList<Event> events;
        double pending;
        double held;
    } cases[] = {
        {"one pixel delta is held", {{{0, 10}, {}}}, 0.0, 10.0 / 240.0},
        {"two reach a twelfth", {{{0, 10}, {}}, {{0, 10}, {}}}, 20.0 / 240.0, 0.0},
        {"minus twenty at once", {{{0, -20}, {}}}, -20.0 / 240.0, 0.0},
        {"one notch", {{{}, {0, 120}}}, 1.0, 0.0},
        {"angle wins over pixels", {{{0, 480}, {0, -120}}}, -1.0, 0.0},
        {"zero angle with zero pixels", {{{0, 0}, {}}}, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        GisViewer viewer;
        viewer.resize(400, 400);
        viewer.setViewExtent(GisExtent(0, 0, 100, 100));
        for (const Event& e : c.events)
            sendWheel(viewer, QPointF(50, 50), e.pixel, e.angle);
        EXPECT_DOUBLE_EQ(EditAccess::pendingWheelSteps(viewer), c.pending) << c.name;
        EXPECT_DOUBLE_EQ(EditAccess::wheelAccumulator(viewer), c.held) << c.name;
        EditAccess::stopWheelTimer(viewer);
    }
}

TEST(GisViewerEditSupport, WheelAnchorLastsWhileEventsFollowQuickly)
{
    GisViewer viewer;
    viewer.resize(400, 400);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    sendWheel(viewer, QPointF(10.4, 20.6), QPoint(), QPoint(0, 120));
    EXPECT_EQ(EditAccess::wheelAnchor(viewer), QPoint(10, 21));
    // Well inside the anchor's window even on a loaded machine; the pause
    // below is well past it.
    QThread::msleep(20);
    sendWheel(viewer, QPointF(300, 300), QPoint(), QPoint(0, 120));
    EXPECT_EQ(EditAccess::wheelAnchor(viewer), QPoint(10, 21));
    QThread::msleep(250);
    sendWheel(viewer, QPointF(250, 260), QPoint(), QPoint(0, 120));
    EXPECT_EQ(EditAccess::wheelAnchor(viewer), QPoint(250, 260));
    EXPECT_DOUBLE_EQ(EditAccess::pendingWheelSteps(viewer), 3.0);
    EditAccess::stopWheelTimer(viewer);
}

TEST(GisViewerEditSupport, WithoutAWheelTimerTheZoomAppliesAtOnce)
{
    GisViewer viewer;
    viewer.resize(400, 400);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    EditAccess::dropWheelTimer(viewer);
    const double before = viewer.viewExtent().width();
    sendWheel(viewer, QPointF(200, 200), QPoint(), QPoint(0, 120));
    EXPECT_EQ(EditAccess::pendingWheelSteps(viewer), 0.0);
    EXPECT_NEAR(before / viewer.viewExtent().width(), 1.25, 1e-12);
}

TEST(GisViewerEditSupport, UpdateRequestsAreBracketed)
{
    GisViewer viewer;
    SignalRecorder recorder(viewer);
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&viewer, &update);
    EXPECT_EQ(recorder.names, (QStringList{QStringLiteral("beforeUpdate"), QStringLiteral("updateEventOccurred"),
                                            QStringLiteral("afterUpdate")}));
    recorder.names.clear();
    QEvent other(QEvent::User);
    QCoreApplication::sendEvent(&viewer, &other);
    EXPECT_TRUE(recorder.names.isEmpty());
}

// ---- Selection and permissions ----------------------------------------------

TEST(GisViewerEditSupport, SelectionSetters)
{
    SquareView f;
    QList<int> counts;
    QObject::connect(&f.viewer, &GisViewer::selectionChanged, [&counts](int n) { counts.append(n); });
    f.viewer.clearSelectedFeatures();
    EXPECT_TRUE(counts.isEmpty());
    const Hit hit = f.firstHit();
    ASSERT_TRUE(hit.isValid());
    f.viewer.setSelectedFeature(hit);
    f.viewer.setSelectedFeature(hit);
    EXPECT_EQ(f.viewer.selectedFeatureCount(), 1);
    f.viewer.setSelectedFeature(Hit());
    EXPECT_EQ(f.viewer.selectedFeatureCount(), 0);
    f.viewer.setSelectedFeature(hit);
    f.viewer.clearSelectedFeatures();
    f.viewer.clearSelectedFeatures();
    EXPECT_EQ(counts, (QList<int>{1, 1, 0, 1, 0}));
}

TEST(GisViewerEditSupport, CanEditLayerTable)
{
    SquareView f;
    EXPECT_TRUE(f.viewer.canEditLayer(0));
    EXPECT_FALSE(f.viewer.canEditLayer(-1));
    EXPECT_FALSE(f.viewer.canEditLayer(1));
}

TEST(GisViewerEditSupport, CanEditSelectedFeaturesTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WidgetFixtures fixtures;
    ASSERT_TRUE(makeFixtures(dir.path(), fixtures));

    GisViewer viewer;
    viewer.resize(100, 100);
    viewer.addPolygonLayer(QStringLiteral("square"), {square(20, 20, 80, 80)}, GisLayerStyle(), nullptr);
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.roadsShp, &error)) << error.toStdString();
    // Layers: 0 the roads file, 1 the in-memory square.
    auto* roads = viewer.layerAt(0);
    auto* memory = viewer.layerAt(1);
    ASSERT_NE(dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector*>(roads), nullptr);
    ASSERT_TRUE(roads->beginEdit());
    ASSERT_TRUE(memory->beginEdit());
    GisShape* memoryShape = memory->items().front();
    GisShapePoint stray(1, 1);
    stray.setId(memoryShape->id() + 100);
    GisShapePoint sourceShape(5, 5);

    const auto makeHit = [](Core::Layers::GisLayerVector* layer, GisShape* shape, int index, bool source, int id) {
        Hit hit;
        hit.layer = layer;
        hit.shape = shape;
        hit.layerIndex = index;
        hit.fromFeatureSource = source;
        hit.featureId = id;
        return hit;
    };
    const struct {
        const char* name;
        QList<Hit> selection;
        bool expected;
    } cases[] = {
        {"empty selection", {}, false},
        {"source hit on a GDAL layer", {makeHit(roads, &sourceShape, 0, true, 1)}, true},
        {"source hit with id 0", {makeHit(roads, &sourceShape, 0, true, 0)}, false},
        {"source hit on an in-memory layer", {makeHit(memory, &sourceShape, 1, true, 1)}, false},
        {"in-memory shape still present", {makeHit(memory, memoryShape, 1, false, memoryShape->id())}, true},
        {"in-memory shape gone", {makeHit(memory, &stray, 1, false, stray.id())}, false},
        {"index out of range", {makeHit(memory, memoryShape, 2, false, memoryShape->id())}, false},
        {"negative index", {makeHit(memory, memoryShape, -1, false, memoryShape->id())}, false},
        {"index names the other layer", {makeHit(memory, memoryShape, 0, false, memoryShape->id())}, false},
        {"no shape", {makeHit(memory, nullptr, 1, false, 1)}, false},
        {"one bad entry spoils all",
         {makeHit(roads, &sourceShape, 0, true, 3), makeHit(memory, &stray, 1, false, stray.id())},
         false},
        {"two good entries",
         {makeHit(roads, &sourceShape, 0, true, 3), makeHit(memory, memoryShape, 1, false, memoryShape->id())},
         true},
    };
    for (const auto& c : cases) {
        GisViewerTestAccess::selection(viewer) = c.selection;
        EXPECT_EQ(viewer.canEditSelectedFeatures(), c.expected) << c.name;
        EXPECT_EQ(viewer.canMoveSelectedFeatures(), c.expected) << c.name;
    }
    roads->rollbackEdit();
    GisViewerTestAccess::selection(viewer) = {makeHit(roads, &sourceShape, 0, true, 1)};
    EXPECT_FALSE(viewer.canEditSelectedFeatures()) << "layer not editing";
    GisViewerTestAccess::selection(viewer).clear();
}

// ---- Vertex handles and editable vertices -----------------------------------

bool near(QRgb pixel, const QColor& expected, int tolerance)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QImage drawHandles(const GisViewer& viewer, const Hit& hit)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    EditAccess::drawVertexHandles(viewer, painter, hit);
    painter.end();
    return image;
}

TEST(GisViewerEditSupport, ClosedRingShowsFourHandles)
{
    SquareView f;
    const Hit hit = f.firstHit();
    ASSERT_TRUE(hit.isValid());
    const QColor white(255, 255, 255);
    const QColor outline(37, 50, 56);
    const QColor active(245, 158, 11);
    // Ring (20,20) (80,20) (80,80) (20,80) (20,20) in screen pixels, y down.
    const QList<QPoint> corners = {{20, 80}, {80, 80}, {80, 20}, {20, 20}};

    // The repeated closing vertex (index 4) has no handle, so nothing is active.
    EditAccess::setActiveEditVertex(f.viewer, hit, 0, 4);
    QImage image = drawHandles(f.viewer, hit);
    for (const QPoint& c : corners) {
        EXPECT_TRUE(near(image.pixel(c), white, 8)) << c.x() << "," << c.y();
        EXPECT_TRUE(near(image.pixel(c.x() + 4, c.y()), outline, 60)) << c.x() << "," << c.y();
        EXPECT_TRUE(near(image.pixel(c.x() + 7, c.y()), QColor(0, 0, 0), 0)) << "radius 4.5";
    }
    EXPECT_TRUE(near(image.pixel(50, 50), QColor(0, 0, 0), 0));

    EditAccess::setActiveEditVertex(f.viewer, hit, 0, 0);
    image = drawHandles(f.viewer, hit);
    EXPECT_TRUE(near(image.pixel(20, 80), active, 8));
    EXPECT_TRUE(near(image.pixel(25, 80), white, 70)) << "radius 5.5, white outline";
    EXPECT_TRUE(near(image.pixel(80, 80), white, 8));

    // A drag names the active handle instead of the active edit vertex.
    EditAccess::setVertexDrag(f.viewer, hit, 0, 2);
    image = drawHandles(f.viewer, hit);
    EXPECT_TRUE(near(image.pixel(20, 80), white, 8));
    EXPECT_TRUE(near(image.pixel(80, 20), active, 8));
}

TEST(GisViewerEditSupport, EqualDistanceTiesGoToTheLaterVertex)
{
    GisViewer viewer;
    viewer.resize(100, 100);
    viewer.addPolylineLayer(QStringLiteral("line"), {{GisShapePoint(40, 50), GisShapePoint(60, 50)}},
                            GisLayerStyle(), nullptr);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    ASSERT_TRUE(viewer.layerAt(0)->beginEdit());
    const Hit line = GisViewerTestAccess::firstInLayer(viewer, 0, GisShapePoint(50, 50), 1.0);
    ASSERT_TRUE(line.isValid());
    viewer.setSelectedFeature(line);
    Hit hit;
    int part = -1;
    int vertex = -1;
    ASSERT_TRUE(EditAccess::editableVertexAt(viewer, QPointF(50, 50), 10, hit, part, vertex));
    EXPECT_EQ(vertex, 1);

    SnapCandidateSearch search;
    search.view = {0, 100, 1, 0, 0};
    search.cursor = QPointF(50, 50);
    search.bestDistanceSquared = 100;
    search.considerVertex(GisShapePoint(40, 50));
    search.considerVertex(GisShapePoint(60, 50));
    ASSERT_TRUE(search.found);
    EXPECT_EQ(search.result.x(), 60.0);
}

// ---- Snapping ---------------------------------------------------------------

TEST(GisViewerEditSupport, SnappingTable)
{
    SquareView f;
    ASSERT_TRUE(f.viewer.layerAt(0)->beginEdit());
    EditAccess::activeEditLayerIndex(f.viewer) = 0;
    bool found = true;

    // Off: exactly the unsnapped point.
    GisShapePoint p = EditAccess::snapped(f.viewer, QPointF(21, 79), &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(p.x(), f.viewer.screenToWorld(QPointF(21, 79)).x());

    EditAccess::setSnapping(f.viewer, true, 5);
    const struct {
        QPointF cursor;
        bool found;
        double x, y;
    } cases[] = {
        {{21, 79}, true, 20, 21},   // vertex, bottom edge, then the left edge at the same distance: the later
        {{50, 78}, true, 50, 20},   // 2 px off the bottom edge
        {{79, 47}, true, 80, 53},   // 1 px inside the right edge
        {{50, 50}, false, 50, 50},  // inside, far from every edge
        {{50, 74}, false, 50, 26},  // 6 px from the edge, beyond a 5 px tolerance
    };
    for (const auto& c : cases) {
        p = EditAccess::snapped(f.viewer, c.cursor, &found);
        EXPECT_EQ(found, c.found) << c.cursor.x() << "," << c.cursor.y();
        EXPECT_NEAR(p.x(), c.x, 1e-9) << c.cursor.x() << "," << c.cursor.y();
        EXPECT_NEAR(p.y(), c.y, 1e-9) << c.cursor.x() << "," << c.cursor.y();
    }

    // Sketch points snap too, with no edit layer.
    EditAccess::activeEditLayerIndex(f.viewer) = -1;
    EditAccess::sketchPoints(f.viewer) = {GisShapePoint(60, 60), GisShapePoint(63, 60)};
    p = EditAccess::snapped(f.viewer, f.viewer.worldToScreen(GisShapePoint(63, 60)), &found);
    EXPECT_TRUE(found);
    EXPECT_NEAR(p.x(), 63, 1e-12);
    EXPECT_NEAR(p.y(), 60, 1e-12);

    EditAccess::updateSnapPreview(f.viewer, QPointF(61, 41));
    EXPECT_TRUE(EditAccess::snapPreviewValid(f.viewer));
    EXPECT_NEAR(EditAccess::snapPreviewPoint(f.viewer).x(), 61, 1e-12);
    EXPECT_NEAR(EditAccess::snapPreviewPoint(f.viewer).y(), 60, 1e-12);
    EditAccess::updateSnapPreview(f.viewer, QPointF(5, 5));
    EXPECT_FALSE(EditAccess::snapPreviewValid(f.viewer));
    EXPECT_TRUE(EditAccess::snapPreviewPoint(f.viewer).isEmpty());
}

TEST(GisViewerEditSupport, DegenerateSegmentsAreCountedButNotTested)
{
    SnapCandidateSearch search;
    search.view = {0, 100, 1, 0, 0};
    search.cursor = QPointF(10, 90);
    search.bestDistanceSquared = 100;
    search.considerPart({GisShapePoint(30, 10), GisShapePoint(30, 10)}, false);
    EXPECT_FALSE(search.found);
    EXPECT_EQ(search.vertexCount, 2);
    EXPECT_EQ(search.segmentCount, 1);
    // A closed part of three points tests three segments, the closing one last.
    search.considerPart({GisShapePoint(0, 0), GisShapePoint(20, 0), GisShapePoint(20, 20)}, true);
    EXPECT_EQ(search.segmentCount, 4);
    ASSERT_TRUE(search.found);
    EXPECT_NEAR(search.result.x(), 10, 1e-12);
    EXPECT_NEAR(search.result.y(), 10, 1e-12);
}

// ---- Shape translation and coordinate systems -------------------------------

class OddShape : public GisShape {
public:
    OddShape() = default;
    GisExtent extent() const override { return GisExtent(0, 0, 1, 1); }
    bool isEmpty() const override { return false; }
    bool contains(const GisShapePoint&, double) const override { return false; }
    std::unique_ptr<GisShape> clone() const override { return std::make_unique<OddShape>(*this); }
    QString toWkt() const override { return {}; }
    void fromWkt(const QString&) override {}
};

TEST(GisViewerEditSupport, TranslatedShapeCopies)
{
    GisShapePolyline line;
    line.parts() = {{GisShapePoint(0, 0), GisShapePoint(1, 1)}, {GisShapePoint(5, 5), GisShapePoint(6, 7)}};
    line.setId(7);
    const auto moved = translatedShapeCopy(line, 10, -2);
    const auto* movedLine = dynamic_cast<const GisShapePolyline*>(moved.get());
    ASSERT_NE(movedLine, nullptr);
    EXPECT_EQ(movedLine->id(), 7);
    ASSERT_EQ(movedLine->parts().size(), 2);
    EXPECT_EQ(movedLine->parts()[1][1].x(), 16.0);
    EXPECT_EQ(movedLine->parts()[1][1].y(), 5.0);
    EXPECT_EQ(movedLine->parts()[0][0].x(), 10.0);
    EXPECT_EQ(line.parts()[0][0].x(), 0.0) << "the original stays";

    GisShapePolygon polygon;
    polygon.parts() = {square(0, 0, 1, 1), square(0.2, 0.2, 0.4, 0.4)};
    const auto movedPolygon = translatedShapeCopy(polygon, 1, 1);
    const auto* ring = dynamic_cast<const GisShapePolygon*>(movedPolygon.get());
    ASSERT_NE(ring, nullptr);
    EXPECT_DOUBLE_EQ(ring->parts()[1][0].x(), 1.2);

    const auto point = translatedShapeCopy(GisShapePoint(1, 2), 0.5, 0.5);
    ASSERT_NE(dynamic_cast<const GisShapePoint*>(point.get()), nullptr);
    EXPECT_EQ(static_cast<const GisShapePoint&>(*point).y(), 2.5);

    EXPECT_EQ(translatedShapeCopy(OddShape(), 1, 1), nullptr);
}

TEST(GisViewerEditSupport, CloneCoordinateSystemFallsBackToWgs84)
{
    EXPECT_EQ(EditAccess::clone(nullptr)->epsgCode(), 4326);
    const auto blank = CoordinateSystemTestAccess::make(0, QStringLiteral("blank"), false, QStringLiteral("   "));
    EXPECT_EQ(EditAccess::clone(&blank)->epsgCode(), 4326);
    const auto wrong = CoordinateSystemTestAccess::make(0, QStringLiteral("bad"), false, QStringLiteral("not a crs"));
    EXPECT_EQ(EditAccess::clone(&wrong)->epsgCode(), 4326);
    const auto byCode = CoordinateSystemTestAccess::make(3857, QStringLiteral("code"), false, QString());
    EXPECT_EQ(EditAccess::clone(&byCode)->epsgCode(), 3857);
}

// ---- Retire rules under running renders -------------------------------------

class SlowLayer : public Core::Layers::GisLayerVector {
public:
    SlowLayer()
    {
        setName(QStringLiteral("slow"));
        auto polygon = std::make_unique<GisShapePolygon>();
        polygon->parts() = {square(1, 1, 9, 9)};
        addShape(std::move(polygon));
    }
    QList<GisShape*> query(const GisExtent& extent) override
    {
        // Held until the test has looked, so a busy machine cannot let the job finish first.
        entered = true;
        for (int waited = 0; !released.load() && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return GisLayerVector::query(extent);
    }
    static inline std::atomic<bool> released{true};
    static inline std::atomic<bool> entered{false};
};

// Overlay shapes and layers go while a job over a slow layer is drawing; with
// the progress flag already cleared (as a later job's end does), only the
// live-job count keeps them alive. ASan finds any late touch.
TEST(GisViewerEditSupport, ClearShapesAndCloseProjectWhileAJobDraws)
{
    int retiredShapes = 0;
    for (int round = 0; round < 50; ++round) {
        auto viewer = std::make_unique<GisViewer>();
        viewer->resize(64, 64);
        viewer->addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::make_unique<SlowLayer>()));
        for (int i = 0; i < 4; ++i) {
            auto shape = std::make_unique<GisShapePolygon>();
            shape->parts() = {square(2 + i, 2, 4 + i, 4)};
            viewer->addOwnedShape(std::move(shape), GisLayerStyle());
        }
        viewer->setViewExtent(GisExtent(0, 0, 10, 10));
        SlowLayer::released = false;
        SlowLayer::entered = false;
        EditAccess::startRenderJob(*viewer);
        // Only a job already reading the layer is sure to outlast the close:
        // one not yet started may see the cleared generation and end at once.
        for (int waited = 0; !SlowLayer::entered.load() && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(SlowLayer::entered.load()) << "the job never reached the slow layer";
        if (round % 2 == 0)
            GisViewerTestAccess::setRenderInProgress(*viewer, false);
        viewer->clearShapes();
        viewer->closeProject();
        retiredShapes += static_cast<int>(EditAccess::retiredShapeCount(*viewer));
        EXPECT_EQ(viewer->shapeCount(), 0);
        EXPECT_EQ(viewer->layerCount(), 0);
        EXPECT_EQ(EditAccess::retiredLayerCount(*viewer), 1u) << "the job still reads the layer";
        SlowLayer::released = true;
        if (round % 3 == 0)
            EditAccess::waitForRenderJobs(*viewer);
        viewer.reset();
    }
    EXPECT_EQ(retiredShapes, 200);
    QCoreApplication::processEvents();
}

TEST(GisViewerEditSupport, IdleClearShapesFreesAtOnce)
{
    GisViewer viewer;
    viewer.addOwnedShape(std::make_unique<GisShapePoint>(1, 1), GisLayerStyle());
    viewer.clearShapes();
    EXPECT_EQ(viewer.shapeCount(), 0);
    EXPECT_EQ(EditAccess::retiredShapeCount(viewer), 0u);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
