// The window shell's layer panel, layer selector, legend and log panels.
#include "ShellTestSupport.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/interop/ShellPanels.h"
#include "viewer/widget/GisViewer.h"

#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;

struct LayerPanelView {
    QDockWidget* dock = nullptr;
    QListWidget* list = nullptr;
    QPushButton* up = nullptr;
    QPushButton* down = nullptr;
    QPushButton* visibility = nullptr;
};

LayerPanelView findLayerPanel(QMainWindow& window)
{
    LayerPanelView view;
    view.dock = window.findChild<QDockWidget*>(QStringLiteral("VantrelLayerPanel"));
    view.list = window.findChild<QListWidget*>(QStringLiteral("VantrelLayerList"));
    if (!view.dock)
        return view;
    for (QPushButton* button : view.dock->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Move Up"))
            view.up = button;
        else if (button->text() == QLatin1String("Move Down"))
            view.down = button;
        else
            view.visibility = button;
    }
    return view;
}

QStringList rows(QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QStringList comboTexts(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QComboBox* selectorCombo(QMainWindow& window)
{
    auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("VantrelLayerSelector"));
    return toolbar ? toolbar->findChild<QComboBox*>() : nullptr;
}

// Layers listed top first: D, C, B, A.
void addFourLayers(GisViewer& viewer)
{
    addSquareLayer(viewer, QStringLiteral("A"), 0.0);
    addSquareLayer(viewer, QStringLiteral("B"), 10.0);
    addSquareLayer(viewer, QStringLiteral("C"), 20.0);
    addSquareLayer(viewer, QStringLiteral("D"), 30.0);
}

TEST(ShellPanelsTest, EveryPanelIsFoundByItsObjectName)
{
    ShellWindow shell;
    ASSERT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, 3));
    ASSERT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, 1));
    ASSERT_TRUE(createLegendPanel(shell.window.get(), QStringLiteral("Legend")));
    ASSERT_TRUE(createLogPanel(shell.window.get(), QStringLiteral("Log")));
    QMainWindow& w = *shell.window;
    auto* layerPanel = w.findChild<QDockWidget*>(QStringLiteral("VantrelLayerPanel"));
    ASSERT_NE(layerPanel, nullptr);
    EXPECT_NE(w.findChild<QListWidget*>(QStringLiteral("VantrelLayerList")), nullptr);
    EXPECT_NE(w.findChild<QToolBar*>(QStringLiteral("VantrelLayerSelector")), nullptr);
    auto* legendDock = w.findChild<QDockWidget*>(QStringLiteral("VantrelLegendDock"));
    auto* legend = w.findChild<QListWidget*>(QStringLiteral("VantrelLegendPanel"));
    auto* logDock = w.findChild<QDockWidget*>(QStringLiteral("VantrelLogDock"));
    auto* log = w.findChild<QTextEdit*>(QStringLiteral("VantrelLogPanel"));
    ASSERT_TRUE(legendDock && legend && logDock && log);

    EXPECT_EQ(layerPanel->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_NE(layerPanel->titleBarWidget(), nullptr);
    EXPECT_EQ(layerPanel->minimumWidth(), 220);
    EXPECT_EQ(w.dockWidgetArea(layerPanel), Qt::LeftDockWidgetArea);
    EXPECT_EQ(legendDock->windowTitle(), QStringLiteral("Legend"));
    EXPECT_EQ(legendDock->minimumWidth(), 180);
    EXPECT_TRUE(legendDock->features().testFlag(QDockWidget::DockWidgetClosable));
    EXPECT_EQ(legend->iconSize(), QSize(72, 42));
    EXPECT_EQ(w.dockWidgetArea(legendDock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(logDock->windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(logDock->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(logDock->minimumWidth(), 300);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(w.dockWidgetArea(logDock), Qt::RightDockWidgetArea);
    EXPECT_FALSE(w.findChild<QToolBar*>(QStringLiteral("VantrelLayerSelector"))->isMovable());
}

TEST(ShellPanelsTest, LayerPanelNeedsTheViewerAsCentralWidget)
{
    QMainWindow window;
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    auto* viewer = new GisViewer;
    layout->addWidget(viewer);
    window.setCentralWidget(container);
    EXPECT_FALSE(createLayerPanel(&window, viewer, 3));
    EXPECT_EQ(window.findChild<QDockWidget*>(), nullptr);
    EXPECT_EQ(window.findChild<QListWidget*>(), nullptr);
}

TEST(ShellPanelsTest, WithoutLayersEverythingIsEmptyAndDisabled)
{
    ShellWindow shell;
    ASSERT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, 3));
    ASSERT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, 1));
    const LayerPanelView panel = findLayerPanel(*shell.window);
    ASSERT_TRUE(panel.list && panel.up && panel.down && panel.visibility);
    EXPECT_EQ(panel.list->count(), 0);
    EXPECT_EQ(panel.list->currentRow(), -1);
    EXPECT_FALSE(panel.up->isEnabled());
    EXPECT_FALSE(panel.down->isEnabled());
    EXPECT_FALSE(panel.visibility->isEnabled());
    EXPECT_EQ(panel.visibility->text(), QStringLiteral("Change Visibility"));
    QComboBox* combo = selectorCombo(*shell.window);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(comboTexts(combo), QStringList{QStringLiteral("-")});
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->itemData(0, Qt::UserRole).toInt(), -1);
    EXPECT_EQ(combo->minimumWidth(), 220);
}

TEST(ShellPanelsTest, FlagsChooseButtonsAndRowMarks)
{
    struct Case {
        int flags;
        bool moves;
        bool visibility;
        QStringList rows;
    };
    const Case cases[] = {
        {0, false, false, {QStringLiteral("B"), QStringLiteral("A")}},
        {1, true, false, {QStringLiteral("B"), QStringLiteral("A")}},
        {2, false, true, {QStringLiteral("[ ] B"), QStringLiteral("[x] A")}},
        {3 | 4 | 64, true, true, {QStringLiteral("[ ] B"), QStringLiteral("[x] A")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ShellWindow shell;
        addSquareLayer(*shell.viewer, QStringLiteral("A"));
        addSquareLayer(*shell.viewer, QStringLiteral("B"), 5.0, false);
        ASSERT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, c.flags));
        const LayerPanelView panel = findLayerPanel(*shell.window);
        EXPECT_EQ(rows(panel.list), c.rows);
        EXPECT_EQ(panel.list->currentRow(), 0);
        EXPECT_EQ(!panel.up->isHidden(), c.moves);
        EXPECT_EQ(!panel.down->isHidden(), c.moves);
        EXPECT_EQ(!panel.visibility->isHidden(), c.visibility);
        // The texts follow the row even while the button is hidden.
        EXPECT_EQ(panel.visibility->text(), QStringLiteral("Change Visibility: Show"));
    }
}

TEST(ShellPanelsTest, MovesKeepTheMovedLayerCurrentAndStopAtTheEnds)
{
    ShellWindow shell;
    addFourLayers(*shell.viewer);
    ASSERT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, 1));
    shell.show();
    const LayerPanelView panel = findLayerPanel(*shell.window);
    const QStringList initial = names({"D", "C", "B", "A"});
    ASSERT_EQ(rows(panel.list), initial);

    // Row 0 cannot go up, the last row cannot go down.
    EXPECT_FALSE(panel.up->isEnabled());
    panel.up->click();
    EXPECT_EQ(rows(panel.list), initial);
    panel.list->setCurrentRow(3);
    EXPECT_TRUE(panel.up->isEnabled());
    EXPECT_FALSE(panel.down->isEnabled());
    panel.down->click();
    EXPECT_EQ(rows(panel.list), initial);
    EXPECT_EQ(panel.list->currentRow(), 3);

    QTest::mouseClick(panel.up, Qt::LeftButton);
    EXPECT_EQ(rows(panel.list), names({"D", "C", "A", "B"}));
    EXPECT_EQ(panel.list->currentRow(), 2);
    EXPECT_EQ(shell.viewer->mapLayerAt(2)->name(), QStringLiteral("A"));
    EXPECT_TRUE(panel.up->isEnabled());
    EXPECT_TRUE(panel.down->isEnabled());

    QTest::mouseClick(panel.down, Qt::LeftButton);
    EXPECT_EQ(rows(panel.list), initial);
    EXPECT_EQ(panel.list->currentRow(), 3);
}

TEST(ShellPanelsTest, VisibilityButtonFlipsTheMarkAndKeepsTheRow)
{
    ShellWindow shell;
    addFourLayers(*shell.viewer);
    ASSERT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, 2));
    shell.show();
    const LayerPanelView panel = findLayerPanel(*shell.window);
    panel.list->setCurrentRow(1);
    EXPECT_EQ(panel.visibility->text(), QStringLiteral("Change Visibility: Hide"));
    QTest::mouseClick(panel.visibility, Qt::LeftButton);
    EXPECT_EQ(panel.list->currentRow(), 1);
    EXPECT_EQ(panel.list->item(1)->text(), QStringLiteral("[ ] C"));
    EXPECT_FALSE(shell.viewer->mapLayerAt(1)->visible());
    EXPECT_EQ(panel.visibility->text(), QStringLiteral("Change Visibility: Show"));
    QTest::mouseClick(panel.visibility, Qt::LeftButton);
    EXPECT_EQ(panel.list->item(1)->text(), QStringLiteral("[x] C"));
    EXPECT_EQ(panel.visibility->text(), QStringLiteral("Change Visibility: Hide"));
}

TEST(ShellPanelsTest, ListFollowsLayerChangesAndEditingState)
{
    ShellWindow shell;
    ASSERT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, 3));
    ASSERT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, 0));
    const LayerPanelView panel = findLayerPanel(*shell.window);
    addSquareLayer(*shell.viewer, QStringLiteral("A"));
    EXPECT_EQ(rows(panel.list), QStringList{QStringLiteral("[x] A")});
    EXPECT_EQ(panel.list->currentRow(), 0);
    EXPECT_TRUE(panel.visibility->isEnabled());
    ASSERT_TRUE(shell.viewer->beginEditLayer(0));
    // The next layer change lists the editing layer as the viewer shows it.
    addSquareLayer(*shell.viewer, QStringLiteral("B"), 3.0);
    const QString editing = shell.viewer->layerDisplayText(1);
    EXPECT_NE(editing, QStringLiteral("A"));
    EXPECT_EQ(rows(panel.list), (QStringList{QStringLiteral("[x] B"), QStringLiteral("[x] ") + editing}));
    EXPECT_EQ(comboTexts(selectorCombo(*shell.window)), (QStringList{QStringLiteral("-"), editing, QStringLiteral("B")}));
    shell.viewer->clearLayers();
    EXPECT_EQ(panel.list->count(), 0);
    EXPECT_FALSE(panel.visibility->isEnabled());
}

TEST(ShellPanelsTest, SelectorSortsByLocaleWithSignalsBlocked)
{
    ShellWindow shell;
    ASSERT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, 1));
    QComboBox* combo = selectorCombo(*shell.window);
    QSignalSpy changes(combo, &QComboBox::currentIndexChanged);
    // Layer order b, A, c (each addition goes to the top).
    addSquareLayer(*shell.viewer, QStringLiteral("c"), 0.0);
    addSquareLayer(*shell.viewer, QStringLiteral("A"), 10.0);
    addSquareLayer(*shell.viewer, QStringLiteral("b"), 20.0);
    shell.viewer->setViewExtent(Core::Shapes::GisExtent(-100, -100, 100, 100));
    const Core::Shapes::GisExtent before = shell.viewer->viewExtent();
    shell.viewer->refreshLayers();
    EXPECT_EQ(comboTexts(combo), names({"-", "A", "b", "c"}));
    EXPECT_EQ(combo->itemData(1, Qt::UserRole).toInt(), 1);
    EXPECT_EQ(combo->itemData(2, Qt::UserRole).toInt(), 0);
    EXPECT_EQ(combo->itemData(3, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(shell.viewer->viewExtent().xMin(), before.xMin());
}

TEST(ShellPanelsTest, ChoosingALayerZoomsOnlyInZoomModeOne)
{
    for (const int zoomMode : {0, 1}) {
        SCOPED_TRACE(zoomMode);
        ShellWindow shell;
        shell.show();
        addSquareLayer(*shell.viewer, QStringLiteral("near"), 0.0);
        addSquareLayer(*shell.viewer, QStringLiteral("far"), 1000.0);
        ASSERT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, zoomMode));
        QComboBox* combo = selectorCombo(*shell.window);
        const Core::Shapes::GisExtent wide(-5000, -5000, 5000, 5000);
        shell.viewer->setViewExtent(wide);
        const Core::Shapes::GisExtent before = shell.viewer->viewExtent();
        combo->setCurrentIndex(combo->findText(QStringLiteral("far")));
        const Core::Shapes::GisExtent after = shell.viewer->viewExtent();
        if (zoomMode == 1) {
            EXPECT_GT(after.xMin(), 900.0);
            EXPECT_LT(after.width(), 100.0);
        } else {
            EXPECT_DOUBLE_EQ(after.xMin(), before.xMin());
            EXPECT_DOUBLE_EQ(after.width(), before.width());
        }
        // "-" always shows everything.
        combo->setCurrentIndex(0);
        const Core::Shapes::GisExtent full = shell.viewer->viewExtent();
        EXPECT_LE(full.xMin(), 0.0);
        EXPECT_GE(full.xMax(), 1001.0);
        EXPECT_LT(full.width(), 5000.0);
    }
}

TEST(ShellPanelsTest, RefreshKeepsAnExactlyMatchingChoiceElseDash)
{
    ShellWindow shell;
    addSquareLayer(*shell.viewer, QStringLiteral("Roads"));
    addSquareLayer(*shell.viewer, QStringLiteral("Rivers"), 5.0);
    ASSERT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, 0));
    QComboBox* combo = selectorCombo(*shell.window);
    combo->setCurrentIndex(combo->findText(QStringLiteral("Roads")));
    ASSERT_EQ(combo->currentText(), QStringLiteral("Roads"));
    QSignalSpy changes(combo, &QComboBox::currentIndexChanged);
    addSquareLayer(*shell.viewer, QStringLiteral("Lakes"), 9.0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Roads"));
    shell.viewer->mapLayerByName(QStringLiteral("Roads"))->setName(QStringLiteral("roads"));
    ASSERT_TRUE(shell.viewer->removeLayerByName(QStringLiteral("Lakes")));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(changes.count(), 0);
}

TEST(ShellPanelsTest, LegendAndLogPanelsAreBuiltOnce)
{
    ShellWindow shell;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(createLegendPanel(shell.window.get(), QStringLiteral("Legend %1").arg(i)));
        EXPECT_TRUE(createLogPanel(shell.window.get(), QStringLiteral("Log %1").arg(i)));
    }
    EXPECT_EQ(shell.window->findChildren<QDockWidget*>(QStringLiteral("VantrelLegendDock")).size(), 1);
    EXPECT_EQ(shell.window->findChildren<QDockWidget*>(QStringLiteral("VantrelLogDock")).size(), 1);
    EXPECT_EQ(shell.window->findChild<QDockWidget*>(QStringLiteral("VantrelLegendDock"))->windowTitle(),
              QStringLiteral("Legend 0"));
}

TEST(ShellPanelsTest, LayerPanelAndSelectorMayBeBuiltTwice)
{
    ShellWindow shell;
    addSquareLayer(*shell.viewer, QStringLiteral("A"));
    EXPECT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, 1));
    EXPECT_TRUE(createLayerPanel(shell.window.get(), shell.viewer, 1));
    EXPECT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, 1));
    EXPECT_TRUE(createLayerSelector(shell.window.get(), shell.viewer, 1));
    const auto lists = shell.window->findChildren<QListWidget*>(QStringLiteral("VantrelLayerList"));
    ASSERT_EQ(lists.size(), 2);
    addSquareLayer(*shell.viewer, QStringLiteral("B"), 3.0);
    for (QListWidget* list : lists)
        EXPECT_EQ(rows(list), names({"B", "A"}));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
