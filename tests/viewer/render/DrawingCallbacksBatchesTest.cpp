// Point, polyline and polygon batches of the drawing callbacks, through a
// recording back end and the real Qt Painter back end.
#include "viewer/render/DrawingCallbacks.h"

#include "viewer/render/QtPainterRenderBackend.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Rendering;
using Core::Layers::GisLayerStyle;

// Records batches, parts and point draws; optionally reports batch statistics.
class CountingBackend : public IRenderBackend {
public:
    struct Batch {
        QColor fill;
        QPen outline;
        int parts = 0;
        int vertices = 0;
        bool ended = false;
    };
    struct PointDraw {
        int count = 0;
        QPen pen;
    };
    QList<Batch> batches;
    QList<PointDraw> pointDraws;
    QList<QPair<int, QPen>> polylineDraws;
    RenderBackendCapabilities caps;
    QList<RenderBackendPolygonBatchStats> stats; // handed out in order, one per ended batch
    int statsTaken = 0;

    RenderBackendKind kind() const override { return RenderBackendKind::QtPainter; }
    RenderBackendCapabilities capabilities() const override { return caps; }
    bool begin(QImage&) override { return true; }
    void end() override {}
    void save() override {}
    void restore() override {}
    void setAntialiasing(bool) override {}
    void setSmoothImageTransform(bool) override {}
    void setOpacity(double) override {}
    void translate(double, double) override {}
    void setClipRect(const QRect&) override {}
    void fillRect(const QRect&, const QColor&) override {}
    using IRenderBackend::drawImage;
    void drawImage(const QRectF&, const QImage&) override {}
    void drawPoints(const QPointF*, int count, const QPen& pen) override { pointDraws.append({count, pen}); }
    void drawEllipse(const QRectF&, const QColor&, const QPen&) override {}
    void drawRect(const QRectF&, const QColor&, const QPen&) override {}
    void drawPolylines(const QList<QPolygonF>& lines, const QPen& pen) override
    {
        polylineDraws.append({int(lines.size()), pen});
    }
    void drawPolyline(const QPolygonF&, const QPen&) override {}
    void beginPolygonBatch(const QColor& fill, const QPen& outline) override { batches.append({fill, outline}); }
    void addPolygonBatchPart(const QPolygonF& part) override
    {
        ++batches.last().parts;
        batches.last().vertices += int(part.size());
    }
    void endPolygonBatch() override { batches.last().ended = true; }
    RenderBackendPolygonBatchStats lastPolygonBatchStats() const override
    {
        auto* self = const_cast<CountingBackend*>(this);
        return statsTaken < stats.size() ? stats.at(self->statsTaken++) : RenderBackendPolygonBatchStats();
    }
    void drawPolygon(const QPolygonF&, const QColor&, const QPen&) override {}
    void drawLine(const QPointF&, const QPointF&, const QPen&) override {}
    void drawPoint(const QPointF&, const QPen&) override {}
    void drawText(const QRectF&, const QString&, const QFont&, const QColor&, bool, const QColor&, double,
                  double) override
    {
    }
    QPainter* qtPainterBridge() override { return nullptr; }
};

QPolygonF square(double x, double y, double side, int vertices = 4)
{
    QPolygonF part;
    for (int i = 0; i < vertices; ++i) {
        const int corner = i % 4;
        part.append(QPointF(x + (corner == 1 || corner == 2 ? side : 0), y + (corner >= 2 ? side : 0)));
    }
    return part;
}

PolygonBatchState polygonState(IRenderBackend& backend, bool denseStroke)
{
    PolygonBatchState state;
    state.backend = &backend;
    state.fillColor = QColor(200, 214, 210);
    state.linePen = QPen(QColor(111, 131, 128), 2.0);
    state.maxPolygonBatchParts = backend.capabilities().maxPolygonBatchParts;
    state.maxPolygonBatchVertices = backend.capabilities().maxPolygonBatchVertices;
    state.denseStrokePolicy = denseStroke;
    return state;
}

TEST(DrawingCallbacksBatches, DenseStrokeDecisionChangesStartBatches)
{
    CountingBackend backend;
    PolygonBatchState state = polygonState(backend, true);
    // Small (5 px), large (20 px), large, small, small, large; a 9 px side keeps no outline.
    for (const double side : {5.0, 20.0, 20.0, 9.0, 5.0, 9.5})
        addScreenPolygon(state, square(0, 0, side));
    addScreenPolygon(state, QPolygonF({QPointF(0, 0), QPointF(1, 1)}));
    flushPolygonBatch(state);
    ASSERT_EQ(backend.batches.size(), 4);
    const int parts[] = {1, 2, 2, 1};
    const bool outlined[] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(backend.batches[i].parts, parts[i]) << i;
        EXPECT_TRUE(backend.batches[i].ended) << i;
        EXPECT_EQ(backend.batches[i].outline.style() != Qt::NoPen, outlined[i]) << i;
        EXPECT_EQ(backend.batches[i].fill, QColor(200, 214, 210));
    }
    EXPECT_EQ(backend.batches[1].outline, state.linePen);
    EXPECT_EQ(state.denseStrokeCandidates, 6);
    EXPECT_EQ(state.denseStrokeKeptParts, 3);
    EXPECT_EQ(state.denseStrokeKeptVertices, 12);
    EXPECT_EQ(state.denseStrokeSkippedParts, 3);
    EXPECT_EQ(state.denseStrokeSkippedVertices, 12);
    EXPECT_EQ(state.polygonBatches, 4);
    EXPECT_EQ(state.backendFlushes, 4);
    EXPECT_EQ(state.totalBatchParts, 6);
    EXPECT_EQ(state.totalBatchVertices, 24);
    EXPECT_FALSE(state.batchOpen);
}

TEST(DrawingCallbacksBatches, WithoutPolicyEveryPartIsOutlined)
{
    CountingBackend backend;
    PolygonBatchState state = polygonState(backend, false);
    for (const double side : {5.0, 20.0, 1.0})
        addScreenPolygon(state, square(0, 0, side));
    // A degenerate part (empty bounds) keeps its outline under the policy too.
    state.denseStrokePolicy = true;
    addScreenPolygon(state, QPolygonF({QPointF(0, 0), QPointF(5, 0), QPointF(10, 0)}));
    flushPolygonBatch(state);
    ASSERT_EQ(backend.batches.size(), 1);
    EXPECT_EQ(backend.batches[0].parts, 4);
    EXPECT_EQ(state.denseStrokeCandidates, 1);
    EXPECT_EQ(state.denseStrokeKeptParts, 1);
}

TEST(DrawingCallbacksBatches, BatchLimitsOfTheQtPainterBackEnd)
{
    CountingBackend backend; // capabilities of the Qt Painter back end: 512 parts, 65536 vertices
    PolygonBatchState parts = polygonState(backend, false);
    for (int i = 0; i < 513; ++i)
        addScreenPolygon(parts, square(i, 0, 3));
    flushPolygonBatch(parts);
    ASSERT_EQ(backend.batches.size(), 2);
    EXPECT_EQ(backend.batches[0].parts, 512);
    EXPECT_EQ(backend.batches[1].parts, 1);
    EXPECT_EQ(parts.largestBatchVertices, 2048);

    CountingBackend vertexBackend;
    PolygonBatchState vertices = polygonState(vertexBackend, false);
    addScreenPolygon(vertices, square(0, 0, 3, 30000));
    addScreenPolygon(vertices, square(0, 0, 3, 35536)); // exactly 65536: still fits
    addScreenPolygon(vertices, square(0, 0, 3, 3));
    flushPolygonBatch(vertices);
    ASSERT_EQ(vertexBackend.batches.size(), 2);
    EXPECT_EQ(vertexBackend.batches[0].vertices, 65536);
    EXPECT_EQ(vertexBackend.batches[1].vertices, 3);
    EXPECT_EQ(vertices.largestBatchVertices, 65536);
    EXPECT_EQ(vertices.totalBatchVertices, 65539);
}

TEST(DrawingCallbacksBatches, EmptyFlushChangesNothing)
{
    CountingBackend backend;
    PolygonBatchState state = polygonState(backend, true);
    flushPolygonBatch(state);
    EXPECT_EQ(state.flushNs, 0);
    EXPECT_EQ(state.flushMaxNs, 0);
    EXPECT_EQ(state.backendFlushes, 0);
    EXPECT_EQ(state.polygonBatches, 0);
    EXPECT_EQ(state.fallbackPolylineDraws, 0);
    EXPECT_EQ(state.fallbackPointDraws, 0);
    EXPECT_TRUE(backend.batches.isEmpty());
    EXPECT_TRUE(backend.pointDraws.isEmpty());
}

TEST(DrawingCallbacksBatches, StatisticsAndFallbackGeometry)
{
    CountingBackend backend;
    RenderBackendPolygonBatchStats first;
    first.valid = true;
    first.fillPass = true;
    first.pathBounds = QRectF(0, 0, 10, 10);
    first.reportedNs = 100;
    first.detachNs = -5;
    first.fillNs = 40;
    first.strokeNs = 0;
    RenderBackendPolygonBatchStats second = first;
    second.fillPass = false;
    second.strokePass = true;
    second.pathBounds = QRectF(20, 5, 5, 10);
    second.strokeNs = 30;
    backend.stats = {first, second};
    PolygonBatchState state = polygonState(backend, false);
    addScreenPolygon(state, square(0, 0, 10));
    state.fallbackPolylines = {QPolygonF({QPointF(0, 0), QPointF(1, 1), QPointF(2, 0)}),
                               QPolygonF({QPointF(0, 0), QPointF(1, 1)})};
    state.fallbackPoints = {QPointF(1, 1), QPointF(2, 2), QPointF(3, 3)};
    flushPolygonBatch(state);
    addScreenPolygon(state, square(20, 5, 5));
    flushPolygonBatch(state);
    EXPECT_EQ(state.backendFlushes, 2);
    EXPECT_EQ(state.backendFlushesWithStats, 2);
    EXPECT_EQ(state.reportedNs, 200);
    EXPECT_EQ(state.detachNs, 0);
    EXPECT_EQ(state.fillNs, 80);
    EXPECT_EQ(state.strokeNs, 30);
    EXPECT_EQ(state.fillFlushes, 1);
    EXPECT_EQ(state.strokeFlushes, 1);
    EXPECT_TRUE(state.pathBoundsSet);
    EXPECT_EQ(state.pathBounds, QRectF(0, 0, 25, 15));
    EXPECT_EQ(state.fallbackPolylineDraws, 1);
    EXPECT_EQ(state.fallbackPolylineCount, 2);
    EXPECT_EQ(state.fallbackPolylineVertices, 5);
    EXPECT_EQ(state.fallbackPointDraws, 1);
    EXPECT_EQ(state.fallbackPointCount, 3);
    EXPECT_TRUE(state.fallbackPolylines.isEmpty());
    EXPECT_TRUE(state.fallbackPoints.isEmpty());
    ASSERT_EQ(backend.polylineDraws.size(), 1);
    EXPECT_EQ(backend.polylineDraws[0].second, state.linePen);
    ASSERT_EQ(backend.pointDraws.size(), 1);
    EXPECT_EQ(backend.pointDraws[0].pen, state.linePen);
    EXPECT_GE(state.flushMaxNs, state.backendFlushMaxNs);
    EXPECT_GE(state.flushNs, state.flushMaxNs);
}

TEST(DrawingCallbacksBatches, QtPainterBatchesDrawAndReportNoStatistics)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QtPainterRenderBackend backend;
    ASSERT_TRUE(backend.begin(image));
    PolygonBatchState state = polygonState(backend, true);
    state.fillColor = QColor(255, 0, 0);
    addScreenPolygon(state, square(2, 2, 5));
    addScreenPolygon(state, square(15, 15, 20));
    flushPolygonBatch(state);
    backend.end();
    EXPECT_EQ(state.polygonBatches, 2);
    EXPECT_EQ(state.backendFlushes, 2);
    EXPECT_EQ(state.backendFlushesWithStats, 0);
    EXPECT_EQ(state.reportedNs + state.detachNs + state.fillNs + state.strokeNs, 0);
    EXPECT_FALSE(state.pathBoundsSet);
    EXPECT_EQ(image.pixelColor(4, 4), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(25, 25), QColor(255, 0, 0));
}

TEST(DrawingCallbacksBatches, PointFlushHaloThenPoint)
{
    const struct {
        const char* line;
        const char* point;
        float lineWidth;
        float size;
        QColor halo;
        QColor fill;
        int draws;
        double haloWidth;
        double pointWidth;
    } cases[] = {
        {"#102030", "#405060", 1.5f, 6.0f, QColor(16, 32, 48), QColor(64, 80, 96), 2, 9.0, 6.0},
        {"not a colour", "", 1.0f, 0.2f, QColor(111, 131, 128), QColor(47, 128, 194), 2, 3.0, 1.0},
        {"#102030", "#405060", 0.0f, 4.0f, QColor(), QColor(64, 80, 96), 1, 0, 4.0},
        {"#00102030", "#405060", 2.0f, 4.0f, QColor(), QColor(64, 80, 96), 1, 0, 4.0},
        {"red", "blue", -3.0f, 5.0f, QColor(), QColor(0, 0, 255), 1, 0, 5.0},
    };
    for (const auto& c : cases) {
        CountingBackend backend;
        PointBatchState state;
        state.backend = &backend;
        state.style.setLineColor(QString::fromLatin1(c.line));
        state.style.setPointColor(QString::fromLatin1(c.point));
        state.style.setLineWidth(c.lineWidth);
        state.style.setPointSize(c.size);
        state.points = {QPointF(1, 1), QPointF(5, 5)};
        flushPointBatch(state);
        ASSERT_EQ(backend.pointDraws.size(), c.draws) << c.line;
        EXPECT_TRUE(state.points.isEmpty());
        EXPECT_GE(state.drawNs, 0);
        for (const auto& draw : backend.pointDraws) {
            EXPECT_EQ(draw.count, 2);
            EXPECT_TRUE(draw.pen.isCosmetic());
            EXPECT_EQ(draw.pen.capStyle(), Qt::RoundCap);
        }
        if (c.draws == 2) {
            EXPECT_EQ(backend.pointDraws[0].pen.color(), c.halo) << c.line;
            EXPECT_DOUBLE_EQ(backend.pointDraws[0].pen.widthF(), c.haloWidth) << c.line;
        }
        EXPECT_EQ(backend.pointDraws.last().pen.color(), c.fill) << c.line;
        EXPECT_DOUBLE_EQ(backend.pointDraws.last().pen.widthF(), c.pointWidth) << c.line;
        // Nothing pending: nothing drawn.
        flushPointBatch(state);
        EXPECT_EQ(backend.pointDraws.size(), c.draws);
    }
}

TEST(DrawingCallbacksBatches, PointFlushPixelsMatchQPainter)
{
    const QList<QPointF> points = {QPointF(5, 5), QPointF(12.5, 7), QPointF(20, 20)};
    QImage viaFlush(32, 32, QImage::Format_ARGB32_Premultiplied);
    viaFlush.fill(Qt::white);
    QImage direct = viaFlush;
    QtPainterRenderBackend backend;
    ASSERT_TRUE(backend.begin(viaFlush));
    PointBatchState state;
    state.backend = &backend;
    state.style.setLineColor(QStringLiteral("#202020"));
    state.style.setPointColor(QStringLiteral("#e04010"));
    state.style.setLineWidth(1.0f);
    state.style.setPointSize(4.0f);
    state.points = points;
    flushPointBatch(state);
    backend.end();
    {
        QPainter painter(&direct);
        QPen halo(QColor(0x20, 0x20, 0x20), 6.0);
        halo.setCosmetic(true);
        halo.setCapStyle(Qt::RoundCap);
        painter.setPen(halo);
        painter.drawPoints(points.constData(), int(points.size()));
        QPen point(QColor(0xe0, 0x40, 0x10), 4.0);
        point.setCosmetic(true);
        point.setCapStyle(Qt::RoundCap);
        painter.setPen(point);
        painter.drawPoints(points.constData(), int(points.size()));
    }
    EXPECT_EQ(viaFlush, direct);
    EXPECT_NE(viaFlush.pixelColor(5, 5), QColor(Qt::white));
}

TEST(DrawingCallbacksBatches, PolylineFlush)
{
    CountingBackend backend;
    PolylineBatchState state;
    state.backend = &backend;
    state.linePen = QPen(QColor(1, 2, 3), 2.5);
    flushPolylineBatch(state);
    EXPECT_TRUE(backend.polylineDraws.isEmpty());
    state.lines = {QPolygonF({QPointF(0, 0), QPointF(1, 1)}), QPolygonF({QPointF(2, 2), QPointF(3, 3)})};
    state.pendingVertices = 4;
    flushPolylineBatch(state);
    ASSERT_EQ(backend.polylineDraws.size(), 1);
    EXPECT_EQ(backend.polylineDraws[0].first, 2);
    EXPECT_EQ(backend.polylineDraws[0].second, state.linePen);
    EXPECT_TRUE(state.lines.isEmpty());
    EXPECT_EQ(state.pendingVertices, 0);
    EXPECT_GE(state.drawNs, 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
