// The boxes over the frame, compared with references painted in the test with
// plain QPainter: same font, same geometry, exact pixels.
#include "DrawTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"

#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Rendering::RenderLayerMetrics;
using Rendering::RenderMetrics;

const QSize WidgetSize(320, 240);

QFont pinnedFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    return font;
}

QImage blankOverlay()
{
    QImage image(WidgetSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// Paints one overlay of the viewer into a white image with the pinned font.
template <typename Draw>
QImage paint(Draw draw)
{
    QImage image = blankOverlay();
    QPainter painter(&image);
    painter.setFont(pinnedFont());
    draw(painter);
    painter.end();
    return image;
}

QFont boxFont()
{
    QFont font = pinnedFont();
    font.setPointSize(10);
    font.setWeight(QFont::Bold);
    return font;
}

QSizeF boxSize(const QString& text)
{
    const QFontMetrics metrics(boxFont());
    return QSizeF(metrics.horizontalAdvance(text) + 24, metrics.height() + 14);
}

QImage referenceBox(const QPointF& topLeft, const QString& text)
{
    QImage image = blankOverlay();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(topLeft, boxSize(text));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 24, 30, 205));
    painter.drawRoundedRect(box, 6, 6);
    painter.setFont(boxFont());
    painter.setPen(QColor(245, 248, 250, 255));
    painter.drawText(box.adjusted(12, 7, -12, -7), Qt::AlignCenter, text);
    painter.end();
    return image;
}

QImage referenceMetrics(const QStringList& lines)
{
    QImage image = blankOverlay();
    QPainter painter(&image);
    QFont font = pinnedFont();
    font.setPointSize(9);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QRectF box(10, 10, widest + 16, metrics.height() * lines.size() + 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 24, 30, 210));
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    painter.setPen(QColor(235, 238, 242, 255));
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(18, 10 + metrics.ascent() + 8 + i * metrics.height()), lines.at(i));
    painter.end();
    return image;
}

class GisViewerOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override { viewer.resize(WidgetSize); }

    QImage fps() { return paint([&](QPainter& p) { Access::drawFps(viewer, p); }); }
    QImage extra() { return paint([&](QPainter& p) { Access::drawExtraInfo(viewer, p); }); }
    QImage metrics() { return paint([&](QPainter& p) { Access::drawMetrics(viewer, p); }); }

    GisViewer viewer;
};

TEST_F(GisViewerOverlaysTest, FpsBoxShowsOneDecimalInTheTopRightCorner)
{
    viewer.setShowFPS(true);
    Access::setMeasuredFps(viewer, 59.94);
    const QString text = QStringLiteral("FPS 59.9");
    const QSizeF size = boxSize(text);
    const QImage expected = referenceBox(QPointF(WidgetSize.width() - 1 - size.width() - 12, 12), text);
    const QImage actual = fps();
    EXPECT_EQ(differingPixels(actual, expected, 0), 0);
    // The box sits in the top-right corner, with white around it.
    EXPECT_NE(actual.pixel(WidgetSize.width() - 20, 20), qRgb(255, 255, 255));
    EXPECT_EQ(actual.pixel(20, 20), qRgb(255, 255, 255));
    EXPECT_EQ(actual.pixel(WidgetSize.width() - 5, 20), qRgb(255, 255, 255));
}

TEST_F(GisViewerOverlaysTest, FpsRoundsToOneDecimalInFixedNotation)
{
    viewer.setShowFPS(true);
    Access::setMeasuredFps(viewer, 120.0);
    const QString text = QStringLiteral("FPS 120.0");
    const QSizeF size = boxSize(text);
    EXPECT_EQ(differingPixels(fps(), referenceBox(QPointF(WidgetSize.width() - 1 - size.width() - 12, 12), text),
                              0),
              0);
}

TEST_F(GisViewerOverlaysTest, ExtraInfoBoxKeepsSurroundingBlanksInTheBottomLeftCorner)
{
    viewer.setShowExtraInfo(true);
    const QString text = QStringLiteral("  Survey 2024  ");
    viewer.setExtraInfoText(text);
    const QSizeF size = boxSize(text);
    const QImage expected = referenceBox(QPointF(12, WidgetSize.height() - 1 - 12 - size.height()), text);
    const QImage actual = extra();
    EXPECT_EQ(differingPixels(actual, expected, 0), 0);
    EXPECT_NE(actual.pixel(20, WidgetSize.height() - 20), qRgb(255, 255, 255));
    EXPECT_EQ(viewer.extraInfoText(), text);
}

TEST_F(GisViewerOverlaysTest, SwitchedOffOrBlankOverlaysDrawNothing)
{
    Access::setMeasuredFps(viewer, 30.0);
    viewer.setExtraInfoText(QStringLiteral("info"));
    auto record = std::make_shared<RenderMetrics>();
    Access::setLastRenderMetrics(viewer, record);
    EXPECT_EQ(differingPixels(fps(), blankOverlay(), 0), 0);
    EXPECT_EQ(differingPixels(extra(), blankOverlay(), 0), 0);
    EXPECT_EQ(differingPixels(metrics(), blankOverlay(), 0), 0);

    viewer.setShowExtraInfo(true);
    viewer.setExtraInfoText(QStringLiteral(" \t  "));
    EXPECT_EQ(differingPixels(extra(), blankOverlay(), 0), 0);
}

TEST_F(GisViewerOverlaysTest, NoMetricsBoxBeforeTheFirstRender)
{
    viewer.setRenderMetricsVisible(true);
    Access::setLastRenderMetrics(viewer, nullptr);
    EXPECT_EQ(differingPixels(metrics(), blankOverlay(), 0), 0);
}

TEST_F(GisViewerOverlaysTest, MetricsBoxListsTheRecordInOrder)
{
    auto record = std::make_shared<RenderMetrics>();
    record->totalMs = 42;
    record->generation = 7;
    record->tileCount = 4;
    record->completedTiles = 3;
    record->workerCount = 2;
    record->featureCount = 120;
    record->drawnFeatureCount = 100;
    record->skippedFeatureCount = 20;
    record->preview = true;
    record->cancelled = true;
    record->hardwareRequested = true;
    record->backendFallback = true;
    record->backendFallbackReason = QStringLiteral("no GPU context");
    record->backendDiagnostic = QStringLiteral("raster path");
    RenderLayerMetrics roads;
    roads.name = QStringLiteral("roads %2");
    roads.elapsedMs = 12;
    roads.featureCount = 100;
    roads.drawnCount = 90;
    roads.skippedCount = 10;
    roads.drawCallCount = 3;
    RenderLayerMetrics idle; // never drawn: no line
    idle.name = QStringLiteral("idle");
    RenderLayerMetrics empty; // drawn once without features: a line
    empty.name = QStringLiteral("empty");
    empty.drawCallCount = 1;
    record->layers = {roads, idle, empty};
    Access::setLastRenderMetrics(viewer, record);
    viewer.setRenderMetricsVisible(true);

    const QStringList lines = {
        QStringLiteral("Render: preview cancelled | 42 ms | gen 7"),
        QStringLiteral("Tiles: 3/4 | workers 2 | features 120"),
        QStringLiteral("Drawn: 100 | skipped 20"),
        QStringLiteral("Backend: pending | preference Auto | hardware no | requested yes | fallback"),
        QStringLiteral("Fallback reason: no GPU context"),
        QStringLiteral("Backend diagnostic: raster path"),
        QStringLiteral("roads %2: 12 ms | 90/100 drawn | 10 skipped | 3 calls"),
        QStringLiteral("empty: 0 ms | 0/0 drawn | 0 skipped | 1 calls"),
    };
    EXPECT_EQ(differingPixels(metrics(), referenceMetrics(lines), 0), 0);
}

TEST_F(GisViewerOverlaysTest, MetricsOfAFullRenderWithNamedBackend)
{
    auto record = std::make_shared<RenderMetrics>();
    record->totalMs = 5;
    record->generation = 1;
    record->backend = QStringLiteral("QtPainter");
    record->backendPreference = QStringLiteral("SkiaCpu");
    record->backendHardware = true;
    // A reason without the fallback flag is not shown.
    record->backendFallbackReason = QStringLiteral("stale");
    Access::setLastRenderMetrics(viewer, record);
    viewer.setRenderMetricsVisible(true);
    const QStringList lines = {
        QStringLiteral("Render: full | 5 ms | gen 1"),
        QStringLiteral("Tiles: 0/0 | workers 0 | features 0"),
        QStringLiteral("Drawn: 0 | skipped 0"),
        QStringLiteral("Backend: QtPainter | preference SkiaCpu | hardware yes | requested no"),
    };
    EXPECT_EQ(differingPixels(metrics(), referenceMetrics(lines), 0), 0);
}

TEST_F(GisViewerOverlaysTest, BoolTextIsTrueOrFalse)
{
    EXPECT_EQ(Access::boolText(true), QStringLiteral("true"));
    EXPECT_EQ(Access::boolText(false), QStringLiteral("false"));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
