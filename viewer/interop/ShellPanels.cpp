#include "viewer/interop/ShellPanels.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/widget/GisViewer.h"

#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::Interop {
namespace {

void moveCurrentLayer(const LayerPanelWidgets& panel, int step)
{
    const int row = panel.list->currentRow();
    if (row < 0)
        return;
    const int target = row + step;
    if (target < 0 || target >= panel.viewer->layerCount())
        return;
    if (panel.viewer->moveLayer(row, target))
        refreshLayerPanel(panel, target);
}

void toggleCurrentLayerVisibility(const LayerPanelWidgets& panel)
{
    const int row = panel.list->currentRow();
    const Core::Layers::GisLayer* layer = panel.viewer->mapLayerAt(row);
    if (layer && panel.viewer->setLayerVisible(row, !layer->visible()))
        refreshLayerPanel(panel, row);
}

} // namespace

bool createLayerPanel(QMainWindow* window, GisViewer* viewer, int flags)
{
    if (!window || !viewer || window->centralWidget() != viewer)
        return false;
    const bool showMoves = (flags & 1) != 0;
    const bool showVisibility = (flags & 2) != 0;

    auto* dock = new QDockWidget(window);
    dock->setObjectName(QStringLiteral("VantrelLayerPanel"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    dock->setMinimumWidth(220);

    auto* content = new QWidget(dock);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    LayerPanelWidgets panel;
    panel.viewer = viewer;
    panel.showVisibility = showVisibility;
    panel.list = new QListWidget(content);
    panel.list->setObjectName(QStringLiteral("VantrelLayerList"));
    layout->addWidget(panel.list, 1);
    panel.moveUpButton = new QPushButton(QStringLiteral("Move Up"), content);
    panel.moveDownButton = new QPushButton(QStringLiteral("Move Down"), content);
    panel.visibilityButton = new QPushButton(QStringLiteral("Change Visibility"), content);
    if (showMoves) {
        layout->addWidget(panel.moveUpButton, 0);
        layout->addWidget(panel.moveDownButton, 0);
    } else {
        panel.moveUpButton->hide();
        panel.moveDownButton->hide();
    }
    if (showVisibility)
        layout->addWidget(panel.visibilityButton);
    else
        panel.visibilityButton->hide();

    dock->setWidget(content);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);

    QObject::connect(panel.moveUpButton, &QPushButton::clicked, viewer, [panel] { moveCurrentLayer(panel, -1); });
    QObject::connect(panel.moveDownButton, &QPushButton::clicked, viewer, [panel] { moveCurrentLayer(panel, 1); });
    QObject::connect(panel.visibilityButton, &QPushButton::clicked, viewer,
                     [panel] { toggleCurrentLayerVisibility(panel); });
    QObject::connect(panel.list, &QListWidget::currentRowChanged, viewer,
                     [panel](int row) { updateLayerPanelButtons(panel, row); });
    QObject::connect(viewer, &GisViewer::layersChanged, panel.list,
                     [panel] { refreshLayerPanel(panel, panel.list->currentRow()); });

    refreshLayerPanel(panel, -1);
    return true;
}

void refreshLayerPanel(const LayerPanelWidgets& panel, int preferredRow)
{
    if (!panel.list || !panel.viewer)
        return;
    panel.list->clear();
    const int count = panel.viewer->layerCount();
    for (int i = 0; i < count; ++i) {
        QString prefix;
        if (panel.showVisibility) {
            if (const Core::Layers::GisLayer* layer = panel.viewer->mapLayerAt(i))
                prefix = layer->visible() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
        }
        panel.list->addItem(prefix + panel.viewer->layerDisplayText(i));
    }
    if (preferredRow >= 0 && preferredRow < panel.list->count())
        panel.list->setCurrentRow(preferredRow);
    else if (panel.list->count() > 0)
        panel.list->setCurrentRow(0);
    updateLayerPanelButtons(panel, panel.list->currentRow());
}

void updateLayerPanelButtons(const LayerPanelWidgets& panel, int row)
{
    if (!panel.list || !panel.viewer)
        return;
    if (panel.moveUpButton)
        panel.moveUpButton->setEnabled(row > 0);
    if (panel.moveDownButton)
        panel.moveDownButton->setEnabled(row >= 0 && row <= panel.list->count() - 2);
    if (!panel.visibilityButton)
        return;
    const Core::Layers::GisLayer* layer = panel.viewer->mapLayerAt(row);
    panel.visibilityButton->setEnabled(layer != nullptr);
    if (!layer)
        panel.visibilityButton->setText(QStringLiteral("Change Visibility"));
    else if (layer->visible())
        panel.visibilityButton->setText(QStringLiteral("Change Visibility: Hide"));
    else
        panel.visibilityButton->setText(QStringLiteral("Change Visibility: Show"));
}

bool createLayerSelector(QMainWindow* window, GisViewer* viewer, int zoomMode)
{
    if (!window || !viewer)
        return false;
    auto* toolbar = new QToolBar(window);
    toolbar->setObjectName(QStringLiteral("VantrelLayerSelector"));
    toolbar->setMovable(false);
    auto* combo = new QComboBox(toolbar);
    combo->setMinimumWidth(220);
    toolbar->addWidget(combo);
    window->addToolBar(Qt::TopToolBarArea, toolbar);

    QObject::connect(combo, &QComboBox::currentIndexChanged, viewer, [combo, viewer, zoomMode](int index) {
        if (index > 0) {
            const int layerIndex = combo->itemData(index, Qt::UserRole).toInt();
            if (zoomMode == 1)
                viewer->zoomToLayer(layerIndex);
        } else {
            viewer->fullExtent();
        }
    });
    QObject::connect(viewer, &GisViewer::layersChanged, combo, [combo, viewer] { refreshLayerSelector(combo, viewer); });
    refreshLayerSelector(combo, viewer);
    return true;
}

void refreshLayerSelector(QComboBox* combo, GisViewer* viewer)
{
    if (!combo || !viewer)
        return;
    const QString remembered = combo->currentText();
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(QStringLiteral("-"), -1);

    std::vector<std::pair<QString, int>> entries;
    const int count = viewer->layerCount();
    entries.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        entries.emplace_back(viewer->layerDisplayText(i), i);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first, b.first) < 0;
    });
    for (const auto& [text, index] : entries)
        combo->addItem(text, index);

    const int found = combo->findData(remembered, Qt::DisplayRole, Qt::MatchCaseSensitive);
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

bool createLegendPanel(QMainWindow* window, const QString& title)
{
    if (!window)
        return false;
    if (window->findChild<QListWidget*>(QStringLiteral("VantrelLegendPanel")))
        return true;
    auto* dock = new QDockWidget(title, window);
    dock->setObjectName(QStringLiteral("VantrelLegendDock"));
    dock->setMinimumWidth(180);
    auto* list = new QListWidget(dock);
    list->setObjectName(QStringLiteral("VantrelLegendPanel"));
    list->setIconSize(QSize(72, 42));
    dock->setWidget(list);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    return true;
}

bool createLogPanel(QMainWindow* window, const QString& title)
{
    if (!window)
        return false;
    if (window->findChild<QTextEdit*>(QStringLiteral("VantrelLogPanel")))
        return true;
    auto* dock = new QDockWidget(title, window);
    dock->setObjectName(QStringLiteral("VantrelLogDock"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setMinimumWidth(300);
    auto* text = new QTextEdit(dock);
    text->setObjectName(QStringLiteral("VantrelLogPanel"));
    text->setReadOnly(true);
    dock->setWidget(text);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    return true;
}

} // namespace Vantrel::Viewer::Interop
