// The spatial index benchmark toolbar on a generated polygon Shapefile.
#include "ShellTestSupport.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/interop/SpatialIndexBenchmarkToolbar.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;

constexpr int squareCount = 400; // 100 per row, 1000 apart, 800 wide

// The hits the toolbar's 240 rectangles must find among the squares.
qint64 expectedHits()
{
    const double xMax = 99 * 1000.0 + 800.0;
    const double yMax = (squareCount / 100 - 1) * 1000.0 + 800.0;
    const double cellWidth = xMax * 0.125;
    const double cellHeight = yMax / 5;
    qint64 hits = 0;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 8; ++column) {
            const double x0 = column * cellWidth;
            const double y0 = row * cellHeight;
            const double x1 = x0 + 0.65 * cellWidth;
            const double y1 = y0 + 0.65 * cellHeight;
            for (int i = 0; i < squareCount; ++i) {
                const double sx = (i % 100) * 1000.0;
                const double sy = (i / 100) * 1000.0;
                if (sx <= x1 && sx + 800.0 >= x0 && sy <= y1 && sy + 800.0 >= y0)
                    ++hits;
            }
        }
    }
    return hits * 6;
}

class SpatialIndexBenchmarkToolbarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        const QString geoJson = folder->filePath(QStringLiteral("squares.geojson"));
        shapefile = new QString(folder->filePath(QStringLiteral("states.shp")));
        ASSERT_TRUE(writeSquaresGeoJson(geoJson, squareCount));
        ASSERT_TRUE(convertWithOgr2ogr(geoJson, *shapefile, QStringLiteral("ESRI Shapefile")));
    }
    static void TearDownTestSuite()
    {
        delete shapefile;
        delete folder;
    }

    bool build(const QString& json)
    {
        if (!createSpatialIndexBenchmarkToolbar(shell.window.get(), shell.viewer, json))
            return false;
        toolbar = toolbarWithAction(*shell.window, QStringLiteral("Run Query Test"));
        const QList<QWidget*> widgets = toolbarWidgets(toolbar);
        if (widgets.size() != 4)
            return false;
        noIndex = qobject_cast<QLabel*>(widgets[0]);
        rtree = qobject_cast<QLabel*>(widgets[1]);
        status = qobject_cast<QLabel*>(widgets[2]);
        progress = qobject_cast<QProgressBar*>(widgets[3]);
        return noIndex && rtree && status && progress;
    }
    bool buildFor(const QString& path, const QString& extra = QString())
    {
        return build(QStringLiteral(R"({"filePath":"%1"%2})").arg(path, extra));
    }
    void press(const char* text) { actionByText(toolbar, QString::fromLatin1(text))->trigger(); }

    static QTemporaryDir* folder;
    static QString* shapefile;
    ShellWindow shell;
    QToolBar* toolbar = nullptr;
    QLabel* noIndex = nullptr;
    QLabel* rtree = nullptr;
    QLabel* status = nullptr;
    QProgressBar* progress = nullptr;
};

QTemporaryDir* SpatialIndexBenchmarkToolbarTest::folder = nullptr;
QString* SpatialIndexBenchmarkToolbarTest::shapefile = nullptr;

bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

TEST_F(SpatialIndexBenchmarkToolbarTest, RejectsBadJsonAndBuildsInOrder)
{
    for (const char* json : {"", "[1]", "{}", R"({"filePath":""})", R"({"filePath":false})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(createSpatialIndexBenchmarkToolbar(shell.window.get(), shell.viewer, QString::fromUtf8(json)));
    }
    EXPECT_EQ(toolbarWithAction(*shell.window, QStringLiteral("Run Query Test")), nullptr);

    ASSERT_TRUE(buildFor(*shapefile));
    EXPECT_EQ(toolbar->windowTitle(), QStringLiteral("Spatial Index Benchmark"));
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_EQ(toolbarEntries(toolbar), names({"Load No Index", "Load RTree", "Run Query Test", "Clear", "|",
                                              "<QLabel>", "|", "<QLabel>", "|", "<QLabel>", "<QProgressBar>"}));
    EXPECT_EQ(noIndex->text(), QStringLiteral("No Index: -"));
    EXPECT_EQ(rtree->text(), QStringLiteral("RTree: -"));
    EXPECT_EQ(status->text(), QStringLiteral("Ready. Load one mode first."));
    for (const QLabel* label : {noIndex, rtree, status})
        EXPECT_EQ(label->textFormat(), Qt::PlainText); // GDAL errors and paths, never markup
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(progress->minimumWidth(), 180);
    EXPECT_EQ(progress->maximumWidth(), 180);

    press("Run Query Test");
    EXPECT_EQ(status->text(), QStringLiteral("Load the shapefile first."));
}

TEST_F(SpatialIndexBenchmarkToolbarTest, BothModesFillTheirOwnLabel)
{
    ASSERT_TRUE(buildFor(*shapefile));
    press("Load RTree");
    ASSERT_EQ(shell.viewer->layerCount(), 1);
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->name(), QStringLiteral("USA States - RTree"));
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->style().fillColor(), Core::Layers::GisLayerStyle().fillColor());
    EXPECT_TRUE(matches(QStringLiteral("^RTree layer loaded\\. Load time: \\d+ ms\\.$"), status->text()))
        << status->text().toStdString();
    EXPECT_EQ(progress->value(), 100);
    // The fixed extent, whatever the layer's own extent.
    const Core::Shapes::GisExtent view = shell.viewer->viewExtent();
    EXPECT_NEAR((view.xMin() + view.xMax()) / 2, (-16831516.0 - 4631023.0) / 2, 1.0);
    EXPECT_NEAR((view.yMin() + view.yMax()) / 2, (1856556.0 + 7472472.0) / 2, 1.0);
    EXPECT_GE(view.width(), -4631023.0 + 16831516.0 - 1.0);

    QList<int> progressValues;
    QObject::connect(progress, &QProgressBar::valueChanged, progress, [&](int v) { progressValues << v; });
    press("Run Query Test");
    const qint64 hits = expectedHits();
    const QString pattern = QStringLiteral("^%1: query \\d+ ms, 240 queries, %2 hits$");
    EXPECT_TRUE(matches(pattern.arg(QStringLiteral("RTree")).arg(hits), rtree->text())) << rtree->text().toStdString();
    EXPECT_EQ(noIndex->text(), QStringLiteral("No Index: -"));
    EXPECT_EQ(status->text(), QStringLiteral("Query test finished."));
    ASSERT_FALSE(progressValues.isEmpty());
    EXPECT_EQ(progressValues.front(), 0);
    EXPECT_TRUE(progressValues.contains(41));
    EXPECT_EQ(progressValues.back(), 100);

    const QString rtreeResult = rtree->text();
    press("Load No Index");
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->name(), QStringLiteral("USA States - No Index"));
    EXPECT_TRUE(matches(QStringLiteral("^No-index layer loaded\\. Load time: \\d+ ms\\.$"), status->text()));
    press("Run Query Test");
    EXPECT_TRUE(matches(pattern.arg(QStringLiteral("No Index")).arg(hits), noIndex->text()))
        << noIndex->text().toStdString();
    EXPECT_EQ(rtree->text(), rtreeResult);

    press("Clear");
    EXPECT_EQ(shell.viewer->layerCount(), 0);
    EXPECT_EQ(noIndex->text(), QStringLiteral("No Index: -"));
    EXPECT_EQ(rtree->text(), QStringLiteral("RTree: -"));
    EXPECT_EQ(status->text(), QStringLiteral("Layers cleared."));
    EXPECT_EQ(progress->value(), 0);
    press("Run Query Test");
    EXPECT_EQ(status->text(), QStringLiteral("Load the shapefile first."));
}

TEST(SpatialIndexBenchmarkProgressTest, QueryProgressSteps)
{
    const std::pair<int, int> steps[] = {{1, 0}, {2, 0}, {3, 1}, {100, 41}, {120, 50}, {239, 99}, {240, 100}};
    for (const auto& [query, percent] : steps)
        EXPECT_EQ(benchmarkQueryProgress(query), percent) << query;
}

TEST_F(SpatialIndexBenchmarkToolbarTest, DefaultStyleIsApplied)
{
    ASSERT_TRUE(buildFor(*shapefile, QStringLiteral(R"(,"defaultStyle":{"fillColor":"#010203","fillOpacity":99})")));
    press("Load No Index");
    ASSERT_EQ(shell.viewer->layerCount(), 1);
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->style().fillColor(), QStringLiteral("#010203"));
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->style().fillOpacity(), 99);
}

TEST_F(SpatialIndexBenchmarkToolbarTest, FailedLoadsKeepTheModeButFindNoLayer)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.geojson"));
    ASSERT_TRUE(writeEmptyGeometryGeoJson(empty));
    for (const QString& path : {empty, dir.filePath(QStringLiteral("missing.shp"))}) {
        SCOPED_TRACE(path.toStdString());
        ShellWindow window;
        ASSERT_TRUE(createSpatialIndexBenchmarkToolbar(window.window.get(), window.viewer,
                                                       QStringLiteral(R"({"filePath":"%1"})").arg(path)));
        QToolBar* bar = toolbarWithAction(*window.window, QStringLiteral("Run Query Test"));
        const QList<QWidget*> widgets = toolbarWidgets(bar);
        auto* statusLabel = qobject_cast<QLabel*>(widgets[2]);
        addSquareLayer(*window.viewer, QStringLiteral("older"));
        actionByText(bar, QStringLiteral("Load RTree"))->trigger();
        EXPECT_EQ(window.viewer->layerCount(), 0);
        EXPECT_TRUE(statusLabel->text().startsWith(QStringLiteral("Load failed: "))) << statusLabel->text().toStdString();
        EXPECT_EQ(qobject_cast<QProgressBar*>(widgets[3])->value(), 0);
        actionByText(bar, QStringLiteral("Run Query Test"))->trigger();
        EXPECT_EQ(statusLabel->text(), QStringLiteral("Load the shapefile first."));
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
