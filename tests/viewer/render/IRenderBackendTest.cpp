// The default bodies of the drawing interface, observed through a back end
// that only records what reaches its pure operations.
#include "viewer/render/IRenderBackend.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Vantrel::Viewer::Rendering;

namespace {

class RecordingBackend : public IRenderBackend {
public:
    QStringList calls;
    QList<QImage> images;

    RenderBackendKind kind() const override { return RenderBackendKind::QtPainter; }
    RenderBackendCapabilities capabilities() const override { return {}; }
    bool begin(QImage&) override { return record(QStringLiteral("begin")), true; }
    void end() override { record(QStringLiteral("end")); }
    void save() override { record(QStringLiteral("save")); }
    void restore() override { record(QStringLiteral("restore")); }
    void setAntialiasing(bool) override { record(QStringLiteral("setAntialiasing")); }
    void setSmoothImageTransform(bool) override { record(QStringLiteral("setSmoothImageTransform")); }
    void setOpacity(double) override { record(QStringLiteral("setOpacity")); }
    void translate(double, double) override { record(QStringLiteral("translate")); }
    void setClipRect(const QRect&) override { record(QStringLiteral("setClipRect")); }
    void fillRect(const QRect&, const QColor&) override { record(QStringLiteral("fillRect")); }
    using IRenderBackend::drawImage;
    void drawImage(const QRectF&, const QImage& image) override
    {
        record(QStringLiteral("drawImage"));
        images.append(image);
    }
    void drawPoints(const QPointF*, int, const QPen&) override { record(QStringLiteral("drawPoints")); }
    void drawEllipse(const QRectF&, const QColor&, const QPen&) override { record(QStringLiteral("drawEllipse")); }
    void drawRect(const QRectF&, const QColor&, const QPen&) override { record(QStringLiteral("drawRect")); }
    void drawPolyline(const QPolygonF& line, const QPen&) override
    {
        record(QStringLiteral("drawPolyline:%1").arg(line.size()));
    }
    void drawPolygon(const QPolygonF& ring, const QColor&, const QPen&) override
    {
        record(QStringLiteral("drawPolygon:%1").arg(ring.size()));
    }
    void drawLine(const QPointF&, const QPointF&, const QPen&) override { record(QStringLiteral("drawLine")); }
    void drawPoint(const QPointF&, const QPen&) override { record(QStringLiteral("drawPoint")); }
    void drawText(const QRectF&, const QString&, const QFont&, const QColor&, bool, const QColor&, double,
        double) override
    {
        record(QStringLiteral("drawText"));
    }
    QPainter* qtPainterBridge() override { return nullptr; }

private:
    void record(const QString& call) { calls.append(call); }
};

// Records the batch operations too, to see what the defaults route where.
class BatchRecordingBackend : public RecordingBackend {
public:
    void addPolygonBatchPart(const QPolygonF& part) override
    {
        calls.append(QStringLiteral("addPolygonBatchPart:%1").arg(part.size()));
    }
    void endPolygonBatch() override { calls.append(QStringLiteral("endPolygonBatch")); }
};

// A 4x3 image whose pixel (x, y) has red x and green y, so a copy shows where it came from.
QImage indexedImage()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x, y, 0, 255));
    return image;
}

} // namespace

TEST(IRenderBackend, DrawImageWithSourceDrawsNothingForNullImageEmptyTargetOrSourceOutside)
{
    struct Case {
        const char* name;
        QImage image;
        QRectF target;
        QRectF source;
    };
    const Case cases[] = {
        { "null image", QImage(), QRectF(0, 0, 10, 10), QRectF(0, 0, 2, 2) },
        { "empty target", indexedImage(), QRectF(0, 0, 0, 10), QRectF(0, 0, 2, 2) },
        { "negative target", indexedImage(), QRectF(0, 0, -5, 10), QRectF(0, 0, 2, 2) },
        { "source right of image", indexedImage(), QRectF(0, 0, 10, 10), QRectF(4, 0, 2, 2) },
        { "source above image", indexedImage(), QRectF(0, 0, 10, 10), QRectF(0, -5, 2, 3) },
        { "empty source", indexedImage(), QRectF(0, 0, 10, 10), QRectF(1, 1, 0, 0) },
    };
    for (const Case& c : cases) {
        RecordingBackend backend;
        backend.drawImage(c.target, c.image, c.source);
        EXPECT_TRUE(backend.calls.isEmpty()) << c.name;
    }
}

TEST(IRenderBackend, DrawImageWithSourceCopiesTheClippedAndNormalisedPart)
{
    struct Case {
        const char* name;
        QRectF source;
        QRect expected;
    };
    const Case cases[] = {
        { "inside", QRectF(1, 1, 2, 2), QRect(1, 1, 2, 2) },
        { "partly outside", QRectF(2, -1, 5, 3), QRect(2, 0, 2, 2) },
        { "negative size", QRectF(3, 2, -2, -2), QRect(1, 0, 2, 2) },
        { "fractional", QRectF(0.5, 0.5, 1.0, 1.0), QRect(0, 0, 2, 2) },
        { "whole and more", QRectF(-10, -10, 100, 100), QRect(0, 0, 4, 3) },
    };
    const QImage image = indexedImage();
    for (const Case& c : cases) {
        RecordingBackend backend;
        backend.drawImage(QRectF(0, 0, 8, 8), image, c.source);
        ASSERT_EQ(backend.calls, QStringList { QStringLiteral("drawImage") }) << c.name;
        EXPECT_EQ(backend.images.first(), image.copy(c.expected)) << c.name;
    }
}

TEST(IRenderBackend, ListOperationsCallTheSingleFormInOrderAndNothingForEmptyLists)
{
    RecordingBackend backend;
    backend.drawPolylines({}, QPen());
    backend.drawPolygons({}, Qt::red, QPen());
    EXPECT_TRUE(backend.calls.isEmpty());

    const QPolygonF one({ QPointF(0, 0) });
    const QPolygonF three({ QPointF(0, 0), QPointF(1, 0), QPointF(1, 1) });
    backend.drawPolylines({ three, one }, QPen());
    backend.drawPolygons({ one, three }, Qt::red, QPen());
    // The defaults pass every element on; guards are the implementation's.
    EXPECT_EQ(backend.calls,
        QStringList({ QStringLiteral("drawPolyline:3"), QStringLiteral("drawPolyline:1"),
            QStringLiteral("drawPolygon:1"), QStringLiteral("drawPolygon:3") }));
}

TEST(IRenderBackend, DefaultBatchDrawsNothingAndStatsAreAllZero)
{
    RecordingBackend backend;
    const QPolygonF ring({ QPointF(0, 0), QPointF(4, 0), QPointF(4, 4) });
    backend.beginPolygonBatch(Qt::red, QPen(Qt::black));
    backend.addPolygonBatchPart(ring);
    backend.addPolygonBatchRings({ ring, ring });
    backend.endPolygonBatch();
    backend.beginPolygonBatch(Qt::red, QPen(Qt::black));
    backend.discardPolygonBatch();
    EXPECT_TRUE(backend.calls.isEmpty());

    const RenderBackendPolygonBatchStats stats = backend.lastPolygonBatchStats();
    EXPECT_FALSE(stats.valid);
    EXPECT_FALSE(stats.fillPass || stats.strokePass || stats.fillAntialiased || stats.strokeAntialiased
        || stats.semiTransparentSourceFill || stats.denseFillWithoutAntialiasing);
    EXPECT_TRUE(stats.pathBounds.isNull());
    EXPECT_EQ(stats.reportedNs, 0);
    EXPECT_EQ(stats.detachNs, 0);
    EXPECT_EQ(stats.fillNs, 0);
    EXPECT_EQ(stats.strokeNs, 0);
}

TEST(IRenderBackend, DefaultRingsGoInAsOnePartEachAndDiscardEndsTheBatch)
{
    BatchRecordingBackend backend;
    const QPolygonF outer({ QPointF(0, 0), QPointF(4, 0), QPointF(4, 4), QPointF(0, 4) });
    const QPolygonF hole({ QPointF(1, 1), QPointF(2, 1), QPointF(2, 2) });
    backend.addPolygonBatchRings({ outer, hole });
    backend.discardPolygonBatch();
    EXPECT_EQ(backend.calls,
        QStringList({ QStringLiteral("addPolygonBatchPart:4"), QStringLiteral("addPolygonBatchPart:3"),
            QStringLiteral("endPolygonBatch") }));
}

TEST(IRenderBackend, CancelDiscardsTheBatchThenEndsThroughTheVirtualInterface)
{
    BatchRecordingBackend backend;
    backend.cancel();
    EXPECT_EQ(backend.calls, QStringList({ QStringLiteral("endPolygonBatch"), QStringLiteral("end") }));
}

TEST(IRenderBackend, DrawTextOnPathDefaultDrawsNothingAndReturnsFalse)
{
    RecordingBackend backend;
    EXPECT_FALSE(backend.drawTextOnPath(QPolygonF({ QPointF(0, 0), QPointF(50, 0) }), QStringLiteral("label"),
        QFont(), Qt::black, true, Qt::white, 1.0));
    EXPECT_TRUE(backend.calls.isEmpty());
}
