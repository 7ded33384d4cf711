// The cancellable load toolbar: building, a load, a cancel pressed from
// inside the load's own progress report, and failed loads.
#include "ShellTestSupport.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/interop/CancellableLayerLoadToolbar.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;

class CancellableLayerLoadToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        large = dir.filePath(QStringLiteral("large.geojson"));
        empty = dir.filePath(QStringLiteral("empty.geojson"));
        ASSERT_TRUE(writeSquaresGeoJson(large, 3000));
        ASSERT_TRUE(writeEmptyGeometryGeoJson(empty));
    }
    // Builds the toolbar and finds its parts.
    bool build(const QString& json)
    {
        if (!createCancellableLayerLoadToolbar(shell.window.get(), shell.viewer, json))
            return false;
        toolbar = toolbarWithAction(*shell.window, QStringLiteral("Load Large Layer"));
        load = actionByText(toolbar, QStringLiteral("Load Large Layer"));
        cancel = actionByText(toolbar, QStringLiteral("Cancel"));
        clear = actionByText(toolbar, QStringLiteral("Clear"));
        const QList<QWidget*> widgets = toolbarWidgets(toolbar);
        label = widgets.size() == 2 ? qobject_cast<QLabel*>(widgets[0]) : nullptr;
        bar = widgets.size() == 2 ? qobject_cast<QProgressBar*>(widgets[1]) : nullptr;
        return label && bar;
    }
    QString jsonFor(const QString& path, const QString& extra = QString()) const
    {
        return QStringLiteral(R"({"filePath":"%1"%2})").arg(path, extra);
    }
    void expectIdle() const
    {
        EXPECT_TRUE(load->isEnabled());
        EXPECT_TRUE(clear->isEnabled());
        EXPECT_FALSE(cancel->isEnabled());
    }

    QTemporaryDir dir;
    QString large;
    QString empty;
    ShellWindow shell;
    QToolBar* toolbar = nullptr;
    QAction* load = nullptr;
    QAction* cancel = nullptr;
    QAction* clear = nullptr;
    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
};

TEST_F(CancellableLayerLoadToolbarTest, RejectsJsonWithoutAFilePath)
{
    for (const char* json : {"", "[]", "{}", R"({"filePath":""})", R"({"filePath":7})", R"({"layerName":"x"})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(createCancellableLayerLoadToolbar(shell.window.get(), shell.viewer, QString::fromUtf8(json)));
    }
    EXPECT_EQ(toolbarWithAction(*shell.window, QStringLiteral("Load Large Layer")), nullptr);
}

TEST_F(CancellableLayerLoadToolbarTest, BuildsIdleAndLoadsWithTheDefaultName)
{
    ASSERT_TRUE(build(jsonFor(large, QStringLiteral(R"(,"defaultStyle":{"fillColor":"#0a0b0c"})"))));
    EXPECT_EQ(toolbar->windowTitle(), QStringLiteral("Cancellable Layer Load"));
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_EQ(toolbarEntries(toolbar),
              names({"Load Large Layer", "Cancel", "Clear", "|", "<QLabel>", "<QProgressBar>"}));
    EXPECT_EQ(label->text(), QStringLiteral("Press Load Large Layer, then Cancel while loading."));
    EXPECT_EQ(label->textFormat(), Qt::PlainText); // GDAL errors and paths, never markup
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->minimumWidth(), 220);
    EXPECT_EQ(bar->maximumWidth(), 220);
    expectIdle();

    addSquareLayer(*shell.viewer, QStringLiteral("replaced"));
    load->trigger();
    ASSERT_EQ(shell.viewer->layerCount(), 1);
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->name(), QStringLiteral("Layer"));
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->style().fillColor(), QStringLiteral("#0a0b0c"));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Layer loaded in \\d+ ms\\.$")).match(label->text()).hasMatch())
        << label->text().toStdString();
    expectIdle();
}

TEST_F(CancellableLayerLoadToolbarTest, CancelQueuedFromTheProgressReportEndsWithNoLayers)
{
    ASSERT_TRUE(build(jsonFor(large, QStringLiteral(R"(,"layerName":"Big")"))));
    bool sawLoadingState = false;
    bool queued = false;
    // The user's press arrives as an event, handled when the load lets events through.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
        if (value <= 0 || queued)
            return;
        sawLoadingState = cancel->isEnabled() && !load->isEnabled() && !clear->isEnabled();
        queued = true;
        QMetaObject::invokeMethod(cancel, &QAction::trigger, Qt::QueuedConnection);
    });
    load->trigger();
    ASSERT_TRUE(queued) << "the load reported no progress";
    EXPECT_TRUE(sawLoadingState);
    EXPECT_EQ(shell.viewer->layerCount(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Layer load cancelled after \\d+ ms\\.$"))
                    .match(label->text())
                    .hasMatch())
        << label->text().toStdString();
    expectIdle();

    clear->trigger();
    EXPECT_EQ(label->text(), QStringLiteral("Layers cleared."));
    EXPECT_EQ(bar->value(), 0);

    // The next load starts with the flag lowered again.
    QObject::disconnect(bar, nullptr, bar, nullptr);
    load->trigger();
    ASSERT_EQ(shell.viewer->layerCount(), 1);
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->name(), QStringLiteral("Big"));
}

TEST_F(CancellableLayerLoadToolbarTest, FailedLoadsSayWhyAndLeaveNoLayer)
{
    for (const QString& path : {empty, dir.filePath(QStringLiteral("missing.geojson"))}) {
        SCOPED_TRACE(path.toStdString());
        ShellWindow window;
        ASSERT_TRUE(createCancellableLayerLoadToolbar(window.window.get(), window.viewer, jsonFor(path)));
        QToolBar* bar = toolbarWithAction(*window.window, QStringLiteral("Load Large Layer"));
        addSquareLayer(*window.viewer, QStringLiteral("older"));
        actionByText(bar, QStringLiteral("Load Large Layer"))->trigger();
        EXPECT_EQ(window.viewer->layerCount(), 0);
        const QList<QWidget*> widgets = toolbarWidgets(bar);
        ASSERT_EQ(widgets.size(), 2);
        const QString text = qobject_cast<QLabel*>(widgets[0])->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Layer load failed: "))) << text.toStdString();
        EXPECT_GT(text.size(), QStringLiteral("Layer load failed: ").size());
        EXPECT_EQ(qobject_cast<QProgressBar*>(widgets[1])->value(), 0);
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
