// Navigation, measure, layer management and layer style toolbars, and the
// icon lookup behind them.
#include "ShellTestSupport.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/interop/ShellToolbars.h"
#include "viewer/interop/ToolbarIcon.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/interop/controls/GisMeasureTool.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;
using Controls::Measure::GisMeasureMode;
using Controls::Measure::GisMeasureTool;

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

bool touch(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

const QByteArray svgSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="red"/></svg>)";

TEST(ToolbarIconTest, SearchesTheIconFolderAndTheTwinSuffix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("Pan.svg")), svgSquare));
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("ZoomIn.SVG")), svgSquare));
    const ScopedEnvironment environment("VANTREL_ICON_DIR", dir.path().toLocal8Bit());
    EXPECT_FALSE(toolbarIcon(QStringLiteral("Pan.svg")).isNull());
    EXPECT_FALSE(toolbarIcon(QStringLiteral("Pan.png")).isNull()); // the ".svg" twin
    EXPECT_FALSE(toolbarIcon(QStringLiteral("ZoomIn.SVG")).isNull());
    EXPECT_TRUE(toolbarIcon(QStringLiteral("Missing.svg")).isNull());
    EXPECT_TRUE(toolbarIcon(QString()).isNull());
}

TEST(ToolbarIconTest, EmptyVariableAndNoFileGiveAnEmptyIcon)
{
    const ScopedEnvironment environment("VANTREL_ICON_DIR", QByteArray());
    EXPECT_TRUE(toolbarIcon(QStringLiteral("Pan.svg")).isNull());
}

TEST(ShellToolbarsTest, NavigationActionsInOrderWithPanMarked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("ZoomIn.png")), svgSquare));
    const ScopedEnvironment environment("VANTREL_ICON_DIR", dir.path().toLocal8Bit());
    ShellWindow shell;
    auto* toolbar = new QToolBar(shell.window.get());
    shell.window->addToolBar(toolbar);
    populateNavigationToolbar(toolbar, shell.viewer);
    EXPECT_EQ(toolbarEntries(toolbar), names({"Zoom In", "Zoom Out", "Full Extent", "|", "Zoom Rect", "Pan"}));
    for (QAction* action : toolbar->actions()) {
        if (action->isSeparator())
            continue;
        EXPECT_EQ(action->toolTip(), action->text());
        EXPECT_EQ(action->statusTip(), action->text());
    }
    EXPECT_FALSE(actionByText(toolbar, QStringLiteral("Zoom In"))->icon().isNull());
    EXPECT_TRUE(actionByText(toolbar, QStringLiteral("Zoom Out"))->icon().isNull());
    QAction* zoomRect = actionByText(toolbar, QStringLiteral("Zoom Rect"));
    QAction* pan = actionByText(toolbar, QStringLiteral("Pan"));
    EXPECT_FALSE(actionByText(toolbar, QStringLiteral("Full Extent"))->isCheckable());
    ASSERT_TRUE(zoomRect->isCheckable() && pan->isCheckable());
    ASSERT_NE(pan->actionGroup(), nullptr);
    EXPECT_EQ(pan->actionGroup(), zoomRect->actionGroup());
    EXPECT_EQ(pan->actionGroup()->parent(), toolbar);
    EXPECT_TRUE(pan->isChecked());
    zoomRect->trigger();
    EXPECT_TRUE(zoomRect->isChecked());
    EXPECT_FALSE(pan->isChecked());
}

TEST(ShellToolbarsTest, NavigationToolsSwitchTheViewerAtOnce)
{
    ShellWindow shell;
    shell.viewer->setActiveTool(GisViewerTool::Select);
    auto* toolbar = new QToolBar(shell.window.get());
    populateNavigationToolbar(toolbar, shell.viewer);
    // Marking "Pan" while building leaves the viewer's tool alone.
    EXPECT_EQ(shell.viewer->activeTool(), GisViewerTool::Select);
    actionByText(toolbar, QStringLiteral("Zoom Rect"))->trigger();
    EXPECT_EQ(shell.viewer->activeTool(), GisViewerTool::ZoomBox);
    EXPECT_EQ(static_cast<int>(shell.viewer->activeTool()), 1);
    actionByText(toolbar, QStringLiteral("Pan"))->trigger();
    EXPECT_EQ(shell.viewer->activeTool(), GisViewerTool::Pan);
    EXPECT_FALSE(actionByText(toolbar, QStringLiteral("Zoom Rect"))->isChecked());
}

TEST(ShellToolbarsTest, NavigationZoomsTheViewer)
{
    ShellWindow shell;
    shell.viewer->resize(400, 400);
    addSquareLayer(*shell.viewer, QStringLiteral("A"), 0.0);
    addSquareLayer(*shell.viewer, QStringLiteral("B"), 99.0);
    auto* toolbar = new QToolBar(shell.window.get());
    populateNavigationToolbar(toolbar, shell.viewer);
    shell.viewer->setViewExtent(Core::Shapes::GisExtent(0, 0, 10, 10));
    const double width = shell.viewer->viewExtent().width();
    actionByText(toolbar, QStringLiteral("Zoom In"))->trigger();
    EXPECT_NEAR(shell.viewer->viewExtent().width(), width / 2.0, width * 1e-9);
    actionByText(toolbar, QStringLiteral("Zoom Out"))->trigger();
    actionByText(toolbar, QStringLiteral("Zoom Out"))->trigger();
    EXPECT_NEAR(shell.viewer->viewExtent().width(), width * 2.0, width * 1e-9);
    actionByText(toolbar, QStringLiteral("Full Extent"))->trigger();
    EXPECT_LE(shell.viewer->viewExtent().xMin(), 0.0);
    EXPECT_GE(shell.viewer->viewExtent().xMax(), 100.0);
}

TEST(ShellToolbarsTest, MeasureToolbarDrivesTheViewersMeasureTool)
{
    ShellWindow shell;
    shell.viewer->setActiveTool(GisViewerTool::Identify);
    QToolBar* toolbar = createMeasureToolbar(shell.window.get(), shell.viewer);
    EXPECT_EQ(shell.viewer->activeTool(), GisViewerTool::Pan);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->parent(), shell.window.get());
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_EQ(toolbar->iconSize(), QSize(32, 32));
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(toolbarEntries(toolbar), names({"Pan", "Distance", "Area", "|", "Clear", "Full Extent"}));
    const auto tools = shell.viewer->findChildren<GisMeasureTool*>();
    ASSERT_EQ(tools.size(), 1);
    GisMeasureTool* tool = tools.front();
    EXPECT_EQ(tool->viewer(), shell.viewer);
    EXPECT_EQ(tool, measureToolForViewer(shell.viewer));
    EXPECT_TRUE(actionByText(toolbar, QStringLiteral("Pan"))->isChecked());
    EXPECT_FALSE(tool->active());

    shell.viewer->setActiveTool(GisViewerTool::ZoomBox);
    actionByText(toolbar, QStringLiteral("Area"))->trigger();
    EXPECT_EQ(shell.viewer->activeTool(), GisViewerTool::Pan);
    EXPECT_TRUE(tool->active());
    EXPECT_EQ(tool->mode(), GisMeasureMode::Area);
    EXPECT_FALSE(actionByText(toolbar, QStringLiteral("Pan"))->isChecked());
    actionByText(toolbar, QStringLiteral("Distance"))->trigger();
    EXPECT_EQ(tool->mode(), GisMeasureMode::Distance);
    actionByText(toolbar, QStringLiteral("Clear"))->trigger();
    EXPECT_TRUE(tool->points().isEmpty());
    shell.viewer->setActiveTool(GisViewerTool::Select);
    actionByText(toolbar, QStringLiteral("Pan"))->trigger();
    EXPECT_FALSE(tool->active());
    EXPECT_EQ(shell.viewer->activeTool(), GisViewerTool::Pan);

    // A second toolbar stacks no second tool.
    createMeasureToolbar(shell.window.get(), shell.viewer);
    EXPECT_EQ(shell.viewer->findChildren<GisMeasureTool*>().size(), 1);
}

TEST(ShellToolbarsTest, MeasureActionsOutliveTheViewersTool)
{
    ShellWindow shell;
    QToolBar* toolbar = createMeasureToolbar(shell.window.get(), shell.viewer);
    ASSERT_NE(toolbar, nullptr);
    removeViewerOverlays(shell.viewer);
    EXPECT_TRUE(shell.viewer->findChildren<GisMeasureTool*>().isEmpty());
    // The deleted tool is not reached; pan still switches the viewer.
    for (const char* text : {"Distance", "Area", "Clear"})
        actionByText(toolbar, QString::fromLatin1(text))->trigger();
    shell.viewer->setActiveTool(GisViewerTool::Select);
    actionByText(toolbar, QStringLiteral("Pan"))->trigger();
    EXPECT_EQ(shell.viewer->activeTool(), GisViewerTool::Pan);
}

class LayerFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        squares = dir.filePath(QStringLiteral("squares.geojson"));
        others = dir.filePath(QStringLiteral("others.geojson"));
        empty = dir.filePath(QStringLiteral("empty.geojson"));
        ASSERT_TRUE(writeSquaresGeoJson(squares, 4));
        ASSERT_TRUE(writeSquaresGeoJson(others, 2));
        ASSERT_TRUE(writeEmptyGeometryGeoJson(empty));
    }
    QString json(const QString& text) const
    {
        QString result = text;
        return result.replace(QStringLiteral("$SQUARES"), squares)
            .replace(QStringLiteral("$OTHERS"), others)
            .replace(QStringLiteral("$EMPTY"), empty);
    }

    QTemporaryDir dir;
    QString squares;
    QString others;
    QString empty;
    ShellWindow shell;
};

TEST_F(LayerFilesTest, ManagementToolbarOrderAndRejectedEntries)
{
    const QString rejected[] = {
        QStringLiteral("[]"),
        QStringLiteral("{"),
        QStringLiteral(R"({"layers":[]})"),
        QStringLiteral(R"({"layers":{"name":"a","path":"b"}})"),
        QStringLiteral(R"({"other":1})"),
        // A blank name rejects the whole call, whatever the other entries hold.
        json(QStringLiteral(R"({"layers":[{"name":"ok","path":"$SQUARES"},{"name":"  ","path":"$OTHERS"}]})")),
        json(QStringLiteral(R"({"layers":[{"name":"ok","path":"$SQUARES"},{"name":"x","path":7}]})")),
    };
    const int toolbarsBefore = shell.window->findChildren<QToolBar*>().size();
    for (const QString& text : rejected) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(createLayerManagementToolbar(shell.window.get(), shell.viewer, text));
    }
    EXPECT_EQ(shell.window->findChildren<QToolBar*>().size(), toolbarsBefore);

    ASSERT_TRUE(createLayerManagementToolbar(
        shell.window.get(), shell.viewer,
        json(QStringLiteral(R"({"layers":[{"name":" first ","path":" $SQUARES "},{"name":"second","path":"$OTHERS"}]})"))));
    QToolBar* toolbar = toolbarWithAction(*shell.window, QStringLiteral("Add first"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_TRUE(toolbar->windowTitle().isEmpty());
    EXPECT_EQ(toolbarEntries(toolbar), names({"Add first", "Add second", "|", "Remove first", "Remove second", "|",
                                              "Clear Layers"}));
}

TEST_F(LayerFilesTest, AddLoadsOnceWithNameAndStyleThenRemoveAndClear)
{
    ASSERT_TRUE(createLayerManagementToolbar(
        shell.window.get(), shell.viewer,
        json(QStringLiteral(R"({"layers":[{"name":"first","path":"$SQUARES","style":{"fillColor":"#123456","lineWidth":3}},
                                          {"name":"second","path":"$OTHERS"}]})"))));
    QToolBar* toolbar = toolbarWithAction(*shell.window, QStringLiteral("Add first"));
    actionByText(toolbar, QStringLiteral("Add first"))->trigger();
    actionByText(toolbar, QStringLiteral("Add first"))->trigger();
    ASSERT_EQ(shell.viewer->layerCount(), 1);
    const Core::Layers::GisLayer* first = shell.viewer->mapLayerAt(0);
    EXPECT_EQ(first->name(), QStringLiteral("first"));
    EXPECT_EQ(first->style().fillColor(), QStringLiteral("#123456"));
    EXPECT_FLOAT_EQ(first->style().lineWidth(), 3.0f);
    actionByText(toolbar, QStringLiteral("Add second"))->trigger();
    ASSERT_EQ(shell.viewer->layerCount(), 2);
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->name(), QStringLiteral("second"));
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->style().fillColor(), Core::Layers::GisLayerStyle().fillColor());
    actionByText(toolbar, QStringLiteral("Remove first"))->trigger();
    ASSERT_EQ(shell.viewer->layerCount(), 1);
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->name(), QStringLiteral("second"));
    actionByText(toolbar, QStringLiteral("Add first"))->trigger();
    EXPECT_EQ(shell.viewer->layerCount(), 2);
    actionByText(toolbar, QStringLiteral("Clear Layers"))->trigger();
    EXPECT_EQ(shell.viewer->layerCount(), 0);
}

TEST_F(LayerFilesTest, RejectedAddLeavesTheOlderTopLayerAlone)
{
    addSquareLayer(*shell.viewer, QStringLiteral("older"));
    const QString olderFill = shell.viewer->mapLayerAt(0)->style().fillColor();
    ASSERT_TRUE(createLayerManagementToolbar(
        shell.window.get(), shell.viewer,
        json(QStringLiteral(R"({"layers":[{"name":"blank","path":"$EMPTY","style":{"fillColor":"#abcdef"}},
                                          {"name":"missing","path":"/no/such/file.geojson"}]})"))));
    QToolBar* toolbar = toolbarWithAction(*shell.window, QStringLiteral("Add blank"));
    actionByText(toolbar, QStringLiteral("Add blank"))->trigger();
    actionByText(toolbar, QStringLiteral("Add missing"))->trigger();
    ASSERT_EQ(shell.viewer->layerCount(), 1);
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->name(), QStringLiteral("older"));
    EXPECT_EQ(shell.viewer->mapLayerAt(0)->style().fillColor(), olderFill);
}

TEST_F(LayerFilesTest, StyleToolbarRejectsMissingLists)
{
    const char* rejected[] = {
        R"({"outlineColors":["#000000"],"opacities":[1]})",
        R"({"fillColors":[],"outlineColors":["#000000"],"opacities":[1]})",
        R"({"fillColors":["#111111"],"outlineColors":"#000000","opacities":[1]})",
        R"({"fillColors":["#111111"],"outlineColors":["#000000"]})",
        "[]",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(createLayerStyleToolbar(shell.window.get(), shell.viewer, QString::fromUtf8(text)));
    }
    EXPECT_EQ(toolbarWithAction(*shell.window, QStringLiteral("Change Fill")), nullptr);
}

TEST_F(LayerFilesTest, StyleToolbarCyclesFromTheSecondEntry)
{
    ASSERT_TRUE(createLayerStyleToolbar(shell.window.get(), shell.viewer, QStringLiteral(R"({
        "fillColors":["first","second","third"],
        "outlineColors":["#000001","#000002"],
        "opacities":[10, 20.5, "x", 40]})")));
    QToolBar* toolbar = toolbarWithAction(*shell.window, QStringLiteral("Change Fill"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->windowTitle(), QStringLiteral("Layer Style"));
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_EQ(toolbarEntries(toolbar),
              names({"Change Fill", "Change Outline", "Change Opacity", "|", "Refresh Layer"}));
    for (QAction* action : toolbar->actions())
        EXPECT_EQ(action->isEnabled(), action->isSeparator()) << action->text().toStdString();
    // Without a layer the change actions do nothing, not even advance.
    actionByText(toolbar, QStringLiteral("Change Fill"))->activate(QAction::Trigger);

    addSquareLayer(*shell.viewer, QStringLiteral("A"));
    for (QAction* action : toolbar->actions())
        EXPECT_TRUE(action->isEnabled());
    Core::Layers::GisLayerStyle& style = shell.viewer->mapLayerAt(0)->style();
    QStringList fills;
    for (int i = 0; i < 4; ++i) {
        actionByText(toolbar, QStringLiteral("Change Fill"))->trigger();
        fills << style.fillColor();
    }
    EXPECT_EQ(fills, names({"second", "third", "first", "second"}));

    QAction* outline = actionByText(toolbar, QStringLiteral("Change Outline"));
    outline->trigger();
    EXPECT_EQ(style.lineColor(), QStringLiteral("#000002"));
    EXPECT_FLOAT_EQ(style.lineWidth(), 1.6f);
    outline->trigger();
    EXPECT_EQ(style.lineColor(), QStringLiteral("#000001"));
    EXPECT_FLOAT_EQ(style.lineWidth(), 0.9f);

    QList<int> opacities;
    for (int i = 0; i < 4; ++i) {
        actionByText(toolbar, QStringLiteral("Change Opacity"))->trigger();
        opacities << style.fillOpacity();
    }
    EXPECT_EQ(opacities, (QList<int>{0, 0, 40, 10}));

    shell.viewer->clearLayers();
    EXPECT_FALSE(actionByText(toolbar, QStringLiteral("Refresh Layer"))->isEnabled());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
