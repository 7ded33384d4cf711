// Stamped points against QPainter's own wide-point drawing on a second image.
#include "viewer/render/PointStamps.h"

#include "viewer/render/DrawingCallbacks.h"
#include "viewer/render/QtPainterRenderBackend.h"

#include "../draw/DrawTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Rendering;

constexpr int Width = 96;
constexpr int Height = 64;

QImage background()
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(228, 228, 228));
    return image;
}

// Seeded points at any sub-pixel position, dense enough to overlap, plus
// points on, across and beyond every image edge.
QList<QPointF> scatteredPoints()
{
    std::mt19937 random(20261214u);
    std::uniform_real_distribution<double> x(-3.0, Width + 3.0);
    std::uniform_real_distribution<double> y(-3.0, Height + 3.0);
    QList<QPointF> points;
    for (int i = 0; i < 400; ++i)
        points.append(QPointF(x(random), y(random)));
    points << QPointF(0, 0) << QPointF(-0.5, 30.25) << QPointF(Width, Height) << QPointF(Width - 0.5, 10)
           << QPointF(50.5, -1.0) << QPointF(40.125, Height + 0.75) << QPointF(-40, 10) << QPointF(1e12, -1e12);
    return points;
}

QPen roundPen(const QColor& colour, double width)
{
    QPen pen(colour, width);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// QPainter's antialiasing samples each point at its exact position; a stamp
// sits up to 1/128 px off and overlapping points of one call are filled as one
// shape by QPainter, so edge pixels differ slightly. The images are dense with
// points (nearly every pixel is an edge pixel of one): at most 10 % differ by
// more than 2 per channel, at most 0.5 % by more than 16.
void expectSamePicture(const QImage& stamped, const QImage& reference)
{
    EXPECT_NE(stamped, background());
    EXPECT_LE(differingPixels(stamped, reference, 2), Width * Height / 10);
    EXPECT_LE(differingPixels(stamped, reference, 16), Width * Height / 200);
}

TEST(PointStamps, LayerPointFlushMatchesQPainterPoints)
{
    struct Case {
        float size;
        float lineWidth;
    } cases[] = {
        {2.0f, 0.0f}, {3.0f, 0.0f}, {4.0f, 0.0f}, {5.0f, 0.0f}, {2.5f, 0.0f},
        {3.0f, 1.0f}, {4.0f, 1.0f}, {5.0f, 0.5f}, {6.0f, 2.0f}, {1.0f, 1.0f},
    };
    const QList<QPointF> points = scatteredPoints();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " outline " << c.lineWidth);
        QImage stamped = background();
        QtPainterRenderBackend backend;
        ASSERT_TRUE(backend.begin(stamped));
        backend.setAntialiasing(true);
        PointBatchState state;
        state.backend = &backend;
        state.style.setLineColor(QStringLiteral("#202020"));
        state.style.setPointColor(QStringLiteral("#e04010"));
        state.style.setLineWidth(c.lineWidth);
        state.style.setPointSize(c.size);
        state.points = points;
        flushPointBatch(state);
        backend.end();

        QImage reference = background();
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (c.lineWidth > 0.0f) {
            painter.setPen(roundPen(QColor(0x20, 0x20, 0x20), 2.0 * c.lineWidth + c.size));
            painter.drawPoints(points.constData(), int(points.size()));
        }
        painter.setPen(roundPen(QColor(0xe0, 0x40, 0x10), c.size));
        painter.drawPoints(points.constData(), int(points.size()));
        painter.end();
        expectSamePicture(stamped, reference);
    }
}

TEST(PointStamps, PenAndPainterStatesMatchQPainterPoints)
{
    struct Case {
        const char* name;
        QPen pen;
        QPointF translation;
        double opacity;
    } cases[] = {
        {"translucent pen", roundPen(QColor(0, 0, 255, 120), 4.0), {}, 1.0},
        {"translucent pen, translucent painter", roundPen(QColor(0, 128, 0, 200), 3.0), {}, 0.5},
        {"square cap", QPen(QColor(90, 0, 90), 3.0, Qt::SolidLine, Qt::SquareCap), {}, 1.0},
        {"flat cap", QPen(QColor(90, 0, 90), 4.0, Qt::SolidLine, Qt::FlatCap), {}, 1.0},
        {"fractional translation", roundPen(QColor(200, 30, 30), 5.0), {12.375, -7.25}, 1.0},
        {"integer translation", roundPen(QColor(200, 30, 30), 3.0), {-4.0, 9.0}, 1.0},
    };
    const QList<QPointF> points = scatteredPoints();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage stamped = background();
        QImage reference = background();
        for (QImage* image : {&stamped, &reference}) {
            QPainter painter(image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setClipRect(QRect(2, 3, Width - 9, Height - 5));
            painter.translate(c.translation);
            painter.setOpacity(c.opacity);
            if (image == &stamped) {
                ASSERT_TRUE(drawPointStamps(painter, points.constData(), int(points.size()), c.pen));
                EXPECT_EQ(painter.transform(), QTransform::fromTranslate(c.translation.x(), c.translation.y()));
            } else {
                painter.setPen(c.pen);
                painter.drawPoints(points.constData(), int(points.size()));
            }
        }
        expectSamePicture(stamped, reference);
    }
}

// Stamps blended straight into the image (no clip, or a clip around the whole
// image) give the bytes drawImage gives: a clip that leaves out the last row
// sends the same points through drawImage, and every other row must match.
TEST(PointStamps, DirectBlendingMatchesDrawImageExactly)
{
    const QList<QPointF> points = scatteredPoints();
    const QPen pens[] = {roundPen(QColor(0, 0, 255, 120), 4.0), roundPen(QColor(200, 30, 30), 5.0),
                         QPen(QColor(90, 0, 90), 3.0, Qt::SolidLine, Qt::SquareCap)};
    const QRect compared(0, 0, Width, Height - 1);
    for (const bool transparent : {false, true}) {
        for (const QPen& pen : pens) {
            SCOPED_TRACE(testing::Message() << (transparent ? "transparent " : "opaque ") << pen.widthF());
            QImage blank = background();
            if (transparent)
                blank.fill(Qt::transparent);
            QImage unclipped = blank.copy();
            QImage enclosed = blank.copy();
            QImage drawn = blank.copy();
            for (QImage* image : {&unclipped, &enclosed, &drawn}) {
                QPainter painter(image);
                painter.setRenderHint(QPainter::Antialiasing, true);
                if (image == &enclosed)
                    painter.setClipRect(QRect(-1000, -1000, Width + 2000, Height + 2000));
                if (image == &drawn)
                    painter.setClipRect(compared);
                ASSERT_TRUE(drawPointStamps(painter, points.constData(), int(points.size()), pen));
            }
            EXPECT_NE(unclipped, blank);
            EXPECT_EQ(unclipped.copy(compared), drawn.copy(compared));
            EXPECT_EQ(enclosed, unclipped);
            EXPECT_NE(unclipped, drawn) << "the last row is drawn only without the clip";
        }
    }
}

TEST(PointStamps, StatesThatNeedQPainterDrawNothing)
{
    const QPointF point(10.5, 10.5);
    const QPen wide = roundPen(Qt::red, 3.0);
    struct Case {
        const char* name;
        QPen pen;
        bool antialiasing;
        QTransform transform;
        double opacity;
        QPainter::CompositionMode mode;
    } cases[] = {
        {"no antialiasing", wide, false, {}, 1.0, QPainter::CompositionMode_SourceOver},
        {"1 px pen", roundPen(Qt::red, 1.0), true, {}, 1.0, QPainter::CompositionMode_SourceOver},
        {"cosmetic 0 px pen", QPen(Qt::red, 0.0), true, {}, 1.0, QPainter::CompositionMode_SourceOver},
        {"no pen", QPen(Qt::NoPen), true, {}, 1.0, QPainter::CompositionMode_SourceOver},
        {"gradient pen", QPen(QBrush(QLinearGradient(0, 0, 9, 9)), 3.0), true, {}, 1.0,
            QPainter::CompositionMode_SourceOver},
        {"scaled", wide, true, QTransform::fromScale(2, 2), 1.0, QPainter::CompositionMode_SourceOver},
        {"rotated", wide, true, QTransform().rotate(30), 1.0, QPainter::CompositionMode_SourceOver},
        {"opaque pen on a translucent painter", wide, true, {}, 0.5, QPainter::CompositionMode_SourceOver},
        {"source mode", wide, true, {}, 1.0, QPainter::CompositionMode_Source},
    };
    for (const Case& c : cases) {
        QImage image = background();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, c.antialiasing);
        painter.setTransform(c.transform);
        painter.setOpacity(c.opacity);
        painter.setCompositionMode(c.mode);
        EXPECT_FALSE(drawPointStamps(painter, &point, 1, c.pen)) << c.name;
        painter.end();
        EXPECT_EQ(image, background()) << c.name;
    }
}

TEST(PointStamps, EmptyFarAndNanPointsDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QPointF points[] = {{nan, 5}, {5, nan}, {inf, 5}, {-inf, -inf}, {-1e300, 3}, {Width + 10.0, 5},
        {5, -10.0}, {double(std::numeric_limits<int>::max()), 5}};
    QImage image = background();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen pen = roundPen(Qt::red, 5.0);
    EXPECT_TRUE(drawPointStamps(painter, nullptr, 3, pen));
    EXPECT_TRUE(drawPointStamps(painter, points, 0, pen));
    EXPECT_TRUE(drawPointStamps(painter, points, int(std::size(points)), pen));
    painter.end();
    EXPECT_EQ(image, background());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
