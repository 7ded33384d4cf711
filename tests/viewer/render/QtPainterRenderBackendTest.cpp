// The QPainter back end against plain QPainter calls on a second image.
#include "viewer/render/QtPainterRenderBackend.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace Vantrel::Viewer::Rendering;

namespace {

constexpr int SceneSize = 256;

QImage blankImage(int size = SceneSize)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

QFont sceneFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    return font;
}

QList<QPolygonF> batchParts()
{
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<double> position(0.0, SceneSize);
    std::uniform_real_distribution<double> offset(-6.0, 6.0);
    QList<QPolygonF> parts;
    for (int i = 0; i < 1000; ++i) {
        const QPointF centre(position(random), position(random));
        QPolygonF part;
        const int vertices = 3 + i % 4;
        for (int v = 0; v < vertices; ++v)
            part << centre + QPointF(offset(random), offset(random));
        parts.append(part);
    }
    return parts;
}

const QPolygonF holedOuter({ QPointF(20, 20), QPointF(120, 20), QPointF(120, 120), QPointF(20, 120) });
const QPolygonF holedInner({ QPointF(50, 50), QPointF(90, 50), QPointF(90, 90), QPointF(50, 90) });

QImage smallImage()
{
    QImage image(8, 6, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(30 * x, 40 * y, 200, 255));
    return image;
}

// The scene through the back end.
void drawSceneOnBackend(IRenderBackend& backend)
{
    const QPen outline(QColor(20, 40, 60), 1.5);
    backend.fillRect(QRect(0, 0, SceneSize, SceneSize), QColor(250, 248, 240));
    backend.setAntialiasing(true);
    backend.drawPolygons({ holedOuter, holedInner }, QColor(200, 214, 210), outline);
    backend.beginPolygonBatch(QColor(0, 0, 255, 128), outline);
    backend.addPolygonBatchRings({ holedOuter.translated(110, 110), holedInner.translated(110, 110) });
    backend.endPolygonBatch();
    backend.drawPolylines({ QPolygonF({ QPointF(5, 250), QPointF(60, 140), QPointF(130, 200) }),
                              QPolygonF({ QPointF(140, 10), QPointF(250, 90) }) },
        QPen(QColor(111, 131, 128), 3.0, Qt::DashLine));
    backend.beginPolygonBatch(QColor(47, 128, 194, 160), QPen(QColor(0, 0, 0, 90), 0.5));
    for (const QPolygonF& part : batchParts())
        backend.addPolygonBatchPart(part);
    backend.endPolygonBatch();
    const QPointF points[] = { QPointF(10, 10), QPointF(200, 30), QPointF(240, 240) };
    backend.drawPoints(points, 3, QPen(Qt::red, 5.0, Qt::SolidLine, Qt::RoundCap));
    backend.drawPoint(QPointF(128, 8), QPen(Qt::darkGreen, 4.0));
    backend.drawLine(QPointF(0, 128), QPointF(255, 140), QPen(Qt::magenta, 2.0));
    backend.drawRect(QRectF(150, 20, 40, 25), QColor(255, 200, 0), QPen(Qt::black, 1.0));
    backend.drawEllipse(QRectF(190, 150, 50, 30), QColor(0, 160, 80), QPen(Qt::darkBlue, 2.0));
    backend.save();
    backend.setClipRect(QRect(100, 100, 60, 60));
    backend.translate(12.5, -7.25);
    backend.drawEllipse(QRectF(80, 90, 90, 90), QColor(160, 0, 160), QPen(Qt::NoPen));
    backend.drawPolyline(QPolygonF({ QPointF(90, 100), QPointF(170, 170) }), QPen(Qt::black, 4.0));
    backend.restore();
    backend.setOpacity(0.4);
    backend.drawRect(QRectF(30, 180, 80, 50), QColor(255, 0, 0), QPen(Qt::NoPen));
    backend.setOpacity(1.0);
    backend.setSmoothImageTransform(true);
    backend.drawImage(QRectF(220, 60, 30, 20), smallImage());
    backend.drawImage(QRectF(220, 90, -30, 20), smallImage(), QRectF(2, 1, 4, 4));
    backend.drawText(QRectF(60, 200, 140, 40), QStringLiteral("Vantrel 30°"), sceneFont(), QColor(10, 10, 10),
        true, QColor(255, 255, 255, 220), 2.0, 30.0);
}

// The same calls on a plain QPainter, as the back end is meant to make them.
void drawSceneOnPainter(QPainter& p)
{
    const QPen outline(QColor(20, 40, 60), 1.5);
    p.fillRect(QRect(0, 0, SceneSize, SceneSize), QColor(250, 248, 240));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.save();
    p.setBrush(QColor(200, 214, 210));
    p.setPen(outline);
    p.drawPolygon(holedOuter, Qt::OddEvenFill);
    p.drawPolygon(holedInner, Qt::OddEvenFill);
    p.restore();
    p.save();
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(holedOuter.translated(110, 110));
    path.closeSubpath();
    path.addPolygon(holedInner.translated(110, 110));
    path.closeSubpath();
    p.fillPath(path, QColor(0, 0, 255, 128));
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(holedOuter.translated(110, 110));
    p.drawPolygon(holedInner.translated(110, 110));
    p.restore();
    p.save();
    p.setPen(QPen(QColor(111, 131, 128), 3.0, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({ QPointF(5, 250), QPointF(60, 140), QPointF(130, 200) }));
    p.drawPolyline(QPolygonF({ QPointF(140, 10), QPointF(250, 90) }));
    p.restore();
    p.save();
    p.setBrush(QColor(47, 128, 194, 160));
    p.setPen(QPen(QColor(0, 0, 0, 90), 0.5));
    for (const QPolygonF& part : batchParts())
        p.drawPolygon(part, Qt::OddEvenFill);
    p.restore();
    const QPointF points[] = { QPointF(10, 10), QPointF(200, 30), QPointF(240, 240) };
    p.save();
    p.setPen(QPen(Qt::red, 5.0, Qt::SolidLine, Qt::RoundCap));
    p.drawPoints(points, 3);
    p.restore();
    p.save();
    p.setPen(QPen(Qt::darkGreen, 4.0));
    p.drawPoint(QPointF(128, 8));
    p.restore();
    p.save();
    p.setPen(QPen(Qt::magenta, 2.0));
    p.drawLine(QPointF(0, 128), QPointF(255, 140));
    p.restore();
    p.save();
    p.setBrush(QColor(255, 200, 0));
    p.setPen(QPen(Qt::black, 1.0));
    p.drawRect(QRectF(150, 20, 40, 25));
    p.restore();
    p.save();
    p.setBrush(QColor(0, 160, 80));
    p.setPen(QPen(Qt::darkBlue, 2.0));
    p.drawEllipse(QRectF(190, 150, 50, 30));
    p.restore();
    p.save();
    p.setClipRect(QRect(100, 100, 60, 60));
    p.translate(12.5, -7.25);
    p.setBrush(QColor(160, 0, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(80, 90, 90, 90));
    p.setPen(QPen(Qt::black, 4.0));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({ QPointF(90, 100), QPointF(170, 170) }));
    p.restore();
    p.setOpacity(0.4);
    p.setBrush(QColor(255, 0, 0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(30, 180, 80, 50));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen());
    p.setOpacity(1.0);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(220, 60, 30, 20), smallImage());
    p.drawImage(QRectF(190, 90, 30, 20), smallImage(), QRectF(2, 1, 4, 4));
    // Haloed text centred on the rectangle and rotated by 30 degrees.
    const QFont font = sceneFont();
    const QString text = QStringLiteral("Vantrel 30°");
    const QRectF bounds = QFontMetricsF(font).boundingRect(text);
    p.save();
    p.setFont(font);
    p.translate(QRectF(60, 200, 140, 40).center());
    p.rotate(30.0);
    QPainterPath textPath;
    textPath.addText(QPointF(-bounds.width() / 2 - bounds.left(), -bounds.height() / 2 - bounds.top()), font, text);
    p.strokePath(textPath, QPen(QColor(255, 255, 255, 220), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(textPath, QColor(10, 10, 10));
    p.restore();
}

QImage drawnWith(const std::function<void(QtPainterRenderBackend&)>& action, int size = SceneSize)
{
    QImage image = blankImage(size);
    QtPainterRenderBackend backend;
    EXPECT_TRUE(backend.begin(image));
    action(backend);
    backend.end();
    return image;
}

QImage drawnWithPainter(const std::function<void(QPainter&)>& action, int size = SceneSize)
{
    QImage image = blankImage(size);
    QPainter painter(&image);
    action(painter);
    painter.end();
    return image;
}

int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

// Collects Qt warnings (unbalanced save/restore, inactive painters) while alive.
class WarningCollector {
public:
    WarningCollector()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                s_messages.append(text);
        });
    }
    ~WarningCollector() { qInstallMessageHandler(m_previous); }
    const QStringList& messages() const { return s_messages; }

private:
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(QtPainterRenderBackend, KindAndCapabilities)
{
    QtPainterRenderBackend backend;
    EXPECT_EQ(backend.kind(), RenderBackendKind::QtPainter);
    const RenderBackendCapabilities caps = backend.capabilities();
    EXPECT_EQ(caps.name, QStringLiteral("Qt QPainter"));
    EXPECT_FALSE(caps.hardwareAccelerated);
    EXPECT_TRUE(caps.supportsImageTargets);
    EXPECT_EQ(caps.maxPolygonBatchParts, 512);
    EXPECT_EQ(caps.maxPolygonBatchVertices, 65536);
    EXPECT_FALSE(backend.lastPolygonBatchStats().valid);
    EXPECT_FALSE(backend.drawTextOnPath(QPolygonF({ QPointF(0, 0), QPointF(9, 0) }), QStringLiteral("x"),
        QFont(), Qt::black, false, Qt::white, 0.0));
}

TEST(QtPainterRenderBackend, SceneMatchesPlainQPainterExactly)
{
    WarningCollector warnings;
    const QImage viaBackend = drawnWith(drawSceneOnBackend);
    const QImage viaPainter = drawnWithPainter(drawSceneOnPainter);
    EXPECT_EQ(differingPixels(viaBackend, viaPainter), 0);
    EXPECT_TRUE(viaBackend == viaPainter);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(u'\n').toStdString();
}

TEST(QtPainterRenderBackend, TextIsDrawnWithARealFont)
{
    const QImage background = blankImage(64);
    const QImage text = drawnWith(
        [](QtPainterRenderBackend& b) {
            b.drawText(QRectF(0, 0, 64, 64), QStringLiteral("Ab"), sceneFont(), Qt::black, false, Qt::white, 0, 0);
        },
        64);
    EXPECT_GT(differingPixels(background, text), 20);
}

TEST(QtPainterRenderBackend, EdgeCasesMatchTheirPlainQPainterEquivalent)
{
    const QPolygonF triangle({ QPointF(4, 4), QPointF(40, 8), QPointF(20, 40) });
    const QPolygonF square({ QPointF(30, 30), QPointF(60, 30), QPointF(60, 60), QPointF(30, 60) });
    const QPen pen(Qt::black, 2.0);
    const QColor fill(0, 120, 255);
    const auto textCall = [](bool halo, double haloWidth, double rotation) {
        return [=](QtPainterRenderBackend& b) {
            b.drawText(QRectF(0, 0, 64, 64), QStringLiteral("Wg"), sceneFont(), Qt::black, halo, Qt::red, haloWidth,
                rotation);
        };
    };
    struct Case {
        const char* name;
        std::function<void(QtPainterRenderBackend&)> action;
        std::function<void(QtPainterRenderBackend&)> expected; // through the back end, or...
        std::function<void(QPainter&)> reference;              // ...through a plain painter
    };
    const auto nothing = [](QPainter&) {};
    const Case cases[] = {
        { "one-point polyline", [&](auto& b) { b.drawPolyline(QPolygonF({ QPointF(1, 1) }), pen); }, {}, nothing },
        { "polylines all short", [&](auto& b) { b.drawPolylines({ QPolygonF({ QPointF(1, 1) }), QPolygonF() }, pen); },
            {}, nothing },
        { "two-point polygon",
            [&](auto& b) { b.drawPolygon(QPolygonF({ QPointF(1, 1), QPointF(30, 30) }), fill, pen); }, {}, nothing },
        { "empty rect", [&](auto& b) { b.drawRect(QRectF(10, 10, 0, 20), fill, pen); }, {}, nothing },
        { "null points", [&](auto& b) { b.drawPoints(nullptr, 3, pen); }, {}, nothing },
        { "zero point count",
            [&](auto& b) {
                const QPointF p(5, 5);
                b.drawPoints(&p, 0, pen);
            },
            {}, nothing },
        { "empty text", [&](auto& b) { b.drawText(QRectF(0, 0, 64, 64), QString(), sceneFont(), Qt::black, false, Qt::red, 0, 0); },
            {}, nothing },
        { "invalid text rect",
            [&](auto& b) { b.drawText(QRectF(0, 0, 0, 64), QStringLiteral("A"), sceneFont(), Qt::black, false, Qt::red, 0, 0); },
            {}, nothing },
        { "polygons skip short rings",
            [&](auto& b) { b.drawPolygons({ QPolygonF({ QPointF(0, 0), QPointF(50, 50) }), triangle, QPolygonF() }, fill, pen); },
            [&](auto& b) { b.drawPolygon(triangle, fill, pen); }, {} },
        { "batch skips short parts",
            [&](auto& b) {
                b.beginPolygonBatch(fill, pen);
                b.addPolygonBatchPart(QPolygonF({ QPointF(0, 0), QPointF(50, 50) }));
                b.addPolygonBatchPart(triangle);
                b.endPolygonBatch();
            },
            [&](auto& b) { b.drawPolygon(triangle, fill, pen); }, {} },
        { "part outside a batch is ignored", [&](auto& b) { b.addPolygonBatchPart(triangle); }, {}, nothing },
        { "rings outside a batch are ignored", [&](auto& b) { b.addPolygonBatchRings({ triangle, square }); }, {},
            nothing },
        { "one drawable ring is one polygon",
            [&](auto& b) {
                b.beginPolygonBatch(fill, pen);
                b.addPolygonBatchRings({ triangle, QPolygonF({ QPointF(0, 0) }) });
                b.endPolygonBatch();
            },
            [&](auto& b) { b.drawPolygon(triangle, fill, pen); }, {} },
        { "opacity 1.5 is 1", [&](auto& b) { b.setOpacity(1.5); b.fillRect(QRect(0, 0, 32, 32), fill); }, {},
            [&](QPainter& p) { p.setOpacity(1.0); p.fillRect(QRect(0, 0, 32, 32), fill); } },
        { "opacity -0.2 is 0", [&](auto& b) { b.setOpacity(-0.2); b.fillRect(QRect(0, 0, 32, 32), fill); }, {},
            nothing },
        { "opacity NaN is 0",
            [&](auto& b) {
                b.setOpacity(std::numeric_limits<double>::quiet_NaN());
                b.fillRect(QRect(0, 0, 32, 32), fill);
            },
            {}, nothing },
        { "opacity 0.5 blends once", [&](auto& b) { b.setOpacity(0.5); b.fillRect(QRect(0, 0, 32, 32), fill); }, {},
            [&](QPainter& p) { p.setOpacity(0.5); p.fillRect(QRect(0, 0, 32, 32), fill); } },
        { "halo width 0 draws no halo", textCall(true, 0.0, 0.0), textCall(false, 0.0, 0.0), {} },
        { "rotation 0.0005 is not applied", textCall(false, 0.0, 0.0005), textCall(false, 0.0, 0.0), {} },
        { "batch begun inside a batch",
            [&](auto& b) {
                b.beginPolygonBatch(Qt::red, QPen(Qt::NoPen));
                b.addPolygonBatchPart(square);
                b.beginPolygonBatch(fill, pen);
                b.addPolygonBatchPart(triangle);
                b.endPolygonBatch();
                b.drawLine(QPointF(0, 63), QPointF(63, 0), QPen(Qt::green));
            },
            {},
            [&](QPainter& p) {
                p.save();
                p.setBrush(Qt::red);
                p.setPen(Qt::NoPen);
                p.drawPolygon(square, Qt::OddEvenFill);
                p.restore();
                p.save();
                p.setBrush(fill);
                p.setPen(pen);
                p.drawPolygon(triangle, Qt::OddEvenFill);
                p.restore();
                p.save();
                p.setPen(QPen(Qt::green));
                p.drawLine(QPointF(0, 63), QPointF(63, 0));
                p.restore();
            } },
        { "discarded parts stay visible",
            [&](auto& b) {
                b.beginPolygonBatch(fill, pen);
                b.addPolygonBatchPart(triangle);
                b.discardPolygonBatch();
            },
            [&](auto& b) { b.drawPolygon(triangle, fill, pen); }, {} },
        { "cancel keeps drawn parts",
            [&](auto& b) {
                b.beginPolygonBatch(fill, pen);
                b.addPolygonBatchPart(triangle);
                b.cancel();
                b.drawPolygon(square, Qt::red, pen); // after cancel: no target
            },
            [&](auto& b) { b.drawPolygon(triangle, fill, pen); }, {} },
    };
    for (const Case& c : cases) {
        WarningCollector warnings;
        const QImage actual = drawnWith(c.action, 64);
        const QImage expected = c.expected ? drawnWith(c.expected, 64) : drawnWithPainter(c.reference, 64);
        EXPECT_EQ(differingPixels(actual, expected), 0) << c.name;
        EXPECT_TRUE(warnings.messages().isEmpty()) << c.name << ": " << warnings.messages().join(u'\n').toStdString();
    }
}

TEST(QtPainterRenderBackend, EveryOperationBeforeBeginDoesNothing)
{
    WarningCollector warnings;
    QtPainterRenderBackend backend;
    const QPolygonF ring({ QPointF(0, 0), QPointF(5, 0), QPointF(5, 5) });
    const QPointF point(1, 1);
    backend.save();
    backend.setAntialiasing(true);
    backend.setSmoothImageTransform(true);
    backend.setOpacity(0.5);
    backend.translate(3, 4);
    backend.setClipRect(QRect(0, 0, 5, 5));
    backend.fillRect(QRect(0, 0, 5, 5), Qt::red);
    backend.drawImage(QRectF(0, 0, 5, 5), smallImage());
    backend.drawImage(QRectF(0, 0, 5, 5), smallImage(), QRectF(0, 0, 2, 2));
    backend.drawPoints(&point, 1, QPen());
    backend.drawEllipse(QRectF(0, 0, 5, 5), Qt::red, QPen());
    backend.drawRect(QRectF(0, 0, 5, 5), Qt::red, QPen());
    backend.drawPolylines({ ring }, QPen());
    backend.drawPolyline(ring, QPen());
    backend.beginPolygonBatch(Qt::red, QPen());
    backend.addPolygonBatchPart(ring);
    backend.addPolygonBatchRings({ ring, ring });
    backend.endPolygonBatch();
    backend.discardPolygonBatch();
    backend.drawPolygons({ ring }, Qt::red, QPen());
    backend.drawPolygon(ring, Qt::red, QPen());
    backend.drawLine(point, point, QPen());
    backend.drawPoint(point, QPen());
    backend.drawText(QRectF(0, 0, 9, 9), QStringLiteral("a"), QFont(), Qt::black, true, Qt::white, 1, 10);
    backend.restore();
    backend.end();
    backend.cancel();
    EXPECT_EQ(backend.qtPainterBridge(), nullptr);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(u'\n').toStdString();
}

TEST(QtPainterRenderBackend, BeginOnANullImageFailsAndLeavesNoPainter)
{
    QImage nullImage;
    QtPainterRenderBackend backend;
    EXPECT_FALSE(backend.begin(nullImage));
    EXPECT_EQ(backend.qtPainterBridge(), nullptr);
    WarningCollector warnings;
    backend.fillRect(QRect(0, 0, 5, 5), Qt::red);
    backend.drawPolygon(QPolygonF({ QPointF(0, 0), QPointF(5, 0), QPointF(5, 5) }), Qt::red, QPen());
    backend.end();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(u'\n').toStdString();

    // The same back end opens a real image afterwards.
    QImage image = blankImage(8);
    EXPECT_TRUE(backend.begin(image));
    EXPECT_NE(backend.qtPainterBridge(), nullptr);
    backend.fillRect(QRect(0, 0, 8, 8), Qt::red);
    backend.end();
    EXPECT_EQ(image.pixel(3, 3), QColor(Qt::red).rgba());
    EXPECT_EQ(backend.qtPainterBridge(), nullptr);
}

TEST(QtPainterRenderBackend, ExternalPainterStaysActiveAndKeepsItsState)
{
    QImage image = blankImage(32);
    QPainter painter(&image);
    const QPen callerPen(Qt::darkCyan, 3.0);
    painter.setPen(callerPen);
    {
        QtPainterRenderBackend backend(painter);
        EXPECT_EQ(backend.qtPainterBridge(), &painter);
        backend.drawPolygon(QPolygonF({ QPointF(0, 0), QPointF(20, 0), QPointF(20, 20) }), Qt::red, QPen(Qt::black));
        EXPECT_EQ(painter.pen(), callerPen);
        backend.beginPolygonBatch(Qt::blue, QPen(Qt::yellow));
        EXPECT_EQ(painter.pen(), QPen(Qt::yellow));
        backend.end();
        EXPECT_TRUE(painter.isActive());
        EXPECT_EQ(painter.pen(), callerPen);
        // Still drawing on the caller's painter after end().
        EXPECT_EQ(backend.qtPainterBridge(), &painter);
        backend.beginPolygonBatch(Qt::blue, QPen(Qt::yellow));
        // Destroyed with a batch open: the painter's state comes back.
    }
    EXPECT_TRUE(painter.isActive());
    EXPECT_EQ(painter.pen(), callerPen);
    WarningCollector warnings;
    painter.end();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(u'\n').toStdString();
}

TEST(QtPainterRenderBackend, BeginOnAnExternalBackendSwitchesToItsOwnPainter)
{
    QImage callerImage = blankImage(16);
    QPainter painter(&callerImage);
    QtPainterRenderBackend backend(painter);
    QImage ownImage = blankImage(16);
    ASSERT_TRUE(backend.begin(ownImage));
    EXPECT_NE(backend.qtPainterBridge(), &painter);
    backend.fillRect(QRect(0, 0, 16, 16), Qt::red);
    backend.end();
    EXPECT_TRUE(painter.isActive());
    painter.end();
    EXPECT_EQ(ownImage.pixel(5, 5), QColor(Qt::red).rgba());
    EXPECT_EQ(callerImage.pixel(5, 5), QColor(Qt::white).rgba());
    EXPECT_EQ(backend.qtPainterBridge(), nullptr);
}

TEST(QtPainterRenderBackend, HolesStayEmptyAndTheFillBlendsOnce)
{
    const QColor fill(0, 0, 255, 128);
    const QPolygonF outer({ QPointF(8, 8), QPointF(56, 8), QPointF(56, 56), QPointF(8, 56) });
    const QPolygonF hole({ QPointF(24, 24), QPointF(40, 24), QPointF(40, 40), QPointF(24, 40) });
    const QImage image = drawnWith(
        [&](QtPainterRenderBackend& b) {
            b.beginPolygonBatch(fill, QPen(Qt::NoPen));
            b.addPolygonBatchRings({ outer, hole });
            b.endPolygonBatch();
        },
        64);
    const QImage oneBlend = drawnWithPainter([&](QPainter& p) { p.fillRect(QRect(0, 0, 64, 64), fill); }, 64);
    const QImage background = blankImage(64);
    EXPECT_EQ(image.pixel(32, 32), background.pixel(32, 32)); // centre of the hole
    EXPECT_EQ(image.pixel(16, 16), oneBlend.pixel(16, 16));   // inside the ring area
    EXPECT_NE(oneBlend.pixel(16, 16), background.pixel(16, 16));
    EXPECT_EQ(image.pixel(2, 2), background.pixel(2, 2));     // outside

    // The ring-by-ring fallback of other back ends paints the hole twice over.
    const QImage perRing = drawnWith([&](QtPainterRenderBackend& b) {
        b.beginPolygonBatch(fill, QPen(Qt::NoPen));
        b.addPolygonBatchPart(outer);
        b.addPolygonBatchPart(hole);
        b.endPolygonBatch();
    }, 64);
    EXPECT_NE(perRing.pixel(32, 32), background.pixel(32, 32));
}

TEST(QtPainterRenderBackend, RingsAreStrokedEachWithTheBatchPen)
{
    const QPolygonF outer({ QPointF(8, 8), QPointF(56, 8), QPointF(56, 56), QPointF(8, 56) });
    const QPolygonF hole({ QPointF(24, 24), QPointF(40, 24), QPointF(40, 40), QPointF(24, 40) });
    const QPen pen(Qt::black, 2.0);
    const QImage image = drawnWith(
        [&](QtPainterRenderBackend& b) {
            b.beginPolygonBatch(Qt::yellow, pen);
            b.addPolygonBatchRings({ outer, hole });
            b.drawPolygon(QPolygonF({ QPointF(0, 60), QPointF(4, 60), QPointF(4, 64) }), Qt::red, QPen(Qt::NoPen));
            b.endPolygonBatch();
        },
        64);
    const QImage expected = drawnWithPainter(
        [&](QPainter& p) {
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            path.addPolygon(outer);
            path.closeSubpath();
            path.addPolygon(hole);
            path.closeSubpath();
            p.fillPath(path, QColor(Qt::yellow));
            p.setPen(pen);
            p.drawPolygon(outer);
            p.drawPolygon(hole);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::red);
            p.drawPolygon(QPolygonF({ QPointF(0, 60), QPointF(4, 60), QPointF(4, 64) }), Qt::OddEvenFill);
        },
        64);
    EXPECT_EQ(differingPixels(image, expected), 0);
}
